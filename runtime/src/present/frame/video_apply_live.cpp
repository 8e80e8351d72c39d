// A changed video record from the in-game menu or the debug server: what can
// change while the game runs is applied now, every choice is written to the
// player's settings.toml so a quick restart comes back with it, and the
// answer says what waits for that restart.
#include <SDL.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "config/user_settings.h"
#include "gl/gl_renderer.h"
#include "present/frame/session_services.h"
#include "present/dynres/dynres_feed.h"
#include "present/postfx/frame_filters.h"
#include "present/frame/present.h"
#include "present/frame/video_apply.h"
#include "present/frame/video_resolution.h"
#include "psx_netplay.h"
#include "common/log.h"

namespace {

// The resolution and supersample really in effect, as opposed to those asked for. The mutex guards
// all three values; taken stays false until the first apply seeds them from the current record or
// a rescale stores new ones.
struct AppliedResolution {
    std::mutex mu;
    int32_t id = 0, ss_milli = 1000;
    bool taken = false;
};
AppliedResolution s_applied;
bool s_live_capable = false, s_restart_pending = false;
int32_t s_requested_renderer = -1;

struct SettingsTarget {
    std::filesystem::path path;
    bool loaded_ok = false;
};
SettingsTarget s_target;

// Asks the renderer afresh and keeps the answer for psx_video_resolution_applied, which therefore
// reports the state at the last resolution change, and false before one.
bool live_capable() {
    s_live_capable = g_gl_active && gl_renderer_ready() && gl_renderer_internal_scale_live_capable();
    return s_live_capable;
}

void note_applied(int32_t id, int32_t ss) {
    std::lock_guard<std::mutex> lock(s_applied.mu);
    s_applied.id = id;
    s_applied.ss_milli = ss;
    s_applied.taken = true;
}

// The rescale where the renderer can do it live; otherwise the choice waits for a restart.
void apply_resolution(const PsxHostVideoSettings& want) {
    // An id of 0 means no choice and keeps the present one. While dynamic resolution is on, the
    // present choice counts as -2, so asking for -2 again changes nothing.
    if (want.internal_resolution != 0 && want.internal_resolution != (g_video_dynres ? -2 : g_video_internal_res)) {
        g_video_internal_res = want.internal_resolution;
        g_video_dynres = want.internal_resolution == -2 ? 1 : 0;
    }
    if (want.supersample_milli >= 1000 && want.supersample_milli <= 4000) g_video_ss_milli = want.supersample_milli;
    const int32_t id = g_video_dynres ? -2 : g_video_internal_res;
    const int32_t saved_scale = g_video_scale;
    if (live_capable()) {
        // The scale comes from the resolution in force, so an environment or mod override still
        // wins over the choice just stored. With 1080 in force, 240 reference lines and no
        // supersampling it is 1080 / 240 rounded up, 5.
        const int32_t scale = psx_host_enh_render_scale(psx_video_internal_res_in_force(), g_video_ref_lines,
                                                        match_display_px_h(sdl_window), 32, g_video_ss_milli, 0, 1, 0);
        // The renderer answers with the scale it took, which may differ from the one requested;
        // only a positive answer counts as applied. That answer is stored before dynres_setup
        // runs.
        if (const int now = gl_renderer_set_internal_scale_live(scale); now > 0) {
            PSX_I(MAIN, "internal scale %dx (live)\n", now);
            g_video_scale = now;
            note_applied(id, g_video_ss_milli);
            s_restart_pending = false;
            dynres_setup();
            return;
        }
    }
    // The scale from before the attempt is put back, but the chosen resolution stays in the
    // globals. s_applied is left alone, which is how the caller later sees that a restart is due.
    g_video_scale = saved_scale;
    s_restart_pending = true;
    PSX_I(MAIN, "internal resolution change needs a relaunch (live change unavailable)\n");
}

// Every choice of the record, so the restart that some of them need comes back with them.
void save_choices(const PsxHostVideoSettings& want, bool resolution_extras) {
    if (s_target.path.empty()) return;
    std::error_code ec;
    const bool exists = std::filesystem::exists(s_target.path, ec);
    // A file that did not load this run is the player's to mend: never written over.
    if (exists && !s_target.loaded_ok) {
        PSX_I(MAIN, "video settings not saved: %s did not load this run\n", s_target.path.string().c_str());
        return;
    }
    try {
        PSXVantroV4::UserSettings s;
        if (exists) {
            // The file is read again and only the video fields are replaced, so its other settings
            // survive the save. If it no longer loads, nothing is written.
            s = PSXVantroV4::load_user_settings(s_target.path);
            if (s.load_status != PSXVantroV4::UserSettingsLoad::loaded) return;
        }
        s.has_fullscreen = true;
        s.fullscreen = want.fullscreen;
        s.has_frame_generation = true;
        s.frame_generation = want.frame_generation != 0;
        s.has_vsync = true;
        s.vsync = want.vsync;
        s.has_renderer = true;
        s.renderer = want.renderer;
        s.has_render_thread = true;
        s.render_thread = want.render_thread != 0;
        s.has_present_thread = true;
        s.present_thread = want.present_thread != 0;
        if (resolution_extras) {
            // Dynamic resolution only sets its switch and leaves the saved fixed resolution
            // untouched. A line count with no word in the table, such as 900, writes neither key.
            if (want.internal_resolution == -2) {
                s.extra_settings["video.dynamic_resolution"] = "true";
            } else if (const char* word = psx_ir_id_for(want.internal_resolution)) {
                s.extra_settings["video.internal_resolution"] = word;
                s.extra_settings["video.dynamic_resolution"] = "false";
            }
        }
        if (!PSXVantroV4::save_user_settings(s_target.path, s))
            PSX_I(MAIN, "video settings not saved to %s\n", s_target.path.string().c_str());
    } catch (const std::exception& e) { PSX_I(MAIN, "video settings not saved: %s\n", e.what()); }
}

}  // namespace

