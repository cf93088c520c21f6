// The picture decoder: the bounded reader of image files, and the thread
// that runs it for the main thread's requests.
#include "engines/image_decoder.h"

#include <SDL.h>
#include <SDL_image.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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

// The size a file's header declares, 0 x 0 when the probe does not know it
// or the file is not a regular one.
void probeSize(const char* path, int* w, int* h)
{
    *w = *h = 0;
    FILE* f = platformOpenRegularFile(path, "rb");
    if (!f)
        return;
    ImageProbe probe;
    if (imageProbeFile(f, &probe)) {
        *w = probe.width;
        *h = probe.height;
    }
    fclose(f);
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
    bool sizeOnly = false;
    int halvings = 0;
    int fitWidth = 0, fitHeight = 0;
    bool mipLevels = false;
    ImageDecoded done; // done: what was made (no picture when it failed, or for sizeOnly)
    bool failed = false;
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
    bool running = false; // the thread has not left its loop
    unsigned nextTicket = 1;
    Slot slots[IMAGE_DECODE_SLOTS];
};
Decoder& s_dec = *new Decoder;
std::atomic<void (*)(const char*)> s_decodeHook{nullptr}; // imageDecoderSetDecodeHook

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
    imageDecodedFree(&s.done);
    s = Slot();
}

// Decodes as a request asks (any thread); false with why on failure.
bool decodeAsAsked(const std::string& path, const ImageBudget* budget, int maxSide, bool steps, bool sizeOnly,
                   int halvings, int fitWidth, int fitHeight, bool mipLevels, ImageDecoded* out, char* why,
                   size_t whySize);

void decoderMain()
{
    std::unique_lock<std::mutex> hold(s_dec.lock);
    for (;;) {
        Slot* next = nullptr;
        for (Slot& s : s_dec.slots)
            if (s.state == SLOT_WAITING && (!next || s.ticket - next->ticket > 0x80000000u))
                next = &s; // the oldest (tickets wrap)
        if (s_dec.stop) {
            s_dec.running = false;
            s_dec.idle.notify_all();
            return;
        }
        if (!next) {
            s_dec.wake.wait(hold);
            continue;
        }
        next->state = SLOT_DECODING;
        const Slot asked = *next; // (its result fields are empty)
        hold.unlock();
        if (void (*hook)(const char*) = s_decodeHook.load())
            hook(asked.path.c_str());
        char why[sizeof next->why] = "";
        ImageDecoded done;
        const bool ok = decodeAsAsked(asked.path, asked.hasBudget ? &asked.budget : nullptr, asked.maxSide, asked.steps,
                                      asked.sizeOnly, asked.halvings, asked.fitWidth, asked.fitHeight, asked.mipLevels,
                                      &done, why, sizeof why);
        hold.lock();
        if (next->dropped) {
            imageDecodedFree(&done);
            *next = Slot();
        } else {
            next->done = done;
            next->failed = !ok;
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
    s_dec.running = false;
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
    s_dec.running = true;
    s_dec.thread = new std::thread(decoderMain);
}

} // namespace

void imageHalveRGBA(const unsigned char* src, int sw, int sh, int srcPitch, unsigned char* dst, int dw, int dh)
{
    // Where each destination column and row samples: the two source pixels
    // around the centre of the pixel, and the weight of the second (0..256).
    auto taps = [](int d, int s, int i, int* a, int* b, int* weight) {
        const double u = (i + 0.5) * s / d - 0.5;
        int lo = (int)std::floor(u);
        double f = u - lo;
        if (lo < 0) {
            lo = 0;
            f = 0.0;
        }
        *a = lo < s ? lo : s - 1;
        *b = lo + 1 < s ? lo + 1 : s - 1;
        *weight = (int)std::lround(f * 256.0);
    };
    for (int y = 0; y < dh; y++) {
        int y0, y1, wy;
        taps(dh, sh, y, &y0, &y1, &wy);
        const unsigned char* r0 = src + (size_t)y0 * (size_t)srcPitch;
        const unsigned char* r1 = src + (size_t)y1 * (size_t)srcPitch;
        unsigned char* out = dst + (size_t)y * (size_t)dw * 4;
        for (int x = 0; x < dw; x++) {
            int x0, x1, wx;
            taps(dw, sw, x, &x0, &x1, &wx);
            for (int c = 0; c < 4; c++) {
                const int top = r0[x0 * 4 + c] * (256 - wx) + r0[x1 * 4 + c] * wx;
                const int bottom = r1[x0 * 4 + c] * (256 - wx) + r1[x1 * 4 + c] * wx;
                out[x * 4 + c] = (unsigned char)((top * (256 - wy) + bottom * wy + (1 << 15)) >> 16);
            }
        }
    }
}

long long imageMipBytes(int w, int h)
{
    long long sum = 0;
    while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        sum += (long long)w * h * 4;
    }
    return sum;
}

