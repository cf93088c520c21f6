// The picture decoder: the bounded reader of image files, and the thread
// that runs it for the main thread's requests.
#include "engines/image_decoder.h"

#include <SDL.h>
#include <SDL_image.h>
#include <pthread.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "core/log.h"
#include "platform/image_probe.h"
#include "platform/platform.h"

void imageStep(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    logWriteV(LOG_CH_IMAGE, LOG_LEVEL_INFO, fmt, args);
    va_end(args);
    fflush(stdout);
}

namespace {

// Whether a w x h picture may be made for its use: the budget (when given),
// the pixels of any picture and the renderer's largest texture.
bool fitsUse(int w, int h, const ImageBudget* budget, int maxSide, char* why, size_t whySize)
{
    if (budget && !imageFitsBudget(w, h, *budget, why, whySize))
        return false;
    return imageSizeAllowed(w, h, maxSide, why, whySize);
}

// The checks, then SDL_image's decoder: the picture as decoded.
SDL_Surface* decodeChecked(const char* path, const ImageBudget* budget, int maxSide, char* why, size_t whySize)
{
    FILE* f = platformOpenRegularFile(path, "rb");
    if (!f) {
        snprintf(why, whySize, "%s", path && path[0] ? "missing or not a regular file" : "no file name");
        return nullptr;
    }
    // The size the header declares decides before the decoder allocates
    // for it (a few bytes can declare gigabytes), and the work the file
    // asks for before the decoder does it (a few hundred KB can ask for
    // minutes).
    ImageProbe probe;
    if (!imageProbeFile(f, &probe)) {
        fclose(f);
        snprintf(why, whySize, "not a PNG, JPEG, GIF, BMP, WebP or QOI image");
        return nullptr;
    }
    if (!fitsUse(probe.width, probe.height, budget, maxSide, why, whySize) ||
        !imageWorkAllowed(f, probe, why, whySize)) {
        fclose(f);
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromFP(f, SDL_TRUE);
    if (!rw) {
        fclose(f);
        snprintf(why, whySize, "%s", SDL_GetError());
        return nullptr;
    }
    SDL_Surface* img = IMG_Load_RW(rw, 1);
    if (!img) {
        snprintf(why, whySize, "%s", SDL_GetError()[0] ? SDL_GetError() : "not an image");
        return nullptr;
    }
    // The header was right for every format the probe knows; a decoder
    // that made something else anyway gets no further.
    if (!fitsUse(img->w, img->h, budget, maxSide, why, whySize)) {
        SDL_FreeSurface(img);
        return nullptr;
    }
    return img;
}

// ---- the decoder thread ------------------------------------------------------------

enum SlotState { SLOT_FREE, SLOT_WAITING, SLOT_DECODING, SLOT_DONE };

struct Slot {
    SlotState state = SLOT_FREE;
    unsigned ticket = 0;
    bool dropped = false; // cancelled while being decoded: freed when done
    std::string path;
    ImageBudget budget = {};
    bool hasBudget = false;
    int maxSide = 0;
    bool steps = false;
    SDL_Surface* picture = nullptr; // done: the picture, null when it failed
    char why[256] = "";
};

// Everything under lock. The thread is made with new and kept after a fork
// (a child has no thread behind it; its object is never joined there). The
// record itself is never destroyed: a program that ends without stopping
// the decoder leaves its thread waiting on the record's condition.
struct Decoder {
    std::mutex lock;
    std::condition_variable wake; // a request came, or stop
    std::condition_variable idle; // a decode ended
    std::thread* thread = nullptr;
    std::thread* forked = nullptr; // the parent's, in a forked child
    bool stop = false;
    unsigned nextTicket = 1;
    Slot slots[IMAGE_DECODE_SLOTS];
};
Decoder& s_dec = *new Decoder;

bool busy(const Decoder& d)
{
    for (const Slot& s : d.slots)
        if (s.state == SLOT_WAITING || s.state == SLOT_DECODING)
            return true;
    return false;
}

Slot* find(unsigned ticket)
{
    if (ticket == 0)
        return nullptr;
    for (Slot& s : s_dec.slots)
        if (s.state != SLOT_FREE && s.ticket == ticket)
            return &s;
    return nullptr;
}

void freeSlot(Slot& s)
{
    if (s.picture)
        SDL_FreeSurface(s.picture);
    s = Slot();
}

void decoderMain()
{
    std::unique_lock<std::mutex> hold(s_dec.lock);
    for (;;) {
        Slot* next = nullptr;
        for (Slot& s : s_dec.slots)
            if (s.state == SLOT_WAITING && (!next || s.ticket - next->ticket > 0x80000000u))
                next = &s; // the oldest (tickets wrap)
        if (s_dec.stop)
            return;
        if (!next) {
            s_dec.wake.wait(hold);
            continue;
        }
        next->state = SLOT_DECODING;
        const std::string path = next->path;
        const ImageBudget budget = next->budget;
        const bool hasBudget = next->hasBudget, steps = next->steps;
        const int maxSide = next->maxSide;
        hold.unlock();
        char why[sizeof next->why] = "";
        SDL_Surface* picture = imageDecodeRGBA(path.c_str(), hasBudget ? &budget : nullptr, maxSide, steps, why,
                                               sizeof why);
        hold.lock();
        if (next->dropped) {
            if (picture)
                SDL_FreeSurface(picture);
            *next = Slot();
        } else {
            next->picture = picture;
            memcpy(next->why, why, sizeof why);
            next->state = SLOT_DONE;
        }
        s_dec.idle.notify_all();
    }
}

// A forked child has none of the parent's threads: it starts its own when
// it asks for a picture, and a decode that was going on is lost. The lock is
// held across the fork, so the child never sees the slots half written.
void beforeFork() { s_dec.lock.lock(); }
void afterForkParent() { s_dec.lock.unlock(); }
void afterFork()
{
    new (&s_dec.lock) std::mutex();
    new (&s_dec.wake) std::condition_variable();
    new (&s_dec.idle) std::condition_variable();
    if (s_dec.thread)
        s_dec.forked = s_dec.thread;
    s_dec.thread = nullptr;
    for (Slot& s : s_dec.slots)
        if (s.state == SLOT_DECODING)
            s.state = SLOT_WAITING;
}

// With the lock held: the thread runs when something waits for it.
void ensureThread()
{
    if (s_dec.thread || s_dec.stop)
        return;
    static bool forkHandler = false;
    if (!forkHandler) {
        forkHandler = true;
        pthread_atfork(beforeFork, afterForkParent, afterFork);
    }
    s_dec.thread = new std::thread(decoderMain);
}

} // namespace

SDL_Surface* imageDecodeRGBA(const char* path, const ImageBudget* budget, int maxSide, bool steps, char* why,
                             size_t whySize)
{
    char dummy[8];
    if (!why || whySize == 0) {
        why = dummy;
        whySize = sizeof(dummy);
    }
    why[0] = 0;
    const char* p = path ? path : "";
    if (steps)
        imageStep("[Image] Step 1: IMG_Load(%s)\n", p);
    SDL_Surface* img = decodeChecked(p, budget, maxSide, why, whySize);
    if (!img) {
        if (steps)
            imageStep("[Image] FAIL: IMG_Load - %s\n", why);
        return nullptr;
    }
    if (steps) {
        imageStep("[Image] Step 2: surface %dx%d bpp=%d fmt=0x%X\n", img->w, img->h, img->format->BytesPerPixel,
                  (unsigned)img->format->format);
        imageStep("[Image] Step 3: ConvertSurfaceFormat RGBA32\n");
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(img, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(img);
    if (!rgba) {
        snprintf(why, whySize, "%s", SDL_GetError());
        if (steps)
            imageStep("[Image] FAIL: ConvertSurface - %s\n", why);
        return nullptr;
    }
    if (steps)
        imageStep("[Image] Step 4: converted %dx%d pixels=%p\n", rgba->w, rgba->h, rgba->pixels);
    return rgba;
}

unsigned imageDecodeRequest(const char* path, const ImageBudget* budget, int maxSide, bool steps)
{
    std::lock_guard<std::mutex> hold(s_dec.lock);
    for (Slot& s : s_dec.slots) {
        if (s.state != SLOT_FREE)
            continue;
        s = Slot();
        s.path = path ? path : "";
        if (budget) {
            s.budget = *budget;
            s.hasBudget = true;
        }
        s.maxSide = maxSide;
        s.steps = steps;
        s.ticket = s_dec.nextTicket++;
        if (s_dec.nextTicket == 0)
            s_dec.nextTicket = 1;
        s.state = SLOT_WAITING;
        ensureThread();
        s_dec.wake.notify_one();
        return s.ticket;
    }
    return 0;
}

ImageDecodeStatus imageDecodeTake(unsigned ticket, SDL_Surface** picture, char* why, size_t whySize)
{
    if (picture)
        *picture = nullptr;
    if (why && whySize)
        why[0] = 0;
    std::lock_guard<std::mutex> hold(s_dec.lock);
    Slot* s = find(ticket);
    if (!s || s->dropped)
        return IMAGE_DECODE_UNKNOWN;
    if (s->state != SLOT_DONE) {
        ensureThread(); // (after a fork)
        return IMAGE_DECODE_BUSY;
    }
    const ImageDecodeStatus status = s->picture ? IMAGE_DECODE_READY : IMAGE_DECODE_FAILED;
    if (picture) {
        *picture = s->picture;
        s->picture = nullptr;
    }
    if (why && whySize)
        snprintf(why, whySize, "%s", s->why);
    freeSlot(*s);
    return status;
}

void imageDecodeCancel(unsigned ticket)
{
    std::lock_guard<std::mutex> hold(s_dec.lock);
    Slot* s = find(ticket);
    if (!s)
        return;
    if (s->state == SLOT_DECODING)
        s->dropped = true;
    else
        freeSlot(*s);
}

int imageDecodeFreeSlots()
{
    std::lock_guard<std::mutex> hold(s_dec.lock);
    int n = 0;
    for (const Slot& s : s_dec.slots)
        n += s.state == SLOT_FREE;
    return n;
}

void imageDecodeWaitIdle()
{
    std::unique_lock<std::mutex> hold(s_dec.lock);
    if (busy(s_dec))
        ensureThread();
    s_dec.idle.wait(hold, [] { return !busy(s_dec) || !s_dec.thread; });
}

void imageDecoderShutdown()
{
    std::thread* thread = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_dec.lock);
        s_dec.stop = true;
        thread = s_dec.thread;
        s_dec.thread = nullptr;
        s_dec.wake.notify_all();
    }
    if (thread) {
        thread->join();
        delete thread;
    }
    std::lock_guard<std::mutex> hold(s_dec.lock);
    for (Slot& s : s_dec.slots)
        freeSlot(s);
    s_dec.stop = false;
    s_dec.idle.notify_all();
}
