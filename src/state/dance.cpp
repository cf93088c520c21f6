// Dance automation. Base values are captured, re-captured and restored; the
// motion patterns themselves are not built in yet, so a dancing layer holds
// its base values.
#include "state/dance.h"

#include <cmath>

DanceState g_danceState[16];

const char* const DANCE_PATTERN_NAMES[DANCE_PATTERN_NAME_COUNT] = {
    "Roam", "Wander", "Breathe", "Pulse", "Morph",
};

static const int IFS_TYPE = 27;

static bool validIndex(int i) { return i >= 0 && i < 16; }

static float fracf(float x) { return x - std::floor(x); }

static void captureBase(DanceState& d, const LayerState& layer)
{
    d.baseRotation = layer.rotation;
    d.baseOffX = layer.offX;
    d.baseOffY = layer.offY;
    d.baseAmp = layer.amp;
    d.baseSize = layer.size;
    d.baseFreq = layer.freq;
    for (int k = 0; k < 3; k++) {
        d.baseIfsRot[k] = layer.ifsRot[k];
        d.baseIfsScl[k] = layer.ifsScl[k];
        d.baseIfsTx[k] = layer.ifsTx[k];
        d.baseIfsTy[k] = layer.ifsTy[k];
        d.baseIfsW[k] = layer.ifsW[k];
    }
}

void danceInit(int i, LayerState& layer)
{
    if (!validIndex(i))
        return;
    DanceState& d = g_danceState[i];
    d = DanceState(); // pattern memory cleared, kick and trigger times at -10
    captureBase(d, layer);
    float seed = (float)layer.danceSeed;
    int pattern = (int)(7.0f * seed) % 8;
    d.currentPattern = pattern < 0 ? pattern + 8 : pattern;
    d.nextPattern = -1;
    d.switchTime = 0.0f;
    d.interval = 4.0f + 6.0f * fracf(43758.547f * std::sin(seed + 100.0f));
    d.crossfade = 1.5f;
    d.lastTime = 0.0f;
    d.valid = true;
}

void danceRecaptureBase(int i, LayerState& layer)
{
    if (!validIndex(i))
        return;
    captureBase(g_danceState[i], layer);
}

void danceRestoreBase(int i, LayerState& layer)
{
    if (!validIndex(i) || !g_danceState[i].valid)
        return;
    const DanceState& d = g_danceState[i];
    layer.rotation = d.baseRotation;
    layer.offX = d.baseOffX;
    layer.offY = d.baseOffY;
    layer.amp = d.baseAmp;
    layer.size = d.baseSize;
    layer.freq = d.baseFreq;
    if (layer.type == IFS_TYPE) {
        int n = layer.ifsNumT < 0 ? 0 : (layer.ifsNumT > 3 ? 3 : layer.ifsNumT);
        for (int k = 0; k < n; k++) {
            layer.ifsRot[k] = d.baseIfsRot[k];
            layer.ifsScl[k] = d.baseIfsScl[k];
            layer.ifsTx[k] = d.baseIfsTx[k];
            layer.ifsTy[k] = d.baseIfsTy[k];
            layer.ifsW[k] = d.baseIfsW[k];
        }
    }
}

void danceProcess(int i, LayerState& layer, float t, float dt)
{
    (void)dt;
    if (!validIndex(i))
        return;
    if (!g_danceState[i].valid)
        danceInit(i, layer);
    g_danceState[i].lastTime = t;
}
