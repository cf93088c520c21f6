// Render pipeline benchmarks at 1280x720, each reported as a ratio to a
// trivial full-screen pass measured in the same run ("x_trivial"), plus the
// CPU time per frame on the calling thread outside waiting for the GPU, and
// the start-up time to ready with an empty and with a warm program cache.
//
//   kesta_bench --benchmark_filter=Render
//
// Needs a GL context (run under xvfb-run). The tool files are read from the
// source tree's tools/ folder; the program cache lives in a temporary folder.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "render/gl_setup.h"
#include "render/render_graph.h"
#include "render/shaders.h"
#include "render/tool_manager.h"
#include "render/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/palettes.h"
#include "state/post_params.h"
#include "state/view_state.h"
#include "state/waveform_editor.h"

namespace {

constexpr int BW = 1280, BH = 720;

struct BenchGl {
    SDL_Window* window = nullptr;
    SDL_GLContext ctx = nullptr;
    bool ok = false;
    std::string cacheDir;
    GLuint trivialProgram = 0, trivialFbo = 0, trivialTex = 0;
    double trivialMs = 0; // one trivial pass, measured on first use
};

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// KESTA_BENCH_TOOLS names another tool folder (to compare tool sets).
std::string toolsDir()
{
    if (const char* dir = getenv("KESTA_BENCH_TOOLS"))
        return dir;
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "tools").string();
}

void loadTools()
{
    g_toolManager.loadFromDirectory(toolsDir());
    g_shaderAssembler.tools = &g_toolManager;
}

BenchGl& env()
{
    static BenchGl g;
    static bool tried = false;
    if (tried)
        return g;
    tried = true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return g;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    g.window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!g.window)
        return g;
    g.ctx = SDL_GL_CreateContext(g.window);
    if (!g.ctx)
        return g;
    glewExperimental = GL_TRUE;
    GLenum err = glewInit();
    if (err != GLEW_OK && err != GLEW_ERROR_NO_GLX_DISPLAY)
        return g;
    glGetError();
    char tmpl[] = "/tmp/kesta-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return g;
    g.cacheDir = tmpl;
    std::filesystem::current_path(g.cacheDir);
    setupGL();
    shaderCacheInit();
    buildPaletteTexture();
    buildCustomWaveformTexture();
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    loadTools();
    reloadShaders();
    g.ok = mainProgram != 0;

    // The trivial pass: one texture-free full-screen draw into a target of
    // the render size and format.
    const char* vs = "#version 330 core\nlayout(location=0) in vec2 aPos;\n"
                     "void main(){ gl_Position = vec4(aPos, 0.0, 1.0); }\n";
    const char* fs = "#version 330 core\nout vec4 c;\n"
                     "void main(){ c = vec4(gl_FragCoord.xy / vec2(1280.0, 720.0), 0.5, 1.0); }\n";
    GLuint v = compileShader(vs, GL_VERTEX_SHADER, "bench-vert");
    GLuint f = compileShader(fs, GL_FRAGMENT_SHADER, "bench-frag");
    g.trivialProgram = glCreateProgram();
    glAttachShader(g.trivialProgram, v);
    glAttachShader(g.trivialProgram, f);
    glLinkProgram(g.trivialProgram);
    glDeleteShader(v);
    glDeleteShader(f);
    createFBO(&g.trivialFbo, &g.trivialTex, BW, BH, true, GL_RGBA16F);
    return g;
}

void trivialPass(BenchGl& g)
{
    glBindFramebuffer(GL_FRAMEBUFFER, g.trivialFbo);
    glViewport(0, 0, BW, BH);
    glUseProgram(g.trivialProgram);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glFinish();
}

double trivialMs(BenchGl& g)
{
    if (g.trivialMs > 0)
        return g.trivialMs;
    for (int k = 0; k < 5; k++)
        trivialPass(g); // warm
    const int n = 40;
    double t0 = nowMs();
    for (int k = 0; k < n; k++)
        trivialPass(g);
    g.trivialMs = (nowMs() - t0) / n;
    return g.trivialMs;
}

void defaultScene()
{
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    post = g_defaultPost;
    zoom = 1.0f;
    centerX = centerY = 0.0;
}

void sixteenLayers(bool withFamilies)
{
    static const int BASE[] = {11, 10, 12, 13, 14, 32, 0, 11};
    static const int MIXED[] = {11, 20, 10, 40, 12, 24, 13, 41, 14, 25, 32, 42, 0, 21, 11, 43};
    defaultScene();
    layerCount = 16;
    for (int i = 0; i < 16; i++) {
        layers[i].enabled = true;
        layers[i].type = withFamilies ? MIXED[i] : BASE[i % 8];
        layers[i].blendMode = i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 4);
        layers[i].alpha = 0.6f;
        layers[i].fractalPalette = 1 + i;
        layers[i].freq = 2.0f + 0.5f * i;
        syncLayerToUBO(i);
    }
    post.feedback = 0.5f;
    post.feedbackZoom = 0.02f;
    post.glow = 0.3f;
    post.contrast = 1.1f;
    post.vignette = 0.3f;
}

