// Triangles of the frame on screen that the next frame no longer draws: an
// object's triangles whose vertices live on (re-tessellated) move toward
// those vertices, held world triangles are drawn under the current geometry
// where a current triangle would cover them, and flagged sprites fade out.
// Each is anchored before the newer record that must paint over it. Also the
// fade overlays of the older frame that the newer one dropped.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mods/builtin/smooth/sm_inbetween.h"

using namespace sm;

namespace {

// Three lists of records from the older frame are built against the newer one, sorted by the newer
// record they must precede, and then merged into the output while the newer records are walked.
// vanish_prepare comes first: it rewinds the shared cursors and rebuilds the lists that are out of
// date. vanish_before then takes rising record indices and emits what is due, and vanish_rest
// drains the fading sprites and held triangles that remain. underlay draws one held triangle for
// these two, or sweeps the whole older frame when given a negative record. The lists, marks and
// bounds are file statics, so one pass over a frame pair must finish before another starts.
constexpr uint32_t kList = 4096, kDying = 256, kFirst = 32768;

struct FirstEntry {
    uint64_t key;
    uint32_t index;
};

// Each list is sorted with gone_cmp after it is built, and its _at cursor marks the next entry to
// emit. An entry pairs an older record's index with the newer record it goes before.
Anchored s_gone[kList], s_late[kList], s_sdie[kDying];
uint32_t s_ngone = 0, s_nlate = 0, s_nsdie = 0, s_gone_at = 0, s_late_at = 0, s_sdie_at = 0;
// Indexed by older record. A set byte means the record is already in s_late, so the full sweep in
// underlay leaves it out and it is not drawn twice.
uint8_t s_late_mark[kMaxPrims];
// Open-addressed table from vertex key to the lowest newer record that uses it. Key 0 marks an
// empty slot, and kFirst must stay a power of two because the probing wraps with a mask.
FirstEntry s_first[kFirst];
// Sequence number of the newer frame that s_gone and s_late were built for. It is set to 0 when
// the feature is off, so that switching it on again leads to a rebuild.
uint64_t s_gone_seq = 0;

// Bounds of the newer records, in the newer frame and moved into the older one.
struct Bounds {
    // In mark, bit 1 says the record may cover a held triangle and bit 2 says own is filled in.
    // old_valid says the same for old and old_pos together.
    uint8_t mark, old_valid;
    // Boxes in screen pixels, after the division by depth, stored as least x, least y, greatest x,
    // greatest y.
    float own[4], old[4];
    float old_pos[3][3];
};
Bounds s_lp[kMaxPrims];

// Tells whether the record was drawn into the frame's own drawing area, as opposed to some other
// area of video memory.
bool dominant(const SceneFrame& f, const ScenePrim& p) { return p.area_x == f.area_x && p.area_y == f.area_y; }
bool keyed(const ScenePrim& p) { return p.vertex_key[0] && p.vertex_key[1] && p.vertex_key[2]; }

// Folds the upper half of the key onto the lower to get the first slot: key 0x100000005 gives 1
// xor 5, slot 4. Entries are not removed singly, so meeting an empty slot proves the key is
// absent. The key must not be 0, since that would match an empty slot and return index 0.
int32_t first_find(uint64_t key) {
    uint32_t slot = uint32_t((key >> 32) ^ key) & (kFirst - 1);
    for (uint32_t n = 0; n < kFirst; ++n, slot = (slot + 1) & (kFirst - 1)) {
        if (s_first[slot].key == key) return int32_t(s_first[slot].index);
        if (s_first[slot].key == 0) return -1;
    }
    return -1;
}

// A key that is already present keeps its first index. build_lists adds records in rising order,
// so that index is the lowest one, which is what an anchor needs.
void first_add(uint64_t key, uint32_t index) {
    uint32_t slot = uint32_t((key >> 32) ^ key) & (kFirst - 1);
    for (uint32_t n = 0; n < kFirst; ++n, slot = (slot + 1) & (kFirst - 1)) {
        if (s_first[slot].key == key) return;
        if (s_first[slot].key == 0) {
            s_first[slot] = FirstEntry{key, index};
            return;
        }
    }
}

// A vertex's position in the other frame: its table entry, or the fit's map.
bool other_pos(const SceneFrame& f, uint64_t key, const float pos[3], const double* map, int map_valid, float out[3]) {
    const int32_t e = vertex_find(f, key);
    // A conflicting entry has no single position to offer, so it is treated like a missing one and
    // the map gets its turn.
    if (e >= 0 && f.vertex_state[e] != kVtxConflicting) {
        std::memcpy(out, f.vertex_pos[e], sizeof(float) * 3);
        return true;
    }
    // On failure out is left as it was, so callers must look at the result before using the
    // position.
    if (!map_valid) return false;
    rep_map(map, pos, out);
    return true;
}

// Positions are stored as screen coordinate times depth, with the depth third, so the triangle is
// clipped at depth 1 before dividing. Cutting a triangle with one plane can give four corners,
// hence the size of out.
bool bounds_of(const float tri[3][3], float b[4]) {
    ClipVertex in[3]{}, out[4];
    for (int k = 0; k < 3; ++k) in[k].x = tri[k][0], in[k].y = tri[k][1], in[k].w = tri[k][2];
    const int n = clip_near(in, 1.0f, out);
    if (n < 3) return false;
    // The box starts inside out. Should no coordinate on an axis be a number, it stays that way
    // and in_box rejects every point.
    b[0] = b[1] = 1e30f, b[2] = b[3] = -1e30f;
    for (int i = 0; i < n; ++i) {
        const float x = out[i].x / out[i].w, y = out[i].y / out[i].w;
        if (!std::isnan(x)) b[0] = std::min(b[0], x), b[2] = std::max(b[2], x);
        if (!std::isnan(y)) b[1] = std::min(b[1], y), b[3] = std::max(b[3], y);
    }
    return true;
}

// One past the last newer record of the main list: where the running anchor starts.
uint32_t after_main_list(const SceneFrame& nw) {
    uint32_t a = 0;
    for (uint32_t i = 0; i < nw.prim_count; ++i)
        if (nw.prims[i].list == nw.main_list) a = i + 1;
    return a;
}

// An opaque main-list polygon with a 3D position at all three corners and a real area. A blend
// below zero means no semi-transparency.
bool late_candidate(const SceneFrame& f, const ScenePrim& p) {
    return p.list == f.main_list && p.kind == kKindPoly && p.posed_mask == 7 && !p.degenerate && p.blend < 0;
}

// Fills s_lp for late_anchor, which reads it by newer record index, so this must run first for the
// same pair of frames.
void build_bounds(const SceneFrame& od, const SceneFrame& nw) {
    for (uint32_t i = 0; i < nw.prim_count; ++i) {
        const ScenePrim& p = nw.prims[i];
        Bounds& b = s_lp[i];
        // Cleared for every newer record, including the ones skipped below, so that nothing from
        // the previous pair is taken for valid.
        b.mark = 0, b.old_valid = 0;
        if (!late_candidate(nw, p)) continue;
        b.mark = 1;
        if (bounds_of(p.pos, b.own)) b.mark |= 2;
        bool all = true;
        for (int k = 0; k < 3 && all; ++k)
            all = other_pos(od, p.vertex_key[k], p.pos[k], s_rep.fwd, s_rep.valid, b.old_pos[k]);
        // The older box counts when all three corners were placed; a single corner without an
        // entry or a valid map leaves old_valid at 0.
        if (all && bounds_of(b.old_pos, b.old)) b.old_valid = 1;
    }
}

bool in_box(const float b[4], float x, float y) { return x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3]; }

