// The in-between frame's special placements: records with a vertex near or
// behind the camera moved in screen space, turning objects whose packet lost
// a vertex's 3D position (solved on the group's plane), whole subdivided
// sources of a turning object drawn once, clipped fans, screen fades matched
// by rank, and the debug probe.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mods/builtin/smooth/sm_inbetween.h"
#include "psx_gte.h"

using namespace sm;

namespace {

// The tags for which old_vertex wrote a previous position; with other tags its output must not be
// read.
bool tracked(char t) { return t == 'L' || t == 'D' || t == 'R'; }

// Untextured colours lose their low three bits, so 0xFF becomes 248 / 255, while textured ones
// keep all eight.
float chan(uint32_t c, int shift, bool textured) {
    const uint32_t v = (c >> shift) & 0xFF;
    return float(textured ? v : (v & 0xF8)) / 255.0f;
}

// Sources rebuilt whole, or counted as drawn piece by piece, in this call.
uint32_t s_call = 0;
// Indexed by source ids, which start at 1. An entry equal to s_call means the source was drawn in
// this call, so nothing has to be cleared between calls.
uint32_t s_source_stamp[kSubSources + 1] = {};
// The packet last counted as a fallback, so that successive pieces of one packet count once.
uint32_t s_fallback_addr = 0;

}  // namespace

