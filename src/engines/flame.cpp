// Fractal flame engine (see flame.h).
#include "engines/flame.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "engines/engine_gl.h"
#include "state/layer_state.h"
#include "state/view_state.h"

// Draws a fractal flame layer as an image that builds up over many frames. flameInit makes the
// programs; then, once a frame, flamePreRender picks the first enabled flame layer, compares its
// settings with the last record, clears, warps or fades the accumulation, computes random walks
// into a table, plots them additively as points and tone maps the sum into the display texture.
// Outside code reads that texture together with the camera globals. The accumulation, the burst
// counter and the change record are shared by whichever layer is active. After flameCleanup the
// engine stays idle until flameInit runs again.
bool g_flameNeedsClear = true;
// A request to start a burst. It stays up until a frame that has points to plot and a walk table
// to put them in.
bool g_flameDoBurst = false;
// Index into layers, or -1 when no flame is shown.
int g_flameActiveLayer = -1;
// Do not keep copies of these names: a resize replaces both textures, and a reprojection swaps the
// accumulation with another one.
unsigned int g_texFlameDisplay = 0, g_texFlameAccum = 0;
// Size the targets were made for; 0 makes the next pre-render build them.
int g_flameW = 0, g_flameH = 0;
// A flame point p lands at clip (p - offset) * scale, with x then divided by the aspect.
float g_flameCamScale = 1.0f, g_flameCamOffX = 0.0f, g_flameCamOffY = 0.0f, g_flameCamAspect = 1.0f;
// 0 marks a program that failed or is not built. The first three are required for drawing; the
// last serves camera moves only.
unsigned int g_flameSplatProgram = 0, g_flameDecayProgram = 0, g_flameToneProgram = 0, g_flameReprojProgram = 0;

// FLAME_VARIATION names the variation: the uniform, or a number in a
// program made for one variation (a software renderer runs every branch of
// a chain of ifs, so one program a variation keeps a walk cheap).
const char* const FLAME_VARIATIONS_GLSL = R"(
#ifndef FLAME_VARIATION
#define FLAME_VARIATION uVariation
#endif
uniform int uVariation;
uniform int uJulianPower;
uniform float uCurlC1, uCurlC2, uRings2Val, uFan2Size, uNgonSides, uNgonPower, uNgonCircle, uNgonCorners;
vec2 applyVariation(vec2 p, float r1, float r2) {
    const float PI = 3.14159265;
    float x = p.x, y = p.y;
    float rr = dot(p, p), r = sqrt(rr), th = atan(y, x);
    int v = FLAME_VARIATION;
    if (v == 1) return vec2(sin(x), sin(y));
    if (v == 2) return p / max(rr, 1e-6);
    if (v == 3) { float s = sin(rr), c = cos(rr); return vec2(x * s - y * c, x * c + y * s); }
    if (v == 4) return vec2(x * x - y * y, 2.0 * x * y) / max(r, 1e-6);
    if (v == 5) return vec2(th / PI, r - 1.0);
    if (v == 6) return r * vec2(sin(th * r), -cos(th * r));
    if (v == 7) return th / PI * vec2(sin(PI * r), cos(PI * r));
    if (v == 8) return vec2(cos(th) + sin(r), sin(th) - cos(r)) / max(r, 1e-6);
    if (v == 9 || v == 10) {
        float P = float(max(uJulianPower, 2));
        float branch = floor(r1 * abs(P));
        float lambda = (v == 10 && r2 < 0.5) ? -1.0 : 1.0;
        float a = (lambda * th + 2.0 * PI * branch) / P;
        return pow(max(r, 1e-6), P * 0.5) * vec2(cos(a), sin(a));
    }
    if (v == 11) return 4.0 / (rr + 4.0) * p;
    if (v == 12) {
        float re = 1.0 + uCurlC1 * x + uCurlC2 * (x * x - y * y);
        float im = uCurlC1 * y + 2.0 * uCurlC2 * x * y;
        float d = max(re * re + im * im, 1e-6);
        return vec2(x * re + y * im, y * re - x * im) / d;
    }
    if (v == 13) {
        float q = uRings2Val * uRings2Val + 1e-6;
        float t = r - 2.0 * q * floor((r + q) / (2.0 * q)) + r * (1.0 - q);
        return t * vec2(sin(th), cos(th));
    }
    if (v == 14) {
        float d = PI * uFan2Size * uFan2Size + 1e-6;
        float t = th - d * floor(th / d);
        float a = t > d * 0.5 ? th - d * 0.5 : th + d * 0.5;
        return r * vec2(sin(a), cos(a));
    }
    if (v == 15) {
        float s = max(uNgonSides, 3.0), q = 2.0 * PI / s;
        float t3 = th - q * floor(th / q);
        float t4 = t3 > q * 0.5 ? t3 : t3 - q;
        float k = (uNgonCorners * (1.0 / cos(t4) - 1.0) + uNgonCircle) / pow(max(r, 1e-6), uNgonPower);
        return k * p;
    }
    if (v == 16) {
        float m = 0.5 * (sqrt(max(rr + 1.0 + 2.0 * x, 0.0)) + sqrt(max(rr + 1.0 - 2.0 * x, 0.0)));
        m = max(m, 1.0 + 1e-10);
        float u = 2.0 / PI * asin(clamp(x / m, -1.0, 1.0));
        float w = 2.0 / PI * log(max(m + sqrt(max(m - 1.0, 0.0)), 1e-6));
        return vec2(u, y < 0.0 ? -w : w);
    }
    return p;
}
)";

