#include <gtest/gtest.h>

#include <vector>

#include <GL/glew.h>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/splash.h"
#include "render/render_fixture.h"
#include "render/batching.h"
#include "render/preprocess.h"
#include "render/program_cache.h"
#include "render/warmup.h"
#include "support/log_capture.h"

using namespace render_test;

namespace {

GLint samplerUnit(GLuint program, const char* name)
{
    GLint loc = glGetUniformLocation(program, name);
    if (loc < 0)
        return -100;
    GLint v = -1;
    glGetUniformiv(program, loc, &v);
    return v;
}

} // namespace

// The main program and the pattern families' programs, as the last reload
// built them.
static std::vector<GLuint> patternPrograms()
{
    return {g_programs.mainProgram,   g_programs.fracProgram,     g_programs.extProgram,     g_programs.algProgram,
            g_programs.spiroProgram,  g_programs.licProgram,      g_programs.symProgram,     g_programs.cymProgram,
            g_programs.volProgram,    g_programs.frac2Program,    g_programs.rainProgram,    g_programs.frac3Program,
            g_programs.sym2Program,   g_programs.patBext2Program, g_programs.patBProgram,    g_programs.sierpProgram,
            g_programs.sierp2Program, g_programs.sierp3Program,   g_programs.sierp4Program,  g_programs.spiro2Program,
            g_programs.polarProgram,  g_programs.pFieldProgram,   g_programs.pField2Program, g_programs.branchProgram,
            g_programs.patBextProgram};
}

