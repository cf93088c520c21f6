// Scene files: save and full load of a 16-layer scene, with the morph-target
// load and a bare parse of the same file as reference points.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "json/json.h"
#include "state/ubo.h"
#include "scene/scene_file.h"
#include "state/control_slots.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/undo.h"

namespace {

std::string benchPath()
{
    return (std::filesystem::temp_directory_path() /
            ("kesta-bench-scene-" + std::to_string((long)getpid()) + ".json"))
        .string();
}

// Sixteen layers of different types, two control slots.
void buildScene()
{
    for (int i = 0; i < MAX_LAYERS; i++) {
        initDefaultLayer(i);
        layers[i].type = PATTERN_TYPES[(i * 3) % PATTERN_TYPE_COUNT].id;
        applyTypeDefaults(i);
        layers[i].enabled = true;
        layers[i].freq = 0.37f * (float)(i + 1);
        syncLayerToUBO(i);
    }
    layerCount = MAX_LAYERS;
    g_controlSlots.clear();
    addControlSlot("0:freq", "Freq", 0, &layers[0].freq, 0.01f, 1e15f, true);
    addControlSlot("3:amp", "Amp", 3, &layers[3].amp, 0.0f, 3.0f, false);
}

void BM_Scene_Save16(benchmark::State& state)
{
    buildScene();
    std::string path = benchPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(saveStateToJson(path.c_str(), "bench", ""));
    std::remove(path.c_str());
}

void BM_Scene_FullLoad16(benchmark::State& state)
{
    buildScene();
    std::string path = benchPath();
    saveStateToJson(path.c_str(), "bench", "");
    for (auto _ : state)
        benchmark::DoNotOptimize(loadStateFromJson(path.c_str()));
    g_undoStack.clear();
    std::remove(path.c_str());
}

void BM_Scene_SaveAndLoad16(benchmark::State& state)
{
    buildScene();
    std::string path = benchPath();
    for (auto _ : state) {
        benchmark::DoNotOptimize(saveStateToJson(path.c_str(), "bench", ""));
        benchmark::DoNotOptimize(loadStateFromJson(path.c_str()));
    }
    g_undoStack.clear();
    std::remove(path.c_str());
}

void BM_Scene_MorphTarget16(benchmark::State& state)
{
    buildScene();
    std::string path = benchPath();
    saveStateToJson(path.c_str(), "bench", "");
    static MorphSnapshot snapshot;
    for (auto _ : state)
        benchmark::DoNotOptimize(loadMorphTarget(path.c_str(), snapshot));
    std::remove(path.c_str());
}

// Reading and parsing the same file, nothing applied: the floor of a load.
void BM_Scene_ParseOnly16(benchmark::State& state)
{
    buildScene();
    std::string path = benchPath();
    saveStateToJson(path.c_str(), "bench", "");
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    for (auto _ : state) {
        JsonNode root = jsonParseText(text.c_str());
        benchmark::DoNotOptimize(root.members().size());
    }
    state.counters["bytes"] = (double)text.size();
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(BM_Scene_Save16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene_FullLoad16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene_SaveAndLoad16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene_MorphTarget16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene_ParseOnly16)->Unit(benchmark::kMicrosecond);
