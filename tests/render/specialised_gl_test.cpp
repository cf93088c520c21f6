// Specialised programs against the generic family programs they are made
// from, with the real tool files: the same picture for every pattern type,
// every blend mode and each feature switch; the switch from the generic
// program to the specialised one; the program-binary cache on a second start.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/wiring.h"
#include "engines/code_layer.h"
#include "render/batching.h"
#include "render/build_host.h"
#include "render/compile_worker.h"
#include "render/program_cache.h"
#include "render/render_fixture.h"
#include "render/warmup.h"
#include "scene/factory_presets.h"
#include "state/engine_table.h"
#include "state/pattern_types.h"
#include "render/palette_textures.h"
#include "state/waveform_editor.h"
#include "state/post_params.h"
#include "support/runaway_guard.h"

using namespace render_test;

namespace {

constexpr int W = 48, H = 30;

std::vector<float> readTarget(GLuint fbo)
{
    std::vector<float> px((size_t)W * H * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_FLOAT, px.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return px;
}

// After a layer switched to a family whose programs are not built yet: draws
// frames while they are held, building one queued program after each, and
// checks that every held frame keeps `last` exactly. Returns on the first
// frame drawn; fails when none is drawn within `maxSteps` builds.
void drawWhileHeldKeepingThePicture(const std::vector<float>& last, int maxSteps, const char* neverCame)
{
    int steps = 0;
    for (;;) {
        renderToViewport(W, H);
        const std::string what = "switched, step " + std::to_string(steps);
        if (!g_renderStats.held)
            break;
        EXPECT_TRUE(readTarget(g_renderTargets.fboViewport) == last) << what << ": the last picture changed";
        ASSERT_EQ(programCacheBuildNext(1), 1) << what;
        ASSERT_LT(++steps, maxSteps) << neverCame;
    }
}

struct Frame {
    std::vector<float> layers, out; // fboMain (before post), fboViewport
};

// How two read-backs of half-float targets compare: the share of values more
// than two half-float steps apart, and the largest difference in steps.
struct Diff {
    double farShare = 0, worstSteps = 0;
    size_t worstAt = 0;
};
Diff compare(const std::vector<float>& a, const std::vector<float>& b)
{
    Diff d;
    size_t far = 0;
    for (size_t k = 0; k < a.size(); k++) {
        const float m = std::max(std::fabs(a[k]), std::fabs(b[k]));
        const double step = std::max(std::ldexp(1.0, std::ilogb(std::max(m, 6.1e-5f)) - 10), 1.0 / 16384.0);
        double steps = std::fabs((double)a[k] - (double)b[k]) / step;
        if (!(steps == steps))
            steps = 1e9;
        far += steps > 2.0 ? 1 : 0;
        if (steps > d.worstSteps) {
            d.worstSteps = steps;
            d.worstAt = k;
        }
    }
    d.farShare = (double)far / (double)a.size();
    return d;
}

class Specialised : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::copy(std::begin(g_costlyFamily), std::end(g_costlyFamily), std::begin(costly_));
        env_ = std::make_unique<RenderEnv>(W, H);
        ASSERT_TRUE(env_->ok());
        env_->tools.loadFromDirectory(std::string(KESTA_SOURCE_DIR) + "/tools");
        reloadShaders();
        ASSERT_FALSE(shaderError) << shaderErrorMsg;
        programCacheSetWarmUpScenes(factoryPresetToSnapshot, FACTORY_PRESET_COUNT); // as at start-up
        post = g_defaultPost;
        // The frames keep the composited layers in fboMain, where these
        // tests read them (the frames that leave them out have a test).
        g_renderKeepLayers = true;
    }
    void TearDown() override
    {
        std::copy(std::begin(costly_), std::end(costly_), std::begin(g_costlyFamily));
        g_cheapRunsWaitForNewCode = true;
        g_crossFamilyRuns = true;
        g_renderKeepLayers = false;
        post = g_defaultPost;
        zoom = 1.0f;
        gain = 1.0f;
        centerX = centerY = 0.0;
        env_.reset();
    }

    static void fresh(int count)
    {
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        layerCount = count;
        for (int i = 0; i < count; i++)
            layers[i].enabled = true;
    }
    static void setType(int i, int type)
    {
        layers[i].type = type;
        applyTypeDefaults(i);
    }
    // A picture to keep: layer 0 a fractal, drawn by its own program.
    static void drawFractalWithItsProgram()
    {
        setType(0, 20);
        syncLayerToUBO(0);
        renderToViewport(W, H);
        programCacheBuildPending();
        renderToViewport(W, H);
    }

    // One frame; every batch drawn by its family program (specialise
    // false) or by its specialised program, built now. The layers are cut
    // into the same runs either way: a family program standing in for a
    // specialised one draws exactly its run.
    static Frame render(bool specialise)
    {
        g_specialisePrograms = true;
        g_programBuildMode = PROGRAM_BUILD_DEFERRED;
        if (!specialise)
            programCacheClear();
        for (int i = 0; i < layerCount; i++)
            syncLayerToUBO(i);
        // Both renders see the same previous frame.
        if (specialise) {
            programCacheBuildPending(); // what the frame before asked for
            // (a merged program is asked for once its runs' own are in)
            frameNow();
            programCacheBuildPending();
        }
        // The family programs draw (instead of the last picture staying while
        // the specialised ones build) when no family is marked costly.
        bool costly[PROGRAM_FAMILY_COUNT];
        std::copy(std::begin(g_costlyFamily), std::end(g_costlyFamily), std::begin(costly));
        if (!specialise) {
            std::fill(std::begin(g_costlyFamily), std::end(g_costlyFamily), false);
            g_cheapRunsWaitForNewCode = false;
        }
        Frame f = frameNow();
        std::copy(std::begin(costly), std::end(costly), std::begin(g_costlyFamily));
        g_cheapRunsWaitForNewCode = true;
        return f;
    }

    // One frame over the same previous frame every time (feedback reads
    // it): stripes, so the feedback's zoom, blur and displacement show.
    static Frame frameNow()
    {
        glEnable(GL_SCISSOR_TEST);
        for (GLuint fbo : g_renderTargets.fboPrev) {
            if (!fbo)
                continue;
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            for (int x = 0; x < W; x += 4) {
                const float f = (float)((x / 4) % 3) * 0.5f;
                glScissor(x, 0, 4, H);
                glClearColor(0.3f + 0.6f * f, 0.5f, 0.7f - 0.5f * f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
            }
        }
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        renderToViewport(W, H);
        return Frame{readTarget(g_renderTargets.fboMain), readTarget(g_renderTargets.fboViewport)};
    }

    // The scene drawn by the family programs and by the specialised ones
    // agrees up to half-float rounding. Iterated maps (Newton basins,
    // escape-time sets) may take another branch where the rounding of one
    // step differs, so a few scattered values may differ more.
    void expectSamePicture(const std::string& what)
    {
        if (!g_renderTargets.fboMain)
            renderToViewport(W, H); // the targets
        const Frame generic = render(false);
        EXPECT_GT(g_renderStats.genericRuns, 0) << what;
        const Frame spec = render(true);
        EXPECT_EQ(g_renderStats.genericRuns, 0) << what << ": a run kept its family program";
        EXPECT_TRUE(g_renderStats.specialisedPost) << what;
        const Diff layersDiff = compare(generic.layers, spec.layers);
        const Diff outDiff = compare(generic.out, spec.out);
        EXPECT_LE(layersDiff.farShare, 0.01)
            << what << ": layers differ; worst " << layersDiff.worstSteps << " steps at pixel "
            << layersDiff.worstAt / 4 << " (" << generic.layers[layersDiff.worstAt] << " vs "
            << spec.layers[layersDiff.worstAt] << ")";
        EXPECT_LE(outDiff.farShare, 0.01) << what << ": post output differs; worst " << outDiff.worstSteps
                                          << " steps at pixel " << outDiff.worstAt / 4;
        if (layersDiff.worstSteps > 2.0 || outDiff.worstSteps > 2.0)
            printf("[test] %s: %.3f%% of values beyond two half steps (worst %.0f)\n", what.c_str(),
                   100.0 * std::max(layersDiff.farShare, outDiff.farShare),
                   std::max(layersDiff.worstSteps, outDiff.worstSteps));
    }

    std::unique_ptr<RenderEnv> env_;
    bool costly_[PROGRAM_FAMILY_COUNT];
};

} // namespace

TEST_F(Specialised, EveryPatternTypeDrawsTheSameAsItsFamilyProgram)
{
    std::vector<int> types;
    for (const PatternTypeInfo& t : PATTERN_TYPES)
        types.push_back(t.id);
    for (int t : {21, 22, 23})
        types.push_back(t);
    for (int type : types) {
        fresh(1);
        setType(0, type);
        expectSamePicture("type " + std::to_string(type));
    }
}

TEST_F(Specialised, EveryBlendModeDrawsTheSameOverALayer)
{
    for (int blend = 0; blend < BLEND_MODE_COUNT; blend++) {
        // Noise below, rings above with the blend, and for Fusion a third
        // layer of another kind in a run of its own that reads its warp.
        fresh(blend == 4 ? 3 : 2);
        setType(0, 12);
        layers[0].fractalPalette = 9;
        setType(1, 11);
        layers[1].blendMode = blend;
        if (blend == 4)
            setType(2, 13);
        expectSamePicture(std::string("blend ") + BLEND_MODES[blend]);
    }
}

