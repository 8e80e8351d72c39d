// The debug server's widescreen commands: they read and steer the
// widescreen layer, the GTE's projection hooks behind it and the census.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "debug/server/debug_internal.h"
#include "gl/gl_renderer.h"
#include "psx_gpu_precision.h"
#include "psx_gte.h"
#include "psx_widescreen.h"

namespace {

// A request value that counts as absent for the two keys that take any number.
constexpr int32_t kAbsent = -123456789;

// One of the layer's tag counters as a member of w.
void tag_stats(JsonWriter& w, const char* name, const WsTagStats& t) {
    // Opens a nested object under name, so w must already stand inside an open object; end_object
    // below closes only the nested one and leaves the caller's open.
    w.key(name)
        .begin_object()
        .member("tag_calls", uint64_t(t.tag_calls))
        .member("tag_rejected", uint64_t(t.tag_rejected));
    w.member("hit", uint64_t(t.hit))
        .member("stale", uint64_t(t.stale))
        .member("guard_mismatch", uint64_t(t.guard_mismatch));
    w.member("last_tag_frame", uint32_t(t.last_tag_frame))
        .member("last_hit_frame", uint32_t(t.last_hit_frame))
        .end_object();
}

// Lower-case hex digits without a prefix, as these replies always gave them.
std::string low_hex(uint32_t v, int digits) {
    // The width is a minimum: 0x1f with 4 digits gives "001f", while a larger value is written in
    // full. Eight digits cover any uint32_t, so the widths of 4 and 8 used here fit with the
    // terminator.
    char b[16];
    std::snprintf(b, sizeof b, "%0*x", digits, v);
    return b;
}

// Members written by one of the layer's JSON writers, in a buffer of the given size.
void members_reply(uint32_t id, size_t size, int (*writer)(char*, size_t)) {
    // The nothrow form turns a failed allocation into an error reply instead of an exception
    // leaving the handler.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) return dbg_error(id, "alloc failed");
    // Room for the reply's own head, as the writers were given before.
    const size_t head_len = dbg_reply(id).text().size() + 1;
    // The writer is told of less room than the buffer has, so its members still fit once the head
    // is put before them. With a head of 20 characters, head_len is 21 and a 65536-byte buffer is
    // offered as 65511. The subtraction is unsigned, so size must stay well above the head's
    // length.
    writer(buf.get(), size - 4 - head_len);
    dbg_ok_with_members(id, buf.get());
}

}  // namespace

void handle_ws_aspect_cone_site(uint32_t id, const char* line) {
    char text[32];
    if (!json_get_str(line, "address", text, sizeof text)) return dbg_error(id, "missing address");
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    // Dropping the top three bits makes the cached and uncached names of a location equal its
    // physical address: 0x80012344 and 0xA0012344 both become 0x00012344.
    const uint32_t address = uint32_t(std::strtoull(p, nullptr, 16)) & 0x1FFFFFFFu;
    // Word 0 is the site's address, word 1 is not reported, and words 2 to 17 are eight 64-bit
    // counters of two words each.
    uint32_t rec[18] = {};
    if (!gpu_ws_get_aspect_cone_site_debug(address, rec)) return dbg_error(id, "aspect-cone site not configured");
    uint64_t c[8];
    // Copied instead of read through a cast pointer, since rec is only aligned for 32-bit words.
    // Counter i comes from words 2 + 2i and 3 + 2i, so guard_keep, at index 4, is words 10 and 11.
    std::memcpy(c, rec + 2, sizeof c);
    JsonWriter w = dbg_reply(id);
    w.key("address").hex(rec[0]);
    // The order must follow the counters in the record; moving a name puts it on another counter's
    // value.
    const char* names[8] = {"calls",      "identity_43",     "vanilla_keep",   "visible_keep",
                            "guard_keep", "hysteresis_keep", "outside_reject", "queue_reject"};
    for (int i = 0; i < 8; i++) w.member(names[i], c[i]);
    dbg_send_line(w.end_object().text());
}

