// Interrupt, GPU-DMA-hold and dispatch rings of the machine core, and their
// counters: each command lists the newest records oldest first and changes
// nothing.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_irq_diag.h"
#include "psx_pgxp.h"

namespace {

// A reply opened with the ring's total and its entries array.
JsonWriter head(uint32_t id, uint64_t total) {
    JsonWriter w = dbg_reply(id);
    w.member("total", total).key("entries").begin_array();
    return w;
}

// The first sequence of the newest n = min(count, total, capacity) records.
uint64_t first_of(uint64_t total, uint64_t count, uint64_t capacity) {
    // With total 1000, count 64 and capacity 512, n is 64 and the result is 936. With count 600 it
    // is 488, the oldest record that the ring still holds.
    uint64_t n = count < total ? count : total;
    if (n > capacity) n = capacity;
    return total - n;
}

// Both bounds are inclusive and -1 leaves a side open, so lo and hi of 100 keep frame 100 alone.
bool skipped_by_frame(uint32_t frame, int32_t lo, int32_t hi) {
    return (lo != -1 && int32_t(frame) < lo) || (hi != -1 && int32_t(frame) > hi);
}

// A max of 0 means no upper limit; callers using it rely on first_of to cap the count at the
// ring's capacity. Values below 1 become 1.
int32_t count_arg(const char* line, int32_t def, int32_t max) {
    int32_t c = dbg_int_arg(line, "count", def);
    if (c < 1) c = 1;
    return max && c > max ? max : c;
}

}  // namespace

