// The bus's own state and the roads of a guest access that both the bus
// (memory.cpp) and translated code's span services (memory_span.cpp) take
// inline. All of it is hidden: one program addresses it directly.
#pragma once
#include <cstdint>
#include <cstring>

#include "psx_core_observer.h"
#include "psx_memory.h"
#include "psx_interp.h"
#include "psx_render_pass.h"
#include "psx_turn_skip.h"

#include "core/bus_queue.h"
#include "core/bus_timing.h"
#include "core/write_log.h"

extern "C" {
// Hidden names of the bus's globals and default accessors (aliases defined
// with them): position-independent code reaches them without the GOT.
#pragma GCC visibility push(hidden)
extern int32_t l_ls_mode;
extern int32_t l_ls_replay_active;
extern int32_t l_ds_recording;
extern int32_t l_ram_read_watch_active;
extern int32_t l_dma_exec_depth;
extern uint32_t l_ram_mask;
extern int32_t l_memory_stats;
extern uint64_t l_width_stats[36];
uint32_t l_read_word(uint32_t);
uint32_t l_read_half(uint32_t);
uint32_t l_read_byte(uint32_t);
#pragma GCC visibility pop
extern uint64_t s_frame_count;  // the host frames counted; the write hook marks where each begins
}

namespace [[gnu::visibility("hidden")]] psx_bus {

struct MemoryState {
    alignas(64) uint8_t ram[PSX_RAM_8MB];
    alignas(64) uint8_t scratch[PSX_SCRATCH_BYTES];
    alignas(64) uint8_t bios[PSX_BIOS_BYTES];
    uint32_t mem_ctrl[16];
    uint32_t ram_size_reg;
    uint32_t cache_ctrl;
    uint32_t bios_checksum;
    int ram_8mb_request;
    // Cycles a read of each slow region waits beyond what the block charge
    // paid for it, by width (1, 2, 4 bytes at 0, 1, 2).
    uint8_t read_stall[psx_bus_timing::REGIONS][3];
    // Cycles a store to each slow region holds the bus, by width.
    uint8_t write_busy[psx_bus_timing::REGIONS][3];
    // The last value the bus carried off main RAM and the scratchpad: what
    // the CPU drove in a store there, or a slow region's answer (ROM,
    // expansions, sound unit, CD-ROM). Lines nothing drives still hold it.
    uint32_t sub_bus;
    psx_bus_timing::WriteQueue wq;
};
extern MemoryState s_mem;

// The bits an access of w bytes carries.
constexpr uint32_t width_ones(int w) { return w == 4 ? 0xFFFFFFFFu : w == 2 ? 0xFFFFu : 0xFFu; }

// A store drives the CPU's register onto the addressed lanes.
inline void bus_carries_store(uint32_t p, uint32_t raw) { s_mem.sub_bus = raw << ((p & 3) * 8); }
// The interrupt mask and the root counters are 16-bit registers: a word
// read finds its upper half as the bus last left it.
inline uint32_t half_register_word(uint32_t reg) { return (reg & 0xFFFFu) | (s_mem.sub_bus & 0xFFFF0000u); }

inline uint32_t ld32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint32_t ld16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void st16(uint8_t* p, uint32_t v) {
    uint16_t h = uint16_t(v);
    std::memcpy(p, &h, 2);
}

inline bool is_ram(uint32_t addr, uint32_t p) { return p < PSX_P_RAM_WINDOW && addr < PSX_KSEG2; }
inline bool is_scratch(uint32_t addr) { return (addr & 0x1FFFFC00u) == PSX_P_SCRATCH && addr < PSX_KSEG2; }
inline bool is_io(uint32_t p) { return p >= PSX_P_IO && p < PSX_P_IO_END; }

inline bool store_isolated() {
    return g_psx_memory_sr_ptr && (*g_psx_memory_sr_ptr & PSX_SR_ISC) && g_dma_exec_depth == 0 &&
        g_host_store_depth == 0;
}

// How a register access comes up to now. IO_BUS: the catch-up, as on every
// bus access. For translated code's direct road, which is also told whether
// the read moved none of the timing it keeps in view (*kept): IO_VIEW, the
// catch-up, and IO_CALM, none, where it would find nothing to do but move the
// service deadline on (left there, that is still no later than the next
// event).
enum IoWay { IO_BUS, IO_VIEW, IO_CALM };

inline bool io_calm_now() { return psx_io_calm_now(); }

// The slow roads, one copy per width (the lane masks and shifts are
// constants); defined and instantiated with the bus.
template <int width, IoWay WAY = IO_BUS>
[[gnu::noinline]] uint32_t io_read_w(uint32_t p, int* kept = nullptr);
template <int width, IoWay WAY = IO_BUS>
[[gnu::noinline]] void io_write_w(uint32_t p, uint32_t value);
template <int width>
[[gnu::noinline]] uint32_t read_other_w(uint32_t addr);
template <int width>
[[gnu::noinline]] void write_other_w(uint32_t addr, uint32_t value);

inline uint32_t io_read(uint32_t p, int width) {
    return width == 4 ? io_read_w<4>(p) : width == 2 ? io_read_w<2>(p) : io_read_w<1>(p);
}
inline void io_write(uint32_t p, uint32_t value, int width) {
    if (width == 4) io_write_w<4>(p, value);
    else if (width == 2) io_write_w<2>(p, value);
    else io_write_w<1>(p, value);
}
inline uint32_t read_other(uint32_t addr, int width) {
    return width == 4 ? read_other_w<4>(addr) : width == 2 ? read_other_w<2>(addr) : read_other_w<1>(addr);
}
inline void write_other(uint32_t addr, uint32_t value, int width) {
    if (width == 4) write_other_w<4>(addr, value);
    else if (width == 2) write_other_w<2>(addr, value);
    else write_other_w<1>(addr, value);
}

template <int W>
inline void bus_write(uint32_t addr, uint32_t value) {
    const uint32_t p = addr & PSX_SEG_MASK;
    if (is_ram(addr, p)) [[likely]] {
        const uint32_t off = p & g_psx_ram_mask & ~uint32_t(W - 1);
        psx_ram_store<W>(s_mem.ram, off, value);
        return;
    }
    write_other(addr, value, W);
}

// The debug server's view of a guest store to RAM or the scratchpad, with
// the word it replaces, before the store lands; true when it made a RAM
// store itself (as bus_write makes it).
template <int W>
[[gnu::always_inline]] inline bool note_guest_write(uint32_t addr, uint32_t value) {
    const uint32_t p = addr & PSX_SEG_MASK;
    const uint32_t ones = width_ones(W);
    if (is_ram(addr, p)) {
        const uint32_t off = p & g_psx_ram_mask & ~uint32_t(W - 1);
        if (!psx_write_log_append<W>(off, off >> 12, value & ones)) [[unlikely]] {
            const uint32_t old = W == 4 ? ld32(s_mem.ram + off) : W == 2 ? ld16(s_mem.ram + off) : s_mem.ram[off];
            g_psx_core_observer.write_check(off, old, value & ones, uint8_t(W));
        }
        psx_ram_store<W>(s_mem.ram, off, value);
        return true;
    }
    if (addr < PSX_KSEG2 && is_scratch(addr)) {
        const uint32_t off = p & (PSX_SCRATCH_BYTES - 1) & ~uint32_t(W - 1);
        if (psx_write_log_append<W>(PSX_P_SCRATCH + off, 2048, value & ones)) [[likely]]
            return false;
        const uint32_t old = W == 4 ? ld32(s_mem.scratch + off)
            : W == 2                ? ld16(s_mem.scratch + off)
                                    : s_mem.scratch[off];
        g_psx_core_observer.write_check(PSX_P_SCRATCH + off, old, value & ones, uint8_t(W));
    }
    return false;
}

template <int W>
inline void guest_store(uint32_t addr, uint32_t value) {
    ++g_guest_store_count;
    // The value may carry the whole register of a narrow store (the I/O
    // page's 32-bit files take it so); everything else sees its low W bytes.
    constexpr uint32_t ones = width_ones(W);
    if (store_isolated()) [[unlikely]] {
        if (g_psx_turn_watch) [[unlikely]]
            psx_turn_spoil();
        psx_icache_isc_store(addr, value & ones, s_mem.cache_ctrl);
        return;
    }
    if (g_psx_render_pass_active) [[unlikely]] {
        psx_render_pass_store(addr, value & ones, W);
        return;
    }
    if (g_psx_guest_write_hook && note_guest_write<W>(addr, value)) [[unlikely]]
        return;
    bus_write<W>(addr, value);
}

}  // namespace psx_bus
