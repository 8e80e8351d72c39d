// The software rasteriser's calls: the renderer table's entries, the VRAM
// copy the GL renderer keeps, the picture the presenters and tools read.
#pragma once
#include <cstdint>

extern "C" {
// The filter reads up to four texels through texel_fetch, so on a CLUT page it can replace the
// shared palette cache.
uint16_t texel_fetch_bilinear(float u, float v, uint16_t page, uint16_t clut_x, uint16_t clut_y);
void sw_tri_uv_limits(const int* xs, const int* ys, const int* us, const int* vs);
int psx_uv_max_sampled(const int* xs, const int* ys, const int* ts, int tmax);

// Native drawing addresses 1024 x 512 16-bit pixels, so vram must hold 524288 of them.
void sw_renderer_init(uint16_t* vram);
void sw_renderer_rebind_vram(uint16_t* vram);
void sw_renderer_set_scale(int scale);
int sw_renderer_scale(void);
int sw_set_faithful_authority(int flag);
int sw_faithful_authority(void);
void sw_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
uint32_t sw_perspective_triangle_count(void);
int sw_set_texture_filter(int flag);
int sw_texture_filter(void);
void sw_set_dither(int enabled);
void sw_set_polygon_rect(int flag);
// The cache is matched by position and depth, not by content: a 4-bit CLUT at x 16, y 480 has key
// 480 * 1024 + 16 = 491536.
void sw_clut_cache_flush(void);
// With background 20 and source 16 in a channel, modes 0 to 3 give 18, 31, 4 and 24. Textured
// pixels blend only where the texel's bit 15 is set.
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set, int check);
// Masks and offsets count in steps of 8 texels: with mask 1 and offset 1, u 5 reads 13 and u 16
// reads 24.
void sw_set_texture_window(uint32_t window);
void sw_set_color_modulation(int r, int g, int b, int raw);
// Both corners are inclusive, and a right edge left of the left one is empty. At scale 2, columns
// 0..319 become 0..639, so the last native pixel keeps both its host columns.
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour);
void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void sw_vram_write(int x, int y, uint16_t pixel);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c);
void sw_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2);
// In texpage 0x95 the low four bits give x 5 * 64 = 320, bit 4 gives y 256, and bits 7-8 select
// 8-bit texels. A texel of 0 leaves the destination alone.
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw);
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t c);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t c);
void sw_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1);
int sw_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);

void sw_wide_configure(int width, int margin);
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
// The key is a display buffer's VRAM x, and there are four surface slots to match it against.
void sw_wide_set_target(int key);
void sw_wide_disable_target(void);
int sw_wide_width(void);
void sw_wide_clear(int key, int y, int h, uint16_t colour);
void sw_wide_clear_margins(int key, int y, int h, uint16_t colour, int flags);
void sw_wide_feedback_rect(int src_key, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                           int blend);
int sw_render_wide_display(uint32_t* dst, int pitch, int key, int y, int h);
int sw_wide_dump_full(uint32_t* dst, int capacity, int* w, int* h, int key);
}
