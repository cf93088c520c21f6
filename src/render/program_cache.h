// Specialised pattern and post programs by key: held in memory for the
// current shader generation, stored in the program-binary cache on disk,
// built in the background by the compile worker. Until a key's program is
// ready, its layers draw with the generic family program.
#pragma once

#include <GL/glew.h>
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "render/compile_worker.h"
#include "render/program_keys.h"

struct LayerState;
struct MorphSnapshot;

enum ProgramBuildMode {
    PROGRAM_BUILD_BACKGROUND, // on the compile worker (the program's own mode)
    PROGRAM_BUILD_IMMEDIATE,  // at the request, on the calling thread: ready for the same draw
    PROGRAM_BUILD_DEFERRED,   // queued until programCacheBuildPending (tests choose the moment)
};

// Draw with specialised programs (false: every run draws with its generic
// family program, as the reference does).
extern bool g_specialisePrograms;
// Draw the differently keyed runs of one batch as one composite pass (false:
// one pass per run).
extern bool g_compositeRuns;
// Draw consecutive batches of different families in one pass where their
// layers allow it (buildCrossFamilyRuns; false: a pass per batch).
extern bool g_crossFamilyRuns;
extern ProgramBuildMode g_programBuildMode;

// Families whose generic program costs many times a specialised one (index:
// the family type, PROGRAM_FAMILY_EXT for the "pat-bext" program). While a
// run of such a family waits for its own program, the frame keeps the last
// complete picture instead of drawing the run with the generic program.
// Every family but the main pattern program's is marked at start.
constexpr int PROGRAM_FAMILY_EXT = 27;
constexpr int PROGRAM_FAMILY_COUNT = 28;
extern bool g_costlyFamily[PROGRAM_FAMILY_COUNT];
bool programFamilyCostly(const ShaderKey& family);
// A run of any other family, and the post pass, wait the same way while
// their generic program's draw would generate its code on the frame's
// thread (programCacheGenericKnown), and a run with a picture or a clip in
// waits always (its draw by the generic program costs many times its own's).
// False: they draw with the generic program meanwhile (tests that compare
// the two pictures).
extern bool g_cheapRunsWaitForNewCode;

constexpr int PROGRAM_CACHE_CAPACITY = 256;
constexpr int PROGRAM_UNIFORM_CAPACITY = 128;

enum SpecState { SPEC_QUEUED, SPEC_READY, SPEC_FAILED };

// One specialised program. The uniform fields belong to the render graph.
struct SpecProgram {
    bool used; // the slot holds an entry
    bool post; // a post program (postKey) or a pattern program (key)
    ProgramKey key;
    uint64_t postKey;
    uint64_t hash;
    SpecState state;
    GLuint program;     // when ready
    uint64_t ticket;    // its build job
    bool warmUp;        // asked for by the scene warm-up (not by a frame)
    uint32_t lastFrame; // frame it last drew (for eviction)
    int buildOrder;     // when ready or failed: its place among the builds finished since the
                        // cache was cleared (1: the first)
    // Render graph: uniform locations (looked up once), the frame whose
    // per-frame uniforms it holds.
    bool locReady;
    GLint loc[PROGRAM_UNIFORM_CAPACITY];
    int uniformFrame;
    // The textures its build drew it with (the driver's code is for those),
    // and whether the frame's thread has drawn it yet: its first draw there
    // is checked against them (programCacheFirstDraw).
    WarmBindings warm;
    bool warmed;   // built and drawn by the compile worker
    bool drawn;    // drawn on the frame's thread
    bool rewarmed; // drawn again by the worker with the textures its first draw found
};

struct ProgramCacheStats {
    int ready, queued, failed;  // entries now
    int built;                  // builds finished since the cache was cleared
    int cacheHits, cacheMisses; // of those builds, in the program-binary cache
    int warmUpRequested;        // programs the scene warm-up asked for
    int warmUpDone;             // of those, built (or failed) so far
    // First draws on the frame's thread: how many, how many found other
    // textures bound than the program was warmed with, how many of those
    // were put off while the worker drew the program again with them (the
    // rest were drawn, and the driver generated their code again inside
    // that draw), and the most CPU one took (ms).
    int firstDraws, firstDrawsOtherTextures, firstDrawsPutOff;
    float firstDrawCpuMsMax;
    // The builds the picture on screen waits for, for the window's progress
    // line: those finished since the picture was last whole, and those the
    // last frame still waited for (programCacheWaitedFor; both 0 once a
    // frame is whole again). The warm-up's background builds are not among
    // them.
    int buildsDone, buildsLeft;
    int warmedAway; // warm-up builds made on the warm-up lane only to fill the program caches:
                    // their programs were deleted as they came in (the default scene's and those
                    // a frame asked for meanwhile are kept)
};
extern ProgramCacheStats g_programCacheStats;

