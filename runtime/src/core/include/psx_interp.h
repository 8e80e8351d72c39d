// The MIPS R3000A interpreter behind dirty-RAM dispatch and its instruction
// cache model. Built in runtime/src/core/interp.cpp and icache.cpp.
#pragma once
#include <cstdint>

#include "psx_clock.h"

struct CPUState;

// Raised by every change of the instruction cache's tags (refill,
// invalidation, reset, control, restore): the word units test in the clock block.
inline constexpr uint64_t& g_psx_icache_epoch = g_psx_unit_clock.icache_epoch;

extern "C" {

// ---- Instruction cache: 4 KiB direct mapped, one tag+valid word per cached word ----
// Entry i describes word index i (address bits 2-11): physical address bits
// 12-31 as the tag, bit 0 valid.
// Hidden where the interpreter reads them every block: the program links
// statically, so they are reached directly, not through the offset table.
alignas(16) extern __attribute__((visibility("hidden"))) uint32_t g_psx_icache_tv[1024];

void psx_icache_reset(void);
// One instruction fetch through the model, charging the refill of a miss.
void psx_icache_fetch(CPUState* cpu, uint32_t pc);
// A store made while SR.IsC isolates the cache: the store reaches the cache,
// not memory. With cache_ctrl bit 2 (tag test) the whole 4-word line is
// invalidated, otherwise the addressed word.
void psx_icache_isc_store(uint32_t addr, uint32_t value, uint32_t cache_ctrl);
// The bus calls this for every write of the cache-control register at
// 0xFFFE0130; bit 11 enables the instruction cache.
void psx_icache_set_control(uint32_t cache_ctrl);
// 1 while the model is on: cache-control (0xFFFE0130) bit 11 set and
// PSX_ICACHE not "0".
int psx_icache_active(void);
// Cycles a fetch of count words from pc costs through the model (0 on hits and
// for uncached fetches); refills the missed lines. Used per interpreted block.
uint32_t psx_icache_fetch_block(uint32_t pc, uint32_t count);
// Points the units' clock block at the refill the model's state asks for
// (it follows every change of that state afterwards).
void psx_icache_note_units(void);
// Fetch accounting for overlay units (callback slot 21).
void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc);
uint64_t psx_icache_misses(void);
// The refill cycles of the last refill's lines that come after cache line
// line (address bits 4-11) within the n lines that follow it in its block:
// what a device access on line line has not yet fetched.
uint32_t psx_icache_tail_cycles(uint32_t line, uint32_t n);
// A unit's device access at its place (PsxUnitClock::place): placed packs
// the charge after it, its cache line and the lines of its block after it.
uint64_t psx_icache_place(uint32_t placed);

// The turns of an I_STAT, GPUSTAT or DMA CHCR poll loop that could see no
// change, taken at once for translated code as the interpreter takes them:
// the loop's block at pc (run instructions, cost cycles a turn) reads the word
// at addr. Returns the turns taken; 0 when none may be (recordings, watches,
// hooks in the loop).
uint64_t psx_unit_poll_turns(CPUState* cpu, uint32_t pc, uint32_t run, uint32_t cost, uint32_t addr);
// The turns taken so: of I_STAT and GPUSTAT polls, and of CHCR polls.
uint64_t psx_poll_turns_taken(void);
uint64_t psx_chcr_poll_turns_taken(void);

// ---- The charge rule of guest code ----
// Code fetched from the BIOS ROM (slow, uncached) costs 5 cycles an
// instruction, code in RAM or the scratchpad 1. A load of the program's code
// adds 4: main RAM answers in five cycles. The BIOS's own code (the ROM, the
// kernel below the programs, the shell while RAM still holds it) keeps the
// 2 a load its translation is charged. The interpreter and the translators
// charge by this one rule, so interpreted, translated and overlay runs of one
// routine cost the same.
constexpr uint32_t PSX_CYCLES_PER_INSN_ROM = 5u;
constexpr uint32_t PSX_CYCLES_PER_INSN_RAM = 1u;
constexpr uint32_t PSX_CYCLES_PER_LOAD = 4u;
constexpr uint32_t PSX_CYCLES_PER_LOAD_BIOS = 2u;
constexpr uint32_t PSX_PROGRAM_RAM = 0x10000u;  // the kernel's RAM lies below
inline bool psx_code_in_rom(uint32_t pc) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    return pc < 0xC0000000u && p >= 0x1FC00000u && p < 0x1FC80000u;
}
inline uint32_t psx_insn_cycles(uint32_t pc) {
    return psx_code_in_rom(pc) ? PSX_CYCLES_PER_INSN_ROM : PSX_CYCLES_PER_INSN_RAM;
}
// 1 when the code at pc is the BIOS's own (see above).
int psx_code_is_bios(uint32_t pc);
// Its last answer: the bus asks it for the same block at every slow access.
// It stands while the RAM mask and the guarded pages' generation (the shell's
// verdict stands on it) stand and the shell's range is not replaced; the bus
// reads a standing one in line.
struct PsxCodeBiosMemo {
    bool valid;
    int answer;
    uint32_t pc, mask, guard;
};
extern __attribute__((visibility("hidden"))) PsxCodeBiosMemo g_psx_code_bios_memo;
inline uint32_t psx_load_cycles(uint32_t pc) {
    return psx_code_is_bios(pc) ? PSX_CYCLES_PER_LOAD_BIOS : PSX_CYCLES_PER_LOAD;
}
// The charge of insns instructions fetched from pc's region, loads of them loads.
inline uint32_t psx_code_charge(uint32_t pc, uint32_t insns, uint32_t loads) {
    return insns * psx_insn_cycles(pc) + loads * psx_load_cycles(pc);
}

// Loads through the cost model, for translated code that takes them out of
// line (pc: the load's own pc, whose region sets the charge).
uint32_t psx_cyc_load_cost(uint32_t pc);
uint32_t psx_cyc_lwc2_cost(uint32_t pc);
uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t pc, uint32_t addr);
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t pc, uint32_t addr);
uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t pc, uint32_t addr);
void psx_cyc_lwc2_read(CPUState* cpu, uint32_t pc, uint32_t addr, uint32_t reg);
// Interprets the block of run instructions at pc; 1 when it ran.
int psx_slice_block_impl(CPUState* cpu, uint32_t pc, uint32_t run);

// ---- Interpreter ----
// Interprets guest code from pc until it returns to stop (0 = no stop), jumps
// to 0, needs another road, or a stop was requested. 1 when it ran code and
// left the next pc in cpu->pc; 0 when pc is not in executable memory.
int psx_interp_run(CPUState* cpu, uint32_t pc, uint32_t stop);
// A span the interpreter is confined to: it leaves at the first block
// boundary outside [lo, hi) (other than its stop) or once budget
// instructions have run. Set by dirty_ram_run_span / dirty_ram_span_set.
struct PsxInterpSpan {
    int32_t active;
    uint32_t lo, hi;
    uint64_t budget;  // 0 = no budget
    uint64_t used;    // instructions run inside the span so far
};
extern __attribute__((visibility("hidden"))) PsxInterpSpan g_psx_interp_span;

// Drops every predecoded page (after RAM or ROM was replaced wholesale).
void psx_interp_flush_all(void);
// Executed words of [ram_off, ram_off + len) are marked again when they next run
// (after the code evidence of those pages was cleared).
void psx_interp_forget_marks(uint32_t ram_off, uint32_t len);
// Guest instructions the interpreter has executed.
uint64_t psx_interp_instructions(void);

}  // extern "C"
