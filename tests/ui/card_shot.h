// A screenshot of the whole program window once its picture is drawn, for a
// person to look at: the program runs in a child in a fresh working folder,
// onStarted(user) sets up the scene, and the picture is kept in the build
// folder under fileName. The run must end cleanly and leave the picture.
#pragma once

#include <gtest/gtest.h>

#include <SDL_image.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/app_run.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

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
    options.user = user;
    // Four frames at least (the panels laid out in full, the "KESTA ready"
    // toast faded in), and then until the picture is drawn with the layers'
    // own programs, however long they take to build.
    ChildResult r = runInChild([&] { return runAppUntilSettled(options, 50, 4); }, work.str().c_str());
    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    SDL_Surface* img = IMG_Load(shot.c_str());
    ASSERT_NE(img, nullptr) << "no screenshot at " << shot;
    SDL_FreeSurface(img);
    printf("[Test] card screenshot: %s\n", shot.c_str());
}
