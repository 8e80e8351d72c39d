// Live change of the internal scale, the mechanism behind dynamic resolution
// and a live change of the resolution setting. A step never reads pixels back
// to the CPU: the scaled surface is shrunk to a 1x tile, the display area and
// the drawing area are kept at full detail in the scratch surface, a surface
// at the new scale is seeded from the tile and the kept areas are resampled
// into it. The CPU copy and the raw texture are native and stay as they are.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_draw_state.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_renderer.h"
#include "gl/gl_settings.h"
#include "gl/gl_surfaces.h"
#include "gpu/gpu_backend.h"
#include "gpu/render_ring.h"
#include "psx_gpu.h"
#include "common/log.h"

namespace gl {

namespace {

// The top-left sample of each u_s x u_s block: the native picture.
const char* kTileFs = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_s;
out vec4 frag;
void main() { frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) * u_s, 0); }
)";

// Each native pixel repeated over its u_s x u_s block.
const char* kSeedFs = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_s;
out vec4 frag;
void main() { frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0); }
)";

// A block of u_new destination pixels onto the u_old source pixels of the
// same native pixel, by nearest choice.
const char* kResampleFs = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_old;
uniform int u_new;
uniform ivec2 u_off;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    ivec2 d = ivec2(gl_FragCoord.xy) - u_off;
    ivec2 b = d / u_new;
    ivec2 r = d - b * u_new;
    frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);
}
)";

constexpr int kUnit = 3;  // units 0-2 hold the renderer's own textures

struct Prog {
    GLuint id = 0;
    GLint src = -1, s = -1, old_ = -1, new_ = -1, off = -1, src_off = -1;
};

struct Dyn {
    int on = 0, alloc_scale = 0, pending = 0, rthm_scale = 1;
    Prog tile, seed, rs;
    GLuint tile_tex = 0, tile_fbo = 0;
    // Display snapshot of a step replayed on the render thread.
    bool disp_valid = false;
    int disp[5] = {0, 0, 0, 0, 0};
    GlDynresStats stats{};
    std::atomic<uint8_t> lock{0};
};
Dyn s_dyn;

void stats_lock(void) {
    while (s_dyn.lock.exchange(1, std::memory_order_acquire)) {}
}
void stats_unlock(void) { s_dyn.lock.store(0, std::memory_order_release); }

bool build(Prog& p, const char* fs) {
    if (p.id) return true;
    p.id = build_full_program(fs);
    if (!p.id) return false;
    p.src = p_glGetUniformLocation(p.id, "u_src");
    p.s = p_glGetUniformLocation(p.id, "u_s");
    p.old_ = p_glGetUniformLocation(p.id, "u_old");
    p.new_ = p_glGetUniformLocation(p.id, "u_new");
    p.off = p_glGetUniformLocation(p.id, "u_off");
    p.src_off = p_glGetUniformLocation(p.id, "u_src_off");
    return true;
}

bool dyn_resources(void) {
    if (!build(s_dyn.tile, kTileFs) || !build(s_dyn.seed, kSeedFs) || !build(s_dyn.rs, kResampleFs)) return false;
    if (s_dyn.tile_fbo) return true;
    s_dyn.tile_tex = make_texture(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    s_dyn.tile_fbo = make_fbo(s_dyn.tile_tex, 0);
    if (!s_dyn.tile_fbo) {
        p_glDeleteTextures(1, &s_dyn.tile_tex);
        s_dyn.tile_tex = 0;
        return false;
    }
    return true;
}

// Binds the target and the source for one three-vertex pass over a rectangle
// of the target, blending, stencil and scissor off.
void pass_begin(const Prog& p, GLuint fbo, int x, int y, int w, int h, GLuint tex) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glViewport(x, y, w, h);
    p_glDisable(GL_SCISSOR_TEST);
    gl::glcap_disable(GL_BLEND);
    gl::glcap_disable(GL_STENCIL_TEST);
    p_glColorMask(1, 1, 1, 1);
    p_glUseProgram(p.id);
    p_glActiveTexture(GL_TEXTURE0 + kUnit);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glUniform1i(p.src, kUnit);
    p_glBindVertexArray(progs().empty_vao);
}

