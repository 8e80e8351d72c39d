// Correspondence between the frame on screen (prev) and the next one (cur):
// where a vertex of cur was in prev, found through the triangle that holds
// the same keys, prev's vertex table, the parents of a subdivided vertex or
// the camera reprojection, and the best partner of a primitive without keys.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mods/builtin/smooth/sm_inbetween.h"

using namespace sm;

namespace {

// A key of 0 marks a free slot, which works because tri_key turns a hash of 0 into 1. An index of
// -1 marks a key that more than one triangle of the frame carries.
struct OtriEntry {
    uint64_t key;
    int32_t index;
};

// Both tables use linear probing over 65,536 slots, and the seq beside each names the frame it was
// filled from. s_triset_idx is not cleared on a rebuild, so an entry means something only where
// s_triset holds a key.
OtriEntry s_otri[65536];
uint64_t s_otri_seq = 0;
uint64_t s_triset[65536];
uint32_t s_triset_idx[65536];
uint64_t s_triset_seq = 0;
uint32_t s_cand[2048];
uint32_t s_ncand = 0;

bool dominant(const SceneFrame& f, const ScenePrim& p) { return p.area_x == f.area_x && p.area_y == f.area_y; }
bool keyed(const ScenePrim& p) { return p.vertex_key[0] && p.vertex_key[1] && p.vertex_key[2]; }
int sign(int32_t v) { return (v > 0) - (v < 0); }

// Positions are homogeneous, so a shift in pixels has to be multiplied by w. With w = 200 and dx =
// 4 the sum grows by 800, and x / w by exactly 4.
void add_offset(float out[3], int32_t dx, int32_t dy) {
    out[0] += out[2] * float(dx);
    out[1] += out[2] * float(dy);
}

struct Run {
    uint32_t first, length;
};
Run s_old_runs[1024], s_new_runs[1024];
// Indexed by primitive of cur and written for the lines in its recorded runs alone. Other entries
// keep old values, which is why line_partner checks the kind first.
int32_t s_line_old[kMaxPrims];

// Runs of consecutive lines of one list, at most 1,024.
uint32_t line_runs(const SceneFrame& f, Run* runs) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < f.prim_count && n < 1024;) {
        if (f.prims[i].kind != kKindLine) {
            ++i;
            continue;
        }
        uint32_t j = i + 1;
        while (j < f.prim_count && f.prims[j].kind == kKindLine && f.prims[j].list == f.prims[i].list) ++j;
        runs[n++] = Run{i, j - i};
        i = j;
    }
    return n;
}

bool same_line_look(const ScenePrim& o, const ScenePrim& p) {
    if (o.list != p.list || o.kind != p.kind || o.tex_kind != p.tex_kind || o.blend != p.blend) return false;
    if (o.tex_kind &&
        (o.tpage != p.tpage || o.clut_x != p.clut_x || o.clut_y != p.clut_y || std::memcmp(o.u, p.u, 3) != 0 ||
         std::memcmp(o.v, p.v, 3) != 0))
        return false;
    // Only the direction of the edges out of corner 0 has to agree, not their length. An edge of 5
    // matches one of 1, but not one of 0 or -5, since sign tells all three cases apart.
    const int32_t dp[4] = {p.x[1] - p.x[0], p.y[1] - p.y[0], p.x[2] - p.x[0], p.y[2] - p.y[0]};
    const int32_t dq[4] = {o.x[1] - o.x[0], o.y[1] - o.y[0], o.x[2] - o.x[0], o.y[2] - o.y[0]};
    for (int i = 0; i < 4; ++i)
        if (sign(dp[i]) != sign(dq[i])) return false;
    return true;
}

}  // namespace

