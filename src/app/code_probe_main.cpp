// kesta-code-probe: the child process that tries a code layer's program
// before KESTA builds it (engines/code_layer_probe.h). It reads one job on
// its standard input, makes a hidden window with a GL context on the same
// driver as the program (the same display and environment), compiles,
// links and draws the program once, and tells how far it got on its
// standard output, one line per step, so that when it crashes or is
// stopped by its limits the program knows where. It runs the job on a
// thread of its own, as the compile worker does, so the driver has the
// stack there that it has on the worker.
//
// The draws: a first one of a single pixel (the driver generates the
// program's code in it), then one of at most 32 pixels a side, then at
// twice the width and height while the next one would take at most half
// the runaway limit, up to the layer's size (or 2048 a side). The uniforms
// give the layer's size throughout, so each draw shows the whole picture
// at a lower resolution and costs per pixel what the layer's draw does.
// The cost of the largest draw, per pixel, times the layer's pixels, is
// the estimate of the layer's draw: on a CPU renderer (llvmpipe) its CPU
// time shared among the threads the program's draws get (a loaded machine
// does not inflate it, and the child itself draws with two threads), on a
// GPU its wall time.
#include <GL/glew.h>
#include <SDL.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engines/code_layer_probe.h"

namespace {

constexpr size_t JOB_MAX_BYTES = 4u << 20;
constexpr int TARGET_MAX_SIDE = 2048; // larger layers are judged from a draw at most this size
constexpr int FIRST_SIDE = 32;        // the first timed draw is at most this size

// One line to the parent at once (standard output is a pipe).
void say(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0 && write(STDOUT_FILENO, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1) < 0)
        _exit(4);
}

// The address space at its highest, in kB, from /proc/self/status (also
// from the crash handler: open, read and close only).
long peakKb()
{
    static char buf[4096];
    const int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return 0;
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    const char* at = strstr(buf, "VmPeak:");
    if (!at)
        return 0;
    long kb = 0;
    for (at += 7; *at == ' ' || *at == '\t'; at++) {
    }
    for (; *at >= '0' && *at <= '9'; at++)
        kb = kb * 10 + (*at - '0');
    return kb;
}

// "died SIGNAL PEAKKB": the crash handler's line, formatted by hand.
void onCrash(int sig)
{
    char line[64] = "died ";
    size_t n = 5;
    auto number = [&](long v) {
        char digits[24];
        int d = 0;
        do {
            digits[d++] = (char)('0' + v % 10);
            v /= 10;
        } while (v > 0 && d < 20);
        while (d > 0)
            line[n++] = digits[--d];
    };
    number(sig);
    line[n++] = ' ';
    number(peakKb());
    line[n++] = '\n';
    ssize_t ignored = write(STDOUT_FILENO, line, n);
    (void)ignored;
    raise(sig); // (the handler was reset: the signal ends the process)
}

void catchCrashes()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onCrash;
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE, SIGTRAP})
        sigaction(sig, &sa, nullptr);
}

// A stack of its own for the crash handler on the calling thread (a
// compiler that recursed off its stack has none left).
void handlerStack()
{
    static thread_local std::vector<char> stack(1 << 16);
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = stack.data();
    ss.ss_size = stack.size();
    sigaltstack(&ss, nullptr);
}

bool readJob(StProbeJob* job)
{
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0)
            return false;
        text.append(buf, (size_t)n);
        if (text.size() > JOB_MAX_BYTES)
            return false;
    }
    return stProbeJobRead(text, job);
}

std::string infoLog(bool program, GLuint object)
{
    char log[2048];
    GLsizei len = 0;
    if (program)
        glGetProgramInfoLog(object, sizeof log, &len, log);
    else
        glGetShaderInfoLog(object, sizeof log, &len, log);
    return std::string(log, len > 0 && len < (GLsizei)sizeof log ? (size_t)len : 0);
}

void sayError(const std::string& text)
{
    say("error %ld %zu\n", peakKb(), text.size());
    if (write(STDOUT_FILENO, text.data(), text.size()) < 0)
        _exit(4);
}

