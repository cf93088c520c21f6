// The running program, as a performer runs it: the whole program (its UI,
// its compile worker, the background warm-up) in a child process with empty
// caches, driven through the frame hook.
//
//   kesta_bench --benchmark_filter=Program
//
// - BM_ProgramMemory: resident and proportional memory after a while of a
//   scene (the default scene, 8 or 16 base layers), and what holds it: the
//   child releases one owner after another (the heap malloc keeps free, the
//   specialised programs, the family programs, the compile worker and its
//   lane, the render targets, the engines, video, thumbnails, text fonts,
//   the UI, audio, the main context) and reports what each gave back;
//   peak_mb is the largest resident set of the run, given_back_mb what the
//   heap keeper returned to the system meanwhile.
// - BM_ProgramBuildPeak: the largest resident set while a scene of many
//   layers in one batch is built with the driver's shader cache off (a
//   machine's first start), up to a while after the frame that draws it
//   with its own programs; how long the old picture was held meanwhile, and
//   how much of that the main thread spent on the engines.
// - BM_ProgramMemoryWalk: the same after a walk through the factory presets,
//   and what each preset adds (the memory a long performance grows by).
// - BM_ProgramWarmUpFrames: 8 layers of 8 other families switched on a few
//   seconds after start, while the worker builds them and then the rest of
//   the warm-up: the longest frame after the first picture of the 8 layers
//   against the steady frame with the warm-up held.
// - BM_ProgramGradeCrossing: the first move of the brightness off 1.0 at 16
//   base layers: the longest frame until its program is in against the
//   steady frame before.
// - BM_ProgramRecording: the default scene with the warm-up held, blocks of
//   frames without recording and recording 1080p at 30 fps alternating:
//   the frame rate while recording over the rate without; /1 with a
//   stand-in for ffmpeg that only drains the pipe (the recorder's own
//   share: read-back, conversion and pipe, without the encoder).
//
// Needs a display (run under xvfb-run). Each row starts its own children,
// one at a time; frame times are ratios within one child.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <SDL.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include "app/app.h"
#include "core/heap.h"
#include "perform/recorder.h"
#include "engines/msdf_text.h"
#include "input/audio.h"
#include "input/video.h"
#include "library/thumbnails.h"
#include "scene/factory_presets.h"
#include "render/compile_worker.h"
#include "render/program_cache.h"
#include "render/render_graph.h"
#include "render/shaders.h"
#include "state/engine_table.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/post_params.h"
#include "state/ubo.h"

namespace fs = std::filesystem;

namespace {

const char* const PROGRAM_CHILD_ENV = "KESTA_BENCH_PROGRAM_CHILD";

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread (ms).
double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec * 1e-6;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(q * (double)(v.size() - 1) + 0.5))];
}

// ---------------------------------------------------------------------------
// Memory of this process
// ---------------------------------------------------------------------------

struct ProcessMemory {
    double rss = 0, pss = 0, anon = 0; // bytes
    double peak = 0;                   // the largest resident set so far (bytes)
};

ProcessMemory processMemory()
{
    ProcessMemory m;
    FILE* f = fopen("/proc/self/smaps_rollup", "r");
    if (!f)
        return m;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        long kb = 0;
        if (sscanf(line, "Rss: %ld kB", &kb) == 1)
            m.rss = (double)kb * 1024;
        else if (sscanf(line, "Pss: %ld kB", &kb) == 1)
            m.pss = (double)kb * 1024;
        else if (sscanf(line, "Anonymous: %ld kB", &kb) == 1)
            m.anon = (double)kb * 1024;
    }
    fclose(f);
    if ((f = fopen("/proc/self/status", "r"))) {
        while (fgets(line, sizeof line, f)) {
            long kb = 0;
            if (sscanf(line, "VmHWM: %ld kB", &kb) == 1)
                m.peak = (double)kb * 1024;
        }
        fclose(f);
    }
    return m;
}

// Resident memory once the driver has finished and malloc has given back
// what it can.
double settledRss()
{
    glFinish();
    malloc_trim(0);
    return processMemory().rss;
}

// ---------------------------------------------------------------------------
// The child: scenes, and what it reports
// ---------------------------------------------------------------------------

// A layer as the 16-layer benchmark scenes set it: a few base types, blends
// and palettes.
void baseLayer(int i)
{
    static const int BASE_TYPES[] = {11, 10, 12, 13, 14, 32, 0, 11};
    LayerState& l = layers[i];
    l.enabled = true;
    l.type = BASE_TYPES[i % 8];
    applyTypeDefaults(i);
    l.blendMode = i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 4);
    l.alpha = 0.6f;
    l.fractalPalette = 1 + i;
    l.freq = 2.0f + 0.5f * i;
    syncLayerToUBO(i);
}

// One layer of each of 8 families other than the main one.
void familyLayer(int i)
{
    static const int FAMILY_TYPES[] = {20, 40, 60, 48, 45, 28, 90, 27};
    LayerState& l = layers[i];
    l.enabled = true;
    l.type = FAMILY_TYPES[i % 8];
    applyTypeDefaults(i);
    l.blendMode = i == 0 ? 0 : 1;
    l.alpha = 0.7f;
    syncLayerToUBO(i);
}

