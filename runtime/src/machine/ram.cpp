// Main RAM as the machine sees it: where it is, its size and the mask of its
// mirrors. The bus allocates it and decodes into it (core/memory.cpp).
#include "psx_ram.h"

extern "C" {

uint8_t* g_psx_ram = nullptr;
uint32_t g_psx_ram_mask = PSX_RAM_2MB - 1;
uint32_t g_psx_ram_size = PSX_RAM_2MB;

}  // extern "C"

// The bus's direct loads read the mask through a hidden local name (no GOT
// indirection); an alias lives with the storage it names.
extern "C" uint32_t l_ram_mask __attribute__((alias("g_psx_ram_mask"), visibility("hidden")));
