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

// Turns trace rings into JSON replies for debug commands. The serial-port handlers borrow the
// port's own byte and interrupt rings, pick a run of records by count or by sequence number, and
// format them with byte_entry and irq_entry. The card trace is kept here instead:
// card_trace_record appends to s_card_trace and handle_card_trace_dump reads it back, both finding
// a slot by masking the sequence number, so the counter and the ring have to stay in step. The
// remaining handlers give fixed replies and touch no ring.
struct CardTraceRecord {
    uint64_t seq;
    uint32_t addr, old_value, new_value, pc, cpu_pc, ra, func, frame;
    uint8_t width, in_exc;
};

// Must stay a power of two, because slots are found by masking with CARD_CAP - 1. Write 65536
// therefore lands in slot 0 again and replaces the oldest record.
constexpr uint32_t CARD_CAP = 65536;
CardTraceRecord s_card_trace[CARD_CAP];
uint64_t s_card_trace_seq = 0;

void byte_entry(JsonWriter& w, const SioTraceRecord& r) {
    w.begin_object().member("seq", r.seq).key("tx").hex(r.tx, 2).key("rx").hex(r.rx, 2);
    w.member("mc_pre", int32_t(r.mc_before)).member("mc_post", int32_t(r.mc_after));
    w.member("dev_pre", int32_t(r.dev_before)).member("dev_post", int32_t(r.dev_after)).key("ctrl").hex(r.ctrl, 4);
    w.key("func").hex(r.func).member("abort", int32_t(r.abort)).member("irq_cd", int32_t(r.countdown));
    w.member("in_exc", int32_t(r.in_exception)).member("ctr", int32_t(r.game_byte)).key("sr").hex(r.sr);
    w.member("slot0", int32_t(r.parked1)).member("slot1", int32_t(r.parked2)).end_object();
}

void irq_entry(JsonWriter& w, const SioIrqRecord& r) {
    const char* src = r.source == 1 ? "card" : r.source == 2 ? "pad" : "unknown";
    w.begin_object().member("seq", r.seq).member("src", src).member("slot", r.slot).member("delay", r.delay);
    w.member("byte_seq", r.byte_seq).member("mc_state", r.mc_state).member("active_device", r.active_device);
    // The control word is cut to its low 16 bits to match the four hex digits asked for.
    w.key("ctrl").hex(r.ctrl & 0xFFFFu, 4).key("func").hex(r.func).member("counter_7514", r.game_byte);
    w.key("i_stat_before").hex(r.istat_before).key("i_stat_after").hex(r.istat_after).end_object();
}

// Brings the requested count into 1 to SIO_TRACE_CAP, so zero or a negative value gives one entry.
// The callers still limit the result to the number of records made.
int32_t clamp_count(const char* line, int32_t def) {
    const int32_t c = dbg_int_arg(line, "count", def);
    return c < 1 ? 1 : c > int32_t(SIO_TRACE_CAP) ? int32_t(SIO_TRACE_CAP) : c;
}

// Without the floor at 0, a negative value would turn into a huge unsigned window in the callers'
// casts.
int32_t nonneg(const char* line, const char* key, int32_t def) {
    const int32_t v = dbg_int_arg(line, key, def);
    return v < 0 ? 0 : v;
}

}  // namespace

// Takes the next sequence number and overwrites the slot it masks to. The CPU fields are 0 while
// s_cpu is null. The rest of the context is read from debug globals as they stand, so the call
// belongs inside the handling of the store itself.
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
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("count", n).key("entries").begin_array();
    // index is one past the newest record, so the walk starts n slots back and runs oldest to
    // newest. The unsigned subtraction may pass below zero and the mask brings it round: index 3
    // and n 5 start at slot SIO_TRACE_CAP - 2.
    for (uint32_t i = 0; i < n && ring; i++) byte_entry(w, ring[(index - n + i) & (SIO_TRACE_CAP - 1)]);
    dbg_send_line(w.end_array().end_object().text());
}

