// Video layers without files, threads or GL: output sizes and rates, the
// clock and the frame choice with injected ticks, luminance, the read-error
// back-off, and the sound mixer called directly on filled rings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "input/video.h"

TEST(VideoLogic, OutputSizes)
{
    struct Case {
        int w, h, ow, oh;
    } cases[] = {
        {3840, 2160, 1920, 1080},                           // scaled by half
        {1000, 3000, 360, 1080},                            // tall: the height limits
        {641, 481, 641, 481},                               // within the limits: kept, odd or not
        {1920, 1080, 1920, 1080}, {1921, 1081, 1918, 1080}, // just over: both sides made even
        {4000, 100, 1920, 48},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        videoOutputSize(c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.ow) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.oh) << c.w << "x" << c.h;
    }
    // Kept smaller for the media budget: halved, each side even, never
    // below 2 (a side of 1 stays 1).
    struct Reduced {
        int w, h, halvings, rw, rh;
    } reduced[] = {
        {1920, 1012, 1, 960, 506}, {1920, 1012, 4, 120, 62}, {641, 481, 1, 320, 240},
        {3, 3, 1, 2, 2},           {1, 5, 3, 1, 2},          {64, 48, 0, 64, 48},
    };
    for (const Reduced& c : reduced) {
        int w = 0, h = 0;
        videoReducedSize(c.w, c.h, c.halvings, &w, &h);
        EXPECT_EQ(w, c.rw) << c.w << "x" << c.h << " halved " << c.halvings;
        EXPECT_EQ(h, c.rh) << c.w << "x" << c.h << " halved " << c.halvings;
    }
}

