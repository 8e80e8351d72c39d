// Private state of the GL present code, shared by its files. It lives with
// the renderer's GL context: the names are dropped when the context changes.
#pragma once
#include <atomic>
#include <cstdint>

#include "gl/gl_internal.h"
#include "present/opengl/gl_present.h"

namespace glp {

// Entry-point values the renderer's table does not name.
constexpr GLenum GL_LINEAR = 0x2601, GL_RGB = 0x1907, GL_RGB8 = 0x8051, GL_CONSTANT_COLOR = 0x8001,
                 GL_TIMEOUT_EXPIRED = 0x911B, GL_WAIT_FAILED = 0x911D, GL_RED = 0x1903, GL_R8 = 0x8229, GL_RG = 0x8227,
                 GL_RG8 = 0x822B, GL_RGBA16F = 0x881A, GL_DRAW_FRAMEBUFFER_BINDING = 0x8CA6,
                 GL_READ_FRAMEBUFFER_BINDING = 0x8CAA;

// The present program's uniforms as the drawers set them; a draw picks the
// program variant for the sampling mode and the chroma, scanline and gamma
// switches (only the stage a variant needs is compiled: software
// rasterisers run every branch) and uploads them all.
struct PresentUniforms {
    float uv_rect[4] = {0, 0, 1, 1}, tex_size[2] = {1, 1}, sharp_scale[2] = {1, 1};
    int sharp = 0, chroma = 0, scanline = 0, taps[2] = {1, 1};
    int screen = 0;  // the console picture through the screen kind's colour table
    float gamma = 1, scanline_strength = 0, scanline_lines = 1, scanline_scale = 1, expand = 1;
};

struct PresentVariant {
    GLuint prog = 0;
    bool tried = false;
    GLint u_tex = -1, u_uv_rect = -1, u_tex_size = -1, u_sharp_scale = -1, u_taps = -1, u_gamma = -1, u_scanline = -1,
          u_scanline_strength = -1, u_scanline_lines = -1, u_scanline_scale = -1, u_expand = -1, u_lut = -1;
};

struct PresentProgram {
    PresentVariant variant[64];  // screen * 32 + sharp mode * 8 + chroma * 4 + scanline * 2 + gamma
    GLuint vao = 0;
    PresentUniforms u;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

struct PresentState {
    void* ctx = nullptr;  // the context the names below belong to
    PresentProgram pp;
    GLuint tex = 0;  // CPU-pixel present texture
    int tex_w = 0, tex_h = 0;
    GLuint osd_tex = 0;
    int osd_w = 0, osd_h = 0;
    GLuint bezel = 0;
    // The screen kind's colour table as a 1024 x 32 texture (x = blue * 32 + red, y = green).
    GLuint screen_tex = 0;
    int screen_kind = 0;

    int aspect_num = 4, aspect_den = 3;
    int scanlines = 0;
    float scanline_strength = 0.5f;
    float post_gamma = 1.0f;
    std::atomic<int> side_fill{0};

    int last_kind = -1, last_scale = 0;
    int last_win_w = 0, last_win_h = 0;  // the window the last picture was drawn for
    Rect last;
    int force_remaining = 8;

    // Hold image: the last drawn picture, copied from the window.
    int hold_kind = 0, hold_w = 0, hold_h = 0;
    GLuint hold_tex = 0, hold_fbo = 0;

    // The picture rectangle of the last drawn present, in window pixels (GL y up).
    Rect view;

