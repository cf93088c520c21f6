// Video layers: the sound mixer. SDL calls videoAudioCallback on its audio
// thread; it adds the sound ring of every playing slot at the slot's volume
// and speed, then limits the sum so several loud clips neither wrap nor
// clip harshly. No lock, no allocation: the rings are single-producer,
// single-consumer, and every value shared with the other threads is atomic
// (the decode thread empties a ring while holding the device's lock).
#include <cstring>

#include "input/video_internal.h"

// Gain of the limiter, carried from one callback to the next (audio thread).
static float s_limiterGain = 1.0f;

void videoAudioCallback(void* userdata, uint8_t* stream, int len)
{
    (void)userdata;
    memset(stream, 0, (size_t)len);
    float* out = reinterpret_cast<float*>(stream);
    const int frames = len / 8;
    for (VideoDecoder& d : g_videoDecoders) {
        // `open` first: it publishes the ring set up before it. The ring
        // holds sound from before a pending seek.
        if (!d.open.load(std::memory_order_acquire) || !d.hasAudio || !d.playing || d.seekRequest)
            continue;
        const float* ring = d.audioRing;
        float volume = d.volume;
        float step = d.speed;
        step = step < 0.0f ? -step : step;
        if (!ring || volume <= 0.0f || step < 0.01f)
            continue;
        int r = d.audioReadPos.load(std::memory_order_relaxed);
        double frac = d.audioFrac.load(std::memory_order_relaxed);
        videoMixSlot(ring, &r, d.audioWritePos.load(std::memory_order_acquire), &frac, step, volume, out, frames);
        d.audioFrac.store(frac, std::memory_order_relaxed);
        d.audioReadPos.store(r, std::memory_order_release);
    }
    videoLimitBuffer(out, frames, &s_limiterGain);
}
