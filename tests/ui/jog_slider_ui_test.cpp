// Jog sliders on a headless UI context: value mapping, fine and snapped
// drags, locks, typed entry, the context menu and its control slots.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>

#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/ui_test_scene.h"

using KestaUI::JogSlider;
using KestaUI::JogSliderLog;

namespace {

// Works the jog sliders with simulated mouse and keyboard input and checks the value, undo stack,
// locks, control slots and MIDI links that result. slider() returns a frame body that draws one
// slider in a fixed window and stores the bar's rectangle in the fixture; at() turns a fraction of
// that rectangle into a mouse position. A body must therefore be drawn once before at() is used,
// which is why the tests start with a plain frame. Menu items are found by scanning the open popup
// for their ID. The format tests at the end call the text functions directly, without a UI.
class JogSliderUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiInstallAbortHandler();
        uiTestResetScene(1);
    }

    UiHarness ui{800, 600};
    ImVec2 barMin, barMax;
    float width = 300.0f;

    // One window with one slider at a fixed place; records the bar's rect.
    UiHarness::Body slider(const char* label, float* v, float min, float max, bool log = false,
                           const char* fmt = "%.2f", float reset = -999.0f, int layer = 0, bool* wrote = nullptr)
    {
        // The pointers are captured, not what they point to: the label, value, format text and
        // wrote flag must outlive the body. Through this the rectangle goes back to the fixture.
        return [=, this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(500, 300));
            ImGui::Begin("T", nullptr,
                         ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoSavedSettings);
            g_currentLayer = layer;
            ImGui::SetNextItemWidth(width);
            bool r = log ? JogSliderLog(label, v, min, max, fmt, reset) : JogSlider(label, v, min, max, fmt, reset);
            // Only ever raised here, so it tells whether any frame since the caller last cleared
            // it wrote the value.
            if (wrote)
                *wrote |= r;
            barMin = ImGui::GetItemRectMin();
            barMax = ImGui::GetItemRectMax();
            ImGui::End();
        };
    }
    // u runs from 0 at the left end to 1 at the right: on a bar from x = 8 to 308, u = 0.5 gives x
    // = 158.
    ImVec2 at(float u) const { return ImVec2(barMin.x + u * (barMax.x - barMin.x), barMin.y + 9); }

    // Clicks the item of the open popup whose label is `item`.
    bool clickMenuItem(const UiHarness::Body& body, const char* item)
    {
        ui.frame(body); // a popup is sized on its second frame
        ImGuiWindow* popup = uiFindWindow("##Popup_");
        if (!popup)
            return false;
        // The ID is derived from the label, so an item whose label changes, such as Lock to
        // Unlock, is a different item to this search.
        ImGuiID id = uiItemId(popup, {item});
        ImVec2 p;
        ImVec2 a = uiWindowMin(popup), b = uiWindowMax(popup);
        // Probes a column 12 px inside the popup's left edge in steps of 4 px, so an item has to
        // be taller than that to be found for certain.
        if (!uiLocate(ui, id, ImVec2(a.x + 12, a.y + 4), ImVec2(a.x + 12, b.y - 2), 4.0f, body, &p)) {
            auto m = uiScanItems(ui, ImVec2(a.x + 12, a.y + 4), ImVec2(a.x + 12, b.y - 2), 4.0f, body);
            printf("popup %s at %g,%g size %g,%g want %08x (%s)\n", popup->Name, a.x, a.y, b.x - a.x, b.y - a.y, id,
                   item);
            for (auto& kv : m)
                printf("  %08x at %g\n", kv.first, kv.second.y);
            return false;
        }
        ui.click(p, body);
        return true;
    }
    // Leaves the popup open, so a clickMenuItem can follow on the same menu.
    bool popupHasItem(const UiHarness::Body& body, const char* item)
    {
        ui.frame(body);
        ImGuiWindow* popup = uiFindWindow("##Popup_");
        if (!popup)
            return false;
        ImVec2 a = uiWindowMin(popup), b = uiWindowMax(popup);
        return uiLocate(ui, uiItemId(popup, {item}), ImVec2(a.x + 12, a.y + 4), ImVec2(a.x + 12, b.y - 2), 4.0f, body,
                        nullptr);
    }
};

