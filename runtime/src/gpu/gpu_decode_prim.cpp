// GP0 command decoder: the dispatcher and the drawing commands (polygons,
// lines, rectangles). Each primitive passes the widescreen transforms on its
// decoded coordinates; with widescreen off they leave it as it is.
#include <algorithm>
#include <cstdlib>

#include "gpu/gpu_backend.h"
#include "gpu/gpu_decode_ws.h"
#include "gpu/gpu_mod_face.h"
#include "gpu/gpu_precision.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_face.h"
#include "psx_gpu_precision.h"
#include "psx_irq_lines.h"
#include "psx_pgxp.h"

namespace {

constexpr uint32_t kRawTexture = 1u << 24;
constexpr uint32_t kSemiTrans = 1u << 25;

struct PolyKind {
    bool textured, quad, gouraud;
    int stride;  // words per vertex
};

PolyKind poly_kind(uint32_t op) {
    PolyKind k;
    k.textured = op & 0x04;
    k.quad = op & 0x08;
    k.gouraud = op & 0x10;
    k.stride = 1 + (k.gouraud ? 1 : 0) + (k.textured ? 1 : 0);
    return k;
}

// 1 when the triangle of vertices i, 1 and j is too large for the GPU.
int gpu_triangle_rejected(const int* xs, const int* ys, int i, int j) {
    int mnx = std::min({xs[i], xs[1], xs[j]}), mxx = std::max({xs[i], xs[1], xs[j]});
    int mny = std::min({ys[i], ys[1], ys[j]}), mxy = std::max({ys[i], ys[1], ys[j]});
    if (mxx - mnx <= 1023 && mxy - mny <= 511) return 0;
    return native_wide_clamp_rescued(i, j) ? 0 : 1;
}

// 1 when the bounding box of the first n vertices lies wholly outside the drawing area.
int draw_area_out_bbox(const int* xs, const int* ys, int n) {
    int mnx = xs[0], mxx = xs[0], mny = ys[0], mxy = ys[0];
    for (int k = 1; k < n; k++) {
        mnx = std::min(mnx, xs[k]);
        mxx = std::max(mxx, xs[k]);
        mny = std::min(mny, ys[k]);
        mxy = std::max(mxy, ys[k]);
    }
    const int m = draw_area_wide_x_margin();
    return (mxx < g_gpu.draw_area_left - m || mnx > g_gpu.draw_area_right + m || mxy < g_gpu.draw_area_top ||
            mny > g_gpu.draw_area_bottom)
        ? 1
        : 0;
}

void set_semi(uint32_t w0) { gr_set_semi_transparency((w0 & kSemiTrans) ? 1 : 0, g_gpu.semi_transparency); }

void set_modulation(uint32_t w0) {
    gr_set_color_modulation(int(w0 & 0xFF), int((w0 >> 8) & 0xFF), int((w0 >> 16) & 0xFF), (w0 & kRawTexture) ? 1 : 0);
}

uint16_t env_texpage() {
    return uint16_t(g_gpu.texpage_x | (g_gpu.texpage_y << 4) | (g_gpu.semi_transparency << 5) |
                    (g_gpu.texpage_colors << 7));
}

struct PolyData {
    int xs[4], ys[4], us[4], vs[4];
    uint32_t colours[4];
    uint16_t clut_x, clut_y, texpage;
};

void draw_triangle(const PolyKind& k, const PolyData& d, int a, int b, int c, uint32_t w0) {
    const uint32_t* cw = d.colours;
    {
        const int xs[3] = {d.xs[a], d.xs[b], d.xs[c]}, ys[3] = {d.ys[a], d.ys[b], d.ys[c]};
        const int ia = a * k.stride + 1, ib = b * k.stride + 1, ic = c * k.stride + 1;
        prepare_precise_triangle(ia, ib, ic, xs, ys);
        if (k.textured) prepare_texture_triangle(ia, ib, ic);
    }
    if (k.textured) {
        if (k.gouraud) {
            gr_draw_shaded_textured_triangle(d.xs[a], d.ys[a], d.us[a], d.vs[a], cw[a], d.xs[b], d.ys[b], d.us[b],
                                             d.vs[b], cw[b], d.xs[c], d.ys[c], d.us[c], d.vs[c], cw[c], d.clut_x,
                                             d.clut_y, d.texpage, (w0 & kRawTexture) ? 1 : 0);
        } else {
            gr_draw_textured_triangle(d.xs[a], d.ys[a], d.us[a], d.vs[a], d.xs[b], d.ys[b], d.us[b], d.vs[b], d.xs[c],
                                      d.ys[c], d.us[c], d.vs[c], d.clut_x, d.clut_y, d.texpage);
        }
    } else if (k.gouraud) {
        gr_draw_gouraud_triangle(d.xs[a], d.ys[a], cw[a] | kGrColour24, d.xs[b], d.ys[b], cw[b] | kGrColour24, d.xs[c],
                                 d.ys[c], cw[c] | kGrColour24);
    } else {
        gr_draw_flat_triangle(d.xs[a], d.ys[a], d.xs[b], d.ys[b], d.xs[c], d.ys[c], gpu_color15(w0));
    }
}

// A shaded textured triangle from module packet memory may name a texture
// bank: only the OpenGL renderer draws it (from the bank, with the packet's
// precise positions when a trailer follows); anywhere else it is dropped.
// False for an ordinary packet.
bool draw_bank_triangle(const PolyData& d, uint32_t w0) {
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    const uint32_t bank = g_gpu_mod_face.mod_texture_packet_bank(source, g_gpu.gp0_cmd_buf, 9);
    if (bank == 0) return false;
    if (gr_backend() != 1 || !g_gpu_mod_face.gl_renderer_select_texture_bank(int(bank))) return true;
    set_semi(w0);
    const int xs[3] = {d.xs[0], d.xs[1], d.xs[2]}, ys[3] = {d.ys[0], d.ys[1], d.ys[2]};
    prepare_precise_triangle(1, 4, 7, xs, ys);
    prepare_texture_triangle(1, 4, 7);
    float wt[3], xy[6];
    if (g_gpu_mod_face.mod_texture_packet_precision(source, wt, xy)) {
        int fx[6];
        for (int i = 0; i < 6; i++)
            fx[i] = int((xy[i] + float((i & 1) ? g_gpu.draw_offset_y : g_gpu.draw_offset_x)) * 65536.0f);
        gr_set_precise_triangle(1, fx[0], fx[1], fx[2], fx[3], fx[4], fx[5]);
        gr_set_perspective_triangle(1, wt[0], wt[1], wt[2]);
    }
    const uint32_t* cw = d.colours;
    gr_draw_shaded_textured_triangle(d.xs[0], d.ys[0], d.us[0], d.vs[0], cw[0], d.xs[1], d.ys[1], d.us[1], d.vs[1],
                                     cw[1], d.xs[2], d.ys[2], d.us[2], d.vs[2], cw[2], d.clut_x, d.clut_y, d.texpage,
                                     (w0 & kRawTexture) ? 1 : 0);
    g_gpu_mod_face.gl_renderer_select_texture_bank(0);
    return true;
}

// An upright textured quad with matching texture corners is one rectangle.
bool textured_quad_as_rect(const PolyData& d) {
    if (!(d.ys[0] == d.ys[1] && d.ys[2] == d.ys[3] && d.xs[0] == d.xs[2] && d.xs[1] == d.xs[3])) return false;
    if (!(d.us[0] == d.us[2] && d.us[1] == d.us[3] && d.vs[0] == d.vs[1] && d.vs[2] == d.vs[3])) return false;
    // Corners that precise geometry knows keep the quad's two triangles: one
    // rectangle would put them back on whole pixels.
    if (const int known = precise_quad_corners()) {
        pgxp_note_rect_bypass(known == 4 ? 1 : 0);
        if (known == 4) return false;
    }
    if (d.xs[2] == d.xs[3] || d.ys[0] == d.ys[2]) return false;
    int x = std::min(d.xs[0], d.xs[1]), y = std::min(d.ys[0], d.ys[2]);
    int w = std::abs(d.xs[0] - d.xs[1]), h = std::abs(d.ys[0] - d.ys[2]);
    int ul = d.xs[0] < d.xs[1] ? d.us[0] : d.us[1], ur = d.xs[0] < d.xs[1] ? d.us[1] : d.us[0];
    int vt = d.ys[0] < d.ys[2] ? d.vs[0] : d.vs[2], vb = d.ys[0] < d.ys[2] ? d.vs[2] : d.vs[0];
    gr_set_polygon_rect(1 | kGrPolyRectCorners | (d.xs[0] > d.xs[1] ? kGrPolyRectV0Right : 0) |
                        (d.ys[0] > d.ys[2] ? kGrPolyRectV0Bottom : 0));
    if (ur - ul == w && vb - vt == h) gr_draw_textured_rect(x, y, w, h, ul, vt, d.clut_x, d.clut_y, d.texpage);
    else gr_draw_textured_rect_scaled(x, y, w, h, ul, vt, ur, vb, d.clut_x, d.clut_y, d.texpage);
    gr_set_polygon_rect(0);
    return true;
}

// Axis-aligned flat quad whose corners sit on its bounding box.
bool flat_quad_axis_aligned(const int* xs, const int* ys) {
    int mnx = std::min({xs[0], xs[1], xs[2], xs[3]}), mxx = std::max({xs[0], xs[1], xs[2], xs[3]});
    int mny = std::min({ys[0], ys[1], ys[2], ys[3]}), mxy = std::max({ys[0], ys[1], ys[2], ys[3]});
    int corners = 0;
    for (int k = 0; k < 4; k++) {
        if ((xs[k] != mnx && xs[k] != mxx) || (ys[k] != mny && ys[k] != mxy)) return false;
        corners |= 1 << ((xs[k] == mxx ? 1 : 0) | (ys[k] == mxy ? 2 : 0));
    }
    return corners == 0xF;
}

// The widescreen steps of a polygon, in the order each family takes them.
// True for a flat quad whose backdrop stretch and HUD shift are still to
// come: they follow the full-screen rules, which see the quad as drawn.
bool polygon_widescreen(const PolyKind& k, PolyData& d, uint32_t w0) {
    int* xs = d.xs;
    int* ys = d.ys;
    if (!k.quad) {
        ws_auto_ui_transform_part(xs, ys, 3);
        ws_nw_hud_shift_vertices(xs, 3);
        return false;
    }
    if (k.textured && !k.gouraud) {
        int a;
        if (g_gpu_ws_face.ws_tagged_anchor(&a))
            for (int i = 0; i < 4; ++i) xs[i] = ws_squeeze_about(xs[i], a);
        const WsTexturedQuad tex{d.us[0], d.vs[0], d.clut_x, d.clut_y, d.texpage};
        if (ws_reveal_edge_quad(xs, ys, w0, &tex)) return false;
        ws_auto_ui_transform_quad(xs, ys);
        ws_nw_backdrop_stretch_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
        return false;
    }
    if (k.textured) {
        ws_screen_transform_quad(xs);
        ws_auto_ui_transform_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
        return false;
    }
    if (k.gouraud) {
        if (ws_nw_radial_mask_transform(xs, ys)) return false;
        ws_screen_transform_quad(xs);
        ws_auto_ui_transform_quad(xs, ys);
        ws_nw_backdrop_stretch_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
        return false;
    }
    // Radial masks, screen masks and revealed edges keep their place: only
    // their margin pieces are added.
    const bool kept = ws_nw_radial_mask_transform(xs, ys) || ws_screen_mask_quad(xs, ys, w0) ||
        ws_reveal_edge_quad(xs, ys, w0, nullptr);
    if (!kept) ws_auto_ui_transform_quad(xs, ys);
    ws_screen_transform_quad(xs);
    return !kept;
}

void draw_polygon(uint32_t op) {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    PolyKind k = poly_kind(op);
    if (k.textured && native_wide_projective_draw()) return;
    int nv = k.quad ? 4 : 3;
    PolyData d{};
    const bool wide_x = gpu_wide_x_packet();
    for (int v = 0; v < nv; v++) {
        int base = v * k.stride;
        parse_vertex(w[base + 1], wide_x, &d.xs[v], &d.ys[v]);
        d.colours[v] = (k.gouraud ? w[base] : w[0]) & 0x00FFFFFF;
        if (k.textured) {
            uint32_t t = w[base + (k.gouraud ? 2 : 2)];
            d.us[v] = int(t & 0xFF);
            d.vs[v] = int((t >> 8) & 0xFF);
        }
    }
    if (k.textured) {
        uint32_t t0 = w[2], t1 = w[2 + k.stride];
        d.clut_x = uint16_t((t0 >> 12) & 0x3F0);
        d.clut_y = uint16_t((t0 >> 22) & 0x1FF);
        d.texpage = uint16_t((t1 >> 16) & 0x1FF);
        // Textured polygons set the drawing environment's page even when dropped.
        g_gpu.texpage_x = d.texpage & 0xF;
        g_gpu.texpage_y = (d.texpage >> 4) & 1;
        g_gpu.semi_transparency = (d.texpage >> 5) & 3;
        g_gpu.texpage_colors = (d.texpage >> 7) & 3;
        // Bit 11 of the page word is the draw mode's texture disable, where
        // GP1(09h) allows it; with it set textured polygons draw untextured.
        if (g_gpu.texture_disable_allowed) g_gpu.texture_disable = (t1 >> 27) & 1;
        gpu_status_fields_changed();
        if (g_gpu.texture_disable) k.textured = false;
    }
    const bool flat_quad = k.quad && !k.textured && !k.gouraud;
    if (flat_quad && ws_divider_quad(d.xs, d.ys, w[0])) return;
    int rejA = gpu_triangle_rejected(d.xs, d.ys, 0, 2);
    int rejB = k.quad ? gpu_triangle_rejected(d.xs, d.ys, 2, 3) : 1;
    if (rejA && rejB) return;
    // Widescreen off leaves every step a no-op (a 1:1 squash, no native-wide
    // margin, no tags), so one question of the layer stands for all of them.
    const bool stretch_after = g_gpu_ws_face.gpu_ws_mode() != 0 && polygon_widescreen(k, d, w[0]);

    // A flat quad that is an upright rectangle covering the screen is one rectangle.
    if (flat_quad) {
        const int* xs = d.xs;
        const int* ys = d.ys;
        bool across = false, down = false;
        if (xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3] && xs[1] > xs[0] && ys[2] > ys[0]) {
            GpuDisplayInfo di;
            gpu_get_display_info(&di);
            int W = di.width ? di.width : 320, H = di.height ? di.height : 240;
            bool covers = xs[0] <= 0 && xs[1] >= W && ys[0] <= 0 && ys[2] >= H;
            int ox = g_gpu.draw_offset_x - g_gpu.draw_area_left, oy = g_gpu.draw_offset_y - g_gpu.draw_area_top;
            across = xs[0] + ox <= 0 && xs[1] + ox >= W;
            down = ys[0] + oy <= 0 && ys[2] + oy >= H;
            bool covers_area = across && down;
            if (covers || covers_area) {
                int x = xs[0], rw = xs[1] - xs[0];
                ws_expand_fullscreen_rect(&x, ys[0], &rw, ys[2] - ys[0]);
                set_semi(w[0]);
                gr_draw_flat_rect(x + g_gpu.draw_offset_x, ys[0] + g_gpu.draw_offset_y, rw, ys[2] - ys[0],
                                  gpu_color15(w[0]));
                return;
            }
        }
        if (ws_band_quad(xs, ys, w[0], across, down)) return;
    }
    if (stretch_after) {
        ws_nw_backdrop_stretch_quad(d.xs, d.ys);
        ws_nw_hud_shift_vertices(d.xs, 4);
    }

