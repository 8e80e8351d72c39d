// The smooth-motion presentation provider: asked at every host present
// whether to show the guest display or an in-between picture. It learns how
// many presents the game holds a frame for, leaves the work to the governor
// when the host runs late, claims the two newest captured frames and has the
// picture built between them; every slot it claims it gives back before it
// returns.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "mods/builtin/smooth/sm_inbetween.h"
#include "vantro_atomic_file.h"

using namespace sm;

namespace {

// Held by provider while a picture is built. Outside callers reach it through
// provider_tables_try_lock, so the shared tables are not worked on from both sides at once.
std::mutex s_tables;

// Limits for gov_late: the first in-between of a held frame is given up at 150000000 or more, a
// later one already at 100000000.
enum { kLateFirst = 150000000, kLateLater = 100000000 };

// Makes a single compare-exchange from kFree to kReading and does not wait, so a slot in another
// state is a failure. The flag is set on success alone, which lets unclaim leave a slot held by
// somebody else untouched.
bool claim(SceneFrame& f, bool* claimed) {
    uint32_t expect = kFree;
    if (f.busy.compare_exchange_strong(expect, kReading, std::memory_order_acq_rel)) {
        *claimed = true;
        return true;
    }
    return false;
}

void unclaim(SceneFrame& f, bool claimed) {
    if (claimed) f.busy.store(kFree, std::memory_order_release);
}

void dump_picture(uint64_t seq, double alpha, const int32_t out[4]) {
    SceneModule& s = sc();
    char prefix[512], path[600];
    {
        std::lock_guard<std::mutex> l(s.paths);
        std::memcpy(prefix, s.dump_path, sizeof prefix);
    }
    std::snprintf(path, sizeof path, "%s_%03d.png", prefix, s.dump_n.load());
    if (s.gpu.write_png) s.gpu.write_png(path, out[0], out[1], out[2], out[3]);
    std::snprintf(path, sizeof path, "%s_%03d.txt", prefix, s.dump_n.load());
    vantro_atomic_file* af = vantro_atomic_file_begin(path, UINT64_MAX);
    if (std::FILE* f = vantro_atomic_file_stream(af)) {
        const HitRecord& h = s.hit;
        std::fprintf(f, "seq %llu k %d alpha %.3f total %d moved %d\n", (unsigned long long)seq, s.k.load(), alpha,
                     h.hits, h.moved);
        for (int i = 0; i < h.lines && i < 12; ++i) std::fprintf(f, "%s\n", h.text[i]);
        vantro_atomic_file_commit(af);
    } else {
        vantro_atomic_file_abort(af);
    }
    // The number moves on after both files are written, so the picture and its text share it: at 7
    // they end in _007.png and _007.txt.
    s.dump_n.fetch_add(1);
    s.dump_left.fetch_sub(1);
}

// Renders between the two newest frames; the result code of the attempt.
int attempt(int x, int y, int w, int h, int32_t* out) {
    SceneModule& s = sc();
    const uint64_t seq = s.rt_latest.load(std::memory_order_acquire);
    if (!seq || !s.rec) {
        s.pv[PV_NO_PAIR].add();
        return 0;
    }
    SceneFrame& nw = s.rec[seq % kSlots];
    SceneFrame& od = s.rec[(seq - 1) % kSlots];
    bool claimed_new = false, claimed_old = false;
    int code = 0;
    // Returns below this point go through done, so a failed claim on the older slot still gives
    // back the newer one.
    const auto done = [&](int c) {
        unclaim(od, claimed_old);
        unclaim(nw, claimed_new);
        return c;
    };
    if (!claim(nw, &claimed_new) || !claim(od, &claimed_old)) {
        s.pv[PV_BUSY].add();
        return done(0);
    }
    // The ring may have been refilled between reading rt_latest and the claims, so the slots must
    // still carry seq and seq - 1. The snapshot is needed because out_material hands it to
    // textured triangles.
    if (nw.seq.load(std::memory_order_acquire) != seq || od.seq.load(std::memory_order_acquire) != seq - 1 ||
        !nw.snapshot.load(std::memory_order_acquire)) {
        s.pv[PV_NO_PAIR].add();
        return done(0);
    }
    if (!nw.posed_vertices || !od.posed_vertices) {
        s.pv[PV_SCREEN2D].add();
        return done(0);
    }
    const bool old_inside = od.area_x >= x && od.area_x < x + w && od.area_y >= y && od.area_y < y + h;
    // nx and ny become the corner of the rectangle the newer frame was drawn for, one width or
    // height away when that lies outside the display. With a 320x240 display at 0,0 and a newer
    // area at 0,240, they are 0 and 240. The pair is refused if the older area is not on display,
    // or if both areas are.
    int32_t nx = x;
    if (nw.area_x < x || nw.area_x >= x + w) {
        nx = nw.area_x >= x + w ? x + w : x - w;
        if (!old_inside) {
            s.pv[PV_WRONG_AREA].add();
            return done(-1);
        }
    } else if (!old_inside || (nw.area_y >= y && nw.area_y < y + h)) {
        s.pv[PV_WRONG_AREA].add();
        return done(-1);
    }
    // A slide moves rows only, so the horizontal offset inside the two rectangles has to agree.
    if (od.area_x - x != nw.area_x - nx) {
        s.pv[PV_AREA_SLIDE].add();
        return done(0);
    }
    const int32_t ny = nw.area_y >= y + h ? y + h : nw.area_y < y ? y - h : y;
    if (od.lost || nw.lost) {
        s.pv[PV_UNSUPPORTED].add();
        return done(0);
    }
    if (!s.sw.render_on) return done(0);
    if (od.camera_handoff != nw.camera_handoff) {
        s.pv[PV_CUT].add();
        s.pv[PV_HANDOFF_CUTS].add();
        return done(0);
    }
    const double ov = s.sw.alpha_override.load(std::memory_order_relaxed);
    // A hold of 3 gives 1/3 and 2/3 for k of 1 and 2. The provider returns early when k reaches
    // hold, so the divisor is at least 2 here.
    const double alpha = ov >= 0 ? ov : double(s.k.load()) / double(s.hold.load());
    int wide_w = 0, wide_off = 0;
    if (!s.gpu.wide_layout || !s.gpu.wide_layout(&wide_w, &wide_off)) wide_w = wide_off = 0;
    Slide& sl = s.slide;
    sl.on = 0;
    const int32_t dy_old = od.area_y - y, dy_new = nw.area_y - ny;
    int32_t pt = 0, pb = 0, nt = 0, nb = 0;
    const bool bands = main_clip(od, &pt, &pb) && main_clip(nw, &nt, &nb);
    int32_t row = od.area_y;
    if (dy_new != dy_old && !bands) {
        s.pv[PV_AREA_SLIDE].add();
        return done(0);
    }
    // The slide is needed when the vertical offset or the clip band differs between the frames.
    // Offsets 0 and 8 at alpha 1/3 give a base of 2.667: row becomes y + 2, and finish adds the
    // remaining 0.667 to the vertices.
    if (!(dy_new == dy_old && (!bands || (pt == nt && pb == nb)))) {
        const double base = dy_old + (dy_new - dy_old) * alpha;
        row = y + int32_t(std::floor(base));
        sl.frac = base - std::floor(base);
        sl.y_new = dy_new + y;
        sl.clip_top_new = nt, sl.clip_bottom_new = nb;
        sl.top_f = (od.area_y + pt) + ((dy_new + nt) - (dy_old + pt)) * alpha;
        sl.bottom_f = (od.area_y + pb) + ((dy_new + nb) - (dy_old + pb)) * alpha + 1.0;
        // top_f and bottom_f are exact edges, top and bottom the whole rows touching them, bottom
        // inclusive: 231.4 gives row 231. The 1e-6 keeps rounding noise from adding a row.
        sl.top = int32_t(std::floor(sl.top_f + 1e-6));
        sl.bottom = int32_t(std::ceil(sl.bottom_f - 1e-6)) - 1;
        sl.limit = std::min({row, sl.y_new, sl.top});
        sl.on = 1;
        s.pv[PV_AREA_SLIDE_DRAWN].add();
    }
    const int32_t r = render_pair(od, nw, alpha, od.area_x, row, x + w - od.area_x, y + h - row, wide_w, wide_off);
    sl.on = 0;
    // The slots are checked again after drawing, and a picture made from a replaced frame is
    // dropped.
    if (nw.seq.load(std::memory_order_acquire) != seq || od.seq.load(std::memory_order_acquire) != seq - 1)
        return done(0);
    if (!r) {
        s.pv[PV_RENDER_FAILED].add();
        return done(0);
    }
    if (s.sw.render_decline) return done(0);
    if (s.sw.ps_on) pair_stats(od, nw);
    s.pv[PV_RENDERED].add();
    if (wide_w > 0) s.pv[PV_WIDE].add();
    out[0] = wide_w > 0 ? 0 : x, out[1] = y, out[2] = wide_w > 0 ? wide_w : w, out[3] = h;
    if (s.dump_left.load() > 0) dump_picture(seq, alpha, out);
    code = 1;
    return done(code);
}

}  // namespace

