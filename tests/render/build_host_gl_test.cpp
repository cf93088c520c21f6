// Programs built in the build host: the child compiles, links and draws a
// new program into the caches, and this process then builds it from them;
// a program that does not compile fails there; a program in the cache
// already, and a missing child, leave the build here. The compile worker
// builds its jobs that way.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "render/build_host.h"
#include "render/compile_worker.h"
#include "render/preprocess.h"
#include "render/shaders.h"
#include "support/gl_context.h"
#include "support/log_capture.h"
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

    // The next program is built by the same child: its start is paid once.
    const int started = buildHostStarted();
    const CompileJob next = job("next", newFragment(dir_) + "// another\n");
    ASSERT_EQ(buildHostBuild(next, &ms), OUTSIDE_BUILT);
    EXPECT_TRUE(cached(next));
    EXPECT_EQ(buildHostStarted(), started) << "a child started for every program";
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

namespace {

// A stand-in for the child's program, a shell script in the test's folder.
std::string standIn(const TempDir& dir, const char* name, const char* body)
{
    const std::string path = (dir.path() / name).string();
    FILE* f = fopen(path.c_str(), "w");
    if (!f)
        return path;
    fprintf(f, "#!/bin/sh\n%s", body);
    fclose(f);
    chmod(path.c_str(), 0755);
    return path;
}

// Answers "built" a second after each job, having built nothing.
const char* SLOW_BUILDER = "while read -r size; do\n"
                           "  head -c \"$size\" > /dev/null\n"
                           "  sleep 1\n"
                           "  echo 'build-host: built'\n"
                           "done\n";

} // namespace

// A child that stops (or waits on something that never comes) uses no CPU
// time: it is ended within seconds, with a log line, and the job is built
// here; a child's lines reach this program's log, and it runs under its
// address-space limit.
TEST_F(BuildHostGl, AChildThatStopsIsEndedAndItsJobBuiltHere)
{
    if (!buildHostDriverCacheOn())
        GTEST_SKIP() << "the driver keeps no shader cache: every build stays here";
    LogCapture log;
    buildHostSetProgram(standIn(dir_, "stops", "echo \"[build-host] limit $(ulimit -v) kB\"\nkill -STOP $$\n").c_str());
    const auto t0 = std::chrono::steady_clock::now();
    unsigned ms = 0;
    EXPECT_EQ(buildHostBuild(job("stopped", newFragment(dir_)), &ms), OUTSIDE_NOT_RUN);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(took, BUILD_HOST_STALL_SECONDS);
    EXPECT_LT(took, 10.0) << "the build waited on a stopped child";
    EXPECT_TRUE(log.has("stopped: the child was ended after")) << log.text();
    EXPECT_TRUE(log.has("it used no CPU time")) << log.text();
    const int limitMb = buildHostMemoryLimitMb();
    const std::string limit = "[build-host] limit " +
                              (limitMb > 0 ? std::to_string(limitMb * 1024) : std::string("unlimited")) + " kB";
    EXPECT_TRUE(log.has(limit.c_str())) << log.text();
    EXPECT_EQ(buildHostChildren(), 0);
}

// The worker's jobs are built out of the process several at once where it
// may start another; a frame that comes to wait for a job the warm-up lane
// builds has the worker build it, for keeps, without waiting for the lane.
TEST_F(BuildHostGl, TheWorkersBuildsRunSeveralAtOnceAndNoneWaitsForTheLane)
{
    if (!buildHostDriverCacheOn())
        GTEST_SKIP() << "the driver keeps no shader cache: every build stays here";
    buildHostSetProgram(standIn(dir_, "slow", SLOW_BUILDER).c_str());
    compileWorkerSetOutsideBuild(buildHostBuild, [](int running) { return running < 3; });
    ASSERT_TRUE(compileWorkerStart(gl_.window(), SDL_GL_GetCurrentContext()));
    for (int k = 0; k < 3; k++) {
        CompileJob j = job("parallel", newFragment(dir_) + "// " + std::to_string(k) + "\n");
        j.ticket = 100 + k;
        compileWorkerSubmit(std::move(j), true);
    }
    compileWorkerWaitIdle();
    CompileResult r[8];
    ASSERT_EQ(compileWorkerCollect(r, 8), 3);
    for (int k = 0; k < 3; k++) {
        EXPECT_NE(r[k].program, 0u);
        glDeleteProgram(r[k].program);
    }
    EXPECT_GE(compileWorkerOutsideMostAtOnce(), 2) << "one build at a time";

    CompileJob warm = job("warm-up", newFragment(dir_) + "// lane\n");
    warm.ticket = 200;
    warm.background = warm.disposable = true;
    compileWorkerSubmit(std::move(warm));
    const RunawayGuard guard;
    while (!compileWorkerLaneBusy() && !guard.expired())
        compileWorkerWaitDone(10);
    ASSERT_TRUE(compileWorkerLaneBusy());
    EXPECT_TRUE(compileWorkerPromote(200)) << "the lane's running job could not be moved up";
    compileWorkerWaitIdle();
    ASSERT_EQ(compileWorkerCollect(r, 8), 1);
    EXPECT_EQ(r[0].ticket, 200u);
    EXPECT_NE(r[0].program, 0u) << "the frame got the lane's result (into the caches only)";
    EXPECT_FALSE(r[0].disposable);
    glDeleteProgram(r[0].program);
    EXPECT_TRUE(compileWorkerStop());
    compileWorkerSetOutsideBuild(buildHostBuild);
}
