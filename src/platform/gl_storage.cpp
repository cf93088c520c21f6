// The storage thread: textures and pixel buffers made on a context shared
// with the main one, handed over by ticket once their fence has passed.
#include "platform/gl_storage.h"

#include <GL/glew.h>
#include <SDL.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace {

// Requests sit in a fixed table under one lock and go from free to waiting to making to done, then
// back to free once taken, cancelled or stopped. request() fills a free slot and wakes
// storageMain, which picks the oldest, makes the object with the lock released and publishes it
// with a fence. take() tests that fence and hands the name over, while a cancel clears the slot
// or, during making, leaves that to the thread. glStorageStart has to succeed before any ticket is
// given out, and glStorageStop joins the thread before it empties the table and deletes the
// context.
enum EntryState { ENTRY_FREE, ENTRY_WAITING, ENTRY_MAKING, ENTRY_DONE };

struct Entry {
    EntryState state = ENTRY_FREE;
    unsigned ticket = 0;
    bool texture = true; // a texture, else a pixel-unpack buffer
    int width = 0, height = 0, levels = 0;
    long long bytes = 0;
    bool dropped = false;   // cancelled while being made: the thread deletes it
    unsigned name = 0;      // done: the object, 0 when it could not be made
    GLsync fence = nullptr; // done: passes once the object is made
};

// Everything under lock but the GL objects themselves. The record is never
// destroyed (a thread left at exit waits on its condition).
struct Storage {
    std::mutex lock;
    std::condition_variable wake; // a request came, or stop
    std::condition_variable made; // a request was made
    std::thread thread;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    pid_t pid = 0; // the process that started it (a forked child has no thread)
    bool running = false;
    bool stop = false;
    bool ended = false; // the thread is done with its context
    unsigned nextTicket = 1;
    Entry entries[GL_STORAGE_REQUESTS];
};
Storage& s_st = *new Storage;

bool runningHere() { return s_st.running && s_st.pid == getpid(); }

Entry* find(unsigned ticket)
{
    if (!ticket)
        return nullptr;
    for (Entry& e : s_st.entries)
        if (e.state != ENTRY_FREE && e.ticket == ticket)
            return &e;
    return nullptr;
}

// Made here: the object, 0 when the driver refused it.
unsigned makeObject(const Entry& e)
{
    // Errors left by earlier calls are drained first, so the checks below see only what this
    // allocation raised.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    if (e.texture) {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexStorage2D(GL_TEXTURE_2D, e.levels, GL_RGBA8, e.width, e.height);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The name exists even when its storage was refused, so it is deleted here, and 0 tells
        // the caller of the failure.
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &name);
            name = 0;
        }
    } else {
        glGenBuffers(1, &name);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, (GLsizeiptr)e.bytes, nullptr, GL_STREAM_DRAW);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteBuffers(1, &name);
            name = 0;
        }
    }
    return name;
}

void deleteObject(bool texture, unsigned name)
{
    if (!name)
        return;
    GLuint n = name;
    if (texture)
        glDeleteTextures(1, &n);
    else
        glDeleteBuffers(1, &n);
}

