// Work a test holds inside one of the program's threads (a file's parse, a
// picture's decode, a give-back) until it lets it go, or the runaway guard
// runs out: a thread that is busy for as long as the test needs, without a
// sleep or a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/runaway_guard.h"

class HeldWork {
public:
    // On the working thread: says it is in, and waits to be let go.
    void hold()
    {
        const RunawayGuard guard;
        std::unique_lock<std::mutex> lock(mutex_);
        held_++;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::milliseconds(guard.remainingMs()), [this] { return letGo_; });
    }
    // On the test's thread: waits until count holds are in (false when the
    // guard ran out first).
    bool waitHeld(int count = 1)
    {
        const RunawayGuard guard;
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(guard.remainingMs()),
                                 [this, count] { return held_ >= count; });
    }
    void letGo()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            letGo_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool letGo_ = false;
};
