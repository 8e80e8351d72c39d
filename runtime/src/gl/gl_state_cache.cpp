// The GL state cache: a shadow of whether blending and the stencil test are
// on, kept by every switch of them, so that code that saves and restores GL
// state around its own drawing need not ask the driver (glIsEnabled waits
// for the driver on some systems). PSX_GL_CAP_CACHE=0 turns the shadow off
// and every question goes to the driver again.
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "gl/gl_module.h"

namespace gl {

namespace {

constexpr uint8_t kUnknown = 255;

struct CapCache {
    int on = -1;  // read from the environment by the first user
    uint8_t blend = kUnknown, stencil = kUnknown;
};
CapCache s_cap;

bool cache_on(void) {
    if (s_cap.on < 0) {
        const char* e = psx_env_get("PSX_GL_CAP_CACHE");
        s_cap.on = (e && e[0] == '0') ? 0 : 1;
    }
    return s_cap.on == 1;
}

uint8_t* shadow_of(GLenum cap) {
    if (cap == GL_BLEND) return &s_cap.blend;
    if (cap == GL_STENCIL_TEST) return &s_cap.stencil;
    return nullptr;
}

}  // namespace

void glcap_reset(void) { s_cap.blend = s_cap.stencil = kUnknown; }

void glcap_enable(GLenum cap) {
    p_glEnable(cap);
    if (uint8_t* s = shadow_of(cap); s && cache_on()) *s = 1;
}

void glcap_disable(GLenum cap) {
    p_glDisable(cap);
    if (uint8_t* s = shadow_of(cap); s && cache_on()) *s = 0;
}

void glcap_blend(bool on, bool subtract) {
    if (!on) {
        glcap_disable(GL_BLEND);
        return;
    }
    glcap_enable(GL_BLEND);
    p_glBlendFuncSeparate(GL_ONE, GL_SRC1_COLOR, GL_ONE, GL_ZERO);
    p_glBlendEquationSeparate(subtract ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
}

bool glcap_enabled(GLenum cap) {
    uint8_t* s = shadow_of(cap);
    if (!s || !cache_on()) return p_glIsEnabled(cap) != 0;
    if (*s == kUnknown) *s = p_glIsEnabled(cap) ? 1 : 0;
    return *s == 1;
}

bool sampler_units_once(void) {
    static const int once = [] {
        const char* e = psx_env_get("PSX_GL_SAMPLER_UNITS_ONCE");
        return e && std::strcmp(e, "0") == 0 ? 0 : 1;
    }();
    return once == 1;
}

}  // namespace gl
