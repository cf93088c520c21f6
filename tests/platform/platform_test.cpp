#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

// Replaces $HOME for the lifetime of the object.
class FakeHome {
public:
    explicit FakeHome(const std::string& path)
    {
        const char* old = getenv("HOME");
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("HOME", path.c_str(), 1);
    }
    ~FakeHome()
    {
        if (hadOld_)
            setenv("HOME", old_.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(PlatformPlaces, ListsExistingFoldersUnderHomeThenRoot)
{
    TempDir tmp;
    fs::create_directory(tmp.path() / "Desktop");
    fs::create_directory(tmp.path() / "Music");
    touch(tmp.path() / "Pictures"); // a file, not a folder: not a place
    FakeHome home(tmp.str() + "/"); // a trailing slash is dropped

    EXPECT_EQ(platformHomeDir(), tmp.str());
    std::vector<PlatformPlace> places = platformPlaces();
    ASSERT_EQ(places.size(), 4u);
    EXPECT_STREQ(places[0].name, "Home");
    EXPECT_EQ(places[0].path, tmp.str());
    EXPECT_STREQ(places[1].name, "Desktop");
    EXPECT_EQ(places[1].path, tmp.str() + "/Desktop");
    EXPECT_STREQ(places[2].name, "Music");
    EXPECT_EQ(places[3].path, "/");
    EXPECT_EQ(platformPlacePath("Documents"), tmp.str() + "/Documents");
}

TEST(PlatformPlaces, MissingHomeFallsBackAndStillListsRoot)
{
    FakeHome home("/nonexistent-kesta-home");
    std::vector<PlatformPlace> places = platformPlaces();
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].path, "/");

    unsetenv("HOME");
    EXPECT_FALSE(platformHomeDir().empty()); // password database or "/"
}

TEST(PlatformScan, PatternMatchIgnoresCase)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    const Case CASES[] = {
        {"shot.png", "*.PNG", true},
        {"SHOT.PNG", "*.png", true},
        {"shot.png.bak", "*.png", false},
        {"a.bin", "*", true},
        {"", "*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"preset_01.json", "preset_*.json", true},
        {"x.json", "*.*", true},
        {"aaa.b", "*a*a.b", true},
        {"milk", "*.milk", false},
    };
    for (const Case& c : CASES)
        EXPECT_EQ(platformMatchPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(PlatformScan, ScansFilesOrFoldersSortedSkippingHidden)
{
    TempDir tmp;
    touch(tmp.path() / "b.PNG");
    touch(tmp.path() / "a.png");
    touch(tmp.path() / "c.jpg");
    touch(tmp.path() / ".hidden.png");
    fs::create_directory(tmp.path() / "dir.png");
    fs::create_directory(tmp.path() / "Sub");

    std::vector<std::string> files = platformScanFolder(tmp.str(), "*.png");
    EXPECT_EQ(files, (std::vector<std::string>{"a.png", "b.PNG"}));

    std::vector<std::string> dirs = platformScanFolder(tmp.str(), "*", PLATFORM_SCAN_DIRS);
    EXPECT_EQ(dirs, (std::vector<std::string>{"Sub", "dir.png"}));

    EXPECT_TRUE(platformScanFolder(tmp.str() + "/missing", "*").empty());
}

TEST(PlatformFonts, ListsTheDebianDejaVuFont)
{
    bool found = false;
    for (int i = 0; i < PLATFORM_FONT_PATH_COUNT; i++)
        found |= std::string(PLATFORM_FONT_PATHS[i]) == "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    EXPECT_TRUE(found);
    EXPECT_EQ(platformNativeWindowHandle(nullptr), nullptr);
}
