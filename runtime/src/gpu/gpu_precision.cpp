// The GPU's precision switches and the decoder's precise-triangle
// preparation: sub-pixel vertex positions and texture perspective weights
// from the PGXP shadows of the packet words, vertex welding, precise
// expansion, and the projected draw of polygons that carry projections.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gpu/gpu_backend.h"
#include "gpu/gpu_mod_face.h"
#include "gpu/gpu_precision.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws_face.h"
#include "psx_gpu_precision.h"
#include "psx_gte.h"
#include "psx_irq_lines.h"
#include "psx_pgxp.h"
#include "psx_run_phase.h"
#include "psx_ws_gpu.h"

// The mod runtime's named counters (their debug reply lists them).

extern "C" uint32_t sw_perspective_triangle_count(void);

namespace {

// Has to stay a power of two, because weld_vertex wraps its index with a mask. The hash shift of
// 20 there leaves 12 bits, matching 4096 slots, so both change together.
constexpr int kWeldSlots = 4096;
constexpr uint32_t kCensusRing = 2097152;

// One screen vertex and the 16.16 position first given to it in a frame. A slot whose stamp is not
// the current one counts as free, so the table needs no clearing between frames.
struct WeldSlot {
    uint32_t key, stamp;
    int32_t x, y;
    uint16_t tag;
};

struct GpuPrecision {
    int render_projective = 0, render_scope = 0;
    PGXPProjectiveScope scope = {};
    int native_wide = 0;
    uint64_t native_wide_vertices = 0;
    int near_clip = 0, texture_correction = 0, selective_depth = 0, weld = 0;
    float precise_expand = 0;
    uint64_t weld_hits = 0;
    // Indexes: 0 calls, 1 weighted, 2 switched off, 3 no packet address, 4 no usable depth. Each
    // call of prepare_texture_triangle raises index 0 and exactly one of the others, so those four
    // add up to the first.
    uint64_t texcorr[5] = {};
    WeldSlot weld_slots[kWeldSlots] = {};
    GpuWsCensusRecord* census = nullptr;
    uint64_t census_seq = 0;
};
GpuPrecision s_prec;

inline int gl_renderer_pgxp_render_wanted() { return gr_gl_pgxp_render_wanted(); }
inline int gl_renderer_get_pgxp_depth() { return gr_gl_pgxp_depth(); }
inline int gl_renderer_projective_supported() { return gr_gl_projective_supported(0); }
inline int gl_renderer_projective_supported_any_target() { return gr_gl_projective_supported(1); }
inline void gl_renderer_note_wide_triangle_recovery(int n) { gr_gl_note_wide_triangle_recovery(n); }
// Native-wide rendering, not a frame presented as native 4:3.
inline bool native_wide_active() {
    return g_gpu_ws_face.gpu_ws_mode() == 2 && !g_gpu_ws_face.gpu_ws_present_native_43();
}
inline int ws_precise_nclip_cfg() { return g_gpu_ws_face.gpu_ws_precise_nclip_configured(); }
inline void mod_counter_add(const char* name) { g_gpu_mod_face.psx_mod_counter_add(name, 1); }

inline int render_pass_active() { return g_psx_render_pass_active ? 1 : 0; }

uint32_t frame_number() { return uint32_t(g_vblank_raise_count); }
inline bool address_known() { return g_gpu.gp0_cmd_source_addr != kNoSource; }
// Meaningful only while address_known() holds; word 0 is the command word, so word 3 lies 12 bytes
// after the packet's start.
inline uint32_t word_address(int i) { return g_gpu.gp0_cmd_source_addr + 4u * uint32_t(i); }

using TriangleDetail = GpuTriangleDetail;

// Snaps a precise vertex to the position another triangle of this frame gave
// the same screen vertex, so shared edges do not open hairline seams.
void weld_vertex(int sx, int sy, uint16_t tag, int32_t& fx, int32_t& fy) {
    // The mask keeps a negative x out of the y half: x = -1, y = 2 gives 0x0002FFFF.
    const uint32_t key = (uint32_t(sy) << 16) | (uint32_t(sx) & 0xFFFF);
    // The added one keeps the zero-filled slots from passing as current during frame 0.
    const uint32_t stamp = frame_number() + 1;
    uint32_t i = (key * 0x9E3779B1u) >> 20;
    // Linear probing, limited to 16 slots. If all of them hold other vertices of this frame, the
    // vertex keeps its own position and is not recorded.
    for (int n = 0; n < 16; ++n, i = (i + 1) & (kWeldSlots - 1)) {
        WeldSlot& s = s_prec.weld_slots[i];
        // Slots filled in this frame stay filled until it ends, so the first stale slot proves the
        // key is not stored further along. The vertex claims it and becomes the reference for
        // later ones.
        if (s.stamp != stamp) {
            s = WeldSlot{key, stamp, fx, fy, tag};
            return;
        }
        if (s.key != key) continue;
        // Guards against joining surfaces that merely meet on screen: the depth tags may differ by
        // one at most, and a zero tag, meaning no depth, matches any other.
        const bool tags = tag == 0 || s.tag == 0 || std::abs(int(tag) - int(s.tag)) <= 1;
        const int64_t ex = std::llabs(int64_t(s.x) - fx), ey = std::llabs(int64_t(s.y) - fy);
        // Both differences must be under one pixel (65536 units). Identical positions are not
        // counted as hits. On a mismatch the slot keeps the first position and this vertex keeps
        // its own.
        if (tags && ex <= 65535 && ey <= 65535 && (ex | ey) != 0) {
            fx = s.x;
            fy = s.y;
            ++s_prec.weld_hits;
        }
        return;
    }
}

// Grows a triangle whose three vertices carry the expansion mark by up to
// the configured fraction of a pixel along its outward normals.
void expand_triangle(int32_t* fx, int32_t* fy) {
    double px[3], py[3];
    for (int k = 0; k < 3; ++k) {
        px[k] = fx[k] / 65536.0;
        py[k] = fy[k] / 65536.0;
    }
    // Twice the signed area. Its sign gives the winding, used below to turn the normals outward,
    // and triangles under an eighth of a pixel in area are left as they are.
    const double K = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
    if (std::fabs(K) < 0.25) return;
    const auto len = [&](int a, int b) { return std::hypot(px[b] - px[a], py[b] - py[a]); };
    const double L[3] = {len(0, 1), len(1, 2), len(2, 0)};
    const double S = L[0] + L[1] + L[2];
    // |K| / S is the radius of the inscribed circle, so growth is held to a tenth of it and small
    // or thin triangles barely change. Sides 3, 4, 5 give 12 / 12 = 1, hence at most 0.1 pixel.
    const double H = S == 0 ? 0.0 : std::min(0.1 * std::fabs(K) / S, double(s_prec.precise_expand));
    if (H < 0.01 || L[0] < 1e-6 || L[1] < 1e-6 || L[2] < 1e-6) return;
    const double s = K > 0 ? 1.0 : -1.0;
    // Normal of edge a->b.
    double nx[3], ny[3];
    const int ea[3] = {0, 1, 2}, eb[3] = {1, 2, 0};
    for (int e = 0; e < 3; ++e) {
        const double dx = px[eb[e]] - px[ea[e]], dy = py[eb[e]] - py[ea[e]];
        nx[e] = s * dy / L[e];
        ny[e] = s * -dx / L[e];
    }
    // Vertex 0: edges 2->0 and 0->1; vertex 1: 0->1 and 1->2; vertex 2: 1->2 and 2->0.
    const int va[3] = {2, 0, 1}, vb[3] = {0, 1, 2};
    for (int k = 0; k < 3; ++k) {
        // q is one plus the cosine between the two edge normals. Dividing their sum by it gives
        // the corner shift that moves both edges out by exactly H: at a right angle q = 1 and the
        // shift is H along each normal.
        const double q = 1.0 + nx[va[k]] * nx[vb[k]] + ny[va[k]] * ny[vb[k]];
        // Nearly opposite normals mean a needle-sharp corner, where the division would blow up;
        // that vertex stays put.
        if (q < 0.001) continue;
        double mx = (nx[va[k]] + nx[vb[k]]) * H / q, my = (ny[va[k]] + ny[vb[k]]) * H / q;
        const double ml = std::hypot(mx, my);
        // Limits the spike at sharp corners. In an equilateral triangle q = 0.5 and the shift
        // would be 2H, so it is scaled back to 1.5H.
        if (ml > 1.5 * H) {
            mx *= 1.5 * H / ml;
            my *= 1.5 * H / ml;
        }
        fx[k] += int32_t(std::lround(mx * 65536.0));
        fy[k] += int32_t(std::lround(my * 65536.0));
    }
}

}  // namespace

