/*
 * Exercises the undo and redo stacks through the globals they save and restore: layers, zoom,
 * selection, macros and control slots. A test sets a state, pushes it as an entry, edits the
 * globals, then checks what undo() and redo() bring back. The fixture empties the stacks and
 * zeroes the layers around a test, and swaps in a clock that moves only by hand, so the debounce
 * needs no sleeping. Macros and tempo lie outside the fixture, so tests that change them set them
 * again at their end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "input/tempo.h"
#include "state/ubo.h"
#include "state/control_slots.h"
#include "state/layer_state.h"
#include "state/param_paths.h"
#include "state/undo.h"
#include "state/view_state.h"

namespace {

float g_fakeNow = 0.0f;
float fakeClock() { return g_fakeNow; }

class Undo : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_undoStack.clear();
        g_redoStack.clear();
        g_controlSlots.clear();
        for (LayerState& l : layers)
            memset(&l, 0, sizeof(l));
        layerCount = 1;
        selectedLayer = 0;
        zoom = 1.0f;
        // Ten seconds past the last save time of 0, so a test's first debounced push falls outside
        // the window and lands.
        g_fakeNow = 10.0f;
        g_lastUndoSaveTime = 0.0f;
        undoSetClock(fakeClock);
    }
    void TearDown() override
    {
        g_undoStack.clear();
        g_redoStack.clear();
        g_controlSlots.clear();
        // An undo does not release locked parameters, so without this a lock would carry over into
        // the next test.
        g_lockedParams.clear();
        for (LayerState& l : layers)
            memset(&l, 0, sizeof(l));
        undoSetClock(nullptr);
    }
};

} // namespace

TEST_F(Undo, StackKeepsTheNewestHundredAndANewPushClearsRedo)
{
    // One push over the limit: zoom runs from 0 to 100, the entry with 0 drops off the front, and
    // 1 to 100 remain.
    for (int k = 0; k < 101; k++) {
        zoom = (float)k;
        pushUndoStateImmediate();
    }
    ASSERT_EQ(g_undoStack.size(), 100u);
    EXPECT_EQ(g_undoStack.front().zoom, 1.0f); // the first push is gone
    EXPECT_EQ(g_undoStack.back().zoom, 100.0f);

    // No entry holds 500 yet: undo() has to save the live state for redo before it restores 100.
    zoom = 500.0f;
    ASSERT_TRUE(undo());
    EXPECT_EQ(zoom, 100.0f);
    EXPECT_EQ(g_redoStack.size(), 1u);
    ASSERT_TRUE(redo());
    EXPECT_EQ(zoom, 500.0f);
    ASSERT_TRUE(undo());
    pushUndoStateImmediate();
    EXPECT_TRUE(g_redoStack.empty());
    EXPECT_FALSE(redo());
    EXPECT_LE(g_undoStack.size() + g_redoStack.size(), 101u);
}

TEST_F(Undo, EmptyStacksReportNothingToDo)
{
    zoom = 3.0f;
    EXPECT_FALSE(undo());
    EXPECT_FALSE(redo());
    EXPECT_EQ(zoom, 3.0f);
}

TEST_F(Undo, RestoresSceneSlotsAndMacrosButKeepsLiveEngineResources)
{
    layers[1].type = 30;
    layers[1].alpha = 0.5f;
    layers[1].imageTexture = 11; // names the engines hold for the live layers
    layers[1].imageWidth = 64;
    layers[1].skinTexture = 12;
    layers[1].db63Tex = 13;
    layerCount = 2;
    g_macroValues[2] = 0.75f;
    layers[1].freq = 4.0f;
    addControlSlot("1:FREQ", "FREQ", 1, &layers[1].freq, 0.0f, 10.0f, false);
    pushUndoStateImmediate();

    // The edit: new settings, and the engines replaced their objects.
    layers[1].alpha = 0.9f;
    // These values differ from the pushed ones (11 became 21, 64 became 128), so a restore that
    // copied the whole record would show the old numbers and name objects the engines have
    // replaced.
    layers[1].imageTexture = 21;
    layers[1].imageWidth = 128;
    layers[1].skinTexture = 22;
    layers[1].db63Tex = 23;
    layerCount = 3;
    g_macroValues[2] = 0.1f;
    g_controlSlots.clear();

    ASSERT_TRUE(undo());
    EXPECT_EQ(layerCount, 2);
    EXPECT_FLOAT_EQ(layers[1].alpha, 0.5f);
    EXPECT_FLOAT_EQ(g_macroValues[2], 0.75f);
    ASSERT_EQ(g_controlSlots.size(), 1u);
    EXPECT_EQ(g_controlSlots[0].target, &layers[1].freq);
    // The live layer keeps the objects its engines hold now.
    EXPECT_EQ(layers[1].imageTexture, 21u);
    EXPECT_EQ(layers[1].imageWidth, 128);
    EXPECT_EQ(layers[1].skinTexture, 22u);
    EXPECT_EQ(layers[1].db63Tex, 23u);

    // Redo returns to the state undo() found: alpha 0.9 and no slots, as they were cleared before
    // the undo.
    ASSERT_TRUE(redo());
    EXPECT_FLOAT_EQ(layers[1].alpha, 0.9f);
    EXPECT_EQ(layers[1].imageTexture, 21u);
    EXPECT_TRUE(g_controlSlots.empty());
    g_macroValues[2] = 0.0f;
}

TEST_F(Undo, DebouncedPushesOnePerTenthOfASecond)
{
    pushUndoState();
    g_fakeNow += 0.05f;
    pushUndoState(); // 50 ms later: skipped
    EXPECT_EQ(g_undoStack.size(), 1u);
    g_fakeNow += 0.1f;
    pushUndoState(); // 150 ms after the first
    EXPECT_EQ(g_undoStack.size(), 2u);

    // An immediate push always lands and starts the window again.
    g_fakeNow += 0.2f;
    pushUndoStateImmediate();
    EXPECT_EQ(g_undoStack.size(), 3u);
    // The clock is 0.05 past the immediate push but 0.25 past the last debounced one, so a skip
    // here shows that the immediate push restarted the window. The skipped call must leave the
    // save time alone.
    g_fakeNow += 0.05f;
    pushUndoState();
    EXPECT_EQ(g_undoStack.size(), 3u);
    EXPECT_FLOAT_EQ(g_lastUndoSaveTime, g_fakeNow - 0.05f);
}

TEST_F(Undo, UndoOfAnAddedLayerRestoresCountAndSettingsInTheBlock)
{
    layers[0].enabled = true;
    layers[0].freq = 3.0f;
    // Layer 1 lies beyond layerCount (1) at the push, yet its record must be in the entry: undo()
    // has to bring back 7 and 0.25, not just the count.
    layers[1].freq = 7.0f;
    layers[1].alpha = 0.25f;
    pushUndoStateImmediate();
    // The edit: a second layer is added with other settings.
    layerCount = 2;
    selectedLayer = 1;
    layers[1].enabled = true;
    layers[1].freq = 11.0f;
    layers[1].alpha = 0.75f;
    layers[0].freq = 9.0f;
    syncLayerToUBO(0);
    syncLayerToUBO(1);
    LayerBlock edited = layerUBOs[0];

    ASSERT_TRUE(undo());
    EXPECT_EQ(layerCount, 1);
    EXPECT_EQ(selectedLayer, 0);
    EXPECT_FLOAT_EQ(layers[1].freq, 7.0f);
    EXPECT_FLOAT_EQ(layers[1].alpha, 0.25f);
    // The uniform block of the layers in use shows the restored record at
    // once, without a panel syncing it.
    EXPECT_NE(memcmp(&edited, &layerUBOs[0], sizeof(LayerBlock)), 0);
    // Differing from the edit is not enough: a fresh sync from the restored layer must change no
    // byte of the block undo() left.
    LayerBlock restored = layerUBOs[0];
    syncLayerToUBO(0);
    EXPECT_EQ(memcmp(&restored, &layerUBOs[0], sizeof(LayerBlock)), 0);
}

TEST_F(Undo, LocksAndTempoAreNotPartOfAnEntry)
{
    g_controlPanelLocked = true;
    g_bpm = 120.0f;
    pushUndoStateImmediate();
    g_controlPanelLocked = false;
    // Toggled after the push: if entries held parameter locks, undo() would release this one.
    toggleParamLock(0, "FREQ");
    g_bpm = 90.0f;
    ASSERT_TRUE(undo());
    EXPECT_TRUE(g_controlPanelLocked);     // the control-panel lock is
    EXPECT_TRUE(isParamLocked(0, "FREQ")); // locked parameters are not
    EXPECT_FLOAT_EQ(g_bpm, 90.0f);         // nor is the tempo
    g_controlPanelLocked = false;
    g_bpm = 120.0f;
}

TEST_F(Undo, RestoredSlotsKeepDrivingTheLiveField)
{
    layers[2].size = 0.5f;
    addControlSlot("2:SIZE", "SIZE", 2, &layers[2].size, 0.0f, 1.0f, false);
    g_controlSlots[0].sourceType = CTRL_SRC_MACRO_A;
    g_controlSlots[0].easing = 3; // Saw Up
    pushUndoStateImmediate();
    g_controlSlots.clear();
    ASSERT_TRUE(undo());
    ASSERT_EQ(g_controlSlots.size(), 1u);
    // Macro A at 1 must move the live size to sweepHigh. A slot restored with its target inside a
    // saved copy would miss this field.
    g_macroValues[0] = 1.0f;
    processControlSlots(0.0f, 0.016f);
    EXPECT_FLOAT_EQ(layers[2].size, g_controlSlots[0].sweepHigh);
    // Redo empties the slot list and undo fills it a second time, so the target must survive the
    // round trip too.
    ASSERT_TRUE(redo());
    ASSERT_TRUE(undo());
    g_macroValues[0] = 0.0f;
    processControlSlots(0.0f, 0.016f);
    EXPECT_FLOAT_EQ(layers[2].size, g_controlSlots[0].sweepLow);
}