void handle_sio_trace_window(uint32_t id, const char* line) {
    int32_t seq = -1;
    if (!dbg_has_int_arg(line, "seq", &seq) || seq < 0) return dbg_error(id, "missing seq");
    const uint32_t before = uint32_t(nonneg(line, "before", 8)), after = uint32_t(nonneg(line, "after", 16));
    const SioTraceRecord* ring = nullptr;
    const uint32_t total = sio_get_trace(&ring, nullptr);
    // Records more than a ring length back have been overwritten, so the window's low end is
    // raised to this number.
    const uint32_t oldest = total < SIO_TRACE_CAP ? 0 : total - SIO_TRACE_CAP;
    const uint32_t want_lo = before >= uint32_t(seq) ? 0 : uint32_t(seq) - before;
    const uint32_t lo = want_lo > oldest ? want_lo : oldest;
    // Summed in 64 bits so that a large after cannot wrap. With total 100, seq 98, before 8 and
    // after 16, lo is 90 and hi drops from 114 to 99, giving ten entries.
    uint64_t hi = uint64_t(uint32_t(seq)) + after;
    if (hi >= total) hi = total ? total - 1 : 0;
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("oldest", oldest).member("seq", seq).key("entries").begin_array();
    uint32_t emitted = 0;
    // An empty trace leaves hi at 0, which would look like record 0, hence the test of total. A
    // seq far past the end makes hi smaller than lo and gives no entries.
    if (total && ring && hi >= lo)
        for (uint64_t s = lo; s <= hi; s++) {
            const SioTraceRecord& r = ring[s & (SIO_TRACE_CAP - 1)];
            if (r.seq != uint32_t(s)) continue;
            byte_entry(w, r);
            emitted++;
        }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

void handle_sio_irq_dump(uint32_t id, const char* line) {
    const SioIrqRecord* ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    const int32_t src = dbg_int_arg(line, "src", -1);
    const uint32_t c = uint32_t(clamp_count(line, 64)), n = c < total ? c : total;
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("shown", n).member("src_filter", src).key("entries").begin_array();
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < n && ring; i++) {
        const SioIrqRecord& r = ring[(index - n + i) & (SIO_IRQ_CAP - 1)];
        // The filter runs inside the newest n records, so emitted can be lower than shown. A
        // negative src turns it off.
        if (src >= 0 && r.source != uint32_t(src)) continue;
        irq_entry(w, r);
        emitted++;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

// Selects by the byte number stored in the interrupt record, not by the interrupt's own sequence,
// so the records held are scanned from the oldest on. byte_seq 100 with the default window keeps
// 92 to 116.
void handle_sio_irq_window(uint32_t id, const char* line) {
    int32_t bseq = -1;
    if (!dbg_has_int_arg(line, "byte_seq", &bseq) || bseq < 0) return dbg_error(id, "missing byte_seq");
    const uint32_t before = uint32_t(nonneg(line, "before", 8)), after = uint32_t(nonneg(line, "after", 16));
    const int32_t src = dbg_int_arg(line, "src", -1);
    const SioIrqRecord* ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    const uint32_t avail = total < SIO_IRQ_CAP ? total : SIO_IRQ_CAP;
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("available", avail).member("byte_seq", bseq).member("src_filter", src);
    w.key("entries").begin_array();
    uint32_t emitted = 0;
    const uint64_t top = uint64_t(uint32_t(bseq)) + after;
    for (uint32_t i = 0; i < avail && ring; i++) {
        const SioIrqRecord& r = ring[(index - avail + i) & (SIO_IRQ_CAP - 1)];
        if (r.byte_seq > top) continue;
        // When before reaches back to 0 or further there is no lower bound; testing that first
        // keeps the subtraction from wrapping.
        if (before < uint32_t(bseq) && r.byte_seq < uint32_t(bseq) - before) continue;
        if (src >= 0 && r.source != uint32_t(src)) continue;
        irq_entry(w, r);
        emitted++;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

// Without an address bound the newest count records are given; with one, the scan starts at the
// oldest record held and stops after count matches. Both run oldest first, and a count of 0 or
// less prints none.
void handle_card_trace_dump(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 200);
    if (count > int32_t(CARD_CAP)) count = int32_t(CARD_CAP);
    uint64_t lo = 0, hi = 0xFFFFFFFFu;
    // The single | makes sure both arguments are parsed; || would skip addr_hi once addr_lo was
    // found.
    const bool filtered = dbg_u64_arg(line, "addr_lo", &lo) | dbg_u64_arg(line, "addr_hi", &hi);
    const uint64_t total = s_card_trace_seq, held = total < CARD_CAP ? total : CARD_CAP;
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("count", count).member("filtered", filtered ? 1 : 0).key("entries").begin_array();
    int32_t printed = 0;
    const uint64_t from = filtered
        ? total - held
        : total - (uint64_t(count > 0 ? count : 0) < held ? uint64_t(count > 0 ? count : 0) : held);
    // The text size is tested before an entry is added, so a long reply ends early but its JSON is
    // still closed properly.
    for (uint64_t q = from; q < total && printed < count && w.text().size() <= 0x1FFE00; q++) {
        const CardTraceRecord& r = s_card_trace[q & (CARD_CAP - 1)];
        if (filtered && (r.addr < lo || r.addr >= hi)) continue;
        w.begin_object().member("seq", r.seq).key("phys").hex(r.addr, 5).key("old").hex(r.old_value);
        w.key("new").hex(r.new_value).member("w", uint32_t(r.width)).key("pc").hex(r.pc).key("cpu_pc").hex(r.cpu_pc);
        w.key("ra").hex(r.ra).key("func").hex(r.func).member("in_exc", uint32_t(r.in_exc)).member("frame", r.frame);
        w.end_object();
        printed++;
    }
    // An empty line ends this reply, as it always has.
    dbg_send_line(w.end_array().end_object().text() + "\n");
}

void handle_sio_empty_trace(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.member("total", 0).member("available", 0).key("entries").begin_array().end_array();
    dbg_send_line(w.end_object().text());
}

// Checks byte_seq as handle_sio_irq_window does, so a bad request gets the same error.
void handle_sio_empty_window(uint32_t id, const char* line) {
    int32_t bseq = -1;
    if (!dbg_has_int_arg(line, "byte_seq", &bseq) || bseq < 0) return dbg_error(id, "missing byte_seq");
    JsonWriter w = dbg_reply(id);
    w.member("total", 0).member("available", 0).member("byte_seq", bseq).key("entries").begin_array().end_array();
    dbg_send_line(w.member("emitted", 0).end_object().text());
}

// The second argument can be null because handle_sio_empty_trace ignores it.
void handle_chain_trace(uint32_t id, const char*) { handle_sio_empty_trace(id, nullptr); }

void handle_sio_ctrl_reg_clear(uint32_t id, const char*) { dbg_ok(id); }
