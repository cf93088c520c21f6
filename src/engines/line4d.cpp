// 4D line-projection engines (see line4d.h).
#include "engines/line4d.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "core/log.h"
#include "engines/curves.h"
#include "engines/engine_gl.h"
#include "engines/line_draw.h"
#include "engines/texture_units.h"
#include "state/layer_state.h"
#include "state/view_state.h"

// One target for each layer slot and engine, indexed by the layer's number from 0 to 15. A slot
// also carries the figure's drift phase and rotation angle, so the animation state lives and dies
// with the target.
Line4DTarget g_hyperFBOs[16], g_maurer4dFBOs[16], g_harmo4dFBOs[16], g_spiro4dFBOs[16], g_guillo4dFBOs[16];
unsigned int g_hyperProgram = 0, g_maurer4dProgram = 0, g_harmo4dProgram = 0, g_spiro4dProgram = 0,
             g_guillo4dProgram = 0;
unsigned int g_hyperVAO = 0, g_hyperVBO = 0, g_maurer4dVAO = 0, g_maurer4dVBO = 0, g_harmo4dVAO = 0, g_harmo4dVBO = 0,
             g_spiro4dVAO = 0, g_spiro4dVBO = 0, g_guillo4dVAO = 0, g_guillo4dVBO = 0;
// When set, preRender draws each layer with the generic program whatever its colour mode, which
// allows a comparison with the two specialised programs.
bool g_line4dGenericDraw = false;
namespace {
unsigned int g_paletteRows = 0; // (line4dSetPaletteRows)
}
// preRender does nothing for an engine whose flag is false. initEngine sets it only as its last GL
// step, and line4dShutdown clears it.
bool g_hyperInitDone = false, g_maurer4dInitDone = false, g_harmo4dInitDone = false, g_spiro4dInitDone = false,
     g_guillo4dInitDone = false;

namespace {

constexpr float TWO_PI = 6.28318530718f;
// Upper limit of hyperVertexCount and also the number of entries in the static parameter buffer.
// The two must stay equal, because setUpLayer rescales the buffer's parameters from this number.
constexpr int HYPER_VERTS = 2000000;
// 36000 steps need 36001 vertices, since a strip has one vertex more than it has segments.
constexpr int MAURER_VERTS = 36001;
constexpr int HARMO_VERTS = 18000;
constexpr int GUILLO_VERTS = 100001;
constexpr int SPIRO4D_VERTS = 18000;

// The values index ENGINES, g_loc, g_dbgFrame and g_bufferHeld, so a new engine needs its row in
// ENGINES at the same position.
enum Engine { HYPER, MAURER, HARMO, SPIRO, GUILLO, ENGINE_COUNT };

// ---- GLSL --------------------------------------------------------------------

// The shared 4D -> 3D -> 2D projection of the vertex stages.
const char* const PROJECT_4D = R"(
uniform float u_zDepth;
uniform float u_wDepth;
uniform float u_rotAngle;
uniform int   u_dimMode;
uniform float u_depthExp;
uniform float u_depthFloor;
uniform float u_tScale;   // vertex parameter -> curve parameter 0..1
float v_intensity;
float v_hueShift;
float v_t;
vec4 project4D(vec2 pk, float z, float w, float zDepth, float wDepth) {
#ifdef NO_FLOOR_4D
    float scale4D = 2.5 / (2.5 - w);
#else
    float scale4D = 2.5 / max(2.5 - w, 0.1);
#endif
    float x3 = pk.x * scale4D, y3 = pk.y * scale4D, z3 = z * scale4D;
    float c = cos(u_rotAngle), s = sin(u_rotAngle);
    float rotX = x3 * c - z3 * s;
    float rotZ = x3 * s + z3 * c;
    float maxScale4D = 2.5 / max(2.5 - wDepth, 0.1);
    float maxAmpXZ = maxScale4D * sqrt(1.0 + zDepth * zDepth);
    float scale3D = 3.5 / (3.5 - clamp(rotZ, -2.975, 2.975));
    float maxScale3D = 3.5 / (3.5 - min(maxAmpXZ, 2.975));
    float norm = max(maxAmpXZ * maxScale3D, 0.001);
    v_intensity = u_depthFloor + (1.0 - u_depthFloor) *
                  pow(clamp(scale3D * scale4D / max(norm, 0.001), 0.0, 1.0), u_depthExp);
    v_hueShift = w;
    return vec4(rotX * scale3D / norm, y3 * scale3D / norm, 0.0, 1.0);
}
vec4 flat2D(vec2 pk) {
    v_intensity = 1.0;
    v_hueShift = 0.0;
    return vec4(pk, 0.0, 1.0);
}
)";

// The buffer's t runs over 0..1 across the whole static buffer, and u_tScale stretches the part
// that is drawn back to 0..1. The factors 2.1 and 1.5 make the w and z terms drift at other rates
// than y, so a changing phase turns the figure instead of only sliding it. In dimension mode 0
// both z and w are 0, but the depths still enter the normalisation in project4D.
const char* const HYPER_VS = R"(
uniform float u_fx, u_fy, u_fz, u_fw, u_phase;
vec4 curvePoint(float t) {
    float tt = t * u_tScale;
    float th = 6.28318531 * tt;
    float w = u_dimMode >= 2 ? sin(u_fw * th + 2.1 * u_phase) * u_wDepth : 0.0;
    float x = sin(u_fx * th);
    float y = sin(u_fy * th + u_phase);
    float z = u_dimMode >= 1 ? sin(u_fz * th + 1.5 * u_phase) * u_zDepth : 0.0;
    v_t = tt;
    return project4D(vec2(x, y), z, w, u_zDepth, u_wDepth);
}
)";

// Step k is the vertex number; its angle k * d is reduced to turns in two
// parts so that large step counts and angles keep their precision.
const char* const MAURER_VS = R"(
uniform int u_n, u_nz, u_nw, u_points;
uniform float u_dTurns;      // d / 360
uniform float u_dTurns256;   // fract(256 d / 360)
uniform float u_phase;
vec4 curvePoint(int k) {
    float turns = fract(fract(float(k >> 8) * u_dTurns256) + fract(float(k & 255) * u_dTurns));
    float th = 6.28318531 * turns;
    float r = sin(float(u_n) * th);
    vec2 pk = r * vec2(cos(th), sin(th));
    float w = u_dimMode >= 2 ? sin(float(u_nw) * th + 2.1 * u_phase) * u_wDepth : 0.0;
    float z = u_dimMode >= 1 ? sin(float(u_nz) * th + 1.5 * u_phase) * u_zDepth : 0.0;
    v_t = float(k) / float(max(u_points, 1));
    return project4D(pk, z, w, u_zDepth, u_wDepth);
}
)";

// Each pendulum is a decaying wave, amp * exp(-damp * time) * wave(freq * time + phase). x and y
// are weighted sums of the four through u_Mx and u_My, while z and w reuse the same pendulums with
// a shifted phase, so they decay together with the plane figure. h4dWave has a CPU twin in
// harmo4dWave, and a change to one has to be made in the other.
const char* const HARMO_VS = R"(
uniform vec4 u_freq, u_phase, u_damp, u_amp, u_Mx, u_My;
uniform ivec4 u_wave;
uniform float u_zAmp, u_wAmp, u_boundR, u_tMax, u_driftPhase;
uniform int u_config, u_freqMode, u_circular;
float h4dWave(int kind, float ph) {
    float p = mod(ph, 6.28318531);
    if (kind == 1) return p < 3.14159265 ? -1.0 + 2.0 * p / 3.14159265 : 3.0 - 2.0 * p / 3.14159265;
    if (kind == 2) return p < 3.14159265 ? 1.0 : -1.0;
    if (kind == 3) return p / 3.14159265 - 1.0;
    if (kind == 4) return p < 0.78539816 ? 1.0 : -1.0;
    if (kind == 5) return 2.0 * abs(sin(ph)) - 1.0;
    if (kind == 6) return max(sin(ph), 0.0);
    if (kind == 7) return tanh(4.0 * sin(ph));
    return sin(ph);
}
float pend(int j, float time, float extra) {
    return u_amp[j] * exp(-u_damp[j] * time) * h4dWave(u_wave[j], u_freq[j] * time + u_phase[j] + extra);
}
float channel(float time, float extra) {
    float s = pend(0, time, extra) + pend(2, time, extra);
    if (u_config >= 1) s += pend(1, time, extra);
    if (u_config >= 2) s += pend(3, time, extra);
    return s;
}
vec4 curvePoint(float t) {
    float tt = t * u_tScale;
    float time = tt * u_tMax;
    float br = max(u_boundR, 0.001);
    float p[4];
    for (int j = 0; j < 4; j++) p[j] = pend(j, time, 0.0);
    float x4 = (p[0] * u_Mx[0] + p[1] * u_Mx[1] + p[2] * u_Mx[2] + p[3] * u_Mx[3]) / br;
    float y4 = (p[0] * u_My[0] + p[1] * u_My[1] + p[2] * u_My[2] + p[3] * u_My[3]) / br;
    v_t = tt;
    if (u_dimMode == 0) return flat2D(vec2(x4, y4));
    float z4 = channel(time, 1.5 * u_driftPhase) * u_zAmp / br;
    float w4 = u_dimMode >= 2 ? channel(time, 2.1 * u_driftPhase) * u_wAmp / br : 0.0;
    return project4D(vec2(x4, y4), z4, w4, u_zAmp, u_wAmp);
}
)";

// The plane points come ready made from the CPU; only z and w are computed here. The third input
// component is the position along one pen's strip, and u_tMax turns it into the angle for the
// depth waves. Mode 0 leaves through flat2D, so a flat figure is scaled by u_boundR alone and has
// full intensity.
const char* const SPIRO_VS = R"(
uniform float u_boundR, u_tMax, u_phase;
uniform int u_nz, u_nw;
vec4 curvePoint(vec3 aXYT) {
    float br = max(u_boundR, 0.001);
    vec2 pk = aXYT.xy / br;
    float th = aXYT.z * u_tMax;
    v_t = aXYT.z;
    if (u_dimMode == 0) return flat2D(pk);
    float w = u_dimMode >= 2 ? sin(float(u_nw) * th + 2.1 * u_phase) * u_wDepth : 0.0;
    float z = sin(float(u_nz) * th + 1.5 * u_phase) * u_zDepth;
    return project4D(pk, z, w, u_zDepth, u_wDepth);
}
)";

