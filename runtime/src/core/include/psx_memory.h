// The guest memory bus: RAM with mirrors, scratchpad, BIOS ROM, expansion
// regions, the I/O register decode and memory control. Built in
// runtime/src/core/memory.cpp.
#pragma once
#include <cstdint>

#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_irq_diag.h"
#include "psx_ram.h"
#include "psx_render_pass.h"
#include "psx_turn_skip.h"

extern "C" {

constexpr uint32_t PSX_RAM_PAGE_SHIFT = 12;  // 4 KiB pages for store watches
constexpr uint32_t PSX_RAM_PAGES = PSX_RAM_8MB >> PSX_RAM_PAGE_SHIFT;

// Direct-path inhibitors: while any is non-zero translated loads go through
// the accessor (lockstep, data-shard recording, RAM read watch, DMA running).
extern int32_t g_ls_mode;
extern int32_t g_ds_recording;
extern int32_t g_ram_read_watch_active;
extern int32_t g_dma_exec_depth;
extern int32_t g_host_store_depth;

// The SR bit that isolates the cache: guest stores then reach the I-cache only.
constexpr uint32_t PSX_SR_ISC = 1u << 16;

extern uint64_t g_guest_store_count;
// Non-zero while the debug server listens: every guest store to RAM or the
// scratchpad is shown to its write hook first.
extern __attribute__((visibility("hidden"))) int32_t g_psx_guest_write_hook;
// The watchers of guest stores that are on, a bit each, kept by whoever turns
// one on or off: a store's inline road asks this word (and SR's isolation
// bit), not each watcher's own.
extern __attribute__((visibility("hidden"))) uint32_t g_psx_store_watch;
constexpr uint32_t PSX_STORE_WATCH_HOOK = 1u;    // g_psx_guest_write_hook
constexpr uint32_t PSX_STORE_WATCH_TURN = 2u;    // g_psx_turn_watch
constexpr uint32_t PSX_STORE_WATCH_RENDER = 4u;  // g_psx_render_pass_active
inline void psx_store_watch_mark(uint32_t bit, int on) {
    g_psx_store_watch = on ? (g_psx_store_watch | bit) : (g_psx_store_watch & ~bit);
}
inline void psx_set_guest_write_hook(int32_t on) {
    g_psx_guest_write_hook = on;
    psx_store_watch_mark(PSX_STORE_WATCH_HOOK, on);
}
// Non-zero while the debug server traces I/O register reads and writes; bit 1
// while one frame's every read is recorded, so no poll turn may be skipped.
extern int32_t g_psx_io_trace_hook;
// The words of the I/O page whose reads the trace wants while bit 1 is
// clear (the read trace's ranges); reads off the page always reach it.
extern uint8_t g_psx_io_read_watch[1024];
extern uint64_t g_mmio_access_count;
extern uint64_t g_io_openbus_writes;   // stores to unclaimed I/O (expansion 2 excluded)
extern uint64_t g_psx_unmapped_reads;  // reads outside every region

// Store watch: a page whose byte is non-zero has its generation raised by
// every store into it (the owner of code caches sets the bytes).
extern uint8_t g_psx_ram_page_watch[PSX_RAM_PAGES];
extern __attribute__((visibility("hidden"))) uint32_t g_psx_ram_page_gen[PSX_RAM_PAGES];
// Raised by every store into a guarded code range (the translated kernel's
// and shell's code in RAM, on pages whose watch has the guarded bit), and
// whenever generations or watches change in bulk: the checks of those
// ranges stand while it stands.
constexpr uint8_t PSX_RAM_PAGE_GUARDED = 4;
extern uint32_t g_psx_ram_guard_gen;
struct PsxRamGuardRange {
    uint32_t lo, len;  // RAM offsets, lo and len multiples of 4
};
constexpr int PSX_RAM_GUARD_RANGES = 2;  // the kernel window, the shell's code
extern PsxRamGuardRange g_psx_ram_guard_ranges[PSX_RAM_GUARD_RANGES];
void psx_ram_guard_set(int slot, uint32_t lo, uint32_t hi);
// 1 when the aligned store at RAM offset off lands in a guarded range.
inline uint32_t psx_ram_guarded(uint32_t off) {
    return uint32_t(off - g_psx_ram_guard_ranges[0].lo < g_psx_ram_guard_ranges[0].len) |
        uint32_t(off - g_psx_ram_guard_ranges[1].lo < g_psx_ram_guard_ranges[1].len);
}
// Sum of the generations of the pages holding RAM bytes [off, off + len),
// len > 0, the range inside RAM.
inline uint64_t psx_ram_page_gen_sum(uint32_t off, uint32_t len) {
    uint64_t sum = 0;
    for (uint32_t p = off >> PSX_RAM_PAGE_SHIFT; p <= (off + len - 1) >> PSX_RAM_PAGE_SHIFT; p++)
        sum += g_psx_ram_page_gen[p];
    return sum;
}

// Counters of the translated-code span services: loads inline RAM, inline
// scratch, helper RAM, scratch, I/O, other, then the same six for stores.
// The inline ones are counted in the width counters only; read them all
// through psx_direct_memory_get_stats. They and the width counters count
// only while g_psx_memory_stats is non-zero (the debug server listening):
// translated code then leaves its inline RAM roads to the span services,
// which count every access as the road it would have taken.
extern int32_t g_psx_memory_stats;
extern uint64_t g_psx_direct_memory_stats[12];
// Inline loads RAM, scratch; inline stores RAM, scratch; helper loads RAM,
// scratch, I/O, other; helper stores the same; each for 8, 16, 32 bits.
extern uint64_t g_psx_memory_width_stats[36];
// Calls through a non-default accessor: loads 8/16/32, then stores 8/16/32.
extern uint64_t psx_hr_bus_callbacks[6];

// The six default accessors installed in CPUState. Misaligned addresses are
// rounded down (the caller raises the address error); nothing reads or writes
// outside the guest buffers.
uint32_t psx_read_word(uint32_t addr);
uint32_t psx_read_half(uint32_t addr);
uint32_t psx_read_byte(uint32_t addr);
void psx_write_word(uint32_t addr, uint32_t value);
void psx_write_half(uint32_t addr, uint32_t value);
void psx_write_byte(uint32_t addr, uint32_t value);

// Writes made by host code through the bus (never captured by cache isolation).
void psx_host_write_word(uint32_t addr, uint32_t value);
void psx_host_write_half(uint32_t addr, uint32_t value);
void psx_host_write_byte(uint32_t addr, uint32_t value);
// 1 and the word for RAM, scratchpad or ROM (aligned, below KSEG2); 0 otherwise.
int psx_peek_word(uint32_t addr, uint32_t* out);

uint32_t mmio_read32(uint32_t paddr);
uint32_t mmio_read16(uint32_t paddr);
uint32_t mmio_read8(uint32_t paddr);
void mmio_write32(uint32_t paddr, uint32_t value);
void mmio_write16(uint32_t paddr, uint32_t value);
void mmio_write8(uint32_t paddr, uint32_t value);

// Translated-code load and store services (direct RAM read when allowed).
uint32_t psx_native_span_word(uint32_t (*read_word)(uint32_t), uint32_t addr);
uint32_t psx_native_span_half(uint32_t (*read_half)(uint32_t), uint32_t addr);
uint32_t psx_native_span_byte(uint32_t (*read_byte)(uint32_t), uint32_t addr);
void psx_native_store_word(void (*write_word)(uint32_t, uint32_t), uint32_t addr, uint32_t value);
void psx_native_store_half(void (*write_half)(uint32_t, uint32_t), uint32_t addr, uint32_t value);
void psx_native_store_byte(void (*write_byte)(uint32_t, uint32_t), uint32_t addr, uint32_t value);
// Their road to the I/O page's registers: addr below KSEG2, in the page and
// aligned; the caller knows the default accessors and no observer or count.
// A read sets *kept (when kept is given) when it moved none of the timing:
// nothing was batched or due and the register read stepped no device.
uint32_t psx_native_io_read_word(uint32_t addr, int* kept);
uint32_t psx_native_io_read_half(uint32_t addr, int* kept);
uint32_t psx_native_io_read_byte(uint32_t addr, int* kept);
// What a register read of the I/O page made now gives back of its block's
// charge (its device answers faster than main RAM): a poll loop's turn is
// that much shorter than its block.
uint32_t psx_io_read_gives_back(void);
void psx_native_io_store_word(uint32_t addr, uint32_t value);
void psx_native_io_store_half(uint32_t addr, uint32_t value);
void psx_native_io_store_byte(uint32_t addr, uint32_t value);
void psx_direct_memory_get_stats(uint64_t out[12]);
void psx_memory_get_width_stats(uint64_t out[36]);

// Clears RAM and scratchpad and applies a pending 8 MiB request; the ROM
// keeps the image given to memory_load_bios.
void memory_init(void);
uint8_t* memory_get_ram_ptr(void);
uint32_t memory_get_ram_bytes(void);
uint8_t* memory_get_scratchpad_ptr(void);
uint8_t* memory_get_bios_ptr(void);
uint32_t memory_get_bios_checksum(void);
uint32_t memory_get_cache_ctrl(void);
// Copies a ROM image into the BIOS region (at most 512 KiB; the rest is zero).
int memory_load_bios(const uint8_t* data, uint32_t size);

int psx_ram_8mb_active(void);
int psx_mod_set_main_ram_8mb(int flag);
void psx_ram_reset_size_request(void);

// Memory control 0x1F801000..0x1F80103F, RAM size 0x1F801060, cache control.
struct PsxMemoryControl {
    uint32_t mem_ctrl[16];
    uint32_t ram_size;
    uint32_t cache_ctrl;
};
static_assert(sizeof(PsxMemoryControl) == 72);
void memory_control_set(const PsxMemoryControl* mc);
void memory_control_get(PsxMemoryControl* out);
// State section: the 72-byte record, then the bus's last value and its
// write queue (20 bytes); a 72-byte section still loads.
uint32_t memory_control_snapshot_bytes(void);
void memory_control_snapshot_write(uint8_t* dst);
int memory_control_snapshot_validate(const uint8_t* data, uint32_t len,
                                     uint32_t* tail_out);  // tail_out: 5 words or null
int memory_control_snapshot_read(const uint8_t* data, uint32_t len);
// CPU cycles of one read of width bytes (1, 2, 4) from a slow region, as the
// delay registers now set it. Regions: expansion 1, expansion 3, BIOS ROM,
// the sound unit, the CD-ROM, expansion 2.
enum { PSX_BUS_EXP1 = 0, PSX_BUS_EXP3 = 1, PSX_BUS_BIOS = 2, PSX_BUS_SPU = 3, PSX_BUS_CDROM = 4, PSX_BUS_EXP2 = 5 };
uint32_t memory_bus_read_cycles(int region, int width);
// The bytes of the word (bit n: byte n) a partial-word load takes, while it
// reads; 0 for every other access. A slow region charges only their bus cycles.
extern uint8_t g_psx_load_lanes;
// 1 while the program's code runs, which waits for the bus as the hardware
// makes it; the BIOS's own code keeps its fixed charges.
int memory_bus_program_waits(void);

// The BIOS's debug port, the byte register 0x1F802080 in expansion 2: each
// character written there goes to the log (stderr, one line at a time) and
// to the sink when one is set (the --tty capture). The flush writes out a
// line still open.
constexpr uint32_t PSX_P_DEBUG_PORT = 0x1F802080u;
typedef void (*PsxDebugPortSink)(char c);
void psx_debug_port_set_sink(PsxDebugPortSink sink);
void psx_debug_port_put(uint8_t c);
void psx_debug_port_flush(void);
// Forgets an open line and the bytes held for the snapshot, unwritten: a
// machine brought up afresh in the same process starts with an empty port.
void psx_debug_port_reset(void);
// The last PSX_GUEST_TTY_RING bytes the guest printed there, as written.
// Copies the newest min(max, held) bytes, oldest first, into out (may be
// null with max 0) and answers how many; *total gets the bytes ever written.
constexpr uint32_t PSX_GUEST_TTY_RING = 65536;
uint32_t psx_guest_tty_snapshot(uint8_t* out, uint32_t max, uint64_t* total);

// State section 16: the I-cache tag table g_psx_icache_tv (model in icache.cpp).
uint32_t psx_icache_snapshot_bytes(void);  // 4096
void psx_icache_snapshot_write(uint8_t* dst);
int psx_icache_snapshot_read(const uint8_t* data, uint32_t len);

}  // extern "C"

