// What generated BIOS code (tools/bios-xlate) includes: the machine services
// it calls and the small inline steps every translated function repeats.
// Hand-written; the generated files are never edited.
#pragma once
#include "bios_native_run.h"
#include "bios_native_io.h"
#include "psx_fntrace_pass.h"

// A run of stores off one base with nothing else between (a routine saving
// registers), its inline road open: made as one when its span of RAM at a
// lies in one page that is neither guarded nor an overlay's and does not
// hold the noted word at 0x79D44. Then each store is only its bytes; the
// count, the page's generation and the last store's pc move once, to what
// the stores one by one leave. Null when the stores go one by one.
BX_STEP uint8_t* bx_store_run_at(uint32_t a, uint32_t span) {
    const uint32_t off = a & g_psx_ram_mask, last = off + span - 1;
    const bool one_page = (off >> PSX_RAM_PAGE_SHIFT) == (last >> PSX_RAM_PAGE_SHIFT);
    const bool plain = !(g_psx_ram_page_watch[off >> PSX_RAM_PAGE_SHIFT] & (PSX_RAM_PAGE_GUARDED | 2u));
    if (!one_page || !plain || PSX_D44_ADDR - off < span) [[unlikely]]
        return nullptr;
    return g_psx_ram + off;
}
template <int W>
BX_STEP void bx_store_put(uint8_t* p, uint32_t v) {
    __builtin_memcpy(p, &v, W);  // the host is little-endian: the low W bytes
}
// The same on a listening server's road (bx_run_heard): each store leaves
// its record, then its bytes; with a turn watched each goes as the logged
// store, shown to the turn.
BX_STEP uint8_t* bx_store_run_heard_at(uint32_t a, uint32_t span) {
    return g_psx_turn_watch ? nullptr : bx_store_run_at(a, span);
}
template <int W>
BX_STEP void bx_store_put_heard(uint8_t* p, uint32_t a, uint32_t v, uint32_t pc) {
    g_debug_last_store_pc = pc;
    psx_write_log_put<W>(a & g_psx_ram_mask, v & psx_bus::width_ones(W));
    __builtin_memcpy(p, &v, W);
}
BX_STEP void bx_store_run_done(uint32_t a, uint32_t n, uint32_t last_pc) {
    const uint32_t page = (a & g_psx_ram_mask) >> PSX_RAM_PAGE_SHIFT;
    g_debug_last_store_pc = last_pc;
    g_guest_store_count += n;
    if (g_psx_ram_page_watch[page]) g_psx_ram_page_gen[page] += n;
}

// The interrupt check at a block end, out of line only when something could
// be taken: interrupts enabled and a line pending, or a Cause bit to settle
// (the check keeps IP2 in step with the lines), or when a test watches every
// block end. The batch is flushed before.
BX_COLD BxSnap bx_check_irq_slow(CPUState* ctx, uint64_t cyc, uint32_t attn, uint32_t resume_pc) {
    psx_cycle_count = cyc;
    psx_service_if_due();  // the devices a block charge reached, up to its end
    if (attn & BX_STALE) {
        // Not flushed since an access (block ends flush first): its timing.
        const BxSnap s = psx_bx_snapshot_access(ctx, attn);
        if (!(s.attn & BX_IRQ)) return s;
    }
    psx_check_interrupts_at(ctx, resume_pc);
    return psx_bx_snapshot(ctx);
}
BX_STEP void bx_check_irq(CPUState* ctx, BxRun& R, uint32_t resume_pc) {
    if (R.attn & (BX_IRQ | BX_STALE)) [[unlikely]]
        bx_take(ctx, R, bx_check_irq_slow(ctx, R.cyc, R.attn, resume_pc));
}
// A transfer's block end: the flush, then the check at resume_pc, where
// control goes on. One test on the hot road while neither has work.
BX_STEP void bx_block_end(CPUState* ctx, BxRun& R, uint32_t resume_pc) {
    if (R.attn & (BX_FLUSH | BX_IRQ | BX_STALE)) [[unlikely]] {
        bx_flush(ctx, R);
        bx_check_irq(ctx, R, resume_pc);
    }
}

