// A shell command run by the scripts' tests: what it printed on standard
// output and standard error together, and how it ended.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct CommandResult {
    int status;         // its exit status; -1 when it did not start or did not exit
    std::string output; // both streams as printed
};

inline CommandResult runCommand(const std::string& command)
{
    CommandResult r{-1, ""};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
