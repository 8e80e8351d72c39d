// The in-between frame: one walk over the newer frame's primitives in draw
// order, each vertex placed at the fraction alpha of its way from the frame
// on screen (by its history, a rigid rotation, the camera reprojection or a
// paired 2D primitive), then the slide edges, the motion field that carries
// untracked 2D vertices along with the tracked geometry around them, a
// scene-cut test and the submission to the presentation GPU.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mods/builtin/smooth/sm_inbetween.h"
#include "enhance/enhance_faces.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu_precision.h"

using namespace sm;

namespace {

// A grid of 16 by 8 cells over the picture, holding the summed motion from newer to in-between
// position and the number of samples. A picture of 320x240 has cells of 20x30.
struct Field {
    float x0, y0, cw, ch;
    float dx[8][16], dy[8][16], weight[8][16];
};

// State of one picture. n is both the count of triangles written and the index of the next one;
// verts counts posed vertices and lerped the tracked ones among them, which feed the scene-cut
// test.
struct Walk : OutGeo {
    uint32_t n;
    uint64_t verts, lerped;
    Field field;
};

enum How { H_L, H_T, H_A, H_P, H_S, H_H, H_X, H_D, H_R };

int how_index(char t) {
    switch (t) {
    case 'L': return H_L;
    case 'T': return H_T;
    case 'A': return H_A;
    case 'P': return H_P;
    case 'S': return H_S;
    case 'H': return H_H;
    case 'D': return H_D;
    case 'R': return H_R;
    default: return H_X;
    }
}

// These tags mean that old_vertex supplied an older position to move from. Posed vertices with
// another tag stay at their newer position until finish shifts them by the motion field.
bool tracked(char t) { return t == 'L' || t == 'D' || t == 'R'; }

// Untextured colours lose their low three bits, so 0xFF becomes 0xF8 and comes out as 248/255,
// about 0.973. Textured ones keep all eight.
float chan(uint32_t c, int shift, bool textured) {
    const uint32_t v = (c >> shift) & 0xFF;
    return float(textured ? v : (v & 0xF8)) / 255.0f;
}

// Twice the triangle's area, with a sign that tells its winding. place_3d compares the signs to
// see whether a triangle has turned over.
float signed_area(const float x[3], const float y[3]) {
    return (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
}

}  // namespace

// Builds the drawing state shared by the primitive's triangles and fills uv, which stays zero
// without a texture. The clip area is left for out_clip to set.
PgpuState sm::out_material(const ScenePrim& p, const SceneFrame& nw, int exact, float uv[6]) {
    PgpuState m{};
    m.snapshot = p.user;
    m.mode = p.flags;
    m.texture_window = p.tex_window;
    m.texture_page = p.tpage;
    m.palette_x = p.clut_x, m.palette_y = p.clut_y;
    m.semi = p.blend;
    for (int i = 0; i < 6; ++i) uv[i] = 0;
    if (p.tex_kind) {
        m.snapshot = nw.snapshot.load(std::memory_order_acquire);
        const int32_t f = sc().filter;
        m.filter = uint8_t(f == 2 && !p.welded ? 0 : f);
    }
    if (p.tex_kind == 1) {
        tri_limits(p, exact, &m, uv);
    } else {
        // Negative limits are raised to 0 before the cast, since -1 would turn into 65535 as an
        // unsigned 16-bit value.
        m.u_min = uint16_t(std::max<int16_t>(p.sprite_u0, 0)), m.v_min = uint16_t(std::max<int16_t>(p.sprite_v0, 0));
        m.u_max = uint16_t(std::max<int16_t>(p.sprite_u1, 0)), m.v_max = uint16_t(std::max<int16_t>(p.sprite_v1, 0));
        // Sprites advance one texel per pixel: with sprite_x 40 and sprite_tu 16, the corner at x
        // 40 gets u 16 and the corner at x 56 gets u 32.
        if (p.tex_kind == 2)
            for (int k = 0; k < 3; ++k)
                uv[2 * k] = float(p.x[k] - p.sprite_x + p.sprite_tu),
                       uv[2 * k + 1] = float(p.y[k] - p.sprite_y + p.sprite_tv);
    }
    return m;
}

// Turns the primitive's own clip rectangle into picture coordinates and stores it in m. False
// means nothing of it remains. In edge, bit 1 asks the placement to push left corners outwards by
// wide_off, bit 2 right corners.
bool sm::out_clip(const OutGeo& wk, const ScenePrim& p, int32_t row, uint8_t* edge, PgpuState& m) {
    SceneModule& s = sc();
    int32_t x0 = wk.x_origin + p.clip_x0, y0 = row + p.clip_y0, x1 = wk.x_origin + p.clip_x1, y1 = row + p.clip_y1;
    int32_t nt = 0, nb = 0;
    // A primitive clipped to the newer frame's main band follows the band to its in-between rows.
    if (s.slide.on && p.ofs_x + p.area_x != 0 && main_clip(*wk.nw, &nt, &nb) && p.clip_y0 == nt && p.clip_y1 == nb)
        y0 = s.slide.top, y1 = s.slide.bottom;
    *edge = 0;
    if (wk.wide_w > 0) {
        *edge = p.shape ? uint8_t(widened(p, wk.width, wk.height)) : 0;
        if (!(p.kind == kKindFill && *edge == 0)) {
            // Clips covering the left or right half are widened on their outer side only, which
            // keeps split views apart. With wide_w 428 and wide_off 54, sw is 320 and h 160: 0 to
            // 159 becomes 0 to 213, 160 to 319 becomes 214 to 427, and other clips get the full 0
            // to 427.
            const int32_t sw = wk.wide_w - 2 * wk.wide_off, h = sw / 2;
            if (sw >= 2 && wk.wide_w % 2 == 0 && p.clip_x0 == 0 && p.clip_x1 == h - 1) x0 = 0, x1 = wk.wide_off + h - 1;
            else if (sw >= 2 && wk.wide_w % 2 == 0 && p.clip_x0 == h && p.clip_x1 == sw - 1)
                x0 = wk.wide_off + h, x1 = wk.wide_w - 1;
            else x0 = 0, x1 = wk.wide_w - 1;
        }
    }
    x0 = std::max(x0, wk.x_lo), x1 = std::min(x1, wk.x_hi);
    // During a slide the band or the unsliding part can start above the picture's row, so the
    // upper bound is the slide's own limit.
    y0 = std::max(y0, s.slide.on ? s.slide.limit : wk.y_lo), y1 = std::min(y1, wk.y_hi);
    if (x0 > x1 || y0 > y1) return false;
    m.area_x0 = int16_t(x0), m.area_y0 = int16_t(y0), m.area_x1 = int16_t(x1), m.area_y1 = int16_t(y1);
    return true;
}

namespace {

// Adds one vertex's motion to the cell of its newer position: with x0 0 and cells 20 wide, x 130
// lands in column 6. Points outside the grid are ignored, and so is motion above 48 pixels on
// either axis, which would distort the cell's average.
void field_add(Walk& wk, float nx, float ny, float ix, float iy) {
    Field& f = wk.field;
    const float u = (nx - f.x0) / f.cw, v = (ny - f.y0) / f.ch;
    if (!(u >= 0 && u < 16 && v >= 0 && v < 8)) return;
    const float dx = ix - nx, dy = iy - ny;
    if (std::fabs(dx) > 48 || std::fabs(dy) > 48) return;
    const int c = int(u), r = int(v);
    f.dx[r][c] += dx, f.dy[r][c] += dy, f.weight[r][c] += 1;
}

// 3D placement of a posed record into out (ip: the in-between positions);
// false when the triangle is not drawn.
bool place_3d(Walk& wk, const ScenePrim& p, double alpha, int32_t row, uint8_t edge, Placed& out, float ip[3][3]) {
    SceneModule& s = sc();
    const SceneFrame& od = *wk.od;
    const SceneFrame& nw = *wk.nw;
    const SpinGroup* g = s.sw.spin_on ? spin_of(p.object) : nullptr;
    float op[3][3] = {};
    // The first pass places posed vertices in 3D. If one comes nearer than depth 1, where the
    // division by depth would blow up, the second pass puts the whole triangle flat at its newer
    // screen position. near_fallback stays set, so walk_newer turns perspective and depth off for
    // it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool flat = attempt == 1;
        bool too_near = false;
        out.verts = out.lerped = 0;
        for (int k = 0; k < 3; ++k) {
            const bool posed = (p.posed_mask >> k) & 1;
            std::memcpy(s.new_xyz[k], p.pos[k], sizeof s.new_xyz[k]);
            if (!posed || flat) {
                out.tag[k] = 'S';
                float sx = (p.drawn_mask >> k & 1) && !posed ? p.drawn_x[k] : p.x[k];
                const float sy = (p.drawn_mask >> k & 1) && !posed ? p.drawn_y[k] : p.y[k];
                if (edge) {
                    const int nxt = (k + 1) % 3, prv = (k + 2) % 3;
                    // A corner is left or right by comparison with a neighbour at another x. If
                    // the next corner has the same x, the previous one is used.
                    const int other = p.x[k] == p.x[nxt] ? prv : nxt;
                    const bool left = p.x[k] < p.x[other];
                    if (left && (edge & 1)) sx -= float(wk.wide_off);
                    if (!left && (edge & 2)) sx += float(wk.wide_off);
                }
                out.x[k] = double(sx + p.ofs_x + wk.x_origin), out.y[k] = double(sy + p.ofs_y + row);
                out.q[k] = 1.0, out.w[k] = p.depth[k] > 0 ? p.depth[k] : 1.0f;
                ip[k][0] = sx, ip[k][1] = sy, ip[k][2] = 1;
                continue;
            }
            float old[3] = {0, 0, 1};
            char t = 'P';
            ++out.verts;
            if (p.vertex_key[k]) t = old_vertex(od, nw, p, p.vertex_key[k], p.pos[k], (p.hold_mask >> k) & 1, old);
            out.tag[k] = t;
            if (tracked(t)) {
                ++out.lerped;
                // Members of a spin group are turned rather than moved in a straight line, which
                // would cut across the arc and shrink the object halfway. spin_point is tried
                // first for derived vertices, and spin_turn covers the rest.
                if (g) {
                    s.spins_ctr[3].add();
                    if (p.vertex_key[k] && derived_find(nw, p.vertex_key[k]) >= 0 &&
                        spin_point(*g, nw, p.vertex_key[k], 0, alpha, ip[k])) {
                        s.spin_path[1].add();
                    } else {
                        spin_turn(*g, p.pos[k], alpha, ip[k]);
                        s.spin_path[0].add();
                    }
                } else {
                    // Positions are mixed before the division by depth, so the motion keeps its
                    // perspective. A depth going from 100 to 120 is 105 at alpha 0.25.
                    for (int i = 0; i < 3; ++i) ip[k][i] = float(double(old[i]) + double(p.pos[k][i] - old[i]) * alpha);
                }
            } else {
                std::memcpy(ip[k], p.pos[k], sizeof ip[k]);
            }
            std::memcpy(op[k], old, sizeof old);
            std::memcpy(s.old_xyz[k], old, sizeof old);
            if (ip[k][2] < 1.0f) too_near = true;
        }
        if (!flat && too_near) {
            s.pv[PV_NEAR].add();
            out.near_fallback = true;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            if (out.tag[k] == 'S') continue;
            const float sx = ip[k][0] / ip[k][2], sy = ip[k][1] / ip[k][2];
            out.x[k] = double(sx + p.ofs_x + wk.x_origin), out.y[k] = double(sy + p.ofs_y + row);
            out.q[k] = 1.0 / double(ip[k][2]);
            // In mode 0x20 the recorded depth is shifted by the vertex's change in depth: a depth
            // of 500 with z going from 480 to 470 gives 490. It is kept at 1 or more.
            out.w[k] = p.depth_mode == 0x20 ? std::max(ip[k][2] - p.pos[k][2] + p.depth[k], 1.0f) : ip[k][2];
            // Samples for the motion field come from tracked vertices at depth 64 or more in both
            // frames. Spinning objects are left out, as their turning says little about the motion
            // around them.
            if (tracked(out.tag[k]) && !g && op[k][2] >= 64 && p.pos[k][2] >= 64 && ip[k][2] > 1) {
                const float nx = p.pos[k][0] / p.pos[k][2] + p.ofs_x + wk.x_origin;
                const float ny = p.pos[k][1] / p.pos[k][2] + p.ofs_y + row;
                field_add(wk, nx, ny, float(out.x[k]), float(out.y[k]));
            }
        }
        break;
    }
    // An opaque main-list polygon whose winding in the in-between is opposite to the newer frame,
    // or whose area is zero, would show its wrong side. It is dropped if the older frame has no
    // counterpart or its counterpart winds like the newer one. If the older one winds the other
    // way, the triangle really turns over and is kept.
    if (!out.near_fallback && s.sw.gone_on && p.list == nw.main_list && p.kind == kKindPoly && p.posed_mask == 7 &&
        !p.hold_mask && !p.degenerate && !p.oversize && !p.projected && !p.near_mask && !p.wide && p.blend < 0 &&
        tracked(out.tag[0]) && tracked(out.tag[1]) && tracked(out.tag[2]) && p.pos[0][2] >= 1 && p.pos[1][2] >= 1 &&
        p.pos[2][2] >= 1) {
        float nx[3], ny[3], bx[3], by[3];
        for (int k = 0; k < 3; ++k) {
            nx[k] = p.pos[k][0] / p.pos[k][2], ny[k] = p.pos[k][1] / p.pos[k][2];
            bx[k] = float(out.x[k]), by[k] = float(out.y[k]);
        }
        const float an = signed_area(nx, ny);
        if (an * signed_area(bx, by) <= 0) {
            const ScenePrim* c = otri_find(od, p);
            if (!c) {
                s.gn[6].add();
                return false;
            }
            bool far = true;
            float ox[3], oy[3];
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j)
                    if (c->vertex_key[j] == p.vertex_key[k]) {
                        if (c->pos[j][2] < 1) far = false;
                        else ox[k] = c->pos[j][0] / c->pos[j][2], oy[k] = c->pos[j][1] / c->pos[j][2];
                    }
            if (far && !(signed_area(ox, oy) * an < 0)) {
                s.gn[6].add();
                return false;
            }
        }
    }
    // The console's GPU skips triangles wider than 1023 or taller than 511 pixels. One that is too
    // large in the newer frame is still drawn if its tracked older shape fitted, so it does not
    // vanish ahead of time. A dropped one is tagged X for the counters.
    if (p.oversize) {
        bool keep = tracked(out.tag[0]) && tracked(out.tag[1]) && tracked(out.tag[2]);
        if (keep) {
            float lx = 1e30f, hx = -1e30f, ly = 1e30f, hy = -1e30f;
            for (int k = 0; k < 3; ++k) {
                const float sx = op[k][0] / op[k][2], sy = op[k][1] / op[k][2];
                lx = std::min(lx, sx), hx = std::max(hx, sx), ly = std::min(ly, sy), hy = std::max(hy, sy);
            }
            keep = hx - lx <= 1023 && hy - ly <= 511;
        }
        if (!keep) {
            for (char& t : out.tag) t = 'X';
            return false;
        }
        s.pv[PV_KEPT].add();
    }
    return true;
}

