// The desk at the default 1600 x 900 window: every window the menus open
// appears inside the main window at a readable size, clear of the panels
// that are open beside it and of the viewport's labels; windows that share a
// place take turns instead of covering each other; hidden panels give the
// viewport the whole window.
#include <gtest/gtest.h>
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "app/frame_loop.h"
#include "app/theme.h"
#include "compat/dock/dock.h"
#include "input/audio.h"
#include "library/browser.h"
#include "perform/cues.h"
#include "perform/mutation_lab.h"
#include "perform/recorder.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/help.h"
#include "ui/jog_slider.h"
#include "ui/menu_bar.h"
#include "ui/ui_test_scene.h"

namespace {

struct DeskWindow {
    const char* name;
    bool* flag;
    float minW, minH;
};

class DeskUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiInstallAbortHandler();
        uiTestResetScene(1);
        SetupImGuiStyle();
        DockLayoutReset();
        frameDockSpaceRebuild();
        closeAll();
        g_uiCollapsed = false;
    }
    void TearDown() override
    {
        closeAll();
        g_uiCollapsed = false;
        DockLayoutReset();
    }

    UiHarness ui{1600, 900};

    // The frame loop's control surface, with a stand-in for the GL viewport.
    UiHarness::Body body = [] {
        DrawMainMenuBar();
        if (g_showKeyboardRef)
            DrawKeyboardReference();
        if (g_showAbout)
            DrawAboutWindow();
        if (g_showQuickOverview)
            DrawQuickOverview();
        DrawMutationLab();
        frameDockSpace();
        ImGui::Begin(KESTA_WIN_VIEWPORT, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        ImGui::End();
        frameDrawPanels();
    };

    static void closeAll()
    {
        g_showKeyboardRef = g_showAbout = g_showQuickOverview = false;
        g_showLibraryBrowser = g_showControlPanel = g_showAudioPanel = g_showMidiPanel = false;
        g_showRecordPanel = g_showPreferencesPanel = g_showCuePanel = false;
        g_showTimeline = false;
        g_showMutationLab = false;
    }

    static ImRect rectOf(ImGuiWindow* w) { return ImRect(w->Pos, w->Pos + w->Size); }
};

TEST_F(DeskUi, EveryWindowOpensInsideTheWindowReadableAndClearOfTheOthers)
{
    const DeskWindow WINDOWS[] = {
        {KESTA_WIN_LIBRARY, &g_showLibraryBrowser, 400, 400}, {KESTA_WIN_CONTROL, &g_showControlPanel, 400, 400},
        {KESTA_WIN_AUDIO, &g_showAudioPanel, 400, 400},       {KESTA_WIN_MIDI, &g_showMidiPanel, 440, 400},
        {KESTA_WIN_RECORDING, &g_showRecordPanel, 400, 400},  {KESTA_WIN_PREFS, &g_showPreferencesPanel, 400, 400},
        {KESTA_WIN_CUES, &g_showCuePanel, 700, 150},          {KESTA_WIN_KEYS, &g_showKeyboardRef, 500, 600},
        {KESTA_WIN_ABOUT, &g_showAbout, 400, 300},            {KESTA_WIN_OVERVIEW, &g_showQuickOverview, 560, 680},
        {KESTA_WIN_LAB, &g_showMutationLab, 400, 400},
    };
    ui.frames(3, body);
    ImGuiWindow* viewport = ImGui::FindWindowByName(KESTA_WIN_VIEWPORT);
    ASSERT_NE(viewport, nullptr);
    // The viewport's labels (zoom, size, hint) in its top-left corner.
    const ImRect labels(viewport->Pos, viewport->Pos + ImVec2(140, 70));
    const float menu = ImGui::GetFrameHeight();
    for (const DeskWindow& d : WINDOWS) {
        SCOPED_TRACE(d.name);
        closeAll();
        *d.flag = true;
        ui.frames(3, body);
        ImGuiWindow* w = ImGui::FindWindowByName(d.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->Active);
        EXPECT_FALSE(w->Collapsed);
        const ImRect r = rectOf(w);
        EXPECT_GE(r.Min.x, 0.0f);
        EXPECT_GE(r.Min.y, menu - 2.0f) << "below the menu bar";
        EXPECT_LE(r.Max.x, 1600.0f);
        EXPECT_LE(r.Max.y, 900.0f);
        EXPECT_GE(r.GetWidth(), d.minW);
        EXPECT_GE(r.GetHeight(), d.minH);
        for (const char* other : {KESTA_WIN_POSTFX, KESTA_WIN_LAYERS}) {
            ImGuiWindow* o = ImGui::FindWindowByName(other);
            ASSERT_NE(o, nullptr);
            EXPECT_FALSE(r.Overlaps(rectOf(o))) << "covers " << other;
        }
        EXPECT_FALSE(r.Overlaps(labels)) << "covers the viewport's labels";
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        EXPECT_EQ(bg.w, 1.0f) << "opaque";
    }

    // About opens beside the shortcuts, not on top of them.
    closeAll();
    g_showKeyboardRef = g_showAbout = true;
    ui.frames(3, body);
    EXPECT_FALSE(rectOf(ImGui::FindWindowByName(KESTA_WIN_KEYS)).Overlaps(rectOf(ImGui::FindWindowByName(KESTA_WIN_ABOUT))));
}

