// Scene files: save and full load of a 16-layer scene, with the morph-target
// load and a bare parse of the same file as reference points. The goal:
// save and load together at most 4 times the parse by CPU time
// (BM_Scene_SaveLoadOverParse16).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "core/scene_io.h"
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
    return (std::filesystem::temp_directory_path() / ("kesta-bench-scene-" + std::to_string((long)getpid()) + ".json"))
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

// This thread's CPU time (its system calls included) and its user time alone.
double threadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

double threadUserSeconds()
{
    rusage ru;
    getrusage(RUSAGE_THREAD, &ru);
    return (double)ru.ru_utime.tv_sec + 1e-6 * (double)ru.ru_utime.tv_usec;
}

double wallSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

// Save, full load and a bare parse of the same file in turn, each timed by
// this thread's CPU clock: the ratios of the save, the load and the two
// together to the parse, measured side by side so the machine's load
// affects them alike. "user_x_parse" leaves out the time spent in the
// kernel (the file system's share).
//
// The file system's share of a save apart: the same text written the way
// the save writes it (a temporary file, then renamed over the old one),
// "write" being the temporary file's opening and writing, "commit" its
// flush, close and rename, each by CPU over the parse and by wall time.
void BM_Scene_SaveLoadOverParse16(benchmark::State& state)
{
    buildScene();
    std::string path = benchPath();
    saveStateToJson(path.c_str(), "bench", "");
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    double save = 0.0, load = 0.0, parse = 0.0, userSaveLoad = 0.0, userParse = 0.0;
    double writeCpu = 0.0, commitCpu = 0.0, writeWall = 0.0, commitWall = 0.0;
    for (auto _ : state) {
        const double u0 = threadUserSeconds();
        const double t0 = threadCpuSeconds();
        benchmark::DoNotOptimize(saveStateToJson(path.c_str(), "bench", ""));
        const double t1 = threadCpuSeconds();
        benchmark::DoNotOptimize(loadStateFromJson(path.c_str()));
        const double t2 = threadCpuSeconds();
        const double u2 = threadUserSeconds();
        {
            JsonNode root = jsonParseText(text.c_str());
            benchmark::DoNotOptimize(root.members().size());
        }
        const double t3 = threadCpuSeconds();
        const double u3 = threadUserSeconds();
        save += t1 - t0;
        load += t2 - t1;
        parse += t3 - t2;
        userSaveLoad += u2 - u0;
        userParse += u3 - u2;

        const double w0 = wallSeconds(), c0 = threadCpuSeconds();
        SafeFile out;
        if (safeFileBegin(out, path.c_str(), "Bench"))
            std::fwrite(text.data(), 1, text.size(), out.f);
        const double w1 = wallSeconds(), c1 = threadCpuSeconds();
        benchmark::DoNotOptimize(safeFileCommit(out));
        const double w2 = wallSeconds(), c2 = threadCpuSeconds();
        writeCpu += c1 - c0;
        commitCpu += c2 - c1;
        writeWall += w1 - w0;
        commitWall += w2 - w1;
    }
    if (parse > 0.0) {
        state.counters["save_x_parse"] = save / parse;
        state.counters["load_x_parse"] = load / parse;
        state.counters["saveload_x_parse"] = (save + load) / parse;
    }
    if (userParse > 0.0)
        state.counters["user_x_parse"] = userSaveLoad / userParse;
    if (parse > 0.0) {
        state.counters["write_x_parse"] = writeCpu / parse;
        state.counters["commit_x_parse"] = commitCpu / parse;
    }
    if (state.iterations() > 0) {
        state.counters["write_wall_us"] = 1e6 * writeWall / (double)state.iterations();
        state.counters["commit_wall_us"] = 1e6 * commitWall / (double)state.iterations();
        state.counters["parse_us"] = 1e6 * parse / (double)state.iterations();
    }
    g_undoStack.clear();
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(BM_Scene_Save16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene_FullLoad16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene_SaveAndLoad16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene_MorphTarget16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene_ParseOnly16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene_SaveLoadOverParse16)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