void handle_ws_margin(uint32_t id, const char* line) {
    int32_t v;
    // Zero is a forced margin of nothing and differs from -1, which clears the override, so only
    // values below -1 are refused.
    if (!dbg_has_int_arg(line, "value", &v) || v < -1)
        return dbg_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(v);
    GpuWsDebug d;
    // Read after the override is set. The reply's override member echoes the request, while the
    // margins and active are what the layer reports.
    gpu_ws_get_debug(&d);
    JsonWriter w = dbg_reply(id);
    w.member("override", v)
        .member("x_margin", int32_t(d.x_margin))
        .member("activation_margin", int32_t(d.activation_margin));
    dbg_send_line(w.member("active", int32_t(d.active)).end_object().text());
}

void handle_ws_hud_mode(uint32_t id, const char* line) {
    int32_t v;
    // The key is required, so this command has no read-only form. Any positive number counts as 1,
    // and the reply shows it as 1.
    if (!dbg_has_int_arg(line, "tag_rects", &v) || v < 0) return dbg_error(id, "missing tag_rects (0|1)");
    gpu_ws_set_nw_hud_tag_rects(v != 0);
    dbg_send_line(dbg_reply(id).member("tag_rects", v != 0 ? 1 : 0).end_object().text());
}

void handle_ws_tag_stats(uint32_t id, const char*) {
    WsTagStats hud, bg, hud_roles, world_roles;
    gpu_ws_get_tag_stats(&hud, &bg);
    gpu_ws_get_role_stats(&hud_roles, &world_roles);
    JsonWriter w = dbg_reply(id);
    w.member("frame", s_frame_count);
    tag_stats(w, "hud", hud);
    tag_stats(w, "background", bg);
    tag_stats(w, "hud_roles", hud_roles);
    tag_stats(w, "world_roles", world_roles);
    dbg_send_line(w.end_object().text());
}

void handle_ws_aspect(uint32_t id, const char* line) {
    // An absent key reads as -1 and fails the same test as a zero or negative one, so the aspect
    // changes only when both halves are usable.
    const int32_t num = dbg_int_arg(line, "num", -1), den = dbg_int_arg(line, "den", -1);
    if (num <= 0 || den <= 0) return dbg_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    dbg_send_line(dbg_reply(id).member("num", num).member("den", den).end_object().text());
}

void handle_ws_nw(uint32_t id, const char* line) {
    // Both keys are optional and a negative value means leave alone, so a request without them is
    // a pure query. Zero is a real setting.
    const int32_t on = dbg_int_arg(line, "on", -1), correction = dbg_int_arg(line, "projection_correction", -1);
    if (on >= 0) psx_ws_set_native_wide(on);
    if (correction >= 0) psx_mod_set_native_wide_projection_correction(correction);
    GpuWsDebug d;
    gpu_ws_get_debug(&d);
    uint64_t vertices = 0;
    // This one call returns the correction and also fills vertices, so it has to come before the
    // reply is written.
    const int pc = gpu_ws_native_wide_projection_correction(&vertices);
    JsonWriter w = dbg_reply(id);
    w.member("native_wide", int32_t(psx_ws_get_native_wide())).member("mode", int32_t(d.mode));
    w.member("nw_extra", int32_t(d.nw_extra)).member("projection_correction", int32_t(pc));
    w.member("projection_vertices", vertices).member("nclip_rescues", uint64_t(gpu_ws_native_wide_nclip_rescues()));
    w.member("oversize_triangles", uint64_t(gl_renderer_wide_triangle_recovery_count()));
    dbg_send_line(w.end_object().text());
}

void handle_ws_backdrop_ring(uint32_t id, const char*) { members_reply(id, 65536, psx_ws_backdrop_ring_json); }

void handle_ws_ui_groups(uint32_t id, const char*) { members_reply(id, 524288, psx_ws_ui_groups_json); }

void handle_ws_backdrop_margin(uint32_t id, const char* line) {
    // Negative margins have meanings of their own, so -1 cannot stand for an absent key here;
    // kAbsent does, and then the margin is only reported.
    const int32_t m = dbg_int_arg(line, "m", kAbsent);
    if (m != kAbsent) g_ws_bd_margin = m;
    const int32_t v = g_ws_bd_margin;
    // The test for -2 must come before the one for negatives, or adaptive would be named
    // whole-row. So -2 gives adaptive, -1 and -3 give whole-row, and 5 gives widen-cols.
    const char* mode = v == -2 ? "adaptive" : v < 0 ? "whole-row" : v == 0 ? "off" : "widen-cols";
    dbg_send_line(dbg_reply(id).member("margin", v).member("mode", mode).end_object().text());
}

