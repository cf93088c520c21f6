// Input through the real event path at 2 frames a second: the whole program
// runs in a child process on a clock that moves 500 ms a frame, and the test
// pushes SDL events between frames with SDL_PushEvent, so they reach the
// frame loop the way a performer's mouse and keys do when a heavy scene
// renders slowly: several of them at the start of one frame. Also the first
// click after start-up, read before the panels have been shown once.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "perform/timeline.h"
#include "state/view_state.h"
#include "support/app_run.h"
#include "support/child_process.h"
#include "support/private_x_server.h"
#include "support/temp_dir.h"
#include "ui/jog_slider.h"
#include "ui/panels.h"
#include "ui/timeline_panel.h"

namespace {

constexpr uint32_t MS_PER_FRAME = 500; // 2 frames a second

// One event pushed after the UI of a frame (read at the start of the next).
struct Push {
    int frame;
    enum Kind { MOVE, DOWN, UP, KEY_DOWN, KEY_UP, TEXT } kind;
    int x = 0, y = 0; // window coordinates (mouse)
    SDL_Scancode sc = SDL_SCANCODE_UNKNOWN;
    const char* text = "";
};

// What the child does and what it saw.
struct Script {
    std::vector<Push> pushes;
    int lastFrame = 0;
    bool probe = false;       // draw the probe window with its slider
    float value = 0.2f;       // the probe slider's value
    bool pushAtStart = false; // frame 0's pushes go in before the loop starts
    bool timeline = false;    // the timeline shown from the start
};
Script g_script;

SDL_Keycode symbolOf(SDL_Scancode sc)
{
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return SDLK_a + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return SDLK_1 + (sc - SDL_SCANCODE_1);
    switch (sc) {
    case SDL_SCANCODE_0: return SDLK_0;
    case SDL_SCANCODE_PERIOD: return SDLK_PERIOD;
    case SDL_SCANCODE_RETURN: return SDLK_RETURN;
    case SDL_SCANCODE_ESCAPE: return SDLK_ESCAPE;
    default: return SDL_SCANCODE_TO_KEYCODE(sc);
    }
}

void pushEvent(const Push& p)
{
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    switch (p.kind) {
    case Push::MOVE:
        e.type = SDL_MOUSEMOTION;
        e.motion.x = p.x;
        e.motion.y = p.y;
        break;
    case Push::DOWN:
    case Push::UP:
        e.type = p.kind == Push::DOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = p.kind == Push::DOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = p.x;
        e.button.y = p.y;
        break;
    case Push::KEY_DOWN:
    case Push::KEY_UP:
        e.type = p.kind == Push::KEY_DOWN ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = p.kind == Push::KEY_DOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = p.sc;
        e.key.keysym.sym = symbolOf(p.sc);
        break;
    case Push::TEXT:
        e.type = SDL_TEXTINPUT;
        snprintf(e.text.text, sizeof(e.text.text), "%s", p.text);
        break;
    }
    SDL_PushEvent(&e);
}

// A small window of its own over the viewport with one jog slider 300 px
// wide at (200, 200) of the program window; its value readout is at the
// bar's right end.
constexpr int PROBE_X = 200, PROBE_Y = 200, PROBE_W = 300;
void drawProbe()
{
    ImGui::SetNextWindowPos(ImVec2(PROBE_X - 8, PROBE_Y - 8));
    ImGui::SetNextWindowSize(ImVec2(PROBE_W + 16, 60));
    ImGui::Begin("Probe", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoDecoration);
    g_currentLayer = 0;
    ImGui::SetNextItemWidth(PROBE_W);
    KestaUI::JogSlider("PROBE", &g_script.value, 0.0f, 100.0f, "%.2f", -999.0f);
    ImGui::End();
}

void onFrame(int frame, void*)
{
    if (g_script.probe)
        drawProbe();
    for (const Push& p : g_script.pushes)
        if (p.frame == frame)
            pushEvent(p);
    if (frame == g_script.lastFrame) {
        const ImVec2 k = tlPanelLastFrame().keyframe;
        printf("[Probe] value %.4f zoom %.4f centerX %.4f popups %d blocks %d K at %d %d\n", (double)g_script.value,
               (double)zoom, centerX, ImGui::GetCurrentContext()->OpenPopupStack.Size, g_timelineBlockCount, (int)k.x,
               (int)k.y);
        fflush(stdout);
    }
}

void started(void*)
{
    zoom = 3.0f;
    centerX = 0.5;
    g_showTimeline = g_script.timeline;
    if (g_script.pushAtStart)
        for (const Push& p : g_script.pushes)
            if (p.frame == 0)
                pushEvent(p);
}

// Runs the program in a child with the script; returns what it printed.
std::string runScript(const Script& script)
{
    TempDir work;
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    g_script = script;
    AppRunOptions options;
    options.frameLimit = script.lastFrame;
    options.windowWidth = 800;
    options.windowHeight = 500;
    options.onStarted = started;
    options.onFrame = onFrame;
    // (an X server of its own: windows of other tests send no leave or focus events between its clicks)
    const PrivateXServer x;
    EXPECT_FALSE(x.display().empty()) << "Xvfb did not start";
    if (x.display().empty())
        return std::string();
    ChildResult r = runInChild(
        [&] {
            setenv("DISPLAY", x.display().c_str(), 1);
            return runAppHere(options, MS_PER_FRAME);
        },
        work.str().c_str());
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// What the program showed at its last frame.
struct Seen {
    float value = 0, zoom = 0;
    double centerX = 0;
    int popups = -1;    // open popups and menus
    int blocks = -1;    // timeline blocks
    int kx = 0, ky = 0; // the timeline's K button (adds a block)
};
bool probeLine(const std::string& out, Seen* seen)
{
    const size_t at = out.find("[Probe] value ");
    if (at == std::string::npos)
        return false;
    return sscanf(out.c_str() + at, "[Probe] value %f zoom %f centerX %lf popups %d blocks %d K at %d %d", &seen->value,
                  &seen->zoom, &seen->centerX, &seen->popups, &seen->blocks, &seen->kx, &seen->ky) == 7;
}

void addClick(std::vector<Push>& v, int frame, int x, int y)
{
    v.push_back({frame, Push::MOVE, x, y});
    v.push_back({frame, Push::DOWN, x, y});
    v.push_back({frame, Push::UP, x, y});
}
void addTyped(std::vector<Push>& v, int frame, SDL_Scancode sc, const char* text)
{
    v.push_back({frame, Push::KEY_DOWN, 0, 0, sc});
    if (text)
        v.push_back({frame, Push::TEXT, 0, 0, SDL_SCANCODE_UNKNOWN, text});
    v.push_back({frame, Push::KEY_UP, 0, 0, sc});
}

} // namespace

TEST(InputLoopGl, DoubleClickOnASliderValueTakesTheTypedNumberAtTwoFramesASecond)
{
    // Each gesture starts after frame 6: the two clicks of a double-click
    // read in one frame or in two frames in a row, then "0.5" and Enter.
    // Only the program clock is slow: SDL's own event times stay close
    // together, so a loop that judged by them would take the clicks two
    // frames apart for a double-click.
    struct Case {
        const char* name;
        int secondClickFrame; // the first click comes after frame 6
        bool doubleClick;
    };
    const Case CASES[] = {
        {"both clicks in one frame", 6, true},
        {"the clicks a frame apart", 7, true},
        {"the clicks two frames (a second) apart", 8, false},
    };
    const int vx = PROBE_X + PROBE_W - 12, vy = PROBE_Y + 9; // on the value readout
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Script s;
        s.probe = true;
        addClick(s.pushes, 6, vx, vy);
        addClick(s.pushes, c.secondClickFrame, vx, vy);
        const int typed = c.secondClickFrame;
        addTyped(s.pushes, typed, SDL_SCANCODE_0, "0");
        addTyped(s.pushes, typed, SDL_SCANCODE_PERIOD, ".");
        addTyped(s.pushes, typed, SDL_SCANCODE_5, "5");
        addTyped(s.pushes, typed, SDL_SCANCODE_RETURN, nullptr);
        s.lastFrame = 40;
        Seen seen;
        ASSERT_TRUE(probeLine(runScript(s), &seen));
        if (c.doubleClick) {
            EXPECT_FLOAT_EQ(seen.value, 0.5f) << "the typed entry opened and took \"0.5\"";
            EXPECT_FLOAT_EQ(seen.zoom, 3.0f) << "\"0\" did not reach the shortcuts";
            EXPECT_DOUBLE_EQ(seen.centerX, 0.5);
        } else {
            EXPECT_GT(seen.value, 90.0f) << "two single clicks set the value from the bar, no entry opened";
        }
    }
}

TEST(InputLoopGl, TheFirstClickAfterStartUpReachesWhatItHits)
{
    // A loaded machine draws the first frames slowly, so the first click is
    // read by the first frame (here: clicked during start-up, on the File
    // menu) or by the second (on the timeline's K, which adds a block),
    // before the panels have been shown once.
    Script learn;
    learn.timeline = true;
    learn.lastFrame = 4;
    Seen placed;
    ASSERT_TRUE(probeLine(runScript(learn), &placed));
    ASSERT_GT(placed.kx, 0) << "the timeline is drawn";

    Script menu;
    addClick(menu.pushes, 0, 30, 10);
    menu.pushAtStart = true;
    menu.lastFrame = 8;
    Seen seen;
    ASSERT_TRUE(probeLine(runScript(menu), &seen));
    EXPECT_EQ(seen.popups, 1) << "the File menu opened";

    Script key;
    key.timeline = true;
    addClick(key.pushes, 1, placed.kx, placed.ky);
    key.lastFrame = 8;
    ASSERT_TRUE(probeLine(runScript(key), &seen));
    EXPECT_EQ(seen.blocks, 1) << "K added a block";
}