// The multiply unit's busy time, in line while nothing is batched and the
// clock runs unscaled (a due count of 0 says it may not): its end is the
// count plus the latency, and a read of hi or lo stalls only when it is
// still more than one cycle away. As the interpreter's, the unit starts
// once its instruction's own cycle is over (early, the block's charge after
// it, comes off its end) and a read waits from its own place (after, the
// charge from it on).
BX_COLD BxSnap bx_muldiv_set_slow(CPUState* ctx, uint64_t cyc, uint32_t latency, uint32_t early) {
    psx_cycle_count = cyc;
    const uint64_t ready = psx_muldiv_set(ctx, latency);
    ctx->muldiv_ready = ready > early ? ready - early : 0;
    return psx_bx_snapshot(ctx);
}
BX_COLD BxSnap bx_muldiv_stall_slow(CPUState* ctx, uint64_t cyc) {
    psx_cycle_count = cyc;
    psx_muldiv_stall(ctx);
    return psx_bx_snapshot(ctx);
}
BX_STEP void bx_muldiv_set(CPUState* ctx, BxRun& R, uint32_t latency, uint32_t early) {
    if (!(R.attn & BX_FLUSH) && R.due != 0) [[likely]] {
        const uint64_t ready = R.cyc + latency;
        ctx->muldiv_ready = ready > early ? ready - early : 0;
        return;
    }
    bx_take(ctx, R, bx_muldiv_set_slow(ctx, R.cyc, latency, early));
}
BX_STEP uint32_t bx_mult_latency_s(int32_t rs) {
    return PSX_MULT_TAB24[__builtin_clz(uint32_t(rs ^ (rs >> 31)) | 0x400u)];
}
BX_STEP uint32_t bx_mult_latency_u(uint32_t rs) { return PSX_MULT_TAB24[__builtin_clz(rs | 0x400u)]; }
BX_STEP void bx_muldiv_wait(CPUState* ctx, BxRun& R) {
    if (!(R.attn & BX_FLUSH) && R.cyc + 1 >= ctx->muldiv_ready) [[likely]] {
        if (R.cyc < ctx->muldiv_ready) ctx->muldiv_ready -= 1;  // the reading instruction covers the last cycle
        return;
    }
    if (!(R.attn & BX_FLUSH) && R.due != 0 && ctx->muldiv_ready - R.cyc <= 0x7FFFFFFFu) {
        // The wait, unscaled, as part of the block's charge (the clock's
        // long road is shut): the load-use count it covers is absorbed, and
        // devices it reaches are served at the block's end.
        const uint64_t d = ctx->muldiv_ready - R.cyc;
        const uint32_t which = ctx->read_absorb_which <= PSX_NO_REG ? ctx->read_absorb_which : PSX_NO_REG;
        uint8_t& absorb = ctx->read_absorb[which];
        absorb = d >= absorb ? 0 : uint8_t(absorb - d);
        R.cyc += d;
        if (R.cyc >= R.due) [[unlikely]]
            R.attn |= BX_IRQ;
        return;
    }
    bx_take(ctx, R, bx_muldiv_stall_slow(ctx, R.cyc));
}
BX_STEP void bx_muldiv_stall(CPUState* ctx, BxRun& R, uint32_t after) {
    ctx->muldiv_ready += after;
    bx_muldiv_wait(ctx, R);
    ctx->muldiv_ready -= after;
}

// After a crossing's passes: true when the guest is back at ret (this
// routine goes on there, as its continuation would, with the view taken
// again or handed back); false when ctx->pc is the trampoline's.
BX_STEP bool bx_came_back(CPUState* ctx, BxRun& R, int back, BxSnap view, uint32_t name_addr) {
    if (back == 2) bx_take(ctx, R, view);
    else if (back) bx_in(ctx, R);
    if (!back) {
        // Straight to the way out: no snapshot, only the count and a flush
        // that does nothing unless something was batched.
        R.cyc = psx_cycle_count;
        R.due = 0;
        R.attn = BX_FLUSH;
        return false;
    }
    ctx->pc = 0;
    g_psx_last_fn_entry = name_addr;
    return true;
}
// A guest call to ctx->pc that comes back to ret: its passes run through a
// direct crossing when nothing else needs them.
BX_STEP bool bx_cross(CPUState* ctx, BxRun& R, uint32_t ret, uint32_t name_addr) {
    bx_out(R);
    BxSnap view{R.due, R.attn};
    const int back = psx_bx_cross(ctx, ret, &view);
    return bx_came_back(ctx, R, back, view, name_addr);
}

