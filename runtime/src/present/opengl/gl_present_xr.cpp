// The copies a headset runtime asks for when it fills its swapchain images:
// an eye of the published stereo pair (with the mod's flat surfaces drawn
// into it first, projected for that eye), and the picture the window shows
// for the flat native surface. Both go through one colour draw that applies
// the post gamma and, for swapchains that are not sRGB-encoded, the sRGB
// curve. Every GL state they touch is put back.
#include <array>
#include <cmath>
#include <cstring>

#include "gl/gl_render_pass.h"
#include "present/frame/plat_openxr.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_internal.h"

namespace glp {
namespace {

constexpr GLenum kSrgb8Alpha8 = 0x8C43, kFramebufferSrgb = 0x8DB9, kCullFace = 0x0B44, kVertexArrayBinding = 0x85B5,
                 kArrayBufferBinding = 0x8894, kUnpackBufferBinding = 0x88EF, kPixelUnpackBuffer = 0x88EC,
                 kActiveTexture = 0x84E0, kViewport = 0x0BA2, kColorWritemask = 0x0C23, kBlendSrcRgb = 0x80C9,
                 kBlendDstRgb = 0x80C8, kBlendSrcAlpha = 0x80CB, kBlendDstAlpha = 0x80CA, kBlendEqRgb = 0x8009,
                 kBlendEqAlpha = 0x883D, kUnpackAlignment = 0x0CF5, kUnpackRowLength = 0x0CF2, kUnpackSkipRows = 0x0CF3,
                 kUnpackSkipPixels = 0x0CF4, kSrcAlpha = 0x0302, kOneMinusSrcAlpha = 0x0303, kStreamDraw = 0x88E0;

// The state the copies change, read on entry and written back on exit.
struct SavedState {
    // glGetIntegerv leaves its output alone when a query fails, so these starting values are what
    // the destructor would then write back. The colour mask starts at 1 so that a failed query
    // leaves all channels writable.
    GLint program = 0, vao = 0, array_buffer = 0, unpack_buffer = 0, active = 0, tex0 = 0, draw_fb = 0, read_fb = 0;
    GLint viewport[4] = {}, mask[4] = {1, 1, 1, 1}, blend_f[4] = {}, blend_eq[2] = {}, unpack[4] = {};
    bool on[6] = {};
    // on[] is indexed in this order by both the constructor and the destructor, and draw_surfaces
    // walks the same list to switch everything off. A new entry also needs both arrays and the two
    // loops of 6 enlarged.
    static constexpr GLenum kCaps[6] = {GL_BLEND,  GL_DEPTH_TEST,   GL_STENCIL_TEST,
                                        kCullFace, GL_SCISSOR_TEST, kFramebufferSrgb};
    // The active unit is read before unit 0 is selected, because tex0 is the binding of unit 0.
    // Unit 0 stays selected afterwards, and the draws rely on that: they bind their textures
    // without choosing a unit.
    SavedState() {
        p_glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        p_glGetIntegerv(kVertexArrayBinding, &vao);
        p_glGetIntegerv(kArrayBufferBinding, &array_buffer);
        p_glGetIntegerv(kUnpackBufferBinding, &unpack_buffer);
        p_glGetIntegerv(kActiveTexture, &active);
        p_glActiveTexture(GL_TEXTURE0);
        p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex0);
        p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
        p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
        p_glGetIntegerv(kViewport, viewport);
        p_glGetIntegerv(kColorWritemask, mask);
        const GLenum bf[4] = {kBlendSrcRgb, kBlendDstRgb, kBlendSrcAlpha, kBlendDstAlpha};
        for (int i = 0; i < 4; i++) p_glGetIntegerv(bf[i], &blend_f[i]);
        p_glGetIntegerv(kBlendEqRgb, &blend_eq[0]);
        p_glGetIntegerv(kBlendEqAlpha, &blend_eq[1]);
        const GLenum up[4] = {kUnpackAlignment, kUnpackRowLength, kUnpackSkipRows, kUnpackSkipPixels};
        for (int i = 0; i < 4; i++) p_glGetIntegerv(up[i], &unpack[i]);
        for (int i = 0; i < 6; i++) on[i] = gl::glcap_enabled(kCaps[i]);
    }
    // The texture goes back while unit 0 is selected, and only then does the caller's unit return;
    // the other way round would put tex0 on the wrong unit. Texture filters are not saved here, so
    // a draw that changes them must reset them itself.
    ~SavedState() {
        for (int i = 0; i < 6; i++) on[i] ? gl::glcap_enable(kCaps[i]) : gl::glcap_disable(kCaps[i]);
        const GLenum up[4] = {kUnpackAlignment, kUnpackRowLength, kUnpackSkipRows, kUnpackSkipPixels};
        for (int i = 0; i < 4; i++) p_glPixelStorei(up[i], unpack[i]);
        p_glBlendEquationSeparate(GLenum(blend_eq[0]), GLenum(blend_eq[1]));
        p_glBlendFuncSeparate(GLenum(blend_f[0]), GLenum(blend_f[1]), GLenum(blend_f[2]), GLenum(blend_f[3]));
        p_glColorMask(mask[0] != 0, mask[1] != 0, mask[2] != 0, mask[3] != 0);
        p_glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_fb));
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fb));
        p_glActiveTexture(GL_TEXTURE0);
        p_glBindTexture(GL_TEXTURE_2D, GLuint(tex0));
        p_glActiveTexture(GLenum(active));
        p_glBindBuffer(kPixelUnpackBuffer, GLuint(unpack_buffer));
        p_glBindBuffer(GL_ARRAY_BUFFER, GLuint(array_buffer));
        p_glBindVertexArray(GLuint(vao));
        p_glUseProgram(GLuint(program));
    }
};

