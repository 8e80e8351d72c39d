// Widescreen transforms of one decoded primitive: squeezing 2D elements about
// their anchors in squash mode, pushing HUD outward, stretching backdrops and
// widening full-screen rectangles in native-wide mode.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_face.h"
#include "gpu/gpu_ws_prepass.h"
#include "psx_device_bus.h"
#include "psx_gpu.h"
#include "psx_ram.h"
#include "psx_ws_gpu.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Numerator of the squash ratio, asked for afresh on each call. The integer squeeze helpers below
// take a zero denominator as no squeeze.
int32_t xnum() {
    int32_t n, d;
    g_gpu_ws_face.gpu_ws_squash(&n, &d);
    (void)d;
    return n;
}
int32_t xden() {
    int32_t n, d;
    g_gpu_ws_face.gpu_ws_squash(&n, &d);
    (void)n;
    return d;
}

// An address of all ones means that the current GP0 command did not come from guest memory.
bool has_source() { return g_gpu.gp0_cmd_source_addr != kNone; }
// Gate of the native-wide transforms: while it is false they leave coordinates alone and report no
// shift or margin.
bool nw_live() { return g_gpu_ws_face.gpu_ws_mode() == 2 && !g_gpu_ws_face.gpu_ws_present_native_43(); }

// n / d (d > 0) rounded to nearest, halves away from zero.
int32_t round_div(int64_t n, int64_t d) { return int32_t((n + (n >= 0 ? d / 2 : -(d / 2))) / d); }

// Needs at least one vertex, since the first is read unconditionally. A null ys gives the y range
// 0..0 for callers that only need x.
void bounds(const int32_t* xs, const int32_t* ys, int n, int32_t* x0, int32_t* x1, int32_t* y0, int32_t* y1) {
    *x0 = *x1 = xs[0];
    *y0 = *y1 = ys ? ys[0] : 0;
    for (int i = 1; i < n; ++i) {
        *x0 = std::min(*x0, xs[i]), *x1 = std::max(*x1, xs[i]);
        if (ys) *y0 = std::min(*y0, ys[i]), *y1 = std::max(*y1, ys[i]);
    }
}

uint64_t s_auto_ui_transforms = 0;

// Rectangle tests shared by the automatic quad and rectangle transforms:
// a rectangle covering the reference area, or a large one, is no UI.
bool ui_excluded(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    if (x0 <= L && x1 >= L + W && y0 <= 0 && y1 >= H) return true;
    // Both limits must be exceeded: with a 320 x 240 area a 300 x 40 bar still counts as UI, while
    // a 200 x 100 panel does not.
    return x1 - x0 > W / 2 && y1 - y0 > H / 4;
}

// The packet is explicitly HUD (native wide) or tagged: the automatic squash leaves it.
bool auto_ui_refused() {
    // An explicit anchor matters here only in mode 2; a tag refuses the squash in every mode.
    if (g_gpu_ws_face.gpu_ws_mode() == 2 && g_gpu_ws_face.ws_explicit_hud_anchor_ex(nullptr, nullptr)) return true;
    return g_gpu_ws_face.psx_ws_prim_is_tagged() != 0;
}

// Step of the automatic squash for one vertex about the item's anchor.
void auto_ui_vertex(int32_t* x, int32_t* y, int32_t ax, int32_t ay, double k, int32_t b) {
    const int32_t d = *x - ax;
    // From size 1 up only x is squeezed, with integer rounding. Below 1 the size factor shrinks
    // both axes about the anchor: at ratio 3/4 and k = 0.5 an x distance of 80 becomes 30. The
    // offset b is added after the scaling, so it is not scaled itself.
    if (k >= 1) {
        *x = ax + b + ws_squeeze(d);
        return;
    }
    *x = ax + b + int32_t(std::lround(double(xnum()) * d / xden() * k));
    *y = ay + int32_t(std::lround((*y - ay) * k));
}

