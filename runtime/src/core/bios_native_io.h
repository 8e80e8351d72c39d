// The loads and stores of translated BIOS code: the inline RAM roads, the
// span services' slow roads, the direct road to the I/O page and the runs
// of accesses off one base, with the hand-written code's forms, over the run
// state and its steps. Part of what generated BIOS code includes (bios_native.h).
#pragma once
#include "bios_native_run.h"
#include "core/memory_bus.h"
#include "core/write_log.h"

#pragma GCC visibility push(hidden)
#include "psx_devices.h"
#include "psx_render_pass.h"
#include "psx_turn_skip.h"
#pragma GCC visibility pop

// Below KSEG2, physical RAM is exactly the addresses with bits 23..28 clear.
template <int W>
BX_STEP bool bx_in_ram(uint32_t a, uint32_t off, uint32_t mask) {
    return a < 0xC0000000u && (a & 0x1F800000u) == 0 && off <= mask - (W - 1);
}
// RAM is there, nothing observes its reads and nobody counts or reports
// them: the span services count them while asked, and translated code's slow
// road reports them to the precision geometry while it is on.
BX_STEP bool bx_ram_unobserved(void) {
    return g_psx_ram &&
        (g_ls_mode | g_ls_replay_active | g_ds_recording | g_ram_read_watch_active | g_dma_exec_depth |
         g_psx_memory_stats | g_pgxp_active) == 0;
}
// What both of a listening server's roads want: RAM is there and nothing
// but the counts or the write hook observes it. With the counts asked for
// and the default read accessors, a load then reads RAM in line and counts
// itself as the span service's direct road would (BX_LDC).
BX_STEP bool bx_ram_listened(void) {
    return g_psx_ram &&
        (g_ls_mode | g_ls_replay_active | g_ds_recording | g_ram_read_watch_active | g_dma_exec_depth |
         g_pgxp_active) == 0;
}
// And what the write hook's road wants besides: stores plain but for the
// hook and a watched turn. A store with the default accessors then writes
// RAM in line once the hook's ring has its record (BX_STL), shown to the
// turn as the bus shows it: a poll loop's stores are most of the BIOS's.
BX_STEP bool bx_ram_logged_too(void) {
    return g_psx_guest_write_hook && g_psx_render_pass_active == 0 &&
        !(g_psx_memory_sr_ptr && (*g_psx_memory_sr_ptr & PSX_SR_ISC));
}

// The direct RAM read and write of the inline roads. The store count is no
// diagnostic: checkpoints compare it to see whether the guest stored.
template <int W>
BX_STEP uint32_t bx_ram_read(uint32_t off) {
    uint32_t v = 0;
    __builtin_memcpy(&v, g_psx_ram + off, W);
    return v;
}
template <int W, bool NOTED = false>
BX_STEP void bx_ram_write(uint32_t off, uint32_t v) {
    ++g_guest_store_count;
    psx_ram_store<W, NOTED>(g_psx_ram, off, v);
}

// The address and overflow exceptions, raised out of line: every load,
// store and signed add carries the test.
BX_COLD BxSnap bx_unaligned_slow(CPUState* ctx, uint64_t cyc, uint32_t a, uint32_t pc) {
    psx_cycle_count = cyc;
    psx_unaligned_access(ctx, a, pc);
    return psx_bx_snapshot(ctx);
}
BX_COLD BxSnap bx_overflow_slow(CPUState* ctx, uint64_t cyc) {
    psx_cycle_count = cyc;
    psx_arith_overflow(ctx);
    return psx_bx_snapshot(ctx);
}
BX_STEP void bx_unaligned(CPUState* ctx, BxRun& R, uint32_t a, uint32_t pc) {
    bx_take(ctx, R, bx_unaligned_slow(ctx, R.cyc, a, pc));
}
BX_STEP void bx_overflow(CPUState* ctx, BxRun& R) { bx_take(ctx, R, bx_overflow_slow(ctx, R.cyc)); }