TEST_F(Specialised, EachFeatureSwitchDrawsTheSame)
{
    struct Case {
        const char* what;
        int type;
        std::function<void(LayerState&)> set;
    };
    const Case CASES[] = {
        {"tiles", 11, [](LayerState& L) { L.tiles = 3.0f; }},
        {"mirrors", 10, [](LayerState& L) { L.mirrors = 5.0f; }},
        {"symmetry box fold", 12, [](LayerState& L) { L.symmetryType = 6; }},
        {"symmetry mandala", 11,
         [](LayerState& L) {
             L.symmetryType = 9;
             L.mirrors = 3.0f;
         }},
        {"tessellation field, shape view, quantised", 11,
         [](LayerState& L) {
             L.ftEnabled = true;
             L.ftVizMode = 4;
             L.ftQuantize = 5.0f;
         }},
        {"tessellation warp, Julia chain with folds", 12,
         [](LayerState& L) {
             L.ftEnabled = true;
             L.ftObjectType = 1;
             L.flJuliaMode = true;
             L.flPreFoldX = true;
             L.flPostConj = true;
             L.flRotation = 0.4f;
         }},
        {"tessellation tiles", 10,
         [](LayerState& L) {
             L.ftEnabled = true;
             L.ftObjectType = 2;
             L.ftScale = 1.7f;
         }},
        {"tessellation fuse", 11,
         [](LayerState& L) {
             L.ftEnabled = true;
             L.ftObjectType = 3;
             L.ftVizMode = 1;
             L.fuseMix = 0.5f;
             L.flPower = 3.0f;
         }},
        {"architect levels", 10,
         [](LayerState& L) {
             L.symmetryType = 13;
             L.mirrors = 5.0f;
             L.mandalaDepth = 2.5f;
             L.mandalaSides = 4.0f;
             L.archMode = 2;
             L.archBleed = 1.0f;
             L.archCouple = 0.3f;
             L.archVary = 0.5f;
             L.archBranch = 0.5f;
         }},
        {"mirror flip", 10, [](LayerState& L) { L.mirrorFlip = 2; }},
        {"geometry sphere", 13, [](LayerState& L) { L.geometryType = 2; }},
        {"geometry droste", 11,
         [](LayerState& L) {
             L.geometryType = 4;
             L.tiles = 3.0f;
         }},
        {"conformal map", 11,
         [](LayerState& L) {
             L.mobiusType = 3;
             L.mobiusStrength = 4.0f;
         }},
        {"perspective", 10,
         [](LayerState& L) {
             L.perspMode = 1;
             L.perspPitch = 0.6f;
         }},
        {"layer warps", 12,
         [](LayerState& L) {
             L.lfxEnabled = 127;
             L.lfxSphere = 0.4f;
             L.lfxBarrel = 0.3f;
             L.lfxPinch = 0.3f;
             L.lfxTwist = 0.5f;
             L.lfxCurl = 0.4f;
             L.lfxGlass = 0.3f;
             L.lfxRipple = 0.3f;
         }},
        {"trace line", 10,
         [](LayerState& L) {
             L.traceMode = 1;
             L.traceFill = 1;
         }},
        {"contours", 11, [](LayerState& L) { L.traceMode = 2; }},
        {"square wave", 10, [](LayerState& L) { L.traceShape = 3; }},
        {"narrow sine crests", 10, [](LayerState& L) { L.size = 0.2f; }},
        {"noise of seven octaves", 12, [](LayerState& L) { L.size = 1.0f; }},
        {"noise contour lines (two octaves)", 12, [](LayerState& L) { L.fill = false; }},
        {"binary of three planes", 14, [](LayerState& L) { L.iter = 3; }},
        {"overtones", 11,
         [](LayerState& L) {
             L.overtoneEnabled = true;
             L.otHarmonics = 5;
         }},
        {"radial kernel and metric", 11,
         [](LayerState& L) {
             L.shapeVariant = 2;
             L.spiralMetric = 3;
         }},
        {"outline", 13, [](LayerState& L) { L.fill = false; }},
        // a palette over a layer without one (the solid colour): one
        // composite, each layer's palette choice its own
        {"a palette", 11, [](LayerState& L) { L.fractalPalette = 5; }},
        {"palette span", 12,
         [](LayerState& L) {
             L.fractalPalette = 14;
             L.paletteMode = 2;
         }},
        {"palette cycling", 10,
         [](LayerState& L) {
             L.fractalPalette = 3;
             L.paletteCycle = 0.8f;
         }},
        // the plain colour the CPU makes (the two colours, their mix and the
        // frame's gain), filled and as outlines
        {"two colours mixed, gain", 11,
         [](LayerState& L) {
             L.r = 0.9f, L.g = 0.2f, L.b = 0.1f, L.r2 = 0.1f, L.g2 = 0.5f, L.b2 = 1.0f;
             L.gradientMix = 0.3f;
             gain = 1.4f;
         }},
        {"outlines in a mixed colour, palette fill mode", 13,
         [](LayerState& L) {
             L.fill = false;
             L.gradientMix = 0.8f;
             L.r2 = 0.2f;
             L.paletteMode = 1;
             gain = 0.7f;
         }},
        {"gradient", 11, [](LayerState& L) { L.useGradient = true; }},
        {"inverse glow", 10, [](LayerState& L) { L.inverseGlow = 0.6f; }},
        {"audio drive", 11, [](LayerState& L) { L.audioDrive = 0.5f; }},
        {"invert", 12, [](LayerState& L) { L.invert = true; }},
        {"ghost", 11, [](LayerState& L) { L.ghostFeed = 1; }},
        {"modulation FM", 11,
         [](LayerState& L) {
             L.modMode = 3;
             L.modStrength = 40.0f;
         }},
        {"modulation warp", 10,
         [](LayerState& L) {
             L.modMode = 4;
             L.modStrength = 40.0f;
         }},
        // an unturned layer that the terrain below turns, pixel by pixel
        {"modulation domain", 14,
         [](LayerState& L) {
             L.modMode = 10;
             L.modStrength = 40.0f;
         }},
        // the physics blends' terms that are 0 unless their setting is on
        {"Fusion highlight and fringe", 11,
         [](LayerState& L) {
             L.blendMode = 4;
             L.reflect = 0.8f;
             L.dispersion = 3.0f;
         }},
        {"Shoal sheen", 10,
         [](LayerState& L) {
             L.blendMode = 3;
             L.reflect = 0.9f;
         }},
        {"Raymarch prism", 11,
         [](LayerState& L) {
             L.blendMode = 7;
             L.dispersion = 2.0f;
         }},
        {"Terrain highlight", 10,
         [](LayerState& L) {
             L.blendMode = 8;
             L.reflect = 0.7f;
         }},
        // the vector field's kind and CHAOS; the lattice's jitter, morph and echo
        {"vector field: curl noise with chaos", 45,
         [](LayerState& L) {
             L.attractorType = 3;
             L.softness = 2.0f;
         }},
        {"vector field: Thomas as silk", 45,
         [](LayerState& L) {
             L.attractorType = 7;
             L.shapeInner = 0.5f;
         }},
        {"vector field: sink as hair", 45,
         [](LayerState& L) {
             L.attractorType = 4;
             L.shapeInner = 3.0f;
         }},
        {"lattice jitter, morph and echo", 90,
         [](LayerState& L) {
             L.volHashAmt = 0.6f;
             L.volMorph = 0.4f;
             L.volEcho = 0.5f;
         }},
        {"lattice jitter alone", 90,
         [](LayerState& L) {
             L.volKernel = 0;
             L.volHashAmt = 0.8f;
         }},
    };
    for (const Case& c : CASES) {
        // The switch is tried on the top layer over a noise layer, so the
        // modulations and the ghost have something below.
        fresh(2);
        setType(0, 12);
        setType(1, c.type);
        c.set(layers[1]);
        expectSamePicture(c.what);
        gain = 1.0f;
    }
    // Stencil and gate: a stencil layer, a layer of another kind, and a layer
    // gated by the stencil, all in one joined run.
    fresh(3);
    setType(0, 13);
    layers[0].gateMode = 1;
    setType(1, 12);
    setType(2, 11);
    layers[2].gateMode = 4;
    layers[2].gateTarget = 1;
    expectSamePicture("stencil and gate");
}

// A layer's radius and its wave's filter gain come from the view the CPU
// makes each frame (in specialised programs) or from the uniforms (in the
// family programs): the same rings in moved, turned and zoomed views, with
// Fusion's three samples a pixel.
TEST_F(Specialised, TheLayerViewDrawsTheSameMovedTurnedAndZoomed)
{
    struct Case {
        const char* what;
        float zoom;
        double centerX, centerY;
        float rotation, offX, offY, freq;
        bool fill;
    };
    const Case CASES[] = {
        {"turned offset layers in a moved view", 1.0f, 0.7, -0.4, 0.8f, 0.3f, -0.6f, 4.0f, true},
        {"zoomed in away from the origin", 40.0f, 2.5, 1.5, 0.0f, 0.0f, 0.0f, 60.0f, true},
        {"zoomed out: waves finer than a pixel", 0.25f, 0.0, 0.0, 0.3f, 0.0f, 0.0f, 9.0f, true},
        {"outlines in a turned view", 2.0f, -0.3, 0.2, -0.5f, 0.2f, 0.1f, 7.0f, false},
    };
    for (const Case& c : CASES) {
        fresh(2);
        setType(0, 10);
        setType(1, 11);
        layers[1].blendMode = 4;
        for (int i = 0; i < 2; i++) {
            layers[i].rotation = c.rotation;
            layers[i].offX = c.offX;
            layers[i].offY = c.offY;
            layers[i].freq = c.freq;
            layers[i].fill = c.fill;
        }
        zoom = c.zoom;
        centerX = c.centerX;
        centerY = c.centerY;
        expectSamePicture(c.what);
    }
}

// Gradient blends share their samples across the pixel quad with fine
// derivatives, which this driver offers (GLSL 4.50, GL_ARB_derivative_control):
// the programs declare 4.00 for them. A driver without them gets 3.30
// programs that take the samples one by one: those build here too and draw
// the same picture.
TEST_F(Specialised, GradientBlendsDrawTheSameWithAndWithoutFineDerivatives)
{
    EXPECT_TRUE(g_shaderFineDerivatives) << glGetString(GL_SHADING_LANGUAGE_VERSION);
    for (bool fine : {true, false}) {
        g_shaderFineDerivatives = fine;
        const std::string dialect = fine ? "fine derivatives: " : "GLSL 3.30: ";
        for (int blend : {4, 5, 8}) { // Fusion, Adjoint, Terrain: rings over noise
            fresh(2);
            setType(0, 12);
            setType(1, 11);
            layers[1].blendMode = blend;
            layers[1].rotation = 0.4f;
            expectSamePicture(dialect + BLEND_MODES[blend]);
        }
    }
    g_shaderFineDerivatives = true;
}