// The trampoline's key rule for physical address phys: the kernel's image
// in the ROM is keyed by its RAM address, the shell in RAM by its ROM
// address, RAM below 8 MiB by its size.
constexpr uint32_t BX_KEY_ROM_KERNEL_LO = 0x1FC1E4D4u, BX_KEY_ROM_KERNEL_HI = 0x1FC22B74u;
constexpr uint32_t BX_KEY_ROM_KERNEL_TO_RAM = 0x1FC1DFD4u;
constexpr uint32_t BX_KEY_SHELL_LO = 0x30000u, BX_KEY_SHELL_HI = 0x43D44u;
constexpr uint32_t BX_KEY_SHELL_TO_ROM = 0x1FBDA500u;
BX_STEP uint32_t bx_key(uint32_t phys) {
    const uint32_t m = phys < PSX_RAM_8MB ? g_psx_ram_mask : 0x1FFFFFFFu;
    uint32_t k = phys & m;
    // Moves picked without a jump: a jump table's targets change kind call by call.
    k -= k - BX_KEY_ROM_KERNEL_LO < BX_KEY_ROM_KERNEL_HI - BX_KEY_ROM_KERNEL_LO ? BX_KEY_ROM_KERNEL_TO_RAM : 0u;
    k += k - BX_KEY_SHELL_LO < BX_KEY_SHELL_HI - BX_KEY_SHELL_LO ? BX_KEY_SHELL_TO_ROM : 0u;
    return k;
}

// The row cache holds the row of key k in t as runnable at pc: its RAM
// check passed at this guard generation, pc in its segment. Counted as the
// trampoline counts a kept kernel verdict.
BX_STEP bool bx_row_kept(const PsxBiosModuleTables* t, uint32_t k, uint32_t pc) {
    const PsxRowCacheLine& l = psx_row_line(k);
    // The words that must match folded into one test, then the rare ones.
    const uint64_t differ = (uint64_t(l.key ^ k) | (l.gen ^ g_psx_row_cache_gen) | (l.ok_guard ^ g_psx_ram_guard_gen)) |
        (uintptr_t(l.tables) ^ uintptr_t(t));
    if (__builtin_expect(differ != 0, 0)) return false;
    if (__builtin_expect((l.ok == 0) | (l.row == nullptr), 0)) return false;
    if (__builtin_expect((l.expected != 0) & ((l.expected ^ pc) >= 0x20000000u), 0)) return false;
    g_psx_kernel_bless_kept_hits += l.kernel;
    return true;
}

// Not a pc a pass leaves to the trampoline: one the function trace always
// records (below 0x40) or a vector stub. Past 0x100 no test can fire,
// so one compare decides it on the hot path.
BX_STEP bool bx_row_pc(uint32_t pc, uint32_t phys) {
    if (__builtin_expect(phys >= 0x100u, 1)) return true;
    return (phys >= 0x40u) & ((pc & 0x1FFFFFEFu) != 0xA0u) & (phys != 0xC0u);
}

// The records of a direct tail to pc: the leaving routine's pass ends (its
// hit) and the row's begins (ctx null: the published CPU's).
BX_STEP void bx_tail_records(const CPUState* ctx, uint32_t pc, uint32_t key) {
    PsxCrossGate& g = g_psx_cross_gate;
    ++g_dispatch_static_hits;
    ++g.passes;
    fntrace_direct_pass(ctx, pc);
    ++g.tails;
    ++g.tail_chain;
    g.stub_follows = 0;
    g_debug_current_func_addr = key;
    g_bx_exit_view_ok = 0;
}
// With the row's function to enter: the leaving routine's way out (with
// nothing batched) and the view handed on to the function's entry.
BX_STEP void bx_tail_pass(const CPUState* ctx, uint32_t pc, uint32_t key, BxSnap view) {
    bx_tail_records(ctx, pc, key);
    if (g_psx_cyc_bb_defer > 0) --g_psx_cyc_bb_defer;
    g_bx_handoff = view;
    g_bx_handoff_ok = 1;
}

