// Precision-geometry inspection: the geometry and texture correction
// switches and counters, the PGXP settings (which `pgxp` may change), and
// the four PGXP rings (triangles, stores, shadows, word misses), each read
// in place from the geometry coprocessor's tables.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "debug/server/debug_internal.h"
#include "gl/gl_renderer.h"
#include "psx_gpu_precision.h"
#include "psx_gte.h"
#include "psx_pgxp.h"

namespace {

// A listing built in one heap buffer: false when it cannot be had.
bool reserve_listing(std::string& s, size_t bytes) {
    try {
        s.reserve(bytes);
        return true;
    } catch (const std::bad_alloc&) { return false; }
}

int32_t clamp_count(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The PGXP getters shared by geom_correction's object and pgxp's reply.
std::string pgxp_settings() {
    char b[256];
    std::snprintf(b, sizeof b,
                  "\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,\"preserve_projection\":%"
                  "d,\"culling\":%d",
                  pgxp_enabled(), pgxp_cpu_mode(), double(pgxp_tolerance()), pgxp_position_fallback(),
                  pgxp_preserve_projection(), pgxp_culling());
    return b;
}

// A non-negative number under the key, else absent.
bool switch_arg(const char* line, const char* key, int* on) {
    int32_t v;
    if (!dbg_has_int_arg(line, key, &v) || v < 0) return false;
    *on = v != 0;
    return true;
}

// A decimal after the quoted key, past spaces, quotes and colons.
bool decimal_arg(const char* line, const char* key, double* out) {
    const std::string quoted = "\"" + std::string(key) + "\"";
    const char* p = std::strstr(line, quoted.c_str());
    if (!p) return false;
    p += quoted.size();
    while (*p == ' ' || *p == '"' || *p == ':') p++;
    if (!((*p >= '0' && *p <= '9') || *p == '.' || *p == '-')) return false;
    *out = std::strtod(p, nullptr);
    return true;
}

const char* miss_reason(uint8_t r) {
    static const char* const names[] = {"?", "untracked", "mismatch", "partial", "no_z"};
    return r < 5 ? names[r] : "?";
}

}  // namespace

void handle_geom_correction(uint32_t id, const char*) {
    uint32_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    uint64_t tc[5] = {};
    gpu_texture_correction_stats(&tc[0], &tc[1], &tc[2], &tc[3], &tc[4]);
    uint64_t st[PGXP_STAT_COUNT];
    pgxp_get_stats(st);
    std::string s;
    dbg_appendf(s,
                "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_vertex_hits\":%"
                "u,\"perspective_triangles\":%" PRIu64,
                int32_t(id), gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), hits,
                gpu_texture_correction_hits());
    dbg_appendf(s,
                ",\"texcorr\":{\"attempts\":%" PRIu64 ",\"armed\":%" PRIu64 ",\"no_correction\":%" PRIu64
                ",\"no_source\":%" PRIu64 ",\"no_depth\":%" PRIu64 "}",
                tc[0], tc[1], tc[2], tc[3], tc[4]);
    dbg_appendf(s, ",\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,\"pgxp\":{%s", lookups, unrecorded,
                ambiguous, pgxp_settings().c_str());
    // The last six counters are the packet-word lookups, under their own object.
    constexpr int WORD_FIRST = PGXP_STAT_COUNT - 6;
    for (int i = 0; i < WORD_FIRST; i++) dbg_appendf(s, ",\"%s\":%" PRIu64, g_pgxp_stat_names[i], st[i]);
    s += ",\"word\":{";
    for (int i = WORD_FIRST; i < PGXP_STAT_COUNT; i++)
        dbg_appendf(s, "%s\"%s\":%" PRIu64, i == WORD_FIRST ? "" : ",", g_pgxp_stat_names[i], st[i]);
    s += "}}}";
    debug_server_send_line(s.c_str());
}

