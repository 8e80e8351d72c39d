// The present program: one full-viewport triangle whose fragment stage
// samples a texture rectangle (plain, sharp bilinear, bicubic or an area
// resolve), smooths movie chroma, draws scanlines and applies gamma. Every
// picture the GL presenter puts into the window goes through it, and so do
// the side fill, the bezel and the overlay images.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>
#include <cstring>

#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/opengl/gl_present.h"
#include "gpu/color_lut.h"
#include "present/opengl/gl_present_internal.h"
#include "psx_gpu.h"

namespace glp {

namespace {

// Vertex i covers the viewport with one triangle; u_uv_rect gives the
// texture coordinates at the viewport's left, top, right and bottom edges.
const char* kPresentVs = R"(#version 330 core
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

// The text has no version line, because variant_for puts one in front together with the defines it
// tests. main works in a fixed order: sample, expand, screen table, chroma, scanlines, gamma. The
// sharp lookup is flat around a texel's centre and blends only near its edges: at a scale of 4 the
// band is 0.375, so smaller offsets read the centre, while 0.5 gives (0.5 - 0.375) * 4 + 0.5 =
// 1.0, the border with the next texel. The chroma weights are 1-2-1 on each axis, 16 in sum.
const char* kPresentFs = R"(
uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
uniform ivec2 u_taps;
uniform float u_gamma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
uniform float u_expand;
uniform sampler2D u_lut;
in vec2 v_uv;
out vec4 frag;

vec2 clamp_rect(vec2 uv) {
    return clamp(uv, min(u_uv_rect.xy, u_uv_rect.zw), max(u_uv_rect.xy, u_uv_rect.zw));
}

vec4 sharp_bilinear(vec2 uv) {
    vec2 scale = max(u_sharp_scale, vec2(1.0));
    vec2 texel = uv * u_tex_size;
    vec2 base = floor(texel);
    vec2 d = texel - base - 0.5;
    vec2 band = 0.5 - 0.5 / scale;
    vec2 f = (d - clamp(d, -band, band)) * scale + 0.5;
    return texture(u_tex, clamp_rect((base + f) / u_tex_size));
}

// Catmull-Rom with nine bilinear lookups: the middle two taps of each axis
// merge into one at the point that weighs them right.
vec4 bicubic(vec2 uv) {
    vec2 texel = uv * u_tex_size - 0.5;
    vec2 t1 = floor(texel) + 0.5;
    vec2 f = texel - floor(texel);
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 t12 = (t1 + w2 / w12) / u_tex_size;
    vec2 t0 = (t1 - 1.0) / u_tex_size;
    vec2 t3 = (t1 + 2.0) / u_tex_size;
    vec4 c = vec4(0.0);
    c += texture(u_tex, vec2(t0.x, t0.y)) * w0.x * w0.y;
    c += texture(u_tex, vec2(t12.x, t0.y)) * w12.x * w0.y;
    c += texture(u_tex, vec2(t3.x, t0.y)) * w3.x * w0.y;
    c += texture(u_tex, vec2(t0.x, t12.y)) * w0.x * w12.y;
    c += texture(u_tex, vec2(t12.x, t12.y)) * w12.x * w12.y;
    c += texture(u_tex, vec2(t3.x, t12.y)) * w3.x * w12.y;
    c += texture(u_tex, vec2(t0.x, t3.y)) * w0.x * w3.y;
    c += texture(u_tex, vec2(t12.x, t3.y)) * w12.x * w3.y;
    c += texture(u_tex, vec2(t3.x, t3.y)) * w3.x * w3.y;
    return c;
}

// A surface with more texels than the window has pixels: average the
// texels one window pixel covers. The caller gives the tap count; the
// lookups take level 0 (the surface has no other), so the loop needs no
// derivatives.
vec4 area_resolve(vec2 uv) {
    vec2 fp = 1.0 / max(u_sharp_scale, vec2(1e-6));
    ivec2 n = u_taps;
    vec2 step = fp / vec2(n);
    vec2 start = uv * u_tex_size - fp * 0.5 + step * 0.5;
    vec4 c = vec4(0.0);
    for (int j = 0; j < n.y; j++)
        for (int i = 0; i < n.x; i++)
            c += textureLod(u_tex, clamp_rect((start + step * vec2(i, j)) / u_tex_size), 0.0);
    return c / float(n.x * n.y);
}

#if SCREEN
// The screen kind's table for a colour on the console's 5-bit scale: red and
// green filtered within one blue slice, the two nearest slices mixed.
vec3 screen_colour(vec3 c) {
    vec3 k = clamp(c, 0.0, 1.0) * 31.0;
    float b0 = floor(k.b), b1 = min(b0 + 1.0, 31.0);
    vec2 rg = (k.rg + 0.5) / vec2(1024.0, 32.0);
    vec3 lo = texture(u_lut, vec2(rg.x + b0 / 32.0, rg.y)).rgb;
    vec3 hi = texture(u_lut, vec2(rg.x + b1 / 32.0, rg.y)).rgb;
    return mix(lo, hi, k.b - b0);
}
#endif

void main() {
#if SHARP == 1
    vec4 c = sharp_bilinear(v_uv);
#elif SHARP == 2
    vec4 c = bicubic(v_uv);
#elif SHARP == 3
    vec4 c = area_resolve(v_uv);
#else
    vec4 c = texture(u_tex, v_uv);
#endif
    c.rgb = min(c.rgb * u_expand, vec3(1.0));
#if SCREEN
    c.rgb = screen_colour(c.rgb);
#endif
#if CHROMA
    {
        vec2 centre = floor(v_uv * u_tex_size) + 0.5;
        float cb = 0.0, cr = 0.0;
        for (int j = -1; j <= 1; j++)
            for (int i = -1; i <= 1; i++) {
                vec3 s = texture(u_tex, clamp_rect((centre + vec2(i, j)) / u_tex_size)).rgb;
                float w = float((2 - abs(i)) * (2 - abs(j)));
                cb += w * dot(s, vec3(-0.168736, -0.331264, 0.5));
                cr += w * dot(s, vec3(0.5, -0.418688, -0.081312));
            }
        cb /= 16.0;
        cr /= 16.0;
        float y = dot(c.rgb, vec3(0.299, 0.587, 0.114));
        c.rgb = clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb), 0.0, 1.0);
    }
#endif
#if SCANLINE
    if (u_scanline != 0) {
        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
        if (gate > 0.0) {
            float ph = fract(v_uv.y * u_scanline_lines);
            float beam = sin(3.14159265 * ph);
            c.rgb *= 1.0 - u_scanline_strength * gate * (1.0 - beam);
        }
    }
#endif
#if GAMMA
    if (u_gamma > 0.0 && u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
#endif
    frag = vec4(c.rgb, 1.0);
}
)";