// The first sample inside the box, or -1.
int sample_in(const float s[16], const float b[4]) {
    int32_t n;
    // The count is kept as integer bits inside the float array, so it is copied out and not
    // converted. An array of zeros reads as no samples.
    std::memcpy(&n, &s[15], 4);
    for (int i = 0; i < n; ++i)
        if (in_box(b, s[i], s[5 + i])) return i;
    return -1;
}

// Finds the lowest newer record below anchor that would cover the older triangle, judged at the
// newer positions or at the older ones. Without such a record it returns anchor itself, and -1
// when a corner of the triangle cannot be placed in the newer frame.
int32_t late_anchor(const ScenePrim& o, const SceneFrame& od, const SceneFrame& nw, uint32_t anchor) {
    float cur[3][3];
    for (int k = 0; k < 3; ++k) {
        const int32_t e = vertex_find(nw, o.vertex_key[k]);
        if (e >= 0 && nw.vertex_state[e] != kVtxConflicting) std::memcpy(cur[k], nw.vertex_pos[e], sizeof cur[k]);
        else if (s_rep.inverse_valid) rep_map(s_rep.inv, o.pos[k], cur[k]);
        else return -1;
    }
    float s_new[16] = {}, s_old[16] = {};
    const bool has_new = late_points(cur, s_new), has_old = late_points(o.pos, s_old);
    // Nothing precedes record 0, so there is nothing to search.
    if (anchor == 0) return 0;
    SceneModule& s = sc();
    int32_t found = int32_t(anchor);
    // The scan goes upward and stops at its first hit, because the held triangle has to be drawn
    // before the earliest record that covers it.
    for (uint32_t i = 0; i < anchor && i < nw.prim_count; ++i) {
        const Bounds& b = s_lp[i];
        if (!b.mark) continue;
        s.ph_scan.add();
        // The box test is a cheap rejection. late_covers needs a sample inside the triangle, so a
        // box holding none of them settles the question without clipping and dividing again.
        if (((b.mark & 2) && has_new && sample_in(s_new, b.own) >= 0 && late_covers(nw.prims[i].pos, s_new)) ||
            (b.old_valid && has_old && sample_in(s_old, b.old) >= 0 && late_covers(b.old_pos, s_old))) {
            found = int32_t(i);
            break;
        }
    }
    if (s.sw.late_check) {
        // The same search without the bounds tables, to catch a bounds fault.
        s.late_checked.add();
        int32_t again = int32_t(anchor);
        for (uint32_t i = 0; i < anchor && i < nw.prim_count && again == int32_t(anchor); ++i) {
            const ScenePrim& p = nw.prims[i];
            if (p.list != nw.main_list || p.kind != kKindPoly || p.posed_mask != 7 || p.degenerate || p.blend >= 0)
                continue;
            if (has_new && late_covers(p.pos, s_new)) {
                again = int32_t(i);
                break;
            }
            float prev[3][3];
            bool ok = true;
            for (int k = 0; k < 3 && ok; ++k) {
                const int32_t e = vertex_find(od, p.vertex_key[k]);
                if (e >= 0 && od.vertex_state[e] != kVtxConflicting)
                    std::memcpy(prev[k], od.vertex_pos[e], sizeof prev[k]);
                else if (s_rep.valid) rep_map(s_rep.fwd, p.pos[k], prev[k]);
                else ok = false;
            }
            if (ok && has_old && late_covers(prev, s_old)) again = int32_t(i);
        }
        // The second search feeds a counter and nothing else; the anchor returned is still the one
        // found with the boxes.
        if (again != found) s.late_differ.add();
    }
    return found;
}

