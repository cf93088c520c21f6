// A program run in a child process under limits, for work that may crash
// or run away and must not take the program with it (a GL driver's compiler
// on a performer's shader). The child gets limits on its address space, its
// CPU time and core files (setrlimit, set before its program runs), its input
// through a pipe and its output through another; the caller moves it on
// without ever blocking (limitedChildPoll, e.g. once a frame) and stops it by
// a wall clock of its own. A child that is killed is never waited for: a
// thread of this module's reaps it as soon as it has ended; when the thread that started it ends (the program quits
// or crashes), the child is killed. A child may also serve many requests:
// started with `persistent`, its input stays open for what the caller
// sends it later (limitedChildSend, with a descriptor too), and its output
// is kept for the caller to take, never dropped. A child belongs to the
// thread that starts it: several threads may each run their own.
#pragma once

#include <cstddef>
#include <string>

struct LimitedChildLimits {
    int addressSpaceMb = 0; // RLIMIT_AS in MB (0: none): allocations past it fail
    int cpuSeconds = 0;     // RLIMIT_CPU soft limit (0: none): SIGXCPU ends the child past it
    int cpuHardSeconds = 0; // RLIMIT_CPU hard limit (0: a second past the soft one): SIGKILL past
                            // it; the child may raise its own soft limit up to it
    double wallSeconds = 0; // limitedChildPoll kills a child running longer than this (0: never)
    // Its input stays open after what the start gave it, and what it writes
    // is kept until the caller takes it from `output` (no more than
    // LIMITED_CHILD_OUTPUT_CAP bytes are read ahead; the rest waits in the pipe).
    bool persistent = false;
};

enum LimitedChildState {
    LIMITED_CHILD_NONE = 0, // never started, or the start failed
    LIMITED_CHILD_RUNNING,
    LIMITED_CHILD_EXITED,    // it ended by itself: exitCode
    LIMITED_CHILD_SIGNALLED, // a signal ended it: signal (SIGXCPU past its CPU soft limit, SIGKILL past the hard one)
    LIMITED_CHILD_TIMED_OUT, // it ran past its wall clock and was killed
    LIMITED_CHILD_KILLED,    // limitedChildKill stopped it
};

// What a child writes is kept up to this many bytes (the rest is read and dropped).
constexpr size_t LIMITED_CHILD_OUTPUT_CAP = 16384;

struct LimitedChild {
    int pid = -1;
    int inFd = -1;      // our end of its standard input (non-blocking); -1 once all input is written
    int outFd = -1;     // our end of its standard output (non-blocking); -1 once it is closed
    std::string input;  // what it is given on its standard input (persistent: what is still to write)
    size_t written = 0; // bytes of input written so far
    bool persistent = false;
    std::string output;   // what it wrote, at most LIMITED_CHILD_OUTPUT_CAP bytes
    double started = 0.0; // the caller's clock at the start (seconds)
    double wallSeconds = 0.0;
    int state = LIMITED_CHILD_NONE; // LimitedChildState
    int exitCode = -1;              // when EXITED
    int signal = 0;                 // when SIGNALLED
    char error[128] = {};           // why the start failed
};

// Starts argv[0] (a path; argv ends with nullptr) with the process's
// environment, the limits set, input waiting on its standard input and its
// standard output in a pipe (its standard error is ours). now: the caller's
// clock in seconds. False, with the reason in child.error, when the program
// is missing or not executable, or the pipes or the process cannot be made.
bool limitedChildStart(LimitedChild& child, const char* const* argv, const LimitedChildLimits& limits,
                       std::string input, double now);

// Moves the child on without blocking: writes what its input pipe takes,
// reads what it wrote, notes its end, and kills it once now passes its wall
// clock. True while it runs.
bool limitedChildPoll(LimitedChild& child, double now);

// A persistent child: more input, written now as far as its socket takes
// it, the rest by the next calls. False when the child does not run.
bool limitedChildSend(LimitedChild& child, const char* data, size_t size);
// The same, with the descriptor fd passed along with the first byte of data
// (the child receives it with recvmsg; fd itself stays the caller's). Only
// once everything sent before is written: false meanwhile (try again
// later), and when the child does not run or the socket refuses it.
bool limitedChildSendFd(LimitedChild& child, int fd, const char* data, size_t size);
// Bytes of input not yet written.
size_t limitedChildUnwritten(const LimitedChild& child);

// Blocks until one of the running children writes or ends, or timeoutMs
// passed (0: at once). For callers that have nothing else to do meanwhile.
void limitedChildWait(LimitedChild* const* children, int count, int timeoutMs);

// Stops a running child at once (SIGKILL) without waiting for it; its
// pipes are closed and it is reaped as soon as it has ended.
void limitedChildKill(LimitedChild& child);

// Children killed and not yet reaped (tests).
int limitedChildUnreaped();

// What a running child has used so far: CPU seconds of all its threads
// (negative when it does not run), and its resident memory in MB (0 then):
// all of it, and its proportional share (the pages it shares with other
// processes, the libraries it has in common with the program, counted in
// part). A stopped child's CPU time stands still.
double limitedChildCpuSeconds(const LimitedChild& child);
int limitedChildResidentMb(const LimitedChild& child);
int limitedChildProportionalMb(const LimitedChild& child);
// Whether a running child is stopped (a stop signal, a tracer): it does
// nothing until something outside it lets it go on.
bool limitedChildStopped(const LimitedChild& child);
// Its address space in MB (0 when it does not run).
int limitedChildAddressSpaceMb(const LimitedChild& child);
// CPU seconds of all the threads of a process of this program's (one it
// started by other means too), negative when it is gone.
double processCpuSeconds(int pid);
