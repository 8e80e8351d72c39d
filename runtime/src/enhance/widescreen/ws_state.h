// Module state of the widescreen layer, shared by its ws_*.cpp rooms only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_widescreen.h"

namespace ws {

constexpr int kSiteCap = 256;
constexpr int kWidthSiteCap = 16;
constexpr int kGateValues = 16;

struct SiteTable {
    uint32_t sites[kSiteCap];
    int32_t count;
};

struct WsState {
    int32_t cfg_num = 4, cfg_den = 3;
    int32_t mode = 0;
    int32_t xnum = 1, xden = 1;
    uint32_t anchor_addr = 0;
    int32_t hud_sprt = 0;
    int32_t margin_override = -1;
    int32_t cull_guard = 0, activation_guard = 0;
    int32_t local_cfg = 0, local_native = 0, local_slot = 0;
    uint32_t split_left_age = 0xFFFFFFFFu, split_right_age = 0xFFFFFFFFu;
    uint32_t gate_addr = 0;
    uint32_t gate_values[kGateValues] = {};
    int32_t gate_count = 0;
    uint32_t width_sites[kWidthSiteCap] = {};
    int32_t width_count = 0;
    int32_t local_view_only = 0, local_view_scope = 0;
    int32_t view_manual = 0;
    uint32_t view_camera_addr = 0, view_min_addr = 0, view_max_addr = 0, view_active_addr = 0;
    int32_t view_bounds_override = 0, view_bounds_min = 0, view_bounds_max = 0;
    int32_t view[5] = {};
    int32_t view_frame = -1;
    uint32_t frame = 0;
    int32_t clip_edge_width = 320;
    int32_t wide_synced = 0;
    SiteTable tables[WS_SITE_KINDS] = {};
};

WsState& st();
// Installs or removes the interpreter's questions as sites and hooks come and go.
void interp_seam_refresh();
// The interpreter's quick filter: a bit per (address >> 2) & 0xFFFF of every
// site, set by each room for its own lists while the seam refreshes.
void filter_mark(uint32_t addr);
void mark_operand_sites();
void mark_cone_sites();
void mark_backdrop_sites();
void mark_bg2d_sites();
// The title's 2D background sites: the value an instruction there produces
// passes through the streaming question of its kind; 1 with *out when it does.
int bg2d_site_result(uint32_t pc, uint32_t word, uint32_t rs, uint32_t value, uint32_t* out);
bool bg2d_sites_present();

// Both halves of a vertical split screen drawn lately, and the local
// viewport's guest state gate (none, or its word holds one of its values).
bool split_recent();
bool local_gate_passes();
// Scene evidence and the 4:3 fallback's decision state back to "nothing seen".
void fallback_reset();
// The scene evidence alone back to "nothing seen" (the movie test's cache stays).
void evidence_reset();
// At every vertical blank: the movie evidence of the frame that ended.
void fallback_on_vblank();

// The view of the background layer whose packets, built this frame or the
// last, hold addr: false when none does.
bool view_layer_at(uint32_t addr, int32_t out[5]);

// The background phase of the frame being drawn: over once it drew a shaded polygon.
struct BgPhase {
    uint32_t frame = 0xFFFFFFFFu;
    int32_t over = 0;
};
BgPhase& bg_phase();
// The 4:3 fallback's scene evidence and decision state, as bytes.
void* evidence_bytes(size_t* size);

// Every drawing area's margins are due to be cleared again.
void margin_clears_reset();

// The display width as the margin reads it: from the horizontal display range.
int32_t displayed_width();
int32_t div_round_half_away(int64_t n, int64_t d);

}  // namespace ws
