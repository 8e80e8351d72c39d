// The CD-ROM controller: registers 0x1F801800..3, interrupt line 2, DMA
// channel 3, the read stream with XA-ADPCM and CD audio, and its
// machine-state section. The register and scheduler faces shared with the
// bus are in psx_devices.h; the host's load policy, the disc roster and the
// diagnostics have faces of their own (psx_cdrom_loads.h, psx_cdrom_discs.h,
// psx_cdrom_debug.h). Built in runtime/src/devices/cdrom_*.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_devices.h"

extern "C" {

// --- registers, commands, interrupts -------------------------------------
uint32_t cdrom_cycles_to_internal_event(void);  // at least 1; all ones = none
void cdrom_tick(void);                          // cdrom_advance(33868)
int cdrom_has_disc(void);
void cdrom_set_disc_scex(const char* text);  // 4 bytes answered by GetID

// --- read stream ---------------------------------------------------------
uint32_t cdrom_dma_sector_word_count(void);

// --- machine-state section ---------------------------------------------
constexpr uint32_t CDROM_SNAPSHOT_BYTES = 23765;
uint32_t cdrom_snapshot_bytes(void);
void cdrom_snapshot_write(uint8_t* buffer);
int cdrom_snapshot_validate(const uint8_t* data, uint32_t size);
int cdrom_snapshot_read(const uint8_t* data, uint32_t size);
void cdrom_resync_deadlines_after_restore(void);

// --- neighbours (a weak default in the controller, overridden by its owner)
// The host frame counter (one per guest vertical blank).
uint64_t psx_cdrom_host_frame(void);

}  // extern "C"

// The image mounted in the drive (tray state aside), null when none.
namespace vantro_image {
class ImageReader;
}
vantro_image::ImageReader* cdrom_mounted_image();