TEST(VideoLogic, RatesAndDurations)
{
    EXPECT_DOUBLE_EQ(videoPickFps(30000, 1001, 25, 1), 30000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(videoPickFps(0, 0, 25, 1), 25.0);
    EXPECT_DOUBLE_EQ(videoPickFps(0, 1, 0, 0), 30.0) << "a stream without frame rates";
    EXPECT_DOUBLE_EQ(videoPickFps(-1, 1, 25, -1), 30.0);
    EXPECT_DOUBLE_EQ(videoDurationSeconds(2500000), 2.5);
    EXPECT_EQ(videoDurationSeconds(INT64_MIN), 0.0) << "no duration";
    EXPECT_EQ(videoDurationSeconds(0), 0.0);
    EXPECT_EQ(videoTotalFrames(0.0, 30.0), 0) << "duration 0 gives 0 frames";
    EXPECT_EQ(videoTotalFrames(2.0, 29.97), 59);
}

TEST(VideoLogic, ClockFollowsInjectedTicks)
{
    double last = 0.0;
    double c = videoAdvanceClock(0.0, &last, 1000.0, true, 1.0f);
    EXPECT_EQ(c, 0.0) << "the first tick only starts the count";
    c = videoAdvanceClock(c, &last, 1500.0, true, 1.0f);
    EXPECT_DOUBLE_EQ(c, 0.5);
    c = videoAdvanceClock(c, &last, 1600.0, true, 2.0f);
    EXPECT_DOUBLE_EQ(c, 0.7);
    c = videoAdvanceClock(c, &last, 1700.0, true, -1.0f);
    EXPECT_DOUBLE_EQ(c, 0.6) << "a negative speed runs backwards";
    c = videoAdvanceClock(c, &last, 5000.0, false, 1.0f);
    EXPECT_DOUBLE_EQ(c, 0.6) << "paused";
    EXPECT_EQ(last, 5000.0);

    EXPECT_EQ(videoSeekTarget(-3.0, 10.0), 0.0);
    EXPECT_EQ(videoSeekTarget(12.0, 10.0), 10.0) << "beyond the duration";
    EXPECT_EQ(videoSeekTarget(12.0, 0.0), 12.0) << "no known duration: not clamped";
    EXPECT_EQ(videoStepTarget(0.0, -1, 30.0), 0.0) << "a step back from 0 stays at 0";
    EXPECT_DOUBLE_EQ(videoStepTarget(1.0, 3, 10.0), 1.3);
}

namespace {

// A ring with frames of these times from slot `read` on.
VideoRingView ring(int read, std::vector<double> pts)
{
    VideoRingView v;
    v.read = read;
    int k = read;
    for (double t : pts) {
        v.ready[k] = true;
        v.pts[k] = t;
        k = (k + 1) % VIDEO_RING_SIZE;
    }
    v.write = k;
    return v;
}

} // namespace

TEST(VideoLogic, FrameChoice)
{
    struct Case {
        const char* what;
        VideoRingView ring;
        bool hasFrame;
        double clock;
        int slot, skipped;
        bool startClock;
    } cases[] = {
        {"empty ring", ring(2, {}), true, 5.0, -1, 0, false},
        {"first frame: taken at once, starts the clock", ring(0, {3.0, 3.1}), false, 0.0, 0, 0, true},
        {"not due yet", ring(0, {1.0, 1.1}), true, 0.95, -1, 0, false},
        {"the newest due frame", ring(4, {1.0, 1.1, 1.2, 1.3}), true, 1.15, 5, 1, false},
        {"a stalled render skips to the newest of five", ring(3, {1.0, 1.1, 1.2, 1.3, 1.4}), true, 9.0, 1, 4, false},
        {"due within rounding", ring(0, {1.0, 1.1 + 1e-9}), true, 1.0 + 0.1, 1, 1, false},
    };
    for (const Case& c : cases) {
        VideoFrameChoice got = videoChooseFrame(c.ring, c.hasFrame, c.clock);
        EXPECT_EQ(got.slot, c.slot) << c.what;
        EXPECT_EQ(got.skipped, c.skipped) << c.what;
        EXPECT_EQ(got.startClock, c.startClock) << c.what;
    }
    // A slot that is not ready ends the search (the decode thread is filling it).
    VideoRingView v = ring(0, {1.0, 1.1, 1.2});
    v.ready[1] = false;
    EXPECT_EQ(videoChooseFrame(v, true, 5.0).slot, 0);
    v.ready[0] = false;
    EXPECT_EQ(videoChooseFrame(v, true, 5.0).slot, -1);
}

TEST(VideoLogic, LuminanceSamplesEveryRow)
{
    const int w = 100, h = 10;
    std::vector<uint8_t> px((size_t)w * h * 4, 255);
    EXPECT_FLOAT_EQ(videoFrameLuminance(px.data(), w, h), 1.0f) << "white";
    std::fill(px.begin(), px.end(), 0);
    EXPECT_FLOAT_EQ(videoFrameLuminance(px.data(), w, h), 0.0f) << "black";
    // Pure red weighs 0.299; only every 64th pixel is looked at.
    for (int k = 0; k < w * h; k++)
        px[(size_t)k * 4] = 255;
    EXPECT_NEAR(videoFrameLuminance(px.data(), w, h), 0.299f, 1e-5);
    px.assign(px.size(), 0);
    px[64 * 4 + 1] = 255; // one sampled green pixel of 16 samples
    EXPECT_NEAR(videoFrameLuminance(px.data(), w, h), 0.587f / 16.0f, 1e-5);
    EXPECT_EQ(videoFrameLuminance(px.data(), 0, 5), 0.0f);
}

TEST(VideoLogic, ReadErrorsBackOffThenGiveUp)
{
    int waited = 0, n = 1;
    for (; videoReadErrorBackoffMs(n) >= 0; n++) {
        int w = videoReadErrorBackoffMs(n);
        EXPECT_LE(w, 64);
        if (n > 1) {
            EXPECT_GE(w, videoReadErrorBackoffMs(n - 1)) << "waits never shrink";
        }
        waited += w;
    }
    EXPECT_EQ(videoReadErrorBackoffMs(1), 0) << "one damaged packet is read past at once";
    EXPECT_GT(n, 10) << "a few errors are not given up on";
    EXPECT_LT(n, 100);
    EXPECT_GT(waited, 500) << "the errors are spread over time, not spun through";
    EXPECT_LT(waited, 3000);
}

TEST(VideoLogic, SoundRingArithmetic)
{
    EXPECT_EQ(videoSoundStored(10, 4), 6);
    EXPECT_EQ(videoSoundStored(4, 10), VIDEO_AUDIO_RING_FLOATS - 6);
    EXPECT_EQ(videoSoundFree(0, 0), VIDEO_AUDIO_RING_FLOATS - 1);
    EXPECT_EQ(videoSoundFree(9, 10), 0) << "full";
}

// ---- the sound mixer ----------------------------------------------------------------

namespace {

// Slots with filled sound rings, mixed by calling the callback directly (no
// device is open, so SDL never calls it).
class VideoMixer : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (int i = 0; i < VIDEO_SLOTS; i++) {
            VideoDecoder& d = g_videoDecoders[i];
            d.open = false;
            d.hasAudio = false;
            d.playing = false;
            free(d.audioRing);
            d.audioRing = nullptr;
            d.speed = 1.0f;
            d.volume = 0.8f;
            d.audioReadPos = d.audioWritePos = 0;
            d.audioFrac = 0.0;
        }
    }

    // Slot i holds `frames` stereo frames: left = k + 1, right = -(k + 1),
    // scaled; everything past them holds a poison value.
    VideoDecoder& fill(int i, int frames, float scale = 0.001f)
    {
        VideoDecoder& d = g_videoDecoders[i];
        d.audioRing = static_cast<float*>(malloc(VIDEO_AUDIO_RING_FLOATS * sizeof(float)));
        for (int k = 0; k < VIDEO_AUDIO_RING_FLOATS; k++)
            d.audioRing[k] = 77.0f;
        for (int k = 0; k < frames; k++) {
            d.audioRing[2 * k] = (float)(k + 1) * scale;
            d.audioRing[2 * k + 1] = -(float)(k + 1) * scale;
        }
        d.audioReadPos = 0;
        d.audioWritePos = 2 * frames;
        d.audioFrac = 0.0;
        d.volume = 1.0f;
        d.speed = 1.0f;
        d.hasAudio = true;
        d.playing = true;
        d.open = true;
        return d;
    }

    std::vector<float> mix(int frames)
    {
        std::vector<float> out((size_t)frames * 2, 123.0f);
        videoAudioCallback(nullptr, reinterpret_cast<uint8_t*>(out.data()), frames * 8);
        return out;
    }

    // The left samples as source frame numbers (0 for silence).
    static std::vector<int> leftFrames(const std::vector<float>& out, float scale = 0.001f)
    {
        std::vector<int> v;
        for (size_t k = 0; k < out.size(); k += 2)
            v.push_back((int)std::lround(out[k] / scale));
        return v;
    }
};

} // namespace