// One oversized triangle made from the vertex number alone, with no attributes: ids 0, 1, 2 give p
// = (0,0), (2,0), (0,2), hence corners (-1,-1), (3,-1), (-1,3). The window cuts it to p in 0..1,
// where the mixes cover exactly the uv rectangle.
const char* kColorVs = R"(#version 330 core
uniform vec4 u_uv_rect;  // x0, y0, x1, y1: u left to right, v from y1 at the bottom to y0 at the top
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.w, u_uv_rect.y, p.y));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Gamma works on the encoded value, and the sRGB decode follows it, so the order matters. With
// gamma 2 a stored 0.25 becomes 0.5, and with u_linear set that becomes ((0.5 + 0.055) /
// 1.055)^2.4, about 0.214. Values up to 0.04045 take the straight segment instead. Alpha passes
// through unchanged.
const char* kColorFs = R"(#version 330 core
uniform sampler2D u_tex;
uniform float u_gamma;
uniform int u_linear;
in vec2 v_uv;
out vec4 frag;
void main() {
    vec4 c = texture(u_tex, v_uv);
    vec3 rgb = c.rgb;
    if (u_gamma != 1.0) rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    if (u_linear != 0) {
        vec3 lo = rgb / 12.92, hi = pow((rgb + 0.055) / 1.055, vec3(2.4));
        rgb = mix(hi, lo, vec3(lessThanEqual(rgb, vec3(0.04045))));
    }
    frag = vec4(rgb, c.a);
}
)";

// y is negated because the eye image keeps its top row first, which is also why openxr_copy_eye
// flips it on the way out. The w from surface_vertices is the distance ahead of the eye, so the uv
// interpolation is perspective-correct.
const char* kSurfaceVs = R"(#version 330 core
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec2 a_uv;
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = vec4(a_pos.x, -a_pos.y, a_pos.z, a_pos.w);
}
)";

const char* kSurfaceFs = R"(#version 330 core
uniform sampler2D u_tex;
in vec2 v_uv;
out vec4 frag;
void main() { frag = texture(u_tex, v_uv); }
)";

// GL objects kept between copies, all belonging to the context in ctx. A zero name means not made
// yet, and each is created on first use.
struct Xr {
    void* ctx = nullptr;
    GLuint color_prog = 0, surface_prog = 0, surface_vao = 0, surface_vbo = 0, surface_tex[2] = {}, native_tex = 0;
    GLuint native_fbo = 0;
    int native_w = 0, native_h = 0;
    GLint c_tex = -1, c_gamma = -1, c_linear = -1, c_uv = -1, s_tex = -1;
};
Xr s_xr;

