// The simulation passes with the real tool files at 128x80: creatures grow
// from their seed and eat their layer, the fluid warps the frame only with its
// force (and a fluid sampler without data reads no picture), the advection
// carries its noise from frame to frame and re-seeds by its rule.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/frame_loop.h"
#include "render/picture_tools.h"
#include "render/render_fixture.h"
#include "render/sim_passes.h"
#include "state/post_params.h"

using namespace render_test;

namespace {

constexpr int SW = 128, SH = 80;

class SimPasses : public ::testing::Test {
protected:
    void SetUp() override
    {
        env_ = std::make_unique<RenderEnv>(SW, SH);
        ASSERT_TRUE(env_->ok());
        env_->tools.loadFromDirectory(std::string(KESTA_SOURCE_DIR) + "/tools");
        reloadShaders();
        ASSERT_FALSE(shaderError) << shaderErrorMsg;
        post = g_defaultPost;
        lastFrameTime = 0.0f;
    }
    void TearDown() override
    {
        post = g_defaultPost;
        env_.reset();
    }

    Picture render(float t = 1.0f)
    {
        pausedTime = t;
        renderToViewport(SW, SH);
        return shot(fboViewport);
    }
    static Picture shot(GLuint fbo) { return grabTarget(fbo, GL_COLOR_ATTACHMENT0, SW, SH); }

    std::unique_ptr<RenderEnv> env_;
};

// Red channel of a picture at (x, y), rows bottom-up.
float redAt(const Picture& p, int x, int y) { return p.rgb[3 * ((size_t)y * SW + x)]; }

} // namespace

TEST_F(SimPasses, ACreatureGrowsFromItsSeedAndEatsItsLayer)
{
    // A filled disc, a colony seeded at the centre; "Consume" lets the
    // pattern programs take the eaten part out of the layer.
    singleLayer(0);
    render();
    const Picture plain = shot(fboMain);
    LayerState& L = layers[0];
    L.crEnabled = 1;
    L.crSeedPattern = 0;
    L.crSize = 1.0f;
    L.crInteraction = 1;
    L.crNeedsInit = true;
    syncLayerToUBO(0);
    for (int f = 0; f < 60; f++)
        render();
    ASSERT_EQ(L.crRdWidth, SW);
    ASSERT_EQ(L.crRdHeight, SH);
    EXPECT_EQ(simCreatureLayer, 0);
    EXPECT_FLOAT_EQ(simCreatureMaskMix, 1.0f);
    // The newest mask: the one the last pass wrote.
    Picture mask = shot(L.crMaskPing == 1 ? L.crMaskFboB : L.crMaskFboA);
    EXPECT_GT(redAt(mask, SW / 2, SH / 2), 0.02f) << "eaten at the centre";
    EXPECT_LT(redAt(mask, 2, 2), 1e-4f) << "untouched far away";
    EXPECT_LT(redAt(mask, SW - 3, SH - 3), 1e-4f);
    // The eaten part is gone from the layer's picture.
    Picture eaten = shot(fboMain);
    const size_t centre = 3 * ((size_t)(SH / 2) * SW + SW / 2);
    EXPECT_LT(eaten.rgb[centre + 2], plain.rgb[centre + 2] - 0.02f);

    // Reseeding with another pattern restarts from its seed.
    L.crSeedPattern = 9; // no seed: nothing grows
    L.crNeedsInit = true;
    render();
    mask = shot(L.crMaskPing == 1 ? L.crMaskFboB : L.crMaskFboA);
    EXPECT_LT(redAt(mask, SW / 2, SH / 2), 1e-4f);

    // Switching the creature off stops it; the targets stay with the layer.
    L.crEnabled = 0;
    render();
    EXPECT_EQ(simCreatureLayer, -1);
    EXPECT_NE(L.crRdFboA, 0u);
    // A reset of the layer lets them go.
    initDefaultLayer(0);
    EXPECT_EQ(layers[0].crRdFboA, 0u);
    EXPECT_EQ(layers[0].crFoodTex, 0u);
}

TEST_F(SimPasses, TheFluidWarpsTheFrameOnlyWithItsForce)
{
    // White rings: read as a velocity, the picture would move itself by
    // more than a pixel.
    singleLayer(11);
    layers[0].r = layers[0].g = layers[0].b = 1.0f;
    syncLayerToUBO(0);
    const Picture plain = render(1.5f);

    // A fluid sampler with no data reads zero velocity: no simulation
    // program, then a simulation without force, leave the frame as it was.
    post.fluidMix = 1.0f;
    const GLuint program = fluidProgram;
    fluidProgram = 0;
    Picture nf = render(1.5f);
    EXPECT_LT(difference(plain, nf), 1e-4f) << "no fluid program";
    fluidProgram = program;
    post.fluidForce = 0.0f;
    fluidNeedsInit = true;
    for (int f = 0; f < 3; f++)
        render(1.5f);
    EXPECT_FALSE(fluidNeedsInit);
    EXPECT_LT(difference(plain, render(1.5f)), 1e-4f) << "no force";

    // With force the picture swirls.
    post.fluidForce = 1.0f;
    post.fluidForceMode = 0;
    for (int f = 0; f < 12; f++)
        render(1.5f + 0.016f * f);
    Picture swirled = render(1.5f);
    EXPECT_GT(difference(plain, swirled), 0.01f);

    // FLUID exactly 0.001 runs no simulation.
    post.fluidMix = 0.001f;
    fluidNeedsInit = true;
    render(1.5f);
    EXPECT_TRUE(fluidNeedsInit);
}

TEST_F(SimPasses, AdvectionCarriesItsNoiseAndReseedsByItsRule)
{
    // A vector-field layer in the "Advect" mode.
    singleLayer(45);
    layers[0].shapeInner = 4.0f;
    syncLayerToUBO(0);
    auto state = [] { return shot(advectPing == 1 ? fboAdvB : fboAdvA); };
    render();
    ASSERT_EQ(advectActiveLayer, 0);
    Picture a = state();
    EXPECT_GT(spread(a), 0.1f) << "grey noise";
    render();
    Picture b = state();
    const float step = difference(a, b);
    EXPECT_GT(step, 1e-4f) << "the state moves on every frame";
    EXPECT_LT(step, 0.1f);

    // Zooming by 2.9 keeps the state; by more than 3 re-seeds it.
    zoom = 2.9f;
    render();
    Picture c = state();
    EXPECT_LT(difference(b, c), 0.1f);
    zoom = 2.9f * 3.1f;
    render();
    EXPECT_GT(difference(c, state()), 0.15f);
    zoom = 1.0f;
}
