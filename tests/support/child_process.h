// Running code in a child process and capturing what it prints: for tests of
// whole-program behaviour (start-up, shutdown, exit codes) that must not take
// the test program down with them.
#pragma once

#include <functional>
#include <string>

#include "support/runaway_guard.h"

struct ChildResult {
    int exitCode = -1;  // the child's exit status, -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, 0 when it exited
    std::string output; // everything it wrote to stdout and stderr, interleaved
};

// Forks; the child changes into workDir (when not null), sends stdout and
// stderr into a pipe, runs fn and exits with its result (23 when a sanitizer
// build finds leaks after fn, with the report in the output). The parent
// reads the pipe to the end and waits for the child. A child still running
// after guardSeconds of wall time, scaled (a run that never ends: see
// support/runaway_guard.h), is killed; its output then ends with a line
// saying so, and signal is SIGKILL.
ChildResult runInChild(const std::function<int()>& fn, const char* workDir = nullptr,
                       int guardSeconds = RUNAWAY_GUARD_SECONDS);
