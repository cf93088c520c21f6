// Loading a scene whose programs are in no cache: eight layers of eight
// families, their specialised programs built by the compile worker while
// frames run without pause. Figures: the longest and the median frame
// during the build against the scene's steady frame, and the time until
// the complete picture (every run drawn by its own program) against the sum
// of its programs' build times (the first frame of the same scene built on
// this thread with nothing else running, less a steady frame).
//
// Run it with MESA_SHADER_CACHE_DISABLE=true: the driver's own cache would
// otherwise keep the code of the programs from one build to the next.
#include <benchmark/benchmark.h>
#include <GL/glew.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "bench_gl.h"
#include "bench_render.h"
#include "render/compile_worker.h"
#include "render/program_cache.h"
#include "render/render_graph.h"
#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/post_params.h"
#include "state/view_state.h"

namespace {

// One layer of each of eight families.
const int LOAD_TYPES[8] = {20, 40, 60, 48, 45, 28, 90, 64}; // frac fx alg spiro lic cym vol polar

void loadScene()
{
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 8;
    for (int i = 0; i < 8; i++) {
        LayerState& l = layers[i];
        l.type = LOAD_TYPES[i];
        applyTypeDefaults(i);
        l.enabled = true;
        l.blendMode = i == 0 ? 0 : 1;
        l.alpha = 0.7f;
        syncLayerToUBO(i);
    }
    post = g_defaultPost;
    zoom = 1.0f;
    centerX = centerY = 0.0;
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double frameMs()
{
    const double t0 = nowMs();
    renderToViewport(BENCH_W, BENCH_H);
    glFinish();
    return nowMs() - t0;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Every run of the frame drew with its own program.
bool completePicture()
{
    return g_renderStats.batches > 0 && g_renderStats.genericRuns == 0 &&
           g_renderStats.specialisedRuns == g_renderStats.batches;
}

void forgetPrograms()
{
    programCacheWaitIdle();
    programCacheClear();
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(benchWorkDir()) / "shader_cache", ec);
    std::filesystem::create_directories(std::filesystem::path(benchWorkDir()) / "shader_cache", ec);
}

void BM_RenderSceneLoadUncached(benchmark::State& state)
{
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    if (!benchRenderReady() || !benchGlContext(&window, &context)) {
        state.SkipWithError("no GL context or no main program");
        return;
    }
    programCacheInit(window, context);
    const ProgramBuildMode savedMode = g_programBuildMode;
    loadScene();
    paused = 1;
    pausedTime = 2.0f;
    std::vector<double> longest, med, complete, steadyMs, compileMs, framesDuring;
    for (auto _ : state) {
        // The sum of the build times: every program built on this thread
        // at the first frame, nothing else running.
        forgetPrograms();
        g_programBuildMode = PROGRAM_BUILD_IMMEDIATE;
        const double first = frameMs();
        std::vector<double> steady;
        for (int k = 0; k < 5; k++)
            steady.push_back(frameMs());
        const double steadyFrame = median(steady);
        const double builds = std::max(first - steadyFrame, 1.0);

        // The load: nothing cached, the worker builds while frames run.
        forgetPrograms();
        g_programBuildMode = PROGRAM_BUILD_BACKGROUND;
        std::vector<double> frames;
        const double t0 = nowMs();
        do {
            frames.push_back(frameMs());
        } while (!completePicture() && nowMs() - t0 < 600000.0);
        const double toComplete = nowMs() - t0;
        frames.pop_back(); // the frame of the complete picture is a steady one

        longest.push_back(frames.empty() ? 0.0 : *std::max_element(frames.begin(), frames.end()) / steadyFrame);
        med.push_back(median(frames) / steadyFrame);
        complete.push_back(toComplete / builds);
        steadyMs.push_back(steadyFrame);
        compileMs.push_back(builds);
        framesDuring.push_back((double)frames.size());
    }
    state.counters["longest_x_steady"] = median(longest);
    state.counters["median_x_steady"] = median(med);
    state.counters["complete_x_builds"] = median(complete);
    state.counters["steady_ms"] = median(steadyMs);
    state.counters["builds_ms"] = median(compileMs);
    state.counters["frames_during"] = median(framesDuring);
    state.counters["complete"] = completePicture() ? 1 : 0;
    g_programBuildMode = savedMode;
    compileWorkerStop(); // (the other benchmarks build on this thread)
    paused = 0;
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
}

} // namespace

BENCHMARK(BM_RenderSceneLoadUncached)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
