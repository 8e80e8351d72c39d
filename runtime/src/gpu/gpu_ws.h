// The GP0 decoder's widescreen operations on the primitive being decoded (its
// words in g_gpu.gp0_cmd_buf, its guest address in gp0_cmd_source_addr), and
// the tag questions they ask about it. Coordinates are the decoded ones,
// before the drawing offset. Emulation thread only. Private to runtime/src/gpu
// and runtime/src/enhance.
#pragma once
#include <cstddef>
#include <cstdint>

namespace gpu_ws {
struct PrepassItem;
}

extern "C" {

// ---- Shared quantities ----
// v * xnum / xden rounded to nearest, halves away from zero.
int32_t ws_squeeze(int32_t v);
int32_t ws_squeeze_about(int32_t x, int32_t anchor);
int32_t ws_squeezed_width(int32_t w);
// The reference area: the local viewport (left, width) or 0 and the display
// width (320 without one); the display height (240 without one).
void ws_reference_area(int32_t* left, int32_t* width, int32_t* height);
// 1 when the squash ratio is not 1 and the frame is not shown at native 4:3.
int ws_squash_live(void);

// ---- Squash mode ----
void ws_screen_transform_quad(int32_t* xs);
// The sprite's new width, 0 when nothing applied.
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t* y, int32_t size, int32_t* h);
int ws_auto_ui_transform_part(int32_t* xs, int32_t* ys, int n);
void ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys);
int ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);

// ---- Native wide ----
void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
void ws_nw_backdrop_stretch_quad(int32_t* xs, const int32_t* ys);
int ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys);
// Sides of the margins a tagged edge quad reveals: 1 left, 2 right, 3 both, 0 none.
int ws_nw_reveal_edges(int words);
int32_t ws_nw_hud_shift(int32_t x, int32_t w);
void ws_nw_hud_shift_vertices(int32_t* xs, int n);
// The margin the drawing area is widened by, 0 when it shows no picture.
int32_t draw_area_wide_x_margin(void);
int ws_draw_area_fb_base(int32_t* base);
// The frame-buffer X bases of the displayed pictures (at most 4), kept from display starts.
int32_t gpu_ws_fb_bases(int32_t* out4);

// ---- Classification ----
struct WsFeedbackSpan {
    int32_t src_x, dst_x, w;
};
int ws_feedback_rect_spans(int32_t sx, int32_t sw, int32_t dx, int32_t wx, int32_t ww, int32_t mw, WsFeedbackSpan* out);
int ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys);
// Polygons reaching more than 24 pixels past either edge are the 4:3
// fallback's evidence of a widened scene.
void ws_count_overhang(uint32_t op);
// The wide view of the current packet: left shift, right shift, and the layer
// x, left and right extents the backend's wide view takes.
void ws_view_packet(int32_t out[5]);
// Before every command while a view or a host block is configured: the
// backend's wide view for it (none for HUD packets).
void ws_view_for_command(uint32_t op);
// A quad or rectangle that is a shared split-screen UI item (drawn twice).
int ws_shared_ui_item(uint32_t op);
// The host slot of the current packet, 0 when it is none.
uint32_t ws_bg2d_host_packet(void);
// The same for the command at a source address.
uint32_t ws_bg2d_host_packet_at(uint32_t source);

// ---- Tag questions (the tables of the widescreen layer) ----
struct WsScreenTagView {
    int32_t anchor, b, c;
    int32_t span_left, span_right, left_anchor, right_anchor;
};
// FNV-1a of the command's words, the digest every guarded tag is filed with.
uint64_t ws_command_digest(const uint32_t* words, uint32_t n);
int ws_explicit_hud_anchor_ex(int32_t* side, int32_t* value);
int ws_projection_hud_anchor_ex(int32_t* anchor, int32_t* value);
int32_t ws_projected_hud_shift(int32_t anchor);
int ws_screen_tag(WsScreenTagView* out);
int ws_tagged_anchor(int32_t* anchor);
// Tables: 0 screen masks, 1 reveal clears (the command's own key).
int ws_anchor_table_hit(int table);
// Tables: 0 repeat, 1 feedback; the tag's value, 0 when none.
int32_t ws_repeat_rect_tag_lookup(int table, uint32_t key, uint32_t words);
const gpu_ws::PrepassItem* ws_auto_ui_item(void);
// The side (-1, +1) of a fresh role of the packet's header; 0 none.
int ws_primitive_role_side(void);
// The radial mask scale of the packet: 1 found (scale out), 0 none.
int ws_radial_mask_scale(float* scale);
// The host block of 2D backgrounds (base, size; size 0 none).
void ws_bg2d_host_block(uint32_t* base, uint32_t* size);
uint64_t ws_auto_ui_transform_count(void);

// ---- Backdrop coverage grid ----
struct WsBdxResult {
    uint32_t eval_frame, last_short;
    int32_t rects, full, short_, min_x, max_x, coverage, left_fill, right_fill, veto;
    uint64_t evaluations, verdicts;
};
// Every draw command: opens the frame's grid, enters textured rectangles, and
// evaluates at the frame's first command that is not a rectangle.
void ws_bdx_note_command(uint32_t op);
void ws_bdx_begin_frame(void);
void ws_bdx_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void ws_bdx_evaluate(void);
void gpu_ws_bdx_get(WsBdxResult* out);
void gpu_ws_bdx_reset(void);
// The grid and its verdict history, as bytes.
void* ws_bdx_state(size_t* size);

// ---- Per-frame bookkeeping and render-pass checkpoints ----
// Tag tables, grid and scene evidence forgotten (a GPU reset, a state load).
void ws_frame_bookkeeping_reset(void);
// Keeps the tag tables, the UI prepass, the scene evidence and the grid: 0
// when there is no memory for them.
int ws_pass_checkpoint_save(void);
// Puts them back and re-synchronises the wide target to the restored drawing
// area; the evidence and grid stay as saved.
void ws_pass_checkpoint_restore(void);

// ---- Settings the decoder reads ----
int32_t gpu_ws_hud_sprt(void);
uint32_t gpu_ws_anchor_addr(void);
int32_t gpu_ws_nw_backdrop(void);
// The packet at source qualifies for the corner HUD shift.
int gpu_ws_nw_hud_corners_live(uint32_t source);
// Packets from the left-HUD range (view values zeroed for them).
int gpu_ws_in_left_hud_range(uint32_t source);
// Both split-screen halves drawn lately and the guest state gate passes.
int ws_split_gate_passes(void);
// The local split-screen viewport is in force (dense UI off), and its shared
// UI elements are drawn once per half (squash only).
int ws_split_viewport_in_force(void);
int ws_split_shared_ui_live(void);
int32_t gpu_ws_gte_game_mode_configured(void);
void gpu_ws_note_band_extended(void);

}  // extern "C"