extern "C" void overlay_watch_note_write(uint32_t ram_off, uint32_t size);

// What every store into main RAM does, the bus's and translated code's inline
// one alike: the note of a word stored at 0x79D44, the bytes, and the page's
// generation for the code caches watching it. off is aligned and inside RAM.
// The rare half of it, out of line so that the inline stores of translated
// code stay short.
__attribute__((noinline, cold)) inline void psx_ram_store_d44(const uint8_t* ram, uint32_t value) {
    uint32_t old;
    __builtin_memcpy(&old, ram + PSX_D44_ADDR, 4);
    d44_note(old, value);
}
// A watched page is not rare (the kernel's data shares pages with its
// code): its generation is raised in line, and where the page is guarded
// the guard's too (two compares; the kernel's data is on such pages). An
// overlay page is rarer, and out of line it keeps a run of stores short.
template <int W>
__attribute__((noinline, cold)) inline void psx_ram_store_overlay(uint32_t off) {
    // An overlay range (PSX_PAGE_WATCH): the loader forgets its negative
    // answers and catches a unit writing into code that is running.
    overlay_watch_note_write(off, W);
}
// NOTED: the store is shown to a watched turn; translated code's inline
// road, shut while a turn is watched, leaves the test out.
template <int W, bool NOTED = true>
__attribute__((always_inline)) inline void psx_ram_store(uint8_t* ram, uint32_t off, uint32_t value) {
    if (W == 4 && off == PSX_D44_ADDR) [[unlikely]]
        psx_ram_store_d44(ram, value);
    if (NOTED) psx_turn_note_store<W>(ram + off, value);
    __builtin_memcpy(ram + off, &value, W);  // the host is little-endian: the low W bytes
    if (const uint8_t watch = g_psx_ram_page_watch[off >> PSX_RAM_PAGE_SHIFT]) {
        ++g_psx_ram_page_gen[off >> PSX_RAM_PAGE_SHIFT];
        if (watch & PSX_RAM_PAGE_GUARDED) g_psx_ram_guard_gen += psx_ram_guarded(off);
        if (watch & 2u) [[unlikely]]
            psx_ram_store_overlay<W>(off);
    }
}

