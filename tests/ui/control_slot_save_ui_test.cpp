// Control slots made from the panels survive a scene save and load: every
// place of the UI that creates a slot (a layer card's jog sliders, linear,
// logarithmic and with a "##" label, the frequency bar, the post-effects
// sliders and the view sliders) makes a slot that comes back from the file
// with its parameter path, on the same float, with the same range.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "scene/scene_file.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/layer_card.h"
#include "ui/layers_panel.h"
#include "ui/post_fx_panel.h"
#include "ui/ui_test_scene.h"

namespace {

void panelWindow(const char* name, float x, float w, void (*draw)())
{
    ImGui::SetNextWindowPos(ImVec2(x, 0));
    ImGui::SetNextWindowSize(ImVec2(w, 1300));
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_NoSavedSettings);
    draw();
    ImGui::End();
}

void drawCards()
{
    for (int i = 0; i < layerCount; i++)
        DrawLayerCard(i);
}

TEST(ControlSlotSave, SlotsFromEveryPanelComeBackFromTheFile)
{
    uiInstallAbortHandler();
    uiTestResetScene(2);
    layers[1].symmetryType = 9; // shows the mandala row with its "##mandala" labels

    UiHarness ui(1400, 1300);
    UiHarness::Body body = [] {
        panelWindow("Cards", 0, 520, drawCards);
        panelWindow("Post", 540, 300, DrawPostFXPanel);
        panelWindow("View", 860, 480, DrawLayersPanel);
    };
    ui.frames(3, body);

    struct Case {
        const char* window; // part of the window name the item lives in
        int nth;            // which such window (cards are children named after the card)
        const char* label;  // the item: a label and the widget's own id under it
        const char* widget;
        const char* paramId;
        float* target;
    } cases[] = {
        {"Cards/card_", 0, "AMP", "##slider", "0:AMP", &layers[0].amp},
        {"Cards/card_", 0, "MIRR", "##slider", "0:MIRR", &layers[0].mirrors}, // logarithmic
        {"Cards/card_", 0, "freqslider", "##freqslider", "0:FREQ", &layers[0].freq},
        {"Cards/card_", 1, "DEPTH##mandala", "##slider", "1:DEPTH##mandala", &layers[1].mandalaDepth},
        {"Post", 0, "BRIGHT", "##slider", "-1:BRIGHT", &post.brightness},
        {"Post", 0, "STRENGTH##zt", "##slider", "-1:STRENGTH##zt", &post.zoneTintStrength},
        {"View", 0, "ZOOM", "##slider", "-2:ZOOM", &zoom}, // logarithmic
        {"View", 0, "GAIN", "##slider", "-2:GAIN", &gain},
    };

    // Each item's context menu, "Control".
    std::map<std::string, std::map<ImGuiID, ImVec2>> scanned;
    for (const Case& c : cases) {
        ImGuiWindow* w = uiFindWindow(c.window, c.nth);
        ASSERT_NE(w, nullptr) << c.paramId;
        const std::string key = std::string(c.window) + std::to_string(c.nth);
        if (!scanned.count(key)) {
            const ImVec2 a = uiWindowMin(w), b = uiWindowMax(w);
            scanned[key] = uiScanItems(ui, ImVec2(a.x + 6, a.y + 4), ImVec2(b.x - 6, std::min(b.y, a.y + 700)), 12.0f,
                                       body);
        }
        auto at = scanned[key].find(uiItemId(w, {c.label, c.widget}));
        ASSERT_NE(at, scanned[key].end()) << c.paramId << " not found";
        uiRightClick(ui, at->second, body);
        ui.frame(body); // a popup is sized on its second frame
        ImGuiWindow* popup = uiFindWindow("##Popup_");
        ASSERT_NE(popup, nullptr) << c.paramId;
        const ImVec2 pa = uiWindowMin(popup), pb = uiWindowMax(popup);
        ImVec2 p;
        ASSERT_TRUE(uiLocate(ui, uiItemId(popup, {"Control"}), ImVec2(pa.x + 12, pa.y + 2), ImVec2(pa.x + 12, pb.y - 2),
                             3.0f, body, &p))
            << c.paramId;
        ui.click(p, body);
        ASSERT_FALSE(g_controlSlots.empty());
        EXPECT_EQ(g_controlSlots.back().paramId, c.paramId);
        EXPECT_EQ(g_controlSlots.back().target, c.target) << c.paramId;
    }
    ASSERT_EQ(g_controlSlots.size(), std::size(cases));
    g_controlSlots[2].sweepLow = 3.0f; // edits in the control panel come back too
    g_controlSlots[2].sourceType = CTRL_SRC_BASS;
    const std::vector<ControlSlot> made = g_controlSlots;

    TempDir dir;
    const std::string path = dir.str() + "/slots.json";
    ASSERT_TRUE(saveStateToJson(path.c_str(), "slots", ""));
    uiTestResetScene(1);
    ASSERT_TRUE(loadStateFromJson(path.c_str()));

    ASSERT_EQ(g_controlSlots.size(), made.size());
    for (size_t k = 0; k < made.size(); k++) {
        const ControlSlot& a = made[k];
        const ControlSlot& b = g_controlSlots[k];
        EXPECT_EQ(b.paramId, a.paramId);
        EXPECT_EQ(b.target, a.target) << a.paramId;
        EXPECT_EQ(b.layerIndex, a.layerIndex) << a.paramId;
        EXPECT_EQ(b.hardMin, a.hardMin) << a.paramId;
        EXPECT_EQ(b.hardMax, a.hardMax) << a.paramId;
        EXPECT_EQ(b.logScale, a.logScale) << a.paramId;
        EXPECT_FLOAT_EQ(b.sweepLow, a.sweepLow) << a.paramId; // written with "%g"
        EXPECT_FLOAT_EQ(b.sweepHigh, a.sweepHigh) << a.paramId;
        EXPECT_EQ(b.sourceType, a.sourceType) << a.paramId;
    }
}

} // namespace