void handle_pgxp(uint32_t id, const char* line) {
    int on;
    const bool geometry = switch_arg(line, "geometry", &on);
    if (geometry) gte_geometry_correction_set(on);
    // Texture correction is set again after a geometry change so the GPU
    // turns tracking on or off to match the corrections now in force.
    if (switch_arg(line, "texture", &on)) gpu_texture_correction_set(on);
    else if (geometry) gpu_texture_correction_set(gpu_texture_correction_enabled());
    if (switch_arg(line, "cpu_mode", &on)) pgxp_set_cpu_mode(on);
    if (switch_arg(line, "position_fallback", &on)) pgxp_set_position_fallback(on);
    if (switch_arg(line, "preserve_projection", &on)) pgxp_set_preserve_projection(on);
    if (switch_arg(line, "culling", &on)) pgxp_set_culling(on);
    if (switch_arg(line, "weld", &on)) gpu_pgxp_weld_set(on);
    double tolerance;
    if (decimal_arg(line, "tolerance", &tolerance)) pgxp_set_tolerance(float(tolerance));
    uint64_t depth_tris = 0, depth_clears = 0, seam_tris = 0, reasons[5] = {}, weld_hits = 0;
    gl_renderer_pgxp_render_stats(&depth_tris, &depth_clears, &seam_tris);
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    const int weld = gpu_pgxp_weld_enabled(&weld_hits);
    std::string s;
    dbg_appendf(s, "{\"id\":%d,\"ok\":true,%s,\"suppress\":%d,\"active\":%d,\"depth_buffer\":%d,\"depth_selective\":%d",
                int32_t(id), pgxp_settings().c_str(), pgxp_test_suppress_depth(), pgxp_test_active(),
                gl_renderer_get_pgxp_depth(), gl_renderer_get_pgxp_depth_selective());
    dbg_appendf(s, ",\"depth_tris\":%" PRIu64 ",\"depth_clears\":%" PRIu64 ",\"seam_tris\":%" PRIu64, depth_tris,
                depth_clears, seam_tris);
    dbg_appendf(s,
                ",\"depth_clear_reasons\":{\"config\":%" PRIu64 ",\"area\":%" PRIu64 ",\"fill\":%" PRIu64
                ",\"threshold\":%" PRIu64 ",\"present\":%" PRIu64 "}",
                reasons[0], reasons[1], reasons[2], reasons[3], reasons[4]);
    dbg_appendf(s, ",\"weld\":%d,\"weld_hits\":%" PRIu64 "}", weld, weld_hits);
    debug_server_send_line(s.c_str());
}

