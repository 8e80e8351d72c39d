// Movie-frame reconstruction for 24-bit pictures: a clean pass rebuilds the
// chroma of the decoder's 2x2 chroma cells guided by luma and softens the
// 8x8 block edges, then a 4x pass interpolates along the local edge
// direction. A still frame (the same bytes again) reuses the last result.
// Movie frames uploaded into VRAM go the same way on a surface of their own
// (rebuilt only where they changed) and are composed into the scaled surface.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/opengl/gl_present.h"

#include "present/opengl/gl_present_internal.h"
#include "present/opengl/gl_present_movie.h"

namespace glp {

namespace {

// The clean pass reads either the frame's colours or, for movie frames in
// VRAM, the raw words in the scaled surface's colour basis.
const char* kCleanColourSource = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec4 u_bounds;
vec3 at(ivec2 q) { return texelFetch(u_src, clamp(q, u_bounds.xy, u_bounds.zw), 0).rgb; }
)";
const char* kCleanFs = R"(
out vec4 o;
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
vec2 chroma(vec3 c) { float y = luma(c); return vec2((c.b - y) / 1.772, (c.r - y) / 1.402); }
bool inside(ivec2 q) { return all(greaterThanEqual(q, u_bounds.xy)) && all(lessThanEqual(q, u_bounds.zw)); }
float deblock(ivec2 p, ivec2 d, vec3 c0, float y0) {
    ivec2 q = p + d;
    if (!inside(q)) return 0.0;
    vec3 cq = at(q);
    float step = luma(cq) - y0;
    float detail = max(abs(y0 - luma(at(p - d))), abs(luma(at(q + d)) - luma(cq)));
    float block = smoothstep(0.002, 0.015, abs(step) - detail);
    vec3 diff = abs(cq - c0);
    float hard = max(diff.r, max(diff.g, diff.b));
    return 0.40 * step * block * (1.0 - smoothstep(0.045, 0.115, hard));
}
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec3 c0 = at(p);
    float y0 = luma(c0);
    vec2 ch0 = chroma(c0);
    ivec2 ph = p - u_bounds.xy;
    ivec2 cell = p - (ph & 1);
    ivec2 dir = ivec2((ph.x & 1) == 1 ? 1 : -1, (ph.y & 1) == 1 ? 1 : -1);
    vec2 sum = ch0 * 0.002;
    float wsum = 0.002;
    for (int cy = 0; cy < 2; cy++)
        for (int cx = 0; cx < 2; cx++) {
            float cw = (cx == 0 ? 0.75 : 0.25) * (cy == 0 ? 0.75 : 0.25);
            ivec2 base = cell + ivec2(cx * dir.x * 2, cy * dir.y * 2);
            for (int j = 0; j < 2; j++)
                for (int i = 0; i < 2; i++) {
                    vec3 s = at(base + ivec2(i, j));
                    vec2 cs = chroma(s);
                    float guide = 1.0 - smoothstep(0.018, 0.12, abs(luma(s) - y0));
                    float edge = 1.0 - 0.8 * smoothstep(0.035, 0.16, distance(cs, ch0));
                    float room = min(min(s.r, min(s.g, s.b)), 1.0 - max(s.r, max(s.g, s.b)));
                    float w = cw * guide * edge * mix(0.5, 1.0, smoothstep(0.0, 0.06, room));
                    sum += cs * w;
                    wsum += w;
                }
        }
    vec2 ch = sum / wsum;
    float dy = 0.0;
    int mx = ph.x & 7, my = ph.y & 7;
    if (mx == 0) dy += deblock(p, ivec2(-1, 0), c0, y0);
    if (mx == 7) dy += deblock(p, ivec2(1, 0), c0, y0);
    if (my == 0) dy += deblock(p, ivec2(0, -1), c0, y0);
    if (my == 7) dy += deblock(p, ivec2(0, 1), c0, y0);
    float y = y0 + clamp(dy, -0.024, 0.024);
    vec3 rgb = clamp(vec3(y + 1.402 * ch.y, y - 0.344136 * ch.x - 0.714136 * ch.y, y + 1.772 * ch.x), 0.0, 1.0);
    o = vec4(rgb, luma(rgb));
}
)";

