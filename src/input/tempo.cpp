// Tempo clock: beat pulse and tap tempo.
#include "input/tempo.h"

#include <cmath>

#include "state/pattern_types.h"

// Keeps a tempo that tapping can set and turns it into a beat pulse and cycle speeds. tapBPM
// writes g_bpm; processBPM and getBPMSyncSpeed read it through effectiveBpm, so neither works with
// a value below the floor.
float g_bpm = 120.0f;
bool g_bpmEnabled = false;
float g_bpmPulseValue = 0.0f;
float g_tapTimes[8] = {};
int g_tapCount = 0;
float g_lastTapTime = 0.0f;

// Tempos below this (including 0, negative or NaN from a file) count as it,
// so the beat length stays finite.
static const float BPM_FLOOR = 20.0f;

static float effectiveBpm()
{
    return (g_bpm >= BPM_FLOOR) ? g_bpm : BPM_FLOOR; // NaN fails the test too
}

void processBPM(float nowMs)
{
    if (!g_bpmEnabled)
        return;
    float beatMs = 60000.0f / effectiveBpm();
    float phase = std::fmod(nowMs, beatMs) / beatMs;
    // At 120 BPM a beat is 500 ms, so the pulse is held at 1 for the first 25 ms. After that it
    // decays per call, not by elapsed time.
    if (phase < 0.05f) {
        g_bpmPulseValue = 1.0f;
    } else {
        g_bpmPulseValue *= 0.9f;
        if (g_bpmPulseValue < 0.001f)
            g_bpmPulseValue = 0.0f;
    }
}

void tapBPM(float nowMs)
{
    // A pause of over two seconds starts a new series, so it can't stretch the mean.
    if (g_tapCount <= 0 || nowMs - g_lastTapTime > 2000.0f) {
        g_tapTimes[0] = nowMs;
        g_tapCount = 1;
        g_lastTapTime = nowMs;
        return;
    }
    if (g_tapCount < 8) {
        g_tapTimes[g_tapCount++] = nowMs;
    } else {
        for (int k = 0; k < 7; k++)
            g_tapTimes[k] = g_tapTimes[k + 1];
        g_tapTimes[7] = nowMs;
    }
    g_lastTapTime = nowMs;
    if (g_tapCount < 4)
        return;
    // Taps at 0, 500, 1000 and 1500 ms give 1500 / 3 = 500 ms, so 120 BPM.
    float mean = (g_tapTimes[g_tapCount - 1] - g_tapTimes[0]) / (float)(g_tapCount - 1);
    if (mean > 0.0f) {
        float bpm = 60000.0f / mean;
        if (bpm < 20.0f)
            bpm = 20.0f;
        if (bpm > 300.0f)
            bpm = 300.0f;
        g_bpm = bpm;
    }
}

float getBPMSyncSpeed(int division)
{
    float beats = beatDivBeats(division);
    float secondsPerBeat = 60.0f / effectiveBpm();
    float len = secondsPerBeat * beats;
    // Caps the result at about 1000 cycles per second.
    if (len < 0.001f)
        len = 0.001f;
    return 1.0f / len;
}
