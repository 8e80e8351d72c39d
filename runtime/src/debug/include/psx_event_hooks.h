// What the machine core tells the debug recorders about interrupts, DMA,
// the vertical blank, root counters and thread switches; the call sites test
// the interest word (psx_event_interest.h) first. Emulation thread only.
#pragma once
#include <cstdint>

#include "psx_event_interest.h"

struct CPUState;

extern "C" {

// The parity trace records thread switches while armed.
extern int g_parity_trace_armed;

void psx_event_ring_enable(int on);
// A device raised interrupt line (the vertical blank comes through psx_event_vblank).
void psx_event_irq_raised(int line, int note);
// The scheduled vertical blank fires; the next one is due `cycles_to_next` later.
void psx_event_vblank(uint32_t cycles_to_next);
// The interrupt check: the status seen, a delivery held back (reason 1 SR
// disabled, 2 handler returning, 3 GTE command at the resume PC, 4 guest
// time frozen), a delivery about to be taken.
void psx_event_irq_check(void);
void psx_event_irq_gate(int reason);
void psx_event_irq_deliver(uint32_t resume_pc);
// The guest acknowledged these lines by writing I_STAT.
void psx_event_istat_ack(uint32_t lines);
// DMA: 'S' start, 'C' completion, 'D' a completion scheduled `value` cycles
// ahead or a transfer carried on asynchronously.
void psx_event_dma(char kind, int channel, uint32_t words, uint32_t chcr, uint32_t value);
// A root counter's mode was written; its count restarts from 0.
void psx_event_timer_mode(int counter, uint32_t target);
// A system call switches to the thread whose control block is at next_tcb.
void psx_event_thread_switch(const CPUState* cpu, uint32_t next_tcb);

}  // extern "C"
