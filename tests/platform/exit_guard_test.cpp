// A process that exit()s while a registered thread still runs (as Xlib does
// when the display goes away) ends with exit status 1 instead of aborting in
// the thread's destructor; a thread joined before the exit changes nothing.
// An end at once raises the threads of low priority first (each has to run
// to end), where the system allows it.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "support/child_process.h"

namespace {

std::thread s_thread;
std::mutex s_mutex;
std::condition_variable s_wake;
bool s_stop = false;

bool threadRunning() { return s_thread.joinable(); }

void startThread()
{
    s_thread = std::thread([] {
        std::unique_lock<std::mutex> lock(s_mutex);
        s_wake.wait(lock, [] { return s_stop; });
    });
    platformExitGuard(threadRunning, "TestThread");
}

void stopThread()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_stop = true;
    }
    s_wake.notify_all();
    s_thread.join();
}

TEST(ExitGuard, AnExitWithTheThreadRunningLeavesWithoutAnAbort)
{
    ChildResult r = runInChild([] {
        startThread();
        std::exit(0);
        return 0;
    });
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("[TestThread] The process is ending with its thread still running"), std::string::npos)
        << r.output;
}

TEST(ExitGuard, AJoinedThreadLeavesTheExitAlone)
{
    ChildResult r = runInChild([] {
        startThread();
        stopThread();
        std::exit(7);
        return 0;
    });
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 7) << r.output;
}

// A thread that lowers its own priority (nice 19, or the batch class) and
// waits to be let go.
struct LowThread {
    std::atomic<int> tid{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit LowThread(bool batch)
    {
        thread = std::thread([this, batch] {
            const int self = (int)syscall(SYS_gettid);
            if (batch) {
                const sched_param p{};
                sched_setscheduler(0, SCHED_BATCH, &p);
            }
            setpriority(PRIO_PROCESS, (id_t)self, 19);
            tid = self;
            while (!stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        while (tid == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LowThread()
    {
        stop = true;
        thread.join();
    }
};

TEST(EndNow, ThreadsOfLowPriorityAreRaisedWhereTheSystemAllows)
{
    // To the priority the process started with: under `nice -n 5` its own
    // threads run at 5 and are not raised past it.
    const int start = platformStartNice();
    rlimit nice{};
    getrlimit(RLIMIT_NICE, &nice);
    if (geteuid() != 0 && nice.rlim_cur < (rlim_t)(20 - start))
        GTEST_SKIP() << "this process may not raise a thread's priority";
    if (start >= 19)
        GTEST_SKIP() << "the process started at the lowest priority";
    LowThread lane(false), writer(true);
    ASSERT_EQ(getpriority(PRIO_PROCESS, (id_t)lane.tid.load()), 19);
    ASSERT_EQ(sched_getscheduler(writer.tid), SCHED_BATCH);
    EXPECT_EQ(platformRaiseLowPriorityThreads(), 2);
    EXPECT_EQ(getpriority(PRIO_PROCESS, (id_t)lane.tid.load()), start);
    EXPECT_EQ(getpriority(PRIO_PROCESS, (id_t)writer.tid.load()), start);
    EXPECT_EQ(sched_getscheduler(writer.tid), SCHED_OTHER);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), start) << "this thread kept its own";
    EXPECT_EQ(platformRaiseLowPriorityThreads(), 0) << "nothing left to raise";
}

TEST(EndNow, EndsWithTheStatusAndWhatWasPrinted)
{
    ChildResult r = runInChild([] {
        startThread(); // (never joined)
        printf("said before the end");
        platformEndNow(5);
        return 0;
    });
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_NE(r.output.find("said before the end"), std::string::npos) << r.output;
}

} // namespace