void imageDecodedFree(ImageDecoded* d)
{
    if (!d)
        return;
    if (d->picture)
        SDL_FreeSurface(d->picture);
    free(d->levels);
    *d = ImageDecoded();
}

namespace {

// The picture halved once, as a new RGBA surface; null when there is no
// memory for it.
SDL_Surface* halved(const SDL_Surface* rgba)
{
    const int w = rgba->w > 1 ? rgba->w / 2 : 1, h = rgba->h > 1 ? rgba->h / 2 : 1;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!out)
        return nullptr;
    if (out->pitch != w * 4) { // (SDL pads 32-bit rows to nothing; a surface that does is refused)
        SDL_FreeSurface(out);
        return nullptr;
    }
    imageHalveRGBA(static_cast<const unsigned char*>(rgba->pixels), rgba->w, rgba->h, rgba->pitch,
                   static_cast<unsigned char*>(out->pixels), w, h);
    return out;
}

// The mip levels below a picture, one after the other; null without memory.
unsigned char* mipLevelsOf(const SDL_Surface* rgba)
{
    const long long bytes = imageMipBytes(rgba->w, rgba->h);
    unsigned char* levels = static_cast<unsigned char*>(malloc(bytes > 0 ? (size_t)bytes : 1));
    if (!levels)
        return nullptr;
    const unsigned char* src = static_cast<const unsigned char*>(rgba->pixels);
    int w = rgba->w, h = rgba->h, pitch = rgba->pitch;
    unsigned char* dst = levels;
    while (w > 1 || h > 1) {
        const int dw = w > 1 ? w / 2 : 1, dh = h > 1 ? h / 2 : 1;
        imageHalveRGBA(src, w, h, pitch, dst, dw, dh);
        src = dst;
        w = dw;
        h = dh;
        pitch = w * 4;
        dst += (size_t)w * (size_t)h * 4;
    }
    return levels;
}

bool decodeAsAsked(const std::string& path, const ImageBudget* budget, int maxSide, bool steps, bool sizeOnly,
                   int halvings, int fitWidth, int fitHeight, bool mipLevels, ImageDecoded* out, char* why,
                   size_t whySize)
{
    char dummy[8];
    if (!why || whySize == 0) {
        why = dummy;
        whySize = sizeof(dummy);
    }
    why[0] = 0;
    *out = ImageDecoded();
    const char* p = path.c_str();
    if (sizeOnly) {
        probeSize(p, &out->fileWidth, &out->fileHeight);
        return true;
    }
    if (steps)
        imageStep("[Image] Step 1: IMG_Load(%s)\n", p);
    SDL_Surface* img = decodeChecked(p, budget, maxSide, why, whySize);
    if (!img) {
        if (steps)
            imageStep("[Image] FAIL: IMG_Load - %s\n", why);
        return false;
    }
    out->fileWidth = img->w;
    out->fileHeight = img->h;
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
        return false;
    }
    if (fitWidth > 0 && fitHeight > 0) {
        while (halvings < 30 && (rgba->w >> (halvings + 1)) >= fitWidth && (rgba->h >> (halvings + 1)) >= fitHeight)
            halvings++;
    }
    for (int k = 0; k < halvings && (rgba->w > 1 || rgba->h > 1); k++) {
        SDL_Surface* smaller = halved(rgba);
        SDL_FreeSurface(rgba);
        rgba = smaller;
        if (!rgba) {
            snprintf(why, whySize, "out of memory for the picture at a smaller size");
            if (steps)
                imageStep("[Image] FAIL: ConvertSurface - %s\n", why);
            return false;
        }
    }
    if (steps)
        imageStep("[Image] Step 4: converted %dx%d pixels=%p\n", rgba->w, rgba->h, rgba->pixels);
    if (mipLevels && !(out->levels = mipLevelsOf(rgba))) {
        SDL_FreeSurface(rgba);
        snprintf(why, whySize, "out of memory for the mip levels");
        return false;
    }
    out->picture = rgba;
    return true;
}

} // namespace

