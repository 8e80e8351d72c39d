// The recording table the forwarders call while the render thread runs:
// each drawing and state call is written into the render ring for the render
// thread to replay; calls that read VRAM or the display take the render
// thread (the hold) and run here; the scale, the drawing area and the
// native-wide targets are answered from mirrors kept as the records are
// written, so that asking never waits for the render thread.
#include <algorithm>
#include <bit>
#include <cstring>

#include "gpu/gpu_render_thread.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws_face.h"
#include "gpu/render_ring.h"
#include "psx_gpu.h"
#include "psx_ws_gpu.h"

namespace rth {

const GpuRendererBackend* T() { return s_rt.hooks.table; }

namespace {

uint64_t block_bits(int x0, int x1) {
    const int b0 = x0 >> 4, b1 = x1 >> 4;
    return (b1 - b0 >= 63) ? ~0ull : (((2ull << (b1 - b0)) - 1) << b0);
}

bool maybe_drawn(int x, int y, int w, int h) {
    x &= 1023, y &= 511;
    if (x + w > 1024 || y + h > 512) return true;
    const uint64_t bits = block_bits(x, x + w - 1);
    for (int b = y >> 4; b <= ((y + h - 1) >> 4); b++)
        if (s_rt.maybe_drawn[b] & bits) return true;
    return false;
}

void mark_tri(int x0, int y0, int x1, int y1, int x2, int y2) {
    mark(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}), std::max({y0, y1, y2}));
}

void count_hold(const char* label) {
    if (!label) label = "?";
    for (Hold& h : s_rt.holds) {
        if (!h.label) h.label = label;
        if (h.label == label || !std::strcmp(h.label, label)) {
            h.count++;
            return;
        }
    }
    s_rt.holds[std::size(s_rt.holds) - 1].count++;  // the last reason counts the rest too
}

// A call without arguments is recorded with one zero word.
template <typename... A>
bool rec_flags(uint16_t op, uint16_t flags, A... a) {
    if constexpr (sizeof...(A) == 0) {
        return rec_flags(op, flags, 0);
    } else {
        const int32_t w[] = {gr_word(a)...};
        void* p = rt_cmd_begin(op, flags, sizeof w);
        if (!p) return false;
        std::memcpy(p, w, sizeof w);
        rt_cmd_commit();
        return true;
    }
}

template <typename... A>
bool rec(uint16_t op, A... a) {
    return rec_flags(op, 0, a...);
}

// The widescreen layer's context goes ahead of the records that need it,
// whenever it changed while a native-wide width is configured.
void send_ws_context() {
    if (s_rt.m.wide.width <= 0) return;
    const int flat = g_gpu_ws_face.gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0;
    const int full = g_gpu_ws_face.gpu_ws_background_requires_full_composite() ? 1 : 0;
    if (flat == s_rt.ws_sent[0] && full == s_rt.ws_sent[1]) return;
    if (rec(kWideContext, flat, full)) s_rt.ws_sent[0] = flat, s_rt.ws_sent[1] = full;
}

// Whether the renderer has, or will make, a target for this frame buffer
// column: its own rule for a new one (a free slot, within the GPU's size
// limit; clears make none while the widescreen ablation is on).
bool wide_register(int base, bool clearing) {
    GrWideState& w = s_rt.m.wide;
    if (w.width <= 0 || (clearing && w.ablate == 1)) return false;
    for (int b : w.base)
        if (b == base) return true;
    if (w.max_dim > 0 && (w.width * w.scale > w.max_dim || 512 * w.scale > w.max_dim)) return false;
    for (int& b : w.base)
        if (b < 0) {
            b = base;
            return true;
        }
    return false;
}

void wide_forget_targets() {
    for (int& b : s_rt.m.wide.base) b = -1;
    s_rt.m.wide.current = 0;
}

}  // namespace

void mark(int x0, int y0, int x1, int y1) {
    x0 = x0 < 0 ? 0 : x0, y0 = y0 < 0 ? 0 : y0, x1 = x1 > 1023 ? 1023 : x1, y1 = y1 > 511 ? 511 : y1;
    if (x0 > x1 || y0 > y1) return;
    const uint64_t bits = block_bits(x0, x1);
    for (int b = y0 >> 4; b <= (y1 >> 4); b++) s_rt.maybe_drawn[b] |= bits;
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
    const uint64_t bits = block_bits(x, x + w - 1);
    for (int b = y >> 4; b <= ((y + h - 1) >> 4); b++) s_rt.maybe_drawn[b] &= ~bits;
}

