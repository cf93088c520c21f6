// The driver's shader cache on disk: its folder, its index, the room on its
// disk, and its writer threads.
#include "render/driver_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Judges and prepares the driver's shader cache from outside the driver, through environment
// variables, file calls and /proc. The switch and the folder are read from the environment again
// at each call, and nothing is kept between calls. The index and room checks return false with a
// reason in the caller's buffer. The writer functions find the cache threads of this process by
// name; the wait first raises them, then polls the sum of their counters until it stands still.
bool driverCacheOn()
{
    // (the driver reads its switch as a boolean: "true", "yes", "1")
    const char* off = getenv("MESA_SHADER_CACHE_DISABLE");
    return !off || !(strcmp(off, "1") == 0 || strcasecmp(off, "true") == 0 || strcasecmp(off, "yes") == 0);
}

std::string driverCacheDir()
{
    if (const char* dir = getenv("MESA_SHADER_CACHE_DIR"); dir && *dir)
        return std::string(dir) + "/mesa_shader_cache";
    if (const char* xdg = getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return std::string(xdg) + "/mesa_shader_cache";
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache/mesa_shader_cache";
}

bool driverCacheBackIndex(const std::string& dir, char* why, size_t whySize)
{
    const std::string path = dir + "/index";
    // O_CREAT makes the file but not its folder, so the folder must exist by now; without it the
    // open fails and the reason names ENOENT's text.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        snprintf(why, whySize, "%s cannot be made (%s)", path.c_str(), strerror(errno));
        return false;
    }
    // Blocks for the holes only: what the file holds stays, and a file
    // backed already costs a look.
    struct stat st;
    // A sparse file can show its full st_size with hardly a block behind it, so the blocks are
    // checked too. st_blocks counts units of 512 bytes whatever the block size of the disk.
    const bool backed = fstat(fd, &st) == 0 && st.st_size >= DRIVER_CACHE_INDEX_BYTES &&
                        (long long)st.st_blocks * 512 >= DRIVER_CACHE_INDEX_BYTES;
    // posix_fallocate returns its error number and does not set errno, hence err in the messages
    // below.
    const int err = backed ? 0 : posix_fallocate(fd, 0, DRIVER_CACHE_INDEX_BYTES);
    close(fd);
    if (err == 0)
        return true;
    if (err == ENOSPC || err == EDQUOT)
        snprintf(why, whySize, "the disk of %s has no room for its index", dir.c_str());
    else
        snprintf(why, whySize, "%s cannot be given its room on the disk (%s)", path.c_str(), strerror(err));
    return false;
}

// An empty why means there is room: driverCacheRoom turns just that into its bool. The buffer
// needs at least one byte. Some file systems report 0 entries in total because they have no fixed
// number, so the entry check is left out for them.
void driverCacheRoomWhy(const DiskRoom& room, const char* dir, char* why, size_t whySize)
{
    why[0] = '\0';
    if (room.freeBytes < (double)DRIVER_CACHE_ROOM_MB * 1048576.0)
        snprintf(why, whySize, "the disk of %s has less than %d MB free", dir, DRIVER_CACHE_ROOM_MB);
    else if (room.totalFiles > 0 && room.freeFiles < DRIVER_CACHE_ROOM_FILES)
        snprintf(why, whySize, "the disk of %s has no free file entries (inodes) left", dir);
}

bool driverCacheRoom(const char* dir, char* why, size_t whySize)
{
    why[0] = '\0';
    struct statvfs fs;
    if (statvfs(dir, &fs) != 0)
        return true; // (its figures cannot be read: its writes tell)
    // f_bavail counts what an unprivileged process may still use, in units of f_frsize. Doubles
    // keep the product from overflowing.
    const DiskRoom room{(double)fs.f_bavail * (double)fs.f_frsize, (long long)fs.f_favail, (long long)fs.f_files};
    driverCacheRoomWhy(room, dir, why, whySize);
    return why[0] == '\0';
}

namespace {

// Whether a thread of this process is one of the driver's cache writers.
bool isCacheWriter(const char* tid)
{
    char path[320], comm[64] = {};
    snprintf(path, sizeof path, "/proc/self/task/%s/comm", tid);
    FILE* f = fopen(path, "r");
    if (!f)
        return false;
    // The mark is looked for anywhere in the name, so text before it or a number after it does not
    // matter.
    const bool writer = fgets(comm, sizeof comm, f) && strstr(comm, "disk$");
    fclose(f);
    return writer;
}

} // namespace

void driverCacheRaiseWriters()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent* t = readdir(tasks)) {
        const int tid = atoi(t->d_name);
        // "." and ".." give 0 from atoi and drop out here. The policy is asked before the name,
        // which spares opening a file for threads that are not idle-class.
        if (tid > 0 && sched_getscheduler(tid) == SCHED_IDLE && isCacheWriter(t->d_name)) {
            // SCHED_OTHER accepts no priority but 0, which the empty braces give.
            const sched_param normal{};
            sched_setscheduler(tid, SCHED_OTHER, &normal);
        }
    }
    closedir(tasks);
}

// Adds up processor ticks and page faults over the writers, or gives -1 when there are none. The
// units are mixed on purpose of comparison only: a writer with 120 minor and 2 major faults, 3
// user and 1 system ticks counts 126, and a later call with another sum means that work was done.
long long driverCacheWritersWork(bool* running)
{
    *running = false;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    long long work = -1;
    while (const dirent* t = readdir(tasks)) {
        if (t->d_name[0] == '.' || !isCacheWriter(t->d_name))
            continue;
        char path[320];
        snprintf(path, sizeof path, "/proc/self/task/%s/stat", t->d_name);
        FILE* f = fopen(path, "r");
        if (!f)
            continue;
        char stat[1024];
        const size_t n = fread(stat, 1, sizeof stat - 1, f);
        fclose(f);
        stat[n] = '\0';
        // The last bracket is the one that closes the name, even if the name holds brackets
        // itself. Two characters on stands the state letter.
        const char* p = strrchr(stat, ')'); // (the name may hold spaces)
        char state = 0;
        unsigned long minflt = 0, majflt = 0, utime = 0, stime = 0;
        if (!p || sscanf(p + 2, "%c %*d %*d %*d %*d %*d %*u %lu %*u %lu %*u %lu %lu", &state, &minflt, &majflt, &utime,
                         &stime) != 5)
            continue;
        *running = *running || state == 'R' || state == 'D';
        work = (work < 0 ? 0 : work) + (long long)(utime + stime + minflt + majflt);
    }
    closedir(tasks);
    return work;
}

// before is a sum from an earlier driverCacheWritersWork. If it is unchanged and no writer is
// running or in a disk wait, there is nothing to wait for.
void driverCacheWaitForWriters(long long before)
{
    driverCacheRaiseWriters(); // (a writer the driver started since)
    bool running = false;
    if (driverCacheWritersWork(&running) == before && !running)
        return;
    // No sum is ever -2, so the first poll cannot count as still.
    long long last = -2;
    int still = 0;
    // Three still polls in a row after the first end the wait, at best about 20 ms; 400 polls of 5
    // ms bound it at about 2 seconds, even if the writers are still busy.
    for (int k = 0; k < 400 && still < 3; k++) {
        bool running = false;
        const long long work = driverCacheWritersWork(&running);
        if (work < 0)
            return; // the driver keeps no cache on disk
        still = !running && work == last ? still + 1 : 0;
        last = work;
        usleep(5000);
    }
}