namespace {

// The walks run in the fragment stage, one a texel of a walk table
// FLAME_WALK_WIDTH wide (walk number = y * width + x): the fragment stage is
// spread over every thread of a software renderer where the vertex stage is
// not. Each texel keeps where its walk lands (clip x, y, or far outside)
// and its colour packed as a 24-bit integer; the plot stage then draws one
// point a walk from the table.
constexpr int FLAME_WALK_WIDTH = 1024;

// The version line must stay first, as buildSplatProgram inserts a define after the first line
// break. The arrays are sized for three transforms, the most flameTransformCount returns. rand
// advances the seed on each call, so the order of the draws is part of the picture, and its result
// can reach exactly 1.
const char* const SPLAT_FS_HEAD = R"(#version 330 core
uniform int uNumPoints, uFrame, uNumTransforms, uWarmup;
uniform float uTransforms[24]; // per transform: rotation, scale, tx, ty, red, green, blue, weight
// per transform, made once on the CPU: the rotation and scale as (scale cos, scale sin) and the translation
uniform vec4 uXform[3];
// per transform, the sum of the normalised weights up to it (-1 past the count)
uniform vec3 uCumWeight;
uniform float uScale, uAspect;
uniform vec2 uOffset;
out vec4 walkOut;
uint pcg(uint v) {
    uint state = v * 747796405u + 2891336453u;
    uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}
float rand(inout uint seed) {
    seed = pcg(seed);
    return float(seed) / 4294967295.0;
}
)";

// One chaos-game walk a texel.
const char* const SPLAT_FS_MAIN = R"(
void main() {
    int walk = int(gl_FragCoord.y) * 1024 + int(gl_FragCoord.x);
    if (walk >= uNumPoints) { walkOut = vec4(-10.0, -10.0, 0.0, 0.0); return; }
    uint seed = uint(walk) * 1009u + uint(uFrame) * 7919u + 12345u;
    vec2 p;
    p.x = 4.0 * rand(seed) - 2.0;
    p.y = 4.0 * rand(seed) - 2.0;
    vec3 col = vec3(0.5);
    int iterations = min(uWarmup + 1, 256);
    for (int k = 0; k < 256; k++) {
        if (k >= iterations) break;
        float r = rand(seed);
        // the first transform whose running weight reaches r (selects, not a loop)
        int chosen = uCumWeight.x >= r ? 0 : (uCumWeight.y >= r ? 1 : (uCumWeight.z >= r ? 2 : uNumTransforms - 1));
        // (each transform's values by a choice among constants: an index
        // that differs from pixel to pixel would gather every value)
        vec4 m = chosen == 0 ? uXform[0] : (chosen == 1 ? uXform[1] : uXform[2]);
        vec3 tc = chosen == 0 ? vec3(uTransforms[4], uTransforms[5], uTransforms[6])
                : (chosen == 1 ? vec3(uTransforms[12], uTransforms[13], uTransforms[14])
                               : vec3(uTransforms[20], uTransforms[21], uTransforms[22]));
        p = vec2(p.x * m.x - p.y * m.y, p.x * m.y + p.y * m.x) + m.zw;
        if (FLAME_VARIATION > 0) {
            float r1 = 0.0, r2 = 0.0;
            if (FLAME_VARIATION == 9 || FLAME_VARIATION == 10) { r1 = rand(seed); r2 = rand(seed); }
            p = applyVariation(p, r1, r2);
        }
        col = (col + tc) * 0.5;
    }
    vec2 clip = (p - uOffset) * uScale;
    clip.x /= max(uAspect, 0.001);
    bool off = !(abs(clip.x) <= 1.5 && abs(clip.y) <= 1.5);
    ivec3 c8 = ivec3(clamp(col, 0.0, 1.0) * 255.0 + 0.5);
    walkOut = vec4(off ? vec2(-10.0) : clip, float(c8.r * 65536 + c8.g * 256 + c8.b), 1.0);
}
)";

// One point a walk, where the walk table says.
const char* const PLOT_VS = R"(#version 330 core
uniform sampler2D uWalks;
flat out vec3 vColor; // (a point has one colour: nothing to interpolate)
void main() {
    vec4 w = texelFetch(uWalks, ivec2(gl_VertexID % 1024, gl_VertexID / 1024), 0);
    int c = int(w.z);
    vColor = vec3(float((c >> 16) & 255), float((c >> 8) & 255), float(c & 255)) / 255.0;
    gl_Position = vec4(w.xy, 0.0, 1.0);
    gl_PointSize = 1.0;
}
)";

// The output is added to the accumulation by one-to-one blending, so a texel holds the sum of the
// colours of the points that hit it.
const char* const PLOT_FS = R"(#version 330 core
flat in vec3 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor, 1.0); }
)";

// Shared by the passes that draw the quad. It maps clip -1..1 to texture 0..1, so the corner (-1,
// 1) becomes (0, 1).
const char* const QUAD_VS = R"(#version 330 core
layout(location = 0) in vec2 aPos;
out vec2 vUv;
void main() { vUv = aPos * 0.5 + 0.5; gl_Position = vec4(aPos, 0.0, 1.0); }
)";

