// Registration and debug commands of the title's built-in game modules
// (camera collision and the modules beside it). Start-up registers them
// before the mod plan is resolved; nothing runs until the plan activates one.
#pragma once
#include <cstdint>

extern "C" {
int kw1_register_camera_collision(void);
// Debug commands: reply text into out (always terminated), length written.
int32_t kw1_camera_command(const char* args, char* out, int32_t out_size);
}
