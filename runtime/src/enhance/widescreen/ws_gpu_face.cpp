// Fills the slots the GPU asks the widescreen layer through, before main.
#include "gpu/gpu_ws_face.h"
#include "psx_widescreen.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int ws_gpu_face_filled = 1;

namespace {

// The lambda runs during static initialisation. Its order relative to other units' initialisers is
// unspecified, so their static initialisers must not count on the slots being filled yet. The bool
// exists only to give the call a place to run, and its value carries no result.
const bool s_filled = [] {
    // Static storage keeps the table alive after the lambda returns, which matters because its
    // address is what gets handed over. As a constant expression the table needs no start-up code
    // of its own, and an entry whose type does not fit its slot fails to compile. Designated
    // initialisers must follow the member order of GpuWsFace, so a new slot belongs at the
    // matching place here. A slot left out gets its default, which is null for a plain function
    // pointer, and that need not be reported as an error. Slot and function share one name in each
    // entry, which makes a mix-up easy to spot.
    static constexpr GpuWsFace face{
        .gpu_ws_mode = gpu_ws_mode,
        .gpu_ws_present_native_43 = gpu_ws_present_native_43,
        .gpu_ws_squash = gpu_ws_squash,
        .gpu_ws_hud_sprt = gpu_ws_hud_sprt,
        .gpu_ws_anchor_addr = gpu_ws_anchor_addr,
        .gpu_ws_nw_backdrop = gpu_ws_nw_backdrop,
        .gpu_ws_nw_flat_backdrop_enabled = gpu_ws_nw_flat_backdrop_enabled,
        .gpu_ws_nw_hud_corners_live = gpu_ws_nw_hud_corners_live,
        .gpu_ws_band_extension = gpu_ws_band_extension,
        .gpu_ws_note_band_extended = gpu_ws_note_band_extended,
        .gpu_ws_gte_game_mode_configured = gpu_ws_gte_game_mode_configured,
        .gpu_ws_precise_nclip_configured = gpu_ws_precise_nclip_configured,
        .psx_ws_x_margin = psx_ws_x_margin,
        .ws_nw_configured_offset = ws_nw_configured_offset,
        .ws_nw_sync_target = ws_nw_sync_target,
        .ws_local_viewport_layout = ws_local_viewport_layout,
        .ws_disp_w = ws_disp_w,
        .ws_disp_x = ws_disp_x,
        .ws_view_enabled = ws_view_enabled,
        .gpu_ws_view = gpu_ws_view,
        .ws_view_for_command = ws_view_for_command,
        .ws_split_gate_passes = ws_split_gate_passes,
        .ws_split_viewport_in_force = ws_split_viewport_in_force,
        .ws_split_shared_ui_live = ws_split_shared_ui_live,
        .ws_bg2d_host_block = ws_bg2d_host_block,
        .gpu_ws_frame = gpu_ws_frame,
        .gpu_ws_on_vblank = gpu_ws_on_vblank,
        .psx_ws_prim_is_tagged = psx_ws_prim_is_tagged,
        .psx_ws_prim_in_backdrop = psx_ws_prim_in_backdrop,
        .ws_tagged_world_primitive = ws_tagged_world_primitive,
        .gpu_ws_background_requires_full_composite = gpu_ws_background_requires_full_composite,
        .psx_ws_note_overhang_prim = psx_ws_note_overhang_prim,
        .ws_bg_phase_note = ws_bg_phase_note,
        .ws_command_digest = ws_command_digest,
        .ws_explicit_hud_anchor_ex = ws_explicit_hud_anchor_ex,
        .ws_projection_hud_anchor_ex = ws_projection_hud_anchor_ex,
        .ws_projected_hud_shift = ws_projected_hud_shift,
        .ws_screen_tag = ws_screen_tag,
        .ws_tagged_anchor = ws_tagged_anchor,
        .ws_anchor_table_hit = ws_anchor_table_hit,
        .ws_repeat_rect_tag_lookup = ws_repeat_rect_tag_lookup,
        .ws_nw_reveal_edges = ws_nw_reveal_edges,
        .ws_primitive_role_side = ws_primitive_role_side,
        .ws_radial_mask_scale = ws_radial_mask_scale,
        .ws_auto_ui_item = ws_auto_ui_item,
        .ws_auto_ui_size = ws_auto_ui_size,
        .ws_ui_x = ws_ui_x,
        .ws_shared_ui_delta = ws_shared_ui_delta,
        .gpu_ws_set_shared_ui_copy = gpu_ws_set_shared_ui_copy,
        .ws_frame_bookkeeping_reset = ws_frame_bookkeeping_reset,
        .ws_pass_checkpoint_save = ws_pass_checkpoint_save,
        .ws_pass_checkpoint_restore = ws_pass_checkpoint_restore,
    };
    // Passes the address of the table, so the table must never become an automatic variable.
    gpu_ws_face_set(&face);
    return true;
}();

}  // namespace
