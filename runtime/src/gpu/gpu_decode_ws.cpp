// The decoder's own native-wide cases: split-screen divider bars drawn
// without the wide target, screen masks and revealed edges extended into the
// margins, bands widened, HUD strips tiled, rectangles repeated or fed back
// into the margins, and the host-drawn 2D background sprites.
#include <algorithm>

#include "gpu/gpu_backend.h"
#include "gpu/gpu_decode_ws.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_face.h"
#include "psx_device_bus.h"
#include "psx_gpu.h"
#include "psx_ram.h"
#include "psx_ws_gpu.h"

namespace {

// Handles primitives that need special drawing when the picture is wider than the guest's drawing
// area. The bool functions that draw test a tag or a shape first and return false with nothing
// drawn when it does not fit, so the decoder can carry on; the void ones only add to the margins.
// They share small helpers that measure the reference area and its margin, set blending and add
// the drawing offset. Everything else comes from the packet's corners, the registers in g_gpu and
// the lookups behind g_gpu_ws_face.
constexpr uint32_t kSemiTrans = 1u << 25;

bool nw_live() { return g_gpu_ws_face.gpu_ws_mode() == 2 && !g_gpu_ws_face.gpu_ws_present_native_43(); }

// The slot of a host-drawn background packet (0 when the packet is not one).
uint32_t host_packet_slot() {
    const uint32_t slot = ws_bg2d_host_packet();
    return slot && (g_gpu.gp0_cmd_source_addr & 0x1FFFFFFFu) != 4 ? slot : 0;
}

struct Area {
    int32_t L, W, H, m;
};

// The margin geometry when the drawing area takes a wide picture.
bool margin_area(Area* a) {
    ws_reference_area(&a->L, &a->W, &a->H);
    a->m = draw_area_wide_x_margin();
    return a->m > 0 && a->W > 0 && a->H > 0;
}

void semi(uint32_t w0) { gr_set_semi_transparency((w0 & kSemiTrans) ? 1 : 0, g_gpu.semi_transparency); }

// Takes coordinates without the drawing offset and adds it here, so callers must not add it first.
// Empty or negative sizes are dropped, which lets callers pass a margin remainder untested.
void flat_rect(int x, int y, int w, int h, uint32_t w0) {
    if (w <= 0 || h <= 0) return;
    gr_draw_flat_rect(x + g_gpu.draw_offset_x, y + g_gpu.draw_offset_y, w, h, gpu_color15(w0));
}

bool source_in_ram() {
    // Repeat and feedback tags are looked up by this address, so it must be known, word aligned
    // and inside RAM. The mask strips segment bits: 0x80012340 is compared as 0x12340.
    const uint32_t a = g_gpu.gp0_cmd_source_addr;
    return a != kNoSource && !(a & 3) && (a & 0x1FFFFFFFu) < g_psx_ram_size;
}

// The divider bars of a split screen: black, opaque, over the display's centre column.
bool divider_live(uint32_t w0, GpuDisplayInfo* di) {
    if ((w0 & 0xFFFFFFu) != 0 || (w0 & kSemiTrans) || g_gpu_ws_face.gpu_ws_mode() != 2 ||
        g_gpu_ws_face.gpu_ws_present_native_43() ||
        !g_gpu_ws_face.ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr))
        return false;
    gpu_get_display_info(di);
    return true;
}

template <class Draw>
void draw_unwidened(Draw&& draw) {
    // Disabling must come before the draw, or the bar would go out with the wide target still on.
    // Blending is left opaque afterwards.
    gr_wide_disable_target();
    gr_set_semi_transparency(0, g_gpu.semi_transparency);
    draw();
    g_gpu_ws_face.ws_nw_sync_target();
}

}  // namespace

