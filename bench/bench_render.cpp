// Render pipeline benchmarks at 1280x720, each reported as a ratio to a
// trivial full-screen pass measured in the same repetition ("x_trivial", the
// median over the repetitions), plus the CPU time per frame on the calling
// thread outside waiting for the driver, and the start-up time to the first
// frame with empty and with warm caches, and the cost of the simulation
// passes (fluid, creatures, advection, vector field) added to a frame.
//
//   kesta_bench --benchmark_filter=Render
//
// Needs a GL context (run under xvfb-run). The tool files are read from the
// source tree's tools/ folder; the program cache lives in a temporary folder.
// The machine may be shared: every figure is a median, and every ratio is
// taken against the trivial pass of its own repetition.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <SDL.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/splash.h"
#include "engines/attractor.h"
#include "engines/code_host.h"
#include "engines/code_layer.h"
#include "engines/code_layer_probe.h"
#include "engines/engine_gl.h"
#include "engines/curves.h"
#include "engines/flame.h"
#include "engines/line4d.h"
#include "engines/scope.h"
#include "render/batching.h"
#include "render/compile_worker.h"
#include "render/program_keys.h"
#include "render/gl_setup.h"
#if __has_include("render/program_cache.h")
#include "render/program_cache.h"
#define KESTA_BENCH_SPECIALISED 1 // (the same file measures the build before specialised programs)
#endif
#include "render/render_graph.h"
#include "render/render_targets.h"
#include "render/shaders.h"
#include "render/sim_passes.h"
#include "render/tool_manager.h"
#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "render/palette_textures.h"
#include "state/palettes.h"
#include "state/post_params.h"
#include "state/view_state.h"
#include "state/waveform_editor.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define KESTA_CALLGRIND_START() CALLGRIND_START_INSTRUMENTATION
#define KESTA_CALLGRIND_STOP() CALLGRIND_STOP_INSTRUMENTATION
#else
#define KESTA_CALLGRIND_START() ((void)0)
#define KESTA_CALLGRIND_STOP() ((void)0)
#endif

#include "bench_gl.h"
#include "bench_render.h"

namespace fs = std::filesystem;

