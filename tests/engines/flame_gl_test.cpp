// Fractal flame on the GPU: each variation's GLSL against a reference
// written from the table of variations, and the engine through the render
// graph (small tool set, 64x40): the first flame layer is served, a
// transform count from a file is clamped, the fade keeps or drops points,
// and a paused flame holds its image.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/clock.h"
#include "engine_fixture.h"
#include "engines/engine_gl.h"
#include "engines/flame.h"
#include "state/layer_state.h"
#include "state/view_state.h"

using namespace engine_test;

namespace {

constexpr float PI_F = 3.14159265f;

struct VarParams {
    int jPow = 3;
    float curlC1 = 0.5f, curlC2 = 0.2f, rings2 = 0.5f, fan2 = 0.5f;
    float ngSides = 5.0f, ngPower = 2.0f, ngCircle = 1.0f, ngCorners = 0.5f;
};

// The variations as the table gives them.
void reference(int v, float x, float y, float r1, float r2, const VarParams& k, float out[2])
{
    const float rr = x * x + y * y, r = std::sqrt(rr), th = std::atan2(y, x);
    auto set = [&](float a, float b) {
        out[0] = a;
        out[1] = b;
    };
    switch (v) {
    case 1: set(std::sin(x), std::sin(y)); break;
    case 2: set(x / std::max(rr, 1e-6f), y / std::max(rr, 1e-6f)); break;
    case 3: set(x * std::sin(rr) - y * std::cos(rr), x * std::cos(rr) + y * std::sin(rr)); break;
    case 4: set((x * x - y * y) / r, 2 * x * y / r); break;
    case 5: set(th / PI_F, r - 1); break;
    case 6: set(r * std::sin(th * r), -r * std::cos(th * r)); break;
    case 7: set(th / PI_F * std::sin(PI_F * r), th / PI_F * std::cos(PI_F * r)); break;
    case 8: set((std::cos(th) + std::sin(r)) / r, (std::sin(th) - std::cos(r)) / r); break;
    case 9:
    case 10: {
        const float P = (float)std::max(k.jPow, 2), branch = std::floor(r1 * P);
        const float lambda = (v == 10 && r2 < 0.5f) ? -1.0f : 1.0f;
        const float a = (lambda * th + 2 * PI_F * branch) / P, m = std::pow(r, P / 2);
        set(m * std::cos(a), m * std::sin(a));
        break;
    }
    case 11: set(4 / (rr + 4) * x, 4 / (rr + 4) * y); break;
    case 12: {
        const float re = 1 + k.curlC1 * x + k.curlC2 * (x * x - y * y), im = k.curlC1 * y + 2 * k.curlC2 * x * y;
        const float d = re * re + im * im;
        set((x * re + y * im) / d, (y * re - x * im) / d);
        break;
    }
    case 13: {
        const float q = k.rings2 * k.rings2 + 1e-6f;
        const float t = r - 2 * q * std::floor((r + q) / (2 * q)) + r * (1 - q);
        set(t * std::sin(th), t * std::cos(th));
        break;
    }
    case 14: {
        const float d = PI_F * k.fan2 * k.fan2 + 1e-6f, t = th - d * std::floor(th / d);
        const float a = t > d / 2 ? th - d / 2 : th + d / 2;
        set(r * std::sin(a), r * std::cos(a));
        break;
    }
    case 15: {
        const float q = 2 * PI_F / std::max(k.ngSides, 3.0f), t3 = th - q * std::floor(th / q);
        const float t4 = t3 > q / 2 ? t3 : t3 - q;
        const float f = (k.ngCorners * (1 / std::cos(t4) - 1) + k.ngCircle) / std::pow(r, k.ngPower);
        set(f * x, f * y);
        break;
    }
    case 16: {
        const float m = std::max(0.5f * (std::sqrt(rr + 1 + 2 * x) + std::sqrt(rr + 1 - 2 * x)), 1.0f);
        const float w = 2 / PI_F * std::log(m + std::sqrt(m - 1));
        set(2 / PI_F * std::asin(std::clamp(x / m, -1.0f, 1.0f)), y < 0 ? -w : w);
        break;
    }
    default: set(x, y); break;
    }
}

// Runs the engine's variation GLSL over the points through transform feedback.
std::vector<float> gpuVariation(int v, const std::vector<float>& pts, float r1, float r2, const VarParams& k)
{
    const std::string vs = std::string("#version 330 core\n") + FLAME_VARIATIONS_GLSL +
                           "layout(location = 0) in vec2 aP;\nuniform float uR1, uR2;\nout vec2 tfOut;\n"
                           "void main() { tfOut = applyVariation(aP, uR1, uR2); }\n";
    GLuint s = engineCompileStage(GL_VERTEX_SHADER, vs.c_str(), "variations", "[test] %s compile FAIL: %s\n", 1024);
    const char* const out[] = {"tfOut"};
    GLuint p = engineLinkProgram(s, 0, 0, "variations", "[test] %s link FAIL: %s\n", 1024, out, 1);
    EXPECT_NE(p, 0u);
    const int n = (int)pts.size() / 2;
    GLuint vaoP, in, res;
    glGenVertexArrays(1, &vaoP);
    glGenBuffers(1, &in);
    glGenBuffers(1, &res);
    glBindVertexArray(vaoP);
    glBindBuffer(GL_ARRAY_BUFFER, in);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(pts.size() * sizeof(float)), pts.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, res);
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, (GLsizeiptr)(pts.size() * sizeof(float)), nullptr, GL_STATIC_READ);
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "uVariation"), v);
    glUniform1i(glGetUniformLocation(p, "uJulianPower"), k.jPow);
    glUniform1f(glGetUniformLocation(p, "uCurlC1"), k.curlC1);
    glUniform1f(glGetUniformLocation(p, "uCurlC2"), k.curlC2);
    glUniform1f(glGetUniformLocation(p, "uRings2Val"), k.rings2);
    glUniform1f(glGetUniformLocation(p, "uFan2Size"), k.fan2);
    glUniform1f(glGetUniformLocation(p, "uNgonSides"), k.ngSides);
    glUniform1f(glGetUniformLocation(p, "uNgonPower"), k.ngPower);
    glUniform1f(glGetUniformLocation(p, "uNgonCircle"), k.ngCircle);
    glUniform1f(glGetUniformLocation(p, "uNgonCorners"), k.ngCorners);
    glUniform1f(glGetUniformLocation(p, "uR1"), r1);
    glUniform1f(glGetUniformLocation(p, "uR2"), r2);
    glEnable(GL_RASTERIZER_DISCARD);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, res);
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, 0, n);
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    std::vector<float> got(pts.size());
    glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, (GLsizeiptr)(got.size() * sizeof(float)), got.data());
    glDeleteBuffers(1, &in);
    glDeleteBuffers(1, &res);
    glDeleteVertexArrays(1, &vaoP);
    glDeleteProgram(p);
    return got;
}

