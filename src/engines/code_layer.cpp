// Code layers: record life, the tries of the performer's shader in the code
// host, the pictures it draws for the Signal and Base layers and their
// binding for the pattern passes, and the Post pass.
#include "engines/code_layer.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "core/log.h"
#include "core/toast.h"
#include "engines/code_host.h"
#include "engines/code_layer_probe.h"
#include "engines/engine_gl.h"
#include "engines/images.h"
#include "engines/texture_units.h"
#include "state/layer_state.h"
#include "state/ubo.h"

ShadertoyData g_shadertoy[16];
int g_stPreRenderCount = 0;
int g_stPreRenderUnits[ST_MAX_PRERENDER] = {0, 0, 0};
int g_stPostLayer = -1;
unsigned int g_stPostFBO = 0, g_stPostTex = 0;
int g_stCompileCount = 0;
bool g_stBackgroundCompile = true;
int g_stPictureWaitMs = ST_PICTURE_WAIT_MS;
float g_stRunawaySeconds = 1.0f;
int g_stDrawCount = 0;
int g_stSwitchedOff = 0;

namespace {

int s_postW = 0, s_postH = 0;
bool s_postPicture = false; // g_stPostTex holds a finished Post picture at that size
// The last frame's render size: a try judges a layer's draw at it.
int s_renderW = 0, s_renderH = 0;
StRenderServices s_render = {};

// The programs the layers draw, by the key they were tried under: layers
// that hold one text with the same values draw one program.
struct Shared {
    uint64_t key = 0;
    uint64_t program = 0; // 0: the entry is free
    int generation = 0;
    int refs = 0;
};
Shared s_shared[32];

// The layers whose pictures a batch in flight draws, by picture slot.
struct InFlight {
    int layer[ST_MAX_PRERENDER] = {-1, -1, -1};
    uint64_t program[ST_MAX_PRERENDER] = {};
    unsigned image[ST_MAX_PRERENDER] = {}, imageChange[ST_MAX_PRERENDER] = {}; // the images they read
    int count = 0;
    int w = 0, h = 0;       // the size it draws at (the frame's may have changed since)
    double firstCode = 0.0; // the code generation of its first draws (firstDrawCode)
};
InFlight s_pre;
int s_postInFlight = -1;          // the layer of the Post batch in flight
int s_postInW = 0, s_postInH = 0; // and its size
uint64_t s_postProgram = 0;       // its program
double s_postFirstCode = 0.0;     // and the code generation of its first draw

// Programs the host has not drawn for a frame yet, with the CPU time the
// driver's code generation took in their try: the first frame's draw of
// one generates its code again (each of the host's contexts has its own),
// and a frame whose budget is shorter than that does not wait for it
// (slowBatch).
struct Undrawn {
    uint64_t program = 0; // 0: free
    double codeSeconds = 0.0;
};
Undrawn s_undrawn[32];
int s_undrawnNext = 0;

void drawnOnce(uint64_t program)
{
    for (Undrawn& u : s_undrawn)
        if (u.program == program)
            u = Undrawn();
}

// The longest code generation among the first draws of these programs.
double firstDrawCode(const uint64_t* programs, int count)
{
    double longest = 0.0;
    for (int k = 0; k < count; k++)
        for (const Undrawn& u : s_undrawn)
            if (u.program && u.program == programs[k])
                longest = std::max(longest, u.codeSeconds);
    return longest;
}

// A batch's pictures cannot come within the frame's budget: the host draws
// its batches in the order asked, and one in flight (this or the other kind)
// holds a first draw whose code takes longer.
bool slowBatch(double firstCode) { return firstCode * 1000.0 > g_stPictureWaitMs; }

// A layer's image on its way to the host as its iChannel0: its texture's
// levels read back into the host's shared memory, rows at a time within the
// frame's texture budget (g_textureBytesPerFrame), once for every new
// picture. One image at a time.
struct ImageRead {
    int layer = -1; // -1: none
    unsigned texture = 0, change = 0;
    int first = 0;               // the texture's level that goes as level 0
    int levels = 0;              // the levels that go
    int level = 0, row = 0;      // the next rows to read (level counted from first)
    unsigned char* to = nullptr; // where they go
    bool read = false;           // every level is read: it waits to be sent
};
ImageRead s_imageRead;
GLuint s_imageFbo = 0; // reads a level of the image
// A layer whose image is not in the host yet is not drawn (its latest
// picture stays).
constexpr int CHANNEL_NOT_YET = -2;

bool validLayer(int layer) { return layer >= 0 && layer < 16; }

void copyText(char* dst, size_t cap, const char* src) { snprintf(dst, cap, "%s", src); }

double steadyNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* layerName(const ShadertoyData& d) { return d.shaderName[0] ? d.shaderName : "Code"; }

// A program's use by a layer.
void takeProgram(ShadertoyData& d, uint64_t key, uint64_t program, int stage)
{
    Shared* e = nullptr;
    for (Shared& s : s_shared)
        if (s.program == program)
            e = &s;
    for (Shared& s : s_shared)
        if (!e && !s.program)
            e = &s;
    if (e && !e->program) {
        *e = Shared();
        e->key = key;
        e->program = program;
        e->generation = stHostGeneration();
    }
    if (e)
        e->refs++;
    d.program = program;
    d.programGeneration = stHostGeneration();
    d.programKey = key;
    d.programStage = stage;
}

// The layer no longer draws its program; the host forgets one nobody draws.
void releaseProgram(ShadertoyData& d)
{
    if (!d.program)
        return;
    for (Shared& s : s_shared)
        if (s.program == d.program && --s.refs <= 0) {
            if (s.generation == stHostGeneration())
                stHostFree(s.program);
            s = Shared();
        }
    d.program = 0;
}

// The host ended: the programs it held are gone (the layers try their code
// again when they next draw).
void forgetGonePrograms()
{
    static int s_seen = 0;
    const int generation = stHostGeneration();
    if (generation == s_seen)
        return;
    s_seen = generation;
    for (Shared& s : s_shared)
        if (s.program && s.generation != generation)
            s = Shared();
    for (ShadertoyData& d : g_shadertoy)
        if (d.program && d.programGeneration != generation)
            d.program = 0;
}

// A program of this key the host holds now (0: none).
uint64_t sharedProgram(uint64_t key)
{
    for (const Shared& s : s_shared)
        if (s.program && s.key == key && s.generation == stHostGeneration())
            return s.program;
    return 0;
}

// The try of the record is no longer wanted (a late verdict finds no owner;
// the host frees the program it may leave). Another layer's share of it
// stays.
void dropPending(int layer, ShadertoyData& d)
{
    if (d.tryTicket) {
        bool shared = false;
        for (int j = 0; j < 16; j++)
            shared = shared || (j != layer && g_shadertoy[j].compiling && g_shadertoy[j].tryTicket == d.tryTicket);
        if (!shared)
            stHostTryCancel(d.tryTicket);
    }
    d.tryTicket = 0;
    d.compiling = false;
    d.reinstall = false;
}

// The end of a compile: on success the try's program becomes the layer's;
// on failure the record keeps its error text and waits for the next change.
void finishCompile(int layer, ShadertoyData& d, uint64_t program)
{
    d.compiling = false;
    d.tryTicket = 0;
    d.compileSerial++; // the card's markers follow the outcome
    const char* name = d.shaderName[0] ? d.shaderName : "untitled";
    if (!program) {
        d.compiled = false;
        d.compileFailed = true;
        // The driver's whole log (at most 2,048 characters) of a fragment
        // stage on the console, the start of it in the editor; the other
        // failures say theirs in the editor.
        const char* FRAGMENT = "Fragment: ";
        if (!strncmp(d.errorText, FRAGMENT, 10) && !strncmp(d.buildLog.c_str(), FRAGMENT, 10))
            logError(LOG_CH_CODE, "[Shadertoy %d] Compile error: %s\n", layer, d.buildLog.c_str() + 10);
        else if (strncmp(d.errorText, "Vertex:", 7) && strncmp(d.errorText, "Link:", 5))
            logError(LOG_CH_CODE, "[Shadertoy %d] Not compiled: %s\n", layer, d.errorText);
        if (d.announce)
            NotifyF(NOTIFY_ERROR, "Shader compile failed: %s", name);
        d.announce = false;
        return;
    }
    d.compiled = true;
    d.compileFailed = false;
    d.errorText[0] = '\0';
    if (d.program != program) {
        releaseProgram(d);
        takeProgram(d, d.tryKey, program, d.buildStage);
    }
    logInfo(LOG_CH_CODE, "[Shadertoy %d] Compiled OK (%d params, %d warnings)\n", layer, d.paramCount, d.warningCount);
    if (d.announce)
        NotifyF(NOTIFY_SUCCESS, "Shader '%s' compiled OK", name);
    d.announce = false;
}

// The fragment source of the record's code at a stage: 1 with its
// parameters as uniforms, 2 with its constants kept as written.
std::string fragmentAt(const ShadertoyData& d, int stage, const ShaderParam* params, int count)
{
    return stage == 1 ? stBuildFragmentSource(d.shaderCode, d.commonCode, params, count)
                      : stBuildFragmentSource(d.shaderCode, d.commonCode, nullptr, 0);
}

// The error of a failed build: the whole of it for the console, the start
// of a driver's log in the record.
void setBuildError(ShadertoyData& d, const char* error)
{
    d.buildLog = error;
    if (!strncmp(error, "Fragment: ", 10))
        snprintf(d.errorText, sizeof d.errorText, "Fragment: %.900s", error + 10);
    else
        copyText(d.errorText, sizeof d.errorText, error);
}

// The parameters of the new code come in with its outcome.
void takePending(ShadertoyData& d)
{
    memcpy(d.params, d.pendingParams, sizeof d.params);
    d.paramCount = d.pendingParamCount;
}

void buildStage(int layer, ShadertoyData& d);

// A stage's build failed in the driver: code that needs some constant as
// written still runs, with its constants kept and no sliders (the first
// error stays if that fails too).
void buildFailed(int layer, ShadertoyData& d, const char* error)
{
    if (d.buildStage == 1) {
        setBuildError(d, error);
        d.buildStage = 2;
        buildStage(layer, d);
        return;
    }
    if (!d.errorText[0])
        setBuildError(d, error);
    takePending(d);
    finishCompile(layer, d, 0);
}

void buildDone(int layer, ShadertoyData& d, uint64_t program)
{
    takePending(d);
    if (d.buildStage == 2 && d.paramCount > 0) {
        d.paramCount = 0;
        logInfo(LOG_CH_CODE, "[Shadertoy %d] Constants kept as written (the code needs them as constants)\n", layer);
    }
    finishCompile(layer, d, program);
}

void switchOff(int layer, const char* reason)
{
    layers[layer].enabled = false;
    syncLayerToUBO(layer);
    g_stSwitchedOff++;
    const char* name = layerName(g_shadertoy[layer]);
    logWarn(LOG_CH_CODE, "[Shadertoy %d] '%s' switched off: %s (limit %.2f s)\n", layer, name, reason,
            (double)g_stRunawaySeconds);
    NotifyF(NOTIFY_ERROR, "Layer %d '%s' switched off: %s (switch it on to run it again)", layer + 1, name, reason);
}

// The try gave the layer no program: one it drew is gone (made again in
// vain), or the new code's outcome is a failure.
void notBuilt(int layer, ShadertoyData& d)
{
    if (d.reinstall) {
        d.reinstall = false;
        d.compiled = false;
        d.compileFailed = true;
        d.compiling = false;
        d.tryTicket = 0;
        d.compileSerial++;
        releaseProgram(d);
        return;
    }
    takePending(d);
    finishCompile(layer, d, 0);
}

// The try refused the code (or could not try it): it is not drawn, and the
// layer waits for a change of its code. Refused code also switches the
// layer off.
void refuse(int layer, ShadertoyData& d, const char* reason, bool checked)
{
    static bool s_toldUnchecked = false;
    snprintf(d.errorText, sizeof d.errorText, "Code refused: %s", reason);
    d.buildLog.clear();
    if (checked) {
        layers[layer].enabled = false;
        syncLayerToUBO(layer);
        NotifyF(NOTIFY_ERROR, "Layer %d '%s' refused: %s", layer + 1, layerName(d), reason);
    } else if (!s_toldUnchecked) {
        // A broken installation (or no GL for the child): said once, and on
        // each layer's card.
        s_toldUnchecked = true;
        NotifyF(NOTIFY_ERROR, "Code layers cannot run: %s%s", reason,
                strstr(reason, "kesta-code-probe missing") ? " (reinstall KESTA)" : "");
    }
    d.announce = false; // (said above)
    notBuilt(layer, d);
}

// The machine kept the try from ending (a wall clock ran out, the checker
// was ended from outside again and again): nothing is said of the code,
// which is not drawn meanwhile; the layer stays on, and the code is tried
// again later as code never tried (readyToRun), or at its next edit.
void notJudged(int layer, ShadertoyData& d, const char* reason)
{
    snprintf(d.errorText, sizeof d.errorText, "Code not checked: %s (tried again in %d s, or at its next edit)", reason,
             ST_PROBE_RETRY_SECONDS);
    d.buildLog.clear();
    if (d.retryKey != d.tryKey) {
        // (once for a text: a machine that stays busy is not told of every minute)
        d.retryKey = d.tryKey;
        NotifyF(NOTIFY_WARNING, "Layer %d '%s' not checked: %s (tried again in %d s)", layer + 1, layerName(d), reason,
                ST_PROBE_RETRY_SECONDS);
    }
    d.announce = false; // (said above)
    notBuilt(layer, d);
    d.retryAt = stProbeNow() + ST_PROBE_RETRY_SECONDS;
}

// The fragment source of the stage being built.
std::string stageFragment(const ShadertoyData& d)
{
    return fragmentAt(d, d.buildStage, d.pendingParams, d.pendingParamCount);
}

// The verdict on the stage's text.
void takeVerdict(int layer, ShadertoyData& d, const StProbeResult& v, uint64_t program)
{
    d.tryTicket = 0;
    char tooSlow[160];
    if (v.verdict == ST_PROBE_OK &&
        !stProbeDrawFits(v.secondsPerMegapixel, s_renderW > 0 ? s_renderW : 1280, s_renderH > 0 ? s_renderH : 720,
                         g_stRunawaySeconds, tooSlow, sizeof tooSlow)) {
        // Kept for this run (a smaller window or another machine may fit it).
        StProbeResult slow;
        slow.verdict = ST_PROBE_REFUSED;
        snprintf(slow.reason, sizeof slow.reason, "%s", tooSlow);
        stVerdictKeep(d.tryKey, slow);
        refuse(layer, d, tooSlow, true);
        return;
    }
    switch (v.verdict) {
    case ST_PROBE_OK: break;
    case ST_PROBE_ERROR:
        if (d.reinstall)
            refuse(layer, d, "the driver no longer builds this code", false);
        else
            buildFailed(layer, d, v.log.c_str());
        return;
    case ST_PROBE_REFUSED: refuse(layer, d, v.reason, true); return;
    default:
        if (v.retry)
            notJudged(layer, d, v.reason);
        else
            refuse(layer, d, v.reason, false);
        return;
    }
    if (d.reinstall) {
        // The program drawn before, made again: the parameters stay.
        d.reinstall = false;
        d.compiling = false;
        if (d.program != program) {
            const int stage = d.programStage;
            releaseProgram(d);
            takeProgram(d, d.tryKey, program, stage);
        }
        return;
    }
    buildDone(layer, d, program);
}

// The verdict of a try, for every layer that waits for it.
void verdictArrived(uint64_t ticket, uint64_t key, const StProbeResult& v)
{
    char said[200];
    if (v.verdict == ST_PROBE_OK && v.secondsPerMegapixel >= 0.0)
        snprintf(said, sizeof said, "passed (its draw: %.3g s a megapixel)", v.secondsPerMegapixel);
    else
        snprintf(said, sizeof said, "%s",
                 v.verdict == ST_PROBE_OK      ? "passed"
                 : v.verdict == ST_PROBE_ERROR ? "passed (the driver reports errors)"
                                               : v.reason);
    char peak[48] = "";
    if (v.peakKb > 0)
        snprintf(peak, sizeof peak, " (address space at most %ld MB)", v.peakKb / 1024);
    stVerdictKeep(key, v);
    if (v.verdict == ST_PROBE_OK) {
        s_undrawn[s_undrawnNext] = Undrawn{ticket, v.codeSeconds};
        s_undrawnNext = (s_undrawnNext + 1) % (int)(sizeof s_undrawn / sizeof s_undrawn[0]);
    }
    for (int i = 0; i < 16; i++) {
        ShadertoyData& d = g_shadertoy[i];
        if (!d.compiling || d.tryTicket != ticket)
            continue;
        logInfo(LOG_CH_CODE, "[Shadertoy %d] Code checked in a separate process: %s%s\n", i, said, peak);
        takeVerdict(i, d, v, ticket);
    }
    bool taken = false;
    for (const ShadertoyData& d : g_shadertoy)
        taken = taken || d.program == ticket;
    if (!taken && v.verdict == ST_PROBE_OK)
        stHostFree(ticket); // (every layer that asked has gone on, or refused it)
}

// Takes the verdicts of the tries that have ended.
void collectTries()
{
    for (int i = 0; i < 16; i++) {
        ShadertoyData& d = g_shadertoy[i];
        StProbeResult v;
        if (!d.compiling || !d.tryTicket || !stHostTryPoll(d.tryTicket, &v))
            continue;
        verdictArrived(d.tryTicket, d.tryKey, v);
    }
}

// Asks for a try of this fragment with these parameters (or takes what is
// known of it already: a refusal kept, a program held, another layer's try
// of the same text).
void askTry(int layer, ShadertoyData& d, const std::string& fragment, const ShaderParam* params, int count, int stage)
{
    d.compiling = true;
    StProbeJob job;
    job.width = s_renderW > 0 ? s_renderW : 1280;
    job.height = s_renderH > 0 ? s_renderH : 720;
    job.drawLimit = g_stRunawaySeconds;
    job.cpuSeconds = g_stProbeCpuSeconds;
    job.post = d.shaderMode == ST_MODE_POST;
    job.vertex = ST_VERTEX_SOURCE;
    job.fragment = fragment;
    for (int k = 0; stage == 1 && k < count && k < 32; k++) {
        StProbeParam& p = job.params[job.paramCount++];
        snprintf(p.name, sizeof p.name, "%s", params[k].name);
        p.isInt = params[k].type[0] == 'i';
        p.value = params[k].value;
    }
    const uint64_t program = s_render.programKey ? s_render.programKey(ST_VERTEX_SOURCE, fragment) : 0;
    d.tryKey = stProbeKey(program ? program : std::hash<std::string>()(fragment), job.params, job.paramCount);
    StProbeResult v;
    if (stVerdictFind(d.tryKey, &v)) {
        takeVerdict(layer, d, v, 0);
        return;
    }
    if (const uint64_t held = sharedProgram(d.tryKey)) {
        v.verdict = ST_PROBE_OK;
        takeVerdict(layer, d, v, held);
        return;
    }
    for (int j = 0; j < 16; j++)
        if (j != layer && g_shadertoy[j].compiling && g_shadertoy[j].tryTicket && g_shadertoy[j].tryKey == d.tryKey) {
            d.tryTicket = g_shadertoy[j].tryTicket; // (one try for all the layers of this text)
            return;
        }
    d.tryTicket = stHostTry(job, &v);
    if (!d.tryTicket) {
        logError(LOG_CH_CODE, "[Shadertoy %d] Not built: %s (the code checker: %s)\n", layer, v.reason,
                 stProbeProgram()[0] ? stProbeProgram() : "none beside the program");
        takeVerdict(layer, d, v, 0);
        return;
    }
    logInfo(LOG_CH_CODE, "[Shadertoy %d] Trying the code in a separate process\n", layer);
    if (g_stBackgroundCompile)
        return;
    while (d.compiling) {
        stHostWait(0.25);
        collectTries();
    }
}

// Builds the stage's text: its try asked, or what is known of it taken.
void buildStage(int layer, ShadertoyData& d)
{
    askTry(layer, d, stageFragment(d), d.pendingParams, d.pendingParamCount, d.buildStage);
}

// The host had to start again: the program the layer drew is made again,
// with the parameters it has now.
void reinstall(int layer, ShadertoyData& d)
{
    d.program = 0;
    d.reinstall = true;
    const int stage = d.programStage == 2 ? 2 : 1;
    askTry(layer, d, fragmentAt(d, stage, d.params, d.paramCount), d.params, d.paramCount, stage);
}

// Whether the layer runs this frame; compiles when a change asks for it.
// A failed compile is not retried before the code changes.
bool readyToRun(int i)
{
    ShadertoyData& d = g_shadertoy[i];
    if (d.retryAt > 0.0 && !d.compiling && !d.compileRequested && stProbeNow() >= d.retryAt) {
        // Tried again as never tried, with the values it has now.
        d.loadedParamCount = d.paramCount;
        for (int k = 0; k < d.paramCount; k++) {
            copyText(d.loadedParams[k].name, sizeof d.loadedParams[k].name, d.params[k].name);
            d.loadedParams[k].value = d.params[k].value;
        }
        d.compileRequested = true;
    }
    if (d.compileRequested || (!d.compiled && !d.compiling && !d.shaderCode.empty() && !d.compileFailed))
        stCompileLayer(i);
    forgetGonePrograms();
    if (d.compiled && !d.program && !d.compiling)
        reinstall(i, d);
    return d.compiled;
}

// The record's texture of the layer's pictures at w x h.
void ensurePictureTexture(ShadertoyData& d, int w, int h)
{
    if (d.tex && d.width == w && d.height == h)
        return;
    if (!d.tex)
        glGenTextures(1, &d.tex);
    glBindTexture(GL_TEXTURE_2D, d.tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    glSetTextureSampling(GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    d.width = w;
    d.height = h;
    d.hasPicture = false;
}

// A picture of the host (w x h half floats) into a texture.
void upload(GLuint tex, int slot, int w, int h)
{
    const void* px = stHostPicture(slot);
    if (!tex || !px)
        return;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_HALF_FLOAT, px);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The image's key: the host of this generation holds the layer's picture
// (or could not be given it).
bool imageCurrent(int layer, const ShadertoyData& d, unsigned image)
{
    return d.imageSent == image && d.imageChange == layerPictureChange(image) &&
           d.imageGeneration == stHostGeneration() &&
           (d.imageChannel == ST_CHANNEL_DEFAULT || (d.imageChannel == layer && stHostImageHeld(layer) > 0));
}

void dropImageRead()
{
    if (s_imageRead.layer >= 0)
        stHostImageDrop();
    s_imageRead = ImageRead();
}

// Starts reading the layer's image: its levels from the first that keeps
// within the host's bounds (the images of layers not drawn now make room
// first). False when it cannot go (its memory not made): the default
// picture stands in.
bool beginImageRead(int layer, unsigned image, const int* listed, int n)
{
    GLint w = 0, h = 0, levels = 0;
    glBindTexture(GL_TEXTURE_2D, image);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (w <= 0 || h <= 0)
        return false;
    levels = std::max(1, levels);
    constexpr long long MB = 1 << 20;
    auto others = [&]() {
        long long held = 0;
        for (int c = 0; c < 16; c++)
            held += c == layer ? 0 : stHostImageHeld(c);
        return held;
    };
    if (stImageBytes(w, h, levels) + others() > ST_CHANNEL_IMAGES_MB * MB)
        for (int c = 0; c < 16; c++)
            if (c != layer && std::find(listed, listed + n, c) == listed + n)
                stHostImageForget(c);
    const long long room = std::min<long long>(ST_CHANNEL_IMAGE_MB * MB, ST_CHANNEL_IMAGES_MB * MB - others());
    int first = 0;
    while (first + 1 < levels && stImageBytes(std::max(1, w >> first), std::max(1, h >> first), levels - first) > room)
        first++;
    const int fw = std::max(1, w >> first), fh = std::max(1, h >> first);
    if (first > 0)
        logWarn(LOG_CH_CODE,
                "[Shadertoy %d] Its image goes to the code as %dx%d, not %dx%d (the code's images keep "
                "within %d MB)\n",
                layer, fw, fh, w, h, ST_CHANNEL_IMAGES_MB);
    unsigned char* to = stHostImageMemory(layer, fw, fh, levels - first);
    if (!to)
        return false;
    s_imageRead = ImageRead();
    s_imageRead.layer = layer;
    s_imageRead.texture = image;
    s_imageRead.change = layerPictureChange(image);
    s_imageRead.first = first;
    s_imageRead.levels = levels - first;
    s_imageRead.to = to;
    return true;
}

// Reads rows of the image's levels while the budget lasts (at least one
// row); true once every level is read.
bool readImageRows(long long budget)
{
    ImageRead& r = s_imageRead;
    if (!s_imageFbo)
        glGenFramebuffers(1, &s_imageFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_imageFbo);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    bool first = true;
    while (r.level < r.levels && (first || budget > 0)) {
        const int k = r.first + r.level;
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, r.texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, k, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, k, GL_TEXTURE_HEIGHT, &h);
        glBindTexture(GL_TEXTURE_2D, 0);
        w = std::max(1, w);
        h = std::max(1, h);
        const long long rowBytes = 4LL * w;
        const int rows = (int)std::min<long long>(h - r.row, std::max(1LL, budget / rowBytes));
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r.texture, k);
        glReadPixels(0, r.row, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, r.to);
        r.to += (size_t)rows * (size_t)rowBytes;
        budget -= rows * rowBytes;
        r.row += rows;
        first = false;
        if (r.row >= h) {
            r.level++;
            r.row = 0;
        }
    }
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return r.level >= r.levels;
}

// The layer's iChannel0 this frame (listed: the layers drawn this frame):
// its image once the host holds it, the image it had meanwhile, or
// CHANNEL_NOT_YET. A new picture goes to the host a slice a frame, the
// first drawn layer's first.
int imageChannel(int layer, ShadertoyData& d, const int* listed, int n)
{
    const GLuint image = layers[layer].imageTexture;
    if (!image) {
        stHostImageForget(layer); // (its memory back)
        d.imageSent = 0;
        if (s_imageRead.layer == layer)
            dropImageRead();
        return ST_CHANNEL_DEFAULT;
    }
    if (!imageCurrent(layer, d, image)) {
        ImageRead& r = s_imageRead;
        const unsigned change = layerPictureChange(image);
        // A read for a layer not drawn now, or of a picture no longer there,
        // gives way.
        if (r.layer >= 0 && (std::find(listed, listed + n, r.layer) == listed + n ||
                             layers[r.layer].imageTexture != r.texture || layerPictureChange(r.texture) != r.change))
            dropImageRead();
        bool failed = false;
        if (r.layer < 0)
            failed = !beginImageRead(layer, image, listed, n);
        if (r.layer == layer && !r.read)
            r.read = readImageRows(g_textureBytesPerFrame);
        if (r.layer == layer && r.read && stHostImageSend()) {
            s_imageRead = ImageRead();
            d.imageChannel = layer;
        } else if (failed) {
            d.imageChannel = ST_CHANNEL_DEFAULT;
        } else {
            return stHostImageHeld(layer) > 0 && d.imageChannel == layer ? layer : CHANNEL_NOT_YET;
        }
        d.imageSent = image;
        d.imageChange = change;
        d.imageGeneration = stHostGeneration();
    }
    return d.imageChannel;
}

// A batch that ended with the host: the layer whose draw ran away (or
// crashed it) is switched off; the others draw again once the host has
// their programs again.
void batchFailed(int kind, const int* layersOfDraws, int count)
{
    const StHostFailure& f = stHostBatchFailure(kind);
    if (f.draw >= 0 && f.draw < count && validLayer(layersOfDraws[f.draw])) {
        const int layer = layersOfDraws[f.draw];
        if (layers[layer].enabled && layers[layer].type == LT_SHADERTOY)
            switchOff(layer, f.reason);
    } else {
        logWarn(LOG_CH_CODE, "[Shadertoy] The code layers' draws were lost: %s\n", f.reason);
    }
    stHostBatchTaken(kind);
}

// The pictures of a finished pre-render batch go into their layers'
// textures (those still of its size).
void takePrePictures()
{
    const int w = s_pre.w, h = s_pre.h;
    for (int k = 0; k < s_pre.count; k++) {
        const int i = s_pre.layer[k];
        if (!validLayer(i) || stHostDrawSeconds(ST_BATCH_PRE, k) < 0.0)
            continue;
        ShadertoyData& d = g_shadertoy[i];
        g_stDrawCount++;
        drawnOnce(s_pre.program[k]);
        d.drawSeconds = stHostDrawSeconds(ST_BATCH_PRE, k);
        if (d.tex && d.width == w && d.height == h) {
            upload(d.tex, k, w, h);
            d.hasPicture = true;
            d.pictureProgram = s_pre.program[k];
            d.pictureImage = s_pre.image[k];
            d.pictureImageChange = s_pre.imageChange[k];
        }
    }
    stHostBatchTaken(ST_BATCH_PRE);
    s_pre = InFlight();
}

// The local date for iDate: year, month 0..11, day, seconds since midnight.
bool localDate(float* date)
{
    time_t now = ::time(nullptr);
    struct tm lt;
    if (now == (time_t)-1 || !localtime_r(&now, &lt))
        return false;
    date[0] = (float)(lt.tm_year + 1900);
    date[1] = (float)lt.tm_mon;
    date[2] = (float)lt.tm_mday;
    date[3] = (float)(lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec);
    return true;
}

// A draw of the layer's program with its parameters.
void drawOf(const ShadertoyData& d, StHostDraw& draw)
{
    draw.program = d.program;
    draw.paramCount = d.programStage == 2 ? 0 : d.paramCount;
    for (int k = 0; k < draw.paramCount; k++)
        draw.params[k] = d.params[k].value;
}

} // namespace

