// The build host: the request it reads, the child it runs.
#include "render/build_host.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/toast.h"
#include "platform/limited_child.h"
#include "platform/platform.h"
#include "render/driver_cache.h"
#include "render/preprocess.h"
#include "render/shaders.h"

namespace {

// An AddressSanitizer build: its runtime reserves terabytes of address space
// for its shadow, and its processes hold several times the memory of the
// program's own build (the shadow, the freed blocks it keeps, the red zones):
// the children run without an address-space limit, and the memory figures
// gate no build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

std::mutex s_programMutex;
std::string s_program; // the child's program (under s_programMutex)
std::atomic<int> s_built{0}, s_started{0};
std::atomic<bool> s_inUse{true}; // buildHostStart's verdict (true until it is made: tests)

// The children running now, for the memory they hold (under s_liveMutex).
std::mutex s_liveMutex;
constexpr int LIVE_CAPACITY = 16;
const LimitedChild* s_live[LIVE_CAPACITY];
int s_liveCount = 0;

void liveAdd(const LimitedChild* c)
{
    std::lock_guard<std::mutex> lock(s_liveMutex);
    if (s_liveCount < LIVE_CAPACITY)
        s_live[s_liveCount++] = c;
}

void liveRemove(const LimitedChild* c)
{
    std::lock_guard<std::mutex> lock(s_liveMutex);
    for (int k = 0; k < s_liveCount; k++)
        if (s_live[k] == c) {
            s_live[k] = s_live[--s_liveCount];
            return;
        }
}

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- the request: "<field> <bytes>\n<bytes>\n" and "<field> <number>\n" lines ----

void putText(std::string& out, const char* field, const std::string& text)
{
    char head[64];
    snprintf(head, sizeof head, "%s %zu\n", field, text.size());
    out += head;
    out += text;
    out += '\n';
}

void putNumber(std::string& out, const char* field, long long n)
{
    char line[64];
    snprintf(line, sizeof line, "%s %lld\n", field, n);
    out += line;
}

struct Reader {
    const std::string& s;
    size_t at = 0;
    bool ok = true;

    // The next line's field name and number.
    long long number(const char* field)
    {
        const size_t len = strlen(field);
        if (!ok || s.compare(at, len, field) != 0 || at + len >= s.size() || s[at + len] != ' ') {
            ok = false;
            return 0;
        }
        char* end = nullptr;
        const long long n = strtoll(s.c_str() + at + len + 1, &end, 10);
        if (!end || *end != '\n') {
            ok = false;
            return 0;
        }
        at = (size_t)(end - s.c_str()) + 1;
        return n;
    }
    std::string text(const char* field)
    {
        const long long n = number(field);
        if (!ok || n < 0 || (size_t)n > s.size() - at || at + (size_t)n >= s.size() || s[at + (size_t)n] != '\n') {
            ok = false;
            return std::string();
        }
        std::string t = s.substr(at, (size_t)n);
        at += (size_t)n + 1;
        return t;
    }
};

} // namespace

bool buildHostDriverCacheOn() { return driverCacheOn(); }

std::string buildHostEncode(const CompileJob& job, const char* cacheDir)
{
    std::string out = "kesta-build 1\n";
    putText(out, "cache", cacheDir ? cacheDir : "");
    putText(out, "name", job.name);
    putText(out, "vertex", job.vertex);
    putText(out, "fragment", job.fragment);
    putText(out, "defines", job.defines);
    putNumber(out, "reduce", job.reduce ? 1 : 0);
    putNumber(out, "targets", job.targets);
    putNumber(out, "firstTargetToo", job.firstTargetToo ? 1 : 0);
    putNumber(out, "samplers", job.samplerCount);
    for (int k = 0; k < job.samplerCount; k++) {
        putText(out, "sampler", job.samplers[k].name);
        putNumber(out, "unit", job.samplers[k].unit);
        putNumber(out, "count", job.samplers[k].count);
    }
    for (const TextureSignature& t : job.warm.unit) {
        char line[160];
        snprintf(line, sizeof line, "tex %d %d %d %d %d %d %d %u %d\n", (int)t.internalFormat, t.potWidth ? 1 : 0,
                 t.potHeight ? 1 : 0, (int)t.minFilter, (int)t.magFilter, (int)t.wrapS, (int)t.wrapT,
                 (unsigned)t.target, t.mipmapped ? 1 : 0);
        out += line;
    }
    out += "end\n";
    return out;
}