// Everything but the inline RAM road: the span services.
template <int W>
BX_STEP uint32_t bx_span_load(CPUState* ctx, uint32_t a) {
    return W == 4 ? psx_native_span_word(ctx->read_word, a)
        : W == 2  ? psx_native_span_half(ctx->read_half, a)
                  : psx_native_span_byte(ctx->read_byte, a);
}
template <int W>
BX_STEP void bx_span_store(CPUState* ctx, uint32_t a, uint32_t v) {
    if (W == 4) psx_native_store_word(ctx->write_word, a, v);
    else if (W == 2) psx_native_store_half(ctx->write_half, a, v);
    else psx_native_store_byte(ctx->write_byte, a, v);
}
// After an access through them the devices it reached may have moved the
// timing (the due count, the batch, the interrupt lines); the accessors,
// RAM's observers and the reports stay. Nothing in a block reads the timing
// before its end but the rare steps (a charge, the multiply unit's, a call
// out), so it is left stale: the due count 0 and the flush bit send each of
// those down its slow road, which takes the view again, and the block end's
// flush takes its timing once for all the accesses.
BX_STEP BxSnap bx_stale(uint32_t attn) { return BxSnap{0, attn | BX_FLUSH | BX_STALE}; }
// An access off main RAM sees the clock at its place in the block, as the
// interpreter's does: after, the charge from it to the block's end, is off
// the clock while the device answers (what came off goes back after it).
BX_STEP uint64_t bx_place_at(uint32_t a, uint32_t after) {
    return ((a & PSX_SEG_MASK) < 0x800000u && a < 0xC0000000u) ? 0 : psx_clock_place(after);
}
// The same for the I/O page's roads, with the routine's own count.
BX_STEP uint64_t bx_place(BxRun& R, uint32_t after) {
    psx_cycle_count = R.cyc;
    const uint64_t back = psx_clock_place(after);
    R.cyc -= back;
    return back;
}
BX_STEP void bx_unplace(BxRun& R, uint64_t back) {
    R.cyc += back;
    g_psx_clock_placed = 0;
}
template <int W>
BX_COLD BxSnap bx_load_slow(CPUState* ctx, uint64_t cyc, uint32_t attn, uint32_t a, uint32_t* v, uint32_t after) {
    psx_cycle_count = cyc;
    const uint64_t back = bx_place_at(a, after);
    *v = bx_span_load<W>(ctx, a);
    psx_clock_unplace(back);
    return bx_stale(attn);
}
template <int W>
BX_COLD BxSnap bx_store_slow(CPUState* ctx, uint64_t cyc, uint32_t attn, uint32_t a, uint32_t v, uint32_t after) {
    psx_cycle_count = cyc;
    const uint64_t back = bx_place_at(a, after);
    bx_span_store<W>(ctx, a, v);
    psx_clock_unplace(back);
    return bx_stale(attn);
}

// A loaded value as the instruction leaves it in its register: SIGNED sign-extends.
template <int W, bool SIGNED>
BX_STEP uint32_t bx_extend(uint32_t v) {
    if (W == 4) return v;
    if (W == 2) return SIGNED ? uint32_t(int32_t(int16_t(v))) : (v & 0xFFFFu);
    return SIGNED ? uint32_t(int32_t(int8_t(v))) : (v & 0xFFu);
}
// The slow roads of the loads and stores of whole registers: they also make
// the precision-geometry report of instruction w while it is on (then the
// inline road is shut, so it never needs the test).
template <int W, bool SIGNED>
BX_COLD BxSnap bx_load_reported_slow(CPUState* ctx, uint64_t cyc, uint32_t attn, uint32_t a, uint32_t w, uint32_t* v,
                                     uint32_t after) {
    psx_cycle_count = cyc;
    const uint64_t back = bx_place_at(a, after);
    *v = bx_extend<W, SIGNED>(bx_span_load<W>(ctx, a));
    psx_clock_unplace(back);
    if (attn & BX_PGXP) {
        psx_pgxp_load(ctx, w, a, *v);
        return psx_bx_snapshot(ctx);
    }
    return bx_stale(attn);
}
template <int W>
BX_COLD BxSnap bx_store_reported_slow(CPUState* ctx, uint64_t cyc, uint32_t attn, uint32_t a, uint32_t v, uint32_t w,
                                      uint32_t after) {
    psx_cycle_count = cyc;
    const uint64_t back = bx_place_at(a, after);
    bx_span_store<W>(ctx, a, v);
    psx_clock_unplace(back);
    if (attn & BX_PGXP) {
        psx_pgxp_store(ctx, w, a, v);
        return psx_bx_snapshot(ctx);
    }
    return bx_stale(attn);
}

