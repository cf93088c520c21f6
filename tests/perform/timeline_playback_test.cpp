// Timeline playback with a faked audio engine and the test's own clocks:
// the end, the loop and the audio sync; the morph window's progress; hard
// cuts once per block; gaps; factory, snapshot, user and quicksave blocks,
// and no reopening of a scene file that failed.
#include "perform/timeline_fixture.h"

#include <cmath>
#include <filesystem>

#include "scene/scene_file.h"
#include "support/log_capture.h"

using namespace tltest;
namespace fs = std::filesystem;

namespace {

// One frame of playback while playing.
void step(float dt)
{
    g_timelinePlaying = true;
    processTimeline(dt);
}

} // namespace

TEST_F(TimelineTest, EndLoopAndAudioSync)
{
    const MorphSnapshot a = oneLayerScene(10, 0, 0.6f);
    sceneBlock(a, 0.0f, 10.0f);
    g_timelineDuration = 10.0f;

    // Without the loop the playhead stops exactly at the end.
    g_timelineLoop = false;
    g_timelinePosition = 9.95f;
    step(0.1f);
    EXPECT_FALSE(g_timelinePlaying);
    EXPECT_EQ(g_timelinePosition, 10.0f);

    // With it the wrapping frame cuts to the block at 0 again, although it
    // was the last one applied.
    g_timelineLoop = true;
    g_timelinePosition = 1.0f;
    step(0.0f);
    EXPECT_EQ(g_tlCurrentBlockId, g_timelineBlocks[0].id);
    layers[0].amp = 0.1f; // a live edit the next cut must replace
    g_timelinePosition = 9.99f;
    step(0.05f);
    EXPECT_EQ(g_timelinePosition, 0.0f);
    EXPECT_EQ(layers[0].amp, 0.6f);

    // Audio sync: the playhead takes the file's position while it plays...
    FakeAudio audio;
    audio.sourceMode = 1;
    audio.playbackPosition = 4.5f;
    audio.apply();
    step(0.016f);
    EXPECT_EQ(g_timelinePosition, 4.5f);
    // ...holds still without a position...
    g_audio.playbackPosition = -1.0f;
    step(0.016f);
    EXPECT_EQ(g_timelinePosition, 4.5f);
    // ...and runs on its own clock while the file is paused or sync is off.
    g_audio.paused = true;
    step(0.5f);
    EXPECT_FLOAT_EQ(g_timelinePosition, 5.0f);
    g_audio.paused = false;
    g_tlAudioSync = false;
    step(0.5f);
    EXPECT_FLOAT_EQ(g_timelinePosition, 5.5f);

    // Stopping at the end pauses the file that follows the timeline.
    g_tlAudioSync = true;
    g_timelineLoop = false;
    g_audio.playbackPosition = 10.2f;
    step(0.016f);
    EXPECT_FALSE(g_timelinePlaying);
    EXPECT_TRUE(g_audio.paused);

    // Not playing, or no blocks: nothing moves.
    g_timelinePlaying = false;
    g_timelinePosition = 2.0f;
    processTimeline(1.0f);
    EXPECT_EQ(g_timelinePosition, 2.0f);
}

