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

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "\"0x%08X\"", v);
    return b;
}

int32_t clamp_count(const char* line, int32_t def, int32_t max) {
    const int32_t c = dbg_int_arg(line, "count", def);
    return c < 1 ? 1 : c > max ? max : c;
}

}  // namespace

void handle_irq_state(uint32_t id, const char*) {
    const uint32_t sr = s_cpu ? s_cpu->cop0[PSX_COP0_SR] : 0;
    JsonWriter w = dbg_reply(id);
    w.key("i_stat").hex(i_stat).key("i_mask").hex(i_mask).key("pending").hex(i_stat & i_mask).key("cop0_sr").hex(sr);
    w.member("IEc", sr & 1).member("IM2", (sr >> 10) & 1).member("BEV", (sr >> 22) & 1);
    w.key("dpcr").hex(dma_get_dpcr()).key("dicr").hex(dma_get_dicr());
    dbg_send_line(w.end_object().text());
}

void handle_vblank_rate(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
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
    w.member("timers", uint32_t(timers_cycles_to_irq())).member("cdrom", uint32_t(cdrom_cycles_to_irq(i_mask)));
    w.member("dma", uint32_t(dma_cycles_to_irq())).member("sio", uint32_t(sio_cycles_to_irq(i_mask)));
    dbg_send_line(w.end_object().text());
}

void handle_timers_state(uint32_t id, const char*) {
    uint16_t values[3], targets[3];
    uint32_t modes[3], irq[3], frac[3];
    timers_get_snapshot(values, modes, targets, irq, frac);
    std::string s = "{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true,\"timers\":[";
    for (int i = 0; i < 3; i++) {
        char b[160];
        std::snprintf(b, sizeof b,
                      "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}",
                      i ? "," : "", i, values[i], modes[i] & 0x1FFFu, targets[i], int32_t(irq[i]), frac[i]);
        s += b;
    }
    debug_server_send_line((s + "]}").c_str());
}

void handle_dma_state(uint32_t id, const char*) {
    DmaDebugState st{};
    dma_debug_get_state(&st);
    DmaOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    std::string s = "{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true,\"dpcr\":" + hex8(st.dpcr) +
        ",\"dicr\":" + hex8(st.dicr) + ",\"channels\":[";
    char b[512];
    for (uint32_t c = 0; c < PSX_DMA_CHANNELS; c++) {
        const DmaDebugChannel& ch = st.ch[c];
        std::snprintf(b, sizeof b,
                      "%s{\"ch\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
                      "\"remaining_words\":%u,"
                      "\"cycles_accum\":%u}",
                      c ? "," : "", c, ch.madr, ch.bcr, ch.chcr, ch.active, ch.remaining_words, ch.cycles);
        s += b;
    }
    std::snprintf(b, sizeof b,
                  "],\"gpu_ot\":{\"starts\":%" PRIu64 ",\"starts_dropped\":%" PRIu64 ",\"completes\":%" PRIu64
                  ",\"cancels\":%" PRIu64
                  ",\"nodes_last\":%u,\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%" PRIu64
                  ",\"cycles_max\":%" PRIu64 ",\"active\":%u,\"nodes_whole\":%" PRIu64 ",\"words_whole\":%" PRIu64
                  "},\"gpu_ot_chcr\":{\"reads_total\":%" PRIu64 ",\"reads_in_walk\":%" PRIu64
                  ",\"cancel_ring_count\":%u,"
                  "\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
                  ot.starts, ot.starts_dropped, ot.completes, ot.cancels, ot.nodes_last, ot.nodes_max, ot.words_last,
                  ot.words_max, ot.cycles_last, ot.cycles_max, ot.active, ot.whole_nodes, ot.whole_node_words,
                  ot.chcr_reads, ot.chcr_reads_walk, ot.cancel_count, ot.initiator_pc);
    s += b;
    const uint32_t c = ot.cancel_count;
    for (uint32_t n = c > 8 ? c - 8 : 0; n < c; n++) {
        const DmaOtCancel& k = ot.last_cancels[n & 7];
        std::snprintf(b, sizeof b,
                      "%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
                      n > (c > 8 ? c - 8 : 0) ? "," : "", k.pc, k.chcr, k.nodes, k.words, k.cycles, k.polls);
        s += b;
    }
    debug_server_send_line((s + "]}").c_str());
}

