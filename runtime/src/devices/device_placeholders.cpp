// Register-level placeholders for the devices whose emulation has not been
// built yet: every register reads 0, writes are dropped, and each access is
// counted so diagnostics can tell a guest that talks to them.
#include "psx_devices.h"

namespace {
struct PlaceholderState {
    uint64_t accesses[PSX_PH_COUNT];
};
PlaceholderState s_ph;

inline void count(int d) { ++s_ph.accesses[d]; }
}  // namespace

extern "C" {

void cdrom_init(void) { s_ph.accesses[PSX_PH_CDROM] = 0; }
uint32_t cdrom_read(uint32_t) { count(PSX_PH_CDROM); return 0; }
void cdrom_write(uint32_t, uint32_t) { count(PSX_PH_CDROM); }
void cdrom_advance(uint32_t) {}
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
// An absent drive always has (empty) data, so a DMA started by the guest ends.
int cdrom_dma_ready(void) { return 1; }
uint32_t cdrom_dma_read(void) { count(PSX_PH_CDROM); return 0; }
int32_t cdrom_get_setloc_lba(void) { return -1; }

void mdec_init(void) { s_ph.accesses[PSX_PH_MDEC] = 0; }
uint32_t mdec_read(uint32_t) { count(PSX_PH_MDEC); return 0; }
void mdec_write(uint32_t, uint32_t) { count(PSX_PH_MDEC); }
// The absent decoder takes and gives zeros at once, so its transfers end.
int mdec_dma_write_ready(void) { return 1; }
int mdec_dma_read_ready(void) { return 1; }
void mdec_dma_write_words(const uint32_t*, uint32_t) { count(PSX_PH_MDEC); }
void mdec_dma_write_word(uint32_t) { count(PSX_PH_MDEC); }
uint32_t mdec_dma_read_word(void) { count(PSX_PH_MDEC); return 0; }
void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_note_out_dma(uint32_t, uint32_t) {}
void mdec_debug_dma_in_end(uint32_t) {}
void mdec_debug_dma_out_end(void) {}

uint64_t psx_placeholder_access_count(int device) {
    return (device >= 0 && device < PSX_PH_COUNT) ? s_ph.accesses[device] : 0;
}

}  // extern "C"