// Leaves the texture bound on the active unit, which callers rely on. Neither filter uses mipmaps,
// so a texture with only level 0 is complete; GL's default minifying filter would need the other
// levels.
void set_filter(GLuint tex, bool linear) {
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
}

// Binds the texture on the active unit, filtered and clamped to its edges.
void set_clamped(GLuint tex, bool linear) {
    set_filter(tex, linear);
    // Under GL's default repeat mode a linear lookup at one edge would blend in texels from the
    // opposite edge.
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// BGRA pixels into a clamped texture, re-specified only when the size changes.
void upload_bgra(GLuint* tex, int* tw, int* th, const uint32_t* pixels, int w, int h, bool linear) {
    if (!*tex) p_glGenTextures(1, tex);
    p_glActiveTexture(GL_TEXTURE0);
    set_clamped(*tex, linear);
    // Unpack settings belong to the context, not to the texture, so a row length left by another
    // upload would skew this one. Rows are read tightly packed.
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (w == *tw && h == *th) {
        p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        *tw = w;
        *th = h;
    }
}

// Area-resolve samples per axis: about one per two texels of the footprint
// one window pixel covers, 1 to 8.
void area_taps(const float sharp_scale[2], int taps[2]) {
    // With 0.25 window pixels per texel the footprint is 4 texels and ceil(4 / 2) gives 2 taps; at
    // 1.0 it is ceil(0.5) = 1. The lower bound on the scale keeps a zero from dividing, and the
    // clamp then holds the count at 8.
    for (int i = 0; i < 2; i++) {
        const float fp = 1.0f / std::max(sharp_scale[i], 1e-6f);
        taps[i] = std::clamp(int(std::ceil(fp / 2.0f)), 1, 8);
    }
}

// The table of the screen kind in force as a texture; false for the plain colours.
bool screen_table_ensure(void) {
    const int kind = gpu_screen_kind();
    // The table is rebuilt only when the kind changes. Going back to kind 0 keeps the texture name
    // for later use but reports false, so the draw leaves the table out.
    if (kind == p.screen_kind) return kind != 0 && p.screen_tex;
    p.screen_kind = kind;
    if (kind == 0) return false;
    const ColorLutParams params{kind, -1.0, 0};
    ColorLut* t = color_lut_create(&params);
    if (!t) return false;
    // The cube of 32 x 32 x 32 colours is laid out as 32 blue slices side by side, each 32 texels
    // wide and 32 high, three bytes a texel. This has to match the coordinates screen_colour
    // computes.
    std::vector<uint8_t> texels(size_t(1024) * 32 * 3);
    for (int g = 0; g < 32; g++)
        for (int x = 0; x < 1024; x++) {
            // The low five bits of x are red and the rest blue. For x = 70 and g = 3 that is red
            // 6, green 3, blue 2, so v = 6 + 96 + 2048 = 2150. Red 31 is looked up at its texel's
            // centre, so filtering does not reach into the next slice.
            const size_t v = size_t(x & 31) + size_t(g) * 32 + size_t(x >> 5) * 1024;
            std::memcpy(&texels[(size_t(g) * 1024 + x) * 3], &t->bytes[v * 3], 3);
        }
    color_lut_destroy(t);
    if (!p.screen_tex) p_glGenTextures(1, &p.screen_tex);
    // The upload borrows unit 1. The binding query answers for the active unit, so the unit is
    // selected first; the old binding is put back below and unit 0 is left active.
    p_glActiveTexture(GL_TEXTURE0 + 1);
    GLint unit1 = 0;
    p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit1);
    set_clamped(p.screen_tex, true);
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 1024, 32, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    p_glBindTexture(GL_TEXTURE_2D, GLuint(unit1));
    p_glActiveTexture(GL_TEXTURE0);
    return true;
}

