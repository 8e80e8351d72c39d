// Presentation and GL diagnostics: VRAM pixels, the guest function
// overrides, the renderer's coherence and present journals, the present
// ring, the precise near-clip statistics, the frame profile, batch sites and
// the whole-VRAM comparison of the GPU surfaces with the CPU copy.
#include <SDL.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <tuple>

#include "common/text.h"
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

// Reports on presentation and the GL renderer as single-line JSON replies. The three journal
// handlers share ring_reply, which picks the window of records and limits the reply size, while
// each passes a callback that formats one record. The remaining handlers take a snapshot from the
// renderer, the GTE or the override table and lay it out directly, several with a size cap of
// their own. Those that take the render thread do so before their first gl_renderer call.
uint64_t u(uint64_t v) { return v; }

// Callers spell out T, so fields of different types convert to one type and go through one num
// overload.
template <typename T>
void nums(JsonWriter& w, std::initializer_list<T> v) {
    w.begin_array();
    for (T x : v) w.num(x);
    w.end_array();
}

// Marks a journal without a clock, for which now_ms is left out of the reply.
constexpr uint64_t kNoClock = ~uint64_t(0);

// The newest n records of a journal, oldest first, each appended by emit
// (nothing when the slot is no longer held, or filtered out). Records get `per`
// bytes each: appending goes on while the events so far leave room for one
// more, so a large n may be cut short but n = 1 always lists the newest.
template <typename Emit>
void ring_reply(uint32_t id, const char* line, int32_t def, int32_t max, size_t per, uint64_t total, uint64_t now_ms,
                Emit emit) {
    const int32_t n = std::clamp(dbg_int_arg(line, "n", def), int32_t(1), max);
    JsonWriter w = dbg_reply(id);
    w.member("total", total);
    if (now_ms != kNoClock) w.member("now_ms", now_ms);
    w.key("events").begin_array();
    // For n = 300 and 112 bytes a record, room is 299 * 112 = 33488 bytes. For n = 1 it is 0, and
    // the loop still runs once because nothing has been appended yet.
    const size_t base = w.text().size(), room = per * size_t(n - 1);
    // With 1000 records and n = 300 the window is 700 to 999. With only 5 records it starts at 0,
    // since the unsigned subtraction would otherwise wrap.
    const uint64_t first = total > uint64_t(n) ? total - uint64_t(n) : 0;
    for (uint64_t i = first; i < total && w.text().size() - base <= room; i++) emit(i, w);
    dbg_send_line(w.end_array().end_object().text());
}

const char* coh_kind_name(int k) {
    static const char* const names[] = {"flush",  "fill",    "copy_src", "copy", "draw", "pack",
                                        "ensure", "present", "upload",   "peek", "diff"};
    // Kinds count from 1 here, so 1 is "flush" and 11 is "diff"; 0 and anything past the end give
    // "?". A new kind needs both a name in the table and a higher bound.
    return k >= 1 && k <= 11 ? names[k - 1] : "?";
}

const char* gl_present_path_name(int k) {
    static const char* const names[] = {"vram", "wide", "cpu", "blank", "interp", "stereo", "geometry"};
    // Unlike the kinds above, these count from 0, so 0 is "vram" and 6 is "geometry".
    return k >= 0 && k <= 6 ? names[k] : "?";
}

}  // namespace

void handle_vram_peek(uint32_t id, const char* line) {
    const int32_t x = dbg_int_arg(line, "x", 0), y = dbg_int_arg(line, "y", 0);
    const int32_t w = std::clamp(dbg_int_arg(line, "w", 8), int32_t(1), int32_t(128));
    const int32_t h = std::clamp(dbg_int_arg(line, "h", 1), int32_t(1), int32_t(128));
    std::string hex;
    try {
        // The largest request, 128 by 128, needs 65536 digits.
        hex.reserve(size_t(w) * h * 4);
    } catch (const std::bad_alloc&) { return dbg_error(id, "alloc failed"); }
    for (int32_t r = 0; r < h; r++)
        for (int32_t c = 0; c < w; c++) {
            // Widened to 64 bits because x and y come from the request unchecked, and adding the
            // offset to a value near the 32-bit limit would overflow.
            const int64_t px = int64_t(x) + c, py = int64_t(y) + r;
            // A pixel at a negative coordinate is reported as 0 instead of being skipped, so the
            // string keeps four digits for each of the w * h pixels.
            const uint32_t v = (px >= 0 && py >= 0) ? gpu_vram_peek(uint32_t(px), uint32_t(py)) : 0;
            // High byte first, so that 0x1234 is appended as the digits 1234.
            const uint8_t be[2] = {uint8_t(v >> 8), uint8_t(v)};
            text_hex_into(hex, be, 2);
        }
    JsonWriter j = dbg_reply(id);
    j.member("x", x).member("y", y).member("w", w).member("h", h).member("hex", hex);
    dbg_send_line(j.end_object().text());
}

