/*
 * Checks the platform helpers against small real folder trees: the list of places, name patterns
 * and folder scans, the font list, and the number of usable cores. The places tests swap HOME
 * through a guard object, and the cores test narrows the CPU affinity; both are state beyond the
 * test itself, so both are put back before the next test. The quota cases pass their own root
 * folder and group text, so the machine's real control groups play no part in them.
 */
#include <gtest/gtest.h>

#include <sched.h>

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
        // Tells an unset HOME from an empty one, so the destructor can restore either exactly.
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("HOME", path.c_str(), 1);
    }
    // Runs on an early return from a failed ASSERT too, and undoes an unsetenv() made by the test
    // in between.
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
    // An ASSERT, because the lines below index up to places[3]. The four are the home folder,
    // Desktop, Music and the root.
    ASSERT_EQ(places.size(), 4u);
    EXPECT_STREQ(places[0].name, "Home");
    EXPECT_EQ(places[0].path, tmp.str());
    EXPECT_STREQ(places[1].name, "Desktop");
    EXPECT_EQ(places[1].path, tmp.str() + "/Desktop");
    EXPECT_STREQ(places[2].name, "Music");
    EXPECT_EQ(places[3].path, "/");
    // No Documents folder was made: this call only joins the name to the home folder, while
    // platformPlaces() lists what exists.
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
    // "aaa.b" against "*a*a.b" needs backtracking: if the second star takes nothing, the next "a"
    // is followed by another "a" instead of the dot, so the star must grow by one. "shot.png.bak"
    // shows that a match has to reach the end of the name.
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
    // ".hidden.png" and the folder "dir.png" fit the pattern as well, so only the dot rule and the
    // kind of entry keep them out.
    EXPECT_EQ(files, (std::vector<std::string>{"a.png", "b.PNG"}));

    std::vector<std::string> dirs = platformScanFolder(tmp.str(), "*", PLATFORM_SCAN_DIRS);
    // The order is by byte value, capitals first; an order that ignored case would put "dir.png"
    // before "Sub".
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

// The cores a cgroup's CPU quota allows: the smallest along the group's
// path, rounded up; v1 through the cpu controller's hierarchy; none set: 0.
TEST(PlatformCores, ACgroupQuotaLimitsTheCores)
{
    TempDir root;
    auto put = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((root.path() / rel).parent_path());
        std::ofstream(root.path() / rel) << text << "\n";
    };
    put("user.slice/cpu.max", "max 100000");
    // Quota, then period: 250000 / 100000 is 2.5 cores, which rounds up to 3. The "max" of the
    // group below sets no limit of its own and does not lift this one.
    put("user.slice/show/cpu.max", "250000 100000");
    put("user.slice/show/kesta/cpu.max", "max 100000");
    put("tight/cpu.max", "50000 100000");
    // Version 1 keeps quota and period in two files, here 200000 / 100000 = 2 cores; a quota of -1
    // means none.
    put("cpu,cpuacct/box/cpu.cfs_quota_us", "200000");
    put("cpu,cpuacct/box/cpu.cfs_period_us", "100000");
    put("cpu,cpuacct/free/cpu.cfs_quota_us", "-1");
    put("cpu,cpuacct/free/cpu.cfs_period_us", "100000");
    const struct {
        const char* procCgroup;
        int cores;
    } CASES[] = {
        {"0::/user.slice/show/kesta\n", 3}, // a parent's 2.5 cores, rounded up
        {"0::/user.slice\n", 0},            // no quota
        {"0::/tight\n", 1},                 // half a core is one
        {"0::/\n", 0},
        {"4:cpu,cpuacct:/box\n3:memory:/box\n", 2},
        {"4:cpu,cpuacct:/free\n", 0},
        {"2:memory:/box\n", 0}, // not the cpu controller
        {"", 0},
        {"garbage", 0},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(platformCgroupCoreLimit(root.str().c_str(), c.procCgroup), c.cores) << c.procCgroup;

    // The affinity: a process kept to one core may use one.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    // Picks the first core this process may use: core 0 may be outside its set, and asking for
    // that alone would fail.
    for (int k = 0; k < CPU_SETSIZE; k++)
        if (CPU_ISSET(k, &all)) {
            CPU_SET(k, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(platformUsableCores(), 1);
    // Given back at once, since the narrowed set would otherwise hold for the tests that run after
    // this one.
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_GE(platformUsableCores(), 1);
}
