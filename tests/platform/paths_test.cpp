// The file layout table: which layout a start chooses, where the installed
// layout puts each file for set, unset and relative XDG variables, the user
// folders from xdg-user-dir, and the folders it makes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A prefix with bin/kesta and share/kesta, and a home folder, in one
// temporary folder.
class InstalledLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops here when no temporary folder was made: with an empty name, in_.home below would
        // become "/home", a real folder of the machine.
        ASSERT_FALSE(tmp_.str().empty());
        fs::create_directories(tmp_.path() / "prefix/bin");
        fs::create_directories(tmp_.path() / "prefix/share/kesta/tools");
        fs::create_directories(tmp_.path() / "home");
        // The binary is only named, never created: the layout is found from this text and the
        // folders around it, and an empty tools folder is enough.
        in_.exePath = tmp_.str() + "/prefix/bin/kesta";
        in_.home = tmp_.str() + "/home";
    }
    // Follows in_.home, so a test that changes that field changes this answer too; share() rests
    // on tmp_ and stays fixed.
    std::string home() const { return in_.home; }
    std::string share() const { return tmp_.str() + "/prefix/share/kesta"; }

    TempDir tmp_;
    // gtest makes a new fixture for each test, so a test may change these inputs without
    // disturbing the next one.
    PlatformPathInputs in_;
};

// compare() clamps the count to the length of s, so an s shorter than the prefix gives false. It
// compares text, not path parts: "/a/bc" starts with "/a/b".
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

} // namespace

TEST(PlatformPathTable, RowsInIdOrderAndTheWorkingFolderLayoutIsTodays)
{
    // An id is also an index into PlatformPaths::path, so row i must carry id i for the table and
    // the resolved paths to line up.
    for (int i = 0; i < PLATFORM_PATH_COUNT; i++)
        EXPECT_EQ(PLATFORM_PATH_TABLE[i].id, i) << PLATFORM_PATH_TABLE[i].what;
    // The names every existing working folder has.
    PlatformPathInputs in;
    // This flag outranks the binary's place, so the result does not depend on whether the machine
    // has a /usr/share/kesta.
    in.workingFolderHasTools = true;
    in.exePath = "/usr/bin/kesta";
    const PlatformPaths p = platformPathsResolve(in);
    EXPECT_EQ(p.mode, PLATFORM_PATHS_WORKING_FOLDER);
    EXPECT_EQ(p.path[PLATFORM_PATH_TOOL_PACK], "assets.pak");
    EXPECT_EQ(p.path[PLATFORM_PATH_TOOL_DIR], "./tools");
    EXPECT_EQ(p.path[PLATFORM_PATH_ICON_FONT], "fa-solid-900.ttf");
    EXPECT_EQ(p.path[PLATFORM_PATH_SETTINGS], "kesta_settings.json");
    EXPECT_EQ(p.path[PLATFORM_PATH_LAYOUT], "imgui.ini");
    EXPECT_EQ(p.path[PLATFORM_PATH_CONTROLLERS], "controllers");
    EXPECT_EQ(p.path[PLATFORM_PATH_QUICKSAVES], "presets/quicksaves");
    EXPECT_EQ(p.path[PLATFORM_PATH_PALETTES], "presets/palettes");
    EXPECT_EQ(p.path[PLATFORM_PATH_OSC_PRESETS], "presets/oscilloscope");
    EXPECT_EQ(p.path[PLATFORM_PATH_SHADER_CACHE], "shader_cache");
    EXPECT_EQ(p.path[PLATFORM_PATH_RECORDINGS], "recordings");
    EXPECT_TRUE(p.base[PLATFORM_BASE_CONFIG].empty());
    // Before a layout is chosen, the program's paths are these too.
    EXPECT_STREQ(platformPath(PLATFORM_PATH_SETTINGS), "kesta_settings.json");
}

