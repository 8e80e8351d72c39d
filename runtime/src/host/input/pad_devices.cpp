// The local player's pad as port 1 presents it: whether its mode follows the
// guest's own switching, the profile asserted into SIO, and the motors' way
// back to the player's gamepad.
#include "host/input/pad_devices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_debug_server.h"
#include "host/input/input_config.h"
#include "host/input/mod_input.h"
#include "host/input/pad_read.h"
#include "host/frame/host_haptics.h"
#include "psx_sio.h"
#include "common/log.h"

// Finds a gamepad by GUID and ordinal among SDL's devices, and decides how the player's record
// appears on the serial port. live_pad_mode is the central test: assert_sio_pad_profile uses it to
// choose the mode and the configuration capability, and the sampler uses it to decide who owns the
// pad type. Rumble travels the other way, from the haptics to the open gamepad.
bool g_controller_mode_locked = false;

int pad_device_split_ordinal(char* guid) {
    char* hash = guid ? std::strchr(guid, '#') : nullptr;
    if (!hash) return 1;
    const int n = std::atoi(hash + 1);
    *hash = '\0';
    // The suffix is cut even when its number is refused: "guid#2" gives 2, while "guid#9" and
    // "guid#x" both give 1.
    return n >= 1 && n <= 8 ? n : 1;
}

int pad_device_index_of(const char* guid, int ordinal) {
    // The increment stands last in the chain, so seen counts only game controllers with this GUID.
    // A null or empty GUID ends the loop at once and gives -1.
    for (int i = 0, seen = 0; guid && *guid && i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i) && guid_text(SDL_JoystickGetDeviceGUID(i)) == guid && ++seen == ordinal) return i;
    return -1;
}

int pad_device_ordinal_of(const char* guid, int32_t instance) {
    // Counts in the same SDL order as pad_device_index_of, so an ordinal from here leads back to
    // the same pad while the device list is unchanged.
    for (int i = 0, seen = 0; guid && *guid && i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i) || guid_text(SDL_JoystickGetDeviceGUID(i)) != guid) continue;
        ++seen;
        if (SDL_JoystickGetDeviceInstanceID(i) == instance) return seen;
    }
    return 0;
}

int32_t pad_device_instance_of(const char* guid, int ordinal) {
    const int i = pad_device_index_of(guid, ordinal);
    return i >= 0 ? SDL_JoystickGetDeviceInstanceID(i) : -1;
}

// Shared with the mods' host rumble; null when the host has none (the run goes on without rumble).
ViHaptics* pad_input_haptics() { return psx_host_haptics_acquire(); }

bool live_pad_mode(int port) {
    const PlayerInput& p = g_players[0];
    return port == 0 && debug_server_get_pad_type_override() < 0 && !g_controller_mode_locked && p.mode != 3 &&
        !p.wheel && !mod_controller_policy_installed(port) && mod_controller_mode_override(port) < 0 &&
        !mod_controller_source_present(port) && mod_pad_transform_initial_type(port) < 0;
}

int assert_sio_pad_profile(int port, bool force_connected) {
    const PlayerInput& p = g_players[0];
    const bool live = live_pad_mode(port);
    const bool policy = mod_controller_policy_installed(port);
    // A live pad starts in mode 2 yet stays configuration capable, so the guest can switch it. A
    // fixed pad in mode 2 with no policy and no wheel is not capable.
    const int mode = live ? 2 : policy ? int(mod_controller_policy_initial_mode(port)) : p.mode;
    sio_set_port_device(port, p.kind == PK_MOUSE ? 1 : p.kind == PK_GUNCON ? 3 : 0);
    sio_set_pad_connected(port, force_connected || p.kind != PK_NONE);
    sio_set_pad_config_capable(port,
                               policy ? mod_controller_policy_config_capable(port) : live || p.wheel || mode != 2);
    return mode;
}

int initial_pad_type(const PlayerInput& p, int mode) {
    // A transform's initial type beats even the wheel. Without either, mode 1 gives type 1, mode 3
    // gives type 3 and mode 2 gives type 0.
    const int initial = mod_pad_transform_initial_type(0);
    if (initial >= 0) return initial;
    if (p.wheel) return 2;
    return mode == 3 ? 3 : mode == 1 ? 1 : 0;
}

void emit_controller_rumble(void*, uint32_t device, uint16_t low, uint16_t high, uint32_t duration_ms) {
    PlayerInput& p = g_players[0];
    // Device numbers are the SDL instance plus one, as in close_player, so instance 0 is device 1.
    // Rumble meant for a pad that has since been closed or replaced is dropped.
    if (!p.gamepad || device != uint32_t(p.instance + 1)) return;
    if (SDL_GameControllerRumble(p.gamepad, low, high, duration_ms) != 0 && !p.rumble_rejected_logged) {
        PSX_W(RUNTIME, "controller for slot %d rejected rumble: %s\n", 1, SDL_GetError());
        p.rumble_rejected_logged = true;
    }
}
