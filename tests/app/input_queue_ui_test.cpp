// The input queue at a simulated 4 frames a second: every event of a gesture
// arrives before one frame, as it does when a heavy scene renders slowly, and
// nothing may be lost: clicks, double-clicks, key strokes in text fields, and
// no typed key reaches the program's shortcuts.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/input_queue.h"
#include "app/shortcuts.h"
#include "compat/filedialog/filedialog.h"
#include "library/browser.h"
#include "perform/timeline.h"
#include "scene/presets.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/menu_bar.h"
#include "ui/timeline_panel.h"
#include "ui/ui_test_scene.h"

namespace {

// The US layout's key symbol of a scancode (SDL's own table needs its video
// subsystem).
SDL_Keycode symbolOf(SDL_Scancode sc)
{
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return SDLK_a + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return SDLK_1 + (sc - SDL_SCANCODE_1);
    switch (sc) {
    case SDL_SCANCODE_0: return SDLK_0;
    case SDL_SCANCODE_RETURN: return SDLK_RETURN;
    case SDL_SCANCODE_BACKSPACE: return SDLK_BACKSPACE;
    case SDL_SCANCODE_SPACE: return SDLK_SPACE;
    case SDL_SCANCODE_ESCAPE: return SDLK_ESCAPE;
    default: return SDL_SCANCODE_TO_KEYCODE(sc);
    }
}

std::vector<int> g_keysSeen; // key symbols the shortcut handler received
void recordKey(int key, bool, bool) { g_keysSeen.push_back(key); }
// The program's shortcuts, recording what they got.
void recordAndHandle(int key, bool ctrl, bool shift)
{
    g_keysSeen.push_back(key);
    shortcutsHandleKey(key, ctrl, shift);
}

class InputQueueUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiInstallAbortHandler();
        uiTestResetScene(1);
        inputQueueReset();
        g_keysSeen.clear();
        ui.io().DeltaTime = 0.25f; // 4 frames a second
    }
    void TearDown() override { inputQueueReset(); }

    UiHarness ui{1000, 700};
    Uint32 ms = 5000; // event clock

    // One frame of the program: the queue feeds the UI, then the frame runs.
    void frame(const UiHarness::Body& body, InputKeyHandler onKey = recordKey)
    {
        inputQueueApply(onKey);
        ui.frame(body);
        ms += 250;
    }
    // Frames until the queue is empty, then two more; returns the frame count.
    int drain(const UiHarness::Body& body, InputKeyHandler onKey = recordKey)
    {
        int n = 0;
        while (inputQueuePending() > 0 && n < 200) {
            frame(body, onKey);
            n++;
        }
        frame(body, onKey);
        frame(body, onKey);
        return n;
    }

    // Events, each 30 ms after the last one.
    void move(ImVec2 p)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.timestamp = ms += 30;
        e.motion.x = (int)p.x;
        e.motion.y = (int)p.y;
        inputQueuePush(e);
    }
    void button(ImVec2 p, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.timestamp = ms += 30;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = (int)p.x;
        e.button.y = (int)p.y;
        inputQueuePush(e);
    }
    void click(ImVec2 p)
    {
        move(p);
        button(p, true);
        button(p, false);
    }
    void key(SDL_Scancode sc, bool down, Uint16 mod = KMOD_NONE)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.timestamp = ms += 30;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = symbolOf(sc);
        e.key.keysym.mod = mod;
        inputQueuePush(e);
    }
    void tap(SDL_Scancode sc, Uint16 mod = KMOD_NONE)
    {
        key(sc, true, mod);
        key(sc, false, mod);
    }
    void ctrlTap(SDL_Scancode sc)
    {
        key(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
        tap(sc, KMOD_LCTRL);
        key(SDL_SCANCODE_LCTRL, false);
    }
    void text(const char* s)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.timestamp = ms += 30;
        snprintf(e.text.text, sizeof(e.text.text), "%s", s);
        inputQueuePush(e);
    }
    // A printable key as a real keyboard sends it: down, its text, up.
    void typeKey(SDL_Scancode sc, const char* s)
    {
        key(sc, true);
        text(s);
        key(sc, false);
    }
};