namespace sm {

// A debug value other than 0 or 1 means no override; a fades option of 0 leaves the decision to
// the GTE setting.
bool smooth_fades_on() {
    SceneModule& s = sc();
    const int32_t d = s.sw.fade_dbg;
    if (d == 0 || d == 1) return d == 1;
    if (s.sw.fades) return s.sw.fades == 1;
    return gte_geometry_correction_enabled() != 0;
}

// Must run before the records of each in-between frame: raising s_call makes all older source
// stamps stale. When the counter wraps, the stamps are cleared and 0 is skipped, since 0 means
// never drawn.
void paths_begin() {
    if (++s_call == 0) {
        std::memset(s_source_stamp, 0, sizeof s_source_stamp);
        s_call = 1;
    }
    s_fallback_addr = 0;
}

// Each triangle shares poly[0]: five vertices give (0,1,2), (0,2,3) and (0,3,4). A count below 3
// emits nothing, and a full output buffer cuts the fan short.
uint32_t fan_emit(uint32_t n, const ClipVertex* poly, int count, double ox, double oy, uint64_t source,
                  const PgpuState& m, uint32_t mark, uint8_t depth_mode, bool fixes) {
    SceneModule& s = sc();
    for (int k = 1; k + 1 < count && n < kMaxPrims; ++k) {
        const ClipVertex* v[3] = {&poly[0], &poly[k], &poly[k + 1]};
        double x[3], y[3], q[3];
        float w[3], uv[6], rgb[3][3];
        uint8_t fix = 0;
        for (int j = 0; j < 3; ++j) {
            // x and y are still multiplied by depth, so the division projects them here; the
            // polygon must already be clipped to a positive w.
            x[j] = double(v[j]->x / v[j]->w + float(ox)), y[j] = double(v[j]->y / v[j]->w + float(oy));
            q[j] = double(1.0f / v[j]->w);
            // In this depth mode the depth offset, carried through clipping in dz, is added back;
            // the floor of 1 keeps the result positive.
            w[j] = depth_mode == 0x20 ? std::max(v[j]->w + v[j]->dz, 1.0f) : v[j]->w;
            uv[2 * j] = v[j]->u, uv[2 * j + 1] = v[j]->v;
            rgb[j][0] = v[j]->r, rgb[j][1] = v[j]->g, rgb[j][2] = v[j]->b;
            // One bit for each vertex without a tracked previous position, 'H' excepted; the bits
            // are passed on only when the caller asks for fixes.
            if (!tracked(char(v[j]->tag)) && v[j]->tag != 'H') fix |= uint8_t(1u << j);
        }
        out_emit(n, source, m, mark | depth_mode, x, y, q, w, uv, rgb, fixes ? fix : 0);
        if (depth_mode) s.pv[PV_DEPTH].add();
        ++n;
    }
    return n;
}

// The turning prim's vertices at pos, clipped at the near plane and the
// material's box, as a fan.
static uint32_t turn_fan(const SpinGroup& g, const ScenePrim& p, const float pos[3][3], const char tags[3],
                         const PgpuState& mat, double alpha, int32_t ox, int32_t oy, uint64_t source, uint32_t n) {
    SceneModule& s = sc();
    PgpuState m = mat;
    float uv[6] = {};
    // Works on a copy of the material because the limits are written into it; untextured prims
    // keep zero texture coordinates.
    if (p.tex_kind) tri_limits(p, s.persp, &m, uv);
    ClipVertex tri[3];
    for (int k = 0; k < 3; ++k) {
        float o[3];
        spin_turn(g, pos[k], alpha, o);
        ClipVertex& c = tri[k];
        c.x = o[0], c.y = o[1], c.w = o[2];
        c.u = uv[2 * k], c.v = uv[2 * k + 1];
        const bool tex = p.tex_kind != 0;
        c.r = chan(p.colour[k], 0, tex), c.g = chan(p.colour[k], 8, tex), c.b = chan(p.colour[k], 16, tex);
        const float dz = p.depth[k] - pos[k][2];
        // The recorded depth refines w only when it lies strictly between 0 and 65535 and within 1
        // of the position's z. For z 500, a depth of 500.4 gives 0.4 and a depth of 510 gives 0.
        c.dz = p.depth[k] > 0 && p.depth[k] < 65535 && std::fabs(dz) <= 1.0f ? dz : 0;
        c.tag = uint8_t(tags[k]);
    }
    // Clipping a triangle adds at most one vertex per plane: 3, plus 1 for the near plane, plus 4
    // for the box, makes 8, which fits.
    ClipVertex poly[12];
    // The near clip comes first, as clip_box works on projected positions and needs a positive w;
    // the plane is never nearer than 1.
    int count = clip_near(tri, std::max(p.max_m, 1.0f), poly);
    const double bx = ox + p.ofs_x, by = oy + p.ofs_y;
    // The box is a little larger than the drawing area: columns 0 to 319 become -1 to 321.
    // clip_placed uses the same margins.
    if (count >= 3) count = clip_box(poly, count, bx, by, m.area_x0 - 1, m.area_x1 + 2, m.area_y0 - 1, m.area_y1 + 2);
    // Counts turned triangles whose shape changed, including those clipped away entirely.
    if (count != 3) s.spins_ctr[4].add();
    if (count < 3) return n;
    const uint32_t mark = presentation_mark(p) | (s.persp ? 0 : 4);
    const uint32_t before = n;
    n = fan_emit(n, poly, count, bx, by, source & 0xFFFFFFFFu, m, mark, p.depth_mode, false);
    s.spin_path[3].add(n - before);
    return n;
}

// Takes all three positions from the record, hence the fixed 'L' tags, so the caller must pass a
// prim whose vertices are all posed.
uint32_t spin_emit(const SpinGroup& g, const ScenePrim& p, const PgpuState& mat, uint64_t snapshot, double alpha,
                   int32_t ox, int32_t oy, uint64_t source, uint32_t n) {
    PgpuState m = mat;
    if (p.tex_kind) {
        m.snapshot = snapshot;
        const int32_t f = sc().filter;
        // Filter mode 2 is kept for welded prims only; other textured prims fall back to 0.
        m.filter = uint8_t(f == 2 && !p.welded ? 0 : f);
    }
    const char tags[3] = {'L', 'L', 'L'};
    return turn_fan(g, p, p.pos, tags, m, alpha, ox, oy, source, n);
}

// The first piece of a source draws the whole of it, and later pieces of the same call are
// reported as drawn. When it refuses, *drawn stays false and n is unchanged, so the caller draws
// the piece itself. The piece needs a nonzero sub_source.
uint32_t rebuild_source(const SpinGroup& g, const SceneFrame& nw, const ScenePrim& p, const PgpuState& m, double alpha,
                        int32_t ox, int32_t oy, uint32_t index, uint32_t n, bool* drawn) {
    SceneModule& s = sc();
    *drawn = false;
    const uint32_t id = p.sub_source;
    if (s_source_stamp[id] == s_call) {
        *drawn = true;  // drawn whole already: this piece is left out
        return n;
    }
    const SceneSubSource& src = nw.sub_sources[id - 1];
    // Two corner triangles clip to at most 8 vertices each, so they fan into at most 12 triangles;
    // the check for 14 leaves a margin and keeps a source from being drawn in part.
    if ((src.count != 3 && src.count != 4) || n + 14 > kMaxPrims) {
        if (p.packet_addr != s_fallback_addr) s.spins_ctr[10].add(), s_fallback_addr = p.packet_addr;
        return n;
    }
    // Stamped only after the checks: marking a refused source would drop its remaining pieces from
    // the picture.
    s_source_stamp[id] = s_call;
    // The source's own texture page and palette: a piece may name others.
    ScenePrim q = p;
    PgpuState mat = m;
    if (q.tex_kind) {
        q.tpage = src.tpage;
        // The palette word packs x in units of 16 in its low six bits and y in the nine above:
        // 0x3C05 gives x 80 and y 240.
        q.clut_x = uint16_t((src.clut & 0x3F) * 16), q.clut_y = uint16_t((src.clut >> 6) & 0x1FF);
        mat.texture_page = q.tpage, mat.palette_x = q.clut_x, mat.palette_y = q.clut_y;
    }
    // This becomes the near plane in turn_fan, so it has to come from the whole source and not
    // from the piece.
    q.max_m = std::max(src.max_m, 0.0f);
    const uint64_t snapshot = nw.snapshot.load(std::memory_order_acquire);
    // Corners are stored in strip order, so the second triangle shares the edge between corners 1
    // and 2.
    static const int order[2][3] = {{0, 1, 2}, {1, 2, 3}};
    for (int t = 0; t < (src.count == 4 ? 2 : 1); ++t) {
        for (int j = 0; j < 3; ++j) {
            const int k = order[t][j];
            std::memcpy(q.pos[j], src.pos[k], sizeof q.pos[j]);
            q.u[j] = uint8_t(src.uv[k]), q.v[j] = uint8_t(src.uv[k] >> 8);
            q.colour[j] = src.rgb[k];
            // A depth of 0 makes turn_fan use no depth offset; the piece's own depths do not
            // belong to these corners.
            q.depth[j] = 0;
            const float w = src.pos[k][2];
            // The packet coordinates are rebuilt from the corner positions, since those copied
            // with q describe the piece.
            q.x[j] = int16_t(std::lround(src.pos[k][0] / w)), q.y[j] = int16_t(std::lround(src.pos[k][1] / w));
        }
        n = spin_emit(g, q, mat, snapshot, alpha, ox, oy, index, n);
    }
    s.spins_ctr[9].add();
    *drawn = true;
    return n;
}

// Recovers missing 3D positions by assuming the triangle lies in a plane perpendicular to the
// group's axis. Refusals return 0 before *n is touched; 1 means handled, even if clipping left
// nothing to draw.
int word_path(const SpinGroup& g, const ScenePrim& p, const PgpuState& m, double alpha, int32_t ox, int32_t oy,
              uint64_t source, uint32_t* n) {
    if (!(p.posed_mask & 1)) return 0;
    double d = 0;
    int posed = 0;
    for (int k = 0; k < 3; ++k)
        if (p.posed_mask >> k & 1) {
            // x and y carry the projection scale, so it is divided out before the dot product; d
            // ends as the mean plane distance of the posed vertices.
            d += p.pos[k][0] / g.scale_x * g.axis[0] + p.pos[k][1] / g.scale_y * g.axis[1] + p.pos[k][2] * g.axis[2];
            ++posed;
        }
    d /= posed;
    float pos[3][3];
    char tags[3];
    for (int k = 0; k < 3; ++k) {
        if (p.posed_mask >> k & 1) {
            std::memcpy(pos[k], p.pos[k], sizeof pos[k]);
            tags[k] = 'L';
            continue;
        }
        const bool drawn = p.drawn_mask >> k & 1;
        // The drawn position is preferred to the packet's whole-pixel one where it was recorded.
        const double sx = drawn ? p.drawn_x[k] : p.x[k], sy = drawn ? p.drawn_y[k] : p.y[k];
        // Putting x = sx * w and y = sy * w into the plane equation leaves w = d / den. With axis
        // (0, 0, 1) and d 500, a point at sx 20 gets w 500 and a stored x of 10000.
        const double den = sx * g.axis[0] / g.scale_x + sy * g.axis[1] / g.scale_y + g.axis[2];
        // The line of sight runs almost parallel to the plane here, so the crossing point is
        // undefined.
        if (std::fabs(den) < 1e-9) return 0;
        const double w = d / den;
        // Written as a negated range so that a NaN is refused too.
        if (!(w >= 1 && w <= 1000000)) return 0;
        pos[k][0] = float(sx * w), pos[k][1] = float(sy * w), pos[k][2] = float(w);
        tags[k] = 'D';
    }
    sc().spins_ctr[6].add();
    sc().spin_path[2].add();
    *n = turn_fan(g, p, pos, tags, m, alpha, ox, oy, source, *n);
    return 1;
}

// Tries three things per vertex: interpolating in 3D, then moving from its older screen position,
// and otherwise leaving it where the newer frame drew it, tagged 'T'. Vertices of one triangle may
// take different routes.
void place_near_screen(const OutGeo& g, const ScenePrim& p, double alpha, int32_t row, Placed& out) {
    SceneModule& s = sc();
    const SceneFrame& od = *g.od;
    const SceneFrame& nw = *g.nw;
    s.scr_near.add();
    const ScenePrim* c = otri_find(od, p);
    for (int k = 0; k < 3; ++k) {
        const uint64_t key = p.vertex_key[k];
        const bool posed = p.posed_mask >> k & 1;
        const float wn = posed ? p.pos[k][2] : 1.0f;
        float sx = p.drawn_x[k], sy = p.drawn_y[k], w = wn;
        char tag = 'T';
        if (posed) ++out.verts;
        bool placed = false;
        if (posed && key && !(p.near_mask >> k & 1)) {
            float old[3], ip[3];
            const char t = old_vertex(od, nw, p, key, p.pos[k], p.hold_mask >> k & 1, old);
            // Both the older and the in-between depth must exceed 1, or the division would throw
            // the point far across the screen.
            if (tracked(t) && old[2] > 1.0f) {
                lerp_p(nw, p, k, old, p.pos[k], alpha, ip);
                if (ip[2] > 1.0f) sx = ip[0] / ip[2], sy = ip[1] / ip[2], w = ip[2], tag = 'L', placed = true;
            }
        }
        if (!placed && key) {
            float ox = 0, oy = 0, ow = -1;
            bool found = false;
            for (int j = 0; c && j < 3 && !found; ++j)
                if (c->vertex_key[j] == key && (c->drawn_mask >> j & 1)) {
                    // Drawn positions are relative to their own record's offset, so the old one is
                    // rebased. At 100 with offset 170 it becomes 110 for offset 160, and both mean
                    // 270.
                    ox = c->drawn_x[j] + float(c->ofs_x - p.ofs_x), oy = c->drawn_y[j] + float(c->ofs_y - p.ofs_y);
                    ow = c->pos[j][2], tag = 'L', found = true;
                }
            const int32_t e = found ? -1 : vertex_find(od, key);
            // Reached only when the matching triangle gave nothing; keys with conflicting
            // positions or no drawn position are passed over.
            if (e >= 0 && od.vertex_state[e] != kVtxConflicting && !std::isnan(od.vertex_drawn_x[e])) {
                const bool ofs = od.vertex_ofs_x[e] != kNoOffset;
                ox = od.vertex_drawn_x[e] + (ofs ? float(od.vertex_ofs_x[e] - p.ofs_x) : 0.0f);
                oy = od.vertex_drawn_y[e] + (ofs ? float(od.vertex_ofs_y[e] - p.ofs_y) : 0.0f);
                ow = od.vertex_pos[e][2], tag = 'L', found = true;
            }
            // Last resort for held vertices: an older screen position derived through the vertex's
            // recorded derivation in the newer frame.
            if (!found && (p.hold_mask >> k & 1) && derived_find(nw, key) >= 0 &&
                old_drawn_derived(od, nw, key, 0, &ox, &oy)) {
                float op[3];
                ow = old_derived(od, nw, key, 0, op) ? op[2] : -1.0f;
                tag = 'D', found = true;
            }
            if (found) {
                sx = float(ox + (p.drawn_x[k] - ox) * alpha), sy = float(oy + (p.drawn_y[k] - oy) * alpha);
                // A negative old depth means unknown, in which case the newer depth is kept and
                // only the screen position moves.
                w = ow >= 0 ? float(ow + (wn - ow) * alpha) : wn;
                placed = true;
            }
        }
        // Only posed vertices count, as with verts, so lerped never exceeds it.
        if (placed && posed) ++out.lerped;
        out.tag[k] = tag;
        out.x[k] = double(sx + p.ofs_x + g.x_origin), out.y[k] = double(sy + p.ofs_y + row);
        out.q[k] = 1.0 / double(std::max(w, 1.0f));
        // The recorded depth is shifted by as much as w moved: depth 300 with w going from 200 to
        // 190 gives 290.
        out.w[k] = p.depth_mode == 0x20 ? std::max(w - wn + p.depth[k], 1.0f) : w;
        // Kept for note_probe, which compares the drawn triangle with the newer frame's own
        // position.
        s.new_xyz[k][0] = p.pos[k][0], s.new_xyz[k][1] = p.pos[k][1], s.new_xyz[k][2] = wn;
    }
}

// On false, poly and *count are left unwritten and the caller draws its unclipped triangle. On
// true the polygon replaces it, and a count below 3 means there is nothing to draw.
bool clip_placed(const OutGeo& g, const ScenePrim& p, int32_t row, const float ip[3][3], const Placed& pl,
                 const float uv[6], const float rgb[3][3], ClipVertex* poly, int* count, const PgpuState& m) {
    const double ox = g.x_origin + p.ofs_x, oy = row + p.ofs_y;
    const double lo_x = m.area_x0 - 1, hi_x = m.area_x1 + 2, lo_y = m.area_y0 - 1, hi_y = m.area_y1 + 2;
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
        const double sx = ip[k][0] / ip[k][2] + ox, sy = ip[k][1] / ip[k][2] + oy;
        if (!(sx >= lo_x && sx <= hi_x && sy >= lo_y && sy <= hi_y)) inside = false;
    }
    if (inside) return false;
    for (int k = 0; k < 3; ++k) {
        ClipVertex& c = poly[k];
        c.x = ip[k][0], c.y = ip[k][1], c.w = ip[k][2];
        c.u = uv[2 * k], c.v = uv[2 * k + 1];
        c.r = rgb[k][0], c.g = rgb[k][1], c.b = rgb[k][2];
        // Stores the placed depth as an offset from w, so that fan_emit can restore it at the
        // vertices clipping creates.
        c.dz = pl.w[k] - ip[k][2];
        c.tag = uint8_t(pl.tag[k]);
    }
    *count = clip_box(poly, 3, ox, oy, lo_x, hi_x, lo_y, hi_y);
    SceneModule& s = sc();
    s.clip[0].add();
    if (*count < 3) s.clip[1].add();
    return true;
}

