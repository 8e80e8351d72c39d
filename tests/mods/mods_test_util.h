// Helpers shared by the mod package tests: scratch folders, files and
// running the developer tool or a shell command with its output.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "../config/config_test_util.h"

namespace mods_test {

using config_test::read_file;
using config_test::TempDir;

// While it lives, this process cannot make any file longer than 0 bytes:
// every save fails at its write, as on a full disk.
struct FileSizeLimitZero {
    rlimit old{};
    void (*handler)(int) = nullptr;
    FileSizeLimitZero() {
        ::getrlimit(RLIMIT_FSIZE, &old);
        handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = old;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FileSizeLimitZero() {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, handler);
    }
};

// Writes a file, creating its folders first.
inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    config_test::write_file(p, bytes);
}

struct RunResult {
    int status = -1;
    std::string out;
};

// Runs a shell command; standard error joins standard output.
inline RunResult run(const std::string& command) {
    RunResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::string quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline RunResult dev(const std::string& args) { return run(std::string(PSXV_DEV_BIN) + " " + args); }

// A small valid feature-style manifest for package id at version.
inline std::string basic_manifest(const std::string& id, const std::string& version, const std::string& extra = "") {
    return "format_version = 14\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Demo\"\n" +
        "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n" + extra;
}

}  // namespace mods_test
