// Entries of render-pass features this renderer does not have (pass
// admission planning, frame interpolation, pass images): they keep their
// callers working and answer that nothing is there.
#include <cstring>

#include "gl/gl_render_pass.h"
#include "gpu/gpu_backend.h"

extern "C" {

int gl_renderer_pass_ready(void) { return 0; }

int gl_renderer_pass_plan(int, int, int, int, int* count) {
    if (count) *count = 0;
    return 0;
}

void gl_renderer_pass_plan_diag(GlPassPlanDiag* out) {
    if (out) std::memset(out, 0, sizeof *out);
}

void gl_renderer_set_interpolation(int) {}
void gl_renderer_set_interpolation_blend(int) {}
void gl_renderer_set_interpolation_suspended(int) {}
void gl_renderer_set_interpolation_source(int) {}

void gl_renderer_interpolation_source_diag(int* flip_source, uint64_t* flip_period, uint64_t* captures,
                                           uint64_t* duplicates) {
    if (flip_source) *flip_source = 0;
    if (flip_period) *flip_period = 0;
    if (captures) *captures = 0;
    if (duplicates) *duplicates = 0;
}

void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* history, double* host_hz, double* target_hz,
                                    uint64_t* swaps) {
    if (enabled) *enabled = 0;
    if (suspended) *suspended = 0;
    if (history) *history = 0;
    if (host_hz) *host_hz = 0.0;
    if (target_hz) *target_hz = 0.0;
    if (swaps) *swaps = 0;
}

int gl_renderer_interpolation_owns_cadence(void) { return 0; }

// Passes keep no images here, so there is nothing to present, dump or list.
void gl_renderer_pass_service_presents(void) {}

void gl_renderer_pass_diag(GlPassPresentDiag* out) {
    if (out) std::memset(out, 0, sizeof *out);
}

void gl_renderer_pass_dump_arm(const char*, int) {}

uint64_t gl_renderer_pass_journaled(void) {
    gr_render_thread_take("pass_journaled");
    GlPassCounters c{};
    gl_renderer_pass_counters(&c);
    return c.journaled;
}

uint64_t gl_renderer_pass_backups_reused(void) {
    gr_render_thread_take("pass_backups_reused");
    GlPassCounters c{};
    gl_renderer_pass_counters(&c);
    return c.reused;
}

int gl_renderer_pass_image_textures(uint64_t* bytes) {
    if (bytes) *bytes = 0;
    return 0;
}

void gl_renderer_pass_set_flip_shown(int) {}

}  // extern "C"
