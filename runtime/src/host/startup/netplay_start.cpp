#include "host/startup/netplay_start.h"

#include <cstdio>
#include <filesystem>

#include "psx_exit_trace.h"
#include "host/input/host_keymap.h"
#include "host/startup/disc_choice.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/start_refusal_path.h"
#include "psx_bios.h"
#include "psx_netplay.h"
#include "psx_resim.h"
#include "netplay/host_caps.h"
#include "netplay/netplay.h"
#include "netplay/netplay_glue.h"
#include "common/log.h"

PSXVantroV4::NetplayDiscExpect g_netplay_disc_expect;

PSXVantroV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& disc) {
    PSXVantroV4::NetplayDiscExpect expect = g_netplay_disc_expect;
    if (g_disc_metadata_roster.empty()) return expect;
    const int32_t k = PSXVantroV4::disc_roster_index(g_disc_metadata_roster, disc);
    if (k >= 0 && size_t(k) < g_disc_netplay_fps.size() && !g_disc_netplay_fps[size_t(k)].empty())
        expect.required_disc_fp = g_disc_netplay_fps[size_t(k)];
    return expect;
}

// The renderer and the native units ask the session through their slot.
[[maybe_unused]] static const bool s_resim_slot = (g_psx_resim_netplay = psx_netplay_is_resimulating, true);

bool session_netplay_start(PsxNetplayConfig& cfg) {
    if (!cfg.enabled) return true;
    const uint32_t seq = s_player_message_seq;
    char why[256];
    const char* text = nullptr;
    if (!psx_install_required_host_profile(&cfg, PSX_HOST_BACKEND_B, psx_bios_active(), 0, 0, why, sizeof why)) {
        PSX_E(MAIN, "netplay refused: %s\n", why);
        // Without the netplay library that is the reason every start fails, so the player hears it.
        text = netplay_start_failure(-1, cfg);
    } else if (const int code = psx_netplay_start(&cfg); code < 0) {
        text = netplay_start_failure(code, cfg);
        PSX_E(MAIN, "netplay refused: %s\n", text);
    }
    if (!text) return true;
    refuse_start_key("netplay_start", text, seq);
    psx_crash_trace_set_exit_origin("netplay_host_profile_start_failed");
    return false;
}

void load_host_keymap(const char* argv0) {
    // Only beside the executable: a config.ini in whatever folder the program
    // was started from is some other program's, or nobody's. Anything else
    // with the name (a FIFO, a folder) is named by the reader and not read.
    host_keymap_load((exe_dir_from_argv(argv0) / "config.ini").string().c_str());
}
