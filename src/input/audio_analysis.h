// Live audio analysis: the radix-2 FFT, the shared Hann window, and the
// per-frame step that turns the newest samples into bands, a spectrum, a
// beat flag with its pulse, and a tempo estimate (fields of g_audio).
#pragma once

#include "input/fft.h"

struct AudioConfig;
// Band of a frequency under the configured edges: 0 bass, 1 mid, 2 high,
// -1 none. Lower edges are inclusive, upper ones exclusive; where edges
// overlap the first band in the order bass, mid, high wins.
int audioBandForFrequency(const AudioConfig* c, float hz);

// The steps of one analysis, exposed for tests. Each works on the record it
// is given (g_audio in the program).
struct AudioState;
// Window, FFT, spectrum, band levels and overall level of one block of
// 2048 samples (oldest first).
void audioAnalyzeBlock(AudioState* a, const float* block);
// Attack/release smoothing of the four levels.
void audioSmoothLevels(AudioState* a);
// Beat detection on the raw bass level against its recent history; keeps the
// interval history and the tempo estimate.
void audioDetectBeat(AudioState* a);
// Exponential decay of the beat pulse over dt seconds.
void audioDecayPulse(AudioState* a, float dt);
