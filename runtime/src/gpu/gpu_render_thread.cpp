// The render thread for a GPU renderer: a recording table that writes each
// backend call into the render ring, the replay that runs them on the render
// thread, and the frame boundary. Calls that read VRAM or answer with a value
// take the render thread (the hold) and run directly; the hold lasts until
// the next frame boundary. While the render thread runs the renderer draws
// into a private copy of VRAM, so the emulation thread's writes into the
// public buffer never race with replayed transfers; at each release the
// public buffer is copied into it.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/render_ring.h"
#include "psx_gpu.h"

namespace {

// Operation numbers are the slot numbers of the backend table.
enum Op : uint16_t {
    kSetScale = 2, kSetSemi = 6, kSetPrecise = 10, kSetPerspective = 11, kSetDither = 12, kSetDepth = 41,
    kSetPolygonRect = 46, kSetMask = 7, kSetWindow = 8, kSetModulation = 9, kFill = 13, kCopy = 14,
    kFlatTri = 15, kGouraudTri = 16, kTexTri = 17, kShadedTexTri = 18, kFlatRect = 19, kTexRect = 20,
    kTexRectScaled = 21, kLine = 22, kShadedLine = 23, kTransferIn = 28, kSetDrawArea = 30, kSetDrawOffset = 32,
    kHdTextureNote = 42, kUploadSource = 47,
    // Not a table slot: a triangle in homogeneous form with its arguments.
    kProjectedTri = 60,
    // Not a table slot: the frame boundary as the frame-cost measurement sees it.
    kFrameCost = 61,
};

struct ProjectedRecord {
    double v[24];
    uint32_t page, clut_x, clut_y;
    int32_t raw, semi, perspective;
};
static_assert(sizeof(ProjectedRecord) == 216);

struct RenderThread {
    GrGlHooks hooks{};
    bool requested = false, tried = false;
    int frames_ahead = 2;
    std::vector<uint16_t> priv;
    uint16_t* pub = nullptr;
    // Blocks (16x16) the render thread may have drawn since the CPU copy last
    // caught up; a transfer opening over a clean area needs no hold.
    uint64_t maybe_drawn[32] = {};
    FILE* hash_log = nullptr;
    int hash_log_read = 0;
    uint64_t frame = 0;
};
RenderThread s_rt;

const GpuRendererBackend* T() { return s_rt.hooks.table; }

void mark(int x0, int y0, int x1, int y1) {
    x0 = x0 < 0 ? 0 : x0, y0 = y0 < 0 ? 0 : y0, x1 = x1 > 1023 ? 1023 : x1, y1 = y1 > 511 ? 511 : y1;
    if (x0 > x1 || y0 > y1) return;
    const int b0 = x0 >> 4, b1 = x1 >> 4;
    const uint64_t bits = (b1 - b0 >= 63) ? ~0ull : (((2ull << (b1 - b0)) - 1) << b0);
    for (int b = y0 >> 4; b <= (y1 >> 4); b++) s_rt.maybe_drawn[b] |= bits;
}

bool maybe_drawn(int x, int y, int w, int h) {
    x &= 1023, y &= 511;
    if (x + w > 1024 || y + h > 512) return true;
    const int b0 = x >> 4, b1 = (x + w - 1) >> 4;
    const uint64_t bits = (b1 - b0 >= 63) ? ~0ull : (((2ull << (b1 - b0)) - 1) << b0);
    for (int b = y >> 4; b <= ((y + h - 1) >> 4); b++)
        if (s_rt.maybe_drawn[b] & bits) return true;
    return false;
}

// The renderer brought the CPU copy up to date over this rectangle (whole
// blocks, as it reads them back).
void caught_up(int x, int y, int w, int h) {
    x &= 1023, y &= 511;
    if (w <= 0 || h <= 0) return;
    if (x + w > 1024 || y + h > 512) {
        if (w >= 1024 && h >= 512) std::memset(s_rt.maybe_drawn, 0, sizeof s_rt.maybe_drawn);
        return;
    }
    const int b0 = x >> 4, b1 = (x + w - 1) >> 4;
    const uint64_t bits = (b1 - b0 >= 63) ? ~0ull : (((2ull << (b1 - b0)) - 1) << b0);
    for (int b = y >> 4; b <= ((y + h - 1) >> 4); b++) s_rt.maybe_drawn[b] &= ~bits;
}

void mark_tri(int x0, int y0, int x1, int y1, int x2, int y2) {
    mark(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}), std::max({y0, y1, y2}));
}

