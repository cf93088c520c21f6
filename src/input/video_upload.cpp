// Video layers on the main thread: the playback clock, the choice of the
// frame to show, and its upload into the slot's texture through two
// alternating pixel-unpack buffers (the texture shows the frame copied one
// update earlier, except the very first, which shows at once).
#include <GL/glew.h>
#include <SDL.h>

#include <cstring>

#include "core/toast.h"
#include "input/video_internal.h"
#include "engines/engine_gl.h"
#include "platform/gl_storage.h"
#include "state/layer_state.h"
#include "state/ubo.h"

namespace {

// Takes a storage thread's object in once made: true when *name has it.
bool takeStored(unsigned* ticket, unsigned* name)
{
    if (!*ticket)
        return false;
    unsigned made = 0;
    const GlStorageStatus status = glStorageTake(*ticket, &made);
    if (status == GL_STORAGE_BUSY)
        return false;
    *ticket = 0; // (a failure: made here below)
    *name = made;
    return made != 0;
}

} // namespace

void videoCreateGLResources(VideoDecoder& d)
{
    // The output size as the clip is charged now (its frames say what they
    // are as they are uploaded).
    const int width = d.width, height = d.height;
    if (width <= 0 || height <= 0)
        return;
    const long long frameBytes = (long long)width * height * 4;
    // Asked of the storage thread (the driver clears what it makes, which
    // takes long for a large frame); made here without one.
    if (glStorageRunning()) {
        if (!d.texture && !d.storage[0])
            d.storage[0] = glStorageRequestTexture(width, height, 1);
        for (int k = 0; k < 2; k++)
            if (!d.pbo[k] && !d.storage[1 + k]) {
                d.storage[1 + k] = glStorageRequestBuffer(frameBytes);
                d.pboBytes[k] = frameBytes;
            }
    }
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    if (!d.texture && takeStored(&d.storage[0], &d.texture)) {
        glBindTexture(GL_TEXTURE_2D, d.texture);
        glSetTextureSampling(GL_LINEAR, GL_CLAMP_TO_EDGE);
        d.texWidth = width;
        d.texHeight = height;
    }
    if (!d.texture && !d.storage[0]) {
        glGenTextures(1, &d.texture);
        glBindTexture(GL_TEXTURE_2D, d.texture);
        glSetTextureSampling(GL_LINEAR, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        d.texWidth = width;
        d.texHeight = height;
    }
    glBindTexture(GL_TEXTURE_2D, (GLuint)previous);
    for (int k = 0; k < 2; k++) {
        if (d.pbo[k] || takeStored(&d.storage[1 + k], &d.pbo[k]) || d.storage[1 + k])
            continue;
        glGenBuffers(1, &d.pbo[k]);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, d.pbo[k]);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, (GLsizeiptr)frameBytes, nullptr, GL_STREAM_DRAW);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        d.pboBytes[k] = frameBytes;
    }
    if (d.pbo[0] && d.pbo[1] && !d.hasFrame)
        d.pboIndex = 0;
}

bool videoTakeFrameAt(int slot, double nowMs, void (*sink)(const VideoFrame& f, void* user), void* user)
{
    if (!videoSlotValid(slot))
        return false;
    VideoDecoder& d = g_videoDecoders[slot];
    if (!d.open || d.opening.load(std::memory_order_acquire))
        return false;
    if (d.readFailed && !d.failReported) {
        d.failReported = true;
        const char* name = strrchr(d.path, '/');
        NotifyF(NOTIFY_ERROR, "Video %d: %s stopped - the file cannot be read", slot + 1, name ? name + 1 : d.path);
    }

    // The decode thread resets the ring and hands over the clock under the
    // same lock, so neither lands between the choice, the copy and the new
    // read index.
    std::lock_guard<std::mutex> lock(d.mutex);
    double clock = videoAdvanceClock(d.clock, &d.lastTicks, nowMs, d.playing, d.speed);
    if (d.clockResetPending.exchange(false))
        clock = d.clockResetValue;
    d.clock = clock;
    // The ring still holds frames from before a pending seek.
    if (d.seekRequest)
        return false;
    VideoRingView view;
    view.read = d.readIndex.load(std::memory_order_acquire);
    view.write = d.writeIndex.load(std::memory_order_acquire);
    for (int k = view.read; k != view.write; k = (k + 1) % VIDEO_RING_SIZE) {
        view.ready[k] = d.frames[k].ready.load(std::memory_order_acquire);
        view.pts[k] = view.ready[k] ? d.frames[k].pts : 0.0;
    }
    VideoFrameChoice choice = videoChooseFrame(view, d.hasFrame, clock);
    if (choice.slot < 0)
        return false;
    const VideoFrame& f = d.frames[choice.slot];
    if (choice.startClock)
        d.clock = f.pts;
    if (sink)
        sink(f, user);
    d.position = f.pts;
    d.luminance = videoFrameLuminance(f.pixels, f.width, f.height);
    d.hasFrame = true;
    d.readIndex.store((choice.slot + 1) % VIDEO_RING_SIZE, std::memory_order_release);
    d.resting = false; // a full or draining ring has room now
    d.cond.notify_one();
    return true;
}

