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