// The plane part must stay equal to guillo4dFlatPoint: the vertex parameters in the buffer are
// spaced by the arc length of that CPU curve, and a term changed only here would space them
// unevenly. cyc is one turn divided by the curve's whole time, so u_m = 12 gives twelve waves over
// the full curve however many turns it takes, before the lobe term is added.
const char* const GUILLO_VS = R"(
uniform int u_engine, u_m, u_m2, u_lobes, u_points, u_fm, u_mz, u_mw;
uniform float u_R, u_r, u_k, u_Rr, u_p, u_p2, u_tMax, u_normScale, u_phase0, u_eccentric, u_mesh, u_phase;
vec4 curvePoint(float t) {
    float tt = t * u_tScale;
    float time = tt * u_tMax + u_phase0;
    float lobeMod = u_lobes > 1 ? float(u_lobes) * time : 0.0;
    float cyc = 6.28318531 / max(u_tMax, 0.001);
    float e1 = u_p * (1.0 + u_eccentric * sin(time * 0.5));
    float e2 = u_p2 * (1.0 + u_eccentric * sin(time * 0.5 + 1.5708));
    vec2 q;
    if (u_engine == 1) q = vec2(u_Rr * cos(time) - u_r * cos(u_k * time), u_Rr * sin(time) - u_r * sin(u_k * time));
    else if (u_engine == 2) {
        float L = u_lobes > 0 ? float(u_lobes) : 1.0;
        float rr = u_R * sin(L * time) + u_r;
        q = rr * vec2(cos(time), sin(time));
    } else q = vec2(u_Rr * cos(time) + u_r * cos(u_k * time), u_Rr * sin(time) - u_r * sin(u_k * time));
    float a1 = float(u_m) * time * cyc + lobeMod;
    float a2 = float(u_m2) * time * cyc + lobeMod;
    if (u_fm == 1 && u_m2 > 0) {
        float mu = u_mesh * sin(a2);
        q += e1 * vec2(sin(a1 + mu), cos(a1 + mu)) + e2 * vec2(sin(a2), cos(a2));
    } else {
        q += e1 * vec2(sin(a1), cos(a1));
        if (u_m2 > 0) q += e2 * vec2(sin(a2), cos(a2));
    }
    q /= max(u_normScale, 0.001);
    float w = u_dimMode >= 2 ? sin(float(u_mw) * time * cyc + 2.1 * u_phase) * u_wDepth : 0.0;
    float z = u_dimMode >= 1 ? sin(float(u_mz) * time * cyc + 1.5 * u_phase) * u_zDepth : 0.0;
    v_t = tt;
    return project4D(q, z, w, u_zDepth, u_wDepth);
}
)";

// The evaluation stage's main: one curve vertex into the capture buffer
// (CURVE_ARG is the engine's vertex input).
// A strip ends at vertex u_endA and at vertex u_endB (no segment to the
// next vertex).
const char* const EVAL_MAIN = R"(
uniform int u_endA;
uniform int u_endB;
out vec2 tfPos;
out vec4 tfAttr;
void main() {
    vec4 p = curvePoint(CURVE_ARG);
    tfPos = p.xy;
    bool end = gl_VertexID == u_endA || gl_VertexID == u_endB;
    tfAttr = vec4(v_intensity, v_hueShift, v_t, end ? 0.0 : 1.0);
}
)";

