// GPU front-end counters: the GP0 opcode counts and the GP0 command ring,
// which the GPU of this system does not keep (its figures read zero); the
// backend-call recording and the shaded-quad capture.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_gpu_precision.h"

// Every member goes through one bounded append: 256 opcodes with their counts
// can pass the buffer, and the reply must stay whole JSON.
size_t gpu_opcodes_json(uint32_t id, char* buf, size_t size, uint32_t (*count)(uint32_t)) {
    if (!buf || size < 64) return 0;
    size_t p = size_t(std::snprintf(buf, size, "{\"id\":%d,\"ok\":true,\"opcodes\":{", int32_t(id)));
    bool first = true;
    for (uint32_t op = 0; op < 256; op++) {
        const uint32_t n = count(op);
        if (!n) continue;
        char m[40];
        const int len = std::snprintf(m, sizeof m, "%s\"0x%02X\":%u", first ? "" : ",", op, n);
        if (p + size_t(len) + 3 > size) break;  // room kept for the closing "}}"
        std::snprintf(buf + p, size - p, "%s", m);
        p += size_t(len);
        first = false;
    }
    std::snprintf(buf + p, size - p, "}}");
    return p + 2;
}

void handle_gpu_opcodes(uint32_t id, const char*) {
    char b[4096];
    gpu_opcodes_json(id, b, sizeof b, gpu_get_opcode_count);
    debug_server_send_line(b);
}

void handle_gpu_ring_stats(uint32_t id, const char*) {
    int first = 0, last = 0;
    gpu_gp0_ring_frame_span(&first, &last);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64
                          ",\"capacity\":%u,\"max_words\":%d,\"oldest_frame\":%d,\"newest_frame\":%d}",
                          int32_t(id), gpu_gp0_ring_total(), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), first,
                          last);
}

void handle_gpu_frame_dump(uint32_t id, const char* line) {
    int32_t frame = -1;
    if (!dbg_has_int_arg(line, "frame", &frame) || frame < 0) return dbg_error(id, "missing frame");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"count\":0,\"max_words\":%d,\"entries\":[]}",
                          int32_t(id), frame, gpu_gp0_ring_max_words());
}

void handle_gr_record_start(uint32_t id, const char* line) {
    const std::string path = dbg_str_arg(line, "path", 1024);
    if (path.empty()) return dbg_error(id, "path required");
    if (!gr_record_start(path.c_str()))
        return dbg_error(id, "capture requires software rendering without wide surfaces and a new writable path");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", int32_t(id));
}

void handle_gr_record_stop(uint32_t id, const char*) {
    std::string ops;
    for (uint32_t i = 0; i < 34; i++) ops += (i ? "," : "") + std::to_string(gr_record_count(i));
    if (!gr_record_stop()) return dbg_error(id, "no recording open, or a write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ops\":[%s]}", int32_t(id), ops.c_str());
}

void handle_capture_quads(uint32_t id, const char*) {
    gpu_arm_shaded_quad_capture();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", int32_t(id));
}

void handle_get_quads(uint32_t id, const char*) {
    GpuShadedQuad q[GPU_SHADED_QUAD_MAX];
    const int n = gpu_get_shaded_quad_capture(q, GPU_SHADED_QUAD_MAX);
    char b[8192];
    size_t p = size_t(std::snprintf(b, sizeof b, "{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", int32_t(id), n));
    for (int i = 0; i < n && p <= 7935; i++)
        p += size_t(
            std::snprintf(b + p, sizeof b - p,
                          "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}",
                          i ? "," : "", q[i].x[0], q[i].y[0], q[i].x[1], q[i].y[1], q[i].x[2], q[i].y[2], q[i].x[3],
                          q[i].y[3], q[i].c[0], q[i].c[1], q[i].c[2], q[i].c[3]));
    std::snprintf(b + p, sizeof b - p, "]}");
    debug_server_send_line(b);
}
