// Whether the local mouse may act this frame: only while the player's own
// input reaches the guest, never while a replay, the debug server, netplay,
// the self-check, a render pass, a menu or the state-load guard holds it.
#include <cstdint>

#include "psx_debug_server.h"
#include "host/input/local_mouse.h"
#include "host/input/pad_sampler.h"
#include "host/menu/hotkeys.h"
#include "present/frame/session_services.h"
#include "host/startup/start_refusal_path.h"
#include "psx_netplay.h"
#include "psx_render_pass.h"
#include "state/replay_session.h"
#include "state/rewind.h"
#include "state/selfcheck.h"

namespace {

constexpr int kLiveFlags = 11;

// Live when every flag of the record is clear.
bool pad_ext_live(const uint32_t* flags) {
    if (!flags) return false;
    for (int i = 0; i < kLiveFlags; ++i)
        if (flags[i]) return false;
    return true;
}

}  // namespace

bool local_mouse_live(int override_word) {
    const uint32_t state = replay_session_state();
    if (state == 3 || state == 4) return false;
    uint8_t axes[4];
    const uint32_t flags[kLiveFlags] = {
        uint32_t(override_word >= 0 || debug_server_get_axis_override(axes) != 0),
        uint32_t(g_headless != 0),
        uint32_t(psx_netplay_active() != 0),
        uint32_t(psx_netplay_is_resimulating() != 0),
        uint32_t(psx_selfcheck_input_locked() != 0),
        uint32_t(psx_selfcheck_resim_active() != 0),
        uint32_t(g_psx_render_pass_active != 0),
        uint32_t(savestate_menu_open != 0),
        uint32_t(psx_rewind_is_open() != 0),
        uint32_t(savestate_input_guard_active() != 0),
        uint32_t(psx_host_ui_capture_active() != 0),
    };
    return pad_ext_live(flags);
}
