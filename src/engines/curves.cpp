// Curve layers and the spirolattice generator (see curves.h).
#include "engines/curves.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "engines/engine_gl.h"
#include "engines/texture_units.h"
#include "state/layer_state.h"

// Points and targets are both indexed by layer slot and go with layers[i] of the same index. Data
// runs from curveGeneratePoints into g_curveData, from there by curvesUpdatePoints into the shared
// texture, and by spiroPreRender into the slot's own picture.
CurveLayerData g_curveData[CURVE_LAYERS];
SpiroTarget g_spiroFBOs[CURVE_LAYERS];
bool g_curveSystemReady = false;
unsigned int g_texCurveData = 0;
NVGcontext* g_nvg = nullptr;
// One stencil buffer serves all the targets. That works because they have the same size, are drawn
// one after another, and each drawing clears the stencil first.
unsigned int g_spiroStencilRBO = 0;
int g_spiroStencilW = 0, g_spiroStencilH = 0;
// Ping and pong keep their textures attached for good. The result framebuffer has none of its own:
// bakeJfa attaches the texture of the layer being baked for the last pass.
unsigned int g_jfaPingFBO = 0, g_jfaPongFBO = 0, g_jfaResultFBO = 0;
unsigned int g_jfaPingTex = 0, g_jfaPongTex = 0;
unsigned int g_jfaSeedProg = 0, g_jfaFloodProg = 0;
// Counts the redraws of all layers together and thins out the redraw log in spiroPreRender.
int dbgRedrawCount = 0;

// The number after the stops must match them, because spiroCycleCol blends from stop 0 to stop
// count - 1 and does not blend back to the start. Vapor repeats its first colour at the end, so
// its cycle closes without a jump. The index range 0 to 7 is also written out in spiroCycleCol.
const SpiroPalette SPIRO_PALETTES[8] = {
    {"Rainbow", {{1, 0, 0}, {1, 0.533f, 0}, {1, 1, 0}, {0, 1, 0.267f}, {0, 0.8f, 1}, {0.267f, 0, 1}, {0.8f, 0, 1}}, 7},
    {"Neon",
     {{0, 0.898f, 1},
      {1, 0.251f, 0.506f},
      {0.463f, 1, 0.012f},
      {1, 0.918f, 0},
      {0.878f, 0.251f, 0.984f},
      {1, 0.431f, 0.251f}},
     6},
    {"Fire", {{1, 0, 0}, {1, 0.267f, 0}, {1, 0.533f, 0}, {1, 0.8f, 0}, {1, 1, 0.267f}}, 5},
    {"Ice", {{0, 0.067f, 0.4f}, {0, 0.267f, 0.8f}, {0, 0.533f, 1}, {0, 0.8f, 1}, {0.533f, 0.933f, 1}, {1, 1, 1}}, 6},
    {"Vapor",
     {{1, 0.431f, 0.78f}, {0.608f, 0.349f, 0.714f}, {0.204f, 0.596f, 0.859f}, {0, 0.898f, 1}, {1, 0.431f, 0.78f}},
     5},
    {"Forest", {{0, 0.2f, 0}, {0, 0.4f, 0.133f}, {0, 0.667f, 0.267f}, {0.267f, 0.867f, 0.4f}, {0.667f, 1, 0.533f}}, 5},
    {"Ocean", {{0, 0, 0.267f}, {0, 0, 0.6f}, {0, 0.333f, 0.867f}, {0, 0.6f, 1}, {0.267f, 1, 0.933f}}, 5},
    {"Candy",
     {{1, 0.412f, 0.706f}, {1, 0.078f, 0.576f}, {0.855f, 0.439f, 0.839f}, {1, 0.714f, 0.757f}, {1, 0.941f, 0.961f}},
     5},
};

namespace {

constexpr float TWO_PI = 6.28318530718f;
constexpr int PLAIN_PATH_POINTS = 2500; // points of one plain stroke path
constexpr int SEGMENT_POINTS = 50;      // points of one coloured segment

// One slot's overlay in the form bindCurveUniforms sends it: v as a vec4 and active as an int.
struct CurveOverlay {
    float v[4];
    int active;
};
CurveOverlay g_curveOverlay[CURVE_LAYERS];

bool validLayer(int i) { return i >= 0 && i < CURVE_LAYERS; }

// The types that draw a slot's curve into a target. LT_SPIROLATTICE_4D is not among them: it
// generates points but gets no target from spiroPreRender.
bool isCurveLayerType(int type)
{
    return type == LT_CURVE_LAYER || type == LT_CURVE_LAYER_2 || type == LT_CURVE_LAYER_3;
}

// ---- JFA programs ----------------------------------------------------------

const char* const JFA_VERTEX = "#version 330 core\n"
                               "layout(location = 0) in vec2 position;\n"
                               "out vec2 vUv;\n"
                               "void main() {\n"
                               "    vUv = position * 0.5 + 0.5;\n"
                               "    gl_Position = vec4(position, 0.0, 1.0);\n"
                               "}\n";

// Only the solid core of a stroke seeds; the antialiased fringe does not.
const char* const JFA_SEED = "#version 330 core\n"
                             "in vec2 vUv;\n"
                             "uniform sampler2D uSourceTex;\n"
                             "out vec4 fragColor;\n"
                             "void main() {\n"
                             "    float a = texture(uSourceTex, vUv).a;\n"
                             "    fragColor = a > 0.8 ? vec4(vUv, 0.0, 1.0) : vec4(-999.0, -999.0, 0.0, 0.0);\n"
                             "}\n";

// Each pixel holds the texture coordinate of the nearest seed found so far, with alpha 1, or -999
// and alpha 0 for none. A pass looks at nine pixels uStepLength apart and keeps the closest seed.
// Distances are measured in texture coordinates.
const char* const JFA_FLOOD =
    "#version 330 core\n"
    "in vec2 vUv;\n"
    "uniform sampler2D uInputTex;\n"
    "uniform vec2 uTexelSize;\n"
    "uniform int uStepLength;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "    vec2 best = vec2(-999.0);\n"
    "    float bestDist = 1.0e9;\n"
    "    for (int dy = -1; dy <= 1; dy++)\n"
    "        for (int dx = -1; dx <= 1; dx++) {\n"
    "            vec4 s = texture(uInputTex, vUv + vec2(dx, dy) * uTexelSize * float(uStepLength));\n"
    "            if (s.a > 0.5 && s.x > -100.0) {\n"
    "                float d = length(s.xy - vUv);\n"
    "                if (d < bestDist) { bestDist = d; best = s.xy; }\n"
    "            }\n"
    "        }\n"
    "    fragColor = bestDist < 1.0e8 ? vec4(best, 0.0, 1.0) : vec4(-999.0, -999.0, 0.0, 0.0);\n"
    "}\n";

// Leaves the new texture bound, which the sampling call after each use depends on. Float texels
// are needed for exact coordinates and for the negative "no seed" value.
void jfaTexture(GLuint* tex)
{
    glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, JFA_SIZE, JFA_SIZE, 0, GL_RGBA, GL_FLOAT, nullptr);
}

// Leaves fbo bound, so the caller has to put the earlier framebuffer back.
bool attachComplete(GLuint fbo, GLuint tex)
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// ---- generator ---------------------------------------------------------------

