// The code probe: the verdicts on a try and the refusals kept.
#include "engines/code_layer_probe.h"

#include <signal.h>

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

// Turns the outcome of a child's try at a program into a verdict, and remembers refusals under a
// 64-bit key so that a later look can find them without another try. stProbeJudge fills the
// result, stProbeKey hashes program, values and limits, and stVerdictKeep and stVerdictFind work
// on a fixed ring in memory. The ring is filled from the store file at the first look and written
// back after a refusal marked keep. The limits here can change at run time and go into both the
// judging and the key, so refusals made under other limits stop matching.
int g_stProbeMemoryMb = ST_PROBE_MEMORY_MB;
int g_stProbeCpuSeconds = ST_PROBE_CPU_SECONDS;
int g_stProbeWallSeconds = ST_PROBE_WALL_SECONDS;
double (*g_stProbeClock)() = nullptr;

namespace {

std::string s_program; // the child's program, "" none

} // namespace

double stProbeNow()
{
    if (g_stProbeClock)
        return g_stProbeClock();
    // The steady clock does not jump when the system time is set, but its zero point is arbitrary:
    // only differences between two readings mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void stProbeSetProgram(const char* path) { s_program = path ? path : ""; }
// The pointer is into s_program and holds only until the next stProbeSetProgram.
const char* stProbeProgram() { return s_program.c_str(); }

// ---------------------------------------------------------------------------
// Verdicts
// ---------------------------------------------------------------------------

bool stProbeDrawFits(double secondsPerMegapixel, int w, int h, float limit, char* reason, size_t cap)
{
    // A limit of zero or less turns the check off, and a negative cost means no draw was timed, so
    // both pass and reason stays unwritten.
    if (limit <= 0.0f || secondsPerMegapixel < 0.0)
        return true;
    // Cost grows linearly with pixels: 2.0 s per megapixel at 1920x1080 is 2.0736 megapixels, so
    // about 4.15 s, which a limit of 4 s refuses.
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
    // With 2048 MB the mark is 2048 * 1024 * 3 / 4 = 1572864 KB, or 1536 MB; a limit of 0 turns
    // the memory cause off.
    const int memoryMb = g_stProbeMemoryMb;
    // An allocation refused near the limit ended it: the limit was the cause.
    const bool memory = memoryMb > 0 && a.peakKb >= (long)memoryMb * 1024 * 3 / 4;
    const bool drawing = a.stage == ST_STAGE_DRAW;
    const bool running = childState == LIMITED_CHILD_RUNNING;
    // A child still running has given its answer and goes on, so it is judged by that answer like
    // one that exited.
    const bool exited = childState == LIMITED_CHILD_EXITED || running;
    const bool signalled = childState == LIMITED_CHILD_SIGNALLED;
    // A kept refusal is the starting point, and the branches below change only what differs. Their
    // order matters: an ok answer wins even when the peak was near the memory limit, and a timeout
    // is looked at before any signal.
    r.verdict = ST_PROBE_REFUSED;
    r.keep = true;
    if (exited && a.ok) {
        r.verdict = ST_PROBE_OK;
        r.secondsPerMegapixel = a.secondsPerMegapixel;
        r.codeSeconds = a.codeSeconds;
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
        // A wall clock ran out: a busy machine does that to any code, so
        // nothing is said of this one, and it is tried again later.
        r.verdict = ST_PROBE_UNCHECKED;
        r.keep = false;
        r.retry = true;
        if (drawing)
            snprintf(r.reason, sizeof r.reason, "its draw did not end within %.0f s at %dx%d",
                     drawStopped > 0.0 ? drawStopped : (double)g_stProbeWallSeconds, a.drawW, a.drawH);
        else
            snprintf(r.reason, sizeof r.reason, "the compiler did not finish within %d s", g_stProbeWallSeconds);
    } else if (signalled && memory) {
        snprintf(r.reason, sizeof r.reason, "the compiler needed more than %d MB", memoryMb);
    } else if (signalled && code == SIGXCPU && !drawing) {
        // Before the draw stage the CPU limit was spent by the compiler on this text, so the
        // refusal keeps its default and goes to the file.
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
        // What is left is an exit without a usable answer, or a state that is none of those above,
        // which is reported as code -1.
        r.verdict = ST_PROBE_UNCHECKED;
        r.keep = false;
        snprintf(r.reason, sizeof r.reason, "the code could not be checked (the checker ended with code %d)",
                 exited ? code : -1);
    }
    *out = std::move(r);
}

// Xors in and multiplies byte by byte, lowest byte first. The keys are written to the store, so
// another order, width or constant here would leave the stored refusals unmatched.
uint64_t stProbeKey(uint64_t programKey, const StProbeParam* params, int count)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t p) {
        for (int b = 0; b < 8; b++) {
            h ^= (p >> (8 * b)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    for (uint64_t p : {programKey, (uint64_t)g_stProbeMemoryMb, (uint64_t)g_stProbeCpuSeconds,
                       (uint64_t)g_stProbeWallSeconds, (uint64_t)count})
        mix(p);
    // What its draws were judged with: the same text with other values is
    // tried again (a loop bound, a size).
    for (int k = 0; k < count; k++) {
        uint32_t bits = 0;
        // The exact bits are hashed, so even 0.0 and -0.0 give different keys.
        memcpy(&bits, &params[k].value, sizeof bits);
        mix(bits);
    }
    return h;
}

namespace {

struct Verdict {
    uint64_t key;
    bool keep;
    char reason[160];
};

Verdict s_verdicts[ST_VERDICT_CAPACITY];
int s_verdictCount = 0; // in use
int s_verdictNext = 0;  // the slot the next one takes (the oldest once all are in use)
std::string s_folder;   // the store's folder
bool s_loaded = false;  // its file was read

constexpr const char* STORE_MAGIC = "kesta-code-verdicts 1";
// A full store stays far below this: 256 lines of at most 185 bytes are 47360 bytes.
constexpr long long STORE_MAX_BYTES = 1 << 20;

std::string storePath() { return s_folder + "/code_verdicts"; }

// A known key is overwritten in its slot and keeps its age; a new one takes s_verdictNext. With
// all 256 in use and next at 5, slot 5 is replaced and next becomes 6.
void remember(uint64_t key, bool keep, const char* reason)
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
    v->keep = keep;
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
    // Set before the read, so a missing or unreadable file is not tried again at every look.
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
    // The final newline is required because a file cut inside its last line could otherwise still
    // parse.
    if (!stProbeNextLine(text, at, line) || line != STORE_MAGIC || text.back() != '\n') {
        moveAside(path, "not a store, or cut short");
        return;
    }
    // Read whole before any is taken: a store that is wrong anywhere is not
    // half taken. Lines of code that passed (an older store kept them) are
    // read and passed over: code is tried whatever a file says of it.
    struct Row {
        uint64_t key;
        std::string reason;
    };
    // Static keeps the 256 rows off the stack. Rows left from an earlier load do no harm, as only
    // indices written in this call are read below.
    static Row rows[ST_VERDICT_CAPACITY];
    int count = 0, lineNo = 1;
    while (stProbeNextLine(text, at, line)) {
        lineNo++;
        unsigned long long key = 0;
        char kind[12] = {};
        int used = 0;
        // The longest line saveStore writes is 16 + 1 + 7 + 1 + 159 = 184 characters, so 200
        // admits them all.
        if (line.size() > 200 || sscanf(line.c_str(), "%16llx %11s %n", &key, kind, &used) != 2 || used < 19) {
            moveAside(path, ("line " + std::to_string(lineNo)).c_str());
            return;
        }
        const std::string rest = line.substr((size_t)used);
        if (!strcmp(kind, "ok")) {
            char* end = nullptr;
            const double spm = strtod(rest.c_str(), &end);
            if (!end || *end || !std::isfinite(spm)) {
                moveAside(path, ("line " + std::to_string(lineNo)).c_str());
                return;
            }
            continue;
        }
        if (strcmp(kind, "refused") || rest.empty()) {
            moveAside(path, ("line " + std::to_string(lineNo)).c_str());
            return;
        }
        // Wraps so the last 256 rows survive: after 300 lines, first is 44 and rows 44 to 299 are
        // taken, oldest first, which gives the ring the right ages.
        rows[count % ST_VERDICT_CAPACITY] = Row{key, rest};
        count++;
    }
    const int first = count > ST_VERDICT_CAPACITY ? count - ST_VERDICT_CAPACITY : 0;
    for (int k = first; k < count; k++) {
        const Row& r = rows[k % ST_VERDICT_CAPACITY];
        remember(r.key, true, r.reason.c_str());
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

// Replaces the file with what memory holds, so the store must be loaded beforehand; stVerdictKeep
// sees to that.
void saveStore()
{
    const std::string path = storePath();
    SafeFile f;
    if (!safeFileBegin(f, path.c_str(), "Shadertoy"))
        return;
    fprintf(f.f, "%s\n", STORE_MAGIC);
    // Oldest first, so a read keeps the newest when it keeps only some.
    for (int n = 0; n < s_verdictCount; n++) {
        // Adding the capacity keeps the index from going negative: with next 5 and 256 in use, n =
        // 0 gives slot 5, the oldest.
        const Verdict& v = s_verdicts[(s_verdictNext - s_verdictCount + n + ST_VERDICT_CAPACITY) % ST_VERDICT_CAPACITY];
        if (v.keep)
            fprintf(f.f, "%016llx refused %s\n", (unsigned long long)v.key, v.reason);
    }
    safeFileCommit(f);
}

} // namespace

void stVerdictsSetFolder(const char* folder)
{
    // Null or "" makes ensureLoaded fall back to the program cache's folder. Verdicts already in
    // memory stay and are joined by those read.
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
        r.verdict = ST_PROBE_REFUSED;
        r.keep = v.keep;
        snprintf(r.reason, sizeof r.reason, "%s", v.reason);
        *out = std::move(r);
        return true;
    }
    return false;
}

void stVerdictKeep(uint64_t key, const StProbeResult& result)
{
    if (result.verdict != ST_PROBE_REFUSED)
        return;
    ensureLoaded();
    remember(key, result.keep, result.reason);
    // A refusal without keep, such as draws that ran out of CPU time, is found again in this run
    // but never written.
    if (result.keep)
        saveStore();
}

void stVerdictsClear()
{
    s_verdictCount = 0;
    s_verdictNext = 0;
    s_loaded = true; // (nothing is read back until a folder is given again)
}
