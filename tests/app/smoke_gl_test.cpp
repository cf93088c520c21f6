// The whole program in a child process: start-up, 60 frames, an injected
// quit, shutdown; and start-up failures that must end in an orderly exit.
// The runs use a small window and a clock that advances 16 ms per frame
// (support/app_run.h), and assert on what the program said and did (log
// lines, toasts posted, scene state), so they pass alike on a fast and on a
// loaded machine.
#include <gtest/gtest.h>

#include <SDL_image.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "compat/filedialog/filedialog.h"
#include "input/audio.h"
#include "input/midi.h"
#include "perform/timeline.h"
#include "render/compile_worker.h"
#include "scene/scene_file.h"
#include "state/view_state.h"
#include "support/app_run.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "ui/audio_panel.h"
#include "ui/file_dialogs.h"
#include "ui/menu_bar.h"

namespace fs = std::filesystem;

// Position of each needle in order; fails at the first one missing.
static void expectInOrder(const std::string& log, const std::vector<std::string>& needles)
{
    size_t at = 0;
    for (const std::string& n : needles) {
        size_t found = log.find(n, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: \"" << n << "\"\n--- log ---\n" << log;
        at = found + n.size();
    }
}

// Whether the window is still shown when the compile worker is stopped: it
// stays until the process is about to end, so that the performer does not
// start the program again meanwhile.
static void sayWhetherHidden()
{
    SDL_Window* w = SDL_GL_GetCurrentWindow();
    printf("[Test] the compile worker stops, the window %s\n",
           w && (SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN) ? "hidden" : "still shown");
}

TEST(Smoke, StartsRunsSixtyFramesAndShutsDownInOrder)
{
    TempDir work;
    ASSERT_FALSE(work.str().empty());
    linkRepoFiles(work);
    const std::string shot = std::string(KESTA_BINARY_DIR) + "/smoke_window.png";
    std::error_code ec;
    fs::remove(shot, ec);

    AppRunOptions options;
    options.frameLimit = 60;
    options.screenshotPath = shot.c_str();
    options.onStarted = [](void*) { compileWorkerSetStopHook(sayWhetherHidden); };
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());

    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectInOrder(r.output, {
                                "[TTF] Loaded font successfully",
                                "OpenGL: ",
                                "Renderer: ",
                                "[FONT] ",
                                "[Splash] 1/",
                                "Setting up OpenGL...",
                                "[Splash] 2/",
                                "Initializing Shadertoy...",
                                "[Splash] 3/",
                                "Initializing MilkDrop...",
                                "[Splash] 4/",
                                "Initializing layers...",
                                "Loading shaders...",
                                "Initial load: ",
                                "Loading palettes...",
                                "Loading fonts...",
                                "Initializing curves...",
                                "Initializing audio...",
                                "[Audio] Initialized (FFT 2048)",
                                "Scanning MIDI devices...",
                                "[Test] toast posted: KESTA ready (type 1)",
                                "[KESTA] Ready",
                                "[KESTA] Window saved to ",
                                "[KESTA] Quit after 61 frames",
                                "[KESTA] Ending the threads",
                                "[Video] System shutdown", // video layers close while GL is alive
                                "[Test] the compile worker stops, the window still shown",
                                "[KESTA] Shutdown complete",
                            });
    // The settings are written on every orderly exit.
    EXPECT_TRUE(fs::exists(work.path() / "kesta_settings.json"));

    // The window picture: the whole window, not one flat colour.
    SDL_Surface* img = IMG_Load(shot.c_str());
    ASSERT_NE(img, nullptr) << IMG_GetError();
    EXPECT_EQ(img->w, 480);
    EXPECT_EQ(img->h, 300);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(img, SDL_PIXELFORMAT_ABGR8888, 0);
    ASSERT_NE(rgba, nullptr);
    const Uint32* px = (const Uint32*)rgba->pixels;
    int differing = 0;
    for (int i = 0; i < rgba->w * rgba->h; i += 97)
        if (px[i] != px[0])
            differing++;
    EXPECT_GT(differing, 100);
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(img);
}

