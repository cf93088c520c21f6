// A child under limits: the limits reach it, its input and output flow
// through pipes without blocking the caller, and each way it can end is told
// apart (its exit code, a crash, its CPU time, the caller's wall clock);
// a killed child is reaped as soon as it ends without being waited for, and a child outlives
// no program that started it. A persistent child serves one request after
// another (with a descriptor along), and a wait on it idle waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/limited_child.h"
#include "support/child_process.h"
#include "support/runaway_guard.h"

namespace {

// Runs the child to its end: polls, waiting for it between polls.
void runToEnd(LimitedChild& c, double now = 0.0)
{
    const RunawayGuard guard;
    LimitedChild* all[1] = {&c};
    while (limitedChildPoll(c, now) && !guard.expired())
        limitedChildWait(all, 1, 1000);
}

bool startShell(LimitedChild& c, const char* script, const LimitedChildLimits& limits, std::string input = "")
{
    const char* argv[] = {"/bin/sh", "-c", script, nullptr};
    return limitedChildStart(c, argv, limits, std::move(input), 0.0);
}

} // namespace

TEST(LimitedChild, TheLimitsReachTheChild)
{
    LimitedChildLimits limits;
    limits.addressSpaceMb = 256;
    limits.cpuSeconds = 3;
    limits.cpuHardSeconds = 7;
    LimitedChild c;
    ASSERT_TRUE(startShell(c, "ulimit -v; ulimit -t; ulimit -H -t; ulimit -c", limits)) << c.error;
    runToEnd(c);
    EXPECT_EQ(c.state, LIMITED_CHILD_EXITED);
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_EQ(c.output, "262144\n3\n7\n0\n");
}

TEST(LimitedChild, InputAndOutputGoThroughPipesOfAnySize)
{
    // More input than a pipe holds: it is written as the child reads it.
    LimitedChild c;
    ASSERT_TRUE(startShell(c, "wc -c", {}, std::string(300000, 'x'))) << c.error;
    runToEnd(c);
    EXPECT_EQ(c.state, LIMITED_CHILD_EXITED);
    EXPECT_EQ(std::stoi(c.output), 300000);

    // Output beyond the cap is read and dropped; the child is not held up.
    LimitedChild big;
    ASSERT_TRUE(startShell(big, "head -c 100000 /dev/zero; echo done >&2", {})) << big.error;
    runToEnd(big);
    EXPECT_EQ(big.state, LIMITED_CHILD_EXITED);
    EXPECT_EQ(big.exitCode, 0);
    EXPECT_EQ(big.output.size(), LIMITED_CHILD_OUTPUT_CAP);

    // A child that stops reading its input does not fail the caller.
    LimitedChild early;
    ASSERT_TRUE(startShell(early, "exec 0<&-; echo closed", {}, std::string(1000000, 'y'))) << early.error;
    runToEnd(early);
    EXPECT_EQ(early.state, LIMITED_CHILD_EXITED);
    EXPECT_EQ(early.output, "closed\n");
}

TEST(LimitedChild, EachEndIsToldApart)
{
    struct Case {
        const char* script;
        int cpuSeconds, cpuHardSeconds;
        int state;
        int code; // exit code or signal
    };
    const Case CASES[] = {
        {"echo hi; exit 3", 0, 0, LIMITED_CHILD_EXITED, 3},
        {"kill -SEGV $$", 0, 0, LIMITED_CHILD_SIGNALLED, SIGSEGV},
        {"kill -ABRT $$", 0, 0, LIMITED_CHILD_SIGNALLED, SIGABRT},
        {"while :; do :; done", 1, 0, LIMITED_CHILD_SIGNALLED, SIGXCPU},
        // Past the soft limit it may go on (the probe's draws do): the hard one ends it.
        {"trap '' XCPU; while :; do :; done", 1, 2, LIMITED_CHILD_SIGNALLED, SIGKILL},
    };
    for (const Case& k : CASES) {
        SCOPED_TRACE(k.script);
        LimitedChildLimits limits;
        limits.cpuSeconds = k.cpuSeconds;
        limits.cpuHardSeconds = k.cpuHardSeconds;
        LimitedChild c;
        ASSERT_TRUE(startShell(c, k.script, limits)) << c.error;
        runToEnd(c);
        EXPECT_EQ(c.state, k.state);
        EXPECT_EQ(k.state == LIMITED_CHILD_EXITED ? c.exitCode : c.signal, k.code) << c.output;
    }

    const char* missing[] = {"/nonexistent/kesta-child", nullptr};
    LimitedChild none;
    EXPECT_FALSE(limitedChildStart(none, missing, {}, "", 0.0));
    EXPECT_EQ(none.state, LIMITED_CHILD_NONE);
    EXPECT_STREQ(none.error, "missing");
}