// Begins with inputs that give the installed layout, then changes one condition in a copy each
// time, so a failure points at that condition.
TEST_F(InstalledLayout, ChosenOnlyWithoutToolsHereAndWithAShareFolderBesideTheBinary)
{
    EXPECT_EQ(platformPathsResolve(in_).mode, PLATFORM_PATHS_INSTALLED);
    // The exe's link target may sit deeper: "bin/../share" is taken as it stands.
    in_.exePath = tmp_.str() + "/prefix/bin/./kesta";
    // The comparison is of text and share() has no "." in it, so the "/./" must be gone from the
    // resolved base.
    EXPECT_EQ(platformPathsResolve(in_).base[PLATFORM_BASE_SHARE], share());

    PlatformPathInputs tools = in_;
    tools.workingFolderHasTools = true; // started from a source or show folder
    EXPECT_EQ(platformPathsResolve(tools).mode, PLATFORM_PATHS_WORKING_FOLDER);

    PlatformPathInputs built = in_;
    // One level up from build/ is the temporary folder itself, which holds only prefix/ and home/,
    // so no share/kesta is found there.
    built.exePath = tmp_.str() + "/build/kesta"; // never installed: no share folder beside it
    EXPECT_EQ(platformPathsResolve(built).mode, PLATFORM_PATHS_WORKING_FOLDER);

    PlatformPathInputs unknown = in_;
    unknown.exePath.clear();
    EXPECT_EQ(platformPathsResolve(unknown).mode, PLATFORM_PATHS_WORKING_FOLDER);
}

TEST(PlatformToolFiles, OnlyTheProgramsOwnToolFolderOrPackCounts)
{
    // Home folders often hold a "tools/" of their own: only one with every
    // tool file, or a pack that opens as one, makes a working folder.
    TempDir tmp;
    ASSERT_FALSE(tmp.str().empty());
    // Taken from the program's own list, so a tool file added there is covered here at once. The
    // copy below drops the last name, which needs a list of at least one.
    std::vector<std::string> every(PLATFORM_TOOL_FILES, PLATFORM_TOOL_FILES + PLATFORM_TOOL_FILE_COUNT);
    std::vector<std::string> allButOne(every.begin(), every.end() - 1);
    const struct {
        const char* name;
        std::vector<std::string> files;
        bool tools;
    } FOLDERS[] = {
        {"empty", {}, false},
        {"a home folder's scripts", {"backup.sh", "notes.md"}, false},
        {"shaders of something else", {"vertex.glsl", "blur.glsl"}, false},
        {"all tool files but one", allButOne, false},
        {"every tool file", every, true},
    };
    // Counts on through both loops, so no two cases share a path: the folders take 0 to 4, the
    // packs 5.pak to 8.pak.
    int n = 0;
    for (const auto& c : FOLDERS) {
        const fs::path dir = tmp.path() / std::to_string(n++) / "tools";
        fs::create_directories(dir);
        // Every file gets the same dummy text, so the folder that passes does so by its file names
        // alone.
        for (const std::string& f : c.files)
            std::ofstream(dir / f) << "// x\n";
        EXPECT_EQ(platformIsToolFolder(dir.string()), c.tools) << c.name;
    }
    std::ofstream(tmp.path() / "tools-file") << "not a folder";
    EXPECT_FALSE(platformIsToolFolder((tmp.path() / "tools-file").string()));
    EXPECT_FALSE(platformIsToolFolder((tmp.path() / "missing").string()));

    const struct {
        const char* name;
        // A std::string built with an explicit length keeps the zero bytes; from the bare literal
        // it would end at the first one.
        std::string bytes;
        bool pack;
    } PACKS[] = {
        {"a tool pack", std::string("KPAK\x01\0\0\0", 8), true},
        {"a game's archive", std::string("PK\x03\x04rest", 8), false},
        {"empty", "", false},
        {"shorter than the magic", "KPA", false},
    };
    for (const auto& c : PACKS) {
        const fs::path file = tmp.path() / (std::to_string(n++) + ".pak");
        std::ofstream(file, std::ios::binary) << c.bytes;
        EXPECT_EQ(platformIsToolPack(file.string()), c.pack) << c.name;
    }
    // Linux lets a folder be opened for reading and fails only the read, so a successful open
    // alone must not count as a pack.
    fs::create_directories(tmp.path() / "folder.pak");
    EXPECT_FALSE(platformIsToolPack((tmp.path() / "folder.pak").string()));
}

