// The GPU widescreen layer's face: configuration and displayed geometry, the
// widened X margin, the cull-site tables and the widened comparisons asked at
// them, the automatic screen-X cull tests, the HUD geometry functions and the
// diagnostics writers. Built in runtime/src/enhance/widescreen/; everything runs
// on the emulation thread unless a line says otherwise.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "psx_ws_gpu.h"

extern "C" {

// ---- Configuration, view and displayed area ----
void gpu_ws_configure(int32_t num, int32_t den, uint32_t anchor_addr, int32_t hud_sprt, int32_t mode);
// The session's display aspect (chosen by the title's widescreen module) made the
// layer's: native-wide with a renderer that has wide targets, else squashed.
void gpu_ws_configure_session(int32_t native_wide);
int32_t gpu_ws_mode(void);
void gpu_ws_squash(int32_t* xnum, int32_t* xden);
int32_t gpu_ws_present_native_43(void);
void gpu_ws_set_native_scene_predicate(int (*fn)(void));
// ---- Native 4:3 fallback and scene evidence ----
// A title that sets none of these (nor the two mod predicates) is widened in
// every frame but movies and 24-bit screens.
void gpu_ws_set_full_2d(int32_t on);
void gpu_ws_set_gte_game_mode(int32_t on);
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int32_t count);
void psx_mod_set_world_scene_predicate(int (*fn)(void));
// The predicate answers 1 when a retained scene begins, 2 while it goes on.
void psx_mod_set_retained_scene_predicate(int (*fn)(void));
int32_t ws_game_mode(void);
// Vertices of one perspective transform (3 for RTPT, 1 for RTPS).
void psx_ws_note_gte_project(uint32_t n);
// A drawn primitive reaching more than 24 pixels past the left or right edge.
void psx_ws_note_overhang_prim(void);
// A HUD sprite was tagged this frame.
void psx_ws_note_hud_tag(void);
void gpu_ws_fallback_debug(uint32_t* last_tag, uint32_t* gte_verts, uint32_t* last_world3d, uint32_t* ovh_prims,
                           uint32_t* last_ovh);
int32_t ws_native_wide_active(void);
int32_t ws_nw_configured_offset(void);
int32_t gpu_ws_configured_x_reveal(void);
int32_t ws_nw_extra(void);
int32_t ws_nw_present_width(void);
void ws_nw_sync_target(void);
int32_t ws_local_viewport_layout(int32_t* x, int32_t* half, int32_t* present_w, int32_t* offset);
void gpu_ws_set_netplay_local_viewport(int32_t enable, int32_t right_half);
void gpu_ws_set_local_viewport_native_wide(int32_t flag);
// Frames since the left and the right half of a vertical split screen were drawn.
void gpu_ws_note_split_ages(uint32_t left_age, uint32_t right_age);
// Guest loads of the viewport width that the local viewport widens in squash mode (at most 16).
void gpu_ws_set_local_viewport_width_sites(const uint32_t* sites, int32_t count);
int32_t psx_ws_is_local_viewport_width_site(uint32_t pc);
int32_t psx_ws_local_viewport_width_site_count(void);
int32_t psx_ws_local_viewport_width(int32_t w);
int32_t ws_disp_w(void);
int32_t gpu_ws_display_width(void);
int32_t ws_disp_x(void);
void gpu_ws_set_local_view_only(int32_t flag);
int32_t gpu_ws_local_view_only(void);
void gpu_ws_set_local_view_scope(int32_t flag);
void gpu_ws_set_margin_override(int32_t value);
void gpu_ws_set_cull_guard_pixels(int32_t px);
void gpu_ws_set_activation_guard_pixels(int32_t px);
void gpu_ws_set_manual_view_anchor(int32_t enable, int32_t anchor);
int32_t ws_view_enabled(void);
// Sampled anchoring: guest addresses of the camera X, the level's least and
// greatest camera X (signed halfwords) and a byte non-zero while it applies.
void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active);
int32_t gpu_ws_set_view_bounds_override(int32_t enable, int32_t min, int32_t max);
void ws_view_sample(void);
// view_left, view_right, view_shift, padding left, padding right.
void gpu_ws_view(int32_t out[5]);
// The frame count the layer stamps with (the low 32 bits of the vblank count).
uint32_t gpu_ws_frame(void);
void gpu_ws_on_vblank(void);
void gpu_ws_reset_for_tests(void);

