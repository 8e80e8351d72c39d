// Display readout: displayed pixels as colours, and the 24-bit display staging.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "common/env_registry.h"
#include "gpu/gpu_state.h"
#include "gpu/color_lut.h"

namespace {

// Screen kinds: 0 raw, 1 CRT, 2 composite, 3 Trinitron. PSX_SCREEN, when it
// names a kind, wins over the configured one.
int s_screen_kind_cfg = 0;

// Copies the top three bits into the low three so the full range is reached: 31 gives 248 | 7 =
// 255, 16 gives 128 | 4 = 132, and 0 stays 0. The value must already be masked to five bits.
uint8_t expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }

// Row wraps modulo 512 and a row is 1024 halfwords, so the pointer heads 2048 bytes; callers must
// keep their own byte offset inside them.
const uint8_t* vram_bytes(const uint16_t* vram, int row) {
    return reinterpret_cast<const uint8_t*>(vram + ((row & 0x1FF) << 10));
}

// The environment is read once, on the first call, so changing the variable later has no effect. A
// missing or unknown name leaves -1, which lets the configured kind through.
int screen_kind(void) {
    static const int env_kind = [] {
        int32_t k = -1;
        const char* e = psx_env_get("PSX_SCREEN");
        if (!e || !screen_kind_from_name(e, &k)) k = -1;
        return int(k);
    }();
    return env_kind >= 0 ? env_kind : s_screen_kind_cfg;
}

// One table per kind, built on first use and kept: readers on other
// threads may still hold one when the kind changes. Null: plain expansion.
const ColorLut* display_table(void) {
    static std::atomic<ColorLut*> tables[4];
    static std::atomic<bool> built[4];
    const int kind = screen_kind();
    if (kind == 0) return nullptr;
    // The flag is separate from the pointer because null is a valid result to remember. The
    // acquire here pairs with the release store below: a thread that sees the flag set also sees
    // the table stored before it.
    if (!built[kind].load(std::memory_order_acquire)) {
        static std::mutex m;
        std::lock_guard<std::mutex> lock(m);
        // Checked again under the lock, since another thread may have built the table while this
        // one waited.
        if (!built[kind].load()) {
            const ColorLutParams params{kind, -1.0, 0};
            ColorLut* t = color_lut_create(&params);
            // A table that changes nothing is dropped and remembered as null, so pixels take the
            // plain expansion instead.
            if (t && color_lut_is_passthrough(t)) {
                color_lut_destroy(t);
                t = nullptr;
            }
            tables[kind].store(t);
            built[kind].store(true, std::memory_order_release);
        }
    }
    return tables[kind].load(std::memory_order_acquire);
}

}  // namespace

