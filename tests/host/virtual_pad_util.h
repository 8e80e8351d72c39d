// A virtual game controller with every button and axis, under SDL's dummy
// video driver; the caller opens and detaches it.
#pragma once
#include <SDL.h>

#include <cstdlib>

#include "host/input/pad_sampler.h"

namespace host_test {

// The new joystick's index, or -1 (SDL_GetError says why).
inline int attach_virtual_controller(const char* name, int(SDLCALL* rumble)(void*, Uint16, Uint16) = nullptr) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    pad_input_prepare_sdl();
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) return -1;
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    d.name = name;
    d.Rumble = rumble;
    return SDL_JoystickAttachVirtualEx(&d);
}

}  // namespace host_test
