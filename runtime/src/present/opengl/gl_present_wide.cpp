// The two presents that stand in for the 4:3 VRAM picture: the native-wide
// target of the widescreen mode (its centre brought up from the scaled
// surface), and a published stereo or local pair, its two eyes side by side.
#include <algorithm>

#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/frame/plat_openxr.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_internal.h"
#include "present/opengl/gl_present_post.h"
#include "present/frame/present.h"
#include "present/scene/presentation.h"

using glp::p;

namespace glp {
namespace {

// The whole window as the picture's target, cleared unless the picture
// covers it exactly (always, without a picture rectangle).
void window_target(int W, int H, const Rect* v) {
    bind_window_fb(GL_FRAMEBUFFER);
    p_glDisable(GL_SCISSOR_TEST);
    gl::glcap_disable(GL_STENCIL_TEST);
    gl::glcap_disable(GL_BLEND);
    p_glViewport(0, 0, W, H);
    if (v && v->x == 0 && v->y == 0 && v->w == W && v->h == H) return;
    p_glClearColor(0, 0, 0, 1);
    p_glClear(GL_COLOR_BUFFER_BIT);
}

// The frame of aspect fw:fh fitted and centred in the window.
Rect fit_aspect(int W, int H, int fw, int fh) {
    Rect r{0, 0, W, W * fh / fw};
    if (r.h > H) r.w = H * fw / fh, r.h = H;
    r.x = (W - r.w) / 2, r.y = (H - r.h) / 2;
    return r;
}

}  // namespace
}  // namespace glp

extern "C" {

int stereo_present(int a, int b) {
    GlStereoShown st{};
    if (!gl_renderer_stereo_shown(a, b, &st)) return 0;
    int W = 0, H = 0;
    glp::window_size(&W, &H);
    if (W <= 0 || H <= 0) return 0;
    glp::profile_enter();
    // A desktop mirror of one eye shows it alone at its own aspect; else
    // both eyes share a frame twice the display's width.
    const int mirror = st.mode == 1 && xr_mirror_active() ? xr_mirror_mode() : 0;
    const bool one = mirror == 1 || mirror == 3;
    glp::Rect f;
    if (one) f = glp::fit_aspect(W, H, st.eye_w, st.eye_h);
    else if (st.mode == 2 && st.captured_w <= a) f = glp::fit_aspect(W, H, 8, 3);
    else f = glp::fit_aspect(W, H, 2 * p.aspect_num, p.aspect_den);
    glp::window_target(W, H, nullptr);
    const float cw = float(st.captured_w), ch = float(b), s = float(st.scale);
    if (one) {
        glp::present_target_quad(st.tex[mirror == 3 ? 1 : 0], cw, ch, 0, 0, cw, ch, 1, f.x, f.y, f.w, f.h, 1, 1, s);
    } else {
        const int half = f.w / 2;
        glp::present_target_quad(st.tex[0], cw, ch, 0, 0, cw, ch, 1, f.x, f.y, half, f.h, 1, 1, s);
        glp::present_target_quad(st.tex[1], cw, ch, 0, 0, cw, ch, 1, f.x + half, f.y, f.w - half, f.h, 1, 1, s);
    }
    glp::tail(kPresentStereo, glp::Rect{st.origin[0], st.origin[1], a, b}, f);
    gl_renderer_stereo_note_presented();
    // The next normal present must draw: the window shows the pair now.
    present_dirty_rect(st.origin[0], st.origin[1], st.origin[0] + a - 1, st.origin[1] + b - 1, 1);
    return 1;
}

int gl_renderer_present_wide_fbo(int x, int y, int h, int linear) {
    glp::movie_hd_reset();
    if (glp::recording()) {
        // What the render thread will have when it reaches this present.
        if (!gl::context().ctx || !gl::context().raster_ok || gr_render_thread_wide_width() <= 0 ||
            !gr_render_thread_wide_has_base(x))
            return 0;
        const int32_t args[4] = {x, y, h, linear};
        if (glp::record_present(true, args, 4)) return 1;
        gr_render_thread_take("present_oversize");
    }
    const int ww = gl_renderer_wide_width();
    if (!glp::present_ready() || ww <= 0 || h <= 0 || !gl_renderer_wide_has_target(x)) return 0;
    gl::batch_flush();
    if (gl_renderer_local_pair_presentation_active() && stereo_present(ww, h)) {
        glp::post_dynres_step();
        return 1;
    }
    y = std::clamp(y, 0, 511);
    h = std::min(h, 512 - y);
    const glp::Rect src{x, y, ww, h};
    int W = 0, H = 0;
    glp::window_size(&W, &H);
    const bool repeat = p.last_kind == kPresentWide && p.last == src && p.last_scale == gl::context().scale &&
        p.last_win_w == W && p.last_win_h == H && !gl::present_changed(0, y, 1023, y + h - 1);
    // A generated frame of the whole wide picture takes the target's place.
    int off = 0, shift = 0;
    gl_renderer_wide_layout(&off, &shift);
    const bool same = (p.last_kind == kPresentWide || p.last_kind == kPresentGeometry) && p.last.x == x &&
        p.last.y == y && p.last.w == ww && p.last.h == h;
    int32_t gen[4] = {};
    uint32_t gen_fbo = 0, gen_tex = 0;
    int gen_scale = 0;
    const bool generated = !gl::hiw_on() &&
        presentation_gpu_source(x, y, std::max(ww - 2 * off, 1), h, ww, shift + off, same, gen, &gen_fbo, &gen_tex,
                                &gen_scale);
    if (generated && W > 0 && H > 0) {
        glp::profile_enter();
        const glp::Rect v = glp::fit(W, H, false);
        glp::window_target(W, H, &v);
        glp::present_target_quad(gen_tex, 1024.0f, 512.0f, float(gen[0]), float(gen[1]), float(ww), float(h), linear,
                                 v.x, v.y, v.w, v.h, 1, 1, float(gen_scale));
        glp::post_note_source(gen_fbo, gen_tex, 1024 * gen_scale, 512 * gen_scale, gen[0] * gen_scale,
                              gen[1] * gen_scale, ww * gen_scale, h * gen_scale);
        glp::tail(kPresentGeometry, src, v);
        present_dirty_rect(0, y, 1023, y + h - 1, 0);
        glp::post_dynres_step();
        return 1;
    }
    if (p.force_remaining < 1 && repeat && !glp::overlay_needs_present_flag() && !psx_present_vsync_owns_cadence() &&
        !glp::post_wants_every_frame() && !glp::capture_reads_window()) {
        p.skipped++;
        glp::profile_enter();
        glp::profile_exit(1);
        glp::post_dynres_step();
        return 1;
    }
    GlWideSource ws{};
    if (W <= 0 || H <= 0 || !gl_renderer_wide_present_source(x, &ws)) return 0;
    glp::profile_enter();
    const glp::Rect v = glp::fit(W, H, false);
    glp::window_target(W, H, &v);
    // The target's own scale: the output scale, above the surface's under the high-resolution window.
    const int scale = std::max(ws.scale, 1);
    glp::present_target_quad(ws.tex, float(ws.width), 512.0f, 0, float(y), float(ws.width), float(h), linear, v.x, v.y,
                             v.w, v.h, 1, 1, float(scale));
    glp::post_note_source(ws.fbo, ws.tex, ws.width * scale, 512 * scale, 0, y * scale, ws.width * scale, h * scale);
    glp::tail(kPresentWide, src, v);
    present_dirty_rect(0, y, 1023, y + h - 1, 0);
    glp::post_dynres_step();
    return 1;
}

}  // extern "C"
