// Quitting the whole program, in a child process: SIGTERM before the
// program takes input ends it at once, after that it is a quit as the
// window's close is (what is saved at a quit is saved); the frame that reads
// a quit goes no further; a quit while the first frame's program is being
// built ends the run without waiting for the build, and one while a file is
// read or a picture decoded without waiting for them; a take being written is
// finished before the program ends, and its result gives the frames its file
// holds. The runs wait on what they check, never on a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/quit_signals.h"
#include "engines/image_decoder.h"
#include "perform/recorder.h"
#include "perform/timeline_load.h"
#include "render/render_graph.h"
#include "render/shaders.h"
#include "support/app_run.h"
#include "support/child_process.h"
#include "support/held_work.h"
#include "support/media_probe.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void expectInOrder(const std::string& log, const std::vector<std::string>& needles)
{
    size_t at = 0;
    for (const std::string& n : needles) {
        size_t found = log.find(n, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: \"" << n << "\"\n--- log ---\n" << log;
        at = found + n.size();
    }
}

int s_signalFrame = 0; // the frame a run raises SIGTERM in (0: at start-up)

void raiseAtStart(void*)
{
    if (s_signalFrame == 0)
        raise(SIGTERM);
}

void raiseAtFrame(int frame, void*)
{
    if (frame == s_signalFrame) {
        printf("[Test] SIGTERM at frame %d\n", frame);
        raise(SIGTERM);
        // (once the signal is taken, its quit event waits for the next frame)
        RunawayGuard guard;
        while (!quitSignalsReceived() && !guard.expired())
            SDL_Delay(1);
    }
    if (frame > s_signalFrame)
        printf("[Test] frame %d drawn\n", frame);
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(Quit, SigtermEndsStartUpAtOnceAndIsAQuitOnceInputIsTaken)
{
    struct Case {
        int frame; // 0: at start-up (before the frames that take input)
        std::vector<std::string> said;
        const char* notSaid;
        bool settingsWritten; // at the quit (the run starts with a file of one line)
    };
    const Case CASES[] = {
        {0,
         {"[KESTA] Ready", "[KESTA] SIGTERM during start-up: nothing to save yet, ending now"},
         "[KESTA] Quit after",
         false},
        {5,
         {"[Test] SIGTERM at frame 5", "[KESTA] SIGTERM: quitting", "[KESTA] Quit after", "[KESTA] Ending the threads",
          "[KESTA] Shutdown complete"},
         "[Test] frame 6 drawn",
         true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.frame);
        TempDir work;
        linkRepoFiles(work);
        writeSettingsWithoutWarmup(work);
        const std::string before = fileText(work.path() / "kesta_settings.json");
        s_signalFrame = c.frame;
        AppRunOptions options;
        options.onStarted = raiseAtStart;
        options.onFrame = raiseAtFrame;
        ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());
        ASSERT_EQ(r.signal, 0) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        expectInOrder(r.output, c.said);
        EXPECT_EQ(r.output.find(c.notSaid), std::string::npos) << r.output;
        EXPECT_EQ(fileText(work.path() / "kesta_settings.json") != before, c.settingsWritten);
    }
}

namespace {

void quitAtFive(int frame, void*)
{
    printf("[Test] frame %d drawn\n", frame);
    if (frame == 5)
        runAppPostQuit();
}

} // namespace

TEST(Quit, TheFrameThatReadsAQuitGoesNoFurther)
{
    // (a frame may build a program on the main thread for seconds: the
    // window would stay up that long after its close)
    TempDir work;
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    AppRunOptions options;
    options.onFrame = quitAtFive;
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());
    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectInOrder(r.output, {"[Test] frame 5 drawn", "[KESTA] Quit after 6 frames", "[KESTA] Shutdown complete"});
    EXPECT_EQ(r.output.find("[Test] frame 6 drawn"), std::string::npos) << r.output;
}

namespace {

// A timeline file read and a picture decoded that last until the process
// ends (a large file's parse, a large picture's decode on a loaded machine).
HeldWork s_busy;
bool longTimelineRead(const char*, TimelineFileData&, const TimelineReadSignals&)
{
    s_busy.hold();
    return false;
}
void longDecode(const char*) { s_busy.hold(); }

// Frame 3 asks for both; the quit comes once both are under way.
void quitWhileReadingAndDecoding(int frame, void*)
{
    if (frame == 3) {
        tlLoadSetReader(longTimelineRead);
        tlLoadBegin("long.json", "Long");
        imageDecoderSetDecodeHook(longDecode);
        imageDecodeRequest("large.jpg", nullptr, 0, false);
        s_busy.waitHeld(2);
        printf("[Test] quit with a timeline being read and a picture decoded\n");
        runAppPostQuit();
    }
}

} // namespace

TEST(Quit, AQuitLeavesTheThreadsStillBusyAndEndsTheProcessOnceSaved)
{
    // (it waited for them: a quarter of a minute, and more, on a loaded
    // machine, the window hidden meanwhile)
    TempDir work;
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    const std::string before = fileText(work.path() / "kesta_settings.json");
    AppRunOptions options;
    options.onFrame = quitWhileReadingAndDecoding;
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());
    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectInOrder(r.output, {"[Test] quit with a timeline being read and a picture decoded", "[KESTA] Quit after",
                             "[Timeline] A timeline still being read is left to the end of the program",
                             "[Image] The picture decoder is still decoding: left to the end of the program",
                             "[KESTA] Shutdown complete (", "a thread's work"});
    EXPECT_NE(fileText(work.path() / "kesta_settings.json"), before) << "the settings were saved";
}