const char* const DECAY_FS = R"(#version 330 core
uniform float uDecay;
out vec4 fragColor;
void main() { fragColor = vec4(uDecay, uDecay, uDecay, 1.0); }
)";

// Log-density tone map (a brightness of 0 from a file counts as a tiny one).
const char* const TONE_FS = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uAccum;
uniform float uBrightness; // at least 1e-4
uniform float uLogBright;  // log(1 + uBrightness)
uniform float uInvGamma;   // 1 / gamma, gamma at least 0.1
out vec4 fragColor;
void main() {
    vec4 a = texture(uAccum, vUv);
    float density = (a.r + a.g + a.b) / 3.0;
    if (density < 0.001) { fragColor = vec4(0.0); return; }
    vec3 colour = a.rgb / (3.0 * density);
    float ld = log(1.0 + density * uBrightness) / uLogBright;
    ld = pow(max(ld, 0.0), uInvGamma);
    fragColor = vec4(colour * ld, ld);
}
)";

const char* const REPROJ_FS = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uOldAccum;
uniform float uOldScale, uOldAspect, uNewScale, uNewAspect;
uniform vec2 uOldOffset, uNewOffset;
out vec4 fragColor;
void main() {
    vec2 c = 2.0 * (vUv - 0.5);
    vec2 world = vec2(c.x * uNewAspect / max(uNewScale, 0.001) + uNewOffset.x, c.y / max(uNewScale, 0.001) + uNewOffset.y);
    vec2 old = vec2((world.x - uOldOffset.x) * uOldScale / max(uOldAspect, 0.001), (world.y - uOldOffset.y) * uOldScale);
    vec2 oldUV = old * 0.5 + 0.5;
    if (oldUV.x < 0.0 || oldUV.x > 1.0 || oldUV.y < 0.0 || oldUV.y > 1.0) { fragColor = vec4(0.0); return; }
    fragColor = texture(uOldAccum, oldUV);
}
)";

// Holds no attributes, since PLOT_VS works from gl_VertexID alone; a core profile still needs a
// vertex array bound to draw.
GLuint g_flameVAO = 0;
// The accumulation and reprojection targets trade places in reproject, so both must have the same
// size and format.
GLuint g_fboFlameAccum = 0, g_fboFlameDisplay = 0, g_fboFlameReproj = 0, g_texFlameReproj = 0;
GLuint g_flamePlotProgram = 0;
// Batches of a fresh image's burst still to splat, and how many a running
// frame splats at most (the burst is spread over a few frames so an edit
// never stalls the show; a paused frame splats it whole).
constexpr int FLAME_BURST_BATCHES = 20;
// A burst of 20 batches at 4 a frame lasts five running frames.
constexpr int FLAME_BURST_PER_FRAME = 4;
int g_flameBurstLeft = 0;
// Walk programs made for one variation each (0..16), built on first use.
constexpr int FLAME_VARIATION_COUNT = 17;
GLuint g_flameVariationPrograms[FLAME_VARIATION_COUNT] = {};

// A negative variation adds no define, so the shader falls back to the uVariation uniform and can
// serve any variation. Returns 0 when a stage or the link fails; the stages are freed by flameLink
// in either case.
GLuint buildSplatProgram(int variation)
{
    std::string head = SPLAT_FS_HEAD;
    if (variation >= 0) {
        // The define goes right after the version line.
        const size_t eol = head.find('\n') + 1;
        // GLSL allows nothing but comments and blanks ahead of the version directive, and the
        // define must come before the #ifndef that tests it.
        head.insert(eol, "#define FLAME_VARIATION " + std::to_string(variation) + "\n");
    }
    const std::string splat = head + FLAME_VARIATIONS_GLSL + SPLAT_FS_MAIN;
    return flameLink(flameCompile(QUAD_VS, GL_VERTEX_SHADER, "flameSplatV"),
                     flameCompile(splat.c_str(), GL_FRAGMENT_SHADER, "flameSplatF"), "flameSplat");
}

// The walk program of a variation: its own, or the general one.
GLuint splatProgramFor(int variation)
{
    // Numbers outside 0..16 go to the general program, whose applyVariation returns the point
    // unchanged for them.
    if (variation < 0 || variation >= FLAME_VARIATION_COUNT)
        return g_flameSplatProgram;
    // A reference, so a program built here is kept in the table for later frames.
    GLuint& p = g_flameVariationPrograms[variation];
    if (!p)
        p = buildSplatProgram(variation);
    // If the special program did not build, the general one draws the same variation through its
    // uniform.
    return p ? p : g_flameSplatProgram;
}
GLuint g_fboFlameWalks = 0, g_texFlameWalks = 0;
// Rows the table has room for, which may be more than the current frame fills.
int g_flameWalkRows = 0;

