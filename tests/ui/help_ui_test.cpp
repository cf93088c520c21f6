// Help windows on a headless UI: the shortcut reference lines up and names
// the keys the dispatcher acts on; each window opens at its own size and
// About closes with its button.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "app/frame_loop.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/help.h"
#include "ui/panels.h"

TEST(HelpKeys, EveryLineHasASixteenCharacterKeyColumnAndTheDispatcherKeysAreListed)
{
    ASSERT_GT(helpKeyLineCount(), 30);
    std::string all = "\n";
    for (int i = 0; i < helpKeyLineCount(); i++) {
        const char* line = helpKeyLine(i);
        ASSERT_NE(line, nullptr);
        SCOPED_TRACE(line);
        ASSERT_GT(strlen(line), 16u);
        EXPECT_EQ(line[15], ' ');
        EXPECT_NE(line[16], ' ');
        all += std::string(line, 16) + "\n";
    }
    EXPECT_EQ(helpKeyLine(helpKeyLineCount()), nullptr);
    for (const char* key :
         {"Tab ",    "Space ",  "0 ",      "A ",      "B ",      "K ",      "L ",       "M ",        "P ",   "Q ",
          "R ",      "T ",      "F3 ",     "F5 ",     "F6 ",     "F7 ",     "F9 ",      "F10 ",      "F11 ", "F12 ",
          "Delete ", "Ctrl+N ", "Ctrl+O ", "Ctrl+S ", "Ctrl+Z ", "Ctrl+Y ", "Ctrl+F3 ", "Shift+F3 ", "[/] "})
        EXPECT_NE(all.find(std::string("\n") + key), std::string::npos) << key;
}

TEST(HelpUi, WindowsOpenAtTheirOwnSizesAndAboutClosesWithItsButton)
{
    uiInstallAbortHandler();
    UiHarness ui(1600, 900);
    g_showKeyboardRef = g_showAbout = g_showQuickOverview = true;
    auto body = [] {
        DrawKeyboardReference();
        DrawAboutWindow();
        DrawQuickOverview();
    };
    ui.frames(3, body);
    // The shortcuts at the size that shows them all in two columns.
    const ImVec2 keys = helpKeysWindowSize();
    EXPECT_GT(keys.x, 500.0f);
    EXPECT_LT(keys.y, 600.0f);
    struct {
        const char* name;
        float w, h;
    } SIZES[] = {{KESTA_WIN_KEYS, keys.x, keys.y}, {KESTA_WIN_ABOUT, 400, 300}, {KESTA_WIN_OVERVIEW, 560, 680}};
    for (const auto& s : SIZES) {
        ImGuiWindow* w = ImGui::FindWindowByName(s.name);
        ASSERT_NE(w, nullptr) << s.name;
        EXPECT_FLOAT_EQ(w->SizeFull.x, s.w) << s.name;
        EXPECT_FLOAT_EQ(w->SizeFull.y, s.h) << s.name;
    }
    // About's Close button clears its flag.
    g_showKeyboardRef = g_showQuickOverview = false;
    ui.frame(body);
    ImGuiWindow* about = ImGui::FindWindowByName(KESTA_WIN_ABOUT);
    ImVec2 p;
    ASSERT_TRUE(uiLocate(ui, uiItemId(about, {"Close"}), uiWindowMin(about), uiWindowMax(about), 6.0f, body, &p));
    ui.click(p, body);
    EXPECT_FALSE(g_showAbout);
}