void handle_func_override(uint32_t id, const char*) {
    // Upper limit for the text of the list, checked with 64 bytes to spare before an entry is
    // added.
    constexpr size_t kStop = 16128;
    const uint32_t count = func_override_count();
    JsonWriter list;
    list.begin_array();
    PsxFuncOverrideInfo o{};
    for (uint32_t i = 0; i < count && func_override_get_ex(i, &o); i++) {
        // Each entry is built in a writer of its own so its length is known before it joins the
        // list; one that would reach the limit is dropped whole, which keeps the JSON well formed.
        JsonWriter e;
        e.begin_object().member("id", o.id).key("addr").hex(o.addr).member("calls", u(o.calls));
        e.member("guard_misses", u(o.guard_misses)).member("guarded", int32_t(o.guarded)).key("credit");
        // A negative credit is sent as the string "self" and others as a number, so a reader has
        // to accept both types.
        if (o.credit < 0) e.str("self");
        else e.num(int32_t(o.credit));
        e.end_object();
        // Sized as the list's text without its brackets and commas.
        if (list.text().size() - 1 + e.text().size() + (i ? 1 : 0) + 64 >= kStop) break;
        list.raw(e.text());
    }
    JsonWriter w = dbg_reply(id);
    // This is the size of the table, so it can be larger than the number of entries listed when
    // the loop stopped early.
    w.member("count", count).key("overrides").raw(list.end_array().text());
    dbg_send_line(w.end_object().text());
}

void handle_gl_coh_ring(uint32_t id, const char* line) {
    const uint64_t total = gl_renderer_coh_total();
    int32_t frame_min = -1;
    // An absent or negative frame_min means no filter, which also makes the unsigned comparison
    // below valid.
    const bool filter = dbg_has_int_arg(line, "frame_min", &frame_min) && frame_min >= 0;
    ring_reply(id, line, 200, 8192, 64, total, kNoClock, [&](uint64_t i, JsonWriter& w) {
        GlCohEvent e{};
        // The filter works inside the window and does not widen it: with 1000 events and n = 200,
        // only 800 to 999 are looked at, and older matches are not searched for. Returning before
        // anything is written leaves no gap in the array.
        if (!gl_renderer_coh_get(i, &e) || (filter && e.frame < uint32_t(frame_min))) return;
        w.begin_array().num(u(i)).num(uint32_t(e.frame)).str(coh_kind_name(e.kind));
        w.num(int32_t(e.x0)).num(int32_t(e.y0)).num(int32_t(e.x1)).num(int32_t(e.y1)).end_array();
    });
}

void handle_gl_present_ring(uint32_t id, const char* line) {
    gr_render_thread_take("gl_present_ring");
    const uint64_t total = gl_renderer_pres_total();
    ring_reply(id, line, 300, 4096, 112, total, uint64_t(SDL_GetTicks()), [](uint64_t i, JsonWriter& w) {
        GlPresentEvent e{};
        if (!gl_renderer_pres_get(i, &e)) return;
        // An event is a positional array without keys, so adding or moving a value changes what
        // readers find at every later index.
        w.begin_array().num(u(i)).num(uint32_t(e.frame)).str(gl_present_path_name(e.kind)).num(uint32_t(e.ms));
        nums<int32_t>(w, {e.src[0], e.src[1], e.src[2], e.src[3]});
        nums<int32_t>(w, {e.view[0], e.view[1], e.view[2], e.view[3]});
        nums<uint32_t>(w, {e.r, e.g, e.b});
        w.num(uint32_t(e.gl_error));
        nums<uint32_t>(w, {e.hr_r, e.hr_g, e.hr_b, e.hr_valid});
        w.end_array();
    });
}

void handle_present_ring(uint32_t id, const char* line) {
    static const char* const kinds[] = {"blank", "native43", "wide", "canonical"};
    const uint64_t total = present_ring_total();
    ring_reply(id, line, 300, 4096, 128, total, kNoClock, [](uint64_t i, JsonWriter& w) {
        PresentRingRecord r{};
        if (!present_ring_get(i, &r)) return;
        w.begin_array().num(u(i)).num(uint32_t(r.frame)).str(r.kind < 4 ? kinds[r.kind] : "?");
        // The casts give fields of different types a common one, as the braced list needs.
        for (uint32_t v : {uint32_t(r.present_width), uint32_t(r.width), uint32_t(r.height), uint32_t(r.game_mode),
                           uint32_t(r.native_43), uint32_t(r.fallback)})
            w.num(v);
        // Sent as a signed number, hence outside the two unsigned groups, and its place between
        // them is part of the positional layout.
        w.num(int32_t(r.since_tag));
        for (uint32_t v :
             {uint32_t(r.nw_offset), uint32_t(r.gte_verts), uint32_t(r.overhang_prims), uint32_t(r.backdrop_fresh)})
            w.num(v);
        w.end_array();
    });
}

