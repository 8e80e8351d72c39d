// MDEC, movie and CD-ROM timing commands: the picture decoder's state and
// event trace, the movie counters, and the controller's per-sector timing
// records, all read through the devices' getters.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "debug/server/debug_internal.h"
#include "psx_cdrom_debug.h"
#include "psx_mdec.h"
#include "psx_sio.h"

// Each handler answers one debug request: it reads device state, builds the JSON reply with
// dbg_reply and JsonWriter, and hands the text to dbg_send_line. Decoder state arrives as one
// filled structure, while the two histories are walked by sequence number, with total one past the
// newest record. Both history commands clamp their limits before reading, so a request without
// arguments still gets a bounded reply. Clearing the decoder's trace is the one change a handler
// asks for.
extern "C" int32_t g_auto_skip_fmv;

void handle_mdec_state(uint32_t id, const char*) {
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    JsonWriter w = dbg_reply(id);
    w.key("command").hex(s.command);
    const std::pair<const char*, uint32_t> head[] = {{"expected_halfwords", s.expected}, {"input_count", s.received},
                                                     {"output_size", s.out_len},         {"output_pos", s.out_pos},
                                                     {"output_depth", s.depth},          {"output_signed", s.is_signed},
                                                     {"output_bit15", s.bit15},          {"busy", s.busy},
                                                     {"input_full", s.reserved},         {"enable_dma_in", s.in_req},
                                                     {"enable_dma_out", s.out_req}};
    for (const auto& [name, v] : head) w.member(name, v);
    w.key("last_status").hex(s.last_status);
    const std::pair<const char*, uint32_t> decode[] = {
        {"decode_macroblocks", s.macroblocks}, {"decode_blocks", s.blocks_started},   {"decode_stop_reason", s.result},
        {"decode_input_pos", s.consumed},      {"decode_input_end", s.given},         {"dma_in_words", s.in_dma_words},
        {"dma_out_words", s.out_words_read},   {"dma_read_underflows", s.empty_reads}};
    for (const auto& [name, v] : decode) w.member(name, v);
    dbg_send_line(w.member("trace_total", uint64_t(mdec_debug_get_event_total())).end_object().text());
}

namespace {

// Kinds are numbered from 1, so kind 1 gives reset and kind 11 gives read_underflow. Zero and
// anything above 11 give unknown, which keeps the index inside the table; a new kind needs both a
// name and a higher bound.
const char* mdec_event_kind(uint32_t k) {
    static const char* const names[] = {"reset",       "ctrl_write",     "cmd_begin",     "cmd_done",
                                        "decode_done", "dma_in_start",   "dma_in_end",    "dma_out_start",
                                        "dma_out_end", "output_drained", "read_underflow"};
    return k >= 1 && k <= 11 ? names[k - 1] : "unknown";
}

}  // namespace

