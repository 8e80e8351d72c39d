// Translated code's span services: its loads and stores through an accessor
// it was given, and its direct road to the I/O page's registers. The default
// accessors are taken without the call, as the bus would take them.
#include <cstring>

// One program: the machine's globals and services are addressed directly,
// not through the position-independent code's table.
#pragma GCC visibility push(hidden)
#include "psx_memory.h"
#include "psx_render_pass.h"
#pragma GCC visibility pop
#include "core/memory_bus.h"

using namespace psx_bus;

namespace {

enum SpanRegion { SPAN_RAM = 0, SPAN_SCRATCH = 1, SPAN_IO = 2, SPAN_OTHER = 3 };

inline int span_region(uint32_t addr) {
    const uint32_t p = addr & PSX_SEG_MASK;
    if (is_ram(addr, p)) return SPAN_RAM;
    if ((addr & 0x1FFFFC00u) == PSX_P_SCRATCH) return SPAN_SCRATCH;
    if (is_io(p)) return SPAN_IO;
    return SPAN_OTHER;
}

inline bool direct_allowed() {
    return (l_ls_mode | l_ls_replay_active | l_ds_recording | l_ram_read_watch_active | l_dma_exec_depth) == 0;
}

// What translated code's inline road would take: RAM through the default
// accessor with nothing observing it.
inline bool direct_road(bool deflt, uint32_t addr, uint32_t off, uint32_t mask, int w) {
    return deflt && addr < PSX_KSEG2 && (addr & 0x1F800000u) == 0 && off <= mask - uint32_t(w - 1) && direct_allowed();
}

// The counts, while asked for: an access the inline road would have taken
// counts as inline (by width only: the getter sums the widths), the rest by
// region.
template <int WLOG>
[[gnu::noinline, gnu::cold]] void count_load(bool direct, uint32_t addr) {
    if (direct) {
        ++l_width_stats[WLOG];
        return;
    }
    const int region = span_region(addr);
    ++g_psx_direct_memory_stats[2 + region];
    ++g_psx_memory_width_stats[12 + region * 3 + WLOG];
}
template <int WLOG>
[[gnu::noinline, gnu::cold]] void count_store(bool deflt, uint32_t addr) {
    const uint32_t mask = l_ram_mask;
    if (direct_road(deflt, addr, addr & mask, mask, 1 << WLOG) && g_psx_ram && psx_guest_store_plain()) {
        ++g_psx_memory_width_stats[6 + WLOG];
        return;
    }
    const int region = span_region(addr);
    ++g_psx_direct_memory_stats[8 + region];
    ++g_psx_memory_width_stats[24 + region * 3 + WLOG];
}

// W: bytes; WLOG: 0, 1, 2 for 8, 16, 32 bits. The direct path reads the RAM
// buffer itself (what the accessor would read, also before g_psx_ram is
// published). A physical RAM address never has bits 23..28 set, so the
// direct path always counts as main RAM, never as scratchpad. Elsewhere the
// default accessor is the bus's read of that region (the read watch looks
// at RAM only): the I/O decode or the rest, without the call through it.
template <int W, int WLOG>
inline uint32_t span_load(uint32_t (*acc)(uint32_t), uint32_t (*deflt)(uint32_t), uint32_t addr) {
    // Below KSEG2, physical RAM is exactly the addresses with bits 23..28 clear;
    // the RAM mask is narrower than the segment bits, so it applies to addr itself.
    const uint32_t mask = l_ram_mask;
    const uint32_t off = addr & mask;
    const bool direct = direct_road(acc == deflt, addr, off, mask, W);
    if (l_memory_stats) [[unlikely]]
        count_load<WLOG>(direct, addr);
    if (direct) [[likely]]
        return W == 4 ? ld32(s_mem.ram + off) : W == 2 ? ld16(s_mem.ram + off) : s_mem.ram[off];
    if (acc != deflt) {
        ++psx_hr_bus_callbacks[WLOG];
        return acc(addr);
    }
    const uint32_t p = addr & PSX_SEG_MASK;
    if (is_ram(addr, p)) return acc(addr);
    if (addr < PSX_KSEG2 && is_io(p)) return io_read(p & ~uint32_t(W - 1), W);
    return read_other(addr, W);
}

// The default accessor is the guest store itself, taken without the call.
template <int W, int WLOG>
inline void span_store(void (*acc)(uint32_t, uint32_t), void (*deflt)(uint32_t, uint32_t), uint32_t addr,
                       uint32_t value) {
    if (l_memory_stats) [[unlikely]]
        count_store<WLOG>(acc == deflt, addr);
    if (acc != deflt) {
        ++psx_hr_bus_callbacks[3 + WLOG];
        acc(addr, value & width_ones(W));
        return;
    }
    // The bus takes the whole register, as the interpreter hands it over.
    guest_store<W>(addr, value);
}

// The port's registers on the calm road with nothing watching leave the
// decode and its checks out (psx_io_port_calm).
template <int W>
inline void io_page_store(uint32_t addr, uint32_t value) {
    ++g_guest_store_count;
    if (g_psx_render_pass_active) [[unlikely]] {
        psx_render_pass_store(addr, value & width_ones(W), W);
        return;
    }
    const uint32_t p = addr & PSX_SEG_MASK;
    if (!io_calm_now()) {
        io_write_w<W>(p, value);
    } else if (psx_io_port_calm(p)) {
        bus_carries_store(p, value);
        psx_io_port_store_calm(p, value, W);
    } else {
        io_write_w<W, IO_CALM>(p, value);
    }
}

template <int W>
inline uint32_t io_page_read(uint32_t addr, int* kept) {
    int none;
    if (io_calm_now() && !s_mem.wq.last) {  // queued stores send the read the bus's road
        const uint32_t p = addr & PSX_SEG_MASK;
        uint32_t v;
        if (psx_io_port_calm(p) && psx_io_port_read_calm(p, &v)) {
            if (kept) *kept = 0;
            return v & width_ones(W);
        }
        return io_read_w<W, IO_CALM>(p, kept ? kept : &none);
    }
    if (!kept) return io_read_w<W>(addr & PSX_SEG_MASK);
    return io_read_w<W, IO_VIEW>(addr & PSX_SEG_MASK, kept);
}

}  // namespace

