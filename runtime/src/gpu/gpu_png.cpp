// PNG pictures of VRAM and of the displayed area.
#include "gpu/gpu_png.h"

#include <stb/stb_image_write.h>

#include <vector>

#include "psx_gpu.h"

namespace {

uint8_t widen5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }

}  // namespace

int gpu_png_write_vram(const char* path) {
    if (!path) return 0;
    const uint16_t* vram = gpu_get_vram();
    std::vector<uint8_t> rgb(size_t(1024) * 512 * 3);
    for (size_t i = 0; i < size_t(1024) * 512; i++) {
        uint16_t p = vram[i];
        rgb[3 * i] = widen5(p & 31);
        rgb[3 * i + 1] = widen5((p >> 5) & 31);
        rgb[3 * i + 2] = widen5((p >> 10) & 31);
    }
    return stbi_write_png(path, 1024, 512, 3, rgb.data(), 1024 * 3) ? 1 : 0;
}

int gpu_png_write_display(const char* path) {
    if (!path) return 0;
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    int w = di.width, h = di.height;
    if (w <= 0 || h <= 0 || w > 1024 || h > 1024) return 0;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* o = &rgb[(size_t(y) * w + x) * 3];
            gpu_display_pixel_rgb(&di, x, y, &o[0], &o[1], &o[2]);
        }
    return stbi_write_png(path, w, h, 3, rgb.data(), w * 3) ? 1 : 0;
}