// Tests for two untextured, blended, single-coloured shapes at the same place in the same list.
// The colours themselves are not compared, as a fade differs there between frames.
int fade_same(const ScenePrim& a, const ScenePrim& b) {
    if (a.list != b.list || a.kind != b.kind || a.blend != b.blend || a.tex_kind || a.blend < 0 || a.posed_mask)
        return 0;
    if ((a.kind != kKindPoly && a.kind != kKindSprite) || a.colour[0] != a.colour[1] || a.colour[1] != a.colour[2])
        return 0;
    const int32_t cw = a.clip_x1 - a.clip_x0, ch = a.clip_y1 - a.clip_y0;
    if (cw < 0 || ch < 0) return 0;
    const int32_t ex = std::max({a.x[0], a.x[1], a.x[2]}) - std::min({a.x[0], a.x[1], a.x[2]});
    const int32_t ey = std::max({a.y[0], a.y[1], a.y[2]}) - std::min({a.y[0], a.y[1], a.y[2]});
    // The shape must span more than half the clip rectangle both ways: with a clip width of 320,
    // 161 passes and 160 does not.
    if (!(2 * ex > cw && 2 * ey > ch)) return 0;
    for (int k = 0; k < 3; ++k)
        if (a.x[k] + a.ofs_x != b.x[k] + b.ofs_x || a.y[k] + a.ofs_y != b.y[k] + b.ofs_y) return 0;
    return 1;
}