// ---- Margins ----
int32_t psx_ws_x_margin(void);
uint32_t psx_ws_activation_margin(void);
int32_t psx_ws_x_margin_320(void);
int32_t psx_ws_clip_edge_width(void);
// The margin as the mod interface reads it.
int32_t psx_mod_widescreen_x_margin(void);

// ---- Cull-site tables ----
enum WsSiteKind {
    WS_SITE_SCREEN_X,
    WS_SITE_BIAS,
    WS_SITE_SLTI,
    WS_SITE_RANGE,
    WS_SITE_BIAS_LOWER,
    WS_SITE_SLTI_LOWER,
    WS_SITE_NEGSUB,
    WS_SITE_VXRANGE,
    WS_SITE_DEPTH,
    WS_SITE_PLANE_NX,
    WS_SITE_XCLIP_LOAD,
    WS_SITE_BLTZ,
    WS_SITE_BGEZ,
    WS_SITE_BRANCH_KEEP,
    WS_SITE_CLIP_EDGE_X_LOAD,
    WS_SITE_KINDS
};
void gpu_ws_set_cull_screen_x_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int32_t nbias, const uint32_t* slti, int32_t nslti,
                                    const uint32_t* range, int32_t nrange);
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_negsub_cull_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_vxrange_cull_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_depth_cull_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_plane_nx_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_xclip_load_sites(const uint32_t* sites, int32_t count);
void gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int32_t nbltz, const uint32_t* bgez, int32_t nbgez,
                                  const uint32_t* keep, int32_t nkeep);
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* sites, int32_t count, int32_t edge_width);
int32_t psx_ws_site_is(int32_t kind, uint32_t pc);
int32_t psx_ws_site_count(int32_t kind);
int32_t psx_ws_is_cull_screen_x_site(uint32_t pc);
int32_t psx_ws_is_cull_bias_site(uint32_t pc);
int32_t psx_ws_is_cull_slti_site(uint32_t pc);
int32_t psx_ws_is_cull_range_site(uint32_t pc);
int32_t psx_ws_is_cull_bias_lower_site(uint32_t pc);
int32_t psx_ws_is_cull_slti_lower_site(uint32_t pc);
int32_t psx_ws_is_cull_negsub_site(uint32_t pc);
int32_t psx_ws_is_cull_vxrange_site(uint32_t pc);
int32_t psx_ws_is_cull_depth_site(uint32_t pc);
int32_t psx_ws_is_cull_plane_nx_site(uint32_t pc);
int32_t psx_ws_is_cull_xclip_load_site(uint32_t pc);
int32_t psx_ws_is_cull_bltz_site(uint32_t pc);
int32_t psx_ws_is_cull_bgez_site(uint32_t pc);
int32_t psx_ws_is_cull_branch_keep_site(uint32_t pc);
int32_t psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);

// ---- Widened comparisons (the value the guest instruction should produce) ----
uint32_t psx_ws_cull_bltz(uint32_t v);
uint32_t psx_ws_cull_bgez(uint32_t v);
uint32_t psx_ws_cull_bltz_hi(uint32_t v);
uint32_t psx_ws_cull_bgez_hi(uint32_t v);
uint32_t psx_ws_cull_slti(uint32_t v, uint32_t imm);
uint32_t psx_ws_cull_slti_lower(uint32_t v, uint32_t word);
uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t imm);
uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t word);
uint32_t psx_ws_cull_sltu_band(uint32_t v, uint32_t bound);
uint32_t psx_ws_cull_lui_hi(uint32_t imm);
int32_t psx_ws_screen_x_bound(int32_t b);
uint32_t psx_ws_xclip_bound(uint32_t c);
uint32_t psx_ws_clip_edge_x(uint32_t x, int32_t edge);
int32_t psx_ws_depth_bound(int32_t z);
int32_t psx_ws_plane_nx(int32_t n);
int32_t psx_ws_player_x_bound(int32_t x);
uint32_t psx_ws_cull_sxy_and(uint32_t a, uint32_t b);
int32_t psx_ws_masked_reject(int32_t taken, uint32_t mask);
int32_t psx_ws_cull_keep_result(int32_t vanilla, int32_t keep);