GLuint compile(GLenum stage, const std::string& source, const char* what)
{
    GLuint s = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return s;
    sayError(std::string(what) + infoLog(false, s));
    return 0;
}

double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The CPU time of the whole process (the renderer's threads too).
double cpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The threads a renderer that draws on the CPU gives the program's draws:
// its setting, else one per core (at most 16, the most it uses); 0 when
// the renderer draws on a GPU.
int s_drawThreads = 0;

void setUniforms(GLuint p, const StProbeJob& job)
{
    const float w = (float)job.width, h = (float)job.height;
    glUniform3f(glGetUniformLocation(p, "iResolution"), w, h, w / h);
    glUniform1f(glGetUniformLocation(p, "iTime"), 1.0f);
    glUniform1f(glGetUniformLocation(p, "iTimeDelta"), 1.0f / 60.0f);
    glUniform1i(glGetUniformLocation(p, "iFrame"), 1);
    glUniform4f(glGetUniformLocation(p, "iMouse"), w * 0.5f, h * 0.5f, 0.0f, 0.0f);
    glUniform4f(glGetUniformLocation(p, "iDate"), 2024.0f, 0.0f, 1.0f, 43200.0f);
    glUniform1f(glGetUniformLocation(p, "iSampleRate"), 44100.0f);
    const float chanRes[12] = {w, h, 1, w, h, 1, w, h, 1, w, h, 1};
    glUniform3fv(glGetUniformLocation(p, "iChannelResolution"), 4, chanRes);
    glUniform2f(glGetUniformLocation(p, "uRes"), w, h);
    glUniform1f(glGetUniformLocation(p, "uSTZoom"), 1.0f);
    glUniform2f(glGetUniformLocation(p, "uSTPan"), 0.0f, 0.0f);
    glUniform1f(glGetUniformLocation(p, "uSTVFlip"), 0.0f);
    const char* chans[4] = {"iChannel0", "iChannel1", "iChannel2", "iChannel3"};
    for (int k = 0; k < 4; k++)
        glUniform1i(glGetUniformLocation(p, chans[k]), k);
    for (int k = 0; k < job.paramCount; k++) {
        const std::string name = std::string("uSTP_") + job.params[k].name;
        const GLint at = glGetUniformLocation(p, name.c_str());
        if (job.params[k].isInt)
            glUniform1i(at, (int)job.params[k].value);
        else
            glUniform1f(at, job.params[k].value);
    }
}

// Textures on the channel units as the layer's pass binds them: a picture
// on unit 0, black on 1..3.
void bindChannels()
{
    constexpr int N = 256;
    std::vector<unsigned char> px((size_t)N * N * 4);
    for (size_t k = 0; k < px.size(); k++)
        px[k] = (unsigned char)((k * 37) ^ (k >> 9));
    const unsigned char black[4] = {0, 0, 0, 255};
    for (int unit = 0; unit < 4; unit++) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, t);
        if (unit == 0)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, N, N, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
        const GLint filter = unit == 0 ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, unit == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, unit == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    }
    glActiveTexture(GL_TEXTURE0);
}

// One draw's cost: on a CPU renderer its CPU time (which a loaded machine
// does not inflate), on a GPU its wall time, the quicker of two draws.
double drawSeconds()
{
    if (s_drawThreads > 0) {
        const double start = cpuSeconds();
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glFinish();
        return cpuSeconds() - start;
    }
    double best = 0.0;
    for (int k = 0; k < 2; k++) {
        const double start = seconds();
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glFinish();
        const double took = seconds() - start;
        best = k == 0 || took < best ? took : best;
    }
    return best;
}