const char* kScaleFs = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec4 u_bounds;
out vec4 o;
vec4 at(ivec2 q) { return texelFetch(u_src, clamp(q, u_bounds.xy, u_bounds.zw), 0); }
void main() {
    vec2 p = (gl_FragCoord.xy - 1.0) / 4.0;
    ivec2 q = ivec2(floor(p));
    vec2 t = fract(p);
    vec4 a = at(q), b = at(q + ivec2(1, 0)), c = at(q + ivec2(0, 1)), d = at(q + ivec2(1, 1));
    float ad = abs(a.a - d.a), bc = abs(b.a - c.a);
    float dir = smoothstep(-0.15, 0.15, bc - ad);
    vec4 along_ad = mix(a, d, min(t.x, t.y)) + max(t.x - t.y, 0.0) * (b - a) + max(t.y - t.x, 0.0) * (c - a);
    vec4 along_bc = a + t.x * (b - a) + t.y * (c - a) + max(t.x + t.y - 1.0, 0.0) * (a + d - b - c);
    vec4 base = mix(mix(a, b, t.x), mix(c, d, t.x), t.y);
    vec4 edge = mix(base, mix(along_bc, along_ad, dir), smoothstep(0.02, 0.16, abs(bc - ad)));
    vec4 lo = min(min(a, b), min(c, d)), hi = max(max(a, b), max(c, d));
    float y = clamp(edge.a + 0.35 * smoothstep(0.025, 0.16, hi.a - lo.a) * (edge.a - (lo.a + hi.a) * 0.5), lo.a, hi.a);
    vec4 colour = mix(base, edge, 0.75);
    o = vec4(clamp(colour.rgb + (y - colour.a), lo.rgb, hi.rgb), 1.0);
}
)";

// The upscaled movie drawn into the scaled surface at scale u_scale: each
// block's first pixel keeps its word; the others sample the 4x picture.
const char* kComposeFs = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec4 u_bounds;
uniform int u_scale;
out vec4 o;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    if (p.x % u_scale == 0 && p.y % u_scale == 0) discard;
    vec2 at = clamp(4.0 * vec2(p) / float(u_scale) + 1.0, 4.0 * vec2(u_bounds.xy) + 1.0, 4.0 * vec2(u_bounds.zw) + 3.0);
    o = vec4(texture(u_src, at / vec2(textureSize(u_src, 0))).rgb, 0.0);
}
)";

struct Pass {
    GLuint prog = 0;
    GLint src = -1, bounds = -1, extra = -1;  // extra: u_accurate or u_scale
};

Pass build_pass(const std::string& fs, const char* extra) {
    Pass ps;
    ps.prog = gl::build_program_ex(present_vertex_source(), fs.c_str(), 0);
    if (ps.prog) {
        ps.src = p_glGetUniformLocation(ps.prog, "u_src");
        ps.bounds = p_glGetUniformLocation(ps.prog, "u_bounds");
        if (extra) ps.extra = p_glGetUniformLocation(ps.prog, extra);
    }
    return ps;
}

// A base picture at the frame's size and its 4x reconstruction.
struct Surface {
    GLuint fbo = 0, base = 0, up = 0;
    int w = 0, h = 0;
};

struct Movie {
    void* ctx = nullptr;
    bool tried = false, upload_tried = false;
    Pass clean, scale, clean_words, compose;
    Surface present, upload;
    bool valid = false;
    std::vector<uint32_t> last;
    uint64_t updates = 0, hits = 0;
};
Movie s_movie;

void forget_context(void) {
    if (s_movie.ctx == gl::context().ctx) return;
    // Names of an earlier context died with it; the counts go on.
    const uint64_t updates = s_movie.updates, hits = s_movie.hits;
    s_movie = Movie{};
    s_movie.ctx = gl::context().ctx;
    s_movie.updates = updates, s_movie.hits = hits;
}

bool compile(void) {
    forget_context();
    if (!s_movie.tried) {
        s_movie.tried = true;
        s_movie.clean = build_pass(std::string(kCleanColourSource) + kCleanFs, nullptr);
        s_movie.scale = build_pass(kScaleFs, nullptr);
    }
    return s_movie.clean.prog && s_movie.scale.prog;
}

bool compile_upload(void) {
    if (!compile()) return false;
    if (!s_movie.upload_tried) {
        s_movie.upload_tried = true;
        s_movie.clean_words = build_pass(std::string(gl::kMovieWordSource) + kCleanFs, "u_accurate");
        s_movie.compose = build_pass(kComposeFs, "u_scale");
    }
    return s_movie.clean_words.prog && s_movie.compose.prog;
}

