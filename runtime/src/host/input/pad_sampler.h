// Once per guest frame the host turns the local player's devices into the
// emulated pad in SIO0 port 1, and routes the pad's motors back to the
// player's gamepad. The host frame calls pad_input_host_frame(); everything
// here runs on the emulation thread.
#pragma once
#include <cstdint>
#include <string>

#include "host/input/input_config.h"

// One port's pad frame, as replays and the self-check exchange it.
struct PsxNetPad {
    uint16_t buttons;  // active low
    uint8_t lx, ly, rx, ry;
    uint8_t type;       // 0 digital, 1 analog, 2 JogCon, 3 negCon
    uint8_t connected;
};
static_assert(sizeof(PsxNetPad) == 8, "the pad frame is 8 bytes");

// The frame's host inputs beside SDL's own state: the debug or script word
// for port 1 (-1 none).
struct PadHostInputs {
    int override_word = -1;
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
void emit_controller_rumble(void* ctx, uint32_t device, uint16_t low, uint16_t high, uint32_t duration_ms);

void sample_pad_into_sio(int override_word);
int capture_pad_slot_view(int port, PsxNetPad* out, bool neutral, bool keep_sticks);
uint16_t controller_pad_buttons(const PsxButtonMap* map, SDL_GameController* gamepad, bool analog, int deadzone,
                                uint32_t claimed);
void pad_sticks_for(const PlayerInput& p, int player_number, uint8_t out[4]);
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, uint8_t* out_x, uint8_t* out_y);
int assert_sio_pad_profile(int port, bool force_connected);
bool live_pad_mode(int port);
void psx_pad_update_input(int port, const PsxNetPad* frame);
void psx_pad_apply_to_sio(int port, const PsxNetPad* frame);
void update_controller_rumble();
// Drops the haptics router (tests and shutdown).
void pad_input_shutdown();

extern uint32_t g_p1_claimed_buttons;
extern bool g_pad_input_headless;
