// Registration and debug commands of the title's built-in game modules
// (camera collision, right-stick camera, mouse aim, character geometry,
// distant characters). Start-up registers them before the mod plan is
// resolved; nothing runs until the plan activates one.
#pragma once
#include <cstdint>

extern "C" {
int kw1_register_camera_collision(void);
int kw1_register_right_stick_camera(void);
int kw1_register_mouse_aim(void);
int kw1_register_character_geometry(void);
int kw1_register_distant_characters(void);
// Debug commands: reply text into out (always terminated), length written.
int32_t kw1_camera_command(const char* args, char* out, int32_t out_size);
int32_t kw1_right_stick_camera_command(const char* args, char* out, int32_t out_size);
int32_t kw1_mouse_aim_command(const char* args, char* out, int32_t out_size);
int32_t kw1_char_command(const char* args, char* out, int32_t out_size);
int32_t kw1_dc_command(const char* args, char* out, int32_t out_size);
// Times the right-stick camera's offsets were dropped, handing the camera back to the title.
uint32_t kw1_right_stick_camera_handoff(void);
// A raw stick byte (centre 128) with its dead zone, as -1..1.
double kw1_stick_axis(uint32_t raw, int32_t deadzone);
}
