// Widescreen configuration, the geometry of the two widescreen modes, the
// local viewport of a split screen shown alone, the wide render target's
// placement and the view anchor.
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "enhance/enhance_session_face.h"
#include "enhance/widescreen/ws_state.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "psx_gte.h"
#include "psx_memory.h"
#include "common/log.h"

namespace ws {

// Holds the widescreen state in one function-local object and derives the picture's geometry from
// it. gpu_ws_configure_session turns the chosen aspect into a mode, and gpu_ws_configure stores
// it, sets the projection and syncs the renderer. Mode 1 squeezes a wider projection into the 4:3
// frame, mode 2 adds real columns on both sides, and mode 0 leaves the picture as it is. Offset,
// width and present width all ask ws_local_viewport_layout first, so a lone split-screen half
// overrides the full display everywhere at once. The view functions then decide how the added
// columns are shared between left and right.
WsState& st() {
    static WsState s;
    return s;
}

// Half the divisor is added with the sign of n because division truncates: -7 / 2 becomes (-7 - 1)
// / 2 = -4. A zero divisor yields 0. The rounding expects d to be positive.
int32_t div_round_half_away(int64_t n, int64_t d) {
    if (d == 0) return 0;
    const int64_t half = d / 2;
    return int32_t((n >= 0 ? n + half : n - half) / d);
}

int32_t displayed_width() {
    int clocks, nominal;
    if (g_gpu.hres2) {
        clocks = 7;
        nominal = 368;
    } else {
        static const int k_clocks[4] = {10, 8, 5, 4}, k_width[4] = {256, 320, 512, 640};
        clocks = k_clocks[g_gpu.hres1 & 3];
        nominal = k_width[g_gpu.hres1 & 3];
    }
    int w = nominal;
    const uint32_t x1 = uint32_t(g_gpu.h_display_x1), x2 = uint32_t(g_gpu.h_display_x2);
    if (x2 > x1 && clocks) {
        // Horizontal range in video clocks over clocks per pixel, rounded to a multiple of 4: 608
        // to 3168 at 8 clocks gives 320, and (320 + 2) & ~3 stays 320. An empty or reversed range
        // keeps the nominal width.
        w = int(((x2 - x1) / uint32_t(clocks) + 2) & ~3u);
        if (w == 0) w = 4;
    }
    return w > 640 ? 640 : w;
}

}  // namespace ws

using ws::st;