// Takes the render thread: the renderer runs on this thread, on the public
// buffer, until the next frame boundary.
void take(const char* label) {
    if (!rt_running() || rt_held() || rt_on_render_thread()) return;
    rt_acquire(label);
    if (s_rt.hooks.rebind_vram) s_rt.hooks.rebind_vram(s_rt.pub);
}

// A displayed 24-bit frame is scanned out of the CPU copy, so while it shows
// the emulation thread renders itself.
bool recording() {
    if (!rt_running() || rt_held() || rt_on_render_thread()) return false;
    if (gpu_display_is_depth24()) {
        take("depth24");
        return false;
    }
    return true;
}

// Whether rendering may run threaded: the GL renderer is the backend, no
// 24-bit frame is displayed and the renderer is in no mode that draws on the
// CPU side.
bool threaded_allowed() {
    if (gr_backend() != 1 || !s_rt.hooks.table || gpu_display_is_depth24()) return false;
    return !s_rt.hooks.threaded_allowed || s_rt.hooks.threaded_allowed();
}

template <typename... A>
bool rec(uint16_t op, A... a) {
    const int32_t w[] = {int32_t(a)...};
    void* p = rt_cmd_begin(op, 0, sizeof w);
    if (!p) return false;
    std::memcpy(p, w, sizeof w);
    rt_cmd_commit();
    return true;
}

// Records the call, or runs it here when the render thread is held (or the
// record does not fit).
#define RT_CALL(op, fn, ...)                    \
    do {                                        \
        if (recording() && rec(op, __VA_ARGS__)) return; \
        take("oversize");                       \
        T()->fn(__VA_ARGS__);                   \
    } while (0)

// Runs the call here after taking the render thread.
#define RT_DIRECT(label, fn, ...) \
    do {                          \
        take(label);              \
        return T()->fn(__VA_ARGS__); \
    } while (0)