// The I/O page's road below the scheduler's calm bound, with nothing
// batched and time running: a catch-up would find nothing to do there.
__attribute__((always_inline)) inline bool psx_io_calm_now(void) {
    return psx_cycle_count < g_psx_sched_calm_until && (psx_cyc_pending() | uint32_t(g_psx_guest_time_frozen)) == 0;
}
// And the port's registers there (p physical) with nothing watching: the
// page's road comes to the port's own read of a quiet port, or its store
// with the scheduler told. A read that finds the port busy is not made.
__attribute__((always_inline)) inline bool psx_io_port_calm(uint32_t p) {
    return p - PSX_P_SIO < PSX_P_SIO_END - PSX_P_SIO &&
        (g_psx_turn_watch | g_psx_io_trace_hook | g_psx_render_pass_active) == 0;
}
__attribute__((always_inline)) inline bool psx_io_port_read_calm(uint32_t p, uint32_t* v) {
    if (psx_cycle_count < g_psx_sched_port_quiet_from || !sio_read_if_idle(p, v)) return false;
    ++g_mmio_access_count;
    return true;
}
__attribute__((always_inline)) inline void psx_io_port_store_calm(uint32_t p, uint32_t value, int width) {
    ++g_mmio_access_count;
    if (psx_cycle_count < g_psx_sched_port_quiet_from || !sio_store_commutes(p)) psx_sched_sync(PSX_SCHED_SIO);
    sio_write(p, value, width);
    psx_sched_device_changed(PSX_SCHED_SIO);
}

// A guest store takes the plain RAM road: the debug server does not watch
// stores, no poll-loop turn is watched and the cache is not isolated.
__attribute__((always_inline)) inline bool psx_guest_store_plain(void) {
    return !(g_psx_guest_write_hook | g_psx_turn_watch) && !(*g_psx_memory_sr_ptr & PSX_SR_ISC);
}
