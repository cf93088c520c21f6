// Library benchmarks, with 500 user presets and a thumbnail for each in a
// scratch folder:
//  - the library window's UI frame (grid of cards with their textures) as a
//    ratio to the same window showing an empty list ("ratio_to_empty", goal
//    under 2), and to a frame with an empty window ("ratio_to_bare_window");
//  - thumbnail generation per preset: the preset's load, the sampling of a
//    1280 x 720 frame and the PNG write, as a fraction of a 60 Hz frame;
//  - the browser's first shown frame (pack store, preset scan, the visible
//    thumbnails) with 500 thumbnail files against none ("ratio_to_none"):
//    thumbnails load lazily, so only the cards in sight cost anything.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <imgui.h>

#include "bench_ui_context.h"
#include "bench_gl.h"
#include "library/browser.h"
#include "library/packs.h"
#include "library/thumbnails.h"
#include "scene/presets.h"
#include "state/undo.h"
#include "ui/library_browser.h"

namespace {

constexpr int PRESETS = 500;

struct Scratch {
    std::string dir;
    Scratch()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kesta-bench-lib-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            dir = tmpl;
        g_presetDir = dir + "/presets";
        g_quicksaveDir = dir + "/presets/quicksaves";
        g_packDir = dir + "/packs";
        g_thumbDir = dir + "/thumbnails";
        ensurePresetDir();
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        g_presetDir = "presets";
        g_quicksaveDir = "presets/quicksaves";
        g_packDir = "packs";
        g_thumbDir = "thumbnails";
        g_userPresets.clear();
        g_quicksaves.clear();
        g_presetPacks.clear();
    }
};

// 500 small scene files (and their thumbnails when asked).
void makePresets(bool thumbnails)
{
    std::vector<uint8_t> px((size_t)THUMB_WIDTH * THUMB_HEIGHT * 4);
    for (int i = 0; i < PRESETS; i++) {
        char file[32];
        std::snprintf(file, sizeof file, "Preset %03d.json", i);
        std::ofstream(g_presetDir + "/" + file) << "{\"name\": \"Preset " << i << "\", \"zoom\": " << 1.0 + i * 0.01
                                                << ", \"layerCount\": 1, \"layers\": [{\"type\": " << i % 20 << "}]}";
        if (thumbnails) {
            for (size_t k = 0; k < px.size(); k++)
                px[k] = (uint8_t)(k * 3 + (size_t)i * 11);
            saveThumbnailPNG(std::string("user:") + file, px.data(), THUMB_WIDTH, THUMB_HEIGHT);
        }
    }
    g_presetDirScanned = false;
}

// One UI frame: the library at 900 x 880 (six columns, seven rows in
// sight), or an empty window.
double uiFrame(bool library)
{
    auto t0 = std::chrono::steady_clock::now();
    ImGui::NewFrame();
    if (library) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        DrawLibraryBrowser();
    } else {
        ImGui::Begin("Empty", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::End();
    }
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The measured frames by kind, each its own function so that a profiler
// (callgrind) reports instructions per frame of each kind.
[[gnu::noipa]] double gridFrame() { return uiFrame(true); }
[[gnu::noipa]] double bareFrame() { return uiFrame(false); }
[[gnu::noipa]] double emptyListFrame() { return uiFrame(true); }

void BM_Library_Window500(benchmark::State& state)
{
    if (!benchGlContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    Scratch scratch;
    makePresets(true);
    BenchUi ui(1280, 900);
    g_showLibraryBrowser = true;
    g_libraryFilter = LIBRARY_FILTER_USER;
    libraryInvalidate();
    uiFrame(true);
    ImGui::SetWindowSize("\xef\x94\x98 Library Browser", ImVec2(900, 880));
    for (int i = 0; i < 5; i++)
        uiFrame(true);
    double lib = 0.0, bare = 0.0;
    for (auto _ : state) {
        lib += gridFrame();
        bare += bareFrame();
    }
    state.counters["cards_drawn"] = libraryLastFrame().cardCount;
    // The same window with an empty list (no quicksaves), as many frames.
    g_libraryFilter = LIBRARY_FILTER_QUICKSAVES;
    for (int i = 0; i < 5; i++)
        uiFrame(true);
    double empty = 0.0;
    for (int64_t i = 0; i < state.iterations(); i++)
        empty += emptyListFrame();
    if (state.iterations() > 0) {
        state.counters["ratio_to_empty"] = lib / empty;
        state.counters["ratio_to_bare_window"] = lib / bare;
        state.counters["frame_fraction"] = lib / (double)state.iterations() / (1.0 / 60.0);
    }
    g_showLibraryBrowser = false;
    g_libraryFilter = LIBRARY_FILTER_ALL;
    shutdownLibrary();
}

// A stand-in for the last rendered 1280 x 720 frame.
bool benchFrame(std::vector<uint8_t>& rgba, int& w, int& h)
{
    w = 1280;
    h = 720;
    if (rgba.size() != (size_t)w * h * 4) {
        rgba.resize((size_t)w * h * 4);
        for (size_t k = 0; k < rgba.size(); k++)
            rgba[k] = (uint8_t)(k * 13 >> 3);
    }
    return true;
}

void BM_Library_GeneratePerPreset(benchmark::State& state)
{
    Scratch scratch;
    makePresets(false);
    scanUserPresets();
    thumbSetFrameReader(benchFrame);
    std::vector<std::string> keys;
    for (const UserPreset& p : g_userPresets)
        keys.push_back("user:" + p.fileName);
    float t = 1.0f;
    size_t next = 0;
    double total = 0.0;
    for (auto _ : state) {
        g_thumbGenQueue.assign(1, keys[next++ % keys.size()]);
        g_thumbGenActive = true;
        auto t0 = std::chrono::steady_clock::now();
        processThumbnails(t += 0.5f); // loads the preset
        processThumbnails(t += 0.5f); // captures it and ends the run
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    if (state.iterations() > 0)
        state.counters["frame_fraction"] = total / (double)state.iterations() / (1.0 / 60.0);
    thumbSetFrameReader(nullptr);
    g_thumbnails.clear();
    g_undoStack.clear();
}

// The browser's first shown frame in a fresh run (pack store, scan, the
// visible thumbnails asked of the picture decoder, which reads them off the
// frame loop; shutdownLibrary drops what it has not handed back).
double firstFrame()
{
    BenchUi ui(1280, 900);
    g_presetDirScanned = false;
    libraryInvalidate();
    g_showLibraryBrowser = true;
    g_libraryFilter = LIBRARY_FILTER_USER;
    const double s = uiFrame(true);
    g_showLibraryBrowser = false;
    shutdownLibrary();
    return s;
}

void BM_Library_FirstShown500(benchmark::State& state)
{
    if (!benchGlContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    Scratch scratch;
    makePresets(true);
    double with = 0.0, without = 0.0;
    const std::string thumbs = g_thumbDir, none = g_thumbDir + "-none";
    for (auto _ : state) {
        g_thumbDir = thumbs;
        with += firstFrame();
        g_thumbDir = none;
        without += firstFrame();
    }
    g_thumbDir = thumbs;
    if (state.iterations() > 0) {
        state.counters["ratio_to_none"] = with / without;
        state.counters["frame_fraction"] = with / (double)state.iterations() / (1.0 / 60.0);
    }
    g_libraryFilter = LIBRARY_FILTER_ALL;
}

} // namespace

BENCHMARK(BM_Library_Window500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Library_GeneratePerPreset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Library_FirstShown500)->Unit(benchmark::kMillisecond)->Iterations(5);