// A jump to another routine of the module (pc, the row of key in t): true
// when its pass was made and the caller is to enter the row's routine now,
// as its way out; false leaves ctx->pc for the loop that ran this routine.
// The translator has made the tests of the pc itself (not a pc the trace
// always records, its key and segment the row's) and picks the row's RAM
// check: none for ROM code, the shell's verdict for the shell in RAM, or
// the out-of-line form (which also makes the leaving routine's tests of an
// exception return) for anything else.
enum { BX_TAIL_ROM, BX_TAIL_SHELL, BX_TAIL_CHECKED, BX_TAIL_KEPT };

// The tests of a direct pass to pc made in line, each word that must be 0
// folded into one test: the watch bits of mask, a bail, a stop request, a
// batch in the view, another trampoline's tables, extra (a tail chain at its
// bound), and for ROW BX_TAIL_SHELL
// the shell's verdict at this guard generation; then the pc's own tests (the
// trampoline's stop, the way back of mask's kind, the game's range) and the
// cycle limit.
template <int ROW>
BX_STEP bool bx_direct_open(const BxRun& R, uint32_t pc, const PsxBiosModuleTables* t, uint32_t mask, uint32_t back,
                            uint32_t extra) {
    const PsxCrossGate& g = g_psx_cross_gate;
    uint64_t shut = (g_psx_cross_watch & mask) | uint32_t(g_psx_call_bail) | uint32_t(g_psx_stop_request) |
        (R.attn & BX_FLUSH) | extra;
    shut |= uintptr_t(g.tables) ^ uintptr_t(t);
    if (ROW == BX_TAIL_SHELL)
        shut |= (uintptr_t(g.shell_tables) ^ uintptr_t(t)) | (g.shell_guard ^ g_psx_ram_guard_gen);
    // Each compare its own jump the hot path falls through: a compare and a
    // jump are one step where a flag folded into the result takes three.
    if (__builtin_expect(shut != 0, 0)) return false;
    if (__builtin_expect(pc == g.stop, 0)) return false;
    if (__builtin_expect(pc == back, 0)) return false;
    if (__builtin_expect(R.cyc >= g_psx_cycle_limit, 0)) return false;
    return __builtin_expect((pc & 0x1FFFFFFFu) - g_fntrace_game_lo >= g_fntrace_game_len, 1);
}

BX_STEP bool bx_tail(const BxRun& R, uint32_t pc, uint32_t key, const PsxBiosModuleTables* t) {
    bx_out(R);
    return psx_bx_tail(pc, key, t, BxSnap{R.due, R.attn}) != 0;
}
// The tests made in line (BX_TAIL_ROM, BX_TAIL_SHELL): the caller enters
// the row's body itself with its count and view, one native function on the
// host stack in place of another, so neither the way out nor the entry
// counts it.
template <int ROW>
BX_STEP bool bx_tail_in(const BxRun& R, uint32_t pc, uint32_t key, const PsxBiosModuleTables* t) {
    bx_out(R);
    const PsxCrossGate& g = g_psx_cross_gate;
    const bool open =
        bx_direct_open<ROW>(R, pc, t, ~uint32_t(PSX_CROSS_WATCH_CALLS_OFF), g.ret, g.tail_chain / PSX_TAIL_CHAIN_MAX);
    if (!open) [[unlikely]]
        return false;
    bx_tail_records(nullptr, pc, key);
    // What a way out and an entry would leave: at least this one function.
    if (__builtin_expect(g_psx_cyc_bb_defer <= 0, 0)) g_psx_cyc_bb_defer = 1;
    return true;
}

