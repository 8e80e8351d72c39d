// Smooth motion capture: the ring of six frame slots, opening a slot for the
// frame being drawn, and the frame end that condenses the slot into the
// tables the in-between frame reads and hands it to the presenting side.
#include <cmath>
#include <cstring>

#include "mods/builtin/modules/gm_modules.h"
#include "mods/builtin/smooth/sm_state.h"

using namespace sm;

namespace {

// Keeps captured frames in a ring and turns each finished one into lookup tables. open_slot claims
// the slot for s.seq and sets s.fill; frame_end redirects overwritten textures, picks the main
// area and list, builds the vertex table, publishes the sequence number and asks for a snapshot,
// whose handle snapshot_ready attaches. The busy flag, seq and snapshot are atomics that pass a
// slot between sides, so the order of their stores matters. The vertex and derived tables are
// open-addressed, with key 0 meaning empty.
uint32_t next_gen(uint32_t g) { return g + 1 ? g + 1 : 1; }

void frame_reset_lists() {
    SceneModule& s = sc();
    s.sub_source = 0;
    s.nsub_sources = 0;
    s.nderiv = 0;
    stage_reset();
    // Generation numbers skip 0 when they wrap, so 0xFFFFFFFF is followed by 1.
    s.sub_gen = next_gen(s.sub_gen);
}

// Inserts key or finds it; -1 when no slot is left.
int32_t vertex_slot(SceneFrame& f, uint64_t key, bool* fresh) {
    // Linear probing from the folded key, wrapping at 65536. Keys are never removed singly, so the
    // first empty slot proves a key absent.
    uint32_t slot = fold16(key);
    for (uint32_t n = 0; n < kVertexSlots; ++n, slot = (slot + 1) & 0xFFFF) {
        if (f.vertex_key[slot] == key) {
            *fresh = false;
            return int32_t(slot);
        }
        if (f.vertex_key[slot] == 0) {
            f.vertex_key[slot] = key;
            *fresh = true;
            return int32_t(slot);
        }
    }
    return -1;
}

void stage_vertex(SceneFrame& f, uint64_t key, const float p[3]) {
    bool fresh = false;
    const int32_t i = vertex_slot(f, key, &fresh);
    // A full table drops the vertex silently; lookups for it then return -1.
    if (i < 0) return;
    if (fresh) {
        std::memcpy(f.vertex_pos[i], p, sizeof(float) * 3);
        // NAN and kNoOffset mark a vertex that no counted primitive drew, so it has a position but
        // no screen place.
        f.vertex_state[i] = kVtxUndrawn;
        f.vertex_drawn_x[i] = f.vertex_drawn_y[i] = NAN;
        f.vertex_ofs_x[i] = f.vertex_ofs_y[i] = kNoOffset;
        ++f.undrawn_vertices;
    } else if (f.vertex_state[i] == kVtxUndrawn) {
        const float* q = f.vertex_pos[i];
        // The x tolerance grows with depth: at depth 500 two positions may differ by 6 and still
        // count as the same vertex. Entries that came from primitives are left untouched here.
        if (std::fabs(p[0] - q[0]) > 0.01f * std::fabs(p[2]) + 1 || std::fabs(p[2] - q[2]) > 1)
            f.vertex_state[i] = kVtxConflicting;
    }
}

// Primitives go in before staged and trailing vertices, so a drawn entry takes precedence over an
// undrawn one with the same key. It needs f.area_x and f.area_y, so dominant_area must run first.
void build_vertex_table(SceneFrame& f) {
    std::memset(f.vertex_key, 0, sizeof f.vertex_key);
    f.conflicting_vertices = 0;
    for (uint32_t i = 0; i < f.prim_count; ++i) {
        const ScenePrim& p = f.prims[i];
        if (p.area_x != f.area_x || p.area_y != f.area_y) {
            ++f.off_area_prims;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            // Key 0 would match an empty slot and be taken for an existing vertex.
            if (!p.vertex_key[k]) continue;
            bool fresh = false;
            const int32_t e = vertex_slot(f, p.vertex_key[k], &fresh);
            if (e < 0) continue;
            if (fresh) {
                std::memcpy(f.vertex_pos[e], p.pos[k], sizeof(float) * 3);
                f.vertex_drawn_x[e] = p.drawn_x[k];
                f.vertex_drawn_y[e] = p.drawn_y[k];
                f.vertex_state[e] = kVtxConsistent;
                f.vertex_ofs_x[e] = p.ofs_x;
                f.vertex_ofs_y[e] = p.ofs_y;
                continue;
            }
            const float* q = f.vertex_pos[e];
            const float tol = 1.05f * std::fabs(q[2]) + 1;
            const bool differs = std::fabs(p.pos[k][0] - q[0]) > tol || std::fabs(p.pos[k][1] - q[1]) > tol ||
                std::fabs(p.pos[k][2] - q[2]) > 1 || p.ofs_x != f.vertex_ofs_x[e] || p.ofs_y != f.vertex_ofs_y[e];
            // The first position stays and the vertex is counted once, however many later
            // primitives disagree with it.
            if (differs && f.vertex_state[e] == kVtxConsistent) {
                f.vertex_state[e] = kVtxConflicting;
                ++f.conflicting_vertices;
            }
        }
    }
    f.undrawn_vertices = 0;
    const uint32_t n = stage_count();
    const SceneVertex* st = stage_entries();
    for (uint32_t i = 0; i < n; ++i) {
        const float p[3] = {st[i].x, st[i].y, st[i].w};
        stage_vertex(f, st[i].key, p);
    }
    for (uint32_t age = 1; age <= 3; ++age) {
        uint32_t count = 0;
        const SceneVertex* t = trail_entries(age, &count);
        for (uint32_t i = 0; t && i < count; ++i) {
            const float p[3] = {t[i].x, t[i].y, t[i].w};
            // Vertices from the three earlier ages get a key altered by age, which keeps them
            // apart from this frame's own.
            stage_vertex(f, aged_key(t[i].key, age), p);
        }
    }
}

void dominant_area(SceneFrame& f) {
    Tally4 t;
    for (uint32_t i = 0; i < f.prim_count; ++i) t.add(f.prims[i].area_x, f.prims[i].area_y);
    if (!t.best(&f.area_x, &f.area_y)) f.area_x = f.area_y = 0;
}

// Only primitives with all three corners posed vote, and the bound of 31 protects the array. The
// comparison is strict, so ties go to the lower list: 5 votes each for lists 3 and 7 pick 3, and
// no votes at all give 0.
void main_list(SceneFrame& f) {
    uint32_t votes[32] = {};
    for (uint32_t i = 0; i < f.prim_count; ++i)
        if (f.prims[i].posed_mask == 7 && f.prims[i].list <= 31) ++votes[f.prims[i].list];
    uint8_t best = 0;
    for (uint8_t l = 1; l < 32; ++l)
        if (votes[l] > votes[best]) best = l;
    f.main_list = best;
}

void prim_stats(SceneFrame& f) {
    f.check_mask_prims = f.set_mask_prims = f.semi_prims = f.untextured_prims = f.breaks = 0;
    for (uint32_t i = 0; i < f.prim_count; ++i) {
        const ScenePrim& p = f.prims[i];
        if (p.flags & kPrimCheckMask) ++f.check_mask_prims;
        if (p.flags & kPrimSetMask) ++f.set_mask_prims;
        if (p.blend >= 0) ++f.semi_prims;
        if (!(p.flags & kPrimTextured)) ++f.untextured_prims;
        // A break is a primitive that is blended, untextured or clipped differently from the one
        // before it. The first primitive has no predecessor and never counts.
        if (i) {
            const ScenePrim& q = f.prims[i - 1];
            const bool plain = (p.flags & kPrimTextured) && p.blend < 0;
            const bool same_clip =
                p.clip_x0 == q.clip_x0 && p.clip_y0 == q.clip_y0 && p.clip_x1 == q.clip_x1 && p.clip_y1 == q.clip_y1;
            if (!plain || !same_clip) ++f.breaks;
        }
    }
}

// Texture page x, y and the texel shift of a colour depth.
struct Page {
    int32_t x, y, shift;
};
// Sizes are in 16-bit VRAM columns, which hold four 4-bit or two 8-bit texels. For example 0x95
// gives x 320, y 256 and shift 1.
Page page_of(uint16_t tpage) {
    const int32_t depth = (tpage >> 7) & 3;
    return {int32_t(tpage & 15) * 64, (tpage & 16) ? 256 : 0, depth == 0 ? 2 : depth == 1 ? 1 : 0};
}

// A copy made after a primitive was drawn may have replaced the texels it sampled. Where an
// earlier copy brought those texels in and its source is still intact, the primitive is pointed at
// the source. Texture and palette are handled in turn.
void retarget(SceneFrame& f) {
    SceneModule& s = sc();
    for (uint32_t i = 0; i < f.prim_count; ++i) {
        ScenePrim& p = f.prims[i];
        if (p.tex_kind != 1 || ((p.tpage >> 7) & 3) == 3) continue;
        const Page pg = page_of(p.tpage);
        int32_t umin = 255, umax = 0, vmin = 255, vmax = 0;
        for (int k = 0; k < 3; ++k) {
            umin = p.u[k] < umin ? p.u[k] : umin, umax = p.u[k] > umax ? p.u[k] : umax;
            vmin = p.v[k] < vmin ? p.v[k] : vmin, vmax = p.v[k] > vmax ? p.v[k] : vmax;
        }
        int32_t rect[4] = {pg.x + (umin >> pg.shift), pg.y + vmin, pg.x + (umax >> pg.shift), pg.y + vmax};
        // A texture window can map coordinates anywhere in the page, so the whole page is tested.
        if (p.tex_window) rect[0] = pg.x, rect[1] = pg.y, rect[2] = pg.x + (256 >> pg.shift) - 1, rect[3] = pg.y + 255;
        if (rect[2] > 1023) rect[2] = 1023;
        const int32_t r = filled_by(i, rect);
        // Windowed coordinates cannot simply be shifted, so such a primitive stays as it is even
        // when a source is known.
        if (r == -2 || (r >= 0 && p.tex_window)) {
            s.vret[2].add();
        } else if (r >= 0) {
            const SceneVramCopy& c = s.vcopy[r];
            const int32_t dx = c.src_x - c.dst_x, dy = c.src_y - c.dst_y;
            const int32_t nx0 = rect[0] + dx;
            // Pages start at multiples of 64 columns and at row 0 or 256. The moved rectangle must
            // fit inside one page, or it cannot be addressed.
            const int32_t npx = nx0 & ~63, npy = rect[1] + dy >= 256 ? 256 : 0;
            if (nx0 > 1023 || nx0 < 0 || rect[1] + dy < 0 || rect[2] + dx - npx >= (256 >> pg.shift) ||
                rect[3] + dy - npy > 255) {
                s.vret[2].add();
            } else {
                for (int k = 0; k < 3; ++k) {
                    // Whatever the page base does not absorb goes into u. At 8 bits, column 330 in
                    // page 320 moved by 70 lands at 400 in page 384; u grows by (70 + 320 - 384) *
                    // 2 = 12, from 20 to 32.
                    p.u[k] = uint8_t(p.u[k] + (((dx + pg.x - npx) << pg.shift) & 255));
                    p.v[k] = uint8_t(p.v[k] + (dy & 255));
                }
                p.tpage = uint16_t((p.tpage & ~0x1Fu) | uint32_t(npx / 64) | (npy ? 16u : 0u));
                s.vret[1].add();
            }
        }
        const int32_t depth = (p.tpage >> 7) & 3;
        if (depth > 1) continue;
        const int32_t prect[4] = {p.clut_x, p.clut_y, p.clut_x + (depth == 0 ? 15 : 255), p.clut_y};
        const int32_t rc = filled_by(i, prect);
        if (rc == -2) {
            s.vret[2].add();
        } else if (rc >= 0) {
            const SceneVramCopy& c = s.vcopy[rc];
            const int32_t dx = c.src_x - c.dst_x, dy = c.src_y - c.dst_y;
            // A palette's x is addressed in steps of 16 columns, so a shift of 32 works and one of
            // 40 does not.
            if (dx % 16 || prect[2] + dx > 1023 || p.clut_x + dx < 0 || p.clut_y + dy < 0) {
                s.vret[2].add();
            } else {
                p.clut_x = uint16_t(p.clut_x + dx), p.clut_y = uint16_t(p.clut_y + dy);
                s.vret[1].add();
            }
        }
    }
}

}  // namespace

