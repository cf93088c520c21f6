// Audio engine: the sample rings and the capture callback, file loading and
// playback through SDL's dummy driver (formats, resampling, seek, loop, the
// playback tap), failures, capture through SDL's disk driver, and start-up
// without any audio device.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/toast.h"
#include "input/audio.h"
#include "input/audio_fixtures.h"
#include "input/song_analysis.h"

namespace {

void fillRing(StereoRingBuffer& ring, int count)
{
    memset(&ring, 0, sizeof(ring));
    for (int k = 0; k < count; k++) {
        int idx = ring.writePos;
        ring.left[idx] = (float)(k + 1);
        ring.right[idx] = -(float)(k + 1);
        ring.writePos = (ring.writePos + 1) % AUDIO_RING_SIZE;
        if (ring.available < AUDIO_RING_SIZE)
            ring.available++;
    }
}

// A capture device record as the callback sees it.
ma_device fakeDevice(int channels)
{
    ma_device d{};
    d.type = ma_device_type_capture;
    d.capture.format = ma_format_f32;
    d.capture.channels = (ma_uint32)channels;
    return d;
}

} // namespace

// ---------------------------------------------------------------------------
// Rings
// ---------------------------------------------------------------------------
TEST(StereoRingRead, FewerSamplesThanAskedGiveLeadingZerosThenOldestFirst)
{
    static StereoRingBuffer ring;
    fillRing(ring, 3);
    float l[5], r[5];
    memset(l, 0x7f, sizeof(l));
    memset(r, 0x7f, sizeof(r));
    stereoRingRead(&ring, l, r, 5);
    const float wantL[5] = {0, 0, 1, 2, 3};
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(l[k], wantL[k]) << k;
        EXPECT_EQ(r[k], -wantL[k]) << k;
    }
}

TEST(StereoRingRead, NewestSamplesAcrossTheWrap)
{
    static StereoRingBuffer ring;
    fillRing(ring, AUDIO_RING_SIZE + 10); // write index has wrapped to 10
    ASSERT_EQ(ring.writePos, 10);
    float l[20], r[20];
    stereoRingRead(&ring, l, r, 20);
    for (int k = 0; k < 20; k++)
        EXPECT_EQ(l[k], (float)(AUDIO_RING_SIZE + 10 - 19 + k)) << k;
}

TEST(StereoRingRead, CountOfZeroOrLessCopiesNothing)
{
    static StereoRingBuffer ring;
    fillRing(ring, 4);
    float l[2] = {7, 7}, r[2] = {7, 7};
    stereoRingRead(&ring, l, r, 0);
    stereoRingRead(&ring, l, r, -3);
    EXPECT_EQ(l[0], 7);
    EXPECT_EQ(r[1], 7);
}

TEST(CaptureCallback, MonoAndStereoDevicesFillBothRings)
{
    audioStop(); // empty rings
    // One channel: the sample goes to the mono ring and to both stereo sides.
    ma_device mono = fakeDevice(1);
    const float in1[3] = {0.1f, 0.2f, 0.3f};
    captureCallback(&mono, nullptr, in1, 3);
    // Two channels: the mono ring gets the mean, the stereo ring the sides.
    ma_device stereo = fakeDevice(2);
    const float in2[4] = {1.0f, -1.0f, 0.5f, 0.25f};
    captureCallback(&stereo, nullptr, in2, 2);
    // Nothing for a null input or no frames.
    captureCallback(&stereo, nullptr, nullptr, 5);
    captureCallback(&stereo, nullptr, in2, 0);

    EXPECT_EQ(g_audio.monoCount, 5);
    EXPECT_EQ(audioGetStereoAvailable(), 5);
    float m[6], l[6], r[6];
    audioMonoRingRead(m, 6);
    stereoRingRead(l, r, 6);
    const float wantM[6] = {0, 0.1f, 0.2f, 0.3f, 0.0f, 0.375f};
    const float wantL[6] = {0, 0.1f, 0.2f, 0.3f, 1.0f, 0.5f};
    const float wantR[6] = {0, 0.1f, 0.2f, 0.3f, -1.0f, 0.25f};
    for (int i = 0; i < 6; i++) {
        EXPECT_FLOAT_EQ(m[i], wantM[i]) << i;
        EXPECT_FLOAT_EQ(l[i], wantL[i]) << i;
        EXPECT_FLOAT_EQ(r[i], wantR[i]) << i;
    }

    // Counts saturate at the ring size while the write index wraps.
    std::vector<float> block(5000, 0.5f);
    captureCallback(&mono, nullptr, block.data(), 5000);
    captureCallback(&mono, nullptr, block.data(), 5000);
    EXPECT_EQ(g_audio.monoCount, AUDIO_RING_SIZE);
    EXPECT_EQ(g_audio.stereoRing.available, AUDIO_RING_SIZE);
    EXPECT_EQ(g_audio.monoWritePos, (5 + 10000) % AUDIO_RING_SIZE);
    audioStop();
    EXPECT_EQ(g_audio.monoCount, 0);
    EXPECT_EQ(g_audio.stereoRing.available, 0);
}

