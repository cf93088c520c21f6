#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "app/frame_loop.h"
#include "app/viewport.h"
#include "core/toast.h"
#include "input/audio.h"
#include "perform/timeline.h"
#include "state/layer_state.h"
#include "ui/panels.h"

// Easing 3 ("Saw Up") is the identity, so the zoom follows the phase.
constexpr int LINEAR = 3;

TEST(AutoZoom, FreeModeGrowsByRateDecadesAndStopsAtOne)
{
    float phase = 0.0f;
    EXPECT_NEAR(autoZoomAdvance(2.0f, 20.0f, 0, 0.05f, 1, 1e10f, &phase, LINEAR), 20.0f, 1e-3f);
    EXPECT_FLOAT_EQ(autoZoomAdvance(5.0f, 100.0f, 0, -0.05f, 1, 1e10f, &phase, LINEAR), 1.0f);
    EXPECT_FLOAT_EQ(autoZoomAdvance(0.5f, 0.0f, 0, 0.05f, 1, 1e10f, &phase, LINEAR), 1.0f);
    EXPECT_FLOAT_EQ(phase, 0.0f); // Free mode leaves the phase alone
}

TEST(AutoZoom, FreeZoomStopsAtTheTopOfTheMaxRangeInsteadOfInfinity)
{
    float phase = 0.0f;
    float z = 1.0f;
    for (int i = 0; i < 40000; i++) // 0.2 decades/s for 666 s at 60 fps
        z = autoZoomAdvance(z, 1.0f / 60.0f, 0, 0.2f, 1, 1e10f, &phase, LINEAR);
    EXPECT_TRUE(std::isfinite(z));
    EXPECT_FLOAT_EQ(z, 1e30f);
    EXPECT_FLOAT_EQ(autoZoomAdvance(2.0f, 1.0f, 0, 1e6f, 1, 1e10f, &phase, LINEAR), 1e30f);   // a huge typed rate
    EXPECT_FLOAT_EQ(autoZoomAdvance(1e35f, 1.0f, 0, 0.05f, 1, 1e10f, &phase, LINEAR), 1e35f); // kept, not pulled down
    EXPECT_LT(autoZoomAdvance(1e35f, 1.0f, 0, -0.05f, 1, 1e10f, &phase, LINEAR), 1e35f);      // and zooms out as before
}

TEST(AutoZoom, BounceTripTakesOneOverRateAndLoopJumpsBack)
{
    struct Step {
        float dt;
        float log10Zoom;
    };
    // Bounce at the initial rate 0.05 between 1 and 1e10: 20 s up and back.
    const Step BOUNCE[] = {{5, 5.0f}, {5, 9.999f}, {5, 5.0f}, {5, 0.0f}};
    float phase = 0.0f;
    for (const Step& s : BOUNCE)
        EXPECT_NEAR(std::log10(autoZoomAdvance(1.0f, s.dt, 1, 0.05f, 1, 1e10f, &phase, LINEAR)), s.log10Zoom, 1e-3f);
    EXPECT_NEAR(phase, 1.0f, 1e-5f); // stored without wrapping

    // Loop: 20 s cover one trip up, then back to the minimum.
    const Step LOOP[] = {{10, 5.0f}, {9.9f, 9.95f}, {0.1f, 0.0f}};
    phase = 0.0f;
    for (const Step& s : LOOP)
        EXPECT_NEAR(std::log10(autoZoomAdvance(1.0f, s.dt, 2, -0.05f, 1, 1e10f, &phase, LINEAR)), s.log10Zoom, 2e-3f);
}

TEST(AutoZoom, IterationCountsAreRaisedNeverLowered)
{
    EXPECT_EQ(fractalIterationsForZoom(1.0f), 64);
    EXPECT_EQ(fractalIterationsForZoom(0.2f), 64);
    EXPECT_EQ(fractalIterationsForZoom(1e6f), 664);
    EXPECT_EQ(fractalIterationsForZoom(INFINITY), 16384);

    LayerState saved[4];
    memcpy(saved, layers, sizeof(saved));
    int savedCount = layerCount;
    layerCount = 3;
    layers[0].enabled = true;
    layers[0].type = 20;
    layers[0].iter = 100;
    layers[1].enabled = true;
    layers[1].type = 23;
    layers[1].iter = 5000;
    layers[2].enabled = false;
    layers[2].type = 21;
    layers[2].iter = 100;
    layers[3].enabled = true;
    layers[3].type = 22;
    layers[3].iter = 100; // beyond layerCount
    raiseFractalIterations(1e6f);
    EXPECT_EQ(layers[0].iter, 664);
    EXPECT_EQ(layers[1].iter, 5000);
    EXPECT_EQ(layers[2].iter, 100);
    EXPECT_EQ(layers[3].iter, 100);
    layers[0].type = 11;
    layers[0].iter = 100; // not a fractal type
    raiseFractalIterations(1e6f);
    EXPECT_EQ(layers[0].iter, 100);
    memcpy(layers, saved, sizeof(saved));
    layerCount = savedCount;
}

