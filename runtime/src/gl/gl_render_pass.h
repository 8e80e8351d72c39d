// Render passes: guest code run a second time inside a frame to draw the
// scene again (a stereo eye, a split-screen player's eye, a local view), then
// rolled back so the guest never sees it. The transaction, stereo and local
// pairs, the GL backups and journal, and the interface offered to mods.
#pragma once
#include <cstdint>

struct CPUState;
struct GteRenderPose;

extern "C" {

struct RenderPassRequest {
    uint32_t struct_size;  // at least 16
    uint32_t param;        // pairs: guest frames per pair, 1..8; an eye or a local view: 0
    uint16_t x, y, w, h;   // the pass rectangle in VRAM pixels
};
// Runs the guest code of a pass; non-zero when it drew what it meant to, 0 to discard it.
typedef int (*RenderPassCallback)(CPUState* cpu, void* user, uint32_t param);

struct RenderPassGlDiag {
    const char* reason;
    const char* resource;
    int32_t status, fbo_status, gl_error_before, gl_error, active, open_gen, generation, valid, promoted, hr_scale,
        out_scale, source_path, wide, requested_w, requested_h, capture_w, capture_h;
    int32_t generation_rect[4];
};

struct RenderPassAttempt {
    const char* reason;
    uint64_t attempt, plan, guest_cycle;
    uint32_t status, alpha_q16, struct_size;
    uint16_t rect[4];
    RenderPassGlDiag gl;
};

struct RenderPassStats {
    uint64_t plans, planned, wanted, refused;
    uint64_t pass_attempts, argument_refused, status_refused, begin_refused, checkpoint_refused;
    RenderPassAttempt last_failure;
    uint64_t passes, local_views, local_attempts, aborted, discarded, watchdog, vram_leaks, device_reads;
    uint32_t last_device_read, last_device_read_width;
    uint64_t nesting_repairs;
    char last_abort_detail[192];
    uint64_t verify_checks, verify_mismatch, spans, span_failures;
    uint64_t dropped[6];  // spu, cd, timer, dma, gpu, other
    double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    int32_t disabled, watchdog_fired;
};

struct StereoStats {
    uint64_t attempts, pairs, refused, failed, shed, last_pair_id, last_guest_cycle;
    uint64_t eye_cycles[2], eye_hashes[2];
    int32_t eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    int32_t last_eye;
    const char* last_failure;
    uint64_t last_failed_attempt, retained_pair_id;
    int32_t last_failed_eye;
    const char* last_failed_reason;
    uint64_t shed_streak, shed_streak_max;
    uint32_t shed_streak_ms;
    uint64_t stale_frames, budget_resets;
    double budget_ms;
    uint32_t budget_source;
    uint64_t last_pair_age_ms;
    int32_t shedding;
    uint64_t checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
};

struct StereoDiag {
    uint64_t pair_id, guest_cycle, presents;
    int32_t valid, staged_mask, mode, width, height;
};

struct StereoCaptureRecord {
    uint64_t pair_id, guest_cycle;
    uint32_t width, height;
    int32_t view_offset[2][3];
};

// ---- The transaction (emulation thread) ----
// Kinds: 0, 1 stereo eyes; 2, 3 local-pair eyes; -2 a local view; -1 the
// generic pass (never available). 1 when the pass succeeded and its result stays.
int render_transaction(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb, void* user, int kind);
// Admission of a type (0 generic, 1 stereo, 2 local view, 3 local pair): 0
// ready; 1 the renderer cannot; 2 it refuses now; 3 passes are off for the
// session; 4 not allowed now; 5 fast forward; 6 busy.
int transaction_status(int type);
void render_pass_get_stats(RenderPassStats* out);
int render_pass_verification_enabled(void);
// Resets every render-pass statistic, switch and pair for a new session.
int render_pass_reset_session(void);
// A mod's own stages of the frame trace (0..32) inside a traced eye: begin
// notes the time, end adds what passed to the stage (0 when nothing is open);
// a note goes into the pair's record marked as the scene's.
int psx_mod_frame_trace_stage_begin(int stage);
int psx_mod_frame_trace_stage_end(int stage);
int psx_mod_frame_trace_note(const char* text);
// Installs the bus rules of passes into the core (done by the renderer's set-up).
void render_pass_install_rules(void);

// ---- Pairs (emulation thread) ----
int psx_mod_render_stereo(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb, void* user);
int psx_mod_render_local_pair(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb, void* user);
uint64_t psx_mod_prepare_local_pair(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb, void* user);
void psx_mod_cancel_prepared_local_pair(uint64_t lease);
int psx_mod_commit_prepared_local_pair(uint64_t lease);
int psx_mod_render_capture_rgba_pair(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb,
                                     void* left_user, void* right_user, uint8_t* dst, uint32_t length);
int psx_mod_render_stereo_status(void);
int psx_mod_set_stereo_presentation(int mode);
int psx_mod_set_local_pair_presentation(int flag);
int psx_mod_set_local_pair_wide_presentation(void);
void render_stereo_get_stats(StereoStats* out);
// Whether a pair from guest cycle `pair` may still be shown at `now`.
int render_pass_stereo_pair_fresh(uint64_t pair, uint64_t now, uint64_t cycles_per_vblank);

// ---- Mod interface and session ----
int psx_mod_set_render_pass_netplay(int flag);
int render_pass_netplay_enabled(void);
int psx_mod_set_render_pass_flip(int value);
int psx_mod_render_pass_status(void);
int psx_mod_render_local_view_status(void);
int psx_mod_local_view_scope(void);
int psx_mod_render_local_view(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb, void* user);
// Valid only inside a pass span (else 0, nothing changed).
int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
int psx_mod_render_view(const GteRenderPose* pose, uint32_t size);
// Runs guest code from start until it reaches stop (interpreted, at most
// 1,000,000 instructions); 1 when it got there.
int psx_mod_run_guest_span(CPUState* cpu, uint32_t start, uint32_t stop);
int psx_mod_render_pass(void);
int psx_mod_render_pass_plan(void);
int psx_mod_activate_render_pass_rate(void);
int psx_mod_render_pass_frame(void);

// ---- GL side (each takes the render thread first when it runs) ----
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_view_begin(int x, int y, int w, int h);
int gl_renderer_local_view_end(int commit);
int gl_renderer_pass_begin(void);
void gl_renderer_pass_end(int alpha, int commit);
int gl_renderer_stereo_unavailable(void);
int gl_renderer_local_pair_unavailable(void);
int gl_renderer_local_view_unavailable(void);
int gl_renderer_pass_unavailable(void);
uint32_t gl_renderer_pass_leaks(void);
int gl_renderer_pass_verify_vram(void);
void gl_renderer_pass_begin_diag(RenderPassGlDiag* out);
int gl_renderer_pass_force_refuse(int flag);
void gl_renderer_pass_note_cost(uint64_t ticks);
int gl_renderer_pass_active(void);
struct GlPassCounters {
    uint32_t leaks;
    uint64_t local_commits, allocs, reused, journaled;
    uint32_t journal_count;
};
void gl_renderer_pass_counters(GlPassCounters* out);
// The VRAM-write policy for a write outside the pass rectangle (which it
// clips, and widens to all of VRAM for the last journal entry): 0 allowed, 1
// journal then allow, 2 refused. inside_journaled answers whether an area is
// already journaled; without it nothing may be journaled.
int render_pass_vram_policy(int journal_count, int px, int py, int pw, int ph, int* x, int* y, int* w, int* h,
                            int (*inside_journaled)(int x, int y, int w, int h));

int gl_renderer_stereo_end(int eye, int commit);
void gl_renderer_stereo_stage_reset(void);
uint64_t gl_renderer_stereo_stage_park(void);
void gl_renderer_stereo_parked_cancel(uint64_t lease);
int gl_renderer_stereo_parked_publish(uint64_t lease, uint64_t pair_id, uint64_t guest_cycle,
                                      const int32_t views[2][3]);
int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t views[2][3]);
int gl_renderer_stereo_stage_readback_pair(int w, int h, uint8_t* dst);
int gl_renderer_stereo_set_presentation(int mode);
int gl_renderer_local_pair_set_presentation(int value);
// The display aspect in force: local pairs are captured wide only when it is
// wider than 4:3.
void gl_renderer_stereo_set_display_aspect(int num, int den);
int gl_renderer_local_pair_presentation_active(void);
int gl_renderer_stereo_reset(void);
void gl_renderer_stereo_diag(StereoDiag* out);
void gl_renderer_stereo_dump_arm(const char* dir, int count);
uint32_t gl_renderer_stereo_capture_records(StereoCaptureRecord* dst, uint32_t max);
// The current pair when it may replace the present of a display a x b:
// published, fresh, of that size at the scale in force, and its mode on.
struct GlStereoShown {
    uint32_t tex[2];
    int eye_w, eye_h, scale;
    int origin[2];   // the pair's VRAM rectangle origin
    int captured_w;  // native columns each eye holds
    int mode;        // 1 stereo, 2 local pair
    uint64_t pair_id, guest_cycle;
};
int gl_renderer_stereo_shown(int a, int b, GlStereoShown* out);
// One eye of the published pair (texture, framebuffer, size in scaled
// pixels, rows top first); 0 when no pair is published.
struct GlStereoEye {
    uint32_t tex, fbo;
    int w, h;
};
int gl_renderer_stereo_published_eye(int eye, GlStereoEye* out);
void gl_renderer_stereo_note_presented(void);
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);