// Accepts the triangle only if all three vertices pass every test below; a single doubtful one
// returns 0.
int native_wide_clamp_rescued(int i, int j) {
    if (!s_prec.native_wide || !native_wide_active() || g_gpu_ws_face.ws_nw_configured_offset() <= 0 ||
        gr_backend() != 1 || !address_known())
        return 0;
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    // For opcode 0x3C both bits are set, so the stride is 3 and the vertex words are 1, 4 and 7.
    // The first colour shares the command word, which is why vertices start at word 1.
    const int stride = 1 + int((w[0] >> 28) & 1) + int((w[0] >> 26) & 1);  // colour and texture words per vertex
    const bool wide_x = gpu_wide_x_packet();
    for (const int v : {i, 1, j}) {
        const int n = 1 + v * stride;
        int32_t p = 0, q = 0;
        uint16_t z = 0;
        if (!gte_precision_load_word(word_address(n), w[n], &p, &q, &z) || z == 0) return 0;
        int x, y;
        parse_vertex(w[n], wide_x, &x, &y);
        // The stored y must agree with the packet's y, or the shadow does not belong to this
        // vertex. A y at either coordinate limit is refused, since it could itself be a clamped
        // value.
        if ((q >> 16) != y || y == -1024 || y == 1023 || p < -0x0FFFFFFF || p > 0x0FFFFFFE) return 0;
        const int P = p >> 16;
        // A packet x of 1023 passes with a precise x of 1400, and -1024 passes with -1500. Any
        // other x, such as 1000, passes only if the precise whole part is also 1000.
        if (!((x == 1023 && P >= 1023) || (x == -1024 && P <= -1024) || P == x)) return 0;
    }
    return 1;
}