namespace {

constexpr int BW = 1280, BH = 720;

struct BenchGl {
    SDL_Window* window = nullptr;
    SDL_GLContext ctx = nullptr;
    bool ok = false;
    std::string cacheDir;
    GLuint trivialProgram = 0, trivialFbo = 0, trivialTex = 0;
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

// CPU time of the whole process (the renderer's threads included): on a
// machine shared with other work it measures the work done, where the wall
// time also measures the waiting.
double processCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

fs::path sourceDir() { return fs::path(KESTA_SOURCE_DIR); }

// KESTA_BENCH_TOOLS names another tool folder (to compare tool sets).
std::string toolsDir()
{
    if (const char* dir = getenv("KESTA_BENCH_TOOLS"))
        return dir;
    return (sourceDir() / "tools").string();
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
    if (!benchGlContext(&g.window, &g.ctx))
        return g;
    char tmpl[] = "/tmp/kesta-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return g;
    g.cacheDir = tmpl;
    fs::current_path(g.cacheDir);
    setupGL();
    shaderCacheInit();
    buildPaletteTexture();
    buildCustomWaveformTexture();
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    loadTools();
    reloadShaders();
    stProbeSetProgram(KESTA_BINARY_DIR "/kesta-code-probe"); // (the build's code host)
    g.ok = g_programs.mainProgram != 0;
#ifdef KESTA_BENCH_SPECIALISED
    // Specialised programs are built at their first frame here (the program
    // builds them in the background); the warm frames before each
    // measurement include that.
    g_programBuildMode = PROGRAM_BUILD_IMMEDIATE;
#endif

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

struct PassTimes {
    double wallMs, cpuMs; // wall time; CPU time of every thread of the process
};

// Median of n trivial passes, each timed on its own.
PassTimes trivialTimes(BenchGl& g, int n = 9)
{
    trivialPass(g); // first draw compiles the variant
    std::vector<double> t, c;
    for (int k = 0; k < n; k++) {
        double c0 = processCpuMs();
        double t0 = nowMs();
        trivialPass(g);
        t.push_back(nowMs() - t0);
        c.push_back(processCpuMs() - c0);
    }
    return {median(t), median(c)};
}
double trivialMs(BenchGl& g) { return trivialTimes(g).wallMs; }

void defaultScene()
{
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    post = g_defaultPost;
    zoom = 1.0f;
    centerX = centerY = 0.0;
}

const int BASE_TYPES[] = {11, 10, 12, 13, 14, 32, 0, 11};
const int MIXED_TYPES[] = {11, 20, 10, 40, 12, 24, 13, 41, 14, 25, 32, 42, 0, 21, 11, 43};

// Layer `slot` set up as layer i of the 16-layer scene.
void sceneLayer(int slot, int i, bool withFamilies)
{
    LayerState& l = layers[slot];
    l.enabled = true;
    l.type = withFamilies ? MIXED_TYPES[i] : BASE_TYPES[i % 8];
    l.blendMode = i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 4);
    l.alpha = 0.6f;
    l.fractalPalette = 1 + i;
    l.freq = 2.0f + 0.5f * i;
    syncLayerToUBO(slot);
}

void scenePost()
{
    post.feedback = 0.5f;
    post.feedbackZoom = 0.02f;
    post.glow = 0.3f;
    post.contrast = 1.1f;
    post.vignette = 0.3f;
}

void sixteenLayers(bool withFamilies)
{
    defaultScene();
    layerCount = 16;
    for (int i = 0; i < 16; i++)
        sceneLayer(i, i, withFamilies);
    scenePost();
}

struct FrameTimes {
    double frameMs, cpuMs, processCpuMs;
};

// Median wall time of n frames (each waited for), and the median CPU time
// on this thread of the renderToViewport call itself.
FrameTimes frameMedian(int n)
{
    std::vector<double> wall, cpu, proc;
    for (int k = 0; k < n; k++) {
        double p0 = processCpuMs();
        double c0 = threadCpuMs();
        double t0 = nowMs();
        renderToViewport(BW, BH);
        double c1 = threadCpuMs();
        glFinish();
        wall.push_back(nowMs() - t0);
        cpu.push_back(c1 - c0);
        proc.push_back(processCpuMs() - p0);
    }
    return {median(wall), median(cpu), median(proc)};
}

void warmFrames(int n)
{
    for (int k = 0; k < n; k++) { // first draws compile shader variants
        renderToViewport(BW, BH);
        glFinish();
    }
}

// One repetition per benchmark iteration: the trivial pass, the frame and
// the frame without its post pass, each a median of a few draws ("direct":
// the frame's last pattern pass drew the picture, no post pass to leave out).
void runScene(benchmark::State& state, BenchGl& g)
{
    paused = 1;
    pausedTime = 2.0f;
    // (the first frames build the programs the scene needs: warm_ms)
    const auto warmStart = std::chrono::steady_clock::now();
    warmFrames(3);
    const double warmMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - warmStart).count();
    std::vector<double> ratio, cpuRatio, postShare, cpuShare, frame, frameCpu, trivial, cpu;
    bool direct = false;
    for (auto _ : state) {
        const PassTimes t = trivialTimes(g);
        const double tri = t.wallMs;
        const FrameTimes f = frameMedian(3);
        // A frame whose last pattern pass drew the picture has no post pass.
        direct = g_renderStats.directViewport;
        if (!direct) {
            const GLuint savedPost = g_programs.postProgram;
            g_programs.postProgram = 0;
            const FrameTimes noPost = frameMedian(3);
            g_programs.postProgram = savedPost;
            postShare.push_back(1.0 - noPost.frameMs / f.frameMs);
        }
        trivial.push_back(tri);
        frame.push_back(f.frameMs);
        frameCpu.push_back(f.processCpuMs);
        cpu.push_back(f.cpuMs);
        ratio.push_back(f.frameMs / tri);
        cpuRatio.push_back(f.processCpuMs / t.cpuMs);
        cpuShare.push_back(f.cpuMs / 16.7);
    }
    state.counters["x_trivial"] = median(ratio);
    state.counters["x_trivial_cpu"] = median(cpuRatio);
    state.counters["x_trivial_cpu_min"] = *std::min_element(cpuRatio.begin(), cpuRatio.end());
    state.counters["post_share"] = median(postShare);
    state.counters["frame_ms"] = median(frame);
    state.counters["frame_cpu_ms"] = median(frameCpu);
    state.counters["trivial_ms"] = median(trivial);
    state.counters["cpu_ms"] = median(cpu);
    state.counters["cpu_share_16ms"] = median(cpuShare);
    state.counters["batches"] = g_renderStats.batches;
    state.counters["warm_ms"] = warmMs;
#ifdef KESTA_BENCH_SPECIALISED
    state.counters["generic_runs"] = g_renderStats.genericRuns;   // runs still drawn by a family program
    state.counters["cross_runs"] = g_renderStats.crossFamilyRuns; // passes of several families' layers
#endif
    state.counters["direct"] = direct ? 1 : 0;
    paused = 0;
}

#define NEED_GL(g)                                                                                                     \
    BenchGl& g = env();                                                                                                \
    if (!g.ok) {                                                                                                       \
        state.SkipWithError("no GL context or no main program");                                                       \
        return;                                                                                                        \
    }

void BM_RenderTrivialPass(benchmark::State& state)
{
    NEED_GL(g);
    std::vector<double> t;
    for (auto _ : state)
        t.push_back(trivialMs(g));
    state.counters["trivial_ms"] = median(t);
    state.counters["x_trivial"] = 1.0;
}

void BM_RenderDefaultScene(benchmark::State& state)
{
    NEED_GL(g);
    defaultScene();
    runScene(state, g);
}

// No layer at all: the fixed cost of a frame (targets, post pass).
void BM_RenderEmptyScene(benchmark::State& state)
{
    NEED_GL(g);
    defaultScene();
    layerCount = 0;
    runScene(state, g);
    defaultScene();
}

// Arg 0: base layers (one batch); 1: mixed families (a batch per layer,
// drawn in one cross-family pass); 2: the base layers drawn one pass per run
// instead of one composite pass; 3: the mixed families drawn a pass per
// batch.
void BM_Render16LayersPostFeedback(benchmark::State& state)
{
    NEED_GL(g);
    const int arg = (int)state.range(0);
    sixteenLayers(arg == 1 || arg == 3);
#ifdef KESTA_BENCH_SPECIALISED
    g_compositeRuns = arg != 2;
    g_crossFamilyRuns = arg != 3;
    double crossFirstMs = 0;
    if (arg == 1) {
        // The runs' own programs first, then the frame that builds the
        // cross-family program (compile, link, first draw: cold, the cache
        // folder is new): cross_first_frame_ms.
        g_crossFamilyRuns = false;
        warmFrames(2);
        g_crossFamilyRuns = true;
        const auto t0 = std::chrono::steady_clock::now();
        warmFrames(1);
        crossFirstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
#endif
    runScene(state, g);
#ifdef KESTA_BENCH_SPECIALISED
    if (arg == 1) {
        // The composited layers (before the post pass, which also reads the
        // frames before) drawn in one cross-family pass and a pass per batch.
        std::vector<float> px[2];
        g_renderKeepLayers = true;
        paused = 1; // both at the same time
        pausedTime = 2.0f;
        for (int k = 0; k < 2; k++) {
            g_crossFamilyRuns = k == 0;
            warmFrames(1);
            px[k].resize((size_t)BW * BH * 4);
            glBindFramebuffer(GL_FRAMEBUFFER, g_renderTargets.fboMain);
            glReadPixels(0, 0, BW, BH, GL_RGBA, GL_FLOAT, px[k].data());
            if (const char* dir = getenv("KESTA_BENCH_SHOTS")) {
                const std::string path = std::string(dir) + (k ? "/layers_passes.ppm" : "/layers_cross.ppm");
                if (FILE* f = fopen(path.c_str(), "wb")) {
                    fprintf(f, "P6\n%d %d\n255\n", BW, BH);
                    for (int y = BH - 1; y >= 0; y--)
                        for (int x = 0; x < BW; x++)
                            for (int c = 0; c < 3; c++) {
                                const float v = px[k][((size_t)y * BW + x) * 4 + c];
                                fputc((int)(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f), f);
                            }
                    fclose(f);
                }
            }
        }
        g_renderKeepLayers = false;
        paused = 0;
        double maxDiff = 0, sumDiff = 0;
        for (size_t k = 0; k < px[0].size(); k += 4)
            for (int c = 0; c < 3; c++) {
                const double d = std::fabs((double)px[0][k + c] - px[1][k + c]);
                maxDiff = std::max(maxDiff, d);
                sumDiff += d;
            }
        state.counters["cross_first_frame_ms"] = crossFirstMs;
        state.counters["layers_max_diff"] = maxDiff;
        state.counters["layers_mean_diff"] = sumDiff / std::max<size_t>(px[0].size() / 4 * 3, 1);
    }
    g_compositeRuns = true;
    g_crossFamilyRuns = true;
#endif
    defaultScene();
}

// Layer i of the mixed-family scene alone (its type, blend mode, palette and
// frequency, over nothing, with the scene's post effects); arg 16: no layer,
// the frame's fixed cost.
void BM_Render16LayersOneLayer(benchmark::State& state)
{
    NEED_GL(g);
    const int i = (int)state.range(0);
    defaultScene();
    if (i < 16) {
        sceneLayer(0, i, true);
        char label[32];
        snprintf(label, sizeof(label), "t%d:b%d", layers[0].type, layers[0].blendMode);
        state.SetLabel(label);
    } else {
        layerCount = 0;
        state.SetLabel("empty");
    }
    scenePost();
    runScene(state, g);
    defaultScene();
}

// With KESTA_BENCH_SHOTS set, the post-processed frame of a tool set is
// written there as "ab_<arg>_<a|b>.ppm" (to look at both pictures).
void benchSavePicture(const benchmark::State& state, int set)
{
    const char* dir = getenv("KESTA_BENCH_SHOTS");
    if (!dir)
        return;
    std::vector<unsigned char> px((size_t)BW * BH * 3);
    glBindFramebuffer(GL_FRAMEBUFFER, g_renderTargets.fboViewport);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, BW, BH, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    const std::string path = std::string(dir) + "/ab_" + std::to_string(state.range(0)) + (set ? "_b" : "_a") + ".ppm";
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fprintf(f, "P6\n%d %d\n255\n", BW, BH);
        for (int y = BH - 1; y >= 0; y--)
            fwrite(px.data() + (size_t)y * BW * 3, 1, (size_t)BW * 3, f);
        fclose(f);
    }
}

// Two tool sets side by side in one process: the folder of KESTA_BENCH_TOOLS
// (or tools/) as "a" and that of KESTA_BENCH_TOOLS_B as "b", loaded in turn
// (a b b a ...) so that both see the same load. Arg 0..15: layer i of the 16
// base layers alone (a Multiply layer as Add: over nothing it draws nothing)
// with no post effect, its frame minus the empty frame; 16: the whole
// 16-layer frame; 17: the default scene; 18..33 and 34: the same as 0..15
// and 16 for the mixed-family scene; 35: the empty frame with the 16-layer
// scenes' post effects (the post pass alone). "b_over_a" is the median of the
// repetitions' ratios of process CPU per frame; "max_diff" and "mean_diff"
// compare the two sets' pictures (the viewport target, read as floats).
void BM_RenderToolsAB(benchmark::State& state)
{
    NEED_GL(g);
    const char* dirB = getenv("KESTA_BENCH_TOOLS_B");
    if (!dirB) {
        state.SkipWithError("KESTA_BENCH_TOOLS_B not set");
        return;
    }
    const int arg = (int)state.range(0);
    const bool mixed = arg >= 18 && arg < 35;
    const int row = mixed ? arg - 18 : (arg == 35 ? 16 : arg); // 0..15 a layer, 16 the whole frame
    const std::string dirs[2] = {toolsDir(), dirB};
    auto scene = [&] {
        if (arg == 17 || arg == 35) {
            defaultScene();
            if (arg == 35) {
                layerCount = 0;
                scenePost();
            }
            return;
        }
        sixteenLayers(mixed);
        if (row == 16)
            return;
        post = g_defaultPost; // a layer alone: no post pass to measure beside it
        for (int i = 0; i < 16; i++) {
            layers[i].enabled = i == row;
            if (layers[i].blendMode == 1)
                layers[i].blendMode = 0; // Multiply over nothing draws nothing: measured as Add
            syncLayerToUBO(i);
        }
    };
    auto load = [&](int set) {
        g_toolManager.loadFromDirectory(dirs[set]);
        reloadShaders();
    };
    paused = 1;
    pausedTime = 2.0f;
    std::vector<double> ms[2], ratio;
    std::vector<float> layersOf[2]; // the picture of each set
    int rep = 0;
    for (auto _ : state) {
        double cost[2] = {0, 0};
        for (int k = 0; k < 2; k++) {
            const int set = (rep & 1) ? 1 - k : k;
            load(set);
            scene();
            double empty = 0;
            if (row < 16) {
                layerCount = 0;
                warmFrames(1);
                empty = frameMedian(7).processCpuMs;
                layerCount = 16;
            }
            warmFrames(2);
            cost[set] = frameMedian(7).processCpuMs - empty;
            ms[set].push_back(cost[set]);
            if (rep == 0) {
                layersOf[set].resize((size_t)BW * BH * 4);
                glBindFramebuffer(GL_FRAMEBUFFER, g_renderTargets.fboViewport);
                glReadPixels(0, 0, BW, BH, GL_RGBA, GL_FLOAT, layersOf[set].data());
                benchSavePicture(state, set);
            }
        }
        ratio.push_back(cost[1] / cost[0]);
        rep++;
    }
    load(0);
    double maxDiff = 0, sumDiff = 0;
    for (size_t k = 0; k < layersOf[0].size(); k++) {
        const double d = std::fabs((double)layersOf[0][k] - layersOf[1][k]);
        maxDiff = std::max(maxDiff, d);
        sumDiff += d;
    }
    state.counters["a_ms"] = median(ms[0]);
    state.counters["b_ms"] = median(ms[1]);
    state.counters["b_over_a"] = median(ratio);
    state.counters["max_diff"] = maxDiff;
    state.counters["mean_diff"] = sumDiff / std::max<size_t>(layersOf[0].size(), 1);
    paused = 0;
    defaultScene();
}

// One layer of a family, at its defaults: each row names the program that
// draws it.
struct FamilyCase {
    const char* family;
    int type, blend, sierpShape, pfldFamily;
};
const FamilyCase FAMILY_CASES[] = {
    {"pat", 11, 0, 0, 0},     {"frac", 20, 0, 0, 0},   {"fx", 40, 0, 0, 0},       {"alg", 60, 0, 0, 0},
    {"spiro", 48, 0, 0, 0},   {"lic", 45, 0, 0, 0},    {"cym", 28, 0, 0, 0},      {"vol", 90, 0, 0, 0},
    {"frac2", 27, 0, 0, 0},   {"frac3", 26, 0, 0, 0},  {"pat-bext", 0, 12, 0, 0}, {"pat-bext2", 11, 12, 0, 0},
    {"pat-b", 15, 0, 0, 0},   {"sier", 97, 0, 0, 0},   {"sier2", 97, 0, 3, 0},    {"sier3", 97, 0, 6, 0},
    {"sier4", 97, 0, 9, 0},   {"spiro2", 98, 0, 0, 0}, {"polar", 64, 0, 0, 0},    {"pfield", 65, 0, 0, 0},
    {"pfield2", 65, 0, 0, 3}, {"rain", 11, 17, 0, 0},  {"branch", 100, 0, 0, 0},
};
constexpr int FAMILY_CASE_COUNT = (int)(sizeof(FAMILY_CASES) / sizeof(FAMILY_CASES[0]));

void familyScene(const FamilyCase& c)
{
    defaultScene();
    layers[0].type = c.type;
    applyTypeDefaults(0);
    layers[0].blendMode = c.blend;
    layers[0].sierpShape = c.sierpShape;
    layers[0].pfldFamily = c.pfldFamily;
    syncLayerToUBO(0);
}

void BM_RenderFamilyOneLayer(benchmark::State& state)
{
    NEED_GL(g);
    const FamilyCase& c = FAMILY_CASES[state.range(0)];
    state.SetLabel(c.family);
    familyScene(c);
    paused = 1;
    pausedTime = 2.0f;
    // Side by side: the generic family program and the specialised one.
    std::vector<double> generic, specialised, genericCpu, specialisedCpu;
    for (auto _ : state) {
        const PassTimes t = trivialTimes(g);
#ifdef KESTA_BENCH_SPECIALISED
        g_specialisePrograms = false;
#endif
        warmFrames(1);
        FrameTimes f = frameMedian(3);
        generic.push_back(f.frameMs / t.wallMs);
        genericCpu.push_back(f.processCpuMs / t.cpuMs);
#ifdef KESTA_BENCH_SPECIALISED
        g_specialisePrograms = true;
        warmFrames(1);
        f = frameMedian(3);
        specialised.push_back(f.frameMs / t.wallMs);
        specialisedCpu.push_back(f.processCpuMs / t.cpuMs);
#endif
    }
    state.counters["x_generic"] = median(generic);
    state.counters["x_generic_cpu"] = median(genericCpu);
#ifdef KESTA_BENCH_SPECIALISED
    state.counters["x_specialised"] = median(specialised);
    state.counters["x_specialised_cpu"] = median(specialisedCpu);
#endif
    paused = 0;
    defaultScene();
}

// The simulation passes' cost per frame: a frame with one simulation running
// against the same frame without it, the difference as a ratio to the
// trivial pass ("x_added"). Each row names what it adds:
// - fluid: the fluid solve (force on) and its warp of the post pass, over
//   one radial layer;
// - creatures: one colony (seeded, eating its layer) on a 2d shape;
// - advection: a vector-field layer advecting its noise (with the field
//   pass it reads), against the same layer drawing its field as LIC;
// - field: a vector-field layer drawing LIC (no field pass: nothing reads
//   it) against a radial layer.
struct SimCase {
    const char* name;
    void (*base)();
    void (*with)();
};
void simRadial()
{
    defaultScene();
    layers[0].type = 11;
    applyTypeDefaults(0);
    syncLayerToUBO(0);
}
void simFluid()
{
    simRadial();
    fluidNeedsInit = true; // (the same steps from the same start for both tool sets)
    post.fluidMix = 1.0f;
    post.fluidForce = 1.0f;
    post.fluidForceMode = 0;
}
void simShape()
{
    defaultScene();
    layers[0].type = 0;
    applyTypeDefaults(0);
    syncLayerToUBO(0);
}
void simCreature()
{
    simShape();
    LayerState& L = layers[0];
    L.crEnabled = 1;
    L.crSeedPattern = 0;
    L.crSize = 1.0f;
    L.crInteraction = 1;
    L.crNeedsInit = true;
    syncLayerToUBO(0);
}
void simField(float mode)
{
    defaultScene();
    layers[0].type = 45;
    applyTypeDefaults(0);
    layers[0].shapeInner = mode;
    syncLayerToUBO(0);
}
void simLic() { simField(0.0f); }
void simAdvect() { simField(4.0f); }
const SimCase SIM_CASES[] = {
    {"fluid", simRadial, simFluid},
    {"creatures", simShape, simCreature},
    {"advection", simLic, simAdvect},
    {"field", simRadial, simLic},
};

void BM_RenderSimulationCost(benchmark::State& state)
{
    NEED_GL(g);
    const SimCase& c = SIM_CASES[state.range(0)];
    state.SetLabel(c.name);
    std::vector<double> added, with, without;
    for (auto _ : state) {
        const PassTimes t = trivialTimes(g);
        c.base();
        warmFrames(2);
        const FrameTimes b = frameMedian(5);
        c.with();
        warmFrames(4);
        const FrameTimes w = frameMedian(5);
        added.push_back((w.frameMs - b.frameMs) / t.wallMs);
        with.push_back(w.frameMs / t.wallMs);
        without.push_back(b.frameMs / t.wallMs);
    }
    state.counters["x_added"] = median(added);
    state.counters["x_with"] = median(with);
    state.counters["x_without"] = median(without);
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i); // frees the creature targets
    defaultScene();
}

