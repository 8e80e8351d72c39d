// The run state of a translated BIOS function and its inline steps: the cycle
// charge, the clock's long road and the fast paths a block may take. Part of
// what generated BIOS code includes (bios_native.h).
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

// What a translated function keeps to itself while it runs: the cycle count
// (psx_cycle_count is written back before every call out and every way out,
// and read again after), the count at which a block charge must take the
// clock's long road, and which inline fast paths are open. All of it can
// change only through a call out or an MTC0, after which it is taken again.
struct BxRun {
    uint64_t cyc;
    uint64_t due;
    uint32_t attn;
};
enum : uint32_t {
    BX_FLUSH = 1u << 0,  // cycles are batched: a block end flushes them
    BX_IRQ = 1u << 1,    // a block end calls the interrupt check
    BX_PGXP = 1u << 2,   // the precision-geometry reports are on
    BX_LD1 = 1u << 3,    // loads of 1, 2, 4 bytes may read RAM directly
    BX_LD2 = 1u << 4,
    BX_LD4 = 1u << 5,
    BX_ST1 = 1u << 6,  // stores of 1, 2, 4 bytes may write RAM directly
    BX_ST2 = 1u << 7,
    BX_ST4 = 1u << 8,
    BX_STALE = 1u << 9,  // the timing was not taken after an access (below)
    BX_LDC = 1u << 10,   // loads of every width may read RAM directly, each counted
    BX_STL = 1u << 11,   // stores of every width may write RAM directly, each logged for the write hook
    BX_STW = 1u << 12,   // stores of every width may write RAM directly, each shown to a watched turn
};
struct BxSnap {
    uint64_t due;
    uint32_t attn;
};
extern "C" {
// A direct crossing hands views on without a snapshot while nothing that a
// snapshot sees can have changed: the caller's to the routine it enters
// (taken by its entry), and a routine's own at its way out back to the
// caller it resumes (each set only where it is valid, cleared otherwise).
// Every entry and way out reads or sets them: addressed directly, as the
// machine's globals above.
#pragma GCC visibility push(hidden)
extern BxSnap g_bx_handoff, g_bx_exit_view;
extern int32_t g_bx_handoff_ok, g_bx_exit_view_ok;
#pragma GCC visibility pop
// The due count and the open fast paths as the machine stands now.
BxSnap psx_bx_snapshot(const CPUState* ctx);
// The same after a load or store through the span services: the devices it
// reached may have moved the due count, the batch or the interrupt lines;
// the accessors, RAM's observers and the reports (the rest of attn) stay.
BxSnap psx_bx_snapshot_access(const CPUState* ctx, uint32_t attn);
// A block end's flush of what is batched, then the view (only its timing
// when attn is stale).
BxSnap psx_bx_flush(const CPUState* ctx, uint32_t attn);
// A block charge of n (scaled, merged with a batch, stepped slowly or added
// with the service test), then the snapshot.
BxSnap psx_bx_charge(const CPUState* ctx, uint32_t n);
void psx_bx_charge_plain(uint32_t n);
}

// The steps below are a few instructions on their fast path; routines are
// large enough that the compiler would otherwise call some of them.
#define BX_STEP static inline __attribute__((always_inline))

BX_STEP void bx_take(const CPUState* ctx, BxRun& R, BxSnap s) {
    R.cyc = psx_cycle_count;
    R.due = s.due;
    R.attn = s.attn;
}
// Around every call out of translated code: the count goes out, and the
// count and the machine's state come back in.
BX_STEP void bx_out(const BxRun& R) { psx_cycle_count = R.cyc; }
BX_STEP void bx_in(const CPUState* ctx, BxRun& R) { bx_take(ctx, R, psx_bx_snapshot(ctx)); }
#define BX_CALL(stmt)  \
    do {               \
        bx_out(R);     \
        stmt;          \
        bx_in(ctx, R); \
    } while (0)

// The slow halves of the steps below, out of line and cold: translated
// routines are large, and their fast paths stay dense in the instruction
// cache only with these moved away. They take the count and hand back the
// view by value, so that a routine keeps its own in registers.
#define BX_COLD static inline __attribute__((noinline, cold))
BX_COLD BxSnap bx_flush_slow(const CPUState* ctx, uint64_t cyc, uint32_t attn) {
    psx_cycle_count = cyc;
    return psx_bx_flush(ctx, attn);
}
BX_COLD BxSnap bx_pgxp_alu_slow(CPUState* ctx, uint64_t cyc, uint32_t w, uint32_t v, uint32_t a, uint32_t b) {
    psx_cycle_count = cyc;
    psx_pgxp_alu(ctx, w, v, a, b);
    return psx_bx_snapshot(ctx);
}
BX_COLD BxSnap bx_pgxp_load_slow(CPUState* ctx, uint64_t cyc, uint32_t w, uint32_t addr, uint32_t v) {
    psx_cycle_count = cyc;
    psx_pgxp_load(ctx, w, addr, v);
    return psx_bx_snapshot(ctx);
}
BX_COLD BxSnap bx_pgxp_store_slow(CPUState* ctx, uint64_t cyc, uint32_t w, uint32_t addr, uint32_t v) {
    psx_cycle_count = cyc;
    psx_pgxp_store(ctx, w, addr, v);
    return psx_bx_snapshot(ctx);
}
BX_COLD BxSnap bx_pgxp_muldiv_slow(CPUState* ctx, uint64_t cyc, uint32_t w, uint32_t hi, uint32_t lo, uint32_t a,
                                   uint32_t b) {
    psx_cycle_count = cyc;
    psx_pgxp_muldiv(ctx, w, hi, lo, a, b);
    return psx_bx_snapshot(ctx);
}

