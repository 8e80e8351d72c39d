// The guest memory bus. Every guest address is reduced to an offset inside
// one of the fixed guest buffers before it touches host memory, so no guest
// value can reach anything else.
#include <algorithm>
#include <bit>
#include <cstring>

// One program: the machine's globals and services are addressed directly,
// not through the position-independent code's table.
#pragma GCC visibility push(hidden)
#include "psx_core_observer.h"
#include "psx_memory.h"
#include "psx_clock.h"
#include "psx_bios.h"
#include "psx_devices.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_irq_diag.h"
#include "psx_mod_memory.h"
#include "psx_pgxp.h"
#include "psx_render_pass.h"
#include "psx_spu.h"
#include "psx_timers.h"
#pragma GCC visibility pop
#include "core/bus_queue.h"
#include "core/bus_timing.h"
#include "core/memory_bus.h"
#include "psx_state_walk.h"

// Defined with the I-cache model: bit 11 of cache control turns it on.
extern "C" void psx_icache_set_control(uint32_t cache_ctrl);

static_assert(std::endian::native == std::endian::little, "guest memory is stored little-endian");

namespace [[gnu::visibility("hidden")]] psx_bus {
MemoryState s_mem;
}
using namespace psx_bus;

namespace {

// I/O registers the bus keeps itself or routes by range.
enum : uint32_t {
    IO_MEMCTRL = 0x1F801000u,  // 16 words of delay/size and base registers
    IO_MEMCTRL_END = 0x1F801040u,
    IO_SIO = 0x1F801040u,
    IO_SIO_END = 0x1F801060u,
    IO_RAM_SIZE = 0x1F801060u,
    IO_IRQ = 0x1F801070u,
    IO_IRQ_END = 0x1F801078u,
    IO_DMA = 0x1F801080u,
    IO_DMA_END = 0x1F801100u,
    IO_TIMERS = 0x1F801100u,
    IO_TIMERS_END = 0x1F801130u,
    IO_CDROM = 0x1F801800u,
    IO_CDROM_END = 0x1F801804u,
    IO_GPU_DATA = 0x1F801810u,  // GP0 write / GPUREAD read
    IO_GPU_CTRL = 0x1F801814u,  // GP1 write / GPUSTAT read
    IO_MDEC = 0x1F801820u,
    IO_MDEC_END = 0x1F801828u,
    IO_SPU = 0x1F801C00u,
    IO_SPU_END = 0x1F802000u,
};

static_assert(int(PSX_BUS_EXP1) == psx_bus_timing::EXP1 && int(PSX_BUS_BIOS) == psx_bus_timing::BIOS &&
              int(PSX_BUS_SPU) == psx_bus_timing::SPU && int(PSX_BUS_EXP2) == psx_bus_timing::EXP2);
// The regions whose devices answer through the bridge.
constexpr bool region_bridged(int r) {
    return r == psx_bus_timing::SPU || r == psx_bus_timing::CDROM || r == psx_bus_timing::EXP3;
}

// Worked out again whenever a delay register changes.
void bus_timing_refresh() {
    using namespace psx_bus_timing;
    const uint32_t common = s_mem.mem_ctrl[COMMON_DELAY_INDEX];
    for (int r = 0; r < REGIONS; ++r)
        for (int w = 0; w < 3; ++w) {
            const uint32_t ds = s_mem.mem_ctrl[delay_index(r)];
            const uint32_t c = read_cycles(ds, common, 1 << w, region_bridged(r));
            s_mem.read_stall[r][w] = uint8_t(c > CHARGED_PER_LOAD ? std::min(c - CHARGED_PER_LOAD, 255u) : 0u);
            // The store's issue cycle is in its block's charge.
            s_mem.write_busy[r][w] = uint8_t(std::min(write_cycles(ds, common, 1 << w, region_bridged(r)) - 1, 255u));
        }
}

// The BIOS's own code keeps its fixed block charges on every road; the
// program's code, interpreted or in a native unit, waits.
[[gnu::noinline]] bool program_code_waits() {
    if (g_exec_phase == 2) return true;
    if (g_exec_phase != 1) return false;
    const uint32_t pc = g_psx_last_block;
    const PsxCodeBiosMemo& m = g_psx_code_bios_memo;
    if (m.valid && m.pc == pc && m.mask == g_psx_ram_mask && m.guard == g_psx_ram_guard_gen) [[likely]]
        return !m.answer;
    return !psx_code_is_bios(pc);
}

// The DMA controller's and the devices' own accesses, and frozen time, do
// not move the clock.
inline bool cpu_owns_bus() { return !(psx_in_device_service | g_dma_exec_depth | g_psx_guest_time_frozen); }

// What a partial-word load waits for beyond its block's charge.
[[gnu::noinline]] uint32_t partial_read_stall(int region) {
    using namespace psx_bus_timing;
    const uint32_t c = partial_read_cycles(s_mem.mem_ctrl[delay_index(region)], s_mem.mem_ctrl[COMMON_DELAY_INDEX],
                                           g_psx_load_lanes, region_bridged(region));
    return c > CHARGED_PER_LOAD ? c - CHARGED_PER_LOAD : 0;
}

// The CPU waits for a slow read.
template <int width>
inline void read_stall(int region) {
    uint32_t n = s_mem.read_stall[region][width == 4 ? 2 : width - 1];
    if (width == 4 && g_psx_load_lanes) [[unlikely]]
        n = partial_read_stall(region);
    if (n && cpu_owns_bus() && program_code_waits()) psx_cyc_charge(n);
}

// A load from a region faster than main RAM gives back what its block paid
// beyond it; so does a unit's load made inside the service, beside the
// interpreter's run of the same stretch.
inline void read_refund(uint32_t cycles) {
    if ((g_dma_exec_depth | g_psx_guest_time_frozen) == 0 && program_code_waits())
        psx_cyc_refund(psx_bus_timing::CHARGED_PER_LOAD - cycles);
}

// A register read's device came up to the read's place, so no device has
// seen the rest of its block: what the block paid for it beyond the read's
// time comes off that rest, which the clock gets back after the read. Not
// placed (a scaled or batched clock), it comes off as any refund. The last
// step of the read: the count stands below the read's place until then.
inline bool io_read_refunds() { return (g_dma_exec_depth | g_psx_guest_time_frozen) == 0 && program_code_waits(); }
inline bool io_read_refund() {
    using psx_bus_timing::IO_READ_REFUND;
    if (!io_read_refunds()) return false;
    if (g_psx_clock_placed >= IO_READ_REFUND) psx_cycle_count -= IO_READ_REFUND;
    else psx_cyc_refund(IO_READ_REFUND);
    return true;
}

// The write queue keeps the CPU's time at the access's block end, where the
// block's charge puts it (its stores' issue cycles are in that charge),
// while the device sees the access at its place.
inline uint64_t queue_now() { return psx_get_cycle_count() + g_psx_clock_placed; }

// A store to a slow region takes the next entry of the write queue, once
// there is one, and holds the bus after the stores queued before it.
template <int width>
inline void write_queue_store(int region) {
    const uint32_t busy = s_mem.write_busy[region][width == 4 ? 2 : width - 1];
    if (!busy || !cpu_owns_bus() || !program_code_waits()) return;
    if (const uint32_t wait = s_mem.wq.store(queue_now(), busy)) psx_cyc_charge(wait);  // all four still wait
}

// A read on the bus waits until the queued stores are out, so it sees them.
// True when it waited.
inline bool write_queue_drain() {
    if (!s_mem.wq.last) [[likely]]
        return false;
    if (!cpu_owns_bus() || !program_code_waits()) return false;
    const uint32_t wait = s_mem.wq.drain(queue_now());
    if (wait) psx_cyc_charge(wait);
    return wait != 0;
}

// The slow region of an I/O-page address, or -1 for the registers that answer at once.
inline int io_stall_region(uint32_t p) {
    if (p >= PSX_P_EXP2) return p < PSX_P_EXP2_END ? int(psx_bus_timing::EXP2) : -1;
    if (p >= 0x1F801C00u) return psx_bus_timing::SPU;
    if ((p & ~3u) == 0x1F801800u) return psx_bus_timing::CDROM;
    return -1;
}

// Expansion 3's port is 16 bits wide: a store goes out a halfword at a time
// (a word's upper half last) and its lines keep the register's upper half.
template <int width>
inline uint32_t exp3_carried(uint32_t p, uint32_t value) {
    const uint32_t half = width == 4 ? value >> 16 : (p & 1) ? value << 8 : value;
    return (value & 0xFFFF0000u) | (half & 0xFFFFu);
}
// With nothing fitted the port keeps the low byte of the last halfword it
// carried, while its upper byte lines float high; only the first half of a
// word read, straight behind the last cycle, still finds the whole halfword.
template <int width>
inline uint32_t exp3_open_read(uint32_t p) {
    const uint32_t last = s_mem.sub_bus & 0xFFFFu, held = 0xFF00u | (last & 0xFFu);
    if (width == 4) return last | (held << 16);
    if (width == 2) return held;
    return (p & 1) ? 0xFFu : held & 0xFFu;
}

inline bool is_bios(uint32_t p) { return p >= PSX_P_BIOS && p < PSX_P_BIOS + PSX_BIOS_BYTES; }
inline bool is_open_expansion(uint32_t p) {
    return (p >= PSX_P_EXP1 && p < PSX_P_SCRATCH) || (p >= PSX_P_EXP3 && p < PSX_P_EXP3_END);
}

// Every register access is a service point: the events due by now land
// first (psx_devices_io_catch_up). The accessed device itself comes up to now
// in its own face (root counters, DMA, interrupts, the sound unit's stores)
// or here (the others), and is asked for its next event again afterwards.

// Brackets an access to a device the scheduler steps but that does not sync itself.
struct DeviceAccess {
    int dev;
    explicit DeviceAccess(int d) : dev(d) { psx_sched_sync(d); }
    ~DeviceAccess() { psx_sched_device_changed(dev); }
};

// --- slow paths: everything that is not main RAM -------------------------

inline uint8_t* mod_arena_ptr(uint32_t addr, int width) {
    const uint32_t a = addr & ~uint32_t(width - 1);
    if (uint8_t* m = psx_mod_memory_host_ptr(a, uint32_t(width))) return m;
    return psx_mod_gpu_dma_host_ptr(a, uint32_t(width));
}

}  // namespace

