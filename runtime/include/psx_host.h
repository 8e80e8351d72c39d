// Host layer: monotonic clock, sleeps and the frame pacer's deadline wait,
// fibers of the guest thread scheduler, host processor and floating-point
// identity, the session nonce, the game-mode decision, the digest of the
// running executable and the environment's diagnostic switches.
// The millisecond clock is built in runtime/src/platform/plat_time.cpp; the
// processor, floating-point and executable identity, which only netplay's
// host profile asks for, in runtime/src/netplay/host_facts.cpp.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "common/env_registry.h"

#ifdef __cplusplus
extern "C" {
#endif

uint64_t psx_host_mono_ms(void);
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
// -1: this build selects no idle-wait family.
int psx_build_idle_wait_configure(void);

typedef struct PsxHostCpu {
    uint32_t cpu_arch;        // 2 = x86-64
    uint32_t features_known;  // 1 when the bits below were detected
    uint64_t features;        // PsxHostCpuFeature bits
} PsxHostCpu;

enum PsxHostCpuFeature {
    PSX_CPU_SSE2 = 1u << 0,
    PSX_CPU_SSE3 = 1u << 1,
    PSX_CPU_SSE41 = 1u << 2,
    PSX_CPU_SSE42 = 1u << 3,
    PSX_CPU_AVX = 1u << 4,
    PSX_CPU_AVX2 = 1u << 5,
    PSX_CPU_AVX512F = 1u << 6,
    PSX_CPU_NEON = 1u << 7,
    PSX_CPU_ALTIVEC = 1u << 8,
    PSX_CPU_LSX = 1u << 9,
    PSX_CPU_LASX = 1u << 10,
};

void psx_host_cpu_unknown(PsxHostCpu* out);
void psx_host_cpu_detect_sdl3(PsxHostCpu* out);
// 2: the one simulation backend this build is compiled with.
int psx_host_compiled_backend(void);

// Round to nearest and MXCSR 0x1F80 (exception flags ignored).
bool psx_host_fp_environment_is_default(void);
// Installs the default environment, then reports psx_host_fp_environment_is_default.
bool psx_host_fp_environment_set_default(void);

// 2 when the floating-point environment is canonical, else 0.
int psx_host_fp_environment_contract(void);
// 16 random bytes; 0 on failure or when all sixteen came out zero.
int psx_host_session_nonce(uint8_t out[16]);

typedef struct PsxGameModeEnv {
    const char* game_mode;          // PSX_GAME_MODE
    const char* current_desktop;    // XDG_CURRENT_DESKTOP
    const char* gamescope_display;  // GAMESCOPE_WAYLAND_DISPLAY
    const char* steam_gamepad_ui;   // SteamGamepadUI
    int32_t cli_choice;             // 1 --game-mode, 0 --no-game-mode, negative neither
} PsxGameModeEnv;

// The reason text is stored only when reason is non-null.
bool psx_game_mode_detect(const PsxGameModeEnv* env, const char** reason);

// SHA-256 of the running executable's file, computed once; 1/0.
int psx_running_executable_sha256(uint8_t out[32]);

// 1 when the environment variable is set and its text starts with '1' (the
// form of the diagnostic switches, PSX_IRQ_TRACE=1); 0 otherwise.
static inline int psx_env_flag(const char* name) {
    const char* e = psx_env_get(name);
    return e && e[0] == '1';
}

#ifdef __cplusplus
}
#endif
