/*
 * Takes policy requests from mods and plugins, checks their ranges and stores accepted ones in
 * session globals or in s_mod. Most setters answer 1 for accepted and 0 for refused, and a refused
 * request leaves the earlier value in place. Some choices are also pushed straight into the layer
 * that acts on them, such as the renderer, the widescreen layer, rewind or haptics. Frame hooks
 * collect in a list that runs once per call of mod_run_frame_hooks. psx_mod_host_setters_reset
 * clears the globals, s_mod and the hooks between sessions, while debug_server_apply_request
 * decides separately from the environment.
 */
#include "host/session_mod_setters.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/env_registry.h"
#include "host/input/vi_haptics.h"
#include "mods/runtime/mod_builtin_plugins.h"
#include "present/opengl/gl_present.h"
#include "host/frame/host_haptics.h"
#include "host/session.h"
#include "present/frame/present.h"
#include "psx_cdrom_loads.h"
#include "psx_debug_server.h"
#include "psx_widescreen.h"
#include "netplay/netplay.h"
#include "state/rewind.h"
#include "state/savestate_slots.h"
#include "common/log.h"

extern "C" {
uint32_t g_direct_shortcut_allowed = 0;
// A switch, not a rate: an accepted request sets it to 1, even 0 FPS for uncapped, and the pacing
// itself goes into the frame period globals.
int32_t g_mod_native_vblank_rate = 0;
// Here and in the next three, -1 means no mod has chosen; 0 is a value the setters can store, so
// the two must not be confused.
int32_t g_mod_load_wall_multiplier = -1;
int32_t g_mod_load_release_frames = -1;
int32_t g_mod_disc_speed_divisor = -1;
int32_t g_mod_disc_instant_rate = -1;
int32_t g_mod_controller_mode_override = -1;
int32_t g_mod_side_fill = 0;
uint32_t g_rumble_vblank = 0;
PsxModLoadPredicate g_mod_load_predicate = nullptr;
// A null function means no policy is installed; the mode then rests at 1.
PsxModControllerPolicyRecord g_mod_controller_policy = {nullptr, 1, 0};
}

namespace {

struct ModHostState {
    std::string bezel_path;
    int rewind_blocked = 0, savestate_blocked = 0;
    uint32_t hud_size = 0;
    bool rumble_set = false;
    PsxModRumble rumble{};
};
ModHostState s_mod;

// The list is built on first use, so a hook can be registered during static initialisation of
// another file, whatever the order.
std::vector<PsxModFrameHook>& frame_hooks() {
    static std::vector<PsxModFrameHook> hooks;
    return hooks;
}

}  // namespace