// The projection anchor step: 1 when it applied.
bool projection_step(int32_t* xs, int n, int32_t* w) {
    int32_t a, v;
    if (!g_gpu_ws_face.ws_projection_hud_anchor_ex(&a, &v)) return false;
    // A nonzero v moves the whole primitive by one shift and keeps its width. With v zero the
    // points are squeezed about the anchor instead, and a rectangle, which passes just its left x,
    // needs its width squeezed separately through w.
    if (v != 0) {
        const int32_t s = g_gpu_ws_face.ws_projected_hud_shift(a);
        for (int i = 0; i < n; ++i) xs[i] += s;
    } else {
        for (int i = 0; i < n; ++i) xs[i] = ws_squeeze_about(xs[i], a);
        if (w) *w = ws_squeezed_width(*w);
    }
    return true;
}

}  // namespace

extern "C" {

int32_t ws_squeeze(int32_t v) {
    const int64_t num = xnum(), den = xden();
    if (den == 0) return v;
    // Integer division truncates toward zero, so half the divisor is added with the sign of v.
    // This rounds to nearest and keeps both sides of an anchor symmetric: at 3/4, 10 gives (30 +
    // 2) / 4 = 8 and -10 gives -8.
    const int64_t half = den / 2;
    return int32_t((int64_t(v) * num + (v >= 0 ? half : -half)) / den);
}

int32_t ws_squeeze_about(int32_t x, int32_t a) { return a + ws_squeeze(x - a); }

// Never returns less than 1 while the ratio has a denominator, so a narrow sprite cannot vanish:
// at 1/4 a width of 1 would round to 0.
int32_t ws_squeezed_width(int32_t w) {
    const int64_t den = xden();
    if (den == 0) return w;
    return std::max<int32_t>(1, int32_t((int64_t(w) * xnum() + den / 2) / den));
}

// The local viewport, when there is one, replaces the horizontal range only; the height still
// comes from the display. A display size of zero falls back to 320 or 240.
void ws_reference_area(int32_t* left, int32_t* width, int32_t* height) {
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    int32_t lx, half;
    if (g_gpu_ws_face.ws_local_viewport_layout(&lx, &half, nullptr, nullptr)) {
        *left = lx;
        *width = half;
    } else {
        *left = 0;
        *width = di.width ? di.width : 320;
    }
    *height = di.height ? di.height : 240;
}

int ws_squash_live(void) { return xnum() != xden() && !g_gpu_ws_face.gpu_ws_present_native_43(); }

uint64_t ws_auto_ui_transform_count(void) { return s_auto_ui_transforms; }

// ---- Squash mode ----

void ws_screen_transform_quad(int32_t* xs) {
    if (g_gpu_ws_face.gpu_ws_mode() != 1 || !ws_squash_live()) return;
    WsScreenTagView t;
    if (!g_gpu_ws_face.ws_screen_tag(&t)) return;
    // With a tagged span, each end is squeezed about its own anchor and the vertices are
    // interpolated between the results. Equal inputs give equal outputs, so quads sharing an edge
    // stay joined. At 3/4 with span 0..320 and both anchors at 160, the ends become 40 and 280,
    // and x = 80 becomes 40 + 80 * 240 / 320 = 100.
    if (t.span_right > t.span_left) {
        const int32_t l = t.left_anchor + ws_squeeze(t.span_left - t.left_anchor);
        const int32_t r = t.right_anchor + ws_squeeze(t.span_right - t.right_anchor);
        const int64_t m = r - l, span = t.span_right - t.span_left;
        for (int i = 0; i < 4; ++i) xs[i] = l + round_div(int64_t(xs[i] - t.span_left) * m, span);
        return;
    }
    for (int i = 0; i < 4; ++i) xs[i] = ws_squeeze_about(xs[i], t.anchor);
}

// Returns the new width, or 0 when the sprite was left as it is. A tagged anchor wins, then the
// automatic transform, the one path here that may also change y and h, and last the guess from the
// sprite's position.
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t* y, int32_t size, int32_t* h) {
    if (!ws_squash_live()) return 0;
    int32_t a;
    if (g_gpu_ws_face.ws_tagged_anchor(&a)) {
        *x = ws_squeeze_about(*x, a);
        return ws_squeezed_width(size);
    }
    int32_t w = size;
    if (ws_auto_ui_transform_rect(x, y, &w, h)) return w;
    if (!g_gpu_ws_face.gpu_ws_hud_sprt()) return 0;
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    // Six times the sprite's centre relative to L, which lets the thirds of the area be compared
    // without fractions. With W = 320, x = 20 and size 16 give 168, below 640, so the left edge is
    // the anchor; x = 150 gives 948 and takes the middle.
    const int64_t t = 6ll * (*x - L) + 3ll * size;
    a = t < 2ll * W ? L : t > 4ll * W ? L + W : L + W / 2;
    *x = ws_squeeze_about(*x, a);
    return ws_squeezed_width(size);
}

