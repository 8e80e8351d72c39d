// The OpenGL renderer's face: context set-up, the backend table it puts
// behind the GPU's renderer seam, and its settings and reports.
#pragma once
#include <cstdint>

#include "enhance/enhance_faces.h"

struct SDL_Window;
struct GpuRendererBackend;

extern "C" {

extern const GpuRendererBackend GL_BACKEND;

// The batch flush sites of one kind (0 textured, 1 untextured) with how often
// each drew a batch; the number copied, at most max.
int gl_renderer_batch_sites(int which, int32_t* ids, uint64_t* counts, int max);
// Batches the native-wide fast path drew into the margins.
void gl_renderer_fast_path_counts(uint64_t* wide_margin_cmds);

// GL attributes for a 3.3 core context; set before the window is created.
void gl_renderer_configure_attributes(void);
// The internal scale wanted at the next initialisation (1..16 after limits).
void gl_renderer_set_requested_scale(int scale);
// Creates the context on the window and everything that lives with it;
// 1 when the pipeline is ready, 0 when the caller keeps the software path.
int gl_renderer_init_context(SDL_Window* window);
// A hidden window of the current video driver (offscreen when headless) and
// the context on it.
int gl_renderer_open_offscreen(int scale);
// Reads every GPU-drawn area back and releases the context.
void gl_renderer_shutdown(void);
int gl_renderer_ready(void);
int gl_renderer_scale(void);
// The scale of the displayed picture: the high-resolution window's while it
// is on (the VRAM surface then stays at 1x), else the surface's.
int gl_renderer_output_scale(void);
// Narrows a wide aspect to the columns a native-wide texture can have; 1 when it changed.
int gl_renderer_fit_wide_aspect(int native_w, int* num, int* den);
int gl_renderer_hires_window(void);
SDL_Window* gl_renderer_window(void);

// Counts all of VRAM as drawn, so the next read takes every word from the
// scaled surface (a check of the upload and pack paths).
void gl_renderer_mark_all_drawn(void);
// Brings the CPU VRAM copy up to date with everything drawn so far.
void gl_renderer_sync_cpu(void);
// After a machine state or a rewind snapshot replaced VRAM: the HD texture
// session restages its tracking, and every GPU surface is rebuilt from the
// CPU copy (also without a context, the session's part is done).
void gl_renderer_restage_vram_after_savestate(void);
// The scaled surface's pixels of a native rectangle inside VRAM as 0xAARRGGBB
// words (alpha is the mask bit), (w*S) x (h*S) at the output scale S, rows
// top first; with the high-resolution window from the tile that covers it.
int gl_renderer_read_scaled(int x, int y, int w, int h, uint32_t* out);
// CPU-side VRAM writes wait in a queue of at most 16 merged rectangles until
// something on the GPU side draws or reads; this brings them to the GPU
// surfaces now (after the primitives drawn before them).
void gl_renderer_flush_cpu_uploads(void);
// Upload statistics since start-up: queue flushes, rectangles and pixels
// uploaded, and (with PSX_RUNTIME_PERF_DIAG set and not "0") the
// performance-counter ticks spent converting words to colours and in
// texture uploads. A periodic report takes differences between two reads.
void gl_renderer_runtime_diag(uint64_t out[5]);
// Primitives drawn since start-up, and the textured ones among them.
void gl_renderer_scene_prim_counts(uint64_t* all, uint64_t* textured);
// Debug peek of GPU VRAM words straight from the GPU surfaces.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out);
// The deferred form: the words are read (on the render thread when it
// records) into a buffer of the renderer's; the ticket (0: refused) collects
// them. The result is 1 with the words copied out, 0 while they are not read
// yet, -1 for an unknown or collected ticket or too small a buffer.
uint32_t gl_renderer_fbo_peek_deferred(int x, int y, int w, int h);
int gl_renderer_fbo_peek_result(uint32_t ticket, uint16_t* out, int capacity_words);
// What a present of native columns x..x+w samples: the scaled surface, or
// under the high-resolution window the tile covering them. The texture
// covers tex_w x tex_h native pixels from column x_origin at `scale`; 0
// when there is nothing to present from.
// A texture allocated above the scale in force (a live scale step down)
// spans tex_w * alloc / scale columns.
struct GlPresentSource {
    unsigned int fbo, tex;
    int tex_w, tex_h, x_origin, scale, alloc;
};
int gl_renderer_present_source(int x, int w, GlPresentSource* out);
// A native-wide target as the wide present samples it: width W native
// columns at `scale`, the guest frame buffer in the centre W - 2*offset
// columns (brought up to date from the scaled surface first). fast_centre:
// the centre comes from the scaled surface rather than the target's draws.
struct GlWideSource {
    unsigned int fbo, tex;
    int width, offset, scale, fast_centre;
};
int gl_renderer_wide_width(void);
// The scale the native-wide targets are drawn at (the surface's).
int gl_renderer_wide_scale(void);
int gl_renderer_wide_has_target(int base);
int gl_renderer_wide_present_source(int base, GlWideSource* out);
// The target width, with its margin and the local view's shift.
int gl_renderer_wide_layout(int* offset, int* view_shift);
// Minimal present: the scaled surface's rectangle stretched into the window.
void gl_renderer_present_area(int x, int y, int w, int h);

// Texture banks: a bank's image (16-bit words at VRAM coordinates) comes
// from the source on its first selection; the source answers 1 with the
// pixels, which must stay valid until the call returns.
typedef int (*GlTextureBankSource)(uint16_t bank, const uint16_t** pixels, int* width, int* height);
void gl_renderer_set_texture_bank_source(GlTextureBankSource source);
int gl_renderer_texture_banks_supported(void);
// Selects bank (mod 65536; 0 selects none) for the textured primitives that
// follow, with palettes from the bank or (live) from VRAM; 0 when refused.
int gl_renderer_select_texture_bank(int bank);
int gl_renderer_select_texture_bank_live_clut(int bank);
void gl_renderer_forget_texture_bank_range(int first, int count);

// Settings. Setters take the render thread when it runs; plain getters do
// not. The PGXP setters return whether any PGXP rendering feature is wanted.
int gl_renderer_set_post_aa(int mode);  // 0 off, 1 FXAA, 2 FXAA HQ, 3 SMAA; others store 0
int gl_renderer_post_aa(void);
int gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
int gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching(void);
// Blending, dithering (1 the console's, 2 at the internal scale, 0 off),
// texture level of detail with anisotropy (1..16), the widescreen ablation
// mode (0..3) and the movie upload filter (0..4; other values ignored): the
// filter that movie frames uploaded into VRAM are drawn with at a scale above
// 1 (1 bilinear, 2 sharp bilinear, 3 bicubic, 4 the movie pipeline, drawn
// bicubic where it cannot run).
int gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending(void);
int gl_renderer_set_dithering(int mode);
int gl_renderer_dithering(void);
int gl_renderer_set_texture_lod(int mode, int anisotropy);
int gl_renderer_texture_lod(void);
int gl_renderer_anisotropy(void);
int gl_renderer_set_ws_ablate(int mode);
int gl_renderer_get_ws_ablate(void);
int gl_renderer_set_fmv_upload_filter(int mode);
int gl_renderer_fmv_upload_filter(void);
// Movie uploads filtered, rectangles redrawn and their texels; the internal
// scale. Answers the upload filter in force (the debug override when set),
// or 0 when none can run (none chosen, scale 1, no filter program).
typedef struct GlFmvUploadStats {
    uint64_t uploads, rects, texels;
} GlFmvUploadStats;
int gl_renderer_fmv_upload_filter_stats(GlFmvUploadStats* out, int* scale);
// The nine draw counters (draws, primitives, flushes, packs, read-backs,
// uploads, fills, copies, stencil rebuilds), and the textured share of the
// primitives drawn (frames counted: 1 once anything was drawn, else 0).
// The read-back flag, the waiting uploads [count, x0, y0, x1, y1] and the
// area waiting to be packed [active, x0, y0, x1, y1]; each out may be null.
void gl_renderer_diag(int* gpu_dirty, int uploads[5], int pack[5]);
// Textured batches drawn, then how many ended for each of eight reasons; the total.
uint64_t gl_renderer_batch_diag(uint64_t* out9);
// Batching policies: the blend class (low half) and draw-alone flag (high
// half) of a primitive; the one in force and its name.
uint64_t gl_batch_policy_lle(int blend, int mask_check, int bank_batchable);
uint64_t gl_batch_policy_hle(int blend, int mask_check, int bank_batchable);
uint64_t gl_batch_classify(int blend, int mask_check, int bank_batchable);
const char* gl_batch_policy_name(void);
int gl_renderer_perf_prim_split(double* share);
int gl_renderer_set_pgxp_depth(int on);
int gl_renderer_get_pgxp_depth(void);
int gl_renderer_set_pgxp_depth_selective(int on);
int gl_renderer_get_pgxp_depth_selective(void);
int gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_get_pgxp_color_perspective(void);
int gl_renderer_set_pgxp_seam(int level);  // clamped to 0..2
int gl_renderer_get_pgxp_seam(void);
int gl_renderer_set_pgxp_depth_threshold(float value);
int gl_renderer_pgxp_render_wanted(void);
// Oversize triangles drawn only through the native-wide rescue, counted
// while a native-wide target was bound.
uint64_t gl_renderer_wide_triangle_recovery_count(void);
// Depth triangles drawn, depth clears, triangles grown to close seams, and the
// clears by reason: setting, drawing area, fill, depth jump, frame.
void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* depth_clears, uint64_t* seam_tris);
void gl_renderer_pgxp_depth_clear_reasons(uint64_t* out);
// A triangle in homogeneous form: three vertices of x, y, w, u, v, r, g, b,
// clipped against w = 1 and around the drawing area and drawn as textured
// pieces (semi: the blend mode 0..3, -1 opaque; perspective: texel
// coordinates follow 1/w). Always 0.
int gl_renderer_draw_projected_triangle(const double* vertices, uint16_t page, uint16_t clut_x, uint16_t clut_y,
                                        int raw, int semi, int perspective);
