// A drag on a 4D engine's card slider: the frame of one layer of the type
// with the slider's field changed on every frame (grid slot 1, the figure's
// first number; the attractor's bifurcation value), against the steady frame
// of the same scene in the same run ("x_steady"), and both against the
// trivial full-screen pass ("x_trivial"). Line engines redraw their figure
// every frame anyway; the attractor rebuilds its trajectories on a change.
//
//   kesta_bench --benchmark_filter=CardEngineDrag
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <chrono>

#include "bench_render.h"
#include "render/render_graph.h"
#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/post_params.h"
#include "state/view_state.h"
#include "ui/layer_card_parts.h"

namespace {

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The value a drag puts on the slider in frame k: back and forth between
// two values a step apart.
void dragStep(int type, int k)
{
    LayerState& L = layers[0];
    const bool odd = k & 1;
    if (type == 99) {
        L.attr4dBifParam = odd ? 0.2f : 0.21f;
    } else {
        CardPhysicsSlot s;
        if (!cardPhysicsSlot(0, type, 0, 0, &s))
            return;
        char* base = reinterpret_cast<char*>(&L);
        if (s.isInt)
            *reinterpret_cast<int*>(base + s.offset) = odd ? 4 : 5;
        else
            *reinterpret_cast<float*>(base + s.offset) = odd ? 3.0f : 3.5f;
    }
    syncLayerToUBO(0);
}

double framesMs(int type, int frames, bool drag)
{
    double ms = 0;
    for (int k = 0; k < frames; k++) {
        if (drag)
            dragStep(type, k);
        const double t0 = nowMs();
        renderToViewport(BENCH_W, BENCH_H);
        glFinish();
        ms += nowMs() - t0;
    }
    return ms / frames;
}

void BM_CardEngineDrag(benchmark::State& state)
{
    if (!benchRenderReady()) {
        state.SkipWithError("no GL context or no main program");
        return;
    }
    const int type = (int)state.range(0);
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    post = g_defaultPost;
    layers[0].type = type;
    applyTypeDefaults(0);
    syncLayerToUBO(0);
    dragStep(type, 0);
    renderToViewport(BENCH_W, BENCH_H); // targets and programs exist before timing
    double steady = 0, drag = 0;
    int n = 0;
    for (auto _ : state) {
        steady += framesMs(type, 3, false);
        drag += framesMs(type, 3, true);
        n++;
    }
    const double tri = benchTrivialPassMs();
    state.counters["steady_ms"] = steady / n;
    state.counters["drag_ms"] = drag / n;
    state.counters["x_steady"] = steady > 0 ? drag / steady : 0.0;
    state.counters["x_trivial"] = drag / n / tri;
    initDefaultLayer(0);
}

} // namespace

BENCHMARK(BM_CardEngineDrag)
    ->Arg(93)
    ->Arg(94)
    ->Arg(95)
    ->Arg(96)
    ->Arg(98)
    ->Arg(99)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
