// The desk at the default 1600 x 900 window: every window the menus open
// appears inside the main window at a readable size, clear of the viewport's
// labels and (except the large overview) of the panels beside it; two or
// three windows open at once cover neither each other nor most of the
// viewport; a window the performer moves stays there; the help windows sit
// side by side, the shortcuts all in view; the A/B banner clears the panels'
// headers; hidden panels give the viewport the whole window.
#include <gtest/gtest.h>
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/theme.h"
#include "compat/dock/dock.h"
#include "input/audio.h"
#include "library/browser.h"
#include "perform/ab.h"
#include "perform/cues.h"
#include "perform/mutation_lab.h"
#include "perform/recorder.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/ab_indicator.h"
#include "ui/help.h"
#include "ui/desk.h"
#include "ui/jog_slider.h"
#include "ui/menu_bar.h"
#include "ui/mutation_lab_window.h"
#include "ui/ui_test_scene.h"

namespace {

struct DeskCase {
    const char* name;
    bool* flag;
    float minW, minH;
    bool overPanels; // may lie over the Post FX and Layers panels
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
        g_ab.hasA = false;
        DockLayoutReset();
    }

    UiHarness ui{1600, 900};

    // The frame loop's control surface, with a stand-in for the GL viewport.
    UiHarness::Body body = [] {
        DrawMainMenuBar();
        deskUpdate();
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
    static ImRect rectOf(const char* name)
    {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w ? rectOf(w) : ImRect();
    }
};

// Pixels of `area` covered by any of the rectangles (a coarse grid count).
float coveredShare(const ImRect& area, const std::vector<ImRect>& rects)
{
    int covered = 0, total = 0;
    for (float y = area.Min.y + 2.0f; y < area.Max.y; y += 4.0f)
        for (float x = area.Min.x + 2.0f; x < area.Max.x; x += 4.0f) {
            total++;
            for (const ImRect& r : rects)
                if (r.Contains(ImVec2(x, y))) {
                    covered++;
                    break;
                }
        }
    return total ? (float)covered / (float)total : 0.0f;
}

TEST_F(DeskUi, EveryWindowOpensInsideTheWindowReadableAndClearOfTheOthers)
{
    const DeskCase WINDOWS[] = {
        {KESTA_WIN_LIBRARY, &g_showLibraryBrowser, 440, 250, false},
        {KESTA_WIN_CONTROL, &g_showControlPanel, 440, 250, false},
        {KESTA_WIN_AUDIO, &g_showAudioPanel, 440, 250, false},
        {KESTA_WIN_MIDI, &g_showMidiPanel, 440, 250, false},
        {KESTA_WIN_RECORDING, &g_showRecordPanel, 440, 250, false},
        {KESTA_WIN_PREFS, &g_showPreferencesPanel, 440, 250, false},
        {KESTA_WIN_LAB, &g_showMutationLab, 440, 250, false},
        {KESTA_WIN_CUES, &g_showCuePanel, 700, 150, false},
        {KESTA_WIN_KEYS, &g_showKeyboardRef, 600, 400, false},
        {KESTA_WIN_ABOUT, &g_showAbout, 400, 220, false},
        {KESTA_WIN_OVERVIEW, &g_showQuickOverview, 560, 680, true},
    };
    ui.frames(3, body);
    ImGuiWindow* viewport = ImGui::FindWindowByName(KESTA_WIN_VIEWPORT);
    ASSERT_NE(viewport, nullptr);
    // The viewport's labels (zoom, size, hint) in its top-left corner.
    const ImRect labels(viewport->Pos, viewport->Pos + ImVec2(140, 70));
    const float menu = ImGui::GetFrameHeight();
    for (const DeskCase& d : WINDOWS) {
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
            if (!d.overPanels) {
                EXPECT_FALSE(r.Overlaps(rectOf(o))) << "covers " << other;
            }
        }
        EXPECT_FALSE(r.Overlaps(labels)) << "covers the viewport's labels";
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        EXPECT_EQ(bg.w, 1.0f) << "opaque";
    }
}

// Any two or three of the floating windows at once: each whole and readable,
// none over another, and the viewport keeps most of its picture. The Mutation
// Lab leaves most of the picture it mutates in view.
TEST_F(DeskUi, TwoOrThreeWindowsAtOnceLeaveEachOtherAndMostOfTheViewport)
{
    struct Open {
        const char* name;
        bool* flag;
    };
    const Open LAB{KESTA_WIN_LAB, &g_showMutationLab}, MIDI{KESTA_WIN_MIDI, &g_showMidiPanel},
        AUDIO{KESTA_WIN_AUDIO, &g_showAudioPanel}, CONTROL{KESTA_WIN_CONTROL, &g_showControlPanel},
        LIBRARY{KESTA_WIN_LIBRARY, &g_showLibraryBrowser}, RECORDING{KESTA_WIN_RECORDING, &g_showRecordPanel},
        PREFS{KESTA_WIN_PREFS, &g_showPreferencesPanel};
    const std::vector<std::vector<Open>> SETS = {
        {LAB},          {MIDI, LAB},       {LIBRARY, CONTROL}, {MIDI, AUDIO, CONTROL},
        {LAB, MIDI, AUDIO}, {RECORDING, LIBRARY, LAB}, {PREFS, CONTROL, MIDI},
    };
    ui.frames(3, body);
    for (const std::vector<Open>& set : SETS) {
        std::string what;
        for (const Open& o : set)
            what += std::string(o.name) + "  ";
        SCOPED_TRACE(what);
        closeAll();
        ui.frames(2, body);
        for (const Open& o : set) { // one after another, as a performer opens them
            *o.flag = true;
            ui.frames(2, body);
        }
        ui.frame(body);
        const ImRect view = rectOf(KESTA_WIN_VIEWPORT);
        std::vector<ImRect> rects;
        for (const Open& o : set) {
            ImGuiWindow* w = ImGui::FindWindowByName(o.name);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->Active && !w->Collapsed) << o.name;
            const ImRect r = rectOf(w);
            EXPECT_GE(r.GetWidth(), 440.0f) << o.name;
            EXPECT_GE(r.GetHeight(), 250.0f) << o.name;
            EXPECT_TRUE(ImRect(0, 0, 1600, 900).Contains(r)) << o.name;
            for (const ImRect& before : rects)
                EXPECT_FALSE(r.Overlaps(before)) << o.name << " covers a window opened before it";
            rects.push_back(r);
        }
        EXPECT_LT(coveredShare(view, rects), 0.5f) << "the viewport keeps most of its picture";
        if (set.size() == 1) {
            EXPECT_LT(coveredShare(view, rects), 0.2f) << "one window covers little of the picture";
        }
    }
}

