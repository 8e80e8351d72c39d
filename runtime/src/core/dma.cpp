// DMA controller. Block (sync 0) and slice (sync 1) transfers move their words
// when they start and then hold the CPU for the words' time, as the bus is the
// controller's while it runs; the channel stays busy (CHCR bit 24) until that
// time has passed. MDEC channels are paced by the decoder's readiness and the
// GPU linked list (sync 2) by the GPU's list pacer, both as device time passes.
#include "common/log.h"
#include "psx_core_observer.h"
#include "psx_dma.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/dma_debug.h"
#include "core/dma_internal.h"
#include "core/dma_regs.h"
#include "psx_cdrom.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_dirty_ram.h"
#include "psx_event_interest.h"
#include "psx_gpu.h"
#include "psx_gpu_ll_walk.h"
#include "psx_gpu_timeline_kinds.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "psx_pgxp.h"
#include "psx_spu.h"
#include "psx_unit_links.h"
#include "psx_ws_gpu.h"

psx_dma::DmaState psx_dma::s_dma;
uint8_t psx_dma::s_chopping;

namespace {

using namespace psx_dma;

// Target offsets in this window (the kernel's and stack's top of RAM) are not
// reported to overlay capture.
constexpr uint32_t CAPTURE_SKIP_LO = 0x1C0000u;
constexpr uint32_t CAPTURE_SKIP_HI = 0x200000u;
constexpr uint32_t MDEC_OUT_CYCLES_PER_WORD = 14;
constexpr uint32_t MDEC_WORDS_PER_STEP = 32;
constexpr uint32_t LIST_GUARD_REPORTS = 8;  // diagnostics printed before going quiet

// Cycles the controller takes to get the bus and set a block or slice
// transfer going, before its first word.
constexpr uint32_t START_CYCLES = 128;
// Cycles the controller takes to get the bus back from the CPU: after a CPU
// window of a chopped transfer, and for the next block of a slice transfer,
// which waits for the device's request first.
constexpr uint32_t REGAIN_AFTER_WINDOW = 6;
constexpr uint32_t REGAIN_FOR_BLOCK = 10;
constexpr uint32_t CPU_WINDOW_PER_WORD_MAX = 32;

inline DmaChannelState& chan(int n) { return s_dma.ch[n]; }

constexpr int CONTROL_REGS = PSX_DMA_CHANNELS;  // trace "channel" of DPCR and DICR writes

TraceRegs trace_regs(int n, uint32_t dicr_before, uint32_t istat_before) {
    const DmaChannelState& c = s_dma.ch[n < PSX_DMA_CHANNELS ? n : 0];
    return {c.madr, c.bcr, c.chcr, s_dma.dpcr, dicr_before, dma_get_dicr(), istat_before};
}

void trace_now(char kind, int n, uint32_t words) {
    const uint32_t d = dma_get_dicr();
    debug_trace(kind, n, words, trace_regs(n, d, i_stat));
}

// ---- interrupt flags ----

void dma_update_irq(int note) {
    const uint32_t d = dma_get_dicr();
    const uint8_t level = (d >> 31) & 1;
    if (level && !s_dma.irq_level) psx_irq_raise(PSX_IRQ_DMA, note);
    s_dma.irq_level = level;
}

void dma_complete(int n) {
    DmaChannelState& c = chan(n);
    const uint32_t dicr_before = dma_get_dicr(), istat_before = i_stat;
    if (n == PSX_DMA_GPU && c.state == CH_LIST) {
        const GpuLinkedListState& ll = gpu_linked_list;
        debug_list_end(ll.nodes, ll.steps - ll.nodes, c.cycles);
        g_psx_core_observer.timeline(PSX_GTL_LL_END, int(ll.nodes), int(ll.steps - ll.nodes));
    }
    c.chcr &= ~(CHCR_START | CHCR_TRIGGER);
    c.state = CH_IDLE;
    c.remaining = 0;
    c.countdown = 0;
    if (s_dma.dicr & Dicr::enable_bit(n)) s_dma.dicr |= Dicr::flag_bit(n);
    dma_update_irq(n);
    if (n == PSX_DMA_CDROM)
        debug_cd_end(c.madr, c.moved, true, dma_get_dicr(), g_psx_ram, c.addr & g_psx_ram_mask, g_psx_ram_mask);
    debug_trace('C', n, c.moved, trace_regs(n, dicr_before, istat_before));
}

// ---- RAM access and the notes around writes into RAM ----

inline uint32_t ram_off(uint32_t addr) { return addr & g_psx_ram_mask & ~3u; }

inline uint32_t ram_load(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + ram_off(addr), 4);
    return v;
}

inline void ram_store(uint32_t addr, uint32_t v) { std::memcpy(g_psx_ram + ram_off(addr), &v, 4); }

// Calls fn(offset, bytes) for the contiguous RAM pieces of `words` words from
// `addr` stepping by +4 or -4 (a transfer wraps at the end of RAM).
template <typename Fn>
void ram_pieces(uint32_t addr, uint32_t words, bool backward, Fn fn) {
    if (!words || !g_psx_ram) return;
    const uint64_t bytes = uint64_t(words) * 4;
    const uint32_t size = g_psx_ram_size;
    if (bytes >= size) {
        fn(0u, size);
        return;
    }
    uint32_t lo = ram_off(addr);
    if (backward) lo = (lo + size - uint32_t(bytes - 4)) & g_psx_ram_mask;
    const uint32_t first = uint32_t(std::min<uint64_t>(bytes, size - lo));
    fn(lo, first);
    if (first < bytes) fn(0u, uint32_t(bytes - first));
}

inline bool capture_skips(uint32_t off) { return off >= CAPTURE_SKIP_LO && off < CAPTURE_SKIP_HI; }