// Names of another context are not ours to delete.
void follow_context(void) {
    // The old names are dropped without being deleted: in the new context the same numbers could
    // belong to other objects. The programs, buffers and textures are then built again on demand.
    if (s_xr.ctx != gl::context().ctx) s_xr = Xr{}, s_xr.ctx = gl::context().ctx;
}

// A failed build stores nothing, so the next call tries again. Uniform locations are looked up
// once, together with the program they belong to.
bool color_program(void) {
    if (s_xr.color_prog) return true;
    const GLuint prog = gl::build_program_ex(kColorVs, kColorFs, 0);
    if (!prog) return false;
    s_xr.color_prog = prog;
    s_xr.c_tex = p_glGetUniformLocation(prog, "u_tex");
    s_xr.c_gamma = p_glGetUniformLocation(prog, "u_gamma");
    s_xr.c_linear = p_glGetUniformLocation(prog, "u_linear");
    s_xr.c_uv = p_glGetUniformLocation(prog, "u_uv_rect");
    return true;
}

bool surface_program(void) {
    if (!s_xr.surface_prog) {
        const GLuint prog = gl::build_program_ex(kSurfaceVs, kSurfaceFs, 0);
        if (!prog) return false;
        s_xr.surface_prog = prog;
        s_xr.s_tex = p_glGetUniformLocation(prog, "u_tex");
    }
    // The vertex array stands for the whole group: the buffer and both textures are generated with
    // it, so one test covers them all.
    if (!s_xr.surface_vao) {
        p_glGenVertexArrays(1, &s_xr.surface_vao);
        p_glGenBuffers(1, &s_xr.surface_vbo);
        p_glGenTextures(2, s_xr.surface_tex);
    }
    return true;
}

using V3 = std::array<double, 3>;

// v rotated by the unit quaternion q (x, y, z, w), or by its inverse.
V3 rotate(const float* q, const V3& v, bool inverse) {
    // For a unit quaternion the inverse is the conjugate, so negating x, y and z is enough. A q
    // that is not of unit length would also distort the vector.
    const double x = inverse ? -q[0] : q[0], y = inverse ? -q[1] : q[1], z = inverse ? -q[2] : q[2], w = q[3];
    const V3 u{x, y, z};
    // With u the vector part, t = 2(u × v) and the result is v + w·t + u × t, which avoids
    // building a matrix. For a quarter turn about y, q = (0, 0.7071, 0, 0.7071), v = (0, 0, -1)
    // gives t = (-1.414, 0, 0) and the result (-1, 0, 0).
    const V3 t{2 * (u[1] * v[2] - u[2] * v[1]), 2 * (u[2] * v[0] - u[0] * v[2]), 2 * (u[0] * v[1] - u[1] * v[0])};
    return V3{v[0] + w * t[0] + (u[1] * t[2] - u[2] * t[1]), v[1] + w * t[1] + (u[2] * t[0] - u[0] * t[2]),
              v[2] + w * t[2] + (u[0] * t[1] - u[1] * t[0])};
}

