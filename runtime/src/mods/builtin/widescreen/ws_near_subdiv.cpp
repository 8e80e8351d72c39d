// Corners of subdivided polygons: the title computes them in integer screen
// space, so they carry no precise projection. A corner is recognised as a
// known subdivision point of its source by its texture coordinates, and gets
// a projection interpolated from the source vertices' projections (and, when
// all contributing vertices are precise, a perspective-correct position).
#include <cmath>
#include <cstdlib>

#include "cpu_state.h"
#include "mods/builtin/widescreen/ws_kw1_modules.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "mods/builtin/widescreen/ws_near_state.h"
#include "psx_gte.h"
#include "psx_pgxp.h"

extern "C" {
uint32_t psx_mod_read_word(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
}

using namespace ws::near;

namespace {

// Weights of source vertices 0 to 3 for the nine points of a 3 by 3 grid, row by row. Each row
// sums to 1, so a point is a plain weighted mean.
constexpr double k_quad_rows[9][4] = {
    {1, 0, 0, 0},     {0.5, 0.5, 0, 0}, {0, 1, 0, 0},     {0.5, 0, 0.5, 0}, {0.25, 0.25, 0.25, 0.25},
    {0, 0.5, 0, 0.5}, {0, 0, 1, 0},     {0, 0, 0.5, 0.5}, {0, 0, 0, 1},
};
// Corners, edge midpoints, centroid, and the point halfway between vertex 0 and the middle of the
// opposite edge. The fourth weight stays 0 because a triangle has no vertex 3.
constexpr double k_tri_rows[8][4] = {
    {1, 0, 0, 0},
    {0, 1, 0, 0},
    {0, 0, 1, 0},
    {0.5, 0.5, 0, 0},
    {0, 0.5, 0.5, 0},
    {0.5, 0, 0.5, 0},
    {1.0 / 3, 1.0 / 3, 1.0 / 3, 0},
    {0.5, 0.25, 0.25, 0},
};
// Byte offsets within a polygon record, used for the source and the subdivided polygon alike.
constexpr uint32_t k_xy[4] = {8, 20, 32, 44};
constexpr uint32_t k_uv[4] = {12, 24, 36, 48};
enum Reg { A0 = 4, S3 = 19 };

// Moves bit 10 into the sign bit and back, ignoring higher bits: 0x7FF gives -1 and 0x400 gives
// -1024.
int32_t sext11(uint32_t v) { return int32_t(v << 21) >> 21; }

struct Source {
    PGXPProjection p{};
    bool has = false, precise = false;
    double u = 0, v = 0;
    int64_t sx = 0, sy = 0;  // 16.16
};

int64_t round_half_away(double v) { return int64_t(v < 0 ? v - 0.5 : v + 0.5); }

bool is_sub_triangle_site(uint32_t pc) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    return p == (ws::k_kw1_sites[ws::KW1_NC_SUB_TRI_0].pc & 0x1FFFFFFFu) ||
        p == (ws::k_kw1_sites[ws::KW1_NC_SUB_TRI_1].pc & 0x1FFFFFFFu);
}

}  // namespace

