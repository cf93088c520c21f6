// A wall clock for a test that waits on what it checks (a build that comes,
// a run that ends): it only stops a wait that would never end, so it is far
// longer than the slowest honest run, a two-core machine with a cold shader
// cache whose programs build for minutes. Nothing a test asserts may depend
// on it.
#pragma once

#include <chrono>

constexpr int RUNAWAY_GUARD_SECONDS = 900;

class RunawayGuard {
public:
    explicit RunawayGuard(int seconds = RUNAWAY_GUARD_SECONDS)
        : end_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)), seconds_(seconds)
    {
    }

    bool expired() const { return std::chrono::steady_clock::now() >= end_; }
    // Milliseconds until it expires (0 once it has).
    int remainingMs() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ -
                                                                                std::chrono::steady_clock::now());
        return left.count() > 0 ? (int)left.count() : 0;
    }
    int seconds() const { return seconds_; }

private:
    std::chrono::steady_clock::time_point end_;
    int seconds_;
};