namespace {

// The first build of a specialised program (its name has a ':') after the
// start: on the compile worker it stays inside until the process ends (a
// build that takes the driver minutes); one on the main thread is let
// through at once, and said.
std::thread::id s_mainThread;
std::atomic<int> s_specialisedBuilds{0};
std::atomic<bool> s_buildInside{false}, s_builtOnMain{false};

void holdTheFirstBuild(const char* name)
{
    if (!strchr(name, ':') || s_specialisedBuilds++ > 0)
        return;
    if (std::this_thread::get_id() == s_mainThread) {
        printf("[Test] %s built on the main thread\n", name);
        s_builtOnMain = true;
        return;
    }
    printf("[Test] %s building on the compile worker\n", name);
    fflush(stdout);
    s_buildInside = true;
    const RunawayGuard guard;
    std::mutex never;
    std::condition_variable nobodyWakes;
    std::unique_lock<std::mutex> lock(never);
    nobodyWakes.wait_for(lock, std::chrono::milliseconds(guard.remainingMs()), [] { return false; });
}

void holdBuildsFromTheStart(void*)
{
    s_mainThread = std::this_thread::get_id();
    g_shaderBuildHook = holdTheFirstBuild;
}

// Quits after five frames held while the build is inside (at once when it
// was built on the main thread).
void quitWhileTheBuildIsInside(int frame, void*)
{
    static int heldWithBuildInside = 0;
    if (s_builtOnMain && heldWithBuildInside >= 0) {
        printf("[Test] quit at frame %d\n", frame);
        heldWithBuildInside = -1;
        runAppPostQuit();
    }
    if (!s_buildInside || heldWithBuildInside < 0)
        return;
    heldWithBuildInside += g_renderStats.held ? 1 : 0;
    if (heldWithBuildInside == 5) {
        printf("[Test] quit at frame %d, five frames held with the build inside\n", frame);
        heldWithBuildInside = -1;
        runAppPostQuit();
    }
}

} // namespace

TEST(Quit, AQuitWhileTheFirstFramesProgramBuildsEndsTheRunWithoutIt)
{
    // (the window would stay up for as long as the build takes the driver,
    // a quarter of a minute on a loaded machine with a cold shader cache)
    TempDir work;
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    AppRunOptions options;
    options.onStarted = holdBuildsFromTheStart;
    options.onFrame = quitWhileTheBuildIsInside;
    ChildResult r = runInChild([&] { return runAppHere(options); }, work.str().c_str());
    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("built on the main thread"), std::string::npos) << r.output;
    expectInOrder(r.output, {"building on the compile worker", "five frames held with the build inside",
                             "[KESTA] Quit after", "[compile-worker] Stopped without waiting for the build of",
                             "[KESTA] Shutdown complete (a build in the driver left unfinished)"});
}

namespace {

// Starts a take once the picture is there, quits a few frames into it.
struct TakeRun {
    int startedAt = 0;
};

void takeFrame(int frame, void* user)
{
    TakeRun& run = *(TakeRun*)user;
    if (run.startedAt == 0 && frame >= 3 && appPictureSettled()) {
        g_rec.resolutionPreset = 0; // the viewport
        recStart();
        run.startedAt = g_rec.active ? frame : 0;
    } else if (run.startedAt > 0 && frame == run.startedAt + 20) {
        printf("[Test] quit with the take recording (%d frames)\n", g_rec.frameCount);
        runAppPostQuit();
    }
}

} // namespace

TEST(Quit, AQuitFinishesTheTakeFirstAndItsResultGivesWhatTheFileHolds)
{
    TempDir work;
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    TakeRun run;
    AppRunOptions options;
    options.onFrame = takeFrame;
    options.user = &run;
    ChildResult r = runInChild([&] { return runAppHere(options, 40); }, work.str().c_str());
    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectInOrder(r.output, {"Recording started: ", "[Test] quit with the take recording",
                             "[KESTA] Quit: finishing the take first", "Recording stopped: ",
                             "[Recorder] Finishing the take in ", "Video saved: ", "[Test] toast posted: Video saved (",
                             "[KESTA] Quit after", "[KESTA] Ending the threads", "[KESTA] Shutdown complete"});
    auto lineAfter = [&](const char* head) {
        const size_t at = r.output.find(head);
        if (at == std::string::npos)
            return std::string();
        const size_t from = at + strlen(head);
        return r.output.substr(from, r.output.find('\n', from) - from);
    };
    const std::string file = lineAfter("Video saved: ");
    const std::string frames = probeVideo((work.path() / file).string())["nb_read_frames"];
    ASSERT_FALSE(frames.empty()) << file;
    EXPECT_EQ(lineAfter("[Test] toast posted: Video saved ("), frames + " frames) (type 1)");
}
