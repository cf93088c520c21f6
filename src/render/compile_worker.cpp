// The compile worker and the warm-up draw of one program.
#include "render/compile_worker.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/heap.h"
#include "core/log.h"
#include "platform/platform.h"
#include "render/driver_cache.h"
#include "state/ubo.h"

bool operator==(const TextureSignature& a, const TextureSignature& b)
{
    return a.internalFormat == b.internalFormat && a.potWidth == b.potWidth && a.potHeight == b.potHeight &&
           a.minFilter == b.minFilter && a.magFilter == b.magFilter && a.wrapS == b.wrapS && a.wrapT == b.wrapT &&
           a.target == b.target && a.mipmapped == b.mipmapped;
}

bool textureSignaturesMatch(const TextureSignature& a, const TextureSignature& b)
{
    return a.internalFormat == 0 ? b.internalFormat == 0 : a == b;
}

void textureSignatureText(const TextureSignature& s, char* out, size_t size)
{
    if (!s.internalFormat) {
        snprintf(out, size, "none");
        return;
    }
    snprintf(out, size, "format 0x%x%s, filters 0x%x/0x%x, wrap 0x%x/0x%x, sides%s%s%s", (unsigned)s.internalFormat,
             s.target == GL_TEXTURE_1D_ARRAY ? " (1D array)" : "", (unsigned)s.minFilter, (unsigned)s.magFilter,
             (unsigned)s.wrapS, (unsigned)s.wrapT, s.potWidth ? " pot" : " npot", s.potHeight ? "/pot" : "/npot",
             s.mipmapped ? ", mip levels" : "");
}

int warmBindingsFirstDifference(const WarmBindings& a, const WarmBindings& b, uint64_t units)
{
    for (int u = 0; u < WARM_UNIT_COUNT; u++)
        if (((units >> u) & 1) && !textureSignaturesMatch(a.unit[u], b.unit[u]))
            return u;
    return -1;
}

int g_compileLaneNice = 19;

namespace {

std::atomic<OutsideBuildFn> s_outsideBuild{nullptr};
std::atomic<bool (*)(int)> s_mayStartAnother{nullptr};
std::atomic<void (*)()> s_outsideIdle{nullptr};
std::atomic<int> s_outsideBuilds{0};
std::atomic<bool> s_cancelOutside{false}; // a quit no longer wants the builds out of the process

// The first step of a job of the worker or its lane: built out of this
// process where it can be (OUTSIDE_NOT_RUN: it was not).
OutsideBuild buildOutside(const CompileJob& job)
{
    const OutsideBuildFn outside = s_outsideBuild.load();
    if (!outside || job.program)
        return OUTSIDE_NOT_RUN;
    unsigned ms = 0;
    const OutsideBuild o = outside(job, &ms, &s_cancelOutside);
    if (o == OUTSIDE_BUILT) {
        s_outsideBuilds++;
        logDebug(LOG_CH_WORKER, "[compile-worker] %s built out of the process in %u ms\n", job.name.c_str(), ms);
    }
    return o;
}

// The second step, here: from the caches the outside build filled (or a
// build here, as before); a disposable job ends once the caches hold its
// program (*inCaches).
GLuint buildHere(const CompileJob& job, OutsideBuild outside, ProgramBuildCounts* counts, bool* inCaches)
{
    *inCaches = false;
    if (outside == OUTSIDE_FAILED) {
        logWarn(LOG_CH_WORKER, "[compile-worker] %s does not build\n", job.name.c_str());
        return 0;
    }
    if (job.disposable && (outside == OUTSIDE_BUILT || outside == OUTSIDE_CACHED)) {
        *inCaches = true;
        return 0;
    }
    counts->builtOutside = outside == OUTSIDE_BUILT;
    if (outside != OUTSIDE_NOT_RUN || job.program || !driverCacheOn())
        return compileJobBuild(job, true, counts);
    // Built here: its code is generated in the warm-up draw, on this
    // thread's context, and the frame's context takes it from the driver's
    // cache at its first draw. The driver writes it there on threads of its
    // own, of the idle class, which a busy machine never runs: the program
    // goes to the frame once they wrote it, or the frame's first draw would
    // generate the code again, on the frame's thread.
    bool writing = false;
    const long long before = driverCacheWritersWork(&writing);
    const GLuint program = compileJobBuild(job, true, counts);
    if (program)
        driverCacheWaitForWriters(writing ? -3 : before);
    return program;
}

bool isPot(GLint n) { return n > 0 && (n & (n - 1)) == 0; }

// ---------------------------------------------------------------------------
// Warm-up objects of one thread's context: a target, the quad, an empty
// layer block and small textures standing in for the frame's.
// ---------------------------------------------------------------------------

struct WarmObjects {
    GLuint fbo = 0, colour[2] = {0, 0}, vao = 0, vbo = 0, ubo = 0;
    struct Stand {
        TextureSignature sig;
        GLuint tex;
    };
    std::vector<Stand> stands;