namespace ws::near {

void sub_quad(CPUState* cpu, uint32_t pc) {
    NearState& s = ns();
    SubCache& c = s.last;
    const uint32_t dst = cpu->gpr[S3], src = cpu->gpr[A0];
    uint32_t words[4];
    for (int i = 0; i < 4; ++i) words[i] = psx_mod_read_word(dst + k_xy[i]);
    // The same polygon with unchanged coordinates is handled once; a repeat call neither counts
    // nor attaches again.
    if (c.valid && c.dst == dst && c.src == src && words[0] == c.words[0] && words[1] == c.words[1] &&
        words[2] == c.words[2] && words[3] == c.words[3])
        return;
    c.dst = dst;
    c.src = src;
    // Cleared before the early returns below, so a run that stops there does not report the
    // previous polygon's placements.
    for (int i = 0; i < 4; ++i) c.words[i] = words[i], c.placed[i] = 0;
    ++s.c.fire[is_sub_triangle_site(pc) ? 6 : 5];
    c.valid = 1;
    if (!s.sw.enabled || !s.sw.subrec_on) return;

    const bool quad = (psx_mod_read_word(src + 4) >> 27) & 1;
    const bool correction = s.sw.place_on && gte_geometry_correction_enabled();
    Source v[4];
    int loads = 0;
    float near_ref = 0;
    bool near_set = false;
    for (int k = 0; k < 4; ++k) {
        // A triangle fills the fourth slot with vertex 0 again; its zero weight keeps the copy out
        // of the sums.
        const int at = (k == 3 && !quad) ? 0 : k;
        const uint32_t addr = src + k_xy[at];
        const uint32_t w = psx_mod_read_word(addr);
        const uint16_t uv = psx_mod_read_half(src + k_uv[at]);
        Source& e = v[k];
        e.u = uv & 0xFF;
        e.v = uv >> 8;
        e.has = pgxp_load_projection(addr, w, &e.p) != 0;
        if (e.has) {
            ++loads;
            if (!near_set) near_ref = e.p.proj_aux, near_set = true;
        }
        const int32_t x = sext11(w), y = sext11(w >> 16);
        e.sx = int64_t(x) * 65536;
        e.sy = int64_t(y) * 65536;
        // A coordinate at either end of the 11-bit range may have been clamped, so it cannot serve
        // as a precise position. Without a precise answer below, the whole-pixel value in 16.16
        // stays in use.
        e.precise =
            e.has && correction && x != -1024 && x != 1023 && y != -1024 && y != 1023 && e.p.proj_depth >= e.p.proj_aux;
        int32_t px, py;
        // The layer answers only for a precise position that agrees with the word's own coordinates.
        if (e.precise && pgxp_peek_precise_vertex(addr, w, x, y, &px, &py)) e.sx = px, e.sy = py;
    }
    if (loads < (quad ? 4 : 3)) {
        ++s.c.sub_nosrc;
        // With partial_on, corners that depend only on loaded vertices can still be filled.
        if (!s.sw.partial_on || loads == 0) return;
    }
    const double(*rows)[4] = quad ? k_quad_rows : k_tri_rows;
    const int nrows = quad ? 9 : 8;
    for (int i = 0; i < 4; ++i) {
        const uint16_t uv = psx_mod_read_half(dst + k_uv[i]);
        const double u = uv & 0xFF, vv = uv >> 8;
        int best = -1;
        double d1 = 1e300, d2 = 1e300;
        for (int r = 0; r < nrows; ++r) {
            double pu = 0, pv = 0;
            for (int k = 0; k < 4; ++k) pu += rows[r][k] * v[k].u, pv += rows[r][k] * v[k].v;
            const double d = std::fabs(pu - u) + std::fabs(pv - vv);
            if (d < d1) {
                d2 = d1;
                d1 = d;
                best = r;
            } else if (d < d2) {
                d2 = d;
            }
        }
        // The match must lie within 2 texture units and beat the runner-up by at least 1. For a
        // quad spanning 0 to 31 both ways, (15, 0) is 0.5 from the top midpoint and 15 from the
        // next best, so it passes. If all vertices share one coordinate, both distances are equal
        // and the corner is skipped.
        if (d1 > 2.0 || d2 < d1 + 1.0) {
            ++s.c.sub_skipped;
            continue;
        }
        const double* wgt = rows[best];
        bool missing = false, placeable = true;
        // Only vertices with weight matter: an edge midpoint survives a missing vertex elsewhere.
        for (int k = 0; k < 4; ++k)
            if (wgt[k] > 0) {
                missing |= !v[k].has;
                placeable &= v[k].precise;
            }
        if (missing) {
            ++s.c.sub_unrec;
            continue;
        }
        double z = 0, sx = 0, sy = 0, ax = 0, ay = 0;
        for (int k = 0; k < 4; ++k) {
            z += wgt[k] * v[k].p.proj_depth;
            ax += wgt[k] * v[k].p.proj_a;
            ay += wgt[k] * v[k].p.proj_b;
            if (wgt[k] > 0) {
                // Positions are weighted by depth and divided by z later, which makes the result
                // perspective-correct. Midway between x 0 at depth 100 and x 100 at depth 300, z
                // is 200 and x is 15000 / 200 = 75, not 50.
                sx += wgt[k] * v[k].p.proj_depth * double(v[k].sx);
                sy += wgt[k] * v[k].p.proj_depth * double(v[k].sy);
            }
        }
        const uint32_t addr = dst + k_xy[i];
        const uint32_t w = words[i];
        if (placeable && correction && z > 0) {
            const int64_t px = round_half_away(sx / z), py = round_half_away(sy / z);
            const int64_t own_x = int64_t(sext11(w)) * 65536, own_y = int64_t(sext11(w >> 16)) * 65536;
            const int64_t lim = int64_t(s.sw.place_max) * 65536;
            // A corner that would move too far keeps its own position but still gets the
            // projection below.
            if (std::llabs(px - own_x) > lim || std::llabs(py - own_y) > lim) {
                ++s.c.sub_far;
            } else {
                psx_mod_pgxp_place_vertex(addr, w, int32_t(px), int32_t(py), float(z));
                c.placed[i] = 1;
                ++s.c.sub_placed;
            }
        }
        s.c.sub_attached +=
            uint32_t(psx_mod_pgxp_attach_projection(addr, w, float(ax), float(ay), float(z), near_ref) > 0);
    }
}

}  // namespace ws::near

// Runs sub_quad first so that last describes this polygon; asking for the other corners then hits
// the remembered run. A null cpu or a corner above 3 answers 0.
extern "C" int kw1_subdiv_corner_placed(CPUState* cpu, uint32_t pc, uint32_t corner) {
    if (!cpu) return 0;
    sub_quad(cpu, pc);
    return corner <= 3 && ns().last.placed[corner] ? 1 : 0;
}
