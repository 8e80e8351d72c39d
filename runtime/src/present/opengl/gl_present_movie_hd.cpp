// HD movie frames: a 24-bit movie picture is offered to the HD movie source
// (registered by the HD texture layer) with its movie timeline; a matched,
// decoded replacement frame is presented in its place at its own aspect.
// The frame texture is uploaded again only when the frame's serial changes.
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_internal.h"

namespace glp {
namespace {

struct MovieHd {
    GlMovieHdHooks hooks{};
    bool hooked = false;
    void* ctx = nullptr;  // the context the texture belongs to
    GLuint tex = 0;
    int w = 0, h = 0;
    uint64_t serial = 0;
    bool have = false;
    std::atomic<uint64_t> frames{0}, uploads{0};
};
MovieHd s_hd;

void follow_context(void) {
    if (s_hd.ctx == gl::context().ctx) return;
    s_hd.ctx = gl::context().ctx;
    s_hd.tex = 0, s_hd.w = s_hd.h = 0, s_hd.have = false;
}

}  // namespace

void movie_hd_reset(void) {
    if (s_hd.hooked && s_hd.hooks.reset_tracking) s_hd.hooks.reset_tracking();
}

void movie_hd_shutdown(void) {
    if (s_hd.hooked && s_hd.hooks.shutdown) s_hd.hooks.shutdown();
    if (s_hd.tex && s_hd.ctx == gl::context().ctx && gl::context().ctx) p_glDeleteTextures(1, &s_hd.tex);
    s_hd.tex = 0, s_hd.w = s_hd.h = 0, s_hd.have = false;
}

bool movie_hd_draw(const uint32_t* pixels, int w, int h, int visible_width, const GlMovieTimeline* timeline, int W,
                   int H, Rect* view, int* frame_w, int* frame_h) {
    if (!s_hd.hooked || !s_hd.hooks.lookup) return false;
    GlMovieHdFrame f{};
    if (!s_hd.hooks.lookup(reinterpret_cast<const uint8_t*>(pixels), w, h, visible_width, timeline, &f) || !f.pixels ||
        f.width < 1 || f.height < 1)
        return false;
    follow_context();
    p_glActiveTexture(GL_TEXTURE0);
    if (!s_hd.tex) p_glGenTextures(1, &s_hd.tex);
    p_glBindTexture(GL_TEXTURE_2D, s_hd.tex);
    if (!s_hd.have || f.serial != s_hd.serial || f.width != s_hd.w || f.height != s_hd.h) {
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (f.width == s_hd.w && f.height == s_hd.h)
            p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, f.width, f.height, GL_RGBA, GL_UNSIGNED_BYTE, f.pixels);
        else p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, f.width, f.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, f.pixels);
        p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        s_hd.w = f.width, s_hd.h = f.height, s_hd.serial = f.serial, s_hd.have = true;
        s_hd.uploads++;
    }
    // The frame at its own aspect, centred.
    Rect v{0, 0, W, int(int64_t(W) * f.height / f.width)};
    if (v.h > H) v.h = H, v.w = int(int64_t(H) * f.width / f.height);
    v.x = (W - v.w) / 2, v.y = (H - v.h) / 2;
    bind_window_fb(GL_FRAMEBUFFER);
    p_glViewport(v.x, v.y, v.w, v.h);
    PresentUniforms& u = p.pp.u;
    u = PresentUniforms{};
    u.gamma = p.post_gamma;
    u.scanline = p.scanlines ? 1 : 0;
    u.scanline_strength = p.scanline_strength;
    u.scanline_lines = float(f.height);
    u.scanline_scale = float(v.h) / float(f.height);
    const float uv[4] = {0.5f / f.width, 0.5f / f.height, 1 - 0.5f / f.width, 1 - 0.5f / f.height};
    for (int i = 0; i < 4; i++) u.uv_rect[i] = uv[i];
    present_draw();
    p_glUseProgram(0);
    s_hd.frames++;
    *view = v;
    *frame_w = f.width, *frame_h = f.height;
    return true;
}

}  // namespace glp

extern "C" {

void gl_renderer_set_movie_hd_hooks(const GlMovieHdHooks* hooks) {
    glp::s_hd.hooked = hooks != nullptr;
    glp::s_hd.hooks = hooks ? *hooks : GlMovieHdHooks{};
    // The source's frames end with the renderer.
    gl::present_shutdown = glp::present_shutdown_all;
}

void gl_renderer_movie_hd_counters(uint64_t* frames, uint64_t* uploads) {
    if (frames) *frames = glp::s_hd.frames.load();
    if (uploads) *uploads = glp::s_hd.uploads.load();
}

}  // extern "C"