void storageMain(bool* madeCurrent, std::mutex* startMutex, std::condition_variable* startCv, bool* startDone)
{
    pthread_setname_np(pthread_self(), "kesta-storage");
    const bool ok = SDL_GL_MakeCurrent(s_st.window, s_st.context) == 0;
    {
        std::lock_guard<std::mutex> lock(*startMutex);
        *madeCurrent = ok;
        *startDone = true;
        // Notified with the lock held: the condition variable is on the starter's stack, and the
        // starter cannot go on and destroy it before this block lets go.
        startCv->notify_all();
    }
    if (!ok) {
        SDL_TLSCleanup(); // SDL frees its per-thread data only for its own threads
        return;
    }
    std::unique_lock<std::mutex> hold(s_st.lock);
    for (;;) {
        Entry* next = nullptr;
        // The unsigned difference orders tickets across the wrap: with next at 2, ticket
        // 4294967295 gives 4294967293, above 0x80000000, so it counts as older.
        for (Entry& e : s_st.entries)
            if (e.state == ENTRY_WAITING && (!next || e.ticket - next->ticket > 0x80000000u))
                next = &e; // the oldest (tickets wrap)
        // Stop is tested before new work, so requests still waiting are left unmade for
        // glStorageStop to clear.
        if (s_st.stop)
            break;
        if (!next) {
            s_st.wake.wait(hold);
            continue;
        }
        // This state reserves the slot while the lock is released: request() skips it and a cancel
        // only sets dropped, so next stays valid.
        next->state = ENTRY_MAKING;
        const Entry asked = *next;
        hold.unlock();
        const unsigned name = makeObject(asked);
        GLsync fence = name ? glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
        // Without the flush the fence could stay queued in this context, and take(), which polls
        // with no flush flag, might never see it pass.
        glFlush();
        hold.lock();
        // Read again under the lock, as a cancel may have come during the making. The slot is
        // freed first and the GL objects go with the lock released.
        if (next->dropped) {
            *next = Entry();
            hold.unlock();
            if (fence)
                glDeleteSync(fence);
            deleteObject(asked.texture, name);
            hold.lock();
        } else {
            next->name = name;
            next->fence = fence;
            next->state = ENTRY_DONE;
        }
        s_st.made.notify_all();
    }
    // The context is let go before ended is set, so whoever waits for ended finds it no longer
    // current on this thread.
    hold.unlock();
    glFinish();
    SDL_GL_MakeCurrent(s_st.window, nullptr);
    SDL_TLSCleanup();
    hold.lock();
    s_st.ended = true;
    s_st.made.notify_all();
}

unsigned request(bool texture, int width, int height, int levels, long long bytes)
{
    std::lock_guard<std::mutex> hold(s_st.lock);
    if (!runningHere())
        return 0;
    for (Entry& e : s_st.entries) {
        if (e.state != ENTRY_FREE)
            continue;
        e = Entry();
        e.texture = texture;
        e.width = width;
        e.height = height;
        e.levels = levels;
        e.bytes = bytes;
        e.ticket = s_st.nextTicket++;
        // Ticket 0 means no request, so after 4294967295 the count goes on at 1.
        if (s_st.nextTicket == 0)
            s_st.nextTicket = 1;
        e.state = ENTRY_WAITING;
        s_st.wake.notify_one();
        return e.ticket;
    }
    return 0;
}

// Still true after a stop that timed out, when running is already false, so a later stop can try
// the join again.
bool threadLeft() { return s_st.thread.joinable() && s_st.pid == getpid(); }

} // namespace

// Halves the longer side, rounding down, until it is 1: 1000x300 takes 9 halvings and so has 10
// levels.
int glStorageLevels(int w, int h)
{
    int levels = 1;
    for (int side = w > h ? w : h; side > 1; side /= 2)
        levels++;
    return levels;
}

bool glStorageStart(SDL_Window* window, void* mainContext)
{
    if (runningHere())
        return true;
    if (!window || !mainContext)
        return false;
    glStorageStop(); // (a thread a quit's stop left)
    // The handle is overwritten in place because assigning to a joinable std::thread ends the
    // process, and the parent's thread cannot be joined here. A first start comes through too, as
    // pid is still 0, and only replaces an empty handle.
    if (s_st.pid != getpid()) {
        // A forked child: the parent's thread and context are not here.
        new (&s_st.thread) std::thread();
        s_st.running = false;
        for (Entry& e : s_st.entries)
            e = Entry();
    }
    SDL_GLContext context = static_cast<SDL_GLContext>(platformCreateSharedGLContext(window, mainContext));
    if (!context)
        return false;
    {
        // Set before the thread is created, since storageMain reads window and context without the
        // lock.
        std::lock_guard<std::mutex> hold(s_st.lock);
        s_st.window = window;
        s_st.context = context;
        s_st.stop = false;
        s_st.ended = false;
        s_st.pid = getpid();
    }
    bool madeCurrent = false, startDone = false;
    std::mutex startMutex;
    std::condition_variable startCv;
    s_st.thread = std::thread(storageMain, &madeCurrent, &startMutex, &startCv, &startDone);
    platformExitGuard(threadLeft, "GL storage");
    {
        std::unique_lock<std::mutex> lock(startMutex);
        startCv.wait(lock, [&] { return startDone; });
    }
    // The thread has returned without entering its loop, so the join needs no stop; running stays
    // false and requests get 0.
    if (!madeCurrent) {
        s_st.thread.join();
        SDL_GL_DeleteContext(context);
        SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(mainContext));
        s_st.context = nullptr;
        return false;
    }
    std::lock_guard<std::mutex> hold(s_st.lock);
    s_st.running = true;
    return true;
}

