// Precision geometry in the GL renderer: the decoder's sub-pixel positions,
// perspective weights and depths for the next triangle, and the emulated
// depth buffer for 3D triangles. The console has no depth buffer; games sort
// by depth and draw back to front, so depth is only used for opaque
// triangles far enough from the camera, and the buffer is cleared whenever
// the scene changes (a fill, a new drawing area, a jump of the scene's depth).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_registry.h"
#include "gl/gl_context.h"
#include "gl/gl_depth.h"
#include "gl/gl_draw_state.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_renderer.h"
#include "gl/gl_settings.h"
#include "gpu/gpu_backend.h"
#include "platform/plat_file.h"

namespace gl {

TriInputs tri_state;

namespace {

// The emulated depth buffer of the scaled surface.
struct DepthState {
    bool cleared = false;  // cleared for the current scene
    bool used = false;     // depth drawn since the last reset
    int reason = 0;        // of the next clear: 0 setting, 1 area, 2 fill, 3 jump, 4 frame
    float last_avg = 0;
    std::atomic<uint64_t> tris{0}, clears{0}, by_reason[5]{}, seam_tris{0};
};
DepthState s_depth;

struct DepthEnv {
    bool read = false;
    float near_ = 1024.0f, sel_bias = 2.0f, tol = 0.02f, seam_px = 1.0f;
};
DepthEnv s_env;

float env_float(const char* name, float def, float lo, float hi) {
    const char* e = psx_env_get(name);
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
        s_env.seam_px = env_float("PSX_PGXP_SEAM_PX", 1.0f, 0.0f, 1e30f);
    }
    return s_env;
}

// The triangle log: a path set once from the environment, written only while
// the switch file beside it exists.
struct TriLog {
    bool read = false;
    std::string path;
    std::FILE* f = nullptr;
};
TriLog s_log;

std::FILE* tri_log_file(void) {
    if (!s_log.read) {
        s_log.read = true;
        if (const char* e = psx_env_get("PSX_PGXP_TRI_LOG"); e && *e) s_log.path.assign(e, strnlen(e, 399));
    }
    if (s_log.path.empty()) return nullptr;
    std::FILE* on = plat_file_fopen_read((s_log.path + ".on").c_str());
    if (!on) {
        if (s_log.f) std::fclose(s_log.f), s_log.f = nullptr;
        return nullptr;
    }
    std::fclose(on);
    if (!s_log.f) s_log.f = plat_file_fopen_log(s_log.path.c_str(), true);
    return s_log.f;
}

// The depth buffer to 1.0 over the drawing area.
void depth_clear(void) {
    batch_flush();
    bind_target();
    const int s = context().scale;
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(drawing().clip_x1 * s, drawing().clip_y1 * s, (drawing().clip_x2 - drawing().clip_x1 + 1) * s,
                (drawing().clip_y2 - drawing().clip_y1 + 1) * s);
    p_glDepthMask(1);
    p_glClearDepth(1.0);
    p_glClear(GL_DEPTH_BUFFER_BIT);
    hiw_clear_depth(drawing().clip_x1, drawing().clip_y1, drawing().clip_x2, drawing().clip_y2);
    s_depth.cleared = true;
    s_depth.clears++;
    s_depth.by_reason[std::clamp(s_depth.reason, 0, 4)]++;
    if (std::FILE* f = tri_log_file()) std::fputs("C\n", f);
}

// Before a depth triangle joins a batch.
void depth_before_tri(void) {
    DepthState& d = s_depth;
    const float a = (tri_state.z[0] + tri_state.z[1] + tri_state.z[2]) * 0.33333334f;
    const float thr = settings().pgxp_depth_threshold;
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
    p_glUniform1f(progs().prim_uZbias, 0.0f);
    gl::glcap_disable(GL_BLEND);
    gl::glcap_disable(GL_STENCIL_TEST);
    p_glColorMask(0, 0, 0, 0);
    p_glDepthMask(1);
    p_glUniform1i(progs().prim_uStpPass, 0);
    GL_AUDITED_DRAW(GL_TRIANGLES, 0, count);
    p_glColorMask(1, 1, 1, 1);
    p_glDepthMask(0);
}

// Width in VRAM pixels by which depth triangles grow to close seams.
float seam_width(void) {
    const int os = out_scale();
    if (os < 2) return 0.0f;
    if (settings().pgxp_seam == 2) return 0.5f;
    if (settings().pgxp_seam == 1) return env().seam_px / float(os);
    return 0.0f;
}

}  // namespace