// ---- Operand-matched sites (address and instruction word) ----
void gpu_ws_set_masked_reject_sites(const uint32_t* addrs, const uint32_t* words, const uint32_t* masks, int32_t n);
void gpu_ws_set_packed_x_sites(const uint32_t* addrs, const uint32_t* words, int32_t n);
void gpu_ws_set_cull_keep_sites(const uint32_t* addrs, const uint32_t* words, const uint32_t* results, int32_t n);
void gpu_ws_set_cull_scale_sites(const uint32_t* addrs, const uint32_t* words, const int32_t* scale_rt,
                                 const int32_t* half_extents, int32_t n);
void gpu_ws_set_angle_sites(const uint32_t* addrs, const uint32_t* words, int32_t n);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addrs, const uint32_t* words, int32_t n);
// Offered to plugins: 1 taken, 0 refused (one line on standard error, lists unchanged).
int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addrs, const uint32_t* words, int32_t n);
int psx_mod_set_native_wide_nclip_sites(const uint32_t* addrs, const uint32_t* words, int32_t n);
int psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word);
uint64_t gpu_ws_native_wide_nclip_rescues(void);
void gpu_ws_set_precise_nclip(int32_t on);
int32_t gpu_ws_precise_nclip_enabled(void);
int32_t gpu_ws_precise_nclip_configured(void);
int32_t psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t v, int32_t taken);
int32_t psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out);
int32_t psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t* out);
int32_t psx_ws_cull_scale(int32_t v, int32_t half_extent);
int32_t psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t* out);
int32_t psx_ws_angle_widen(int32_t angle);
int32_t psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out);
int32_t psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
int32_t psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t v, int32_t taken);
int32_t psx_ws_operand_sites_present(void);
// Screen-XY groups (four slots per group in the address, word and register
// arrays) and the title's screen-XY sites (an AND whose register carries the
// vertex); the register of the matched vertex, or 0.
void gpu_ws_set_sxy_cull_sites(const uint32_t* counts, const uint32_t* addrs, const uint32_t* words,
                               const uint32_t* regs, const uint32_t* guard_addrs, const uint32_t* guard_words,
                               int32_t n);
void gpu_ws_set_sxy_title_sites(const uint32_t* addrs, const uint32_t* regs, int32_t n);
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read)(uint32_t));
// The title's exact and keep back-face branch sites, and their decision.
void gpu_ws_set_nclip_title_sites(const uint32_t* exact, int32_t n_exact, const uint32_t* keep, int32_t n_keep);
int32_t psx_ws_nclip_title_branch(uint32_t pc, uint32_t word, uint32_t v, int32_t taken);

// ---- Aspect-cone cull sites ----
// Per site: address, expected word (0 any), Q10 cone cosine, the registers
// holding the object and its X, Z, Y relative to the camera, and whether the
// object-queue protection applies (absent: 1). Up to three object queues.
void gpu_ws_set_aspect_cone(const uint32_t* addrs, const uint32_t* words, const int32_t* thresholds,
                            const uint8_t* obj_regs, const uint8_t* x_regs, const uint8_t* z_regs,
                            const uint8_t* y_regs, const uint8_t* queue_guards, int32_t count, uint32_t forward_addr,
                            const int32_t* forward_offsets, int32_t type_offset, int32_t hysteresis_pixels,
                            uint32_t queue_reserve, const uint32_t* queue_count_addrs, const uint32_t* queue_capacities,
                            const uint32_t* queue_type_masks);