// Only stores the rectangle as left, top, right, bottom; present_draw sends it to the program.
void set_rect(const float uv[4]) {
    for (int i = 0; i < 4; i++) p.pp.u.uv_rect[i] = uv[i];
}

// The plain look: no sharpening, scanlines or chroma, given gamma.
void plain_uniforms(float gamma) {
    // Call this before setting single fields, since it clears the switches for them. The
    // rectangle, texture size, scale and taps keep their old values, which the plain lookup does
    // not use apart from the rectangle.
    PresentUniforms& u = p.pp.u;
    u.sharp = 0, u.scanline = 0, u.chroma = 0, u.screen = 0;
    u.gamma = gamma;
    u.expand = 1.0f;
}

// Scanlines and gamma are compiled in only where they are on: a software
// rasteriser pays for their sine and power on every pixel even when a
// uniform turns them off.
PresentVariant* variant_for(int sharp, int chroma, bool scanline, bool gamma, bool screen = false) {
    // Each switch has its own bits, giving indices 0 to 63. Area resolve (3) with gamma is 24 + 1
    // = 25, and 57 with the screen table on top.
    PresentVariant& v =
        p.pp.variant[(screen ? 32 : 0) + (sharp & 3) * 8 + (chroma ? 4 : 0) + (scanline ? 2 : 0) + (gamma ? 1 : 0)];
    // A build is attempted once per variant and context. Without the tried flag a shader that does
    // not compile would be compiled again on every draw.
    if (v.prog || v.tried) return v.prog ? &v : nullptr;
    v.tried = true;
    char head[160];
    // GLSL wants the version line before anything else, so the defines follow it and the shared
    // body comes last.
    std::snprintf(head, sizeof head,
                  "#version 330 core\n#define SHARP %d\n#define CHROMA %d\n#define SCANLINE %d\n#define GAMMA %d\n"
                  "#define SCREEN %d\n",
                  sharp & 3, chroma ? 1 : 0, scanline ? 1 : 0, gamma ? 1 : 0, screen ? 1 : 0);
    const std::string fs = std::string(head) + kPresentFs;
    v.prog = gl::build_program_ex(kPresentVs, fs.c_str(), 0);
    if (!v.prog) return nullptr;
    // A uniform that the chosen defines compile out has location -1. GL ignores writes to that
    // location, so present_draw can set most uniforms without asking which variant it has.
    const auto loc = [&](const char* n) { return p_glGetUniformLocation(v.prog, n); };
    v.u_tex = loc("u_tex");
    v.u_uv_rect = loc("u_uv_rect");
    v.u_tex_size = loc("u_tex_size");
    v.u_sharp_scale = loc("u_sharp_scale");
    v.u_taps = loc("u_taps");
    v.u_gamma = loc("u_gamma");
    v.u_scanline = loc("u_scanline");
    v.u_scanline_strength = loc("u_scanline_strength");
    v.u_scanline_lines = loc("u_scanline_lines");
    v.u_scanline_scale = loc("u_scanline_scale");
    v.u_expand = loc("u_expand");
    v.u_lut = loc("u_lut");
    return &v;
}

}  // namespace