// The draw stage's fragment program, after a "#version" line and a
// "#define DRAW_COLOR n" line: 1 colours by the palette row, 0 by the
// layer's hue, -1 (the generic program) chooses by u_colorMode at run time.
// The generic program (on the instanced draw stage) is the reference the
// others are checked against.
const char* const LINE_FS = R"(
#if DRAW_COLOR < 0
in vec3 g_attr; // intensity, hue shift, curve parameter
in float g_edge;
#else
// (every vertex has w 1: the perspective-correct values are the linear ones)
noperspective in vec4 g_line; // g_attr, g_edge
#define g_attr g_line.xyz
#define g_edge g_line.w
#endif
#if DRAW_COLOR < 0
uniform sampler2D u_palette;
uniform int u_colorMode;
#elif DRAW_COLOR == 1
uniform sampler1DArray u_paletteRows;
#endif
uniform float u_baseHue;
uniform float u_paletteSpan;
uniform int u_palIdx;
uniform float u_halfWidth;
uniform float u_gain; // light of passes not drawn, carried by those drawn
out vec4 FragColor;
vec3 hsl2rgb(float h, float s, float l) {
    vec3 rgb = clamp(abs(mod(h * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
    return l + s * (rgb - 0.5) * (1.0 - abs(2.0 * l - 1.0));
}
void main() {
    float cov = clamp(u_halfWidth + 0.5 - abs(g_edge), 0.0, 1.0);
    float intensity = g_attr.x, hueShift = g_attr.y, t = g_attr.z;
    vec3 base;
#if DRAW_COLOR < 0
    if (cov <= 0.0) discard;
    if (u_colorMode == 1)
        base = texture(u_palette, vec2(fract(t * u_paletteSpan + hueShift * 0.3), (float(u_palIdx) + 0.5) / 128.0)).rgb;
    else
        base = hsl2rgb(fract(u_baseHue + hueShift * 0.18), 0.9, 0.6);
#elif DRAW_COLOR == 1
    // (a pixel of no coverage adds nothing: its alpha is 0)
    base = texture(u_paletteRows, vec2(fract(t * u_paletteSpan + hueShift * 0.3), float(u_palIdx))).rgb;
#else
    base = hsl2rgb(fract(u_baseHue + hueShift * 0.18), 0.9, 0.6);
#endif
    FragColor = vec4(base * intensity * u_gain, clamp(intensity * 0.45, 0.0, 1.0) * cov);
}
)";

// Uniform names looked up once per program.
enum Uniform {
    U_ZDEPTH,
    U_WDEPTH,
    U_ROT,
    U_DIM,
    U_DEXP,
    U_DFLOOR,
    // Brings the vertex parameter read from the buffer to 0..1 over the vertices really drawn.
    U_TSCALE,
    U_PHASE,
    // The drift phase of the harmonograph only. Its shader uses the name u_phase for the four
    // pendulum phases, so the drift needs a name of its own.
    U_DRIFTPHASE,
    // The two vertices after which a strip is cut. Only the spirolattice has two different ones,
    // since its two pens lie one after the other in a single capture.
    U_ENDA,
    U_ENDB,
    U_FX,
    U_FY,
    U_FZ,
    U_FW,
    U_N,
    U_NZ,
    U_NW,
    U_POINTS,
    U_DTURNS,
    U_DTURNS256,
    U_FREQ,
    // The same GLSL name as U_PHASE, but set as a vec4. Only the harmonograph may set it, and the
    // harmonograph must not set U_PHASE, whose float call does not fit a vec4 uniform.
    U_PHASEV,
    U_DAMP,
    U_AMP,
    U_WAVE,
    U_MX,
    U_MY,
    U_ZAMP,
    U_WAMP,
    U_BOUNDR,
    U_CONFIG,
    U_TMAX,
    U_FREQMODE,
    U_CIRCULAR,
    U_ENGINE,
    U_R,
    U_RSMALL,
    U_K,
    U_RR,
    U_P,
    U_M,
    U_P2,
    U_M2,
    U_LOBES,
    U_NORMSCALE,
    U_PHASE0,
    U_ECC,
    U_FM,
    U_MESH,
    U_MZ,
    U_MW,
    U_COUNT
};
// The order must follow the Uniform enum entry by entry, because initEngine looks up name u and
// stores its location under index u. "u_phase" stands twice on purpose, once for the float and
// once for the vec4.
const char* const UNIFORM_NAMES[U_COUNT] = {
    "u_zDepth",     "u_wDepth",   "u_rotAngle", "u_dimMode", "u_depthExp",  "u_depthFloor", "u_tScale", "u_phase",
    "u_driftPhase", "u_endA",     "u_endB",     "u_fx",      "u_fy",        "u_fz",         "u_fw",     "u_n",
    "u_nz",         "u_nw",       "u_points",   "u_dTurns",  "u_dTurns256", "u_freq",       "u_phase",  "u_damp",
    "u_amp",        "u_wave",     "u_Mx",       "u_My",      "u_zAmp",      "u_wAmp",       "u_boundR", "u_config",
    "u_tMax",       "u_freqMode", "u_circular", "u_engine",  "u_R",         "u_r",          "u_k",      "u_Rr",
    "u_p",          "u_m",        "u_p2",       "u_m2",      "u_lobes",     "u_normScale",  "u_phase0", "u_eccentric",
    "u_fm",         "u_mesh",     "u_mz",       "u_mw",
};

// Ties an engine to its public globals through pointers, so the table itself stays constant while
// initEngine and line4dShutdown write the GL names and flags through it.
struct EngineDef {
    const char* tag;    // "[Hyper]"
    const char* prefix; // stage and program names
    int type;
    // Sixteen targets, indexed by layer number.
    Line4DTarget* slots;
    GLuint* program;
    GLuint* vao;
    GLuint* vbo;
    bool* initDone;
    const char* vertexBody;
    int bufferVerts; // static buffer entries (0: the dynamic spirolattice buffer)
};

// Rows in the order of the Engine enum. Compiling, target handling and drawing are shared code
// that reads this table; what differs in fields, uniforms and counts is chosen by switches in
// commonFields and setUpLayer.
const EngineDef ENGINES[ENGINE_COUNT] = {
    {"[Hyper]", "hyper", LT_LISSAJOUS_4D, g_hyperFBOs, &g_hyperProgram, &g_hyperVAO, &g_hyperVBO, &g_hyperInitDone,
     HYPER_VS, HYPER_VERTS},
    {"[Maurer4D]", "maurer4d", LT_MAURER_ROSE_4D, g_maurer4dFBOs, &g_maurer4dProgram, &g_maurer4dVAO, &g_maurer4dVBO,
     &g_maurer4dInitDone, MAURER_VS, MAURER_VERTS},
    {"[Harmo4D]", "harmo4d", LT_HARMONOGRAPH_4D, g_harmo4dFBOs, &g_harmo4dProgram, &g_harmo4dVAO, &g_harmo4dVBO,
     &g_harmo4dInitDone, HARMO_VS, HARMO_VERTS},
    {"[Spiro4D]", "spiro4d", LT_SPIROLATTICE_4D, g_spiro4dFBOs, &g_spiro4dProgram, &g_spiro4dVAO, &g_spiro4dVBO,
     &g_spiro4dInitDone, SPIRO_VS, 0},
    {"[Guillo4D]", "guillo4d", LT_GUILLOCHE_4D, g_guillo4dFBOs, &g_guillo4dProgram, &g_guillo4dVAO, &g_guillo4dVBO,
     &g_guillo4dInitDone, GUILLO_VS, LINE4D_VERTEX_BUDGET},
};

// Locations of the evaluation programs. An entry is -1 when that engine's program has no such
// active uniform, and u1f, u1i and u4f skip those.
GLint g_loc[ENGINE_COUNT][U_COUNT];
// The draw programs all five engines share (the hue, the palette and the
// generic one, by DRAW_COLOR + 1 ... see LINE_FS), and their uniforms.
enum DrawProgram { DRAW_HUE, DRAW_PALETTE, DRAW_GENERIC, DRAW_PROGRAM_COUNT };
// Indexed by DrawProgram. The define selects the branches of LINE_FS and goes directly behind the
// version line.
const char* const DRAW_COLOR_DEFINES[DRAW_PROGRAM_COUNT] = {"#define DRAW_COLOR 0\n", "#define DRAW_COLOR 1\n",
                                                            "#define DRAW_COLOR -1\n"};
// Either all three are made or all are 0: initDrawProgram deletes the others when one fails.
GLuint g_drawPrograms[DRAW_PROGRAM_COUNT] = {};
enum DrawUniform {
    D_VIEWPORT,
    D_HALFW,
    D_PALETTE,
    D_PALETTE_ROWS,
    D_COLORMODE,
    D_BASEHUE,
    D_PALSPAN,
    D_PALIDX,
    D_GAIN,
    D_COUNT
};
const char* const DRAW_UNIFORM_NAMES[D_COUNT] = {"u_viewport",    "u_halfWidth", "u_palette",
                                                 "u_paletteRows", "u_colorMode", "u_baseHue",
                                                 "u_paletteSpan", "u_palIdx",    "u_gain"};
GLint g_drawLoc[DRAW_PROGRAM_COUNT][D_COUNT];
// Counts drawn layers of an engine, not frames; it paces the status line.
int g_dbgFrame[ENGINE_COUNT];
// Set by preRender before its layer loop and read by ensureTarget and the guilloche's plan, so
// neither may run ahead of it.
int g_frameSide = 0;   // target side of this frame
// Written by setUpLayer for the guilloche and read by preRender straight afterwards. The other
// engines draw all their passes and ignore it.
int g_passesDrawn = 1; // passes of the guilloche layer being set up

// The fields every engine has, under its own names.
struct CommonFields {
    // For the harmonograph zDepth and wDepth carry its z and w amplitudes.
    float zDepth, wDepth, drift, rotSpeed, lineWidth, depthExp, depthFloor, spread;
    bool snapRot;
    int dimMode, colorMode, passes;
};

// The results are filled by position, so the order in each row must be that of CommonFields; a
// swapped pair of floats would compile without complaint. The hyper engine has no snap setting and
// gets false, so its rotation keeps accumulating.
CommonFields commonFields(int e, const LayerState& L)
{
    switch (e) {
    case HYPER:
        return {L.hyperZDepth,     L.hyperWDepth, L.hyperDrift, L.hyperRotSpeed, L.hyperLineWidth, L.hyperDepthExp,
                L.hyperDepthFloor, L.hyperSpread, false,        L.hyperDimMode,  L.hyperColorMode, L.hyperNumPasses};
    case MAURER:
        return {L.maurer4dZDepth,       L.maurer4dWDepth,   L.maurer4dDrift,      L.maurer4dRotSpeed,
                L.maurer4dLineWidth,    L.maurer4dDepthExp, L.maurer4dDepthFloor, L.maurer4dSpread,
                L.maurer4dSnapRot != 0, L.maurer4dDimMode,  L.maurer4dColorMode,  L.maurer4dNumPasses};
    case HARMO:
        return {L.harmo4dZAmp,         L.harmo4dWAmp,     L.harmo4dDrift,      L.harmo4dRotSpeed,
                L.harmo4dLineWidth,    L.harmo4dDepthExp, L.harmo4dDepthFloor, L.harmo4dSpread,
                L.harmo4dSnapRot != 0, L.harmo4dDimMode,  L.harmo4dColorMode,  L.harmo4dNumPasses};
    case SPIRO:
        return {L.spiro4dZDepth,       L.spiro4dWDepth,   L.spiro4dDrift,      L.spiro4dRotSpeed,
                L.spiro4dLineWidth,    L.spiro4dDepthExp, L.spiro4dDepthFloor, L.spiro4dSpread,
                L.spiro4dSnapRot != 0, L.spiro4dDimMode,  L.spiro4dColorMode,  L.spiro4dNumPasses};
    default:
        return {L.guillo4dZDepth,       L.guillo4dWDepth,   L.guillo4dDrift,      L.guillo4dRotSpeed,
                L.guillo4dLineWidth,    L.guillo4dDepthExp, L.guillo4dDepthFloor, L.guillo4dSpread,
                L.guillo4dSnapRot != 0, L.guillo4dDimMode,  L.guillo4dColorMode,  L.guillo4dNumPasses};
    }
}

// Also sets the animation back to zero. A layer that is switched off and on again therefore starts
// its figure from phase 0 and angle 0.
void freeTarget(Line4DTarget& T)
{
    engineDeleteTarget(&T.fbo, &T.tex);
    T.valid = false;
    T.w = T.h = 0;
    T.phase = T.rotAngle = 0.0f;
}

// (Re)makes the target at the frame's side, keeping phase and rotation.
bool ensureTarget(const EngineDef& e, int i)
{
    Line4DTarget& T = e.slots[i];
    // The targets are square, so comparing the width is enough. The side changes with the window
    // and with the number of 4D layers in use, so switching on one layer can remake the targets of
    // others.
    if (T.valid && T.w == g_frameSide)
        return true;
    // A target that was valid is only being resized and must not lose its animation, or the figure
    // would jump when the window changes size.
    const bool resize = T.valid;
    engineDeleteTarget(&T.fbo, &T.tex);
    T.valid = engineCreateTarget(&T.fbo, &T.tex, g_frameSide, g_frameSide, GL_RGBA16F, GL_LINEAR);
    // With valid false the next frame tries again. If that succeeds it counts as a new target, so
    // phase and rotation start from zero.
    if (!T.valid) {
        T.w = T.h = 0;
        return false;
    }
    T.w = T.h = g_frameSide;
    if (!resize) {
        T.phase = T.rotAngle = 0.0f;
        if (e.type == LT_HARMONOGRAPH_4D)
            logInfo(LOG_CH_LINE4D, "[Harmo4D] FBO layer=%d\n", i);
        else
            logInfo(LOG_CH_LINE4D, "%s FBO allocated layer=%d %dx%d\n", e.tag, i, T.w, T.h);
        fflush(stdout);
    }
    return true;
}

// Acts on the program in use, like every glUniform call, so the engine's evaluation program must
// be current. A location of -1 is skipped.
void u1f(int e, int u, float v)
{
    if (g_loc[e][u] >= 0)
        glUniform1f(g_loc[e][u], v);
}
void u1i(int e, int u, int v)
{
    if (g_loc[e][u] >= 0)
        glUniform1i(g_loc[e][u], v);
}
void u4f(int e, int u, const float* v)
{
    if (g_loc[e][u] >= 0)
        glUniform4fv(g_loc[e][u], 1, v);
}

// The draw programs shared by the engines (made once per context).
bool initDrawProgram()
{
    // The generic program is made last in the loop, so its being there means that all three are.
    if (g_drawPrograms[DRAW_GENERIC])
        return true;
    if (!lineDrawInit())
        return false;
    for (int d = 0; d < DRAW_PROGRAM_COUNT; d++) {
        // The version line has to come first in a GLSL source, and the define has to stand before
        // the text that tests it.
        const std::string fs = std::string("#version 330 core\n") + DRAW_COLOR_DEFINES[d] + LINE_FS;
        std::string vs = d == DRAW_GENERIC ? LINE_DRAW_VERTEX_INSTANCED : LINE_DRAW_VERTEX;
        // LINE_FS reads g_line as noperspective in these two programs, and GLSL 3.30 wants the
        // qualifier on both sides of the link. The search depends on the exact text of the
        // declaration in LINE_DRAW_VERTEX; if it is not found the source stays as it was.
        if (d != DRAW_GENERIC)
            for (const char* out : {"out vec4 g_line;"})
                if (const size_t at = vs.find(out); at != std::string::npos)
                    vs.insert(at, "noperspective ");
        GLuint v = engineCompileStage(GL_VERTEX_SHADER, vs.c_str(), "line4dDrawV", "[Line4D] %s compile FAIL: %s\n",
                                      512);
        GLuint f = v ? engineCompileStage(GL_FRAGMENT_SHADER, fs.c_str(), "line4dDrawF",
                                          "[Line4D] %s compile FAIL: %s\n", 512)
                     : 0;
        g_drawPrograms[d] = engineLinkProgram(v, 0, f, "line4dDrawProg", "[Line4D] %s link FAIL: %s\n", 512);
        for (int u = 0; u < D_COUNT; u++)
            g_drawLoc[d][u] = g_drawPrograms[d] ? glGetUniformLocation(g_drawPrograms[d], DRAW_UNIFORM_NAMES[u]) : -1;
        // One failure takes the finished programs with it. Otherwise the start-up test, which
        // looks at the generic program alone, could not stand for the whole set.
        if (!g_drawPrograms[d]) {
            for (GLuint& p : g_drawPrograms) {
                if (p)
                    glDeleteProgram(p);
                p = 0;
            }
            return false;
        }
    }
    return true;
}

// What the guilloche's vertex buffer holds: the curve's fields and count.
struct GuilloUpload {
    // Compared as a whole. The cleared key has a count of 0, which no planned layer has, so it
    // does not match and forces an upload.
    float f[9];
    int k[6];
    bool operator==(const GuilloUpload&) const = default;
};
GuilloUpload guilloUploadKey(const LayerState& L, int n)
{
    // The depth waves and the drift phase are left out because the shader computes them per vertex
    // and the stored parameters do not depend on them. The layer's point setting enters through n.
    // A new field that shapes the flat curve belongs here and in guilloArcKey.
    return {{L.guilloR, L.guilloR2, L.guilloP, L.guillo4dP2, L.guillo4dMesh, L.guillo4dEccentric, L.guillo4dPhase0,
             0.0f, 0.0f},
            {L.guillo4dEngine, L.guilloM, L.guillo4dM2, L.guilloLobes, L.guillo4dFM ? 1 : 0, n}};
}
// The buffer's content (n 0: the initial even spacing).
GuilloUpload g_guilloUploaded{};

// Whether an engine's vertex buffer holds its storage: only while a layer
// of its type is drawn (a static buffer of curve parameters, or room for the
// spirolattice's points).
bool g_bufferHeld[ENGINE_COUNT] = {};

// Gives the buffer its storage when the engine gets its first enabled layer and drops it when the
// last one goes. The buffer's name stays the same throughout, so the vertex array made in
// initEngine remains valid. Calls that change nothing return at once, which makes it cheap to call
// every frame.
void holdBuffer(int ei, bool hold)
{
    const EngineDef& e = ENGINES[ei];
    if (hold == g_bufferHeld[ei] || !*e.vbo)
        return;
    // The caller's array buffer binding is put back at the end.
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    glBindBuffer(GL_ARRAY_BUFFER, *e.vbo);
    if (!hold) {
        // A size of zero releases the storage but keeps the buffer object.
        glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
    } else if (e.bufferVerts > 0) {
        std::vector<float> host;
        host.resize((size_t)e.bufferVerts);
        // The division is done in double and rounded once. With two million entries neighbouring
        // values are about 0.0000005 apart, so adding up float steps would drift visibly from even
        // spacing.
        const double last = (double)(e.bufferVerts - 1);
        for (int k = 0; k < e.bufferVerts; k++)
            host[(size_t)k] = (float)(k / last);
        host.back() = 1.0f;
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(host.size() * sizeof(float)), host.data(), GL_STATIC_DRAW);
    } else {
        // Room for x, y and the strip parameter of each point: 18000 * 3 * 4 = 216000 bytes.
        // setUpLayer fills the part it needs.
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)SPIRO4D_VERTS * 3 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)bound);
    // Without this an unchanged layer would match the old key after its buffer was emptied and
    // refilled, and would be drawn from the even spacing just written.
    if (ei == GUILLO)
        g_guilloUploaded = GuilloUpload{}; // (what it held is gone)
    g_bufferHeld[ei] = hold;
}