// The heaviest layer types and simulations, each a frame with it against the
// same frame without it (the empty frame for a type; the layer it runs on
// for creatures and fluid), as a ratio to the trivial pass: "x_added" in
// wall time, "x_added_cpu" in the CPU time of the whole process (the
// renderer's threads included; steadier on a shared machine). With
// KESTA_BENCH_TOOLS_B set, the frame with it is also measured with that tool
// folder, alternating with the first (b_over_a: the ratio of their added
// process CPU, max_diff: the largest difference of their pictures). With
// KESTA_BENCH_ENGINE_AB set instead, A is the engines' reference paths (the
// generic 4D line draw) and B the paths they use.
struct HeavyCase {
    const char* name;
    void (*base)();
    void (*with)();
    bool running; // the animation runs (the flame grows its image only then)
};
void heavyEmpty()
{
    defaultScene();
    layerCount = 0;
}
void heavyType(int type)
{
    defaultScene();
    layers[0].type = type;
    applyTypeDefaults(0);
    syncLayerToUBO(0);
}
const HeavyCase HEAVY_CASES[] = {
    {"vector field", heavyEmpty, [] { heavyType(45); }, false},
    {"lissajous 4d", heavyEmpty, [] { heavyType(93); }, false},
    {"flame", heavyEmpty, [] { heavyType(27); }, true},
    {"maurer rose 4d", heavyEmpty, [] { heavyType(94); }, false},
    {"laser lattice", heavyEmpty, [] { heavyType(90); }, false},
    {"creatures", simShape, simCreature, false},
    {"fluid", simRadial, simFluid, false},
};
constexpr int HEAVY_CASE_COUNT = (int)(sizeof(HEAVY_CASES) / sizeof(HEAVY_CASES[0]));