namespace sm {

SceneFrame* open_slot() {
    SceneModule& s = sc();
    SceneFrame& f = s.rec[s.seq % kSlots];
    // A slot the presenting side still reads is not overwritten: this frame
    // goes uncaptured instead.
    uint32_t expect = kFree;
    // Only a free slot can be claimed. On failure s.fill stays null and frame_end does not advance
    // s.seq, so the next attempt looks at the same slot.
    if (!f.busy.compare_exchange_strong(expect, kFilling, std::memory_order_acq_rel)) {
        s.pv[PV_SLOT_SKIPS].add();
        return nullptr;
    }
    // Clearing seq first stops a late snapshot_ready for the slot's previous frame from matching
    // it.
    f.seq.exchange(0, std::memory_order_acq_rel);
    f.prim_count = f.off_area_prims = f.lost = 0;
    f.bound_vertices = f.posed_vertices = f.conflicting_vertices = f.undrawn_vertices = 0;
    // Frames either side of the right-stick camera handing the view back are never blended.
    f.camera_handoff = kw1_right_stick_camera_handoff();
    f.snapshot.store(0, std::memory_order_relaxed);
    s.nvcopy = 0;
    s.vcopy_lost = 0;
    s.fill = &f;
    return &f;
}

int32_t vertex_find(const SceneFrame& f, uint64_t key) {
    // Without this test key 0 would match the first empty slot.
    if (!key) return -1;
    uint32_t slot = fold16(key);
    for (uint32_t n = 0; n < kVertexSlots; ++n, slot = (slot + 1) & 0xFFFF) {
        if (f.vertex_key[slot] == key) return int32_t(slot);
        if (f.vertex_key[slot] == 0) return -1;
    }
    return -1;
}

int32_t derived_find(const SceneFrame& f, uint64_t key) {
    if (!key) return -1;
    // Same probing as the vertex table, but over 16384 slots, hence the narrower mask.
    uint32_t slot = fold16(key) & 0x3FFF;
    for (uint32_t n = 0; n < kDerivedSlots; ++n, slot = (slot + 1) & 0x3FFF) {
        if (f.derived[slot].key == key) return int32_t(slot);
        if (f.derived[slot].key == 0) return -1;
    }
    return -1;
}

// Returns -1 when no later copy touched the rectangle, so VRAM still holds what was sampled; -2
// when the old texels cannot be traced; otherwise the index of the copy that supplied them.
// Rectangles have inclusive ends.
int32_t filled_by(uint32_t prim_index, const int32_t rect[4]) {
    SceneModule& s = sc();
    if (!s.nvcopy) return -1;
    const auto overlaps = [](const SceneVramCopy& c, const int32_t r[4]) {
        return r[0] < c.dst_x + c.w && r[2] >= c.dst_x && r[1] < c.dst_y + c.h && r[3] >= c.dst_y;
    };
    int32_t cand = -1;
    bool later = false;
    for (uint32_t i = 0; i < s.nvcopy; ++i) {
        if (!overlaps(s.vcopy[i], rect)) continue;
        // Keeps the last overlapping copy made before the primitive. With copies at primitives 0
        // and 10 to the same place, primitive 4 gets the first as candidate, while primitive 12
        // has no later copy and gets -1.
        if (s.vcopy[i].prim_index <= prim_index) cand = int32_t(i);
        else later = true;
    }
    if (!later) return -1;
    s.vret[0].add();
    if (cand < 0) return -2;
    const SceneVramCopy& c = s.vcopy[cand];
    if (rect[0] < c.dst_x || rect[2] >= c.dst_x + c.w || rect[1] < c.dst_y || rect[3] >= c.dst_y + c.h) return -2;
    const int32_t dx = c.src_x - c.dst_x, dy = c.src_y - c.dst_y;
    const int32_t mapped[4] = {rect[0] + dx, rect[1] + dy, rect[2] + dx, rect[3] + dy};
    // A copy after the candidate may have overwritten its source too, in which case the texels are
    // gone from there as well.
    for (uint32_t i = uint32_t(cand) + 1; i < s.nvcopy; ++i)
        if (overlaps(s.vcopy[i], mapped)) return -2;
    return cand;
}

void frame_end(CPUState*, uint32_t) {
    SceneModule& s = sc();
    if (!s.sw.on || !s.rec || !s.fill) {
        s.fill = nullptr;
        s.frame_skipped = 0;
        // The staged lists are emptied even when nothing was captured, so they do not leak into
        // the next frame.
        frame_reset_lists();
        return;
    }
    SceneFrame& f = *s.fill;
    s.fill = nullptr;
    s.frame_skipped = 0;
    hud_seal_begin();
    const uint64_t walks = s.walk[0].get() - s.lists_at_seal;
    event('E', uint32_t(s.seq), uint32_t(walks));
    // A histogram of list walks since the last seal: 2 walks count in tm[22], and 7 or more share
    // tm[27].
    s.tm[20 + (walks < 7 ? walks : 7)].add();
    s.lists_at_seal = s.walk[0].get();
    s.seal_call.store(s.presents.load(std::memory_order_relaxed), std::memory_order_relaxed);
    s.post_list = s.list_cur;
    s.list_cur = 0;
    s.pkt_cur = 0;
    s.cap[0].add();
    std::memcpy(s.vcopy_last, s.vcopy, sizeof s.vcopy);
    s.nvcopy_last = s.nvcopy;
    // An incomplete copy log could name the wrong source, so a frame that lost entries is not
    // retargeted.
    if (s.nvcopy && !s.vcopy_lost && s.sw.retarget_on) retarget(f);
    dominant_area(f);
    main_list(f);
    prim_stats(f);
    std::memset(f.derived, 0, sizeof f.derived);
    subdiv_seal(f);
    build_vertex_table(f);
    hud_carry_in(f);
    // Must follow build_vertex_table, which reads the staged vertices this clears.
    frame_reset_lists();
    f.snapshot.store(0, std::memory_order_relaxed);
    const uint64_t seq = s.seq;
    // Published before the snapshot request, because snapshot_ready accepts a handle only if the
    // slot already carries this number. The tables must be finished by now, as the next store
    // frees the slot for readers.
    f.seq.exchange(seq, std::memory_order_acq_rel);
    f.busy.store(kFree, std::memory_order_release);
    s.post = &f;
    // The sequence number itself travels as the user pointer and is never dereferenced.
    const int accepted = s.gpu.snapshot_async ? s.gpu.snapshot_async(snapshot_ready, reinterpret_cast<void*>(seq)) : 0;
    s.cap[accepted ? 1 : 2].add();
    ++s.seq;
    s.gen = next_gen(s.gen);
}

void snapshot_ready(void* user, uint64_t handle) {
    SceneModule& s = sc();
    const uint64_t seq = uint64_t(reinterpret_cast<uintptr_t>(user));
    const uint32_t i = uint32_t(seq % kSlots);
    if (s.release[i] && s.gpu.release) s.gpu.release(s.release[i]);
    // The handle is kept even when it comes too late to be used, so that the next snapshot for
    // this slot releases it.
    s.release[i] = handle;
    if (!handle || !s.rec || s.rec[i].seq.load(std::memory_order_acquire) != seq) return;
    // The handle is stored before rt_latest moves on, so a reader led here by the new number finds
    // it.
    s.rec[i].snapshot.store(handle, std::memory_order_release);
    s.rt_latest.exchange(seq, std::memory_order_acq_rel);
}

}  // namespace sm