bool imageDecodeNow(const char* path, const ImageDecodeOptions& o, ImageDecoded* out, char* why, size_t whySize)
{
    return decodeAsAsked(path ? path : "", o.budget, o.maxSide, o.steps, o.sizeOnly, o.halvings, o.fitWidth,
                         o.fitHeight, o.mipLevels, out, why, whySize);
}

SDL_Surface* imageDecodeRGBA(const char* path, const ImageBudget* budget, int maxSide, bool steps, char* why,
                             size_t whySize)
{
    ImageDecoded d;
    if (!decodeAsAsked(path ? path : "", budget, maxSide, steps, false, 0, 0, 0, false, &d, why, whySize))
        return nullptr;
    return d.picture;
}

unsigned imageDecodeRequest(const char* path, const ImageBudget* budget, int maxSide, bool steps)
{
    ImageDecodeOptions o;
    o.budget = budget;
    o.maxSide = maxSide;
    o.steps = steps;
    return imageDecodeRequestWith(path, o);
}

unsigned imageDecodeRequestWith(const char* path, const ImageDecodeOptions& options)
{
    std::lock_guard<std::mutex> hold(s_dec.lock);
    for (Slot& s : s_dec.slots) {
        if (s.state != SLOT_FREE)
            continue;
        s = Slot();
        s.path = path ? path : "";
        if (options.budget) {
            s.budget = *options.budget;
            s.hasBudget = true;
        }
        s.maxSide = options.maxSide;
        s.steps = options.steps;
        s.sizeOnly = options.sizeOnly;
        s.halvings = options.halvings > 0 ? options.halvings : 0;
        s.fitWidth = options.fitWidth;
        s.fitHeight = options.fitHeight;
        s.mipLevels = options.mipLevels;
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

ImageDecodeStatus imageDecodeTakeDecoded(unsigned ticket, ImageDecoded* out, char* why, size_t whySize)
{
    if (out)
        *out = ImageDecoded();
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
    const ImageDecodeStatus status = s->failed ? IMAGE_DECODE_FAILED : IMAGE_DECODE_READY;
    if (out) {
        *out = s->done;
        s->done = ImageDecoded();
    }
    if (why && whySize)
        snprintf(why, whySize, "%s", s->why);
    freeSlot(*s);
    return status;
}

ImageDecodeStatus imageDecodeTake(unsigned ticket, SDL_Surface** picture, char* why, size_t whySize)
{
    ImageDecoded d;
    const ImageDecodeStatus status = imageDecodeTakeDecoded(ticket, &d, why, whySize);
    if (picture) {
        *picture = d.picture;
        d.picture = nullptr;
    }
    imageDecodedFree(&d);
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

bool imageDecoderShutdown()
{
    const int waitMs = platformQuitWaitMs();
    std::unique_lock<std::mutex> hold(s_dec.lock);
    s_dec.stop = true;
    s_dec.wake.notify_all();
    if (s_dec.thread) {
        // (a decode looks at the stop only once it is done)
        if (waitMs >= 0 &&
            !s_dec.idle.wait_for(hold, std::chrono::milliseconds(waitMs), [] { return !s_dec.running; })) {
            // Left with its slots, which it may still write; the next
            // request starts no thread.
            hold.unlock();
            logInfo(LOG_CH_IMAGE, "[Image] The picture decoder is still decoding: left to the end of the program\n");
            platformQuitLeaveThread();
            return false;
        }
        std::thread* thread = s_dec.thread;
        s_dec.thread = nullptr;
        hold.unlock();
        thread->join();
        delete thread;
        hold.lock();
    }
    for (Slot& s : s_dec.slots)
        freeSlot(s);
    s_dec.stop = false;
    s_dec.idle.notify_all();
    return true;
}

void imageDecoderSetDecodeHook(void (*hook)(const char* path)) { s_decodeHook = hook; }
