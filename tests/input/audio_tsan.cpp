// The audio engine's threads under ThreadSanitizer (the tsan label): SDL's
// audio threads run the capture callback and the playback mixer on the
// dummy driver while the main thread steps the analysis, reads the rings,
// and starts, stops, seeks and swaps sources. Every wait is on what the
// audio thread did; the wall clock only ends a device that never calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>

#include "compat/audio/audio_compat.h"
#include "input/audio.h"
#include "input/audio_fixtures.h"

namespace {

constexpr float DT = 1.0f / 60.0f;

// Waits on what the audio thread did; five minutes only end a device that
// never calls back.
bool waitFor(const std::function<bool()>& cond) { return waitUntil(cond, 300000); }

// What a frame reads of the engine: the analysis step, the panel's values
// and the rings the oscilloscope draws.
void frame()
{
    static float left[1024], right[1024], mono[AUDIO_FFT_SIZE];
    audioProcess(DT);
    audioGetStereoSamples(left, right, 1024);
    audioMonoRingRead(mono, AUDIO_FFT_SIZE);
    (void)audioGetBands();
    (void)audioGetPlaybackPosition();
}

std::string tone(const TempDir& dir, const char* name, double seconds)
{
    std::string p = makeAudioFile(dir, name, "aevalsrc=exprs=0.5*sin(2*PI*60*t)|0.3*sin(2*PI*3000*t)", 44100, seconds);
    EXPECT_FALSE(p.empty()) << name;
    return p;
}

class AudioThreads : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        audioInit();
        ASSERT_TRUE(g_audio.engineReady);
    }
    void TearDown() override { audioShutdown(); }
};

// Frames run until the capture callback has filled the rings more than once
// over and the analysis has run on what it wrote; then the device stops and
// starts again under the callback's feet.
TEST_F(AudioThreads, CaptureCallbacksFillTheRingsWhileFramesReadThem)
{
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(audioStartMic(-1));
        ASSERT_EQ(audioGetSourceMode(), 2);
        // Written by the device thread: a full ring, then one more lap.
        ASSERT_TRUE(waitFor([] {
            frame();
            return audioGetStereoAvailable() == AUDIO_RING_SIZE;
        }));
        const int lapStart = std::atomic_ref<int>(g_audio.stereoRing.writePos).load();
        int moved = 0, last = lapStart;
        ASSERT_TRUE(waitFor([&] {
            frame();
            const int pos = std::atomic_ref<int>(g_audio.stereoRing.writePos).load();
            moved += (pos - last + AUDIO_RING_SIZE) % AUDIO_RING_SIZE;
            last = pos;
            return moved >= AUDIO_RING_SIZE;
        }));
        EXPECT_EQ(g_audio.spectrumSize, AUDIO_SPECTRUM_BINS + 1); // the analysis ran on the main thread
        // The next start stops this device first.
    }
    audioStop();
    EXPECT_EQ(audioGetStereoAvailable(), 0);
}

// A file plays through the dummy output while frames tap what it played,
// seek near its end and follow it round the loop, pause, resume, change the
// volume, and load another file while the mixer runs.
TEST_F(AudioThreads, PlaybackMixesWhileFramesTapSeekPauseAndSwapTheFile)
{
    const std::string first = tone(dir, "first.wav", 1.0), second = tone(dir, "second.flac", 0.5);
    ASSERT_EQ(audioLoadFile(first.c_str()), 1);
    ASSERT_TRUE(waitFor([] {
        frame();
        return audioGetPlaybackPosition() > 0.1f && audioGetStereoAvailable() > 0;
    }));
    // To the end and round: the frame restarts the sound the mixer ended.
    audioSeek(0.95f);
    ASSERT_TRUE(waitFor([] {
        frame();
        return audioGetPlaybackPosition() < 0.5f;
    }));
    audioPause();
    frame();
    g_audio.config.volume = 0.3f;
    audioResume();
    ASSERT_TRUE(waitFor([] {
        frame();
        return ma_sound_get_volume(&g_audio.sound) == 0.3f && audioGetPlaybackPosition() > 0.1f;
    }));
    // Another file replaces the sound the mixer is playing.
    ASSERT_EQ(audioLoadFile(second.c_str()), 1);
    ASSERT_TRUE(waitFor([] {
        frame();
        return audioGetPlaybackPosition() > 0.1f;
    }));
    EXPECT_NEAR(audioGetDuration(), 0.5f, 0.01f);
    audioStop();
    EXPECT_FALSE(audioIsActive());
}

// Sounds attach to and detach from an engine whose device is mixing, and
// start, stop and seek while it mixes them (the engine of its own: the dummy
// driver has one output device).
TEST(AudioEngineThreads, SoundsAttachAndDetachWhileTheEngineMixes)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TempDir dir;
    const std::string path = tone(dir, "short.wav", 0.3);
    ma_engine engine;
    ASSERT_EQ(ma_engine_init(nullptr, &engine), MA_SUCCESS);
    ma_sound sounds[3];
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        for (ma_sound& s : sounds) {
            ASSERT_EQ(ma_sound_init_from_file(&engine, path.c_str(), MA_SOUND_FLAG_DECODE, nullptr, nullptr, &s),
                      MA_SUCCESS);
            ma_sound_set_looping(&s, round % 2 ? MA_TRUE : MA_FALSE);
            ASSERT_EQ(ma_sound_start(&s), MA_SUCCESS);
        }
        // Each sound's cursor moves: the mixer reads all three.
        for (ma_sound& s : sounds)
            ASSERT_TRUE(waitFor([&] {
                ma_uint64 cursor = 0;
                ma_sound_get_cursor_in_pcm_frames(&s, &cursor);
                return cursor > 0 || ma_sound_at_end(&s);
            }));
        ma_sound_seek_to_pcm_frame(&sounds[0], 1000);
        ma_sound_stop(&sounds[1]);
        ma_sound_set_volume(&sounds[2], 0.5f);
        for (ma_sound& s : sounds)
            ma_sound_uninit(&s);
        EXPECT_EQ(engine.soundCount, 0u);
    }
    ma_engine_uninit(&engine);
}

} // namespace