namespace {

// Cross-multiplied in 64 bits, which avoids both division and overflow: 16:9 compares 48 with 36.
bool wider_than_43() { return 3ll * st().cfg_num > 4ll * st().cfg_den; }

bool split_recent() { return st().split_left_age <= 8 && st().split_right_age <= 8; }

bool gate_passes() {
    const ws::WsState& s = st();
    // No address or an empty value list means there is no condition, so the gate is open.
    if (s.gate_addr == 0 || s.gate_count == 0) return true;
    const uint32_t v = psx_read_word(s.gate_addr);
    for (int i = 0; i < s.gate_count; ++i)
        if (s.gate_values[i] == v) return true;
    return false;
}

int32_t gcd(int32_t a, int32_t b) {
    while (b) {
        const int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

int32_t disp_width_or_320() {
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    // Gives callers a usable divisor and scale before the display has been set up.
    return di.width ? di.width : 320;
}

}  // namespace

extern "C" {

void gpu_ws_configure(int32_t num, int32_t den, uint32_t anchor_addr, int32_t hud_sprt, int32_t mode) {
    ws::WsState& s = st();
    s.cfg_num = num <= 0 ? 4 : num;
    s.cfg_den = den <= 0 ? 3 : den;
    s.mode = mode;
    s.anchor_addr = anchor_addr;
    s.hud_sprt = hud_sprt;
    if (mode == 1) {
        // The squeeze is 4:3 divided by the configured aspect, reduced to lowest terms. For 16:9,
        // 36 / 48 with a divisor of 12 becomes 3 / 4. The defaults above keep both products
        // positive for valid aspects, so the divisor is not zero.
        const int32_t a = 4 * s.cfg_den, b = 3 * s.cfg_num, g = gcd(a, b);
        s.xnum = a / g;
        s.xden = b / g;
        // The projection is widened and screen X squeezed into the 4:3 frame.
        gte_set_display_aspect(s.cfg_num, s.cfg_den);
    } else {
        s.xnum = s.xden = 1;
        gte_set_display_aspect(0, 0);
    }
    // Comes last because the render target depends on the mode and aspect just stored.
    ws_nw_sync_target();
}

int32_t gpu_ws_mode(void) { return st().mode; }
void gpu_ws_squash(int32_t* xnum, int32_t* xden) {
    if (xnum) *xnum = st().xnum;
    if (xden) *xden = st().xden;
}

int32_t ws_native_wide_active(void) { return st().mode == 2 && !gpu_ws_present_native_43(); }

// Fills the outputs only when it returns 1, and each may be null. Every condition is checked again
// on each call, so the layout vanishes as soon as one of the two halves has not been seen
// recently.
int32_t ws_local_viewport_layout(int32_t* x, int32_t* half_out, int32_t* present_w, int32_t* offset) {
    const ws::WsState& s = st();
    if (!s.local_cfg || s.mode != 2 || !wider_than_43() || !split_recent() || !gate_passes()) return 0;
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    if (di.depth24 || di.disabled || di.height == 0 || di.width < 2 || (di.width & 1)) return 0;
    const int32_t half = di.width / 2;
    // Width of the whole display at the configured aspect, rounded: 320 at 16:9 gives 427. One
    // half is 160, so 267 are added; the offset is 133 and the presented width 160 + 266 = 426,
    // kept even for equal sides.
    const int64_t wide = (int64_t(di.width) * s.cfg_num * 3 + 2 * s.cfg_den) / (4 * int64_t(s.cfg_den));
    const int32_t extra = int32_t((wide > half ? wide : half) - half);
    if (extra < 2) return 0;
    if (x) *x = di.x + (s.local_slot == 1 ? half : 0);
    if (half_out) *half_out = half;
    if (present_w) *present_w = half + extra / 2 * 2;
    if (offset) *offset = extra / 2;
    return 1;
}

int32_t ws_nw_configured_offset(void) {
    const ws::WsState& s = st();
    if (s.mode != 2 || !wider_than_43()) return 0;
    int32_t off;
    // The lone half needs a much larger offset than the full display, so its layout takes
    // precedence.
    if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &off)) return off;
    const int64_t w = disp_width_or_320();
    // Half the extra width, rounded to nearest. For 16:9 at 320 this is (12 * 320 + 36) / 72 = 53.
    return int32_t(((3ll * s.cfg_num - 4ll * s.cfg_den) * w + 4ll * s.cfg_den) / (8ll * s.cfg_den));
}

int32_t gpu_ws_configured_x_reveal(void) { return ws_nw_configured_offset(); }

int32_t ws_nw_extra(void) { return ws_native_wide_active() ? 2 * ws_nw_configured_offset() : 0; }

int32_t ws_disp_w(void) {
    int32_t half;
    if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr)) return half;
    return disp_width_or_320();
}
int32_t gpu_ws_display_width(void) { return ws_disp_w(); }

int32_t ws_disp_x(void) {
    int32_t x;
    return ws_local_viewport_layout(&x, nullptr, nullptr, nullptr) ? x : 0;
}

int32_t ws_nw_present_width(void) {
    int32_t pw;
    if (ws_local_viewport_layout(nullptr, nullptr, &pw, nullptr)) return pw;
    return ws_disp_w() + (ws_native_wide_active() ? 2 * ws_nw_configured_offset() : 0);
}

void ws_nw_sync_target(void) {
    ws::WsState& s = st();
    if (s.mode != 2 || gpu_ws_present_native_43()) {
        // Only a renderer that was told of a wide picture needs telling it is gone.
        if (s.wide_synced) {
            gr_wide_set_view(0, 0, 0, 0);
            gr_wide_disable_target();
            s.wide_synced = 0;
        }
        return;
    }
    s.wide_synced = 1;
    // The renderer gets the size before any target is chosen, as the branches below only set or
    // disable the target's position.
    gr_wide_configure(ws_nw_present_width(), ws_native_wide_active() ? ws_nw_configured_offset() : 0);
    const int l = g_gpu.draw_area_left, r = g_gpu.draw_area_right;
    const int t = g_gpu.draw_area_top, b = g_gpu.draw_area_bottom;
    int32_t lx, half;
    if (ws_local_viewport_layout(&lx, &half, nullptr, nullptr)) {
        GpuDisplayInfo di;
        gpu_get_display_info(&di);
        // The draw area has to overlap the shown half; drawing for the other player must not land
        // in the wide target.
        if (half > 0 && di.height > 0 && r >= lx && l < lx + half && b >= t) {
            gr_wide_set_target(lx);
            return;
        }
    }
    // With a local viewport configured, the full-display target is never used as a substitute.
    if (s.local_cfg) {
        gr_wide_disable_target();
        return;
    }
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    // The common case: the draw area overlaps the frame being displayed, so that frame's X is the
    // base.
    if (ws_native_wide_active() && !di.depth24 && !di.disabled && di.width > 0 && di.height > 0 && r >= di.x &&
        l < di.x + di.width && b >= di.y && t < di.y + di.height) {
        gr_wide_set_target(di.x);
        return;
    }
    // The draw area lies in another frame buffer (double buffering): its base
    // is the display-wide column that holds the draw area's left edge.
    if (ws_native_wide_active() && di.width > 0) {
        // The second modulo keeps the remainder non-negative when the draw area lies left of the
        // display. With the display at 320, a width of 320 and a left edge of 10, -310 becomes 10
        // and the base is 0.
        gr_wide_set_target(l - ((l - di.x) % di.width + di.width) % di.width);
        return;
    }
    gr_wide_disable_target();
}

