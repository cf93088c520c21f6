// Timeline files read on their own threads under ThreadSanitizer (the tsan
// label): while a reader parses a file and its block scenes, the main thread
// edits the live timeline, the scene and the preset folders' names, polls,
// starts a newer load over a running one and leaves one running at
// shutdown. Every wait is on a reader finishing.
#include <gtest/gtest.h>

#include <string>

#include "perform/timeline.h"
#include "perform/timeline_load.h"
#include "scene/presets.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "support/temp_dir.h"

namespace {

class TimelineThreads : public ::testing::Test {
protected:
    TempDir dir;
    std::string savedTimelineDir, savedPresetDir, path;

    void SetUp() override
    {
        savedTimelineDir = g_timelineDir;
        savedPresetDir = g_presetDir;
        g_timelineDir = (dir.path() / "timelines").string();
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        // A file of scene blocks, the readers' main work.
        g_timelineBlocks.clear();
        for (int i = 0; i < 24; i++) {
            TimelineBlock b;
            b.id = i + 1;
            b.presetKey = "snapshot:" + std::to_string(b.id);
            b.startTime = 5.0f * (float)i;
            auto s = std::make_shared<MorphSnapshot>();
            s->layerCount = 4;
            for (int l = 0; l < 4; l++)
                s->layers[l] = layers[l];
            s->layers[0].type = 1 + i % 10;
            b.snapshot = s;
            b.hasSnapshot = true;
            g_timelineBlocks.push_back(b);
        }
        g_timelineBlocks.push_back(TimelineBlock{});
        g_timelineBlocks.back().id = 100;
        g_timelineBlocks.back().presetKey = "user:a.json";
        g_timelineNextId = 101;
        path = g_timelineDir + "/set.json";
        ASSERT_TRUE(tlSaveTimeline(path.c_str(), "Set"));
        g_timelineBlocks.clear();
        g_timelineBlockCount = 0;
    }
    void TearDown() override
    {
        tlLoadStopAll();
        g_timelineBlocks.clear();
        g_timelineBlockCount = 0;
        g_timelineDir = savedTimelineDir;
        g_presetDir = savedPresetDir;
    }

    // What the frames do while a reader runs: edit what the reader must not
    // touch, and poll. Returns the outcome that ended the wait.
    TlLoadOutcome framesUntilInstalled()
    {
        for (int frame = 0;; frame++) {
            g_timelineBlocks.push_back(TimelineBlock{});
            g_timelineBlocks.back().presetKey = "factory:1";
            g_timelineBlocks.clear();
            layers[0].freq = (float)(frame % 7);
            g_presetDir = (dir.path() / ("presets" + std::to_string(frame % 3))).string();
            const TlLoadOutcome outcome = tlLoadPoll();
            if (outcome != TL_LOAD_NONE)
                return outcome;
            if (frame % 50 == 0)
                (void)tlLoadProgress();
        }
    }
};

} // namespace

TEST_F(TimelineThreads, AReaderTouchesNothingTheFramesEdit)
{
    tlLoadBegin(path, "Set");
    ASSERT_EQ(framesUntilInstalled(), TL_LOAD_INSTALLED);
    ASSERT_EQ(g_timelineBlockCount, 25);
    EXPECT_EQ(g_timelineBlocks[3].snapshot->layers[0].type, 4);
    EXPECT_EQ(g_timelineBlocks[24].presetKey, "user:a.json") << "the key checked on the main thread";
}

TEST_F(TimelineThreads, NewerLoadsAndShutdownWhileReadersRun)
{
    tlLoadBegin(path, "first");
    tlLoadBegin(path, "second");
    tlLoadBegin(g_timelineDir + "/missing.json", "third");
    tlLoadBegin(path, "fourth");
    ASSERT_EQ(framesUntilInstalled(), TL_LOAD_INSTALLED);
    EXPECT_EQ(g_timelineBlockCount, 25);
    // Left running: shutdown stops and joins it.
    tlLoadBegin(path, "left");
    tlLoadBegin(path, "left too");
}