namespace sm {

bool provider_tables_try_lock() { return s_tables.try_lock(); }
void provider_tables_unlock() { s_tables.unlock(); }

// Lets the posed primitives of the frame's own area vote for a clip_y0 and clip_y1 pair.
// Primitives whose ofs_x + area_x is 0 are left out, as walk_newer keeps those off the sliding
// row. Without a winner the outputs stay unset, so the result must be tested first.
int main_clip(const SceneFrame& f, int32_t* top, int32_t* bottom) {
    Tally4 t;
    for (uint32_t i = 0; i < f.prim_count; ++i) {
        const ScenePrim& p = f.prims[i];
        if (p.posed_mask && p.area_x == f.area_x && p.area_y == f.area_y && p.ofs_x + p.area_x != 0)
            t.add(p.clip_y0, p.clip_y1);
    }
    int16_t a = 0, b = 0;
    if (!t.best(&a, &b)) return 0;
    *top = a, *bottom = b;
    return 1;
}

void pair_stats(const SceneFrame& od, const SceneFrame& nw) {
    SceneModule& s = sc();
    candidates_build(od);
    for (uint32_t i = 0; i < nw.prim_count; ++i) {
        const ScenePrim& p = nw.prims[i];
        if (p.area_x != nw.area_x || p.area_y != nw.area_y || p.oversize || p.degenerate) continue;
        if (!p.posed_mask) {
            if (!p.kind || p.kind == kKindFill) continue;
            Ctr* row = s.ps[p.list == nw.main_list ? 6 : 7];
            row[0].add();
            if (pair_old(od, p)) row[1].add();
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            if (!(p.posed_mask >> k & 1)) continue;
            const uint64_t key = p.vertex_key[k];
            const uint8_t cls = p.vertex_class[k];
            // Classes 1 to 5 use rows 0 to 4; a missing key or another class falls into row 5.
            // Column 0 counts vertices seen, 1 those found in the older frame, 2 those found but
            // conflicting.
            Ctr* row = s.ps[!key ? 5 : cls >= 1 && cls <= 5 ? cls - 1 : 5];
            row[0].add();
            if (!key) continue;
            const int32_t e = vertex_find(od, key);
            if (e >= 0) row[od.vertex_state[e] == kVtxConflicting ? 2 : 1].add();
        }
    }
}

// Mode 0 marks a fresh frame and restarts the count; other modes are repeats, which may get an
// in-between. Returns 1 when out holds the rectangle to show, 0 for the guest display.
int provider(void*, int x, int y, int w, int h, int mode, int32_t* out) {
    SceneModule& s = sc();
    const uint64_t now = now_ns();
    const int bucket = mode == 0 ? 0 : s.k == 0 ? 1 : 2;
    if (s.last_call_ns) s.gap_sum[bucket].add(now - s.last_call_ns), s.gap_n[bucket].add();
    s.last_call_ns = now;
    const uint64_t late = s.gov_late.load(std::memory_order_relaxed);
    s.gov.last.v.store(late, std::memory_order_relaxed);
    s.gov.late_sum.add(late);
    s.gov.late_count.add();
    s.gov.late_max.raise(late);
    s.pv[PV_CALLS].add();
    const uint64_t presents = s.presents.fetch_add(1, std::memory_order_relaxed) + 1;
    if (mode == 0) {
        event('F', uint32_t(x), uint32_t(y));
        // One fresh present and two repeats make a hold of 3, the prediction for the next frame. A
        // frame without repeats leaves the old prediction standing.
        const int32_t c = s.hold_count + 1;
        s.tm_hold[c < 9 ? c : 9].add();
        if (s.hold_count != 0 && c != s.hold.load()) s.tm_miss.add();
        const uint64_t lead = presents - s.seal_call.load(std::memory_order_relaxed);
        s.tm_lead[lead < 9 ? lead : 9].add();
        if (s.hold_count != 0) s.hold = c;
        s.k = 0;
        s.hold_count = 0;
        s.gov.last_k = 0;
        return 0;
    }
    s.pv[PV_REPEATED].add();
    const int32_t old_k = s.k;
    const int32_t k = old_k + 1;
    s.k = k;
    s.hold_count = k;
    const int row = k < 4 ? k : 4;
    if (k >= s.hold) {
        s.tm_k[row][3].add();
        return 0;
    }
    if (s.sw.gov_on && late >= (old_k == 0 ? uint64_t(kLateFirst) : uint64_t(kLateLater))) {
        s.gov.skipped[old_k == 0 ? 1 : 2].add();
        s.tm_k[row][2].add();
        // If the last present showed an in-between, its rectangle is returned again, so a late
        // host keeps that picture instead of stepping back to the guest display. Updating last_k
        // lets the next late present do the same.
        if (s.gov.last_k == old_k && s.gov.last_k != 0) {
            for (int i = 0; i < 4; ++i) out[i] = s.gov.last_rect[i];
            s.gov.held.add();
            s.gov.last_k = k;
            return 1;
        }
        s.gov.last_k = 0;
        return 0;
    }
    const uint64_t t0 = now_ns();
    int code;
    {
        std::lock_guard<std::mutex> lock(s_tables);
        code = attempt(x, y, w, h, out);
    }
    const uint64_t dt = now_ns() - t0;
    s.pv[PV_TIME_SUM].add(dt);
    s.pv[PV_TIME_COUNT].add();
    s.pv[PV_TIME_MAX].raise(dt);
    event('R', uint32_t(k), uint32_t(code));
    if (code > 0) {
        s.gov.drawn[old_k == 0 ? 1 : 2].add();
        for (int i = 0; i < 4; ++i) s.gov.last_rect[i] = out[i];
        s.gov.last_k = k;
    } else {
        s.gov.last_k = 0;
    }
    // Column 0 counts pictures drawn, 1 a wrong area, 2 other refusals together with governor
    // skips, 3 repeats at or past the predicted hold.
    s.tm_k[row][code > 0 ? 0 : code < 0 ? 1 : 2].add();
    return code > 0 ? 1 : 0;
}

}  // namespace sm
