// The guest CPU context. Translated code and overlay units compiled outside
// the program index this record directly: field order and widths are a binary
// interface and must not change.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

typedef uint32_t (*PsxReadFn)(uint32_t addr);
typedef void (*PsxWriteFn)(uint32_t addr, uint32_t value);

struct CPUState {
    uint32_t gpr[32];        // r0..r31
    uint32_t pc;             // resume point; 0 = none pending
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];       // SR 12, Cause 13, EPC 14
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];
    PsxReadFn read_word;
    PsxWriteFn write_word;
    PsxReadFn read_half;
    PsxWriteFn write_half;
    PsxReadFn read_byte;
    PsxWriteFn write_byte;
    uint64_t muldiv_ready;   // absolute cycle at which hi/lo are ready
    uint64_t gte_ready;      // absolute cycle at which the GTE result is ready
    uint8_t read_absorb[33]; // load-use counters; 32 = "no register"
    uint8_t read_absorb_which;
    uint8_t read_fudge;
    uint8_t ld_which;        // pending delayed load target; 32 = none
    uint32_t ld_absorb;
};

}  // extern "C"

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
