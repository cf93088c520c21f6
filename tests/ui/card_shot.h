// A screenshot of the whole program window once its picture is drawn, for a
// person to look at: the program runs in a child in a fresh working folder,
// onStarted(user) sets up the scene, and the picture is kept in the build
// folder under fileName. The run must end cleanly, and the picture show the
// layers panel with its cards, with every slider label of the last frame
// whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/app_run.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/window_shot.h"
#include "ui/window_names.h"

inline void takeCardShot(const std::string& fileName, int windowHeight, void (*onStarted)(void*), void* user)
{
    TempDir work;
    ASSERT_FALSE(work.str().empty());
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    const std::string shot = std::string(KESTA_BINARY_DIR) + "/" + fileName;
    std::error_code ec;
    std::filesystem::remove(shot, ec);
    AppRunOptions options;
    options.windowWidth = 1280;
    options.windowHeight = windowHeight;
    options.screenshotPath = shot.c_str();
    options.onStarted = onStarted;
    options.onFrame = [](int, void*) { shotNoteFrame(); };
    options.user = user;
    options.onEnd = [](void*) { shotPrintNotes(); }; // (the process may end in shutdown)
    // Four frames at least (the panels laid out in full, the "KESTA ready"
    // toast faded in), and then until the picture is drawn with the layers'
    // own programs, however long they take to build.
    static const char* const WATCHED[] = {KESTA_WIN_LAYERS};
    ChildResult r = runInChild(
        [&] {
            shotWatchWindows(WATCHED, 1);
            return runAppUntilSettled(options, 50, 4);
        },
        work.str().c_str());
    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectWindowInShot(r.output, 0, shot, fileName.c_str());
    expectNoCutLabels(r.output, fileName.c_str());
    printf("[Test] card screenshot: %s\n", shot.c_str());
}