// A walk table with room for `points` walks.
bool ensureWalkTable(int points)
{
    // Rounds up: 2500 points need (2500 + 1023) / 1024 = 3 rows.
    const int rows = std::max(1, (points + FLAME_WALK_WIDTH - 1) / FLAME_WALK_WIDTH);
    // The table only grows here, so a point count that goes up and down with the zoom does not
    // reallocate it each time.
    if (g_fboFlameWalks && rows <= g_flameWalkRows)
        return true;
    engineDeleteTarget(&g_fboFlameWalks, &g_texFlameWalks);
    // Reset before the new target is made, so a failure cannot leave the old capacity on record.
    g_flameWalkRows = 0;
    // Full floats are needed because a colour is packed into one channel: values up to 16777215
    // are exact in 32 bits and would not fit a half float.
    if (!engineCreateTarget(&g_fboFlameWalks, &g_texFlameWalks, FLAME_WALK_WIDTH, rows, GL_RGBA32F, GL_NEAREST))
        return false;
    g_flameWalkRows = rows;
    return true;
}

// The previous frame's values for change detection.
struct FlamePrev {
    // False until a first detection, which then reports a structural change whatever the values
    // are.
    bool valid = false;
    int numT = 0, var = 0, jPow = 0, iter = 0;
    float curlC1 = 0, curlC2 = 0, r2Val = 0, f2Size = 0, ngSides = 0, ngPower = 0, ngCircle = 0, ngCorners = 0;
    float rot[3] = {}, scl[3] = {}, tx[3] = {}, ty[3] = {};
    // A scale of 0 marks that there is no earlier camera; flamePreRender does not reproject from
    // it.
    FlameCamera camera = {0.0f, 0.0f, 0.0f, 1.0f};
};
FlamePrev g_prev;
FlameCamera g_lastCamera = {0.0f, 0.0f, 0.0f, 1.0f}; // the camera before the last detection

// The row count goes to 0 along with the walk table so that the two stay in step.
void deleteTargets()
{
    engineDeleteTarget(&g_fboFlameWalks, &g_texFlameWalks);
    g_flameWalkRows = 0;
    engineDeleteTarget(&g_fboFlameAccum, &g_texFlameAccum);
    engineDeleteTarget(&g_fboFlameDisplay, &g_texFlameDisplay);
    engineDeleteTarget(&g_fboFlameReproj, &g_texFlameReproj);
}

void makeTargets(int W, int H)
{
    deleteTargets();
    // Half floats let sums grow past 1, which the logarithmic tone map relies on.
    engineCreateTarget(&g_fboFlameAccum, &g_texFlameAccum, W, H, GL_RGBA16F, GL_LINEAR);
    engineCreateTarget(&g_fboFlameDisplay, &g_texFlameDisplay, W, H, GL_RGBA16F, GL_LINEAR);
    engineCreateTarget(&g_fboFlameReproj, &g_texFlameReproj, W, H, GL_RGBA16F, GL_LINEAR);
    if (g_texFlameDisplay) {
        // Must be bound again: the texture made last is the one still bound. The display texture
        // alone repeats at its edges, the others clamp.
        glBindTexture(GL_TEXTURE_2D, g_texFlameDisplay);
        glSetTextureSampling(GL_LINEAR, GL_REPEAT, GL_REPEAT);
    }
    g_flameNeedsClear = true;
    g_flameW = W;
    g_flameH = H;
    logInfo(LOG_CH_FLAME, "[Flame] FBOs resized: %dx%d\n", W, H);
    fflush(stdout);
}

// Expects the shared vertex array to feed positions to attribute 0, as QUAD_VS declares: two
// triangles, six vertices.
void drawQuad()
{
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// These setters act on the program in use, so `p` must be current. An unknown name gives location
// -1, which GL ignores; the special walk programs need this, as they may lack uVariation and other
// variations' parameters.
void setFloat(GLuint p, const char* name, float v) { glUniform1f(glGetUniformLocation(p, name), v); }
void setInt(GLuint p, const char* name, int v) { glUniform1i(glGetUniformLocation(p, name), v); }
void setVec2(GLuint p, const char* name, float a, float b) { glUniform2f(glGetUniformLocation(p, name), a, b); }

// Redraws the accumulation as the new camera would see it, which keeps the brightness gathered so
// far. It restores only the framebuffer binding; viewport, blending, clear colour and program stay
// changed, so the caller saves what it needs first.
void reproject(const FlameCamera& from, const FlameCamera& to, int W, int H)
{
    GLint prev = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prev);
    glBindFramebuffer(GL_FRAMEBUFFER, g_fboFlameReproj);
    glViewport(0, 0, W, H);
    // The warped values have to replace the target's contents, not blend with them.
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    const GLuint p = g_flameReprojProgram;
    glUseProgram(p);
    // Sampling uses unit 25, and unit 0 is made active again afterwards for code that expects it.
    glActiveTexture(GL_TEXTURE0 + 25);
    glBindTexture(GL_TEXTURE_2D, g_texFlameAccum);
    glActiveTexture(GL_TEXTURE0);
    setInt(p, "uOldAccum", 25);
    setFloat(p, "uOldScale", from.scale);
    setVec2(p, "uOldOffset", from.offX, from.offY);
    setFloat(p, "uOldAspect", from.aspect);
    setFloat(p, "uNewScale", to.scale);
    setVec2(p, "uNewOffset", to.offX, to.offY);
    setFloat(p, "uNewAspect", to.aspect);
    drawQuad();
    // Swapping names avoids a copy back. Framebuffer and texture must be swapped together or the
    // pair would no longer match.
    std::swap(g_fboFlameAccum, g_fboFlameReproj);
    std::swap(g_texFlameAccum, g_texFlameReproj);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)prev);
}

} // namespace

