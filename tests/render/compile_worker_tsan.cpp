// The compile worker under ThreadSanitizer (the tsan label): its thread
// builds on a second GL context while the main thread queues more jobs,
// moves them up, collects the finished programs and draws with them on its
// own context; a stop with jobs still queued, and a quit's that leaves the
// threads in their builds; the warm-up lane renewing its
// context between disposable builds, the worker renewing its own once idle;
// and the renderer drawing frames with the family programs while the worker
// builds the frames' specialised programs, and while the lane warms the
// scenes' programs into the caches.
// Every wait is on a build arriving; the wall clock only ends a worker that
// never delivers, with a guard of its own for each phase of a test (one
// phase's builds do not eat into the next one's time).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "render/batching.h"
#include "render/compile_worker.h"
#include "render/program_cache.h"
#include "render/render_fixture.h"
#include "render/shaders.h"
#include "scene/factory_presets.h"
#include "state/post_params.h"
#include "support/gl_context.h"
#include "support/runaway_guard.h"
#include "support/temp_dir.h"

using namespace render_test;

namespace {

// The warm-up lane at normal priority, as in every other test program: the
// tests wait for it.
const bool s_laneAtNormalPriority = (g_compileLaneNice = 0, true);

// Whether a phase may go on waiting: false, and the test fails saying so,
// once the phase's guard has run out (a worker that never delivers).
bool waitingOn(const RunawayGuard& guard)
{
    if (!guard.expired())
        return true;
    ADD_FAILURE() << "no build came within the phase's guard of " << guard.seconds() << " s";
    return false;
}

const char* VERTEX = "#version 330 core\nlayout(location = 0) in vec2 aPos;\n"
                     "void main() { gl_Position = vec4(aPos, 0.0, 1.0); }\n";

// Job k paints red k/32 (and green 1 where its define block names HAS_GREEN,
// which the reduction keeps), reading a texture so the warm-up binds one.
CompileJob job(int k)
{
    CompileJob j;
    j.ticket = (uint64_t)k + 1;
    j.name = "job" + std::to_string(k);
    j.vertex = VERTEX;
    char fragment[512];
    snprintf(fragment, sizeof fragment,
             "#version 330 core\nuniform sampler2D uTex;\nout vec4 c;\nvoid main() {\n"
             "  c = vec4(%d.0 / 32.0, 0.0, texture(uTex, vec2(0.5)).r * 0.0, 1.0);\n"
             "#ifdef HAS_GREEN\n  c.g = 1.0;\n#endif\n}\n",
             k);
    j.fragment = fragment;
    j.defines = k % 2 ? "#define HAS_GREEN\n" : "";
    j.reduce = true;
    static const ProgramSamplerUnit UNITS[1] = {{"uTex", 0, 1}};
    j.samplers = UNITS;
    j.samplerCount = 1;
    warmBindingsCapture(j.warm);
    return j;
}

// Draws a program on the main context into a 4 x 4 target and reads the
// middle.
struct Target {
    GLuint fbo = 0, colour = 0, vao = 0, vbo = 0;
    Target()
    {
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const float tri[6] = {-1, -1, 3, -1, -1, 3};
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof(tri), tri, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        glEnableVertexAttribArray(0);
        glBindVertexArray(0);
    }
    ~Target()
    {
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &colour);
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(1, &vbo);
    }
    void draw(GLuint program, unsigned char out[4])
    {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, 4, 4);
        glUseProgram(program);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        glUseProgram(0);
        glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
};

class CompileWorkerThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        gl_ = std::make_unique<GlTestContext>();
        ASSERT_TRUE(gl_->ok());
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path()); // the program-binary cache lands there
        shaderCacheInit();
        // A texture on unit 0: the jobs are warmed with a stand-in of its format.
        glGenTextures(1, &tex_);
        glBindTexture(GL_TEXTURE_2D, tex_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 8, 8, 0, GL_RGBA, GL_FLOAT, nullptr);
        ASSERT_TRUE(compileWorkerStart(gl_->window(), SDL_GL_GetCurrentContext()));
    }
    void TearDown() override
    {
        compileWorkerStop();
        if (tex_)
            glDeleteTextures(1, &tex_);
        std::filesystem::current_path(oldCwd_);
        gl_.reset();
    }

    // Collects what is finished, draws each program on the main context and
    // checks its colour. Returns how many came.
    int collectAndDraw(Target& target)
    {
        CompileResult results[8];
        const int n = compileWorkerCollect(results, 8);
        for (int i = 0; i < n; i++) {
            const int k = (int)results[i].ticket - 1;
            EXPECT_NE(results[i].program, 0u) << "job " << k;
            unsigned char px[4] = {};
            target.draw(results[i].program, px);
            EXPECT_NEAR(px[0], k * 255 / 32, 2) << "job " << k;
            EXPECT_EQ(px[1], k % 2 ? 255 : 0) << "job " << k;
            glDeleteProgram(results[i].program);
            collected_.push_back(k);
        }
        return n;
    }

    std::unique_ptr<GlTestContext> gl_;
    TempDir dir_;
    std::filesystem::path oldCwd_;
    GLuint tex_ = 0;
    std::vector<int> collected_;
};

