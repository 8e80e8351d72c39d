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

unsigned long long u(uint64_t v) { return (unsigned long long)v; }

std::string tag_stats_json(const WsTagStats& t) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,"
                  "\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                  u(t.tag_calls), u(t.tag_rejected), u(t.hit), u(t.stale), u(t.guard_mismatch), t.last_tag_frame,
                  t.last_hit_frame);
    return buf;
}

// Members written by one of the layer's JSON writers, in a buffer of the given size.
void members_reply(uint32_t id, size_t size, int (*writer)(char*, size_t)) {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) return dbg_error(id, "alloc failed");
    char head[64];
    const int head_len = std::snprintf(head, sizeof head, "{\"id\":%u,\"ok\":true,", id);
    writer(buf.get(), size - 4 - size_t(head_len));
    dbg_ok_with_members(id, buf.get());
}

}  // namespace

void handle_ws_aspect_cone_site(uint32_t id, const char* line) {
    char text[32];
    if (!json_get_str(line, "address", text, sizeof text)) return dbg_error(id, "missing address");
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    const uint32_t address = uint32_t(std::strtoull(p, nullptr, 16)) & 0x1FFFFFFFu;
    uint32_t rec[18] = {};
    if (!gpu_ws_get_aspect_cone_site_debug(address, rec)) return dbg_error(id, "aspect-cone site not configured");
    uint64_t c[8];
    std::memcpy(c, rec + 2, sizeof c);
    debug_server_send_fmt(
        "{\"id\":%u,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
        "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,"
        "\"queue_reject\":%llu}",
        id, rec[0], u(c[0]), u(c[1]), u(c[2]), u(c[3]), u(c[4]), u(c[5]), u(c[6]), u(c[7]));
}

void handle_ws_margin(uint32_t id, const char* line) {
    int32_t v;
    if (!dbg_has_int_arg(line, "value", &v) || v < -1)
        return dbg_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(v);
    GpuWsDebug d;
    gpu_ws_get_debug(&d);
    debug_server_send_fmt(
        "{\"id\":%u,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}", id, v,
        d.x_margin, d.activation_margin, d.active);
}

void handle_ws_hud_mode(uint32_t id, const char* line) {
    int32_t v;
    if (!dbg_has_int_arg(line, "tag_rects", &v) || v < 0) return dbg_error(id, "missing tag_rects (0|1)");
    gpu_ws_set_nw_hud_tag_rects(v != 0);
    debug_server_send_fmt("{\"id\":%u,\"ok\":true,\"tag_rects\":%d}", id, v != 0);
}

void handle_ws_tag_stats(uint32_t id, const char*) {
    WsTagStats hud, bg, hud_roles, world_roles;
    gpu_ws_get_tag_stats(&hud, &bg);
    gpu_ws_get_role_stats(&hud_roles, &world_roles);
    debug_server_send_fmt(
        "{\"id\":%u,\"ok\":true,\"frame\":%llu,\"hud\":%s,\"background\":%s,\"hud_roles\":%s,"
        "\"world_roles\":%s}",
        id, u(s_frame_count), tag_stats_json(hud).c_str(), tag_stats_json(bg).c_str(),
        tag_stats_json(hud_roles).c_str(), tag_stats_json(world_roles).c_str());
}

