// The renderer's files call each other through this face; each file
// includes the headers of the parts of the state it uses. Whichever thread
// holds the GL context runs all of it.
#pragma once
#include <cstdint>

#include "gl/gl_api.h"
#include "gl/gl_types.h"

struct GrWideState;

namespace gl {

// The present's replay of its recorded operations (set by the present code).
extern void (*present_replay)(uint16_t op, const void* payload);
// Ends what the present code runs on the context (its thread) before it goes.
extern void (*present_shutdown)(void);

// gl_shaders.cpp
GLuint build_program_ex(const char* vs, const char* fs, int dual_source);
bool build_programs(void);
GLuint build_full_program(const char* fs);  // with the vertex stage that covers the viewport
void set_scale_uniforms(void);
void apply_setting_uniforms(void);
// The primitive program of the current filter and level-of-detail settings,
// with the bloom mark passes compiled in or not; false when it does not
// build (the program in use stays).
bool use_prim_variant(bool marks);

// gl_context.cpp
GLuint make_texture(GLint ifmt, int w, int h, GLenum fmt, GLenum type);
GLuint make_fbo(GLuint colour, GLuint depth_stencil_rb);  // 0 (and a message) when incomplete
int choose_scale(int req, int max_dim, uint64_t budget, int* reason);
// The scaled surface (colour, depth and stencil) and the scratch surface at a scale.
struct SurfaceSet {
    GLuint tex = 0, rb = 0, fbo = 0, scratch_tex = 0, scratch_fbo = 0;
    void drop(void);  // deletes what exists
};
bool allocate_surface_set(int scale, SurfaceSet& out);  // false: nothing left allocated

// gl_dynres.cpp
void dyn_context_ready(void);
void dyn_context_lost(void);
void dyn_exec(const void* payload);  // a scale step replayed on the render thread

// gl_depth.cpp
// The depth mode of a triangle about to be drawn (0 none, 1, 3); a depth
// triangle may first clear the depth buffer.
int depth_mode_for(bool opaque);
// The triangle's precision inputs into its three vertices.
void apply_precision(PrimVertex* v, bool textured, int depth_mode);
void tri_inputs_clear(void);
// Grows a triangle outward by width (positions rewritten); weights gets the
// barycentric coordinates of the new vertices in the old triangle (new i,
// old j at 3i + j). False when nothing grew.
bool seam_expand(float* xs, float* ys, float width, float* weights);
// An attribute of `components` floats in three records `stride` floats
// apart, rebuilt for the grown triangle (perspective-weighted when given).
void seam_attr(const float* weights, float* attrs, int stride, int components, const float* persp);
// One line of the triangle log, when it is on.
void tri_log(char letter, int depth_mode, int semi, const PrimVertex* v);
// Something that ends the scene (a fill, a new drawing area, a frame) or a
// setting change: the next depth triangle clears the buffer.
void depth_invalidate(int reason);
// Depth passes around a batch's colour passes.
void depth_begin(int mode, GLsizei count);
void depth_end(int mode, GLsizei count);

// gl_settings.cpp
void apply_swap_interval(void);

// gl_marks.cpp: bloom marks in stencil bits 2 (glow) and 4 (3D).
// A primitive joining the batch (its flags, its clipped inclusive box).
void marks_note_prim(int flags, int x0, int y0, int x1, int y1);
bool marks_plan_batch(void);                 // before the batch is drawn: true when it has mark passes
void marks_draw(GLsizei count, bool check);  // into the bound target, before the colour passes
void marks_after_batch(void);                // after every target took the batch
// A fill over an inclusive rectangle: true when marks may lie under it (its
// stencil must be cleared); the blocks it covers hold none afterwards.
bool marks_forget(int x0, int y0, int x1, int y1);
// The box of the blocks that may hold marks (which 0 glow, 1 3D) inside an
// inclusive rectangle; false when none do.
bool marks_box(int which, int x0, int y0, int x1, int y1, int* box);
// A VRAM copy (inside VRAM, before wrapping) carries the marks of its source.
void marks_copy(int sx, int sy, int dx, int dy, int w, int h);
// CPU-written pixels over an inclusive rectangle do not glow.
void marks_uploaded(int x0, int y0, int x1, int y1);
// An HD replacement draw of n vertices, already in the primitive buffer:
// the mark passes of the primitive it replaces.
void marks_replacement(const PrimVertex* v, int n, bool check);
void marks_context_lost(void);

// gl_state_cache.cpp: blending and the stencil test are switched through
// these, so that glcap_enabled can answer from its shadow; glcap_reset when
// the context is new (the shadow then asks the driver once).
void glcap_reset(void);
void glcap_enable(GLenum cap);
void glcap_disable(GLenum cap);
bool glcap_enabled(GLenum cap);
// The one blend rule of every pass: the shader's second output is the
// destination factor (half, add, quarter-add), subtraction reverses the equation.
void glcap_blend(bool on, bool subtract);
// The primitive program's samplers are set once at start (the default) or
// again before every batch (PSX_GL_SAMPLER_UNITS_ONCE=0).
bool sampler_units_once(void);

// gl_rth_cost.cpp: the render thread's frame costs (GR_COST_* events).
int rth_frame_cost(int event);
void rth_cost_context_lost(void);

// gl_hiw.cpp: the high-resolution window.
bool hiw_on(void);
int out_scale(void);  // the window's scale while it is on, else the surface's
void hiw_decide(int requested, int full_scale);
void hiw_context_lost(void);
void hiw_free_tiles(void);
int hiw_ensure(int x0, int x1);  // a tile covering columns [x0, x1), -1 none
void hiw_draw_batch(void (*draw)(GLsizei), GLsizei count);
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b, int stencil);
void hiw_clear_depth(int x0, int y0, int x1, int y1);         // inclusive
void hiw_upload(int x, int y, int w, int h, int kinds);       // kinds of words as upload_pass_wanted takes
void hiw_copy(int sx, int sy, int dx, int dy, int w, int h);  // inside VRAM
void hiw_refresh(int x, int y, int w, int h);                 // from the 1x surface
bool hiw_source(int x, int w, GLuint* fbo, int* x_in_tile);
GLuint hiw_stencil_of(GLuint fbo);  // a tile's depth-stencil renderbuffer, 0 for another framebuffer
void hiw_stencil_ready(void);
struct HiwReport {
    int x = 0, w = 0, grows = 0, tiles = 0, mib = 0;
};
void hiw_report(int last_x0, int last_x1, HiwReport* out);

