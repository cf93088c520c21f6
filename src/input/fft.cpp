// The FFT and the Hann window of the audio analysis.
#include "input/fft.h"

#include <cmath>

// Fills cosine, sine and bit-reversal tables for one power-of-two size, then runs a radix-2
// transform in the output arrays from those tables, so kestaFFTInit must come before the first
// transform. The Hann window is one shared array, filled by the first build call and kept
// afterwards.
float g_hannWindow[KESTA_FFT_MAX];
bool g_hannReady = false;

// ---------------------------------------------------------------------------
// FFT
// ---------------------------------------------------------------------------
void kestaFFTInit(KestaFFT* fft, int n)
{
    if (!fft)
        return;
    // Cleared first, so a refused size also disables tables built earlier.
    fft->ready = false;
    if (n <= 0 || n > KESTA_FFT_MAX || (n & (n - 1)) != 0)
        return;
    for (int i = 0; i < n; i++) {
        float angle = (float)i * (-2.0f * (float)M_PI) / (float)n;
        fft->cosTable[i] = std::cos(angle);
        fft->sinTable[i] = std::sin(angle);
    }
    int bits = 0;
    while ((1 << bits) < n)
        bits++;
    for (int j = 0; j < n; j++) {
        int r = 0;
        for (int b = 0; b < bits; b++)
            if (j & (1 << b))
                r |= 1 << (bits - 1 - b);
        fft->bitReverse[j] = r;
    }
    fft->ready = true;
}

void kestaFFTForward(const KestaFFT* fft, const float* input, float* outReal, float* outImag, int n)
{
    if (!fft || !fft->ready || n <= 0 || n > KESTA_FFT_MAX)
        return;
    // Scatter in bit-reversed order: for n = 8, sample 1 (001) lands in slot 4 (100).
    for (int i = 0; i < n; i++) {
        int r = fft->bitReverse[i];
        if (r >= n)
            return; // tables built for another size
        outReal[r] = input[i];
        outImag[r] = 0.0f;
    }
    for (int size = 2; size <= n; size *= 2) {
        int half = size / 2;
        // Stride into the full-size tables: n = 8 and size = 4 give 2, so k = 1 reads the angle
        // -pi/2.
        int step = n / size;
        for (int block = 0; block < n; block += size) {
            for (int k = 0; k < half; k++) {
                float wr = fft->cosTable[k * step];
                float wi = fft->sinTable[k * step];
                int a = block + k;
                int b = a + half;
                float tr = wr * outReal[b] - wi * outImag[b];
                float ti = wr * outImag[b] + wi * outReal[b];
                // Slot b is written first because it needs the old value of slot a.
                outReal[b] = outReal[a] - tr;
                outImag[b] = outImag[a] - ti;
                outReal[a] += tr;
                outImag[a] += ti;
            }
        }
    }
}

void audioBuildHannWindow()
{
    if (g_hannReady)
        return;
    g_hannWindow[0] = 0.0f;
    for (int i = 1; i < KESTA_FFT_MAX; i++)
        g_hannWindow[i] = 0.5f * (1.0f - std::cos(2.0f * (float)M_PI * (float)i / 2047.0f));
    g_hannReady = true;
}
