// Root counters 0..2 at 0x1F801100..0x1F80112F. Built in runtime/src/core/timers.cpp.
#pragma once
#include <cstdint>

extern "C" {

constexpr uint32_t PSX_TIMERS_BASE = 0x1F801100u;  // counter n at base + 16n: value, mode, target
constexpr uint32_t PSX_TIMER_COUNT = 3;

void timers_init(void);
uint32_t timers_read(uint32_t paddr);
// The cycle before which a read of paddr answers as it does now while
// nothing writes the counters and no event comes (0: the read changes them
// or the answer may change at any time).
uint64_t timers_value_stable_before(uint32_t paddr);
void timers_write(uint32_t paddr, uint32_t value);
void timers_advance(uint32_t cycles);
// Cycles until the next root-counter interrupt under the current I_MASK; all
// ones when none is due or the lines are masked.
uint32_t timers_cycles_to_irq(void);
// The scheduler's face: cycles from the counters' own time to their next
// interrupt-raising event whatever I_MASK says (all ones when none).
uint32_t timers_cycles_to_event(void);

// The three counters as five arrays (state section 5 packs them at offsets 0,
// 6, 18, 24, 36): values; mode words (mode register in bits 0-12, one-shot
// interrupt-raised flag in bit 16, hold count in bits 17-18); targets;
// interrupt words (bit 0 the line level, 1 = no request; bit 1 the counter has
// met the blank that frees sync mode 3); prescaler remainders.
void timers_get_snapshot(uint16_t values[3], uint32_t modes[3], uint16_t targets[3], uint32_t irq_words[3],
                         uint32_t remainders[3]);
// 1 when the arrays describe counters this module can hold.
int timers_snapshot_validate(const uint16_t values[3], const uint32_t modes[3], const uint16_t targets[3],
                             const uint32_t irq_words[3], const uint32_t remainders[3]);
// Restores them; arrays that do not validate change nothing.
void timers_set_snapshot(const uint16_t values[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t irq_words[3], const uint32_t remainders[3]);

// An index above 2 writes nothing; null outputs are skipped. The values are
// as of the counters' own time: the watchdog reads them from its own thread,
// where bringing the devices up to now would race the emulation thread.
void timers_get_debug(uint32_t index, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* fired);

}  // extern "C"