TEST_F(JogSliderUi, PressAndDragMapLinearlyWithOneUndoEntryPerGesture)
{
    float& v = layers[0].amp; // 0..3
    bool wrote = false;
    auto body = slider("AMP", &v, 0.0f, 3.0f, false, "%.2f", -999.0f, 0, &wrote);
    ui.frame(body);
    // 0.75 of the range 0..3 is 2.25. The button stays down, so that the frames below test a held,
    // unmoving mouse.
    ui.drag(at(0.25f), at(0.75f), 6, body, /*release=*/false);
    EXPECT_NEAR(v, 2.25f, 0.02f);
    EXPECT_TRUE(wrote);
    // Held without moving: still writes the value under the mouse.
    wrote = false;
    ui.frames(3, body);
    EXPECT_TRUE(wrote);
    ui.mouseUp(0);
    ui.frame(body);
    EXPECT_EQ(g_undoStack.size(), 1u) << "one snapshot per press, not per frame";
    EXPECT_NEAR(g_undoStack.back().layers[0].amp, 1.0f, 1e-6f) << "snapshot holds the value before";
    // Dragged past the end: clamped.
    ui.drag(at(0.5f), ImVec2(barMax.x + 80, barMin.y + 9), 3, body);
    EXPECT_FLOAT_EQ(v, 3.0f);
    EXPECT_EQ(g_undoStack.size(), 2u);
}

TEST_F(JogSliderUi, LogMappingPutsTheGeometricMeanInTheMiddle)
{
    layers[0].tiles = 1.0f;
    auto body = slider("TILES", &layers[0].tiles, 1.0f, 10000.0f, true, "%.0f");
    ui.frame(body);
    ui.click(at(0.5f), body);
    // 1 * 10000^0.5 = 100, and 10000^0.75 = 1000 for the next click. One pixel of a 300 px bar
    // changes the value by about 3 percent (ln 10000 / 300), hence the tolerance.
    EXPECT_NEAR(layers[0].tiles, 100.0f, 3.0f);
    ui.click(at(0.75f), body);
    EXPECT_NEAR(layers[0].tiles, 1000.0f, 30.0f);
}

TEST_F(JogSliderUi, LogSliderRaisesValuesBelowItsMinimumEvenWhenLocked)
{
    float v = -5.0f;
    toggleParamLock(0, "X");
    auto body = slider("X", &v, 0.0f, 10.0f, true);
    ui.frame(body);
    // A logarithmic scale cannot start at 0, so the minimum of 0 acts as 0.001, and merely drawing
    // the slider raises -5 to it; the lock holds off input, not this.
    EXPECT_FLOAT_EQ(v, 0.001f);
    v = 50.0f; // above max: left alone until dragged
    ui.frame(body);
    EXPECT_FLOAT_EQ(v, 50.0f);
}

// A plain press at 0.9 of the bar would set 0.9 * 3 = 2.7, so the expected value can only come
// from a drag relative to the starting 1.0.
TEST_F(JogSliderUi, ShiftDragIsFineAndStartsFromTheValue)
{
    float& v = layers[0].amp; // 1.0 of 0..3
    auto body = slider("AMP", &v, 0.0f, 3.0f);
    ui.frame(body);
    // Press far from the handle with Shift: the value only moves with the mouse.
    uiDragWith(ui, at(0.9f), ImVec2(at(0.9f).x - 100.0f, at(0.9f).y), 4, false, true, body);
    // 100 px of 300 over a range of 3 with the fine factor 0.1 -> -0.1.
    EXPECT_NEAR(v, 0.9f, 0.01f);
}

TEST_F(JogSliderUi, CtrlShiftSnapsToEighths)
{
    struct Case {
        float u;
        float expect;
        bool log;
    };
    const Case cases[] = {
        {0.30f, 0.25f, false},                        // 8u = 2.4 -> 2/8
        {0.70f, 0.75f, false},                        // 5.6 -> 6/8
        {0.99f, 1.0f, false},  {0.50f, 100.0f, true}, // 1..1e4 log: 4/8 of 4 decades
        {0.20f, 10.0f, true},                         // 1.6 -> 2/8 -> 10^1
    };
    for (const Case& c : cases) {
        // Each start value differs from the result expected for its row, so an ignored press
        // cannot pass.
        float v = c.log ? 1.0f : 0.5f;
        auto body = slider("S", &v, c.log ? 1.0f : 0.0f, c.log ? 10000.0f : 1.0f, c.log);
        ui.frame(body);
        // Starts and ends at the same point: the press alone has to snap.
        uiDragWith(ui, at(c.u), at(c.u), 1, true, true, body);
        EXPECT_NEAR(v, c.expect, c.expect * 1e-4f + 1e-5f) << "u=" << c.u << " log=" << c.log;
    }
}