namespace [[gnu::visibility("hidden")]] psx_bus {

template <int width>
uint32_t read_other_w(uint32_t addr) {
    const uint32_t ones = width_ones(width);
    if (addr >= PSX_KSEG2) {
        if ((addr & ~3u) == PSX_CACHE_CTRL_ADDR) {
            read_refund(psx_bus_timing::SCRATCH_LOAD_CYCLES);
            return (s_mem.cache_ctrl >> ((addr & 3) * 8)) & ones;
        }
        ++g_psx_unmapped_reads;
        return 0;
    }
    const uint32_t p = addr & PSX_SEG_MASK;
    // The registers first: the slow road's busiest region.
    if (is_io(p)) return io_read(p & ~uint32_t(width - 1), width);
    if (is_scratch(addr)) {
        const uint32_t off = p & (PSX_SCRATCH_BYTES - 1) & ~uint32_t(width - 1);
        read_refund(psx_bus_timing::SCRATCH_LOAD_CYCLES);
        return width == 4 ? ld32(s_mem.scratch + off) : width == 2 ? ld16(s_mem.scratch + off) : s_mem.scratch[off];
    }
    if (is_bios(p)) {
        write_queue_drain();
        read_stall<width>(psx_bus_timing::BIOS);
        const uint32_t off = (p - PSX_P_BIOS) & ~uint32_t(width - 1);
        const uint32_t v = width == 4 ? ld32(s_mem.bios + off) : width == 2 ? ld16(s_mem.bios + off) : s_mem.bios[off];
        s_mem.sub_bus = v;
        return v;
    }
    // The mod arenas: the module area lies over expansion region 1, the GPU-DMA
    // area above main RAM; only their allocated parts answer.
    if (const uint8_t* m = mod_arena_ptr(addr, width)) return width == 4 ? ld32(m) : width == 2 ? ld16(m) : *m;
    // No expansion device is fitted: the read finds what the bus last carried.
    if (is_open_expansion(p)) {
        write_queue_drain();
        if (p < PSX_P_EXP3) {
            read_stall<width>(psx_bus_timing::EXP1);
            return s_mem.sub_bus & ones;
        }
        read_stall<width>(psx_bus_timing::EXP3);
        return exp3_open_read<width>(p);
    }
    ++g_psx_unmapped_reads;
    return 0;
}
template <int width>
void write_other_w(uint32_t addr, uint32_t value) {
    if (addr >= PSX_KSEG2) {
        if (addr == PSX_CACHE_CTRL_ADDR && width == 4) {
            s_mem.cache_ctrl = value;
            psx_icache_set_control(value);
        }
        return;  // the rest of KSEG2 has nothing behind it
    }
    const uint32_t p = addr & PSX_SEG_MASK;
    if (is_io(p)) {
        io_write(p & ~uint32_t(width - 1), value, width);
        return;
    }
    if (is_scratch(addr)) {
        const uint32_t off = p & (PSX_SCRATCH_BYTES - 1) & ~uint32_t(width - 1);
        if (width == 4) psx_turn_note_store<4>(s_mem.scratch + off, value);
        else if (width == 2) psx_turn_note_store<2>(s_mem.scratch + off, value);
        else psx_turn_note_store<1>(s_mem.scratch + off, value);
        if (width == 4) st32(s_mem.scratch + off, value);
        else if (width == 2) st16(s_mem.scratch + off, value);
        else s_mem.scratch[off] = uint8_t(value);
        return;
    }
    if (uint8_t* m = mod_arena_ptr(addr, width)) {
        if (g_psx_turn_watch) [[unlikely]]
            psx_turn_spoil();
        if (width == 4) st32(m, value);
        else if (width == 2) st16(m, value);
        else *m = uint8_t(value);
        return;
    }
    // ROM and the expansion regions ignore stores; the bus still carries them.
    if (is_bios(p)) {
        write_queue_store<width>(psx_bus_timing::BIOS);
        s_mem.sub_bus = value;
    } else if (is_open_expansion(p)) {
        write_queue_store<width>(p >= PSX_P_EXP3 ? psx_bus_timing::EXP3 : psx_bus_timing::EXP1);
        s_mem.sub_bus = p >= PSX_P_EXP3 ? exp3_carried<width>(p, value) : value;
    }
}
template uint32_t read_other_w<1>(uint32_t);
template uint32_t read_other_w<2>(uint32_t);
template uint32_t read_other_w<4>(uint32_t);
template void write_other_w<1>(uint32_t, uint32_t);
template void write_other_w<2>(uint32_t, uint32_t);
template void write_other_w<4>(uint32_t, uint32_t);

}  // namespace psx_bus