struct PenSetup {
    // All lengths are relative to a ring of radius 1. The shape amounts bend ring and wheel
    // through curveShapeR, phase is the starting angle and h the angle step along the ring.
    float t; // wheel radius
    float u; // sub-wheel radius
    float k; // sub-wheel turns per wheel radian
    bool sub, epi;
    int wheelShape, ringShape;
    float wheelAmt, ringAmt, phase, h;
};

// Traces one pen from the record's current end; returns true when the
// closure test ended it.
bool tracePen(CurveLayerData& D, const PenSetup& s, float dist, int maxSamples)
{
    // The pen appends behind the points already stored, so its own first point is at start, and
    // both the closure test and the closing point refer to it.
    const int start = D.count;
    float phi = 0.0f;
    for (int j = 0; j < maxSamples && D.count < CURVE_MAX_POINTS; j++) {
        const float th = (float)j * s.h + s.phase;
        const float R = curveShapeR(s.ringShape, th, 1.0f, s.ringAmt);
        const float r = curveShapeR(s.wheelShape, phi, s.t, s.wheelAmt);
        const float cr = s.epi ? R + r : R - r;
        // phi is how far the wheel has rolled, al its direction in the plane. For a round wheel of
        // radius 0.25 inside the ring, phi is 4 * th and al is -3 * th, so the wheel turns three
        // times backwards in one trip round.
        const float al = s.epi ? th + phi : th - phi;
        const float ca = std::cos(al), sa = std::sin(al);
        float px = cr * std::cos(th), py = cr * std::sin(th);
        if (!s.sub) {
            px += dist * ca;
            py += dist * sa;
        } else {
            // With a sub-wheel the pen is placed in the wheel's own frame first, as A and B, and
            // then turned by al. The minus in B makes the sub-wheel turn against its path, as a
            // circle rolling inside the wheel does.
            const float A = (s.t - s.u) * std::cos(phi) + dist * std::cos(s.k * phi);
            const float B = (s.t - s.u) * std::sin(phi) - dist * std::sin(s.k * phi);
            px += A * ca - B * sa;
            py += A * sa + B * ca;
        }
        D.points[D.count][0] = px;
        D.points[D.count][1] = py;
        D.count++;
        // A curve counts as closed when it comes within 0.02 of its start (0.0004 is the square),
        // but not before two full turns and 600 samples, or neighbours of the start would end it
        // at once. At the usual step of 0.005 the two turns are passed at sample 2514.
        if (j > 600 && th - s.phase > 12.566371f) {
            const float dx = px - D.points[start][0], dy = py - D.points[start][1];
            if (dx * dx + dy * dy < 0.0004f) {
                // An exact copy of the first point closes the stroke without a gap. When the store
                // is full it is left out, yet the pen still counts as closed.
                if (D.count < CURVE_MAX_POINTS) {
                    D.points[D.count][0] = D.points[start][0];
                    D.points[D.count][1] = D.points[start][1];
                    D.count++;
                }
                return true;
            }
        }
        // Rolling without slipping: phi grows by the ring's arc length divided by the wheel radius
        // at the contact point. A bent ring needs its slope for the arc length, taken here as a
        // small difference quotient; on a round ring the arc is simply h. The 0.001 floor prevents
        // a division by zero.
        if (s.ringShape != 0) {
            const float Rp = (curveShapeR(s.ringShape, th + 0.0001f, 1.0f, s.ringAmt) - R) / 0.0001f;
            phi += std::sqrt(R * R + Rp * Rp) * s.h / std::max(r, 0.001f);
        } else {
            phi += s.h / std::max(r, 0.001f);
        }
    }
    return false;
}

// Does not check for room: the callers make sure that count is below CURVE_MAX_POINTS.
void appendFirst(CurveLayerData& D, int start)
{
    D.points[D.count][0] = D.points[start][0];
    D.points[D.count][1] = D.points[start][1];
    D.count++;
}

// Every float of CurveGenInputs has to be listed here, since a NaN or infinity would otherwise
// reach the trace and the conversion to int in curveGeneratePoints.
bool allFinite(const CurveGenInputs& c)
{
    const float f[8] = {c.petals,        c.trochoidD,    c.pen2,          c.spiroPhase,
                        c.wheelShapeAmt, c.ringShapeAmt, c.subWheelRatio, c.subWheelPen};
    for (float v : f)
        if (!std::isfinite(v))
            return false;
    return true;
}

bool inputsEqual(const CurveGenInputs& a, const CurveGenInputs& b)
{
    // Floats compare unequal when unordered (NaN never matches).
    return a.petals == b.petals && a.trochoidD == b.trochoidD && a.pen2 == b.pen2 && a.spiroPhase == b.spiroPhase &&
           a.wheelShapeAmt == b.wheelShapeAmt && a.ringShapeAmt == b.ringShapeAmt &&
           a.subWheelRatio == b.subWheelRatio && a.subWheelPen == b.subWheelPen && a.trochoidEpi == b.trochoidEpi &&
           a.wheelShape == b.wheelShape && a.ringShape == b.ringShape && a.spiroSubOn == b.spiroSubOn &&
           a.spiroRatioMode == b.spiroRatioMode;
}

// ---- drawing -------------------------------------------------------------------

void uploadCurveRow(int i)
{
    // The curve texture must already be bound. A slot owns the rows from CURVE_TEX_ROWS_PER_LAYER
    // * i on, and points past the first row's width go to the next one. Only two rows are written,
    // so a slot can hold at most 2 * CURVE_TEX_WIDTH points. Texels behind the count keep old
    // data.
    const CurveLayerData& D = g_curveData[i];
    const int first = std::min(D.count, CURVE_TEX_WIDTH);
    if (first > 0)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, CURVE_TEX_ROWS_PER_LAYER * i, first, 1, GL_RG, GL_FLOAT, D.points);
    if (D.count > CURVE_TEX_WIDTH)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, CURVE_TEX_ROWS_PER_LAYER * i + 1, D.count - CURVE_TEX_WIDTH, 1, GL_RG,
                        GL_FLOAT, D.points[CURVE_TEX_WIDTH]);
}

bool createSpiroTarget(int i)
{
    SpiroTarget& T = g_spiroFBOs[i];
    ensureSpiroStencilRBO();
    // Names left over from an attempt that failed are used again instead of being generated anew.
    // The shared stencil must exist by now because it is attached below.
    if (!T.tex)
        glGenTextures(1, &T.tex);
    glBindTexture(GL_TEXTURE_2D, T.tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SPIRO_TARGET_SIZE, SPIRO_TARGET_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glSetTextureSampling(GL_LINEAR, GL_CLAMP_TO_EDGE);
    if (!T.fbo)
        glGenFramebuffers(1, &T.fbo);
    GLint prev = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prev);
    glBindFramebuffer(GL_FRAMEBUFFER, T.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, T.tex, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, g_spiroStencilRBO);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        logError(LOG_CH_CURVES, "[spiro] ERROR: FBO incomplete for layer %d (status=0x%X)\n", i, (unsigned)status);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)prev);
    T.width = T.height = SPIRO_TARGET_SIZE;
    T.valid = true;
    // The dirty flag forces the first drawing whatever the cached values are. The -1 entries
    // additionally stand for "nothing drawn yet".
    T.nvgDirty = true;
    T.cachedR = T.cachedG = T.cachedB = -1.0f;
    T.cachedColorMode = T.cachedPaletteIdx = T.cachedCycleLen = -1;
    T.cachedGlow = 0.0f;
    T.cachedSym = -1;
    T.cachedThickness = -1.0f;
    T.cachedReveal = 0.0f;
    T.reserved = 0.0f;
    T.cachedViewR = T.cachedViewX = T.cachedViewY = 0.0f;
    logInfo(LOG_CH_CURVES, "[spiro] FBO created for layer %d: %dx%d RGBA8\n", i, SPIRO_TARGET_SIZE, SPIRO_TARGET_SIZE);
    return true;
}

