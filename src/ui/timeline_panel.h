// The Timeline window: the toolbar (transport, length, snapping, default
// transitions, audio coupling, analysis lanes, undo, zoom, adding blocks,
// files), its popups and the block context menu, the track canvas below it
// (ruler, blocks, transitions, playhead, mouse editing, drops from the
// library) and the audio lanes inside the track (waveform, song analysis).
#pragma once
#include <string>
#include <vector>

#include <imgui.h>

// ---- panel ------------------------------------------------------------------------
extern float g_tlLastAudioDuration; // length of the audio file the timeline was last fitted to
extern std::string g_tlLastMsg;     // status of the last save, load, delete or clear
extern float g_tlLastMsgTime;       // seconds the status stays; counts down by the frame time

// Draws the window while g_showTimeline is set.
void DrawTimelinePanel();
// The "+ Block" popup's body: the chosen preset becomes a 5-second block
// requested at `time`.
void tlDrawPresetPicker(float time);

// ---- track --------------------------------------------------------------------------
extern int g_tlDragBlockId; // block being moved or resized, -1 none
extern int g_tlDragMode;    // 0 none, 1 move, 2 resize the start, 3 resize the end
extern float g_tlDragStartX, g_tlDragStartTime, g_tlDragStartDuration;
extern int g_tlMorphDragBlockId; // block whose morph zone is stretched, -1 none
extern bool g_tlMorphDragLeft;   // the left handle (else the right)
extern float g_tlMorphDragStartX, g_tlMorphDragStartDur;
extern bool g_tlScrubbing; // the playhead follows the mouse
extern bool g_tlPanning;   // a middle-button pan runs
extern float g_tlPanStartX, g_tlPanStartScrollX;

// ---- audio lanes ----------------------------------------------------------------------
struct WaveformPoint {
    float min, max;
};
extern std::vector<WaveformPoint> g_tlWaveform; // one point per pixel column of the zoomed track
extern int g_tlWaveformSamples;                 // points in g_tlWaveform
extern bool g_tlDividerDragging;                // the lane's divider is dragged
extern float g_tlDividerDragStartY, g_tlDividerDragStartH;

// Rebuilds the waveform with count points (below 1: 800). With
// pointsPerSecond above 0 point i covers the song's seconds i / pps up to
// (i + 1) / pps, so the waveform lies on the timeline's time axis; otherwise
// the whole file is spread over the points.
void tlBuildWaveform(int count, float pointsPerSecond = 0.0f);
// The waveform of the audio file inside the block lane (top, height) of a
// track `width` pixels wide whose left edge is origin.x.
void tlDrawWaveform(ImDrawList* dl, ImVec2 origin, float width, float top, float height);
// The song analysis's bass, mid and high bars and beat markers inside the
// lane (top, height).
void tlDrawAnalysisTracks(ImDrawList* dl, ImVec2 origin, float width, float top, float height);

// ---- what the last frame drew (tests and automation) ---------------------------------------
struct TimelinePanelFrame {
    bool drawn; // the window's contents were drawn
    // Track geometry, screen pixels.
    float x0, y0, w, h;
    float trackTop, trackH, trackBottom, blockTop, blockBottom;
    bool laneShown;
    float laneTop, laneH;
    float pps;            // pixels per second
    bool hint;            // the empty-timeline hint
    int waveformLines;    // waveform columns drawn
    int analysisBars;     // analysis bars drawn (all curves)
    int beatMarkers;      // beat markers drawn
    float firstWaveformX; // screen x of the waveform's point 0 (may lie outside the track)
    // Centres of the toolbar's controls.
    ImVec2 play, rewind, duration, snap, loop, morphDefault, morphDefaultDuration, applyAll, sync, fit;
    ImVec2 undo, redo, zoom, addBlock, keyframe, save, load, clear;
    bool undoEnabled, redoEnabled, fitShown, analysisToggles;
    // Centres of items inside the open popups.
    ImVec2 popupSave, loadRow0, loadDelete0, deleteConfirm, clearYes, pickerFactoryMenu, pickerFactory0;
    bool loading;       // a timeline file is being read: its progress bar shows
    float loadProgress; // that bar's value
};
const TimelinePanelFrame& tlPanelLastFrame();

// Internal to the panel's files: the track below the toolbar, and the block
// context menu it opens.
void tlDrawTrack(TimelinePanelFrame& f);
// The record of the frame being drawn (the lanes count what they draw).
TimelinePanelFrame& tlPanelFrameDrawing();
void tlDrawBlockContextMenu();