// ---------------------------------------------------------------------------
// Record life
// ---------------------------------------------------------------------------

void stSetRenderServices(const StRenderServices& services) { s_render = services; }

ShadertoyData& stInitData(int layer)
{
    static ShadertoyData s_none;
    ShadertoyData& d = validLayer(layer) ? g_shadertoy[layer] : s_none;
    d.shaderCode.clear();
    d.commonCode.clear();
    memset(d.shaderName, 0, sizeof d.shaderName);
    d.shaderMode = ST_MODE_SIGNAL;
    d.program = 0;
    d.programGeneration = 0;
    d.programKey = 0;
    d.programStage = 0;
    d.tex = 0;
    d.width = d.height = 0;
    d.hasPicture = false;
    d.pictureProgram = 0;
    d.pictureImage = d.pictureImageChange = 0;
    d.compileRequested = d.compiled = d.compileFailed = false;
    d.compileSerial = 0;
    d.compiling = false;
    d.reinstall = false;
    d.tryKey = 0;
    d.tryTicket = 0;
    d.buildStage = 0;
    d.announce = false;
    d.retryAt = 0.0;
    d.retryKey = 0;
    d.imageSent = 0;
    d.imageChange = 0;
    d.imageGeneration = 0;
    d.imageChannel = ST_CHANNEL_DEFAULT;
    d.drawSeconds = 0.0;
    memset(d.errorText, 0, sizeof d.errorText);
    d.buildLog.clear();
    memset(d.params, 0, sizeof d.params);
    d.paramCount = 0;
    memset(d.pendingParams, 0, sizeof d.pendingParams);
    d.pendingParamCount = 0;
    memset(d.warnings, 0, sizeof d.warnings);
    d.warningCount = 0;
    d.templateIndex = -1;
    memset(d.loadedParams, 0, sizeof d.loadedParams);
    d.loadedParamCount = 0;
    d.codeEditorReload = d.commonEditorReload = true;
    return d;
}

