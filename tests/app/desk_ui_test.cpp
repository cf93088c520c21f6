// The desk at the default 1600 x 900 window: every window the menus open
// appears at its first size, whole inside the main window, clear of the
// viewport's labels and of the docked panels; two or three windows open at
// once cover neither each other nor most of the viewport; with every window
// open none sits on another's place and every title bar stays in reach, none
// under a docked panel; a window the performer moves stays there; windows
// and panels move by their title bars only and keep them inside the main
// window; a library row dragged from the list view lands on the timeline;
// a collapsed timeline gives the viewport its room;
// the help windows open beside each other, the shortcuts all in view; the
// A/B banner clears the panels' headers; hidden panels give the viewport the
// whole window.
#include <gtest/gtest.h>
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/theme.h"
#include "compat/dock/dock.h"
#include "input/audio.h"
#include "library/browser.h"
#include "library/thumbnails.h"
#include "perform/ab.h"
#include "perform/cues.h"
#include "perform/mutation_lab.h"
#include "perform/recorder.h"
#include "perform/timeline.h"
#include "perform/timeline_fixture.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/ab_indicator.h"
#include "ui/help.h"
#include "ui/desk.h"
#include "ui/jog_slider.h"
#include "ui/library_browser.h"
#include "ui/menu_bar.h"
#include "ui/mutation_lab_window.h"
#include "ui/timeline_panel.h"
#include "ui/ui_test_scene.h"

namespace {

struct DeskCase {
    const char* name;
    bool* flag;
    float w, h; // its first size
    bool exact; // the size its code asks for (else at least w x h)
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

