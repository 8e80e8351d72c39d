// The software present path: the displayed VRAM area scanned into a 32-bit
// staging buffer, uploaded to one streaming texture and drawn letterboxed
// into a logical presentation 480 x scale lines high. Also the one-slot
// screenshot mailbox that the present takes.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "present/frame/present_host_face.h"
#include "gpu/color_lut.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_raster.h"
#include "psx_png_stored.h"
#include "present/opengl/present_gl.h"
#include "present/frame/present_telemetry.h"
#include "present/frame/present.h"
#include "present/frame/video_resolution.h"
#include "psx_gpu.h"
#include "psx_gpu_timeline.h"
#include "psx_latency_ring.h"
#include "psx_widescreen.h"
#include "common/log.h"

extern "C" {
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
SDL_Window* sdl_window = nullptr;
int32_t g_video_depth24_trailing_margin = 8;
}

namespace {

constexpr int kShotPathMax = 512;
// An unchanged picture is shown again at least this often (ms), whatever the window system did.
constexpr uint64_t kRefreshMs = 500;

struct SwPresent {
    int texture_w = 0, texture_h = 0;
    uint32_t* pixels = nullptr;
    size_t capacity = 0;  // in pixels
    SDL_Rect hold_src{}, hold_dst{};
    bool hold_valid = false;
    int scale_linear = -1;  // the texture's scale mode in force
    // The renderer whose logical presentation is set: a renderer made by start-up
    // gets it on first use, so the picture is letterboxed into any window size.
    SDL_Renderer* logical_for = nullptr;
    // The frame the texture holds: an unchanged frame is neither uploaded nor presented
    // again until the window needs its picture back (resize, expose) or the refresh is due.
    std::vector<uint32_t> shown;
    int shown_w = 0, shown_h = 0, pad_w = 0, pad_h = 0;
    PsxPresentRect shown_dst{};
    bool redraw = true;
    uint64_t presented_ms = 0;
    uint64_t presents = 0;
    std::vector<uint32_t> pad_row;
};
SwPresent s_sw;

struct ShotMailbox {
    std::mutex mtx;
    char path[kShotPathMax] = {};
    bool pending = false;
    std::atomic<int> ok{0};
    std::atomic<uint32_t> seq{0};
};
ShotMailbox s_shot;

bool present_shot_pending() {
    std::lock_guard<std::mutex> lock(s_shot.mtx);
    return s_shot.pending;
}

int logical_scale() { return g_video_scale < 1 ? 1 : g_video_scale > 4 ? 4 : g_video_scale; }

void set_logical_size() {
    const int h = 480 * logical_scale();
    int w = g_video_aspect_den ? int(int64_t(g_video_aspect_num) * h / g_video_aspect_den) : 0;
    if (w <= 0) w = 640;
    g_logical_w = w;
    SDL_RenderSetLogicalSize(sdl_renderer, w, h);
    s_sw.logical_for = sdl_renderer;
}

// The whole render target as a PNG.
bool write_target_png(SDL_Renderer* r, const char* path) {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(r, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(size_t(w) * size_t(h) * 3);
    } catch (const std::bad_alloc&) { return false; }
    // Logical scaling must not apply to the read-back: read the full output.
    SDL_RenderSetLogicalSize(r, 0, 0);
    SDL_RenderSetViewport(r, nullptr);
    const bool read = SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) == 0;
    set_logical_size();
    return read && png_write_rgb_stored(path, rgb.data(), w, h) == 1;
}

