// Shared: the guest CPU context every layer reads. Translated code and overlay
// units compiled outside the program index this record directly: field order
// and widths are a binary interface and must not change (the layout is checked
// below). Its life cycle and state sections are the CPU core's (psx_cpu_context.h).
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
