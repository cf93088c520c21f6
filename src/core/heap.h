// Free heap goes back to the system. malloc keeps what the program frees for
// its next allocations, in one heap per thread that allocated; a burst (the
// driver's build of a large program takes up to a gigabyte for a moment, its
// first draw of a program generates code on the frame's thread) would leave
// the process that much larger for as long as it runs. A keeper thread looks
// once a period, or soon when a thread that freed much asks it to, and gives
// back what is free. It alone gives back, at the process's own priority: a
// give-back holds malloc's locks, and the frame's allocations wait on them,
// so a thread of low priority (which a busy machine keeps waiting) makes
// none and asks the keeper instead.
#pragma once

#include <cstddef>

struct HeapFigures {
    size_t resident; // anonymous resident memory of the process (bytes)
    size_t used;     // of it, what malloc has handed out (its heaps and its own mappings)
};
HeapFigures heapFigures();

// One look: when the resident memory exceeds the heap in use by more than
// slack bytes beyond the excess after the last give-back (the driver's code,
// thread stacks and other mappings of its own are not malloc's), the free
// heap goes back to the system. Returns the bytes given back (0: nothing to
// do). Thread-safe; walks every heap, so not for the frame's thread. On a
// thread running below the process's priority it gives nothing back (0).
size_t heapGiveBack(size_t slack);

// The keeper: a thread that calls heapGiveBack every periodMs. Start and
// stop on one thread; stop before the process ends.
constexpr size_t HEAP_KEEPER_SLACK = 32u << 20;
constexpr int HEAP_KEEPER_PERIOD_MS = 1000;
bool heapKeeperStart(size_t slack = HEAP_KEEPER_SLACK, int periodMs = HEAP_KEEPER_PERIOD_MS);
// Stops the keeper and joins it. A give-back it is in is waited for at most
// waitMs (negative: until it ends); when that runs out the thread is left
// (false), and the process is to end without waiting for it (its std::thread
// is never destroyed). The next start waits for it first.
bool heapKeeperStop(int waitMs = -1);
// Any thread, without waiting and without a lock: the keeper looks now
// (a thread that freed much, such as a program's build). Nothing without a
// keeper.
void heapKeeperLookSoon();
// The keeper's give-back (tests: one that takes its time); nullptr: heapGiveBack.
void heapKeeperSetGiveBack(size_t (*giveBack)(size_t slack));
bool heapKeeperRunning();
// Bytes the keeper gave back since it started, and how many times.
size_t heapKeeperGivenBack();
int heapKeeperGiveBacks();