// Frame 4: the A key (automatic zoom on) and an audio file dropped together
// with a quit, so frame 5 is the last and handles them all; the R key (a
// shader reload) with them is not made.
static void injectEvents(int frame, void*)
{
    if (frame != 4)
        return;
    SDL_Event ev;
    memset(&ev, 0, sizeof(ev));
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = SDLK_a;
    ev.key.keysym.scancode = SDL_SCANCODE_A;
    SDL_PushEvent(&ev);
    ev.key.keysym.sym = SDLK_r;
    ev.key.keysym.scancode = SDL_SCANCODE_R;
    SDL_PushEvent(&ev);
    memset(&ev, 0, sizeof(ev));
    ev.type = SDL_DROPFILE;
    ev.drop.file = SDL_strdup("/nonexistent/Song.MP3");
    SDL_PushEvent(&ev);
    runAppPostQuit();
}

TEST(Smoke, KeysAndADroppedFileReachTheSceneEvenInTheQuitFrame)
{
    TempDir work;
    AppRunOptions options;
    options.onFrame = injectEvents;
    options.onEnd = [](void*) {
        printf("[Test] autoZooming=%d audioPanel=%d path=%s\n", autoZooming ? 1 : 0, g_showAudioPanel ? 1 : 0,
               g_audioPath);
    };
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectInOrder(r.output, {
                                "[Test] toast posted: KESTA ready (type 1)",
                                "[Test] toast posted: Could not load audio: Song.MP3 (type 2)",
                                "[KESTA] Quit: the shader reload asked in the same frame is not made",
                                "[KESTA] Quit after 5 frames",
                                "[KESTA] Shutdown complete",
                                "[Test] autoZooming=1 audioPanel=1 path=/nonexistent/Song.MP3",
                            });
    EXPECT_EQ(r.output.find("Reloading shaders", r.output.find("[KESTA] Ready")), std::string::npos) << r.output;
}

// Frame 2: the audio file dialog opens on the working folder; frame 4: a
// file in it is clicked, and a quit comes, so the quit frame takes the file.
static void chooseAFileAsTheQuitComes(int frame, void*)
{
    if (frame == 2) {
        snprintf(g_lastAudioDir, sizeof g_lastAudioDir, "%s", fs::current_path().string().c_str());
        launchAudioDialog();
    } else if (frame == 4) {
        printf("[Test] clicked: %d\n", ImGuiFileDialog::Instance()->SelectEntry("Take.wav") ? 1 : 0);
        runAppPostQuit();
    }
}

TEST(Smoke, AFileChosenInADialogAsTheQuitComesIsTaken)
{
    TempDir work;
    std::ofstream(work.path() / "Take.wav") << "not a sound";
    AppRunOptions options;
    options.onFrame = chooseAFileAsTheQuitComes;
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectInOrder(r.output, {
                                "[Test] clicked: 1",
                                "[Test] toast posted: Could not load audio: Take.wav (type 2)",
                                "[KESTA] Quit after 5 frames",
                                "[KESTA] Shutdown complete",
                            });
}

// Once started, the File menu reaches the shortcuts' actions: Save As names
// an untitled scene, New clears the name again.
static void useTheFileMenu(void*)
{
    g_presetNameBuf[0] = 0;
    menuRequestSaveAs();
    printf("[Test] saveAs=%d name=%.9s\n", g_showSaveAs ? 1 : 0, g_presetNameBuf);
    g_showSaveAs = false; // the dialog itself is the menu bar test's
    menuNewScene();
    printf("[Test] after new: name=\"%s\"\n", g_presetNameBuf);
}

TEST(Smoke, TheFileMenuReachesTheShortcutsOnceStarted)
{
    TempDir work;
    writeSettingsWithoutWarmup(work);
    AppRunOptions options;
    options.frameLimit = 1;
    options.onStarted = useTheFileMenu;
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectInOrder(r.output, {
                                "[KESTA] Ready",
                                "[Test] saveAs=1 name=Untitled ",
                                "[Test] after new: name=\"\"",
                                "[KESTA] Shutdown complete",
                            });
}

