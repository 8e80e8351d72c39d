// The netplay steps of a session start: installing the host simulation
// profile, reporting a start that failed, the soft end of a match and the
// settlement check before the guest runs. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct PsxNetplayConfig;
struct PsxBiosBackend;

// The player text of the last exit reason, or null.
extern const char* g_netplay_exit_reason_text;
extern bool g_netplay_from_lobby;

// The request handed to the title's host-profile callback.
struct HostProfileRequest {
    uint32_t cpu_arch;
    uint32_t features_known;
    uint64_t features;
    uint32_t compiled_backends;
    uint32_t available_backends;
    uint32_t fp_contract;
    uint32_t word_a;  // 1
    uint32_t word_b;  // 1
    uint32_t direct_loopback_scope;
    const uint8_t* exe_sha256;
    const char* empty;
    const char* bios_image_id;
    uint32_t bios_wordsum;
    uint32_t zero;
    int32_t slots;
    int32_t launch_seats;
    uint32_t seat_mask;
    int32_t mode;
    int32_t loading;
    uint32_t caller_a;
    uint32_t caller_b;
    uint32_t aspect;
    int32_t spectator;
};

// The variable read as an unsigned number (decimal, 0x hex, leading-zero octal), else fallback.
uint64_t netplay_env_number(const char* name, uint64_t fallback);

// True when netplay is not asked for or the profile is installed; else the
// refusal's text is in message.
bool psx_install_required_host_profile(PsxNetplayConfig* cfg, uint32_t allowed_backends, const PsxBiosBackend* bios,
                                       uint32_t caller_a, uint32_t caller_b, char* message, size_t size);

// Builds, logs and returns the player text for a failed start.
const char* netplay_start_failure(int code, const PsxNetplayConfig& cfg);

// 1 when the host profile settled before any guest code ran; else the text says why.
int psx_log_required_host_profile_settled(uint64_t cycles, uint32_t sim_tick, char* message, size_t size);

// Ends a match without a crash: back to the lobby, or the orderly exit.
void netplay_soft_exit(const char* reason);
// The orderly exit the soft exit ends with (the session's; std::exit until set).
void netplay_set_exit_hook(void (*hook)(int status));

// The title's local viewport of a netplay match: 1 a viewport of the local
// player; its aspect as the mod chose it, 0 none, 1 16:9, 2 21:9, 3 16:9
// widening up to 21:9, 4 21:9 when the display is 21:9, else 16:9.
extern int32_t g_netplay_local_viewport, g_netplay_local_viewport_aspect;
// Set while a netplay host presents without vsync; the match's end clears it.
extern uint8_t g_netplay_vsync_forced_off;
