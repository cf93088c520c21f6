// Control-panel benchmarks: the CPU cost of building one UI frame of the
// layers panel with 16 open layer cards (and the post FX panel), without GL:
// the UI library's draw lists are built and thrown away. The counter
// "frame_fraction" is the mean frame time over a 16.7 ms frame; an empty UI
// frame is measured beside it for a ratio in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <time.h>

#include <imgui.h>

#include "bench_ui_context.h"
#include "app/frame_loop.h"
#include "input/audio.h"
#include "input/song_analysis.h"
#include "perform/mutation_lab.h"
#include "perform/timeline.h"
#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "ui/layers_panel.h"
#include "ui/post_fx_panel.h"
#include "ui/timeline_panel.h"

namespace {

// 16 layers of assorted types and blends, all open.
void setUpSixteenLayers()
{
    static const int TYPES[] = {11, 10, 20, 12, 13, 24, 26, 27, 42, 45, 63, 0, 80, 60, 61, 97};
    for (int i = 0; i < MAX_LAYERS; i++) {
        initDefaultLayer(i);
        layers[i].enabled = true;
        layers[i].type = TYPES[i];
        layers[i].blendMode = (i * 5) % 18;
        layers[i].fractalPalette = (i % 3 == 0) ? 0 : i;
        layers[i].symmetryType = (i % 4 == 0) ? 13 : 0;
        g_labLocked[i] = 1;
    }
    layerCount = MAX_LAYERS;
    selectedLayer = 0;
    soloLayer = -1;
}

void uiFrame(bool panels)
{
    ImGui::NewFrame();
    if (panels) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(480, 9000));
        ImGui::Begin("Layers", nullptr, ImGuiWindowFlags_NoSavedSettings);
        DrawLayersPanel();
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(500, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 1400));
        ImGui::Begin("Post FX", nullptr, ImGuiWindowFlags_NoSavedSettings);
        DrawPostFXPanel();
        ImGui::End();
    } else {
        ImGui::Begin("Empty", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::End();
    }
    ImGui::Render();
}

void runFrames(benchmark::State& state, bool panels)
{
    BenchUi ui(900, 9000);
    setUpSixteenLayers();
    for (int i = 0; i < 5; i++) // layout settles (card heights)
        uiFrame(panels);
    double total = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        uiFrame(panels);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    if (state.iterations() > 0)
        state.counters["frame_fraction"] = total / (double)state.iterations() / (1.0 / 60.0);
    state.counters["vertices"] = ImGui::GetDrawData() ? ImGui::GetDrawData()->TotalVtxCount : 0;
}

// The Timeline window with 40 blocks, a 3-minute song's waveform and its
// bass, mid and beat lanes, in a window of 1100 x 260 at zoom 2.
void timelineFrame()
{
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    DrawTimelinePanel();
    ImGui::Render();
}

void BM_Ui_TimelinePanel40Blocks(benchmark::State& state)
{
    BenchUi ui(900, 9000);
    tlClear();
    for (int b = 0; b < 40; b++)
        tlAddBlock("factory:" + std::to_string(b % 21), 4.5f * (float)b, 4.5f);
    g_timelineDuration = 180.0f;
    g_timelineZoom = 2.0f;
    g_timelineScrollX = 300.0f;
    g_timelineSelectedBlock = -1;
    const int rate = AUDIO_SAMPLE_RATE;
    const uint64_t frames = 180ull * (uint64_t)rate;
    float* mono = static_cast<float*>(std::malloc(frames * sizeof(float)));
    for (uint64_t k = 0; k < frames; k++)
        mono[k] = 0.8f * std::sin((float)k * 0.05f) * std::exp(-std::fmod((float)k / (float)rate, 0.47f) * 6.0f);
    g_audio.decodedMono = mono;
    g_audio.decodedFrames = frames;
    g_audio.decodedSampleRate = rate;
    g_audio.sourceMode = 1;
    g_audio.duration = 180.0f;
    audioAnalyzeBuffer(mono, frames, rate);
    g_tlShowAnalysisMid = true;
    g_showTimeline = true;
    ImGui::SetNextWindowSize(ImVec2(1100, 260));
    for (int i = 0; i < 5; i++)
        timelineFrame();
    ImGui::SetWindowSize(KESTA_WIN_TIMELINE, ImVec2(1100, 260));
    timelineFrame();
    double total = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        timelineFrame();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    if (state.iterations() > 0)
        state.counters["frame_fraction"] = total / (double)state.iterations() / (1.0 / 60.0);
    state.counters["vertices"] = ImGui::GetDrawData() ? ImGui::GetDrawData()->TotalVtxCount : 0;
    g_showTimeline = false;
    g_audio.sourceMode = 0;
    g_audio.decodedMono = nullptr;
    g_audio.decodedFrames = 0;
    std::free(mono);
    audioAnalysisFree();
    tlClear();
}