// Places the corners between a partner in the older frame and their newer position: 100 and 110 at
// alpha 0.5 give 105. Without a partner they stay at the newer position. Fills and primitives
// stretched to the wide edge are not paired.
void place_2d(Walk& wk, const ScenePrim& p, int32_t row, uint8_t edge, Placed& out, bool* paired) {
    SceneModule& s = sc();
    const ScenePrim* q = nullptr;
    if (s.sw.pair_on && p.kind != kKindFill && p.kind && edge == 0)
        q = p.kind == kKindLine ? line_partner(*wk.od, *wk.nw, p) : pair_old(*wk.od, p);
    *paired = q != nullptr;
    bool moved = false;
    for (int k = 0; k < 3; ++k) {
        const bool drawn = (p.drawn_mask >> k) & 1;
        double nx = (drawn ? p.drawn_x[k] : p.x[k]) + p.ofs_x, ny = (drawn ? p.drawn_y[k] : p.y[k]) + p.ofs_y;
        if (edge) {
            const int nxt = (k + 1) % 3, prv = (k + 2) % 3;
            const int other = p.x[k] == p.x[nxt] ? prv : nxt;
            const bool left = p.x[k] < p.x[other];
            if (left && (edge & 1)) nx -= wk.wide_off;
            if (!left && (edge & 2)) nx += wk.wide_off;
        }
        if (q) {
            const bool qd = (q->drawn_mask >> k) & 1;
            const double ox = (qd ? q->drawn_x[k] : q->x[k]) + q->ofs_x, oy = (qd ? q->drawn_y[k] : q->y[k]) + q->ofs_y;
            // Movement is judged by the plain coordinates with their offsets, not by the drawn
            // positions used for the mixing.
            if (q->x[k] + q->ofs_x != p.x[k] + p.ofs_x || q->y[k] + q->ofs_y != p.y[k] + p.ofs_y) moved = true;
            nx = ox + (nx - ox) * wk.alpha, ny = oy + (ny - oy) * wk.alpha;
            out.tag[k] = 'H';
        } else {
            out.tag[k] = 'S';
        }
        out.x[k] = nx + wk.x_origin, out.y[k] = ny + row;
        out.q[k] = 1.0, out.w[k] = p.depth[k] > 0 ? p.depth[k] : 1.0f;
    }
    if (q) {
        s.pv[PV_PAIRED].add();
        if (moved) s.pv[PV_PAIR_MOVED].add();
    }
}