    for (int v = 0; v < nv; v++) {
        d.xs[v] += g_gpu.draw_offset_x;
        d.ys[v] += g_gpu.draw_offset_y;
    }
    if (draw_area_out_bbox(d.xs, d.ys, nv)) return;
    if (g_gpu_shaded_quad_armed && k.quad && k.gouraud) gpu_shaded_quad_note(d.xs, d.ys, d.colours);
    if (k.textured && k.gouraud && !k.quad && draw_bank_triangle(d, w[0])) return;
    if (k.textured && !k.gouraud) set_modulation(w[0]);
    set_semi(w[0]);

    if (k.quad && !k.textured && !k.gouraud && (w[0] & kSemiTrans) && flat_quad_axis_aligned(d.xs, d.ys)) {
        // The decoder draws a semi-transparent box as one rectangle.
        int mnx = std::min({d.xs[0], d.xs[1], d.xs[2], d.xs[3]}), mxx = std::max({d.xs[0], d.xs[1], d.xs[2], d.xs[3]});
        int mny = std::min({d.ys[0], d.ys[1], d.ys[2], d.ys[3]}), mxy = std::max({d.ys[0], d.ys[1], d.ys[2], d.ys[3]});
        if (mxx - mnx > 0 && mxy - mny > 0) {
            gr_draw_flat_rect(mnx, mny, mxx - mnx, mxy - mny, gpu_color15(w[0]));
            return;
        }
    }
    if (k.quad && k.textured && !k.gouraud && !rejA && !rejB && textured_quad_as_rect(d)) return;