// Exact comparison is right here, because the cached values are plain copies made by
// spiroRememberRedraw. A new style field has to be added in both places, or changing it would not
// redraw the target.
bool styleDiffers(const SpiroTarget& T, const LayerState& L)
{
    return L.r != T.cachedR || L.g != T.cachedG || L.b != T.cachedB || L.spiroColorMode != T.cachedColorMode ||
           L.spiroPaletteIdx != T.cachedPaletteIdx || L.spiroCycleLen != T.cachedCycleLen ||
           L.spiroGlow != T.cachedGlow || L.spiroSym != T.cachedSym || L.spiroThickness != T.cachedThickness;
}

void drawCurveTarget(int i)
{
    const LayerState& L = layers[i];
    const CurveLayerData& D = g_curveData[i];
    SpiroTarget& T = g_spiroFBOs[i];
    int p1 = 0, p2 = 0, p2First = 0;
    spiroPenDrawCounts(L, D, &p1, &p2, &p2First);
    const float Rv = spiroViewRadius(L);
    // Both factors scale with the view: the width is 0.02 * thickness * Rv in curve units, and
    // sigma maps 2 * Rv onto the target's side. Thickness 1 therefore asks for 1% of the side at
    // any zoom, as long as the 0.001 floor is not reached.
    const float width = std::max(0.001f, 0.02f * L.spiroThickness * Rv);
    const int copies = std::clamp(L.spiroSym, 1, 128);
    const float sigma = (float)SPIRO_TARGET_SIZE / (2.0f * Rv);
    // Brings the view centre into curve units. With freq 2, homeFreq 0 and size 0.5, fs is 4 and a
    // centre of 0.1 becomes 0.4. The floors keep the divisor and the factor above zero.
    const float fs = std::max(0.01f, L.freq + L.homeFreq) / std::max(0.01f, L.size);
    const float ox = L.curveViewCenterX * fs, oy = L.curveViewCenterY * fs;

    SpiroGLState gl;
    spiroSaveGL(&gl);
    glBindFramebuffer(GL_FRAMEBUFFER, T.fbo);
    glViewport(0, 0, SPIRO_TARGET_SIZE, SPIRO_TARGET_SIZE);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glStencilMask(0xff);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    nvgBeginFrame(g_nvg, (float)SPIRO_TARGET_SIZE, (float)SPIRO_TARGET_SIZE, 1.0f);
    // The plain branch of drawSpiroPen strokes in this colour, while the coloured branch sets its
    // own for each segment. nvgSave and nvgRestore bring it back for every copy.
    nvgStrokeColor(g_nvg, nvgRGBAf(L.r, L.g, L.b, 1.0f));
    nvgStrokeWidth(g_nvg, width);
    nvgLineCap(g_nvg, NVG_ROUND);
    nvgLineJoin(g_nvg, NVG_ROUND);
    for (int m = 0; m < copies; m++) {
        nvgSave(g_nvg);
        nvgTranslate(g_nvg, 0.5f * SPIRO_TARGET_SIZE, 0.5f * SPIRO_TARGET_SIZE);
        // NanoVG's y axis points down and the curve's up, hence the negative scale. The calls
        // apply to a point in reverse order: rotate about the curve's origin, shift by the view
        // centre, scale, move to the middle. So the copies turn around the curve, not around the
        // view.
        nvgScale(g_nvg, sigma, -sigma);
        nvgTranslate(g_nvg, -ox, -oy);
        if (m > 0)
            nvgRotate(g_nvg, -(float)m * TWO_PI / (float)copies);
        drawSpiroPen(g_nvg, &D, 0, p1, width, &L, 0);
        // The second pen runs half a colour cycle ahead, so the two can be told apart with the
        // same palette.
        if (p2 > 0)
            drawSpiroPen(g_nvg, &D, p2First, p2, width, &L, L.spiroCycleLen / 2);
        nvgRestore(g_nvg);
    }
    // NanoVG collects the strokes and issues its GL calls here, so the target has to stay bound
    // until this line and the saved state can only come back after it.
    nvgEndFrame(g_nvg);
    spiroRestoreGL(&gl);
}

// The distance field's scratch targets, made by the first bake (a curve
// layer that needs them) rather than with the engine.
void jfaEnsureScratch()
{
    if (g_jfaPingFBO)
        return;
    GLint prev = 0, bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prev);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    jfaTexture(&g_jfaPingTex);
    // Nearest sampling makes a read return one stored coordinate. A blend of two seeds'
    // coordinates would point to a place where no seed is.
    glSetTextureSampling(GL_NEAREST, GL_CLAMP_TO_EDGE);
    jfaTexture(&g_jfaPongTex);
    glSetTextureSampling(GL_NEAREST, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &g_jfaPingFBO);
    glGenFramebuffers(1, &g_jfaPongFBO);
    glGenFramebuffers(1, &g_jfaResultFBO);
    const bool ping = attachComplete(g_jfaPingFBO, g_jfaPingTex);
    const bool pong = attachComplete(g_jfaPongFBO, g_jfaPongTex);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)prev);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    if (ping && pong)
        logInfo(LOG_CH_CURVES, "[JFA] Ping-pong FBOs created: %dx%d RGBA32F\n", JFA_SIZE, JFA_SIZE);
    else
        logWarn(LOG_CH_CURVES, "[JFA] WARNING: FBO creation failed\n");
}

void bakeJfa(int i)
{
    SpiroTarget& T = g_spiroFBOs[i];
    // The scratch targets are made only when there is something to bake with. Without a picture or
    // one of the programs the bake ends below and jfaDirty stays as it is.
    if (T.tex && g_jfaSeedProg && g_jfaFloodProg)
        jfaEnsureScratch();
    if (!T.tex || !g_jfaSeedProg || !g_jfaFloodProg || !g_jfaPingFBO || !g_jfaPongFBO || !g_jfaResultFBO)
        return;
    if (!T.jfaTex) {
        jfaTexture(&T.jfaTex);
        glSetTextureSampling(GL_LINEAR, GL_CLAMP_TO_EDGE);
        logInfo(LOG_CH_CURVES, "[JFA] Result texture created for layer %d: %dx%d RGBA32F\n", i, JFA_SIZE, JFA_SIZE);
    }
    SpiroGLState gl;
    spiroSaveGL(&gl);
    // Each pass must overwrite every pixel of its target, so blending and all tests are off.
    // spiroRestoreGL brings them back.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, JFA_SIZE, JFA_SIZE);
    glBindVertexArray(vao);
    glActiveTexture(GL_TEXTURE0);

    glBindFramebuffer(GL_FRAMEBUFFER, g_jfaPingFBO);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(g_jfaSeedProg);
    glBindTexture(GL_TEXTURE_2D, T.tex);
    glUniform1i(glGetUniformLocation(g_jfaSeedProg, "uSourceTex"), 0);
    glDrawArrays(GL_TRIANGLES, 0, 6);

    glUseProgram(g_jfaFloodProg);
    glUniform1i(glGetUniformLocation(g_jfaFloodProg, "uInputTex"), 0);
    glUniform2f(glGetUniformLocation(g_jfaFloodProg, "uTexelSize"), 1.0f / JFA_SIZE, 1.0f / JFA_SIZE);
    const GLint stepLoc = glGetUniformLocation(g_jfaFloodProg, "uStepLength");
    GLuint readTex = g_jfaPingTex;
    bool toPong = true;
    // The step halves down to 1, for a side of 8 that is 4, 2, 1. Long steps carry seeds far
    // across, short ones refine the result. Each pass reads what the one before wrote, and reading
    // and writing alternate between two textures because GL does not define sampling from the
    // texture being drawn to.
    for (int step = JFA_SIZE / 2; step >= 1; step /= 2) {
        // The last pass writes straight into the layer's own texture, which saves a copy and frees
        // the scratch pair for the next layer.
        if (step == 1) {
            glBindFramebuffer(GL_FRAMEBUFFER, g_jfaResultFBO);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, T.jfaTex, 0);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, toPong ? g_jfaPongFBO : g_jfaPingFBO);
        }
        glClear(GL_COLOR_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, readTex);
        glUniform1i(stepLoc, step);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        readTex = toPong ? g_jfaPongTex : g_jfaPingTex;
        toPong = !toPong;
    }
    spiroRestoreGL(&gl);
    T.jfaDirty = false;
    logInfo(LOG_CH_CURVES, "[JFA] Layer %d baked\n", i);
}

