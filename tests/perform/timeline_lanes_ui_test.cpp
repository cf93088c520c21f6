// The timeline's audio lanes and its audio coupling in a headless UI: the
// fit to the loaded file, the waveform on the timeline's time axis (built per
// zoomed width, not per scroll), the analysis lane with its divider, bars and
// beat markers.
#include "perform/timeline_fixture.h"

#include <cstdlib>
#include <vector>

#include "support/ui_harness.h"
#include "ui/timeline_panel.h"

using namespace tltest;

namespace {

void body()
{
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    DrawTimelinePanel();
}

class TimelineLanesUi : public TimelineTest {
protected:
    UiHarness ui{1000, 500};
    std::vector<float> bass, mid;
    std::vector<uint8_t> beats;

    void SetUp() override
    {
        TimelineTest::SetUp();
        g_showTimeline = true;
        g_tlLastAudioDuration = 0.0f;
        ui.frame(body);
    }
    void TearDown() override
    {
        std::free(g_audio.decodedMono);
        g_audio.decodedMono = nullptr;
        g_audio.decodedFrames = 0;
        g_analysis = SongAnalysis();
        g_tlLastAudioDuration = 0.0f;
        TimelineTest::TearDown();
    }
    const TimelinePanelFrame& f() const { return tlPanelLastFrame(); }

    // A decoded file of `seconds`: silence with a loud second from 5 s on.
    void decodedSong(float seconds)
    {
        const int rate = AUDIO_SAMPLE_RATE;
        const uint64_t frames = (uint64_t)(seconds * (float)rate);
        float* mono = static_cast<float*>(std::calloc(frames, sizeof(float)));
        for (uint64_t k = 5 * (uint64_t)rate; k < 6 * (uint64_t)rate && k < frames; k++)
            mono[k] = (k / 50) % 2 ? 0.9f : -0.9f;
        g_audio.decodedMono = mono;
        g_audio.decodedFrames = frames;
        g_audio.decodedSampleRate = rate;
        FakeAudio a;
        a.sourceMode = 1;
        a.duration = seconds;
        a.playbackPosition = 0.0f;
        a.apply();
    }
    // An analysis of `seconds` at 60 frames a second with every bass value v
    // and one beat at 5 s.
    void analysis(float seconds, float v)
    {
        const int n = (int)(seconds * 60.0f) + 1;
        bass.assign((size_t)n, v);
        mid.assign((size_t)n, v);
        beats.assign((size_t)n, 0);
        beats[300] = 1;
        g_analysis = SongAnalysis();
        g_analysis.frameCount = n;
        g_analysis.framesPerSecond = 60;
        g_analysis.duration = seconds;
        g_analysis.bpm = 128.0f;
        g_analysis.bass = bass.data();
        g_analysis.mid = mid.data();
        g_analysis.beats = beats.data();
        g_analysis.ready = true;
    }
};

} // namespace

TEST_F(TimelineLanesUi, TheTimelineFitsTheAudioFile)
{
    EXPECT_EQ(f().sync.x, 0.0f) << "no audio file: no Sync box";
    FakeAudio a;
    a.sourceMode = 1;
    a.duration = 95.0f;
    a.apply();
    g_tlWaveformDirty = false;
    ui.frame(body);
    EXPECT_EQ(g_timelineDuration, 95.0f) << "a new file refits the timeline when the window is drawn";
    EXPECT_TRUE(g_tlWaveformDirty);
    EXPECT_GT(f().sync.x, 0.0f);
    EXPECT_FALSE(f().fitShown);

    g_timelineDuration = 60.0f;
    ui.frame(body);
    ASSERT_TRUE(f().fitShown);
    ui.click(f().fit, body);
    EXPECT_EQ(g_timelineDuration, 95.0f);

    // A second file within a second of the first: no refit, and within half
    // a second: no Fit button.
    g_audio.duration = 95.5f;
    ui.frame(body);
    EXPECT_EQ(g_timelineDuration, 95.0f);
    EXPECT_FALSE(f().fitShown);
}