// Builds the evaluation program, which has a vertex stage only and writes its two outputs into the
// capture buffer, and the vertex array that feeds it. It needs the shared draw programs, so
// initDrawProgram has to run first.
bool initEngine(int ei)
{
    const EngineDef& e = ENGINES[ei];
    *e.initDone = false;
    // CURVE_ARG is what EVAL_MAIN hands to curvePoint: the vertex number for the Maurer rose,
    // whose precision depends on an integer step, a point with its parameter for the spirolattice,
    // and a single parameter for the others.
    const char* inputs = ei == MAURER  ? "#define CURVE_ARG gl_VertexID\n"
                         : ei == SPIRO ? "layout(location = 0) in vec3 aXYT;\n#define CURVE_ARG aXYT\n"
                                       : "layout(location = 0) in float t;\n#define CURVE_ARG t\n";
    // The order matters: NO_FLOOR_4D must be defined before PROJECT_4D tests it, the projection
    // must come before the engine's curvePoint that calls it, and CURVE_ARG before the main that
    // uses it.
    const std::string vs = std::string("#version 330 core\n") + (ei == HYPER ? "#define NO_FLOOR_4D\n" : "") +
                           PROJECT_4D + e.vertexBody + inputs + EVAL_MAIN;
    const std::string vName = std::string(e.prefix) + "V", pName = std::string(e.prefix) + "Prog";
    const std::string compileFmt = std::string(e.tag) + (ei == HARMO ? " %s FAIL: %s\n" : " %s compile FAIL: %s\n");
    const std::string linkFmt = std::string(e.tag) + " %s link FAIL: %s\n";
    GLuint v = engineCompileStage(GL_VERTEX_SHADER, vs.c_str(), vName.c_str(), compileFmt.c_str(), 512);
    // The captured varyings are given here because transform feedback outputs take effect only
    // when a program is linked.
    GLuint p = engineLinkProgram(v, 0, 0, pName.c_str(), linkFmt.c_str(), 512, LINE_CAPTURE_VARYINGS, 2);
    *e.program = p;
    // The program stays stored for line4dShutdown to delete, but the flag stays false, so the
    // engine never draws.
    if (!p || !g_drawPrograms[DRAW_GENERIC])
        return false;
    for (int u = 0; u < U_COUNT; u++)
        g_loc[ei][u] = glGetUniformLocation(p, UNIFORM_NAMES[u]);

    // (the vertex buffer's storage comes with the engine's first layer)
    glGenVertexArrays(1, e.vao);
    glGenBuffers(1, e.vbo);
    glBindVertexArray(*e.vao);
    glBindBuffer(GL_ARRAY_BUFFER, *e.vbo);
    // The pointer call ties the buffer bound now to the vertex array. That works while the buffer
    // has no storage yet, since the array refers to the buffer object and not to its memory.
    if (e.bufferVerts > 0)
        glVertexAttribPointer(0, 1, GL_FLOAT, GL_FALSE, sizeof(float), (void*)0);
    else
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), (void*)0);
    glEnableVertexAttribArray(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The buffer was just generated and is empty, so the first preRender with a layer of this type
    // must fill it.
    g_bufferHeld[ei] = false;
    *e.initDone = true;
    switch (ei) {
    case HYPER: logInfo(LOG_CH_LINE4D, "[Hyper] Init OK -- %d vertex static VBO\n", HYPER_VERTS); break;
    case MAURER: logInfo(LOG_CH_LINE4D, "[Maurer4D] Init OK -- %d vertex static VBO\n", MAURER_VERTS); break;
    case HARMO: logInfo(LOG_CH_LINE4D, "[Harmo4D] Init OK\n"); break;
    case SPIRO:
        logInfo(LOG_CH_LINE4D, "[Spiro4D] Init OK -- %d-vertex dynamic VBO (%.0f KB)\n", SPIRO4D_VERTS,
                SPIRO4D_VERTS * 12 / 1024.0);
        break;
    default:
        logInfo(LOG_CH_LINE4D, "[Guillo4D] Init OK -- %d vertex VBO (spaced along the curve)\n", LINE4D_VERTEX_BUDGET);
        break;
    }
    return true;
}

void reportUnavailable(int ei)
{
    switch (ei) {
    case HYPER: logError(LOG_CH_LINE4D, "[Hyper] Init failed -- type 93 will be unavailable\n"); break;
    case MAURER: logError(LOG_CH_LINE4D, "[Maurer4D] Init failed -- type 94 will be unavailable\n"); break;
    case HARMO: logError(LOG_CH_LINE4D, "[Harmo4D] Init failed\n"); break;
    case SPIRO: logError(LOG_CH_LINE4D, "[Spiro4D] Init failed -- type 96 unavailable\n"); break;
    default: logError(LOG_CH_LINE4D, "[Guillo4D] Init failed -- type 98 will be unavailable\n"); break;
    }
}