    // The docked panels a floating window must not put its title bar under.
    static std::vector<ImRect> dockedPanels()
    {
        std::vector<ImRect> out;
        for (const char* name : {KESTA_WIN_POSTFX, KESTA_WIN_LAYERS, KESTA_WIN_TIMELINE, KESTA_WIN_CUES})
            if (ImGuiWindow* w = ImGui::FindWindowByName(name))
                if (w->Active)
                    out.push_back(rectOf(w));
        return out;
    }
    static ImRect titleBarOf(ImGuiWindow* w) { return w->TitleBarRect(); }
    // Whether the point is covered by a window drawn in front of w.
    static bool coveredInFront(ImGuiWindow* w, ImVec2 p)
    {
        ImGuiContext& g = *GImGui;
        bool behind = true;
        for (ImGuiWindow* o : g.Windows) { // back to front
            if (o == w) {
                behind = false;
                continue;
            }
            if (behind || !o->Active || (o->Flags & ImGuiWindowFlags_ChildWindow))
                continue;
            if (rectOf(o).Contains(p))
                return true;
        }
        return false;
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

TEST_F(DeskUi, EveryWindowOpensAtItsSizeInsideTheWindowAndClearOfThePanels)
{
    ui.frames(3, body);
    const ImVec2 keys = helpKeysWindowSize();
    const DeskCase WINDOWS[] = {
        {KESTA_WIN_LIBRARY, &g_showLibraryBrowser, 450, 500, true},
        {KESTA_WIN_CONTROL, &g_showControlPanel, 520, 380, true},
        {KESTA_WIN_AUDIO, &g_showAudioPanel, 320, 400, true},
        {KESTA_WIN_LAB, &g_showMutationLab, 340, 520, true},
        {KESTA_WIN_ABOUT, &g_showAbout, 400, 300, true},
        {KESTA_WIN_OVERVIEW, &g_showQuickOverview, 560, 680, true},
        {KESTA_WIN_KEYS, &g_showKeyboardRef, keys.x, keys.y, true},
        {KESTA_WIN_MIDI, &g_showMidiPanel, 440, 250, false},
        {KESTA_WIN_RECORDING, &g_showRecordPanel, 380, 250, false},
        {KESTA_WIN_PREFS, &g_showPreferencesPanel, 440, 250, false},
    };
    const float menu = ImGui::GetFrameHeight();
    // With the viewport alone in the middle, and with the timeline below it.
    for (bool timeline : {false, true}) {
        for (const DeskCase& d : WINDOWS) {
            SCOPED_TRACE(std::string(d.name) + (timeline ? " (timeline open)" : ""));
            closeAll();
            g_showTimeline = timeline;
            ui.frames(2, body);
            *d.flag = true;
            ui.frames(3, body);
            ImGuiWindow* w = ImGui::FindWindowByName(d.name);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->Active);
            EXPECT_FALSE(w->Collapsed);
            const ImRect r = rectOf(w);
            if (d.exact) {
                EXPECT_FLOAT_EQ(r.GetWidth(), d.w);
                EXPECT_FLOAT_EQ(r.GetHeight(), d.h);
            } else {
                EXPECT_GE(r.GetWidth(), d.w);
                EXPECT_GE(r.GetHeight(), d.h);
            }
            EXPECT_GE(r.Min.x, 0.0f);
            EXPECT_GE(r.Min.y, menu - 2.0f) << "below the menu bar";
            EXPECT_LE(r.Max.x, 1600.0f);
            EXPECT_LE(r.Max.y, 900.0f);
            const ImRect view = rectOf(KESTA_WIN_VIEWPORT);
            EXPECT_FALSE(r.Overlaps(ImRect(view.Min, view.Min + ImVec2(140, 70)))) << "covers the viewport's labels";
            for (const ImRect& panel : dockedPanels()) {
                EXPECT_FALSE(titleBarOf(w).Overlaps(panel)) << "its title bar under a docked panel";
                // Only a window taller than the viewport reaches past it.
                if (r.GetHeight() <= view.GetHeight()) {
                    EXPECT_FALSE(r.Overlaps(panel)) << "over a docked panel";
                }
            }
        }
    }
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    EXPECT_EQ(bg.w, 1.0f) << "opaque";
}

// Any two or three of the floating windows at once: each whole and at its
// size, none over another, and one or two keep most of the picture in view.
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
        {LAB},
        {MIDI, LAB},
        {LIBRARY, CONTROL},
        {MIDI, AUDIO, CONTROL},
        {LAB, MIDI, AUDIO},
        {RECORDING, LIBRARY, LAB},
        {PREFS, CONTROL, MIDI},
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
            const ImVec2 size = deskWindowSize(o.name);
            EXPECT_FLOAT_EQ(r.GetWidth(), size.x) << o.name;
            EXPECT_FLOAT_EQ(r.GetHeight(), size.y) << o.name;
            EXPECT_TRUE(ImRect(0, 0, 1600, 900).Contains(r)) << o.name;
            for (const ImRect& before : rects)
                EXPECT_FALSE(r.Overlaps(before)) << o.name << " covers a window opened before it";
            rects.push_back(r);
        }
        if (set.size() <= 2) {
            EXPECT_LT(coveredShare(view, rects), 0.5f) << "the viewport keeps most of its picture";
        }
        if (set.size() == 1) {
            EXPECT_LT(coveredShare(view, rects), 0.3f) << "one window covers little of the picture";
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
    // Into the viewport's bottom-left corner, where others open.
    const ImVec2 from = midi->Pos + ImVec2(120, 8);
    ui.drag(from, from + ImVec2(-605, 460), 6, body);
    ui.frames(2, body);
    const ImVec2 put = midi->Pos;
    EXPECT_NEAR(put.x, from.x - 120 - 605, 2.0f) << "it moved with the drag";
    EXPECT_NEAR(put.y, from.y - 8 + 460, 2.0f);

    const char* OTHERS[] = {KESTA_WIN_RECORDING, KESTA_WIN_AUDIO, KESTA_WIN_ABOUT};
    g_showRecordPanel = true;
    ui.frames(2, body);
    g_showAudioPanel = true;
    ui.frames(2, body);
    g_showMidiPanel = false;
    ui.frames(2, body);
    g_showMidiPanel = true;
    g_showAbout = true;
    ui.frames(3, body);
    EXPECT_FLOAT_EQ(midi->Pos.x, put.x);
    EXPECT_FLOAT_EQ(midi->Pos.y, put.y);
    for (int a = 0; a < 3; a++) {
        EXPECT_FALSE(rectOf(midi).Overlaps(rectOf(OTHERS[a]))) << OTHERS[a] << " opened over the moved window";
        for (int b = a + 1; b < 3; b++)
            EXPECT_FALSE(rectOf(OTHERS[a]).Overlaps(rectOf(OTHERS[b]))) << OTHERS[a] << " and " << OTHERS[b];
    }
}

// The three help windows at once: each whole inside the main window, with
// its title bar in view over the viewport; the shortcuts show every line
// without scrolling.
TEST_F(DeskUi, HelpWindowsOpenWithEveryTitleInReachAndEveryShortcutInView)
{
    ui.frames(3, body);
    g_showKeyboardRef = g_showAbout = g_showQuickOverview = true;
    ui.frames(3, body);
    const ImRect view = rectOf(KESTA_WIN_VIEWPORT);
    const char* HELP[] = {KESTA_WIN_KEYS, KESTA_WIN_ABOUT, KESTA_WIN_OVERVIEW};
    for (int a = 0; a < 3; a++) {
        ImGuiWindow* w = ImGui::FindWindowByName(HELP[a]);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(ImRect(0, 0, 1600, 900).Contains(rectOf(w))) << HELP[a];
        EXPECT_TRUE(view.Contains(titleBarOf(w))) << HELP[a];
        const ImRect bar = titleBarOf(w);
        EXPECT_FALSE(coveredInFront(w, ImVec2(bar.Max.x - 10, bar.GetCenter().y))) << HELP[a] << "'s close button";
        EXPECT_FALSE(coveredInFront(w, ImVec2(bar.Min.x + 30, bar.GetCenter().y))) << HELP[a] << "'s title";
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

// Every window of the desk open at once, one after another as a performer
// opens them: each at its first size and whole inside the main window, none
// on another's place, none with its title bar under a docked panel, and of
// each title bar enough left in view to grab it (with its close button).
TEST_F(DeskUi, WithEveryWindowOpenEachKeepsItsPlaceAndTitleBarInReach)
{
    struct Open {
        const char* name;
        bool* flag;
    };
    const Open OPEN[] = {
        {KESTA_WIN_CUES, &g_showCuePanel},          {KESTA_WIN_RECORDING, &g_showRecordPanel},
        {KESTA_WIN_LIBRARY, &g_showLibraryBrowser}, {KESTA_WIN_MIDI, &g_showMidiPanel},
        {KESTA_WIN_AUDIO, &g_showAudioPanel},       {KESTA_WIN_CONTROL, &g_showControlPanel},
        {KESTA_WIN_LAB, &g_showMutationLab},        {KESTA_WIN_OVERVIEW, &g_showQuickOverview},
        {KESTA_WIN_KEYS, &g_showKeyboardRef},
    };
    ui.frames(3, body);
    for (const Open& o : OPEN) {
        *o.flag = true;
        ui.frames(2, body);
    }
    ui.frames(2, body);
    const std::vector<ImRect> panels = dockedPanels();
    ASSERT_EQ(panels.size(), 3u) << "Post FX, Layers and the docked Cues";
    std::vector<ImGuiWindow*> floating;
    for (const Open& o : OPEN) {
        SCOPED_TRACE(o.name);
        ImGuiWindow* w = ImGui::FindWindowByName(o.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->Active && !w->Collapsed);
        if (o.flag == &g_showCuePanel)
            continue; // docked below the viewport
        const ImRect r = rectOf(w);
        const ImVec2 size = deskWindowSize(o.name);
        EXPECT_FLOAT_EQ(r.GetWidth(), size.x);
        EXPECT_FLOAT_EQ(r.GetHeight(), size.y);
        EXPECT_TRUE(ImRect(0, ImGui::GetFrameHeight() - 2.0f, 1600, 900).Contains(r)) << "whole inside the window";
        const ImRect bar = titleBarOf(w);
        for (const ImRect& panel : panels)
            EXPECT_FALSE(bar.Overlaps(panel)) << "its title bar under a docked panel";
        // The longest stretch of the title bar no window in front covers.
        float run = 0.0f, longest = 0.0f;
        for (float x = bar.Min.x + 2.0f; x < bar.Max.x; x += 2.0f) {
            run = coveredInFront(w, ImVec2(x, bar.GetCenter().y)) ? 0.0f : run + 2.0f;
            longest = std::max(longest, run);
        }
        EXPECT_GE(longest, 90.0f) << "too little of the title bar to grab";
        for (ImGuiWindow* other : floating) {
            const ImVec2 d = w->Pos - other->Pos;
            EXPECT_TRUE(std::fabs(d.x) >= 10.0f || std::fabs(d.y) >= 10.0f) << "on the place of " << other->Name;
        }
        floating.push_back(w);
    }
}

// A drag that starts on a window's body moves nothing: not a docked panel,
// not a floating window. The title bar moves a window, but never past the
// main window's edge, and a window left outside comes back in reach.
TEST_F(DeskUi, WindowsMoveByTheirTitleBarsOnlyAndKeepThemInside)
{
    g_showLibraryBrowser = true;
    ui.frames(4, body);
    const float menu = ImGui::GetFrameHeight();
    for (const char* name : {KESTA_WIN_POSTFX, KESTA_WIN_LAYERS, KESTA_WIN_LIBRARY}) {
        SCOPED_TRACE(name);
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        ASSERT_NE(w, nullptr);
        const ImVec2 before = w->Pos;
        // Empty space near the bottom of the panels, the right end of the
        // library's menu bar.
        const ImVec2 empty = name == std::string(KESTA_WIN_LIBRARY)
                                 ? ImVec2(w->Pos.x + w->Size.x - 30.0f, w->Pos.y + w->TitleBarHeight() + 6.0f)
                                 : ImVec2(w->Pos.x + w->Size.x * 0.5f, w->Pos.y + w->Size.y - 30.0f);
        ui.mouseMove(empty);
        ui.frame(body);
        ASSERT_EQ(uiHoveredId(), 0u) << "not empty space";
        ASSERT_NE(GImGui->HoveredWindow, nullptr);
        ASSERT_EQ(GImGui->HoveredWindow->RootWindow, w);
        ui.drag(empty, empty + ImVec2(-600, -300), 6, body);
        ui.frames(2, body);
        EXPECT_FLOAT_EQ(w->Pos.x, before.x) << "a body drag moved the window";
        EXPECT_FLOAT_EQ(w->Pos.y, before.y);
    }

    // By the title bar, as far past each edge as the mouse goes.
    struct Push {
        const char* name;
        ImVec2 by;
    };
    for (const Push& p : {Push{KESTA_WIN_POSTFX, ImVec2(-900, -500)}, Push{KESTA_WIN_LAYERS, ImVec2(900, 900)},
                          Push{KESTA_WIN_LIBRARY, ImVec2(-1500, 800)}}) {
        SCOPED_TRACE(p.name);
        ImGuiWindow* w = ImGui::FindWindowByName(p.name);
        const ImVec2 grab = w->Pos + ImVec2(40, w->TitleBarHeight() * 0.5f);
        ui.drag(grab, grab + ImVec2(p.by.x * 0.5f, p.by.y * 0.5f), 4, body, false);
        ui.drag(grab + ImVec2(p.by.x * 0.5f, p.by.y * 0.5f), grab + p.by, 4, body);
        ui.frames(2, body);
        const ImRect bar = titleBarOf(w);
        EXPECT_GE(bar.Min.x, 0.0f);
        EXPECT_LE(bar.Max.x, 1600.0f);
        EXPECT_GE(bar.Min.y, menu - 2.0f);
        EXPECT_LE(bar.Max.y, 900.0f);
        EXPECT_TRUE(bar.GetWidth() >= 100.0f);
    }

    // Left outside (a main window that shrank, an old layout).
    ImGuiWindow* lib = ImGui::FindWindowByName(KESTA_WIN_LIBRARY);
    ui.frame([&] {
        body();
        ImGui::SetWindowPos(lib, ImVec2(2400, -700), ImGuiCond_Always);
    });
    ui.frames(2, body);
    EXPECT_TRUE(ImRect(0, menu - 2.0f, 1600, 900).Contains(titleBarOf(lib)));
}

// In the library's list view a row carries its preset to the timeline from
// its thumbnail, its tag and its name, as a card does, and the library
// stays where it is.
TEST_F(DeskUi, ALibraryRowDraggedFromTheListViewLandsOnTheTimeline)
{
    tltest::resetTimeline();
    g_libraryViewMode = 1;
    g_showLibraryBrowser = true;
    g_showTimeline = true;
    ui.frames(4, body);
    const LibraryBrowserFrame& lib = libraryLastFrame();
    ASSERT_GE(lib.cardCount, 3);
    const std::vector<LibraryEntry>& rows = libraryShownEntries();
    ASSERT_GE(rows.size(), 3u);
    ImGuiWindow* w = ImGui::FindWindowByName(KESTA_WIN_LIBRARY);
    ASSERT_NE(w, nullptr);
    const ImVec2 before = w->Pos;
    const float GRAB_X[3] = {12.0f, 52.0f, 150.0f}; // thumbnail, tag, name
    const float AT[3] = {4.0f, 10.0f, 16.0f};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const TimelinePanelFrame& t = tlPanelLastFrame();
        ASSERT_TRUE(t.drawn);
        const ImVec2 drop(t.x0 + tlTimeToPixel(AT[i], t.w), (t.blockTop + t.blockBottom) * 0.5f);
        ui.drag(lib.cardMin[i] + ImVec2(GRAB_X[i], 8.0f), drop, 8, body);
        ui.frame(body);
        ASSERT_EQ(g_timelineBlockCount, i + 1);
        EXPECT_EQ(g_timelineBlocks[(size_t)i].presetKey, rows[(size_t)i].key);
        EXPECT_FLOAT_EQ(g_timelineBlocks[(size_t)i].startTime, AT[i]);
        EXPECT_FLOAT_EQ(w->Pos.x, before.x) << "the drag moved the library";
        EXPECT_FLOAT_EQ(w->Pos.y, before.y);
    }
    g_libraryViewMode = 0;
    tltest::resetTimeline();
}

// The docked timeline collapsed to its title bar leaves no dead band: its
// title bar sits at the bottom of the window and the viewport reaches down
// to it; opened again, both go back.
TEST_F(DeskUi, ACollapsedTimelineGivesThePictureItsRoom)
{
    g_showTimeline = true;
    ui.frames(4, body);
    ImGuiWindow* tl = ImGui::FindWindowByName(KESTA_WIN_TIMELINE);
    ASSERT_NE(tl, nullptr);
    const ImRect docked = rectOf(KESTA_WIN_VIEWPORT);
    const ImRect open = rectOf(tl);
    const ImVec2 arrow = tl->Pos + ImVec2(ImGui::GetStyle().FramePadding.x + ImGui::GetFontSize() * 0.5f,
                                          tl->TitleBarHeight() * 0.5f);
    ui.click(arrow, body);
    ui.frames(2, body);
    ASSERT_TRUE(tl->Collapsed);
    EXPECT_FLOAT_EQ(tl->Pos.y + tl->TitleBarHeight(), 900.0f);
    const ImRect view = rectOf(KESTA_WIN_VIEWPORT);
    EXPECT_FLOAT_EQ(view.Min.y, docked.Min.y);
    EXPECT_GE(view.Max.y, tl->Pos.y - 4.0f) << "a dead band above the timeline's title bar";
    EXPECT_LE(view.Max.y, tl->Pos.y);

    ui.click(ImVec2(arrow.x, tl->Pos.y + tl->TitleBarHeight() * 0.5f), body);
    ui.frames(2, body);
    ASSERT_FALSE(tl->Collapsed);
    EXPECT_FLOAT_EQ(rectOf(tl).Min.y, open.Min.y);
    EXPECT_FLOAT_EQ(rectOf(tl).GetHeight(), open.GetHeight());
    EXPECT_FLOAT_EQ(rectOf(KESTA_WIN_VIEWPORT).Max.y, docked.Max.y);
}

} // namespace

TEST_F(DeskUi, SliderLabelsStayWholeInEveryPanel)
{
    bool* const windows[] = {nullptr,          &g_showLibraryBrowser, &g_showControlPanel,     &g_showAudioPanel,
                             &g_showMidiPanel, &g_showRecordPanel,    &g_showPreferencesPanel, &g_showCuePanel,
                             &g_showTimeline,  &g_showMutationLab};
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