void BM_RenderHeavyCost(benchmark::State& state)
{
    NEED_GL(g);
    const HeavyCase& c = HEAVY_CASES[state.range(0)];
    state.SetLabel(c.name);
    const char* dirB = getenv("KESTA_BENCH_TOOLS_B");
    const bool engineAB = getenv("KESTA_BENCH_ENGINE_AB") != nullptr;
    const std::string dirs[2] = {toolsDir(), dirB ? dirB : ""};
    const int sets = dirB || engineAB ? 2 : 1;
    paused = c.running ? 0 : 1;
    pausedTime = 2.0f;
    std::vector<double> added[2], addedCpu[2], ratio;
    std::vector<float> picture[2];
    int rep = 0;
    for (auto _ : state) {
        double cost[2] = {0, 0};
        for (int k = 0; k < sets; k++) {
            const int set = (rep & 1) ? sets - 1 - k : k;
            if (engineAB) {
                g_line4dGenericDraw = set == 0;
            } else if (sets > 1) {
                g_toolManager.loadFromDirectory(dirs[set]);
                reloadShaders();
            }
            const PassTimes t = trivialTimes(g);
            c.base();
            warmFrames(2);
            const FrameTimes b = frameMedian(5);
            c.with();
            warmFrames(4);
            const FrameTimes w = frameMedian(5);
            added[set].push_back((w.frameMs - b.frameMs) / t.wallMs);
            addedCpu[set].push_back((w.processCpuMs - b.processCpuMs) / t.cpuMs);
            cost[set] = w.processCpuMs - b.processCpuMs;
            if (rep == 0 && sets > 1) {
                picture[set].resize((size_t)BW * BH * 4);
                glBindFramebuffer(GL_FRAMEBUFFER, g_renderTargets.fboViewport);
                glReadPixels(0, 0, BW, BH, GL_RGBA, GL_FLOAT, picture[set].data());
                benchSavePicture(state, set);
            }
            for (int i = 0; i < MAX_LAYERS; i++)
                initDefaultLayer(i); // frees the creature targets
        }
        if (sets > 1)
            ratio.push_back(cost[1] / cost[0]);
        rep++;
    }
    state.counters["x_added"] = median(added[0]);
    state.counters["x_added_cpu"] = median(addedCpu[0]);
    g_line4dGenericDraw = false;
    if (sets > 1) {
        if (!engineAB) {
            g_toolManager.loadFromDirectory(dirs[0]);
            reloadShaders();
        }
        double maxDiff = 0;
        for (size_t k = 0; k < picture[0].size(); k++)
            maxDiff = std::max(maxDiff, std::fabs((double)picture[0][k] - picture[1][k]));
        state.counters["b_x_added"] = median(added[1]);
        state.counters["b_x_added_cpu"] = median(addedCpu[1]);
        state.counters["b_over_a"] = median(ratio);
        state.counters["max_diff"] = maxDiff;
    }
    paused = 0;
    defaultScene();
}