extern "C" {

int psx_mod_allow_direct_shortcut(uint32_t action) {
    if (action > 3) return 0;
    // Permissions add up and one call never withdraws another's: actions 0 and 2 leave the mask at
    // 1 | 4 = 5.
    g_direct_shortcut_allowed |= 1u << action;
    return 1;
}

// The title's blocks take effect at once: a block also drops what was queued.
int psx_mod_set_rewind_blocked(int blocked) {
    s_mod.rewind_blocked = blocked ? 1 : 0;
    psx_rewind_set_title_blocked(s_mod.rewind_blocked);
    return 1;
}
int psx_mod_set_savestate_blocked(int blocked) {
    s_mod.savestate_blocked = blocked ? 1 : 0;
    savestate_set_title_blocked(s_mod.savestate_blocked);
    return 1;
}
int psx_mod_rewind_blocked(void) { return s_mod.rewind_blocked; }
int psx_mod_savestate_blocked(void) { return s_mod.savestate_blocked; }

int psx_mod_set_host_rumble(uint32_t port, uint32_t small, uint32_t large) {
    if (port != 0) return 0;
    // During netplay the request counts as accepted but is dropped, so psx_mod_last_rumble still
    // reports the earlier one.
    if (psx_netplay_active()) return 1;
    // Multiplying by 257 stretches 0..255 exactly onto 0..65535: 128 gives 32896 and 255 gives
    // 65535. The clamp comes first, so 300 also ends at 65535. The small motor has no levels, just
    // off or full.
    s_mod.rumble.first_motor = (large > 255 ? 255 : large) * 257;
    s_mod.rumble.second_motor = small ? 65535 : 0;
    s_mod.rumble.start_vblank = g_rumble_vblank;
    s_mod.rumble.vblanks = 8;
    s_mod.rumble_set = true;
    // Source slot 1 of port 0, counted in vertical blanks; without haptics nothing rumbles.
    if (ViHaptics* h = psx_host_haptics_acquire())
        vi_haptics_set(h, 0, 1, uint16_t(s_mod.rumble.first_motor), uint16_t(s_mod.rumble.second_motor), 1,
                       s_mod.rumble.start_vblank, s_mod.rumble.vblanks);
    return 1;
}

// The record stays readable after its 8 blanks have run out, until a newer rumble or the reset. A
// null out just asks whether there was one.
int psx_mod_last_rumble(PsxModRumble* out) {
    if (!s_mod.rumble_set) return 0;
    if (out) *out = s_mod.rumble;
    return 1;
}

int psx_mod_set_widescreen_hud_size(uint32_t size) {
    if (size > 1) return 0;
    s_mod.hud_size = size;
    return 1;
}

int psx_mod_set_native_vblank_rate(uint32_t fps) {
    // 0 stands for uncapped; otherwise 60 to 1000 is accepted, so 50 is refused before anything
    // changes.
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        PSX_E(MAIN, "mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    g_mod_native_vblank_rate = 1;
    // 120 FPS gives 8.3333 ms. Uncapped gets a period of 0.0, which also avoids dividing by zero.
    const double period = fps ? 1000.0 / fps : 0.0;
    g_guest_frame_period_ms = g_frame_period_ms = period;
    // With vsync on, presentation could hold the loop to the display's refresh, so every choice
    // but 60 turns it off.
    if (fps != 60) g_video_vsync = 0;
    if (fps == 0) PSX_I(MAIN, "mod selected uncapped native guest VBlank pacing\n");
    else PSX_I(MAIN, "mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, period);
    return 1;
}

int psx_mod_set_frame_interpolation(int) { return 0; }
int psx_mod_set_frame_interpolation_blend(int) { return 0; }
int psx_mod_set_frame_interpolation_source(int) { return 0; }

int psx_mod_set_auto_skip_fmv(int on) {
    // Strictly 0 or 1; other non-zero values are refused here, not folded to 1 as the blocking
    // setters do.
    if (on != 0 && on != 1) {
        PSX_E(MAIN, "mod rejected invalid auto-skip-FMV value %d\n", on);
        return 0;
    }
    g_auto_skip_fmv = on;
    PSX_W(MAIN, "mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    return 1;
}

int psx_mod_set_bezel_artwork(const char* path) {
    if (!path || !*path) {
        PSX_W(MAIN, "mod rejected empty bezel artwork path\n");
        return 0;
    }
    // The text is copied, so the caller may free its buffer. It is kept even when the renderer
    // request below is turned down.
    s_mod.bezel_path = path;
    if (!session_renderer_ask_mod(kRendererOpenGL))
        PSX_I(MAIN, "the bezel needs the OpenGL renderer; this run keeps the one it was started with\n");
    PSX_I(MAIN, "mod selected bezel artwork %s\n", path);
    return 1;
}

// The pointer belongs to s_mod and lasts until the next accepted path or the reset; with no bezel
// it is an empty string, not null.
const char* psx_mod_bezel_artwork(void) { return s_mod.bezel_path.c_str(); }

int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
    // Both values are checked before either is stored, so a refusal never leaves half of a new
    // pair.
    if (multiplier > 1024 || release_frames > 60) {
        PSX_W(MAIN, "mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier, release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = int32_t(multiplier);
    g_mod_load_release_frames = int32_t(release_frames);
    return 1;
}

// The GPU decoder reads the flag from the widescreen layer, so the module's choice must land there.
int psx_mod_set_widescreen_band_extension(int value) {
    gpu_ws_set_band_extension(value);
    // Returns the value read back from the layer, not an accepted/refused flag.
    return gpu_ws_band_extension(nullptr);
}

int psx_mod_set_side_fill(uint32_t mode) {
    if (mode > 3) return 0;
    g_mod_side_fill = int32_t(mode);
    gl_renderer_set_side_fill(int(mode));
    return 1;
}

void psx_mod_set_load_predicate(PsxModLoadPredicate fn) { g_mod_load_predicate = fn; }

// Reading, or a read burst within its last 30 frames, streamed audio included.
int psx_mod_cd_busy(void) { return cdrom_busy_any(); }

// Chooses one of two exclusive modes and puts the other's value out of use. (4, 0) stores divisor
// 4 and rate -1; (0, 16) stores divisor 0 and rate 16; (0, 0) is refused. With a divisor of
// 1..1024 the budget is ignored, whatever it is.
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
    if (divisor >= 1 && divisor <= 1024) {
        g_mod_disc_speed_divisor = int32_t(divisor);
        g_mod_disc_instant_rate = -1;
        return 1;
    }
    if (divisor == 0 && instant_budget >= 1 && instant_budget <= 256) {
        g_mod_disc_speed_divisor = 0;
        g_mod_disc_instant_rate = int32_t(instant_budget);
        return 1;
    }
    PSX_W(MAIN, "mod rejected disc speed (divisor %u, instant budget %u)\n", divisor, instant_budget);
    return 0;
}

int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode) {
    if (player != 0 || (mode != 1 && mode != 2)) {
        PSX_W(MAIN, "mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    // No accepted argument brings back -1; only the reset removes the override.
    g_mod_controller_mode_override = int32_t(mode);
    return 1;
}

int psx_mod_set_controller_presentation_policy(uint32_t player, PsxModControllerPolicy fn, uint32_t initial_mode,
                                               int flag) {
    if (player != 0 || !fn || (initial_mode != 1 && initial_mode != 2)) {
        PSX_W(MAIN, "mod rejected controller-presentation policy (player %u, initial mode %u)\n", player, initial_mode);
        return 0;
    }
    g_mod_controller_policy = {fn, int32_t(initial_mode), flag ? 1 : 0};
    return 1;
}

void mod_register_frame_hook(PsxModFrameHook hook) {
    if (hook) frame_hooks().push_back(hook);
}

void mod_run_frame_hooks(void) {
    // A hook must not register another hook or reset the setters while this loop runs, since
    // changing the vector can invalidate its iterators.
    for (PsxModFrameHook h : frame_hooks()) h();
}

void psx_mod_host_setters_reset(void) {
    g_direct_shortcut_allowed = 0;
    g_mod_native_vblank_rate = 0;
    g_auto_skip_fmv = 0;
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    g_mod_controller_mode_override = -1;
    g_mod_side_fill = 0;
    // The renderer and the widescreen layer were handed their own values, so clearing the globals
    // alone would leave the last mod's picture settings active.
    gl_renderer_set_side_fill(0);
    gpu_ws_set_band_extension(0);
    g_mod_load_predicate = nullptr;
    g_mod_controller_policy = {nullptr, 1, 0};
    s_mod = ModHostState{};
    frame_hooks().clear();
}

// The built-in plugins hand their options to these.
static const ModBuiltinSetters kBuiltinSetters = {psx_mod_set_load_acceleration, psx_mod_set_disc_speed,
                                                  psx_mod_set_bezel_artwork};
// The initialiser exists for its side effect: it registers the table during static initialisation,
// and the comma operator supplies the value. The table is static because its address is handed
// over.
[[maybe_unused]] static const bool s_builtin_setters = (mod_builtin_set_host_setters(&kBuiltinSetters), true);

// Only the user opens the debug server: PSX_DEBUG_SERVER=1 here, or --debug-port,
// which started it before this runs. A mod's psx.debug-server plugin can only ask;
// a package from elsewhere must not open a port that writes guest RAM and files.
// PSX_DEBUG_SERVER=0 keeps it off, even when --debug-port started it.
int debug_server_apply_request(int port) {
    int listening = 0, last_error = 0;
    unsigned bound = 0;
    debug_server_get_status(&listening, &bound, &last_error);
    const char* e = psx_env_get("PSX_DEBUG_SERVER");
    // The match is exact: a value other than "0" or "1" neither forces the server off nor opens
    // it.
    if (e && std::strcmp(e, "0") == 0) {
        if (listening) debug_server_shutdown();
        return 0;
    }
    const bool user_on = e && std::strcmp(e, "1") == 0;
    if (user_on && !listening) {
        debug_server_init(port);
        // Opening the port can fail, so the status is read again and the return value reflects
        // what really happened.
        debug_server_get_status(&listening, &bound, &last_error);
    } else if (debug_server_requested() && !listening) {
        PSX_I(MAIN,
              "a mod's psx.debug-server plugin asks for the debug server; it stays off "
              "(PSX_DEBUG_SERVER=1 or --debug-port switches it on)\n");
    }
    return listening ? 1 : 0;
}

}  // extern "C"