// The walks' random numbers, as the splat stage makes them.
uint32_t pcg(uint32_t v)
{
    const uint32_t state = v * 747796405u + 2891336453u;
    const uint32_t word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}
float walkRand(uint32_t& seed)
{
    seed = pcg(seed);
    return (float)seed / 4294967295.0f;
}

// Points a batch of chaos-game walks (no variation) lands in each pixel of
// a W x H view: each walk rotates, scales and moves its point by a
// transform picked by weight, `iterations` times.
void chaosGame(const LayerState& L, int points, int iterations, int frame, const FlameCamera& cam, int W, int H,
               std::vector<int>& counts)
{
    const int nT = flameTransformCount(L);
    float w[3], sum = 0.0f;
    for (int t = 0; t < 3; t++) {
        w[t] = t < nT ? std::max(L.ifsW[t], 0.001f) : 0.0f;
        sum += w[t];
    }
    for (float& x : w)
        x /= std::max(sum, 0.001f);
    for (int walk = 0; walk < points; walk++) {
        uint32_t seed = (uint32_t)walk * 1009u + (uint32_t)frame * 7919u + 12345u;
        float px = 4.0f * walkRand(seed) - 2.0f;
        float py = 4.0f * walkRand(seed) - 2.0f;
        for (int k = 0; k < iterations; k++) {
            const float r = walkRand(seed);
            int chosen = nT - 1;
            float acc = 0.0f;
            for (int t = 0; t < nT; t++) {
                acc += w[t];
                if (acc >= r) {
                    chosen = t;
                    break;
                }
            }
            const float c = std::cos(L.ifsRot[chosen]), s = std::sin(L.ifsRot[chosen]);
            const float x = (px * c - py * s) * L.ifsScl[chosen] + L.ifsTx[chosen];
            py = (px * s + py * c) * L.ifsScl[chosen] + L.ifsTy[chosen];
            px = x;
        }
        const float cx = (px - cam.offX) * cam.scale / std::max(cam.aspect, 0.001f), cy = (py - cam.offY) * cam.scale;
        const int ix = (int)std::floor((cx * 0.5f + 0.5f) * W), iy = (int)std::floor((cy * 0.5f + 0.5f) * H);
        if (ix >= 0 && ix < W && iy >= 0 && iy < H)
            counts[(size_t)iy * W + ix]++;
    }
}