void note_before_ram_write(uint32_t addr, uint32_t words, bool backward) {
    ram_pieces(addr, words, backward, [](uint32_t off, uint32_t len) {
        if (!capture_skips(off)) g_psx_unit_links.capture_before_dma(off, len);
    });
}

void note_after_ram_write(uint32_t addr, uint32_t words, bool backward) {
    ram_pieces(addr, words, backward, [](uint32_t off, uint32_t len) {
        dirty_ram_note_write(off, len);
        if (!capture_skips(off)) g_psx_unit_links.capture_on_dma(off, len, g_psx_ram + off);
        // No store hook saw these words: their precise shadows are stale.
        if (g_pgxp_active) [[unlikely]]
            for (uint32_t i = 0; i < len; i += 4) pgxp_invalidate_word(off + i);
    });
}

void cd_log_note(int32_t lba, uint32_t dest, uint32_t size) {
    CdLogEntry& e = s_dma.cd_log[s_dma.cd_log_total % CD_LOG_SIZE];
    e = {lba, dest, size};
    ++s_dma.cd_log_total;
}

// ---- transfers ----

uint32_t transfer_words(int n, const DmaChannelState& c) {
    const Chcr chcr{c.chcr};
    const uint32_t size = Bcr::block_size(c.bcr);
    if (n == PSX_DMA_OTC || chcr.sync() == SYNC_BLOCK) return size;
    return uint32_t(std::min<uint64_t>(uint64_t(size) * Bcr::block_count(c.bcr), MAX_TRANSFER_WORDS));
}

struct ExecScope {
    explicit ExecScope(int n) {
        ++g_dma_exec_depth;
        g_dma_cur_ch = n;
        g_dma_cur_madr = s_dma.ch[n].madr;
        g_dma_cur_bcr = s_dma.ch[n].bcr;
    }
    ~ExecScope() { --g_dma_exec_depth; }
};

// Cycles of one word on the channel: the sound unit's 16-bit bus takes a
// word in two of its slow accesses, everything else one cycle a word.
uint32_t word_cycles(int n) { return n == PSX_DMA_SPU ? memory_bus_read_cycles(PSX_BUS_SPU, 4) + 1 : 1u; }

// The cycles of a transfer of `words` words and, while chopping, the CPU
// windows between its DMA windows (*bus: the part the controller holds the bus).
// Each time the controller takes the bus back, after a CPU window or for the
// next block of a slice transfer (the device asks again), it pays for the
// hand-over. The blocks' hand-overs are held with the words: the words have
// all reached the device when the CPU runs on, so the channel must be done
// by then. A CPU window lasts at most 32 cycles per word of the DMA window.
uint32_t transfer_cycles(int n, const DmaChannelState& c, uint32_t words, uint32_t* bus) {
    const uint32_t chcr = c.chcr;
    const uint32_t sync = Chcr{chcr}.sync();
    uint64_t moving = START_CYCLES + uint64_t(words) * word_cycles(n);
    if (sync == SYNC_SLICE && n != PSX_DMA_OTC && words)
        moving += uint64_t((words - 1) / Bcr::block_size(c.bcr)) * REGAIN_FOR_BLOCK;
    uint64_t total = moving;
    if ((chcr & (1u << 8)) && sync == SYNC_BLOCK && n != PSX_DMA_OTC && words) {
        const uint32_t dma_window = 1u << ((chcr >> 16) & 7u), cpu_window = 1u << ((chcr >> 20) & 7u);
        const uint32_t cpu_cycles = std::min(cpu_window, CPU_WINDOW_PER_WORD_MAX * dma_window);
        total += uint64_t((words - 1) / dma_window) * (cpu_cycles + REGAIN_AFTER_WINDOW);
    }
    *bus = uint32_t(std::min<uint64_t>(moving, MAX_TRANSFER_WORDS));
    return uint32_t(std::min<uint64_t>(total, MAX_TRANSFER_WORDS));
}

// A chopped transfer's last stretch: the hand-over before its last DMA window
// and that window's words (0 for a transfer of one window, which holds the CPU
// throughout). The CPU's windows are taken before it, so the CPU runs on until
// then, and an access of its to the controller in it waits for the bus, which
// comes back only as the transfer ends: the end is seen at once, not at the
// next turn of the CPU's poll.
uint32_t chop_tail(int n, const DmaChannelState& c) {
    const uint32_t chcr = c.chcr;
    if (!(chcr & (1u << 8)) || Chcr{chcr}.sync() != SYNC_BLOCK || n == PSX_DMA_OTC) return 0;
    const uint32_t dma_window = 1u << ((chcr >> 16) & 7u), words = transfer_words(n, c);
    if (words <= dma_window) return 0;
    return REGAIN_AFTER_WINDOW + (words - 1) % dma_window + 1;
}

// Cycles from now to the first chopped transfer's last stretch (*to_end: to
// that transfer's end); PSX_NO_EVENT when no chopped transfer runs.
uint32_t chop_tail_start(uint32_t* to_end) {
    *to_end = 0;
    if (!s_chopping) [[likely]]
        return PSX_NO_EVENT;
    constexpr uint64_t UNASKED = ~uint64_t(0);
    uint64_t lag = UNASKED;  // asked only when a chopped transfer runs
    uint32_t best = PSX_NO_EVENT;
    for (int n = 0; n < PSX_DMA_CHANNELS; ++n) {
        const DmaChannelState& c = chan(n);
        if (c.state != CH_HOLD) continue;
        const uint32_t tail = chop_tail(n, c);
        if (!tail) continue;
        if (lag == UNASKED) lag = psx_sched_lag(PSX_SCHED_DMA);
        const uint32_t left = c.countdown > lag ? uint32_t(c.countdown - lag) : 0u;
        const uint32_t start = left > tail ? left - tail : 0u;
        if (start < best) {
            best = start;
            *to_end = left;
        }
    }
    if (best == PSX_NO_EVENT) s_chopping = 0;
    return best;
}

