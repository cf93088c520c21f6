// The debug statistics and the automatic quality controller on sequences of
// frame times: the cap while the view moves slowly, its release at rest,
// auto quality off, and the frame-rate figures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/render_graph.h"
#include "state/view_state.h"
#include "ui/debug_overlay.h"

namespace {

class DebugStats : public ::testing::Test {
protected:
    void SetUp() override
    {
        debugStatsReset();
        qualityIterLimit = 0;
        autoQuality = true;
        resolutionMultiplier = 1;
        centerX = centerY = 0.0;
        zoom = 1.0f;
    }
    void TearDown() override
    {
        qualityIterLimit = 0;
        autoQuality = true;
        resolutionMultiplier = 1;
        centerX = centerY = 0.0;
        zoom = 1.0f;
    }
    float t = 0.0f;
    // One frame of frameMs in which the view pans (or rests).
    void step(float frameMs, bool pan)
    {
        if (pan)
            centerX += 0.01;
        t += frameMs / 1000.0f;
        debugStatsStep(frameMs, t);
    }
};

TEST_F(DebugStats, SlowMovesCapTheIterationsAndRestLiftsTheCapStepByStep)
{
    resolutionMultiplier = 2;
    step(1000.0f / 1.5f, true); // the move is seen
    step(1000.0f / 1.5f, true); // ... and acted on at 1.5 fps
    EXPECT_EQ(qualityIterLimit, 128);
    EXPECT_EQ(resolutionMultiplier, 1);
    // At rest the cap doubles once per 0.3 s: 100-ms frames, a step every 4th.
    step(1000.0f / 1.5f, false); // the last move's velocity is still seen
    EXPECT_EQ(qualityIterLimit, 128);
    const int caps[] = {256, 512, 1024, 2048, 4096, 8192, 16384, 0};
    for (int cap : caps) {
        for (int i = 0; i < 3; i++)
            step(100.0f, false);
        EXPECT_NE(qualityIterLimit, cap);
        step(100.0f, false);
        EXPECT_EQ(qualityIterLimit, cap);
    }
    EXPECT_EQ(resolutionMultiplier, 1) << "never raised again";
}

TEST_F(DebugStats, FrameRateBandsWhileMoving)
{
    struct Case {
        float fps;
        int cap;
    };
    for (const Case c : {Case{1.0f, 128}, Case{3.0f, 256}, Case{10.0f, 512}, Case{30.0f, 0}, Case{0.05f, 0}}) {
        SetUp();
        step(1000.0f / c.fps, true);
        step(1000.0f / c.fps, true);
        EXPECT_EQ(qualityIterLimit, c.cap) << c.fps << " fps";
    }
    // A frame time of 0 counts as 0 fps: no change while moving, and the
    // statistics skip it.
    SetUp();
    qualityIterLimit = 512;
    step(0.0f, true);
    step(0.0f, true);
    EXPECT_EQ(qualityIterLimit, 512);
    EXPECT_EQ(fpsMin, 999.0f);
    EXPECT_EQ(fpsAvg, 0.0f);
}

TEST_F(DebugStats, AutoQualityOffLeavesNoCap)
{
    autoQuality = false;
    qualityIterLimit = 256;
    step(500.0f, true);
    EXPECT_EQ(qualityIterLimit, 0);
    step(500.0f, true);
    EXPECT_EQ(qualityIterLimit, 0);
    step(500.0f, false);
    EXPECT_EQ(qualityIterLimit, 0);
}

TEST_F(DebugStats, FrameRateFiguresAndPositionHistory)
{
    step(100.0f, false); // 10 fps
    step(50.0f, false);  // 20 fps
    step(25.0f, false);  // 40 fps
    EXPECT_FLOAT_EQ(fpsMin, 10.0f);
    EXPECT_FLOAT_EQ(fpsMax, 40.0f);
    EXPECT_NEAR(fpsAvg, 70.0f / 3.0f, 1e-4f);
    // A snapshot every 10 s of scene time.
    for (int i = 0; i < 250; i++)
        step(100.0f, i % 2 == 0);
    EXPECT_EQ(posHistoryIdx, 2);
    EXPECT_GT(posHistory[1].time, posHistory[0].time + 9.9f);
    EXPECT_GT(totalPanDistance, 1.0);
}

// The FPS line shows the rate of the frames presented, from the moments
// they were shown: uneven frames do not read above the real rate (the
// inverse of each frame's length averages high), and a frame longer than
// the window counts alone.
TEST_F(DebugStats, TheFpsLineIsTheRateOfPresentedFrames)
{
    auto fpsLine = [] {
        static DebugLine lines[DEBUG_MAX_LINES];
        const int n = debugOverlayLines(DebugOverlayView(), 1 << DEBUG_SEC_PERFORMANCE, lines, DEBUG_MAX_LINES);
        for (int k = 0; k < n; k++)
            if (std::strncmp(lines[k].text, "  FPS:", 6) == 0)
                return std::string(lines[k].text);
        return std::string();
    };
    struct Run {
        int count;
        double ms;
    };
    struct Case {
        const char* what;
        std::vector<Run> runs; // intervals between presents, after one at 100 s
        float fps, frameMs;
        const char* line;
    };
    const Case CASES[] = {
        {"one frame shown", {}, 0.0f, 0.0f, "  FPS: 0.0 (0.00ms)"},
        {"10 and 30 ms in turn",
         {{1, 10}, {1, 30}, {1, 10}, {1, 30}, {1, 10}, {1, 30}},
         50.0f,
         20.0f,
         "  FPS: 50.0 (20.00ms)"},
        {"a slow frame after fast ones", {{4, 5}, {1, 8000}}, 0.125f, 8000.0f, "  FPS: 0.1 (8000.00ms)"},
        {"slow frames, then a second of fast ones", {{10, 250}, {150, 10}}, 100.0f, 10.0f, "  FPS: 100.0 (10.00ms)"},
        {"16.7 ms frames", {{200, 1000.0 / 60.0}}, 60.0f, 1000.0f / 60.0f, "  FPS: 60.0 (16.67ms)"},
    };
    for (const Case& c : CASES) {
        debugStatsReset();
        double t = 100.0;
        debugFramePresented(t);
        for (const Run& r : c.runs)
            for (int k = 0; k < r.count; k++)
                debugFramePresented(t += r.ms / 1000.0);
        EXPECT_NEAR(debugPresentedFps(), c.fps, c.fps * 1e-3f) << c.what;
        EXPECT_NEAR(debugPresentedFrameMs(), c.frameMs, c.frameMs * 1e-3f) << c.what;
        EXPECT_EQ(fpsLine(), c.line) << c.what;
    }
}

} // namespace
