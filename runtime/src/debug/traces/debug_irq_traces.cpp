// The I_MASK and I_STAT write traces the machine core keeps, read in place:
// the newest writes asked for, oldest first, optionally only the serial-port
// mask clears or the vertical-blank acknowledgements among them.
#include "debug/server/debug_internal.h"
#include "psx_irq_diag.h"

namespace {

constexpr uint32_t N = PSX_IRQ_WRITE_RECORDS;

// The first slot of the n newest writes when the next write goes to `next`.
uint32_t first_slot(uint32_t next, uint32_t n) { return (next + N - n % N) % N; }

// Sends the newest n of a trace's writes, oldest first, those `keep` lets through
// as objects `emit` writes; w holds the reply's leading members.
template <typename Trace, typename Keep, typename Emit>
void send_trace(JsonWriter& w, const Trace& t, int64_t n, Keep keep, Emit emit) {
    if (n > t.total) n = t.total;
    if (n > N) n = N;
    w.member("count", int32_t(n)).key("entries").begin_array();
    for (uint32_t k = 0, slot = first_slot(t.next, uint32_t(n)); k < uint32_t(n); k++, slot = (slot + 1) % N) {
        const auto& r = t.ring[slot];
        if (!keep(r)) continue;
        w.begin_object();
        emit(r);
        w.end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

}  // namespace

void handle_imask_trace(uint32_t id, const char* line) {
    const PsxImaskTrace& t = *psx_imask_trace();
    const int32_t want = dbg_int_arg(line, "count", 64);
    const bool only_b7c = dbg_int_arg(line, "only_b7c", 0) != 0;
    JsonWriter w = dbg_reply(id);
    w.member("bit7_sets", int32_t(t.bit7_sets)).member("bit7_clears", int32_t(t.bit7_clears)).member("total", t.total);
    send_trace(
        w, t, want < 1 ? 1 : want, [&](const PsxImaskWrite& r) { return !only_b7c || r.b7_clear; },
        [&](const PsxImaskWrite& r) {
            w.key("old").hex(r.old_mask, 3).key("new").hex(r.new_mask, 3).key("func").hex(r.func).key("pc").hex(r.pc);
            w.member("w", uint32_t(r.width)).member("b7s", uint32_t(r.b7_set)).member("b7c", uint32_t(r.b7_clear));
            w.member("exc", uint32_t(r.in_exc));
        });
}

void handle_istat_trace(uint32_t id, const char* line) {
    const PsxIstatTrace& t = *psx_istat_trace();
    const int32_t want = dbg_int_arg(line, "count", 64);
    const bool only_vbl = dbg_int_arg(line, "only_vbl", 0) != 0;
    JsonWriter w = dbg_reply(id);
    w.member("total", t.total);
    send_trace(
        w, t, want < 1 ? 0 : want,
        [&](const PsxIstatWrite& r) { return !only_vbl || ((r.before & 1) && !(r.after & 1)); },
        [&](const PsxIstatWrite& r) {
            w.key("before").hex(r.before, 3).key("after").hex(r.after, 3).key("val").hex(r.value);
            w.key("func").hex(r.func).key("pc").hex(r.pc).member("vbl", r.vblanks).member("exc", uint32_t(r.in_exc));
        });
}
