// Building programs in a child process ("kesta-build-host"). A CPU
// renderer generates a program's code inside its first draw, on the thread
// that draws, with hundreds of megabytes for a moment for a large program;
// in this process that memory would add to the program's, and the renderer
// would do that work in turn with the frame's draws. A child compiles and
// links the program of a compile job (into the program-binary cache), draws
// it once with the job's textures (the driver keeps the code it generated in
// its own shader cache) and answers; the compile worker then builds the job
// in this process from both caches: a load and a draw of a few
// milliseconds, with little memory. A child serves one thread and builds
// many jobs, one after another, so its start is paid once; it ends by itself
// once idle, after a few builds or once it holds much memory, and the next
// build starts another.
//
// A child is watched while it builds: one that uses no CPU time for a while
// (stopped, or hung on something outside it) or much more than a build takes
// is ended and the job built here, with a log line; one that ends near its
// memory limit fails the job. Its log lines reach this program's log.
//
// Threads: buildHostBuild is for the compile worker's threads and its
// warm-up lane (each has its own child and waits for it); the checks for
// the main thread at start-up.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "render/compile_worker.h"

// The child's program (nullptr or "": none; builds stay in this process).
void buildHostSetProgram(const char* path);
std::string buildHostProgram();

// A build in the child runs at most this long (wall clock), and takes at
// most the CPU time a build usually takes many times over: past either the
// child is ended. Its bound of CPU time is BUILD_HOST_SPIN_FACTOR times the
// longest a child's build has taken in this run, at least
// BUILD_HOST_SPIN_MIN_CPU_SECONDS (the largest program's build on a cold
// cache takes a few seconds) and at most BUILD_HOST_CPU_SECONDS.
constexpr double BUILD_HOST_WALL_SECONDS = 600.0;
constexpr double BUILD_HOST_CPU_SECONDS = 240.0;
constexpr double BUILD_HOST_SPIN_MIN_CPU_SECONDS = 20.0;
constexpr double BUILD_HOST_SPIN_FACTOR = 4.0;
// The bound now; its least (BUILD_HOST_SPIN_MIN_CPU_SECONDS; tests of a
// child that spins set less).
double buildHostSpinCpuSeconds();
extern double g_buildHostSpinMinCpuSeconds;
// A child that uses no CPU time for this long while it builds (stopped, or
// waiting on something that does not come) is ended; the child of a thread
// below the process's priority (the warm-up lane's, which a busy machine
// may starve for long, and which no frame waits for) gets
// BUILD_HOST_STALL_BACKGROUND_SECONDS. One found stopped (a stop signal)
// is ended once it has been for BUILD_HOST_STOPPED_SECONDS.
constexpr double BUILD_HOST_STALL_SECONDS = 4.0;
constexpr double BUILD_HOST_STALL_BACKGROUND_SECONDS = 60.0;
constexpr double BUILD_HOST_STOPPED_SECONDS = 1.0;
// A job whose child died or was ended goes to a new child (BUILD_HOST_TRIES
// children in all) before this process builds it: a build here shares the
// renderer with the frame's draws. After BUILD_HOST_FAILURES_TO_REST
// children in a row ended without building (killed, crashed, stopped, past
// a bound, unable to start), no child is started for
// BUILD_HOST_REST_SECONDS, with one log line: the jobs build here meanwhile.
constexpr int BUILD_HOST_TRIES = 2;
constexpr int BUILD_HOST_FAILURES_TO_REST = 2;
constexpr double BUILD_HOST_REST_SECONDS = 60.0;
// The nice value of a child that builds for a thread below the process's
// priority (the warm-up lane, at 19): its builds take little CPU each where
// the driver's cache holds their code, and at 19 a busy machine held each
// for seconds; at 10 the threads of the process's priority still get about
// nine tenths of what the two compete for.
constexpr int BUILD_HOST_BACKGROUND_NICE = 10;
// A child's address space (RLIMIT_AS, MB). The driver reserves about
// 1.7 GB of it at the start, and the build of the largest family program
// adds its code generation's. A child that ends past three quarters of it
// fails its job (the build would take as much here).
constexpr int BUILD_HOST_MEMORY_MB = 4096;
// The limit the children run under (MB): BUILD_HOST_MEMORY_MB, or 0 (none)
// in an AddressSanitizer build, whose runtime reserves terabytes of address
// space for its shadow as the child starts (there the memory figures gate no
// build either: its processes hold several times what the program's do).
int buildHostMemoryLimitMb();
// A child ends after this many builds, or once it holds more than
// BUILD_HOST_CHILD_KEEP_MB of memory after one, or after
// BUILD_HOST_IDLE_SECONDS without a job.
constexpr int BUILD_HOST_CHILD_BUILDS = 256;
constexpr int BUILD_HOST_CHILD_KEEP_MB = 384;
constexpr double BUILD_HOST_IDLE_SECONDS = 10.0;
// The largest request a child reads (the sources of a family program are a
// few hundred kilobytes).
constexpr long long BUILD_HOST_REQUEST_MAX_BYTES = 64ll << 20;
// The program and its build children together stay under
// BUILD_HOST_TOTAL_MB: a build beside another starts only while what they
// hold leaves BUILD_HOST_BUILD_MB (a large build's peak) below it, and idle
// children end; one build may always run. At most BUILD_HOST_PARALLEL builds at once, and no more
// than half the cores the process may use (platformUsableCores: its affinity,
// a cgroup's CPU quota).
constexpr int BUILD_HOST_TOTAL_MB = 1536;
constexpr int BUILD_HOST_BUILD_MB = 640;
constexpr int BUILD_HOST_PARALLEL = 4;
// Main thread, once a frame: whether the scene's media are still coming in
// (pictures decoding or being made, clips opening). Their memory is not in
// the program's yet: a build beside another waits until they are in and
// two seconds have passed.
void buildHostNoteMediaLoading(bool loading);
// Whether a build may start beside `running` others now (cores and memory;
// running < 0: memory alone, for a build of the warm-up's, which may wait).
bool buildHostMayStartAnother(int running);
// The calling thread has no job for a while: its child ends when the
// program and its children leave no room for a build beside them (it ends
// by itself after BUILD_HOST_IDLE_SECONDS otherwise, and is reaped here).
void buildHostIdle();
// Children running now, and the memory they add to the program's (MB, their
// proportional share: the libraries they share with it count in part).
int buildHostChildren();
int buildHostChildrenMemoryMb();

