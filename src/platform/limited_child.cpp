#include "platform/limited_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

// Children killed and not yet reaped. The reaper, a thread started at the
// first kill, reaps each as soon as it has ended (a look every
// REAP_LOOK_MS while any is left), so none stays a zombie and none is ever
// waited for by the thread that killed it; each later call of this module
// reaps too. Under the reaper's mutex (children of several threads); never
// destroyed, since the reaper waits on it to the end of the process.
constexpr int UNREAPED_CAPACITY = 64;
constexpr int REAP_LOOK_MS = 10;
struct Reaper {
    std::mutex mutex;
    std::condition_variable wake;
    bool started = false;
    int unreaped[UNREAPED_CAPACITY];
    int count = 0;
};
Reaper& s_reaper = *new Reaper;

// Reaps the killed children that have ended (under the reaper's mutex).
void reapKilledLocked()
{
    Reaper& r = s_reaper;
    for (int k = 0; k < r.count;) {
        int status = 0;
        const pid_t got = waitpid(r.unreaped[k], &status, WNOHANG);
        if (got == r.unreaped[k] || (got < 0 && errno == ECHILD))
            r.unreaped[k] = r.unreaped[--r.count];
        else
            k++;
    }
}

void reapKilled()
{
    std::lock_guard<std::mutex> lock(s_reaper.mutex);
    reapKilledLocked();
}

void reaperMain()
{
    Reaper& r = s_reaper;
    pthread_setname_np(pthread_self(), "kesta-reaper");
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        r.wake.wait(lock, [&] { return r.count > 0; });
        reapKilledLocked();
        if (r.count > 0)
            r.wake.wait_for(lock, std::chrono::milliseconds(REAP_LOOK_MS));
    }
}

// A killed child for the reaper (it may have ended already).
void reapSoon(int pid)
{
    Reaper& r = s_reaper;
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.count < UNREAPED_CAPACITY)
        r.unreaped[r.count++] = pid;
    if (!r.started) {
        // (it lasts as long as the process: nothing joins it)
        r.started = true;
        std::thread(reaperMain).detach();
    }
    r.wake.notify_all();
}

void closeFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Reads what the child wrote until its pipe is empty or closed (a
// persistent child: until the kept output is full).
void readOutput(LimitedChild& c)
{
    char buf[4096];
    while (c.outFd >= 0) {
        size_t want = sizeof buf;
        if (c.persistent) {
            want = LIMITED_CHILD_OUTPUT_CAP > c.output.size() ? LIMITED_CHILD_OUTPUT_CAP - c.output.size() : 0;
            if (want == 0)
                return;
            want = want < sizeof buf ? want : sizeof buf;
        }
        const ssize_t n = read(c.outFd, buf, want);
        if (n > 0) {
            const size_t room = LIMITED_CHILD_OUTPUT_CAP - c.output.size();
            c.output.append(buf, (size_t)n < room ? (size_t)n : room);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        closeFd(c.outFd); // its end: closed, or an error
    }
}

// Writes what its input takes now; once all is written its input ends.
void writeInput(LimitedChild& c)
{
    while (c.inFd >= 0 && c.written < c.input.size()) {
        const ssize_t n = send(c.inFd, c.input.data() + c.written, c.input.size() - c.written,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.written += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        closeFd(c.inFd); // it stopped reading (gone, or closed its input)
        return;
    }
    if (c.inFd >= 0 && c.written >= c.input.size()) {
        if (c.persistent) {
            c.input.clear(); // (its room stays for what comes next)
            c.written = 0;
            return;
        }
        shutdown(c.inFd, SHUT_WR);
        closeFd(c.inFd);
    }
}

void setLimit(int resource, rlim_t soft, rlim_t hard)
{
    struct rlimit r;
    r.rlim_cur = soft;
    r.rlim_max = hard;
    setrlimit(resource, &r);
}

// What the child needs, made ready before it exists.
struct ChildSetup {
    rlim_t as, cpu, cpuHard;
    int in, out; // its ends of the socket and the pipe
    pid_t parent;
    char* const* argv;
};

// The child, between vfork and its program: system calls only (it shares
// the program's memory until then).
[[noreturn]] void runChild(const ChildSetup& s)
{
    // Default actions for every signal the program handles (and for
    // SIGPIPE and SIGXCPU, which the limits and the pipes use), then none
    // blocked: nothing of ours goes with it.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; sig++) {
        struct sigaction old;
        if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &old) != 0)
            continue;
        if (old.sa_handler != SIG_DFL && (old.sa_handler != SIG_IGN || sig == SIGPIPE || sig == SIGXCPU))
            sigaction(sig, &dfl, nullptr);
    }
    setLimit(RLIMIT_AS, s.as, s.as);
    setLimit(RLIMIT_CPU, s.cpu, s.cpuHard);
    setLimit(RLIMIT_CORE, 0, 0);
    // It ends with the program, however the program ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != s.parent)
        _exit(127);
    if (dup2(s.in, STDIN_FILENO) < 0 || dup2(s.out, STDOUT_FILENO) < 0)
        _exit(127);
    close_range(3, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(s.argv[0], s.argv, environ);
    _exit(127);
}

} // namespace

