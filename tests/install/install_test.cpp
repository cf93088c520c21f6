// The program as a Linux system installs it: `cmake --install` into a
// temporary prefix (and through DESTDIR), the desktop entry checked by
// desktop-file-validate, the Debian package's contents and dependencies, and
// the installed program started from an unrelated folder with its home and
// XDG folders in temporary places: it draws, quick saves, takes a screenshot
// and records (KESTA_TEST_DRIVE, see src/app/main.cpp), and every file it
// writes must be in its XDG or user folder, none in the working folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs a program (argument vector, no shell) in workDir with the given
// variables set ("NAME=value") or removed ("NAME"). A run that never ends is
// stopped after RUNAWAY_SECONDS, scaled (before runInChild's guard and
// CTest's limit, so its output shows).
constexpr int RUNAWAY_SECONDS = 540;
ChildResult runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                       const char* workDir = nullptr)
{
    return runInChild(
        [&] {
            alarm((unsigned)runawayGuardSeconds(RUNAWAY_SECONDS));
            for (const std::string& e : env) {
                const size_t eq = e.find('=');
                if (eq == std::string::npos)
                    unsetenv(e.c_str());
                else
                    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            fprintf(stderr, "cannot run %s: %s\n", argv[0], strerror(errno));
            return 127;
        },
        workDir);
}

bool onSearchPath(const char* program)
{
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Paths of every entry under root, relative to it, sorted.
std::vector<std::string> listTree(const fs::path& root)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string joinLines(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v)
        s += "  " + x + "\n";
    return s;
}

// Files in dir whose names start with prefix and end with suffix.
std::vector<fs::path> filesLike(const fs::path& dir, const std::string& prefix, const std::string& suffix)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(it->path());
    }
    return out;
}

int folderMode(const fs::path& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (int)(st.st_mode & 0777) : -1;
}

std::string readFile(const fs::path& p)
{
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The value of "[TestDrive] name=value" in the program's log.
std::string drivePath(const std::string& log, const std::string& name)
{
    const std::string key = "[TestDrive] " + name + "=";
    const size_t at = log.find(key);
    if (at == std::string::npos)
        return "(not printed)";
    const size_t from = at + key.size();
    return log.substr(from, log.find('\n', from) - from);
}

const std::string SOURCE = KESTA_SOURCE_DIR;
const std::string BUILD = KESTA_BINARY_DIR;

} // namespace