bool buildHostDecode(const std::string& text, BuildHostRequest& out)
{
    out = BuildHostRequest();
    const char* MAGIC = "kesta-build 1\n";
    if (text.compare(0, strlen(MAGIC), MAGIC) != 0)
        return false;
    Reader r{text, strlen(MAGIC)};
    CompileJob& job = out.job;
    out.cacheDir = r.text("cache");
    job.name = r.text("name");
    job.vertex = r.text("vertex");
    job.fragment = r.text("fragment");
    job.defines = r.text("defines");
    job.reduce = r.number("reduce") != 0;
    job.targets = (int)r.number("targets");
    job.firstTargetToo = r.number("firstTargetToo") != 0;
    const long long samplers = r.number("samplers");
    if (!r.ok || samplers < 0 || samplers > WARM_UNIT_COUNT)
        return false;
    for (long long k = 0; k < samplers && r.ok; k++) {
        out.names.push_back(r.text("sampler"));
        const int unit = (int)r.number("unit"), count = (int)r.number("count");
        if (unit < 0 || count < 1 || unit + count > WARM_UNIT_COUNT)
            return false;
        out.units.push_back({nullptr, unit, count});
    }
    for (size_t k = 0; k < out.units.size(); k++)
        out.units[k].name = out.names[k].c_str();
    job.samplers = out.units.data();
    job.samplerCount = (int)out.units.size();
    for (TextureSignature& t : job.warm.unit) {
        int f, pw, ph, minF, magF, ws, wt, mip, used = 0;
        unsigned target;
        if (!r.ok ||
            sscanf(text.c_str() + r.at, "tex %d %d %d %d %d %d %d %u %d\n%n", &f, &pw, &ph, &minF, &magF, &ws, &wt,
                   &target, &mip, &used) != 9 ||
            used == 0)
            return false;
        r.at += (size_t)used;
        t.internalFormat = f;
        t.potWidth = pw != 0;
        t.potHeight = ph != 0;
        t.minFilter = minF;
        t.magFilter = magF;
        t.wrapS = ws;
        t.wrapT = wt;
        t.target = target == GL_TEXTURE_1D_ARRAY ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_2D;
        t.mipmapped = mip != 0;
    }
    return r.ok && text.compare(r.at, std::string::npos, "end\n") == 0 && job.targets >= 1 && job.targets <= 2 &&
           !job.vertex.empty() && !job.fragment.empty();
}


namespace {

// The nice value of the calling thread where it runs below the process's
// priority (the warm-up lane), else 0.
int threadNiceBelowProcess()
{
    errno = 0;
    const int self = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
    const int process = getpriority(PRIO_PROCESS, (id_t)getpid());
    return errno == 0 && self > process ? self : 0;
}

bool threadBelowProcess() { return threadNiceBelowProcess() > 0; }

// The starter: a thread at the process's priority (made by buildHostStart,
// on the main thread) that starts the children of threads below it. A child
// ends when the thread that started it does; the starter lasts as long as
// the process. Its one request under s_starterMutex.
struct Starter {
    std::mutex mutex;
    std::condition_variable wake, done;
    bool running = false;
    LimitedChild* child = nullptr; // the request: where the child goes
    const char* const* argv = nullptr;
    LimitedChildLimits limits;
    bool finished = false, ok = false;
};
// (never destroyed: its thread waits on it to the end of the process)
Starter& s_starter = *new Starter;

void starterMain()
{
    Starter& st = s_starter;
    pthread_setname_np(pthread_self(), "kesta-starter");
    std::unique_lock<std::mutex> lock(st.mutex);
    for (;;) {
        st.wake.wait(lock, [&] { return st.child && !st.finished; });
        st.ok = limitedChildStart(*st.child, st.argv, st.limits, std::string(), nowSeconds());
        st.finished = true;
        st.done.notify_all();
    }
}

// Starts a child through the starter (false: no starter, or the start failed:
// child.error says why when it did).
bool starterStart(LimitedChild& child, const char* const* argv, const LimitedChildLimits& limits)
{
    Starter& st = s_starter;
    std::unique_lock<std::mutex> lock(st.mutex);
    if (!st.running)
        return false;
    // (one request at a time: the lane is its only user)
    st.done.wait(lock, [&] { return !st.child; });
    st.child = &child;
    st.argv = argv;
    st.limits = limits;
    st.finished = false;
    st.wake.notify_all();
    st.done.wait(lock, [&] { return st.finished; });
    st.child = nullptr;
    st.done.notify_all();
    return st.ok;
}

// The child of the calling thread: started at its first build, kept for
// the next ones while it runs.
struct HostChild {
    LimitedChild child;
    std::string program, cacheDir; // what it was started with
    std::string line;              // what it said after its last full line
    double addressMb = 0;          // its address space at the last look
    bool live = false;

