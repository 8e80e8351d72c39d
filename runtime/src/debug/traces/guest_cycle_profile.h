// The guest cycle profile: samples of where the guest runs, taken in guest
// time by the device catch-up and kept in one ring for the whole run.
#pragma once
#include <cstdint>

constexpr uint32_t GCP_CAPACITY = 0x80000u;

struct GuestCycleSample {
    uint64_t cycle;
    uint32_t frame, block, fn, ra, native, disp, weight;
    uint8_t phase, flags;
};

extern "C" void gcp_record(uint64_t cycle, uint32_t weight);
// Reads PSX_GCP_PERIOD (default 4096, 0 off) and installs the hook; the period.
int guest_cycle_profile_install(void);
int guest_cycle_profile_period(void);
uint64_t guest_cycle_profile_total(void);
int guest_cycle_profile_capacity(void);
uint64_t guest_cycle_profile_oldest(void);
// 1 and the sample while seq is held, else 0.
int guest_cycle_profile_get(uint64_t seq, GuestCycleSample* out);
// The held samples of frames [frame_lo, frame_hi] as CSV, to a new file of
// the diagnostics folder; 0 when it cannot be opened.
int guest_cycle_profile_write_csv(const char* path, uint32_t frame_lo, uint64_t frame_hi, uint64_t* rows,
                                  uint64_t* weight);
