// The state translated BIOS code keeps to itself between calls out: taken
// here, after each call, so that its block charges, flushes, interrupt checks
// and RAM accesses test a few bits instead of the machine's globals.
// One program: the machine's globals and services are addressed directly,
// not through the position-independent code's table.
#include <emmintrin.h>

#include <cstddef>

#pragma GCC visibility push(hidden)
#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_pgxp.h"
#pragma GCC visibility pop

#include "core/bios_native.h"

namespace {

// The part of the snapshot that the devices move: the due count, the batch
// and the interrupt lines.
// A block charge that reached the devices leaves them at its start: the
// block end's interrupt check brings them up first.
[[gnu::always_inline]] inline BxSnap timing_of(const CPUState* c, uint64_t due, uint32_t batched, uint64_t cyc) {
    const bool owed = due && cyc >= due;
    return BxSnap{due, uint32_t(batched != 0) * BX_FLUSH | bx_irq_attn(c) | uint32_t(owed) * BX_IRQ};
}
[[gnu::always_inline]] inline BxSnap timing(const CPUState* c) {
    return timing_of(c, bx_due(), psx_cyc_pending(), psx_cycle_count);
}

// The roads a listening debug server leaves in line: loads counted, stores logged.
// The tests they share are made once, and nothing more when they fail.
[[gnu::noinline]] uint32_t listened(const CPUState* c) {
    if (!bx_ram_listened()) return 0;
    uint32_t attn = 0;
    if (g_psx_memory_stats && c->read_byte == psx_read_byte && c->read_half == psx_read_half &&
        c->read_word == psx_read_word)
        attn = BX_LDC;
    if (bx_ram_logged_too() && c->write_byte == psx_write_byte && c->write_half == psx_write_half &&
        c->write_word == psx_write_word)
        attn |= BX_STL;
    return attn;
}

// A poll loop's watched turn with nothing else observing RAM: stores write
// it in line and show themselves to the turn, as the bus's store does.
[[gnu::noinline]] uint32_t turn_watched(const CPUState* c) {
    if (!bx_ram_unobserved() || g_psx_guest_write_hook || g_psx_render_pass_active ||
        (g_psx_memory_sr_ptr && (*g_psx_memory_sr_ptr & PSX_SR_ISC)))
        return 0;
    const bool plain =
        c->write_byte == psx_write_byte && c->write_half == psx_write_half && c->write_word == psx_write_word;
    return uint32_t(plain) * BX_STW;
}

// The bus's own accessors, laid out as CPUState holds them.
struct Accessors {
    PsxReadFn read_word;
    PsxWriteFn write_word;
    PsxReadFn read_half;
    PsxWriteFn write_half;
    PsxReadFn read_byte;
    PsxWriteFn write_byte;
};
static_assert(offsetof(CPUState, write_byte) - offsetof(CPUState, read_word) == offsetof(Accessors, write_byte) &&
              sizeof(Accessors) == 48);
alignas(16) const Accessors k_plain = {psx_read_word,  psx_write_word, psx_read_half,
                                       psx_write_half, psx_read_byte,  psx_write_byte};

// All six are the bus's own: three compares of 16 bytes.
[[gnu::always_inline]] inline bool accessors_plain(const CPUState* c) {
    const auto* a = reinterpret_cast<const __m128i*>(&c->read_word);
    const auto* k = reinterpret_cast<const __m128i*>(&k_plain);
    const __m128i e = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(a), _mm_load_si128(k)),
                                                  _mm_cmpeq_epi32(_mm_loadu_si128(a + 1), _mm_load_si128(k + 1))),
                                    _mm_cmpeq_epi32(_mm_loadu_si128(a + 2), _mm_load_si128(k + 2)));
    return _mm_movemask_epi8(e) == 0xFFFF;
}

// The rest of the view on top of its timing part.
[[gnu::always_inline]] inline BxSnap observers(const CPUState* c, BxSnap s) {
    const uint32_t rd = uint32_t(bx_ram_unobserved());
    const uint32_t wr = rd & uint32_t(psx_guest_store_plain());
    s.attn |= uint32_t(g_pgxp_active != 0) * BX_PGXP;
    if (accessors_plain(c)) [[likely]]
        s.attn |= rd * (BX_LD1 | BX_LD2 | BX_LD4) | wr * (BX_ST1 | BX_ST2 | BX_ST4);
    else
        s.attn |= (rd & uint32_t(c->read_byte == psx_read_byte)) * BX_LD1 |
            (rd & uint32_t(c->read_half == psx_read_half)) * BX_LD2 |
            (rd & uint32_t(c->read_word == psx_read_word)) * BX_LD4 |
            (wr & uint32_t(c->write_byte == psx_write_byte)) * BX_ST1 |
            (wr & uint32_t(c->write_half == psx_write_half)) * BX_ST2 |
            (wr & uint32_t(c->write_word == psx_write_word)) * BX_ST4;
    if (g_psx_memory_stats | g_psx_guest_write_hook) [[unlikely]]
        s.attn |= listened(c);
    else if (g_psx_turn_watch) [[unlikely]] s.attn |= turn_watched(c);
    return s;
}

