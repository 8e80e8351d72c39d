// The built-in post-processing presets and the fragment texts their passes
// name. Every text relies on the prelude the pass builder puts in front:
// v_uv, the output o, u_rcp/u_size of the pass output, u_org, u_time,
// u_proj, one sampler per input and a declaration per preset uniform.
#include <cstdlib>
#include <cstring>

#include "present/postfx/postfx_preset.h"

namespace {

// The glow comes from 3D and additive primitives only: the renderer marks
// them, and the glow mask says where they are. No pass copies the full-size
// image: the bright pass reads the frame already scaled down and the
// composite blends onto the window.
const char* kBloomPreset = R"(pfx 1
# bloom: glow from 3D and additive primitives (the glow mask), from the scaled-down frame
pass bright
  shader builtin:bloom_bright
  input u_tex source_down
  input u_mask mask
  scale 0.25
  format rgba16f
  uniform u_thr 0.55
  generated reuse
pass h1
  shader builtin:blur
  input u_tex previous
  scale 0.25
  format rgba16f
  generated reuse
  uniform u_dir 1 0
pass v1
  shader builtin:blur
  input u_tex previous
  scale 0.25
  format rgba16f
  generated reuse
  uniform u_dir 0 1
pass h2
  shader builtin:blur
  input u_tex previous
  scale 0.25
  format rgba16f
  generated reuse
  uniform u_dir 2 0
pass v2
  shader builtin:blur
  input u_tex previous
  scale 0.25
  format rgba16f
  generated reuse
  uniform u_dir 0 2
pass h3
  shader builtin:blur
  input u_tex previous
  scale 0.25
  format rgba16f
  generated reuse
  uniform u_dir 3 0
pass v3
  shader builtin:blur
  input u_tex previous
  scale 0.25
  format rgba16f
  generated reuse
  uniform u_dir 0 3
pass composite
  shader builtin:bloom_composite
  input u_bloom previous
  input u_mask mask
  blend screen
  uniform u_strength 1.0
)";

// u_quality 0 makes the shader take at most 8 search steps and treat contrast below 0.0625 as
// flat. The shader tests it against 0.5, since preset uniforms are floats.
const char* kFxaaPreset = R"(pfx 1
pass fxaa
  shader builtin:fxaa
  input u_tex source
  uniform u_quality 0
)";

// The same shader with u_quality 1: up to 12 steps along the edge and a lower contrast threshold
// of 0.0417, so fainter edges are smoothed and longer ones followed further.
const char* kFxaaHqPreset = R"(pfx 1
pass fxaa
  shader builtin:fxaa
  input u_tex source
  uniform u_quality 1
)";

// The order matters: an input can name only an earlier pass, so edges comes before weights and
// weights before blend. The last pass reads the untouched source again and mixes it by the
// weights. Sampler names must match those used in the shader texts.
const char* kSmaaPreset = R"(pfx 1
pass edges
  shader builtin:smaa_edges
  input u_tex source
  clear
pass weights
  shader builtin:smaa_weights
  input u_edges edges
  input u_area smaa_area
  input u_search smaa_search
pass blend
  shader builtin:smaa_blend
  input u_tex source
  input u_blend weights
)";

// Averages four mask samples around the pixel, dims the colour by that, then applies a threshold
// with a soft knee of 0.15 on either side. With u_thr 0.55, brightness 0.40 gives 0; 0.55 gives s
// = 0.15 * 0.15 / 0.6 = 0.0375; at 0.70 the knee gives 0.15, which equals l - u_thr, so the curve
// joins the straight part without a step. The small constants prevent division by zero.
const char* kBloomBright = R"(
void main() {
    vec2 q = 0.25 / u_size;
    float m = 0.25 * (texture(u_mask, v_uv + vec2(-q.x, -q.y)).r + texture(u_mask, v_uv + vec2(q.x, -q.y)).r +
                      texture(u_mask, v_uv + vec2(-q.x, q.y)).r + texture(u_mask, v_uv + q).r);
    vec3 c = texture(u_tex, v_uv).rgb * m;
    float l = max(c.r, max(c.g, c.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 0.00001);
    o = vec4(c * max(s, l - u_thr) / max(l, 0.0001), 1.0);
}
)";

