// De Bruijn layer: the bake program, the re-bake decision, the per-layer
// targets and the binding for the pattern pass.
#include "engines/debruijn.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "engines/engine_gl.h"
#include "engines/texture_units.h"
#include "state/layer_state.h"
#include "state/view_state.h"

// Draws a tiling of rhombi into a texture of its own for each enabled layer of this type and hands
// that texture to the pattern pass. db63Init has to build the program first, because db63PreRender
// returns at once without it. In a frame, db63PreRender gives such layers a target of the
// requested size, asks db63NeedsBake whether the old picture still holds, draws if not, and has
// db63StoreBake record the inputs used. db63BindTexture comes after that and passes on the texture
// with the centre and span it was drawn for. The steps share their state through LayerState: the
// GL handles, the db63Last values and the db63Rebake flag.
unsigned int g_db63Program = 0;
// Counts bakes over all layers together, so the log throttle in db63PreRender is shared and not
// per layer.
int dbgBakeCount = 0;

namespace {

// Positions arrive already in clip space, so they pass straight through; -1..1 becomes 0..1 in
// vUv.
const char* const DB63_VERTEX = "#version 330 core\n"
                                "layout(location = 0) in vec2 aPos;\n"
                                "out vec2 vUv;\n"
                                "void main() {\n"
                                "    vUv = aPos * 0.5 + 0.5;\n"
                                "    gl_Position = vec4(aPos, 0.0, 1.0);\n"
                                "}\n";

// N families of unit-spaced parallel lines cross the plane, with normals g[k] and shifts sh[k].
// The crossing of a line from family r with one from s stands for a rhombus with sides g[r] and
// g[s], whose anchor sums kr, ks and the other families' ceil values at the crossing. The loops
// try crossings around the pixel until a rhombus contains q. Even N spreads the normals over half
// a turn, since a full turn would give opposite, parallel pairs: N = 4 uses 0, 45, 90 and 135
// degrees. Without a hit the pixel is transparent; otherwise alpha carries the border mask.
const char* const DB63_FRAGMENT = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform vec2 uRes;
uniform float uZoom;
uniform vec2 uCenter;
uniform float uAspect;
uniform float uTime;
uniform int uN;
uniform float uFreq, uRot, uOffX, uOffY, uLeadW, uPhase, uSpeed, uStyle, uBevel, uContrast, uGlass;
uniform int uFracPal;
uniform float uPalCycle, uPalSpan, uAmp;
uniform int uFill;
uniform vec3 uBorderCol;
uniform int uBorderEnabled;
uniform sampler2D uPalTex;

const float PI = 3.14159265358979;

float cross2(vec2 a, vec2 b) { return a.x * b.y - a.y * b.x; }

float segDist(vec2 p, vec2 a, vec2 b) {
    vec2 d = b - a;
    float t = clamp(dot(p - a, d) / max(dot(d, d), 1e-12), 0.0, 1.0);
    return length(p - a - d * t);
}

void main() {
    float span = 2.5 / uZoom;
    vec2 d = (vUv - 0.5) * 2.0;
    d.x *= uAspect;
    vec2 uv = d * span + uCenter + vec2(uOffX, uOffY);
    if (abs(uRot) > 0.0001) {
        float c = cos(-uRot), s = sin(-uRot);
        uv = vec2(c * uv.x - s * uv.y, s * uv.x + c * uv.y);
    }
    vec2 p = uv * uFreq;

    int N = clamp(uN, 3, 13);
    float fN = float(N);
    float drift = uTime * uSpeed * 0.05;
    vec2 g[13];
    float sh[13];
    float n[13];
    vec2 q = vec2(0.0);
    for (int k = 0; k < N; k++) {
        float th = (N % 2 == 1) ? 2.0 * PI * float(k) / fN : PI * float(k) / fN;
        g[k] = vec2(cos(th), sin(th));
        sh[k] = fract(1.0 / fN + uPhase * float(k) * 0.6180339887 + drift * (0.31 * float(k) + 0.17));
        float proj = dot(p, g[k]) + sh[k];
        n[k] = floor(proj);
        q += g[k] * proj;
    }

    bool found = false;
    float edge = 0.0;
    vec2 dirR = vec2(1.0, 0.0), dirS = vec2(0.0, 1.0), centre = vec2(0.0);
    float id1 = 0.0, id2 = 0.0;
    int pairCounter = 0;
    for (int r = 0; r < N - 1 && !found; r++) {
        for (int s = r + 1; s < N && !found; s++) {
            pairCounter++;
            float det = cross2(g[r], g[s]);
            if (abs(det) < 1e-6) continue;
            for (int dr = -1; dr <= 1 && !found; dr++) {
                for (int ds = -1; ds <= dr + 1 && !found; ds++) {
                    float kr = n[r] + float(dr), ks = n[s] + float(ds);
                    vec2 v = g[r] * (ks - sh[s]) - g[s] * (kr - sh[r]);
                    vec2 pI = vec2(-v.y, v.x) / det;
                    vec2 anchor = g[r] * kr + g[s] * ks;
                    for (int k = 0; k < N; k++)
                        if (k != r && k != s) anchor += g[k] * ceil(dot(pI, g[k]) + sh[k]);
                    vec2 c0 = anchor, c1 = anchor + g[r], c2 = anchor + g[r] + g[s], c3 = anchor + g[s];
                    if (det < 0.0) { vec2 t = c1; c1 = c3; c3 = t; }
                    if (cross2(c1 - c0, q - c0) >= 0.0 && cross2(c2 - c1, q - c1) >= 0.0 &&
                        cross2(c3 - c2, q - c2) >= 0.0 && cross2(c0 - c3, q - c3) >= 0.0) {
                        found = true;
                        edge = min(min(segDist(q, c0, c1), segDist(q, c1, c2)),
                                   min(segDist(q, c2, c3), segDist(q, c3, c0)));
                        dirR = g[r];
                        dirS = g[s];
                        centre = (c0 + c1 + c2 + c3) * 0.25;
                        float seed = float(r * N + s) + 0.137 * float(pairCounter);
                        id1 = fract(sin(dot(centre, vec2(12.9898, 78.233)) + seed) * 43758.5453);
                        id2 = fract(sin(dot(centre, vec2(39.346, 11.135)) + seed) * 28647.8391);
                    }
                }
            }
        }
    }
    if (!found) { fragColor = vec4(0.0); return; }

    float pixel = span * 2.0 / min(uRes.x, uRes.y) * uFreq;
    float w = pixel * (1.5 + 20.0 * uLeadW);
    float radius = uGlass * 1.0 * 0.42; // every rhombus side has length 1
    float dist = edge - radius;
    bool clipped = dist < 0.0;
    if (clipped) dist = 0.0;
    float border = 1.0 - smoothstep(0.0, w, dist);
    float bevelRange = w * (2.0 + 8.0 * uBevel);
    float bevel = (1.0 - smoothstep(0.0, bevelRange, dist)) * uBevel;

    float flat_ = 0.35 + 0.65 * id1;
    float c = dot(dirR, dirS);
    float diag = dot(q - centre, normalize(dirR + dirS + 1e-5));
    float sq = dot(q - centre, q - centre);
    float shaded = flat_ * (0.5 + 0.5 * smoothstep(-0.35, 0.35, diag));
    shaded = mix(shaded, shaded * (1.0 - 0.45 * abs(c)), min(2.0 * uStyle, 1.0));
    float tunnel = flat_ * max(1.0 - 2.8 * sq, 0.0);
    float luma = uStyle < 0.5 ? mix(flat_, shaded, 2.0 * uStyle) : mix(shaded, tunnel, 2.0 * (uStyle - 0.5));
    luma *= 1.0 - 0.7 * bevel;

    vec3 tile;
    if (uFracPal >= 1 && uFracPal <= 63) {
        float hue = id1 * max(uPalSpan, 1.0) + 0.25 * id2 + uPalCycle * uTime;
        tile = texture(uPalTex, vec2(fract(hue), (float(uFracPal) + 0.5) / 128.0)).rgb * luma;
    } else {
        tile = vec3(0.85 * luma + 0.15 * id2);
    }
    vec3 gutter = uBorderEnabled == 1 ? uBorderCol : vec3(0.02, 0.015, 0.03);
    vec3 col;
    if (uFill == 0) col = clipped ? vec3(0.0) : tile * border;
    else col = mix(tile, gutter * (1.0 - 0.8 * uContrast), clipped ? 1.0 : border) * uAmp;
    fragColor = vec4(col, border);
}
)";