// ---------------------------------------------------------------------------
// CPU side
// ---------------------------------------------------------------------------

int flameTransformCount(const LayerState& L) { return std::clamp(L.ifsNumT, 1, 3); }

// Fits the view to the box around the translations of the transforms in use. Translations (-1, 0)
// and (1, 0) give an extent of 2, so at zoom 1 with freq equal to homeFreq the scale is 0.8 and
// they land at clip x -0.8 and 0.8 when the aspect is 1.
FlameCamera flameCamera(const LayerState& L, float zoom, float aspect)
{
    const int n = flameTransformCount(L);
    float x0 = L.ifsTx[0], x1 = L.ifsTx[0], y0 = L.ifsTy[0], y1 = L.ifsTy[0];
    for (int t = 1; t < n; t++) {
        x0 = std::min(x0, L.ifsTx[t]);
        x1 = std::max(x1, L.ifsTx[t]);
        y0 = std::min(y0, L.ifsTy[t]);
        y1 = std::max(y1, L.ifsTy[t]);
    }
    // A single transform, or several at one place, has no extent; the floor of 0.1 avoids the
    // division by zero and caps the base scale at 16.
    const float extent = std::max(std::max(x1 - x0, y1 - y0), 0.1f);
    FlameCamera c;
    c.scale = 1.6f / extent * zoom * L.freq / std::max(L.homeFreq, 0.01f);
    // The layer's offset is subtracted, so raising it moves the picture towards positive x.
    c.offX = 0.5f * (x0 + x1) - L.offX;
    c.offY = 0.5f * (y0 + y1) - L.offY;
    c.aspect = aspect;
    return c;
}

// Density is kept when zooming in by plotting zoom squared times as many points: 200 thousand at
// zoom 2 become 800000. Zooming out below 1 does not reduce the count.
int flamePointCount(int ptsK, float zoom)
{
    const double n = (double)ptsK * 1000.0 * std::max((double)zoom * zoom, 1.0);
    // Written as a negation so that a result that is not a number also gives 0.
    if (!(n > 0.0))
        return 0;
    // Compared as a double first, because converting a value too large for an int is undefined.
    return n >= 4000000.0 ? 4000000 : (int)n;
}

// Turns the weights into running sums that the shader compares with a random number in 0..1.
// Weights 1, 1, 2 give 0.25, 0.5, 1; two transforms weighing 1 and 3 give 0.25, 1, -1.
void flameCumulativeWeights(const LayerState& L, float out[3])
{
    // The same float steps in the same order as a walk once made them.
    const int n = flameTransformCount(L);
    float w[3], sum = 0.0f;
    for (int t = 0; t < 3; t++) {
        const float x = L.ifsW[t];
        // A used transform weighs at least 0.001, so zero and negative weights still get picked
        // now and then.
        w[t] = t < n ? (x > 0.001f ? x : 0.001f) : 0.0f; // (not a number counts as the least)
        sum += w[t];
    }
    const float div = sum > 0.001f ? sum : 0.001f;
    float acc = 0.0f;
    for (int t = 0; t < 3; t++) {
        acc += w[t] / div;
        // No random number is as low as -1, so an unused slot cannot be chosen. Should rounding
        // leave the last sum just under 1, the shader falls back to the last used transform.
        out[t] = t < n ? acc : -1.0f;
    }
}

// 0 and below mean the default of 20, while 1 is raised to 5 and 500 lowered to 200. The shader
// runs one step more than this before the point is kept.
int flameWarmup(int iter) { return iter <= 0 ? 20 : std::clamp(iter, 5, 200); }

// Lays out four floats a transform in the order uXform expects: scale * cos, scale * sin, then the
// translation. The angle is in radians. Doing this once on the CPU spares the shader trigonometry
// at each step of each walk.
void flameTransformMatrices(const LayerState& L, float out[12])
{
    // Slots past the transform count are filled too; the weights keep the shader from choosing
    // them.
    for (int t = 0; t < 3; t++) {
        const float c = std::cos(L.ifsRot[t]), s = std::sin(L.ifsRot[t]);
        out[4 * t + 0] = c * L.ifsScl[t];
        out[4 * t + 1] = s * L.ifsScl[t];
        out[4 * t + 2] = L.ifsTx[t];
        out[4 * t + 3] = L.ifsTy[t];
    }
}

