// Display and video commands: frame generation, the kernel bless table, the
// display aspect, the presentation cadence, the window size, scanlines, the
// video picture and its live settings, display timing and dynamic
// resolution, including a determinism check that steps through levels and
// compares VRAM.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "debug/server/debug_internal.h"
#include "gpu/gpu_backend.h"
#include "gl/gl_renderer.h"
#include "present/dynres/dynres_feed.h"
#include "present/postfx/frame_filters.h"
#include "present/opengl/gl_present.h"
#include "present/frame/present.h"
#include "present/frame/present_telemetry.h"
#include "present/frame/video_apply.h"
#include "present/frame/video_resolution.h"
#include "psx_bios.h"
#include "psx_clock.h"
#include "psx_gpu.h"
#include "psx_spu.h"
#include "psx_widescreen.h"
#include "psx_gpu_precision.h"

namespace {

// Members another subsystem writes, inside {"id":N,"ok":true,...}.
void members_reply(uint32_t id, void (*members)(JsonWriter&)) {
    // The callback receives a writer whose object is already open. It must add members and leave
    // that object open, because it is closed here.
    JsonWriter w = dbg_reply(id);
    members(w);
    dbg_send_line(w.end_object().text());
}

// FNV-1a 64 over VRAM as the guest sees it, each pixel low byte first.
uint64_t vram_hash() {
    // The result depends on pixel order, so every hash that is to be compared has to come from
    // this same row-by-row walk. The products wrap modulo 2^64, which is well defined for unsigned
    // types.
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t y = 0; y < 512; y++)
        for (uint32_t x = 0; x < 1024; x++) {
            // Two bytes of the pixel enter the hash: 0x7C1F feeds 0x1F and then 0x7C. Bits above
            // the sixteenth would not count.
            const uint32_t p = gpu_vram_peek(x, y);
            h = (h ^ (p & 0xFFu)) * 0x100000001B3ull;
            h = (h ^ ((p >> 8) & 0xFFu)) * 0x100000001B3ull;
        }
    return h;
}

uint64_t synced_hash() {
    // The sync has to come before the hash, which reads through gpu_vram_peek; otherwise the hash
    // could miss what the GL renderer has drawn.
    gl_renderer_sync_cpu();
    return vram_hash();
}

}  // namespace

// Splits a comma-separated list: "1,0x2,010" gives 1, 2 and 8, since base 0 follows the prefix.
// Empty fields are skipped, a field that does not start with a number gives 0, and a null pointer
// gives an empty list.
std::vector<int> dynres_levels(const char* seq) {
    std::vector<int> out;
    // strtok_r writes zero bytes into the text it splits, so it works on a copy and the caller's
    // string stays whole.
    std::string text(seq ? seq : "");
    char* save = nullptr;
    // Levels are numbers in any base: the key scanner hands a bare number over as hexadecimal text.
    for (char* tok = strtok_r(text.data(), ",", &save); tok; tok = strtok_r(nullptr, ",", &save))
        out.push_back(int(std::strtol(tok, nullptr, 0)));
    return out;
}

void handle_render_thread(uint32_t id, const char*) { members_reply(id, gl_renderer_render_thread_json); }

void handle_frame_gen(uint32_t id, const char*) { members_reply(id, gl_renderer_frame_gen_json); }

void handle_kernel_bless(uint32_t id, const char*) {
    PsxKernelBlessStats k{};
    psx_kernel_bless_stats(&k);
    JsonWriter w = dbg_reply(id);
    w.member("entries", uint64_t(k.entries))
        .member("clean", uint64_t(k.clean))
        .member("mismatch", uint64_t(k.mismatch));
    w.member("native_hits", uint64_t(k.native_hits)).member("verifies", uint64_t(k.verifies));
    w.member("invalidations", uint64_t(k.invalidations)).member("patch_ranges", uint64_t(k.patch_ranges));
    dbg_send_line(w.member("patch_skips", uint64_t(k.patch_skips)).end_object().text());
}

void handle_perf(uint32_t id, const char* line) {
    JsonWriter w = dbg_reply(id);
    psx_video_telemetry_cadence_json(dbg_int_arg(line, "window_ms", 0), dbg_int_arg(line, "reset", 0), w);
    dbg_send_line(w.end_object().text());
}

