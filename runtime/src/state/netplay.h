// Netplay settings and the inert netplay interface: this build carries no
// netplay engine, so every session query answers that netplay is off.
#pragma once
#include <cstdint>
#include <cstring>

extern "C" {

struct PsxNetplayConfig {
    int32_t enabled;
    int32_t local_slot;
    int32_t input_player;
    int32_t input_delay;
    uint32_t session_id;
    char bind[64];
    char peer[64];
};

void psx_netplay_config_defaults(PsxNetplayConfig* cfg);
void psx_netplay_apply_env(PsxNetplayConfig* cfg);
int psx_netplay_active(void);

}  // extern "C"

// An address field keeps at most 63 characters and always ends in a NUL.
inline void psx_netplay_copy_address(char (&dst)[64], const char* src) {
    std::strncpy(dst, src, sizeof dst - 1);
    dst[sizeof dst - 1] = '\0';
}
