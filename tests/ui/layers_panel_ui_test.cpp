// The layers panel on a headless UI context: toolbar, status strip and the
// view controls reach the right globals; moves keep solo and selection.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdio>
#include <cstring>
#include <string>

#include "scene/scene_file.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/icons.h"
#include "ui/layers_panel.h"
#include "ui/ui_test_scene.h"

namespace {

// Each test gets a fresh scene of three layers and a panel drawn by body in a window "P" fixed at
// the origin. Tests find a widget by its item id, send real pointer and key input to it, run
// frames so the panel reacts, and then check the global scene state.
class LayersPanelUi : public ::testing::Test {
protected:
    // Layers 1 and 2 get different types, so a swap shows up in the type alone. The frames at the
    // end create window "P", which item() needs before it can read its position and size.
    void SetUp() override
    {
        uiInstallAbortHandler();
        uiTestResetScene(3);
        layers[1].type = 12;
        layers[2].type = 10;
        ui.frames(3, body);
    }

    UiHarness ui{900, 1100};
    // Every frame of a test runs this, so position and size stay the same and coordinates found
    // once can be used again. NoMove keeps a drag from moving the window instead of the widget.
    UiHarness::Body body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(480, 1100));
        ImGui::Begin("P", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoSavedSettings);
        DrawLayersPanel();
        ImGui::End();
    };

    ImGuiWindow* panel() { return uiFindWindow("P"); }

    // Point over an item of the panel's top area (toolbar, strip, view rows).
    ImVec2 item(std::initializer_list<const char*> path, float toY = 140.0f)
    {
        ImGuiWindow* w = panel();
        // Stays at (-1, -1) when the item is not found. The check is an EXPECT because ASSERT
        // cannot be used in a function that returns a value, so a test goes on after a miss.
        ImVec2 p(-1, -1);
        EXPECT_TRUE(uiLocate(ui, uiItemId(w, path), ImVec2(w->Pos.x + 4, w->Pos.y + 4),
                             ImVec2(w->Pos.x + w->Size.x - 4, w->Pos.y + toY), 4.0f, body, &p))
            << *(path.end() - 1);
        return p;
    }
    // The right end of the item under p.
    float rightEnd(ImVec2 p) { return uiItemRightEnd(ui, p, 900, 2.0f, body); }
    // The double click opens the slider's text field, Ctrl+A selects the old value so that the
    // typed text replaces it, and Return commits. Ctrl is released before typing, or the
    // characters would arrive with the modifier held.
    void typeInto(ImVec2 valueAt, const char* text)
    {
        uiDoubleClick(ui, valueAt, body);
        ui.frames(3, body);
        ui.modifiers(true, false);
        ui.keyDown(SDL_SCANCODE_A);
        ui.frame(body);
        ui.keyUp(SDL_SCANCODE_A);
        ui.modifiers(false, false);
        ui.typeText(text);
        ui.frame(body);
        ui.pressKey(SDL_SCANCODE_RETURN, body);
    }
};

TEST_F(LayersPanelUi, AddAppendsASwitchedOffLayerUntilSixteen)
{
    ImVec2 add = item({ICON_CIRCLE_PLUS "##add"});
    ui.click(add, body);
    EXPECT_EQ(layerCount, 4);
    EXPECT_FALSE(layers[3].enabled);
    EXPECT_EQ(g_undoStack.size(), 1u);
    char label[32];
    layersPanelStatusLabel(label, sizeof(label), nullptr);
    // The three layers of the reset scene are on and the appended one is off.
    EXPECT_STREQ(label, "3 on  1 off");
    // Set directly, so no undo entry arises here and the count of 1 below shows that the refused
    // click added none.
    layerCount = 16;
    ui.click(add, body);
    EXPECT_EQ(layerCount, 16) << "disabled at 16";
    EXPECT_EQ(g_undoStack.size(), 1u);
}

TEST_F(LayersPanelUi, DuplicateAppendsAfterTheLastAndKeepsTheSelection)
{
    selectedLayer = 0;
    // Marks the selected layer, so that the copy at index 3 can be recognised.
    layers[0].amp = 2.0f;
    ui.click(item({ICON_CLONE "##dup"}), body);
    EXPECT_EQ(layerCount, 4);
    EXPECT_FLOAT_EQ(layers[3].amp, 2.0f);
    EXPECT_EQ(layers[3].type, layers[0].type);
    EXPECT_EQ(selectedLayer, 0);
    EXPECT_EQ(g_undoStack.size(), 1u);
}