// Builds the moving list and then the held list for one pair of frames. A record with no hold bits
// can enter the first and one with all three the second, so no record is in both.
void build_lists(const SceneFrame& od, const SceneFrame& nw) {
    SceneModule& s = sc();
    s.gn[0].add();
    // The set has to hold the newer frame's triangles before triset_has can tell which older ones
    // are still drawn.
    triset_build(nw);
    std::memset(s_first, 0, sizeof s_first);
    for (uint32_t i = 0; i < nw.prim_count; ++i) {
        const ScenePrim& p = nw.prims[i];
        if (!dominant(nw, p) || p.list != nw.main_list || p.posed_mask != 7) continue;
        // Corners without a key are passed over, since key 0 stands for an empty slot in the
        // table.
        for (uint64_t k : p.vertex_key)
            if (k) first_add(k, i);
    }
    s_ngone = 0;
    const bool rotation = s.sw.spin_on && (s.sw.spin_rebuild || s.sw.spin_hold);
    for (uint32_t i = 0; i < od.prim_count && s_ngone < kList; ++i) {
        const ScenePrim& o = od.prims[i];
        // The triangle must be opaque, fully posed and keyed, with none of the near, wide,
        // projected or oversize cases, because gone_emit interpolates and divides its corners
        // without clipping them in depth.
        if (!dominant(od, o) || o.list != od.main_list || o.kind != kKindPoly || o.posed_mask != 7 || o.hold_mask ||
            !keyed(o) || o.oversize || o.degenerate || o.projected || o.near_mask || o.wide || o.blend >= 0)
            continue;
        if (triset_has(tri_key(o), nullptr)) continue;
        if (rotation) {
            const SpinGroup* g = spin_of(o.object);
            // With rotation handling on, a triangle whose spin group is marked dropped is left out
            // of this list.
            if (g && g->dropped) continue;
        }
        int32_t anchor = -1;
        // The anchor is the earliest newer record sharing a vertex. If the corners are first used
        // at records 40 and 12 and the third is not used, the anchor is 12.
        for (uint64_t k : o.vertex_key) {
            const int32_t f = first_find(k);
            if (f >= 0 && (anchor < 0 || f < anchor)) anchor = f;
        }
        // None of the vertices lives on in the newer main list, so there is nothing to move
        // toward; the triangle is only counted.
        if (anchor < 0) {
            s.gn[4].add();
            continue;
        }
        s_gone[s_ngone++] = Anchored{i, uint32_t(anchor)};
    }
    // vanish_before stops at the first entry whose anchor lies ahead, so an unsorted list would
    // hold back entries that are due.
    std::sort(s_gone, s_gone + s_ngone, gone_cmp);
    s.ngone.store(s_ngone, std::memory_order_relaxed);

    build_bounds(od, nw);
    std::memset(s_late_mark, 0, sizeof s_late_mark);
    s_nlate = 0;
    // running is the newer index of the nearest later older record that is still drawn. The walk
    // goes backward to keep it current: if older record 8 is gone and record 9 is now newer record
    // 30, record 8 starts with anchor 30.
    uint32_t running = after_main_list(nw);
    for (uint32_t j = od.prim_count; j-- > 0 && s_nlate < kList;) {
        const ScenePrim& o = od.prims[j];
        if (o.list != od.main_list || !keyed(o)) continue;
        uint32_t at = 0;
        if (triset_has(tri_key(o), &at)) {
            // Only a match inside the newer main list moves the anchor; one in another list says
            // nothing about the order here.
            if (nw.prims[at].list == nw.main_list) running = at;
            continue;
        }
        // All three corners must be held, and an oversize triangle is accepted only if it is a
        // projected one.
        if (!dominant(od, o) || o.kind != kKindPoly || o.posed_mask != 7 || o.degenerate || o.blend >= 0 ||
            o.hold_mask != 7 || (o.oversize && !o.projected))
            continue;
        // running is an upper limit. late_anchor may pull the triangle further forward, to before
        // a record that would cover it.
        const int32_t a = late_anchor(o, od, nw, running);
        if (a < 0) continue;
        s_late[s_nlate++] = Anchored{j, uint32_t(a)};
        s_late_mark[j] = 1;
    }
    std::sort(s_late, s_late + s_nlate, gone_cmp);
}

