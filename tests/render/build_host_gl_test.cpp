// Programs built in the build host: the child compiles, links and draws a
// new program into the caches, and this process then builds it from them;
// a program that does not compile fails there; a program in the cache
// already, and a missing child, leave the build here. The compile worker
// builds its jobs that way.
#include <gtest/gtest.h>

#include <GL/glew.h>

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
#include "support/stand_in.h"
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
        if (!buildHostDriverCacheOn())
            GTEST_SKIP() << "the driver keeps no shader cache: every build stays here";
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
        g_buildHostSpinMinCpuSeconds = BUILD_HOST_SPIN_MIN_CPU_SECONDS;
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
    compileWorkerSetOutsideBuild(buildHostBuild);
    ASSERT_TRUE(compileWorkerStart(gl_.window(), SDL_GL_GetCurrentContext()));
    const int outside = compileWorkerOutsideBuilds();
    LogCapture log;
    compileWorkerSubmit(job("worker", newFragment(dir_)), true);
    compileWorkerWaitIdle();
    CompileResult r[2];
    ASSERT_EQ(compileWorkerCollect(r, 2), 1);
    EXPECT_NE(r[0].program, 0u);
    EXPECT_EQ(r[0].counts.cacheHits, 1) << "the worker loaded what the child built";
    EXPECT_EQ(compileWorkerOutsideBuilds(), outside + 1);
    // One line for the build (the child's), none for the child's start.
    EXPECT_EQ(log.count("MISS worker"), 1) << log.text();
    EXPECT_EQ(log.count("HIT  worker"), 0) << log.text();
    EXPECT_EQ(log.count("] Enabled"), 0) << log.text();
    glDeleteProgram(r[0].program);
    EXPECT_TRUE(compileWorkerStop());
}

