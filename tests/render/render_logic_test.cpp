#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "input/audio.h"
#include "render/batching.h"
#include "render/frame_patches.h"
#include "render/gl_setup.h"
#include "render/post.h"
#include "render/render_graph.h"
#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"

namespace {

class FreshLayers : public ::testing::Test {
protected:
    void SetUp() override
    {
        soloLayer = -1;
        for (int i = 0; i < 16; i++)
            initDefaultLayer(i);
        layerCount = 1;
    }
    void TearDown() override
    {
        soloLayer = -1;
        for (int i = 0; i < 16; i++)
            initDefaultLayer(i);
        layerCount = 1;
    }
};

float slotF(int layer, int k) { return layerUBOs[layer].s[k].f; }
int slotI(int layer, int k) { return layerUBOs[layer].s[k].i; }

} // namespace

TEST(ShaderPass, EveryTypeAndBlendMode)
{
    // The expected pass for blend modes 0..9 and for 10..16; 17 is always 28.
    auto expectFor = [](int type, int blend, int lic, int sierp, int pfld) {
        const bool base = blend <= 9;
        switch (type) {
        case 15:
        case 16:
        case 17:
        case 18:
        case 19: return base ? 19 : 18;
        case 83: return base ? 19 : 16;
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25: return 1;
        case 26: return 15;
        case 27: return 10;
        case 28: return 8;
        case 40:
        case 41:
        case 42:
        case 43: return 2;
        case 45: return lic > 2 ? 11 : 7;
        case 48:
        case 49:
        case 80:
        case 82:
        case 93:
        case 94:
        case 95:
        case 96: return 6;
        case 60:
        case 61:
        case 62:
        case 63: return 5;
        case 64: return 25;
        case 65:
        case 66: return pfld > 2 ? 27 : 26;
        case 90:
        case 91:
        case 92: return 9;
        case 97: return !base ? 16 : (sierp > 8 ? 23 : sierp >= 6 ? 22 : sierp >= 3 ? 21 : 20);
        case 98:
        case 99: return 24;
        case 100: return 29;
        default: return base ? 0 : ((type >= 10 && type <= 19) ? 18 : 16);
        }
    };
    for (int type = -1; type <= 101; type++)
        for (int blend = 0; blend < 18; blend++)
            for (int v = 0; v <= 9; v += 3) {
                int want = blend == 17 ? 28 : expectFor(type, blend, v, v, v);
                ASSERT_EQ(getShaderPass(type, blend, v, v, v), want) << type << " " << blend << " " << v;
            }
    // The listed edge cases.
    EXPECT_EQ(getShaderPass(45, 0, 3, 0, 0), 11);
    EXPECT_EQ(getShaderPass(45, 0, 2, 0, 0), 7);
    EXPECT_EQ(getShaderPass(97, 3, 0, 5, 0), 21);
    EXPECT_EQ(getShaderPass(97, 12, 0, 5, 0), 16);
    EXPECT_EQ(getShaderPass(97, 17, 0, 5, 0), 28);
    EXPECT_EQ(getShaderPass(11, 12, 0, 0, 0), 18);
    EXPECT_EQ(getShaderPass(30, 12, 0, 0, 0), 16);
    EXPECT_EQ(getShaderPass(30, 9, 0, 0, 0), 0);
    EXPECT_EQ(getShaderPass(28, 17, 0, 0, 0), 28);
    EXPECT_EQ(getShaderPass(100, 3, 0, 0, 0), 29);
}