// The layers panel alone with 16 open cards of the given types on the Add
// blend (no physics sections): the cost of the pattern types' own sections
// against cards that show only the common sections.
void setUpCards(const int types[16])
{
    setUpSixteenLayers();
    for (int i = 0; i < MAX_LAYERS; i++) {
        initDefaultLayer(i);
        layers[i].enabled = true;
        layers[i].type = types[i];
        applyTypeDefaults(i);
        layers[i].blendMode = 0;
    }
}

void cardsFrame()
{
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(480, 9000));
    ImGui::Begin("Layers", nullptr, ImGuiWindowFlags_NoSavedSettings);
    DrawLayersPanel();
    ImGui::End();
    ImGui::Render();
}

double secondsOf(const std::chrono::steady_clock::time_point& t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// This thread's CPU time: on a busy machine, the time it was not waiting
// for a core.
double threadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

const int COMMON_TYPES[16] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};

// With compare set, blocks of frames of the common cards (in a UI context
// of their own) alternate with blocks of the measured frames, and the
// counter "x_common" gives the mean frame over the common cards' mean
// frame, both measured side by side, so a busy machine slows them alike
// ("x_common_cpu": the same by this thread's CPU time, which leaves out
// the time the thread waited for a core).
void runCards(benchmark::State& state, const int types[16], bool compare = false)
{
    constexpr int BLOCK = 25; // frames of one kind in a row
    constexpr int SETTLE = 6; // untimed frames after a switch (card heights, the slider caches)
    BenchUi ui(900, 9000);
    setUpCards(types);
    for (int i = 0; i < SETTLE; i++)
        cardsFrame();
    ImGuiContext* own = ImGui::GetCurrentContext();
    ImGuiContext* common = nullptr;
    if (compare) {
        common = ImGui::CreateContext(ImGui::GetIO().Fonts);
        ImGui::SetCurrentContext(common);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(900, 9000);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::SetCurrentContext(own);
    }
    double total = 0.0, commonTotal = 0.0, cpu = 0.0, commonCpu = 0.0;
    long commonFrames = 0;
    int inBlock = 0;
    for (auto _ : state) {
        if (compare && ++inBlock > BLOCK) {
            state.PauseTiming();
            ImGui::SetCurrentContext(common);
            setUpCards(COMMON_TYPES);
            for (int i = 0; i < SETTLE; i++)
                cardsFrame();
            for (int i = 0; i < BLOCK; i++) {
                const double c0 = threadSeconds();
                auto t0 = std::chrono::steady_clock::now();
                cardsFrame();
                commonTotal += secondsOf(t0);
                commonCpu += threadSeconds() - c0;
                commonFrames++;
            }
            ImGui::SetCurrentContext(own);
            setUpCards(types);
            for (int i = 0; i < SETTLE; i++)
                cardsFrame();
            inBlock = 1;
            state.ResumeTiming();
        }
        const double c0 = compare ? threadSeconds() : 0.0;
        auto t0 = std::chrono::steady_clock::now();
        cardsFrame();
        total += secondsOf(t0);
        if (compare)
            cpu += threadSeconds() - c0;
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    if (state.iterations() > 0)
        state.counters["frame_fraction"] = total / (double)state.iterations() / (1.0 / 60.0);
    state.counters["vertices"] = ImGui::GetDrawData() ? ImGui::GetDrawData()->TotalVtxCount : 0;
    if (commonFrames > 0 && commonTotal > 0.0 && commonCpu > 0.0) {
        state.counters["x_common"] = (total / (double)state.iterations()) / (commonTotal / (double)commonFrames);
        state.counters["x_common_cpu"] = (cpu / (double)state.iterations()) / (commonCpu / (double)commonFrames);
    }
    if (common)
        ImGui::DestroyContext(common);
    ImGui::SetCurrentContext(own);
}

void BM_Ui_SixteenSectionCards(benchmark::State& state)
{
    static const int TYPES[16] = {11, 14, 15, 16, 17, 18, 24, 25, 26, 27, 28, 48, 45, 60, 65, 64};
    runCards(state, TYPES);
}

void BM_Ui_SixteenCommonCards(benchmark::State& state) { runCards(state, COMMON_TYPES); }

// 16 cards all of the type given as the argument, for every pattern type:
// each type's card against BM_Ui_SixteenCommonCards (the goal: at most 1.5
// times as costly), and against the common cards measured in turn with it
// ("x_common").
void BM_Ui_SixteenCardsOfType(benchmark::State& state)
{
    int types[16];
    for (int& t : types)
        t = (int)state.range(0);
    runCards(state, types, true);
}

void BM_Ui_EmptyFrame(benchmark::State& state) { runFrames(state, false); }
void BM_Ui_SixteenCardsFrame(benchmark::State& state) { runFrames(state, true); }

} // namespace

BENCHMARK(BM_Ui_EmptyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ui_SixteenCardsFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ui_SixteenCommonCards)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ui_SixteenSectionCards)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ui_SixteenCardsOfType)->Unit(benchmark::kMicrosecond)->Apply([](benchmark::internal::Benchmark* b) {
    for (const PatternTypeInfo& t : PATTERN_TYPES)
        b->Arg(t.id);
});
BENCHMARK(BM_Ui_TimelinePanel40Blocks)->Unit(benchmark::kMicrosecond);