namespace {

template <int W>
inline uint32_t bus_read(uint32_t addr) {
    const uint32_t p = addr & PSX_SEG_MASK;
    if (is_ram(addr, p)) [[likely]] {
        const uint32_t off = p & g_psx_ram_mask & ~uint32_t(W - 1);
        return W == 4 ? ld32(s_mem.ram + off) : W == 2 ? ld16(s_mem.ram + off) : s_mem.ram[off];
    }
    return read_other(addr, W);
}

template <int W>
inline void host_store(uint32_t addr, uint32_t value) {
    ++g_host_store_depth;
    bus_write<W>(addr, value);
    --g_host_store_depth;
    // Host code's writes pass no store hook: the word's precise shadow is stale.
    if (g_pgxp_active) [[unlikely]]
        pgxp_invalidate_word(addr);
}

// --- I/O decode ----------------------------------------------------------

// The 32-bit register files (memory control, DMA, root counters) see narrow
// accesses in their byte lanes.
inline uint32_t lane_shift(uint32_t paddr) { return (paddr & 3) * 8; }

// Who answers each 16-byte slot of the register page; a slot a device only
// partly fills checks the rest itself.
enum IoDev : uint8_t {
    IO_NONE,
    IO_MEM,
    IO_SIO_DEV,
    IO_RAMSZ,
    IO_IRQ_DEV,
    IO_DMA_DEV,
    IO_TIMER_DEV,
    IO_CD,
    IO_GPU,
    IO_MDEC_DEV,
    IO_SPU_DEV
};
struct IoMap {
    uint8_t slot[(IO_SPU_END - IO_MEMCTRL) >> 4] = {};
    constexpr void fill(uint32_t lo, uint32_t hi, IoDev d) {
        for (uint32_t a = lo; a < hi; a += 16) slot[(a - IO_MEMCTRL) >> 4] = d;
    }
    constexpr IoMap() {
        fill(IO_MEMCTRL, IO_MEMCTRL_END, IO_MEM);
        fill(IO_SIO, IO_SIO_END, IO_SIO_DEV);
        fill(IO_RAM_SIZE, IO_IRQ, IO_RAMSZ);
        fill(IO_IRQ, IO_DMA, IO_IRQ_DEV);
        fill(IO_DMA, IO_DMA_END, IO_DMA_DEV);
        fill(IO_TIMERS, IO_TIMERS_END, IO_TIMER_DEV);
        fill(IO_CDROM, IO_GPU_DATA, IO_CD);
        fill(IO_GPU_DATA, IO_MDEC, IO_GPU);
        fill(IO_MDEC, IO_MDEC + 16, IO_MDEC_DEV);
        fill(IO_SPU, IO_SPU_END, IO_SPU_DEV);
    }
};
constexpr IoMap IO_MAP;

inline IoDev io_dev(uint32_t p) {
    const uint32_t off = p - IO_MEMCTRL;
    return off < IO_SPU_END - IO_MEMCTRL ? IoDev(IO_MAP.slot[off >> 4]) : IO_NONE;
}

// A port register read: with nothing due on the port by now its state is
// what a step up to now would leave, so the read needs no step and leaves
// its next event where it was (unless a tick counts down).
template <int width>
inline uint32_t sio_read_at_now(uint32_t p, bool port_quiet) {
    uint32_t v;
    if (port_quiet && sio_read_if_idle(p, &v)) [[likely]]
        return v;
    DeviceAccess at(PSX_SCHED_SIO);
    return sio_read(p, width);
}

// The port's registers and I_STAT (whose polls pace the pad driver) read
// the port's quiet test from the catch-up itself.
inline bool reads_port_state(IoDev dev, uint32_t p) { return dev == IO_SIO_DEV || (p & ~3u) == PSX_I_STAT_ADDR; }

template <int width>
inline uint32_t io_read_device(uint32_t p, IoDev dev, bool port_quiet) {
    const uint32_t ones = width_ones(width);
    const uint32_t sh = lane_shift(p);
    const uint32_t w = p & ~3u;
    switch (dev) {
    case IO_MEM: return (s_mem.mem_ctrl[(p - IO_MEMCTRL) >> 2] >> sh) & ones;
    case IO_SIO_DEV: return sio_read_at_now<width>(p, port_quiet) & ones;
    case IO_RAMSZ: return w == IO_RAM_SIZE ? (s_mem.ram_size_reg >> sh) & ones : 0;
    case IO_IRQ_DEV: {
        if (p >= IO_IRQ_END) return 0;
        const uint32_t reg = interrupts_read_quiet(w, port_quiet);
        // The status word reads as a whole: dispatchers test it unmasked.
        return ((w == PSX_I_STAT_ADDR ? reg : half_register_word(reg)) >> sh) & ones;
    }
    case IO_DMA_DEV: return (dma_read(w) >> sh) & ones;
    case IO_TIMER_DEV: return (half_register_word(timers_read(w)) >> sh) & ones;
    case IO_CD: {
        if (p >= IO_CDROM_END) return 0;
        // Byte registers on an 8-bit bus: a wider read reads the one register
        // once for each byte, the address unchanged.
        DeviceAccess at(PSX_SCHED_CDROM);
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v |= (cdrom_read(p) & 0xFFu) << (8 * i);
        return v;
    }
    case IO_GPU:
        if (w == IO_GPU_CTRL) return (gpu_read_gpustat() >> sh) & ones;
        return w == IO_GPU_DATA ? (gpu_read_gpuread() >> sh) & ones : 0;
    case IO_MDEC_DEV: return p < IO_MDEC_END ? (mdec_read(w) >> sh) & ones : 0;
    case IO_SPU_DEV: {
        DeviceAccess at(PSX_SCHED_SPU);
        if (width == 4) return (spu_read(p) & 0xFFFFu) | ((spu_read(p + 2) & 0xFFFFu) << 16);
        const uint32_t h = spu_read(p & ~1u) & 0xFFFFu;
        return width == 2 ? h : (h >> ((p & 1) * 8)) & 0xFFu;
    }
    case IO_NONE: break;
    }
    // Nothing answers in expansion 2: its 8-bit bus floats high; unclaimed registers read 0.
    return p >= PSX_P_EXP2 && p < PSX_P_EXP2_END ? ones : 0;
}

// The catch-up, and the port's quiet test for a read of its state (port):
// bit 0 quiet, bit 1 nothing was batched or due.
template <IoWay WAY>
inline int io_come_up(bool port) {
    if (WAY == IO_CALM) return int(port && psx_cycle_count >= g_psx_sched_port_quiet_from) | 2;
    if (WAY == IO_VIEW) return psx_devices_io_catch_up_calm(port ? PSX_SCHED_SIO : -1);
    if (port) return psx_devices_io_catch_up_quiet(PSX_SCHED_SIO);
    psx_devices_io_catch_up();
    return 0;
}

// A read moves none of the timing when nothing was due and the register is
// one of the interrupt controller's: their reads step nothing while the port
// is quiet with no tick counting down (else I_STAT's brings the port and asks
// it again). The traces and turn notes are left to the slow view.
inline int io_read_keeps(uint32_t p, IoDev dev, int come) {
    if (dev != IO_IRQ_DEV || !(come & 2) || (g_psx_turn_watch | g_psx_io_trace_hook)) return 0;
    return (p & ~3u) != PSX_I_STAT_ADDR || ((come & 1) && sio_tick_idle_polls());
}

}  // namespace