void take(const char* label) {
    if (!rt_running() || rt_held() || rt_on_render_thread()) return;
    count_hold(label);
    rt_acquire(label);
    for (RenderThread::LastState& l : s_rt.last) l.valid = false;
    // The software rasteriser drew into the private copy alone; every write
    // of the emulation thread's own into the public buffer since the last
    // release was replayed there too (transfers run held).
    if (s_rt.sw) std::memcpy(s_rt.pub, s_rt.priv.data(), 1024 * 512 * 2);
    if (s_rt.hooks.rebind_vram) s_rt.hooks.rebind_vram(s_rt.pub);
}

void take_for_vram(const char* label) {
    if (s_rt.sw) take(label);
}

bool threaded() { return rt_running() && !rt_held() && !rt_on_render_thread(); }

// A displayed 24-bit frame is scanned out of the CPU copy, so while it shows
// the emulation thread renders itself.
bool recording() {
    if (!threaded()) return false;
    if (gpu_display_is_depth24()) {
        s_rt.d24_seen = true;
        take("depth24");
        return false;
    }
    send_ws_context();
    return true;
}

void mirror_from_renderer() {
    Mirror& m = s_rt.m;
    m.scale = T()->scale();
    T()->get_draw_area(&m.area[0], &m.area[1], &m.area[2], &m.area[3]);
    m.wide = GrWideState{};
    for (int& b : m.wide.base) b = -1;
    if (s_rt.hooks.wide_state) s_rt.hooks.wide_state(&m.wide);
}

// The verdicts exist only while the emulation thread decodes the command,
// so they travel with the record; untextured primitives need none.
uint16_t prim_tags(bool textured) {
    if (s_rt.m.wide.width <= 0 || !g_ws_bd_stretch_on) return 0;
    uint16_t f = 1;
    if (!textured) return f;
    if (g_ws_bd_phase_mode) f |= uint16_t((g_gpu_ws_face.psx_ws_prim_in_backdrop() & 3) << 2);
    else if (g_gpu_ws_face.psx_ws_prim_is_tagged()) f |= 2;
    return f;
}

}  // namespace rth

using namespace rth;