// Moves every word of a block or slice transfer now; returns the words moved.
uint32_t dma_execute_now(int n) {
    DmaChannelState& c = chan(n);
    const Chcr chcr{c.chcr};
    const uint32_t words = transfer_words(n, c);
    const bool to_ram = n == PSX_DMA_OTC || !chcr.from_ram();
    const bool backward = n == PSX_DMA_OTC || chcr.backward();
    const uint32_t step = backward ? uint32_t(-4) : 4u;
    uint32_t addr = c.madr;
    if (!g_psx_ram) return words;

    ExecScope scope(n);
    if (to_ram && n != PSX_DMA_PIO) note_before_ram_write(addr, words, backward);
    for (uint32_t i = 0; i < words; ++i, addr = (addr + step) & MADR_MASK) {
        switch (n) {
        case PSX_DMA_GPU:
            if (to_ram) {
                ram_store(addr, gpu_read_gpuread());
            } else {
                gpu_set_gp0_source(addr);
                gpu_write_gp0(ram_load(addr));
            }
            break;
        case PSX_DMA_CDROM:
            if (to_ram) ram_store(addr, cdrom_dma_read());
            break;
        case PSX_DMA_SPU:
            if (to_ram) ram_store(addr, spu_dma_read());
            else spu_dma_write(ram_load(addr));
            break;
        case PSX_DMA_OTC: ram_store(addr, i + 1 == words ? PSX_DMA_LIST_END : (addr - 4) & MADR_MASK); break;
        default:  // PIO has nothing attached
            break;
        }
    }
    if (n == PSX_DMA_GPU && !to_ram) gpu_set_gp0_source(0xFFFFFFFFu);
    if (to_ram && n != PSX_DMA_PIO) note_after_ram_write(c.madr, words, backward);
    if (n == PSX_DMA_CDROM && to_ram) cd_log_note(cdrom_get_setloc_lba(), c.madr, words * 4);
    if (n == PSX_DMA_CDROM) psx_sched_device_changed(PSX_SCHED_CDROM);  // its data was taken
    if (n == PSX_DMA_SPU) audio_trace_event(to_ram ? AUDIO_EV_DMA_OUT : AUDIO_EV_DMA_IN, int32_t(words), c.madr);
    if (n == PSX_DMA_SPU) psx_sched_device_changed(PSX_SCHED_SPU);  // sound RAM (and its IRQ address) moved
    if (chcr.sync() == SYNC_SLICE) {
        c.madr = addr;
        c.bcr &= 0xFFFFu;  // every block done
    }
    c.moved = words;
    return words;
}

// The CPU waits while the controller owns the bus; false when it cannot
// (inside a service, time frozen).
bool dma_hold_cpu(uint32_t cycles) {
    if (!cycles || psx_in_device_service || g_psx_guest_time_frozen) return false;
    psx_sched_device_changed(PSX_SCHED_DMA);  // the hold ends inside the wait
    psx_advance_cycles_slow(cycles);
    psx_devices_service_to_now();
    return true;
}

// A read of the controller in a chopped transfer's last stretch waits for its end.
[[gnu::noinline]] void chop_tail_wait() {
    uint32_t to_end;
    if (chop_tail_start(&to_end) == 0 && to_end) dma_hold_cpu(to_end);
}

// The GPU channel's hold, kept for the diagnostics with what it moved.
void gpu_hold_cpu(const DmaChannelState& c, uint32_t cycles, uint32_t words, uint32_t madr, uint32_t bcr) {
    const GpuHoldMark m = debug_gpu_hold_begin();
    if (!dma_hold_cpu(cycles)) return;
    const uint32_t size = Bcr::block_size(bcr);
    const uint32_t steps = Chcr{c.chcr}.sync() == SYNC_SLICE ? (words + size - 1) / size : 1u;
    debug_gpu_hold_end(m, {cycles, words, steps, madr, c.state != CH_IDLE});
}

void dma_begin_hold(int n, uint32_t cycles) {
    DmaChannelState& c = chan(n);
    c.state = CH_HOLD;
    c.countdown = cycles ? cycles : 1;
    if (g_psx_event_interest) [[unlikely]]
        g_psx_core_observer.dma('D', n, 0, c.chcr, c.countdown);
    c.cycles = 0;
}

bool list_next_valid(uint32_t next);

