// The local gamepads read through the input map: the pad word of the mapped
// sources, the sticks as DualShock bytes, and PSX_DEV_INPUT's readers over
// every connected gamepad.
#pragma once
#include <cstdint>
#include <string>

#include "host/input/input_config.h"

// SDL's text form of a joystick GUID, as input.ini and the player record keep it.
std::string guid_text(SDL_JoystickGUID g);
uint16_t controller_pad_buttons(const PsxButtonMap* map, SDL_GameController* gamepad, bool analog, int deadzone,
                                uint32_t claimed);
void pad_sticks_for(const PlayerInput& p, int player_number, uint8_t out[4]);
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, uint8_t* out_x, uint8_t* out_y);
bool dev_any_input_enabled();
// PSX_DEV_INPUT: every connected gamepad's deflected sticks overwrite the bytes; its buttons add in.
void dev_any_controller_sticks(uint8_t sticks[4]);
uint16_t dev_any_controller_buttons(bool analog);
