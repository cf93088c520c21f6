// Code layers: record life, compiling the performer's shader, the
// off-screen pre-render of Signal and Base layers, their binding for the
// pattern passes, and the Post pass.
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
#include "engines/code_layer_probe.h"
#include "engines/engine_gl.h"
#include "engines/texture_units.h"
#include "state/ubo.h"
#include "state/layer_state.h"

ShadertoyData g_shadertoy[16];
int g_stPreRenderCount = 0;
int g_stPreRenderUnits[ST_MAX_PRERENDER] = {0, 0, 0};
int g_stPostLayer = -1;
unsigned int g_stPostFBO = 0, g_stPostTex = 0;
int g_stCompileCount = 0;
bool g_stBackgroundCompile = true;
float g_stRunawaySeconds = 1.0f;
int g_stDrawCount = 0;

namespace {

int s_postW = 0, s_postH = 0;
// The last frame's render size: the probe judges a layer's draw at it.
int s_renderW = 0, s_renderH = 0;
StRenderServices s_render = {};
// iChannel0 of a layer without an image: a colourful built-in picture, so
// the texture templates show something; iChannel1..3: black. Neither ever
// exposes another layer's texture to the performer's code.
GLuint s_channelDefault = 0, s_channelBlack = 0;

bool validLayer(int layer) { return layer >= 0 && layer < 16; }

void copyText(char* dst, size_t cap, const char* src) { snprintf(dst, cap, "%s", src); }

void makeChannelTextures()
{
    if (s_channelDefault)
        return;
    constexpr int N = 256;
    std::vector<unsigned char> px((size_t)N * N * 4);
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            // Soft colour bands crossed by a fine grid: structure at every scale.
            float u = (float)x / N, v = (float)y / N;
            float r = 0.5f + 0.5f * std::sin(6.2831853f * (u * 2.0f + v * 0.5f));
            float g = 0.5f + 0.5f * std::sin(6.2831853f * (v * 3.0f - u) + 2.1f);
            float b = 0.5f + 0.5f * std::sin(6.2831853f * (u + v) * 1.5f + 4.2f);
            bool line = (x % 32) < 2 || (y % 32) < 2;
            unsigned char* p = &px[((size_t)y * N + x) * 4];
            p[0] = (unsigned char)(line ? 240 : r * 230.0f);
            p[1] = (unsigned char)(line ? 240 : g * 230.0f);
            p[2] = (unsigned char)(line ? 240 : b * 230.0f);
            p[3] = 255;
        }
    glGenTextures(1, &s_channelDefault);
    glBindTexture(GL_TEXTURE_2D, s_channelDefault);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, N, N, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glSetTextureSampling(GL_LINEAR, GL_REPEAT, GL_REPEAT);
    const unsigned char black[4] = {0, 0, 0, 255};
    glGenTextures(1, &s_channelBlack);
    glBindTexture(GL_TEXTURE_2D, s_channelBlack);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
    glSetTextureSampling(GL_NEAREST, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Reads a shader or program info log into out (NUL-terminated).
void readLog(bool program, GLuint object, char* out, int cap)
{
    GLsizei len = 0;
    if (program)
        glGetProgramInfoLog(object, cap, &len, out);
    else
        glGetShaderInfoLog(object, cap, &len, out);
    out[len < cap ? len : cap - 1] = '\0';
}

GLuint compileStage(GLenum stage, const char* source, char* log, int logCap)
{
    GLuint s = glCreateShader(stage);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return s;
    readLog(false, s, log, logCap);
    glDeleteShader(s);
    return 0;
}

GLuint mainTexture() { return s_render.mainTexture ? s_render.mainTexture() : 0; }
bool workerRunning() { return s_render.workerRunning && s_render.workerRunning(); }

// The per-frame uniforms of a code program.
struct StUniforms {
    GLint res, time, timeDelta, frame, mouse, date, sampleRate, chanRes, uRes, zoom, pan, vflip, chan[4];
};

StUniforms lookUp(GLuint p)
{
    StUniforms u;
    u.res = glGetUniformLocation(p, "iResolution");
    u.time = glGetUniformLocation(p, "iTime");
    u.timeDelta = glGetUniformLocation(p, "iTimeDelta");
    u.frame = glGetUniformLocation(p, "iFrame");
    u.mouse = glGetUniformLocation(p, "iMouse");
    u.date = glGetUniformLocation(p, "iDate");
    u.sampleRate = glGetUniformLocation(p, "iSampleRate");
    u.chanRes = glGetUniformLocation(p, "iChannelResolution");
    u.uRes = glGetUniformLocation(p, "uRes");
    u.zoom = glGetUniformLocation(p, "uSTZoom");
    u.pan = glGetUniformLocation(p, "uSTPan");
    u.vflip = glGetUniformLocation(p, "uSTVFlip");
    const char* chans[4] = {"iChannel0", "iChannel1", "iChannel2", "iChannel3"};
    for (int k = 0; k < 4; k++)
        u.chan[k] = glGetUniformLocation(p, chans[k]);
    return u;
}

void setParams(const ShadertoyData& d)
{
    for (int k = 0; k < d.paramCount; k++) {
        const ShaderParam& p = d.params[k];
        if (p.location < 0)
            continue;
        if (p.type[0] == 'i')
            glUniform1i(p.location, (int)p.value);
        else
            glUniform1f(p.location, p.value);
    }
}

// iChannel0 on unit 0 (the given texture), black on units 1..3.
void bindChannels(const StUniforms& u, GLuint channel0)
{
    makeChannelTextures();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, channel0 ? channel0 : s_channelDefault);
    for (int k = 1; k < 4; k++) {
        glActiveTexture(GL_TEXTURE0 + k);
        glBindTexture(GL_TEXTURE_2D, s_channelBlack);
    }
    glActiveTexture(GL_TEXTURE0);
    for (int k = 0; k < 4; k++)
        if (u.chan[k] >= 0)
            glUniform1i(u.chan[k], k);
}

void drawQuad()
{
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// Whether the layer is ready to run this frame; compiles when a change asks
// for it. A failed compile is not retried before the code changes.
bool readyToRun(int i)
{
    ShadertoyData& d = g_shadertoy[i];
    if (d.compileRequested || (!d.compiled && !d.compiling && !d.shaderCode.empty() && !d.compileFailed))
        stCompileLayer(i);
    return d.compiled && d.program;
}

// The layer draws with p from now on (its parameters' locations looked up).
void install(ShadertoyData& d, GLuint p)
{
    if (d.program && d.program != p)
        glDeleteProgram(d.program);
    d.program = p;
    char uname[64];
    for (int k = 0; k < d.paramCount; k++) {
        snprintf(uname, sizeof uname, "uSTP_%s", d.params[k].name);
        d.params[k].location = glGetUniformLocation(p, uname);
    }
}

// The worker's build of the record, or the probe of its code, is no
// longer wanted (a late result finds no owner and is deleted; the probe's
// child is killed, not waited for).
void dropPending(ShadertoyData& d)
{
    if (d.pendingTicket && s_render.cancelBuild)
        s_render.cancelBuild(d.pendingTicket);
    d.pendingTicket = 0;
    stProbeCancel(d.probeTicket);
    d.probeTicket = 0;
    d.probing = false;
    d.compiling = false;
}

const char* layerName(const ShadertoyData& d) { return d.shaderName[0] ? d.shaderName : "Code"; }

// The end of a compile: on success p becomes the layer's program; on
// failure the record keeps its error text and waits for the next change.
void finishCompile(int layer, ShadertoyData& d, GLuint p)
{
    d.compiling = false;
    d.probing = false;
    d.pendingTicket = 0;
    d.compileSerial++; // the card's markers follow the outcome
    const char* name = d.shaderName[0] ? d.shaderName : "untitled";
    if (!p) {
        d.compiled = false;
        d.compileFailed = true;
        // The driver's whole log (at most 2,048 characters) on the console,
        // the start of it in the editor.
        const char* FRAGMENT = "Fragment: ";
        if (!strncmp(d.errorText, FRAGMENT, 10) && !strncmp(d.buildLog.c_str(), FRAGMENT, 10))
            logError(LOG_CH_CODE, "[Shadertoy %d] Compile error: %s\n", layer, d.buildLog.c_str() + 10);
        else if (!strncmp(d.errorText, "Vertex:", 7) || !strncmp(d.errorText, "Link:", 5))
            logError(LOG_CH_CODE, "[Shadertoy %d] Compile error: %s\n", layer, d.errorText);
        else
            logError(LOG_CH_CODE, "[Shadertoy %d] Not compiled: %s\n", layer, d.errorText);
        if (d.announce)
            NotifyF(NOTIFY_ERROR, "Shader compile failed: %s", name);
        d.announce = false;
        return;
    }
    d.compiled = true;
    d.compileFailed = false;
    d.errorText[0] = '\0';
    install(d, p);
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

// Asks the compile worker for a build of this fragment source, drawn once
// with the textures the layer's pass binds.
void submitBuild(int layer, ShadertoyData& d, const std::string& fragment)
{
    char name[32];
    snprintf(name, sizeof name, "code-layer-%d", layer);
    const StUniforms none = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, {-1, -1, -1, -1}};
    bindChannels(none, d.shaderMode == ST_MODE_POST ? mainTexture() : layers[layer].imageTexture);
    d.pendingTicket = s_render.submitBuild(name, fragment, g_stWatchClock);
    d.compiling = true;
}

// The text is one of our templates as written (no common code): it is not
// tried by the probe first.
bool isTemplateText(const ShadertoyData& d)
{
    if (!d.commonCode.empty())
        return false;
    for (const StTemplate& t : ST_TEMPLATES)
        if (d.shaderCode == t.code)
            return true;
    return false;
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

void buildDone(int layer, ShadertoyData& d, GLuint p)
{
    takePending(d);
    if (d.buildStage == 2 && d.paramCount > 0) {
        d.paramCount = 0;
        logInfo(LOG_CH_CODE, "[Shadertoy %d] Constants kept as written (the code needs them as constants)\n", layer);
    }
    finishCompile(layer, d, p);
}

// The probe refused the code (or could not try it): it is not built, and
// the layer waits for a change of its code. Refused code also switches the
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
    takePending(d);
    finishCompile(layer, d, 0);
}

// The fragment source of the stage being built.
std::string stageFragment(const ShadertoyData& d)
{
    return fragmentAt(d, d.buildStage, d.pendingParams, d.pendingParamCount);
}

// The verdict on the stage's text: built (on the worker or here), refused,
// or the driver's errors as the build's own.
void takeVerdict(int layer, ShadertoyData& d, const StProbeResult& v)
{
    d.probing = false;
    d.probeTicket = 0;
    char tooSlow[160];
    if (v.verdict == ST_PROBE_OK &&
        !stProbeDrawFits(v.secondsPerMegapixel, s_renderW > 0 ? s_renderW : 1280, s_renderH > 0 ? s_renderH : 720,
                         g_stRunawaySeconds, tooSlow, sizeof tooSlow)) {
        refuse(layer, d, tooSlow, true);
        return;
    }
    switch (v.verdict) {
    case ST_PROBE_OK: break;
    case ST_PROBE_ERROR: buildFailed(layer, d, v.log.c_str()); return;
    case ST_PROBE_REFUSED: refuse(layer, d, v.reason, true); return;
    default: refuse(layer, d, v.reason, false); return;
    }
    const std::string fragment = stageFragment(d);
    if (g_stBackgroundCompile && workerRunning() && s_render.submitBuild) {
        submitBuild(layer, d, fragment);
        logInfo(LOG_CH_CODE, "[Shadertoy %d] Compiling on the compile worker\n", layer);
        return;
    }
    char name[32], error[2200];
    snprintf(name, sizeof name, "code-layer-%d", layer);
    if (GLuint p = stBuildProgram(fragment, name, error, sizeof error))
        buildDone(layer, d, p);
    else
        buildFailed(layer, d, error);
}

// Takes the verdicts of the probes that have ended.
void collectProbes()
{
    for (int i = 0; i < 16; i++) {
        ShadertoyData& d = g_shadertoy[i];
        StProbeResult v;
        if (!d.probing || !stProbePoll(d.probeTicket, &v))
            continue;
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
        logInfo(LOG_CH_CODE, "[Shadertoy %d] Code checked in a separate process: %s%s\n", i, said, peak);
        stVerdictKeep(d.probeKey, v);
        takeVerdict(i, d, v);
    }
}

// Builds the stage's text: after the verdict on it, kept or asked of the
// probe (waited for here when there is no worker to build beside).
void buildStage(int layer, ShadertoyData& d)
{
    d.compiling = true;
    StProbeResult v;
    if (isTemplateText(d)) {
        v.verdict = ST_PROBE_OK;
        takeVerdict(layer, d, v);
        return;
    }
    const std::string fragment = stageFragment(d);
    const uint64_t program = s_render.programKey ? s_render.programKey(ST_VERTEX_SOURCE, fragment) : 0;
    d.probeKey = stProbeKey(program ? program : std::hash<std::string>()(fragment));
    if (stVerdictFind(d.probeKey, &v)) {
        takeVerdict(layer, d, v);
        return;
    }
    StProbeJob job;
    job.width = s_renderW > 0 ? s_renderW : 1280;
    job.height = s_renderH > 0 ? s_renderH : 720;
    job.drawLimit = g_stRunawaySeconds;
    job.vertex = ST_VERTEX_SOURCE;
    job.fragment = fragment;
    for (int k = 0; d.buildStage == 1 && k < d.pendingParamCount && k < 32; k++) {
        StProbeParam& p = job.params[job.paramCount++];
        snprintf(p.name, sizeof p.name, "%s", d.pendingParams[k].name);
        p.isInt = d.pendingParams[k].type[0] == 'i';
        p.value = d.pendingParams[k].value;
    }
    d.probeTicket = stProbeStart(job, &v);
    if (!d.probeTicket) {
        logError(LOG_CH_CODE, "[Shadertoy %d] Not built: %s (the code checker: %s)\n", layer, v.reason,
                 stProbeProgram()[0] ? stProbeProgram() : "none beside the program");
        takeVerdict(layer, d, v);
        return;
    }
    d.probing = true;
    logInfo(LOG_CH_CODE, "[Shadertoy %d] Trying the code in a separate process first\n", layer);
    if (g_stBackgroundCompile && workerRunning() && s_render.submitBuild)
        return;
    while (d.probing) {
        stProbeWait(250);
        collectProbes();
    }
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
    d.program = d.fbo = d.tex = 0;
    d.width = d.height = 0;
    d.compileRequested = d.compiled = d.compileFailed = false;
    d.compileSerial = 0;
    d.compiling = false;
    d.probing = false;
    d.probeKey = 0;
    d.buildStage = 0;
    d.announce = false;
    d.pendingTicket = 0;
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
    stProbeCancel(d.probeTicket);
    d.probeTicket = 0;
    if (validLayer(layer))
        stWatchNewCode(layer);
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
    if (d.program)
        glDeleteProgram(d.program);
    if (d.fbo)
        glDeleteFramebuffers(1, &d.fbo);
    if (d.tex)
        glDeleteTextures(1, &d.tex);
    d.program = d.fbo = d.tex = 0;
    d.width = d.height = 0;
    d.compiled = false;
    dropPending(d);
}

void stCleanupAll()
{
    for (int i = 0; i < 16; i++)
        stCleanupLayer(i);
    if (g_stPostFBO)
        glDeleteFramebuffers(1, &g_stPostFBO);
    if (g_stPostTex)
        glDeleteTextures(1, &g_stPostTex);
    g_stPostFBO = g_stPostTex = 0;
    s_postW = s_postH = 0;
    GLuint channels[2] = {s_channelDefault, s_channelBlack};
    if (s_channelDefault)
        glDeleteTextures(2, channels);
    s_channelDefault = s_channelBlack = 0;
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

unsigned int stBuildProgram(const std::string& fragment, const char* name, char* error, size_t cap)
{
    error[0] = '\0';
    const uint64_t key = s_render.programKey ? s_render.programKey(ST_VERTEX_SOURCE, fragment) : 0;
    if (s_render.loadCachedProgram)
        if (GLuint cached = s_render.loadCachedProgram(key, name))
            return cached;
    char log[2048];
    GLuint vs = compileStage(GL_VERTEX_SHADER, ST_VERTEX_SOURCE, log, 1024);
    if (!vs) {
        snprintf(error, cap, "Vertex: %.1000s", log);
        return 0;
    }
    GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragment.c_str(), log, (int)sizeof log);
    if (!fs) {
        snprintf(error, cap, "Fragment: %s", log);
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glProgramParameteri(p, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(p);
    glDetachShader(p, vs);
    glDetachShader(p, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        readLog(true, p, log, 1024);
        snprintf(error, cap, "Link: %.1000s", log);
        glDeleteProgram(p);
        return 0;
    }
    if (s_render.saveProgramToCache)
        s_render.saveProgramToCache(p, key, name);
    return p;
}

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
    dropPending(d);
    stWatchNewCode(i);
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
    // code is tried and built (its own come in with the outcome).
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

void stCollectBuilds()
{
    collectProbes();
    if (!workerRunning() || !s_render.collectBuilds)
        return;
    StBuiltProgram results[8];
    int n;
    while ((n = s_render.collectBuilds(results, 8)) > 0) {
        for (int k = 0; k < n; k++) {
            const StBuiltProgram& r = results[k];
            int i = -1;
            for (int j = 0; j < 16; j++)
                if (g_shadertoy[j].compiling && g_shadertoy[j].pendingTicket == r.ticket)
                    i = j;
            if (i < 0) {
                if (r.program)
                    glDeleteProgram(r.program);
                continue;
            }
            ShadertoyData& d = g_shadertoy[i];
            d.pendingTicket = 0;
            if (!r.program) {
                buildFailed(i, d, r.error.c_str());
                continue;
            }
            buildDone(i, d, r.program);
            if (r.drawSeconds >= 0.0)
                stWatchWarmDraw(i, r.drawSeconds);
        }
    }
}

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------

namespace {

// The watch's window: each layer's draws in each of the last frames that
// drew code layers (a ring; frames without such draws do not enter it).
double s_window[ST_RUNAWAY_WINDOW][16];
int s_windowAt = 0;       // the slot of the frame being drawn
bool s_frameOpen = false; // draws timed since the last frame end
int s_drawnSerial[16];    // a layer's compileSerial at its last timed draw (-1: new code since)
bool s_firstDraw[16];     // this frame's draw of the layer is its first since a compile

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double watchNow() { return g_stWatchClock ? g_stWatchClock() : steadySeconds(); }

// Start of a watched draw: the work queued before it is finished first.
double watchStart()
{
    if (g_stRunawaySeconds <= 0.0f)
        return 0.0;
    glFinish();
    return watchNow();
}

void watchEnd(int layer, double start)
{
    g_stDrawCount++;
    if (g_stRunawaySeconds <= 0.0f)
        return;
    glFinish();
    stWatchDraw(layer, watchNow() - start);
}

void switchOff(int layer, double seconds, const char* how)
{
    layers[layer].enabled = false;
    syncLayerToUBO(layer);
    const char* name = layerName(g_shadertoy[layer]);
    logWarn(LOG_CH_CODE, "[Shadertoy %d] '%s' switched off: its draw took %.2f s (%s; limit %.2f s)\n", layer, name,
            seconds, how, (double)g_stRunawaySeconds);
    NotifyF(NOTIFY_ERROR, "Layer %d '%s' switched off: its draw took %.1f s (switch it on to run it again)", layer + 1,
            name, seconds);
}

} // namespace

double (*g_stWatchClock)() = nullptr;

void stWatchDraw(int layer, double seconds)
{
    if (!validLayer(layer) || g_stRunawaySeconds <= 0.0f)
        return;
    s_window[s_windowAt][layer] += seconds > 0.0 ? seconds : 0.0;
    s_frameOpen = true;
    if (g_shadertoy[layer].compileSerial != s_drawnSerial[layer]) {
        s_drawnSerial[layer] = g_shadertoy[layer].compileSerial;
        s_firstDraw[layer] = true;
    }
}

int stWatchFrameEnd()
{
    if (!s_frameOpen)
        return -1; // a frame without code-layer draws: not in the window
    s_frameOpen = false;
    const double limit = g_stRunawaySeconds;
    const double* now = s_window[s_windowAt];
    int layer = -1;
    double seconds = 0.0;
    char how[96] = "";
    // One draw far over the limit: at once (not a program's first draw,
    // which may hold the driver's code generation for it).
    for (int i = 0; i < 16 && limit > 0.0; i++)
        if (now[i] > ST_RUNAWAY_AT_ONCE * limit && !s_firstDraw[i] && layers[i].enabled &&
            (layer < 0 || now[i] > now[layer]))
            layer = i;
    std::fill(s_firstDraw, s_firstDraw + 16, false);
    if (layer >= 0) {
        seconds = now[layer];
        snprintf(how, sizeof how, "over %d times the limit in one frame", ST_RUNAWAY_AT_ONCE);
    } else if (limit > 0.0) {
        // Frames whose code-layer draws took longer than the limit together:
        // ST_RUNAWAY_DRAWS of them in the window switch off the layer that
        // took the most of the window's time.
        int slow = 0;
        double spent[16] = {}, slowest[16] = {};
        for (const auto& frame : s_window) {
            double total = 0.0;
            for (int i = 0; i < 16; i++) {
                total += frame[i];
                spent[i] += frame[i];
                slowest[i] = std::max(slowest[i], frame[i]);
            }
            slow += total > limit ? 1 : 0;
        }
        for (int i = 0; i < 16 && slow >= ST_RUNAWAY_DRAWS; i++)
            if (spent[i] > 0.0 && layers[i].enabled && (layer < 0 || spent[i] > spent[layer]))
                layer = i;
        if (layer >= 0) {
            seconds = slowest[layer];
            snprintf(how, sizeof how, "the code layers' draws passed the limit in %d of the last %d frames", slow,
                     ST_RUNAWAY_WINDOW);
        }
    }
    if (layer >= 0) {
        for (auto& frame : s_window)
            std::fill(frame, frame + 16, 0.0); // the others start afresh
        switchOff(layer, seconds, how);
        return layer;
    }
    // The next frame takes the oldest one's place.
    s_windowAt = (s_windowAt + 1) % ST_RUNAWAY_WINDOW;
    std::fill(s_window[s_windowAt], s_window[s_windowAt] + 16, 0.0);
    return -1;
}

bool stWatchWarmDraw(int layer, double seconds)
{
    if (!validLayer(layer) || g_stRunawaySeconds <= 0.0f || !(seconds > (double)g_stRunawaySeconds) ||
        !layers[layer].enabled)
        return false;
    switchOff(layer, seconds, "its first draw on the compile worker");
    return true;
}

void stWatchNewCode(int layer)
{
    if (!validLayer(layer))
        return;
    for (auto& frame : s_window)
        frame[layer] = 0.0;    // what the old code cost tells nothing
    s_drawnSerial[layer] = -1; // (a record made afresh counts its compiles from 0 again)
}

int stPreRender(int w, int h, float time, float timeDelta, int frame)
{
    s_renderW = w;
    s_renderH = h;
    if (s_frameOpen)
        stWatchFrameEnd(); // the last frame ended without its Post pass (a held frame)
    stCollectBuilds();
    g_stPreRenderCount = 0;
    g_stPostLayer = -1;
    const int count = layerCount < 0 ? 0 : (layerCount > 16 ? 16 : layerCount);
    bool any = false;
    float date[4] = {0, 0, 0, 0};
    bool haveDate = false;
    for (int i = 0; i < count && g_stPreRenderCount < ST_MAX_PRERENDER; i++) {
        const LayerState& L = layers[i];
        if (!L.enabled || L.type != LT_SHADERTOY || !readyToRun(i))
            continue;
        ShadertoyData& d = g_shadertoy[i];
        if (d.shaderMode == ST_MODE_POST) {
            g_stPostLayer = i;
            continue;
        }
        if (!d.fbo || d.width != w || d.height != h) {
            createFBO(&d.fbo, &d.tex, w, h, false, GL_RGBA16F);
            d.width = w;
            d.height = h;
        }
        if (!haveDate) {
            time_t now = ::time(nullptr);
            struct tm lt;
            if (now != (time_t)-1 && localtime_r(&now, &lt)) {
                date[0] = (float)(lt.tm_year + 1900);
                date[1] = (float)lt.tm_mon;
                date[2] = (float)lt.tm_mday;
                date[3] = (float)(lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec);
                haveDate = true;
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, d.fbo);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(d.program);
        const StUniforms u = lookUp(d.program);
        glUniform3f(u.res, (float)w, (float)h, (float)w / (float)h);
        glUniform1f(u.time, time);
        glUniform1f(u.timeDelta, timeDelta);
        glUniform1i(u.frame, frame);
        glUniform1f(u.sampleRate, 44100.0f);
        glUniform4f(u.mouse, w * 0.5f, h * 0.5f, 0.0f, 0.0f);
        if (haveDate)
            glUniform4fv(u.date, 1, date);
        const float chanRes[12] = {(float)w, (float)h, 1, (float)w, (float)h, 1,
                                   (float)w, (float)h, 1, (float)w, (float)h, 1};
        glUniform3fv(u.chanRes, 4, chanRes);
        glUniform2f(u.uRes, (float)w, (float)h);
        glUniform1f(u.zoom, L.stZoom);
        glUniform2f(u.pan, L.stPanX, L.stPanY);
        glUniform1f(u.vflip, L.stVFlip);
        setParams(d);
        bindChannels(u, L.imageTexture);
        const double start = watchStart();
        drawQuad();
        watchEnd(i, start);
        g_stPreRenderUnits[g_stPreRenderCount++] = i;
        any = true;
    }
    if (any) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glUseProgram(0);
    }
    return g_stPreRenderCount;
}

void stBindPreRenderTextures()
{
    const int count = layerCount < 0 ? 0 : (layerCount > 16 ? 16 : layerCount);
    // Code layers that did not render this frame show nothing.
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
    if (g_stPostLayer < 0 || g_stPostLayer >= 16 || !g_shadertoy[g_stPostLayer].compiled ||
        !g_shadertoy[g_stPostLayer].program) {
        stWatchFrameEnd();
        return;
    }
    const int i = g_stPostLayer;
    ShadertoyData& d = g_shadertoy[i];
    if (!g_stPostFBO || s_postW != w || s_postH != h) {
        createFBO(&g_stPostFBO, &g_stPostTex, w, h, false, GL_RGBA16F);
        s_postW = w;
        s_postH = h;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, g_stPostFBO);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(d.program);
    const StUniforms u = lookUp(d.program);
    glUniform3f(u.res, (float)w, (float)h, (float)w / (float)h);
    glUniform1f(u.time, time);
    glUniform1i(u.frame, frame);
    glUniform2f(u.uRes, (float)w, (float)h);
    glUniform1f(u.zoom, 1.0f);
    glUniform2f(u.pan, 0.0f, 0.0f);
    glUniform1f(u.vflip, 0.0f);
    bindChannels(u, mainTexture());
    setParams(d);
    const double start = watchStart();
    drawQuad();
    watchEnd(i, start);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_stPostFBO);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_render.mainFramebuffer ? s_render.mainFramebuffer() : 0);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    stWatchFrameEnd();
}