    void make()
    {
        if (fbo)
            return;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenTextures(2, colour);
        for (int k = 0; k < 2; k++) {
            glBindTexture(GL_TEXTURE_2D, colour[k]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 3, 3, 0, GL_RGBA, GL_FLOAT, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + k, GL_TEXTURE_2D, colour[k], 0);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        static const float QUAD[12] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof(QUAD), QUAD, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        glEnableVertexAttribArray(0);
        glBindVertexArray(0);
        glGenBuffers(1, &ubo);
        glBindBuffer(GL_UNIFORM_BUFFER, ubo);
        std::vector<unsigned char> zeros(16 * LAYER_BLOCK_BYTES, 0);
        glBufferData(GL_UNIFORM_BUFFER, (GLsizeiptr)zeros.size(), zeros.data(), GL_STATIC_DRAW);
    }

    // A small texture of the signature's format, sampling and power-of-two
    // sides (1 or 3 texels a side).
    GLuint stand(const TextureSignature& sig)
    {
        for (const Stand& s : stands)
            if (s.sig == sig)
                return s.tex;
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(sig.target, tex);
        // A texture with mip levels gets a whole chain of them (2 x 2 or
        // 3 x 3, then 1 x 1): the driver makes other code for one.
        const int w = sig.potWidth ? (sig.mipmapped ? 2 : 1) : 3, h = sig.potHeight ? (sig.mipmapped ? 2 : 1) : 3;
        // Every format the frame uses takes RGBA float data.
        glTexImage2D(sig.target, 0, sig.internalFormat, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        if (sig.mipmapped)
            glTexImage2D(sig.target, 1, sig.internalFormat, 1, sig.target == GL_TEXTURE_1D_ARRAY ? h : 1, 0, GL_RGBA,
                         GL_FLOAT, nullptr);
        glTexParameteri(sig.target, GL_TEXTURE_MIN_FILTER, sig.minFilter);
        glTexParameteri(sig.target, GL_TEXTURE_MAG_FILTER, sig.magFilter);
        glTexParameteri(sig.target, GL_TEXTURE_WRAP_S, sig.wrapS);
        glTexParameteri(sig.target, GL_TEXTURE_WRAP_T, sig.wrapT);
        stands.push_back({sig, tex});
        return tex;
    }

    void destroy()
    {
        if (!fbo)
            return;
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(2, colour);
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(1, &vbo);
        glDeleteBuffers(1, &ubo);
        for (const Stand& s : stands)
            glDeleteTextures(1, &s.tex);
        stands.clear();
        fbo = 0;
    }
};

thread_local WarmObjects t_warm;

void warmDraw(GLuint program, const CompileJob& job)
{
    WarmObjects& w = t_warm;
    w.make();
    glUseProgram(program);
    for (int k = 0; k < job.samplerCount; k++) {
        const ProgramSamplerUnit& s = job.samplers[k];
        GLint loc = glGetUniformLocation(program, s.name);
        if (loc < 0)
            continue;
        GLint units[8];
        for (int j = 0; j < s.count && j < 8; j++)
            units[j] = s.unit + j;
        glUniform1iv(loc, s.count < 8 ? s.count : 8, units);
    }
    GLuint block = glGetUniformBlockIndex(program, "LayerBlock");
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(program, block, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, w.ubo);
    warmBindStandIns(job.warm);
    glBindFramebuffer(GL_FRAMEBUFFER, w.fbo);
    const GLenum bufs[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(job.targets >= 2 ? 2 : 1, bufs);
    glViewport(0, 0, 3, 3);
    GLint loc;
    if ((loc = glGetUniformLocation(program, "uLayerCount")) >= 0)
        glUniform1i(loc, 0);
    if ((loc = glGetUniformLocation(program, "uLayerEnd")) >= 0)
        glUniform1i(loc, -1);
    if ((loc = glGetUniformLocation(program, "uRes")) >= 0)
        glUniform2f(loc, 3.0f, 3.0f);
    glBindVertexArray(w.vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (job.firstTargetToo && job.targets >= 2) {
        // the driver compiles a variant per set of draw buffers
        glDrawBuffers(1, bufs);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // The code was generated in the draw calls; the 3x3 picture is of no
    // use, so nothing waits for the renderer to draw it (it would wait
    // behind every frame the main thread handed over before).
    glFlush();
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
}

// ---------------------------------------------------------------------------
// The worker thread
// ---------------------------------------------------------------------------

// A job of the worker whose first step (out of the process) is done.
struct Staged {
    CompileJob job;
    OutsideBuild outside;
    std::chrono::steady_clock::time_point taken;
};

struct Worker {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<CompileJob> queue; // urgent jobs first
    int urgentQueued = 0;         // how many of the queue's first jobs are urgent
    int taken = 0;                // jobs taken by the worker and its lane since the start
    int frontTaken = 0;           // of them, those the worker took from its own queue
    std::vector<CompileResult> done;
    int running = 0;         // jobs taken from the queue and not finished
    std::string runningName; // the name of the job running
    // The builders: they take the queue's jobs and build them out of the
    // process, then stage them for the worker's thread.
    std::thread builders[COMPILE_WORKER_BUILDERS];
    std::condition_variable builderWake;
    std::deque<Staged> staged;
    int outsideRunning = 0; // builders in an outside build
    int outsideMost = 0;    // the most at once
    int buildersEnded = 0;
    bool stop = false;
    bool started = false;
    bool ended = false; // the thread has left its loop for good (it may still be joined)
    bool left = false;  // the last stop left the thread inside a build (it keeps its context)
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool released = false;  // it let go of its context and waits for a fresh one
    int builtOnContext = 0; // builds since its context was made
    int renewals = 0;
};

Worker s_worker;

bool workerThreadRunning() { return s_worker.thread.joinable(); }

// The warm-up lane: the background jobs on a thread of the lowest priority
// (a build there takes only the time the frame's threads leave), with a
// context of its own. The driver keeps in a context what its code
// generation made there for as long as the context lives; the programs the
// lane builds only to fill the caches are deleted as they are collected, so
// their context can go too: every few such builds it is made afresh (on
// the main thread, which makes and deletes every context). Guarded by the
// worker's mutex.
struct WarmLane {
    std::thread thread;
    std::condition_variable wake;
    std::deque<CompileJob> disposable; // built first
    std::deque<CompileJob> kept;
    int running = 0;
    SDL_GLContext context = nullptr;
    bool on = false;        // the lane runs
    bool released = false;  // it let go of its context and waits for a fresh one
    bool pinned = false;    // it built a program that is kept: its context stays
    bool held = false;      // it takes no new job (compileWorkerHoldLane)
    bool ended = false;     // the thread has left its loop for good (it may still be joined)
    bool left = false;      // a quit left the thread inside a build (it keeps its context)
    int builtOnContext = 0; // disposable builds since its context was made
    int renewals = 0;
    const CompileJob* runningJob = nullptr; // the job it builds (on its thread's stack)
    bool superseded = false;                // a frame came to wait for it: the worker builds a copy
    bool queued() const { return !disposable.empty() || !kept.empty(); }
};

WarmLane s_lane;

bool laneThreadRunning() { return s_lane.thread.joinable(); }

// The driver's code generation of a large program uses hundreds of
// megabytes for a moment; malloc keeps what it freed for the next
// allocations, so one build would leave the process that much larger. After
// a build the heap keeper gives it back (never this thread: the lane runs
// at a low priority, and a give-back holds locks the frame waits on).
void releaseFreeHeap() { compileReleaseFreeHeap(); }


bool workerRenewContext();

// The last act of the worker or its lane: a stop that may leave threads
// waits on this (a thread that does not get this far is left).
void threadEnded(bool* ended)
{
    {
        std::lock_guard<std::mutex> lock(s_worker.mutex);
        *ended = true;
    }
    s_worker.idle.notify_all();
}

void workerMain(bool* madeCurrent, std::mutex* startMutex, std::condition_variable* startCv, bool* startDone)
{
    Worker& w = s_worker;
    pthread_setname_np(pthread_self(), "kesta-worker");
    const bool ok = SDL_GL_MakeCurrent(w.window, w.context) == 0;
    {
        // Notified under the lock: the starter, whose stack holds the
        // mutex and the condition, returns only after this unlocks.
        std::lock_guard<std::mutex> lock(*startMutex);
        *madeCurrent = ok;
        *startDone = true;
        startCv->notify_all();
    }
    if (!ok) {
        SDL_TLSCleanup(); // SDL frees its per-thread data only for its own threads
        return;
    }
    for (;;) {
        Staged st;
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            w.wake.wait(lock, [&] { return w.stop || !w.staged.empty(); });
            if (w.stop)
                break;
            st = std::move(w.staged.front());
            w.staged.pop_front();
            w.runningName = st.job.name;
        }
        CompileResult r;
        r.ticket = st.job.ticket;
        r.program = buildHere(st.job, st.outside, &r.counts, &r.inCaches);
        r.ms = (unsigned)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               st.taken)
                   .count();
        bool renew;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            w.done.push_back(std::move(r));
            w.running--;
            renew = ++w.builtOnContext >= WORKER_CONTEXT_JOBS && w.queue.empty() && w.staged.empty() &&
                    w.outsideRunning == 0;
        }
        w.idle.notify_all();
        releaseFreeHeap();
        if (renew && !workerRenewContext())
            break;
    }
    t_warm.destroy();
    glFinish();
    SDL_GL_MakeCurrent(w.window, nullptr);
    SDL_TLSCleanup(); // SDL frees its per-thread data only for its own threads
    threadEnded(&w.ended);
}

// A builder: takes the worker's queued jobs (urgent first) and builds each
// out of the process, then stages it for the worker's thread. Builder 0
// always takes a job; the others only while a build beside the running ones
// may start (the cores and the memory), so the jobs a frame waits for are
// built several at once where the machine allows. No GL here.
void builderMain(int index)
{
    Worker& w = s_worker;
    pthread_setname_np(pthread_self(), "kesta-builder");
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        if (w.stop)
            break;
        if (w.queue.empty()) {
            if (w.builderWake.wait_for(lock, std::chrono::seconds(1)) == std::cv_status::timeout) {
                if (void (*idle)() = s_outsideIdle.load()) {
                    lock.unlock();
                    idle();
                    lock.lock();
                }
            }
            continue;
        }
        if (index > 0) {
            // (builder k counts as the k-th build beside the running ones:
            // where k builds at once may not run, it never takes a job, and
            // starts no child of its own)
            bool (*may)(int) = s_mayStartAnother.load();
            const int running = std::max(w.outsideRunning, index);
            lock.unlock();
            const bool allowed = may && s_outsideBuild.load() && may(running);
            lock.lock();
            if (!allowed) {
                // (looked at again as the memory changes, or when a build ends)
                w.builderWake.wait_for(lock, std::chrono::milliseconds(250));
                continue;
            }
            if (w.stop || w.queue.empty())
                continue;
        }
        Staged st;
        st.job = std::move(w.queue.front());
        w.queue.pop_front();
        w.urgentQueued = w.urgentQueued > 0 ? w.urgentQueued - 1 : 0;
        w.taken++;
        w.frontTaken++;
        w.running++;
        w.outsideRunning++;
        w.outsideMost = std::max(w.outsideMost, w.outsideRunning);
        st.taken = std::chrono::steady_clock::now();
        lock.unlock();
        st.outside = buildOutside(st.job);
        lock.lock();
        w.outsideRunning--;
        w.staged.push_back(std::move(st));
        w.wake.notify_all();
        w.builderWake.notify_all(); // (another builder may start now)
    }
    w.buildersEnded++;
    lock.unlock();
    w.idle.notify_all();
}

bool buildersRunning()
{
    for (const std::thread& t : s_worker.builders)
        if (t.joinable())
            return true;
    return false;
}

// Between two jobs: the calling thread (the worker or its lane) lets go of
// its context and waits for the main thread's fresh one, which the main
// thread puts in *context and then clears *released. False when the thread
// is to stop.
bool renewThreadContext(bool* released, std::condition_variable* wake, SDL_GLContext const* context)
{
    Worker& w = s_worker;
    t_warm.destroy(); // (its target and vertex array belong to the context)
    glFinish();
    SDL_GL_MakeCurrent(w.window, nullptr);
    {
        std::unique_lock<std::mutex> lock(w.mutex);
        *released = true;
        w.idle.notify_all();
        wake->wait(lock, [&] { return w.stop || !*released; });
        if (w.stop || !*context)
            return false;
    }
    if (SDL_GL_MakeCurrent(w.window, *context) != 0)
        return false;
    heapKeeperLookSoon(); // (what the old context's code generation left)
    return true;
}

bool workerRenewContext() { return renewThreadContext(&s_worker.released, &s_worker.wake, &s_worker.context); }
bool laneRenewContext() { return renewThreadContext(&s_lane.released, &s_lane.wake, &s_lane.context); }

void laneMain(bool* madeCurrent, std::mutex* startMutex, std::condition_variable* startCv, bool* startDone)
{
    Worker& w = s_worker;
    WarmLane& l = s_lane;
    // A low priority for this thread alone: the frame's threads go first.
    setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), g_compileLaneNice);
    pthread_setname_np(pthread_self(), "kesta-lane");
    const bool ok = SDL_GL_MakeCurrent(w.window, l.context) == 0;
    {
        std::lock_guard<std::mutex> lock(*startMutex);
        *madeCurrent = ok;
        *startDone = true;
        startCv->notify_all();
    }
    if (!ok) {
        SDL_TLSCleanup();
        return;
    }
    for (;;) {
        CompileJob job;
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            // (memory and cores are looked at without the lock: this thread
            // runs at the lowest priority, and the frame takes the lock)
            bool roomed = false;
            for (;;) {
                if (w.stop || (l.queued() && !l.held && roomed))
                    break;
                const bool wanted = l.queued() && !l.held;
                if (!wanted && !l.wake.wait_for(lock, std::chrono::seconds(1),
                                                [&] { return w.stop || (l.queued() && !l.held); })) {
                    if (void (*idle)() = s_outsideIdle.load()) {
                        lock.unlock();
                        idle();
                        lock.lock();
                    }
                    continue;
                }
                if (w.stop)
                    break;
                // Its build goes only where one more may start beside what
                // runs (the program and its children hold little enough): a
                // warm-up build waits while memory is short.
                bool (*may)(int) = s_mayStartAnother.load();
                lock.unlock();
                roomed = !may || !s_outsideBuild.load() || may(-1);
                if (!roomed) {
                    if (void (*idle)() = s_outsideIdle.load())
                        idle();
                }
                lock.lock();
                if (!roomed)
                    l.wake.wait_for(lock, std::chrono::milliseconds(250));
            }
            if (w.stop)
                break;
            std::deque<CompileJob>& q = l.disposable.empty() ? l.kept : l.disposable;
            job = std::move(q.front());
            q.pop_front();
            w.taken++;
            l.running++;
            l.runningJob = &job;
            l.superseded = false;
        }
        auto t0 = std::chrono::steady_clock::now();
        CompileResult r;
        r.ticket = job.ticket;
        const OutsideBuild outside = buildOutside(job);
        bool superseded;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            superseded = l.superseded;
        }
        // A frame that came to wait for the job meanwhile has the worker
        // build it (for keeps): the lane builds nothing more of it here.
        r.program = superseded ? 0 : buildHere(job, outside, &r.counts, &r.inCaches);
        r.ms = (unsigned)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                   .count();
        r.disposable = job.disposable;
        const bool builtHere = !superseded && !r.inCaches;
        bool renew;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            l.runningJob = nullptr;
            if (!superseded)
                w.done.push_back(std::move(r));
            l.running--;
            if (job.disposable)
                l.builtOnContext += builtHere ? 1 : 0;
            else if (builtHere)
                l.pinned = true;
            renew = !l.pinned && l.builtOnContext > 0 && (l.builtOnContext >= WARM_LANE_CONTEXT_JOBS || !l.queued());
        }
        w.idle.notify_all();
        releaseFreeHeap();
        if (renew && !laneRenewContext())
            break;
    }
    t_warm.destroy();
    glFinish();
    SDL_GL_MakeCurrent(w.window, nullptr);
    SDL_TLSCleanup();
    threadEnded(&l.ended);
}

