// What the devices ask of the bus layer above them: whether the CPU is in an
// exception handler and a guest byte as a load reads it (the serial port's
// diagnostics), and whether DMA channel 3 is moving the drive's data (the
// drive's pacing); for the GPU, a guest word as a load reads it, where a
// linked-list word at an address lies (RAM or the mods' GPU arena) and
// whether a span lies in that arena. The bus layer fills the slots
// (core/machine_wiring.cpp); empty, they answer no, 0, no, 0, the RAM word
// and no. Emulation thread only.
#pragma once
#include <cstdint>

extern "C" {

struct PsxDeviceBus {
    int (*in_exception)(void);
    uint32_t (*read_byte)(uint32_t guest_addr);
    int (*cdrom_dma_active)(void);
    uint32_t (*read_word)(uint32_t guest_addr);
    uint32_t (*gpu_dma_resolve)(uint32_t address);
    int (*gpu_dma_contains)(uint32_t address, uint32_t length);
};
extern PsxDeviceBus g_psx_device_bus;

}  // extern "C"
