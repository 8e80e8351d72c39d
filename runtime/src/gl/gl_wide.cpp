// Native-wide targets: for each guest frame buffer being drawn (its base
// column), a surface W native pixels wide at the output scale (the high-resolution
// window's while it is on) whose centre
// (W - 2m columns at x = m) is the frame buffer and whose margins receive the
// geometry that falls left and right of it. While a target is current every
// batch that reaches the margins is drawn a second time into it; the centre
// is copied from the scaled surface before the target is read.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/gl_batch.h"
#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_renderer.h"
#include "gl/gl_settings.h"
#include "gl/gl_surfaces.h"
#include "gpu/gpu_backend.h"
#include "gpu/render_ring.h"
#include "psx_env_flag.h"
#include "psx_widescreen.h"
#include "common/log.h"

namespace gl {

namespace {

constexpr int kSlots = 4;

struct Slot {
    GLuint fbo = 0, tex = 0, rb = 0;
    int base = -1, scale = 0;
    // Target columns and rows, half-open, whose stencil may disagree with
    // the mask bits in alpha: draws that do not check the mask and the
    // centre copy leave the stencil behind.
    int st_x0 = 0, st_y0 = 0, st_x1 = 0, st_y1 = 0;
    void stale(int x0, int y0, int x1, int y1, int w) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w), y1 = std::min(y1, 512);
        if (x0 >= x1 || y0 >= y1) return;
        if (st_x0 >= st_x1 || st_y0 >= st_y1) {
            st_x0 = x0, st_y0 = y0, st_x1 = x1, st_y1 = y1;
            return;
        }
        st_x0 = std::min(st_x0, x0), st_y0 = std::min(st_y0, y0);
        st_x1 = std::max(st_x1, x1), st_y1 = std::max(st_y1, y1);
    }
};

struct Wide {
    int w = 0, m = 0;
    int cur = -1, cur_base = 0;  // current slot, -1 none
    int view_on = 0, view_shift = 0, pad_l = 0, pad_r = 0;
    Slot slot[kSlots];
    int refused_w = 0;  // the width whose size refusal was printed
    uint64_t configures = 0, sets = 0, clears = 0, creates = 0;
};
Wide s_w;

bool ready(void) { return context().raster_ok && context().ctx; }

// Targets are drawn at the output scale: the high-resolution window's while it
// is on (the VRAM surface is then at 1x), else the surface's.
int tscale(void) { return out_scale(); }

// Columns x .. x + w, rows y .. y + h of the picture at the output scale into a
// target at dx: from the high-resolution window's tile while it is on, else
// from the scaled surface.
void blit_picture(const Slot& sl, int x, int y, int w, int h, int dx) {
    const int s = tscale();
    GLuint src = surf().hr_fbo;
    int sx = x;
    if (s != context().scale && !hiw_source(x, w, &src, &sx)) return;
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, sl.fbo);
    p_glBlitFramebuffer(sx * s, y * s, (sx + w) * s, (y + h) * s, dx * s, y * s, (dx + w) * s, (y + h) * s,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void free_slot(Slot& s) {
    if (s.fbo) p_glDeleteFramebuffers(1, &s.fbo);
    if (s.rb) p_glDeleteRenderbuffers(1, &s.rb);
    if (s.tex) p_glDeleteTextures(1, &s.tex);
    s = Slot{};
}

void free_all(void) {
    if (context().ctx)
        for (Slot& s : s_w.slot) free_slot(s);
    s_w.cur = -1;
}

int slot_for(int base) {
    for (int i = 0; i < kSlots; i++)
        if (s_w.slot[i].fbo && s_w.slot[i].base == base) return i;
    return -1;
}

// The slot of a base, made when needed; -1 when none can be had.
int target_for(int base) {
    if (s_w.w <= 0) return -1;
    const int s = tscale();
    if (const int i = slot_for(base); i >= 0) {
        if (s_w.slot[i].scale == s) return i;
        free_slot(s_w.slot[i]);  // made at another output scale
        if (s_w.cur == i) s_w.cur = -1;
    }
    if (context().max_dim > 0 && (s_w.w * s > context().max_dim || 512 * s > context().max_dim)) {
        if (s_w.refused_w != s_w.w)
            PSX_I(MAIN, "GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n", s_w.w * s,
                  512 * s, s, context().max_dim);
        s_w.refused_w = s_w.w;
        return -1;
    }
    int i = 0;
    while (i < kSlots && s_w.slot[i].fbo) i++;
    if (i == kSlots) return -1;
    Slot& sl = s_w.slot[i];
    while (p_glGetError() != GL_NO_ERROR) {}
    sl.tex = make_texture(GL_RGBA8, s_w.w * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, &sl.rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, sl.rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, s_w.w * s, 512 * s);
    sl.fbo = p_glGetError() == GL_NO_ERROR ? make_fbo(sl.tex, sl.rb) : 0;
    if (!sl.fbo) {
        free_slot(sl);
        return -1;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, sl.fbo);
    p_glDisable(GL_SCISSOR_TEST);
    p_glClearColor(0, 0, 0, 0);
    p_glClearStencil(0);
    p_glStencilMask(0xFF);
    p_glClearDepth(1.0);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    sl.base = base;
    sl.scale = s;
    s_w.creates++;
    return i;
}

void bind_slot(const Slot& sl) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, sl.fbo);
    p_glViewport(0, 0, s_w.w * tscale(), 512 * tscale());
}