// The six vertices of a surface as one eye sees it; false when it is not drawn.
bool surface_vertices(const OpenXrSurface& sf, const OpenXrStats& st, int eye, float out[36]) {
    const float* fov = st.fov_lrud[eye];
    const double tl = std::tan(fov[0]), tr = std::tan(fov[1]), tu = std::tan(fov[2]), td = std::tan(fov[3]);
    // Written as negated comparisons so that NaN is refused too. Past this point tr - tl and tu -
    // td are positive, so the divisions below cannot be by zero; a view whose angles are all zero
    // draws nothing.
    if (!(tl < tr) || !(td < tu)) return false;
    V3 right{1, 0, 0}, up{0, 1, 0};
    const V3 pos{sf.position[0], sf.position[1], sf.position[2]};
    if (sf.flags & 1) {
        // Facing the midpoint of the eyes, without roll.
        V3 d;
        for (int i = 0; i < 3; i++) d[i] = 0.5 * (st.eye_pose[0].position_m[i] + st.eye_pose[1].position_m[i]) - pos[i];
        const double n2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // Closer than 0.02 to the midpoint (0.02 squared is 0.0004) the facing direction is not
        // usable, and the division by n below could blow up.
        if (!std::isfinite(n2) || n2 < 0.0004) return false;
        const double n = std::sqrt(n2);
        for (double& c : d) c /= n;
        // h is the horizontal length of d. right is built without a y part, which is what keeps
        // roll out, and up is d × right. For d = (0, 0, 1) they are (1, 0, 0) and (0, 1, 0). When
        // the midpoint is straight above or below, h is near zero and fixed axes take over.
        const double h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
        right = h > 0.0001 ? V3{d[2] / h, 0, -d[0] / h} : V3{1, 0, 0};
        up = h > 0.0001 ? V3{-d[0] * d[1] / h, h, -d[1] * d[2] / h} : V3{0, 1, 0};
    } else {
        right = rotate(sf.orientation, right, false);
        up = rotate(sf.orientation, up, false);
    }
    float corner[4][6];
    for (int c = 0; c < 4; c++) {
        // Bit 0 of c picks left or right and bit 1 picks bottom or top. The same i and j serve as
        // uv, so row 0 of the surface's pixels lies along its lower edge.
        const int i = c & 1, j = c >> 1;
        V3 p;
        for (int k = 0; k < 3; k++)
            p[k] = pos[k] + (i - 0.5) * sf.width_m * right[k] + (j - 0.5) * sf.height_m * up[k] -
                st.eye_pose[eye].position_m[k];
        // p is already relative to the eye's position; the inverse rotation takes it into the
        // eye's own axes, where forward is -z.
        p = rotate(st.eye_pose[eye].orientation_xyzw, p, true);
        // One corner behind the eye or less than 0.02 ahead drops the whole surface; there is no
        // partial clipping. It also keeps the w written below positive.
        if (!std::isfinite(p[2]) || p[2] >= -0.02) return false;
        // Maps the view's edge tangents to -w and +w, allowing for lopsided views. With tl = -1,
        // tr = 0.5 and p = (0.5, 0, -1), xc = (1 + 0.5) / 1.5 = 1 and w = 1, which is the right
        // edge, as 0.5 / 1 equals tr.
        const double xc = (2 * p[0] + p[2] * (tl + tr)) / (tr - tl), yc = (2 * p[1] + p[2] * (tu + td)) / (tu - td);
        const float v[6] = {float(xc), float(yc), 0.0f, float(-p[2]), float(i), float(j)};
        std::memcpy(corner[c], v, sizeof v);
    }
    const int order[6] = {0, 1, 3, 0, 3, 2};  // (0,0) (1,0) (1,1), (0,0) (1,1) (0,1)
    for (int k = 0; k < 6; k++) std::memcpy(out + 6 * k, corner[order[k]], sizeof corner[0]);
    return true;
}

// The mod's surfaces into the published eye image; false when they could
// not be drawn (the eye is then not copied).
bool draw_surfaces(int eye, GLuint eye_fbo, int eye_w, int eye_h) {
    // False comes only from a failed shader build. Having no surfaces, or surfaces that
    // surface_vertices refuses, still counts as success and the eye is copied.
    OpenXrSurface sf[2];
    bool any[2];
    for (uint32_t i = 0; i < 2; i++) any[i] = psx_openxr_surface_get(i, &sf[i]) != 0;
    if (!any[0] && !any[1]) return true;
    OpenXrStats st{};
    psx_openxr_stats(&st);
    // Taken before the first state change, so the early return below restores everything as well.
    SavedState saved;
    for (GLenum cap : SavedState::kCaps) p_glDisable(cap);
    if (!surface_program()) return false;
    p_glBindFramebuffer(GL_FRAMEBUFFER, eye_fbo);
    p_glViewport(0, 0, eye_w, eye_h);
    p_glColorMask(1, 1, 1, 1);
    gl::glcap_enable(GL_BLEND);
    // Alpha uses a source factor of one so that coverage adds up: 0.5 over 0.5 gives 0.5 + 0.5 ·
    // 0.5 = 0.75, where the colour factors would give 0.5.
    p_glBlendFuncSeparate(kSrcAlpha, kOneMinusSrcAlpha, GL_ONE, kOneMinusSrcAlpha);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glUseProgram(s_xr.surface_prog);
    p_glUniform1i(s_xr.s_tex, 0);
    p_glBindVertexArray(s_xr.surface_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_xr.surface_vbo);
    // The pointer records the buffer bound at this moment, so the bind must come first. Each
    // vertex is six floats, position in the first four and uv in the last two, as surface_vertices
    // writes them.
    p_glVertexAttribPointer(0, 4, GL_FLOAT, 0, 6 * sizeof(float), nullptr);
    p_glEnableVertexAttribArray(0);
    p_glVertexAttribPointer(1, 2, GL_FLOAT, 0, 6 * sizeof(float), reinterpret_cast<const void*>(4 * sizeof(float)));
    p_glEnableVertexAttribArray(1);
    // With a buffer bound here, glTexImage2D would take the pixels pointer as an offset into that
    // buffer. The settings below describe rows packed without gaps.
    p_glBindBuffer(kPixelUnpackBuffer, 0);
    p_glPixelStorei(kUnpackAlignment, 1);
    p_glPixelStorei(kUnpackRowLength, 0);
    p_glPixelStorei(kUnpackSkipRows, 0);
    p_glPixelStorei(kUnpackSkipPixels, 0);
    // Surfaces are painted in index order, not by distance, so the second covers the first where
    // they overlap.
    for (int i = 0; i < 2; i++) {
        float v[36];
        if (!any[i] || !surface_vertices(sf[i], st, eye, v)) continue;
        p_glBindTexture(GL_TEXTURE_2D, s_xr.surface_tex[i]);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(sf[i].width), GLsizei(sf[i].height), 0, GL_RGBA,
                       GL_UNSIGNED_BYTE, sf[i].pixels);
        p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, kStreamDraw);
        p_glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    return true;
}