// Must hold before an emit outside the main loop, because emit and out_emit do not check the size
// of the output arrays.
bool room(const Walk& wk, uint32_t need) { return wk.n + need <= kMaxPrims; }

}  // namespace

// Writes triangle n with a material of the same index, so the two arrays stay parallel. The low 32
// bits of source are an index into the newer frame's primitives when the high bits are zero; added
// shapes such as the slide masks set the high bits. fix has one bit for each vertex the motion
// field is to shift.
void sm::out_emit(uint32_t n, uint64_t source, const PgpuState& m, uint32_t mark, const double x[3], const double y[3],
                  const double q[3], const float w[3], const float uv[6], const float rgb[3][3], uint8_t fix) {
    SceneModule& s = sc();
    PgpuTriangle& t = s.out_tri[n];
    t = PgpuTriangle{};
    t.reserved = source;
    t.state = n;
    t.flags = mark;
    for (int k = 0; k < 3; ++k) {
        PgpuVertex& v = t.v[k];
        v.x = x[k], v.y = y[k], v.q = q[k];
        v.u = uv[2 * k], v.v = uv[2 * k + 1];
        v.r = rgb[k][0], v.g = rgb[k][1], v.b = rgb[k][2];
        v.unused = 1.0f;
        v.z = w[k] > 0 ? std::min(w[k], 10000000.0f) : 1.0f;
    }
    s.out_mat[n] = m;
    s.out_fix[n] = fix;
}