// The scene clock of the running frames in the tests: 2.5 s after a start
// at 0. (A running frame takes its time from the clock, not from pausedTime,
// and the flame's walks take their seed from that time.)
uint32_t runningClockMs() { return 2500; }

class FlameGl : public EngineGl {
protected:
    void SetUp() override
    {
        EngineGl::SetUp();
        ASSERT_NE(g_flameSplatProgram, 0u);
        ASSERT_NE(g_flameReprojProgram, 0u);
    }
    static void flame(int i)
    {
        layers[i].enabled = true;
        layers[i].type = 27;
        applyTypeDefaults(i);
        layers[i].ifsFlame = 1;
        layers[i].ifsPtsK = 2; // 2,000 walks a batch
        layers[i].iter = 10;
        syncLayerToUBO(i);
    }
    static std::vector<float> texels(GLuint tex) { return textureTexels(tex); }
    static double density(const std::vector<float>& px) { return totalLight(px); }
};

} // namespace

TEST_F(FlameGl, EveryVariationMatchesItsReference)
{
    const std::vector<float> pts = {0.3f, 0.4f, -0.7f, 0.2f, 0.5f, -0.6f, 1.3f, 0.9f, -0.2f, -1.1f, 0.05f, 0.8f};
    const VarParams k;
    for (float r2 : {0.3f, 0.8f}) // Juliascope's two mirror branches
        for (int v = 0; v <= 17; v++) {
            const std::vector<float> got = gpuVariation(v, pts, 0.7f, r2, k);
            for (size_t n = 0; n < pts.size(); n += 2) {
                float want[2];
                reference(v, pts[n], pts[n + 1], 0.7f, r2, k, want);
                for (int c = 0; c < 2; c++)
                    EXPECT_NEAR(got[n + c], want[c], 1e-3f * (1.0f + std::fabs(want[c])))
                        << "variation " << v << " at (" << pts[n] << ", " << pts[n + 1] << ")";
            }
        }
}

