// A wall clock for a test that waits on what it checks (a build that comes,
// a run that ends): it only stops a wait that would never end, so it is far
// longer than the slowest honest run, a two-core machine with a cold shader
// cache whose programs build for minutes. Nothing a test asserts may depend
// on it.
//
// Every such limit in the tests goes through runawayGuardSeconds(), which
// multiplies it by the factor in the environment's KESTA_TEST_GUARD_SCALE
// (a decimal number such as "3" or "1.5"; KESTA_TEST_GUARD_SCALE_DEFAULT
// when unset or unreadable): a loaded machine, a sanitizer build or a
// slower renderer stretches every guard at once. CTest's own limit of each
// test scales with the same variable (tests/CMakeLists.txt).
#pragma once

#include <chrono>

// A whole-program run's guard before the scale, and the default scale in
// thousandths (tests/CMakeLists.txt sets both).
extern const int RUNAWAY_GUARD_SECONDS;
extern const int RUNAWAY_GUARD_SCALE_DEFAULT_MILLI;

// The factor a text gives, in thousandths: digits with an optional
// fraction (only its first three digits count), above 0 and at most 1000.
// -1 for anything else (the default applies then).
int runawayGuardScaleParse(const char* text);
// The factor in force, in thousandths (the environment read each time; an
// unreadable value is reported on stderr once).
int runawayGuardScaleMilli();
// seconds times the factor in force, rounded up.
int runawayGuardSeconds(int seconds);

class RunawayGuard {
public:
    // seconds before the scale.
    explicit RunawayGuard(int seconds = RUNAWAY_GUARD_SECONDS)
        : seconds_(runawayGuardSeconds(seconds)),
          end_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds_))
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
    // The limit in force (scaled).
    int seconds() const { return seconds_; }

private:
    int seconds_;
    std::chrono::steady_clock::time_point end_;
};