// Clearing the name makes a second call harmless and lets the creation code see that the object is
// gone.
void deleteName(unsigned int& name, void (*del)(GLsizei, const GLuint*))
{
    if (name) {
        del(1, &name);
        name = 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Point store and generator
// ---------------------------------------------------------------------------

float curveShapeR(int shape, float angle, float radius, float amount)
{
    // The radius passes through unchanged when the shape is off or the amount is tiny or negative,
    // so round wheels take no rounding error from the formulas below.
    if (shape == 0 || amount < 0.001f)
        return radius;
    const float c2 = std::cos(2.0f * angle);
    switch (shape) {
    // Two opposite bulges: with amount 1 and radius 1 the result is 1.38 at angle 0 and 0.62 at a
    // quarter turn.
    case 1: return radius * (1.0f + 0.38f * amount * c2);
    case 2: return radius * (1.0f + 0.24f * amount * std::cos(3.0f * angle));
    // The square is never negative, so this shape only grows outward, up to 22% at four places.
    case 3: return radius * (1.0f + 0.22f * amount * c2 * c2);
    case 4: {
        const float sgn = c2 < 0.0f ? -1.0f : 1.0f;
        // The small exponent pushes values towards the extremes: at |c2| = 0.1 the power is
        // already about 0.48, so the outline changes quickly between its wide and narrow parts.
        // 0.001 keeps the base above zero.
        return radius * (1.0f + 0.42f * amount * sgn * std::pow(std::fabs(c2) + 0.001f, 0.32f));
    }
    default: return radius;
    }
}

// Holds exactly the settings that shape the points, so a change of colour or thickness does not
// generate them again. A new setting must be added here and in inputsEqual, and in allFinite if it
// is a float.
CurveGenInputs curveGenInputs(const LayerState& L)
{
    CurveGenInputs c;
    c.petals = L.petals;
    c.trochoidD = L.trochoidD;
    c.pen2 = L.pen2;
    c.spiroPhase = L.spiroPhase;
    c.wheelShapeAmt = L.wheelShapeAmt;
    c.ringShapeAmt = L.ringShapeAmt;
    c.subWheelRatio = L.subWheelRatio;
    c.subWheelPen = L.subWheelPen;
    c.trochoidEpi = L.trochoidEpi != 0;
    c.wheelShape = L.wheelShape;
    c.ringShape = L.ringShape;
    c.spiroSubOn = L.spiroSubOn != 0;
    c.spiroRatioMode = L.spiroRatioMode;
    return c;
}

// Compares the layer with the inputs of its last generation. An empty slot counts as changed, and
// so does one with a NaN input, since that never equals the cache.
bool spiroGeometryChanged(int i)
{
    if (!validLayer(i))
        return false;
    const CurveLayerData& D = g_curveData[i];
    return D.count <= 0 || !inputsEqual(curveGenInputs(layers[i]), D.cache);
}

CurveGenInputs curveDefaultInputs()
{
    // All other inputs stay zero: one pen, round shapes, the wheel inside the ring. A ratio of 3/7
    // gives a span of ceil(2.33) = 3 turns, after which the wheel has rolled 7 times and the curve
    // meets its start.
    CurveGenInputs c{};
    c.petals = 3.0f / 7.0f;
    c.trochoidD = 0.75f;
    return c;
}

// Does not touch the cache. The caller stores the inputs afterwards, as curvesUpdatePoints does,
// or the next check would generate the same points again.
void generateSpirolatticePoints(int i)
{
    if (!validLayer(i))
        return;
    curveGeneratePoints(i, curveGenInputs(layers[i]));
}

void curveGeneratePoints(int i, const CurveGenInputs& in)
{
    if (!validLayer(i))
        return;
    LayerState& L = layers[i];
    CurveLayerData& D = g_curveData[i];
    // This happens before any input is checked, so a refused set of inputs leaves an empty slot
    // instead of old points. The new generation number makes spiroRedrawReasons ask for a redraw,
    // and reveal 0 starts the drawing-in again.
    D.count = 0;
    D.uploadPending = true;
    D.reveal = 0.0f;
    D.generation++;

    PenSetup s{};
    // In mode 1 petals is the inverse of the radius, so 5 gives 0.2, and the floor of 0.5 limits
    // the radius to 2. Otherwise petals is the radius itself, held between 0.01 and 0.99.
    s.t = in.spiroRatioMode == 1 ? 1.0f / std::max(in.petals, 0.5f) : std::min(std::max(in.petals, 0.01f), 0.99f);
    s.sub = in.spiroSubOn;
    s.epi = in.trochoidEpi;
    s.wheelShape = in.wheelShape;
    s.ringShape = in.ringShape;
    s.wheelAmt = in.wheelShapeAmt;
    s.ringAmt = in.ringShapeAmt;
    s.phase = in.spiroPhase;
    // Pen distances are fractions of the radius of the wheel that carries the pen. With a
    // sub-wheel both are set again from its radius, and subWheelPen replaces trochoidD.
    float d1 = in.trochoidD * s.t, d2 = in.pen2 * s.t;
    if (s.sub) {
        s.u = in.subWheelRatio * s.t;
        d1 = in.subWheelPen * s.u;
        d2 = in.pen2 * s.u;
        s.k = (s.t - s.u) / std::max(s.u, 0.001f);
    }
    // The traced angle is the inverse radius rounded up to whole turns, at most 60. A radius of
    // 0.3 gives ceil(3.33) = 4 turns.
    const float S = std::min(std::ceil(1.0f / std::max(s.t, 0.01f)), 60.0f) * TWO_PI;
    D.span = S;
    const bool pen2On = in.pen2 > 0.001f;
    const int P = pen2On ? CURVE_MAX_POINTS / 2 : CURVE_MAX_POINTS;
    float h = 0.005f;
    float nf = S / 0.005f;
    // With two pens each gets half the store. Three turns at a step of 0.005 take about 3770
    // samples; if that exceeds the share, the step is stretched so that the span still fits, at a
    // coarser resolution.
    if (S / 0.005f + 1.0f > (float)P) {
        h = S / (float)(P - 1);
        nf = S / h;
    }
    // Must stand before the conversion to int, which is undefined for NaN and infinity. The layer
    // is left with no pen and a bounding radius of 1, so spiroViewRadius still has a usable value.
    if (!allFinite(in) || !std::isfinite(nf) || !std::isfinite(d1) || !std::isfinite(s.k) || nf < 0.0f) {
        L.spiroPenCount = 0;
        L.spiroBoundR = 1.0f;
        return;
    }
    const int n = (int)nf;
    const int N = std::min(n + 1, CURVE_MAX_POINTS);
    s.h = h;

    // If the trace ran out of samples without closing, a straight line back to the first point is
    // added. This needs at least three points, room for one more, and an end that differs from the
    // start.
    if (!tracePen(D, s, d1, N)) {
        const int last = D.count - 1;
        if (last >= 2 && last <= CURVE_MAX_POINTS - 2 &&
            (D.points[last][0] != D.points[0][0] || D.points[last][1] != D.points[0][1]))
            appendFirst(D, 0);
    }
    // Taken after the closing point was added, so the first pen's count includes it and the second
    // pen begins right behind.
    const int pen1 = D.count;
    if (pen2On && D.count < CURVE_MAX_POINTS) {
        const int start = D.count;
        if (!tracePen(D, s, d2, std::min(N, CURVE_MAX_POINTS - start))) {
            const int last = D.count - 1;
            if (D.count - start > 2 && D.count < CURVE_MAX_POINTS &&
                (D.points[last][0] != D.points[start][0] || D.points[last][1] != D.points[start][1]))
                appendFirst(D, start);
        }
    }
    // Largest distance from the origin over both pens, plus 5% so that the stroke's width stays
    // inside the view. A curve that shrinks to a point gets radius 1 instead of one near zero.
    float maxR = 0.0f;
    for (int k = 0; k < D.count; k++)
        maxR = std::max(maxR, std::hypot(D.points[k][0], D.points[k][1]));
    L.spiroPenCount = pen1;
    L.spiroBoundR = maxR < 0.01f ? 1.0f : 1.05f * maxR;
}

NVGcolor spiroCycleCol(int index, int palette, int L, float alpha)
{
    if (palette < 0 || palette > 7 || L <= 0)
        return nvgRGBAf(1, 1, 1, alpha);
    const SpiroPalette& p = SPIRO_PALETTES[palette];
    const int s = p.count;
    // The double remainder turns negative indexes into valid ones. With cycle length 10 and the
    // five stops of Fire, index 12 becomes 2 and x is 0.2 * 4 = 0.8, four fifths of the way from
    // stop 0 to stop 1.
    const float x = (float)((L + index % L) % L) / (float)L * (float)(s - 1);
    int k = (int)x;
    // x lies below s - 1, but rounding may lift it there for a long cycle, and k + 1 would then be
    // past the last stop.
    if (k >= s - 1)
        k = s - 2;
    const float f = x - (float)k;
    const float* a = p.stops[k];
    const float* b = p.stops[k + 1];
    return nvgRGBAf(a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f, alpha);
}

float curveAdvanceReveal(float reveal, float spiroSpeed, float dt)
{
    if (reveal >= 1.0f)
        return reveal;
    // Written so that a NaN speed also ends here. Without a speed there is no animation and the
    // whole curve shows.
    if (!(spiroSpeed > 0.001f))
        return 1.0f;
    // A zero, negative or NaN time step, or a pause of more than half a second, counts as one
    // frame of 0.016 s, so the curve does not jump ahead after a stall. At speed 0.5 that adds
    // 0.008 a frame, 125 frames for the whole curve.
    if (!(dt > 0.0f) || dt > 0.5f)
        dt = 0.016f;
    return std::min(1.0f, reveal + spiroSpeed * dt);
}

// Counterpart of spiroRedrawReasons: what is compared there has to be stored here, or the target
// would be redrawn every frame. It may run only after the drawing has been done with these values.
void spiroRememberRedraw(SpiroTarget& T, const LayerState& L, const CurveLayerData& D)
{
    T.nvgDirty = false;
    T.cachedR = L.r;
    T.cachedG = L.g;
    T.cachedB = L.b;
    T.cachedColorMode = L.spiroColorMode;
    T.cachedPaletteIdx = L.spiroPaletteIdx;
    T.cachedCycleLen = L.spiroCycleLen;
    T.cachedGlow = L.spiroGlow;
    T.cachedSym = L.spiroSym;
    T.cachedThickness = L.spiroThickness;
    T.cachedReveal = D.reveal;
    T.cachedViewR = spiroViewRadius(L);
    T.cachedViewX = L.curveViewCenterX;
    T.cachedViewY = L.curveViewCenterY;
    T.cachedGeneration = D.generation;
}

float spiroViewRadius(const LayerState& L)
{
    // The layer's own view radius wins when it is set. Otherwise the bounding radius from the
    // generator is used, and the result is never near zero because other code divides by it.
    if (L.curveViewRadius >= 0.001f)
        return L.curveViewRadius;
    return L.spiroBoundR < 0.01f ? 1.0f : L.spiroBoundR;
}

int spiroRedrawReasons(const SpiroTarget& T, const LayerState& L, const CurveLayerData& D)
{
    // Collects the reasons as bits, and 0 means the picture still fits. All of them are gathered
    // instead of stopping at the first, so the log can name each one.
    int r = 0;
    if (T.nvgDirty)
        r |= SPIRO_REDRAW_NVG_DIRTY;
    if (L.renderDirty)
        r |= SPIRO_REDRAW_RENDER_DIRTY;
    if (styleDiffers(T, L))
        r |= SPIRO_REDRAW_STYLE;
    // Compared with the reveal at the last drawing, so small steps add up until they pass the
    // threshold.
    if (L.spiroSpeed > 0.001f && std::fabs(D.reveal - T.cachedReveal) > 0.0001f)
        r |= SPIRO_REDRAW_REVEAL;
    // The radius the target shows (the bounding radius when the layer has no
    // view radius), so a layer without a view does not redraw every frame.
    const float vr = spiroViewRadius(L);
    // Zooming is tolerated up to 0.5% of the radius drawn: a picture made for radius 2 stays until
    // the difference exceeds 0.01. A cached radius near zero means nothing was drawn yet, and
    // testing it first avoids the division.
    if (T.cachedViewR < 0.001f || std::fabs(vr - T.cachedViewR) / T.cachedViewR > 0.005f)
        r |= SPIRO_REDRAW_ZOOM;
    // Panning is tolerated up to a tenth of the view radius on each axis.
    if (std::fabs(L.curveViewCenterX - T.cachedViewX) > 0.1f * vr ||
        std::fabs(L.curveViewCenterY - T.cachedViewY) > 0.1f * vr)
        r |= SPIRO_REDRAW_PAN;
    if (D.generation != T.cachedGeneration)
        r |= SPIRO_REDRAW_POINTS;
    return r;
}

void spiroPenDrawCounts(const LayerState& L, const CurveLayerData& D, int* pen1, int* pen2, int* pen2First)
{
    const int c = D.count, p1 = L.spiroPenCount;
    const float q = D.reveal;
    *pen2 = 0;
    *pen2First = 0;
    // Without a first pen's count all points are treated as one pen.
    if (p1 < 1) {
        *pen1 = std::min(c, std::max(2, (int)((float)c * q)));
        return;
    }
    *pen1 = std::min(p1, std::max(2, (int)((float)p1 * q)));
    // Both pens grow at the same time. With 1000 of 1800 points in the first pen and reveal 0.25,
    // the first shows 250 points and the second 200, starting at index 1000. Each shows at least
    // two while it has them, and a second pen of one point is dropped because it makes no line.
    if (L.pen2 > 0.001f && c > p1) {
        const int n2 = std::min(c - p1, std::max(2, (int)((float)(c - p1) * q)));
        if (n2 != 1) {
            *pen2 = n2;
            *pen2First = p1;
        }
    }
}

// ---------------------------------------------------------------------------
// GL
// ---------------------------------------------------------------------------

void initCurveSystem()
{
    // Marks all slots as empty, fully revealed and with nothing to upload. curvesUpdatePoints
    // fills them later.
    for (int i = 0; i < CURVE_LAYERS; i++) {
        g_curveData[i].count = 0;
        g_curveData[i].uploadPending = false;
        g_curveData[i].reveal = 1.0f;
        g_curveOverlay[i].active = 0;
    }
    if (!g_texCurveData)
        glGenTextures(1, &g_texCurveData);
    glBindTexture(GL_TEXTURE_2D, g_texCurveData);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, CURVE_TEX_WIDTH, CURVE_TEX_ROWS_PER_LAYER * CURVE_LAYERS, 0, GL_RG,
                 GL_FLOAT, nullptr);
    // Each texel is one point, and blending two of them would give a point off the curve, so
    // sampling is nearest.
    glSetTextureSampling(GL_NEAREST, GL_CLAMP_TO_EDGE);
    // Until this is set curvesUpdatePoints generates points but does not upload them.
    g_curveSystemReady = true;
    logInfo(LOG_CH_CURVES, "[curves] Initialized curve texture (%dx%d RG32F)\n", CURVE_TEX_WIDTH,
            CURVE_TEX_ROWS_PER_LAYER * CURVE_LAYERS);
}

// Returns 0 when the vertex stage fails, and bakeJfa treats a 0 program as "no distance field".
unsigned int jfaCompileProgram(const char* vertexSource, const char* fragmentSource, const char* name)
{
    GLuint vs = engineCompileStage(GL_VERTEX_SHADER, vertexSource, "jfa-vert", "[JFA] Shader compile error (%s): %s\n",
                                   2048);
    if (!vs)
        return 0;
    GLuint fs = engineCompileStage(GL_FRAGMENT_SHADER, fragmentSource, name, "[JFA] Shader compile error (%s): %s\n",
                                   2048);
    GLuint p = engineLinkProgram(vs, 0, fs, name, "[JFA] Link error (%s): %s\n", 2048);
    if (p)
        logInfo(LOG_CH_CURVES, "[JFA] Program compiled: %s\n", name);
    return p;
}

void nvgSpiroInit()
{
    // An existing context makes the call do nothing, so it can be repeated. If NanoVG fails, the
    // JFA programs are not built either, because without targets there is nothing to bake.
    if (g_nvg)
        return;
    // Stencil strokes: a translucent (faded) stroke covers each pixel once.
    g_nvg = nvgCreateGL3(NVG_ANTIALIAS | NVG_STENCIL_STROKES);
    if (!g_nvg) {
        logWarn(LOG_CH_CURVES, "[spiro] WARNING: NanoVG GL3 init failed -- falling back to sdSegment\n");
        return;
    }
    logInfo(LOG_CH_CURVES, "[spiro] NanoVG GL3 context created\n");
    if (!g_jfaSeedProg || !g_jfaFloodProg) {
        // The two programs are only useful together. If one is missing the other is deleted as
        // well, so that building both again does not leak it.
        if (g_jfaSeedProg)
            glDeleteProgram(g_jfaSeedProg);
        if (g_jfaFloodProg)
            glDeleteProgram(g_jfaFloodProg);
        g_jfaSeedProg = jfaCompileProgram(JFA_VERTEX, JFA_SEED, "jfa-seed");
        g_jfaFloodProg = jfaCompileProgram(JFA_VERTEX, JFA_FLOOD, "jfa-flood");
        if (!g_jfaSeedProg || !g_jfaFloodProg)
            logWarn(LOG_CH_CURVES, "[JFA] WARNING: shader init failed -- JFA disabled\n");
    }
}

void curvesUpdatePoints(int count, float dt)
{
    count = std::clamp(count, 0, CURVE_LAYERS);
    for (int i = 0; i < count; i++) {
        LayerState& L = layers[i];
        // Only spirolattice layers with the dirty flag are looked at. The flag says that something
        // may have changed, the comparison below decides whether the points really need
        // generating, and the flag is cleared either way.
        if (!L.enabled || L.type != LT_SPIROLATTICE_4D || !L.spiroGeomDirty)
            continue;
        if (spiroGeometryChanged(i)) {
            generateSpirolatticePoints(i);
            g_curveData[i].cache = curveGenInputs(L);
        }
        L.spiroGeomDirty = false;
    }
    // A curve layer whose slot never received points draws the default
    // spirolattice roulette instead of nothing; a later type-96 generation in
    // the slot replaces it.
    for (int i = 0; i < count; i++) {
        const LayerState& L = layers[i];
        if (L.enabled && isCurveLayerType(L.type) && g_curveData[i].count <= 1) {
            // The cache gets the default inputs too, so a spirolattice layer that later takes this
            // slot is compared with what the points were really made from.
            g_curveData[i].cache = curveDefaultInputs();
            curveGeneratePoints(i, g_curveData[i].cache);
        }
    }
    // Runs over all slots and not just the first count, so curves in slots beyond it keep
    // advancing. New points start at 0 in the loops above and already take their first step here.
    for (int i = 0; i < CURVE_LAYERS; i++) {
        CurveLayerData& D = g_curveData[i];
        if (D.count > 0)
            D.reveal = curveAdvanceReveal(D.reveal, layers[i].spiroSpeed, dt);
    }
    // Leaving early keeps uploadPending set, so the points go up on the first call after the
    // texture exists.
    if (!g_curveSystemReady || !g_texCurveData)
        return;
    bool bound = false;
    for (int i = 0; i < CURVE_LAYERS; i++) {
        CurveLayerData& D = g_curveData[i];
        if (!D.uploadPending || D.count < 1)
            continue;
        // The texture is bound only when a slot really has something to upload, so an idle frame
        // leaves the binding alone.
        if (!bound) {
            glBindTexture(GL_TEXTURE_2D, g_texCurveData);
            bound = true;
        }
        uploadCurveRow(i);
        D.uploadPending = false;
    }
}

void spiroPreRender(int width, int height, float time)
{
    (void)width;
    (void)height;
    (void)time;
    if (!g_nvg)
        return;
    const int n = std::clamp(layerCount, 0, CURVE_LAYERS);
    for (int i = 0; i < n; i++) {
        LayerState& L = layers[i];
        SpiroTarget& T = g_spiroFBOs[i];
        // A slot that is disabled or changes its type gives up its target at once, which frees the
        // memory. It is created again when a curve layer returns.
        if (!L.enabled || !isCurveLayerType(L.type)) {
            if (T.valid)
                destroySpiroFBO(i);
            continue;
        }
        // A failed creation leaves valid false, so it is tried again on the next call.
        if (!T.valid && !createSpiroTarget(i))
            continue;
        CurveLayerData& D = g_curveData[i];
        const int why = spiroRedrawReasons(T, L, D);
        // With fewer than two points nothing can be drawn. Leaving here keeps renderDirty set, so
        // the redraw still happens once points arrive.
        if (why == 0 || D.count <= 1)
            continue;
        dbgRedrawCount++;
        // Logs the first five redraws and then every sixtieth, because a curve being revealed
        // redraws almost every frame.
        if (dbgRedrawCount <= 5 || dbgRedrawCount % 60 == 0)
            logInfo(LOG_CH_CURVES, "[spiro] FBO redraw #%d layer=%d vr=%.4f vc=(%.3f,%.3f) reason:%s%s%s%s%s%s%s\n",
                    dbgRedrawCount, i, L.curveViewRadius, L.curveViewCenterX, L.curveViewCenterY,
                    (why & SPIRO_REDRAW_NVG_DIRTY) ? " nvgDirty" : "",
                    (why & SPIRO_REDRAW_RENDER_DIRTY) ? " renderDirty" : "",
                    (why & SPIRO_REDRAW_STYLE) ? " cachedState" : "", (why & SPIRO_REDRAW_REVEAL) ? " reveal" : "",
                    (why & SPIRO_REDRAW_ZOOM) ? " zoomAdapt" : "", (why & SPIRO_REDRAW_PAN) ? " panAdapt" : "",
                    (why & SPIRO_REDRAW_POINTS) ? " points" : "");
        // The order matters: the bake reads the picture just drawn. jfaDirty is set first and
        // cleared by a bake that runs to its end, so it stays set when baking is not possible.
        drawCurveTarget(i);
        L.renderDirty = false;
        spiroRememberRedraw(T, L, D);
        T.jfaDirty = true;
        bakeJfa(i);
    }
}

void drawSpiroPen(NVGcontext* ctx, const CurveLayerData* data, int first, int count, float strokeWidth,
                  const LayerState* L, int colourOffset)
{
    // One point makes no line, and a range outside the store is refused as a whole.
    if (count <= 1 || first < 0 || first + count > CURVE_MAX_POINTS)
        return;
    const float(*pts)[2] = data->points + first;
    if (L->spiroGlow <= 0.001f && L->spiroColorMode != 1) {
        // Plain stroke in the caller's colour, as consecutive paths of at
        // most 2,500 points (each starting where the last ended), so the
        // whole pen is drawn.
        for (int a = 0; a + 1 < count; a += PLAIN_PATH_POINTS - 1) {
            const int e = std::min(count, a + PLAIN_PATH_POINTS);
            nvgBeginPath(ctx);
            nvgMoveTo(ctx, pts[a][0], pts[a][1]);
            for (int k = a + 1; k < e; k++)
                nvgLineTo(ctx, pts[k][0], pts[k][1]);
            nvgStrokeWidth(ctx, strokeWidth);
            nvgStroke(ctx);
        }
        return;
    }
    // A segment starts at point j - 1, the last one of its predecessor, so no gap opens: points 0
    // to 50, then 50 to 100. One path has one colour, and the colour of the segment's middle
    // stands for all of it.
    for (int j = 1; j < count; j += SEGMENT_POINTS) {
        const int e = std::min(count, j + SEGMENT_POINTS);
        const int mid = (j + e) / 2;
        float alpha = 1.0f;
        // The fade runs along the pen: the start is faint, the end nearly opaque. With glow 2 the
        // middle gets 0.5 squared = 0.25. The floor of 0.02 keeps the start from vanishing.
        if (L->spiroGlow > 0.001f)
            alpha = std::max(0.02f, std::pow(std::max((float)mid / (float)count, 0.001f), L->spiroGlow));
        const NVGcolor c = L->spiroColorMode == 1
                               ? spiroCycleCol(mid + colourOffset, L->spiroPaletteIdx, L->spiroCycleLen, alpha)
                               : nvgRGBAf(L->r, L->g, L->b, alpha);
        nvgBeginPath(ctx);
        nvgMoveTo(ctx, pts[j - 1][0], pts[j - 1][1]);
        for (int k = j; k < e; k++)
            nvgLineTo(ctx, pts[k][0], pts[k][1]);
        nvgStrokeColor(ctx, c);
        nvgStrokeWidth(ctx, strokeWidth);
        nvgStroke(ctx);
    }
}

void ensureSpiroStencilRBO()
{
    // Nothing to do while the buffer exists in the target's size. curvesShutdown resets the name
    // and size, so the next target makes a new one.
    if (g_spiroStencilRBO && g_spiroStencilW == SPIRO_TARGET_SIZE && g_spiroStencilH == SPIRO_TARGET_SIZE)
        return;
    if (g_spiroStencilRBO)
        glDeleteRenderbuffers(1, &g_spiroStencilRBO);
    glGenRenderbuffers(1, &g_spiroStencilRBO);
    glBindRenderbuffer(GL_RENDERBUFFER, g_spiroStencilRBO);
    // The stencil bits are what NVG_STENCIL_STROKES needs; without them translucent strokes would
    // cover themselves twice where they overlap.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, SPIRO_TARGET_SIZE, SPIRO_TARGET_SIZE);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    g_spiroStencilW = g_spiroStencilH = SPIRO_TARGET_SIZE;
    logInfo(LOG_CH_CURVES, "[spiro] Shared stencil RBO created: %dx%d\n", SPIRO_TARGET_SIZE, SPIRO_TARGET_SIZE);
}

void spiroSaveGL(SpiroGLState* s)
{
    // Texture bindings and clear values are not part of the saved state, so code that runs after a
    // drawing or a bake has to bind its own textures.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s->framebuffer);
    glGetIntegerv(GL_VIEWPORT, s->viewport);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s->program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s->vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s->arrayBuffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s->activeTexture);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s->blendSrc);
    glGetIntegerv(GL_BLEND_DST_RGB, &s->blendDst);
    s->blend = glIsEnabled(GL_BLEND);
    s->depthTest = glIsEnabled(GL_DEPTH_TEST);
    s->cullFace = glIsEnabled(GL_CULL_FACE);
    s->stencilTest = glIsEnabled(GL_STENCIL_TEST);
    s->scissorTest = glIsEnabled(GL_SCISSOR_TEST);
}