namespace [[gnu::visibility("hidden")]] psx_bus {

template <int width, IoWay WAY>
uint32_t io_read_w(uint32_t p, int* kept) {
    if (WAY != IO_BUS) *kept = 0;
    if (g_psx_render_pass_active && !psx_render_pass_read_allowed(p, width)) [[unlikely]]
        return 0;
    ++g_mmio_access_count;
    const IoDev dev = io_dev(p);
    // A slow device's read moves the clock first: the catch-up then takes the bus's road.
    const bool waited = write_queue_drain();
    const int slow = io_stall_region(p);
    if (slow >= 0) read_stall<width>(slow);
    const int come =
        slow >= 0 || waited ? io_come_up<IO_BUS>(reads_port_state(dev, p)) : io_come_up<WAY>(reads_port_state(dev, p));
    if (WAY != IO_BUS) *kept = slow >= 0 || waited ? 0 : io_read_keeps(p, dev, come);
    const uint32_t v = io_read_device<width>(p, dev, come & 1);
    if (slow >= 0) s_mem.sub_bus = v;
    if (g_psx_turn_watch) [[unlikely]]
        psx_turn_note_io_read(p, width);
    if (g_psx_io_trace_hook &&
        ((g_psx_io_trace_hook & 2) || p - IO_MEMCTRL >= 0x1000u || g_psx_io_read_watch[(p >> 2) & 1023u])) [[unlikely]]
        g_psx_core_observer.mmio_read(p, v, uint8_t(width));
    if (slow < 0 && io_read_refund() && WAY != IO_BUS) *kept = 0;
    return v;
}

template uint32_t io_read_w<1, IO_BUS>(uint32_t, int*);
template uint32_t io_read_w<2, IO_BUS>(uint32_t, int*);
template uint32_t io_read_w<4, IO_BUS>(uint32_t, int*);
template uint32_t io_read_w<1, IO_VIEW>(uint32_t, int*);
template uint32_t io_read_w<2, IO_VIEW>(uint32_t, int*);
template uint32_t io_read_w<4, IO_VIEW>(uint32_t, int*);
template uint32_t io_read_w<1, IO_CALM>(uint32_t, int*);
template uint32_t io_read_w<2, IO_CALM>(uint32_t, int*);
template uint32_t io_read_w<4, IO_CALM>(uint32_t, int*);

}  // namespace psx_bus

