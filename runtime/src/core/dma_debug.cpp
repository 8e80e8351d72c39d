// Diagnostics of the DMA controller: trace ring, ordering-table statistics,
// the CD-ROM transfer history and the GPU channel's holds of the CPU.
// Nothing here changes a transfer.
#include <algorithm>
#include <cstring>

#include "core/dma_debug.h"
#include "platform/plat_time.h"
#include "psx_clock.h"
#include "psx_core_observer.h"
#include "psx_devices.h"
#include "psx_dma.h"
#include "psx_event_interest.h"
#include "psx_sched_counters.h"
#include "psx_irq.h"
#include "psx_memory.h"

namespace psx_dma {
namespace {

// Must stay a power of two: the cancel index is masked with this size minus 1, and that equals a
// modulo only for such sizes.
constexpr uint32_t OT_CANCEL_SLOTS = 8;
constexpr uint32_t CD_EDGE_WORDS = 16;

// A hold's length is all the records keep of the host's time.
uint64_t host_us() { return plat_time_mono_ns() / 1000u; }

// The trace, CD and hold rings share one scheme: a running 64-bit count is masked by the ring size
// minus 1 to pick the slot, so the oldest record is overwritten and the count still tells how many
// were made.
struct DmaDebugState {
    uint64_t trace_seq;
    DmaTraceRecord trace[PSX_DMA_TRACE_RECORDS];
    DmaOtStats ot;
    uint32_t walk_polls;  // CHCR reads during the current walk
    uint64_t cd_seq;
    bool cd_open;
    // Filled at the start of a transfer and copied into the ring when it ends, so the ring holds
    // ended transfers only.
    DmaCdHistoryRecord cd_pending;
    DmaCdHistoryRecord cd[PSX_DMA_CD_HISTORY_RECORDS];
    // count, held cycles, host us, words, steps; count, cycles, host us in exceptions
    uint64_t hold_stats[8];
    DmaGpuHoldRecord holds[PSX_DMA_GPU_HOLD_RECORDS];
};

DmaDebugState s_dbg;

inline uint32_t frame() { return uint32_t(g_vblank_raise_count); }

}  // namespace

// The ring is written on every call, while the observer is told only when some interest is
// registered. The status after the event is read live from i_stat, so the caller has to apply its
// interrupt changes before calling.
void debug_trace(char kind, int ch, uint32_t words, const TraceRegs& r, uint32_t value) {
    DmaTraceRecord& t = s_dbg.trace[s_dbg.trace_seq & (PSX_DMA_TRACE_RECORDS - 1)];
    t = {};
    t.seq = s_dbg.trace_seq++;
    t.frame = frame();
    t.kind = uint32_t(kind);
    t.channel = uint32_t(ch);
    t.words = words;
    t.spare[0] = value;
    t.madr = r.madr, t.bcr = r.bcr, t.chcr = r.chcr, t.dpcr = r.dpcr;
    t.dicr_before = r.dicr_before, t.dicr_after = r.dicr_after;
    t.istat_before = r.istat_before, t.istat_after = i_stat;
    t.func = g_debug_current_func_addr;
    t.pc = g_debug_last_store_pc;
    if (g_psx_event_interest) [[unlikely]]
        g_psx_core_observer.dma(kind, ch, words, r.chcr, value);
}

void debug_list_start(uint32_t pc) {
    ++s_dbg.ot.starts;
    s_dbg.ot.active = 1;
    s_dbg.ot.initiator_pc = pc;
    // Polls are counted per walk, so a cancel reports only the reads made since this start.
    s_dbg.walk_polls = 0;
}

void debug_list_start_dropped() { ++s_dbg.ot.starts_dropped; }

void debug_list_end(uint32_t nodes, uint32_t words, uint64_t cycles) {
    DmaOtStats& o = s_dbg.ot;
    ++o.completes;
    o.active = 0;
    o.nodes_last = nodes, o.words_last = words, o.cycles_last = cycles;
    // Each maximum is kept on its own; the three may come from different lists.
    if (nodes > o.nodes_max) o.nodes_max = nodes;
    if (words > o.words_max) o.words_max = words;
    if (cycles > o.cycles_max) o.cycles_max = cycles;
}

void debug_list_cancel(uint32_t chcr, uint32_t nodes, uint32_t words, uint64_t cycles) {
    DmaOtStats& o = s_dbg.ot;
    // The slot comes from the count before it is raised: with cancel_count at 9, 9 & 7 picks slot
    // 1 and replaces the second cancel recorded.
    o.last_cancels[o.cancel_count & (OT_CANCEL_SLOTS - 1)] = {
        g_debug_last_store_pc, chcr, nodes, words, uint32_t(cycles), s_dbg.walk_polls};
    ++o.cancel_count;
    ++o.cancels;
    o.active = 0;
}

void debug_list_whole_node(uint32_t words) {
    ++s_dbg.ot.whole_nodes;
    s_dbg.ot.whole_node_words += words;
}

// Takes a number of reads, so a run of polls can be reported in one call.
void debug_chcr_read(bool walking, uint64_t reads) {
    s_dbg.ot.chcr_reads += reads;
    if (walking) {
        s_dbg.ot.chcr_reads_walk += reads;
        s_dbg.walk_polls += uint32_t(reads);  // wraps as the reads one by one would
    }
}

// Starting again before the end overwrites the pending record, and the earlier transfer never
// reaches the ring.
void debug_cd_start(uint32_t addr, uint32_t words, uint32_t sector_words, const TraceRegs& r) {
    DmaCdHistoryRecord& c = s_dbg.cd_pending;
    c = {};
    c.frame_start = frame();
    c.start_addr = addr;
    c.requested_words = words;
    c.bcr = r.bcr, c.chcr = r.chcr, c.dpcr = r.dpcr, c.dicr_start = r.dicr_after, c.istat_start = i_stat;
    c.func = g_debug_current_func_addr;
    c.pc = g_debug_last_store_pc;
    c.lba = cdrom_get_setloc_lba();
    c.sector_size = int32_t(sector_words * 4);
    c.read_pos_start = c.read_pos_end = -1;  // the drive does not report these
    s_dbg.cd_open = true;
}

void debug_cd_end(uint32_t final_addr, uint32_t moved, bool completed, uint32_t dicr, const uint8_t* ram,
                  uint32_t ram_off, uint32_t ram_mask) {
    // An end without a recorded start, as after debug_reset, adds nothing to the history.
    if (!s_dbg.cd_open) return;
    s_dbg.cd_open = false;
    DmaCdHistoryRecord c = s_dbg.cd_pending;
    c.seq = s_dbg.cd_seq;
    c.frame_end = frame();
    c.final_addr = final_addr;
    c.moved_words = moved;
    c.dicr_end = dicr;
    c.istat_end = i_stat;
    c.completed = completed;
    if (ram) {
        // Short transfers make both samples overlap. With 40 words moved, first holds words 0 to
        // 15 and last holds 24 to 39; with 5 moved, both hold 0 to 4. The mask wraps each offset,
        // so a transfer may run past the end of RAM. With null ram both counts stay 0.
        c.first_count = uint8_t(moved < CD_EDGE_WORDS ? moved : CD_EDGE_WORDS);
        c.last_count = c.first_count;
        for (uint32_t i = 0; i < c.first_count; ++i) {
            std::memcpy(&c.first[i], ram + ((ram_off + 4 * i) & ram_mask), 4);
            std::memcpy(&c.last[i], ram + ((ram_off + 4 * (moved - c.last_count + i)) & ram_mask), 4);
        }
    }
    s_dbg.cd[s_dbg.cd_seq & (PSX_DMA_CD_HISTORY_RECORDS - 1)] = c;
    ++s_dbg.cd_seq;
}

GpuHoldMark debug_gpu_hold_begin() {
    return {psx_get_cycle_count(), host_us(), psx_device_service_calls, psx_hr_service_requests[0]};
}

void debug_gpu_hold_end(const GpuHoldMark& m, const GpuHoldInfo& h) {
    // Every service asked for during the hold is the hold's: the clock's
    // catch-ups inside the wait (implicit) and the drain after it.
    const uint64_t asked = psx_hr_service_requests[0] - m.other_requests;
    // Moves the requests from one counter to the other: 100 at the mark and 103 now puts slot 0
    // back to 100 and adds 3 to slot 1.
    psx_hr_service_requests[0] = m.other_requests;
    psx_hr_service_requests[1] += asked;
    const uint64_t services = psx_device_service_calls - m.services;
    // One service is taken as the final drain, so 4 services count 3 implicit ones. The test keeps
    // 0 from wrapping around as unsigned.
    psx_hr_gpu_hold_implicit_services += services > 0 ? services - 1 : 0;

    const uint64_t now = host_us();
    // Clamped at both ends: a clock that did not advance gives 0, and a hold too long for 32 bits
    // gives the maximum.
    const uint32_t us = uint32_t(std::min<uint64_t>(now > m.host_us ? now - m.host_us : 0, 0xFFFFFFFFu));
    const bool in_exc = psx_get_in_exception() != 0;
    uint64_t* st = s_dbg.hold_stats;
    // st[0] is both the hold count and the next sequence number, so it may be raised only after
    // the slot and r.seq are taken from it.
    DmaGpuHoldRecord& r = s_dbg.holds[st[0] & (PSX_DMA_GPU_HOLD_RECORDS - 1)];
    r = {};
    r.seq = st[0];
    r.cycle = m.cycle;
    r.held_cycles = h.held_cycles, r.words = h.words, r.steps = h.steps, r.host_us = us;
    r.frame = frame();
    r.kick_pc = g_dma_initiator_pc;
    r.madr = h.madr;
    r.in_exc = in_exc;
    r.still_active = h.still_active;
    ++st[0], st[1] += h.held_cycles, st[2] += us, st[3] += h.words, st[4] += h.steps;
    // Holds inside an exception are already in the totals above; these three are a subset, not a
    // separate share.
    if (in_exc) ++st[5], st[6] += h.held_cycles, st[7] += us;
}

// Rings, their counts and the hold totals survive a reset. An open CD transfer is dropped.
void debug_reset() {
    s_dbg.ot = {};
    s_dbg.walk_polls = 0;
    s_dbg.cd_open = false;
}

}  // namespace psx_dma