// The inline road of an access of W bytes: open for it (the snapshot's bits:
// default accessor, nothing observing, counting or reporting), aligned,
// below KSEG2 and in main RAM (bits 23..28 clear). One test of the address
// for all three.
template <int W>
BX_STEP bool bx_road(const BxRun& R, uint32_t open, uint32_t a) {
    return (R.attn & open) && a < 0xC0000000u && (a & (0x1F800000u | uint32_t(W - 1))) == 0;
}
constexpr uint32_t bx_ld_open(int w) { return w == 4 ? BX_LD4 : w == 2 ? BX_LD2 : BX_LD1; }
// The counted road of a load the inline road did not take (BX_LDC): true
// with v read and counted by its width.
template <int W>
BX_STEP bool bx_load_counted(const BxRun& R, uint32_t a, uint32_t off, uint32_t& v) {
    if (!bx_road<W>(R, BX_LDC, a)) return false;
    ++g_psx_memory_width_stats[W == 4 ? 2 : W == 2 ? 1 : 0];
    v = bx_ram_read<W>(off);
    return true;
}
constexpr uint32_t bx_st_open(int w) { return w == 4 ? BX_ST4 : w == 2 ? BX_ST2 : BX_ST1; }
// The noted roads of a store the inline road did not take: true once the
// store was made in line, shown to a watched turn as the span service's
// guest store shows it. With only the turn watched (BX_STW) that is all;
// with the write hook on (BX_STL) the hook's ring takes its record first,
// and the store is counted while asked.
template <int W>
BX_STEP void bx_count_logged(uint32_t n) {
    if (g_psx_memory_stats) [[unlikely]] {
        g_psx_direct_memory_stats[8] += n;  // a helper's store to RAM: the hook is on
        g_psx_memory_width_stats[24 + (W == 4 ? 2 : W == 2 ? 1 : 0)] += n;
    }
}
template <int W>
BX_STEP bool bx_store_logged(const BxRun& R, uint32_t a, uint32_t off, uint32_t v) {
    constexpr uint32_t ones = psx_bus::width_ones(W);
    if (bx_road<W>(R, BX_STW, a)) {
        bx_ram_write<W, true>(off, v);
        return true;
    }
    if (!bx_road<W>(R, BX_STL, a) || !psx_write_log_append<W>(off, off >> 12, v & ones)) return false;
    bx_count_logged<W>(1);
    bx_ram_write<W, true>(off, v);
    return true;
}

// Loads with the direct RAM read in line; everything else is the span
// services'. a is aligned to W. Not reported: the merging loads report what
// they merged.
template <int W>
BX_STEP uint32_t bx_load(CPUState* ctx, BxRun& R, uint32_t a, uint32_t after = 0) {
    const uint32_t off = a & g_psx_ram_mask;
    if (bx_road<W>(R, bx_ld_open(W), a)) [[likely]]
        return bx_ram_read<W>(off);
    uint32_t v;
    if (bx_load_counted<W>(R, a, off, v)) return v;
    bx_take(ctx, R, bx_load_slow<W>(ctx, R.cyc, R.attn, a, &v, after));
    return v;
}
// The load of instruction w into a register: extended and reported. a is
// aligned to W.
template <int W, bool SIGNED>
BX_STEP uint32_t bx_load_to(CPUState* ctx, BxRun& R, uint32_t a, uint32_t w, uint32_t after = 0) {
    const uint32_t off = a & g_psx_ram_mask;
    if (bx_road<W>(R, bx_ld_open(W), a)) [[likely]]
        return bx_extend<W, SIGNED>(bx_ram_read<W>(off));
    uint32_t v;
    if (bx_load_counted<W>(R, a, off, v)) return bx_extend<W, SIGNED>(v);
    bx_take(ctx, R, bx_load_reported_slow<W, SIGNED>(ctx, R.cyc, R.attn, a, w, &v, after));
    return v;
}
// The same at any address: a misaligned one raises the address error (the
// routine then leaves: false) before anything is read.
template <int W, bool SIGNED>
BX_STEP bool bx_load_at(CPUState* ctx, BxRun& R, uint32_t a, uint32_t pc, uint32_t w, uint32_t& v, uint32_t after = 0) {
    const uint32_t off = a & g_psx_ram_mask;
    if (bx_road<W>(R, bx_ld_open(W), a)) [[likely]] {
        v = bx_extend<W, SIGNED>(bx_ram_read<W>(off));
        return true;
    }
    if (a & uint32_t(W - 1)) {
        bx_unaligned(ctx, R, a, pc);
        return false;
    }
    v = bx_load_to<W, SIGNED>(ctx, R, a, w, after);  // its own local: v stays in a register on the fast road
    return true;
}