void handle_window_size(uint32_t id, const char* line) {
    const int32_t w = dbg_int_arg(line, "w", -1), h = dbg_int_arg(line, "h", -1);
    // A missing w or h arrives as -1 and fails the range test. The resize comes last in the chain,
    // so it is tried only with sizes in range, and its refusal gives the same error.
    if (w < 64 || h < 64 || w > 16384 || h > 16384 || !psx_debug_window_size(w, h))
        return dbg_error(id, "need a window and 64<=w,h<=16384");
    dbg_send_line(dbg_reply(id).member("w", w).member("h", h).end_object().text());
}

void handle_scanline(uint32_t id, const char* line) {
    const int32_t on = dbg_int_arg(line, "on", -1), pct = dbg_int_arg(line, "pct", -1);
    float strength = 0.0f;
    // The setter takes both values at once, so the present state is read first to fill in
    // whichever one the request leaves out.
    const int current = psx_video_get_scanlines(&strength);
    // A negative or missing "on" keeps the state, and any other nonzero value counts as 1.
    // Likewise a pct outside 0..100 keeps the strength, while 35 sets 0.35.
    const int next_on = on < 0 ? current : on != 0;
    const float next_strength = pct >= 0 && pct <= 100 ? float(pct) / 100.0f : strength;
    psx_video_set_scanlines(next_on, next_strength);
    float now = 0.0f;
    // Read back after the change, so that the reply shows the state in force and not the request.
    const int state = psx_video_get_scanlines(&now);
    JsonWriter w = dbg_reply(id);
    // Adding 0.5 before the cast rounds to the nearest percent; a product of 34.9999 would
    // otherwise be reported as 34.
    w.member("scanlines", state ? 1 : 0).member("strength_pct", int(now * 100.0f + 0.5f));
    dbg_send_line(w.end_object().text());
}

// The present's gamma in hundredths (50..300; 100 is off); without pct it only reports.
void handle_post_gamma(uint32_t id, const char* line) {
    const int32_t pct = dbg_int_arg(line, "pct", -1);
    // -1 stands for a missing pct and passes. Beyond this test pct is either -1 or 50..300, which
    // is why a plain check for a positive value decides whether to set the gamma; 0 is rejected
    // here.
    if (pct != -1 && (pct < 50 || pct > 300)) return dbg_error(id, "pct must be 50..300 (100: no gamma)");
    if (!gl_renderer_ready()) return dbg_error(id, "the present gamma needs the OpenGL renderer");
    if (pct > 0) gl_renderer_set_post_gamma(float(pct) / 100.0f);
    dbg_send_line(
        dbg_reply(id).member("gamma_pct", int(gl_renderer_get_post_gamma() * 100.0f + 0.5f)).end_object().text());
}

void handle_dynres(uint32_t id, const char*) { members_reply(id, psx_dynres_status_json); }

void handle_dynres_force(uint32_t id, const char* line) {
    int32_t scale = -1;
    // The scale must be present: 0 is a real request, the release, so it cannot double as the
    // default for a missing argument.
    if (!dbg_has_int_arg(line, "scale", &scale) || scale < 0) return dbg_error(id, "need scale (0 releases)");
    const int32_t level = psx_dynres_force(scale);
    if (level < 0) return dbg_error(id, "dynamic resolution is not on");
    // "level" is what the force call returned, which need not equal the requested scale; "forced"
    // is 0 only for a release.
    dbg_send_line(dbg_reply(id).member("level", level).member("forced", scale != 0 ? 1 : 0).end_object().text());
}

