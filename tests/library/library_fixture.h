// Shared set-up of the library tests: a temporary working folder for packs,
// presets and thumbnails, empty stores, and the toasts that were posted.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/toast.h"
#include "library/browser.h"
#include "library/packs.h"
#include "scene/presets.h"
#include "support/temp_dir.h"

namespace libtest {

// Gives each test the library's globals in a known state and records what the library tells the
// performer. SetUp points the pack, preset and quicksave folders into a TempDir, empties the
// stores and installs onPosted as the toast hook, so toasts land in the posted() list, which tests
// read directly or through postedError(). TearDown removes the hook and resets the folders and
// stores, because these globals are process-wide and outlive a test.
struct Posted {
    std::string text;
    NotifyType type;
};
inline std::vector<Posted>& posted()
{
    // A static inside an inline function is one object for the whole program, so the hook and the
    // tests share this list.
    static std::vector<Posted> v;
    return v;
}
inline void onPosted(const char* text, NotifyType type) { posted().push_back({text, type}); }
inline bool postedError()
{
    // Warnings count as errors here, so a test that expects no error also expects no warning.
    for (const Posted& p : posted())
        if (p.type == NOTIFY_ERROR || p.type == NOTIFY_WARNING)
            return true;
    return false;
}

inline std::string readFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
inline void writeFile(const std::filesystem::path& p, const std::string& text)
{
    // SetUp only names the pack folder and does not make it, so the parent is created first; one
    // that exists already is no error.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << text;
}

class LibraryTest : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override
    {
        g_packDir = (dir.path() / "packs").string();
        g_presetDir = (dir.path() / "presets").string();
        g_quicksaveDir = (dir.path() / "presets" / "quicksaves").string();
        g_presetPacks.clear();
        g_userPresets.clear();
        g_quicksaves.clear();
        g_librarySelectedPack.clear();
        g_libraryFilter = LIBRARY_FILTER_ALL;
        g_librarySearchBuf[0] = 0;
        g_libraryContextKey.clear();
        posted().clear();
        ToastSetPostedHook(onPosted);
    }
    void TearDown() override
    {
        ToastSetPostedHook(nullptr);
        ToastClear();
        g_packDir = "packs";
        g_presetDir = "presets";
        g_quicksaveDir = "presets/quicksaves";
        g_presetPacks.clear();
        g_userPresets.clear();
        g_quicksaves.clear();
        g_librarySelectedPack.clear();
        g_libraryFilter = LIBRARY_FILTER_ALL; // a pack shown leaves the filter on packs
    }
    std::filesystem::path packFile() const { return std::filesystem::path(g_packDir) / "packs.json"; }
    static void addUser(const char* file, const char* name) { g_userPresets.push_back(UserPreset{file, name, ""}); }
    static void addQuick(const char* file, const char* name) { g_quicksaves.push_back(UserPreset{file, name, ""}); }
};

} // namespace libtest
