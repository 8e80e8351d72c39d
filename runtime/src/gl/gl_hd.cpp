// HD textures in the renderer: while the HD mode is on, every textured
// primitive asks the registered session for a replacement image; one it gets
// is drawn at once from a GL texture of the renderer's own cache, in place of
// the guest texture. The CPU copy stays the VRAM reference (HD native mode),
// so the session hashes what the guest wrote.
#include <algorithm>
#include <unordered_map>

#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_counters.h"
#include "gl/gl_draw_state.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_renderer.h"
#include "gl/gl_settings.h"
#include "gl/gl_surfaces.h"
#include "gpu/gpu_backend.h"
#include "psx_hd_textures.h"

namespace gl {

namespace {

constexpr size_t kCacheEntries = 4096;
constexpr int kHdUnit = 3;
constexpr GLenum kLinear = 0x2601, kLinearMipmapLinear = 0x2703;

struct CachedTexture {
    GLuint tex = 0;
    int32_t width = 0, height = 0;
    uint64_t generation = 0, last_use = 0;
};

struct HdState {
    const GlHdTextureHooks* hooks = nullptr;
    std::unordered_map<uint64_t, CachedTexture> cache;
    uint64_t clock = 0;
    GLuint prog = 0;
    GLint uMap = -1, uShift = -1, uTex = -1, uVram = -1, uKind = -1, uStpPass = -1, uLimits = -1, uFilter = -1,
          uAccurate = -1, uDither = -1;
    bool prog_failed = false;
};
HdState s_hd;

const char* kHdVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec3 a_col;
layout(location = 3) in vec4 a_info;
layout(location = 4) in vec2 a_qz;
uniform float u_shift;
noperspective out vec3 v_uvq;
noperspective out vec2 v_npos;
out vec3 v_col;
flat out ivec4 v_info;
void main() {
    v_npos = a_pos;
    // Texel coordinates through the vertex's perspective weight (1: affine).
    v_uvq = vec3(a_uv * a_qz.x, a_qz.x);
    v_col = a_col + 0.02;
    v_info = ivec4(a_info + 0.5);
    gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// The replacement texel by its image's alpha convention (u_kind): it gives
// the texel's STP bit or drops it. 1: alpha 0 drops, STP from the guest
// texel; 2: alpha below one half drops, no STP; 3: alpha up to 242 is STP,
// all zero or STP-less black drops; 4: alpha 0 drops, alpha below 1 is STP;
// 5: red is a palette index resolved through the live palette, n x n taps
// over the pixel's footprint. Guest texel positions follow the texture window
// or stay inside the primitive's limits; with filtering asked for (and no
// window) kinds 1-4 sample bilinearly half a replacement texel inside them,
// from the mipmap level of the pixel's footprint.
// Then the console's modulation, semi-transparency factors and mask bit.
const char* kHdFs = R"(#version 330 core
uniform sampler2D u_tex;
uniform usampler2D u_vram;
uniform vec4 u_map;  // u origin, v origin, texels covered across and down
uniform int u_kind;
uniform int u_stp_pass;
uniform ivec4 u_limits;  // lowest u, lowest v, highest u, highest v
uniform int u_filter;
uniform int u_accurate;
uniform int u_dither;  // as the primitive program's
noperspective in vec3 v_uvq;
noperspective in vec2 v_npos;
in vec3 v_col;
flat in ivec4 v_info;
out vec4 frag;
out vec4 blend_factor;
uint word_at(int x, int y) { return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r; }
uint guest_texel(int u, int v) {
    int page = v_info.y, depth = (page >> 7) & 3;
    int px = (page & 15) * 64, py = (page & 16) != 0 ? 256 : 0;
    int cx = v_info.z & 1023, cy = (v_info.z >> 10) & 511;
    if (depth == 2) return word_at(px + u, py + v);
    int sh = depth == 0 ? 2 : 1, bits = depth == 0 ? 4 : 8;
    uint w = word_at(px + (u >> sh), py + v);
    int index = int((w >> uint((u & ((1 << sh) - 1)) * bits)) & uint((1 << bits) - 1));
    return word_at(cx + index, cy);
}
// One guest axis: the window's wrap, or the limits with the fraction pinned
// to the side clamped to.
float guest_axis(float p, int lo, int hi, int mask, int off) {
    if (mask != 0) {
        int t = int(floor(p)) & 255;
        return float((t & ~(mask * 8)) | ((off & mask) * 8)) + fract(p);
    }
    if (p < float(lo)) return float(lo);
    if (p >= float(hi + 1)) return float(hi) + 0.999;
    return p;
}
// Replacement texel coordinates (0..size) of a guest texel position.
vec2 to_image(vec2 g) { return (g - u_map.xy) / u_map.zw * vec2(textureSize(u_tex, 0)); }
vec4 nearest(vec2 r) {
    ivec2 size = textureSize(u_tex, 0);
    return texelFetch(u_tex, clamp(ivec2(floor(r)), ivec2(0), size - 1), 0);
}
void main() {
    int flags = v_info.x;
    vec2 v_uv = v_uvq.xy / v_uvq.z;
    int tw = v_info.w;
    int mx = tw & 31, my = (tw >> 5) & 31;
    vec2 gp = vec2(guest_axis(v_uv.x, u_limits.x, u_limits.z, mx, (tw >> 10) & 31),
                   guest_axis(v_uv.y, u_limits.y, u_limits.w, my, (tw >> 15) & 31));
    vec2 r = to_image(gp);
    // The footprint in replacement texels, taken where every fragment of the
    // quad computes it: it picks the mipmap level of a filtered lookup.
    vec2 rdx = dFdx(r), rdy = dFdy(r);
    vec4 t;
    bool stp = false;
    vec3 c;
    if (u_kind == 5) {
        // Palette indices cannot be blended: average what the taps resolve to.
        vec2 dx = rdx, dy = rdy;
        int n = int(clamp(ceil(max(max(abs(dx.x) + abs(dy.x), abs(dx.y) + abs(dy.y)), 1.0)), 1.0, 4.0));
        vec3 sum = vec3(0.0);
        int opaque = 0;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                vec2 at = r + dx * ((float(i) + 0.5) / float(n) - 0.5) + dy * ((float(j) + 0.5) / float(n) - 0.5);
                vec4 s = nearest(at);
                if (s.a < 0.5) continue;
                uint w = word_at((v_info.z & 1023) + int(s.r * 255.0 + 0.5), (v_info.z >> 10) & 511);
                if (w == 0u) continue;
                if (opaque == 0) stp = (w & 0x8000u) != 0u;
                sum += vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u));
                opaque++;
            }
        if (opaque * 2 < n * n) discard;
        c = sum / float(opaque) / 31.0;  // 5-bit channels, quantised again below
    } else {
        bool inside = v_uv.x >= 0.0 && v_uv.x <= 256.0 && v_uv.y >= 0.0 && v_uv.y <= 256.0;
        if (u_filter != 0 && mx == 0 && my == 0 && inside) {
            vec2 lo = to_image(vec2(u_limits.xy)) + 0.5, hi = to_image(vec2(u_limits.zw + 1)) - 0.5;
            vec2 size = vec2(textureSize(u_tex, 0));
            t = textureGrad(u_tex, clamp(r, min(lo, hi), max(lo, hi)) / size, rdx / size, rdy / size);
        } else {
            t = nearest(r);
        }
        c = t.rgb;
    }
    if (u_kind == 5) {
    } else if (u_kind == 1) {
        if (t.a == 0.0) discard;
        stp = (guest_texel(int(floor(gp.x)) & 255, int(floor(gp.y)) & 255) & 0x8000u) != 0u;
    } else if (u_kind == 2) {
        if (t.a < 0.5) discard;
    } else if (u_kind == 4) {
        if (t.a == 0.0) discard;
        stp = t.a < 1.0;
    } else {
        stp = t.a <= 242.0 / 255.0;
        if (t == vec4(0.0) || (!stp && t.rgb == vec3(0.0))) discard;
    }
    if ((u_stp_pass == 1 && stp) || (u_stp_pass == 2 && !stp)) discard;
    if ((flags & 64) != 0 && u_dither != 0) {
        // The console's ordered dither on the 8-bit colour, as the primitive program.
        const float m[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,
                                      -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);
        if ((flags & 32) == 0) c = min(c * clamp(v_col, 0.0, 31.99) / 16.0, vec3(1.0));
        ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(v_npos))) & 3;
        c = clamp(floor((c * 255.0 + m[p.y * 4 + p.x]) / 8.0), 0.0, 31.0);
    } else {
        if ((flags & 32) == 0) c = min(c * floor(v_col) / 16.0, vec3(1.0));
        c = floor(c * 31.0 + 0.5);
    }
    c *= u_accurate != 0 ? 8.0 / 255.0 : 1.0 / 31.0;
    bool semi = (flags & 2) != 0 && stp;
    int mode = (flags >> 2) & 3;
    float a = ((flags & 16) != 0 || stp) ? 1.0 : 0.0;
    float dst = !semi ? 0.0 : mode == 0 ? 0.5 : 1.0;
    float src = !semi || mode == 1 || mode == 2 ? 1.0 : mode == 0 ? 0.5 : 0.25;
    frag = vec4(c * src, a);
    blend_factor = vec4(dst);
}
)";