void rtb_init(uint16_t* vram) { RT_DIRECT("init", init, vram); }
void rtb_set_scale(int s) { RT_CALL(kSetScale, set_scale, s); }
int rtb_scale(void) { return T()->scale(); }
int rtb_set_texture_filter(int en) { RT_DIRECT("set_texture_filter", set_texture_filter, en); }
int rtb_texture_filter(void) { return T()->texture_filter(); }
void rtb_set_semi(int en, int mode) { RT_CALL(kSetSemi, set_semi_transparency, en, mode); }
void rtb_set_mask(int set, int check) { RT_CALL(kSetMask, set_mask_bits, set, check); }
void rtb_set_window(uint32_t w) { RT_CALL(kSetWindow, set_texture_window, w); }
void rtb_set_modulation(int r, int g, int b, int raw) { RT_CALL(kSetModulation, set_color_modulation, r, g, b, raw); }
void rtb_set_precise(int en, int x0, int y0, int x1, int y1, int x2, int y2) {
    if (T()->set_precise_triangle) RT_CALL(kSetPrecise, set_precise_triangle, en, x0, y0, x1, y1, x2, y2);
}
// Float arguments travel as their bit patterns.
int32_t fbits(float f) { return std::bit_cast<int32_t>(f); }
float bitsf(int32_t i) { return std::bit_cast<float>(i); }
void rtb_set_perspective(int en, float q0, float q1, float q2) {
    if (!T()->set_perspective_triangle) return;
    if (recording() && rec(kSetPerspective, en, fbits(q0), fbits(q1), fbits(q2))) return;
    take("oversize");
    T()->set_perspective_triangle(en, q0, q1, q2);
}
void rtb_set_depth(int mode, float z0, float z1, float z2) {
    if (!T()->set_depth_triangle) return;
    if (recording() && rec(kSetDepth, mode, fbits(z0), fbits(z1), fbits(z2))) return;
    take("oversize");
    T()->set_depth_triangle(mode, z0, z1, z2);
}
void rtb_set_dither(int en) {
    if (T()->set_dither) RT_CALL(kSetDither, set_dither, en != 0 ? 1 : 0);
}
void rtb_set_polygon_rect(int flag) {
    if (T()->set_polygon_rect) RT_CALL(kSetPolygonRect, set_polygon_rect, flag != 0 ? 1 : 0);
}
void rtb_fill(int x, int y, int w, int h, uint16_t c) {
    mark(x & 1023, y & 511, (x & 1023) + w - 1, (y & 511) + h - 1);
    if (((x & 1023) + w > 1024) || ((y & 511) + h > 512)) mark(0, 0, 1023, 511);
    RT_CALL(kFill, fill_rect, x, y, w, h, c);
}
void rtb_copy(int sx, int sy, int dx, int dy, int w, int h) {
    mark(dx & 1023, dy & 511, (dx & 1023) + w - 1, (dy & 511) + h - 1);
    if (((dx & 1023) + w > 1024) || ((dy & 511) + h > 512)) mark(0, 0, 1023, 511);
    RT_CALL(kCopy, copy_rect, sx, sy, dx, dy, w, h);
}
void rtb_flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    mark_tri(x0, y0, x1, y1, x2, y2);
    RT_CALL(kFlatTri, draw_flat_triangle, x0, y0, x1, y1, x2, y2, c);
}
void rtb_gouraud_tri(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    mark_tri(x0, y0, x1, y1, x2, y2);
    RT_CALL(kGouraudTri, draw_gouraud_triangle, x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void rtb_tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                 uint16_t cx, uint16_t cy, uint16_t page) {
    mark_tri(x0, y0, x1, y1, x2, y2);
    RT_CALL(kTexTri, draw_textured_triangle, x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
}
void rtb_shaded_tex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1,
                        int x2, int y2, int u2, int v2, uint32_t c2, uint16_t cx, uint16_t cy, uint16_t page,
                        int raw) {
    mark_tri(x0, y0, x1, y1, x2, y2);
    RT_CALL(kShadedTexTri, draw_shaded_textured_triangle, x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
            c2, cx, cy, page, raw);
}
void rtb_flat_rect(int x, int y, int w, int h, uint16_t c) {
    mark(x, y, x + w - 1, y + h - 1);
    RT_CALL(kFlatRect, draw_flat_rect, x, y, w, h, c);
}
void rtb_tex_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t page) {
    mark(x, y, x + w - 1, y + h - 1);
    RT_CALL(kTexRect, draw_textured_rect, x, y, w, h, u, v, cx, cy, page);
}
void rtb_tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx, uint16_t cy,
                         uint16_t page) {
    mark(x, y, x + w - 1, y + h - 1);
    RT_CALL(kTexRectScaled, draw_textured_rect_scaled, x, y, w, h, u0, v0, u1, v1, cx, cy, page);
}
void rtb_line(int x0, int y0, int x1, int y1, uint16_t c) {
    mark(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    RT_CALL(kLine, draw_line, x0, y0, x1, y1, c);
}
void rtb_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    mark(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    RT_CALL(kShadedLine, draw_shaded_line, x0, y0, c0, x1, y1, c1);
}
int rtb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    RT_DIRECT("render_display", render_display, dst, pitch, x, y, w, h);
}
int rtb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    RT_DIRECT("render_display_hires", render_display_hires, dst, pitch, x, y, w, h);
}
void rtb_vram_write(int x, int y, uint16_t p) { RT_DIRECT("vram_write", vram_write, x, y, p); }
uint16_t rtb_vram_read(int x, int y) { RT_DIRECT("vram_read", vram_read, x, y); }
void rtb_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (recording() && w > 0 && h > 0 && src) {
        const uint32_t bytes = 16 + uint32_t(w) * uint32_t(h) * 2;
        if (int32_t* p = static_cast<int32_t*>(rt_cmd_begin(kTransferIn, 0, bytes))) {
            p[0] = x, p[1] = y, p[2] = w, p[3] = h;
            std::memcpy(p + 4, src, size_t(w) * size_t(h) * 2);
            rt_cmd_commit();
            return;
        }
    }
    take("transfer_in");
    T()->vram_transfer_in(x, y, w, h, src);
}
void rtb_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    take("transfer_out");
    T()->vram_transfer_out(x, y, w, h, dst);
    caught_up(x, y, w, h);
}
void rtb_set_draw_area(int l, int t, int r, int b) { RT_CALL(kSetDrawArea, set_draw_area, l, t, r, b); }
void rtb_get_draw_area(int* l, int* t, int* r, int* b) { RT_DIRECT("get_draw_area", get_draw_area, l, t, r, b); }
void rtb_set_draw_offset(int x, int y) { RT_CALL(kSetDrawOffset, set_draw_offset, x, y); }
// The HD texture hooks run where the backend runs, in the recorded order.
void rtb_hd_note(int kind, int x, int y, int w, int h, int sx, int sy) {
    if (recording() && rec(kHdTextureNote, kind, x, y, w, h, sx, sy)) return;
    take("oversize");
    gr_hd_texture_run_note(kind, x, y, w, h, sx, sy);
}
// The kind of the next transfer, kept in order with the transfers.
void rtb_upload_source(int kind) {
    if (T()->vram_upload_source) RT_CALL(kUploadSource, vram_upload_source, kind);
}
void rtb_upload_begin(int x, int y, int w, int h) {
    if (!maybe_drawn(x, y, w, h)) return;
    take("upload_begin");
    if (T()->vram_upload_begin) T()->vram_upload_begin(x, y, w, h);
    caught_up(x, y, w, h);
}