// gl_wide.cpp
// Whether a batch reaching columns x0..x1 is drawn into the current target too.
bool wide_wants_batch(int x0, int x1);
// The batch's passes again, into the current target.
void wide_draw_batch(void (*draw)(GLsizei), GLsizei count);
void wide_free_targets(void);
bool wide_active(void);  // a native-wide width is configured
bool wide_target_current(void);
// A native-wide triangle recovery noted by the decoder, and their count.
void wide_recovery_exec(const void* payload);
uint64_t wide_recovery_count(void);
// The framebuffer of the target whose base is that column (0 and slot -1
// for none; nothing is made), the target width, and growing a slot's stale
// stencil rectangle (target columns and rows, half-open).
GLuint wide_fbo_at(int base, int* slot);
int wide_width(void);
GLuint wide_stencil_of(GLuint fbo);  // a target's depth-stencil renderbuffer, 0 for another framebuffer
void wide_stale(int slot, int x0, int y0, int x1, int y1);
// In the fast centre mode: the scaled surface's rectangle (native VRAM
// pixels) copied into the slot's centre; false when that mode does not apply.
bool wide_center_into(int slot, int x, int y, int w, int h);
// The backdrop gate of a primitive reaching columns lo..hi (0 none, 1
// stretched, 2 edge-stretched), and the horizontal stretch and centre of a
// wide draw of a batch with that gate (1 and 0 for none).
int backdrop_gate(int lo, int hi, bool textured);
void backdrop_stretch(int gate, float* scale, float* centre);
int projective_supported(int any_target);
// Columns [left, right) widened to the current target's when one is current.
void wide_clip_columns(int* left, int* right);
void wide_stencil_ready(void);  // the current target's stale stencil from its alpha
// Every target's stale stencil (whole targets with PSX_GL_WIDE_STENCIL_FULL=1;
// in the fast centre mode the centre, which the copy replaces, stays stale).
void wide_rebuild_stencils(void);
// The columns of a stale range [x0, x1) a margin-only rebuild redoes (up to
// two parts, their number returned) and the centre part left stale; without
// margins (m <= 0 or m >= w - m) the whole range, nothing left.
int wide_stencil_fast_plan(int x0, int x1, int m, int w, int parts[2][2], int* rest_x0, int* rest_x1);
// What the render thread's mirrors start from.
void wide_state(GrWideState* out);
void wide_context_lost(void);