// The screen kind's colours over a picture the renderer made rather than read
// from VRAM: each pixel's 15-bit colour through the kind's table, as the
// OpenGL presenter's table does. The table of one kind is kept.
void apply_screen_table(uint32_t* px, size_t n) {
    static int built = 0;
    static ColorLut* table = nullptr;
    const int kind = gpu_screen_kind();
    if (kind == 0) return;
    if (kind != built) {
        if (table) color_lut_destroy(table);
        const ColorLutParams params{kind, -1.0, 0};
        table = color_lut_create(&params);
        built = kind;
    }
    if (!table) return;
    for (size_t i = 0; i < n; i++) {
        const uint32_t c = px[i];
        const uint16_t v = uint16_t((c >> 19 & 31) | (c >> 11 & 31) << 5 | (c >> 3 & 31) << 10);
        uint8_t r, g, b;
        color_lut_map555(table, v, &r, &g, &b);
        px[i] = (c & 0xFF000000u) | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
}

// 15-bit VRAM pixels as opaque ARGB, each 5-bit channel widened by repeating
// its top bits; eight at a time where the host has 128-bit lanes.
void convert_555_row(const uint16_t* src, uint32_t* out, int n) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i five = _mm_set1_epi16(31), alpha = _mm_set1_epi16(int16_t(0xFF00));
    auto widen = [](__m128i c) { return _mm_or_si128(_mm_slli_epi16(c, 3), _mm_srli_epi16(c, 2)); };
    for (; x + 8 <= n; x += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i r = widen(_mm_and_si128(p, five));
        const __m128i g = widen(_mm_and_si128(_mm_srli_epi16(p, 5), five));
        const __m128i b = widen(_mm_and_si128(_mm_srli_epi16(p, 10), five));
        const __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b), ar = _mm_or_si128(alpha, r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(gb, ar));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(gb, ar));
    }
#endif
    for (; x < n; x++) {
        const uint32_t p = src[x], r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
        out[x] = 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
    }
}

// The software renderer's native-wide picture at its scale: the wide surface's
// band of displayed lines, whose centre is taken from the displayed area while
// no view shifts the picture (fills and uploads reach VRAM, not the surface).
bool scan_native_wide(const GpuDisplayInfo& di, PsxScanout* out) {
    if (!gr_backend_is_software() || !ws_native_wide_active() || !gr_wide_supported()) return false;
    const int pw = ws_nw_present_width(), k = std::clamp(gr_scale(), 1, 4);
    // A surface made for another width would not fit the rows: none is shown until it follows.
    if (pw <= di.width || sw_wide_width() != pw) return false;
    const size_t row = size_t(pw) * k, rows = size_t(di.height) * k;
    if (!ensure_sdl_pixel_buf_capacity(row * rows)) return false;
    if (gr_render_wide_display(s_sw.pixels, int(row) * 4, di.x, di.y, di.height) <= 0) return false;
    const int m = ws_nw_extra() / 2;
    if (!ws_view_enabled() && !ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr) && 2 * m + di.width == pw) {
        uint32_t* centre = s_sw.pixels + size_t(m) * k;
        if (k > 1) gr_render_display_hires(centre, int(row) * 4, di.x, di.y, di.width, di.height);
        else gr_render_display(centre, int(row) * 4, di.x, di.y, di.width, di.height);
    }
    apply_screen_table(s_sw.pixels, row * rows);
    out->pixels = s_sw.pixels;
    out->width = pw * k;
    out->height = di.height * k;
    out->pillarbox = false;
    return true;
}

}  // namespace

extern "C" {

SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags) {
    if (!window) return nullptr;
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, 0);
    if (r && flags >= 2) SDL_RenderSetVSync(r, 1);
    return r;
}

bool ensure_sdl_pixel_buf_capacity(size_t pixels) {
    if (s_sw.capacity >= pixels) return true;
    void* p = std::realloc(s_sw.pixels, pixels * sizeof(uint32_t));
    if (!p) {
        PSX_E(MAIN, "failed to allocate %zu present pixels\n", pixels);
        return false;
    }
    s_sw.pixels = static_cast<uint32_t*>(p);
    s_sw.capacity = pixels;
    return true;
}

int ensure_sdl_present_texture(int width, int height) {
    if (!sdl_renderer) return -1;
    if (sdl_texture && s_sw.texture_w >= width && s_sw.texture_h >= height) return 0;
    const int w = std::max(s_sw.texture_w, width), h = std::max(s_sw.texture_h, height);
    SDL_Texture* t = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!t) {
        PSX_E(MAIN, "SDL_CreateTexture %dx%d failed: %s\n", w, h, SDL_GetError());
        return -1;
    }
    SDL_SetTextureScaleMode(t, g_video_aa ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    s_sw.scale_linear = g_video_aa ? 1 : 0;
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    sdl_texture = t;
    s_sw.texture_w = w;
    s_sw.texture_h = h;
    s_sw.shown_w = s_sw.shown_h = s_sw.pad_w = s_sw.pad_h = 0;
    return 0;
}

