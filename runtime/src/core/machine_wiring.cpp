// The bus layer wires the devices into the machine core's scheduler and
// hands it the calls it makes upward (psx_machine_links.h). The scheduler
// asks each device through these slots; the program names this unit at link
// time so that every device it wires comes with it.
#include <algorithm>

// One program: the machine's globals and services are addressed directly,
// not through the position-independent code's table.
#pragma GCC visibility push(hidden)
#include "psx_cdrom.h"
#include "psx_device_bus.h"
#include "psx_devices.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_machine_links.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "psx_render_pass.h"
#include "psx_spu.h"
#include "psx_timers.h"
#include "psx_turn_skip.h"
#pragma GCC visibility pop

namespace {

constexpr uint32_t CDROM_FULL_MASK = 0xFFu;

// An I_STAT read must see a masked line raised on its cycle too: every line counts.
uint32_t sio_next_event() { return sio_cycles_to_irq(0xFFFFFFFFu); }
// The drive's own deadlines too (a speed-up hold ending, a sector due while
// its interrupt waits): it is stepped when its state moves.
uint32_t cdrom_next_event() { return std::min(cdrom_cycles_to_irq(CDROM_FULL_MASK), cdrom_cycles_to_internal_event()); }

struct Wiring {
    Wiring() { psx_machine_wire(); }
};
Wiring s_wiring;

}  // namespace

extern "C" void psx_machine_wire(void) {
    PsxMachineLinks& l = g_psx_machine_links;
    l.device[PSX_SCHED_SIO] = {sio_next_event, sio_advance};
    l.device[PSX_SCHED_CDROM] = {cdrom_next_event, cdrom_advance};
    l.device[PSX_SCHED_DMA] = {dma_cycles_to_event, dma_advance};
    l.device[PSX_SCHED_TIMERS] = {timers_cycles_to_event, timers_advance};
    l.device[PSX_SCHED_SPU] = {spu_cycles_to_irq, spu_advance};
    l.dma_ask = dma_sched_ask;
    l.dma_list_alone = dma_list_alone;
    l.dma_list_step = dma_list_step;
    l.spu_ctrl = spu_ctrl_read;
    l.vblank = gpu_vblank_tick;
    l.freeze_service_point = psx_cycle_freeze_service_point;
    l.turn_spoil = psx_turn_spoil;
    g_psx_device_bus = {psx_get_in_exception,
                        psx_read_byte,
                        dma_cdrom_transfer_active,
                        psx_read_word,
                        psx_mod_gpu_dma_resolve_address,
                        psx_mod_gpu_dma_memory_contains};
}