namespace {
// A register store; false when nothing claims the register.
// The port came up to now first, or needs not (io_write_w). The 32-bit
// register files ignore the byte lanes: a narrow store writes the whole
// register with what the CPU drove on the bus, its register shifted to the
// addressed lane (raw: the register as the store found it).
template <int width>
inline bool io_write_device(uint32_t p, IoDev dev, uint32_t value, uint32_t raw) {
    const uint32_t ones = width_ones(width);
    const uint32_t sh = lane_shift(p);
    const uint32_t w = p & ~3u;
    const uint32_t bus = raw << sh;
    switch (dev) {
    case IO_MEM:
        s_mem.mem_ctrl[(p - IO_MEMCTRL) >> 2] = bus;
        bus_timing_refresh();
        return true;
    case IO_SIO_DEV:
        sio_write(p, value, width);
        psx_sched_device_changed(PSX_SCHED_SIO);
        return true;
    case IO_RAMSZ:
        if (w != IO_RAM_SIZE) return false;
        s_mem.ram_size_reg = (s_mem.ram_size_reg & ~(ones << sh)) | (value << sh);
        return true;
    case IO_IRQ_DEV:
        if (p >= IO_IRQ_END) return false;
        interrupts_write_now(w, bus, 0xFFFFFFFFu);
        return true;
    case IO_DMA_DEV: dma_write(w, bus); return true;
    case IO_TIMER_DEV: timers_write(w, bus); return true;
    case IO_CD: {
        if (p >= IO_CDROM_END) return false;
        DeviceAccess at(PSX_SCHED_CDROM);
        for (int i = 0; i < width; ++i) cdrom_write(p, (value >> (8 * i)) & 0xFFu);
        return true;
    }
    case IO_GPU:
        if (w == IO_GPU_DATA) {
            gpu_write_gp0(value << sh);
            return true;
        }
        if (w != IO_GPU_CTRL) return false;
        {
            // The display mode sets the dot clock counter 0 may count.
            DeviceAccess at(PSX_SCHED_TIMERS);
            gpu_write_gp1(value << sh);
        }
        return true;
    case IO_MDEC_DEV: {
        if (p >= IO_MDEC_END) return false;
        // The decoder takes whole words: a narrow store merges into what it shows.
        uint32_t word = value;
        if (width != 4) word = (mdec_read(w) & ~(ones << sh)) | (value << sh);
        mdec_write(w, word);
        return true;
    }
    case IO_SPU_DEV:
        // Its 16-bit registers likewise take a byte store whole.
        if (width == 1) spu_bus_store(p & ~1u, (raw << ((p & 1) * 8)) & 0xFFFFu, 2);
        else spu_bus_store(p, value, width);
        return true;
    case IO_NONE: break;
    }
    if (p == PSX_P_DEBUG_PORT) {
        psx_debug_port_put(uint8_t(value));
        return true;
    }
    return p >= PSX_P_EXP2 && p < PSX_P_EXP2_END;  // POST and the rest: accepted, dropped
}

}  // namespace