bool ensure_program() {
    if (s_hd.prog) return true;
    if (s_hd.prog_failed) return false;
    s_hd.prog = build_program_ex(kHdVs, kHdFs, 1);
    if (!s_hd.prog) {
        s_hd.prog_failed = true;
        return false;
    }
    s_hd.uMap = p_glGetUniformLocation(s_hd.prog, "u_map");
    s_hd.uShift = p_glGetUniformLocation(s_hd.prog, "u_shift");
    s_hd.uTex = p_glGetUniformLocation(s_hd.prog, "u_tex");
    s_hd.uVram = p_glGetUniformLocation(s_hd.prog, "u_vram");
    s_hd.uKind = p_glGetUniformLocation(s_hd.prog, "u_kind");
    s_hd.uStpPass = p_glGetUniformLocation(s_hd.prog, "u_stp_pass");
    s_hd.uLimits = p_glGetUniformLocation(s_hd.prog, "u_limits");
    s_hd.uFilter = p_glGetUniformLocation(s_hd.prog, "u_filter");
    s_hd.uAccurate = p_glGetUniformLocation(s_hd.prog, "u_accurate");
    s_hd.uDither = p_glGetUniformLocation(s_hd.prog, "u_dither");
    return true;
}

void delete_all() {
    for (auto& [key, t] : s_hd.cache)
        if (t.tex && context().ctx) p_glDeleteTextures(1, &t.tex);
    s_hd.cache.clear();
}

