// Modulation benchmarks: one frame of control slots and of dance on 16
// layers, and one scene undo push, each also as a fraction of a 16.7 ms
// frame (the "frame" counter).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "input/audio.h"
#include "state/control_slots.h"
#include "state/dance.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/undo.h"

namespace {

const double FRAME_SECONDS = 1.0 / 60.0;

// Time per iteration divided by the frame budget.
benchmark::Counter frameFraction(benchmark::State& state)
{
    return benchmark::Counter((double)state.iterations() * FRAME_SECONDS,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void loudAudio()
{
    g_audio.sourceMode = 2;
    g_audio.bassSmooth = 0.7f;
    g_audio.midSmooth = 0.5f;
    g_audio.highSmooth = 0.3f;
    g_audio.volumeSmooth = 0.6f;
    g_audio.beatPulse = 0.8f;
}

void sixteenLayers()
{
    for (int i = 0; i < MAX_LAYERS; i++) {
        initDefaultLayer(i);
        layers[i].enabled = true;
    }
    layerCount = MAX_LAYERS;
}

// Slots on `perLayer` float fields of every layer, cycling through all 12
// sources and the 13 easing shapes.
void BM_Modulation_ControlSlotsFrame(benchmark::State& state)
{
    sixteenLayers();
    loudAudio();
    g_controlSlots.clear();
    const char* labels[] = {"FREQ", "AMP", "SIZE", "ROT", "OFF X", "OFF Y", "ALPHA", "SPAN"};
    const int perLayer = (int)state.range(0);
    int n = 0;
    for (int i = 0; i < MAX_LAYERS; i++) {
        float* fields[] = {&layers[i].freq, &layers[i].amp,  &layers[i].size,  &layers[i].rotation,
                           &layers[i].offX, &layers[i].offY, &layers[i].alpha, &layers[i].paletteSpan};
        for (int k = 0; k < perLayer && k < 8; k++, n++) {
            char path[64];
            snprintf(path, sizeof(path), "%d:%s", i, labels[k]);
            addControlSlot(path, labels[k], i, fields[k], 0.0f, 10.0f, (n % 3) == 0);
            ControlSlot& s = g_controlSlots.back();
            s.sourceType = n % CTRL_SOURCE_COUNT;
            s.easing = n % EASING_COUNT;
            s.bpmSync = (n % 5) == 0;
        }
    }
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f / 60.0f;
        processControlSlots(t, 1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
    state.counters["slots"] = (double)g_controlSlots.size();
    state.counters["frame"] = frameFraction(state);
    g_controlSlots.clear();
    memset(&g_audio, 0, sizeof(g_audio));
}
BENCHMARK(BM_Modulation_ControlSlotsFrame)->Arg(4)->Arg(8);

// Every layer dancing, patterns 0..8 across the layers, every fourth layer
// an IFS layer with its 15 extra channels.
void BM_Modulation_DanceFrame16(benchmark::State& state)
{
    sixteenLayers();
    loudAudio();
    for (int i = 0; i < MAX_LAYERS; i++) {
        LayerState& L = layers[i];
        L.dance = 1;
        L.dancePat = i % 9;
        L.danceAmt = 0.8f;
        L.danceAud = 0.5f;
        if (i % 4 == 3)
            L.type = 27;
        danceInit(i, L);
    }
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f / 60.0f;
        for (int i = 0; i < MAX_LAYERS; i++)
            danceProcess(i, layers[i], t, 1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
    state.counters["frame"] = frameFraction(state);
    memset(&g_audio, 0, sizeof(g_audio));
}
BENCHMARK(BM_Modulation_DanceFrame16);

// One undo push of a 16-layer scene with a full stack (the oldest entry is
// dropped each time).
void BM_Modulation_PushUndo16(benchmark::State& state)
{
    sixteenLayers();
    g_undoStack.clear();
    g_redoStack.clear();
    for (int k = 0; k < UNDO_MAX_ENTRIES; k++)
        pushUndoStateImmediate();
    for (auto _ : state) {
        pushUndoStateImmediate();
        benchmark::ClobberMemory();
    }
    state.counters["frame"] = frameFraction(state);
    g_undoStack.clear();
}
BENCHMARK(BM_Modulation_PushUndo16);

} // namespace