bool ws_divider_line(const int* xs, const int* ys, uint32_t w0) {
    GpuDisplayInfo di;
    if (!divider_live(w0, &di) || xs[0] != xs[1]) return false;
    const int half = di.width / 2, x = xs[0] + g_gpu.draw_offset_x;
    // Only the two columns at the centre count: a 320-wide display at x 0 accepts drawn x 159 or
    // 160.
    if (x < di.x + half - 1 || x > di.x + half) return false;
    // A line's last row is inclusive, hence the + 1: rows 0 to 239 cover 240 lines.
    if (std::min(ys[0], ys[1]) > 0 || std::max(ys[0], ys[1]) + 1 < di.height) return false;
    const int oy = g_gpu.draw_offset_y;
    draw_unwidened([&] { gr_draw_line(x, ys[0] + oy, x, ys[1] + oy, 0); });
    return true;
}

bool ws_divider_quad(const int* xs, const int* ys, uint32_t w0) {
    GpuDisplayInfo di;
    if (!divider_live(w0, &di)) return false;
    if (xs[0] != xs[2] || xs[1] != xs[3] || ys[0] != ys[1] || ys[2] != ys[3]) return false;
    const int half = di.width / 2, ox = g_gpu.draw_offset_x;
    // The right edge is exclusive, so it may reach half + 1: on a 320-wide display at 0, a bar
    // from 159 to 161 passes.
    if (xs[0] + ox < di.x + half - 1 || xs[1] + ox > di.x + half + 1 || xs[1] <= xs[0] || ys[0] > 0 ||
        ys[2] < di.height)
        return false;
    draw_unwidened(
        [&] { gr_draw_flat_rect(xs[0] + ox, ys[0] + g_gpu.draw_offset_y, xs[1] - xs[0], ys[2] - ys[0], 0); });
    return true;
}

bool ws_divider_rect(int x, int y, int w, int h, uint32_t w0) {
    GpuDisplayInfo di;
    if (!divider_live(w0, &di) || (g_gpu.gp0_cmd_buf[2] & 0xFFFFFFFFu) == 0) return false;
    const int half = di.width / 2, sx = x + g_gpu.draw_offset_x;
    if (sx < di.x + half - 1 || sx + w > di.x + half + 1 || y > 0 || y + h < di.height) return false;
    draw_unwidened([&] { gr_draw_flat_rect(sx, y + g_gpu.draw_offset_y, w, h, 0); });
    return true;
}

bool ws_screen_mask_quad(const int* xs, const int* ys, uint32_t w0) {
    if (!nw_live() || !g_gpu_ws_face.ws_anchor_table_hit(0)) return false;
    Area a;
    // From here the answer is true even when there is no margin or no shape below fits: it reports
    // the tag, not a draw.
    if (!margin_area(&a)) return true;
    semi(w0);
    const bool upright = xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3];
    // Full-width bars that touch the top or the bottom, but not both. With W 320, m 53 and a bar
    // from 0 to 320, the pieces are 53 wide, at -53 and at 320.
    if (upright && xs[0] <= 0 && xs[1] >= a.W && ys[2] > ys[0] &&
        ((ys[0] <= 0 && ys[2] < a.H) || (ys[0] > 0 && ys[2] >= a.H))) {
        if (xs[0] > -a.m) flat_rect(-a.m, ys[0], xs[0] + a.m, ys[2] - ys[0], w0);
        if (xs[1] < a.W + a.m) flat_rect(xs[1], ys[0], a.W + a.m - xs[1], ys[2] - ys[0], w0);
    } else if (ys[0] == 0 && ys[1] == 0 && ys[2] == a.H && ys[3] == a.H) {
        // Full-height shapes with an upright edge at or past the screen side; the inner edge may
        // slant. Only the strip outside the upright edge is filled.
        if (xs[0] == xs[2] && xs[0] <= 0 && xs[1] > xs[0] && xs[3] > xs[0]) {
            if (xs[0] > -a.m) flat_rect(-a.m, 0, xs[0] + a.m, a.H, w0);
        } else if (xs[1] == xs[3] && xs[1] >= a.W && xs[0] < xs[1] && xs[2] < xs[1]) {
            flat_rect(xs[1], 0, a.W + a.m - xs[1], a.H, w0);
        }
    }
    return true;
}

