#include <gtest/gtest.h>

#include <cstring>

#include "render/ubo.h"
#include "state/control_slots.h"
#include "state/layer_state.h"
#include "state/param_paths.h"
#include "state/undo.h"
#include "state/view_state.h"

namespace {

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
    }
    void TearDown() override
    {
        g_undoStack.clear();
        g_redoStack.clear();
        g_controlSlots.clear();
        for (LayerState& l : layers)
            memset(&l, 0, sizeof(l));
    }
};

} // namespace

TEST_F(Undo, StackKeepsTheNewestHundredAndANewPushClearsRedo)
{
    for (int k = 0; k < 101; k++) {
        zoom = (float)k;
        pushUndoStateImmediate();
    }
    ASSERT_EQ(g_undoStack.size(), 100u);
    EXPECT_EQ(g_undoStack.front().zoom, 1.0f); // the first push is gone
    EXPECT_EQ(g_undoStack.back().zoom, 100.0f);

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
    float target = 4.0f;
    addControlSlot("1:FREQ", "FREQ", 1, &target, 0.0f, 10.0f, false);
    pushUndoStateImmediate();

    // The edit: new settings, and the engines replaced their objects.
    layers[1].alpha = 0.9f;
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
    EXPECT_EQ(g_controlSlots[0].target, &target);
    // The live layer keeps the objects its engines hold now.
    EXPECT_EQ(layers[1].imageTexture, 21u);
    EXPECT_EQ(layers[1].imageWidth, 128);
    EXPECT_EQ(layers[1].skinTexture, 22u);
    EXPECT_EQ(layers[1].db63Tex, 23u);

    ASSERT_TRUE(redo());
    EXPECT_FLOAT_EQ(layers[1].alpha, 0.9f);
    EXPECT_EQ(layers[1].imageTexture, 21u);
    EXPECT_TRUE(g_controlSlots.empty());
    g_macroValues[2] = 0.0f;
}