// Clears rows of a target; sides bit 0 the left margin, bit 1 the right,
// 3 with whole = true the whole width.
void clear_rows(int base, int y, int h, uint16_t c, int sides, bool whole) {
    if (!ready() || settings().ws_ablate == 1) return;
    batch_flush();
    const int i = target_for(base);
    if (i < 0) return;
    const int s = tscale();
    const int y0 = std::max(y * s, 0), y1 = std::min((y + h) * s, 512 * s);
    if (y0 >= y1) return;
    bind_slot(s_w.slot[i]);
    p_glEnable(GL_SCISSOR_TEST);
    p_glClearColor(surface_channel(c & 31), surface_channel((c >> 5) & 31), surface_channel((c >> 10) & 31),
                   (c & 0x8000) ? 1.0f : 0.0f);
    p_glClearStencil((c & 0x8000) ? 1 : 0);
    p_glStencilMask(0xFF);
    const int W = s_w.w * s, M = s_w.m * s;
    auto piece = [&](int x0, int w) {
        p_glScissor(x0, y0, w, y1 - y0);
        p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    };
    if (whole) piece(0, W);
    else if (2 * s_w.m < s_w.w) {
        if (sides & 1) piece(0, M);
        if (sides & 2) piece(W - M, M);
    }
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_w.clears++;
}

// The centre of a target from the scaled surface (fast centre mode).
void blit_center(const Slot& sl) {
    const int c = s_w.w - 2 * s_w.m;
    if (!settings().wide_fast || s_w.view_on || c <= 0) return;
    const int b = sl.base;
    const int cw = std::min(c, 1024 - b);
    if (cw <= 0) return;
    blit_picture(sl, b, 0, cw, 512, s_w.m);
    const_cast<Slot&>(sl).stale(s_w.m, 0, s_w.m + cw, 512, s_w.w);
}

// Rows of a target as BGRA pixels; 0 when there is no such target.
int read_target(int base, int first_row, int rows, uint32_t* out) {
    const int i = slot_for(base);
    if (!ready() || s_w.w <= 0 || i < 0 || rows <= 0) return 0;
    batch_flush();
    blit_center(s_w.slot[i]);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_w.slot[i].fbo);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glReadPixels(0, first_row, s_w.w * tscale(), rows, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return s_w.w * tscale() * rows;
}