// gl_coh_ring.cpp: one record of the coherence journal (kinds as
// gl_renderer_coh_get names them).
enum CohKind {
    kCohFlush = 1,
    kCohFill,
    kCohCopySrc,
    kCohCopy,
    kCohDraw,
    kCohPack,
    kCohEnsure,
    kCohPresent,
    kCohUpload,
    kCohPeek,
    kCohDiff
};
void coh_note(int kind, int x0, int y0, int x1, int y1);

// gl_coherence.cpp
void coh_reset(void);
void pack_dirty_now(void);
// HD textures: a textured primitive drawn with a replacement image (false:
// none, draw the guest texture); the session's VRAM pointer follows the CPU copy.
bool hd_draw(const PrimVertex* v, int n, uint16_t page, uint16_t clut_x, uint16_t clut_y, bool semi,
             const int32_t* bounds);
void hd_rebind_vram(uint16_t* vram);
void hd_restage(void);  // the session's tracking after a state load
void hd_release_gl(void);
void hd_apply_anisotropy(void);                   // to the cached replacement textures
void ensure_cpu(int x0, int y0, int x1, int y1);  // inclusive, inside VRAM
void ensure_cpu_all(void);
// gl_upload.cpp: the queue of CPU-side writes. up_add takes an inclusive
// rectangle, up_add_transfer a transfer (wrapping as VRAM does);
// flush_cpu_upload draws pending primitives, then every queued rectangle
// into the raw texture and the scaled surface. upload_queue also journals
// and counts the transfer; upload_rect queues and flushes at once.
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload(void);
void upload_queue(int x, int y, int w, int h);
void upload_rect(int x, int y, int w, int h);
void upload_queue_drop(void);
int upload_queue_view(UpRect* out);  // the entries; their number
// Uploads write stencil bit 0 with the words' mask bits, in two passes of the
// upload program: begin, then per pass (1 words without the bit, 2 with it)
// upload_stencil_pass, and before each rectangle's draw upload_pass_wanted
// with the kinds of words it holds (bit 0 without, bit 1 with the mask bit;
// false: nothing of it in this pass); then end.
void upload_stencil_begin(void);
void upload_stencil_pass(int pass);
bool upload_pass_wanted(int kinds, int pass);
void upload_stencil_end(void);
// gl_depth24.cpp: the display's 24-bit mode follows the display (slot 45);
// a transfer that writes the displayed 24-bit picture is not uploaded (true).
void depth24_upload_policy(void);
void depth24_mark_scanout_band(void);
bool depth24_skips_transfer(int x, int y, int w, int h);
void depth24_reset(void);
void depth24_after_restage(void);
void upload_raw(int x, int y, int w, int h);  // CPU copy -> raw texture, inside VRAM
// The same for a pack under HD native authority: through a pixel-unpack
// buffer when PSX_GL_PBO_UPLOAD asks for one and it can be made.
void upload_raw_pack(int x, int y, int w, int h);
// The mask stencil of the scaled surface no longer follows its alpha over an
// inclusive native rectangle (all of VRAM: stencil_stale_all).
void stencil_stale(int x0, int y0, int x1, int y1);
void stencil_stale_all(void);
// Stencil bit 0 of the scaled surface from its alpha where it went stale.
void rebuild_mask_stencils(void);
// Stencil bit 0 of a region of any target (framebuffer pixels) from the
// alpha of its colour, in tiles through the scratch surface.
void rebuild_target_stencil_tiled(GLuint fbo, int width, int height, int x, int y, int w, int h);
void bind_target(void);

// gl_backend.cpp: a shaded textured triangle through the backend's path
// (the precision inputs set beforehand apply to it).
void draw_textured_piece(const int* x, const int* y, const int* u, const int* v, const uint32_t* colours,
                         uint16_t clut_x, uint16_t clut_y, uint16_t page, int raw);

// gl_sampler_audit.cpp: a draw whose samplers the audit checks when it is
// armed; GL_AUDITED_DRAW names the calling line.
void audited_draw_at(const char* file, int line, GLenum mode, GLint first, GLsizei count);
#define GL_AUDITED_DRAW(mode, first, count) ::gl::audited_draw_at(__FILE__, __LINE__, (mode), (first), (count))

