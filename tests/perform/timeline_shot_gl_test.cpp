// A screenshot of the whole program window with a demo timeline open: preset
// and snapshot blocks with morphs and a cut, a song's waveform behind them
// and its bass, mid and beat lanes below, the playhead inside a morph. For a
// person to look at (build folder, ui_shot_timeline.png); the run itself
// must end cleanly, and the picture show the timeline window where the UI
// put it.
#include <gtest/gtest.h>


#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "input/audio.h"
#include "input/song_analysis.h"
#include "perform/timeline.h"
#include "support/app_run.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/window_shot.h"
#include "ui/window_names.h"

namespace fs = std::filesystem;

namespace {

// A 40-second song at 128 BPM: a decaying kick on every beat, a hi-hat
// between, and a louder second half, decoded as the audio engine holds it.
void demoSong()
{
    const int rate = AUDIO_SAMPLE_RATE;
    const float seconds = 40.0f, beat = 60.0f / 128.0f;
    const uint64_t frames = (uint64_t)(seconds * (float)rate);
    float* mono = static_cast<float*>(std::malloc(frames * sizeof(float)));
    uint32_t noise = 12345;
    for (uint64_t k = 0; k < frames; k++) {
        const float t = (float)k / (float)rate;
        const float inBeat = std::fmod(t, beat);
        const float offBeat = std::fmod(t + beat * 0.5f, beat);
        noise = noise * 1664525u + 1013904223u;
        const float hiss = ((float)(noise >> 9) / (float)(1u << 23) - 0.5f);
        const float level = t < 20.0f ? 0.5f : 0.9f;
        mono[k] = level * (std::sin(6.2831853f * 55.0f * inBeat) * std::exp(-inBeat * 9.0f) +
                           0.3f * hiss * std::exp(-offBeat * 40.0f));
    }
    g_audio.decodedMono = mono;
    g_audio.decodedFrames = frames;
    g_audio.decodedSampleRate = rate;
    g_audio.sourceMode = 1;
    g_audio.paused = true;
    g_audio.duration = seconds;
    g_audio.playbackPosition = 10.5f;
    audioAnalyzeBuffer(mono, frames, rate);
}

void setUpTimeline(void*)
{
    demoSong();
    g_showTimeline = true;
    g_timelineDuration = 40.0f;
    g_tlShowAnalysisMid = true;
    tlAddBlock("factory:2", 0.0f, 8.0f);
    tlAddBlock("factory:7", 8.0f, 8.0f);
    g_timelineBlocks.back().morphDuration = 3.0f;
    g_timelinePosition = 16.0f;
    tlAddCurrentSnapshot();
    tlAddBlock("factory:12", 21.0f, 9.0f);
    g_timelineBlocks.back().morphIn = false;
    tlAddBlock("user:Night Drive.json", 30.0f, 10.0f);
    g_timelineSelectedBlock = g_timelineBlocks[1].id;
    g_timelinePosition = 7.2f;
}

TEST(TimelineShot, DemoTimelineWithAudioLanes)
{
    TempDir work;
    ASSERT_FALSE(work.str().empty());
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    const std::string shot = std::string(KESTA_BINARY_DIR) + "/ui_shot_timeline.png";
    std::error_code ec;
    fs::remove(shot, ec);
    AppRunOptions options;
    options.windowWidth = 1280;
    options.windowHeight = 720;
    options.screenshotPath = shot.c_str();
    options.onStarted = setUpTimeline;
    options.onFrame = [](int, void*) { shotNoteFrame(); };
    options.onEnd = [](void*) { shotPrintNotes(); }; // (the process may end in shutdown)
    // 50 ms a frame on the program's clock (support/app_run.h), four frames
    // at least, then until the picture is drawn with its own programs.
    static const char* const WATCHED[] = {KESTA_WIN_TIMELINE};
    ChildResult r = runInChild(
        [&] {
            shotWatchWindows(WATCHED, 1);
            return runAppUntilSettled(options, 50, 4);
        },
        work.str().c_str());
    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectWindowInShot(r.output, 0, shot, "timeline window");
    printf("[Test] window screenshot: %s\n", shot.c_str());
}

} // namespace