void video_apply_bind_settings(const std::filesystem::path& path, bool loaded_ok) {
    s_target.path = path;
    s_target.loaded_ok = loaded_ok;
}

int32_t video_apply_requested_renderer() { return s_requested_renderer; }

extern "C" {

uint32_t psx_video_apply_live(const PsxHostVideoSettings* want) {
    if (!want) return 0;
    PsxHostVideoSettings cur{};
    // Taken before anything is applied, because the change bits, the held-back values and the
    // first applied resolution are all measured against it.
    psx_video_current(&cur);
    {
        std::lock_guard<std::mutex> lock(s_applied.mu);
        if (!s_applied.taken) {
            s_applied.id = cur.internal_resolution;
            s_applied.ss_milli = cur.supersample_milli;
            s_applied.taken = true;
        }
    }
    uint32_t changes = psx_host_video_live_changes(&cur, want);
    bool blocked = false;
    if (psx_netplay_active()) {
        // During netplay only fullscreen (0x1) and vsync (0x100) go through. A change mask of 0x81
        // becomes 0x1 and sets blocked, since the resolution bit was dropped.
        blocked = (changes & ~0x101u) != 0;
        changes &= 0x101u;
    }
    if ((changes & 0x1) && sdl_window && psx_window_fullscreen_set(sdl_window, want->fullscreen) == 0) {
        apply_present_cadence();
        log_present_cadence();
    }
    if ((changes & 0x100) && want->vsync >= -1 && want->vsync <= 2) {
        psx_video_set_vsync(want->vsync);
        apply_present_cadence();
        log_present_cadence();
    }
    // A supersample change alone also raises 0x80; the extra id check keeps it from rewriting the
    // saved resolution keys.
    const bool resolution_extras =
        (changes & 0x80) && want->internal_resolution != 0 && want->internal_resolution != cur.internal_resolution;
    if (changes & 0x80) apply_resolution(*want);
    if ((changes & 0x40) && g_gl_active) gl_renderer_set_frame_generation(0);
    // Choices netplay held back are not the player's settings yet.
    PsxHostVideoSettings saved = *want;
    if (blocked) {
        saved.frame_generation = cur.frame_generation;
        saved.renderer = cur.renderer;
        saved.render_thread = cur.render_thread;
        saved.present_thread = cur.present_thread;
        saved.internal_resolution = cur.internal_resolution;
    }
    save_choices(saved, resolution_extras && !blocked);
    // Taken from the saved copy, so a renderer choice that was held back is not reported as
    // requested.
    s_requested_renderer = saved.renderer;

    PsxHostVideoSettings boot{};
    if (!psx_video_boot(&boot)) boot = cur;
    {
        std::lock_guard<std::mutex> lock(s_applied.mu);
        // The boot record's resolution is replaced by the applied one. After a live change from
        // 720 to 1080 both sides read 1080 and bit 0x2 stays clear; if the rescale failed, the
        // applied side still reads 720 and the bit is set.
        boot.internal_resolution = s_applied.id;
        boot.supersample_milli = s_applied.ss_milli;
    }
    // live_resolution is passed as 0 because a successful rescale already shows in the applied
    // values; any difference left really needs the restart.
    return psx_host_video_restart_bits_backend(&boot, want, 0) | (blocked ? 0x8u : 0u);
}

void psx_video_resolution_applied(int32_t* id, int32_t* ss_milli, int32_t* live_capable_out, int32_t* restart_pending) {
    {
        std::lock_guard<std::mutex> lock(s_applied.mu);
        if (id) *id = s_applied.id;
        if (ss_milli) *ss_milli = s_applied.ss_milli;
    }
    if (live_capable_out) *live_capable_out = s_live_capable ? 1 : 0;
    if (restart_pending) *restart_pending = s_restart_pending ? 1 : 0;
}

}  // extern "C"