void handle_mdec_trace(uint32_t id, const char* line) {
    const uint64_t total = mdec_debug_get_event_total();
    // Only the last 4096 events count as held: total 5000 makes 904 the oldest. Below 4096 the
    // result is 0, because the unsigned subtraction would wrap.
    const uint64_t oldest = total >= 4096 ? total - 4096 : 0;
    uint64_t lo = total >= 256 ? total - 256 : 0, hi = total;
    dbg_u64_arg(line, "seq_lo", &lo);
    // A start older than the held events moves up to oldest, and a requested end past total moves
    // down to it. The range excludes seq_hi, so a start at or past the end gives an empty array.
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
    // count limits the copy and the window filters afterwards, so looking further back needs a
    // larger count: with total 5000 and count 256, only events 4744 to 4999 can appear whatever
    // seq_lo says. The cap below keeps the loop inside the vector.
    uint32_t c = mdec_debug_copy_events(ev.data(), uint32_t(count));
    if (c > uint32_t(count)) c = uint32_t(count);
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("oldest", oldest).member("seq_lo", lo).member("seq_hi", hi);
    w.key("entries").begin_array();
    // The decoder copies its newest records; the window keeps those asked for.
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < c; i++) {
        const MdecDebugEvent& e = ev[i];
        if (e.seq < lo || e.seq >= hi) continue;
        w.begin_object().member("seq", uint64_t(e.seq)).member("frame", uint32_t(e.frame));
        w.member("kind", mdec_event_kind(e.kind)).member("value", uint32_t(e.value)).key("command").hex(e.command);
        w.member("input_count", uint32_t(e.input_count)).member("expected_halfwords", uint32_t(e.expected_halfwords));
        w.member("output_size", uint32_t(e.output_size)).member("output_pos", uint32_t(e.output_pos));
        w.member("macroblocks", uint32_t(e.macroblocks)).member("blocks", uint32_t(e.blocks));
        w.member("stop_reason", uint32_t(e.stop_reason)).member("underruns", uint32_t(e.underruns)).end_object();
        emitted++;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

void handle_mdec_trace_clear(uint32_t id, const char*) {
    mdec_debug_clear();
    dbg_ok(id);
}

void handle_fmv_state(uint32_t id, const char*) {
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    JsonWriter w = dbg_reply(id);
    // config_path, fmv_skip_no_xa_hold, both fmv_skip hex members and cd_irq_delivered are
    // constants, so they carry no information about the running movie.
    w.member("config_path", "(null)")
        .member("auto_skip_fmv", int32_t(g_auto_skip_fmv))
        .member("fmv_skip_no_xa_hold", 0);
    w.key("fmv_skip_total_table").hex(0).key("fmv_skip_movie_id").hex(0);
    w.member("mdec_decode_count", uint32_t(mdec_get_decode_count()))
        .member("mdec_decode_macroblocks", uint32_t(s.macroblocks));
    w.member("mdec_dma_out_words", uint32_t(s.out_words_read))
        .member("xa_stream_active", int32_t(cdrom_xa_stream_active()));
    w.member("cd_dataready_fires", uint64_t(cdrom_get_dataready_fires())).member("cd_irq_delivered", 0);
    dbg_send_line(w.key("pad1").hex(unsigned(sio_get_pad_buttons()), 4).end_object().text());
}

void handle_cdrom_timing_dump(uint32_t id, const char* line) {
    int32_t tail = dbg_int_arg(line, "tail", 1024);
    tail = tail < 1 ? 1 : tail > 4096 ? 4096 : tail;
    // Either limit may be given alone, and a negative one leaves its side open. Both are
    // inclusive: 100 and 100 keep sector 100 alone.
    const int32_t lo = dbg_int_arg(line, "lba_lo", -1), hi = dbg_int_arg(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    JsonWriter w = dbg_reply(id);
    w.member("total", total).key("entries").begin_array();
    // Begins min(tail, total) records before the end and runs oldest to newest: total 5000 with
    // tail 1024 starts at 3976, total 300 at 0. Taking the smaller keeps the subtraction from
    // wrapping.
    for (uint64_t q = total - (uint64_t(tail) < total ? uint64_t(tail) : total); q < total; q++) {
        CdromTimingRecord r{};
        // A record that cannot be fetched is skipped. The sector filter also runs after the tail
        // is chosen, so the reply may hold fewer entries than tail.
        if (!cdrom_timing_record(q, &r)) continue;
        if ((lo >= 0 && r.lba < lo) || (hi >= 0 && r.lba > hi)) continue;
        w.begin_object()
            .member("seq", uint64_t(r.seq))
            .member("lba", int32_t(r.lba))
            .member("frame", uint32_t(r.frame));
        w.member("due", uint64_t(r.scheduled))
            .member("buffer", uint64_t(r.actual))
            .member("irq_arm", uint64_t(r.armed));
        w.member("intc", uint64_t(r.exposed));
        const char* flags[6] = {"data", "dma", "pended", "lost", "irq_armed", "intc_seen"};
        // Bit b goes with name b, lowest first, so flags 0x05 gives data 1, dma 0, pended 1 and
        // zeros for the rest. The order of the names must follow the record's bits.
        for (uint32_t b = 0; b < 6; b++) w.member(flags[b], (r.flags >> b) & 1u);
        w.end_object();
    }
    // An empty line ends this reply, as it always has.
    dbg_send_line(w.end_array().end_object().text() + "\n");
}
