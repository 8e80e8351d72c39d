#include "psx_machine.h"

#include "psx_cdrom.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_memory.h"
#include "psx_sio.h"
#include "psx_spu.h"
#include "psx_timers.h"

extern "C" void psx_machine_power_on(void) {
    // The devices take their clocks from the cycle count as they start (the
    // GPU is busy until "now"): start them at cycle 0, not at the last run's end.
    psx_cycles_reset_for_boot();
    memory_init();
    interrupts_init();
    dma_init();
    timers_init();
    gpu_init();
    cdrom_init();
    spu_init();
    mdec_init();
    sio_init();
    psx_cycles_reset_for_boot();
    dirty_ram_reset();
    psx_scheduler_clear_stop();
}