void runFrames(benchmark::State& state, BenchGl& g)
{
    paused = 1;
    pausedTime = 2.0f;
    for (int k = 0; k < 3; k++) { // first draws compile shader variants
        renderToViewport(BW, BH);
        glFinish();
    }
    double frameMs = 0, cpuMs = 0;
    int n = 0;
    for (auto _ : state) {
        double c0 = threadCpuMs();
        double t0 = nowMs();
        renderToViewport(BW, BH);
        double c1 = threadCpuMs();
        glFinish();
        frameMs += nowMs() - t0;
        cpuMs += c1 - c0;
        n++;
    }
    // A frame of CPU-only layer packing (what every slider move costs, x16).
    double p0 = threadCpuMs();
    for (int k = 0; k < 100; k++)
        for (int i = 0; i < 16; i++)
            syncLayerToUBO(i);
    double packUs = (threadCpuMs() - p0) * 1000.0 / 100.0;
    // The same frame without the post pass: how much of it the post costs.
    const GLuint savedPost = postProgram;
    postProgram = 0;
    double t0 = nowMs();
    for (int k = 0; k < 2; k++) {
        renderToViewport(BW, BH);
        glFinish();
    }
    double noPostMs = (nowMs() - t0) / 2;
    postProgram = savedPost;
    double tri = trivialMs(g);
    state.counters["x_trivial"] = (frameMs / n) / tri;
    state.counters["post_share"] = 1.0 - noPostMs / (frameMs / n);
    state.counters["frame_ms"] = frameMs / n;
    state.counters["trivial_ms"] = tri;
    state.counters["cpu_submit_ms"] = cpuMs / n;
    state.counters["cpu_pack16_us"] = packUs;
    state.counters["batches"] = g_renderStats.batches;
    paused = 0;
}

void BM_RenderTrivialPass(benchmark::State& state)
{
    BenchGl& g = env();
    if (!g.ok) {
        state.SkipWithError("no GL context or no main program");
        return;
    }
    trivialMs(g);
    for (auto _ : state)
        trivialPass(g);
    state.counters["x_trivial"] = 1.0;
}

void BM_RenderDefaultScene(benchmark::State& state)
{
    BenchGl& g = env();
    if (!g.ok) {
        state.SkipWithError("no GL context or no main program");
        return;
    }
    defaultScene();
    runFrames(state, g);
}

void BM_Render16LayersPostFeedback(benchmark::State& state)
{
    BenchGl& g = env();
    if (!g.ok) {
        state.SkipWithError("no GL context or no main program");
        return;
    }
    sixteenLayers(state.range(0) != 0);
    runFrames(state, g);
    defaultScene();
}

// Start-up from the tool files to ready: load, every shader build, warm-up.
// Arg 0: empty program cache (cleared first); 1: warm cache. llvmpipe keeps
// program binaries and its compiled code in Mesa's disk cache as well: run
// with MESA_SHADER_CACHE_DIR set to an empty folder to see a first start.
void BM_RenderStartupToReady(benchmark::State& state)
{
    BenchGl& g = env();
    if (!g.ok) {
        state.SkipWithError("no GL context or no main program");
        return;
    }
    const bool warm = state.range(0) != 0;
    if (warm) {
        shadersDeleteAll();
        reloadShaders(); // fill the cache
    }
    double buildMs = 0, warmupMs = 0, firstMs = -1;
    int n = 0;
    for (auto _ : state) {
        shadersDeleteAll();
        if (!warm)
            shaderCacheClear();
        double t0 = nowMs();
        loadTools();
        reloadShaders();
        double t1 = nowMs();
        warmupShaders(g.window);
        double t2 = nowMs();
        buildMs += t1 - t0;
        warmupMs += t2 - t1;
        if (firstMs < 0)
            firstMs = t2 - t0;
        n++;
    }
    // The first iteration of the run: with a fresh MESA_SHADER_CACHE_DIR it is
    // a first start on a new machine (the driver's own cache empty too).
    state.counters["first_ms"] = firstMs;
    state.counters["build_ms"] = buildMs / n;
    state.counters["warmup_ms"] = warmupMs / n;
    state.counters["cache_hits"] = g_cacheHits;
    state.counters["x_trivial"] = (buildMs + warmupMs) / n / trivialMs(g);
}

} // namespace

BENCHMARK(BM_RenderTrivialPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderDefaultScene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render16LayersPostFeedback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderStartupToReady)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