// A window moved by the performer stays where it was put: through other
// windows opening beside it, and when it is closed and opened again. A
// window that opens later does not land on it.
TEST_F(DeskUi, AMovedWindowStaysWherePut)
{
    ui.frames(3, body);
    g_showMidiPanel = true;
    ui.frames(3, body);
    ImGuiWindow* midi = ImGui::FindWindowByName(KESTA_WIN_MIDI);
    ASSERT_NE(midi, nullptr);
    // Into the middle of the viewport's right half, where others open.
    const ImVec2 from = midi->Pos + ImVec2(120, 8);
    ui.drag(from, from + ImVec2(500, 300), 6, body);
    ui.frames(2, body);
    const ImVec2 put = midi->Pos;
    EXPECT_NEAR(put.x, from.x - 120 + 500, 2.0f) << "it moved with the drag";
    EXPECT_NEAR(put.y, from.y - 8 + 300, 2.0f);

    const char* OTHERS[] = {KESTA_WIN_CONTROL, KESTA_WIN_AUDIO, KESTA_WIN_LAB};
    g_showControlPanel = true;
    ui.frames(2, body);
    g_showAudioPanel = true;
    ui.frames(2, body);
    g_showMidiPanel = false;
    ui.frames(2, body);
    g_showMidiPanel = true;
    g_showMutationLab = true;
    ui.frames(3, body);
    EXPECT_FLOAT_EQ(midi->Pos.x, put.x);
    EXPECT_FLOAT_EQ(midi->Pos.y, put.y);
    for (int a = 0; a < 3; a++) {
        EXPECT_FALSE(rectOf(midi).Overlaps(rectOf(OTHERS[a]))) << OTHERS[a] << " opened over the moved window";
        for (int b = a + 1; b < 3; b++)
            EXPECT_FALSE(rectOf(OTHERS[a]).Overlaps(rectOf(OTHERS[b]))) << OTHERS[a] << " and " << OTHERS[b];
    }
}

// The three help windows side by side, none over another; the shortcuts
// show every line without scrolling.
TEST_F(DeskUi, HelpWindowsOpenBesideEachOtherWithEveryShortcutInView)
{
    ui.frames(3, body);
    g_showKeyboardRef = g_showAbout = g_showQuickOverview = true;
    ui.frames(3, body);
    const char* HELP[] = {KESTA_WIN_KEYS, KESTA_WIN_ABOUT, KESTA_WIN_OVERVIEW};
    for (int a = 0; a < 3; a++) {
        ImGuiWindow* w = ImGui::FindWindowByName(HELP[a]);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(ImRect(0, 0, 1600, 900).Contains(rectOf(w))) << HELP[a];
        for (int b = a + 1; b < 3; b++)
            EXPECT_FALSE(rectOf(w).Overlaps(rectOf(HELP[b]))) << HELP[a] << " and " << HELP[b];
    }
    ImGuiWindow* keys = ImGui::FindWindowByName(KESTA_WIN_KEYS);
    EXPECT_EQ(keys->ScrollMax.y, 0.0f) << "the shortcuts run past the window";
    EXPECT_EQ(keys->ScrollMax.x, 0.0f);
    EXPECT_GE(keys->ContentSize.y, 400.0f) << "all of them drawn";
}

// The A/B banner opens over the viewport, clear of the Post FX and Layers
// panels (their headers) and of the viewport's labels.
TEST_F(DeskUi, TheABBannerClearsThePanelsHeaders)
{
    ui.frames(3, body);
    g_ab.hasA = true;
    ui.frames(3, body);
    ImGuiWindow* banner = ImGui::FindWindowByName(AB_BANNER_WINDOW);
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(banner->Active);
    const ImRect r = rectOf(banner);
    EXPECT_FALSE(r.Overlaps(rectOf(KESTA_WIN_POSTFX)));
    EXPECT_FALSE(r.Overlaps(rectOf(KESTA_WIN_LAYERS)));
    const ImRect view = rectOf(KESTA_WIN_VIEWPORT);
    EXPECT_TRUE(view.Contains(r));
    EXPECT_FALSE(r.Overlaps(ImRect(view.Min, view.Min + ImVec2(140, 70)))) << "covers the viewport's labels";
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