// Several identical overlays can be stacked in a frame, so the one at a given rank among its likes
// is paired with the same rank in the older frame. On false rgb is left unchanged.
bool fade_blend(const OutGeo& g, uint32_t i, double alpha, float rgb[3][3]) {
    SceneModule& s = sc();
    const SceneFrame& nw = *g.nw;
    const SceneFrame& od = *g.od;
    const ScenePrim& p = nw.prims[i];
    if (!fade_overlay(nw, p)) return false;
    s.fade[0].add();
    uint32_t rank = 0;
    for (uint32_t j = 0; j < i; ++j)
        if (fade_same(p, nw.prims[j])) ++rank;
    const ScenePrim* o = nullptr;
    // The rank falls by one per match and the match that finds it at 0 is taken: rank 1 skips the
    // first and picks the second. It is touched only after fade_same succeeds.
    for (uint32_t j = 0; j < od.prim_count && !o; ++j)
        if (fade_same(p, od.prims[j]) && rank-- == 0) o = &od.prims[j];
    if (!o) {
        s.fade[2].add();
        return false;
    }
    const uint32_t a = o->colour[0] & 0xFFFFFF, b = p.colour[0] & 0xFFFFFF;
    // Equal colours need no blending, so this is not counted as a missing partner.
    if (a == b) return false;
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) {
            const float from = chan(a, 8 * c, false), to = chan(b, 8 * c, false);
            rgb[k][c] = float(from + (to - from) * alpha);
        }
    s.fade[1].add();
    s.fade_last[0].store(a, std::memory_order_relaxed), s.fade_last[1].store(b, std::memory_order_relaxed);
    return true;
}