void prepare_precise_triangle(int i0, int i1, int i2, const int* xs, const int* ys) {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    const int idx[3] = {i0, i1, i2};
    // A triangle that got here only through the native-wide rescue of an
    // oversize span; only those are noted, the count is all the renderer keeps.
    if (gr_backend() == 1 && s_prec.native_wide && native_wide_active()) {
        int vx[3], vy[3];
        const bool wide = gpu_wide_x_packet();
        for (int k = 0; k < 3; ++k) parse_vertex(w[idx[k]], wide, &vx[k], &vy[k]);
        const int spanx = std::max({vx[0], vx[1], vx[2]}) - std::min({vx[0], vx[1], vx[2]});
        const int spany = std::max({vy[0], vy[1], vy[2]}) - std::min({vy[0], vy[1], vy[2]});
        if (spanx > 1023 || spany >= 512) gl_renderer_note_wide_triangle_recovery(1);
    }
    // Clears any weights left from an earlier triangle. For the same reason
    // prepare_texture_triangle must run after this function, or its weights would be wiped here.
    gr_set_perspective_triangle(0, 0, 0, 0);
    const int D = gl_renderer_pgxp_render_wanted();
    if (D) gr_set_depth_triangle(0, 0, 0, 0);
    const int G = gte_geometry_correction_enabled();
    if (!G && !s_prec.native_wide) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    const bool known = address_known();
    int32_t fx[3], fy[3];
    float depth[3] = {};
    uint16_t tag[3] = {};
    int answer[3] = {}, dxv[3], dyv[3];
    bool any = false;
    int j = 0;
    const bool wide_x = gpu_wide_x_packet();
    for (int k = 0; k < 3; ++k) {
        const uint32_t W = w[idx[k]];
        parse_vertex(W, wide_x, &dxv[k], &dyv[k]);
        const uint32_t addr = known ? word_address(idx[k]) : kNoSource;
        // Starts from the packet's whole-pixel position in 16.16, which is what remains when no
        // precise one is found. The shift is done unsigned so that negative coordinates are well
        // defined.
        int32_t PX = int32_t(uint32_t(dxv[k]) << 16), PY = int32_t(uint32_t(dyv[k]) << 16);
        uint16_t z = 0;
        if (G) {
            answer[k] = pgxp_get_precise_vertex(addr, W, dxv[k], dyv[k], &PX, &PY, &z);
            depth[k] = z;
            // 0xFFFF is the ceiling of the 16-bit depth, so the real value may be larger; the
            // unclamped depth replaces it when it is positive.
            if (z == 0xFFFF) {
                const float u = pgxp_get_unclamped_depth(addr, W);
                if (u > 0) depth[k] = u;
            }
            if (answer[k]) any = true;
        }
        // Restores an x the packet could only hold at its limit. 0x04000000 is 1024.0 in 16.16, so
        // x = 1023 is replaced only by a position of 1024 or more. Such a vertex sets any but not
        // answer, so by itself it does not take part in welding or expansion.
        if (s_prec.native_wide && native_wide_active() && g_gpu_ws_face.ws_nw_configured_offset() > 0 && known &&
            (dxv[k] == -1024 || dxv[k] == 1023)) {
            int32_t P, Q;
            uint16_t pz = 0;
            if (gte_precision_load_word(addr, W, &P, &Q, &pz) && pz != 0 && (Q >> 16) == dyv[k] && P >= -0x0FFFFFFF &&
                P <= 0x0FFFFFFE && ((dxv[k] == -1024 && P < -0x04000000) || (dxv[k] == 1023 && P >= 0x04000000))) {
                PX = P;
                ++s_prec.native_wide_vertices;
                any = true;
            }
        }
        // xs - dxv is the offset the decoder added to the packet's position. Applying it here puts
        // the precise position in the same space: packet x 10, precise 10.25 and drawn x 170 give
        // 170.25.
        fx[k] = PX + int32_t(uint32_t(xs[k] - dxv[k]) << 16);
        fy[k] = PY + int32_t(uint32_t(ys[k] - dyv[k]) << 16);
        tag[k] = z;
        if (answer[k]) ++j;
    }
    if (s_prec.weld && j > 0) {
        double longest = 0;
        for (int e = 0; e < 3; ++e) {
            const double dx = (fx[(e + 1) % 3] - fx[e]) / 65536.0, dy = (fy[(e + 1) % 3] - fy[e]) / 65536.0;
            longest = std::max(longest, dx * dx + dy * dy);
        }
        // longest holds a squared length, so 16 means that at least one edge must reach 4 pixels;
        // smaller triangles are not welded.
        if (longest >= 16.0)
            for (int k = 0; k < 3; ++k) {
                if (!answer[k]) continue;
                const int a = (k + 1) % 3, b = (k + 2) % 3;
                // Two corners on the same whole pixel share one weld key. Snapping both would
                // merge them into a single point and flatten the triangle, so neither is welded.
                if ((xs[k] == xs[a] && ys[k] == ys[a]) || (xs[k] == xs[b] && ys[k] == ys[b])) continue;
                weld_vertex(xs[k], ys[k], tag[k], fx[k], fy[k]);
            }
    }
    if (G) {
        pgxp_note_triangle(j);
        TriangleDetail d{};
        d.frame = frame_number();
        d.source = g_gpu.gp0_cmd_source_addr;
        d.opcode = uint8_t(w[0] >> 24);
        for (int k = 0; k < 3; ++k) {
            d.answer[k] = uint8_t(answer[k]);
            d.word_index[k] = uint8_t(idx[k]);
            d.dx[k] = int16_t(dxv[k]);
            d.dy[k] = int16_t(dyv[k]);
            d.words[k] = w[idx[k]];
            d.fx[k] = fx[k];
            d.fy[k] = fy[k];
            // Unclamped depths can exceed the 16-bit field, so they are capped before the cast.
            // The draw below still uses the full value.
            d.depth[k] = uint16_t(std::min(depth[k], 65535.0f));
        }
        pgxp_note_triangle_detail(&d);
    }
    // Runs after welding and after the detail record, so that record holds the positions before
    // expansion. All three vertices need a precise answer and the mark.
    if (known && s_prec.precise_expand > 0 && j == 3) {
        bool marked = true;
        for (int k = 0; k < 3 && marked; ++k) marked = pgxp_word_marked_expand(word_address(idx[k]), w[idx[k]]) != 0;
        if (marked) {
            expand_triangle(fx, fy);
            mod_counter_add("pgxp.expand");
        }
    }
    // One missing depth disables depth for the whole triangle, as there would be nothing sound to
    // interpolate from.
    const bool Z = D && depth[0] != 0 && depth[1] != 0 && depth[2] != 0;
    // One precise vertex is enough; the others go in at their whole-pixel positions.
    if (any || Z) {
        gr_set_precise_triangle(1, fx[0], fy[0], fx[1], fy[1], fx[2], fy[2]);
        if (Z) {
            int mode = 1;
            if ((gl_renderer_get_pgxp_depth() || s_prec.selective_depth) && known) {
                int F = 0x1400;
                // A flag survives the AND only if all three vertex words carry it, and the loop
                // stops once none is left.
                for (int k = 0; k < 3 && F; ++k) F &= pgxp_word_depth_flags(word_address(idx[k]), w[idx[k]]);
                const int c = (s_prec.selective_depth && (F & 0x400)) ? 1 : 0;
                // With both options on, 0x1000 alone gives mode 5, 0x400 alone gives 3, both give
                // 7 and neither gives 1.
                mode = (gl_renderer_get_pgxp_depth() && (F & 0x1000)) ? 5 + 2 * c : 1 + 2 * c;
            }
            gr_set_depth_triangle(mode, depth[0], depth[1], depth[2]);
        }
    } else {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    }
}