TEST_F(FreshLayers, BatchBuilder)
{
    auto set = [](int i, int type, bool enabled, int blend = 0) {
        layers[i].type = type;
        layers[i].enabled = enabled;
        layers[i].blendMode = blend;
    };
    LayerBatch b[16];

    // Two fractal layers, then a main-program layer.
    set(0, 20, true);
    set(1, 21, true);
    set(2, 11, true);
    ASSERT_EQ(buildLayerBatches(layers, 3, b), 2);
    EXPECT_EQ(b[0].start, 0);
    EXPECT_EQ(b[0].end, 1);
    EXPECT_EQ(b[0].pass, 1);
    EXPECT_EQ(b[1].start, 2);
    EXPECT_EQ(b[1].pass, 0);

    // A disabled layer between fractal layers breaks the run.
    set(1, 20, false);
    set(2, 20, true);
    ASSERT_EQ(buildLayerBatches(layers, 3, b), 3);
    EXPECT_EQ(b[1].pass, 0);

    // Graft in the middle splits three main-program layers apart.
    set(0, 11, true);
    set(1, 11, true, 14);
    set(2, 11, true);
    EXPECT_EQ(buildLayerBatches(layers, 3, b), 3);
    EXPECT_FALSE(anyFamilyPass(layers, 1));

    // Rain on any layer: its own batch with pass 28.
    set(1, 20, true, 17);
    ASSERT_EQ(buildLayerBatches(layers, 3, b), 3);
    EXPECT_EQ(b[1].pass, 28);
    EXPECT_TRUE(anyFamilyPass(layers, 3));

    // A disabled Rain layer does not split; a disabled layer joins main batches.
    set(0, 11, true);
    set(1, 11, false, 17);
    set(2, 12, true);
    EXPECT_EQ(buildLayerBatches(layers, 3, b), 1);

    // Vector-field variants from the field mode.
    set(0, 45, true);
    const float modes[] = {0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f};
    const int variants[] = {0, 1, 2, 3, 4, 5};
    for (int k = 0; k < 6; k++) {
        layers[0].shapeInner = modes[k];
        EXPECT_EQ(layerLicVariant(layers[0]), variants[k]);
    }
    EXPECT_EQ(layerPass(layers[0]), 11); // variant 5

    // Accumulation targets: 0 -> A, 1 reads A -> B, 2 reads B -> A, 3 reads A -> main.
    int read = 0;
    EXPECT_EQ(batchTarget(0, 4, &read), 0);
    EXPECT_EQ(read, -1);
    EXPECT_EQ(batchTarget(1, 4, &read), 1);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(batchTarget(2, 4, &read), 0);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(batchTarget(3, 4, &read), 2);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(batchTarget(0, 1, &read), 2);
    EXPECT_EQ(read, -1);
}