// Stores with the direct RAM write in line, behind the loads' inhibitors and
// only while the debug server does not watch stores and the cache is not
// isolated; the rest of what the bus does to RAM is psx_ram_store's. a is
// aligned to W; v may hold more than W bytes, the low ones are stored. Not
// reported: the merging stores report the register they merged.
template <int W>
BX_STEP void bx_store(CPUState* ctx, BxRun& R, uint32_t a, uint32_t v, uint32_t after = 0) {
    const uint32_t off = a & g_psx_ram_mask;
    if (bx_road<W>(R, bx_st_open(W), a)) [[likely]] {
        bx_ram_write<W>(off, v);
        return;
    }
    if (bx_store_logged<W>(R, a, off, v)) return;
    bx_take(ctx, R, bx_store_slow<W>(ctx, R.cyc, R.attn, a, v, after));
}
// The store of instruction w from register value v: reported. a is aligned.
template <int W>
BX_STEP void bx_store_to(CPUState* ctx, BxRun& R, uint32_t a, uint32_t v, uint32_t w, uint32_t after = 0) {
    const uint32_t off = a & g_psx_ram_mask;
    if (bx_road<W>(R, bx_st_open(W), a)) [[likely]] {
        bx_ram_write<W>(off, v);
        return;
    }
    if (bx_store_logged<W>(R, a, off, v)) return;
    bx_take(ctx, R, bx_store_reported_slow<W>(ctx, R.cyc, R.attn, a, v, w, after));
}
// The same at any address, noting the store's pc once it is known to store;
// false when the address error was raised instead.
template <int W>
BX_STEP bool bx_store_at(CPUState* ctx, BxRun& R, uint32_t a, uint32_t v, uint32_t pc, uint32_t w, uint32_t after = 0) {
    const uint32_t off = a & g_psx_ram_mask;
    if (bx_road<W>(R, bx_st_open(W), a)) [[likely]] {
        g_debug_last_store_pc = pc;
        bx_ram_write<W>(off, v);
        return true;
    }
    if (a & uint32_t(W - 1)) {
        bx_unaligned(ctx, R, a, pc);
        return false;
    }
    g_debug_last_store_pc = pc;
    bx_store_to<W>(ctx, R, a, v, w, after);
    return true;
}

// The direct road to the I/O page, for an access whose base the translator
// expects there: open as the inline road is (the access's bit, below KSEG2,
// aligned), but in the page's registers. It keeps what the span services do
// there: the bus's decode with its catch-up, the device, its traces and
// notes. LAST: the block's last access of the page, which takes the view
// (the others leave it stale), or keeps it where the access moved none of
// its timing.
template <int W>
BX_STEP bool bx_io_road(const BxRun& R, uint32_t open, uint32_t a) {
    return (R.attn & open) && a < 0xC0000000u && (a & (0x1FFFC000u | uint32_t(W - 1))) == 0x1F800000u &&
        (a & 0x3000u) != 0;
}
template <int W>
BX_STEP uint32_t bx_io_read(uint32_t a) {
    return W == 4 ? psx_native_io_read_word(a, nullptr)
        : W == 2  ? psx_native_io_read_half(a, nullptr)
                  : psx_native_io_read_byte(a, nullptr);
}
template <int W>
BX_STEP void bx_io_write(uint32_t a, uint32_t v) {
    if (W == 4) psx_native_io_store_word(a, v);
    else if (W == 2) psx_native_io_store_half(a, v);
    else psx_native_io_store_byte(a, v);
}
template <int W>
BxSnap psx_bx_io_load(const CPUState* ctx, uint64_t cyc, BxSnap view, uint32_t a, uint32_t* v);
template <int W>
BxSnap psx_bx_io_store(const CPUState* ctx, uint64_t cyc, uint32_t attn, uint32_t a, uint32_t v);