void gpu_ws_set_netplay_local_viewport(int32_t enable, int32_t right_half) {
    st().local_cfg = enable != 0;
    st().local_slot = right_half ? 1 : 0;
    ws_nw_sync_target();
}
void gpu_ws_set_local_viewport_native_wide(int32_t flag) { st().local_native = flag != 0; }
void gpu_ws_note_split_ages(uint32_t left_age, uint32_t right_age) {
    st().split_left_age = left_age;
    st().split_right_age = right_age;
}

void gpu_ws_set_local_viewport_width_sites(const uint32_t* sites, int32_t count) {
    ws::WsState& s = st();
    s.width_count = 0;
    if (sites)
        for (int32_t i = 0; i < count && i < ws::kWidthSiteCap; ++i)
            s.width_sites[s.width_count++] = sites[i] & 0x1FFFFFFFu;
    ws::interp_seam_refresh();
}

int32_t psx_ws_is_local_viewport_width_site(uint32_t pc) {
    const ws::WsState& s = st();
    for (int32_t i = 0; i < s.width_count; ++i)
        if (s.width_sites[i] == (pc & 0x1FFFFFFFu)) return 1;
    return 0;
}

int32_t psx_ws_local_viewport_width_site_count(void) { return st().width_count; }

// One player's half of a vertical split screen shown alone in squash mode:
// the game's viewport width grows so its projection fills the wider half.
int32_t psx_ws_local_viewport_width(int32_t w) {
    const ws::WsState& s = st();
    if (!s.local_cfg || s.mode != 1 || !split_recent() || !gate_passes() || w <= 0) return w;
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    // Only a width of exactly half the display is taken for a player's viewport; other values pass
    // through unchanged.
    if (2 * w != di.width || s.xnum <= 0) return w;
    // Rounded up so the projection does not fall short of the wider half: 160 with a squeeze of 3
    // / 4 gives (640 + 2) / 3 = 214.
    return int32_t((int64_t(w) * s.xden + s.xnum - 1) / s.xnum);
}

void gpu_ws_set_local_view_only(int32_t flag) { st().local_view_only = flag != 0; }
int32_t gpu_ws_local_view_only(void) { return st().local_view_only; }
void gpu_ws_set_local_view_scope(int32_t flag) { st().local_view_scope = flag != 0; }
void gpu_ws_set_margin_override(int32_t value) { st().margin_override = value < 0 ? -1 : value; }

static int32_t clamp_guard(int32_t px) { return px < 0 ? 0 : px > 256 ? 256 : px; }
void gpu_ws_set_cull_guard_pixels(int32_t px) { st().cull_guard = clamp_guard(px); }
void gpu_ws_set_activation_guard_pixels(int32_t px) { st().activation_guard = clamp_guard(px); }

int32_t ws_view_enabled(void) {
    const ws::WsState& s = st();
    // A sampled view reads all four addresses, so a single missing one disables it.
    const bool sampled = s.view_camera_addr && s.view_min_addr && s.view_max_addr && s.view_active_addr;
    return (s.view_manual || sampled) && s.mode == 2 && !gpu_ws_present_native_43() && ws_disp_w() <= 384;
}

void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active) {
    ws::WsState& s = st();
    s.view_manual = 0;
    s.view_bounds_override = 0;
    s.view_camera_addr = camera;
    s.view_min_addr = min;
    s.view_max_addr = max;
    s.view_active_addr = active;
    // Marks the view as not sampled, so the background layers use the symmetrical offset until the
    // next sample.
    s.view_frame = -1;
    std::memset(s.view, 0, sizeof s.view);
    gr_wide_set_view(0, 0, 0, 0);
}

int32_t gpu_ws_set_view_bounds_override(int32_t enable, int32_t min, int32_t max) {
    ws::WsState& s = st();
    // A range with max below min is refused and the bounds are read from game memory again. The
    // return value tells which applies.
    s.view_bounds_override = enable && max >= min;
    s.view_bounds_min = min;
    s.view_bounds_max = max;
    return s.view_bounds_override;
}