unsigned videoDecoderProgress(int slot)
{
    if (!videoSlotValid(slot))
        return 0;
    VideoDecoder& d = g_videoDecoders[slot];
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.progress;
}

bool videoWaitForDecoder(int slot, unsigned seen)
{
    if (!videoSlotValid(slot))
        return false;
    VideoDecoder& d = g_videoDecoders[slot];
    std::unique_lock<std::mutex> lock(d.mutex);
    d.progressCond.wait(lock, [&] { return d.progress != seen || d.resting || !d.threadActive; });
    return d.progress != seen;
}

// Copies a frame into the pixel buffer filled this update. The buffer was
// sized for the slot's frames when it was made; mapping it with its old
// contents invalidated lets the driver hand out fresh storage while the
// previous transfer still reads the old, so the copy never waits (and,
// unlike re-specifying the storage each frame, it does not fault in new
// pages every frame: about a fifth less main-thread time at 1080p). A frame
// larger than the buffer (the clip's output size changed) gets new storage.
static void copyIntoPixelBuffer(const VideoFrame& f, void* user)
{
    VideoDecoder& d = *static_cast<VideoDecoder*>(user);
    const int k = d.pboIndex;
    const GLsizeiptr bytes = (GLsizeiptr)f.width * f.height * 4;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, d.pbo[k]);
    if (bytes > d.pboBytes[k]) {
        glBufferData(GL_PIXEL_UNPACK_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
        d.pboBytes[k] = bytes;
    }
    void* dst = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (dst) {
        memcpy(dst, f.pixels, (size_t)bytes);
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    d.pboSize[k][0] = f.width;
    d.pboSize[k][1] = f.height;
}

void videoUpdateFrameAt(int slot, double nowMs)
{
    if (!videoSlotValid(slot))
        return;
    VideoDecoder& d = g_videoDecoders[slot];
    if (!d.open || d.opening.load(std::memory_order_acquire))
        return;
    if (!d.texture || !d.pbo[0] || !d.pbo[1])
        videoCreateGLResources(d);
    if (!d.texture || !d.pbo[0] || !d.pbo[1])
        return; // (the storage thread is making them)
    const bool first = !d.hasFrame;
    if (!videoTakeFrameAt(slot, nowMs, copyIntoPixelBuffer, &d))
        return;

    // The frame copied into the buffer one update earlier (this update's at
    // the first), at the size it has.
    const int k = first ? d.pboIndex : 1 - d.pboIndex;
    const int width = d.pboSize[k][0], height = d.pboSize[k][1];
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, d.pbo[k]);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, d.texture);
    if (width == d.texWidth && height == d.texHeight) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    } else {
        // A texture of another size (its storage may be fixed): a new one,
        // and the layer's aspect follows.
        glDeleteTextures(1, &d.texture);
        glGenTextures(1, &d.texture);
        glBindTexture(GL_TEXTURE_2D, d.texture);
        glSetTextureSampling(GL_LINEAR, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        d.texWidth = width;
        d.texHeight = height;
        syncLayerToUBO(slot);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)previous);
    d.pboIndex = 1 - d.pboIndex;
}

void videoUpdateFrame(int slot) { videoUpdateFrameAt(slot, (double)SDL_GetTicks()); }

void videoPreRender()
{
    const double now = (double)SDL_GetTicks();
    for (int i = 0; i < layerCount && i < VIDEO_SLOTS; i++)
        if (layers[i].type == LT_VIDEO && g_videoDecoders[i].open)
            videoUpdateFrameAt(i, now);
}
