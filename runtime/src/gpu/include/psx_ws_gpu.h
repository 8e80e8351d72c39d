// What of the widescreen picture the GPU keeps itself: the pure HUD
// geometry, the backdrop's veto and stretch switches, the host 2D block and
// the linked-list UI prepass (gpu/ws_geometry.cpp, gpu_ws_bdx.cpp,
// gpu_ws_prepass.cpp). The widescreen layer's own face is psx_widescreen.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {

// ---- Geometry (pure; built in runtime/src/gpu/ws_geometry.cpp) ----
struct WsUiBounds {
    uint32_t key;
    int32_t x, w, y, h;
    int32_t anchor;  // out: the X its group is pinned to
    uint32_t group;  // out: index of the group's root
};
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width);
void ws_ui_group_assign(WsUiBounds* entries, size_t count, int32_t width, int32_t dense, int32_t in_place);
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin);
int32_t psx_ws_aspect_cone_contains(int32_t px, int32_t py, int32_t pz, int32_t dx, int32_t dy, int32_t dz,
                                    int32_t cone_cos, uint32_t margin);

// ---- Backdrop and host 2D block ----
// The GPU's backdrop evaluation found a tiled background too short for the
// widened picture in consecutive frames, lately (frame f).
int gpu_ws_backdrop_veto(uint32_t f);
// The host 2D block (physical base, bytes; size 0 when none is configured),
// kept with the GPU that tests it on every packet.
extern uint32_t g_bg2d_host_base, g_bg2d_host_size;
// Backdrop stretch, read by the renderers and set by the debug server.
extern int32_t g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode;

// ---- Automatic UI squash ----
// The linked-list UI prepass: walked before a list executes (its first
// node's address), and checked node by node while it does.
void gpu_ws_prepass_linked_list(uint32_t addr);
void gpu_ws_native_list_begin(void);
void gpu_ws_native_list_node(uint32_t addr, uint32_t header, const uint32_t* words);
void gpu_ws_native_list_end(void);
void gpu_ws_validate_linked_list_header(uint32_t addr, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t addr, uint32_t count);
// Whether those node checks have a prepass to compare against.
int gpu_ws_list_checks_armed(void);

}  // extern "C"
