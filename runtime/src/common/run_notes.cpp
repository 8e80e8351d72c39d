// What the reports read of the run, noted by whoever decides it: where an
// orderly exit was decided, whether the guest is held on purpose, and the
// host frames so far. Kept here, below every layer that notes or reads them.
#include <atomic>

#include "psx_exit_trace.h"

namespace {
const char* s_exit_origin = "unknown";
std::atomic<int32_t> s_held{0};
}  // namespace

extern "C" {

// Counted by the host frame; every recorder stamps its entries with it.
uint64_t s_frame_count = 0;

void psx_crash_trace_set_exit_origin(const char* origin) {
    if (origin) s_exit_origin = origin;
}

const char* psx_crash_trace_exit_origin(void) { return s_exit_origin; }

int freeze_heartbeat_set_paused(int paused) {
    s_held = paused ? 1 : 0;
    return s_held.load();
}

int freeze_heartbeat_paused(void) { return s_held.load(); }

}  // extern "C"