// A guest call to pc that comes back to ret (key ret_key), a row of the
// module's tables t: its two passes made directly when the row cache keeps
// both rows, else a crossing's. bx_call_key for a pc the translator knows to
// be a row's of key key.
BX_STEP bool bx_call(CPUState* ctx, BxRun& R, uint32_t pc, uint32_t ret, uint32_t ret_key, uint32_t name_addr,
                     const PsxBiosModuleTables* t) {
    bx_out(R);
    BxSnap view{R.due, R.attn};
    // psx_bx_call's own tests of the pc, in line: its key for the row's call.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const int back = bx_row_pc(pc, phys) ? psx_bx_call_key(ctx, pc, bx_key(phys), ret, ret_key, t, &view)
                                         : psx_bx_cross(ctx, ret, &view);
    return bx_came_back(ctx, R, back, view, name_addr);
}
BX_STEP bool bx_call_key(CPUState* ctx, BxRun& R, uint32_t pc, uint32_t key, uint32_t ret, uint32_t ret_key,
                         uint32_t name_addr, const PsxBiosModuleTables* t) {
    bx_out(R);
    BxSnap view{R.due, R.attn};
    const int back = psx_bx_call_key(ctx, pc, key, ret, ret_key, t, &view);
    return bx_came_back(ctx, R, back, view, name_addr);
}

// The records of a direct call's first pass to pc, the crossing's: one more
// routine suspended with ret its way back, the pass (ctx->pc 0).
BX_STEP void bx_call_records(CPUState* ctx, uint32_t pc, uint32_t key, uint32_t ret) {
    PsxCrossGate& g = g_psx_cross_gate;
    ++g.depth;
    g.ret = ret;
    ++g.passes;
    fntrace_direct_pass(ctx, pc);
    ++g.calls;
    g.stub_follows = 0;
    g.tail_chain = 0;
    g_debug_current_func_addr = key;
    ctx->pc = 0;
    g_bx_exit_view_ok = 0;
}
// With the callee's function to run: the view handed on to its entry.
BX_STEP void bx_call_pass(CPUState* ctx, uint32_t pc, uint32_t key, uint32_t ret, BxSnap view) {
    bx_call_records(ctx, pc, key, ret);
    g_bx_handoff = view;
    g_bx_handoff_ok = 1;
}

// A call to the entry of a routine (key, body) coming back to ret (ret_key),
// both passes tested and recorded in line as psx_bx_call_key makes them; the
// helpers take over where a test fires. The row checks: for a ROM routine
// or the shell in RAM called from one of the same kind the segment's and
// the shell's verdict, for any other (BX_TAIL_KEPT) the row cache's kept
// lines, with the test of an exception return to leave for. The callee's
// body is entered with the count and the view in registers, its entry's
// count of native functions made here.
typedef void (*PsxBxBody)(CPUState* ctx, uint64_t cyc, uint64_t due, uint32_t attn);
template <int ROW>
BX_STEP bool bx_call_row(CPUState* ctx, BxRun& R, uint32_t pc, uint32_t key, PsxBxBody body, uint32_t ret,
                         uint32_t ret_key, uint32_t name_addr, const PsxBiosModuleTables* t) {
    bx_out(R);
    BxSnap view{R.due, R.attn};
    PsxCrossGate& g = g_psx_cross_gate;
    const auto row_ok = [&] {
        if (ROW == BX_TAIL_KEPT) return bx_row_kept(t, ret_key, ret);
        return ROW == BX_TAIL_ROM || ((g.shell_tables == t) & (g.shell_guard == g_psx_ram_guard_gen));
    };
    // pc is never ret: a call's return address is past the call.
    bool in =
        bx_direct_open<ROW>(R, pc, t, ~uint32_t(PSX_CROSS_WATCH_TAILS_OFF), ret, 0) && (uintptr_t(&view) >= g.floor);
    if (ROW == BX_TAIL_KEPT) in = in && !(g.exc_nest > 0 && psx_rfe_escape_pending()) && bx_row_kept(t, key, pc);
    if (!in) [[unlikely]]
        return bx_came_back(ctx, R, psx_bx_call_key(ctx, pc, key, ret, ret_key, t, &view), view, name_addr);
    const uint32_t outer_ret = g.ret;
    bx_call_records(ctx, pc, key, ret);
    ++g_psx_cyc_bb_defer;
    body(ctx, R.cyc, view.due, view.attn);
    int back;
    const bool quiet = (g_bx_exit_view_ok != 0) & !(g_bx_exit_view.attn & BX_FLUSH) & (ctx->pc == ret) &
        (ret != g.stop) & (t == g.tables) &
        (((g_psx_cross_watch & PSX_CROSS_WATCH_CROSSINGS) | uint32_t(g_psx_call_bail) | uint32_t(g_psx_stop_request)) ==
         0) &
        (psx_cycle_count < g_psx_cycle_limit) & ((ret & 0x1FFFFFFFu) - g_fntrace_game_lo >= g_fntrace_game_len);
    if (quiet && !(g.exc_nest > 0 && psx_rfe_escape_pending()) && row_ok()) [[likely]] {
        // The callee's hit and the return pass, with the callee's view.
        g_bx_handoff_ok = 0;
        view = g_bx_exit_view;
        ++g.passes;
        fntrace_direct_pass(ctx, ret);
        g.stub_follows = 0;
        g_debug_current_func_addr = ret_key;
        g_dispatch_static_hits += 2;
        back = 2;
    } else {
        back = psx_bx_call_back(ctx, ret, t, &view);
    }
    --g.depth;
    g.ret = outer_ret;
    return bx_came_back(ctx, R, back, view, name_addr);
}