TEST_F(InputQueueUi, ClicksWithinOneFrameAreEachSeen)
{
    int clicks = 0;
    ImVec2 at;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("W", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        if (ImGui::Button("Press me"))
            clicks++;
        at = UiHarness::lastItemCenter();
        ImGui::End();
    };
    frame(body);
    frame(body); // an auto-sized window shows from its second frame
    // Two separate clicks (0.6 s apart, no double-click) in one frame's events.
    click(at);
    ms += 600;
    click(at);
    drain(body);
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
}

TEST_F(InputQueueUi, DoubleClickOpensTheTypedEntryAndDigitsReachIt)
{
    zoom = 3.0f;
    centerX = 0.5;
    float value = 0.2f;
    ImVec2 barMin, barMax;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 200));
        ImGui::Begin("T", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        g_currentLayer = 0;
        ImGui::SetNextItemWidth(300);
        KestaUI::JogSlider("AMP", &value, 0.0f, 100.0f, "%.2f", -999.0f);
        barMin = ImGui::GetItemRectMin();
        barMax = ImGui::GetItemRectMax();
        ImGui::End();
    };
    frame(body, shortcutsHandleKey);
    const ImVec2 p(barMax.x - 12, barMin.y + 9); // on the value readout
    // Everything at once: the double-click (150 ms apart), "50" and Enter.
    click(p);
    ms += 60;
    click(p);
    typeKey(SDL_SCANCODE_5, "5");
    typeKey(SDL_SCANCODE_0, "0");
    tap(SDL_SCANCODE_RETURN);
    drain(body, shortcutsHandleKey);
    EXPECT_FLOAT_EQ(value, 50.0f) << "the typed entry opened and took the digits";
    EXPECT_FLOAT_EQ(zoom, 3.0f) << "\"0\" did not reset the view";
    EXPECT_DOUBLE_EQ(centerX, 0.5);

    // The same two clicks 0.6 s apart are two single clicks: no entry.
    value = 0.2f;
    click(p);
    ms += 600;
    click(p);
    typeKey(SDL_SCANCODE_7, "7");
    tap(SDL_SCANCODE_RETURN);
    drain(body, shortcutsHandleKey);
    EXPECT_GT(value, 90.0f) << "the clicks set the value from the bar";
}

TEST_F(InputQueueUi, DigitsTypedWhileATypedEntryOpensWaitForItsField)
{
    // The second press is still held when the digits come (no release
    // between the double-click and the keys): the entry opens on that frame
    // and its field takes the focus frames later; the digits wait for it
    // instead of going to the shortcuts. The shortcuts take no key either
    // while an entry is on screen.
    zoom = 3.0f;
    centerX = 0.5;
    float value = 0.2f;
    bool shown = true;
    ImVec2 barMin, barMax;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 200));
        ImGui::Begin("T", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        g_currentLayer = 0;
        ImGui::SetNextItemWidth(300);
        if (shown)
            KestaUI::JogSlider("AMP", &value, 0.0f, 100.0f, "%.2f", -999.0f);
        barMin = ImGui::GetItemRectMin();
        barMax = ImGui::GetItemRectMax();
        ImGui::End();
    };
    frame(body, recordAndHandle);
    const ImVec2 p((barMin.x + barMax.x) / 2, barMin.y + 9);
    click(p);
    ms += 60;
    button(p, true);
    typeKey(SDL_SCANCODE_5, "5");
    typeKey(SDL_SCANCODE_0, "0");
    tap(SDL_SCANCODE_RETURN);
    button(p, false);
    drain(body, recordAndHandle);
    EXPECT_FLOAT_EQ(value, 50.0f) << "the digits reached the entry";
    EXPECT_FLOAT_EQ(zoom, 3.0f) << "\"0\" did not reset the view";
    EXPECT_TRUE(g_keysSeen.empty()) << g_keysSeen.size() << " keys went to the shortcuts";

    // An entry on screen whose field does not have the keyboard (called
    // straight, as nothing feeds the shortcuts then) keeps the shortcuts
    // off; once no entry is drawn, they work again.
    click(p);
    ms += 60;
    click(p);
    drain(body, recordAndHandle);
    ASSERT_TRUE(KestaUI::jogTypedEntryShown());
    shortcutsHandleKey(SDLK_0, false, false);
    EXPECT_FLOAT_EQ(zoom, 3.0f);
    shown = false;
    frame(body);
    frame(body);
    shortcutsHandleKey(SDLK_0, false, false);
    EXPECT_FLOAT_EQ(zoom, 1.0f) << "\"0\" resets the view again";
}

