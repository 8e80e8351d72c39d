// GPU front-end counters: the GP0 opcode counts and the GP0 command ring,
// which the GPU of this system does not keep (its figures read zero).
#include <cinttypes>
#include <cstdio>

#include "debug/debug_internal.h"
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
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"capacity\":%u,\"max_words\":%d,\"oldest_frame\":%d,\"newest_frame\":%d}",
                          int32_t(id), gpu_gp0_ring_total(), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), first, last);
}

void handle_gpu_frame_dump(uint32_t id, const char* line) {
    int32_t frame = -1;
    if (!dbg_has_int_arg(line, "frame", &frame) || frame < 0) return dbg_error(id, "missing frame");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"count\":0,\"max_words\":%d,\"entries\":[]}", int32_t(id), frame,
                          gpu_gp0_ring_max_words());
}