[[gnu::always_inline]] inline BxSnap snapshot(const CPUState* c) {
    // Every bit computed without a branch where it can be: this runs after
    // every call out of translated code.
    return observers(c, timing(c));
}

// After a load or store: the devices it reached may have moved the timing;
// the accessors, RAM's observers and the reports stay.
[[gnu::always_inline]] inline BxSnap after_access(const CPUState* c, uint32_t attn) {
    BxSnap s = timing(c);
    s.attn |= attn & ~(BX_FLUSH | BX_IRQ | BX_STALE);
    return s;
}

[[gnu::always_inline]] inline void charge_plain(uint32_t n) {
    if (bx_long_road()) {
        psx_native_span_charge(n);
        return;
    }
    psx_cycle_count += n;
    psx_service_if_due();
}

}  // namespace

extern "C" {

BxSnap g_bx_handoff = {}, g_bx_exit_view = {};
int32_t g_bx_handoff_ok = 0, g_bx_exit_view_ok = 0;

BxSnap psx_bx_snapshot(const CPUState* c) { return snapshot(c); }

BxSnap psx_bx_snapshot_access(const CPUState* c, uint32_t attn) { return after_access(c, attn); }

// A block end's flush: what was batched, then the view; one left stale by
// accesses takes only its timing again, as each access would have.
BxSnap psx_bx_flush(const CPUState* c, uint32_t attn) {
    if (psx_cyc_pending()) {
        psx_cyc_batch_flush();
        return snapshot(c);
    }
    return attn & BX_STALE ? after_access(c, attn) : snapshot(c);
}

void psx_bx_charge_plain(uint32_t n) { charge_plain(n); }

// The first charge of every translated function comes here: one call. On
// the plain road the devices come up to the block's start only, as the
// interpreter's block charge brings them.
BxSnap psx_bx_charge(const CPUState* c, uint32_t n) {
    // Most charges: the plain road, no service due before or after: the
    // timing's terms are the ones just tested, and nothing is batched.
    const uint64_t next = psx_next_service_cycle, cyc = psx_cycle_count;
    if (!bx_long_road() && psx_in_device_service == 0 && next != 0 && cyc < next) [[likely]] {
        psx_cycle_count = cyc + n;
        return observers(c, timing_of(c, next, g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0u, cyc + n));
    }
    if (bx_long_road()) {
        psx_native_span_charge(n);
    } else {
        psx_service_if_due();
        psx_cycle_count += n;
    }
    return snapshot(c);
}

}  // extern "C"

// The direct road to the I/O page after a block's last access there: the
// span services' road with the view's bits open (the default accessor,
// nothing counting or reporting), without their tests, and the view: the
// one it came with when the read moved none of its timing (the due count
// it holds is then still no later than the next service), else taken again.
template <int W>
BxSnap psx_bx_io_load(const CPUState* c, uint64_t cyc, BxSnap view, uint32_t a, uint32_t* v) {
    psx_cycle_count = cyc;
    int kept = 0;
    *v = W == 4  ? psx_native_io_read_word(a, &kept)
        : W == 2 ? psx_native_io_read_half(a, &kept)
                 : psx_native_io_read_byte(a, &kept);
    return kept ? view : after_access(c, view.attn);
}
template <int W>
BxSnap psx_bx_io_store(const CPUState* c, uint64_t cyc, uint32_t attn, uint32_t a, uint32_t v) {
    psx_cycle_count = cyc;
    bx_io_write<W>(a, v);
    return after_access(c, attn);
}
#define BX_IO_ROADS(W)                                                                         \
    template BxSnap psx_bx_io_load<W>(const CPUState*, uint64_t, BxSnap, uint32_t, uint32_t*); \
    template BxSnap psx_bx_io_store<W>(const CPUState*, uint64_t, uint32_t, uint32_t, uint32_t);
BX_IO_ROADS(1)
BX_IO_ROADS(2)
BX_IO_ROADS(4)
#undef BX_IO_ROADS