void handle_nclip_stats(uint32_t id, const char* line) {
    // Static storage keeps 512 records off the stack. Each request overwrites the same arrays, so
    // two calls must not overlap.
    static GteNclipStat funcs[256], sites[256];
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    // The returned counts limit what is printed below, so entries left from an earlier request are
    // not shown.
    const int nf = gte_nclip_func_stats(funcs, 256), ns = gte_nclip_site_stats(sites, 256);
    JsonWriter w = dbg_reply(id);
    w.member("enabled", int32_t(gpu_ws_precise_nclip_enabled())).member("exact", int32_t(gte_nclip_exact_enabled()));
    w.member("hits", u(hits)).member("fallbacks", u(fallbacks)).member("disagreements", u(disagreements));
    auto table = [&](const char* key, const GteNclipStat* t, int n) {
        w.key(key).begin_array();
        for (int i = 0; i < n; i++) {
            w.begin_array().hex(t[i].key).num(uint32_t(t[i].total)).num(uint32_t(t[i].third));
            w.num(uint32_t(t[i].fourth)).num(uint32_t(t[i].frame)).end_array();
        }
        w.end_array();
    };
    table("funcs", funcs, nf);
    table("sites", sites, ns);
    w.end_object();
    // The reply shows the state before this request's reset or switch.
    if (dbg_int_arg(line, "reset", 0) != 0) gte_nclip_stats_reset();
    // The default of -1 means the mode stays as it is; 0 and above are handed to the setter, after
    // any reset has been done.
    const int32_t exact = dbg_int_arg(line, "exact", -1);
    if (exact >= 0) gte_nclip_exact_set_enabled(exact);
    dbg_send_line(w.text());
}

void handle_frame_perf(uint32_t id, const char*) {
    // Aggregate layout: count, total avg/max, emulation CPU, present wall,
    // scene GPU avg/max, present GPU avg/max, primitives, mirror GPU avg/max,
    // mirror passes, CPU flush, CPU wide, batches, wide sets, surface creations.
    double all[18], wide[18], a43[18];
    // The first argument selects the frames: -1 for all, 1 for wide and 0 for 4:3. Having no
    // samples at all ends the request here, before the other two sets are asked for.
    const int n_all = gl_renderer_perf_aggregate(-1, all);
    if (n_all <= 0) return dbg_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    const int n_wide = gl_renderer_perf_aggregate(1, wide), n_43 = gl_renderer_perf_aggregate(0, a43);
    double tex_frac = 0;
    gl_renderer_perf_prim_split(&tex_frac);
    uint64_t bd[9] = {};
    gl_renderer_batch_diag(bd);
    // Scene GPU time per primitive, in microseconds: 2 ms over 500 primitives gives 1000 * 2 / 500
    // = 4. No primitives gives 0 in place of a division by zero.
    auto per_prim = [](const double* a) { return a[9] > 0 ? 1000.0 * a[5] / a[9] : 0.0; };
    JsonWriter w = dbg_reply(id);
    w.member("samples", n_all).member("wide_frames", n_wide).member("frames_4_3", n_43);
    w.key("tex_frac").num(tex_frac, 3).member("ws_ablate", int32_t(gl_renderer_get_ws_ablate()));
    w.key("batch_diag").begin_array();
    for (uint64_t v : bd) w.num(v);
    w.end_array();
    // Each member a figure of the table with its decimals.
    auto figures = [&](std::initializer_list<std::tuple<const char*, double, int>> rows) {
        for (const auto& [name, v, decimals] : rows) w.key(name).num(v, decimals);
    };
    w.key("all").begin_object();
    figures({{"total_ms_avg", all[1], 3},
             {"total_ms_max", all[2], 3},
             {"emu_cpu_ms_avg", all[3], 3},
             {"present_wall_ms_avg", all[4], 3},
             {"scene_gpu_ms_avg", all[5], 3},
             {"scene_gpu_ms_max", all[6], 3},
             {"present_gpu_ms_avg", all[7], 3},
             {"present_gpu_ms_max", all[8], 3},
             {"prims_avg", all[9], 0}});
    w.end_object();
    // The average mirror GPU time divided over the average number of passes, in microseconds: 1.5
    // ms over 3 passes is 500. It is 0 when there were no passes.
    const double mirror_pass_us = wide[12] > 0 ? 1000.0 * wide[10] / wide[12] : 0.0;
    w.key("wide_16_9").begin_object().member("n", n_wide);
    // The canon figure is the scene GPU average less the mirror's share, so 5.0 and 1.5 give 3.5.
    // It is held at 0 when the mirror average is the larger.
    figures({{"total_ms_avg", wide[1], 3},
             {"emu_cpu_ms_avg", wide[3], 3},
             {"scene_gpu_ms_avg", wide[5], 3},
             {"scene_gpu_ms_max", wide[6], 3},
             {"present_gpu_ms_avg", wide[7], 3},
             {"prims_avg", wide[9], 0},
             {"per_prim_us", per_prim(wide), 3},
             {"mirror_gpu_ms_avg", wide[10], 3},
             {"mirror_gpu_ms_max", wide[11], 3},
             {"canon_gpu_ms_avg", std::max(0.0, wide[5] - wide[10]), 3},
             {"mirror_passes_avg", wide[12], 1},
             {"mirror_pass_us", mirror_pass_us, 3},
             {"cpu_flush_ms_avg", wide[13], 3},
             {"cpu_wide_ms_avg", wide[14], 3},
             {"batches_avg", wide[15], 1},
             {"wide_sets_avg", wide[16], 1},
             {"fbo_creates_avg", wide[17], 2}});
    w.end_object().key("a4_3").begin_object().member("n", n_43);
    figures({{"total_ms_avg", a43[1], 3},
             {"emu_cpu_ms_avg", a43[3], 3},
             {"scene_gpu_ms_avg", a43[5], 3},
             {"scene_gpu_ms_max", a43[6], 3},
             {"present_gpu_ms_avg", a43[7], 3},
             {"prims_avg", a43[9], 0},
             {"per_prim_us", per_prim(a43), 3},
             {"cpu_flush_ms_avg", a43[13], 3},
             {"batches_avg", a43[15], 1}});
    // The first end_object closes a4_3 and the second the reply itself.
    dbg_send_line(w.end_object().end_object().text());
}

