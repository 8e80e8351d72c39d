/*
 * Connects a session to its menus at start and detaches the in-game provider at its end.
 * menu_session_begin keeps the settings path and load result in s_ms, then hooks disc_changed into
 * the tray, so a disc swap finds both ready. The fallback menu gets its host before its init, and
 * posted values are reset before the provider is attached.
 */
#include "host/menu/menu_session.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "disc/disc_identify.h"
#include "host/menu/disc_tray.h"
#include "host/menu/menu_host.h"
#include "host/menu/osd.h"
#include "host/menu/pause_loops.h"
#include "host/startup/disc_choice.h"
#include "host/startup/pad_handout.h"
#include "present/frame/present.h"
#include "present/frame/openxr_ready.h"
#include "psx_cdrom.h"
#include "common/log.h"

namespace fs = std::filesystem;

namespace {

struct MenuSession {
    fs::path settings_path;
    bool settings_ok = false;
};
MenuSession s_ms;

// The chosen disc is remembered for the next start, never over a file that failed to load.
void disc_changed(void*, int disc, const char* path) {
    // Both checks matter: the start-up load must have succeeded, and the file must still parse
    // now. It is loaded afresh so that saving changes just the disc fields and keeps what else was
    // written since.
    if (s_ms.settings_ok && !s_ms.settings_path.empty()) {
        PSXVantroV4::UserSettings s = PSXVantroV4::load_user_settings(s_ms.settings_path);
        if (!s.parse_failed && s.load_status != PSXVantroV4::UserSettingsLoad::unreadable) {
            s.has_disc_selected = true;
            s.disc_selected = disc;
            if (path) {
                s.has_disc_path = true;
                s.disc_path = path;
            }
            PSXVantroV4::save_user_settings(s_ms.settings_path, s);
        }
    }
    char msg[32];
    std::snprintf(msg, sizeof msg, "Disc %d inserted", disc);
    host_osd_push(msg, 2500);
}

}  // namespace

void menu_session_begin(const MenuSessionInputs& in) {
    host_menu_set_pad_chords(in.pad_chords);
    s_ms.settings_path = in.settings_path;
    s_ms.settings_ok = in.settings_loaded_ok;
    // The drive holds the set's discs since its disc went in.
    if (g_disc_metadata_roster.size() >= 2) {
        PSX_I(MAIN, "disc tray holds %d discs (disc %d mounted)\n", psx_disc_tray_disc_count(),
              psx_disc_tray_mounted_disc());
    }
    psx_disc_tray_reset_session();
    psx_disc_tray_set_host_hook(disc_changed, nullptr);
    psx_runtime_menu_set_host(&kRuntimeMenuHost);
    psx_runtime_menu_init();
    ovl_look_posted_reset();
    // A readiness receipt waits for a start-up load of this session, not an earlier one.
    ++g_openxr_ready_execution_generation;
    ovl_set_settings_path(in.settings_path.string().c_str());
    // Without pads, player 1 gets mode 1 (analog) and both lock arguments are 0. The array has one
    // entry, so index 0 alone is valid.
    const int locked_modes[1] = {in.pads ? in.pads->mode : 1};
    vantro_overlay_setup(in.argv0, in.disc.string().c_str(), in.pads && in.pads->mode_locked,
                         in.pads && in.pads->device_locked, locked_modes);
    if (g_gl_active) host_overlay_gl_install();
}

void menu_session_end(void) { vantro_overlay_teardown(); }