TEST_F(VideoMixer, SpeedsRepeatOrSkipFrames)
{
    struct Case {
        float speed;
        std::vector<int> left; // source frames 1-based, 0 silence
        int readPos;           // floats consumed
    } cases[] = {
        {1.0f, {1, 2, 3, 4, 5, 6, 0, 0}, 12},
        {2.0f, {1, 3, 5, 0, 0, 0, 0, 0}, 12},  // drains twice as fast
        {0.5f, {1, 1, 2, 2, 3, 3, 4, 4}, 8},   // every frame twice
        {-2.0f, {1, 3, 5, 0, 0, 0, 0, 0}, 12}, // forward at |speed|
    };
    for (const Case& c : cases) {
        VideoDecoder& d = fill(0, 6);
        d.speed = c.speed;
        std::vector<float> out = mix(8);
        EXPECT_EQ(leftFrames(out), c.left) << "speed " << c.speed;
        EXPECT_FLOAT_EQ(out[1], -out[0]) << "right channel";
        EXPECT_EQ(d.audioReadPos.load(), c.readPos) << "speed " << c.speed;
        TearDown();
    }
}

TEST_F(VideoMixer, UnderrunNeverReadsPastTheWriter)
{
    // Slow speeds used to read the unwritten frame once the ring ran dry.
    for (float speed : {0.25f, 0.5f, 1.0f, 1.5f, 3.0f}) {
        VideoDecoder& d = fill(0, 3);
        d.speed = speed;
        std::vector<float> out = mix(64);
        for (float v : out)
            EXPECT_LT(std::fabs(v), 1.0f) << "poison read at speed " << speed;
        EXPECT_EQ(out[2 * 63], 0.0f) << "silence after the ring ran dry";
        EXPECT_LE(d.audioReadPos.load(), 6);
        TearDown();
    }
}