extern "C" {

void gpu_set_screen_kind(uint32_t kind) {
    // Unknown kinds fall back to raw, which keeps the configured kind a valid index into the four
    // tables.
    if (kind >= 4) kind = 0;
    s_screen_kind_cfg = int(kind);
}

int gpu_screen_kind(void) { return screen_kind(); }

// Takes the VRAM to read as an argument, so it also works on a copy. With no VRAM or no display
// info the pixel is black.
void gpu_display_pixel_rgb_in(const uint16_t* vram, const GpuDisplayInfo* di, int x, int y, uint8_t* r, uint8_t* g,
                              uint8_t* b) {
    uint8_t cr = 0, cg = 0, cb = 0;
    if (vram && di) {
        if (di->depth24) {
            int64_t c = 3 * int64_t(x) + 2 * int64_t(di->x & 0x3FF);
            // A pixel needs bytes c to c + 2 of a 2048-byte row, so 2045 is the last start. With
            // di->x 512, x 340 starts at 2044 and is read, while x 341 starts at 2047 and stays
            // black. Unlike the 16-bit path, columns do not wrap.
            if (c >= 0 && c <= 2045) {
                const uint8_t* row = vram_bytes(vram, di->y + y);
                cr = row[c];
                cg = row[c + 1];
                cb = row[c + 2];
            }
        } else {
            uint16_t p = vram[(((di->y + y) & 0x1FF) << 10) | ((di->x + x) & 0x3FF)];
            if (const ColorLut* t = display_table()) {
                color_lut_map555(t, p, &cr, &cg, &cb);
            } else {
                cr = expand5(p & 31);
                cg = expand5((p >> 5) & 31);
                cb = expand5((p >> 10) & 31);
            }
        }
    }
    if (r) *r = cr;
    if (g) *g = cg;
    if (b) *b = cb;
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* di, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b) {
    gpu_display_pixel_rgb_in(gpu_get_vram(), di, x, y, r, g, b);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* di, int x, int y) {
    uint8_t r, g, b;
    gpu_display_pixel_rgb(di, x, y, &r, &g, &b);
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

int gpu_display_is_depth24(void) { return g_gpu.display_depth & 1; }

void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1, int* hres2) {
    if (x1) *x1 = g_gpu.h_display_x1;
    if (x2) *x2 = g_gpu.h_display_x2;
    if (y1) *y1 = g_gpu.v_display_y1;
    if (y2) *y2 = g_gpu.v_display_y2;
    if (hres1) *hres1 = g_gpu.hres1;
    if (hres2) *hres2 = g_gpu.hres2;
}

// Converts one row of packed 24-bit pixels to opaque ARGB, and pads with black whatever lies past
// the row's end.
void gpu_depth24_present_row(const GpuDisplayInfo* di, int row, uint32_t* out, int count) {
    if (!di || !out || count <= 0) return;
    int v = (di->y + row) & 0x1FF;
    // No movie decoder is linked, so nothing streams and every row converts.
    g_gpu.s_d24_streaming = 0;
    int b = (di->x * 2) & 0x7FE;
    // Counts the pixels that fit whole: from b = 0 it is 2045 / 3 + 1 = 682. Offset 0x7FE needs
    // its own case, because -1 / 3 truncates to 0 and would give one pixel where only two bytes
    // remain.
    int n = b == 0x7FE ? 0 : std::min(count, (2045 - b) / 3 + 1);
    const uint8_t* src = vram_bytes(gpu_get_vram(), v);
    for (int i = 0; i < n; i++) {
        const uint8_t* p = src + b + 3 * i;
        out[i] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    for (int i = n; i < count; i++) out[i] = 0xFF000000u;
}

// Tells how many 24-bit pixels from column x the uploaded columns cover; outside 24-bit mode there
// is no limit. With x 0 and an upload edge of 480, 960 bytes give 320 pixels.
uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t count) {
    if (count == 0 || !(g_gpu.display_depth & 1)) return count;
    uint32_t x0 = x & 0x3FF;
    if (g_gpu.s_d24_upload_x1 == 0 || g_gpu.s_d24_upload_x1 <= x0) return 0;
    uint32_t d = 2 * (g_gpu.s_d24_upload_x1 - x0);
    return d >= 3 ? std::min(d / 3, count) : 0;
}

// Fills out, which must hold full_height * width pixels, with black and then converts the visible
// rows from crop_y down. Returns the number of rows converted; a crop_y outside the frame still
// leaves a black frame behind.
int gpu_depth24_stage_scanout(const GpuDisplayInfo* di, uint32_t* out, int width, int margin) {
    if (!out || !di || width <= 0 || di->full_height <= 0) return 0;
    int H = di->full_height;
    std::fill(out, out + size_t(H) * width, 0xFF000000u);
    int t = di->crop_y;
    if (t >= H || t < 0) return 0;
    int n = std::min(di->height, H - t);
    for (int j = 0; j < n; j++) gpu_depth24_present_row(di, di->blank_top + j, out + size_t(t + j) * width, width);
    if (margin > 0 && margin < width && width >= 8 && n > 0) {
        int L = (g_gpu.display_depth & 1) ? int(gpu_depth24_rgb_limit(uint32_t(di->x), uint32_t(width))) : width;
        // Blanking starts at the upload's edge or at the margin, whichever is further left. With
        // width 320 and margin 8, a limit of 300 blanks from 300, while 316 or 0 blanks from 312.
        int start = (L > 0 && L < width && L < width - margin) ? L : width - margin;
        for (int j = 0; j < n; j++)
            std::fill(out + size_t(t + j) * width + start, out + size_t(t + j + 1) * width, 0xFF000000u);
    }
    return std::max(n, 0);
}

// Zero means no upload, so gpu_depth24_rgb_limit answers 0 in 24-bit mode until the edge is set
// again.
void gpu_depth24_upload_span_reset(void) { g_gpu.s_d24_upload_x1 = 0; }

int gpu_depth24_present_hold_tick(void) { return g_gpu.s_d24_present_skip; }

void gpu_depth24_on_savestate_loaded(void) {
    g_gpu.s_d24_present_hold = 0;
    g_gpu.s_d24_present_skip = 0;
}

}  // extern "C"