    void end()
    {
        if (child.state == LIMITED_CHILD_RUNNING)
            limitedChildKill(child);
        if (live)
            liveRemove(&child);
        live = false;
    }
    ~HostChild() { end(); }
};
thread_local HostChild t_host;

// The answers a child gives, and what its other lines are.
enum Answer { ANSWER_NONE, ANSWER_BUILT, ANSWER_FAILED, ANSWER_IDLE };

// Takes the whole lines the child wrote: its answer, or its log lines,
// which go to this program's log as its own.
Answer takeLines(HostChild& h)
{
    h.line += h.child.output;
    h.child.output.clear();
    Answer answer = ANSWER_NONE;
    size_t at = 0, end;
    while (answer == ANSWER_NONE && (end = h.line.find('\n', at)) != std::string::npos) {
        const std::string line = h.line.substr(at, end - at);
        at = end + 1;
        if (line == "build-host: built")
            answer = ANSWER_BUILT;
        else if (line == "build-host: failed")
            answer = ANSWER_FAILED;
        else if (line == "build-host: idle")
            answer = ANSWER_IDLE;
        else if (!line.empty())
            logWrite(LOG_CH_SHADERS, LOG_LEVEL_INFO, "%s\n", line.c_str());
    }
    h.line.erase(0, at);
    if (h.line.size() > LIMITED_CHILD_OUTPUT_CAP) { // (a line without an end)
        logWrite(LOG_CH_SHADERS, LOG_LEVEL_INFO, "%.200s...\n", h.line.c_str());
        h.line.clear();
    }
    return answer;
}

// The thread's child, started when it has none (or one of another program
// or cache folder). False when it cannot start.
bool hostChildReady(HostChild& h, const std::string& program, const char* cacheDir, const char* name)
{
    limitedChildPoll(h.child, nowSeconds()); // (one that ended by itself since its last build)
    if (takeLines(h) == ANSWER_IDLE ||
        (h.child.state == LIMITED_CHILD_RUNNING && (h.program != program || h.cacheDir != cacheDir)))
        h.end();
    if (h.child.state == LIMITED_CHILD_RUNNING)
        return true;
    h.end();
    // A thread below the process's priority (the warm-up lane) has its child
    // started at the process's priority: the child's start (its window, its
    // context, the driver's set-up) would take many times a build where a
    // busy machine leaves such a thread little time. The child then lowers
    // itself for its builds (BUILD_HOST_BACKGROUND_NICE).
    // (the driver's index of its cache made again since the start, by a
    // performer who emptied the folder, would be mapped sparse)
    char why[256];
    if (!driverCacheBackIndex(buildHostDriverCacheDir(), why, sizeof why)) {
        logWarn(LOG_CH_WORKER, "[build-host] %s: no child (%s); built here\n", name, why);
        return false;
    }
    const int nice = std::min(threadNiceBelowProcess(), BUILD_HOST_BACKGROUND_NICE);
    const std::string niceArg = std::to_string(nice);
    const char* argv[] = {program.c_str(), nice > 0 ? niceArg.c_str() : nullptr, nullptr};
    LimitedChildLimits limits;
    limits.addressSpaceMb = buildHostMemoryLimitMb();
    limits.persistent = true;
    if (!(nice > 0 && starterStart(h.child, argv, limits)) &&
        !limitedChildStart(h.child, argv, limits, std::string(), nowSeconds())) {
        logWarn(LOG_CH_WORKER, "[build-host] %s: no child (%s); built here\n", name, h.child.error);
        return false;
    }
    s_started++;
    h.program = program;
    h.cacheDir = cacheDir;
    h.line.clear();
    h.addressMb = 0;
    h.live = true;
    liveAdd(&h.child);
    return true;
}


std::atomic<double> s_mediaSettledAt{0.0}; // when the scene's media were last seen coming in

// Whether the program and its children leave room for a large build.
bool roomForABuild()
{
    if (nowSeconds() < s_mediaSettledAt.load() + 2.0)
        return false; // (what the media take is not in the figures yet)
    if (SANITIZED)
        return true;
    long size = 0, resident = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    const int programMb = (int)(resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024);
    return programMb + buildHostChildrenMemoryMb() + BUILD_HOST_BUILD_MB <= BUILD_HOST_TOTAL_MB;
}

} // namespace

