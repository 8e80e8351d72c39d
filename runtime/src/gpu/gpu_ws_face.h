// What the GPU asks the widescreen layer above it while it decodes and draws:
// the layer's mode and displayed geometry, the tags of the packet being
// drawn, its HUD anchors, and the notes it takes (a vertical blank, a
// shaded polygon, a render pass's checkpoint). The layer fills the slots
// before main (enhance/widescreen/ws_gpu_face.cpp); until then, and in a
// program without it, each answers as no widescreen: mode 0, no tags, a 1:1
// squash. The switches the GPU reads on every primitive stay plain words
// (psx_widescreen.h). Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gpu/gpu_ws.h"

struct GpuWsFace {
    // The layer's configuration and displayed area.
    int32_t (*gpu_ws_mode)(void);
    int32_t (*gpu_ws_present_native_43)(void);
    void (*gpu_ws_squash)(int32_t* xnum, int32_t* xden);
    int32_t (*gpu_ws_hud_sprt)(void);
    uint32_t (*gpu_ws_anchor_addr)(void);
    int32_t (*gpu_ws_nw_backdrop)(void);
    int32_t (*gpu_ws_nw_flat_backdrop_enabled)(void);
    int (*gpu_ws_nw_hud_corners_live)(uint32_t source);
    int32_t (*gpu_ws_band_extension)(uint64_t* extended);
    void (*gpu_ws_note_band_extended)(void);
    int32_t (*gpu_ws_gte_game_mode_configured)(void);
    int32_t (*gpu_ws_precise_nclip_configured)(void);
    int32_t (*psx_ws_x_margin)(void);
    int32_t (*ws_nw_configured_offset)(void);
    void (*ws_nw_sync_target)(void);
    int32_t (*ws_local_viewport_layout)(int32_t* x, int32_t* half, int32_t* present_w, int32_t* offset);
    int32_t (*ws_disp_w)(void);
    int32_t (*ws_disp_x)(void);
    int32_t (*ws_view_enabled)(void);
    void (*gpu_ws_view)(int32_t out[5]);
    void (*ws_view_for_command)(uint32_t op);
    int (*ws_split_gate_passes)(void);
    int (*ws_split_viewport_in_force)(void);
    int (*ws_split_shared_ui_live)(void);
    void (*ws_bg2d_host_block)(uint32_t* base, uint32_t* size);
    // The frame count it stamps with, and the vertical blank that moves it on.
    uint32_t (*gpu_ws_frame)(void);
    void (*gpu_ws_on_vblank)(void);
    // The tags of the packet being drawn.
    int (*psx_ws_prim_is_tagged)(void);
    int (*psx_ws_prim_in_backdrop)(void);
    int (*ws_tagged_world_primitive)(void);
    int (*gpu_ws_background_requires_full_composite)(void);
    void (*psx_ws_note_overhang_prim)(void);
    void (*ws_bg_phase_note)(uint32_t op);
    uint64_t (*ws_command_digest)(const uint32_t* words, uint32_t n);
    int (*ws_explicit_hud_anchor_ex)(int32_t* side, int32_t* value);
    int (*ws_projection_hud_anchor_ex)(int32_t* anchor, int32_t* value);
    int32_t (*ws_projected_hud_shift)(int32_t anchor);
    int (*ws_screen_tag)(WsScreenTagView* out);
    int (*ws_tagged_anchor)(int32_t* anchor);
    int (*ws_anchor_table_hit)(int table);
    int32_t (*ws_repeat_rect_tag_lookup)(int table, uint32_t key, uint32_t words);
    int (*ws_nw_reveal_edges)(int words);
    int (*ws_primitive_role_side)(void);
    int (*ws_radial_mask_scale)(float* scale);
    // The automatic UI squash and the shared split-screen elements.
    const gpu_ws::PrepassItem* (*ws_auto_ui_item)(void);
    double (*ws_auto_ui_size)(void);
    int32_t (*ws_ui_x)(int32_t x, int32_t anchor, double factor);
    int32_t (*ws_shared_ui_delta)(void);
    void (*gpu_ws_set_shared_ui_copy)(int32_t copy);
    // A GPU reset or state load, and a render pass's checkpoints.
    void (*ws_frame_bookkeeping_reset)(void);
    int (*ws_pass_checkpoint_save)(void);
    void (*ws_pass_checkpoint_restore)(void);
};

extern GpuWsFace g_gpu_ws_face;
// Takes the filler's slots in place of the ones before (null: no widescreen).
void gpu_ws_face_set(const GpuWsFace* face);