void dma_start(int n, bool hold) {
    DmaChannelState& c = chan(n);
    if (!Dpcr::enabled(s_dma.dpcr, n)) {
        c.state = CH_WAIT_ENABLE;
        return;
    }
    // The ordering-table clear waits for its trigger bit.
    if (n == PSX_DMA_OTC && !(c.chcr & CHCR_TRIGGER)) {
        c.state = CH_WAIT_TRIGGER;
        return;
    }
    g_dma_initiator_pc = g_debug_last_store_pc;
    c.chcr &= ~CHCR_TRIGGER;
    c.cycles = c.moved = c.credit = 0;
    const Chcr chcr{c.chcr};
    trace_now('S', n, chcr.sync() == SYNC_LIST ? 0 : transfer_words(n, c));
    if (n == PSX_DMA_CDROM) {
        c.addr = c.madr;
        const uint32_t d = dma_get_dicr();
        debug_cd_start(c.madr, transfer_words(n, c), cdrom_dma_sector_word_count(), trace_regs(n, d, i_stat));
    }
    if (chcr.sync() == SYNC_LIST && n != PSX_DMA_GPU) {
        dma_complete(n);  // only the GPU port takes lists
        return;
    }
    switch (n) {
    case PSX_DMA_MDEC_IN:
    case PSX_DMA_MDEC_OUT: {
        c.addr = c.madr;
        c.remaining = transfer_words(n, c);
        c.state = CH_PACED;
        if (n == PSX_DMA_MDEC_IN) {
            mdec_debug_dma_in_start(c.madr);
        } else {
            mdec_debug_dma_out_start(c.madr);
            if (c.remaining) {
                const uint32_t lowest = chcr.backward() ? (c.madr - 4 * (c.remaining - 1)) & MADR_MASK : c.madr;
                mdec_note_out_dma(lowest, c.remaining);
            }
        }
        return;
    }
    case PSX_DMA_GPU:
        if (chcr.sync() == SYNC_LIST) {
            c.state = CH_LIST;
            c.remaining = 0;
            s_dma.list_bad_next = !list_next_valid(c.madr & MADR_MASK);
            s_dma.list_bad_addr = c.madr & MADR_MASK;
            s_dma.list_batch_base = s_dma.now;
            debug_list_start(g_dma_initiator_pc);
            g_psx_core_observer.timeline(PSX_GTL_LL_START, int(c.madr & MADR_MASK), 0);
            if (g_psx_event_interest) [[unlikely]]
                g_psx_core_observer.dma('D', n, 0, c.chcr, c.madr & MADR_MASK);
            gpu_ws_begin_linked_list();
            gpu_ws_prepass_linked_list(c.madr & MADR_MASK);
            dma_gpu_ll_start(&gpu_linked_list, c.madr & MADR_MASK, PSX_DMA_LIST_NODE_LIMIT);
            // The controller takes the bus once the CPU's block lets go of it.
            gpu_linked_list.countdown += uint32_t(std::min<uint64_t>(g_psx_clock_placed, 0xFFFFu));
            return;
        }
        break;
    case PSX_DMA_CDROM:
        if (!chcr.from_ram() && !cdrom_dma_ready()) {
            c.state = CH_WAIT_DEVICE;
            return;
        }
        break;
    default: break;
    }
    const uint32_t words = transfer_words(n, c);
    uint32_t bus = 0;
    const uint32_t cycles = transfer_cycles(n, c, words, &bus);
    const uint32_t madr = c.madr, bcr = c.bcr;  // a slice transfer moves them on
    dma_execute_now(n);
    dma_begin_hold(n, cycles);
    // The sound unit asks for each block of a slice transfer as its FIFO
    // empties: between the blocks the program's code runs, and sees the
    // channel busy. The BIOS's code, on its fixed charges, waits it out.
    if (!hold || (n == PSX_DMA_SPU && chcr.sync() == SYNC_SLICE && memory_bus_program_waits())) return;
    // A chopped transfer holds the CPU until its last stretch (chop_tail).
    const uint32_t tail = chop_tail(n, c);
    if (tail) s_chopping = 1;
    const uint32_t held = tail ? bus - (tail - REGAIN_AFTER_WINDOW) : bus;
    if (n == PSX_DMA_GPU) gpu_hold_cpu(c, held, words, madr, bcr);
    else dma_hold_cpu(held);
}

void dma_cancel(int n) {
    DmaChannelState& c = chan(n);
    if (c.state == CH_LIST) {
        const GpuLinkedListState& ll = gpu_linked_list;
        debug_list_cancel(c.chcr, ll.nodes, ll.steps - ll.nodes, c.cycles);
        dma_gpu_ll_cancel(&gpu_linked_list);
        gpu_clear_gp0_word_cycle();
        gpu_ws_end_linked_list();
    }
    if (n == PSX_DMA_CDROM) debug_cd_end(c.madr, c.moved, false, dma_get_dicr(), nullptr, 0, 0);
    c.state = CH_IDLE;
    c.remaining = c.countdown = c.credit = 0;
}

// MDEC channels: words move while the decoder is ready, at its pace.
void dma_advance_mdec(int n, uint32_t cycles) {
    DmaChannelState& c = chan(n);
    const Chcr chcr{c.chcr};
    const uint32_t rate = n == PSX_DMA_MDEC_OUT ? MDEC_OUT_CYCLES_PER_WORD : 1u;
    const uint32_t step = chcr.backward() ? uint32_t(-4) : 4u;
    c.credit = (c.credit + cycles < c.credit) ? 0xFFFFFFFFu : c.credit + cycles;
    c.cycles += cycles;
    uint32_t buf[MDEC_WORDS_PER_STEP];
    ExecScope scope(n);
    while (c.remaining && c.credit >= rate && g_psx_ram) {
        const bool ready = n == PSX_DMA_MDEC_IN ? mdec_dma_write_ready() : mdec_dma_read_ready();
        if (!ready) {
            c.credit = 0;  // a waiting decoder banks no time
            break;
        }
        uint32_t k = std::min(std::min(c.remaining, MDEC_WORDS_PER_STEP), c.credit / rate);
        if (n == PSX_DMA_MDEC_IN) {
            for (uint32_t i = 0; i < k; ++i) buf[i] = ram_load(c.addr + i * step);
            // The decoder stops taking once a command's output waits; what it
            // left stays in RAM for the next step.
            if (chcr.sync() == SYNC_SLICE) k = mdec_dma_write_words(buf, k);
            else
                for (uint32_t i = 0; i < k; ++i) mdec_dma_write_word(buf[i]);
            if (k == 0) {
                c.credit = 0;
                break;
            }
        } else {
            note_before_ram_write(c.addr, k, chcr.backward());
            for (uint32_t i = 0; i < k; ++i) ram_store(c.addr + i * step, mdec_dma_read_word());
            note_after_ram_write(c.addr, k, chcr.backward());
        }
        c.addr = (c.addr + k * step) & MADR_MASK;
        c.remaining -= k;
        c.moved += k;
        c.credit -= k * rate;
    }
    if (c.remaining) return;
    if (n == PSX_DMA_MDEC_IN) mdec_debug_dma_in_end(c.moved);
    else mdec_debug_dma_out_end();
    if (chcr.sync() == SYNC_SLICE) {
        c.madr = c.addr;
        c.bcr &= 0xFFFFu;
    }
    dma_complete(n);
}