// The capture thread writes while the main thread reads: every value read is
// one that was written or a leading zero. Mainly a target for the thread
// sanitizer, which must see no race here.
TEST(CaptureCallback, ConcurrentWriterAndReader)
{
    audioStop();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        ma_device dev = fakeDevice(1);
        float block[64];
        float next = 1.0f;
        for (int round = 0; round < 2000; round++) {
            for (float& v : block)
                v = next++;
            captureCallback(&dev, nullptr, block, 64);
        }
        done = true;
    });
    float l[32], r[32];
    int reads = 0, bad = 0;
    while (!done || reads < 10) {
        stereoRingRead(l, r, 32);
        for (int i = 0; i < 32; i++)
            if (!(l[i] >= 0.0f && l[i] <= 128000.0f && r[i] >= 0.0f && r[i] <= 128000.0f))
                bad++;
        reads++;
    }
    writer.join();
    EXPECT_EQ(bad, 0);
    float last[1], lastR[1];
    stereoRingRead(last, lastR, 1);
    EXPECT_EQ(last[0], 128000.0f);
    audioStop();
}

// ---------------------------------------------------------------------------
// File playback through the dummy output device
// ---------------------------------------------------------------------------
class AudioEngine : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        audioInit();
        ASSERT_TRUE(g_audio.engineReady);
        ToastClear();
    }
    void TearDown() override
    {
        audioShutdown();
        ToastClear();
    }

    std::string tone(const char* name, int rate, double seconds, const char* args = "")
    {
        std::string p = makeAudioFile(dir, name, "aevalsrc=exprs=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*440*t)", rate,
                                      seconds, args);
        EXPECT_FALSE(p.empty()) << name;
        return p;
    }

    // Moves the cursor of a stopped sound; the tap then sees it at `frame`.
    static void cursorTo(ma_uint64 frame) { ma_sound_seek_to_pcm_frame(&g_audio.sound, frame); }
};

TEST_F(AudioEngine, EveryFormatLoadsAt44100InMonoAndStereo)
{
    struct Case {
        const char* name;
        int rate;
    };
    const Case cases[] = {{"a.wav", 44100}, {"b.flac", 48000}, {"c.mp3", 44100}, {"d.ogg", 44100}};
    for (const Case& c : cases) {
        std::string path = tone(c.name, c.rate, 0.5);
        ASSERT_EQ(audioLoadFile(path.c_str()), 1) << c.name;
        EXPECT_EQ(g_audio.sourceMode, 1) << c.name;
        EXPECT_FALSE(g_audio.paused);
        EXPECT_EQ(g_audio.decodedSampleRate, 44100);
        // 22050 frames at 44100 Hz (compressed formats may pad a little).
        EXPECT_NEAR((double)g_audio.decodedFrames, 22050.0, 1200.0) << c.name;
        EXPECT_EQ(g_audio.decodedStereoFrames, g_audio.decodedFrames) << c.name;
        EXPECT_NEAR(g_audio.duration, 0.5, 0.03) << c.name;
        EXPECT_EQ(g_audio.playbackPosition, 0.0f);
        // Left is twice right in the stereo copy, their mean in the mono one.
        uint64_t i = 5000;
        float left = g_audio.decodedStereo[2 * i], right = g_audio.decodedStereo[2 * i + 1];
        EXPECT_NEAR(left, 2.0f * right, 0.02f) << c.name;
        EXPECT_NEAR(g_audio.decodedMono[i], 0.5f * (left + right), 0.01f) << c.name;
        int frames = 0, rate = 0;
        EXPECT_EQ(audioGetDecodedBuffer(&frames, &rate), g_audio.decodedMono);
        EXPECT_EQ((uint64_t)frames, g_audio.decodedFrames);
        EXPECT_EQ(rate, 44100);
    }
}

