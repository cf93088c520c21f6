// Code layers: record life, compiling the performer's shader, the
// off-screen pre-render of Signal and Base layers, their binding for the
// pattern passes, and the Post pass.
#include "engines/code_layer.h"

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/toast.h"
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
bool g_stBackgroundWarm = true;
float g_stRunawaySeconds = 1.0f;
int g_stDrawCount = 0;

namespace {

int s_postW = 0, s_postH = 0;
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

// Builds a program from the fragment source (the program cache first). On
// failure returns 0 with the record's errorText set as the card shows it.
GLuint buildProgram(int layer, const std::string& fragment)
{
    ShadertoyData& d = g_shadertoy[layer];
    const uint64_t key = s_render.programKey ? s_render.programKey(ST_VERTEX_SOURCE, fragment) : 0;
    char name[32];
    snprintf(name, sizeof name, "code-layer-%d", layer);
    if (s_render.loadCachedProgram)
        if (GLuint cached = s_render.loadCachedProgram(key, name))
            return cached;

    static char log[2048];
    GLuint vs = compileStage(GL_VERTEX_SHADER, ST_VERTEX_SOURCE, log, 1024);
    if (!vs) {
        snprintf(d.errorText, sizeof d.errorText, "Vertex: %.1000s", log);
        return 0;
    }
    GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragment.c_str(), log, (int)sizeof log);
    if (!fs) {
        snprintf(d.errorText, sizeof d.errorText, "Fragment: %.900s", log);
        printf("[Shadertoy %d] Compile error: %s\n", layer, log);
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
        snprintf(d.errorText, sizeof d.errorText, "Link: %.1000s", log);
        glDeleteProgram(p);
        return 0;
    }
    if (s_render.saveProgramToCache)
        s_render.saveProgramToCache(p, key, name);
    return p;
}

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
    if (d.compileRequested || (!d.compiled && !d.shaderCode.empty() && !d.compileFailed))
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

void dropPending(ShadertoyData& d)
{
    if (d.pendingProgram)
        glDeleteProgram(d.pendingProgram);
    d.pendingProgram = 0;
    d.pendingTicket = 0; // a late twin finds no owner and is deleted
}

// Asks the compile worker for a warm twin of the program just linked from
// this fragment source, with the textures the layer's pass binds.
void submitWarmTwin(int layer, ShadertoyData& d, const std::string& fragment)
{
    char name[32];
    snprintf(name, sizeof name, "code-layer-%d", layer);
    const StUniforms none = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, {-1, -1, -1, -1}};
    bindChannels(none, d.shaderMode == ST_MODE_POST ? mainTexture() : layers[layer].imageTexture);
    d.pendingTicket = s_render.submitWarmTwin(name, ST_VERTEX_SOURCE, fragment);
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
    d.pendingProgram = 0;
    d.pendingTicket = 0;
    memset(d.errorText, 0, sizeof d.errorText);
    memset(d.params, 0, sizeof d.params);
    d.paramCount = 0;
    memset(d.warnings, 0, sizeof d.warnings);
    d.warningCount = 0;
    d.templateIndex = -1;
    memset(d.loadedParams, 0, sizeof d.loadedParams);
    d.loadedParamCount = 0;
    d.codeEditorReload = d.commonEditorReload = true;
    d.slowDraws = 0;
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

void stSetCode(int layer, const std::string& code) { setText(layer, &ShadertoyData::shaderCode, code, ST_CODE_CAPACITY); }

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

void stCompileLayer(int i)
{
    if (!validLayer(i))
        return;
    ShadertoyData& d = g_shadertoy[i];
    g_stCompileCount++;
    d.compileSerial++;
    d.compiled = false;
    d.errorText[0] = '\0';
    // Whatever the outcome, the next compile waits for the next change.
    d.compileRequested = false;
    d.compileFailed = true;
    d.slowDraws = 0; // new code, a new chance
    if (d.shaderCode.empty()) {
        copyText(d.errorText, sizeof d.errorText, "No shader code");
        return;
    }
    if (d.shaderCode.find("mainImage") == std::string::npos) {
        copyText(d.errorText, sizeof d.errorText, "No mainImage function found");
        return;
    }
    // Text that would cost the driver more than the budget never reaches it.
    StSourceCheck check;
    if (!stCheckSource(d.shaderCode, d.commonCode, &check)) {
        stFormatRefusal(check, d.errorText, sizeof d.errorText);
        printf("[Shadertoy %d] %s\n", i, d.errorText);
        NotifyF(NOTIFY_ERROR, "Layer %d '%s' not compiled: %s (%s, line %d)", i + 1,
                d.shaderName[0] ? d.shaderName : "Code", check.reason, check.inCommon ? "common code" : "code",
                check.line);
        return;
    }
    stExtractParams(i);
    stDetectWarnings(i);

    std::string fragment = stBuildFragmentSource(d.shaderCode, d.commonCode, d.params, d.paramCount);
    GLuint p = buildProgram(i, fragment);
    if (!p && d.paramCount > 0) {
        // Code that needs some constant as written: it still runs, with its
        // constants kept and no sliders.
        char first[sizeof d.errorText];
        memcpy(first, d.errorText, sizeof first);
        fragment = stBuildFragmentSource(d.shaderCode, d.commonCode, nullptr, 0);
        p = buildProgram(i, fragment);
        if (p) {
            d.paramCount = 0;
            d.errorText[0] = '\0';
            printf("[Shadertoy %d] Constants kept as written (the code needs them as constants)\n", i);
        } else {
            memcpy(d.errorText, first, sizeof first);
        }
    }
    if (!p)
        return;
    d.compiled = true;
    d.compileFailed = false;
    dropPending(d);
    if (g_stBackgroundWarm && workerRunning() && s_render.submitWarmTwin) {
        // The frame goes on with the previous program while the worker draws
        // a twin of this one once; the parameters reach it when it is in.
        d.pendingProgram = p;
        for (int k = 0; k < d.paramCount; k++)
            d.params[k].location = -1;
        submitWarmTwin(i, d, fragment);
    } else {
        install(d, p);
    }
    printf("[Shadertoy %d] Compiled OK (%d params, %d warnings)\n", i, d.paramCount, d.warningCount);
}

