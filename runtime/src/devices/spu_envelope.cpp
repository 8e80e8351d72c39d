// The flat face of the volume sweep; the envelope and sweep steps themselves
// are inline in spu_envelope.h for the mixer's voice loop.
#include "devices/spu_envelope.h"

extern "C" void sweep_env_step(SpuSweep* sweep, uint16_t reg) {
    if (sweep) spu::sweep_step(*sweep, reg);
}
