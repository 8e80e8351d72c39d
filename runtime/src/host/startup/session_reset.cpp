#include "host/startup/session_reset.h"

#include <cstdio>

#include "gl/gl_render_pass.h"
#include "host/input/local_mouse.h"
#include "host/input/mod_input.h"
#include "host/input/psx_keybinds.h"
#include "host/session_mod_setters.h"
#include "host/startup/title_handout.h"
#include "mods/runtime/mod_texture_banks.h"
#include "host/frame/host_frame_load.h"
#include "present/frame/present.h"
#include "mods/runtime/mod_runtime.h"
#include "psx_audio.h"
#include "psx_clock.h"
#include "psx_cycle_scale.h"
#include "psx_gpu_precision.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "psx_pgxp.h"
#include "psx_sio.h"
#include "netplay/netplay.h"
#include "psx_widescreen.h"
#include "common/log.h"

namespace {

struct SessionResetState {
    double guest_frame_ms = 16.71756897203326;
    double host_frame_ms = 16.71756897203326;
    int video_generation_seen = -1;
};
SessionResetState s_session;

constexpr double kPalFrameMs = 20.101775085034014;
constexpr double kNtscFrameMs = 16.71756897203326;

}  // namespace

bool reset_session_state(bool netplay, const TitleValues& title) {
    // First reset: remember the title's values; later ones start from them again.
    if (!session_baseline_vsync_take(title.vsync)) {
        psx_ram_reset_size_request();
        psx_mod_set_texture_bank_resolver(nullptr);
        psx_mod_set_texture_bank_batching(0);
    }
    // Audio sync and the input a module fed or reshaped belong to the module's session.
    psx_audio_sync_set_enabled(0);
    psx_mod_host_setters_reset();
    mod_controller_source_reset();
    mod_pad_transform_reset();
    // A card codec of the last session's module would misread this one's cards.
    memcard_set_extension_codec(nullptr, nullptr);
    // A module of the last session may have installed a mouse policy: this
    // session's modules install theirs again at activation.
    psx_local_mouse_clear();
    psx_keybinds_clear_session_players();
    // Load acceleration is off until a mod of this session asks for it.
    g_turbo_loads_enabled = 0;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = 6;
    g_turbo_audio_sink_enabled = title.turbo_audio_sink ? 1 : 0;
    g_auto_skip_fmv = title.auto_skip_fmv ? 1 : 0;
    // Widescreen choices a module made stay with its session; clearing its
    // scene predicates leaves the title's own widescreen as it was.
    g_ws_adaptive_view = 0;
    g_ws_adaptive_max_num = 16;
    g_ws_adaptive_max_den = 9;
    gpu_ws_set_auto_ui_proportional(title.auto_ui_proportional);
    psx_mod_set_world_scene_predicate(nullptr);
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_mod_set_native_wide_projection_correction(0);
    psx_mod_set_retained_scene_predicate(nullptr);
    psx_mod_set_adaptive_backdrop_preload(0);
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_immediate_reset();
    psx_mod_set_guest_cycle_scale_gate(0);
    // A module's precision request is made again at its activation.
    psx_pgxp_session_reset();
    // Passes of the last session must not count or stay parked into this one.
    render_pass_reset_session();
    if (!mod_texture_banks_begin_session(0) || !psx_mod_memory_begin_session(0)) {
        PSX_E(MAIN, "cannot reset enhancement resources at session start\n");
        return false;
    }
    // Only a netplay view module may keep the picture to the local player's view.
    gpu_ws_set_local_view_only(netplay && PSXVantroV4::mod_runtime_netplay_view_active() ? 1 : 0);
    psx_mod_immediate_begin_session(netplay ? 1 : 0);
    if (!psx_mod_immediate_session_valid()) {
        PSX_I(MAIN, "immediate-selector enhancements are offline-only\n");
        return false;
    }
    return true;
}

void apply_mod_load_acceleration(bool title_optout) {
    const int32_t m = g_mod_load_wall_multiplier;
    if (m < 0) return;
    if (title_optout) {
        PSX_I(MAIN, "Fast Loading is off for this title (game.toml [runtime] fast_loading_optout)\n");
        return;
    }
    const int32_t release = g_mod_load_release_frames < 0 ? 0 : g_mod_load_release_frames;
    g_turbo_loads_enabled = 1;
    g_turbo_load_wall_multiplier = m;
    g_turbo_load_release_frames = release;
    // Sound cannot keep up with a load run several times faster than real time.
    if (m > 1) g_turbo_audio_sink_enabled = 1;
    if (m > 0) PSX_I(MAIN, "mod selected %dx load acceleration (%d release frames)\n", int(m), int(release));
    else PSX_I(MAIN, "mod selected uncapped load acceleration (%d release frames)\n", int(release));
}

uint32_t gcs_gate_read_ram(uint32_t start, uint32_t length) {
    const uint8_t* ram = memory_get_ram_ptr();
    uint32_t size = memory_get_ram_bytes();
    if (!ram || size == 0 || length == 0) return 0;
    if (length > 4) length = 4;
    uint32_t v = 0;
    for (uint32_t i = 0; i < length; ++i) v |= uint32_t(ram[(start + i) & (size - 1)]) << (8 * i);
    return v;
}

double sync_guest_cadence_to_video_standard() {
    int gen = static_cast<int>(psx_video_timing_generation());
    if (gen == s_session.video_generation_seen) return 0;
    s_session.video_generation_seen = gen;
    bool pal = psx_video_timing_is_pal() != 0;
    double period = pal ? kPalFrameMs : kNtscFrameMs;
    if (period == s_session.guest_frame_ms) return 0;
    s_session.guest_frame_ms = s_session.host_frame_ms = period;
    PSX_I(MAIN, "guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", 1000.0 / period);
    return period;
}

bool host_pause_refuse_netplay() { return psx_netplay_active() != 0; }
