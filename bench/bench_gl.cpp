/*
 * Creates an OpenGL context on the first call and hands the same window and context, held in
 * function statics, to later callers.
 */
#include "bench_gl.h"

#include <GL/glew.h>

bool benchGlContext(SDL_Window** window, SDL_GLContext* context)
{
    static SDL_Window* s_window = nullptr;
    static SDL_GLContext s_context = nullptr;
    static bool tried = false;
    if (!tried) {
        // Set before the work starts, so a failed attempt is not repeated: later calls find
        // s_context still null and return false.
        tried = true;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        // Attributes after SDL's video start, or they are ignored.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_Window* w = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        SDL_GLContext c = w ? SDL_GL_CreateContext(w) : nullptr;
        if (!c)
            return false;
        SDL_GL_MakeCurrent(w, c);
        glewExperimental = GL_TRUE;
        const GLenum err = glewInit();
        // Under EGL glewInit reports a missing GLX display though all loaded.
        if (err != GLEW_OK && err != GLEW_ERROR_NO_GLX_DISPLAY)
            return false;
        // Drops the error glewInit can leave behind in a core context, so a later glGetError does
        // not report it.
        glGetError();
        s_window = w;
        s_context = c;
    }
    if (window)
        *window = s_window;
    if (context)
        *context = s_context;
    return s_context != nullptr;
}