// The interrupt controller's two words, I_STAT and I_MASK, are what every
// handler reads and acknowledges. Below the scheduler's calm bound with
// nothing batched, time running and no render pass or trace, the page's
// road makes no catch-up and calls nothing but the controller: that is
// done here in line. a is aligned.
BX_STEP bool bx_irq_word(uint32_t a) { return (a & (PSX_SEG_MASK & ~7u)) == PSX_I_STAT_ADDR; }
BX_STEP bool bx_irq_calm(uint64_t cyc) {
    return cyc < g_psx_sched_calm_until &&
        (psx_cyc_pending() | uint32_t(g_psx_guest_time_frozen) | uint32_t(g_psx_render_pass_active) |
         uint32_t(g_psx_io_trace_hook)) == 0;
}
// A block charge takes the clock's long road: scaled, merged with a batch or
// stepped slowly.
BX_STEP bool bx_long_road() {
    return ((g_psx_gcs_recip_q16 ^ PSX_GCS_ONE) | g_psx_cyc_batch | uint32_t(g_ls_replay_active) |
            uint32_t(g_event_step_conservative)) != 0;
}
// The view's due count: 0, service at every charge, on the long road.
BX_STEP uint64_t bx_due() { return bx_long_road() ? 0 : psx_in_device_service ? ~uint64_t(0) : psx_next_service_cycle; }
// The view's interrupt bit: a line pending that the status register lets
// through, or a Cause bit to settle, or a test watching every block end.
BX_STEP uint32_t bx_irq_attn(const CPUState* ctx) {
    const uint32_t pending = (i_stat & i_mask & PSX_IRQ_LINE_MASK) | (ctx->cop0[PSX_COP0_CAUSE] & 0x700u);
    return ((ctx->cop0[PSX_COP0_SR] & uint32_t(pending != 0)) | uint32_t(g_psx_check_every_block_end != 0)) * BX_IRQ;
}
// The view's bit for a service a block charge owes: the devices it reached
// come up at the block end's check, as the snapshot says.
BX_STEP uint32_t bx_owed_attn(uint64_t cyc, uint64_t due) { return uint32_t(due != 0 && cyc >= due) * BX_IRQ; }
// A read there moves none of the timing, so the view stays. An I_STAT read
// also needs the port quiet with no tick counting down; a turn being
// watched sees every read.
BX_STEP bool bx_irq_load(BxRun& R, uint32_t a, uint32_t& v) {
    if (!bx_irq_calm(R.cyc) || g_psx_turn_watch) return false;
    if (a & 4u) {
        v = psx_bus::half_register_word(i_mask);
    } else {
        if (R.cyc < g_psx_sched_port_quiet_from) return false;
        bx_out(R);
        if (!sio_tick_idle_polls()) return false;
        v = interrupts_read_quiet(PSX_I_STAT_ADDR, 1);
    }
    ++g_mmio_access_count;
    return true;
}
// A store there moves only the lines; the view's timing is taken again as
// after any access (nothing is batched), which also mends one left stale by
// earlier accesses. The store's own open bit says no turn is watched.
BX_STEP void bx_irq_store(CPUState* ctx, BxRun& R, uint32_t a, uint32_t v) {
    bx_out(R);
    ++g_guest_store_count;
    ++g_mmio_access_count;
    psx_bus::bus_carries_store(a, v);
    interrupts_write_now(a & PSX_SEG_MASK, v, 0xFFFFFFFFu);
    R.due = bx_due();
    R.attn = (R.attn & ~(BX_FLUSH | BX_IRQ | BX_STALE)) | bx_irq_attn(ctx) | bx_owed_attn(R.cyc, R.due);
}

// The port's registers before a block's last access, on the calm road with
// nothing watching: the page's road comes to the port itself (psx_io_port_calm).
BX_STEP bool bx_port_calm(const BxRun& R, uint32_t a) {
    return bx_irq_calm(R.cyc) && psx_io_port_calm(a & PSX_SEG_MASK);
}
constexpr uint32_t bx_ones(int w) { return psx_bus::width_ones(w); }