namespace {

// What a recorded call does besides its record: `before` runs whether it is
// recorded or not (it marks what may be drawn), `recorded` only when it is
// (it keeps the mirrors), and `flags` goes into the record's head.
struct NoHooks {
    static void before(auto...) {}
    static void recorded(auto...) {}
    static uint16_t flags() { return 0; }
    static bool repeated(auto...) { return false; }
};

// The software rasteriser's per-primitive state setters change nothing when
// given what they were last given: a repeat since the last record is not
// recorded again (a hold forgets what was recorded).
template <int Slot>
struct SameAsRecorded : NoHooks {
    static bool repeated(int a, int b, int c = 0, int d = 0) {
        if (!s_rt.sw) return false;
        RenderThread::LastState& l = s_rt.last[Slot];
        const bool same = l.valid && l.v[0] == a && l.v[1] == b && l.v[2] == c && l.v[3] == d;
        l = {true, {a, b, c, d}};
        return same;
    }
};
template <uint16_t Op>
struct Hooks : NoHooks {};

// Drawing records carry the widescreen verdicts on the primitive.
template <bool Textured>
struct Drawn : NoHooks {
    static uint16_t flags() { return prim_tags(Textured); }
};

void mark_wrapped(int x, int y, int w, int h) {
    mark(x & 1023, y & 511, (x & 1023) + w - 1, (y & 511) + h - 1);
    if (((x & 1023) + w > 1024) || ((y & 511) + h > 512)) mark(0, 0, 1023, 511);
}
void mark_rect(int x, int y, int w, int h) { mark(x, y, x + w - 1, y + h - 1); }
void mark_line(int x0, int y0, int x1, int y1) {
    mark(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

template <>
struct Hooks<Rec::set_semi_transparency> : SameAsRecorded<0> {};
template <>
struct Hooks<Rec::set_color_modulation> : SameAsRecorded<1> {};
template <>
struct Hooks<Rec::fill_rect> : NoHooks {
    static void before(int x, int y, int w, int h, uint16_t) { mark_wrapped(x, y, w, h); }
};
template <>
struct Hooks<Rec::copy_rect> : NoHooks {
    static void before(int, int, int dx, int dy, int w, int h) { mark_wrapped(dx, dy, w, h); }
};
template <>
struct Hooks<Rec::draw_flat_triangle> : Drawn<false> {
    static void before(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t) { mark_tri(x0, y0, x1, y1, x2, y2); }
};
template <>
struct Hooks<Rec::draw_gouraud_triangle> : Drawn<false> {
    static void before(int x0, int y0, uint32_t, int x1, int y1, uint32_t, int x2, int y2, uint32_t) {
        mark_tri(x0, y0, x1, y1, x2, y2);
    }
};
template <>
struct Hooks<Rec::draw_textured_triangle> : Drawn<true> {
    static void before(int x0, int y0, int, int, int x1, int y1, int, int, int x2, int y2, auto...) {
        mark_tri(x0, y0, x1, y1, x2, y2);
    }
};
template <>
struct Hooks<Rec::draw_shaded_textured_triangle> : Drawn<true> {
    static void before(int x0, int y0, int, int, uint32_t, int x1, int y1, int, int, uint32_t, int x2, int y2,
                       auto...) {
        mark_tri(x0, y0, x1, y1, x2, y2);
    }
};
template <>
struct Hooks<Rec::draw_flat_rect> : Drawn<false> {
    static void before(int x, int y, int w, int h, uint16_t) { mark_rect(x, y, w, h); }
};
template <>
struct Hooks<Rec::draw_textured_rect> : Drawn<true> {
    static void before(int x, int y, int w, int h, auto...) { mark_rect(x, y, w, h); }
};
template <>
struct Hooks<Rec::draw_textured_rect_scaled> : Drawn<true> {
    static void before(int x, int y, int w, int h, auto...) { mark_rect(x, y, w, h); }
};
template <>
struct Hooks<Rec::draw_line> : Drawn<false> {
    static void before(int x0, int y0, int x1, int y1, uint16_t) { mark_line(x0, y0, x1, y1); }
};
template <>
struct Hooks<Rec::draw_shaded_line> : Drawn<false> {
    static void before(int x0, int y0, uint32_t, int x1, int y1, uint32_t) { mark_line(x0, y0, x1, y1); }
};
template <>
struct Hooks<Rec::vram_write> : NoHooks {
    static void before(int x, int y, uint16_t) { mark(x & 1023, y & 511, x & 1023, y & 511); }
};
template <>
struct Hooks<Rec::set_draw_area> : NoHooks {
    static void recorded(int l, int t, int r, int b) {
        s_rt.m.area[0] = l, s_rt.m.area[1] = t, s_rt.m.area[2] = r, s_rt.m.area[3] = b;
    }
};

// Native-wide targets: the mirrors follow the renderer's own rules (a new
// width forgets every target).
template <>
struct Hooks<Rec::wide_configure> : NoHooks {
    static void recorded(int w, int off) {
        if (w <= 0 || w != s_rt.m.wide.width) wide_forget_targets();
        s_rt.m.wide.width = std::max(w, 0);
        s_rt.m.wide.offset = w > 0 ? std::max(off, 0) : 0;
    }
};
template <>
struct Hooks<Rec::wide_set_target> : NoHooks {
    static void recorded(int base) { s_rt.m.wide.current = wide_register(base, false) ? 1 : 0; }
};
template <>
struct Hooks<Rec::wide_disable_target> : NoHooks {
    static void recorded() { s_rt.m.wide.current = 0; }
};
template <>
struct Hooks<Rec::wide_clear> : NoHooks {
    static void recorded(int base, int, int, uint16_t) { wide_register(base, true); }
};
template <>
struct Hooks<Rec::wide_clear_margins> : NoHooks {
    static void recorded(int base, int, int, uint16_t, int) {
        if (s_rt.m.wide.offset > 0) wide_register(base, true);
    }
};

// Records the call, or runs it here when the render thread is held or the
// record does not fit. An empty optional slot is skipped.
template <uint16_t Op, auto Slot, bool Optional, typename... A>
void record(A... a) {
    if constexpr (Optional) {
        if (!(T()->*Slot)) return;
    }
    Hooks<Op>::before(a...);
    if (recording()) {
        if (Hooks<Op>::repeated(a...)) return;
        Hooks<Op>::recorded(a...);
        if (rec_flags(Op, Hooks<Op>::flags(), a...)) return;
        take("oversize");
    }
    (T()->*Slot)(a...);
}

// Runs the call here after taking the render thread.
template <auto Slot, bool Optional, typename... A>
auto hold(const char* label, A... a) {
    take(label);
    using R = decltype((T()->*Slot)(a...));
    if constexpr (Optional) {
        if (!(T()->*Slot)) return R();
    }
    return (T()->*Slot)(a...);
}

// The proxy's operations from the rt column: REC and HOLD are made here,
// RECX and OWN are written out below, NONE leaves the slot empty.
#define RTB_DEFINE_REC(name, R, params, args, need) \
    void rtb_##name params { record<Rec::name, &GpuRendererBackend::name, GR_OPTIONAL_##need> args; }
#define RTB_DEFINE_HOLD(name, R, params, args, need) \
    R rtb_##name params { return hold<&GpuRendererBackend::name, GR_OPTIONAL_##need>(#name GR_ARGS_TAIL args); }
#define RTB_DEFINE_RECX(...)
#define RTB_DEFINE_OWN(...)
#define RTB_DEFINE_NONE(...)
#define RTB_DEFINE(name, R, need, gr, rt, ring, grr, kind, params, args) RTB_DEFINE_##rt(name, R, params, args, need)
#define GR_ARGS_TAIL(...) __VA_OPT__(, ) __VA_ARGS__
GR_BACKEND_OPS(RTB_DEFINE)
#undef GR_ARGS_TAIL
#undef RTB_DEFINE
#undef RTB_DEFINE_NONE
#undef RTB_DEFINE_OWN
#undef RTB_DEFINE_RECX
#undef RTB_DEFINE_HOLD
#undef RTB_DEFINE_REC

int rtb_scale(void) { return threaded() ? s_rt.m.scale : T()->scale(); }
int rtb_texture_filter(void) { return T()->texture_filter(); }
void rtb_set_dither(int en) { record<Rec::set_dither, &GpuRendererBackend::set_dither, true>(en != 0 ? 1 : 0); }
void rtb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (recording() && w > 0 && h > 0 && src) {
        const uint32_t bytes = 16 + uint32_t(w) * uint32_t(h) * 2;
        if (int32_t* p = static_cast<int32_t*>(rt_cmd_begin(Rec::vram_transfer_in, 0, bytes))) {
            p[0] = x, p[1] = y, p[2] = w, p[3] = h;
            std::memcpy(p + 4, src, size_t(w) * size_t(h) * 2);
            rt_cmd_commit();
            return;
        }
    }
    take("transfer_in");
    T()->vram_transfer_in(x, y, w, h, src);
}
void rtb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    take("transfer_out");
    T()->vram_transfer_out(x, y, w, h, dst);
    caught_up(x, y, w, h);
}
void rtb_get_draw_area(int* l, int* t, int* r, int* b) {
    if (!threaded()) return T()->get_draw_area(l, t, r, b);
    if (l) *l = s_rt.m.area[0];
    if (t) *t = s_rt.m.area[1];
    if (r) *r = s_rt.m.area[2];
    if (b) *b = s_rt.m.area[3];
}

// The HD texture hooks run where the backend runs, in the recorded order.
void rtb_hd_texture_note(int kind, int x, int y, int w, int h, int sx, int sy) {
    if (recording() && rec(Rec::hd_texture_note, kind, x, y, w, h, sx, sy)) return;
    take("oversize");
    gr_hd_texture_run_note(kind, x, y, w, h, sx, sy);
}
// The renderer's 24-bit display mode is entered and left on the emulation
// thread: only a change to or from a 24-bit display takes the thread.
void rtb_display_mode_changed(void) {
    if (!T()->display_mode_changed) return;
    const bool d24 = gpu_display_is_depth24() != 0;
    if (threaded()) {
        if (!d24 && !s_rt.d24_seen) return;
        take(d24 ? "depth24" : "display_mode_changed");
    }
    s_rt.d24_seen = d24;
    T()->display_mode_changed();
}
void rtb_vram_upload_begin(int x, int y, int w, int h) {
    // The software copy takes the upload's words into the public buffer as
    // they come, so the private one must not be copied over them.
    if (!s_rt.sw && !maybe_drawn(x, y, w, h)) return;
    take("upload_begin");
    if (T()->vram_upload_begin) T()->vram_upload_begin(x, y, w, h);
    caught_up(x, y, w, h);
}

#define RTB_ENTRY_NONE(name) .name = nullptr,
#define RTB_ENTRY_REC(name) .name = rtb_##name,
#define RTB_ENTRY_RECX RTB_ENTRY_REC
#define RTB_ENTRY_HOLD RTB_ENTRY_REC
#define RTB_ENTRY_OWN RTB_ENTRY_REC
#define RTB_ENTRY(name, R, need, gr, rt, ...) RTB_ENTRY_##rt(name)
constexpr GpuRendererBackend GL_RT_BACKEND = {.name = "opengl-render-thread", GR_BACKEND_OPS(RTB_ENTRY)};
#undef RTB_ENTRY
#undef RTB_ENTRY_OWN
#undef RTB_ENTRY_HOLD
#undef RTB_ENTRY_RECX
#undef RTB_ENTRY_REC
#undef RTB_ENTRY_NONE
static_assert(gr_backend_complete(GL_RT_BACKEND));

}  // namespace