TEST_F(FreshLayers, LayerBlockPacking)
{
    LayerState& L = layers[0];
    L.enabled = false;
    syncLayerToUBO(0);
    EXPECT_EQ(slotF(0, 1), 0.0f);
    EXPECT_EQ(slotF(0, 0), (float)L.type); // still packed
    EXPECT_EQ(slotI(0, 26), 0);

    L.enabled = true;
    layers[3].enabled = true;
    soloLayer = 3;
    syncLayerToUBO(0);
    syncLayerToUBO(3);
    EXPECT_EQ(slotF(0, 1), 0.0f);
    EXPECT_EQ(slotF(3, 1), 1.0f);
    soloLayer = -1;

    L.homeFreq = 0.0f;
    L.freq = 1.0f;
    L.lfxEnabled = 5;
    L.lfxSphere = 0.3f;
    L.lfxPinch = 0.4f;
    L.lfxBarrel = 0.5f;
    L.lfxTwistTight = 0.6f;
    L.spiroCycles = 1;
    L.useGradient = true;
    syncLayerToUBO(0);
    EXPECT_FLOAT_EQ(slotF(0, 3), 0.99f);
    EXPECT_EQ(slotF(0, 4), 0.0f);
    EXPECT_FLOAT_EQ(slotF(0, 88), 0.3f);
    EXPECT_FLOAT_EQ(slotF(0, 92), 0.4f);
    EXPECT_EQ(slotF(0, 90), 0.0f);
    EXPECT_FLOAT_EQ(slotF(0, 95), 0.6f);
    EXPECT_EQ((slotI(0, 179) >> 15) & 31, 0);
    EXPECT_EQ(slotI(0, UBO_SLOT_USE_GRADIENT), 1); // the flag reaches the shaders
    L.useGradient = false;
    syncLayerToUBO(0);
    EXPECT_EQ(slotI(0, UBO_SLOT_USE_GRADIENT), 0);

    // dcIter: rounded, clamped to 1..32, and 32 kept (six bits, no wrap to 0).
    const float iters[] = {7.6f, 0.2f, 40.0f, 32.0f, 31.0f};
    const int want[] = {8, 1, 32, 32, 31};
    for (int k = 0; k < 5; k++) {
        L.dcIter = iters[k];
        L.dcGridOn = 1;
        syncLayerToUBO(0);
        EXPECT_EQ((slotI(0, 163) >> 15) & 63, want[k]) << iters[k];
        EXPECT_EQ((slotI(0, 163) >> 14) & 1, 1);
    }

    // Domain colouring carries its dc fields in 120..123, other types nb.
    L.type = 24;
    L.dcCReal = 0.25f;
    L.nbGain = 0.75f;
    syncLayerToUBO(0);
    EXPECT_FLOAT_EQ(slotF(0, 120), 0.25f);
    L.type = 11;
    syncLayerToUBO(0);
    EXPECT_FLOAT_EQ(slotF(0, 120), 0.75f);

    // Slots two types share, each read by one: 332 is a text layer's border
    // softness and a video layer's chroma edge (Soft); 369 is the param
    // field's render mode and the monkey tree's overlap switch.
    L.textBorderSoftness = 0.3f;
    L.videoChromaSoft = 0.45f;
    L.pfldRenderMode = 2;
    L.branchOverlap = 1;
    const struct {
        int type;
        float soft;
        int mode;
    } SHARED[] = {{31, 0.3f, 2}, {33, 0.45f, 2}, {66, 0.3f, 2}, {100, 0.3f, 1}};
    for (const auto& c : SHARED) {
        L.type = c.type;
        syncLayerToUBO(0);
        EXPECT_FLOAT_EQ(slotF(0, 332), c.soft) << c.type;
        EXPECT_EQ(slotI(0, 369), c.mode) << c.type;
    }
    L.type = 11;

    // Image without a picture: aspect 1; with one: width / height.
    L.type = 30;
    L.imageWidth = 0;
    L.imageHeight = 0;
    syncLayerToUBO(0);
    EXPECT_EQ(slotF(0, 219), 1.0f);
    L.imageWidth = 200;
    L.imageHeight = 100;
    syncLayerToUBO(0);
    EXPECT_EQ(slotF(0, 219), 2.0f);

    // Type corrections.
    L.type = 97;
    L.freq = 5.0f;
    L.size = 0.5f;
    L.homeFreq = 0.5f;
    syncLayerToUBO(0);
    EXPECT_FLOAT_EQ(L.freq, 1.27f);
    EXPECT_FLOAT_EQ(slotF(0, 3), 1.27f - 0.5f); // relative to home from the first sync on
    EXPECT_FLOAT_EQ(slotF(0, 6), 0.8f);
    syncLayerToUBO(0);
    EXPECT_FLOAT_EQ(slotF(0, 3), 1.27f - 0.5f);

    L.type = 83;
    L.fill = true;
    syncLayerToUBO(0);
    EXPECT_FALSE(L.fill);
    EXPECT_EQ(slotI(0, 145), 0);

    L.type = 66;
    L.pfldFamily = 0;
    L.pfldScale = 0.693f;
    syncLayerToUBO(0);
    EXPECT_EQ(L.pfldFamily, 5);
    EXPECT_EQ(slotI(0, 356), 5);

    // Texture slots start at -1; the camera slots hold the fixed basis.
    EXPECT_EQ(slotI(0, 149), -1);
    EXPECT_EQ(slotI(0, 154), -1);
    EXPECT_EQ(slotF(0, 300), -1.0f);
    EXPECT_EQ(slotF(0, 305), 1.0f);
}

