// Internals of the window icon and audio glue, visible to their tests.
#pragma once
#include <cstdint>
#include <string>

// The first of base/assets/psxvantro.png, base/psxvantro.png and
// base/../assets/psxvantro.png that is a regular file, or empty.
std::string sdl_glue_icon_candidate(const std::string& base);
// The device callback: fills len bytes from the caller's callback in pieces
// of at most 16384 bytes, silence for any rest.
void sdl_glue_audio_feed(void* userdata, uint8_t* stream, int len);
