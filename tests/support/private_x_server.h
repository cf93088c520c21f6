// An X server of a test's own (Xvfb on a display it picks itself), for
// whole-program runs whose input must not be disturbed by other tests: CTest
// runs every GL test under one xvfb-run server, and a window another test
// maps there can take the keyboard focus or send the program leave and
// focus events between a test's clicks and keys.
#pragma once

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

class PrivateXServer {
public:
    PrivateXServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it takes connections
        // (nothing when it fails: the pipe closes).
        char buf[16] = {};
        size_t got = 0;
        while (pid_ > 0 && got < sizeof(buf) - 1) {
            const ssize_t n = read(fds[0], buf + got, sizeof(buf) - 1 - got);
            if (n <= 0)
                break;
            got += (size_t)n;
            if (memchr(buf, '\n', got))
                break;
        }
        close(fds[0]);
        if (got > 0 && buf[0] >= '0' && buf[0] <= '9')
            display_ = std::string(":") + std::to_string(atoi(buf));
    }
    ~PrivateXServer()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& display() const { return display_; } // empty: it did not start

private:
    pid_t pid_ = -1;
    std::string display_;
};