TEST_F(InstalledLayout, TheHelperProgramsBesideTheBinaryElseInTheLibFolder)
{
    struct Helper {
        const char* name;
        // A pointer to member lets one loop check both helpers: "paths.*h.path" reads codeProbe or
        // buildHost, whichever the row names.
        std::string PlatformPaths::*path;
    };
    const Helper HELPERS[] = {{"kesta-code-probe", &PlatformPaths::codeProbe},
                              {"kesta-build-host", &PlatformPaths::buildHost}};
    for (const Helper& h : HELPERS) {
        // Nothing has made prefix/lib/kesta, so this fallback is an answer by name only; a caller
        // cannot take it as proof that the helper exists.
        EXPECT_EQ(platformPathsResolve(in_).*h.path, tmp_.str() + "/prefix/lib/kesta/" + h.name);
        // A build: the program beside the binary, whichever layout the files take.
        fs::create_directories(tmp_.path() / "build");
        std::ofstream(tmp_.path() / "build" / h.name) << "x";
        PlatformPathInputs built = in_;
        built.exePath = tmp_.str() + "/build/kesta";
        built.workingFolderHasTools = true;
        EXPECT_EQ(platformPathsResolve(built).*h.path, tmp_.str() + "/build/" + h.name);
        PlatformPathInputs unknown = in_;
        unknown.exePath.clear();
        // With the binary's place unknown the answer is empty, not a relative path that would be
        // looked up in the working folder.
        EXPECT_EQ(platformPathsResolve(unknown).*h.path, "");
    }
}

TEST_F(InstalledLayout, XdgVariablesSetUnsetOrRelative)
{
    struct Case {
        const char* label;
        const char* config; // XDG_CONFIG_HOME as set ("" unset)
        const char* data;
        const char* cache;
        std::string wantConfig, wantData, wantCache; // relative to the home folder when not absolute
    };
    const std::string t = tmp_.str();
    // Each variable is judged alone, as the mixed row shows. The absolute folders need not exist,
    // since resolving only computes names, and the slash ending "/srv/data/" must not be doubled.
    const Case CASES[] = {
        {"unset", "", "", "", "/.config/kesta", "/.local/share/kesta", "/.cache/kesta"},
        {"set", "/srv/cfg", "/srv/data/", "/var/tmp/c", "=/srv/cfg/kesta", "=/srv/data/kesta", "=/var/tmp/c/kesta"},
        {"relative: ignored", "cfg", "./data", "../cache", "/.config/kesta", "/.local/share/kesta", "/.cache/kesta"},
        {"mixed", "/x/config", "rel", "", "=/x/config/kesta", "/.local/share/kesta", "/.cache/kesta"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.label);
        in_.xdgConfigHome = c.config;
        in_.xdgDataHome = c.data;
        in_.xdgCacheHome = c.cache;
        const PlatformPaths p = platformPathsResolve(in_);
        ASSERT_EQ(p.mode, PLATFORM_PATHS_INSTALLED);
        // A leading "=" marks a full path, because both kinds of wanted text go on with a slash:
        // "=/srv/cfg/kesta" gives "/srv/cfg/kesta", while "/.config/kesta" is appended to the home
        // folder.
        auto want = [&](const std::string& w) { return w[0] == '=' ? w.substr(1) : home() + w; };
        EXPECT_EQ(p.base[PLATFORM_BASE_CONFIG], want(c.wantConfig));
        EXPECT_EQ(p.base[PLATFORM_BASE_DATA], want(c.wantData));
        EXPECT_EQ(p.base[PLATFORM_BASE_CACHE], want(c.wantCache));
    }
}

