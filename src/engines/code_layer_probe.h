// The code probe: every code layer's program is compiled, linked, tried and
// drawn by a child process of ours ("kesta-code-probe", its own GL context
// on the same driver) under limits, never by the program itself. A
// driver's compiler can crash (recursing off its stack) or run away (in
// time or memory) on text that looks harmless and that no check of the
// text can foresee, and one draw cannot be cut short once it runs; in the
// child that costs nothing, and the child can be ended whenever one of its
// draws runs past the runaway limit. The child is started once and kept
// (code_host.h): it tries each new text (a compile and a few small draws),
// keeps the programs that passed, and draws them each frame into shared
// memory.
//
// This module: the child's limits, the texts both sides read and write
// (a try's job, the answers, the draw requests; no GL), the verdicts on a
// try, and the refusals kept by the text's key (in memory and in a small
// file beside the program cache). The child's program is
// src/app/code_probe_main.cpp; code_host.cpp runs it; the code layer
// (code_layer.cpp) decides what to ask. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The child's limits. Measured on llvmpipe (malloc keeps two arenas in the
// child, so its address space grows little with the machine's cores): a
// small program takes the child's address space to about 400 MB at its
// highest, 700 MB for 3,600 statements; the templates compile, link and
// generate their code in well under a second of CPU time, 3,600 statements
// "x = sin(x);" in 23 s (with the driver's own cache off); 12,000 such
// statements crash the driver's linker (its stack), and twenty functions
// that each call the one before twice take over 30 s and 2 GB (the
// compiler inlines a million calls). One child runs at a time, so these
// are the limits of all the code layers together.
constexpr int ST_PROBE_MEMORY_MB = 2048;   // its address space (RLIMIT_AS)
constexpr int ST_PROBE_CPU_SECONDS = 20;   // CPU time of one compile, link and code generation
constexpr int ST_PROBE_WALL_SECONDS = 240; // wall time of one try in all (a loaded machine), then it is killed
// A try's draws get, once they begin, twice the runaway limit and this much
// more wall time.
constexpr int ST_PROBE_DRAW_GRACE_SECONDS = 5;
// A frame's draw in the child that has not ended after this much wall time
// (whatever its CPU time says: a driver stuck without working) ends the child.
constexpr int ST_PROBE_DRAW_WALL_SECONDS = 30;
// Code the machine kept from being judged (a wall clock that ran out on a
// busy machine, a checker ended from outside again and again) is tried
// again after this long, or at its next edit, as code never tried.
constexpr int ST_PROBE_RETRY_SECONDS = 60;
// Tests lower them (a changed limit is part of a verdict's key).
extern int g_stProbeMemoryMb;
extern int g_stProbeCpuSeconds;
extern int g_stProbeWallSeconds;
// The probe's clock in seconds (the wall clocks of its child, the time a
// try is asked again); null: the steady clock. Tests put in their own.
extern double (*g_stProbeClock)();
// Reads it.
double stProbeNow();

// The child's program (the path the start-up found beside the binary); ""
// (the default): there is none, and code layers cannot run.
void stProbeSetProgram(const char* path);
const char* stProbeProgram();

// --- A try: the job and the answer ------------------------------------------------

struct StProbeParam {
    char name[48] = {}; // the uniform is "uSTP_" + name
    bool isInt = false;
    float value = 0.0f;
};

struct StProbeJob {
    int width = 0, height = 0; // the layer's render size (the draw is judged at it)
    float drawLimit = 0.0f;    // the runaway limit in seconds; 0: no draw is timed
    int cpuSeconds = 0;        // CPU time of the compile, link and code generation (0: no limit)
    bool post = false;         // a Post layer: its iChannel0 is a half-float picture
    int paramCount = 0;
    StProbeParam params[32];
    std::string vertex, fragment;
};

