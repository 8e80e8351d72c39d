// What the GPU decoder asks of module texture banks: whether a shaded
// textured triangle packet names a bank, the precise trailer after it, and
// the OpenGL renderer's bank selection for the draw.
#pragma once
#include <cstdint>

extern "C" {
// The bank a shaded textured triangle packet names, or 0 for an ordinary one.
uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, int word_count);
// 1 when a valid trailer of precise positions and weights follows the packet.
int mod_texture_packet_precision(uint32_t address, float weights[3], float positions[6]);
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