// Builds job in a child and waits for it to end (at most
// BUILD_HOST_WALL_SECONDS a child): OUTSIDE_BUILT when the program is in the
// caches, OUTSIDE_FAILED when it does not compile or link (it would not here
// either), OUTSIDE_CACHED when the program-binary cache holds it already,
// OUTSIDE_NOT_RUN when there is no child program or program-binary cache,
// the disk of either cache has no room for what a child would leave there
// (driverCacheRoom), the children rest after failing, or both children it
// went to ended without an answer (they could not start or make a context,
// crashed, were killed or ran past a bound): the caller builds it here. ms:
// the time it took.
OutsideBuild buildHostBuild(const CompileJob& job, unsigned* ms, const std::atomic<bool>* cancel = nullptr);
// Whether the driver keeps a shader cache on disk (MESA_SHADER_CACHE_DISABLE
// not set): without one the child's code generation would not reach this
// process, and every job is built here.
bool buildHostDriverCacheOn();
// The driver's shader cache folder (MESA_SHADER_CACHE_DIR, else
// $XDG_CACHE_HOME or ~/.cache, with "mesa_shader_cache" under it).
std::string buildHostDriverCacheDir();
// Start-up, before the first GL context: when the driver's cache folder
// cannot be made or written, its disk has no room (driverCacheRoom: bytes or
// file entries), or the index the driver maps cannot be given its blocks
// (driverCacheBackIndex), the driver's disk cache is turned off for this run
// (MESA_SHADER_CACHE_DISABLE), with a log line, and builds stay in this
// process; buildHostStart then gives that reason. False then, with the
// reason in why.
bool buildHostCheckDriverCache(std::string* why = nullptr);
// Whether this renderer draws on the CPU, where another context's build
// waits for the frame's draws (and they for it): only then do builds go to
// the child; a GPU driver builds in this process as before.
bool buildHostRendererSerialises(const char* renderer);
// Main thread, once the GL context is made: the renderer's name. Returns
// why builds stay in this process although the renderer would want them out
// (the start-up's check turned the driver's cache off, the child's program
// is missing or not executable, the program-binary cache is off), for the
// performer to be told once; nullptr when they go out, or need not.
const char* buildHostStart(const char* renderer);
// Builds go to the child (a CPU renderer, its program there, both caches on).
bool buildHostInUse();
// Builds the child ended with OUTSIDE_BUILT, children started, and
// children that ended without building (tests).
int buildHostBuilt();
int buildHostStarted();
int buildHostFailed();
// Whether the children rest now (BUILD_HOST_REST_SECONDS after failing);
// the failures and the rest forgotten (tests).
bool buildHostResting();
void buildHostForgetFailures();
// Main thread, once a frame: the reason, once a run, why the builds came
// back into this process for a cause the performer should know of (the
// disk of a cache filled up), for a notice; nullptr otherwise.
const char* buildHostNotice();
// Main thread: the performer's notice that programs build inside the
// program, for why (nothing for nullptr).
void buildHostToast(const char* why);

// A compile job as the child reads it, with the folder of the
// program-binary cache (no GL). The decoded job's samplers point into
// `names` and `units`, which live as long as the job is used.
std::string buildHostEncode(const CompileJob& job, const char* cacheDir);
struct BuildHostRequest {
    CompileJob job;
    std::string cacheDir;
    std::vector<std::string> names;
    std::vector<ProgramSamplerUnit> units;
};
bool buildHostDecode(const std::string& text, BuildHostRequest& out);