namespace {

void emit(Walk& wk, uint64_t source, const PgpuState& m, uint32_t mark, const double x[3], const double y[3],
          const double q[3], const float w[3], const float uv[6], const float rgb[3][3], uint8_t fix) {
    out_emit(wk.n++, source, m, mark, x, y, q, w, uv, rgb, fix);
}

// Debug: a large, nearly black triangle drawn (a hole the picture shows as dark).
void note_dark(const Walk& wk, const ScenePrim& p, const PgpuTriangle& t, const float rgb[3][3]) {
    SceneModule& s = sc();
    if (s.ndark >= 8) return;
    float top = 0;
    for (int k = 0; k < 3; ++k) top = std::max({top, rgb[k][0], rgb[k][1], rgb[k][2]});
    // top is the brightest channel over the three corners. An untextured 0x080808 gives 0.031 and
    // counts as dark, 0x101010 gives 0.063 and does not. The size test uses the bounding box,
    // 20x20 being the smallest square noted.
    if (top > 0.06f) return;
    const double lx = std::min({t.v[0].x, t.v[1].x, t.v[2].x}), hx = std::max({t.v[0].x, t.v[1].x, t.v[2].x});
    const double ly = std::min({t.v[0].y, t.v[1].y, t.v[2].y}), hy = std::max({t.v[0].y, t.v[1].y, t.v[2].y});
    if ((hx - lx) * (hy - ly) < 400) return;
    int32_t bt = 0, bb = 0;
    const bool band = main_clip(*wk.nw, &bt, &bb) && p.clip_y0 == bt && p.clip_y1 == bb;
    s.dark[s.ndark++] = DarkRect{int32_t(lx),
                                 int32_t(ly),
                                 int32_t(hx),
                                 int32_t(hy),
                                 band ? 1 : 0,
                                 p.posed_mask,
                                 p.tex_kind,
                                 p.blend,
                                 p.kind == kKindFill ? 1 : 0,
                                 p.colour[0] & 0xFFFFFF};
}

// Output order is draw order, so helpers that add triangles must run at their place in the loop.
// Each takes the running count and returns the new one, which has to be stored back in wk.n.
void walk_newer(Walk& wk) {
    SceneModule& s = sc();
    const SceneFrame& nw = *wk.nw;
    int64_t fill_mark = -1;
    const bool depth_on = enhance_gl::pgxp_depth() != 0 || psx_mod_selective_depth_enabled() != 0;
    const bool fades = smooth_fades_on();
    bool under_done = false;
    for (uint32_t i = 0; i < nw.prim_count && wk.n < kMaxPrims; ++i) {
        const ScenePrim& p = nw.prims[i];
        // The flag belongs on the first triangle written from a fill onwards. It waits until that
        // triangle exists, since the fill itself may be clipped away and out_emit clears the flags
        // when it writes.
        if (fill_mark >= 0 && int64_t(wk.n) > fill_mark) {
            s.out_tri[fill_mark].flags |= 0x10;
            fill_mark = -1;
        }
        if (depth_on && p.kind == kKindFill && fill_mark < 0) fill_mark = wk.n;
        // The underlay goes in once, ahead of the first primitive of the main list or a later one.
        // If no such primitive exists, it is added after the loop.
        if (!under_done && p.list >= nw.main_list) {
            wk.n = underlay(wk, wk.n, -1);
            under_done = true;
        }
        wk.n = vanish_before(wk, i, under_done, wk.n);
        if (wk.n >= kMaxPrims) break;
        if (p.area_x != nw.area_x || p.area_y != nw.area_y) continue;
        // Primitives with ofs_x + area_x equal to 0 do not slide; they are drawn from the newer
        // frame's own row.
        const int32_t row = s.slide.on && p.ofs_x + p.area_x == 0 ? s.slide.y_new : wk.row;
        double alpha = wk.alpha;
        // sub_source counts from 1, with 0 meaning none, hence the - 1 at the lookup.
        const bool sourced = p.sub_source && p.sub_source <= nw.sub_source_count;
        const SpinGroup* g = nullptr;
        if (s.sw.spin_on) {
            g = spin_of(sourced && !p.object ? nw.sub_sources[p.sub_source - 1].object : p.object);
            if (g && g->dropped) {
                // An object whose spin group was dropped is shown at its newer position, as alpha
                // 1 leaves nothing of the older one.
                alpha = 1.0;
                s.spins_ctr[5].add();
            }
        }
        const bool rebuild = g && g->dropped && sourced && s.sw.spin_rebuild && !s.sw.spin_hold;
        if (p.degenerate && !rebuild) continue;
        uint8_t edge = 0;
        float uv[6];
        const bool persp = p.posed_mask == 7 && s.persp && (!p.any_hold || s.sw.aff_persp) &&
            (p.tex_kind != 1 || p.projected || p.precise_words);
        PgpuState m = out_material(p, nw, s.persp, uv);
        if (!out_clip(wk, p, row, &edge, m)) continue;
        if (rebuild) {
            bool drawn = false;
            wk.n = rebuild_source(*g, nw, p, m, alpha, wk.x_origin, row, i, wk.n, &drawn);
            // If the rebuild drew nothing, the primitive goes on along the normal path, except a
            // degenerate one, which was let through for the rebuild alone.
            if (drawn || p.degenerate) continue;
        }
        const bool spun = g && !g->dropped;
        if (p.posed_mask && s.sw.spin_word && spun && p.max_m > 0 && (~p.posed_mask & 6) &&
            word_path(*g, p, m, alpha, wk.x_origin, row, uint64_t(i), &wk.n))
            continue;
        // Bit 4 marks a triangle drawn without perspective. The near fallback sets it too, because
        // its q values are all 1.
        uint32_t mark = presentation_mark(p) | (persp ? 0 : 4);
        Placed pl{};
        bool paired = false;
        float ip[3][3] = {};
        bool near_screen = false;
        if (p.posed_mask && p.near_mask && !p.wide && !(spun && s.sw.spin_far)) {
            place_near_screen(wk, p, alpha, row, pl);
            near_screen = true;
        } else if (p.posed_mask) {
            if (!place_3d(wk, p, alpha, row, edge, pl, ip)) {
                for (char t : pl.tag) s.how[how_index(t)].add();
                continue;
            }
            if (pl.near_fallback) mark |= 4;
        } else {
            place_2d(wk, p, row, edge, pl, &paired);
        }
        wk.verts += pl.verts, wk.lerped += pl.lerped;
        for (char t : pl.tag) s.how[how_index(t)].add();
        const bool textured = p.tex_kind != 0;
        float rgb[3][3];
        for (int k = 0; k < 3; ++k)
            rgb[k][0] = chan(p.colour[k], 0, textured), rgb[k][1] = chan(p.colour[k], 8, textured),
            rgb[k][2] = chan(p.colour[k], 16, textured);
        // A colour mixed with the older counterpart is final, and the empty branch keeps it from
        // being scaled again. Otherwise primitives with bit 2 in flags_or are dimmed by alpha, to
        // a quarter of their colour at 0.25.
        if (!pl.near_fallback && p.flag_mask == 7 && tracked(pl.tag[0]) && tracked(pl.tag[1]) && tracked(pl.tag[2]) &&
            colour_from_counterpart(*wk.od, p, alpha, rgb)) {
        } else if (p.flags_or & 2) {
            for (auto& c : rgb)
                for (float& v : c) v *= float(alpha);
        }
        if (!p.posed_mask && fades && s.sw.pair_on && p.kind != kKindFill && edge == 0) fade_blend(wk, i, alpha, rgb);
        const uint8_t depth_bits =
            !pl.near_fallback && ((p.posed_mask == 7 && p.depth_mode) || p.depth_mode == 0x20) ? p.depth_mode : 0;
        uint8_t fix = 0;
        const bool any3d = p.posed_mask != 0;
        // Marks the vertices finish may carry along with the motion field: untracked ones of posed
        // primitives and those of unpaired main-list polygons and sprites. Paired vertices, tagged
        // H, have already moved. Tags L, S, P give a fix of 6.
        if (any3d || (p.list == nw.main_list && (p.kind == kKindPoly || p.kind == kKindSprite) && edge == 0 && !paired))
            for (int k = 0; k < 3; ++k)
                if (!tracked(pl.tag[k]) && pl.tag[k] != 'H') fix |= uint8_t(1u << k);
        // Debug colours by the first tag found in the order T, A, P, S: red (orange with a held
        // vertex), yellow, blue and cyan. Texture and blending are switched off so the colour
        // shows plainly.
        if (s.sw.hl && fix) {
            m.mode &= ~uint32_t(kPgpuTextured);
            m.semi = -1;
            char worst = 0;
            for (char t : {'T', 'A', 'P', 'S'})
                for (char c : pl.tag)
                    if (!worst && c == t) worst = t;
            float c[3] = {1, 0, 1};
            if (worst == 'T') c[0] = 1, c[1] = p.any_hold ? 0.5f : 0, c[2] = 0;
            else if (worst == 'A') c[0] = 1, c[1] = 1, c[2] = 0;
            else if (worst == 'P') c[0] = 0, c[1] = 0.4f, c[2] = 1;
            else if (worst == 'S') c[0] = 0, c[1] = 1, c[2] = 1;
            for (auto& v : rgb) v[0] = c[0], v[1] = c[1], v[2] = c[2];
        }
        const bool all3d = p.posed_mask == 7 && !near_screen && !pl.near_fallback;
        ClipVertex poly[12];
        int count = 0;
        // A triangle cut by the clip box becomes a polygon and is written as a fan, so several
        // output triangles can share one source index. If clip_placed declines, the triangle is
        // written whole below.
        if (all3d && s.sw.clip_box && clip_placed(wk, p, row, ip, pl, uv, rgb, poly, &count, m)) {
            const uint32_t first = wk.n;
            wk.n = fan_emit(wk.n, poly, count, wk.x_origin + p.ofs_x, row + p.ofs_y, uint64_t(i), m, mark, depth_bits,
                            true);
            for (uint32_t t = first; t < wk.n; ++t) note_probe(p, s.out_tri[t], pl.tag, row, wk.x_origin);
            continue;
        }
        if (depth_bits) mark |= depth_bits, s.pv[PV_DEPTH].add();
        emit(wk, uint64_t(i), m, mark, pl.x, pl.y, pl.q, pl.w, uv, rgb, fix);
        note_probe(p, s.out_tri[wk.n - 1], pl.tag, row, wk.x_origin);
        note_dark(wk, p, s.out_tri[wk.n - 1], rgb);
    }
    // The loop sets the flag one primitive late, so a fill at the very end is handled here.
    if (fill_mark >= 0 && int64_t(wk.n) > fill_mark) s.out_tri[fill_mark].flags |= 0x10;
    if (!under_done) wk.n = underlay(wk, wk.n, -1);
    wk.n = vanish_rest(wk, wk.n);
}

// Paints a black rectangle as two triangles. The corners may lie between rows, which is how finish
// covers the part of a row the sliding band does not reach. It uses up two output places.
void mask_rect(Walk& wk, double x0, double y0, double x1, double y1, uint32_t index) {
    SceneModule& s = sc();
    PgpuState m{};
    m.semi = -1;
    m.area_x0 = int16_t(wk.x_lo), m.area_y0 = int16_t(std::max(s.slide.limit, 0));
    m.area_x1 = int16_t(wk.x_hi), m.area_y1 = int16_t(wk.y_hi);
    const float uv[6] = {}, w[3] = {1, 1, 1};
    const float black[3][3] = {};
    const double q[3] = {1, 1, 1};
    const double ax[3] = {x0, x1, x1}, ay[3] = {y0, y0, y1}, bx[3] = {x0, x1, x0}, by[3] = {y0, y1, y1};
    emit(wk, uint64_t(6) << 32 | index, m, 4, ax, ay, q, w, uv, black, 0);
    emit(wk, uint64_t(6) << 32 | (index + 1), m, 4, bx, by, q, w, uv, black, 0);
}

// The order matters: the slide's fraction is added before the black masks are written, so the
// masks stay on the exact band edges. Their fix of 0 also keeps the motion field from moving them.
void finish(Walk& wk) {
    SceneModule& s = sc();
    wk.n = held_fades(wk, wk.n);
    if (s.sw.mark && room(wk, 2)) {
        PgpuState m{};
        m.semi = -1;
        m.area_x0 = int16_t(wk.x_lo), m.area_y0 = int16_t(wk.row), m.area_x1 = int16_t(wk.x_hi);
        m.area_y1 = int16_t(wk.row + wk.height - 1);
        const float uv[6] = {}, w[3] = {1, 1, 1};
        // The 6-pixel corner mark is red below alpha 0.5 and green from there on.
        const float c = wk.alpha < 0.5 ? 0.0f : 1.0f;
        const float rgb[3][3] = {{1 - c, c, 0}, {1 - c, c, 0}, {1 - c, c, 0}};
        const double q[3] = {1, 1, 1}, x0 = wk.x_origin, y0 = wk.row;
        const double ax[3] = {x0, x0 + 6, x0 + 6}, ay[3] = {y0, y0, y0 + 6}, bx[3] = {x0, x0 + 6, x0},
                     by[3] = {y0, y0 + 6, y0 + 6};
        emit(wk, uint64_t(2) << 32, m, 4, ax, ay, q, w, uv, rgb, 0);
        emit(wk, uint64_t(2) << 32 | 1, m, 4, bx, by, q, w, uv, rgb, 0);
    }
    if (s.slide.on) {
        if (s.slide.frac > 1e-6)
            for (uint32_t i = 0; i < wk.n; ++i)
                for (PgpuVertex& v : s.out_tri[i].v) v.y += s.slide.frac;
        // With top 10 and top_f 10.4 the strip from 10 to 10.4 is blacked out. At the lower end,
        // bottom 230 and bottom_f 230.6 give the strip from 230.6 to 231.
        if (room(wk, 2) && s.slide.top_f - s.slide.top >= 0.001) {
            mask_rect(wk, wk.x_lo, s.slide.top, wk.x_hi + 1, s.slide.top_f, 0);
            s.pv[PV_SLIDE_BANDS].add();
        }
        if (room(wk, 2) && (s.slide.bottom + 1) - s.slide.bottom_f >= 0.001) {
            mask_rect(wk, wk.x_lo, s.slide.bottom_f, wk.x_hi + 1, s.slide.bottom + 1, 2);
            s.pv[PV_SLIDE_BANDS].add();
        }
    }
    if (!s.sw.field_on) return;
    Field& f = wk.field;
    int filled = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c)
            if (f.weight[r][c] > 0) {
                f.dx[r][c] /= f.weight[r][c], f.dy[r][c] /= f.weight[r][c], f.weight[r][c] = 1;
                ++filled;
            }
    // Without a single sample there is nothing to spread, and the loop below would not end.
    if (filled == 0) return;
    while (filled < 128) {
        // Each pass reads the weights as they were at its start, so values spread by one cell in
        // all directions whatever the scan order. From one filled cell the passes reach all 128.
        float w0[8][16];
        std::memcpy(w0, f.weight, sizeof w0);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 16; ++c) {
                if (w0[r][c] > 0) continue;
                float sx = 0, sy = 0;
                int n = 0;
                const int nb[4][2] = {{r, c - 1}, {r, c + 1}, {r - 1, c}, {r + 1, c}};
                for (const auto& e : nb)
                    if (e[0] >= 0 && e[0] < 8 && e[1] >= 0 && e[1] < 16 && w0[e[0]][e[1]] > 0)
                        sx += f.dx[e[0]][e[1]], sy += f.dy[e[0]][e[1]], ++n;
                if (!n) continue;
                f.dx[r][c] = sx / n, f.dy[r][c] = sy / n, f.weight[r][c] = 1;
                ++filled;
            }
    }
    for (uint32_t i = 0; i < wk.n; ++i) {
        const uint8_t fix = s.out_fix[i];
        if (!fix) continue;
        for (int k = 0; k < 3; ++k) {
            if (!((fix >> k) & 1)) continue;
            PgpuVertex& v = s.out_tri[i].v[k];
            // A cell's value belongs to its centre, hence the 0.5. With cells 20 wide, x 130 falls
            // on the centre of column 6 and x 140 halfway between columns 6 and 7. The clamp and
            // the last start column of 14 keep c + 1 inside the grid.
            const float u = std::clamp(float((v.x - f.x0) / f.cw - 0.5), 0.0f, 15.0f);
            const float vv = std::clamp(float((v.y - f.y0) / f.ch - 0.5), 0.0f, 7.0f);
            const int c = u == 15 ? 14 : int(u), r = vv == 7 ? 6 : int(vv);
            const float fu = u - c, fv = vv - r;
            const auto at = [&](float(&a)[8][16]) {
                return a[r][c] * (1 - fu) * (1 - fv) + a[r][c + 1] * fu * (1 - fv) + a[r + 1][c] * (1 - fu) * fv +
                    a[r + 1][c + 1] * fu * fv;
            };
            v.x += at(f.dx), v.y += at(f.dy);
        }
        s.pv[PV_FIXED].add();
    }
}