void stInitAll()
{
    for (int i = 0; i < 16; i++)
        stInitData(i);
}

void stCleanupLayer(int layer)
{
    if (!validLayer(layer))
        return;
    ShadertoyData& d = g_shadertoy[layer];
    releaseProgram(d);
    if (d.tex)
        glDeleteTextures(1, &d.tex);
    d.tex = 0;
    d.width = d.height = 0;
    d.hasPicture = false;
    d.compiled = false;
    d.imageSent = 0;
    if (s_imageRead.layer == layer)
        dropImageRead();
    dropPending(layer, d);
    for (int k = 0; k < s_pre.count; k++)
        if (s_pre.layer[k] == layer)
            s_pre.layer[k] = -1; // (its picture in flight finds no owner)
    if (s_postInFlight == layer)
        s_postInFlight = -1;
}

void stCleanupAll()
{
    for (int i = 0; i < 16; i++)
        stCleanupLayer(i);
    stStopHost();
    if (g_stPostFBO)
        glDeleteFramebuffers(1, &g_stPostFBO);
    if (g_stPostTex)
        glDeleteTextures(1, &g_stPostTex);
    g_stPostFBO = g_stPostTex = 0;
    s_postW = s_postH = 0;
    s_postPicture = false;
    if (s_imageFbo)
        glDeleteFramebuffers(1, &s_imageFbo);
    s_imageFbo = 0;
    g_stPreRenderCount = 0;
    g_stPostLayer = -1;
}

