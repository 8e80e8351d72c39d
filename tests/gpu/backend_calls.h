// A scene that makes every kind of drawing and state call of the renderer
// table once, through the gr_* forwarders, for the tests that check a
// recorded call stream against drawing directly. The texture is a 64 x 64
// 15-bit page at (640, 0), already in VRAM.
#pragma once
#include "gpu/gpu_backend.h"

inline void draw_backend_calls() {
    gr_set_draw_area(16, 8, 300, 230);
    gr_set_draw_offset(5, -3);
    gr_fill_rect(0, 0, 320, 240, 0x2108);
    gr_set_mask_bits(1, 0);
    gr_set_dither(1);
    gr_draw_gouraud_triangle(10, 10, 0x7C00, 200, 20, kGrColour24 | 0x3080F0, 40, 200, 0x001F);
    gr_set_dither(0);
    gr_set_mask_bits(0, 0);
    gr_set_semi_transparency(1, 1);
    gr_draw_flat_triangle(100, 100, 250, 120, 150, 220, 0x03E0);
    gr_set_semi_transparency(0, 0);
    gr_set_color_modulation(200, 100, 50, 0);
    gr_draw_textured_triangle(20, 120, 0, 0, 120, 130, 63, 5, 30, 225, 8, 63, 0, 0, 0x10A);
    gr_set_precise_triangle(1, (150 << 16) + 0x8000, 20 << 16, (290 << 16) + 0x4000, (40 << 16) + 0xC000, 170 << 16,
                            (110 << 16) + 0x2000);
    gr_draw_shaded_textured_triangle(150, 20, 0, 0, 0x00FF00, 290, 40, 63, 0, 0x0000FF, 170, 110, 0, 63,
                                     kGrColour24 | 0xFF0000, 0, 0, 0x10A, 0);
    gr_set_perspective_triangle(1, 1.0f, 0.25f, 2.5f);
    gr_draw_textured_triangle(160, 120, 0, 0, 290, 125, 63, 0, 200, 225, 0, 63, 0, 0, 0x10A);
    gr_set_texture_window(0x00084);  // masks of 4 and 8 texels
    gr_set_color_modulation(128, 128, 128, 1);
    gr_draw_textured_rect(40, 60, 48, 40, 3, 7, 0, 0, 0x10A);
    gr_draw_textured_rect_scaled(100, 60, 60, 30, 60, 2, 4, 40, 0, 0, 0x10A);
    gr_set_texture_window(0);
    gr_draw_flat_rect(250, 180, 40, 30, 0x7FFF);
    gr_draw_line(20, 228, 290, 12, 0x7C1F);
    gr_draw_shaded_line(20, 12, kGrColour24 | 0x00FFFF, 290, 228, 0x03FF);
    gr_copy_rect(20, 20, 400, 260, 100, 80);
    gr_vram_write(1023, 511, 0xBEEF);
}
