// The interrupt lines, I_STAT and I_MASK, the vertical blank's schedule and
// the counters of raised and delivered lines (machine/interrupts.cpp).
#pragma once
#include <cstdint>

extern "C" {

enum PsxIrqLine {
    PSX_IRQ_VBLANK = 0,
    PSX_IRQ_GPU = 1,
    PSX_IRQ_CDROM = 2,
    PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4,
    PSX_IRQ_TIMER1 = 5,
    PSX_IRQ_TIMER2 = 6,
    PSX_IRQ_SIO0 = 7,
    PSX_IRQ_SIO1 = 8,
    PSX_IRQ_SPU = 9,
    PSX_IRQ_LIGHTPEN = 10,
    PSX_IRQ_LINES = 11,
};
constexpr uint32_t PSX_IRQ_LINE_MASK = 0x7FFu;
constexpr uint32_t PSX_I_STAT_ADDR = 0x1F801070u;
constexpr uint32_t PSX_I_MASK_ADDR = 0x1F801074u;

extern uint32_t i_stat;
extern uint32_t i_mask;
extern __attribute__((visibility("hidden"))) uint64_t g_vblank_raise_count;
extern uint64_t g_vblank_deliver_count;
extern uint64_t g_vblank_ack_count;
extern uint64_t g_irq_deliver_count;

// The lines, the counters and the blank's count at power-on; interrupts_init
// also clears what the register face keeps.
void interrupts_reset_lines(void);

// The scheduled events: the vertical blank (IRQ 0 and gpu_vblank_tick) once
// per g_psx_vblank_cycles.
void interrupts_advance(uint32_t cycles);
// Cycles from now to the next vertical blank (0 when it is due).
uint32_t interrupts_cycles_to_vblank(void);
// The scheduler's face: the same from the controller's own time.
uint32_t interrupts_cycles_to_event(void);
uint32_t interrupts_get_cycles_since_vblank(void);
// The same without bringing the controller up to now when no vertical blank
// lies between its own time and now (the value is what the sync would give).
uint32_t interrupts_peek_cycles_since_vblank(void);
// After a state load: Cause IP2 from the restored registers, devices serviced
// at the next charge.
void interrupts_resync_after_restore(void);
void interrupts_set_cycles_since_vblank(uint32_t cycles);

void psx_irq_raise(int line, int note);
void psx_irq_clear(int line);
void psx_irq_set_cause_ptr(uint32_t* cause);
void psx_irq_refresh_cause_ip2(void);

// State section 4: I_STAT, I_MASK, cycles since the vertical blank (12 bytes; 8 accepted).
// Bits outside the lines or a count past a frame are refused; a refused
// payload changes nothing.
uint32_t interrupts_snapshot_bytes(void);
void interrupts_snapshot_write(uint8_t* dst);
int interrupts_snapshot_validate(const uint8_t* data, uint32_t len);
int interrupts_snapshot_read(const uint8_t* data, uint32_t len);

}  // extern "C"
