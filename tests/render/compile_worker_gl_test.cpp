// The compile worker's stop with a grace (a quit) while builds are still
// inside the driver (one can take the driver minutes on a loaded machine),
// the worker's and its warm-up lane's: the stop does not wait for them, and
// the next start waits for those threads before it builds again. A held
// warm-up lane takes no job until let go. The builds here are the test's own
// that stay until the test lets them go; every wait is on what it checks,
// the wall clock only ends a build nobody lets go.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "render/compile_worker.h"
#include "render/shaders.h"
#include "support/gl_context.h"
#include "support/runaway_guard.h"

namespace {

const char* VERTEX = "#version 330 core\nlayout(location = 0) in vec2 aPos;\n"
                     "void main() { gl_Position = vec4(aPos, 0.0, 1.0); }\n";
const char* FRAGMENT = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

// A build of a job named "stuck" stays in until the gate opens (or the
// guard runs out).
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    int inside = 0; // builds that came in
    bool open = false;
    std::atomic<bool> returned{false};
};
Gate s_gate;

void holdStuckBuilds(const char* name)
{
    if (strcmp(name, "stuck") != 0)
        return;
    const RunawayGuard guard;
    std::unique_lock<std::mutex> lock(s_gate.mutex);
    s_gate.inside++;
    s_gate.cv.notify_all();
    s_gate.cv.wait_for(lock, std::chrono::milliseconds(guard.remainingMs()), [] { return s_gate.open; });
    s_gate.returned = true;
}

CompileJob plainJob(uint64_t ticket)
{
    CompileJob j;
    j.ticket = ticket;
    j.name = "plain";
    j.vertex = VERTEX;
    j.fragment = FRAGMENT;
    warmBindingsCapture(j.warm);
    return j;
}

} // namespace

TEST(CompileWorker, AHeldWarmUpLaneTakesNoJobUntilLetGo)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.ok());
    ASSERT_TRUE(compileWorkerStart(gl.window(), SDL_GL_GetCurrentContext()));
    compileWorkerHoldLane(true);
    CompileJob background = plainJob(2);
    background.background = background.disposable = true;
    compileWorkerSubmit(std::move(background));
    compileWorkerSubmit(plainJob(3));
    CompileResult r[2];
    int got = 0;
    const RunawayGuard guard;
    while (got == 0 && !guard.expired()) {
        compileWorkerWaitDone(100);
        got = compileWorkerCollect(r, 2);
    }
    ASSERT_EQ(got, 1);
    EXPECT_EQ(r[0].ticket, 3u) << "the worker's job is built; the held lane's waits";
    EXPECT_FALSE(compileWorkerLaneBusy());
    EXPECT_EQ(compileWorkerPending(), 1);
    glDeleteProgram(r[0].program);

    compileWorkerHoldLane(false);
    compileWorkerWaitIdle();
    ASSERT_EQ(compileWorkerCollect(r, 2), 1);
    EXPECT_EQ(r[0].ticket, 2u);
    EXPECT_TRUE(r[0].disposable);
    glDeleteProgram(r[0].program);
    EXPECT_GT(compileWorkerLaneCpuSeconds(), 0.0);
    EXPECT_TRUE(compileWorkerStop());
}

TEST(CompileWorker, AQuitLeavesBuildsInTheDriverAndTheNextStartWaitsForThem)
{
    // Quitting waits on no build, not even the warm-up's: builds that stay
    // inside, on the worker and on its lane.
    GlTestContext gl;
    ASSERT_TRUE(gl.ok());
    ASSERT_TRUE(compileWorkerStart(gl.window(), SDL_GL_GetCurrentContext()));
    g_shaderBuildHook = holdStuckBuilds;
    CompileJob front = plainJob(10);
    front.name = "stuck";
    CompileJob warm = plainJob(11);
    warm.name = "stuck";
    warm.background = warm.disposable = true;
    compileWorkerSubmit(std::move(front), true);
    compileWorkerSubmit(std::move(warm));
    {
        const RunawayGuard guard;
        std::unique_lock<std::mutex> lock(s_gate.mutex);
        ASSERT_TRUE(s_gate.cv.wait_for(lock, std::chrono::milliseconds(guard.remainingMs()), [] {
            return s_gate.inside == 2;
        })) << "both builds are inside";
    }

    EXPECT_FALSE(compileWorkerStop(10)) << "threads are left";
    EXPECT_FALSE(s_gate.returned) << "the stop waited for a build";
    EXPECT_FALSE(compileWorkerRunning());

    // Let go, a start takes both threads back first and builds as before.
    {
        std::lock_guard<std::mutex> lock(s_gate.mutex);
        s_gate.open = true;
    }
    s_gate.cv.notify_all();
    ASSERT_TRUE(compileWorkerStart(gl.window(), SDL_GL_GetCurrentContext()));
    EXPECT_EQ(compileWorkerPending(), 0);
    compileWorkerSubmit(plainJob(12));
    compileWorkerWaitIdle();
    CompileResult r[2];
    ASSERT_EQ(compileWorkerCollect(r, 2), 1);
    EXPECT_NE(r[0].program, 0u);
    glDeleteProgram(r[0].program);
    EXPECT_TRUE(compileWorkerStop()) << "nothing left this time";
    g_shaderBuildHook = nullptr;
}
