// Movie-frame reconstruction for 24-bit pictures: a clean pass rebuilds the
// chroma of the decoder's 2x2 chroma cells guided by luma and softens the
// 8x8 block edges, then a 4x pass interpolates along the local edge
// direction. A still frame (the same bytes again) reuses the last result.
#include <cstring>
#include <vector>

#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/gl_present.h"

#include "present/gl_present_internal.h"
#include "present/gl_present_movie.h"

namespace glp {

namespace {

// First pass, at the picture's own size. Chroma becomes a weighted mean of the pixel's 2x2 cell
// and the three cells on its nearer side: at x = 5 the cell starts at 4 and its neighbour at 6,
// weighted 0.75 and 0.25. Samples whose luma differs count less, so colour does not bleed over
// edges, and the 0.002 start keeps wsum above zero when all are rejected. Deblocking touches only
// columns and rows 0 and 7 of an 8x8 block, skips steps that look like real edges, and moves luma
// by at most 0.024. Alpha carries luma to the next pass.
const char* kCleanFs = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec4 u_bounds;
out vec4 o;
vec3 at(ivec2 q) { return texelFetch(u_src, clamp(q, u_bounds.xy, u_bounds.zw), 0).rgb; }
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

// The programs, surfaces and cached result of one GL context. While valid is set, up holds the
// reconstruction of the bytes in last.
struct Movie {
    void* ctx = nullptr;
    // Set by the first build attempt, so a failed build is not repeated for each frame in the same
    // context.
    bool tried = false;
    GLuint clean = 0, scale = 0;
    GLint clean_src = -1, clean_bounds = -1, scale_src = -1, scale_bounds = -1;
    GLuint fbo = 0, base = 0, up = 0;
    int w = 0, h = 0;
    bool valid = false;
    std::vector<uint32_t> last;
    uint64_t updates = 0, hits = 0;
};
Movie s_movie;

// Builds both programs once per context; true only when both exist, since neither pass is of use
// alone.
bool compile(void) {
    if (s_movie.ctx != gl::g.ctx) {
        // Names of an earlier context died with it; the counts go on.
        const uint64_t updates = s_movie.updates, hits = s_movie.hits;
        // This also clears the surface names, size, valid flag and tried, so everything is built
        // anew in the new context.
        s_movie = Movie{};
        s_movie.ctx = gl::g.ctx;
        s_movie.updates = updates, s_movie.hits = hits;
    }
    if (!s_movie.tried) {
        s_movie.tried = true;
        s_movie.clean = gl::build_program_ex(present_vertex_source(), kCleanFs, 0);
        s_movie.scale = gl::build_program_ex(present_vertex_source(), kScaleFs, 0);
        if (s_movie.clean) {
            s_movie.clean_src = p_glGetUniformLocation(s_movie.clean, "u_src");
            s_movie.clean_bounds = p_glGetUniformLocation(s_movie.clean, "u_bounds");
        }
        if (s_movie.scale) {
            s_movie.scale_src = p_glGetUniformLocation(s_movie.scale, "u_src");
            s_movie.scale_bounds = p_glGetUniformLocation(s_movie.scale, "u_bounds");
        }
    }
    return s_movie.clean && s_movie.scale;
}

// Creates the texture on first use, then gives it new storage with undefined contents under the
// same name. The textures have no mipmaps, so the minifying filter must be set: GL's default needs
// them and would leave the texture incomplete.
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
bool surface_size(int w, int h) {
    if (w == s_movie.w && h == s_movie.h && s_movie.fbo) return true;
    // Dividing the limit instead of multiplying the size avoids overflow. With a max_dim of 16384,
    // a width of 4096 passes and 4097 is refused, because the second surface is four times as
    // wide.
    if (w <= 0 || h <= 0 || w > gl::g.max_dim / 4 || h > gl::g.max_dim / 4) return false;
    if (!s_movie.fbo) p_glGenFramebuffers(1, &s_movie.fbo);
    texture_at(&s_movie.base, w, h);
    texture_at(&s_movie.up, 4 * w, 4 * h);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_movie.fbo);
    bool ok = true;
    // Both textures take turns on the one framebuffer, and a single incomplete one fails the whole
    // set-up.
    for (GLuint t : {s_movie.base, s_movie.up}) {
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
        ok = ok && p_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // After a failure the size is stored as 0 x 0, so the next picture goes through the set-up
    // again instead of taking the early return.
    s_movie.w = ok ? w : 0, s_movie.h = ok ? h : 0;
    s_movie.valid = false;
    return ok;
}

// Draws src into target: vw x vh is the target's size, w x h the source's, whose last texel is w -
// 1, h - 1. Attaching the target first also detaches the previous one, so the scale pass can read
// base without sampling the texture it draws to. Nothing is restored here.
void pass(GLuint prog, GLint src_loc, GLint bounds_loc, GLuint src, GLuint target, int vw, int vh, int w, int h) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_movie.fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    p_glViewport(0, 0, vw, vh);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, src);
    p_glUseProgram(prog);
    p_glUniform1i(src_loc, 0);
    p_glUniform4i(bounds_loc, 0, 0, w - 1, h - 1);
    p_glBindVertexArray(p.pp.vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace

GLuint movie_reconstruct(const uint32_t* pixels, int w, int h) {
    if (!compile() || !surface_size(w, h)) {
        s_movie.valid = false;
        return 0;
    }
    const size_t n = size_t(w) * size_t(h);
    // Equal pixel counts are enough here: a change from 320x240 to 240x320 has already cleared
    // valid in surface_size.
    if (s_movie.valid && s_movie.last.size() == n && std::memcmp(s_movie.last.data(), pixels, n * 4) == 0) {
        s_movie.hits++;
        return s_movie.up;
    }
    // Cleared before last is overwritten, so an early return cannot leave new bytes paired with
    // the old texture.
    s_movie.valid = false;
    try {
        s_movie.last.assign(pixels, pixels + n);
    } catch (const std::bad_alloc&) {
        // Without a copy to compare against, the frame is given up and the caller gets 0, its sign
        // to sample another way.
        s_movie.last.clear();
        return 0;
    }
    upload_present_tex(pixels, w, h, 1);
    // Blending would mix the luma in alpha with old contents, and a scissor or stencil left from
    // other drawing could cut the off-screen targets.
    p_glDisable(GL_BLEND);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_SCISSOR_TEST);
    pass(s_movie.clean, s_movie.clean_src, s_movie.clean_bounds, p.tex, s_movie.base, w, h, w, h);
    pass(s_movie.scale, s_movie.scale_src, s_movie.scale_bounds, s_movie.base, s_movie.up, 4 * w, 4 * h, w, h);
    p_glUseProgram(0);
    // The passes leave the movie framebuffer bound; without this, later drawing would land in up.
    bind_window_fb(GL_FRAMEBUFFER);
    s_movie.updates++;
    s_movie.valid = true;
    return s_movie.up;
}

// Only the flag is dropped. Surfaces and programs stay, so the next frame costs two passes but no
// new set-up.
void movie_invalidate(void) { s_movie.valid = false; }

namespace {

// GPU time of movie presents (kind 0) and uploads (kind 1), measured only
// while the debug query asks: timestamp pairs read back once they are done.
struct MovieTiming {
    bool on = false;
    void* ctx = nullptr;
    // A slot goes from free to open when its first timestamp is issued, to busy at the second, and
    // back to free once harvest has read the pair.
    struct Slot {
        GLuint q[2] = {};
        int kind = 0;
        bool busy = false, open = false;
    } slot[24];
    uint64_t samples[2] = {}, ns[2] = {};
};
MovieTiming s_timing;

void timing_forget_context(void) {
    if (s_timing.ctx == gl::g.ctx) return;
    for (auto& s : s_timing.slot) s = MovieTiming::Slot{};  // the names went with the old context
    s_timing.ctx = gl::g.ctx;
}

// Collects finished pairs without waiting for the GPU. Asking about the second timestamp is
// enough, as it was issued after the first; unfinished slots are left for a later call.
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
        // A pair that runs backwards is dropped, as the unsigned difference would wrap to a huge
        // time; its slot is freed all the same.
        if (t1 >= t0) s_timing.samples[s.kind]++, s_timing.ns[s.kind] += t1 - t0;
        s.busy = false;
    }
}

}  // namespace

