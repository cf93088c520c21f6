// A library built without instrumentation, standing in for the drivers below
// the program (SDL, the GL driver, FFmpeg): one thread allocates a block and
// another frees it, handed over with atomics the sanitizer does not see, as
// those libraries hand over buffers. tsan_filter_check.cpp drives it.
#include <sched.h>

#include <cstdlib>

namespace {
void* s_block = nullptr;
int s_freed = 0; // blocks freed so far (the freeing thread's)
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
