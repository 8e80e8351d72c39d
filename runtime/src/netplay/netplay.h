// Netplay settings: the record start-up fills from defaults, the environment,
// the command line and the launcher's launch block. This build carries no
// netplay engine; the inert interface it would drive is in psx_netplay.h.
#pragma once
#include <cstdint>
#include <cstring>

#include "psx_netplay.h"

extern "C" {

struct PsxNetplayConfig {
    int32_t enabled;
    int32_t slot;
    int32_t spectator;
    int32_t launch_word;
    int32_t host_spectates;
    int32_t launch_digest_valid;
    uint8_t launch_digest[32];
    int32_t launch_digest_index;
    int32_t slots;
    int32_t launch_seats;
    uint32_t seat_mask;
    int32_t input_player;  // -1 automatic
    int32_t delay;         // input delay, frames
    int32_t prediction;    // prediction window, frames
    int32_t launch_flag_b;
    int32_t launch_flag_c;
    int32_t ice_hub;
    int32_t force_turn;
    int32_t transport;  // 0 automatic, 1 ICE, 2 LAN
    int32_t mode;       // 0 delay-sync lockstep, 1 rollback
    int32_t guest_memcard;
    char content_fingerprint[65];
    uint32_t session_id;
    char bind[64];
    char peer[64];
    int32_t host_profile_required;
};

void psx_netplay_config_defaults(PsxNetplayConfig* cfg);
void psx_netplay_apply_env(PsxNetplayConfig* cfg);
// Puts the emulated pads back into their canonical session state.
uint8_t psx_netplay_release_pads(void);
// PSX_NET_LOBBY_URL when it names an acceptable endpoint, else the built-in one.
const char* psx_lobby_default_url(void);

}  // extern "C"

// An address field keeps at most 63 characters and always ends in a NUL.
inline void psx_netplay_copy_address(char (&dst)[64], const char* src) {
    std::strncpy(dst, src, sizeof dst - 1);
    dst[sizeof dst - 1] = '\0';
}

// True for a lobby URL this build will connect to: an encrypted "wss://" one,
// or a plain "ws://" one whose host is this computer.
bool psx_lobby_url_acceptable(const char* url);