TEST_F(JogSliderUi, LockedOrPanelLockedSliderIgnoresDragAndPushesNothing)
{
    float& v = layers[0].amp;
    auto body = slider("AMP", &v, 0.0f, 3.0f);
    ui.frame(body);
    toggleParamLock(0, "AMP");
    ui.drag(at(0.1f), at(0.9f), 4, body);
    EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_TRUE(g_undoStack.empty());
    // Unlocked but driven by a slot while the control panel is locked.
    toggleParamLock(0, "AMP");
    addControlSlot("0:AMP", "AMP", 0, &v, 0.0f, 3.0f, false);
    g_controlPanelLocked = true;
    ui.drag(at(0.1f), at(0.9f), 4, body);
    EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_TRUE(g_undoStack.empty());
    g_controlPanelLocked = false;
    // With the panel unlocked the same slider takes a click again, and the single undo entry shows
    // that neither blocked drag pushed one.
    ui.click(at(0.0f), body);
    EXPECT_NEAR(v, 0.0f, 0.02f);
    EXPECT_EQ(g_undoStack.size(), 1u);
}

TEST_F(JogSliderUi, DoubleClickOpensTypedEntryInTheSlidersOwnUnits)
{
    float& rot = layers[0].rotation;
    rot = 1.2345678f;
    char text[16];
    // The card shows degrees as display text; the entry must still hold radians.
    auto body = [&] {
        // About 1.2346 * 57.2958 = 70.7, so the bar reads "71 deg" while the value stays in
        // radians; an entry filled from this text would turn 1.23 into 71.
        snprintf(text, sizeof(text), "%.0f deg", rot * 57.2958f);
        slider("ROT", &rot, 0.0f, 6.28318f, false, text)();
    };
    ui.frame(body);
    const float before = rot;
    uiDoubleClick(ui, ImVec2(barMax.x - 10, barMin.y + 9), body);
    ui.frames(3, body); // the entry shows and takes focus
    ImGuiID inputId = 0;
    {
        ImGuiWindow* w = uiFindWindow("T");
        inputId = uiItemId(w, {"ROT", "##input"});
    }
    ASSERT_EQ(ImGui::GetCurrentContext()->ActiveId, inputId) << "typed entry is open and focused";
    // The first press of the double-click set the value under the mouse; the
    // double-click put it back.
    EXPECT_EQ(rot, before);
    // Enter without editing changes nothing.
    ui.pressKey(SDL_SCANCODE_RETURN, body);
    // Compared exactly: the entry's text holds enough digits to read back as the same float.
    EXPECT_EQ(rot, before);

    // A typed value beyond the range is stored as typed.
    uiDoubleClick(ui, ImVec2(barMax.x - 12, barMin.y + 9), body);
    ui.frames(3, body);
    // Ctrl+A selects the old text so that typing replaces it. Both keys are released before the
    // digits, which could otherwise arrive as shortcuts.
    ui.keyDown(SDL_SCANCODE_A);
    ui.modifiers(true, false);
    ui.frame(body);
    ui.keyUp(SDL_SCANCODE_A);
    ui.modifiers(false, false);
    ui.typeText("12");
    ui.frame(body);
    ui.typeText(".5");
    ui.frame(body);
    ui.pressKey(SDL_SCANCODE_RETURN, body);
    EXPECT_FLOAT_EQ(rot, 12.5f) << "typing across frames keeps the earlier characters";
}

