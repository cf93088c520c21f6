// Performance-tool benchmarks: one morph step of 16 layers as a fraction of
// a 16.7 ms frame (the "frame" counter).
#include <benchmark/benchmark.h>

#include "perform/morph.h"
#include "render/ubo.h"
#include "scene/factory_presets.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"

namespace {

const double FRAME_SECONDS = 1.0 / 60.0;

benchmark::Counter frameFraction(benchmark::State& state)
{
    return benchmark::Counter((double)state.iterations() * FRAME_SECONDS,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Sixteen layers of different types on both sides, so every layer takes the
// amplitude dip and every rule does its work.
void sixteenLayerMorph(MorphSnapshot& from, MorphSnapshot& to)
{
    for (int i = 0; i < MAX_LAYERS; i++) {
        initDefaultLayer(i);
        layers[i].type = PATTERN_TYPES[(i * 3) % PATTERN_TYPE_COUNT].id;
        applyTypeDefaults(i);
        layers[i].enabled = true;
        layers[i].freq = 0.5f + (float)i;
    }
    layerCount = MAX_LAYERS;
    snapshotMorphSource(from);
    for (int i = 0; i < MAX_LAYERS; i++) {
        layers[i].type = PATTERN_TYPES[(i * 5 + 1) % PATTERN_TYPE_COUNT].id;
        applyTypeDefaults(i);
        layers[i].freq = 40.0f + (float)i;
        layers[i].amp = 0.3f;
    }
    snapshotMorphSource(to);
}

void BM_Morph_Step16(benchmark::State& state)
{
    static MorphSnapshot from, to;
    sixteenLayerMorph(from, to);
    morphBeginExternal(from, to);
    float p = 0.0f;
    for (auto _ : state) {
        morphSetProgress(p);
        p += 0.001f;
        if (p >= 0.999f)
            p = 0.0f;
    }
    morphStop();
    state.counters["frame"] = frameFraction(state);
}

} // namespace

BENCHMARK(BM_Morph_Step16)->Unit(benchmark::kMicrosecond);