float longest(const float x[3], const float y[3]) {
    float e = 0;
    for (int k = 0; k < 3; ++k) {
        const float dx = x[(k + 1) % 3] - x[k], dy = y[(k + 1) % 3] - y[k];
        e = std::max(e, std::sqrt(dx * dx + dy * dy));
    }
    return e;
}

// Interpolation should never make a triangle much larger than it is in either frame.
void stretch_stats(const Walk& wk) {
    SceneModule& s = sc();
    const SceneFrame& nw = *wk.nw;
    Stretch& st = s.str;
    for (uint32_t i = 0; i < wk.n; ++i) {
        const uint64_t src = s.out_tri[i].reserved;
        if (src >> 32 || uint32_t(src) >= nw.prim_count) continue;
        const ScenePrim& p = nw.prims[uint32_t(src)];
        if (p.hold_mask || p.posed_mask != 7 || !p.vertex_key[0] || !p.vertex_key[1] || !p.vertex_key[2]) continue;
        if (p.max_m > 0 && i + 1 < wk.n && s.out_tri[i + 1].reserved == src) continue;
        float nx[3], ny[3], ox[3], oy[3], bx[3], by[3];
        char tag[3];
        for (int k = 0; k < 3; ++k) {
            nx[k] = p.pos[k][0] / p.pos[k][2], ny[k] = p.pos[k][1] / p.pos[k][2];
            float old[3];
            tag[k] = old_vertex(*wk.od, nw, p, p.vertex_key[k], p.pos[k], 0, old);
            const bool t = tag[k] == 'L' || tag[k] == 'D' || tag[k] == 'R';
            ox[k] = t ? old[0] / old[2] : nx[k], oy[k] = t ? old[1] / old[2] : ny[k];
            bx[k] = float(s.out_tri[i].v[k].x), by[k] = float(s.out_tri[i].v[k].y);
        }
        const float e_old = longest(ox, oy), e_new = longest(nx, ny), e_ib = longest(bx, by);
        st.tris.add();
        const float big = std::max(e_old, e_new);
        // The margin is a quarter plus 3 pixels: if the larger frame's longest edge is 40, an
        // in-between edge above 53 is reported.
        if (!(e_ib > 1.25f * big + 3.0f)) continue;
        st.stretched.add();
        for (char t : tag) st.how[how_index(t)].add();
        const float excess = e_ib - big;
        // The first eight reports fill the lines. After that, one that beats the worst so far
        // overwrites the last line.
        int slot = -1;
        if (st.lines < 8) slot = st.lines++;
        else if (excess > st.worst) slot = 7;
        st.worst = std::max(st.worst, excess);
        if (slot < 0) continue;
        std::snprintf(st.text[slot], sizeof st.text[slot],
                      "%c%c%c l%u pkt%u rgb%06X ib %.1f old %.1f new %.1f n[%.0f,%.0f %.0f,%.0f %.0f,%.0f]", tag[0],
                      tag[1], tag[2], p.list, p.packet, p.colour[0] & 0xFFFFFF, double(e_ib), double(e_old),
                      double(e_new), double(nx[0] + p.ofs_x), double(ny[0] + p.ofs_y), double(nx[1] + p.ofs_x),
                      double(ny[1] + p.ofs_y), double(nx[2] + p.ofs_x), double(ny[2] + p.ofs_y));
    }
}

}  // namespace