extern "C" {

// Hands out the live ring, not a copy, and returns the count since the last clear, which can
// exceed the ring size. The newest record is at (count - 1) masked by the size minus 1.
uint64_t dma_debug_get_trace(const DmaTraceRecord** ring) {
    if (ring) *ring = psx_dma::s_dbg.trace;
    return psx_dma::s_dbg.trace_seq;
}

void dma_debug_clear_trace(void) {
    std::memset(psx_dma::s_dbg.trace, 0, sizeof psx_dma::s_dbg.trace);
    psx_dma::s_dbg.trace_seq = 0;
}

void dma_debug_get_gpu_ot_stats(DmaOtStats* out) {
    if (out) *out = psx_dma::s_dbg.ot;
}

uint64_t dma_debug_get_cdrom_history(const DmaCdHistoryRecord** ring) {
    if (ring) *ring = psx_dma::s_dbg.cd;
    return psx_dma::s_dbg.cd_seq;
}

void dma_debug_get_gpu_hold(uint64_t stats[8], const DmaGpuHoldRecord** ring) {
    if (stats) std::memcpy(stats, psx_dma::s_dbg.hold_stats, sizeof psx_dma::s_dbg.hold_stats);
    if (ring) *ring = psx_dma::s_dbg.holds;
}

// Every list is walked paced by the controller, none by a native runner or
// drawn by the host: nothing to count.
void dma_debug_get_gpu_native(uint64_t out[7]) {
    // out is a pointer here despite the array syntax, so the size has to be spelled out; sizeof
    // out would give the pointer's size.
    if (out) std::memset(out, 0, 7 * sizeof(uint64_t));
}

void dma_debug_host_draw(uint64_t* nodes, uint64_t* words) {
    if (nodes) *nodes = 0;
    if (words) *words = 0;
}

}  // extern "C"
