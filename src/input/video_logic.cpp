// Video layers: sizes, rates, the clock, the frame choice, luminance, the
// read-error back-off and the sound mixing of one slot.
#include "input/video_logic.h"

#include <algorithm>
#include <cmath>

// ---- Opening ------------------------------------------------------------------

void videoOutputSize(int srcWidth, int srcHeight, int* outWidth, int* outHeight)
{
    int w = srcWidth, h = srcHeight;
    if (w > VIDEO_MAX_WIDTH || h > VIDEO_MAX_HEIGHT) {
        float s = std::min((float)VIDEO_MAX_WIDTH / (float)w, (float)VIDEO_MAX_HEIGHT / (float)h);
        w = (int)((float)w * s) & ~1;
        h = (int)((float)h * s) & ~1;
    }
    *outWidth = w;
    *outHeight = h;
}

void videoReducedSize(int outWidth, int outHeight, int halvings, int* width, int* height)
{
    int w = outWidth, h = outHeight;
    for (int k = 0; k < halvings; k++) {
        w = w / 2 >= 2 ? (w / 2) & ~1 : (w > 1 ? 2 : w);
        h = h / 2 >= 2 ? (h / 2) & ~1 : (h > 1 ? 2 : h);
    }
    *width = w;
    *height = h;
}

long long videoClipBytes(int outWidth, int outHeight, long long codecPictureBytes)
{
    const long long frame = (long long)outWidth * outHeight * 4;
    return frame * (VIDEO_RING_SIZE + 3) + codecPictureBytes * VIDEO_CODEC_PICTURES;
}

double videoPickFps(int avgNum, int avgDen, int realNum, int realDen)
{
    if (avgNum > 0 && avgDen > 0)
        return (double)avgNum / (double)avgDen;
    if (realNum > 0 && realDen > 0)
        return (double)realNum / (double)realDen;
    return VIDEO_DEFAULT_FPS;
}

double videoDurationSeconds(int64_t containerDurationUs)
{
    return containerDurationUs >= 1 ? (double)containerDurationUs / 1000000.0 : 0.0;
}

int64_t videoTotalFrames(double duration, double fps) { return (int64_t)(duration * fps); }

// ---- Transport ---------------------------------------------------------------

double videoAdvanceClock(double clock, double* lastTicks, double nowMs, bool playing, float speed)
{
    if (playing && *lastTicks > 0.0)
        clock += (nowMs - *lastTicks) / 1000.0 * (double)speed;
    *lastTicks = nowMs;
    return clock;
}

double videoSeekTarget(double seconds, double duration)
{
    double t = std::max(seconds, 0.0);
    if (duration > 0.0 && t > duration)
        t = duration;
    return t;
}

double videoStepTarget(double position, int n, double fps) { return std::max(position + (double)n / fps, 0.0); }

VideoFrameChoice videoChooseFrame(const VideoRingView& ring, bool hasFrame, double clock)
{
    VideoFrameChoice c;
    int r = ring.read;
    if (ring.write == r || !ring.ready[r])
        return c;
    if (!hasFrame) {
        c.slot = r;
        c.startClock = true;
        return c;
    }
    // Due within a microsecond: a clock stepped by whole frame times and a
    // frame time may round apart.
    const double due = clock + 1e-6;
    if (ring.pts[r] > due)
        return c;
    for (;;) {
        int next = (r + 1) % VIDEO_RING_SIZE;
        if (next == ring.write || !ring.ready[next] || ring.pts[next] > due)
            break;
        r = next;
        c.skipped++;
    }
    c.slot = r;
    return c;
}

float videoFrameLuminance(const uint8_t* rgba, int width, int height)
{
    long long p = (long long)width * height;
    if (p < 1 || !rgba)
        return 0.0f;
    double sum = 0.0;
    long long samples = 0;
    for (long long k = 0; k < p; k += 64) {
        const uint8_t* px = rgba + k * 4;
        sum += 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
        samples++;
    }
    return (float)(sum / ((double)samples * 255.0));
}

// ---- Decode thread -------------------------------------------------------------

// A few errors in a row are read again at once (one damaged packet is
// common); then the waits double from 1 ms up to 64 ms, and after 40 errors
// in a row (about a second of waiting) the clip is given up.
int videoReadErrorBackoffMs(int consecutiveErrors)
{
    constexpr int FREE_RETRIES = 8, GIVE_UP = 40;
    if (consecutiveErrors <= FREE_RETRIES)
        return 0;
    if (consecutiveErrors > GIVE_UP)
        return -1;
    int k = std::min(consecutiveErrors - FREE_RETRIES - 1, 6);
    return 1 << k;
}

int videoSoundStored(int writePos, int readPos) { return (writePos - readPos) & VIDEO_AUDIO_RING_MASK; }

int videoSoundFree(int writePos, int readPos) { return (readPos - writePos - 1) & VIDEO_AUDIO_RING_MASK; }

// ---- Sound mixer ---------------------------------------------------------------

int videoMixSlot(const float* ring, int* readPos, int writePos, double* frac, float step, float volume, float* out,
                 int frames)
{
    int r = *readPos & VIDEO_AUDIO_RING_MASK;
    int stored = videoSoundStored(writePos, r);
    double f = *frac;
    int i = 0;
    for (; i < frames; i++) {
        f += step;
        int advance = (int)f;
        f -= advance;
        // The frame at r must be written, and so must everything skipped.
        if (stored < 2 || 2 * advance > stored)
            break;
        out[2 * i] += ring[r] * volume;
        out[2 * i + 1] += ring[(r + 1) & VIDEO_AUDIO_RING_MASK] * volume;
        r = (r + 2 * advance) & VIDEO_AUDIO_RING_MASK;
        stored -= 2 * advance;
    }
    *readPos = r;
    *frac = f;
    return i;
}

void videoLimitBuffer(float* out, int frames, float* gain)
{
    // Recovery per frame for a time constant of 100 ms at 44.1 kHz. The
    // reduction (1 - gain) decays, not the gain itself: near 1 a float gain
    // would stop short of 1 by rounding.
    constexpr float KEEP = 0.99977327f;
    float cut = 1.0f - *gain;
    for (int i = 0; i < frames; i++) {
        float peak = std::max(std::fabs(out[2 * i]), std::fabs(out[2 * i + 1]));
        if (peak * (1.0f - cut) > VIDEO_MIX_CEILING)
            cut = 1.0f - VIDEO_MIX_CEILING / peak;
        if (cut > 0.0f) {
            const float g = 1.0f - cut;
            out[2 * i] *= g;
            out[2 * i + 1] *= g;
            cut *= KEEP;
            if (cut < 1e-6f)
                cut = 0.0f;
        }
    }
    *gain = 1.0f - cut;
}