// The empty frame with one post effect on at the value the 16-layer scenes
// use (each row names it), and with all of them ("scene"): the post pass's
// share of those scenes.
struct PostCase {
    const char* name;
    void (*set)();
};
void postFeedback()
{
    post.feedback = 0.5f;
    post.feedbackZoom = 0.02f;
}
const PostCase POST_CASES[] = {
    {"none", [] {}},
    {"feedback", postFeedback},
    {"glow", [] { post.glow = 0.3f; }},
    {"contrast", [] { post.contrast = 1.1f; }},
    {"vignette", [] { post.vignette = 0.3f; }},
    {"scene",
     [] {
         postFeedback();
         post.glow = 0.3f;
         post.contrast = 1.1f;
         post.vignette = 0.3f;
     }},
    {"feedback+blur",
     [] {
         postFeedback();
         post.feedbackBlur = 0.5f;
     }},
    {"feedback+displace",
     [] {
         postFeedback();
         post.feedbackDisplace = 0.5f;
     }},
    {"feedback+tap2",
     [] {
         postFeedback();
         post.fbTap2Zoom = -0.03f;
     }},
    {"glow 2.5 (more taps)", [] { post.glow = 2.5f; }},
};
constexpr int POST_CASE_COUNT = (int)(sizeof(POST_CASES) / sizeof(POST_CASES[0]));

void BM_RenderPostEffect(benchmark::State& state)
{
    NEED_GL(g);
    const PostCase& c = POST_CASES[state.range(0)];
    state.SetLabel(c.name);
    defaultScene();
    layerCount = 0;
    c.set();
    runScene(state, g);
    defaultScene();
}

// The fragment sources of the programs the scene's runs draw with (and the
// cross-family programs that join them), as "<prefix>_<n>.glsl": the defines,
// then the program text, to read what a row measures.
void dumpScenePrograms(const char* prefix)
{
    ShaderKey family[PASS_COUNT];
    for (int p = 0; p < PASS_COUNT; p++)
        family[p] = passDrawsMainFamily(p) ? ShaderKey{0, false} : familyOfPass(p);
    ProgramKey keys[2 * MAX_LAYERS];
    int crossCount = 0;
    bool crossTop = false;
    const int runs = sceneProgramKeys(layers, layerCount, family, keys, keys + MAX_LAYERS, &crossCount, &crossTop);
    for (int q = 0; q < MAX_LAYERS + crossCount; q++) {
        CompileJob job;
        if ((q >= runs && q < MAX_LAYERS) || !programKeySources(keys[q], true, job))
            continue;
        const std::string path = std::string(prefix) + "_" + std::to_string(q) + ".glsl";
        if (FILE* f = fopen(path.c_str(), "w")) {
            fprintf(f, "// DEFINES\n%s\n// FRAGMENT\n%s\n", job.defines.c_str(), job.fragment.c_str());
            fclose(f);
        }
    }
}

// Instruction counts: with KESTA_BENCH_CALLGRIND set, run under
//   valgrind --tool=callgrind --instr-atstart=no kesta_bench
//       --benchmark_filter='BM_RenderFrameWork/<arg>$'
// and the callgrind total is the work of exactly KESTA_BENCH_FRAMES frames
// (2 unless set) after the warm frames, on every thread (the renderer's
// included): a figure that does not move with the machine's load. Without
// it the row reports the process CPU per frame against the trivial pass.
// Arg 0: the trivial pass; 1: the 16 base layers with post and feedback;
// 2: the 16 mixed families; 3: the laser lattice alone; 4: the empty frame;
// 5: the empty frame with the 16-layer scenes' post effects; 6: the
// Mandelbrot set at its defaults; 10..25: mixed
// layer i alone and 30..45: base layer i alone (both with the 16-layer
// scenes' post effects, as BM_Render16LayersOneLayer). With KESTA_BENCH_DUMP
// set to a path prefix, the row writes its programs' sources there.
void BM_RenderFrameWork(benchmark::State& state)
{
    NEED_GL(g);
    const int arg = (int)state.range(0);
    const bool count = getenv("KESTA_BENCH_CALLGRIND") != nullptr;
    int frames = 2;
    if (const char* s = getenv("KESTA_BENCH_FRAMES"))
        frames = std::max(1, atoi(s));
    defaultScene();
    char label[32] = "trivial";
    if (arg == 1 || arg == 2) {
        sixteenLayers(arg == 2);
        snprintf(label, sizeof label, arg == 1 ? "16 base" : "16 mixed");
    } else if (arg == 3 || arg == 6) {
        heavyType(arg == 3 ? 90 : 20);
        snprintf(label, sizeof label, arg == 3 ? "laser lattice" : "mandelbrot");
    } else if (arg == 4 || arg == 5) {
        layerCount = 0;
        if (arg == 5)
            scenePost();
        snprintf(label, sizeof label, arg == 5 ? "empty with post" : "empty");
    } else if ((arg >= 10 && arg < 26) || (arg >= 30 && arg < 46)) {
        const bool mixed = arg < 26;
        sceneLayer(0, arg - (mixed ? 10 : 30), mixed);
        scenePost();
        snprintf(label, sizeof label, "%s t%d:b%d", mixed ? "mixed" : "base", layers[0].type, layers[0].blendMode);
    }
    state.SetLabel(label);
    if (const char* dump = getenv("KESTA_BENCH_DUMP"))
        dumpScenePrograms(dump);
    paused = 1;
    pausedTime = 2.0f;
    auto frame = [&] {
        if (arg == 0)
            trivialPass(g);
        else {
            renderToViewport(BW, BH);
            glFinish();
        }
    };
    for (int k = 0; k < 3; k++)
        frame(); // programs built, variants compiled
    std::vector<double> cpu;
    for (auto _ : state) {
        const PassTimes t = trivialTimes(g);
        if (count)
            KESTA_CALLGRIND_START();
        const double c0 = processCpuMs();
        for (int k = 0; k < frames; k++)
            frame();
        const double c1 = processCpuMs();
        if (count)
            KESTA_CALLGRIND_STOP();
        cpu.push_back((c1 - c0) / frames / t.cpuMs);
    }
    state.counters["x_trivial_cpu"] = median(cpu);
    state.counters["frames"] = frames;
    paused = 0;
    defaultScene();
}