// Returns the slot to hand to movie_gpu_end, or -1 when timing is off or all 24 slots are in use.
// In that case the sample is lost rather than the present held up.
int movie_gpu_begin(int kind) {
    if (!s_timing.on || !gl::g.ctx) return -1;
    harvest();
    for (int i = 0; i < 24; i++) {
        auto& s = s_timing.slot[i];
        if (s.busy || s.open) continue;
        if (!s.q[0]) p_glGenQueries(2, s.q);
        p_glQueryCounter(s.q[0], GL_TIMESTAMP);
        // The mask keeps kind a valid index into the two-entry totals.
        s.kind = kind & 1;
        s.open = true;
        return i;
    }
    return -1;
}

void movie_gpu_end(int slot) {
    // Accepts the -1 of a begin that measured nothing, and a slot that was closed by a counter
    // reset in between.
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
    // Only a real change of the override discards the cached frame and forces a new present;
    // asking again with the same value disturbs nothing.
    if (override_mode >= -1 && override_mode <= 4 && override_mode != movie_filter_override()) {
        movie_set_filter_override(override_mode);
        movie_invalidate();
        gl_renderer_invalidate_present();
    }
    if (measure >= 0) {
        // Timing stays off when the driver lacks one of the query functions, whatever the caller
        // asked for.
        s_timing.on = measure != 0 && gl::g.ctx && p_glGenQueries && p_glQueryCounter && p_glGetQueryObjectiv &&
                      p_glGetQueryObjectui64v;
        // The hooks are set even when measuring is switched off; movie_gpu_begin then returns -1
        // at once.
        gl::movie_timing_begin = movie_gpu_begin;
        gl::movie_timing_end = movie_gpu_end;
        timing_forget_context();
        // Pairs still in flight are abandoned, so times from before the reset do not enter the new
        // totals. The query names stay for reuse.
        for (auto& s : s_timing.slot) s.busy = s.open = false;
        s_timing.samples[0] = s_timing.samples[1] = s_timing.ns[0] = s_timing.ns[1] = 0;
    }
    // Harvested before the copy so that out includes the pairs finished by now.
    if (s_timing.on && gl::g.ctx) harvest();
    if (out) {
        *out = GlFmvFilterDebug{s_movie.updates, s_movie.hits, s_timing.samples[0], s_timing.ns[0],
                                s_timing.samples[1], s_timing.ns[1]};
    }
    return movie_filter_in_force();
}