// Whether projected triangles can be drawn now (inside a render pass: the
// raster path works; outside one also no CPU authority, and for the first a
// native-wide target).
int gl_renderer_projective_supported(void);
int gl_renderer_projective_supported_any_target(void);
// A new frame at presentation: the next depth triangle clears the buffer.
void gl_renderer_depth_frame_start(void);
void gl_renderer_set_display_rate_timing(uint64_t a, uint64_t b, uint64_t c);
void gl_renderer_invalidate_display_rate(void);
uint64_t gl_renderer_display_rate_epoch(void);
// Dual-raster: the software rasteriser also draws into the CPU copy and
// nothing is read back. HD native authority: the same, for HD textures.
int gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
void gl_renderer_set_hd_texture_mode(int mode);
int gl_renderer_hd_texture_mode(void);
// The HD texture session's hooks (enhance/enhance_faces.h).
void gl_renderer_register_hd_texture_hooks(const GlHdTextureHooks* hooks);
// Deletes every GL texture of the HD texture cache.
void gl_renderer_clear_hd_texture_cache(void);
// 1 with the size when the HD cache holds exactly this key and generation.
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int32_t* width, int32_t* height);
// Takes the render thread out of play for the caller (tag: why) and points the
// HD session at the VRAM copy that is now in use.
void gl_renderer_render_thread_sync(const char* tag);
// -1 adaptive (falls back to 1 where the driver has none), 0 off, 1 on; kept
// for the next context and applied to the current one.
void gl_renderer_set_swap_interval(int interval);
int gl_renderer_swap_interval(void);
// PSX_GL_TEXWIN_BATCH, PSX_PGXP_DEPTH, PSX_PGXP_COLOR, PSX_PGXP_SEAM and
// PSX_PGXP_DEPTH_THRESHOLD over the settings, at start-up.
void gl_renderer_apply_env_overrides(void);

