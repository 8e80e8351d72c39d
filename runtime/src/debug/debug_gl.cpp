// The OpenGL renderer's reports for the debug server: the sampler audit and
// a peek at the words the GPU surfaces hold.
#include <string>
#include <vector>

#include "debug/debug_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"

void handle_gl_sampler_audit(uint32_t id, const char* line) {
    const std::string op = dbg_str_arg(line, "op", 16);
    std::vector<char> buf(16384);
    if (gl_sampler_audit_json(op.c_str(), buf.data(), int(buf.size())) <= 0)
        return dbg_error(id, "the sampler audit report does not fit");
    dbg_ok_with_members(id, buf.data());
}

// At most 4096 words per request.
void handle_gl_fbo_peek(uint32_t id, const char* line) {
    if (gr_backend() != 1) return dbg_error(id, "the OpenGL renderer is not active");
    const int x = dbg_int_arg(line, "x", -1), y = dbg_int_arg(line, "y", -1);
    const int w = dbg_int_arg(line, "w", 1), h = dbg_int_arg(line, "h", 1);
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512)
        return dbg_error(id, "the rectangle is not inside VRAM");
    if (w * h > 4096) return dbg_error(id, "at most 4096 words per peek");
    std::vector<uint16_t> words(size_t(w) * h);
    gr_render_thread_take("fbo_peek");
    if (!gl_renderer_fbo_peek(x, y, w, h, words.data())) return dbg_error(id, "the GPU surfaces cannot be read");
    std::string m = "\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"w\":" + std::to_string(w) +
                    ",\"h\":" + std::to_string(h) + ",\"words\":[";
    for (size_t i = 0; i < words.size(); i++) m += (i ? "," : "") + std::to_string(words[i]);
    m += "]";
    dbg_ok_with_members(id, m.c_str());
}
