// A hidden SDL window with an OpenGL 3.3 core context and GLEW loaded, for
// GL tests (run under xvfb-run). SDL is initialised for video only and shut
// down again by the destructor.
#pragma once

#include <SDL.h>

class GlTestContext {
public:
    GlTestContext(int width = 320, int height = 200);
    ~GlTestContext();
    GlTestContext(const GlTestContext&) = delete;
    GlTestContext& operator=(const GlTestContext&) = delete;

    // False when no context could be made (the reason is printed); tests
    // should then fail or skip.
    bool ok() const { return context_ != nullptr; }
    SDL_Window* window() const { return window_; }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

// Keeps the loaded GL driver (the DRI module, and Mesa's GLX or EGL library
// that loaded it) in memory until the process ends. The driver holds the only pointers to some of its allocations in its
// own globals; were it unloaded at SDL_Quit, the leak check at exit of a
// sanitizer build would report those blocks, which are neither lost nor
// ours. GlTestContext does this itself; whole-program tests call it once the
// program's context exists.
void glTestPinDriver();