// Uniforms of the bake, looked up once per program.
enum Db63Uniform {
    // The shorter side sets the size of a pixel in tile units: at zoom 1, frequency 1 and 1000
    // pixels it is 5 / 1000 = 0.005.
    DU_RES,
    DU_ZOOM,
    DU_CENTER,
    DU_ASPECT,
    DU_TIME,
    // The shader clamps this to 3..13 again because its per-family arrays have 13 entries.
    DU_N,
    DU_FREQ,
    // Turns the plane after centre and offset are added, so both of those are rotated too.
    DU_ROT,
    DU_OFFX,
    DU_OFFY,
    // Border width in pixels is 1.5 + 20 times this value, so 0 still leaves a thin line and 0.1
    // gives 3.5.
    DU_LEADW,
    DU_PHASE,
    // Family k drifts at 0.05 * speed * (0.31 * k + 0.17), so the families move against each other
    // and the tiles rearrange.
    DU_SPEED,
    // Blends three looks: 0 is flat, 0.5 is shaded across the tile, 1 is the tunnel that darkens
    // away from the tile's centre.
    DU_STYLE,
    DU_BEVEL,
    DU_CONTRAST,
    // Pixels nearer to a side than 0.42 times this value count as gutter. At 1 a square tile,
    // whose centre lies 0.5 from its sides, keeps only a small core, and rhombi narrower than 0.84
    // vanish entirely.
    DU_GLASS,
    // Values 1..63 pick a row of the palette texture, sampled at (value + 0.5) / 128; anything
    // else gives grey tiles.
    DU_FRACPAL,
    DU_PALCYCLE,
    DU_PALSPAN,
    DU_AMP,
    // With 0 only the border zone shows, in the tile's colour and without uAmp; otherwise tiles
    // are filled and the border takes the gutter colour.
    DU_FILL,
    DU_BORDERCOL,
    DU_BORDEREN,
    DU_PALTEX,
    DU_COUNT
};
// Must keep the order of Db63Uniform, since db63Init looks up name u into s_loc[u]; a swapped pair
// would send values to the wrong uniforms.
const char* const DB63_UNIFORM_NAMES[DU_COUNT] = {
    "uRes",   "uZoom",      "uCenter",        "uAspect",  "uTime",     "uN",       "uFreq",
    "uRot",   "uOffX",      "uOffY",          "uLeadW",   "uPhase",    "uSpeed",   "uStyle",
    "uBevel", "uContrast",  "uGlass",         "uFracPal", "uPalCycle", "uPalSpan", "uAmp",
    "uFill",  "uBorderCol", "uBorderEnabled", "uPalTex",
};
GLint s_loc[DU_COUNT];

