// Once per guest frame the host turns the local player's devices into the
// emulated pad in SIO0 port 1, and routes the pad's motors back to the
// player's gamepad. The host frame calls pad_input_host_frame(); everything
// here runs on the emulation thread.
#pragma once
#include <cstdint>
#include <string>

#include "host/input/input_config.h"
#include "psx_netplay.h"  // PsxNetPad


// The frame's host inputs beside SDL's own state: the debug or script word
// for port 1 (-1 none).
struct PadHostInputs {
    int override_word = -1;
    int override_port2 = -1;
    SDL_Window* window = nullptr;  // the game window, null while headless
};

// Before SDL_Init: face buttons by position, not by label.
void pad_input_prepare_sdl();

// The per-frame entry point of the host frame: samples the player's devices
// into SIO port 1, then runs the rumble update.
void pad_input_host_frame(const PadHostInputs& in);

void set_player_device(PlayerInput& p, const std::string& name, int mode);
void open_player(PlayerInput& p, int port);
void close_player(PlayerInput& p);
void refresh_player_devices();
bool dev_any_input_enabled();
// PSX_DEV_INPUT: every connected gamepad's deflected sticks overwrite the bytes; its buttons add in.
void dev_any_controller_sticks(uint8_t sticks[4]);
uint16_t dev_any_controller_buttons(bool analog);
void emit_controller_rumble(void* ctx, uint32_t device, uint16_t low, uint16_t high, uint32_t duration_ms);

void sample_pad_into_sio(int override_word, SDL_Window* window = nullptr);
int capture_pad_slot_view(int port, PsxNetPad* out, bool neutral, bool keep_sticks);
// The debug server's injected host pad (headless runs) as a pad frame.
void capture_host_layer_pad(PsxNetPad* out, uint16_t buttons, const uint8_t sticks[4], bool neutral, bool keep_sticks);
uint16_t controller_pad_buttons(const PsxButtonMap* map, SDL_GameController* gamepad, bool analog, int deadzone,
                                uint32_t claimed);
void pad_sticks_for(const PlayerInput& p, int player_number, uint8_t out[4]);
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, uint8_t* out_x, uint8_t* out_y);
int assert_sio_pad_profile(int port, bool force_connected);
// The SIO pad type a non-live player starts with: JogCon for a wheel, else by the mode.
int initial_pad_type(const PlayerInput& p, int mode);
bool live_pad_mode(int port);
// The title locks the pad's mode: the host keeps it and the guest's own switching is not followed.
extern bool g_controller_mode_locked;
void psx_pad_update_input(int port, const PsxNetPad* frame);
void psx_pad_apply_to_sio(int port, const PsxNetPad* frame);
// Rumble and force feedback, once per host frame (rumble_ffb.cpp).
void update_controller_rumble();
int psx_jogcon_haptic_open(PsxJogconHaptic* device, SDL_Joystick* joystick);
void psx_jogcon_haptic_close(PsxJogconHaptic* device);
void ffb_play(PsxJogconHaptic* device, const PsxJogconFfb* ffb, uint32_t length_ms);
void ffb_stop(PsxJogconHaptic* device);
// The title's default, set quietly at session start; the player's setting, reported when it changes.
void psx_jogcon_ffb_set_default(bool on);
void psx_jogcon_ffb_set_player_enabled(int on);
bool psx_jogcon_ffb_player_enabled();
// The force for a JogCon motor command and strength (both 4 bits).
PsxJogconFfb jogcon_force(uint8_t command, uint8_t strength, bool invert);
void rumble_reset();
struct ViHaptics;
ViHaptics* pad_input_haptics();
extern bool g_jogcon_ffb_invert;
// Guards, overrides and the mouse and light-gun paths (pad_sampler_extras.cpp).
int savestate_input_guard_active();
void savestate_input_guard_arm();
bool steam_desktop_echo_guard();
uint16_t pad_from_keyboard(int player_number);
int hotkey_shortcut_down(int shortcut, int code);
// Whether shortcut (0 rewind, 1 save-state menu, 2 fast forward, 3 its toggle) fires from its one
// button without Back: it is the title's direct shortcut or a mod of the session allows it, and
// rewind only while it is on and not blocked.
int hotkey_shortcut_direct(int shortcut);
// The shortcut game.toml's [controller] direct_shortcut names, -1 for none.
extern int32_t g_title_direct_shortcut;
void apply_input_override_to_sio(int buttons);
void apply_input_override_port2(int buttons);
void env_pad_hold_apply();
void guncon_map_pointer(double nx, double ny, uint32_t h_start, uint32_t h_end, uint32_t v_start, uint32_t v_end,
                        int pal, uint16_t* x, uint16_t* y);
void sample_ps_mouse(SDL_Window* window);
void sample_guncon(SDL_Window* window);
extern uint32_t g_savestate_input_guard_min_until, g_savestate_input_guard_max_until;
extern double g_mouse_sensitivity;
extern bool g_mouse_capture_wanted, g_mouse_captured;

// Drops the haptics router (tests and shutdown).
void pad_input_shutdown();

extern uint32_t g_p1_claimed_buttons;