TEST_F(TimelineTest, MorphWindowProgressAndHardCuts)
{
    // A: sine at amp 0.2; B: radial on Shoal at amp 1, zoom 3. B morphs in
    // over its last second.
    const MorphSnapshot a = oneLayerScene(10, 0, 0.2f, 1.0f);
    const MorphSnapshot b = oneLayerScene(11, 3, 1.0f, 3.0f);
    sceneBlock(a, 0.0f, 4.0f);
    sceneBlock(b, 4.0f, 4.0f, true, 1.0f);

    g_timelinePosition = 1.0f;
    step(0.0f);
    EXPECT_EQ(g_tlCurrentBlockId, 1);
    EXPECT_EQ(layers[0].type, 10);

    struct Case {
        float playhead, t;
    } const CASES[] = {{3.0f, 0.0f}, {3.25f, 0.25f}, {3.5f, 0.5f}, {3.9f, 0.9f}};
    for (const Case& c : CASES) {
        g_timelinePosition = c.playhead;
        step(0.0f);
        EXPECT_FALSE(g_morphActive) << "the timeline starts no morph";
        float e = morphEase(c.t);
        EXPECT_NEAR(zoom, 1.0f + 2.0f * e, 1e-4f) << c.playhead;
    }
    // At t = 0.5 the type still comes from A and the type change dips the
    // amplitude to 30 % of the blend.
    g_timelinePosition = 3.5f;
    step(0.0f);
    EXPECT_EQ(layers[0].type, 10);
    EXPECT_EQ(layers[0].blendMode, 0);
    EXPECT_NEAR(layers[0].amp, 0.3f * (0.2f + 0.8f * 0.5f), 1e-5f);

    // The boundary belongs to B: a hard cut to its whole scene, once.
    g_timelinePosition = 4.0f;
    step(0.0f);
    EXPECT_EQ(g_tlCurrentBlockId, 2);
    EXPECT_EQ(layers[0].type, 11);
    EXPECT_EQ(layers[0].amp, 1.0f);
    layers[0].amp = 0.42f;
    step(0.1f);
    EXPECT_EQ(layers[0].amp, 0.42f) << "a block is cut to once per entry";

    // The timeline's morph blends the post record even under the post lock.
    MorphSnapshot bright = b;
    bright.post.brightness = 3.0f;
    g_timelineBlocks[1].snapshot = std::make_shared<MorphSnapshot>(bright);
    g_lockPostFX = true;
    g_timelinePosition = 3.5f;
    step(0.0f);
    EXPECT_NEAR(post.brightness, 1.0f + 2.0f * 0.5f, 1e-5f);

    // A morph of 0 s, or a block that cuts, gives a hard cut at the boundary
    // and no blending before it.
    g_lockPostFX = false;
    for (bool morphIn : {true, false}) {
        g_timelineBlocks[1].morphIn = morphIn;
        g_timelineBlocks[1].morphDuration = morphIn ? 0.0f : 1.0f;
        g_tlCurrentBlockId = -1;
        g_timelinePosition = 3.9f;
        step(0.0f);
        EXPECT_EQ(zoom, 1.0f) << morphIn;
        EXPECT_EQ(g_tlCurrentBlockId, 1);
    }
}

TEST_F(TimelineTest, LayerOnlyInTheNextSceneFadesIn)
{
    MorphSnapshot a = oneLayerScene(10, 0, 1.0f);
    MorphSnapshot b = a;
    b.layerCount = 2;
    b.layers[1] = b.layers[0];
    b.layers[1].amp = 0.8f;
    sceneBlock(a, 0.0f, 4.0f);
    sceneBlock(b, 4.0f, 4.0f, true, 2.0f);
    g_timelinePosition = 2.5f; // t = 0.25
    step(0.0f);
    EXPECT_EQ(layerCount, 2);
    EXPECT_FALSE(layers[1].enabled);
    EXPECT_LT(layers[1].amp, 0.8f * 0.5f);
    g_timelinePosition = 3.9f; // t = 0.95
    step(0.0f);
    EXPECT_TRUE(layers[1].enabled);
    EXPECT_GT(layers[1].amp, 0.7f);
}

