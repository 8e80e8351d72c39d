// The widescreen layer's slots as no widescreen answers them, and the
// switches the layer sets for the GPU to read with a plain load.
#include "gpu/gpu_ws_face.h"

#include "psx_gpu.h"
#include "psx_ws_gpu.h"

// The host 2D block: the decoder tests its size before every packet.
uint32_t g_bg2d_host_base = 0, g_bg2d_host_size = 0;
// Backdrop stretch, read as each primitive is recorded and set by the debug server.
int32_t g_ws_bd_stretch_on = 1, g_ws_bd_stretch_pct = 0, g_ws_bd_phase_thresh = 24, g_ws_bd_phase_mode = 1;

namespace {

int32_t no_i32() { return 0; }
int no_int() { return 0; }
void nothing() {}

// Each slot has a callable default, so the GPU calls through the table without null tests. A slot
// added to GpuWsFace needs an entry here, in declaration order, or it would be a null pointer. The
// tag lookups return 0 and leave their out parameters untouched, so a caller must test the result
// before reading them.
constexpr GpuWsFace kNoWidescreen = {
    .gpu_ws_mode = no_i32,
    .gpu_ws_present_native_43 = no_i32,
    .gpu_ws_squash =
        [](int32_t* xnum, int32_t* xden) {
            // A ratio of 1/1 keeps widths unchanged and gives code that divides by xden a non-zero
            // divisor. Either pointer may be null.
            if (xnum) *xnum = 1;
            if (xden) *xden = 1;
        },
    .gpu_ws_hud_sprt = no_i32,
    .gpu_ws_anchor_addr = [] { return uint32_t(0); },
    .gpu_ws_nw_backdrop = no_i32,
    .gpu_ws_nw_flat_backdrop_enabled = no_i32,
    .gpu_ws_nw_hud_corners_live = [](uint32_t) { return 0; },
    .gpu_ws_band_extension =
        [](uint64_t* extended) {
            if (extended) *extended = 0;
            return int32_t(0);
        },
    .gpu_ws_note_band_extended = nothing,
    .gpu_ws_gte_game_mode_configured = no_i32,
    .gpu_ws_precise_nclip_configured = no_i32,
    .psx_ws_x_margin = no_i32,
    .ws_nw_configured_offset = no_i32,
    .ws_nw_sync_target = nothing,
    .ws_local_viewport_layout = [](int32_t*, int32_t*, int32_t*, int32_t*) { return int32_t(0); },
    .ws_disp_w =
        [] {
            // The display width is a property of the GPU rather than of the layer, so it is still
            // answered from the real display state, with 320 while the width is zero.
            GpuDisplayInfo di;
            gpu_get_display_info(&di);
            return int32_t(di.width ? di.width : 320);
        },
    .ws_disp_x = no_i32,
    .ws_view_enabled = no_i32,
    .gpu_ws_view =
        [](int32_t out[5]) {
            // All five values are written, so the caller's array is defined even without a view.
            for (int i = 0; i < 5; ++i) out[i] = 0;
        },
    .ws_view_for_command = [](uint32_t) {},
    .ws_split_gate_passes = no_int,
    .ws_split_viewport_in_force = no_int,
    .ws_split_shared_ui_live = no_int,
    .ws_bg2d_host_block =
        [](uint32_t* base, uint32_t* size) {
            if (base) *base = 0;
            if (size) *size = 0;
        },
    .gpu_ws_frame = [] { return uint32_t(0); },
    .gpu_ws_on_vblank = nothing,
    .psx_ws_prim_is_tagged = no_int,
    .psx_ws_prim_in_backdrop = no_int,
    .ws_tagged_world_primitive = no_int,
    .gpu_ws_background_requires_full_composite = no_int,
    .psx_ws_note_overhang_prim = nothing,
    .ws_bg_phase_note = [](uint32_t) {},
    .ws_command_digest = [](const uint32_t*, uint32_t) { return uint64_t(0); },
    .ws_explicit_hud_anchor_ex = [](int32_t*, int32_t*) { return 0; },
    .ws_projection_hud_anchor_ex = [](int32_t*, int32_t*) { return 0; },
    .ws_projected_hud_shift = [](int32_t) { return int32_t(0); },
    .ws_screen_tag = [](WsScreenTagView*) { return 0; },
    .ws_tagged_anchor = [](int32_t*) { return 0; },
    .ws_anchor_table_hit = [](int) { return 0; },
    .ws_repeat_rect_tag_lookup = [](int, uint32_t, uint32_t) { return int32_t(0); },
    .ws_nw_reveal_edges = [](int) { return 0; },
    .ws_primitive_role_side = no_int,
    .ws_radial_mask_scale = [](float*) { return 0; },
    .ws_auto_ui_item = []() -> const gpu_ws::PrepassItem* { return nullptr; },
    .ws_auto_ui_size = [] { return 1.0; },
    .ws_ui_x = [](int32_t x, int32_t, double) { return x; },
    .ws_shared_ui_delta = no_i32,
    .gpu_ws_set_shared_ui_copy = [](int32_t) {},
    .ws_frame_bookkeeping_reset = nothing,
    // Nothing of the layer's to keep: the GPU's own checkpoint goes ahead.
    .ws_pass_checkpoint_save = [] { return 1; },
    .ws_pass_checkpoint_restore = nothing,
};

}  // namespace

// Constant initialisation puts the defaults in place before any dynamic initialiser runs, so a
// filler that runs before main is not overwritten afterwards.
constinit GpuWsFace g_gpu_ws_face = kNoWidescreen;

// The table is copied whole: the caller's struct need not outlive the call, but every slot it
// leaves null replaces a working default. Passing null brings the defaults back.
void gpu_ws_face_set(const GpuWsFace* face) { g_gpu_ws_face = face ? *face : kNoWidescreen; }
