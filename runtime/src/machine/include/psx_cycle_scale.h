// Gates of the guest cycle scale: the title's "gated" choice, the mod-owned
// gate and RAM predicates evaluated at every vertical blank. The 16.16 charge
// itself and the configured scale live with the clock (psx_clock.h). Built in
// runtime/src/core/cycle_scale_gates.cpp.
#pragma once
#include <cstdint>

extern "C" {

constexpr uint32_t PSX_GCS_RAM_GATES_MAX = 8;

// Non-zero batches scaled single cycles (the BIOS module's batch profile).
extern int32_t g_psx_gcs_batch;

typedef uint32_t (*PsxGcsRamReader)(uint32_t start, uint32_t length);

void psx_guest_cycle_scale_set_gated(int flag);
void psx_mod_set_guest_cycle_scale_gate(int flag);
void psx_guest_cycle_scale_ram_gate_clear(void);
// 1, or 0 (nothing added) when 8 exist, size is not 1/2/4, or the address
// (segment bits dropped) is misaligned for the size or at/above 8 MiB.
int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader);
uint32_t psx_guest_cycle_scale_ram_gate_count(void);
// Called at every vertical blank: evaluates the RAM predicates and puts the
// live scale in force.
void psx_guest_cycle_scale_on_vblank(void);
// Puts the live scale in force (after the configured scale or a gate changed).
void psx_guest_cycle_scale_apply(void);
// The scale in force now: the configured one, or 1 while a gate is closed.
uint32_t psx_guest_cycle_scale_live(void);

// State section 19: fractional accumulator, gate-open flag, RAM-gate-open flag.
void psx_guest_cycle_scale_snapshot(uint32_t out[3]);
void psx_guest_cycle_scale_restore(const uint32_t in[3]);

}  // extern "C"