// Live internal scale. A step keeps the whole VRAM picture (at 1x detail) and
// the display and drawing areas at full detail; the CPU copy is untouched.
struct GlDynresStats {
    int32_t level, ceiling, pending;
    uint64_t steps, deferred, refused;
    int32_t last_from, last_to;
    double last_ms;
    int32_t rects;
    uint64_t hr_reallocs;
};
// Dynamic resolution on or off; the ceiling (the highest level a step may
// reach, 0: steps unavailable).
int gl_renderer_set_dynamic_resolution(int on);
int gl_renderer_dynamic_resolution_ceiling(void);
int gl_renderer_internal_scale_live_capable(void);
// A new scale (fitted to the driver's limits and the budget) that also
// becomes the ceiling; the scale in force or 0.
int gl_renderer_set_internal_scale_live(int scale);
// One step within 1..ceiling, applied now or recorded for the render thread.
int gl_renderer_step_internal_scale_now(int level);
// Queues a step for gl_renderer_apply_pending_scale (the present path).
int gl_renderer_request_internal_scale(int level);
int gl_renderer_apply_pending_scale(void);
void gl_renderer_dynres_stats(GlDynresStats* out);

// Scale and surface figures; 1 when the renderer is ready (the record is
// filled as far as it can be either way).
struct GlScaleInfo {
    int32_t requested_scale, effective_scale, max_scale, max_dim, clamp_reason, alloc_retries, budget_mib;
    int32_t hr_w, hr_h, drawable_w, drawable_h, hr_scale, windowed;
    int32_t window_x, window_w, window_fbo_w, window_fbo_h, window_grows, window_tiles, window_mib, alloc_scale;
};
int gl_renderer_scale_info(GlScaleInfo* out);