// A program built with this source has to set u_uv_rect and draw three vertices; it reads no
// vertex attributes.
const char* present_vertex_source(void) { return kPresentVs; }

// The draw code and the swap code share this one object, so a name or size changed by one is seen
// by the other.
PresentState p;

// The gate to run before GL objects are made or used here. It fails without a usable context,
// notices when the context has been replaced, and then makes sure the plain program exists.
bool present_ready(void) {
    if (!gl::context().ctx || !gl::context().raster_ok) return false;
    if (p.ctx != gl::context().ctx) {
        // Names of an earlier context died with it; settings stay.
        p.ctx = gl::context().ctx;
        // The old names are forgotten, not deleted: in the new context the same numbers could
        // belong to other objects. Clearing the variants also clears their tried flags, so they
        // are built again.
        p.pp = PresentProgram{};
        p.tex = p.osd_tex = p.bezel = p.hold_tex = p.hold_fbo = p.screen_tex = 0;
        // Kind 0 makes screen_table_ensure rebuild the table when another kind is in force.
        p.screen_kind = 0;
        // Zero sizes make the next upload_bgra allocate storage instead of updating a texture that
        // has none.
        p.tex_w = p.tex_h = p.osd_w = p.osd_h = 0;
        p.hold_kind = p.hold_w = p.hold_h = 0;
        p.last_kind = -1;
        p.force_remaining = 8;
        swap_reset();
    }
    return program_ensure();
}

void window_size(int* w, int* h) {
    *w = *h = 0;
    // A capture's size wins over the real window's. Otherwise the size is in drawable pixels,
    // which can exceed the window's nominal size on high-density displays. Without either, both
    // stay 0 and callers must not draw.
    if (offscreen_window_size(w, h)) return;
    if (gl::context().win) SDL_GL_GetDrawableSize(gl::context().win, w, h);
}

bool program_ensure(void) {
    // A core profile draws nothing without a bound vertex array, even though the positions come
    // from gl_VertexID alone.
    if (!p.pp.vao) p_glGenVertexArrays(1, &p.pp.vao);
    // The plain variant decides success because present_draw falls back to it when a richer one
    // does not build.
    return variant_for(0, 0, false, false) != nullptr;
}