extern "C" {

const GpuRendererBackend* gr_render_thread_table(void) { return &GL_RT_BACKEND; }

void gr_render_thread_take(const char* label) { take(label); }

int gr_gl_projective_supported(int any_target) {
    if (!s_rt.hooks.projective_supported) return 0;
    // Into a native-wide target only: whether one will be bound when the
    // render thread draws it.
    if (!any_target && threaded()) return s_rt.hooks.projective_supported(1) && s_rt.m.wide.current ? 1 : 0;
    return s_rt.hooks.projective_supported(any_target);
}

void gr_gl_note_wide_triangle_recovery(int n) {
    if (!s_rt.hooks.exec_other) return;
    const int32_t v = n;
    if (recording()) {
        if (void* p = rt_cmd_begin(kWideRecovery, 0, sizeof v)) {
            std::memcpy(p, &v, sizeof v);
            rt_cmd_commit();
            return;
        }
        take("wide_recovery");
    }
    s_rt.hooks.exec_other(kWideRecovery, &v);
}

void gr_gl_draw_projected_triangle(const double* vertices, uint16_t page, uint16_t clut_x, uint16_t clut_y, int raw,
                                   int semi, int perspective) {
    if (!s_rt.hooks.draw_projected || !vertices) return;
    if (recording()) {
        // The pieces are clipped to the drawing area; what a wide target
        // widens it by lies outside VRAM.
        mark(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
        if (void* p = rt_cmd_begin(kProjectedTri, prim_tags(true), sizeof(ProjectedRecord))) {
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

int gr_render_thread_wide_width(void) {
    if (threaded()) return s_rt.m.wide.width;
    GrWideState w{};
    if (s_rt.hooks.wide_state) s_rt.hooks.wide_state(&w);
    return w.width;
}

int gr_render_thread_wide_has_base(int base) {
    GrWideState w{};
    const GrWideState* s = &s_rt.m.wide;
    if (!threaded()) {
        for (int& b : w.base) b = -1;
        if (s_rt.hooks.wide_state) s_rt.hooks.wide_state(&w);
        s = &w;
    }
    if (s->width <= 0) return 0;
    for (int b : s->base)
        if (b == base) return 1;
    return 0;
}

void gr_render_thread_note_scale_step(int scale) {
    // The renderer makes its targets again at the new scale.
    s_rt.m.scale = scale;
    s_rt.m.wide.scale = scale;
    wide_forget_targets();
}

int gr_render_thread_hold_reasons(const char** labels, uint64_t* counts, int max) {
    Hold sorted[std::size(s_rt.holds)];
    int n = 0;
    for (const Hold& h : s_rt.holds)
        if (h.label && h.count) sorted[n++] = h;
    // Insertion sort: the run report asks from a signal handler too.
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && sorted[j].count > sorted[j - 1].count; j--) std::swap(sorted[j], sorted[j - 1]);
    n = std::min(n, std::max(max, 0));
    for (int i = 0; i < n; i++) {
        if (labels) labels[i] = sorted[i].label;
        if (counts) counts[i] = sorted[i].count;
    }
    return n;
}

}  // extern "C"