void handle_dma_trace_dump(uint32_t id, const char* line) {
    const int32_t count = clamp_count(line, 256, int32_t(PSX_DMA_TRACE_RECORDS));
    const DmaTraceRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    const uint64_t oldest = total < PSX_DMA_TRACE_RECORDS ? 0 : total - PSX_DMA_TRACE_RECORDS;
    uint64_t s0 = total > uint64_t(count) ? total - uint64_t(count) : 0;
    if (s0 < oldest) s0 = oldest;
    std::string s = "{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true,\"total\":" + std::to_string(total) +
        ",\"oldest\":" + std::to_string(oldest) + ",\"entries\":[";
    uint32_t emitted = 0;
    for (uint64_t q = s0; ring && q < total; q++) {
        const DmaTraceRecord& r = ring[q & (PSX_DMA_TRACE_RECORDS - 1)];
        if (r.seq != q) continue;
        const char* kind = r.kind == 'W' ? "write" : r.kind == 'S' ? "start" : r.kind == 'C' ? "complete" : "unknown";
        char b[512];
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%" PRIu64
                      ",\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\","
                      "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
                      "\"i_stat_before\":\"0x%08X\","
                      "\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                      emitted ? "," : "", r.seq, r.frame, kind, r.channel, r.words, r.madr, r.bcr, r.chcr, r.dpcr,
                      r.dicr_before, r.dicr_after, r.istat_before, r.istat_after, r.func, r.pc);
        s += b;
        emitted++;
    }
    debug_server_send_line((s + "],\"emitted\":" + std::to_string(emitted) + "}").c_str());
}

void handle_dma_trace_clear(uint32_t id, const char*) {
    dma_debug_clear_trace();
    dbg_ok(id);
}

void handle_dma_cdrom_history(uint32_t id, const char* line) {
    const int32_t count = clamp_count(line, 256, int32_t(PSX_DMA_CD_HISTORY_RECORDS));
    const int32_t flo = dbg_int_arg(line, "frame_lo", -1), fhi = dbg_int_arg(line, "frame_hi", -1);
    const bool newest = dbg_int_arg(line, "newest", 0) != 0;
    const DmaCdHistoryRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = total < PSX_DMA_CD_HISTORY_RECORDS ? 0 : total - PSX_DMA_CD_HISTORY_RECORDS;
    uint64_t s0 = oldest;
    if (newest && uint64_t(count) < total && oldest < total - uint64_t(count)) s0 = total - uint64_t(count);
    std::string s = "{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true,\"total\":" + std::to_string(total) +
        ",\"oldest\":" + std::to_string(oldest) + ",\"entries\":[";
    int32_t emitted = 0;
    for (uint64_t q = s0; ring && q < total && emitted < count; q++) {
        const DmaCdHistoryRecord& r = ring[q & (PSX_DMA_CD_HISTORY_RECORDS - 1)];
        if (r.seq != q) continue;
        if ((flo >= 0 && r.frame_start < uint32_t(flo)) || (fhi >= 0 && r.frame_start > uint32_t(fhi))) continue;
        char b[768];
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%" PRIu64
                      ",\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
                      "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%"
                      "08X\",\"dicr_start\":\"0x%08X\","
                      "\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\",\"func\":\"0x%"
                      "08X\",\"pc\":\"0x%08X\",\"lba\":%d,"
                      "\"sector_size\":%d,\"sector_read_pos_start\":%d,\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\","
                      "\"sector_available_start\":%u,\"sector_available_end\":%u,\"completed\":%u",
                      emitted ? "," : "", r.seq, r.frame_start, r.frame_end, r.start_addr, r.final_addr,
                      r.requested_words, r.moved_words, r.bcr, r.chcr, r.dpcr, r.dicr_start, r.dicr_end, r.istat_start,
                      r.istat_end, r.func, r.pc, r.lba, r.sector_size, r.read_pos_start, r.read_pos_end, r.mode,
                      r.avail_start, r.avail_end, r.completed);
        s += b;
        s += ",\"first_words\":[";
        for (uint32_t i = 0; i < r.first_count && i < 16; i++) s += (i ? "," : "") + hex8(r.first[i]);
        s += "],\"last_words\":[";
        for (uint32_t i = 0; i < r.last_count && i < 16; i++) s += (i ? "," : "") + hex8(r.last[i]);
        s += "]}";
        emitted++;
    }
    debug_server_send_line((s + "],\"emitted\":" + std::to_string(emitted) + "}").c_str());
}

// ---- Machine-core counters ----

void handle_data_shards(uint32_t id, const char* line) {
    dbg_switch_arg(line, "enable", ds_set_enabled);
    dbg_ok_with_members(id, dbg_printed_whole([](char* b, size_t n) { return ds_stats_json(b, n); }).c_str());
}

