#include "state/netplay.h"

#include <cstdlib>
#include <cstring>

namespace {

// The variable's text when it is set and not empty.
const char* env_text(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

}  // namespace

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->input_player = -1;  // automatic
    cfg->input_delay = 2;
    cfg->session_id = 1;
    psx_netplay_copy_address(cfg->bind, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    if (const char* v = env_text("PSX_NETPLAY"); v && v[0] != '0') cfg->enabled = 1;
    if (const char* v = env_text("PSX_NET_SLOT")) cfg->local_slot = std::atoi(v);
    if (const char* v = env_text("PSX_NET_INPUT_PLAYER")) cfg->input_player = std::atoi(v);
    if (const char* v = env_text("PSX_NET_DELAY")) cfg->input_delay = std::atoi(v);
    if (const char* v = env_text("PSX_NET_SESSION_ID")) cfg->session_id = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    if (const char* v = env_text("PSX_NET_BIND")) psx_netplay_copy_address(cfg->bind, v);
    if (const char* v = env_text("PSX_NET_PEER")) psx_netplay_copy_address(cfg->peer, v);
}

int psx_netplay_active(void) { return 0; }

}  // extern "C"
