// The bound call road: a unit's call site bound to the unit that serves its
// callee calls that unit's entry as C, with every test and record of the
// site's ordinary road (the trampoline's first pass, the loader's bound
// call) made as that road makes them; whatever would go another way takes
// the ordinary road whole. The records only a debug client or the freeze
// watchdog's dump reads (the native ring, the probe's nesting) are made only
// while either could read them: while the store hook is on.
#include "cpu_state.h"
#include "overlay/loader_state.h"
#include "overlay/overlay_debug_face.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dispatch_bound.h"
#include "psx_interp.h"
#include "psx_memory.h"
#include "psx_overlay.h"

namespace {

using namespace ov;

// The stores the units made in place, handed over before any road into
// the runtime: a direct call is none (its callee's blocks go on counting,
// and hand them over at their own turns as the caller's would).
inline void stores_hand_over() {
    PsxUnitClock& k = g_psx_unit_clock;
    *k.stores += k.sc;
    k.sc = 0;
}

// The cross-call probe's notes of a bound call, made on its count in line
// as its note makes them (a call through the face cost more than the count).
inline void xprobe_enter() {
    if (int32_t* const d = g_overlay_debug_face.xprobe_depth) ++*d;
}
inline void xprobe_leave() {
    if (int32_t* const d = g_overlay_debug_face.xprobe_depth; d && *d > 0) --*d;
}

// The callee's view still stands: no code forgotten, its pages' generations as
// when it was filled.
inline bool view_stands(int32_t ci) {
    const BoundView& v = L.bound_view[ci];
    return v.key == g_dirty_ram_code_key && bound_view_pagegen(v, L.cand[ci]) == v.val_gen;
}

int ordinary_call(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site) {
    stores_hand_over();
    overlay_dispatch_call_site(cpu, pc, ret, site);
    g_psx_unit_clock.load(cpu);
    return 2;
}

// unit_call for a bound call, in line: no library flush before or after (a
// bound callee has none, and the road is shut while one is pending), the
// entry's clock load left out; the load-delay state before the call is
// held whole only when a load is in flight (armed).
template <bool Rare>
[[gnu::always_inline]] inline int bound_unit_call(CPUState* cpu, int32_t ci, const UnitCall& u, uint32_t pc, bool armed,
                                                  bool read, uint32_t slot) {
    // Most calls find no load in flight: one test leaves its work out.
    uint32_t held_reg = 0, held_old = 0;
    PsxLoadDelayState held;
    if (armed) [[unlikely]] {
        held = *g_dirty_ram_ld_delay;
        held_reg = held.target >= 1 && held.target <= 31 ? held.target : 0;
        if (held_reg && held.next_pc == pc && insn_names_reg(pc, held_reg)) return 0;
        if (held_reg) held_old = cpu->gpr[held_reg];
    }
    // The common road's records are its slot's (slot_n, as the caller read
    // it), made only when something reads them (records_made).
    UnitCallMark m{};
    if (Rare) m = unit_call_records(ci, u.addr, u.crc, read, true, true);
    else {
        L.slot[slot].ci = ci;
        L.slot[slot].addr = u.addr;
        L.slot[slot].level = 0;
        L.slot_n = slot + 1;
    }
    if (Rare) cpu->pc = 0;  // the unit starts at its entry (open left it so; only the rare notes move it)
    // psx_cycle_count_now's, with no caller's accumulator (road_clear's term).
    const uint64_t cycles = psx_cycle_count + g_psx_cyc_batch;
    if (armed) [[unlikely]]
        dirty_ram_ld_delay_begin(cpu);
    if (Rare) g_exec_phase = 2;
    PsxUnitClock& k = g_psx_unit_clock;
    k.bound_in = 1;
    u.entry_fn(cpu);
    k.bound_in = 0;
    if (Rare) g_exec_phase = 3;
    // No pump after it: the road is shut while a pump follows every call (a switch read at the start).
    if (Rare) unit_call_unrecords(m, true);
    else slot_return(slot);
    if (!L.bad_entry_flag && cpu->pc != pc) [[likely]]
        return 1;
    stores_hand_over();
    // With no load in flight, one that ran nothing leaves the state as it found it.
    if (!armed) return unit_call_outcome(cpu, pc, cycles, *g_dirty_ram_ld_delay, 0, 0);
    return unit_call_outcome(cpu, pc, cycles, held, held_reg, held_old);
}

// The terms of the road that only the runtime moves (road_unusual's, the
// shadow's, the trampoline's first pass's and its watches, a pending library
// flush, the game's range the trace records until the game is reached, a
// caller's cycle accumulator), tested once a clock block: the runtime's
// every turn ends with the block made again, which clears road_clear. A
// move of the mod hooks' epoch binds every site again: a site is bound for
// this road only with its callee's hooks clear. The block also finds
// whether the calls make the rare records (rare_road): the write hook, the
// hot entries' count, the phase sampler or the trace's rings, taken with
// the block as the units' stores take the hook. Made out of line: the
// first call after the block's load makes it.
[[gnu::noinline]] bool road_settle() {
    stores_hand_over();
    if (L.road_hook_epoch != g_psx_mod_hook_epoch) {
        L.road_hook_epoch = g_psx_mod_hook_epoch;
        site_epoch_bump();
        return false;
    }
    if (road_unusual() || !shadow_quiet() || !psx_bound::watch_quiet() || L.cur_flush || g_fntrace_game_len ||
        g_psx_cyc_local_acc || !psx_dispatch_bound_road_open())
        return false;
    L.road_clear =
        (g_psx_guest_write_hook | L.hot_enabled | g_exec_phase_read | (g_fntrace_watch & PSX_FNTRACE_WATCH_RINGS)) != 0
        ? 2
        : 1;
    return true;
}
[[gnu::always_inline]] inline bool road_clear() { return L.road_clear || road_settle(); }
// The road is clear (road_clear held) and the calls make the rare records.
[[gnu::always_inline]] inline bool rare_road() { return L.road_clear != 1; }

// The call once its site, binding and view stand. Rare: the write hook,
// the hot entries' count or a phase profiler is on, and the call makes the
// records only those read (the native ring, the debug probe's notes, the hot
// entries, the phase marks of its own span), or the call opens the
// outermost level; the common road leaves their tests out (the caller's
// phase, a unit's, stands for the whole call).
template <bool Rare>
[[gnu::always_inline]] inline int bound_road(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site,
                                             PsxCallSite* rec, int32_t ci, int32_t depth, uint32_t slot) {
    PsxUnitClock& k = g_psx_unit_clock;
    const BoundView& v = L.bound_view[ci];
    PsxBoundPass pass;
    if (!psx_bound::open(cpu, pc, ret, &pass, &L.bound_rows[ci], depth, !Rare, !Rare && v.rows_known))
        return ordinary_call(cpu, pc, ret, site);
    const bool read = Rare && g_psx_guest_write_hook != 0;
    if (read) [[unlikely]]
        xprobe_enter();
    // Also the state the unit starts from: nothing between here and its entry moves a load.
    const PsxLoadDelayState& ld = *g_dirty_ram_ld_delay;
    const uint32_t seq = ld.seq;
    const bool armed = ld.armed;
    const int32_t phase = Rare ? int32_t(g_exec_phase) : 0;
    if (Rare) g_exec_phase = 3;
    bound_call_begin(ci, pc, rec != site, true);
    L.direct_calls++;
    direct_poll_count();
    // Made twice in line on the common road, so that most calls carry nothing of the load in flight.
    const int ran = Rare || armed ? bound_unit_call<Rare>(cpu, ci, v.call, pc, armed, read, slot)
                                  : bound_unit_call<Rare>(cpu, ci, v.call, pc, false, read, slot);
    bound_call_end(rec, pc, ran, true);
    // The common road reads the load-delay state once after the call: most
    // callees come back with no load in flight and none staged since.
    const int plain = psx_bound::close(cpu, &pass, !ran, !Rare, Rare);
    if (!Rare) {
        if (plain && !(ld.armed | (ld.seq ^ seq))) [[likely]]
            return 0;
        if (plain && ld.armed) dirty_ram_ld_delay_begin(cpu);
    }
    if (Rare) g_exec_phase = phase;
    if (read) [[unlikely]]
        xprobe_leave();
    stores_hand_over();
    // A load staged since (the callee's return left one in flight) is handed to the caller.
    if ((ld.seq != seq && call_return_load(cpu, ret, seq)) || !plain) {
        k.load(cpu);
        return 2;
    }
    return 0;
}

[[gnu::noinline]] int bound_road_rare(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site, PsxCallSite* rec,
                                      int32_t ci, int32_t depth) {
    return bound_road<true>(cpu, pc, ret, site, rec, ci, depth, L.slot_n);
}

// A call that makes the rare records (a listening run's) past
// overlay_bound_call's tests, which are bound_call_unusual's up to the view
// in its order: the view's test, then the rare road, without the others
// made again.
[[gnu::noinline]] int bound_call_rare(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site, PsxCallSite* rec,
                                      int32_t ci, int32_t depth) {
    stores_hand_over();
    if (!view_stands(ci)) return ordinary_call(cpu, pc, ret, site);
    return bound_road<true>(cpu, pc, ret, site, rec, ci, depth, L.slot_n);
}

// A call off the common road (overlay_bound_call's first tests): every
// test of the site, its binding, the road and the view, in their order.
[[gnu::noinline]] int bound_call_unusual(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site, PsxCallSite* rec,
                                         int32_t depth) {
    stores_hand_over();
    if (!rec || rec->epoch != g_psx_unit_clock.bind || rec->cand < 0 || uint32_t(depth) > uint32_t(SITE_DEPTH) ||
        site_poll_due() || !road_clear())
        return ordinary_call(cpu, pc, ret, site);
    const int32_t ci = rec->cand;
    if (!view_stands(ci)) return ordinary_call(cpu, pc, ret, site);
    const uint32_t slot = L.slot_n;
    if (rare_road() || depth == 0 || slot >= DIRECT_SLOTS) return bound_road_rare(cpu, pc, ret, site, rec, ci, depth);
    return bound_road<false>(cpu, pc, ret, site, rec, ci, depth, slot);
}

int bound_call_listen(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site, PsxCallSite* rec);

// Not vectorised: the pass's words are stored one by one (packed in a
// vector register they cost twice the instructions).
[[gnu::noinline, gnu::optimize("no-tree-slp-vectorize")]] int bound_call_general(CPUState* cpu, uint32_t pc,
                                                                                 uint32_t ret, PsxCallSite* site) {
    PsxUnitClock& k = g_psx_unit_clock;
    // The site's own binding, whose epoch the unit found k.bind (made with
    // the clock block), or for a register call to another callee the
    // loader's binding of pc, its epoch tested here. The common road: the
    // road clear with no rare records (road_clear 1), a nested level no
    // deeper than SITE_DEPTH (the depth read once: nothing before the level
    // opens moves it), a direct candidate, not the pass in 4096 that polls
    // the debug server (the passes are the ordinary road's count and the
    // direct calls'), a free slot; a call that also makes the rare records
    // takes their road past the same tests (bound_call_rare), and every
    // other call makes the tests again in full (bound_call_unusual). The
    // road's terms are tested once a clock block, in the order of
    // bound_call_unusual's.
    PsxCallSite* rec = site;
    if (site->pc != pc) {
        rec = bound_find(pc);
        if (!rec || rec->epoch != k.bind) return ordinary_call(cpu, pc, ret, site);
    }
    const int32_t depth = g_psx_dispatch_depth;
    const int32_t ci = rec->cand;
    const uint32_t slot = L.slot_n;
    if (ci < 0 || uint32_t(depth - 1) >= uint32_t(SITE_DEPTH) || site_poll_due() || slot >= DIRECT_SLOTS) [[unlikely]]
        return bound_call_unusual(cpu, pc, ret, site, rec, depth);
    if (L.road_clear != 1) [[unlikely]] {
        if (!road_clear()) return ordinary_call(cpu, pc, ret, site);
        if (rare_road())
            return pc != ret ? bound_call_listen(cpu, pc, ret, site, rec)
                             : bound_call_rare(cpu, pc, ret, site, rec, ci, depth);
    }
    if (!view_stands(ci)) return ordinary_call(cpu, pc, ret, site);
    return bound_road<false>(cpu, pc, ret, site, rec, ci, depth, slot);
}

// The common road's end for a callee that did not come back as a plain
// return with nothing asked of it: bound_road's outcome from its unit's
// return on, in its order, from the call's slot.
[[gnu::noinline]] int bound_fast_tail(CPUState* cpu, uint32_t slot) {
    const DirectSlot d = L.slot[slot];
    const PsxBoundPass pass{d.pc, d.ret, d.sp, d.level - 1, d.exc, d.tables};
    slot_return(slot);
    int ran = 1;
    if (L.bad_entry_flag || cpu->pc == d.pc) [[unlikely]] {
        stores_hand_over();
        ran = unit_call_outcome(cpu, d.pc, d.cycles, *g_dirty_ram_ld_delay, 0, 0);
    }
    bound_call_end(d.site, d.pc, ran, true);
    g_psx_dispatch_chain[pass.depth_at_entry] = PsxDispatchLevel{d.pc, d.ret, d.sp};  // the level outlives its slot
    const int plain = psx_bound::close(cpu, &pass, !ran, true, false);
    const PsxLoadDelayState& ld = *g_dirty_ram_ld_delay;
    if (plain && !(ld.armed | (ld.seq ^ d.seq))) return 0;
    if (plain && ld.armed) dirty_ram_ld_delay_begin(cpu);
    stores_hand_over();
    if ((ld.seq != d.seq && call_return_load(cpu, d.ret, d.seq)) || !plain) {
        g_psx_unit_clock.load(cpu);
        return 2;
    }
    return 0;
}

// The listening road's end for a callee that did not come back as a plain
// return with nothing asked of it: the rare road's from its unit's records
// taken back on, in its order.
[[gnu::noinline]] int listen_tail(CPUState* cpu, PsxCallSite* rec, const PsxBoundPass& pass, uint64_t cycles,
                                  uint32_t seq, int32_t phase, bool read) {
    const uint32_t pc = pass.pc, ret = pass.stop;
    int ran = 1;
    if (L.bad_entry_flag || cpu->pc == pc) {
        stores_hand_over();
        ran = unit_call_outcome(cpu, pc, cycles, *g_dirty_ram_ld_delay, 0, 0);
    }
    bound_call_end(rec, pc, ran, true);
    const int plain = psx_bound::close(cpu, &pass, !ran, false, true);
    g_exec_phase = phase;
    if (read) xprobe_leave();
    stores_hand_over();
    const PsxLoadDelayState& ld = *g_dirty_ram_ld_delay;
    if ((ld.seq != seq && call_return_load(cpu, ret, seq)) || !plain) {
        g_psx_unit_clock.load(cpu);
        return 2;
    }
    return 0;
}

// A listening run's call (the road clear, the rare records made) at a nested
// level with a free slot: the rare road's with overlay_bound_call's tests
// made once, the callee's view its common road's (one page or two, no table
// row), no stop, no cycle limit and no load in flight; every other call
// takes bound_call_rare, past the same tests. The records are
// the rare road's, made in its order; a callee back as a plain return with
// nothing asked returns here, anything else takes the rare road's own end.
[[gnu::noinline]] int bound_call_listen(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site, PsxCallSite* rec) {
    const int32_t ci = rec->cand, depth = g_psx_dispatch_depth;
    stores_hand_over();
    const BoundView& v = L.bound_view[ci];
    const PsxLoadDelayState& ld = *g_dirty_ram_ld_delay;
    const uint32_t* const gen = g_psx_ram_page_gen;
    if (v.fast_key != g_dirty_ram_code_key || gen[v.page[0]] + (v.npages == 2 ? gen[v.page[1]] : 0u) != v.val_gen ||
        g_psx_stop_request != 0 || psx_cycle_count >= g_psx_cycle_limit || ld.armed) [[unlikely]]
        return bound_call_rare(cpu, pc, ret, site, rec, ci, depth);
    // psx_bound::open's, nested below a level of its own, its row known absent.
    fntrace_direct_pass(cpu, pc);
    g_psx_dispatch_depth = depth + 1;
    const uint32_t sp = cpu->gpr[29];
    g_psx_dispatch_chain[depth] = PsxDispatchLevel{pc, ret, sp};
    const PsxBoundPass pass{pc, ret, sp, depth, int(g_psx_exception_depth), g_psx_bound_tables};
    cpu->pc = 0;
    const bool read = g_psx_guest_write_hook != 0;
    if (read) xprobe_enter();
    const uint32_t seq = ld.seq;
    const int32_t phase = int32_t(g_exec_phase);
    g_exec_phase = 3;
    bound_call_begin(ci, pc, rec != site, true);
    L.direct_calls++;
    direct_poll_count();
    const UnitCallMark m = unit_call_records(ci, v.call.addr, v.call.crc, read, true, true);
    const uint64_t cycles = psx_cycle_count + g_psx_cyc_batch;
    g_exec_phase = 2;
    PsxUnitClock& k = g_psx_unit_clock;
    k.bound_in = 1;
    v.call.entry_fn(cpu);
    k.bound_in = 0;
    g_exec_phase = 3;
    unit_call_unrecords(m, true);
    // The outcome's and close's tests of a plain return in one row.
    if (L.bad_entry_flag || cpu->pc != ret || g_psx_cross_gate.exc_nest > 0 || (g_psx_stop_request | g_psx_call_bail) ||
        int(g_psx_exception_depth) < pass.exc_at_entry || cpu->gpr[29] != sp || (ld.armed | (ld.seq ^ seq)))
        [[unlikely]]
        return listen_tail(cpu, rec, pass, cycles, seq, phase, read);
    L.session_dispatch_depth--;
    g_psx_cross_gate.stub_follows = 0;
    cpu->pc = 0;
    g_psx_dispatch_depth--;
    g_exec_phase = phase;
    if (read) xprobe_leave();
    stores_hand_over();
    return 0;
}

}  // namespace

