#include "host/frame/host_haptics.h"

#include <cstdio>

#include "host/input/vi_haptics.h"
#include "common/log.h"

namespace {

constexpr uint32_t kRumbleDurationMs = 100;

struct HapticsState {
    ViHaptics* router = nullptr;
    bool tried = false;
    bool owned = false;  // made by the default set-up, destroyed on release
    PsxHapticsFactory factory = nullptr;
};
HapticsState s_haptics;

ViHaptics* default_factory(const char** why) {
    ViHaptics* h = vi_haptics_create(1, kRumbleDurationMs);
    if (!h) *why = "the haptics router could not be created";
    return h;
}

}  // namespace

extern "C" {

ViHaptics* psx_host_haptics_acquire(void) {
    if (s_haptics.router || s_haptics.tried) return s_haptics.router;
    s_haptics.tried = true;
    const char* why = "unknown error";
    s_haptics.owned = !s_haptics.factory;
    s_haptics.router = (s_haptics.factory ? s_haptics.factory : default_factory)(&why);
    if (!s_haptics.router) PSX_I(MAIN, "rumble unavailable (%s); running without rumble\n", why);
    return s_haptics.router;
}

void psx_host_haptics_release(void) {
    if (s_haptics.owned) vi_haptics_destroy(s_haptics.router);
    s_haptics.router = nullptr;
    s_haptics.tried = false;
    s_haptics.owned = false;
}

PsxHapticsFactory psx_host_haptics_set_factory(PsxHapticsFactory factory) {
    PsxHapticsFactory old = s_haptics.factory;
    s_haptics.factory = factory;
    return old;
}

}  // extern "C"
