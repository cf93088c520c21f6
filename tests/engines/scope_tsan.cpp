// The oscilloscope's file decoder threads under ThreadSanitizer (the tsan
// label): files made by the ffmpeg program decode while frames run the
// layer's steps (poll, seek, points) on the main thread, beside a live layer
// that reads the rings SDL's capture thread fills on the dummy driver; loads
// are replaced, moved to another slot, orphaned by their target and left
// running at shutdown. Every wait is on a decode finishing; the wall clock
// only ends one that never does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "engines/scope.h"
#include "input/audio.h"
#include "input/audio_fixtures.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "support/temp_dir.h"

namespace {

class ScopeThreads : public ::testing::Test {
protected:
    TempDir dir;
    std::string longFile, shortFile;
    int finished = 0; // loads the frames have seen finish

    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        audioInit();
        ASSERT_TRUE(audioStartMic(-1));
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        layerCount = 2;
        const int sources[2] = {2, 0}; // a file, the live input
        for (int i = 0; i < 2; i++) {
            layers[i].type = 49;
            applyTypeDefaults(i);
            layers[i].oscSource = sources[i];
            layers[i].oscPlaying = true;
            layers[i].oscLoop = 1;
            g_scopeFBOs[i] = ScopeTarget();
            g_scopeFBOs[i].valid = true; // stands for a target; nothing is drawn here
        }
        longFile = makeAudioFile(dir, "long.flac", "aevalsrc=exprs=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*330*t)", 48000,
                                 20.0);
        shortFile = makeAudioFile(dir, "short.wav", "aevalsrc=exprs=0.5*sin(2*PI*220*t)", 22050, 1.0, "-ac 2");
        ASSERT_FALSE(longFile.empty());
        ASSERT_FALSE(shortFile.empty());
    }
    void TearDown() override
    {
        scopeShutdown();
        audioShutdown();
        for (int i = 0; i < 2; i++) {
            g_scopeFBOs[i] = ScopeTarget();
            initDefaultLayer(i);
        }
        layerCount = 0;
    }

    // The layer steps of a frame's pre-render, without the drawing.
    void frame()
    {
        finished += scopePollLoads();
        for (int i = 0; i < layerCount; i++) {
            scopeApplySeek(i);
            generateScopePoints(i, 1.0f / 60.0f);
        }
    }
    // Frames until `loads` decodes have finished in all.
    bool framesUntilFinished(int loads)
    {
        return waitUntil(
            [&] {
                frame();
                return finished >= loads;
            },
            300000);
    }
};

TEST_F(ScopeThreads, FilesDecodeWhileFramesDrawTheFileAndTheLiveInput)
{
    // A load replaced by another while it runs: only the second lands.
    scopeLoadFile(0, longFile.c_str());
    frame();
    scopeLoadFile(0, shortFile.c_str());
    ASSERT_TRUE(framesUntilFinished(2));
    ASSERT_TRUE(g_scopeFBOs[0].fileLoaded);
    EXPECT_NEAR((double)g_scopeFBOs[0].fileFrameCount, 44100.0, 441.0);
    EXPECT_TRUE(g_scopePoints[0].valid);
    EXPECT_TRUE(g_scopePoints[1].valid);

    // The layers change places while a decode runs: the file follows its
    // layer to the other slot.
    scopeLoadFile(0, longFile.c_str());
    frame();
    scopeSwapSlots(0, 1);
    std::swap(layers[0], layers[1]);
    ASSERT_TRUE(framesUntilFinished(3));
    EXPECT_TRUE(g_scopeFBOs[1].fileLoaded);
    EXPECT_NEAR((double)g_scopeFBOs[1].fileFrameCount, 20.0 * 44100, 441.0);
    EXPECT_FALSE(g_scopeFBOs[0].fileLoaded);

    // The target goes while its decode runs: the result is dropped.
    scopeLoadFile(1, shortFile.c_str());
    frame();
    destroyScopeFBO(1);
    ASSERT_TRUE(framesUntilFinished(4));
    EXPECT_FALSE(g_scopeFBOs[1].fileLoaded);

    // Shutdown with decodes running waits for them and frees their files.
    g_scopeFBOs[1].valid = true;
    scopeLoadFile(0, longFile.c_str());
    scopeLoadFile(1, longFile.c_str());
    frame();
}

} // namespace
