// PNG pictures of VRAM and of the displayed area.
#include "gpu/gpu_png.h"

#include <stb/stb_image_write.h>

#include <vector>

#include "psx_gpu.h"
#include "vantro_atomic_file.h"

namespace {

// Copies the top three bits into the low ones so the full range is reached: 31 gives 248 | 7 = 255
// and 16 gives 128 | 4 = 132. A plain shift would leave white at 248.
uint8_t widen5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }

void append_bytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Encoded in memory, then published crash-safely: never through a link at path.
int store_png(const char* path, int w, int h, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> png;
    // The callback only appends to the vector, so the picture is complete in memory before the
    // store is tried, and an encoder failure leaves path untouched.
    if (!stbi_write_png_to_func(append_bytes, &png, w, h, 3, rgb.data(), w * 3) || png.empty()) return 0;
    return vantro_atomic_file_store(path, png.data(), png.size());
}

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
    return store_png(path, 1024, 512, rgb);
}

int gpu_png_write_display(const char* path) {
    if (!path) return 0;
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    int w = di.width, h = di.height;
    // Must precede the allocation: a zero or negative size would turn into a wrong or huge size_t
    // product, and the cap bounds the buffer to 1024 * 1024 * 3 bytes.
    if (w <= 0 || h <= 0 || w > 1024 || h > 1024) return 0;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* o = &rgb[(size_t(y) * w + x) * 3];
            gpu_display_pixel_rgb(&di, x, y, &o[0], &o[1], &o[2]);
        }
    return store_png(path, w, h, rgb);
}
