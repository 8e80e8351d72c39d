// A bound call's trampoline pass made in line with the call: the tests of
// the trampoline's first pass, the level opened with its chain record;
// closed by a plain return to the stop, the one outcome made in line. Every
// other outcome, and a pc a table row serves, goes out of line, as
// psx_dispatch.h's open and close describe; only those roads run a row at
// the level, so only they set the crossings' stop and tables for it.
#pragma once

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_fntrace_pass.h"
#include "psx_irq.h"

extern "C" {
// The module tables a bound pass runs with, as the road last found them.
extern __attribute__((visibility("hidden"))) const PsxBiosModuleTables* g_psx_bound_tables;
// The tables and the row cache's generation as the road last found them, one
// key that moves with either (never 0): a table's answer stands while it stands.
extern __attribute__((visibility("hidden"))) uint32_t g_psx_bound_rows_key;
// Each open level's record by depth (psx_dispatch_chain_level reads them).
extern __attribute__((visibility("hidden"))) PsxDispatchLevel g_psx_dispatch_chain[PSX_DISPATCH_CHAIN_LEVELS];
// 1 when a row of tables runs pc (the pass is not the bound call's); keeps
// the table's answer in rows when it has none.
int psx_dispatch_bound_row(uint32_t pc, PsxRowAbsence* rows);
// A level's first opening (the crossings' floor is set for it).
void psx_dispatch_bound_outermost(void);
// Close's roads other than a plain return to the stop at a nested level;
// made: the close's first tests (the stub count, the escape check) were made.
int psx_dispatch_bound_finish(CPUState* cpu, const PsxBoundPass* p, int declined, int made);
}

namespace psx_bound {

constexpr uint32_t SCRATCH_PAGE_MASK = 0xFFFFFC00u, SCRATCH_BASE = 0x1F800000u;
inline bool sp_in_scratch(uint32_t sp) { return (sp & SCRATCH_PAGE_MASK) == SCRATCH_BASE; }

// At a call's return address with the stack at sp: the callee's return,
// unless a deeper run of the same code reached it (a recursion the
// interpreter runs without a pass of its own). A callee may hand back the
// stack above where its caller had it (popping more than it pushed, or an
// epilogue that jumps through the return address in its load's delay and
// runs once more), never below: on the same stack, at or above the call's.
inline bool unwound_to(uint32_t sp, uint32_t entry_sp) {
    return sp_in_scratch(sp) == sp_in_scratch(entry_sp) && (sp & 0x1FFFFFFFu) >= (entry_sp & 0x1FFFFFFFu);
}
// Back at the stop with the stack as the callee's return leaves it: unwound,
// or with ra still the stop after a switch between the scratchpad stack and RAM's.
inline bool returned_to(uint32_t stop, uint32_t sp, uint32_t ra, uint32_t entry_sp) {
    // Most callees hand the stack back where they found it.
    return sp == entry_sp || unwound_to(sp, entry_sp) || (ra == stop && sp_in_scratch(entry_sp) != sp_in_scratch(sp));
}

// No function trace or debug watch wants a pass but the rings, which a
// bound pass feeds itself: only its pc may (below 0x40, or in the game's
// range until the game is reached).
inline bool watch_quiet() {
    return ((g_fntrace_watch & ~uint32_t(PSX_FNTRACE_WATCH_RINGS)) | (g_psx_debug_block_interest & 7u)) == 0;
}

// The trampoline's first pass to pc, returning at stop, opened while
// watch_quiet holds at a level below the chain's length, for a pc the
// trace records only when something watches (not below 0x40, not a
// kernel-call vector, not in the game's range, which is empty): 0 when
// something sends it another way (nothing was done).
// nested: the caller knows the level is not the outermost; depth: the
// dispatch depth, as the caller read it (a nested pass is the direct road's,
// made while the rings watch nothing); known: the caller knows no row runs
// pc (rows stands).
[[gnu::always_inline]] inline bool open(CPUState* cpu, uint32_t pc, uint32_t stop, PsxBoundPass* p, PsxRowAbsence* rows,
                                        int32_t depth, bool nested = false, bool known = false) {
    const PsxBiosModuleTables* const tables = g_psx_bound_tables;
    // One test of both as a bool: the stop word's zero is not kept across the callee as the call's answer.
    if ((g_psx_stop_request != 0) | (psx_cycle_count >= g_psx_cycle_limit)) [[unlikely]]
        return false;
    if (!known && ((rows->key ^ g_psx_bound_rows_key) | (rows->pc ^ pc))) [[unlikely]]
        if (tables && psx_dispatch_bound_row(pc, rows)) return false;
    if (!nested) fntrace_direct_pass(cpu, pc);
    g_psx_dispatch_depth = depth + 1;
    const uint32_t sp = cpu->gpr[29];
    g_psx_dispatch_chain[depth] = PsxDispatchLevel{pc, stop, sp};
    if (!nested && depth == 0) [[unlikely]]
        psx_dispatch_bound_outermost();
    *p = PsxBoundPass{pc, stop, sp, depth, int(g_psx_exception_depth), tables};
    cpu->pc = 0;
    return true;
}

// Close's other roads with a copy of the pass: the pass itself, never
// addressed, stays in registers on the common road. They are the runtime's
// span (a caller that left its own span unmarked has the unit's phase).
[[gnu::always_inline]] inline int finish(CPUState* cpu, const PsxBoundPass* p, int declined, int made) {
    const PsxBoundPass copy = *p;
    PsxUnitClock& k = g_psx_unit_clock;  // the units' stores, handed over before the runtime's passes
    *k.stores += k.sc;
    k.sc = 0;
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    const int r = psx_dispatch_bound_finish(cpu, &copy, declined, made);
    g_exec_phase = phase;
    return r;
}

// The pass closed: 1 when the callee came back to the stop as a plain
// return (cpu->pc 0), 0 when the trampoline's passes went on from there.
// land: a plain return lands a load still in flight here (else the caller
// does, with its own read of the load-delay state).
[[gnu::always_inline]] inline int close(CPUState* cpu, const PsxBoundPass* p, int declined, bool nested = false,
                                        bool land = true) {
    if (declined) [[unlikely]]
        return finish(cpu, p, declined, 0);
    g_psx_cross_gate.stub_follows = 0;
    if (g_psx_cross_gate.exc_nest > 0) [[unlikely]] {
        *g_psx_unit_clock.stores += g_psx_unit_clock.sc;
        g_psx_unit_clock.sc = 0;
        psx_rfe_escape_check(cpu);
    }
    const uint32_t pc = cpu->pc, sp = cpu->gpr[29];
    if (pc != p->stop || (!nested && p->depth_at_entry == 0) || (g_psx_stop_request | g_psx_call_bail) ||
        int(g_psx_exception_depth) < p->exc_at_entry ||
        (sp != p->entry_sp && !returned_to(p->stop, sp, cpu->gpr[31], p->entry_sp))) [[unlikely]]
        return finish(cpu, p, 0, 1);
    cpu->pc = 0;
    // A load still in its delay slot (the return's) has landed by the time the caller reads the registers.
    if (land && g_dirty_ram_ld_delay->armed) dirty_ram_ld_delay_begin(cpu);
    g_psx_dispatch_depth--;
    return 1;
}

}  // namespace psx_bound
