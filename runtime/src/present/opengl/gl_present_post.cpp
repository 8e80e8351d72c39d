// Post-processing over the presented picture: five stages (bloom, the
// user's preset, and the three anti-aliasing choices), each a chain of
// full-screen passes drawn in place over the picture in the window before
// the overlay and the swap. Pass programs are built on first use; their
// surfaces follow the picture's size.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/env_registry.h"
#include "common/json_writer.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_post.h"
#include "present/postfx/postfx_preset.h"
#include "psx_gte.h"
#include "common/log.h"

namespace glp {

namespace {

// Runs the effect stages over the picture already in the window. post_run clips the picture
// rectangle, turns off state that would disturb the passes and walks the five stages in order.
// Each stage is loaded by stage_load when first wanted, gets its masks and depth, then goes
// through stage_run, whose last pass writes back to the window so the next stage reads that
// result. All state sits in s_post. The setters change strengths, preset and live uniforms, and
// mask_wanted_update must follow any change that alters which chains run.
constexpr GLenum GL_ONE_MINUS_SRC_COLOR = 0x0301, GL_COLOR = 0x1800;

// GL objects of one pass in the current context. A location of -1 means the linked program does
// not use that name, and stage_run then skips the upload. The object names here are not released
// by a destructor: forget_gl deletes them, follow_context just drops them.
struct PassGl {
    GLuint prog = 0;
    GLint u_rcp = -1, u_size = -1, u_org = -1, u_uv_rect = -1, u_time = -1, u_proj = -1;
    GLint sampler[4] = {-1, -1, -1, -1};
    GLint uniform[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Output surface of a pass that is not the last in its chain; the last pass draws to the
    // window and leaves these at 0.
    GLuint out_tex = 0, out_fbo = 0;
    int out_w = 0, out_h = 0;
    // The window picture shrunk to this pass's output size, for an input of kind kPfxSourceDown.
    GLuint down_tex = 0, down_fbo = 0;
    int down_w = 0, down_h = 0;
    // Copy of this pass's own previous output, kept from one run to the next for an input of kind
    // kPfxHistory.
    GLuint hist_tex = 0, hist_fbo = 0;
    int hist_w = 0, hist_h = 0;
    // Comes from the parsed chain and not from GL, so code that resets the GL names has to carry
    // it over.
    bool history = false;
};

struct Stage {
    PfxChain chain{};
    // failed is sticky: stage_load refuses the stage from then on, so a broken preset is not
    // parsed or compiled again each frame. For the user stage gl_renderer_set_post_shader clears
    // it.
    bool loaded = false, failed = false;
    // Performance counter at the first run, the zero point of u_time; 0 means the stage has not
    // run yet.
    uint64_t first_run = 0;
    PassGl pass[16];
};

// A uniform value set by the host, matched by name against the uniforms of every stage that runs.
// The name holds at most 31 characters and its terminator.
struct Live {
    char name[32];
    float v[4];
};

struct Post {
    // The context that the GL names below belong to. follow_context compares it with the current
    // one before a run uses them.
    void* ctx = nullptr;
    Stage stage[5];
    std::string user_path;
    // user_env means the environment chose the preset, and paths from the host are then ignored;
    // user_env_read makes that lookup happen once.
    bool user_env = false, user_env_read = false;
    char user_status[192] = "";
    float bloom = 0.0f, bloom_thr = 0.55f;
    bool depth_on = false;  // a chain that runs reads depth
    // Full-size copy of the picture, shared by all stages. Each stage_run fills it anew when a
    // pass asks for the source.
    GLuint copy_tex = 0, copy_fbo = 0;
    int copy_w = 0, copy_h = 0;
    GLuint smaa_area = 0, smaa_search = 0;
    uint64_t builds = 0, bloom_runs = 0, aa_runs = 0;
    // Guards live and nlive and nothing else. psx_host_set_post_uniform does not take the render
    // thread, so it may overlap a run.
    std::atomic_flag live_lock = ATOMIC_FLAG_INIT;
    Live live[16];
    int nlive = 0;
};
Post s_post;

// Indexed by stage number. Stage 1 is null because its chain is loaded from user_path. The post_aa
// setting maps to stage post_aa + 1, so a setting of 2 gives stage 3, "fxaa_hq".
const char* const kStagePreset[5] = {"bloom", nullptr, "fxaa", "fxaa_hq", "smaa"};

// Drops a stage's GL objects. They are deleted only while their own context is current, since the
// same numbers in another context could name unrelated objects. The history flags survive; a
// caller that replaces the chain must clear them itself.
void forget_gl(Stage& st) {
    const bool live = s_post.ctx == gl::context().ctx && gl::context().ctx;
    for (PassGl& pg : st.pass) {
        if (live) {
            if (pg.prog && p_glDeleteProgram) p_glDeleteProgram(pg.prog);
            for (GLuint f : {pg.out_fbo, pg.down_fbo, pg.hist_fbo})
                if (f) p_glDeleteFramebuffers(1, &f);
            for (GLuint t : {pg.out_tex, pg.down_tex, pg.hist_tex})
                if (t) p_glDeleteTextures(1, &t);
        }
        const bool h = pg.history;
        pg = PassGl{};
        pg.history = h;
    }
}

// Names of another context died with it.
void follow_context(void) {
    // Nothing is deleted here, for the old names mean nothing in the new context. Zeroed names
    // make build_pass, surface and lut_tex create everything again on the next use. Parsed chains
    // stay loaded, which is why the history flags are saved around the reset: stage_load will not
    // set them a second time.
    if (s_post.ctx == gl::context().ctx) return;
    for (Stage& st : s_post.stage)
        for (PassGl& pg : st.pass) {
            const bool h = pg.history;
            pg = PassGl{};
            pg.history = h;
        }
    s_post.copy_tex = s_post.copy_fbo = s_post.smaa_area = s_post.smaa_search = 0;
    s_post.copy_w = s_post.copy_h = 0;
    s_post.ctx = gl::context().ctx;
}

// What the draw path must mark for the chains that run: the glow mask
// whenever bloom is on, either mask when a loaded user or anti-aliasing
// chain reads it.
void mask_wanted_update(void) {
    const int aa = gl::settings().post_aa;
    // Chains may place effects in the guest's 3D view, so the GTE publishes
    // its projection while any chain can run.
    gte_postfx_projection_enable(!s_post.user_path.empty() || (aa >= 1 && aa <= 3) || s_post.bloom > 0);
    // A chain's needs are known once it is parsed, so a stage not yet loaded counts as needing
    // nothing. stage_load calls this function again after setting loaded, which brings those needs
    // in.
    const Stage* user = !s_post.user_path.empty() && s_post.stage[1].loaded ? &s_post.stage[1] : nullptr;
    const Stage* aas = aa >= 1 && aa <= 3 && s_post.stage[aa + 1].loaded ? &s_post.stage[aa + 1] : nullptr;
    const bool bloom = s_post.bloom > 0;
    // A failed stage asks for no marks, as it will not run.
    const auto uses = [&](const Stage* st, bool m3d) {
        return st && !st->failed && (m3d ? st->chain.uses_mask3d : st->chain.uses_mask);
    };
    const bool glow = bloom || uses(user, false) || uses(aas, false);
    const bool m3d = (bloom && uses(s_post.stage[0].loaded ? &s_post.stage[0] : nullptr, true)) || uses(user, true) ||
        uses(aas, true);
    const auto depth = [](const Stage* st) { return st && !st->failed && st->chain.uses_depth; };
    // The present paths read this through post_depth_wanted to decide whether to note depth
    // sources.
    s_post.depth_on =
        (bloom && depth(s_post.stage[0].loaded ? &s_post.stage[0] : nullptr)) || depth(user) || depth(aas);
    gl::set_post_marks(glow, m3d);
}

// Parses a stage's chain once and returns 1 when it can be used. No GL work happens here: shaders
// compile in stage_run, so a stage that loads can still fail later.
int stage_load(int i) {
    Stage& st = s_post.stage[i];
    if (st.failed) return 0;
    if (st.loaded) return 1;
    char err[256] = "";
    const int ok = i == 1 ? pfx_chain_load_file(s_post.user_path.c_str(), &st.chain, err, sizeof err)
                          : pfx_chain_builtin(kStagePreset[i], &st.chain, err, sizeof err);
    if (!ok) {
        PSX_I(MAIN, "post effect '%s' not loaded: %s\n", i == 1 ? s_post.user_path.c_str() : "built-in", err);
        if (i == 1) std::snprintf(s_post.user_status, sizeof s_post.user_status, "not loaded: %s", err);
        st.failed = true;
        return 0;
    }
    // Must be set before mask_wanted_update, which ignores stages that are not loaded.
    st.loaded = true;
    mask_wanted_update();
    // Marks the passes that read their own last output, so stage_run keeps a history surface for
    // those and spares the rest the extra copy.
    for (int k = 0; k < st.chain.npasses; k++) {
        st.pass[k].history = false;
        for (int j = 0; j < st.chain.passes[k].ninputs; j++)
            if (st.chain.passes[k].inputs[j].source == kPfxHistory) st.pass[k].history = true;
    }
    if (i == 1) {
        PSX_I(MAIN, "post shader '%s' (%d passes%s%s)\n", s_post.user_path.c_str(), st.chain.npasses,
              st.chain.uses_mask ? ", mask" : "", st.chain.uses_mask3d ? ", mask3d" : "");
        std::snprintf(s_post.user_status, sizeof s_post.user_status, "parsed: %d passes", st.chain.npasses);
    }
    return 1;
}

void user_path_from_env(void) {
    if (s_post.user_env_read) return;
    s_post.user_env_read = true;
    // Any value found, even an empty one, claims the preset for the environment and shuts out
    // later host paths. The path is cut to 1023 characters, as in gl_renderer_set_post_shader.
    if (const char* e = psx_env_get("PSX_POST_SHADER")) {
        s_post.user_path = std::string(e).substr(0, 1023);
        s_post.user_env = true;
    }
}

// Creates the texture, or gives an existing name new storage so that framebuffers holding it stay
// attached. kind 1 is half-float RGBA, -1 a single 8-bit channel, anything else 8-bit RGBA. The
// contents are undefined afterwards, and the texture stays bound to the active unit.
void tex_alloc(GLuint* tex, int w, int h, int kind, int nearest) {
    if (!*tex) p_glGenTextures(1, tex);
    p_glBindTexture(GL_TEXTURE_2D, *tex);
    if (kind == 1) p_glTexImage2D(GL_TEXTURE_2D, 0, GLint(GL_RGBA16F), w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    else if (kind == -1) p_glTexImage2D(GL_TEXTURE_2D, 0, GLint(GL_R8), w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    else p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
}

// A texture of w x h with its framebuffer, re-made when the size changes.
void surface(GLuint* tex, GLuint* fbo, int* cw, int* ch, int w, int h, int kind, int nearest) {
    // With an unchanged size this returns without binding anything, so callers cannot rely on the
    // framebuffer being bound afterwards unless they know the size differs. A change of kind or
    // filter alone does not re-make the texture.
    if (*tex && *cw == w && *ch == h) return;
    tex_alloc(tex, w, h, kind, nearest);
    if (!*fbo) p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    *cw = w, *ch = h;
}

const char* type_of(int n) { return n == 1 ? "float" : n == 2 ? "vec2" : n == 3 ? "vec3" : "vec4"; }

// Assembles the fragment shader from a common header, the samplers, the missing uniform
// declarations and the preset's text, then links it and looks up the locations. It returns false
// and leaves prog at 0 when the build fails.
bool build_pass(const char* stage_name, const PfxPass& pass, PassGl& pg) {
    std::string fs =
        "#version 330\nin vec2 v_uv; out vec4 o;\nuniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 u_org;\n"
        "uniform float u_time; uniform vec4 u_proj;\n";
    for (int i = 0; i < pass.ninputs; i++) fs += std::string("uniform sampler2D ") + pass.inputs[i].sampler + ";\n";
    for (int i = 0; i < pass.nuniforms; i++) {
        const std::string decl = std::string(type_of(pass.uniforms[i].count)) + " " + pass.uniforms[i].name + ";";
        // A uniform is declared here only when the preset's text does not hold the same
        // declaration already, as a second one could clash. The match is on exact text: count 1
        // and name u_thr look for "float u_thr;".
        if (!std::strstr(pass.shader, decl.c_str())) fs += "uniform " + decl + "\n";
    }
    fs += pass.shader;
    pg.prog = gl::build_program_ex(present_vertex_source(), fs.c_str(), 0);
    // Counted before the result is checked, so failed builds are included in the number post_runs
    // reports.
    s_post.builds++;
    if (!pg.prog) {
        PSX_I(MAIN, "post effect '%s' pass '%s' did not compile; effect off\n", stage_name, pass.name);
        return false;
    }
    const auto loc = [&](const char* n) { return p_glGetUniformLocation(pg.prog, n); };
    pg.u_rcp = loc("u_rcp"), pg.u_size = loc("u_size"), pg.u_org = loc("u_org");
    pg.u_uv_rect = loc("u_uv_rect"), pg.u_time = loc("u_time"), pg.u_proj = loc("u_proj");
    for (int i = 0; i < pass.ninputs; i++) pg.sampler[i] = loc(pass.inputs[i].sampler);
    for (int i = 0; i < pass.nuniforms; i++) pg.uniform[i] = loc(pass.uniforms[i].name);
    return true;
}

// The SMAA lookup textures, made on first use.
GLuint lut_tex(int code) {
    // A reference into s_post, so the name generated below is cached at once and later calls
    // return early.
    GLuint& t = code == kPfxSmaaArea ? s_post.smaa_area : s_post.smaa_search;
    if (t) return t;
    const bool area = code == kPfxSmaaArea;
    const int w = area ? 160 : 64, h = area ? 560 : 16;
    // Tightly packed texels: the area table takes 160 * 560 * 2 = 179200 bytes, the search table
    // 64 * 16 = 1024.
    std::string bytes(size_t(w) * h * (area ? 2 : 1), '\0');
    if (area) pfx_smaa_area_table(reinterpret_cast<uint8_t*>(bytes.data()));
    else pfx_smaa_search_table(reinterpret_cast<uint8_t*>(bytes.data()));
    GLint align = 4;
    // Unpack alignment is context-wide state that other uploads depend on, so it is read first and
    // put back after this one.
    p_glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    p_glGenTextures(1, &t);
    p_glBindTexture(GL_TEXTURE_2D, t);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GLint(area ? GL_RG8 : GL_R8), w, h, 0, area ? GL_RG : GL_RED, GL_UNSIGNED_BYTE,
                   bytes.data());
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    return t;
}

// Takes a snapshot under the spin lock, so the lock is held just for the copy and every pass of a
// stage sees the same values. out must have room for 16 entries.
void live_copy(Live* out, int* n) {
    while (s_post.live_lock.test_and_set(std::memory_order_acquire)) {}
    *n = s_post.nlive;
    std::memcpy(out, s_post.live, sizeof(Live) * size_t(s_post.nlive));
    s_post.live_lock.clear(std::memory_order_release);
}

// Draws one loaded chain over the window rectangle x0, y0, w, h. Passes before the last render to
// their own surfaces, and the last one renders to the window. The caller must have blending,
// depth, stencil and scissor tests off and must supply the masks and depth the chain asks for.
void stage_run(int si, int x0, int y0, int w, int h, const MaskView& glow, const MaskView& m3d, GLuint depth) {
    Stage& st = s_post.stage[si];
    PfxChain& c = st.chain;
    // The bloom settings are written into the parsed chain on each run, so a new strength shows
    // without a rebuild. This comes before build_pass because the forced count of 1 makes the
    // declaration a float.
    if (si == 0)
        for (int k = 0; k < c.npasses; k++)
            for (int j = 0; j < c.passes[k].nuniforms; j++) {
                PfxUniform& u = c.passes[k].uniforms[j];
                if (!std::strcmp(u.name, "u_strength")) u.count = 1, u.v[0] = s_post.bloom;
                if (!std::strcmp(u.name, "u_thr")) u.count = 1, u.v[0] = s_post.bloom_thr;
            }
    if (!st.first_run) st.first_run = SDL_GetPerformanceCounter();
    // Seconds since the first run. The subtraction is done in integer ticks and the division in
    // double, so precision is lost only in the final narrowing to float.
    const float t = float(double(SDL_GetPerformanceCounter() - st.first_run) / double(SDL_GetPerformanceFrequency()));
    Live live[16];
    int nlive = 0;
    live_copy(live, &nlive);
    // One copy serves the whole chain, because the window does not change until the last pass
    // draws.
    bool source_copied = false;
    const GLuint window_fb = gl_present_target_fbo();
    for (int i = 0; i < c.npasses; i++) {
        const PfxPass& pass = c.passes[i];
        PassGl& pg = st.pass[i];
        const bool last = i == c.npasses - 1;
        // Programs are built when first needed. A failure here switches the stage off but leaves
        // the picture in the window as it was, since the passes already run wrote to their own
        // surfaces.
        if (!pg.prog && !build_pass(c.name, pass, pg)) {
            if (si == 1)
                std::snprintf(s_post.user_status, sizeof s_post.user_status, "pass '%s' did not compile", pass.name);
            st.failed = true;
            return;
        }
        int ow = w, oh = h;
        if (!last) {
            // Scaled sizes are truncated and kept at 1 or more: scale 0.25 of a 1001 pixel width
            // gives 250. The last pass ignores its scale and covers the full picture.
            ow = std::max(1, int(pass.scale * w)), oh = std::max(1, int(pass.scale * h));
            surface(&pg.out_tex, &pg.out_fbo, &pg.out_w, &pg.out_h, ow, oh, pass.format, pass.filter);
        }
        for (int k = 0; k < pass.ninputs; k++) {
            const int src = pass.inputs[k].source;
            // The window is about to be drawn over, and a pass cannot sample it directly, so the
            // picture is blitted to a texture first.
            if (src == kPfxSource && !source_copied) {
                surface(&s_post.copy_tex, &s_post.copy_fbo, &s_post.copy_w, &s_post.copy_h, w, h, 0, 0);
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, window_fb);
                p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_post.copy_fbo);
                p_glBlitFramebuffer(x0, y0, x0 + w, y0 + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                source_copied = true;
            } else if (src == kPfxSourceDown) {
                // Unlike the full-size copy this one belongs to the pass, because its size follows
                // that pass's output. The linear blit does the shrinking.
                surface(&pg.down_tex, &pg.down_fbo, &pg.down_w, &pg.down_h, ow, oh, 0, 0);
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, window_fb);
                p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pg.down_fbo);
                p_glBlitFramebuffer(x0, y0, x0 + w, y0 + h, 0, 0, ow, oh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            }
        }
        // Runs on first use and after a size change. The size test has just failed, so surface
        // leaves the new framebuffer bound and the clear lands in it; without the clear the pass
        // would read undefined texels as its past.
        if (pg.history && !(pg.hist_tex && pg.hist_w == ow && pg.hist_h == oh)) {
            surface(&pg.hist_tex, &pg.hist_fbo, &pg.hist_w, &pg.hist_h, ow, oh, pass.format, pass.filter);
            const float zero[4] = {0, 0, 0, 0};
            if (p_glClearBufferfv) p_glClearBufferfv(GL_COLOR, 0, zero);
        }
        if (last) {
            p_glBindFramebuffer(GL_FRAMEBUFFER, window_fb);
            p_glViewport(x0, y0, w, h);
        } else {
            p_glBindFramebuffer(GL_FRAMEBUFFER, pg.out_fbo);
            p_glViewport(0, 0, ow, oh);
            if (pass.clear) {
                const float zero[4] = {0, 0, 0, 0};
                if (p_glClearBufferfv) p_glClearBufferfv(GL_COLOR, 0, zero);
            }
        }
        // Textures made on first use bind themselves: resolve all before binding.
        GLuint texs[4] = {};
        // lut_tex may bind its new texture to the active unit, so calling it inside the binding
        // loop below could replace an input already bound. Sources of 0 and up are indexes of
        // passes in this chain, read from their output surfaces.
        for (int k = 0; k < pass.ninputs; k++) {
            const int src = pass.inputs[k].source;
            if (src == kPfxSource) texs[k] = s_post.copy_tex;
            else if (src == kPfxSourceDown) texs[k] = pg.down_tex;
            else if (src == kPfxMask) texs[k] = glow.tex;
            else if (src == kPfxMask3d) texs[k] = m3d.tex;
            else if (src == kPfxDepth) texs[k] = depth;
            else if (src == kPfxHistory) texs[k] = pg.hist_tex;
            else if (src == kPfxSmaaArea || src == kPfxSmaaSearch) texs[k] = lut_tex(src);
            else if (src >= 0) texs[k] = st.pass[src].out_tex;
        }
        p_glUseProgram(pg.prog);
        for (int k = 0; k < pass.ninputs; k++) {
            p_glActiveTexture(GL_TEXTURE0 + GLenum(k));
            p_glBindTexture(GL_TEXTURE_2D, texs[k]);
            if (pg.sampler[k] >= 0) p_glUniform1i(pg.sampler[k], k);
        }
        p_glActiveTexture(GL_TEXTURE0);
        if (pg.u_rcp >= 0) p_glUniform2f(pg.u_rcp, 1.0f / ow, 1.0f / oh);
        if (pg.u_size >= 0) p_glUniform2f(pg.u_size, float(ow), float(oh));
        // Origin of the viewport in its target: the picture's corner in the window for the last
        // pass, 0, 0 in a pass's own surface.
        if (pg.u_org >= 0) p_glUniform2i(pg.u_org, last ? x0 : 0, last ? y0 : 0);
        if (pg.u_time >= 0) p_glUniform1f(pg.u_time, t);
        if (pg.u_proj >= 0) {
            // The guest's projection: focal length over the picture height and
            // the screen centre in picture coordinates, the console's default
            // when the GTE has published nothing since it was asked.
            GtePostfxProjection pr{256, 160 << 16, 120 << 16};
            gte_postfx_projection_read(&pr);
            const float aspect = float(w) / float(h);
            const float ox = float(pr.ofx) / 65536.0f, oy = float(pr.ofy) / 65536.0f;
            // The offsets are 16.16 fixed point and are scaled against a picture 240 lines high.
            // With the defaults and a 640 x 480 picture this gives 240 / 256 = 0.9375, 0.5, 0.5
            // and 1.333; a centre of 200 instead of 160 moves the second value to 40 / 320 + 0.5 =
            // 0.625. A focal length or vertical offset of 0 or less falls back to the default
            // result.
            p_glUniform4f(pg.u_proj, pr.h > 0 ? 240.0f / float(pr.h) : 0.9375f,
                          (ox - 160.0f) / (aspect * 240.0f) + 0.5f, pr.ofy > 0 ? 1.0f - oy / 240.0f : 0.5f, aspect);
        }
        for (int j = 0; j < pass.nuniforms; j++) {
            if (pg.uniform[j] < 0) continue;
            const PfxUniform& u = pass.uniforms[j];
            const float* v = u.v;
            // A live value of the same name replaces the preset's. The count still comes from the
            // preset, so surplus live components are ignored.
            for (int l = 0; l < nlive; l++)
                if (!std::strcmp(live[l].name, u.name)) v = live[l].v;
            switch (u.count) {
            case 1: p_glUniform1f(pg.uniform[j], v[0]); break;
            case 2: p_glUniform2f(pg.uniform[j], v[0], v[1]); break;
            case 3: p_glUniform3f(pg.uniform[j], v[0], v[1], v[2]); break;
            default: p_glUniform4f(pg.uniform[j], v[0], v[1], v[2], v[3]); break;
            }
        }
        if (pg.u_uv_rect >= 0) p_glUniform4f(pg.u_uv_rect, 0, 1, 1, 0);
        if (pass.blend == 1) {
            // Screen: source + destination * (1 - source), destination alpha kept.
            gl::glcap_enable(GL_BLEND);
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            // Example: source 0.5 over destination 0.5 gives 0.5 + 0.5 * 0.5 = 0.75. Inputs within
            // 0 to 1 cannot push the sum past 1.
            p_glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
        }
        // The glow lands only on glowing pixels: the composite needs no
        // more of the window than the marked blocks cover.
        const bool boxed = si == 0 && last;
        if (boxed) {
            p_glEnable(GL_SCISSOR_TEST);
            // The box is half-open and relative to the picture, so the window origin is added and
            // the differences are the exact width and height.
            p_glScissor(x0 + glow.box[0], y0 + glow.box[1], glow.box[2] - glow.box[0], glow.box[3] - glow.box[1]);
        }
        p_glBindVertexArray(p.pp.vao);
        p_glDrawArrays(GL_TRIANGLES, 0, 3);
        // Blits obey the scissor box, so it must be off before the history copy below and the next
        // stage's source copy.
        if (boxed) p_glDisable(GL_SCISSOR_TEST);
        if (pass.blend) gl::glcap_disable(GL_BLEND);
        if (pg.history) {
            // Saves the finished output for the next run. For a last pass the window is read, so
            // the history holds the blended picture and not the bare shader output.
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, last ? window_fb : pg.out_fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pg.hist_fbo);
            const int rx = last ? x0 : 0, ry = last ? y0 : 0;
            p_glBlitFramebuffer(rx, ry, rx + ow, ry + oh, 0, 0, ow, oh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    // Covers all four sampler units and counts down so that unit 0 is the active one at the end.
    for (int k = 3; k >= 0; k--) {
        p_glActiveTexture(GL_TEXTURE0 + GLenum(k));
        p_glBindTexture(GL_TEXTURE_2D, 0);
    }
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    if (si == 0) s_post.bloom_runs++;
    if (si >= 2) s_post.aa_runs++;
}

// Reads the environment first, so a preset named there counts even if the host never set one.
bool any_effect(void) {
    user_path_from_env();
    const int aa = gl::settings().post_aa;
    return s_post.bloom > 0 || !s_post.user_path.empty() || (aa >= 1 && aa <= 3);
}

}  // namespace

// Entry point for each present. Every way out calls post_masks_done, because the noted source
// belongs to this picture and must not be taken for the next one's.
void post_run(int kind, const Rect&, const Rect& view) {
    // Of the kinds 0 to 7, this lets 0, 1, 4 and 6 through.
    if (!(kind < 2 || (kind & 5) == 4) || !any_effect() || !gl::context().ctx) {
        post_masks_done();
        return;
    }
    follow_context();
    int W = 0, H = 0;
    window_size(&W, &H);
    // Clips the picture to the window. A view at x = -10 with width 650 becomes x0 = 0 and w =
    // 640, and a 600 pixel window cuts that to 600. What remains must be at least 8 pixels each
    // way.
    const int x0 = std::max(view.x, 0), y0 = std::max(view.y, 0);
    int w = view.w + std::min(view.x, 0), h = view.h + std::min(view.y, 0);
    if (x0 + w > W) w = W - x0;
    if (y0 + h > H) h = H - y0;
    if (w < 8 || h < 8) {
        post_masks_done();
        return;
    }
    // Called once before the loop, so stages that want the same mask share one build.
    post_masks_frame();
    // The passes assume plain overwriting draws, and a leftover scissor box would also clip the
    // blits.
    gl::glcap_disable(GL_BLEND);
    p_glDisable(GL_DEPTH_TEST);
    p_glDisable(GL_SCISSOR_TEST);
    gl::glcap_disable(GL_STENCIL_TEST);
    const int aa = gl::settings().post_aa;
    // At most one of the last three can be true, so no more than three stages run in a frame.
    const bool run[5] = {s_post.bloom > 0, !s_post.user_path.empty(), aa == 1, aa == 2, aa == 3};
    for (int si = 0; si < 5; si++) {
        if (!run[si] || !stage_load(si)) continue;
        const PfxChain& c = s_post.stage[si].chain;
        MaskView glow, m3d;
        // A stage whose mask cannot be had is skipped this frame.
        if (c.uses_mask && !post_mask(0, kind != 4, w, h, &glow)) continue;
        if (c.uses_mask3d && !post_mask(1, kind != 4, w, h, &m3d)) continue;
        GLuint depth = 0;
        if (c.uses_depth && !post_depth(kind != 4, w, h, &depth)) continue;
        // Bloom over a picture where nothing glows changes nothing.
        if (si == 0 && glow.empty) continue;
        stage_run(si, x0, y0, w, h, glow, m3d, depth);
    }
    post_masks_done();
    // The stages leave other framebuffers and viewports bound; the overlay drawn next needs the
    // whole window.
    bind_window_fb(GL_FRAMEBUFFER);
    p_glViewport(0, 0, W, H);
    p_glActiveTexture(GL_TEXTURE0);
}

bool post_wants_every_frame(void) { return false; }

bool post_any_effect(void) { return any_effect(); }

bool post_depth_wanted(void) { return s_post.depth_on; }

void post_dynres_step(void) { gl_renderer_apply_pending_scale(); }

uint64_t post_runs(int which) { return which == 0 ? s_post.bloom_runs : which == 1 ? s_post.aa_runs : s_post.builds; }

}  // namespace glp

using glp::s_post;

extern "C" {

// PSX_BLOOM, when not empty, replaces the argument on every call and goes through the same limits.
// Negative numbers, NaN and text that is no number turn bloom off, and 5 becomes 2.
void gl_renderer_set_bloom(float strength) {
    gr_render_thread_take("set_bloom");
    if (const char* e = psx_env_get("PSX_BLOOM"); e && *e) strength = std::strtof(e, nullptr);
    s_post.bloom = std::isnan(strength) || strength < 0 ? 0.0f : std::min(strength, 2.0f);
    glp::mask_wanted_update();
}

float gl_renderer_get_bloom(void) { return s_post.bloom; }

// Out-of-range or non-finite arguments leave the setting as it is instead of being clamped, so
// passing -1 for both just reads the state through out. PSX_BLOOM is not consulted here.
void gl_renderer_bloom_debug(float strength, float threshold, int, GlBloomDebug* out) {
    gr_render_thread_take("bloom_debug");
    if (std::isfinite(strength) && strength >= 0.0f && strength <= 2.0f)
        s_post.bloom = strength, glp::mask_wanted_update();
    if (std::isfinite(threshold) && threshold > 0.0f) s_post.bloom_thr = threshold;
    if (out) *out = GlBloomDebug{s_post.bloom, s_post.bloom_thr, s_post.bloom_runs};
}

uint64_t gl_renderer_post_aa_passes(void) { return s_post.aa_runs; }
double gl_renderer_post_aa_gpu_us(void) { return 0.0; }

}  // extern "C"

bool gl_renderer_post_shader_debug(JsonWriter& w) {
    gr_render_thread_take("post_shader");
    // The preset's uniforms (the first pass that declares a name gives its
    // value) with the host's live values over them.
    std::vector<glp::Live> all;
    const PfxChain& c = s_post.stage[1].chain;
    if (s_post.stage[1].loaded)
        for (int k = 0; k < c.npasses; k++)
            for (int j = 0; j < c.passes[k].nuniforms; j++) {
                const PfxUniform& u = c.passes[k].uniforms[j];
                bool seen = false;
                for (const auto& a : all) seen |= !std::strcmp(a.name, u.name);
                if (seen) continue;
                glp::Live l{};
                std::snprintf(l.name, sizeof l.name, "%s", u.name);
                // The struct starts zeroed, so a uniform with fewer than four components is
                // reported with zeros after its own values.
                for (int i = 0; i < u.count && i < 4; i++) l.v[i] = u.v[i];
                all.push_back(l);
            }
    glp::Live live[16];
    int nlive = 0;
    glp::live_copy(live, &nlive);
    for (int i = 0; i < nlive; i++) {
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const glp::Live& a) { return !std::strcmp(a.name, live[i].name); });
        // A live value overrides the preset's entry; names the preset does not declare are listed
        // too.
        if (it != all.end()) *it = live[i];
        else all.push_back(live[i]);
    }
    // JSON has no form for infinity or NaN. The check comes before the first write, so a false
    // return leaves the writer untouched.
    for (const glp::Live& l : all)
        for (float v : l.v)
            if (!std::isfinite(v)) return false;
    w.member("path", s_post.user_path).member("status", s_post.user_status).key("uniforms").begin_object();
    char num[32];
    for (const glp::Live& l : all) {
        w.key(l.name).begin_array();
        for (float v : l.v) {
            std::snprintf(num, sizeof num, "%g", double(v));
            w.raw(num);
        }
        w.end_array();
    }
    w.end_object();
    return true;
}

