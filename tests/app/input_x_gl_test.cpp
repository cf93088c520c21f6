// Double-clicks and typed values through the X server, the way a
// performer's mouse and keyboard reach the program: the whole program runs
// in a child under an X server of the test's own, and between its frames it
// runs xdotool, whose fake input goes through the server and SDL's X11 back
// end like a real device's. The program's clock moves a fixed step a frame,
// so a light scene (30 frames a second) and a heavy one (6 a second) are the
// same on any machine: what lies between two clicks is the number of frames.
// xdotool's own delays (80 ms between the clicks of a double-click, typing)
// pass while the frame loop waits, so those events all arrive in one frame,
// as they do when a slow frame swallows them.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <imgui.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "app/app.h"
#include "app/input_queue.h"
#include "state/view_state.h"
#include "support/app_run.h"
#include "support/child_process.h"
#include "support/private_x_server.h"
#include "support/temp_dir.h"
#include "ui/jog_slider.h"

namespace {

// xdotool command lines (after "xdotool", several joined by "; "), run
// after the UI of a frame counted from the frame the slider was found; "%X"
// and "%Y" in them become the point aimed at, in window coordinates, and
// "%W" the program's X window.
struct Step {
    int frame;
    const char* args;
};

struct Script {
    const char* label = "BRIGHT"; // the slider aimed at
    int layer = -1;               // its layer (-1: the post-effects panel)
    float aim = 0.5f;             // where along the bar (0 left end, 1 right end)
    std::vector<Step> steps;
};
Script g_script;

KestaUI::JogProbe g_probe;
ImVec2 g_barMin, g_barMax; // the bar once it stands still
int g_stillFrames = 0;     // frames it has stood still
int g_found = 0;           // the frame it was found (0: not yet)
size_t g_nextStep = 0;
int g_quietFrames = 0; // frames with nothing waiting since the last step
float g_valueBefore = 0.0f;
unsigned long g_xwindow = 0;

void runXdotool(const char* args)
{
    char line[512];
    const int x = (int)(g_barMin.x + g_script.aim * (g_barMax.x - g_barMin.x));
    const int y = (int)((g_barMin.y + g_barMax.y) * 0.5f);
    std::string a = args;
    for (size_t at; (at = a.find("%X")) != std::string::npos;)
        a.replace(at, 2, std::to_string(x));
    for (size_t at; (at = a.find("%Y")) != std::string::npos;)
        a.replace(at, 2, std::to_string(y));
    for (size_t at; (at = a.find("%W")) != std::string::npos;)
        a.replace(at, 2, std::to_string(g_xwindow));
    for (size_t at = 0; (at = a.find("; ", at)) != std::string::npos; at += 10)
        a.replace(at, 2, "; xdotool ");
    snprintf(line, sizeof(line), "xdotool %s", a.c_str());
    const int rc = system(line);
    if (rc != 0)
        printf("[Probe] xdotool failed (%d): %s\n", rc, line);
}

void quit() { runAppPostQuit(); }

void onFrame(int frame, void*)
{
    if (!g_found) {
        // The bar once it has stood still for a few frames (the panels take
        // their places on the first frames).
        if (g_probe.seen > 0) {
            if (g_stillFrames > 0 && g_probe.barMin.x == g_barMin.x && g_probe.barMin.y == g_barMin.y &&
                g_probe.barMax.x == g_barMax.x)
                g_stillFrames++;
            else
                g_stillFrames = 1;
            g_barMin = g_probe.barMin;
            g_barMax = g_probe.barMax;
        }
        g_probe.seen = 0;
        if (g_stillFrames < 4)
            return;
        g_found = frame;
        g_valueBefore = *g_probe.v;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(SDL_GL_GetCurrentWindow(), &info) && info.subsystem == SDL_SYSWM_X11)
            g_xwindow = (unsigned long)info.info.x11.window;
        printf("[Probe] found %s at %.0f,%.0f-%.0f,%.0f, window %lu\n", g_script.label, g_barMin.x, g_barMin.y,
               g_barMax.x, g_barMax.y, g_xwindow);
        fflush(stdout);
        if (!g_xwindow) {
            quit();
            return;
        }
        runXdotool("windowfocus --sync %W mousemove --window %W %X %Y");
        return;
    }
    const int rel = frame - g_found;
    while (g_nextStep < g_script.steps.size() && g_script.steps[g_nextStep].frame <= rel) {
        // The last step ends with the pointer moved to a corner of the
        // window: the X server hands events over in order, so once the
        // program's pointer is there, every key and click before it has
        // reached the program, however long a loaded server took.
        std::string args = g_script.steps[g_nextStep].args;
        if (g_nextStep + 1 == g_script.steps.size())
            args += "; mousemove --window %W 2 2";
        runXdotool(args.c_str());
        g_nextStep++;
        g_quietFrames = 0;
    }
    if (g_nextStep < g_script.steps.size())
        return;
    // Done when the marker has come through the input queue and nothing
    // has waited there for a few frames (the UI acts on a key in the frame
    // that feeds it).
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool markerSeen = mouse.x >= 0.0f && mouse.x <= 4.0f && mouse.y >= 0.0f && mouse.y <= 4.0f;
    g_quietFrames = markerSeen && inputQueuePending() == 0 ? g_quietFrames + 1 : 0;
    if (g_quietFrames < 3)
        return;
    printf("[Probe] before %.4f value %.4f zoom %.4f entry %d\n", (double)g_valueBefore, (double)*g_probe.v,
           (double)zoom, KestaUI::jogTypedEntryShown() ? 1 : 0);
    fflush(stdout);
    quit();
}

