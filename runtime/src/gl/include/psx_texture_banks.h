// The OpenGL renderer's texture-bank selection for a draw, and whether a
// bound bank's draws may join a batch (gl/gl_banks.cpp).
#pragma once
#include <cstdint>

extern "C" {
// Selects bank (mod 65536; 0 selects none) for the following textured draws; 0 when refused.
int gl_renderer_select_texture_bank(int bank);
// The same, with palettes read from VRAM rather than from the bank.
int gl_renderer_select_texture_bank_live_clut(int bank);
// Whether a bound bank's draws may join a batch: a module's choice, off
// again at each session.
void gl_renderer_set_texture_bank_batching(int on);
// 1 when a draw sampling a bound bank may join a batch (draw_mode: its blend mode).
int mod_texture_bank_batchable(int bank_bound, int blocking, uint32_t draw_mode);
}
