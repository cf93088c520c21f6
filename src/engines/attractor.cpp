// 4D strange attractor (see attractor.h).
#include "engines/attractor.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "engines/engine_gl.h"
#include "engines/line4d.h"
#include "engines/line_draw.h"
#include "engines/texture_units.h"
#include "state/layer_state.h"
#include "state/view_state.h"

// Integrates four chaotic systems on the CPU into line strands and renders them, per layer, into
// an offscreen texture. Each frame attr4dPreRender turns the layer settings into a plan, rebuilds
// the strands only when the plan asks for it, then has one program warp and project the vertices
// into a capture buffer and a second one draw them as lines. g_attr4dFBOs keeps each layer's GL
// objects, its rotation and a record of what its strands were built for. attr4dInit must run first
// with a GL context current, and attr4dBindTarget hands the finished texture to another program.
const Attr4DSpec ATTR4D_SPECS[4] = {
    {0.05f, 500, {0, 0, 0, 0}, {4, 4, 4, 1}, 0, {0.1f, 0, 0.1f, 0}, 0.208f, 0.1f, 0.35f, 0.5f},
    {0.01f, 2000, {0, 0, 25, 0}, {20, 30, 25, 1}, 0, {1, 0, 1, 0}, 28.0f, 20.0f, 60.0f, 15.0f},
    {0.01f, 5000, {1, 1, 10, 0}, {11, 11, 10, 1}, 0, {5, 0, 1, 0}, 5.7f, 2.5f, 7.0f, 3.0f},
    {0.005f, 10000, {0, 0, 0, 0}, {15, 15, 15, 15}, 1, {0.1f, 0, 0.1f, 0}, 0.05f, 0.01f, 0.1f, 5.0f},
};
const char* const ATTR4D_FAMILY_NAMES[4] = {"Thomas (3D)", "Lorenz (3D)", "Rossler (3D)", "Rossler 4D"};

Attr4DTarget g_attr4dFBOs[16];
bool g_attr4dInitDone = false;
unsigned int g_attr4dProgram = 0;
// Scratch space shared by the layers: one build overwrites the last, so the vertices must be
// uploaded before the next layer is built.
Attr4DVertex g_attr4dVBOBuf[ATTR4D_MAX_VERTICES];
uint32_t g_attr4dIBOBuf[ATTR4D_MAX_INDICES];

namespace {

// Divides the raw state, per family, into the units that the magnets, focal lengths and culling
// box work in; a Lorenz z of 45 becomes 0.5.
const float ATTR4D_PHASE_SCALE[4] = {12.0f, 90.0f, 33.0f, 45.0f};
const int ATTR4D_SEED_WARMUP[4] = {300, 200, 400, 500};
// Orbit frequencies and phases, indexed by magnet. A higher magnet limit needs longer tables here
// and a larger MAX_MAGNETS in the vertex shader.
const float ORBIT_FX[8] = {1.0f, 1.3f, 0.7f, 1.7f, 0.5f, 2.1f, 1.5f, 0.9f};
const float ORBIT_FY[8] = {0.9f, 0.6f, 1.4f, 1.1f, 1.8f, 0.4f, 1.2f, 1.6f};
const float ORBIT_FZ[8] = {1.1f, 1.8f, 0.8f, 0.5f, 1.3f, 0.7f, 2.0f, 1.0f};
const float ORBIT_PH[8] = {0.0f, 0.785f, 1.571f, 2.356f, 3.142f, 3.927f, 4.712f, 5.498f};

// Evaluation: one strand vertex, warped by the magnets and projected, into
// the capture buffer.
const char* const ATTR4D_VERT = R"(#version 330 core
#define MAX_MAGNETS 8
layout(location = 0) in vec4 aNorm4;
layout(location = 1) in float aVelNorm;
layout(location = 2) in float aT;
layout(location = 3) in float aNext;
uniform float u_cosR, u_sinR, u_focal4D, u_focal3D, u_depthExp, u_depthFloor;
uniform int u_dimMode, u_magnetCount;
uniform vec3 u_magnetPos[MAX_MAGNETS];
uniform float u_magnetStr[MAX_MAGNETS];
uniform float u_magnetRad[MAX_MAGNETS];
out vec2 tfPos;
out vec4 tfAttr;
void main() {
    vec4 pos = aNorm4;
    vec3 offset = vec3(0.0);
    for (int i = 0; i < MAX_MAGNETS; i++) {
        if (i >= u_magnetCount) break;
        vec3 d = pos.xyz - u_magnetPos[i];
        if (u_dimMode < 1) d.z = 0.0;
        float r = max(u_magnetRad[i], 0.01);
        offset += d * u_magnetStr[i] * exp(-dot(d, d) / (2.0 * r * r));
    }
    pos.xyz += offset;
    float f4 = u_focal4D, f3 = u_focal3D;
    float s4 = u_dimMode >= 2 ? f4 / max(f4 - pos.w, 0.1) : 1.0;
    float x3 = pos.x * s4, y3 = pos.y * s4, z3 = u_dimMode >= 1 ? pos.z * s4 : 0.0;
    float rotX = x3 * u_cosR - z3 * u_sinR;
    float rotZ = x3 * u_sinR + z3 * u_cosR;
    float m4 = u_dimMode >= 2 ? f4 / max(f4 - 1.0, 0.1) : 1.0;
    float m3 = f3 / max(f3 - min(m4, 0.85 * f3), 0.01);
    float norm = max(m4 * m3, 0.001);
    float s3 = f3 / max(f3 - clamp(rotZ, -0.85 * f3, 0.85 * f3), 0.01);
    float intensity = u_depthFloor + (1.0 - u_depthFloor) * pow(clamp(s3 * s4 / norm, 0.0, 1.0), u_depthExp);
    tfPos = vec2(rotX * s3 / norm, y3 * s3 / norm);
    tfAttr = vec4(intensity, aVelNorm, aT, aNext);
}
)";