// Shows more of the level on the side where there is level to show: the
// revealed columns go where the camera has room before the level's bounds.
void ws_view_sample(void) {
    ws::WsState& s = st();
    // A manually set view must not be overwritten by the sampled one.
    if (s.view_manual || !ws_view_enabled()) return;
    const int32_t off = ws_nw_configured_offset();
    const int32_t cam = int16_t(psx_read_half(s.view_camera_addr));
    const int32_t lo = s.view_bounds_override ? s.view_bounds_min : int16_t(psx_read_half(s.view_min_addr));
    const int32_t hi = s.view_bounds_override ? s.view_bounds_max : int16_t(psx_read_half(s.view_max_addr));
    int32_t* v = s.view;
    // Without added columns, with the game's flag at 0 or with a camera outside its bounds, the
    // reveal is split evenly.
    if (hi < cam || cam < lo || off <= 0 || lo > hi || psx_read_byte(s.view_active_addr) == 0) {
        v[0] = v[1] = off;
        v[2] = v[3] = v[4] = 0;
    } else {
        const int32_t a = cam - lo, b = hi - cam;
        // Here a and b are the room on each side. With offset 53, a = 20 and b = 1000, the right
        // side takes 106 - 20 = 86, the left side 20, and the shift is 20 - 53 = -33.
        const int32_t right = std::min(b, 2 * off - std::min(a, off));
        const int32_t left = std::min(a, 2 * off - right);
        // What neither side can fill stays empty and is centred: with a room of 10 on each side,
        // 86 of 106 remain, 43 per side, and the shift is 10 - 53 + 43 = 0.
        const int32_t slack = 2 * off - left - right;
        v[0] = left;
        v[1] = right;
        v[3] = slack / 2;
        v[4] = slack - v[3];
        v[2] = left - off + v[3];
    }
    s.view_frame = int32_t(s.frame);
}

void gpu_ws_set_manual_view_anchor(int32_t enable, int32_t anchor) {
    ws::WsState& s = st();
    if (enable) {
        const int32_t off = ws_nw_configured_offset();
        // Limited to the offset so that neither side goes negative. An anchor of 20 with offset 53
        // reveals 73 on the left and 33 on the right, still 106 in all.
        int32_t a = anchor < -off ? -off : anchor;
        if (a > off) a = off;
        s.view_manual = 1;
        s.view[0] = off + a;
        s.view[1] = off - a;
        s.view[2] = a;
        s.view[3] = s.view[4] = 0;
        s.view_frame = int32_t(s.frame);
        gr_wide_set_view(ws_view_enabled(), a, 0, 0);
        return;
    }
    if (s.view_manual && !s.view_camera_addr) {
        s.view_manual = 0;
        s.view_frame = -1;
        gr_wide_set_view(0, 0, 0, 0);
    }
}

void gpu_ws_view(int32_t out[5]) { std::memcpy(out, st().view, sizeof st().view); }

static int32_t s_native_wide = 0;

void gpu_ws_configure_session(int32_t native_wide) {
    s_native_wide = native_wide != 0;
    uint32_t aspect_num = 4, aspect_den = 3;
    enhance_session::display_aspect(&aspect_num, &aspect_den);
    const int32_t num = int32_t(aspect_num), den = int32_t(aspect_den);
    // An aspect no wider than 4:3 has nothing to reveal, so an active mode is switched off and an
    // inactive one is left untouched.
    if (num <= 0 || den <= 0 || 3ll * num <= 4ll * den) {
        // The title's sprite anchor and HUD flag stay for a later wide aspect.
        if (st().mode != 0) gpu_ws_configure(4, 3, st().anchor_addr, st().hud_sprt, 0);
        return;
    }
    // A game that renders only a local view keeps its 4:3 projection: the
    // wide margin is drawn only inside the local view's own scope.
    const int32_t mode = native_wide ? 2 : gpu_ws_local_view_only() ? 0 : 1;
    PSX_I(WIDESCREEN, "%d:%d, %s\n", num, den,
          mode == 2       ? "native wide"
              : mode == 0 ? "local view only, 4:3 projection"
                          : "squashed into 4:3");
    gpu_ws_configure(num, den, st().anchor_addr, st().hud_sprt, mode);
}

void psx_ws_set_native_wide(int32_t on) { gpu_ws_configure_session(on); }
int32_t psx_ws_get_native_wide(void) { return s_native_wide; }

uint32_t gpu_ws_frame(void) { return st().frame; }
void gpu_ws_on_vblank(void) {
    ws::fallback_on_vblank();
    ++st().frame;
}

void gpu_ws_reset_for_tests(void) {
    ws::WsState& s = st();
    const uint32_t frame = s.frame;
    s = ws::WsState{};
    // The frame counter survives the reset because stamps kept by other parts are compared with it
    // by age, and going back would put them in the future.
    s.frame = frame;
    ws::fallback_reset();
    gpu_ws_tags_reset();
    ws::interp_seam_refresh();
}

}  // extern "C"

// The leading :: selects the file's own helper; without it the function would call itself.
bool ws::split_recent() { return ::split_recent(); }
bool ws::local_gate_passes() { return gate_passes(); }
