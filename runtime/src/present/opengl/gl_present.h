// The OpenGL renderer's present operations: the picture fitted into the
// window through the present program, the side fill, the hold image, the
// present dirty grid that lets an unchanged picture skip its present, the
// swap (on this thread or the present thread) and what rides on it: the
// overlay draw, screenshots and shot bursts.
#pragma once
#include <cstdint>

extern "C" {

// Present kinds, stored as the last present and passed to the present record.
enum GlPresentKind : int {
    kPresentNone = -1,
    kPresentVram = 0,
    kPresentWide = 1,
    kPresentCpu = 2,
    kPresentBlank = 3,
    kPresentInterp = 4,
    kPresentStereo = 5,
    kPresentGeometry = 6,
};

void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3);
// The native-wide target whose base column is x: 1 when handled (drawn,
// skipped as unchanged, recorded or taken by a local pair), 0 when no
// target fits and the caller presents another way.
int gl_renderer_present_wide_fbo(int x, int y, int h, int linear);
// The published stereo or local pair in place of a display of a x b; 1
// when it was presented.
int stereo_present(int a, int b);

// Swapchain copies for a headset runtime (none is built in): an eye of the
// published pair with the mod's surfaces drawn into it, and the window's
// last picture for the native surface, into a swapchain image of
// width x height; 1 when it was filled.
int openxr_copy_eye(int eye, uint32_t texture, int width, int height);
int openxr_copy_native(int eye, uint32_t texture, int width, int height);
// A texture into the bound framebuffer: gamma, then the sRGB curve to
// linear when asked; flip 1 turns it upside down.
int openxr_color_draw(uint32_t texture, int width, int height, int flip, float gamma, int linear);
// ARGB words, row 0 first; visible_width 0 shows the whole width.
void gl_renderer_present(const uint32_t* pixels, int w, int h, int linear, int force_4_3, int visible_width);

// HD movie frames. The movie timeline of a 24-bit picture, and a
// replacement frame (RGBA rows top first, valid until the next lookup;
// equal serials, equal pixels). The HD texture layer registers its source;
// without one 24-bit pictures are presented as they are.
struct GlMovieTimeline {
    uint64_t guest_cycle, frame_count, epoch, stream_generation;
    int32_t stream_lba, delivered_lba;
    uint32_t decode_serial, reserved;
};
struct GlMovieHdFrame {
    const uint8_t* pixels;
    int32_t width, height;
    uint64_t serial;
};
struct GlMovieHdHooks {
    // picture: 4 bytes a pixel (blue, green, red, unused); column_limit 0: the whole width.
    int (*lookup)(const uint8_t* picture, int width, int height, int column_limit, const GlMovieTimeline* timeline,
                  GlMovieHdFrame* out);
    void (*reset_tracking)(void);
    void (*shutdown)(void);
};
void gl_renderer_set_movie_hd_hooks(const GlMovieHdHooks* hooks);  // null: none
// HD frames presented, and uploads of their texture.
void gl_renderer_movie_hd_counters(uint64_t* frames, uint64_t* uploads);
// gl_renderer_present with the picture's movie timeline for the HD lookup.
void gl_renderer_present_movie(const uint32_t* pixels, int w, int h, int linear, int force_4_3, int visible_width,
                               const GlMovieTimeline* timeline);
void gl_renderer_present_blank(void);
// 1 when the last picture was drawn again, 0 when there is nothing held.
int gl_renderer_present_hold_last(void);

// Marks (set != 0) or clears an inclusive VRAM rectangle of the dirty grid.
void present_dirty_rect(int x0, int y0, int x1, int y1, int set);
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
// Every grid bit set, the last present forgotten, the next eight presents drawn.
void gl_renderer_invalidate_present(void);

// Settings of the picture's geometry and look.
int gl_renderer_set_side_fill(int mode);  // 0 off, 1 mirror, 2 edge stretch, 3 repeat; returns the previous mode
int gl_renderer_set_display_aspect(int num, int den);  // returns the numerator in force
int gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float* strength);
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma(void);
// RGBA rows top first; missing pixels or size clear the bezel (1). 0 without a context.
int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height);
int gl_renderer_has_bezel(void);
// Decodes an image file (a relative path is taken from the executable's
// folder) and makes it the bezel; logs the outcome.
int gl_present_load_bezel_artwork(const char* path);

// Movie frames (CPU presents): chroma smoothing of 24-bit frames, and the
// filter for bilinear presents (0 nearest, 1 linear, 2 sharp bilinear,
// 3 bicubic, 4 reconstruction, drawn bicubic here); other values are ignored.
int gl_renderer_set_fmv_chroma_smoothing(int on);
int gl_renderer_fmv_chroma_smoothing(void);
uint64_t gl_renderer_fmv_chroma_frames(void);
int gl_renderer_note_present_depth24(int flag);
void gl_renderer_set_fmv_filter(int mode);
int gl_renderer_fmv_filter(void);
// Debug: override_mode -1..4 replaces the filter (-1: the setting again; -2
// or anything else keeps it), measure 0 or 1 switches GPU timing of movie
// presents off or on and clears its counts (-1 keeps it); the filter in force.
struct GlFmvFilterDebug {
    uint64_t frames, cache_hits, present_gpu_samples, present_gpu_ns, upload_gpu_samples, upload_gpu_ns;
};
int gl_renderer_fmv_filter_debug(int override_mode, int measure, GlFmvFilterDebug* out);