TEST_F(TimelineLanesUi, WaveformLiesOnTheTimelinesTimeAxis)
{
    // A 10 s song on a 20 s timeline covers the first half of the track, and
    // its loud second sits under the timeline's 5 s mark.
    decodedSong(10.0f);
    ui.frame(body);
    g_timelineDuration = 20.0f;
    ui.frame(body);
    const float pps = f().pps;
    EXPECT_EQ(g_tlWaveformSamples, (int)(10.0f * pps));
    EXPECT_FALSE(g_tlWaveformDirty);
    EXPECT_EQ(f().firstWaveformX, f().x0);
    EXPECT_EQ(f().waveformLines, g_tlWaveformSamples);
    auto loud = [](int i) { return g_tlWaveform[(size_t)i].max > 0.8f; };
    EXPECT_FALSE(loud((int)(4.9f * pps)));
    EXPECT_TRUE(loud((int)(5.5f * pps)));
    EXPECT_FALSE(loud((int)(6.1f * pps)));
    EXPECT_NEAR(f().x0 + (float)(int)(5.5f * pps), f().x0 + tlTimeToPixel(5.5f, f().w), 1.0f);

    // Scrolling keeps the points; zooming rebuilds them.
    g_timelineZoom = 3.0f;
    ui.frame(body);
    const int zoomed = g_tlWaveformSamples;
    EXPECT_EQ(zoomed, (int)(10.0f * f().pps));
    g_tlWaveform[0].min = 42.0f;
    g_timelineScrollX = 150.0f;
    ui.frame(body);
    EXPECT_EQ(g_tlWaveform[0].min, 42.0f) << "scrolling does not rebuild";
    EXPECT_EQ(f().firstWaveformX, f().x0 - 150.0f);
    g_timelineZoom = 2.0f;
    ui.frame(body);
    EXPECT_NE(g_tlWaveform[0].min, 42.0f);

    // The microphone shows no waveform, even with a file decoded before.
    g_audio.sourceMode = 2;
    ui.frame(body);
    EXPECT_EQ(f().waveformLines, 0);

    // The whole file spread over the points, when no time axis is given.
    tlBuildWaveform(0);
    EXPECT_EQ(g_tlWaveformSamples, 800);
    EXPECT_TRUE(g_tlWaveform[440].max > 0.8f); // 5.5 s of 10 s
}

TEST_F(TimelineLanesUi, AnalysisLaneDividerBarsAndBeats)
{
    analysis(30.0f, 1.0f);
    ui.frame(body);
    ASSERT_TRUE(f().laneShown);
    EXPECT_EQ(f().laneH, 40.0f);
    EXPECT_GT(f().analysisBars, 100) << "one bar per pixel column";
    EXPECT_LE(f().analysisBars, (int)f().w + 1);
    EXPECT_EQ(f().beatMarkers, 1);

    // Dragging the divider up 30 pixels makes the lane 70 high; it stays
    // between 20 and 60 % of the canvas.
    const ImVec2 divider(f().x0 + 100.0f, f().trackBottom + 3.0f);
    ui.drag(divider, ImVec2(divider.x, divider.y - 30.0f), 3, body);
    EXPECT_FLOAT_EQ(g_tlAnalysisHeight, 70.0f);
    EXPECT_EQ(g_timelinePosition, 0.0f) << "a press on the divider does not scrub";
    ui.frame(body);
    const ImVec2 d2(f().x0 + 100.0f, f().trackBottom + 3.0f);
    ui.drag(d2, ImVec2(d2.x, d2.y - 400.0f), 3, body);
    EXPECT_FLOAT_EQ(g_tlAnalysisHeight, 0.6f * f().h);
    ui.frame(body);
    const ImVec2 d3(f().x0 + 100.0f, f().trackBottom + 3.0f);
    ui.drag(d3, ImVec2(d3.x, d3.y + 400.0f), 3, body);
    EXPECT_FLOAT_EQ(g_tlAnalysisHeight, 20.0f);

    // Values too small for a whole pixel draw nothing.
    analysis(30.0f, 0.005f);
    ui.frame(body);
    EXPECT_EQ(f().analysisBars, 0);

    // With every toggle off the lane and its divider go, and the blocks take
    // the height.
    const float trackH = f().trackH;
    g_tlShowAnalysisBass = g_tlShowAnalysisBeats = false;
    ui.frame(body);
    EXPECT_FALSE(f().laneShown);
    EXPECT_FLOAT_EQ(f().trackH, trackH + 20.0f + 6.0f);
}