// Coverage softens the line's edge over one pixel: at a half width of 1 it is 1 up to 0.5 pixels
// from the centre, 0.5 at 1 and 0 from 1.5. Normalised speed lowers vb from 1 to 0.25, so fast
// stretches come out dimmer than slow ones. The palette row is sampled at its middle, (index +
// 0.5) / 128, which keeps filtering from mixing neighbouring rows.
const char* const ATTR4D_FRAG = R"(#version 330 core
in vec4 g_line; // intensity, normalised speed, position along the strands; pixels from the centre line
uniform sampler2D u_palette;
uniform float u_baseHue, u_paletteSpan, u_halfWidth;
uniform int u_colorMode, u_palIdx;
out vec4 FragColor;
vec3 hsl2rgb(float h, float s, float l) {
    vec3 rgb = clamp(abs(mod(h * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
    return l + s * (rgb - 0.5) * (1.0 - abs(2.0 * l - 1.0));
}
void main() {
    float intensity = g_line.x, vel = g_line.y, t = g_line.z;
    float cov = clamp(u_halfWidth + 0.5 - abs(g_line.w), 0.0, 1.0);
    if (intensity < 0.001 || cov <= 0.0) { FragColor = vec4(0.0); return; }
    float vb = 1.0 - 0.75 * vel;
    vec3 colour;
    if (u_colorMode == 2) {
        float strand = fract(u_baseHue + floor(t * 512.0 + 0.5) / 512.0 * 3.7);
        colour = hsl2rgb(fract(strand + fract(t) * 0.4), 0.75 + 0.25 * vel, 0.25 + 0.45 * vb);
    } else if (u_colorMode == 1) {
        colour = texture(u_palette, vec2(fract(t * u_paletteSpan + 0.12 * vel), (float(u_palIdx) + 0.5) / 128.0)).rgb;
    } else {
        colour = hsl2rgb(fract(u_baseHue + 0.35 * t + 0.18 * vel), 0.65 + 0.35 * vel, 0.28 + 0.42 * vb);
    }
    float alpha = clamp(intensity * vb * 0.5, 0.0, 1.0);
    FragColor = vec4(colour * alpha, alpha * cov);
}
)";

// The order must match UNIFORM_NAMES, since attr4dInit looks up both by the same index;
// DrawUniform and DRAW_NAMES are paired in the same way. The [0] names address whole arrays, which
// are uploaded in one call.
enum Uniform { U_COSR, U_SINR, U_F4, U_F3, U_DEXP, U_DFLOOR, U_DIM, U_MCOUNT, U_MPOS, U_MSTR, U_MRAD, U_COUNT };
const char* const UNIFORM_NAMES[U_COUNT] = {"u_cosR",         "u_sinR",         "u_focal4D",     "u_focal3D",
                                            "u_depthExp",     "u_depthFloor",   "u_dimMode",     "u_magnetCount",
                                            "u_magnetPos[0]", "u_magnetStr[0]", "u_magnetRad[0]"};
GLint g_loc[U_COUNT];
GLuint g_drawProgram = 0;
enum DrawUniform { D_VIEWPORT, D_HALFW, D_PALETTE, D_BASEHUE, D_COLORMODE, D_PALSPAN, D_PALIDX, D_COUNT };
const char* const DRAW_NAMES[D_COUNT] = {"u_viewport",  "u_halfWidth",   "u_palette", "u_baseHue",
                                         "u_colorMode", "u_paletteSpan", "u_palIdx"};
GLint g_drawLoc[D_COUNT];
int g_dbgFrame = 0;

void freeTarget(Attr4DTarget& T)
{
    engineDeleteTarget(&T.fbo, &T.tex);
    if (T.vbo)
        glDeleteBuffers(1, &T.vbo);
    if (T.vao)
        glDeleteVertexArrays(1, &T.vao);
    T = Attr4DTarget();
}

// The layer's target at the frame's side, and its own geometry buffer.
bool ensureTarget(Attr4DTarget& T, int side)
{
    if (T.valid && T.side == side)
        return true;
    // Only a new slot needs geometry and cached state. On a change of size the strands, rotation
    // and vertex array are kept, because strand vertices do not depend on the target's side.
    const bool fresh = !T.valid;
    engineDeleteTarget(&T.fbo, &T.tex);
    if (!engineCreateTarget(&T.fbo, &T.tex, side, side, GL_RGBA16F, GL_LINEAR)) {
        freeTarget(T);
        return false;
    }
    T.valid = true;
    T.side = side;
    if (!fresh)
        return true;
    T.rotAngle = 0.0f;
    T.cachedFamily = -1;
    T.cachedBif = -9999.0f;
    T.seed = 1;
    T.rebuild = true;
    T.vertexCount = T.indexCount = 0;
    T.builtSeed = -1;
    T.builtStarts = T.builtSteps = 0;
    // A negative built frequency or size makes the 10 percent threshold in attr4dPlanFrame
    // negative too, so the first comparison always asks for a rebuild.
    T.builtFreq = T.builtSize = T.builtCenterX = T.builtCenterY = -9999.0f;
    glGenVertexArrays(1, &T.vao);
    glGenBuffers(1, &T.vbo);
    glBindVertexArray(T.vao);
    glBindBuffer(GL_ARRAY_BUFFER, T.vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(g_attr4dVBOBuf), nullptr, GL_STREAM_DRAW);
    const GLsizei stride = sizeof(Attr4DVertex);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(Attr4DVertex, norm4));
    glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(Attr4DVertex, velNorm));
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(Attr4DVertex, t));
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(Attr4DVertex, next));
    for (GLuint a = 0; a < 4; a++)
        glEnableVertexAttribArray(a);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