bool limitedChildStart(LimitedChild& c, const char* const* argv, const LimitedChildLimits& limits, std::string input,
                       double now)
{
    reapKilled();
    c = LimitedChild();
    if (!argv || !argv[0] || access(argv[0], X_OK) != 0) {
        const bool there = argv && argv[0] && errno == EACCES;
        snprintf(c.error, sizeof c.error, "%s", there ? "not executable" : "missing");
        return false;
    }
    // Its input through a socket (a write after the child has gone fails
    // without a SIGPIPE), its output through a pipe.
    int in[2], out[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        snprintf(c.error, sizeof c.error, "no socket: %s", strerror(errno));
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        snprintf(c.error, sizeof c.error, "no pipe: %s", strerror(errno));
        close(in[0]);
        close(in[1]);
        return false;
    }
    // Everything the child needs is ready before it is made: it only makes
    // system calls until it runs the program.
    ChildSetup setup;
    setup.as = limits.addressSpaceMb > 0 ? (rlim_t)limits.addressSpaceMb * 1024 * 1024 : RLIM_INFINITY;
    setup.cpu = limits.cpuSeconds > 0 ? (rlim_t)limits.cpuSeconds : RLIM_INFINITY;
    // (A hard limit equal to the soft one would kill it before SIGXCPU came.)
    setup.cpuHard = limits.cpuSeconds <= 0                      ? RLIM_INFINITY
                    : limits.cpuHardSeconds > limits.cpuSeconds ? (rlim_t)limits.cpuHardSeconds
                                                                : setup.cpu + 1;
    setup.in = in[1];
    setup.out = out[1];
    setup.parent = getpid();
    setup.argv = const_cast<char* const*>(argv);
    // vfork: the program's pages are shared until the child runs its
    // program, not copied (a fork of the program took up to half a second
    // of the frame). No handler of ours may run in the child meanwhile:
    // every signal is blocked around it.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = vfork();
    if (pid == 0)
        runChild(setup);
    const int why = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (pid < 0) {
        snprintf(c.error, sizeof c.error, "no process: %s", strerror(why));
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        return false;
    }
    close(in[1]);
    close(out[1]);
    c.pid = pid;
    c.inFd = in[0];
    c.outFd = out[0];
    fcntl(c.inFd, F_SETFL, fcntl(c.inFd, F_GETFL) | O_NONBLOCK);
    fcntl(c.outFd, F_SETFL, fcntl(c.outFd, F_GETFL) | O_NONBLOCK);
    c.input = std::move(input);
    c.persistent = limits.persistent;
    c.started = now;
    c.wallSeconds = limits.wallSeconds;
    c.state = LIMITED_CHILD_RUNNING;
    writeInput(c);
    return true;
}