// Hashes VRAM at the current level, steps through the requested ones and compares the hash after
// each with the first, then goes back to the starting level and compares once more. Changing the
// internal scale should leave the VRAM the guest sees unaltered, so any difference counts as a
// mismatch.
void handle_dynres_check(uint32_t id, const char* line) {
    char seq[256];
    if (!json_get_str(line, "seq", seq, sizeof seq)) return dbg_error(id, "need seq");
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    if (st.ceiling <= 1) return dbg_error(id, "runtime scale steps are not available");
    // Saved now because the loop overwrites st after each step, and the way back needs the
    // original level.
    const int32_t start = st.level;
    const uint64_t hash0 = synced_hash();
    uint32_t mismatches = 0;
    // The steps go to a writer of their own: the mismatch count stands before them in the reply
    // but is known only once they have run.
    JsonWriter steps;
    steps.begin_array();
    for (const int to : dynres_levels(seq)) {
        // The opening bracket is not counted. The test comes before a step, so the entry that
        // crosses 3936 characters is still written whole, and the levels after it are not run.
        if (steps.text().size() - 1 >= 3936) break;
        // The statistics are fetched again right after the step, so that level, time and rectangle
        // count belong to it. A step that reports failure is still hashed and listed.
        const int ok = gl_renderer_step_internal_scale_now(to);
        gl_renderer_dynres_stats(&st);
        const bool same = synced_hash() == hash0;
        if (!same) mismatches++;
        steps.begin_object().member("to", to).member("ok", ok).member("level", int32_t(st.level));
        steps.member("same", same ? 1 : 0).key("ms").num(st.last_ms, 3).member("rects", int32_t(st.rects)).end_object();
    }
    gl_renderer_step_internal_scale_now(start);
    // The way back is checked too but has no entry in the list, so mismatches can be one higher
    // than the entries with "same" at 0.
    if (synced_hash() != hash0) mismatches++;
    char hash[24];
    // Sixteen hex digits and the terminator take 17 bytes. The hash goes out as a string because
    // many JSON readers hold numbers as doubles, which are exact only up to 2^53.
    std::snprintf(hash, sizeof hash, "%016" PRIx64, hash0);
    JsonWriter w = dbg_reply(id);
    w.member("hash0", hash)
        .member("mismatches", mismatches)
        .member("restored", start)
        .key("steps")
        .raw(steps.end_array().text());
    dbg_send_line(w.end_object().text());
}

namespace {

// A fixed ratio for the presenters and the widescreen projection; an
// adaptive one for the window to follow. False when the service refuses.
bool apply_display_aspect(int32_t num, int32_t den, bool adaptive) {
    // The adaptive case ends here and leaves the logical size and the widescreen mode untouched.
    if (adaptive) return psx_mod_set_adaptive_display_aspect(uint32_t(num), uint32_t(den)) != 0;
    // A refusal returns before anything below changes. The division by den further down relies on
    // a zero den being refused here.
    if (!psx_mod_set_fixed_display_aspect(uint32_t(num), uint32_t(den))) return false;
    if (sdl_renderer) {
        // The logical height is 480 per scale step, with at least one step. For 16:9 at scale 2 it
        // is 960, and the width 16 * 960 / 9 is cut to 1706. The product is taken in 64 bits.
        const int lh = (g_video_scale < 1 ? 1 : g_video_scale) * 480;
        g_logical_w = int(int64_t(num) * lh / den);
        SDL_RenderSetLogicalSize(sdl_renderer, g_logical_w, lh);
    }
    // Writing the mode back to itself is deliberate work, not a no-op to remove: it runs the
    // widescreen setter again now that the ratio has changed.
    psx_ws_set_native_wide(psx_ws_get_native_wide());
    return true;
}

// The settings in force: the record, with an environment or mod resolution over the player's choice.
PsxHostVideoSettings video_in_force() {
    PsxHostVideoSettings v{};
    psx_video_current(&v);
    // Zero means that nothing overrides the record, so the player's own resolution stays in place.
    if (const int32_t ir = psx_video_internal_res_in_force()) v.internal_resolution = ir;
    return v;
}

}  // namespace

void handle_display_aspect(uint32_t id, const char* line) {
    const int32_t num = dbg_int_arg(line, "num", -1), den = dbg_int_arg(line, "den", -1);
    const bool adaptive = dbg_int_arg(line, "adaptive", 0) != 0;
    // Missing terms are passed on as -1 and left to the service to judge; no range is checked
    // here.
    if (!apply_display_aspect(num, den, adaptive))
        return dbg_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
    JsonWriter w = dbg_reply(id);
    dbg_send_line(w.member("num", num).member("den", den).member("adaptive", adaptive ? 1 : 0).end_object().text());
}