bool ws_reveal_edge_quad(const int* xs, const int* ys, uint32_t w0, const WsTexturedQuad* tex) {
    const int mask = g_gpu_ws_face.ws_nw_reveal_edges(tex ? 9 : 5);
    if (!mask) return false;
    Area a;
    if (!margin_area(&a)) return true;
    const bool upright = xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3];
    const int x0 = std::min(xs[0], xs[1]), x1 = std::max(xs[0], xs[1]);
    const int y0 = std::min(ys[0], ys[2]), y1 = std::max(ys[0], ys[2]);
    const bool whole = x0 <= 0 && x1 >= a.W && y0 <= 0 && y1 >= a.H;
    if (!upright || x1 <= x0 || y1 <= y0 || whole) return true;
    auto piece = [&](int x, int w) {
        if (w <= 0) return;
        if (!tex) {
            flat_rect(x, y0, w, y1 - y0, w0);
            return;
        }
        // Both texture corners are the same texel, so one texel is stretched over the piece and
        // nothing past the quad's texture is sampled. The polygon flag is cleared again after this
        // draw.
        gr_set_polygon_rect(1);
        gr_draw_textured_rect_scaled(x + g_gpu.draw_offset_x, y0 + g_gpu.draw_offset_y, w, y1 - y0, tex->u0, tex->v0,
                                     tex->u0, tex->v0, tex->clut_x, tex->clut_y, tex->texpage);
        gr_set_polygon_rect(0);
    };
    if (tex) gr_set_color_modulation(int(w0 & 0xFF), int((w0 >> 8) & 0xFF), int((w0 >> 16) & 0xFF), (w0 >> 24) & 1);
    semi(w0);
    if ((mask & 1) && x0 <= 0 && x0 > -a.m) piece(-a.m, x0 + a.m);
    // Any mask but 1 allows the right side, so 2 means right only and 3 both; bit 0 alone decides
    // the left.
    if (mask != 1 && x1 >= a.W) piece(x1, a.W + a.m - x1);
    return true;
}

bool ws_band_quad(const int* xs, const int* ys, uint32_t w0, bool covers_x, bool covers_y) {
    uint64_t extended;
    if (!g_gpu_ws_face.gpu_ws_band_extension(&extended) || !nw_live()) return false;
    const int o = g_gpu_ws_face.ws_nw_configured_offset();
    const int x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    // A full-width band grows by o on both sides as one rectangle: 0 to 320 with o 53 becomes x
    // -53, width 426.
    if (covers_x && !covers_y) {
        if (w0 & kSemiTrans) return false;
        semi(w0);
        flat_rect(x0 - o, y0, x1 - x0 + 2 * o, y1 - y0, w0);
        g_gpu_ws_face.gpu_ws_note_band_extended();
        return true;
    }
    if (covers_x || covers_y || !ws_axis_aligned_quad(xs, ys) || y1 <= y0) return false;
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    const int l = x0 + g_gpu.draw_offset_x - g_gpu.draw_area_left, r = x1 + g_gpu.draw_offset_x - g_gpu.draw_area_left;
    // Exactly one side may stick out of the drawing area. With the offset equal to the area's
    // left, x -8 to 40 gives l = -8, and with o 53 it is drawn from -61, 101 wide.
    if ((l < 0) == (r > W)) return false;
    semi(w0);
    if (l < 0) flat_rect(x0 - o, y0, x1 - x0 + o, y1 - y0, w0);
    else flat_rect(x0, y0, x1 - x0 + o, y1 - y0, w0);
    g_gpu_ws_face.gpu_ws_note_band_extended();
    return true;
}