// Layer i of the fractal scene: 7 layers of the fractal family (one
// batch, each with a key of its own) under a De Bruijn layer that drifts
// (its bake is redone every frame).
void fractalLayer(int i)
{
    static const int FRACTAL_TYPES[] = {20, 21, 22, 23, 24};
    LayerState& l = layers[i];
    l.enabled = true;
    l.type = i == 7 ? 63 : FRACTAL_TYPES[i % 5];
    applyTypeDefaults(i);
    l.blendMode = i == 0 ? 0 : (i % 2 == 1 ? 1 : 2);
    l.alpha = 0.6f;
    l.fractalPalette = 1 + i;
    if (i == 7)
        l.impParamA = 0.5f;
    syncLayerToUBO(i);
}

struct ChildPlan {
    char scene[16] = "default"; // default, base8, base16, families8, fractal8
    double sceneAt = 0;         // seconds after the first frame the scene is set
    double seconds = 60;        // run this long after the first frame (at most)
    double gradeAt = -1;        // brightness off 1.0 at this time (-1 never; -2: 3 s after the warm-up)
    bool untilWarm = false;     // stop 10 s after the warm-up is done
    // With both set (seconds): after the first picture of the scene, frames
    // with the warm-up going on for during seconds (or until it is done),
    // then with the warm-up lane held (once its build ends) for steady
    // seconds, and the end.
    double during = -1, steady = -1;
    bool frames = false; // a line per frame
    bool memory = false; // the memory lines at the end
    bool walk = false;   // the factory presets one after another, each once its programs are in
    // Ends the run 10 s after the first frame drawn with the scene's own
    // programs (the event "picture", with the held frames' figures).
    bool untilOwn = false;
    // With blocks > 0 (recording): the warm-up lane held from the start,
    // settle seconds, then blocks pairs of `block` seconds without and with
    // a recording running, and the end.
    int blocks = 0;
    double block = 4, settle = 8;
    bool standIn = false; // takes go to the stand-in encoder in the working folder
};

// The stand-in for ffmpeg BM_ProgramRecording/1 writes into the working folder.
constexpr const char* STAND_IN_ENCODER = "stand-in-encoder";

struct ChildState {
    ChildPlan plan;
    double start = -1, last = -1, warmDoneAt = -1, gradedAt = -1;
    double lastCpu = 0; // the main thread's CPU time at the last frame (ms)
    double sceneSetAt = -1, pictureAt = -1, heldAt = -1, steadyAt = -1; // (during/steady plans)
    double walkAt = -1;                                                 // when the walk applied its last preset
    int walkIndex = -1;                                                 // the preset applied last
    double heldMs = 0, heldEngineMs = 0; // untilOwn plans: time of the held frames after the scene was set,
                                         // and of their engines' passes (frame start, patches, pre-renders)
    int heldFrames = 0;
    bool sceneSet = false, graded = false;
    int recPhase = -1;       // recording plan: the block running (odd: recording), -1 before the first
    bool recToggled = false; // a take started or stopped at the last frame
};
ChildState s_child;

void setScene(const char* scene)
{
    int count = 0;
    void (*make)(int) = nullptr;
    if (!strcmp(scene, "base8") || !strcmp(scene, "base16")) {
        count = scene[4] == '8' ? 8 : 16;
        make = baseLayer;
    } else if (!strcmp(scene, "families8")) {
        count = 8;
        make = familyLayer;
    } else if (!strcmp(scene, "fractal8")) {
        count = 8;
        make = fractalLayer;
    }
    if (!make)
        return;
    for (int i = 0; i < count; i++)
        make(i);
    layerCount = count;
}

// GL programs of this context (and those shared with it).
int glProgramCount()
{
    int n = 0;
    for (GLuint p = 1; p < 65536; p++)
        n += glIsProgram(p) ? 1 : 0;
    return n;
}

// Releases the owners one by one and prints what each gave back (the
// process ends after this: nothing is left to draw with).
void reportMemory()
{
    const ProcessMemory m = processMemory();
    const struct mallinfo2 mi = mallinfo2();
    const double MB = 1024.0 * 1024.0;
    printf("KESTA_BENCH_MEMORY rss=%.1f pss=%.1f anon=%.1f peak=%.1f heap_used=%.1f heap_free=%.1f heap_mmap=%.1f "
           "specialised=%d programs=%d given_back=%.1f\n",
           m.rss / MB, m.pss / MB, m.anon / MB, m.peak / MB, (double)mi.uordblks / MB, (double)mi.fordblks / MB,
           (double)mi.hblkhd / MB, programCacheCount(), glProgramCount(), (double)heapKeeperGivenBack() / MB);
    double before = m.rss;
    auto step = [&](const char* owner) {
        const double now = settledRss();
        printf("KESTA_BENCH_OWNER %s=%.1f heap_used=%.1f\n", owner, (before - now) / MB,
               (double)mallinfo2().uordblks / MB);
        before = now;
    };
    step("malloc_free");
    glUseProgram(0);
    programCacheClear();
    step("specialised");
    shadersDeleteAll();
    step("families");
    compileWorkerStop();
    step("worker");
    renderGraphShutdown();
    step("render");
    engineShutdownAll();
    step("engines");
    videoSystemShutdown();
    step("video");
    shutdownLibrary();
    step("thumbnails");
    msdfShutdownAtlases();
    step("fonts");
    // (the UI's own fonts are its atlas, in its context)
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    step("ui");
    audioShutdown();
    step("audio");
    // The main context: the driver's state of the frames drawn on it.
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(glContext);
    glContext = nullptr;
    malloc_trim(0);
    const double now = processMemory().rss;
    printf("KESTA_BENCH_OWNER context=%.1f\n", (before - now) / MB);
    before = now;
    // What is left: the libraries (file pages) and the rest of the heap.
    printf("KESTA_BENCH_OWNER files=%.1f\n", (before - processMemory().anon) / MB);
    printf("KESTA_BENCH_OWNER rest=%.1f\n", processMemory().anon / MB);
    fflush(stdout);
}

