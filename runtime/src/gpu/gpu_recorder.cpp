// Backend-call recorder: while a recording is open, a copy of the renderer
// table is in force whose slots write one record and then call the real
// operation, so a frame's drawing can be replayed and compared offline. The
// file is framed by the software rasteriser's state image at the start and
// the end. Files go only into the diagnostics folder, created new.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "gpu/gpu_backend.h"
#include "gpu/sw_raster_internal.h"
#include "gpu/sw_state_image.h"
#include "psx_diag_paths.h"
#include "psx_gpu_precision.h"

const GpuWsCensusRecord* gpu_ws_census_ring(uint64_t* seq, uint32_t* capacity);

namespace {

constexpr int kKinds = 35;
constexpr uint32_t kBufferBytes = 1u << 20;

struct Recorder {
    std::FILE* file = nullptr;
    bool failed = false;
    uint64_t counts[kKinds] = {};
    const GpuRendererBackend* real_table = nullptr;
    GpuRendererBackend real = {};
    GpuRendererBackend recording = {};
    std::string path;
    std::vector<char> buffer;
};
Recorder g_rec;

void put(const void* p, size_t n) {
    if (!g_rec.file || n == 0) return;
    if (std::fwrite(p, 1, n, g_rec.file) != n) g_rec.failed = true;
}

void op(uint8_t kind) {
    put(&kind, 1);
    ++g_rec.counts[kind];
}

template <typename... T>
void ints(T... v) {
    const int32_t a[] = {int32_t(v)...};
    put(a, sizeof a);
}

// One state block: size word and image. False when the image cannot be made.
bool put_state() {
    const uint32_t n = sw_state_size();
    uint8_t* img = static_cast<uint8_t*>(std::malloc(n));
    if (!img) return false;
    const bool ok = sw_state_save(img, n) != 0;
    if (ok) {
        put(&n, 4);
        put(img, n);
    }
    std::free(img);
    return ok;
}

const GpuRendererBackend& R() { return g_rec.real; }

void r_init(uint16_t* vram) {
    op(29);
    R().init(vram);
}
void r_set_scale(int s) {
    op(1);
    ints(s);
    R().set_scale(s);
}
int r_set_texture_filter(int en) {
    op(2);
    ints(en);
    return R().set_texture_filter(en);
}
void r_set_semi(int en, int mode) {
    op(3);
    ints(en, mode);
    R().set_semi_transparency(en, mode);
}
void r_set_mask(int set, int check) {
    op(4);
    ints(set, check);
    R().set_mask_bits(set, check);
}
void r_set_texwin(uint32_t w) {
    op(5);
    ints(w);
    R().set_texture_window(w);
}
void r_set_color_mod(int r, int g, int b, int raw) {
    op(6);
    ints(r, g, b, raw);
    R().set_color_modulation(r, g, b, raw);
}
void r_set_precise(int en, int x0, int y0, int x1, int y1, int x2, int y2) {
    op(7);
    ints(en, x0, y0, x1, y1, x2, y2);
    R().set_precise_triangle(en, x0, y0, x1, y1, x2, y2);
}
void r_set_perspective(int en, float q0, float q1, float q2) {
    op(8);
    ints(en);
    const float q[3] = {q0, q1, q2};
    put(q, sizeof q);
    R().set_perspective_triangle(en, q0, q1, q2);
}
void r_fill(int x, int y, int w, int h, uint16_t c) {
    op(9);
    ints(x, y, w, h, c);
    R().fill_rect(x, y, w, h, c);
}
void r_copy(int sx, int sy, int dx, int dy, int w, int h) {
    op(10);
    ints(sx, sy, dx, dy, w, h);
    R().copy_rect(sx, sy, dx, dy, w, h);
}
void r_flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    op(11);
    ints(x0, y0, x1, y1, x2, y2, c);
    R().draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
}
void r_gouraud_tri(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2) {
    op(12);
    ints(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    R().draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void r_tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
               uint16_t cx, uint16_t cy, uint16_t tp) {
    op(13);
    ints(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp);
    R().draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp);
}
void r_shaded_tex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1, int x2,
                      int y2, int u2, int v2, uint32_t c2, uint16_t cx, uint16_t cy, uint16_t tp, int raw) {
    op(14);
    ints(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw);
    R().draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw);
}
void r_flat_rect(int x, int y, int w, int h, uint16_t c) {
    op(15);
    ints(x, y, w, h, c);
    R().draw_flat_rect(x, y, w, h, c);
}
void r_tex_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
    op(16);
    ints(x, y, w, h, u, v, cx, cy, tp);
    R().draw_textured_rect(x, y, w, h, u, v, cx, cy, tp);
}
void r_tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx, uint16_t cy,
                       uint16_t tp) {
    op(17);
    ints(x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
    R().draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
}
void r_line(int x0, int y0, int x1, int y1, uint16_t c) {
    op(18);
    ints(x0, y0, x1, y1, c);
    R().draw_line(x0, y0, x1, y1, c);
}
void r_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
    op(19);
    ints(x0, y0, c0, x1, y1, c1);
    R().draw_shaded_line(x0, y0, c0, x1, y1, c1);
}
int r_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    const int r = R().render_display(dst, pitch, x, y, w, h);
    op(20);
    ints(pitch, x, y, w, h, r);
    return r;
}
int r_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    const int r = R().render_display_hires(dst, pitch, x, y, w, h);
    op(21);
    ints(pitch, x, y, w, h, r);
    return r;
}
void r_vram_write(int x, int y, uint16_t p) {
    op(22);
    ints(x, y, p);
    R().vram_write(x, y, p);
}
uint16_t r_vram_read(int x, int y) {
    const uint16_t p = R().vram_read(x, y);
    op(23);
    ints(x, y, p);
    return p;
}
void r_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    op(24);
    ints(x, y, w, h);
    if (w > 0 && h > 0 && src) put(src, size_t(w) * size_t(h) * 2);
    R().vram_transfer_in(x, y, w, h, src);
}
void r_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    R().vram_transfer_out(x, y, w, h, dst);
    op(25);
    ints(x, y, w, h);
    if (w > 0 && h > 0 && dst) put(dst, size_t(w) * size_t(h) * 2);
}
void r_set_draw_area(int l, int t, int r, int b) {
    op(26);
    ints(l, t, r, b);
    R().set_draw_area(l, t, r, b);
}
void r_get_draw_area(int* l, int* t, int* r, int* b) {
    R().get_draw_area(l, t, r, b);
    op(27);
    ints(l ? *l : 0, t ? *t : 0, r ? *r : 0, b ? *b : 0);
}
void r_set_draw_offset(int x, int y) {
    op(28);
    ints(x, y);
    R().set_draw_offset(x, y);
}
void r_wide_configure(int w, int m) {
    op(30);
    ints(w, m);
    R().wide_configure(w, m);
}
void r_wide_set_view(int en, int sh, int pl, int pr) {
    op(31);
    ints(en, sh, pl, pr);
    R().wide_set_view(en, sh, pl, pr);
}
void r_wide_set_target(int s) {
    op(32);
    ints(s);
    R().wide_set_target(s);
}
void r_wide_disable_target() {
    op(33);
    R().wide_disable_target();
}
// The draw mode's dither bit: the software rasteriser dithers shaded and modulated pixels by it.
void r_set_dither(int en) {
    op(34);
    ints(en);
    R().set_dither(en);
}
void r_wide_clear(int s, int y, int h, uint16_t p) {
    op(29);
    R().wide_clear(s, y, h, p);
}
void r_wide_clear_margins(int s, int y, int h, uint16_t p, int f) {
    op(29);
    R().wide_clear_margins(s, y, h, p, f);
}
void r_wide_feedback_rect(int s, int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k) {
    op(29);
    R().wide_feedback_rect(s, a, b, c, d, e, f, g, h, i, j, k);
}