// Layers of different keys in one batch draw in one composite pass, each
// with its own specialised code, and match the family program drawing the
// batch.
TEST_F(Specialised, ACompositeRunDrawsItsLayersInOnePass)
{
    struct Case {
        const char* what;
        int layers, runs;
        std::function<void()> set;
    };
    const Case CASES[] = {
        {"eight base types, Add / Multiply / Fusion, a palette each", 8, 1,
         [] {
             const int TYPES[] = {11, 10, 12, 13, 14, 32, 0, 11};
             for (int i = 0; i < 8; i++) {
                 setType(i, TYPES[i]);
                 layers[i].blendMode = i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 4);
                 layers[i].alpha = 0.6f;
                 layers[i].fractalPalette = 1 + i;
                 layers[i].freq = 2.0f + 0.5f * i;
             }
         }},
        // A dispersing, refracting Fusion lens splits and bends the layers
        // above it in the same pass.
        {"a dispersing, refracting Fusion lens under two layers", 3, 1,
         [] {
             setType(0, 12);
             layers[0].blendMode = 4;
             layers[0].dispersion = 4.0f;
             layers[0].refract = 0.8f;
             setType(1, 10);
             setType(2, 11);
             layers[2].blendMode = 1;
         }},
        // A stencil, a Fusion lens, a hidden layer and a gated layer; a
        // fractal layer splits the batch (and joins its pass across
        // families); the composite above it reads the lens's warp and the
        // colour below (Shoal) through the targets.
        {"stencil, Fusion, hidden, gate, then over another family", 7, 2,
         [] {
             setType(0, 13);
             layers[0].gateMode = 1;
             setType(1, 12);
             layers[1].blendMode = 4;
             layers[1].refract = 0.8f;
             setType(2, 14);
             layers[2].enabled = false;
             setType(3, 11);
             layers[3].gateMode = 4;
             layers[3].gateTarget = 1;
             setType(4, 20);
             setType(5, 10);
             layers[5].blendMode = 1;
             setType(6, 12);
             layers[6].blendMode = 3;
             layers[6].invert = true;
         }},
    };
    for (const Case& c : CASES) {
        fresh(c.layers);
        c.set();
        expectSamePicture(c.what);
        EXPECT_EQ(g_renderStats.batches, c.runs) << c.what;
    }
}

// Batches of different families drawn in one pass, each layer with its own
// family's code: the same picture as a pass per batch with the family
// programs (the accumulation between passes is half floats, the pass keeps
// full floats: within two half-float steps).
TEST_F(Specialised, LayersOfSeveralFamiliesDrawTheSameInOnePass)
{
    struct Case {
        const char* what;
        std::vector<int> types;
        std::function<void()> set;
    };
    const Case CASES[] = {
        // The mixed scene's start: rings, Mandelbrot, sine (Fusion), turing,
        // domain colouring (its own colour).
        {"main, fractal and effect layers, Add / Multiply / Fusion", {11, 20, 10, 40, 24}, [] {}},
        // A refracting, dispersing fractal lens bends and splits the main
        // and effect layers above it in the same pass.
        {"a fractal lens under main and effect layers",
         {21, 11, 42},
         [] {
             layers[0].blendMode = 4;
             layers[0].refract = 0.8f;
             layers[0].dispersion = 3.0f;
         }},
        // Two families without the main one (no base blends' lines).
        {"fractal and effect layers", {25, 43}, [] {}},
        // The other families that draw across: cymatics, volumetric, polar
        // field, parameter field (both programs), monkey tree, fractals b
        // (flame) and c, between main layers.
        {"eight more families", {28, 11, 90, 64, 10, 65, 66, 100, 12, 27, 26}, [] { layers[6].pfldFamily = 3; }},
    };
    for (const Case& c : CASES) {
        const int n = (int)c.types.size();
        fresh(n);
        for (int i = 0; i < n; i++) {
            setType(i, c.types[i]);
            layers[i].blendMode = i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 4);
            layers[i].alpha = 0.7f;
            layers[i].fractalPalette = 3 + i;
        }
        c.set();
        expectSamePicture(c.what);
        // (a pass names at most COMPOSITE_MAX_LAYERS layers: the eleven
        // take two)
        const int passes = (n + COMPOSITE_MAX_LAYERS - 1) / COMPOSITE_MAX_LAYERS;
        EXPECT_EQ(g_renderStats.batches, passes) << c.what;
        EXPECT_EQ(g_renderStats.crossFamilyRuns, passes) << c.what;
    }
}

// The mode choices of single families are compiled in: a batch of one
// family's layers in different modes draws as one composite, each layer
// with its own mode, the same as the family program.
TEST_F(Specialised, FamilyModesDrawTheSameInOneComposite)
{
    struct Case {
        const char* what;
        int type;
        std::function<void(LayerState&, int)> set; // layer, index in the batch
    };
    const Case CASES[] = {
        {"volumetric kernels", 90, [](LayerState& L, int k) { L.volKernel = k * 3; }},
        {"Sierpinski shapes", 97, [](LayerState& L, int k) { L.sierpShape = 6 + k; }},
        {"polar modes", 64, [](LayerState& L, int k) { L.polarMode = k * 2 + 1; }},
        {"parameter-field families", 65, [](LayerState& L, int k) { L.pfldFamily = k; }},
        {"3D solids", 80, [](LayerState& L, int k) { L.shapeParam3 = (float)(2 + 3 * k); }},
        // a polar curve, the rose field, a parametric polyline
        {"rose curves", 42,
         [](LayerState& L, int k) {
             L.curveType = k == 0 ? 3 : (k == 1 ? 13 : 15);
             L.roseD = 2;
         }},
        {"rose field curves", 43, [](LayerState& L, int k) { L.curveType = k * 2 + 1; }},
        {"domain inner functions and grid", 24,
         [](LayerState& L, int k) {
             L.dcInnerFunc = k * 4;
             L.dcGridOn = k & 1;
             L.dcIter = 2.0f;
         }},
    };
    for (const Case& c : CASES) {
        fresh(3);
        for (int i = 0; i < 3; i++) {
            setType(i, c.type);
            c.set(layers[i], i);
            layers[i].blendMode = i == 0 ? 0 : 1 + (i & 1) * 3; // Add, Fusion, Multiply
            layers[i].alpha = 0.7f;
        }
        expectSamePicture(c.what);
        EXPECT_EQ(g_renderStats.batches, 1) << c.what;
    }
}

TEST_F(Specialised, EachPostEffectDrawsTheSame)
{
    struct Case {
        const char* what;
        std::function<void(PostParams&)> set;
    };
    const Case CASES[] = {
        {"colour",
         [](PostParams& p) {
             p.contrast = 1.3f;
             p.saturation = 0.6f;
             p.hueShift = 0.2f;
         }},
        {"vignette and grain",
         [](PostParams& p) {
             p.vignette = 0.6f;
             p.grain = 0.4f;
         }},
        {"glow and chroma",
         [](PostParams& p) {
             p.glow = 0.8f;
             p.chromaAb = 2.0f;
         }},
        {"blur and sharpen",
         [](PostParams& p) {
             p.blur = 0.3f;
             p.sharpen = 0.6f;
         }},
        {"warps",
         [](PostParams& p) {
             p.kaleidoscope = 5.0f;
             p.barrel = 0.4f;
             p.ripple = 0.5f;
             p.mirrorX = 1.0f;
         }},
        {"feedback taps",
         [](PostParams& p) {
             p.feedback = 0.7f;
             p.feedbackZoom = 0.05f;
             p.fbTap2Zoom = 0.1f;
         }},
        {"feedback tap parts",
         [](PostParams& p) {
             p.feedback = 0.8f;
             p.feedbackZoom = -0.04f;
             p.feedbackRotate = 0.3f;
             p.feedbackBlur = 0.6f;
             p.feedbackDisplace = 0.7f;
             p.feedbackHue = 0.4f;
         }},
        {"feedback, glow, contrast and vignette of the 16-layer scenes",
         [](PostParams& p) {
             p.feedback = 0.5f;
             p.feedbackZoom = 0.02f;
             p.glow = 0.3f;
             p.contrast = 1.1f;
             p.vignette = 0.3f;
         }},
        {"wide glow", [](PostParams& p) { p.glow = 6.5f; }},
        {"feedback turned and isolated, alpha from luma",
         [](PostParams& p) {
             p.feedback = 0.7f;
             p.feedbackRotate = 1.5f;
             p.feedbackLayer = 0;
             p.alphaMode = 1.0f;
             p.vignette = 0.2f;
         }},
        {"feedback of an extra tap that turns",
         [](PostParams& p) {
             p.feedback = 0.7f;
             p.fbTap2Rotate = -2.0f;
         }},
        {"screen",
         [](PostParams& p) {
             p.halftone = 0.5f;
             p.scanlines = 0.6f;
             p.posterize = 0.4f;
             p.pixelate = 0.2f;
         }},
        {"glitch",
         [](PostParams& p) {
             p.glitch = 0.6f;
             p.vhsJitter = 0.5f;
             p.vhsBleed = 0.4f;
         }},
        {"zone tint",
         [](PostParams& p) {
             p.zoneTintStrength = 0.7f;
             p.zoneTintMode = 3;
         }},
    };
    for (const Case& c : CASES) {
        fresh(1);
        post = g_defaultPost;
        c.set(post);
        expectSamePicture(c.what);
    }
    post = g_defaultPost;
}

// The equivalence above sees what a key bit leaves out: the program of a
// key without a bit the frame needs, drawn in the right program's place,
// gives another picture.
TEST_F(Specialised, APostKeyWithoutABitThatIsOnDrawsAnotherPicture)
{
    struct Case {
        const char* what;
        std::function<void(PostParams&)> set;
        uint64_t bit;
    };
    const Case CASES[] = {
        {"feedback turn",
         [](PostParams& p) {
             p.feedback = 0.8f;
             p.feedbackRotate = 2.0f;
         },
         KP_FB_TURN},
        {"feedback isolation",
         [](PostParams& p) {
             p.feedback = 0.8f;
             p.feedbackLayer = 0;
         },
         KP_FB_ISOLATE},
        {"alpha from luma",
         [](PostParams& p) {
             p.vignette = 0.2f;
             p.alphaMode = 1.0f;
         },
         KP_ALPHA},
    };
    for (const Case& c : CASES) {
        fresh(1);
        post = g_defaultPost;
        c.set(post);
        if (!g_renderTargets.fboMain)
            renderToViewport(W, H);
        const Frame generic = render(false);
        const uint64_t key = postKeyOf(post, 0);
        ASSERT_NE(key & c.bit, 0u) << c.what;
        SpecProgram* wrong = programCacheRequestPost(key & ~c.bit);
        programCacheBuildPending();
        SpecProgram* right = programCacheFindPost(key);
        ASSERT_TRUE(right && wrong && right->state == SPEC_READY && wrong->state == SPEC_READY) << c.what;
        const Frame spec = frameNow();
        EXPECT_TRUE(g_renderStats.specialisedPost) << c.what;
        EXPECT_LE(compare(generic.out, spec.out).farShare, 0.01) << c.what;
        std::swap(right->program, wrong->program);
        right->locReady = wrong->locReady = false;
        const Frame bad = frameNow();
        std::swap(right->program, wrong->program);
        right->locReady = wrong->locReady = false;
        EXPECT_GT(compare(generic.out, bad.out).farShare, 0.05) << c.what;
    }
    post = g_defaultPost;
}

