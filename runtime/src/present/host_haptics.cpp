#include "present/host_haptics.h"

#include <SDL.h>

#include <cstdio>
#include <new>

struct PsxHostHaptics {
    bool subsystem = false;  // this mixer started SDL's haptic subsystem
};

namespace {

struct HapticsState {
    PsxHostHaptics* mixer = nullptr;
    bool tried = false;
    PsxHapticsFactory factory = nullptr;
};
HapticsState s_haptics;

PsxHostHaptics* sdl_factory(const char** why) {
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) {
        *why = SDL_GetError();
        return nullptr;
    }
    auto* m = new (std::nothrow) PsxHostHaptics;
    if (!m) {
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
        *why = "out of memory";
        return nullptr;
    }
    m->subsystem = true;
    return m;
}

}  // namespace

extern "C" {

PsxHostHaptics* psx_host_haptics_acquire(void) {
    if (s_haptics.mixer || s_haptics.tried) return s_haptics.mixer;
    s_haptics.tried = true;
    const char* why = "unknown error";
    s_haptics.mixer = (s_haptics.factory ? s_haptics.factory : sdl_factory)(&why);
    if (!s_haptics.mixer) std::fprintf(stderr, "psxvantro: rumble unavailable (%s); running without rumble\n", why);
    return s_haptics.mixer;
}

void psx_host_haptics_release(void) {
    if (s_haptics.mixer && s_haptics.mixer->subsystem) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    delete s_haptics.mixer;
    s_haptics.mixer = nullptr;
    s_haptics.tried = false;
}

PsxHapticsFactory psx_host_haptics_set_factory(PsxHapticsFactory factory) {
    PsxHapticsFactory old = s_haptics.factory;
    s_haptics.factory = factory;
    return old;
}

}  // extern "C"
