// The free heap and its keeper.
#include "core/heap.h"

#include <malloc.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "platform/platform.h"

namespace {

std::mutex s_giveBackMutex;
size_t s_excessAfter = 0; // resident beyond the heap in use after the last give-back (under the mutex)

struct Keeper {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool ended = false;                // the thread is out of its loop (under the mutex)
    bool left = false;                 // a stop did not wait for it
    std::atomic<bool> lookSoon{false}; // heapKeeperLookSoon
    // What wakes the keeper for a look or a stop: a semaphore, posted
    // without a lock (a thread of low priority asks too) and never lost, as
    // a condition's notify is when it comes while the keeper is about to
    // wait. Made once, never destroyed (a late call may still post).
    sem_t sem;
    std::once_flag semMade;
    std::atomic<bool> semReady{false};
    std::atomic<size_t> givenBack{0};
    std::atomic<int> giveBacks{0};
};
Keeper s_keeper;
size_t (*s_keeperGiveBack)(size_t) = heapGiveBack; // heapKeeperSetGiveBack

bool keeperThreadRunning() { return s_keeper.thread.joinable(); }

size_t residentAnonBytes()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[128];
    unsigned long kb = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "RssAnon: %lu kB", &kb) == 1)
            break;
    fclose(f);
    return (size_t)kb * 1024;
}

void keeperMain(size_t slack, int periodMs)
{
    Keeper& k = s_keeper;
    std::unique_lock<std::mutex> lock(k.mutex);
    while (!k.stop) {
        lock.unlock();
        // A look when asked, or at the end of the period.
        timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += periodMs / 1000;
        until.tv_nsec += (long)(periodMs % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec++;
            until.tv_nsec -= 1000000000L;
        }
        while (sem_clockwait(&k.sem, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
        }
        lock.lock();
        if (k.stop)
            break;
        k.lookSoon = false;
        lock.unlock();
        const size_t given = s_keeperGiveBack(slack);
        if (given > 0) {
            k.givenBack += given;
            k.giveBacks++;
            logDebug(LOG_CH_APP, "[heap] %zu MB of free heap went back to the system\n", given >> 20);
        }
        lock.lock();
    }
    k.ended = true;
    k.wake.notify_all();
}

} // namespace

HeapFigures heapFigures()
{
    const struct mallinfo2 mi = mallinfo2();
    return HeapFigures{residentAnonBytes(), mi.uordblks + mi.hblkhd};
}

size_t heapGiveBack(size_t slack)
{
    if (platformThreadBelowStartPriority())
        return 0;
    std::lock_guard<std::mutex> lock(s_giveBackMutex);
    const HeapFigures before = heapFigures();
    const size_t excess = before.resident > before.used ? before.resident - before.used : 0;
    if (excess <= s_excessAfter + slack) {
        if (excess < s_excessAfter)
            s_excessAfter = excess;
        return 0;
    }
    malloc_trim(0);
    const HeapFigures after = heapFigures();
    s_excessAfter = after.resident > after.used ? after.resident - after.used : 0;
    return before.resident > after.resident ? before.resident - after.resident : 0;
}

bool heapKeeperStart(size_t slack, int periodMs)
{
    Keeper& k = s_keeper;
    if (k.left) {
        k.thread.join(); // (a stop left it in a give-back)
        k.left = false;
    }
    if (k.thread.joinable())
        return true;
    std::call_once(k.semMade, [&] {
        sem_init(&k.sem, 0, 0);
        k.semReady = true;
    });
    while (sem_trywait(&k.sem) == 0) {
        // (a look asked for before this start)
    }
    k.stop = false;
    k.ended = false;
    k.lookSoon = false;
    k.givenBack = 0;
    k.giveBacks = 0;
    try {
        k.thread = std::thread(keeperMain, slack, periodMs > 0 ? periodMs : HEAP_KEEPER_PERIOD_MS);
    } catch (const std::system_error&) {
        logWarn(LOG_CH_APP, "[heap] No keeper thread: free heap goes back only after program builds\n");
        return false;
    }
    platformExitGuard(keeperThreadRunning, "heap");
    return true;
}

bool heapKeeperStop(int waitMs)
{
    Keeper& k = s_keeper;
    if (!k.thread.joinable() || k.left)
        return !k.left;
    {
        std::unique_lock<std::mutex> lock(k.mutex);
        k.stop = true;
        sem_post(&k.sem);
        if (waitMs >= 0 && !k.wake.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return k.ended; })) {
            k.left = true;
            logInfo(LOG_CH_APP, "[heap] The keeper is in a give-back: not waited for\n");
            return false;
        }
    }
    k.thread.join();
    return true;
}

void heapKeeperLookSoon()
{
    Keeper& k = s_keeper;
    // (once a look is asked for, more asks add nothing; before the first
    // start there is no keeper to wake, and a start drops what was posted)
    if (k.semReady.load() && !k.lookSoon.exchange(true))
        sem_post(&k.sem);
}

void heapKeeperSetGiveBack(size_t (*giveBack)(size_t slack)) { s_keeperGiveBack = giveBack ? giveBack : heapGiveBack; }

bool heapKeeperRunning() { return s_keeper.thread.joinable() && !s_keeper.left; }
size_t heapKeeperGivenBack() { return s_keeper.givenBack; }
int heapKeeperGiveBacks() { return s_keeper.giveBacks; }
