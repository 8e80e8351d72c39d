// PNG pictures of VRAM and of the displayed area, for the developer tool and tests.
#pragma once

// All of VRAM as a 1024 x 512 RGB picture (15-bit pixels widened, mask bit dropped).
// Returns 1 on success, 0 when the file cannot be written.
int gpu_png_write_vram(const char* path);
// The displayed area (15- or 24-bit display) as an RGB picture of its width and
// height, read from VRAM whether or not the guest has switched the display on.
int gpu_png_write_display(const char* path);
