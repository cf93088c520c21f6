// The start-up warm-up: the pattern programs drawn once each before the
// first frame, so the driver's deferred code generation does not stall it.
#pragma once
#include <GL/glew.h>
#include <SDL.h>

// Progress of the warm-up (warmupShaders): called with each program's
// message ("GPU compile k/n: label") and the window before its draw; the
// program registers the splash step at start-up. Null (the default): none.
typedef void (*WarmupStepHook)(const char* message, SDL_Window* window);
void warmupSetStepHook(WarmupStepHook hook);

// Draw every existing pattern program once into a 1x1 target and wait, so
// the driver's deferred compilation happens now. While the start-up splash
// shows, each program repaints it once. With only, just the programs among
// only[0..onlyCount) (the ones the start scene draws).
void warmupShaders(SDL_Window* window, const GLuint* only = nullptr, int onlyCount = 0);
// Pattern programs the warm-up can draw, and how many it would draw now.
constexpr int WARMUP_MAX_PROGRAMS = 26;
int warmupProgramCount(const GLuint* only = nullptr, int onlyCount = 0);