TEST_F(JogSliderUi, TypedValuesBeyondTheRangeAreStoredAsTyped)
{
    // Dragging holds a value to the bar; typing does not. A logarithmic bar
    // raises a value below its minimum on the next draw and keeps one above
    // its maximum.
    struct Case {
        bool log;
        const char* typed;
        float stored;
    };
    const Case CASES[] = {{false, "5", 5.0f},      {false, "-2.5", -2.5f}, {false, "1e30", 1e30f},
                          {true, "1000", 1000.0f}, {true, "0.5", 1.0f},    {true, "-3", 1.0f}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.typed);
        float v = 0.5f;
        auto body = c.log ? slider("LOGV", &v, 1.0f, 100.0f, true) : slider("LINV", &v, 0.0f, 1.0f);
        ui.frame(body);
        uiDoubleClick(ui, at(0.5f), body);
        ui.frames(3, body);
        ui.keyDown(SDL_SCANCODE_A);
        ui.modifiers(true, false);
        ui.frame(body);
        ui.keyUp(SDL_SCANCODE_A);
        ui.modifiers(false, false);
        ui.typeText(c.typed);
        ui.frame(body);
        ui.pressKey(SDL_SCANCODE_RETURN, body);
        // One more draw, because a logarithmic bar raises a low value while drawing; until then
        // 0.5 could still be stored.
        ui.frame(body);
        EXPECT_FLOAT_EQ(v, c.stored);
    }
}

TEST_F(JogSliderUi, TypedEntryRejectsNonFiniteAndClosesOnOutsideClick)
{
    float v = 0.5f;
    auto body = slider("V", &v, 0.0f, 1.0f);
    ui.frame(body);
    // 1e39 is finite as text but beyond the largest float, about 3.4e38, so it would become
    // infinity on conversion.
    for (const char* bad : {"inf", "nan", "1e39"}) {
        uiDoubleClick(ui, ImVec2(barMax.x - 8, barMin.y + 9), body);
        ui.frames(3, body);
        float opened = v;
        ui.keyDown(SDL_SCANCODE_A);
        ui.modifiers(true, false);
        ui.frame(body);
        ui.keyUp(SDL_SCANCODE_A);
        ui.modifiers(false, false);
        ui.typeText(bad);
        ui.frame(body);
        ui.pressKey(SDL_SCANCODE_RETURN, body);
        EXPECT_EQ(v, opened) << bad;
        EXPECT_TRUE(std::isfinite(v));
    }
    // "abc" reads as 0.
    uiDoubleClick(ui, ImVec2(barMax.x - 8, barMin.y + 9), body);
    ui.frames(3, body);
    ui.keyDown(SDL_SCANCODE_A);
    ui.modifiers(true, false);
    ui.frame(body);
    ui.keyUp(SDL_SCANCODE_A);
    ui.modifiers(false, false);
    ui.typeText("abc");
    ui.frame(body);
    ui.pressKey(SDL_SCANCODE_RETURN, body);
    EXPECT_EQ(v, 0.0f);
    // Open again, click elsewhere: closes without a change.
    uiDoubleClick(ui, ImVec2(barMax.x - 8, barMin.y + 9), body);
    ui.frames(2, body);
    float opened = v;
    ui.click(ImVec2(450, 250), body);
    ui.frame(body);
    ImGuiWindow* w = uiFindWindow("T");
    ui.mouseMove(at(0.5f));
    ui.frame(body);
    // While the entry is open it takes the bar's place, so ##slider can be hovered only after the
    // entry has closed.
    EXPECT_EQ(uiHoveredId(), uiItemId(w, {"V", "##slider"})) << "the bar is back";
    EXPECT_EQ(v, opened);
}

