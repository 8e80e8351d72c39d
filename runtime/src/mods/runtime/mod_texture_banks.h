// Texture banks for modules: numbered host images of 16-bit texels, the
// packet memory their drawing packets live in, and what the GPU decoder and
// the renderer ask of them. Emulation thread only.
#pragma once
#include <cstdint>

#include "psx_texture_banks.h"

extern "C" {

// Produces a missing bank (the number in the key's low 16 bits), expected to
// define it with psx_mod_define_texture_bank.
typedef void (*ModTextureBankResolver)(uint64_t key, int32_t* width, int32_t* height);

// 0 while a resolver or a render pass runs (nothing changed), else 1.
int mod_texture_banks_reset_session(void);
int mod_texture_banks_begin_session(int restarting);
// 1 when the bank holds exactly these texels afterwards: a defined bank is
// never redefined with other content.
int psx_mod_define_texture_bank(uint32_t number, uint32_t width, uint32_t height, const uint16_t* texels);
int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count);
void psx_mod_set_texture_bank_batching(int on);
void psx_mod_set_texture_bank_resolver(ModTextureBankResolver resolver);
// Guest address of a new packet area in the GPU DMA memory, or 0.
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t size, uint32_t alignment);

// What the GPU decoder asks of the banks: the bank a shaded textured
// triangle packet names, or 0 for an ordinary one.
uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, int word_count);
// 1 when a valid trailer of precise positions and weights follows the packet.
int mod_texture_packet_precision(uint32_t address, float weights[3], float positions[6]);

const uint16_t* mod_texture_bank_pixels(uint64_t key, int32_t* width, int32_t* height);
// Bytes held by all banks together.
int64_t mod_texture_bank_bytes(void);
}