// Written as a negated <= so that a NaN on either side counts as a difference and leads to a bake.
bool differs(float a, float b, float eps) { return !(std::fabs(a - b) <= eps); }

void freeTarget(LayerState& L)
{
    GLuint fbo = L.db63Fbo, tex = L.db63Tex;
    engineDeleteTarget(&fbo, &tex);
    L.db63Fbo = L.db63Tex = 0;
    L.db63Valid = false;
    // The picture is gone with the texture, so the next target must be drawn even if no parameter
    // has changed.
    L.db63Rebake = true;
}

// A new width x height RGBA8 target for the layer; false (logged) when the
// framebuffer is not complete.
bool makeTarget(int i, int w, int h)
{
    LayerState& L = layers[i];
    // The old target goes first, so after a failure the layer holds none and db63Valid stays
    // false; db63PreRender then tries again on its next call.
    freeTarget(L);
    GLuint tex = 0, fbo = 0;
    GLenum status = 0;
    if (!engineCreateTarget(&fbo, &tex, w, h, GL_RGBA8, GL_LINEAR, &status)) {
        logError(LOG_CH_DEBRUIJN, "[DB63] ERROR: FBO incomplete for layer %d (0x%X)\n", i, (unsigned)status);
        return false;
    }
    L.db63Fbo = fbo;
    L.db63Tex = tex;
    L.db63Width = w;
    L.db63Height = h;
    L.db63Valid = true;
    // A new texture holds no picture yet, and a change of size is not among the values
    // db63NeedsBake compares.
    L.db63Rebake = true;
    logInfo(LOG_CH_DEBRUIJN, "[DB63] FBO allocated for layer %d: %dx%d RGBA8\n", i, w, h);
    fflush(stdout);
    return true;
}

} // namespace