// ---- GPU linked list: the operations handed to the pacer ----

bool list_next_valid(uint32_t next) {
    if (next == PSX_DMA_LIST_END) return true;
    return next < g_psx_ram_size || psx_mod_gpu_dma_memory_contains(0x80000000u | next, 4);
}

void list_guard_trip(uint32_t node, uint32_t reason) {
    s_dma.guard.trips++;
    s_dma.guard.last_node = node;
    s_dma.guard.last_reason = reason;
    if (s_dma.guard.trips <= LIST_GUARD_REPORTS)
        PSX_W(MAIN, "GPU DMA list cut at node 0x%06X (%s)\n", node,
              reason == LIST_GUARD_NODES ? "too many nodes: endless list" : "next pointer outside RAM");
}

// The operations the walk calls, directly: no table between them.
struct ListOps {
    static uint32_t resolve_address(uint32_t address) { return psx_mod_gpu_dma_resolve_address(address); }

    static uint32_t read_word(uint32_t address) {
        // Resolved addresses below 0x800000 are main RAM; above, the mod window.
        if ((address & PSX_SEG_MASK) < PSX_MOD_GPU_BASE_PHYS) return g_psx_ram ? ram_load(address) : 0;
        if (const uint8_t* p = psx_mod_gpu_dma_host_ptr(address, 4)) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        return g_psx_ram ? ram_load(address) : 0;
    }

    static void observe_header(uint32_t address, uint32_t header) {
        GpuLinkedListState& ll = gpu_linked_list;
        uint32_t reason = 0;
        if (s_dma.list_bad_next) reason = LIST_GUARD_NEXT;
        else if (ll.nodes >= ll.limit) reason = LIST_GUARD_NODES;
        if (reason) {
            list_guard_trip(reason == LIST_GUARD_NEXT ? s_dma.list_bad_addr : address, reason);
            ll.node_address = reason == LIST_GUARD_NEXT ? s_dma.list_bad_addr : address;
            complete(1);
            dma_gpu_ll_cancel(&gpu_linked_list);
            return;
        }
        gpu_ws_validate_linked_list_header(address, header);
        const uint32_t next = header & MADR_MASK;
        if (!list_next_valid(next)) {
            s_dma.list_bad_next = 1;
            s_dma.list_bad_addr = next;
        }
    }

    static uint8_t begin_node(uint32_t address, uint32_t word_count) {
        gpu_ws_validate_linked_list_node(address, word_count);
        gpu_set_gp0_linked_list_node(address, word_count != 0);
        return 1;
    }

    // The header checks above have nothing to say about an empty node in RAM whose
    // next node lies in RAM too, while the guards hold and no prepass is armed;
    // the reference stepping walks them one by one. A node with words costs a
    // look at its header.
    static uint32_t skip_empty(uint32_t address, uint32_t most, uint32_t* last) {
        // Words, the end mark or a pointer out of RAM: walked node by node.
        auto empty_in_ram = [](uint32_t header) { return !(header >> 24) && (header & MADR_MASK) < g_psx_ram_size; };
        if (!g_psx_ram || address >= PSX_MOD_GPU_BASE_PHYS) return 0;
        uint32_t header = ram_load(address);
        if (!empty_in_ram(header)) return 0;
        const GpuLinkedListState& ll = gpu_linked_list;
        if (s_dma.list_bad_next || ll.nodes >= ll.limit || gpu_ws_list_checks_armed() || psx_sched_reference())
            return 0;
        most = std::min(most, ll.limit - ll.nodes);
        uint32_t k = 0;
        for (;;) {
            *last = header;
            // As psx_mod_gpu_dma_resolve_address has it for an address in RAM.
            address = header & g_psx_ram_mask & 0x7FFFFCu;
            if (++k == most) break;
            header = ram_load(address);
            if (!empty_in_ram(header)) break;
        }
        gpu_add_gp0_empty_nodes(k);
        return k;
    }

    static void emit_word(uint32_t address, uint32_t word) {
        gpu_set_gp0_source(address);
        gpu_write_gp0(word);
    }

    static void complete(int failed) {
        DmaChannelState& c = chan(PSX_DMA_GPU);
        if (c.state != CH_LIST) return;
        c.madr = failed ? gpu_linked_list.node_address & MADR_MASK : PSX_DMA_LIST_END;
        gpu_set_gp0_source(0xFFFFFFFFu);
        gpu_clear_gp0_word_cycle();
        gpu_ws_end_linked_list();
        dma_complete(PSX_DMA_GPU);
    }

    // A node goes to the GPU in one call when the word-by-word walk would have
    // delivered its last word within this advance, at a cycle known now; its
    // commands are timed as if they arrived with that word.
    static uint32_t emit_node(uint32_t address, uint32_t word_count, uint32_t used, uint32_t left) {
        if (word_count - 1 > left) return 0;  // its last word lies beyond this advance
        const uint64_t t = s_dma.list_batch_base + used;
        auto word = [&](uint32_t i) { return read_word(psx_mod_gpu_dma_resolve_address(address + 4 + 4 * i)); };
        uint32_t words[255];
        words[0] = word(0);
        const int64_t last = gpu_dma_node_last_word(t, word_count, words[0], left);
        if (last < 0) return 0;
        for (uint32_t i = 1; i < word_count; ++i) words[i] = word(i);
        gpu_set_gp0_word_cycle(t + uint64_t(last));
        gpu_submit_gp0_node(address, word_count, words);
        debug_list_whole_node(word_count);
        return uint32_t(last) + 1;
    }