bool limitedChildPoll(LimitedChild& c, double now)
{
    reapKilled();
    if (c.state != LIMITED_CHILD_RUNNING)
        return false;
    writeInput(c);
    readOutput(c);
    int status = 0;
    pid_t r;
    while ((r = waitpid(c.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == c.pid) {
        readOutput(c); // what it wrote before it ended
        closeFd(c.inFd);
        closeFd(c.outFd);
        if (WIFSIGNALED(status)) {
            c.state = LIMITED_CHILD_SIGNALLED;
            c.signal = WTERMSIG(status);
        } else {
            c.state = LIMITED_CHILD_EXITED;
            c.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        c.pid = -1;
        return false;
    }
    if (r < 0) { // (not our child any more: someone else reaped it)
        closeFd(c.inFd);
        closeFd(c.outFd);
        c.state = LIMITED_CHILD_EXITED;
        c.pid = -1;
        return false;
    }
    if (c.wallSeconds > 0.0 && now - c.started > c.wallSeconds) {
        limitedChildKill(c);
        c.state = LIMITED_CHILD_TIMED_OUT;
        return false;
    }
    return true;
}

bool limitedChildSend(LimitedChild& c, const char* data, size_t size)
{
    if (c.state != LIMITED_CHILD_RUNNING || c.inFd < 0)
        return false;
    c.input.append(data, size);
    writeInput(c);
    return true;
}

bool limitedChildSendFd(LimitedChild& c, int fd, const char* data, size_t size)
{
    if (c.state != LIMITED_CHILD_RUNNING || c.inFd < 0 || size == 0)
        return false;
    writeInput(c);
    if (c.written < c.input.size())
        return false;
    char control[CMSG_SPACE(sizeof(int))];
    memset(control, 0, sizeof control);
    iovec iov{const_cast<char*>(data), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* cm = CMSG_FIRSTHDR(&msg);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    cm->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(cm), &fd, sizeof(int));
    ssize_t n;
    while ((n = sendmsg(c.inFd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    if (n < 0)
        return false; // (nothing of it went: the caller tries again later)
    // The descriptor went with the first byte; the rest follows as input.
    c.input.assign(data + n, size - (size_t)n);
    c.written = 0;
    writeInput(c);
    return true;
}

size_t limitedChildUnwritten(const LimitedChild& c) { return c.input.size() - c.written; }

void limitedChildWait(LimitedChild* const* children, int count, int timeoutMs)
{
    pollfd fds[32];
    int n = 0;
    for (int k = 0; k < count && n < 31; k++) {
        const LimitedChild* c = children[k];
        if (!c || c->state != LIMITED_CHILD_RUNNING)
            continue;
        if (c->outFd >= 0)
            fds[n++] = {c->outFd, POLLIN, 0};
        if (c->inFd >= 0 && c->written < c->input.size())
            fds[n++] = {c->inFd, POLLOUT, 0}; // (room for what is still to write)
    }
    if (n == 0 && timeoutMs <= 0)
        return;
    while (poll(fds, (nfds_t)n, timeoutMs) < 0 && errno == EINTR) {
    }
}

void limitedChildKill(LimitedChild& c)
{
    if (c.state != LIMITED_CHILD_RUNNING)
        return;
    kill(c.pid, SIGKILL);
    closeFd(c.inFd);
    closeFd(c.outFd);
    int status = 0;
    if (waitpid(c.pid, &status, WNOHANG) == 0)
        reapSoon(c.pid);
    c.pid = -1;
    c.state = LIMITED_CHILD_KILLED;
}

int limitedChildUnreaped()
{
    std::lock_guard<std::mutex> lock(s_reaper.mutex);
    reapKilledLocked();
    return s_reaper.count;
}

double limitedChildCpuSeconds(const LimitedChild& c)
{
    if (c.state != LIMITED_CHILD_RUNNING)
        return -1.0;
    return processCpuSeconds(c.pid);
}

namespace {

// The fields of /proc/<pid>/stat after the process's name, from its state
// on (nullptr when the process is gone).
const char* procStatFields(int pid, char (&stat)[1024])
{
    if (pid <= 0)
        return nullptr;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = fopen(path, "r");
    if (!f)
        return nullptr;
    const size_t n = fread(stat, 1, sizeof stat - 1, f);
    fclose(f);
    stat[n] = '\0';
    const char* p = strrchr(stat, ')'); // (the name may hold spaces)
    return p && p[1] == ' ' ? p + 2 : nullptr;
}

} // namespace

double processCpuSeconds(int pid)
{
    char stat[1024];
    const char* fields = procStatFields(pid, stat);
    unsigned long utime = 0, stime = 0;
    if (!fields || sscanf(fields, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1.0;
    const long ticks = sysconf(_SC_CLK_TCK);
    return (double)(utime + stime) / (double)(ticks > 0 ? ticks : 100);
}

bool limitedChildStopped(const LimitedChild& c)
{
    char stat[1024];
    const char* fields = c.state == LIMITED_CHILD_RUNNING ? procStatFields(c.pid, stat) : nullptr;
    return fields && (fields[0] == 'T' || fields[0] == 't');
}

namespace {

// A running child's size and resident memory in MB (/proc/<pid>/statm);
// false when it does not run.
bool childStatm(const LimitedChild& c, int* sizeMb, int* residentMb)
{
    *sizeMb = *residentMb = 0;
    if (c.state != LIMITED_CHILD_RUNNING || c.pid <= 0)
        return false;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/statm", c.pid);
    FILE* f = fopen(path, "r");
    if (!f)
        return false;
    long size = 0, resident = 0;
    const bool ok = fscanf(f, "%ld %ld", &size, &resident) == 2;
    fclose(f);
    const long pageKb = sysconf(_SC_PAGESIZE) / 1024;
    *sizeMb = ok ? (int)(size * pageKb / 1024) : 0;
    *residentMb = ok ? (int)(resident * pageKb / 1024) : 0;
    return ok;
}

} // namespace

int limitedChildResidentMb(const LimitedChild& c)
{
    int size, resident;
    childStatm(c, &size, &resident);
    return resident;
}

int limitedChildAddressSpaceMb(const LimitedChild& c)
{
    int size, resident;
    childStatm(c, &size, &resident);
    return size;
}

int limitedChildProportionalMb(const LimitedChild& c)
{
    if (c.state != LIMITED_CHILD_RUNNING || c.pid <= 0)
        return 0;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", c.pid);
    FILE* f = fopen(path, "r");
    if (!f)
        return limitedChildResidentMb(c);
    char line[128];
    unsigned long kb = 0;
    bool found = false;
    while (!found && fgets(line, sizeof line, f))
        found = sscanf(line, "Pss: %lu kB", &kb) == 1;
    fclose(f);
    return found ? (int)(kb / 1024) : limitedChildResidentMb(c);
}