void prepare_texture_triangle(int i0, int i1, int i2) {
    gr_set_perspective_triangle(0, 0, 0, 0);
    ++s_prec.texcorr[0];
    if (!s_prec.texture_correction) {
        ++s_prec.texcorr[2];
        return;
    }
    if (!address_known()) {
        ++s_prec.texcorr[3];
        return;
    }
    const int idx[3] = {i0, i1, i2};
    float z[3];
    for (int k = 0; k < 3; ++k) {
        const uint32_t addr = word_address(idx[k]), W = g_gpu.gp0_cmd_buf[idx[k]];
        uint16_t d = 0;
        // All or nothing: a single vertex without a depth leaves the perspective state off for the
        // triangle, as set at the top.
        if (!gte_precision_load_word(addr, W, nullptr, nullptr, &d) || d == 0) {
            ++s_prec.texcorr[4];
            return;
        }
        z[k] = d;
        if (d == 0xFFFF) {
            const float u = pgxp_get_unclamped_depth(addr, W);
            if (u > 0) z[k] = u;
        }
    }
    // Dividing by the largest reciprocal scales the weights so that the nearest vertex gets 1:
    // depths 100, 200 and 400 give 1, 0.5 and 0.25.
    const float m = std::max({1.0f / z[0], 1.0f / z[1], 1.0f / z[2]});
    // Written as a negation so that a NaN is refused along with zero.
    if (!(m > 0)) {
        ++s_prec.texcorr[4];
        return;
    }
    ++s_prec.texcorr[1];
    gr_set_perspective_triangle(1, (1.0f / z[0]) / m, (1.0f / z[1]) / m, (1.0f / z[2]) / m);
}