TEST(DeepZoom, ReferenceOrbitAndSpan)
{
    EXPECT_EQ(computeReferenceOrbit(0.3, 0.5, 10), 10);
    EXPECT_EQ(orbitData[0], 0.0f);
    EXPECT_EQ(orbitData[1], 0.0f);
    EXPECT_FLOAT_EQ(orbitData[2], 0.3f);
    EXPECT_FLOAT_EQ(orbitData[3], 0.5f);

    EXPECT_EQ(computeReferenceOrbit(2.0, 0.0, 100), 3);
    EXPECT_FLOAT_EQ(orbitData[2], 2.0f);
    EXPECT_FLOAT_EQ(orbitData[4], 6.0f);
    EXPECT_FLOAT_EQ(orbitData[6], 38.0f); // stored, not counted

    EXPECT_EQ(computeReferenceOrbit(0.0, 0.0, 10000), ORBIT_MAX);
    EXPECT_EQ(computeReferenceOrbit(0.0, 0.0, 0), 0);

    updateOrbitTexture(0); // no GL call for n <= 0
    EXPECT_EQ(orbitLength, 0);

    struct Span {
        double S, m;
        int e;
    } spans[] = {{0.00025, 2.5, -4}, {2.5, 2.5, 0}, {25.0, 2.5, 1}, {2.5e-35, 2.5e-5, -30}};
    for (const Span& s : spans) {
        double m;
        int e;
        spanMantissaExp(s.S, &m, &e);
        EXPECT_NEAR(m, s.m, s.m * 1e-9) << s.S;
        EXPECT_EQ(e, s.e) << s.S;
    }

    float hi, lo;
    splitDouble(1.0 + 1e-12, &hi, &lo);
    EXPECT_EQ(hi, 1.0f);
    EXPECT_NEAR((double)lo, 1e-12, 1e-15);
}

TEST(DeepZoom, RecomputeRulesAndIterationCap)
{
    const double S = 2.5;
    orbitLength = 10;
    orbitCenterX = 0.0;
    orbitCenterY = 0.0;
    orbitSpan = S;
    EXPECT_FALSE(orbitNeedsRecompute(0.05 * S, 0.0, S));
    EXPECT_TRUE(orbitNeedsRecompute(0.11 * S, 0.0, S));
    EXPECT_FALSE(orbitNeedsRecompute(0.0, 0.0, S / 1.4)); // zoom in by 1.4
    EXPECT_TRUE(orbitNeedsRecompute(0.0, 0.0, S / 1.6));
    EXPECT_FALSE(orbitNeedsRecompute(0.0, 0.0, S * 2.0)); // zoom out by 2
    EXPECT_TRUE(orbitNeedsRecompute(0.0, 0.0, S * 2.1));
    orbitLength = 0;
    EXPECT_TRUE(orbitNeedsRecompute(0.0, 0.0, S));

    EXPECT_EQ(navIterLimit(2000, 0, 0, 0, 0), 2000);
    EXPECT_EQ(navIterLimit(2000, 0, 0.5f, 0, 0), 256);
    EXPECT_EQ(navIterLimit(2000, 0, 0, 0, 0.02f), 256);
    EXPECT_EQ(navIterLimit(100, 0, 0.5f, 0, 0), 100);
    EXPECT_EQ(navIterLimit(2000, 300, 0.5f, 0, 0), 300);
    EXPECT_EQ(navIterLimit(200, 300, 0, 0, 0), 200);
}

TEST_F(FreshLayers, ReferencePhases)
{
    layers[0].freq = 2.0f;
    layers[0].homeFreq = 0.0f;
    computeRefPhases(0.0, 0.0, 1);
    EXPECT_EQ(centerRadius, 0.0f);
    EXPECT_EQ(centerDirX, 1.0f);
    EXPECT_EQ(centerDirY, 0.0f);
    computeRefPhases(-0.75, 0.0, 1);
    double expect = std::fmod(-0.75 * 1.99 * 6.283185307179586, 6.283185307179586) + 6.283185307179586;
    EXPECT_NEAR(refPhaseX[0], expect, 1e-5);
    EXPECT_EQ(refPhaseY[0], 0.0f);
    EXPECT_EQ(centerDirX, -1.0f);
}