// Appends to a bounded text buffer; false (and nothing written) when it does not fit.
struct TextOut {
    char* buf;
    int size, len = 0;
    bool put(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// gl_banks.cpp
void banks_reset(void);

// gl_movie.cpp: movie frames uploaded by the CPU, filtered at the internal
// scale. Rectangles are inclusive native pixels inside VRAM.
struct MovieRect {
    int x0, y0, x1, y1;
};
// The start of a movie shader that reads VRAM words: the version line,
// u_src (the raw texture), u_bounds, u_accurate and vec3 at(ivec2), the
// word's colour in the scaled surface's basis, clamped into u_bounds.
extern const char* const kMovieWordSource;
int movie_filter_mode(void);     // the override when set, else the upload filter
bool movie_filter_active(void);  // a filter is chosen and can run at this scale
bool movie_pending(void);        // rectangles wait for the filter
void movie_set_source(int kind);
int movie_take_source(void);  // the kind the next transfer has; reset to 0
void movie_note_upload(void);
// A movie transfer's rectangle into the queue (a full queue is drawn first).
void movie_queue_rect(int x0, int y0, int x1, int y1);
// Draws the queue through the filter (nothing when it is empty).
void movie_flush(void);
// A CPU-side write: a pending movie frame under it is drawn first, and the
// filtered area it meets is dropped.
void movie_cpu_write(int x0, int y0, int x1, int y1);
// A GPU write over part of the filtered area ends it.
void movie_drop_done(int x0, int y0, int x1, int y1);
void movie_reset(void);  // empty queue, no filtered area
void movie_set_override(int mode);
// The queue (at most 16 entries) and the filtered area (x0 > x1 when none).
int movie_queue_view(MovieRect* out, MovieRect* done);
// GPU timing of the filter's work, set by the presenter while it measures.
extern int (*movie_timing_begin)(int kind);
extern void (*movie_timing_end)(int slot);
// The presenter's movie pipeline for filter 4: rebuilds the dirty rectangle
// of the filtered area into the scaled surface; false when it cannot run.
extern bool (*movie_pipeline)(const MovieRect& dirty, const MovieRect& area);

// gl_peek.cpp: a recorded peek, run on the render thread.
void peek_exec(const void* payload);
void audit_note_for_test(const char* site, int unit, const char* reason);

// gl_batch.cpp
// The caller's place in the source names the flush site the statistics count.
void batch_flush(SourceSite at = SourceSite::current());
// gl_batch_policy.cpp: the policy's class of a primitive into its key, and the
// reasons textured batches end.
void batch_classify_key(BatchKey* key, bool textured, bool semi);
void batch_note_break(const BatchKey& was, const BatchKey& next);
void batch_note_drawn(void);
// The used entries of one flush-site table (0 textured, 1 untextured), in slot order.
int batch_sites(int which, int32_t* ids, uint64_t* counts, int max);
void batch_prepare(const BatchKey& key, bool textured, const int* tex_area);
void batch_push(const PrimVertex* v, int n, int bx0, int by0, int bx1, int by1);
bool batch_key_for(bool textured, bool semi, BatchKey* key);

// gl_pass_gl.cpp: the GL side of a render pass.
bool pass_open(void);
int pass_kind(void);  // 1 stereo eye, 2 local view, 3 local-pair eye; 0 none
int pass_scale(void);
void pass_rect(int* x, int* y, int* w, int* h);
// A backend write of a VRAM rectangle (wrapping as VRAM does) while a pass is
// open: true when it may go ahead, after the area outside the pass rectangle
// was journaled; false when it is refused (a leak).
bool pass_guard_write(int x, int y, int w, int h);
int transaction_begin(int x, int y, int w, int h, int reuse, int kind);
void transaction_restore_ex(bool commit);
void pass_context_lost(void);
void pass_backup_invalidate(void);
bool pass_verify_enabled(void);
// An eye texture and framebuffer of the wanted size (RGBA8), made or kept.
GLuint pass_make_eye(int w, int h, GLuint* tex, GLuint* fbo, int* have_w, int* have_h);
void pass_blit(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h);
// gl_stereo.cpp
void stereo_stage_rect(int x, int y, int w, int h);
void stereo_context_lost(void);
}  // namespace gl

// gl_wide.cpp: the backend's native-wide slots.
extern "C" {
void glb_wide_configure(int w, int m);
void glb_wide_set_view(int enabled, int shift, int pad_l, int pad_r);
void glb_wide_set_target(int base);
void glb_wide_disable_target(void);
void glb_wide_clear(int base, int y, int h, uint16_t c);
void glb_wide_clear_margins(int base, int y, int h, uint16_t c, int sides);
// A rectangle of the target of src_base (source columns relative to VRAM,
// margins left of the base negative) into the current target at (dx, dy):
// modulation r, g, b (128 is 1), raw skips it, blend -1 opaque else 0..3.
void glb_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                            int blend);
int glb_render_wide_display(uint32_t* dst, int pitch, int base, int y, int h);
int glb_wide_dump_full(uint32_t* dst, int capacity, int* w, int* h, int base);
}