// Post-processing (the anti-aliasing choice is the renderer's setting):
// bloom strength 0..2 (0 off, PSX_BLOOM overrides); the user's preset file
// (PSX_POST_SHADER, when set, stays in force).
void gl_renderer_set_bloom(float strength);
float gl_renderer_get_bloom(void);
// Debug: a strength in 0..2 and a threshold above 0 are kept (others, and
// the time switch, change nothing); what is in force and the bloom runs.
struct GlBloomDebug {
    float strength, threshold;
    uint64_t passes;
};
void gl_renderer_bloom_debug(float strength, float threshold, int time, GlBloomDebug* out);
uint64_t gl_renderer_post_aa_passes(void);
double gl_renderer_post_aa_gpu_us(void);  // not measured: 0
void gl_renderer_set_post_shader(const char* path);
int gl_renderer_post_shader_loaded(void);
const char* gl_renderer_post_shader_status(void);
// A uniform every running chain gives the passes that have one of that name.
void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w);

// The overlay drawn over every finished picture, after post-processing and
// before screenshots and the swap: draw framebuffer 0 is bound (it may be
// the present-thread slot), the viewport covers the window, blending is off
// and the draw may change any state. Screenshots include what it draws.
// needs_present (may be null) answers 1 while the overlay shows something
// that changes, so an unchanged picture is still presented.
typedef void (*GlPresentOverlayFn)(void* user, int window_w, int window_h);
void gl_present_set_overlay(GlPresentOverlayFn draw, int (*needs_present)(void* user), void* user);
// For overlay drawers: image 0 the message, 1 the volume bar, 2 the rewind
// strip, 3 the menu overlay (ARGB; 0 when not shown) and the strip's slide
// (0 hidden .. 1 in), as they were when the present being drawn was made;
// and the end of a drawn overlay (the display's timers go on).
int gl_present_overlay_image(int index, const uint32_t** pixels, int* width, int* height);
float gl_present_overlay_slide(void);
void gl_present_overlay_presented(void);
// Draws ARGB pixels opaque at (x, y) from the window's top-left, squeezed
// into the window when they do not fit; for overlay drawers.
void gl_draw_osd_image(const uint32_t* pixels, int image_w, int image_h, int draw_w, int draw_h, int x, int y,
                       int window_w, int window_h);

// The common end of every drawn present, and the swap itself.
void gl_swap_with_osd(void);
// Primitives drawn and batches flushed by the renderer, as of the last swap.
void gl_renderer_draw_counts(unsigned long long* prims, unsigned long long* batches);
void gl_present_swap(void);
void gl_window_swap(void);

// The present thread: wanted flag and slot count (2..4), taken at the next start.
void gl_renderer_set_present_thread(int want, int slots);
int gl_renderer_present_thread_start(void);
int gl_renderer_present_thread_slots(void);  // the queue depth asked for
void gl_renderer_present_thread_stop(void);
int gl_renderer_present_thread_active(void);
// The swap interval in force; -2 without an OpenGL context.
int gl_renderer_get_swap_interval(void);
// The session asked for the present thread.
int gl_renderer_present_thread_wanted(void);
// The framebuffer that stands for the window: a headless capture's own, the
// present-thread slot while the present thread runs, else 0.
unsigned gl_present_target_fbo(void);
// A headless capture presents into a framebuffer of width x height that
// stands for the window (0 x 0: none); fill spreads the picture over all of
// it, without bars.
void gl_present_offscreen_window(int width, int height, int fill);

struct GlPresentCounters {
    uint64_t swapped, skipped, dirty_marks, shots, bursts;
};
void gl_present_counters(GlPresentCounters* out);

// The present journal: the last 4096 drawn presents. Pixels and the GL error
// are filled only while PSX_GL_PRESENT_PROBE is 1.
struct GlPresentEvent {
    uint32_t frame, ms;
    uint8_t kind, r, g, b;
    uint16_t gl_error;
    int16_t src[4], view[4];
    uint8_t hr_r, hr_g, hr_b, hr_valid;
};
uint64_t gl_renderer_pres_total(void);
int gl_renderer_pres_get(uint64_t index, GlPresentEvent* out);
// Present counters since the last reset or take (the post-load check).
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int* forced);

// The frame profile (PSX_FRAME_TRACE): 18 values over the newest records
// whose wide flag equals filter (any when negative), their count returned;
// and the newest record's GPU times with its age in frames.
int gl_renderer_perf_aggregate(int filter, double* out);
int gl_renderer_perf_latest_gpu(double* scene_ms, double* present_gpu_ms, uint32_t* age);

int gl_renderer_swap_timing_json(char* buf, int size);
void gl_renderer_render_thread_note_present(int stale);
}

class JsonWriter;
// The frame queue's limit and waits as members of w's open object.
void gl_renderer_frame_queue_json(JsonWriter& w);
// The present thread as one member, "present_thread".
void gl_renderer_present_thread_json(JsonWriter& w);
// The render thread's diagnostics (the debug server's render_thread members).
// A present replayed on the render thread counts once (stale: one that was
// skipped as outdated).
void gl_renderer_render_thread_json(JsonWriter& w);
// The user preset as members of w's open object (path, status, uniforms: name
// to four numbers); false, with nothing written, when a value is not finite.
bool gl_renderer_post_shader_debug(JsonWriter& w);
