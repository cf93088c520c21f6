// Live audio analysis: FFT, bands, smoothing, beat and tempo, run once a
// frame on the newest 2048 samples of the mono ring.
#include "input/audio_analysis.h"

#include <atomic>
#include <cmath>

#include "input/audio.h"

// Hz per FFT bin at 44100 Hz over 2048 samples.
static const float BIN_HZ = 44100.0f / 2048.0f; // 21.533203125
// Serves three purposes here: the smallest divisor when levels are normalised, and the point below
// which smoothed levels and the beat pulse snap to zero.
static const float LEVEL_FLOOR = 0.001f;
static const float BEAT_REFRACTORY = 0.15f; // seconds between two beats at least
static const float INTERVAL_MIN = 0.2f;     // beat intervals that enter the tempo (exclusive)
static const float INTERVAL_MAX = 2.0f;

// ---------------------------------------------------------------------------
// Analysis steps
// ---------------------------------------------------------------------------
int audioBandForFrequency(const AudioConfig* c, float f)
{
    // Bands are tested from bass upwards, so where configured ranges overlap the lower band wins.
    // A frequency in a gap between ranges falls through to -1 and counts towards the overall
    // volume only.
    if (f >= c->bassLow && f < c->bassHigh)
        return 0;
    if (f >= c->midLow && f < c->midHigh)
        return 1;
    if (f >= c->highLow && f < c->highHigh)
        return 2;
    return -1;
}

void audioAnalyzeBlock(AudioState* a, const float* block)
{
    if (!a->fft.ready)
        kestaFFTInit(&a->fft, AUDIO_FFT_SIZE);
    audioBuildHannWindow();
    for (int i = 0; i < AUDIO_FFT_SIZE; i++)
        a->fftInput[i] = block[i] * g_hannWindow[i];
    kestaFFTForward(&a->fft, a->fftInput, a->fftReal, a->fftImag, AUDIO_FFT_SIZE);

    const AudioConfig& c = a->config;
    float sum[3] = {0, 0, 0};
    int count[3] = {0, 0, 0};
    float power = 0.0f;
    float maxMag = LEVEL_FLOOR;
    // Bin 0, the constant offset, is skipped so that it affects neither the levels nor the
    // maximum.
    for (int k = 1; k <= AUDIO_SPECTRUM_BINS; k++) {
        float re = a->fftReal[k], im = a->fftImag[k];
        float m = std::sqrt(re * re + im * im);
        power += m * m;
        // Bin 10, for example, lies at about 215.3 Hz.
        int band = audioBandForFrequency(&c, (float)k * BIN_HZ);
        if (band >= 0) {
            sum[band] += m;
            count[band]++;
        }
        a->spectrum[k] = m;
        if (m > maxMag)
            maxMag = m;
    }
    a->spectrum[0] = 0.0f;
    a->spectrumSize = AUDIO_SPECTRUM_BINS + 1;
    a->spectrumMax = maxMag;

    float level[3];
    for (int b = 0; b < 3; b++) {
        // Levels are relative to the loudest bin of this block, not absolute: a band mean of 2
        // with a maximum of 8 and gain 1 gives 0.25. The count test avoids dividing by zero when a
        // band is too narrow to contain a bin.
        level[b] = count[b] > 0 ? c.gain * (sum[b] / (float)count[b]) / maxMag : 0.0f;
        if (level[b] > 1.0f)
            level[b] = 1.0f;
    }
    a->bass = level[0];
    a->mid = level[1];
    a->high = level[2];
    // Root mean square of the magnitudes over the same maximum. With gain 1, a single non-zero bin
    // gives 1/32, while a flat spectrum comes close to 1.
    float v = c.gain * std::sqrt(power / 1024.0f) / maxMag;
    a->volume = v < 1.0f ? v : 1.0f;
}

static void smoothOne(float x, float* s, float attack, float release)
{
    // The coefficient is the share of the gap closed per call: going from 0.2 towards 1.0 with
    // attack 0.5 yields 0.6.
    float coef = x > *s ? attack : release;
    *s += (x - *s) * coef;
    if (*s < LEVEL_FLOOR)
        *s = 0.0f;
}