// The displayed area x, y, w, h at the output scale as opaque 32-bit pixels
// (pitch in bytes, room for max_pixels); the pixels written, 0 when refused.
int gl_read_display_argb(int x, int y, int w, int h, uint32_t* dst, int pitch, int max_pixels, int* out_w, int* out_h);
// The same with rows of w times the output scale; capacity in pixels.
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* dst, int capacity, int* out_w, int* out_h);
// The same into a caller's pitch, or the software rendition of the CPU copy
// where the surfaces cannot answer (a 24-bit display, no renderer).
int gl_renderer_capture_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);

// Render-thread frame costs: measuring on or off (the previous setting), and
// the totals: frames, cost, CPU and GPU nanoseconds, GPU-timed frames, frames
// dropped because the thread lost its context.
int gl_renderer_render_thread_measure(int on);
void gl_renderer_render_thread_costs(uint64_t out[6]);
// Time spent in a window swap, which the render thread's cost leaves out.
void gl_renderer_note_swap_ns(uint64_t ns);

// The coherence journal (65536 records): kinds 1 flush, 2 fill, 3 copy
// source, 4 copy, 5 draw, 6 pack, 7 ensure, 8 present, 9 upload, 10 peek,
// 11 diff; the rectangle is inclusive VRAM coordinates. 1 and the record
// while it is held.
struct GlCohEvent {
    uint32_t frame;
    uint8_t kind;
    int16_t x0, y0, x1, y1;
};
uint64_t gl_renderer_coh_total(void);
int gl_renderer_coh_get(uint64_t index, GlCohEvent* out);
// The whole raw surface against the CPU copy, pixel by pixel in row order:
// differences, their bounding box (1024, 512, -1, -1 when none) and the
// 1st, 978th, 1955th ... difference (at most 8). samples + 1, or 0 when the
// pipeline is not active or the read-back cannot be allocated.
struct GlVramDiff {
    uint32_t mismatches, samples;
    int32_t bbox[4];
    uint16_t x[8], y[8], fbo[8], cpu[8];
};
int gl_renderer_vram_diff(GlVramDiff* out);
// 1 while the GPU surfaces hold words the CPU copy has not read back.
int gl_renderer_gpu_dirty(void);

// Status members for the debug server (no enclosing braces); the length written.
int gl_renderer_status_json(char* buf, int size);
// Sampler-audit report; closes its array and says "truncated":true when the
// buffer is short.
int gl_sampler_audit_json(const char* command, char* buf, int size);
}