    if (!rejA) draw_triangle(k, d, 0, 1, 2, w[0]);
    if (k.quad && !rejB) draw_triangle(k, d, 2, 1, 3, w[0]);
}

void draw_line(uint32_t op) {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    bool gouraud = op & 0x10;
    int xs[2], ys[2];
    const bool wide_x = gpu_wide_x_packet();
    parse_vertex(w[1], wide_x, &xs[0], &ys[0]);
    parse_vertex(w[gouraud ? 3 : 2], wide_x, &xs[1], &ys[1]);
    if (!gouraud && ws_divider_line(xs, ys, w[0])) return;
    if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return;
    ws_nw_hud_shift_vertices(xs, 2);
    for (int v = 0; v < 2; v++) {
        xs[v] += g_gpu.draw_offset_x;
        ys[v] += g_gpu.draw_offset_y;
    }
    if (draw_area_out_bbox(xs, ys, 2)) return;
    set_semi(w[0]);
    if (gouraud)
        gr_draw_shaded_line(xs[0], ys[0], (w[0] & 0xFFFFFF) | kGrColour24, xs[1], ys[1],
                            (w[2] & 0xFFFFFF) | kGrColour24);
    else gpu_draw_flat_line(xs[0], ys[0], xs[1], ys[1], (w[0] & 0xFFFFFF) | kGrColour24);
}

