// The program: start-up, the frame loop and shutdown, behind one entry point
// that the executable calls with default options and test drivers call with
// their own.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "app/main_window.h"

// A start-up step that a test can make fail on purpose.
enum AppFailPoint {
    APP_FAIL_NONE = 0,
    APP_FAIL_SDL_INIT,   // SDL_Init
    APP_FAIL_WINDOW,     // window creation
    APP_FAIL_GL_CONTEXT, // GL context creation
    APP_FAIL_GLEW,       // glewInit
};

// Options for test drivers; the defaults run the program as the performer
// starts it (until a quit event).
struct AppRunOptions {
    // After this many frames a quit event is posted, so the next frame is
    // the last. 0: no limit.
    int frameLimit = 0;
    // When set, the last frame is written there as a PNG before it is shown.
    const char* screenshotPath = nullptr;
    // Make one start-up step fail as if the system refused it.
    AppFailPoint failAt = APP_FAIL_NONE;
    // A window of this size (not maximized) instead of the performer's
    // maximized 1600 x 900 one; 0: the performer's window. Small windows
    // keep whole-program tests cheap on a CPU renderer.
    int windowWidth = 0;
    int windowHeight = 0;
    // The program's clock in milliseconds since start (frame times, the scene
    // time, toasts, undo, shortcuts); nullptr: SDL ticks. A test that
    // advances it per frame runs the same on a fast and on a loaded machine.
    uint32_t (*clockMs)() = nullptr;
    // Called once after start-up (the "KESTA ready" toast is posted, the
    // loop has not run yet) and after every frame's UI is drawn (before the
    // frame is rendered), with the frame number counted from 1.
    void (*onStarted)(void* user) = nullptr;
    void (*onFrame)(int frame, void* user) = nullptr;
    // Called once after shutdown, everything saved: a quit that leaves a
    // build in the driver ends the process there, so what follows appMain in
    // the caller does not run then.
    void (*onEnd)(void* user) = nullptr;
    void* user = nullptr;
    // The program that tries code layers' code first (kesta-code-probe)
    // instead of the one the file layout finds beside the binary: test
    // programs run the build's. nullptr: the layout's.
    const char* codeProbe = nullptr;
    // The program that builds programs out of the process (kesta-build-host)
    // instead of the one the file layout finds; "" : none (every build in
    // this process). nullptr: the layout's.
    const char* buildHost = nullptr;
};

// Runs start-up, the frame loop and shutdown. Returns 0 after an orderly
// run, 1 when the window, the GL context or GL loading could not be set up
// (the reason is printed). Reads no command-line arguments.
int appMain(const AppRunOptions& options);

// The UI fonts of the current UI context: the default font with the icon
// glyphs of the font file merged in, and the atlas built. A file that is
// missing, damaged or refused by the font loader leaves the default font
// alone (one log line); true when the icons are in.
bool appSetupFonts(const char* iconFontPath);
