// The host's sleeps and the frame pacer's deadline wait: a sleep for the
// bulk of the wait, then a spin on the performance counter for the rest.
#include "psx_host_wait.h"

#include <SDL.h>

#include "platform/plat_time.h"

namespace {

// The deadline wait sleeps only while more than this remains ...
constexpr uint64_t kSpinThresholdUs = 300;
// ... and wakes this much early, spinning on the counter for the rest.
constexpr uint64_t kEarlyWakeUs = 200;
constexpr uint32_t kSleepMsCap = 1000000;

// Microseconds of `remaining` ticks, as the pacer computes them (double, truncated).
uint64_t host_ticks_to_us(uint64_t remaining, uint64_t frequency) {
    return static_cast<uint64_t>(static_cast<double>(remaining) * 1000000.0 / static_cast<double>(frequency));
}

uint64_t host_wait_remaining(uint64_t now, uint64_t end, uint64_t frequency, uint64_t max_wait) {
    uint64_t r = end - now;
    if (r > max_wait) r = max_wait;
    if (r > frequency) r = frequency;  // each sleep is capped at one second
    return r;
}

}  // namespace

extern "C" void psx_host_sleep_micros(uint32_t us) {
    if (us == 0) return;
    plat_time_sleep_until_ns(plat_time_mono_ns() + uint64_t(us) * 1000ull);
}

extern "C" void psx_host_sleep_ms(uint32_t ms) {
    if (ms == 0) return;
    if (ms > kSleepMsCap) ms = kSleepMsCap;
    psx_host_sleep_micros(ms * 1000u);
}

extern "C" uint64_t psx_host_wait_until(uint64_t deadline, uint64_t frequency, uint64_t max_wait) {
    if (deadline == 0 || frequency == 0 || max_wait == 0) return 0;
    thread_local bool t_slack_lowered = false;
    if (!t_slack_lowered) {
        plat_time_lower_timer_slack();
        t_slack_lowered = true;
    }
    uint64_t start = SDL_GetPerformanceCounter();
    if (start >= deadline) return 0;
    uint64_t end = deadline - start > max_wait ? start + max_wait : deadline;
    uint64_t now = start;
    while (now < end) {
        uint64_t us = host_ticks_to_us(host_wait_remaining(now, end, frequency, max_wait), frequency);
        if (us > kSpinThresholdUs) psx_host_sleep_micros(static_cast<uint32_t>(us - kEarlyWakeUs));
        now = SDL_GetPerformanceCounter();
    }
    return now - start;
}

extern "C" uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t max_wait) {
    if (now >= deadline || frequency == 0 || max_wait == 0) return 0;
    uint64_t us = host_ticks_to_us(host_wait_remaining(now, deadline, frequency, max_wait), frequency);
    return us > kSpinThresholdUs ? static_cast<uint32_t>(us - kEarlyWakeUs) : 0;
}