void spiroRestoreGL(const SpiroGLState* s)
{
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)s->framebuffer);
    glViewport(s->viewport[0], s->viewport[1], s->viewport[2], s->viewport[3]);
    glUseProgram((GLuint)s->program);
    glBindVertexArray((GLuint)s->vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)s->arrayBuffer);
    glActiveTexture((GLenum)s->activeTexture);
    // The two arrays belong together by position: a capability added to one needs its flag at the
    // same place in the other, and a query in spiroSaveGL.
    const GLenum caps[5] = {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_STENCIL_TEST, GL_SCISSOR_TEST};
    const bool on[5] = {s->blend, s->depthTest, s->cullFace, s->stencilTest, s->scissorTest};
    for (int k = 0; k < 5; k++) {
        if (on[k])
            glEnable(caps[k]);
        else
            glDisable(caps[k]);
    }
    glBlendFunc((GLenum)s->blendSrc, (GLenum)s->blendDst);
}

void bindCurveUniforms(unsigned int program)
{
    if (!program)
        return;
    // glUniform calls act on the program in use, so this program has to be current. Unit 0 is made
    // active again right away, because other code here binds textures on it.
    glActiveTexture(GL_TEXTURE0 + UNIT_CURVE_DATA);
    glBindTexture(GL_TEXTURE_2D, g_texCurveData);
    glActiveTexture(GL_TEXTURE0);
    GLint count[CURVE_LAYERS], zeros[CURVE_LAYERS], active[CURVE_LAYERS];
    float reveal[CURVE_LAYERS], overlay[CURVE_LAYERS * 4];
    for (int i = 0; i < CURVE_LAYERS; i++) {
        count[i] = g_curveData[i].count;
        zeros[i] = 0;
        reveal[i] = g_curveData[i].reveal;
        active[i] = g_curveOverlay[i].active;
        // Packs the overlays into one flat array, four floats a slot, as glUniform4fv expects.
        memcpy(overlay + 4 * i, g_curveOverlay[i].v, sizeof(g_curveOverlay[i].v));
    }
    GLint loc = glGetUniformLocation(program, "uCurveData");
    if (loc >= 0)
        glUniform1i(loc, UNIT_CURVE_DATA);
    // A uniform that the program does not use has location -1 and is skipped, so programs may
    // declare any subset of these.
    if ((loc = glGetUniformLocation(program, "uCurvePointCount")) >= 0)
        glUniform1iv(loc, CURVE_LAYERS, count);
    if ((loc = glGetUniformLocation(program, "uCurveReveal")) >= 0)
        glUniform1fv(loc, CURVE_LAYERS, reveal);
    if ((loc = glGetUniformLocation(program, "uCurvePen1Count")) >= 0)
        glUniform1iv(loc, CURVE_LAYERS, zeros);
    if ((loc = glGetUniformLocation(program, "uCurveOverlay")) >= 0)
        glUniform4fv(loc, CURVE_LAYERS, overlay);
    if ((loc = glGetUniformLocation(program, "uCurveOverlayActive")) >= 0)
        glUniform1iv(loc, CURVE_LAYERS, active);
}

