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
        {500.0f, 3, 77.0f},                                                  // three taps change nothing
        {400.0f, 3, 77.0f},       {500.0f, 4, 120.0f}, {400.0f, 10, 150.0f}, // last eight kept
        {100.0f, 4, 300.0f},                                                 // 600 clamped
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

TEST(TapTempo, EighthTapOnFollowsTheLastSevenIntervals)
{
    resetTempo();
    // Seven taps 500 ms apart, then three 400 ms apart.
    float t = 0.0f;
    for (int k = 0; k < 7; k++, t += 500.0f)
        tapBPM(t);
    EXPECT_FLOAT_EQ(g_bpm, 120.0f);
    EXPECT_EQ(g_tapCount, 7);
    t -= 100.0f;
    for (int k = 0; k < 3; k++, t += 400.0f)
        tapBPM(t);
    EXPECT_EQ(g_tapCount, 8);
    // Kept: 1000, 1500, 2000, 2500, 3000, 3400, 3800, 4200 -> 3200 / 7 ms.
    EXPECT_FLOAT_EQ(g_tapTimes[0], 1000.0f);
    EXPECT_FLOAT_EQ(g_tapTimes[7], 4200.0f);
    EXPECT_NEAR(g_bpm, 60000.0f / (3200.0f / 7.0f), 1e-3f);
    // Taps at the same instant give no tempo (mean 0): the tempo stays.
    resetTempo();
    for (int k = 0; k < 5; k++)
        tapBPM(100.0f);
    EXPECT_FLOAT_EQ(g_bpm, 120.0f);
}

TEST(TempoClock, PulseHoldsForTheFirstFivePercentThenDecays)
{
    resetTempo();
    processBPM(10.0f); // sync off: the pulse keeps its value
    EXPECT_EQ(g_bpmPulseValue, 0.0f);
    g_bpmPulseValue = 0.42f;
    processBPM(1000.0f);
    EXPECT_EQ(g_bpmPulseValue, 0.42f);

    g_bpmEnabled = true; // 120 BPM: 500 ms beats, the first 25 ms hold the pulse
    struct Step {
        float nowMs;
        float pulse;
    };
    const Step steps[] = {
        {1000.0f, 1.0f},   {1024.0f, 1.0f}, {1025.0f, 0.9f}, {1250.0f, 0.81f},
        {1499.0f, 0.729f}, {1500.0f, 1.0f}, {1600.0f, 0.9f},
    };
    for (const Step& st : steps) {
        processBPM(st.nowMs);
        EXPECT_NEAR(g_bpmPulseValue, st.pulse, 1e-5f) << st.nowMs;
    }
    // The decay ends at 0 once below 0.001.
    g_bpmPulseValue = 0.0011f;
    processBPM(1700.0f);
    EXPECT_EQ(g_bpmPulseValue, 0.0f);
}

TEST(TempoClock, NonPositiveTempoCannotStallTheClock)
{
    // A tempo of 0 or below (e.g. from a scene file) is taken as 20 BPM: the
    // pulse still rises and falls within each 3 s beat.
    resetTempo();
    g_bpmEnabled = true;
    for (float bpm : {0.0f, -60.0f, NAN, 1e-30f}) {
        g_bpm = bpm;
        processBPM(30000.0f); // start of a beat at 20 BPM
        EXPECT_EQ(g_bpmPulseValue, 1.0f) << bpm;
        processBPM(31500.0f); // mid-beat
        EXPECT_NEAR(g_bpmPulseValue, 0.9f, 1e-6f) << bpm;
        EXPECT_TRUE(std::isfinite(getBPMSyncSpeed(4))) << bpm;
        EXPECT_NEAR(getBPMSyncSpeed(4), 1.0f / 3.0f, 1e-6f) << bpm;
    }
}

TEST(TempoClock, BeatDivisionRates)
{
    resetTempo();
    EXPECT_FLOAT_EQ(getBPMSyncSpeed(4), 2.0f);   // one beat at 120
    EXPECT_FLOAT_EQ(getBPMSyncSpeed(0), 0.125f); // 16 beats
    EXPECT_FLOAT_EQ(getBPMSyncSpeed(14), 2.0f);  // out of range: one beat
    EXPECT_FLOAT_EQ(getBPMSyncSpeed(-1), 2.0f);
    EXPECT_NEAR(getBPMSyncSpeed(13), 2.0f / 1.5f, 1e-6f); // one and a half beats
    g_bpm = 10.0f;                                        // below the control's range: rated as 20 BPM
    EXPECT_NEAR(getBPMSyncSpeed(4), 1.0f / 3.0f, 1e-6f);
}