void handle_video_info(uint32_t id, const char*) {
    int32_t dynamic = 0, level = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&dynamic, &level, &floor, &ceiling);
    GlScaleInfo si{};
    // The scale info is asked for only when the backend is OpenGL, and gl is 1 only if that call
    // also succeeded.
    const int gl = gr_backend() == 1 && gl_renderer_scale_info(&si) ? 1 : 0;
    // Cleared again in case a failed call filled in part of it, so that without GL the scale
    // members all read 0.
    if (!gl) si = GlScaleInfo{};
    int32_t preset = psx_video_internal_res_in_force();
    // Auto (-2) is shown as match display (-1). The request below reads the value anew, so it
    // works with the unfolded one.
    if (preset == -2) preset = -1;
    const int32_t requested = psx_host_enh_render_scale(psx_video_internal_res_in_force(), g_video_ref_lines, 0, 16,
                                                        g_video_ss_milli, 0, 1, 0);
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    const int32_t eff = gr_scale();
    int ww = 0, wh = 0, dw = 0, dh = 0, hidpi = 0;
    // Both sizes are reported because on a high-DPI display SDL gives the window in screen units
    // and the drawable in pixels. Without a window they stay 0.
    if (sdl_window) {
        SDL_GetWindowSize(sdl_window, &ww, &wh);
        SDL_GL_GetDrawableSize(sdl_window, &dw, &dh);
        hidpi = (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_ALLOW_HIGHDPI) ? 1 : 0;
    }
    // -2 marks the absence of GL, since -1 is already a real swap interval in SDL, the adaptive
    // one.
    const int swap = gl ? gl_renderer_get_swap_interval() : -2;
    const int backend = gr_backend();
    JsonWriter w = dbg_reply(id);
    w.member("dynamic", dynamic)
        .member("level", level)
        .member("floor", floor)
        .member("alloc_scale", int32_t(si.alloc_scale));
    w.member("backend", backend == 1 ? "opengl" : backend == 2 ? "vulkan" : "software");
    const std::pair<const char*, int32_t> head[] = {{"preset", preset},
                                                    {"reference_lines", int32_t(g_video_ref_lines)},
                                                    {"requested_scale", requested},
                                                    {"effective_scale", eff},
                                                    {"texture_filter", int32_t(gr_texture_filter())}};
    for (const auto& [name, v] : head) w.member(name, v);
    // A scale below 1 counts as 1: 240 display lines at scale 4 give 960, and at scale 0 they give
    // 240.
    w.member("internal_lines", uint32_t(eff < 1 ? 1 : eff) * di.height).member("gl", gl);
    const std::pair<const char*, int32_t> gl_members[] = {{"gl_max_dim", si.max_dim},
                                                          {"gl_max_scale", si.max_scale},
                                                          {"gl_swap_interval", swap},
                                                          {"gl_clamp_reason", si.clamp_reason},
                                                          {"gl_alloc_retries", si.alloc_retries},
                                                          {"gl_budget_mib", si.budget_mib},
                                                          {"fbo_w", si.hr_w},
                                                          {"fbo_h", si.hr_h},
                                                          {"hidpi_window", hidpi},
                                                          {"window_w", ww},
                                                          {"window_h", wh},
                                                          {"drawable_w", dw},
                                                          {"drawable_h", dh}};
    for (const auto& [name, v] : gl_members) w.member(name, v);
    w.member("display_x", uint32_t(di.x)).member("display_y", uint32_t(di.y));
    w.member("display_w", uint32_t(di.width)).member("display_h", uint32_t(di.height));
    const std::pair<const char*, int32_t> hires[] = {{"hr_scale", si.hr_scale},
                                                     {"windowed", si.windowed},
                                                     {"hires_window_x", si.window_x},
                                                     {"hires_window_w", si.window_w},
                                                     {"hires_fbo_w", si.window_fbo_w},
                                                     {"hires_fbo_h", si.window_fbo_h},
                                                     {"hires_window_grows", si.window_grows},
                                                     {"hires_window_tiles", si.window_tiles},
                                                     {"hires_window_mib", si.window_mib}};
    for (const auto& [name, v] : hires) w.member(name, v);
    dbg_send_line(w.end_object().text());
}

