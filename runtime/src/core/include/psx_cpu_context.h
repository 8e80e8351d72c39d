// The CPU context's life cycle and state sections (core/cpu_context.cpp).
#pragma once
#include <cstdint>

#include "cpu_state.h"

extern "C" {

// Zero-fills the record, ld_which = 32, resets the I-cache model, installs
// the six default accessors, pc = reset vector, SR = BEV.
void psx_cpu_reset(CPUState* cpu);
// Hands SR to the bus (cache isolation), Cause to the interrupt controller
// and the record to diagnostics (debug_cpu_ptr).
void psx_cpu_publish(CPUState* cpu);

// Section 1: the 131 architectural words (GTE data 31 written as the
// leading-bit count of data 30). Refused: another length, r0 not 0, pc misaligned.
uint32_t psx_cpu_snapshot_bytes(void);
void psx_cpu_snapshot_write(const CPUState* cpu, uint8_t* dst);
int psx_cpu_snapshot_read(CPUState* cpu, const uint8_t* data, uint32_t len);

// Section 20: the timing tail, stamps relative to psx_cycle_count.
constexpr uint32_t PSX_CPU_TIMING_SECTION_ID = 20;
uint32_t psx_cpu_timing_snapshot_bytes(void);
void psx_cpu_timing_snapshot_write(const CPUState* cpu, uint8_t* dst);
int psx_cpu_timing_snapshot_validate(const uint8_t* data, uint32_t len);
int psx_cpu_timing_snapshot_read(CPUState* cpu, const uint8_t* data, uint32_t len);
// After a state load: without a restored timing tail the stamps become now,
// the counters clear, read_fudge and ld_which become 32.
extern int32_t g_boot_state_cpu_timing_restored;
void psx_cycles_resync_after_restore(CPUState* cpu);

}  // extern "C"