void handle_d44_ring(uint32_t id, const char*) {
    JsonWriter w = head(id, g_d44_seq);
    const uint64_t from = first_of(g_d44_seq, PSX_D44_RECORDS, PSX_D44_RECORDS);
    // The text size is tested before an entry is added, so the reply can pass the limit by one
    // entry and its closing. The loop ends early when the limit is reached.
    for (uint64_t q = from; q < g_d44_seq && w.text().size() < 7936; q++) {
        const PsxD44Record& r = g_d44_ring[q % PSX_D44_RECORDS];
        w.begin_object().member("seq", r.seq).member("frame", r.frame).key("old").hex(r.old_value);
        w.key("new").hex(r.new_value).key("store_pc").hex(r.store_pc).member("dma_depth", r.dma_depth);
        w.member("dma_ch", r.dma_ch).key("dma_madr").hex(r.dma_madr).key("dma_bcr").hex(r.dma_bcr).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_irqctx_ring(uint32_t id, const char* line) {
    const int32_t lo = dbg_int_arg(line, "frame_lo", -1), hi = dbg_int_arg(line, "frame_hi", -1);
    const int32_t count = count_arg(line, 128, 4096);
    // The text budget grows with the request: the default count of 128 allows 61440 bytes before
    // the loop stops.
    const size_t budget = size_t(count) * 480;
    JsonWriter w = head(id, g_irqctx_seq);
    int emitted = 0;
    for (uint64_t q = first_of(g_irqctx_seq, uint64_t(count), PSX_IRQCTX_RECORDS);
         q < g_irqctx_seq && w.text().size() < budget; q++) {
        const PsxIrqCtxRecord& r = g_irqctx_ring[q % PSX_IRQCTX_RECORDS];
        // The frame range picks from the newest count records rather than searching the whole
        // ring, so an older range needs a larger count. emitted tells how many passed.
        if (skipped_by_frame(r.frame, lo, hi)) continue;
        w.begin_object().member("seq", r.seq).member("cycle", r.cycle).member("frame", r.frame);
        w.member("vblank", r.vblank).key("d44").hex(r.d44).member("cdrom_active", r.cdrom_active);
        w.member("dma_depth", r.dma_depth).key("sr").hex(r.sr).key("istat").hex(r.istat).key("imask").hex(r.imask);
        w.key("take_pc").hex(r.take_pc).key("real_epc").hex(r.real_epc).key("exit_pc").hex(r.exit_pc);
        w.member("exit_reason", r.exit_reason).member("same_thread", r.same_thread).member("restored", r.restored);
        w.key("v0_exit").hex(r.v0_exit).key("v0_saved").hex(r.v0_saved).key("v1_exit").hex(r.v1_exit);
        w.key("v1_saved").hex(r.v1_saved).key("ra_exit").hex(r.ra_exit).key("ra_saved").hex(r.ra_saved);
        w.member("redirects", r.redirects).key("entry_sp").hex(r.entry_sp).member("pump_site", r.pump_site);
        w.member("exit_cycle", r.exit_cycle).end_object();
        emitted++;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

void handle_irq_exc_stats(uint32_t id, const char*) {
    // The order must follow the source index of the two counter arrays below. There are twelve
    // names, so a larger PSX_EXC_SOURCES would leave null entries that need names before the loop
    // uses them.
    static const char* names[PSX_EXC_SOURCES] = {"vblank", "gpu",  "cdrom", "dma", "tmr0",     "tmr1",
                                                 "tmr2",   "sio0", "sio1",  "spu", "lightpen", "sw"};
    JsonWriter w = dbg_reply(id);
    w.member("cycle", uint64_t(psx_get_cycle_count())).member("frame", s_frame_count);
    w.member("deliveries", g_irqctx_seq).member("exits", g_exc_exits_total).member("exc_cycles", g_exc_cycles_total);
    w.key("src").begin_object();
    for (int i = 0; i < PSX_EXC_SOURCES; i++) {
        w.key(names[i]).begin_object().member("n", uint64_t(g_exc_src_deliveries[i]));
        w.member("cyc", uint64_t(g_exc_src_cycles[i])).end_object();
    }
    dbg_send_line(w.end_object().end_object().text());
}

void handle_dma_hold_stats(uint32_t id, const char*) {
    uint64_t st[8] = {}, nat[7] = {}, nodes = 0, words = 0;
    const DmaGpuHoldRecord* ring = nullptr;
    // Three calls fill the local arrays and the two totals, which are then written as one flat
    // object. The ring pointer is requested along with the counters but isn't used in this reply.
    dma_debug_get_gpu_hold(st, &ring);
    dma_debug_get_gpu_native(nat);
    dma_debug_host_draw(&nodes, &words);
    JsonWriter w = dbg_reply(id);
    w.member("frame", s_frame_count);
    // Labels are matched to st by position, so the order here must follow the one in which
    // dma_debug_get_gpu_hold fills it. Index 0 is the hold count, which handle_dma_hold_ring uses
    // as its total.
    const char* hold[8] = {"count", "held_cycles", "host_us",         "words",
                           "steps", "exc_count",   "exc_held_cycles", "exc_host_us"};
    for (int i = 0; i < 8; i++) w.member(hold[i], uint64_t(st[i]));
    w.member("host_draw_nodes", uint64_t(nodes)).member("host_draw_words", uint64_t(words));
    // These seven names pair by position with nat in the same way; a new counter needs a longer
    // array, a label and a higher loop bound together.
    const char* native[7] = {"native_lists",        "native_nodes",          "native_words",
                             "native_direct_words", "native_observed_words", "native_service_requests",
                             "native_fallbacks"};
    for (int i = 0; i < 7; i++) w.member(native[i], uint64_t(nat[i]));
    dbg_send_line(w.end_object().text());
}

void handle_pgxp_hook_stats(uint32_t id, const char*) {
    uint64_t h[PGXP_HOOK_STAT_COUNT] = {};
    pgxp_get_hook_stats(h);
    JsonWriter w = dbg_reply(id);
    w.member("active_only", true);
    // Names come from a shared table indexed like the values, so both must have
    // PGXP_HOOK_STAT_COUNT entries in the same order.
    for (int i = 0; i < PGXP_HOOK_STAT_COUNT; i++) w.member(g_pgxp_hook_stat_names[i], uint64_t(h[i]));
    dbg_send_line(w.end_object().text());
}

void handle_dma_hold_ring(uint32_t id, const char* line) {
    uint64_t st[8] = {};
    // Starts as null and is tested in the loop, so without a ring the reply still shows the total,
    // with an empty entries array.
    const DmaGpuHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(st, &ring);
    const int32_t count = count_arg(line, 256, 0);
    const int32_t lo = dbg_int_arg(line, "frame_lo", -1), hi = dbg_int_arg(line, "frame_hi", -1);
    const size_t budget = size_t(count) * 260 - 4;
    // st[0] serves as the running sequence: the newest record is st[0] - 1, found at that number
    // modulo the ring size.
    JsonWriter w = head(id, st[0]);
    int emitted = 0;
    for (uint64_t q = first_of(st[0], uint64_t(count), PSX_DMA_GPU_HOLD_RECORDS);
         ring && q < st[0] && w.text().size() < budget; q++) {
        const DmaGpuHoldRecord& r = ring[q % PSX_DMA_GPU_HOLD_RECORDS];
        if (skipped_by_frame(r.frame, lo, hi)) continue;
        w.begin_object().member("seq", uint64_t(r.seq)).member("cycle", uint64_t(r.cycle));
        w.member("frame", uint32_t(r.frame)).member("held_cycles", uint32_t(r.held_cycles));
        w.member("words", uint32_t(r.words)).member("steps", uint32_t(r.steps)).member("host_us", uint32_t(r.host_us));
        w.key("kick_pc").hex(r.kick_pc).key("madr").hex(r.madr).member("in_exc", uint32_t(r.in_exc));
        w.member("still_active", uint32_t(r.still_active)).end_object();
        emitted++;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

void handle_sp_ring(uint32_t id, const char* line) {
    const int32_t count = count_arg(line, 64, 0);
    const size_t budget = size_t(count) * 200;
    JsonWriter w = head(id, g_spdom_seq);
    // 512 is given to first_of and used again as the modulus below. The two must agree with the
    // ring's size, or the listing would reach overwritten records or index the wrong slot.
    for (uint64_t q = first_of(g_spdom_seq, uint64_t(count), 512); q < g_spdom_seq && w.text().size() < budget; q++) {
        const PsxSpDomRecord& r = g_spdom_ring[q % 512];
        w.begin_object().member("seq", r.seq).member("cycle", r.cycle).member("frame", r.frame);
        w.key("prev_sp").hex(r.prev_sp).key("new_sp").hex(r.new_sp).key("target").hex(r.target).key("ra").hex(r.ra);
        w.key("tcb").hex(r.tcb).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_disp_ring(uint32_t id, const char* line) {
    const int32_t count = count_arg(line, 64, 0);
    // The budget allows 130 bytes an entry plus 56 for the opening: a count of 64 gives 8376
    // bytes.
    const size_t budget = size_t(count) * 130 + 56;
    JsonWriter w = head(id, g_disp_tail_seq);
    for (uint64_t q = first_of(g_disp_tail_seq, uint64_t(count), 128); q < g_disp_tail_seq && w.text().size() < budget;
         q++) {
        const PsxDispTail& r = g_disp_tail[q % 128];
        // The sequence is taken from the loop counter, not from the record, so it is right as long
        // as the slot is the sequence modulo 128.
        w.begin_object().member("seq", q).member("cycle", r.cycle).key("target").hex(r.target).key("ra").hex(r.ra);
        w.key("sp").hex(r.sp).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}
