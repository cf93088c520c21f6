// Performance-tool benchmarks: one morph step of 16 layers as a fraction of
// a 16.7 ms frame (the "frame" counter); timeline playback steps of a
// 40-block timeline and the memory its undo stack holds after 50 edits; and
// the recorder's cost per frame
// at 1280x720 against the same frame without recording, and the frame rate
// of the default scene at 1920x1080 while a 1080p take runs against the same
// loop without one (needs a GL context: run under xvfb-run; the tool files
// come from the source tree).
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <SDL.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/resource.h>

#include "bench_render.h"
#include "perform/morph.h"
#include "perform/timeline.h"
#include "perform/recorder.h"
#include "render/gl_setup.h"
#include "render/program_cache.h"
#include "render/render_graph.h"
#include "render/shaders.h"
#include "render/tool_manager.h"
#include "state/ubo.h"
#include "scene/factory_presets.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/palettes.h"
#include "state/pattern_types.h"
#include "state/post_params.h"
#include "state/view_state.h"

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

// ---- timeline -------------------------------------------------------------------------

// A 40-block timeline of 4-second blocks that morph over 2 s, each holding a
// 16-layer scene of its own (the layer types rotate from block to block).
void fortyBlockTimeline()
{
    tlClear();
    g_tlUndoStack.clear();
    g_tlRedoStack.clear();
    MorphSnapshot from, to;
    sixteenLayerMorph(from, to);
    for (int b = 0; b < 40; b++) {
        for (int i = 0; i < MAX_LAYERS; i++) {
            layers[i] = (b % 2 ? to : from).layers[i];
            layers[i].type = PATTERN_TYPES[(i * 3 + b) % PATTERN_TYPE_COUNT].id;
            layers[i].freq = 1.0f + (float)b;
        }
        layerCount = MAX_LAYERS;
        g_timelinePosition = 4.0f * (float)b;
        tlAddCurrentSnapshot();
        g_timelineBlocks.back().morphDuration = 2.0f;
    }
    g_timelineSelectedBlock = -1;
}

// One playback step while the playhead crosses the morph windows of the 40
// blocks (every step a morph of two 16-layer scenes), as a share of a
// 16.7 ms frame; beside it a step inside one block after its cut, where
// nothing is written (the sort and the scan of the list).
void timelineSteps(benchmark::State& state, bool inMorph)
{
    fortyBlockTimeline();
    g_tlAudioSync = false;
    g_timelinePlaying = true;
    float offset = 0.0f;
    for (auto _ : state) {
        // 3.0 .. 3.9 s into a block lies in its morph window; 1.0 .. 1.9 s does not.
        const int b = inMorph ? (int)(offset * 10.0f) % 39 : 20;
        g_timelinePosition = 4.0f * (float)b + (inMorph ? 3.0f : 1.0f) + std::fmod(offset, 0.9f);
        processTimeline(0.0f);
        offset += 0.013f;
    }
    g_timelinePlaying = false;
    state.counters["frame"] = frameFraction(state);
}
void BM_Timeline_Step40_Morph(benchmark::State& state) { timelineSteps(state, true); }
void BM_Timeline_Step40_InBlock(benchmark::State& state) { timelineSteps(state, false); }

// Heap held by the timeline undo stack after 50 edits (moves) of a 40-block
// timeline: the entries share the blocks' scenes. "MB_if_copied" is what the
// same entries would hold with a copy of every scene.
void BM_Timeline_UndoMemory50Edits(benchmark::State& state)
{
    double held = 0.0;
    for (auto _ : state) {
        fortyBlockTimeline();
        g_tlUndoStack.clear();
        g_tlUndoStack.push_back(tlTakeSnapshot()); // the base entry
        const size_t before = mallinfo2().uordblks;
        for (int k = 0; k < 50; k++) {
            tlPushUndoImmediate();
            g_timelineBlocks[(size_t)k % 40].startTime += 0.5f;
        }
        held = (double)(mallinfo2().uordblks - before);
    }
    state.counters["MB"] = held / 1048576.0;
    state.counters["MB_scenes"] = 40.0 * (double)sizeof(MorphSnapshot) / 1048576.0;
    state.counters["MB_if_copied"] = (double)TL_MAX_UNDO * 40.0 * (double)sizeof(MorphSnapshot) / 1048576.0;
    tlClear();
    g_tlUndoStack.clear();
}

