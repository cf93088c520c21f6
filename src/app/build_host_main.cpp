// kesta-build-host: builds programs of the program's own in a process of
// its own (render/build_host.h). It makes its hidden window and GL context
// once, then reads compile jobs on its standard input one after another
// (each "<bytes>\n" and the job), compiles and links each into the
// program-binary cache, draws it once with the job's textures, waits until
// the driver has written what it generated into its own shader cache, and
// answers "build-host: built" or "build-host: failed" on a line of its
// standard output. Its log lines go there too, for the program to log as
// its own. It ends when its input ends, after BUILD_HOST_IDLE_SECONDS
// without a job (saying "build-host: idle"), or after a few builds or once
// it holds much memory (the driver keeps what it generated for a context as
// long as the context lives): the program starts another when it needs one.
#include <GL/glew.h>
#include <SDL.h>
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/build_host.h"
#include "render/compile_worker.h"
#include "render/driver_cache.h"
#include "render/shaders.h"

namespace {

bool writeAll(int fd, const char* text, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n <= 0)
            return false;
        text += n;
        size -= (size_t)n;
    }
    return true;
}

bool say(const char* line)
{
    fflush(stdout);
    return writeAll(STDOUT_FILENO, line, strlen(line));
}

// Reads exactly size bytes of the input (false: it ended first).
bool readExactly(std::string& out, size_t size)
{
    out.resize(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(STDIN_FILENO, &out[got], size - got);
        if (n <= 0)
            return false;
        got += (size_t)n;
    }
    return true;
}

// The next job's size line; 0 when the input ended or BUILD_HOST_IDLE_SECONDS
// passed without one (*idle), -1 when it does not read.
long long nextJobSize(bool* idle)
{
    *idle = false;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    int r;
    while ((r = poll(&in, 1, (int)(BUILD_HOST_IDLE_SECONDS * 1000.0))) < 0 && errno == EINTR) {
    }
    if (r == 0) {
        *idle = true;
        return 0;
    }
    char line[32];
    size_t n = 0;
    for (;;) {
        char c;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got <= 0)
            return n == 0 ? 0 : -1;
        if (c == '\n')
            break;
        if (n + 1 >= sizeof line || c < '0' || c > '9')
            return -1;
        line[n++] = c;
    }
    line[n] = '\0';
    const long long size = n > 0 ? atoll(line) : -1;
    return size > 0 && size <= BUILD_HOST_REQUEST_MAX_BYTES ? size : -1;
}

// Resident memory in MB (/proc/self/statm).
long residentMb()
{
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    long size = 0, resident = 0;
    const bool ok = fscanf(f, "%ld %ld", &size, &resident) == 2;
    fclose(f);
    return ok ? resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024 : 0;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// In a sanitizer build the leak check at the end would report what the GL
// driver keeps after SDL_Quit unloaded it (a few of its blocks, from a
// module no longer there). The child's own code is checked in the tests'
// processes, which run the same build functions.
extern "C" int __lsan_is_turned_off() { return 1; }
#endif

// Every thread of the process to the given nice value (a child started for
// a thread of low priority lowers itself once it is set up).
void lowerThreads(int nice)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent* t = readdir(tasks)) {
        const int tid = atoi(t->d_name);
        if (tid > 0)
            setpriority(PRIO_PROCESS, (id_t)tid, nice);
    }
    closedir(tasks);
}

int main(int argc, char** argv)
{
    // Everything it says goes to the program, in order: the log, the
    // driver's messages and the answers.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    dup2(STDOUT_FILENO, STDERR_FILENO);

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
    driverCacheRaiseWriters();
    // (its one argument: the nice value of the thread it builds for)
    const int nice = argc > 1 ? atoi(argv[1]) : 0;
    if (nice > 0 && nice <= 19)
        lowerThreads(nice);

    std::string cacheDir; // the program-binary cache of the first job (the same for all)
    int builds = 0;
    int code = 0;
    for (;;) {
        bool idle = false;
        const long long size = nextJobSize(&idle);
        if (idle)
            say("build-host: idle\n");
        if (size <= 0) {
            code = size < 0 ? 2 : 0;
            if (size < 0)
                fprintf(stderr, "[build-host] The request does not read\n");
            break;
        }
        std::string request;
        BuildHostRequest req;
        if (!readExactly(request, (size_t)size) || !buildHostDecode(request, req)) {
            fprintf(stderr, "[build-host] The request does not read\n");
            code = 2;
            break;
        }
        if (cacheDir.empty()) {
            cacheDir = req.cacheDir;
            SHADER_CACHE_DIR = cacheDir.c_str();
            shaderCacheInit(false); // (the program said it is on)
            if (!g_shaderCacheEnabled) {
                code = 4; // nothing would reach the program
                break;
            }
        }
        bool writing = false;
        const long long before = driverCacheWritersWork(&writing);
        ProgramBuildCounts counts{};
        const GLuint program = compileJobBuild(req.job, true, &counts);
        glFinish();
        if (program)
            glDeleteProgram(program);
        driverCacheWaitForWriters(writing ? -3 : before);
        builds++;
        if (!say(program ? "build-host: built\n" : "build-host: failed\n"))
            break;
        // A fresh process for the next builds once this one holds much.
        if (builds >= BUILD_HOST_CHILD_BUILDS || residentMb() > BUILD_HOST_CHILD_KEEP_MB)
            break;
    }
    warmReleaseStandIns();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return code;
}
