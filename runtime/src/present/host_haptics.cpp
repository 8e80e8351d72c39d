/*
 * Keeps one process-wide haptics mixer, set up by the first acquire and shared by later ones. The
 * outcome is remembered, failure included, until release clears it and lets the next acquire try
 * again. A replacement factory must be in place before that first acquire to have an effect.
 */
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

int sdl_factory(const char** why) {
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0) return 1;
    *why = SDL_GetError();
    return 0;
}

}  // namespace

extern "C" {

PsxHostHaptics* psx_host_haptics_acquire(void) {
    // After a failed attempt this returns null without logging again.
    if (s_haptics.mixer || s_haptics.tried) return s_haptics.mixer;
    s_haptics.tried = true;
    const char* why = "unknown error";
    const bool sdl = !s_haptics.factory;
    if ((sdl ? sdl_factory : s_haptics.factory)(&why)) {
        s_haptics.mixer = new (std::nothrow) PsxHostHaptics;
        // Only a subsystem started here is marked for release to stop; a replaced factory's set-up
        // is left alone.
        if (s_haptics.mixer) s_haptics.mixer->subsystem = sdl;
        else if (sdl) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
        if (!s_haptics.mixer) why = "out of memory";
    }
    if (!s_haptics.mixer) std::fprintf(stderr, "psxvantro: rumble unavailable (%s); running without rumble\n", why);
    return s_haptics.mixer;
}

void psx_host_haptics_release(void) {
    // Read before the delete, since the flag lives in the mixer.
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