// Engine-specific uniforms and vertex count of layer i; -1 skips the layer
// (nothing drawn, the target kept as it is). For the spirolattice the two
// strips' counts are returned through pen1/pen2.
int setUpLayer(int ei, int i, const LayerState& L, const CommonFields& c, int* pen1, int* pen2)
{
    // Expects the engine's evaluation program to be in use, since each case sets its uniforms
    // directly. The count returned is the number of vertices in one pass, and preRender uses it as
    // the stride between passes in the capture buffer.
    switch (ei) {
    case HYPER: {
        // Every pass repeats all vertices, so the count is cut to the layer's share of the budget
        // when there are many passes.
        const int n = line4dDrawCount(hyperVertexCount(L), c.passes);
        u1f(ei, U_FX, L.hyperFx);
        u1f(ei, U_FY, L.hyperFy);
        u1f(ei, U_FZ, L.hyperFz);
        u1f(ei, U_FW, L.hyperFw);
        // Vertex k holds k / 1999999. With n = 20000 the scale is 1999999 / 19999, about 100.005,
        // so vertex 19999 comes out at 1 and the curve closes with fewer vertices.
        u1f(ei, U_TSCALE, (float)(HYPER_VERTS - 1) / (float)std::max(n - 1, 1));
        return n;
    }
    case MAURER: {
        const int n = maurer4dVertexCount(L);
        const double dTurns = (double)L.maurerD / 360.0;
        u1i(ei, U_N, L.maurerN);
        u1i(ei, U_NZ, L.maurer4dNz);
        u1i(ei, U_NW, L.maurer4dNw);
        u1i(ei, U_POINTS, L.maurerPoints);
        // Whole turns are dropped here in double precision, because they do not change the angle
        // and would cost the float its digits. For d = 71 the two values are 0.19722 and 0.48889.
        // Step 300 is 1 * 256 + 44: 0.48889 plus the fraction of 44 * 0.19722, 0.67778, gives
        // 0.16667 turns, the same as 300 * 71 / 360 = 59.16667 without its whole turns.
        u1f(ei, U_DTURNS, (float)(dTurns - std::floor(dTurns)));
        u1f(ei, U_DTURNS256, (float)(256.0 * dTurns - std::floor(256.0 * dTurns)));
        return n;
    }
    case HARMO: {
        const Harmo4DSetup h = harmo4dSetup(L);
        u4f(ei, U_FREQ, h.freq);
        u4f(ei, U_PHASEV, h.phase);
        u4f(ei, U_DAMP, h.damp);
        u4f(ei, U_AMP, h.amp);
        if (g_loc[ei][U_WAVE] >= 0)
            glUniform4i(g_loc[ei][U_WAVE], L.harmoWave0, L.harmoWave1, L.harmoWave2, L.harmoWave3);
        u4f(ei, U_MX, h.mx);
        u4f(ei, U_MY, h.my);
        u1f(ei, U_ZAMP, c.zDepth);
        u1f(ei, U_WAMP, c.wDepth);
        u1f(ei, U_BOUNDR, h.bound);
        u1i(ei, U_CONFIG, L.harmoConfig);
        u1f(ei, U_TMAX, h.tMax);
        u1i(ei, U_FREQMODE, 0);
        u1i(ei, U_CIRCULAR, 1);
        // Vertex j sits at time j * dt (a longer step when the count is cut).
        const int n = line4dDrawCount(h.n, c.passes);
        // The time covered stays the same when vertices are cut. For h.n = 18000, a step of 0.01
        // and n = 6000, the new step is 0.01 * 17999 / 5999, about 0.03. The scale below then
        // undoes the buffer's division by HARMO_VERTS - 1 and the shader's multiplication by tMax,
        // which leaves j * step.
        const float step = h.dtH * (float)(h.n - 1) / (float)std::max(n - 1, 1);
        u1f(ei, U_TSCALE, (float)(HARMO_VERTS - 1) * step / std::max(h.tMax, 1e-6f));
        return n;
    }
    case SPIRO: {
        // The points of both pens lie in one array, the first spiroPenCount of them for pen one
        // and the rest for pen two.
        const CurveLayerData& D = g_curveData[i];
        const int T = D.count, P1 = L.spiroPenCount;
        // Without a strip of at least two points there is nothing to draw, and the division by P1
        // - 1 below needs P1 above 1.
        if (T <= 1 || P1 <= 1)
            return -1;
        static float host[SPIRO4D_VERTS * 3];
        int n = 0;
        // Three limits hold at once: the pen's own count, the size of host and the points there
        // are. The parameter runs from 0 to 1 along the pen, so both pens go through the whole
        // palette and all the depth waves.
        for (int k = 0; k < P1 && n < SPIRO4D_VERTS && k < T; k++, n++) {
            host[3 * n] = D.points[k][0];
            host[3 * n + 1] = D.points[k][1];
            host[3 * n + 2] = (float)k / (float)(P1 - 1);
        }
        *pen1 = n;
        const int P2 = T - P1;
        *pen2 = 0;
        // A second strip of one point has no segment and would divide by zero, so it is left out.
        if (P2 > 1) {
            // The write index n equals P1 + j here, so the test keeps both strips together within
            // SPIRO4D_VERTS.
            for (int j = 0; j < P2 && P1 + j <= SPIRO4D_VERTS - 1; j++, n++) {
                host[3 * n] = D.points[P1 + j][0];
                host[3 * n + 1] = D.points[P1 + j][1];
                host[3 * n + 2] = (float)j / (float)(P2 - 1);
            }
            *pen2 = n - *pen1;
        }
        // The storage must already be there; holdBuffer allocated it before preRender's layer
        // loop.
        glBindBuffer(GL_ARRAY_BUFFER, g_spiro4dVBO);
        glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)n * 3 * sizeof(float), host);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // A radius near zero would blow the figure up after the division in the shader, so 1 is
        // used in its place. The span below has the same guard and falls back to one turn.
        u1f(ei, U_BOUNDR, L.spiroBoundR > 0.01f ? L.spiroBoundR : 1.0f);
        u1f(ei, U_TMAX, D.span > 0.01f ? D.span : 6.28318f);
        u1i(ei, U_NZ, L.spiro4dNz);
        u1i(ei, U_NW, L.spiro4dNw);
        u1f(ei, U_TSCALE, 1.0f);
        return n;
    }
    default: {
        const Guillo4DSetup g = guillo4dSetup(L);
        u1i(ei, U_ENGINE, L.guillo4dEngine);
        u1f(ei, U_R, g.R);
        u1f(ei, U_RSMALL, g.r);
        u1f(ei, U_K, g.k);
        u1f(ei, U_RR, g.Rr);
        u1f(ei, U_P, L.guilloP);
        u1i(ei, U_M, L.guilloM);
        u1f(ei, U_P2, L.guillo4dP2);
        u1i(ei, U_M2, L.guillo4dM2);
        u1i(ei, U_LOBES, L.guilloLobes);
        u1f(ei, U_TMAX, g.tMax);
        u1i(ei, U_POINTS, L.guilloPoints);
        u1f(ei, U_NORMSCALE, g.normScale);
        u1f(ei, U_PHASE0, L.guillo4dPhase0);
        u1f(ei, U_ECC, L.guillo4dEccentric);
        u1i(ei, U_FM, L.guillo4dFM ? 1 : 0);
        u1f(ei, U_MESH, L.guillo4dMesh);
        u1i(ei, U_MZ, L.guillo4dMz);
        u1i(ei, U_MW, L.guillo4dMw);
        // Vertices spaced along the curve (rewritten only when the curve or
        // the count changed).
        const Guillo4DPlan plan = guillo4dPlan(L, g_frameSide, c.passes);
        g_passesDrawn = plan.passes;
        const GuilloUpload want = guilloUploadKey(L, plan.n);
        // One buffer and one key serve every guilloche layer. Two layers with different curves
        // each rewrite the buffer in turn, which works because a layer's passes are captured
        // before the next layer is set up.
        if (!(want == g_guilloUploaded)) {
            static std::vector<float> host;
            host.resize((size_t)plan.n);
            guillo4dSamples(L, plan.n, host.data());
            glBindBuffer(GL_ARRAY_BUFFER, g_guillo4dVBO);
            glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)plan.n * sizeof(float), host.data());
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            g_guilloUploaded = want;
        }
        // The samples already run from 0 to 1 over the n entries in use, so no stretch is wanted.
        u1f(ei, U_TSCALE, 1.0f);
        return plan.n;
    }
    }
}

// Reports the values a layer was drawn with. The vertex count is the one after the cut for passes,
// so for the hyper engine it can be lower than the density times frequency printed beside it.
void statusLine(int ei, int i, const LayerState& L, const CommonFields& c, int n, int pen1, int pen2, float hue,
                const Line4DTarget& T, float lw)
{
    switch (ei) {
    case HYPER: {
        float maxF = std::max(L.hyperFx, L.hyperFy);
        if (c.dimMode >= 1)
            maxF = std::max(maxF, L.hyperFz);
        if (c.dimMode >= 2)
            maxF = std::max(maxF, L.hyperFw);
        logInfo(LOG_CH_LINE4D,
                "[Hyper] layer=%d verts=%d (dens=%.0f*maxF=%.0f) passes=%d spread=%.2f fx=%.1f fy=%.1f fz=%.1f "
                "fw=%.1f zD=%.2f wD=%.2f hue=%.2f phase=%.2f rot=%.2f lw=%.1f cm=%d\n",
                i, n, L.hyperDensity > 0 ? L.hyperDensity : 200.0f, maxF, c.passes, c.spread, L.hyperFx, L.hyperFy,
                L.hyperFz, L.hyperFw, c.zDepth, c.wDepth, hue, T.phase, T.rotAngle, lw, c.colorMode);
        break;
    }
    case MAURER:
        logInfo(LOG_CH_LINE4D,
                "[Maurer4D] layer=%d verts=%d n=%d d=%.2f nz=%d nw=%d zD=%.2f wD=%.2f passes=%d spread=%.2f hue=%.2f "
                "phase=%.2f rot=%.2f lw=%.1f cm=%d\n",
                i, n, L.maurerN, L.maurerD, L.maurer4dNz, L.maurer4dNw, c.zDepth, c.wDepth, c.passes, c.spread, hue,
                T.phase, T.rotAngle, lw, c.colorMode);
        break;
    case HARMO:
        logInfo(LOG_CH_LINE4D, "[Harmo4D] layer=%d verts=%d tMax=%.1f dim=%d zAmp=%.2f wAmp=%.2f phase=%.2f rot=%.2f\n",
                i, n, harmo4dSetup(L).tMax, c.dimMode, c.zDepth, c.wDepth, T.phase, T.rotAngle);
        break;
    case SPIRO:
        logInfo(LOG_CH_LINE4D,
                "[Spiro4D] layer=%d pts=%d(p1=%d p2=%d) nz=%d nw=%d zD=%.2f wD=%.2f passes=%d spread=%.2f "
                "boundR=%.3f tMax=%.2f phase=%.2f rot=%.2f lw=%.1f cm=%d\n",
                i, n, pen1, pen2, L.spiro4dNz, L.spiro4dNw, c.zDepth, c.wDepth, c.passes, c.spread, L.spiroBoundR,
                g_curveData[i].span, T.phase, T.rotAngle, lw, c.colorMode);
        break;
    default: {
        static const char* const engNames[3] = {"Hypo", "Epi", "Rose"};
        // Any number outside 0..2 is named "Hypo" because guillo4dSetup and the shader treat such
        // engines as that curve too.
        const int en = L.guillo4dEngine;
        const Guillo4DSetup g = guillo4dSetup(L);
        logInfo(LOG_CH_LINE4D,
                "[Guillo4D] layer=%d verts=%d eng=%s R=%.3f r=%.3f m=%d p=%.4f m2=%d p2=%.4f lobes=%d ecc=%.2f mz=%d "
                "mw=%d zD=%.2f wD=%.2f passes=%d spread=%.2f tMax=%.2f phase=%.2f rot=%.2f lw=%.1f cm=%d\n",
                i, n, en >= 0 && en <= 2 ? engNames[en] : "Hypo", g.R, g.r, L.guilloM, L.guilloP, L.guillo4dM2,
                L.guillo4dP2, L.guilloLobes, L.guillo4dEccentric, L.guillo4dMz, L.guillo4dMw, c.zDepth, c.wDepth,
                c.passes, c.spread, g.tMax, T.phase, T.rotAngle, lw, c.colorMode);
        break;
    }
    }
    fflush(stdout);
}