// Compares and then overwrites the record, so it should be called once a frame: a second call with
// the same input reports no change. Colours and weights are not compared, so editing them does not
// restart the image; new points simply mix in as the old ones fade.
FlameChange flameDetectChange(const LayerState& L, const FlameCamera& cam)
{
    FlamePrev& p = g_prev;
    bool structural = !p.valid || flameTransformCount(L) != p.numT || L.ifsVar != p.var || L.ifsJPow != p.jPow ||
                      L.iter != p.iter || L.ifsCurlC1 != p.curlC1 || L.ifsCurlC2 != p.curlC2 || L.ifsR2Val != p.r2Val ||
                      L.ifsF2Size != p.f2Size || (float)L.ifsNgSides != p.ngSides || L.ifsNgPower != p.ngPower ||
                      L.ifsNgCircle != p.ngCircle || L.ifsNgCorners != p.ngCorners;
    // While the layer dances its transforms are not compared, or their motion would clear the
    // image on each frame. They are still recorded below, so when the dance ends they are compared
    // with the last frame and not with values from before it.
    if (!L.dance)
        for (int t = 0; t < 3; t++)
            structural = structural || L.ifsRot[t] != p.rot[t] || L.ifsScl[t] != p.scl[t] || L.ifsTx[t] != p.tx[t] ||
                         L.ifsTy[t] != p.ty[t];
    const bool camera = std::fabs(cam.scale - p.camera.scale) > 0.0001f ||
                        std::fabs(cam.offX - p.camera.offX) > 0.0001f ||
                        std::fabs(cam.offY - p.camera.offY) > 0.0001f ||
                        std::fabs(cam.aspect - p.camera.aspect) > 0.001f;
    // Must be saved before the record is overwritten: flamePreRender reprojects from this camera.
    g_lastCamera = p.camera;
    p.valid = true;
    p.numT = flameTransformCount(L);
    p.var = L.ifsVar;
    p.jPow = L.ifsJPow;
    p.iter = L.iter;
    p.curlC1 = L.ifsCurlC1;
    p.curlC2 = L.ifsCurlC2;
    p.r2Val = L.ifsR2Val;
    p.f2Size = L.ifsF2Size;
    p.ngSides = (float)L.ifsNgSides;
    p.ngPower = L.ifsNgPower;
    p.ngCircle = L.ifsNgCircle;
    p.ngCorners = L.ifsNgCorners;
    for (int t = 0; t < 3; t++) {
        p.rot[t] = L.ifsRot[t];
        p.scl[t] = L.ifsScl[t];
        p.tx[t] = L.ifsTx[t];
        p.ty[t] = L.ifsTy[t];
    }
    p.camera = cam;
    // A structural change outranks a camera move, since warping an image of another shape would be
    // useless.
    if (structural)
        return FLAME_STRUCTURE;
    return camera ? FLAME_CAMERA : FLAME_UNCHANGED;
}

// A default record is not valid, so the next detection reports a structural change.
void flameResetChangeDetection() { g_prev = FlamePrev(); }

// ---------------------------------------------------------------------------
// GL
// ---------------------------------------------------------------------------

unsigned int flameCompile(const char* source, unsigned int stage, const char* name)
{
    return engineCompileStage((GLenum)stage, source, name, "[Flame] %s compile FAIL: %s\n", 512);
}

// No geometry stage and no captured outputs, so both stages are needed: if either failed to
// compile and is 0, the result is 0.
unsigned int flameLink(unsigned int vertex, unsigned int fragment, const char* name)
{
    return engineLinkProgram(vertex, 0, fragment, name, "[Flame] %s link FAIL: %s\n", 512);
}

// Needs a current GL context. The general walk program is built here; those for single variations
// wait until splatProgramFor asks for them.
void flameInit()
{
    g_flameSplatProgram = buildSplatProgram(-1);
    g_flamePlotProgram = flameLink(flameCompile(PLOT_VS, GL_VERTEX_SHADER, "flamePlotV"),
                                   flameCompile(PLOT_FS, GL_FRAGMENT_SHADER, "flamePlotF"), "flamePlot");
    if (!g_flamePlotProgram && g_flameSplatProgram) {
        glDeleteProgram(g_flameSplatProgram); // the walks cannot be plotted
        // Zeroing this name is what switches the engine off, because flamePreRender tests it and
        // not the plot program.
        g_flameSplatProgram = 0;
    }
    g_flameDecayProgram = flameLink(flameCompile(QUAD_VS, GL_VERTEX_SHADER, "flameDecayV"),
                                    flameCompile(DECAY_FS, GL_FRAGMENT_SHADER, "flameDecayF"), "flameDecay");
    g_flameToneProgram = flameLink(flameCompile(QUAD_VS, GL_VERTEX_SHADER, "flameToneV"),
                                   flameCompile(TONE_FS, GL_FRAGMENT_SHADER, "flameToneF"), "flameTone");
    g_flameReprojProgram = flameLink(flameCompile(QUAD_VS, GL_VERTEX_SHADER, "flameReprojV"),
                                     flameCompile(REPROJ_FS, GL_FRAGMENT_SHADER, "flameReprojF"), "flameReproj");
    glGenVertexArrays(1, &g_flameVAO);
    if (g_flameSplatProgram && g_flameDecayProgram && g_flameToneProgram && g_flameReprojProgram)
        logInfo(LOG_CH_FLAME, "[Flame] GPU flame engine initialized (with reprojection)\n");
    else
        logWarn(LOG_CH_FLAME, "[Flame] WARNING: shader compilation failed\n");
    g_flameNeedsClear = true;
    flameResetChangeDetection();
    fflush(stdout);
}