bool diverged(const float s[4])
{
    for (int c = 0; c < 4; c++)
        if (!std::isfinite(s[c]) || std::fabs(s[c]) >= 2000.0f)
            return true;
    return false;
}

// Builds the strands and uploads them into the layer's buffer.
void rebuild(int i, Attr4DTarget& T, const Attr4DPlan& plan, const LayerState& L)
{
    int indices = 0;
    const int verts = attr4dBuildStrands(plan, L, T.rotAngle, T.seed, &indices);
    glBindBuffer(GL_ARRAY_BUFFER, T.vbo);
    // Respecifying the full size with no data lets the driver supply new storage instead of
    // waiting for draws that still read the old strands.
    glBufferData(GL_ARRAY_BUFFER, sizeof(g_attr4dVBOBuf), nullptr, GL_STREAM_DRAW);
    if (verts > 0)
        glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)verts * sizeof(Attr4DVertex), g_attr4dVBOBuf);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    T.vertexCount = verts;
    T.indexCount = indices;
    T.builtSeed = T.seed;
    T.builtStarts = plan.starts;
    T.builtSteps = plan.steps;
    T.builtFreq = plan.freq;
    T.builtSize = plan.size;
    T.builtCenterX = plan.centerX;
    T.builtCenterY = plan.centerY;
    T.rebuild = false;
    logInfo(LOG_CH_ATTRACTOR,
            "[Attr4D] VBO rebuilt: layer=%d fam=%d starts=%d steps=%d verts=%d indices=%d freq=%.2f\n", i, plan.family,
            plan.starts, plan.steps, verts, indices, plan.freq);
    fflush(stdout);
}

} // namespace

// ---------------------------------------------------------------------------
// CPU side
// ---------------------------------------------------------------------------

float attr4dHash(uint32_t v)
{
    // Mixes the bits and maps the low 16 onto 0 to 1 inclusive. No state is kept, so the same seed
    // gives the same starting points at each rebuild.
    uint32_t t = (v ^ (v >> 16)) * 0x45D9F3Bu;
    return (float)((t ^ (t >> 16)) & 0xFFFFu) / 65535.0f;
}

// Rates of change for family f, with b as its tunable parameter. The first three systems have
// three dimensions: their w rate is 0, so w keeps its starting value while they are stepped.
void attr4dDerivative(int f, float b, const float s[4], float out[4])
{
    const float x = s[0], y = s[1], z = s[2], w = s[3];
    switch (f) {
    case 0:
        out[0] = std::sin(y) - b * x;
        out[1] = std::sin(z) - b * y;
        out[2] = std::sin(x) - b * z;
        out[3] = 0.0f;
        break;
    case 1:
        out[0] = 10.0f * (y - x);
        out[1] = (b - z) * x - y;
        out[2] = x * y - (8.0f / 3.0f) * z;
        out[3] = 0.0f;
        break;
    case 2:
        out[0] = -y - z;
        out[1] = x + 0.2f * y;
        out[2] = 0.2f + z * (x - b);
        out[3] = 0.0f;
        break;
    default:
        out[0] = -y - z;
        out[1] = x + 0.25f * y + w;
        out[2] = 3.0f + x * z;
        out[3] = -0.5f * z + b * w;
        // The product x * z can grow quickly, so each rate is held to 50 either way, which bounds
        // one step's move to 50 * dt per component.
        for (int c = 0; c < 4; c++)
            out[c] = std::clamp(out[c], -50.0f, 50.0f);
        break;
    }
}

