// The report filter of the ThreadSanitizer programs (tsan_report_filter.cpp)
// with the options and suppressions the tsan label runs under: a race in
// the program's code fails the run, also on a thread SDL made; the same
// hand-over made inside an uninstrumented library does not.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/runaway_guard.h"

extern "C" void moduleAllocate();
extern "C" int moduleFree();

namespace {

// Each case runs in a child process that exits 0 after it; the sanitizer
// ends it with 66 when a report stands.
void useChildProcesses() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

// Written by SDL's audio thread, read by the main thread, with no lock.
int s_callbacks = 0;

void racyCallback(void*, Uint8* stream, int len)
{
    memset(stream, 0, (size_t)len);
    s_callbacks++;
}

// Plays on SDL's dummy device until the main thread has seen two callbacks
// (the wall clock only ends a device that never calls back).
int runRacyCallback()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 2;
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = racyCallback;
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!dev)
        return 3;
    SDL_PauseAudioDevice(dev, 0);
    const RunawayGuard guard(120);
    while (s_callbacks < 2 && !guard.expired())
        sched_yield();
    SDL_CloseAudioDevice(dev);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}

// One thread allocates a block and another frees it, handed over with
// relaxed atomics: no order between the two for the sanitizer.
void* s_block = nullptr;

void projectAllocate() { std::atomic_ref<void*>(s_block).store(malloc(64), std::memory_order_relaxed); }

int projectFree()
{
    void* block;
    while (!(block = std::atomic_ref<void*>(s_block).exchange(nullptr, std::memory_order_relaxed)))
        sched_yield();
    free(block);
    return 1;
}

template <typename Release> void handOver(void (*allocate)(), Release release)
{
    std::thread a(allocate), b(release);
    a.join();
    b.join();
}

} // namespace

TEST(TsanFilterDeathTest, ARaceInTheProgramsCallbackOnSdlsAudioThreadFails)
{
    useChildProcesses();
    EXPECT_EXIT(exit(runRacyCallback()), testing::ExitedWithCode(66), "ThreadSanitizer: data race.*racyCallback");
}

TEST(TsanFilterDeathTest, AnUnorderedHandOverFailsInTheProgramAndIsIgnoredInALibrary)
{
    useChildProcesses();
    EXPECT_EXIT((handOver(projectAllocate, projectFree), exit(0)), testing::ExitedWithCode(66),
                "ThreadSanitizer: data race.*projectFree");
    EXPECT_EXIT((handOver(moduleAllocate, moduleFree), exit(0)), testing::ExitedWithCode(0),
                "tsan-filter.*ignored a data-race inside libkesta_tsan_uninstrumented_module");
}