// The window and main context the compile worker shares (start-up; tests);
// also probes how the driver stores into half-float targets (a small
// program built and drawn on this thread, once a process).
void programCacheInit(SDL_Window* window, SDL_GLContext mainContext);
// Stops the worker and deletes every specialised program (before the
// context goes; safe to call twice). False when the worker or its warm-up
// lane was left inside a build (compileWorkerStop): their contexts and the
// window must stay, and the process is to end without waiting for them.
// quitting: the process ends next, and no build is waited for past a short
// grace (COMPILE_WORKER_QUIT_GRACE_MS); otherwise every build is waited for.
bool programCacheShutdown(bool quitting = false);

// Sampler units the specialised programs are warmed with (pattern and post
// tables of the render graph).
void programCacheSetSamplers(const ProgramSamplerUnit* pattern, int patternCount, const ProgramSamplerUnit* post,
                             int postCount);

// The entry of a key, or null when it was never requested (no side effects).
SpecProgram* programCacheFind(const ProgramKey& key);
SpecProgram* programCacheFindPost(uint64_t postKey);
// Requests a key's program: its build is queued (or done at once in the
// immediate mode) with the textures bound now as the formats to warm with
// (null: the textures bound now are captured). Returns the entry (null when
// the table is full of programs in use).
// A request from a frame is urgent: its build goes before those of the
// warm-up, which asks with urgent false. With the compile worker running,
// a request that is not urgent is built on the worker's warm-up lane at the
// lowest priority, only to fill the program caches: its entry goes when the
// build comes in (unless a frame urged it first: then the worker builds it
// for keeps), and a frame that asks for the key later builds it from the
// caches.
SpecProgram* programCacheRequest(const ProgramKey& key, const WarmBindings* warm = nullptr, bool urgent = true);
SpecProgram* programCacheRequestPost(uint64_t postKey, const WarmBindings* warm = nullptr, bool urgent = true);
// A frame waits for a queued entry: its build moves ahead of the warm-up's
// (no effect on an entry that is not queued or already urgent). While
// builds are held (programCacheHoldBuilds), an entry that waits for the end
// of the hold goes to the compile worker now, warmed with the textures bound
// now (the frame's).
void programCacheUrge(SpecProgram* entry);

// The frame's thread is about to draw entry with its textures bound. On
// the entry's first draw there, the textures on the units its program
// samples are checked against those the worker drew it with: the driver
// keeps a program's code per context and per texture formats, so the
// frame's first draw takes that code from the shader cache the worker's
// draw filled, but generates it anew (many times as long) when the formats
// differ. Then, when mayWait is set (the frame can keep its last picture)
// and the program was not drawn again before, the worker draws it again
// with the textures bound now and the entry is queued until that is done:
// FIRST_DRAW_WAIT, and the frame does not draw it. Otherwise, on a first
// draw, the draw's CPU time is taken (FIRST_DRAW_NOW:
// programCacheFirstDrawEnd follows the draw call); FIRST_DRAW_NONE when
// the entry was drawn before.
enum FirstDraw { FIRST_DRAW_NONE, FIRST_DRAW_NOW, FIRST_DRAW_WAIT };
FirstDraw programCacheFirstDrawBegin(SpecProgram* entry, bool mayWait);
// Before a frame draws: whether entry's first draw here is put off (as
// programCacheFirstDrawBegin with mayWait would: other textures than the
// worker drew it with, the worker draws it again, the entry queued); no
// effect otherwise, and its first draw goes on as before.
bool programCacheFirstDrawPutOff(SpecProgram* entry);
void programCacheFirstDrawEnd(SpecProgram* entry);

// Generic programs (the family programs and the generic post program) on
// the frame's thread. The driver keeps a program's code per context, per
// texture formats on the units it samples and per set of draw buffers: the
// first draw of a generic program with textures it was not drawn with there
// generates its code inside that draw call (seconds for the larger family
// programs, the frame waiting). programCacheGenericKnown says whether the
// frame's thread drew program with the textures bound now into as many draw
// buffers (targets); programCacheGenericDrawn records such a draw (at most
// GENERIC_DRAWS_KEPT, the oldest forgotten first; a new shader generation,
// and a family program replaced, forget theirs; programCacheClear does not,
// since it deletes no family program).
constexpr int GENERIC_DRAWS_KEPT = 32;
bool programCacheGenericKnown(GLuint program, bool post, int targets);
void programCacheGenericDrawn(GLuint program, bool post, int targets);

// The sources of a key's build job (no GL): its name, the vertex text, the
// fragment before its reduction by the defines, the define block and
// reduce. halfTrunc: the driver's half-float targets store toward zero
// (KS_HALF_TRUNC where the key has cuts). False when a tool file is missing.
bool programKeySources(const ProgramKey& key, bool halfTrunc, CompileJob& job);
// The same for a post key (the whole post.glsl with the switches after its
// version line, not reduced).
bool postKeySources(uint64_t postKey, CompileJob& job);

