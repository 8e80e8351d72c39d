#include "psx_host.h"

#include <cfenv>
#include <cstring>
#include <mutex>
#include <xmmintrin.h>

#include <SDL.h>

#include "platform/plat_path.h"
#include "platform/plat_random.h"
#include "platform/plat_time.h"
#include "psx_digest.h"
#include "psx_irq.h"

namespace {

// The deadline wait sleeps only while more than this remains ...
constexpr uint64_t kSpinThresholdUs = 300;
// ... and wakes this much early, spinning on the counter for the rest.
constexpr uint64_t kEarlyWakeUs = 200;
constexpr uint32_t kSleepMsCap = 1000000;

// MXCSR: all exceptions masked, round to nearest, FTZ and DAZ off.
constexpr unsigned kMxcsrDefault = 0x1F80;
// Everything but the six sticky exception flags.
constexpr unsigned kMxcsrControlMask = 0xFFC0;

constexpr uint32_t kCpuArchX86_64 = 2;
constexpr int kBackendNative = 2;
constexpr int kFpContractX86_64 = 2;

struct HostExeDigest {
    std::once_flag once;
    bool valid = false;
    uint8_t digest[32] = {};
};
HostExeDigest s_exe_digest;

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

extern "C" uint64_t psx_host_mono_ms(void) { return plat_time_mono_ns() / 1000000ull; }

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

extern "C" void psx_host_cpu_unknown(PsxHostCpu* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->cpu_arch = kCpuArchX86_64;
}

extern "C" void psx_host_cpu_detect_sdl3(PsxHostCpu* out) {
    if (!out) return;
    psx_host_cpu_unknown(out);
    out->features_known = 1;
    const struct {
        SDL_bool (*query)(void);
        uint64_t bit;
    } kQueries[] = {
        {SDL_HasSSE2, PSX_CPU_SSE2},       {SDL_HasSSE3, PSX_CPU_SSE3}, {SDL_HasSSE41, PSX_CPU_SSE41},
        {SDL_HasSSE42, PSX_CPU_SSE42},     {SDL_HasAVX, PSX_CPU_AVX},   {SDL_HasAVX2, PSX_CPU_AVX2},
        {SDL_HasAVX512F, PSX_CPU_AVX512F}, {SDL_HasNEON, PSX_CPU_NEON}, {SDL_HasAltiVec, PSX_CPU_ALTIVEC},
        {SDL_HasLSX, PSX_CPU_LSX},         {SDL_HasLASX, PSX_CPU_LASX},
    };
    for (const auto& q : kQueries)
        if (q.query()) out->features |= q.bit;
}

extern "C" int psx_host_compiled_backend(void) { return kBackendNative; }

extern "C" bool psx_host_fp_environment_is_default(void) {
    return std::fegetround() == FE_TONEAREST && (_mm_getcsr() & kMxcsrControlMask) == kMxcsrDefault;
}

extern "C" bool psx_host_fp_environment_set_default(void) {
    if (std::fesetenv(FE_DFL_ENV) != 0) return false;
    _mm_setcsr((_mm_getcsr() & ~kMxcsrControlMask) | kMxcsrDefault);
    return psx_host_fp_environment_is_default();
}

extern "C" int psx_host_fp_environment_contract(void) {
    return psx_host_fp_environment_is_default() ? kFpContractX86_64 : 0;
}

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

extern "C" int psx_running_executable_sha256(uint8_t out[32]) {
    if (!out) return 0;
    try {
        std::call_once(s_exe_digest.once, [] {
            s_exe_digest.valid = psx_sha256_file(plat_path_running_image(), s_exe_digest.digest) == 0;
        });
    } catch (...) { return 0; }
    if (!s_exe_digest.valid) return 0;
    std::memcpy(out, s_exe_digest.digest, 32);
    return 1;
}