TEST_F(TimelineTest, TheTimelinesOwnBlend)
{
    // Layer 0 changes type, layer 1 leaves, layer 2 stays on, layer 3 lies
    // beyond the first scene's count but is blended as it stands there.
    MorphSnapshot a = oneLayerScene(10, 0, 1.0f, 1.0f);
    a.layerCount = 3;
    for (int i = 1; i < 4; i++)
        a.layers[i] = a.layers[0];
    a.layers[0].freq = 1.0f;
    a.layers[0].nbGain = 0.0f;
    a.layers[2].freq = 0.0f; // read as 1 in log space
    a.layers[3].amp = 0.4f;
    a.post.vignette = 0.0f;
    a.post.fluidMix = 0.0f;
    a.centerX = 1.0;
    MorphSnapshot b = a;
    b.layerCount = 4;
    b.zoom = 3.0f;
    b.centerX = 1.0 + 1e-9;
    b.post.vignette = 1.0f;
    b.post.fluidMix = 1.0f;
    b.layers[0].type = 11;
    b.layers[0].freq = 4.0f;
    b.layers[0].size = 1.5f;
    b.layers[0].nbGain = 9.0f; // not a field of this blend
    b.layers[0].homeFreq = 9.0f;
    b.layers[1].enabled = false;
    b.layers[2].freq = 16.0f;
    b.layers[3].amp = 0.8f;

    struct Case {
        float t;
        float amp0, amp1, amp3; // layer 0 (type change), 1 (leaving), 3 (beyond the count)
        bool on1;
        int type0;
    };
    // e = 0.5, 0.744, 0.968.
    const Case CASES[] = {
        {0.5f, 0.3f, 0.5f, 0.6f, true, 10},
        {0.6f, 1.0f, 1.0f - morphEase(0.6f), 0.4f + 0.4f * morphEase(0.6f), true, 11},
        {0.8f, 1.0f, 1.0f - morphEase(0.8f), 0.4f + 0.4f * morphEase(0.8f), false, 11},
    };
    for (const Case& c : CASES) {
        layers[0].nbGain = 0.5f; // live values the blend leaves alone
        layers[0].homeFreq = 0.25f;
        post.fluidMix = 0.5f;
        g_lockPostFX = true;
        tlInterpolateAndApply(a, b, c.t);
        const float e = morphEase(c.t);
        EXPECT_EQ(layerCount, 4) << c.t;
        EXPECT_NEAR(zoom, 1.0f + 2.0f * e, 1e-5f) << c.t;
        EXPECT_NEAR(centerX, 1.0 + 1e-9 * e, 1e-15) << "the centre blends in double precision";
        EXPECT_NEAR(post.vignette, e, 1e-6f) << "post blends under the lock";
        EXPECT_EQ(post.fluidMix, 0.5f) << "a post field outside the 37 keeps its live value";
        EXPECT_EQ(layers[0].type, c.type0) << c.t;
        EXPECT_NEAR(layers[0].amp, c.amp0, 1e-5f) << c.t;
        EXPECT_NEAR(layers[0].freq, std::exp(e * std::log(4.0f)), 1e-4f) << c.t;
        EXPECT_NEAR(layers[2].freq, std::exp(e * std::log(16.0f)), 1e-3f) << c.t;
        EXPECT_NEAR(layers[0].size, 0.5f + 1.0f * e, 1e-5f) << c.t;
        EXPECT_EQ(layers[0].nbGain, 0.5f) << c.t;
        EXPECT_EQ(layers[0].homeFreq, 0.25f) << c.t;
        EXPECT_NEAR(layers[1].amp, c.amp1, 1e-5f) << "a leaving layer fades out, t " << c.t;
        EXPECT_EQ(layers[1].enabled, c.on1) << "and switches off at e 0.9, t " << c.t;
        EXPECT_TRUE(layers[3].enabled) << c.t;
        EXPECT_NEAR(layers[3].amp, c.amp3, 1e-5f) << c.t;
    }
}

TEST_F(TimelineTest, AMorphWindowLeavesARunningMorphAlone)
{
    const MorphSnapshot a = oneLayerScene(10, 0, 0.2f, 1.0f);
    const MorphSnapshot b = oneLayerScene(11, 0, 1.0f, 3.0f);
    sceneBlock(a, 0.0f, 4.0f);
    sceneBlock(b, 4.0f, 4.0f, true, 2.0f);

    // A cue's morph towards gain 2 runs while the playhead enters the window.
    MorphSnapshot cue = performtest::liveSnapshot();
    cue.gain = 2.0f;
    startMorph(cue);
    const float gain0 = gain;
    g_timelinePosition = 3.0f;
    step(0.0f);
    EXPECT_TRUE(g_morphActive);
    EXPECT_EQ(g_morphTarget.gain, 2.0f) << "the morph keeps its target";
    performtest::g_now += g_morphDuration * 0.5f;
    processMorph();
    EXPECT_NEAR(gain, gain0 + (2.0f - gain0) * 0.5f, 1e-4f) << "and goes on";
}

TEST_F(TimelineTest, GapsAndUnresolvableBlocksLeaveTheScene)
{
    block("factory:3", 0.0f, 2.0f);
    block("factory:21", 3.0f, 2.0f);
    block("snapshot:9", 5.0f, 2.0f); // its scene never came with it
    block("other:key", 7.0f, 2.0f);

    g_timelinePosition = 1.0f;
    step(0.0f);
    ASSERT_EQ(g_tlCurrentBlockId, 1);
    MorphSnapshot preset;
    ASSERT_TRUE(factoryPresetToSnapshot(3, preset));
    EXPECT_EQ(layerCount, preset.layerCount);
    EXPECT_EQ(layers[0].type, preset.layers[0].type);

    layers[0].amp = 0.33f;
    for (float at : {2.5f, 3.5f, 5.5f, 7.5f, 9.5f}) { // a gap, then blocks that never play
        g_timelinePosition = at;
        step(0.0f);
        EXPECT_EQ(layers[0].amp, 0.33f) << at;
        EXPECT_EQ(g_tlCurrentBlockId, 1) << at;
    }
    EXPECT_FALSE(g_timelineBlocks[1].hasSnapshot);
}

