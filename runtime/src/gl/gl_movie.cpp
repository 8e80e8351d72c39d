// Movie frames the CPU uploads from the movie decoder's output. They are
// uploaded at once like any transfer (each word repeated over its block of
// the scaled surface), and their rectangles wait in a short queue; when the
// surface is next drawn, read or presented, the queue is redrawn through the
// movie filter at the internal scale (filter 4 through the presenter's
// movie pipeline, bicubic where that cannot run). Stripes of one frame join the filtered
// area, so the filter reads across the seams between them and each stripe is
// redrawn with a margin into its neighbours. The first sub-pixel of every
// block keeps its word's colour, so packing the surface back into words
// gives the words that were uploaded.
#include <algorithm>
#include <string>

#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_renderer.h"
#include "gl/gl_settings.h"
#include "gl/gl_surfaces.h"
#include "gpu/gpu_backend.h"

namespace gl {

const char* const kMovieWordSource = R"(#version 330 core
uniform usampler2D u_src;
uniform ivec4 u_bounds;
uniform int u_accurate;
vec3 at(ivec2 q) {
    uint w = texelFetch(u_src, clamp(q, u_bounds.xy, u_bounds.zw), 0).r;
    return vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u)) *
           (u_accurate != 0 ? 8.0 / 255.0 : 1.0 / 31.0);
}
)";

void (*movie_timing_end)(int slot) = nullptr;
int (*movie_timing_begin)(int kind) = nullptr;
bool (*movie_pipeline)(const MovieRect& dirty, const MovieRect& area) = nullptr;

namespace {

// Modes 0 bilinear, 1 sharp bilinear, 2 bicubic. A texel's colour stands at
// the first sub-pixel of its block, f is the fraction of the way to the next.
const char* kMovieFs = R"(
uniform int u_scale;
uniform int u_mode;
out vec4 frag;
vec4 cubic(float f) {
    return vec4(f * (-0.5 + f * (1.0 - 0.5 * f)), 1.0 + f * f * (-2.5 + 1.5 * f), f * (0.5 + f * (2.0 - 1.5 * f)),
                f * f * (-0.5 + 0.5 * f));
}
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 n = p / u_scale;
    vec2 f = vec2(p - n * u_scale) / float(u_scale);
    vec3 c = vec3(0.0);
    if (u_mode == 2) {
        vec4 wx = cubic(f.x), wy = cubic(f.y);
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++) c += at(n + ivec2(i - 1, j - 1)) * wx[i] * wy[j];
    } else {
        vec2 t = u_mode == 1 ? clamp((f - 0.5) * float(u_scale) + 0.5, 0.0, 1.0) : f;
        c = mix(mix(at(n), at(n + ivec2(1, 0)), t.x), mix(at(n + ivec2(0, 1)), at(n + ivec2(1, 1)), t.x), t.y);
    }
    frag = vec4(clamp(c, 0.0, 1.0), 0.0);
}
)";

constexpr int kQueueMax = 16;
// How far into its neighbours a rectangle is redrawn: the filter's reach,
// and the movie pipeline's.
constexpr int kMargin = 2, kPipelineMargin = 5;

struct Movie {
    void* ctx = nullptr;
    bool tried = false;
    GLuint prog = 0;
    GLint u_src = -1, u_scale = -1, u_bounds = -1, u_mode = -1, u_accurate = -1;
    int src_next = 0;  // the kind of the next transfer
    MovieRect queue[kQueueMax] = {};
    int n = 0;
    MovieRect done{};  // the filtered area
    bool done_valid = false;
    GlFmvUploadStats stats{};
};
Movie s_mv;

bool program(void) {
    if (s_mv.ctx != context().ctx) {
        // Names of an earlier context died with it.
        s_mv.ctx = context().ctx;
        s_mv.tried = false;
        s_mv.prog = 0;
    }
    if (!s_mv.tried && context().ctx) {
        s_mv.tried = true;
        s_mv.prog = build_full_program((std::string(kMovieWordSource) + kMovieFs).c_str());
        if (s_mv.prog) {
            s_mv.u_src = p_glGetUniformLocation(s_mv.prog, "u_src");
            s_mv.u_scale = p_glGetUniformLocation(s_mv.prog, "u_scale");
            s_mv.u_bounds = p_glGetUniformLocation(s_mv.prog, "u_bounds");
            s_mv.u_mode = p_glGetUniformLocation(s_mv.prog, "u_mode");
            s_mv.u_accurate = p_glGetUniformLocation(s_mv.prog, "u_accurate");
        }
    }
    return s_mv.prog != 0;
}