int ensure_sw_sdl_present(void) {
    if (!sdl_window) return -1;
    if (!sdl_renderer) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        const int flags = 1 + 2 * (present_effective_swap_interval() != 0);
        sdl_renderer = psx_sdl_create_renderer(sdl_window, flags);
        if (!sdl_renderer) sdl_renderer = psx_sdl_create_renderer(sdl_window, flags);
        if (!sdl_renderer) {
            PSX_E(MAIN, "SDL_CreateRenderer failed: %s\n", SDL_GetError());
            return -1;
        }
    }
    if (s_sw.logical_for != sdl_renderer) set_logical_size();
    const int k = logical_scale();
    if (!sdl_texture && ensure_sdl_present_texture(640 * k, 576 * k) != 0) return -1;
    if (!s_sw.pixels) {
        const int k2 = std::min(k, 4);
        if (!ensure_sdl_pixel_buf_capacity(size_t(k2) * k2 * 368640)) return -1;
    }
    return 0;
}

void software_present_with_telemetry(SDL_Renderer* renderer) {
    char path[kShotPathMax];
    if (present_shot_take(path, sizeof path)) present_shot_done(write_target_png(renderer, path) ? 1 : 0);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    psx_video_telemetry_compose(1, logical_scale(), 0, 0, w, h, 0, 0);
    latency_ring_mark(2);
    SDL_RenderPresent(renderer);
    latency_ring_mark(3);
    psx_video_telemetry_present(1);
}

void present_sw_shutdown(void) {
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    sdl_texture = nullptr;
    sdl_renderer = nullptr;
    std::free(s_sw.pixels);
    s_sw = SwPresent{};
}

void present_session_reset(void) {
    present_gl_reset();
    s_sw.hold_valid = false;
    s_sw.shown_w = s_sw.shown_h = 0;
    s_sw.redraw = true;
}

int present_shot_request(const char* path) {
    if (!path || !*path || g_headless || g_vk_active) return 0;
    // A path that does not fit would name another file: refuse it rather than cut it.
    if (std::strlen(path) >= kShotPathMax) return 0;
    std::lock_guard<std::mutex> lock(s_shot.mtx);
    std::snprintf(s_shot.path, sizeof s_shot.path, "%s", path);
    s_shot.pending = true;
    return 1;
}

int psx_video_telemetry_capture(const char* path) { return present_shot_request(path); }

int present_shot_take(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_shot.mtx);
    if (!s_shot.pending) return 0;
    if (std::strlen(s_shot.path) >= size_t(size)) return 0;  // the caller's buffer is too small: keep it pending
    std::snprintf(buffer, size_t(size), "%s", s_shot.path);
    s_shot.pending = false;
    return 1;
}

void present_shot_done(int ok) {
    s_shot.ok.store(ok ? 1 : 0);
    s_shot.seq.fetch_add(1);
}

uint32_t present_shot_seq(void) { return s_shot.seq.load(); }
int present_shot_ok(void) { return s_shot.ok.load(); }

}  // extern "C"

PsxPresentRect present_sw_destination(int logical_w, int scale, bool pillarbox, int present_height) {
    const int L = scale < 1 ? 1 : scale;
    PsxPresentRect d{};
    d.w = pillarbox ? 640 * L : logical_w;
    d.x = (logical_w - d.w) / 2;
    d.y = 0;
    d.h = 480 * L;
    if (pillarbox && present_height >= 1 && present_height <= 239) {
        d.h = std::max(1, 480 * L * present_height / 240);
        d.y = (480 * L - d.h) / 2;
    }
    return d;
}