void handle_ws_aspect(uint32_t id, const char* line) {
    const int32_t num = dbg_int_arg(line, "num", -1), den = dbg_int_arg(line, "den", -1);
    if (num <= 0 || den <= 0) return dbg_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%u,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void handle_ws_nw(uint32_t id, const char* line) {
    const int32_t on = dbg_int_arg(line, "on", -1), correction = dbg_int_arg(line, "projection_correction", -1);
    if (on >= 0) psx_ws_set_native_wide(on);
    if (correction >= 0) psx_mod_set_native_wide_projection_correction(correction);
    GpuWsDebug d;
    gpu_ws_get_debug(&d);
    uint64_t vertices = 0;
    const int pc = gpu_ws_native_wide_projection_correction(&vertices);
    debug_server_send_fmt(
        "{\"id\":%u,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,"
        "\"projection_correction\":%d,\"projection_vertices\":%llu,\"nclip_rescues\":%llu,"
        "\"oversize_triangles\":%llu}",
        id, psx_ws_get_native_wide(), d.mode, d.nw_extra, pc, u(vertices), u(gpu_ws_native_wide_nclip_rescues()),
        u(gl_renderer_wide_triangle_recovery_count()));
}

void handle_ws_backdrop_ring(uint32_t id, const char*) { members_reply(id, 65536, psx_ws_backdrop_ring_json); }

void handle_ws_ui_groups(uint32_t id, const char*) { members_reply(id, 524288, psx_ws_ui_groups_json); }

void handle_ws_backdrop_margin(uint32_t id, const char* line) {
    const int32_t m = dbg_int_arg(line, "m", kAbsent);
    if (m != kAbsent) g_ws_bd_margin = m;
    const int32_t v = g_ws_bd_margin;
    const char* mode = v == -2 ? "adaptive" : v < 0 ? "whole-row" : v == 0 ? "off" : "widen-cols";
    debug_server_send_fmt("{\"id\":%u,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, v, mode);
}

void handle_ws_backdrop_stretch(uint32_t id, const char* line) {
    const struct {
        const char* key;
        int32_t* dst;
    } keys[] = {{"on", &g_ws_bd_stretch_on},
                {"pct", &g_ws_bd_stretch_pct},
                {"thresh", &g_ws_bd_phase_thresh},
                {"mode", &g_ws_bd_phase_mode}};
    for (const auto& k : keys) {
        const int32_t v = dbg_int_arg(line, k.key, -1);
        if (v >= 0) *k.dst = v;
    }
    debug_server_send_fmt(
        "{\"id\":%u,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,\"prims\":%d,"
        "\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"%"
        "08x\","
        "\"src_hi\":\"%08x\"}}",
        id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode, g_bdg_applied,
        g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off, g_ws_backdrop_lo, g_ws_backdrop_hi, g_bdg_src_lo,
        g_bdg_src_hi);
}

void handle_ws_dbg_stretch(uint32_t id, const char* line) {
    const int32_t mode = dbg_int_arg(line, "mode", -1), pct = dbg_int_arg(line, "pct", -1);
    if (mode >= 0) {
        g_dbg_mode = mode;
        g_ws_bd_stretch_on = g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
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
    debug_server_send_fmt(
        "{\"id\":%u,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
        "\"clut\":\"%04x\",\"matched\":%u,\"matched_tagged\":%u,\"applied\":%d}",
        id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, g_dbg_clut, g_dbg_match_n,
        g_dbg_match_tagged, g_bdg_applied);
}

void handle_ws_far_threshold(uint32_t id, const char* line) {
    const int32_t t = dbg_int_arg(line, "t", kAbsent);
    if (t != kAbsent) gte_ws_set_far_threshold(t);
    uint32_t mn = 0;
    int32_t mx = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    debug_server_send_fmt(
        "{\"id\":%u,\"ok\":true,\"threshold\":%d,\"sz_min\":%u,\"sz_max\":%d,\"sz_n\":%d,\"sz_far\":%d}", id,
        gte_ws_get_far_threshold(), mn, mx, n, far);
}

void handle_ws_dome(uint32_t id, const char* line) {
    const int32_t on = dbg_int_arg(line, "on", 1), num = dbg_int_arg(line, "num", 16),
                  den = dbg_int_arg(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%u,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0, num, den);
}

void handle_ws_dome_probe(uint32_t id, const char* line) {
    const int32_t on = dbg_int_arg(line, "on", -1);
    if (on >= 0) gte_dome_probe(on, dbg_int_arg(line, "thr", 0));
    constexpr int kMax = 48;
    uint32_t ra[kMax], cnt[kMax], sz[kMax];
    const int n = gte_dome_probe_dump(ra, cnt, sz, kMax);
    // Largest count first; equal counts keep the probe's order.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && cnt[j] > cnt[j - 1]; --j) {
            std::swap(ra[j], ra[j - 1]);
            std::swap(cnt[j], cnt[j - 1]);
            std::swap(sz[j], sz[j - 1]);
        }
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"n\":" + std::to_string(n) + ",\"funcs\":[";
    for (int i = 0; i < n && out.size() < 4016; ++i) {
        char e[96];
        std::snprintf(e, sizeof e, "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", i ? "," : "", ra[i], cnt[i],
                      int32_t(sz[i]));
        out += e;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_ws_census(uint32_t id, const char* line) {
    const std::string action = dbg_str_arg(line, "action", 16);
    if (action == "on" || action == "off") {
        gpu_ws_census_set(action == "on");
        debug_server_send_fmt("{\"id\":%u,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, action == "on",
                              u(gpu_ws_census_seq()));
        return;
    }
    const int32_t start = dbg_int_arg(line, "start", -1), end = dbg_int_arg(line, "end", -1);
    if (start < 0 || end < 0) return dbg_error(id, "missing start/end (or action on|off)");
    std::string name = dbg_str_arg(line, "out", 256);
    if (name.empty()) name = "psx_census.csv";
    // A bare new name in the diagnostics folder: no folders, never over a file.
    const int64_t rows =
        name.find('/') == std::string::npos ? gpu_ws_census_dump(uint32_t(start), uint32_t(end), name.c_str()) : -1;
    if (rows < 0) return dbg_error(id, "census dump: cannot open file");
    debug_server_send_fmt("{\"id\":%u,\"ok\":true,\"rows\":%lld,\"path\":%s,\"seq\":%llu}", id, (long long)rows,
                          json_str(name).c_str(), u(gpu_ws_census_seq()));
}

void handle_vrl7_freshfix(uint32_t id, const char* line) {
    const int32_t on = dbg_int_arg(line, "on", -1), validate = dbg_int_arg(line, "validate", 0);
    if (on >= 0) gpu_ws_vrl7_set_freshfix(on);
    uint32_t bad = 0, total = 0;
    if (validate > 0) total = gpu_ws_vrl7_validate(&bad);
    debug_server_send_fmt(
        "{\"id\":%u,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%d,\"validate_total\":%u,"
        "\"validate_bad\":%d}",
        id, gpu_ws_vrl7_freshfix_get(), gpu_ws_vrl7_refill_cols(), total, validate > 0 ? int32_t(bad) : -1);
}