    // Words of a node in main RAM that find room in the FIFO go in one call.
    static uint32_t emit_words(uint32_t address, uint32_t first, uint32_t most, uint32_t used) {
        const uint32_t at = address + 4 + 4 * first;
        if (!g_psx_ram || uint64_t(at) + 4 * uint64_t(most) > g_psx_ram_size) return 0;
        const uint64_t t = s_dma.list_batch_base + used;
        const uint32_t k = std::min(most, gpu_dma_room_words(t));
        if (!k) return 0;
        uint32_t words[16];
        std::memcpy(words, g_psx_ram + at, 4 * k);
        gpu_write_gp0_span(words, k, t, at);
        return k;
    }

    static uint32_t room_wait(uint32_t used) {
        const uint64_t t = s_dma.list_batch_base + used;
        gpu_set_gp0_word_cycle(t);
        const int64_t w = gpu_dma_cycles_until_room(t);
        return w <= 0 ? 0u : w > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(w);
    }
};

void dma_advance_list(uint32_t cycles) {
    s_dma.list_batch_base = s_dma.now;
    chan(PSX_DMA_GPU).cycles += cycles;
    const uint32_t steps = gpu_linked_list.steps;
    ListOps ops;
    dma_gpu_ll_advance(&gpu_linked_list, cycles, ops);
    // Each header and word held the bus for its cycle: the CPU pays them
    // (the scheduler stalls it after the service); room waits leave it free.
    if (gpu_linked_list.steps > steps)
        g_psx_dma_cpu_steal += gpu_linked_list.steps - steps;  // a cut list clears its count
    if (!gpu_linked_list.active) std::memset(&gpu_linked_list, 0, sizeof gpu_linked_list);
}

uint32_t list_cycles_to_end_lower_bound() {
    const GpuLinkedListState& ll = gpu_linked_list;
    uint32_t t = dma_gpu_ll_cycles_to_event(&ll);
    if (t == PSX_NO_EVENT) return t;
    if (ll.phase == 2 || ll.phase == 3) {
        const uint32_t left = ll.word_count > ll.words_done ? ll.word_count - ll.words_done : 0;
        if (left > 1) t += left - 1;
    }
    return t;
}

void dma_write_reg(uint32_t a, uint32_t value);

// Cycles from the controller's own time to the next completion interrupt, whatever I_MASK says.
uint32_t irq_event() {
    const uint32_t dicr = s_dma.dicr;
    if (!(dicr & DICR_MASTER_ENABLE)) return PSX_NO_EVENT;
    uint32_t best = PSX_NO_EVENT;
    for (int n = 0; n < PSX_DMA_CHANNELS; ++n) {
        const DmaChannelState& c = chan(n);
        if (!(dicr & Dicr::enable_bit(n)) || (dicr & Dicr::flag_bit(n))) continue;
        uint32_t t = PSX_NO_EVENT;
        if (c.state == CH_HOLD) t = c.countdown;
        else if (c.state == CH_LIST) t = list_cycles_to_end_lower_bound();
        else if (c.state == CH_PACED) t = c.remaining * (n == PSX_DMA_MDEC_OUT ? MDEC_OUT_CYCLES_PER_WORD : 1u);
        if (t < best) best = t ? t : 1;
    }
    return best;
}

inline uint32_t read_reg(uint32_t paddr) {
    const uint32_t a = paddr & ~3u;
    psx_sched_sync_for_read(PSX_SCHED_DMA);
    if (a == PSX_DMA_DPCR) return s_dma.dpcr;
    if (a == PSX_DMA_DICR) return dma_get_dicr();
    const int n = int((a - PSX_DMA_BASE) >> 4);
    if (a < PSX_DMA_BASE || n >= PSX_DMA_CHANNELS) return 0;
    const DmaChannelState& c = chan(n);
    switch (a & 0xC) {
    case REG_MADR: return c.madr;
    case REG_BCR: return c.bcr;
    case REG_CHCR:
        if (n == PSX_DMA_GPU) debug_chcr_read(c.state == CH_LIST);
        return c.chcr;
    default: return 0;
    }
}

// A read while a chopped transfer may run: it waits in the transfer's last
// stretch (chop_tail) before it reads.
[[gnu::noinline]] uint32_t read_after_chop_wait(uint32_t paddr) {
    psx_sched_sync_for_read(PSX_SCHED_DMA);
    chop_tail_wait();
    return read_reg(paddr);
}

}  // namespace