// Before a context of the worker or its lane goes, the context current here
// (the frame's) lets go of the programs it drew last. The driver keeps a
// program's code in every context that drew it; a program deleted while a
// context still holds it as its last drawn one is freed at that context's
// next draw, which hands the code other contexts made back to them: to a
// context gone by then, whose freed lock the draw would wait on for ever. A
// draw of a program of this thread's own, with rasterizing off, makes it let
// go while the other context still lives. No-op without a current context.
void letGoOfDrawnPrograms()
{
    static SDL_GLContext s_made = nullptr; // the context the objects below belong to
    static GLuint s_program = 0, s_vao = 0;
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    if (!current)
        return;
    if (s_made != current) {
        s_made = current;
        s_program = s_vao = 0;
        GLuint vs = compileShader("#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n", GL_VERTEX_SHADER,
                                  "let-go vert");
        GLuint fs = compileShader("#version 330 core\nout vec4 c;\nvoid main() { c = vec4(0.0); }\n",
                                  GL_FRAGMENT_SHADER, "let-go frag");
        if (vs && fs) {
            s_program = glCreateProgram();
            glAttachShader(s_program, vs);
            glAttachShader(s_program, fs);
            glLinkProgram(s_program);
        }
        if (vs)
            glDeleteShader(vs);
        if (fs)
            glDeleteShader(fs);
        glGenVertexArrays(1, &s_vao);
    }
    if (!s_program)
        return;
    GLint program = 0, vao = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    const GLboolean discard = glIsEnabled(GL_RASTERIZER_DISCARD);
    glEnable(GL_RASTERIZER_DISCARD);
    glUseProgram(s_program);
    glBindVertexArray(s_vao);
    glDrawArrays(GL_POINTS, 0, 1);
    if (!discard)
        glDisable(GL_RASTERIZER_DISCARD);
    glBindVertexArray((GLuint)vao);
    glUseProgram((GLuint)program);
}

