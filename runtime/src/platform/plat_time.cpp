#include "platform/plat_time.h"

#include "psx_host_clock.h"

#include <cerrno>
#include <ctime>

#include <sys/prctl.h>

uint64_t plat_time_mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

void plat_time_sleep_until_ns(uint64_t deadline_ns) {
    timespec ts;
    ts.tv_sec = time_t(deadline_ns / 1000000000ull);
    ts.tv_nsec = long(deadline_ns % 1000000000ull);
    // An absolute deadline makes the retry after EINTR exact.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

void plat_time_lower_timer_slack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

// The host's millisecond clock, kept here so every layer reads it without the host.
extern "C" uint64_t psx_host_mono_ms(void) { return plat_time_mono_ns() / 1000000ull; }