// One frame of one engine. For each matching layer it advances the animation, evaluates the curve
// once per pass into the capture buffer, then draws all passes additively into the layer's target.
// Layers that no longer match lose their target on the way. The GL state saved at the start is
// restored at the end, so an early return inside the loop would leave the caller's state changed.
void preRender(int ei, int width, int height, float dt, GLuint palette)
{
    const EngineDef& e = ENGINES[ei];
    if (!*e.initDone || !*e.program)
        return;
    // Comes before the loop, since ensureTarget compares every target with this side.
    g_frameSide = line4dTargetSide(width, height, line4dLayersInUse());
    EngineLineState saved;
    engineSaveLineState(&saved);
    // The figures hold still while the animation is paused.
    const float step = paused ? 0.0f : line4dStep(dt);
    const int count = std::clamp(layerCount, 0, 16);
    // Looks through all the layers first, because the vertex buffer must have its storage before
    // the first setUpLayer writes into it.
    bool used = false;
    for (int i = 0; i < count; i++)
        used = used || (layers[i].enabled && layers[i].type == e.type);
    holdBuffer(ei, used);
    for (int i = 0; i < 16; i++) {
        const LayerState& L = layers[i];
        Line4DTarget& T = e.slots[i];
        // Layers past the count keep no target either.
        if (i >= count || !L.enabled || L.type != e.type) {
            // Looks at the names as well as the flag, so that anything still held is released,
            // while empty slots cost nothing per frame.
            if (T.valid || T.fbo || T.tex)
                freeTarget(T);
            continue;
        }
        if (!ensureTarget(e, i))
            continue;
        CommonFields c = commonFields(ei, L);
        c.passes = line4dPassCount(c.passes);
        // The animation goes on even when setUpLayer then skips the layer, so a figure that comes
        // back has not stood still meanwhile.
        T.phase += c.drift * step;
        // Snapping sets the angle to 0 instead of pausing it; when it is turned off again the
        // rotation starts from there.
        T.rotAngle = c.snapRot ? 0.0f : T.rotAngle + c.rotSpeed * step;

        glUseProgram(*e.program);
        int pen1 = 0, pen2 = 0;
        // Runs right after glUseProgram on the evaluation program, which its uniform calls depend
        // on.
        const int n = setUpLayer(ei, i, L, c, &pen1, &pen2);
        // Leaves before the clear, so the target keeps the last picture instead of going black.
        if (n < 0)
            continue;
        glBindFramebuffer(GL_FRAMEBUFFER, T.fbo);
        glViewport(0, 0, T.w, T.h);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        // Light adds up where lines and passes cross. The alpha written by LINE_FS holds the
        // coverage, so the soft edge of a line fades out and a pixel of no coverage adds nothing.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glDepthMask(GL_FALSE);
        const float hue = line4dRGBtoHue(L.r, L.g, L.b);
        u1f(ei, U_ZDEPTH, c.zDepth);
        u1f(ei, U_WDEPTH, c.wDepth);
        u1f(ei, U_ROT, T.rotAngle);
        u1i(ei, U_DIM, c.dimMode);
        u1f(ei, U_DEXP, c.depthExp);
        u1f(ei, U_DFLOOR, c.depthFloor);
        // A width of 0.1 pixel or less counts as not set and becomes 1.
        const float lw = c.lineWidth > 0.1f ? c.lineWidth : 1.0f;

        // The palette program samples the array of rows, so until line4dSetPaletteRows has given
        // one, a palette layer goes through the generic program, which reads the 2D palette.
        const int dp = g_line4dGenericDraw ? DRAW_GENERIC
                       : c.colorMode != 1  ? DRAW_HUE
                       : g_paletteRows     ? DRAW_PALETTE
                                           : DRAW_GENERIC;
        const GLuint drawProgram = g_drawPrograms[dp];
        const GLint* loc = g_drawLoc[dp];
        glUseProgram(drawProgram);
        // Both palettes share unit 1. A texture unit has separate bindings for 2D and 1D array
        // textures, and each draw program declares at most one of the two samplers, so they do not
        // collide.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, palette);
        glBindTexture(GL_TEXTURE_1D_ARRAY, g_paletteRows);
        glActiveTexture(GL_TEXTURE0);
        glUniform1i(loc[D_PALETTE], 1);
        glUniform1i(loc[D_PALETTE_ROWS], 1);
        glUniform1f(loc[D_BASEHUE], hue);
        glUniform1i(loc[D_COLORMODE], c.colorMode);
        glUniform1f(loc[D_PALSPAN], L.paletteSpan);
        glUniform1i(loc[D_PALIDX], L.fractalPalette);
        glUniform1f(loc[D_HALFW], 0.5f * lw);
        glUniform2f(loc[D_VIEWPORT], (float)T.w, (float)T.h);

        // Every pass is captured first, then all are drawn in one go.
        const int passes = std::max(c.passes, 1);
        // In the harmonograph's program u_phase is the vec4 of pendulum phases set by setUpLayer;
        // the drift must not go there.
        const int phaseUniform = ei == HARMO ? U_DRIFTPHASE : U_PHASE;
        // The guilloche may draw fewer passes than asked for when its curve is long. The clamp
        // keeps the divisor of the gain at 1 or more.
        const int drawn = ei == GUILLO ? std::clamp(g_passesDrawn, 1, passes) : passes;
        glUseProgram(drawProgram);
        // Makes up for the light of the passes left out: with 8 passes asked for and 4 drawn, each
        // is drawn twice as bright.
        glUniform1f(loc[D_GAIN], (float)passes / (float)drawn);
        // Room for all passes is reserved before the first capture, since pass k is written at
        // vertex k * n of the same buffer.
        lineDrawReserve(drawn * n);
        glUseProgram(*e.program);
        // The first end cuts the line between the spirolattice's two pens. The second, below, cuts
        // between the last vertex of one pass and the first of the next, which are neighbours in
        // the capture buffer. Each capture starts at vertex 0, so the same two numbers fit every
        // pass.
        u1i(ei, U_ENDA, ei == SPIRO ? pen1 - 1 : n - 1);
        u1i(ei, U_ENDB, n - 1);
        for (int k = 0; k < drawn; k++) {
            // When passes are left out, those drawn are spread over the full range again. With 4
            // drawn and a spread of 1 the offsets are 0, 0.33, 0.67 and 1, so the outermost copies
            // stay where they were.
            u1f(ei, phaseUniform, line4dPassPhase(T.phase, drawn == passes ? c.passes : drawn, k, c.spread));
            lineDrawCapture(*e.program, *e.vao, 0, n, k * n);
        }
        glUseProgram(drawProgram);
        lineDrawSegments(0, drawn * n);
        glBindVertexArray(0);
        // The counter goes up once per layer. With one layer a line comes every 60 frames; with
        // two it comes every 30 and always for the first, whose numbers are the odd ones.
        if (++g_dbgFrame[ei] % 60 == 1)
            statusLine(ei, i, L, c, n, pen1, pen2, hue, T, lw);
    }
    engineRestoreLineState(&saved);
}

} // namespace

// ---------------------------------------------------------------------------
// CPU side
// ---------------------------------------------------------------------------

float line4dRGBtoHue(float r, float g, float b)
{
    // The usual hue of HSL as a fraction of a turn. Orange (1, 0.5, 0) gives 0.5 / 6 = 0.083; (1,
    // 0, 0.5) gives -0.5, to which 6 is added, so 5.5 / 6 = 0.917 and not a negative hue.
    const float mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
    const float d = mx - mn;
    // Greys have no hue and would divide by zero; they get 0, the hue of red.
    if (d < 0.0001f)
        return 0.0f;
    if (mx == r)
        return ((g - b) / d + (g < b ? 6.0f : 0.0f)) / 6.0f;
    if (mx == g)
        return ((b - r) / d + 2.0f) / 6.0f;
    return ((r - g) / d + 4.0f) / 6.0f;
}

int line4dDrawCount(int n, int passes)
{
    // An equal share of the budget per pass, but never pushed below 2000 by the number of passes.
    // A curve that needs fewer vertices than its share keeps its own count.
    return std::min(n, std::max(LINE4D_VERTEX_BUDGET / std::max(passes, 1), 2000));
}

// A step of zero or less, of half a second or more, or NaN becomes 0.016, so a stall does not make
// the figures leap.
float line4dStep(float dt) { return (dt > 0.0f && dt < 0.5f) ? dt : 0.016f; }

int line4dPassCount(int passes) { return std::clamp(passes, 1, LINE4D_MAX_PASSES); }

float line4dPassPhase(float phase, int passes, int k, float spread)
{
    // Spreads the passes evenly from the phase to phase + spread, both ends included. Three passes
    // with a spread of 0.6 get 0, 0.3 and 0.6. A single pass gets no offset, which also avoids
    // dividing by zero.
    return phase + (passes < 2 ? 0.0f : (float)k / (float)(passes - 1) * spread);
}

int line4dTargetSide(int W, int H, int targets)
{
    // A quarter larger than the longer window side, then rounded up to a multiple of 256 so that
    // small window changes do not remake the targets. For 1920 x 1080 that is 2400, rounded up to
    // 2560.
    int side = std::max(W, H) * 5 / 4;
    side = std::clamp((side + 255) / 256 * 256, 256, 4096);
    const int64_t n = std::max(targets, 1);
    // The largest side at which n square targets of 8 bytes per RGBA16F pixel fit the budget,
    // rounded down to 256. The minimum of 256 below wins over the budget.
    const int fit = (int)std::sqrt((double)LINE4D_TARGET_BUDGET / (8.0 * (double)n)) / 256 * 256;
    return std::max(256, std::min(side, fit));
}

int line4dLayersInUse()
{
    int n = 0;
    const int count = std::clamp(layerCount, 0, 16);
    for (int i = 0; i < count; i++) {
        const int t = layers[i].type;
        // The first test is a range over layer type numbers, so a type numbered between those two
        // would be counted as well. The attractor type is not drawn by these engines but takes its
        // share of the target budget.
        if (layers[i].enabled &&
            ((t >= LT_LISSAJOUS_4D && t <= LT_SPIROLATTICE_4D) || t == LT_GUILLOCHE_4D || t == LT_ATTRACTOR_4D))
            n++;
    }
    return n;
}

int hyperVertexCount(const LayerState& L)
{
    // Only the frequencies that the dimension mode shows count, so a high fw costs nothing in a
    // flat figure. With a density of 200 and a highest frequency of 7 the result is 1400.
    float maxF = std::max(L.hyperFx, L.hyperFy);
    if (L.hyperDimMode >= 1)
        maxF = std::max(maxF, L.hyperFz);
    if (L.hyperDimMode >= 2)
        maxF = std::max(maxF, L.hyperFw);
    const float density = L.hyperDensity > 0.0f ? L.hyperDensity : 200.0f;
    const double n = (double)density * (double)maxF;
    // Written as a negation so that NaN also ends at 1000, before the conversion to int.
    if (!(n > 1000.0))
        return 1000;
    return n >= HYPER_VERTS ? HYPER_VERTS : (int)n;
}

int maurer4dVertexCount(const LayerState& L)
{
    // One vertex more than the steps, and added in 64 bits so that the largest int does not
    // overflow before the clamp.
    const long long n = (long long)L.maurerPoints + 1;
    return (int)std::clamp(n, 3ll, (long long)MAURER_VERTS);
}

