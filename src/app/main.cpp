// The executable: the program with its default options. No arguments are read.
//
// KESTA_TEST_DRIVE set in the environment (the install test sets it; nothing
// else does) runs the program as a performer's short session instead: a
// small window, and once a frame has been drawn the keys for a quick save
// (Ctrl+S), a screenshot (F12) and a recording (F9, at the viewport's size)
// are pressed; the recording is stopped once it has frames, and the program
// quits when every file is written. It prints where each component keeps
// its files, so a test can check the installed layout.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "core/log.h"
#include "engines/code_layer_probe.h"
#include "engines/msdf_text.h"
#include "engines/scope.h"
#include "input/midi.h"
#include "library/packs.h"
#include "library/thumbnails.h"
#include "perform/recorder.h"
#include "perform/screenshot.h"
#include "perform/timeline.h"
#include "render/build_host.h"
#include "render/shaders.h"
#include "scene/presets.h"
#include "scene/scene_file.h"
#include "scene/settings.h"

namespace {

int s_driveStep = 0; // 0 before the keys, 1 recording, 2 stopping, 3 done

void pressKey(SDL_Keycode key, SDL_Scancode code, Uint16 mod)
{
    SDL_Event ev;
    memset(&ev, 0, sizeof(ev));
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = key;
    ev.key.keysym.scancode = code;
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
    ev.type = SDL_KEYUP;
    ev.key.state = SDL_RELEASED;
    SDL_PushEvent(&ev);
}

void printLayout()
{
    logInfo(LOG_CH_APP, "[TestDrive] settings=%s\n", g_settingsFile.c_str());
    logInfo(LOG_CH_APP, "[TestDrive] layout=%s\n", ImGui::GetIO().IniFilename ? ImGui::GetIO().IniFilename : "");
    logInfo(LOG_CH_APP, "[TestDrive] controllers=%s\n", midiGetProfileDir());
    logInfo(LOG_CH_APP, "[TestDrive] presets=%s\n", g_presetDir.c_str());
    logInfo(LOG_CH_APP, "[TestDrive] quicksaves=%s\n", g_quicksaveDir.c_str());
    logInfo(LOG_CH_APP, "[TestDrive] oscilloscope=%s\n", g_oscPresetDir.c_str());
    logInfo(LOG_CH_APP, "[TestDrive] packs=%s\n", g_packDir.c_str());
    logInfo(LOG_CH_APP, "[TestDrive] timelines=%s\n", g_timelineDir.c_str());
    logInfo(LOG_CH_APP, "[TestDrive] fonts=%s\n", g_fontDir.c_str());
    logInfo(LOG_CH_APP, "[TestDrive] thumbnails=%s\n", g_thumbDir.c_str());
    logInfo(LOG_CH_APP, "[TestDrive] shader_cache=%s\n", SHADER_CACHE_DIR);
    logInfo(LOG_CH_APP, "[TestDrive] screenshots=%s\n", g_screenshotDir.c_str());
    logInfo(LOG_CH_APP, "[TestDrive] recordings=%s\n", g_recordingsDir.c_str());
    logInfo(LOG_CH_APP, "[TestDrive] code_probe=%s\n", stProbeProgram());
    logInfo(LOG_CH_APP, "[TestDrive] build_host=%s\n", buildHostProgram().c_str());
}

void driveFrame(int frame, void*)
{
    switch (s_driveStep) {
    case 0:
        if (frame < 2)
            return; // the first frame is drawn: there is a picture to take
        printLayout();
        g_rec.resolutionPreset = 0; // Viewport
        pressKey(SDLK_s, SDL_SCANCODE_S, KMOD_LCTRL);
        pressKey(SDLK_F12, SDL_SCANCODE_F12, KMOD_NONE);
        pressKey(SDLK_F9, SDL_SCANCODE_F9, KMOD_NONE);
        logInfo(LOG_CH_APP, "[TestDrive] keys pressed\n");
        s_driveStep = 1;
        return;
    case 1: {
        const bool saved = g_lastSaveMsg.rfind("Quick saved", 0) == 0 && g_thumbStoreGeneration > 0;
        const bool recorded = g_rec.active ? g_rec.frameCount >= 5 : !g_rec.ffmpegAvailable;
        if (!saved || !g_lastScreenshotOk || !recorded)
            return;
        logInfo(LOG_CH_APP, "[TestDrive] saved, screenshot taken, %d frames recorded\n", g_rec.frameCount);
        if (g_rec.active)
            pressKey(SDLK_F9, SDL_SCANCODE_F9, KMOD_NONE);
        s_driveStep = 2;
        return;
    }
    case 2: {
        if (g_rec.active || g_rec.finishing)
            return;
        logInfo(LOG_CH_APP, "[TestDrive] done\n");
        SDL_Event quit;
        memset(&quit, 0, sizeof(quit));
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        s_driveStep = 3;
        return;
    }
    default: return;
    }
}

} // namespace

int main(int, char**)
{
    SDL_SetMainReady();
    AppRunOptions options;
    if (getenv("KESTA_TEST_DRIVE")) {
        options.windowWidth = 480;
        options.windowHeight = 300;
        options.onFrame = driveFrame;
    }
    return appMain(options);
}