// A row's body and the pc it resumes at (0: its entry), one for each row of
// the module's dispatch table in the table's order; no body for a row whose
// function is not a translated routine's.
struct PsxBxBodyRow {
    PsxBxBody body;
    uint32_t pc;
};

// A jump through a register to anywhere: true when the pass to the row there
// was made here and its routine ran as this routine's way out, false when it
// is the loop's. BX_TAIL_CHECKED makes the tests out of line, with those of a
// routine that returns from an exception, and enters the row's function;
// BX_TAIL_KEPT in line, the row's check the row cache's, and enters the
// row's body (bodies, the module's) with the count and view in registers.
template <int ROW>
BX_STEP bool bx_tail_to(CPUState* ctx, const BxRun& R, uint32_t pc, const PsxBiosModuleTables* t,
                        const PsxBxBodyRow* bodies) {
    bx_out(R);
    const BxSnap view{R.due, R.attn};
    PsxNativeFn target;
    if (ROW == BX_TAIL_CHECKED) {
        target = psx_bx_tail_to(pc, t, view);
        if (!target) return false;
    } else {
        const PsxCrossGate& g = g_psx_cross_gate;
        const uint32_t phys = pc & 0x1FFFFFFFu;
        const bool quiet = bx_direct_open<BX_TAIL_KEPT>(R, pc, t, ~uint32_t(PSX_CROSS_WATCH_CALLS_OFF), g.ret,
                                                        g.tail_chain / PSX_TAIL_CHAIN_MAX) &&
            bx_row_pc(pc, phys);
        const uint32_t k = bx_key(phys);
        if (!quiet || !bx_row_kept(t, k, pc)) [[unlikely]]
            return false;
        // A kept line holds a row of t's own table.
        const PsxDispatchEntry* row = psx_row_line(k).row;
        const PsxBxBodyRow& b = bodies[row - t->dispatch];
        if (b.body) [[likely]] {
            bx_tail_records(ctx, pc, k);
            // The leaving routine's way out and the function's entry, at once.
            if (g_psx_cyc_bb_defer <= 0) ++g_psx_cyc_bb_defer;
            ctx->pc = b.pc;
            b.body(ctx, R.cyc, R.due, R.attn);
            return true;
        }
        bx_tail_pass(ctx, pc, k, view);
        target = row->fn;
    }
    ctx->pc = 0;
    target(ctx);
    return true;
}

// After a step that moves only SR (RFE, a write that leaves the cache's
// isolation alone): the accessors, the observers of RAM and the timing
// stay, the interrupt test is taken again; a view left stale by an access
// takes its timing too.
BX_STEP void bx_sr_moved(CPUState* ctx, BxRun& R) {
    if (R.attn & BX_STALE) [[unlikely]] {
        bx_take(ctx, R, psx_bx_snapshot_access(ctx, R.attn));
        return;
    }
    R.attn = (R.attn & ~BX_IRQ) | bx_irq_attn(ctx) | bx_owed_attn(R.cyc, R.due);
}
// RFE moves only SR's interrupt-enable and mode stack.
BX_STEP void bx_rfe(CPUState* ctx, BxRun& R) {
    bx_out(R);
    psx_rfe(ctx);
    bx_sr_moved(ctx, R);
}

