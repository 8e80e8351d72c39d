// Renderer switches and counters: each toggle applies its key when it is 0
// or more and answers what the renderer holds afterwards.
#include <cinttypes>

#include "debug/server/debug_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/opengl/gl_present.h"
#include "present/scene/presentation.h"

namespace {

// Applies key through set when present and 0 or more.
void apply(const char* line, const char* key, int (*set)(int)) {
    // The default of -1 makes a missing key look like a negative one, and both leave the setting
    // alone. With "on":0 the setter runs with 0, so a switch can be turned off; with "on":-1 or no
    // key the command is a plain query.
    const int32_t v = dbg_int_arg(line, key, -1);
    if (v >= 0) set(v);
}

// One switch: applied, then the value read back under the same key.
void toggle(uint32_t id, const char* line, const char* key, int (*set)(int), int (*get)(void)) {
    // The setter must run before the getter is read. The reply then carries what the renderer
    // holds, not what the client asked for, so a value the renderer adjusts or declines shows up
    // in the answer.
    apply(line, key, set);
    dbg_send_line(dbg_reply(id).member(key, int32_t(get())).end_object().text());
}

}  // namespace

void handle_accurate_blending(uint32_t id, const char* line) {
    toggle(id, line, "on", gl_renderer_set_accurate_blending, gl_renderer_accurate_blending);
}

void handle_gl_wide_fast(uint32_t id, const char* line) {
    toggle(id, line, "on", gl_renderer_set_wide_fast, gl_renderer_get_wide_fast);
}

void handle_gl_texwin_batch(uint32_t id, const char* line) {
    toggle(id, line, "on", gl_renderer_set_texture_window_batching, gl_renderer_get_texture_window_batching);
}

void handle_fmv_chroma(uint32_t id, const char* line) {
    // Same order as toggle, apply and then read back, written out here because the reply carries
    // the frame counter as a second member.
    apply(line, "on", gl_renderer_set_fmv_chroma_smoothing);
    JsonWriter w = dbg_reply(id);
    w.member("on", int32_t(gl_renderer_fmv_chroma_smoothing()))
        .member("frames", uint64_t(gl_renderer_fmv_chroma_frames()));
    dbg_send_line(w.end_object().text());
}

void handle_dithering(uint32_t id, const char* line) {
    toggle(id, line, "mode", gl_renderer_set_dithering, gl_renderer_dithering);
}

void handle_gl_ws_ablate(uint32_t id, const char* line) {
    toggle(id, line, "mode", gl_renderer_set_ws_ablate, gl_renderer_get_ws_ablate);
}

void handle_texture_filter(uint32_t id, const char* line) {
    toggle(id, line, "mode", gr_set_texture_filter, gr_texture_filter);
}

// The upload filter in effect (0 when none runs: software renderer, scale 1)
// and what it has filtered.
void handle_fmv_upload_filter(uint32_t id, const char* line) {
    // The mode is handed over whichever backend runs. The reply does not echo it: "active" tells
    // what is in effect.
    apply(line, "mode", gl_renderer_set_fmv_upload_filter);
    // These starting values are the whole answer when the backend is not 1: active 0, scale 1 and
    // zero counts.
    GlFmvUploadStats st{};
    int scale = 1, active = 0;
    if (gr_backend() == 1) active = gl_renderer_fmv_upload_filter_stats(&st, &scale);
    JsonWriter w = dbg_reply(id);
    w.member("active", active).member("scale", scale).member("uploads", uint64_t(st.uploads));
    dbg_send_line(w.member("rects", uint64_t(st.rects)).member("texels", uint64_t(st.texels)).end_object().text());
}

void handle_texture_lod(uint32_t id, const char* line) {
    // Each key has its own -1, so a client can change one of the two without knowing the other.
    const int32_t mode = dbg_int_arg(line, "mode", -1), aniso = dbg_int_arg(line, "aniso", -1);
    // One setter takes both values, so a key left out is filled with the value now held. A request
    // with just "aniso":8 passes the current mode and 8; one with just "mode":3 passes true and
    // the current anisotropy. With neither key the setter is skipped and the command just reports.
    if (mode >= 0 || aniso >= 0)
        gl_renderer_set_texture_lod(mode >= 0 ? mode != 0 : gl_renderer_texture_lod(),
                                    aniso >= 0 ? aniso : gl_renderer_anisotropy());
    JsonWriter w = dbg_reply(id);
    w.member("mode", int32_t(gl_renderer_texture_lod())).member("aniso", int32_t(gl_renderer_anisotropy()));
    dbg_send_line(w.end_object().text());
}

void handle_gl_fast_paths(uint32_t id, const char*) {
    uint64_t n = 0;
    gl_renderer_fast_path_counts(&n);
    dbg_send_line(dbg_reply(id).member("wide_margin_cmds", n).end_object().text());
}

void handle_pgpu_stats(uint32_t id, const char*) {
    // Names and counters are paired by index, so the order of the names has to follow the order in
    // which psx_presentation_gpu_stats fills the array. A new counter means changing both array
    // sizes and the loop bound together.
    uint64_t s[7] = {};
    psx_presentation_gpu_stats(s);
    JsonWriter w = dbg_reply(id);
    const char* names[7] = {"renders", "tris", "draws", "stencil_images", "depth_clears", "single_tris", "semi_tris"};
    for (int i = 0; i < 7; i++) w.member(names[i], s[i]);
    dbg_send_line(w.end_object().text());
}

// Frame interpolation is not built: the renderer reports nothing interpolated or captured.
void handle_gl_interp(uint32_t id, const char*) {
    // All outputs start at zero, so a field the two diag calls leave untouched is reported as 0,
    // and a flip of 0 is reported as the source "vblank".
    int enabled = 0, suspended = 0, history = 0, flip = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0, period = 0, captures = 0, duplicates = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gl_renderer_interpolation_source_diag(&flip, &period, &captures, &duplicates);
    JsonWriter w = dbg_reply(id);
    w.member("enabled", enabled).member("suspended", suspended).member("history", history);
    w.key("host_hz").num(double(host_hz), 3).key("target_hz").num(double(target_hz), 3).member("swaps", swaps);
    w.member("source", flip ? "flip" : "vblank").member("flip_period", period).member("captures", captures);
    dbg_send_line(w.member("duplicates", duplicates).end_object().text());
}

// Answers nothing: the client sees the connection close without a reply.
void handle_synth_recurse(uint32_t, const char*) {}
