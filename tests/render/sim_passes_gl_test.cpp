// The simulation passes with the real tool files at 128x80: creatures grow
// from their seed and eat their layer, the fluid warps the frame only with its
// force (and a fluid sampler without data reads no picture), the advection
// carries its noise from frame to frame and re-seeds by its rule.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "core/clock.h"
#include "render/gl_setup.h"
#include "render/picture_tools.h"
#include "render/program_cache.h"
#include "render/render_fixture.h"
#include "render/shaders.h"
#include "render/sim_passes.h"
#include "state/post_params.h"

using namespace render_test;

namespace {

constexpr int SW = 128, SH = 80;

// The program clock while a test runs: the noise and the creatures take
// their seeds from it, so a test moves it where it wants other seeds.
uint32_t s_clockMs = 0;
uint32_t testClock() { return s_clockMs; }

class SimPasses : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_clockMs = 1000;
        sceneSetClock(testClock);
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
        sceneSetClock(nullptr);
    }

    Picture render(float t = 1.0f)
    {
        pausedTime = t;
        renderToViewport(SW, SH);
        return shot(g_renderTargets.fboViewport);
    }
    static Picture shot(GLuint fbo) { return grabTarget(fbo, GL_COLOR_ATTACHMENT0, SW, SH); }

    std::unique_ptr<RenderEnv> env_;
};

void uniformInt(GLuint p, const char* name, int v) { glUniform1i(glGetUniformLocation(p, name), v); }
void uniformFloat(GLuint p, const char* name, float v) { glUniform1f(glGetUniformLocation(p, name), v); }
void uniformVec2(GLuint p, const char* name, float a, float b) { glUniform2f(glGetUniformLocation(p, name), a, b); }

// Red channel of a picture at (x, y), rows bottom-up.
float redAt(const Picture& p, int x, int y) { return p.rgb[3 * ((size_t)y * SW + x)]; }

} // namespace

