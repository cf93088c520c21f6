// Free heap goes back to the system: at one look once it exceeds the slack,
// and from the keeper thread without being asked or soon when asked, at the
// process's own priority; never from a thread of low priority (a give-back
// holds malloc's locks, which the frame waits on). A quit does not wait for
// a give-back the keeper is in.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/heap.h"
#include "platform/platform.h"
#include "support/held_work.h"

namespace {

constexpr size_t MB = 1u << 20;

// Allocates bytes in small blocks (below malloc's own mappings), touches
// them and frees them again but the last one, so that free() cannot hand
// the top of the heap back itself: the freed bytes stay resident until
// someone gives them back. Returns the held block.
void* burst(size_t bytes)
{
    constexpr size_t BLOCK = 32 * 1024;
    std::vector<void*> blocks;
    blocks.reserve(bytes / BLOCK);
    for (size_t n = 0; n < bytes / BLOCK; n++) {
        void* p = malloc(BLOCK);
        memset(p, 0x5a, BLOCK);
        blocks.push_back(p);
    }
    void* held = blocks.back();
    blocks.pop_back();
    for (void* p : blocks)
        free(p);
    return held;
}

class Heap : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
        if (heapFigures().resident == 0)
            GTEST_SKIP() << "no resident figures on this system";
        heapGiveBack(0); // (what earlier tests left)
    }
    void TearDown() override
    {
        heapKeeperStop();
        free(held);
    }
    void* held = nullptr;
};

TEST_F(Heap, FreeHeapBeyondTheSlackGoesBackAtOneLook)
{
    // Within the slack: left as it is.
    held = burst(8 * MB);
    EXPECT_EQ(heapGiveBack(32 * MB), 0u);
    free(held);

    const size_t before = heapFigures().resident;
    held = burst(128 * MB);
    const size_t burstResident = heapFigures().resident;
    ASSERT_GT(burstResident, before + 100 * MB) << "the freed burst was not resident";
    const size_t given = heapGiveBack(32 * MB);
    EXPECT_GT(given, 100 * MB);
    EXPECT_LT(heapFigures().resident, burstResident - 100 * MB);
    // Nothing new is free: the next look gives nothing.
    EXPECT_EQ(heapGiveBack(32 * MB), 0u);
}

TEST_F(Heap, AThreadOfLowPriorityGivesNothingBack)
{
    if (platformStartNice() >= 19)
        GTEST_SKIP() << "the process runs at the lowest priority";
    held = burst(128 * MB);
    size_t givenLow = 1;
    std::thread low([&] {
        setpriority(PRIO_PROCESS, 0, 19);
        givenLow = heapGiveBack(32 * MB);
    });
    low.join();
    EXPECT_EQ(givenLow, 0u);
    EXPECT_GT(heapGiveBack(32 * MB), 100 * MB) << "it was there to give";
}

TEST_F(Heap, TheKeeperGivesFreeHeapBackUnasked)
{
    ASSERT_TRUE(heapKeeperStart(32 * MB, 5));
    EXPECT_TRUE(heapKeeperRunning());
    held = burst(128 * MB);
    // (it may look in the middle of the burst and give back a part, the
    // rest at a later look)
    RunawayGuard guard;
    while (heapKeeperGivenBack() <= 100 * MB && !guard.expired())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(heapKeeperGiveBacks(), 0);
    EXPECT_GT(heapKeeperGivenBack(), 100 * MB);
    heapKeeperStop();
    EXPECT_FALSE(heapKeeperRunning());
}

// A give-back that says on which priority it runs.
std::mutex s_looked;
std::condition_variable s_lookedChanged;
int s_looks = 0;
bool s_lookedBelow = false;
size_t noteGiveBack(size_t)
{
    std::lock_guard<std::mutex> lock(s_looked);
    s_looks++;
    s_lookedBelow = s_lookedBelow || platformThreadBelowStartPriority();
    s_lookedChanged.notify_all();
    return 0;
}

TEST(HeapKeeper, LooksSoonWhenAskedAtTheProcesssPriority)
{
    // A period no test waits out: the look comes from the call, here from a
    // thread of low priority as the compile worker's warm-up lane is.
    heapKeeperSetGiveBack(noteGiveBack);
    ASSERT_TRUE(heapKeeperStart(32 * MB, 3600 * 1000));
    std::thread lane([] {
        setpriority(PRIO_PROCESS, 0, 19);
        heapKeeperLookSoon();
    });
    lane.join();
    {
        const RunawayGuard guard;
        std::unique_lock<std::mutex> lock(s_looked);
        EXPECT_TRUE(
            s_lookedChanged.wait_for(lock, std::chrono::milliseconds(guard.remainingMs()), [] { return s_looks > 0; }));
        EXPECT_FALSE(s_lookedBelow) << "the keeper looked below the process's priority";
    }
    EXPECT_TRUE(heapKeeperStop());
    heapKeeperSetGiveBack(nullptr);
}

HeldWork s_giveBack; // a give-back that lasts until the test lets it go
size_t slowGiveBack(size_t)
{
    s_giveBack.hold();
    return 0;
}

TEST(HeapKeeper, AStopWithAWaitLeavesAKeeperInItsGiveBack)
{
    heapKeeperSetGiveBack(slowGiveBack);
    ASSERT_TRUE(heapKeeperStart(32 * MB, 1));
    ASSERT_TRUE(s_giveBack.waitHeld());
    EXPECT_FALSE(heapKeeperStop(20)) << "the stop waited for the give-back";
    EXPECT_FALSE(heapKeeperRunning());
    // Once it is out, a start takes the old thread back first, and a stop
    // without a limit joins the new one.
    s_giveBack.letGo();
    heapKeeperSetGiveBack(nullptr);
    ASSERT_TRUE(heapKeeperStart(32 * MB, 1000));
    EXPECT_TRUE(heapKeeperRunning());
    EXPECT_TRUE(heapKeeperStop());
    EXPECT_FALSE(heapKeeperRunning());
}

} // namespace