TEST(Smoke, StartupFailuresEndWithAMessageAndExitCodeOne)
{
    struct Case {
        AppFailPoint point;
        const char* message;
    };
    const Case CASES[] = {
        {APP_FAIL_SDL_INIT, "[KESTA] SDL_Init failed: forced failure"},
        {APP_FAIL_WINDOW, "[KESTA] Window creation failed: forced failure"},
        {APP_FAIL_GL_CONTEXT, "[KESTA] OpenGL 3.3 context creation failed: forced failure"},
        {APP_FAIL_GLEW, "[KESTA] GLEW failed: forced failure"},
    };
    TempDir work;
    for (const Case& c : CASES) {
        AppRunOptions options;
        options.failAt = c.point;
        options.frameLimit = 1;
        ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());
        EXPECT_EQ(r.signal, 0) << r.output;
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("[KESTA] Ready"), std::string::npos) << r.output;
    }
}

// Frame 2: the MIDI Fast Forward and Play/Pause buttons, as a controller
// would press them.
static void pressTransportButtons(int frame, void*)
{
    if (frame == 2) {
        executeButtonAction(BTN_FAST_FORWARD, 0);
        executeButtonAction(BTN_PLAY_PAUSE, 0);
    }
}

TEST(Smoke, WithoutToolFilesThePerformerIsToldOnScreen)
{
    TempDir work; // nothing of the program's in it
    AppRunOptions options;
    options.frameLimit = 2;
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectInOrder(r.output, {
                                "[KESTA] Cannot read the tool files",
                                "[Test] toast posted: Tool files not found in ./tools: nothing can be drawn (type 3)",
                                "[KESTA] Ready",
                            });
}

TEST(Smoke, MidiTransportButtonsDriveTheTimelineOnceStarted)
{
    TempDir work;
    AppRunOptions options;
    options.frameLimit = 3;
    options.onFrame = pressTransportButtons;
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectInOrder(r.output, {
                                "[KESTA] Ready",
                                "[MIDI] FF to 5.0s",
                                "[MIDI] Transport PLAY",
                                "[KESTA] Shutdown complete",
                            });
}

// A timeline of one long block plays while the program clock moves a second
// a frame (a heavy scene on a CPU renderer); frame 18 takes 6 s (a program's
// first draw at a block change), frame 21 a minute (the machine stopped).
// Prints the scene time and the playhead over frames 17 to 20, and the
// playhead's move over frame 21.
static void slowShowFrames(int frame, void*)
{
    static float t0 = 0.0f, p0 = 0.0f;
    switch (frame) {
    case 1:
        tlAddCurrentSnapshot();
        g_timelineBlocks[0].duration = 500.0f;
        g_timelineDuration = 500.0f;
        g_tlAudioSync = false;
        tlTogglePlayback();
        runAppSetFrameStep(1000);
        return;
    case 17:
        t0 = sceneTimeNow();
        p0 = g_timelinePosition;
        runAppSetFrameStep(6000);
        return;
    case 18: runAppSetFrameStep(1000); return;
    case 20:
        printf("[Test] scene %.3f s, playhead %.3f s\n", sceneTimeNow() - t0, g_timelinePosition - p0);
        p0 = g_timelinePosition;
        runAppSetFrameStep(60000);
        return;
    case 21: {
        printf("[Test] stalled playhead %.3f s\n", g_timelinePosition - p0);
        runAppPostQuit();
        return;
    }
    default: return;
    }
}

TEST(Smoke, TheTimelineFollowsTheClockAcrossASlowFrameButNotAStoppedMachine)
{
    TempDir work;
    AppRunOptions options;
    options.onFrame = slowShowFrames;
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    float scene = -1.0f, played = -1.0f, stalled = -1.0f;
    const size_t at = r.output.find("[Test] scene ");
    ASSERT_NE(at, std::string::npos) << r.output;
    ASSERT_EQ(sscanf(r.output.c_str() + at, "[Test] scene %f s, playhead %f s", &scene, &played), 2) << r.output;
    const size_t st = r.output.find("[Test] stalled playhead ");
    ASSERT_NE(st, std::string::npos) << r.output;
    ASSERT_EQ(sscanf(r.output.c_str() + st, "[Test] stalled playhead %f", &stalled), 1) << r.output;
    EXPECT_NEAR(scene, 8.0f, 0.01f); // 6 s, then two frames of 1 s
    EXPECT_NEAR(played, scene, 0.01f) << "the playhead lost time at the slow frame";
    EXPECT_LT(stalled, 1.0f) << "a minute of a stopped machine was played";
}