void handle_video_set(uint32_t id, const char* line) {
    int32_t ir = 0, ss = 0, vs = 0;
    // -1000000 is treated as not given, so a client may send all three arguments and mark those it
    // does not want to change.
    const bool has_ir = dbg_has_int_arg(line, "internal_resolution", &ir) && ir != -1000000;
    const bool has_ss = dbg_has_int_arg(line, "supersample", &ss) && ss != -1000000;
    const bool has_vs = dbg_has_int_arg(line, "vsync", &vs) && vs != -1000000;
    if (!has_ir && !has_ss && !has_vs)
        return dbg_error(id, "video_set needs internal_resolution, supersample and/or vsync");
    // Every check runs before anything is applied, so a request with one bad value changes none of
    // the settings.
    if (has_vs && (vs < -1 || vs > 2)) return dbg_error(id, "invalid vsync (1 on, 0 off, -1 adaptive, 2 VRR)");
    // 1080 is accepted as a line count, while 0, -3 and 9000 are refused.
    if (has_ir && !(ir == -2 || ir == -1 || ir == 1 || (ir >= 2 && ir <= 8640)))
        return dbg_error(id, "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)");
    // The factor is in thousandths: 1500 means 1.5.
    if (has_ss && (ss < 1000 || ss > 4000)) return dbg_error(id, "invalid supersample (1000..4000 thousandths)");
    PsxHostVideoSettings want{};
    // Starting from the current record keeps the settings that the request does not mention.
    psx_video_current(&want);
    if (has_ir) want.internal_resolution = ir;
    if (has_ss) want.supersample_milli = ss;
    if (has_vs) want.vsync = vs;
    const uint32_t restart = psx_video_apply_live(&want);
    // Read only after the apply. It can differ from the wanted values, for instance when an
    // environment or mod resolution wins, so the reply carries both: the wanted ones under the
    // plain names and these under "applied_".
    const PsxHostVideoSettings now = video_in_force();
    int32_t live = 0, pending = 0;
    // The two null pointers stand for outputs this reply does not use.
    psx_video_resolution_applied(nullptr, nullptr, &live, &pending);
    JsonWriter w = dbg_reply(id);
    w.member("restart", restart).member("internal_resolution", int32_t(want.internal_resolution));
    w.member("supersample", int32_t(want.supersample_milli))
        .member("applied_internal_resolution", int32_t(now.internal_resolution));
    w.member("applied_supersample", int32_t(now.supersample_milli)).member("live_capable", live);
    w.member("restart_pending", pending).member("vsync", int32_t(want.vsync));
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_display_timing(uint32_t id, const char*) {
    // A period of 20 ms gives 50 Hz. A period of zero or less is reported as 0 Hz instead of being
    // divided by.
    const double guest_hz = g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0;
    const double pacer_hz = g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 0.0;
    SpuShadowInfo hq{};
    spu_shadow_get_info(&hq);
    JsonWriter w = dbg_reply(id);
    w.member("pal", uint32_t(psx_video_timing_is_pal()))
        .key("guest_hz")
        .num(guest_hz, 6)
        .key("pacer_hz")
        .num(pacer_hz, 6);
    w.key("host_hz").num(double(g_host_refresh_hz), 3).member("vsync_requested", int32_t(g_video_vsync));
    w.member("swap_requested", int32_t(present_effective_swap_interval()));
    w.member("vsync_owns_clock", int32_t(present_vsync_owns_cadence()))
        .member("fast_forward", int32_t(psx_presentation_fast_forward()));
    w.member("spu_hq_enabled", hq.enabled).member("spu_hq_proven", hq.proven).member("spu_hq_reverts", hq.reverts);
    w.key("spu_hq_correlation").num(double(hq.correlation), 6).key("spu_hq_level_ratio");
    w.num(double(hq.level_ratio), 6).key("spu_hq_gain").num(double(hq.gain), 6);
    w.key("fast_forward_target").num(double(g_fast_forward_preference), 1);
    // "swaps" opens a nested object that takes the next three members. It needs its own end_object
    // before the one that closes the whole reply.
    w.member("fast_forward_toggle_mode", int32_t(g_fast_forward_toggle_mode)).key("swaps").begin_object();
    w.member("software_presents", uint64_t(present_sw_presents()))
        .member("late_vblanks", uint64_t(psx_present_late_vblanks()));
    w.member("vsync_disabled", int32_t(psx_present_vsync_disabled())).end_object();
    dbg_send_line(w.end_object().text());
}