void stApplyTemplate(int layer, int k)
{
    if (!validLayer(layer) || k < 0 || k >= ST_TEMPLATE_COUNT)
        return;
    ShadertoyData& d = g_shadertoy[layer];
    d.templateIndex = k;
    d.shaderCode.assign(ST_TEMPLATES[k].code);
    if (d.shaderCode.size() > (size_t)ST_CODE_CAPACITY)
        d.shaderCode.resize(ST_CODE_CAPACITY);
    d.shaderMode = ST_TEMPLATES[k].mode;
    memset(d.shaderName, 0, sizeof d.shaderName);
    copyText(d.shaderName, sizeof d.shaderName, ST_TEMPLATES[k].name);
    d.compileRequested = true;
    d.codeEditorReload = true;
}

// A new text for one of the layer's two code fields, capped, with a compile
// requested.
static void setText(int layer, std::string ShadertoyData::*field, const std::string& text, int cap)
{
    if (!validLayer(layer))
        return;
    ShadertoyData& d = g_shadertoy[layer];
    (d.*field).assign(text, 0, (size_t)cap);
    d.compileRequested = true;
}

void stSetCode(int layer, const std::string& code)
{
    setText(layer, &ShadertoyData::shaderCode, code, ST_CODE_CAPACITY);
}

