// The whole program generates the thumbnails of every factory preset and of
// a few user presets and quicksaves made here, then shows them in the
// library's grid and on timeline blocks. The pictures must differ from one
// another, every preset gets its file, and the performer's scene is the one
// from before the run. A screenshot for a person to look at is left in the
// build folder (ui_shot_library.png); it shows the library and the timeline
// where the UI put them.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "app/app.h"
#include "library/browser.h"
#include "library/thumbnails.h"
#include "perform/timeline.h"
#include "scene/factory_presets.h"
#include "scene/presets.h"
#include "scene/scene_file.h"
#include "state/view_state.h"
#include "support/app_run.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/window_shot.h"
#include "ui/window_names.h"

namespace fs = std::filesystem;

namespace {

const char* const USER_FILES[] = {"Night Drive.json", "Ember.json", "Glass Rain.json"};
const int USER_BASES[] = {4, 9, 15};
const char* const QUICK_FILES[] = {"QS_2026-01-01_200000.json", "QS_2026-01-01_210000.json"};
const int QUICK_BASES[] = {6, 18};

void setUp(void*)
{
    ensurePresetDir();
    // User presets and quicksaves of their own: factory scenes with another zoom.
    for (int i = 0; i < 3; i++) {
        applyPreset(USER_BASES[i]);
        zoom *= 1.3f;
        std::string name = USER_FILES[i];
        name.resize(name.size() - 5);
        saveStateToJson((g_presetDir + "/" + USER_FILES[i]).c_str(), name.c_str(), "");
    }
    for (int i = 0; i < 2; i++) {
        applyPreset(QUICK_BASES[i]);
        zoom *= 1.7f;
        saveStateToJson((g_quicksaveDir + "/" + QUICK_FILES[i]).c_str(), "QS", "");
    }
    applyPreset(1);
    scanUserPresets();
    queueThumbnailGeneration(collectAllPresetKeys());
    g_thumbGenActive = true;
    g_showLibraryBrowser = true;
    g_libraryFilter = LIBRARY_FILTER_ALL;
    g_showTimeline = true;
    tlAddBlock("factory:3", 0.0f, 6.0f);
    tlAddBlock(std::string("user:") + USER_FILES[0], 6.0f, 6.0f);
    tlAddBlock(std::string("qs:") + QUICK_FILES[1], 12.0f, 6.0f);
    tlAddBlock("factory:20", 18.0f, 6.0f);
}

// The run is over and the performer's scene is back.
bool generationDone(void*) { return !g_thumbGenActive && !thumbRunHoldsScene(); }

void onFrame(int frame, void*)
{
    shotNoteFrame();
    // The performer's zoom, set on the first frame (start-up sets its own
    // view before it), before the first take at 0.3 s; the run must leave it.
    if (frame == 1) {
        std::printf("[Test] first frame: %d taken\n", g_thumbGenIndex);
        zoom = 3.777f;
    }
    static bool said = false;
    if (!said && generationDone(nullptr)) {
        said = true;
        std::printf("[Test] generation done, zoom %.3f, %d of %d\n", zoom, g_thumbGenIndex, g_thumbGenTotal);
    }
}

// The bytes of a picture file's pixels, or empty.
std::string pixelsOf(const fs::path& p, int* w, int* h)
{
    SDL_Surface* img = IMG_Load(p.c_str());
    if (!img)
        return {};
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(img, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(img);
    *w = rgba->w;
    *h = rgba->h;
    std::string bytes;
    for (int y = 0; y < rgba->h; y++)
        bytes.append(static_cast<const char*>(rgba->pixels) + (size_t)y * rgba->pitch, (size_t)rgba->w * 4);
    SDL_FreeSurface(rgba);
    return bytes;
}

} // namespace

TEST(LibraryShot, GeneratedThumbnailsInTheGridAndOnTimelineBlocks)
{
    TempDir work;
    ASSERT_FALSE(work.str().empty());
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    const std::string shot = std::string(KESTA_BINARY_DIR) + "/ui_shot_library.png";
    std::error_code ec;
    fs::remove(shot, ec);
    AppRunOptions options;
    options.windowWidth = 1280;
    options.windowHeight = 720;
    options.screenshotPath = shot.c_str();
    options.onStarted = setUp;
    options.onFrame = onFrame;
    options.onEnd = [](void*) { shotPrintNotes(); }; // (the process may end in shutdown)
    // 26 presets, one take per 0.3 s of scene time at 110 ms a frame (three
    // frames a preset, many more while a cold shader cache builds their
    // programs). The run ends once the generation is over and the
    // performer's scene is drawn again with nothing left to build, and the
    // grid and the timeline have been drawn with the thumbnails.
    static const char* const WATCHED[] = {KESTA_WIN_LIBRARY, KESTA_WIN_TIMELINE};
    ChildResult r = runInChild(
        [&] {
            shotWatchWindows(WATCHED, 2);
            return runAppUntilSettled(options, 110, 1, generationDone);
        },
        work.str().c_str());
    ASSERT_EQ(r.signal, 0) << r.output;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("[Test] generation done, zoom 3.777, 26 of 26"), std::string::npos) << r.output;

    std::vector<std::string> keys;
    for (int i = 0; i < FACTORY_PRESET_COUNT; i++)
        keys.push_back("factory:" + std::to_string(i));
    for (const char* f : USER_FILES)
        keys.push_back(std::string("user:") + f);
    for (const char* f : QUICK_FILES)
        keys.push_back(std::string("qs:") + f);
    std::set<std::string> pictures;
    for (const std::string& k : keys) {
        std::string name = k;
        for (char& c : name)
            if (c == ' ' || c == '.' || c == '/' || c == ':' || c == '\\')
                c = '_';
        int w = 0, h = 0;
        const std::string px = pixelsOf(work.path() / "thumbnails" / (name + ".png"), &w, &h);
        ASSERT_FALSE(px.empty()) << k;
        EXPECT_EQ(w, THUMB_WIDTH) << k;
        EXPECT_EQ(h, THUMB_HEIGHT) << k;
        pictures.insert(px);
    }
    // Each preset shows its own picture (a few factory scenes may look alike).
    EXPECT_GE(pictures.size(), keys.size() - 3);

    expectWindowInShot(r.output, 0, shot, "library");
    expectWindowInShot(r.output, 1, shot, "timeline");
    std::printf("[Test] window screenshot: %s\n", shot.c_str());
}