// The camera of each mode, its patch into the block, and the curve view.
TEST_F(FreshLayers, PerspectiveCameraAndCurveView)
{
    LayerState& L = layers[0];
    float cam[12];
    L.perspMode = 1;
    L.perspPitch = 2.0f; // clamped to 1.4: looking almost straight down
    L.perspYaw = 0.0f;
    computePerspCamera(L, 0.0f, cam);
    EXPECT_NEAR(cam[3], -std::sin(1.4f), 1e-6);
    EXPECT_NEAR(cam[5] * cam[2] + cam[6] * cam[3] + cam[7] * cam[4], 0.0f, 1e-5); // r ⟂ f
    EXPECT_NEAR(cam[5] * cam[5] + cam[6] * cam[6] + cam[7] * cam[7], 1.0f, 1e-5);

    L.perspMode = 2;
    L.perspAutoMode = 2; // Orbit at depth 0: the origin with the fixed basis
    L.perspDepth = 0.0f;
    computePerspCamera(L, 3.0f, cam);
    const float fixed[12] = {0, 0, 0, 0, -1, 1, 0, 0, 0, 1, 0, 0};
    for (int k = 0; k < 12; k++)
        EXPECT_FLOAT_EQ(cam[k], fixed[k]) << k;

    L.perspAutoMode = 7; // Drift
    L.perspDepth = 1.0f;
    float drift[12];
    computePerspCamera(L, 5.0f, cam);
    L.perspAutoMode = 3;
    computePerspCamera(L, 5.0f, drift);
    for (int k = 0; k < 12; k++)
        EXPECT_EQ(cam[k], drift[k]);

    // The patch writes the camera into slots 296..307 (307 = 0), but a
    // monkey tree keeps its SPREAD in slot 307, whatever the mode.
    for (const int type : {11, (int)LT_MONKEY_TREE}) {
        L.type = type;
        L.branchSpread = 37.5f;
        syncLayerToUBO(0);
        patchPerspCamera(layerUBOs[0], L, 5.0f);
        for (int k = 0; k < 11; k++)
            EXPECT_EQ(slotF(0, LB_CAM_X + k), cam[k]) << "type " << type << ", camera value " << k;
        EXPECT_EQ(slotF(0, LB_BRANCH_SPREAD), type == LT_MONKEY_TREE ? 37.5f : 0.0f) << "type " << type;
    }

    L.type = 44;
    L.freq = 0.0f;
    L.homeFreq = 0.0f;
    L.size = 0.0f;
    L.offX = 0.5f;
    float r, cx, cy;
    computeCurveView(L, 1.0f, 1.0, 2.0, &r, &cx, &cy);
    EXPECT_FLOAT_EQ(r, 3.0f);
    EXPECT_FLOAT_EQ(cx, 1.5f);
    EXPECT_FLOAT_EQ(cy, 2.0f + L.offY);
}

TEST(FramePatches, SpectrumAndWaveformBytes)
{
    static AudioState a;
    memset(&a, 0, sizeof(a));
    a.spectrumSize = 1024;
    a.volume = 0.005f;
    a.spectrumMax = 1.0f;
    unsigned char tex[512];
    memset(tex, 7, sizeof(tex));
    computeSpectrumTexels(a, tex);
    for (int j = 0; j < 512; j++)
        ASSERT_EQ(tex[j], 0);
    a.volume = 1.0f;
    for (int b = 0; b < 1024; b++)
        a.spectrum[b] = 1.0f;
    a.spectrum[1022] = 0.0f;
    computeSpectrumTexels(a, tex);
    EXPECT_EQ(tex[0], 255);
    // Texel 511 reads bin 1022 smoothed with its neighbours: 0.2 + 0.2 = 0.4.
    float level = (20.0f * std::log10(0.4f + 0.00001f) + 40.0f) / 40.0f;
    EXPECT_EQ(tex[511], (unsigned char)(int)(255.0f * std::pow(level, 0.7f)));

    EXPECT_EQ(waveformByte(-1.0f), 0);
    EXPECT_EQ(waveformByte(0.0f), 127);
    EXPECT_EQ(waveformByte(1.0f), 255);
}

