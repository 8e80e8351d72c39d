// The trampoline's row cache and the RAM checks of the rows it keeps, shared
// by the trampoline's passes (dispatch.cpp) and the direct crossings
// (dispatch_direct.cpp); private to the two.
#pragma once
#include <cstdint>

#pragma GCC visibility push(hidden)
#include "cpu_state.h"
#include "psx_bios.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#pragma GCC visibility pop

#include "core/bios_native.h"

#pragma GCC visibility push(hidden)
namespace dispatch_rows {

constexpr uint32_t SEG_MASK = 0x1FFFFFFFu;

// The key rule, in line in every pass.
[[gnu::always_inline]] inline uint32_t key_of(uint32_t phys) { return bx_key(phys); }

// The row cache (psx_row_line): a direct-mapped cache in front of the table
// bisection. Tables are constant while their module is active; activating
// another, a new boot and a restored machine start a new generation, which
// empties every line.
using RowCacheLine = PsxRowCacheLine;
[[gnu::always_inline]] inline RowCacheLine& row_line(uint32_t k) { return psx_row_line(k); }

// The row found for k and its RAM check as kept in the cache, or null when
// either must be looked at again.
[[gnu::always_inline]] inline const RowCacheLine* kept_row(const PsxBiosModuleTables* t, uint32_t k) {
    const RowCacheLine& l = row_line(k);
    const bool hit =
        l.key == k && l.tables == t && l.gen == g_psx_row_cache_gen && l.ok && l.ok_guard == g_psx_ram_guard_gen;
    return hit && l.row ? &l : nullptr;
}

// The keys strictly between two neighbouring rows of the table that a
// lookup last fell between: the game's code in RAM lies in one such gap, and
// its many entry points would take the lines of the rows from each other.
struct RowGap {
    const PsxBiosModuleTables* tables;
    uint32_t gen, lo, hi;
};
extern RowGap s_row_gap;
[[gnu::always_inline]] inline bool in_row_gap(const PsxBiosModuleTables* t, uint32_t k) {
    const RowGap& g = s_row_gap;
    return g.tables == t && g.gen == g_psx_row_cache_gen && k - g.lo - 1 < g.hi - g.lo - 1;
}

// The row of a module's table that may run for key k, with the address its
// pc is expected at (0: none), or null: no row, or a RAM-kernel or shell row
// whose RAM no longer holds what it was translated from.
const PsxDispatchEntry* runnable_row(const PsxBiosModuleTables* t, uint32_t phys, uint32_t k, uint32_t* expected);

// runnable_row, with the row and check the cache kept taken in line.
[[gnu::always_inline]] inline const PsxDispatchEntry* row_to_run(const PsxBiosModuleTables* t, uint32_t phys,
                                                                 uint32_t k, uint32_t* expected) {
    if (const RowCacheLine* l = kept_row(t, k)) [[likely]] {
        if (l->kernel) ++g_psx_kernel_bless_kept_hits;
        *expected = l->expected;
        return l->row;
    }
    if (in_row_gap(t, k)) return nullptr;  // the game's code: no row, without a line of the cache
    return runnable_row(t, phys, k, expected);
}

// The guest code a row at phys runs natively: the body of the routine that
// holds it, found once per line of a small cache (only asked while the mod
// plan has instruction hooks; empty for a row outside every body), and the
// hook epoch in which no hook's page touched it (0: not known).
struct BodyLine {
    const PsxBiosModuleTables* tables;
    uint32_t phys, lo, hi, clear_epoch;
};
constexpr uint32_t BODY_CACHE_LINES = 256;
extern BodyLine s_body_cache[BODY_CACHE_LINES];
[[gnu::always_inline]] inline BodyLine& body_line(uint32_t phys) {
    return s_body_cache[(phys >> 2) & (BODY_CACHE_LINES - 1)];
}

bool row_body_hooked_slow(const PsxBiosModuleTables* t, uint32_t phys);

// A mod hook on an instruction of the row's body: the interpreter runs it.
// A body known clear in this hook epoch is answered in line.
[[gnu::always_inline]] inline bool row_body_hooked(const PsxBiosModuleTables* t, uint32_t phys) {
    const BodyLine& l = body_line(phys);
    if (l.tables == t && l.phys == phys && l.clear_epoch == g_psx_mod_hook_epoch) [[likely]]
        return false;
    return row_body_hooked_slow(t, phys);
}

// The module tables trampolines ran with: crossings and the rows the
// trampoline runs only ever take one of them. Tables other than the last
// are noted (the watch is taken again for them) before their trampoline's
// first pass.
extern const PsxBiosModuleTables* s_tables_last;
void note_tables(const PsxBiosModuleTables* t);

// A mod instruction hook may lie on the body of a row of the tables run
// (the watch's bit, kept with the hooks): else no row's body need be asked.
[[gnu::always_inline]] inline bool rows_may_be_hooked() {
    return (g_psx_cross_watch & PSX_CROSS_WATCH_INSN_HOOKS) != 0;
}

// What the way out of a translated function flushes once no translated
// function is left on the stack but the ones suspended in crossings. True
// when it flushed.
inline bool flush_as_outermost(int32_t suspended) {
    if (g_psx_cyc_bb_defer != suspended || !psx_cyc_pending()) return false;
    psx_cyc_batch_flush();
    return true;
}

// The last roads of a pass, for code no table row runs: the unit bound to pc
// (through the unit call site that made the pass, if any), dirty RAM (the
// interpreter, overlays, mod entry hooks), then the unknown road. True when
// the unknown road followed a stub to cpu->pc.
bool untranslated_road(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t k, PsxCallSite* site = nullptr);

}  // namespace dispatch_rows
#pragma GCC visibility pop
