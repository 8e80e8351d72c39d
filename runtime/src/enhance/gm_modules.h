// Registration and debug commands of the title's built-in game modules
// (camera collision and the modules beside it). Start-up registers them
// before the mod plan is resolved; nothing runs until the plan activates one.
#pragma once
#include <cstdint>

extern "C" {
int kw1_register_camera_collision(void);
int kw1_register_right_stick_camera(void);
// Debug commands: reply text into out (always terminated), length written.
int32_t kw1_camera_command(const char* args, char* out, int32_t out_size);
int32_t kw1_right_stick_camera_command(const char* args, char* out, int32_t out_size);
// Times the right-stick camera's offsets were dropped, handing the camera back to the title.
uint32_t kw1_right_stick_camera_handoff(void);
// A raw stick byte (centre 128) with its dead zone, as -1..1.
double kw1_stick_axis(uint32_t raw, int32_t deadzone);
}