TEST_F(AudioEngine, BadFilesFailCleanlyAndLeaveTheEngineIdle)
{
    std::string good = tone("good.wav", 44100, 0.3);
    const char text[] = "this is not an mp3 file, just text\n";
    std::string fake = writeRawFile(dir, "text.mp3", text, sizeof(text) - 1);
    // A WAV with a header and no samples.
    std::string empty = (dir.path() / "empty.wav").string();
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i anullsrc=r=44100:cl=mono "
                           "-t 0 '" +
                           empty + "'")
                              .c_str()),
              0);
    const std::string bad[] = {fake, empty, (dir.path() / "missing.wav").string(), dir.str(), ""};
    for (const std::string& path : bad) {
        ASSERT_EQ(audioLoadFile(good.c_str()), 1);
        EXPECT_EQ(audioLoadFile(path.c_str()), 0) << path;
        // The previous source ended; nothing is left half-loaded.
        EXPECT_EQ(g_audio.sourceMode, 0) << path;
        EXPECT_FALSE(g_audio.soundLoaded);
        EXPECT_EQ(g_audio.decodedMono, nullptr);
        EXPECT_EQ(g_audio.decodedFrames, 0u);
        EXPECT_EQ(g_audio.decodedStereo, nullptr);
        EXPECT_EQ(g_audio.playbackPosition, -1.0f);
        EXPECT_EQ(g_audio.duration, -1.0f);
        audioProcess(1.0f / 60.0f); // nothing to do, nothing to crash
    }
    EXPECT_EQ(audioLoadFile(nullptr), 0);
}

TEST_F(AudioEngine, LoadWithToastReportsSuccessAndFailure)
{
    std::string good = tone("Song.wav", 44100, 0.3);
    const char text[] = "not audio";
    std::string fake = writeRawFile(dir, "Broken.mp3", text, sizeof(text) - 1);
    EXPECT_EQ(audioLoadFileNotify(good.c_str()), 1);
    EXPECT_EQ(audioLoadFileNotify(fake.c_str()), 0);
    ASSERT_EQ(g_toastCount, 2);
    EXPECT_STREQ(g_toasts[0].text, "Audio: Song.wav");
    EXPECT_EQ(g_toasts[0].type, NOTIFY_INFO);
    EXPECT_STREQ(g_toasts[1].text, "Could not load audio: Broken.mp3");
    EXPECT_EQ(g_toasts[1].type, NOTIFY_WARNING);
}

TEST_F(AudioEngine, PlaysPausesSeeksAndLoopsAtTheEnd)
{
    std::string path = tone("loop.wav", 44100, 0.5);
    ASSERT_EQ(audioLoadFile(path.c_str()), 1);
    const float dt = 1.0f / 60.0f;
    // The dummy device mixes in real time: the position moves and the rings fill.
    ASSERT_TRUE(waitUntil([&] {
        audioProcess(dt);
        return g_audio.playbackPosition > 0.05f;
    }));
    EXPECT_GT(g_audio.monoCount, 0);
    EXPECT_GT(g_audio.clock, 0.0f);

    audioPause();
    EXPECT_TRUE(g_audio.paused);
    EXPECT_FALSE(ma_sound_is_playing(&g_audio.sound));
    int fed = g_audio.monoWritePos;
    audioProcess(dt);
    EXPECT_EQ(g_audio.monoWritePos, fed); // the tap rests while paused
    audioResume();
    EXPECT_FALSE(g_audio.paused);
    EXPECT_TRUE(ma_sound_is_playing(&g_audio.sound));

    audioSeek(0.25f);
    EXPECT_EQ(g_audio.playbackPosition, 0.25f);
    audioSeek(-3.0f); // before the start: the start
    EXPECT_EQ(g_audio.playbackPosition, 0.0f);

    // Near the end: the sound reaches it and the analysis step restarts it.
    audioSeek(0.45f);
    bool looped = waitUntil([&] {
        audioProcess(dt);
        return g_audio.playbackPosition < 0.3f;
    });
    EXPECT_TRUE(looped);
    EXPECT_TRUE(ma_sound_is_playing(&g_audio.sound));
    EXPECT_EQ(g_audio.sourceMode, 1);

    audioStop();
    EXPECT_EQ(g_audio.sourceMode, 0);
    EXPECT_EQ(g_audio.playbackPosition, -1.0f);
    EXPECT_EQ(g_audio.duration, -1.0f);
    EXPECT_EQ(g_audio.monoCount, 0);
    EXPECT_EQ(g_audio.stereoRing.available, 0);
}

