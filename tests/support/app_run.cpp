#include "support/app_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/toast.h"
#include "support/gl_context.h"

namespace fs = std::filesystem;

void linkRepoFiles(const TempDir& work) {
    const char* NAMES[] = {"tools", "assets.pak", "fa-solid-900.ttf"};
    for (const char* name : NAMES) {
        fs::path src = fs::path(KESTA_SOURCE_DIR) / name;
        std::error_code ec;
        if (fs::exists(src, ec)) fs::create_symlink(src, work.path() / name, ec);
    }
}

void writeSettingsWithoutWarmup(const TempDir& work) {
    if (FILE* f = fopen((work.path() / "kesta_settings.json").c_str(), "wb")) {
        fputs("{\"warmupShaders\": false}\n", f);
        fclose(f);
    }
}

namespace {

uint32_t s_clockMs = 0;
uint32_t s_msPerFrame = 16;
AppRunOptions s_caller;  // the options as the test gave them

uint32_t frameClock() { return s_clockMs; }

void printPostedToast(const char* text, NotifyType type) {
    printf("[Test] toast posted: %s (type %d)\n", text, type);
}

void started(void* user) {
    glTestPinDriver();
    if (s_caller.onStarted) s_caller.onStarted(user);
}

void frameDone(int frame, void* user) {
    s_clockMs += s_msPerFrame;
    if (s_caller.onFrame) s_caller.onFrame(frame, user);
}

}  // namespace

int runAppHere(AppRunOptions options, uint32_t msPerFrame) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ToastSetPostedHook(printPostedToast);
    s_caller = options;
    s_clockMs = 0;
    s_msPerFrame = msPerFrame;
    options.clockMs = frameClock;
    options.onStarted = started;
    options.onFrame = frameDone;
    if (options.windowWidth <= 0 || options.windowHeight <= 0) {
        options.windowWidth = 480;
        options.windowHeight = 300;
    }
    return appMain(options);
}