// Draws with the stored uniforms into the framebuffer and viewport already bound, sampling the
// texture on unit 0. The program and vertex array stay bound afterwards, so that several draws can
// follow each other; callers unbind them.
void present_draw(void) {
    const PresentUniforms& u = p.pp.u;
    const bool gamma = u.gamma > 0 && u.gamma != 1.0f;
    const bool screen = u.screen && p.screen_tex;
    const PresentVariant* v = variant_for(u.sharp, u.chroma, u.scanline != 0, gamma, screen);
    // The plain variant has no table, so its u_lut is -1 and the unit 1 steps below are skipped
    // along with it.
    if (!v) v = variant_for(0, 0, false, false);
    if (!v) return;
    GLint unit1 = 0;
    if (screen && v->u_lut >= 0) {
        // Unit 1 is the renderer's; its binding goes back after the draw.
        p_glActiveTexture(GL_TEXTURE0 + 1);
        p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit1);
        p_glBindTexture(GL_TEXTURE_2D, p.screen_tex);
        p_glActiveTexture(GL_TEXTURE0);
    }
    p_glUseProgram(v->prog);
    p_glUniform1i(v->u_tex, 0);
    p_glUniform4f(v->u_uv_rect, u.uv_rect[0], u.uv_rect[1], u.uv_rect[2], u.uv_rect[3]);
    p_glUniform2f(v->u_tex_size, u.tex_size[0], u.tex_size[1]);
    p_glUniform2f(v->u_sharp_scale, u.sharp_scale[0], u.sharp_scale[1]);
    if (v->u_taps >= 0) p_glUniform2i(v->u_taps, u.taps[0], u.taps[1]);
    p_glUniform1f(v->u_gamma, u.gamma);
    p_glUniform1i(v->u_scanline, u.scanline);
    p_glUniform1f(v->u_scanline_strength, u.scanline_strength);
    p_glUniform1f(v->u_scanline_lines, u.scanline_lines);
    p_glUniform1f(v->u_scanline_scale, u.scanline_scale);
    p_glUniform1f(v->u_expand, u.expand);
    if (v->u_lut >= 0) p_glUniform1i(v->u_lut, 1);
    p_glBindVertexArray(p.pp.vao);
    // Vertex ids 0, 1 and 2 become (-1, -1), (3, -1) and (-1, 3) in clip space, one triangle that
    // contains the whole viewport and leaves no diagonal seam.
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    if (screen && v->u_lut >= 0) {
        p_glActiveTexture(GL_TEXTURE0 + 1);
        p_glBindTexture(GL_TEXTURE_2D, GLuint(unit1));
        p_glActiveTexture(GL_TEXTURE0);
    }
}

// The target is asked for before the bind, and that call may rebuild it and leave framebuffer 0
// bound. The name it returns need not be 0, so callers must not bind 0 themselves to reach the
// window.
void bind_window_fb(GLenum target) { p_glBindFramebuffer(target, gl_present_target_fbo()); }

// Puts back the bindings the renderer expects, with its raw texture on unit 0. The viewport, the
// scissor test and the framebuffer are not restored.
void restore_renderer_state(void) {
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    gl::glcap_disable(GL_BLEND);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, gl::surf().raw_tex);
}

void uv_rect_for(float texture_w, float texture_h, float src_x, float src_y, float src_w, float src_h, float scale,
                 float out[4]) {
    // The edges move in by half a texel so that linear filtering does not pick up neighbours of
    // the source rectangle. Coordinates are in source pixels, so the inset shrinks with the scale:
    // 320 pixels from x = 0 run from 0.5 to 319.5 at scale 1, and from 0.125 to 319.875 at scale
    // 4.
    const float half = scale >= 2 ? 0.5f / scale : 0.5f;
    out[0] = (src_x + half) / texture_w;
    out[1] = (src_y + half) / texture_h;
    out[2] = (src_x + src_w - half) / texture_w;
    out[3] = (src_y + src_h - half) / texture_h;
}