// One fourth-order Runge-Kutta step in place: slopes at the start, twice at the midpoint and at
// the end, weighted 1, 2, 2, 1 over 6. The speed in attr4dBuildStrands divides by the same dt.
void attr4dStep(int f, float b, float s[4])
{
    const float dt = ATTR4D_SPECS[f].dt;
    float k1[4], k2[4], k3[4], k4[4], tmp[4];
    attr4dDerivative(f, b, s, k1);
    for (int c = 0; c < 4; c++)
        tmp[c] = s[c] + 0.5f * dt * k1[c];
    attr4dDerivative(f, b, tmp, k2);
    for (int c = 0; c < 4; c++)
        tmp[c] = s[c] + 0.5f * dt * k2[c];
    attr4dDerivative(f, b, tmp, k3);
    for (int c = 0; c < 4; c++)
        tmp[c] = s[c] + dt * k3[c];
    attr4dDerivative(f, b, tmp, k4);
    for (int c = 0; c < 4; c++)
        s[c] += dt * (k1[c] + 2.0f * k2[c] + 2.0f * k3[c] + k4[c]) / 6.0f;
}

// RGB to a hue from 0 to below 1; near-greys give 0 because the division by d would be unstable.
// Adding 1 before the last fmod folds negative hues: r = 1, g = 0, b = 0.5 gives -0.5, then
// -0.083, then 0.917.
float attr4dBaseHue(float r, float g, float b)
{
    const float mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
    const float d = mx - mn;
    if (d < 0.001f)
        return 0.0f;
    float h;
    if (mx == r)
        h = std::fmod((g - b) / d, 6.0f);
    else if (mx == g)
        h = (b - r) / d + 2.0f;
    else
        h = (r - g) / d + 4.0f;
    return std::fmod(h / 6.0f + 1.0f, 1.0f);
}

// Turns raw layer settings into clamped values and decides whether the strands are stale. It
// changes both arguments: the layer's rebuild request is consumed here, while T.rebuild stays set
// until rebuild() has run.
Attr4DPlan attr4dPlanFrame(Attr4DTarget& T, LayerState& L)
{
    Attr4DPlan p{};
    p.family = std::clamp(L.attr4dFamily, 0, 3);
    const Attr4DSpec& spec = ATTR4D_SPECS[p.family];
    p.bif = std::clamp(L.attr4dBifParam, spec.bifMin, spec.bifMax);
    // std::clamp returns NaN unchanged, because its comparisons are false, so NaN needs its own
    // fallback.
    if (!std::isfinite(p.bif))
        p.bif = spec.bifDefault;
    const float range = spec.bifMax - spec.bifMin;
    // The parameter must move more than a fifth of its range from the last accepted value to ask
    // for a rebuild. Over a range of 20 to 60 that is 8: starting at 28, 35 does not ask for one
    // and 37 does. Since cachedBif is updated only when this test passes, small moves add up.
    const float tolerance = range * 0.2f > 0.001f ? range * 0.2f : 0.001f;
    if (std::fabs(p.bif - T.cachedBif) > tolerance || T.cachedFamily != p.family || L.attr4dRebuild) {
        L.attr4dRebuild = false;
        T.cachedFamily = p.family;
        T.seed = 1;
        T.rebuild = true;
        T.cachedBif = p.bif;
    }
    p.freq = L.freq > 0.001f ? L.freq : 0.001f;
    p.size = L.size > 0.001f ? L.size : 0.001f;
    p.centerX = L.offX * p.freq / p.size;
    p.centerY = L.offY * p.freq / p.size;
    p.halfSize = 1.25f * p.size / p.freq;
    const float move = 0.2f * p.size / p.freq;
    // attr4dBuildStrands drops points outside a box of halfSize around the centre, so the strands
    // suit only the view they were built for. A centre move past 0.2 * size / freq, or a change of
    // more than 10 percent in freq or size, calls for new ones.
    if (std::fabs(p.centerX - T.builtCenterX) > move || std::fabs(p.centerY - T.builtCenterY) > move ||
        std::fabs(p.freq - T.builtFreq) > 0.1f * T.builtFreq || std::fabs(p.size - T.builtSize) > 0.1f * T.builtSize)
        T.rebuild = true;
    // Zero or negative counts select the defaults, 1 strand and 300 steps; positive step counts
    // are kept within 10 to 2000, so 5 becomes 10.
    p.starts = L.attr4dSeeds > 0 ? std::min(L.attr4dSeeds, 512) : 1;
    p.steps = L.attr4dPoints <= 0 ? 300 : std::clamp(L.attr4dPoints, 10, 2000);
    p.basin = std::clamp(L.attr4dBasinDepth, 0.0f, 1.0f);
    if (!std::isfinite(p.basin))
        p.basin = 0.0f;
    p.rebuild = T.rebuild || T.seed != T.builtSeed || p.starts != T.builtStarts || p.steps != T.builtSteps;
    return p;
}