void spiroBindTexture(unsigned int program, int i)
{
    if (!validLayer(i))
        return;
    const SpiroTarget& T = g_spiroFBOs[i];
    if (!T.valid || !T.tex)
        return;
    glActiveTexture(GL_TEXTURE0 + UNIT_SPIRO_TEX);
    glBindTexture(GL_TEXTURE_2D, T.tex);
    GLint loc = glGetUniformLocation(program, "uSpiroTex");
    if (loc >= 0)
        glUniform1i(loc, UNIT_SPIRO_TEX);
    // The distance field is optional: without a bake the picture is still bound and uJfaTex is
    // left as it was.
    if (T.jfaTex) {
        glActiveTexture(GL_TEXTURE0 + UNIT_JFA);
        glBindTexture(GL_TEXTURE_2D, T.jfaTex);
        if ((loc = glGetUniformLocation(program, "uJfaTex")) >= 0)
            glUniform1i(loc, UNIT_JFA);
    }
    glActiveTexture(GL_TEXTURE0);
}

void spiroBindFirstTexture(unsigned int program, int first, int last)
{
    if (!g_nvg)
        return;
    first = std::max(first, 0);
    last = std::min(last, CURVE_LAYERS - 1);
    // A program has a single uSpiroTex, so only the first slot in the range with a finished target
    // is shown. The range is clamped to the slots that exist.
    for (int j = first; j <= last; j++)
        if (g_spiroFBOs[j].valid && g_spiroFBOs[j].tex) {
            spiroBindTexture(program, j);
            return;
        }
}