void buildHostSetProgram(const char* path)
{
    std::lock_guard<std::mutex> lock(s_programMutex);
    s_program = path ? path : "";
}

std::string buildHostProgram()
{
    std::lock_guard<std::mutex> lock(s_programMutex);
    return s_program;
}

std::string buildHostDriverCacheDir() { return driverCacheDir(); }

namespace {
char s_driverCacheOffWhy[256] = {}; // why the start-up's check turned the driver's cache off ("": it did not)
} // namespace

bool buildHostCheckDriverCache(std::string* why)
{
    s_driverCacheOffWhy[0] = '\0';
    if (!buildHostDriverCacheOn())
        return true; // (off already: nothing relies on it)
    const std::string dir = buildHostDriverCacheDir();
    std::error_code made, ec;
    std::filesystem::create_directories(dir, made);
    char reason[256] = {};
    if (!std::filesystem::is_directory(dir, ec)) {
        snprintf(reason, sizeof reason, "%s cannot be made (%s)", dir.c_str(),
                 made ? made.message().c_str() : "not a folder");
    } else if (access(dir.c_str(), W_OK | X_OK) != 0) {
        snprintf(reason, sizeof reason, "%s cannot be written", dir.c_str());
    } else if (!driverCacheRoom(dir.c_str(), reason, sizeof reason)) {
        // (less than the room a cache needs: bytes or file entries)
    } else if (!driverCacheBackIndex(dir, reason, sizeof reason)) {
        // (its index would be mapped with pages the disk cannot back)
    } else {
        // A file written and removed again: the folder takes files.
        const std::string probe = dir + "/.kesta-probe-" + std::to_string(getpid());
        FILE* f = fopen(probe.c_str(), "wb");
        const bool wrote = f && fwrite("kesta", 1, 5, f) == 5;
        const bool closed = f && fclose(f) == 0;
        unlink(probe.c_str());
        if (!wrote || !closed)
            snprintf(reason, sizeof reason, "%s does not take files", dir.c_str());
    }
    if (!reason[0])
        return true;
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    snprintf(s_driverCacheOffWhy, sizeof s_driverCacheOffWhy, "%s", reason);
    logWarn(LOG_CH_WORKER,
            "[build-host] The driver's shader cache is off for this run (%s): programs build in this process\n",
            reason);
    if (why)
        *why = reason;
    return false;
}

bool buildHostRendererSerialises(const char* renderer)
{
    // Mesa's CPU renderers (llvmpipe, softpipe, the OpenSWR one) and the
    // CPU Vulkan one under a GL layer.
    static const char* const CPU_RENDERERS[] = {"llvmpipe", "softpipe", "SWR", "lavapipe"};
    if (!renderer)
        return false;
    for (const char* name : CPU_RENDERERS)
        if (strstr(renderer, name))
            return true;
    return false;
}