extern "C" {

GpuLinkedListState gpu_linked_list;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
uint32_t g_dma_initiator_pc = 0;

void dma_init(void) {
    std::memset(&s_dma, 0, sizeof s_dma);
    s_chopping = 0;
    std::memset(&gpu_linked_list, 0, sizeof gpu_linked_list);
    s_dma.dpcr = PSX_DMA_DPCR_RESET;
    Dpcr::service_order(s_dma.dpcr, s_dma.order);
    s_dma.ch[PSX_DMA_OTC].chcr = OTC_CHCR_FIXED;
    s_dma.now = psx_cycle_count;
    g_psx_dma_cpu_steal = 0;
    g_dma_cur_ch = -1;
    g_dma_cur_madr = g_dma_cur_bcr = g_dma_initiator_pc = 0;
    debug_reset();
    psx_sched_device_reset(PSX_SCHED_DMA);
}

uint32_t dma_read(uint32_t paddr) {
    if (s_chopping) [[unlikely]]
        return read_after_chop_wait(paddr);
    return read_reg(paddr);
}

uint64_t dma_chcr_poll_skip(uint32_t paddr, uint32_t period, uint64_t max_turns) {
    const uint32_t a = paddr & ~3u;
    const int n = int((a - PSX_DMA_BASE) >> 4);
    if (a < PSX_DMA_BASE || n >= PSX_DMA_CHANNELS || (a & 0xC) != REG_CHCR || !period) return 0;
    const uint64_t now = psx_cycle_count;
    uint64_t until = psx_sched_quiet_until_polled(PSX_SCHED_DMA);
    // No skipped turn may read in a chopped transfer's last stretch, where
    // the read waits for the transfer's end.
    uint32_t to_end;
    if (const uint32_t to_tail = chop_tail_start(&to_end); to_tail != PSX_NO_EVENT)
        until = std::min<uint64_t>(until, to_tail > period ? now + to_tail - period : now);
    if (until <= now) return 0;
    const uint64_t turns = std::min({max_turns, (until - now - 1) / period, uint64_t(1) << 32});
    if (!turns) return 0;
    if (n == PSX_DMA_GPU) debug_chcr_read(chan(n).state == CH_LIST, turns);
    g_mmio_access_count += turns;
    psx_cycle_count += turns * period;
    psx_devices_service_to_now();  // nothing is due: only the deadline moves
    return turns;
}

void dma_write(uint32_t paddr, uint32_t value) {
    const uint32_t a = paddr & ~3u;
    // A transfer started here reads the CD-ROM's data as it is now.
    psx_sched_sync(PSX_SCHED_CDROM);
    psx_sched_sync(PSX_SCHED_SPU);
    psx_sched_sync(PSX_SCHED_DMA);
    const uint32_t dicr_before = dma_get_dicr(), istat_before = i_stat;
    dma_write_reg(a, value);
    psx_sched_device_changed(PSX_SCHED_DMA);
    const int n = a >= PSX_DMA_DPCR ? CONTROL_REGS : int((a - PSX_DMA_BASE) >> 4);
    if (a >= PSX_DMA_BASE && n <= CONTROL_REGS) debug_trace('W', n, 0, trace_regs(n, dicr_before, istat_before), value);
}

}  // extern "C"

namespace {

void dma_write_reg(uint32_t a, uint32_t value) {
    if (a == PSX_DMA_DPCR) {
        s_dma.dpcr = value;
        Dpcr::service_order(value, s_dma.order);
        for (int n = 0; n < PSX_DMA_CHANNELS; ++n)
            if (chan(n).state == CH_WAIT_ENABLE && Dpcr::enabled(value, n)) dma_start(n, true);
        return;
    }
    if (a == PSX_DMA_DICR) {
        s_dma.dicr = Dicr::after_write(s_dma.dicr, value);
        dma_update_irq(-1);
        return;
    }
    const int n = int((a - PSX_DMA_BASE) >> 4);
    if (a < PSX_DMA_BASE || n >= PSX_DMA_CHANNELS) return;
    DmaChannelState& c = chan(n);
    switch (a & 0xC) {
    case REG_MADR: c.madr = value & MADR_MASK; return;
    case REG_BCR: c.bcr = value; return;
    case REG_CHCR: break;
    default: return;
    }
    const uint32_t chcr = n == PSX_DMA_OTC ? (value & OTC_CHCR_WRITABLE) | OTC_CHCR_FIXED : value & CHCR_WRITABLE;
    if (c.state == CH_WAIT_TRIGGER) {
        c.chcr = chcr;
        c.state = CH_IDLE;
        if (chcr & CHCR_START) dma_start(n, true);
        return;
    }
    if (c.state != CH_IDLE) {
        // Clearing the start bit stops a running transfer where it is.
        if (n == PSX_DMA_GPU && c.state == CH_LIST && (chcr & CHCR_START)) debug_list_start_dropped();
        c.chcr = chcr;
        if (!(chcr & CHCR_START)) dma_cancel(n);
        return;
    }
    c.chcr = chcr;
    if (chcr & CHCR_START) dma_start(n, true);
}

}  // namespace

