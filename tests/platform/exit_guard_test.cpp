// A process that exit()s while a registered thread still runs (as Xlib does
// when the display goes away) ends with exit status 1 instead of aborting in
// the thread's destructor; a thread joined before the exit changes nothing.
#include <gtest/gtest.h>

#include <condition_variable>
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

} // namespace
