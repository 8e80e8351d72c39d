// psxv-dev: the developer tool. Subcommands register themselves; this file
// only finds and runs the one named on the command line.
#include "psxv_dev.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>

#include "common/face_check.h"

namespace {
struct Entry {
    const char* usage;
    PsxvDevFn fn;
};

std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> r;
    return r;
}

void print_usage(FILE* f) {
    std::fprintf(f, "usage: psxv-dev <command> [arguments]\n\ncommands:\n");
    for (const auto& [name, e] : registry()) std::fprintf(f, "  %s\n", e.usage);
}
}  // namespace

PsxvDevCommand::PsxvDevCommand(const char* name, const char* usage, PsxvDevFn fn) {
    registry()[name] = Entry{usage, fn};
}

int psxv_dev_usage_error(const std::string& message) {
    std::fprintf(stderr, "psxv-dev: %s\n", message.c_str());
    return 2;
}

int main(int argc, char** argv) {
    if (const int status = face_check_run_if_asked(); status >= 0) return status;
    // A write past the file-size limit fails as a full disk does, and its writer says so and cleans up.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
        print_usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    auto it = registry().find(argv[1]);
    if (it == registry().end()) {
        std::fprintf(stderr, "psxv-dev: unknown command '%s'\n", argv[1]);
        print_usage(stderr);
        return 2;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("usage: psxv-dev %s\n", it->second.usage);
        return 0;
    }
    return it->second.fn(args);
}