bool seam_expand(float* xs, float* ys, float width, float* weights) {
    if (!(width > 0)) return false;
    const float A = (ys[2] - ys[0]) * (xs[1] - xs[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
    if (std::fabs(A) < 0.0001f) return false;
    const float sg = A > 0 ? 1.0f : -1.0f;
    float nx[3], ny[3];  // outward normal of edge i -> i+1
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3;
        const float dx = xs[j] - xs[i], dy = ys[j] - ys[i], len = std::sqrt(dx * dx + dy * dy);
        if (len < 0.00001f) return false;
        nx[i] = sg * dy / len, ny[i] = -sg * dx / len;
    }
    float nxs[3], nys[3];
    for (int i = 0; i < 3; i++) {
        const int prev = (i + 2) % 3;  // the edges meeting at vertex i
        const float ax = nx[prev], ay = ny[prev], bx = nx[i], by = ny[i];
        const float d = 1.0f + ax * bx + ay * by;
        float mx = ax + bx, my = ay + by;
        if (d >= 0.25f) {
            mx /= d, my /= d;
        } else {
            const float l = std::sqrt(mx * mx + my * my);
            if (l > 0.000001f) mx *= 2.0f / l, my *= 2.0f / l;
        }
        nxs[i] = xs[i] + width * mx, nys[i] = ys[i] + width * my;
    }
    // Barycentric weights of the new vertices in the old triangle.
    for (int i = 0; i < 3; i++) {
        const float px = nxs[i], py = nys[i];
        const float w1 = ((py - ys[0]) * (xs[2] - xs[0]) - (px - xs[0]) * (ys[2] - ys[0])) / -A;
        const float w2 = ((py - ys[0]) * (xs[1] - xs[0]) - (px - xs[0]) * (ys[1] - ys[0])) / A;
        weights[3 * i + 0] = 1.0f - w1 - w2, weights[3 * i + 1] = w1, weights[3 * i + 2] = w2;
    }
    for (int i = 0; i < 3; i++) xs[i] = nxs[i], ys[i] = nys[i];
    return true;
}

void seam_attr(const float* weights, float* attrs, int stride, int components, const float* persp) {
    float out[3][3] = {};
    for (int i = 0; i < 3; i++) {
        float den = 0;
        if (persp)
            for (int j = 0; j < 3; j++) den += weights[3 * i + j] * persp[j];
        const bool p = persp && std::fabs(den) > 1e-12f;
        for (int c = 0; c < components; c++) {
            float num = 0;
            for (int j = 0; j < 3; j++) num += weights[3 * i + j] * (p ? persp[j] : 1.0f) * attrs[j * stride + c];
            out[i][c] = p ? num / den : num;
        }
    }
    for (int i = 0; i < 3; i++)
        for (int c = 0; c < components; c++) attrs[i * stride + c] = out[i][c];
}

void tri_log(char letter, int depth_mode, int semi, const PrimVertex* v) {
    std::FILE* f = tri_log_file();
    if (!f) return;
    const bool zv = tri_state.pz_valid;
    std::fprintf(f, "%c %d %d %d", letter, depth_mode, semi, zv ? 1 : 0);
    for (int i = 0; i < 3; i++) std::fprintf(f, " %.3f %.3f %.1f", v[i].x, v[i].y, zv ? double(tri_state.z[i]) : 0.0);
    std::fprintf(f, " area %d %d %d %d\n", drawing().clip_x1, drawing().clip_y1, drawing().clip_x2, drawing().clip_y2);
    std::fflush(f);
}

int depth_mode_for(bool opaque) {
    const TriInputs& t = tri_state;
    if (!opaque || !t.pc_valid || !t.pz_valid || (t.pz_flags & 4)) return 0;
    int mode = 0;
    if ((t.pz_flags & 2) && settings().pgxp_depth_sel) {
        mode = 3;
    } else if (settings().pgxp_depth) {
        float zmin = INFINITY;
        for (float z : t.z)
            if (z == z) zmin = std::min(zmin, z);
        if (zmin >= env().near_) mode = 1;
    }
    if (mode) depth_before_tri();
    return mode;
}

void apply_precision(PrimVertex* v, bool textured, int depth_mode) {
    const TriInputs& t = tri_state;
    const bool d3 = t.pc_valid && t.pz_valid;
    for (int i = 0; i < 3; i++) {
        if (d3) v[i].flags = float(int(v[i].flags) | kFlag3d);
        if (t.pc_valid) v[i].x = t.px[i], v[i].y = t.py[i];
        if (textured && t.pq_valid && t.q[i] > 0) v[i].q = t.q[i];
        if (textured && t.puv_valid) v[i].u = t.pu[i], v[i].v = t.pv[i];
        if (depth_mode) v[i].z = t.z[i] > 0 ? t.z[i] : 1.0f;
    }
    if (depth_mode != 1 || !settings().pgxp_seam) return;
    float xs[3] = {v[0].x, v[1].x, v[2].x}, ys[3] = {v[0].y, v[1].y, v[2].y}, w[9];
    if (!seam_expand(xs, ys, seam_width(), w)) return;
    s_depth.seam_tris++;
    constexpr int kStride = sizeof(PrimVertex) / sizeof(float);
    float* rec = &v[0].x;
    float q[3] = {v[0].q, v[1].q, v[2].q};
    float inv_z[3];
    for (int i = 0; i < 3; i++) inv_z[i] = v[i].z > 0 ? 1.0f / v[i].z : 1.0f;
    const bool persp = textured && t.pq_valid;
    if (textured) seam_attr(w, &v[0].u, kStride, 2, persp ? q : nullptr);
    seam_attr(w, &v[0].r, kStride, 3, settings().pgxp_cpersp ? (t.pq_valid ? q : inv_z) : nullptr);
    seam_attr(w, &v[0].q, kStride, 1, nullptr);
    seam_attr(w, &v[0].z, kStride, 1, nullptr);
    for (int i = 0; i < 3; i++) rec[i * kStride] = xs[i], rec[i * kStride + 1] = ys[i];
}

void tri_inputs_clear(void) { tri_state = TriInputs{}; }

void depth_invalidate(int reason) {
    if (reason != 0 && !s_depth.used) return;
    s_depth.cleared = false;
    s_depth.reason = reason;
    if (reason == 0) s_depth.used = false;
}

void depth_begin(int mode, GLsizei count) {
    if (!mode) return;
    p_glEnable(GL_DEPTH_TEST);
    p_glDepthFunc(GL_LEQUAL);
    if (mode == 3) {
        // Selected triangles write their depth first and then draw where
        // they are nearest, a little in front of it.
        depth_write(count);
        p_glUniform1f(progs().prim_uZbias, -env().sel_bias);
    } else {
        p_glUniform1f(progs().prim_uZbias, env().tol);
    }
    p_glDepthMask(0);
}

void depth_end(int mode, GLsizei count) {
    if (!mode) return;
    if (mode == 1) depth_write(count);
    p_glUniform1f(progs().prim_uZbias, 0.0f);
    p_glDepthMask(1);
    p_glDisable(GL_DEPTH_TEST);
}

}  // namespace gl

using gl::context;
using gl::drawing;
using gl::progs;
using gl::s_depth;
using gl::settings;
using gl::tri_state;

extern "C" {

void gl_renderer_pgxp_depth_clear_reasons(uint64_t* out) {
    if (!out) return;
    for (int i = 0; i < 5; i++) out[i] = s_depth.by_reason[i].load();
}

void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* depth_clears, uint64_t* seam_tris) {
    if (depth_tris) *depth_tris = s_depth.tris.load();
    if (depth_clears) *depth_clears = s_depth.clears.load();
    if (seam_tris) *seam_tris = s_depth.seam_tris.load();
}

void gl_renderer_depth_frame_start(void) { gl::depth_invalidate(4); }

}  // extern "C"