// Integrates the starts in turn, writes their visible points to g_attr4dVBOBuf and returns the
// vertex count. Points are stored unrotated and unwarped: the projection here serves only for
// culling and must mirror the one in ATTR4D_VERT, which is run each frame for drawing.
int attr4dBuildStrands(const Attr4DPlan& plan, const LayerState& L, float rotAngle, int seed, int* indexCount)
{
    const int f = plan.family;
    const Attr4DSpec& spec = ATTR4D_SPECS[f];
    const float f4 = std::max(L.attr4dFocal4D, 1.0f), f3 = std::max(L.attr4dFocal3D, 1.0f);
    const int dim = L.attr4dDimMode;
    const float m4 = dim >= 2 ? f4 / std::max(f4 - 1.0f, 0.1f) : 1.0f;
    const float m3 = f3 / std::max(f3 - std::min(m4, 0.85f * f3), 0.01f);
    const float norm = std::max(m4 * m3, 0.001f);
    const float sn = std::sin(rotAngle), cs = std::cos(rotAngle);
    const float vs = std::max(spec.velScale, 0.001f);
    const float scale = ATTR4D_PHASE_SCALE[f];
    const int warm = ATTR4D_SEED_WARMUP[f];
    // Splits the warm-up by basin depth: of 300 steps at a depth of 0.25, 225 run unseen and the
    // last 75 can be drawn. The strand proper begins after the same number of steps either way.
    const int hidden = (int)((float)warm * (1.0f - plan.basin));
    const int faded = warm - hidden;
    const uint32_t sigma = (uint32_t)seed * 0x9E37u;
    uint32_t key = 0;
    int nv = 0, ni = 0;
    auto restart = [&] {
        if (ni < ATTR4D_MAX_INDICES)
            g_attr4dIBOBuf[ni++] = ATTR4D_RESTART;
    };
    bool open = false; // the current strip has a vertex
    // next is 1 while the strip goes on and 0 on its last vertex, which is what separates strips
    // in the vertex buffer. The open flag keeps a repeated close from touching a strip already
    // ended.
    auto closeStrip = [&] {
        if (open && nv > 0)
            g_attr4dVBOBuf[nv - 1].next = 0.0f;
        open = false;
    };
    for (int s = 0; s < plan.starts && nv < ATTR4D_MAX_VERTICES; s++) {
        float state[4];
        // Four hashed numbers per start. The offsets are one, two and three times 0x9E3779B1
        // modulo 2^32 and key advances by four times it, so each start draws on four new keys.
        const float u[4] = {attr4dHash(key ^ sigma), attr4dHash((key + 0x9E3779B1u) ^ sigma),
                            attr4dHash((key + 0x3C6EF362u) ^ sigma), attr4dHash((key + 0xDAA66D13u) ^ sigma)};
        for (int c = 0; c < 4; c++)
            state[c] = spec.seedCenter[c] + (2.0f * u[c] - 1.0f) * spec.seedScale[c];
        for (int k = 0; k < hidden; k++) {
            attr4dStep(f, plan.bif, state);
            if (diverged(state))
                std::copy(spec.resetState, spec.resetState + 4, state);
        }
        if (s > 0) {
            restart();
            closeStrip();
        }
        // The faded warm-up (speed fading in), then the trajectory proper.
        for (int phase = 0; phase < 2 && nv < ATTR4D_MAX_VERTICES; phase++) {
            const int count = phase == 0 ? faded : plan.steps;
            for (int j = 0; j < count; j++) {
                const float prev[3] = {state[0], state[1], state[2]};
                attr4dStep(f, plan.bif, state);
                // A runaway orbit goes on from the reset state within the same start; the strip is
                // cut so that no line spans the jump.
                if (diverged(state)) {
                    std::copy(spec.resetState, spec.resetState + 4, state);
                    restart();
                    closeStrip();
                    continue;
                }
                const float p[4] = {state[0] / scale, state[1] / scale, state[2] / scale, state[3] / scale};
                // In dimension mode 0 z stays 0, mode 1 uses it as it is, and from 2 up w also
                // scales the point: f4 = 2 and w = 0.5 give 2 / 1.5 = 1.33. The 0.1 floor guards
                // the division as w nears the focal length.
                float x = p[0], y = p[1], z = dim == 1 ? p[2] : 0.0f;
                if (dim >= 2) {
                    const float s4 = f4 / std::max(f4 - p[3], 0.1f);
                    x *= s4;
                    y *= s4;
                    z = p[2] * s4;
                }
                const float rotZ = std::clamp(x * sn + z * cs, -0.85f * f3, 0.85f * f3);
                const float s3 = f3 / std::max(f3 - rotZ, 0.01f);
                const float X = (x * cs - z * sn) * s3 / norm, Y = y * s3 / norm;
                // Only the vertex is dropped; the integration goes on, so a strand that comes back
                // into the box opens a new strip.
                if (X < plan.centerX - plan.halfSize || X > plan.centerX + plan.halfSize ||
                    Y < plan.centerY - plan.halfSize || Y > plan.centerY + plan.halfSize) {
                    if (open) {
                        restart();
                        closeStrip();
                    }
                    continue;
                }
                const float dx = state[0] - prev[0], dy = state[1] - prev[1], dz = state[2] - prev[2];
                // Distance over dt is the speed, scaled by velScale and capped at 1. In the
                // visible warm-up it is ramped from 0 to its full value: with 75 such steps, step
                // 37 gets half.
                float v = std::min(std::sqrt(dx * dx + dy * dy + dz * dz) / spec.dt / vs, 1.0f);
                if (phase == 0)
                    v *= faded > 1 ? (float)j / (float)(faded - 1) : 1.0f;
                Attr4DVertex& out = g_attr4dVBOBuf[nv];
                std::copy(p, p + 4, out.norm4);
                out.velNorm = v;
                // Position along all strands, with an equal share for each start: with 2 starts
                // and 300 steps, the second runs from 0.5 at step 0 to 1 at step 299.
                out.t = ((float)j / (float)std::max(plan.steps - 1, 1)) / (float)plan.starts +
                        (float)s / (float)plan.starts;
                out.next = 1.0f;
                if (ni < ATTR4D_MAX_INDICES)
                    g_attr4dIBOBuf[ni++] = (uint32_t)nv;
                nv++;
                open = true;
                // Leaves only the step loop; the phase and start loops end through their own tests
                // of nv.
                if (nv >= ATTR4D_MAX_VERTICES)
                    break;
            }
        }
        key += 0x78DDE6C4u;
    }
    closeStrip();
    *indexCount = ni;
    return nv;
}

