#include "debug/traces/starvation_ring.h"

namespace {
uint64_t s_total = 0;
}

void starvation_ring_reset() { s_total = 0; }

uint64_t starvation_ring_total() { return s_total; }

int starvation_ring_get(uint64_t seq, StarvationRecord* out) {
    // No recorder writes here: every record number lies outside the ring.
    (void)seq;
    (void)out;
    return 0;
}
