// What generated BIOS code (tools/bios-xlate) includes: the machine services
// it calls and the small inline steps every translated function repeats.
// Hand-written; the generated files are never edited.
#pragma once
#include <cstddef>
#include <cstdint>

// Translated code tests the machine's globals many times a block. Seen with
// default visibility under position-independent code, each is reached
// through its address loaded first, which also ties up registers; the
// module is linked into the same program as the runtime, so its view of
// them is hidden and they are addressed directly.
#pragma GCC visibility push(hidden)
#include "cpu_state.h"
#include "psx_bios.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_gte.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_pgxp.h"
#pragma GCC visibility pop

// The steps below are a few instructions on their fast path; routines are
// large enough that the compiler would otherwise call some of them.
#define BX_STEP static inline __attribute__((always_inline))

// The batch flush of every block end: nothing to do unless cycles are pending.
BX_STEP void bx_flush(void) {
    if (g_psx_cyc_batch | (g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0u)) psx_cyc_batch_flush();
}

// The precision-geometry reports: every hook tests g_pgxp_active first, so
// with PGXP off the call itself is skipped.
BX_STEP void bx_pgxp_alu(CPUState* c, uint32_t w, uint32_t v, uint32_t a, uint32_t b) {
    if (g_pgxp_active) [[unlikely]] psx_pgxp_alu(c, w, v, a, b);
}
BX_STEP void bx_pgxp_load(CPUState* c, uint32_t w, uint32_t addr, uint32_t v) {
    if (g_pgxp_active) [[unlikely]] psx_pgxp_load(c, w, addr, v);
}
BX_STEP void bx_pgxp_store(CPUState* c, uint32_t w, uint32_t addr, uint32_t v) {
    if (g_pgxp_active) [[unlikely]] psx_pgxp_store(c, w, addr, v);
}
BX_STEP void bx_pgxp_muldiv(CPUState* c, uint32_t w, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) {
    if (g_pgxp_active) [[unlikely]] psx_pgxp_muldiv(c, w, hi, lo, a, b);
}

// Function entry: one more native function on the host stack.
BX_STEP void bx_enter(uint32_t name_addr) {
    ++g_psx_cyc_bb_defer;
    g_psx_last_fn_entry = name_addr;
}

// Every way out: the outermost function flushes what was batched meanwhile.
BX_STEP void bx_exit(void) {
    if (g_psx_cyc_bb_defer > 0) --g_psx_cyc_bb_defer;
    if (g_psx_cyc_bb_defer == 0) bx_flush();
}

// The block charge. Unscaled, with nothing batched and no slow mode, it is an
// addition and a deadline test; everything else goes through the clock.
BX_STEP void bx_charge(uint32_t n) {
    if (((g_psx_gcs_recip_q16 ^ PSX_GCS_ONE) | g_psx_cyc_batch | uint32_t(g_ls_replay_active) |
         uint32_t(g_event_step_conservative)) != 0) [[unlikely]] {
        psx_native_span_charge(n);
        return;
    }
    psx_cycle_count += n;
    if (!psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
        psx_devices_service_to_now();
}

// Loads with the direct RAM read in line: default accessor, below KSEG2, in
// main RAM (bits 23..28 clear) and nothing observing reads. Counted as the
// span services count it; everything else is theirs.
template <int W>
BX_STEP uint32_t bx_load(PsxReadFn acc, uint32_t a) {
    const uint32_t mask = g_psx_ram_mask, off = a & mask;
    const PsxReadFn deflt = W == 4 ? psx_read_word : W == 2 ? psx_read_half : psx_read_byte;
    if (acc == deflt && a < 0xC0000000u && (a & 0x1F800000u) == 0 && off <= mask - (W - 1) && g_psx_ram &&
        (g_ls_mode | g_ls_replay_active | g_ds_recording | g_ram_read_watch_active | g_dma_exec_depth) == 0) [[likely]] {
        ++g_psx_direct_memory_stats[0];
        ++g_psx_memory_width_stats[W == 4 ? 2 : W == 2 ? 1 : 0];
        uint32_t v = 0;
        __builtin_memcpy(&v, g_psx_ram + off, W);
        return v;
    }
    return W == 4 ? psx_native_span_word(acc, a) : W == 2 ? psx_native_span_half(acc, a) : psx_native_span_byte(acc, a);
}

// Stores with the direct RAM write in line, behind the loads' inhibitors and
// only while the debug server does not watch stores and the cache is not
// isolated; the rest of what the bus does to RAM is psx_ram_store's.
template <int W>
BX_STEP void bx_store(PsxWriteFn acc, uint32_t a, uint32_t v) {
    const uint32_t mask = g_psx_ram_mask, off = a & mask;
    const PsxWriteFn deflt = W == 4 ? psx_write_word : W == 2 ? psx_write_half : psx_write_byte;
    if (acc == deflt && a < 0xC0000000u && (a & 0x1F800000u) == 0 && off <= mask - (W - 1) && g_psx_ram &&
        (g_ls_mode | g_ls_replay_active | g_ds_recording | g_ram_read_watch_active | g_dma_exec_depth) == 0 &&
        psx_guest_store_plain()) [[likely]] {
        ++g_guest_store_count;
        ++g_psx_direct_memory_stats[6];
        ++g_psx_memory_width_stats[W == 4 ? 8 : W == 2 ? 7 : 6];
        psx_ram_store<W>(g_psx_ram, off, v);
        return;
    }
    if (W == 4) psx_native_store_word(acc, a, v);
    else if (W == 2) psx_native_store_half(acc, a, v);
    else psx_native_store_byte(acc, a, v);
}

// The interrupt check at a block end, out of line only when something could
// be taken: interrupts enabled and a line pending, or a Cause bit to settle
// (the check keeps IP2 in step with the lines), or when a test watches every
// block end. The batch is flushed before.
BX_STEP void bx_check_irq(CPUState* ctx, uint32_t resume_pc) {
    if (((ctx->cop0[PSX_COP0_SR] & 1u) &&
         ((i_stat & i_mask & PSX_IRQ_LINE_MASK) | (ctx->cop0[PSX_COP0_CAUSE] & 0x700u)) != 0) ||
        g_psx_check_every_block_end) [[unlikely]]
        psx_check_interrupts_at(ctx, resume_pc);
}

// A stop was asked for or the cycle limit passed: the session ends at the
// next block boundary, as under the interpreter.
BX_STEP bool bx_must_yield(void) { return g_psx_stop_request != 0 || psx_cycle_count >= g_psx_cycle_limit; }

// MTC0 as the interpreter does it: only the debug registers and SR take the
// whole value; Cause takes its two software-interrupt bits; the rest ignore it.
static inline void bx_mtc0(CPUState* ctx, uint32_t n, uint32_t v) {
    switch (n) {
    case PSX_COP0_BPC: case PSX_COP0_BDA: case PSX_COP0_JUMPDEST: case PSX_COP0_DCIC:
    case PSX_COP0_BDAM: case PSX_COP0_BPCM: case PSX_COP0_SR:
        ctx->cop0[n] = v;
        break;
    case PSX_COP0_CAUSE:
        ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & ~0x300u) | (v & 0x300u);
        break;
    default:
        break;
    }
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

// A kernel patch range still holds the words it was translated from.
static inline bool bx_ram_matches(uint32_t ram_addr, const uint32_t* words, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        uint32_t w = 0;
        if (!psx_peek_word(ram_addr + 4 * i, &w) || w != words[i]) return false;
    }
    return true;
}