TEST_F(TimelineTest, UserAndQuicksaveBlocksAndCachedFailures)
{
    ensurePresetDir();
    layers[0].type = 24;
    layers[0].amp = 0.55f;
    ASSERT_TRUE(saveStateToJson((g_quicksaveDir + "/QS_1.json").c_str(), "qs", ""));
    scenetest::resetScene();

    block("qs:QS_1.json", 0.0f, 2.0f);
    block("user:later.json", 2.0f, 2.0f, false);
    LogCapture log;
    g_timelinePosition = 0.5f;
    step(0.0f);
    EXPECT_EQ(layers[0].type, 24);
    EXPECT_EQ(layers[0].amp, 0.55f);

    // The user preset is missing: the block fails once and its file is not
    // looked for again while the key, the preset folders and the saved
    // scenes stay the same.
    g_timelinePosition = 2.5f;
    for (int i = 0; i < 4; i++)
        step(0.01f);
    const std::string out = log.text();
    EXPECT_FALSE(g_timelineBlocks[1].hasSnapshot);
    ASSERT_NE(out.find("no scene"), std::string::npos) << out;
    EXPECT_EQ(out.find("no scene"), out.rfind("no scene")) << "a failed scene file is not reopened every frame\n"
                                                           << out;

    // A file that arrives from outside is looked for after the next rescan
    // of the preset folders.
    layers[0].type = 40;
    ASSERT_TRUE(saveStateToJson((g_presetDir + "/other.json").c_str(), "other", ""));
    step(0.01f);
    fs::rename(g_presetDir + "/other.json", g_presetDir + "/later.json");
    step(0.01f);
    EXPECT_FALSE(g_timelineBlocks[1].hasSnapshot);
    scanUserPresets();
    scenetest::resetScene();
    step(0.01f);
    EXPECT_TRUE(g_timelineBlocks[1].hasSnapshot);
    EXPECT_EQ(layers[0].type, 40);

    // A preset saved later is played without a rescan: any save lets a
    // failed block look again.
    block("user:saved later.json", 4.0f, 2.0f, false);
    g_timelinePosition = 4.5f;
    step(0.01f);
    ASSERT_FALSE(g_timelineBlocks[2].hasSnapshot);
    layers[0].type = 41;
    ASSERT_TRUE(saveStateToJson((g_presetDir + "/saved later.json").c_str(), "saved later", ""));
    scenetest::resetScene();
    step(0.01f);
    EXPECT_TRUE(g_timelineBlocks[2].hasSnapshot);
    EXPECT_EQ(layers[0].type, 41);

    // So does a new key; a hostile one never reaches the disk.
    tlSetBlockPreset(g_timelineBlocks[1], "user:../presets/later.json");
    tlEnsureSnapshot(g_timelineBlocks[1]);
    EXPECT_FALSE(g_timelineBlocks[1].hasSnapshot);
    tlSetBlockPreset(g_timelineBlocks[1], "user:later.json");
    tlEnsureSnapshot(g_timelineBlocks[1]);
    EXPECT_TRUE(g_timelineBlocks[1].hasSnapshot);
}

TEST_F(TimelineTest, TogglePlaybackStopsAMorphAndDrivesTheFile)
{
    MorphSnapshot target = oneLayerScene(12, 0, 1.0f);
    startMorph(target);
    ASSERT_TRUE(g_morphActive);
    FakeAudio audio;
    audio.sourceMode = 1;
    audio.paused = true;
    audio.apply();
    g_tlCurrentBlockId = 5;
    tlTogglePlayback();
    EXPECT_TRUE(g_timelinePlaying);
    EXPECT_FALSE(g_morphActive);
    EXPECT_EQ(g_tlCurrentBlockId, -1);
    EXPECT_FALSE(g_audio.paused);
    tlTogglePlayback();
    EXPECT_FALSE(g_timelinePlaying);
    EXPECT_TRUE(g_audio.paused);

    // Stopped at the end without the loop: playing again starts from 0.
    g_timelinePosition = g_timelineDuration;
    tlTogglePlayback();
    EXPECT_EQ(g_timelinePosition, 0.0f);
    tlTogglePlayback();
}