void stCollectWarmPrograms()
{
    if (!workerRunning() || !s_render.collectWarmTwins)
        return;
    StWarmProgram results[8];
    int n;
    while ((n = s_render.collectWarmTwins(results, 8)) > 0) {
        for (int k = 0; k < n; k++) {
            const StWarmProgram& r = results[k];
            ShadertoyData* owner = nullptr;
            for (ShadertoyData& d : g_shadertoy)
                if (d.pendingTicket == r.ticket)
                    owner = &d;
            if (!owner) {
                if (r.program)
                    glDeleteProgram(r.program);
                continue;
            }
            // The twin when it built (it should: same source), else the
            // program linked here, drawn cold.
            GLuint p = r.program ? r.program : owner->pendingProgram;
            if (r.program && owner->pendingProgram)
                glDeleteProgram(owner->pendingProgram);
            owner->pendingProgram = 0;
            owner->pendingTicket = 0;
            install(*owner, p);
        }
    }
}

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------

namespace {

double watchClock()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Start of a watched draw: the work queued before it is finished first.
double watchStart()
{
    if (g_stRunawaySeconds <= 0.0f)
        return 0.0;
    glFinish();
    return watchClock();
}

void watchEnd(int layer, double start)
{
    g_stDrawCount++;
    if (g_stRunawaySeconds <= 0.0f)
        return;
    glFinish();
    stWatchDraw(layer, watchClock() - start);
}

} // namespace

bool stWatchDraw(int layer, double seconds)
{
    if (!validLayer(layer) || g_stRunawaySeconds <= 0.0f)
        return false;
    ShadertoyData& d = g_shadertoy[layer];
    if (!(seconds > (double)g_stRunawaySeconds)) {
        d.slowDraws = 0;
        return false;
    }
    if (++d.slowDraws < ST_RUNAWAY_DRAWS)
        return false;
    d.slowDraws = 0;
    layers[layer].enabled = false;
    syncLayerToUBO(layer);
    const char* name = d.shaderName[0] ? d.shaderName : "Code";
    printf("[Shadertoy %d] '%s' switched off: its draw took %.2f s, %d frames in a row over %.2f s\n", layer, name,
           seconds, ST_RUNAWAY_DRAWS, (double)g_stRunawaySeconds);
    NotifyF(NOTIFY_ERROR, "Layer %d '%s' switched off: its draw took %.1f s (switch it on to run it again)",
            layer + 1, name, seconds);
    return true;
}

int stPreRender(int w, int h, float time, float timeDelta, int frame)
{
    stCollectWarmPrograms();
    g_stPreRenderCount = 0;
    g_stPostLayer = -1;
    const int count = layerCount < 0 ? 0 : (layerCount > 16 ? 16 : layerCount);
    bool any = false;
    float date[4] = {0, 0, 0, 0};
    bool haveDate = false;
    for (int i = 0; i < count && g_stPreRenderCount < ST_MAX_PRERENDER; i++) {
        const LayerState& L = layers[i];
        if (!L.enabled || L.type != 50 || !readyToRun(i))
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
        if (layers[i].type == 50) {
            layerUBOs[i].s[0].f = 50.0f;
            layerUBOs[i].s[149].i = -1;
        }
    for (int k = 0; k < g_stPreRenderCount; k++) {
        const int i = g_stPreRenderUnits[k];
        if (g_shadertoy[i].tex) {
            glActiveTexture(GL_TEXTURE0 + UNIT_SHADERTOY_FIRST + k);
            glBindTexture(GL_TEXTURE_2D, g_shadertoy[i].tex);
        }
        layerUBOs[i].s[149].i = k;
        layerUBOs[i].s[0].f = (float)(50 + k);
    }
    glActiveTexture(GL_TEXTURE0);
}

void stRenderPost(int w, int h, float time, int frame)
{
    if (g_stPostLayer < 0 || g_stPostLayer >= 16)
        return;
    const int i = g_stPostLayer;
    ShadertoyData& d = g_shadertoy[i];
    if (!d.compiled || !d.program)
        return;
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
}
