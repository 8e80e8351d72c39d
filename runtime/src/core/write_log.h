// The write hook's append of a guest store to its all-writes ring
// (PsxWriteLog), made in line by the bus's store and by translated code's
// logged road: one record of the address and width, the new value, the
// store's pc and the return address.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "psx_core_observer.h"
#include "psx_ram.h"

extern "C" uint64_t s_frame_count;

// The record alone, once the store is known to fit (psx_write_log_fits):
// the store's pc is g_debug_last_store_pc, set before.
template <int W>
[[gnu::always_inline]] inline void psx_write_log_put(uint32_t phys, uint32_t value) {
    PsxWriteLog& log = g_psx_write_log;
    const uint64_t seq = log.seq;
    const CPUState* cpu = debug_cpu_ptr;
    const uint32_t aw = phys | uint32_t(W) << 29, pc = g_debug_last_store_pc, ra = cpu ? cpu->gpr[31] : 0;
    // Each word stored as it is, with nothing to pack. The ring is read a
    // frame later, on another thread: its lines go around the caches rather
    // than push the game's own out (the frame's hand-over to that thread
    // fences them, write_digest_frame).
    auto* r = reinterpret_cast<int*>(&log.ring[seq & log.mask]);
#if defined(__SSE2__) && defined(__x86_64__)
    __builtin_ia32_movnti(r, int(aw));
    __builtin_ia32_movnti(r + 1, int(value));
    __builtin_ia32_movnti(r + 2, int(pc));
    __builtin_ia32_movnti(r + 3, int(ra));
#else
    const uint32_t words[4] = {aw, value, pc, ra};
    __builtin_memcpy(r, words, sizeof words);
#endif
    log.seq = seq + 1;
}

// False sends the store to the hook: it wants more of this store than the
// record (slow holds fast_until at 0).
template <int W>
[[gnu::always_inline]] inline bool psx_write_log_append(uint32_t phys, uint32_t page, uint32_t value) {
    const PsxWriteLog& log = g_psx_write_log;
    if (log.seq >= log.fast_until) return false;
    // A page of interest holds far more bytes than are watched: RAM's are told by the line.
    if (log.interest[page] && (page == 2048 || log.fine[phys >> 4])) [[unlikely]]
        return false;
    psx_write_log_put<W>(phys, value);
    return true;
}

// Whether the next n stores to RAM between byte offsets lo and hi (at most
// a page apart) all take the record alone: none reaches a page of interest
// and the ring's block holds them all.
[[gnu::always_inline]] inline bool psx_write_log_fits(uint32_t lo, uint32_t hi, uint32_t n) {
    const PsxWriteLog& log = g_psx_write_log;
    const uint32_t p = lo >> 12, q = hi >> 12;
    return log.seq + n <= log.fast_until && q - p <= 1 && (log.interest[p] | log.interest[q]) == 0;
}