// Main thread, when collecting or waiting: a worker that let go of its
// context gets a fresh one, made before the old one goes (without one it
// goes on with the old). False when it waits and no context is current here
// to share with.
bool serviceWorker()
{
    Worker& w = s_worker;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (!w.released || w.stop)
            return true;
    }
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    if (!current)
        return false;
    SDL_GLContext fresh = platformCreateSharedGLContext(w.window, current);
    if (fresh) {
        letGoOfDrawnPrograms();
        SDL_GL_DeleteContext(w.context);
    } else
        logWarn(LOG_CH_WORKER, "[compile-worker] No fresh context for the worker (%s): it keeps its own\n",
                SDL_GetError());
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (fresh) {
            w.context = fresh;
            w.renewals++;
        }
        w.released = false;
        w.builtOnContext = 0;
    }
    w.wake.notify_all();
    return true;
}

// Main thread, when collecting or waiting: a lane that let go of its
// context gets a fresh one (shared with the current context). The old one
// goes before any of its programs is drawn: they are all disposable.
// False when the lane waits and no context is current here to share with.
bool serviceLane()
{
    Worker& w = s_worker;
    WarmLane& l = s_lane;
    if (!serviceWorker())
        return false;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (!l.on || !l.released || w.stop)
            return true;
    }
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    if (!current)
        return false;
    letGoOfDrawnPrograms();
    SDL_GL_DeleteContext(l.context);
    SDL_GLContext fresh = platformCreateSharedGLContext(w.window, current);
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        l.context = fresh;
        l.released = false;
        l.builtOnContext = 0;
        l.renewals++;
        if (!fresh) {
            // The lane ends; its jobs go to the worker.
            logWarn(LOG_CH_WORKER,
                    "[compile-worker] No fresh context for the warm-up lane (%s): the worker builds its jobs\n",
                    SDL_GetError());
            for (std::deque<CompileJob>* q : {&l.disposable, &l.kept})
                for (CompileJob& job : *q) {
                    job.disposable = false;
                    w.queue.push_back(std::move(job));
                }
            l.disposable.clear();
            l.kept.clear();
        }
    }
    l.wake.notify_all();
    w.wake.notify_all();
    if (!fresh) {
        l.thread.join();
        std::lock_guard<std::mutex> lock(w.mutex);
        l.on = false;
    }
    return true;
}