// Rounds the layer's size to a number of line families in 3..13: 5.6 becomes 6.1 and then 6, while
// 2.4 becomes 2.9 and is raised to 3.
int db63GridCount(float size)
{
    const float v = size + 0.5f;
    // The negated test also sends NaN to 3. Both limits are applied before the cast, which is
    // undefined for floats outside the int range.
    if (!(v > 3.0f))
        return 3;
    if (v >= 13.0f)
        return 13;
    return (int)v;
}

// Compares the current inputs with those db63StoreBake recorded. A field that shapes the picture
// has to appear in both functions: missing here, its edits stay invisible; missing there, the
// layer may bake on every call.
bool db63NeedsBake(const LayerState& L, float z, double cx, double cy)
{
    // impParamA is the drift speed, so above 0.0001 the tiling moves with time and each frame
    // needs its own bake.
    if (L.impParamA > 0.0001f || L.db63Rebake)
        return true;
    const float e = 0.00001f;
    if (differs(z, L.db63LastZoom, e) || differs(L.freq, L.db63LastFreq, e) ||
        differs(L.rotation, L.db63LastRotation, e) || differs(L.offX, L.db63LastOffX, e) ||
        differs(L.offY, L.db63LastOffY, e) || differs(L.impBands, L.db63LastBands, e) ||
        differs(L.impParamA, L.db63LastParamA, e) || differs(L.impParamB, L.db63LastParamB, e) ||
        differs(L.impLineWidth, L.db63LastLineWidth, e) || differs(L.impGlow, L.db63LastGlow, e) ||
        differs(L.fade, L.db63LastFade, e) || differs(L.softness, L.db63LastSoftness, e) ||
        differs(L.paletteCycle, L.db63LastPalCycle, e) || differs(L.paletteSpan, L.db63LastPalSpan, e) ||
        differs(L.amp, L.db63LastAmp, e))
        return true;
    // The centre is narrowed to float first, as the stored copy was, and gets a tighter tolerance
    // than the other parameters.
    if (differs((float)cx, L.db63LastCenterX, 0.000001f) || differs((float)cy, L.db63LastCenterY, 0.000001f))
        return true;
    if (differs(L.db63BorderR, L.db63LastBorderR, 0.0001f) || differs(L.db63BorderG, L.db63LastBorderG, 0.0001f) ||
        differs(L.db63BorderB, L.db63LastBorderB, 0.0001f))
        return true;
    // Compares the rounded family count rather than the raw size, so moving from 5.1 to 5.4 costs
    // no bake.
    return db63GridCount(L.size) != L.db63LastN || L.fractalPalette != L.db63LastPalette ||
           (int)L.fill != L.db63LastFill || (int)L.db63BorderEnabled != L.db63LastBorderEnabled;
}

void db63StoreBake(LayerState& L, float z, double cx, double cy, float aspect)
{
    L.db63LastZoom = z;
    L.db63LastCenterX = (float)cx;
    L.db63LastCenterY = (float)cy;
    L.db63LastFreq = L.freq;
    L.db63LastRotation = L.rotation;
    L.db63LastOffX = L.offX;
    L.db63LastOffY = L.offY;
    L.db63LastBands = L.impBands;
    L.db63LastParamA = L.impParamA;
    L.db63LastParamB = L.impParamB;
    L.db63LastLineWidth = L.impLineWidth;
    L.db63LastGlow = L.impGlow;
    L.db63LastFade = L.fade;
    L.db63LastSoftness = L.softness;
    L.db63LastN = db63GridCount(L.size);
    L.db63LastPalette = L.fractalPalette;
    L.db63LastPalCycle = L.paletteCycle;
    L.db63LastPalSpan = L.paletteSpan;
    L.db63LastAmp = L.amp;
    L.db63LastFill = (int)L.fill;
    L.db63LastBorderR = L.db63BorderR;
    L.db63LastBorderG = L.db63BorderG;
    L.db63LastBorderB = L.db63BorderB;
    L.db63LastBorderEnabled = (int)L.db63BorderEnabled;
    L.db63BakeCenter[0] = (float)cx;
    L.db63BakeCenter[1] = (float)cy;
    // Half the width and height of the baked view, matching the shader's 2.5 / uZoom: zoom 2 and
    // aspect 1.6 give 2.0 by 1.25. z must not be zero.
    L.db63BakeSpan[0] = aspect * 2.5f / z;
    L.db63BakeSpan[1] = 2.5f / z;
    L.db63Rebake = false;
}

