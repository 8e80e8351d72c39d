#include "state/capture_cli.h"

#include <cstring>

extern "C" {
const char* g_replay_cli_path = nullptr;
const char* g_replay_cli_verdict = nullptr;
int g_replay_cli_fast = 0;
}

namespace {
int s_capture_requested = 0;

struct CaptureOption {
    const char* name;
    bool has_value;
};
constexpr CaptureOption kCaptureOptions[] = {
    {"--capture-out", true},  {"--capture-size", true},   {"--capture-from", true},
    {"--capture-to", true},   {"--capture-every", true},  {"--capture-format", true},
    {"--capture-wav", true},  {"--input-script", true},   {"--load-state", true},
    {"--exit-at-frame", true},
};
}  // namespace

extern "C" {

int psx_capture_parse_arg(int argc, char** argv, int* index) {
    const char* a = argv[*index];
    for (const auto& o : kCaptureOptions) {
        if (std::strcmp(a, o.name)) continue;
        if (o.has_value && *index + 1 >= argc) return 0;
        if (!std::strcmp(a, "--capture-out")) s_capture_requested = 1;
        if (o.has_value) ++*index;
        return 1;
    }
    return 0;
}

int psx_capture_requested(void) { return s_capture_requested; }

void psx_capture_cli_reset(void) {
    s_capture_requested = 0;
    g_replay_cli_path = g_replay_cli_verdict = nullptr;
    g_replay_cli_fast = 0;
}

}  // extern "C"