template <int W, bool SIGNED, bool LAST>
BX_STEP uint32_t bx_io_load(CPUState* ctx, BxRun& R, uint32_t a, uint32_t after = 0) {
    uint32_t v;
    const uint64_t back = bx_place(R, after);
    if (LAST) {
        if (W == 4 && bx_irq_word(a) && bx_irq_load(R, a, v)) {
            bx_unplace(R, back);
            return v;
        }
        bx_take(ctx, R, psx_bx_io_load<W>(ctx, R.cyc, BxSnap{R.due, R.attn}, a, &v));
    } else {
        bx_out(R);
        if (bx_port_calm(R, a) && psx_io_port_read_calm(a & PSX_SEG_MASK, &v)) v &= bx_ones(W);
        else v = bx_io_read<W>(a);
        bx_take(ctx, R, bx_stale(R.attn));
    }
    bx_unplace(R, back);
    return bx_extend<W, SIGNED>(v);
}
// A load there while loads are counted (BX_LDC): counted as the span
// service counts the page, then the same road.
template <int W, bool SIGNED, bool LAST>
BX_STEP uint32_t bx_io_load_counted(CPUState* ctx, BxRun& R, uint32_t a, uint32_t after = 0) {
    ++g_psx_direct_memory_stats[4];
    ++g_psx_memory_width_stats[18 + (W == 4 ? 2 : W == 2 ? 1 : 0)];
    return bx_io_load<W, SIGNED, LAST>(ctx, R, a, after);
}
template <int W, bool LAST>
BX_STEP void bx_io_store(CPUState* ctx, BxRun& R, uint32_t a, uint32_t v, uint32_t after = 0) {
    const uint64_t back = bx_place(R, after);
    if (LAST) {
        if (W == 4 && bx_irq_word(a) && bx_irq_calm(R.cyc)) {
            bx_irq_store(ctx, R, a, v);
            bx_unplace(R, back);
            return;
        }
        bx_take(ctx, R, psx_bx_io_store<W>(ctx, R.cyc, R.attn, a, v));
    } else {
        bx_out(R);
        if (bx_port_calm(R, a)) {
            ++g_guest_store_count;
            psx_bus::bus_carries_store(a, v);
            psx_io_port_store_calm(a & PSX_SEG_MASK, v & bx_ones(W), W);
        } else {
            bx_io_write<W>(a, v);
        }
        bx_take(ctx, R, bx_stale(R.attn));
    }
    bx_unplace(R, back);
}

// A run of accesses off one base register, with nothing between them that
// could shut the road or move the base: one road test for all of them.
// open holds the bit of every width and direction in the run. The offsets
// are 16-bit: a span shorter than the gap between RAM's windows that starts
// and ends in RAM (lo and hi, its lowest and highest address) lies in one
// window and each address in it takes the road; otherwise each access takes
// its own road. Every offset here is a multiple of the widest access, A, so
// the ends are aligned exactly when all accesses are.
template <int A>
BX_STEP bool bx_run_road(const BxRun& R, uint32_t open, uint32_t lo, uint32_t hi) {
    return (R.attn & open) == open && lo < 0xC0000000u && hi < 0xC0000000u &&
        ((lo | hi) & (0x1F800000u | uint32_t(A - 1))) == 0;
}
// The same where each offset is only a multiple of its own access's width:
// all are aligned exactly when the base b is aligned to the widest.
template <int A>
BX_STEP bool bx_run_road(const BxRun& R, uint32_t open, uint32_t b, uint32_t lo, uint32_t hi) {
    return (R.attn & open) == open && lo < 0xC0000000u && hi < 0xC0000000u &&
        (((lo | hi) & 0x1F800000u) | (b & uint32_t(A - 1))) == 0;
}
// Called where a run takes its roads one by one: it tells the compiler that
// what follows is rare, so that it stays off the hot code.
BX_COLD void bx_rare(void) { __asm__ volatile(""); }
// The plain moves of such a run: the inline roads' bodies.
template <int W, bool SIGNED = false>
BX_STEP uint32_t bx_run_load(uint32_t a) {
    return bx_extend<W, SIGNED>(bx_ram_read<W>(a & g_psx_ram_mask));
}
template <int W>
BX_STEP void bx_run_store(uint32_t a, uint32_t v, uint32_t pc) {
    g_debug_last_store_pc = pc;
    bx_ram_write<W>(a & g_psx_ram_mask, v);
}