// With no post effect on and nothing else reading the composited layers,
// the frame's last pattern pass draws the viewport picture itself, through
// the colour grade: the same picture as the composite and the post pass,
// and fboMain is left alone. A frame with an effect on, or with a reader of
// the layers, keeps the full path and writes them.
TEST_F(Specialised, WithNoPostEffectTheLastPassDrawsThePicture)
{
    struct Case {
        const char* what;
        int layers;
        std::function<void()> set;
        bool direct;
    };
    const Case CASES[] = {
        {"the default scene", 1, [] {}, true},
        {"over another family's batch", 3,
         [] {
             setType(0, 20);
             setType(1, 12);
             layers[1].blendMode = 4;
             layers[2].blendMode = 1;
         },
         true},
        {"a colour grade", 1,
         [] {
             post.brightness = 1.3f;
             post.contrast = 1.4f;
             post.saturation = 0.4f;
             post.temperature = 0.5f;
             post.invert = 0.3f;
         },
         true},
        {"alpha from luma", 2,
         [] {
             setType(1, 12);
             layers[1].blendMode = 1;
             post.alphaMode = 1.0f;
             post.contrast = 1.2f;
         },
         true},
        {"an empty frame through a grade", 0,
         [] {
             post.contrast = 1.6f;
             post.temperature = 0.8f;
             post.invert = 0.2f;
         },
         true},
        {"a post effect", 1, [] { post.vignette = 0.5f; }, false},
        {"feedback", 1, [] { post.feedback = 0.6f; }, false},
        {"the fluid", 1, [] { post.fluidMix = 1.0f; }, false},
        {"a code layer in post mode", 2,
         [] {
             layers[1].type = 50;
             stSetCode(1, "void mainImage(out vec4 c, in vec2 f) { c = texture(iChannel0, f / iResolution.xy)"
                          " * vec4(0.5, 1.0, 0.25, 1.0); }\n");
             g_shadertoy[1].shaderMode = ST_MODE_POST;
         },
         false},
    };
    const std::vector<float> marker = [] {
        std::vector<float> m((size_t)W * H * 4);
        for (size_t k = 0; k < m.size(); k++)
            m[k] = 0.25f * (float)(k % 4 + 1);
        return m;
    }();
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    int waited = 0; // cases whose graded program was new
    for (const Case& c : CASES) {
        fresh(c.layers);
        post = g_defaultPost;
        c.set();
        for (int i = 0; i < MAX_LAYERS; i++)
            syncLayerToUBO(i);
        // The reference: the composite into fboMain, then the post pass.
        g_renderKeepLayers = true;
        renderToViewport(W, H);
        programCacheBuildPending();
        const Frame full = frameNow();
        ASSERT_FALSE(g_renderStats.directViewport) << c.what;
        ASSERT_EQ(g_renderStats.genericRuns, 0) << c.what;

        g_renderKeepLayers = false;
        if (c.direct && c.layers > 0) {
            // While the graded program of a new key builds, the frame keeps
            // the full path.
            const Frame first = frameNow();
            waited += g_renderStats.directViewport ? 0 : 1;
            EXPECT_LE(compare(full.out, first.out).worstSteps, 2.0) << c.what;
            programCacheBuildPending();
        }
        glBindFramebuffer(GL_FRAMEBUFFER, g_renderTargets.fboMain);
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        const Frame now = frameNow();
        EXPECT_EQ(g_renderStats.directViewport, c.direct) << c.what;
        EXPECT_EQ(g_renderStats.genericRuns, 0) << c.what;
        if (c.direct) {
            // The grade runs on the layers before or after their rounding
            // to half floats: within two half-float steps of the top of the
            // range (the viewport is clamped to 0..1); without a grade the
            // same numbers.
            float worst = 0.0f;
            size_t at = 0;
            for (size_t k = 0; k < now.out.size(); k++) {
                const float d = std::fabs(full.out[k] - now.out[k]);
                if (d > worst) {
                    worst = d;
                    at = k;
                }
            }
            EXPECT_LE(worst, 1.0f / 1024.0f)
                << c.what << ": at pixel " << at / 4 << " (" << full.out[at] << " vs " << now.out[at] << ")";
            EXPECT_EQ(now.layers, marker) << c.what << ": fboMain was written";
        } else {
            EXPECT_LE(compare(full.layers, now.layers).farShare, 0.0) << c.what << ": the layers were not kept";
        }
    }
    EXPECT_GE(waited, 2);
    // Empty frames one after another: the viewport follows the grade.
    fresh(0);
    post = g_defaultPost;
    post.contrast = 0.5f; // black turns grey
    const std::vector<float> grey = frameNow().out;
    EXPECT_NEAR(grey[0], 0.25f, 1e-3f);
    post.contrast = 1.0f;
    EXPECT_EQ(frameNow().out[0], 0.0f);
    post.contrast = 0.5f;
    EXPECT_EQ(frameNow().out, grey);
    stCleanupAll();
    stInitAll();
}

// A grade slider that leaves its neutral value (brightness or contrast off
// 1.0, a saturation, a temperature, an invert) asks for no program: the
// graded program of the top run already carries the grade, so the very next
// frame draws the new picture with it; nothing builds, and no run falls back
// to a family program meanwhile (at 16 layers that frame took many seconds).
TEST_F(Specialised, AGradeSliderLeavingItsNeutralValueBuildsNoProgram)
{
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    g_renderKeepLayers = false;
    const struct {
        const char* what;
        void (*set)(PostParams&);
    } SLIDERS[] = {
        {"brightness", [](PostParams& p) { p.brightness = 1.1f; }},
        {"contrast", [](PostParams& p) { p.contrast = 0.9f; }},
        {"saturation", [](PostParams& p) { p.saturation = 0.5f; }},
        {"temperature", [](PostParams& p) { p.temperature = 0.3f; }},
        {"invert", [](PostParams& p) { p.invert = 0.2f; }},
    };
    for (int count : {1, 5}) {
        fresh(count);
        for (int i = 0; i < count; i++) {
            setType(i, i % 2 ? 12 : 11); // (one batch: a composite run)
            layers[i].blendMode = i == 0 ? 0 : 1;
            layers[i].alpha = 0.6f;
            syncLayerToUBO(i);
        }
        post = g_defaultPost;
        renderToViewport(W, H);
        programCacheBuildPending();
        renderToViewport(W, H);
        ASSERT_TRUE(g_renderStats.directViewport) << count << " layers";
        const std::vector<float> neutral = readTarget(g_renderTargets.fboViewport);
        for (const auto& slider : SLIDERS) {
            const std::string what = std::string(slider.what) + ", " + std::to_string(count) + " layers";
            post = g_defaultPost;
            const int programs = programCacheCount();
            slider.set(post);
            renderToViewport(W, H);
            EXPECT_EQ(programCacheCount(), programs) << what << ": a program was asked for";
            EXPECT_EQ(g_programCacheStats.queued, 0) << what;
            EXPECT_TRUE(g_renderStats.directViewport) << what;
            EXPECT_EQ(g_renderStats.genericRuns, 0) << what;
            EXPECT_FALSE(g_renderStats.held) << what;
            EXPECT_FALSE(readTarget(g_renderTargets.fboViewport) == neutral) << what << ": the grade changed nothing";
        }
        // Back at the neutral values: the picture of before.
        post = g_defaultPost;
        renderToViewport(W, H);
        EXPECT_EQ(compare(neutral, readTarget(g_renderTargets.fboViewport)).worstSteps, 0.0) << count << " layers";
    }
}

namespace {

// Mean luminance and spread of the viewport: a drawn frame has content.
void expectDrawn(const std::string& what)
{
    const std::vector<float> px = readTarget(g_renderTargets.fboViewport);
    double sum = 0, sum2 = 0;
    for (size_t k = 0; k < px.size(); k += 4) {
        const double l = 0.3 * px[k] + 0.6 * px[k + 1] + 0.1 * px[k + 2];
        sum += l;
        sum2 += l * l;
    }
    const double n = (double)px.size() / 4, mean = sum / n;
    EXPECT_GT(mean, 0.01) << what << ": black frame";
    EXPECT_GT(std::sqrt(std::max(0.0, sum2 / n - mean * mean)), 0.005) << what << ": flat frame";
}

} // namespace

TEST_F(Specialised, ANewKeyDrawsWithTheFamilyProgramUntilItsProgramIsReady)
{
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED; // the test decides when builds finish
    fresh(1);
    syncLayerToUBO(0);
    struct Step {
        const char* what;
        std::function<void()> before;
        int specialised, generic;
        bool specialisedPost;
    };
    const Step STEPS[] = {
        {"first frame", [] {}, 0, 1, false},
        {"still building", [] {}, 0, 1, false},
        {"built", [] { programCacheBuildPending(); }, 1, 0, true},
        {"type changed",
         [] {
             setType(0, 12);
             syncLayerToUBO(0);
         },
         0, 1, true},
        {"type built", [] { programCacheBuildPending(); }, 1, 0, true},
        {"back to the first type: kept in memory",
         [] {
             setType(0, 11);
             syncLayerToUBO(0);
         },
         1, 0, true},
        {"switch changed",
         [] {
             layers[0].tiles = 4.0f;
             syncLayerToUBO(0);
         },
         0, 1, true},
        {"switch built", [] { programCacheBuildPending(); }, 1, 0, true},
        {"post effect on", [] { post.vignette = 0.5f; }, 1, 0, false},
        {"post built", [] { programCacheBuildPending(); }, 1, 0, true},
    };
    for (const Step& s : STEPS) {
        s.before();
        renderToViewport(W, H);
        EXPECT_EQ(g_renderStats.specialisedRuns, s.specialised) << s.what;
        EXPECT_EQ(g_renderStats.genericRuns, s.generic) << s.what;
        EXPECT_EQ(g_renderStats.specialisedPost, s.specialisedPost) << s.what;
        expectDrawn(s.what);
    }
    EXPECT_EQ(g_programCacheStats.failed, 0);
}