// Uses the same backward walk as the held list, but takes in every list of the frame and does not
// search for covering records.
void build_dying(const SceneFrame& od, const SceneFrame& nw) {
    triset_build(nw);
    s_nsdie = 0;
    uint32_t running = after_main_list(nw);
    for (uint32_t j = od.prim_count; j-- > 0 && s_nsdie < kDying;) {
        const ScenePrim& o = od.prims[j];
        if (!dominant(od, o) || !keyed(o)) continue;
        uint32_t at = 0;
        if (triset_has(tri_key(o), &at)) {
            // Lists are compared by their distance from the main list, since its number can differ
            // between frames. With main list 2 in the older frame and 3 in the newer, older list 3
            // pairs with newer list 4.
            if (nw.prims[at].list - nw.main_list == o.list - od.main_list) running = at;
            continue;
        }
        // All three corners must carry flags, and at least one of them must have bit 4. The anchor
        // may be one past the last main-list record, in which case vanish_rest can pick the entry
        // up.
        if (o.flag_mask == 7 && (o.flags_or & 4) && o.posed_mask == 7 && !o.degenerate)
            s_sdie[s_nsdie++] = Anchored{j, running};
    }
    std::sort(s_sdie, s_sdie + s_nsdie, gone_cmp);
}

// Twice the signed area, so the sign tells the winding: (0,0), (4,0), (0,4) gives 16, and swapping
// two corners gives -16.
float area2(const float x[3], const float y[3]) {
    return (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
}

void colours(const ScenePrim& p, float scale, float rgb[3][3]) {
    const bool textured = p.tex_kind != 0;
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = (p.colour[k] >> (8 * c)) & 0xFF;
            // Untextured colours lose their low three bits, so 255 becomes 248 and comes out as
            // about 0.973 before scaling. Textured ones keep all eight.
            rgb[k][c] = float(textured ? v : (v & 0xF8)) / 255.0f * scale;
        }
}

// Moves one triangle from its older corners toward where the same vertices are in the newer frame,
// by g.alpha. It returns n unchanged if the triangle cannot be drawn and n + 1 if it was emitted.
uint32_t gone_emit(const OutGeo& g, const Anchored& e, uint32_t n) {
    SceneModule& s = sc();
    const SceneFrame& od = *g.od;
    const SceneFrame& nw = *g.nw;
    const ScenePrim& o = od.prims[e.old_index];
    const ScenePrim& a = nw.prims[e.anchor];
    s.gn[1].add();
    float sx[3], sy[3], ox[3], oy[3], w[3];
    for (int k = 0; k < 3; ++k) {
        const int32_t v = vertex_find(nw, o.vertex_key[k]);
        // One shared vertex was enough to enter the list, but drawing needs all three.
        if (v < 0 || nw.vertex_state[v] == kVtxConflicting) {
            s.gn[5].add();
            return n;
        }
        float X = nw.vertex_pos[v][0], Y = nw.vertex_pos[v][1];
        const float W = nw.vertex_pos[v][2];
        // The position is moved from the vertex's own drawing offset to the anchor's. It is still
        // multiplied by depth, so the shift is too: at depth 100 an offset difference of 8 adds
        // 800, which is 8 pixels after the division.
        if (nw.vertex_ofs_x[v] != kNoOffset)
            X += W * float(nw.vertex_ofs_x[v] - a.ofs_x), Y += W * float(nw.vertex_ofs_y[v] - a.ofs_y);
        const float wo = o.pos[k][2];
        // Depth and the multiplied coordinates are blended separately and divided afterwards,
        // which keeps the motion right in perspective. From depth 100 to 200 at alpha 0.25 this
        // gives 125.
        const float wi = float(double(wo) + double(W - wo) * g.alpha);
        // Both depths are used as divisors below, and the blended one must also stay at or beyond
        // the triangle's own near limit max_m.
        if (wo < 1.0f || wi < std::max(o.max_m, 1.0f)) {
            s.gn[5].add();
            return n;
        }
        const float xo = o.pos[k][0] + wo * float(o.ofs_x - a.ofs_x), yo = o.pos[k][1] + wo * float(o.ofs_y - a.ofs_y);
        const float xi = float(double(xo) + double(X - xo) * g.alpha),
                    yi = float(double(yo) + double(Y - yo) * g.alpha);
        sx[k] = xi / wi, sy[k] = yi / wi, w[k] = wi;
        ox[k] = o.pos[k][0] / wo, oy[k] = o.pos[k][1] / wo;
    }
    // A product of zero or less means the blended triangle has collapsed or turned over compared
    // with the older one, so it is dropped.
    if (area2(sx, sy) * area2(ox, oy) <= 0) {
        s.gn[3].add();
        return n;
    }
    float uv[6];
    PgpuState m = out_material(o, nw, s.persp, uv);
    uint8_t edge = 0;
    if (!out_clip(g, o, g.row, &edge, m)) return n;
    uint32_t mark = presentation_mark(o);
    // Bit 4 goes on when the triangle is not to be drawn with perspective; the other emitters here
    // set it for the same case.
    if (!(o.posed_mask == 7 && s.persp && (!o.any_hold || s.sw.aff_persp))) mark |= 4;
    if (o.depth_mode) {
        mark |= o.depth_mode;
        s.pv[PV_DEPTH].add();
    }
    float rgb[3][3];
    colours(o, 1.0f, rgb);
    // With this switch on, the triangle is painted plain green without texture or blending;
    // underlay uses blue, so the two can be told apart on screen.
    if (s.sw.hl) {
        m.mode &= ~uint32_t(kPgpuTextured), m.semi = -1;
        for (auto& c : rgb) c[0] = 0, c[1] = 1, c[2] = 0;
    }
    double x[3], y[3], q[3];
    float z[3];
    for (int k = 0; k < 3; ++k) {
        // The anchor's offsets are added back because the corners were brought into its frame of
        // reference above.
        x[k] = sx[k] + a.ofs_x + g.x_origin, y[k] = sy[k] + a.ofs_y + g.row, q[k] = 1.0 / w[k];
        // In mode 0x20 the recorded depth is shifted by as much as the corner moved: with w 120,
        // older depth 100 and recorded depth 103 the result is 123, and it is kept at 1 or more.
        z[k] = o.depth_mode == 0x20 ? std::max(w[k] - o.pos[k][2] + o.depth[k], 1.0f) : w[k];
    }
    // The upper half of the tag tells the sources apart: 1 for underlay, 3 here, 4 for fading
    // sprites and 5 for held overlays. The lower half is the older record's index.
    out_emit(n, uint64_t(3) << 32 | e.old_index, m, mark, x, y, q, z, uv, rgb, 0);
    s.gn[2].add();
    return n + 1;
}