TEST(ShaderReload, BuildsEveryProgramAndSecondStartHitsTheCache)
{
    RenderEnv env;
    ASSERT_TRUE(env.ok());
    KESTA_SKIP_WITHOUT_PROGRAM_BINARIES();
    ASSERT_TRUE(g_shaderCacheEnabled);
    writeMiniTools(env.tools);

    reloadShaders();
    EXPECT_FALSE(shaderError) << shaderErrorMsg;
    EXPECT_EQ(shaderWarningMsg[0], 0) << shaderWarningMsg;
    std::vector<GLuint> all = patternPrograms();
    for (GLuint p : {g_programs.postProgram, g_programs.advectProgram, g_programs.rdProgram, g_programs.crMaskProgram,
                     g_programs.fluidProgram})
        all.push_back(p);
    for (GLuint p : all)
        EXPECT_NE(p, 0u);
    EXPECT_EQ(g_programs.lic2Program, 0u);
    EXPECT_EQ(g_cacheHits, 0);
    EXPECT_EQ(g_cacheMisses, 30);

    // A restart: the same tool files meet the same driver.
    shadersDeleteAll();
    reloadShaders();
    EXPECT_FALSE(shaderError);
    EXPECT_EQ(g_cacheHits, 30);
    EXPECT_EQ(g_cacheMisses, 0);
    EXPECT_NE(g_programs.mainProgram, 0u);

    // A damaged cache file is refused by the driver, deleted and rebuilt.
    std::string fragMain = g_shaderAssembler.assemble(ShaderKey{0, false}).fragmentSource;
    uint64_t key = computeShaderHash(env.tools.getFileContents("vertex.glsl").c_str(), fragMain.c_str(),
                                     g_shaderAssembler.buildDefineString(ShaderKey{0, false}).c_str());
    std::string path = shaderCachePath(key);
    ASSERT_TRUE(std::filesystem::exists(path));
    FILE* f = fopen(path.c_str(), "wb");
    fwrite("\x01\x02\x03\x04garbage", 1, 11, f);
    fclose(f);
    reloadShaders();
    EXPECT_FALSE(shaderError);
    EXPECT_EQ(g_cacheHits, 29);
    EXPECT_EQ(g_cacheMisses, 1);

    // A file larger than any binary (its binary followed by zeros, as a
    // damaged disk may leave it, up to a sparse 100 GB) is never read: it
    // is removed with a log line, and the program is built and cached anew.
    const auto binarySize = std::filesystem::file_size(path);
    for (const unsigned long long size : {4ULL + SHADER_CACHE_MAX_BINARY_BYTES + 1, 100ULL << 30}) {
        SCOPED_TRACE(size);
        std::error_code ec;
        std::filesystem::resize_file(path, size, ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_FALSE(shaderCacheHolds(key));
        LogCapture log;
        reloadShaders();
        EXPECT_FALSE(shaderError);
        EXPECT_EQ(g_cacheHits, 29);
        EXPECT_EQ(g_cacheMisses, 1);
        EXPECT_EQ(log.count("more than a program binary can take"), 1) << log.text();
        EXPECT_EQ(std::filesystem::file_size(path), binarySize);
        EXPECT_TRUE(shaderCacheHolds(key));
    }

    // A 4-byte file is never offered to the driver.
    f = fopen(path.c_str(), "wb");
    fwrite("\x01\x02\x03\x04", 1, 4, f);
    fclose(f);
    EXPECT_EQ(tryLoadCachedProgram(key, "pat"), 0u);

    shaderCacheClear();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ShaderReload, CacheIsOffWhenItsFolderCannotBeMade)
{
    RenderEnv env; // works in a folder of its own
    ASSERT_TRUE(env.ok());
    KESTA_SKIP_WITHOUT_PROGRAM_BINARIES();
    ASSERT_TRUE(g_shaderCacheEnabled);
    std::filesystem::remove_all(SHADER_CACHE_DIR);
    FILE* f = fopen(SHADER_CACHE_DIR, "wb"); // a file where the folder should be
    ASSERT_NE(f, nullptr);
    fclose(f);
    shaderCacheInit();
    EXPECT_FALSE(g_shaderCacheEnabled);
    EXPECT_TRUE(std::filesystem::is_regular_file(SHADER_CACHE_DIR));
}

TEST(ShaderReload, BrokenCoreKeepsThePreviousGeneration)
{
    RenderEnv env;
    ASSERT_TRUE(env.ok());
    writeMiniTools(env.tools);
    reloadShaders();
    ASSERT_FALSE(shaderError);
    const GLuint oldMain = g_programs.mainProgram, oldFx = g_programs.extProgram, oldPolar = g_programs.polarProgram,
                 oldPost = g_programs.postProgram;

    env.tools.setFileContents("pat_fx.glsl", "vec3 familyColor(int i, vec2 p) { return syntax error; }\n");
    reloadShaders();
    EXPECT_TRUE(shaderError);
    EXPECT_STREQ(shaderErrorMsg, "Toolbelt compile failed (pat=ok frac=ok fx=fail)");
    EXPECT_EQ(g_programs.mainProgram, oldMain);
    EXPECT_EQ(g_programs.extProgram, oldFx);
    EXPECT_EQ(g_programs.polarProgram, oldPolar);
    EXPECT_EQ(g_programs.postProgram, oldPost);
    EXPECT_TRUE(glIsProgram(oldMain));
    EXPECT_TRUE(glIsProgram(oldFx));

    // The previous generation still draws: a frame of one layer is red.
    layers[0].type = 11;
    syncLayerToUBO(0);
    renderToViewport(64, 40);
    float px[4];
    viewportPixel(10, 10, px);
    EXPECT_NEAR(px[0], 0.5f, 0.01f);

    // A broken post program is also a core failure.
    writeMiniTools(env.tools);
    env.tools.setFileContents("post.glsl", "#version 330 core\nvoid main() { nope }\n");
    reloadShaders();
    EXPECT_TRUE(shaderError);
    EXPECT_STREQ(shaderErrorMsg, "Toolbelt compile failed (pat=ok frac=ok fx=ok)");
    EXPECT_EQ(g_programs.postProgram, oldPost);
}

TEST(ShaderReload, GuardRefusesImplausibleToolFiles)
{
    RenderEnv env;
    ASSERT_TRUE(env.ok());
    writeMiniTools(env.tools);
    reloadShaders();
    const GLuint oldMain = g_programs.mainProgram;

    std::string pat = env.tools.getFileContents("pat_main.glsl");
    const std::string cases[] = {std::string(500, ' '), pat + "// a placeholder\n"};
    for (const std::string& text : cases) {
        env.tools.setFileContents("pat_main.glsl", text);
        reloadShaders();
        EXPECT_TRUE(shaderError);
        EXPECT_STREQ(shaderErrorMsg, "Tool files missing from ./tools/");
        EXPECT_EQ(g_programs.mainProgram, oldMain);
    }
    env.tools.setFileContents("pat_main.glsl", pat);
    env.tools.setFileContents("common_core.glsl", "#version 330 core\n// short\n");
    reloadShaders();
    EXPECT_STREQ(shaderErrorMsg, "Tool files missing from ./tools/");

    // A core file of exactly 1,000 bytes with "#version" passes the guard.
    writeMiniTools(env.tools);
    std::string core = env.tools.getFileContents("common_core.glsl");
    ASSERT_GT(core.size(), 1000u);
    size_t cut = core.rfind("// ");
    std::string trimmed = core.substr(0, cut) + "//" + std::string(1000 - cut - 3, '-') + "\n";
    ASSERT_EQ(trimmed.size(), 1000u);
    env.tools.setFileContents("common_core.glsl", trimmed);
    reloadShaders();
    EXPECT_FALSE(shaderError) << shaderErrorMsg;
}

TEST(ShaderReload, BrokenOptionalFamilyIsAbsentAndItsLayersFallBack)
{
    RenderEnv env;
    ASSERT_TRUE(env.ok());
    writeMiniTools(env.tools);
    reloadShaders();
    ASSERT_NE(g_programs.polarProgram, 0u);
    const GLuint oldFluid = g_programs.fluidProgram;

    layerCount = 2;
    layers[0].type = 11; // main program: red 0.5
    layers[1].type = 64; // polar field: its family paints (0.5, 0.5, 0)
    layers[1].enabled = true;
    syncLayerToUBO(0);
    syncLayerToUBO(1);
    renderToViewport(64, 40);
    float px[4];
    viewportPixel(5, 5, px);
    EXPECT_NEAR(px[0], 1.0f, 0.01f);
    EXPECT_NEAR(px[1], 0.5f, 0.01f);
    EXPECT_TRUE(g_renderStats.batched);
    EXPECT_EQ(g_renderStats.batches, 2);

    env.tools.setFileContents("pat_polar.glsl", "this is not GLSL\n");
    env.tools.setFileContents("fluid.glsl", ""); // missing: the previous one stays
    reloadShaders();
    EXPECT_FALSE(shaderError);
    EXPECT_EQ(g_programs.polarProgram, 0u);
    EXPECT_NE(strstr(shaderWarningMsg, "polar"), nullptr);
    EXPECT_EQ(g_programs.fluidProgram, oldFluid);

    // The polar layer now draws with the main program: red 0.5 + 0.5.
    renderToViewport(64, 40);
    viewportPixel(5, 5, px);
    EXPECT_NEAR(px[0], 1.0f, 0.01f);
    EXPECT_NEAR(px[1], 0.0f, 0.01f);

    // Only main-program layers: the single pass even with families present.
    layers[1].type = 12;
    syncLayerToUBO(1);
    renderToViewport(64, 40);
    EXPECT_FALSE(g_renderStats.batched);
}

// A start builds the families of its first frame only; one that fails to
// build after it is named then, and its layers fall back to the main
// program as after a reload. The others get their samplers like any.
TEST(ShaderReload, AFamilyBuiltAfterTheStartIsNamedWhenItFails)
{
    RenderEnv env;
    ASSERT_TRUE(env.ok());
    writeMiniTools(env.tools);
    env.tools.setFileContents("pat_polar.glsl", "this is not GLSL\n");
    const ProgramBuildMode mode = g_programBuildMode;
    g_programBuildMode = PROGRAM_BUILD_DEFERRED;
    layerCount = 2;
    layers[0].type = 11; // main program: red 0.5
    layers[1].type = 64; // polar field
    layers[1].enabled = false;
    syncLayerToUBO(0);
    syncLayerToUBO(1);
    GLuint* first[MAX_LAYERS];
    EXPECT_EQ(reloadShadersFirst(first, sceneProgramGlobals(layers, layerCount, first, MAX_LAYERS)), 24);
    EXPECT_FALSE(shaderError) << shaderErrorMsg;
    EXPECT_STREQ(shaderWarningMsg, "");
    EXPECT_TRUE(shaderProgramPending(&g_programs.polarProgram));
    renderToViewport(64, 40);
    EXPECT_STREQ(shaderWarningMsg, "");

    programCacheBuildPending();
    EXPECT_FALSE(shaderProgramPending(&g_programs.polarProgram));
    EXPECT_EQ(g_programs.polarProgram, 0u);
    EXPECT_STREQ(shaderWarningMsg, "Shaders failed: polar (drawn by the main program)");
    ASSERT_NE(g_programs.spiroProgram, 0u);
    layers[1].enabled = true;
    syncLayerToUBO(1);
    renderToViewport(64, 40);
    EXPECT_FALSE(g_renderStats.held);
    float px[4];
    viewportPixel(5, 5, px);
    EXPECT_NEAR(px[0], 1.0f, 0.01f); // red 0.5 + 0.5
    EXPECT_EQ(samplerUnit(g_programs.spiroProgram, "uPaletteTexture"), 6);
    EXPECT_EQ(samplerUnit(g_programs.spiroProgram, "uPrevAcc"), 30);
    g_programBuildMode = mode;
}

TEST(ShaderReload, SamplersAreSetOnEveryPatternProgram)
{
    RenderEnv env;
    ASSERT_TRUE(env.ok());
    writeMiniTools(env.tools);
    reloadShaders();
    layers[0].type = 20;
    syncLayerToUBO(0);
    renderToViewport(32, 20);
    for (GLuint p : patternPrograms()) {
        ASSERT_NE(p, 0u);
        EXPECT_EQ(samplerUnit(p, "uPaletteTexture"), 6) << p;
        EXPECT_EQ(samplerUnit(p, "uAudioSpectrum"), 20) << p;
        EXPECT_EQ(samplerUnit(p, "uPenroseLookup"), 32) << p; // moved off the spectrum's unit
        EXPECT_EQ(samplerUnit(p, "uTextures[2]"), 10) << p;
        EXPECT_EQ(samplerUnit(p, "uPrevAcc"), 30) << p;
        GLuint block = glGetUniformBlockIndex(p, "LayerBlock");
        ASSERT_NE(block, GL_INVALID_INDEX);
        GLint binding = -1;
        glGetActiveUniformBlockiv(p, block, GL_UNIFORM_BLOCK_BINDING, &binding);
        EXPECT_EQ(binding, 0);
    }
}

TEST(ShaderReload, WarmUpDrawsWithAVertexArray)
{
    RenderEnv env;
    ASSERT_TRUE(env.ok());
    writeMiniTools(env.tools);
    warmupShaders(env.window()); // nothing built yet: does nothing
    reloadShaders();
    glBindVertexArray(0);
    while (glGetError() != GL_NO_ERROR) {
    }
    // While the splash shows, every warmed program repaints it once, as
    // start-up counts them (start-up registers the splash step).
    warmupSetStepHook([](const char* message, SDL_Window* w) { SplashStep(message, w, nullptr); });
    SplashBegin();
    const int programs = warmupProgramCount();
    EXPECT_GT(programs, 20);
    EXPECT_LE(programs, WARMUP_MAX_PROGRAMS);
    warmupShaders(nullptr);
    EXPECT_EQ(g_splash.step, programs);
    g_splash.active = false;
    // Without a bound vertex array a core-profile draw fails with
    // GL_INVALID_OPERATION and compiles nothing.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