// A copy into a swapchain image: a framebuffer on it bound for drawing (0
// when incomplete), scissor and sRGB writes off; the bindings and the two
// switches come back and the framebuffer goes when the copy ends.
struct SwapchainTarget {
    GLint draw_fb = 0, read_fb = 0;
    bool scissor = false, srgb = false;
    GLuint fbo = 0;
    // The bindings and both switches are read before the completeness check, so the destructor has
    // valid values even when the framebuffer is refused. Callers must test fbo before drawing.
    explicit SwapchainTarget(GLuint texture) {
        p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
        p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
        scissor = p_glIsEnabled(GL_SCISSOR_TEST) != 0;
        srgb = p_glIsEnabled(kFramebufferSrgb) != 0;
        p_glGenFramebuffers(1, &fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        if (p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            p_glDeleteFramebuffers(1, &fbo);
            fbo = 0;
            return;
        }
        // The scissor would cut blits as well as draws, and sRGB writes would encode colours that
        // are already in the form the copy wants.
        p_glDisable(GL_SCISSOR_TEST);
        p_glDisable(kFramebufferSrgb);
    }
    // The caller's framebuffers are bound again before fbo is deleted, since deleting a bound one
    // resets that binding to 0. The swapchain texture itself is left alone.
    ~SwapchainTarget() {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fb));
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_fb));
        scissor ? p_glEnable(GL_SCISSOR_TEST) : p_glDisable(GL_SCISSOR_TEST);
        srgb ? p_glEnable(kFramebufferSrgb) : p_glDisable(kFramebufferSrgb);
        if (fbo) p_glDeleteFramebuffers(1, &fbo);
    }
};

}  // namespace
}  // namespace glp

using namespace glp;

