// Presentation and GL diagnostics: VRAM pixels, the guest function
// overrides, the renderer's coherence and present journals, the present
// ring, the precise near-clip statistics, the frame profile, batch sites and
// the whole-VRAM comparison of the GPU surfaces with the CPU copy.
#include <SDL.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "debug/server/debug_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/opengl/gl_present.h"
#include "present/frame/present_ring.h"
#include "psx_func_override.h"
#include "psx_gpu_precision.h"
#include "psx_gte.h"
#include "psx_widescreen.h"

namespace {

unsigned long long u(uint64_t v) { return static_cast<unsigned long long>(v); }

// The newest n records of a journal, oldest first, each appended by emit
// (false: the slot is no longer held, or filtered out). Records get `per`
// bytes each: appending goes on while the events so far leave room for one
// more, so a large n may be cut short but n = 1 always lists the newest.
template <typename Emit>
void ring_reply(uint32_t id, const char* line, int32_t def, int32_t max, size_t per, uint64_t total,
                const std::string& head, Emit emit) {
    const int32_t n = std::clamp(dbg_int_arg(line, "n", def), int32_t(1), max);
    std::string s;
    try {
        s.reserve(per * size_t(n) + 128 + head.size());
    } catch (const std::bad_alloc&) { return dbg_error(id, "alloc failed"); }
    dbg_appendf(s, "{\"id\":%d,\"ok\":true,%s,\"events\":[", int32_t(id), head.c_str());
    const size_t base = s.size(), room = per * size_t(n - 1);
    const uint64_t first = total > uint64_t(n) ? total - uint64_t(n) : 0;
    bool any = false;
    for (uint64_t i = first; i < total && s.size() - base <= room; i++) {
        const size_t before = s.size();
        if (any) s += ',';
        if (emit(i, s)) any = true;
        else s.resize(before);
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

const char* coh_kind_name(int k) {
    static const char* const names[] = {"flush",  "fill",    "copy_src", "copy", "draw", "pack",
                                        "ensure", "present", "upload",   "peek", "diff"};
    return k >= 1 && k <= 11 ? names[k - 1] : "?";
}

const char* gl_present_path_name(int k) {
    static const char* const names[] = {"vram", "wide", "cpu", "blank", "interp", "stereo", "geometry"};
    return k >= 0 && k <= 6 ? names[k] : "?";
}

}  // namespace

void handle_vram_peek(uint32_t id, const char* line) {
    const int32_t x = dbg_int_arg(line, "x", 0), y = dbg_int_arg(line, "y", 0);
    const int32_t w = std::clamp(dbg_int_arg(line, "w", 8), int32_t(1), int32_t(128));
    const int32_t h = std::clamp(dbg_int_arg(line, "h", 1), int32_t(1), int32_t(128));
    std::string hex;
    try {
        hex.reserve(size_t(w) * h * 4);
    } catch (const std::bad_alloc&) { return dbg_error(id, "alloc failed"); }
    for (int32_t r = 0; r < h; r++)
        for (int32_t c = 0; c < w; c++) {
            const int64_t px = int64_t(x) + c, py = int64_t(y) + r;
            const uint32_t v = (px >= 0 && py >= 0) ? gpu_vram_peek(uint32_t(px), uint32_t(py)) : 0;
            dbg_appendf(hex, "%04x", v & 0xFFFF);
        }
    JsonWriter j = dbg_reply(id);
    j.member("x", x).member("y", y).member("w", w).member("h", h).member("hex", hex);
    dbg_send_line(j.end_object().text());
}

void handle_func_override(uint32_t id, const char*) {
    constexpr size_t kStop = 16128;
    const uint32_t count = func_override_count();
    std::string list;
    PsxFuncOverrideInfo o{};
    for (uint32_t i = 0; i < count && func_override_get_ex(i, &o); i++) {
        std::string e;
        dbg_appendf(e,
                    "%s{\"id\":%s,\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,\"guarded\":%d,\"credit\":",
                    i ? "," : "", json_str(o.id).c_str(), o.addr, u(o.calls), u(o.guard_misses), o.guarded);
        if (o.credit < 0) e += "\"self\"}";
        else dbg_appendf(e, "%d}", o.credit);
        if (list.size() + e.size() + 64 >= kStop) break;
        list += e;
    }
    JsonWriter w = dbg_reply(id);
    w.member("count", count).key("overrides").begin_array().raw(list).end_array();
    dbg_send_line(w.end_object().text());
}

void handle_gl_coh_ring(uint32_t id, const char* line) {
    const uint64_t total = gl_renderer_coh_total();
    int32_t frame_min = -1;
    const bool filter = dbg_has_int_arg(line, "frame_min", &frame_min) && frame_min >= 0;
    ring_reply(id, line, 200, 8192, 64, total, "\"total\":" + std::to_string(total), [&](uint64_t i, std::string& s) {
        GlCohEvent e{};
        if (!gl_renderer_coh_get(i, &e) || (filter && e.frame < uint32_t(frame_min))) return false;
        dbg_appendf(s, "[%llu,%u,\"%s\",%d,%d,%d,%d]", u(i), e.frame, coh_kind_name(e.kind), e.x0, e.y0, e.x1, e.y1);
        return true;
    });
}

void handle_gl_present_ring(uint32_t id, const char* line) {
    gr_render_thread_take("gl_present_ring");
    const uint64_t total = gl_renderer_pres_total();
    std::string head = "\"total\":" + std::to_string(total) + ",\"now_ms\":" + std::to_string(SDL_GetTicks());
    ring_reply(id, line, 300, 4096, 112, total, head, [](uint64_t i, std::string& s) {
        GlPresentEvent e{};
        if (!gl_renderer_pres_get(i, &e)) return false;
        dbg_appendf(s, "[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", u(i), e.frame,
                    gl_present_path_name(e.kind), e.ms, e.src[0], e.src[1], e.src[2], e.src[3], e.view[0], e.view[1],
                    e.view[2], e.view[3], e.r, e.g, e.b, e.gl_error, e.hr_r, e.hr_g, e.hr_b, e.hr_valid);
        return true;
    });
}

void handle_present_ring(uint32_t id, const char* line) {
    static const char* const kinds[] = {"blank", "native43", "wide", "canonical"};
    const uint64_t total = present_ring_total();
    ring_reply(id, line, 300, 4096, 128, total, "\"total\":" + std::to_string(total), [](uint64_t i, std::string& s) {
        PresentRingRecord r{};
        if (!present_ring_get(i, &r)) return false;
        dbg_appendf(s, "[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%d,%u,%u,%u,%u]", u(i), r.frame,
                    r.kind < 4 ? kinds[r.kind] : "?", r.present_width, r.width, r.height, r.game_mode, r.native_43,
                    r.fallback, r.since_tag, r.nw_offset, r.gte_verts, r.overhang_prims, r.backdrop_fresh);
        return true;
    });
}

void handle_nclip_stats(uint32_t id, const char* line) {
    static GteNclipStat funcs[256], sites[256];
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    const int nf = gte_nclip_func_stats(funcs, 256), ns = gte_nclip_site_stats(sites, 256);
    std::string s;
    try {
        s.reserve(size_t(nf + ns) * 72 + 256);
    } catch (const std::bad_alloc&) { return dbg_error(id, "alloc failed"); }
    dbg_appendf(
        s, "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,\"disagreements\":%llu",
        int32_t(id), gpu_ws_precise_nclip_enabled(), gte_nclip_exact_enabled(), u(hits), u(fallbacks),
        u(disagreements));
    auto table = [&](const char* key, const GteNclipStat* t, int n) {
        dbg_appendf(s, ",\"%s\":[", key);
        for (int i = 0; i < n; i++)
            dbg_appendf(s, "%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", t[i].key, t[i].total, t[i].third, t[i].fourth,
                        t[i].frame);
        s += ']';
    };
    table("funcs", funcs, nf);
    table("sites", sites, ns);
    s += '}';
    // The reply shows the state before this request's reset or switch.
    if (dbg_int_arg(line, "reset", 0) != 0) gte_nclip_stats_reset();
    const int32_t exact = dbg_int_arg(line, "exact", -1);
    if (exact >= 0) gte_nclip_exact_set_enabled(exact);
    debug_server_send_line(s.c_str());
}

void handle_frame_perf(uint32_t id, const char*) {
    // Aggregate layout: count, total avg/max, emulation CPU, present wall,
    // scene GPU avg/max, present GPU avg/max, primitives, mirror GPU avg/max,
    // mirror passes, CPU flush, CPU wide, batches, wide sets, surface creations.
    double all[18], wide[18], a43[18];
    const int n_all = gl_renderer_perf_aggregate(-1, all);
    if (n_all <= 0) return dbg_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    const int n_wide = gl_renderer_perf_aggregate(1, wide), n_43 = gl_renderer_perf_aggregate(0, a43);
    double tex_frac = 0;
    gl_renderer_perf_prim_split(&tex_frac);
    uint64_t bd[9] = {};
    gl_renderer_batch_diag(bd);
    auto per_prim = [](const double* a) { return a[9] > 0 ? 1000.0 * a[5] / a[9] : 0.0; };
    std::string s;
    dbg_appendf(
        s,
        "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,\"ws_ablate\":%d,"
        "\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu]",
        int32_t(id), n_all, n_wide, n_43, tex_frac, gl_renderer_get_ws_ablate(), u(bd[0]), u(bd[1]), u(bd[2]), u(bd[3]),
        u(bd[4]), u(bd[5]), u(bd[6]), u(bd[7]), u(bd[8]));
    dbg_appendf(
        s,
        ",\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
        "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,"
        "\"prims_avg\":%.0f}",
        all[1], all[2], all[3], all[4], all[5], all[6], all[7], all[8], all[9]);
    const double mirror_pass_us = wide[12] > 0 ? 1000.0 * wide[10] / wide[12] : 0.0;
    dbg_appendf(s,
                ",\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
                "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,",
                n_wide, wide[1], wide[3], wide[5], wide[6], wide[7], wide[9], per_prim(wide));
    dbg_appendf(
        s,
        "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
        "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
        "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f}",
        wide[10], wide[11], std::max(0.0, wide[5] - wide[10]), wide[12], mirror_pass_us, wide[13], wide[14], wide[15],
        wide[16], wide[17]);
    dbg_appendf(s,
                ",\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
                "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
                "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
                n_43, a43[1], a43[3], a43[5], a43[6], a43[7], a43[9], per_prim(a43), a43[13], a43[15]);
    debug_server_send_line(s.c_str());
}

// Where the renderer's batches were drawn from, textured and untextured.
void handle_batch_sites(uint32_t id, const char*) {
    if (gr_backend() == 1) gr_render_thread_take("batch_sites");
    std::string s = "{\"id\":" + std::to_string(id) + ",\"ok\":true";
    for (int which = 0; which < 2; ++which) {
        int32_t ids[128];
        uint64_t counts[128];
        const int n = gl_renderer_batch_sites(which, ids, counts, 128);
        s += which ? ",\"flat\":[" : ",\"tex\":[";
        for (int i = 0; i < n && s.size() <= 8127; ++i)
            s += (i ? ",[" : "[") + std::to_string(ids[i]) + "," + std::to_string(counts[i]) + "]";
        s += "]";
    }
    s += "}";
    debug_server_send_line(s.c_str());
}

void handle_gl_vram_diff(uint32_t id, const char*) {
    if (gr_backend() != 1) return dbg_error(id, "GL pipeline inactive");
    gr_render_thread_take("gl_vram_diff");
    GlVramDiff d{};
    if (!gl_renderer_vram_diff(&d)) return dbg_error(id, "GL pipeline inactive");
    std::string samples;
    for (uint32_t i = 0; i < d.samples && samples.size() < 480; i++)
        dbg_appendf(samples, "%s[%u,%u,\"0x%04X\",\"0x%04X\"]", i ? "," : "", d.x[i], d.y[i], d.fbo[i], d.cpu[i]);
    JsonWriter w = dbg_reply(id);
    w.member("mismatches", uint32_t(d.mismatches)).key("bbox").begin_array();
    for (int i = 0; i < 4; i++) w.num(int32_t(d.bbox[i]));
    w.end_array().member("gpu_dirty", int32_t(gl_renderer_gpu_dirty()));
    dbg_send_line(w.key("samples_xy_fbo_cpu").begin_array().raw(samples).end_array().end_object().text());
}
