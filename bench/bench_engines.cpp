// Line and point engine benchmarks at 1280x720, each a ratio to the trivial
// full-screen pass of the same run ("x_trivial"):
//   - a frame of the render graph with one layer of the type, steady (inputs
//     unchanged) and with a change every frame that forces the engine to
//     rebuild (new points, a redraw and flood bake, new trajectories, a
//     cleared flame), with the engine's own pre-render share ("engine_ms");
//   - the engine target memory of 16 layers of 4D types;
//   - the oscilloscope (4096 points with persistence), the De Bruijn bake,
//     the text layer re-rendered on a text change, and the Penrose growth to
//     its end against the tile count, with its bake.
//
//   kesta_bench --benchmark_filter=Engine
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <chrono>

#include "bench_render.h"
#include "engines/attractor.h"
#include "engines/curves.h"
#include "engines/debruijn.h"
#include "engines/msdf_text.h"
#include "engines/penrose.h"
#include "engines/scope.h"
#include "engines/flame.h"
#include "engines/line4d.h"
#include "render/render_graph.h"
#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "render/palette_textures.h"
#include "state/palettes.h"
#include "state/post_params.h"
#include "state/view_state.h"
#include "platform/platform.h"

#include <SDL_ttf.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int BW = BENCH_W, BH = BENCH_H;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void oneLayer(int type)
{
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    post = g_defaultPost;
    zoom = 1.0f;
    centerX = centerY = 0.0;
    LayerState& L = layers[0];
    if (type == 51) { // a curve layer draws the points of a spirolattice generation
        L.type = 96;
        applyTypeDefaults(0);
        syncLayerToUBO(0);
        renderToViewport(BW, BH);
    }
    L.type = type;
    applyTypeDefaults(0);
    if (type == 27)
        L.ifsFlame = 1;
    if (type == 49) { // the longest window: 4096 points a frame, faded by persistence
        L.oscTimeWindow = 4096.0f / 44100.0f;
        L.oscWaveShape = 6;
        L.oscPersistence = 0.8f;
        L.oscPersistMode = 0;
    }
    if (type == 31) {
        if (!TTF_WasInit())
            TTF_Init();
        for (int i = 0; i < PLATFORM_FONT_PATH_COUNT && !g_defaultFont; i++)
            g_defaultFont = TTF_OpenFont(PLATFORM_FONT_PATHS[i], 200);
        snprintf(L.textContent, sizeof L.textContent, "KESTA");
        L.textDirty = true;
    }
    syncLayerToUBO(0);
}

// A change that makes the engine rebuild; `k` alternates two values.
void forceRebuild(int type, int k)
{
    LayerState& L = layers[0];
    const bool odd = k & 1;
    switch (type) {
    case 51: L.g = odd ? 0.9f : 0.5f; break;              // redraw and flood bake
    case 96: L.petals = odd ? 0.43f : 3.0f / 7.0f; break; // new points
    case 93: L.hyperFx = odd ? 4.0f : 3.0f; break;        // (redrawn every frame anyway)
    case 94: L.maurerD = odd ? 72.0f : 71.0f; break;
    case 95: L.harmoFreq0 = odd ? 2.1f : 2.0f; break;
    case 98: L.guilloM = odd ? 79 : 78; break;
    case 99: L.attr4dRebuild = true; break;              // new trajectories
    case 27: L.ifsVar = odd ? 1 : 0; break;              // cleared accumulation, burst
    case 49: L.oscShapeA = odd ? 5.0f : 4.0f; break;     // (drawn every frame anyway)
    case 63: L.impLineWidth = odd ? 0.31f : 0.3f; break; // a new bake
    case 31:                                             // a new text texture
        snprintf(L.textContent, sizeof L.textContent, odd ? "KESTA" : "kesta");
        L.textDirty = true;
        break;
    default: break;
    }
    syncLayerToUBO(0);
}

double engineOnlyMs(int type)
{
    const double t0 = nowMs();
    switch (type) {
    case 51: spiroPreRender(BW, BH, 2.0f); break;
    case 93: hyperPreRender(BW, BH, 2.0f, 0.016f, texPalette); break;
    case 94: maurer4dPreRender(BW, BH, 2.0f, 0.016f, texPalette); break;
    case 95: harmo4dPreRender(BW, BH, 2.0f, 0.016f, texPalette); break;
    case 96: spiro4dPreRender(BW, BH, 2.0f, 0.016f, texPalette); break;
    case 98: guillo4dPreRender(BW, BH, 2.0f, 0.016f, texPalette); break;
    case 99: attr4dPreRender(BW, BH, 2.0f, 0.016f, texPalette); break;
    case 27: flamePreRender(BW, BH, 2.0f, (float)BW / BH, 1.0f); break;
    case 49: scopePreRender(BW, BH, 2.0f); break;
    case 63: db63PreRender(BW, BH, 2.0f, texPalette, (float)BW / BH); break;
    case 31: textPreRender(); break;
    default: break;
    }
    glFinish();
    return nowMs() - t0;
}