extern "C" {

// Replaces the user preset; null or an empty path removes it. Setting the same path again reloads
// the file and gives a failed preset another try. Parsing happens now, compiling on the next run,
// so the status can change from parsed to failed later.
void gl_renderer_set_post_shader(const char* path) {
    gr_render_thread_take("post_shader");
    glp::user_path_from_env();
    if (s_post.user_env) return glp::mask_wanted_update();
    glp::Stage& st = s_post.stage[1];
    // The GL objects go before the chain and its state are reset. forget_gl keeps the history
    // flags, which belong to the old chain, so they are cleared right after.
    glp::forget_gl(st);
    for (glp::PassGl& pg : st.pass) pg.history = false;
    pfx_chain_free(&st.chain);
    st.loaded = st.failed = false;
    st.first_run = 0;
    s_post.user_path = path ? std::string(path).substr(0, 1023) : std::string();
    s_post.user_status[0] = 0;
    if (!s_post.user_path.empty()) glp::stage_load(1);
    glp::mask_wanted_update();
}

// 1 after a successful parse; it drops to 0 if a pass later fails to compile.
int gl_renderer_post_shader_loaded(void) {
    gr_render_thread_take("post_shader");
    return s_post.stage[1].loaded && !s_post.stage[1].failed ? 1 : 0;
}

// Points at a static buffer: no one frees it, and its text changes with the next load or compile
// failure.
const char* gl_renderer_post_shader_status(void) { return s_post.user_status; }

// Adds or updates a live uniform under the lock. A null, empty or too long name, or a single
// non-finite component, drops the whole call, so the shaders get complete finite values.
void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w) {
    if (!name || !*name || std::strlen(name) >= 32) return;
    for (float v : {x, y, z, w})
        if (!std::isfinite(v)) return;
    while (s_post.live_lock.test_and_set(std::memory_order_acquire)) {}
    int i = 0;
    while (i < s_post.nlive && std::strcmp(s_post.live[i].name, name)) i++;
    // The table holds 16 names and entries are not removed. Once it is full new names are ignored,
    // while known ones can still be updated.
    if (i == s_post.nlive && s_post.nlive < 16) std::snprintf(s_post.live[s_post.nlive++].name, 32, "%s", name);
    if (i < s_post.nlive) {
        s_post.live[i].v[0] = x, s_post.live[i].v[1] = y, s_post.live[i].v[2] = z, s_post.live[i].v[3] = w;
    }
    s_post.live_lock.clear(std::memory_order_release);
}

}  // extern "C"