// Feedback copies: a rectangle of one target drawn into the current one as
// the guest's textured sprite would be (modulation, blending), so a frame
// buffer sampled as a texture brings its margins along.
const char* kFeedbackVs = R"(#version 330 core
uniform vec4 u_rect;  // target-local native pixels x0, y0, x1, y1
uniform vec2 u_size;
void main() {
    vec2 p = mix(u_rect.xy, u_rect.zw, vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)));
    gl_Position = vec4(p / u_size * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* kFeedbackFs = R"(#version 330 core
uniform sampler2D u_src;
uniform float u_dst_scale;
uniform vec2 u_src_delta;
uniform ivec4 u_mod;
uniform int u_raw;
uniform int u_blend;  // -1 opaque, else the console's semi-transparency mode
uniform int u_accurate;
out vec4 frag;
out vec4 blend_factor;
void main() {
    vec2 n = gl_FragCoord.xy / u_dst_scale + u_src_delta;
    float s = float(textureSize(u_src, 0).y) / 512.0;
    vec4 t = texelFetch(u_src, ivec2(floor(n * s)), 0);
    // VRAM texel 0x0000 is transparent.
    if (t.a < 0.5 && all(equal(t.rgb, vec3(0.0)))) discard;
    // Whole 5-bit channels, as packed VRAM holds them: repeated feedback
    // must not drift.
    ivec3 k = ivec3(floor(floor(t.rgb * 255.0 + 0.5) / 8.0));
    if (u_raw == 0) k = min((k * u_mod.rgb) >> 7, ivec3(31));
    vec3 f = vec3(k) * (u_accurate != 0 ? 8.0 / 255.0 : 1.0 / 31.0);
    if (u_blend == 0) {
        frag = vec4(f * 0.5, 1.0);
        blend_factor = vec4(0.5);
    } else if (u_blend == 3) {
        frag = vec4(f * 0.25, 1.0);
        blend_factor = vec4(1.0);
    } else {
        frag = vec4(f, 1.0);
        blend_factor = vec4(u_blend < 0 ? 0.0 : 1.0);
    }
}
)";

struct Feedback {
    GLuint prog = 0;
    GLint rect = -1, size = -1, src = -1, dst_scale = -1, delta = -1, mod = -1, raw = -1, blend = -1, accurate = -1;
    uint64_t copies = 0;
};
Feedback s_fb;

bool feedback_program(void) {
    if (s_fb.prog) return true;
    const GLuint p = build_program_ex(kFeedbackVs, kFeedbackFs, 1);
    if (!p) return false;
    s_fb.prog = p;
    s_fb.rect = p_glGetUniformLocation(p, "u_rect");
    s_fb.size = p_glGetUniformLocation(p, "u_size");
    s_fb.src = p_glGetUniformLocation(p, "u_src");
    s_fb.dst_scale = p_glGetUniformLocation(p, "u_dst_scale");
    s_fb.delta = p_glGetUniformLocation(p, "u_src_delta");
    s_fb.mod = p_glGetUniformLocation(p, "u_mod");
    s_fb.raw = p_glGetUniformLocation(p, "u_raw");
    s_fb.blend = p_glGetUniformLocation(p, "u_blend");
    s_fb.accurate = p_glGetUniformLocation(p, "u_accurate");
    return true;
}

void feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int gr, int b, int raw,
                   int blend) {
    if (w <= 0 || h <= 0 || !ready() || s_w.cur < 0 || s_w.w <= 0) return;
    batch_flush();
    const int si = slot_for(src_base);
    if (si < 0 || si == s_w.cur || !feedback_program()) return;
    const Slot& src = s_w.slot[si];
    Slot& dst = s_w.slot[s_w.cur];
    const int O = tscale(), W = s_w.w;
    const int x0 = dx + s_w.view_shift + s_w.m - s_w.cur_base, y0 = dy;
    const float delta[2] = {float(sx - src_base + s_w.m + s_w.view_shift - x0), float(sy - dy)};
    bind_slot(dst);
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(s_w.pad_l * O, 0, std::max(W - s_w.pad_r - s_w.pad_l, 0) * O, 512 * O);
    gl::glcap_disable(GL_STENCIL_TEST);
    p_glDisable(GL_DEPTH_TEST);
    gl::glcap_blend(blend >= 0, (blend & 3) == 2);
    p_glUseProgram(s_fb.prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, src.tex);
    p_glUniform1i(s_fb.src, 0);
    p_glUniform4f(s_fb.rect, float(x0), float(y0), float(x0 + w), float(y0 + h));
    p_glUniform2f(s_fb.size, float(W), 512.0f);
    p_glUniform1f(s_fb.dst_scale, float(O));
    p_glUniform2f(s_fb.delta, delta[0], delta[1]);
    p_glUniform4i(s_fb.mod, r, gr, b, 0);
    p_glUniform1i(s_fb.raw, raw ? 1 : 0);
    p_glUniform1i(s_fb.blend, blend < 0 ? -1 : (blend & 3));
    p_glUniform1i(s_fb.accurate, settings().accurate_blending);
    p_glBindVertexArray(progs().empty_vao);
    GL_AUDITED_DRAW(0x0005 /* GL_TRIANGLE_STRIP */, 0, 4);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    gl::glcap_disable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Colour came without the mask stencil.
    dst.stale(x0, y0, x0 + w, y0 + h, W);
    coh_state.present_dirty.mark(s_w.cur_base, std::clamp(y0, 0, 511), std::min(s_w.cur_base + W, 1024) - 1,
                                 std::clamp(y0 + h - 1, 0, 511));
    s_fb.copies++;
}

}  // namespace