// Variable-size rectangles: widened when they cover the screen, squeezed by
// their screen tag, their tagged anchor or the automatic UI squash.
void rect_widescreen(bool textured, int* x, int* y, int* w, int* h) {
    if (!textured) ws_expand_fullscreen_rect(x, *y, w, *h);
    if (!ws_squash_live() || *w <= 0) return;
    WsScreenTagView t;
    int a;
    if (!textured && g_gpu_ws_face.ws_screen_tag(&t)) {
        *x = ws_squeeze_about(*x, t.anchor);
        *w = ws_squeezed_width(*w);
        return;
    }
    if (textured && g_gpu_ws_face.ws_tagged_anchor(&a)) {
        *x = ws_squeeze_about(*x, a);
        *w = ws_squeezed_width(*w);
        return;
    }
    if (ws_auto_ui_transform_rect(x, y, w, h) || !textured || !g_gpu_ws_face.gpu_ws_hud_sprt()) return;
    int L, W, H;
    ws_reference_area(&L, &W, &H);
    const long c = 3l * (*w + 2l * (*x - L));
    a = c < 2l * W ? L : c > 4l * W ? L + W : L + W / 2;
    *x = ws_squeeze_about(*x, a);
    *w = ws_squeezed_width(*w);
}

// A host-drawn background tile: 16 x 16, mirrored when its tag says so. One
// that names a texture bank is drawn from it by the OpenGL renderer only
// (palettes still from VRAM); anywhere else, or when the bank is refused, the
// tile is dropped rather than drawn from the wrong texels.
void draw_host_tile(int x, int y, int u, int v, uint16_t cx, uint16_t cy, uint32_t tag, uint32_t bank, uint32_t w0) {
    if (bank != 0 && (gr_backend() != 1 || !g_gpu_mod_face.gl_renderer_select_texture_bank_live_clut(int(bank))))
        return;
    set_modulation(w0);
    set_semi(w0);
    if (tag & 0x80000000u) gr_draw_textured_rect_scaled(x, y, 16, 16, u + 15, v, u - 1, v + 16, cx, cy, env_texpage());
    else gr_draw_textured_rect(x, y, 16, 16, u, v, cx, cy, env_texpage());
    if (bank != 0) g_gpu_mod_face.gl_renderer_select_texture_bank(0);
}