// The job as the child reads it: a header line "kesta-code-probe 2 W H
// LIMIT CPU POST PARAMS VERTEXBYTES FRAGMENTBYTES", a line "NAME int|float
// VALUE" per parameter, then both sources.
std::string stProbeJobText(const StProbeJob& job);
// False when the text is not such a job (or a size or count is out of range).
bool stProbeJobRead(const std::string& text, StProbeJob* out);

// What the child said of a try, read from its output lines: "stage
// compile|link|code", "stage draw SECONDS" (its code generation took that
// much CPU time), "draw W H" before each timed draw, and at the end one of
// "ok PEAKKB SECONDSPERMEGAPIXEL W H SECONDS" (-1: no draw timed), "error
// PEAKKB BYTES" and the driver's log, "died SIGNAL PEAKKB ROLE" (its crash
// handler; the thread, 1 the try's, 2 the draws'), "limit compile" (its CPU
// time ran out) or "fail REASON" (it could not run: no GL context). Its
// watchdog says "peak KB" as its address space grows.
enum StProbeStage { ST_STAGE_NONE = 0, ST_STAGE_COMPILE, ST_STAGE_LINK, ST_STAGE_CODE, ST_STAGE_DRAW };
struct StProbeAnswer {
    int stage = ST_STAGE_NONE; // the last stage it began
    int drawW = 0, drawH = 0;  // the size of its last draw begun
    bool ok = false;
    double secondsPerMegapixel = -1.0; // ok: its draw's cost (-1: not timed)
    double codeSeconds = 0.0;          // its code generation (the first draw's own part)
    bool error = false;                // the driver refused the text (not a crash): log
    std::string log;
    int died = 0;       // the signal its crash handler caught
    long peakKb = 0;    // its address space at its highest
    char fail[96] = {}; // why it could not run
};
// Reads one whole output (a try's lines, an error's log after its line).
void stProbeReadAnswer(const std::string& output, StProbeAnswer* out);
// One line of it (without its "\n"); an "error" line's log is given apart,
// as log (the bytes its line announced: stProbeLogBytes).
void stProbeAnswerLine(const char* line, size_t len, StProbeAnswer* out);
// The bytes of log that follow an "error" line (0 for other lines).
size_t stProbeLogBytes(const char* line, size_t len);
// The next line of text from at (without its "\n"), at moved past it; false
// at the end. The job, the answer and the verdicts' file are read by it.
bool stProbeNextLine(const std::string& text, size_t& at, std::string& line);

// --- Verdicts ------------------------------------------------------------------

enum StProbeVerdict {
    ST_PROBE_OK = 0,    // compiled, linked and drawn within the limits (the draw's cost kept)
    ST_PROBE_ERROR,     // the driver refused it with a log, as a build of its own would
    ST_PROBE_REFUSED,   // it crashed or ran past a limit: reason
    ST_PROBE_UNCHECKED, // no child could try it, or the machine kept the try from ending: reason
};
struct StProbeResult {
    int verdict = ST_PROBE_UNCHECKED;
    double secondsPerMegapixel = -1.0; // OK: the draw's cost, -1 when none was timed
    double codeSeconds = 0.0;          // OK: the driver's code generation for it (a context's first draw of it)
    bool keep = false;                 // REFUSED: the verdict holds on another day (kept in the file)
    bool retry = false;                // UNCHECKED: the machine's doing, not the code's (ST_PROBE_RETRY_SECONDS)
    char reason[160] = {};             // REFUSED, UNCHECKED: for the performer
    std::string log;                   // ERROR: "Fragment: ", "Vertex: " or "Link: " and the driver's log
    long peakKb = 0;                   // the child's address space at its highest (0: not known)
};

// The verdict on a try the child answered (childState LIMITED_CHILD_RUNNING:
// it goes on), or during which it ended (LimitedChildState) with its exit
// code or signal; drawStopped: the wall time its draws were allowed when
// the probe stopped them for it (0: they were not).
void stProbeJudge(const StProbeAnswer& answer, int childState, int code, double drawStopped, StProbeResult* out);

// The key of a verdict: the program's key (its sources and the driver),
// the parameter values it is tried with and the limits it is judged under.
uint64_t stProbeKey(uint64_t programKey, const StProbeParam* params, int count);

