// Audio panel logic without a UI: the spectrum curve builder and the tempo
// taken over from a whole-song analysis.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "input/audio.h"
#include "input/audio_fixtures.h"
#include "ui/audio_panel.h"
#include "input/song_analysis.h"
#include "input/tempo.h"

TEST(SpectrumCurves, SplitIntoThreeJoinedCurvesOnASquareScale)
{
    static float spectrum[1024];
    for (int k = 0; k < 1024; k++)
        spectrum[k] = 0.5f * (float)k / 1023.0f;
    static SpectrumCurves c;
    audioBuildSpectrumCurves(spectrum, 1024, 2.0f, &c);
    // 45 bass samples (m < 0.25), 54 mid (m < 0.55) plus the joint, and the
    // high curve stops at 64 points (m = 162/180, 6480 Hz) with no room left
    // for its joint.
    ASSERT_EQ(c.bassCount, 45);
    ASSERT_EQ(c.midCount, 55);
    ASSERT_EQ(c.highCount, 64);
    EXPECT_EQ(c.xBass[0], 0.0f);
    EXPECT_FLOAT_EQ(c.yBass[0], 1.0f / 1023.0f); // bin 1 times the gain
    EXPECT_EQ(c.xMid[0], c.xBass[44]);
    EXPECT_EQ(c.yMid[0], c.yBass[44]);
    float m45 = 45.0f / 180.0f;
    EXPECT_FLOAT_EQ(c.xMid[1], m45 * m45 * 8000.0f);
    float m99 = 99.0f / 180.0f;
    EXPECT_FLOAT_EQ(c.xHigh[0], m99 * m99 * 8000.0f);
    EXPECT_NEAR(c.xHigh[63], 6480.0f, 0.01f);
    int bin162 = (int)(0.9f * 0.9f * 1022.0f) + 1;
    EXPECT_FLOAT_EQ(c.yHigh[63], (float)bin162 / 1023.0f);
    // x rises along each curve; y never exceeds 1.
    for (int i = 1; i < c.midCount; i++)
        EXPECT_GT(c.xMid[i], c.xMid[i - 1]) << i;

    audioBuildSpectrumCurves(spectrum, 1024, 50.0f, &c);
    for (int i = 0; i < c.highCount; i++)
        EXPECT_LE(c.yHigh[i], 1.0f);
    EXPECT_EQ(c.yHigh[63], 1.0f);

    // A short spectrum: bins stay inside it.
    static float small[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    audioBuildSpectrumCurves(small, 8, 0.1f, &c);
    EXPECT_FLOAT_EQ(c.yHigh[c.highCount - 1], 0.5f); // (int)(0.81 * 6) + 1 = bin 5
    for (int i = 0; i < c.highCount; i++)
        EXPECT_LE(c.yHigh[i], 0.7f);
    // Nothing to draw from no spectrum.
    audioBuildSpectrumCurves(spectrum, 1, 1.0f, &c);
    EXPECT_EQ(c.bassCount + c.midCount + c.highCount, 0);
    audioBuildSpectrumCurves(nullptr, 1024, 1.0f, &c);
    EXPECT_EQ(c.bassCount + c.midCount + c.highCount, 0);
}

// Clicks every `period` seconds from 0.1 s for `seconds`.
static std::string clickTrack(const TempDir& dir, const char* name, double period, double seconds)
{
    char expr[256];
    snprintf(expr, sizeof expr,
             "aevalsrc=exprs=0.8*sin(2*PI*60*t)*exp(-40*mod(t-0.1+%.6f\\,%.6f))+0.05*sin(2*PI*3000*t)", period, period);
    return makeAudioFile(dir, name, expr, 44100, seconds);
}

TEST(AudioPanelAnalysis, SongTempoIsAdoptedOnlyInsideItsRange)
{
    TempDir dir;
    std::string at128 = clickTrack(dir, "t128.wav", 60.0 / 128.0, 15.0); // 32 clicks
    std::string at260 = clickTrack(dir, "t260.wav", 60.0 / 260.0, 12.0); // 52 clicks
    ASSERT_FALSE(at128.empty());
    ASSERT_FALSE(at260.empty());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audioInit();

    g_bpm = 100.0f;
    g_bpmEnabled = false;
    ASSERT_EQ(audioLoadFile(at260.c_str()), 1);
    audioAnalyzeSongAndAdoptTempo();
    ASSERT_TRUE(g_analysis.ready);
    EXPECT_NEAR(g_analysis.bpm, 260.0f, 2.0f);
    EXPECT_EQ(g_bpm, 100.0f);
    EXPECT_FALSE(g_bpmEnabled);

    ASSERT_EQ(audioLoadFile(at128.c_str()), 1);
    audioAnalyzeSongAndAdoptTempo();
    ASSERT_TRUE(g_analysis.ready);
    EXPECT_EQ(g_analysis.beatCount, 32);
    EXPECT_FLOAT_EQ(g_bpm, 128.0f);
    EXPECT_TRUE(g_bpmEnabled);
    audioShutdown();
    g_bpm = 120.0f;
    g_bpmEnabled = false;
}
