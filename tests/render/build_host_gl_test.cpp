// Programs built in the build host: the child compiles, links and draws a
// new program into the caches, and this process then builds it from them;
// a program that does not compile fails there; a program in the cache
// already, and a missing child, leave the build here. The compile worker
// builds its jobs that way.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <filesystem>
#include <string>

#include "render/build_host.h"
#include "render/compile_worker.h"
#include "render/preprocess.h"
#include "render/shaders.h"
#include "support/gl_context.h"
#include "support/runaway_guard.h"
#include "support/temp_dir.h"

namespace {

const char* VERTEX = "#version 330 core\nlayout(location = 0) in vec2 aPos;\n"
                     "void main() { gl_Position = vec4(aPos, 0.0, 1.0); }\n";

CompileJob job(const char* name, const std::string& fragment)
{
    CompileJob j;
    j.ticket = 1;
    j.name = name;
    j.vertex = VERTEX;
    j.fragment = fragment;
    j.reduce = false;
    warmBindingsCapture(j.warm);
    return j;
}

// A fragment no cache of this run has seen.
std::string newFragment(const TempDir& dir)
{
    return "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(" +
           std::to_string(std::hash<std::string>{}(dir.str()) % 1000) + ".0 / 1000.0); }\n";
}

class BuildHostGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl_.ok());
        savedDir_ = SHADER_CACHE_DIR;
        cacheDir_ = (dir_.path() / "shader_cache").string();
        SHADER_CACHE_DIR = cacheDir_.c_str();
        shaderCacheInit();
        ASSERT_TRUE(g_shaderCacheEnabled);
        buildHostSetProgram(KESTA_BINARY_DIR "/kesta-build-host");
    }
    void TearDown() override
    {
        buildHostSetProgram(nullptr);
        SHADER_CACHE_DIR = savedDir_;
    }
    bool cached(const CompileJob& j) const
    {
        const uint64_t key = computeShaderHash(j.vertex.c_str(), j.fragment.c_str(), j.defines.c_str());
        return std::filesystem::is_regular_file(shaderCachePath(key));
    }

    GlTestContext gl_;
    TempDir dir_;
    std::string cacheDir_;
    const char* savedDir_ = nullptr;
};

} // namespace

TEST_F(BuildHostGl, ANewProgramIsBuiltInTheChildAndHereFromItsCaches)
{
    if (!buildHostDriverCacheOn())
        GTEST_SKIP() << "the driver keeps no shader cache: every build stays here";
    const CompileJob j = job("fresh", newFragment(dir_));
    const int built = buildHostBuilt();
    unsigned ms = 0;
    ASSERT_EQ(buildHostBuild(j, &ms), OUTSIDE_BUILT);
    EXPECT_EQ(buildHostBuilt(), built + 1);
    EXPECT_TRUE(cached(j)) << "the child's program is in the program-binary cache";

    ProgramBuildCounts counts{};
    const GLuint program = compileJobBuild(j, true, &counts);
    EXPECT_NE(program, 0u);
    EXPECT_EQ(counts.cacheHits, 1) << "built here from the cache";
    EXPECT_EQ(counts.cacheMisses, 0);
    glDeleteProgram(program);

    EXPECT_EQ(buildHostBuild(j, &ms), OUTSIDE_CACHED) << "in the cache already: a load here";
}

TEST_F(BuildHostGl, WhatCannotBuildThereFailsOrStaysHere)
{
    if (!buildHostDriverCacheOn())
        GTEST_SKIP() << "the driver keeps no shader cache: every build stays here";
    unsigned ms = 0;
    const CompileJob broken = job("broken", "#version 330 core\nout vec4 c;\nvoid main() { c = nonsense; }\n");
    EXPECT_EQ(buildHostBuild(broken, &ms), OUTSIDE_FAILED);
    EXPECT_FALSE(cached(broken));

    const CompileJob j = job("fresh", newFragment(dir_));
    CompileJob built = j;
    built.program = 1; // a program built already is drawn again here
    EXPECT_EQ(buildHostBuild(built, &ms), OUTSIDE_NOT_RUN);
    buildHostSetProgram((dir_.path() / "no-such-program").c_str());
    EXPECT_EQ(buildHostBuild(j, &ms), OUTSIDE_NOT_RUN);
    buildHostSetProgram(nullptr);
    EXPECT_EQ(buildHostBuild(j, &ms), OUTSIDE_NOT_RUN);
    EXPECT_FALSE(cached(j));
}

TEST_F(BuildHostGl, TheCompileWorkerBuildsItsJobsInTheChild)
{
    if (!buildHostDriverCacheOn())
        GTEST_SKIP() << "the driver keeps no shader cache: every build stays here";
    compileWorkerSetOutsideBuild(buildHostBuild);
    ASSERT_TRUE(compileWorkerStart(gl_.window(), SDL_GL_GetCurrentContext()));
    const int outside = compileWorkerOutsideBuilds();
    compileWorkerSubmit(job("worker", newFragment(dir_)), true);
    compileWorkerWaitIdle();
    CompileResult r[2];
    ASSERT_EQ(compileWorkerCollect(r, 2), 1);
    EXPECT_NE(r[0].program, 0u);
    EXPECT_EQ(r[0].counts.cacheHits, 1) << "the worker loaded what the child built";
    EXPECT_EQ(compileWorkerOutsideBuilds(), outside + 1);
    glDeleteProgram(r[0].program);
    EXPECT_TRUE(compileWorkerStop());
}

// The warm-up lane's jobs only fill the caches: once the child built the
// program, or the cache held it, the lane builds nothing here (a thread of
// the lowest priority takes no lock of the driver's the frame needs).
TEST_F(BuildHostGl, TheWarmUpLaneOnlyFillsTheCaches)
{
    if (!buildHostDriverCacheOn())
        GTEST_SKIP() << "the driver keeps no shader cache: every build stays here";
    compileWorkerSetOutsideBuild(buildHostBuild);
    ASSERT_TRUE(compileWorkerStart(gl_.window(), SDL_GL_GetCurrentContext()));
    const CompileJob j = job("warm-up", newFragment(dir_));
    const int started = buildHostStarted();
    for (int round = 0; round < 2; round++) {
        CompileJob background = j;
        background.ticket = 10 + round;
        background.background = background.disposable = true;
        compileWorkerSubmit(std::move(background));
        compileWorkerWaitIdle();
        CompileResult r[2];
        ASSERT_EQ(compileWorkerCollect(r, 2), 1);
        EXPECT_TRUE(r[0].inCaches) << "round " << round;
        EXPECT_EQ(r[0].program, 0u) << "round " << round;
        EXPECT_EQ(r[0].counts.cacheHits + r[0].counts.cacheMisses, 0) << "round " << round << ": built here";
    }
    EXPECT_TRUE(cached(j));
    EXPECT_EQ(buildHostStarted(), started + 1) << "the second round found it in the cache";
    EXPECT_TRUE(compileWorkerStop());
}