// Order matters throughout: the camera comes before change detection, state is saved before any
// pass, reprojection precedes binding the accumulation, and the tone map comes last. On leaving,
// framebuffer, viewport and blending are put back, but the current program is not, and no vertex
// array is bound.
void flamePreRender(int W, int H, float time, float aspect, float zoomValue)
{
    // The reprojection program is not required here; it is tested where a camera move would use
    // it.
    if (!g_flameSplatProgram || !g_flameDecayProgram || !g_flameToneProgram)
        return;
    // Cleared on each frame so that a layer switched off or deleted does not stay marked as
    // active.
    g_flameActiveLayer = -1;
    const int count = std::clamp(layerCount, 0, 16);
    for (int i = 0; i < count; i++)
        if (layers[i].enabled && layers[i].type == LT_IFS && layers[i].ifsFlame) {
            // The first match wins, so further flame layers share this one's picture.
            g_flameActiveLayer = i;
            break;
        }
    if (g_flameActiveLayer < 0 || W <= 0 || H <= 0)
        return;
    const LayerState& L = layers[g_flameActiveLayer];

    if (W != g_flameW || H != g_flameH || !g_fboFlameAccum || !g_fboFlameDisplay || !g_fboFlameReproj)
        makeTargets(W, H);

    const FlameCamera cam = flameCamera(L, zoomValue, aspect);
    const FlameChange change = flameDetectChange(L, cam);
    bool reprojectNow = false;
    if (change == FLAME_STRUCTURE) {
        g_flameNeedsClear = true;
    } else if (change == FLAME_CAMERA && g_lastCamera.scale > 0.001f && g_flameReprojProgram) {
        g_flameNeedsClear = false;
        reprojectNow = true;
    }
    // Published for the pattern programs, which must map the display texture with the same camera.
    g_flameCamAspect = cam.aspect;
    g_flameCamScale = cam.scale;
    g_flameCamOffX = cam.offX;
    g_flameCamOffY = cam.offY;

    // Taken before reproject, which already changes the viewport and the blending.
    GLint prevFbo = 0, srcRGB = 0, dstRGB = 0, viewport[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prevFbo);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &srcRGB);
    glGetIntegerv(GL_BLEND_DST_RGB, &dstRGB);
    // Has to come before the accumulation is bound, since it swaps the framebuffer names.
    if (reprojectNow)
        reproject(g_lastCamera, cam, W, H);

    glBindFramebuffer(GL_FRAMEBUFFER, g_fboFlameAccum);
    glViewport(0, 0, W, H);
    // While paused the image holds, unless it has to start afresh.
    const bool grow = !paused || g_flameNeedsClear;
    if (!g_flameNeedsClear) {
        if (grow) {
            glEnable(GL_BLEND);
            // Result = stored value * shader output, so the fade happens in place without reading
            // the texture.
            glBlendFunc(GL_ZERO, GL_SRC_COLOR);
            glUseProgram(g_flameDecayProgram);
            setFloat(g_flameDecayProgram, "uDecay", L.ifsDecay);
            drawQuad();
        }
    } else {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // The request is spent here, and the burst request that replaces it fills the empty image
        // quickly.
        g_flameNeedsClear = false;
        g_flameDoBurst = true;
    }

    const int points = flamePointCount(L.ifsPtsK, zoomValue);
    // Tested in this order, no table is made for a paused or empty frame. If the table cannot be
    // made, the points are skipped and the tone map still runs.
    if (grow && points > 0 && ensureWalkTable(points)) {
        const GLuint p = splatProgramFor(L.ifsVar);
        glUseProgram(p);
        // Eight floats for each of three transforms, in the order the shader's uTransforms comment
        // gives; its colours are read at offsets 4 to 6.
        float xf[24];
        for (int t = 0; t < 3; t++) {
            const float v[8] = {L.ifsRot[t], L.ifsScl[t], L.ifsTx[t], L.ifsTy[t],
                                L.ifsCR[t],  L.ifsCG[t],  L.ifsCB[t], L.ifsW[t]};
            std::copy(v, v + 8, xf + 8 * t);
        }
        setInt(p, "uNumPoints", points);
        setInt(p, "uNumTransforms", flameTransformCount(L));
        setInt(p, "uVariation", L.ifsVar);
        setInt(p, "uJulianPower", L.ifsJPow);
        setFloat(p, "uCurlC1", L.ifsCurlC1);
        setFloat(p, "uCurlC2", L.ifsCurlC2);
        setFloat(p, "uRings2Val", L.ifsR2Val);
        setFloat(p, "uFan2Size", L.ifsF2Size);
        setFloat(p, "uNgonSides", (float)L.ifsNgSides);
        setFloat(p, "uNgonPower", L.ifsNgPower);
        setFloat(p, "uNgonCircle", L.ifsNgCircle);
        setFloat(p, "uNgonCorners", L.ifsNgCorners);
        glUniform1fv(glGetUniformLocation(p, "uTransforms"), 24, xf);
        float m[12];
        flameTransformMatrices(L, m);
        glUniform4fv(glGetUniformLocation(p, "uXform"), 3, m);
        float cum[3];
        flameCumulativeWeights(L, cum);
        glUniform3fv(glGetUniformLocation(p, "uCumWeight"), 1, cum);
        setFloat(p, "uScale", cam.scale);
        setVec2(p, "uOffset", cam.offX, cam.offY);
        setFloat(p, "uAspect", cam.aspect);
        setInt(p, "uWarmup", flameWarmup(L.iter));
        // Looked up once, as it is the only walk uniform that changes between batches.
        const GLint frameLoc = glGetUniformLocation(p, "uFrame");
        glUseProgram(g_flamePlotProgram);
        setInt(g_flamePlotProgram, "uWalks", 24);
        // Both shaders spell the table width out as 1024, so FLAME_WALK_WIDTH cannot be changed
        // alone.
        const int rows = (points + FLAME_WALK_WIDTH - 1) / FLAME_WALK_WIDTH;
        // A new request restarts the count even if an earlier burst is unfinished.
        if (g_flameDoBurst)
            g_flameBurstLeft = FLAME_BURST_BATCHES;
        g_flameDoBurst = false;
        int batches = 1, first = 0;
        if (g_flameBurstLeft > 0) {
            // A running burst goes 20, 16, 12, 8, 4, 0 with `first` at 0, 4, 8, 12, 16. Paused,
            // what is left is done at once, since a paused frame does not grow the image again.
            batches = paused ? g_flameBurstLeft : std::min(g_flameBurstLeft, FLAME_BURST_PER_FRAME);
            first = FLAME_BURST_BATCHES - g_flameBurstLeft;
            g_flameBurstLeft -= batches;
        }
        for (int k = first; k < first + batches; k++) {
            // The walks of the batch into the table ...
            glBindFramebuffer(GL_FRAMEBUFFER, g_fboFlameWalks);
            // Covers only the rows this frame needs, even if the table is taller; surplus texels
            // of the last row are marked as far outside by the shader.
            glViewport(0, 0, FLAME_WALK_WIDTH, rows);
            // Positions and packed colours must be stored exactly, so blending has to be off for
            // this half of the batch.
            glDisable(GL_BLEND);
            glUseProgram(p);
            // The batch number shifts the seed so that batches of one frame differ: at time 2 s
            // the first four use 120, 133, 146 and 159.
            glUniform1i(frameLoc, (int)(time * 60.0f) + 13 * k);
            drawQuad();
            // ... and one point each into the accumulation.
            glBindFramebuffer(GL_FRAMEBUFFER, g_fboFlameAccum);
            glViewport(0, 0, W, H);
            glEnable(GL_BLEND);
            // Plain addition makes overlapping points add up, which is the density the tone map
            // measures.
            glBlendFunc(GL_ONE, GL_ONE);
            glUseProgram(g_flamePlotProgram);
            glActiveTexture(GL_TEXTURE0 + 24);
            glBindTexture(GL_TEXTURE_2D, g_texFlameWalks);
            glActiveTexture(GL_TEXTURE0);
            // Without this GL ignores gl_PointSize and takes the size from its own point state.
            glEnable(GL_PROGRAM_POINT_SIZE);
            glBindVertexArray(g_flameVAO);
            glDrawArrays(GL_POINTS, 0, points);
            glDisable(GL_PROGRAM_POINT_SIZE);
        }
    }

    // Tone map into the display texture.
    glBindFramebuffer(GL_FRAMEBUFFER, g_fboFlameDisplay);
    glViewport(0, 0, W, H);
    // This pass also runs while paused, so edits to brightness and gamma show on a held image.
    glDisable(GL_BLEND);
    glUseProgram(g_flameToneProgram);
    glActiveTexture(GL_TEXTURE0 + 24);
    // Takes over unit 24 from the walk table, which is no longer needed in this frame.
    glBindTexture(GL_TEXTURE_2D, g_texFlameAccum);
    glActiveTexture(GL_TEXTURE0);
    setInt(g_flameToneProgram, "uAccum", 24);
    // At 0 the shader would divide by log(1) = 0, hence the floor.
    const float bright = std::max(L.ifsBright, 1e-4f);
    setFloat(g_flameToneProgram, "uBrightness", bright);
    // Dividing by this logarithm sends a density of 1 to exactly 1 at any brightness.
    setFloat(g_flameToneProgram, "uLogBright", std::log(1.0f + bright));
    setFloat(g_flameToneProgram, "uInvGamma", 1.0f / std::max(L.ifsGamma, 0.1f));
    drawQuad();

    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)prevFbo);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (blend)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    glBlendFunc((GLenum)srcRGB, (GLenum)dstRGB);
}

// Makes no GL call; the flags wait for a later flamePreRender.
void flameClearAccum()
{
    g_flameNeedsClear = true;
    g_flameDoBurst = true;
}

// Needs the GL context still current. Names are zeroed as they are freed, so calling it twice does
// no harm, and flameInit can start over from the state left here.
void flameCleanup()
{
    GLuint* programs[] = {&g_flameSplatProgram, &g_flamePlotProgram, &g_flameDecayProgram, &g_flameToneProgram,
                          &g_flameReprojProgram};
    for (GLuint* p : programs) {
        if (*p)
            glDeleteProgram(*p);
        *p = 0;
    }
    // Most of these may be 0, as only the variations that were shown have been built.
    for (GLuint& p : g_flameVariationPrograms) {
        if (p)
            glDeleteProgram(p);
        p = 0;
    }
    if (g_flameVAO)
        glDeleteVertexArrays(1, &g_flameVAO);
    g_flameVAO = 0;
    deleteTargets();
    g_flameW = g_flameH = 0;
    g_flameActiveLayer = -1;
    g_flameNeedsClear = true;
    g_flameDoBurst = false;
    // An unfinished burst is dropped, so it cannot carry over into a new start.
    g_flameBurstLeft = 0;
    flameResetChangeDetection();
}