// One direction of a separable blur, so it needs a horizontal and a vertical pass. The fractional
// offsets rely on linear filtering: each outer fetch blends two neighbouring texels, so five
// fetches cover nine. The weights add up to 1 (0.227 + 2 * 0.316 + 2 * 0.070), which keeps the
// brightness. The length of u_dir spreads the taps: at 3 they land about 4.2 and 9.7 texels out.
const char* kBlur = R"(
void main() {
    vec2 d = u_dir * u_rcp;
    vec3 c = 0.2270270 * texture(u_tex, v_uv).rgb;
    c += 0.3162162 * (texture(u_tex, v_uv + 1.3846154 * d).rgb + texture(u_tex, v_uv - 1.3846154 * d).rgb);
    c += 0.0702703 * (texture(u_tex, v_uv + 3.2307692 * d).rgb + texture(u_tex, v_uv - 3.2307692 * d).rgb);
    o = vec4(c, 1.0);
}
)";

// Pixels outside the mask are discarded, so the target keeps its image there. Subtracting u_org
// turns target coordinates into mask coordinates. The clamp keeps the colour within 0 to 1 for the
// screen blend.
const char* kBloomComposite = R"(
void main() {
    if (texelFetch(u_mask, ivec2(gl_FragCoord.xy) - u_org, 0).r < 0.5) discard;
    o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// Edge-directed anti-aliasing on luma: find the local edge, walk along it
// both ways to its ends, and move the one final sample across the edge by
// how far the pixel is from the nearer end; thin features get a sub-pixel
// blend from the 3x3 neighbourhood.
const char* kFxaa = R"(
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
float lum_at(vec2 uv) { return luma(textureLod(u_tex, uv, 0.0).rgb); }
float step_len(int i) { return i == 1 ? 1.0 : i <= 4 ? 1.5 : i <= 7 ? 2.0 : 4.0; }
void main() {
    vec2 px = u_rcp;
    vec3 centre = textureLod(u_tex, v_uv, 0.0).rgb;
    float lm = luma(centre);
    float ln = lum_at(v_uv + vec2(0.0, px.y)), ls = lum_at(v_uv - vec2(0.0, px.y));
    float le = lum_at(v_uv + vec2(px.x, 0.0)), lw = lum_at(v_uv - vec2(px.x, 0.0));
    float lmax = max(lm, max(max(ln, ls), max(le, lw)));
    float lmin = min(lm, min(min(ln, ls), min(le, lw)));
    float range = lmax - lmin;
    bool hq = u_quality > 0.5;
    float threshold = hq ? 0.0417 : 0.0625;
    int steps = hq ? 12 : 8;
    if (range < max(threshold, lmax * 0.125)) {
        o = vec4(centre, 1.0);
        return;
    }
    float lne = lum_at(v_uv + px), lsw = lum_at(v_uv - px);
    float lnw = lum_at(v_uv + vec2(-px.x, px.y)), lse = lum_at(v_uv + vec2(px.x, -px.y));
    // Sub-pixel amount from the neighbourhood average.
    float avg = (2.0 * (ln + ls + le + lw) + lne + lsw + lnw + lse) / 12.0;
    float sub = clamp(abs(avg - lm) / range, 0.0, 1.0);
    sub = (3.0 - 2.0 * sub) * sub * sub;
    sub = sub * sub * 0.75;
    // Edge direction: horizontal when the vertical gradient dominates.
    float eh = abs(lnw + lne - 2.0 * ln) + 2.0 * abs(lw + le - 2.0 * lm) + abs(lsw + lse - 2.0 * ls);
    float ev = abs(lnw + lsw - 2.0 * lw) + 2.0 * abs(ln + ls - 2.0 * lm) + abs(lne + lse - 2.0 * le);
    bool horizontal = eh >= ev;
    float l1 = horizontal ? ls : lw, l2 = horizontal ? ln : le;
    float g1 = abs(l1 - lm), g2 = abs(l2 - lm);
    float across = horizontal ? px.y : px.x;
    float local;
    float grad = max(g1, g2) * 0.25;
    if (g1 >= g2) {
        across = -across;
        local = 0.5 * (l1 + lm);
    } else {
        local = 0.5 * (l2 + lm);
    }
    vec2 uv = v_uv;
    if (horizontal) uv.y += across * 0.5; else uv.x += across * 0.5;
    vec2 along = horizontal ? vec2(px.x, 0.0) : vec2(0.0, px.y);
    vec2 uv1 = uv - along, uv2 = uv + along;
    float d1 = lum_at(uv1) - local, d2 = lum_at(uv2) - local;
    bool done1 = abs(d1) >= grad, done2 = abs(d2) >= grad;
    for (int i = 1; i < steps && !(done1 && done2); i++) {
        if (!done1) { uv1 -= along * step_len(i); d1 = lum_at(uv1) - local; done1 = abs(d1) >= grad; }
        if (!done2) { uv2 += along * step_len(i); d2 = lum_at(uv2) - local; done2 = abs(d2) >= grad; }
    }
    float dist1 = horizontal ? v_uv.x - uv1.x : v_uv.y - uv1.y;
    float dist2 = horizontal ? uv2.x - v_uv.x : uv2.y - v_uv.y;
    bool nearer1 = dist1 < dist2;
    float dmin = min(dist1, dist2);
    float len = dist1 + dist2;
    bool centre_below = lm - local < 0.0;
    bool good = ((nearer1 ? d1 : d2) < 0.0) != centre_below;
    float edge = good ? 0.5 - dmin / len : 0.0;
    float off = max(edge, sub);
    vec2 fin = v_uv;
    if (horizontal) fin.y += off * across; else fin.x += off * across;
    o = vec4(textureLod(u_tex, fin, 0.0).rgb, 1.0);
}
)";

