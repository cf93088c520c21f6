// Where the program's files are: one table, two layouts.
//
// Working-folder layout: started in a folder that holds the program's own
// tool files (a "tools/" with every one of PLATFORM_TOOL_FILES, or an
// "assets.pak" that is a tool pack), as the run script and the tests start
// it, or from a binary that was never installed, the program reads and
// writes everything relative to its working folder, as it always has. Any
// other "tools/" (home folders often have one) is not the program's.
//
// Installed layout: a binary with "<bindir>/../share/kesta" beside it (found
// from /proc/self/exe), started anywhere else, reads its own files from that
// folder and keeps the performer's files where this platform's programs keep
// them: settings and layout in $XDG_CONFIG_HOME/kesta; presets, quicksaves,
// packs, timelines and fonts in $XDG_DATA_HOME/kesta; what can be made again
// in $XDG_CACHE_HOME/kesta; screenshots and recordings in the user's
// pictures and videos folders (xdg-user-dir), else the home folder.
//
// The layout is chosen once at start-up (platformPathsInit) before anything
// reads a file; the start-up hands the paths to the components.
#pragma once

#include <string>

enum PlatformPathMode {
    PLATFORM_PATHS_WORKING_FOLDER = 0, // everything relative to the working folder
    PLATFORM_PATHS_INSTALLED,          // the share folder and the XDG folders
};

// The folders the installed layout puts files under.
enum PlatformPathBase {
    PLATFORM_BASE_SHARE = 0, // <bindir>/../share/kesta (read only)
    PLATFORM_BASE_CONFIG,    // $XDG_CONFIG_HOME/kesta (default ~/.config/kesta)
    PLATFORM_BASE_DATA,      // $XDG_DATA_HOME/kesta (default ~/.local/share/kesta)
    PLATFORM_BASE_CACHE,     // $XDG_CACHE_HOME/kesta (default ~/.cache/kesta)
    PLATFORM_BASE_PICTURES,  // `xdg-user-dir PICTURES`, else the home folder
    PLATFORM_BASE_VIDEOS,    // `xdg-user-dir VIDEOS`, else the home folder
    PLATFORM_BASE_COUNT
};

// Every file and folder the program reads or writes on its own.
enum PlatformPathId {
    PLATFORM_PATH_TOOL_PACK = 0, // the packed tool files
    PLATFORM_PATH_TOOL_DIR,      // the tool files, when there is no pack
    PLATFORM_PATH_ICON_FONT,     // the icon font
    PLATFORM_PATH_SETTINGS,      // the settings file
    PLATFORM_PATH_LAYOUT,        // the UI layout file
    PLATFORM_PATH_CONTROLLERS,   // MIDI controller profiles
    PLATFORM_PATH_PRESETS,       // the performer's presets
    PLATFORM_PATH_QUICKSAVES,    // quicksaves
    PLATFORM_PATH_PALETTES,      // user palettes (.gpl, .hex)
    PLATFORM_PATH_OSC_PRESETS,   // oscilloscope presets
    PLATFORM_PATH_PACKS,         // the pack store
    PLATFORM_PATH_TIMELINES,     // timelines
    PLATFORM_PATH_FONTS,         // MSDF text fonts
    PLATFORM_PATH_THUMBNAILS,    // preset thumbnails
    PLATFORM_PATH_SHADER_CACHE,  // the program-binary cache
    PLATFORM_PATH_SCREENSHOTS,   // screenshots
    PLATFORM_PATH_RECORDINGS,    // recordings (one folder each)
    PLATFORM_PATH_COUNT
};

struct PlatformPathRow {
    PlatformPathId id;
    const char* what;      // what is kept there, for people
    const char* local;     // working-folder layout: relative to the working folder
    PlatformPathBase base; // installed layout: this base folder ...
    const char* installed; // ... and this path under it ("" for the base itself)
};

// The table, in PlatformPathId order.
extern const PlatformPathRow PLATFORM_PATH_TABLE[PLATFORM_PATH_COUNT];

struct PlatformPaths {
    PlatformPathMode mode = PLATFORM_PATHS_WORKING_FOLDER;
    std::string base[PLATFORM_BASE_COUNT]; // installed layout only; empty in the working-folder one
    std::string path[PLATFORM_PATH_COUNT]; // every file and folder, by PlatformPathId
    // The program that tries a code layer's code first (kesta-code-probe):
    // beside the binary when it is there (a build), else in
    // "<exe's folder>/../lib/kesta" (installed); "" without an exe path.
    std::string codeProbe;
    // The program that builds the program's own programs out of its process
    // (kesta-build-host), found the same way.
    std::string buildHost;
};

// The tool files without which nothing is drawn, by their names in the
// tool folder or pack. A folder that lacks one is not a tool folder.
constexpr int PLATFORM_TOOL_FILE_COUNT = 5;
extern const char* const PLATFORM_TOOL_FILES[PLATFORM_TOOL_FILE_COUNT];

// True when dir holds every one of PLATFORM_TOOL_FILES as a regular file.
bool platformIsToolFolder(const std::string& dir);
// True when path is a regular file that opens as a tool pack does ("KPAK").
bool platformIsToolPack(const std::string& path);

// What the choice depends on, gathered from the running process.
struct PlatformPathInputs {
    std::string exePath;                // the running binary, links resolved
    bool workingFolderHasTools = false; // a tool folder "tools/" or a tool pack "assets.pak" in the working folder
    std::string home;                   // the home folder
    std::string xdgConfigHome;          // the variables as set; "" when unset
    std::string xdgDataHome;
    std::string xdgCacheHome;
    std::string picturesDir; // what xdg-user-dir printed; "" when it did not run
    std::string videosDir;
};

// The layout for these inputs. The installed layout is chosen when the
// working folder holds no tool files and "<exe's folder>/../share/kesta" is a
// folder. An XDG variable that is unset, empty or relative is ignored (its
// default under the home folder holds); a user folder that is not an
// absolute path of an existing folder gives the home folder. Creates nothing.
PlatformPaths platformPathsResolve(const PlatformPathInputs& in);

// The inputs of this process: /proc/self/exe, the working folder, $HOME (or
// the password database), the XDG variables and xdg-user-dir's answers.
PlatformPathInputs platformPathsGather();

// Runs `xdg-user-dir NAME` (an argument vector, no shell) and returns what it
// printed, without the line end; "" when the program is missing, fails or
// prints nothing usable.
std::string platformXdgUserDir(const char* name);

// In the installed layout, creates the config, data and cache folders that
// are missing, and their missing parents, with mode 0700 (folders that exist
// are left as they are). True when all three are folders afterwards; a
// failure is logged.
bool platformPathsMakeFolders(const PlatformPaths& paths);

// Chooses the layout once (later calls return the first choice), makes its
// folders (platformPathsMakeFolders) and logs the choice.
const PlatformPaths& platformPathsInit();

// The chosen layout (the working-folder one before platformPathsInit).
const PlatformPaths& platformPaths();
const char* platformPath(PlatformPathId id);