void destroySpiroFBO(int i)
{
    if (!validLayer(i))
        return;
    // Clearing valid makes spiroPreRender create the target again when the layer needs it. The
    // stencil buffer stays, since other slots share it.
    SpiroTarget& T = g_spiroFBOs[i];
    deleteName(T.fbo, glDeleteFramebuffers);
    deleteName(T.tex, glDeleteTextures);
    deleteName(T.jfaTex, glDeleteTextures);
    T.jfaDirty = false;
    T.width = T.height = 0;
    T.valid = false;
    logInfo(LOG_CH_CURVES, "[spiro] FBO destroyed for layer %d\n", i);
}

void curvesSwapSlots(int a, int b)
{
    if (!validLayer(a) || !validLayer(b) || a == b)
        return;
    CurveLayerData& A = g_curveData[a];
    CurveLayerData& B = g_curveData[b];
    // Points, generation numbers and targets all move together, so each picture still matches its
    // points and needs no redraw. The layers themselves are not swapped here, so the caller must
    // do that, including their pen counts and bounding radii.
    std::swap_ranges(&A.points[0][0], &A.points[0][0] + 2 * CURVE_MAX_POINTS, &B.points[0][0]);
    std::swap(A.count, B.count);
    std::swap(A.reveal, B.reveal);
    std::swap(A.cache, B.cache);
    std::swap(A.span, B.span);
    std::swap(A.generation, B.generation);
    // The texture rows belong to the layer positions.
    A.uploadPending = A.count > 0;
    B.uploadPending = B.count > 0;
    std::swap(g_spiroFBOs[a], g_spiroFBOs[b]);
}

