// The benchmarks' one GL context: a hidden 64x64 window with an OpenGL 3.3
// core context, made on first use and kept for the whole run.
#pragma once

#include <SDL.h>

// True when the context exists and is current; `window` and `context`
// receive it when given (the compile worker shares it).
bool benchGlContext(SDL_Window** window = nullptr, SDL_GLContext* context = nullptr);