// Three waves of jobs, each queued while the worker builds the last: the
// later ones urgent or moved up; the main thread draws every program it
// collects meanwhile, as frames do.
TEST_F(CompileWorkerThreads, JobsQueuedWhileTheWorkerBuildsDrawOnTheMainContext)
{
    Target target;
    constexpr int WAVES = 3, PER_WAVE = 6;
    for (int wave = 0; wave < WAVES; wave++) {
        const RunawayGuard guard;
        for (int i = 0; i < PER_WAVE; i++) {
            const int k = wave * PER_WAVE + i;
            compileWorkerSubmit(job(k), i == PER_WAVE - 1);
        }
        compileWorkerPromote((uint64_t)(wave * PER_WAVE + 2) + 1); // (no matter when it was taken already)
        // On to the next wave once this one's first program is drawn.
        while (collectAndDraw(target) == 0 && waitingOn(guard))
            compileWorkerWaitDone(100);
    }
    const RunawayGuard guard;
    while (compileWorkerPending() > 0 && waitingOn(guard)) {
        compileWorkerWaitDone(100);
        collectAndDraw(target);
    }
    EXPECT_EQ((int)collected_.size(), WAVES * PER_WAVE);
    EXPECT_EQ(compileWorkerJobsTaken(), WAVES * PER_WAVE);
}

// Stopped with jobs queued and one running: the queue goes, the running one
// ends, its program is deleted; a new start builds again.
TEST_F(CompileWorkerThreads, AStopWithJobsQueuedAndAStartAgain)
{
    for (int k = 0; k < 8; k++)
        compileWorkerSubmit(job(k));
    const RunawayGuard guard;
    while (compileWorkerJobsTaken() == 0 && waitingOn(guard))
        compileWorkerWaitDone(10);
    compileWorkerStop();
    EXPECT_FALSE(compileWorkerRunning());
    EXPECT_EQ(compileWorkerPending(), 0);

    ASSERT_TRUE(compileWorkerStart(gl_->window(), SDL_GL_GetCurrentContext()));
    Target target;
    for (int k = 8; k < 12; k++)
        compileWorkerSubmit(job(k));
    compileWorkerWaitIdle();
    EXPECT_EQ(collectAndDraw(target), 4);
}

// A quit's stop (no grace) while both threads build: whichever it leaves
// inside the driver, the next start takes back first, and builds again.
TEST_F(CompileWorkerThreads, AQuitStopWhileBothThreadsBuildAndAStartAgain)
{
    for (int k = 0; k < 4; k++) {
        compileWorkerSubmit(job(k));
        CompileJob warm = job(k + 4);
        warm.background = warm.disposable = true;
        compileWorkerSubmit(std::move(warm));
    }
    const RunawayGuard guard;
    while (!(compileWorkerLaneBusy() && compileWorkerFrontJobsTaken() > 0) && compileWorkerJobsTaken() < 8 &&
           waitingOn(guard))
        compileWorkerWaitDone(1);
    compileWorkerStop(0);
    EXPECT_FALSE(compileWorkerRunning());

    ASSERT_TRUE(compileWorkerStart(gl_->window(), SDL_GL_GetCurrentContext()));
    EXPECT_EQ(compileWorkerPending(), 0);
    Target target;
    for (int k = 8; k < 12; k++)
        compileWorkerSubmit(job(k));
    compileWorkerWaitIdle();
    EXPECT_EQ(collectAndDraw(target), 4);
}

