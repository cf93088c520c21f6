/*
 * Answers operating-system questions through POSIX calls, std::filesystem, /proc and the cgroup
 * tree, mostly falling back to a plain default when a source cannot be read. The folder and file
 * helpers keep no state between calls. The shutdown half does: exit checks collect in a table that
 * one atexit handler walks, and a quit deadline in atomics tells each stop how long to wait. The
 * start priority is captured during static initialisation, and later comparisons and raises
 * measure threads against it. The core count combines the affinity mask with a cached cgroup
 * quota.
 */
#include "platform/platform.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Home folder and places
// ---------------------------------------------------------------------------

static std::string homeFromSystem()
{
    // An empty HOME counts as unset, so the password database is asked next.
    const char* env = getenv("HOME");
    if (env && env[0])
        return std::string(env);
    const passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_dir && pw->pw_dir[0])
        return std::string(pw->pw_dir);
    return std::string(1, '/');
}

std::string platformHomeDir()
{
    std::string home = homeFromSystem();
    // The size test keeps the root itself: "/home/u//" becomes "/home/u", while "//" becomes "/".
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

// These literals live as long as the program, so the name pointers copied into PlatformPlace stay
// valid after platformPlaces returns.
static const char* const PLACE_NAMES[] = {"Desktop", "Downloads", "Documents", "Pictures", "Music"};

std::string platformPlacePath(const char* name)
{
    std::string home = platformHomeDir();
    // A root home already ends in its slash; adding another would give "//Music".
    if (home == "/")
        return home + name;
    return home + "/" + name;
}

static bool isFolder(const std::string& path)
{
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::vector<PlatformPlace> platformPlaces()
{
    std::vector<PlatformPlace> places;
    std::string home = platformHomeDir();
    if (isFolder(home))
        places.push_back({"Home", home});
    for (const char* name : PLACE_NAMES) {
        std::string path = platformPlacePath(name);
        if (isFolder(path))
            places.push_back({name, path});
    }
    places.push_back({"Root", "/"});
    return places;
}

// ---------------------------------------------------------------------------
// Folder scans
// ---------------------------------------------------------------------------

bool platformMatchPattern(const char* name, const char* pattern)
{
    // Iterative wildcard match with one back-track point for the last '*'.
    const char* starP = nullptr;
    // starP is the last '*' met and starN the place in the name where the text after its run is
    // currently tried.
    const char* starN = nullptr;
    while (*name) {
        if (*pattern == '*') {
            // The '*' first matches nothing. A later '*' replaces the earlier one, since only the
            // last one ever needs to grow.
            starP = pattern++;
            starN = name;
        } else if (*pattern == '?' || (*pattern && tolower((unsigned char)*pattern) == tolower((unsigned char)*name))) {
            // A '?' takes one byte, so a multi-byte UTF-8 character needs several. The unsigned
            // char casts are needed because tolower is undefined for negative values other than
            // EOF.
            ++pattern;
            ++name;
        } else if (starP) {
            // On a mismatch the '*' swallows one more byte and the rest of the pattern starts
            // over. With "*.png" on "a.b.png", starN moves from 0 to 1, 2 and 3, where ".png"
            // matches to the end.
            pattern = starP + 1;
            name = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so only '*' may remain, each matching nothing: "a*" accepts "a".
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

std::vector<std::string> platformScanFolder(const std::string& folder, const char* pattern, int kinds)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return names;
    for (const fs::directory_entry& entry : it) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        // An entry whose kind cannot be read, such as a dangling link, is neither folder nor
        // regular file and is skipped. Both tests follow links.
        std::error_code kec;
        bool isDir = entry.is_directory(kec);
        bool isFile = !isDir && entry.is_regular_file(kec);
        if (!((isFile && (kinds & PLATFORM_SCAN_FILES)) || (isDir && (kinds & PLATFORM_SCAN_DIRS))))
            continue;
        // A null pattern accepts all names that passed the kind test.
        if (pattern && !platformMatchPattern(name.c_str(), pattern))
            continue;
        names.push_back(std::move(name));
    }
    // Directory iteration has no defined order, so the sort is what makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

FILE* platformOpenRegularFile(const char* path, const char* mode)
{
    if (!path || !path[0])
        return nullptr;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The check uses the open descriptor rather than the path, so it describes the very file that
    // will be read, even if the path is replaced meanwhile.
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    // O_NONBLOCK was needed only for the open and is cleared again before stdio takes over. The
    // tests run left to right, so the flags change only on a regular file.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    // On success the FILE owns the descriptor and fclose closes it; on failure it is still ours to
    // close. The descriptor is read-only, whatever the mode says.
    FILE* f = fdopen(fd, mode && mode[0] ? mode : "rb");
    if (!f)
        close(fd);
    return f;
}

const char* pathFileName(const char* path)
{
    if (!path)
        return "";
    const char* a = strrchr(path, '/');
    const char* b = strrchr(path, '\\');
    // The later separator wins, so "a/b\\c.png" gives "c.png", and a path ending in a separator
    // gives "". The result points into path and lives no longer than it.
    const char* cut = a > b ? a : b;
    return cut ? cut + 1 : path;
}

// ---------------------------------------------------------------------------
// System fonts
// ---------------------------------------------------------------------------

const char* const PLATFORM_FONT_PATHS[] = {
    "/usr/local/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};
// The header declares the array without a size, so sizeof works only here and other files need
// this count.
const int PLATFORM_FONT_PATH_COUNT = (int)(sizeof(PLATFORM_FONT_PATHS) / sizeof(PLATFORM_FONT_PATHS[0]));

// ---------------------------------------------------------------------------
// Native window handle and COM
// ---------------------------------------------------------------------------

void* platformNativeWindowHandle(SDL_Window*) { return nullptr; }

void* platformCreateSharedGLContext(SDL_Window* window, void* current)
{
    // The attribute affects contexts created after it is set, so it is switched off again right
    // after the creation to keep later contexts from sharing by accident.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // Creating a context also makes it current, so the caller's own is put back here.
    SDL_GL_MakeCurrent(window, current);
    return context;
}

void platformComInit() {}

void platformComShutdown() {}

// ---------------------------------------------------------------------------
// Leaving with threads still running
// ---------------------------------------------------------------------------

namespace {

// Only the tag's pointer is kept, so the text must live until the process exits.
struct ExitGuard {
    bool (*stillRunning)();
    const char* tag;
};
ExitGuard s_exitGuards[16];
int s_exitGuardCount = 0;

// Runs inside exit(). It asks all the checks before acting, so each running thread is named in the
// output. With none running it returns and the exit goes on normally; otherwise _exit skips the
// remaining handlers and the static destructors, and since it does not flush stdio either, that is
// done by hand first.
void finishExitWithThreadsRunning()
{
    bool running = false;
    for (int i = 0; i < s_exitGuardCount; i++) {
        if (!s_exitGuards[i].stillRunning())
            continue;
        printf("[%s] The process is ending with its thread still running: leaving at once\n", s_exitGuards[i].tag);
        running = true;
    }
    if (!running)
        return;
    fflush(stdout);
    fflush(stderr);
    _exit(1);
}

} // namespace

void platformExitGuard(bool (*threadStillRunning)(), const char* tag)
{
    // A module that starts its thread again registers the same function again; one entry is
    // enough.
    for (int i = 0; i < s_exitGuardCount; i++)
        if (s_exitGuards[i].stillRunning == threadStillRunning)
            return;
    // With all 16 slots taken, a further check is not recorded.
    if (s_exitGuardCount == (int)(sizeof s_exitGuards / sizeof s_exitGuards[0]))
        return;
    // The handler is installed once, by the first registration. If that fails the count stays 0,
    // so the next call tries again.
    if (s_exitGuardCount == 0 && std::atexit(finishExitWithThreadsRunning) != 0)
        return;
    s_exitGuards[s_exitGuardCount++] = {threadStillRunning, tag};
}

namespace {

std::atomic<bool> s_quitWaitBounded{false};
std::atomic<long long> s_quitDeadlineMs{0}; // on the steady clock
std::atomic<int> s_quitThreadsLeft{0};

long long steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void platformQuitWaitBegin(int ms)
{
    // The deadline is stored before the flag, so a thread that sees the wait as bounded also sees
    // its deadline.
    s_quitDeadlineMs = steadyMs() + (ms > 0 ? ms : 0);
    s_quitWaitBounded = ms >= 0;
}

int platformQuitWaitMs()
{
    if (!s_quitWaitBounded)
        return -1;
    // After platformQuitWaitBegin(2000), a stop asking 1500 ms later gets 500, and one asking at
    // 1990 ms gets 50 rather than 10. Past the deadline each stop still gets that minimum, so
    // several of them can overrun it together.
    const long long left = s_quitDeadlineMs - steadyMs();
    return left > PLATFORM_QUIT_MIN_WAIT_MS ? (int)left : PLATFORM_QUIT_MIN_WAIT_MS;
}

void platformQuitLeaveThread() { s_quitThreadsLeft++; }

int platformQuitThreadsLeft() { return s_quitThreadsLeft; }

namespace {

// The priority the process started with: its nice value and its scheduling
// class, read before any thread of ours lowered its own.
struct StartPriority {
    int nice;
    int policy;
};
// -1 is a valid nice value, so getpriority's result cannot show a failure; errno is cleared first
// and tested instead. Unreadable values count as nice 0 and the normal class.
StartPriority startPriority()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    const int policy = sched_getscheduler(0);
    return StartPriority{errno == 0 ? nice : 0, policy < 0 ? SCHED_OTHER : policy};
}
const StartPriority s_start = startPriority();

// Scheduling classes from the lowest: idle, batch, the normal one.
int policyRank(int policy) { return policy == SCHED_IDLE ? 0 : policy == SCHED_BATCH ? 1 : 2; }

} // namespace

int platformStartNice() { return s_start.nice; }

// On Linux, id 0 means the calling thread in both calls, not the whole process. A value that
// cannot be read does not count as below.
bool platformThreadBelowStartPriority()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    const int policy = sched_getscheduler(0);
    return (errno == 0 && nice > s_start.nice) || (policy >= 0 && policyRank(policy) < policyRank(s_start.policy));
}

int platformRaiseLowPriorityThreads()
{
    int raised = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (const dirent* t = readdir(tasks)) {
        // Entries are thread ids; "." and ".." turn into 0 and are skipped.
        const int tid = atoi(t->d_name);
        if (tid <= 0)
            continue;
        bool changed = false;
        const int policy = sched_getscheduler(tid);
        if (policy >= 0 && policyRank(policy) < policyRank(s_start.policy)) {
            const sched_param param{};
            // Rank 2 also covers the real-time classes, which would need a non-zero priority in
            // param. A thread is therefore raised to the normal class at most, and the zeroed
            // param is valid for all possible targets.
            const int target = policyRank(s_start.policy) < 2 ? s_start.policy : SCHED_OTHER;
            changed = sched_setscheduler(tid, target, &param) == 0;
        }
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, (id_t)tid);
        // setpriority stands left of the || so that it runs even when the class was already
        // changed. A thread raised in both ways still counts once.
        if (errno == 0 && nice > s_start.nice)
            changed = setpriority(PRIO_PROCESS, (id_t)tid, s_start.nice) == 0 || changed;
        raised += changed ? 1 : 0;
    }
    closedir(tasks);
    return raised;
}

// _exit runs no atexit handlers, so the exit checks above do not step in and the given status is
// kept.
void platformEndNow(int status)
{
    fflush(stdout);
    fflush(stderr);
    platformRaiseLowPriorityThreads();
    _exit(status);
}

// ---------------------------------------------------------------------------
// The cores the process may use
// ---------------------------------------------------------------------------

namespace {

// The first line of a small file ("" when it cannot be read).
std::string firstLine(const std::string& path)
{
    // Up to 127 characters are returned, with the newline if it fits; the number parsing of the
    // callers stops at it.
    char line[128] = {};
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return std::string();
    if (!fgets(line, sizeof line, f))
        line[0] = '\0';
    fclose(f);
    return line;
}

// The cores a quota of `quota` microseconds every `period` allows (rounded
// up), 0 for none.
int coresOfQuota(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    // With a period of 100000, a quota of 150000 gives 2 cores and one of 50000 gives 1.
    return (int)std::max(1ll, (quota + period - 1) / period);
}

// The smallest limit along a group's path, from the group itself up to the
// mount's root. limitAt reads one folder's (0: none there).
template <typename LimitAt> int smallestAlongPath(const std::string& base, std::string path, LimitAt limitAt)
{
    // For "/a/b/" the folders read are base + "/a/b", base + "/a" and base itself. Each round
    // drops one component, so the loop ends at the root. A limit of 0 means none and must not win
    // as the smallest.
    int best = 0;
    for (;;) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const int limit = limitAt(base + (path == "/" ? std::string() : path));
        if (limit > 0 && (best == 0 || limit < best))
            best = limit;
        if (path.empty() || path == "/")
            return best;
        const size_t slash = path.rfind('/');
        path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

} // namespace

int platformCgroupCoreLimit(const char* root, const std::string& procCgroup)
{
    int best = 0;
    auto take = [&](int limit) {
        if (limit > 0 && (best == 0 || limit < best))
            best = limit;
    };
    size_t at = 0;
    while (at < procCgroup.size()) {
        size_t end = procCgroup.find('\n', at);
        if (end == std::string::npos)
            end = procCgroup.size();
        const std::string line = procCgroup.substr(at, end - at);
        // Moving past the newline also ends the loop after a last line that has none.
        at = end + 1;
        // "<id>:<controllers>:<path>"
        const size_t c1 = line.find(':'), c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
        if (c2 == std::string::npos)
            continue;
        // Only the first two colons separate fields, so a path may contain more. "0::/user.slice"
        // gives no controllers and the path "/user.slice".
        const std::string controllers = line.substr(c1 + 1, c2 - c1 - 1), path = line.substr(c2 + 1);
        if (path.empty() || path[0] != '/')
            continue;
        if (controllers.empty()) { // cgroup v2: "max <period>" or "<quota> <period>"
            take(smallestAlongPath(root, path, [](const std::string& dir) {
                long long quota = 0, period = 0;
                const std::string text = firstLine(dir + "/cpu.max");
                // "max 100000" fails at the first number and a missing file gives an empty text;
                // both read fewer than two values and so mean no limit.
                return sscanf(text.c_str(), "%lld %lld", &quota, &period) == 2 ? coresOfQuota(quota, period) : 0;
            }));
            continue;
        }
        // cgroup v1: the cpu controller's hierarchy, mounted under its list's name
        bool cpu = false;
        // Whole list items are compared, so "cpuset" or "cpuacct" alone does not pass for "cpu".
        // In "cpu,cpuacct" the items start at 0 and 4, and k = 12 ends the loop.
        for (size_t k = 0; k <= controllers.size();) {
            size_t comma = controllers.find(',', k);
            if (comma == std::string::npos)
                comma = controllers.size();
            cpu = cpu || controllers.compare(k, comma - k, "cpu") == 0;
            k = comma + 1;
        }
        if (!cpu)
            continue;
        // The first mount folder that exists is used, the full list's name before plain "cpu". A
        // quota of -1 or a missing file becomes no limit in coresOfQuota.
        for (const std::string& mount : {controllers, std::string("cpu")}) {
            const std::string base = std::string(root) + "/" + mount;
            if (!isFolder(base))
                continue;
            take(smallestAlongPath(base, path, [](const std::string& dir) {
                return coresOfQuota(atoll(firstLine(dir + "/cpu.cfs_quota_us").c_str()),
                                    atoll(firstLine(dir + "/cpu.cfs_period_us").c_str()));
            }));
            break;
        }
    }
    return best;
}

int platformUsableCores()
{
    // (the quota is read again at most every few seconds; the affinity each time)
    static std::atomic<int> s_quotaCores{-1};
    static std::atomic<long long> s_quotaReadAt{0};
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // -1 means not read yet, while 0 means read and no quota found, so a process without a quota
    // does not read the files again on each call.
    if (s_quotaCores.load() < 0 || now - s_quotaReadAt.load() >= 5) {
        std::string text;
        if (FILE* f = fopen("/proc/self/cgroup", "r")) {
            char buf[512];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65536)
                text.append(buf, n);
            fclose(f);
        }
        s_quotaCores = platformCgroupCoreLimit("/sys/fs/cgroup", text);
        s_quotaReadAt = now;
    }
    cpu_set_t set;
    int cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    // When the affinity mask cannot be read, the number of online cores stands in, or 1 if that is
    // unknown too.
    if (cores <= 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        cores = online > 0 ? (int)online : 1;
    }
    const int quota = s_quotaCores.load();
    // With 8 cores in the mask, a quota of 2 gives 2, a quota of 16 gives 8, and 0 (no quota)
    // leaves 8.
    return std::max(1, quota > 0 ? std::min(cores, quota) : cores);
}