void texture_at(GLuint* t, int w, int h) {
    if (!*t) p_glGenTextures(1, t);
    p_glBindTexture(GL_TEXTURE_2D, *t);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// The base and 4x surfaces at w x h; false when too large or incomplete.
bool surface_size(Surface& sf, int w, int h) {
    if (w == sf.w && h == sf.h && sf.fbo) return true;
    if (w <= 0 || h <= 0 || w > gl::context().max_dim / 4 || h > gl::context().max_dim / 4) return false;
    if (!sf.fbo) p_glGenFramebuffers(1, &sf.fbo);
    texture_at(&sf.base, w, h);
    texture_at(&sf.up, 4 * w, 4 * h);
    p_glBindFramebuffer(GL_FRAMEBUFFER, sf.fbo);
    bool ok = true;
    for (GLuint t : {sf.base, sf.up}) {
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
        ok = ok && p_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    sf.w = ok ? w : 0, sf.h = ok ? h : 0;
    if (&sf == &s_movie.present) s_movie.valid = false;
    return ok;
}

// One full-viewport pass of ps from src into target, within bounds b
// (inclusive x0, y0, x1, y1).
void pass(const Pass& ps, GLuint fbo, GLuint src, GLuint target, int vw, int vh, const int* b) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (target) p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    p_glViewport(0, 0, vw, vh);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, src);
    p_glUseProgram(ps.prog);
    p_glUniform1i(ps.src, 0);
    p_glUniform4i(ps.bounds, b[0], b[1], b[2], b[3]);
    p_glBindVertexArray(gl::progs().empty_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
}

// A rectangle grown by n on every side and kept inside b (all inclusive).
void grown(const int* r, int n, const int* b, int* out) {
    out[0] = std::max(r[0] - n, b[0]), out[1] = std::max(r[1] - n, b[1]);
    out[2] = std::min(r[2] + n, b[2]), out[3] = std::min(r[3] + n, b[3]);
}

void scissor(const int* r, int s) { p_glScissor(r[0] * s, r[1] * s, (r[2] - r[0] + 1) * s, (r[3] - r[1] + 1) * s); }

// The movie pipeline for a movie frame in VRAM: the dirty part d of the
// filtered area b is rebuilt from the raw words on the upload surface, then
// composed into the scaled surface. False when it cannot run (the caller
// draws bicubic instead).
bool upload_pipeline(const gl::MovieRect& dirty, const gl::MovieRect& area) {
    if (!compile_upload() || !surface_size(s_movie.upload, 1024, 512)) return false;
    const int b[4] = {area.x0, area.y0, area.x1, area.y1}, d[4] = {dirty.x0, dirty.y0, dirty.x1, dirty.y1};
    int sc[4], cl[4];
    grown(d, 1, b, sc);
    grown(sc, 1, b, cl);
    Surface& sf = s_movie.upload;
    gl::glcap_disable(GL_BLEND);
    gl::glcap_disable(GL_STENCIL_TEST);
    p_glEnable(GL_SCISSOR_TEST);
    scissor(cl, 1);
    p_glUseProgram(s_movie.clean_words.prog);
    p_glUniform1i(s_movie.clean_words.extra, gl::settings().accurate_blending);
    pass(s_movie.clean_words, sf.fbo, gl::surf().raw_tex, sf.base, 1024, 512, b);
    scissor(sc, 4);
    pass(s_movie.scale, sf.fbo, sf.base, sf.up, 4096, 2048, b);
    // The mask bits in the alpha stay.
    gl::bind_target();
    p_glColorMask(1, 1, 1, 0);
    scissor(d, gl::context().scale);
    p_glUseProgram(s_movie.compose.prog);
    p_glUniform1i(s_movie.compose.extra, gl::context().scale);
    pass(s_movie.compose, gl::surf().hr_fbo, sf.up, 0, 1024 * gl::context().scale, 512 * gl::context().scale, b);
    p_glColorMask(1, 1, 1, 1);
    p_glBindTexture(GL_TEXTURE_2D, gl::surf().raw_tex);
    return true;
}

[[maybe_unused]] const bool s_upload_pipeline_installed = (gl::movie_pipeline = upload_pipeline, true);

}  // namespace