// Refusals kept: in memory (the last ST_VERDICT_CAPACITY), and those that
// keep in "code_verdicts" in the program cache's folder (the keys hold the
// driver), read at the first look and written whole (a temporary file
// renamed) after each new one. A file that is not such a store is moved
// aside ("code_verdicts.bad") with a log line, and none of it is taken.
// Only refusals are kept: a verdict that let code pass is never taken from
// anywhere, so no text reaches a driver without its try (a line of the file
// that says otherwise is passed over).
constexpr int ST_VERDICT_CAPACITY = 256;
// Another folder than the program cache's (tests); its store is read now.
void stVerdictsSetFolder(const char* folder);
// True when a refusal of key is kept (copied to out).
bool stVerdictFind(uint64_t key, StProbeResult* out);
// Keeps a refusal (other verdicts are not kept).
void stVerdictKeep(uint64_t key, const StProbeResult& result);
// Forgets those in memory (tests); the file stays, and is read again only
// when a folder is given.
void stVerdictsClear();

// Whether a draw of this cost at w x h passes the limit; when not, reason
// says by how much.
bool stProbeDrawFits(double secondsPerMegapixel, int w, int h, float limit, char* reason, size_t cap);

// --- Frames: the draw requests ---------------------------------------------------

// The pictures the child draws into the shared memory: three pre-renders,
// and a Post layer's input and output. Each is W x H pixels of four half
// floats (GL_RGBA, GL_HALF_FLOAT), rows from the bottom.
constexpr int ST_PICTURE_SLOTS = 5;
constexpr int ST_PICTURE_POST_IN = 3;
constexpr int ST_PICTURE_POST_OUT = 4;
// A draw's iChannel0: the default picture, a layer's image (its layer
// index, sent before with "image"), or the Post input.
constexpr int ST_CHANNEL_DEFAULT = -1;
constexpr int ST_CHANNEL_POST = 16;
// The layer images the child keeps (each RGBA8 with its mip levels, as the
// layer's own texture is): one at most ST_CHANNEL_IMAGE_MB (an 8192 x 4096
// picture with its levels is 179 MB), all of them together at most
// ST_CHANNEL_IMAGES_MB of the child's address space. A larger one goes
// without its largest levels, down to the first that fits.
constexpr int ST_CHANNEL_IMAGE_MB = 192;
constexpr int ST_CHANNEL_IMAGES_MB = 384;
// Bytes of a w x h RGBA8 image's first `levels` mip levels (level 0 among
// them), each tightly packed after the one before.
long long stImageBytes(int w, int h, int levels);

// One draw of a frame: the program the child kept under the try's ticket,
// the picture slot it draws into, its iChannel0 and its uniforms.
struct StHostDraw {
    uint64_t program = 0;
    int picture = 0;
    int channel = ST_CHANNEL_DEFAULT;
    float time = 0.0f, timeDelta = 0.0f;
    int frame = 0;
    float sampleRate = 0.0f;
    float mouse[4] = {};
    float date[4] = {};
    bool haveDate = false;
    float zoom = 1.0f, panX = 0.0f, panY = 0.0f, vflip = 0.0f;
    bool channelResolution = false; // iChannelResolution is set (the pre-renders)
    int paramCount = 0;
    float params[32] = {}; // the values of the program's parameters, in the try's order
};
// One draw as a line (with its "\n") into out; returns its length, 0 when
// it does not fit. A line is at most ST_DRAW_LINE_MAX characters.
constexpr int ST_DRAW_LINE_MAX = 1024;
int stHostDrawLine(const StHostDraw& draw, char* out, size_t cap);
// False when the line is not such a draw (or a value is out of range).
bool stHostDrawRead(const char* line, StHostDraw* out);

// The default iChannel0 (n x n RGBA8): soft colour bands crossed by a fine
// grid, structure at every scale, so the texture templates show something
// without an image.
void stChannelPicture(unsigned char* rgba, int n);