int32_t psx_ws_aspect_cone_site_count(void);
// 1 outside (the guest culls), 0 inside, or the vanilla result.
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t vanilla, uint32_t object, int32_t x, int32_t z, int32_t y);
int32_t psx_ws_aspect_cone_site(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t* out);
// out: word 0 the address | 0x80000000, words 2..17 the site's eight 64-bit counters.
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, uint32_t* out);
// calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject, queue_reject.
void gpu_ws_get_aspect_cone_stats(uint64_t out[8], uint32_t highwater[3]);

// ---- Automatic screen-X cull hooks ----
void gpu_ws_set_cull_imms(const uint32_t* w, int32_t nw, const uint32_t* h, int32_t nh);
void gpu_ws_set_auto_hooks(int32_t cull, int32_t backdrop);
int32_t psx_ws_auto_cull_on(void);
int32_t psx_ws_auto_backdrop_on(void);
int32_t psx_ws_is_cull_w_imm(uint32_t imm);
int32_t psx_ws_func_has_screen_cull(const uint32_t* words, int32_t count);
int32_t psx_ws_cull_bltz_at(const uint32_t* words, int32_t count, int32_t index);

// ---- Backdrops ----
// Backdrop X store sites (at most 16); the X an SH stores there follows the widescreen transform.
void psx_ws_set_backdrop_sites(const uint32_t* sites, int32_t count);
int32_t psx_ws_backdrop_site_count(void);
int32_t psx_ws_is_backdrop_site(uint32_t pc);
int32_t psx_ws_backdrop_x(int32_t stored);
// Automatic backdrop hooks on, native-wide and not a 4:3 frame.
int32_t psx_ws_backdrop_preload(void);
void gpu_ws_set_adaptive_backdrop_preload(int32_t on);
// A preload bound widened by the revealed width (right: the right bound).
int32_t psx_ws_backdrop_value(int32_t v, int32_t right, int32_t step);
// Preload mode: -2 adaptive, 0 off, positive widen by that much, other negatives the whole row.
extern int32_t g_ws_bd_margin;
// Set by the interpreter before it asks for a preload value it notes itself.
extern int32_t g_ws_bd_from_interp;

// ---- Primitive tags ----
// addr is the packet's node header; the command words are read from addr + 4.
struct CPUState;
void gpu_ws_tag_hud_prim(uint32_t addr, int32_t side);
void gpu_ws_tag_hud_prim_projected(uint32_t addr, int32_t side);
void gpu_ws_tag_background_prim(uint32_t addr);
void gpu_ws_tag_black_reveal_rect(uint32_t addr);
void gpu_ws_tag_screen_mask_quad(uint32_t addr);
// sides: 1 left, 2 right, 3 both.
void gpu_ws_tag_reveal_edge_quad(uint32_t addr, int32_t sides);
void gpu_ws_tag_radial_screen_mask_quad(uint32_t addr, float scale);
int gpu_ws_tag_repeat_rect(uint32_t addr, int32_t repeat);
int gpu_ws_tag_feedback_rect(uint32_t addr);
void gpu_ws_tag_screen_prim(uint32_t addr, int32_t a);
void gpu_ws_tag_tiled_strip(uint32_t addr, int32_t a, int32_t b, int32_t c);
void gpu_ws_tag_stretched_prim(uint32_t addr, int32_t from, int32_t to, int32_t a, int32_t d);
// The packet in register a0, anchored by the halfword at the configured anchor address.
void psx_ws_sprite_tag(const CPUState* cpu);
void gpu_ws_tag_hud_primitive(uint32_t addr, int32_t side);
void gpu_ws_tag_world_primitive(uint32_t addr, int32_t flag);
// Read by the GTE on every projection: the map is only written while it is set.
extern __attribute__((visibility("hidden"))) int32_t g_ws_sxy_tracking;
void gpu_ws_set_gte_sxy_tracking(int32_t on);
void gpu_ws_note_gte_sxy(int32_t x, int32_t y);
int32_t gpu_ws_gte_sxy_recent(int32_t x, int32_t y);
void ws_prepass_packet_guard(uint32_t* count, uint64_t* hash, const uint32_t* words, uint32_t n);
// Tables: 0 HUD, 1 background, 2 reveal clear, 3 screen mask, 4 reveal edge, 5 radial.
// 1 hit (side out), 0 none, -1 stale, -2 the words differ from the tagged ones.
int ws_hud_anchor_lookup(int table, uint32_t key, const uint32_t* words, uint32_t count, int32_t* side);
// Every tag forgotten (GPU reset, state load); the statistics stay.
void gpu_ws_tags_reset(void);