TEST_F(VideoMixer, SilentSlotsKeepTheirSound)
{
    VideoDecoder& paused = fill(0, 100);
    paused.playing = false;
    VideoDecoder& muted = fill(1, 100);
    muted.volume = 0.0f;
    VideoDecoder& frozen = fill(2, 100);
    frozen.speed = 0.005f;
    std::vector<float> out = mix(32);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(g_videoDecoders[i].audioReadPos.load(), 0) << "slot " << i << " was consumed";
}

TEST_F(VideoMixer, LoudClipsAreLimitedAndQuietOnesPassUnchanged)
{
    // Four full-scale clips in phase would sum to 4: the output stays inside
    // the ceiling, keeps its sign (no wrap) and is not flattened to a square.
    const int n = 4096;
    for (int i = 0; i < 4; i++) {
        VideoDecoder& d = fill(i, n);
        for (int k = 0; k < n; k++) {
            float s = std::sin(2.0f * 3.14159265f * 440.0f * (float)k / 44100.0f);
            d.audioRing[2 * k] = d.audioRing[2 * k + 1] = s;
        }
    }
    std::vector<float> out = mix(2048);
    std::vector<float> more = mix(2048);
    out.insert(out.end(), more.begin(), more.end());
    float peak = 0.0f;
    int atCeiling = 0;
    for (size_t k = 0; k < out.size(); k += 2) {
        float s = std::sin(2.0f * 3.14159265f * 440.0f * (float)(k / 2) / 44100.0f);
        peak = std::max(peak, std::fabs(out[k]));
        if (std::fabs(s) > 0.05f) {
            EXPECT_EQ(out[k] > 0.0f, s > 0.0f) << "sign at frame " << k / 2;
        }
        if (std::fabs(out[k]) > VIDEO_MIX_CEILING - 0.01f)
            atCeiling++;
    }
    EXPECT_LE(peak, VIDEO_MIX_CEILING + 1e-6f);
    EXPECT_GT(peak, 0.5f) << "still loud";
    EXPECT_LT(atCeiling, (int)(out.size() / 2) / 4) << "held at the ceiling like a clipped square";
    TearDown();

    // The limiter lets go within two seconds; then a quiet clip at volume
    // 0.5 passes exactly.
    mix(2 * 44100);
    VideoDecoder& quiet = fill(0, 200);
    quiet.volume = 0.5f;
    out = mix(100);
    EXPECT_FLOAT_EQ(out[2 * 9], 10 * 0.001f * 0.5f);
}