// The sprite stays where the older frame had it and only its colour changes, scaled by 1 - alpha:
// at alpha 0.25 it is drawn at three quarters strength.
uint32_t sprite_die_emit(const OutGeo& g, const Anchored& e, uint32_t n) {
    SceneModule& s = sc();
    const ScenePrim& p = g.od->prims[e.old_index];
    for (int k = 0; k < 3; ++k)
        if (p.pos[k][2] < 1.0f) return n;
    float uv[6];
    PgpuState m = out_material(p, *g.nw, s.persp, uv);
    uint8_t edge = 0;
    if (!out_clip(g, p, g.row, &edge, m)) return n;
    const bool persp =
        s.persp && (!p.any_hold || s.sw.aff_persp) && (p.tex_kind != 1 || p.projected || p.precise_words);
    float rgb[3][3];
    colours(p, float(1 - g.alpha), rgb);
    double x[3], y[3], q[3];
    float w[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = p.pos[k][0] / p.pos[k][2] + p.ofs_x + g.x_origin, y[k] = p.pos[k][1] / p.pos[k][2] + p.ofs_y + g.row;
        q[k] = 1.0 / p.pos[k][2], w[k] = p.pos[k][2];
    }
    out_emit(n, uint64_t(4) << 32 | e.old_index, m, presentation_mark(p) | (persp ? 0 : 4), x, y, q, w, uv, rgb, 0);
    s.sprs[7].add();
    return n + 1;
}

}  // namespace

