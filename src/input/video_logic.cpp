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

long long videoClipBytes(int outWidth, int outHeight, long long codecPictureBytes, int codecPictures)
{
    const long long frame = (long long)outWidth * outHeight * 4;
    return frame * (VIDEO_RING_SIZE + 3) + codecPictureBytes * codecPictures;
}

namespace {

// Bits of one NAL unit's payload, the emulation prevention bytes (0x03
// after two zero bytes) left out; reads past the end give zeros and mark it.
struct NalBits {
    const uint8_t* data;
    int size;
    int byte = 0, bit = 0, zeros = 0;
    bool past = false;

    int next()
    {
        if (bit == 0) {
            // (a 0x03 after two zeros is not part of the payload)
            if (byte < size && zeros >= 2 && data[byte] == 3) {
                byte++;
                zeros = 0;
            }
            if (byte >= size) {
                past = true;
                return 0;
            }
        }
        const int b = (data[byte] >> (7 - bit)) & 1;
        if (++bit == 8) {
            zeros = data[byte] == 0 ? zeros + 1 : 0;
            bit = 0;
            byte++;
        }
        return b;
    }
    unsigned bits(int n)
    {
        unsigned v = 0;
        while (n-- > 0)
            v = (v << 1) | (unsigned)next();
        return v;
    }
    // Exp-Golomb, unsigned (at most 32 bits of prefix).
    unsigned ue()
    {
        int leading = 0;
        while (next() == 0 && !past && leading < 32)
            leading++;
        if (past || leading >= 32) {
            past = true;
            return 0;
        }
        return ((1u << leading) - 1u) + bits(leading);
    }
    int se()
    {
        const unsigned k = ue();
        return (k & 1) ? (int)((k + 1) / 2) : -(int)(k / 2);
    }
};

// max_num_ref_frames of a sequence parameter set's payload (after its NAL
// header byte), or -1.
int spsReferenceFrames(const uint8_t* payload, int size)
{
    NalBits b{payload, size};
    const unsigned profile = b.bits(8);
    b.bits(16); // constraint flags, level
    b.ue();     // seq_parameter_set_id
    static const unsigned HIGH_PROFILES[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    bool high = false;
    for (unsigned p : HIGH_PROFILES)
        high = high || p == profile;
    if (high) {
        const unsigned chroma = b.ue();
        if (chroma == 3)
            b.bits(1); // separate_colour_plane_flag
        b.ue();        // bit depths
        b.ue();
        b.bits(1); // qpprime_y_zero_transform_bypass_flag
        if (b.bits(1)) {
            for (int i = 0; i < (chroma == 3 ? 12 : 8) && !b.past; i++) {
                if (!b.bits(1))
                    continue;
                int last = 8, next = 8;
                for (int j = 0; j < (i < 6 ? 16 : 64) && next != 0 && !b.past; j++) {
                    next = (last + b.se() + 256) % 256;
                    last = next == 0 ? last : next;
                }
            }
        }
    }
    b.ue(); // log2_max_frame_num_minus4
    const unsigned pocType = b.ue();
    if (pocType == 0) {
        b.ue();
    } else if (pocType == 1) {
        b.bits(1);
        b.se();
        b.se();
        const unsigned cycle = b.ue();
        for (unsigned k = 0; k < cycle && k < 256 && !b.past; k++)
            b.se();
    }
    const unsigned refs = b.ue();
    return b.past || refs > 16 ? -1 : (int)refs;
}

} // namespace

int videoH264ReferenceFrames(const uint8_t* extradata, int size)
{
    if (!extradata || size < 5)
        return -1;
    if (extradata[0] == 1) {
        // The configuration record: version, profile, compatibility, level,
        // length size, then the count of parameter sets and each with its
        // 16-bit length.
        if (size < 6)
            return -1;
        const int count = extradata[5] & 0x1f;
        int at = 6;
        for (int k = 0; k < count && at + 2 <= size; k++) {
            const int length = (extradata[at] << 8) | extradata[at + 1];
            at += 2;
            if (length < 2 || at + length > size)
                return -1;
            if ((extradata[at] & 0x1f) == 7)
                return spsReferenceFrames(extradata + at + 1, length - 1);
            at += length;
        }
        return -1;
    }
    // NAL units after start codes (0 0 1).
    for (int at = 0; at + 3 < size; at++) {
        if (extradata[at] != 0 || extradata[at + 1] != 0 || extradata[at + 2] != 1)
            continue;
        const int start = at + 3;
        int end = start;
        while (end + 2 < size && !(extradata[end] == 0 && extradata[end + 1] == 0 &&
                                   (extradata[end + 2] == 1 || extradata[end + 2] == 0)))
            end++;
        if (end + 2 >= size)
            end = size;
        if ((extradata[start] & 0x1f) == 7 && end - start > 1)
            return spsReferenceFrames(extradata + start + 1, end - start - 1);
        at = end - 1;
    }
    return -1;
}

int videoCodecPictures(int references, int reorder, int threads)
{
    if (references < 0)
        return VIDEO_CODEC_PICTURES;
    const int pictures = references + (reorder > 0 ? reorder : 0) + (threads > 0 ? threads : 1) + 2;
    return pictures < VIDEO_CODEC_PICTURES
               ? VIDEO_CODEC_PICTURES
               : (pictures > VIDEO_MAX_CODEC_PICTURES ? VIDEO_MAX_CODEC_PICTURES : pictures);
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