TEST_F(LayersPanelUi, WithNoLayersDuplicateAndResetDoNothing)
{
    // Both positions are taken while three layers still exist; the later clicks go to the same
    // spots with none.
    const ImVec2 dup = item({ICON_CLONE "##dup"});
    const ImVec2 rst = item({ICON_ROTATE "##rst"});
    // A scene whose "layers" array is empty leaves no layer in use.
    TempDir dir;
    const std::string path = dir.str() + "/empty.json";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("{\"layers\": []}", f);
    fclose(f);
    ASSERT_TRUE(loadStateFromJson(path.c_str()));
    ASSERT_EQ(layerCount, 0);
    // Taken after the load, so whatever the load itself left on the stack does not count.
    const size_t undoEntries = g_undoStack.size();
    layers[0].amp = 2.5f; // the record behind the selection, not in use
    ui.frames(2, body);
    ui.click(dup, body);
    ui.frames(20, body);
    ui.click(rst, body);
    EXPECT_EQ(layerCount, 0);
    EXPECT_FLOAT_EQ(layers[0].amp, 2.5f);
    EXPECT_EQ(g_undoStack.size(), undoEntries) << "no undo entry for an action that does nothing";
}

TEST_F(LayersPanelUi, MovesCarrySelectionSoloAndUniformSlots)
{
    selectedLayer = 1;
    soloLayer = 1;
    g_labLocked[1] = 0;
    // Fills the uniform slot of layer 1 before it is copied; the byte comparison after the move
    // then proves that slot 2 holds the same data.
    syncLayerToUBO(1);
    LayerBlock slot1 = layerUBOs[1];
    ui.click(item({ICON_ARROW_DOWN "##down"}), body);
    EXPECT_EQ(layers[2].type, 12);
    EXPECT_EQ(layers[1].type, 10);
    EXPECT_EQ(selectedLayer, 2);
    EXPECT_EQ(soloLayer, 2) << "the soloed layer stays soloed at its new index";
    EXPECT_EQ(g_labLocked[2], 0);
    EXPECT_EQ(memcmp(&layerUBOs[2], &slot1, sizeof slot1), 0);
    EXPECT_EQ(g_undoStack.size(), 1u);
    // Down is disabled on the last layer, Up on the first.
    ui.click(item({ICON_ARROW_DOWN "##down"}), body);
    // Index 2 is the last of three layers, so the second click on Down leaves everything as it
    // was.
    EXPECT_EQ(selectedLayer, 2);
    selectedLayer = 0;
    ui.click(item({ICON_ARROW_UP "##up"}), body);
    EXPECT_EQ(selectedLayer, 0);
    EXPECT_EQ(g_undoStack.size(), 1u);
    // Undo and redo through the toolbar.
    ui.click(item({ICON_UNDO "##undo"}), body);
    EXPECT_EQ(layers[1].type, 12);
    EXPECT_EQ(g_redoStack.size(), 1u);
    ui.click(item({ICON_REDO "##redo"}), body);
    EXPECT_EQ(layers[2].type, 12);
}

TEST_F(LayersPanelUi, StatusStripLabelsAndBlackout)
{
    struct Case {
        bool on[3];
        int solo;
        const char* label;
    };
    // The label counts from one, so solo index 1 reads "SOLO 2". Index 7 names none of the three
    // layers, and the label falls back to counting the enabled ones.
    const Case cases[] = {
        {{true, false, false}, -1, "1 on  2 off"}, {{false, false, false}, -1, "ALL OFF"},
        {{true, true, true}, -1, "all on"},        {{true, true, true}, 1, "SOLO 2"},
        {{true, false, true}, 7, "2 on  1 off"}, // solo outside the count
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; i++)
            layers[i].enabled = c.on[i];
        soloLayer = c.solo;
        char label[32];
        layersPanelStatusLabel(label, sizeof(label), nullptr);
        EXPECT_STREQ(label, c.label);
    }
    // The last case left the solo at 7; it is cleared before the buttons are tried.
    soloLayer = -1;
    layers[0].enabled = true;
    layers[1].enabled = layers[2].enabled = false;
    ui.frame(body);
    ui.click(item({"ALL OFF"}), body);
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(layers[i].enabled);
    ui.frame(body);
    ui.click(item({"ALL ON"}), body);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(layers[i].enabled);
    // One entry for each of the two clicks, however many layers a click switches.
    EXPECT_EQ(g_undoStack.size(), 2u);
}

