// MDEC, movie and CD-ROM timing commands: the picture decoder's state and
// event trace, the movie counters, and the controller's per-sector timing
// records, all read through the devices' getters.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "debug/server/debug_internal.h"
#include "psx_cdrom_debug.h"
#include "psx_mdec.h"
#include "psx_sio.h"

extern "C" int32_t g_auto_skip_fmv;

void handle_mdec_state(uint32_t id, const char*) {
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
        "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
        "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,\"decode_"
        "blocks\":%u,"
        "\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,\"dma_in_words\":%u,\"dma_out_"
        "words\":%u,"
        "\"dma_read_underflows\":%u,\"trace_total\":%" PRIu64 "}",
        int32_t(id), s.command, s.expected, s.received, s.out_len, s.out_pos, s.depth, s.is_signed, s.bit15, s.busy,
        s.reserved, s.in_req, s.out_req, s.last_status, s.macroblocks, s.blocks_started, s.result, s.consumed, s.given,
        s.in_dma_words, s.out_words_read, s.empty_reads, mdec_debug_get_event_total());
}

namespace {

const char* mdec_event_kind(uint32_t k) {
    static const char* const names[] = {"reset",       "ctrl_write",     "cmd_begin",     "cmd_done",
                                        "decode_done", "dma_in_start",   "dma_in_end",    "dma_out_start",
                                        "dma_out_end", "output_drained", "read_underflow"};
    return k >= 1 && k <= 11 ? names[k - 1] : "unknown";
}

}  // namespace

void handle_mdec_trace(uint32_t id, const char* line) {
    const uint64_t total = mdec_debug_get_event_total();
    const uint64_t oldest = total >= 4096 ? total - 4096 : 0;
    uint64_t lo = total >= 256 ? total - 256 : 0, hi = total;
    dbg_u64_arg(line, "seq_lo", &lo);
    if (lo < oldest) lo = oldest;
    if (dbg_u64_arg(line, "seq_hi", &hi) && hi > total) hi = total;
    int32_t count = dbg_int_arg(line, "count", 256);
    count = count < 1 ? 1 : count > 4096 ? 4096 : count;
    std::vector<MdecDebugEvent> ev;
    try {
        ev.resize(size_t(count));
    } catch (...) {
        dbg_error(id, "oom");
        return;
    }
    uint32_t c = mdec_debug_copy_events(ev.data(), uint32_t(count));
    if (c > uint32_t(count)) c = uint32_t(count);
    std::string m;
    dbg_appendf(m,
                "{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"seq_lo\":%" PRIu64
                ",\"seq_hi\":%" PRIu64 ",\"entries\":[",
                int32_t(id), total, oldest, lo, hi);
    // The decoder copies its newest records; the window keeps those asked for.
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < c; i++) {
        const MdecDebugEvent& e = ev[i];
        if (e.seq < lo || e.seq >= hi) continue;
        dbg_appendf(m,
                    "%s{\"seq\":%" PRIu64
                    ",\"frame\":%u,\"kind\":\"%s\",\"value\":%u,\"command\":\"0x%08X\",\"input_count\":%u,"
                    "\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,\"blocks\":%u,"
                    "\"stop_reason\":%u,\"underruns\":%u}",
                    emitted ? "," : "", e.seq, e.frame, mdec_event_kind(e.kind), e.value, e.command, e.input_count,
                    e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks, e.blocks, e.stop_reason,
                    e.underruns);
        emitted++;
    }
    dbg_appendf(m, "],\"emitted\":%u}", emitted);
    debug_server_send_line(m.c_str());
}

void handle_mdec_trace_clear(uint32_t id, const char*) {
    mdec_debug_clear();
    dbg_ok(id);
}

void handle_fmv_state(uint32_t id, const char*) {
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"(null)\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":0,"
        "\"fmv_skip_total_table\":\"0x00000000\",\"fmv_skip_movie_id\":\"0x00000000\",\"mdec_decode_count\":%u,"
        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,\"cd_dataready_fires\":"
        "%" PRIu64 ",\"cd_irq_delivered\":0,\"pad1\":\"0x%04X\"}",
        int32_t(id), g_auto_skip_fmv, mdec_get_decode_count(), s.macroblocks, s.out_words_read,
        cdrom_xa_stream_active(), cdrom_get_dataready_fires(), unsigned(sio_get_pad_buttons()));
}

void handle_cdrom_timing_dump(uint32_t id, const char* line) {
    int32_t tail = dbg_int_arg(line, "tail", 1024);
    tail = tail < 1 ? 1 : tail > 4096 ? 4096 : tail;
    const int32_t lo = dbg_int_arg(line, "lba_lo", -1), hi = dbg_int_arg(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"entries\":[", int32_t(id), total);
    bool first = true;
    for (uint64_t q = total - (uint64_t(tail) < total ? uint64_t(tail) : total); q < total; q++) {
        CdromTimingRecord r{};
        if (!cdrom_timing_record(q, &r)) continue;
        if ((lo >= 0 && r.lba < lo) || (hi >= 0 && r.lba > hi)) continue;
        debug_server_send_fmt("%s{\"seq\":%" PRIu64 ",\"lba\":%d,\"frame\":%u,\"due\":%" PRIu64 ",\"buffer\":%" PRIu64
                              ",\"irq_arm\":%" PRIu64 ",\"intc\":%" PRIu64
                              ",\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}",
                              first ? "" : ",", r.seq, r.lba, r.frame, r.scheduled, r.actual, r.armed, r.exposed,
                              r.flags & 1u, (r.flags >> 1) & 1u, (r.flags >> 2) & 1u, (r.flags >> 3) & 1u,
                              (r.flags >> 4) & 1u, (r.flags >> 5) & 1u);
        first = false;
    }
    debug_server_send_line("]}\n");
}