// A cross-family pass: the family programs draw a pass per batch on the
// next frame after a change (families not marked costly), the runs' own
// programs next (the merged program is asked for once they are in), and the
// one pass once its program is ready.
TEST_F(Specialised, ACrossFamilyPassDrawsOnceItsProgramIsReady)
{
    std::fill(std::begin(g_costlyFamily), std::end(g_costlyFamily), false);
    g_cheapRunsWaitForNewCode = false;
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    fresh(3);
    setType(0, 11);
    setType(1, 20);
    setType(2, 41);
    layers[1].blendMode = 1;
    for (int i = 0; i < 3; i++)
        syncLayerToUBO(i);
    struct Step {
        const char* what;
        std::function<void()> before;
        int batches, cross, specialised, generic;
    };
    const Step STEPS[] = {
        {"first frame", [] {}, 3, 0, 0, 3},
        {"own programs built", [] { programCacheBuildPending(); }, 3, 0, 3, 0},
        {"merged one built", [] { programCacheBuildPending(); }, 1, 1, 1, 0},
        {"a layer's type changed",
         [] {
             setType(2, 42);
             syncLayerToUBO(2);
         },
         3, 0, 2, 1},
        {"its own built", [] { programCacheBuildPending(); }, 3, 0, 3, 0},
        {"merged again", [] { programCacheBuildPending(); }, 1, 1, 1, 0},
        // (the two below have theirs: their merged program is asked for at once)
        {"a Shoal layer on top: its own pass",
         [] {
             layers[2].blendMode = 3;
             syncLayerToUBO(2);
         },
         3, 0, 2, 1},
        {"its own and the merged one below it built", [] { programCacheBuildPending(); }, 2, 1, 2, 0},
    };
    for (const Step& s : STEPS) {
        s.before();
        renderToViewport(W, H);
        EXPECT_EQ(g_renderStats.batches, s.batches) << s.what;
        EXPECT_EQ(g_renderStats.crossFamilyRuns, s.cross) << s.what;
        EXPECT_EQ(g_renderStats.specialisedRuns, s.specialised) << s.what;
        EXPECT_EQ(g_renderStats.genericRuns, s.generic) << s.what;
        expectDrawn(s.what);
    }
    EXPECT_EQ(g_programCacheStats.failed, 0);
}

// A build that takes a few frames of the program clock (the deferred mode
// builds when the test steps it): a layer of a costly family never draws
// with its generic program meanwhile; the frame keeps the last picture
// exactly, and the new one shows on the frame its program arrives. A cheap
// family's layer draws with its generic program as before.
TEST_F(Specialised, WhileACostlyProgramBuildsTheFrameKeepsTheLastPicture)
{
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    g_cheapRunsWaitForNewCode = false; // (a cheap run that waits as well: the test after this one)
    fresh(1);
    drawFractalWithItsProgram();
    ASSERT_EQ(g_renderStats.specialisedRuns, 1);
    const std::vector<float> before = readTarget(g_renderTargets.fboViewport);

    struct Case {
        const char* what;
        int type;
        bool costly;
    };
    const Case CASES[] = {
        {"fractal to a costly family", 41, true},
        {"to a cheap family", 12, false},
    };
    constexpr int BUILD_FRAMES = 3;
    for (const Case& c : CASES) {
        setType(0, c.type);
        syncLayerToUBO(0);
        const std::vector<float> last = readTarget(g_renderTargets.fboViewport);
        for (int f = 0; f < BUILD_FRAMES; f++) {
            renderToViewport(W, H);
            const std::string what = std::string(c.what) + ", frame " + std::to_string(f);
            EXPECT_EQ(g_renderStats.held, c.costly) << what;
            EXPECT_EQ(g_renderStats.genericRuns, c.costly ? 0 : 1) << what;
            EXPECT_EQ(g_renderStats.specialisedRuns, 0) << what;
            if (c.costly) {
                EXPECT_TRUE(readTarget(g_renderTargets.fboViewport) == last) << what << ": the last picture changed";
            }
            expectDrawn(what);
        }
        EXPECT_GE(programCacheBuildNext(1), 1); // the run's program, first in the queue
        renderToViewport(W, H);
        EXPECT_FALSE(g_renderStats.held) << c.what;
        EXPECT_EQ(g_renderStats.specialisedRuns, 1) << c.what << ": not drawn on the frame it arrived";
        EXPECT_FALSE(readTarget(g_renderTargets.fboViewport) == last) << c.what;
        expectDrawn(c.what);
        programCacheBuildPending();
    }
    EXPECT_FALSE(readTarget(g_renderTargets.fboViewport) == before);

    // With nothing on screen yet (new targets) the first frame draws.
    setType(0, 42);
    syncLayerToUBO(0);
    renderToViewport(W + 8, H);
    EXPECT_FALSE(g_renderStats.held);
    EXPECT_EQ(g_renderStats.genericRuns, 1);
    renderToViewport(W, H);
    EXPECT_FALSE(g_renderStats.held); // (the size changed back: new targets again)
    renderToViewport(W, H);
    EXPECT_TRUE(g_renderStats.held);
}

// A run of a cheap family waits for its program too, keeping the last
// picture, while its family program would draw with textures it never drew
// with on this thread (the driver would generate its code inside the draw),
// and always while it holds a picture; the post pass waits the same way for
// its own program. A frame with no picture to keep draws with the family
// program, and the next frames may do so with the same textures.
TEST_F(Specialised, ACheapRunWaitsWhileItsFamilyProgramWouldMakeNewCode)
{
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    fresh(1);
    drawFractalWithItsProgram();
    ASSERT_EQ(g_renderStats.specialisedRuns, 1);
    ASSERT_FALSE(programFamilyCostly(ShaderKey{0, false}));

    GLuint picture = 0;
    glGenTextures(1, &picture);
    glBindTexture(GL_TEXTURE_2D, picture);
    const std::vector<unsigned char> texels(16 * 4, 200);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);

    struct Step {
        const char* what;
        int type;
        int width;       // the frame's width (another one: new targets, no picture to keep)
        bool holds;      // the frame keeps the last picture
        int genericRuns; // runs drawn by the family program when it does not
    };
    const Step STEPS[] = {
        {"a cheap type whose family program never drew here", 12, W, true, 0},
        {"the same, nothing to keep", 12, W + 8, false, 1},
        {"nothing to keep again", 12, W, false, 1},
        {"its family program drew with these textures", 12, W, false, 1},
        {"an image with its picture, nothing to keep", 30, W + 8, false, 1},
        {"nothing to keep again", 30, W, false, 1},
        {"an image with its picture waits always", 30, W, true, 0},
    };
    for (const Step& st : STEPS) {
        setType(0, st.type);
        layers[0].imageTexture = st.type == 30 ? picture : 0;
        syncLayerToUBO(0);
        const std::vector<float> last = readTarget(g_renderTargets.fboViewport);
        renderToViewport(st.width, H);
        EXPECT_EQ(g_renderStats.held, st.holds) << st.what;
        EXPECT_EQ(g_renderStats.genericRuns, st.genericRuns) << st.what;
        if (st.holds) {
            EXPECT_TRUE(readTarget(g_renderTargets.fboViewport) == last) << st.what << ": the last picture changed";
        }
    }
    programCacheBuildPending();
    renderToViewport(W, H);
    EXPECT_FALSE(g_renderStats.held) << "the image's program came in";
    EXPECT_EQ(g_renderStats.specialisedRuns, 1);
    layers[0].imageTexture = 0;
    glDeleteTextures(1, &picture);

    // The post pass: the fluid's texture on a unit its generic program never
    // drew with here.
    drawFractalWithItsProgram();
    ASSERT_FALSE(g_renderStats.held);
    post.fluidMix = 0.5f;
    const std::vector<float> last = readTarget(g_renderTargets.fboViewport);
    renderToViewport(W, H);
    EXPECT_TRUE(g_renderStats.held) << "a new post key, its generic program new to these textures";
    EXPECT_TRUE(readTarget(g_renderTargets.fboViewport) == last);
    programCacheBuildPending();
    renderToViewport(W, H);
    EXPECT_FALSE(g_renderStats.held);
    EXPECT_TRUE(g_renderStats.specialisedPost);
}

// The window's progress line counts what the picture waits for: the
// programs of the runs a frame leaves out and of the post pass it holds the
// picture for, never the warm-up's builds beside them; done since the
// picture was last whole, so a second change counts its own builds only.
TEST_F(Specialised, TheProgressCountsTheBuildsThePictureWaitsFor)
{
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    g_crossFamilyRuns = false; // (no merged program queued between the runs' own)
    fresh(1);
    setType(0, 11);
    syncLayerToUBO(0);
    renderToViewport(W, H);
    programCacheBuildPending();
    renderToViewport(W, H);
    ASSERT_FALSE(g_renderStats.held);
    ASSERT_EQ(g_renderStats.specialisedRuns, 1);

    auto costlyLayers = [](int type1, int type2) {
        layerCount = 3;
        for (int i = 1; i < 3; i++) {
            layers[i].enabled = true;
            setType(i, i == 1 ? type1 : type2);
            syncLayerToUBO(i);
        }
    };
    struct Step {
        const char* what;
        std::function<void()> before;
        bool held;
        int leftOut, done, left;
    };
    const Step STEPS[] = {
        {"whole, the warm-up queued beside it", [] { programCacheWarmUpScenes(); }, false, 0, 0, 0},
        {"two layers of costly families added", [&] { costlyLayers(27, 28); }, false, 2, 0, 2},
        {"still waiting", [] {}, false, 2, 0, 2},
        {"one of them built", [] { programCacheBuildNext(1); }, false, 1, 1, 1},
        {"both built: whole again", [] { programCacheBuildNext(1); }, false, 0, 0, 0},
        {"a second change counts its own", [&] { costlyLayers(27, 26); }, false, 1, 0, 1},
        {"built", [] { programCacheBuildNext(1); }, false, 0, 0, 0},
        {"a post effect the post pass waits for", [] { post.fluidMix = 0.5f; }, true, 0, 0, 1},
        {"the post program built", [] { programCacheBuildNext(1); }, false, 0, 0, 0},
    };
    for (const Step& st : STEPS) {
        st.before();
        renderToViewport(W, H);
        EXPECT_EQ(g_renderStats.held, st.held) << st.what;
        EXPECT_EQ(g_renderStats.leftOut, st.leftOut) << st.what;
        EXPECT_EQ(g_programCacheStats.buildsDone, st.done) << st.what;
        EXPECT_EQ(g_programCacheStats.buildsLeft, st.left) << st.what;
    }
    EXPECT_GT(g_programCacheStats.queued, 0) << "the warm-up's builds were to be left";
}

namespace {

// An engine row that counts its pre-renders.
int s_preRenders = 0;
const EngineModule COUNTING_ROW = {.name = "counting", .preRender = [](const EngineFrame&) { s_preRenders++; }};

} // namespace