void ws_reveal_clear_rect(int x, int y, int h) {
    (void)x;
    if (!nw_live() || h <= 0 || !source_in_ram() || !g_gpu_ws_face.ws_anchor_table_hit(1)) return;
    int32_t px = 0;
    bool shows = false;
    const int l = g_gpu.draw_area_left, r = g_gpu.draw_area_right;
    int32_t vl, vw;
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    if (g_gpu_ws_face.ws_local_viewport_layout(&vl, &vw, nullptr, nullptr)) {
        shows = r >= vl && l < vl + vw;
        px = vl;
    } else if (!di.depth24 && !di.disabled && r >= di.x && l < di.x + di.width) {
        shows = true;
        px = di.x;
    }
    // Last resort when the area overlaps neither the viewport nor a usable display; px then comes
    // from this lookup.
    if (!shows) shows = ws_draw_area_fb_base(&px) != 0;
    if (!shows) return;
    const int yy = y + g_gpu.draw_offset_y;
    // bottom is exclusive but draw_area_bottom inclusive. y 10, offset 240 and h 20 in rows 240 to
    // 479 clear rows 250 to 269.
    const int top = std::max(yy, g_gpu.draw_area_top), bottom = std::min(yy + h, g_gpu.draw_area_bottom + 1);
    if (bottom > top) gr_wide_clear_margins(px, top, bottom - top, 0, 3);
}

bool ws_tile_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                  uint32_t w0) {
    WsScreenTagView t;
    if (w == 0 || h == 0 || !g_gpu_ws_face.ws_screen_tag(&t) || t.b <= 0) return false;
    const int p = t.b;
    int tile = w;
    if (t.c > 0) {
        tile = t.c;
        // With an explicit tile width the pattern starts at texel 0, so the origin moves left by
        // u: x 100 with u 16 becomes 84.
        x -= u;
        u = 0;
    }
    int32_t L, W, H, n, d;
    ws_reference_area(&L, &W, &H);
    g_gpu_ws_face.gpu_ws_squash(&n, &d);
    const int a = t.anchor;
    // Undoes the squeeze about the anchor to find which unsqueezed x can reach the picture: L 0, W
    // 320, anchor 160, n 3 and d 4 give -53 to 373.
    const int left = a + int((int64_t(L - a) * d) / n), right = a + int((int64_t(L - a + W) * d) / n);
    // Division truncates towards zero, so a spare tile is taken at each end; the loop drops those
    // outside.
    const int k0 = (left - x) / p - 1, k1 = (right - x) / p + 1;
    if (k1 - k0 > 129) return false;
    gr_set_color_modulation(int(w0 & 0xFF), int((w0 >> 8) & 0xFF), int((w0 >> 16) & 0xFF), (w0 >> 24) & 1);
    semi(w0);
    const int m = draw_area_wide_x_margin();
    for (int k = k0; k <= k1; ++k) {
        const int X = x + k * p;
        if (X >= right || X + tile <= left) continue;
        // Each edge is squeezed by its own position, not by width, so tiles that touch keep a
        // common edge without a rounding gap.
        const int l2 = ws_squeeze_about(X, a), r2 = ws_squeeze_about(X + tile, a);
        if (r2 <= l2) continue;
        const int sx = l2 + g_gpu.draw_offset_x, sy = y + g_gpu.draw_offset_y;
        if (sx + (r2 - l2) <= g_gpu.draw_area_left - m || sx > g_gpu.draw_area_right + m ||
            sy + h <= g_gpu.draw_area_top || sy > g_gpu.draw_area_bottom)
            continue;
        gr_draw_textured_rect_scaled(sx, sy, r2 - l2, h, u, v, u + tile, v + h, clut_x, clut_y, texpage);
    }
    return true;
}