void present_target_quad(GLuint texture, float texture_w, float texture_h, float src_x, float src_y, float src_w,
                         float src_h, int linear, int view_x, int view_y, int view_w, int view_h, int vram_order,
                         int apply_gamma, float scale) {
    PresentUniforms& u = p.pp.u;
    // True when the scaled surface has over 1.25 texels per window pixel on either axis. At scale
    // 4, 240 lines shown in 720 pixels give 960 / 720 = 1.33, which passes; in 1080 pixels they
    // give 0.89, which does not.
    const bool sharp = view_w > 0 && view_h > 0 && src_w > 0 && src_h > 0 && scale >= 2 &&
        (scale * src_h / float(view_h) > 1.25f || scale * src_w / float(view_w) > 1.25f);
    // A headless capture at its own size shows every texel as it is: there
    // is nothing to scale, so nothing to smooth.
    if (offscreen_window_fills()) linear = 0;
    bind_window_fb(GL_FRAMEBUFFER);
    p_glViewport(view_x, view_y, view_w, view_h);
    p_glActiveTexture(GL_TEXTURE0);
    // Area resolve needs linear filtering even if the caller asked for nearest, because each tap
    // is meant to average neighbouring texels.
    set_filter(texture, linear || sharp);
    plain_uniforms(apply_gamma ? p.post_gamma : 1.0f);
    // With accurate blending the surface holds a 5-bit channel k as 8k/255
    // (full scale 248), without it as k/31, already full range.
    if (vram_order && gl_renderer_accurate_blending()) u.expand = 255.0f / 248.0f;
    // Console pictures go through the screen kind's colours, as the software presenter's do.
    u.screen = vram_order && screen_table_ensure() ? 1 : 0;
    if (sharp) {
        // Sizes are in texels of the scaled surface, and sharp_scale is window pixels per texel.
        // At scale 8, 240 lines in 720 pixels give 720 / 1920 = 0.375, a footprint of 2.67 texels
        // and so 2 taps.
        u.tex_size[0] = texture_w * scale, u.tex_size[1] = texture_h * scale;
        u.sharp_scale[0] = view_w / (scale * src_w), u.sharp_scale[1] = view_h / (scale * src_h);
        area_taps(u.sharp_scale, u.taps);
        // One tap per axis is one linear lookup at the pixel's centre, which
        // lies inside the rectangle: the plain lookup draws the same picture.
        u.sharp = u.taps[0] > 1 || u.taps[1] > 1 ? 3 : 0;
    }
    // The shader counts beams as v times texture_h, one per source line. The last field is window
    // pixels per line, and the effect fades in with it: 360 / 240 = 1.5 gives half strength, 2 or
    // more gives full strength.
    if (view_h > 0 && p.scanlines && vram_order && texture_h > 0 && src_h > 0) {
        u.scanline = 1;
        u.scanline_strength = p.scanline_strength;
        u.scanline_lines = texture_h;
        u.scanline_scale = view_h / src_h;
    }
    float uv[4];
    uv_rect_for(texture_w, texture_h, src_x, src_y, src_w, src_h, scale, uv);
    // Pictures not in VRAM order are drawn with top and bottom exchanged. The shader's clamp sorts
    // the edges itself, so a reversed rectangle still works.
    if (!vram_order) std::swap(uv[1], uv[3]);
    set_rect(uv);
    present_draw();
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

void side_fill_bars(int mode, int window_w, int x, int y, int w, int h, const float uv[4]) {
    if (mode == 0 || w <= 0 || h <= 0) return;
    PresentUniforms& u = p.pp.u;
    // Gamma, expansion and the screen table keep the values of the last picture draw, so the bars
    // match the picture beside them. That draw has to come first.
    u.sharp = 0, u.scanline = 0, u.chroma = 0;
    gl::glcap_enable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glBlendColor(0.5f, 0.5f, 0.5f, 1.0f);
    // The source is multiplied by the constant 0.5 and the old colour by zero, so the bars show
    // the picture at half brightness whatever was there before.
    p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_ZERO, GL_ONE, GL_ZERO);
    const float u0 = uv[0], u1 = uv[2];
    // With x = 240 and w = 960 the left bar is tile -1, from 0.75 to 1 of the picture's width.
    // Mode 1 mirrors odd tiles, giving 0.25 to 0; mode 3 repeats the picture as it is; other modes
    // stretch the nearer edge column.
    auto bar = [&](int from, int to) {
        for (int t = from; t < to;) {
            // Tiles of the picture's width, counted outward from its left edge.
            const int n = int(std::floor(double(t - x) / w));
            // The tile's end lies beyond t because n is rounded down, also for negative offsets,
            // so every pass moves on and the loop ends.
            const int end = std::min(x + (n + 1) * w, to);
            const float a = float(double(t - x) / w - n), b = float(double(end - x) / w - n);
            float a2 = a, b2 = b;
            if (mode == 1 && (n & 1)) a2 = 1 - a, b2 = 1 - b;
            else if (mode != 1 && mode != 3) a2 = b2 = n < 0 ? 0.0f : 1.0f;
            p_glViewport(t, y, end - t, h);
            const float piece[4] = {u0 + (u1 - u0) * a2, uv[1], u0 + (u1 - u0) * b2, uv[3]};
            set_rect(piece);
            present_draw();
            t = end;
        }
    };
    bar(0, x);
    bar(x + w, window_w);
    p_glBindVertexArray(0);
    gl::glcap_disable(GL_BLEND);
}