void handle_idle_skip(uint32_t id, const char* line) {
    const int32_t en = dbg_int_arg(line, "enable", -1);
    if (en == 0 || en == 1) psx_dispatch_set_idle_skip(en);
    JsonWriter w = dbg_reply(id);
    w.member("enabled", int32_t(g_idle_skip_enabled)).member("skips", uint64_t(g_idle_skip_count));
    w.member("cycles_skipped", uint64_t(g_idle_skip_cycles)).key("last_pc").hex(g_idle_skip_last_pc);
    dbg_send_line(w.member("last_quantum", uint32_t(g_idle_skip_last_quantum)).end_object().text());
}

// This system keeps no ce profile: the object is always the empty one.
std::string ce_profile_json() {
    JsonWriter w;
    w.begin_object().member("cur_frame", UINT32_MAX).member("cur_entries", 0).member("cur_max_kb", 0);
    w.key("trip").begin_object().member("frame", 0).member("kb", 0);
    for (const char* k : {"base", "dealloc", "sp"}) w.key(k).hex(0, 1);
    return w.end_object().key("frames").begin_array().end_array().end_object().take();
}

void handle_ce_profile(uint32_t id, const char*) {
    dbg_send_line(dbg_reply(id).key("ce").raw(ce_profile_json()).end_object().text());
}

void handle_starv_ring(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 128);
    count = count < 1 ? 1 : count > 2048 ? 2048 : count;
    const int32_t kind = dbg_int_arg(line, "kind", -1);
    const uint64_t total = starvation_ring_total();
    // Newest back to the first miss, then listed oldest first.
    std::vector<StarvationRecord> kept;
    for (uint64_t q = total; q > 0 && kept.size() < size_t(count); q--) {
        StarvationRecord r{};
        if (!starvation_ring_get(q - 1, &r)) break;
        if (kind < 0 || (r.kind & 0xFF) == uint32_t(kind & 0xFF)) kept.push_back(r);
    }
    std::string s;
    const size_t budget = (kept.size() + 2) * 160;
    s.reserve(budget);
    char b[192];
    std::snprintf(b, sizeof b, "{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"returned\":%zu,\"entries\":[",
                  int32_t(id), total, kept.size());
    s += b;
    bool first = true;
    for (auto it = kept.rbegin(); it != kept.rend() && s.size() + 192 <= budget; ++it) {
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%" PRIu64 ",\"kind\":%u,\"cyc\":%" PRIu64 ",\"us\":%" PRIu64
                      ",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"in_exc\":%u}",
                      first ? "" : ",", it->seq, it->kind, it->cyc, it->us, it->func, it->store_pc, it->in_exc);
        s += b;
        first = false;
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

void handle_dispatch_stats(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.member("static_hits", 0).member("miss_total", uint64_t(crash_trace_unknown_seq_get()));
    w.member("miss_unique", int32_t(crash_trace_unknown_unique_count()));
    w.member("segment_miss_total", uint64_t(psx_segment_miss_total()));
    dbg_send_line(w.member("segment_miss_unique", uint32_t(psx_segment_miss_unique())).end_object().text());
}

void handle_dispatch_check(uint32_t id, const char* line) {
    const std::string a = dbg_str_arg(line, "addr", 64);
    const uint32_t addr = uint32_t(std::strtoul(a.c_str(), nullptr, 0));
    JsonWriter w = dbg_reply(id);
    w.key("addr").hex(addr).member("found", addr == 0).member("total", 0);
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_dispatch_tail(uint32_t id, const char*) {
    dbg_ok_with_members(id, "\"total\":0,\"count\":0,\"addrs\":[]", true);
}

void handle_vsync_query_hle(uint32_t id, const char* line) {
    dbg_switch_arg(line, "enable", psx_vsync_query_hle_set_enabled);
    dbg_switch_arg(line, "horizon", psx_vsync_query_hle_set_horizon_enabled);
    dbg_switch_arg(line, "extra", psx_vsync_query_hle_set_extra_horizon_enabled);
    dbg_ok_with_members(id, dbg_printed_whole(psx_vsync_query_hle_stats_json).c_str());
}

void handle_warm_cd_route(uint32_t id, const char* line) {
    dbg_switch_arg(line, "enable", cdrom_warm_route_set_enabled);
    JsonWriter w = dbg_reply(id);
    cdrom_warm_route_stats_json(w);
    // This reply ends with a line feed of its own.
    dbg_send_line(w.end_object().text() + "\n");
}