TEST_F(JogSliderUi, DoubleClickAnywhereOnTheBarOpensTheEntryWithTheValueKept)
{
    // A performer double-clicks where the slider is, on the label side as in
    // its middle: the entry opens on the value the bar had before, and
    // closing it without Enter leaves that value. A blocked slider opens
    // nothing.
    float& v = layers[0].amp; // 0..3
    bool wrote = false;
    auto body = slider("AMP", &v, 0.0f, 3.0f, false, "%.2f", -999.0f, 0, &wrote);
    ui.frame(body);
    const ImGuiID inputId = uiItemId(uiFindWindow("T"), {"AMP", "##input"});
    for (float u : {0.05f, 0.5f, 0.9f}) {
        SCOPED_TRACE(u);
        v = 1.2f;
        uiDoubleClick(ui, at(u), body);
        wrote = false;
        ui.frames(3, body);
        EXPECT_EQ(ImGui::GetCurrentContext()->ActiveId, inputId) << "the entry is open and focused";
        EXPECT_FLOAT_EQ(v, 1.2f) << "the first press's value was put back";
        ui.click(ImVec2(450, 250), body); // outside: closes without a change
        ui.frame(body);
        EXPECT_FLOAT_EQ(v, 1.2f);
        EXPECT_FALSE(KestaUI::jogTypedEntryShown()) << "no entry on screen any more";
    }
    // A cardJogInt-style copy: the restore is reported, so the caller writes
    // the copy back to its field.
    int count = 12;
    float copy = 0.0f;
    bool copyWrote = false;
    auto copyBody = [&] {
        // Made anew each frame from count, so a change reaches count only through the reported
        // write below.
        copy = (float)count;
        copyWrote = false;
        slider("COUNT", &copy, 1.0f, 100.0f, false, "%.0f", -999.0f, 0, &copyWrote)();
        if (copyWrote)
            count = (int)(copy + 0.5f);
    };
    ui.frame(copyBody);
    uiDoubleClick(ui, at(0.5f), copyBody);
    ui.frames(3, copyBody);
    // The first press at the middle sets the copy to about 1 + 99 / 2 = 50.5, and count follows.
    // If the restore went unreported, count would stay there and the next frame's copy would be
    // made from it; 12 shows that the restore was written back.
    EXPECT_EQ(count, 12);
    ui.click(ImVec2(450, 250), copyBody);

    toggleParamLock(0, "AMP");
    v = 1.2f;
    uiDoubleClick(ui, at(0.5f), body);
    ui.frames(3, body);
    EXPECT_NE(ImGui::GetCurrentContext()->ActiveId, inputId) << "locked: no entry";
    EXPECT_FLOAT_EQ(v, 1.2f);
    toggleParamLock(0, "AMP");
}

TEST_F(JogSliderUi, MenuResetLockControlAndRemoveControl)
{
    float& v = layers[0].size; // default 0.5
    v = 2.0f;
    auto body = slider("SIZE", &v, 0.01f, 5.0f);
    ui.frame(body);

    uiRightClick(ui, at(0.5f), body);
    ASSERT_TRUE(clickMenuItem(body, "Reset"));
    EXPECT_FLOAT_EQ(v, g_defaultLayerState.size);
    EXPECT_EQ(g_undoStack.size(), 1u);

    uiRightClick(ui, at(0.5f), body);
    ASSERT_TRUE(clickMenuItem(body, "Lock"));
    EXPECT_TRUE(isParamLocked(0, "SIZE"));
    uiRightClick(ui, at(0.5f), body);
    EXPECT_FALSE(popupHasItem(body, "Lock")) << "locked: the item reads Unlock";
    ASSERT_TRUE(clickMenuItem(body, "Unlock"));
    EXPECT_FALSE(isParamLocked(0, "SIZE"));

    v = 1.0f;
    uiRightClick(ui, at(0.5f), body);
    ASSERT_TRUE(clickMenuItem(body, "Control"));
    ASSERT_EQ(g_controlSlots.size(), 1u);
    EXPECT_EQ(g_controlSlots[0].paramId, "0:SIZE");
    EXPECT_EQ(g_controlSlots[0].target, &layers[0].size);
    // One entry from Reset and one from Control; Lock and Unlock added none.
    EXPECT_EQ(g_undoStack.size(), 2u);

    // A slot drive moves the value; Remove Control writes the base back.
    g_controlSlots[0].baseValue = 1.0f;
    // Stands for what a running slot would have written. Removing the slot puts 1.0, the slot's
    // baseValue, back instead of leaving 3.3.
    v = 3.3f;
    uiRightClick(ui, at(0.9f), body);
    EXPECT_FALSE(popupHasItem(body, "Control"));
    ASSERT_TRUE(clickMenuItem(body, "Remove Control"));
    EXPECT_TRUE(g_controlSlots.empty());
    EXPECT_FLOAT_EQ(v, 1.0f);
}

TEST_F(JogSliderUi, ControlWithImmediateStartOffStartsStill)
{
    g_controlImmediateStart = false;
    auto body = slider("AMP", &layers[0].amp, 0.0f, 3.0f);
    ui.frame(body);
    uiRightClick(ui, at(0.5f), body);
    ASSERT_TRUE(clickMenuItem(body, "Control"));
    ASSERT_EQ(g_controlSlots.size(), 1u);
    EXPECT_EQ(g_controlSlots[0].speed, 0.0f);
}

