// HD textures in the renderer: while the HD mode is on, every textured
// primitive asks the registered session for a replacement image; one it gets
// is drawn at once from a GL texture of the renderer's own cache, in place of
// the guest texture. The CPU copy stays the VRAM reference (HD native mode),
// so the session hashes what the guest wrote.
#include <algorithm>
#include <unordered_map>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "psx_hd_textures.h"

namespace gl {

namespace {

constexpr size_t kCacheEntries = 4096;
constexpr int kHdUnit = 3;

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
    GLint uMap = -1, uShift = -1, uTex = -1;
    bool prog_failed = false;
};
HdState s_hd;

const char* kHdVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec3 a_col;
layout(location = 3) in vec4 a_info;
uniform float u_shift;
out vec2 v_uv;
out vec3 v_col;
flat out int v_flags;
void main() {
    v_uv = a_uv;
    v_col = a_col + 0.02;
    v_flags = int(a_info.x + 0.5);
    gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// Replacement texels below half alpha are transparent; the rest are drawn
// opaque, modulated like guest texels and stored as 5-bit levels are.
const char* kHdFs = R"(#version 330 core
uniform sampler2D u_tex;
uniform vec4 u_map;  // u origin, v origin, texels covered across and down
in vec2 v_uv;
in vec3 v_col;
flat in int v_flags;
out vec4 frag;
void main() {
    vec4 t = texture(u_tex, (v_uv - u_map.xy) / u_map.zw);
    if (t.a < 0.5) discard;
    vec3 c = t.rgb;
    if ((v_flags & 32) == 0) c = min(c * floor(v_col) / 16.0, vec3(1.0));
    frag = vec4(c * (248.0 / 255.0), (v_flags & 16) != 0 ? 1.0 : 0.0);
}
)";

bool ensure_program() {
    if (s_hd.prog) return true;
    if (s_hd.prog_failed) return false;
    s_hd.prog = build_program_ex(kHdVs, kHdFs, 0);
    if (!s_hd.prog) {
        s_hd.prog_failed = true;
        return false;
    }
    s_hd.uMap = p_glGetUniformLocation(s_hd.prog, "u_map");
    s_hd.uShift = p_glGetUniformLocation(s_hd.prog, "u_shift");
    s_hd.uTex = p_glGetUniformLocation(s_hd.prog, "u_tex");
    return true;
}

void delete_all() {
    for (auto& [key, t] : s_hd.cache)
        if (t.tex && g.ctx) p_glDeleteTextures(1, &t.tex);
    s_hd.cache.clear();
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
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels);
    p_glActiveTexture(GL_TEXTURE0);
    t.width = img.width;
    t.height = img.height;
    t.generation = img.generation;
    t.last_use = ++s_hd.clock;
    s_hd.hooks->note_gl_cache(0);
    return t.tex;
}

}  // namespace

bool hd_draw(const PrimVertex* v, int n, uint16_t page, uint16_t clut_x, uint16_t clut_y, bool semi,
             const int32_t* bounds) {
    if (!g.set.hd_native || !s_hd.hooks || !g.raster_ok || g.clip_x1 > g.clip_x2 || g.clip_y1 > g.clip_y2)
        return false;
    GpuHdTextureImage img{};
    if (s_hd.hooks->acquire(page, clut_x, clut_y, bounds, g.twin, semi ? 1 : 0, &img) != 1) return false;
    const GLuint tex = ensure_program() ? texture_for(img) : 0;
    if (!tex) {
        s_hd.hooks->release(&img);
        return false;
    }
    batch_flush();
    bind_target();
    p_glDisable(GL_BLEND);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_DEPTH_TEST);
    p_glEnable(GL_SCISSOR_TEST);
    const int s = g.scale;
    p_glScissor(g.clip_x1 * s, g.clip_y1 * s, (g.clip_x2 - g.clip_x1 + 1) * s, (g.clip_y2 - g.clip_y1 + 1) * s);
    p_glUseProgram(s_hd.prog);
    p_glUniform1f(s_hd.uShift, 0.5f / float(s) - 0.015625f);
    p_glUniform1i(s_hd.uTex, kHdUnit);
    p_glUniform4f(s_hd.uMap, float(img.u_origin), float(img.v_origin), float(img.span_u), float(img.span_v));
    p_glActiveTexture(GL_TEXTURE0 + kHdUnit);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindVertexArray(g.prim_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, g.prim_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(PrimVertex) * size_t(n)), v, GL_STREAM_DRAW);
    p_glDrawArrays(GL_TRIANGLES, 0, n);
    g.stats.draws++;
    float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (int i = 1; i < n; i++) {
        x0 = std::min(x0, v[i].x), x1 = std::max(x1, v[i].x);
        y0 = std::min(y0, v[i].y), y1 = std::max(y1, v[i].y);
    }
    const int bx0 = std::max(int(x0), g.clip_x1), by0 = std::max(int(y0), g.clip_y1);
    const int bx1 = std::min(int(x1), g.clip_x2), by1 = std::min(int(y1), g.clip_y2);
    if (bx0 <= bx1 && by0 <= by1) {
        g.pack_dirty.mark(bx0, by0, bx1, by1);
        g.present_dirty.mark(bx0, by0, bx1, by1);
    }
    s_hd.hooks->note_applied();
    s_hd.hooks->release(&img);
    return true;
}

void hd_rebind_vram(uint16_t* vram) {
    if (s_hd.hooks && s_hd.hooks->bind_vram) s_hd.hooks->bind_vram(vram);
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
    if (hooks && hooks->bind_vram && g.vram) hooks->bind_vram(g.vram);
}

void gl_renderer_clear_hd_texture_cache(void) {
    gr_render_thread_take("clear_hd_texture_cache");
    if (g.raster_ok) batch_flush();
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
    if (g.vram) hd_rebind_vram(g.vram);
}
