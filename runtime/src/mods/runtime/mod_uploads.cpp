// Sound data and images a plugin moves from guest RAM into the SPU's RAM and
// VRAM, through the same register and port sequences the game's own
// transfers use, so every device-side effect is the usual one.
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_devices.h"
#include "psx_gpu.h"
#include "psx_spu.h"

extern "C" {

int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_address, uint32_t bytes, int restore) {
    if (psx_mod_host_output_scope() || guest_address % 4 || spu_address % 8 || bytes % 4 || bytes > 0x80000 ||
        spu_address > 0x7FFFF || !PSXVantroV4::mod_guest_ram_range(guest_address, bytes))
        return 0;
    spu_write(0x1F801DA6u, spu_address / 8);
    const uint32_t control = spu_ctrl_read() & ~0x30u;
    spu_write(0x1F801DAAu, control | 0x20u);
    for (uint32_t at = 0; at < bytes; at += 4) spu_dma_write(psx_mod_read_word(guest_address + at));
    if (restore) spu_write(0x1F801DAAu, control);
    return 1;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t guest_address) {
    if (psx_mod_host_output_scope() || guest_address % 4 || guest_address > 0xBFFFFFFFu || x > 1023 || y > 511 ||
        width == 0 || height == 0 || width - 1 > 1023 || height - 1 > 511)
        return 0;
    const uint32_t words = (width * height + 1) / 2;
    if (!PSXVantroV4::mod_guest_ram_range(guest_address & 0x1FFFFFFCu, words * 4)) return 0;
    gpu_set_gp0_source(guest_address);
    gpu_write_gp1(0x04000000u);
    gpu_write_gp0(0x01000000u);
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0((y << 16) | x);
    gpu_write_gp0((height << 16) + width);
    for (uint32_t i = 0; i < words; ++i) {
        gpu_set_gp0_source(guest_address + 4 * i);
        gpu_write_gp0(psx_mod_read_word(guest_address + 4 * i));
    }
    if (width * height > 30) gpu_write_gp1(0x04000002u);
    return 1;
}

}  // extern "C"
