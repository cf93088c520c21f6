// The build host: the request it reads, the child it runs.
#include "render/build_host.h"

#include <pthread.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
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
#include "platform/limited_child.h"
#include "platform/platform.h"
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

bool buildHostDriverCacheOn()
{
    // (the driver reads its switch as a boolean: "true", "yes", "1")
    const char* off = getenv("MESA_SHADER_CACHE_DISABLE");
    return !off || !(strcmp(off, "1") == 0 || strcasecmp(off, "true") == 0 || strcasecmp(off, "yes") == 0);
}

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

std::string buildHostDriverCacheDir()
{
    if (const char* dir = getenv("MESA_SHADER_CACHE_DIR"); dir && *dir)
        return std::string(dir) + "/mesa_shader_cache";
    if (const char* xdg = getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return std::string(xdg) + "/mesa_shader_cache";
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache/mesa_shader_cache";
}

bool buildHostCheckDriverCache(std::string* why)
{
    if (!buildHostDriverCacheOn())
        return true; // (off already: nothing relies on it)
    const std::string dir = buildHostDriverCacheDir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    char reason[256] = {};
    struct statvfs fs;
    if (!std::filesystem::is_directory(dir, ec)) {
        snprintf(reason, sizeof reason, "%s cannot be made", dir.c_str());
    } else if (access(dir.c_str(), W_OK | X_OK) != 0) {
        snprintf(reason, sizeof reason, "%s cannot be written", dir.c_str());
    } else if (statvfs(dir.c_str(), &fs) == 0 &&
               (double)fs.f_bavail * (double)fs.f_frsize < (double)BUILD_HOST_DRIVER_CACHE_ROOM_MB * 1048576.0) {
        snprintf(reason, sizeof reason, "the disk of %s has less than %d MB free", dir.c_str(),
                 BUILD_HOST_DRIVER_CACHE_ROOM_MB);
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
    static char why[160];
    s_inUse = false;
    if (!buildHostRendererSerialises(renderer)) {
        logInfo(LOG_CH_WORKER, "[build-host] Not used: the renderer (%s) builds beside the frame's draws\n",
                renderer ? renderer : "unknown");
        return nullptr;
    }
    const std::string program = buildHostProgram();
    const char* missing = nullptr;
    if (program.empty())
        missing = "no kesta-build-host beside the program";
    else if (access(program.c_str(), X_OK) != 0)
        missing = errno == EACCES ? "kesta-build-host is not executable" : "kesta-build-host is missing";
    else if (!g_shaderCacheEnabled)
        missing = "the program cache folder cannot be written";
    if (missing) {
        snprintf(why, sizeof why, "%s", missing);
        logWarn(LOG_CH_WORKER,
                "[build-host] Programs build in this process (%s): the picture may pause while they "
                "build\n",
                missing);
        return why;
    }
    if (!buildHostDriverCacheOn()) {
        logInfo(LOG_CH_WORKER, "[build-host] Not used: the driver keeps no shader cache on disk\n");
        return nullptr;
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
    HostChild& h = t_host;
    const std::string request = buildHostEncode(job, SHADER_CACHE_DIR);
    const std::string frame = std::to_string(request.size()) + "\n" + request;
    // (a thread below the process's priority is the warm-up lane's: no frame
    // waits for it, and a busy machine may leave its child little time)
    const double stallSeconds = threadBelowProcess() ? BUILD_HOST_STALL_BACKGROUND_SECONDS : BUILD_HOST_STALL_SECONDS;
    // A child that said it was idle as the job came goes, and another takes
    // the job (once).
    for (int attempt = 0; attempt < 2; attempt++) {
        if (!hostChildReady(h, program, SHADER_CACHE_DIR, job.name.c_str()))
            return OUTSIDE_NOT_RUN;
        LimitedChild& c = h.child;
        limitedChildSend(c, frame.data(), frame.size());
        const double start = nowSeconds();
        double lastCpu = limitedChildCpuSeconds(c), startCpu = lastCpu, progressAt = start, lookAt = start;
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
                if (now - progressAt > stallSeconds)
                    why = "it used no CPU time";
                else if (cpu - startCpu > BUILD_HOST_CPU_SECONDS)
                    why = "it used too much CPU time";
                else if (now - start > BUILD_HOST_WALL_SECONDS)
                    why = "it ran too long";
            }
            if (why) {
                logWarn(LOG_CH_WORKER, "[build-host] %s: the child was ended after %.0f s (%s); built here\n",
                        job.name.c_str(), now - start, why);
                h.end();
                took();
                return OUTSIDE_NOT_RUN;
            }
        }
        took();
        if (answer == ANSWER_BUILT) {
            s_built++;
            return OUTSIDE_BUILT;
        }
        if (answer == ANSWER_FAILED)
            return OUTSIDE_FAILED;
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
        logWarn(LOG_CH_WORKER, "[build-host] %s: the child ended without building it (%s %d); built here\n",
                job.name.c_str(), c.state == LIMITED_CHILD_SIGNALLED ? "signal" : "exit code",
                c.state == LIMITED_CHILD_SIGNALLED ? c.signal : c.exitCode);
        return OUTSIDE_NOT_RUN;
    }
    return OUTSIDE_NOT_RUN;
}

int buildHostMemoryLimitMb() { return SANITIZED ? 0 : BUILD_HOST_MEMORY_MB; }

int buildHostBuilt() { return s_built; }
int buildHostStarted() { return s_started; }
