// The renderer's GLSL programs. Colours are stored in the scaled surface as
// k*8/255 for a 5-bit channel k, so every blend the console does on 5-bit
// channels is exact in 8-bit arithmetic and packing back is (c*255+0.5)>>3;
// without accurate blending as k/31, which packs back the same way. Alpha
// carries the mask bit.
#include <cstdio>
#include <string>

#include "gl/gl_context.h"
#include "gl/gl_draw_state.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_settings.h"
#include "common/log.h"

namespace gl {

// Keeps the GLSL text of the renderer's programs, compiles and links it, and leaves the program
// names and uniform locations in prog_state. build_programs has to succeed first on a current
// context whose scale is not zero. The primitive program exists in up to sixteen variants, cached
// in s_pv and swapped into prog_state.prim_prog by use_prim_variant, so its locations change with
// it. The upload, pack, copy and stencil programs share one full-viewport vertex shader and have a
// single form. set_scale_uniforms and apply_setting_uniforms later pass a new scale or new
// settings on to programs already built.
Programs prog_state;

namespace {

// Positions are native VRAM pixels; the shift puts GL's sample point just
// right of and below each native pixel's corner, where the console samples.
const char* kPrimVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec3 a_col;
layout(location = 3) in vec4 a_info;
layout(location = 4) in vec2 a_qz;
layout(location = 5) in uint a_lim;
layout(location = 6) in ivec2 a_org;
layout(location = 7) in ivec3 a_pu;
layout(location = 8) in ivec3 a_pv;
layout(location = 9) in ivec3 a_pr;
layout(location = 10) in ivec3 a_pg;
layout(location = 11) in ivec3 a_pb;
uniform float u_shift;
uniform float u_xoff;   // native-wide target: columns moved into the target
uniform float u_xhalf;  // half the target's width (512 for VRAM)
// Backdrop stretch about a centre column: a positive scale stretches all of
// x, a negative one -s only what lies outside the band of half-width
// u_xhalf / s around the centre, keeping the band itself.
uniform float u_xscale;
uniform float u_xcenter;
uniform int u_cpersp;
uniform float u_zbias;
noperspective out vec3 v_uvq;
noperspective out vec4 v_colq;
noperspective out vec2 v_npos;
flat out ivec4 v_info;
flat out uint v_lim;
flat out ivec2 v_org;
flat out ivec3 v_pu, v_pv, v_pr, v_pg, v_pb;
void main() {
    v_lim = a_lim;
    v_org = a_org;
    v_pu = a_pu;
    v_pv = a_pv;
    v_pr = a_pr;
    v_pg = a_pg;
    v_pb = a_pb;
    v_npos = a_pos;
    // Texel coordinates (and colours when asked) go through the vertex's
    // perspective weight q; q = 1 is the console's affine interpolation.
    float q = a_qz.x;
    float cq = u_cpersp != 0 ? q : 1.0;
    v_uvq = vec3(a_uv * q, q);
    v_colq = vec4((a_col + 0.02) * cq, cq);
    v_info = ivec4(a_info + 0.5);
    // Depth in GTE SZ units; a negative bias is in SZ units, a positive one
    // relative, pulling the colour pass a little nearer than the depth pass.
    float z = a_qz.y;
    float bz = u_zbias < 0.0 ? z + u_zbias : (u_zbias > 0.0 ? z * (1.0 - u_zbias) - 48.0 : z);
    float d = z > 0.0 ? clamp(1.0 - 512.0 / (max(bz, 1.0) + 256.0), 0.0, 1.0) : 0.5;
    float x = a_pos.x;
    if (u_xscale < 0.0) {
        float s = -u_xscale, h = u_xhalf / s, d = x - u_xcenter;
        if (abs(d) > h) x = u_xcenter + sign(d) * (h + (abs(d) - h) * s);
    } else {
        x = (x - u_xcenter) * u_xscale + u_xcenter;
    }
    gl_Position = vec4((x + u_xoff + u_shift) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0,
                       d * 2.0 - 1.0, 1.0);
}
)";

// Compiled once per texture filter (FILTER 0 nearest, 1 bilinear, 2 stable,
// 3 edge-directed), level-of-detail setting (LOD) and for batches with bloom
// mark passes (MARKS): a software rasteriser runs every branch of a fragment
// program for every pixel, so code a draw does not use must not be in it.
const char* kPrimFs = R"(
uniform usampler2D u_vram;
uniform usampler2D u_palette;
uniform int u_stp_pass;
uniform int u_dither;  // 0 off, 1 by native pixel, 2 by output pixel
uniform int u_accurate;  // the surface's basis: k*8/255, else k/31
uniform int u_aniso;     // sample points along a stretched footprint, 1..16
// Bloom mark passes, colour writes off: 1 keeps glowing fragments, 2 the
// opaque ones that do not glow, 3 those not 3D, 4 the 3D ones; 0 draws.
uniform int u_bcls;
noperspective in vec3 v_uvq;
noperspective in vec4 v_colq;
noperspective in vec2 v_npos;
flat in ivec4 v_info;
flat in uint v_lim;
flat in ivec2 v_org;
flat in ivec3 v_pu, v_pv, v_pr, v_pg, v_pb;
out vec4 frag;
out vec4 blend_factor;
// A texture bank may be smaller than VRAM: reads stay inside it.
uint fetch(usampler2D t, int x, int y) {
    return texelFetch(t, min(ivec2(x & 1023, y & 511), textureSize(t, 0) - 1), 0).r;
}
uint vram_at(int x, int y) { return fetch(u_vram, x, y); }
uint pal_at(int x, int y) { return fetch(u_palette, x, y); }
// The console's ordered dither, row by row, added to 8-bit channels before
// they are cut to five bits.
const float kDither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,
                                    -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);
