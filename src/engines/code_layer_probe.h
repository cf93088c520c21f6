// The code probe: a code layer's program is first compiled, linked and
// drawn by a child process of ours ("kesta-code-probe", its own GL context
// on the same driver), under limits, before the program builds it itself.
// A driver's compiler can crash (recursing off its stack) or run away (in
// time or memory) on text that looks harmless and that no check of the
// text can foresee; in the child that costs nothing. The child also draws
// the program once at growing sizes, so a draw that would hold the frame
// for minutes is known before the frame ever runs it.
//
// This module: the job the child reads and the answer it writes (both plain
// text, no GL), the verdicts kept by the text's key (in memory and in a
// small file beside the program cache), and the children running for the
// layers. The child's program is src/app/code_probe_main.cpp; the code
// layer (code_layer.cpp) decides when to ask. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The child's limits. Measured on llvmpipe (the child draws with two of
// its threads and keeps two malloc arenas, so its address space does not
// grow with the machine's cores): a small program takes the child's address
// space to about 400 MB at its highest, 700 MB for 3,600 statements; the
// templates compile, link and generate their code in well under a second
// of CPU time, 3,600 statements "x = sin(x);" in 23 s (with the driver's
// own cache off); 12,000 such statements crash the driver's linker (its
// stack), and twenty functions that each call the one before twice take
// over 30 s and 2 GB (the compiler inlines a million calls).
constexpr int ST_PROBE_MEMORY_MB = 2048;   // its address space (RLIMIT_AS)
constexpr int ST_PROBE_CPU_SECONDS = 20;   // CPU time to compile, link and generate the code (RLIMIT_CPU)
constexpr int ST_PROBE_WALL_SECONDS = 240; // wall time in all (a loaded machine), then it is killed
// The draws get CPU time of their own on top (for the child's two draw
// threads) and, once they begin, twice the runaway limit and this much
// more wall time.
constexpr int ST_PROBE_DRAW_GRACE_SECONDS = 5;
// Children running at once; the layers beyond wait their turn.
constexpr int ST_PROBE_PARALLEL = 2;
// Tests lower them (a changed limit is part of a verdict's key).
extern int g_stProbeMemoryMb;
extern int g_stProbeCpuSeconds;
extern int g_stProbeWallSeconds;
// The probe's clock in seconds (the wall clock of its children); null: the
// steady clock. Tests put in their own.
extern double (*g_stProbeClock)();

// The child's program (the path the start-up found beside the binary); ""
// (the default): there is none, and code cannot be checked.
void stProbeSetProgram(const char* path);
const char* stProbeProgram();

// --- The job and the answer ----------------------------------------------------

struct StProbeParam {
    char name[48] = {}; // the uniform is "uSTP_" + name
    bool isInt = false;
    float value = 0.0f;
};

struct StProbeJob {
    int width = 0, height = 0; // the layer's render size (the draw is judged at it)
    float drawLimit = 0.0f;    // the runaway limit in seconds; 0: no draw is timed
    int paramCount = 0;
    StProbeParam params[32];
    std::string vertex, fragment;
};

// The job as the child reads it on its standard input: a header line
// "kesta-code-probe 1 W H LIMIT PARAMS VERTEXBYTES FRAGMENTBYTES", a line
// "NAME int|float VALUE" per parameter, then both sources.
std::string stProbeJobText(const StProbeJob& job);
// False when the text is not such a job (or a size or count is out of range).
bool stProbeJobRead(const std::string& text, StProbeJob* out);

