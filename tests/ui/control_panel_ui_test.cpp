// The control panel driven through a headless UI: removing a slot (its
// button, Clear All, a macro's menu) writes the slot's base value back into
// the parameter it drove, and the sweep bar's handles and range follow drags.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>

#include "app/frame_loop.h"
#include "input/tempo.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/control_panel.h"
#include "ui/ui_test_scene.h"

namespace {

class ControlPanelUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiInstallAbortHandler();
        uiTestResetScene(1);
        for (float& m : g_macroValues)
            m = 0.0f;
        g_showControlPanel = true;
    }
    void TearDown() override
    {
        g_controlSlots.clear();
        g_showControlPanel = false;
        for (float& m : g_macroValues)
            m = 0.0f;
    }
    UiHarness ui{1280, 720};
    UiHarness::Body body = [] { DrawControlPanel(); };
    // Runs the slots for a few frames, so every target moves off its base.
    static void run(int frames)
    {
        for (int f = 0; f < frames; f++)
            processControlSlots(0.0f, 0.1f);
    }
    // Clicks an item of the popup opened last, found by its label.
    void clickPopupItem(const char* label)
    {
        ui.frame(body); // a popup is sized on its second frame
        ImGuiWindow* popup = uiFindWindow("##Popup_");
        ASSERT_NE(popup, nullptr) << label;
        const ImVec2 a = uiWindowMin(popup), b = uiWindowMax(popup);
        ImVec2 p;
        ASSERT_TRUE(uiLocate(ui, uiItemId(popup, {label}), ImVec2(a.x + 12, a.y + 2), ImVec2(a.x + 12, b.y - 2), 3.0f,
                             body, &p))
            << label;
        ui.click(p, body);
    }
};

TEST_F(ControlPanelUi, RemovingASlotWritesItsBaseBack)
{
    layers[0].amp = 1.0f;
    post.brightness = 1.2f;
    addControlSlot("0:AMP", "AMP", 0, &layers[0].amp, 0.0f, 2.0f, false);
    addControlSlot("-1:BRIGHT", "BRIGHT", -1, &post.brightness, 0.0f, 2.0f, false);
    addControlSlot("-2:GAIN", "GAIN", -2, &gain, 0.0f, 4.0f, false);
    run(3);
    // A hand edit while the slot runs becomes its base.
    post.brightness = 0.8f;
    run(3);
    ASSERT_NE(layers[0].amp, 1.0f);
    ASSERT_NE(post.brightness, 0.8f);

    ui.frames(2, body);
    const ControlPanelFrame& f = ctrlPanelLastFrame();
    ASSERT_TRUE(f.drawn);
    ASSERT_EQ(f.rows, 3);
    const size_t undoBefore = g_undoStack.size();
    ui.click(f.row[0].remove, body);
    ASSERT_EQ(g_controlSlots.size(), 2u);
    EXPECT_EQ(g_controlSlots[0].paramId, "-1:BRIGHT");
    EXPECT_FLOAT_EQ(layers[0].amp, 1.0f);
    EXPECT_EQ(g_undoStack.size(), undoBefore + 1);

    // Clear All: every slot writes its base, the hand-set one included.
    const float gainBase = g_controlSlots[1].baseValue;
    run(2);
    ui.click(ctrlPanelLastFrame().clearAll, body);
    EXPECT_TRUE(g_controlSlots.empty());
    EXPECT_FLOAT_EQ(post.brightness, 0.8f);
    EXPECT_FLOAT_EQ(gain, gainBase);
    EXPECT_EQ(g_undoStack.size(), undoBefore + 2);
    ui.frame(body);
    EXPECT_EQ(ctrlPanelLastFrame().rows, 0);
}

TEST_F(ControlPanelUi, HeaderLocksSyncsAndTapsTheTempo)
{
    layers[0].amp = 1.0f;
    addControlSlot("0:AMP", "AMP", 0, &layers[0].amp, 0.0f, 2.0f, false);
    g_controlSlots[0].phase = 0.6f;
    g_controlSlots[0].phaseOffset = 0.3f;
    g_bpmEnabled = false;
    g_bpm = 120.0f;
    g_tapCount = 0;
    ui.frames(2, body);
    const ControlPanelFrame& f = ctrlPanelLastFrame();

    ui.click(f.lock, body);
    EXPECT_TRUE(g_controlPanelLocked);
    ui.click(f.sync, body);
    EXPECT_EQ(g_controlSlots[0].phase, 0.0f);
    EXPECT_EQ(g_controlSlots[0].phaseOffset, 0.3f) << "offsets are kept";

    // Tempo on shows Tap; four taps 30 frames apart set the tempo.
    ui.click(f.bpm, body);
    ASSERT_TRUE(g_bpmEnabled);
    ui.frame(body);
    for (int t = 0; t < 4; t++) {
        ui.click(f.tap, body); // 3 frames
        ui.frames(27, body);
    }
    EXPECT_NEAR(g_bpm, 120.0f, 3.0f); // half a second apart (the clock counts whole milliseconds)
    EXPECT_EQ(g_undoStack.size(), 0u) << "header edits push no undo step";

    g_bpmEnabled = false;
    g_bpm = 120.0f;
    g_controlPanelLocked = false;
}