// Fills the arrays from the front and returns the count. A ring count above 0 replaces the four
// individual magnets. The orbit phase comes from rotAngle, so magnets stand still whenever the
// rotation does.
int attr4dPackMagnets(const LayerState& L, float rotAngle, float pos[ATTR4D_MAX_MAGNETS][3],
                      float strength[ATTR4D_MAX_MAGNETS], float radius[ATTR4D_MAX_MAGNETS])
{
    const float ph = rotAngle * L.attr4dMagOrbitSpeed;
    const float R = L.attr4dMagOrbitRadius;
    const bool orbit = L.attr4dMagOrbitSpeed > 0.001f;
    auto addOrbit = [&](int n, float* p) {
        if (!orbit)
            return;
        p[0] += std::sin(ORBIT_FX[n] * ph + ORBIT_PH[n]) * R;
        p[1] += std::sin(ORBIT_FY[n] * ph + ORBIT_PH[n] + 1.0f) * R;
        p[2] += std::sin(ORBIT_FZ[n] * ph + ORBIT_PH[n] + 2.0f) * R;
    };
    int count = 0;
    if (L.attr4dRingCount > 0) {
        const int N = std::min(L.attr4dRingCount, ATTR4D_MAX_MAGNETS);
        const uint32_t sigma = (uint32_t)L.attr4dRandSeed * 0x9E37u;
        for (int n = 0; n < N; n++) {
            const float a = 6.28318530718f * (float)n / (float)N;
            const uint32_t q = (uint32_t)n * 0xDAA66D13u;
            const float u0 = attr4dHash(q ^ sigma), u1 = attr4dHash((q + 0x9E3779B1u) ^ sigma),
                        u2 = attr4dHash((q + 0x3C6EF362u) ^ sigma);
            const float rr = L.attr4dRingRandom;
            pos[count][0] = std::cos(a) * L.attr4dRingRadius + 2.0f * (u0 - 0.5f) * rr;
            pos[count][1] = std::sin(a) * L.attr4dRingRadius + 2.0f * (u1 - 0.5f) * rr;
            pos[count][2] = L.attr4dRingZ + 2.0f * (u2 - 0.5f) * 0.5f * rr;
            addOrbit(n, pos[count]);
            strength[count] = L.attr4dRingStr;
            radius[count] = std::max(L.attr4dRingRad, 0.01f);
            count++;
        }
        return count;
    }
    for (int n = 0; n < 4; n++) {
        if (!L.attr4dMagActive[n])
            continue;
        pos[count][0] = L.attr4dMagX[n];
        pos[count][1] = L.attr4dMagY[n];
        pos[count][2] = L.attr4dMagZ[n];
        // Orbits go by slot n, not by packed position: with slots 0 and 3 on, the second entry
        // still follows orbit 3, so switching off a magnet leaves the others' paths alone.
        addOrbit(n, pos[count]);
        strength[count] = L.attr4dMagStr[n];
        radius[count] = std::max(L.attr4dMagRad[n], 0.01f);
        count++;
    }
    return count;
}