void pass_end(void) {
    GL_AUDITED_DRAW(GL_TRIANGLES, 0, 3);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

struct Rect {
    int x, y, w, h;
};

// Clipped to VRAM; false when nothing is left.
bool clip_rect(Rect& r) {
    if (r.x < 0) r.w += r.x, r.x = 0;
    if (r.y < 0) r.h += r.y, r.y = 0;
    r.w = std::min(r.w, 1024 - r.x);
    r.h = std::min(r.h, 512 - r.y);
    return r.w > 0 && r.h > 0;
}

// The display area and the drawing area (unless the display holds it), the
// parts of the picture a step keeps at full detail.
int kept_rects(Rect* out) {
    int n = 0;
    Rect d{0, 0, 0, 0};
    bool have_d = false;
    if (s_dyn.disp_valid) {
        if (!s_dyn.disp[0]) d = Rect{s_dyn.disp[1], s_dyn.disp[2], s_dyn.disp[3], s_dyn.disp[4]}, have_d = true;
    } else if (!rt_on_render_thread()) {
        GpuDisplayInfo di{};
        gpu_get_display_info(&di);
        if (!di.disabled) d = Rect{di.x, di.y, di.width, di.height}, have_d = true;
    }
    if (have_d && d.w > 0 && d.h > 0 && clip_rect(d)) out[n++] = d;
    else have_d = false;
    if (drawing().clip_x2 >= drawing().clip_x1 && drawing().clip_y2 >= drawing().clip_y1) {
        Rect a{drawing().clip_x1, drawing().clip_y1, drawing().clip_x2 - drawing().clip_x1 + 1,
               drawing().clip_y2 - drawing().clip_y1 + 1};
        const bool inside = have_d && a.x >= d.x && a.y >= d.y && a.x + a.w <= d.x + d.w && a.y + a.h <= d.y + d.h;
        if (!inside && clip_rect(a)) out[n++] = a;
    }
    return n;
}

double ms_since(uint64_t t0) {
    return double(SDL_GetPerformanceCounter() - t0) * 1000.0 / double(SDL_GetPerformanceFrequency());
}

// Puts level n in force; 1 when it is.
int dyn_apply(int n) {
    if (!s_dyn.alloc_scale || !ctx_state.raster_ok || !ctx_state.ctx || hiw_on()) {
        s_dyn.stats.refused++;
        return 0;
    }
    n = std::clamp(n, 1, s_dyn.alloc_scale);
    const int S = ctx_state.scale;
    if (n == S) return 1;
    if (!dyn_resources()) {
        s_dyn.stats.refused++;
        return 0;
    }
    const uint64_t t0 = SDL_GetPerformanceCounter();
    batch_flush();
    pack_dirty_now();

    // The native picture, and the kept areas at full detail in the scratch
    // surface at their own places.
    pass_begin(s_dyn.tile, s_dyn.tile_fbo, 0, 0, 1024, 512, surf_state.hr_tex);
    p_glUniform1i(s_dyn.tile.s, S);
    pass_end();
    Rect kept[2];
    const int nkept = kept_rects(kept);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, surf_state.hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, surf_state.scratch_fbo);
    for (int i = 0; i < nkept; i++) {
        const Rect& r = kept[i];
        p_glBlitFramebuffer(r.x * S, r.y * S, (r.x + r.w) * S, (r.y + r.h) * S, r.x * S, r.y * S, (r.x + r.w) * S,
                            (r.y + r.h) * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // A smaller level fits in the surface already allocated when a new one
    // cannot be had.
    SurfaceSet fresh;
    const bool got = allocate_surface_set(n, fresh);
    if (!got && n > ctx_state.hr_alloc) {
        s_dyn.stats.refused++;
        PSX_E(MAIN, "dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", S, n);
        return 0;
    }
    const GLuint dst_fbo = got ? fresh.fbo : surf_state.hr_fbo;
    pass_begin(s_dyn.seed, dst_fbo, 0, 0, 1024 * n, 512 * n, s_dyn.tile_tex);
    p_glUniform1i(s_dyn.seed.s, n);
    pass_end();
    for (int i = 0; i < nkept; i++) {
        const Rect& r = kept[i];
        pass_begin(s_dyn.rs, dst_fbo, r.x * n, r.y * n, r.w * n, r.h * n, surf_state.scratch_tex);
        p_glUniform1i(s_dyn.rs.old_, S);
        p_glUniform1i(s_dyn.rs.new_, n);
        p_glUniform2i(s_dyn.rs.off, r.x * n, r.y * n);
        p_glUniform2i(s_dyn.rs.src_off, r.x * S, r.y * S);
        pass_end();
    }
    if (got) {
        SurfaceSet old{surf_state.hr_tex, surf_state.hr_rb, surf_state.hr_fbo, surf_state.scratch_tex,
                       surf_state.scratch_fbo};
        old.drop();
        surf_state.hr_tex = fresh.tex, surf_state.hr_rb = fresh.rb, surf_state.hr_fbo = fresh.fbo;
        surf_state.scratch_tex = fresh.scratch_tex, surf_state.scratch_fbo = fresh.scratch_fbo;
        ctx_state.hr_alloc = n;
        s_dyn.stats.hr_reallocs++;
    }
    ctx_state.scale = n;
    // The filtered movie was not carried over: the next stripe starts anew.
    movie_reset();
    // Native-wide targets come back at the new scale when next drawn.
    wide_free_targets();
    if (!rt_running() || rt_on_render_thread() || rt_held()) s_dyn.rthm_scale = n;
    set_scale_uniforms();
    p_glActiveTexture(GL_TEXTURE0 + 1);
    p_glBindTexture(GL_TEXTURE_2D, surf_state.hr_tex);
    p_glActiveTexture(GL_TEXTURE0);
    // The mask stencil of the new surface is rebuilt from its alpha when next
    // needed; every present tile shows the new surface.
    stencil_stale_all();
    coh_state.present_dirty.mark(0, 0, 1023, 511);

    const double ms = ms_since(t0);
    stats_lock();
    s_dyn.stats.steps++;
    s_dyn.stats.last_from = S;
    s_dyn.stats.last_to = n;
    s_dyn.stats.last_ms = ms;
    s_dyn.stats.rects = nkept;
    stats_unlock();
    if (psx_env_on("PSX_DYNRES_TIMING")) PSX_I(MAIN, "dynamic resolution %dx -> %dx in %.2f ms\n", S, n, ms);
    return 1;
}

// While the render thread records, a step goes into the ring with the
// display as it is now; 1 when the caller has nothing left to do.
int dyn_record_step(int level) {
    if (!rt_running() || rt_on_render_thread() || rt_held()) return 0;
    if (gpu_display_is_depth24()) {
        gr_render_thread_take("depth24");
        return 0;
    }
    if (level == s_dyn.rthm_scale) return 1;
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    const int32_t w[6] = {level, di.disabled ? 1 : 0, di.x, di.y, di.width, di.height};
    if (void* p = rt_cmd_begin(36, 0, sizeof w)) {
        std::memcpy(p, w, sizeof w);
        rt_cmd_commit();
        s_dyn.rthm_scale = level;
        gr_render_thread_note_scale_step(level);
        return 1;
    }
    gr_render_thread_take("dyn_step");
    return 0;
}

}  // namespace

void dyn_exec(const void* payload) {
    int32_t w[6];
    std::memcpy(w, payload, sizeof w);
    s_dyn.disp_valid = true;
    std::memcpy(s_dyn.disp, w + 1, sizeof s_dyn.disp);
    dyn_apply(w[0]);
    s_dyn.disp_valid = false;
}

void dyn_context_ready(void) {
    s_dyn.rthm_scale = ctx_state.scale;
    s_dyn.pending = 0;
    s_dyn.alloc_scale = 0;
    if (s_dyn.on && ctx_state.scale > 1 && !hiw_on() && !cpu_draws() && dyn_resources())
        s_dyn.alloc_scale = ctx_state.scale;
}

void dyn_context_lost(void) {
    const int on = s_dyn.on;
    s_dyn.tile = s_dyn.seed = s_dyn.rs = Prog{};
    s_dyn.tile_tex = s_dyn.tile_fbo = 0;
    s_dyn.alloc_scale = s_dyn.pending = 0;
    s_dyn.on = on;
}

}  // namespace gl