namespace [[gnu::visibility("hidden")]] psx_bus {

template <int width, IoWay WAY>
void io_write_w(uint32_t p, uint32_t value) {
    if (g_psx_turn_watch) [[unlikely]]
        psx_turn_note_io_write(p, value, width);
    ++g_mmio_access_count;
    const int slow = io_stall_region(p);
    if (slow >= 0) write_queue_store<width>(slow);  // before the port comes up: it sees the store late
    const IoDev dev = io_dev(p);
    // A quiet port takes a store that starts none of its timing without a
    // step first; the store's new ask then counts from the port's own time.
    const int come = io_come_up < WAY == IO_CALM ? IO_CALM : IO_BUS > (dev == IO_SIO_DEV);
    if (dev == IO_SIO_DEV && (!(come & 1) || !sio_store_commutes(p))) psx_sched_sync(PSX_SCHED_SIO);
    const uint32_t raw = value;
    value &= width_ones(width);
    if (g_psx_io_trace_hook) [[unlikely]]
        g_psx_core_observer.mmio_write(p, value, uint8_t(width));
    bus_carries_store(p, raw);
    if (!io_write_device<width>(p, dev, value, raw)) ++g_io_openbus_writes;
}

template void io_write_w<1, IO_BUS>(uint32_t, uint32_t);
template void io_write_w<2, IO_BUS>(uint32_t, uint32_t);
template void io_write_w<4, IO_BUS>(uint32_t, uint32_t);
template void io_write_w<1, IO_CALM>(uint32_t, uint32_t);
template void io_write_w<2, IO_CALM>(uint32_t, uint32_t);
template void io_write_w<4, IO_CALM>(uint32_t, uint32_t);

}  // namespace psx_bus

