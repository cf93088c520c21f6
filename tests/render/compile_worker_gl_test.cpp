// The compile worker's stop with a grace (a quit) while builds are still
// inside the driver (one can take the driver minutes on a loaded machine),
// the worker's and its warm-up lane's: the stop does not wait for them, and
// the next start waits for those threads before it builds again. A held
// warm-up lane takes no job until let go. The builds here are the test's own
// that stay until the test lets them go; every wait is on what it checks,
// the wall clock only ends a build nobody lets go.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "render/compile_worker.h"
#include "render/shaders.h"
#include "support/child_process.h"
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

namespace {

// One draw of program into a 4 x 4 target of this thread's context.
void drawOnce(GLuint program)
{
    static GLuint fbo = 0, tex = 0, vao = 0;
    if (!fbo) {
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        glGenVertexArrays(1, &vao);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, 4, 4);
    glBindVertexArray(vao);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
}

} // namespace

// A program the worker built and the frame's thread drew last, deleted, and
// then the worker's context made afresh: the frame's next draw of another
// program frees the deleted one, and the driver hands the code the old
// context made for it back to that context. The frame's context lets go of
// it before the old context goes, so that draw ends (it used to wait for
// ever on the freed context's lock; the child's clock ends that).
TEST(CompileWorker, ADeletedProgramTheFrameDrewLastOutlivesNoContextItWasBuiltOn)
{
    const ChildResult r = runInChild([] {
        mallopt(M_PERTURB, 0xa5); // (freed memory reads as garbage, as it may on any run)
        GlTestContext gl;
        if (!gl.ok() || !compileWorkerStart(gl.window(), SDL_GL_GetCurrentContext()))
            return 2;
        auto build = [](uint64_t ticket, const char* colour) {
            CompileJob j = plainJob(ticket);
            j.fragment = std::string("#version 330 core\nout vec4 c;\nvoid main() { c = vec4(") + colour + "); }\n";
            compileWorkerSubmit(std::move(j), true);
            compileWorkerWaitIdle();
            CompileResult res[2];
            return compileWorkerCollect(res, 2) == 1 ? res[0].program : 0u;
        };
        const GLuint first = build(1, "0.1, 0.2, 0.3, 1.0");
        if (!first)
            return 3;
        drawOnce(first);
        glUseProgram(0);
        glDeleteProgram(first); // (the frame's context still holds it as the one it drew last)
        GLuint others[WORKER_CONTEXT_JOBS - 1];
        const char* COLOURS[] = {"0.2", "0.3", "0.4", "0.5", "0.6", "0.7"};
        for (int k = 0; k < WORKER_CONTEXT_JOBS - 1; k++)
            others[k] = build(2 + k, COLOURS[k % 6]);
        // The worker lets go of its context after its last build; a wait
        // makes it a fresh one.
        const RunawayGuard guard;
        while (compileWorkerRenewals() < 1 && !guard.expired()) {
            compileWorkerWaitIdle();
            std::this_thread::yield();
        }
        if (compileWorkerRenewals() < 1)
            return 4;
        drawOnce(others[0]); // frees the first program
        printf("drawn after the renewal\n");
        for (GLuint p : others)
            glDeleteProgram(p);
        compileWorkerStop();
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("drawn after the renewal"), std::string::npos) << r.output;
}
