// Building programs away from the frame: a worker thread holds a second GL
// context shared with the main one (made current on the same window),
// compiles and links a program or loads it from the program-binary cache,
// and draws it once with textures of the formats the frame binds on each
// unit, so the driver's code generation is done before the main thread
// draws it. The main thread collects finished programs between frames.
#pragma once

#include <GL/glew.h>
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "render/shaders.h"

// The state of one texture unit that the driver compiles a program for: the
// internal format of the GL_TEXTURE_2D bound there (0: none), whether its
// sides are powers of two, whether it has mip levels, and its sampling.
struct TextureSignature {
    GLint internalFormat;
    bool potWidth, potHeight;
    GLint minFilter, magFilter, wrapS, wrapT;
    GLenum target;          // GL_TEXTURE_2D or GL_TEXTURE_1D_ARRAY (height: its layers)
    bool mipmapped = false; // it has levels beyond the first (the driver's code differs, whatever the filter)
};
bool operator==(const TextureSignature& a, const TextureSignature& b);

constexpr int WARM_UNIT_COUNT = 48;
struct WarmBindings {
    TextureSignature unit[WARM_UNIT_COUNT];
};
// What is bound now on the units among units (bit u: unit u; all by
// default), the others left as they are (main thread; a few GL queries a
// unit).
void warmBindingsCapture(WarmBindings& out, uint64_t units = ~0ull);
// Whether the driver compiles a sampler the same for both: the same format
// and sampling, or no texture on either (the fields of an empty unit do not
// count).
bool textureSignaturesMatch(const TextureSignature& a, const TextureSignature& b);
// A texture's signature in words, for log lines.
void textureSignatureText(const TextureSignature& s, char* out, size_t size);
// The first unit among units (bit u: unit u) whose textures do not match
// (textureSignaturesMatch), or -1.
int warmBindingsFirstDifference(const WarmBindings& a, const WarmBindings& b, uint64_t units);

// A sampler uniform of a program and its texture unit (arrays: count units
// from unit on).
struct ProgramSamplerUnit {
    const char* name;
    int unit;
    int count;
};

struct CompileJob {
    uint64_t ticket = 0; // the caller's name for the job
    std::string name;    // log lines and the cache's lines
    std::string vertex, fragment, defines;
    bool reduce = true; // reduce the fragment by the defines (family programs)
    const ProgramSamplerUnit* samplers = nullptr;
    int samplerCount = 0;
    int targets = 1;             // colour attachments of the frame's target (2 for pattern programs)
    bool firstTargetToo = false; // also warm with only the first attachment drawn to
    WarmBindings warm;           // textures of the frame on each unit
    // A program built already, drawn again with warm (its first draw on the
    // frame's thread found other textures bound than its build drew it
    // with): the job builds nothing, and its result is this program.
    GLuint program = 0;
    // Background work (the warm-up): built on the warm-up lane, a thread of
    // the lowest priority with a context of its own, so the frame's threads
    // keep the cores; a job queued urgent or promoted goes to the worker.
    bool background = false;
    // The caller deletes the program when it collects it (it builds only to
    // fill the program caches): the lane may then delete its context, with
    // what the driver's code generation left there, every few such builds.
    // A background job that is kept pins the lane's context for good.
    bool disposable = false;
};

struct CompileResult {
    uint64_t ticket;
    GLuint program; // 0: the build failed
    ProgramBuildCounts counts;
    unsigned ms;             // time of the build and the warm-up draw
    bool disposable = false; // built by the warm-up lane for a disposable job: delete the program
                             // when collected (its context may be gone by the time it is drawn)
    bool inCaches = false;   // a disposable job whose program the caches hold (the build host built it,
                             // or the program-binary cache had it): no program here, and none is needed
};

// Binds small stand-ins of the given formats on every unit (units without
// a format get no texture), on the calling thread; and deletes the calling
// thread's stand-ins and warm-up objects again.
void warmBindStandIns(const WarmBindings& warm);
void warmReleaseStandIns();

// Builds a job on the calling thread (its context current). With warm the
// program is drawn once into a small target with matching textures; the
// GL objects for that are made on first use, per thread. The driver
// generates the program's code inside that draw call; the draw itself is
// only flushed, never waited for, so a build does not queue behind the
// frames the main thread has handed to the renderer.
GLuint compileJobBuild(const CompileJob& job, bool warm, ProgramBuildCounts* counts);

// Where the worker and its lane build a job first, out of this process (the
// build host, render/build_host.h, registered at start-up): OUTSIDE_BUILT
// once the program is in the program-binary cache and the driver's, and the
// job is then built here from them; OUTSIDE_FAILED when the program does not
// build (the job fails without a build here); OUTSIDE_NOT_RUN when it was not
// built there (the job is built here as before). nullptr: every job is built
// here. A job of a program built already (job.program) is built here. The
// warm-up lane's disposable jobs, which only fill the caches, are not built
// here at all once the caches hold their program: a thread of the lowest
// priority then takes no lock of the driver's that the frame needs.
// OUTSIDE_CACHED: the program-binary cache holds the program already (a
// load here). cancel (may be null): set when a quit no longer wants the
// build; the function then returns soon, OUTSIDE_NOT_RUN.
// The worker's outside builds run on builder threads of their own (no GL),
// several at once where mayStartAnother allows (given how many run; null:
// one at a time), the urgent jobs first (the warm-up lane's builds wait
// while mayStartAnother(-1), the memory alone, says no); the worker's thread then builds
// each here from the caches, in the order they come. idle (may be null) is
// called about once a second on a builder or the lane while it has no job.
enum OutsideBuild { OUTSIDE_NOT_RUN = 0, OUTSIDE_BUILT, OUTSIDE_FAILED, OUTSIDE_CACHED };
typedef OutsideBuild (*OutsideBuildFn)(const CompileJob& job, unsigned* ms, const std::atomic<bool>* cancel);
void compileWorkerSetOutsideBuild(OutsideBuildFn build, bool (*mayStartAnother)(int running) = nullptr,
                                  void (*idle)() = nullptr);
