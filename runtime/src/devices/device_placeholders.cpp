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

void spu_init(void) { s_ph.accesses[PSX_PH_SPU] = 0; }
uint32_t spu_read(uint32_t) { count(PSX_PH_SPU); return 0; }
void spu_write(uint32_t, uint32_t) { count(PSX_PH_SPU); }
void spu_dma_write(uint32_t) { count(PSX_PH_SPU); }
uint32_t spu_dma_read(void) { count(PSX_PH_SPU); return 0; }

void mdec_init(void) { s_ph.accesses[PSX_PH_MDEC] = 0; }
uint32_t mdec_read(uint32_t) { count(PSX_PH_MDEC); return 0; }
void mdec_write(uint32_t, uint32_t) { count(PSX_PH_MDEC); }

void sio_init(void) { s_ph.accesses[PSX_PH_SIO] = 0; }
uint32_t sio_read(uint32_t, int) { count(PSX_PH_SIO); return 0; }
void sio_write(uint32_t, uint32_t, int) { count(PSX_PH_SIO); }
void sio_tick(int) {}
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }

uint64_t psx_placeholder_access_count(int device) {
    return (device >= 0 && device < PSX_PH_COUNT) ? s_ph.accesses[device] : 0;
}

}  // extern "C"