// ---- recorder -----------------------------------------------------------------------

constexpr int RW = 1280, RH = 720;

double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of this process (RUSAGE_SELF) or of its reaped children
// (RUSAGE_CHILDREN: ffmpeg), in ms.
double cpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// CPU time of this process and of its reaped children, in ms.
double cpuMsWithChildren() { return cpuMs(RUSAGE_SELF) + cpuMs(RUSAGE_CHILDREN); }

// CPU time of the calling thread, in ms.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec * 1e-6;
}

uint32_t s_benchMs = 0;
uint32_t benchClock() { return s_benchMs; }

// A frame with a capture (the read into a pixel buffer and the hand-over of
// the frame before; the conversion, the pipe and ffmpeg work alongside)
// against the same frame without recording
// ("x_frame"), the two kinds alternating so a busy machine weighs on both
// alike. The program clock moves one 1/60 s frame per recorded frame, so
// each of them is captured.
void BM_Recorder_Overhead720(benchmark::State& state)
{
    if (!benchRenderReady()) {
        state.SkipWithError("no GL context or no main program");
        return;
    }
    const std::string dir = benchWorkDir();
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    post = g_defaultPost;
    paused = 1;
    pausedTime = 2.0f;
    for (int k = 0; k < 3; k++) {
        renderToViewport(RW, RH);
        glFinish();
    }
    recInit();
    g_recordingsDir = dir + "/recordings";
    g_rec.resolutionPreset = 0;
    g_rec.fps = 60;
    s_benchMs = 1000;
    sceneSetClock(benchClock);
    recStart();
    if (!g_rec.active || g_rec.output != 1) {
        recStop();
        sceneSetClock(nullptr);
        state.SkipWithError("ffmpeg could not be started");
        return;
    }
    double plainMs = 0, recMs = 0, captureMs = 0;
    int n = 0;
    for (auto _ : state) {
        double t0 = wallMs();
        renderToViewport(RW, RH);
        glFinish();
        double t1 = wallMs();
        s_benchMs += 17;
        renderToViewport(RW, RH);
        glFinish();
        double t2 = wallMs();
        recCaptureFrame();
        double t3 = wallMs();
        plainMs += t1 - t0;
        recMs += t3 - t1;
        captureMs += t3 - t2;
        n++;
    }
    const int frames = g_rec.frameCount;
    recStop();
    sceneSetClock(nullptr);
    paused = 0;
    state.counters["x_frame"] = recMs / plainMs;
    state.counters["frame_ms"] = plainMs / n;
    state.counters["capture_ms"] = captureMs / n;
    state.counters["captured"] = frames;
}