void started(void*)
{
    zoom = 3.0f;
    centerX = 0.5;
    g_probe = KestaUI::JogProbe();
    g_probe.label = g_script.label;
    g_probe.layer = g_script.layer;
    KestaUI::jogSetProbe(&g_probe);
}

struct Seen {
    float before = 0, value = 0, zoom = 0;
    int entry = -1;
    std::string output; // the run's own lines, to read when a check fails
};

// Runs the program at msPerFrame with the script; false when it did not
// report.
bool runScript(const Script& script, uint32_t msPerFrame, Seen* seen)
{
    TempDir work;
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    g_script = script;
    AppRunOptions options;
    // (no frame limit: a run that never reports is for runInChild's wall clock)
    options.windowWidth = 1280;
    options.windowHeight = 720;
    options.onStarted = started;
    options.onFrame = onFrame;
    const PrivateXServer x;
    EXPECT_FALSE(x.display().empty()) << "Xvfb did not start";
    if (x.display().empty())
        return false;
    ChildResult r = runInChild(
        [&] {
            setenv("DISPLAY", x.display().c_str(), 1); // (xdotool, run from the child, takes it too)
            return runAppHere(options, msPerFrame);
        },
        work.str().c_str());
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const size_t at = r.output.find("[Probe] before ");
    const bool ok = at != std::string::npos &&
                    sscanf(r.output.c_str() + at, "[Probe] before %f value %f zoom %f entry %d", &seen->before,
                           &seen->value, &seen->zoom, &seen->entry) == 4;
    EXPECT_TRUE(ok) << r.output;
    EXPECT_EQ(r.output.find("xdotool failed"), std::string::npos) << r.output;
    seen->output = r.output;
    return ok;
}

bool haveXdotool() { return system("command -v xdotool >/dev/null 2>&1") == 0; }

} // namespace

TEST(InputX, DoubleClickOnASliderTypesTheValueAtLightAndHeavyFrameRates)
{
    ASSERT_TRUE(haveXdotool()) << "xdotool is missing (scripts/setup.sh installs it)";
    // The digits are typed right after the second click, and the double-click
    // lands on the middle of the bar, away from its value readout.
    const char* TYPE = "type --delay 30 0.5; key Return"; // "type" takes every word after it
    struct Case {
        const char* name;
        uint32_t msPerFrame;
        Script script;
    };
    const std::string second = std::string("click 1 ") + TYPE;
    const std::string both = std::string("click --repeat 2 --delay 80 1 ") + TYPE;
    const Case CASES[] = {
        {"30 fps, the clicks 3 frames (100 ms) apart", 33, {"BRIGHT", -1, 0.5f, {{2, "click 1"}, {5, second.c_str()}}}},
        {"6 fps, both clicks in one frame", 166, {"BRIGHT", -1, 0.3f, {{2, both.c_str()}}}},
        {"6 fps, the clicks a frame apart", 166, {"BRIGHT", -1, 0.5f, {{2, "click 1"}, {3, second.c_str()}}}},
        {"6 fps, a card slider", 166, {"PARAM", 0, 0.4f, {{2, both.c_str()}}}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Seen seen;
        if (!runScript(c.script, c.msPerFrame, &seen))
            continue;
        EXPECT_FLOAT_EQ(seen.value, 0.5f) << "the typed entry opened and took \"0.5\" (before " << seen.before << ")";
        EXPECT_FLOAT_EQ(seen.zoom, 3.0f) << "\"0\" did not reach the shortcuts";
        EXPECT_EQ(seen.entry, 0) << "Enter closed the entry";
        if (::testing::Test::HasFailure())
            printf("%s\n", seen.output.c_str());
    }

    // Two clicks 4 frames (0.66 s) apart at 6 fps are two single clicks: the
    // value comes from the bar, no entry opens, and the keys reach the
    // shortcuts ("0" resets the view).
    Script apart{"BRIGHT", -1, 0.75f, {{2, "click 1"}, {6, second.c_str()}}};
    Seen seen;
    if (runScript(apart, 166, &seen)) {
        EXPECT_NEAR(seen.value, 1.5f, 0.1f) << "BRIGHT (0..2) set from three quarters along the bar";
        EXPECT_FLOAT_EQ(seen.zoom, 1.0f);
        EXPECT_EQ(seen.entry, 0);
    }
}