// Vertices are matched by key because the older triangle may list them in another order; one
// without a matching key keeps the colour the caller put in rgb.
bool colour_from_counterpart(const SceneFrame& od, const ScenePrim& p, double alpha, float rgb[3][3]) {
    const ScenePrim* c = otri_find(od, p);
    if (!c) return false;
    const bool tex = p.tex_kind != 0;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            if (c->vertex_key[j] == p.vertex_key[k])
                for (int ch = 0; ch < 3; ++ch) {
                    const float from = chan(c->colour[j], 8 * ch, tex), to = chan(p.colour[k], 8 * ch, tex);
                    rgb[k][ch] = float(from + (to - from) * alpha);
                }
    sc().sprs[6].add();
    return true;
}

// Records triangles that cover the debug point, either as drawn or at the newer frame's position.
// One that covers it only at the newer position is marked MOVED, which tells that interpolation
// took it off the point.
void note_probe(const ScenePrim& p, const PgpuTriangle& t, const char tags[3], int32_t oy, int32_t ox) {
    SceneModule& s = sc();
    const int32_t px = s.sw.probe_x;
    if (px < 0) return;
    const double qx = px, qy = double(s.sw.probe_y) + oy;
    double tx[3], ty[3], mx[3], my[3];
    for (int k = 0; k < 3; ++k) {
        tx[k] = t.v[k].x, ty[k] = t.v[k].y;
        mx[k] = tx[k], my[k] = ty[k];
        // strchr also matches the terminating zero, so an empty tag needs the second test; such
        // vertices keep their drawn position.
        if (std::strchr("ADLPRT", tags[k]) && tags[k] && s.new_xyz[k][2] != 0) {
            mx[k] = s.new_xyz[k][0] / s.new_xyz[k][2] + p.ofs_x + ox;
            my[k] = s.new_xyz[k][1] / s.new_xyz[k][2] + p.ofs_y + oy;
        }
    }
    const auto in = [&](const double* x, const double* y) {
        double e[3];
        for (int k = 0; k < 3; ++k) {
            const int j = (k + 1) % 3;
            e[k] = (x[j] - x[k]) * (qy - y[k]) - (y[j] - y[k]) * (qx - x[k]);
        }
        // Both signs are accepted because triangles come in either winding; a point on an edge
        // counts as inside.
        return (e[0] >= 0 && e[1] >= 0 && e[2] >= 0) || (e[0] <= 0 && e[1] <= 0 && e[2] <= 0);
    };
    const bool in_t = in(tx, ty), in_q = in(mx, my);
    if (!in_t && !in_q) return;
    HitRecord& h = s.hit;
    ++h.hits;
    const bool moved = in_q && !in_t;
    if (moved) ++h.moved;
    // The text lines are limited to 12, while the hit and moved counts above go on.
    if (h.lines >= 12) return;
    const auto xw = [](const float* v) { return v[2] != 0 ? v[0] / v[2] : 0.0f; };
    std::snprintf(h.text[h.lines++], sizeof h.text[0],
                  "%s%c%c%c b%d t%d nz%.0f g%d f%d s%d w[%d,%d %d,%d %d,%d] [%.0f,%.0f %.0f,%.0f %.0f,%.0f] old z %.0f "
                  "%.0f %.0f x/z %.0f %.0f %.0f new z %.0f %.0f %.0f x/z %.0f %.0f %.0f",
                  moved ? "MOVED " : "", tags[0] ? tags[0] : '-', tags[1] ? tags[1] : '-', tags[2] ? tags[2] : '-',
                  p.shape, p.tex_kind, double(p.max_m), p.wide, p.near_mask, p.oversize, p.x[0], p.y[0], p.x[1], p.y[1],
                  p.x[2], p.y[2], t.v[0].x, t.v[0].y - oy, t.v[1].x, t.v[1].y - oy, t.v[2].x, t.v[2].y - oy,
                  double(s.old_xyz[0][2]), double(s.old_xyz[1][2]), double(s.old_xyz[2][2]), double(xw(s.old_xyz[0])),
                  double(xw(s.old_xyz[1])), double(xw(s.old_xyz[2])), double(s.new_xyz[0][2]), double(s.new_xyz[1][2]),
                  double(s.new_xyz[2][2]), double(xw(s.new_xyz[0])), double(xw(s.new_xyz[1])),
                  double(xw(s.new_xyz[2])));
}

}  // namespace sm