// What the child said, read from its output lines: "stage compile|link|code|draw",
// "draw W H" before each timed draw, and at the end one of
// "ok PEAKKB SECONDSPERMEGAPIXEL W H SECONDS" (-1: no draw timed),
// "error PEAKKB BYTES" and the driver's log, "died SIGNAL PEAKKB" (its crash
// handler) or "fail REASON" (it could not run: no GL context).
enum StProbeStage { ST_STAGE_NONE = 0, ST_STAGE_COMPILE, ST_STAGE_LINK, ST_STAGE_CODE, ST_STAGE_DRAW };
struct StProbeAnswer {
    int stage = ST_STAGE_NONE; // the last stage it began
    int drawW = 0, drawH = 0;  // the size of its last draw begun
    bool ok = false;
    double secondsPerMegapixel = -1.0; // ok: its draw's cost (-1: not timed)
    bool error = false;                // the driver refused the text (not a crash): log
    std::string log;
    int died = 0;       // the signal its crash handler caught
    long peakKb = 0;    // its address space at its highest
    char fail[96] = {}; // why it could not run
};
void stProbeReadAnswer(const std::string& output, StProbeAnswer* out);
// The next line of text from at (without its "\n"), at moved past it; false
// at the end. The job, the answer and the verdicts' file are read by it.
bool stProbeNextLine(const std::string& text, size_t& at, std::string& line);

// --- Verdicts ------------------------------------------------------------------

enum StProbeVerdict {
    ST_PROBE_OK = 0,    // compiled, linked and drawn within the limits (the draw's cost kept)
    ST_PROBE_ERROR,     // the driver refused it with a log, as the program's own build would
    ST_PROBE_REFUSED,   // it crashed or ran past a limit: reason
    ST_PROBE_UNCHECKED, // no child could check it: reason
};
struct StProbeResult {
    int verdict = ST_PROBE_UNCHECKED;
    double secondsPerMegapixel = -1.0; // OK: the draw's cost, -1 when none was timed
    bool keep = false;                 // the verdict holds on another day (kept in the file)
    char reason[160] = {};             // REFUSED, UNCHECKED: for the performer
    std::string log;                   // ERROR: "Fragment: ", "Vertex: " or "Link: " and the driver's log
    long peakKb = 0;                   // the child's address space at its highest (0: not known)
};

// The verdict on a child that has ended and said answer, under the limits
// above: its end (LimitedChildState) with its exit code or signal, and
// drawStopped the wall time its draws were allowed when the probe stopped
// them for it (0: they were not).
void stProbeJudge(const StProbeAnswer& answer, int childState, int code, double drawStopped, StProbeResult* out);

// The key of a verdict: the program's key (its sources and the driver) with
// the limits it was judged under.
uint64_t stProbeKey(uint64_t programKey);

// Verdicts kept: in memory (the last ST_VERDICT_CAPACITY), and those that
// keep in "code_verdicts" in the program cache's folder (the keys hold the
// driver), read at the first look and written whole (a temporary file
// renamed) after each new one. A file that is not such a store is moved
// aside ("code_verdicts.bad") with a log line, and none of it is taken.
constexpr int ST_VERDICT_CAPACITY = 256;
// Another folder than the program cache's (tests); its store is read now.
void stVerdictsSetFolder(const char* folder);
// True when a verdict on key is kept (OK or REFUSED; copied to out).
bool stVerdictFind(uint64_t key, StProbeResult* out);
void stVerdictKeep(uint64_t key, const StProbeResult& result);
// Forgets those in memory (tests); the file stays, and is read again only
// when a folder is given.
void stVerdictsClear();

// Whether a draw of this cost at w x h passes the limit; when not, reason
// says by how much.
bool stProbeDrawFits(double secondsPerMegapixel, int w, int h, float limit, char* reason, size_t cap);

// --- Children -------------------------------------------------------------------

// Probes at once, running or waiting (one per layer is all the code layers ask).
constexpr int ST_PROBE_CAPACITY = 16;
// Asks a child for a verdict on the job; returns the probe's ticket. At
// most ST_PROBE_PARALLEL run; the others wait and start as those end.
// 0, with the reason in out (UNCHECKED), when no child can be started: no
// program, or no room.
uint64_t stProbeStart(const StProbeJob& job, StProbeResult* out);
// Moves the probe on; true once it has ended, with its verdict in out
// (once: the ticket is done with then; an unknown ticket gives UNCHECKED
// at once). Never blocks.
bool stProbePoll(uint64_t ticket, StProbeResult* out);
// Stops the probe (a newer text, or its layer goes) without waiting for it.
void stProbeCancel(uint64_t ticket);
// Blocks until a running probe writes or ends, or timeoutMs passed.
void stProbeWait(int timeoutMs);