unsigned int db63Compile(const char* source, unsigned int stage, const char* name)
{
    return engineCompileStage((GLenum)stage, source, name, "[DB63] %s compile FAIL: %s\n", 512);
}

unsigned int db63Link(unsigned int vertex, unsigned int fragment)
{
    // (the line names no program: "%.0s" takes the name the helper passes)
    return engineLinkProgram(vertex, 0, fragment, "db63", "[DB63] link FAIL: %.0s%s\n", 512);
}

// Can be called repeatedly: an existing program is kept, and after a failure g_db63Program is 0,
// so the next call tries again.
bool db63Init()
{
    if (g_db63Program)
        return true;
    const GLuint vs = db63Compile(DB63_VERTEX, GL_VERTEX_SHADER, "db63V");
    const GLuint fs = db63Compile(DB63_FRAGMENT, GL_FRAGMENT_SHADER, "db63F");
    g_db63Program = db63Link(vs, fs);
    if (!g_db63Program) {
        logWarn(LOG_CH_DEBRUIJN, "[DB63] WARNING: mini-shader failed to compile\n");
        fflush(stdout);
        return false;
    }
    for (int u = 0; u < DU_COUNT; u++)
        s_loc[u] = glGetUniformLocation(g_db63Program, DB63_UNIFORM_NAMES[u]);
    logInfo(LOG_CH_DEBRUIJN, "[DB63] mini-shader compiled OK\n");
    return true;
}