const GpuRendererBackend GL_RT_BACKEND = {
    "opengl-render-thread",
    rtb_init, rtb_set_scale, rtb_scale, rtb_set_texture_filter, rtb_texture_filter, rtb_set_semi, rtb_set_mask,
    rtb_set_window, rtb_set_modulation,
    rtb_set_precise, rtb_set_perspective, rtb_set_dither,
    rtb_fill, rtb_copy, rtb_flat_tri, rtb_gouraud_tri, rtb_tex_tri, rtb_shaded_tex_tri, rtb_flat_rect, rtb_tex_rect,
    rtb_tex_rect_scaled, rtb_line, rtb_shaded_line, rtb_render_display, rtb_render_display_hires, rtb_vram_write,
    rtb_vram_read, rtb_transfer_in, rtb_transfer_out, rtb_set_draw_area, rtb_get_draw_area, rtb_set_draw_offset,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // wide surfaces 33-40
    rtb_set_depth, rtb_hd_note, nullptr, nullptr, nullptr, rtb_set_polygon_rect, rtb_upload_source,  // 41-47
    rtb_upload_begin,
};

// The replay: one recorded call, on the render thread.
void rth_exec(void*, const RenderRecordHeader* h, const void* payload) {
    const int32_t* w = static_cast<const int32_t*>(payload);
    const GpuRendererBackend* t = T();
    const auto u16 = [&](int i) { return uint16_t(w[i]); };
    if (s_rt.hooks.frame_cost) {
        if (h->op == kFrameCost) {
            s_rt.hooks.frame_cost(GR_COST_BOUNDARY);
            return;
        }
        s_rt.hooks.frame_cost(GR_COST_RECORD);
    }
    switch (h->op) {
        case kSetScale: t->set_scale(w[0]); break;
        case kSetSemi: t->set_semi_transparency(w[0], w[1]); break;
        case kSetMask: t->set_mask_bits(w[0], w[1]); break;
        case kSetWindow: t->set_texture_window(uint32_t(w[0])); break;
        case kSetModulation: t->set_color_modulation(w[0], w[1], w[2], w[3]); break;
        case kSetPrecise: t->set_precise_triangle(w[0], w[1], w[2], w[3], w[4], w[5], w[6]); break;
        case kSetPerspective: t->set_perspective_triangle(w[0], bitsf(w[1]), bitsf(w[2]), bitsf(w[3])); break;
        case kSetDepth: t->set_depth_triangle(w[0], bitsf(w[1]), bitsf(w[2]), bitsf(w[3])); break;
        case kSetDither: t->set_dither(w[0]); break;
        case kSetPolygonRect: t->set_polygon_rect(w[0]); break;
        case kUploadSource:
            if (t->vram_upload_source) t->vram_upload_source(w[0]);
            break;
        case kFill: t->fill_rect(w[0], w[1], w[2], w[3], u16(4)); break;
        case kCopy: t->copy_rect(w[0], w[1], w[2], w[3], w[4], w[5]); break;
        case kFlatTri: t->draw_flat_triangle(w[0], w[1], w[2], w[3], w[4], w[5], u16(6)); break;
        case kGouraudTri:
            t->draw_gouraud_triangle(w[0], w[1], u16(2), w[3], w[4], u16(5), w[6], w[7], u16(8));
            break;
        case kTexTri:
            t->draw_textured_triangle(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11],
                                      u16(12), u16(13), u16(14));
            break;
        case kShadedTexTri:
            t->draw_shaded_textured_triangle(w[0], w[1], w[2], w[3], uint32_t(w[4]), w[5], w[6], w[7], w[8],
                                             uint32_t(w[9]), w[10], w[11], w[12], w[13], uint32_t(w[14]), u16(15),
                                             u16(16), u16(17), w[18]);
            break;
        case kFlatRect: t->draw_flat_rect(w[0], w[1], w[2], w[3], u16(4)); break;
        case kTexRect: t->draw_textured_rect(w[0], w[1], w[2], w[3], w[4], w[5], u16(6), u16(7), u16(8)); break;
        case kTexRectScaled:
            t->draw_textured_rect_scaled(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], u16(8), u16(9), u16(10));
            break;
        case kLine: t->draw_line(w[0], w[1], w[2], w[3], u16(4)); break;
        case kShadedLine: t->draw_shaded_line(w[0], w[1], u16(2), w[3], w[4], u16(5)); break;
        case kTransferIn:
            t->vram_transfer_in(w[0], w[1], w[2], w[3], reinterpret_cast<const uint16_t*>(w + 4));
            break;
        case kSetDrawArea: t->set_draw_area(w[0], w[1], w[2], w[3]); break;
        case kSetDrawOffset: t->set_draw_offset(w[0], w[1]); break;
        case kHdTextureNote: gr_hd_texture_run_note(w[0], w[1], w[2], w[3], w[4], w[5], w[6]); break;
        case kProjectedTri: {
            const auto* r = static_cast<const ProjectedRecord*>(payload);
            if (s_rt.hooks.draw_projected)
                s_rt.hooks.draw_projected(r->v, uint16_t(r->page), uint16_t(r->clut_x), uint16_t(r->clut_y), r->raw,
                                          r->semi, r->perspective);
            break;
        }
        default:
            if (s_rt.hooks.exec_other) s_rt.hooks.exec_other(h->op, payload);
            break;
    }
}