TEST_F(InputQueueUi, AKeyRightAfterAClickOnAWidgetReachesTheShortcuts)
{
    // Clicking a slider and pressing Space at once (one frame's events): the
    // key comes the frame after the release, when no widget is held any more.
    float value = 0.2f;
    ImVec2 barMin, barMax;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 200));
        ImGui::Begin("T", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        g_currentLayer = 0;
        ImGui::SetNextItemWidth(300);
        KestaUI::JogSlider("AMP", &value, 0.0f, 100.0f, "%.2f", -999.0f);
        barMin = ImGui::GetItemRectMin();
        barMax = ImGui::GetItemRectMax();
        ImGui::End();
    };
    frame(body);
    click(ImVec2((barMin.x + barMax.x) / 2, barMin.y + 9));
    tap(SDL_SCANCODE_SPACE);
    drain(body);
    EXPECT_NEAR(value, 50.0f, 1.0f);
    ASSERT_EQ(g_keysSeen.size(), 1u) << "Space reached the shortcuts";
    EXPECT_EQ(g_keysSeen[0], SDLK_SPACE);
}

TEST_F(InputQueueUi, SaveAsNameFieldTakesCtrlABackspaceHomeAndEnd)
{
    g_presetNameBuf[0] = g_presetFilenameBuf[0] = 0;
    auto body = [] { DrawMainMenuBar(); };
    shortcutsSaveAs(); // an "Untitled ..." name
    ui.frames(3, body);
    ImGuiWindow* w = uiFindWindow("SaveAsPopup");
    ASSERT_NE(w, nullptr);
    ImVec2 p;
    ASSERT_TRUE(uiLocate(ui, uiItemId(w, {"##savename"}), ImVec2(uiWindowMin(w).x + 10, uiWindowMin(w).y + 4),
                         ImVec2(uiWindowMax(w).x - 10, uiWindowMax(w).y - 4), 6.0f, body, &p));
    // Click into the field and edit, every event before the next frame.
    click(p);
    tap(SDL_SCANCODE_END);
    typeKey(SDL_SCANCODE_X, "x");
    ctrlTap(SDL_SCANCODE_A);
    tap(SDL_SCANCODE_BACKSPACE);
    typeKey(SDL_SCANCODE_S, "S");
    typeKey(SDL_SCANCODE_E, "e");
    typeKey(SDL_SCANCODE_T, "t");
    tap(SDL_SCANCODE_HOME);
    typeKey(SDL_SCANCODE_M, "M");
    typeKey(SDL_SCANCODE_Y, "y");
    typeKey(SDL_SCANCODE_SPACE, " ");
    tap(SDL_SCANCODE_END);
    typeKey(SDL_SCANCODE_1, "1");
    drain(body);
    EXPECT_STREQ(g_presetNameBuf, "My Set1");
    EXPECT_STREQ(g_presetFilenameBuf, "My Set1");
    EXPECT_TRUE(g_keysSeen.empty()) << "no typed key reached the shortcuts";
}

TEST_F(InputQueueUi, KeysOutsideTextFieldsReachTheShortcutsOnceEachInOrder)
{
    auto body = [] {};
    frame(body);
    tap(SDL_SCANCODE_A);
    tap(SDL_SCANCODE_A);
    ctrlTap(SDL_SCANCODE_B);
    const int frames = drain(body);
    ASSERT_EQ(g_keysSeen.size(), 4u);
    EXPECT_EQ(g_keysSeen[0], SDLK_a);
    EXPECT_EQ(g_keysSeen[1], SDLK_a) << "a second press of the same key waits a frame, it is not lost";
    EXPECT_EQ(g_keysSeen[2], SDLK_LCTRL);
    EXPECT_EQ(g_keysSeen[3], SDLK_b);
    EXPECT_GE(frames, 2);
    EXPECT_FALSE(ImGui::GetIO().KeysDown[SDL_SCANCODE_A]);
    EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
}

