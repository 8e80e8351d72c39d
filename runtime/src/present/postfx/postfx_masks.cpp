// The glow and 3D masks post-processing reads, taken from the stencil of the
// surface the picture was presented from (bit value 2 glow, 4 3D, drawn by
// the renderer's mark passes): the bit is extracted at the surface's size,
// then mapped over the picture's area in the window, upside down as the
// picture is. The renderer's grid of marked blocks bounds the work: a
// picture without marks gets a cleared mask and no extraction at all. The
// depth surface comes the same way from the surface's depth buffer, turned
// back into GTE screen depth.
#include <algorithm>
#include <cmath>

#include "gl/gl_internal.h"
#include "present/opengl/gl_present_internal.h"
#include "present/opengl/gl_present_post.h"

namespace glp {

namespace {

const char* kConstFs = R"(#version 330 core
uniform float u_v;
out vec4 o;
void main() { o = vec4(u_v); }
)";

// Output pixel f shows the texel of the source rectangle u_src (x0, y0, x1,
// y1; y0 its top row) that the viewport u_dst (x, width, height) maps it to.
const char* kMapFs = R"(#version 330 core
uniform sampler2D u_s;
uniform vec4 u_src;
uniform vec4 u_dst;
out vec4 o;
void main() {
    vec2 f = gl_FragCoord.xy;
    float sx = u_src.x + floor((f.x - u_dst.x) * (u_src.z - u_src.x) / u_dst.y);
    float sy = u_src.y + floor((u_dst.z - f.y) * (u_src.w - u_src.y) / u_dst.z);
    o = vec4(texelFetch(u_s, ivec2(int(sx), int(sy)), 0).r);
}
)";

// The depth buffer as screen depth: the renderer writes 1 - 512 / (sz + 256)
// for 3D triangles, 0.5 for 2D drawing and leaves 1.0 where nothing 3D is;
// those two read as 0.
const char* kDepthFs = R"(#version 330 core
uniform sampler2D u_s;
uniform vec4 u_src;
uniform vec4 u_dst;
out vec4 o;
void main() {
    vec2 f = gl_FragCoord.xy;
    float sx = u_src.x + floor((f.x - u_dst.x) * (u_src.z - u_src.x) / u_dst.y);
    float sy = u_src.y + floor((u_dst.z - f.y) * (u_src.w - u_src.y) / u_dst.z);
    float d = texelFetch(u_s, ivec2(int(sx), int(sy)), 0).r;
    float sz = d >= 0.999999 || abs(d - 0.5) < 1e-6 ? 0.0 : 512.0 / max(1.0 - d, 1e-6) - 256.0;
    o = vec4(sz);
}
)";

constexpr GLenum kDepthStencil = 0x84F9, kUnsignedInt248 = 0x84FA, kR32F = 0x822E, kDepthStencilMode = 0x90EA,
                 kDepthComponent = 0x1902;

struct Depth {
    GLuint prog = 0;
    GLint u_s = -1, u_src = -1, u_dst = -1;
    GLuint tex = 0, fbo = 0;  // screen depth over the picture's area
    int w = 0, h = 0;
    bool valid = false;
    uint64_t built = 0;
    GLuint copy_tex = 0, copy_fbo = 0, copy_rb = 0;  // the source's depth, sampleable
    int copy_w = 0, copy_h = 0;
};

struct Mask {
    GLuint tex = 0, fbo = 0;
    int w = 0, h = 0;
    bool valid = false;
    MaskView view{};
    uint64_t built = 0;  // the frame it was built for
    // The stencil bit extracted at the source surface's size.
    GLuint ex_tex = 0, ex_fbo = 0, ex_rb = 0;
    int ex_w = 0, ex_h = 0;
};

struct Masks {
    void* ctx = nullptr;
    GLuint const_prog = 0, map_prog = 0;
    GLint c_v = -1, m_s = -1, m_src = -1, m_dst = -1;
    Mask m[2];
    Depth depth;
    // This frame's source: the surface, its size and the picture's rectangle
    // in its texels (y0 the top row); the VRAM rectangle shown, when known.
    bool src_valid = false;
    GLuint src_fbo = 0, src_rb = 0;
    int tw = 0, th = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool vram_known = false;
    Rect vram{};
    uint64_t frame = 0;
};
Masks s_mk;

void follow_context(void) {
    if (s_mk.ctx == gl::context().ctx) return;
    s_mk = Masks{};
    s_mk.ctx = gl::context().ctx;
}

bool programs(void) {
    if (s_mk.const_prog && s_mk.map_prog) return true;
    s_mk.const_prog = gl::build_full_program(kConstFs);
    s_mk.map_prog = gl::build_full_program(kMapFs);
    if (!s_mk.const_prog || !s_mk.map_prog) {
        // Forgotten, so the next frame tries again.
        for (GLuint* prog : {&s_mk.const_prog, &s_mk.map_prog})
            if (*prog && p_glDeleteProgram) p_glDeleteProgram(*prog), *prog = 0;
        return false;
    }
    s_mk.c_v = p_glGetUniformLocation(s_mk.const_prog, "u_v");
    s_mk.m_s = p_glGetUniformLocation(s_mk.map_prog, "u_s");
    s_mk.m_src = p_glGetUniformLocation(s_mk.map_prog, "u_src");
    s_mk.m_dst = p_glGetUniformLocation(s_mk.map_prog, "u_dst");
    return true;
}