// Background jobs go to the warm-up lane, disposable ones first: after
// every few of them its context is made afresh (their programs, collected
// and deleted, were never drawn), and a kept one pins the context it was
// built on, so the main context draws it; a disposable job that a frame
// moves up goes to the worker and is kept.
TEST_F(CompileWorkerThreads, TheWarmUpLaneRenewsItsContextBetweenDisposableBuilds)
{
    constexpr int DISPOSABLE = 2 * WARM_LANE_CONTEXT_JOBS + 2;
    const int renewalsBefore = compileWorkerLaneRenewals();
    for (int k = 0; k < DISPOSABLE; k++) {
        CompileJob j = job(k);
        j.background = j.disposable = true;
        compileWorkerSubmit(j);
    }
    CompileJob kept = job(31);
    kept.background = true;
    compileWorkerSubmit(kept);
    CompileJob moved = job(20);
    moved.background = moved.disposable = true;
    compileWorkerSubmit(moved);
    compileWorkerPromote(moved.ticket); // (unless the lane took it already)
    Target target;
    int disposable = 0, keptDrawn = 0;
    const RunawayGuard guard;
    while ((int)collected_.size() < DISPOSABLE + 2 && waitingOn(guard)) {
        compileWorkerWaitDone(100);
        CompileResult results[8];
        const int n = compileWorkerCollect(results, 8);
        for (int i = 0; i < n; i++) {
            const int k = (int)results[i].ticket - 1;
            ASSERT_NE(results[i].program, 0u) << "job " << k;
            collected_.push_back(k);
            if (results[i].disposable) {
                EXPECT_NE(k, 31) << "the kept job came back disposable";
                disposable++;
                glDeleteProgram(results[i].program);
                continue;
            }
            unsigned char px[4] = {};
            target.draw(results[i].program, px);
            EXPECT_NEAR(px[0], k * 255 / 32, 2) << "job " << k;
            keptDrawn++;
            glDeleteProgram(results[i].program);
        }
    }
    EXPECT_GE(disposable, DISPOSABLE);
    EXPECT_GE(keptDrawn, 1);
    EXPECT_EQ(disposable + keptDrawn, DISPOSABLE + 2);
    EXPECT_GE(compileWorkerLaneRenewals() - renewalsBefore, 2);
    compileWorkerWaitIdle();
    EXPECT_EQ(compileWorkerPending(), 0);
}

// After a few builds, once its queue is empty, the worker's context is made
// afresh: the programs built on the old one still draw on the main context
// after it has gone, and the worker builds on with the new one.
TEST_F(CompileWorkerThreads, TheWorkerRenewsItsContextOnceIdleAndItsProgramsStillDraw)
{
    const int renewalsBefore = compileWorkerRenewals();
    for (int k = 0; k < WORKER_CONTEXT_JOBS; k++)
        compileWorkerSubmit(job(k));
    std::vector<CompileResult> built;
    const RunawayGuard guard;
    while (((int)built.size() < WORKER_CONTEXT_JOBS || compileWorkerRenewals() == renewalsBefore) && waitingOn(guard)) {
        compileWorkerWaitDone(100);
        CompileResult results[8];
        const int n = compileWorkerCollect(results, 8);
        built.insert(built.end(), results, results + n);
    }
    ASSERT_EQ((int)built.size(), WORKER_CONTEXT_JOBS);
    EXPECT_EQ(compileWorkerRenewals() - renewalsBefore, 1);
    Target target;
    for (const CompileResult& r : built) {
        const int k = (int)r.ticket - 1;
        ASSERT_NE(r.program, 0u) << "job " << k;
        unsigned char px[4] = {};
        target.draw(r.program, px);
        EXPECT_NEAR(px[0], k * 255 / 32, 2) << "job " << k;
        EXPECT_EQ(px[1], k % 2 ? 255 : 0) << "job " << k;
        glDeleteProgram(r.program);
    }
    compileWorkerSubmit(job(9));
    compileWorkerWaitIdle();
    EXPECT_EQ(collectAndDraw(target), 1);
}