void handle_pgxp_tri_ring(uint32_t id, const char* line) {
    const int32_t frame = dbg_int_arg(line, "frame", -1), pass = dbg_int_arg(line, "pass", -1);
    const int32_t x0 = dbg_int_arg(line, "x0", -2048), y0 = dbg_int_arg(line, "y0", -2048);
    const int32_t x1 = dbg_int_arg(line, "x1", 2047), y1 = dbg_int_arg(line, "y1", 2047);
    const uint32_t count = uint32_t(clamp_count(dbg_int_arg(line, "count", 4096), 1, 16384));
    const bool box = std::strstr(line, "\"x0\"") != nullptr;
    const uint8_t* ring = nullptr;
    uint32_t cap = 0;
    const uint64_t total = pgxp_tri_ring(&ring, &cap);
    const uint64_t held = ring ? (total < cap ? total : cap) : 0;
    // Newest first while selecting, listed oldest first.
    std::basic_string<uint64_t> kept;
    for (uint64_t k = 0; k < held && kept.size() < count; k++) {
        const uint64_t seq = total - 1 - k;
        GpuTriangleDetail t;
        std::memcpy(&t, ring + (seq & (cap - 1)) * PGXP_TRI_RECORD_BYTES, sizeof t);
        if (frame >= 0 && uint32_t(frame) != t.frame) continue;
        if (pass >= 0 && uint8_t(pass) != t.ring_flag) continue;
        if (box) {
            bool inside = false;
            for (int v = 0; v < 3; v++) inside |= t.dx[v] >= x0 && t.dx[v] <= x1 && t.dy[v] >= y0 && t.dy[v] <= y1;
            if (!inside) continue;
        }
        kept.push_back(seq);
    }
    std::string s;
    if (!reserve_listing(s, kept.size() * 400 + 256)) return dbg_error(id, "oom");
    dbg_appendf(s, "{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"count\":%zu,\"tris\":[", int32_t(id), total,
                kept.size());
    for (size_t i = kept.size(); i-- > 0;) {
        GpuTriangleDetail t;
        std::memcpy(&t, ring + (kept[i] & (cap - 1)) * PGXP_TRI_RECORD_BYTES, sizeof t);
        dbg_appendf(s, "%s{\"seq\":%" PRIu64 ",\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[",
                    i + 1 == kept.size() ? "" : ",", t.seq, t.frame, t.source, t.opcode, t.ring_flag);
        for (int v = 0; v < 3; v++)
            dbg_appendf(s, "%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", v ? "," : "", t.word_index[v], t.words[v], t.dx[v],
                        t.dy[v], t.fx[v], t.fy[v], t.answer[v], t.depth[v]);
        s += "]}";
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

void handle_pgxp_store_ring(uint32_t id, const char* line) {
    const PGXPStoreRecord* ring = nullptr;
    uint32_t cap = 0;
    const uint64_t total = pgxp_store_ring(&ring, &cap);
    if (!ring || !cap) return dbg_error(id, "pgxp store ring not allocated (engine never armed)");
    uint32_t lo = 0, hi = 0xFFFFFFFFu, pc = 0;
    dbg_hex_arg(line, "addr_lo", &lo);
    dbg_hex_arg(line, "addr_hi", &hi);
    const bool by_pc = dbg_hex_arg(line, "pc", &pc);
    const int32_t frame = dbg_int_arg(line, "frame", -1);
    const uint32_t count = uint32_t(clamp_count(dbg_int_arg(line, "count", 1024), 1, 65536));
    const uint64_t held = total < cap ? total : cap;
    std::basic_string<uint64_t> kept;
    for (uint64_t k = 0; k < held && kept.size() < count; k++) {
        const PGXPStoreRecord& r = ring[(total - 1 - k) & (cap - 1)];
        if (frame >= 0 && uint32_t(frame) != r.frame) continue;
        if (r.address < lo || r.address >= hi) continue;
        if (by_pc && r.pc != pc) continue;
        kept.push_back(total - 1 - k);
    }
    std::string s;
    if (!reserve_listing(s, kept.size() * 200 + 256)) return dbg_error(id, "oom");
    dbg_appendf(s, "{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"count\":%zu,\"stores\":[", int32_t(id), total,
                kept.size());
    for (size_t i = kept.size(); i-- > 0;) {
        const PGXPStoreRecord& r = ring[kept[i] & (cap - 1)];
        dbg_appendf(s,
                    "%s{\"seq\":%" PRIu64
                    ",\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\",\"reg\":%u,\"src_"
                    "live\":%u,"
                    "\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
                    i + 1 == kept.size() ? "" : ",", r.seq, r.frame, r.pc, r.address, r.value, r.op, r.reg, r.src_live,
                    r.src_flags, r.dst_flags, r.x16, r.y16);
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

void handle_pgxp_shadow(uint32_t id, const char* line) {
    const std::string space = dbg_str_arg(line, "space", 16);
    const int sp = space == "gpr" ? 1 : space == "gte" ? 2 : 0;
    uint32_t key = 0;
    if (sp) key = uint32_t(dbg_int_arg(line, "index", 0));
    else dbg_hex_arg(line, "addr", &key);
    const int32_t count = clamp_count(dbg_int_arg(line, "count", 1), 1, 256);
    static char text[28800];
    int n = std::snprintf(text, sizeof text, "{\"id\":%d,\"ok\":true,\"slots\":[", int32_t(id));
    for (int32_t i = 0; i < count && n < 28672; i++, key += sp ? 1 : 4) {
        int live = 0;
        uint32_t word = 0;
        uint16_t flags = 0;
        int32_t x = 0, y = 0;
        int16_t z = 0;
        if (!pgxp_debug_shadow(sp, key, &live, &word, &flags, &x, &y, &z)) break;
        n += std::snprintf(
            text + n, sizeof text - size_t(n),
            "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,\"y16\":%d,\"z\":%d}",
            i ? "," : "", key, live, word, flags, x, y, z);
    }
    std::snprintf(text + n, sizeof text - size_t(n), "]}");
    debug_server_send_line(text);
}

void handle_pgxp_miss_ring(uint32_t id, const char* line) {
    const PGXPMissRecord* ring = nullptr;
    uint32_t cap = 0;
    const uint64_t total = pgxp_word_miss_ring(&ring, &cap);
    const int32_t want = dbg_int_arg(line, "count", 256);
    uint64_t n = ring ? (total < cap ? total : cap) : 0;
    if (want <= 0) n = 0;
    else if (uint64_t(want) < n) n = uint64_t(want);
    std::string s;
    if (!reserve_listing(s, n * 160 + 256)) return dbg_error(id, "oom");
    dbg_appendf(s, "{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"entries\":[", int32_t(id), total);
    for (uint64_t i = 0; i < n; i++) {
        const PGXPMissRecord& r = ring[(total - n + i) & (cap - 1)];
        dbg_appendf(s,
                    "%s{\"seq\":%" PRIu64
                    ",\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,\"live\":%u,"
                    "\"reason\":\"%s\"}",
                    i ? "," : "", r.seq, r.address, r.packet, r.shadow, r.flags, r.live, miss_reason(r.reason));
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}
