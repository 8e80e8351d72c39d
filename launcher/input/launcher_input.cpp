/*
 * Opens the connected SDL game controllers into a table of eight slots and describes each as a
 * record with a name and an identity. The poll drives it: it walks SDL's device list, opens pads
 * it has not met, fills the caller's records, then closes handles whose instance id was not seen.
 * The rest and button queries look in the same table by instance id, so they know a pad only after
 * a poll has opened it. Shutdown empties the table and belongs before SDL's controller subsystem
 * quits.
 */
#include "launcher/input/launcher_input.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "psx_digest.h"
#include "common/log.h"

namespace {

// A null pad marks the slot as free, whatever the instance field holds.
struct OpenPad {
    int32_t instance = -1;
    SDL_GameController* pad = nullptr;
};
OpenPad s_open[8];
LauncherGamepadInfo s_last[8];
int s_last_count = 0;

OpenPad* find_open(int32_t instance) {
    for (OpenPad& o : s_open)
        if (o.pad && o.instance == instance) return &o;
    return nullptr;
}

// Accepts a path by its prefix. A name such as "/dev/input/event5" fails the test, so the identity
// then falls back to the serial.
bool stable_path(const char* p) {
    return p &&
        (!std::strncmp(p, "/dev/input/by-id/", 17) || !std::strncmp(p, "/sys/devices/", 13) ||
         !std::strncmp(p, "\\\\?\\", 4) || !std::strncmp(p, "\\\\.\\", 4));
}

}  // namespace

void launcher_input_identity(char out[65], const char* guid, const char* path, const char* serial) {
    out[0] = '\0';
    const size_t g = guid ? std::strlen(guid) : 0;
    if (!g || g > 40) return;
    const char kind = stable_path(path) ? 'p' : serial && *serial ? 's' : 0;
    const char* source = kind == 'p' ? path : serial;
    if (!kind || std::strlen(source) > 32768) return;
    std::string text(guid);
    text += '\0';
    // The kind letter keeps a path and a serial of the same text from giving the same digest.
    text += kind;
    text += source;
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    // Each step writes two digits and a terminator that the next step overwrites; the last one
    // ends at out[64], which fills the 65 characters exactly.
    for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
}

int launcher_input_poll_gamepads(LauncherGamepadInfo* out, int cap) {
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return 0;
    const int limit = cap < 8 ? cap : 8;
    int n = 0;
    int32_t seen[8];
    char base_names[8][64];
    for (int i = 0; i < SDL_NumJoysticks() && n < limit; ++i) {
        if (!SDL_IsGameController(i)) continue;
        LauncherGamepadInfo& r = out[n];
        r = LauncherGamepadInfo{};
        r.instance = SDL_JoystickGetDeviceInstanceID(i);
        const char* name = SDL_GameControllerNameForIndex(i);
        std::snprintf(r.name, sizeof r.name, "%s", name && *name ? name : "Gamepad");
        // Two pads of one name are told apart by their order: "(2)" after the second.
        std::snprintf(base_names[n], sizeof base_names[n], "%s", r.name);
        int same = 1;
        // Counts against the names before numbering, so three pads called "Pad" become "Pad", "Pad
        // (2)" and "Pad (3)".
        for (int k = 0; k < n; ++k) same += !std::strcmp(base_names[k], base_names[n]);
        if (same > 1) {
            const std::string numbered = std::string(base_names[n]).substr(0, 56) + " (" + std::to_string(same) + ")";
            std::snprintf(r.name, sizeof r.name, "%s", numbered.c_str());
        }
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), r.guid, sizeof r.guid);
        const bool fresh = !find_open(r.instance);
        if (fresh)
            for (OpenPad& o : s_open)
                if (!o.pad) {
                    // When the open fails, pad stays null, so the slot still counts as free and
                    // the next poll tries again.
                    o.pad = SDL_GameControllerOpen(i);
                    o.instance = r.instance;
                    break;
                }
        const OpenPad* o = find_open(r.instance);
        // The serial can be read only from an opened pad, which is why the open comes before the
        // identity.
        launcher_input_identity(r.identity, r.guid, SDL_JoystickPathForIndex(i),
                                o ? SDL_GameControllerGetSerial(o->pad) : nullptr);
        if (fresh && o)
            PSX_I(LAUNCHER, "gamepad %d: %s guid=%s identity=%s\n", int(r.instance), r.name, r.guid,
                  r.identity[0] ? r.identity : "(none: SDL gives no device path or serial)");
        seen[n++] = r.instance;
    }
    for (OpenPad& o : s_open) {
        if (!o.pad) continue;
        bool listed = false;
        for (int i = 0; i < n; ++i) listed |= seen[i] == o.instance;
        if (!listed) {
            SDL_GameControllerClose(o.pad);
            o = OpenPad{};
        }
    }
    for (int i = 0; i < n; ++i) s_last[i] = out[i];
    s_last_count = n;
    return n;
}

const LauncherGamepadInfo* launcher_input_last_pads(int* count) {
    if (count) *count = s_last_count;
    return s_last;
}

int launcher_input_gamepad_at_rest(int32_t instance) {
    OpenPad* o = find_open(instance);
    if (!o) return 1;
    if (launcher_input_gamepad_button_mask(instance)) return 0;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
        const int v = SDL_GameControllerGetAxis(o->pad, SDL_GameControllerAxis(a));
        // An axis may drift up to 7999 either way and still count as at rest; 8000 does not. A pad
        // that is not open counts as at rest, so a wait for it ends.
        if (v < -7999 || v > 7999) return 0;
    }
    return 1;
}

uint32_t launcher_input_gamepad_button_mask(int32_t instance) {
    OpenPad* o = find_open(instance);
    if (!o) return 0;
    uint32_t mask = 0;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 26; ++b)
        if (SDL_GameControllerGetButton(o->pad, SDL_GameControllerButton(b))) mask |= 1u << b;
    return mask;
}

void launcher_input_shutdown(void) {
    s_last_count = 0;
    for (OpenPad& o : s_open)
        if (o.pad) {
            SDL_GameControllerClose(o.pad);
            o = OpenPad{};
        }
}