bool glStorageStop()
{
    if (!threadLeft()) // (nor a thread an earlier stop left)
        return true;
    {
        const int waitMs = platformQuitWaitMs();
        std::unique_lock<std::mutex> hold(s_st.lock);
        // Changed under the lock, so the thread cannot test stop, miss the change and then sleep
        // through the notify.
        s_st.stop = true;
        s_st.running = false;
        s_st.wake.notify_all();
        // (the driver can take seconds over one large texture)
        if (waitMs >= 0 && !s_st.made.wait_for(hold, std::chrono::milliseconds(waitMs), [] { return s_st.ended; })) {
            platformQuitLeaveThread();
            return false;
        }
    }
    // The lock is free by now, which the thread needs to set ended. A negative waitMs comes
    // straight here and joins without a limit; after the join the table needs no lock.
    s_st.thread.join();
    // What was made and not taken goes (the main context shares it).
    for (Entry& e : s_st.entries) {
        if (e.state == ENTRY_DONE) {
            if (e.fence)
                glDeleteSync(e.fence);
            deleteObject(e.texture, e.name);
        }
        e = Entry();
    }
    // The caller's context is noted before the deletion and made current again after it, while
    // window is still set.
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    SDL_GL_DeleteContext(s_st.context);
    if (current)
        SDL_GL_MakeCurrent(s_st.window, current);
    s_st.context = nullptr;
    s_st.window = nullptr;
    s_st.made.notify_all();
    return true;
}

bool glStorageRunning() { return runningHere(); }

unsigned glStorageRequestTexture(int width, int height, int levels)
{
    if (width <= 0 || height <= 0 || levels <= 0)
        return 0;
    return request(true, width, height, levels, 0);
}

unsigned glStorageRequestBuffer(long long bytes)
{
    if (bytes <= 0)
        return 0;
    return request(false, 0, 0, 0, bytes);
}

namespace {

GlStorageStatus take(unsigned ticket, unsigned* name, bool wait)
{
    *name = 0;
    std::unique_lock<std::mutex> hold(s_st.lock);
    Entry* e = find(ticket);
    if (!e || e->dropped || s_st.pid != getpid())
        return GL_STORAGE_UNKNOWN;
    // A stop also ends the wait, through running, so a caller is not held for a request that will
    // not be made.
    if (wait)
        s_st.made.wait(hold, [&] { return !runningHere() || e->state == ENTRY_DONE; });
    if (e->state != ENTRY_DONE)
        return e->state == ENTRY_FREE ? GL_STORAGE_UNKNOWN : GL_STORAGE_BUSY;
    if (e->fence) {
        // A poll uses a timeout of 0; when it expires the entry keeps its fence and ticket for the
        // next try.
        const GLenum passed = glClientWaitSync(e->fence, 0, wait ? GL_TIMEOUT_IGNORED : 0);
        if (passed == GL_TIMEOUT_EXPIRED)
            return GL_STORAGE_BUSY;
        glDeleteSync(e->fence);
        e->fence = nullptr;
    }
    *name = e->name;
    // A failed request has no fence and gets here at once. Either way the slot is freed, so the
    // same ticket is unknown afterwards.
    const GlStorageStatus status = e->name ? GL_STORAGE_READY : GL_STORAGE_FAILED;
    *e = Entry();
    return status;
}

} // namespace

GlStorageStatus glStorageTake(unsigned ticket, unsigned* name) { return take(ticket, name, false); }

GlStorageStatus glStorageTakeWaiting(unsigned ticket, unsigned* name) { return take(ticket, name, true); }

void glStorageCancel(unsigned ticket)
{
    std::unique_lock<std::mutex> hold(s_st.lock);
    Entry* e = find(ticket);
    if (!e || s_st.pid != getpid())
        return;
    // The thread is using this slot without the lock, so it is only marked; take() answers unknown
    // for it from now on.
    if (e->state == ENTRY_MAKING) {
        e->dropped = true;
        return;
    }
    // Copied out so the slot is free at once and the GL deletion runs without holding up the
    // thread. A request still waiting has no object and simply vanishes.
    const Entry gone = *e;
    *e = Entry();
    hold.unlock();
    if (gone.state == ENTRY_DONE) {
        if (gone.fence)
            glDeleteSync(gone.fence);
        deleteObject(gone.texture, gone.name);
    }
}