void draw_rect(uint32_t op) {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    bool textured = op & 0x04;
    int size_kind = (op >> 3) & 3;
    int x, y;
    parse_vertex(w[1], &x, &y);
    int width, height;
    bool check_size = true, cull = true;
    switch (size_kind) {
    case 0:
        if (textured) {
            width = int(w[3] & 0x3FF);
            height = int((w[3] >> 16) & 0x1FF);
        } else {
            width = int(std::min<uint32_t>(w[2] & 0xFFFF, 1023));
            height = int(std::min<uint32_t>(w[2] >> 16, 511));
        }
        break;
    case 1:
        width = height = 1;
        check_size = false;
        cull = !textured;
        break;
    case 2: width = height = 8; break;
    default:
        width = height = 16;
        if (!textured) check_size = cull = false;
        break;
    }
    const int tex_w = width, tex_h = height;
    const int u = int(w[2] & 0xFF), v = int((w[2] >> 8) & 0xFF);
    const uint16_t cx = uint16_t((w[2] >> 12) & 0x3F0), cy = uint16_t((w[2] >> 22) & 0x1FF);
    uint32_t host_tag = 0, host_bank = 0;
    const bool host = op >= 0x7C && ws_host_sprite(&host_tag, &host_bank);
    if (size_kind == 0 && !textured && ws_divider_rect(x, y, width, height, w[0])) return;
    if (size_kind == 0 && textured) {
        ws_reveal_clear_rect(x, y, height);
        if (ws_tile_rect(x, y, width, height, u, v, cx, cy, env_texpage(), w[0])) return;
    }
    if (host) {
        // Host-drawn background tiles are placed by the layer already.
    } else if (size_kind != 0) {
        const int nw = ws_sprt_fixed_transform(&x, &y, width, &height);
        if (nw != 0 && nw != width) width = nw;
    } else {
        rect_widescreen(textured, &x, &y, &width, &height);
    }
    if (!host) x += ws_nw_hud_shift(x, width);
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (check_size && (width <= 0 || height <= 0)) return;
    const int m = draw_area_wide_x_margin();
    if (cull &&
        (x + width <= g_gpu.draw_area_left - m || x > g_gpu.draw_area_right + m || y + height <= g_gpu.draw_area_top ||
         y > g_gpu.draw_area_bottom))
        return;
    if (host) {
        draw_host_tile(x, y, u, v, cx, cy, host_tag, host_bank, w[0]);
        return;
    }
    if (textured && !g_gpu.texture_disable) {
        set_modulation(w[0]);
        set_semi(w[0]);
        // A mirrored rectangle steps its texels down instead of up; mirrored
        // in X it starts one texel right of U.
        if (g_gpu.rect_flip_x || g_gpu.rect_flip_y)
            gr_draw_textured_rect_scaled(x, y, width, height, g_gpu.rect_flip_x ? u + 1 : u, v,
                                         g_gpu.rect_flip_x ? u + 1 - tex_w : u + tex_w,
                                         g_gpu.rect_flip_y ? v - tex_h : v + tex_h, cx, cy, env_texpage());
        // A squeezed sprite keeps its whole texture over its new width.
        else if (width != tex_w || height != tex_h)
            gr_draw_textured_rect_scaled(x, y, width, height, u, v, u + tex_w, v + tex_h, cx, cy, env_texpage());
        else gr_draw_textured_rect(x, y, width, height, u, v, cx, cy, env_texpage());
        if (size_kind == 0) {
            ws_repeat_rect(x, y, width, height, u, v, cx, cy, env_texpage());
            ws_feedback_rect(x, y, width, height, u, v, w[0]);
        }
    } else {
        set_semi(w[0]);
        gr_draw_flat_rect(x, y, width, height, gpu_color15(w[0]));
    }
}