// A held frame draws nothing the engines pre-rendered: the frames after the
// first held one leave the pre-renders out while no build comes in. A frame
// that finds it could draw without them (the scene changed back) is held
// too, and the next one pre-renders and draws; so does the frame after the
// awaited build came in.
TEST_F(Specialised, AFrameSureToBeHeldRunsNoPreRender)
{
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    ASSERT_TRUE(engineRegister(&COUNTING_ROW));
    fresh(1);
    drawFractalWithItsProgram();
    ASSERT_FALSE(g_renderStats.held);
    const std::vector<float> fractal = readTarget(g_renderTargets.fboViewport);

    struct Step {
        const char* what;
        int type;     // the layer's type for this frame
        bool arrives; // the queued program is built before it
        bool held;
        int preRenders; // pre-renders the frame runs
    };
    const Step STEPS[] = {
        {"the first frame of a costly family waiting", 41, false, true, 1},
        {"held again", 41, false, true, 0},
        {"and again", 41, false, true, 0},
        {"back to the fractal (could draw, nothing pre-rendered)", 20, false, true, 0},
        {"the fractal, pre-rendered", 20, false, false, 1},
        {"the costly family again", 41, false, true, 1},
        {"held again", 41, false, true, 0},
        {"its program came in", 41, true, false, 1},
        {"drawn", 41, false, false, 1},
    };
    for (const Step& st : STEPS) {
        setType(0, st.type);
        syncLayerToUBO(0);
        if (st.arrives) {
            EXPECT_GE(programCacheBuildNext(1), 1) << st.what;
        }
        const int before = s_preRenders;
        const std::vector<float> last = readTarget(g_renderTargets.fboViewport);
        renderToViewport(W, H);
        EXPECT_EQ(g_renderStats.held, st.held) << st.what;
        EXPECT_EQ(s_preRenders - before, st.preRenders) << st.what;
        EXPECT_EQ((g_renderStats.passesRun >> RENDER_PASS_PRE_RENDER) & 1, st.preRenders > 0 ? 1u : 0u) << st.what;
        if (st.held) {
            EXPECT_TRUE(readTarget(g_renderTargets.fboViewport) == last) << st.what << ": the last picture changed";
        } else {
            expectDrawn(st.what);
        }
        if (st.type == 20 && !st.held) {
            EXPECT_TRUE(readTarget(g_renderTargets.fboViewport) == fractal) << st.what;
        }
    }
    engineTableClear();
    appRegisterModules();
}

// A frame's program goes before the warm-up's: the scene warm-up queues its
// programs, then a frame asks for a layer's (and the warm-up asked for the
// same one: it moves up). While the main thread draws slow frames without
// pause, the worker delivers it within the few builds the frame asked for,
// not after the warm-up.
TEST_F(Specialised, TheWorkerBuildsAFramesProgramBeforeTheWarmUpWhileSlowFramesRun)
{
    fresh(1);
    setType(0, 20);
    syncLayerToUBO(0);
    g_specialisePrograms = false;
    renderToViewport(W, H); // the targets and a picture
    g_specialisePrograms = true;
    programCacheClear();
    g_programBuildMode = PROGRAM_BUILD_BACKGROUND;
    const int warmUp = programCacheWarmUpScenes();
    ASSERT_TRUE(compileWorkerRunning());
    ASSERT_GE(warmUp, 20);

    // The slow frame: a long loop per pixel over a 192 x 192 target.
    const char* vs =
        "#version 330 core\nlayout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0, 1); }\n";
    const char* fs = "#version 330 core\nout vec4 c;\nuniform int n;\nvoid main() {\n"
                     "  float a = gl_FragCoord.x;\n  for (int i = 0; i < n; i++) a = sin(a * 1.0001 + 0.3);\n"
                     "  c = vec4(a);\n}\n";
    GLuint prog = glCreateProgram();
    for (GLenum type : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
        GLuint sh = glCreateShader(type);
        const char* src = type == GL_VERTEX_SHADER ? vs : fs;
        glShaderSource(sh, 1, &src, nullptr);
        glCompileShader(sh);
        glAttachShader(prog, sh);
        glDeleteShader(sh);
    }
    glLinkProgram(prog);
    GLint linked = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked);
    GLuint fbo = 0, tex = 0, vao = 0, vbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 192, 192, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    const float tri[6] = {-1, -1, 3, -1, -1, 3};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(tri), tri, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glEnableVertexAttribArray(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    auto slowFrame = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, 192, 192);
        glUseProgram(prog);
        glUniform1i(glGetUniformLocation(prog, "n"), 400);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFinish();
    };

    // The frames: each asks for its programs and draws, then the slow draw,
    // until the layer draws with its own program. The warm-up lane is held
    // meanwhile, so the program comes only if the frame's request does not
    // wait for the warm-up (however fast the lane would build it).
    compileWorkerHoldLane(true);
    int frames = 0;
    const RunawayGuard guard;
    do {
        renderToViewport(W, H);
        frames++;
        slowFrame();
    } while (g_renderStats.specialisedRuns == 0 && !guard.expired());
    const int worker = compileWorkerFrontJobsTaken();
    ASSERT_EQ(g_renderStats.specialisedRuns, 1) << "no program after " << frames << " frames";
    printf("[test] delivered after %d slow frames, the worker's build %d (%d warm-up builds queued)\n", frames, worker,
           warmUp);
    EXPECT_GE(worker, 1);
    EXPECT_LT(worker, warmUp) << "the worker built the warm-up's programs before the frame's";
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
    glDeleteProgram(prog);
    programCacheShutdown(); // the warm-up's queue goes (the lane, still held, starts no build of it)
}

// Start-up warms only the family programs its scene draws before the first
// frame; the scene warm-up then counts its own builds (what the window
// shows as its progress), not those a frame asked for, which go first.
TEST_F(Specialised, StartUpWarmsTheStartScenesFamiliesAndCountsTheRestInTheBackground)
{
    fresh(4);
    setType(0, 11);
    setType(1, 20);
    setType(2, 41);
    setType(3, 90);
    layers[3].enabled = false;
    GLuint programs[MAX_LAYERS + 1];
    const int n = sceneFamilyPrograms(layers, layerCount, programs, MAX_LAYERS + 1);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(programs[0], g_programs.mainProgram);
    EXPECT_EQ(programs[1], g_programs.fracProgram);
    EXPECT_EQ(programs[2], g_programs.extProgram);
    EXPECT_EQ(warmupProgramCount(programs, n), 3);
    EXPECT_GT(warmupProgramCount(), 20);
    fresh(0);
    EXPECT_EQ(sceneFamilyPrograms(layers, layerCount, programs, MAX_LAYERS + 1), 1) << "the main program";

    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    fresh(1);
    setType(0, 24);
    layers[0].blendMode = 6;
    syncLayerToUBO(0);
    const int requested = programCacheWarmUpScenes();
    EXPECT_EQ(g_programCacheStats.warmUpRequested, requested);
    EXPECT_EQ(g_programCacheStats.warmUpDone, 0);
    // The frame asks for its run's program (not the warm-up's: not counted)
    // and the post program (the warm-up's too: moved up, counted).
    renderToViewport(W, H);
    programCacheBuildNext(2);
    EXPECT_EQ(g_programCacheStats.warmUpDone, 1);
    programCacheBuildNext(5);
    EXPECT_EQ(g_programCacheStats.warmUpDone, 6);
    programCacheBuildPending();
    EXPECT_EQ(g_programCacheStats.warmUpDone, requested);
}

TEST_F(Specialised, TheWorkerBuildsInTheBackgroundOnASharedContext)
{
    fresh(2);
    setType(1, 10);
    layers[1].blendMode = 1;
    renderToViewport(W, H); // the targets
    const Frame reference = render(false);

    programCacheClear();
    g_programBuildMode = PROGRAM_BUILD_BACKGROUND;
    renderToViewport(W, H);
    ASSERT_TRUE(compileWorkerRunning());
    // The two layers share a batch: one composite run, drawn by the family
    // program while its own program builds.
    EXPECT_EQ(g_renderStats.genericRuns, 1); // the frame did not wait for the build
    expectDrawn("while building");
    programCacheWaitIdle();
    renderToViewport(W, H);
    EXPECT_EQ(g_renderStats.specialisedRuns, 1);
    EXPECT_TRUE(g_renderStats.specialisedPost);
    const std::vector<float> layersNow = readTarget(g_renderTargets.fboMain);
    EXPECT_LE(compare(reference.layers, layersNow).farShare, 0.01);
}

namespace {

std::vector<std::string> s_builds; // programs built, in order (deferred mode: this thread)
void recordBuild(const char* name) { s_builds.push_back(name); }

// The family builds among the recorded ones (specialised programs are named
// "family:switches...").
std::vector<std::string> familyBuilds()
{
    std::vector<std::string> out;
    for (const std::string& b : s_builds)
        if (b.find(':') == std::string::npos)
            out.push_back(b);
    std::sort(out.begin(), out.end());
    return out;
}

struct BuildHookGuard {
    BuildHookGuard() { g_shaderBuildHook = recordBuild; }
    ~BuildHookGuard() { g_shaderBuildHook = nullptr; }
};

// The program global a layer of this type draws with (layer slot i, past
// the scene's layers).
GLuint* globalOfType(int i, int type)
{
    layers[i].type = type;
    applyTypeDefaults(i);
    layers[i].enabled = true;
    GLuint* global[1] = {};
    sceneProgramGlobals(&layers[i], 1, global, 1);
    return global[0];
}

} // namespace