void rth_context(void*, int acquire) {
    if (!acquire && s_rt.hooks.frame_cost && rt_on_render_thread()) s_rt.hooks.frame_cost(GR_COST_CONTEXT_AWAY);
    if (s_rt.hooks.make_current) s_rt.hooks.make_current(acquire);
}

// The presenter's in-between pictures, set whenever it comes.
std::atomic<uint64_t (*)(void*, uint64_t)> s_tick{nullptr};

uint64_t rth_tick(void* user, uint64_t now) {
    const auto tick = s_tick.load();
    return tick ? tick(user, now) : 0;
}

// Private copy := public buffer, and the renderer draws into it.
void bind_private(void) {
    std::memcpy(s_rt.priv.data(), s_rt.pub, 1024 * 512 * 2);
    if (s_rt.hooks.rebind_vram) s_rt.hooks.rebind_vram(s_rt.priv.data());
}

// PSX_GL_VRAM_HASH_LOG: one line per frame, "frame N hash", of the whole
// VRAM as the renderer has it; a check that threaded and direct rendering
// agree.
void hash_frame(void) {
    if (!s_rt.hash_log_read) {
        s_rt.hash_log_read = 1;
        const char* p = std::getenv("PSX_GL_VRAM_HASH_LOG");
        if (p && *p) {
            s_rt.hash_log = std::fopen(p, "w");
            if (!s_rt.hash_log) std::printf("psxvantro: PSX_GL_VRAM_HASH_LOG=%s cannot be written\n", p);
        }
    }
    if (!s_rt.hash_log || gr_backend() != 1) return;
    static std::vector<uint16_t> tmp(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, tmp.data());
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint16_t v : tmp) {
        h = (h ^ (v & 0xFF)) * 0x100000001b3ull;
        h = (h ^ (v >> 8)) * 0x100000001b3ull;
    }
    std::fprintf(s_rt.hash_log, "frame %llu %016llx\n", static_cast<unsigned long long>(s_rt.frame),
                 static_cast<unsigned long long>(h));
    std::fflush(s_rt.hash_log);
}

}  // namespace

