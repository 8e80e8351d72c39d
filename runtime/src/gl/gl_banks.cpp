// Texture banks: alternative 16-bit texture images, supplied by number by
// the mod side, that textured primitives sample instead of guest VRAM while
// one is selected. One GL texture per bank, made on first selection.
#include <cstdio>
#include <vector>

#include "gl/gl_banks.h"
#include "gl/gl_context.h"
#include "gl/gl_module.h"
#include "gl/gl_netplay_face.h"
#include "gl/gl_renderer.h"
#include "gl/gl_settings.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu_precision.h"
#include "psx_texture_banks.h"

namespace gl {

BankChoice bank_state;

namespace {

std::vector<GLuint> s_bank_tex;  // by bank number; 0: not made
GlTextureBankSource s_source = nullptr;
int s_batching = 0;

GLuint& bank_slot(int bank) {
    if (s_bank_tex.empty()) s_bank_tex.assign(65536, 0);
    return s_bank_tex[size_t(bank)];
}

}  // namespace

void banks_reset(void) {
    s_bank_tex.clear();
    bank_state.sel_bank_tex = 0;
    bank_state.sel_live_clut = false;
}

}  // namespace gl

using gl::bank_state;
using gl::context;
using gl::settings;

extern "C" {

void gl_renderer_set_texture_bank_source(GlTextureBankSource source) { gl::s_source = source; }

// Banks replace what a primitive samples, so the CPU copy cannot stay the
// authority: not with HD-native textures, and in the dual mode only when a
// netplay profile relies on banks (both peers then draw from them).
int gl_renderer_texture_banks_supported(void) {
    if (!context().raster_ok || settings().hd_native) return 0;
    if (!settings().cpu_auth_dual) return 1;
    return gl_netplay::mod_profile_active() && gl_netplay::mod_profile_requires_texture_banks() ? 1 : 0;
}

// What a module asks before it defines banks: only the OpenGL renderer draws from them.
int psx_mod_texture_banks_supported(void) { return gr_backend() == 1 && gl_renderer_texture_banks_supported() ? 1 : 0; }

int gl_renderer_select_texture_bank(int bank) {
    gr_render_thread_take("select_texture_bank");
    bank_state.sel_live_clut = false;
    bank &= 0xFFFF;
    if (bank == 0) {
        bank_state.sel_bank_tex = 0;
        return 1;
    }
    if (!gl_renderer_texture_banks_supported()) return 0;
    GLuint& tex = gl::bank_slot(bank);
    if (!tex) {
        const uint16_t* px = nullptr;
        int w = 0, h = 0;
        if (!gl::s_source || !gl::s_source(uint16_t(bank), &px, &w, &h) || !px || w <= 0 || h <= 0) return 0;
        gl::batch_flush();
        while (p_glGetError() != GL_NO_ERROR) {}
        p_glGenTextures(1, &tex);
        p_glActiveTexture(GL_TEXTURE0 + 3);
        p_glBindTexture(GL_TEXTURE_2D, tex);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, px);
        p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        p_glBindTexture(GL_TEXTURE_2D, 0);
        p_glActiveTexture(GL_TEXTURE0);
        if (p_glGetError() != GL_NO_ERROR) {
            p_glDeleteTextures(1, &tex);
            tex = 0;
            return 0;
        }
    }
    bank_state.sel_bank_tex = tex;
    return 1;
}

int gl_renderer_select_texture_bank_live_clut(int bank) {
    const int ok = gl_renderer_select_texture_bank(bank);
    if (ok) bank_state.sel_live_clut = (bank & 0xFFFF) != 0;
    return ok;
}

void gl_renderer_set_texture_bank_batching(int on) { gl::s_batching = on ? 1 : 0; }

int mod_texture_bank_batchable(int bank_bound, int blocking, uint32_t draw_mode) {
    return blocking == 0 && bank_bound && gl::s_batching == 1 && (draw_mode == 0 || draw_mode == 1 || draw_mode == 3);
}

void gl_renderer_forget_texture_bank_range(int first, int count) {
    first &= 0xFFFF;
    if (first == 0 || count <= 0 || count > 65536 - first || gl::s_bank_tex.empty()) return;
    gr_render_thread_take("forget_texture_bank_range");
    if (context().ctx) gl::batch_flush();
    for (int b = first; b < first + count; b++) {
        GLuint& tex = gl::s_bank_tex[size_t(b)];
        if (!tex) continue;
        if (bank_state.sel_bank_tex == tex) {
            bank_state.sel_bank_tex = 0;
            bank_state.sel_live_clut = false;
        }
        if (context().ctx) p_glDeleteTextures(1, &tex);
        tex = 0;
    }
}

}  // extern "C"
