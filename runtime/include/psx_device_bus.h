// What the devices ask of the bus layer above them: whether the CPU is in an
// exception handler and a guest byte as a load reads it (the serial port's
// diagnostics), and whether DMA channel 3 is moving the drive's data (the
// drive's pacing). The bus layer fills the slots (core/machine_wiring.cpp);
// empty, they answer no, 0 and no. Emulation thread only.
#pragma once
#include <cstdint>

extern "C" {

struct PsxDeviceBus {
    int (*in_exception)(void);
    uint32_t (*read_byte)(uint32_t guest_addr);
    int (*cdrom_dma_active)(void);
};
extern PsxDeviceBus g_psx_device_bus;

}  // extern "C"
