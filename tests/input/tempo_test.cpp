#include <gtest/gtest.h>

#include <cmath>

#include "input/tempo.h"

namespace {

void resetTempo()
{
    g_bpm = 120.0f;
    g_bpmEnabled = false;
    g_bpmPulseValue = 0.0f;
    g_tapCount = 0;
    g_lastTapTime = 0.0f;
}

} // namespace

TEST(TapTempo, SeriesSetsTempoFromTheFourthTap)
{
    struct Case {
        float interval;
        int taps;
        float wantBpm;
    };
    const Case cases[] = {
        {500.0f, 3, 77.0f},   // three taps change nothing
        {400.0f, 3, 77.0f},
        {500.0f, 4, 120.0f},
        {400.0f, 10, 150.0f}, // last eight kept
        {100.0f, 4, 300.0f},  // 600 clamped
        {1900.0f, 4, 31.578947f},
    };
    for (const Case& c : cases) {
        resetTempo();
        g_bpm = 77.0f;
        for (int k = 0; k < c.taps; k++)
            tapBPM(1000.0f + c.interval * (float)k);
        EXPECT_NEAR(g_bpm, c.wantBpm, 1e-3) << c.interval << " x" << c.taps;
    }
}

TEST(TapTempo, PauseLongerThanTwoSecondsStartsOver)
{
    resetTempo();
    tapBPM(0);
    tapBPM(500);
    tapBPM(1000);
    tapBPM(3001); // 2001 ms later: a new series
    EXPECT_EQ(g_tapCount, 1);
    EXPECT_FLOAT_EQ(g_bpm, 120.0f);
    tapBPM(5001); // exactly 2000 ms later: same series
    EXPECT_EQ(g_tapCount, 2);
}

TEST(TempoClock, PulseAndNonPositiveTempo)
{
    resetTempo();
    processBPM(10.0f); // sync off: pulse untouched
    EXPECT_EQ(g_bpmPulseValue, 0.0f);
    g_bpmEnabled = true;
    processBPM(1000.0f); // start of a 500 ms beat
    EXPECT_EQ(g_bpmPulseValue, 1.0f);
    processBPM(1250.0f);
    EXPECT_FLOAT_EQ(g_bpmPulseValue, 0.9f);

    // A tempo of 0 or below (e.g. from a scene file) must not stall the clock.
    for (float bpm : {0.0f, -60.0f, NAN}) {
        g_bpm = bpm;
        g_bpmPulseValue = 0.5f;
        processBPM(12345.0f);
        EXPECT_TRUE(std::isfinite(g_bpmPulseValue)) << bpm;
        EXPECT_TRUE(std::isfinite(getBPMSyncSpeed(4))) << bpm;
    }
    g_bpm = 120.0f;
    EXPECT_FLOAT_EQ(getBPMSyncSpeed(4), 2.0f);
    EXPECT_FLOAT_EQ(getBPMSyncSpeed(0), 0.125f);
    EXPECT_FLOAT_EQ(getBPMSyncSpeed(14), 2.0f);
}
