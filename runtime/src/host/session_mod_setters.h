// The host side of the policy setters mods and plugins call: session values
// with -1 (or none) for unset, put back by the session reset.
#pragma once
#include <cstdint>

extern "C" {

extern uint32_t g_direct_shortcut_allowed;
extern int32_t g_mod_native_vblank_rate;
extern int32_t g_auto_skip_fmv;
extern int32_t g_mod_load_wall_multiplier;
extern int32_t g_mod_load_release_frames;
extern int32_t g_mod_disc_speed_divisor;
extern int32_t g_mod_disc_instant_rate;
extern int32_t g_mod_controller_mode_override;
extern int32_t g_mod_side_fill;
extern uint32_t g_rumble_vblank;

typedef int (*PsxModLoadPredicate)(void);
typedef int (*PsxModControllerPolicy)(int player, int mode);
struct PsxModControllerPolicyRecord {
    PsxModControllerPolicy fn;
    int32_t initial_mode;
    int32_t flag;
};
extern PsxModLoadPredicate g_mod_load_predicate;
extern PsxModControllerPolicyRecord g_mod_controller_policy;

int psx_mod_allow_direct_shortcut(uint32_t action);
int psx_mod_set_rewind_blocked(int blocked);
int psx_mod_set_savestate_blocked(int blocked);
int psx_mod_rewind_blocked(void);
int psx_mod_savestate_blocked(void);
int psx_mod_set_host_rumble(uint32_t port, uint32_t small, uint32_t large);
int psx_mod_set_widescreen_hud_size(uint32_t size);
int psx_mod_set_native_vblank_rate(uint32_t fps);
int psx_mod_set_frame_interpolation(int on);
int psx_mod_set_frame_interpolation_blend(int on);
int psx_mod_set_frame_interpolation_source(int source);
int psx_mod_set_auto_skip_fmv(int on);
int psx_mod_set_bezel_artwork(const char* path);
const char* psx_mod_bezel_artwork(void);
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
int psx_mod_set_widescreen_band_extension(int value);
int psx_mod_set_side_fill(uint32_t mode);
void psx_mod_set_load_predicate(PsxModLoadPredicate fn);
int psx_mod_cd_busy(void);
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
int psx_mod_set_controller_presentation_policy(uint32_t player, PsxModControllerPolicy fn, uint32_t initial_mode,
                                               int flag);
typedef void (*PsxModFrameHook)(void);
void mod_register_frame_hook(PsxModFrameHook hook);
// Runs every registered frame hook once, in registration order (the host frame).
void mod_run_frame_hooks(void);

// The last rumble a mod asked for on the host pad: motor levels 0..65535 and
// the vertical-blank span it lasts.
struct PsxModRumble {
    uint32_t first_motor, second_motor, start_vblank, vblanks;
};
int psx_mod_last_rumble(PsxModRumble* out);

// Puts every session value back to unset (the session reset).
void psx_mod_host_setters_reset(void);

// Applies the debug-server wish at start-up: only PSX_DEBUG_SERVER=1 or
// --debug-port opens the server, a mod's wish alone is reported and refused,
// and PSX_DEBUG_SERVER=0 keeps the server off. 1 when it listens.
int debug_server_apply_request(int port);

}  // extern "C"