TEST(LimitedChild, TheWallClockStopsItAndNothingWaitsForIt)
{
    LimitedChildLimits limits;
    limits.wallSeconds = 30.0;
    const char* argv[] = {"/bin/sleep", "600", nullptr};
    LimitedChild c;
    ASSERT_TRUE(limitedChildStart(c, argv, limits, "", 100.0)) << c.error;
    EXPECT_TRUE(limitedChildPoll(c, 129.0));
    const int pid = c.pid;
    EXPECT_FALSE(limitedChildPoll(c, 131.0)) << "past its wall clock";
    EXPECT_EQ(c.state, LIMITED_CHILD_TIMED_OUT);
    EXPECT_EQ(c.pid, -1);
    EXPECT_EQ(c.outFd, -1);

    // The killed child is reaped as soon as it has ended, with no later
    // call of this module: it stays no zombie.
    const RunawayGuard guard;
    while (kill(pid, 0) == 0 && !guard.expired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(kill(pid, 0), 0) << "still a zombie";
    EXPECT_EQ(limitedChildUnreaped(), 0);

    // A kill by the caller.
    LimitedChild k;
    ASSERT_TRUE(limitedChildStart(k, argv, {}, "", 0.0)) << k.error;
    limitedChildKill(k);
    EXPECT_EQ(k.state, LIMITED_CHILD_KILLED);
    EXPECT_FALSE(limitedChildPoll(k, 0.0));
}

TEST(LimitedChild, AChildEndsWithTheProgramThatStartedIt)
{
    // A program starts a child and ends (as a crash would end it) without
    // killing it.
    ChildResult r = runInChild(
        [] {
            const char* argv[] = {"/bin/sleep", "600", nullptr};
            LimitedChild c;
            if (!limitedChildStart(c, argv, {}, "", 0.0))
                return 1;
            printf("pid %d\n", c.pid);
            return 0;
        },
        nullptr, 120); // (a child left alive holds the output open: the guard ends the wait)
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int pid = 0;
    ASSERT_EQ(std::sscanf(r.output.c_str(), "pid %d", &pid), 1) << r.output;
    const int fd = (int)syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) {
        EXPECT_EQ(errno, ESRCH) << "gone already, or alive";
        return;
    }
    // Readable once the process has ended.
    pollfd p = {fd, POLLIN, 0};
    const RunawayGuard guard(60);
    EXPECT_EQ(poll(&p, 1, guard.remainingMs()), 1) << "the child lives on";
    close(fd);
}

TEST(LimitedChild, APersistentChildServesRequestsOneAfterAnother)
{
    // A shell that answers each line with its length, and the first byte of
    // the file whose descriptor came with a line "fd".
    LimitedChildLimits limits;
    limits.persistent = true;
    LimitedChild c;
    ASSERT_TRUE(startShell(c, "while read -r line; do echo \"${#line}\"; done", limits));
    auto answer = [&c](size_t lines) {
        const RunawayGuard guard;
        LimitedChild* all[1] = {&c};
        auto count = [&c] { return (size_t)std::count(c.output.begin(), c.output.end(), '\n'); };
        while (count() < lines && limitedChildPoll(c, 0.0) && !guard.expired())
            limitedChildWait(all, 1, 1000);
        std::string said = c.output;
        c.output.clear(); // (the caller takes what it read)
        return said;
    };
    ASSERT_TRUE(limitedChildSend(c, "abc\n", 4));
    EXPECT_EQ(answer(1), "3\n");
    const std::string big(200000, 'x'); // (more than a socket takes at once)
    ASSERT_TRUE(limitedChildSend(c, (big + "\n").data(), big.size() + 1));
    ASSERT_TRUE(limitedChildSend(c, "hello\n", 6));
    EXPECT_EQ(answer(2), "200000\n5\n");
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(limitedChildSendFd(c, fd, "fd\n", 3));
    EXPECT_EQ(answer(1), "2\n");
    close(fd);

    // Idle, a wait for it waits (its open input is no reason to return).
    LimitedChild* all[1] = {&c};
    const auto start = std::chrono::steady_clock::now();
    limitedChildWait(all, 1, 300);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_TRUE(limitedChildPoll(c, 0.0));
    limitedChildKill(c);
}