TEST_F(InstalledLayout, EveryFileHasItsOwnAbsolutePlaceUnderItsBase)
{
    in_.xdgConfigHome = tmp_.str() + "/cfg";
    const PlatformPaths p = platformPathsResolve(in_);
    for (const PlatformPathRow& row : PLATFORM_PATH_TABLE) {
        SCOPED_TRACE(row.what);
        const std::string& path = p.path[row.id];
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path[0], '/');
        EXPECT_TRUE(startsWith(path, p.base[row.base]));
        for (const PlatformPathRow& other : PLATFORM_PATH_TABLE) {
            // Rows on the pictures base are left out: with no answer from xdg-user-dir,
            // screenshots and recordings both resolve to the home folder itself, so equal paths
            // are right there.
            if (other.id != row.id && other.base != PLATFORM_BASE_PICTURES && row.base != PLATFORM_BASE_PICTURES) {
                EXPECT_NE(path, p.path[other.id]) << other.what;
            }
        }
    }
    EXPECT_EQ(p.path[PLATFORM_PATH_TOOL_DIR], share() + "/tools");
    EXPECT_EQ(p.path[PLATFORM_PATH_ICON_FONT], share() + "/fa-solid-900.ttf");
    EXPECT_EQ(p.path[PLATFORM_PATH_SETTINGS], tmp_.str() + "/cfg/kesta/kesta_settings.json");
    EXPECT_EQ(p.path[PLATFORM_PATH_LAYOUT], tmp_.str() + "/cfg/kesta/imgui.ini");
    EXPECT_EQ(p.path[PLATFORM_PATH_QUICKSAVES], home() + "/.local/share/kesta/presets/quicksaves");
    EXPECT_EQ(p.path[PLATFORM_PATH_SHADER_CACHE], home() + "/.cache/kesta/shader_cache");
    EXPECT_EQ(p.path[PLATFORM_PATH_THUMBNAILS], home() + "/.cache/kesta/thumbnails");

    // The root as home gives no double slash.
    in_.home = "/";
    // An absolute XDG_CONFIG_HOME wins over the home folder, so it has to be cleared before the
    // root as home can show in the path.
    in_.xdgConfigHome.clear();
    EXPECT_EQ(platformPathsResolve(in_).path[PLATFORM_PATH_SETTINGS], "/.config/kesta/kesta_settings.json");
}

TEST_F(InstalledLayout, UserFoldersMustBeAbsoluteExistingFoldersElseHome)
{
    // The resolver looks at the disk for these, unlike for the XDG folders, so the accepted ones
    // must exist. "Bilder" stands for a localized name: the folder's name is not fixed.
    fs::create_directories(tmp_.path() / "home/Videos");
    fs::create_directories(tmp_.path() / "home/Bilder");
    std::ofstream(tmp_.path() / "home/afile") << "x";
    struct Case {
        const char* label;
        std::string answer; // what xdg-user-dir printed
        std::string want;
    };
    const Case CASES[] = {
        {"configured", home() + "/Bilder", home() + "/Bilder"},
        {"trailing slash", home() + "/Videos/", home() + "/Videos"},
        {"did not run", "", home()},
        {"relative", "Videos", home()},
        {"missing folder", home() + "/Gone", home()},
        {"a file", home() + "/afile", home()},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.label);
        // Both fields get the same answer, so each row checks that pictures and videos follow one
        // rule.
        in_.picturesDir = c.answer;
        in_.videosDir = c.answer;
        const PlatformPaths p = platformPathsResolve(in_);
        EXPECT_EQ(p.path[PLATFORM_PATH_SCREENSHOTS], c.want);
        EXPECT_EQ(p.path[PLATFORM_PATH_RECORDINGS], c.want);
    }
}