TEST(Install, PrefixAndDestdirGetTheProgramItsFilesADesktopEntryAndAnIcon)
{
    TempDir tmp;
    ASSERT_FALSE(tmp.str().empty());
    const fs::path prefix = tmp.path() / "opt/kesta";
    ChildResult r = runProgram({KESTA_CMAKE_COMMAND, "--install", BUILD, "--prefix", prefix.string()}, {"DESTDIR"});
    ASSERT_EQ(r.exitCode, 0) << r.output;

    const char* INSTALLED[] = {
        "bin/kesta",
        "lib/kesta/kesta-code-probe",
        "lib/kesta/kesta-build-host",
        "share/kesta/assets.pak",
        "share/kesta/tools/vertex.glsl",
        "share/kesta/tools/post.glsl",
        "share/applications/kesta.desktop",
        "share/icons/hicolor/scalable/apps/kesta.svg",
        "share/icons/hicolor/256x256/apps/kesta.png",
    };
    for (const char* f : INSTALLED)
        EXPECT_TRUE(fs::is_regular_file(prefix / f)) << f << "\n" << r.output;
    EXPECT_TRUE(access((prefix / "bin/kesta").c_str(), X_OK) == 0);
    EXPECT_TRUE(access((prefix / "lib/kesta/kesta-code-probe").c_str(), X_OK) == 0);
    EXPECT_TRUE(access((prefix / "lib/kesta/kesta-build-host").c_str(), X_OK) == 0);
    // Only the tool files: no packer source, no notes.
    EXPECT_FALSE(fs::exists(prefix / "share/kesta/tools/pack"));
    EXPECT_FALSE(fs::exists(prefix / "share/kesta/tools/CONTRACT.md"));
    // The icon font and its licence go along when the setup script has fetched them.
    for (const char* f : {"fa-solid-900.ttf", "fa-solid-900.LICENSE.txt"})
        EXPECT_EQ(fs::exists(prefix / "share/kesta" / f), fs::exists(SOURCE + "/" + f)) << f;
    // The copyright file, in Debian's machine-readable form: KESTA's own
    // files and the icon font under its licence, with the licence's text.
    const std::string copyright = readFile(prefix / "share/doc/kesta/copyright");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u)
        << copyright;
    for (const char* part :
         {"\nFiles: *\nCopyright: 2026 the KESTA developers\nLicense: proprietary\n All rights reserved.\n",
          "\nFiles: fa-solid-900.ttf\n", "\nLicense: OFL-1.1\n SIL OPEN FONT LICENSE\n",
          " OTHER DEALINGS IN THE FONT SOFTWARE.\n"})
        EXPECT_NE(copyright.find(part), std::string::npos) << part;

    // The desktop entry is valid and names the program and the icon.
    ASSERT_TRUE(onSearchPath("desktop-file-validate")) << "desktop-file-utils is not installed";
    ChildResult v = runProgram({"desktop-file-validate", (prefix / "share/applications/kesta.desktop").string()});
    EXPECT_EQ(v.exitCode, 0) << v.output;
    EXPECT_EQ(v.output, "") << "warnings or hints";
    const std::string entry = readFile(prefix / "share/applications/kesta.desktop");
    EXPECT_NE(entry.find("\nExec=kesta\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=kesta\n"), std::string::npos) << entry;

    // A staged install: DESTDIR in front of the prefix.
    const fs::path stage = tmp.path() / "stage";
    r = runProgram({KESTA_CMAKE_COMMAND, "--install", BUILD, "--prefix", "/usr/local"}, {"DESTDIR=" + stage.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(fs::is_regular_file(stage / "usr/local/bin/kesta"));
    EXPECT_TRUE(fs::is_regular_file(stage / "usr/local/share/kesta/tools/vertex.glsl"));
    EXPECT_TRUE(fs::is_regular_file(stage / "usr/local/share/applications/kesta.desktop"));
}

TEST(Install, DebianPackageDependsOnTheLibrariesTheProgramLinks)
{
    TempDir tmp;
    ASSERT_FALSE(tmp.str().empty());
    ChildResult r = runProgram(
        {KESTA_CPACK_COMMAND, "-G", "DEB", "--config", BUILD + "/CPackConfig.cmake", "-B", tmp.str()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<fs::path> debs = filesLike(tmp.path(), "kesta_", ".deb");
    ASSERT_EQ(debs.size(), 1u) << r.output << joinLines(listTree(tmp.path()));

    ChildResult f = runProgram(
        {"dpkg-deb", "-f", debs[0].string(), "Package", "Architecture", "Depends", "Recommends"});
    ASSERT_EQ(f.exitCode, 0) << f.output;
    EXPECT_NE(f.output.find("Package: kesta\n"), std::string::npos) << f.output;
    EXPECT_NE(f.output.find("Architecture: amd64"), std::string::npos) << f.output;
    // Packages of libraries the program links, as dpkg-shlibdeps names them.
    for (const char* dep :
         {"libc6", "libstdc++6", "libsdl2-2.0-0", "libsdl2-image-2.0-0", "libsdl2-ttf-2.0-0", "libglew2", "libgl1",
          "libavformat", "libavcodec", "libavutil", "libswscale", "libswresample", "libasound2", "librtmidi"})
        EXPECT_NE(f.output.find(std::string(" ") + dep), std::string::npos) << dep << "\n" << f.output;
    EXPECT_EQ(f.output.find("-dev"), std::string::npos) << "no development packages\n" << f.output;
    EXPECT_NE(f.output.find("Recommends: ffmpeg"), std::string::npos) << f.output;

    ChildResult c = runProgram({"dpkg-deb", "-c", debs[0].string()});
    ASSERT_EQ(c.exitCode, 0) << c.output;
    for (const char* path : {"./usr/bin/kesta", "./usr/lib/kesta/kesta-code-probe", "./usr/lib/kesta/kesta-build-host",
                             "./usr/share/kesta/assets.pak", "./usr/share/kesta/tools/vertex.glsl",
                             "./usr/share/applications/kesta.desktop",
                             "./usr/share/icons/hicolor/scalable/apps/kesta.svg", "./usr/share/doc/kesta/copyright"})
        EXPECT_NE(c.output.find(std::string(path) + "\n"), std::string::npos) << path << "\n" << c.output;
}

TEST(Install, InstalledProgramKeepsEveryFileInItsXdgFolder)
{
    TempDir tmp;
    ASSERT_FALSE(tmp.str().empty());
    const fs::path prefix = tmp.path() / "prefix";
    ChildResult r = runProgram({KESTA_CMAKE_COMMAND, "--install", BUILD, "--prefix", prefix.string()}, {"DESTDIR"});
    ASSERT_EQ(r.exitCode, 0) << r.output;

    // The performer's folders: a home with configured pictures and videos
    // folders, the config and data folders set elsewhere, the cache one
    // unset (its default under the home folder holds).
    const fs::path home = tmp.path() / "home";
    const fs::path config = tmp.path() / "xdg/config";
    const fs::path data = tmp.path() / "xdg/data";
    const fs::path work = tmp.path() / "somewhere";
    for (const fs::path& p : {home / "Pictures", home / "Videos", config / "kesta", work / "tools"})
        fs::create_directories(p);
    // The folder it starts in has a "tools/" of its own, as home folders
    // often do: not the program's tool files.
    std::ofstream(work / "tools/backup.sh") << "#!/bin/sh\n";
    std::ofstream(work / "tools/vertex.glsl") << "// someone else's shader\n";
    std::ofstream(config / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
                                                "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
    // Settings read from the config folder: no warm-up of every preset's
    // programs (a few frames are all this run needs), and a value to find
    // again in the file the program writes back.
    std::ofstream(config / "kesta/kesta_settings.json") << "{\"warmupShaders\": false, \"fineControlAmount\": 0.375}\n";

    // The GL driver's own cache is not the program's: it stays where it is.
    std::string mesaCache;
    if (const char* m = getenv("MESA_SHADER_CACHE_DIR"))
        mesaCache = m;
    else if (const char* x = getenv("XDG_CACHE_HOME"); x && x[0] == '/')
        mesaCache = std::string(x) + "/mesa_shader_cache";
    else if (const char* h = getenv("HOME"))
        mesaCache = std::string(h) + "/.cache/mesa_shader_cache";

    // In a sanitizer build: the program unloads the GL driver at exit, and
    // the driver's blocks then show as leaks with no frame to tell them by;
    // whole runs are checked for leaks by the smoke tests, which keep the
    // driver loaded. (The test programs' own runtime option comes first.)
    const std::string asan = std::string("intercept_tls_get_addr=0") +
                             (getenv("ASAN_OPTIONS") ? std::string(":") + getenv("ASAN_OPTIONS") : "") +
                             ":detect_leaks=0";
    r = runProgram({(prefix / "bin/kesta").string()},
                   {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + data.string(),
                    "XDG_CACHE_HOME", "SDL_AUDIODRIVER=dummy", "KESTA_TEST_DRIVE=1",
                    "MESA_SHADER_CACHE_DIR=" + mesaCache, "ASAN_OPTIONS=" + asan},
                   work.c_str());
    ASSERT_EQ(r.signal, 0) << r.output;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_NE(r.output.find("[TestDrive] done"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[Paths] Installed layout: program files in " + (prefix / "share/kesta").string()),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("[KESTA] Shutdown complete"), std::string::npos) << r.output;
    // It found its tool files and its icon font beside the binary.
    EXPECT_NE(r.output.find("[KESTA] Tools loaded from " + (prefix / "share/kesta/assets.pak").string()),
              std::string::npos)
        << r.output;
    if (fs::exists(SOURCE + "/fa-solid-900.ttf")) {
        EXPECT_NE(r.output.find("[FONT] FontAwesome icons loaded"), std::string::npos) << r.output;
    }

    EXPECT_NE(r.output.find("[Paths] The working folder's tools/ is not KESTA's"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Tool files not found"), std::string::npos) << r.output;

    // Nothing in the working folder.
    EXPECT_EQ(joinLines(listTree(work)), joinLines({"tools", "tools/backup.sh", "tools/vertex.glsl"}))
        << "written into the working folder";

    // Each component was told its folder.
    const fs::path cache = home / ".cache";
    const fs::path videos = onSearchPath("xdg-user-dir") ? home / "Videos" : home;
    const fs::path pictures = onSearchPath("xdg-user-dir") ? home / "Pictures" : home;
    const std::pair<const char*, fs::path> PLACES[] = {
        {"settings", config / "kesta/kesta_settings.json"},
        {"layout", config / "kesta/imgui.ini"},
        {"controllers", config / "kesta/controllers/"},
        {"presets", data / "kesta/presets"},
        {"quicksaves", data / "kesta/presets/quicksaves"},
        {"oscilloscope", data / "kesta/presets/oscilloscope"},
        {"packs", data / "kesta/packs"},
        {"timelines", data / "kesta/timelines"},
        {"fonts", data / "kesta/fonts"},
        {"thumbnails", cache / "kesta/thumbnails"},
        {"shader_cache", cache / "kesta/shader_cache"},
        {"screenshots", pictures},
        {"recordings", videos},
        {"code_probe", prefix / "lib/kesta/kesta-code-probe"},
        {"build_host", prefix / "lib/kesta/kesta-build-host"},
    };
    for (const auto& [name, want] : PLACES)
        EXPECT_EQ(drivePath(r.output, name), want.string()) << name;

    // The files of the run, each where it belongs.
    const std::string settings = readFile(config / "kesta/kesta_settings.json");
    EXPECT_NE(settings.find("\"fineControlAmount\": 0.375"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"warmupShaders\": false"), std::string::npos) << settings;
    EXPECT_TRUE(fs::is_regular_file(config / "kesta/imgui.ini"));
    const std::vector<fs::path> qs = filesLike(data / "kesta/presets/quicksaves", "QS_", ".json");
    EXPECT_EQ(qs.size(), 1u) << joinLines(listTree(data));
    EXPECT_EQ(filesLike(cache / "kesta/thumbnails", "qs_QS_", ".png").size(), 1u) << joinLines(listTree(cache));
    EXPECT_TRUE(fs::is_directory(cache / "kesta/shader_cache"));
    // (A driver without program binaries, such as Mesa with its own cache
    // off, leaves the program cache empty.)
    if (r.output.find("[shader-cache] Enabled") != std::string::npos) {
        EXPECT_FALSE(filesLike(cache / "kesta/shader_cache", "", ".bin").empty()) << joinLines(listTree(cache));
    }
    EXPECT_EQ(filesLike(pictures, "KESTA_", ".png").size(), 1u) << joinLines(listTree(home));
    std::vector<fs::path> takes = filesLike(videos, "KESTA_", "");
    ASSERT_EQ(takes.size(), 1u) << joinLines(listTree(home));
    EXPECT_GT(fs::file_size(takes[0] / "output.mp4"), 0u);

    // The folders it made for the performer's files are theirs alone.
    EXPECT_EQ(folderMode(data), 0700);
    EXPECT_EQ(folderMode(data / "kesta"), 0700);
    EXPECT_EQ(folderMode(cache), 0700);
    EXPECT_EQ(folderMode(cache / "kesta"), 0700);

    // And nothing of the program's anywhere else: the home folder holds the
    // cache and the user folders, the XDG folders their "kesta" folders.
    std::set<std::string> homeTop;
    for (const fs::directory_entry& e : fs::directory_iterator(home))
        homeTop.insert(e.path().filename().string());
    EXPECT_EQ(homeTop, (std::set<std::string>{".cache", "Pictures", "Videos"})) << joinLines(listTree(home));
    std::set<std::string> cacheTop;
    for (const fs::directory_entry& e : fs::directory_iterator(cache))
        cacheTop.insert(e.path().filename().string());
    EXPECT_EQ(cacheTop, (std::set<std::string>{"kesta"})) << joinLines(listTree(cache));
    std::set<std::string> dataTop;
    for (const fs::directory_entry& e : fs::directory_iterator(data))
        dataTop.insert(e.path().filename().string());
    EXPECT_EQ(dataTop, (std::set<std::string>{"kesta"})) << joinLines(listTree(data));
}