// Starts the lane (the worker runs): false when it has no context, and the
// worker then builds the background jobs.
bool laneStart(SDL_Window* window, SDL_GLContext mainContext)
{
    Worker& w = s_worker;
    WarmLane& l = s_lane;
    SDL_GLContext ctx = platformCreateSharedGLContext(window, mainContext);
    if (!ctx)
        return false;
    l.context = ctx;
    l.released = false;
    l.ended = false;
    l.pinned = false;
    l.builtOnContext = 0;
    bool madeCurrent = false, startDone = false;
    std::mutex startMutex;
    std::condition_variable startCv;
    l.thread = std::thread(laneMain, &madeCurrent, &startMutex, &startCv, &startDone);
    platformExitGuard(laneThreadRunning, "compile-worker lane");
    {
        std::unique_lock<std::mutex> lock(startMutex);
        startCv.wait(lock, [&] { return startDone; });
    }
    if (!madeCurrent) {
        l.thread.join();
        SDL_GL_DeleteContext(ctx);
        SDL_GL_MakeCurrent(window, mainContext);
        l.context = nullptr;
        return false;
    }
    std::lock_guard<std::mutex> lock(w.mutex);
    l.on = true;
    return true;
}

} // namespace

void warmBindStandIns(const WarmBindings& warm)
{
    WarmObjects& w = t_warm;
    for (int u = 0; u < WARM_UNIT_COUNT; u++) {
        const TextureSignature& sig = warm.unit[u];
        glActiveTexture(GL_TEXTURE0 + u);
        const bool array = sig.internalFormat && sig.target == GL_TEXTURE_1D_ARRAY;
        glBindTexture(GL_TEXTURE_2D, sig.internalFormat && !array ? w.stand(sig) : 0);
        glBindTexture(GL_TEXTURE_1D_ARRAY, array ? w.stand(sig) : 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

void warmReleaseStandIns()
{
    for (int u = 0; u < WARM_UNIT_COUNT; u++) {
        glActiveTexture(GL_TEXTURE0 + u);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_1D_ARRAY, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    t_warm.destroy();
}

namespace {

// What is bound on one unit (leaves that unit active).
void warmBindingsCaptureUnit(int unit, TextureSignature& s)
{
    s = TextureSignature{0, true, true, 0, 0, 0, 0, GL_TEXTURE_2D};
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint tex = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    if (!tex) {
        // a unit's 2D texture first, else its 1D array texture
        glGetIntegerv(GL_TEXTURE_BINDING_1D_ARRAY, &tex);
        s.target = GL_TEXTURE_1D_ARRAY;
    }
    if (!tex)
        return;
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(s.target, 0, GL_TEXTURE_INTERNAL_FORMAT, &s.internalFormat);
    glGetTexLevelParameteriv(s.target, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(s.target, 0, GL_TEXTURE_HEIGHT, &h);
    if (w <= 0 || h <= 0) {
        s.internalFormat = 0; // no storage: treated as nothing bound
        return;
    }
    s.potWidth = isPot(w);
    s.potHeight = isPot(h);
    GLint below = 0;
    glGetTexLevelParameteriv(s.target, 1, GL_TEXTURE_WIDTH, &below);
    s.mipmapped = below > 0;
    glGetTexParameteriv(s.target, GL_TEXTURE_MIN_FILTER, &s.minFilter);
    glGetTexParameteriv(s.target, GL_TEXTURE_MAG_FILTER, &s.magFilter);
    glGetTexParameteriv(s.target, GL_TEXTURE_WRAP_S, &s.wrapS);
    glGetTexParameteriv(s.target, GL_TEXTURE_WRAP_T, &s.wrapT);
}

} // namespace

void warmBindingsCapture(WarmBindings& out, uint64_t units)
{
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int u = 0; u < WARM_UNIT_COUNT; u++)
        if ((units >> u) & 1)
            warmBindingsCaptureUnit(u, out.unit[u]);
    glActiveTexture((GLenum)active);
}

void compileWorkerSetOutsideBuild(OutsideBuildFn build, bool (*mayStartAnother)(int running), void (*idle)())
{
    s_outsideBuild = build;
    s_mayStartAnother = mayStartAnother;
    s_outsideIdle = idle;
}
int compileWorkerOutsideBuilds() { return s_outsideBuilds; }

int compileWorkerOutsideRunning()
{
    std::lock_guard<std::mutex> lock(s_worker.mutex);
    return s_worker.outsideRunning;
}

int compileWorkerOutsideMostAtOnce()
{
    std::lock_guard<std::mutex> lock(s_worker.mutex);
    return s_worker.outsideMost;
}

void compileReleaseFreeHeap() { heapKeeperLookSoon(); }

GLuint compileJobBuild(const CompileJob& job, bool warm, ProgramBuildCounts* counts)
{
    GLuint p = job.program ? job.program
                           : buildProgramFromSources(job.vertex, job.fragment, job.defines.c_str(), job.name.c_str(),
                                                     job.reduce, counts);
    if (p && warm)
        warmDraw(p, job);
    return p;
}

namespace {

// Joins the threads an earlier stop left inside a build, once they are out
// (wait: until they are), and deletes their contexts. True when none is left.
bool reapLeftThreads(bool wait)
{
    Worker& w = s_worker;
    WarmLane& l = s_lane;
    if (!w.left && !l.left)
        return true;
    {
        std::unique_lock<std::mutex> lock(w.mutex);
        auto out = [&] { return (!w.left || w.ended) && (!l.left || l.ended); };
        if (wait)
            w.idle.wait(lock, out);
        else if (!out())
            return false;
    }
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    SDL_Window* window = w.window;
    if (w.left || l.left)
        letGoOfDrawnPrograms();
    if (w.left) {
        w.thread.join();
        SDL_GL_DeleteContext(w.context);
        w.context = nullptr;
    }
    if (l.left) {
        l.thread.join();
        SDL_GL_DeleteContext(l.context);
        l.context = nullptr;
    }
    if (current)
        SDL_GL_MakeCurrent(window, current);
    for (const CompileResult& r : w.done)
        if (r.program)
            glDeleteProgram(r.program);
    w.done.clear();
    w.window = nullptr;
    w.left = false;
    l.left = false;
    w.running = 0;
    l.running = 0;
    w.taken = 0;
    return true;
}

} // namespace

bool compileWorkerStart(SDL_Window* window, SDL_GLContext mainContext)
{
    Worker& w = s_worker;
    if (w.started)
        return true;
    reapLeftThreads(true);
    if (!window || !mainContext)
        return false;
    SDL_GLContext ctx = platformCreateSharedGLContext(window, mainContext);
    if (!ctx) {
        logWarn(LOG_CH_WORKER, "[compile-worker] No shared context (%s): programs are built on the main thread\n",
                SDL_GetError());
        return false;
    }
    w.window = window;
    w.context = ctx;
    w.stop = false;
    w.ended = false;
    bool madeCurrent = false, startDone = false;
    std::mutex startMutex;
    std::condition_variable startCv;
    w.thread = std::thread(workerMain, &madeCurrent, &startMutex, &startCv, &startDone);
    platformExitGuard(workerThreadRunning, "compile-worker");
    {
        std::unique_lock<std::mutex> lock(startMutex);
        startCv.wait(lock, [&] { return startDone; });
    }
    if (!madeCurrent) {
        w.thread.join();
        SDL_GL_DeleteContext(ctx);
        SDL_GL_MakeCurrent(window, mainContext);
        w.context = nullptr;
        logWarn(LOG_CH_WORKER,
                "[compile-worker] The shared context cannot be made current on the worker: programs are built on "
                "the main thread\n");
        return false;
    }
    w.started = true;
    s_cancelOutside = false;
    w.buildersEnded = 0;
    for (int k = 0; k < COMPILE_WORKER_BUILDERS; k++)
        w.builders[k] = std::thread(builderMain, k);
    platformExitGuard(buildersRunning, "compile-worker builders");
    const bool lane = laneStart(window, mainContext);
    logInfo(LOG_CH_WORKER, "[compile-worker] Started%s\n", lane ? " (and its warm-up lane)" : "");
    return true;
}

bool compileWorkerRunning() { return s_worker.started; }

void compileWorkerSubmit(CompileJob job, bool urgent)
{
    Worker& w = s_worker;
    WarmLane& l = s_lane;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (job.background && !urgent && l.on) {
            (job.disposable ? l.disposable : l.kept).push_back(std::move(job));
            l.wake.notify_one();
            return;
        }
        job.disposable = false; // (built on the worker's context, which stays)
        if (urgent) {
            w.queue.insert(w.queue.begin() + w.urgentQueued, std::move(job));
            w.urgentQueued++;
        } else {
            w.queue.push_back(std::move(job));
        }
    }
    w.builderWake.notify_all();
}

// Takes a job of the ticket out of the lane's queues (under the lock).
bool laneTake(uint64_t ticket, CompileJob* out)
{
    for (std::deque<CompileJob>* q : {&s_lane.disposable, &s_lane.kept})
        for (size_t k = 0; k < q->size(); k++) {
            if ((*q)[k].ticket != ticket)
                continue;
            if (out)
                *out = std::move((*q)[k]);
            q->erase(q->begin() + (long)k);
            return true;
        }
    return false;
}

bool compileWorkerCancel(uint64_t ticket)
{
    Worker& w = s_worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    if (laneTake(ticket, nullptr))
        return true;
    for (size_t k = 0; k < w.queue.size(); k++) {
        if (w.queue[k].ticket != ticket)
            continue;
        if ((int)k < w.urgentQueued)
            w.urgentQueued--;
        w.queue.erase(w.queue.begin() + (long)k);
        return true;
    }
    return false;
}

bool compileWorkerPromote(uint64_t ticket)
{
    Worker& w = s_worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    CompileJob fromLane;
    if (laneTake(ticket, &fromLane)) {
        // A frame waits for it: the worker builds it, for keeps.
        fromLane.disposable = false;
        fromLane.background = false;
        w.queue.insert(w.queue.begin() + w.urgentQueued, std::move(fromLane));
        w.urgentQueued++;
        w.builderWake.notify_all();
        return true;
    }
    WarmLane& l = s_lane;
    if (l.runningJob && l.runningJob->ticket == ticket && !l.superseded) {
        // The lane builds it at the lowest priority: the worker builds a
        // copy for the frame, at the process's, and the lane's goes.
        CompileJob copy = *l.runningJob;
        copy.disposable = false;
        copy.background = false;
        l.superseded = true;
        w.queue.insert(w.queue.begin() + w.urgentQueued, std::move(copy));
        w.urgentQueued++;
        w.builderWake.notify_all();
        return true;
    }
    for (size_t k = 0; k < w.queue.size(); k++) {
        if (w.queue[k].ticket != ticket)
            continue;
        if ((int)k < w.urgentQueued)
            return true;
        CompileJob job = std::move(w.queue[k]);
        w.queue.erase(w.queue.begin() + (long)k);
        w.queue.insert(w.queue.begin() + w.urgentQueued, std::move(job));
        w.urgentQueued++;
        return true;
    }
    return false;
}

int compileWorkerCollect(CompileResult* out, int capacity)
{
    Worker& w = s_worker;
    serviceLane();
    std::lock_guard<std::mutex> lock(w.mutex);
    int n = 0;
    size_t kept = 0;
    for (size_t k = 0; k < w.done.size(); k++) {
        CompileResult& r = w.done[k];
        if (n < capacity)
            out[n++] = std::move(r);
        else if (kept != k)
            w.done[kept++] = std::move(r);
        else
            kept++;
    }
    w.done.resize(kept);
    return n;
}

int compileWorkerPending()
{
    Worker& w = s_worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    const WarmLane& l = s_lane;
    return (int)w.queue.size() + w.running + (int)w.done.size() + (int)(l.disposable.size() + l.kept.size()) +
           (l.superseded ? 0 : l.running);
}

int compileWorkerRenewals()
{
    Worker& w = s_worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.renewals;
}

int compileWorkerLaneRenewals()
{
    Worker& w = s_worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    return s_lane.renewals;
}

void compileWorkerHoldLane(bool hold)
{
    Worker& w = s_worker;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        s_lane.held = hold;
    }
    s_lane.wake.notify_all();
}

bool compileWorkerLaneBusy()
{
    Worker& w = s_worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    return s_lane.running > 0;
}

double compileWorkerLaneCpuSeconds()
{
    Worker& w = s_worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!s_lane.on || !s_lane.thread.joinable())
        return 0.0;
    clockid_t clock;
    timespec ts;
    if (pthread_getcpuclockid(s_lane.thread.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return 0.0;
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

int compileWorkerJobsTaken()
{
    Worker& w = s_worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.taken;
}

int compileWorkerFrontJobsTaken()
{
    Worker& w = s_worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.frontTaken;
}

bool compileWorkerWaitDone(int timeoutMs)
{
    Worker& w = s_worker;
    if (!w.started)
        return false;
    serviceLane();
    std::unique_lock<std::mutex> lock(w.mutex);
    const bool done = w.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return !w.done.empty() || s_lane.released || w.released; });
    if (!s_lane.released && !w.released)
        return done;
    lock.unlock();
    serviceLane(); // (the lane and the worker go on with fresh contexts)
    lock.lock();
    return !w.done.empty();
}

void compileWorkerWaitIdle()
{
    Worker& w = s_worker;
    if (!w.started)
        return;
    const WarmLane& l = s_lane;
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        w.idle.wait(lock, [&] {
            return (w.queue.empty() && w.running == 0 && !l.queued() && l.running == 0) || l.released || w.released;
        });
        if (!l.released && !w.released)
            return;
        lock.unlock();
        const bool serviced = serviceLane();
        lock.lock();
        if (!serviced)
            return; // (no context to share with on this thread)
    }
}

static void (*s_stopHook)() = nullptr; // compileWorkerSetStopHook

void compileWorkerSetStopHook(void (*hook)()) { s_stopHook = hook; }

bool compileWorkerStop(int graceMs)
{
    if (s_stopHook)
        s_stopHook();
    Worker& w = s_worker;
    WarmLane& l = s_lane;
    if (!w.started)
        return reapLeftThreads(false);
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.queue.clear();
        w.urgentQueued = 0;
        l.disposable.clear();
        l.kept.clear();
        w.stop = true;
    }
    // A quit wants no build out of the process any more: the builders end
    // theirs at once (they poll their child a few times a second).
    if (graceMs >= 0)
        s_cancelOutside = true;
    w.wake.notify_all();
    w.builderWake.notify_all();
    l.wake.notify_all();
    for (std::thread& t : w.builders)
        if (t.joinable())
            t.join();
    {
        // (their jobs are not built here: the queue is dropped)
        std::lock_guard<std::mutex> lock(w.mutex);
        w.running -= (int)w.staged.size();
        w.staged.clear();
    }
    // A build can keep the driver busy for minutes (quitting would hang
    // behind it): after the grace the thread is left running, with its
    // context.
    bool workerLeft = false, laneLeft = false;
    const bool lane = l.thread.joinable();
    {
        std::unique_lock<std::mutex> lock(w.mutex);
        if (graceMs >= 0) {
            w.idle.wait_for(lock, std::chrono::milliseconds(graceMs), [&] { return w.ended && (!lane || l.ended); });
            workerLeft = !w.ended;
            laneLeft = lane && !l.ended;
        }
        if (workerLeft && w.running > 0)
            logWarn(LOG_CH_WORKER,
                    "[compile-worker] Stopped without waiting for the build of %s: the driver has not returned "
                    "from it in %d ms\n",
                    w.runningName.c_str(), graceMs);
        if (laneLeft && l.running > 0)
            logWarn(LOG_CH_WORKER,
                    "[compile-worker] Stopped without waiting for the warm-up lane's build: the driver has not "
                    "returned from it in %d ms\n",
                    graceMs);
    }
    if (!workerLeft)
        w.thread.join();
    if (lane && !laneLeft)
        l.thread.join();
    {
        // (a thread left behind adds its result here when its build ends)
        std::lock_guard<std::mutex> lock(w.mutex);
        for (const CompileResult& r : w.done)
            if (r.program)
                glDeleteProgram(r.program);
        w.done.clear();
    }
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    if (!workerLeft && !laneLeft) // (a thread left in the driver may hold what a draw here waits on)
        letGoOfDrawnPrograms();
    if (!workerLeft)
        SDL_GL_DeleteContext(w.context);
    if (l.context && !laneLeft)
        SDL_GL_DeleteContext(l.context);
    if (current)
        SDL_GL_MakeCurrent(w.window, current);
    if (!laneLeft)
        l.context = nullptr;
    l.on = false;
    l.released = false;
    l.held = false;
    l.left = laneLeft;
    if (!laneLeft)
        l.running = 0;
    w.released = false;
    w.builtOnContext = 0;
    w.started = false;
    w.frontTaken = 0;
    if (!workerLeft)
        w.context = nullptr;
    if (workerLeft || laneLeft) {
        w.left = workerLeft; // (the threads left, their contexts and the window stay as they are)
        logInfo(LOG_CH_WORKER, "[compile-worker] Stopped, leaving %s inside the driver\n",
                workerLeft && laneLeft ? "the worker and its warm-up lane"
                                       : (workerLeft ? "the worker" : "the warm-up lane"));
        return false;
    }
    w.context = nullptr;
    w.window = nullptr;
    w.running = 0;
    w.taken = 0;
    logInfo(LOG_CH_WORKER, "[compile-worker] Stopped\n");
    return true;
}
