// The starvation watchdog's ring: what the machine recorded when a device
// waited too long on its feeder. Nothing in this build records into it, so
// the ring stays empty; its reader and its reset at boot keep their shape.
#pragma once
#include <cstdint>

struct StarvationRecord {
    uint64_t seq;
    uint64_t cyc;
    uint64_t us;
    uint32_t kind;
    uint32_t func;
    uint32_t store_pc;
    uint32_t in_exc;
};

void starvation_ring_reset();
uint64_t starvation_ring_total();
// Record number seq into out; 0 when the ring does not hold it.
int starvation_ring_get(uint64_t seq, StarvationRecord* out);