TEST_F(LayersPanelUi, ViewSlidersReachZoomGainAndTheAutoZoomRate)
{
    // ZOOM and GAIN: Ctrl+Shift at the right end lands on the maximum.
    ImVec2 z = item({"ZOOM", "##slider"});
    // Start and end are the same point, so the press alone sets the value. The zoom is compared as
    // a logarithm because its maximum is 1e30.
    uiDragWith(ui, ImVec2(rightEnd(z) - 2, z.y), ImVec2(rightEnd(z) - 2, z.y), 1, true, true, body);
    EXPECT_NEAR(std::log10(zoom), 30.0, 0.01);
    ImVec2 g = item({"GAIN", "##slider"});
    uiDragWith(ui, ImVec2(rightEnd(g) - 2, g.y), ImVec2(rightEnd(g) - 2, g.y), 1, true, true, body);
    EXPECT_FLOAT_EQ(gain, 3.0f);
    // Checked again to show that the GAIN drag left the zoom alone.
    EXPECT_NEAR(std::log10(zoom), 30.0, 0.01);

    // "@" returns the centre to the origin.
    centerX = 0.25;
    centerY = -1.5;
    ui.click(item({"@"}), body);
    EXPECT_EQ(centerX, 0.0);
    EXPECT_EQ(centerY, 0.0);

    // The automatic zoom row and its rate snapping.
    ui.click(item({"AUTO"}), body);
    EXPECT_TRUE(autoZooming);
    // The RATE row is looked up only after a frame drawn with automatic zoom on.
    ui.frame(body);
    ImVec2 r = item({"RATE##az", "##slider"});
    const float rEnd = rightEnd(r);
    struct Case {
        int mode;
        const char* typed;
        float expect;
    };
    // Mode 0 pulls 0.006 to zero, while mode 1 keeps it, as a bounce needs a positive rate. Near
    // 0.05 both modes snap: 0.045 goes up to it and 0.056 comes down.
    const Case cases[] = {
        {0, "0.006", 0.0f}, {0, "0.045", 0.05f}, {0, "-0.1", -0.1f}, {1, "0.006", 0.006f}, {1, "0.056", 0.05f},
    };
    for (const Case& c : cases) {
        autoZoomMode = c.mode;
        ui.frame(body);
        typeInto(ImVec2(rEnd - 6, r.y), c.typed);
        EXPECT_FLOAT_EQ(autoZoomRate, c.expect) << "mode " << c.mode << " typed " << c.typed;
    }
}

TEST_F(LayersPanelUi, AutoZoomModeAndBoundsFixUps)
{
    autoZooming = true;
    autoZoomMode = 0;
    // A negative rate is valid in Free, so the switch to Bounce has something to correct.
    autoZoomRate = -0.1f;
    ui.frame(body);
    ui.click(item({"##azmode"}), body);
    ui.frame(body);
    // ImGui gives the popup window of a combo a name that starts with "##Combo_".
    ImGuiWindow* combo = uiFindWindow("##Combo_");
    ASSERT_NE(combo, nullptr);
    // The plain combo's entries, top to bottom: Free, Bounce, Loop.
    ImVec2 a = uiWindowMin(combo), b = uiWindowMax(combo);
    auto found = uiScanItems(ui, ImVec2(a.x + 10, a.y + 2), ImVec2(a.x + 10, b.y - 2), 3.0f, body);
    std::vector<float> ys;
    for (auto& kv : found)
        ys.push_back(kv.second.y);
    // The scan's result is not in screen order, so the heights are sorted before ys[1] can stand
    // for the second entry, Bounce.
    std::sort(ys.begin(), ys.end());
    ASSERT_EQ(ys.size(), 3u);
    ui.click(ImVec2(a.x + 10, ys[1] + 2), body);
    EXPECT_EQ(autoZoomMode, 1);
    EXPECT_FLOAT_EQ(autoZoomRate, 0.05f) << "Bounce needs a positive rate";
    EXPECT_EQ(autoZoomPhase, 0.0f);

    // MIN above MAX is pulled down to a thousandth of MAX.
    autoZoomMax = 1e10f;
    ui.frame(body);
    ImVec2 m = item({"MIN##az", "##slider"}, 200.0f);
    // 1e12 lies above the maximum of 1e10, so the minimum becomes 1e10 / 1000 = 1e7.
    typeInto(ImVec2(rightEnd(m) - 6, m.y), "1e12");
    EXPECT_NEAR(autoZoomMin, 1e7f, 1e3f);
    // MAX below MIN pushes MAX up to a thousand times MIN.
    ImVec2 x = item({"MAX##az", "##slider"}, 200.0f);
    // Relies on the minimum of 1e7 left by the step before: 5 is below it, so the maximum becomes
    // 1e7 * 1000 = 1e10.
    typeInto(ImVec2(rightEnd(x) - 6, x.y), "5");
    EXPECT_NEAR(autoZoomMax, 1e10f, 1e5f);
}