// The frame's passes: the median main-thread time of each (ms, as the
// render graph measures it; 0 for a pass the frames did not run) and of the
// whole frame. Arg 0: the default scene; 1: the 16 base layers with post
// and feedback.
void BM_RenderPasses(benchmark::State& state)
{
    NEED_GL(g);
    const int arg = (int)state.range(0);
    defaultScene();
    if (arg == 1)
        sixteenLayers(false);
    state.SetLabel(arg == 1 ? "16 base" : "default");
    paused = 1;
    pausedTime = 2.0f;
    warmFrames(3);
    std::vector<double> ms[RENDER_PASS_COUNT], total;
    for (auto _ : state) {
        renderToViewport(BW, BH);
        glFinish();
        for (int p = 0; p < RENDER_PASS_COUNT; p++)
            ms[p].push_back(g_renderStats.passMs[p]);
        total.push_back(g_renderStats.passTotalMs);
    }
    for (int p = 0; p < RENDER_PASS_COUNT; p++)
        state.counters[std::string(RENDER_PASS_NAMES[p]) + "_ms"] = median(ms[p]);
    state.counters["total_ms"] = median(total);
    paused = 0;
    defaultScene();
}

// ---------------------------------------------------------------------------
// Memory: what holds the resident memory after a while of the default scene
// ---------------------------------------------------------------------------

// Resident set of this process in bytes (VmRSS), 0 when unknown.
double residentBytes()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kb = 0;
    while (fgets(line, sizeof(line), f))
        if (sscanf(line, "VmRSS: %lf kB", &kb) == 1)
            break;
    fclose(f);
    return kb * 1024.0;
}

// Bytes of level 0 of a 2D texture (its size and internal format).
double textureBytes(GLuint tex)
{
    GLint w = 0, h = 0, fmt = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &fmt);
    int bpp = 4;
    switch (fmt) {
    case GL_RGBA32F: bpp = 16; break;
    case GL_RGBA16F:
    case GL_RG32F: bpp = 8; break;
    case GL_RGB32F: bpp = 12; break;
    case GL_RG16F:
    case GL_R32F:
    case GL_RGBA8:
    case GL_RGB8: bpp = 4; break;
    case GL_R16F:
    case GL_RG8: bpp = 2; break;
    case GL_R8: bpp = 1; break;
    default: break;
    }
    return (double)w * h * bpp;
}

// The memory a frame's owners hold, in bytes: the GL objects are found by
// name (every texture, buffer and program the context knows), each texture
// put under the owner that holds its name.
struct MemoryBreakdown {
    double renderTargets = 0;             // the frame's targets (layers, accumulation, feedback, viewport)
    double simTargets = 0;                // vector field, advection and fluid grids
    double layerTargets[MAX_LAYERS] = {}; // targets a layer's engines and creature hold
    double engineShared = 0;              // engines' targets not per layer (flame, distance field)
    double otherTextures = 0;             // palettes, curve data, fonts, media, ...
    double buffers = 0;                   // vertex, index, uniform and capture buffers
    double programBinaries = 0;           // the programs' binaries as the driver reports them
    int textures = 0, programs = 0;
};

MemoryBreakdown memoryBreakdown()
{
    MemoryBreakdown m;
    std::vector<int> owner(65536, -3); // -3 none, -2 render, -1 simulation, 0..15 layer, 16 engine shared
    auto own = [&](GLuint tex, int who) {
        if (tex && tex < owner.size())
            owner[tex] = who;
    };
    for (GLuint t : {g_renderTargets.texMain, g_renderTargets.texMainState, g_renderTargets.texViewport,
                     g_renderTargets.texPrev[0], g_renderTargets.texPrev[1], g_renderTargets.texAccA,
                     g_renderTargets.texAccB, g_renderTargets.texAccStateA, g_renderTargets.texAccStateB})
        own(t, -2);
    for (GLuint t : {g_renderTargets.texField, g_renderTargets.texAdvA, g_renderTargets.texAdvB,
                     g_renderTargets.texFluidVA, g_renderTargets.texFluidVB, g_renderTargets.texFluidPA,
                     g_renderTargets.texFluidPB, g_renderTargets.texFluidDiv})
        own(t, -1);
    for (int i = 0; i < MAX_LAYERS; i++) {
        const LayerState& L = layers[i];
        for (GLuint t : {L.crPrevTex, L.crMaskTexA, L.crMaskTexB, L.crFoodTex, L.crRdTexA, L.crRdTexB})
            own(t, i);
        for (const Line4DTarget* e : {g_hyperFBOs, g_maurer4dFBOs, g_harmo4dFBOs, g_spiro4dFBOs, g_guillo4dFBOs})
            own(e[i].tex, i);
        own(g_attr4dFBOs[i].tex, i);
        own(g_scopeFBOs[i].tex, i);
        if (i < CURVE_LAYERS)
            own(g_spiroFBOs[i].tex, i);
    }
    for (GLuint t : {g_texFlameDisplay, g_texFlameAccum, g_jfaPingTex, g_jfaPongTex})
        own(t, 16);
    GLint unit = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (GLuint t = 1; t < owner.size(); t++) {
        if (!glIsTexture(t))
            continue;
        GLint target = 0;
        glGetTextureParameteriv(t, GL_TEXTURE_TARGET, &target);
        if (target != GL_TEXTURE_2D) {
            // (array and 1D textures: their size by their own target)
            GLint w = 0, h = 0, d = 0;
            glGetTextureLevelParameteriv(t, 0, GL_TEXTURE_WIDTH, &w);
            glGetTextureLevelParameteriv(t, 0, GL_TEXTURE_HEIGHT, &h);
            glGetTextureLevelParameteriv(t, 0, GL_TEXTURE_DEPTH, &d);
            m.otherTextures += (double)w * std::max(h, 1) * std::max(d, 1) * 4;
            m.textures++;
            continue;
        }
        const double b = textureBytes(t);
        m.textures++;
        const int who = owner[t];
        if (who == -2)
            m.renderTargets += b;
        else if (who == -1)
            m.simTargets += b;
        else if (who >= 0 && who < MAX_LAYERS)
            m.layerTargets[who] += b;
        else if (who == 16)
            m.engineShared += b;
        else
            m.otherTextures += b;
    }
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    glActiveTexture((GLenum)unit);
    for (GLuint b = 1; b < 65536; b++)
        if (glIsBuffer(b)) {
            GLint64 size = 0;
            glGetNamedBufferParameteri64v(b, GL_BUFFER_SIZE, &size);
            m.buffers += (double)size;
        }
    for (GLuint p = 1; p < 65536; p++)
        if (glIsProgram(p)) {
            GLint len = 0;
            glGetProgramiv(p, GL_PROGRAM_BINARY_LENGTH, &len);
            m.programBinaries += len;
            m.programs++;
        }
    return m;
}