// The batch flush of every block end: nothing to do unless cycles are
// pending or an access left the view stale.
BX_STEP void bx_flush(const CPUState* ctx, BxRun& R) {
    if (R.attn & BX_FLUSH) [[unlikely]]
        bx_take(ctx, R, bx_flush_slow(ctx, R.cyc, R.attn));
}

// The precision-geometry reports, only while they are on.
BX_STEP void bx_pgxp_alu(CPUState* ctx, BxRun& R, uint32_t w, uint32_t v, uint32_t a, uint32_t b) {
    if (R.attn & BX_PGXP) [[unlikely]]
        bx_take(ctx, R, bx_pgxp_alu_slow(ctx, R.cyc, w, v, a, b));
}
BX_STEP void bx_pgxp_load(CPUState* ctx, BxRun& R, uint32_t w, uint32_t addr, uint32_t v) {
    if (R.attn & BX_PGXP) [[unlikely]]
        bx_take(ctx, R, bx_pgxp_load_slow(ctx, R.cyc, w, addr, v));
}
BX_STEP void bx_pgxp_store(CPUState* ctx, BxRun& R, uint32_t w, uint32_t addr, uint32_t v) {
    if (R.attn & BX_PGXP) [[unlikely]]
        bx_take(ctx, R, bx_pgxp_store_slow(ctx, R.cyc, w, addr, v));
}
BX_STEP void bx_pgxp_muldiv(CPUState* ctx, BxRun& R, uint32_t w, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) {
    if (R.attn & BX_PGXP) [[unlikely]]
        bx_take(ctx, R, bx_pgxp_muldiv_slow(ctx, R.cyc, w, hi, lo, a, b));
}

// Function entry: one more native function on the host stack. Every way in
// reaches a block charge before anything else that reads R: with the due
// count 0 that charge takes the snapshot, unless a crossing handed its
// caller's view on. A way out before it flushes (a flush with nothing
// batched does nothing).
BX_STEP void bx_enter(BxRun& R) {
    ++g_psx_cyc_bb_defer;
    R.cyc = psx_cycle_count;
    if (g_bx_handoff_ok) {
        g_bx_handoff_ok = 0;
        R.due = g_bx_handoff.due;
        R.attn = g_bx_handoff.attn;
        return;
    }
    R.due = 0;
    R.attn = BX_FLUSH;
}

// A routine's body, entered by its function (with the view bx_enter took)
// or by another routine's tail (with that routine's count and view), notes
// the routine entered.
#define BX_BODY extern "C" __attribute__((visibility("hidden")))
BX_STEP void bx_enter_body(uint32_t name_addr) { g_psx_last_fn_entry = name_addr; }

// Both at once, for code that keeps no separate body.
BX_STEP void bx_enter(const CPUState* ctx, BxRun& R, uint32_t name_addr) {
    (void)ctx;
    bx_enter(R);
    bx_enter_body(name_addr);
}

// Every way out: the count goes back, the view is left for a crossing, and
// the outermost function flushes what was batched meanwhile.
BX_STEP void bx_exit(const BxRun& R) {
    bx_out(R);
    g_bx_exit_view = BxSnap{R.due, R.attn};
    g_bx_exit_view_ok = 1;
    if (g_psx_cyc_bb_defer > 0) --g_psx_cyc_bb_defer;
    if (g_psx_cyc_bb_defer == 0 && (R.attn & BX_FLUSH)) psx_cyc_batch_flush();
}

// The block charge: an addition and a test against the due count, which is
// 0 whenever the charge must be scaled, merged with a batch or stepped
// slowly, and the next device service otherwise.
BX_COLD BxSnap bx_charge_slow(const CPUState* ctx, uint64_t cyc, uint32_t n) {
    psx_cycle_count = cyc;
    return psx_bx_charge(ctx, n);
}
BX_STEP void bx_charge(const CPUState* ctx, BxRun& R, uint32_t n) {
    R.cyc += n;
    if (R.cyc >= R.due) [[unlikely]]
        bx_take(ctx, R, bx_charge_slow(ctx, R.cyc - n, n));
}