// GP0(1Fh) asks the CPU for attention: it sets the GPU interrupt flag and
// raises IRQ1; the machine carries on.
void gpu_interrupt_request() {
    g_gpu.irq1_flag = 1;
    gpu_status_fields_changed();
    psx_irq_raise(PSX_IRQ_GPU, 0);
}

}  // namespace

void parse_vertex(uint32_t word, int* x, int* y) { parse_vertex(word, gpu_wide_x_packet() != 0, x, y); }

void prim_sx_extent(uint32_t op, int* min_x, int* max_x) {
    const bool wide_x = gpu_wide_x_packet();
    if (op < 0x20 || op > 0x3F) {
        *min_x = *max_x = gpu_vertex_x(g_gpu.gp0_cmd_buf[1], wide_x);
        return;
    }
    const int stride = 1 + ((op & 0x10) ? 1 : 0) + ((op & 0x04) ? 1 : 0), n = (op & 0x08) ? 4 : 3;
    int x0 = 0x7FFF, x1 = -0x8000;
    for (int v = 0; v < n; ++v) {
        const int x = gpu_vertex_x(g_gpu.gp0_cmd_buf[1 + v * stride], wide_x);
        x0 = std::min(x0, x), x1 = std::max(x1, x);
    }
    *min_x = x0, *max_x = x1;
}

