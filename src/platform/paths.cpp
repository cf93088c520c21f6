/*
 * Decides where each of the program's files lives and answers lookups by id for the rest of the
 * program. platformPathsInit gathers facts about the process, hands them to platformPathsResolve,
 * which reads the file system but changes nothing, and stores the result in s_paths. In the
 * installed layout it then creates the private folders and logs the choice. platformPaths and
 * platformPath read that same s_paths and fall back to the working-folder layout when nothing has
 * been chosen yet. Initialization therefore has to come before the first lookup whose answer is
 * kept.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace fs = std::filesystem;

// POSIX leaves this declaration to the program; platformXdgUserDir passes it on so that the child
// runs with our own environment.
extern char** environ;

// Both layouts are built by looping over these rows and writing to path[row.id], so a new id needs
// a row here or its path stays empty. The third column is used as it stands in the working-folder
// layout; the last two are joined in the installed one, where "" means the base folder itself.
const PlatformPathRow PLATFORM_PATH_TABLE[PLATFORM_PATH_COUNT] = {
    {PLATFORM_PATH_TOOL_PACK, "tool files, packed", "assets.pak", PLATFORM_BASE_SHARE, "assets.pak"},
    {PLATFORM_PATH_TOOL_DIR, "tool files", "./tools", PLATFORM_BASE_SHARE, "tools"},
    {PLATFORM_PATH_ICON_FONT, "icon font", "fa-solid-900.ttf", PLATFORM_BASE_SHARE, "fa-solid-900.ttf"},
    {PLATFORM_PATH_SETTINGS, "settings", "kesta_settings.json", PLATFORM_BASE_CONFIG, "kesta_settings.json"},
    {PLATFORM_PATH_LAYOUT, "UI layout", "imgui.ini", PLATFORM_BASE_CONFIG, "imgui.ini"},
    {PLATFORM_PATH_CONTROLLERS, "MIDI controller profiles", "controllers", PLATFORM_BASE_CONFIG, "controllers"},
    {PLATFORM_PATH_PRESETS, "presets", "presets", PLATFORM_BASE_DATA, "presets"},
    {PLATFORM_PATH_QUICKSAVES, "quicksaves", "presets/quicksaves", PLATFORM_BASE_DATA, "presets/quicksaves"},
    {PLATFORM_PATH_PALETTES, "user palettes", "presets/palettes", PLATFORM_BASE_DATA, "presets/palettes"},
    {PLATFORM_PATH_OSC_PRESETS, "oscilloscope presets", "presets/oscilloscope", PLATFORM_BASE_DATA,
     "presets/oscilloscope"},
    {PLATFORM_PATH_PACKS, "packs", "packs", PLATFORM_BASE_DATA, "packs"},
    {PLATFORM_PATH_TIMELINES, "timelines", "timelines", PLATFORM_BASE_DATA, "timelines"},
    {PLATFORM_PATH_FONTS, "MSDF fonts", "fonts", PLATFORM_BASE_DATA, "fonts"},
    {PLATFORM_PATH_THUMBNAILS, "thumbnails", "thumbnails", PLATFORM_BASE_CACHE, "thumbnails"},
    {PLATFORM_PATH_SHADER_CACHE, "program cache", "shader_cache", PLATFORM_BASE_CACHE, "shader_cache"},
    {PLATFORM_PATH_SCREENSHOTS, "screenshots", "screenshots", PLATFORM_BASE_PICTURES, ""},
    {PLATFORM_PATH_RECORDINGS, "recordings", "recordings", PLATFORM_BASE_VIDEOS, ""},
};

static_assert(sizeof(PLATFORM_PATH_TABLE) / sizeof(PLATFORM_PATH_TABLE[0]) == PLATFORM_PATH_COUNT, "one row per path");

// The shared vertex and core files, the main pattern family and the post
// program: every build starts from them.
const char* const PLATFORM_TOOL_FILES[PLATFORM_TOOL_FILE_COUNT] = {
    "vertex.glsl", "common_core.glsl", "common_header.glsl", "pat_main.glsl", "post.glsl",
};

// The error_code overloads make an unreadable or missing entry count as "no" instead of throwing.
// Symbolic links are followed, so a folder of links to the files passes.
bool platformIsToolFolder(const std::string& dir)
{
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec))
        return false;
    for (const char* name : PLATFORM_TOOL_FILES)
        if (!fs::is_regular_file(fs::path(dir) / name, ec))
            return false;
    return true;
}

// Only the first four bytes are checked, so a true result says nothing about the rest of the file.
// A file shorter than that fails on the fread count before the comparison.
bool platformIsToolPack(const std::string& path)
{
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec))
        return false;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char magic[4] = {};
    const bool pack = fread(magic, 1, sizeof magic, f) == sizeof magic && memcmp(magic, "KPAK", 4) == 0;
    fclose(f);
    return pack;
}

namespace {

PlatformPaths s_paths; // the chosen layout
// Kept apart from s_paths because platformPaths may fill that with the working-folder layout
// before any choice is made, and platformPathsInit must still run then.
bool s_chosen = false; // platformPathsInit has run

bool isFolder(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// An XDG base folder: the variable when it holds an absolute path, else the
// default under the home folder.
std::string xdgBase(const std::string& variable, const std::string& home, const char* fallback)
{
    // With an empty variable, home "/home/ann" and fallback "/.config" this gives
    // "/home/ann/.config". Trailing slashes go because the caller appends "/kesta".
    std::string dir = isAbsolute(variable) ? variable : home + fallback;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// A user folder: what xdg-user-dir gave when it names an existing folder by
// an absolute path, else the home folder.
std::string userFolder(const std::string& answer, const std::string& home)
{
    // The absolute test comes first because a relative answer would otherwise be looked up in the
    // working folder.
    std::string dir = isAbsolute(answer) && isFolder(answer) ? answer : home;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string join(const std::string& base, const char* under)
{
    if (!under || !under[0])
        return base;
    // A base of "/" already ends in the separator: "/" and "packs" give "/packs", while "/data"
    // and "packs" give "/data/packs".
    return base == "/" ? base + under : base + "/" + under;
}

PlatformPaths workingFolderPaths()
{
    PlatformPaths p;
    for (const PlatformPathRow& row : PLATFORM_PATH_TABLE)
        p.path[row.id] = row.local;
    return p;
}

// Creates a folder and its missing parents with mode 0700; true when it is a
// folder afterwards.
bool makePrivateFolder(const std::string& dir)
{
    if (isFolder(dir))
        return true;
    std::string partial;
    size_t from = 0;
    // Each pass extends the prefix by one component: "/home/ann/.cache" tries "" (skipped),
    // "/home", "/home/ann", then the whole path. The last pass sets from to size + 1, which ends
    // the loop.
    while (from <= dir.size()) {
        size_t slash = dir.find('/', from);
        if (slash == std::string::npos)
            slash = dir.size();
        partial = dir.substr(0, slash);
        // EEXIST is tolerated because another process may create the folder between the test and
        // mkdir. If a plain file holds the name instead, a later mkdir or the final isFolder test
        // catches it.
        if (!partial.empty() && !isFolder(partial) && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        from = slash + 1;
    }
    if (isFolder(dir))
        return true;
    // The caller prints errno, which at this point need not describe the failure, so it is set
    // explicitly.
    errno = ENOTDIR;
    return false;
}

// A helper program (the code probe, the build host): beside the binary,
// else where the installed layout puts it.
std::string helperPath(const std::string& exePath, const char* name)
{
    if (exePath.empty())
        return std::string();
    const fs::path dir = fs::path(exePath).parent_path();
    std::error_code ec;
    if (fs::is_regular_file(dir / name, ec))
        return (dir / name).string();
    // For "/usr/bin/app" this yields "/usr/lib/kesta/" plus the name. The file is not checked for
    // existence here, so whoever starts the helper has to cope with its absence.
    return (dir / ".." / "lib" / "kesta" / name).lexically_normal().string();
}

// The layout of the files (platformPathsResolve adds the code probe).
PlatformPaths resolveFiles(const PlatformPathInputs& in)
{
    if (in.workingFolderHasTools || in.exePath.empty())
        return workingFolderPaths();
    // Normalizing is purely textual: "/usr/bin/../share/kesta" becomes "/usr/share/kesta".
    const fs::path share = (fs::path(in.exePath).parent_path() / ".." / "share" / "kesta").lexically_normal();
    std::string shareDir = share.string();
    while (shareDir.size() > 1 && shareDir.back() == '/')
        shareDir.pop_back();
    if (!isFolder(shareDir))
        return workingFolderPaths();

    std::string home = in.home.empty() ? std::string(1, '/') : in.home;
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // The XDG fallbacks begin with a slash, so a home of "/" is turned into "" for them, giving
    // "/.config" rather than "//.config". The user folders still receive home itself.
    const std::string root = home == "/" ? std::string() : home;

    PlatformPaths p;
    p.mode = PLATFORM_PATHS_INSTALLED;
    p.base[PLATFORM_BASE_SHARE] = shareDir;
    p.base[PLATFORM_BASE_CONFIG] = xdgBase(in.xdgConfigHome, root, "/.config") + "/kesta";
    p.base[PLATFORM_BASE_DATA] = xdgBase(in.xdgDataHome, root, "/.local/share") + "/kesta";
    p.base[PLATFORM_BASE_CACHE] = xdgBase(in.xdgCacheHome, root, "/.cache") + "/kesta";
    p.base[PLATFORM_BASE_PICTURES] = userFolder(in.picturesDir, home);
    p.base[PLATFORM_BASE_VIDEOS] = userFolder(in.videosDir, home);
    for (const PlatformPathRow& row : PLATFORM_PATH_TABLE)
        p.path[row.id] = join(p.base[row.base], row.installed);
    return p;
}

} // namespace

// The helpers are located from the binary in both layouts, so they are filled in after the file
// layout is settled.
PlatformPaths platformPathsResolve(const PlatformPathInputs& in)
{
    PlatformPaths p = resolveFiles(in);
    p.codeProbe = helperPath(in.exePath, "kesta-code-probe");
    p.buildHost = helperPath(in.exePath, "kesta-build-host");
    return p;
}

// Starts the program with its output on a pipe, reads to the end, reaps the child and accepts the
// text only after exit status 0. Blocks until the child has finished.
std::string platformXdgUserDir(const char* name)
{
    if (!name || !name[0])
        return std::string();
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 places on descriptor
    // 1 does not inherit the flag and survives.
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char program[] = "xdg-user-dir";
    char which[64];
    snprintf(which, sizeof which, "%s", name);
    char* argv[] = {program, which, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our write end must be closed before reading, otherwise read would never report end of file.
    close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buf[512];
        for (;;) {
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n > 0) {
                // Past 4096 bytes the output is still read but dropped, so the child cannot block
                // on a full pipe. The last accepted chunk may carry the text somewhat beyond that
                // limit.
                if (text.size() < 4096)
                    text.append(buf, (size_t)n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
    }
    close(out[0]);
    if (spawned != 0)
        return std::string();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // One line, or nothing.
    if (text.find('\n') != std::string::npos || text.find('\0') != std::string::npos)
        return std::string();
    return text;
}

PlatformPathInputs platformPathsGather()
{
    PlatformPathInputs in;
    std::error_code ec;
    // Both names are relative, so the answer depends on the working folder at the moment of the
    // call.
    in.workingFolderHasTools = platformIsToolFolder("tools") || platformIsToolPack("assets.pak");
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, exePath stays empty, which platformPathsResolve takes as the
    // working-folder layout.
    if (!ec)
        in.exePath = exe.string();
    in.home = platformHomeDir();
    const char* v;
    if ((v = getenv("XDG_CONFIG_HOME")))
        in.xdgConfigHome = v;
    if ((v = getenv("XDG_DATA_HOME")))
        in.xdgDataHome = v;
    if ((v = getenv("XDG_CACHE_HOME")))
        in.xdgCacheHome = v;
    // The user folders matter only to an installed program.
    if (!in.workingFolderHasTools && !in.exePath.empty()) {
        in.picturesDir = platformXdgUserDir("PICTURES");
        in.videosDir = platformXdgUserDir("VIDEOS");
    }
    return in;
}

bool platformPathsMakeFolders(const PlatformPaths& paths)
{
    if (paths.mode != PLATFORM_PATHS_INSTALLED)
        return true;
    bool ok = true;
    // A failure does not end the loop, so each folder gets its attempt and its own log line. The
    // share, pictures and videos folders are never created here.
    for (PlatformPathBase b : {PLATFORM_BASE_CONFIG, PLATFORM_BASE_DATA, PLATFORM_BASE_CACHE}) {
        if (makePrivateFolder(paths.base[b]))
            continue;
        printf("[Paths] Cannot create %s: %s\n", paths.base[b].c_str(), strerror(errno));
        ok = false;
    }
    return ok;
}

const PlatformPaths& platformPathsInit()
{
    if (s_chosen)
        return s_paths;
    s_chosen = true;
    s_paths = platformPathsResolve(platformPathsGather());
    if (s_paths.mode != PLATFORM_PATHS_INSTALLED) {
        printf("[Paths] Working-folder layout: files are read and written in the working folder\n");
        return s_paths;
    }
    // The result is not needed: a folder that cannot be made is logged, and the installed layout
    // stays in force.
    platformPathsMakeFolders(s_paths);
    std::error_code ec;
    // Reaching this point means the tool check on the working folder failed, so a "tools" folder
    // found here lacks at least one required file.
    if (fs::is_directory("tools", ec))
        printf("[Paths] The working folder's tools/ is not KESTA's (its tool files are not there): not used\n");
    printf("[Paths] Installed layout: program files in %s\n", s_paths.base[PLATFORM_BASE_SHARE].c_str());
    printf("[Paths]   settings in %s, presets in %s, cache in %s\n", s_paths.base[PLATFORM_BASE_CONFIG].c_str(),
           s_paths.base[PLATFORM_BASE_DATA].c_str(), s_paths.base[PLATFORM_BASE_CACHE].c_str());
    printf("[Paths]   screenshots in %s, recordings in %s\n", s_paths.base[PLATFORM_BASE_PICTURES].c_str(),
           s_paths.base[PLATFORM_BASE_VIDEOS].c_str());
    return s_paths;
}

const PlatformPaths& platformPaths()
{
    // A filled layout has a non-empty first path, so the fallback is built only once.
    // platformPathsInit later assigns over the same object, and references returned earlier then
    // show the chosen layout.
    if (!s_chosen && s_paths.path[0].empty())
        s_paths = workingFolderPaths();
    return s_paths;
}

const char* platformPath(PlatformPathId id)
{
    // An id out of range gives "" rather than null. The pointer returned below belongs to s_paths,
    // so one fetched before platformPathsInit must not be kept across it.
    if (id < 0 || id >= PLATFORM_PATH_COUNT)
        return "";
    return platformPaths().path[id].c_str();
}