// ---------------------------------------------------------------------------
// GL
// ---------------------------------------------------------------------------

unsigned int attr4dCompileShader(unsigned int stage, const char* source, const char* name)
{
    return engineCompileStage((GLenum)stage, source, name, "[Attr4D] %s compile FAIL: %s\n", 512);
}

// Runs once, even if a program fails to build: g_attr4dInitDone is set either way, and
// attr4dPreRender then returns early because the program is 0. attr4dShutdown clears the flag,
// which allows another try.
void attr4dInit()
{
    if (g_attr4dInitDone)
        return;
    GLuint v = attr4dCompileShader(GL_VERTEX_SHADER, ATTR4D_VERT, "attr4d-vert");
    g_attr4dProgram = engineLinkProgram(v, 0, 0, "attr4d", "[Attr4D] program link FAIL: %.0s%s\n", 512,
                                        LINE_CAPTURE_VARYINGS, 2);
    for (int u = 0; u < U_COUNT; u++)
        g_loc[u] = g_attr4dProgram ? glGetUniformLocation(g_attr4dProgram, UNIFORM_NAMES[u]) : -1;
    GLuint dv = engineCompileStage(GL_VERTEX_SHADER, LINE_DRAW_VERTEX, "attr4d-draw", "[Attr4D] %s compile FAIL: %s\n",
                                   512);
    GLuint df = dv ? attr4dCompileShader(GL_FRAGMENT_SHADER, ATTR4D_FRAG, "attr4d-frag") : 0;
    g_drawProgram = engineLinkProgram(dv, 0, df, "attr4d-draw", "[Attr4D] program link FAIL: %.0s%s\n", 512);
    for (int u = 0; u < D_COUNT; u++)
        g_drawLoc[u] = g_drawProgram ? glGetUniformLocation(g_drawProgram, DRAW_NAMES[u]) : -1;
    if (!g_drawProgram || !lineDrawInit()) {
        // Without the draw stage the strands cannot be shown: no program.
        if (g_attr4dProgram)
            glDeleteProgram(g_attr4dProgram);
        g_attr4dProgram = 0;
    }
    g_attr4dInitDone = true;
    logInfo(LOG_CH_ATTRACTOR, "[Attr4D] init done -- program %u\n", g_attr4dProgram);
    fflush(stdout);
}