TEST_F(InstalledLayout, MakesMissingFoldersPrivateAndLeavesExistingOnes)
{
    // Neither "fresh" nor "data" exists, so several levels have to be made, and the modes of the
    // new parents can be checked as well.
    in_.xdgDataHome = tmp_.str() + "/fresh/data";
    fs::create_directories(tmp_.path() / "home/.config");
    // Set outright because the mode from create_directories depends on the umask. Being other than
    // 0700, it would show if the existing folder were changed.
    chmod((tmp_.path() / "home/.config").c_str(), 0755);
    const PlatformPaths p = platformPathsResolve(in_);
    ASSERT_TRUE(platformPathsMakeFolders(p));
    // Keeps only the permission bits. A missing path gives -1, which equals no mode, so the check
    // fails with a readable value.
    auto mode = [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(p.base[PLATFORM_BASE_CONFIG]), 0700);
    EXPECT_EQ(mode(home() + "/.config"), 0755); // it was there
    EXPECT_EQ(mode(p.base[PLATFORM_BASE_DATA]), 0700);
    EXPECT_EQ(mode(tmp_.str() + "/fresh"), 0700); // a new parent
    EXPECT_EQ(mode(p.base[PLATFORM_BASE_CACHE]), 0700);
    EXPECT_TRUE(platformPathsMakeFolders(p)); // again: nothing to do

    // A file where a folder should be fails, and says so.
    in_.xdgCacheHome = tmp_.str() + "/blocked";
    std::ofstream(tmp_.path() / "blocked") << "x";
    // The config and data folders were made above, so it is the cache folder that fails:
    // "blocked/kesta" cannot be made below a regular file.
    EXPECT_FALSE(platformPathsMakeFolders(platformPathsResolve(in_)));
}

// xdg-user-dir is run from the search path: a stand-in script shows what
// its answers become.
TEST(PlatformXdgUserDir, ReadsOneLineOfASuccessfulRun)
{
    TempDir bin;
    const char* old = getenv("PATH");
    // Copied before setenv() runs, since the pointer from getenv() may not stay valid once the
    // variable is changed.
    const std::string saved = old ? old : "";
    auto script = [&](const std::string& body) {
        const fs::path p = bin.path() / "xdg-user-dir";
        // The stream is a temporary, closed at the end of this statement; Linux can refuse to run
        // a file that is still open for writing.
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
    };
    // Only the temporary folder is searched now, so a real xdg-user-dir cannot answer. The scripts
    // therefore name /bin/sh in full and use nothing but shell built-ins.
    setenv("PATH", bin.str().c_str(), 1);

    // Answers by its argument, which shows that the name is passed on; the space in the first
    // answer must survive, and the newline from echo must not.
    script("[ \"$1\" = VIDEOS ] && echo \"/home/someone/My Videos\" || echo /home/someone/Pictures");
    EXPECT_EQ(platformXdgUserDir("VIDEOS"), "/home/someone/My Videos");
    EXPECT_EQ(platformXdgUserDir("PICTURES"), "/home/someone/Pictures");
    // The printed path looks usable, but the exit code 3 makes the whole answer void.
    script("echo /somewhere; exit 3");
    EXPECT_EQ(platformXdgUserDir("VIDEOS"), "");
    // The doubled backslashes leave "\n" for the shell's printf, which prints two lines. Which one
    // is meant is unclear, so neither is taken.
    script("printf '/a\\n/b\\n'");
    EXPECT_EQ(platformXdgUserDir("VIDEOS"), "");
    fs::remove(bin.path() / "xdg-user-dir");
    EXPECT_EQ(platformXdgUserDir("VIDEOS"), ""); // not installed

    // The EXPECT checks above do not return on failure, so this is reached either way and later
    // tests in the process get their search path back.
    setenv("PATH", saved.c_str(), 1);
}
