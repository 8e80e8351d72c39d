// The function trace's pass in line: what a dispatch pass records when the
// rings watch, made where the pass is so that a listening run's roads take
// their ring entries without a call.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_dispatch.h"

// Stacks this far apart are another domain (another thread's stack, the
// exception stack); a pass to a pc below the low target freezes the
// instruction log.
constexpr uint32_t FNTRACE_SP_DOMAIN_BYTES = 0x10000u;
constexpr uint32_t FNTRACE_LOW_TARGET_FREEZE = 0x40u;

extern "C" {

// The dispatch tail ring's entry for a pass at pc.
__attribute__((always_inline)) inline void fntrace_tail_note(uint32_t pc, uint32_t sp, uint32_t ra, uint64_t now) {
    const uint64_t seq = g_disp_tail_seq;
    g_disp_tail[seq & 127] = PsxDispTail{now, pc, ra, sp};
    g_disp_tail_seq = seq + 1;
}

// The stack moved to another domain since the rings' last pass (none: prev 0).
__attribute__((always_inline)) inline bool fntrace_sp_moved(uint32_t prev, uint32_t sp) {
    return prev && (prev ^ sp) >= FNTRACE_SP_DOMAIN_BYTES;
}

// The rings' entries for a pass at pc with cpu's registers.
__attribute__((always_inline)) inline void fntrace_ring_note(const CPUState* cpu, uint32_t pc) {
    const uint32_t sp = cpu->gpr[29], ra = cpu->gpr[31];
    const uint64_t now = psx_cycle_count;
    fntrace_tail_note(pc, sp, ra, now);
    const uint32_t prev = g_fntrace_last_sp;
    g_fntrace_last_sp = sp;
    if (fntrace_sp_moved(prev, sp)) [[unlikely]]
        fntrace_sp_domain(pc, sp, ra, prev, now);
}

__attribute__((always_inline)) inline void fntrace_direct_pass(const CPUState* cpu, uint32_t pc) {
    if (g_fntrace_watch & PSX_FNTRACE_WATCH_RINGS) [[unlikely]] {
        if (cpu) fntrace_ring_note(cpu, pc);
        else fntrace_ring_pass(cpu, pc);
    }
}

// A pass needs fntrace_record: something watches, the pc is a low target
// that freezes the instruction log, or the game's code is not reached yet.
__attribute__((always_inline)) inline bool fntrace_wanted(uint32_t phys) {
    return (g_fntrace_watch | (g_psx_debug_block_interest & 7u) | uint32_t(phys < FNTRACE_LOW_TARGET_FREEZE) |
            uint32_t(phys - g_fntrace_game_lo < g_fntrace_game_len)) != 0;
}

// A pass needs more than the rings' entries: fntrace_wanted's terms but the rings.
__attribute__((always_inline)) inline bool fntrace_wanted_past_rings(uint32_t phys) {
    return ((g_fntrace_watch & ~uint32_t(PSX_FNTRACE_WATCH_RINGS)) | (g_psx_debug_block_interest & 7u) |
            uint32_t(phys < FNTRACE_LOW_TARGET_FREEZE) | uint32_t(phys - g_fntrace_game_lo < g_fntrace_game_len)) != 0;
}

// A wanted pass that only the rings watch: the rings' entries are all it records.
__attribute__((always_inline)) inline bool fntrace_rings_only(uint32_t phys) {
    return g_fntrace_watch == PSX_FNTRACE_WATCH_RINGS && !(g_psx_debug_block_interest & 7u) &&
        phys >= FNTRACE_LOW_TARGET_FREEZE && phys - g_fntrace_game_lo >= g_fntrace_game_len;
}

// A trampoline's pass at pc: what fntrace_record records when it is wanted,
// the rings alone for a pc nothing else records without its other tests
// (an armed trace sets a bit of its own).
__attribute__((always_inline)) inline void fntrace_pass(CPUState* cpu, uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (!fntrace_wanted(phys)) [[likely]]
        return;
    if (fntrace_rings_only(phys)) fntrace_ring_note(cpu, pc);
    else fntrace_record(cpu, pc);
}

}  // extern "C"