void close_file() {
    if (g_rec.file) std::fclose(g_rec.file);
    g_rec.file = nullptr;
}

}  // namespace

extern "C" {

int gr_record_start(const char* name) {
    if (g_rec.file || !gr_backend_is_software()) return 0;
    std::string error;
    const int fd = diag_create_exclusive(name, &g_rec.path, &error);
    if (fd < 0) {
        std::fprintf(stderr, "psxvantro: recording refused: %s\n", error.c_str());
        return 0;
    }
    g_rec.file = fdopen(fd, "wb");
    if (!g_rec.file) {
        ::close(fd);
        ::unlink(g_rec.path.c_str());
        return 0;
    }
    g_rec.buffer.resize(kBufferBytes);
    std::setvbuf(g_rec.file, g_rec.buffer.data(), _IOFBF, kBufferBytes);
    g_rec.failed = false;
    std::memset(g_rec.counts, 0, sizeof g_rec.counts);
    const uint32_t version = 1;
    put("PSXGRR1", 8);
    put(&version, 4);
    if (!put_state() || g_rec.failed) {
        close_file();
        ::unlink(g_rec.path.c_str());
        return 0;
    }
    // The state image holds no dither bit: a recording that starts while
    // dithering says so first.
    if (g_sw.dither) {
        op(34);
        ints(g_sw.dither);
    }

    g_rec.real_table = gr_backend_table();
    g_rec.real = *g_rec.real_table;
    GpuRendererBackend& t = g_rec.recording;
    t = g_rec.real;
    const GpuRendererBackend& r = g_rec.real;
#define WRAP(slot, fn) \
    if (r.slot) t.slot = fn
    WRAP(init, r_init);
    WRAP(set_scale, r_set_scale);
    WRAP(set_texture_filter, r_set_texture_filter);
    WRAP(set_semi_transparency, r_set_semi);
    WRAP(set_mask_bits, r_set_mask);
    WRAP(set_texture_window, r_set_texwin);
    WRAP(set_color_modulation, r_set_color_mod);
    WRAP(set_precise_triangle, r_set_precise);
    WRAP(set_perspective_triangle, r_set_perspective);
    WRAP(set_dither, r_set_dither);
    WRAP(fill_rect, r_fill);
    WRAP(copy_rect, r_copy);
    WRAP(draw_flat_triangle, r_flat_tri);
    WRAP(draw_gouraud_triangle, r_gouraud_tri);
    WRAP(draw_textured_triangle, r_tex_tri);
    WRAP(draw_shaded_textured_triangle, r_shaded_tex_tri);
    WRAP(draw_flat_rect, r_flat_rect);
    WRAP(draw_textured_rect, r_tex_rect);
    WRAP(draw_textured_rect_scaled, r_tex_rect_scaled);
    WRAP(draw_line, r_line);
    WRAP(draw_shaded_line, r_shaded_line);
    WRAP(render_display, r_render_display);
    WRAP(render_display_hires, r_render_display_hires);
    WRAP(vram_write, r_vram_write);
    WRAP(vram_read, r_vram_read);
    WRAP(vram_transfer_in, r_transfer_in);
    WRAP(vram_transfer_out, r_transfer_out);
    WRAP(set_draw_area, r_set_draw_area);
    WRAP(get_draw_area, r_get_draw_area);
    WRAP(set_draw_offset, r_set_draw_offset);
    WRAP(wide_configure, r_wide_configure);
    WRAP(wide_set_view, r_wide_set_view);
    WRAP(wide_set_target, r_wide_set_target);
    WRAP(wide_disable_target, r_wide_disable_target);
    WRAP(wide_clear, r_wide_clear);
    WRAP(wide_clear_margins, r_wide_clear_margins);
    WRAP(wide_feedback_rect, r_wide_feedback_rect);
#undef WRAP
    gr_backend_table_replace(&g_rec.recording);
    gr_record_set_stop_hook([] { gr_record_stop(); });
    return 1;
}

int gr_record_stop(void) {
    if (!g_rec.file) return 0;
    gr_backend_table_replace(g_rec.real_table);
    gr_record_set_stop_hook(nullptr);
    op(0);
    const bool state = put_state();
    const bool flushed = std::fflush(g_rec.file) == 0;
    const bool closed = std::fclose(g_rec.file) == 0;
    g_rec.file = nullptr;
    return (!g_rec.failed && state && flushed && closed) ? 1 : 0;
}

int gr_record_active(void) { return g_rec.file ? 1 : 0; }
uint64_t gr_record_count(uint32_t opcode) { return opcode < kKinds ? g_rec.counts[opcode] : 0; }
const char* gr_record_path(void) { return g_rec.path.c_str(); }

int64_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* name) {
    uint64_t seq;
    uint32_t cap;
    const GpuWsCensusRecord* ring = gpu_ws_census_ring(&seq, &cap);
    if (!ring) return 0;
    std::string path, error;
    const int fd = diag_create_exclusive(name, &path, &error);
    if (fd < 0) {
        std::fprintf(stderr, "psxvantro: census dump refused: %s\n", error.c_str());
        return -1;
    }
    std::FILE* f = fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        return -1;
    }
    std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    const uint64_t n = seq < cap ? seq : cap;
    int64_t lines = 0;
    for (uint64_t i = seq - n; i < seq; ++i) {
        const GpuWsCensusRecord& r = ring[i % cap];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.src_addr, r.cam_x, r.cam_y, r.x, r.y,
                     r.xmin, r.xmax, r.base_x, r.opcode, r.tagged);
        ++lines;
    }
    std::fclose(f);
    return lines;
}

}  // extern "C"
