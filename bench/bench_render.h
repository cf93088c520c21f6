// What the render benchmark's set-up offers the other benchmark files: one
// GL context for the whole run (the shared GL objects, the source tree's tool
// files, a temporary program cache), made on first use, and the trivial
// full-screen pass at 1280x720 that every figure is divided by.
#pragma once

#include <string>

constexpr int BENCH_W = 1280, BENCH_H = 720;

// True when the context and the main program exist.
bool benchRenderReady();
// The run's temporary working folder (the program cache lives there).
std::string benchWorkDir();
// One trivial pass at BENCH_W x BENCH_H, in ms (measured once).
double benchTrivialPassMs();