// Both pointers refer to string literals, so the tables own nothing and their texts must not be
// freed.
struct Builtin {
    const char* name;
    const char* text;
};
// Names as they follow "builtin:" in a preset: "builtin:blur" looks up "blur". The SMAA passes are
// absent here because pfx_builtin_shader asks pfx_smaa_shader_text for them.
const Builtin kShaders[] = {
    {"fxaa", kFxaa}, {"bloom_bright", kBloomBright}, {"blur", kBlur}, {"bloom_composite", kBloomComposite}};
// These texts go through the same parser as preset files, so its limits hold for them too; bloom
// uses 8 of the 16 passes.
const Builtin kPresets[] = {
    {"bloom", kBloomPreset}, {"fxaa", kFxaaPreset}, {"fxaa_hq", kFxaaHqPreset}, {"smaa", kSmaaPreset}};

// Copies with malloc because the chain releases every shader text with free, whether it came from
// a file or from here. Returns null when memory runs out.
char* dup(const char* s) {
    const size_t n = std::strlen(s) + 1;
    char* d = static_cast<char*>(std::malloc(n));
    if (d) std::memcpy(d, s, n);
    return d;
}

}  // namespace

extern "C" {

char* pfx_builtin_shader(const char* name) {
    for (const Builtin& b : kShaders)
        if (!std::strcmp(b.name, name)) return dup(b.text);
    // Reached only when the table has no match, so a name in kShaders would win over an SMAA text
    // of the same name.
    if (const char* smaa = pfx_smaa_shader_text(name)) return dup(smaa);
    return nullptr;
}

// Returns the literal itself, not a copy: unlike the result of pfx_builtin_shader, it must not be
// freed. Names must match exactly, including case.
const char* pfx_builtin_preset_text(const char* name) {
    for (const Builtin& b : kPresets)
        if (!std::strcmp(b.name, name)) return b.text;
    return nullptr;
}

}  // extern "C"