// Arg 0: the type; arg 1: 1 for a rebuild forced every frame.
void BM_EngineFrame(benchmark::State& state)
{
    if (!benchRenderReady()) {
        state.SkipWithError("no GL context or no main program");
        return;
    }
    const int type = (int)state.range(0);
    const bool change = state.range(1) != 0;
    paused = 0; // the engines move and grow only while the animation runs
    oneLayer(type);
    for (int k = 0; k < 3; k++) { // first draws compile shader variants
        renderToViewport(BW, BH);
        glFinish();
    }
    double frameMs = 0, engineMs = 0;
    int n = 0;
    for (auto _ : state) {
        if (change)
            forceRebuild(type, n);
        const double t0 = nowMs();
        renderToViewport(BW, BH);
        glFinish();
        frameMs += nowMs() - t0;
        n++;
    }
    // The engine's pre-render alone, as the frame runs it.
    for (int k = 0; k < 2; k++) {
        if (change)
            forceRebuild(type, n + k);
        engineMs += engineOnlyMs(type);
    }
    const double tri = benchTrivialPassMs();
    state.counters["x_trivial"] = frameMs / n / tri;
    state.counters["frame_ms"] = frameMs / n;
    state.counters["engine_ms"] = engineMs / 2;
    state.counters["engine_x_trivial"] = engineMs / 2 / tri;
    oneLayer(11);
}

// 16 layers of 4D types at once: the bytes their targets hold.
void BM_Engine4DTargetMemory(benchmark::State& state)
{
    if (!benchRenderReady()) {
        state.SkipWithError("no GL context or no main program");
        return;
    }
    static const int TYPES[] = {93, 94, 95, 96, 98, 99};
    oneLayer(11);
    layerCount = 16;
    for (int i = 0; i < 16; i++) {
        layers[i].enabled = true;
        layers[i].type = TYPES[i % 6];
        applyTypeDefaults(i);
        if (layers[i].type == 93)
            layers[i].hyperNumPasses = 1; // keep the run short: memory does not depend on it
        syncLayerToUBO(i);
    }
    double bytes = 0;
    for (auto _ : state) {
        hyperPreRender(BW, BH, 2.0f, 0.016f, texPalette);
        maurer4dPreRender(BW, BH, 2.0f, 0.016f, texPalette);
        harmo4dPreRender(BW, BH, 2.0f, 0.016f, texPalette);
        spiro4dPreRender(BW, BH, 2.0f, 0.016f, texPalette);
        guillo4dPreRender(BW, BH, 2.0f, 0.016f, texPalette);
        attr4dPreRender(BW, BH, 2.0f, 0.016f, texPalette);
        glFinish();
        bytes = 0;
        const Line4DTarget* arrays[] = {g_hyperFBOs, g_maurer4dFBOs, g_harmo4dFBOs, g_spiro4dFBOs, g_guillo4dFBOs};
        for (const Line4DTarget* a : arrays)
            for (int i = 0; i < 16; i++)
                if (a[i].valid)
                    bytes += 8.0 * a[i].w * a[i].h;
        for (int i = 0; i < 16; i++)
            if (g_attr4dFBOs[i].valid)
                bytes += 8.0 * g_attr4dFBOs[i].side * g_attr4dFBOs[i].side;
    }
    state.counters["targets_MiB"] = bytes / (1024.0 * 1024.0);
    state.counters["side"] = line4dTargetSide(BW, BH, 16);
    state.counters["peak_any_size_MiB"] = (double)LINE4D_TARGET_BUDGET / (1024.0 * 1024.0);
    oneLayer(11);
}

// The Penrose tiling grown from its seed to the end (arg: rings), the tile
// count it reached, and one bake of the lookup texture.
void BM_PenroseGrowth(benchmark::State& state)
{
    if (!benchRenderReady()) {
        state.SkipWithError("no GL context or no main program");
        return;
    }
    const int rings = (int)state.range(0);
    double growMs = 0, bakeMs = 0;
    int n = 0;
    std::vector<float> buffer((size_t)PEN_TEX_SIZE * PEN_TEX_SIZE * 4);
    for (auto _ : state) {
        const double t0 = nowMs();
        penRestart(0, rings);
        for (int k = 0; k < 100000 && g_pen.state != PEN_DONE; k++)
            penStep();
        const double t1 = nowMs();
        penRasterise(buffer.data());
        growMs += t1 - t0;
        bakeMs += nowMs() - t1;
        n++;
    }
    const double tri = benchTrivialPassMs();
    state.counters["tiles"] = (double)g_pen.tiles.size();
    state.counters["grow_ms"] = growMs / n;
    state.counters["grow_us_per_tile"] = growMs / n * 1000.0 / std::max<size_t>(g_pen.tiles.size(), 1);
    state.counters["grow_x_trivial"] = growMs / n / tri;
    state.counters["bake_ms"] = bakeMs / n;
    state.counters["bake_x_trivial"] = bakeMs / n / tri;
}

} // namespace

BENCHMARK(BM_PenroseGrowth)
    ->Arg(4)
    ->Arg(8)
    ->Arg(12)
    ->Arg(16)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EngineFrame)
    ->ArgsProduct({{51, 96, 93, 94, 95, 98, 99, 27, 49, 63, 31}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Engine4DTargetMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