TEST_F(LayersPanelUi, PanBarMovesTheCentreByTheViewSpan)
{
    showGlobalOffsets = true;
    zoom = 2.0f;
    ui.frame(body);
    ImGuiWindow* w = panel();
    ImVec2 p;
    ASSERT_TRUE(uiLocate(ui, uiItemId(w, {"panX", "##panX"}), ImVec2(w->Pos.x + 20, w->Pos.y + 40),
                         ImVec2(w->Pos.x + 20, w->Pos.y + 160), 3.0f, body, &p));
    // The bar's width from its two ends.
    float left = p.x;
    // Walks one pixel at a time until another item, or none, is hovered; left keeps the last pixel
    // still on the bar.
    for (float t = p.x; t > 0; t -= 1.0f) {
        ui.mouseMove(t, p.y);
        ui.frame(body);
        if (uiHoveredId() != uiItemId(w, {"panX", "##panX"}))
            break;
        left = t;
    }
    float right = p.x;
    for (float t = p.x; t < 900; t += 1.0f) {
        ui.mouseMove(t, p.y);
        ui.frame(body);
        if (uiHoveredId() != uiItemId(w, {"panX", "##panX"}))
            break;
        right = t;
    }
    // Both end pixels belong to the bar, hence the 1: from 20 to 419 it is 400 pixels wide.
    const float width = right - left + 1.0f;
    // At zoom 2 twice the view span is 2.5, so on a bar 400 pixels wide this drag would move the
    // centre by 50 / 400 * 2.5 = 0.3125.
    ui.drag(p, ImVec2(p.x + 50, p.y), 5, body);
    // 50 px of the bar move the centre by 50/width of twice the view span 2.5/zoom.
    EXPECT_NEAR(centerX, 50.0 / width * (2.5 / 2.0) * 2.0, 0.03 * 50.0 / width * 2.5);
    EXPECT_EQ(centerY, 0.0);
    // The drag runs over several frames but leaves a single undo entry.
    EXPECT_EQ(g_undoStack.size(), 1u);
    // Kept as the measure for the Shift drag, which starts again from a centre of zero.
    const double moved = centerX;
    // Shift makes the same movement finer by the fine-control factor.
    centerX = 0.0;
    uiDragWith(ui, p, ImVec2(p.x + 50, p.y), 5, false, true, body);
    EXPECT_NEAR(centerX, moved * fineControlAmount, std::fabs(moved) * 1e-3);
}

TEST(LayersPanelFormat, ZoomLabels)
{
    struct Case {
        float zoom;
        const char* text;
    };
    // 999.99 and 1000 lie on either side of the change to the K suffix; 1e12 is shown as a power
    // of ten with one decimal in the exponent.
    const Case cases[] = {
        {999.99f, "999.99"}, {1000.0f, "1.0K"}, {2500000.0f, "2.5M"}, {1e12f, "10^12.0"}, {1.0f, "1.00"}};
    for (const Case& c : cases) {
        char out[24];
        layersPanelFormatZoom(out, sizeof(out), c.zoom);
        EXPECT_STREQ(out, c.text);
    }
}

} // namespace
