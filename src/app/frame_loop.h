// The main loop: one pass is one frame (events, automatic zoom and frequency
// sweep, the scene's clocks and step-driven parts, the whole control surface
// around the viewport, file dialogs, present).
#pragma once

#include <SDL.h>

#include "ui/window_names.h"

// The dock layout of the first frame: the Post FX column on the left, the
// layers on the right, the timeline and cues below the viewport; the
// secondary panels (library, control, audio, MIDI, recording, the Mutation
// Lab, preferences), the help windows and the A/B banner float over the
// viewport at places of their own (ui/desk.h).
// Call once a frame after the menu bar; the layout is built on the first
// call. Hidden panels (g_uiCollapsed) give the viewport the whole window.
void frameDockSpace();
// The next frameDockSpace builds the layout afresh (a new UI context, tests).
void frameDockSpaceRebuild();
// The panels of one frame around the viewport (layers, post effects, MIDI,
// preferences, control, audio, library, timeline, cues, recording, A/B).
void frameDrawPanels();

#include "core/clock.h" // lastFrameTime

// ---------------------------------------------------------------------------
// The loop
// ---------------------------------------------------------------------------

struct FrameLoopOptions {
    int frameLimit = 0;                               // post a quit after this many frames (0: none)
    const char* screenshotPath = nullptr;             // PNG of the last frame, taken before it is shown
    void (*onFrame)(int frame, void* user) = nullptr; // after the UI of each frame
    void* user = nullptr;
};

// Runs frames until one has seen a quit event. That frame ends after its
// events (a frame can build a program on this thread for seconds, and the
// window should close at once), unless screenshotPath asks for it drawn in
// full (test drivers). A take still recording is stopped, and one being
// finished is waited for, frame by frame, with a notice in the window.
// Returns the number of frames run.
int frameLoopRun(SDL_Window* win, const FrameLoopOptions& options);

// ---------------------------------------------------------------------------
// Steps of a frame (exposed for tests)
// ---------------------------------------------------------------------------

// Automatic zoom for a frame of dtSeconds: the new zoom for mode 0 (Free),
// 1 (Bounce) or 2 (Loop). Bounce and Loop advance *phase.
float autoZoomAdvance(float zoom, float dtSeconds, int mode, float rate, float zoomMin, float zoomMax, float* phase,
                      int easing);
// One frame of the frequency sweep: the new frequency of a sweeping layer
// (a factor 10 every 2 s, wrapping from beyond 1e30 to 0.01).
float freqSweepAdvance(float freq, float dtSeconds);
// The step-driven parts' time step: t − last in real time at any steady
// frame rate, 0 when t is not later, 0.016 after a stall (clockSceneStep).
float sceneStepDt(float t, float lastT);
// The timeline's time step: t − last as the program clock moved, also
// across slow frames; only a stall of the machine is cut (clockShowStep).
float sceneShowStepDt(float t, float lastT);

// The frame's inputs of the dances and the control slots: the audio
// analysis, the tempo, whether the timeline plays and the video layers'
// luminance. Start-up registers them as the hooks the state layer calls.
struct DanceAudio;
struct ControlSlotInputs;
void frameDanceAudio(DanceAudio& out);
void frameControlSlotInputs(ControlSlotInputs& out);

// An SDL_DROPFILE path: a ".mp3", ".wav", ".flac" or ".ogg" file (any case)
// is loaded as the audio source, the audio panel shown, the timeline's
// waveform marked for a rebuild and the toast "Audio: <name>" posted (a
// warning toast when the file does not load). Other files are ignored.
// Returns whether the file was taken.
bool frameHandleDroppedFile(const char* path);
// True for the extensions above (the text from the last "." on).
bool isAudioFileName(const char* path);