bool wide_active(void) { return s_w.w > 0; }

GLuint wide_fbo_at(int base, int* slot) {
    const int i = s_w.w > 0 ? slot_for(base) : -1;
    if (slot) *slot = i;
    return i >= 0 ? s_w.slot[i].fbo : 0;
}

int wide_width(void) { return s_w.w; }

GLuint wide_stencil_of(GLuint fbo) {
    for (const Slot& s : s_w.slot)
        if (fbo && s.fbo == fbo) return s.rb;
    return 0;
}

void wide_stale(int slot, int x0, int y0, int x1, int y1) {
    if (slot >= 0 && slot < kSlots) s_w.slot[slot].stale(x0, y0, x1, y1, s_w.w);
}

bool wide_center_into(int slot, int x, int y, int w, int h) {
    if (slot < 0 || slot >= kSlots || !s_w.slot[slot].fbo) return false;
    if (!settings().wide_fast || s_w.view_on || gr_ws_full_composite() || s_w.w <= 2 * s_w.m) return false;
    Slot& sl = s_w.slot[slot];
    blit_picture(sl, x, y, w, h, s_w.m + (x - sl.base));
    sl.stale(s_w.m, y, s_w.w - s_w.m, y + h, s_w.w);
    return true;
}

int backdrop_gate(int lo, int hi, bool textured) {
    if (s_w.w <= 0 || !g_ws_bd_stretch_on) return 0;
    // Widescreen answers describe the command the emulation thread decodes:
    // a replayed record carries them.
    const bool replay = rt_on_render_thread();
    const int tags = replay ? gr_render_thread_prim_tags() : 0;
    if (replay && !(tags & 1)) return 0;
    if (!textured) return gr_ws_flat_backdrop() ? 1 : 0;
    if (g_ws_bd_phase_mode) return replay ? (tags >> 2) & 3 : psx_ws_prim_in_backdrop() & 3;
    const int inner = s_w.w - 2 * s_w.m, base = s_w.cur_base, t = g_ws_bd_phase_thresh;
    if (inner <= 0 || (replay ? (tags & 2) != 0 : psx_ws_prim_is_tagged() != 0)) return 0;
    return lo >= base - t && hi <= base + inner + t ? 1 : 0;
}

void backdrop_stretch(int gate, float* scale, float* centre) {
    *scale = 1.0f, *centre = 0.0f;
    const int inner = s_w.w - 2 * s_w.m;
    if (!gate || !g_ws_bd_stretch_on || s_w.w <= 0 || inner <= 0) return;
    float s = g_ws_bd_stretch_pct > 0 ? float(g_ws_bd_stretch_pct) / 100.0f : float(s_w.w) / float(inner);
    if (gate == 2) s = -s;  // edges only: the 4:3 band stays, what lies outside moves out
    *scale = s;
    *centre = float(inner) * 0.5f + float(s_w.cur_base);
    g_bdg_cur = s_w.cur >= 0 ? 1 : 0, g_bdg_base = s_w.cur_base, g_bdg_w = s_w.w, g_bdg_off = s_w.m;
    if (s != 1.0f) g_bdg_applied++;
}
bool wide_target_current(void) { return s_w.w > 0 && s_w.cur >= 0; }

namespace {
uint64_t s_wide_recoveries = 0;
}

