// The pad's two rumble motors routed to the player's gamepad, and the
// JogCon's force-feedback motor played as SDL haptic effects on a wheel.
#pragma once
#include <cstdint>

#include "host/input/input_config.h"

// Once per host frame.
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
extern bool g_jogcon_ffb_invert;
