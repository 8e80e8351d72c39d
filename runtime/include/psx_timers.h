// Root counters 0..2 at 0x1F801100..0x1F80112F. Built in runtime/src/core/timers.cpp.
#pragma once
#include <cstdint>

extern "C" {

void timers_init(void);
uint32_t timers_read(uint32_t paddr);
void timers_write(uint32_t paddr, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(void);   // all ones = no event

}  // extern "C"