// p, computed once and held in a register: the compiler would otherwise
// compute the address of an element of L again at each use.
template <class T>
[[gnu::always_inline]] inline T* held(T* p) {
    asm("" : "+r"(p));
    return p;
}

// The levels the common road keeps in its slots, written into the chain
// for its reader.
extern "C" void overlay_bound_chain_fill(void) {
    for (uint32_t i = 0; i < L.slot_n && i < DIRECT_SLOTS; i++) {
        const DirectSlot& d = L.slot[i];
        if (d.level > 0 && d.level <= PSX_DISPATCH_CHAIN_LEVELS)
            g_psx_dispatch_chain[d.level - 1] = PsxDispatchLevel{d.pc, d.ret, d.sp};
    }
}

// The common road: the site's own binding (or for a register call to
// another callee the loader's binding of pc) to a callee whose view is one
// page's or two with no table row, at a nested level with a free slot, the road
// clear with no rare records, no stop, no cycle limit and no load in
// flight. It is bound_road's common road with its tests made in one row and
// its outcome's in another, what it keeps of the call held in the call's
// slot: a callee back at the return address with the stack as it found it
// and nothing asked (no stop, bail, exception left, records made, load
// staged) returns here; anything else takes the same road's own end
// (bound_fast_tail), every other call bound_call_general.
extern "C" [[gnu::optimize("no-tree-slp-vectorize")]] int overlay_bound_call(CPUState* cpu, uint32_t pc, uint32_t ret,
                                                                             PsxCallSite* site) {
    PsxCallSite* rec = site;
    if (site->pc != pc) {
        rec = bound_find(pc);
        if (!rec || rec->epoch != g_psx_unit_clock.bind) [[unlikely]]
            return bound_call_general(cpu, pc, ret, site);
    }
    const int32_t ci = rec->cand;
    const int32_t depth = g_psx_dispatch_depth;
    const uint32_t slot = L.slot_n;
    if (ci < 0 || uint32_t(depth - 1) >= uint32_t(SITE_DEPTH) || site_poll_due() || slot >= DIRECT_SLOTS ||
        L.road_clear != 1 || pc == ret) [[unlikely]] {
        // A listening run's call past the same tests: the road clear with the
        // rare records. The road's word read again here, so that the common
        // road compares it in memory without keeping it.
        asm volatile("" ::: "memory");
        if (L.road_clear == 2 && ci >= 0 && uint32_t(depth - 1) < uint32_t(SITE_DEPTH) && !site_poll_due() &&
            slot < DIRECT_SLOTS && pc != ret)
            return bound_call_listen(cpu, pc, ret, site, rec);
        return bound_call_general(cpu, pc, ret, site);
    }
    // The free slot takes the call's words at once (only a call made from it reads them).
    DirectSlot& d = *held(&L.slot[slot]);
    d.pc = pc;
    d.ret = ret;
    d.site = rec;
    d.level = depth + 1;
    const BoundView& v = *held(&L.bound_view[ci]);
    const PsxLoadDelayState& ld = *g_dirty_ram_ld_delay;
    const uint32_t* const gen = g_psx_ram_page_gen;
    if (v.fast_key != g_dirty_ram_code_key || gen[v.page[0]] + (v.npages == 2 ? gen[v.page[1]] : 0u) != v.val_gen ||
        g_psx_stop_request != 0 || psx_cycle_count >= g_psx_cycle_limit || ld.armed) [[unlikely]]
        return bound_call_general(cpu, pc, ret, site);
    // The level (psx_bound::open's, nested, its row known absent) and the records.
    d.ci = ci;
    d.addr = v.call.addr;
    d.sp = cpu->gpr[29];
    d.exc = int(g_psx_exception_depth);
    d.seq = ld.seq;
    d.tables = g_psx_bound_tables;
    d.cycles = psx_cycle_count + g_psx_cyc_batch;
    g_psx_dispatch_depth = depth + 1;
    cpu->pc = 0;
    L.session_dispatch_depth++;
    if (d.site != site) L.bound_pc_calls++;
    L.direct_calls++;
    direct_poll_count();
    L.slot_n = slot + 1;
    PsxUnitClock& k = g_psx_unit_clock;
    k.bound_in = 1;
    v.call.entry_fn(cpu);
    k.bound_in = 0;
    const PsxLoadDelayState& le = *g_dirty_ram_ld_delay;
    if (slot < L.made_n || L.bad_entry_flag || g_psx_cross_gate.exc_nest > 0 || cpu->pc != d.ret ||
        (g_psx_stop_request | g_psx_call_bail) || int(g_psx_exception_depth) < d.exc || cpu->gpr[29] != d.sp ||
        (le.armed | (le.seq ^ d.seq))) [[unlikely]]
        return bound_fast_tail(cpu, slot);
    L.slot_n = slot;
    L.session_dispatch_depth--;
    g_psx_cross_gate.stub_follows = 0;
    cpu->pc = 0;
    g_psx_dispatch_depth--;
    return 0;
}