TEST_F(JogSliderUi, ABarScrolledOutOfViewDrawsNothing)
{
    float v = 0.5f;
    int vertices[2] = {};
    // The first pass measures the window without the slider and the second with it; equal vertex
    // counts mean that the slider added nothing.
    for (int withSlider = 0; withSlider < 2; withSlider++) {
        auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            ImGui::Begin("Clip", nullptr, ImGuiWindowFlags_NoSavedSettings);
            ImGui::Dummy(ImVec2(10, 1000)); // the slider sits far below the window's bottom
            if (withSlider) {
                ImGui::SetNextItemWidth(200);
                JogSlider("V", &v, 0.0f, 1.0f, "%.2f", -999.0f);
            }
            vertices[withSlider] = ImGui::GetWindowDrawList()->VtxBuffer.Size;
            ImGui::End();
        };
        ui.frames(2, body);
    }
    EXPECT_EQ(vertices[1], vertices[0]);
    EXPECT_EQ(v, 0.5f);
}

TEST_F(JogSliderUi, SliderOverATemporaryCopyOffersNoControlNorMidiLearn)
{
    float copy = 0.5f; // lives only in this test's frame, like a card's float copy
    auto body = slider("COPY", &copy, 0.0f, 1.0f);
    ui.frame(body);
    uiRightClick(ui, at(0.5f), body);
    EXPECT_FALSE(popupHasItem(body, "Control"));
    EXPECT_FALSE(popupHasItem(body, "MIDI Learn"));
    // A lock is keyed by layer and label, so it still works on a copy. A control slot stores the
    // value's address and writes to it in later frames, when a copy may be gone.
    EXPECT_TRUE(popupHasItem(body, "Lock"));
    EXPECT_FALSE(KestaUI::jogStableTarget(&copy));
    EXPECT_TRUE(KestaUI::jogStableTarget(&layers[3].freq));
    EXPECT_TRUE(KestaUI::jogStableTarget(&post.glow));
    EXPECT_TRUE(KestaUI::jogStableTarget(&zoom));
    EXPECT_TRUE(g_controlSlots.empty());
}

TEST_F(JogSliderUi, MidiLearnArmsOneTargetAndLinksMarkTheSlider)
{
    float& a = layers[0].amp;
    float& s = layers[0].size;
    auto bodyA = slider("AMP", &a, 0.0f, 3.0f);
    auto bodyS = slider("SIZE", &s, 0.0f, 5.0f);
    ui.frame(bodyA);
    uiRightClick(ui, at(0.5f), bodyA);
    ASSERT_TRUE(clickMenuItem(bodyA, "MIDI Learn"));
    EXPECT_TRUE(g_midiLearnMode);
    EXPECT_EQ(g_midiLearnTarget, "0:AMP");
    ui.frame(bodyS);
    uiRightClick(ui, at(0.5f), bodyS);
    ASSERT_TRUE(clickMenuItem(bodyS, "MIDI Learn"));
    EXPECT_EQ(g_midiLearnTarget, "0:SIZE") << "the target is single";
    // Choosing the item again on the slider that is already armed switches learning off.
    uiRightClick(ui, at(0.5f), bodyS);
    ASSERT_TRUE(clickMenuItem(bodyS, "MIDI Learn"));
    EXPECT_FALSE(g_midiLearnMode);
    EXPECT_TRUE(g_midiLearnTarget.empty());

    // A binding shows "Clear MIDI (CC%d)", which removes it.
    g_paramToMidiCC["0:SIZE"] = 129;
    // The two maps mirror each other, parameter to controller and controller to binding, so a link
    // is entered in both and has to vanish from both.
    g_midiBindings[129] = MidiBinding{"0:SIZE", 0.0f, 5.0f};
    uiRightClick(ui, at(0.5f), bodyS);
    ASSERT_TRUE(clickMenuItem(bodyS, "Clear MIDI (CC129)"));
    EXPECT_TRUE(g_paramToMidiCC.empty());
    EXPECT_TRUE(g_midiBindings.empty());
}

