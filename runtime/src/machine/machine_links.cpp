// The machine core's slots before the bus layer fills them: no device has
// anything due and no one listens. Constant-initialised, so a static
// initialiser that fills them may run in any order.
#include "psx_machine_links.h"

namespace {

uint32_t no_event() { return PSX_NO_EVENT; }
void no_step(uint32_t) {}
uint32_t no_dma_event(uint32_t* polled, uint32_t* idle) {
    *polled = 0;
    *idle = PSX_NO_EVENT;
    return PSX_NO_EVENT;
}
int no_list() { return 0; }
uint32_t no_list_step(uint32_t, uint32_t* polled, uint32_t* idle) { return no_dma_event(polled, idle); }
uint16_t no_register() { return 0; }
void nothing() {}
void no_irq_note(int, int) {}
void no_vblank_note(uint32_t) {}

constexpr PsxSchedDeviceLinks kIdle = {no_event, no_step};

}  // namespace

extern "C" {

PsxMachineLinks g_psx_machine_links = {
    {kIdle, kIdle, kIdle, kIdle, kIdle, kIdle},
    no_dma_event,
    no_list,
    no_list_step,
    no_register,
    nothing,
    nothing,
    nothing,
    no_irq_note,
    no_vblank_note,
};

}  // extern "C"