// A start builds only what its first frame draws (the main program, its
// layers' families, the post and simulation programs); every other family
// builds after that frame. A layer switched to one of those meanwhile keeps
// the last picture until its programs are in (its build going first), and
// with no picture to keep has it built at once: no layer is ever drawn by
// the main program in place of its own.
TEST_F(Specialised, AStartBuildsTheFirstFramesProgramsAndTheOtherFamiliesAfterIt)
{
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    GLuint* const fractal = globalOfType(5, 20);
    GLuint* const costly = globalOfType(6, 41);
    GLuint* const third = globalOfType(7, 64);
    ASSERT_TRUE(fractal != &g_programs.mainProgram && costly != &g_programs.mainProgram &&
                third != &g_programs.mainProgram);
    ASSERT_TRUE(fractal != costly && costly != third && fractal != third);
    fresh(2);
    setType(0, 12);
    setType(1, 20);
    for (int i = 0; i < 2; i++)
        syncLayerToUBO(i);

    shadersDeleteAll();
    programCacheClear();
    BuildHookGuard hook;
    s_builds.clear();
    GLuint* first[MAX_LAYERS];
    const int firstCount = sceneProgramGlobals(layers, layerCount, first, MAX_LAYERS);
    ASSERT_EQ(firstCount, 2);
    const int later = reloadShadersFirst(first, firstCount);
    ASSERT_FALSE(shaderError) << shaderErrorMsg;
    ShaderKey fractalFamily;
    ASSERT_TRUE(shaderFamilyOfProgram(fractal, &fractalFamily));
    std::vector<std::string> expected = {
        "pat", shaderFamilyName(fractalFamily), "post", "advect", "rd_creature", "creature_mask", "fluid"};
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> before = s_builds;
    std::sort(before.begin(), before.end());
    EXPECT_EQ(before, expected);
    ShaderKey all[32];
    const int familyCount = shaderReloadFamilies(all, 32);
    EXPECT_EQ(later, familyCount - 2);
    EXPECT_EQ(shaderPendingPrograms(nullptr, 0), later);
    EXPECT_TRUE(shaderProgramPending(costly));
    EXPECT_FALSE(shaderProgramPending(fractal));

    // The first frame draws with those; the others are queued, not built.
    s_builds.clear();
    renderToViewport(W, H);
    EXPECT_FALSE(g_renderStats.held);
    expectDrawn("first frame");
    EXPECT_TRUE(familyBuilds().empty());
    EXPECT_EQ(programCacheFamiliesToQueue(), 0);
    EXPECT_EQ(shaderPendingPrograms(nullptr, 0), later);

    // A layer switches to a family not built yet: the other layer goes on
    // drawing, the switched one is left out until its own program is built
    // (its family's, a larger build nothing draws with, stays for later).
    setType(1, 41);
    syncLayerToUBO(1);
    const std::vector<float> last = readTarget(g_renderTargets.fboViewport);
    int steps = 0;
    for (;; steps++) {
        renderToViewport(W, H);
        ASSERT_FALSE(g_renderStats.held) << "step " << steps << ": the whole picture stood still";
        if (g_renderStats.leftOut == 0)
            break;
        EXPECT_EQ(g_renderStats.leftOut, 1) << "step " << steps;
        ASSERT_EQ(programCacheBuildNext(1), 1) << "step " << steps;
        ASSERT_LT(steps, 12) << "the switched layer's program never came";
    }
    EXPECT_GE(steps, 1) << "it drew before its program was built";
    EXPECT_TRUE(shaderProgramPending(costly)) << "its family was built before its own program";
    EXPECT_GE(g_renderStats.specialisedRuns, 1);
    EXPECT_EQ(g_renderStats.genericRuns, 0);
    EXPECT_FALSE(readTarget(g_renderTargets.fboViewport) == last) << "the new picture did not come";
    expectDrawn("switched");

    // New targets (nothing on screen to keep): the family is built at once.
    ASSERT_TRUE(shaderProgramPending(third));
    setType(1, 64);
    syncLayerToUBO(1);
    renderToViewport(W + 8, H);
    EXPECT_FALSE(g_renderStats.held);
    EXPECT_FALSE(shaderProgramPending(third));
    EXPECT_NE(*third, 0u);
    expectDrawn("new targets");

    // The rest after it, each family once.
    programCacheBuildPending();
    EXPECT_EQ(shaderPendingPrograms(nullptr, 0), 0);
    for (int k = 0; k < familyCount; k++) {
        std::vector<std::string> f = familyBuilds();
        const std::string name = shaderFamilyName(all[k]);
        if (name == "pat" || name == shaderFamilyName(fractalFamily))
            continue;
        EXPECT_EQ(std::count(f.begin(), f.end(), name), 1) << name;
    }
    EXPECT_EQ((int)familyBuilds().size(), later);
    EXPECT_NE(g_programs.branchProgram, 0u);
    EXPECT_STREQ(shaderWarningMsg, "");

    // The programs installed after the start are the families' own.
    renderToViewport(W, H);
    setType(1, 41);
    expectSamePicture("a family built after the start");
}

namespace {

// Builds on the thread that draws the frames (the test's), counted.
std::thread::id s_frameThread;
std::atomic<int> s_frameThreadBuilds{0};
void countFrameThreadBuilds(const char*)
{
    if (std::this_thread::get_id() == s_frameThread)
        s_frameThreadBuilds++;
}

} // namespace

// At start-up the warm-up's builds wait until the first complete frame (they
// would take the CPU from that frame's programs), then go to the worker in
// their order. The first frame's own programs go to the worker at once: the
// frames are held, the viewport black, until they are in (nothing is built
// on the frames' thread, which goes on reading events meanwhile), and the
// first picture draws with them, never with the generic ones (whose code
// generation is many times theirs). The start scene's family programs are
// drawn once by the worker after it and then stand in for the ones in their
// globals.
TEST_F(Specialised, AStartsFirstFramesAreHeldUntilTheWorkerBuiltTheirOwnPrograms)
{
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_BACKGROUND;
    s_frameThread = std::this_thread::get_id();
    // The warm-up lane builds whatever this process holds (the program's
    // lane waits while memory is short, and this process may hold much when
    // the driver keeps no cache): the families' warm-ups below come from it.
    compileWorkerSetOutsideBuild(
        buildHostBuild, [](int running) { return running <= 0; }, buildHostIdle);
    const int types[] = {11, 20}; // the main family (the default layer), a costly one
    for (int t = 0; t < 2; t++) {
        const std::string what = "type " + std::to_string(types[t]);
        programCacheInit(SDL_GL_GetCurrentWindow(), SDL_GL_GetCurrentContext());
        fresh(1);
        setType(0, types[t]);
        syncLayerToUBO(0);
        programCacheClear();
        GLuint* first[MAX_LAYERS];
        const int firstCount = sceneProgramGlobals(layers, layerCount, first, MAX_LAYERS);
        ASSERT_GE(firstCount, 1) << what;
        const GLuint family = *first[firstCount - 1];
        ASSERT_FALSE(compileWorkerRunning()) << what;
        programCacheHoldBuilds(true);
        WarmBindings warm;
        renderFrameWarmBindings(warm);
        EXPECT_EQ(programCacheWarmFamilies(first, firstCount, warm), firstCount) << what;
        const int warmUp = programCacheWarmUpScenes();
        ASSERT_GE(warmUp, 2) << what;
        EXPECT_FALSE(compileWorkerRunning()) << what;
        EXPECT_EQ(g_programCacheStats.queued, warmUp) << what;
        s_frameThreadBuilds = 0;
        g_shaderBuildHook = countFrameThreadBuilds;
        renderToViewport(W + 8 * t, H); // the first frame (new targets: no picture to keep)
        EXPECT_TRUE(g_renderStats.held) << what;
        ASSERT_TRUE(compileWorkerRunning()) << what;
        EXPECT_TRUE(programCacheBuildsHeld()) << what << ": the warm-up's builds were let go";
        const std::vector<float> black = readTarget(g_renderTargets.fboViewport);
        for (size_t k = 0; k < black.size(); k++)
            ASSERT_EQ(black[k], k % 4 == 3 ? 1.0f : 0.0f) << what << ": a held first frame shows black, at " << k;
        int frames = 1;
        const RunawayGuard guard;
        while (g_renderStats.held && !guard.expired()) {
            compileWorkerWaitDone(100);
            renderToViewport(W + 8 * t, H);
            frames++;
        }
        g_shaderBuildHook = nullptr;
        printf("[test] %s: the first picture after %d frames\n", what.c_str(), frames);
        EXPECT_FALSE(g_renderStats.held) << what;
        EXPECT_EQ(s_frameThreadBuilds, 0) << what << ": a program was built on the frames' thread";
        EXPECT_EQ(g_renderStats.genericRuns, 0) << what << ": the first picture drew a generic program";
        EXPECT_EQ(g_renderStats.specialisedRuns, 1) << what;
        EXPECT_TRUE(g_renderStats.specialisedPost) << what;
        EXPECT_EQ(g_programCacheStats.built, 2) << what << ": its run's and its post program";
        expectDrawn(what + ", first picture");
        EXPECT_FALSE(programCacheBuildsHeld()) << what;
        // The family program drawn once in the background takes the place of
        // the one built before the first frame. (The warm-up's builds, which
        // the lane takes first, are let go: they take minutes where the
        // driver keeps no cache.)
        ShaderKey passFamily[PASS_COUNT];
        for (int p = 0; p < PASS_COUNT; p++)
            passFamily[p] = passDrawsMainFamily(p) ? ShaderKey{0, false} : familyOfPass(p);
        for (const WarmUpRequest& q : programCacheWarmUpList(passFamily)) {
            const SpecProgram* e = q.post ? programCacheFindPost(q.postKey) : programCacheFind(q.key);
            if (e && e->state == SPEC_QUEUED && e->warmUp)
                compileWorkerCancel(e->ticket);
        }
        const RunawayGuard familyGuard;
        while (*first[firstCount - 1] == family && !familyGuard.expired()) {
            compileWorkerWaitDone(100);
            programCachePoll();
        }
        EXPECT_NE(*first[firstCount - 1], family) << what;
        EXPECT_NE(*first[firstCount - 1], 0u) << what;
        EXPECT_FALSE(glIsProgram(family)) << what;
        renderToViewport(W + 8 * t, H);
        EXPECT_EQ(g_renderStats.genericRuns, 0) << what;
        expectDrawn(what + ", next frame");
        programCacheShutdown();
    }
    compileWorkerSetOutsideBuild(buildHostBuild, buildHostMayStartAnother, buildHostIdle);
    // Without specialised programs a start draws with the family programs.
    g_specialisePrograms = false;
    programCacheInit(SDL_GL_GetCurrentWindow(), SDL_GL_GetCurrentContext());
    programCacheHoldBuilds(true);
    renderToViewport(W + 16, H);
    EXPECT_EQ(g_renderStats.specialisedRuns, 0);
    expectDrawn("no specialised programs");
    programCacheShutdown();
    g_specialisePrograms = true;
}

