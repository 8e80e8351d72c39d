// The GL present operations: the VRAM picture (the normal road), CPU pixels
// (24-bit movie frames), a blank window and the held picture, each fitted
// into the window and drawn with the present program, then the common tail.
// An unchanged VRAM picture skips its present altogether: the dirty grid
// tells what changed since the last one. With the render thread running the
// VRAM present is recorded and replayed there.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/render_ring.h"
#include "present/frame/session_services.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_display_rate.h"
#include "present/opengl/gl_present_internal.h"
#include "present/opengl/gl_present_movie.h"
#include "present/opengl/gl_present_post.h"
#include "present/frame/present.h"
#include "present/frame/present_telemetry.h"
#include "present/scene/presentation.h"
#include "psx_gpu.h"
#include "psx_gpu_timeline.h"
#include "psx_latency_ring.h"

namespace glp {

namespace {

// replay tells records apart by these numbers. The two presents share the PresentRecord layout,
// while a capture's payload goes unread to presentation_gpu_capture_record.
constexpr uint16_t kOpPresentVram = 31, kOpPresentWide = 32, kOpPresentationCapture = 43;

// Movie settings kept between presents. depth24 describes the picture about to be presented and
// gates the HD source, reconstruction, chroma smoothing and GPU timing. filter stays within 0 to
// 4, because its setter ignores other values.
struct FmvState {
    int chroma = 0, depth24 = 0, filter = 1;
    uint64_t chroma_frames = 0;
};
FmvState s_fmv;

}  // namespace

// The renderer keeps the override: it replaces its upload filter too.
int movie_filter_override(void) { return gl::settings().fmv_override; }
void movie_set_filter_override(int mode) { gl::movie_set_override(mode); }
// An override of 0 or more wins; a negative one leaves the choice to s_fmv.filter.
int movie_filter_in_force(void) { return movie_filter_override() >= 0 ? movie_filter_override() : s_fmv.filter; }

// Takes the full window width first and falls back to the full height when the result would be too
// tall, so the picture never exceeds the window. In a 1920x1080 window 4:3 first gives 1440 lines,
// which is too many, so it becomes 1440x1080 at x 240. Both divisors must be nonzero, which
// gl_renderer_set_display_aspect ensures for its values.
Rect fit(int W, int H, bool four_three) {
    Rect r;
    if (offscreen_window_fills()) return Rect{0, 0, W, H};
    if (four_three) {
        r.w = W, r.h = W * 3 / 4;
        if (r.h > H) r.h = H, r.w = H * 4 / 3;
    } else {
        const int num = p.aspect_num, den = p.aspect_den;
        r.w = W, r.h = W * den / num;
        if (r.h > H) r.h = H, r.w = H * num / den;
    }
    r.x = (W - r.w) / 2;
    r.y = (H - r.h) / 2;
    return r;
}

namespace {

void clear_window(int W, int H) {
    bind_window_fb(GL_FRAMEBUFFER);
    // glClear obeys the scissor box but not the viewport, so a scissor left on by the renderer
    // would leave part of the window uncleared.
    p_glDisable(GL_SCISSOR_TEST);
    p_glViewport(0, 0, W, H);
    p_glClearColor(0, 0, 0, 1);
    p_glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

// Prepares the window for a picture at v. The clear is skipped when v covers the whole window,
// since each pixel is then drawn over; otherwise the borders would show what the buffer held
// before.
void window_begin(int W, int H, const Rect& v) {
    bind_window_fb(GL_FRAMEBUFFER);
    p_glDisable(GL_SCISSOR_TEST);
    gl::glcap_disable(GL_STENCIL_TEST);
    gl::glcap_disable(GL_BLEND);
    p_glViewport(0, 0, W, H);
    if (!(v.x == 0 && v.y == 0 && v.w == W && v.h == H)) {
        p_glClearColor(0, 0, 0, 1);
        p_glClear(GL_COLOR_BUFFER_BIT);
    }
}

// The render thread itself must get false here: replay calls the same public present functions,
// and they would otherwise record the present again instead of drawing it.
bool recording(void) { return rt_running() && !rt_held() && !rt_on_render_thread(); }

namespace {

// A recorded present: its arguments padded to 8 ints, the host frame that
// issued it (its swap stamps land there), the display-rate window of its
// frame, then the overlay.
struct PresentRecord {
    // Must stay the first member, because replay also reads the payload directly as an int32_t
    // array.
    int32_t args[8];
    uint64_t frame;
    DisplayTiming timing;
    OverlaySnapshot overlay;
};

// True while the last replayed present was one that was let go; it forces the next one to be drawn
// however far behind the thread is.
bool s_last_present_stale = false;

// Runs the recorded operations. A present is drawn by calling the ordinary entry point with the
// recorded arguments, after the frame's overlay, timing and latency frame have been put in place
// of the live ones.
void replay(uint16_t op, const void* payload) {
    const int32_t* a = static_cast<const int32_t*>(payload);
    if (op == kOpPresentVram || op == kOpPresentWide) {
        const auto* r = static_cast<const PresentRecord*>(payload);
        // Two frames behind, a present is let go so the render thread
        // catches up, but never two in a row.
        if (rt_frames_ahead() >= 2 && !s_last_present_stale) {
            s_last_present_stale = true;
            // The skipped present will never read its overlay copies, so their slot is freed here;
            // otherwise it would stay occupied and later snapshots could find no free slot.
            overlay_snapshot_drop(&r->overlay);
            gr_render_thread_count_present(2);
            gl_renderer_render_thread_note_present(1);
            return;
        }
        s_last_present_stale = false;
        gr_render_thread_count_present(1);
        gl_renderer_render_thread_note_present(0);
        // A real frame ends the in-between pictures of the last one.
        display_cancel();
        // The snapshot is used through a pointer into the record, so it is valid only during this
        // replay. The matching call with null below clears the pointer and frees the slot, and
        // must follow the draw.
        overlay_snapshot_use(&r->overlay);
        display_replay_timing(&r->timing);
        latency_ring_replay_frame(r->frame);
        if (op == kOpPresentVram) gl_renderer_present_vram(a[0], a[1], a[2], a[3], a[4], a[5]);
        else gl_renderer_present_wide_fbo(a[0], a[1], a[2], a[3]);
        latency_ring_replay_frame(~0ull);
        display_replay_timing(nullptr);
        overlay_snapshot_use(nullptr);
    } else if (op == kOpPresentationCapture) {
        presentation_gpu_capture_record(payload);
    }
}

}  // namespace

void replay_install(void) {
    gl::present_replay = replay;
    gr_set_render_tick(presentation_display_tick);
}

// Packs a present with everything the render thread must not read live, and queues it. Unused
// arguments stay zero. False means that the ring gave no space and nothing was queued, so the
// caller has to draw the picture itself.
bool record_present(bool wide, const int32_t* args, int n) {
    replay_install();
    PresentRecord r{};
    std::memcpy(r.args, args, size_t(std::min(n, 8)) * sizeof *args);
    r.frame = latency_ring_current_frame();
    display_timing_take(&r.timing);
    overlay_snapshot_take(&r.overlay);
    void* dst = rt_cmd_begin(wide ? kOpPresentWide : kOpPresentVram, 0, uint32_t(sizeof r));
    if (!dst) {
        // No replay will come for this record, so the slot taken by the snapshot is given back
        // here.
        overlay_snapshot_drop(&r.overlay);
        return false;
    }
    std::memcpy(dst, &r, sizeof r);
    rt_cmd_commit();
    rt_kick();
    gr_render_thread_count_present(0);
    // The display's messages count as shown once their frame is on its way.
    gl_present_overlay_presented();
    return true;
}

// The common end of a present. Post passes and the hold capture come before the swap, since the
// back buffer's contents are undefined after it. The values stored after the swap are what
// gl_renderer_present_vram compares to recognise a repeated picture.
void tail(int kind, const Rect& src, const Rect& view) {
    p.view = view;
    int W = 0, H = 0;
    window_size(&W, &H);
    psx_video_telemetry_compose(2, gl::context().scale, src.w, src.h, W, H, view.w, view.h);
    post_run(kind, src, view);
    present_event(kind, src, view);
    hold_capture_drawable();
    gl_swap_with_osd();
    profile_exit(kind == kPresentWide);
    p.swapped++;
    // Counts down only on presents that reach the window; while it is above zero an unchanged VRAM
    // picture is drawn anyway.
    if (p.force_remaining > 0) p.force_remaining--;
    p.last_kind = kind;
    p.last = src;
    p.last_scale = gl::context().scale;
    p.last_win_w = W, p.last_win_h = H;
    restore_renderer_state();
}

}  // namespace glp

using glp::p;

extern "C" {

// Marks (set nonzero) or clears a VRAM rectangle in the dirty grid. Both corners are inclusive and
// are clipped to 1024x512: x from 1000 to 1100 becomes 1000 to 1023. A rectangle wholly outside is
// ignored and not counted.
void present_dirty_rect(int x0, int y0, int x1, int y1, int set) {
    x1 = std::min(x1, 1023), y1 = std::min(y1, 511), x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    if (x0 > x1 || y0 > y1) return;
    gl::present_mark(x0, y0, x1, y1, set != 0);
    if (set) p.dirty_marks++;
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    gr_render_thread_take("present_rect_dirty");
    if (w <= 0 || h <= 0 || !gl::context().raster_ok) return 0;
    // Turns origin and size into inclusive corners: x 1000 with w 100 ends at 1023, while x -10
    // with w 5 gives 0 to -6, which is empty and reported as unchanged.
    const int x0 = std::max(x, 0), x1 = std::min(x + w, 1024) - 1;
    const int y0 = std::max(y, 0), y1 = std::min(y + h, 512) - 1;
    if (x0 > x1 || y0 > y1) return 0;
    return gl::present_changed(x0, y0, x1, y1) ? 1 : 0;
}

// Makes the next presents draw even if VRAM stays the same: the grid is marked, the remembered
// kind no longer matches, and eight swaps are forced. Clearing hold_kind also makes
// gl_renderer_present_hold_last refuse until a picture is held again.
void gl_renderer_invalidate_present(void) {
    gl::present_mark_all();
    p.last_kind = -1;
    p.force_remaining = 8;
    p.hold_kind = 0;
}

// Called on either thread: off the render thread it normally only records, and the replay comes
// back here to draw. Paths that draw nothing leave the dirty marks alone, so a change is still
// seen by the next present.
void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3) {
    glp::movie_hd_reset();
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    // A 24-bit display is not recorded and goes on to the direct path below.
    if (glp::recording() && !di.depth24) {
        const int32_t args[6] = {x, y, w, h, linear, force_4_3};
        if (glp::record_present(false, args, 6)) return;
        gr_render_thread_take("present_oversize");
    }
    if (w <= 0 || h <= 0 || !glp::present_ready()) {
        glp::post_dynres_step();
        return;
    }
    gl::batch_flush();
    if (stereo_present(w, h)) {
        glp::post_dynres_step();
        return;
    }
    // The origin wraps into VRAM, then the size is cut at its edge, so the rectangle itself never
    // wraps. For x 1030 the origin is 6; for x 1000 and w 320 only 24 columns remain.
    x &= 1023, y &= 511;
    w = std::min(w, 1024 - x), h = std::min(h, 512 - y);
    const glp::Rect src{x, y, w, h};
    int W = 0, H = 0;
    glp::window_size(&W, &H);
    // A resized window needs the picture again even when VRAM did not change.
    const bool repeat = p.last_kind == kPresentVram && p.last == src && p.last_scale == gl::context().scale &&
        p.last_win_w == W && p.last_win_h == H && !gl::present_changed(x, y, x + w - 1, y + h - 1);
    // A generated frame from the presentation GPU takes the renderer's place.
    int32_t gen[4] = {};
    uint32_t gen_fbo = 0, gen_tex = 0;
    int gen_scale = 0;
    const bool generated = presentation_gpu_source(x, y, w, h, 0, 0, repeat, gen, &gen_fbo, &gen_tex, &gen_scale);
    // Skipping needs more than unchanged VRAM: a forced redraw, an overlay, post effects, a
    // capture reading the window or a vsync-driven cadence each need a real swap. The dynamic
    // resolution step and the profile bracket still run on a skip.
    if (!generated && p.force_remaining < 1 && repeat && !glp::overlay_needs_present_flag() &&
        !psx_present_vsync_owns_cadence() && !glp::post_wants_every_frame() && !glp::capture_reads_window()) {
        p.skipped++;
        glp::profile_enter();
        glp::profile_exit(0);
        glp::post_dynres_step();
        return;
    }
    if (W <= 0 || H <= 0) return;
    // The renderer's own picture: the scaled surface, or the high-resolution
    // window's tile over these columns.
    GlPresentSource ps{};
    if (!generated && !gl_renderer_present_source(x, w, &ps)) {
        glp::post_dynres_step();
        return;
    }
    glp::profile_enter();
    const glp::Rect v = glp::fit(W, H, force_4_3 != 0);
    const GLuint tex = generated ? gen_tex : ps.tex, fbo = generated ? gen_fbo : ps.fbo;
    // A source texture may begin at a later VRAM column, so x becomes relative to it; rows need no
    // such shift.
    const int sx = generated ? gen[0] : x - ps.x_origin, sy = generated ? gen[1] : y;
    const int scale = generated ? gen_scale : ps.scale;
    const float s = float(scale);
    // Texture size in VRAM units, so source coordinates can be divided by it. With tex_w 1024,
    // alloc 4 and scale 2 it is 2048 units, and the post note below multiplies by the scale again
    // to get 4096 texels.
    const float units_w = generated ? 1024.0f : float(ps.tex_w) * float(ps.alloc) / float(ps.scale);
    const float units_h = generated ? 512.0f : float(ps.tex_h) * float(ps.alloc) / float(ps.scale);
    glp::window_begin(W, H, v);
    glp::present_bezel(W, H, v.x, v.y, v.w, v.h);
    glp::present_target_quad(tex, units_w, units_h, float(sx), float(sy), float(w), float(h), linear, v.x, v.y, v.w,
                             v.h, 1, 1, s);
    // Loaded once so that the test and the drawing use the same mode even if the setting changes
    // in between.
    const int mode = p.side_fill.load();
    if (force_4_3 && W - v.w > 1 && !p.bezel && mode != 0) {
        float uv[4];
        glp::uv_rect_for(units_w, units_h, float(sx), float(sy), float(w), float(h), s, uv);
        p_glActiveTexture(GL_TEXTURE0);
        p_glBindTexture(GL_TEXTURE_2D, tex);
        glp::side_fill_bars(mode, W, v.x, v.y, v.w, v.h, uv);
        p_glUseProgram(0);
    }
    glp::post_note_source(fbo, tex, int(units_w * s), int(units_h * s), sx * scale, sy * scale, w * scale, h * scale,
                          generated ? nullptr : &src);
    // A generated picture is remembered under another kind, so the next picture from the renderer
    // fails the repeat test and is drawn.
    glp::tail(generated ? kPresentGeometry : kPresentVram, src, v);
    // Cleared only after the picture went through the tail; from here on, new marks in this
    // rectangle mean a change since this present.
    present_dirty_rect(x, y, x + w - 1, y + h - 1, 0);
    // A picture of the presentation GPU with nothing drawn over it can be
    // shown again in between, at the panel's rate.
    if (generated && !glp::post_any_effect() && !psx_host_ui_capture_active() && !glp::overlay_needs_present_flag() &&
        !glp::overlay_snapshot_has_image()) {
        const int pos[2] = {sx, sy};
        presentation_display_arm(w, h, linear, force_4_3, pos);
    }
    glp::post_dynres_step();
}

void gl_renderer_present(const uint32_t* pixels, int w, int h, int linear, int force_4_3, int visible_width) {
    gl_renderer_present_movie(pixels, w, h, linear, force_4_3, visible_width, nullptr);
}

// Draws CPU pixels directly, without recording. For 24-bit pictures the HD source is asked first,
// then reconstruction if filter 4 is in force, and last the plain upload with the chosen filter.
void gl_renderer_present_movie(const uint32_t* pixels, int w, int h, int linear, int force_4_3, int visible_width,
                               const GlMovieTimeline* timeline) {
    gr_render_thread_take("present");
    if (!pixels || w <= 0 || h <= 0 || !glp::present_ready()) return;
    int W = 0, H = 0;
    glp::window_size(&W, &H);
    if (W <= 0 || H <= 0) return;
    gl::batch_flush();
    glp::profile_enter();
    // May be -1, and is still handed to movie_gpu_end on both ways out, so the bracket is closed
    // for an HD frame too.
    const int timing = glp::s_fmv.depth24 ? glp::movie_gpu_begin(0) : -1;
    glp::clear_window(W, H);
    if (glp::s_fmv.depth24) {
        glp::Rect hv;
        int fw = 0, fh = 0;
        if (glp::movie_hd_draw(pixels, w, h, visible_width, timeline, W, H, &hv, &fw, &fh)) {
            glp::movie_gpu_end(timing);
            glp::tail(kPresentCpu, glp::Rect{0, 0, fw, fh}, hv);
            return;
        }
    } else {
        glp::movie_hd_reset();
    }
    glp::Rect v = glp::fit(W, H, force_4_3 != 0);
    const glp::Rect fitted = v;
    // A headless capture at the picture's own size takes it as it is.
    const bool own_size = glp::offscreen_window_fills();
    if (own_size) linear = 0;
    if (!own_size && h >= 1 && h <= 191) {
        // Short pictures keep the proportion of a 240-line screen.
        v.h = std::max(1, fitted.h * h / 240);
        v.y = (H - v.h) / 2;
    }
    const bool crop = visible_width > 0 && visible_width < w;
    // Only the width shrinks; v.x stays at the fitted left edge. With 300 of 320 columns visible,
    // a fitted width of 1440 becomes 1350, and the texture's right edge below becomes 0.9375, so
    // the scale is unchanged.
    if (crop) v.w = std::max(1, fitted.w * visible_width / w);
    int sharp = 0;
    bool filt = false;
    const int filter = glp::movie_filter_in_force();
    if (linear) {
        switch (filter) {
        case 0: break;
        case 1: filt = true; break;
        case 2: filt = true, sharp = 1; break;
        default: filt = true, sharp = 2; break;  // bicubic, and reconstruction's fallback
        }
    }
    GLuint rec = 0;
    if (linear && filter == 4 && glp::s_fmv.depth24) rec = glp::movie_reconstruct(pixels, w, h);
    // Zero covers both a filter that does not ask for reconstruction and one whose reconstruction
    // was unavailable; sharp and filt were already chosen for that case.
    if (!rec) {
        glp::movie_invalidate();
        glp::upload_present_tex(pixels, w, h, filt);
    }
    glp::PresentUniforms& u = p.pp.u;
    glp::bind_window_fb(GL_FRAMEBUFFER);
    p_glViewport(v.x, v.y, v.w, v.h);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, rec ? rec : p.tex);
    u.gamma = p.post_gamma;
    u.expand = 1.0f;
    u.sharp = rec ? 0 : sharp;
    u.tex_size[0] = float(w), u.tex_size[1] = float(h);
    u.sharp_scale[0] = float(v.w) / w, u.sharp_scale[1] = float(v.h) / h;
    u.scanline = p.scanlines ? 1 : 0;
    u.scanline_strength = p.scanline_strength;
    u.scanline_lines = float(h);
    u.scanline_scale = float(v.h) / h;
    const float right = crop ? float(visible_width) / w : 1.0f;
    // The reconstructed texture's first and last source texel centres sit
    // at 4q + 1 of its 4x texels.
    const float uv[4] = {rec ? 0.25f / w : 0.5f / w, rec ? 0.25f / h : 0.5f / h, right - (rec ? 0.75f : 0.5f) / w,
                         1 - (rec ? 0.75f : 0.5f) / h};
    for (int i = 0; i < 4; i++) u.uv_rect[i] = uv[i];
    const bool chroma = glp::s_fmv.depth24 && glp::s_fmv.chroma && !rec;
    u.chroma = chroma ? 1 : 0;
    if (chroma) glp::s_fmv.chroma_frames++;
    glp::present_draw();
    // The uniforms outlive this call, so the flag is taken back before the side bars and later
    // presents draw with them.
    u.chroma = 0;
    const int mode = p.side_fill.load();
    if (!crop && force_4_3 && W - v.w >= 2 && !p.bezel && mode != 0) {
        const float fill_uv[4] = {uv[0], uv[1], uv[2], uv[3]};
        glp::side_fill_bars(mode, W, v.x, v.y, v.w, v.h, fill_uv);
    }
    p_glUseProgram(0);
    glp::movie_gpu_end(timing);
    glp::post_note_source(0, p.tex, w, h, 0, 0, w, h);
    glp::tail(kPresentCpu, glp::Rect{0, 0, w, h}, v);
}

// Shows black without the tail's post passes. The stored kind and empty rectangle make the next
// VRAM present draw, even if VRAM did not change.
void gl_renderer_present_blank(void) {
    gr_render_thread_take("present_blank");
    if (!glp::present_ready()) return;
    int W = 0, H = 0;
    glp::window_size(&W, &H);
    gl::batch_flush();
    glp::clear_window(W, H);
    p.view = glp::Rect{0, 0, W, H};
    glp::hold_capture_drawable();
    gl_swap_with_osd();
    p.swapped++;
    if (p.force_remaining > 0) p.force_remaining--;
    p.last_kind = kPresentBlank;
    p.last = glp::Rect{};
    glp::restore_renderer_state();
}

// Shows the held picture again, or returns 0 without drawing when there is none or a size is zero.
// It leaves last_kind, last and force_remaining alone, so the repeat test keeps comparing with the
// present before the hold.
int gl_renderer_present_hold_last(void) {
    gr_render_thread_take("present_hold_last");
    int W = 0, H = 0;
    glp::window_size(&W, &H);
    if (!glp::present_ready() || p.hold_kind != 1 || !p.hold_tex || W <= 0 || H <= 0 || p.hold_w <= 0 || p.hold_h <= 0)
        return 0;
    gl::batch_flush();
    glp::clear_window(W, H);
    // Letterbox the held picture: a resized window does not stretch it.
    glp::Rect v{0, 0, W, H};
    // Compares the two aspects by cross-multiplying, without rounding. For 640x480 held in a
    // 1920x1080 window, a is 691200 and b is 921600, so the picture is narrower: its width is
    // 691200 / 480 = 1440 at x 240.
    const int64_t a = int64_t(p.hold_w) * H, b = int64_t(p.hold_h) * W;
    if (a < b) {
        v.w = std::max<int>(1, int(a / p.hold_h));
        v.x = (W - v.w) / 2;
    } else if (a > b) {
        v.h = std::max<int>(1, int(b / p.hold_w));
        v.y = (H - v.h) / 2;
    }
    glp::present_target_quad(p.hold_tex, float(p.hold_w), float(p.hold_h), 0, 0, float(p.hold_w), float(p.hold_h), 0,
                             v.x, v.y, v.w, v.h, 0, 0, 1);
    p.view = v;
    gl_swap_with_osd();
    p.swapped++;
    glp::restore_renderer_state();
    gpu_timeline_note(PSX_GTL_PRESENT, PSX_GTL_PRESENT_HOLD, 0);
    return 1;
}

// ---- Settings of the picture's geometry and look ----

int gl_renderer_set_side_fill(int mode) { return p.side_fill.exchange(mode >= 0 && mode <= 3 ? mode : 0); }

// Unless both numbers are positive the aspect becomes 4:3, which keeps zero out of the divisions
// in fit. Only the numerator in force is returned.
int gl_renderer_set_display_aspect(int num, int den) {
    gr_render_thread_take("set_display_aspect");
    if (num > 0 && den > 0) p.aspect_num = num, p.aspect_den = den;
    else p.aspect_num = 4, p.aspect_den = 3;
    gl_renderer_stereo_set_display_aspect(p.aspect_num, p.aspect_den);
    return p.aspect_num;
}

int gl_renderer_set_scanlines(int on, float strength) {
    gr_render_thread_take("set_scanlines");
    p.scanlines = on ? 1 : 0;
    // The finite test comes first because clamp passes NaN through; infinity gives 0 here too, not
    // 1.
    p.scanline_strength = std::isfinite(strength) ? std::clamp(strength, 0.0f, 1.0f) : 0.0f;
    return p.scanlines;
}

int gl_renderer_get_scanlines(float* strength) {
    if (strength) *strength = p.scanline_strength;
    return p.scanlines;
}

void gl_renderer_set_post_gamma(float gamma) {
    gr_render_thread_take("set_post_gamma");
    float g = std::isfinite(gamma) ? std::clamp(gamma, 0.5f, 3.0f) : 1.0f;
    // Values this close to 1 become exactly 1, so 1.004 counts as neutral and the comparison below
    // sees no change from 1.
    if (std::fabs(g - 1.0f) <= 0.005f) g = 1.0f;
    if (g == p.post_gamma) return;
    p.post_gamma = g;
    // Gamma is not part of the repeat test, so an unchanged picture would otherwise keep its old
    // look. The count of 2 must be set after this call, which sets 8.
    gl_renderer_invalidate_present();
    p.force_remaining = 2;
}

float gl_renderer_get_post_gamma(void) { return p.post_gamma; }

int gl_renderer_set_fmv_chroma_smoothing(int on) {
    gr_render_thread_take("fmv_chroma");
    glp::s_fmv.chroma = on ? 1 : 0;
    return glp::s_fmv.chroma;
}
int gl_renderer_fmv_chroma_smoothing(void) { return glp::s_fmv.chroma; }
uint64_t gl_renderer_fmv_chroma_frames(void) { return glp::s_fmv.chroma_frames; }
// Called on the road of CPU pixels only, which runs here anyway.
int gl_renderer_note_present_depth24(int flag) {
    // The flag stays until the next call, so it has to be set before the present it describes.
    gr_render_thread_take("present_d24");
    glp::s_fmv.depth24 = flag ? 1 : 0;
    return glp::s_fmv.depth24;
}
void gl_renderer_set_fmv_filter(int mode) {
    gr_render_thread_take("set_fmv_filter");
    // The unsigned cast turns negative modes into huge values, so one comparison rejects both ends
    // and the former filter stays.
    if (unsigned(mode) <= 4) glp::s_fmv.filter = mode;
}
int gl_renderer_fmv_filter(void) { return glp::s_fmv.filter; }

// Each counter is loaded on its own, so the values may come from slightly different moments while
// another thread presents.
void gl_present_counters(GlPresentCounters* out) {
    if (!out) return;
    out->swapped = p.swapped.load();
    out->skipped = p.skipped.load();
    out->dirty_marks = p.dirty_marks.load();
    out->shots = p.shots.load();
    out->bursts = p.bursts.load();
}

}  // extern "C"
