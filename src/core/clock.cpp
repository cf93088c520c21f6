#include "core/clock.h"

#include <algorithm>

#include <SDL.h>

static uint32_t sdlClockMs() { return SDL_GetTicks(); }
static SceneClockFn s_sceneClock = sdlClockMs;

float lastFrameTime = 0.0f;

void sceneSetClock(SceneClockFn clock) { s_sceneClock = clock ? clock : sdlClockMs; }

uint32_t sceneClockMs() { return s_sceneClock(); }

float sceneClockSeconds() { return (float)s_sceneClock() / 1000.0f; }

// ---- step of the step-driven parts ----

static float s_steps[CLOCK_STEP_HISTORY]; // the recent steps (a ring)
static int s_stepCount = 0;               // steps held, up to CLOCK_STEP_HISTORY
static int s_stepNext = 0;                // where the next step goes

void clockSceneStepReset()
{
    s_stepCount = 0;
    s_stepNext = 0;
}

// Median of the recent steps; 0 when there are none.
static float recentMedian()
{
    if (s_stepCount == 0)
        return 0.0f;
    float sorted[CLOCK_STEP_HISTORY];
    std::copy(s_steps, s_steps + s_stepCount, sorted);
    float* mid = sorted + s_stepCount / 2;
    std::nth_element(sorted, mid, sorted + s_stepCount);
    return *mid;
}

float clockSceneStep(float t, float lastT)
{
    const float dt = t - lastT;
    if (!(dt > 0.0f))
        return 0.0f; // paused (no step to remember), or the clock went back
    const bool stall = dt > CLOCK_STALL_MIN_S && dt > CLOCK_STALL_RATIO * recentMedian();
    s_steps[s_stepNext] = dt;
    s_stepNext = (s_stepNext + 1) % CLOCK_STEP_HISTORY;
    if (s_stepCount < CLOCK_STEP_HISTORY)
        s_stepCount++;
    return stall ? CLOCK_STALL_STEP_S : dt;
}

float clockShowStep(float t, float lastT)
{
    const float dt = t - lastT;
    if (!(dt > 0.0f))
        return 0.0f;
    return dt > CLOCK_MACHINE_STALL_S ? CLOCK_STALL_STEP_S : dt;
}
