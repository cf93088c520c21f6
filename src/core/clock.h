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
// Dance, control slots and audio analysis advance by the step between two
// scene times, in real time at any steady frame rate (a CPU renderer runs
// heavy scenes at 2 to 10 frames a second). Only a stall (a file load, a
// program build, a window drag) is not replayed as one huge step: a step
// longer than CLOCK_STALL_MIN_S that is also more than CLOCK_STALL_RATIO
// times the median of the recent steps counts as CLOCK_STALL_STEP_S. Every
// step goes into the recent ones, stalls too, so a frame rate that drops for
// good is taken as it is after half the history.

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

// ---- The step of what runs to music ----------------------------------------
//
// The timeline plays a show to music, which does not wait for a slow frame:
// its playhead follows the program clock across every step the program
// itself makes (a program's first draw at a block change takes seconds on a
// CPU renderer, a heavy frame as many). Only a step longer than
// CLOCK_MACHINE_STALL_S, far beyond the slowest frames measured on such a
// renderer (about 8 s), is a stall of the machine (the process was stopped
// or starved) and counts as CLOCK_STALL_STEP_S.

constexpr float CLOCK_MACHINE_STALL_S = 20.0f;

// The step from lastT to t for what runs to music: 0 when t is not later,
// CLOCK_STALL_STEP_S beyond CLOCK_MACHINE_STALL_S, else t - lastT.
// Remembers nothing.
float clockShowStep(float t, float lastT);