// Runs before the pattern pass. It puts back the framebuffer and viewport after a bake, but leaves
// blending off, the clear colour at zero, the bake program in use and no vertex array bound, so
// later drawing has to set those itself.
void db63PreRender(int w, int h, float t, unsigned int paletteTexture, float aspect)
{
    if (!g_db63Program || w <= 0 || h <= 0)
        return;
    const int n = std::clamp(layerCount, 0, MAX_LAYERS);
    for (int i = 0; i < n; i++) {
        LayerState& L = layers[i];
        if (!L.enabled || L.type != LT_DE_BRUIJN) {
            // A disabled layer also gives up its target, and so is baked afresh when it is enabled
            // again.
            if (L.db63Valid || L.db63Fbo || L.db63Tex) {
                freeTarget(L);
                logInfo(LOG_CH_DEBRUIJN, "[DB63] freed FBO for layer %d (type changed)\n", i);
            }
            continue;
        }
        if (!L.db63Valid || L.db63Width != w || L.db63Height != h)
            if (!makeTarget(i, w, h))
                continue;
        if (!db63NeedsBake(L, zoom, centerX, centerY))
            continue;
        dbgBakeCount++;
        const int N = db63GridCount(L.size);
        // An animated layer bakes every frame, so after the first five only each 60th bake is
        // logged.
        if (dbgBakeCount <= 5 || dbgBakeCount % 60 == 0)
            logInfo(LOG_CH_DEBRUIJN, "[DB63] bake #%d layer=%d %dx%d N=%d zoom=%.4f\n", dbgBakeCount, i, w, h, N, zoom);
        GLint prevFbo = 0, viewport[4];
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prevFbo);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glBindFramebuffer(GL_FRAMEBUFFER, L.db63Fbo);
        glViewport(0, 0, w, h);
        // The shader's alpha is the border mask and must reach the texture unchanged; blending
        // could mix it with the cleared background.
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(g_db63Program);
        const GLint* u = s_loc;
        glUniform2f(u[DU_RES], (float)w, (float)h);
        glUniform1f(u[DU_ZOOM], zoom);
        glUniform2f(u[DU_CENTER], (float)centerX, (float)centerY);
        glUniform1f(u[DU_ASPECT], aspect);
        glUniform1f(u[DU_TIME], t);
        glUniform1i(u[DU_N], N);
        glUniform1f(u[DU_FREQ], L.freq);
        glUniform1f(u[DU_ROT], L.rotation);
        glUniform1f(u[DU_OFFX], L.offX);
        glUniform1f(u[DU_OFFY], L.offY);
        glUniform1f(u[DU_LEADW], L.impLineWidth);
        glUniform1f(u[DU_PHASE], L.impBands);
        glUniform1f(u[DU_SPEED], L.impParamA);
        glUniform1f(u[DU_STYLE], L.impParamB);
        glUniform1f(u[DU_BEVEL], L.impGlow);
        glUniform1f(u[DU_CONTRAST], L.fade);
        glUniform1f(u[DU_GLASS], L.softness);
        glUniform1i(u[DU_FRACPAL], L.fractalPalette);
        glUniform1f(u[DU_PALCYCLE], L.paletteCycle);
        glUniform1f(u[DU_PALSPAN], L.paletteSpan);
        glUniform1f(u[DU_AMP], L.amp);
        glUniform1i(u[DU_FILL], L.fill ? 1 : 0);
        glUniform3f(u[DU_BORDERCOL], L.db63BorderR, L.db63BorderG, L.db63BorderB);
        glUniform1i(u[DU_BORDEREN], L.db63BorderEnabled ? 1 : 0);
        // The palette sits on unit 15 during the bake, and unit 0 is made active again for code
        // that expects it.
        if (paletteTexture) {
            glActiveTexture(GL_TEXTURE0 + 15);
            glBindTexture(GL_TEXTURE_2D, paletteTexture);
            glActiveTexture(GL_TEXTURE0);
            glUniform1i(u[DU_PALTEX], 15);
        }
        glBindVertexArray(vao);
        // Six vertices make the two triangles that cover the target.
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glBindVertexArray(0);
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)prevFbo);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        // Called only after the draw, because it clears db63Rebake and makes these inputs the
        // reference for the next frame.
        db63StoreBake(L, zoom, centerX, centerY, aspect);
    }
}

// `program` must already be in use, since glUniform writes to the current program. Without a valid
// target nothing is bound or set.
void db63BindTexture(unsigned int program, int i)
{
    if (i < 0 || i >= MAX_LAYERS || !program)
        return;
    const LayerState& L = layers[i];
    if (!L.db63Valid || !L.db63Tex)
        return;
    glActiveTexture(GL_TEXTURE0 + UNIT_DB63);
    glBindTexture(GL_TEXTURE_2D, L.db63Tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glActiveTexture(GL_TEXTURE0);
    GLint loc = glGetUniformLocation(program, "uDB63Tex");
    // Each uniform is set only if the program has it, so programs that use just some of them work
    // too.
    if (loc >= 0)
        glUniform1i(loc, UNIT_DB63);
    if ((loc = glGetUniformLocation(program, "uDB63BakeCenter")) >= 0)
        glUniform2f(loc, L.db63BakeCenter[0], L.db63BakeCenter[1]);
    if ((loc = glGetUniformLocation(program, "uDB63BakeSpan")) >= 0)
        glUniform2f(loc, L.db63BakeSpan[0], L.db63BakeSpan[1]);
}

void db63ReleaseLayer(int i)
{
    if (i < 0 || i >= MAX_LAYERS)
        return;
    LayerState& L = layers[i];
    // freeTarget also raises db63Rebake, so a layer that held a target is drawn anew if it gets
    // another.
    if (L.db63Fbo || L.db63Tex)
        freeTarget(L);
    L.db63Valid = false;
}

// Needs the GL context still current. Handles are zeroed as they are deleted, so a second call
// finds nothing to delete and db63Init can build the program again.
void db63Shutdown()
{
    for (int i = 0; i < MAX_LAYERS; i++)
        db63ReleaseLayer(i);
    if (g_db63Program)
        glDeleteProgram(g_db63Program);
    g_db63Program = 0;
}
