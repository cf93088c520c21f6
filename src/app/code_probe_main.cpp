// kesta-code-probe: the child process that compiles, tries and draws the
// code layers for KESTA (engines/code_host.h). It makes two hidden windows
// with a GL context each on the same driver as the program (the same
// display and environment; the contexts share their objects), says
// "ready", and then serves requests on its standard input until it ends,
// telling how far it got on its standard output, one line per step, so
// that when it crashes or is stopped the program knows where. Two threads
// serve them, each with its context: one tries new texts, the other draws
// the frames (and takes the layer images and the shared memory), so a
// frame's pictures come while a new text is compiled. They take turns at
// the renderer (a frame's draw, or all the small draws of a try: on a CPU
// renderer the draws of every context share its threads anyway), so each
// draw's work is its own.
//
// Requests: a header line whose last word is the bytes that follow it.
//   try ID BYTES     a job (stProbeJobText): compile, link, generate the
//                    code in a one-pixel draw, then draw at growing sizes
//                    (the first at most 32 pixels a side, then twice the
//                    width and height while the next one would take at most
//                    half the runaway limit, up to a quarter of the layer's
//                    sides):
//                    the cost of the largest draw per pixel, times the
//                    layer's pixels, is the estimate of the layer's draw.
//                    A program that passes is kept under ID.
//   free ID 0        forgets a program
//   image CH W H LEVELS 0  a layer's image as iChannel0 of its draws: its
//                    shared memory comes with the line (W x H RGBA8 and the
//                    mip levels below it, LEVELS in all, each tightly packed
//                    after the one before); W 0 forgets it ("took CH" once
//                    it is taken)
//   shm BYTES SLOT 0    the shared memory of the pictures (its descriptor
//                    comes with the line), a picture slot every SLOT bytes
//   draw SERIAL W H N LIMIT BYTES  N draw lines (stHostDrawLine): each
//                    drawn at W x H into its slot's target and read back
//                    into its slot of the shared memory ("begin K",
//                    "drew K SECONDS" each, then "done SERIAL")
//   quit 0
// A draw's cost: on a CPU renderer (llvmpipe) the CPU time of the
// renderer's threads shared among them (a loaded machine does not inflate
// it), on a GPU its wall time. A watchdog thread keeps every step within
// its limits: the compile within the job's CPU time (then SIGXCPU ends the
// child), a try's draws within their allowance (SIGXCPU), and a frame's
// draw within LIMIT ("runaway SECONDS", exit code 5). It also tells the
// address space at its highest as it grows ("peak KB"), so that the
// program knows it when the system ends the child without a word.
#include <GL/glew.h>
#include <SDL.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/code_layer_probe.h"

namespace {

constexpr size_t REQUEST_MAX_BYTES = 4u << 20; // a try's job: two sources of at most 1 MB
constexpr int FIRST_SIDE = 32;                 // the first timed draw of a try is at most this size
constexpr int PROGRAMS = 96;                   // programs kept at once
constexpr int EXIT_RUNAWAY = 5;
constexpr long PEAK_STEP_KB = 16 * 1024; // the address space's growth told at once

// Which of its threads a line or a crash is about.
enum Role { ROLE_NONE = 0, ROLE_TRY = 1, ROLE_DRAW = 2 };
thread_local int t_role = ROLE_NONE;

// One line (or a line and the bytes it announces) to the parent at once:
// standard output is a pipe both threads write to.
std::mutex s_outLock;

void writeOut(const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            _exit(4);
        data += w;
        n -= (size_t)w;
    }
}