    std::atomic<uint64_t> swapped{0}, skipped{0}, dirty_marks{0}, shots{0}, bursts{0};
};

extern PresentState p;

// Drops the names of another context; true when a usable context is current.
bool present_ready(void);
// An offline capture reads this frame from the window: it must be drawn.
bool capture_reads_window(void);
void window_size(int* w, int* h);
// The headless capture's framebuffer standing for the window, when set; at
// the capture's default size the picture fills it.
bool offscreen_window_size(int* w, int* h);
bool offscreen_window_fills(void);

// gl_present_program.cpp
bool program_ensure(void);
// Draws the viewport-covering triangle with the variant the uniforms ask for.
void present_draw(void);
const char* present_vertex_source(void);
void present_target_quad(GLuint texture, float texture_w, float texture_h, float src_x, float src_y, float src_w,
                         float src_h, int linear, int view_x, int view_y, int view_w, int view_h, int vram_order,
                         int apply_gamma, float scale);
// uv = (left, top, right, bottom) of the picture's texture rectangle.
void side_fill_bars(int mode, int window_w, int x, int y, int w, int h, const float uv[4]);
void present_side_fill_quad(int mode, GLuint texture, float texture_w, float texture_h, float src_x, float src_y,
                            float src_w, float src_h, int window_w, int view_x, int view_y, int view_w, int view_h,
                            float scale);
void upload_present_tex(const uint32_t* pixels, int w, int h, int linear);
// The texture rectangle present_target_quad uses (VRAM order).
void uv_rect_for(float texture_w, float texture_h, float src_x, float src_y, float src_w, float src_h, float scale,
                 float out[4]);
void present_bezel(int window_w, int window_h, int view_x, int view_y, int view_w, int view_h);
// The renderer's bindings the present disturbed, put back.
void restore_renderer_state(void);
void bind_window_fb(GLenum target);

// gl_present_profile.cpp: the frame profile's brackets around a drawn present.
void profile_enter(void);
void profile_exit(int wide);
// Decides again from the environment (tests).
void profile_reread_env(void);

// gl_present_events.cpp: a drawn present into the journal.
void present_event(int kind, const Rect& src, const Rect& view);

// gl_present_paths.cpp: the present code's replay of render-ring records.
void replay_install(void);
// The picture's rectangle for a window of W x H (GL y up, centred): 4:3 or
// the display aspect.
Rect fit(int W, int H, bool four_three);
// The window as a picture's canvas: framebuffer 0, no scissor, stencil or
// blending, the whole window as viewport, black unless v covers it.
void window_begin(int W, int H, const Rect& v);
// Presents are recorded while the render thread runs and this is not it.
bool recording(void);
// The VRAM (6 arguments) or wide (4) present recorded for the render
// thread; false when the ring cannot take it.
bool record_present(bool wide, const int32_t* args, int n);
// Swap, counters and the last-present record every drawn present shares.
void tail(int kind, const Rect& src, const Rect& view);

// gl_present_movie_hd.cpp: the HD movie source's frame in place of a 24-bit
// picture (true when drawn, with its view and size); its tracking forgotten;
// its texture released.
bool movie_hd_draw(const uint32_t* pixels, int w, int h, int visible_width, const GlMovieTimeline* timeline, int W,
                   int H, Rect* view, int* frame_w, int* frame_h);
void movie_hd_reset(void);
void movie_hd_shutdown(void);

// gl_present_swap.cpp
// Everything the present code runs on the context, ended before it goes.
void present_shutdown_all(void);
void hold_capture_drawable(void);
void swap_reset(void);
bool overlay_needs_present_flag(void);
bool overlay_needs_present_live(void);

// gl_present_overlay.cpp: what the overlay shows, taken with a recorded
// present (its images copied aside, slot -1 for none) and put in force while
// the render thread replays it; dropped when the record was not made.
struct OverlaySnapshot {
    int32_t slot;
    float slide;
    int32_t needs, valid;
};
void overlay_snapshot_take(OverlaySnapshot* s);
void overlay_snapshot_drop(const OverlaySnapshot* s);
// The replayed present's snapshot in force (null: back to the live sources;
// the copies of the one in force are freed).
void overlay_snapshot_use(const OverlaySnapshot* s);
// On the render thread: the replayed present's snapshot holds an image.
bool overlay_snapshot_has_image(void);
// Reads the shot environment again (tests); a running burst ends as failed.
void shots_reread_env(void);

}  // namespace glp