// The default scene running for KESTA_BENCH_MEMORY_SECONDS (60 unless set)
// at 1280x720, then the resident memory and what holds it, in MB:
// rss_mb, and its owners: render targets, simulation grids, the targets of
// each layer (layer<i>_mb, the layers that hold any), the engines' shared
// targets, other textures, buffers and program binaries; renderer_mb is
// what is left (the driver's compiled code and state, the program's own
// heap and libraries). Run it alone: other rows leave their programs and
// targets in the process.
void BM_RenderMemory(benchmark::State& state)
{
    NEED_GL(g);
    (void)g;
    double seconds = 60.0;
    if (const char* s = getenv("KESTA_BENCH_MEMORY_SECONDS"))
        seconds = std::max(1.0, atof(s));
    defaultScene();
    paused = 0;
    int frames = 0;
    double rss = 0;
    MemoryBreakdown m;
    for (auto _ : state) {
        const double t0 = nowMs();
        while (nowMs() - t0 < seconds * 1000.0) {
            renderToViewport(BW, BH);
            glFinish();
            frames++;
        }
        rss = residentBytes();
        m = memoryBreakdown();
    }
    const double MB = 1024.0 * 1024.0;
    state.counters["frames"] = frames;
    state.counters["rss_mb"] = rss / MB;
    state.counters["render_targets_mb"] = m.renderTargets / MB;
    state.counters["sim_targets_mb"] = m.simTargets / MB;
    double layersTotal = 0;
    for (int i = 0; i < MAX_LAYERS; i++)
        if (m.layerTargets[i] > 0) {
            state.counters["layer" + std::to_string(i) + "_mb"] = m.layerTargets[i] / MB;
            layersTotal += m.layerTargets[i];
        }
    state.counters["engine_shared_mb"] = m.engineShared / MB;
    state.counters["other_textures_mb"] = m.otherTextures / MB;
    state.counters["buffers_mb"] = m.buffers / MB;
    state.counters["program_binaries_mb"] = m.programBinaries / MB;
    state.counters["programs"] = m.programs;
    state.counters["textures"] = m.textures;
    const double held = m.renderTargets + m.simTargets + layersTotal + m.engineShared + m.otherTextures + m.buffers +
                        m.programBinaries;
    state.counters["renderer_mb"] = (rss - held) / MB;
    defaultScene();
}

// ---------------------------------------------------------------------------
// Start-up: the whole program in a child process (a fresh process, so its
// window and GL context are its own), from entry to the first frame drawn.
// ---------------------------------------------------------------------------

const char* const STARTUP_CHILD_ENV = "KESTA_BENCH_STARTUP_CHILD";
double s_childStart = 0;

void childOnFrame(int frame, void*)
{
    if (frame != 1)
        return;
    glFinish();
    printf("KESTA_BENCH_STARTUP first_ms=%.1f splash_ms=%.1f splash_draws=%d\n", nowMs() - s_childStart,
           g_splashStats.drawMs, g_splashStats.draws);
    fflush(stdout);
}

struct StartupRun {
    double firstMs = -1, splashMs = 0;
    int splashDraws = 0;
    double quitMs = -1; // from the first frame's line to the child's exit (it quits after that frame)
};

// Starts this executable as the start-up child in workDir and reads its line.
StartupRun runStartupChild(const fs::path& workDir, const fs::path& mesaCache)
{
    StartupRun r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            dup2(devnull, 2);
        close(fds[0]);
        if (chdir(workDir.c_str()) != 0)
            _exit(2);
        setenv(STARTUP_CHILD_ENV, "1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("MESA_SHADER_CACHE_DIR", mesaCache.c_str(), 1);
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        if (n <= 0)
            _exit(2);
        self[n] = 0;
        execl(self, self, (char*)nullptr);
        _exit(2);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    double lineAt = -1;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
        out.append(buf, (size_t)n);
        if (lineAt < 0 && out.find("KESTA_BENCH_STARTUP ") != std::string::npos)
            lineAt = nowMs();
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (lineAt >= 0)
        r.quitMs = nowMs() - lineAt;
    size_t at = out.find("KESTA_BENCH_STARTUP ");
    if (at != std::string::npos)
        sscanf(out.c_str() + at, "KESTA_BENCH_STARTUP first_ms=%lf splash_ms=%lf splash_draws=%d", &r.firstMs,
               &r.splashMs, &r.splashDraws);
    return r;
}

// Arg 0: empty caches (the program cache and the driver's own) before every
// start; 1: warm caches (one start first to fill them).
void BM_RenderStartupToFirstFrame(benchmark::State& state)
{
    const bool warm = state.range(0) != 0;
    char tmpl[] = "/tmp/kesta-bench-start-XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path work = tmpl;
    std::error_code ec;
    fs::create_symlink(toolsDir(), work / "tools", ec);
    fs::create_symlink(sourceDir() / "fa-solid-900.ttf", work / "fa-solid-900.ttf", ec);
    const fs::path mesa = work / "mesa_cache";
    if (warm)
        runStartupChild(work, mesa);
    std::vector<double> first, share, quit;
    double splashMs = 0;
    int draws = 0;
    for (auto _ : state) {
        if (!warm) {
            fs::remove_all(work / "shader_cache", ec);
            fs::remove_all(mesa, ec);
        }
        StartupRun r = runStartupChild(work, mesa);
        if (r.firstMs < 0) {
            state.SkipWithError("the start-up child did not reach its first frame");
            break;
        }
        first.push_back(r.firstMs);
        share.push_back(r.splashMs / r.firstMs);
        quit.push_back(r.quitMs);
        splashMs = r.splashMs;
        draws = r.splashDraws;
    }
    fs::remove_all(work, ec);
    state.counters["first_frame_ms"] = median(first);
    state.counters["splash_share"] = median(share);
    state.counters["quit_ms"] = median(quit);
    state.counters["splash_ms"] = splashMs;
    state.counters["splash_draws"] = draws;
}

// A code layer of template `k` as the only layer.
void codeLayerScene(int k)
{
    defaultScene();
    layers[0].enabled = true;
    layers[0].type = 50;
    applyTypeDefaults(0);
    stApplyTemplate(0, k);
    syncLayerToUBO(0);
}

// A code layer's program built and drawn in this process, as code layers
// were before their host: compile, link, a draw at BW x BH waited for.
double inProcessBuildMs(const std::string& fragment)
{
    const double t0 = nowMs();
    auto stage = [](GLenum kind, const char* text) {
        const GLuint sh = glCreateShader(kind);
        glShaderSource(sh, 1, &text, nullptr);
        glCompileShader(sh);
        return sh;
    };
    const GLuint vs = stage(GL_VERTEX_SHADER, ST_VERTEX_SOURCE), fs = stage(GL_FRAGMENT_SHADER, fragment.c_str());
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLuint fbo = 0, tex = 0;
    createFBO(&fbo, &tex, BW, BH, false, GL_RGBA16F);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, BW, BH);
    glUseProgram(p);
    glUniform3f(glGetUniformLocation(p, "iResolution"), (float)BW, (float)BH, 1.0f);
    glUniform1f(glGetUniformLocation(p, "iTime"), 1.0f);
    glUniform1f(glGetUniformLocation(p, "uSTZoom"), 1.0f);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glFinish();
    const double ms = nowMs() - t0;
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    glDeleteProgram(p);
    return ms;
}

