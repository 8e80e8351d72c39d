// Serial-port traces read in place from the port's byte and interrupt rings,
// and the card-variable write trace fed by the write hook for stores into
// the card driver's kernel variables.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_sio.h"

namespace {

struct CardTraceRecord {
    uint64_t seq;
    uint32_t addr, old_value, new_value, pc, cpu_pc, ra, func, frame;
    uint8_t width, in_exc;
};

constexpr uint32_t CARD_CAP = 65536;
CardTraceRecord s_card_trace[CARD_CAP];
uint64_t s_card_trace_seq = 0;

void byte_entry(const SioTraceRecord& r, bool comma) {
    char b[400];
    std::snprintf(b, sizeof b,
                  "%s{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,\"dev_"
                  "post\":%d,\"ctrl\":\"0x%04X\","
                  "\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":"
                  "%d,\"slot1\":%d}",
                  comma ? "," : "", r.seq, r.tx, r.rx, r.mc_before, r.mc_after, r.dev_before, r.dev_after, r.ctrl,
                  r.func, r.abort, r.countdown, r.in_exception, r.game_byte, r.sr, r.parked1, r.parked2);
    debug_server_send_line(b);
}

void irq_entry(const SioIrqRecord& r, bool comma) {
    char b[400];
    std::snprintf(b, sizeof b,
                  "%s{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,\"active_"
                  "device\":%u,\"ctrl\":\"0x%04X\","
                  "\"func\":\"0x%08X\",\"counter_7514\":%u,\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                  comma ? "," : "", r.seq,
                  r.source == 1       ? "card"
                      : r.source == 2 ? "pad"
                                      : "unknown",
                  r.slot, r.delay, r.byte_seq, r.mc_state, r.active_device, r.ctrl & 0xFFFFu, r.func, r.game_byte,
                  r.istat_before, r.istat_after);
    debug_server_send_line(b);
}

int32_t clamp_count(const char* line, int32_t def) {
    const int32_t c = dbg_int_arg(line, "count", def);
    return c < 1 ? 1 : c > int32_t(SIO_TRACE_CAP) ? int32_t(SIO_TRACE_CAP) : c;
}

int32_t nonneg(const char* line, const char* key, int32_t def) {
    const int32_t v = dbg_int_arg(line, key, def);
    return v < 0 ? 0 : v;
}

}  // namespace

extern "C" void card_trace_record(uint32_t addr, uint32_t old_value, uint32_t new_value, uint8_t width) {
    const uint64_t s = s_card_trace_seq++;
    s_card_trace[s & (CARD_CAP - 1)] = CardTraceRecord{s,
                                                       addr,
                                                       old_value,
                                                       new_value,
                                                       g_debug_last_store_pc,
                                                       s_cpu ? s_cpu->pc : 0,
                                                       s_cpu ? s_cpu->gpr[31] : 0,
                                                       g_debug_current_func_addr,
                                                       uint32_t(s_frame_count),
                                                       width,
                                                       uint8_t(psx_get_in_exception() ? 1 : 0)};
}

void handle_sio_trace(uint32_t id, const char* line) {
    const SioTraceRecord* ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_trace(&ring, &index);
    const uint32_t n = uint32_t(clamp_count(line, 64)) < total ? uint32_t(clamp_count(line, 64)) : total;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", int32_t(id), total, n);
    for (uint32_t i = 0; i < n && ring; i++) byte_entry(ring[(index - n + i) & (SIO_TRACE_CAP - 1)], i != 0);
    debug_server_send_line("]}");
}

void handle_sio_trace_window(uint32_t id, const char* line) {
    int32_t seq = -1;
    if (!dbg_has_int_arg(line, "seq", &seq) || seq < 0) return dbg_error(id, "missing seq");
    const uint32_t before = uint32_t(nonneg(line, "before", 8)), after = uint32_t(nonneg(line, "after", 16));
    const SioTraceRecord* ring = nullptr;
    const uint32_t total = sio_get_trace(&ring, nullptr);
    const uint32_t oldest = total < SIO_TRACE_CAP ? 0 : total - SIO_TRACE_CAP;
    const uint32_t want_lo = before >= uint32_t(seq) ? 0 : uint32_t(seq) - before;
    const uint32_t lo = want_lo > oldest ? want_lo : oldest;
    uint64_t hi = uint64_t(uint32_t(seq)) + after;
    if (hi >= total) hi = total ? total - 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", int32_t(id),
                          total, oldest, seq);
    uint32_t emitted = 0;
    if (total && ring && hi >= lo)
        for (uint64_t s = lo; s <= hi; s++) {
            const SioTraceRecord& r = ring[s & (SIO_TRACE_CAP - 1)];
            if (r.seq != uint32_t(s)) continue;
            byte_entry(r, emitted++ != 0);
        }
    debug_server_send_fmt("],\"emitted\":%u}", emitted);
}