// Replayed where the renderer runs, so the target is the one the draw goes to.
void wide_recovery_exec(const void* payload) {
    int32_t n;
    std::memcpy(&n, payload, sizeof n);
    if (n && context().ctx && context().raster_ok && wide_target_current()) ++s_wide_recoveries;
}
uint64_t wide_recovery_count(void) { return s_wide_recoveries; }

void wide_clip_columns(int* left, int* right) {
    if (s_w.cur < 0 || s_w.w <= 0) return;
    const int origin = s_w.cur_base - s_w.view_shift - s_w.m;
    *left = std::min(*left, origin);
    *right = std::max(*right, s_w.w + origin);
}

bool wide_wants_batch(int x0, int x1) {
    if (s_w.cur < 0 || settings().ws_ablate == 1) return false;
    if (!settings().wide_fast || s_w.view_on) return true;
    // A stretched backdrop reaches the margins from inside the centre.
    if (batcher().key.gate != 0 || (batcher().batch_flat && g_ws_bd_stretch_on)) return true;
    // Inside the centre the copy from the scaled surface serves.
    const int b = s_w.cur_base, c = s_w.w - 2 * s_w.m;
    return !(x0 >= b && x1 < b + c);
}

int wide_stencil_fast_plan(int x0, int x1, int m, int w, int parts[2][2], int* rest_x0, int* rest_x1) {
    int n = 0;
    *rest_x0 = *rest_x1 = 0;
    if (x0 >= x1) return 0;
    if (m <= 0 || m >= w - m) {
        parts[n][0] = x0, parts[n][1] = x1, n++;
        return n;
    }
    if (x0 < std::min(x1, m)) parts[n][0] = x0, parts[n][1] = std::min(x1, m), n++;
    if (std::max(x0, w - m) < x1) parts[n][0] = std::max(x0, w - m), parts[n][1] = x1, n++;
    if (x1 > m && x0 < w - m) *rest_x0 = std::max(x0, m), *rest_x1 = std::min(x1, w - m);
    return n;
}

// Diagnostic: every rebuild redoes the targets whole, none before single draws.
static bool stencil_full(void) {
    static const bool on = psx_env_flag("PSX_GL_WIDE_STENCIL_FULL");
    return on;
}

static void rebuild_slot_stencil(Slot& sl, bool fast) {
    if (sl.st_x0 >= sl.st_x1 || sl.st_y0 >= sl.st_y1) return;
    const int s = tscale();
    int parts[2][2], rx0 = 0, rx1 = 0;
    const int n = wide_stencil_fast_plan(sl.st_x0, sl.st_x1, fast ? s_w.m : 0, s_w.w, parts, &rx0, &rx1);
    for (int i = 0; i < n; i++)
        rebuild_target_stencil_tiled(sl.fbo, s_w.w * s, 512 * s, parts[i][0] * s, sl.st_y0 * s,
                                     (parts[i][1] - parts[i][0]) * s, (sl.st_y1 - sl.st_y0) * s);
    if (rx0 < rx1) {
        sl.st_x0 = rx0, sl.st_x1 = rx1;
    } else {
        sl.st_x0 = sl.st_y0 = sl.st_x1 = sl.st_y1 = 0;
    }
}

void wide_rebuild_stencils(void) {
    const bool full = stencil_full() || tscale() < 2;
    const bool fast = !full && settings().wide_fast && !s_w.view_on && !gr_ws_full_composite();
    for (Slot& sl : s_w.slot) {
        if (!sl.fbo) continue;
        if (full) sl.st_x0 = 0, sl.st_y0 = 0, sl.st_x1 = s_w.w, sl.st_y1 = 512;
        rebuild_slot_stencil(sl, fast);
    }
}

void wide_stencil_ready(void) {
    if (s_w.cur < 0 || stencil_full()) return;
    // In the fast centre mode the centre is replaced by the copy of the
    // scaled surface before it is read: only the margins need their stencil.
    rebuild_slot_stencil(s_w.slot[s_w.cur], settings().wide_fast && !s_w.view_on);
}

// Batches the fast path drew into the margins (the centre came from the copy).
static std::atomic<uint64_t> s_wide_margin_cmds{0};