// Builder threads the worker starts (the most builds at once out of the process).
constexpr int COMPILE_WORKER_BUILDERS = 4;
// Outside builds running now on the worker's builders (not the lane's), and the most at once so far.
int compileWorkerOutsideRunning();
int compileWorkerOutsideMostAtOnce();
// Jobs built out of this process so far (OUTSIDE_BUILT).
int compileWorkerOutsideBuilds();

// After a build: the heap keeper is asked to give free heap back to the
// system soon (the driver's code generation of a large program uses
// hundreds of megabytes for a moment, and malloc would keep them). The
// worker and its lane call it after each build; so does a thread that built
// a program itself. It never waits.
void compileReleaseFreeHeap();

// Starts the worker and the warm-up lane with contexts shared with
// mainContext on window (called on the main thread with mainContext
// current; it stays current). Without a second context for the lane, the
// background jobs go to the worker.
// False when no second context could be made or made current: the caller
// then builds on its own thread.
bool compileWorkerStart(SDL_Window* window, SDL_GLContext mainContext);
bool compileWorkerRunning();
// Queues a job: an urgent one (a program a frame waits for) before every
// job that is not, after the urgent ones queued before it.
void compileWorkerSubmit(CompileJob job, bool urgent = false);
// Takes a queued job of the given ticket out of the queue (its result is no
// longer wanted). False when it is not queued (running, built or unknown).
bool compileWorkerCancel(uint64_t ticket);
// Moves a queued job of the given ticket up among the urgent ones (a frame
// now waits for a program the warm-up asked for). False when the job is not
// in the queue (running, built or unknown).
bool compileWorkerPromote(uint64_t ticket);
// Finished builds since the last call, oldest first (main thread).
int compileWorkerCollect(CompileResult* out, int capacity);
// Jobs submitted and not yet collected.
int compileWorkerPending();
// The warm-up lane's context is deleted and made again after this many
// disposable builds, and whenever its queue runs dry, until it builds a job
// that is kept. The lane lets go of it between two jobs; the main thread
// makes the fresh one the next time it collects or waits (a lane whose
// results nobody collects pauses there). Contexts made again so far:
constexpr int WARM_LANE_CONTEXT_JOBS = 4;
int compileWorkerLaneRenewals();
// The driver's code generation leaves in a context what it made there for
// as long as the context lives, so the worker's would grow with every
// program it builds (by hundreds of megabytes over the factory presets).
// Once it has built this many programs on its context and its queue runs
// dry, it lets go of it the same way, and the main thread makes it a fresh
// one. The programs stay (their names belong to every context); the main
// context makes its own code for them at their next draw, from the shader
// cache the worker's draw filled. Contexts made again so far:
constexpr int WORKER_CONTEXT_JOBS = 4;
int compileWorkerRenewals();
// While held, the warm-up lane takes no new job (the one it builds goes on
// to its end), and compileWorkerWaitIdle waits for it in vain: benchmarks
// measure frames without the warm-up beside them.
void compileWorkerHoldLane(bool hold);
// The nice value the warm-up lane's thread takes when it starts (19, the
// lowest priority: the frame's threads go first). Tests that wait for the
// lane set 0: beside a load at normal priority a thread at 19 gets about a
// hundredth of a core, and a wait for the warm-up would last as long as the
// load.
extern int g_compileLaneNice;
// The lane is building a job.
bool compileWorkerLaneBusy();
// CPU seconds the lane's thread has used since it started (0: no lane).
double compileWorkerLaneCpuSeconds();
// Jobs the worker and its warm-up lane have taken from their queues since
// they started.
int compileWorkerJobsTaken();
// Of them, the jobs the worker took from its own queue (its steps; its
// results come back in the same order): the frames' programs, never the
// warm-up's while the lane runs.
int compileWorkerFrontJobsTaken();
// Blocks until every submitted job is built.
void compileWorkerWaitIdle();
// Blocks until a finished build waits to be collected or timeoutMs passed
// (at once when the worker is not running). True when one waits.
bool compileWorkerWaitDone(int timeoutMs);
// Drops the queued jobs, lets the running builds finish, deletes the
// programs nobody collected, joins the threads and deletes their contexts.
// With a grace (graceMs 0 or more: a quit), a thread still running after it
// is not waited for, in a build or on its way out (the warm-up lane's low
// priority makes even that slow on a loaded machine): it is left with its
// context (still current on the window, which must stay too), and the call
// returns false; the process is meant to end without waiting for it, never
// running the destructors of what such a thread may touch. The next start
// waits for left threads first. True when no thread is left. Without a
// grace (negative) every build is waited for.
// A quit's grace: the process ends within a few seconds of a quit, on a
// loaded machine too.
constexpr int COMPILE_WORKER_QUIT_GRACE_MS = 300;
bool compileWorkerStop(int graceMs = -1);
// Called as compileWorkerStop begins, on the thread that calls it (tests:
// what the program has done by then); nullptr: none (the default).
void compileWorkerSetStopHook(void (*hook)());