void stSetCommonCode(int layer, const std::string& code)
{
    setText(layer, &ShadertoyData::commonCode, code, ST_COMMON_CAPACITY);
}

void stCopyContent(int dst, int src)
{
    if (!validLayer(dst) || !validLayer(src) || dst == src)
        return;
    ShadertoyData& d = g_shadertoy[dst];
    const ShadertoyData& s = g_shadertoy[src];
    d.shaderCode = s.shaderCode;
    d.commonCode = s.commonCode;
    memcpy(d.shaderName, s.shaderName, sizeof d.shaderName);
    d.shaderMode = s.shaderMode;
    d.templateIndex = s.templateIndex;
    d.compileRequested = !d.shaderCode.empty();
    d.codeEditorReload = d.commonEditorReload = true;
}


// ---------------------------------------------------------------------------
// Compile
// ---------------------------------------------------------------------------

void stCompileLayer(int i, bool announce)
{
    if (!validLayer(i))
        return;
    ShadertoyData& d = g_shadertoy[i];
    g_stCompileCount++;
    d.compileSerial++;
    d.errorText[0] = '\0';
    // Whatever the outcome, the next compile waits for the next change.
    d.compileRequested = false;
    d.compileFailed = true;
    d.announce = announce;
    d.retryAt = 0.0;
    dropPending(i, d);
    const char* early = d.shaderCode.empty()                                  ? "No shader code"
                        : d.shaderCode.find("mainImage") == std::string::npos ? "No mainImage function found"
                                                                              : nullptr;
    if (early) {
        copyText(d.errorText, sizeof d.errorText, early);
        finishCompile(i, d, 0);
        return;
    }
    // Text that would cost the driver more than the budget never reaches it.
    StSourceCheck check;
    if (!stCheckSource(d.shaderCode, d.commonCode, &check)) {
        stFormatRefusal(check, d.errorText, sizeof d.errorText);
        NotifyF(NOTIFY_ERROR, "Layer %d '%s' refused: %s (%s, line %d)", i + 1, layerName(d), check.reason,
                check.inCommon ? "common code" : "code", check.line);
        d.announce = false; // (the toast above says it)
        finishCompile(i, d, 0);
        return;
    }
    // The parameters of the program drawn now, kept for it while the new
    // code is tried (its own come in with the outcome).
    ShaderParam drawn[ST_MAX_PARAMS];
    const int drawnCount = d.paramCount;
    memcpy(drawn, d.params, sizeof drawn);
    stExtractParams(i);
    stDetectWarnings(i);
    memcpy(d.pendingParams, d.params, sizeof d.pendingParams);
    d.pendingParamCount = d.paramCount;
    memcpy(d.params, drawn, sizeof drawn);
    d.paramCount = drawnCount;
    d.buildStage = d.pendingParamCount > 0 ? 1 : 2;
    d.buildLog.clear();
    buildStage(i, d);
}

