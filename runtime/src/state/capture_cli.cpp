#include "state/capture_cli.h"

#include <cstdio>
#include <cstring>

extern "C" {
const char* g_replay_cli_path = nullptr;
const char* g_replay_cli_verdict = nullptr;
int g_replay_cli_fast = 0;
}

namespace {

constexpr int kCaptureSizeMin = 64;
constexpr int kCaptureSizeMax = 16384;

struct CaptureCliState {
    int requested = 0;
};
CaptureCliState s_capture_cli;

constexpr const char* kCaptureOptions[] = {
    "--capture-out", "--capture-size", "--capture-from", "--capture-to",   "--capture-every", "--capture-format",
    "--capture-wav", "--input-script", "--load-state",   "--exit-at-frame",
};

bool known_option(const char* a) {
    for (const char* o : kCaptureOptions)
        if (!std::strcmp(a, o)) return true;
    return false;
}

bool size_ok(const char* v) {
    int w = 0, h = 0;
    if (std::sscanf(v, "%dx%d", &w, &h) != 2) return false;
    return w >= kCaptureSizeMin && w <= kCaptureSizeMax && h >= kCaptureSizeMin && h <= kCaptureSizeMax;
}

}  // namespace

extern "C" {

int psx_capture_parse_arg(int argc, char** argv, int* index) {
    const char* a = argv[*index];
    bool capture_prefix = !std::strncmp(a, "--capture-", 10);
    if (!capture_prefix && !known_option(a)) return 0;
    if (*index + 1 >= argc) {
        std::printf("psxvantro capture: %s needs a value\n", a);
        return 0;
    }
    if (!known_option(a)) {
        std::printf("psxvantro capture: unknown option %s\n", a);
        return 0;
    }
    const char* v = argv[*index + 1];
    if (!std::strcmp(a, "--capture-size") && !size_ok(v)) {
        std::printf("psxvantro capture: bad --capture-size '%s' (want WxH)\n", v);
        return 0;
    }
    // Any capture option makes this an offline capture run.
    s_capture_cli.requested = 1;
    ++*index;
    return 1;
}

int psx_capture_requested(void) { return s_capture_cli.requested; }

void psx_capture_cli_reset(void) {
    s_capture_cli = {};
    g_replay_cli_path = g_replay_cli_verdict = nullptr;
    g_replay_cli_fast = 0;
}

}  // extern "C"