// New text to new picture in a code layer of template Arg(0) (drawn as a
// Signal layer): a keystroke's worth of change (a constant of its own each
// time, so no cache has seen it) until the frames show the new program's
// picture, with the frames running as the program's do. Against the same
// kind of text built and drawn in this process (inProcessBuildMs), the two
// measured alternately in one run: x_in_process.
void BM_CodeLayerNewText(benchmark::State& state)
{
    NEED_GL(g);
    const int k = (int)state.range(0);
    codeLayerScene(k);
    g_shadertoy[0].shaderMode = ST_MODE_SIGNAL;
    auto settle = [] {
        for (int n = 0; n < 100000 && !stSettled(); n++) {
            stHostWait(0.005);
            stPreRender(BW, BH, 1.0f, 0.016f, n);
        }
    };
    settle();
    std::string plain = g_shadertoy[0].shaderCode;
    const size_t at = plain.find("void mainImage(");
    plain.replace(at, 15, "void mainImage0(");
    // (a salt of this run's own: the driver's disk cache has seen none of them)
    static int salt = (int)(time(nullptr) % 100000) * 1000;
    std::vector<double> host, own, ratio;
    for (auto _ : state) {
        char wrap[160];
        snprintf(wrap, sizeof wrap, "\nvoid mainImage(out vec4 c, in vec2 f) { mainImage0(c, f); c.a += %d.0e-20; }\n",
                 ++salt);
        const std::string text = plain + wrap;
        const double inProcess = inProcessBuildMs(stBuildFragmentSource(text, "", nullptr, 0));
        snprintf(wrap, sizeof wrap, "\nvoid mainImage(out vec4 c, in vec2 f) { mainImage0(c, f); c.a += %d.0e-20; }\n",
                 ++salt);
        const double t0 = nowMs();
        stSetCode(0, plain + wrap);
        const ShadertoyData& d = g_shadertoy[0];
        for (int n = 0; n < 1000000; n++) {
            stPreRender(BW, BH, 1.0f, 0.016f, n);
            if (!d.compiling && !d.compileRequested && d.hasPicture && d.pictureProgram == d.program)
                break;
        }
        const double picture = nowMs() - t0;
        host.push_back(picture);
        own.push_back(inProcess);
        ratio.push_back(picture / inProcess);
    }
    if (!g_shadertoy[0].compiled)
        state.SkipWithError(g_shadertoy[0].errorText);
    state.SetLabel(ST_TEMPLATES[k].name);
    state.counters["new_picture_ms"] = median(host);
    state.counters["in_process_ms"] = median(own);
    state.counters["x_in_process"] = median(ratio);
    stCleanupAll();
    stInitAll();
    defaultScene();
}

// A whole frame with one code layer of template Arg(0) (x_trivial), and the
// code layer's own pass alone (pass_x_trivial).
void BM_CodeLayerFrame(benchmark::State& state)
{
    NEED_GL(g);
    const int k = (int)state.range(0);
    codeLayerScene(k);
    state.SetLabel(ST_TEMPLATES[k].name);
    paused = 1;
    pausedTime = 2.0f;
    warmFrames(3);
    std::vector<double> frame, pass;
    for (auto _ : state) {
        const double tri = trivialMs(g);
        frame.push_back(frameMedian(3).frameMs / tri);
        std::vector<double> p;
        for (int i = 0; i < 3; i++) {
            double t0 = nowMs();
            stPreRender(BW, BH, 2.0f, 0.016f, i);
            glFinish();
            p.push_back(nowMs() - t0);
        }
        pass.push_back(median(p) / tri);
    }
    state.counters["x_trivial"] = median(frame);
    state.counters["pass_x_trivial"] = median(pass);
    paused = 0;
    stCleanupAll();
    stInitAll();
    defaultScene();
}

} // namespace

// The start-up child: bench_main calls this instead of the benchmarks when
// the bench re-executes itself with STARTUP_CHILD_ENV set.
int benchStartupChildMain()
{
    s_childStart = nowMs();
    AppRunOptions options;
    options.frameLimit = 1;
    options.onFrame = childOnFrame;
    int rc = appMain(options);
    fflush(stdout);
    return rc;
}

BENCHMARK(BM_RenderTrivialPass)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderEmptyScene)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderDefaultScene)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render16LayersPostFeedback)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Render16LayersOneLayer)->DenseRange(0, 16)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderToolsAB)->DenseRange(0, 35)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderFamilyOneLayer)
    ->DenseRange(0, FAMILY_CASE_COUNT - 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RenderHeavyCost)
    ->DenseRange(0, HEAVY_CASE_COUNT - 1)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RenderMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderSimulationCost)->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderPostEffect)
    ->DenseRange(0, POST_CASE_COUNT - 1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RenderPasses)->Arg(0)->Arg(1)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderFrameWork)
    ->DenseRange(0, 6)
    ->DenseRange(10, 25)
    ->DenseRange(30, 45)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RenderStartupToFirstFrame)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CodeLayerNewText)->DenseRange(0, 7)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CodeLayerFrame)->DenseRange(0, 7)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The shared context and trivial pass, for the other benchmark files.
bool benchRenderReady() { return env().ok; }
std::string benchWorkDir() { return env().cacheDir; }
double benchTrivialPassMs() { return trivialMs(env()); }
