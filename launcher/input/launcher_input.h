// Launcher input: the connected SDL game controllers, opened while the
// launcher window is up (at most eight), closed when they go away.
#pragma once
#include <stdint.h>

#include "launcher/input/launcher_bind_base.h"

// Fills up to cap records (at most 8) with the connected pads; the count.
int launcher_input_poll_gamepads(LauncherGamepadInfo* out, int cap);
// The pads of the last poll.
const LauncherGamepadInfo* launcher_input_last_pads(int* count);
int launcher_input_gamepad_at_rest(int32_t instance);
uint32_t launcher_input_gamepad_button_mask(int32_t instance);
void launcher_input_shutdown(void);
// The pad's identity: SHA-256 of the GUID text, a zero byte, "p" and a stable device path or "s" and
// the serial; empty when there is neither (65 characters with the terminator).
void launcher_input_identity(char out[65], const char* guid, const char* path, const char* serial);