// The texture word at a texel position, before the window or the limits.
uint texel_at(ivec2 tp) {
    int tw = v_info.w;
    int mx = (tw & 31) * 8, my = ((tw >> 5) & 31) * 8;
    if (mx == 0 && my == 0) {
        // Without a window the primitive's texel limits hold, where it has them.
        ivec2 lo = ivec2(int(v_lim & 255u), int((v_lim >> 8) & 255u));
        ivec2 hi = ivec2(int((v_lim >> 16) & 255u), int(v_lim >> 24));
        if (lo.x <= hi.x) tp.x = clamp(tp.x, lo.x, hi.x);
        if (lo.y <= hi.y) tp.y = clamp(tp.y, lo.y, hi.y);
    }
    int u = tp.x & 255, v = tp.y & 255;
    int ox = ((tw >> 10) & 31) * 8, oy = ((tw >> 15) & 31) * 8;
    u = (u & ~mx & 255) | (ox & mx);
    v = (v & ~my & 255) | (oy & my);
    int page = v_info.y;
    int px = (page & 15) * 64, py = (page & 16) != 0 ? 256 : 0;
    int depth = (page >> 7) & 3;
    int cx = v_info.z & 1023, cy = (v_info.z >> 10) & 511;
    uint t;
    if (depth == 0) {
        uint w = vram_at(px + (u >> 2), py + v);
        t = pal_at(cx + int((w >> uint((u & 3) * 4)) & 15u), cy);
    } else if (depth == 1) {
        uint w = vram_at(px + (u >> 1), py + v);
        t = pal_at(cx + int((w >> uint((u & 1) * 8)) & 255u), cy);
    } else {
        t = vram_at(px + u, py + v);
    }
    return t;
}
// An attribute plane (base, dx, dy in 1/4096 units from native vertex
// v_org) at native position q, given in 1/16 pixel from v_org: sums modulo
// 2^32, exact wherever the value itself fits, then truncated.
int plane_at(ivec3 pl, ivec2 q) {
    uint s = uint(pl.x) * 16u + uint(pl.y) * uint(q.x) + uint(pl.z) * uint(q.y);
    return int(s) >> 16;
}
vec3 rgb5(uint t) { return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)); }
// Level of detail: where the pixel's footprint covers more than a texel, the
// opaque texels of the base texel's kind (STP or not) under it are averaged,
// at up to u_aniso points along its longer axis, each a k x k box.
vec3 footprint_average(vec2 uv, vec2 dx, vec2 dy, bool stp, vec3 base) {
    float lx = length(dx), ly = length(dy);
    float major = max(lx, ly), minor = min(lx, ly);
    if (major <= 1.0) return base;
    vec2 axis = lx >= ly ? dx : dy;
    int n = int(clamp(ceil(major / max(minor, 1.0)), 1.0, float(u_aniso)));
    float box = max(minor, major / float(n));
    int k = int(clamp(ceil(box), 1.0, 8.0));
    while (n * k * k > 64) k--;
    vec3 sum = vec3(0.0);
    int count = 0;
    for (int i = 0; i < n; i++) {
        vec2 centre = uv + axis * ((float(i) + 0.5) / float(n) - 0.5);
        for (int a = 0; a < k; a++)
            for (int b = 0; b < k; b++) {
                vec2 at = centre + ((vec2(float(a), float(b)) + 0.5) / float(k) - 0.5) * box;
                uint w = texel_at(ivec2(floor(at)));
                if (w == 0u || ((w & 0x8000u) != 0u) != stp) continue;
                sum += rgb5(w);
                count++;
            }
    }
    return count > 0 ? floor(sum / float(count) + 0.5) : base;
}
// Texture filters. Each starts from the nearest texel, which is opaque and
// decides the cut-out; neighbours count by their opacity.
// Bilinear over the base and the three texels toward the sample's offset;
// the STP bit is the weighted majority.
vec3 bilinear(vec2 uv, out float stp_w) {
    ivec2 b = ivec2(floor(uv));
    vec2 f = uv - vec2(b) - 0.5;
    ivec2 d = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
    vec2 a = abs(f);
    vec3 sum = vec3(0.0);
    float wsum = 0.0, ssum = 0.0;
    for (int k = 0; k < 4; k++) {
        ivec2 o = ivec2(k & 1, k >> 1);
        uint t = texel_at(b + o * d);
        float w = (o.x == 1 ? a.x : 1.0 - a.x) * (o.y == 1 ? a.y : 1.0 - a.y);
        if (t == 0u) continue;
        sum += rgb5(t) * w;
        ssum += (t & 0x8000u) != 0u ? w : 0.0;
        wsum += w;
    }
    stp_w = ssum / max(wsum, 1e-6);
    return sum / max(wsum, 1e-6);
}
// Stable: up to 4 x 4 opacity-gated bilinear samples over the pixel's
// footprint (at most 8 texels long), each counting only texels of the base's
// kind (STP or not).
vec3 stable(vec2 uv, vec2 dx, vec2 dy, bool stp, vec3 base) {
    dx *= min(1.0, 8.0 / max(length(dx), 1e-6));
    dy *= min(1.0, 8.0 / max(length(dy), 1e-6));
    int nx = int(clamp(ceil(length(dx)), 1.0, 4.0)), ny = int(clamp(ceil(length(dy)), 1.0, 4.0));
    vec3 sum = vec3(0.0);
    float wsum = 0.0;
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            vec2 at = uv + dx * ((float(i) + 0.5) / float(nx) - 0.5) + dy * ((float(j) + 0.5) / float(ny) - 0.5);
            ivec2 b = ivec2(floor(at - 0.5));
            vec2 f = at - 0.5 - vec2(b);
            for (int k = 0; k < 4; k++) {
                ivec2 o = ivec2(k & 1, k >> 1);
                uint t = texel_at(b + o);
                if (t == 0u || ((t & 0x8000u) != 0u) != stp) continue;
                float w = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);
                sum += rgb5(t) * w;
                wsum += w;
            }
        }
    return wsum > 1e-6 ? sum / wsum : base;
}
float word_distance(uint a, uint b) {
    vec3 d = (rgb5(a) - rgb5(b)) / 31.0;
    float y = dot(d, vec3(0.299, 0.587, 0.114)), u = dot(d, vec3(-0.169, -0.331, 0.5)), v = dot(d, vec3(0.5, -0.419, -0.081));
    return 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v) + ((a == 0u) != (b == 0u) ? 64.0 : 0.0);
}
// Edge-directed: toward the corner nearest the sample, an edge through the
// corner (judged on the 4 x 3 neighbourhood) blends the centre with the
// closer of its two neighbours there; magnified texels only.
vec3 edge_directed(vec2 uv, vec2 dx, vec2 dy, uint e, vec3 base) {
    float fpx = abs(dx.x) + abs(dy.x), fpy = abs(dx.y) + abs(dy.y);
    if (fpx >= 0.5 || fpy >= 0.5) return base;
    ivec2 b = ivec2(floor(uv));
    vec2 f = uv - vec2(b);
    ivec2 s = ivec2(f.x < 0.5 ? -1 : 1, f.y < 0.5 ? -1 : 1);
    uint F = texel_at(b + ivec2(s.x, 0)), H = texel_at(b + ivec2(0, s.y)), I = texel_at(b + s);
    if (e == F || e == H) return base;
    uint B = texel_at(b - ivec2(0, s.y)), C = texel_at(b + ivec2(s.x, -s.y)), D = texel_at(b - ivec2(s.x, 0));
    uint G = texel_at(b + ivec2(-s.x, s.y)), F4 = texel_at(b + ivec2(2 * s.x, 0)), I4 = texel_at(b + ivec2(2 * s.x, s.y));
    uint H5 = texel_at(b + ivec2(0, 2 * s.y)), I5 = texel_at(b + ivec2(s.x, 2 * s.y));
    float across = word_distance(e, C) + word_distance(e, G) + word_distance(I, H5) + word_distance(I, F4) + 4.0 * word_distance(H, F);
    float along = word_distance(H, D) + word_distance(H, I5) + word_distance(F, I4) + word_distance(F, B) + 4.0 * word_distance(e, I);
    if (!(across < along)) return base;
    uint partner = word_distance(e, F) <= word_distance(e, H) ? F : H;
    if (partner == 0u) return base;
    float lx = s.x > 0 ? f.x : 1.0 - f.x, ly = s.y > 0 ? f.y : 1.0 - f.y;
    float m = clamp((lx + ly - 1.5) / max(fpx + fpy, 0.001) + 0.5, 0.0, 1.0);
    return mix(base, rgb5(partner), m);
}
void main() {
    vec2 v_uv = v_uvq.xy / v_uvq.z;
    vec3 v_col = v_colq.xyz / v_colq.w;
    // Taken before any fragment of the quad can be discarded.
    vec2 uv_dx = dFdx(v_uv), uv_dy = dFdy(v_uv);
    int flags = v_info.x;
    bool textured = (flags & 1) != 0;
    bool dither = (flags & 64) != 0 && u_dither != 0;
    // The console's stepping: the planes at the native pixel (its corner;
    // the sample point lies 1/64 right of and below it).
    bool planes = (flags & 256) != 0;
    ivec2 pq = ivec2(floor((v_npos - 0.015625) * 16.0 + 0.5)) - v_org * 16;
    ivec2 tp = planes ? ivec2(plane_at(v_pu, pq), plane_at(v_pv, pq)) : ivec2(floor(v_uv));
    // The planes start half a texel up; the filters sample where they step.
    if (planes) v_uv += vec2(0.5);
#if MARKS
    if (u_bcls != 0) {
        bool st = true;
        if (textured) {
            uint t = texel_at(tp);
            if (t == 0u) discard;
            st = (t & 0x8000u) != 0u;
        }
        bool d3 = (flags & 512) != 0;
        bool see_through = (flags & 2) != 0 && st;
        int m = (flags >> 2) & 3;
        bool glow = d3 || (see_through && (m == 1 || m == 3));
        bool keep = u_bcls == 1 ? glow : u_bcls == 2 ? !glow && !see_through : u_bcls == 3 ? !d3 : d3;
        if (!keep) discard;
        frag = vec4(0.0);
        blend_factor = vec4(0.0);
        return;
    }
#endif
    vec3 p8 = planes ? vec3(clamp(ivec3(plane_at(v_pr, pq), plane_at(v_pg, pq), plane_at(v_pb, pq)), 0, 255))
                     : vec3(0.0);
    vec3 c8;  // the colour in 8-bit steps
    bool stp = true;
    if (textured) {
        uint t = texel_at(tp);
        if (t == 0u) discard;
        stp = (t & 0x8000u) != 0u;
        if ((u_stp_pass == 1 && stp) || (u_stp_pass == 2 && !stp)) discard;
        vec3 tc = rgb5(t);
        bool averaged = false;
#if LOD
        if ((flags & 128) != 0) {
            tc = footprint_average(v_uv, uv_dx, uv_dy, stp, tc);
            averaged = true;
        }
#endif
#if FILTER == 1
        if (!averaged) {
            float stp_w;
            tc = bilinear(v_uv, stp_w);
            stp = stp_w >= 0.5;
        }
#elif FILTER == 2
        if (!averaged) tc = stable(v_uv, uv_dx, uv_dy, stp, tc);
#elif FILTER == 3
        if (!averaged) tc = edge_directed(v_uv, uv_dx, uv_dy, t, tc);
#endif
        // A filtered texel is a 5-bit colour again, as the averaged one is.
        if (FILTER != 0 && !averaged) tc = floor(tc + 0.5);
        // 128 is neutral; undithered the modulation takes the colour's whole
        // 8-bit steps (v_col is in 5-bit units).
        if ((flags & 32) != 0) c8 = tc * 8.0;
        else if (planes) c8 = floor(tc * p8 / 16.0);
        else if (dither) c8 = tc * clamp(v_col, 0.0, 31.99) * 0.5;
        else c8 = floor(tc * clamp(floor(v_col * 8.0 + 0.5), 0.0, 255.0) / 16.0);
    } else {
        c8 = planes ? p8 : v_col * 8.0;
    }
    if (dither) {
        ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(v_npos))) & 3;
        c8 += kDither[p.y * 4 + p.x];
    }
    ivec3 c = clamp(ivec3(floor(c8 / 8.0)), 0, 31);
    bool semi = (flags & 2) != 0 && stp;
    int mode = (flags >> 2) & 3;
    float a = ((flags & 16) != 0 || (textured && stp)) ? 1.0 : 0.0;
    vec3 f = vec3(c) * (u_accurate != 0 ? 8.0 / 255.0 : 1.0 / 31.0);
    if (!semi) {
        frag = vec4(f, a);
        blend_factor = vec4(0.0);
    } else if (mode == 0) {
        frag = vec4(f * 0.5, a);
        blend_factor = vec4(0.5);
    } else if (mode == 3) {
        frag = vec4(f * 0.25, a);
        blend_factor = vec4(1.0);
    } else {
        frag = vec4(f, a);
        blend_factor = vec4(1.0);
    }
}
)";

