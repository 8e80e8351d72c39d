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
// as objects `emit` writes; `head` holds the reply's leading members.
template <typename Trace, typename Keep, typename Emit>
void send_trace(const Trace& t, int64_t n, const char* head, Keep keep, Emit emit) {
    if (n > t.total) n = t.total;
    if (n > N) n = N;
    debug_server_send_fmt("%s,\"count\":%d,\"entries\":[", head, int32_t(n));
    bool first = true;
    for (uint32_t k = 0, slot = first_slot(t.next, uint32_t(n)); k < uint32_t(n); k++, slot = (slot + 1) % N) {
        const auto& w = t.ring[slot];
        if (!keep(w)) continue;
        if (!first) debug_server_send_line(",");
        first = false;
        emit(w);
    }
    debug_server_send_line("]}");
}

}  // namespace

void handle_imask_trace(uint32_t id, const char* line) {
    const PsxImaskTrace& t = *psx_imask_trace();
    const int32_t want = dbg_int_arg(line, "count", 64);
    const bool only_b7c = dbg_int_arg(line, "only_b7c", 0) != 0;
    char head[128];
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d",
                  int32_t(id), int32_t(t.bit7_sets), int32_t(t.bit7_clears), t.total);
    send_trace(
        t, want < 1 ? 1 : want, head, [&](const PsxImaskWrite& w) { return !only_b7c || w.b7_clear; },
        [](const PsxImaskWrite& w) {
            debug_server_send_fmt(
                "{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%u,\"b7s\":%u,"
                "\"b7c\":%u,\"exc\":%u}",
                w.old_mask, w.new_mask, w.func, w.pc, w.width, w.b7_set, w.b7_clear, w.in_exc);
        });
}

void handle_istat_trace(uint32_t id, const char* line) {
    const PsxIstatTrace& t = *psx_istat_trace();
    const int32_t want = dbg_int_arg(line, "count", 64);
    const bool only_vbl = dbg_int_arg(line, "only_vbl", 0) != 0;
    char head[64];
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"total\":%d", int32_t(id), t.total);
    send_trace(
        t, want < 1 ? 0 : want, head,
        [&](const PsxIstatWrite& w) { return !only_vbl || ((w.before & 1) && !(w.after & 1)); },
        [](const PsxIstatWrite& w) {
            debug_server_send_fmt(
                "{\"before\":\"0x%03X\",\"after\":\"0x%03X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                "\"vbl\":%u,\"exc\":%u}",
                w.before, w.after, w.value, w.func, w.pc, w.vblanks, w.in_exc);
        });
}
