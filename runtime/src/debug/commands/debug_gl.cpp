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

// Turns two renderer queries into debug replies. The sampler audit is passed on as ready-made JSON
// members once it is known to fit its buffer. The surface peek validates the rectangle, allocates,
// takes the render thread and only then reads, after which it adds the renderer's counters to the
// same reply. Every refusal leaves through dbg_error before a reply has been started.
void handle_gl_sampler_audit(uint32_t id, const char* line) {
    const std::string op = dbg_str_arg(line, "op", 16);
    std::vector<char> buf(16384);
    if (gl_sampler_audit_json(op.c_str(), buf.data(), int(buf.size())) <= 0)
        return dbg_error(id, "the sampler audit report does not fit");
    dbg_ok_with_members(id, buf.data());
}

void handle_gl_fbo_peek(uint32_t id, const char* line) {
    const int32_t x = dbg_int_arg(line, "x", 0), y = dbg_int_arg(line, "y", 0);
    // Keeping the size within 1 to 128 also keeps the subtractions in the range check from
    // overflowing: with w = 8 the largest accepted x is 1016.
    const int32_t w = std::clamp(dbg_int_arg(line, "w", 8), int32_t(1), int32_t(128));
    const int32_t h = std::clamp(dbg_int_arg(line, "h", 1), int32_t(1), int32_t(128));
    const char* refused = "GL pipeline inactive or rect out of range";
    // By subtraction: x and y come from the request and may be anything.
    if (gr_backend() != 1 || x < 0 || y < 0 || x > 1024 - w || y > 512 - h) return dbg_error(id, refused);
    std::vector<uint16_t> words;
    std::string hex;
    try {
        // At most 128 * 128 = 16384 words, or 65536 hex digits.
        words.resize(size_t(w) * h);
        hex.reserve(words.size() * 4);
    } catch (const std::bad_alloc&) { return dbg_error(id, "alloc failed"); }
    // Taken after the checks and allocations, so a request refused by them never gets this far,
    // and before the first renderer call.
    gr_render_thread_take("fbo_peek");
    if (!gl_renderer_fbo_peek(x, y, w, h, words.data())) return dbg_error(id, refused);
    // Zero padding gives every word exactly four digits, so a reader can split the string at fixed
    // steps.
    for (uint16_t v : words) dbg_appendf(hex, "%04x", v);
    // These counters are read after the peek, so they show the state it left behind.
    int dirty = 0, up[5], pack[5];
    gl_renderer_diag(&dirty, up, pack);
    uint64_t ud[5] = {};
    gl_renderer_runtime_diag(ud);
    const gl::Depth24& d24 = gl::d24();
    uint64_t prims = 0, tex_prims = 0;
    gl_renderer_scene_prim_counts(&prims, &tex_prims);
    JsonWriter j = dbg_reply(id);
    j.member("x", x)
        .member("y", y)
        .member("w", w)
        .member("h", h)
        .member("gpu_dirty", dirty)
        .key("pending")
        .begin_array();
    for (int i = 0; i < 5; i++) j.num(int32_t(up[i]));
    j.end_array().key("pack").begin_array();
    for (int i = 0; i < 5; i++) j.num(int32_t(pack[i]));
    j.end_array().key("uploads").begin_object().member("flushes", ud[0]).member("rects", ud[1]).member("pixels", ud[2]);
    j.member("convert_ticks", ud[3]).member("texture_ticks", ud[4]);
    j.member("blit_ticks", uint64_t(gl::uploads().up_diag.blit_ticks.load())).end_object();
    j.key("scene_prims").begin_array().num(prims).num(tex_prims).end_array();
    j.key("depth24").begin_object().member("on", d24.on ? 1 : 0).member("entered", uint64_t(d24.entered));
    j.member("left", uint64_t(d24.left)).member("skipped", uint64_t(d24.skipped)).end_object();
    dbg_send_line(j.member("hex", hex).end_object().text());
}
