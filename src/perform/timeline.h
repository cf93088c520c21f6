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
// Play/pause of the timeline (F6, the panel's play button, MIDI Play/Pause):
// starting resets the current block and stops a running morph; an audio
// file that follows the timeline is sought to the playhead and resumed, and
// paused when playback stops.
void tlTogglePlayback();
void tlUndo();
void tlRedo();
void tlCopySelected();
void tlDuplicateSelected();
void tlPaste();
void tlAddCurrentSnapshot();
void tlDeleteSelected();
void DrawTimelinePanel();