// CPU time (ms) of this process's threads by owner: the frame loop, the
// renderer's threads, the recorder's threads, the rest; and of the reaped
// children (ffmpeg), on one line tagged with the block it ends.
void printCpuByOwner(int phase)
{
    enum { LOOP, RENDERER, RECORDER, REST, CHILDREN, OWNERS };
    double ms[OWNERS] = {};
    const pid_t self = getpid();
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/task")) {
        const std::string dir = e.path().string();
        char comm[64] = "";
        if (FILE* f = fopen((dir + "/comm").c_str(), "r")) {
            if (!fgets(comm, sizeof comm, f))
                comm[0] = 0;
            fclose(f);
        }
        unsigned long long ns = 0;
        if (FILE* f = fopen((dir + "/schedstat").c_str(), "r")) {
            if (fscanf(f, "%llu", &ns) != 1)
                ns = 0;
            fclose(f);
        }
        const int owner = atoi(e.path().filename().c_str()) == self ? LOOP
                          : strncmp(comm, "llvmpipe", 8) == 0       ? RENDERER
                          : strncmp(comm, "kesta-rec", 9) == 0      ? RECORDER
                                                                    : REST;
        ms[owner] += (double)ns * 1e-6;
    }
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    ms[CHILDREN] = (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
                   (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    printf("KESTA_BENCH_CPU phase=%d loop=%.1f renderer=%.1f recorder=%.1f rest=%.1f ffmpeg=%.1f\n", phase, ms[LOOP],
           ms[RENDERER], ms[RECORDER], ms[REST], ms[CHILDREN]);
}

void childOnFrame(int frame, void*)
{
    ChildState& c = s_child;
    const double now = nowMs();
    if (c.start < 0)
        c.start = now;
    const double t = (now - c.start) / 1000.0;
    const double cpu = threadCpuMs();
    if (c.plan.frames && c.last >= 0)
        printf("KESTA_BENCH_FRAME f=%d t=%.3f ms=%.2f cpu=%.2f held=%d generic=%d queued=%d warm=%d/%d layers=%d "
               "rec=%d toggled=%d phase=%d first=%d other=%d put_off=%d first_ms=%.1f\n",
               frame, t, now - c.last, cpu - c.lastCpu, g_renderStats.held ? 1 : 0, g_renderStats.genericRuns,
               g_programCacheStats.queued, g_programCacheStats.warmUpDone, g_programCacheStats.warmUpRequested,
               layerCount, g_rec.active ? 1 : 0, c.recToggled ? 1 : 0, c.recPhase, g_programCacheStats.firstDraws,
               g_programCacheStats.firstDrawsOtherTextures, g_programCacheStats.firstDrawsPutOff,
               g_programCacheStats.firstDrawCpuMsMax);
    g_programCacheStats.firstDrawCpuMsMax = 0.0f; // (the longest first draw of each frame)
    c.last = now;
    c.lastCpu = cpu;
    if (c.plan.blocks > 0) {
        // The frames between two calls of this hook are the rest of one
        // frame and the first part of the next (its render and capture):
        // a take toggled here weighs on the next line, which says so.
        if (c.recPhase < 0)
            compileWorkerHoldLane(true);
        const int phase = t < c.plan.settle ? -1 : (int)((t - c.plan.settle) / c.plan.block);
        c.recToggled = false;
        if (phase != c.recPhase && phase >= 0) {
            const bool on = phase % 2 == 1 && phase < 2 * c.plan.blocks;
            printCpuByOwner(c.recPhase); // (a take's threads end with it: counted before the stop)
            if (on && !g_rec.active) {
                if (c.plan.standIn)
                    g_recFfmpegProgram = (fs::current_path() / STAND_IN_ENCODER).string();
                g_rec.resolutionPreset = 2;
                g_rec.fps = 30;
                recStart();
                printf("KESTA_BENCH_EVENT rec_start t=%.3f render=%dx%d\n", t, currentRenderWidth, currentRenderHeight);
            } else if (!on && g_rec.active) {
                recStop();
                printf("KESTA_BENCH_EVENT rec_stop t=%.3f frames=%d ok=%d\n", t, g_rec.frameCount,
                       g_rec.lastResultOk ? 1 : 0);
                printCpuByOwner(-2); // (ffmpeg's time counts once it is reaped)
            }
            c.recToggled = true;
        }
        c.recPhase = std::max(c.recPhase, phase);
        if (phase >= 2 * c.plan.blocks) {
            fflush(stdout);
            _exit(0);
        }
        return;
    }
    if (!c.sceneSet && t >= c.plan.sceneAt) {
        c.sceneSet = true;
        setScene(c.plan.scene);
        c.sceneSetAt = t;
        printf("KESTA_BENCH_EVENT scene t=%.3f\n", t);
    }
    const double gradeAt = c.plan.gradeAt == -2 ? (c.warmDoneAt >= 0 ? c.warmDoneAt + 3.0 : -1.0) : c.plan.gradeAt;
    if (!c.graded && gradeAt >= 0 && t >= gradeAt) {
        c.graded = true;
        c.gradedAt = t;
        post.brightness = 1.1f;
        printf("KESTA_BENCH_EVENT grade t=%.3f\n", t);
    }
    const bool warm = g_programCacheStats.warmUpRequested > 0 &&
                      g_programCacheStats.warmUpDone >= g_programCacheStats.warmUpRequested;
    if (warm && c.warmDoneAt < 0) {
        c.warmDoneAt = t;
        printf("KESTA_BENCH_EVENT warm t=%.3f\n", t);
    }
    if (c.plan.during >= 0 && c.plan.steady >= 0 && c.sceneSet && t > c.sceneSetAt) {
        // (the render statistics are the last frame's: from the frame after
        // the one that set the scene on)
        if (c.pictureAt < 0 && !g_renderStats.held && g_renderStats.genericRuns == 0) {
            c.pictureAt = t;
            printf("KESTA_BENCH_EVENT picture t=%.3f lane_cpu=%.3f\n", t, compileWorkerLaneCpuSeconds());
        }
        if (c.pictureAt >= 0 && c.heldAt < 0 && (t >= c.pictureAt + c.plan.during || warm)) {
            c.heldAt = t;
            compileWorkerHoldLane(true);
            printf("KESTA_BENCH_EVENT held t=%.3f lane_cpu=%.3f\n", t, compileWorkerLaneCpuSeconds());
        }
        if (c.heldAt >= 0 && c.steadyAt < 0 && !compileWorkerLaneBusy()) {
            c.steadyAt = t;
            printf("KESTA_BENCH_EVENT steady t=%.3f\n", t);
        }
    }
    // The walk: the next preset once the frame drew this one with its own
    // programs (a second later); a line each.
    if (c.plan.walk && c.walkIndex < FACTORY_PRESET_COUNT &&
        (c.walkIndex < 0 || (t >= c.walkAt + 1.0 && !g_renderStats.held && g_renderStats.genericRuns == 0))) {
        if (c.walkIndex >= 0) {
            const ProcessMemory m = processMemory();
            printf("KESTA_BENCH_WALK preset=%d t=%.3f rss=%.1f specialised=%d\n", c.walkIndex, t,
                   m.rss / (1024.0 * 1024.0), programCacheCount());
        }
        if (++c.walkIndex < FACTORY_PRESET_COUNT)
            applyPreset(c.walkIndex);
        c.walkAt = t;
    }
    if (c.plan.untilOwn && c.sceneSet && t > c.sceneSetAt && c.pictureAt < 0) {
        if (g_renderStats.held) {
            c.heldFrames++;
            c.heldMs += g_renderStats.passTotalMs;
            c.heldEngineMs += g_renderStats.passMs[RENDER_PASS_ENGINES] + g_renderStats.passMs[RENDER_PASS_PRE_RENDER];
        }
        if (!g_renderStats.held && g_renderStats.genericRuns == 0 && g_renderStats.specialisedRuns > 0) {
            c.pictureAt = t;
            printf("KESTA_BENCH_EVENT picture t=%.3f batches=%d peak=%.1f held_frames=%d held_ms=%.1f "
                   "held_engine_ms=%.1f\n",
                   t, g_renderStats.batches, processMemory().peak / (1024.0 * 1024.0), c.heldFrames, c.heldMs,
                   c.heldEngineMs);
        }
    }
    const bool steadyDone = c.steadyAt >= 0 && t >= c.steadyAt + c.plan.steady;
    // (with a grade change: until its program is in)
    const bool gradeDone = c.plan.gradeAt == -1 ||
                           (c.graded && t >= c.gradedAt + 5.0 && g_programCacheStats.queued == 0);
    const bool ownDone = c.plan.untilOwn && c.pictureAt >= 0 && t >= c.pictureAt + 10.0;
    const bool end = t >= c.plan.seconds || steadyDone || ownDone ||
                     (c.plan.walk && c.walkIndex >= FACTORY_PRESET_COUNT) ||
                     (c.plan.untilWarm && c.warmDoneAt >= 0 && t >= c.warmDoneAt + 10.0 && gradeDone);
    if (!end)
        return;
    if (c.plan.memory)
        reportMemory();
    fflush(stdout);
    _exit(0);
}

// ---------------------------------------------------------------------------
// The parent
// ---------------------------------------------------------------------------

// Runs this executable as a program child in workDir with the plan (the
// child's environment string) and returns its lines.
std::string runProgramChild(const fs::path& workDir, const std::string& plan, bool driverCacheOff = false)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            dup2(devnull, 2);
        close(fds[0]);
        if (chdir(workDir.c_str()) != 0)
            _exit(2);
        setenv(PROGRAM_CHILD_ENV, plan.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("HOME", workDir.c_str(), 1);
        setenv("MESA_SHADER_CACHE_DIR", (workDir / "mesa_cache").c_str(), 1);
        if (driverCacheOff)
            setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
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
    while ((n = read(fds[0], buf, sizeof(buf))) > 0)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

// A fresh working folder with the tool files, empty caches.
struct WorkDir {
    fs::path path;
    WorkDir()
    {
        char tmpl[] = "/tmp/kesta-bench-program-XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
        std::error_code ec;
        fs::create_symlink(fs::path(KESTA_SOURCE_DIR) / "tools", path / "tools", ec);
    }
    void empty()
    {
        std::error_code ec;
        fs::remove_all(path / "shader_cache", ec);
        fs::remove_all(path / "mesa_cache", ec);
    }
    ~WorkDir()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

std::vector<std::string> linesOf(const std::string& out, const char* tag)
{
    std::vector<std::string> lines;
    size_t at = 0;
    const size_t len = strlen(tag);
    while ((at = out.find(tag, at)) != std::string::npos) {
        const size_t end = out.find('\n', at);
        lines.push_back(out.substr(at + len, end == std::string::npos ? std::string::npos : end - at - len));
        at = end == std::string::npos ? out.size() : end;
    }
    return lines;
}

double fieldOf(const std::string& line, const char* key)
{
    const std::string k = std::string(" ") + key + "=";
    const size_t at = (" " + line).find(k);
    return at == std::string::npos ? -1.0 : atof(line.c_str() + at - 1 + k.size());
}

struct Frame {
    double t, ms;
    bool held;
    int generic, queued, layers;
    int rec;                               // a take ran (-1: the line does not say)
    bool toggled;                          // a take started or stopped in this frame
    int phase;                             // the recording plan's block (-1: before the first)
    double cpu;                            // the main thread's CPU time (ms)
    int firstDraws, otherTextures, putOff; // specialised programs' first draws so far, of those with other
                                           // textures, of those put off for the worker
    double firstMs;                        // the longest first draw of the frame (CPU ms)
};

std::vector<Frame> framesOf(const std::string& out)
{
    std::vector<Frame> frames;
    for (const std::string& l : linesOf(out, "KESTA_BENCH_FRAME "))
        frames.push_back(Frame{fieldOf(l, "t"), fieldOf(l, "ms"), fieldOf(l, "held") > 0, (int)fieldOf(l, "generic"),
                               (int)fieldOf(l, "queued"), (int)fieldOf(l, "layers"), (int)fieldOf(l, "rec"),
                               fieldOf(l, "toggled") > 0, (int)fieldOf(l, "phase"), fieldOf(l, "cpu"),
                               (int)fieldOf(l, "first"), (int)fieldOf(l, "other"), (int)fieldOf(l, "put_off"),
                               fieldOf(l, "first_ms")});
    return frames;
}

double eventAt(const std::string& out, const char* what)
{
    for (const std::string& l : linesOf(out, "KESTA_BENCH_EVENT "))
        if (l.compare(0, strlen(what), what) == 0)
            return fieldOf(l.substr(strlen(what)), "t");
    return -1.0;
}

// The memory lines of a child: the figures and the owners, in MB.
void memoryCounters(benchmark::State& state, const std::string& out)
{
    const std::vector<std::string> mem = linesOf(out, "KESTA_BENCH_MEMORY ");
    if (mem.empty()) {
        state.SkipWithError("the program child reported no memory");
        return;
    }
    for (const char* key : {"rss", "pss", "peak", "heap_used", "heap_free", "given_back", "specialised", "programs"})
        state.counters[std::string(key) + (strcmp(key, "specialised") && strcmp(key, "programs") ? "_mb" : "")] =
            fieldOf(mem[0], key);
    for (const std::string& l : linesOf(out, "KESTA_BENCH_OWNER ")) {
        const size_t eq = l.find('=');
        if (eq != std::string::npos)
            state.counters["own_" + l.substr(0, eq) + "_mb"] = atof(l.c_str() + eq + 1);
    }
}

const char* const MEMORY_SCENES[] = {"default", "base8", "base16"};

// Args: the scene (0 default, 1 8 base layers, 2 16 base layers), set at
// the first frame; how long it runs (0: KESTA_BENCH_PROGRAM_SECONDS, 60
// unless set; 1: until 10 s after the warm-up is done). MB; warm_s: when the
// warm-up was done (-1: not yet).
void BM_ProgramMemory(benchmark::State& state)
{
    const char* scene = MEMORY_SCENES[state.range(0)];
    const bool untilWarm = state.range(1) != 0;
    double seconds = 60.0;
    if (const char* s = getenv("KESTA_BENCH_PROGRAM_SECONDS"))
        seconds = std::max(5.0, atof(s));
    state.SetLabel(std::string(scene) + (untilWarm ? " after the warm-up" : ""));
    WorkDir work;
    std::string out;
    for (auto _ : state) {
        work.empty();
        char plan[128];
        snprintf(plan, sizeof plan, "scene=%s seconds=%.1f untilWarm=%d memory=1", scene, untilWarm ? 900.0 : seconds,
                 untilWarm ? 1 : 0);
        out = runProgramChild(work.path, plan);
    }
    state.counters["warm_s"] = eventAt(out, "warm");
    memoryCounters(state, out);
}

// A scene set at the first frame, with empty caches and the driver's
// shader cache off, as a machine's first start; arg 0: 16 base layers (one
// batch of the main family, which draws with its generic program while
// its own programs build), 1: 7 fractal layers (one batch of a costly
// family: the frames keep the old picture until its programs are in) under
// a drifting De Bruijn layer (an engine that pre-renders every frame).
// peak_mb: the largest resident set up to 10 s after the first frame drawn
// with the scene's own programs (picture_s after the scene, in
// picture_batches passes); held_frames: the held frames before it, held_s
// the main thread's time in their passes, held_engine_ms the part of it
// the engines' passes took (frame start, patches, pre-renders).
// KESTA_BENCH_PROGRAM_LOG names a file that gets the child's lines.
void BM_ProgramBuildPeak(benchmark::State& state)
{
    const char* scene = state.range(0) == 0 ? "base16" : "fractal8";
    state.SetLabel(scene);
    WorkDir work;
    std::string out;
    for (auto _ : state) {
        work.empty();
        out = runProgramChild(work.path, std::string("scene=") + scene + " seconds=1500 untilOwn=1 memory=1", true);
        if (const char* log = getenv("KESTA_BENCH_PROGRAM_LOG"))
            if (FILE* f = fopen(log, "w")) {
                fputs(out.c_str(), f);
                fclose(f);
            }
    }
    const std::vector<std::string> picture = linesOf(out, "KESTA_BENCH_EVENT picture ");
    if (picture.empty()) {
        state.SkipWithError("the program child did not draw the scene with its own programs");
        return;
    }
    state.counters["picture_s"] = fieldOf(picture[0], "t") - eventAt(out, "scene");
    state.counters["picture_batches"] = fieldOf(picture[0], "batches");
    state.counters["picture_peak_mb"] = fieldOf(picture[0], "peak");
    state.counters["held_frames"] = fieldOf(picture[0], "held_frames");
    state.counters["held_s"] = fieldOf(picture[0], "held_ms") / 1000.0;
    state.counters["held_engine_ms"] = fieldOf(picture[0], "held_engine_ms");
    memoryCounters(state, out);
}

// The default scene, then the 21 factory presets one after another, each
// once the frame drew the one before with its own programs (empty caches:
// the worker builds them as a performer's frames ask): the resident memory
// after the first preset and after the last (walk_first_mb, rss_mb), what
// a preset adds on average (per_preset_mb), and what holds it at the end.
void BM_ProgramMemoryWalk(benchmark::State& state)
{
    WorkDir work;
    std::string out;
    for (auto _ : state) {
        work.empty();
        out = runProgramChild(work.path, "scene=default seconds=3600 walk=1 memory=1");
    }
    const std::vector<std::string> walk = linesOf(out, "KESTA_BENCH_WALK ");
    if (walk.size() < 2) {
        state.SkipWithError("the program child did not walk the presets");
        return;
    }
    const double first = fieldOf(walk.front(), "rss"), last = fieldOf(walk.back(), "rss");
    state.counters["walk_first_mb"] = first;
    state.counters["per_preset_mb"] = (last - first) / (double)(walk.size() - 1);
    state.counters["walk_s"] = fieldOf(walk.back(), "t");
    memoryCounters(state, out);
}

// 8 layers of 8 other families switched on 8 s after start, with empty
// caches: held frames until their programs are in (held_s), then 30 s of
// frames while the warm-up goes on (it builds the other families and the
// factory presets' programs for minutes on a cold cache), then 10 s with the
// warm-up held: the longest frame of the first window over the median frame
// of the second (longest_over_steady; p95_over_steady beside it), both in
// one child a moment apart, so a machine whose load drifts reads the same.
// lane_share: the warm-up lane's CPU time over the first window's length.
// first_draws: specialised programs drawn for the first time on the frame's
// thread in the first window, and the most CPU time one of those draws
// took (first_draw_ms: the driver makes the main context's code for the
// program then, from the shader cache the worker's draw filled);
// other_textures: first draws in the whole run that found other textures
// bound than the worker drew the program with and were drawn so (the
// driver generated their code anew inside that draw); worst_cpu_ms: the
// most CPU time the main thread spent in one frame from the switch on
// (the frame of the first picture draws every new program for the first
// time).
// KESTA_BENCH_PROGRAM_LOG names a file that gets the child's lines.
void BM_ProgramWarmUpFrames(benchmark::State& state)
{
    WorkDir work;
    std::vector<double> longest, p95, heldSeconds, laneShare, firstDraws, otherTextures, firstDrawMs, worstCpu;
    for (auto _ : state) {
        work.empty();
        const std::string out = runProgramChild(work.path,
                                                "scene=families8 sceneAt=8 seconds=900 during=30 steady=10 frames=1");
        if (const char* log = getenv("KESTA_BENCH_PROGRAM_LOG"))
            if (FILE* f = fopen(log, "w")) {
                fputs(out.c_str(), f);
                fclose(f);
            }
        const std::vector<Frame> frames = framesOf(out);
        const double sceneAt = eventAt(out, "scene"), pictureAt = eventAt(out, "picture");
        const double heldAt = eventAt(out, "held"), steadyAt = eventAt(out, "steady");
        if (sceneAt < 0 || pictureAt < 0 || heldAt < 0 || steadyAt < 0) {
            state.SkipWithError("the program child did not reach its steady frames");
            return;
        }
        std::vector<double> during, steady;
        // First draws of specialised programs on the frame's thread while
        // the warm-up went on, those with other textures than they were
        // warmed with, and the most CPU one of them took.
        int firstBefore = 0, firstAfter = 0, otherDrawn = 0;
        double mostCpu = 0.0;
        double firstMs = 0.0;
        for (const Frame& f : frames) {
            if (f.t <= pictureAt)
                firstBefore = f.firstDraws;
            if (f.t > pictureAt && f.t <= heldAt) {
                during.push_back(f.ms);
                firstAfter = f.firstDraws;
                firstMs = std::max(firstMs, f.firstMs);
            } else if (f.t > steadyAt && !f.held && f.generic == 0) {
                steady.push_back(f.ms);
            }
            otherDrawn = f.otherTextures - f.putOff;
            if (f.t > sceneAt)
                mostCpu = std::max(mostCpu, f.cpu);
        }
        const double steadyMs = median(steady);
        if (steadyMs <= 0 || during.empty()) {
            state.SkipWithError("no frames while the warm-up went on, or none after it");
            return;
        }
        longest.push_back(*std::max_element(during.begin(), during.end()) / steadyMs);
        p95.push_back(quantile(during, 0.95) / steadyMs);
        heldSeconds.push_back(pictureAt - sceneAt);
        const double laneCpu = fieldOf(linesOf(out, "KESTA_BENCH_EVENT held")[0], "lane_cpu") -
                               fieldOf(linesOf(out, "KESTA_BENCH_EVENT picture")[0], "lane_cpu");
        laneShare.push_back(heldAt > pictureAt ? laneCpu / (heldAt - pictureAt) : 0.0);
        firstDraws.push_back(firstAfter - firstBefore);
        otherTextures.push_back(otherDrawn);
        firstDrawMs.push_back(firstMs);
        worstCpu.push_back(mostCpu);
        state.counters["steady_ms"] = steadyMs;
    }
    state.counters["first_draws"] = median(firstDraws);
    state.counters["other_textures"] = median(otherTextures);
    state.counters["first_draw_ms"] = median(firstDrawMs);
    state.counters["worst_cpu_ms"] = median(worstCpu);
    state.counters["longest_over_steady"] = median(longest);
    state.counters["p95_over_steady"] = median(p95);
    state.counters["held_s"] = median(heldSeconds);
    state.counters["lane_share"] = median(laneShare);
}

// 16 base layers from the start; once the warm-up is done the brightness
// moves off 1.0: the longest frame after it (until its program is in) over
// the steady frame before it, and how many frames drew a generic program.
void BM_ProgramGradeCrossing(benchmark::State& state)
{
    WorkDir work;
    std::vector<double> longest;
    int generic = 0;
    for (auto _ : state) {
        work.empty();
        const std::string out = runProgramChild(work.path, "scene=base16 seconds=400 untilWarm=1 gradeAt=-2 frames=1");
        const std::vector<Frame> frames = framesOf(out);
        const double warmAt = eventAt(out, "warm"), gradeAt = eventAt(out, "grade");
        if (warmAt < 0 || gradeAt < 0) {
            state.SkipWithError("the program child did not reach the grade change");
            return;
        }
        std::vector<double> before, after;
        for (const Frame& f : frames) {
            if (f.t > warmAt && f.t <= gradeAt && !f.held)
                before.push_back(f.ms);
            if (f.t > gradeAt) {
                after.push_back(f.ms);
                generic += f.generic > 0 ? 1 : 0;
            }
        }
        if (before.empty() || after.empty()) {
            state.SkipWithError("no frames around the grade change");
            return;
        }
        longest.push_back(*std::max_element(after.begin(), after.end()) / median(before));
        state.counters["steady_ms"] = median(before);
    }
    state.counters["longest_over_steady"] = median(longest);
    state.counters["generic_frames"] = generic;
}

// The default scene in the program as a performer runs it (its UI, the
// warm-up lane held), blocks of 4 s without recording and recording 1080p
// at 30 fps (through ffmpeg) alternating, 3 of each: "x_rate" is the frame
// rate while recording over the rate without (1.0: recording costs
// nothing), from the frames of the blocks (not those that start or stop a
// take). "main_cpu_ms_off/on": the main thread's CPU time a frame.
// "takes_ok": takes that ended with their video saved. Argument 1: the
// takes go to a stand-in that reads the frames and writes an empty video,
// so x_rate is what recording costs without the encoder's CPU time (on a
// CPU renderer the encoder shares the cores with the rasteriser).
void BM_ProgramRecording(benchmark::State& state)
{
    WorkDir work;
    const bool standIn = state.range(0) == 1;
    if (standIn) {
        // Like ffmpeg: the output file is the last argument, the frames come on standard input.
        const fs::path script = work.path / STAND_IN_ENCODER;
        if (FILE* f = fopen(script.c_str(), "w")) {
            fputs("#!/bin/sh\nfor last; do :; done\ncat > /dev/null\nprintf 'stand-in' > \"$last\"\n", f);
            fclose(f);
        }
        fs::permissions(script, fs::perms::owner_all);
    }
    std::vector<double> rates;
    for (auto _ : state) {
        work.empty();
        const std::string out = runProgramChild(work.path, std::string("scene=default seconds=900 blocks=3 frames=1") +
                                                               (standIn ? " standIn=1" : ""));
        if (const char* log = getenv("KESTA_BENCH_PROGRAM_LOG"))
            if (FILE* f = fopen(log, "w")) {
                fputs(out.c_str(), f);
                fclose(f);
            }
        double ms[2] = {0, 0}, cpu[2] = {0, 0};
        int n[2] = {0, 0};
        const std::vector<Frame> frames = framesOf(out);
        for (const Frame& f : frames) {
            if (f.rec < 0 || f.phase < 0 || f.toggled || f.held)
                continue;
            ms[f.rec] += f.ms;
            cpu[f.rec] += f.cpu;
            n[f.rec]++;
        }
        // CPU by owner a frame: each block from the line that ends it and
        // the line before it (after a take, the one after its stop).
        const char* const OWNERS[] = {"loop", "renderer", "recorder", "rest", "ffmpeg"};
        double ownerMs[2][5] = {}, blockFrames[2] = {0, 0};
        std::string from;
        for (const std::string& l : linesOf(out, "KESTA_BENCH_CPU ")) {
            const int phase = (int)fieldOf(l, "phase");
            if (phase == -2) { // after a stop: ffmpeg's time for the take, and the next block's start
                if (!from.empty())
                    ownerMs[1][4] += fieldOf(l, "ffmpeg") - fieldOf(from, "ffmpeg");
                from = l;
                continue;
            }
            if (phase >= 0 && !from.empty()) {
                const int on = phase % 2;
                for (int k = 0; k < 4; k++)
                    ownerMs[on][k] += fieldOf(l, OWNERS[k]) - fieldOf(from, OWNERS[k]);
                for (const Frame& f : frames)
                    blockFrames[on] += f.phase == phase ? 1 : 0;
            }
            from = l;
        }
        for (int on = 0; on < 2; on++)
            for (int k = 0; k < 5; k++)
                if (blockFrames[on] > 0 && (k < 4 || on))
                    state.counters[std::string("cpu_") + OWNERS[k] + (on ? "_on" : "_off")] = ownerMs[on][k] /
                                                                                              blockFrames[on];
        int ok = 0;
        for (const std::string& l : linesOf(out, "KESTA_BENCH_EVENT rec_stop"))
            ok += fieldOf(l, "ok") > 0 ? 1 : 0;
        if (n[0] == 0 || n[1] == 0) {
            state.SkipWithError("the program child did not record (is ffmpeg on PATH?)");
            return;
        }
        rates.push_back((n[1] / ms[1]) / (n[0] / ms[0]));
        state.counters["fps_off"] = 1000.0 * n[0] / ms[0];
        state.counters["fps_on"] = 1000.0 * n[1] / ms[1];
        state.counters["main_cpu_ms_off"] = cpu[0] / n[0];
        state.counters["main_cpu_ms_on"] = cpu[1] / n[1];
        state.counters["takes_ok"] = ok;
    }
    state.counters["x_rate"] = median(rates);
}

} // namespace

// The program child: bench_main calls this instead of the benchmarks when
// the bench re-executes itself with the child's plan set.
bool benchProgramChildWanted() { return getenv(PROGRAM_CHILD_ENV) != nullptr; }

int benchProgramChildMain()
{
    ChildPlan& p = s_child.plan;
    std::string plan = getenv(PROGRAM_CHILD_ENV);
    const std::string scene = [&] {
        const size_t at = (" " + plan).find(" scene=");
        if (at == std::string::npos)
            return std::string("default");
        const size_t end = plan.find(' ', at);
        return plan.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
    }();
    snprintf(p.scene, sizeof p.scene, "%s", scene.c_str());
    auto num = [&](const char* key, double fallback) {
        const double v = fieldOf(plan, key);
        return v == -1.0 && (" " + plan).find(std::string(" ") + key + "=") == std::string::npos ? fallback : v;
    };
    p.sceneAt = num("sceneAt", 0.0);
    p.seconds = num("seconds", 60.0);
    p.gradeAt = num("gradeAt", -1.0);
    p.untilWarm = num("untilWarm", 0.0) > 0;
    p.during = num("during", -1.0);
    p.steady = num("steady", -1.0);
    p.frames = num("frames", 0.0) > 0;
    p.memory = num("memory", 0.0) > 0;
    p.blocks = (int)num("blocks", 0.0);
    p.standIn = num("standIn", 0.0) > 0;
    p.walk = num("walk", 0.0) > 0;
    p.untilOwn = num("untilOwn", 0.0) > 0;
    AppRunOptions options;
    options.onFrame = childOnFrame;
    return appMain(options);
}

BENCHMARK(BM_ProgramMemory)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ProgramBuildPeak)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramMemoryWalk)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramWarmUpFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramGradeCrossing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramRecording)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