// A one-channel texture sampled texel for texel (8-bit for masks, float for depth).
void red_texture(GLuint* tex, int w, int h, GLenum internal = GL_R8, GLenum type = GL_UNSIGNED_BYTE) {
    if (!*tex) p_glGenTextures(1, tex);
    p_glBindTexture(GL_TEXTURE_2D, *tex);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), w, h, 0, GL_RED, type, nullptr);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// The source's stencil bit as 0 or 1 over its picture rectangle.
void extract(Mask& mk, int bit) {
    if (mk.ex_rb != s_mk.src_rb || mk.ex_w != s_mk.tw || mk.ex_h != s_mk.th) {
        red_texture(&mk.ex_tex, s_mk.tw, s_mk.th);
        if (!mk.ex_fbo) p_glGenFramebuffers(1, &mk.ex_fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, mk.ex_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mk.ex_tex, 0);
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_mk.src_rb);
        mk.ex_rb = s_mk.src_rb, mk.ex_w = s_mk.tw, mk.ex_h = s_mk.th;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, mk.ex_fbo);
    const int w = s_mk.x1 - s_mk.x0, h = s_mk.y1 - s_mk.y0;
    p_glViewport(s_mk.x0, s_mk.y0, w, h);
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(s_mk.x0, s_mk.y0, w, h);
    p_glClearColor(0, 0, 0, 0);
    p_glClear(GL_COLOR_BUFFER_BIT);
    p_glUseProgram(s_mk.const_prog);
    p_glUniform1f(s_mk.c_v, 1.0f);
    gl::glcap_enable(GL_STENCIL_TEST);
    p_glStencilMask(0);
    p_glStencilFunc(GL_EQUAL, bit, GLuint(bit));
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    gl::glcap_disable(GL_STENCIL_TEST);
    p_glStencilMask(0xFF);
}

// The marked blocks' box in the area's pixels (GL rows, half-open, a pixel of
// margin); false when nothing in the shown rectangle is marked.
bool marked_box(int which, int w, int h, MaskView* v) {
    const Rect& r = s_mk.vram;
    int b[4];
    if (!gl::marks_box(which, r.x, r.y, r.x + r.w - 1, r.y + r.h - 1, b)) return false;
    const double sx = double(w) / r.w, sy = double(h) / r.h;
    const int ax0 = int(std::floor((b[0] - r.x) * sx)) - 1, ax1 = int(std::ceil((b[2] + 1 - r.x) * sx)) + 1;
    const int top = int(std::floor((b[1] - r.y) * sy)) - 1, bottom = int(std::ceil((b[3] + 1 - r.y) * sy)) + 1;
    v->box[0] = std::max(ax0, 0), v->box[2] = std::min(ax1, w);
    v->box[1] = std::max(h - bottom, 0), v->box[3] = std::min(h - top, h);
    return v->box[0] < v->box[2] && v->box[1] < v->box[3];
}

}  // namespace

void post_note_source(GLuint fbo, GLuint tex, int tex_w, int tex_h, int sx, int sy, int sw, int sh, const Rect* vram) {
    follow_context();
    s_mk.src_valid = false;
    s_mk.vram_known = false;
    if (!tex || !fbo || tex_w <= 0 || tex_h <= 0 || sw <= 0 || sh <= 0) return;
    if (!gl::settings().bcls_glow && !gl::settings().bcls_m3d && !post_depth_wanted()) return;
    GLuint rb = fbo == gl::surf().hr_fbo ? gl::surf().hr_rb : 0;
    if (!rb) rb = gl::hiw_stencil_of(fbo);
    if (!rb) rb = gl::wide_stencil_of(fbo);
    if (!rb) return;  // not a surface the renderer marks
    s_mk.src_fbo = fbo, s_mk.src_rb = rb, s_mk.tw = tex_w, s_mk.th = tex_h;
    s_mk.x0 = std::clamp(sx, 0, tex_w), s_mk.y0 = std::clamp(sy, 0, tex_h);
    s_mk.x1 = std::clamp(sx + sw, 0, tex_w), s_mk.y1 = std::clamp(sy + sh, 0, tex_h);
    if (s_mk.x0 >= s_mk.x1 || s_mk.y0 >= s_mk.y1) return;
    s_mk.src_valid = true;
    if (vram && vram->w > 0 && vram->h > 0) s_mk.vram_known = true, s_mk.vram = *vram;
}

void post_masks_frame(void) { s_mk.frame++; }

void post_masks_done(void) { s_mk.src_valid = false; }

