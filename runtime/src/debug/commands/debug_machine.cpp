// Machine-core commands: the interrupt controller, root counters, vertical
// blank bookkeeping, the DMA controller and a few core counters. They only
// read what the core keeps.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "debug/server/debug_internal.h"
#include "debug/commands/debug_probes.h"
#include "debug/reports/exit_report.h"
#include "debug/traces/starvation_ring.h"
#include "gpu/gpu_state.h"
#include "psx_cdrom_loads.h"
#include "psx_clock.h"
#include "psx_data_shards.h"
#include "psx_devices.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_idle_skip.h"
#include "psx_irq.h"
#include "psx_timers.h"

namespace {

// Forces the count into 1 to max, so callers can use it without checking for zero or negative
// values. def is used when the request has no count.
int32_t clamp_count(const char* line, int32_t def, int32_t max) {
    const int32_t c = dbg_int_arg(line, "count", def);
    return c < 1 ? 1 : c > max ? max : c;
}

}  // namespace

void handle_irq_state(uint32_t id, const char*) {
    // Without a CPU the status register is shown as 0 and the interrupt registers are still
    // reported, so IEc, IM2 and BEV reading 0 may just mean there is no CPU yet.
    const uint32_t sr = s_cpu ? s_cpu->cop0[PSX_COP0_SR] : 0;
    JsonWriter w = dbg_reply(id);
    // pending is status and mask combined, so it shows only the sources the guest has enabled.
    w.key("i_stat").hex(i_stat).key("i_mask").hex(i_mask).key("pending").hex(i_stat & i_mask).key("cop0_sr").hex(sr);
    // Single bits of the status register: bit 0 enables interrupts, bit 10 is the mask bit of the
    // interrupt controller's line, and bit 22 selects the boot exception vectors. An sr of
    // 0x00400401 shows 1 for all three.
    w.member("IEc", sr & 1).member("IM2", (sr >> 10) & 1).member("BEV", (sr >> 22) & 1);
    w.key("dpcr").hex(dma_get_dpcr()).key("dicr").hex(dma_get_dicr());
    dbg_send_line(w.end_object().text());
}

void handle_vblank_rate(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    // Raised and delivered vertical blanks are counted apart, so a difference between the two can
    // be seen in the reply.
    w.member("cycle_paced_raise", uint64_t(g_vblank_raise_count)).member("delivered", uint64_t(g_vblank_deliver_count));
    w.member("pollhack_raise", uint64_t(g_gpu.g_pollhack_vblank_count))
        .member("doff_min", int32_t(g_gpu.g_doff_min_last));
    w.member("doff_max", int32_t(g_gpu.g_doff_max_last)).member("doff_cnt", unsigned(g_gpu.g_doff_cnt_last));
    w.member("video_standard", psx_video_timing_is_pal() ? "PAL" : "NTSC");
    w.member("vblank_cycles", uint32_t(g_psx_vblank_cycles)).member("hblank_cycles", uint32_t(g_psx_hblank_cycles));
    w.member("lines_per_frame", uint32_t(g_psx_lines_per_frame));
    dbg_send_line(w.member("video_standard_changes", uint32_t(psx_video_timing_generation())).end_object().text());
}

void handle_cycles_to_next_event(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.key("i_stat").hex(i_stat).key("i_mask").hex(i_mask).member("cycles_to_next_event",
                                                                 uint32_t(cycles_to_next_event()));
    // The sources behind the total, each asked separately. The CD-ROM and SIO figures depend on
    // the current interrupt mask and change when the guest masks them.
    w.member("timers", uint32_t(timers_cycles_to_irq())).member("cdrom", uint32_t(cdrom_cycles_to_irq(i_mask)));
    w.member("dma", uint32_t(dma_cycles_to_irq())).member("sio", uint32_t(sio_cycles_to_irq(i_mask)));
    dbg_send_line(w.end_object().text());
}