// The bound texture's anisotropy: the setting within the driver's limit.
void set_anisotropy() {
    if (context().max_aniso < 1) return;
    p_glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY,
                      std::min(float(settings().anisotropy), context().max_aniso));
}

// The GL texture of an image: the cached one, or a new one from its pixels.
GLuint texture_for(const GpuHdTextureImage& img) {
    auto it = s_hd.cache.find(img.key);
    if (it != s_hd.cache.end() && it->second.generation == img.generation) {
        it->second.last_use = ++s_hd.clock;
        return it->second.tex;
    }
    if (!img.pixels || img.stride != 4 * img.width || img.width <= 0 || img.height <= 0) return 0;
    if (it == s_hd.cache.end() && s_hd.cache.size() >= kCacheEntries) {
        auto oldest = std::min_element(s_hd.cache.begin(), s_hd.cache.end(), [](const auto& a, const auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        p_glDeleteTextures(1, &oldest->second.tex);
        s_hd.cache.erase(oldest);
        s_hd.hooks->note_gl_cache(1);
    }
    CachedTexture& t = s_hd.cache[img.key];
    if (!t.tex) p_glGenTextures(1, &t.tex);
    p_glActiveTexture(GL_TEXTURE0 + kHdUnit);
    p_glBindTexture(GL_TEXTURE_2D, t.tex);
    // Linear with mipmaps for the filtered lookups (an image larger than the
    // texels it covers is minified without aliasing); nearest ones fetch
    // level-0 texels directly.
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, p_glGenerateMipmap ? kLinearMipmapLinear : kLinear);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, kLinear);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    set_anisotropy();
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels);
    if (p_glGenerateMipmap) p_glGenerateMipmap(GL_TEXTURE_2D);
    p_glActiveTexture(GL_TEXTURE0);
    t.width = img.width;
    t.height = img.height;
    t.generation = img.generation;
    t.last_use = ++s_hd.clock;
    s_hd.hooks->note_gl_cache(0);
    return t.tex;
}