extern "C" {

uint32_t psx_io_read_gives_back(void) { return io_read_refunds() ? psx_bus_timing::IO_READ_REFUND : 0; }

int32_t g_ls_mode = 0;
uint8_t g_psx_load_lanes = 0;
int32_t g_ds_recording = 0;
int32_t g_ram_read_watch_active = 0;
int32_t g_dma_exec_depth = 0;
int32_t g_host_store_depth = 0;
uint64_t g_guest_store_count = 0;
int32_t g_psx_guest_write_hook = 0;
uint32_t g_psx_store_watch = 0;
int32_t g_psx_io_trace_hook = 0;
uint8_t g_psx_io_read_watch[1024];
uint64_t g_mmio_access_count = 0;
uint64_t g_io_openbus_writes = 0;
uint64_t g_psx_unmapped_reads = 0;
uint8_t g_psx_ram_page_watch[PSX_RAM_PAGES];
uint32_t g_psx_ram_page_gen[PSX_RAM_PAGES];
uint32_t g_psx_ram_guard_gen = 0;
PsxRamGuardRange g_psx_ram_guard_ranges[PSX_RAM_GUARD_RANGES] = {};

void psx_ram_guard_set(int slot, uint32_t lo, uint32_t hi) {
    if (slot < 0 || slot >= PSX_RAM_GUARD_RANGES) return;
    lo &= ~3u;
    hi = (hi + 3) & ~3u;
    g_psx_ram_guard_ranges[slot] = PsxRamGuardRange{lo, hi > lo ? hi - lo : 0};
    ++g_psx_ram_guard_gen;  // stores before it were not counted
}
int32_t g_psx_memory_stats = 0;
uint64_t g_psx_direct_memory_stats[12];
uint64_t g_psx_memory_width_stats[36];
uint64_t psx_hr_bus_callbacks[6];

uint32_t psx_read_word(uint32_t addr) {
    const uint32_t v = bus_read<4>(addr);
    if (g_ram_read_watch_active) [[unlikely]] {
        const uint32_t p = addr & PSX_SEG_MASK;
        if (is_ram(addr, p)) g_psx_core_observer.ram_read_watch(p & g_psx_ram_mask & ~3u, v);
    }
    return v;
}
uint32_t psx_read_half(uint32_t addr) { return bus_read<2>(addr); }
uint32_t psx_read_byte(uint32_t addr) { return bus_read<1>(addr); }
void psx_write_word(uint32_t addr, uint32_t value) { guest_store<4>(addr, value); }
void psx_write_half(uint32_t addr, uint32_t value) { guest_store<2>(addr, value); }
void psx_write_byte(uint32_t addr, uint32_t value) { guest_store<1>(addr, value); }

void psx_host_write_word(uint32_t addr, uint32_t value) { host_store<4>(addr, value); }
void psx_host_write_half(uint32_t addr, uint32_t value) { host_store<2>(addr, value); }
void psx_host_write_byte(uint32_t addr, uint32_t value) { host_store<1>(addr, value); }

int psx_peek_word(uint32_t addr, uint32_t* out) {
    if ((addr & 3) || addr >= PSX_KSEG2) return 0;
    const uint32_t p = addr & PSX_SEG_MASK;
    uint32_t v;
    if (p < PSX_P_RAM_WINDOW) v = ld32(s_mem.ram + (p & g_psx_ram_mask));
    else if (is_scratch(addr)) v = ld32(s_mem.scratch + (p & (PSX_SCRATCH_BYTES - 1)));
    else if (is_bios(p)) v = ld32(s_mem.bios + (p - PSX_P_BIOS));
    else return 0;
    if (out) *out = v;
    return 1;
}

// A store made while a render pass runs: arena pages are saved before they
// change, the rest follows the renderer's rule (RAM, the scratchpad and the
// registers of checkpointed devices; other stores are dropped and counted).
void psx_render_pass_store(uint32_t addr, uint32_t value, int size) {
    if (addr < PSX_KSEG2) {
        if (uint8_t* m = mod_arena_ptr(addr, size)) {
            render_pass_mod_arena_note(m, uint32_t(size));
            if (size == 4) st32(m, value);
            else if (size == 2) st16(m, value);
            else *m = uint8_t(value);
            return;
        }
        // RAM as any store, so that the code caches watching it see the change.
        if (is_ram(addr, addr & PSX_SEG_MASK)) {
            if (size == 4) bus_write<4>(addr, value);
            else if (size == 2) bus_write<2>(addr, value);
            else bus_write<1>(addr, value);
            return;
        }
    }
    const RenderPassStoreTarget t{
        s_mem.ram, g_psx_ram_size, s_mem.scratch, PSX_SCRATCH_BYTES, 0, [](uint32_t a, uint32_t v, int w) {
            write_other(a, v, w);
        }};
    const int cls = psx_render_pass_apply_rule(&t, addr, value, size);
    if (cls >= 0 && cls < 6) ++g_render_pass_dropped_writes[cls];
}

uint32_t mmio_read32(uint32_t paddr) { return io_read(paddr & PSX_SEG_MASK & ~3u, 4); }
uint32_t mmio_read16(uint32_t paddr) { return io_read(paddr & PSX_SEG_MASK & ~1u, 2); }
uint32_t mmio_read8(uint32_t paddr) { return io_read(paddr & PSX_SEG_MASK, 1); }
void mmio_write32(uint32_t paddr, uint32_t value) { io_write(paddr & PSX_SEG_MASK & ~3u, value, 4); }
void mmio_write16(uint32_t paddr, uint32_t value) { io_write(paddr & PSX_SEG_MASK & ~1u, value, 2); }
void mmio_write8(uint32_t paddr, uint32_t value) { io_write(paddr & PSX_SEG_MASK, value, 1); }

void memory_init(void) {
    if (s_mem.ram_8mb_request) {
        g_psx_ram_size = PSX_RAM_8MB;
    } else {
        g_psx_ram_size = PSX_RAM_2MB;
    }
    g_psx_ram_mask = g_psx_ram_size - 1;
    // Nothing reaches the array before the first init hands out g_psx_ram, so
    // it is still zero then: a 2 MB run never faults in the other 6 MB.
    static bool ram_written = false;
    if (ram_written) std::memset(s_mem.ram, 0, sizeof s_mem.ram);
    ram_written = true;
    std::memset(s_mem.scratch, 0, sizeof s_mem.scratch);
    std::memset(s_mem.mem_ctrl, 0, sizeof s_mem.mem_ctrl);
    bus_timing_refresh();
    std::memset(g_psx_ram_page_gen, 0, sizeof g_psx_ram_page_gen);
    ++g_psx_ram_guard_gen;
    s_mem.ram_size_reg = 0;
    s_mem.cache_ctrl = 0;
    s_mem.sub_bus = 0xFFFFFFFFu;  // pulled high at power-on
    s_mem.wq.clear();
    psx_icache_set_control(0);  // the model follows the register it reads
    g_psx_ram = s_mem.ram;
    g_io_openbus_writes = 0;
    g_psx_unmapped_reads = 0;
}

uint8_t* memory_get_ram_ptr(void) { return g_psx_ram; }
uint32_t memory_get_ram_bytes(void) { return g_psx_ram_size; }
uint8_t* memory_get_scratchpad_ptr(void) { return g_psx_ram ? s_mem.scratch : nullptr; }
uint8_t* memory_get_bios_ptr(void) { return s_mem.bios; }
uint32_t memory_get_bios_checksum(void) { return s_mem.bios_checksum; }
uint32_t memory_get_cache_ctrl(void) { return s_mem.cache_ctrl; }

int memory_load_bios(const uint8_t* data, uint32_t size) {
    if (!data || size == 0 || size > PSX_BIOS_BYTES) return 0;
    std::memset(s_mem.bios, 0, sizeof s_mem.bios);
    std::memcpy(s_mem.bios, data, size);
    uint32_t sum = 0;
    for (uint32_t off = 0; off < PSX_BIOS_BYTES; off += 4) sum += ld32(s_mem.bios + off);
    s_mem.bios_checksum = sum;
    return 1;
}

int psx_ram_8mb_active(void) { return g_psx_ram_size > PSX_RAM_2MB; }
int psx_mod_set_main_ram_8mb(int flag) {
    s_mem.ram_8mb_request = flag != 0;
    return 1;
}
void psx_ram_reset_size_request(void) { s_mem.ram_8mb_request = 0; }

void memory_control_set(const PsxMemoryControl* mc) {
    if (!mc) return;
    std::memcpy(s_mem.mem_ctrl, mc->mem_ctrl, sizeof s_mem.mem_ctrl);
    bus_timing_refresh();
    s_mem.ram_size_reg = mc->ram_size;
    s_mem.cache_ctrl = mc->cache_ctrl;
    psx_icache_set_control(mc->cache_ctrl);
}

void memory_control_get(PsxMemoryControl* out) {
    if (!out) return;
    std::memcpy(out->mem_ctrl, s_mem.mem_ctrl, sizeof s_mem.mem_ctrl);
    out->ram_size = s_mem.ram_size_reg;
    out->cache_ctrl = s_mem.cache_ctrl;
}

int memory_bus_program_waits(void) { return program_code_waits() ? 1 : 0; }

uint32_t memory_bus_read_cycles(int region, int width) {
    using namespace psx_bus_timing;
    if (region < 0 || region >= REGIONS) return 0;
    return read_cycles(s_mem.mem_ctrl[delay_index(region)], s_mem.mem_ctrl[COMMON_DELAY_INDEX],
                       width == 4       ? 4
                           : width == 2 ? 2
                                        : 1,
                       region_bridged(region));
}

// The registers, then the bus's own state: the slow bus's last value and
// the write queue's entries, oldest first, as cycles still to go. Every
// register value is one the guest could have written; the queue's entries go
// out in order, each within a bounded time. An image without the bus's state
// (the first layout) finds it as at power-on.
constexpr uint32_t BUS_TAIL_WORDS = 1 + psx_bus_timing::WriteQueue::DEPTH;
using BusTail = uint32_t[BUS_TAIL_WORDS];

}  // extern "C"

