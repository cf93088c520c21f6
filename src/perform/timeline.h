// Timeline of scene blocks: model, editing, playback and panel.
#pragma once
#include <deque>
#include <string>
#include <vector>
#include "scene/morph_snapshot.h"

struct TimelineBlock {
    int id = 0;
    std::string presetKey;
    float startTime = 0.0f;
    float duration = 5.0f;
    bool morphIn = true;
    float morphDuration = 2.0f;
    MorphSnapshot snapshot;
    bool hasSnapshot = false;
};

struct TimelineSnapshot {
    std::vector<TimelineBlock> blocks;
    float duration = 30.0f;
    int nextId = 1;
};

extern std::vector<TimelineBlock> g_timelineBlocks;
extern int g_timelineBlockCount;
extern int g_timelineSelectedBlock; // id, -1 none
extern int g_timelineNextId;
extern float g_timelineDuration;
extern float g_timelinePosition;
extern bool g_timelinePlaying;
extern bool g_timelineLoop;
extern int g_tlCurrentBlockId;      // -1 none
extern bool g_tlTimelineFocused;
extern bool g_tlClipboardValid;
extern bool g_tlWaveformDirty;
extern bool g_showTimeline;
extern std::deque<TimelineSnapshot> g_tlUndoStack;
extern std::deque<TimelineSnapshot> g_tlRedoStack;
extern std::string g_timelineDir;   // "timelines"

void processTimeline(float dt);
void tlUndo();
void tlRedo();
void tlCopySelected();
void tlDuplicateSelected();
void tlPaste();
void tlAddCurrentSnapshot();
void tlDeleteSelected();
void DrawTimelinePanel();
