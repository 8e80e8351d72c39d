// What the machine core (the clock, the scheduler, the interrupt lines) asks
// of the layers above it: the devices it keeps time for, stepped and asked
// for their next event through these slots, and what it tells the others
// (the field's end to the GPU, the debug recorders' notes, a watched turn
// spoilt). The bus layer fills them from a static initialiser
// (core/machine_wiring.cpp), the recorders their notes
// (debug/traces/debug_core_faces.cpp); an empty slot is a device with
// nothing due.
// Emulation thread only.
#pragma once
#include <cstdint>

#include "psx_clock.h"

extern "C" {

struct PsxSchedDeviceLinks {
    // Cycles from the device's own time to its next event (PSX_NO_EVENT: none).
    uint32_t (*cycles_to_event)(void);
    void (*advance)(uint32_t cycles);
};

struct PsxMachineLinks {
    // Every scheduled device but the controller's own vertical blank.
    PsxSchedDeviceLinks device[PSX_SCHED_DEVICES];
    // The DMA controller's ask: its next event, the devices it polls at every
    // service and the cycles until their steps stop being countdowns alone.
    uint32_t (*dma_ask)(uint32_t* polled, uint32_t* idle);
    // The same for a step of the controller while a GPU list is its one
    // moving channel (dma_list_alone), stepped and asked at once.
    int (*dma_list_alone)(void);
    uint32_t (*dma_list_step)(uint32_t cycles, uint32_t* polled, uint32_t* idle);
    uint16_t (*spu_ctrl)(void);  // the SPU's control register (its interrupt enable)
    void (*vblank)(void);        // the GPU's field tick at each vertical blank
    // A guest-time freeze window's check while time stands still.
    void (*freeze_service_point)(void);
    // The clock was reset: a watched guest turn cannot be taken.
    void (*turn_spoil)(void);
    // The debug recorders' notes (psx_event_hooks.h), behind g_psx_event_interest;
    // the recorders fill these two.
    void (*irq_raised)(int line, int note);
    void (*vblank_note)(uint32_t cycles_to_next);
};
extern PsxMachineLinks g_psx_machine_links;
// Fills the slots with the bus layer's devices and services (before main).
void psx_machine_wire(void);

}  // extern "C"