void present_side_fill_quad(int mode, GLuint texture, float texture_w, float texture_h, float src_x, float src_y,
                            float src_w, float src_h, int window_w, int view_x, int view_y, int view_w, int view_h,
                            float scale) {
    if (mode == 0) return;
    float uv[4];
    uv_rect_for(texture_w, texture_h, src_x, src_y, src_w, src_h, scale, uv);
    bind_window_fb(GL_FRAMEBUFFER);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, texture);
    side_fill_bars(mode, window_w, view_x, view_y, view_w, view_h, uv);
    p_glUseProgram(0);
}

void upload_present_tex(const uint32_t* pixels, int w, int h, int linear) {
    upload_bgra(&p.tex, &p.tex_w, &p.tex_h, pixels, w, h, linear != 0);
}

void present_bezel(int window_w, int window_h, int view_x, int view_y, int view_w, int view_h) {
    if (window_w <= 0 || window_h <= 0 || !p.bezel) return;
    // When the picture covers the whole window there is no border to fill, and the draw is
    // skipped.
    if (!(view_w < window_w || view_h < window_h || view_x > 0 || view_y > 0)) return;
    bind_window_fb(GL_FRAMEBUFFER);
    p_glDisable(GL_SCISSOR_TEST);
    // The image replaces everything in the window, the picture's area included, so the picture has
    // to be drawn after it.
    gl::glcap_disable(GL_BLEND);
    p_glViewport(0, 0, window_w, window_h);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, p.bezel);
    plain_uniforms(1.0f);
    // Bezel rows are top first: the window's top shows row 0.
    const float uv[4] = {0, 0, 1, 1};
    set_rect(uv);
    present_draw();
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

}  // namespace glp

using glp::p;

extern "C" {

void gl_draw_osd_image(const uint32_t* pixels, int image_w, int image_h, int draw_w, int draw_h, int x, int y,
                       int window_w, int window_h) {
    if (window_w <= 0 || window_h <= 0 || image_w <= 0 || image_h <= 0 || draw_w <= 0 || draw_h <= 0 || !pixels) return;
    if (!glp::present_ready()) return;
    // The part beyond the right or bottom edge is cut from the draw size; an image starting past
    // either edge is dropped before its upload.
    const int dw = std::min(draw_w, window_w - x), dh = std::min(draw_h, window_h - y);
    if (dw <= 0 || dh <= 0) return;
    glp::upload_bgra(&p.osd_tex, &p.osd_w, &p.osd_h, pixels, image_w, image_h, false);
    glp::bind_window_fb(GL_DRAW_FRAMEBUFFER);
    p_glDisable(GL_SCISSOR_TEST);
    gl::glcap_disable(GL_STENCIL_TEST);
    p_glDisable(GL_DEPTH_TEST);
    gl::glcap_disable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // y counts from the window's top but GL counts from the bottom: y = 16 and dh = 32 in a window
    // 1080 high give 1080 - 48 = 1032.
    p_glViewport(x, window_h - (y + dh), dw, dh);
    glp::plain_uniforms(1.0f);
    const float uv[4] = {0, 0, 1, 1};
    glp::set_rect(uv);
    glp::present_draw();
    glp::restore_renderer_state();
}

int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height) {
    gr_render_thread_take("set_bezel");
    // The name is deleted only if it belongs to the current context; otherwise it is just
    // forgotten. A null or empty image therefore serves to remove the bezel and counts as success.
    if (p.bezel && gl::context().ctx == p.ctx) p_glDeleteTextures(1, &p.bezel);
    p.bezel = 0;
    if (!rgba || width <= 0 || height <= 0) return 1;
    // This check may clear p.bezel when the context is new, so it has to run before the new name
    // is made.
    if (!glp::present_ready()) return 0;
    p_glGenTextures(1, &p.bezel);
    p_glActiveTexture(GL_TEXTURE0);
    glp::set_filter(p.bezel, true);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glp::restore_renderer_state();
    return 1;
}

int gl_renderer_has_bezel(void) { return p.bezel ? 1 : 0; }

}  // extern "C"