void curvesShutdown()
{
    // Also catches slots that hold names without being valid, such as those left by a failed
    // creation. The GL context must still be current for all the deletions here.
    for (int i = 0; i < CURVE_LAYERS; i++)
        if (g_spiroFBOs[i].valid || g_spiroFBOs[i].fbo || g_spiroFBOs[i].tex || g_spiroFBOs[i].jfaTex)
            destroySpiroFBO(i);
    if (g_spiroStencilRBO) {
        glDeleteRenderbuffers(1, &g_spiroStencilRBO);
        g_spiroStencilRBO = 0;
    }
    g_spiroStencilW = g_spiroStencilH = 0;
    deleteName(g_jfaPingFBO, glDeleteFramebuffers);
    deleteName(g_jfaPongFBO, glDeleteFramebuffers);
    deleteName(g_jfaResultFBO, glDeleteFramebuffers);
    deleteName(g_jfaPingTex, glDeleteTextures);
    deleteName(g_jfaPongTex, glDeleteTextures);
    if (g_jfaSeedProg)
        glDeleteProgram(g_jfaSeedProg);
    if (g_jfaFloodProg)
        glDeleteProgram(g_jfaFloodProg);
    g_jfaSeedProg = g_jfaFloodProg = 0;
    deleteName(g_texCurveData, glDeleteTextures);
    // Names and flags are all reset, so initCurveSystem and nvgSpiroInit can build everything
    // again. The points in g_curveData are kept.
    g_curveSystemReady = false;
    if (g_nvg) {
        nvgDeleteGL3(g_nvg);
        g_nvg = nullptr;
        logInfo(LOG_CH_CURVES, "[spiro] NanoVG GL3 context destroyed\n");
    }
}

void curvesReleaseLayer(int i)
{
    if (!validLayer(i))
        return;
    const SpiroTarget& T = g_spiroFBOs[i];
    if (T.valid || T.fbo || T.tex || T.jfaTex)
        destroySpiroFBO(i);
    CurveLayerData& D = g_curveData[i];
    // With no points the slot counts as changed, so its next spirolattice generates anew even with
    // equal inputs. The generation number moves on, so a picture of the old points cannot be taken
    // for a current one.
    D.count = 0;
    D.reveal = 1.0f;
    D.uploadPending = false;
    D.generation++;
}