// Main thread, once a frame before drawing: takes the finished builds in
// and drops every program of an older shader generation.
void programCachePoll();
// Family programs a start-up left pending (reloadShadersFirst) build here
// too, warmed with the given texture formats, and go into their globals at
// the poll that collects them. programCacheBuildFamilies queues every one
// not queued yet (counted with the warm-up's requests; returns how many);
// programCacheFamiliesToQueue says how many that would be. With the compile
// worker running, those builds only fill the caches (on its warm-up lane):
// the families stay pending until a frame needs one (programCacheUrgeFamily
// then has the worker build it, for keeps), and are not queued again.
int programCacheBuildFamilies(const WarmBindings& warm);
int programCacheFamiliesToQueue();
// A frame waits for a pending family program: its build moves ahead of the
// warm-up's (queued now, urgently, when it was not queued yet).
void programCacheUrgeFamily(GLuint* global, const WarmBindings& warm);
// A frame that has no picture to keep needs a pending family program: it is
// built now, on this thread. True when the global holds a program.
bool programCacheBuildFamilyNow(GLuint* global, const WarmBindings& warm);

// Start-up: background builds wait (in their order) until the hold ends,
// so the worker does not take the CPU from the first frame's programs. The
// builds a frame waits for (urgent requests, programCacheUrge,
// programCacheUrgeFamily) go to the worker meanwhile as at any time.
void programCacheHoldBuilds(bool hold);
bool programCacheBuildsHeld();
// The builds a frame asks for go to the compile worker: the background
// mode, with a worker running (started here when it was not tried yet).
bool programCacheBuildsOnWorker();
// The start-up's first frame (no picture yet, builds held) needs this
// queued entry and no compile worker runs (programCacheBuildsOnWorker
// false): it is built now, on this thread, out of the held queue, so the
// frame draws with it rather than with the generic program (whose code
// generation alone costs many times the small program's build). True when
// the entry is ready.
bool programCacheBuildHeldNow(SpecProgram* entry);
// Family programs a start-up built without drawing them: each is built
// again in the background (a hit in the program-binary cache), drawn once
// there, and then takes the place of the one in its global, so a layer that
// falls back to it later does not pay for its code generation in a frame.
// Queued behind the urgent builds; returns how many were queued.
int programCacheWarmFamilies(GLuint* const* globals, int count, const WarmBindings& warm);

// What the picture on screen waits for (the window's progress line,
// buildsDone and buildsLeft): the frame names each queued program whose run
// it leaves out, or for which it holds the picture (a run's own program, the
// post program, a family program it urged), and says at its end whether the
// picture is whole (no run left out, not held): then the count starts again
// from 0. A named build that comes in counts as done until then.
void programCacheWaitedFor(const SpecProgram* entry);
void programCacheFamilyWaitedFor(const GLuint* global);
void programCacheFrameEnd(bool pictureWhole);

// Deferred mode: builds every queued program now (on this thread).
void programCacheBuildPending();
// Deferred mode: builds the first `count` queued programs, urgent ones
// first, as the worker would take them (tests step the worker with it).
// Returns how many were built.
int programCacheBuildNext(int count);
// Background mode: waits until the worker has built everything queued, then
// polls. Other modes: builds what is queued.
void programCacheWaitIdle();
// Deletes every specialised program (a new shader generation, tests).
void programCacheClear();
// A count that grows whenever a build a frame may draw with comes in (a
// specialised program ready or failed, a family program installed, a
// program drawn again) and when the table is cleared: a frame that was
// held waits on nothing else.
int programCacheArrivals();
// Number of entries (any state).
int programCacheCount();

// ---------------------------------------------------------------------------
// Warm-up: the keys of whole scenes (the default scene, the factory presets)
// ---------------------------------------------------------------------------

// The run keys and the post key a scene of `count` layers would draw with
// (the media and skin slots as the frame would patch them when every image,
// text and video layer has its picture). passFamily: family of each pass.
// Returns the number of keys written (capacity >= count). With cross, the
// keys of the cross-family runs that merge several of those runs go there
// (capacity >= count; *crossCount of them, the last one covering the top
// run when *crossTop).
int sceneProgramKeys(const LayerState* sceneLayers, int count, const ShaderKey* passFamily, ProgramKey* keys,
                     ProgramKey* cross = nullptr, int* crossCount = nullptr, bool* crossTop = nullptr);
// A program the scene warm-up requests: a pattern key, or a post key.
struct WarmUpRequest {
    bool post = false;
    ProgramKey key = {};
    uint64_t postKey = 0;
};
// The scenes the warm-up covers after the default scene (the factory
// presets): how many, and the function that writes scene 0..count-1 (false:
// that one does not convert). Registered at start-up; without it the
// warm-up covers the default scene only.
typedef bool (*WarmUpSceneFn)(int index, MorphSnapshot& s);
void programCacheSetWarmUpScenes(WarmUpSceneFn scene, int count);
// What the scene warm-up requests, in order, each once (no GL): the runs and
// the post key of the default scene and of every factory preset, then the
// graded top runs, then the cross-family runs. passFamily: the family that
// draws each pass (PASS_COUNT entries).
std::vector<WarmUpRequest> programCacheWarmUpList(const ShaderKey* passFamily);
// Requests the programs of the default scene and of every factory preset
// that converts to a scene, and the post programs they need; returns how
// many requests were new.
int programCacheWarmUpScenes();