int native_wide_projective_draw(void) {
    if (!address_known()) return 0;
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    const uint32_t base = g_gpu.gp0_cmd_source_addr;
    const int R = s_prec.near_clip ? pgxp_packet_requires_projection(base, w[0]) : 0;
    int S;
    // V is the render-pass route. It skips the triage and always draws once the projections
    // resolve; the other route, S without V, is for near clipping or native-wide correction.
    const bool V = s_prec.render_projective && (s_prec.render_scope & 1) && render_pass_active() && gr_backend() == 1 &&
        gl_renderer_projective_supported();
    if (V) {
        mod_counter_add("vr.projective.packet");
        S = 1;
    } else {
        S = pgxp_projection_tracking() && gr_backend() == 1 &&
            (s_prec.near_clip ? gl_renderer_projective_supported_any_target() != 0
                              : (s_prec.native_wide && native_wide_active() &&
                                 g_gpu_ws_face.ws_nw_configured_offset() >= 1 && gl_renderer_projective_supported()));
        if (!S && !R) return 0;
    }
    const int n = (w[0] & (1u << 27)) ? 4 : 3;
    // Assumes a textured polygon: vertex k is at word 1 + k * stride and its texture word follows,
    // with a colour word before the later vertices when shaded.
    const int stride = (w[0] & (1u << 28)) ? 3 : 2;
    const bool triage = S && !V && s_prec.near_clip;
    bool triage_oversize = false;
    // Sorts out ordinary packets before the costlier projection lookup. Coordinates at a limit, an
    // oversize span, a required projection or an attached one under native-wide let a packet
    // through; otherwise the decoder draws it.
    if (triage) {
        int xs[4], ys[4];
        bool T = false;
        for (int k = 0; k < n; ++k) {
            parse_vertex(w[1 + k * stride], &xs[k], &ys[k]);
            T |= xs[k] == -1024 || xs[k] == 1023 || ys[k] == -1024 || ys[k] == 1023;
        }
        const auto oversize = [&](int a, int b, int c) {
            return std::max({xs[a], xs[b], xs[c]}) - std::min({xs[a], xs[b], xs[c]}) >= 1024 ||
                std::max({ys[a], ys[b], ys[c]}) - std::min({ys[a], ys[b], ys[c]}) >= 512;
        };
        const bool O = oversize(0, 1, 2) || (n == 4 && oversize(1, 2, 3));
        triage_oversize = O;
        if (T) mod_counter_add("nearclip.packet");
        else if (O) mod_counter_add("nearclip.oversize");
        else if (R ||
                 (native_wide_active() && g_gpu_ws_face.ws_nw_configured_offset() > 0 &&
                  pgxp_has_attached_projection(base + 4, w[1])))
            mod_counter_add("nearclip.attached_packet");
        else return 0;
    }
    PGXPProjection proj[4];
    int32_t miss = 0;
    const bool O = triage_oversize;
    // A result of 2 means the projections are usable. On 1 the packet is dropped, and returning 1
    // keeps the decoder from drawing it; any other result hands it back to the decoder.
    const int r = pgxp_resolve_packet_projection(base, w, uint32_t(n), stride, S, R, proj, &miss);
    if (r != 2) {
        if (triage) mod_counter_add("nearclip.miss");
        if (V)
            mod_counter_add(miss == 0       ? "vr.projective.miss0"
                                : miss == 1 ? "vr.projective.miss1"
                                            : "vr.projective.miss2");
        if (r == 1) mod_counter_add("nearclip.discard");
        return r == 1 ? 1 : 0;
    }
    // Records x, y, w, u, v, r, g, b; the draw is worth it only for a triangle the
    // integer form would get wrong: past the near plane, oversize, or at the
    // coordinate limits.
    double rec[4][8];
    bool draw = O || V;
    for (int k = 0; k < n; ++k) {
        // With shading the colours are words 0, 3 and 6, and 9 for a quad; a flat polygon takes
        // all of them from the command word.
        const uint32_t tw = w[2 + k * stride], c = (stride == 3) ? w[k * stride] : w[0];
        const PGXPProjection& p = proj[k];
        const double v[8] = {p.proj_a,
                             p.proj_b,
                             p.proj_depth,
                             double(tw & 0xFF),
                             double((tw >> 8) & 0xFF),
                             double(c & 0xFF),
                             double((c >> 8) & 0xFF),
                             double((c >> 16) & 0xFF)};
        std::copy(v, v + 8, rec[k]);
        int x, y;
        parse_vertex(w[1 + k * stride], &x, &y);
        draw |= p.proj_aux > p.proj_depth || x == -1024 || x == 1023 || y == -1024 || y == 1023;
    }
    // Ordinary polygons go back to the decoder, except when R is set: then the nonzero result
    // still tells it not to draw the packet.
    if (!draw) return R;
    if (V) mod_counter_add("vr.projective.draw");
    else if (s_prec.near_clip) mod_counter_add("nearclip.draw");
    // The page attribute sits in the upper half of the second vertex's texture word. Since the
    // decoder will skip this packet, its effect on the GPU state has to be applied here. A value
    // of 0xA5 gives x 5, y 0, blend 1 and colours 1.
    const uint32_t page = (w[2 + stride] >> 16) & 0x1FF;
    g_gpu.texpage_x = page & 0xF;
    g_gpu.texpage_y = (page >> 4) & 1;
    g_gpu.semi_transparency = (page >> 5) & 3;
    g_gpu.texpage_colors = (page >> 7) & 3;
    gpu_status_fields_changed();
    // The shifts extract and scale in one step: a palette attribute of 0x7812 gives x = 18 * 16 =
    // 288 and y = 480.
    const uint16_t clut_x = uint16_t((w[2] >> 12) & 0x3F0), clut_y = uint16_t((w[2] >> 22) & 0x1FF);
    // Must follow the page update, because the blend mode comes from the field just written. -1
    // stands for an opaque polygon.
    const int raw = (w[0] >> 24) & 1, semi = (w[0] & (1u << 25)) ? int(g_gpu.semi_transparency) : -1;
    const int perspective = (s_prec.texture_correction || V) ? 1 : 0;
    const auto tri = [&](int a, int b, int c) {
        double v[24];
        std::copy(rec[a], rec[a] + 8, v);
        std::copy(rec[b], rec[b] + 8, v + 8);
        std::copy(rec[c], rec[c] + 8, v + 16);
        gr_gl_draw_projected_triangle(v, uint16_t(page), clut_x, clut_y, raw, semi, perspective);
    };
    tri(0, 1, 2);
    // The order 2, 1, 3 gives the second half of a quad the same winding as 0, 1, 2 when its
    // corners run in the usual zigzag.
    if (n == 4) tri(2, 1, 3);
    return 1;
}

