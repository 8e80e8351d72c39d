// Monotonic time and sleeps on POSIX.
#pragma once
#include <cstdint>

// CLOCK_MONOTONIC in nanoseconds.
uint64_t plat_time_mono_ns();
// Sleeps until the CLOCK_MONOTONIC deadline; a signal does not shorten it.
void plat_time_sleep_until_ns(uint64_t deadline_ns);
// Lowers the calling thread's timer slack to 1 ns (the default is 50 us),
// so short sleeps of the frame pacer wake on time.
void plat_time_lower_timer_slack();
