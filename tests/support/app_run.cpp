/*
 * Runs appMain for a test with this code's hooks placed between the program and the caller's.
 * runAppHere keeps the caller's options in s_caller and hands appMain frameClock, started and
 * frameDone instead; these move the clock, call the caller's hooks and, for runAppUntilSettled,
 * decide when to post the quit. The hooks share file-level variables, so only one run can be
 * active at a time.
 */
#include "support/app_run.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/toast.h"
#include "engines/code_layer.h"
#include "render/compile_worker.h"
#include "render/program_cache.h"
#include "render/render_graph.h"
#include "support/gl_context.h"

namespace fs = std::filesystem;

void linkRepoFiles(const TempDir& work)
{
    const char* NAMES[] = {"tools", "assets.pak", "fa-solid-900.ttf"};
    for (const char* name : NAMES) {
        fs::path src = fs::path(KESTA_SOURCE_DIR) / name;
        // Given to both calls so that they report errors here instead of throwing: a missing file
        // or a failed link is passed over.
        std::error_code ec;
        if (fs::exists(src, ec))
            fs::create_symlink(src, work.path() / name, ec);
    }
}

void writeSettingsWithoutWarmup(const TempDir& work)
{
    if (FILE* f = fopen((work.path() / "kesta_settings.json").c_str(), "wb")) {
        fputs("{\"warmupShaders\": false}\n", f);
        fclose(f);
    }
}

namespace {

uint32_t s_clockMs = 0;
uint32_t s_msPerFrame = 16;
uint32_t s_frameMs = 0; // the clock the frame in its onFrame read
bool s_inFrame = false; // the caller's onFrame runs
AppRunOptions s_caller; // the options as the test gave them

uint32_t frameClock() { return s_clockMs; }

void printPostedToast(const char* text, NotifyType type) { printf("[Test] toast posted: %s (type %d)\n", text, type); }

void started(void* user)
{
    // The pin finds only libraries loaded at the time of the call, so it has to wait until the
    // program has started.
    glTestPinDriver();
    if (s_caller.onStarted)
        s_caller.onStarted(user);
}

// runAppUntilSettled's end of the run (minFrames 0: none).
int s_minFrames = 0;
bool (*s_done)(void*) = nullptr;
bool s_quitPosted = false;

void frameDone(int frame, void* user)
{
    s_frameMs = s_clockMs;
    s_clockMs += s_msPerFrame;
    s_inFrame = true;
    if (s_caller.onFrame)
        s_caller.onFrame(frame, user);
    s_inFrame = false;
    // A plain runAppHere leaves s_minFrames at 0 and ends by its own means; s_quitPosted prevents
    // a second quit.
    if (s_minFrames <= 0 || s_quitPosted)
        return;
    const bool settled = appPictureSettled();
    if (frame >= s_minFrames && settled && (!s_done || s_done(user))) {
        runAppPostQuit();
        s_quitPosted = true;
    } else if (!settled && compileWorkerPending() > 0) {
        // A frame that kept its picture for a build: the next one waits a
        // little for the worker rather than spinning beside it.
        compileWorkerWaitDone(50);
    }
}

} // namespace

void runAppPostQuit()
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

bool appPictureSettled()
{
    return !g_renderStats.held && g_renderStats.leftOut == 0 && !programCacheBuildsHeld() && stSettled();
}

int runAppUntilSettled(AppRunOptions options, uint32_t msPerFrame, int minFrames, bool (*done)(void* user))
{
    options.frameLimit = 0;
    // At least 1, because 0 tells frameDone that no settled end is wanted.
    s_minFrames = minFrames < 1 ? 1 : minFrames;
    s_done = done;
    s_quitPosted = false;
    const int rc = runAppHere(options, msPerFrame);
    s_minFrames = 0;
    s_done = nullptr;
    return rc;
}

// Inside onFrame the clock has already moved by the old step, so it is worked out again from the
// frame's own time: for a frame at 32 with step 16 it stands at 48, and a new step of 0 puts it
// back to 32.
void runAppSetFrameStep(uint32_t msPerFrame)
{
    s_msPerFrame = msPerFrame;
    if (s_inFrame)
        s_clockMs = s_frameMs + msPerFrame;
}

uint32_t runAppFrameMs() { return s_inFrame ? s_frameMs : s_clockMs; }

int runAppHere(AppRunOptions options, uint32_t msPerFrame)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ToastSetPostedHook(printPostedToast);
    // Copied before the hooks below are replaced; copied later, frameDone would call itself.
    s_caller = options;
    s_clockMs = 0;
    s_frameMs = 0;
    s_msPerFrame = msPerFrame;
    options.clockMs = frameClock;
    options.onStarted = started;
    options.onFrame = frameDone;
    // One missing dimension replaces both: 800 x 0 becomes 480 x 300.
    if (options.windowWidth <= 0 || options.windowHeight <= 0) {
        options.windowWidth = 480;
        options.windowHeight = 300;
    }
    if (!options.codeProbe)
        options.codeProbe = KESTA_BINARY_DIR "/kesta-code-probe"; // (the test program is not beside it)
    if (!options.buildHost)
        options.buildHost = KESTA_BINARY_DIR "/kesta-build-host";
    // Put back after the run, since the limit is a global that outlives it.
    const float runawayLimit = g_stRunawaySeconds;
    g_stRunawaySeconds = 0.0f;
    const int rc = appMain(options);
    g_stRunawaySeconds = runawayLimit;
    return rc;
}
