// Triangles given in homogeneous form (a render pass's own projection of the
// scene): clipped against the near plane w = 1 and a band around the
// drawing area, then drawn as a fan of ordinary textured triangles whose
// precise positions, perspective weights and texel coordinates come from
// the clipped vertices.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "gl/gl_context.h"
#include "gl/gl_depth.h"
#include "gl/gl_draw_state.h"
#include "gl/gl_module.h"
#include "gl/gl_renderer.h"
#include "gl/gl_settings.h"
#include "gpu/gpu_backend.h"
#include "psx_render_pass.h"

namespace gl {
namespace {

using HVertex = std::array<double, 8>;  // x, y, w, u, v, r, g, b

// Keeps the side of a plane where d(v) >= 0; crossing edges get the
// intersection, every value interpolated linearly.
template <typename Dist>
void clip_plane(std::vector<HVertex>& poly, Dist d) {
    std::vector<HVertex> out;
    const size_t n = poly.size();
    for (size_t i = 0; i < n; i++) {
        const HVertex& a = poly[i];
        const HVertex& b = poly[(i + 1) % n];
        const double da = d(a), db = d(b);
        if (da >= 0) out.push_back(a);
        if ((da >= 0) != (db >= 0)) {
            const double t = da / (da - db);
            HVertex m;
            for (int k = 0; k < 8; k++) m[k] = a[k] + (b[k] - a[k]) * t;
            out.push_back(m);
        }
    }
    poly.swap(out);
}

uint32_t colour_of(const HVertex& v) {
    const auto c = [](double x) { return uint32_t(std::clamp(x, 0.0, 255.0)); };
    return c(v[5]) | c(v[6]) << 8 | c(v[7]) << 16;
}

// The triangle clipped to w >= 1 and to a band one pixel around the columns
// [left, right) and rows [top, bottom): the polygon's vertices, none when
// nothing is left.
std::vector<HVertex> clip(const double* vertices, int left, int top, int right, int bottom) {
    std::vector<HVertex> poly(3);
    for (int i = 0; i < 3; i++) std::copy(vertices + 8 * i, vertices + 8 * i + 8, poly[i].begin());
    clip_plane(poly, [](const HVertex& v) { return v[2] - 1.0; });
    clip_plane(poly, [&](const HVertex& v) { return v[0] - (left - 1) * v[2]; });
    clip_plane(poly, [&](const HVertex& v) { return (right + 1) * v[2] - v[0]; });
    clip_plane(poly, [&](const HVertex& v) { return v[1] - (top - 1) * v[2]; });
    clip_plane(poly, [&](const HVertex& v) { return (bottom + 1) * v[2] - v[1]; });
    return poly;
}

}  // namespace

int projective_supported(int any_target) {
    return any_target ? gl_renderer_projective_supported_any_target() : gl_renderer_projective_supported();
}

}  // namespace gl

using gl::context;
using gl::draw_state;
using gl::tri_state;

extern "C" {

int gl_renderer_projective_supported_any_target(void) {
    if (g_psx_render_pass_active) return context().raster_ok ? 1 : 0;
    return context().raster_ok && !gl::cpu_draws() ? 1 : 0;
}

int gl_renderer_projective_supported(void) {
    if (g_psx_render_pass_active) return context().raster_ok ? 1 : 0;
    return gl_renderer_projective_supported_any_target() && gl::wide_target_current() ? 1 : 0;
}

int gl_renderer_draw_projected_triangle(const double* vertices, uint16_t page, uint16_t clut_x, uint16_t clut_y,
                                        int raw, int semi, int perspective) {
    gr_render_thread_take("projected_oversize");
    if (!vertices || !context().raster_ok) return 0;
    int left = draw_state.clip_x1, right = draw_state.clip_x2 + 1;
    gl::wide_clip_columns(&left, &right);
    const auto poly = gl::clip(vertices, left, draw_state.clip_y1, right, draw_state.clip_y2 + 1);
    if (poly.size() < 3) {
        gl::tri_inputs_clear();
        return 0;
    }
    // Every piece samples inside the whole triangle's texel rectangle.
    // (Coordinates outside one page have no such rectangle.)
    int lim[4] = {255, 255, 0, 0};
    bool limited = true;
    for (int k = 0; k < 3; k++) {
        const double u = vertices[8 * k + 3], v = vertices[8 * k + 4];
        if (!(u >= 0 && u < 256 && v >= 0 && v < 256)) limited = false;
        if (!limited) break;
        lim[0] = std::min(lim[0], int(u)), lim[2] = std::max(lim[2], int(u));
        lim[1] = std::min(lim[1], int(v)), lim[3] = std::max(lim[3], int(v));
    }
    const int semi_was = draw_state.semi_on, mode_was = draw_state.semi_mode;
    draw_state.semi_on = semi >= 0 ? 1 : 0;
    if (semi >= 0) draw_state.semi_mode = semi & 3;
    for (size_t i = 1; i + 1 < poly.size(); i++) {
        const gl::HVertex* v[3] = {&poly[0], &poly[i], &poly[i + 1]};
        gl::TriInputs& t = tri_state;
        int X[3], Y[3], U[3], V[3];
        uint32_t C[3];
        for (int k = 0; k < 3; k++) {
            const auto& a = *v[k];
            const double w = a[2];
            t.px[k] = float(a[0] / w), t.py[k] = float(a[1] / w);
            t.q[k] = float(1.0 / w);
            t.pu[k] = float(a[3]), t.pv[k] = float(a[4]);
            X[k] = int(std::floor(t.px[k])), Y[k] = int(std::floor(t.py[k]));
            U[k] = int(a[3]), V[k] = int(a[4]);
            C[k] = gl::colour_of(a);
        }
        t.pc_valid = true;
        t.pq_valid = perspective != 0;
        t.puv_valid = true;
        t.lim_valid = limited;
        std::copy(lim, lim + 4, t.lim);
        // A draw clears the inputs: depths the caller gave reach the first piece only.
        gl::draw_textured_piece(X, Y, U, V, C, clut_x, clut_y, page, raw);
    }
    draw_state.semi_on = semi_was, draw_state.semi_mode = mode_was;
    gl::tri_inputs_clear();
    return 0;
}

}  // extern "C"
