// Running the tools from a test: exit status and everything printed.
#pragma once
#include <cstdio>
#include <string>
#include <sys/wait.h>

struct ShellRun {
    int status;
    std::string out;
};

inline ShellRun shell_run(const std::string& cmd) {
    ShellRun r{-1, {}};
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}
