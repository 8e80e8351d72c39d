// The latency command: the latency ring's summary over a window of frames,
// and its raw stamps on request.
#include "debug/server/debug_internal.h"
#include "psx_latency_ring.h"

void handle_latency(uint32_t id, const char* line) {
    JsonWriter w = dbg_reply(id);
    w.key("summary");
    latency_ring_summary_json(w, dbg_int_arg(line, "window", 240));
    int32_t raw = 0;
    dbg_has_int_arg(line, "raw", &raw);
    if (raw) {
        w.key("frames");
        latency_ring_dump_json(w, dbg_int_arg(line, "count", 120));
    }
    dbg_send_line(w.end_object().text());
}