// The view slots give each pixel the place the shaders' uniforms give it:
// world - offset = (centre + ndc * (span * aspect, span)) - offset, with ndc
// = pixel / size * 2 - 1, and the wave gain of the pixel's footprint.
TEST(FramePatches, TheLayerViewPlacesEveryPixelAsTheUniformsDo)
{
    struct Case {
        const char* what;
        ViewInputs view;
        float offX, offY, df;
        double gain; // the box filter's gain for the pixel of S.y * |df| cycles
    };
    const double PI = 3.14159265358979323846;
    const double q0 = PI * 5.0 / 720.0 * 4.0, q1 = PI * 5.0 / 30.0 * 2.5; // pi * cycles per pixel
    const Case CASES[] = {
        {"default view", {1280, 720, 1280.0f / 720.0f, 2.5f, 0.0, 0.0, 1.0f}, 0.0f, 0.0f, 4.0f, std::sin(q0) / q0},
        {"moved offset layer, small target",
         {48, 30, 1.6f, 2.5f, -0.75, 1.25, 1.0f},
         0.4f,
         -0.3f,
         -2.5f,
         std::sin(q1) / q1},
        {"deep zoom off the origin",
         {1049, 644, 1049.0f / 644.0f, 2.5e-6f, 0.3617, -0.2041, 1.0f},
         0.0f,
         0.0f,
         5.0f,
         1.0},
        {"a pixel over a cycle: no wave left",
         {640, 360, 640.0f / 360.0f, 2.5f, 0.0, 0.0, 1.0f},
         0.0f,
         0.0f,
         100.0f,
         0.0},
    };
    for (const Case& c : CASES) {
        LayerBlock b = {};
        b.s[3].f = c.df;
        b.s[39].f = c.offX;
        b.s[43].f = c.offY;
        patchLayerView(b, c.view);
        const double sx = b.s[UBO_SLOT_VIEW_SCALE].f, sy = b.s[UBO_SLOT_VIEW_SCALE + 1].f;
        const double ox = b.s[UBO_SLOT_VIEW_ORIGIN].f, oy = b.s[UBO_SLOT_VIEW_ORIGIN + 1].f;
        const double span = c.view.span, aspect = c.view.aspect;
        const float cx = (float)c.view.centerX, cy = (float)c.view.centerY; // uCenter
        for (double fx : {0.5, 17.5, c.view.width - 0.5})
            for (double fy : {0.5, c.view.height * 0.5, c.view.height - 0.5}) {
                const double ux = cx + (fx / c.view.width * 2.0 - 1.0) * span * aspect - c.offX;
                const double uy = cy + (fy / c.view.height * 2.0 - 1.0) * span - c.offY;
                // a few float roundings of the larger of the place and the view
                const double tol = 4e-7 * (std::fabs(ux) + std::fabs(uy) + span * aspect);
                EXPECT_NEAR(sx * fx + ox, ux, tol) << c.what << " at " << fx << ", " << fy;
                EXPECT_NEAR(sy * fy + oy, uy, tol) << c.what << " at " << fx << ", " << fy;
            }
        // the pixel's height is made as the shaders make it, in floats
        EXPECT_EQ(b.s[UBO_SLOT_VIEW_SCALE + 1].f, 2.0f * c.view.span / (float)c.view.height) << c.what;
        EXPECT_NEAR(b.s[UBO_SLOT_VIEW_WAVE_GAIN].f, c.gain, 1e-6) << c.what;
    }
}