extern "C" {

void dma_advance(uint32_t cycles) {
    if (!cycles) return;
    for (int n : s_dma.order) {
        DmaChannelState& c = chan(n);
        switch (c.state) {
        case CH_HOLD:
            c.cycles += cycles;
            if (cycles >= c.countdown) dma_complete(n);
            else c.countdown -= cycles;
            break;
        case CH_WAIT_DEVICE:
            if (cdrom_dma_ready()) dma_begin_hold(n, dma_execute_now(n));  // the drive's pace, not the start's
            break;
        case CH_PACED: dma_advance_mdec(n, cycles); break;
        case CH_LIST: dma_advance_list(cycles); break;
        default: break;
        }
    }
    s_dma.now += cycles;
}

uint32_t dma_cycles_to_irq(void) {
    if (!(i_mask & (1u << PSX_IRQ_DMA))) return PSX_NO_EVENT;
    const uint32_t best = irq_event();
    if (best == PSX_NO_EVENT) return best;
    // Counted from the controller's own time, which may lag behind now.
    const uint64_t lag = psx_sched_lag(PSX_SCHED_DMA);
    return best > lag + 1 ? uint32_t(best - lag) : 1u;
}

// One pass over the channels for both of the scheduler's questions: it asks
// them together after every step of the controller.
uint32_t dma_sched_ask(uint32_t* polled, uint32_t* idle) {
    const uint32_t dicr = s_dma.dicr;
    const uint32_t irqs = (dicr & DICR_MASTER_ENABLE) ? dicr : 0;
    uint32_t best = PSX_NO_EVENT, devices = 0, still = PSX_NO_EVENT;
    for (int n = 0; n < PSX_DMA_CHANNELS; ++n) {
        const DmaChannelState& c = chan(n);
        if (c.state == CH_IDLE) continue;
        // A hold ends on its cycle even without an interrupt: the CPU may be waiting for it.
        if (c.state == CH_HOLD) {
            best = std::min(best, std::max(c.countdown, 1u));
            continue;
        }
        if (c.state == CH_WAIT_DEVICE) {
            devices |= (1u << PSX_SCHED_DMA) | (1u << PSX_SCHED_CDROM);
            still = 0;
            continue;
        }
        if (c.state != CH_PACED && c.state != CH_LIST) continue;
        devices |= 1u << PSX_SCHED_DMA;
        // A walk's advance shorter than its countdown only counts it down.
        still = std::min(still, c.state == CH_LIST && gpu_linked_list.active ? gpu_linked_list.countdown : 0u);
        if (!(irqs & Dicr::enable_bit(n)) || (irqs & Dicr::flag_bit(n))) continue;
        const uint32_t t = c.state == CH_LIST ? list_cycles_to_end_lower_bound()
                                              : c.remaining * (n == PSX_DMA_MDEC_OUT ? MDEC_OUT_CYCLES_PER_WORD : 1u);
        best = std::min(best, std::max(t, 1u));
    }
    *polled = devices;
    *idle = devices ? still : PSX_NO_EVENT;
    return best;
}

int dma_list_alone(void) {
    for (int n = 0; n < PSX_DMA_CHANNELS; ++n) {
        const uint8_t st = chan(n).state;
        if (n == PSX_DMA_GPU ? st != CH_LIST : st != CH_IDLE && st != CH_WAIT_ENABLE && st != CH_WAIT_TRIGGER) return 0;
    }
    return 1;
}

uint32_t dma_list_step(uint32_t cycles, uint32_t* polled, uint32_t* idle) {
    if (!cycles) return dma_sched_ask(polled, idle);
    dma_advance_list(cycles);
    s_dma.now += cycles;
    const DmaChannelState& c = chan(PSX_DMA_GPU);
    if (c.state != CH_LIST) return dma_sched_ask(polled, idle);  // the list ended: as the whole ask has it
    *polled = 1u << PSX_SCHED_DMA;
    *idle = gpu_linked_list.active ? gpu_linked_list.countdown : 0u;
    const uint32_t dicr = s_dma.dicr;
    const uint32_t irqs = (dicr & DICR_MASTER_ENABLE) ? dicr : 0;
    if (!(irqs & Dicr::enable_bit(PSX_DMA_GPU)) || (irqs & Dicr::flag_bit(PSX_DMA_GPU))) return PSX_NO_EVENT;
    return std::max(list_cycles_to_end_lower_bound(), 1u);
}

uint32_t dma_cycles_to_event(void) {
    uint32_t polled, idle;
    return dma_sched_ask(&polled, &idle);
}

int dma_cdrom_transfer_active(void) {
    const DmaChannelState& c = chan(PSX_DMA_CDROM);
    return c.state != CH_IDLE && c.state != CH_WAIT_ENABLE && Dpcr::enabled(s_dma.dpcr, PSX_DMA_CDROM) &&
        (c.chcr & CHCR_START) && !Chcr{c.chcr}.from_ram();
}

int dma_host_cdrom_write(uint32_t guest_addr, const uint8_t* bytes, uint32_t count, int32_t sector) {
    if ((guest_addr & 3) || (count & 3) || (!bytes && count) || !g_psx_ram) return 0;
    const uint32_t p = guest_addr & PSX_SEG_MASK;
    if (p >= PSX_P_RAM_WINDOW) return 0;
    const uint32_t off = p & g_psx_ram_mask;
    if (uint64_t(off) + count > g_psx_ram_size) return 0;
    if (!count) return 1;
    ExecScope scope(PSX_DMA_CDROM);
    note_before_ram_write(off, count / 4, false);
    std::memcpy(g_psx_ram + off, bytes, count);  // RAM is little-endian, as a word-wise DMA leaves it
    note_after_ram_write(off, count / 4, false);
    if (sector >= 0 && !capture_skips(off)) cd_log_note(sector, off, count);
    return 1;
}

int dma_gpu_linked_list_active(void) { return chan(PSX_DMA_GPU).state == CH_LIST; }

uint32_t dma_get_dpcr(void) { return s_dma.dpcr; }

uint32_t dma_get_dicr(void) { return Dicr::with_master(s_dma.dicr); }

void dma_debug_get_state(DmaDebugState* out) {
    if (!out) return;
    psx_sched_sync(PSX_SCHED_DMA);  // words and cycles as of now, not as of the last step
    out->dpcr = s_dma.dpcr;
    out->dicr = dma_get_dicr();
    for (int n = 0; n < PSX_DMA_CHANNELS; ++n) {
        const DmaChannelState& c = chan(n);
        out->ch[n] = {c.madr, c.bcr, c.chcr, c.state != CH_IDLE, c.remaining, c.cycles};
    }
}

void dma_debug_get_list_guard(DmaListGuardStats* out) {
    if (out) *out = s_dma.guard;
}

uint32_t cd_dma_log_get_total(void) { return s_dma.cd_log_total; }

void cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* dest, uint32_t* size) {
    const uint32_t total = s_dma.cd_log_total;
    const uint32_t first = total > CD_LOG_SIZE ? total - CD_LOG_SIZE : 0;
    if (index < first || index >= total) {
        if (lba) *lba = -1;
        return;
    }
    const CdLogEntry& e = s_dma.cd_log[index % CD_LOG_SIZE];
    if (lba) *lba = e.lba;
    if (dest) *dest = e.dest;
    if (size) *size = e.size;
}

}  // extern "C"
