// Precision-geometry inspection: the geometry and texture correction
// switches and counters, the PGXP settings (which `pgxp` may change), and
// the four PGXP rings (triangles, stores, shadows, word misses), each read
// in place from the geometry coprocessor's tables.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/server/debug_internal.h"
#include "gl/gl_renderer.h"
#include "psx_gpu_precision.h"
#include "psx_gte.h"
#include "psx_pgxp.h"

namespace {

// Applies precision settings and turns counters and ring records into JSON, with pgxp making its
// changes first so that its reply shows the settings afterwards. Ring readers share one scheme:
// total numbers the records, the smaller of total and cap says how many are held, and number &
// (cap - 1) finds the slot, which needs cap to be a power of two. The triangle and store readers
// collect matching numbers newest first, so count keeps the latest matches, and then walk that
// list backwards to send them in time order.
int32_t clamp_count(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The PGXP getters shared by geom_correction's object and pgxp's reply.
void pgxp_settings(JsonWriter& w) {
    w.member("enabled", int32_t(pgxp_enabled())).member("cpu_mode", int32_t(pgxp_cpu_mode()));
    w.key("tolerance").num(double(pgxp_tolerance()), 3).member("position_fallback", int32_t(pgxp_position_fallback()));
    w.member("preserve_projection", int32_t(pgxp_preserve_projection())).member("culling", int32_t(pgxp_culling()));
}

// A non-negative number under the key, else absent.
bool switch_arg(const char* line, const char* key, int* on) {
    int32_t v;
    // An absent key and a negative number both leave *on untouched, so callers must test the
    // result before using it. Zero becomes 0 and any positive number 1.
    if (!dbg_has_int_arg(line, key, &v) || v < 0) return false;
    *on = v != 0;
    return true;
}

// A decimal after the quoted key, past spaces, quotes and colons.
bool decimal_arg(const char* line, const char* key, double* out) {
    // The quotes belong to the search text, so a longer key that merely contains this one does not
    // match.
    const std::string quoted = "\"" + std::string(key) + "\"";
    const char* p = std::strstr(line, quoted.c_str());
    if (!p) return false;
    p += quoted.size();
    while (*p == ' ' || *p == '"' || *p == ':') p++;
    // A value such as true or null is refused here; strtod would turn it into 0, which would then
    // be set as if requested. For a key followed by :"0.5" the loop above steps over the colon and
    // the quote, and 0.5 is read.
    if (!((*p >= '0' && *p <= '9') || *p == '.' || *p == '-')) return false;
    *out = std::strtod(p, nullptr);
    return true;
}

const char* miss_reason(uint8_t r) {
    static const char* const names[] = {"?", "untracked", "mismatch", "partial", "no_z"};
    // r is unsigned, so the upper bound is enough to stay inside the table. Code 0 and codes from
    // 5 up both give a question mark.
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
    JsonWriter w = dbg_reply(id);
    w.member("geometry_correction", int32_t(gte_geometry_correction_enabled()));
    w.member("texture_correction", int32_t(gpu_texture_correction_enabled())).member("geometry_vertex_hits", hits);
    w.member("perspective_triangles", uint64_t(gpu_texture_correction_hits())).key("texcorr").begin_object();
    // These names follow the argument order of gpu_texture_correction_stats, so tc[0] is attempts
    // and tc[4] is no_depth.
    static const char* const texcorr[5] = {"attempts", "armed", "no_correction", "no_source", "no_depth"};
    for (int i = 0; i < 5; i++) w.member(texcorr[i], uint64_t(tc[i]));
    w.end_object().member("lookups", lookups).member("miss_unrecorded", unrecorded);
    w.member("miss_ambiguous", ambiguous).key("pgxp").begin_object();
    pgxp_settings(w);
    // The last six counters are the packet-word lookups, under their own object.
    constexpr int WORD_FIRST = PGXP_STAT_COUNT - 6;
    // If there were 20 counters, 0 to 13 would go straight into pgxp and 14 to 19 into word. The
    // split counts from the end, so a counter appended last would push an earlier one out of word;
    // other new counters belong before the final six.
    for (int i = 0; i < WORD_FIRST; i++) w.member(g_pgxp_stat_names[i], uint64_t(st[i]));
    w.key("word").begin_object();
    for (int i = WORD_FIRST; i < PGXP_STAT_COUNT; i++) w.member(g_pgxp_stat_names[i], uint64_t(st[i]));
    dbg_send_line(w.end_object().end_object().end_object().text());
}

void handle_pgxp(uint32_t id, const char* line) {
    int on;
    // The result is kept because on is reused by the next switch, while the texture step still has
    // to know whether geometry was given.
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
    // One call returns the weld switch and fills its hit count. It comes after the switches above
    // are applied, so a change in this request is already visible.
    const int weld = gpu_pgxp_weld_enabled(&weld_hits);
    JsonWriter w = dbg_reply(id);
    pgxp_settings(w);
    w.member("suppress", int32_t(pgxp_test_suppress_depth())).member("active", int32_t(pgxp_test_active()));
    w.member("depth_buffer", int32_t(gl_renderer_get_pgxp_depth()));
    w.member("depth_selective", int32_t(gl_renderer_get_pgxp_depth_selective()));
    w.member("depth_tris", uint64_t(depth_tris)).member("depth_clears", uint64_t(depth_clears));
    w.member("seam_tris", uint64_t(seam_tris)).key("depth_clear_reasons").begin_object();
    static const char* const why[5] = {"config", "area", "fill", "threshold", "present"};
    for (int i = 0; i < 5; i++) w.member(why[i], uint64_t(reasons[i]));
    w.end_object().member("weld", int32_t(weld)).member("weld_hits", uint64_t(weld_hits));
    dbg_send_line(w.end_object().text());
}

void handle_pgxp_tri_ring(uint32_t id, const char* line) {
    const int32_t frame = dbg_int_arg(line, "frame", -1), pass = dbg_int_arg(line, "pass", -1);
    const int32_t x0 = dbg_int_arg(line, "x0", -2048), y0 = dbg_int_arg(line, "y0", -2048);
    const int32_t x1 = dbg_int_arg(line, "x1", 2047), y1 = dbg_int_arg(line, "y1", 2047);
    // Clamping happens before the unsigned cast, so a negative count becomes 1 and not a huge
    // number.
    const uint32_t count = uint32_t(clamp_count(dbg_int_arg(line, "count", 4096), 1, 16384));
    // The presence of x0 alone turns the box filter on; edges not given then keep the defaults
    // -2048 and 2047.
    const bool box = std::strstr(line, "\"x0\"") != nullptr;
    const uint8_t* ring = nullptr;
    uint32_t cap = 0;
    const uint64_t total = pgxp_tri_ring(&ring, &cap);
    // A null ring counts as holding nothing, so both loops are skipped and the reply carries an
    // empty list.
    const uint64_t held = ring ? (total < cap ? total : cap) : 0;
    // Newest first while selecting, listed oldest first.
    std::basic_string<uint64_t> kept;
    for (uint64_t k = 0; k < held && kept.size() < count; k++) {
        // With total 10000 the first number tried is 9999, which a ring of 4096 records keeps in
        // slot 9999 & 4095 = 1807.
        const uint64_t seq = total - 1 - k;
        GpuTriangleDetail t;
        // The ring is raw bytes with records PGXP_TRI_RECORD_BYTES apart. Copying into a local
        // means the slot need not be aligned for the structure, and the stride need not equal its
        // size.
        std::memcpy(&t, ring + (seq & (cap - 1)) * PGXP_TRI_RECORD_BYTES, sizeof t);
        if (frame >= 0 && uint32_t(frame) != t.frame) continue;
        if (pass >= 0 && uint8_t(pass) != t.ring_flag) continue;
        if (box) {
            bool inside = false;
            // One corner within the inclusive edges is enough. Only corners are tested, so a
            // triangle that surrounds the box without a corner inside is left out.
            for (int v = 0; v < 3; v++) inside |= t.dx[v] >= x0 && t.dx[v] <= x1 && t.dy[v] >= y0 && t.dy[v] <= y1;
            if (!inside) continue;
        }
        kept.push_back(seq);
    }
    JsonWriter w = dbg_reply(id);
    w.member("total", uint64_t(total)).member("count", uint64_t(kept.size())).key("tris").begin_array();
    // The test comes before the decrement, so three kept numbers are visited as 2, 1, 0 and an
    // empty list is never indexed.
    for (size_t i = kept.size(); i-- > 0;) {
        GpuTriangleDetail t;
        std::memcpy(&t, ring + (kept[i] & (cap - 1)) * PGXP_TRI_RECORD_BYTES, sizeof t);
        w.begin_object().member("seq", uint64_t(t.seq)).member("f", uint32_t(t.frame)).key("a").hex(t.source);
        w.key("op").hex(t.opcode, 2).member("pass", uint32_t(t.ring_flag)).key("v").begin_array();
        for (int v = 0; v < 3; v++) {
            // A vertex is an array without names, so clients read it by position: word_index,
            // words in hex, dx, dy, fx, fy, answer, depth. Changing this order changes the reply's
            // format.
            w.begin_array().num(uint32_t(t.word_index[v])).hex(t.words[v]).num(int32_t(t.dx[v]));
            w.num(int32_t(t.dy[v])).num(int32_t(t.fx[v])).num(int32_t(t.fy[v])).num(uint32_t(t.answer[v]));
            w.num(uint32_t(t.depth[v])).end_array();
        }
        w.end_array().end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_pgxp_store_ring(uint32_t id, const char* line) {
    const PGXPStoreRecord* ring = nullptr;
    uint32_t cap = 0;
    const uint64_t total = pgxp_store_ring(&ring, &cap);
    // An absent ring is an error here, where the triangle command sends an empty list. The check
    // also ensures that cap - 1 below is a usable mask.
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
        // addr_lo is included and addr_hi is not: 80010000 to 80010004 keeps stores to the four
        // bytes of that one word.
        if (r.address < lo || r.address >= hi) continue;
        if (by_pc && r.pc != pc) continue;
        kept.push_back(total - 1 - k);
    }
    JsonWriter w = dbg_reply(id);
    w.member("total", uint64_t(total)).member("count", uint64_t(kept.size())).key("stores").begin_array();
    for (size_t i = kept.size(); i-- > 0;) {
        const PGXPStoreRecord& r = ring[kept[i] & (cap - 1)];
        w.begin_object()
            .member("seq", uint64_t(r.seq))
            .member("f", r.frame)
            .key("pc")
            .hex(r.pc)
            .key("a")
            .hex(r.address);
        w.key("v").hex(r.value).key("op").hex(r.op, 2).member("reg", uint32_t(r.reg));
        w.member("src_live", uint32_t(r.src_live)).member("src_flags", uint32_t(r.src_flags));
        w.member("dst_flags", uint32_t(r.dst_flags)).member("x16", r.x16).member("y16", r.y16).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_pgxp_shadow(uint32_t id, const char* line) {
    const std::string space = dbg_str_arg(line, "space", 16);
    // gpr and gte slots are chosen by index; any other or missing space selects 0, which is keyed
    // by a hexadecimal address.
    const int sp = space == "gpr" ? 1 : space == "gte" ? 2 : 0;
    uint32_t key = 0;
    if (sp) key = uint32_t(dbg_int_arg(line, "index", 0));
    else dbg_hex_arg(line, "addr", &key);
    // The key then advances by 1 for the register spaces and by 4 for addresses, so count 3 from
    // 80010000 asks for 80010000, 80010004 and 80010008.
    const int32_t count = clamp_count(dbg_int_arg(line, "count", 1), 1, 256);
    JsonWriter w = dbg_reply(id);
    w.key("slots").begin_array();
    // The slots stop once the reply passes 28672 bytes.
    for (int32_t i = 0; i < count && w.text().size() < 28672; i++, key += sp ? 1 : 4) {
        int live = 0;
        uint32_t word = 0;
        uint16_t flags = 0;
        int32_t x = 0, y = 0;
        int16_t z = 0;
        // The first key the lookup refuses ends the list; slots already written stay in the reply.
        if (!pgxp_debug_shadow(sp, key, &live, &word, &flags, &x, &y, &z)) break;
        w.begin_object().key("key").hex(key).member("live", int32_t(live)).key("value").hex(word);
        w.member("flags", uint32_t(flags)).member("x16", x).member("y16", y).member("z", int32_t(z)).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_pgxp_miss_ring(uint32_t id, const char* line) {
    const PGXPMissRecord* ring = nullptr;
    uint32_t cap = 0;
    const uint64_t total = pgxp_word_miss_ring(&ring, &cap);
    const int32_t want = dbg_int_arg(line, "count", 256);
    uint64_t n = ring ? (total < cap ? total : cap) : 0;
    // A count of zero or less asks for no entries and is not raised to 1, so such a request
    // returns the total alone with an empty list.
    if (want <= 0) n = 0;
    else if (uint64_t(want) < n) n = uint64_t(want);
    JsonWriter w = dbg_reply(id);
    w.member("total", uint64_t(total)).key("entries").begin_array();
    for (uint64_t i = 0; i < n; i++) {
        // Nothing is filtered here, so the last n records can be read directly in time order:
        // total 1000 with n 256 runs from record 744 to 999.
        const PGXPMissRecord& r = ring[(total - n + i) & (cap - 1)];
        w.begin_object().member("seq", uint64_t(r.seq)).key("addr").hex(r.address).key("packet").hex(r.packet);
        w.key("shadow").hex(r.shadow).member("flags", uint32_t(r.flags)).member("live", uint32_t(r.live));
        w.member("reason", miss_reason(r.reason)).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}
