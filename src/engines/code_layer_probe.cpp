// The code probe: the job and answer texts, the verdicts and the children.
#include "engines/code_layer_probe.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/scene_io.h"
#include "platform/limited_child.h"
#include "platform/paths.h"

int g_stProbeMemoryMb = ST_PROBE_MEMORY_MB;
int g_stProbeCpuSeconds = ST_PROBE_CPU_SECONDS;
int g_stProbeWallSeconds = ST_PROBE_WALL_SECONDS;
double (*g_stProbeClock)() = nullptr;

namespace {

std::string s_program; // the child's program, "" none

double probeNow()
{
    if (g_stProbeClock)
        return g_stProbeClock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

void stProbeSetProgram(const char* path) { s_program = path ? path : ""; }
const char* stProbeProgram() { return s_program.c_str(); }

// ---------------------------------------------------------------------------
// Verdicts
// ---------------------------------------------------------------------------

namespace {

// The wall time the draws of a job may take: the sizes it draws grow while
// the next is expected to take at most half the limit.
double drawAllowance(float limit) { return 2.0 * limit + ST_PROBE_DRAW_GRACE_SECONDS; }

} // namespace

bool stProbeDrawFits(double secondsPerMegapixel, int w, int h, float limit, char* reason, size_t cap)
{
    if (limit <= 0.0f || secondsPerMegapixel < 0.0)
        return true;
    const double seconds = secondsPerMegapixel * (double)w * (double)h * 1e-6;
    if (seconds <= (double)limit)
        return true;
    snprintf(reason, cap, "its draw would take %.1f s at %dx%d, over the runaway limit of %.1f s", seconds, w, h,
             (double)limit);
    return false;
}

void stProbeJudge(const StProbeAnswer& a, int childState, int code, double drawStopped, StProbeResult* out)
{
    StProbeResult r;
    const int memoryMb = g_stProbeMemoryMb;
    // An allocation refused near the limit ended it: the limit was the cause.
    const bool memory = memoryMb > 0 && a.peakKb >= (long)memoryMb * 1024 * 3 / 4;
    const bool drawing = a.stage == ST_STAGE_DRAW;
    const bool exited = childState == LIMITED_CHILD_EXITED;
    const bool signalled = childState == LIMITED_CHILD_SIGNALLED;
    r.verdict = ST_PROBE_REFUSED;
    r.keep = true;
    if (exited && a.ok) {
        r.verdict = ST_PROBE_OK;
        r.secondsPerMegapixel = a.secondsPerMegapixel;
    } else if (exited && a.error && !memory) {
        r.verdict = ST_PROBE_ERROR;
        r.log = a.log;
        r.keep = false;
    } else if (exited && a.error) {
        snprintf(r.reason, sizeof r.reason, "the compiler needed more than %d MB", memoryMb);
    } else if (exited && a.fail[0]) {
        r.verdict = ST_PROBE_UNCHECKED;
        r.keep = false;
        snprintf(r.reason, sizeof r.reason, "the code could not be checked (%s)", a.fail);
    } else if (drawStopped > 0.0 || childState == LIMITED_CHILD_TIMED_OUT) {
        // A loaded machine can make a clock run out: kept for this run only.
        r.keep = false;
        if (drawing)
            snprintf(r.reason, sizeof r.reason, "its draw did not end within %.0f s at %dx%d",
                     drawStopped > 0.0 ? drawStopped : (double)g_stProbeWallSeconds, a.drawW, a.drawH);
        else
            snprintf(r.reason, sizeof r.reason, "the compiler did not finish within %d s", g_stProbeWallSeconds);
    } else if (signalled && memory) {
        snprintf(r.reason, sizeof r.reason, "the compiler needed more than %d MB", memoryMb);
    } else if (signalled && code == SIGXCPU && !drawing) {
        snprintf(r.reason, sizeof r.reason, "the compiler needed more than %d s", g_stProbeCpuSeconds);
    } else if (signalled && (code == SIGKILL || code == SIGXCPU)) {
        // The CPU time of the draws ran out, or the system's memory did.
        r.keep = false;
        if (drawing)
            snprintf(r.reason, sizeof r.reason, "its draw did not end within its CPU time at %dx%d", a.drawW, a.drawH);
        else
            snprintf(r.reason, sizeof r.reason, "the compiler needed more memory than there is");
    } else if (signalled) {
        snprintf(r.reason, sizeof r.reason, "%s",
                 drawing ? "the driver crashed drawing this code" : "the compiler crashed on this code");
    } else {
        r.verdict = ST_PROBE_UNCHECKED;
        r.keep = false;
        snprintf(r.reason, sizeof r.reason, "the code could not be checked (the checker ended with code %d)",
                 exited ? code : -1);
    }
    *out = std::move(r);
}

uint64_t stProbeKey(uint64_t programKey)
{
    uint64_t h = 1469598103934665603ull;
    const uint64_t parts[4] = {programKey, (uint64_t)g_stProbeMemoryMb, (uint64_t)g_stProbeCpuSeconds,
                               (uint64_t)g_stProbeWallSeconds};
    for (uint64_t p : parts)
        for (int b = 0; b < 8; b++) {
            h ^= (p >> (8 * b)) & 0xff;
            h *= 1099511628211ull;
        }
    return h;
}

namespace {

struct Verdict {
    uint64_t key;
    int verdict; // ST_PROBE_OK or ST_PROBE_REFUSED
    bool keep;
    double secondsPerMegapixel;
    char reason[160];
};

Verdict s_verdicts[ST_VERDICT_CAPACITY];
int s_verdictCount = 0; // in use
int s_verdictNext = 0;  // the slot the next one takes (the oldest once all are in use)
std::string s_folder;   // the store's folder
bool s_loaded = false;  // its file was read

constexpr const char* STORE_MAGIC = "kesta-code-verdicts 1";
constexpr long long STORE_MAX_BYTES = 1 << 20;

std::string storePath() { return s_folder + "/code_verdicts"; }

void remember(uint64_t key, int verdict, bool keep, double spm, const char* reason)
{
    Verdict* v = nullptr;
    for (int k = 0; k < s_verdictCount && !v; k++)
        if (s_verdicts[k].key == key)
            v = &s_verdicts[k];
    if (!v) {
        v = &s_verdicts[s_verdictNext];
        s_verdictNext = (s_verdictNext + 1) % ST_VERDICT_CAPACITY;
        if (s_verdictCount < ST_VERDICT_CAPACITY)
            s_verdictCount++;
    }
    v->key = key;
    v->verdict = verdict;
    v->keep = keep;
    v->secondsPerMegapixel = spm;
    // (a line of the file: printable characters only)
    size_t n = 0;
    for (const char* c = reason; c && *c && n + 1 < sizeof v->reason; c++)
        v->reason[n++] = (unsigned char)*c >= 32 && *c != 127 ? *c : ' ';
    v->reason[n] = '\0';
}

void moveAside(const std::string& path, const char* why)
{
    const std::string bad = path + ".bad";
    const bool moved = rename(path.c_str(), bad.c_str()) == 0;
    logWarn(LOG_CH_CODE, "[Shadertoy] The code verdicts in %s are not readable (%s): %s\n", path.c_str(), why,
            moved ? "moved aside to code_verdicts.bad, the code is checked afresh" : "ignored");
}

void loadStore()
{
    s_loaded = true;
    const std::string path = storePath();
    std::string text;
    const FileReadResult read = fileReadWhole(path.c_str(), STORE_MAX_BYTES, text);
    if (read == FILE_READ_NO_FILE)
        return;
    if (read != FILE_READ_OK) {
        moveAside(path, read == FILE_READ_BAD_SIZE ? "empty or too large" : "read failed");
        return;
    }
    size_t at = 0;
    std::string line;
    if (!stProbeNextLine(text, at, line) || line != STORE_MAGIC || text.back() != '\n') {
        moveAside(path, "not a store, or cut short");
        return;
    }
    // Read whole before any is taken: a store that is wrong anywhere is not half taken.
    struct Row {
        uint64_t key;
        bool ok;
        double spm;
        std::string reason;
    };
    static Row rows[ST_VERDICT_CAPACITY];
    int count = 0, lineNo = 1;
    while (stProbeNextLine(text, at, line)) {
        lineNo++;
        unsigned long long key = 0;
        char kind[12] = {};
        int used = 0;
        if (line.size() > 200 || sscanf(line.c_str(), "%16llx %11s %n", &key, kind, &used) != 2 || used < 19) {
            moveAside(path, ("line " + std::to_string(lineNo)).c_str());
            return;
        }
        Row row{key, !strcmp(kind, "ok"), -1.0, line.substr((size_t)used)};
        char* end = nullptr;
        if (row.ok) {
            row.spm = strtod(row.reason.c_str(), &end);
            if (!end || *end || !std::isfinite(row.spm)) {
                moveAside(path, ("line " + std::to_string(lineNo)).c_str());
                return;
            }
        } else if (strcmp(kind, "refused") || row.reason.empty()) {
            moveAside(path, ("line " + std::to_string(lineNo)).c_str());
            return;
        }
        rows[count % ST_VERDICT_CAPACITY] = row;
        count++;
    }
    const int first = count > ST_VERDICT_CAPACITY ? count - ST_VERDICT_CAPACITY : 0;
    for (int k = first; k < count; k++) {
        const Row& r = rows[k % ST_VERDICT_CAPACITY];
        remember(r.key, r.ok ? ST_PROBE_OK : ST_PROBE_REFUSED, true, r.ok ? r.spm : -1.0, r.ok ? "" : r.reason.c_str());
    }
    logInfo(LOG_CH_CODE, "[Shadertoy] %d code verdict(s) read from %s\n", count - first, path.c_str());
}

void ensureLoaded()
{
    if (s_folder.empty())
        s_folder = platformPath(PLATFORM_PATH_SHADER_CACHE);
    if (!s_loaded)
        loadStore();
}

void saveStore()
{
    const std::string path = storePath();
    SafeFile f;
    if (!safeFileBegin(f, path.c_str(), "Shadertoy"))
        return;
    fprintf(f.f, "%s\n", STORE_MAGIC);
    // Oldest first, so a read keeps the newest when it keeps only some.
    for (int n = 0; n < s_verdictCount; n++) {
        const Verdict& v = s_verdicts[(s_verdictNext - s_verdictCount + n + ST_VERDICT_CAPACITY) % ST_VERDICT_CAPACITY];
        if (!v.keep)
            continue;
        if (v.verdict == ST_PROBE_OK)
            fprintf(f.f, "%016llx ok %.9g\n", (unsigned long long)v.key, v.secondsPerMegapixel);
        else
            fprintf(f.f, "%016llx refused %s\n", (unsigned long long)v.key, v.reason);
    }
    safeFileCommit(f);
}

} // namespace

void stVerdictsSetFolder(const char* folder)
{
    s_folder = folder ? folder : "";
    s_loaded = false;
    ensureLoaded();
}

bool stVerdictFind(uint64_t key, StProbeResult* out)
{
    ensureLoaded();
    for (int k = 0; k < s_verdictCount; k++) {
        const Verdict& v = s_verdicts[k];
        if (v.key != key)
            continue;
        StProbeResult r;
        r.verdict = v.verdict;
        r.keep = v.keep;
        r.secondsPerMegapixel = v.secondsPerMegapixel;
        snprintf(r.reason, sizeof r.reason, "%s", v.reason);
        *out = std::move(r);
        return true;
    }
    return false;
}

void stVerdictKeep(uint64_t key, const StProbeResult& result)
{
    if (result.verdict != ST_PROBE_OK && result.verdict != ST_PROBE_REFUSED)
        return;
    ensureLoaded();
    remember(key, result.verdict, result.keep, result.secondsPerMegapixel, result.reason);
    if (result.keep)
        saveStore();
}

void stVerdictsClear()
{
    s_verdictCount = 0;
    s_verdictNext = 0;
    s_loaded = true; // (nothing is read back until a folder is given again)
}

// ---------------------------------------------------------------------------
// Children
// ---------------------------------------------------------------------------

namespace {

struct Probe {
    uint64_t ticket = 0; // 0: the slot is free
    LimitedChild child;
    bool waiting = false;    // asked for, not started yet
    bool pending = false;    // a verdict to hand over (a start that failed)
    StProbeResult failed;    // that verdict
    std::string job;         // the job's text, until it starts
    float drawLimit = 0.0f;  // the job's runaway limit
    double drawSince = -1.0; // when its draws began (our clock), -1 not yet
};

Probe s_probes[ST_PROBE_CAPACITY];
uint64_t s_nextTicket = 1;

Probe* find(uint64_t ticket)
{
    for (Probe& p : s_probes)
        if (ticket && p.ticket == ticket)
            return &p;
    return nullptr;
}

int running()
{
    int n = 0;
    for (const Probe& p : s_probes)
        n += p.child.state == LIMITED_CHILD_RUNNING;
    return n;
}

void startOne(Probe& p)
{
    p.waiting = false;
    LimitedChildLimits limits;
    limits.addressSpaceMb = g_stProbeMemoryMb;
    limits.cpuSeconds = g_stProbeCpuSeconds;
    // The draws' CPU time: the child's two draw threads for the draws' wall time.
    limits.cpuHardSeconds = g_stProbeCpuSeconds + (int)std::ceil(2.0 * drawAllowance(p.drawLimit)) + 1;
    limits.wallSeconds = g_stProbeWallSeconds;
    const char* argv[] = {s_program.c_str(), nullptr};
    if (!limitedChildStart(p.child, argv, limits, std::move(p.job), probeNow())) {
        logError(LOG_CH_CODE, "[Shadertoy] The code checker %s cannot be started: %s\n", s_program.c_str(),
                 p.child.error);
        p.pending = true;
        p.failed = StProbeResult();
        p.failed.verdict = ST_PROBE_UNCHECKED;
        snprintf(p.failed.reason, sizeof p.failed.reason, "the code could not be checked (kesta-code-probe %.60s)",
                 p.child.error);
    }
    p.job.clear();
}

// Starts waiting probes, oldest ticket first, while there is room.
void startWaiting()
{
    for (;;) {
        Probe* next = nullptr;
        for (Probe& p : s_probes)
            if (p.waiting && (!next || p.ticket < next->ticket))
                next = &p;
        if (!next || running() >= ST_PROBE_PARALLEL)
            return;
        startOne(*next);
    }
}

} // namespace

uint64_t stProbeStart(const StProbeJob& job, StProbeResult* out)
{
    StProbeResult r;
    r.verdict = ST_PROBE_UNCHECKED;
    if (s_program.empty() || access(s_program.c_str(), X_OK) != 0) {
        snprintf(r.reason, sizeof r.reason, "the code could not be checked (kesta-code-probe missing)");
        *out = std::move(r);
        return 0;
    }
    Probe* p = nullptr;
    for (Probe& q : s_probes)
        if (!q.ticket) {
            p = &q;
            break;
        }
    if (!p) {
        snprintf(r.reason, sizeof r.reason, "the code could not be checked (too many at once)");
        *out = std::move(r);
        return 0;
    }
    *p = Probe();
    p->ticket = s_nextTicket++;
    p->job = stProbeJobText(job);
    p->drawLimit = job.drawLimit;
    p->waiting = true;
    startWaiting();
    return p->ticket;
}

bool stProbePoll(uint64_t ticket, StProbeResult* out)
{
    startWaiting();
    Probe* p = find(ticket);
    if (!p) {
        // (Not one of ours, or cancelled: its asker never waits in vain.)
        StProbeResult r;
        snprintf(r.reason, sizeof r.reason, "the code could not be checked (no such check)");
        *out = std::move(r);
        return true;
    }
    if (p->pending) {
        *out = std::move(p->failed);
        *p = Probe();
        startWaiting();
        return true;
    }
    if (p->child.state != LIMITED_CHILD_RUNNING)
        return false;
    const double now = probeNow();
    bool killedInDraw = false;
    if (limitedChildPoll(p->child, now)) {
        // The draws may take their own allowance of wall time, no more.
        if (p->drawSince < 0.0 && p->child.output.find("\nstage draw\n") != std::string::npos)
            p->drawSince = now;
        if (p->drawSince < 0.0 || p->drawLimit <= 0.0f || now - p->drawSince <= drawAllowance(p->drawLimit))
            return false;
        limitedChildKill(p->child);
        killedInDraw = true;
    }
    StProbeAnswer answer;
    stProbeReadAnswer(p->child.output, &answer);
    const int code = p->child.state == LIMITED_CHILD_SIGNALLED ? p->child.signal : p->child.exitCode;
    stProbeJudge(answer, p->child.state, code, killedInDraw ? drawAllowance(p->drawLimit) : 0.0, out);
    out->peakKb = answer.peakKb;
    *p = Probe();
    startWaiting();
    return true;
}

void stProbeCancel(uint64_t ticket)
{
    if (Probe* p = find(ticket)) {
        limitedChildKill(p->child);
        *p = Probe();
    }
    startWaiting();
}

void stProbeWait(int timeoutMs)
{
    LimitedChild* children[ST_PROBE_CAPACITY];
    int n = 0;
    for (Probe& p : s_probes) {
        if (p.pending)
            return; // (a verdict waits already)
        if (p.child.state == LIMITED_CHILD_RUNNING)
            children[n++] = &p.child;
    }
    limitedChildWait(children, n, timeoutMs);
}