void audioSmoothLevels(AudioState* a)
{
    const AudioConfig& c = a->config;
    smoothOne(a->bass, &a->bassSmooth, c.attack, c.release);
    smoothOne(a->mid, &a->midSmooth, c.attack, c.release);
    smoothOne(a->high, &a->highSmooth, c.attack, c.release);
    smoothOne(a->volume, &a->volumeSmooth, c.attack, c.release);
}

void audioDetectBeat(AudioState* a)
{
    // The current bass is stored before the mean is taken, so the count is at least 1 at the
    // division below.
    a->beatHistory[a->historyIndex] = a->bass;
    a->historyIndex = (a->historyIndex + 1) % AUDIO_BEAT_HISTORY;
    if (a->historyCount < AUDIO_BEAT_HISTORY)
        a->historyCount++;
    float sum = 0.0f;
    for (int i = 0; i < a->historyCount; i++)
        sum += a->beatHistory[i];
    float mean = sum / (float)a->historyCount;

    a->beat = false;
    // The strict comparison keeps silence, where bass and mean are both 0, from registering as a
    // beat.
    if (a->bass > mean * a->config.beatThreshold && a->clock - a->lastBeatTime > BEAT_REFRACTORY) {
        a->beat = true;
        a->beatPulse = 1.0f;
        float interval = a->clock - a->lastBeatTime;
        // A beat outside this range still pulses and restarts the interval, but leaves the tempo
        // alone. Intervals averaging 0.5 s give 120 bpm.
        if (interval > INTERVAL_MIN && interval < INTERVAL_MAX) {
            a->beatIntervals[a->intervalIndex] = interval;
            a->intervalIndex = (a->intervalIndex + 1) % AUDIO_INTERVAL_HISTORY;
            if (a->intervalCount < AUDIO_INTERVAL_HISTORY)
                a->intervalCount++;
            float total = 0.0f;
            for (int i = 0; i < a->intervalCount; i++)
                total += a->beatIntervals[i];
            float avg = total / (float)a->intervalCount;
            if (avg > 0.0f)
                a->bpm = 60.0f / avg;
        }
        a->lastBeatTime = a->clock;
    }
}

void audioDecayPulse(AudioState* a, float dt)
{
    // The exponential makes decay depend on elapsed time rather than on the number of frames.
    a->beatPulse *= std::exp(-a->config.beatDecay * dt);
    if (a->beatPulse < LEVEL_FLOOR)
        a->beatPulse = 0.0f;
}

// ---------------------------------------------------------------------------
// Per-frame step
// ---------------------------------------------------------------------------
void audioProcess(float dt)
{
    if (!g_audio.initialized || g_audio.sourceMode == 0)
        return;
    g_audio.clock += dt;
    if (g_audio.sourceMode == 1)
        tapPlaybackAudio();

    // The clock already advances while the ring is filling; analysis waits for a full block so no
    // zero padding enters the spectrum.
    if (std::atomic_ref<int>(g_audio.monoCount).load(std::memory_order_acquire) >= AUDIO_FFT_SIZE) {
        float block[AUDIO_FFT_SIZE];
        audioMonoRingRead(block, AUDIO_FFT_SIZE);
        audioAnalyzeBlock(&g_audio, block);
        audioSmoothLevels(&g_audio);
        // Beat detection uses the raw bass, and the decay after it already shortens a new pulse by
        // one step in the same frame.
        audioDetectBeat(&g_audio);
        audioDecayPulse(&g_audio, dt);
    }

    // The file loops: once it reached its end it starts again from 0.
    if (g_audio.sourceMode == 1 && g_audio.soundLoaded && ma_sound_at_end(&g_audio.sound)) {
        ma_sound_seek_to_pcm_frame(&g_audio.sound, 0);
        ma_sound_start(&g_audio.sound);
        g_audio.playbackPosition = 0.0f;
    }
}
