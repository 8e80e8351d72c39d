// The freeze watchdog's pure parts, open to tests: the wedge classifier,
// the dump policy and the dump file name.
#pragma once
#include <cstddef>
#include <cstdint>

struct WedgeSample {
    uint64_t frame, exc_re, dirty_insns;
    uint32_t cur_fn, store_pc;
};

struct FreezeDumpPolicy {
    uint32_t automatic_dumps, failed_dumps, suppressed_events, quiet_ticks, event_kind, pending_class, failures_other,
        failures_hard, slot_used_other, slot_used_hard, event_active, healthy_ticks, refilled_other, refilled_hard;
};

enum WedgeKind : uint32_t {
    WEDGE_NONE = 0,
    WEDGE_HARD_FREEZE = 1,
    WEDGE_REENTRY_STORM = 2,
    WEDGE_SLOW_FRAMES = 3,
    WEDGE_FATAL = 4,
    WEDGE_SPIN_FREEZE = 5,
    WEDGE_REQUESTED = 6,
};

extern "C" {
uint32_t freeze_wedge_classify(const WedgeSample* window, uint32_t n, int32_t diversity,
                               int (*movie_test)(uint32_t frames));
int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int fatal);
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int written);
int freeze_dump_format_path(char* buf, size_t size, const char* label, long long wall, uint32_t seq);
const char* freeze_wedge_kind_name(uint32_t kind);
}
// PSX_DUMP_AT_FRAME's rule: digits only, at least 1, fits 64 bits; 0 otherwise.
uint64_t freeze_parse_dump_frame(const char* text);
// Writes one dump of the given kind now (the caller's thread); true when written.
bool freeze_dump_now(uint32_t kind);