TEST_F(FlameGl, ServesTheFirstFlameLayerClampsTransformsFadesAndHolds)
{
    layerCount = 2;
    flame(0);
    flame(1);
    layers[1].ifsVar = 1;
    renderToViewport(64, 40);
    EXPECT_EQ(g_flameActiveLayer, 0);
    ASSERT_NE(g_texFlameDisplay, 0u);
    const std::vector<float> display = texels(g_texFlameDisplay);
    int lit = 0;
    for (size_t k = 3; k < display.size(); k += 4)
        lit += display[k] > 0.01f;
    EXPECT_GT(lit, 40);
    EXPECT_LT(lit, 64 * 40 * 9 / 10);

    // Paused: the image holds from frame to frame.
    renderToViewport(64, 40);
    EXPECT_EQ(texels(g_texFlameDisplay), display);

    // A transform count of 9 from a file draws as 3.
    layers[0].ifsNumT = 9;
    renderToViewport(64, 40); // a structural change: a fresh image
    const std::vector<float> nine = texels(g_texFlameAccum);
    layers[0].ifsNumT = 3;
    g_flameNeedsClear = true; // (9 and 3 count alike: no change to see)
    renderToViewport(64, 40);
    EXPECT_EQ(texels(g_texFlameAccum), nine);

    // Running: a fade of 1 keeps every point, 0 only the frame's own. The
    // running frames are at scene time 2.5 s by an injected clock, so their
    // walks are the same on any machine.
    const float start = startTime;
    startTime = 0.0f;
    sceneSetClock(runningClockMs);
    paused = 0;
    layers[0].ifsDecay = 1.0f;
    const double burst = density(texels(g_texFlameAccum));
    renderToViewport(64, 40);
    EXPECT_GT(density(texels(g_texFlameAccum)), burst);
    layers[0].ifsDecay = 0.0f;
    renderToViewport(64, 40);
    EXPECT_LT(density(texels(g_texFlameAccum)), burst / 5.0);
    paused = 1;
    sceneSetClock(nullptr);
    startTime = start;

    // Flame off on the first: the second is served; on neither: none, and
    // the targets stay.
    layers[0].ifsFlame = 0;
    renderToViewport(64, 40);
    EXPECT_EQ(g_flameActiveLayer, 1);
    layers[1].ifsFlame = 0;
    renderToViewport(64, 40);
    EXPECT_EQ(g_flameActiveLayer, -1);
    EXPECT_NE(g_texFlameDisplay, 0u);
}

// A fresh image (paused: its whole burst at once) holds the points the
// chaos game lands, pixel by pixel: the transforms turn, scale and move the
// points as their settings say, whichever a walk picks.
TEST_F(FlameGl, TheWalksLandWhereTheChaosGameTakesThem)
{
    layerCount = 1;
    flame(0);
    LayerState& L = layers[0];
    const float rot[3] = {0.4f, -1.1f, 2.5f}, scl[3] = {0.55f, 0.45f, 0.6f}, w[3] = {0.5f, 1.0f, 0.3f};
    for (int t = 0; t < 3; t++) {
        L.ifsRot[t] = rot[t];
        L.ifsScl[t] = scl[t];
        L.ifsW[t] = w[t];
    }
    L.ifsTy[2] = 0.4f;
    syncLayerToUBO(0);
    paused = 1;
    pausedTime = 1.0f;
    g_flameNeedsClear = true;
    renderToViewport(VW, VH);
    ASSERT_EQ(g_flameActiveLayer, 0);
    const std::vector<float> accum = texels(g_texFlameAccum);

    const FlameCamera cam = flameCamera(L, zoom, (float)VW / (float)VH);
    const int points = flamePointCount(L.ifsPtsK, zoom), iterations = flameWarmup(L.iter) + 1;
    std::vector<int> counts((size_t)VW * VH, 0);
    for (int k = 0; k < 20; k++) // the burst's batches
        chaosGame(L, points, iterations, (int)(pausedTime * 60.0f) + 13 * k, cam, VW, VH, counts);
    int total = 0, differ = 0;
    for (size_t n = 0; n < counts.size(); n++) {
        total += counts[n];
        differ += std::abs((int)std::lround(accum[n * 4 + 3]) - counts[n]);
    }
    EXPECT_GT(total, 20 * points / 2) << "most points land in the view";
    // (the rasteriser snaps a point to a grid of subpixel steps: one within
    // a step of a pixel's edge may fall either side of it)
    EXPECT_LE(differ, total / 50) << "of " << total << " points";
}