// The CPU twin of h4dWave in HARMO_VS; the kinds must give the same shapes in both.
float harmo4dWave(int kind, float phase)
{
    const float PI_F = 3.14159265f;
    // fmod keeps the sign of the phase while GLSL's mod does not, so negative results are lifted
    // by one turn. A phase of -pi/2 becomes 3pi/2, and kind 3 then gives 0.5 as in the shader.
    float p = std::fmod(phase, 2.0f * PI_F);
    if (p < 0.0f)
        p += 2.0f * PI_F;
    switch (kind) {
    case 1: return p < PI_F ? -1.0f + 2.0f * p / PI_F : 3.0f - 2.0f * p / PI_F;
    case 2: return p < PI_F ? 1.0f : -1.0f;
    case 3: return p / PI_F - 1.0f;
    case 4: return p < PI_F / 4.0f ? 1.0f : -1.0f;
    case 5: return 2.0f * std::fabs(std::sin(phase)) - 1.0f;
    case 6: return std::max(std::sin(phase), 0.0f);
    case 7: return std::tanh(4.0f * std::sin(phase));
    default: return std::sin(phase);
    }
}

Harmo4DSetup harmo4dSetup(const LayerState& L)
{
    // Works out the pendulums, how long the drawing lasts and how many vertices it takes.
    // setUpLayer hands the result to the shader, and statusLine calls it again for the time it
    // prints.
    Harmo4DSetup h{};
    const float cx = L.harmoDampCenterX, cy = L.harmoDampCenterY, sx = L.harmoDampSpreadX, sy = L.harmoDampSpreadY;
    // Each axis has a centre and a spread, giving one damping below and one above it. Negative
    // values are raised to 0, because a pendulum must not grow: centre 0.02 with spread 0.05 gives
    // 0 and 0.07.
    h.damp[0] = std::max(cx - sx, 0.0f);
    h.damp[1] = std::max(cx + sx, 0.0f);
    h.damp[2] = std::max(cy - sy, 0.0f);
    h.damp[3] = std::max(cy + sy, 0.0f);
    h.amp[0] = L.harmoAmp0;
    h.amp[1] = L.harmoAmp1;
    h.amp[2] = L.harmoAmp2;
    h.amp[3] = L.harmoAmp3;
    // The slowest damping above 0.0001 decides the length, as that pendulum is the last to fade.
    float dmin = 0.0f;
    bool any = false;
    for (float d : h.damp)
        if (d > 0.0001f && (!any || d < dmin)) {
            dmin = d;
            any = true;
        }
    const float w = std::max(L.harmoDecayThresh, 0.00001f);
    // Solves exp(-dmin * t) = w for t. With w = 0.01 and a damping of 0.02 this is 4.605 / 0.02,
    // about 230. Without any damping the curve would never end, so 200 is used; 2000 is the
    // longest. A threshold above 1 makes the time negative, and the count then falls back to 3.
    h.tMax = any ? std::min(-std::log(w) / dmin, 2000.0f) : 200.0f;
    h.dtH = std::max(L.harmoDt, 0.001f);
    const float Ef = h.tMax / h.dtH;
    const int E = std::isfinite(Ef) ? (int)Ef : -1;
    if (E < 0) {
        h.n = 3;
    } else {
        const int cap = std::min(E + 1, HARMO_VERTS);
        const int config = L.harmoConfig;
        // How much of a pendulum's swing is left at time s. Damping of 0.0001 or less counts as
        // none, the same limit as in the search for dmin.
        auto factor = [&](int j, float s) {
            return h.damp[j] > 0.0001f ? h.amp[j] * std::exp(-h.damp[j] * s) : h.amp[j];
        };
        int steps = 0;
        // Counts steps until each pendulum in use has fallen below the threshold, but not before
        // time 1, so a strongly damped figure still gets a line. The cap ends the loop when
        // nothing decays.
        for (float s = 0.0f;; s += h.dtH) {
            float e = std::max(factor(0, s), factor(2, s));
            if (config >= 1)
                e = std::max(e, factor(1, s));
            if (config >= 2)
                e = std::max(e, factor(3, s));
            steps++;
            if ((e < w && s > 1.0f) || steps >= cap)
                break;
        }
        h.n = std::max(steps, 3);
    }
    float f[4] = {L.harmoFreq0, L.harmoFreq1, L.harmoFreq2, L.harmoFreq3};
    // In mode 1 the last three frequencies are ratios to the first: 2 with a ratio of 1.5 gives 3.
    // A first frequency near zero would stop all of them, so they are then taken as they are.
    if (L.harmoFreqMode == 1 && f[0] > 0.001f) {
        f[1] *= f[0];
        f[2] *= f[0];
        f[3] *= f[0];
    }
    std::copy(f, f + 4, h.freq);
    h.phase[0] = L.harmoPhase0;
    // With two pendulums on x and the circular option off, half a turn is added, so for a sine
    // wave the second swings against the first.
    h.phase[1] = L.harmoPhase1 + ((L.harmoConfig == 1 && !L.harmoCircular) ? 3.14159265f : 0.0f);
    h.phase[2] = L.harmoPhase2;
    h.phase[3] = L.harmoPhase3;
    const int config = L.harmoConfig;
    // Which pendulum drives which axis: 0 drives x and 2 drives y, pendulum 1 joins x from
    // configuration 1 on, and 3 joins y from configuration 2 on. This has to agree with the
    // shader's channel(), which picks the same pendulums for z and w.
    const float mx0[4] = {1, 0, 0, 0}, my0[4] = {0, 0, 1, 0};
    const float mx1[4] = {1, 1, 0, 0}, my1[4] = {0, 0, 1, config >= 2 ? 1.0f : 0.0f};
    std::copy(config >= 1 ? mx1 : mx0, (config >= 1 ? mx1 : mx0) + 4, h.mx);
    std::copy(config >= 1 ? my1 : my0, (config >= 1 ? my1 : my0) + 4, h.my);
    // The largest sum of amplitudes on either axis. The waves stay within -1..1, so dividing by it
    // keeps the figure in the target for amplitudes of zero or more.
    h.bound = config >= 1 ? std::max(h.amp[0] + h.amp[1], h.amp[2] + (config >= 2 ? h.amp[3] : 0.0f))
                          : std::max(h.amp[0], h.amp[2]);
    if (h.bound < 0.01f)
        h.bound = 1.0f;
    return h;
}

Guillo4DSetup guillo4dSetup(const LayerState& L)
{
    Guillo4DSetup g{};
    g.engine = L.guillo4dEngine;
    g.R = L.guilloR;
    // The rolling circle has to be smaller than the fixed one; otherwise R - r would reach zero
    // and the hypo curve collapse.
    float r = L.guilloR2;
    if (r >= g.R)
        r = 0.95f * g.R;
    const float rho = std::max(r, 0.001f);
    g.r = rho;
    const float p = L.guilloP, p2 = L.guillo4dP2;
    // Engine 1 rolls outside, 2 is the rose, and the rest roll inside. For R = 1 and r = 0.25 the
    // outside curve has Rr 1.25 and k 5, the inside one Rr 0.75 and k 3.
    if (g.engine == 1) {
        g.Rr = g.R + rho;
        g.k = (g.R + rho) / rho;
    } else if (g.engine == 2) {
        g.Rr = g.R;
        g.k = 1.0f;
    } else {
        g.Rr = g.R - rho;
        g.k = (g.R - rho) / rho;
    }
    float s = g.engine == 2 ? std::fabs(rho) + g.R + p + p2 : g.R + rho + p + p2;
    if (s < 0.001f)
        s = 1.0f;
    g.normScale = s;
    if (g.engine == 2) {
        g.tMax = TWO_PI;
    } else {
        // Finds after how many turns the curve closes by taking R / r as a fraction in
        // thousandths. R = 1 and r = 0.4 give 2500 / 1000; the common divisor is 500, so it closes
        // after 1000 / 500 = 2 turns. A ratio that hardly reduces would need up to 1000 turns and
        // is cut to 100. A ratio that is not finite or too large becomes 0, whose divisor with
        // 1000 is 1000, giving one turn.
        const double ratio = (double)g.R / (double)rho * 1000.0 + 0.5;
        const long long E = std::isfinite(ratio) && ratio < 1e15 ? (long long)ratio : 0;
        const long long gc = std::gcd(E, 1000ll);
        const long long c = gc > 0 ? 1000 / gc : 1000;
        g.tMax = (float)std::min(c, 100ll) * TWO_PI;
    }
    const long long n = (long long)L.guilloPoints + 1;
    g.n = (int)std::clamp(n, 3ll, (long long)GUILLO_VERTS);
    return g;
}

// Gives the plane curve at one time, before the 4D lift, in double precision. guilloArcTable
// measures the length of this curve to space the vertices.
void guillo4dFlatPoint(const LayerState& L, const Guillo4DSetup& g, double time, double out[2])
{
    // Same terms as GUILLO_VS's curvePoint.
    time += L.guillo4dPhase0;
    const double lobeMod = L.guilloLobes > 1 ? (double)L.guilloLobes * time : 0.0;
    const double cyc = 2.0 * M_PI / std::max((double)g.tMax, 0.001);
    const double e1 = L.guilloP * (1.0 + L.guillo4dEccentric * std::sin(time * 0.5));
    const double e2 = L.guillo4dP2 * (1.0 + L.guillo4dEccentric * std::sin(time * 0.5 + 1.5708));
    double x, y;
    if (g.engine == 1) {
        x = g.Rr * std::cos(time) - g.r * std::cos(g.k * time);
        y = g.Rr * std::sin(time) - g.r * std::sin(g.k * time);
    } else if (g.engine == 2) {
        const double lobes = L.guilloLobes > 0 ? (double)L.guilloLobes : 1.0;
        const double rr = g.R * std::sin(lobes * time) + g.r;
        x = rr * std::cos(time);
        y = rr * std::sin(time);
    } else {
        x = g.Rr * std::cos(time) + g.r * std::cos(g.k * time);
        y = g.Rr * std::sin(time) - g.r * std::sin(g.k * time);
    }
    const double a1 = (double)L.guilloM * time * cyc + lobeMod;
    const double a2 = (double)L.guillo4dM2 * time * cyc + lobeMod;
    if (L.guillo4dFM && L.guillo4dM2 > 0) {
        const double mu = L.guillo4dMesh * std::sin(a2);
        x += e1 * std::sin(a1 + mu) + e2 * std::sin(a2);
        y += e1 * std::cos(a1 + mu) + e2 * std::cos(a2);
    } else {
        x += e1 * std::sin(a1);
        y += e1 * std::cos(a1);
        if (L.guillo4dM2 > 0) {
            x += e2 * std::sin(a2);
            y += e2 * std::cos(a2);
        }
    }
    const double ns = std::max((double)g.normScale, 0.001);
    out[0] = x / ns;
    out[1] = y / ns;
}

