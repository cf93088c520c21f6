// Platform layer: the few operating-system services the program needs that
// SDL does not cover (home folder and its places, folder scans, system fonts,
// the native window handle, COM). Linux implementation.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct SDL_Window;

// ---------------------------------------------------------------------------
// Home folder and places
// ---------------------------------------------------------------------------

// The user's home folder: $HOME, else the password database entry, else "/".
// Never ends in "/" unless it is the root.
std::string platformHomeDir();

struct PlatformPlace {
    const char* name; // "Home", "Desktop", ..., "Root"
    std::string path; // absolute folder path
};

// The places a file dialog offers, in order: Home, Desktop, Downloads,
// Documents, Pictures, Music (each under the home folder, only those that
// exist as folders) and the file-system root "/" (always).
std::vector<PlatformPlace> platformPlaces();

// Path of one named place under the home folder ("Music", "Pictures", ...),
// whether or not it exists.
std::string platformPlacePath(const char* name);

// ---------------------------------------------------------------------------
// Folder scans
// ---------------------------------------------------------------------------

// Wildcard match of a file name against a pattern of '*' (any run of
// characters) and '?' (one character). Letters compare ignoring case, so
// "*.PNG" matches "shot.png".
bool platformMatchPattern(const char* name, const char* pattern);

enum PlatformScanKind {
    PLATFORM_SCAN_FILES = 1, // regular files (and links to them)
    PLATFORM_SCAN_DIRS = 2,  // folders (and links to them)
};

// Names (not paths) of the entries of folder whose name matches pattern,
// sorted by byte order. Names starting with "." are skipped. A missing or
// unreadable folder gives an empty list. kinds is a mask of PlatformScanKind.
std::vector<std::string> platformScanFolder(const std::string& folder, const char* pattern,
                                            int kinds = PLATFORM_SCAN_FILES);

// Opens a file for reading (mode "rb" or "r") only when it is a regular file.
// The file is opened without blocking and checked before anything is read,
// so a FIFO, a device or a folder gives nullptr at once, as a missing file
// does, instead of waiting for a writer.
FILE* platformOpenRegularFile(const char* path, const char* mode = "rb");

// The file name part of a path (after the last '/' or '\\'); "" for null.
const char* pathFileName(const char* path);

// ---------------------------------------------------------------------------
// System fonts
// ---------------------------------------------------------------------------

// Candidate TrueType files for the fallback text font, best first; the caller
// opens the first one that works.
extern const char* const PLATFORM_FONT_PATHS[];
extern const int PLATFORM_FONT_PATH_COUNT;

// ---------------------------------------------------------------------------
// Native window handle and COM
// ---------------------------------------------------------------------------

// The native handle of a window, for APIs that need one; this platform has
// no such use and returns nullptr.
void* platformNativeWindowHandle(SDL_Window* window);

// A new GL context on window that shares its objects with current (the
// context current on the calling thread), for a worker thread to make its
// own; current is current again afterwards. Null when none can be made
// (SDL_GetError says why).
void* platformCreateSharedGLContext(SDL_Window* window, void* current);

// COM apartment set-up and release: nothing to do on this platform.
void platformComInit();
void platformComShutdown();

// ---------------------------------------------------------------------------
// Leaving with threads still running
// ---------------------------------------------------------------------------

// A library may end the process with exit() while our worker threads run
// (Xlib does when the display connection is lost). A std::thread still
// joinable when its global is destroyed calls std::terminate, so that exit
// would end in an abort. A module that starts a long-lived thread registers
// a check here; if a check reports its thread still running when the process
// exits, the exit is finished at once (stdio flushed, _exit(1)) before the
// globals are destroyed. A normal shutdown has joined every thread first and
// is not affected. Register when the thread starts, never from a static
// initialiser, so the check runs before the thread's global is destroyed.
void platformExitGuard(bool (*threadStillRunning)(), const char* tag);

// A quit waits for each of the program's threads a short while only. The
// shutdown sets one deadline for all of them (platformQuitWaitBegin); a stop
// asks how long it may still wait (platformQuitWaitMs) and, when its thread
// is still busy then, leaves it (platformQuitLeaveThread): never joined nor
// destroyed, it ends with the process, which then ends with platformEndNow.
constexpr int PLATFORM_QUIT_MIN_WAIT_MS = 50; // a thread told to stop needs a moment to run
// From now on a stop waits at most ms (negative: as long as its thread
// takes, as outside a quit; tests).
void platformQuitWaitBegin(int ms);
// How long a stop may still wait for its thread, in milliseconds: -1 (until
// it ends) outside a quit; in a quit what is left to the deadline, but at
// least PLATFORM_QUIT_MIN_WAIT_MS.
int platformQuitWaitMs();
// A stop left its thread busy; the shutdown counts them.
void platformQuitLeaveThread();
int platformQuitThreadsLeft();

// Every thread has to run once to end the process, and on a machine whose
// cores are all busy one of low priority (the warm-up lane, the driver's
// shader-cache writers) waits seconds for that. This raises the process's
// threads that run below the priority the process started with (a higher
// nice value, or the batch or idle class) to that priority, where the system
// lets the process do so (a raise it refuses changes nothing); a process
// started under `nice` keeps its own. Returns the threads raised.
int platformRaiseLowPriorityThreads();
// The nice value the process started with.
int platformStartNice();
// The calling thread runs below the priority the process started with.
bool platformThreadBelowStartPriority();
// The cores this process may use: those its affinity mask allows, fewer
// where a cgroup's CPU quota (cgroup v2 "cpu.max", v1 "cpu.cfs_quota_us"
// over "cpu.cfs_period_us", of its own group or one above it) gives less
// than that (rounded up), at least 1. Read again every few seconds.
int platformUsableCores();
// The quota part of it, from a cgroup file tree (root: the mount point, as
// "/sys/fs/cgroup"; procCgroup: the text of /proc/self/cgroup): the most
// cores the quotas allow along the group's path, 0 where none is set
// (tests give a tree of their own).
int platformCgroupCoreLimit(const char* root, const std::string& procCgroup);
// Ends the process at once with the given status: stdio flushed, the
// threads raised as above, no destructors.
[[noreturn]] void platformEndNow(int status);