// ---- Features this renderer does not have: they answer 0 or do nothing ----
// The pass admission planner's report (all zero here).
struct GlPassPlanDiag {
    uint64_t plans, frame, zero_credit_refusals;
    double idle_ms, present_ms, prior_pass_ms, present_reserve_ms, spare_ms, frame_ms, cost_ms, budget_ms;
    uint32_t wanted, planned;
};
// What passes presented (all zero here: passes keep no images).
struct GlPassPresentDiag {
    uint64_t promotions, pass_presents, blended_presents, expired, late_presents, unmatched_flips, early_presents,
        cost_us, cost_rewarms, frame_images;
};
int gl_renderer_pass_ready(void);
int gl_renderer_pass_plan(int a, int b, int c, int d, int* count);
void gl_renderer_pass_plan_diag(GlPassPlanDiag* out);
void gl_renderer_set_interpolation(int source);
void gl_renderer_set_interpolation_blend(int blend);
void gl_renderer_set_interpolation_suspended(int flag);
void gl_renderer_set_interpolation_source(int source);
void gl_renderer_interpolation_source_diag(int* flip_source, uint64_t* flip_period, uint64_t* captures,
                                           uint64_t* duplicates);
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* history, double* host_hz, double* target_hz,
                                    uint64_t* swaps);
int gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_pass_service_presents(void);
void gl_renderer_pass_diag(GlPassPresentDiag* out);
void gl_renderer_pass_dump_arm(const char* path, int count);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);
// The textures pass images hold (0) and their bytes.
int gl_renderer_pass_image_textures(uint64_t* bytes);
void gl_renderer_pass_set_flip_shown(int flag);

// The native units' nesting (the shard stack's depth, the unit in
// progress), saved with a pass's checkpoint and put back by its rollback.
// The units' loader registers it before main; without units it reads 0.
struct RenderPassNativeNesting {
    void (*get)(uint32_t* depth, int32_t* inprogress);
    void (*set)(uint32_t depth, int32_t inprogress);
};
void render_pass_set_native_nesting(const RenderPassNativeNesting* nesting);

}  // extern "C"