void handle_sio_irq_dump(uint32_t id, const char* line) {
    const SioIrqRecord* ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    const int32_t src = dbg_int_arg(line, "src", -1);
    const uint32_t c = uint32_t(clamp_count(line, 64)), n = c < total ? c : total;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%u,\"src_filter\":%d,\"entries\":[",
                          int32_t(id), total, n, src);
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < n && ring; i++) {
        const SioIrqRecord& r = ring[(index - n + i) & (SIO_IRQ_CAP - 1)];
        if (src >= 0 && r.source != uint32_t(src)) continue;
        irq_entry(r, emitted++ != 0);
    }
    debug_server_send_fmt("],\"emitted\":%u}", emitted);
}

void handle_sio_irq_window(uint32_t id, const char* line) {
    int32_t bseq = -1;
    if (!dbg_has_int_arg(line, "byte_seq", &bseq) || bseq < 0) return dbg_error(id, "missing byte_seq");
    const uint32_t before = uint32_t(nonneg(line, "before", 8)), after = uint32_t(nonneg(line, "after", 16));
    const int32_t src = dbg_int_arg(line, "src", -1);
    const SioIrqRecord* ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    const uint32_t avail = total < SIO_IRQ_CAP ? total : SIO_IRQ_CAP;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,\"entries\":[",
        int32_t(id), total, avail, bseq, src);
    uint32_t emitted = 0;
    const uint64_t top = uint64_t(uint32_t(bseq)) + after;
    for (uint32_t i = 0; i < avail && ring; i++) {
        const SioIrqRecord& r = ring[(index - avail + i) & (SIO_IRQ_CAP - 1)];
        if (r.byte_seq > top) continue;
        if (before < uint32_t(bseq) && r.byte_seq < uint32_t(bseq) - before) continue;
        if (src >= 0 && r.source != uint32_t(src)) continue;
        irq_entry(r, emitted++ != 0);
    }
    debug_server_send_fmt("],\"emitted\":%u}", emitted);
}

void handle_card_trace_dump(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 200);
    if (count > int32_t(CARD_CAP)) count = int32_t(CARD_CAP);
    uint64_t lo = 0, hi = 0xFFFFFFFFu;
    const bool filtered = dbg_u64_arg(line, "addr_lo", &lo) | dbg_u64_arg(line, "addr_hi", &hi);
    const uint64_t total = s_card_trace_seq, held = total < CARD_CAP ? total : CARD_CAP;
    std::string s;
    char b[400];
    std::snprintf(b, sizeof b,
                  "{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"count\":%d,\"filtered\":%d,\"entries\":[",
                  int32_t(id), total, count, filtered ? 1 : 0);
    s += b;
    int32_t printed = 0;
    const uint64_t from = filtered
        ? total - held
        : total - (uint64_t(count > 0 ? count : 0) < held ? uint64_t(count > 0 ? count : 0) : held);
    for (uint64_t q = from; q < total && printed < count && s.size() <= 0x1FFE00; q++) {
        const CardTraceRecord& r = s_card_trace[q & (CARD_CAP - 1)];
        if (filtered && (r.addr < lo || r.addr >= hi)) continue;
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%" PRIu64
                      ",\"phys\":\"0x%05X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"w\":%u,\"pc\":\"0x%08X\",\"cpu_"
                      "pc\":\"0x%08X\","
                      "\"ra\":\"0x%08X\",\"func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                      printed ? "," : "", r.seq, r.addr, r.old_value, r.new_value, r.width, r.pc, r.cpu_pc, r.ra,
                      r.func, r.in_exc, r.frame);
        s += b;
        printed++;
    }
    s += "]}\n";
    debug_server_send_line(s.c_str());
}

void handle_sio_empty_trace(uint32_t id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", int32_t(id));
    debug_server_send_line("]}");
}

void handle_sio_empty_window(uint32_t id, const char* line) {
    int32_t bseq = -1;
    if (!dbg_has_int_arg(line, "byte_seq", &bseq) || bseq < 0) return dbg_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[",
                          int32_t(id), bseq);
    debug_server_send_line("],\"emitted\":0}");
}

void handle_chain_trace(uint32_t id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", int32_t(id));
}

void handle_sio_ctrl_reg_clear(uint32_t id, const char*) { dbg_ok(id); }