// The tap with the cursor held still (the sound is stopped but not paused).
TEST_F(AudioEngine, PlaybackTapFeedsWhatPlayedSinceTheLastCall)
{
    std::string path = tone("tap.wav", 44100, 1.0);
    ASSERT_EQ(audioLoadFile(path.c_str()), 1);
    ma_sound_stop(&g_audio.sound);
    const float* mono = g_audio.decodedMono;
    const float* stereo = g_audio.decodedStereo;
    static float got[AUDIO_RING_SIZE], left[AUDIO_RING_SIZE], right[AUDIO_RING_SIZE];

    // At frame 0 nothing has played.
    cursorTo(0);
    tapPlaybackAudio();
    EXPECT_EQ(g_audio.monoCount, 0);

    // A jump of more than 8192 frames feeds only the last 8192.
    cursorTo(33075); // 0.75 s
    tapPlaybackAudio();
    EXPECT_EQ(g_audio.tapCursor, 33075u);
    EXPECT_FLOAT_EQ(g_audio.playbackPosition, 0.75f);
    ASSERT_EQ(g_audio.monoCount, AUDIO_RING_SIZE);
    audioMonoRingRead(got, AUDIO_RING_SIZE);
    stereoRingRead(left, right, AUDIO_RING_SIZE);
    for (int i = 0; i < AUDIO_RING_SIZE; i++) {
        ASSERT_EQ(got[i], mono[33075 - AUDIO_RING_SIZE + i]) << i;
        ASSERT_EQ(left[i], stereo[2 * (33075 - AUDIO_RING_SIZE + i)]) << i;
        ASSERT_EQ(right[i], stereo[2 * (33075 - AUDIO_RING_SIZE + i) + 1]) << i;
    }

    // No progress: the 2048 frames before the cursor again.
    int pos = g_audio.monoWritePos;
    tapPlaybackAudio();
    EXPECT_EQ(g_audio.monoWritePos, (pos + 2048) % AUDIO_RING_SIZE);
    audioMonoRingRead(got, 2048);
    for (int i = 0; i < 2048; i++)
        ASSERT_EQ(got[i], mono[33075 - 2048 + i]) << i;

    // A seek back: the 2048 frames before the new position.
    cursorTo(11025); // 0.25 s
    tapPlaybackAudio();
    EXPECT_EQ(g_audio.tapCursor, 11025u);
    audioMonoRingRead(got, 2048);
    for (int i = 0; i < 2048; i++)
        ASSERT_EQ(got[i], mono[11025 - 2048 + i]) << i;

    // Forward by a little: exactly the frames in between.
    pos = g_audio.monoWritePos;
    cursorTo(22050); // 0.5 s
    tapPlaybackAudio();
    EXPECT_EQ(g_audio.monoWritePos, (pos + AUDIO_RING_SIZE) % AUDIO_RING_SIZE); // 11025 > 8192: capped
    EXPECT_EQ(g_audio.tapCursor, 22050u);

    // The volume set in the panel reaches the sound on the next tap.
    g_audio.config.volume = 0.3f;
    tapPlaybackAudio();
    EXPECT_FLOAT_EQ(ma_sound_get_volume(&g_audio.sound), 0.3f);
}