void stCollectBuilds() { collectTries(); }

void stStopHost()
{
    for (int i = 0; i < 16; i++) {
        ShadertoyData& d = g_shadertoy[i];
        dropPending(i, d);
        d.program = 0; // (gone with the host)
    }
    for (Shared& s : s_shared)
        s = Shared();
    s_pre = InFlight();
    s_postInFlight = -1;
    s_postFirstCode = 0.0;
    for (Undrawn& u : s_undrawn)
        u = Undrawn();
    s_imageRead = ImageRead(); // (its memory goes with the host's)
    stHostStop();
    for (int kind = 0; kind < ST_BATCH_KINDS; kind++)
        stHostBatchTaken(kind);
}

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------

int stPreRender(int w, int h, float time, float timeDelta, int frame)
{
    s_renderW = w;
    s_renderH = h;
    stHostPoll();
    collectTries();
    forgetGonePrograms();
    g_stPreRenderCount = 0;
    g_stPostLayer = -1;
    const int count = layerCount < 0 ? 0 : (layerCount > 16 ? 16 : layerCount);
    int listed[ST_MAX_PRERENDER];
    int n = 0;
    for (int i = 0; i < count && n < ST_MAX_PRERENDER; i++) {
        const LayerState& L = layers[i];
        if (!L.enabled || L.type != LT_SHADERTOY || !readyToRun(i))
            continue;
        if (g_shadertoy[i].shaderMode == ST_MODE_POST) {
            g_stPostLayer = i;
            continue;
        }
        ensurePictureTexture(g_shadertoy[i], w, h);
        listed[n++] = i;
    }

    // This frame's pictures: the batch in flight taken in (it may be an
    // older frame's), then this frame's asked for, each waited for within
    // the frame's budget; what is not in by then comes with a later frame.
    const double until = steadyNow() + g_stPictureWaitMs * 0.001;
    bool asked = false;
    for (;;) {
        const int state = stHostBatchState(ST_BATCH_PRE);
        if (state == ST_BATCH_DONE) {
            takePrePictures();
            if (asked)
                break;
            continue;
        }
        if (state == ST_BATCH_FAILED) {
            batchFailed(ST_BATCH_PRE, s_pre.layer, s_pre.count);
            s_pre = InFlight();
            break;
        }
        if (state == ST_BATCH_BUSY) {
            // (a host that is busy has no pictures to wait for)
            const double left = until - steadyNow();
            if (left <= 0.0 || stHostBusy() || slowBatch(std::max(s_pre.firstCode, s_postFirstCode)) ||
                !stHostWaitBatch(ST_BATCH_PRE, left))
                break;
            continue;
        }
        if (asked || n == 0 || !stHostReserve(w, h))
            break;
        StHostDraw draws[ST_MAX_PRERENDER];
        InFlight batch;
        batch.w = w;
        batch.h = h;
        float date[4] = {};
        const bool haveDate = localDate(date);
        for (int k = 0; k < n; k++) {
            const int i = listed[k];
            ShadertoyData& d = g_shadertoy[i];
            if (!d.program)
                continue; // (its program is being made again)
            const int channel = imageChannel(i, d, listed, n);
            if (channel == CHANNEL_NOT_YET)
                continue;
            const LayerState& L = layers[i];
            StHostDraw& draw = draws[batch.count];
            draw = StHostDraw();
            drawOf(d, draw);
            draw.picture = batch.count;
            draw.channel = channel;
            draw.time = time;
            draw.timeDelta = timeDelta;
            draw.frame = frame;
            draw.sampleRate = 44100.0f;
            draw.mouse[0] = w * 0.5f;
            draw.mouse[1] = h * 0.5f;
            draw.haveDate = haveDate;
            memcpy(draw.date, date, sizeof date);
            draw.channelResolution = true;
            draw.zoom = L.stZoom;
            draw.panX = L.stPanX;
            draw.panY = L.stPanY;
            draw.vflip = L.stVFlip;
            batch.program[batch.count] = d.program;
            batch.image[batch.count] = channel == i ? d.imageSent : 0;
            batch.imageChange[batch.count] = channel == i ? d.imageChange : 0;
            batch.layer[batch.count++] = i;
        }
        asked = true;
        batch.firstCode = firstDrawCode(batch.program, batch.count);
        if (batch.count == 0 || !stHostBatchSubmit(ST_BATCH_PRE, w, h, g_stRunawaySeconds, draws, batch.count))
            break;
        s_pre = batch;
    }

    for (int k = 0; k < n; k++)
        if (g_shadertoy[listed[k]].hasPicture)
            g_stPreRenderUnits[g_stPreRenderCount++] = listed[k];
    return g_stPreRenderCount;
}