bool meets(const MovieRect& a, const MovieRect& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}
bool inside(const MovieRect& a, const MovieRect& b) {
    return a.x0 >= b.x0 && a.x1 <= b.x1 && a.y0 >= b.y0 && a.y1 <= b.y1;
}
// Same rows and side by side (touching or overlapping), or the same columns
// one above the other.
bool beside(const MovieRect& a, const MovieRect& b) {
    return a.y0 == b.y0 && a.y1 == b.y1 && a.x0 <= b.x1 + 1 && b.x0 <= a.x1 + 1;
}
bool above(const MovieRect& a, const MovieRect& b) {
    return a.x0 == b.x0 && a.x1 == b.x1 && a.y0 <= b.y1 + 1 && b.y0 <= a.y1 + 1;
}

// Merges r into an entry of the queue; false when no entry takes it.
bool merge(const MovieRect& r) {
    for (int i = 0; i < s_mv.n; i++) {
        MovieRect& e = s_mv.queue[i];
        if (inside(r, e)) return true;
        if (inside(e, r)) {
            e = r;
            return true;
        }
        if (beside(r, e)) {
            e.x0 = std::min(e.x0, r.x0), e.x1 = std::max(e.x1, r.x1);
            return true;
        }
        if (above(r, e)) {
            e.y0 = std::min(e.y0, r.y0), e.y1 = std::max(e.y1, r.y1);
            return true;
        }
    }
    return false;
}

// The filtered area after r is drawn: r joins it when they belong to one
// frame, else the area starts again at r.
void join_done(const MovieRect& r) {
    MovieRect& d = s_mv.done;
    if (s_mv.done_valid && (inside(r, d) || inside(d, r) || beside(r, d) || above(r, d))) {
        d = MovieRect{std::min(d.x0, r.x0), std::min(d.y0, r.y0), std::max(d.x1, r.x1), std::max(d.y1, r.y1)};
    } else {
        d = r;
        s_mv.done_valid = true;
    }
}

}  // namespace

int movie_filter_mode(void) {
    return settings_state.fmv_override >= 0 ? settings_state.fmv_override : settings_state.fmv_upload_filter;
}

bool movie_filter_active(void) {
    return context().raster_ok && movie_filter_mode() > 0 && context().scale > 1 && !hiw_on() && program();
}

bool movie_pending(void) { return s_mv.n > 0; }

void movie_set_source(int kind) { s_mv.src_next = kind; }

int movie_take_source(void) {
    const int kind = s_mv.src_next;
    s_mv.src_next = 0;
    return kind;
}

void movie_reset(void) {
    s_mv.n = 0;
    s_mv.done_valid = false;
    s_mv.src_next = 0;
}

void movie_drop_done(int x0, int y0, int x1, int y1) {
    if (s_mv.done_valid && meets(MovieRect{x0, y0, x1, y1}, s_mv.done)) s_mv.done_valid = false;
}

void movie_cpu_write(int x0, int y0, int x1, int y1) {
    const MovieRect r{x0, y0, x1, y1};
    for (int i = 0; i < s_mv.n; i++)
        if (meets(r, s_mv.queue[i])) {
            movie_flush();
            break;
        }
    movie_drop_done(x0, y0, x1, y1);
}

void movie_queue_rect(int x0, int y0, int x1, int y1) {
    const MovieRect r{x0, y0, x1, y1};
    if (merge(r)) return;
    if (s_mv.n == kQueueMax) movie_flush();
    s_mv.queue[s_mv.n++] = r;
}

void movie_note_upload(void) { s_mv.stats.uploads++; }

int movie_queue_view(MovieRect* out, MovieRect* done) {
    for (int i = 0; i < s_mv.n; i++) out[i] = s_mv.queue[i];
    if (done) *done = s_mv.done_valid ? s_mv.done : MovieRect{1, 1, 0, 0};
    return s_mv.n;
}