TEST_F(SimPasses, ACreatureGrowsFromItsSeedAndEatsItsLayer)
{
    // A filled disc, a colony seeded at the centre; "Consume" lets the
    // pattern programs take the eaten part out of the layer.
    singleLayer(0);
    render();
    const Picture plain = shot(g_renderTargets.fboMain);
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
    Picture eaten = shot(g_renderTargets.fboMain);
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

// The creature's food is its layer's own picture whichever program draws
// it: the layer's specialised program (once built) draws what its family
// program draws.
TEST_F(SimPasses, TheFoodIsTheLayersPictureFromEitherProgram)
{
    singleLayer(12);
    LayerState& L = layers[0];
    L.fractalPalette = 5;
    L.crEnabled = 1;
    L.crSeedPattern = 0;
    syncLayerToUBO(0);
    const bool specialise = g_specialisePrograms;
    const ProgramBuildMode mode = g_programBuildMode;
    g_programBuildMode = PROGRAM_BUILD_IMMEDIATE;
    Picture food[2];
    for (int k = 0; k < 2; k++) {
        g_specialisePrograms = k == 1;
        render();
        render(); // (built at the first)
        food[k] = shot(L.crFoodFbo);
    }
    g_specialisePrograms = specialise;
    g_programBuildMode = mode;
    double lit = 0;
    for (float v : food[0].rgb)
        lit += v;
    EXPECT_GT(lit, 0.05 * food[0].rgb.size()) << "the layer's picture is in the food";
    EXPECT_LT(difference(food[0], food[1]), 2e-3f);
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
    const GLuint program = g_programs.fluidProgram;
    g_programs.fluidProgram = 0;
    Picture nf = render(1.5f);
    EXPECT_LT(difference(plain, nf), 1e-4f) << "no fluid program";
    g_programs.fluidProgram = program;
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
    auto state = [] { return shot(advectPing == 1 ? g_renderTargets.fboAdvB : g_renderTargets.fboAdvA); };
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
    s_clockMs += 1000; // (a re-seed later on draws other noise)
    zoom = 2.9f * 3.1f;
    render();
    EXPECT_GT(difference(c, state()), 0.15f);
    zoom = 1.0f;
}

// Once the seed has faded the advection still shows streaming trails: the
// state keeps its contrast and its middle grey, and the layer draws a
// picture that is neither dark nor flat.
TEST_F(SimPasses, TheAdvectionKeepsItsTrailsOnceTheSeedHasFaded)
{
    singleLayer(45);
    layers[0].shapeInner = 4.0f;
    syncLayerToUBO(0);
    Picture shown;
    for (int f = 0; f < 150; f++)
        shown = render(1.0f + f / 30.0f);
    ASSERT_EQ(advectActiveLayer, 0);
    Picture state = shot(advectPing == 1 ? g_renderTargets.fboAdvB : g_renderTargets.fboAdvA);
    EXPECT_GT(spread(state), 0.08f) << "trails, not an even grey";
    EXPECT_GT(meanLuma(state), 0.3f);
    EXPECT_GT(spread(shown), 0.05f);
    EXPECT_GT(meanLuma(shown), 0.1f);
}

// The grid passes read their neighbours at texel centres with the edge
// clamped: on a small grid of uneven values, the fluid's divergence,
// pressure and projection passes and one reaction-diffusion step give what
// their formulas give on the CPU, at the edges too.
TEST_F(SimPasses, TheGridPassesReadTheirNeighboursToTheEdges)
{
    constexpr int GW = 9, GH = 7;
    auto value = [](int x, int y, int c) { return 0.5f + 0.4f * std::sin(1.3f * x + 0.7f * y * y + 2.1f * c); };
    auto makeTexture = [&](int salt) {
        std::vector<float> px((size_t)GW * GH * 4);
        for (int y = 0; y < GH; y++)
            for (int x = 0; x < GW; x++)
                for (int c = 0; c < 4; c++)
                    px[((size_t)y * GW + x) * 4 + c] = value(x + salt, y, c);
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, GW, GH, 0, GL_RGBA, GL_FLOAT, px.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return tex;
    };
    auto at = [&](int salt, int x, int y, int c) {
        x = x < 0 ? 0 : (x >= GW ? GW - 1 : x);
        y = y < 0 ? 0 : (y >= GH ? GH - 1 : y);
        return value(x + salt, y, c);
    };
    const GLuint unit0 = makeTexture(0), unit1 = makeTexture(5);
    GLuint fbo = 0, target = 0;
    createFBO(&fbo, &target, GW, GH, false, GL_RGBA32F);
    auto run = [&](GLuint program, const std::function<void()>& uniforms, int u0, int u1) {
        glUseProgram(program);
        uniformVec2(program, "uRes", (float)GW, (float)GH);
        uniforms();
        glActiveTexture(GL_TEXTURE0 + u0);
        glBindTexture(GL_TEXTURE_2D, unit0);
        glActiveTexture(GL_TEXTURE0 + u1);
        glBindTexture(GL_TEXTURE_2D, unit1);
        glActiveTexture(GL_TEXTURE0);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, GW, GH);
        glDisable(GL_BLEND);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        std::vector<float> out((size_t)GW * GH * 4);
        glReadPixels(0, 0, GW, GH, GL_RGBA, GL_FLOAT, out.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return out;
    };
    struct Case {
        const char* what;
        GLuint program;
        std::function<void()> uniforms;
        int u0, u1;
        std::function<float(int x, int y, int c)> expect; // channels 0 and 1
    };
    auto fluidPass = [](int pass) {
        return [pass] {
            uniformInt(g_programs.fluidProgram, "uFluidVel", 0);
            uniformInt(g_programs.fluidProgram, "uFluidPres", 1);
            uniformInt(g_programs.fluidProgram, "uFluidPass", pass);
        };
    };
    const float motility = 0.3f, reproduction = 0.6f, lifespan = 0.4f, metabolism = 0.2f, density = 0.5f;
    const Case CASES[] = {
        {"fluid divergence", g_programs.fluidProgram, fluidPass(2), 0, 1,
         [&](int x, int y, int c) {
             return c ? 0.0f
                      : 0.5f * ((at(0, x + 1, y, 0) - at(0, x - 1, y, 0)) + (at(0, x, y + 1, 1) - at(0, x, y - 1, 1)));
         }},
        {"fluid pressure step", g_programs.fluidProgram, fluidPass(3), 0, 1,
         [&](int x, int y, int c) {
             return c ? 0.0f
                      : (at(5, x + 1, y, 0) + at(5, x - 1, y, 0) + at(5, x, y + 1, 0) + at(5, x, y - 1, 0) -
                         at(0, x, y, 0)) *
                            0.25f;
         }},
        {"fluid projection", g_programs.fluidProgram, fluidPass(4), 0, 1,
         [&](int x, int y, int c) {
             const float g = c ? 0.5f * (at(5, x, y + 1, 0) - at(5, x, y - 1, 0))
                               : 0.5f * (at(5, x + 1, y, 0) - at(5, x - 1, y, 0));
             return at(0, x, y, c) - g;
         }},
        {"reaction-diffusion step", g_programs.rdProgram,
         [&] {
             uniformInt(g_programs.rdProgram, "uPrevRD", 0);
             uniformInt(g_programs.rdProgram, "uFoodTexture", 1);
             uniformFloat(g_programs.rdProgram, "uMotility", motility);
             uniformFloat(g_programs.rdProgram, "uConsumption", 0.0f);
             uniformFloat(g_programs.rdProgram, "uMetabolism", metabolism);
             uniformFloat(g_programs.rdProgram, "uReproduction", reproduction);
             uniformFloat(g_programs.rdProgram, "uLifespan", lifespan);
             uniformFloat(g_programs.rdProgram, "uDensity", density);
             uniformFloat(g_programs.rdProgram, "uWormy", 0.0f);
         },
         0, 1,
         [&](int x, int y, int c) {
             float lap[2];
             for (int k = 0; k < 2; k++)
                 lap[k] = -at(0, x, y, k) +
                          0.2f * (at(0, x + 1, y, k) + at(0, x - 1, y, k) + at(0, x, y + 1, k) + at(0, x, y - 1, k)) +
                          0.05f * (at(0, x + 1, y + 1, k) + at(0, x - 1, y - 1, k) + at(0, x + 1, y - 1, k) +
                                   at(0, x - 1, y + 1, k));
             const float light = (at(5, x, y, 0) + at(5, x, y, 1) + at(5, x, y, 2)) * 0.3333f;
             const float feed = (0.018f + (0.062f - 0.018f) * reproduction) * (0.4f + 1.2f * light * 0.5f);
             const float kill = 0.045f + (0.068f - 0.045f) * lifespan - 0.01f * metabolism;
             float a = at(0, x, y, 0), b = at(0, x, y, 1);
             const float abb = a * b * b;
             a += lap[0] - abb + feed * (1.0f - a);
             b += (0.3f + 0.4f * motility) * lap[1] + abb - (kill + feed) * b;
             b *= 1.0f - 0.002f * (1.0f - density);
             return std::fmin(std::fmax(c ? b : a, 0.0f), 1.0f);
         }},
    };
    for (const Case& c : CASES) {
        ASSERT_NE(c.program, 0u) << c.what;
        const std::vector<float> out = run(c.program, c.uniforms, c.u0, c.u1);
        float worst = 0.0f;
        int worstAt = 0;
        for (int y = 0; y < GH; y++)
            for (int x = 0; x < GW; x++)
                for (int ch = 0; ch < 2; ch++) {
                    const float d = std::fabs(out[((size_t)y * GW + x) * 4 + ch] - c.expect(x, y, ch));
                    if (d > worst) {
                        worst = d;
                        worstAt = y * GW + x;
                    }
                }
        EXPECT_LT(worst, 1e-4f) << c.what << ": worst at (" << worstAt % GW << ", " << worstAt / GW << ")";
    }
    glDeleteFramebuffers(1, &fbo);
    GLuint textures[3] = {unit0, unit1, target};
    glDeleteTextures(3, textures);
}

// The simulation grids exist only while something uses them: the field
// while a vector field layer is on and something reads it (its advection,
// or a program that samples it), the advection while one advects, the fluid
// while FLUID is above 0.001; then they are released.
TEST_F(SimPasses, TheGridsExistOnlyWhileSomethingUsesThem)
{
    singleLayer(11);
    render();
    EXPECT_EQ(g_renderTargets.fboField, 0u);
    EXPECT_EQ(g_renderTargets.fboAdvA, 0u);
    EXPECT_EQ(g_renderTargets.fboFluidVA, 0u);

    singleLayer(45);
    render();
    EXPECT_EQ(g_renderTargets.fboField, 0u) << "no shipped program samples the field";
    EXPECT_EQ(g_renderTargets.fboAdvA, 0u) << "no advection in the Flow style";
    layers[0].shapeInner = 4.0f; // Advect
    syncLayerToUBO(0);
    render();
    EXPECT_NE(g_renderTargets.fboField, 0u);
    EXPECT_NE(g_renderTargets.fboAdvA, 0u);
    EXPECT_NE(g_renderTargets.fboAdvB, 0u);
    post.fluidMix = 1.0f;
    render();
    EXPECT_NE(g_renderTargets.fboFluidVA, 0u);
    EXPECT_NE(g_renderTargets.fboFluidDiv, 0u);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, g_renderTargets.texFluidVA);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, SW / 2) << "half the render size";
    EXPECT_EQ(h, SH / 2);

    post.fluidMix = 0.0f;
    layers[0].enabled = false;
    syncLayerToUBO(0);
    render();
    EXPECT_EQ(g_renderTargets.fboField, 0u);
    EXPECT_EQ(g_renderTargets.texField, 0u);
    EXPECT_EQ(g_renderTargets.fboAdvA, 0u);
    EXPECT_EQ(g_renderTargets.texAdvB, 0u);
    EXPECT_EQ(g_renderTargets.fboFluidVA, 0u);
    EXPECT_EQ(g_renderTargets.texFluidDiv, 0u);
}

