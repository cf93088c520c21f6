// The step of the step-driven parts on the program clock: real time at any
// steady frame rate, a fixed small step for a stall.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/clock.h"

namespace {

uint32_t g_nowMs = 0;
uint32_t testClock() { return g_nowMs; }

// Frames on an injected program clock: each frame reads the clock and takes
// the step since the frame before, as the frame loop does.
class ClockStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nowMs = 1000;
        sceneSetClock(testClock);
        clockSceneStepReset();
        last = sceneClockSeconds();
    }
    void TearDown() override { sceneSetClock(nullptr); }

    // Advances the clock by ms and returns the frame's step.
    float frame(uint32_t ms)
    {
        g_nowMs += ms;
        const float t = sceneClockSeconds();
        const float dt = clockSceneStep(t, last);
        last = t;
        return dt;
    }

    float last = 0.0f;
};

TEST_F(ClockStep, SteadySlowFramesKeepRealTime)
{
    // A CPU renderer's heavy scenes: steady 2 to 10 frames a second, and
    // frames of uneven length around 14 a second. Twenty seconds of frames
    // advance the step-driven parts by twenty seconds.
    struct Case {
        const char* name;
        std::vector<uint32_t> pattern; // frame lengths in ms, repeated
    };
    const Case CASES[] = {
        {"2 fps", {500}},
        {"5 fps", {200}},
        {"7 fps", {143}},
        {"10 fps", {100}},
        {"uneven, about 14 fps", {30, 110, 45, 95, 60, 150, 12}},
        {"uneven, about 3 fps", {180, 420, 260, 480}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        SetUp();
        double advanced = 0.0, elapsed = 0.0;
        for (size_t i = 0; elapsed < 20.0; i++) {
            const uint32_t ms = c.pattern[i % c.pattern.size()];
            advanced += frame(ms);
            elapsed += ms / 1000.0;
        }
        EXPECT_NEAR(advanced, elapsed, 0.01);
    }
}

TEST_F(ClockStep, AStallIsOneSmallStepButALastingSlowdownIsRealTime)
{
    // Sixty frames a second, then a stall of 2 s: the step-driven parts get
    // 0.016 s for it, and the frames after it their own length again.
    for (int i = 0; i < 120; i++)
        ASSERT_NEAR(frame(16), 0.016f, 1e-4f);
    EXPECT_FLOAT_EQ(frame(2000), CLOCK_STALL_STEP_S);
    EXPECT_NEAR(frame(16), 0.016f, 1e-4f);
    // A step just over the stall floor, many times the usual one, is a
    // stall; one at the floor is not.
    EXPECT_FLOAT_EQ(frame(501), CLOCK_STALL_STEP_S);
    EXPECT_NEAR(frame(500), 0.5f, 1e-4f);

    // The rate drops to one frame a second for good: once most recent steps
    // are that long, each one is taken as it is.
    int stalls = 0;
    for (int i = 0; i < CLOCK_STEP_HISTORY; i++)
        stalls += frame(1000) == CLOCK_STALL_STEP_S;
    EXPECT_LE(stalls, CLOCK_STEP_HISTORY / 2 + 1);
    for (int i = 0; i < 10; i++)
        EXPECT_NEAR(frame(1000), 1.0f, 1e-4f);
    // At that rate a step of 3 s is no stall; one of 5 s is.
    EXPECT_NEAR(frame(3000), 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(frame(5000), CLOCK_STALL_STEP_S);
}

TEST_F(ClockStep, NoStepWhenTimeStandsStillOrGoesBack)
{
    for (int i = 0; i < 20; i++)
        frame(16);
    EXPECT_FLOAT_EQ(frame(0), 0.0f) << "paused: the scene time stands still";
    EXPECT_FLOAT_EQ(clockSceneStep(1.0f, 2.0f), 0.0f);
    // A long pause remembers no zero steps: the first frame after it is
    // still judged against the frames before.
    for (int i = 0; i < 100; i++)
        frame(0);
    EXPECT_NEAR(frame(16), 0.016f, 1e-4f);
    EXPECT_FLOAT_EQ(frame(2000), CLOCK_STALL_STEP_S);
}

} // namespace

TEST(ClockShowStep, FollowsTheClockAcrossSlowFramesButNotAStoppedMachine)
{
    // What the stall rule drops at one frame a second (a program's first
    // draw of several seconds) the timeline keeps; only a step beyond the
    // machine-stall limit is cut, whatever came before it.
    clockSceneStepReset();
    for (int i = 0; i < 20; i++)
        clockSceneStep((float)(i + 1), (float)i);
    EXPECT_FLOAT_EQ(clockSceneStep(26.0f, 20.0f), CLOCK_STALL_STEP_S) << "the stall rule's step";
    const struct {
        float lastT, t, step;
    } CASES[] = {
        {20.0f, 26.0f, 6.0f},
        {10.0f, 11.0f, 1.0f},
        {10.0f, 10.0f + CLOCK_MACHINE_STALL_S, CLOCK_MACHINE_STALL_S},
        {10.0f, 70.0f, CLOCK_STALL_STEP_S},
        {5.0f, 5.0f, 0.0f},
        {5.0f, 4.0f, 0.0f},
    };
    for (const auto& c : CASES)
        EXPECT_FLOAT_EQ(clockShowStep(c.t, c.lastT), c.step) << c.lastT << " to " << c.t;
}
