// Foundation benchmarks: reading a scene-sized JSON document and resetting
// the 16 layer records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "json/json.h"
#include "state/layer_defaults.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"

namespace {

// A document shaped like a 16-layer scene: one object per layer with every
// scalar field of the record as a number.
std::string makeSceneText()
{
    std::string s = "{\"version\": 1, \"layers\": [";
    char buf[96];
    for (int l = 0; l < MAX_LAYERS; ++l) {
        s += l ? ",{" : "{";
        for (int f = 0; f < LAYER_FIELD_COUNT; ++f) {
            std::snprintf(buf, sizeof(buf), "%s\"%s\": %g", f ? ", " : "", LAYER_FIELDS[f].key,
                          LAYER_FIELDS[f].def + 0.25 * l);
            s += buf;
        }
        s += "}";
    }
    s += "]}";
    return s;
}

void BM_Core_JsonParseScene(benchmark::State& state)
{
    const std::string text = makeSceneText();
    for (auto _ : state) {
        JsonNode root = jsonParseText(text.c_str());
        benchmark::DoNotOptimize(root.members().size());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_Core_JsonParseScene);

void BM_Core_InitDefaultLayers(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < MAX_LAYERS; ++i)
            initDefaultLayer(i);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Core_InitDefaultLayers);

} // namespace