// A tool file of the performer's own that samples the field gets it drawn
// for its vector field layer in every style.
TEST_F(SimPasses, TheFieldIsDrawnForAProgramThatSamplesIt)
{
    singleLayer(45);
    const Picture plain = render();
    EXPECT_FALSE(renderPatternProgramsReadField());
    EXPECT_EQ(g_renderTargets.texField, 0u);

    // The vector field's family, its picture lifted by the field's speed.
    std::string lic = env_->tools.getFileContents("pat_lic.glsl");
    const std::string ret = "return clamp(v * max(L.amp, 0.0) * 1.3, 0.0, 1.0);";
    const size_t at = lic.find(ret);
    ASSERT_NE(at, std::string::npos);
    lic.replace(at, ret.size(),
                "return clamp(v * max(L.amp, 0.0) * 1.3 + 0.5 * texture(uFieldTexture, vec2(0.3, 0.7)).b, 0.0, 1.0);");
    env_->tools.setFileContents("pat_lic.glsl", lic);
    reloadShaders();
    ASSERT_FALSE(shaderError) << shaderErrorMsg;
    const Picture lifted = render();
    EXPECT_TRUE(renderPatternProgramsReadField());
    EXPECT_NE(g_renderTargets.texField, 0u);
    EXPECT_GT(difference(plain, lifted), 0.02f) << "the program read no field";
}
