// The OpenGL renderer's reports for the debug server: the sampler audit and
// a peek at the words the GPU surfaces hold.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "debug/server/debug_internal.h"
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
    } catch (const std::bad_alloc&) { return dbg_error(id, "alloc failed"); }
    gr_render_thread_take("fbo_peek");
    if (!gl_renderer_fbo_peek(x, y, w, h, words.data())) return dbg_error(id, refused);
    for (uint16_t v : words) dbg_appendf(hex, "%04x", v);
    int dirty = 0, up[5], pack[5];
    gl_renderer_diag(&dirty, up, pack);
    uint64_t ud[5] = {};
    gl_renderer_runtime_diag(ud);
    const gl::Depth24& d24 = gl::g.d24;
    uint64_t prims = 0, tex_prims = 0;
    gl_renderer_scene_prim_counts(&prims, &tex_prims);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,"
        "\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d],"
        "\"uploads\":{\"flushes\":%llu,\"rects\":%llu,\"pixels\":%llu,\"convert_ticks\":%llu,"
        "\"texture_ticks\":%llu,\"blit_ticks\":%llu},\"scene_prims\":[%llu,%llu],"
        "\"depth24\":{\"on\":%d,\"entered\":%llu,\"left\":%llu,\"skipped\":%llu},\"hex\":\"%s\"}",
        int32_t(id), x, y, w, h, dirty, up[0], up[1], up[2], up[3], up[4], pack[0], pack[1], pack[2], pack[3], pack[4],
        (unsigned long long)ud[0], (unsigned long long)ud[1], (unsigned long long)ud[2], (unsigned long long)ud[3],
        (unsigned long long)ud[4], (unsigned long long)gl::g.up_diag.blit_ticks.load(), (unsigned long long)prims,
        (unsigned long long)tex_prims, d24.on ? 1 : 0, (unsigned long long)d24.entered, (unsigned long long)d24.left,
        (unsigned long long)d24.skipped, hex.c_str());
}
