/*
 * Runs a function in a forked child and collects its output and how it ended. Both output streams
 * share one pipe, which the parent reads until the writers close it or the guard's time is up;
 * only then does it wait for the child. Waiting first could hang, as a child that fills the pipe
 * blocks until someone reads.
 */
#include "support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

// Present in sanitizer builds only.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

ChildResult runInChild(const std::function<int()>& fn, const char* workDir, int guardSeconds)
{
    ChildResult result;
    int fds[2];
    // Here and after a failed fork the result keeps exitCode -1 with signal 0, a pair no finished
    // child gives.
    if (pipe(fds) != 0)
        return result;
    // Text still buffered at the fork would be copied into the child and turn up in its output.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        if (workDir && chdir(workDir) != 0)
            _exit(126);
        int rc = fn();
        // _exit skips the leak check at exit: run it here, so a sanitizer
        // build checks the child's whole run too.
        if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check()) {
            fprintf(stderr, "[child] leaks found\n");
            rc = 23;
        }
        // _exit does not flush stdio, so buffered text would be lost.
        fflush(stdout);
        fflush(stderr);
        _exit(rc);
    }
    // While the parent holds a write end, read never reports the end of the pipe.
    close(fds[1]);
    const RunawayGuard guard(guardSeconds);
    char buf[4096];
    bool killed = false;
    for (;;) {
        pollfd p = {fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, guard.remainingMs());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            // (A program the child started may hold the pipe open too: the
            // reading ends here.)
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.output.append(buf, (size_t)n);
    }
    close(fds[0]);
    if (killed)
        result.output += "\n[child] still running after " + std::to_string(guard.seconds()) +
                         " s of wall time: killed as a run that never ends\n";
    int status = 0;
    // A killed child is collected here too, which is how signal becomes SIGKILL.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}
