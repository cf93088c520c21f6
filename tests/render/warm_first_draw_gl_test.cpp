// The first draw of a specialised program on the frame's thread against the
// textures the compile worker drew it with: the driver keeps a program's
// code per context and per texture formats, so a first draw with other
// textures than the worker's has its code generated anew inside the frame.
// Such a program is drawn again by the worker with the frame's textures
// first, while the frame keeps its picture, and only once.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <string>

#include "render/batching.h"
#include "engines/texture_units.h"
#include "render/compile_worker.h"
#include "render/program_cache.h"
#include "render/post.h"
#include "render/program_keys.h"
#include "render/render_fixture.h"
#include "state/post_params.h"
#include "support/runaway_guard.h"

using namespace render_test;

namespace {

constexpr int W = 40, H = 24;
constexpr int CYMATIC = 28; // a family whose programs sample the palette rows

class WarmFirstDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        env_ = std::make_unique<RenderEnv>(W, H);
        ASSERT_TRUE(env_->ok());
        env_->tools.loadFromDirectory(std::string(KESTA_SOURCE_DIR) + "/tools");
        reloadShaders();
        ASSERT_FALSE(shaderError) << shaderErrorMsg;
        post = g_defaultPost;
        g_renderKeepLayers = true; // (the top run is not graded: one key a run)
        g_specialisePrograms = true;
        g_programBuildMode = PROGRAM_BUILD_BACKGROUND;
        programCacheInit(SDL_GL_GetCurrentWindow(), SDL_GL_GetCurrentContext());
    }
    void TearDown() override
    {
        programCacheShutdown();
        g_renderKeepLayers = false;
        g_specialisePrograms = false;
        g_programBuildMode = PROGRAM_BUILD_IMMEDIATE;
        post = g_defaultPost;
        env_.reset();
    }

    static void scene(int count, int type)
    {
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        layerCount = count;
        for (int i = 0; i < count; i++) {
            layers[i].enabled = true;
            layers[i].type = type;
            applyTypeDefaults(i);
            syncLayerToUBO(i);
        }
    }

    // Frames until one is drawn by specialised programs alone (their builds
    // waited for in between).
    static void drawUntilSpecialised(const char* what)
    {
        RunawayGuard guard;
        for (;;) {
            renderToViewport(W, H);
            if (!g_renderStats.held && g_renderStats.genericRuns == 0 && g_renderStats.specialisedRuns > 0)
                return;
            ASSERT_FALSE(guard.expired()) << what << ": never drawn by its specialised programs";
            programCacheWaitIdle();
        }
    }

    // The scene's one run key (the frame's family of each pass).
    static ProgramKey runKey()
    {
        ShaderKey passFamily[PASS_COUNT];
        for (int p = 0; p < PASS_COUNT; p++)
            passFamily[p] = passDrawsMainFamily(p) ? ShaderKey{0, false} : familyOfPass(p);
        ProgramKey keys[MAX_LAYERS];
        const int n = sceneProgramKeys(layers, layerCount, passFamily, keys);
        EXPECT_EQ(n, 1);
        return keys[0];
    }

    std::unique_ptr<RenderEnv> env_;
};

} // namespace