void handle_timers_state(uint32_t id, const char*) {
    uint16_t values[3], targets[3];
    uint32_t modes[3], irq[3], frac[3];
    // One call fills all five arrays, so the three channels in the reply come from the same
    // snapshot.
    timers_get_snapshot(values, modes, targets, irq, frac);
    JsonWriter w = dbg_reply(id);
    w.key("timers").begin_array();
    for (int i = 0; i < 3; i++) {
        // Only the low 13 bits of the mode are shown, as four hex digits: 0xFFFF would print as
        // 1fff.
        w.begin_object().member("ch", i).member("counter", uint32_t(values[i])).key("mode").hex(modes[i] & 0x1FFFu, 4);
        w.member("target", uint32_t(targets[i])).member("irq_line", int32_t(irq[i])).member("frac", uint32_t(frac[i]));
        w.end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_dma_state(uint32_t id, const char*) {
    // Both structures are zeroed first, so a field the call doesn't fill reads as 0.
    DmaDebugState st{};
    dma_debug_get_state(&st);
    DmaOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    JsonWriter w = dbg_reply(id);
    w.key("dpcr").hex(st.dpcr).key("dicr").hex(st.dicr).key("channels").begin_array();
    for (uint32_t c = 0; c < PSX_DMA_CHANNELS; c++) {
        const DmaDebugChannel& ch = st.ch[c];
        w.begin_object().member("ch", c).key("madr").hex(ch.madr).key("bcr").hex(ch.bcr).key("chcr").hex(ch.chcr);
        w.member("active", uint32_t(ch.active)).member("remaining_words", uint32_t(ch.remaining_words));
        w.member("cycles_accum", uint32_t(ch.cycles)).end_object();
    }
    w.end_array().key("gpu_ot").begin_object();
    w.member("starts", uint64_t(ot.starts)).member("starts_dropped", uint64_t(ot.starts_dropped));
    w.member("completes", uint64_t(ot.completes)).member("cancels", uint64_t(ot.cancels));
    w.member("nodes_last", uint32_t(ot.nodes_last)).member("nodes_max", uint32_t(ot.nodes_max));
    w.member("words_last", uint32_t(ot.words_last)).member("words_max", uint32_t(ot.words_max));
    w.member("cycles_last", uint64_t(ot.cycles_last)).member("cycles_max", uint64_t(ot.cycles_max));
    w.member("active", uint32_t(ot.active)).member("nodes_whole", uint64_t(ot.whole_nodes));
    w.member("words_whole", uint64_t(ot.whole_node_words)).end_object().key("gpu_ot_chcr").begin_object();
    w.member("reads_total", uint64_t(ot.chcr_reads)).member("reads_in_walk", uint64_t(ot.chcr_reads_walk));
    w.member("cancel_ring_count", uint32_t(ot.cancel_count)).key("initiator_pc").hex(ot.initiator_pc);
    w.end_object().key("gpu_ot_cancels").begin_array();
    const uint32_t c = ot.cancel_count;
    // Only the last eight cancels are kept, while cancel_count goes on growing. With a count of
    // 11, n runs from 3 to 10, which reads slots 3 to 7 and then 0 to 2, oldest first.
    for (uint32_t n = c > 8 ? c - 8 : 0; n < c; n++) {
        const DmaOtCancel& k = ot.last_cancels[n & 7];
        w.begin_object().key("pc").hex(k.pc).key("chcr").hex(k.chcr).member("nodes", uint32_t(k.nodes));
        w.member("words", uint32_t(k.words)).member("cycles", uint32_t(k.cycles)).member("polls", uint32_t(k.polls));
        w.end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_dma_trace_dump(uint32_t id, const char* line) {
    // The limit is the size of the ring, so a request can't ask for more records than it can hold.
    const int32_t count = clamp_count(line, 256, int32_t(PSX_DMA_TRACE_RECORDS));
    const DmaTraceRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    // The lowest sequence number the ring can still hold. Until the ring has filled once, that is
    // 0.
    const uint64_t oldest = total < PSX_DMA_TRACE_RECORDS ? 0 : total - PSX_DMA_TRACE_RECORDS;
    // Begins at the newest count records: a total of 1000 with a count of 256 starts at 744. The
    // comparison keeps the unsigned subtraction from wrapping when there are fewer records than
    // asked for.
    uint64_t s0 = total > uint64_t(count) ? total - uint64_t(count) : 0;
    if (s0 < oldest) s0 = oldest;
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("oldest", oldest).key("entries").begin_array();
    uint32_t emitted = 0;
    // A null ring gives an empty list and an ok reply.
    for (uint64_t q = s0; ring && q < total; q++) {
        // The mask works as a modulo only while PSX_DMA_TRACE_RECORDS is a power of two.
        const DmaTraceRecord& r = ring[q & (PSX_DMA_TRACE_RECORDS - 1)];
        // A slot whose stored number differs doesn't hold record q and is left out. This is why
        // emitted can be lower than the count asked for.
        if (r.seq != q) continue;
        const char* kind = r.kind == 'W' ? "write" : r.kind == 'S' ? "start" : r.kind == 'C' ? "complete" : "unknown";
        w.begin_object().member("seq", uint64_t(r.seq)).member("frame", uint32_t(r.frame)).member("kind", kind);
        w.member("ch", uint32_t(r.channel)).member("words", uint32_t(r.words)).key("madr").hex(r.madr);
        w.key("bcr").hex(r.bcr).key("chcr").hex(r.chcr).key("dpcr").hex(r.dpcr).key("dicr_before").hex(r.dicr_before);
        w.key("dicr_after").hex(r.dicr_after).key("i_stat_before").hex(r.istat_before);
        w.key("i_stat_after").hex(r.istat_after).key("func").hex(r.func).key("pc").hex(r.pc).end_object();
        emitted++;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

void handle_dma_trace_clear(uint32_t id, const char*) {
    dma_debug_clear_trace();
    dbg_ok(id);
}

void handle_dma_cdrom_history(uint32_t id, const char* line) {
    const int32_t count = clamp_count(line, 256, int32_t(PSX_DMA_CD_HISTORY_RECORDS));
    // A bound left at -1, or any negative one, is open on that side.
    const int32_t flo = dbg_int_arg(line, "frame_lo", -1), fhi = dbg_int_arg(line, "frame_hi", -1);
    const bool newest = dbg_int_arg(line, "newest", 0) != 0;
    const DmaCdHistoryRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = total < PSX_DMA_CD_HISTORY_RECORDS ? 0 : total - PSX_DMA_CD_HISTORY_RECORDS;
    uint64_t s0 = oldest;
    // Moves the start to the last count records; otherwise the listing begins at the oldest. With
    // a total of 300, a count of 100 and oldest 0, it starts at 200. count < total must be tested
    // first, since the unsigned subtraction after it would wrap.
    if (newest && uint64_t(count) < total && oldest < total - uint64_t(count)) s0 = total - uint64_t(count);
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("oldest", oldest).key("entries").begin_array();
    int32_t emitted = 0;
    // Stops after count matches, so without newest a long history shows its oldest records. With
    // newest, the frame filter only sees the last count records and may leave fewer than count.
    for (uint64_t q = s0; ring && q < total && emitted < count; q++) {
        const DmaCdHistoryRecord& r = ring[q & (PSX_DMA_CD_HISTORY_RECORDS - 1)];
        if (r.seq != q) continue;
        // Both bounds are inclusive and look at the starting frame only. A transfer that starts in
        // frame 9 and ends in frame 10 is left out when frame_lo is 10.
        if ((flo >= 0 && r.frame_start < uint32_t(flo)) || (fhi >= 0 && r.frame_start > uint32_t(fhi))) continue;
        w.begin_object().member("seq", uint64_t(r.seq)).member("frame_start", uint32_t(r.frame_start));
        w.member("frame_end", uint32_t(r.frame_end)).key("start_addr").hex(r.start_addr);
        w.key("final_addr").hex(r.final_addr).member("requested_words", uint32_t(r.requested_words));
        w.member("moved_words", uint32_t(r.moved_words)).key("bcr").hex(r.bcr).key("chcr").hex(r.chcr);
        w.key("dpcr").hex(r.dpcr).key("dicr_start").hex(r.dicr_start).key("dicr_end").hex(r.dicr_end);
        w.key("i_stat_start").hex(r.istat_start).key("i_stat_end").hex(r.istat_end).key("func").hex(r.func);
        w.key("pc").hex(r.pc).member("lba", int32_t(r.lba)).member("sector_size", int32_t(r.sector_size));
        w.member("sector_read_pos_start", int32_t(r.read_pos_start));
        w.member("sector_read_pos_end", int32_t(r.read_pos_end)).key("mode").hex(r.mode, 2);
        w.member("sector_available_start", uint32_t(r.avail_start));
        w.member("sector_available_end", uint32_t(r.avail_end)).member("completed", uint32_t(r.completed));
        w.key("first_words");
        // At most 16 words are read from each of the two arrays, even if the stored count is
        // larger.
        dbg_word_array(w, r.first, r.first_count < 16 ? r.first_count : 16);
        w.key("last_words");
        dbg_word_array(w, r.last, r.last_count < 16 ? r.last_count : 16);
        w.end_object();
        emitted++;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

void handle_data_shards(uint32_t id, const char* line) {
    // The switch is handled before the statistics are printed, so the reply shows the state after
    // the change.
    dbg_switch_arg(line, "enable", ds_set_enabled);
    dbg_ok_with_members(id, dbg_printed_whole([](char* b, size_t n) { return ds_stats_json(b, n); }).c_str());
}

void handle_idle_skip(uint32_t id, const char* line) {
    const int32_t en = dbg_int_arg(line, "enable", -1);
    // Only 0 and 1 change the setting. A missing key reads as -1 and makes the request a plain
    // query, as does any other number.
    if (en == 0 || en == 1) psx_dispatch_set_idle_skip(en);
    JsonWriter w = dbg_reply(id);
    w.member("enabled", int32_t(g_idle_skip_enabled)).member("skips", uint64_t(g_idle_skip_count));
    w.member("cycles_skipped", uint64_t(g_idle_skip_cycles)).key("last_pc").hex(g_idle_skip_last_pc);
    dbg_send_line(w.member("last_quantum", uint32_t(g_idle_skip_last_quantum)).end_object().text());
}

// This system keeps no ce profile: the object is always the empty one.
std::string ce_profile_json() {
    // UINT32_MAX stands in cur_frame because 0 would be a real frame number. The members are
    // written out in full so that a client finds the same shape as in a filled profile.
    JsonWriter w;
    w.begin_object().member("cur_frame", UINT32_MAX).member("cur_entries", 0).member("cur_max_kb", 0);
    w.key("trip").begin_object().member("frame", 0).member("kb", 0);
    for (const char* k : {"base", "dealloc", "sp"}) w.key(k).hex(0, 1);
    // The first end_object closes "trip"; the frames array belongs to the outer object.
    return w.end_object().key("frames").begin_array().end_array().end_object().take();
}

void handle_ce_profile(uint32_t id, const char*) {
    dbg_send_line(dbg_reply(id).key("ce").raw(ce_profile_json()).end_object().text());
}

void handle_starv_ring(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 128);
    // The cap also bounds the vector below, which is filled before any of the reply is written.
    count = count < 1 ? 1 : count > 2048 ? 2048 : count;
    const int32_t kind = dbg_int_arg(line, "kind", -1);
    const uint64_t total = starvation_ring_total();
    // Newest back to the first miss, then listed oldest first.
    std::vector<StarvationRecord> kept;
    // q is one more than the index it reads, so the unsigned loop can end at 0 without wrapping.
    // The first record that can't be fetched ends the walk, because the ones before it are older
    // still. The total is read once, so records added later don't shift the range.
    for (uint64_t q = total; q > 0 && kept.size() < size_t(count); q--) {
        StarvationRecord r{};
        if (!starvation_ring_get(q - 1, &r)) break;
        // Only the low byte of the kind is compared, so a filter of 0x101 works like 1. The reply
        // prints the full kind, with its upper bits.
        if (kind < 0 || (r.kind & 0xFF) == uint32_t(kind & 0xFF)) kept.push_back(r);
    }
    // Entries are listed while the reply leaves 192 bytes of its budget.
    const size_t budget = (kept.size() + 2) * 160;
    JsonWriter w = dbg_reply(id);
    // returned is the number of records collected before the budget is applied, so a client should
    // take the number of listed entries from the array itself.
    w.member("total", total).member("returned", uint64_t(kept.size())).key("entries").begin_array();
    // Walks backwards because the records were collected newest first.
    for (auto it = kept.rbegin(); it != kept.rend() && w.text().size() + 192 <= budget; ++it) {
        w.begin_object().member("seq", uint64_t(it->seq)).member("kind", uint32_t(it->kind));
        w.member("cyc", uint64_t(it->cyc)).member("us", uint64_t(it->us)).key("func").hex(it->func);
        w.key("store_pc").hex(it->store_pc).member("in_exc", uint32_t(it->in_exc)).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_dispatch_stats(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    // The static hits come from the dispatcher's own counter; the misses are taken from the crash
    // trace, which keeps a total and a number of distinct ones.
    w.member("static_hits", g_dispatch_static_hits).member("miss_total", uint64_t(crash_trace_unknown_seq_get()));
    w.member("miss_unique", int32_t(crash_trace_unknown_unique_count()));
    w.member("segment_miss_total", uint64_t(psx_segment_miss_total()));
    dbg_send_line(w.member("segment_miss_unique", uint32_t(psx_segment_miss_unique())).end_object().text());
}

void handle_dispatch_check(uint32_t id, const char* line) {
    const std::string a = dbg_str_arg(line, "addr", 64);
    // Base 0 lets the prefix choose the notation: 0x80010000 is hexadecimal, 16 is decimal and 010
    // is octal 8. An empty or unreadable text gives 0.
    const uint32_t addr = uint32_t(std::strtoul(a.c_str(), nullptr, 0));
    JsonWriter w = dbg_reply(id);
    // The total is a fixed 0 and no table is searched.
    w.key("addr").hex(addr).member("found", addr == 0).member("total", 0);
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_dispatch_tail(uint32_t id, const char*) {
    // The answer is a constant empty list, so clients that ask for the tail still get the members
    // they expect.
    dbg_ok_with_members(id, "\"total\":0,\"count\":0,\"addrs\":[]", true);
}

void handle_vsync_query_hle(uint32_t id, const char* line) {
    // The three switches are independent and are handled in this order before the statistics are
    // printed, so a single request can set several and see the result.
    dbg_switch_arg(line, "enable", psx_vsync_query_hle_set_enabled);
    dbg_switch_arg(line, "horizon", psx_vsync_query_hle_set_horizon_enabled);
    dbg_switch_arg(line, "extra", psx_vsync_query_hle_set_extra_horizon_enabled);
    dbg_ok_with_members(id, dbg_printed_whole(psx_vsync_query_hle_stats_json).c_str());
}

void handle_warm_cd_route(uint32_t id, const char* line) {
    // Handled first, so the statistics below already reflect the new setting.
    dbg_switch_arg(line, "enable", cdrom_warm_route_set_enabled);
    JsonWriter w = dbg_reply(id);
    cdrom_warm_route_stats_json(w);
    // This reply ends with a line feed of its own.
    dbg_send_line(w.end_object().text() + "\n");
}
