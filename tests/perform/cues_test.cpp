/*
 * Checks the ten cue slots: storing, naming, clearing and recalling them, directly and through the
 * keypad. Tests set the scene's globals, store a slot, change the globals and recall, then compare
 * the scene, the undo stack and the last morph target. An instant recall shows at once, while a
 * morph recall needs the test to move g_now and call processMorph. The fixture empties the slots
 * around each test, since they are globals that would carry over.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "perform/cues.h"
#include "perform/hotkeys.h"
#include "perform/perform_fixture.h"

using performtest::SyncRecorder;

namespace {

class Cues : public performtest::PerformTest {
protected:
    void SetUp() override
    {
        PerformTest::SetUp();
        cueInit();
    }
    void TearDown() override
    {
        cueInit();
        PerformTest::TearDown();
    }
};

} // namespace

TEST_F(Cues, StoreNamesOnceAndPushesNoUndo)
{
    cueStore(3);
    EXPECT_TRUE(g_cueSlots[3].occupied);
    EXPECT_STREQ(g_cueSlots[3].name, "Cue 3");
    cueRename(3, "Drop");
    zoom = 2.0f;
    cueStore(3); // a later store keeps the name
    EXPECT_STREQ(g_cueSlots[3].name, "Drop");
    EXPECT_FLOAT_EQ(g_cueSlots[3].snapshot.zoom, 2.0f);
    cueClear(3);
    EXPECT_FALSE(g_cueSlots[3].occupied);
    cueStore(3); // an emptied slot is named afresh
    EXPECT_STREQ(g_cueSlots[3].name, "Cue 3");
    cueStore(0);
    EXPECT_STREQ(g_cueSlots[0].name, "Cue 0");
    // Indices -1 and 10 lie just outside the valid range 0 to 9.
    for (int bad : {-1, 10})
        cueStore(bad);
    EXPECT_TRUE(g_undoStack.empty());

    cueClearAll();
    for (const CueSlot& c : g_cueSlots) {
        EXPECT_FALSE(c.occupied);
        EXPECT_EQ(c.name[0], 0);
    }
}

TEST_F(Cues, InstantRecallRestoresTheWholeSceneAsOneUndoStep)
{
    layerCount = 2;
    layers[1].enabled = true;
    layers[1].freq = 3.0f;
    layers[9].freq = 9.0f; // beyond the count: restored as well
    post.glow = 0.5f;
    centerX = 0.125;
    zoom = 4.0f;
    cueStore(1);

    layerCount = 5;
    layers[1].freq = 30.0f;
    layers[9].freq = 90.0f;
    post.glow = 0.0f;
    centerX = 0.0;
    zoom = 1.0f;
    layers[1].textTexture = 55; // the engine rebuilt its text meanwhile
    g_lockPostFX = true;        // an instant recall replaces the post record anyway

    SyncRecorder sync;
    // Armed after the edits, so the count below covers only what the recall writes: two slots for
    // the restored layerCount of 2, not five for the count before it.
    sync.arm();
    cueRecall(1, true);
    EXPECT_EQ(g_undoStack.size(), 1u);
    EXPECT_FALSE(g_morphActive);
    EXPECT_EQ(layerCount, 2);
    EXPECT_FLOAT_EQ(layers[1].freq, 3.0f);
    EXPECT_FLOAT_EQ(layers[9].freq, 9.0f);
    EXPECT_FLOAT_EQ(post.glow, 0.5f);
    EXPECT_EQ(centerX, 0.125);
    EXPECT_FLOAT_EQ(zoom, 4.0f);
    EXPECT_EQ(layers[1].textTexture, 55u); // the live layer's object stays
    EXPECT_EQ(sync.count(), 2);
    EXPECT_EQ(g_lastRecalledCue, 1);
    ASSERT_TRUE(g_hasLastMorphTarget);
    EXPECT_FLOAT_EQ(g_lastMorphTarget.zoom, 4.0f);

    ASSERT_TRUE(undo());
    EXPECT_EQ(layerCount, 5);
    EXPECT_FLOAT_EQ(layers[1].freq, 30.0f);
    // 55 is a made-up id with no texture behind it, so it goes before TearDown resets the scene.
    layers[1].textTexture = 0;
    g_lockPostFX = false;
}

TEST_F(Cues, MorphRecallFollowsThePostLock)
{
    post.glow = 0.5f;
    zoom = 4.0f;
    cueStore(2);
    post.glow = 0.0f;
    zoom = 1.0f;
    g_lockPostFX = true;
    cueRecall(2, false);
    EXPECT_EQ(g_undoStack.size(), 1u);
    ASSERT_TRUE(g_morphActive);
    // Ten seconds take the clock past the end of the morph, so this one processMorph call makes
    // the end copy.
    performtest::g_now += 10.0f;
    processMorph();
    EXPECT_FALSE(g_morphActive);
    EXPECT_FLOAT_EQ(zoom, 4.0f);
    EXPECT_FLOAT_EQ(post.glow, 0.0f);
    g_lockPostFX = false;

    // The recalled scene is the last morph target: M-style replay morphs back.
    zoom = 1.0f;
    ASSERT_TRUE(g_hasLastMorphTarget);
    startMorph(g_lastMorphTarget);
    performtest::g_now += 10.0f;
    processMorph();
    EXPECT_FLOAT_EQ(zoom, 4.0f);
}

TEST_F(Cues, EmptySlotsAndBadIndicesDoNothing)
{
    zoom = 3.0f;
    // 0 and 9 are the valid ends, both empty here; -1 and 10 are out of range.
    for (int slot : {-1, 0, 9, 10}) {
        cueRecall(slot, true);
        cueRecall(slot, false);
    }
    EXPECT_TRUE(g_undoStack.empty());
    EXPECT_FALSE(g_morphActive);
    EXPECT_FLOAT_EQ(zoom, 3.0f);
    EXPECT_EQ(g_lastRecalledCue, -1);
    EXPECT_FALSE(g_hasLastMorphTarget);
}

TEST_F(Cues, KeypadStoresWithCtrlAndRecallsWithoutIt)
{
    zoom = 2.0f;
    EXPECT_TRUE(prodHandleKey(SDLK_KP_4, true, true, false)); // Ctrl(+Shift) stores
    EXPECT_TRUE(g_cueSlots[4].occupied);
    EXPECT_TRUE(g_undoStack.empty());
    zoom = 1.0f;
    EXPECT_TRUE(prodHandleKey(SDLK_KP_5, false, false, false)); // empty: taken, nothing
    EXPECT_TRUE(g_undoStack.empty());
    EXPECT_TRUE(prodHandleKey(SDLK_KP_4, false, true, false)); // Shift: instant
    EXPECT_FLOAT_EQ(zoom, 2.0f);
    EXPECT_EQ(g_undoStack.size(), 1u);
    zoom = 1.0f;
    EXPECT_TRUE(prodHandleKey(SDLK_KP_4, false, false, false)); // plain: a morph
    // g_now stands still, so the morph cannot end here; TearDown stops it.
    EXPECT_TRUE(g_morphActive);
    // A morph recall pushes its undo entry when it starts, not when it ends.
    EXPECT_EQ(g_undoStack.size(), 2u);
}