// The job, on its own thread with the context current. Returns the exit code.
int runJob(SDL_Window* window, SDL_GLContext context, const StProbeJob& job)
{
    handlerStack();
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        say("fail no GL context on the job's thread: %s\n", SDL_GetError());
        return 3;
    }
    say("stage compile\n");
    const GLuint vs = compile(GL_VERTEX_SHADER, job.vertex, "Vertex: ");
    if (!vs)
        return 0;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, job.fragment, "Fragment: ");
    if (!fs)
        return 0;
    say("stage link\n");
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    GLint linked = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        sayError("Link: " + infoLog(true, p));
        return 0;
    }

    // The target: the layer's format, at most TARGET_MAX_SIDE a side.
    const int tw = job.width < TARGET_MAX_SIDE ? job.width : TARGET_MAX_SIDE;
    const int th = job.height < TARGET_MAX_SIDE ? job.height : TARGET_MAX_SIDE;
    GLuint tex = 0, fbo = 0, vao = 0, vbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, tw, th, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    const float QUAD[12] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof QUAD, QUAD, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glEnableVertexAttribArray(0);
    bindChannels();
    glUseProgram(p);
    setUniforms(p, job);

    // The driver generates the program's code inside the first draw call.
    say("stage code\n");
    glViewport(0, 0, 1, 1);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    // The compiler is done: the draws get the CPU time set aside for them.
    struct rlimit cpu;
    if (getrlimit(RLIMIT_CPU, &cpu) == 0) {
        cpu.rlim_cur = cpu.rlim_max;
        setrlimit(RLIMIT_CPU, &cpu);
    }
    say("stage draw\n");
    glFinish();
    if (job.drawLimit <= 0.0f) {
        say("ok %ld -1 0 0 0\n", peakKb());
        return 0;
    }
    int k = 0;
    while ((job.width >> k) > FIRST_SIDE || (job.height >> k) > FIRST_SIDE)
        k++;
    int w = 0, h = 0;
    double took = 0.0;
    for (; k >= 0; k--) {
        const int dw = job.width >> k > 1 ? job.width >> k : 1;
        const int dh = job.height >> k > 1 ? job.height >> k : 1;
        if (dw > tw || dh > th)
            break;
        // The next, larger draw only when it would take at most half the limit.
        if (w > 0 && took * ((double)dw * dh) / ((double)w * h) > 0.5 * job.drawLimit)
            break;
        say("draw %d %d\n", dw, dh);
        glViewport(0, 0, dw, dh);
        took = drawSeconds();
        w = dw;
        h = dh;
    }
    // In the program's seconds: a CPU renderer's time shared among its threads.
    const double perMegapixel = w > 0 ? took / ((double)w * h * 1e-6) / (s_drawThreads > 0 ? s_drawThreads : 1) : -1.0;
    say("ok %ld %.9g %d %d %.6f\n", peakKb(), perMegapixel, w, h, took);
    return 0;
}

} // namespace

int main()
{
    catchCrashes();
    handlerStack();
    // Its address space stays small whatever the machine: a CPU renderer
    // draws here with two threads (its compiler does not use them), and
    // malloc keeps two arenas. Its draws are costed for the program's
    // threads.
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const char* lp = getenv("LP_NUM_THREADS");
    int threads = lp ? atoi(lp) : (int)(cores > 0 ? cores : 1);
    threads = threads < 1 ? 1 : (threads > 16 ? 16 : threads);
    setenv("LP_NUM_THREADS", "2", 1);
    mallopt(M_ARENA_MAX, 2);
    StProbeJob job;
    if (!readJob(&job)) {
        say("fail the job could not be read\n");
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        say("fail no display: %s\n", SDL_GetError());
        return 3;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("kesta-code-probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        say("fail no GL context: %s\n", SDL_GetError());
        return 3;
    }
    // Under EGL glewInit reports a missing GLX display although everything loaded.
    glewExperimental = GL_TRUE;
    const GLenum glew = glewInit();
    if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
        say("fail GL entry points not loaded: %s\n", (const char*)glewGetErrorString(glew));
        return 3;
    }
    glGetError();
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    if (renderer && (strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe")))
        s_drawThreads = threads;
    SDL_GL_MakeCurrent(window, nullptr);
    int code = 0;
    std::thread worker([&] { code = runJob(window, context, job); });
    worker.join();
    // (Nothing to tidy: the process ends, the display closes with it.)
    _exit(code);
}
