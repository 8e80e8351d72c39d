// The decoder's own native-wide cases (gpu_decode_ws.cpp). Each answers
// whether it handled the primitive; when its conditions do not hold the
// decoder goes on with the plain road. Coordinates are decoded ones unless a
// line says drawn (the drawing offset added).
#pragma once
#include <cstdint>

struct WsTexturedQuad {
    int u0, v0;
    uint16_t clut_x, clut_y, texpage;
};

// Black centre bars of a split screen, drawn without the wide target.
bool ws_divider_line(const int* xs, const int* ys, uint32_t w0);
bool ws_divider_quad(const int* xs, const int* ys, uint32_t w0);
bool ws_divider_rect(int x, int y, int w, int h, uint32_t w0);
// A tagged screen mask: its margin pieces drawn; true when it is one.
bool ws_screen_mask_quad(const int* xs, const int* ys, uint32_t w0);
// A quad tagged to reveal a margin edge (tex null for flat quads); true when tagged.
bool ws_reveal_edge_quad(const int* xs, const int* ys, uint32_t w0, const WsTexturedQuad* tex);
// Opaque bands across the screen widened over the margins; true when drawn.
bool ws_band_quad(const int* xs, const int* ys, uint32_t w0, bool covers_x, bool covers_y);
// The margins of a tagged reveal-clear rectangle's rows cleared first.
void ws_reveal_clear_rect(int x, int y, int h);
// A tiled HUD strip drawn tile by tile, squeezed; true when tiled.
bool ws_tile_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                  uint32_t w0);
// The drawn rectangle repeated over both margins (drawn coordinates).
void ws_repeat_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
// The margins of the picture copied by a feedback rectangle (drawn coordinates).
void ws_feedback_rect(int x, int y, int w, int h, int u, int v, uint32_t w0);
// A host-drawn background sprite: its slot tag word and texture bank.
int ws_host_sprite(uint32_t* tag, uint32_t* bank);
// 1 when the current packet's vertex X is 16-bit: a host-drawn background
// packet, or world geometry the layer tags while the picture is wide.
int ws_wide_x_packet(void);