// A triangle that covers the viewport; the scissor picks the rectangle.
const char* kFullVs = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Uploaded words, staged as the scaled surface's colours (the mask bit in
// alpha), each over its block of output pixels; pass 1 draws only the words
// without the mask bit, pass 2 only those with it (0: all).
const char* kUploadFs = R"(#version 330 core
uniform sampler2D u_up;
uniform int u_scale;
uniform int u_stp_pass;
uniform ivec2 u_off;  // a window tile's origin in output pixels
out vec4 frag;
void main() {
    vec4 t = texelFetch(u_up, (ivec2(gl_FragCoord.xy) + u_off) / u_scale, 0);
    if ((u_stp_pass == 1 && t.a >= 0.5) || (u_stp_pass == 2 && t.a < 0.5)) discard;
    frag = t;
}
)";

// The scaled surface back into raw words: the top-left sample of each block.
const char* kPackFs = R"(#version 330 core
uniform sampler2D u_hr;
uniform int u_scale;
out uint o_pix;
void main() {
    vec4 t = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
    uvec3 k = uvec3(t.rgb * 255.0 + 0.5) >> 3u;
    o_pix = k.r | (k.g << 5u) | (k.b << 10u) | (t.a >= 0.5 ? 0x8000u : 0u);
}
)";