void gp0_dispatch_command(uint32_t op) {
    op &= 0xFF;
    if (op == 0x1F) {
        gpu_interrupt_request();
    } else if (op >= 0x20 && op <= 0x3F) {
        draw_polygon(op);
    } else if ((op >= 0x40 && op <= 0x47) || (op >= 0x50 && op <= 0x57)) {
        draw_line(op);
    } else if (op >= 0x60 && op <= 0x7F) {
        draw_rect(op);
    } else if (op == 0x02 || (op >= 0x80 && op <= 0xE6)) {
        gp0_exec_env_or_transfer(op);
    } else if (op >= 0xF0 && op <= 0xFE) {
        gpu_note_ignored_gp0(op, g_gpu.gp0_cmd_buf[0]);
    } else if (op == 0x01) {
        gr_clut_cache_flush();  // the console reloads the palette at the next textured draw
    }
    // 0x00, 0x03-0x1E, 0xE0, 0xE7-0xEF and 0xFF do nothing.
}

void gpu_draw_flat_line(int x0, int y0, int x1, int y1, uint32_t c24) {
    // A polyline restored from a state mid-way keeps only its 15-bit colour.
    if (!(c24 & kGrColour24)) gr_draw_line(x0, y0, x1, y1, uint16_t(c24 & 0x7FFF));
    else if (g_gpu.dither_enabled) gr_draw_shaded_line(x0, y0, c24, x1, y1, c24);
    else gr_draw_line(x0, y0, x1, y1, gpu_color15(c24));
}
