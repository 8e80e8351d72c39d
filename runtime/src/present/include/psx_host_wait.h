// Sleeps and the frame pacer's deadline wait (present/frame/host_wait.cpp).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_host_sleep_micros(uint32_t us);
// Capped at 1000000 ms.
void psx_host_sleep_ms(uint32_t ms);
// Waits until the performance-counter deadline (SDL_GetPerformanceCounter
// ticks), at most max_wait ticks: sleeps while more than 300 us remain, wakes
// 200 us early and spins the rest. Returns the ticks waited; 0 when any
// argument is 0 or the deadline has passed.
uint64_t psx_host_wait_until(uint64_t deadline, uint64_t frequency, uint64_t max_wait);
// How long a caller may sleep (us) before spinning, by the same rule.
uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t max_wait);

#ifdef __cplusplus
}
#endif
