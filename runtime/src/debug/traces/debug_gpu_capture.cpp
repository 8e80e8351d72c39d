// GPU front-end counters: the GP0 opcode counts and the GP0 command ring,
// which the GPU of this system does not keep (its figures read zero); the
// backend-call recording and the shaded-quad capture.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_gpu_precision.h"

// Answers debug commands by asking the GPU and its recorder for figures and formatting them as one
// JSON reply, built on dbg_reply and sent with dbg_send_line. No state is kept here:
// gpu_opcodes_json takes its counter as a function pointer, and the two captures work as pairs of
// commands, one to start or arm and a later one to fetch the result. A request that cannot be met
// gets dbg_error with its id in place of the reply.
std::string gpu_opcodes_json(uint32_t id, uint32_t (*count)(uint32_t)) {
    JsonWriter w = dbg_reply(id);
    w.key("opcodes").begin_object();
    char op_name[8];
    for (uint32_t op = 0; op < 256; op++) {
        const uint32_t n = count(op);
        // Opcodes with a zero count are left out, so an empty object means that all 256 counts
        // were zero.
        if (!n) continue;
        std::snprintf(op_name, sizeof op_name, "0x%02X", op);
        w.member(op_name, n);
    }
    return w.end_object().end_object().take();
}

void handle_gpu_opcodes(uint32_t id, const char*) { dbg_send_line(gpu_opcodes_json(id, gpu_get_opcode_count)); }

void handle_gpu_ring_stats(uint32_t id, const char*) {
    int first = 0, last = 0;
    gpu_gp0_ring_frame_span(&first, &last);
    JsonWriter w = dbg_reply(id);
    w.member("total", uint64_t(gpu_gp0_ring_total())).member("capacity", uint32_t(gpu_gp0_ring_capacity()));
    w.member("max_words", int32_t(gpu_gp0_ring_max_words())).member("oldest_frame", first).member("newest_frame", last);
    dbg_send_line(w.end_object().text());
}

void handle_gpu_frame_dump(uint32_t id, const char* line) {
    int32_t frame = -1;
    // A missing frame and a negative one end in the same error, so the cast to unsigned further
    // down never sees a negative number.
    if (!dbg_has_int_arg(line, "frame", &frame) || frame < 0) return dbg_error(id, "missing frame");
    // No ring is kept, so the dump copies nothing and there are no entries to print.
    const int copied = gpu_gp0_ring_dump_frame(uint32_t(frame), nullptr);
    JsonWriter w = dbg_reply(id);
    w.member("frame", frame).member("count", copied).member("max_words", int32_t(gpu_gp0_ring_max_words()));
    dbg_send_line(w.key("entries").begin_array().end_array().end_object().text());
}

void handle_gr_record_start(uint32_t id, const char* line) {
    const std::string path = dbg_str_arg(line, "path", 1024);
    if (path.empty()) return dbg_error(id, "path required");
    if (!gr_record_start(path.c_str()))
        return dbg_error(id, "capture requires software rendering without wide surfaces and a new writable path");
    dbg_ok(id);
}

void handle_gr_record_stop(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.key("ops").begin_array();
    // The counts are read while the recording is still open; if the stop then fails, this
    // half-built reply is dropped and the error goes out instead.
    for (uint32_t i = 0; i < 34; i++) w.num(gr_record_count(i));
    if (!gr_record_stop()) return dbg_error(id, "no recording open, or a write failed");
    dbg_send_line(w.end_array().end_object().text());
}

void handle_capture_quads(uint32_t id, const char*) {
    gpu_arm_shaded_quad_capture();
    dbg_ok(id);
}

void handle_get_quads(uint32_t id, const char*) {
    GpuShadedQuad q[GPU_SHADED_QUAD_MAX];
    const int n = gpu_get_shaded_quad_capture(q, GPU_SHADED_QUAD_MAX);
    JsonWriter w = dbg_reply(id);
    w.member("count", n).key("quads").begin_array();
    for (int i = 0; i < n; i++) {
        w.begin_object().key("v").begin_array();
        // Coordinates alternate, x0, y0 up to x3, y3, so v holds eight numbers for each quad while
        // c holds four.
        for (int k = 0; k < 4; k++) w.num(int32_t(q[i].x[k])).num(int32_t(q[i].y[k]));
        w.end_array().key("c").begin_array();
        for (int k = 0; k < 4; k++) w.hex(q[i].c[k], 6);
        w.end_array().end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}