void handle_ws_backdrop_stretch(uint32_t id, const char* line) {
    const struct {
        const char* key;
        int32_t* dst;
    } keys[] = {{"on", &g_ws_bd_stretch_on},
                {"pct", &g_ws_bd_stretch_pct},
                {"thresh", &g_ws_bd_phase_thresh},
                {"mode", &g_ws_bd_phase_mode}};
    // Each key is applied on its own; an absent or negative one keeps its global. Zero is stored,
    // so on=0 switches the stretch off.
    for (const auto& k : keys) {
        const int32_t v = dbg_int_arg(line, k.key, -1);
        if (v >= 0) *k.dst = v;
    }
    JsonWriter w = dbg_reply(id);
    w.member("on", int32_t(g_ws_bd_stretch_on)).member("pct", int32_t(g_ws_bd_stretch_pct));
    w.member("thresh", int32_t(g_ws_bd_phase_thresh)).member("mode", int32_t(g_ws_bd_phase_mode));
    // The dbg object opened here stays open until src_hi is written; members added in between land
    // inside it, not in the reply itself.
    w.key("dbg").begin_object().member("applied", int32_t(g_bdg_applied)).member("prims", int32_t(g_bdg_prims));
    w.member("wide_cur", int32_t(g_bdg_cur)).member("base", int32_t(g_bdg_base)).member("wide_w", int32_t(g_bdg_w));
    w.member("off", int32_t(g_bdg_off))
        .member("bd_lo", low_hex(g_ws_backdrop_lo, 8))
        .member("bd_hi", low_hex(g_ws_backdrop_hi, 8));
    w.member("src_lo", low_hex(g_bdg_src_lo, 8)).member("src_hi", low_hex(g_bdg_src_hi, 8)).end_object();
    dbg_send_line(w.end_object().text());
}

