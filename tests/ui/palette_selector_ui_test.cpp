// Palette selector on a headless UI context: the chip, the popup with every
// tab, and picks of its basic rows.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/palette_selector.h"
#include "state/palettes.h"
#include "support/ui_harness.h"

namespace {

ImGuiWindow* openPopupWindow()
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.OpenPopupStack.Size > 0 ? g.OpenPopupStack[0].Window : nullptr;
}

// Centre of basic row k (0 Solid, 1 Gradient, 2 Skin) of the open popup.
ImVec2 basicRowCentre(int k)
{
    ImGuiWindow* w = openPopupWindow();
    const ImGuiStyle& st = ImGui::GetStyle();
    float top = w->DC.CursorStartPos.y + ImGui::GetTextLineHeight() + st.ItemSpacing.y + k * (22 + st.ItemSpacing.y);
    return ImVec2(w->DC.CursorStartPos.x + 100, top + 11);
}

ImVec2 tabCentre(int k)
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiTabBar* bar = g.TabBars.GetByIndex(0);
    const ImGuiTabItem& tab = bar->Tabs[k];
    return ImVec2(bar->BarRect.Min.x + tab.Offset + tab.Width * 0.5f, bar->BarRect.GetCenter().y);
}

} // namespace

TEST(PaletteSelectorUi, ChipPopupTabsAndPicks)
{
    UiHarness ui(800, 600);
    g_userPalettes.clear();
    g_userPalInfos.clear();
    UserPalette up;
    up.name = "Evening over the harbour lights";
    up.path = "presets/palettes/evening.hex";
    up.colors = {{1, 0.5f, 0}, {0, 0, 1}};
    up.colorCount = 2;
    up.row = 53;
    g_userPalettes.push_back(up);
    g_userPalInfos.push_back({53, g_userPalettes[0].name.c_str(), 5});

    int id = 17;
    bool gradient = false, skinRequest = false, result = false, skin = false;
    ImVec2 chip(0, 0);
    bool chipKnown = false;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(300, 120));
        ImGui::Begin("Card");
        result = KestaUI::PaletteSelector("##pal", &id, &gradient, 70.0f, skin, &skinRequest);
        if (!chipKnown) {
            chip = UiHarness::lastItemCenter();
            chipKnown = true;
        }
        // The oscilloscope's variant without a request flag.
        int oscId = 0;
        bool oscGrad = true;
        KestaUI::PaletteSelector("##oscPal", &oscId, &oscGrad, 70.0f, false, nullptr);
        ImGui::End();
    };
    ui.frame(body);
    ASSERT_EQ(openPopupWindow(), nullptr);

    ui.click(chip, body);
    ui.frame(body);
    ASSERT_NE(openPopupWindow(), nullptr);

    // Every tab draws, the User tab with its row.
    for (int k = 0; k < 6; k++) {
        ui.click(tabCentre(k), body);
        ui.frame(body);
        ASSERT_NE(openPopupWindow(), nullptr) << k;
        EXPECT_FALSE(result);
    }

    // Gradient: picked, result true, popup closed.
    ui.click(basicRowCentre(1), body);
    EXPECT_TRUE(result);
    EXPECT_TRUE(gradient);
    EXPECT_EQ(id, 0);
    ui.frame(body);
    EXPECT_EQ(openPopupWindow(), nullptr);

    // Skin: the request flag, no result, the pair unchanged.
    ui.click(chip, body);
    ui.frame(body);
    ui.click(basicRowCentre(2), body);
    EXPECT_FALSE(result);
    EXPECT_TRUE(skinRequest);
    EXPECT_TRUE(gradient);

    // Solid.
    ui.click(chip, body);
    ui.frame(body);
    ui.click(basicRowCentre(0), body);
    EXPECT_TRUE(result);
    EXPECT_FALSE(gradient);
    EXPECT_EQ(id, 0);

    // A chip showing a skin, and the User tab without palettes.
    skin = true;
    g_userPalInfos.clear();
    g_userPalettes.clear();
    ui.frame(body);
    ui.click(chip, body);
    ui.frame(body);
    ui.click(tabCentre(5), body);
    ui.frames(2, body);
    EXPECT_NE(openPopupWindow(), nullptr);
}