using gl::coh_state;
using gl::ctx_state;
using gl::drawing;
using gl::progs;
using gl::s_dyn;
using gl::settings;
using gl::surf_state;

extern "C" {

int gl_renderer_set_dynamic_resolution(int on) {
    gr_render_thread_take("set_dynamic_resolution");
    s_dyn.on = on != 0;
    if (!ctx_state.ctx || !ctx_state.raster_ok) return s_dyn.on;
    if (s_dyn.on) {
        if (s_dyn.alloc_scale || gl::hiw_on() || gl::cpu_draws() || ctx_state.scale <= 1) return s_dyn.alloc_scale;
        if (!gl::dyn_resources()) return 0;
        return s_dyn.alloc_scale = ctx_state.scale;
    }
    if (s_dyn.alloc_scale) s_dyn.pending = s_dyn.alloc_scale;
    return s_dyn.alloc_scale;
}

int gl_renderer_dynamic_resolution_ceiling(void) { return ctx_state.raster_ok && s_dyn.on ? s_dyn.alloc_scale : 0; }

int gl_renderer_internal_scale_live_capable(void) {
    return ctx_state.ctx && ctx_state.raster_ok && !gl::hiw_on() && !settings().cpu_auth_dual ? 1 : 0;
}

int gl_renderer_set_internal_scale_live(int scale) {
    gr_render_thread_take("set_internal_scale_live");
    if (!gl_renderer_internal_scale_live_capable()) return 0;
    int reason = 0;
    const int n = gl::choose_scale(std::clamp(scale, 1, 32), ctx_state.max_dim, ctx_state.budget, &reason);
    int prev = s_dyn.alloc_scale;
    if (!prev) {
        if (!gl::dyn_resources()) return 0;
        prev = ctx_state.scale;
    }
    s_dyn.alloc_scale = n;
    if (!gl::dyn_apply(n) || ctx_state.scale != n) {
        s_dyn.alloc_scale = prev;
        return 0;
    }
    s_dyn.alloc_scale = n;
    s_dyn.pending = 0;
    s_dyn.rthm_scale = n;
    ctx_state.req_scale = n;
    return n;
}

int gl_renderer_step_internal_scale_now(int level) {
    if (!s_dyn.alloc_scale || !ctx_state.raster_ok) return 0;
    level = std::clamp(level, 1, s_dyn.alloc_scale);
    if (gl::dyn_record_step(level)) return 1;
    s_dyn.pending = 0;
    return gl::dyn_apply(level) && ctx_state.scale == level ? 1 : 0;
}

int gl_renderer_request_internal_scale(int level) {
    if (!s_dyn.alloc_scale || !ctx_state.raster_ok) return 0;
    level = std::clamp(level, 1, s_dyn.alloc_scale);
    if (gl::dyn_record_step(level)) return 1;
    s_dyn.pending = level == ctx_state.scale ? 0 : level;
    return 1;
}

int gl_renderer_apply_pending_scale(void) {
    if (!s_dyn.pending) return 0;
    gr_render_thread_take("dyn_pending");
    const int level = s_dyn.pending;
    s_dyn.pending = 0;
    return gl::dyn_apply(level);
}

void gl_renderer_dynres_stats(GlDynresStats* out) {
    if (!out) return;
    gl::stats_lock();
    *out = s_dyn.stats;
    gl::stats_unlock();
    const bool recorded = rt_running() && !rt_on_render_thread() && !rt_held();
    out->level = !ctx_state.raster_ok ? 0 : recorded ? s_dyn.rthm_scale : ctx_state.scale;
    out->ceiling = gl_renderer_dynamic_resolution_ceiling();
    out->pending = recorded ? 0 : s_dyn.pending;
}

}  // extern "C"
