// The renderer backend table and its gr_* forwarders. Every drawing, VRAM and
// display operation of the GPU reaches a renderer through one of these tables;
// callers use the forwarders, never the table.
#pragma once
#include <cstdint>

#include "gpu/gpu_backend_ops.h"

extern "C" {

// Shaded primitives (slots 16 and 23) take colour words: a 15-bit pixel, or
// with this bit set the command's 24-bit colour (red in bits 0-7), which the
// console interpolates in 8 bits a channel.
constexpr uint32_t kGrColour24 = 0x80000000u;

// The operation slots after the name, one per row of GR_BACKEND_OPS in that
// order. Required slots are filled in every table and called without a
// test; optional ones may be null and are skipped by the forwarders.
// vram_upload_begin: a CPU-to-VRAM transfer opens over the rectangle, and a
// backend whose GPU surfaces run ahead of the CPU copy brings it up to date
// first. clut_cache_flush: GP0(01h), a renderer that keeps a palette cache
// drops it, so the next textured draw reads its CLUT from VRAM again.
struct GpuRendererBackend {
    const char* name;
#define GR_SLOT(name, R, need, gr, rt, ring, grr, kind, params, args) R(*name) params;
    GR_BACKEND_OPS(GR_SLOT)
#undef GR_SLOT
};

// Whether a table fills every required slot: each table asserts it where it
// is defined, so one left out does not compile.
constexpr bool gr_backend_complete(const GpuRendererBackend& t) {
#define GR_REQUIRED(name, R, need, ...) &&(GR_OPTIONAL_##need || t.name != nullptr)
    return t.name != nullptr GR_BACKEND_OPS(GR_REQUIRED);
#undef GR_REQUIRED
}

extern const GpuRendererBackend SW_BACKEND;

// Selection. A GPU renderer that is ready registers its table; kind 1 picks
// it, and without one the software rasteriser stays.
void gr_register_gl_backend(const GpuRendererBackend* table);

// The render thread for the GL renderer: what it needs of the renderer.
struct GrGlHooks {
    const GpuRendererBackend* table;      // the direct table the replay calls
    void (*make_current)(int acquire);    // the GL context on (1) or off (0) this thread
    void (*rebind_vram)(uint16_t* vram);  // the CPU copy the renderer reads and writes
    // Replays a record of the renderer's own (not a table slot).
    void (*exec_other)(uint16_t op, const void* payload);
    // 0 while the renderer is in a mode that keeps rendering on the
    // emulation thread (may be null: always allowed).
    int (*threaded_allowed)(void);
    // Whether the renderer draws with PGXP features (depth, perspective
    // colour, seams), and whether its depth buffer is on; may be null.
    int (*pgxp_render_wanted)(void);
    int (*pgxp_depth)(void);
    // Triangles in homogeneous form (x, y, w, u, v, r, g, b per vertex):
    // whether they can be drawn now (any_target 0: into a native-wide target
    // only), and the draw; may be null.
    int (*projective_supported)(int any_target);
    int (*draw_projected)(const double* vertices, uint16_t page, uint16_t clut_x, uint16_t clut_y, int raw, int semi,
                          int perspective);
    // The native-wide state the emulation thread answers from while the
    // render thread records (read where the renderer runs here); may be null.
    void (*wide_state)(struct GrWideState* out);
    // The render thread's frame-cost measurement (may be null): told of each
    // replayed record, of the frame boundary record and of the context going
    // away; asked (GR_COST_WANTED) whether frames are measured.
    int (*frame_cost)(int event);
    // The mods' selective depth switch, handed to the renderer (may be null).
    int (*set_pgxp_depth_selective)(int on);
};
struct GrWideState {
    int width, offset, current;  // current: a target is bound
    int base[4];                 // the targets' frame buffer columns, -1 a free slot
    int scale, max_dim, ablate;  // what a new target's size is checked against
};
enum { GR_COST_RECORD = 0, GR_COST_BOUNDARY = 1, GR_COST_CONTEXT_AWAY = 2, GR_COST_WANTED = 3 };
void gr_register_gl_hooks(const GrGlHooks* hooks);
// The render thread's tick while it idles (the next deadline, 0 none); may
// be set before or after the render thread starts, null for none.
void gr_set_render_tick(uint64_t (*tick)(void* user, uint64_t now_ns));
// The answers of the registered renderer, 0 without one.
int gr_gl_pgxp_render_wanted(void);
int gr_gl_pgxp_depth(void);
void gr_gl_set_pgxp_depth_selective(int on);
int gr_gl_projective_supported(int any_target);
// A triangle drawn only through the native-wide rescue of oversize spans
// (n != 0): the renderer counts it; recorded while the render thread runs.
void gr_gl_note_wide_triangle_recovery(int n);
// Recorded for the render thread while it runs, else drawn here.
void gr_gl_draw_projected_triangle(const double* vertices, uint16_t page, uint16_t clut_x, uint16_t clut_y, int raw,
                                   int semi, int perspective);
// Asks for the render thread; it starts at the next frame boundary while the
// GL renderer is active.
void gr_render_thread_request(int on);
// The same with the frames the emulation thread may run ahead (1..8).
void gr_render_thread_request_frames(int on, int frames_ahead);
int gr_render_thread_start(void);
// Starts it now; 0 (nothing changed) when the GL renderer is not the backend,
// a 24-bit frame is displayed or the renderer keeps rendering on this thread.
int gl_renderer_render_thread_start(int frames_ahead);
int gl_renderer_render_thread_active(void);
// 1 when the OpenGL context's driver comes from that vendor.
int gl_renderer_vendor_is_nvidia(void);
void gr_render_thread_stop(void);
int gr_render_thread_running(void);
// It runs, drawing with the software rasteriser.
int gr_render_thread_software(void);
// The session asked for the render thread (it starts at a frame boundary).
int gr_render_thread_requested(void);
// Once per vertical blank: releases a hold, ends the ring's frame.
void gr_render_thread_frame_boundary(void);
// Takes the render thread so the caller may use the GL context (until the
// next frame boundary); nothing when it does not run.
void gr_render_thread_take(const char* label);
// The same where the software rasteriser runs on the render thread, before
// the emulation thread reads or writes VRAM itself.
void gr_render_thread_take_vram(const char* label);
// HD texture hooks are registered (they read the VRAM the backend draws).
int gr_hd_texture_hooks_registered(void);
const GpuRendererBackend* gr_render_thread_table(void);
// While a drawing record is replayed: the widescreen layer's verdicts on the
// primitive, taken when it was recorded (bit 0 taken, bit 1 tagged, bits 2-3
// the backdrop class); 0 elsewhere.
int gr_render_thread_prim_tags(void);
// The widescreen layer's flat-backdrop and full-composite answers: on the
// render thread as last recorded, elsewhere asked now.
int gr_ws_flat_backdrop(void);
int gr_ws_full_composite(void);
// The native-wide width and whether a target exists for a frame buffer
// column, as the render thread will have them when it reaches what is
// recorded now; the renderer's own answers while it does not record.
int gr_render_thread_wide_width(void);
int gr_render_thread_wide_has_base(int base);
// A scale step was recorded: the targets are made again at the new scale.
void gr_render_thread_note_scale_step(int scale);
// Presents recorded into the ring (0), replayed from it (1), and skipped
// there as stale (2: the render thread was two frames or more behind).
void gr_render_thread_count_present(int what);
void gr_render_thread_present_counts(uint64_t* recorded, uint64_t* replayed, uint64_t* stale);
// Holds taken on the emulation thread, by reason (a label and its count
// each, most frequent first); returns how many reasons were written.
int gr_render_thread_hold_reasons(const char** labels, uint64_t* counts, int max);
// The HD texture session's hooks: the forwarders call them after the
// backend changed VRAM, only while active() answers 1; with the render
// thread they are recorded and run where the backend runs.
struct GrHdTextureHooks {
    int (*active)(void);
    int (*dump_enabled)(void);
    void (*invalidate)(int x, int y, int w, int h);
    void (*begin_upload)(int x, int y, int w, int h);
    void (*track_upload)(int x, int y, int w, int h);
    void (*begin_copy)(int sx, int sy, int dx, int dy, int w, int h);
    void (*end_copy)(void);
    void (*observe_draw)(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const int32_t* bounds, uint32_t window,
                         int semi);
    void (*bind_vram)(uint16_t* vram);
};
void gr_register_hd_texture_hooks(const GrHdTextureHooks* hooks);
// A recorded hook note (0 invalidate, 1 track upload, 2 begin upload, 3 begin
// copy, 4 end copy), run on the thread that replays it.
void gr_hd_texture_run_note(int kind, int x, int y, int w, int h, int sx, int sy);
void gr_set_backend(int kind);
int gr_backend(void);
int gr_backend_is_software(void);
void gr_refresh_backend(void);
const GpuRendererBackend* gr_backend_table(void);
void gr_backend_table_replace(const GpuRendererBackend* table);
void gr_record_set_stop_hook(void (*fn)(void));

// Forwarders: gr_<slot> for each row whose gr column is PLAIN or OWN.
#define GR_FORWARDER_PLAIN(name, R, params) R gr_##name params;
#define GR_FORWARDER_OWN GR_FORWARDER_PLAIN
#define GR_FORWARDER_NONE(name, R, params)
#define GR_FORWARDER(name, R, need, gr, rt, ring, grr, kind, params, args) GR_FORWARDER_##gr(name, R, params)
GR_BACKEND_OPS(GR_FORWARDER)
#undef GR_FORWARDER
#undef GR_FORWARDER_NONE
#undef GR_FORWARDER_OWN
#undef GR_FORWARDER_PLAIN
int gr_wide_supported(void);
// set_polygon_rect's flag beyond "on": the quad's vertex 0 corner, so a
// backend may draw the rectangle as the quad's own two triangles.
constexpr int kGrPolyRectCorners = 0x2;   // the two bits below are given
constexpr int kGrPolyRectV0Right = 0x4;   // vertex 0 is on the right edge
constexpr int kGrPolyRectV0Bottom = 0x8;  // vertex 0 is on the bottom edge

// CPU-to-VRAM upload protocol, with gr_vram_upload_begin and
// gr_vram_upload_source above.
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* pixels);
void gr_vram_upload_set_open(int flag);

}  // extern "C"