// With specialised programs a start leaves the generic main program for
// after its first frame too: that frame draws the main family's layers with
// their own programs. A layer switched to another type of the main family
// before the main program arrives keeps the last picture until its own
// program (or the main program) is there; the main program follows, once.
TEST_F(Specialised, AStartLeavesTheMainProgramUntilAfterItsFirstFrame)
{
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    int other = -1; // a second type of the main family
    for (int t = 0; t < 100 && other < 0; t++)
        if (t != 11 && globalOfType(5, t) == &g_programs.mainProgram)
            other = t;
    ASSERT_GE(other, 0);
    fresh(1);
    setType(0, 11);
    syncLayerToUBO(0);
    shadersDeleteAll();
    programCacheClear();
    BuildHookGuard hook;
    s_builds.clear();
    GLuint* first[MAX_LAYERS];
    const int firstCount = sceneProgramGlobals(layers, layerCount, first, MAX_LAYERS);
    ASSERT_EQ(firstCount, 1);
    ASSERT_EQ(first[0], &g_programs.mainProgram);
    reloadShadersFirst(first, firstCount, true);
    ASSERT_FALSE(shaderError) << shaderErrorMsg;
    auto patBuilds = [] { return std::count(s_builds.begin(), s_builds.end(), std::string("pat")); };
    EXPECT_EQ(patBuilds(), 0);
    EXPECT_TRUE(shaderProgramPending(&g_programs.mainProgram));
    EXPECT_EQ(g_programs.mainProgram, 0u);

    programCacheHoldBuilds(true);
    renderToViewport(W, H); // the first frame (no picture to keep)
    EXPECT_FALSE(g_renderStats.held);
    EXPECT_EQ(g_renderStats.genericRuns, 0);
    EXPECT_EQ(g_renderStats.specialisedRuns, 1);
    expectDrawn("first frame");
    EXPECT_EQ(patBuilds(), 0) << "the first frame built the generic main program";
    EXPECT_TRUE(shaderProgramPending(&g_programs.mainProgram));
    EXPECT_EQ(programCacheFamiliesToQueue(), 0) << "the main program is queued after the first frame";

    // The next frames draw on while the main program waits in the queue.
    renderToViewport(W, H);
    EXPECT_FALSE(g_renderStats.held);
    EXPECT_EQ(patBuilds(), 0);

    setType(0, other);
    syncLayerToUBO(0);
    const std::vector<float> last = readTarget(g_renderTargets.fboViewport);
    ASSERT_NO_FATAL_FAILURE(drawWhileHeldKeepingThePicture(last, 4, "the switched layer's program never came"));
    EXPECT_GE(g_renderStats.specialisedRuns + g_renderStats.genericRuns, 1);
    expectDrawn("switched");

    programCacheBuildPending();
    EXPECT_FALSE(shaderProgramPending(&g_programs.mainProgram));
    EXPECT_NE(g_programs.mainProgram, 0u);
    EXPECT_EQ(patBuilds(), 1);
    EXPECT_STREQ(shaderWarningMsg, "");
    renderToViewport(W, H);
    expectDrawn("after the main program");

    // Specialisation off before the main program came: the frame needs it
    // and, without a picture to keep, has it built at once.
    shadersDeleteAll();
    programCacheClear();
    reloadShadersFirst(first, firstCount, true);
    ASSERT_TRUE(shaderProgramPending(&g_programs.mainProgram));
    g_specialisePrograms = false;
    renderToViewport(W + 8, H);
    EXPECT_FALSE(g_renderStats.held);
    EXPECT_NE(g_programs.mainProgram, 0u);
    expectDrawn("no specialised programs");
    g_specialisePrograms = true;
}

// A reload while the families of a start still build makes every program
// at once, as always; the builds in flight then finish into nothing.
TEST_F(Specialised, AReloadWhileTheStartsFamiliesBuildBuildsEverything)
{
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    fresh(1);
    setType(0, 12);
    syncLayerToUBO(0);
    shadersDeleteAll();
    programCacheClear();
    GLuint* first[MAX_LAYERS];
    const int later = reloadShadersFirst(first, sceneProgramGlobals(layers, layerCount, first, MAX_LAYERS));
    ASSERT_GT(later, 0);
    renderToViewport(W, H); // queues them
    ASSERT_EQ(programCacheFamiliesToQueue(), 0);
    ASSERT_EQ(g_programs.extProgram, 0u);

    reloadShaders();
    ASSERT_FALSE(shaderError) << shaderErrorMsg;
    EXPECT_EQ(shaderPendingPrograms(nullptr, 0), 0);
    const GLuint ext = g_programs.extProgram, branch = g_programs.branchProgram;
    EXPECT_NE(ext, 0u);
    EXPECT_NE(branch, 0u);
    // A build of the old generation that comes in now is dropped.
    const GLuint stale = glCreateProgram();
    EXPECT_FALSE(shaderInstallFamily(&g_programs.extProgram, stale));
    EXPECT_EQ(g_programs.extProgram, ext);
    EXPECT_FALSE(glIsProgram(stale));
    programCacheBuildPending(); // (the queue went with the old generation)
    renderToViewport(W, H);
    programCacheBuildPending();
    EXPECT_EQ(g_programs.extProgram, ext);
    EXPECT_EQ(g_programs.branchProgram, branch);
    setType(0, 41);
    syncLayerToUBO(0);
    renderToViewport(W, H);
    EXPECT_EQ(g_renderStats.held, true) << "its own program builds; the family program is there";
    EXPECT_EQ(programCacheFamiliesToQueue(), 0);
}

TEST_F(Specialised, ASecondStartFindsTheWarmUpProgramsInTheBinaryCache)
{
    KESTA_SKIP_WITHOUT_PROGRAM_BINARIES();
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    const int requested = programCacheWarmUpScenes();
    ASSERT_GE(requested, 2); // the default scene's pattern and post programs at least
    programCacheBuildPending();
    EXPECT_EQ(g_programCacheStats.ready, requested);
    EXPECT_EQ(g_programCacheStats.cacheMisses, requested);

    // The next start: nothing in memory, the same tool files and cache.
    programCacheClear();
    shadersDeleteAll();
    reloadShaders();
    ASSERT_EQ(g_cacheMisses, 0);
    EXPECT_EQ(programCacheWarmUpScenes(), requested);
    programCacheBuildPending();
    EXPECT_EQ(g_programCacheStats.ready, requested);
    EXPECT_EQ(g_programCacheStats.cacheHits, requested);
    EXPECT_EQ(g_programCacheStats.cacheMisses, 0);
}

// The warm-ups bind textures of the formats a frame binds: the prediction
// used before the first frame is what a frame leaves bound.
TEST_F(Specialised, TheWarmUpTexturesAreTheFormatsAFrameBinds)
{
    fresh(1);
    buildCustomWaveformTexture(); // as start-up does
    renderToViewport(W, H);
    WarmBindings predicted, bound;
    renderFrameWarmBindings(predicted);
    warmBindingsCapture(bound);
    int units = 0;
    for (int u = 0; u < WARM_UNIT_COUNT; u++) {
        if (!predicted.unit[u].internalFormat)
            continue;
        units++;
        const TextureSignature& p = predicted.unit[u];
        const TextureSignature& b = bound.unit[u];
        EXPECT_EQ(b.internalFormat, p.internalFormat) << "unit " << u;
        EXPECT_EQ(b.potWidth, p.potWidth) << "unit " << u;
        EXPECT_EQ(b.potHeight, p.potHeight) << "unit " << u;
        EXPECT_EQ(b.minFilter, p.minFilter) << "unit " << u;
        EXPECT_EQ(b.magFilter, p.magFilter) << "unit " << u;
        EXPECT_EQ(b.wrapS, p.wrapS) << "unit " << u;
        EXPECT_EQ(b.wrapT, p.wrapT) << "unit " << u;
        EXPECT_EQ(b.target, p.target) << "unit " << u;
        EXPECT_EQ(b.mipmapped, p.mipmapped) << "unit " << u;
    }
    EXPECT_GE(units, 5);
    glDeleteTextures(1, &texCustomWaveform);
    texCustomWaveform = 0;
}

namespace {

// Names of the sampler uniforms a linked program reads.
std::vector<std::string> activeSamplers(GLuint program)
{
    std::vector<std::string> names;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint k = 0; k < count; k++) {
        char name[128];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, (GLuint)k, sizeof(name), nullptr, &size, &type, name);
        if (type == GL_SAMPLER_2D || type == GL_SAMPLER_1D_ARRAY)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A specialised program declares only the samplers its layers read, so a
// texture bound elsewhere (a new picture, a skin) never makes the driver
// compile it again.
TEST_F(Specialised, ASpecialisedProgramReadsOnlyTheTexturesItsLayersNeed)
{
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    struct Case {
        const char* what;
        int layers;
        std::function<void()> set;
        std::vector<std::string> samplers; // of the last run's program
    };
    const Case CASES[] = {
        {"the default scene", 1, [] {}, {}},
        {"a palette", 1, [] { layers[0].fractalPalette = 5; }, {"uPaletteRows"}},
        {"a custom waveform",
         1,
         [] {
             setType(0, 10);
             layers[0].traceShape = 99;
         },
         {"uCustomWaveform"}},
        // Layers of one batch composite in registers; a layer over another
        // family's batch reads it.
        {"over a layer of its batch", 2, [] { setType(1, 12); }, {}},
        {"over another family", 2, [] { setType(0, 20); }, {"uPrevAcc"}},
        {"above a Fusion layer",
         3,
         [] {
             layers[1].blendMode = 4;
             setType(2, 20);
         },
         {"uOrbitTexture", "uPrevAcc", "uPrevState"}},
    };
    for (const Case& c : CASES) {
        fresh(c.layers);
        c.set();
        for (int i = 0; i < layerCount; i++)
            syncLayerToUBO(i);
        renderToViewport(W, H);
        programCacheBuildPending();
        renderToViewport(W, H);
        ASSERT_EQ(g_renderStats.genericRuns, 0) << c.what;
        // The program of the top run.
        LayerBatch batches[MAX_LAYERS];
        const int nb = buildLayerBatches(layers, layerCount, batches);
        ShaderKey families[PASS_COUNT];
        for (int p = 0; p < PASS_COUNT; p++)
            families[p] = familyOfPass(p);
        ProgramRun runs[MAX_LAYERS];
        ProgramFrameInputs frame;
        const int n = buildProgramRuns(layerUBOs, batches, nb, frame, families, runs, g_compositeRuns);
        ASSERT_GT(n, 0);
        SpecProgram* sp = programCacheFind(runs[n - 1].key);
        ASSERT_TRUE(sp && sp->state == SPEC_READY) << c.what;
        EXPECT_EQ(activeSamplers(sp->program), c.samplers) << c.what;
    }
    // The generic program reads nearly every one.
    EXPECT_GT(activeSamplers(g_programs.mainProgram).size(), 8u);
}
