// kesta-build-host: builds one program of the program's own in a process of
// its own (render/build_host.h). It reads the compile job on its standard
// input, compiles and links it into the program-binary cache, draws it once
// with the job's textures, answers "build-host: built" or "build-host:
// failed" on the first line of its standard output and ends; what else it
// logs goes to its standard error. Its end lets the driver write its own
// shader cache out.
#include <GL/glew.h>
#include <SDL.h>
#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/build_host.h"
#include "render/compile_worker.h"
#include "render/shaders.h"

namespace {

// The driver writes its shader cache on threads of the idle class, which a
// busy machine never runs; they go to the normal class (at this process's
// priority), so the end that waits for them is not held up.
void raiseIdleThreads()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent* t = readdir(tasks)) {
        const int tid = atoi(t->d_name);
        if (tid > 0 && sched_getscheduler(tid) == SCHED_IDLE) {
            const sched_param normal{};
            sched_setscheduler(tid, SCHED_OTHER, &normal);
        }
    }
    closedir(tasks);
}

bool writeAll(int fd, const char* text)
{
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = write(fd, text, left);
        if (n <= 0)
            return false;
        text += n;
        left -= (size_t)n;
    }
    return true;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// In a sanitizer build the leak check at the end would report what the GL
// driver keeps after SDL_Quit unloaded it (a few of its blocks, from a
// module no longer there). The child's own code is checked in the tests'
// processes, which run the same build functions.
extern "C" int __lsan_is_turned_off() { return 1; }
#endif

int main()
{
    // The request, whole (a few hundred kilobytes of sources).
    std::string request;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, stdin)) > 0 && request.size() < (64u << 20))
        request.append(buffer, n);
    BuildHostRequest req;
    if (!buildHostDecode(request, req)) {
        fprintf(stderr, "[build-host] The request does not read\n");
        return 2;
    }
    // The answer goes to the output; the log to the error stream.
    const int answer = dup(STDOUT_FILENO);
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "[build-host] SDL_Init: %s\n", SDL_GetError());
        return 3;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("kesta-build-host", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    // (under EGL glewInit reports a missing GLX display although everything loaded)
    const GLenum glew = context ? glewInit() : GLEW_OK;
    if (!context || (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY)) {
        fprintf(stderr, "[build-host] No GL context: %s\n", SDL_GetError());
        SDL_Quit();
        return 3;
    }
    SHADER_CACHE_DIR = req.cacheDir.c_str();
    shaderCacheInit();
    if (!g_shaderCacheEnabled) {
        SDL_Quit();
        return 4; // nothing would reach the program
    }
    raiseIdleThreads();

    ProgramBuildCounts counts{};
    const GLuint program = compileJobBuild(req.job, true, &counts);
    glFinish();
    writeAll(answer, program ? "build-host: built\n" : "build-host: failed\n");
    close(answer);
    if (program)
        glDeleteProgram(program);
    warmReleaseStandIns();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
