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

unsigned long long u(uint64_t v) { return static_cast<unsigned long long>(v); }

// Applies key through set when present and 0 or more.
void apply(const char* line, const char* key, int (*set)(int)) {
    const int32_t v = dbg_int_arg(line, key, -1);
    if (v >= 0) set(v);
}

// One switch: applied, then the value read back under the same key.
void toggle(uint32_t id, const char* line, const char* key, int (*set)(int), int (*get)(void)) {
    apply(line, key, set);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}", int32_t(id), key, get());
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
    apply(line, "on", gl_renderer_set_fmv_chroma_smoothing);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", int32_t(id),
                          gl_renderer_fmv_chroma_smoothing(), u(gl_renderer_fmv_chroma_frames()));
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
    apply(line, "mode", gl_renderer_set_fmv_upload_filter);
    GlFmvUploadStats st{};
    int scale = 1, active = 0;
    if (gr_backend() == 1) active = gl_renderer_fmv_upload_filter_stats(&st, &scale);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%d,\"scale\":%d,\"uploads\":%llu,\"rects\":%llu,"
        "\"texels\":%llu}",
        int32_t(id), active, scale, u(st.uploads), u(st.rects), u(st.texels));
}

void handle_texture_lod(uint32_t id, const char* line) {
    const int32_t mode = dbg_int_arg(line, "mode", -1), aniso = dbg_int_arg(line, "aniso", -1);
    if (mode >= 0 || aniso >= 0)
        gl_renderer_set_texture_lod(mode >= 0 ? mode != 0 : gl_renderer_texture_lod(),
                                    aniso >= 0 ? aniso : gl_renderer_anisotropy());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", int32_t(id), gl_renderer_texture_lod(),
                          gl_renderer_anisotropy());
}

void handle_gl_fast_paths(uint32_t id, const char*) {
    uint64_t n = 0;
    gl_renderer_fast_path_counts(&n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"wide_margin_cmds\":%llu}", int32_t(id),
                          static_cast<unsigned long long>(n));
}

void handle_pgpu_stats(uint32_t id, const char*) {
    uint64_t s[7] = {};
    psx_presentation_gpu_stats(s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"renders\":%llu,\"tris\":%llu,\"draws\":%llu,\"stencil_images\":%llu,"
        "\"depth_clears\":%llu,\"single_tris\":%llu,\"semi_tris\":%llu}",
        int32_t(id), u(s[0]), u(s[1]), u(s[2]), u(s[3]), u(s[4]), u(s[5]), u(s[6]));
}

// Frame interpolation is not built: the renderer reports nothing interpolated or captured.
void handle_gl_interp(uint32_t id, const char*) {
    int enabled = 0, suspended = 0, history = 0, flip = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0, period = 0, captures = 0, duplicates = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gl_renderer_interpolation_source_diag(&flip, &period, &captures, &duplicates);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
        "\"target_hz\":%.3f,\"swaps\":%" PRIu64 ",\"source\":\"%s\",\"flip_period\":%" PRIu64 ",\"captures\":%" PRIu64
        ",\"duplicates\":%" PRIu64 "}",
        int32_t(id), enabled, suspended, history, host_hz, target_hz, swaps, flip ? "flip" : "vblank", period, captures,
        duplicates);
}

// Answers nothing: the client sees the connection close without a reply.
void handle_synth_recurse(uint32_t, const char*) {}