// The frame loop of the default scene at 1920x1080 on the real program
// clock: blocks of frames without recording and blocks recording 1080p at
// 30 fps alternate, and "x_rate" is the frame rate while recording over the
// rate without (1.0: recording costs nothing). A frame is the render, the
// capture and a wait for the driver (what the buffer swap does). ffmpeg
// starts before and finishes after each recorded block, untimed; what it
// encodes meanwhile weighs on the recorded frames, as in the program.
// "cpu_ms_off" and "cpu_ms_on" are the CPU time a frame costs the process
// and ffmpeg together (ffmpeg's counted once each take ends), which a busy
// machine distorts less than the rates; "cpu_ms_ffmpeg" is ffmpeg's part of
// it, and "main_cpu_ms_off/on" what the frame loop's own thread spends (the
// read-back is part of it; its waits are not).
void BM_Recorder_FrameRate1080(benchmark::State& state)
{
    if (!benchRenderReady()) {
        state.SkipWithError("no GL context or no main program");
        return;
    }
    constexpr int FW = 1920, FH = 1080, BLOCK = 90;
    const std::string dir = benchWorkDir();
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    post = g_defaultPost;
    paused = 0;
    sceneSetClock(nullptr);
    for (int k = 0; k < 5; k++) {
        renderToViewport(FW, FH);
        glFinish();
    }
    recInit();
    g_recordingsDir = dir + "/recordings";
    g_rec.resolutionPreset = 2;
    g_rec.fps = 30;
    double offMs = 0, onMs = 0, offCpu = 0, onCpu = 0, offMain = 0, onMain = 0, ffmpegCpu = 0;
    int captured = 0, takes = 0;
    bool ok = true;
    for (auto _ : state) {
        double c0 = cpuMsWithChildren();
        double m0 = threadCpuMs();
        double t0 = wallMs();
        for (int k = 0; k < BLOCK; k++) {
            renderToViewport(FW, FH);
            glFinish();
        }
        offMs += wallMs() - t0;
        offMain += threadCpuMs() - m0;
        offCpu += cpuMsWithChildren() - c0;

        recStart();
        if (!g_rec.active || g_rec.output != 1) {
            recStop();
            ok = false;
            break;
        }
        c0 = cpuMsWithChildren();
        const double f0 = cpuMs(RUSAGE_CHILDREN);
        m0 = threadCpuMs();
        t0 = wallMs();
        for (int k = 0; k < BLOCK; k++) {
            renderToViewport(FW, FH);
            recCaptureFrame();
            glFinish();
        }
        onMs += wallMs() - t0;
        onMain += threadCpuMs() - m0;
        const std::string take = g_rec.dir;
        recStop();
        onCpu += cpuMsWithChildren() - c0; // ffmpeg's share counts once it is reaped
        ffmpegCpu += cpuMs(RUSAGE_CHILDREN) - f0;
        captured += g_rec.frameCount;
        takes++;
        ok = ok && g_rec.lastResultOk;
        std::error_code ec;
        std::filesystem::remove_all(take, ec);
    }
    if (!ok) {
        state.SkipWithError("the take failed (is ffmpeg on PATH?)");
        return;
    }
    const double frames = (double)BLOCK * (double)takes;
    state.counters["fps_off"] = 1000.0 * frames / offMs;
    state.counters["fps_on"] = 1000.0 * frames / onMs;
    state.counters["x_rate"] = offMs / onMs;
    state.counters["cpu_ms_off"] = offCpu / frames;
    state.counters["cpu_ms_on"] = onCpu / frames;
    state.counters["captured_per_take"] = takes ? (double)captured / takes : 0.0;
    state.counters["cpu_ms_ffmpeg"] = ffmpegCpu / frames;
    state.counters["main_cpu_ms_off"] = offMain / frames;
    state.counters["main_cpu_ms_on"] = onMain / frames;
}

// The writers' conversion of one frame as the program records it by
// default: the 1049x866 output read back (half floats) to 1920x1080 YUV
// (scaled up, bars beside it). CPU time on one core a frame.
void BM_Recorder_Convert1080(benchmark::State& state)
{
    constexpr int W = 1049, H = 866, TW = 1920, TH = 1080;
    std::vector<uint16_t> px((size_t)W * H * 4);
    for (size_t i = 0; i < px.size(); i++)
        px[i] = (uint16_t)(0x3000 + (i * 37) % 0x0c00); // halves between 0.125 and 1
    std::vector<unsigned char> yuv((size_t)TW * TH * 3 / 2);
    for (auto _ : state) {
        recConvertToYuv(px.data(), W, H, TW, TH, yuv.data());
        benchmark::DoNotOptimize(yuv.data());
    }
}

} // namespace

BENCHMARK(BM_Recorder_Convert1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Morph_Step16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Timeline_Step40_Morph)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Timeline_Step40_InBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Timeline_UndoMemory50Edits)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recorder_Overhead720)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Recorder_FrameRate1080)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
