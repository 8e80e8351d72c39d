#include "psx_host.h"

#include <cstring>

#include <SDL.h>

#include "platform/plat_random.h"
#include "platform/plat_time.h"
#include "psx_irq.h"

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

extern "C" int psx_build_idle_wait_configure(void) { return -1; }

extern "C" int psx_host_session_nonce(uint8_t out[16]) {
    if (!out) return 0;
    uint8_t buf[16];
    if (!plat_random_fill(buf, sizeof buf)) return 0;
    static const uint8_t kZero[16] = {};
    if (std::memcmp(buf, kZero, sizeof buf) == 0) return 0;
    std::memcpy(out, buf, sizeof buf);
    return 1;
}

extern "C" bool psx_game_mode_detect(const PsxGameModeEnv* env, const char** reason) {
    const char* why;
    bool on;
    if (!env) {
        on = false;
        why = "no environment";
    } else if (env->cli_choice >= 0) {
        on = env->cli_choice != 0;
        why = on ? "--game-mode" : "--no-game-mode";
    } else if (env->game_mode && *env->game_mode) {
        on = std::strcmp(env->game_mode, "0") != 0;
        why = "PSX_GAME_MODE";
    } else if ((env->current_desktop && std::strstr(env->current_desktop, "gamescope")) ||
               (env->gamescope_display && *env->gamescope_display)) {
        on = true;
        why = "gamescope session";
    } else if (env->steam_gamepad_ui && std::strcmp(env->steam_gamepad_ui, "1") == 0) {
        on = true;
        why = "Steam gamepad session";
    } else {
        on = false;
        why = "desktop";
    }
    if (reason) *reason = why;
    return on;
}
