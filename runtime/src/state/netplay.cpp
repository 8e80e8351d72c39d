#include "state/netplay.h"

#include <cstring>

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->input_player = 1;
}

// Without an engine there is nothing the environment could switch on.
void psx_netplay_apply_env(PsxNetplayConfig*) {}

int psx_netplay_active(void) { return 0; }

}  // extern "C"
