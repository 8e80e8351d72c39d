// The devices' slots before the bus layer fills them (psx_device_bus.h).
// Constant-initialised, so a static initialiser that fills them may run in
// any order.
#include "psx_device_bus.h"
#include "psx_ram.h"

namespace {

int no(void) { return 0; }
uint32_t no_byte(uint32_t) { return 0; }
uint32_t ram_word(uint32_t address) { return address & g_psx_ram_mask & 0x7FFFFCu; }
int no_span(uint32_t, uint32_t) { return 0; }

}  // namespace

extern "C" {

PsxDeviceBus g_psx_device_bus = {no, no_byte, no, no_byte, ram_word, no_span};

}  // extern "C"