// Updates and draws the active layers' targets between a save and a restore of the GL line state.
// All 16 slots are visited, since those past layerCount or of another type must give up their
// objects.
void attr4dPreRender(int width, int height, float, float dt, unsigned int palette)
{
    if (!g_attr4dInitDone || !g_attr4dProgram)
        return;
    const int side = line4dTargetSide(width, height, line4dLayersInUse());
    EngineLineState saved;
    engineSaveLineState(&saved);
    // Rotation and the magnet orbits hold while the animation is paused.
    const float step = paused ? 0.0f : line4dStep(dt);
    const int count = std::clamp(layerCount, 0, 16);
    for (int i = 0; i < 16; i++) {
        LayerState& L = layers[i];
        Attr4DTarget& T = g_attr4dFBOs[i];
        if (i >= count || !L.enabled || L.type != LT_ATTRACTOR_4D) {
            if (T.valid || T.fbo || T.vbo)
                freeTarget(T);
            continue;
        }
        if (!ensureTarget(T, side))
            continue;
        // Plan, then angle, then build: new strands are culled at the very angle this frame is
        // drawn with.
        const Attr4DPlan plan = attr4dPlanFrame(T, L);
        T.rotAngle = L.attr4dSnapRot ? 0.0f : T.rotAngle + step * L.attr4dRotSpeed;
        if (plan.rebuild)
            rebuild(i, T, plan, L);

        float mpos[ATTR4D_MAX_MAGNETS][3], mstr[ATTR4D_MAX_MAGNETS], mrad[ATTR4D_MAX_MAGNETS];
        const int magnets = attr4dPackMagnets(L, T.rotAngle, mpos, mstr, mrad);

        glBindFramebuffer(GL_FRAMEBUFFER, T.fbo);
        glViewport(0, 0, T.side, T.side);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        // Additive, so crossing strands brighten each other whatever order they are drawn in.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glDepthMask(GL_FALSE);
        if (T.vertexCount >= 2) {
            glUseProgram(g_attr4dProgram);
            glUniform1f(g_loc[U_COSR], std::cos(T.rotAngle));
            glUniform1f(g_loc[U_SINR], std::sin(T.rotAngle));
            glUniform1f(g_loc[U_F4], std::max(L.attr4dFocal4D, 1.0f));
            glUniform1f(g_loc[U_F3], std::max(L.attr4dFocal3D, 1.0f));
            glUniform1i(g_loc[U_DIM], L.attr4dDimMode);
            glUniform1f(g_loc[U_DEXP], std::max(L.attr4dDepthExp, 0.1f));
            glUniform1f(g_loc[U_DFLOOR], std::clamp(L.attr4dDepthFloor, 0.0f, 0.9f));
            glUniform1i(g_loc[U_MCOUNT], magnets);
            if (magnets > 0) {
                glUniform3fv(g_loc[U_MPOS], magnets, &mpos[0][0]);
                glUniform1fv(g_loc[U_MSTR], magnets, mstr);
                glUniform1fv(g_loc[U_MRAD], magnets, mrad);
            }
            // Rotation, magnets and focal lengths act on the stored vertices in this capture pass,
            // so they can animate without a rebuild; the second program then draws lines from the
            // captured result.
            lineDrawReserve(T.vertexCount);
            lineDrawCapture(g_attr4dProgram, T.vao, 0, T.vertexCount, 0);
            glUseProgram(g_drawProgram);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, palette);
            glActiveTexture(GL_TEXTURE0);
            glUniform1i(g_drawLoc[D_PALETTE], 1);
            glUniform1f(g_drawLoc[D_BASEHUE], attr4dBaseHue(L.r, L.g, L.b));
            glUniform1i(g_drawLoc[D_COLORMODE], L.attr4dColorMode);
            glUniform1f(g_drawLoc[D_PALSPAN], L.paletteSpan);
            glUniform1i(g_drawLoc[D_PALIDX], L.fractalPalette);
            glUniform1f(g_drawLoc[D_HALFW], 0.5f * std::max(L.attr4dLineWidth, 0.5f));
            glUniform2f(g_drawLoc[D_VIEWPORT], (float)T.side, (float)T.side);
            lineDrawSegments(0, T.vertexCount);
            glBindVertexArray(0);
        }
        if (++g_dbgFrame % 120 == 1) {
            logInfo(LOG_CH_ATTRACTOR,
                    "[Attr4D] layer=%d fam=%d bif=%.3f starts=%d steps=%d verts=%d rot=%.2f magnets=%d\n", i,
                    plan.family, plan.bif, plan.starts, plan.steps, T.vertexCount, T.rotAngle, magnets);
            fflush(stdout);
        }
    }
    engineRestoreLineState(&saved);
}

// Binds the first matching layer from first to last and stops there. The program must be current,
// since glUniform1i writes to the program in use. With no match the texture unit and uniform stay
// as they were.
void attr4dBindTarget(unsigned int program, int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, 15);
    for (int j = first; j <= last; j++) {
        const Attr4DTarget& T = g_attr4dFBOs[j];
        if (layers[j].enabled && layers[j].type == LT_ATTRACTOR_4D && T.valid && T.tex) {
            glActiveTexture(GL_TEXTURE0 + UNIT_ATTR4D);
            glBindTexture(GL_TEXTURE_2D, T.tex);
            const GLint loc = glGetUniformLocation(program, "uAttr4dTex");
            if (loc >= 0)
                glUniform1i(loc, UNIT_ATTR4D);
            glActiveTexture(GL_TEXTURE0);
            return;
        }
    }
}

void attr4dReleaseLayer(int i)
{
    if (i < 0 || i >= 16)
        return;
    Attr4DTarget& T = g_attr4dFBOs[i];
    if (T.valid || T.fbo || T.vbo)
        freeTarget(T);
}

// Swaps whole targets, so GL objects, rotation and build record follow their layer when layers are
// reordered.
void attr4dSwapSlots(int a, int b)
{
    if (a < 0 || a >= 16 || b < 0 || b >= 16)
        return;
    std::swap(g_attr4dFBOs[a], g_attr4dFBOs[b]);
}

// Needs the GL context still current. Resetting the flag and the program names lets attr4dInit
// build them again.
void attr4dShutdown()
{
    for (int i = 0; i < 16; i++)
        attr4dReleaseLayer(i);
    if (g_attr4dProgram)
        glDeleteProgram(g_attr4dProgram);
    if (g_drawProgram)
        glDeleteProgram(g_drawProgram);
    g_attr4dProgram = g_drawProgram = 0;
    g_attr4dInitDone = false;
    g_dbgFrame = 0;
}