namespace sm {

// Sorting the keys first gives the same result for any order of the corners, so a triangle that
// starts at another corner or is wound the other way is still found.
uint64_t tri_key(const ScenePrim& p) {
    uint64_t k[3] = {p.vertex_key[0], p.vertex_key[1], p.vertex_key[2]};
    std::sort(k, k + 3);
    uint64_t h = 0x5F3759DFull;
    for (uint64_t v : k) h = mix(hc(h, v));
    return h ? h : 1;
}

void otri_build(const SceneFrame& prev) {
    const uint64_t seq = prev.seq.load(std::memory_order_acquire);
    if (s_otri_seq == seq) return;
    s_otri_seq = seq;
    std::memset(s_otri, 0, sizeof s_otri);
    for (uint32_t i = 0; i < prev.prim_count; ++i) {
        const ScenePrim& p = prev.prims[i];
        // Only triangles in the frame's main drawing area with all three posed bits set enter the
        // table. A hit in otri_find can therefore be read for the position of each corner.
        if (!dominant(prev, p) || p.posed_mask != 7 || !keyed(p)) continue;
        const uint64_t h = tri_key(p);
        uint32_t slot = fold16(h);
        for (uint32_t n = 0; n < 65536; ++n, slot = (slot + 1) & 0xFFFF) {
            if (s_otri[slot].key == 0) {
                s_otri[slot] = OtriEntry{h, int32_t(i)};
                break;
            }
            // Two triangles with one key can't be told apart, so neither may serve as the match.
            // The slot stays occupied: freeing it would cut the probe chain for later keys and let
            // a third copy enter as if it were unique.
            if (s_otri[slot].key == h) {
                s_otri[slot].index = -1;
                break;
            }
        }
    }
}

// Answers only for the frame otri_build last ran on; with any other prev it finds nothing. Null
// also covers a primitive lacking a key and a key held by several triangles.
const ScenePrim* otri_find(const SceneFrame& prev, const ScenePrim& p) {
    if (s_otri_seq != prev.seq.load(std::memory_order_acquire) || !keyed(p)) return nullptr;
    const uint64_t h = tri_key(p);
    uint32_t slot = fold16(h);
    for (uint32_t n = 0; n < 65536; ++n, slot = (slot + 1) & 0xFFFF) {
        if (s_otri[slot].key == 0) return nullptr;
        if (s_otri[slot].key == h) return s_otri[slot].index < 0 ? nullptr : &prev.prims[s_otri[slot].index];
    }
    return nullptr;
}

// Unlike otri_build this takes keyed primitives from every drawing area, whatever their posed
// mask, and on a repeated key keeps the first primitive's index.
void triset_build(const SceneFrame& cur) {
    const uint64_t seq = cur.seq.load(std::memory_order_acquire);
    if (s_triset_seq == seq) return;
    s_triset_seq = seq;
    std::memset(s_triset, 0, sizeof s_triset);
    for (uint32_t i = 0; i < cur.prim_count; ++i) {
        const ScenePrim& p = cur.prims[i];
        if (!keyed(p)) continue;
        const uint64_t h = tri_key(p);
        uint32_t slot = uint32_t(h) & 0xFFFF;
        for (uint32_t n = 0; n < 65536; ++n, slot = (slot + 1) & 0xFFFF) {
            if (s_triset[slot] == 0) {
                s_triset[slot] = h;
                s_triset_idx[slot] = i;
                break;
            }
            if (s_triset[slot] == h) break;
        }
    }
}

// There is no frame check here, so the answer refers to the frame last given to triset_build. The
// index is written only on a hit.
bool triset_has(uint64_t key, uint32_t* index) {
    uint32_t slot = uint32_t(key) & 0xFFFF;
    for (uint32_t n = 0; n < 65536; ++n, slot = (slot + 1) & 0xFFFF) {
        if (s_triset[slot] == 0) return false;
        if (s_triset[slot] == key) {
            if (index) *index = s_triset_idx[slot];
            return true;
        }
    }
    return false;
}

// Looks the key up in prev and, failing that, rebuilds the position from the parents that cur
// records for it, each found the same way. On failure it returns 0 and leaves out untouched.
int old_derived(const SceneFrame& prev, const SceneFrame& cur, uint64_t key, int depth, float out[3]) {
    const int32_t e = vertex_find(prev, key);
    if (e >= 0) {
        // A conflicting key ends the search at once. Falling through to the parents would hide
        // that prev has several positions for it.
        if (prev.vertex_state[e] == kVtxConflicting) return 0;
        std::memcpy(out, prev.vertex_pos[e], sizeof(float) * 3);
        return 1;
    }
    // Bounds the recursion, which would otherwise not end if a vertex were reached again through
    // its own parents.
    if (depth > 7) return 0;
    const int32_t d = derived_find(cur, key);
    if (d < 0) return 0;
    const SceneDerived& r = cur.derived[d];
    float par[4][3] = {};
    bool homogeneous = r.coarse != 0;
    for (int i = 0; i < 4; ++i) {
        if (!(r.weight[i] > 0)) continue;
        if (!old_derived(prev, cur, r.parent[i], depth + 1, par[i])) return 0;
        // A parent with w below 1 can't be divided by reliably, so a single one switches the whole
        // sum to homogeneous form.
        if (par[i][2] < 1.0f) homogeneous = true;
    }
    double x = 0, y = 0, w = 0;
    for (int i = 0; i < 4; ++i) {
        if (!(r.weight[i] > 0)) continue;
        // The two forms give different points. Take two parents of weight 0.5, at x / w = 10 with
        // w = 100 and at 50 with w = 300. The homogeneous sum is 8000 over w = 200, so 40; the sum
        // on screen is 30, stored as 6000 over 200.
        w += r.weight[i] * par[i][2];
        x += homogeneous ? r.weight[i] * par[i][0] : r.weight[i] * (par[i][0] / par[i][2]);
        y += homogeneous ? r.weight[i] * par[i][1] : r.weight[i] * (par[i][1] / par[i][2]);
    }
    out[0] = float(homogeneous ? x : x * w), out[1] = float(homogeneous ? y : y * w), out[2] = float(w);
    return 1;
}

// The same search as old_derived, but over the pixels where prev drew the vertex, so the parents
// are averaged without any w. A NaN in vertex_drawn_x means there is no drawn position to use.
int old_drawn_derived(const SceneFrame& prev, const SceneFrame& cur, uint64_t key, int depth, float* x, float* y) {
    const int32_t e = vertex_find(prev, key);
    if (e >= 0) {
        if (prev.vertex_state[e] == kVtxConflicting || std::isnan(prev.vertex_drawn_x[e])) return 0;
        *x = prev.vertex_drawn_x[e], *y = prev.vertex_drawn_y[e];
        return 1;
    }
    if (depth > 7) return 0;
    const int32_t d = derived_find(cur, key);
    if (d < 0) return 0;
    const SceneDerived& r = cur.derived[d];
    double sx = 0, sy = 0;
    for (int i = 0; i < 4; ++i) {
        if (!(r.weight[i] > 0)) continue;
        float px = 0, py = 0;
        if (!old_drawn_derived(prev, cur, r.parent[i], depth + 1, &px, &py)) return 0;
        sx += r.weight[i] * px, sy += r.weight[i] * py;
    }
    *x = float(sx), *y = float(sy);
    return 1;
}

// Tries the sources in order and returns a letter for the one used: L for prev itself, D for
// parents, R for reprojection. A (conflicting key) and T (nothing found) leave out unwritten.
char old_vertex(const SceneFrame& prev, const SceneFrame& cur, const ScenePrim& p, uint64_t key, const float cur_pos[3],
                int reproject, float out[3]) {
    SceneModule& s = sc();
    char tag = 'T';
    // The triangle comes before the vertex table because it can settle a key that is conflicting
    // there: the other two corners say which of the positions is meant.
    if (const ScenePrim* c = otri_find(prev, p)) {
        for (int d = 0; d < 3; ++d) {
            if (c->vertex_key[d] != key) continue;
            std::memcpy(out, c->pos[d], sizeof(float) * 3);
            // For a corner flagged in near_mask the drawn pixel replaces the position. It is
            // multiplied by w so that the later divide gives that pixel back, which is why a tiny
            // w is left out.
            if ((c->near_mask & (1u << d)) && !c->projected && out[2] > 0.5f)
                out[0] = c->drawn_x[d] * out[2], out[1] = c->drawn_y[d] * out[2];
            // Moves the position from the old drawing offset to that of p. With old offset 320 and
            // new offset 0, x = 10 becomes 330, the same place in the frame buffer.
            add_offset(out, c->ofs_x - p.ofs_x, c->ofs_y - p.ofs_y);
            return 'L';
        }
    }
    const int32_t e = vertex_find(prev, key);
    if (e >= 0 && prev.vertex_state[e] == kVtxConflicting) {
        tag = 'A';
    } else if (e >= 0) {
        std::memcpy(out, prev.vertex_pos[e], sizeof(float) * 3);
        if (prev.vertex_ofs_x[e] != kNoOffset)
            add_offset(out, prev.vertex_ofs_x[e] - p.ofs_x, prev.vertex_ofs_y[e] - p.ofs_y);
        return 'L';
    } else if (derived_find(cur, key) >= 0) {
        s.der[0].add();
        if (old_derived(prev, cur, key, 0, out)) {
            s.der[1].add();
            return 'D';
        }
    }
    if (reproject && s_rep.valid) {
        rep_map(s_rep.fwd, cur_pos, out);
        return 'R';
    }
    return tag;
}

// Lists the primitives of prev without any posed corner, up to 2,048 of them. pair_old reads these
// indices against the prev it is given, so this must have run on that same frame.
void candidates_build(const SceneFrame& prev) {
    s_ncand = 0;
    for (uint32_t i = 0; i < prev.prim_count && s_ncand < 2048; ++i) {
        const ScenePrim& p = prev.prims[i];
        if (p.posed_mask == 0 && p.kind != 0 && p.kind != kKindFill && !p.oversize && !p.degenerate &&
            dominant(prev, p))
            s_cand[s_ncand++] = i;
    }
}

int widened(const ScenePrim& p, int32_t width, int32_t height) {
    const int32_t xmin = std::min({p.x[0], p.x[1], p.x[2]}), xmax = std::max({p.x[0], p.x[1], p.x[2]});
    const int32_t ymin = std::min({p.y[0], p.y[1], p.y[2]}), ymax = std::max({p.y[0], p.y[1], p.y[2]});
    const int32_t ox = p.ofs_x;
    const bool spans = xmin <= 0 && xmax >= width && ymin <= 0 && ymax >= height;
    const bool covers = xmin + ox <= 0 && xmax + ox >= width;
    // Bit 0 stands for reaching past the left edge, bit 1 for the right. At width 320, x from -10
    // to 200 gives 1; x from 0 to 320 gives 0 here, though covers is true for it.
    const int bits = (xmax + ox > width ? 2 : 0) | (xmin + ox < 0 ? 1 : 0);
    if (p.shape == 3) return xmin + ox == 0 ? 3 : 0;
    if (p.shape == 4) return covers ? (p.blend >= 0 ? 3 : 0) : bits;
    if (spans || covers) return 3;
    return p.shape == 1 ? bits : 0;
}

// The distance between two primitives is the largest move of any corner along one axis, and the
// smallest distance wins if it is at most 48 pixels. On a tie the earlier candidate stays.
const ScenePrim* pair_old(const SceneFrame& prev, const ScenePrim& p) {
    const ScenePrim* best = nullptr;
    int32_t best_d = 49;
    bool duplicate = false;
    for (uint32_t c = 0; c < s_ncand; ++c) {
        const ScenePrim& q = prev.prims[s_cand[c]];
        if (q.list != p.list || q.kind != p.kind) continue;
        const bool same_look = q.tex_kind == p.tex_kind && q.blend == p.blend;
        if (same_look && p.kind == kKindPoly && p.tex_kind == 0) {
            const int32_t dp[4] = {p.x[1] - p.x[0], p.y[1] - p.y[0], p.x[2] - p.x[0], p.y[2] - p.y[0]};
            const int32_t dq[4] = {q.x[1] - q.x[0], q.y[1] - q.y[0], q.x[2] - q.x[0], q.y[2] - q.y[0]};
            bool ok = true;
            // Without texture only the shape can tell polygons apart, so each edge must keep its
            // direction and roughly its size. An edge of 10 accepts lengths from 4 to 22.
            for (int i = 0; i < 4 && ok; ++i)
                ok = sign(dp[i]) == sign(dq[i]) && std::abs(dp[i]) <= 2 * std::abs(dq[i]) + 2 &&
                    std::abs(dq[i]) <= 2 * std::abs(dp[i]) + 2;
            if (!ok) {
                sc().shape_rejects.add();
                continue;
            }
        }
        bool compare = true;
        if (!same_look) {
            if (p.tex_kind == 0) continue;
            compare = false;
        } else if (p.tex_kind) {
            compare = q.tpage == p.tpage && q.clut_x == p.clut_x && q.clut_y == p.clut_y &&
                std::memcmp(q.u, p.u, 3) == 0 && std::memcmp(q.v, p.v, 3) == 0;
        }
        if (compare) {
            int32_t d = 0;
            for (int k = 0; k < 3; ++k)
                d = std::max({d, std::abs((q.x[k] + q.ofs_x) - (p.x[k] + p.ofs_x)),
                              std::abs((q.y[k] + q.ofs_y) - (p.y[k] + p.ofs_y))});
            if (d < best_d) {
                if (d == 0) return &q;
                best = &q, best_d = d;
            }
            continue;
        }
        // Reached when the texture kind or coordinates differ. If such a primitive sits at exactly
        // the same place, p most likely stayed put and changed its picture, so a nearby candidate
        // that would make it move is refused below.
        if (q.tex_kind && q.blend == p.blend && q.tpage == p.tpage && q.clut_x == p.clut_x && q.clut_y == p.clut_y) {
            bool same = true;
            for (int k = 0; k < 3 && same; ++k)
                same = q.x[k] + q.ofs_x == p.x[k] + p.ofs_x && q.y[k] + q.ofs_y == p.y[k] + p.ofs_y;
            if (same) duplicate = true;
        }
    }
    if (duplicate && best_d != 0) return nullptr;
    return best;
}

// Pairs whole runs rather than single lines: lengths must be equal, every line must look alike,
// and the worst corner move must stay below 49. Two new runs may share one old run.
void line_runs_build(const SceneFrame& prev, const SceneFrame& cur) {
    const uint32_t no = line_runs(prev, s_old_runs), nn = line_runs(cur, s_new_runs);
    for (uint32_t r = 0; r < nn; ++r) {
        const Run& nr = s_new_runs[r];
        int32_t best = 49, match = -1;
        for (uint32_t q = 0; q < no && best > 0; ++q) {
            const Run& orun = s_old_runs[q];
            if (orun.length != nr.length) continue;
            int32_t d = 0;
            bool ok = true;
            // Stops as soon as d reaches the best distance so far, since d can only grow along the
            // run.
            for (uint32_t j = 0; j < nr.length && ok && d < best; ++j) {
                const ScenePrim& o = prev.prims[orun.first + j];
                const ScenePrim& p = cur.prims[nr.first + j];
                ok = !o.oversize && !o.degenerate && dominant(prev, o) && same_line_look(o, p);
                for (int k = 0; k < 3 && ok; ++k)
                    d = std::max({d, std::abs((o.x[k] + o.ofs_x) - (p.x[k] + p.ofs_x)),
                                  std::abs((o.y[k] + o.ofs_y) - (p.y[k] + p.ofs_y))});
            }
            if (ok && d < best) best = d, match = int32_t(orun.first);
        }
        for (uint32_t j = 0; j < nr.length; ++j) s_line_old[nr.first + j] = match < 0 ? -1 : match + int32_t(j);
    }
}

// p must be an element of cur.prims itself, not a copy, because its index comes from its address.
// line_runs_build must have run on the same two frames.
const ScenePrim* line_partner(const SceneFrame& prev, const SceneFrame& cur, const ScenePrim& p) {
    const int32_t i = int32_t(&p - cur.prims);
    if (p.kind != kKindLine || i < 0 || uint32_t(i) >= cur.prim_count || s_line_old[i] < 0) return nullptr;
    return &prev.prims[s_line_old[i]];
}

// Clearing the sequence numbers is enough to make the next build refill its table for any frame
// whose own number isn't 0.
void history_reset() {
    s_otri_seq = 0;
    s_triset_seq = 0;
    s_ncand = 0;
}

}  // namespace sm