namespace sm {

// Ties on the anchor go to the lower older index, which keeps the older frame's own draw order
// among entries placed before the same record.
bool gone_cmp(const Anchored& a, const Anchored& b) {
    return a.anchor != b.anchor ? a.anchor < b.anchor : a.old_index < b.old_index;
}

// Writes up to five samples: x in s[0..4], y in s[5..9], depth in s[10..14] and the count as
// integer bits in s[15]. For screen corners (0,0), (6,0), (0,6) at equal depth they are (2,2),
// (1,1), (4,1) and (1,4).
int late_points(const float tri[3][3], float s[16]) {
    ClipVertex in[3]{}, out[4];
    for (int k = 0; k < 3; ++k) in[k].x = tri[k][0], in[k].y = tri[k][1], in[k].w = tri[k][2];
    const int32_t n = clip_near(in, 1.0f, out);
    int32_t count = 0;
    // The zero count is stored before the early return, so a triangle that is clipped away leaves
    // an array that reads as empty.
    std::memcpy(&s[15], &count, 4);
    if (n < 3) return 0;
    float cx = 0, cy = 0, cw = 0;
    for (int i = 0; i < n; ++i) cx += out[i].x / float(n), cy += out[i].y / float(n), cw += out[i].w / float(n);
    s[0] = cx / cw, s[5] = cy / cw, s[10] = cw;
    for (int i = 0; i < n; ++i) {
        // Halfway between centre and corner lies inside the triangle, so a neighbour that merely
        // shares an edge does not count as covering it.
        const float mx = (out[i].x + cx) / 2, my = (out[i].y + cy) / 2, mw = (out[i].w + cw) / 2;
        s[1 + i] = mx / mw, s[6 + i] = my / mw, s[11 + i] = mw;
    }
    count = n + 1;
    std::memcpy(&s[15], &count, 4);
    return 1;
}

// Returns 1 if the triangle lies over at least one sample and is not clearly behind it. The
// samples must come from late_points in the same frame of reference.
int late_covers(const float tri[3][3], const float s[16]) {
    ClipVertex in[3]{}, out[4];
    for (int k = 0; k < 3; ++k) in[k].x = tri[k][0], in[k].y = tri[k][1], in[k].w = tri[k][2];
    const int n = clip_near(in, 1.0f, out);
    if (n < 3) return 0;
    int32_t count;
    std::memcpy(&count, &s[15], 4);
    for (int f = 1; f + 1 < n; ++f) {
        const ClipVertex* c[3] = {&out[0], &out[f], &out[f + 1]};
        float x[3], y[3];
        for (int k = 0; k < 3; ++k) x[k] = c[k]->x / c[k]->w, y[k] = c[k]->y / c[k]->w;
        const float d = (y[1] - y[2]) * (x[0] - x[2]) + (x[2] - x[1]) * (y[0] - y[2]);
        // A sliver with next to no area is skipped, as d is the divisor for the weights below.
        if (std::fabs(d) < 1e-6f) continue;
        for (int i = 0; i < count; ++i) {
            const float sx = s[i], sy = s[5 + i];
            const float l0 = ((y[1] - y[2]) * (sx - x[2]) + (x[2] - x[1]) * (sy - y[2])) / d;
            const float l1 = ((y[2] - y[0]) * (sx - x[2]) + (x[0] - x[2]) * (sy - y[2])) / d;
            const float l2 = 1 - l0 - l1;
            if (l0 < 0 || l1 < 0 || l2 < 0) continue;
            // The reciprocal of depth is linear on screen, so the weighted sum is one over the
            // triangle's depth at the sample. The 1.1 lets it lie a little behind: for a sample at
            // depth 100, a triangle at 105 gives 1.05 and covers, one at 112 gives 0.98 and does
            // not.
            if ((l0 / c[0]->w + l1 / c[1]->w + l2 / c[2]->w) * s[10 + i] * 1.1f > 1) return 1;
        }
    }
    return 0;
}

// Recognises a blended, untextured polygon or sprite of one colour, with no 3D position, that is
// large compared with the clip rectangle.
bool fade_overlay(const SceneFrame& f, const ScenePrim& p) {
    if (!dominant(f, p) || p.tex_kind || p.posed_mask || p.blend < 0 || (p.kind != kKindPoly && p.kind != kKindSprite))
        return false;
    if (p.colour[0] != p.colour[1] || p.colour[1] != p.colour[2] || p.clip_x1 < p.clip_x0 || p.clip_y1 < p.clip_y0)
        return false;
    const int32_t ex = std::max({p.x[0], p.x[1], p.x[2]}) - std::min({p.x[0], p.x[1], p.x[2]});
    const int32_t ey = std::max({p.y[0], p.y[1], p.y[2]}) - std::min({p.y[0], p.y[1], p.y[2]});
    // Each half of a rectangle has the full extent of the whole. For a clip from 0 to 319 the
    // triangle must be at least 160 wide, as 319 is below 320 but not below 318.
    return p.clip_x1 - p.clip_x0 < 2 * ex && p.clip_y1 - p.clip_y0 < 2 * ey;
}

// Call this before the walk over the newer records. The cursors are rewound on every call, so the
// same lists can serve several in-between pictures of one pair.
void vanish_prepare(const SceneFrame& od, const SceneFrame& nw) {
    SceneModule& s = sc();
    s_gone_at = s_late_at = s_sdie_at = 0;
    if (!s.sw.gone_on) {
        s_ngone = s_nlate = 0;
        s_gone_seq = 0;
        // Without a held list the marks must go too, or the full sweep in underlay would skip
        // records that nothing else draws.
        std::memset(s_late_mark, 0, sizeof s_late_mark);
    } else {
        const uint64_t ns = nw.seq.load(std::memory_order_acquire);
        // The moving and held lists depend on the pair and not on alpha, so they are rebuilt when
        // the newer frame's number changes. The fading list below is rebuilt on each call.
        if (ns != s_gone_seq) {
            s_gone_seq = ns;
            build_lists(od, nw);
            s.ph_late.add(s_nlate), s.ph_gone.add(s_ngone);
        }
    }
    s_nsdie = 0;
    if (s.sw.sprite_on) build_dying(od, nw);
}

// Hands out a pointer to the static list, not a copy; its content changes with the next
// vanish_prepare.
uint32_t dying_list(const Anchored** out) {
    *out = s_sdie;
    return s_nsdie;
}

// Emits what is anchored at or before newer record i and returns the new output count. The cursors
// only move forward, so i must not fall between calls. An entry that finds the output full is
// passed over, not kept for later.
uint32_t vanish_before(const OutGeo& g, uint32_t i, bool late_open, uint32_t n) {
    while (s_gone_at < s_ngone && s_gone[s_gone_at].anchor <= i) {
        if (n + 1 <= kMaxPrims) n = gone_emit(g, s_gone[s_gone_at], n);
        ++s_gone_at;
    }
    while (s_sdie_at < s_nsdie && s_sdie[s_sdie_at].anchor <= i) {
        if (n + 1 <= kMaxPrims) n = sprite_die_emit(g, s_sdie[s_sdie_at], n);
        ++s_sdie_at;
    }
    // While late_open is false the held triangles wait, and they go out with the first call that
    // allows them. Two free places are asked for because near clipping can turn one triangle into
    // two.
    while (late_open && s_late_at < s_nlate && s_late[s_late_at].anchor <= i) {
        if (n + 2 <= kMaxPrims) n = underlay(g, n, int32_t(s_late[s_late_at].old_index));
        ++s_late_at;
    }
    return n;
}

// Starting anchors can lie one past the main list, so these two lists may still have entries after
// the last record. The moving list is not drained here, as its anchors are indices of real newer
// records.
uint32_t vanish_rest(const OutGeo& g, uint32_t n) {
    for (; s_sdie_at < s_nsdie; ++s_sdie_at)
        if (n + 1 <= kMaxPrims) n = sprite_die_emit(g, s_sdie[s_sdie_at], n);
    for (; s_late_at < s_nlate; ++s_late_at)
        if (n + 2 <= kMaxPrims) n = underlay(g, n, int32_t(s_late[s_late_at].old_index));
    return n;
}

// A negative record sweeps all older records except the marked ones; otherwise just that one is
// tried. Each accepted triangle is moved by alpha and clipped, and the new output count is
// returned.
uint32_t underlay(const OutGeo& g, uint32_t n, int32_t record) {
    SceneModule& s = sc();
    if (!s.sw.under_on) return n;
    const SceneFrame& od = *g.od;
    const SceneFrame& nw = *g.nw;
    triset_build(nw);
    if (record < 0) s.under[0].add();
    // A call may use half of the room the newer frame leaves: with 1000 places to spare, it stops
    // 500 past n.
    const uint32_t limit = n + (kMaxPrims - nw.prim_count) / 2;
    const uint32_t first = uint32_t(std::max(record, 0));
    const uint32_t last = record < 0 ? od.prim_count : std::min(od.prim_count, first + 1);
    for (uint32_t i = first; i < last && n < limit; ++i) {
        const ScenePrim& p = od.prims[i];
        if (record < 0 && s_late_mark[i]) continue;
        if (!dominant(od, p) || p.list != od.main_list || p.kind != kKindPoly || !p.posed_mask || p.degenerate ||
            p.blend >= 0 || (p.oversize && !p.projected))
            continue;
        // A corner with a key must have its hold bit. One without a key does not count against the
        // triangle.
        bool held = true;
        for (int k = 0; k < 3; ++k)
            if (p.vertex_key[k] && !(p.hold_mask & (1u << k))) held = false;
        if (!held || (keyed(p) && triset_has(tri_key(p), nullptr))) continue;
        if (s.sw.spin_under && spin_of(p.object)) {
            s.spins_ctr[8].add();
            continue;
        }
        ClipVertex cv[12]{};
        bool too_near = false;
        // With all corners posed the motion is worked out in 3D, by blending the multiplied
        // coordinates as gone_emit does. A corner without an entry in the newer frame falls back
        // on the inverse map.
        if (p.posed_mask == 7) {
            bool ok = true;
            for (int k = 0; k < 3 && ok; ++k) {
                float cur[3];
                ok = other_pos(nw, p.vertex_key[k], p.pos[k], s_rep.inv, s_rep.inverse_valid, cur);
                if (!ok) break;
                cv[k].x = float(double(p.pos[k][0]) + double(cur[0] - p.pos[k][0]) * g.alpha);
                cv[k].y = float(double(p.pos[k][1]) + double(cur[1] - p.pos[k][1]) * g.alpha);
                cv[k].w = float(double(p.pos[k][2]) + double(cur[2] - p.pos[k][2]) * g.alpha);
                if (cv[k].w < std::max(p.max_m, 16.0f)) too_near = true;
            }
            if (!ok) {
                s.under[2].add();
                continue;
            }
        } else {
            // With only some corners posed the triangle is moved flat on screen, by a pixel shift
            // found for each corner.
            float dx[3], dy[3];
            bool has[3] = {};
            int found = 0;
            for (int k = 0; k < 3; ++k) {
                const int32_t e = p.vertex_key[k] ? vertex_find(nw, p.vertex_key[k]) : -1;
                if (e >= 0 && nw.vertex_state[e] != kVtxConflicting && !std::isnan(nw.vertex_drawn_x[e]) &&
                    nw.vertex_ofs_x[e] != kNoOffset) {
                    // Both drawn positions have their drawing offsets added first, so a change of
                    // offset between the frames counts as part of the shift.
                    dx[k] = nw.vertex_drawn_x[e] + nw.vertex_ofs_x[e] - (p.drawn_x[k] + p.ofs_x);
                    dy[k] = nw.vertex_drawn_y[e] + nw.vertex_ofs_y[e] - (p.drawn_y[k] + p.ofs_y);
                    has[k] = true;
                } else if ((p.posed_mask & (1u << k)) && p.pos[k][2] > 16 && s_rep.inverse_valid) {
                    float m[3];
                    rep_map(s_rep.inv, p.pos[k], m);
                    // Both depths must be above 16 before the map's shift is used, which keeps a
                    // corner near the camera from throwing the triangle far across the screen.
                    if (m[2] > 16.000000953674316f) {
                        dx[k] = m[0] / m[2] - p.pos[k][0] / p.pos[k][2],
                        dy[k] = m[1] / m[2] - p.pos[k][1] / p.pos[k][2];
                        has[k] = true;
                    }
                }
                found += has[k];
            }
            if (!found) {
                s.under[2].add();
                continue;
            }
            float mx = 0, my = 0;
            for (int k = 0; k < 3; ++k)
                if (has[k]) mx += dx[k] / float(found), my += dy[k] / float(found);
            for (int k = 0; k < 3; ++k) {
                // A corner without a shift of its own takes the mean of the others: with shifts of
                // 4 and 8 pixels the third moves by 6.
                if (!has[k]) dx[k] = mx, dy[k] = my;
                cv[k].x = p.drawn_x[k] + float(g.alpha) * dx[k], cv[k].y = p.drawn_y[k] + float(g.alpha) * dy[k];
                cv[k].w = 1;
            }
        }
        const bool clip = p.posed_mask == 7 && p.max_m > 0 && (too_near || p.projected);
        // A triangle that comes too near is kept only if it can be clipped, which takes three
        // posed corners and a near limit above zero.
        if (too_near && !clip) continue;
        PgpuState m{};
        float uv[6];
        m = out_material(p, nw, p.posed_mask == 7 && s.persp && (!p.any_hold || s.sw.aff_persp), uv);
        int32_t x0 = g.x_origin + p.clip_x0, x1 = g.x_origin + p.clip_x1;
        // Shape 3 is a memory fill, whose rectangle is kept as it is even when the picture is
        // widened.
        if (g.wide_w > 0 && p.shape != 3) wide_clip_x(p.clip_x0, p.clip_x1, g.x_origin, g.x_lo, g.x_hi, &x0, &x1);
        x0 = std::max(x0, g.x_lo), x1 = std::min(x1, g.x_hi);
        const int32_t y0 = g.row + std::max<int32_t>(p.clip_y0, 0);
        // Clip limits are inclusive, so the last row of the picture is row + height - 1.
        const int32_t y1 = p.clip_y1 < g.height ? g.row + p.clip_y1 : g.row + g.height - 1;
        if (x0 > x1 || y0 > y1) continue;
        m.area_x0 = int16_t(x0), m.area_y0 = int16_t(y0), m.area_x1 = int16_t(x1), m.area_y1 = int16_t(y1);
        const bool persp = p.posed_mask == 7 && s.persp && (!p.any_hold || s.sw.aff_persp);
        float rgb[3][3];
        colours(p, 1.0f, rgb);
        for (int k = 0; k < 3; ++k) {
            cv[k].u = uv[2 * k], cv[k].v = uv[2 * k + 1];
            cv[k].r = s.sw.hl ? 0 : rgb[k][0], cv[k].g = s.sw.hl ? 0 : rgb[k][1], cv[k].b = s.sw.hl ? 1 : rgb[k][2];
            cv[k].tag = 'L';
        }
        if (s.sw.hl) m.mode &= ~uint32_t(kPgpuTextured), m.semi = -1;
        ClipVertex poly[12];
        int count = 3;
        if (clip) count = clip_near(cv, p.max_m, poly);
        else std::copy(cv, cv + 3, poly);
        const bool screen = p.posed_mask != 7;
        // Clipping leaves a convex polygon, drawn as a fan: four corners give (0,1,2) and (0,2,3),
        // and fewer than three give nothing.
        for (int f = 1; f + 1 < count && n < limit; ++f) {
            const ClipVertex* c[3] = {&poly[0], &poly[f], &poly[f + 1]};
            double x[3], y[3], q[3];
            float w[3] = {}, tuv[6], col[3][3];
            for (int k = 0; k < 3; ++k) {
                // Partly posed corners are already in pixels, so they are divided by 1.
                const float W = screen ? 1.0f : c[k]->w;
                x[k] = double(c[k]->x / W + p.ofs_x + g.x_origin), y[k] = double(c[k]->y / W + p.ofs_y + g.row);
                q[k] = 1.0 / double(W);
                tuv[2 * k] = c[k]->u, tuv[2 * k + 1] = c[k]->v;
                col[k][0] = c[k]->r, col[k][1] = c[k]->g, col[k][2] = c[k]->b;
            }
            out_emit(n, uint64_t(1) << 32 | i, m, presentation_mark(p) | (persp ? 0 : 4), x, y, q, w, tuv, col, 0);
            ++n;
            s.under[1].add();
        }
    }
    return n;
}

// One overlay found in the newer frame is enough to leave the older ones out, as both together
// would darken or lighten the picture twice.
uint32_t held_fades(const OutGeo& g, uint32_t n) {
    SceneModule& s = sc();
    const SceneFrame& od = *g.od;
    const SceneFrame& nw = *g.nw;
    for (uint32_t i = 0; i < nw.prim_count; ++i)
        if (fade_overlay(nw, nw.prims[i])) return n;
    for (uint32_t i = 0; i < od.prim_count && n < kMaxPrims; ++i) {
        const ScenePrim& p = od.prims[i];
        if (!fade_overlay(od, p)) continue;
        float uv[6];
        PgpuState m = out_material(p, nw, s.persp, uv);
        uint8_t edge = 0;
        if (!out_clip(g, p, g.row, &edge, m)) continue;
        float rgb[3][3];
        colours(p, 1.0f, rgb);
        // Overlays are flat, so the integer packet coordinates are used with a constant 1 and no
        // motion or change of strength.
        double x[3], y[3], q[3] = {1, 1, 1};
        float w[3];
        for (int k = 0; k < 3; ++k)
            x[k] = p.x[k] + p.ofs_x + g.x_origin, y[k] = p.y[k] + p.ofs_y + g.row, w[k] = p.depth[k];
        out_emit(n++, uint64_t(5) << 32 | i, m, presentation_mark(p) | 4, x, y, q, w, uv, rgb, 0);
        s.fade[3].add();
    }
    return n;
}

}  // namespace sm
