// Precision geometry in the GL renderer: the decoder's sub-pixel positions,
// perspective weights and depths for the next triangle, and the emulated
// depth buffer for 3D triangles. The console has no depth buffer; games sort
// by depth and draw back to front, so depth is only used for opaque
// triangles far enough from the camera, and the buffer is cleared whenever
// the scene changes (a fill, a new drawing area, a jump of the scene's depth).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"

namespace gl {

namespace {

struct DepthEnv {
    bool read = false;
    float near_ = 1024.0f, sel_bias = 2.0f, tol = 0.02f;
};
DepthEnv s_env;

float env_float(const char* name, float def, float lo, float hi) {
    const char* e = std::getenv(name);
    if (!e || !*e) return def;
    char* end = nullptr;
    const float v = std::strtof(e, &end);
    if (!end || *end || !(v == v)) return def;
    return std::clamp(v, lo, hi);
}

const DepthEnv& env(void) {
    if (!s_env.read) {
        s_env.read = true;
        s_env.near_ = env_float("PSX_PGXP_DEPTH_NEAR", 1024.0f, -1e30f, 1e30f);
        s_env.sel_bias = env_float("PSX_PGXP_DEPTH_SEL_BIAS", 2.0f, 0.0f, 256.0f);
        s_env.tol = env_float("PSX_PGXP_DEPTH_TOL", 0.02f, 0.0f, 0.5f);
    }
    return s_env;
}

// The depth buffer to 1.0 over the drawing area.
void depth_clear(void) {
    batch_flush();
    bind_target();
    const int s = g.scale;
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(g.clip_x1 * s, g.clip_y1 * s, (g.clip_x2 - g.clip_x1 + 1) * s, (g.clip_y2 - g.clip_y1 + 1) * s);
    p_glDepthMask(1);
    p_glClearDepth(1.0);
    p_glClear(GL_DEPTH_BUFFER_BIT);
    hiw_clear_depth(g.clip_x1, g.clip_y1, g.clip_x2, g.clip_y2);
    g.depth.cleared = true;
    g.depth.clears++;
    g.depth.by_reason[std::clamp(g.depth.reason, 0, 4)]++;
}

// Before a depth triangle joins a batch.
void depth_before_tri(void) {
    DepthState& d = g.depth;
    const float a = (g.tri.z[0] + g.tri.z[1] + g.tri.z[2]) * 0.33333334f;
    const float thr = g.set.pgxp_depth_threshold;
    if (d.used && thr > 0 && a - d.last_avg >= thr) {
        // The scene moved back by the threshold: a new scene starts.
        d.reason = 3;
        d.cleared = false;
    }
    d.last_avg = a;
    if (!d.cleared) depth_clear();
    d.used = true;
    d.tris++;
}

// Only the colour and depth writes of one draw of the batch's vertices.
void depth_write(GLsizei count) {
    p_glUniform1f(g.prim_uZbias, 0.0f);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_STENCIL_TEST);
    p_glColorMask(0, 0, 0, 0);
    p_glDepthMask(1);
    p_glUniform1i(g.prim_uStpPass, 0);
    p_glDrawArrays(GL_TRIANGLES, 0, count);
    p_glColorMask(1, 1, 1, 1);
    p_glDepthMask(0);
}

}  // namespace

int depth_mode_for(bool opaque) {
    const TriInputs& t = g.tri;
    if (!opaque || !t.pc_valid || !t.pz_valid || (t.pz_flags & 4)) return 0;
    int mode = 0;
    if ((t.pz_flags & 2) && g.set.pgxp_depth_sel) {
        mode = 3;
    } else if (g.set.pgxp_depth) {
        float zmin = INFINITY;
        for (float z : t.z)
            if (z == z) zmin = std::min(zmin, z);
        if (zmin >= env().near_) mode = 1;
    }
    if (mode) depth_before_tri();
    return mode;
}

void apply_precision(PrimVertex* v, bool textured, int depth_mode) {
    const TriInputs& t = g.tri;
    for (int i = 0; i < 3; i++) {
        if (t.pc_valid) v[i].x = t.px[i], v[i].y = t.py[i];
        if (textured && t.pq_valid && t.q[i] > 0) v[i].q = t.q[i];
        if (depth_mode) v[i].z = t.z[i] > 0 ? t.z[i] : 1.0f;
    }
}

void tri_inputs_clear(void) { g.tri = TriInputs{}; }

void depth_invalidate(int reason) {
    if (reason != 0 && !g.depth.used) return;
    g.depth.cleared = false;
    g.depth.reason = reason;
    if (reason == 0) g.depth.used = false;
}

void depth_begin(int mode, GLsizei count) {
    if (!mode) return;
    p_glEnable(GL_DEPTH_TEST);
    p_glDepthFunc(GL_LEQUAL);
    if (mode == 3) {
        // Selected triangles write their depth first and then draw where
        // they are nearest, a little in front of it.
        depth_write(count);
        p_glUniform1f(g.prim_uZbias, -env().sel_bias);
    } else {
        p_glUniform1f(g.prim_uZbias, env().tol);
    }
    p_glDepthMask(0);
}

void depth_end(int mode, GLsizei count) {
    if (!mode) return;
    if (mode == 1) depth_write(count);
    p_glUniform1f(g.prim_uZbias, 0.0f);
    p_glDepthMask(1);
    p_glDisable(GL_DEPTH_TEST);
}

}  // namespace gl

using gl::g;

extern "C" {

void gl_renderer_pgxp_depth_clear_reasons(uint64_t* out) {
    if (!out) return;
    for (int i = 0; i < 5; i++) out[i] = g.depth.by_reason[i].load();
}

void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* depth_clears, uint64_t* seam_tris) {
    if (depth_tris) *depth_tris = g.depth.tris.load();
    if (depth_clears) *depth_clears = g.depth.clears.load();
    if (seam_tris) *seam_tris = 0;
}

}  // extern "C"