void stBindPreRenderTextures()
{
    const int count = layerCount < 0 ? 0 : (layerCount > 16 ? 16 : layerCount);
    // Code layers with no picture this frame show nothing.
    for (int i = 0; i < count; i++)
        if (layers[i].type == LT_SHADERTOY) {
            layerUBOs[i].s[LB_TYPE].f = (float)LT_SHADERTOY;
            layerUBOs[i].s[LB_MEDIA].i = -1;
        }
    for (int k = 0; k < g_stPreRenderCount; k++) {
        const int i = g_stPreRenderUnits[k];
        if (g_shadertoy[i].tex) {
            glActiveTexture(GL_TEXTURE0 + UNIT_SHADERTOY_FIRST + k);
            glBindTexture(GL_TEXTURE_2D, g_shadertoy[i].tex);
        }
        layerUBOs[i].s[LB_MEDIA].i = k;
        layerUBOs[i].s[LB_TYPE].f = (float)(LT_CODE_PRERENDER_FIRST + k);
    }
    glActiveTexture(GL_TEXTURE0);
}

void stRenderPost(int w, int h, float time, int frame)
{
    const int i = g_stPostLayer;
    const bool run = validLayer(i) && g_shadertoy[i].compiled;
    if (run && (!g_stPostFBO || s_postW != w || s_postH != h)) {
        if (g_stPostFBO) {
            glDeleteFramebuffers(1, &g_stPostFBO);
            glDeleteTextures(1, &g_stPostTex);
        }
        createFBO(&g_stPostFBO, &g_stPostTex, w, h, false, GL_RGBA16F);
        s_postW = w;
        s_postH = h;
        s_postPicture = false;
    }
    const GLuint mainFbo = s_render.mainFramebuffer ? s_render.mainFramebuffer() : 0;
    const double until = steadyNow() + g_stPictureWaitMs * 0.001;
    bool asked = false;
    for (;;) {
        const int state = stHostBatchState(ST_BATCH_POST);
        if (state == ST_BATCH_DONE) {
            if (stHostDrawSeconds(ST_BATCH_POST, 0) >= 0.0) {
                g_stDrawCount++;
                drawnOnce(s_postProgram);
                if (validLayer(s_postInFlight))
                    g_shadertoy[s_postInFlight].drawSeconds = stHostDrawSeconds(ST_BATCH_POST, 0);
                if (run && s_postInFlight == i && g_stPostTex && s_postW == s_postInW && s_postH == s_postInH) {
                    upload(g_stPostTex, ST_PICTURE_POST_OUT, w, h);
                    s_postPicture = true;
                }
            }
            stHostBatchTaken(ST_BATCH_POST);
            s_postInFlight = -1;
            s_postFirstCode = 0.0;
            if (asked)
                break;
            continue;
        }
        if (state == ST_BATCH_FAILED) {
            const int failed[1] = {s_postInFlight};
            batchFailed(ST_BATCH_POST, failed, 1);
            s_postInFlight = -1;
            s_postFirstCode = 0.0;
            break;
        }
        if (state == ST_BATCH_BUSY) {
            const double left = until - steadyNow();
            if (left <= 0.0 || stHostBusy() || slowBatch(std::max(s_pre.firstCode, s_postFirstCode)) ||
                !stHostWaitBatch(ST_BATCH_POST, left))
                break;
            continue;
        }
        if (asked || !run || !g_shadertoy[i].program || !stHostReserve(w, h))
            break;
        asked = true;
        void* in = stHostPostInput();
        if (!in)
            break;
        // The frame so far goes to the host as the layer's iChannel0.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, mainFbo);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_HALF_FLOAT, in);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        StHostDraw draw;
        drawOf(g_shadertoy[i], draw);
        draw.picture = ST_PICTURE_POST_OUT;
        draw.channel = ST_CHANNEL_POST;
        draw.time = time;
        draw.frame = frame;
        if (!stHostBatchSubmit(ST_BATCH_POST, w, h, g_stRunawaySeconds, &draw, 1))
            break;
        s_postInFlight = i;
        s_postInW = w;
        s_postInH = h;
        s_postProgram = draw.program;
        s_postFirstCode = firstDrawCode(&draw.program, 1);
    }
    // A layer whose program is gone with the host (made again in the next
    // one) has no picture meanwhile: the frame is shown without it.
    if (!run || !g_shadertoy[i].program || g_shadertoy[i].programGeneration != stHostGeneration())
        s_postPicture = false;
    if (!s_postPicture || s_postW != w || s_postH != h)
        return;
    // The latest finished Post picture replaces the frame.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_stPostFBO);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mainFbo);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool stSettled()
{
    const int count = layerCount < 0 ? 0 : (layerCount > 16 ? 16 : layerCount);
    int shown = 0;
    for (int i = 0; i < count; i++) {
        const ShadertoyData& d = g_shadertoy[i];
        if (!layers[i].enabled || layers[i].type != LT_SHADERTOY)
            continue;
        if (d.compiling || d.compileRequested)
            return false;
        if (!d.compiled)
            continue;
        if (d.shaderMode == ST_MODE_POST) {
            if (i == g_stPostLayer && !s_postPicture)
                return false;
            continue;
        }
        // (drawn with its image as it is now)
        const unsigned image = layers[i].imageTexture;
        const bool read = !image || (d.pictureImage == image && d.pictureImageChange == layerPictureChange(image)) ||
                          (imageCurrent(i, d, image) && d.imageChannel == ST_CHANNEL_DEFAULT);
        if (shown++ < ST_MAX_PRERENDER && (!d.hasPicture || !read))
            return false;
    }
    return true;
}
