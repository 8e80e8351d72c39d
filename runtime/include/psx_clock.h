// The device clock and catch-up scheduler. Built in runtime/src/core/clock.cpp.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

constexpr uint32_t PSX_CPU_HZ = 33868800u;

extern uint64_t psx_cycle_count;
extern uint64_t psx_next_service_cycle;
extern int32_t psx_in_device_service;
extern uint32_t g_psx_cyc_batch;
extern uint32_t g_psx_cyc_batch_limit;
extern uint32_t g_psx_gcs_recip_q16;
extern uint32_t g_psx_gcs_frac;

uint64_t psx_get_cycle_count(void);
void psx_devices_service_to_now(void);
void psx_cyc_batch_flush(void);
void psx_advance_cycles_slow(uint32_t n);
// Charges n guest cycles (scaled by the guest cycle scale) and services devices when due.
void psx_cyc_charge(uint32_t n);
void psx_cycles_reset_for_boot(void);

uint64_t psx_muldiv_set(CPUState* cpu, uint32_t latency);
void psx_muldiv_stall(CPUState* cpu);
uint32_t psx_mult_latency_s(int32_t rs);
uint64_t psx_gte_set(CPUState* cpu, uint32_t cycles);
void psx_gte_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, uint32_t reg);
uint32_t psx_gte_cmd_latency(uint32_t command);

// Video standard of the frame timing (NTSC until told otherwise).
void psx_video_timing_set_pal(int pal);
uint32_t psx_video_timing_is_pal(void);
uint32_t psx_video_timing_generation(void);
extern uint32_t g_psx_vblank_cycles;

}  // extern "C"
