/*
 * Turns termination signals into either an immediate exit or an SDL quit event. The handler only
 * writes a byte to a pipe; a thread blocked on the read end does the logging, exiting and event
 * pushing, which a signal handler must not do. quitSignalsTakingInput raises the flag that
 * switches from exit to event. quitSignalsRemove stops the thread by closing the write end.
 */
#include "app/quit_signals.h"

#include <SDL.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "platform/platform.h"

namespace {

const int QUIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

int s_pipe[2] = {-1, -1};         // the handler writes the signal's number, the thread reads it
std::thread s_thread;             // acts on the signals
std::atomic<bool> s_input{false}; // the frame loop takes input (quitSignalsTakingInput)
std::atomic<bool> s_received{false};

// Runs in signal context, so it keeps to write and restores errno, which the interrupted code may
// be about to read.
void onSignal(int sig)
{
    const int saved = errno;
    const unsigned char b = (unsigned char)sig;
    if (s_pipe[1] >= 0 && write(s_pipe[1], &b, 1) < 0) {
        // (a full pipe already holds a quit)
    }
    errno = saved;
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

void watch(int fd)
{
    pthread_setname_np(pthread_self(), "kesta-signals");
    for (;;) {
        unsigned char b = 0;
        const ssize_t n = read(fd, &b, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the write end closed: the program is ending
        char why[64];
        snprintf(why, sizeof why, "%s", signalName(b));
        if (!s_input.load())
            quitDuringStartup(why);
        SDL_Event quit;
        memset(&quit, 0, sizeof(quit));
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        // Later signals still push a quit event; the exchange limits the log line to the first.
        if (!s_received.exchange(true))
            logInfo(LOG_CH_APP, "[KESTA] %s: quitting\n", why);
    }
    close(fd);
}

} // namespace

void quitSignalsInstall()
{
    if (s_thread.joinable())
        return;
    if (pipe2(s_pipe, O_CLOEXEC) != 0) {
        logWarn(LOG_CH_APP, "[KESTA] No pipe for the quit signals (%s): they end the program as usual\n",
                strerror(errno));
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    // A full pipe must not block the interrupted thread inside the handler. The read end stays
    // blocking for the watcher.
    fcntl(s_pipe[1], F_SETFL, O_NONBLOCK);
    s_input = false;
    s_received = false;
    s_thread = std::thread(watch, s_pipe[0]);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : QUIT_SIGNALS)
        sigaction(sig, &sa, nullptr);
}

void quitSignalsTakingInput() { s_input = true; }

bool quitSignalsReceived() { return s_received.load(); }

void quitSignalsRemove()
{
    if (!s_thread.joinable())
        return;
    // Default handling returns before the pipe goes away. Closing the write end makes read return
    // 0, so the thread leaves its loop and the join can finish; the thread itself closes the read
    // end.
    for (int sig : QUIT_SIGNALS)
        signal(sig, SIG_DFL);
    const int fd = s_pipe[1];
    s_pipe[1] = -1;
    close(fd);
    s_thread.join();
    s_pipe[0] = -1;
    s_input = false;
}

void quitDuringStartup(const char* why)
{
    logInfo(LOG_CH_APP, "[KESTA] %s during start-up: nothing to save yet, ending now\n", why);
    platformEndNow(0);
}