// Transforms vertices of any shape without the size exclusions of the quad and rectangle versions.
// The projection anchor comes before the refusal test, so it also applies to tagged packets.
// Returns 1 when a transform applied.
int ws_auto_ui_transform_part(int32_t* xs, int32_t* ys, int n) {
    if (!ws_squash_live()) return 0;
    if (projection_step(xs, n, nullptr)) return 1;
    if (auto_ui_refused()) return 0;
    const gpu_ws::PrepassItem* it = g_gpu_ws_face.ws_auto_ui_item();
    if (!it) return 0;
    const double k = g_gpu_ws_face.ws_auto_ui_size();
    const int32_t b = g_gpu_ws_face.ws_shared_ui_delta();
    for (int i = 0; i < n; ++i) auto_ui_vertex(&xs[i], &ys[i], it->anchor_x, it->anchor_y, k, b);
    ++s_auto_ui_transforms;
    return 1;
}

void ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys) {
    if (!ws_squash_live()) return;
    if (projection_step(xs, 4, nullptr)) return;
    if (auto_ui_refused()) return;
    // A quad that is no upright rectangle skips the size exclusions and goes through the part
    // transform, which runs the same gates again.
    if (!ws_axis_aligned_quad(xs, ys)) {
        ws_auto_ui_transform_part(xs, ys, 4);
        return;
    }
    int32_t x0, x1, y0, y1;
    bounds(xs, ys, 4, &x0, &x1, &y0, &y1);
    if (ui_excluded(x0, x1, y0, y1)) return;
    const gpu_ws::PrepassItem* it = g_gpu_ws_face.ws_auto_ui_item();
    if (!it) return;
    const double k = g_gpu_ws_face.ws_auto_ui_size();
    const int32_t b = g_gpu_ws_face.ws_shared_ui_delta();
    for (int i = 0; i < 4; ++i) auto_ui_vertex(&xs[i], &ys[i], it->anchor_x, it->anchor_y, k, b);
    ++s_auto_ui_transforms;
}

int ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (*w <= 0 || !ws_squash_live()) return 0;
    // The projection step handles the left edge as a single vertex and squeezes the width beside
    // it; y and h stay as they are.
    if (projection_step(x, 1, w)) return 1;
    if (auto_ui_refused()) return 0;
    if (ui_excluded(*x, *x + *w, *y, *y + *h)) return 0;
    const gpu_ws::PrepassItem* it = g_gpu_ws_face.ws_auto_ui_item();
    if (!it) return 0;
    const double k = g_gpu_ws_face.ws_auto_ui_size();
    const int32_t ax = it->anchor_x, ay = it->anchor_y;
    if (k >= 1) {
        *x = ax + g_gpu_ws_face.ws_shared_ui_delta() + ws_squeeze(*x - ax);
        *w = ws_squeezed_width(*w);
    } else {
        // Both edges are scaled and the width is their difference. Scaling the width on its own
        // could round differently and open gaps between neighbouring rectangles.
        const int32_t l = g_gpu_ws_face.ws_ui_x(*x, ax, k), r = g_gpu_ws_face.ws_ui_x(*x + *w, ax, k);
        // With ay = 0 and k = 0.5, y = 3 and h = 4 give edges 2 and 4; a neighbour starting at y =
        // 7 also begins at 4.
        const int32_t top = int32_t(std::lround((*y - ay) * k)), bottom = int32_t(std::lround((*y + *h - ay) * k));
        *x = l + g_gpu_ws_face.ws_shared_ui_delta();
        *w = std::max(1, r - l);
        *y = ay + top;
        *h = std::max(1, bottom - top);
    }
    // Counts automatic transforms only; primitives handled by the projection step returned
    // earlier.
    ++s_auto_ui_transforms;
    return 1;
}