void ws_repeat_rect(int X, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    const int m = draw_area_wide_x_margin();
    if (m <= 0 || !source_in_ram()) return;
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    const int al = g_gpu.draw_area_left;
    if (g_gpu.draw_area_right - al + 1 != W) return;
    const int n = g_gpu_ws_face.ws_repeat_rect_tag_lookup(0, g_gpu.gp0_cmd_source_addr & 0x1FFFFFFFu,
                                                          uint32_t(g_gpu.gp0_words_needed));
    if (n <= 0 || w < 1 || w > 256 || u + w > 256 || n > 4096 || W > 1024 || al >= 1024 || m > 2048 || X < -8192 ||
        X > 8192)
        return;
    struct Piece {
        int x, w, u;
    };
    Piece pieces[128];
    int count = 0, copies = 0;
    const int margins[2][2] = {{al - m, al}, {al + W, al + W + m}};
    for (const auto& mg : margins) {
        // Copies at X + k n that reach [mg0, mg1).
        const int k0 = (mg[0] - w - X) / n - 1, k1 = (mg[1] - X) / n + 1;
        for (int k = k0; k <= k1; ++k) {
            const int cx = X + k * n, a = std::max(cx, mg[0]), b = std::min(cx + w, mg[1]);
            if (b <= a) continue;
            // Pieces are collected before any is drawn, so too many copies leave the margins
            // untouched instead of half filled.
            if (++copies > 128 || count >= 128) return;
            // A clipped copy starts further into the texture: with al 0, m 53, X 0 and w = n = 64,
            // copy -1 becomes x -53, width 53, u + 11.
            pieces[count++] = {a, b - a, u + (a - cx)};
        }
    }
    const int sy = y;
    for (int i = 0; i < count; ++i) {
        const Piece& p = pieces[i];
        if (sy + h <= g_gpu.draw_area_top || sy > g_gpu.draw_area_bottom) continue;
        gr_draw_textured_rect(p.x, sy, p.w, h, p.u, v, clut_x, clut_y, texpage);
    }
}

void ws_feedback_rect(int X, int y, int w, int h, int u, int v, uint32_t w0) {
    const int m = draw_area_wide_x_margin();
    if (m <= 0 || !source_in_ram()) return;
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    if (g_gpu.draw_area_right - g_gpu.draw_area_left + 1 != W) return;
    if (!g_gpu_ws_face.ws_repeat_rect_tag_lookup(1, g_gpu.gp0_cmd_source_addr & 0x1FFFFFFFu,
                                                 uint32_t(g_gpu.gp0_words_needed)))
        return;
    // Only a 15-bit page maps one texel to one VRAM pixel, which the column sum below relies on.
    if (g_gpu.texpage_colors != 2) return;
    const int tx = g_gpu.texpage_x * 64 + u;
    int32_t fb[4];
    const int nfb = gpu_ws_fb_bases(fb);
    int b = -1;
    // Finds the noted frame buffer holding the source column: page 5 with u 16 is column 336,
    // which picks base 320 from 0 and 320 when W is 320.
    for (int i = 0; i < nfb && b < 0; ++i)
        if (fb[i] <= tx && tx < fb[i] + W) b = fb[i];
    if (b < 0) return;
    WsFeedbackSpan spans[2];
    const int n = ws_feedback_rect_spans(X, w, tx, g_gpu.draw_area_left, W, m, spans);
    const int ty = g_gpu.texpage_y * 256 + v;
    // -1 marks an opaque packet, since 0 is itself a blend mode.
    const int blend = (w0 & kSemiTrans) ? g_gpu.semi_transparency : -1;
    for (int i = 0; i < n; ++i)
        gr_wide_feedback_rect(b, spans[i].dst_x, ty, spans[i].src_x, y, spans[i].w, h, int(w0 & 0xFF),
                              int((w0 >> 8) & 0xFF), int((w0 >> 16) & 0xFF), (w0 >> 24) & 1, blend);
}

int ws_host_sprite(uint32_t* tag_out, uint32_t* bank_out) {
    const uint32_t slot = host_packet_slot();
    if (!slot) return 0;
    const uint32_t a = slot + 4;
    // Fields are counted from slot + 4. The bank is the upper half of its word, and 0 unless the
    // tag matches with bit 31 ignored.
    const uint32_t tag = g_psx_device_bus.read_word(0x80000000u | (a + 24));
    *tag_out = tag;
    *bank_out = (tag & 0x7FFFFFFFu) == 0x58364248u ? g_psx_device_bus.read_word(0x80000000u | (a + 12)) >> 16 : 0;
    return 1;
}

// A host packet answers 1 in every mode; tagged world geometry only in mode 2 with 4:3
// presentation off.
int ws_wide_x_packet(void) {
    if (host_packet_slot()) return 1;
    // The scene test is the dearest: asked last.
    return g_gpu_ws_face.gpu_ws_mode() == 2 && g_gpu_ws_face.ws_tagged_world_primitive() &&
        !g_gpu_ws_face.gpu_ws_present_native_43();
}