void handle_ws_dbg_stretch(uint32_t id, const char* line) {
    const int32_t mode = dbg_int_arg(line, "mode", -1), pct = dbg_int_arg(line, "pct", -1);
    if (mode >= 0) {
        g_dbg_mode = mode;
        // Any mode given, even 0, also sets these two globals to 1, overriding what
        // handle_ws_backdrop_stretch stored in them. Mode 0 here does not set them back; that
        // command does.
        g_ws_bd_stretch_on = g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    // Returns false and leaves *out alone when the key is absent, so v is read only after a
    // successful call and each filter keeps its old value otherwise.
    const auto hex = [line](const char* key, uint32_t* out) {
        char text[40];
        if (!json_get_str(line, key, text, sizeof text)) return false;
        const char* p = text;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
        *out = uint32_t(std::strtoull(p, nullptr, 16));
        return true;
    };
    uint32_t v;
    if (hex("lo", &v)) g_dbg_lo = v & 0x1FFFFFFFu;
    if (hex("hi", &v)) g_dbg_hi = v & 0x1FFFFFFFu;
    if (hex("clut", &v)) g_dbg_clut = v & 0xFFFF;
    JsonWriter w = dbg_reply(id);
    w.member("mode", int32_t(g_dbg_mode))
        .member("on", int32_t(g_ws_bd_stretch_on))
        .member("pct", int32_t(g_ws_bd_stretch_pct));
    w.member("lo", low_hex(g_dbg_lo, 8)).member("hi", low_hex(g_dbg_hi, 8)).member("clut", low_hex(g_dbg_clut, 4));
    w.member("matched", uint32_t(g_dbg_match_n)).member("matched_tagged", uint32_t(g_dbg_match_tagged));
    dbg_send_line(w.member("applied", int32_t(g_bdg_applied)).end_object().text());
}

void handle_ws_far_threshold(uint32_t id, const char* line) {
    // Zero and negative thresholds are passed on to the GTE, so the absent mark is kAbsent, not
    // -1.
    const int32_t t = dbg_int_arg(line, "t", kAbsent);
    if (t != kAbsent) gte_ws_set_far_threshold(t);
    uint32_t mn = 0;
    int32_t mx = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    JsonWriter w = dbg_reply(id);
    w.member("threshold", int32_t(gte_ws_get_far_threshold())).member("sz_min", uint32_t(mn)).member("sz_max", mx);
    dbg_send_line(w.member("sz_n", n).member("sz_far", far).end_object().text());
}

void handle_ws_dome(uint32_t id, const char* line) {
    // Unlike most of its neighbours this is no query when sent bare: the defaults switch the
    // expansion on at 16:9. Turning it off takes an explicit on=0.
    const int32_t on = dbg_int_arg(line, "on", 1), num = dbg_int_arg(line, "num", 16),
                  den = dbg_int_arg(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    JsonWriter w = dbg_reply(id);
    dbg_send_line(w.member("on", on != 0 ? 1 : 0).member("num", num).member("den", den).end_object().text());
}

void handle_ws_dome_probe(uint32_t id, const char* line) {
    const int32_t on = dbg_int_arg(line, "on", -1);
    // thr is looked at only when on is given, and counts as 0 if left out. Without on, the probe's
    // setting is untouched and the request just dumps it.
    if (on >= 0) gte_dome_probe(on, dbg_int_arg(line, "thr", 0));
    constexpr int kMax = 48;
    uint32_t ra[kMax], cnt[kMax], sz[kMax];
    const int n = gte_dome_probe_dump(ra, cnt, sz, kMax);
    // Largest count first; equal counts keep the probe's order.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && cnt[j] > cnt[j - 1]; --j) {
            // The three arrays are parallel, so every swap must move all of them or a count ends
            // up beside another function's address. Counts 3, 9, 9 become 9, 3, 9 and then 9, 9,
            // 3; the strict comparison stops there.
            std::swap(ra[j], ra[j - 1]);
            std::swap(cnt[j], cnt[j - 1]);
            std::swap(sz[j], sz[j - 1]);
        }
    JsonWriter w = dbg_reply(id);
    w.member("n", n).key("funcs").begin_array();
    for (int i = 0; i < n; ++i)
        w.begin_object().key("ra").hex(ra[i]).member("n", cnt[i]).member("max_sz", int32_t(sz[i])).end_object();
    dbg_send_line(w.end_array().end_object().text());
}

void handle_ws_census(uint32_t id, const char* line) {
    const std::string action = dbg_str_arg(line, "action", 16);
    // Any other action, or none, falls through to the dump and is judged by start and end alone.
    if (action == "on" || action == "off") {
        gpu_ws_census_set(action == "on");
        JsonWriter w = dbg_reply(id);
        dbg_send_line(
            w.member("on", action == "on" ? 1 : 0).member("seq", uint64_t(gpu_ws_census_seq())).end_object().text());
        return;
    }
    const int32_t start = dbg_int_arg(line, "start", -1), end = dbg_int_arg(line, "end", -1);
    if (start < 0 || end < 0) return dbg_error(id, "missing start/end (or action on|off)");
    std::string name = dbg_str_arg(line, "out", 256);
    if (name.empty()) name = "psx_census.csv";
    // A bare new name in the diagnostics folder: no folders, never over a file.
    const int64_t rows =
        name.find('/') == std::string::npos ? gpu_ws_census_dump(uint32_t(start), uint32_t(end), name.c_str()) : -1;
    // A name holding a slash also arrives here, as -1, and gets the same message. Zero rows is a
    // normal reply.
    if (rows < 0) return dbg_error(id, "census dump: cannot open file");
    JsonWriter w = dbg_reply(id);
    w.member("rows", int64_t(rows)).member("path", name).member("seq", uint64_t(gpu_ws_census_seq()));
    dbg_send_line(w.end_object().text());
}

void handle_vrl7_freshfix(uint32_t id, const char* line) {
    const int32_t on = dbg_int_arg(line, "on", -1), validate = dbg_int_arg(line, "validate", 0);
    // Set before the validation below, so a request with both keys validates under the new
    // setting.
    if (on >= 0) gpu_ws_vrl7_set_freshfix(on);
    uint32_t bad = 0, total = 0;
    if (validate > 0) total = gpu_ws_vrl7_validate(&bad);
    JsonWriter w = dbg_reply(id);
    w.member("freshfix", int32_t(gpu_ws_vrl7_freshfix_get()))
        .member("last_refill_cols", int32_t(gpu_ws_vrl7_refill_cols()));
    // validate_bad is -1 when no validation was asked for, which tells that apart from a run that
    // found 0 bad.
    w.member("validate_total", total).member("validate_bad", validate > 0 ? int32_t(bad) : -1);
    dbg_send_line(w.end_object().text());
}
