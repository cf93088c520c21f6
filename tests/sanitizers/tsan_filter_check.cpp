// The report filter of the ThreadSanitizer programs (tsan_report_filter.cpp)
// with the options and suppressions the tsan label runs under: a race in
// the program's code fails the run, also on a thread SDL made, and so does
// one on the program's memory made through a library on both sides; the
// same hand-over made inside an uninstrumented library does not.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sched.h>

extern "C" {
#include <libavutil/imgutils.h>
}

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "support/runaway_guard.h"

extern "C" void moduleAllocate();
extern "C" int moduleFree();
extern "C" void moduleAllocateAndFill();
extern "C" int moduleCopyOutAndFree();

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

// A frame of the program's, copied into by one thread and out of by another
// with libavutil's plane copy and no lock: both accesses are the library's
// (its memcpy calls; the runtime does not see the program's call below
// them), the memory is the program's.
constexpr int FRAME_W = 64, FRAME_H = 16;
uint8_t s_globalFrame[FRAME_W * FRAME_H];

void copyInAndOut(uint8_t* frame)
{
    std::vector<uint8_t> in(FRAME_W * FRAME_H, 7), out(FRAME_W * FRAME_H);
    std::thread writer([&] { av_image_copy_plane(frame, FRAME_W, in.data(), FRAME_W, FRAME_W, FRAME_H); });
    std::thread reader([&] { av_image_copy_plane(out.data(), FRAME_W, frame, FRAME_W, FRAME_W, FRAME_H); });
    writer.join();
    reader.join();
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
                "tsan-filter.*ignored a data-race inside libkesta_tsan_uninstrumented_module[^ ]* on memory the "
                "runtime cannot place");
    // The library's own block, alive when it races.
    EXPECT_EXIT((handOver(moduleAllocateAndFill, moduleCopyOutAndFree), exit(0)), testing::ExitedWithCode(0),
                "tsan-filter.*ignored a data-race inside libkesta_tsan_uninstrumented_module[^ ]* on memory of "
                "libkesta_tsan_uninstrumented_module");
}

TEST(TsanFilterDeathTest, ARaceOnTheProgramsMemoryThroughALibraryOnBothSidesFails)
{
    useChildProcesses();
    const struct {
        const char* memory;
        void (*run)();
    } CASES[] = {
        {"heap block",
         [] {
             std::vector<uint8_t> frame(FRAME_W * FRAME_H);
             copyInAndOut(frame.data());
         }},
        {"global", [] { copyInAndOut(s_globalFrame); }},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.memory);
        EXPECT_EXIT((c.run(), exit(0)), testing::ExitedWithCode(66),
                    std::string("ThreadSanitizer: data race.*libavutil.*Location is ") + c.memory);
    }
}
