// Backdrops in widescreen: the X a game stores for a full-screen background
// follows the widescreen transform at the backdrop sites, and a preload
// bound grows by the revealed width so the sides never show unloaded data.
#include <cstdlib>

#include "enhance/widescreen/ws_state.h"

using ws::st;

namespace {

// Answers two questions about backdrops: where a stored X lands in the wide picture, and how far a
// preload bound has to move. The first scales around the centre of the displayed area, by the
// native-wide ratio or the squash ratio depending on the mode. The second reads g_ws_bd_margin,
// which selects an adaptive, fixed or unlimited extension, and reports the result to a ring unless
// the one-shot flag g_ws_bd_from_interp is set.
constexpr int kBackdropSites = 16;

uint32_t s_sites[kBackdropSites];
int32_t s_site_n = 0;

// c + q / d rounded half away from zero.
int32_t centre_plus(int32_t c, int64_t q, int64_t d) {
    if (d <= 0) return c;
    // Integer division truncates towards zero, so half the divisor is added with the sign of q: -3
    // / 2 becomes (-3 - 1) / 2 = -2.
    return c + int32_t((q >= 0 ? q + d / 2 : q - d / 2) / d);
}

}  // namespace

void ws::mark_backdrop_sites() {
    for (int32_t i = 0; i < s_site_n; ++i) ws::filter_mark(s_sites[i]);
}

extern "C" {

int32_t g_ws_bd_margin = 0;
int32_t g_ws_bd_from_interp = 0;

void psx_ws_set_backdrop_sites(const uint32_t* sites, int32_t count) {
    s_site_n = 0;
    if (sites && count > 0)
        for (int32_t i = 0; i < count && i < kBackdropSites; ++i) s_sites[s_site_n++] = sites[i] & 0x1FFFFFFFu;
    ws::interp_seam_refresh();
}

int32_t psx_ws_backdrop_site_count(void) { return s_site_n; }

int32_t psx_ws_is_backdrop_site(uint32_t pc) {
    const uint32_t key = pc & 0x1FFFFFFFu;
    for (int32_t i = 0; i < s_site_n; ++i)
        if (s_sites[i] == key) return 1;
    return 0;
}

int32_t psx_ws_backdrop_x(int32_t stored) {
    const int32_t v = int16_t(stored & 0xFFFF);
    const int32_t w = ws_disp_w(), c = ws_disp_x() + w / 2, r = v - c;
    if (ws_native_wide_active()) {
        // With a width of 320 and an offset of 53, a stored 0 lies 160 left of the centre; 426 *
        // -160 / 320 = -213 puts it at -53, the left edge of the wide picture.
        const int64_t q = int64_t(w + 2 * ws_nw_configured_offset()) * r;
        return centre_plus(c, q, w);
    }
    if (st().xnum != st().xden && !gpu_ws_present_native_43()) return centre_plus(c, int64_t(r) * st().xnum, st().xden);
    return v;
}

int32_t psx_ws_backdrop_preload(void) {
    return psx_ws_auto_backdrop_on() && st().mode == 2 && !gpu_ws_present_native_43();
}

void gpu_ws_set_adaptive_backdrop_preload(int32_t on) { g_ws_bd_margin = on ? -2 : 0; }

int32_t psx_ws_backdrop_value(int32_t v, int32_t right, int32_t step) {
    if (!psx_ws_backdrop_preload()) return v;
    // Negating in 64 bits keeps the most negative step from overflowing.
    const uint32_t mag = uint32_t(step < 0 ? -int64_t(step) : step);
    int32_t out;
    if (g_ws_bd_margin == -2) {
        const int32_t m = psx_ws_x_margin(), w = ws_disp_w();
        uint64_t e = 0;
        if (step != 0 && m > 0 && w > 0) {
            // Rounds up so that a partly revealed step is loaded too: a margin of 53, a step of 16
            // and a width of 320 give (848 + 319) / 320 = 3.
            e = (uint64_t(m) * mag + uint64_t(w) - 1) / uint64_t(w);
            if (e > 0x3FFF) e = 0x3FFF;
        }
        const int64_t r = right ? int64_t(v) + int64_t(e) : int64_t(v) - int64_t(e);
        out = int32_t(r < 0 ? 0 : r > 0x7FFF ? 0x7FFF : r);
    } else if (g_ws_bd_margin == 0) {
        out = v;
    } else if (g_ws_bd_margin > 0) {
        out = int32_t(right ? uint32_t(v) + uint32_t(g_ws_bd_margin) : uint32_t(v) - uint32_t(g_ws_bd_margin));
    } else {
        out = right ? 0x7FFF : 0;
    }
    const int32_t from_interp = g_ws_bd_from_interp;
    g_ws_bd_from_interp = 0;
    if (!from_interp) psx_ws_backdrop_ring_note(0, right ? 2 : 1, int32_t(mag), v, out, 0, 0, 0, 0, 0);
    return out;
}

}  // extern "C"