GLuint movie_reconstruct(const uint32_t* pixels, int w, int h) {
    if (!compile() || !surface_size(s_movie.present, w, h)) {
        s_movie.valid = false;
        return 0;
    }
    const size_t n = size_t(w) * size_t(h);
    if (s_movie.valid && s_movie.last.size() == n && std::memcmp(s_movie.last.data(), pixels, n * 4) == 0) {
        s_movie.hits++;
        return s_movie.present.up;
    }
    s_movie.valid = false;
    try {
        s_movie.last.assign(pixels, pixels + n);
    } catch (const std::bad_alloc&) {
        s_movie.last.clear();
        return 0;
    }
    upload_present_tex(pixels, w, h, 1);
    gl::glcap_disable(GL_BLEND);
    gl::glcap_disable(GL_STENCIL_TEST);
    p_glDisable(GL_SCISSOR_TEST);
    const int whole[4] = {0, 0, w - 1, h - 1};
    Surface& sf = s_movie.present;
    pass(s_movie.clean, sf.fbo, p.tex, sf.base, w, h, whole);
    pass(s_movie.scale, sf.fbo, sf.base, sf.up, 4 * w, 4 * h, whole);
    p_glUseProgram(0);
    bind_window_fb(GL_FRAMEBUFFER);
    s_movie.updates++;
    s_movie.valid = true;
    return sf.up;
}

void movie_invalidate(void) { s_movie.valid = false; }

namespace {

// GPU time of movie presents (kind 0) and uploads (kind 1), measured only
// while the debug query asks: timestamp pairs read back once they are done.
struct MovieTiming {
    bool on = false;
    void* ctx = nullptr;
    struct Slot {
        GLuint q[2] = {};
        int kind = 0;
        bool busy = false, open = false;
    } slot[24];
    uint64_t samples[2] = {}, ns[2] = {};
};
MovieTiming s_timing;

void timing_forget_context(void) {
    if (s_timing.ctx == gl::context().ctx) return;
    for (auto& s : s_timing.slot) s = MovieTiming::Slot{};  // the names went with the old context
    s_timing.ctx = gl::context().ctx;
}

void harvest(void) {
    timing_forget_context();
    for (auto& s : s_timing.slot) {
        if (!s.busy) continue;
        GLint ready = 0;
        p_glGetQueryObjectiv(s.q[1], GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) continue;
        GLuint64 t0 = 0, t1 = 0;
        p_glGetQueryObjectui64v(s.q[0], GL_QUERY_RESULT, &t0);
        p_glGetQueryObjectui64v(s.q[1], GL_QUERY_RESULT, &t1);
        if (t1 >= t0) s_timing.samples[s.kind]++, s_timing.ns[s.kind] += t1 - t0;
        s.busy = false;
    }
}

}  // namespace

int movie_gpu_begin(int kind) {
    if (!s_timing.on || !gl::context().ctx) return -1;
    harvest();
    for (int i = 0; i < 24; i++) {
        auto& s = s_timing.slot[i];
        if (s.busy || s.open) continue;
        if (!s.q[0]) p_glGenQueries(2, s.q);
        p_glQueryCounter(s.q[0], GL_TIMESTAMP);
        s.kind = kind & 1;
        s.open = true;
        return i;
    }
    return -1;
}

void movie_gpu_end(int slot) {
    if (slot < 0 || slot >= 24 || !s_timing.slot[slot].open) return;
    auto& s = s_timing.slot[slot];
    p_glQueryCounter(s.q[1], GL_TIMESTAMP);
    s.open = false;
    s.busy = true;
}

}  // namespace glp

extern "C" void gl_renderer_fmv_reconstruct_counts(uint64_t* updates, uint64_t* hits) {
    if (updates) *updates = glp::s_movie.updates;
    if (hits) *hits = glp::s_movie.hits;
}

extern "C" int gl_renderer_fmv_filter_debug(int override_mode, int measure, GlFmvFilterDebug* out) {
    using namespace glp;
    gr_render_thread_take("fmv_filter_debug");
    if (override_mode >= -1 && override_mode <= 4 && override_mode != movie_filter_override()) {
        movie_set_filter_override(override_mode);
        movie_invalidate();
        gl_renderer_invalidate_present();
    }
    if (measure >= 0) {
        s_timing.on = measure != 0 && gl::context().ctx && p_glGenQueries && p_glQueryCounter && p_glGetQueryObjectiv &&
            p_glGetQueryObjectui64v;
        gl::movie_timing_begin = movie_gpu_begin;
        gl::movie_timing_end = movie_gpu_end;
        timing_forget_context();
        for (auto& s : s_timing.slot) s.busy = s.open = false;
        s_timing.samples[0] = s_timing.samples[1] = s_timing.ns[0] = s_timing.ns[1] = 0;
    }
    if (s_timing.on && gl::context().ctx) harvest();
    if (out) {
        *out = GlFmvFilterDebug{s_movie.updates, s_movie.hits,        s_timing.samples[0],
                                s_timing.ns[0],  s_timing.samples[1], s_timing.ns[1]};
    }
    return movie_filter_in_force();
}