// One pass of a replacement draw: which texels, the blend equation, the mask stencil.
void hd_pass(int stp_pass, bool blend, bool subtract, bool check, bool writes_mask, int n) {
    gl::glcap_blend(blend, subtract);
    if (check) {
        gl::glcap_enable(GL_STENCIL_TEST);
        p_glStencilMask(0x01);
        p_glStencilFunc(GL_EQUAL, 0, 0x01);
        p_glStencilOp(GL_KEEP, GL_KEEP, writes_mask ? GL_INCR : GL_KEEP);
    } else {
        gl::glcap_disable(GL_STENCIL_TEST);
    }
    p_glUniform1i(s_hd.uStpPass, stp_pass);
    GL_AUDITED_DRAW(GL_TRIANGLES, 0, n);
}

}  // namespace

bool hd_draw(const PrimVertex* v, int n, uint16_t page, uint16_t clut_x, uint16_t clut_y, bool semi,
             const int32_t* bounds) {
    if (!settings().hd_native || !s_hd.hooks || !context().raster_ok || drawing().clip_x1 > drawing().clip_x2 ||
        drawing().clip_y1 > drawing().clip_y2)
        return false;
    GpuHdTextureImage img{};
    if (s_hd.hooks->acquire(page, clut_x, clut_y, bounds, drawing().twin, semi ? 1 : 0, &img) != 1) return false;
    const GLuint tex = ensure_program() ? texture_for(img) : 0;
    if (!tex) {
        s_hd.hooks->release(&img);
        return false;
    }
    BatchKey key;
    if (!batch_key_for(true, semi, &key)) {
        s_hd.hooks->release(&img);
        return false;
    }
    batch_flush();
    // Guest texels are read for their STP bit or palette: the raw texture must hold them.
    if (img.kind == 1 || img.kind == 5) pack_dirty_now();
    if (key.check && !coh_state.stencil_valid) rebuild_mask_stencils();
    bind_target();
    p_glDisable(GL_DEPTH_TEST);
    p_glEnable(GL_SCISSOR_TEST);
    const int s = context().scale;
    p_glScissor(drawing().clip_x1 * s, drawing().clip_y1 * s, (drawing().clip_x2 - drawing().clip_x1 + 1) * s,
                (drawing().clip_y2 - drawing().clip_y1 + 1) * s);
    p_glUseProgram(s_hd.prog);
    p_glUniform1f(s_hd.uShift, 0.5f / float(s) - 0.015625f);
    p_glUniform1i(s_hd.uTex, kHdUnit);
    p_glUniform1i(s_hd.uVram, 0);
    p_glUniform1i(s_hd.uKind, int(img.kind));
    p_glUniform4f(s_hd.uMap, float(img.u_origin), float(img.v_origin), float(img.span_u), float(img.span_v));
    p_glUniform4i(s_hd.uLimits, bounds[0], bounds[1], bounds[2], bounds[3]);
    p_glUniform1i(s_hd.uFilter, drawing().filter ? 1 : 0);
    p_glUniform1i(s_hd.uAccurate, settings().accurate_blending);
    p_glUniform1i(s_hd.uDither, settings().dithering);
    p_glActiveTexture(GL_TEXTURE0 + kHdUnit);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, surf().raw_tex);
    p_glBindVertexArray(progs().prim_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, progs().prim_vbo);
    // A triangle takes the decoder's precise positions and perspective weights.
    PrimVertex tri[3];
    if (n == 3) {
        std::copy(v, v + 3, tri);
        apply_precision(tri, true, 0);
        v = tri;
    }
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(PrimVertex) * size_t(n)), v, GL_STREAM_DRAW);
    // Before the colour passes, so a mask check sees the stencil they see.
    marks_replacement(v, n, key.check);
    p_glUseProgram(s_hd.prog);
    // The batch's passes: with per-texel passes the opaque texels go first
    // without blending, then the STP texels blend; each writes its mask bit.
    if (key.kind >= 2) {
        hd_pass(1, false, false, key.check, key.mask_set != 0, n);
        hd_pass(2, true, key.kind == 3, key.check, true, n);
    } else {
        hd_pass(0, true, key.kind == 1, key.check, key.mask_set != 0, n);
    }
    gl::glcap_disable(GL_BLEND);
    gl::glcap_disable(GL_STENCIL_TEST);
    p_glStencilMask(0xFF);
    counters.draws++;
    float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (int i = 1; i < n; i++) {
        x0 = std::min(x0, v[i].x), x1 = std::max(x1, v[i].x);
        y0 = std::min(y0, v[i].y), y1 = std::max(y1, v[i].y);
    }
    // Without the mask check the stencil did not follow the mask bits drawn.
    if (!key.check)
        stencil_stale(std::max(int(x0) - 1, key.clip[0]), key.clip[1], std::min(int(x1) + 1, key.clip[2]), key.clip[3]);
    const int bx0 = std::max(int(x0), drawing().clip_x1), by0 = std::max(int(y0), drawing().clip_y1);
    const int bx1 = std::min(int(x1), drawing().clip_x2), by1 = std::min(int(y1), drawing().clip_y2);
    if (bx0 <= bx1 && by0 <= by1) {
        coh_state.pack_dirty.mark(bx0, by0, bx1, by1);
        coh_state.present_dirty.mark(bx0, by0, bx1, by1);
        coh_state.gpu_only.mark(bx0, by0, bx1, by1);  // the CPU copy gets the guest's texels
    }
    s_hd.hooks->note_applied();
    s_hd.hooks->release(&img);
    return true;
}