bool post_mask(int which, bool allowed, int w, int h, MaskView* out) {
    follow_context();
    Mask& mk = s_mk.m[which ? 1 : 0];
    if (mk.built == s_mk.frame && mk.valid && mk.w == w && mk.h == h) {
        *out = mk.view;
        return true;
    }
    if (!programs()) return false;
    p_glBindVertexArray(p.pp.vao);
    if (!mk.tex || mk.w != w || mk.h != h) {
        red_texture(&mk.tex, w, h);
        if (!mk.fbo) p_glGenFramebuffers(1, &mk.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, mk.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mk.tex, 0);
        mk.w = w, mk.h = h, mk.valid = false;
    }
    // Without this frame's source an earlier mask stays in use.
    if (!allowed || !s_mk.src_valid) {
        *out = mk.view;
        return mk.valid;
    }
    MaskView v{mk.tex, false, {0, 0, w, h}};
    if (s_mk.vram_known && !marked_box(which, w, h, &v)) v.empty = true;
    if (!v.empty) extract(mk, which ? 4 : 2);
    p_glBindFramebuffer(GL_FRAMEBUFFER, mk.fbo);
    p_glViewport(0, 0, w, h);
    p_glDisable(GL_SCISSOR_TEST);
    p_glClearColor(0, 0, 0, 0);
    p_glClear(GL_COLOR_BUFFER_BIT);
    if (!v.empty) {
        p_glEnable(GL_SCISSOR_TEST);
        p_glScissor(v.box[0], v.box[1], v.box[2] - v.box[0], v.box[3] - v.box[1]);
        p_glUseProgram(s_mk.map_prog);
        p_glActiveTexture(GL_TEXTURE0);
        p_glBindTexture(GL_TEXTURE_2D, mk.ex_tex);
        p_glUniform1i(s_mk.m_s, 0);
        p_glUniform4f(s_mk.m_src, float(s_mk.x0), float(s_mk.y0), float(s_mk.x1), float(s_mk.y1));
        p_glUniform4f(s_mk.m_dst, 0.0f, float(w), float(h), 0.0f);
        p_glDrawArrays(GL_TRIANGLES, 0, 3);
        p_glDisable(GL_SCISSOR_TEST);
    }
    mk.valid = true, mk.built = s_mk.frame, mk.view = v;
    *out = v;
    return true;
}

bool post_depth(bool allowed, int w, int h, GLuint* out) {
    follow_context();
    Depth& d = s_mk.depth;
    if (d.built == s_mk.frame && d.valid && d.w == w && d.h == h) {
        *out = d.tex;
        return true;
    }
    if (!d.prog) {
        // Retried next frame when it does not build.
        d.prog = gl::build_full_program(kDepthFs);
        if (!d.prog) return false;
        d.u_s = p_glGetUniformLocation(d.prog, "u_s");
        d.u_src = p_glGetUniformLocation(d.prog, "u_src");
        d.u_dst = p_glGetUniformLocation(d.prog, "u_dst");
    }
    p_glBindVertexArray(p.pp.vao);
    if (!d.tex || d.w != w || d.h != h) {
        red_texture(&d.tex, w, h, kR32F, GL_FLOAT);
        if (!d.fbo) p_glGenFramebuffers(1, &d.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, d.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.tex, 0);
        d.w = w, d.h = h, d.valid = false;
    }
    // Without this frame's source an earlier depth stays in use.
    if (!allowed || !s_mk.src_valid) {
        *out = d.tex;
        return d.valid;
    }
    if (d.copy_rb != s_mk.src_rb || d.copy_w != s_mk.tw || d.copy_h != s_mk.th) {
        if (!d.copy_tex) p_glGenTextures(1, &d.copy_tex);
        p_glBindTexture(GL_TEXTURE_2D, d.copy_tex);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GLint(GL_DEPTH24_STENCIL8), s_mk.tw, s_mk.th, 0, kDepthStencil,
                       kUnsignedInt248, nullptr);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, kDepthStencilMode, GLint(kDepthComponent));
        if (!d.copy_fbo) p_glGenFramebuffers(1, &d.copy_fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, d.copy_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, d.copy_tex, 0);
        d.copy_rb = s_mk.src_rb, d.copy_w = s_mk.tw, d.copy_h = s_mk.th;
    }
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_mk.src_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.copy_fbo);
    p_glBlitFramebuffer(0, 0, s_mk.tw, s_mk.th, 0, 0, s_mk.tw, s_mk.th, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, d.fbo);
    p_glViewport(0, 0, w, h);
    p_glUseProgram(d.prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, d.copy_tex);
    p_glUniform1i(d.u_s, 0);
    p_glUniform4f(d.u_src, float(s_mk.x0), float(s_mk.y0), float(s_mk.x1), float(s_mk.y1));
    p_glUniform4f(d.u_dst, 0.0f, float(w), float(h), 0.0f);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    d.valid = true, d.built = s_mk.frame;
    *out = d.tex;
    return true;
}

}  // namespace glp
