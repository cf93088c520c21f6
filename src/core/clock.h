// KESTA: the program clock, which the frame loop, the scene time, toasts,
// undo and the shortcuts read.
#pragma once

#include <cstdint>

// Milliseconds since start. Default: SDL ticks. Tests install their own;
// nullptr restores the default.
typedef uint32_t (*SceneClockFn)();
void sceneSetClock(SceneClockFn clock);
uint32_t sceneClockMs();
float sceneClockSeconds();

// Milliseconds between the starts of the last two frames (set by the frame
// loop).
extern float lastFrameTime;
