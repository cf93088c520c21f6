// A library built without instrumentation, standing in for the drivers below
// the program (SDL, the GL driver, FFmpeg): one thread allocates a block (and
// fills it) and another frees it (or copies out of it first), handed over
// with atomics the sanitizer does not see, as those libraries hand over
// buffers. tsan_filter_check.cpp drives it.
#include <sched.h>

#include <cstdlib>
#include <cstring>

namespace {
void* s_block = nullptr;
int s_freed = 0; // blocks freed so far (the freeing thread's)
constexpr size_t FILLED = 4096;
} // namespace

extern "C" __attribute__((visibility("default"))) void moduleAllocate()
{
    __atomic_store_n(&s_block, malloc(64), __ATOMIC_RELEASE);
}

// Waits for a block, frees it and returns how many it has freed.
extern "C" __attribute__((visibility("default"))) int moduleFree()
{
    void* block;
    while (!(block = __atomic_exchange_n(&s_block, nullptr, __ATOMIC_ACQ_REL)))
        sched_yield();
    free(block);
    return ++s_freed;
}

extern "C" __attribute__((visibility("default"))) void moduleAllocateAndFill()
{
    void* block = malloc(FILLED);
    memset(block, 1, FILLED);
    __atomic_store_n(&s_block, block, __ATOMIC_RELEASE);
}

// Waits for a filled block, copies out of it and frees it; returns its first
// byte.
extern "C" __attribute__((visibility("default"))) int moduleCopyOutAndFree()
{
    void* block;
    while (!(block = __atomic_exchange_n(&s_block, nullptr, __ATOMIC_ACQ_REL)))
        sched_yield();
    unsigned char copy[FILLED];
    memcpy(copy, block, FILLED);
    free(block);
    return copy[0];
}