const char* buildHostStart(const char* renderer)
{
    static char why[256];
    s_inUse = false;
    if (!buildHostRendererSerialises(renderer)) {
        logInfo(LOG_CH_WORKER, "[build-host] Not used: the renderer (%s) builds beside the frame's draws\n",
                renderer ? renderer : "unknown");
        return nullptr;
    }
    const std::string program = buildHostProgram();
    const char* missing = nullptr;
    if (s_driverCacheOffWhy[0]) {
        missing = s_driverCacheOffWhy; // (the program cache may fail on the same disk: this is the cause)
    } else if (!buildHostDriverCacheOn()) {
        // Off before the start (MESA_SHADER_CACHE_DISABLE): whoever set it
        // chose builds in the process; the driver then keeps no program
        // binaries either, which is no fault of the program cache's folder.
        logInfo(LOG_CH_WORKER, "[build-host] Not used: the driver keeps no shader cache on disk "
                               "(MESA_SHADER_CACHE_DISABLE is set)\n");
        return nullptr;
    } else if (program.empty())
        missing = "no kesta-build-host beside the program";
    else if (access(program.c_str(), X_OK) != 0)
        missing = errno == EACCES ? "kesta-build-host is not executable" : "kesta-build-host is missing";
    else if (!g_shaderCacheEnabled)
        missing = shaderCacheOffWhy()[0] ? shaderCacheOffWhy() : "the program cache is off";
    if (missing) {
        snprintf(why, sizeof why, "%s", missing);
        logWarn(LOG_CH_WORKER,
                "[build-host] Programs build in this process (%s): the picture may pause while they "
                "build\n",
                missing);
        return why;
    }
    s_inUse = true;
    std::lock_guard<std::mutex> lock(s_starter.mutex);
    if (!s_starter.running) {
        // (it lasts as long as the process: nothing joins it)
        std::thread(starterMain).detach();
        s_starter.running = true;
    }
    return nullptr;
}

bool buildHostInUse() { return s_inUse && buildHostDriverCacheOn() && g_shaderCacheEnabled; }

bool buildHostMayStartAnother(int running)
{
    if (running < 0)
        return roomForABuild();
    if (running == 0)
        return true;
    // (the cores the process may run on, not the machine's: its affinity, a
    // cgroup's quota; the frame's thread keeps its share of them)
    const int byCores = std::max(1, std::min(BUILD_HOST_PARALLEL, platformUsableCores() / 2));
    if (running >= byCores)
        return false;
    return roomForABuild();
}

void buildHostNoteMediaLoading(bool loading)
{
    if (loading)
        s_mediaSettledAt = nowSeconds();
}

void buildHostIdle()
{
    HostChild& h = t_host;
    // (one that ended by itself, idle, is reaped now rather than at the next job)
    limitedChildPoll(h.child, nowSeconds());
    if (takeLines(h) == ANSWER_IDLE || (h.live && h.child.state != LIMITED_CHILD_RUNNING))
        h.end();
    if (h.child.state == LIMITED_CHILD_RUNNING && !roomForABuild()) {
        logDebug(LOG_CH_WORKER, "[build-host] An idle child ends: the program and its children hold much\n");
        h.end();
    }
}

int buildHostChildren()
{
    std::lock_guard<std::mutex> lock(s_liveMutex);
    return s_liveCount;
}

int buildHostChildrenMemoryMb()
{
    std::lock_guard<std::mutex> lock(s_liveMutex);
    int mb = 0;
    for (int k = 0; k < s_liveCount; k++)
        mb += limitedChildProportionalMb(*s_live[k]);
    return mb;
}

namespace {

std::atomic<int> s_failed{0};          // children that ended without building
std::atomic<int> s_failuresInARow{0};  // since the last child that built
std::atomic<double> s_restUntil{0.0};  // no child is started before then
std::atomic<double> s_longestCpu{0.0}; // the most CPU time a child's build took in this run
std::atomic<bool> s_noRoom{false};     // a cache's disk had no room at the last look
std::mutex s_noticeMutex;
char s_notice[256] = {}; // for the main thread (under s_noticeMutex)
bool s_noticed = false;  // a notice was given in this run

// A child ended without building: after BUILD_HOST_FAILURES_TO_REST in a
// row the children rest.
void noteChildFailed()
{
    s_failed++;
    if (++s_failuresInARow < BUILD_HOST_FAILURES_TO_REST)
        return;
    s_failuresInARow = 0;
    s_restUntil = nowSeconds() + BUILD_HOST_REST_SECONDS;
    logWarn(LOG_CH_WORKER,
            "[build-host] %d build children in a row ended without building: programs build in this process for "
            "%.0f s\n",
            BUILD_HOST_FAILURES_TO_REST, BUILD_HOST_REST_SECONDS);
}

// Whether the disks of both caches take what a child leaves there; the
// change is logged (and told once a run).
bool cachesHaveRoom()
{
    char why[256] = {};
    const std::string driverDir = buildHostDriverCacheDir();
    const bool room = driverCacheRoom(driverDir.c_str(), why, sizeof why) &&
                      driverCacheRoom(SHADER_CACHE_DIR, why, sizeof why);
    if (room != !s_noRoom.exchange(!room)) {
        if (!room) {
            logWarn(LOG_CH_WORKER, "[build-host] Programs build in this process while %s\n", why);
            std::lock_guard<std::mutex> lock(s_noticeMutex);
            if (!s_noticed)
                snprintf(s_notice, sizeof s_notice, "%s", why);
        } else {
            logInfo(LOG_CH_WORKER, "[build-host] The caches' disks have room again: programs build in children\n");
        }
    }
    return room;
}

// What becomes of a job whose child failed, after tries children.
const char* nextOfFailure(int tries)
{
    return tries < BUILD_HOST_TRIES && !buildHostResting() ? "a new child builds it" : "built here";
}

} // namespace