int precise_quad_corners(void) {
    if (!gte_geometry_correction_enabled() && !s_prec.texture_correction) return 0;
    if (!address_known()) return 0;
    const bool wide_x = gpu_wide_x_packet();
    int n = 0;
    for (int i = 1; i <= 7; i += 2) {
        const uint32_t w = g_gpu.gp0_cmd_buf[i];
        int x, y;
        parse_vertex(w, wide_x, &x, &y);
        // Only a probe result of exactly 2 counts as a known corner; weaker answers add nothing.
        n += pgxp_probe_precise_vertex(word_address(i), w, x, y) == 2;
    }
    return n;
}

extern "C" {

void gpu_pgxp_rederive_enable(void) {
    // Recomputed from all the switches, so turning one off does not cut off another that still
    // needs the tracking. Setters must store their flag before calling this.
    const int on = s_prec.texture_correction || gte_geometry_correction_enabled() || ws_precise_nclip_cfg() ||
        s_prec.native_wide || s_prec.near_clip;
    pgxp_set_enabled(on);
}

void psx_mod_set_render_projective(int on) {
    s_prec.render_projective = on != 0;
    // Projection tracking is shared by three switches, so each of their setters passes the OR of
    // all three rather than its own value.
    pgxp_set_projection_tracking(s_prec.render_projective || s_prec.native_wide || s_prec.near_clip);
}

void psx_mod_set_native_wide_projection_correction(int on) {
    s_prec.native_wide = on != 0;
    // The count restarts on each call, even when the setting does not change.
    s_prec.native_wide_vertices = 0;
    pgxp_set_projection_tracking(s_prec.native_wide || s_prec.render_projective || s_prec.near_clip);
    gpu_pgxp_rederive_enable();
}

void psx_mod_set_near_clip(int on) {
    s_prec.near_clip = on != 0;
    pgxp_set_projection_tracking(s_prec.near_clip || s_prec.native_wide || s_prec.render_projective);
    gpu_pgxp_rederive_enable();
}

void gpu_texture_correction_set(int on) {
    s_prec.texture_correction = on != 0;
    gpu_pgxp_rederive_enable();
}

int psx_mod_near_clip_enabled(void) { return s_prec.near_clip; }
int gpu_texture_correction_enabled(void) { return s_prec.texture_correction; }
uint64_t gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

void gpu_texture_correction_stats(uint64_t* calls, uint64_t* weighted, uint64_t* off, uint64_t* no_address,
                                  uint64_t* no_depth) {
    // The order must match the indexes of texcorr. Callers may pass null for figures they do not
    // want.
    uint64_t* out[5] = {calls, weighted, off, no_address, no_depth};
    for (int i = 0; i < 5; ++i)
        if (out[i]) *out[i] = s_prec.texcorr[i];
}

int gpu_ws_native_wide_projection_correction(uint64_t* vertices) {
    if (vertices) *vertices = s_prec.native_wide_vertices;
    return s_prec.native_wide;
}

void psx_mod_set_native_wide_near_clip(void) {}

int psx_mod_pgxp_wide_projection_marked(uint32_t a, uint32_t b) {
    // Needs native-wide mode, which the widescreen layer provides.
    return (native_wide_active() && g_gpu_ws_face.ws_nw_configured_offset() > 0 && pgxp_has_attached_projection(a, b))
        ? 1
        : 0;
}

// Values outside the open range 0 to 2 turn expansion off instead of being clamped: 1.5 is kept,
// while 2.0 and NaN become 0.
void psx_mod_set_precise_expand(float f) { s_prec.precise_expand = (f > 0.0f && f < 2.0f) ? f : 0.0f; }
float psx_mod_precise_expand(void) { return s_prec.precise_expand; }
void psx_mod_set_selective_depth(int on) {
    s_prec.selective_depth = on != 0;
    gr_gl_set_pgxp_depth_selective(s_prec.selective_depth);
}
int psx_mod_selective_depth_enabled(void) { return s_prec.selective_depth; }
int gpu_pgxp_weld_set(int on) { return s_prec.weld = on != 0; }

int gpu_pgxp_weld_enabled(uint64_t* hits) {
    if (hits) *hits = s_prec.weld_hits;
    return s_prec.weld;
}

int gpu_render_projective_enabled(void) {
    return (render_pass_active() && s_prec.render_projective && s_prec.render_scope) ? 1 : 0;
}

int gpu_render_projective_begin(void) {
    // Returns 1 when there is nothing to open, either because the feature is off or because a
    // scope is already open. Scopes do not nest, so the first end closes it however many begins
    // came before.
    if (!s_prec.render_projective || s_prec.render_scope) return 1;
    if (!pgxp_projective_scope_begin(&s_prec.scope)) return 0;
    s_prec.render_scope = 1;
    return 1;
}

void gpu_render_projective_end(void) {
    // Tests the scope and not the switch, so a scope still closes if the feature was turned off
    // while it was open.
    if (!s_prec.render_scope) return;
    pgxp_projective_scope_end(&s_prec.scope);
    s_prec.render_scope = 0;
}

int g_gpu_ws_census_on = 0;

void gpu_ws_census_set(int on) { g_gpu_ws_census_on = on != 0; }
uint64_t gpu_ws_census_seq(void) { return s_prec.census_seq; }

void gpu_ws_census_note(const GpuWsCensusRecord* r) {
    if (!g_gpu_ws_census_on || !r) return;
    if (!s_prec.census) {
        // Allocated on the first record kept, so a run without a census does not pay for the two
        // million entries. The ring is not released when the census is switched off.
        s_prec.census = static_cast<GpuWsCensusRecord*>(std::calloc(kCensusRing, sizeof(GpuWsCensusRecord)));
        if (!s_prec.census) {
            g_gpu_ws_census_on = 0;  // no ring: nothing would be kept
            return;
        }
    }
    // census_seq counts all records ever kept and is not wrapped; only the slot is. Record 2097152
    // therefore overwrites record 0, and readers can work out from the count which entries remain.
    s_prec.census[s_prec.census_seq++ % kCensusRing] = *r;
}

}  // extern "C"

// Exposed for the census dump (gpu_recorder.cpp writes all diagnostics files).
const GpuWsCensusRecord* gpu_ws_census_ring(uint64_t* seq, uint32_t* capacity) {
    *seq = s_prec.census_seq;
    *capacity = kCensusRing;
    // Null until a first record has been kept, so callers must check it before indexing.
    return s_prec.census;
}