bool present_scan_display(PsxScanout* out) {
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    *out = PsxScanout{};
    out->depth24 = di.depth24 != 0;
    out->pillarbox = true;  // 4:3 inside the logical width
    if (di.disabled || di.width <= 0 || di.height <= 0) {
        out->blank = true;
        return true;
    }
    if (!di.depth24 && scan_native_wide(di, out)) return true;
    const int h = (di.depth24 && di.full_height > 0) ? di.full_height : di.height;
    const int rows = std::max(h, di.height);
    if (!ensure_sdl_pixel_buf_capacity(size_t(di.width) * size_t(rows))) return false;
    if (di.depth24) {
        // The 24-bit picture in its whole visible frame, with its trailing columns black.
        gpu_depth24_stage_scanout(&di, s_sw.pixels, di.width, g_video_depth24_trailing_margin);
        out->pixels = s_sw.pixels;
        out->width = di.width;
        out->height = h;
        return true;
    }
    // A screen kind's colours come from the GPU's own readout, pixel by pixel.
    if (gpu_screen_kind() != 0) {
        for (int y = 0; y < di.height; y++) {
            uint32_t* row = s_sw.pixels + size_t(y) * size_t(di.width);
            for (int x = 0; x < di.width; x++) row[x] = gpu_display_pixel_argb(&di, x, y);
        }
    } else if (const int k = gr_backend_is_software() ? std::clamp(gr_scale(), 1, 4) : 1; k > 1) {
        // Drawn at the internal scale: the renderer's own surface, wrapping as the display does.
        if (!ensure_sdl_pixel_buf_capacity(size_t(di.width) * size_t(di.height) * size_t(k * k))) return false;
        if (gr_render_display_hires(s_sw.pixels, di.width * k * 4, di.x, di.y, di.width, di.height) <= 0) return false;
        out->pixels = s_sw.pixels;
        out->width = di.width * k;
        out->height = di.height * k;
        return true;
    } else {
        // 15-bit on a raw screen: straight from VRAM rows, wrapping as the display
        // does; the same colours as the GPU's own readout, without a call per pixel.
        const uint16_t* vram = gpu_get_vram();
        const int x0 = di.x & 0x3FF, first = std::min(di.width, 1024 - x0);
        for (int y = 0; y < di.height; y++) {
            const uint16_t* src = vram + (size_t((di.y + y) & 0x1FF) << 10);
            uint32_t* row = s_sw.pixels + size_t(y) * size_t(di.width);
            convert_555_row(src + x0, row, first);
            convert_555_row(src, row + first, di.width - first);  // the part past VRAM's right edge
        }
    }
    out->pixels = s_sw.pixels;
    out->width = di.width;
    out->height = di.height;
    return true;
}

// The scanline switch on the software path: the lower half of every display line
// darkened by the strength, over the copied picture.
static void draw_sw_scanlines(const SDL_Rect& dst, int lines) {
    if (!g_video_scanlines || lines <= 0 || dst.h <= 0 || g_video_scanline_strength <= 0.0f) return;
    static std::vector<SDL_Rect> rects;
    rects.clear();
    const int64_t rows = dst.h < lines * 2 ? dst.h / 2 : lines;  // a picture not scaled up darkens every other row
    const int64_t span = dst.h < lines * 2 ? 2 : 0;
    for (int64_t r = 0; r < rows; ++r) {
        const int y0 = span ? int(2 * r + 1) : int((2 * r + 1) * dst.h / (2 * lines));
        const int y1 = span ? y0 + 1 : int((r + 1) * dst.h / lines);
        if (y1 > y0) rects.push_back(SDL_Rect{dst.x, dst.y + y0, dst.w, y1 - y0});
    }
    SDL_SetRenderDrawBlendMode(sdl_renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, Uint8(std::min(1.0f, g_video_scanline_strength) * 255.0f + 0.5f));
    SDL_RenderFillRects(sdl_renderer, rects.data(), int(rects.size()));
    SDL_SetRenderDrawBlendMode(sdl_renderer, SDL_BLENDMODE_NONE);
}