// VRAM-to-VRAM copy out of the scratch surface.
const char* kCopyFs = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec2 u_off;
uniform int u_maskset;
out vec4 frag;
void main() {
    vec4 t = texelFetch(u_src, ivec2(gl_FragCoord.xy) + u_off, 0);
    frag = vec4(t.rgb, (t.a >= 0.5 || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// Marks the stencil where the mask bit is set.
const char* kStencilFs = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec2 u_off;  // where the copied tile starts in the target
out vec4 frag;
void main() {
    if (texelFetch(u_src, ivec2(gl_FragCoord.xy) - u_off, 0).a < 0.5) discard;
    frag = vec4(0.0);
}
)";

// True when the object's status is set; otherwise logs up to 1024 bytes of its info log.
bool status_ok(GLuint obj, void (*get)(GLuint, GLenum, GLint*), GLenum what,
               void (*info)(GLuint, GLsizei, GLsizei*, GLchar*), const char* message) {
    // Starts at zero so that a query that writes nothing counts as a failure. The get and info
    // pointers must be the pair for the same kind of object, shader or program; that is what lets
    // one function serve both.
    GLint status = 0;
    get(obj, what, &status);
    if (status) return true;
    // Zeroed, and the driver is offered one byte less than the array holds, so the text ends in a
    // NUL whatever the driver writes.
    char log[1024] = {};
    info(obj, sizeof log - 1, nullptr, log);
    PSX_I(MAIN, "%s: %s\n", message, log);
    return false;
}

// Compiles one stage and returns its name, or 0 after logging. A failure clears *ok but success
// never sets it, so a caller can pass the same flag to several compiles and test it once at the
// end.
GLuint compile(GLenum type, const char* text, bool* ok) {
    GLuint s = p_glCreateShader(type);
    // A null length array tells GL that the text ends at its NUL. GL copies the source during this
    // call, so a temporary string may be passed in.
    p_glShaderSource(s, 1, &text, nullptr);
    p_glCompileShader(s);
    if (!status_ok(s, p_glGetShaderiv, GL_COMPILE_STATUS, p_glGetShaderInfoLog, "GL shader compile failed")) {
        // The failed object is of no further use once its log has been read, and the caller gets 0
        // and so could not delete it.
        p_glDeleteShader(s);
        *ok = false;
        return 0;
    }
    return s;
}

// The primitive program of each filter and level-of-detail setting, built
// when first used on a context.
struct PrimVariants {
    // The context the names below belong to. Program names mean nothing in another context, so a
    // change of this pointer makes the whole table void.
    void* ctx = nullptr;
    // Indexed by the key of use_prim_variant: the filter in bits 0 and 1, level of detail in bit
    // 2, marks in bit 3. Zero means not built yet or failed to build; tried tells the two apart.
    GLuint prog[16] = {};
    // Set before the first build and kept, so a variant the driver rejects is compiled and logged
    // once per context, not at each request for it.
    bool tried[16] = {};
};
PrimVariants s_pv;

}  // namespace

// Builds a program from two complete shader texts, each with its own version line, and returns 0
// if either stage or the link fails. With dual_source the fragment shader must name its outputs
// frag and blend_factor. The caller owns the returned program.
GLuint build_program_ex(const char* vs, const char* fs, int dual_source) {
    bool ok = true;
    // Both stages are compiled before the flag is tested, so a single run logs the errors of both.
    GLuint v = compile(GL_VERTEX_SHADER, vs, &ok);
    GLuint f = compile(GL_FRAGMENT_SHADER, fs, &ok);
    if (!ok) {
        // One stage may have compiled although the other did not; the one that did still has to be
        // released here.
        if (v) p_glDeleteShader(v);
        if (f) p_glDeleteShader(f);
        return 0;
    }
    GLuint p = p_glCreateProgram();
    p_glAttachShader(p, v);
    p_glAttachShader(p, f);
    if (dual_source) {
        // Both outputs go to colour buffer 0: frag as the first blend source, blend_factor as the
        // second. That lets each fragment choose how much of the destination stays. Where the
        // blend state adds the destination times that factor, mode 0 averages: channel 20 over 10
        // gives 80/255 + 80/255 * 0.5 = 120/255, which packs back to 15. The bindings take effect
        // at the next link, so they must come before it.
        p_glBindFragDataLocationIndexed(p, 0, 0, "frag");
        p_glBindFragDataLocationIndexed(p, 0, 1, "blend_factor");
    }
    p_glLinkProgram(p);
    // While attached, the shaders are only marked for deletion; GL frees them when the program
    // goes. Doing it before the status test covers the success and the failure path alike.
    p_glDeleteShader(v);
    p_glDeleteShader(f);
    // The link status belongs to the program, so it can still be read after the shaders were
    // marked.
    if (!status_ok(p, p_glGetProgramiv, GL_LINK_STATUS, p_glGetProgramInfoLog, "GL program link failed")) {
        if (p_glDeleteProgram) p_glDeleteProgram(p);
        return 0;
    }
    return p;
}

// Pairs a fragment shader with the viewport triangle. Vertices 0, 1 and 2 come out at (-1,-1),
// (3,-1) and (-1,3), worked out from gl_VertexID, so a draw of three vertices needs no attribute
// data. Nothing is put in front of fs: it must bring its own version line.
GLuint build_full_program(const char* fs) { return build_program_ex(kFullVs, fs, 0); }

namespace {

// The variant's uniform locations and the values that stay put.
void prim_locations(void) {
    // Locations belong to one linked program, so all of them are fetched again at each switch.
    // Kept from the former variant, they could write to a different uniform or to none.
    const GLuint pr = prog_state.prim_prog;
    const auto loc = [pr](const char* n) { return p_glGetUniformLocation(pr, n); };
    prog_state.prim_uShift = loc("u_shift");
    prog_state.prim_uStpPass = loc("u_stp_pass");
    prog_state.prim_uVram = loc("u_vram");
    prog_state.prim_uPalette = loc("u_palette");
    prog_state.prim_uCpersp = loc("u_cpersp");
    prog_state.prim_uZbias = loc("u_zbias");
    prog_state.prim_uXoff = loc("u_xoff");
    prog_state.prim_uXhalf = loc("u_xhalf");
    prog_state.prim_uXscale = loc("u_xscale");
    prog_state.prim_uXcenter = loc("u_xcenter");
    prog_state.prim_uDither = loc("u_dither");
    prog_state.prim_uAccurate = loc("u_accurate");
    // A variant that does not use a uniform may report -1 for it: u_aniso is read only with LOD
    // on, u_bcls only with MARKS on. GL ignores writes to location -1, so callers need not ask
    // which variant is current.
    prog_state.prim_uAniso = loc("u_aniso");
    prog_state.prim_uBcls = loc("u_bcls");
    // Samplers stay on fixed units: texels on 0 (the raw texture or a bank),
    // palettes on 2.
    p_glUseProgram(pr);
    // Uniform writes go to the program in use, hence the bind just before. It is left bound, and
    // use_prim_variant relies on that for its own writes.
    p_glUniform1i(prog_state.prim_uVram, 0);
    p_glUniform1i(prog_state.prim_uPalette, 2);
    // Uniforms are 0 after linking, and a zero half-width would divide by zero in the vertex
    // shader. With 512, columns 0 to 1024 map to -1 to 1. A variant last used for another target
    // width is brought back to VRAM here too.
    p_glUniform1f(prog_state.prim_uXhalf, 512.0f);
    // A scale of 1 about column 0 leaves x as it is; the initial 0 would collapse each primitive
    // onto the centre column. u_xoff, u_stp_pass, u_cpersp, u_zbias and u_bcls are not touched
    // here and keep what this program last had, so a draw that depends on them must set them after
    // the switch.
    p_glUniform1f(prog_state.prim_uXscale, 1.0f);
    p_glUniform1f(prog_state.prim_uXcenter, 0.0f);
    // Half an output pixel less 1/64 native pixel. At scale 4 the first pixel centre lies at 0.125
    // and the shift is 0.109375, so the sample falls at native 0.015625, the 1/64 the fragment
    // shader takes off again before it steps the planes. Set at each switch because
    // set_scale_uniforms reaches only the variant current at the time.
    p_glUniform1f(prog_state.prim_uShift, 0.5f / float(context().scale) - 0.015625f);
}

}  // namespace

// Makes the variant for the present filter, level of detail and marks current in prog_state,
// building it on first use. On false, prog_state still describes the former variant. On true the
// program is bound only if a switch took place, so a caller has to bind prim_prog itself before it
// writes uniforms or draws.
bool use_prim_variant(bool marks) {
    // Both assignments hang on the test: the table is emptied, then tied to the new context. The
    // old names are dropped without deleting them, since in this context they could denote other
    // objects.
    if (s_pv.ctx != context().ctx) s_pv = PrimVariants{}, s_pv.ctx = context().ctx;
    // Filter 2 with level of detail on and no marks gives 2 | 4 = 6; with marks it gives 14. The
    // mask keeps the filter within 0 to 3, so the key always fits the sixteen entries.
    const int key = (drawing().filter & 3) | (settings().texture_lod ? 4 : 0) | (marks ? 8 : 0);
    if (!s_pv.prog[key] && !s_pv.tried[key]) {
        s_pv.tried[key] = true;
        // The text comes to 65 characters plus the NUL with one-digit values, and the key's bits
        // allow no longer ones.
        char head[96];
        // kPrimFs has no version line, and GLSL wants that line ahead of everything but comments
        // and blank space, so it leads here. All three names are defined even when 0 because the
        // shader tests them by value. Key 14 unpacks to FILTER 2, LOD 1, MARKS 1.
        std::snprintf(head, sizeof head, "#version 330 core\n#define FILTER %d\n#define LOD %d\n#define MARKS %d\n",
                      key & 3, (key >> 2) & 1, key >> 3);
        s_pv.prog[key] = build_program_ex(kPrimVs, (std::string(head) + kPrimFs).c_str(), 1);
    }
    // Reached with 0 right after a failed build and at later requests for the same key, which then
    // cost no compile.
    if (!s_pv.prog[key]) return false;
    // Already current: locations and uniforms stand, and the GL program binding is left alone.
    if (s_pv.prog[key] == prog_state.prim_prog) return true;
    prog_state.prim_prog = s_pv.prog[key];
    prim_locations();
    // Each program stores its own uniform values, so a variant that was not current when a setting
    // changed still holds the old one. Writing all three at each switch brings it up to date.
    p_glUniform1i(prog_state.prim_uDither, settings().dithering);
    // Chooses how a 5-bit channel is stored. Channel 10 becomes 80/255 with it and 10/31, about
    // 82/255 in eight bits, without; shifted right by three, both give 10 again in the pack
    // shader.
    p_glUniform1i(prog_state.prim_uAccurate, settings().accurate_blending);
    p_glUniform1i(prog_state.prim_uAniso, settings().anisotropy);
    return true;
}

// The uniforms that follow the internal scale.
void set_scale_uniforms(void) {
    // Reaches the current primitive variant only; the others take the new shift in prim_locations
    // when they are switched to.
    p_glUseProgram(prog_state.prim_prog);
    p_glUniform1f(prog_state.prim_uShift, 0.5f / float(context().scale) - 0.015625f);
    p_glUseProgram(prog_state.upload_prog);
    // The two scales run in opposite directions. At scale 4 and no offset the upload shader finds
    // word 1 for output pixels 4 to 7 (7 / 4 = 1), and the pack shader reads word 1 back from
    // pixel 4. They must agree, or words land in one place and are read from another.
    p_glUniform1i(prog_state.upload_uScale, context().scale);
    p_glUseProgram(prog_state.pack_prog);
    p_glUniform1i(prog_state.pack_uScale, context().scale);
    // No program stays bound, unlike in apply_setting_uniforms, so a caller in the middle of
    // drawing has to bind its own again.
    p_glUseProgram(0);
}

// The drawing settings the programs read; other users of the primitive
// program (the presentation GPU) draw with them too.
void apply_setting_uniforms(void) {
    // Settings may change before the programs exist. Nothing is lost by returning, as the values
    // are read from settings() when a variant is made current.
    if (!prog_state.prim_prog || !prog_state.upload_prog) return;
    GLint was = 0;
    // Remembered so that the call can come between a caller's bind and its draw.
    p_glGetIntegerv(GL_CURRENT_PROGRAM, &was);
    // A new filter or level of detail may call for another variant. The result is not needed: if
    // that one cannot be built, prim_prog is still the former, and the writes below go to it.
    use_prim_variant(false);
    // Needed even after the call above, which binds nothing when the variant was already current.
    p_glUseProgram(prog_state.prim_prog);
    p_glUniform1i(prog_state.prim_uDither, settings().dithering);
    p_glUniform1i(prog_state.prim_uAccurate, settings().accurate_blending);
    p_glUniform1i(prog_state.prim_uAniso, settings().anisotropy);
    // This is the program bound on entry, which after a change of variant need not be prim_prog
    // any more.
    p_glUseProgram(GLuint(was));
}

// Builds the programs for the current context, fetches their locations and sets the uniforms that
// stay fixed. Returns false if one of them fails, and the renderer's programs are then not
// complete. It ends with no program bound.
bool build_programs(void) {
    // A new context can hand out the same program number as the old one. Without this reset
    // use_prim_variant could take the new program for the current one and keep its stale locations
    // and unset uniforms.
    prog_state.prim_prog = 0;
    // Only the variant without marks is built up front; the one with marks waits until it is first
    // asked for.
    if (!use_prim_variant(false)) return false;
    prog_state.upload_prog = build_program_ex(kFullVs, kUploadFs, 0);
    prog_state.pack_prog = build_program_ex(kFullVs, kPackFs, 0);
    prog_state.copy_prog = build_program_ex(kFullVs, kCopyFs, 0);
    prog_state.stencil_prog = build_program_ex(kFullVs, kStencilFs, 0);
    // Tested after all the builds, so one run logs each program that failed, not just the first.
    if (!prog_state.prim_prog || !prog_state.upload_prog || !prog_state.pack_prog || !prog_state.copy_prog ||
        !prog_state.stencil_prog)
        return false;
    // Locations are settled by linking, so these are looked up once per build and hold until the
    // program is built again.
    prog_state.upload_uScale = p_glGetUniformLocation(prog_state.upload_prog, "u_scale");
    prog_state.upload_uUp = p_glGetUniformLocation(prog_state.upload_prog, "u_up");
    prog_state.upload_uOff = p_glGetUniformLocation(prog_state.upload_prog, "u_off");
    prog_state.upload_uStpPass = p_glGetUniformLocation(prog_state.upload_prog, "u_stp_pass");
    prog_state.pack_uScale = p_glGetUniformLocation(prog_state.pack_prog, "u_scale");
    prog_state.pack_uHr = p_glGetUniformLocation(prog_state.pack_prog, "u_hr");
    prog_state.copy_uOff = p_glGetUniformLocation(prog_state.copy_prog, "u_off");
    prog_state.copy_uMaskset = p_glGetUniformLocation(prog_state.copy_prog, "u_maskset");
    prog_state.copy_uSrc = p_glGetUniformLocation(prog_state.copy_prog, "u_src");
    prog_state.stencil_uSrc = p_glGetUniformLocation(prog_state.stencil_prog, "u_src");
    prog_state.stencil_uOff = p_glGetUniformLocation(prog_state.stencil_prog, "u_off");
    // The scaled surface or the scratch copy are read on unit 1.
    p_glUseProgram(prog_state.upload_prog);
    // A sampler uniform holds a texture unit number, not a texture name; the staged words must be
    // bound on this unit when the upload program draws.
    p_glUniform1i(prog_state.upload_uUp, kUploadUnit);
    p_glUseProgram(prog_state.pack_prog);
    p_glUniform1i(prog_state.pack_uHr, 1);
    // Needs the upload and pack locations fetched above. It also unbinds the program, so the next
    // write has to be preceded by a bind of its own.
    set_scale_uniforms();
    p_glUseProgram(prog_state.copy_prog);
    p_glUniform1i(prog_state.copy_uSrc, 1);
    p_glUseProgram(prog_state.stencil_prog);
    p_glUniform1i(prog_state.stencil_uSrc, 1);
    p_glUseProgram(0);
    // Comes after the zero bind, which it therefore restores on its way out.
    apply_setting_uniforms();
    return true;
}

}  // namespace gl
