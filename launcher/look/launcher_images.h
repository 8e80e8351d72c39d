// Pictures for the launcher: files read with stb_image, the few drawn by our
// own code, and their OpenGL textures.
#pragma once
#include <stdint.h>

struct LauncherImage {
    uint8_t* pixels;  // RGBA, rows top first
    int32_t width, height;
};

struct LauncherTexture {
    uint32_t id;
    int32_t width, height;
};

// Largest picture accepted, in pixels; a bigger file is refused before decoding, as is one
// wider or taller than the OpenGL context can hold.
constexpr int64_t kLauncherImageMaxPixels = 16777216;

bool launcher_image_load_rgba(const char* path, LauncherImage* out);
// Why the last picture refused for its size was not shown, by file name; empty when none was.
const char* launcher_image_last_refusal();
// The launcher's icon: a disc drawn in code, size x size.
bool launcher_image_draw_icon(int32_t size, LauncherImage* out);
void launcher_image_free(LauncherImage* img);
bool launcher_texture_from_image(const LauncherImage* img, LauncherTexture* out);
void launcher_texture_free(LauncherTexture* tex);