// The head of a loop that only polls: the runtime may take the turns that
// change nothing as time. Only a skip moves what the view holds, or a watch
// of the turn starting, which shuts the inline stores (they do not note).
BX_STEP void bx_poll_head(CPUState* ctx, BxRun& R, uint32_t head) {
    if (g_psx_turn_skip_armed) {
        bx_out(R);
        const int32_t watched = g_psx_turn_watch;
        if (psx_turn_skip_at(ctx, head) || g_psx_turn_watch > watched) bx_in(ctx, R);
    }
}

// A stop was asked for or the cycle limit passed: the session ends at the
// next block boundary, as under the interpreter.
BX_STEP bool bx_must_yield(const BxRun& R) { return g_psx_stop_request != 0 || R.cyc >= g_psx_cycle_limit; }

// The same steps for hand-written code that keeps no BxRun: every test on
// the machine's globals as they stand.
BX_STEP void bx_flush(void) {
    if (psx_cyc_pending()) psx_cyc_batch_flush();
}
BX_STEP void bx_enter(uint32_t name_addr) {
    ++g_psx_cyc_bb_defer;
    g_psx_last_fn_entry = name_addr;
    g_bx_handoff_ok = 0;
}
BX_STEP void bx_exit(void) {
    g_bx_exit_view_ok = 0;
    if (g_psx_cyc_bb_defer > 0) --g_psx_cyc_bb_defer;
    if (g_psx_cyc_bb_defer == 0) bx_flush();
}
BX_STEP void bx_charge(uint32_t n) { psx_bx_charge_plain(n); }
// MTC0 as the interpreter does it: only the debug registers and SR take the
// whole value; Cause takes its two software-interrupt bits; the rest ignore it.
static inline void bx_mtc0(CPUState* ctx, uint32_t n, uint32_t v) {
    switch (n) {
    case PSX_COP0_BPC:
    case PSX_COP0_BDA:
    case PSX_COP0_JUMPDEST:
    case PSX_COP0_DCIC:
    case PSX_COP0_BDAM:
    case PSX_COP0_BPCM:
    case PSX_COP0_SR: ctx->cop0[n] = v; break;
    case PSX_COP0_CAUSE: ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & ~0x300u) | (v & 0x300u); break;
    default: break;
    }
}

// MTC0 in translated code: only a change of SR's cache isolation can close
// or open the inline stores; anything else moves at most the interrupt test,
// so the timing view is taken again and the accessor bits stay.
BX_STEP void bx_mtc0_step(CPUState* ctx, BxRun& R, uint32_t n, uint32_t v) {
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    bx_out(R);
    bx_mtc0(ctx, n, v);
    if ((sr ^ ctx->cop0[PSX_COP0_SR]) & PSX_SR_ISC) [[unlikely]]
        bx_in(ctx, R);
    else bx_sr_moved(ctx, R);
}

static inline void bx_div(CPUState* ctx, uint32_t a, uint32_t b) {
    const int32_t n = int32_t(a), d = int32_t(b);
    if (d == 0) {
        ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
        ctx->hi = a;
    } else if (a == 0x80000000u && d == -1) {
        ctx->lo = 0x80000000u;
        ctx->hi = 0;
    } else {
        ctx->lo = uint32_t(n / d);
        ctx->hi = uint32_t(n % d);
    }
}

// A kernel patch range still holds the words it was translated from. The
// range lies in RAM (no wrap at the end of it): one compare; else word by word.
static inline bool bx_ram_matches(uint32_t ram_addr, const uint32_t* words, uint32_t count) {
    const uint32_t off = ram_addr & g_psx_ram_mask;
    if (g_psx_ram && (ram_addr & 3) == 0 && ram_addr < PSX_P_RAM_WINDOW &&
        uint64_t(off) + 4u * count <= uint64_t(g_psx_ram_mask) + 1)
        return __builtin_memcmp(g_psx_ram + off, words, 4u * count) == 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t w = 0;
        if (!psx_peek_word(ram_addr + 4 * i, &w) || w != words[i]) return false;
    }
    return true;
}
