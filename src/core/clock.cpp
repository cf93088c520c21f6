#include "core/clock.h"

#include <SDL.h>

static uint32_t sdlClockMs() { return SDL_GetTicks(); }
static SceneClockFn s_sceneClock = sdlClockMs;

float lastFrameTime = 0.0f;

void sceneSetClock(SceneClockFn clock) { s_sceneClock = clock ? clock : sdlClockMs; }

uint32_t sceneClockMs() { return s_sceneClock(); }

float sceneClockSeconds() { return (float)s_sceneClock() / 1000.0f; }