// A listening server's road for such a run, where the plain one is shut:
// its loads of the widths in ld read RAM in line (counted, BX_LDC, where
// their own bits are shut), and its n stores each leave the hook's record
// alone (BX_STL), which they all do when none reaches a page of interest
// and the ring's block holds them. Otherwise each takes its own road.
template <int A>
BX_STEP bool bx_run_heard(const BxRun& R, uint32_t ld, uint32_t n, uint32_t b, uint32_t lo, uint32_t hi) {
    if (!(R.attn & (BX_LDC | BX_STL))) return false;  // not listening: the plain road was shut for another reason
    const bool loads = (R.attn & ld) == ld || (R.attn & BX_LDC);
    const bool stores =
        n == 0 || ((R.attn & BX_STL) && psx_write_log_fits(lo & g_psx_ram_mask, hi & g_psx_ram_mask, n));
    return loads && stores && lo < 0xC0000000u && hi < 0xC0000000u &&
        (((lo | hi) & 0x1F800000u) | (b & uint32_t(A - 1))) == 0;
}
// Its stores: the record, then RAM as the logged road writes it.
template <int W>
BX_STEP void bx_run_store_heard(uint32_t a, uint32_t v, uint32_t pc) {
    const uint32_t off = a & g_psx_ram_mask;
    g_debug_last_store_pc = pc;
    psx_write_log_put<W>(off, v & psx_bus::width_ones(W));
    bx_ram_write<W, true>(off, v);
}
// And its counts, once for the run: nothing reads them before it ends.
// Loads count where their road counts them; stores while asked.
BX_STEP void bx_run_heard_done(const BxRun& R, uint32_t ld1, uint32_t ld2, uint32_t ld4, uint32_t st1, uint32_t st2,
                               uint32_t st4) {
    if (R.attn & BX_LDC) {
        g_psx_memory_width_stats[0] += ld1;
        g_psx_memory_width_stats[1] += ld2;
        g_psx_memory_width_stats[2] += ld4;
    }
    bx_count_logged<1>(st1);
    bx_count_logged<2>(st2);
    bx_count_logged<4>(st4);
}

// Outside RAM, with another accessor or with reads observed or counted: the
// span service.
template <int W>
BX_STEP bool bx_ram_direct(uint32_t a, uint32_t off, uint32_t mask) {
    return bx_in_ram<W>(a, off, mask) && bx_ram_unobserved();
}
template <int W>
BX_STEP uint32_t bx_load(PsxReadFn acc, uint32_t a) {
    const uint32_t mask = g_psx_ram_mask, off = a & mask;
    const PsxReadFn deflt = W == 4 ? psx_read_word : W == 2 ? psx_read_half : psx_read_byte;
    if (acc == deflt && bx_ram_direct<W>(a, off, mask)) [[likely]]
        return bx_ram_read<W>(off);
    return W == 4 ? psx_native_span_word(acc, a) : W == 2 ? psx_native_span_half(acc, a) : psx_native_span_byte(acc, a);
}
template <int W>
BX_STEP void bx_store(PsxWriteFn acc, uint32_t a, uint32_t v) {
    const uint32_t mask = g_psx_ram_mask, off = a & mask;
    const PsxWriteFn deflt = W == 4 ? psx_write_word : W == 2 ? psx_write_half : psx_write_byte;
    if (acc == deflt && bx_ram_direct<W>(a, off, mask) && psx_guest_store_plain()) [[likely]] {
        bx_ram_write<W>(off, v);
        return;
    }
    if (W == 4) psx_native_store_word(acc, a, v);
    else if (W == 2) psx_native_store_half(acc, a, v);
    else psx_native_store_byte(acc, a, v);
}

// The unaligned loads and stores, little-endian: a is the unaligned address,
// word the aligned word that holds it.
static inline uint32_t bx_lwl(uint32_t cur, uint32_t word, uint32_t a) {
    const uint32_t sh = (a & 3) * 8;
    return (cur & (0x00FFFFFFu >> sh)) | (word << (24 - sh));
}
static inline uint32_t bx_lwr(uint32_t cur, uint32_t word, uint32_t a) {
    const uint32_t sh = (a & 3) * 8;
    return (cur & ~(0xFFFFFFFFu >> sh)) | (word >> sh);
}
static inline uint32_t bx_swl(uint32_t mem, uint32_t v, uint32_t a) {
    const uint32_t sh = (a & 3) * 8;
    return (mem & ~(0xFFFFFFFFu >> (24 - sh))) | (v >> (24 - sh));
}
static inline uint32_t bx_swr(uint32_t mem, uint32_t v, uint32_t a) {
    const uint32_t sh = (a & 3) * 8;
    return (mem & ~(0xFFFFFFFFu << sh)) | (v << sh);
}