extern "C" {

void gr_set_render_tick(uint64_t (*tick)(void* user, uint64_t now_ns)) { s_tick.store(tick); }

void gr_register_gl_hooks(const GrGlHooks* hooks) {
    if (hooks) s_rt.hooks = *hooks;
    else s_rt.hooks = GrGlHooks{};
}

int gr_gl_pgxp_render_wanted(void) { return s_rt.hooks.pgxp_render_wanted ? s_rt.hooks.pgxp_render_wanted() : 0; }
int gr_gl_pgxp_depth(void) { return s_rt.hooks.pgxp_depth ? s_rt.hooks.pgxp_depth() : 0; }
int gr_gl_projective_supported(int any_target) {
    return s_rt.hooks.projective_supported ? s_rt.hooks.projective_supported(any_target) : 0;
}

void gr_gl_draw_projected_triangle(const double* vertices, uint16_t page, uint16_t clut_x, uint16_t clut_y, int raw,
                                   int semi, int perspective) {
    if (!s_rt.hooks.draw_projected || !vertices) return;
    if (recording()) {
        // The pieces are clipped to the drawing area (widened only with a wide
        // target, which the threaded renderer has not).
        mark(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
        if (void* p = rt_cmd_begin(kProjectedTri, 0, sizeof(ProjectedRecord))) {
            ProjectedRecord r{};
            std::memcpy(r.v, vertices, sizeof r.v);
            r.page = page, r.clut_x = clut_x, r.clut_y = clut_y;
            r.raw = raw, r.semi = semi, r.perspective = perspective;
            std::memcpy(p, &r, sizeof r);
            rt_cmd_commit();
            return;
        }
    }
    take("projected_oversize");
    s_rt.hooks.draw_projected(vertices, page, clut_x, clut_y, raw, semi, perspective);
}

void gr_render_thread_request(int on) { gr_render_thread_request_frames(on, s_rt.frames_ahead); }

void gr_render_thread_request_frames(int on, int frames_ahead) {
    s_rt.requested = on != 0;
    s_rt.tried = false;
    s_rt.frames_ahead = frames_ahead;
}

int gr_render_thread_requested(void) { return s_rt.requested ? 1 : 0; }

int gr_render_thread_start(void) { return gl_renderer_render_thread_start(s_rt.frames_ahead); }

int gl_renderer_render_thread_start(int frames_ahead) {
    if (rt_running()) return 1;
    if (!threaded_allowed() || !s_rt.hooks.make_current || !s_rt.hooks.rebind_vram) return 0;
    s_rt.pub = g_gpu.vram;
    s_rt.priv.assign(1024 * 512, 0);
    std::memset(s_rt.maybe_drawn, 0xFF, sizeof s_rt.maybe_drawn);
    bind_private();
    const int n = frames_ahead < 1 ? 1 : frames_ahead > 8 ? 8 : frames_ahead;
    RenderRingConfig cfg{32ull << 20, n, rth_exec, rth_context, nullptr, rth_tick};
    if (!rt_start(&cfg)) {
        s_rt.hooks.rebind_vram(s_rt.pub);
        std::printf("psxvantro: render thread could not start; rendering stays on the emulation thread\n");
        return 0;
    }
    gr_refresh_backend();
    std::printf("psxvantro: render thread started\n");
    return 1;
}

void gr_render_thread_stop(void) {
    if (!rt_running()) return;
    rt_stop();
    if (s_rt.hooks.rebind_vram) s_rt.hooks.rebind_vram(s_rt.pub);
    gr_refresh_backend();
}

int gr_render_thread_running(void) { return rt_running(); }
int gl_renderer_render_thread_active(void) { return rt_running(); }

// Once per vertical blank, on the emulation thread. A requested start is
// tried once, at the first boundary with the GL renderer in place.
void gr_render_thread_frame_boundary(void) {
    s_rt.frame++;
    hash_frame();
    if (!rt_running()) {
        if (s_rt.requested && !s_rt.tried && gr_backend() == 1) {
            s_rt.tried = true;
            if (gl_renderer_render_thread_start(s_rt.frames_ahead))
                std::printf("psxvantro: render thread on (OpenGL, %d frame(s) in flight)\n", s_rt.frames_ahead);
            else
                std::printf("psxvantro: render thread requested but not started (needs the OpenGL backend "
                            "without netplay, frame interpolation or a 24-bit display)\n");
            std::fflush(stdout);
        }
        return;
    }
    const bool allowed = threaded_allowed();
    if (rt_held() && allowed) {
        // Everything drawn was read back where it was asked for; whatever is
        // still dirty stays marked on the renderer's side.
        bind_private();
        rt_release();
    } else if (!rt_held() && !allowed) {
        take("ineligible");
    }
    if (!rt_held() && s_rt.hooks.frame_cost && s_rt.hooks.frame_cost(GR_COST_WANTED)) rec(kFrameCost, 0);
    rt_frame_end();
}

void gr_render_thread_take(const char* label) { take(label); }

const GpuRendererBackend* gr_render_thread_table(void) { return &GL_RT_BACKEND; }

}  // extern "C"