bool present_sw_frame(const PsxScanout& scan) {
    if ((!sdl_renderer || !sdl_texture) && ensure_sw_sdl_present() != 0) return false;
    const int W = std::max(scan.width, 1), H = std::max(scan.height, 1);
    if (ensure_sdl_present_texture(W, H) != 0) return false;
    gpu_timeline_note(PSX_GTL_PRESENT, PSX_GTL_PRESENT_SOFTWARE, W | H << 16);
    const int L = logical_scale();
    const PsxPresentRect d = present_sw_destination(g_logical_w, L, scan.pillarbox, scan.height);
    const size_t n = size_t(W) * size_t(H);
    const bool unchanged = s_sw.shown_w == W && s_sw.shown_h == H && s_sw.shown.size() >= n && scan.pixels &&
        std::memcmp(s_sw.shown.data(), scan.pixels, n * sizeof(uint32_t)) == 0;
    const uint64_t now = SDL_GetTicks64();
    const bool same_place =
        d.x == s_sw.shown_dst.x && d.y == s_sw.shown_dst.y && d.w == s_sw.shown_dst.w && d.h == s_sw.shown_dst.h;
    if (unchanged && same_place && !s_sw.redraw && !present_shot_pending() && !present_host::osd_needs_present() &&
        now - s_sw.presented_ms < kRefreshMs)
        return true;
    SDL_Rect up{0, 0, W, H};
    if (!unchanged) {
        SDL_UpdateTexture(sdl_texture, &up, scan.pixels, W * 4);
        s_sw.shown.assign(scan.pixels, scan.pixels + n);
        s_sw.shown_w = W;
        s_sw.shown_h = H;
    }
    if (H < 576 * L && (s_sw.pad_w != W || s_sw.pad_h != H)) {
        // Linear filtering must never read stale rows below the picture.
        s_sw.pad_row.assign(size_t(W), 0xFF000000u);
        SDL_Rect pad{0, H, W, 1};
        SDL_UpdateTexture(sdl_texture, &pad, s_sw.pad_row.data(), W * 4);
        s_sw.pad_w = W;
        s_sw.pad_h = H;
    }
    const int linear = (scan.depth24 || !g_video_aa) ? 0 : 1;
    if (linear != s_sw.scale_linear) {
        SDL_SetTextureScaleMode(sdl_texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        s_sw.scale_linear = linear;
    }
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    SDL_Rect dst{d.x, d.y, d.w, d.h};
    SDL_RenderCopy(sdl_renderer, sdl_texture, &up, &dst);
    draw_sw_scanlines(dst, H);
    s_sw.hold_src = up;
    s_sw.hold_dst = dst;
    s_sw.hold_valid = true;
    s_sw.shown_dst = d;
    s_sw.redraw = false;
    s_sw.presented_ms = now;
    ++s_sw.presents;
    present_host::osd_draw_sdl(sdl_renderer);
    const uint64_t t0 = SDL_GetTicks64();
    software_present_with_telemetry(sdl_renderer);
    if (SDL_GetTicks64() - t0 >= 251 && !psx_present_vsync_disabled() && psx_present_note_slow() >= 3) {
        if (SDL_RenderSetVSync(sdl_renderer, 0) == 0) psx_present_disable_vsync();
    }
    return true;
}

void present_sw_invalidate(void) { s_sw.redraw = true; }

void present_sw_hold_redraw(void) {
    if (ensure_sw_sdl_present() != 0) return;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    if (s_sw.hold_valid) {
        SDL_RenderCopy(sdl_renderer, sdl_texture, &s_sw.hold_src, &s_sw.hold_dst);
        draw_sw_scanlines(s_sw.hold_dst, s_sw.hold_src.h);
    }
    present_host::osd_draw_sdl(sdl_renderer);
    software_present_with_telemetry(sdl_renderer);
    s_sw.redraw = true;  // the next game frame is drawn whatever it holds
}

uint64_t present_sw_presents(void) { return s_sw.presents; }

void present_sw_blank(void) {
    if (ensure_sw_sdl_present() != 0) return;
    s_sw.redraw = true;  // the picture that comes back is drawn again
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    present_host::osd_draw_sdl(sdl_renderer);
    software_present_with_telemetry(sdl_renderer);
}
