// The widescreen layer's summary record and tag statistics for the debug
// server, and the backdrop-stretch settings it steers.
#include <cstring>

#include "enhance/widescreen/ws_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_prepass.h"

using ws::st;

namespace {

int32_t s_nw_hud_tag_rects = 0;

}  // namespace

extern "C" {

int32_t g_dbg_mode = 0;
uint32_t g_dbg_lo = 0, g_dbg_hi = 0, g_dbg_clut = 0, g_dbg_match_n = 0, g_dbg_match_tagged = 0;
int32_t g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0, g_bdg_off = 0;
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0, g_bdg_src_lo = 0, g_bdg_src_hi = 0;

// While this is on, a tagged primitive no longer switches off the live HUD corners in
// gpu_ws_nw_hud_corners_live.
void gpu_ws_set_nw_hud_tag_rects(int32_t on) { s_nw_hud_tag_rects = on != 0; }
int32_t gpu_ws_nw_hud_tag_rects(void) { return s_nw_hud_tag_rects; }

void gpu_ws_get_role_stats(WsTagStats* hud, WsTagStats* world) {
    if (hud) *hud = WsTagStats{};
    if (world) *world = WsTagStats{};
}

void gpu_ws_get_debug(GpuWsDebug* out) {
    if (!out) return;
    const ws::WsState& s = st();
    // Filled locally and copied out at the end; the value initialisation leaves whatever is not
    // set below at zero.
    GpuWsDebug d{};
    d.configured = s.xnum != s.xden;
    d.present_native_43 = gpu_ws_present_native_43();
    d.active = d.configured && !d.present_native_43;
    d.game_mode = ws_game_mode();
    d.x_margin = psx_ws_x_margin();
    d.activation_margin = int32_t(psx_ws_activation_margin());
    d.xnum = s.xnum;
    d.xden = s.xden;
    d.mode = s.mode;
    d.nw_extra = ws_nw_extra();
    d.view_anchor = ws_view_enabled();
    const uint32_t now = s.frame;
    // The sign test has to come first. With view_frame at -1 and the frame at 0, the unsigned
    // difference is 1 and would pass as fresh.
    const bool fresh = s.view_frame >= 0 && (now - uint32_t(s.view_frame)) <= 1;
    if (d.view_anchor && fresh) {
        // The same slot order that ws_view_packet fills: left, right, shift, then the two
        // paddings.
        d.view_left = s.view[0];
        d.view_right = s.view[1];
        d.view_shift = s.view[2];
        d.view_padding[0] = s.view[3];
        d.view_padding[1] = s.view[4];
    } else {
        // Without a view from this frame or the last, both sides show the configured offset, or 0
        // outside native wide. The shift and the paddings keep their zeros.
        d.view_left = d.view_right = ws_native_wide_active() ? ws_nw_configured_offset() : 0;
    }
    d.cur_frame = now;
    d.last_3d_frame = gpu_ws_last_3d_frame();
    d.bg2d_generations = g_bg2d_host_generation;
    // The two primitive counts belong to the frame before the last one noted, since the current
    // count is still growing, and the two evidence frames are the sustained stamps rather than the
    // latest ones.
    gpu_ws_fallback_debug(&d.last_tag_frame, &d.gte_verts, &d.last_world3d_frame, &d.ovh_prims, &d.last_ovh_frame);
    const gpu_ws::Prepass& p = gpu_ws::prepass();
    d.auto_ui_configured = p.auto_ui_squash;
    d.auto_ui_in_place = p.auto_ui_in_place;
    d.auto_ui_dense = p.dense;
    // A missing rank is reported as -1, as the JSON writer does.
    d.auto_ui_ot_rank = p.rank == gpu_ws::kNoRank ? -1 : p.rank;
    d.auto_ui_candidates = p.candidates;
    d.auto_ui_transforms = ws_auto_ui_transform_count();
    // The backdrop verdict is fetched once, so the fields below come from a single result.
    WsBdxResult b;
    gpu_ws_bdx_get(&b);
    d.bd_veto = b.veto;
    d.bd_eval_frame = int32_t(b.eval_frame);
    d.bd_rects = b.rects;
    d.bd_last_short = int32_t(b.last_short);
    d.bd_full = b.full;
    d.bd_short = b.short_;
    d.bd_x[0] = b.min_x;
    d.bd_x[1] = b.max_x;
    d.bd_canon_pct = b.coverage;
    d.bd_left_pct = b.left_fill;
    d.bd_right_pct = b.right_fill;
    d.bd_evaluations = b.evaluations;
    d.bd_short_frames = b.verdicts;
    gpu_ws_get_aspect_cone_stats(d.cone, d.cone_queue_highwater);
    gpu_ws_angle_stats(&d.angle_calls, &d.angle_identity, &d.angle_max_vanilla, &d.angle_max_widened);
    *out = d;
}

}  // extern "C"