void wide_draw_batch(void (*draw)(GLsizei), GLsizei count) {
    if (settings().wide_fast && !s_w.view_on) s_wide_margin_cmds.fetch_add(1, std::memory_order_relaxed);
    Slot& sl = s_w.slot[s_w.cur];
    const int s = tscale();
    bind_slot(sl);
    p_glEnable(GL_SCISSOR_TEST);
    int x0 = s_w.pad_l, x1 = s_w.w - s_w.pad_r;
    int y0 = std::max(batcher().key.clip[1], 0), y1 = std::min(batcher().key.clip[3], 511);
    if (pass_open()) {
        // A render pass draws only inside its rows.
        int px, py, pw, ph;
        pass_rect(&px, &py, &pw, &ph);
        y0 = std::max(y0, py), y1 = std::min(y1, py + ph - 1);
    }
    // A drawing area that is exactly one half of the 4:3 area (split-screen
    // views) reaches only that half of the target, its margin included.
    const int inner = s_w.w - 2 * s_w.m;
    if (inner >= 2 && s_w.w % 2 == 0) {
        const int centre = s_w.m + s_w.view_shift + inner / 2, base = s_w.cur_base;
        const int left = batcher().key.clip[0], right = batcher().key.clip[2];
        if (left == base && right - base + 1 == inner / 2) x1 = std::min(x1, centre);
        if (left - base == inner / 2 && right - base + 1 == inner && centre >= x0) x0 = centre;
        if (x0 > x1) x1 = x0;
    }
    if (x1 <= x0 || y1 < y0) return;
    p_glScissor(x0 * s, y0 * s, (x1 - x0) * s, (y1 - y0 + 1) * s);
    float stretch, centre;
    backdrop_stretch(batcher().key.gate, &stretch, &centre);
    p_glUniform1f(progs().prim_uXoff, float(s_w.m + s_w.view_shift - s_w.cur_base));
    p_glUniform1f(progs().prim_uXhalf, float(s_w.w) * 0.5f);
    p_glUniform1f(progs().prim_uXscale, stretch);
    p_glUniform1f(progs().prim_uXcenter, centre);
    // Above the surface's scale the pixel centres shift as the high-resolution window's do.
    const bool rescaled = s != context().scale;
    if (rescaled) p_glUniform1f(progs().prim_uShift, 0.5f / float(s) - 0.015625f);
    if (settings().ws_ablate != 2) draw(count);
    if (rescaled) p_glUniform1f(progs().prim_uShift, 0.5f / float(context().scale) - 0.015625f);
    p_glUniform1f(progs().prim_uXscale, 1.0f);
    p_glUniform1f(progs().prim_uXcenter, 0.0f);
    // Margin-only geometry changes the wide picture too: its rows must not
    // be skipped as unchanged.
    coh_state.present_dirty.mark(s_w.cur_base, y0, std::min(s_w.cur_base + std::max(inner, 1), 1024) - 1, y1);
    p_glUniform1f(progs().prim_uXoff, 0.0f);
    p_glUniform1f(progs().prim_uXhalf, 512.0f);
    if (!batcher().key.check) {
        const int shift = s_w.m + s_w.view_shift - s_w.cur_base;
        if (stretch != 1.0f) sl.stale(0, y0 - 2, s_w.w, y1 + 3, s_w.w);
        else sl.stale(shift + batcher().batch_x0 - 2, y0 - 2, shift + batcher().batch_x1 + 3, y1 + 3, s_w.w);
    }
}

void wide_state(GrWideState* out) {
    out->width = s_w.w, out->offset = s_w.m, out->current = s_w.cur >= 0 ? 1 : 0;
    for (int i = 0; i < kSlots; i++) out->base[i] = s_w.slot[i].fbo ? s_w.slot[i].base : -1;
    out->scale = tscale(), out->max_dim = context().max_dim, out->ablate = settings().ws_ablate;
}

void wide_context_lost(void) {
    s_fb = Feedback{};
    for (Slot& s : s_w.slot) s = Slot{};
    s_w.cur = -1;
}

void wide_free_targets(void) { free_all(); }

}  // namespace gl

using gl::batcher;
using gl::coh_state;
using gl::context;
using gl::progs;
using gl::s_w;
using gl::settings;
using gl::surf;