// ---- Tag questions about the command the GPU is drawing ----
int psx_ws_prim_is_tagged(void);
// 0 not backdrop, 1 backdrop, 2 textured edge.
int psx_ws_prim_in_backdrop(void);
int ws_tagged_world_primitive(void);
int gpu_ws_background_stretch_active(void);
int gpu_ws_background_requires_full_composite(void);
void psx_ws_dbg_gate_frame_snapshot(void);
// Every executed command's byte: shaded polygons end the frame's background phase.
void ws_bg_phase_note(uint32_t op);
uint32_t gpu_ws_last_3d_frame(void);
void gpu_ws_set_nw_phase_backdrop(int32_t on);
void gpu_ws_set_nw_flat_backdrop(int32_t on);
int32_t gpu_ws_nw_flat_backdrop_enabled(void);
void gpu_ws_set_nw_textured_edges(int32_t on, int32_t pct);
// Native-wide HUD and backdrop options of the GPU decoder.
void gpu_ws_set_nw_hud_corners(int32_t on);
void gpu_ws_set_nw_backdrop(int32_t on);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_band_extension(int32_t on);
// The flag, and through extended the count of bands widened so far.
int32_t gpu_ws_band_extension(uint64_t* extended);

// ---- 2D background column streaming ----
// The game's layer records and tile rings (defaults are the title's layout).
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           int32_t ring_cols, int32_t layer_count, int32_t record_stride, int32_t packet_cap);
void gpu_ws_bg2d_layout(uint32_t* layer_base, uint32_t* ring_base, uint32_t* map_size_addr,
                        uint32_t* layer_stride_addr);
int32_t gpu_ws_bg2d_set_parent_links(int32_t on);
int32_t gpu_ws_bg2d_set_host_arena(uint32_t addr, uint32_t size);
void gpu_ws_bg2d_host_arena(uint32_t* base, uint32_t* size);
void gpu_ws_set_clear_reveal(int32_t on);
void gpu_ws_bg2d_begin_view_layer(int32_t layer, uint32_t start, uint32_t independent_mask);
int32_t gpu_ws_bg2d_end_view_layer(int32_t layer, uint32_t end);
int32_t gpu_ws_bg2d_get_view(int32_t layer, int32_t out[5]);
int32_t psx_ws_bg2d_cols(int32_t n);
int32_t psx_ws_bg2d_startcol(int32_t start, int32_t mask);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap);
int32_t psx_ws_vrl7_bg_cols(int32_t n);
int32_t psx_ws_vrl7_bg_stream_right(int32_t x);
int32_t psx_ws_vrl7_bg_startcol(int32_t start);
int32_t psx_ws_vrl7_bg_startx(int32_t x);
int32_t psx_ws_vrl7_bg_stream_left(int32_t x);
uint32_t psx_ws_vrl7_bg_bufbase(uint32_t addr);
int32_t psx_ws_vrl7_bg_undercap(int32_t count);
void psx_ws_vrl7_bg_stage_init(void);
// The title's 2D background sites for interpreted code, in the order count,
// first column, strip start, stream left, stream right, buffer base, packet
// cap, stage set-up function (0: none); ring_cols gives the column mask.
void gpu_ws_set_bg2d_sites(const uint32_t* sites, int32_t ring_cols);
void psx_ws_vrl7_bg_refill_all(void);
// Fills (write), compares (checked, mismatches) or walks one ring column: 1 done, 0 no tile data, 2 off the level.
int bg2d_fill_column(int32_t layer, int32_t x, int32_t top, int32_t layer_x, int write, uint32_t* checked,
                     uint32_t* mismatches);