TEST_F(ControlPanelUi, MacroMenuAddsAndRemovesItsControl)
{
    g_macroValues[1] = 0.4f;
    ui.frames(2, body);
    uiRightClick(ui, ctrlPanelLastFrame().macro[1], body);
    clickPopupItem("Add Control (LFO/Audio)");
    ASSERT_EQ(g_controlSlots.size(), 1u);
    const ControlSlot& s = g_controlSlots[0];
    EXPECT_EQ(s.paramId, "-3:macroB");
    EXPECT_EQ(s.displayName, "Macro B");
    EXPECT_EQ(s.layerIndex, -3);
    EXPECT_EQ(s.target, &g_macroValues[1]);

    run(4);
    ASSERT_NE(g_macroValues[1], 0.4f);
    const size_t undoBefore = g_undoStack.size();
    uiRightClick(ui, ctrlPanelLastFrame().macro[1], body);
    clickPopupItem("Remove Control");
    EXPECT_TRUE(g_controlSlots.empty());
    EXPECT_FLOAT_EQ(g_macroValues[1], 0.4f);
    EXPECT_EQ(g_undoStack.size(), undoBefore) << "the macro menu pushes no undo step";
}

TEST_F(ControlPanelUi, SweepHandlesAndRangeFollowDrags)
{
    layers[0].amp = 1.0f;
    addControlSlot("0:AMP", "AMP", 0, &layers[0].amp, 0.0f, 2.0f, false); // sweep 0.7 .. 1.3
    ControlSlot& s = g_controlSlots[0];
    s.paused = true;
    ui.frames(2, body);
    const ControlPanelRow row = ctrlPanelLastFrame().row[0];
    ASSERT_GT(row.sweepW, 200.0f);
    const float x0 = row.sweepMin.x, R = row.sweepW, y = row.sweepMin.y + 8.0f;
    auto xAt = [&](float v) { return x0 + v / 2.0f * R; };
    auto vAt = [&](float x) { return (x - x0) / R * 2.0f; };

    // The low handle, picked 3 px right of it, follows the mouse.
    float to = xAt(0.7f) + 3.0f + 0.1f * R;
    ui.drag(ImVec2(xAt(0.7f) + 3.0f, y), ImVec2(to, y), 6, body);
    EXPECT_NEAR(s.sweepLow, vAt(to), 2.0f / R); // the UI takes whole-pixel mouse positions
    EXPECT_FLOAT_EQ(s.sweepHigh, 1.3f);
    EXPECT_EQ(s.sweepDrag, CTRL_DRAG_NONE) << "released";

    // The high handle cannot pass the low one.
    ui.drag(ImVec2(xAt(1.3f) - 2.0f, y), ImVec2(x0 + 2.0f, y), 6, body);
    EXPECT_FLOAT_EQ(s.sweepHigh, s.sweepLow);

    // The range, pressed in its middle, shifts keeping its width, and stops
    // at the top limit instead of squeezing.
    s.sweepLow = 0.4f;
    s.sweepHigh = 1.0f;
    ui.frame(body);
    ui.drag(ImVec2(xAt(0.7f), y), ImVec2(xAt(0.7f) + 0.2f * R, y), 8, body);
    EXPECT_GT(s.sweepLow, 0.5f);
    EXPECT_NEAR(s.sweepHigh - s.sweepLow, 0.6f, 1e-4f);
    const float mid = xAt((s.sweepLow + s.sweepHigh) / 2.0f);
    ui.drag(ImVec2(mid, y), ImVec2(mid + R, y), 8, body);
    EXPECT_LE(s.sweepHigh, 2.0f);
    EXPECT_GT(s.sweepHigh, 1.8f);
    EXPECT_NEAR(s.sweepHigh - s.sweepLow, 0.6f, 1e-4f);
}

TEST_F(ControlPanelUi, WavePreviewDragTurnsThePhaseOffsetOncePerFortyPixels)
{
    layers[0].amp = 1.0f;
    addControlSlot("0:AMP", "AMP", 0, &layers[0].amp, 0.0f, 2.0f, false);
    ControlSlot& s = g_controlSlots[0];
    ui.frames(2, body);
    const ImVec2 p = ctrlPanelLastFrame().row[0].wave;
    // Past the drag threshold, each pixel turns it by 1/40.
    ui.drag(p, ImVec2(p.x + 10.0f, p.y), 1, body, false);
    const float before = s.phaseOffset;
    ui.drag(ImVec2(p.x + 10.0f, p.y), ImVec2(p.x + 30.0f, p.y), 2, body, false);
    ui.mouseUp();
    ui.frame(body);
    EXPECT_NEAR(s.phaseOffset, before + 0.5f - std::floor(before + 0.5f), 1e-4f);
    EXPECT_GE(s.phaseOffset, 0.0f);
    EXPECT_LT(s.phaseOffset, 1.0f);
}

} // namespace
