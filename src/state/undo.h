// Scene undo and redo: whole-scene snapshots on two stacks.
#pragma once
#include <deque>
#include <vector>
#include "state/control_slots.h"
#include "state/layer_state.h"
#include "state/post_params.h"

constexpr int UNDO_MAX_ENTRIES = 100;

struct AppSnapshot {
    LayerState layers[MAX_LAYERS];
    int layerCount = 1;
    int selectedLayer = 0;
    PostParams post;
    double centerX = 0.0, centerY = 0.0;
    float zoom = 1.0f, gain = 1.0f;
    std::vector<ControlSlot> controlSlots;
    bool controlPanelLocked = false;
    float macroValues[4] = {};
};

extern std::deque<AppSnapshot> g_undoStack;
extern std::deque<AppSnapshot> g_redoStack;
extern float g_lastUndoSaveTime; // seconds since start of the last push

// The clock of the 0.1 s debounce, in seconds since start. Default: the
// scene clock (sceneClockSeconds). Tests install their own; nullptr
// restores the default.
typedef float (*UndoClockFn)();
void undoSetClock(UndoClockFn clock);

// Copy a stored layer record into a live layer while keeping the live
// layer's run-time engine resources (texture names and sizes): engines own
// their objects, and a restored record never imports another record's names.
void layerCopyKeepResources(LayerState& live, const LayerState& stored);
// Write a stored record into live layer i: layerCopyKeepResources, then the
// engines are asked for what the new settings need (an image or skin whose
// path changed is released and loaded again, text is marked for a rebuild).
void layerAssignLive(int i, const LayerState& stored);

AppSnapshot takeSnapshot();
// The same copy into an existing entry (no new entry is built).
void takeSnapshotInto(AppSnapshot& out);
// Write a snapshot back into the live scene. Layers keep their own engine
// resources (GL names): a restore never imports another record's objects.
void restoreSnapshot(const AppSnapshot& snapshot);
void pushUndoStateImmediate();
// The same push, skipped when the last push is less than 0.1 s old.
void pushUndoState();
bool undo();
bool redo();