extern "C" {

void glb_wide_configure(int w, int m) {
    s_w.configures++;
    if (!gl::ready()) return;
    gl::batch_flush();
    if (w <= 0) {
        gl::free_all();
        s_w.w = s_w.m = 0;
        return;
    }
    if (w != s_w.w) {
        gl::free_all();
        s_w.refused_w = 0;
    }
    s_w.w = w;
    s_w.m = std::max(m, 0);
}

void glb_wide_set_view(int enabled, int shift, int pad_l, int pad_r) {
    const int v[4] = {enabled ? 1 : 0, enabled ? shift : 0, enabled ? pad_l : 0, enabled ? pad_r : 0};
    if (v[0] == s_w.view_on && v[1] == s_w.view_shift && v[2] == s_w.pad_l && v[3] == s_w.pad_r) return;
    gl::batch_flush();
    s_w.view_on = v[0], s_w.view_shift = v[1], s_w.pad_l = v[2], s_w.pad_r = v[3];
}

void glb_wide_set_target(int base) {
    s_w.sets++;
    if (!gl::ready()) {
        s_w.cur = -1;
        return;
    }
    gl::batch_flush();
    s_w.cur = gl::target_for(base);
    s_w.cur_base = base;
}

void glb_wide_disable_target(void) {
    gl::batch_flush();
    s_w.cur = -1;
}

void glb_wide_clear(int base, int y, int h, uint16_t c) { gl::clear_rows(base, y, h, c, 3, true); }

void glb_wide_clear_margins(int base, int y, int h, uint16_t c, int sides) {
    if (s_w.m < 1) return;
    gl::clear_rows(base, y, h, c, sides, false);
}

void glb_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                            int blend) {
    gl::feedback_rect(src_base, sx, sy, dx, dy, w, h, r, g, b, raw, blend);
}

int gl_renderer_wide_width(void) { return s_w.w; }

int gl_renderer_wide_scale(void) { return gl::tscale(); }

int gl_renderer_wide_has_target(int base) { return s_w.w > 0 && gl::slot_for(base) >= 0 ? 1 : 0; }

int gl_renderer_wide_layout(int* offset, int* view_shift) {
    if (offset) *offset = s_w.m;
    if (view_shift) *view_shift = s_w.view_shift;
    return s_w.w;
}

int gl_renderer_wide_present_source(int base, GlWideSource* out) {
    const int i = gl::slot_for(base);
    if (!out || !gl::ready() || s_w.w <= 0 || i < 0) return 0;
    gl::batch_flush();
    gl::Slot& sl = s_w.slot[i];
    gl::blit_center(sl);
    const bool fast = settings().wide_fast && !s_w.view_on && 2 * s_w.m < s_w.w;
    *out = GlWideSource{sl.fbo, sl.tex, s_w.w, s_w.m, sl.scale, fast ? 1 : 0};
    return 1;
}

int glb_render_wide_display(uint32_t* dst, int pitch, int base, int y, int h) {
    if (!dst) return 0;
    const int s = gl::tscale(), first = std::max(y * s, 0), rows = std::min(h * s, 512 * s - first);
    if (rows <= 0) return 0;
    const int W = s_w.w * s;
    std::vector<uint32_t> tmp(size_t(W) * rows);
    if (!gl::read_target(base, first, rows, tmp.data())) return 0;
    for (int r = 0; r < rows; r++) {
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(r) * pitch);
        for (int x = 0; x < W; x++) out[x] = tmp[size_t(r) * W + x] | 0xFF000000u;
    }
    return W * rows;
}

int glb_wide_dump_full(uint32_t* dst, int capacity, int* w, int* h, int base) {
    if (!dst || s_w.w <= 0) return 0;
    const int W = s_w.w * gl::tscale(), rows = std::min(512 * gl::tscale(), capacity / W);
    if (rows <= 0) return 0;
    const int n = gl::read_target(base, 0, rows, dst);
    if (n && w) *w = W;
    if (n && h) *h = rows;
    return n;
}

}  // extern "C"

extern "C" void gl_renderer_fast_path_counts(uint64_t* wide_margin_cmds) {
    if (wide_margin_cmds) *wide_margin_cmds = gl::s_wide_margin_cmds.load(std::memory_order_relaxed);
}