namespace {

// The filter program on the scaled surface, set up for mode (1..3).
void filter_begin(int mode) {
    bind_target();
    gl::glcap_disable(GL_BLEND);
    gl::glcap_disable(GL_STENCIL_TEST);
    p_glEnable(GL_SCISSOR_TEST);
    // The alpha holds the mask bit, which the movie keeps.
    p_glColorMask(1, 1, 1, 0);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, surf().raw_tex);
    p_glUseProgram(s_mv.prog);
    p_glUniform1i(s_mv.u_src, 0);
    p_glUniform1i(s_mv.u_scale, context().scale);
    p_glUniform1i(s_mv.u_mode, mode - 1);
    p_glUniform1i(s_mv.u_accurate, settings_state.accurate_blending);
    p_glBindVertexArray(progs().empty_vao);
}

}  // namespace

void movie_flush(void) {
    if (!s_mv.n) return;
    const int n = s_mv.n;
    s_mv.n = 0;
    // The setting may have changed since the rectangles came: they stay as
    // uploaded.
    if (!movie_filter_active()) return;
    const int mode = movie_filter_mode();
    const int slot = movie_timing_begin ? movie_timing_begin(1) : -1;
    const int S = context().scale;
    bool pipeline = mode == 4 && movie_pipeline;
    bool ready = false;  // the filter program is set up
    for (int i = 0; i < n; i++) {
        const MovieRect r = s_mv.queue[i];
        join_done(r);
        const MovieRect& d = s_mv.done;
        const int m = pipeline ? kPipelineMargin : kMargin;
        const MovieRect drawn{std::max(r.x0 - m, d.x0), std::max(r.y0 - m, d.y0), std::min(r.x1 + m, d.x1),
                              std::min(r.y1 + m, d.y1)};
        if (pipeline && movie_pipeline(drawn, d)) {
            ready = false;
        } else {
            // Without the pipeline filter 4 draws bicubic.
            pipeline = false;
            if (!ready) filter_begin(mode == 4 ? 3 : mode);
            ready = true;
            p_glUniform4i(s_mv.u_bounds, d.x0, d.y0, d.x1, d.y1);
            p_glScissor(drawn.x0 * S, drawn.y0 * S, (drawn.x1 - drawn.x0 + 1) * S, (drawn.y1 - drawn.y0 + 1) * S);
            GL_AUDITED_DRAW(GL_TRIANGLES, 0, 3);
        }
        coh_state.present_dirty.mark(drawn.x0, drawn.y0, drawn.x1, drawn.y1);
        s_mv.stats.rects++;
        s_mv.stats.texels += uint64_t(r.x1 - r.x0 + 1) * uint64_t(r.y1 - r.y0 + 1);
    }
    p_glColorMask(1, 1, 1, 1);
    p_glDisable(GL_SCISSOR_TEST);
    p_glUseProgram(0);
    bind_target();
    if (slot >= 0 && movie_timing_end) movie_timing_end(slot);
}

void movie_set_override(int mode) {
    if (mode == settings_state.fmv_override) return;
    if (context().raster_ok) batch_flush();
    settings_state.fmv_override = mode;
}

}  // namespace gl

using gl::coh_state;
using gl::context;
using gl::progs;
using gl::settings_state;
using gl::surf;

extern "C" {

int gl_renderer_set_fmv_upload_filter(int mode) {
    gr_render_thread_take("set_fmv_upload_filter");
    if (mode >= 0 && mode <= 4 && mode != settings_state.fmv_upload_filter) {
        if (context().raster_ok) gl::batch_flush();
        settings_state.fmv_upload_filter = mode;
    }
    return settings_state.fmv_upload_filter;
}
int gl_renderer_fmv_upload_filter(void) { return settings_state.fmv_upload_filter; }

int gl_renderer_fmv_upload_filter_stats(GlFmvUploadStats* out, int* scale) {
    gr_render_thread_take("fmv_upload_filter_stats");
    if (out) *out = gl::s_mv.stats;
    if (scale) *scale = context().scale;
    return gl::movie_filter_active() ? gl::movie_filter_mode() : 0;
}

}  // extern "C"