void gpu_ws_vrl7_set_freshfix(int32_t on);
int32_t gpu_ws_vrl7_freshfix_get(void);
int32_t gpu_ws_vrl7_refill_cols(void);
// Rows compared between the rings and the map; the differing ones through bad.
uint32_t gpu_ws_vrl7_validate(uint32_t* bad);
void gpu_ws_bg2d_reset_for_tests(void);
extern uint32_t g_bg2d_host_generation;

// ---- Automatic UI squash ----
void gpu_ws_set_auto_ui_proportional(int32_t on);
// -1 outside a shared split-screen element, else which of its two draws runs.
void gpu_ws_set_shared_ui_copy(int32_t copy);
int32_t gpu_ws_shared_ui_copy(void);
double ws_auto_ui_size(void);
int32_t ws_shared_ui_delta(void);
int32_t ws_ui_x(int32_t x, int32_t anchor, double factor);
// Squeezes a known UI element's vertices about its anchor; 1 when transformed.
int gpu_ws_copy_presented_ui(uint32_t addr, const uint32_t* words, uint32_t count, int32_t* xs, int32_t* ys, int n,
                             int rect);

// ---- Diagnostics ----
// The layer's summary, as the debug server prints it.
struct GpuWsDebug {
    int32_t configured, active, game_mode, present_native_43, x_margin, activation_margin, xnum, xden, mode, nw_extra,
        view_anchor, view_left, view_right, view_shift, view_padding[2];
    uint64_t cur_frame;
    uint32_t bg2d_generations, last_tag_frame, last_3d_frame, gte_verts, last_world3d_frame, ovh_prims, last_ovh_frame;
    int32_t auto_ui_configured, auto_ui_in_place, auto_ui_dense, auto_ui_ot_rank;
    uint64_t auto_ui_candidates, auto_ui_transforms;
    uint64_t cone[8];
    uint32_t cone_queue_highwater[3];
    uint64_t angle_calls, angle_identity;
    uint32_t angle_max_vanilla, angle_max_widened;
    int32_t bd_veto, bd_eval_frame, bd_rects, bd_last_short, bd_full, bd_short, bd_x[2], bd_reveal, bd_canon_pct,
        bd_left_pct, bd_right_pct;
    uint64_t bd_evaluations, bd_short_frames;
};
void gpu_ws_get_debug(GpuWsDebug* out);
struct WsTagStats {
    uint64_t tag_calls, tag_rejected, hit, stale, guard_mismatch;
    uint32_t last_tag_frame, last_hit_frame;
};
void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background);
// Role statistics are not kept: both come back zero.
void gpu_ws_get_role_stats(WsTagStats* hud, WsTagStats* world);
void gpu_ws_angle_stats(uint64_t* calls, uint64_t* identity, uint32_t* max_vanilla, uint32_t* max_widened);
// Native-wide HUD by tagged rectangles (debug server).
void gpu_ws_set_nw_hud_tag_rects(int32_t on);
int32_t gpu_ws_nw_hud_tag_rects(void);
// The native-wide switch of the session: on re-derives the layer's mode from the session's aspect.
void psx_ws_set_native_wide(int32_t on);
int32_t psx_ws_get_native_wide(void);
// The backdrop stretch's debug match filter, read by the renderers and set by
// the debug server (the stretch switches are the GPU's, psx_ws_gpu.h).
extern int32_t g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut, g_dbg_match_n, g_dbg_match_tagged;
extern int32_t g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi, g_bdg_src_lo, g_bdg_src_hi;

// The backdrop ring: the last 512 preload decisions, for diagnosis.
void psx_ws_backdrop_ring_note(uint32_t pc, int32_t kind, int32_t step, int32_t input, int32_t output, int32_t extent,
                               int32_t camera, int32_t count, uint32_t base, uint32_t list);
// Both writers print JSON members (no braces) and return the full length;
// when that does not fit, the buffer gets an empty text, never a cut member.
int psx_ws_backdrop_ring_json(char* buffer, size_t size);
int psx_ws_ui_groups_json(char* buffer, size_t size);
// Writes a diagnostics text under the diagnostics folder by a bare file name,
// refusing paths and existing files; 1 written, 0 refused or failed.
int psx_ws_debug_dump(const char* dir, const char* name, const char* text, size_t len);

}  // extern "C"