// Where the renderer's batches were drawn from, textured and untextured.
void handle_batch_sites(uint32_t id, const char*) {
    // The thread is taken only for the GL backend, but the query below runs for any backend.
    if (gr_backend() == 1) gr_render_thread_take("batch_sites");
    // This reply is assembled as plain text, so every comma and bracket below has to be written by
    // hand.
    std::string s = "{\"id\":" + std::to_string(id) + ",\"ok\":true";
    for (int which = 0; which < 2; ++which) {
        int32_t ids[128];
        uint64_t counts[128];
        const int n = gl_renderer_batch_sites(which, ids, counts, 128);
        // Index 0 asks for the textured sites and 1 for the untextured ones.
        s += which ? ",\"flat\":[" : ",\"tex\":[";
        // The length covers the whole reply and is tested before each pair. Textured pairs are
        // written first, so the flat list is the one that loses entries when space runs out. The
        // closing brackets are added regardless, so the text still parses.
        for (int i = 0; i < n && s.size() <= 8127; ++i)
            s += (i ? ",[" : "[") + std::to_string(ids[i]) + "," + std::to_string(counts[i]) + "]";
        s += "]";
    }
    s += "}";
    debug_server_send_line(s.c_str());
}

void handle_gl_vram_diff(uint32_t id, const char*) {
    if (gr_backend() != 1) return dbg_error(id, "GL pipeline inactive");
    // Comes after the backend check, so a request refused there does not take the render thread.
    gr_render_thread_take("gl_vram_diff");
    GlVramDiff d{};
    if (!gl_renderer_vram_diff(&d)) return dbg_error(id, "GL pipeline inactive");
    // The samples are listed while their text (without its brackets) is under 480 bytes.
    JsonWriter samples;
    samples.begin_array();
    for (uint32_t i = 0; i < d.samples && samples.text().size() - 1 < 480; i++) {
        // The order x, y, surface word, CPU word is the one spelled out in the key
        // samples_xy_fbo_cpu.
        samples.begin_array().num(uint32_t(d.x[i])).num(uint32_t(d.y[i])).hex(d.fbo[i], 4).hex(d.cpu[i], 4);
        samples.end_array();
    }
    JsonWriter w = dbg_reply(id);
    // The count comes from the comparison itself and does not depend on how many samples fitted in
    // the list.
    w.member("mismatches", uint32_t(d.mismatches)).key("bbox").begin_array();
    for (int i = 0; i < 4; i++) w.num(int32_t(d.bbox[i]));
    // Read after the comparison, so it shows the state that followed it.
    w.end_array().member("gpu_dirty", int32_t(gl_renderer_gpu_dirty()));
    dbg_send_line(w.key("samples_xy_fbo_cpu").raw(samples.end_array().text()).end_object().text());
}