void say(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0)
        return;
    const std::lock_guard<std::mutex> hold(s_outLock);
    writeOut(line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

// The address space at its highest, in kB, from /proc/self/status (also
// from the crash handler: open, read and close only, into the caller's
// buffer).
long peakKb(char* buf, size_t cap)
{
    const int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return 0;
    const ssize_t n = read(fd, buf, cap - 1);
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

long peakKb()
{
    char buf[4096];
    return peakKb(buf, sizeof buf);
}

// The thread that holds the renderer (Role): a crash on one of the
// renderer's own threads is its draw's.
std::atomic<int> s_renderHolder{ROLE_NONE};

// "died SIGNAL PEAKKB ROLE": the crash handler's line, formatted by hand.
void onCrash(int sig)
{
    static char status[4096];
    char line[80] = "died ";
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
    number(peakKb(status, sizeof status));
    line[n++] = ' ';
    number(t_role != ROLE_NONE ? t_role : s_renderHolder.load());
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

double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double clockSeconds(clockid_t clock)
{
    timespec t;
    if (clock_gettime(clock, &t) != 0)
        return 0.0;
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// ---------------------------------------------------------------------------
// The watchdog
// ---------------------------------------------------------------------------

// The threads a renderer that draws on the CPU gives the draws (set before
// the contexts are made), 0 when it draws on a GPU.
int s_drawThreads = 0;

enum Phase { PHASE_IDLE = 0, PHASE_COMPILE, PHASE_TRY_DRAWS, PHASE_FRAME_DRAW };

// What the watchdog keeps of one serving thread, under its lock: the
// phase, its thread's CPU time at the phase's start and its limit, and the
// renderer's work for the phase's draws (those ended, and the one drawing
// now from where the renderer's work stood at its start) and its limit.
struct Watch {
    std::mutex lock;
    clockid_t clock{};
    bool clockSet = false;
    int phase = PHASE_IDLE;
    double cpuStart = 0.0, cpuLimit = 0.0;
    double work = 0.0, drawFrom = -1.0, drawLimit = 0.0;
};
Watch s_watch[3]; // [Role]: the try's and the draws' threads

// The renderer's work so far: the CPU time of every thread but the two
// that serve (on a GPU: the wall clock).
double renderWork()
{
    if (s_drawThreads <= 0)
        return seconds();
    double own = 0.0;
    for (Watch& w : s_watch)
        if (w.clockSet)
            own += clockSeconds(w.clock);
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - own;
}

// The renderer's work since w0, in the seconds of one draw on its threads.
double drawSecondsSince(double w0)
{
    const double work = renderWork() - w0;
    return s_drawThreads > 0 ? work / s_drawThreads : work;
}

Watch& myWatch() { return s_watch[t_role]; }

void enterPhase(int phase, double cpuLimit, double drawLimit)
{
    Watch& w = myWatch();
    const std::lock_guard<std::mutex> hold(w.lock);
    w.phase = phase;
    w.cpuStart = clockSeconds(w.clock);
    w.cpuLimit = cpuLimit;
    w.work = 0.0;
    w.drawFrom = -1.0;
    w.drawLimit = drawLimit;
}

void leavePhase()
{
    Watch& w = myWatch();
    const std::lock_guard<std::mutex> hold(w.lock);
    w.phase = PHASE_IDLE;
}

void drawQuad();
void finish();

// The renderer, one thread at a time: a frame's draw takes it for the
// draw, a try for all its draws. Its holder is told in s_renderHolder.
std::mutex s_renderLock;

// With the renderer held: the draws the calling thread has made (and one
// more of the quad with this program, when given) are done, and the
// renderer's work for them, in the seconds of a draw, is counted in its
// watch and returned.
double timedDraw(GLuint program)
{
    Watch& w = myWatch();
    {
        const std::lock_guard<std::mutex> hold(w.lock);
        w.drawFrom = renderWork();
    }
    if (program) {
        glUseProgram(program);
        drawQuad();
    }
    finish();
    double took;
    {
        const std::lock_guard<std::mutex> hold(w.lock);
        took = drawSecondsSince(w.drawFrom);
        w.work += took;
        w.drawFrom = -1.0;
    }
    return took;
}

// A frame's draw at the renderer's turn.
double renderTurn(GLuint program)
{
    const std::lock_guard<std::mutex> turn(s_renderLock);
    s_renderHolder = t_role;
    const double took = timedDraw(program);
    s_renderHolder = ROLE_NONE;
    return took;
}

[[noreturn]] void watchdog()
{
    char status[4096];
    long told = 0;
    for (int turn = 0;; turn++) {
        struct timespec nap = {0, 10 * 1000 * 1000};
        nanosleep(&nap, nullptr);
        if (turn % 10 == 0) {
            const long peak = peakKb(status, sizeof status);
            if (peak >= told + PEAK_STEP_KB) {
                say("peak %ld\n", peak);
                told = peak;
            }
        }
        for (int role : {ROLE_TRY, ROLE_DRAW}) {
            Watch& w = s_watch[role];
            int phase;
            double job, draw, cpuLimit, drawLimit;
            {
                const std::lock_guard<std::mutex> hold(w.lock);
                phase = w.phase;
                if (phase == PHASE_IDLE)
                    continue;
                job = clockSeconds(w.clock) - w.cpuStart;
                draw = w.work + (w.drawFrom >= 0.0 ? drawSecondsSince(w.drawFrom) : 0.0);
                cpuLimit = w.cpuLimit;
                drawLimit = w.drawLimit;
            }
            if (cpuLimit > 0.0 && job > cpuLimit) {
                say("limit compile\n");
                raise(SIGXCPU); // (its default action ends the process)
            }
            if (drawLimit > 0.0 && draw > drawLimit) {
                if (phase == PHASE_FRAME_DRAW) {
                    say("runaway %.3f\n", draw);
                    _exit(EXIT_RUNAWAY);
                }
                say("limit draw\n");
                raise(SIGXCPU);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

// Standard input is a socket: descriptors may come with its bytes. Read by
// the main thread alone, which hands each request to the thread that
// serves it.
std::string s_in;
size_t s_inAt = 0;
int s_fds[8];
int s_fdCount = 0;

bool fill()
{
    if (s_inAt > 0 && s_inAt == s_in.size()) {
        s_in.clear();
        s_inAt = 0;
    }
    char buf[65536];
    char control[CMSG_SPACE(sizeof(int) * 4)];
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = recvmsg(STDIN_FILENO, &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n < 0) // (not a socket: a plain read, as from a file)
        while ((n = read(STDIN_FILENO, buf, sizeof buf)) < 0 && errno == EINTR) {
        }
    if (n <= 0)
        return false;
    for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm))
        if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_RIGHTS) {
            const size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t k = 0; k < count; k++) {
                int fd;
                memcpy(&fd, CMSG_DATA(cm) + k * sizeof(int), sizeof fd);
                if (s_fdCount < 8)
                    s_fds[s_fdCount++] = fd;
                else
                    close(fd);
            }
        }
    s_in.append(buf, (size_t)n);
    return true;
}

bool readLine(std::string& line)
{
    for (;;) {
        const size_t end = s_in.find('\n', s_inAt);
        if (end != std::string::npos) {
            line.assign(s_in, s_inAt, end - s_inAt);
            s_inAt = end + 1;
            return true;
        }
        if (s_in.size() - s_inAt > 4096 || !fill())
            return false;
    }
}

bool readBytes(size_t n, std::string& out)
{
    while (s_in.size() - s_inAt < n)
        if (!fill())
            return false;
    out.assign(s_in, s_inAt, n);
    s_inAt += n;
    return true;
}

int takeFd()
{
    if (s_fdCount == 0)
        return -1;
    const int fd = s_fds[0];
    for (int k = 1; k < s_fdCount; k++)
        s_fds[k - 1] = s_fds[k];
    s_fdCount--;
    return fd;
}

// A request as read, for the thread that serves it.
struct Request {
    std::string line;    // its header line
    std::string payload; // the bytes that followed it
    int fd = -1;         // the descriptor that came with it (shm, image)
};

// The requests of one serving thread, in the order they came.
struct Queue {
    std::mutex lock;
    std::condition_variable more;
    std::deque<Request> requests;

    void put(Request&& r)
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            requests.push_back(std::move(r));
        }
        more.notify_one();
    }
    // A serving thread's idle wait for its next request. Nothing of the
    // program waits on this child: the program stops one whose answer is
    // overdue, and a quit or the end of the input ends the process with the
    // thread in here.
    Request take()
    {
        std::unique_lock<std::mutex> hold(lock);
        more.wait(hold, [this] { return !requests.empty(); });
        Request r = std::move(requests.front());
        requests.pop_front();
        return r;
    }
};
Queue s_tries, s_draws;

// ---------------------------------------------------------------------------
// GL
// ---------------------------------------------------------------------------

struct Program {
    uint64_t id = 0; // 0: free
    GLuint program = 0;
    GLint res, time, timeDelta, frame, mouse, date, sampleRate, chanRes, uRes, zoom, pan, vflip, chan[4];
    int paramCount = 0;
    GLint param[32];
    bool paramInt[32];
};
// The programs that passed (the try's thread makes them, the draws' thread
// draws and frees them; the contexts share them), under their lock.
std::mutex s_programsLock;
Program s_programs[PROGRAMS];

bool findProgram(uint64_t id, Program* out)
{
    const std::lock_guard<std::mutex> hold(s_programsLock);
    for (const Program& p : s_programs)
        if (id && p.id == id) {
            *out = p;
            return true;
        }
    return false;
}

// What each context has of its own (a vertex array is not shared).
struct Context {
    GLuint vao = 0, vbo = 0;
    GLuint defaultChannel = 0, black = 0, postStandIn = 0;
    GLuint rebind[2] = {}; // drawn after each finish, in turn
    int rebound = 0;
};
thread_local Context t_gl;

struct Target {
    GLuint fbo = 0, tex = 0;
    int w = 0, h = 0;
};

GLuint makeTexture(GLenum internal, int w, int h, GLenum type, const void* pixels, GLint filter, GLint wrap)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, GL_RGBA, type, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return t;
}

// The calling thread's context: its quad and channel pictures.
void setUp()
{
    const float QUAD[12] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
    glGenVertexArrays(1, &t_gl.vao);
    glGenBuffers(1, &t_gl.vbo);
    glBindVertexArray(t_gl.vao);
    glBindBuffer(GL_ARRAY_BUFFER, t_gl.vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof QUAD, QUAD, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glEnableVertexAttribArray(0);
    constexpr int N = 256;
    std::vector<unsigned char> px((size_t)N * N * 4);
    stChannelPicture(px.data(), N);
    t_gl.defaultChannel = makeTexture(GL_RGBA8, N, N, GL_UNSIGNED_BYTE, px.data(), GL_LINEAR, GL_REPEAT);
    const unsigned char black[4] = {0, 0, 0, 255};
    t_gl.black = makeTexture(GL_RGBA8, 1, 1, GL_UNSIGNED_BYTE, black, GL_NEAREST, GL_CLAMP_TO_EDGE);
    // The Post input as the program's composite is: half floats, nearest.
    const unsigned short half[4] = {0, 0, 0, 0x3c00};
    t_gl.postStandIn = makeTexture(GL_RGBA16F, 1, 1, GL_HALF_FLOAT, half, GL_NEAREST, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const char* vertex = "#version 330 core\nvoid main() { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); }\n";
    const char* fragment = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(0.0); }\n";
    for (GLuint& program : t_gl.rebind) {
        program = glCreateProgram();
        for (GLenum stage : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
            const GLuint shader = glCreateShader(stage);
            glShaderSource(shader, 1, stage == GL_VERTEX_SHADER ? &vertex : &fragment, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(program);
    }
}

// Waits until the context's work is done. The driver frees at that point the
// shaders of programs another context deleted, leaving no shader bound while
// its own record of the bound ones stays: a next draw of the same program
// would bind nothing and crash. So a small program is drawn then (one of two
// in turn, never the one the record holds), a point outside the picture, and
// the next draw binds its own again.
void finish()
{
    glFinish();
    t_gl.rebound ^= 1;
    glUseProgram(t_gl.rebind[t_gl.rebound]);
    glBindVertexArray(t_gl.vao);
    glDrawArrays(GL_POINTS, 0, 1);
    glUseProgram(0);
}

void ensureTarget(Target& t, int w, int h)
{
    if (t.fbo && t.w == w && t.h == h)
        return;
    if (t.fbo) {
        glDeleteFramebuffers(1, &t.fbo);
        glDeleteTextures(1, &t.tex);
    }
    t.tex = makeTexture(GL_RGBA16F, w, h, GL_FLOAT, nullptr, GL_LINEAR, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    t.w = w;
    t.h = h;
}

// iChannel0 on unit 0, black on units 1..3.
void bindChannels(GLuint channel0)
{
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, channel0);
    for (int k = 1; k < 4; k++) {
        glActiveTexture(GL_TEXTURE0 + k);
        glBindTexture(GL_TEXTURE_2D, t_gl.black);
    }
    glActiveTexture(GL_TEXTURE0);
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
    char line[64];
    const int n = snprintf(line, sizeof line, "error %ld %zu\n", peakKb(), text.size());
    const std::lock_guard<std::mutex> hold(s_outLock);
    writeOut(line, (size_t)n);
    writeOut(text.data(), text.size());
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
    glDeleteShader(s);
    return 0;
}

void lookUp(Program& p)
{
    const GLuint g = p.program;
    p.res = glGetUniformLocation(g, "iResolution");
    p.time = glGetUniformLocation(g, "iTime");
    p.timeDelta = glGetUniformLocation(g, "iTimeDelta");
    p.frame = glGetUniformLocation(g, "iFrame");
    p.mouse = glGetUniformLocation(g, "iMouse");
    p.date = glGetUniformLocation(g, "iDate");
    p.sampleRate = glGetUniformLocation(g, "iSampleRate");
    p.chanRes = glGetUniformLocation(g, "iChannelResolution");
    p.uRes = glGetUniformLocation(g, "uRes");
    p.zoom = glGetUniformLocation(g, "uSTZoom");
    p.pan = glGetUniformLocation(g, "uSTPan");
    p.vflip = glGetUniformLocation(g, "uSTVFlip");
    const char* chans[4] = {"iChannel0", "iChannel1", "iChannel2", "iChannel3"};
    for (int k = 0; k < 4; k++)
        p.chan[k] = glGetUniformLocation(g, chans[k]);
}

// The uniforms of one draw at w x h (the layer's size: a try's smaller draws
// show the whole picture at a lower resolution).
void setUniforms(const Program& p, const StHostDraw& d, int w, int h)
{
    glUniform3f(p.res, (float)w, (float)h, (float)w / (float)h);
    glUniform1f(p.time, d.time);
    glUniform1f(p.timeDelta, d.timeDelta);
    glUniform1i(p.frame, d.frame);
    glUniform1f(p.sampleRate, d.sampleRate);
    glUniform4fv(p.mouse, 1, d.mouse);
    if (d.haveDate)
        glUniform4fv(p.date, 1, d.date);
    if (d.channelResolution) {
        const float chanRes[12] = {(float)w, (float)h, 1, (float)w, (float)h, 1,
                                   (float)w, (float)h, 1, (float)w, (float)h, 1};
        glUniform3fv(p.chanRes, 4, chanRes);
    }
    glUniform2f(p.uRes, (float)w, (float)h);
    glUniform1f(p.zoom, d.zoom);
    glUniform2f(p.pan, d.panX, d.panY);
    glUniform1f(p.vflip, d.vflip);
    for (int k = 0; k < 4; k++)
        if (p.chan[k] >= 0)
            glUniform1i(p.chan[k], k);
    for (int k = 0; k < p.paramCount && k < d.paramCount; k++) {
        if (p.param[k] < 0)
            continue;
        if (p.paramInt[k])
            glUniform1i(p.param[k], (int)d.params[k]);
        else
            glUniform1f(p.param[k], d.params[k]);
    }
}

void drawQuad()
{
    glBindVertexArray(t_gl.vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// ---------------------------------------------------------------------------
// Tries (their thread)
// ---------------------------------------------------------------------------

Target s_tryTarget;

void runTry(uint64_t id, const StProbeJob& job)
{
    enterPhase(PHASE_COMPILE, job.cpuSeconds, 0.0);
    say("stage compile\n");
    const GLuint vs = compile(GL_VERTEX_SHADER, job.vertex, "Vertex: ");
    if (!vs) {
        leavePhase();
        return;
    }
    const GLuint fs = compile(GL_FRAGMENT_SHADER, job.fragment, "Fragment: ");
    if (!fs) {
        glDeleteShader(vs);
        leavePhase();
        return;
    }
    say("stage link\n");
    const GLuint g = glCreateProgram();
    glAttachShader(g, vs);
    glAttachShader(g, fs);
    glLinkProgram(g);
    glDetachShader(g, vs);
    glDetachShader(g, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(g, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        sayError("Link: " + infoLog(true, g));
        glDeleteProgram(g);
        leavePhase();
        return;
    }
    Program p;
    p.id = id;
    p.program = g;
    lookUp(p);
    p.paramCount = job.paramCount;
    StHostDraw d;
    d.time = 1.0f;
    d.timeDelta = 1.0f / 60.0f;
    d.frame = 1;
    d.sampleRate = 44100.0f;
    d.mouse[0] = job.width * 0.5f;
    d.mouse[1] = job.height * 0.5f;
    d.haveDate = true;
    d.date[0] = 2024.0f;
    d.date[2] = 1.0f;
    d.date[3] = 43200.0f;
    d.channelResolution = true;
    d.paramCount = job.paramCount;
    for (int k = 0; k < job.paramCount; k++) {
        const std::string name = std::string("uSTP_") + job.params[k].name;
        p.param[k] = glGetUniformLocation(g, name.c_str());
        p.paramInt[k] = job.params[k].isInt;
        d.params[k] = job.params[k].value;
    }

    // The target: the layer's format, a quarter of its sides at most (its
    // own draws come later, each timed and held to the limit).
    const int tw = job.width / 4 > 1 ? job.width / 4 : 1;
    const int th = job.height / 4 > 1 ? job.height / 4 : 1;
    ensureTarget(s_tryTarget, tw, th);
    glBindFramebuffer(GL_FRAMEBUFFER, s_tryTarget.fbo);
    bindChannels(job.post ? t_gl.postStandIn : t_gl.defaultChannel);
    glUseProgram(g);
    setUniforms(p, d, job.width, job.height);

    // The driver generates the program's code inside the first draw call
    // (on this thread: the frames' draws go on meanwhile); then the try's
    // draws have the renderer to themselves (a frame's draws wait: they are
    // small, and their wall clock is the try's).
    say("stage code\n");
    glViewport(0, 0, 1, 1);
    const double code0 = clockSeconds(myWatch().clock);
    drawQuad();
    const double codeSeconds = clockSeconds(myWatch().clock) - code0;
    std::unique_lock<std::mutex> turn(s_renderLock);
    s_renderHolder = ROLE_TRY;
    const double allowance = job.drawLimit > 0.0f ? 2.0 * job.drawLimit + ST_PROBE_DRAW_GRACE_SECONDS : 0.0;
    enterPhase(PHASE_TRY_DRAWS, job.cpuSeconds, allowance);
    say("stage draw %.6f\n", codeSeconds);
    timedDraw(0);
    int w = 0, h = 0;
    double took = 0.0;
    if (job.drawLimit > 0.0f) {
        int k = 0;
        while ((job.width >> k) > FIRST_SIDE || (job.height >> k) > FIRST_SIDE)
            k++;
        for (; k >= 0; k--) {
            const int dw = std::max(1, std::min(job.width >> k, tw));
            const int dh = std::max(1, std::min(job.height >> k, th));
            if (w > 0 && dw == w && dh == h)
                break; // (no larger size left)
            // The next, larger draw only when it would take at most half the limit.
            if (w > 0 && took * ((double)dw * dh) / ((double)w * h) > 0.5 * job.drawLimit)
                break;
            say("draw %d %d\n", dw, dh);
            glViewport(0, 0, dw, dh);
            took = timedDraw(g);
            w = dw;
            h = dh;
        }
    }
    leavePhase();
    s_renderHolder = ROLE_NONE;
    turn.unlock();
    finish(); // (the program is whole before the draws' context uses it)
    bool kept = false;
    {
        const std::lock_guard<std::mutex> hold(s_programsLock);
        for (Program& slot : s_programs)
            if (!slot.id) {
                slot = p;
                kept = true;
                break;
            }
    }
    if (!kept) {
        glDeleteProgram(g);
        sayError("Link: too many programs at once");
        return;
    }
    if (w == 0) {
        say("ok %ld -1 0 0 0\n", peakKb());
        return;
    }
    say("ok %ld %.9g %d %d %.6f\n", peakKb(), took / ((double)w * h * 1e-6), w, h, took);
}

void serveTries()
{
    for (;;) {
        Request r = s_tries.take();
        unsigned long long id = 0;
        StProbeJob job;
        if (sscanf(r.line.c_str(), "try %llx", &id) != 1 || !stProbeJobRead(r.payload, &job)) {
            say("fail the job could not be read\n");
            _exit(2);
        }
        runTry(id, job);
    }
}

// ---------------------------------------------------------------------------
// Frames (the draws' thread)
// ---------------------------------------------------------------------------

Target s_targets[ST_PICTURE_SLOTS];
GLuint s_postIn = 0;
int s_postInW = 0, s_postInH = 0;
GLuint s_images[16] = {};
unsigned char* s_shm = nullptr;
size_t s_shmBytes = 0, s_slotBytes = 0;

void freeProgram(uint64_t id)
{
    GLuint program = 0;
    {
        const std::lock_guard<std::mutex> hold(s_programsLock);
        for (Program& p : s_programs)
            if (id && p.id == id) {
                program = p.program;
                p = Program();
            }
    }
    if (program)
        glDeleteProgram(program);
}

// A layer's image from its shared memory: level 0 and the levels below it,
// sampled as the layer's own texture is (mipmapped, repeating).
void takeImage(int channel, int w, int h, int levels, int fd)
{
    if (s_images[channel])
        glDeleteTextures(1, &s_images[channel]);
    s_images[channel] = 0;
    const long long bytes = w > 0 && h > 0 && levels > 0 ? stImageBytes(w, h, levels) : 0;
    void* map = fd >= 0 && bytes > 0 ? mmap(nullptr, (size_t)bytes, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (fd >= 0)
        close(fd);
    if (map != MAP_FAILED) {
        glGenTextures(1, &s_images[channel]);
        glBindTexture(GL_TEXTURE_2D, s_images[channel]);
        glTexStorage2D(GL_TEXTURE_2D, levels, GL_RGBA8, w, h);
        const unsigned char* px = (const unsigned char*)map;
        int lw = w, lh = h;
        for (int k = 0; k < levels; k++) {
            glTexSubImage2D(GL_TEXTURE_2D, k, 0, 0, lw, lh, GL_RGBA, GL_UNSIGNED_BYTE, px);
            px += (size_t)lw * lh * 4;
            lw = lw > 1 ? lw / 2 : 1;
            lh = lh > 1 ? lh / 2 : 1;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glBindTexture(GL_TEXTURE_2D, 0);
        munmap(map, (size_t)bytes);
    }
    say("took %d\n", channel);
}

void takeShm(size_t bytes, size_t slot, int fd)
{
    if (s_shm)
        munmap(s_shm, s_shmBytes);
    s_shm = nullptr;
    s_shmBytes = s_slotBytes = 0;
    if (fd < 0)
        return;
    void* map = bytes > 0 && slot * ST_PICTURE_SLOTS <= bytes
                    ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                    : MAP_FAILED;
    close(fd);
    if (map == MAP_FAILED)
        return;
    s_shm = (unsigned char*)map;
    s_shmBytes = bytes;
    s_slotBytes = slot;
}

void runBatch(int serial, int w, int h, float limit, const std::string& lines)
{
    const bool room = s_shm && (size_t)w * h * 8 <= s_slotBytes;
    size_t at = 0;
    for (int k = 0; at < lines.size(); k++) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos)
            end = lines.size();
        const std::string line = lines.substr(at, end - at);
        at = end + 1;
        StHostDraw d;
        Program p;
        if (!room || !stHostDrawRead(line.c_str(), &d) || !findProgram(d.program, &p)) {
            say("drew %d -1\n", k); // (not drawn)
            continue;
        }
        unsigned char* picture = s_shm + (size_t)d.picture * s_slotBytes;
        GLuint channel = t_gl.defaultChannel;
        if (d.channel == ST_CHANNEL_POST) {
            const unsigned char* in = s_shm + (size_t)ST_PICTURE_POST_IN * s_slotBytes;
            if (!s_postIn || s_postInW != w || s_postInH != h) {
                if (s_postIn)
                    glDeleteTextures(1, &s_postIn);
                s_postIn = makeTexture(GL_RGBA16F, w, h, GL_HALF_FLOAT, in, GL_NEAREST, GL_CLAMP_TO_EDGE);
                s_postInW = w;
                s_postInH = h;
            } else {
                glBindTexture(GL_TEXTURE_2D, s_postIn);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_HALF_FLOAT, in);
            }
            channel = s_postIn;
        } else if (d.channel >= 0 && d.channel < 16 && s_images[d.channel]) {
            channel = s_images[d.channel];
        }
        Target& t = s_targets[d.picture];
        ensureTarget(t, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(p.program);
        setUniforms(p, d, w, h);
        bindChannels(channel);
        say("begin %d\n", k);
        enterPhase(PHASE_FRAME_DRAW, 0.0, limit);
        const double took = renderTurn(p.program);
        leavePhase();
        glReadPixels(0, 0, w, h, GL_RGBA, GL_HALF_FLOAT, picture);
        say("drew %d %.6f\n", k, took);
    }
    glUseProgram(0);
    say("done %d\n", serial);
}

void serveDraws()
{
    for (;;) {
        Request r = s_draws.take();
        const char* line = r.line.c_str();
        unsigned long long id = 0;
        int channel = -1, w = 0, h = 0, levels = 0, serial = 0, n = 0;
        size_t total = 0, slot = 0;
        float limit = 0.0f;
        if (sscanf(line, "free %llx", &id) == 1) {
            freeProgram(id);
        } else if (sscanf(line, "image %d %d %d %d", &channel, &w, &h, &levels) == 4) {
            if (channel >= 0 && channel < 16 && w >= 0 && h >= 0 && w <= 16384 && h <= 16384 && levels >= 0 &&
                levels <= 15)
                takeImage(channel, w, h, levels, r.fd);
            else if (r.fd >= 0)
                close(r.fd);
        } else if (sscanf(line, "shm %zu %zu", &total, &slot) == 2) {
            takeShm(total, slot, r.fd);
        } else if (sscanf(line, "draw %d %d %d %d %f", &serial, &w, &h, &n, &limit) == 5 && w >= 1 && h >= 1 &&
                   w <= 16384 && h <= 16384) {
            runBatch(serial, w, h, limit, r.payload);
        } else {
            say("fail a draw that cannot be read\n");
            _exit(2);
        }
    }
}

// ---------------------------------------------------------------------------
// Serving
// ---------------------------------------------------------------------------

// A serving thread: its context on its window, its own set-up, then its
// requests. Tells the main thread once it is set up.
std::mutex s_upLock;
std::condition_variable s_upChanged;
int s_up = 0;

void serve(int role, SDL_Window* window, SDL_GLContext context)
{
    t_role = role;
    handlerStack();
    Watch& w = myWatch();
    pthread_getcpuclockid(pthread_self(), &w.clock);
    w.clockSet = true;
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        say("fail no GL context on the %s thread: %s\n", role == ROLE_TRY ? "try's" : "draws'", SDL_GetError());
        _exit(3);
    }
    setUp();
    {
        const std::lock_guard<std::mutex> hold(s_upLock);
        s_up++;
    }
    s_upChanged.notify_one();
    if (role == ROLE_TRY)
        serveTries();
    else
        serveDraws();
}

// Reads the requests until the input ends or says quit, handing each to
// its thread. Returns the exit code.
int readRequests()
{
    for (;;) {
        Request r;
        if (!readLine(r.line))
            return 0;
        char word[16] = {};
        size_t bytes = 0;
        const size_t last = r.line.rfind(' ');
        if (sscanf(r.line.c_str(), "%15s", word) != 1 || last == std::string::npos ||
            sscanf(r.line.c_str() + last, " %zu", &bytes) != 1 || bytes > REQUEST_MAX_BYTES ||
            !readBytes(bytes, r.payload)) {
            say("fail a request that cannot be read\n");
            return 2;
        }
        if (!strcmp(word, "quit"))
            return 0;
        if (!strcmp(word, "shm") || !strcmp(word, "image"))
            r.fd = takeFd();
        if (!strcmp(word, "try"))
            s_tries.put(std::move(r));
        else
            s_draws.put(std::move(r));
    }
}

} // namespace

int main()
{
    catchCrashes();
    handlerStack();
    // Its address space stays small whatever the machine: malloc keeps two
    // arenas. A CPU renderer draws with one thread per core (at most 16),
    // as the program's own would.
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const char* lp = getenv("LP_NUM_THREADS");
    int threads = lp ? atoi(lp) : (int)(cores > 0 ? cores : 1);
    threads = threads < 1 ? 1 : (threads > 16 ? 16 : threads);
    char count[8];
    snprintf(count, sizeof count, "%d", threads);
    setenv("LP_NUM_THREADS", count, 1);
    mallopt(M_ARENA_MAX, 2);
    signal(SIGPIPE, SIG_DFL);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        say("fail no display: %s\n", SDL_GetError());
        return 3;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* windows[2] = {};
    SDL_GLContext contexts[2] = {};
    for (int k = 0; k < 2; k++) {
        // The second context shares the first's objects (the programs).
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, k);
        windows[k] = SDL_CreateWindow("kesta-code-probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        contexts[k] = windows[k] ? SDL_GL_CreateContext(windows[k]) : nullptr;
        if (!contexts[k]) {
            say("fail no GL context: %s\n", SDL_GetError());
            return 3;
        }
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
    SDL_GL_MakeCurrent(windows[1], nullptr);
    std::thread(serve, (int)ROLE_TRY, windows[0], contexts[0]).detach();
    std::thread(serve, (int)ROLE_DRAW, windows[1], contexts[1]).detach();
    // Both threads come up or end the process; one stuck in the driver's
    // set-up keeps "ready" from being said, and the program stops a child
    // that is not ready within its wall clock.
    {
        std::unique_lock<std::mutex> hold(s_upLock);
        s_upChanged.wait(hold, [] { return s_up == 2; });
    }
    std::thread(watchdog).detach();
    say("ready %d\n", s_drawThreads);
    // (Nothing to tidy: the process ends, the display closes with it.)
    _exit(readRequests());
}
