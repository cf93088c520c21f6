// The leak check with threads whose TLS blocks of a library loaded at run
// time begin 16 bytes into a page (as the GL driver's blocks now and then
// do): it scans them and reports, instead of crashing in its tracer.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

TEST(DynamicTls, LeakCheckScansThreadsWithBlocksAtAPageStart)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build's leak check";
#else
    void* lib = dlopen(KESTA_DYNAMIC_TLS_MODULE, RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto block = (int* (*)())dlsym(lib, "moduleBlock");
    ASSERT_NE(block, nullptr);

    // Threads touch the block and wait, until some have it 16 bytes into a
    // page (a few in a hundred do).
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int started = 0, atPageStart = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 400 && atPageStart < 4; i++) {
        threads.emplace_back([&] {
            int* p = block();
            p[0] = 1;
            std::unique_lock<std::mutex> lock(m);
            started++;
            if ((uintptr_t)p % 4096 == 16)
                atPageStart++;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return started == (int)threads.size(); });
    }
    const bool found = atPageStart > 0;
    // The threads hold their blocks while every thread is scanned.
    const int leaks = found ? __lsan_do_recoverable_leak_check() : 0;
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    for (std::thread& t : threads)
        t.join();
    if (!found)
        GTEST_SKIP() << "no block began 16 bytes into a page";
    EXPECT_EQ(leaks, 0);
#endif
}