TEST_F(DeskUi, PanelsSharingTheSideColumnTakeTurns)
{
    ui.frames(3, body);
    g_showLibraryBrowser = true;
    ui.frames(3, body);
    g_showMidiPanel = true;
    ui.frames(3, body);
    ImGuiWindow* lib = ImGui::FindWindowByName(KESTA_WIN_LIBRARY);
    ImGuiWindow* midi = ImGui::FindWindowByName(KESTA_WIN_MIDI);
    ASSERT_TRUE(lib && midi);
    EXPECT_TRUE(lib->Collapsed) << "the earlier one gives way to its title bar";
    EXPECT_FALSE(midi->Collapsed);
    EXPECT_FALSE(rectOf(lib).Overlaps(rectOf(midi)));
    EXPECT_GE(midi->Size.y, 400.0f);

    // Clicking the library's title bar brings it back.
    ui.click(ImVec2(lib->Pos.x + 200, lib->Pos.y + 6), body);
    ui.frames(2, body);
    EXPECT_FALSE(lib->Collapsed);
    EXPECT_TRUE(midi->Collapsed);
    EXPECT_FALSE(rectOf(lib).Overlaps(rectOf(midi)));
}

TEST_F(DeskUi, HiddenPanelsGiveTheViewportTheWholeWindow)
{
    ui.frames(3, body);
    ImGuiWindow* viewport = ImGui::FindWindowByName(KESTA_WIN_VIEWPORT);
    ASSERT_NE(viewport, nullptr);
    const ImRect docked = rectOf(viewport);
    EXPECT_LT(docked.GetWidth(), 1200.0f);
    g_uiCollapsed = true;
    ui.frames(2, body);
    const float menu = ImGui::GetFrameHeight();
    EXPECT_FLOAT_EQ(viewport->Pos.x, 0.0f);
    EXPECT_NEAR(viewport->Pos.y, menu, 2.0f);
    EXPECT_FLOAT_EQ(viewport->Size.x, 1600.0f);
    EXPECT_FLOAT_EQ(viewport->Pos.y + viewport->Size.y, 900.0f);
    EXPECT_EQ(ImGui::FindWindowByName(KESTA_WIN_LAYERS)->Active, false);
    g_uiCollapsed = false;
    ui.frames(2, body);
    EXPECT_FLOAT_EQ(rectOf(viewport).Min.x, docked.Min.x);
    EXPECT_FLOAT_EQ(rectOf(viewport).GetWidth(), docked.GetWidth());
    EXPECT_FLOAT_EQ(rectOf(viewport).GetHeight(), docked.GetHeight());
}

} // namespace

TEST_F(DeskUi, SliderLabelsStayWholeInEveryPanel)
{
    bool* const windows[] = {nullptr,           &g_showLibraryBrowser, &g_showControlPanel, &g_showAudioPanel,
                             &g_showMidiPanel,  &g_showRecordPanel,    &g_showPreferencesPanel,
                             &g_showCuePanel,   &g_showTimeline,       &g_showMutationLab};
    for (bool* open : windows) {
        closeAll();
        if (open)
            *open = true;
        ui.frames(3, body);
        KestaUI::jogResetCutLabels();
        ui.frame(body);
        EXPECT_EQ(KestaUI::jogCutLabelCount(), 0) << "cut: " << KestaUI::jogLastCutLabel();
    }
}
