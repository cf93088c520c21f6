// The start-up splash: a progress bar with the current step's message, drawn
// as a whole frame of its own while the program starts.
#pragma once

#include <SDL.h>

// Repaints start-up always makes: four phases before the shader build, the
// build's 29 programs (the progress callback moves the counter to index + 4
// and repaints, so the last of them shows 34) and five phases after it.
// The warm-up of the programs, when on, adds one per program
// (SplashAddSteps), so the counter ends exactly at the total.
constexpr int SPLASH_START_STEPS = 39;

struct SplashState {
    int total;     // number of steps the bar shows: the repaints start-up will make
    int step;      // steps done so far; each repaint adds one
    char msg[128]; // message under the bar (copied)
    float t0;      // SDL ticks / 1000 when the splash started
    bool active;   // the splash is showing; repaints are ignored while false
};

extern SplashState g_splash;

// Time spent drawing the splash since start-up (benchmarks, the log).
struct SplashStats {
    double drawMs; // milliseconds inside splash repaints, swap included
    int draws;     // repaints drawn
};
extern SplashStats g_splashStats;

// Starts the splash: SPLASH_START_STEPS steps, step 0, "Initializing...",
// the clock now.
void SplashBegin();

// Counts n more (or, negative, fewer) repaints into the total.
void SplashAddSteps(int n);

// One more step: the new message, a log line "[Splash] step/total message",
// and a repaint when one is due (SplashRepaintDue). Pending SDL events go to
// the UI back end at a repaint; a quit among them ends the process at once
// (quitDuringStartup: nothing of the performer's to save yet, and the rest
// of start-up can take long on a loaded machine). Does nothing while the
// splash is inactive. With a
// null window only the state advances (tests). The context argument is not
// used.
void SplashStep(const char* message, SDL_Window* window, void* glContext);

// A repaint costs a whole frame on a CPU renderer, so the splash is redrawn
// only when its text changed and at most every SPLASH_REPAINT_MS: true for
// the first step after SplashBegin, then for a message other than the one
// last drawn once that long has passed on the program clock.
constexpr uint32_t SPLASH_REPAINT_MS = 250;
bool SplashRepaintDue(const char* message, uint32_t nowMs);

// Progress callback of the first shader build: the step becomes index + 4,
// then, while the splash is active, a repaint adds one. total is ignored.
void SplashShaderProgress(const char* name, int index, int total);

// While the picture on screen waits for programs (runs left out of the
// frame, or the picture held, until theirs are built; not the warm-up's
// builds in the background): "Building programs d/t", the builds done since
// the picture was last whole of those it waits for, and a thin bar in the
// bottom-left corner of the window while any is left (nothing drawn
// otherwise; never in the picture itself, so takes and screenshots do not
// show it). Formats the line into text (at most n bytes) and returns the
// share done; false when nothing is left to show.
bool SplashWarmUpProgress(int done, int total, char* text, size_t n, float* share);
// Draws that line over everything of the current UI frame.
void SplashDrawWarmUpProgress();