namespace {
template <class V>
void walk_memory_control(V& v, PsxMemoryControl& mc, BusTail& tail) {
    v.f(mc.mem_ctrl);
    v.f(mc.ram_size);
    v.f(mc.cache_ctrl);
    if (!v.more()) return;
    v.f(tail[0]);
    for (uint32_t i = 1; i < BUS_TAIL_WORDS; ++i) v.f(tail[i], 0u, psx_bus_timing::WriteQueue::MAX_WAIT);
}

bool unpack_memory_control(const uint8_t* data, uint32_t len, PsxMemoryControl& mc, BusTail& tail) {
    psx_state::Loader ld(data, len);
    tail[0] = 0xFFFFFFFFu;
    for (uint32_t i = 1; i < BUS_TAIL_WORDS; ++i) tail[i] = 0;
    walk_memory_control(ld, mc, tail);
    return ld.ok() && psx_bus_timing::WriteQueue::valid(tail + 1);
}
}  // namespace

extern "C" {

uint32_t memory_control_snapshot_bytes(void) { return sizeof(PsxMemoryControl) + 4 * BUS_TAIL_WORDS; }

void memory_control_snapshot_write(uint8_t* dst) {
    PsxMemoryControl mc;
    memory_control_get(&mc);
    BusTail tail = {s_mem.sub_bus};
    s_mem.wq.save(psx_get_cycle_count(), tail + 1);
    psx_state::Saver sv(dst);
    walk_memory_control(sv, mc, tail);
}

int memory_control_snapshot_validate(const uint8_t* data, uint32_t len, uint32_t* tail_out) {
    PsxMemoryControl mc;
    BusTail tail;
    if (!unpack_memory_control(data, len, mc, tail)) return 0;
    if (tail_out) std::memcpy(tail_out, tail, sizeof tail);
    return 1;
}

int memory_control_snapshot_read(const uint8_t* data, uint32_t len) {
    PsxMemoryControl mc;
    BusTail tail;
    if (!unpack_memory_control(data, len, mc, tail)) return 0;
    memory_control_set(&mc);
    s_mem.sub_bus = tail[0];
    s_mem.wq.restore(psx_cycle_count, tail + 1);
    return 1;
}

}  // extern "C"

// The span services (memory_span.cpp) test these on every translated load.
// Position-independent code reaches a default-visibility global through the
// GOT; hidden local names for the same storage keep the direct RAM read at a
// few instructions. An alias lives with the storage it names.
#define PSXV_LOCAL_NAME(decl, name) extern "C" decl __attribute__((alias(#name), visibility("hidden")))
PSXV_LOCAL_NAME(int32_t l_ls_mode, g_ls_mode);
PSXV_LOCAL_NAME(int32_t l_ds_recording, g_ds_recording);
PSXV_LOCAL_NAME(int32_t l_ram_read_watch_active, g_ram_read_watch_active);
PSXV_LOCAL_NAME(int32_t l_dma_exec_depth, g_dma_exec_depth);
PSXV_LOCAL_NAME(int32_t l_memory_stats, g_psx_memory_stats);
PSXV_LOCAL_NAME(uint64_t l_width_stats[36], g_psx_memory_width_stats);
PSXV_LOCAL_NAME(uint64_t l_guest_store_count, g_guest_store_count);
PSXV_LOCAL_NAME(uint32_t l_read_word(uint32_t), psx_read_word);
PSXV_LOCAL_NAME(uint32_t l_read_half(uint32_t), psx_read_half);
PSXV_LOCAL_NAME(uint32_t l_read_byte(uint32_t), psx_read_byte);
#undef PSXV_LOCAL_NAME

extern "C" {

uint32_t psx_icache_snapshot_bytes(void) { return sizeof g_psx_icache_tv; }

void psx_icache_snapshot_write(uint8_t* dst) { std::memcpy(dst, g_psx_icache_tv, sizeof g_psx_icache_tv); }

int psx_icache_snapshot_read(const uint8_t* data, uint32_t len) {
    if (!data || len != sizeof g_psx_icache_tv) return 0;
    std::memcpy(g_psx_icache_tv, data, sizeof g_psx_icache_tv);
    ++g_psx_icache_epoch;  // blocks that skipped the probe must look at the restored tags
    return 1;
}

}  // extern "C"
