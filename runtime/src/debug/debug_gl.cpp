// The OpenGL renderer's reports for the debug server: the sampler audit and
// a peek at the words the GPU surfaces hold.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "debug/debug_internal.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"

void handle_gl_sampler_audit(uint32_t id, const char* line) {
    const std::string op = dbg_str_arg(line, "op", 16);
    std::vector<char> buf(16384);
    if (gl_sampler_audit_json(op.c_str(), buf.data(), int(buf.size())) <= 0)
        return dbg_error(id, "the sampler audit report does not fit");
    dbg_ok_with_members(id, buf.data());
}

namespace {

// The pack-dirty area as [active, x0, y0, x1, y1], inclusive, to the 16-pixel
// blocks the renderer tracks it in; zeros when nothing waits to be packed.
void pack_box(int out[5]) {
    int x0 = 64, y0 = 32, x1 = -1, y1 = -1;
    for (int b = 0; b < 32; b++) {
        const uint64_t bits = gl::g.pack_dirty.band[b];
        if (!bits) continue;
        y0 = std::min(y0, b);
        y1 = b;
        x0 = std::min(x0, __builtin_ctzll(bits));
        x1 = std::max(x1, 63 - __builtin_clzll(bits));
    }
    if (y1 < 0) {
        for (int i = 0; i < 5; i++) out[i] = 0;
        return;
    }
    const int box[5] = {1, x0 * 16, y0 * 16, x1 * 16 + 15, y1 * 16 + 15};
    std::copy(box, box + 5, out);
}

}  // namespace

void handle_gl_fbo_peek(uint32_t id, const char* line) {
    const int32_t x = dbg_int_arg(line, "x", 0), y = dbg_int_arg(line, "y", 0);
    const int32_t w = std::clamp(dbg_int_arg(line, "w", 8), int32_t(1), int32_t(128));
    const int32_t h = std::clamp(dbg_int_arg(line, "h", 1), int32_t(1), int32_t(128));
    const char* refused = "GL pipeline inactive or rect out of range";
    // By subtraction: x and y come from the request and may be anything.
    if (gr_backend() != 1 || x < 0 || y < 0 || x > 1024 - w || y > 512 - h) return dbg_error(id, refused);
    std::vector<uint16_t> words;
    std::string hex;
    try {
        words.resize(size_t(w) * h);
        hex.reserve(words.size() * 4);
    } catch (const std::bad_alloc&) {
        return dbg_error(id, "alloc failed");
    }
    gr_render_thread_take("fbo_peek");
    if (!gl_renderer_fbo_peek(x, y, w, h, words.data())) return dbg_error(id, refused);
    for (uint16_t v : words) dbg_appendf(hex, "%04x", v);
    int pack[5];
    pack_box(pack);
    // CPU writes reach the GPU surfaces at once here: no upload waits in a queue.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,"
                          "\"pending\":[0,0,0,0,0],\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"%s\"}",
                          int32_t(id), x, y, w, h, gl_renderer_gpu_dirty(), pack[0], pack[1], pack[2], pack[3], pack[4],
                          hex.c_str());
}