namespace sm {

// Prepares the lookup tables for the pair, walks the newer frame, finishes the triangles and
// submits them. Returns 0 for a scene cut or when rendering is off, otherwise the GPU call's
// result. The tables and output arrays are shared state, so two calls must not overlap; the
// provider holds its mutex around this one.
int32_t render_pair(const SceneFrame& older, const SceneFrame& newer, double alpha, int32_t old_area_x,
                    int32_t origin_row, int32_t width, int32_t height, int32_t wide_w, int32_t wide_off) {
    SceneModule& s = sc();
    const uint64_t t0 = now_ns();
    s.ph_n.add();
    s.persp = gpu_texture_correction_enabled();
    const int f = gr_texture_filter();
    s.filter = f >= 0 && f <= 3 ? f : 0;
    // Being static, the walk keeps its grid off the stack but also its old contents, so it is
    // reset before use.
    static Walk wk;
    wk = Walk{};
    paths_begin();
    s.hit.lines = s.hit.hits = s.hit.moved = 0;
    s.ndark = 0;
    wk.od = &older, wk.nw = &newer, wk.alpha = alpha;
    wk.x_origin = wide_w > 0 ? wide_off : old_area_x;
    wk.x_lo = wide_w > 0 ? 0 : old_area_x;
    wk.x_hi = wide_w > 0 ? wide_w - 1 : old_area_x + width - 1;
    wk.row = origin_row, wk.y_lo = origin_row, wk.y_hi = origin_row + height - 1;
    wk.width = width, wk.height = height, wk.wide_w = wide_w, wk.wide_off = wide_off;
    wk.field.x0 = float(wk.x_lo), wk.field.y0 = float(origin_row);
    wk.field.cw = float(wk.x_hi - wk.x_lo + 1) / 16.0f, wk.field.ch = float(height) / 8.0f;
    const int32_t geo[6] = {old_area_x, origin_row, width, height, wide_w, wk.x_origin};
    for (int i = 0; i < 6; ++i) s.dbg_geo[i].store(geo[i], std::memory_order_relaxed);
    uint64_t t = now_ns();
    // Books the time since the previous phase ended under index i and restarts the clock, so the
    // calls must follow the order of the work.
    const auto phase = [&](int i) {
        const uint64_t n = now_ns();
        s.ph[i].add(n - t);
        t = n;
    };
    phase(0);
    // The tables built from here on are searched during the walk, for example by pair_old and
    // otri_find, so they have to be ready for this pair before walk_newer starts.
    if (s.sw.pair_on) {
        candidates_build(older);
        line_runs_build(older, newer);
    }
    phase(1);
    rep_fit(older, newer);
    phase(2);
    otri_build(older);
    phase(3);
    if (s.sw.spin_on) spin_build(older, newer);
    phase(4);
    vanish_prepare(older, newer);
    phase(5);
    phase(6);
    walk_newer(wk);
    phase(7);
    finish(wk);
    phase(8);
    s.ph_kind[0].add(wk.n);
    for (uint32_t i = 0; i < wk.n; ++i) {
        const PgpuState& m = s.out_mat[i];
        if (!(m.mode & kPgpuTextured)) s.ph_kind[1].add();
        else if (m.semi >= 0) s.ph_kind[2].add();
        if (m.mode & kPgpuCheckMask) s.ph_kind[3].add();
        if (m.mode & kPgpuSetMask) s.ph_kind[4].add();
    }
    if (s.sw.str_on) stretch_stats(wk);
    s.pv[PV_VERTS].add(wk.verts);
    s.pv[PV_LERPED].add(wk.lerped);
    // With 301 or more posed vertices and fewer than a quarter tracked, the frames are taken for
    // different scenes. Of 400 vertices, 99 tracked make a cut and 100 do not. The test comes
    // before the submission, so a cut costs no GPU work.
    if (wk.verts >= 301 && 4 * wk.lerped < wk.verts) {
        s.pv[PV_CUT].add();
        return 0;
    }
    const uint64_t t1 = now_ns();
    const int r = s.sw.gpu_render_on && s.gpu.render ? s.gpu.render(s.out_tri, wk.n, s.out_mat, wk.n) : 0;
    const uint64_t t2 = now_ns();
    s.pv[PV_BUILD_NS].add(t1 - t0);
    s.pv[PV_GPU_NS].add(t2 - t1);
    s.pv[PV_MAX_NS].raise(t2 - t0);
    return r;
}

}  // namespace sm