TEST_F(JogSliderUi, ResetValueByLayerGroupAndPointer)
{
    struct Case {
        int layer;
        float* v;
        // -999 means that no reset value was given, so one is looked up or computed; the gain row
        // gives 1.0 and gets it.
        float reset;
        bool log;
        float min, max;
        float expect;
    };
    float loose = 0.0f;
    // Set away from its default, so that the reset value is shown to come from g_defaultPost and
    // not from the live setting.
    post.glow = 7.0f;
    // Without a known field a linear range resets to its midpoint, (2 + 4) / 2 = 3, and a
    // logarithmic one to its geometric mean, sqrt(0.001 * 1000) = 1. In the last row the field
    // belongs to layer 0 while layer 1 is current, so the midpoint 2 applies, not the layer
    // default.
    const Case cases[] = {
        {0, &layers[0].size, -999.0f, false, 0.01f, 5.0f, g_defaultLayerState.size},
        {-1, &post.glow, -999.0f, false, 0.0f, 10.0f, g_defaultPost.glow},
        {-1, &post.halftonePitch, -999.0f, true, 4.0f, 400.0f, 40.0f},
        {-2, &zoom, -999.0f, true, 1.0f, 1e30f, 1e15f}, // geometric mean
        {-2, &autoZoomMin, -999.0f, true, 1.0f, 1e28f, 1e14f},
        {0, &loose, -999.0f, false, 2.0f, 4.0f, 3.0f},          // no field: midpoint
        {0, &loose, -999.0f, true, 0.0f, 1000.0f, 1.0f},        // log from 0.001
        {-2, &gain, 1.0f, false, 0.0f, 3.0f, 1.0f},             // explicit value
        {1, &layers[0].size, -999.0f, false, 0.0f, 4.0f, 2.0f}, // another layer's field
    };
    for (const Case& c : cases) {
        g_currentLayer = c.layer;
        float r = KestaUI::jogResetValue(c.v, c.reset, c.min, c.max, c.log);
        EXPECT_NEAR(r, c.expect, std::fabs(c.expect) * 1e-4f) << "layer " << c.layer;
    }
}

TEST(JogSliderFormat, DisplayTextsAreNeverFormats)
{
    struct Case {
        const char* fmt;
        bool isFloat;
        const char* shown; // for the value 1.5
    };
    // Text counts as a format only with exactly one float conversion, as only one value is
    // supplied. The rest is shown letter for letter: passed to printf, "%s%s%n" would read and
    // write through arguments that do not exist.
    const Case cases[] = {
        {"%.2f", true, "1.50"},      {"%.0f deg", true, "2 deg"},
        {"%.2f:1", true, "1.50:1"},  {"100%% %.1f", true, "100% 1.5"},
        {"50%", false, "50%"},       {"%d cyc", false, "%d cyc"},
        {"%s%s%n", false, "%s%s%n"}, {"%.1f %.1f", false, "%.1f %.1f"},
        {"Circle", false, "Circle"}, {"%+.3f d/s", true, "+1.500 d/s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KestaUI::jogFormatIsFloat(c.fmt), c.isFloat) << c.fmt;
        char out[32];
        KestaUI::jogFormatValue(out, sizeof(out), c.fmt, 1.5f);
        EXPECT_STREQ(out, c.shown) << c.fmt;
    }
    // Entry texts read back exactly.
    for (float v : {0.1f, 1.2345678f, 5.0f, 1e20f, -0.0001f, 3.14159265f, 1.2345678e-5f, 1e-30f, 16777216.0f}) {
        char out[32];
        KestaUI::jogEntryText(out, sizeof(out), v);
        // Exact equality, as opening an entry and pressing Enter must not shift the value.
        // 16777216 is 2^24, the end of the range in which a float holds every integer.
        EXPECT_EQ(strtof(out, nullptr), v) << out;
    }
}

TEST(JogSliderFormat, TypedEntriesOpenWithTheValueWrittenInFull)
{
    // These values open as short plain decimals that read back as the same float: 0.1 and not
    // 0.100000001, 0.000002 and not 2e-06. Negative zero loses its sign.
    const struct {
        float v;
        const char* text;
    } CASES[] = {
        {30.0f, "30"},           {500.0f, "500"},         {0.125f, "0.125"}, {0.1f, "0.1"},
        {-2.5f, "-2.5"},         {1000000.0f, "1000000"}, {0.0f, "0"},       {-0.0f, "0"},
        {440.5f, "440.5"},       {-0.0001f, "-0.0001"},   {12.34f, "12.34"}, {3.14159265f, "3.1415927"},
        {0.000002f, "0.000002"},
    };
    for (const auto& c : CASES) {
        char out[32];
        KestaUI::jogEntryText(out, sizeof(out), c.v);
        EXPECT_STREQ(out, c.text) << c.v;
    }
}

} // namespace