TEST(FreqSweep, TenfoldEveryTwoSecondsWrappingToOneHundredth)
{
    EXPECT_NEAR(freqSweepAdvance(1.0f, 2.0f), 10.0f, 1e-4f);
    EXPECT_NEAR(freqSweepAdvance(0.0f, 0.0f), 0.01f, 1e-7f);  // freq 0 starts at 0.01
    EXPECT_NEAR(freqSweepAdvance(1e30f, 0.1f), 0.01f, 1e-7f); // past 1e30 wraps
}

TEST(SceneStep, StallsBecomeOneSixtiethAndBackwardsBecomesZero)
{
    clockSceneStepReset();
    EXPECT_NEAR(sceneStepDt(1.0f, 0.98f), 0.02f, 1e-6f);
    EXPECT_FLOAT_EQ(sceneStepDt(1.0f, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(sceneStepDt(3.0f, 1.0f), 0.016f);
    EXPECT_FLOAT_EQ(sceneStepDt(5.0f, 5.0f), 0.0f); // paused: t stands still
}

TEST(DroppedFile, AudioExtensionsIgnoreCaseAndNamesDropTheFolder)
{
    struct Case {
        const char* path;
        bool audio;
        const char* name;
    };
    const Case CASES[] = {
        {"/home/me/Song.MP3", true, "Song.MP3"}, {"C:\\music\\take.Flac", true, "take.Flac"},
        {"a/b\\c.wav", true, "c.wav"},           {"track.ogg", true, "track.ogg"},
        {"notes.txt", false, "notes.txt"},       {"/music.mp3/readme", false, "readme"},
        {"noextension", false, "noextension"},   {"weird.mp3.bak", false, "weird.mp3.bak"},
    };
    for (const Case& c : CASES) {
        EXPECT_EQ(isAudioFileName(c.path), c.audio) << c.path;
        EXPECT_STREQ(audioDisplayName(c.path), c.name) << c.path;
    }
    EXPECT_FALSE(isAudioFileName(nullptr));
}

TEST(DroppedFile, AudioDropShowsPanelAndToastOtherFilesDoNothing)
{
    ToastClear();
    g_showAudioPanel = false;
    g_tlWaveformDirty = false;
    g_audioPath[0] = 0;

    EXPECT_FALSE(frameHandleDroppedFile("/tmp/readme.txt"));
    EXPECT_EQ(g_toastCount, 0);
    EXPECT_FALSE(g_showAudioPanel);

    // The file does not exist: the load fails and says so in a warning; the
    // panel still shows.
    EXPECT_TRUE(frameHandleDroppedFile("/tmp/kesta-missing/Song.MP3"));
    EXPECT_STREQ(g_audioPath, "/tmp/kesta-missing/Song.MP3");
    EXPECT_TRUE(g_showAudioPanel);
    EXPECT_TRUE(g_tlWaveformDirty);
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_NE(strstr(g_toasts[0].text, "Song.MP3"), nullptr);
    EXPECT_NE(strncmp(g_toasts[0].text, "Audio: ", 7), 0); // never reported as loaded
    EXPECT_EQ(g_toasts[0].type, NOTIFY_WARNING);

    // A path longer than the buffer is cut, never overflows; a "%" in the
    // name is shown as it is.
    std::string longPath = "/" + std::string(700, 'x') + "/100%s.wav";
    EXPECT_TRUE(frameHandleDroppedFile(longPath.c_str()));
    EXPECT_EQ(strlen(g_audioPath), sizeof(g_audioPath) - 1);
    EXPECT_NE(strstr(g_toasts[1].text, "100%s.wav"), nullptr);
    ToastClear();
}