extern "C" {

// Draws into whichever framebuffer the caller has bound for drawing, and leaves scissor and sRGB
// writes as they are, so a SwapchainTarget must be alive around the call.
int openxr_color_draw(uint32_t texture, int width, int height, int flip, float gamma, int linear) {
    glp::follow_context();
    // A core profile needs some vertex array bound even though the shader reads no attributes, so
    // the presenter's own is borrowed.
    if (!glp::color_program() || !glp::program_ensure() || !glp::p.pp.vao) return 0;
    glp::SavedState saved;
    p_glBindTexture(GL_TEXTURE_2D, texture);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLenum off[4] = {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, glp::kCullFace};
    for (GLenum cap : off) p_glDisable(cap);
    p_glColorMask(1, 1, 1, 1);
    p_glViewport(0, 0, width, height);
    p_glUseProgram(s_xr.color_prog);
    p_glUniform1i(s_xr.c_tex, 0);
    p_glUniform1i(s_xr.c_linear, linear ? 1 : 0);
    p_glUniform1f(s_xr.c_gamma, gamma);
    // With flip set, v runs from 1 at the bottom to 0 at the top, putting the texture's row 0 at
    // the top of the output; without it row 0 lands at the bottom.
    p_glUniform4f(s_xr.c_uv, 0.0f, flip ? 0.0f : 1.0f, 1.0f, flip ? 1.0f : 0.0f);
    p_glBindVertexArray(glp::p.pp.vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    // Our textures sample nearest everywhere else.
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return 1;
}

int openxr_copy_eye(int eye, uint32_t texture, int width, int height) {
    glp::follow_context();
    GlStereoEye e{};
    if (eye < 0 || eye > 1 || width <= 0 || height <= 0 || !gl_renderer_stereo_published_eye(eye, &e)) return 0;
    // Comes before the target is bound, so that the surfaces are part of the eye image by the time
    // it is copied.
    if (!glp::draw_surfaces(eye, e.fbo, e.w, e.h)) return 0;
    OpenXrStats st{};
    psx_openxr_stats(&st);
    SwapchainTarget target(texture);
    if (!target.fbo) return 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, e.fbo);
    const bool srgb_chain = st.swapchain_format == kSrgb8Alpha8;
    const float gamma = p.post_gamma;
    int result = 1;
    // A blit cannot bend colours, so it serves only an sRGB image at gamma 1; its source y runs
    // from e.h to 0 to turn the picture over. An sRGB image at another gamma gets the draw without
    // decoding, and other formats get the draw with it.
    if (srgb_chain && gamma == 1.0f)
        p_glBlitFramebuffer(0, e.h, e.w, 0, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    else result = openxr_color_draw(e.tex, width, height, 1, gamma, srgb_chain ? 0 : 1);
    p_glFlush();
    return result;
}

int openxr_copy_native(int, uint32_t texture, int width, int height) {
    glp::follow_context();
    const glp::Rect r = glp::p.view;
    if (width <= 0 || height <= 0 || r.w <= 0 || r.h <= 0) return 0;
    OpenXrStats st{};
    psx_openxr_stats(&st);
    SwapchainTarget target(texture);
    if (!target.fbo) return 0;
    // Drops errors left by earlier work, so that the check at the end speaks for this copy alone.
    while (p_glGetError() != GL_NO_ERROR) {}
    // The picture as the window shows it (the present thread's target when it draws).
    bind_window_fb(GL_READ_FRAMEBUFFER);
    int result = 0;
    if (st.swapchain_format == kSrgb8Alpha8) {
        p_glBlitFramebuffer(r.x, r.y, r.x + r.w, r.y + r.h, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        result = 1;
    } else {
        // Through a texture of ours: the colour draw samples it.
        if (!s_xr.native_tex || s_xr.native_w != r.w || s_xr.native_h != r.h) {
            if (s_xr.native_fbo) p_glDeleteFramebuffers(1, &s_xr.native_fbo);
            if (s_xr.native_tex) p_glDeleteTextures(1, &s_xr.native_tex);
            s_xr.native_tex = gl::make_texture(GL_RGBA8, r.w, r.h, GL_RGBA, GL_UNSIGNED_BYTE);
            s_xr.native_fbo = gl::make_fbo(s_xr.native_tex, 0);
            s_xr.native_w = r.w, s_xr.native_h = r.h;
        }
        if (s_xr.native_fbo) {
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_xr.native_fbo);
            // Same size on both sides, so texels are copied one to one; any scaling happens in the
            // colour draw with linear filtering.
            p_glBlitFramebuffer(r.x, r.y, r.x + r.w, r.y + r.h, 0, 0, r.w, r.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            // The draw goes to the bound framebuffer, which is still native_fbo after the blit, so
            // the swapchain image must be bound again. Gamma 1 then leaves only the sRGB decode.
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.fbo);
            result = openxr_color_draw(s_xr.native_tex, width, height, 0, 1.0f, 1);
        }
    }
    p_glFlush();
    // Any GL error since the drain above turns the result into 0, even if the blit or draw itself
    // reported success.
    bool clean = true;
    while (p_glGetError() != GL_NO_ERROR) clean = false;
    return clean ? result : 0;
}

}  // extern "C"