// ---- Native wide ----

void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    if (!nw_live()) return;
    const int32_t m = g_gpu_ws_face.ws_nw_configured_offset();
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    // The rectangle must cover the reference area on all four sides. With m = 53, x = 0 and w =
    // 320 become -53 and 426.
    if (*x <= L && y <= 0 && *x + *w >= L + W && y + h >= H) {
        *x -= m;
        *w += 2 * m;
    }
}

void ws_nw_backdrop_stretch_quad(int32_t* xs, const int32_t* ys) {
    if (!nw_live() || !g_gpu_ws_face.gpu_ws_nw_backdrop() || g_gpu_ws_face.ws_explicit_hud_anchor_ex(nullptr, nullptr))
        return;
    const int32_t m = g_gpu_ws_face.ws_nw_configured_offset();
    if (m < 1) return;
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    int32_t x0, x1, y0, y1;
    bounds(xs, ys, 4, &x0, &x1, &y0, &y1);
    // A backdrop must come within 24 pixels of both side edges, or pass them, and be at least 64
    // lines high.
    if (x0 > L + 24 || x1 < L + W - 24 || y1 - y0 < 64) return;
    for (int i = 0; i < 4; ++i) {
        // Each vertex must lie within 24 pixels of the bounds on both axes, so clearly rotated or
        // slanted quads are left alone.
        const bool near_x = std::abs(xs[i] - x0) < 25 || std::abs(xs[i] - x1) < 25;
        const bool near_y = std::abs(ys[i] - y0) < 25 || std::abs(ys[i] - y1) < 25;
        if (!near_x || !near_y) return;
    }
    const int32_t c = L + W / 2;
    for (int i = 0; i < 4; ++i) {
        // Scales about the centre by (W + 2m) / W, rounding away from it by sign. With W = 320 and
        // m = 40, x = 0 lands on -40.
        const int64_t p = int64_t(xs[i] - c) * (W + 2 * m);
        xs[i] = c + int32_t((p + (xs[i] >= c ? W / 2 : -(W / 2))) / W);
    }
}

// A result of 1 says that a mask scale was supplied, not that vertices moved: a scale that is not
// finite or lies outside 1..64 leaves them unchanged. Scaling is about W / 2 and H / 2, without
// the area's left edge.
int ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys) {
    if (!nw_live() || g_gpu_ws_face.psx_ws_x_margin() <= 0 || !has_source()) return 0;
    float s;
    if (!g_gpu_ws_face.ws_radial_mask_scale(&s)) return 0;
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    (void)L;
    if (W > 0 && H > 0 && std::isfinite(s) && s >= 1.0f && s <= 64.0f) {
        for (int i = 0; i < 4; ++i) {
            xs[i] = int32_t(std::llround((xs[i] - W * 0.5) * s + W * 0.5));
            ys[i] = int32_t(std::llround((ys[i] - H * 0.5) * s + H * 0.5));
        }
    }
    return 1;
}