namespace {

// Cumulative length of the flat curve over GUILLO_ARC_CELLS even steps of
// curve time, kept for the last fields it was built from.
constexpr int GUILLO_ARC_CELLS = 1 << 17;

// The fields that change the flat curve's shape, and so its length table. The number of points is
// not among them, since it only changes how the table is sampled.
struct GuilloArcKey {
    int engine, m, m2, lobes, fm;
    float R, R2, p, p2, mesh, ecc, phase0;
    bool operator==(const GuilloArcKey&) const = default;
};

GuilloArcKey guilloArcKey(const LayerState& L)
{
    return {L.guillo4dEngine, L.guilloM, L.guillo4dM2, L.guilloLobes,  L.guillo4dFM ? 1 : 0, L.guilloR,
            L.guilloR2,       L.guilloP, L.guillo4dP2, L.guillo4dMesh, L.guillo4dEccentric,  L.guillo4dPhase0};
}

// Only one table is kept. A call for a layer with another curve rebuilds it in place, so the
// reference returned must be used up before the next such call, and guilloche layers with
// different curves make each other rebuild it.
const std::vector<double>& guilloArcTable(const LayerState& L)
{
    static std::vector<double> table;
    static GuilloArcKey key{};
    static bool built = false;
    const GuilloArcKey k = guilloArcKey(L);
    if (built && k == key)
        return table;
    const Guillo4DSetup g = guillo4dSetup(L);
    // One entry more than the cells: entry j is the length from the start to the end of cell j,
    // and the last entry is the whole length.
    table.assign(GUILLO_ARC_CELLS + 1, 0.0);
    double prev[2], cur[2];
    guillo4dFlatPoint(L, g, 0.0, prev);
    for (int j = 1; j <= GUILLO_ARC_CELLS; j++) {
        guillo4dFlatPoint(L, g, (double)g.tMax * j / GUILLO_ARC_CELLS, cur);
        const double d = std::hypot(cur[0] - prev[0], cur[1] - prev[1]);
        // A step that is not finite counts as no length. That keeps the sums finite and never
        // falling, which the search in guillo4dSamples depends on.
        table[(size_t)j] = table[(size_t)j - 1] + (std::isfinite(d) ? d : 0.0);
        prev[0] = cur[0];
        prev[1] = cur[1];
    }
    key = k;
    built = true;
    return table;
}

} // namespace

// Shares the vertex cap between passes and fineness from the curve's length in pixels. setUpLayer
// passes the pass count on through g_passesDrawn, and preRender turns the missing passes into
// gain.
Guillo4DPlan guillo4dPlan(const LayerState& L, int side, int numPasses)
{
    const int passes = std::max(numPasses, 1);
    const double length = guilloArcTable(L).back();
    // Target pixels per unit of the flat curve: half the side, up to 1.7x
    // more where the 4D lift brings the curve nearer.
    const double px = length * 0.5 * std::max(side, 1) * 1.7;
    const double floor = guillo4dSetup(L).n, budget = GUILLO4D_VERTEX_CAP;
    // Vertices for segments of at most segPx pixels; the + 1 is there because n vertices make n -
    // 1 segments. The layer's own point count is the lower limit, so planning never makes a curve
    // coarser than its setting unless the cap demands it.
    auto needed = [&](double segPx) {
        return (int)std::clamp(std::max(std::ceil(px / segPx) + 1.0, floor), 3.0, budget);
    };
    // Passes are kept while each can have segments of twice the longest
    // length; the vertices then go to as fine a spacing as the budget allows.
    Guillo4DPlan plan;
    // If the coarse count took a third of the cap, three passes at most would be drawn. At least
    // one stays, however long the curve is.
    plan.passes = std::clamp(GUILLO4D_VERTEX_CAP / needed(2.0 * GUILLO4D_MAX_SEGMENT_PX), 1, passes);
    // The share per pass limits the count, so passes * n stays within the cap.
    plan.n = std::min(needed(GUILLO4D_MAX_SEGMENT_PX), GUILLO4D_VERTEX_CAP / plan.passes);
    return plan;
}

// Writes n curve parameters at equal distances along the flat curve, by reading the length table
// backwards from length to time. Even steps of time would crowd vertices where the curve moves
// slowly and leave long straight pieces where it moves fast.
void guillo4dSamples(const LayerState& L, int n, float* out)
{
    if (n < 2) {
        if (n == 1)
            out[0] = 0.0f;
        return;
    }
    const std::vector<double>& C = guilloArcTable(L);
    const double total = C.back();
    // Kept across the loop: the wanted length only grows with j, so the table is walked through
    // once and not searched anew for every vertex.
    int cell = 0;
    for (int j = 0; j < n; j++) {
        // A curve without length gives nothing to measure by, so the spacing is even in time.
        if (!(total > 0.0)) {
            out[j] = (float)j / (float)(n - 1);
            continue;
        }
        const double s = total * j / (n - 1);
        // Stops at the first cell whose end reaches s, or at the last cell, which keeps the index
        // cell + 1 inside the table.
        while (cell < GUILLO_ARC_CELLS - 1 && C[(size_t)cell + 1] < s)
            cell++;
        // Places the sample inside the cell in proportion: between lengths 2.0 and 2.5 a wanted
        // 2.1 gives f = 0.2. A cell of no length would divide by zero and uses its start.
        const double span = C[(size_t)cell + 1] - C[(size_t)cell];
        const double f = span > 0.0 ? std::clamp((s - C[(size_t)cell]) / span, 0.0, 1.0) : 0.0;
        out[j] = (float)((cell + f) / GUILLO_ARC_CELLS);
    }
    // The ends are set exactly. If the curve stands still in its last cells, the search stops
    // before them and the last sample would fall short of 1.
    out[0] = 0.0f;
    out[n - 1] = 1.0f;
}

// ---------------------------------------------------------------------------
// GL
// ---------------------------------------------------------------------------

void line4dSetPaletteRows(unsigned int texture) { g_paletteRows = texture; }

// Needs a current GL context. The shared draw programs come first because each initEngine checks
// for them; after that an engine that fails is reported and does not stop the others.
void line4dInitAll()
{
    if (!initDrawProgram())
        logError(LOG_CH_LINE4D, "[Line4D] line draw program failed -- the 4D line types will be unavailable\n");
    for (int ei = 0; ei < ENGINE_COUNT; ei++)
        if (!initEngine(ei))
            reportUnavailable(ei);
    fflush(stdout);
}

// The five entry points have the same signature and ignore the unnamed float; the animation
// depends on dt alone.
void hyperPreRender(int w, int h, float, float dt, unsigned int palette) { preRender(HYPER, w, h, dt, palette); }
void maurer4dPreRender(int w, int h, float, float dt, unsigned int palette) { preRender(MAURER, w, h, dt, palette); }
void harmo4dPreRender(int w, int h, float, float dt, unsigned int palette) { preRender(HARMO, w, h, dt, palette); }
void spiro4dPreRender(int w, int h, float, float dt, unsigned int palette) { preRender(SPIRO, w, h, dt, palette); }
void guillo4dPreRender(int w, int h, float, float dt, unsigned int palette) { preRender(GUILLO, w, h, dt, palette); }

// Sets sampler uniforms with glUniform1i, so the program passed in has to be the one in use. Unit
// 0 is active on return.
void line4dBindTargets(unsigned int program, int pass, int first, int last)
{
    struct Bind {
        int engine, pass, unit;
        const char* sampler;
    };
    // The shader pass that samples each engine's target, with the texture unit and sampler name
    // for it.
    static const Bind BINDS[] = {
        {HYPER, 6, UNIT_HYPER, "uHyperTex"},         {MAURER, 6, UNIT_MAURER4D, "uMaurer4dTex"},
        {HARMO, 6, UNIT_HARMO4D, "uHarmo4dTex"},     {SPIRO, 6, UNIT_SPIRO4D, "uSpiro4dTex"},
        {GUILLO, 24, UNIT_GUILLO4D, "uGuillo4dTex"},
    };
    first = std::max(first, 0);
    last = std::min(last, 15);
    for (const Bind& b : BINDS) {
        if (b.pass != pass)
            continue;
        const Line4DTarget* slots = ENGINES[b.engine].slots;
        // A pass has one sampler per engine, so the first layer in the range with a finished
        // target gets it and the loop ends there.
        for (int j = first; j <= last; j++)
            if (slots[j].valid && slots[j].tex) {
                glActiveTexture(GL_TEXTURE0 + b.unit);
                glBindTexture(GL_TEXTURE_2D, slots[j].tex);
                const GLint loc = glGetUniformLocation(program, b.sampler);
                if (loc >= 0)
                    glUniform1i(loc, b.unit);
                break;
            }
    }
    glActiveTexture(GL_TEXTURE0);
}

// Goes through all engines, since the caller gives only the layer number and not which type it
// had.
void line4dReleaseLayer(int i)
{
    if (i < 0 || i >= 16)
        return;
    for (const EngineDef& e : ENGINES)
        if (e.slots[i].valid || e.slots[i].fbo || e.slots[i].tex)
            freeTarget(e.slots[i]);
}

// The whole target moves, with its phase and rotation, so a figure continues without a jump when
// its layer changes place.
void line4dSwapSlots(int a, int b)
{
    if (a < 0 || a >= 16 || b < 0 || b >= 16)
        return;
    for (const EngineDef& e : ENGINES)
        std::swap(e.slots[a], e.slots[b]);
}

// Must run while the GL context is still current. Every name is set to 0 and every flag cleared,
// so that line4dInitAll can build everything again. The guilloche's upload key needs no reset
// here, because holdBuffer clears it when the new buffer gets its storage.
void line4dShutdown()
{
    for (int ei = 0; ei < ENGINE_COUNT; ei++) {
        const EngineDef& e = ENGINES[ei];
        for (int i = 0; i < 16; i++)
            if (e.slots[i].valid || e.slots[i].fbo || e.slots[i].tex)
                freeTarget(e.slots[i]);
        if (*e.program)
            glDeleteProgram(*e.program);
        if (*e.vbo)
            glDeleteBuffers(1, e.vbo);
        if (*e.vao)
            glDeleteVertexArrays(1, e.vao);
        *e.program = *e.vbo = *e.vao = 0;
        *e.initDone = false;
        g_bufferHeld[ei] = false;
        g_dbgFrame[ei] = 0;
    }
    // Setting them to 0 matters as much as deleting them: initDrawProgram takes a non-zero generic
    // program as proof that all are made.
    for (GLuint& p : g_drawPrograms) {
        if (p)
            glDeleteProgram(p);
        p = 0;
    }
    lineDrawShutdown();
}
