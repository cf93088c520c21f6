// The FFT of the audio analysis: radix-2 tables for one transform size, the
// forward transform and the shared Hann window (the live analysis and the
// whole-song analysis both use them).
#pragma once

constexpr int AUDIO_FFT_SIZE = 2048;
constexpr int AUDIO_SPECTRUM_BINS = 1023; // bins 1..1023 are analysed

constexpr int KESTA_FFT_MAX = 2048;

// FFT tables for one transform size (a power of two, at most 2048).
struct KestaFFT {
    float cosTable[KESTA_FFT_MAX];
    float sinTable[KESTA_FFT_MAX];
    int bitReverse[KESTA_FFT_MAX];
    bool ready;
};

extern float g_hannWindow[KESTA_FFT_MAX]; // 2048-point Hann window
extern bool g_hannReady;                  // g_hannWindow has been built

// Builds the tables for n points (n a power of two, 1..2048; other sizes are
// refused and leave ready clear).
void kestaFFTInit(KestaFFT* fft, int n);
// Unnormalised forward DFT of n real samples (kernel e^(-2*pi*i*j*k/n)).
// Nothing happens for n <= 0 or n larger than the tables were built for.
void kestaFFTForward(const KestaFFT* fft, const float* input, float* outReal, float* outImag, int n);
// Builds g_hannWindow once.
void audioBuildHannWindow();
