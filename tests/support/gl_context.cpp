#include "support/gl_context.h"

#include <GL/glew.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>

// The driver itself and the vendor libraries that GLX and EGL load for it:
// Mesa's EGL library holds the only pointer to a block it allocates, so a
// context made through EGL (SDL's offscreen driver, picked when the X server
// cannot be reached) left a 1608-byte block that no loaded code points to.
static const char* const GL_PINNED_LIBS[] = {"_dri.so", "libGLX_mesa.so", "libEGL_mesa.so"};

static int pinIfGlDriver(struct dl_phdr_info* info, size_t, void*)
{
    if (!info->dlpi_name)
        return 0;
    for (const char* lib : GL_PINNED_LIBS)
        if (std::strstr(info->dlpi_name, lib))
            dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

void glTestPinDriver() { dl_iterate_phdr(pinIfGlDriver, nullptr); }

GlTestContext::GlTestContext(int width, int height)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        printf("[GlTestContext] SDL video: %s\n", SDL_GetError());
        return;
    }
    // Attributes after SDL_Init, or they are ignored.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window_ = SDL_CreateWindow("test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_) {
        printf("[GlTestContext] window: %s\n", SDL_GetError());
        return;
    }
    SDL_GLContext ctx = SDL_GL_CreateContext(window_);
    if (!ctx) {
        printf("[GlTestContext] context: %s\n", SDL_GetError());
        return;
    }
    SDL_GL_MakeCurrent(window_, ctx);
    glewExperimental = GL_TRUE;
    GLenum err = glewInit();
    // Under EGL glewInit reports a missing GLX display though all loaded.
    if (err != GLEW_OK && err != GLEW_ERROR_NO_GLX_DISPLAY) {
        printf("[GlTestContext] glew: %s\n", (const char*)glewGetErrorString(err));
        SDL_GL_DeleteContext(ctx);
        return;
    }
    glGetError();
    glTestPinDriver();
    context_ = ctx;
}

GlTestContext::~GlTestContext()
{
    if (context_)
        SDL_GL_DeleteContext(context_);
    if (window_)
        SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}