// The warm-up lane's jobs only fill the caches: once the child built the
// program, or the cache held it, the lane builds nothing here (a thread of
// the lowest priority takes no lock of the driver's the frame needs).
TEST_F(BuildHostGl, TheWarmUpLaneOnlyFillsTheCaches)
{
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

// A child that ends without building hands its job to a new child before
// this process builds it: one killed (the system's memory killer, a script),
// one stopped, one that waits on something that never comes (no CPU time),
// one that spins past what builds take. Each is ended with a log line, and
// a job whose second child fails too is built here: the worker's result is
// a program compiled here. A child's lines reach this program's log, and it
// runs under its address-space limit.
TEST_F(BuildHostGl, AChildThatFailsHandsItsJobToANewOneThenItIsBuiltHere)
{
    // "once": the first child fails so, the next runs the real build host.
    const std::string real = KESTA_BINARY_DIR "/kesta-build-host";
    const std::string once = "if mkdir '" + dir_.str() + "/failed-once' 2>/dev/null; then\n";
    // (the last leaves this thread's child running: a real build host's)
    const struct {
        const char* name;
        std::string script;
        const char* said;
        bool secondBuilds;
    } CASES[] = {
        {"stopped", "echo \"[build-host] limit $(ulimit -v) kB\"\nkill -STOP $$", "(it was stopped)", false},
        {"waits", "read -r size; head -c \"$size\" >/dev/null; exec sleep 600", "(it used no CPU time)", false},
        {"spins", "read -r size; head -c \"$size\" >/dev/null; while :; do :; done",
         "(it used many times the CPU time a build takes)", false},
        {"killed", once + "read -r size; kill -KILL $$\nfi\nexec '" + real + "'", "(signal 9)", true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        buildHostForgetFailures();
        // (a real build may take more than the spinner is given: a sanitized one)
        const bool spins = std::string(c.name) == "spins";
        g_buildHostSpinMinCpuSeconds = spins ? 0.5 : BUILD_HOST_SPIN_MIN_CPU_SECONDS;
        LogCapture log;
        buildHostSetProgram(standInProgram(dir_, c.name, c.script).c_str());
        const int started = buildHostStarted(), failed = buildHostFailed();
        const CompileJob j = job(c.name, newFragment(dir_) + "// " + c.name + "\n");
        unsigned ms = 0;
        if (c.secondBuilds) {
            EXPECT_EQ(buildHostBuild(j, &ms), OUTSIDE_BUILT);
            EXPECT_TRUE(cached(j)) << "the new child built it";
            EXPECT_TRUE(log.has("a new child builds it")) << log.text();
            EXPECT_EQ(buildHostFailed(), failed + 1);
            EXPECT_EQ(buildHostStarted(), started + 2);
            continue;
        }
        // Through the worker: the job comes back built here.
        compileWorkerSetOutsideBuild(buildHostBuild);
        ASSERT_TRUE(compileWorkerStart(gl_.window(), SDL_GL_GetCurrentContext()));
        CompileJob urgent = j;
        urgent.ticket = 7;
        compileWorkerSubmit(std::move(urgent), true);
        compileWorkerWaitIdle();
        CompileResult r[2];
        ASSERT_EQ(compileWorkerCollect(r, 2), 1);
        EXPECT_NE(r[0].program, 0u);
        EXPECT_EQ(r[0].counts.cacheMisses, 1) << "compiled here";
        glDeleteProgram(r[0].program);
        EXPECT_TRUE(compileWorkerStop());
        EXPECT_EQ(buildHostStarted(), started + 2) << "a new child had the job first";
        EXPECT_EQ(buildHostFailed(), failed + 2);
        const std::string ended = std::string(c.name) + ": the child was ended after";
        EXPECT_TRUE(log.has(ended.c_str())) << log.text();
        EXPECT_TRUE(log.has(c.said)) << log.text();
        EXPECT_TRUE(log.has("a new child builds it")) << log.text();
        EXPECT_TRUE(log.has("; built here")) << log.text();
        EXPECT_EQ(buildHostChildren(), 0);
        if (std::string(c.name) == "stopped") {
            const int limitMb = buildHostMemoryLimitMb();
            const std::string limit = "[build-host] limit " +
                                      (limitMb > 0 ? std::to_string(limitMb * 1024) : std::string("unlimited")) + " kB";
            EXPECT_TRUE(log.has(limit.c_str())) << log.text();
        }
    }
    buildHostForgetFailures();
}

// Children that keep failing rest: after a few in a row none is started for
// a while, with one log line, and the jobs build here meanwhile.
TEST_F(BuildHostGl, ChildrenThatKeepFailingRest)
{
    buildHostForgetFailures();
    LogCapture log;
    buildHostSetProgram(standInProgram(dir_, "dies", "read -r size; kill -KILL $$").c_str());
    const int started = buildHostStarted();
    unsigned ms = 0;
    for (int k = 0; k < BUILD_HOST_FAILURES_TO_REST; k += BUILD_HOST_TRIES)
        EXPECT_EQ(buildHostBuild(job("dies", newFragment(dir_) + "// " + std::to_string(k) + "\n"), &ms),
                  OUTSIDE_NOT_RUN);
    EXPECT_TRUE(buildHostResting());
    EXPECT_EQ(buildHostStarted(), started + BUILD_HOST_FAILURES_TO_REST) << "a child started while they rest";
    EXPECT_EQ(buildHostBuild(job("rests", newFragment(dir_) + "// rests\n"), &ms), OUTSIDE_NOT_RUN);
    EXPECT_EQ(buildHostStarted(), started + BUILD_HOST_FAILURES_TO_REST) << "a child started while they rest";
    EXPECT_EQ(log.count("in a row ended without building"), 1) << log.text();
    buildHostForgetFailures();
}

// The worker's jobs are built out of the process several at once where it
// may start another: each stand-in child answers once another has started
// too; a frame that comes to wait for a job the warm-up lane builds has the
// worker build it, for keeps, while the lane's child is still held.
TEST_F(BuildHostGl, TheWorkersBuildsRunSeveralAtOnceAndNoneWaitsForTheLane)
{
    buildHostForgetFailures();
    const std::string d = dir_.str();
    const std::string script = "while read -r size; do\n"
                               "  head -c \"$size\" > '" +
                               d +
                               "/job.'$$\n"
                               "  if grep -qx lane '" +
                               d +
                               "/job.'$$; then\n"
                               "    if mkdir '" +
                               d +
                               "/lane-held' 2>/dev/null; then\n"
                               "      while [ ! -f '" +
                               d +
                               "/release' ]; do sleep 0.05; done\n"
                               "    fi\n"
                               "  else\n"
                               "    touch '" +
                               d +
                               "/started.'$$\n"
                               "    while [ $(ls '" +
                               d +
                               "' | grep -c '^started[.]') -lt 2 ]; do sleep 0.05; done\n"
                               "  fi\n"
                               "  echo 'build-host: built'\n"
                               "done\n";
    buildHostSetProgram(standInProgram(dir_, "meets", script).c_str());
    compileWorkerSetOutsideBuild(buildHostBuild, [](int running) { return running < 3; });
    ASSERT_TRUE(compileWorkerStart(gl_.window(), SDL_GL_GetCurrentContext()));
    const int outside = compileWorkerOutsideBuilds(), failed = buildHostFailed();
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
    EXPECT_EQ(compileWorkerOutsideBuilds(), outside + 3) << "a child waited for another that never came";
    EXPECT_EQ(buildHostFailed(), failed);
    EXPECT_GE(compileWorkerOutsideMostAtOnce(), 2);

    CompileJob warm = job("lane", newFragment(dir_) + "// lane\n");
    warm.ticket = 200;
    warm.background = warm.disposable = true;
    compileWorkerSubmit(std::move(warm));
    // (the lane's child holds the job: the frame's copy, which comes after,
    // is answered at once)
    const RunawayGuard guard;
    while (!std::filesystem::exists(dir_.path() / "lane-held") && !guard.expired())
        compileWorkerWaitDone(10);
    ASSERT_TRUE(compileWorkerLaneBusy());
    EXPECT_TRUE(compileWorkerPromote(200)) << "the lane's running job could not be moved up";
    int got = 0;
    while ((got = compileWorkerCollect(r, 8)) == 0 && !guard.expired())
        compileWorkerWaitDone(100);
    ASSERT_EQ(got, 1) << "the frame waited for the lane";
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "release"));
    EXPECT_EQ(r[0].ticket, 200u);
    EXPECT_NE(r[0].program, 0u) << "the frame got the lane's result (into the caches only)";
    EXPECT_FALSE(r[0].disposable);
    glDeleteProgram(r[0].program);
    FILE* release = fopen((dir_.path() / "release").c_str(), "w");
    ASSERT_TRUE(release);
    fclose(release);
    compileWorkerWaitIdle();
    EXPECT_EQ(compileWorkerCollect(r, 8), 0) << "the lane's build of it came in too";
    EXPECT_TRUE(compileWorkerStop());
    compileWorkerSetOutsideBuild(buildHostBuild);
}
