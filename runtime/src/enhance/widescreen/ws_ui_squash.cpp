// Automatic UI squash: a UI element of a squashed frame is squeezed about its
// group's anchor rather than the screen centre, so HUD pieces keep their 4:3
// proportions; shared split-screen elements are drawn once per half.
#include <algorithm>
#include <cmath>

#include "enhance/widescreen/ws_tags.h"
#include "gpu/gpu_ws_prepass.h"
#include "psx_gpu.h"

using ws::st;

namespace {

int32_t s_proportional = 0;
// Negative means no shared copy is being drawn, which makes the delta zero.
int32_t s_shared_copy = -1;

// a + r * num / den, rounded half away from zero.
int32_t about(int32_t a, int64_t r, int32_t num, int32_t den) {
    // The product is 64-bit so it cannot overflow for 32-bit distances. With a = 100, r = -10 and
    // 3/4, -30 becomes -32 and the result is 92. den must be positive.
    const int64_t q = r * num;
    return a + int32_t((q >= 0 ? q + den / 2 : q - den / 2) / den);
}

int32_t round_away(double v) { return int32_t(v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5)); }

}  // namespace

extern "C" {

void gpu_ws_set_auto_ui_proportional(int32_t on) { s_proportional = on != 0; }
void gpu_ws_set_shared_ui_copy(int32_t copy) { s_shared_copy = copy; }
int32_t gpu_ws_shared_ui_copy(void) { return s_shared_copy; }

// Size factor for both axes, 1.0 meaning no extra shrink. A 9/16 squash gives f = 0.75 and a size
// of about 0.87.
double ws_auto_ui_size(void) {
    const ws::WsState& s = st();
    if (!s_proportional || s.mode == 2 || s.xden <= 0) return 1.0;
    const double f = s.xnum * (4.0 / 3.0) / s.xden;
    return f < 1 ? std::sqrt(f) : 1.0;
}

// Moves an element from the screen centre to the centre of one half: for a width of 320, copy 1
// gives +80 and copy 0 gives -80.
int32_t ws_shared_ui_delta(void) {
    if (s_shared_copy < 0) return 0;
    const int32_t w = ws_disp_w();
    return (s_shared_copy == 1 ? 3 * w / 4 : w / 4) - w / 2;
}

int32_t ws_ui_x(int32_t x, int32_t a, double g) {
    const ws::WsState& s = st();
    if (g >= 1) return about(a, int64_t(x) - a, s.xnum, s.xden);
    return a + round_away(g * s.xnum * (double(x) - a) / s.xden);
}

// Rewrites the vertices in place and returns 1, or returns 0 with them untouched.
int gpu_ws_copy_presented_ui(uint32_t addr, const uint32_t* words, uint32_t count, int32_t* xs, int32_t* ys, int n,
                             int rect) {
    const ws::WsState& s = st();
    const gpu_ws::Prepass& p = gpu_ws::prepass();
    if (!xs || !ys || !words || (n != 3 && n != 4) || !p.auto_ui_squash || s.xnum == s.xden ||
        gpu_ws_present_native_43())
        return 0;
    const uint32_t key = ws::packet_key(addr);
    const gpu_ws::PrepassItem* item = nullptr;
    for (int32_t i = 0; i < p.count && !item; ++i)
        if (p.items[i].key == key) item = &p.items[i];
    if (!item) return 0;
    const ws::Guard g = ws::guard_of(words, count);
    // The packet must still hold the words the prepass saw, or its anchor may belong to another
    // element.
    if (item->word_count != count || item->digest != g.hash) return 0;
    int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
        y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
    }
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    const int32_t vx = ws_disp_x(), w = ws_disp_w(), h = di.height ? di.height : 240;
    // Elements covering the whole display are left alone, as are those both wider than half and
    // taller than a quarter of it. At 320x240 a 200x40 bar is still squeezed.
    if (x0 <= vx && x1 >= vx + w && y0 <= 0 && y1 >= h) return 0;
    if (x1 - x0 > w / 2 && y1 - y0 > h / 4) return 0;
    const double size = ws_auto_ui_size();
    const int32_t f = ws_shared_ui_delta(), a = item->anchor_x, b = item->anchor_y;
    if (size >= 1 && rect) {
        // Rounding the width once, apart from the position, keeps equal rectangles equally wide;
        // none vanishes below one pixel.
        int32_t wide = int32_t((int64_t(x1 - x0) * s.xnum + s.xden / 2) / s.xden);
        if (wide < 1) wide = 1;
        const int32_t left = f + about(a, int64_t(x0) - a, s.xnum, s.xden);
        for (int i = 0; i < n; ++i) xs[i] = xs[i] == x1 ? left + wide : left;
    } else if (size >= 1) {
        for (int i = 0; i < n; ++i) xs[i] = f + about(a, int64_t(xs[i]) - a, s.xnum, s.xden);
    } else {
        for (int i = 0; i < n; ++i) {
            // The size applies to both axes, so only this branch moves y.
            xs[i] = f + a + round_away(double(s.xnum) * (xs[i] - a) / s.xden * size);
            ys[i] = b + round_away((ys[i] - b) * size);
        }
    }
    return 1;
}

}  // extern "C"