// Chooses the horizontal shift by falling priority: the primitive's role side, an explicit anchor,
// then its position on the display. World primitives are not shifted while a host block exists.
int32_t ws_nw_hud_shift(int32_t x, int32_t w) {
    if (!nw_live()) return 0;
    uint32_t base, size;
    g_gpu_ws_face.ws_bg2d_host_block(&base, &size);
    (void)base;
    if (size != 0 && g_gpu_ws_face.ws_tagged_world_primitive()) return 0;
    const int32_t m = g_gpu_ws_face.ws_nw_configured_offset();
    if (m <= 0) return 0;
    if (const int side = g_gpu_ws_face.ws_primitive_role_side()) {
        int32_t v[5];
        g_gpu_ws_face.gpu_ws_view(v);
        return side * m - (g_gpu_ws_face.ws_view_enabled() ? v[2] : 0);
    }
    int32_t side;
    if (g_gpu_ws_face.ws_explicit_hud_anchor_ex(&side, nullptr)) return side > 0 ? m : side < 0 ? -m : 0;
    if (!g_gpu_ws_face.gpu_ws_nw_hud_corners_live(g_gpu.gp0_cmd_source_addr)) return 0;
    const int64_t X = g_gpu_ws_face.ws_disp_x(), D = g_gpu_ws_face.ws_disp_w();
    // Six times the centre's distance from the display's left edge. With D = 320, x = 8 and w = 16
    // at X = 0 give 96, below 640, so the element moves left by m; the middle third stays.
    const int64_t t = 3ll * (w + 2ll * (x - X));
    return t < 2 * D ? -m : t > 4 * D ? m : 0;
}

void ws_nw_hud_shift_vertices(int32_t* xs, int n) {
    if (!nw_live()) return;
    int32_t side;
    const int32_t m = g_gpu_ws_face.ws_nw_configured_offset();
    if (g_gpu_ws_face.ws_explicit_hud_anchor_ex(&side, nullptr)) {
        if (side != 0 && m > 0)
            for (int i = 0; i < n; ++i) xs[i] += side > 0 ? m : -m;
        // An explicit anchor settles the matter even with side 0, so a centred element never
        // reaches the position guess.
        return;
    }
    if (g_gpu_ws_face.gpu_ws_anchor_addr() != 0) return;
    int32_t x0, x1, y0, y1;
    bounds(xs, nullptr, n, &x0, &x1, &y0, &y1);
    // One shift is found from the bounds and applied to all vertices, so the shape is not
    // distorted.
    const int32_t s = ws_nw_hud_shift(x0, x1 - x0);
    for (int i = 0; i < n; ++i) xs[i] += s;
}

// Finds the framebuffer base that the drawing area belongs to; base may be null when only the
// answer matters.
int ws_draw_area_fb_base(int32_t* base) {
    int32_t fb[4];
    const int n = gpu_ws_fb_bases(fb);
    const int32_t l = g_gpu.draw_area_left, r = g_gpu.draw_area_right;
    for (int i = 0; i < n; ++i)
        if (fb[i] == l) {
            if (base) *base = l;
            return 1;
        }
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    const int32_t half = W / 2;
    // The area may also be the right half of a split screen: with W = 320, an area of 160..319
    // belongs to base 0. The split gate must agree.
    if (half == 0 || l < half || r + 1 != l + half || !g_gpu_ws_face.ws_split_gate_passes()) return 0;
    for (int i = 0; i < n; ++i)
        if (fb[i] == l - half) {
            if (base) *base = l - half;
            return 1;
        }
    return 0;
}

int32_t draw_area_wide_x_margin(void) {
    if (!nw_live()) return 0;
    const int32_t l = g_gpu.draw_area_left, r = g_gpu.draw_area_right;
    const int32_t t = g_gpu.draw_area_top, b = g_gpu.draw_area_bottom;
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    int32_t vl, vw;
    // The right and bottom limits of the drawing area are inclusive, hence >= on that side and <
    // on the other.
    if (g_gpu_ws_face.ws_local_viewport_layout(&vl, &vw, nullptr, nullptr) && vw > 0 && di.height > 0 && r >= vl &&
        l < vl + vw && b >= t)
        return g_gpu_ws_face.ws_nw_configured_offset();
    if (!di.depth24 && !di.disabled && di.width > 0 && di.height > 0 && r >= di.x && l < di.x + di.width && b >= di.y &&
        t < di.y + di.height)
        return g_gpu_ws_face.ws_nw_configured_offset();
    // An area that misses the displayed picture still gets the margin when it matches a
    // framebuffer base, as a buffer drawn off screen does.
    return ws_draw_area_fb_base(nullptr) ? g_gpu_ws_face.ws_nw_configured_offset() : 0;
}

// ---- Classification ----

