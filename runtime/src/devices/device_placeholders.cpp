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

void spu_init(void) { s_ph.accesses[PSX_PH_SPU] = 0; }
uint32_t spu_read(uint32_t) { count(PSX_PH_SPU); return 0; }
void spu_write(uint32_t, uint32_t) { count(PSX_PH_SPU); }
void spu_dma_write(uint32_t) { count(PSX_PH_SPU); }

// CD audio input: the newest frames are kept for tests to read back.
namespace {
constexpr uint32_t CD_RING = 1u << 17;
uint32_t s_cd_ring[CD_RING];
uint64_t s_cd_head = 0, s_cd_tail = 0;
}  // namespace

void spu_cd_audio_push(const uint32_t* frames, uint32_t count) {
    for (uint32_t i = 0; frames && i < count; ++i) s_cd_ring[s_cd_head++ % CD_RING] = frames[i];
    if (s_cd_head - s_cd_tail > CD_RING) s_cd_tail = s_cd_head - CD_RING;
}

void spu_cd_audio_reset(void) { s_cd_tail = s_cd_head; }

uint32_t spu_cd_audio_test_take(uint32_t* out, uint32_t max) {
    uint32_t n = 0;
    while (out && n < max && s_cd_tail < s_cd_head) out[n++] = s_cd_ring[s_cd_tail++ % CD_RING];
    return n;
}
uint32_t spu_dma_read(void) { count(PSX_PH_SPU); return 0; }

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