TEST_F(WarmFirstDraw, AProgramWarmedWithOtherTexturesIsDrawnAgainByTheWorkerFirst)
{
    // A picture to keep, from a scene of its own.
    scene(1, CYMATIC);
    drawUntilSpecialised("one layer");
    ASSERT_TRUE(compileWorkerRunning());

    // The worker builds the next scene's program with textures of one
    // format on every unit, none of them what the frame binds (as the
    // warm-up may when it asks while other textures are bound).
    scene(2, CYMATIC);
    const ProgramKey key = runKey();
    ASSERT_EQ(programCacheFind(key), nullptr);
    WarmBindings other;
    for (TextureSignature& u : other.unit)
        u = TextureSignature{GL_R8, true, true, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT, GL_TEXTURE_2D};
    programCacheRequest(key, &other);
    programCacheWaitIdle();
    SpecProgram* e = programCacheFind(key);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->state, SPEC_READY);
    const GLuint program = e->program;
    const ProgramCacheStats before = g_programCacheStats;

    // Its first draw finds other textures: the frame keeps its picture and
    // the worker draws the program again with the frame's textures.
    renderToViewport(W, H);
    EXPECT_TRUE(g_renderStats.held);
    EXPECT_EQ(g_programCacheStats.firstDrawsOtherTextures - before.firstDrawsOtherTextures, 1);
    EXPECT_EQ(g_programCacheStats.firstDrawsPutOff - before.firstDrawsPutOff, 1);
    EXPECT_EQ(e->state, SPEC_QUEUED);

    // Then it draws, the same program, with the textures it was drawn with.
    programCacheWaitIdle();
    ASSERT_EQ(e->state, SPEC_READY);
    EXPECT_EQ(e->program, program);
    renderToViewport(W, H);
    EXPECT_FALSE(g_renderStats.held);
    EXPECT_EQ(g_renderStats.specialisedRuns, 1);
    EXPECT_EQ(g_renderStats.genericRuns, 0);
    EXPECT_TRUE(e->drawn);
    EXPECT_EQ(g_programCacheStats.firstDrawsOtherTextures - before.firstDrawsOtherTextures, 1)
        << "the program drawn again still differs from the frame's textures";
    EXPECT_EQ(g_programCacheStats.firstDraws - before.firstDraws, 1);

    // Only once: a program drawn again that still finds other textures (a
    // frame whose textures change from one frame to the next) is drawn, not
    // put off again.
    e->drawn = false;
    e->warm = other;
    renderToViewport(W, H);
    EXPECT_FALSE(g_renderStats.held);
    EXPECT_EQ(g_programCacheStats.firstDrawsOtherTextures - before.firstDrawsOtherTextures, 2);
    EXPECT_EQ(g_programCacheStats.firstDrawsPutOff - before.firstDrawsPutOff, 1);
    EXPECT_EQ(e->state, SPEC_READY);
}

// Without a picture to keep (the first frame of a start, new targets), a
// first draw with other textures is drawn at once.
TEST_F(WarmFirstDraw, WithoutAPictureToKeepTheFirstDrawIsNotPutOff)
{
    scene(1, CYMATIC);
    // The worker runs (a request starts it); its build is of the scene's key,
    // with the wrong textures, before any frame.
    const ProgramKey key = runKey();
    WarmBindings other;
    for (TextureSignature& u : other.unit)
        u = TextureSignature{GL_R8, true, true, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT, GL_TEXTURE_2D};
    programCacheRequest(key, &other);
    programCacheWaitIdle();
    ASSERT_TRUE(compileWorkerRunning());
    const ProgramCacheStats before = g_programCacheStats;
    drawUntilSpecialised("one layer");
    EXPECT_EQ(g_programCacheStats.firstDrawsOtherTextures - before.firstDrawsOtherTextures, 1);
    EXPECT_EQ(g_programCacheStats.firstDrawsPutOff - before.firstDrawsPutOff, 0);
}

// The reference orbit's upload binds its texture on its own unit only: the
// unit left active before it (the flame's, after the engines bound their
// textures) keeps its texture, which the frame's programs sample there.
TEST_F(WarmFirstDraw, TheOrbitUploadLeavesTheActiveUnitsTextureAlone)
{
    GLuint flame = 0;
    glGenTextures(1, &flame);
    glActiveTexture(GL_TEXTURE0 + UNIT_FLAME);
    glBindTexture(GL_TEXTURE_2D, flame);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 6, 5, 0, GL_RGBA, GL_FLOAT, nullptr);
    for (int k = 0; k < 8; k++)
        orbitData[k] = (float)k;
    updateOrbitTexture(4);
    GLint active = 0, onFlame = 0, onOrbit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &onFlame);
    EXPECT_EQ((GLuint)onFlame, flame) << "unit " << active - GL_TEXTURE0;
    glActiveTexture(GL_TEXTURE0 + UNIT_ORBIT);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &onOrbit);
    EXPECT_EQ((GLuint)onOrbit, texOrbit);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &flame);
}