TEST_F(AudioEngine, AccessorsWithoutAFile)
{
    EXPECT_STREQ(audioGetCaptureDeviceName(-1), "none");
    EXPECT_STREQ(audioGetCaptureDeviceName(audioGetCaptureDeviceCount()), "none");
    ASSERT_GE(audioGetCaptureDeviceCount(), 1);
    EXPECT_GT(strlen(audioGetCaptureDeviceName(0)), 0u);
    int frames = 7, rate = 7;
    EXPECT_EQ(audioGetDecodedBuffer(&frames, &rate), nullptr);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(audioGetDecodedBuffer(nullptr, nullptr), nullptr);
    EXPECT_EQ(audioGetPlaybackPosition(), -1.0f);
    EXPECT_EQ(audioGetDuration(), -1.0f);
    EXPECT_FALSE(audioIsActive());
    EXPECT_EQ(audioGetConfig()->volume, 0.8f);
    EXPECT_EQ(audioGetConfig()->beatThreshold, 1.4f);
    EXPECT_EQ(audioDeviceStatus(), nullptr);
    // Seeking, pausing and the tap without a file change nothing.
    audioSeek(3.0f);
    EXPECT_EQ(g_audio.playbackPosition, -1.0f);
    tapPlaybackAudio();
    EXPECT_EQ(g_audio.monoCount, 0);
}

// ---------------------------------------------------------------------------
// Capture through the disk driver
// ---------------------------------------------------------------------------
TEST(AudioCapture, SixtyHertzToneRaisesTheBassBandOnly)
{
    TempDir dir;
    std::vector<float> tone(44100 * 3);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = 0.6f * std::sin(2.0f * (float)M_PI * 60.0f * (float)i / 44100.0f);
    std::string in = writeRawFile(dir, "in.raw", tone.data(), tone.size() * sizeof(float));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (dir.path() / "out.raw").c_str(), 1); // the output device's file
    audioInit();
    ASSERT_TRUE(audioStartMic(-1));
    EXPECT_EQ(g_audio.sourceMode, 2);
    EXPECT_TRUE(g_audio.micActive);
    ASSERT_TRUE(waitUntil([] {
        audioProcess(1.0f / 60.0f);
        return g_audio.spectrumSize > 0 && g_audio.bassSmooth > 0.1f;
    }));
    EXPECT_GT(g_audio.bass, 0.1f);
    EXPECT_LT(g_audio.mid, 0.02f);
    EXPECT_LT(g_audio.high, 0.02f);
    EXPECT_GT(g_audio.bass, 10.0f * (g_audio.mid + g_audio.high));
    // The strongest bin is the one nearest 60 Hz (bin 3 at 64.6 Hz).
    int peak = 1;
    for (int k = 1; k <= AUDIO_SPECTRUM_BINS; k++)
        if (g_audio.spectrum[k] > g_audio.spectrum[peak])
            peak = k;
    EXPECT_EQ(peak, 3);
    audioStop();
    EXPECT_FALSE(g_audio.micActive);
    EXPECT_EQ(g_audio.monoCount, 0);
    audioShutdown();
    unsetenv("SDL_DISKAUDIOFILEIN");
    unsetenv("SDL_DISKAUDIOFILE");
}

// ---------------------------------------------------------------------------
// No audio device
// ---------------------------------------------------------------------------
TEST(AudioNoDevice, StartUpGoesOnAndLoadsAreRefused)
{
    TempDir dir;
    std::string path = makeAudioFile(dir, "t.wav", "aevalsrc=exprs=0.5*sin(2*PI*440*t)", 44100, 0.2);
    ASSERT_FALSE(path.empty());
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    audioInit();
    EXPECT_TRUE(g_audio.initialized);
    EXPECT_FALSE(g_audio.engineReady);
    EXPECT_EQ(audioGetCaptureDeviceCount(), 0);
    ASSERT_NE(audioDeviceStatus(), nullptr);
    EXPECT_NE(strstr(audioDeviceStatus(), "No audio device"), nullptr);

    // Refused without touching the state.
    EXPECT_EQ(audioLoadFile(path.c_str()), 0);
    EXPECT_EQ(g_audio.sourceMode, 0);
    EXPECT_FALSE(audioStartMic(-1));
    EXPECT_EQ(g_audio.sourceMode, 0);
    ToastClear();
    EXPECT_EQ(audioLoadFileNotify(path.c_str()), 0);
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_EQ(g_toasts[0].type, NOTIFY_WARNING);
    ToastClear();
    audioProcess(0.016f);
    audioShutdown();
    audioShutdown(); // a second shutdown is harmless
    EXPECT_FALSE(g_audio.initialized);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}
