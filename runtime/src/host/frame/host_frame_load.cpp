#include "host/frame/host_frame_load.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/env_registry.h"
#include "host/input/debug_input.h"
#include "host/session_mod_setters.h"
#include "host/frame/host_frame.h"
#include "present/frame/present.h"
#include "psx_bios_hle.h"
#include "psx_audio.h"
#include "psx_netplay.h"
#include "state/selfcheck.h"
#include "psx_cdrom_loads.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "psx_spu.h"

extern "C" {
int32_t g_turbo_load_release_frames = 6;
uint64_t g_turbo_loads_frames = 0;
}

namespace {

// A peak at or above this is sound a player hears.
constexpr int32_t kAudiblePeak = 32;

struct LoadAccelState {
    TurboLoadGate gate{};
    LoadSoundRule sound{};
    HostLoadAccel last{};
    // The previous frame's read / loading / engaged, to note changes.
    bool prev_read = false, prev_loading = false, prev_engaged = false;
    bool game_started = false;
};
LoadAccelState s_load;

void note_transition(bool read, bool loading, bool engaged) {
    if (read == s_load.prev_read && loading == s_load.prev_loading && engaged == s_load.prev_engaged) return;
    s_load.prev_read = read;
    s_load.prev_loading = loading;
    s_load.prev_engaged = engaged;
    LoadTransition t{};
    t.frame = uint32_t(s_frame_count);
    t.ms = SDL_GetTicks();
    t.frames = uint16_t(std::min(turbo_loads_gate_window_reads(&s_load.gate), 65535));
    t.cd_read = read ? 1 : 0;
    t.loading = loading ? 1 : 0;
    t.turbo = engaged ? 1 : 0;
    load_transition_note(t);
}

}  // namespace

bool load_sound_rule_allows(LoadSoundRule* rule, uint64_t frame, int32_t peak, int32_t quiet_ms, double period_ms) {
    if (peak >= kAudiblePeak) {
        rule->heard = true;
        rule->last_audible_frame = frame;
    }
    // The first load of a run goes fast even over its music: nothing was heard to keep.
    if (!rule->heard) return true;
    const uint64_t needed = period_ms > 0 ? uint64_t(double(quiet_ms) / period_ms + 0.5) : 0;
    const uint64_t since = frame - rule->last_audible_frame;
    return since >= needed && !(since == 0 && needed == 0);
}

HostLoadAccel host_frame_load_accel_step(void) {
    HostLoadAccel r{};
    const bool started = fntrace_is_game_started() != 0;
    // The drive takes the game's own speed once the game is running.
    if (started && !s_load.game_started) cdrom_notify_game_started();
    s_load.game_started = started;
    const bool enabled = g_turbo_loads_enabled != 0 && !psx_netplay_is_resimulating() && !psx_selfcheck_resim_active();
    // The post-load wait is only asked while acceleration can use it.
    r.loading = started && (cdrom_load_in_progress() || (enabled && cdrom_savestate_cd_wait_active()));
    bool gate_used = false;
    if (!enabled) {
        turbo_loads_gate_reset(&s_load.gate);
    } else if (!started) {
        // The boot's own reads never count: the gate only ages its window.
        r.engaged = turbo_loads_gate_step(&s_load.gate, 0, 0, g_turbo_load_release_frames) != 0;
        gate_used = true;
    } else {
        // A 24-bit display is a movie: its reads are no load.
        const bool depth24 = gpu_display_is_depth24() != 0;
        const int read_now = depth24 ? 0 : cdrom_data_load_read_now();
        const int activity = depth24 ? 0 : (cdrom_load_in_progress() && !cdrom_xa_mode_enabled()) ? 1 : 0;
        if (cdrom_savestate_cd_wait_active()) {
            r.engaged = true;
        } else {
            r.engaged = turbo_loads_gate_step(&s_load.gate, read_now, activity, g_turbo_load_release_frames) != 0;
            gate_used = true;
        }
        if (!r.engaged && !depth24 && g_mod_load_predicate) r.engaged = g_mod_load_predicate() != 0;
        if (g_turbo_load_force) r.engaged = true;
    }
    if (gate_used && r.engaged) {
        spu_catch_up();
        r.sound_rule = true;
        if (!load_sound_rule_allows(&s_load.sound, s_frame_count, spu_output_peak(), turbo_load_quiet_ms(),
                                    g_frame_period_ms)) {
            ++g_turbo_load_sound_holds;
            r.engaged = false;
        }
    }
    if (psx_bios_hle_boot_turbo_active()) r.engaged = true;  // a skipped shell loads the game at full speed
    turbo_loads_set_engaged(r.engaged ? 1 : 0);
    note_transition(cdrom_data_read_active() != 0, r.loading, r.engaged);
    s_load.last = r;
    return r;
}

const HostLoadAccel& host_frame_load_accel(void) { return s_load.last; }

bool host_frame_fast_forward_sink(bool fast_forward) {
    // Without audio sync the sound runs at its own pace whatever the guest does.
    if (!psx_audio_sync_enabled()) return false;
    // At 1.0x fast forward is real time, and its sound is kept.
    return psx_bios_hle_boot_turbo_active() || (fast_forward && manual_fast_forward_multiplier() != 1.0);
}

void host_frame_load_accel_reset(void) {
    s_load = LoadAccelState{};
    g_turbo_loads_frames = 0;
    turbo_loads_set_engaged(0);
}

bool load_present_throttle(uint64_t* last, uint64_t now, uint64_t interval) {
    if (*last != 0 && now - *last < interval) return false;
    // Close to the previous present the cadence stays steady; after a gap it starts again from now.
    *last = (*last != 0 && now - *last < 2 * interval) ? *last + interval : now;
    return true;
}

double load_present_interval_ms(void) {
    static double ms = -1;
    if (ms < 0) {
        const char* e = psx_env_get("PSX_TURBO_LOAD_PRESENT_MS");
        double v = 0;
        if (!e || std::sscanf(e, "%lf", &v) != 1 || !(v >= 0)) v = 0;
        ms = v;
    }
    return ms;
}
