// KESTA: the program clock, which the frame loop, the scene time, toasts,
// undo and the shortcuts read, and the time step of the step-driven parts.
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

// ---- The step of the step-driven parts ---------------------------------------
//
// The timeline, dance, control slots and audio analysis advance by the step
// between two scene times, in real time at any steady frame rate (a CPU
// renderer runs heavy scenes at 2 to 10 frames a second). Only a stall (a
// file load, a program build, a window drag) is not replayed as one huge
// step: a step longer than CLOCK_STALL_MIN_S that is also more than
// CLOCK_STALL_RATIO times the median of the recent steps counts as
// CLOCK_STALL_STEP_S. Every step goes into the recent ones, stalls too, so a
// frame rate that drops for good is taken as it is after half the history.

constexpr int CLOCK_STEP_HISTORY = 15;       // recent steps kept (odd: a true median)
constexpr float CLOCK_STALL_MIN_S = 0.5f;    // a shorter step is never a stall
constexpr float CLOCK_STALL_RATIO = 4.0f;    // times the median of the recent steps
constexpr float CLOCK_STALL_STEP_S = 0.016f; // what a stall counts as

// The step from lastT to t (seconds of scene time): 0 when t is not later
// (paused, or the clock went back), CLOCK_STALL_STEP_S for a stall, else
// t - lastT. Called once a frame; remembers the step.
float clockSceneStep(float t, float lastT);
// Forgets the recent steps (a new run, tests).
void clockSceneStepReset();