int ws_feedback_rect_spans(int32_t sx, int32_t sw, int32_t dx, int32_t wx, int32_t ww, int32_t mw,
                           WsFeedbackSpan* out) {
    // Finds which margin strips beside the window wx..wx+ww a copy should carry along, as source
    // x, destination x and width. A side counts only when the source covers that window edge. out
    // needs room for two. With sx = 0, sw = 320, dx = 320, wx = 0, ww = 320 and mw = 40 the strips
    // are {-40, 280, 40} and {320, 640, 40}.
    if (sw <= 0 || ww <= 0) return 0;
    int n = 0;
    if (sx <= wx && wx < sx + sw) out[n++] = {wx - mw, dx + (wx - mw - sx), mw};
    if (sx < wx + ww && wx + ww <= sx + sw) out[n++] = {wx + ww, dx + (wx + ww - sx), mw};
    return n;
}

int ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys) {
    int32_t x0, x1, y0, y1;
    bounds(xs, ys, 4, &x0, &x1, &y0, &y1);
    // Without extent on both axes the corners coincide and could not be told apart.
    if (x0 == x1 || y0 == y1) return 0;
    int classes = 0;
    for (int i = 0; i < 4; ++i) {
        int c = 0;
        if (xs[i] == x0 && ys[i] == y0) c = 1;
        else if (xs[i] == x1 && ys[i] == y0) c = 2;
        else if (xs[i] == x0 && ys[i] == y1) c = 4;
        else if (xs[i] == x1 && ys[i] == y1) c = 8;
        if (!c) return 0;
        classes |= c;
    }
    // Four vertices reach 1 + 2 + 4 + 8 only when each corner is taken exactly once, in whatever
    // order; a repeated corner fails.
    return classes == 15;
}

void ws_count_overhang(uint32_t op) {
    if (op < 0x20 || op > 0x3F || g_gpu_ws_face.gpu_ws_mode() == 0) return;
    int x0, x1;
    prim_sx_extent(op, &x0, &x1);
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    // The 24-pixel tolerance is measured from 0 and W, not from the area's left edge.
    if ((x0 < -24 || x1 > W + 24) && !g_gpu_ws_face.psx_ws_prim_is_tagged()) g_gpu_ws_face.psx_ws_note_overhang_prim();
}

int ws_shared_ui_item(uint32_t op) {
    // Four-point polygons are 0x28..0x2F and 0x38..0x3F; 0x60..0x7F are the rectangle commands.
    const bool quad = (op >= 0x28 && op <= 0x2F) || (op >= 0x38 && op <= 0x3F);
    if (!quad && (op < 0x60 || op > 0x7F)) return 0;
    if (!g_gpu_ws_face.ws_split_shared_ui_live() || g_gpu_ws_face.psx_ws_prim_is_tagged()) return 0;
    const gpu_ws::PrepassItem* it = g_gpu_ws_face.ws_auto_ui_item();
    return it && it->shared;
}

uint32_t ws_bg2d_host_packet(void) { return has_source() ? ws_bg2d_host_packet_at(g_gpu.gp0_cmd_source_addr) : 0; }

uint32_t ws_bg2d_host_packet_at(uint32_t source) {
    uint32_t base, size;
    g_gpu_ws_face.ws_bg2d_host_block(&base, &size);
    if (size == 0) return 0;
    // Drops the segment bits, so that mirrored addresses of the same memory compare equal.
    const uint32_t a = source & 0x1FFFFFFFu;
    // Must come before the subtraction, which would wrap for a smaller address.
    if (a < base + 4) return 0;
    const uint32_t off = a - base - 4;
    // Packets lie 32 bytes apart and the source points 4 bytes into one. With base 0x1000, source
    // 0x1024 gives offset 0x20, and the second packet at 0x1020 is returned.
    if (off % 32 || off > size - 32) return 0;
    // This is the packet's last word, 28 bytes from its start. Its top bit is masked off, so
    // either state of that bit matches.
    const uint32_t tag = g_psx_device_bus.read_word(0x80000000u | (a + 24)) & 0x7FFFFFFFu;
    if (tag != 0x58364247u && tag != 0x58364248u) return 0;
    return a - 4;
}

}  // extern "C"