namespace {

// A sequence parameter set written bit by bit, with its NAL header byte and
// the emulation prevention bytes a stream puts after two zero bytes.
struct SpsWriter {
    std::vector<int> bits;
    void put(unsigned v, int n)
    {
        for (int k = n - 1; k >= 0; k--)
            bits.push_back((v >> k) & 1);
    }
    void ue(unsigned v)
    {
        const unsigned x = v + 1;
        int n = 0;
        while ((x >> n) > 1)
            n++;
        put(0, n);
        put(x, n + 1);
    }
    void se(int v) { ue(v > 0 ? 2u * (unsigned)v - 1u : 2u * (unsigned)(-v)); }
    std::vector<uint8_t> nal() const
    {
        std::vector<uint8_t> raw;
        std::vector<int> b = bits;
        b.push_back(1); // stop bit
        while (b.size() % 8)
            b.push_back(0);
        for (size_t k = 0; k < b.size(); k += 8) {
            uint8_t v = 0;
            for (int j = 0; j < 8; j++)
                v = (uint8_t)((v << 1) | b[k + j]);
            raw.push_back(v);
        }
        std::vector<uint8_t> out = {0x67}; // a sequence parameter set
        int zeros = 0;
        for (uint8_t v : raw) {
            if (zeros >= 2 && v <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(v);
            zeros = v == 0 ? zeros + 1 : 0;
        }
        return out;
    }
};

// A parameter set of the given profile, picture order type and references;
// a high profile's with scaling lists.
std::vector<uint8_t> sps(unsigned profile, unsigned pocType, unsigned refs, bool scaling)
{
    SpsWriter w;
    w.put(profile, 8);
    w.put(0, 8);
    w.put(profile == 0 ? 2 : 40, 8); // (profile 0, level 2: an emulation prevention byte in the header)
    w.ue(0);
    if (profile == 100) {
        w.ue(1); // 4:2:0
        w.ue(0);
        w.ue(0);
        w.put(0, 1);
        w.put(scaling ? 1 : 0, 1);
        if (scaling)
            for (int i = 0; i < 8; i++) {
                w.put(i == 0 ? 1 : 0, 1);
                if (i == 0)
                    for (int j = 0; j < 16; j++)
                        w.se(j == 0 ? 8 : 0); // 16, then the same to the end
            }
    }
    w.ue(0); // log2_max_frame_num_minus4
    w.ue(pocType);
    if (pocType == 0) {
        w.ue(2);
    } else if (pocType == 1) {
        w.put(0, 1);
        w.se(-2);
        w.se(1);
        w.ue(2);
        w.se(3);
        w.se(-3);
    }
    w.ue(refs);
    w.put(0, 1); // gaps_in_frame_num_allowed_flag
    w.ue(0);     // the picture's size in macroblocks
    w.ue(0);
    return w.nal();
}

std::vector<uint8_t> configurationRecord(const std::vector<uint8_t>& nal)
{
    std::vector<uint8_t> r = {1, nal.size() > 1 ? nal[1] : (uint8_t)0, 0, 40, 0xff, 0xe1};
    r.push_back((uint8_t)(nal.size() >> 8));
    r.push_back((uint8_t)nal.size());
    r.insert(r.end(), nal.begin(), nal.end());
    r.push_back(1); // one picture parameter set follows
    r.insert(r.end(), {0, 2, 0x68, 0xce});
    return r;
}

std::vector<uint8_t> annexB(const std::vector<uint8_t>& nal)
{
    std::vector<uint8_t> s = {0, 0, 0, 1, 0x09, 0xf0}; // an access unit delimiter first
    s.insert(s.end(), {0, 0, 1});
    s.insert(s.end(), nal.begin(), nal.end());
    s.insert(s.end(), {0, 0, 1, 0x68, 0xce});
    return s;
}

} // namespace

// The references an H.264 stream says its decoder keeps, read from its
// sequence parameter set in both forms of extra data; what does not read
// is not known.
TEST(VideoLogic, H264ReferencesFromTheSequenceParameterSet)
{
    const struct {
        const char* what;
        unsigned profile, pocType, refs;
        bool scaling;
    } CASES[] = {
        {"baseline, one reference", 66, 2, 1, false},
        {"main, picture order type 0", 77, 0, 4, false},
        {"high, sixteen references", 100, 0, 16, false},
        {"high with scaling lists", 100, 0, 16, true},
        {"picture order type 1 with its cycle", 100, 1, 5, false},
        {"no references", 66, 2, 0, false},
        {"zero bytes in its header", 0, 2, 3, false},
    };
    for (const auto& c : CASES) {
        const std::vector<uint8_t> nal = sps(c.profile, c.pocType, c.refs, c.scaling);
        const std::vector<uint8_t> record = configurationRecord(nal), stream = annexB(nal);
        EXPECT_EQ(videoH264ReferenceFrames(record.data(), (int)record.size()), (int)c.refs) << c.what << " (MP4)";
        EXPECT_EQ(videoH264ReferenceFrames(stream.data(), (int)stream.size()), (int)c.refs) << c.what << " (stream)";
    }
    const std::vector<uint8_t> nal = sps(100, 0, 16, true);
    std::vector<uint8_t> cut = configurationRecord(nal);
    cut.resize(12);
    const std::vector<uint8_t> noSps = {0, 0, 1, 0x68, 0xce, 0x3c, 0x80};
    EXPECT_EQ(videoH264ReferenceFrames(cut.data(), (int)cut.size()), -1) << "cut short";
    EXPECT_EQ(videoH264ReferenceFrames(noSps.data(), (int)noSps.size()), -1) << "no parameter set";
    const std::vector<uint8_t> header = {1, 100, 0, 40, 0xff}; // (no count of parameter sets)
    EXPECT_EQ(videoH264ReferenceFrames(header.data(), (int)header.size()), -1) << "a record's header alone";
    EXPECT_EQ(videoH264ReferenceFrames(nullptr, 0), -1);

    EXPECT_EQ(videoCodecPictures(-1, 2, 2), VIDEO_CODEC_PICTURES) << "not known";
    EXPECT_EQ(videoCodecPictures(1, 0, 2), VIDEO_CODEC_PICTURES) << "a few";
    EXPECT_EQ(videoCodecPictures(16, 2, 2), 22);
}
