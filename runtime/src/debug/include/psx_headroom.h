// Headroom counters: how much host work the guest costs per frame. The
// counters live in the subsystems that do the work; this record gathers 120
// of them, and a ring keeps the per-frame deltas of the last 4096 frames.
// Built in runtime/src/debug. Emulation thread only.
#pragma once
#include <cstdint>

extern "C" {

constexpr int HEADROOM_COUNTERS = 120;

struct HeadroomRecord {
    uint64_t seq;        // record number (0 in a live snapshot)
    uint64_t frame;      // host frame counter when taken
    uint64_t cycles;     // guest cycle count when taken
    uint64_t resets[2];  // bit i: counter i went backwards since the frame before
    uint64_t counts[HEADROOM_COUNTERS];
};
static_assert(sizeof(HeadroomRecord) == 1000);

// Running totals of every counter, read from their sources now.
void psx_headroom_totals(HeadroomRecord* out);
// Once per host frame: the increase of every counter since the last call.
void psx_headroom_record_frame(void);
uint64_t psx_headroom_sequence(void);
// Record seq while it is held (1), else 0.
int psx_headroom_get(uint64_t seq, HeadroomRecord* out);
int psx_headroom_enabled(void);
const char* psx_headroom_name(int index);

}  // extern "C"
