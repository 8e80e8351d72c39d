// The guest CPU context. Translated code and overlay units compiled outside
// the program index this record directly: field order and widths are a binary
// interface and must not change (the layout is checked below).
#pragma once
#include <cstddef>
#include <cstdint>

// The record itself is part of the overlay unit ABI, which units include as C.
#include "psx_overlay_abi.h"

enum : uint32_t {
    PSX_COP0_BPC = 3,
    PSX_COP0_BDA = 5,
    PSX_COP0_JUMPDEST = 6,
    PSX_COP0_DCIC = 7,
    PSX_COP0_BADVADDR = 8,
    PSX_COP0_BDAM = 9,
    PSX_COP0_BPCM = 11,
    PSX_COP0_SR = 12,
    PSX_COP0_CAUSE = 13,
    PSX_COP0_EPC = 14,
    PSX_COP0_PRID = 15,
};

constexpr uint32_t PSX_RESET_PC = 0xBFC00000u;
constexpr uint32_t PSX_RESET_SR = 0x00400000u;  // BEV set
constexpr uint32_t PSX_EXC_VECTOR_ROM = 0xBFC00180u;
constexpr uint32_t PSX_EXC_VECTOR_RAM = 0x80000080u;
constexpr uint8_t PSX_NO_REG = 32;

// The architectural part (fields 1..7): 131 words, the CPU section of a state image.
constexpr size_t PSX_CPU_ARCH_WORDS = 131;
constexpr size_t PSX_CPU_ARCH_BYTES = PSX_CPU_ARCH_WORDS * 4;
constexpr size_t PSX_CPU_TIMING_BYTES = 48;

static_assert(offsetof(CPUState, gpr) == 0);
static_assert(offsetof(CPUState, pc) == 128);
static_assert(offsetof(CPUState, hi) == 132);
static_assert(offsetof(CPUState, lo) == 136);
static_assert(offsetof(CPUState, cop0) == 140);
static_assert(offsetof(CPUState, gte_data) == 268);
static_assert(offsetof(CPUState, gte_ctrl) == 396);
static_assert(offsetof(CPUState, read_word) == 528);
static_assert(offsetof(CPUState, write_byte) == 568);
static_assert(offsetof(CPUState, muldiv_ready) == 576);
static_assert(offsetof(CPUState, gte_ready) == 584);
static_assert(offsetof(CPUState, read_absorb) == 592);
static_assert(offsetof(CPUState, read_absorb_which) == 625);
static_assert(offsetof(CPUState, read_fudge) == 626);
static_assert(offsetof(CPUState, ld_which) == 627);
static_assert(offsetof(CPUState, ld_absorb) == 628);
static_assert(sizeof(CPUState) == 632);

// Life cycle and state sections of the context. Built in runtime/src/core/cpu_context.cpp.
extern "C" {

// Zero-fills the record, ld_which = 32, resets the I-cache model, installs
// the six default accessors, pc = reset vector, SR = BEV.
void psx_cpu_reset(CPUState* cpu);
// Hands SR to the bus (cache isolation), Cause to the interrupt controller
// and the record to diagnostics (debug_cpu_ptr).
void psx_cpu_publish(CPUState* cpu);
extern CPUState* debug_cpu_ptr;  // null until a context is published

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
