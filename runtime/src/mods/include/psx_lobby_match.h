// What a netplay lobby match carries of the host's mod plan: the mods fill
// and check it, the netplay layer hands it out.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One package of the host's mod plan: its id, version and feature-list text.
typedef struct PsxLobbyModEntry {
    char package_id[96];
    char version[96];
    char features[392];
} PsxLobbyModEntry;
// The lobby's match capabilities; this build only ever hands out a zeroed one.
typedef struct PsxLobbyMatchCaps {
    uint32_t version;
    uint32_t flags;
    char ruleset[32];
    char game_version[64];
    int32_t valid;  // non-zero when a lobby match is set up
    int32_t aspect_num, aspect_den;
    char mod_plan_fp[72];
    int32_t mod_count;  // used entries of mods
    PsxLobbyModEntry mods[12];
} PsxLobbyMatchCaps;

#ifdef __cplusplus
}
#endif
