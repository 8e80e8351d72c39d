// Once per guest frame the host turns the local player's devices into the
// emulated pad in SIO0 port 1, and routes the pad's motors back to the
// player's gamepad. The host frame calls pad_input_host_frame(); everything
// here runs on the emulation thread.
#pragma once
#include <cstdint>
#include <string>

// The pieces below the sampler, so the host keeps one include.
#include "host/input/input_config.h"
#include "host/input/mod_input.h"
#include "host/input/pad_devices.h"
#include "host/input/pad_read.h"
#include "host/input/pad_sampler_extras.h"
#include "host/input/rumble_ffb.h"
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

void sample_pad_into_sio(int override_word, SDL_Window* window = nullptr);
int capture_pad_slot_view(int port, PsxNetPad* out, bool neutral, bool keep_sticks);
// The debug server's injected host pad (headless runs) as a pad frame.
void capture_host_layer_pad(PsxNetPad* out, uint16_t buttons, const uint8_t sticks[4], bool neutral, bool keep_sticks);
void psx_pad_update_input(int port, const PsxNetPad* frame);
void psx_pad_apply_to_sio(int port, const PsxNetPad* frame);
// The table the sampler uses, every slot filled.
PadExtOps pad_ext_default_ops();

// Drops the haptics router (tests and shutdown).
void pad_input_shutdown();

extern uint32_t g_p1_claimed_buttons;