double g_buildHostSpinMinCpuSeconds = BUILD_HOST_SPIN_MIN_CPU_SECONDS;

double buildHostSpinCpuSeconds()
{
    return std::min(BUILD_HOST_CPU_SECONDS,
                    std::max(g_buildHostSpinMinCpuSeconds, BUILD_HOST_SPIN_FACTOR * s_longestCpu.load()));
}

bool buildHostResting() { return nowSeconds() < s_restUntil.load(); }

void buildHostForgetFailures()
{
    s_failuresInARow = 0;
    s_restUntil = 0.0;
}

void buildHostToast(const char* why)
{
    if (why)
        NotifyF(NOTIFY_WARNING, "Programs build inside KESTA (%s): the picture may pause while they build", why);
}

const char* buildHostNotice()
{
    static char text[256];
    std::lock_guard<std::mutex> lock(s_noticeMutex);
    if (s_noticed || !s_notice[0])
        return nullptr;
    s_noticed = true;
    snprintf(text, sizeof text, "%s", s_notice);
    return text;
}

OutsideBuild buildHostBuild(const CompileJob& job, unsigned* ms, const std::atomic<bool>* cancel)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto took = [&] {
        if (ms)
            *ms = (unsigned)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                      .count();
    };
    took();
    const std::string program = buildHostProgram();
    // The child's work reaches this process only through the program-binary
    // cache (and the driver's own).
    if (program.empty() || job.program || !buildHostInUse())
        return OUTSIDE_NOT_RUN;
    // (a program in the cache costs a load here, no build)
    const uint64_t key = computeShaderHash(job.vertex.c_str(), job.fragment.c_str(), job.defines.c_str());
    if (shaderCacheHolds(key))
        return OUTSIDE_CACHED;
    // A child's build that cannot reach the caches would be built here again.
    if (!cachesHaveRoom() || buildHostResting())
        return OUTSIDE_NOT_RUN;
    HostChild& h = t_host;
    const std::string request = buildHostEncode(job, SHADER_CACHE_DIR);
    const std::string frame = std::to_string(request.size()) + "\n" + request;
    // (a thread below the process's priority is the warm-up lane's: no frame
    // waits for it, and a busy machine may leave its child little time)
    const double stallSeconds = threadBelowProcess() ? BUILD_HOST_STALL_BACKGROUND_SECONDS : BUILD_HOST_STALL_SECONDS;
    // A child that said it was idle as the job came goes, and another takes
    // the job (once, not counted as a try); one that ended without building
    // it hands it to a new child, BUILD_HOST_TRIES in all.
    int tries = 0;
    bool abandoned = false;
    for (int attempt = 0; attempt < BUILD_HOST_TRIES + 1 && tries < BUILD_HOST_TRIES; attempt++) {
        if (attempt > 0 && buildHostResting())
            break;
        if (!hostChildReady(h, program, SHADER_CACHE_DIR, job.name.c_str())) {
            noteChildFailed();
            took();
            return OUTSIDE_NOT_RUN;
        }
        LimitedChild& c = h.child;
        limitedChildSend(c, frame.data(), frame.size());
        const double start = nowSeconds(), spinCpu = buildHostSpinCpuSeconds();
        double lastCpu = limitedChildCpuSeconds(c), startCpu = lastCpu, progressAt = start, lookAt = start;
        double stoppedAt = -1.0;
        Answer answer = ANSWER_NONE;
        LimitedChild* const children[1] = {&c};
        const char* why = nullptr;
        for (;;) {
            limitedChildWait(children, 1, 200);
            const double now = nowSeconds();
            const bool running = limitedChildPoll(c, now);
            answer = takeLines(h);
            if (answer != ANSWER_NONE || !running)
                break;
            if (cancel && cancel->load()) {
                h.end();
                took();
                return OUTSIDE_NOT_RUN; // (nobody waits for it)
            }
            if (now - lookAt >= 0.25) {
                lookAt = now;
                const double cpu = limitedChildCpuSeconds(c);
                h.addressMb = std::max(h.addressMb, (double)limitedChildAddressSpaceMb(c));
                if (cpu > lastCpu) {
                    lastCpu = cpu;
                    progressAt = now;
                }
                const bool stopped = limitedChildStopped(c);
                stoppedAt = stopped ? (stoppedAt < 0.0 ? now : stoppedAt) : -1.0;
                if (tries > 0 && buildHostResting())
                    break; // (a second child, and the children rest since it started: built here now)
                if (stopped && now - stoppedAt >= BUILD_HOST_STOPPED_SECONDS)
                    why = "it was stopped";
                else if (now - progressAt > stallSeconds)
                    why = "it used no CPU time";
                else if (cpu - startCpu > spinCpu)
                    why = "it used many times the CPU time a build takes";
                else if (now - start > BUILD_HOST_WALL_SECONDS)
                    why = "it ran too long";
            }
            if (why)
                break;
        }
        took();
        if (!why && answer == ANSWER_NONE && c.state == LIMITED_CHILD_RUNNING) {
            h.end(); // (the children rest since this second child started)
            abandoned = true;
            break;
        }
        if (why) {
            h.end();
            tries++;
            noteChildFailed();
            logWarn(LOG_CH_WORKER, "[build-host] %s: the child was ended after %.0f s (%s); %s\n", job.name.c_str(),
                    nowSeconds() - start, why, nextOfFailure(tries));
            continue;
        }
        if (answer == ANSWER_BUILT) {
            s_built++;
            s_failuresInARow = 0;
            const double cpu = std::max(0.0, limitedChildCpuSeconds(c) - startCpu);
            logDebug(LOG_CH_WORKER, "[build-host] %s built with %.2f s of the child's CPU time\n", job.name.c_str(),
                     cpu);
            double longest = s_longestCpu.load();
            while (cpu > longest && !s_longestCpu.compare_exchange_weak(longest, cpu)) {
            }
            return OUTSIDE_BUILT;
        }
        if (answer == ANSWER_FAILED) {
            s_failuresInARow = 0;
            return OUTSIDE_FAILED;
        }
        // It went idle, or ended by itself after its last build, as the
        // job came: it never read it.
        if (answer == ANSWER_IDLE || (c.state == LIMITED_CHILD_EXITED && c.exitCode == 0)) {
            h.end();
            continue;
        }
        // It ended without an answer.
        h.end();
        const int limitMb = buildHostMemoryLimitMb();
        const bool nearLimit = limitMb > 0 && h.addressMb >= limitMb * 0.75;
        if (c.state == LIMITED_CHILD_SIGNALLED && nearLimit) {
            logWarn(LOG_CH_WORKER, "[build-host] %s: the build needs more than its %d MB (signal %d); not built\n",
                    job.name.c_str(), limitMb, c.signal);
            return OUTSIDE_FAILED;
        }
        tries++;
        noteChildFailed();
        logWarn(LOG_CH_WORKER, "[build-host] %s: the child ended without building it (%s %d); %s\n", job.name.c_str(),
                c.state == LIMITED_CHILD_SIGNALLED ? "signal" : "exit code",
                c.state == LIMITED_CHILD_SIGNALLED ? c.signal : c.exitCode, nextOfFailure(tries));
    }
    took();
    if (abandoned)
        logInfo(LOG_CH_WORKER, "[build-host] %s: built here (the children rest)\n", job.name.c_str());
    return OUTSIDE_NOT_RUN;
}

int buildHostMemoryLimitMb() { return SANITIZED ? 0 : BUILD_HOST_MEMORY_MB; }

int buildHostBuilt() { return s_built; }
int buildHostStarted() { return s_started; }
int buildHostFailed() { return s_failed; }