void hd_rebind_vram(uint16_t* vram) {
    if (s_hd.hooks && s_hd.hooks->bind_vram) s_hd.hooks->bind_vram(vram);
}

void hd_restage(void) {
    if (s_hd.hooks && s_hd.hooks->restage) s_hd.hooks->restage();
}

void hd_apply_anisotropy(void) {
    if (!context().ctx || s_hd.cache.empty()) return;
    p_glActiveTexture(GL_TEXTURE0 + kHdUnit);
    for (const auto& [key, t] : s_hd.cache) {
        p_glBindTexture(GL_TEXTURE_2D, t.tex);
        set_anisotropy();
    }
    p_glActiveTexture(GL_TEXTURE0);
}

void hd_release_gl(void) {
    delete_all();
    if (s_hd.prog && p_glDeleteProgram) p_glDeleteProgram(s_hd.prog);
    s_hd.prog = 0;
    s_hd.prog_failed = false;
}

}  // namespace gl

using namespace gl;

void gl_renderer_register_hd_texture_hooks(const GlHdTextureHooks* hooks) {
    s_hd.hooks = hooks;
    if (hooks && hooks->bind_vram && coh_state.vram) hooks->bind_vram(coh_state.vram);
}

void gl_renderer_clear_hd_texture_cache(void) {
    gr_render_thread_take("clear_hd_texture_cache");
    if (context().raster_ok) batch_flush();
    delete_all();
}

int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int32_t* width, int32_t* height) {
    const auto it = s_hd.cache.find(key);
    if (it == s_hd.cache.end() || it->second.generation != generation) return 0;
    if (width) *width = it->second.width;
    if (height) *height = it->second.height;
    return 1;
}

void gl_renderer_render_thread_sync(const char* tag) {
    gr_render_thread_take(tag);
    if (coh_state.vram) hd_rebind_vram(coh_state.vram);
}
