// Debug-server input pushes (SDL events on the same road as real input) and
// the host-frame diagnostic rings of stack use and disc-load transitions.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>

struct LoadTransition {
    uint32_t frame, ms;
    uint16_t frames;
    uint8_t cd_read, loading, turbo;
};

void psx_debug_input_set_window(SDL_Window* window);
int psx_debug_push_host_key(const char* name, int down, uint16_t modifiers);
int psx_debug_push_host_button(const char* name, int down);
int psx_debug_push_host_mouse(float x, float y, int wheel);

// The host frame records stack use (kilobytes) at each frame.
void stack_profile_sample(uint32_t frame, uint32_t kb);
// The samples as one JSON object, oldest first.
std::string stack_profile_json();

void load_transition_note(const LoadTransition& t);
uint64_t load_transition_total();
int load_transition_get(uint64_t seq, LoadTransition* out);