TEST_F(InputQueueUi, HeldKeyRepeatsAllReachTheShortcutsWithinTwoFrames)
{
    // Two seconds of an arrow held at 2 frames a second: 60 repeats arrive
    // before each frame, and none may be left over for later frames.
    auto body = [] {};
    frame(body);
    key(SDL_SCANCODE_RIGHT, true);
    for (int i = 0; i < 60; i++) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.timestamp = ms += 30;
        e.key.repeat = 1;
        e.key.keysym.scancode = SDL_SCANCODE_RIGHT;
        e.key.keysym.sym = SDLK_RIGHT;
        inputQueuePush(e);
    }
    key(SDL_SCANCODE_RIGHT, false);
    frame(body);
    frame(body);
    EXPECT_EQ(inputQueuePending(), 0);
    EXPECT_EQ(g_keysSeen.size(), 61u);
}

TEST_F(InputQueueUi, KeysGoOnWhileAHeldTabKeepsAskingToMoveTheFocus)
{
    // At 2 frames a second a held Tab repeats at every frame, and each repeat
    // submits a new navigation move: a wait for the focus to settle would
    // hold Tab's release, and every key and click after it, for good.
    ui.io().DeltaTime = 0.5f;
    int clicks = 0;
    ImVec2 first, last;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("N", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        ImGui::Button("One");
        first = UiHarness::lastItemCenter();
        ImGui::Button("Two");
        if (ImGui::Button("Three"))
            clicks++;
        last = UiHarness::lastItemCenter();
        ImGui::End();
    };
    frame(body);
    frame(body);
    click(first); // the window takes the navigation
    drain(body);
    g_keysSeen.clear();
    key(SDL_SCANCODE_TAB, true);
    frame(body);
    frame(body); // Tab is held across frames
    ASSERT_TRUE(ImGui::GetCurrentContext()->NavMoveSubmitted) << "a navigation move is pending";
    key(SDL_SCANCODE_TAB, false);
    tap(SDL_SCANCODE_A);
    click(last);
    drain(body);
    EXPECT_EQ(inputQueuePending(), 0) << "the events after Tab are still waiting";
    EXPECT_FALSE(ImGui::GetIO().KeysDown[SDL_SCANCODE_TAB]) << "Tab's release reached the UI";
    ASSERT_FALSE(g_keysSeen.empty());
    EXPECT_EQ(g_keysSeen.back(), SDLK_a);
    EXPECT_EQ(clicks, 1);
}

// The menu bar with the timeline docked below it, as the program draws them.
void menuAndTimeline()
{
    DrawMainMenuBar();
    ImGui::SetNextWindowPos(ImVec2(0, 300));
    ImGui::SetNextWindowSize(ImVec2(1000, 300));
    DrawTimelinePanel();
}

class InputQueuePopups : public InputQueueUi {
protected:
    void SetUp() override
    {
        InputQueueUi::SetUp();
        g_presetNameBuf[0] = g_presetFilenameBuf[0] = 0;
        g_showSaveAs = false;
        g_showTimeline = true;
        g_timelineBlocks.clear();
        g_timelineBlockCount = 0;
        g_tlNameBuf[0] = 0;
        autoZooming = false;
        g_showLibraryBrowser = false;
        ImGuiFileDialog::Instance()->Close();
        frame(menuAndTimeline, recordAndHandle);
        frame(menuAndTimeline, recordAndHandle);
        g_keysSeen.clear();
    }
    void TearDown() override
    {
        ImGuiFileDialog::Instance()->Close();
        g_showTimeline = false;
        g_showLibraryBrowser = false;
        autoZooming = false;
        InputQueueUi::TearDown();
    }
};