// The renderer in the background mode after a start: frames draw with the
// family programs (or keep the last picture) while the worker builds the
// specialised programs the frames asked for and its lane the families the
// start left (into the caches, at its own pace), then with those, until the
// frames' programs are all in; then a layer's type changes, or a layer
// comes, and it starts again.
TEST(CompileWorkerFrames, FramesDrawWhileTheWorkerBuildsTheirPrograms)
{
    constexpr int W = 48, H = 30;
    RenderEnv env(W, H);
    ASSERT_TRUE(env.ok());
    writeMiniTools(env.tools);
    // As at start-up: the main program now, the other families by the
    // worker after the first frame.
    GLuint* const first[1] = {&g_programs.mainProgram};
    ASSERT_GT(reloadShadersFirst(first, 1), 0);
    ASSERT_FALSE(shaderError) << shaderErrorMsg;
    for (int i = 0; i < 2; i++) {
        layers[i].enabled = true;
        layers[i].type = 10 + i;
        applyTypeDefaults(i);
    }
    layerCount = 2;
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_BACKGROUND;
    // (Types of one family: the small tool set has no programs that merge
    // families.)
    const struct {
        int layer, type;
    } STEPS[3] = {{1, 12}, {1, 11}, {2, 12}};
    for (const auto& step : STEPS) {
        SCOPED_TRACE(step.type);
        const RunawayGuard guard;
        layers[step.layer].enabled = true;
        layers[step.layer].type = step.type;
        applyTypeDefaults(step.layer);
        layerCount = std::max(layerCount, step.layer + 1);
        for (int i = 0; i < layerCount; i++)
            syncLayerToUBO(i);
        int frames = 0;
        do {
            renderToViewport(W, H);
            frames++;
        } while ((g_renderStats.genericRuns > 0 || g_renderStats.held || g_renderStats.specialisedRuns == 0 ||
                  g_programCacheStats.queued > 0 || programCacheFamiliesToQueue() > 0) &&
                 waitingOn(guard));
        // The families nobody draws were built into the caches only: still
        // pending; none the layers need is.
        GLuint* waiting[MAX_LAYERS];
        EXPECT_EQ(scenePendingPrograms(layers, layerCount, waiting, MAX_LAYERS), 0);
        EXPECT_GT(shaderPendingPrograms(nullptr, 0), 0);
        EXPECT_TRUE(compileWorkerRunning());
        EXPECT_GT(g_renderStats.specialisedRuns, 0);
        EXPECT_EQ(g_renderStats.genericRuns, 0);
        printf("[test] layer %d of type %d: specialised after %d frames\n", step.layer, step.type, frames);
    }
    EXPECT_EQ(g_programCacheStats.failed, 0);
    programCacheShutdown();
}

// The scene warm-up in the background mode: the frames draw their own
// programs (kept) while the warm-up's build on the lane into the caches and
// go; when it is done the table holds the frames' programs only, and a
// frame that needs another key later draws its program, built for keeps.
TEST(CompileWorkerFrames, TheWarmUpFillsTheCachesAndKeepsOnlyTheFramesPrograms)
{
    constexpr int W = 48, H = 30;
    RenderEnv env(W, H);
    ASSERT_TRUE(env.ok());
    writeMiniTools(env.tools);
    reloadShaders();
    ASSERT_FALSE(shaderError) << shaderErrorMsg;
    programCacheSetWarmUpScenes(factoryPresetToSnapshot, 4); // (enough for a few lane contexts)
    layers[0].enabled = true;
    layers[0].type = 11;
    applyTypeDefaults(0);
    syncLayerToUBO(0);
    layerCount = 1;
    g_specialisePrograms = true;
    g_programBuildMode = PROGRAM_BUILD_BACKGROUND;
    const RunawayGuard warmUpGuard;
    renderRequestSceneWarmUp();
    do {
        renderToViewport(W, H);
        compileWorkerWaitDone(20);
    } while ((g_programCacheStats.warmUpRequested == 0 ||
              g_programCacheStats.warmUpDone < g_programCacheStats.warmUpRequested || g_renderStats.held ||
              g_renderStats.specialisedRuns == 0) &&
             waitingOn(warmUpGuard));
    const int requested = g_programCacheStats.warmUpRequested;
    ASSERT_GT(requested, WARM_LANE_CONTEXT_JOBS);
    EXPECT_EQ(g_programCacheStats.failed, 0);
    // (those the frames asked for meanwhile are kept)
    EXPECT_GE(g_programCacheStats.warmedAway, requested - 4);
    EXPECT_LE(programCacheCount(), 4);
    EXPECT_GE(compileWorkerLaneRenewals(), 1);
    EXPECT_GT(g_renderStats.specialisedRuns, 0);

    // A frame that needs another program after the warm-up (a post effect
    // turned on) has it built by the worker, for keeps.
    const int builtBefore = g_programCacheStats.built, awayBefore = g_programCacheStats.warmedAway;
    post.vignette = 0.5f;
    const RunawayGuard postGuard;
    do {
        renderToViewport(W, H);
        compileWorkerWaitDone(20);
    } while ((g_renderStats.genericRuns > 0 || g_renderStats.held || g_renderStats.specialisedRuns == 0 ||
              g_programCacheStats.queued > 0) &&
             waitingOn(postGuard));
    EXPECT_GT(g_renderStats.specialisedRuns, 0);
    // (from the caches where the driver has them; a run without them builds anew)
    EXPECT_GT(g_programCacheStats.built, builtBefore) << "the post program";
    EXPECT_EQ(g_programCacheStats.warmedAway, awayBefore) << "a frame's program was let go";
    post = g_defaultPost;
    programCacheShutdown();
    programCacheSetWarmUpScenes(factoryPresetToSnapshot, FACTORY_PRESET_COUNT);
}

} // namespace
