// KESTA: view, output and time globals of the scene.
//
// The scene time t is pausedTime while paused, otherwise the seconds since
// start minus startTime. The tempo globals g_bpm and g_bpmEnabled live in
// input/tempo.h; the macros and the control-panel lock in state/param_paths.h.
#pragma once

#include <cstdint>

#include "core/clock.h"

extern double centerX; // view centre in pattern space (double for deep zoom)
extern double centerY;
extern float zoom;       // view zoom, initially 1
extern float gain;       // global output gain, initially 1
extern int paused;       // animation paused (used as a bool)
extern float startTime;  // origin of the scene clock, seconds
extern float pausedTime; // scene time frozen at the moment of pausing
extern int frameCount;   // frames since start

// Automatic zoom, run by the frame loop while autoZooming is on and the scene
// is not paused.
extern bool autoZooming;    // initially false
extern int autoZoomMode;    // 0 Free, 1 Bounce, 2 Loop
extern float autoZoomRate;  // decades per second (Free) or trips per second, initially 0.05
extern int autoZoomEasing;  // easing-shape index (EASING_NAMES)
extern float autoZoomMin;   // lower zoom of Bounce and Loop, initially 1
extern float autoZoomMax;   // upper zoom of Bounce and Loop, initially 1e10
extern float autoZoomPhase; // Bounce/Loop phase, unwrapped

// Puts every global above back to its initial value.
void viewStateReset();

// The scene time t: pausedTime while paused, else sceneClockSeconds() - startTime.
float sceneTimeNow();