extern "C" {

uint32_t psx_native_span_word(uint32_t (*rd)(uint32_t), uint32_t addr) {
    return span_load<4, 2>(rd, l_read_word, addr);
}
uint32_t psx_native_span_half(uint32_t (*rd)(uint32_t), uint32_t addr) {
    return span_load<2, 1>(rd, l_read_half, addr);
}
uint32_t psx_native_span_byte(uint32_t (*rd)(uint32_t), uint32_t addr) {
    return span_load<1, 0>(rd, l_read_byte, addr);
}
void psx_native_store_word(void (*wr)(uint32_t, uint32_t), uint32_t addr, uint32_t v) {
    span_store<4, 2>(wr, psx_write_word, addr, v);
}
void psx_native_store_half(void (*wr)(uint32_t, uint32_t), uint32_t addr, uint32_t v) {
    span_store<2, 1>(wr, psx_write_half, addr, v);
}
void psx_native_store_byte(void (*wr)(uint32_t, uint32_t), uint32_t addr, uint32_t v) {
    span_store<1, 0>(wr, psx_write_byte, addr, v);
}

// The I/O page's registers as the services above reach them through the
// default accessors with nothing counting: addr below KSEG2, in the page and
// aligned. A store is a guest store that is not isolated and not written
// through the debug server's hook (translated code tests both).
uint32_t psx_native_io_read_word(uint32_t addr, int* kept) { return io_page_read<4>(addr, kept); }
uint32_t psx_native_io_read_half(uint32_t addr, int* kept) { return io_page_read<2>(addr, kept); }
uint32_t psx_native_io_read_byte(uint32_t addr, int* kept) { return io_page_read<1>(addr, kept); }
void psx_native_io_store_word(uint32_t addr, uint32_t v) { io_page_store<4>(addr, v); }
void psx_native_io_store_half(uint32_t addr, uint32_t v) { io_page_store<2>(addr, v); }
void psx_native_io_store_byte(uint32_t addr, uint32_t v) { io_page_store<1>(addr, v); }

void psx_direct_memory_get_stats(uint64_t out[12]) {
    if (!out) return;
    std::memcpy(out, g_psx_direct_memory_stats, sizeof g_psx_direct_memory_stats);
    // The inline roads bump only their width counter: one add per access.
    for (int w = 0; w < 3; w++) {
        out[0] += g_psx_memory_width_stats[w];
        out[1] += g_psx_memory_width_stats[3 + w];
        out[6] += g_psx_memory_width_stats[6 + w];
        out[7] += g_psx_memory_width_stats[9 + w];
    }
}
void psx_memory_get_width_stats(uint64_t out[36]) {
    if (out) std::memcpy(out, g_psx_memory_width_stats, sizeof g_psx_memory_width_stats);
}

}  // extern "C"