TEST_F(InputQueuePopups, TextFieldsOfPopupsTakeTheLettersTypedRightAfterTheyOpen)
{
    // Each opener is followed at once, before the next frame, by "akl": A
    // would start the automatic zoom, K add a timeline block, L show the
    // library.
    struct Case {
        const char* name;
        std::function<void()> open;
        int openerKeys; // key presses the shortcuts see while opening
        std::function<std::string()> typed;
    };
    const Case CASES[] = {
        {"Save As (Ctrl+Shift+S)",
         [this] {
             key(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
             key(SDL_SCANCODE_LSHIFT, true, KMOD_LCTRL | KMOD_LSHIFT);
             tap(SDL_SCANCODE_S, KMOD_LCTRL | KMOD_LSHIFT);
             key(SDL_SCANCODE_LSHIFT, false, KMOD_LCTRL);
             key(SDL_SCANCODE_LCTRL, false);
         },
         3, [] { return std::string(g_presetNameBuf); }},
        {"Open Preset (Ctrl+O)", [this] { ctrlTap(SDL_SCANCODE_O); }, 2,
         [] {
             const std::string name = ImGuiFileDialog::Instance()->GetCurrentFileName(); // with the filter's ".json"
             return name.substr(0, name.rfind('.'));
         }},
        {"the timeline's Save", [this] { click(tlPanelLastFrame().save); }, 0, [] { return std::string(g_tlNameBuf); }},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        c.open();
        typeKey(SDL_SCANCODE_A, "a");
        typeKey(SDL_SCANCODE_K, "k");
        typeKey(SDL_SCANCODE_L, "l");
        drain(menuAndTimeline, recordAndHandle);
        const std::string typed = c.typed();
        EXPECT_TRUE(typed.size() >= 3 && typed.compare(typed.size() - 3, 3, "akl") == 0) << typed;
        EXPECT_EQ((int)g_keysSeen.size(), c.openerKeys) << "no typed letter reached the shortcuts";
        EXPECT_FALSE(autoZooming);
        EXPECT_EQ(g_timelineBlockCount, 0);
        EXPECT_FALSE(g_showLibraryBrowser);
        // Closed again for the next case.
        tap(SDL_SCANCODE_ESCAPE);
        drain(menuAndTimeline, recordAndHandle);
        ImGuiFileDialog::Instance()->Close();
        drain(menuAndTimeline, recordAndHandle);
        EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
        g_keysSeen.clear();
    }
}

TEST_F(InputQueuePopups, EscapeClosesTheOpenMenuComboPopupOrModalAndIsNoShortcut)
{
    const char* ITEMS[] = {"one", "two"};
    int item = 0;
    ImVec2 comboAt;
    auto body = [&] {
        menuAndTimeline();
        ImGui::SetNextWindowPos(ImVec2(600, 100));
        ImGui::Begin("C", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        ImGui::SetNextItemWidth(120);
        ImGui::Combo("##combo", &item, ITEMS, 2);
        comboAt = UiHarness::lastItemCenter();
        ImGui::End();
    };
    frame(body, recordAndHandle);
    frame(body, recordAndHandle);
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case CASES[] = {
        {"the File menu", [&] { click(ImVec2(30, 10)); }},
        {"a combo", [&] { click(comboAt); }},
        {"the timeline's Save popup, its field focused", [&] { click(tlPanelLastFrame().save); }},
        {"the Save As modal, its field focused", [&] { g_showSaveAs = true; }},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        c.open();
        drain(body, recordAndHandle);
        ASSERT_GT(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0) << "opened";
        tap(SDL_SCANCODE_ESCAPE);
        drain(body, recordAndHandle);
        EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0) << "one Escape closed it";
        EXPECT_TRUE(g_keysSeen.empty()) << "Escape was no shortcut";
        g_keysSeen.clear();
    }
    // With nothing open Escape is the shortcuts' (it ends a ghost take).
    tap(SDL_SCANCODE_ESCAPE);
    drain(body, recordAndHandle);
    ASSERT_EQ(g_keysSeen.size(), 1u);
    EXPECT_EQ(g_keysSeen[0], SDLK_ESCAPE);
}

} // namespace
