/*
 * Moves a title's configuration into subsystem setters and process-wide variables, and gathers
 * what start-up keeps for itself in TitleValues. The player's stored settings are then laid over
 * that, and the environment variables over both, so the last writer wins. handout_title_values has
 * to run first: the later passes start from its TitleValues, and the remembered disc is resolved
 * against the roster it fills. The helpers at the end answer single questions about language and
 * debug port, and register the CD routes.
 */
#include "host/startup/title_handout.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/env_registry.h"
#include "host/input/pad_sampler.h"
#include "host/menu/osd.h"
#include "host/startup/bios_choice.h"
#include "host/startup/disc_choice.h"
#include "host/startup/player_overrides.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/session_reset.h"
#include "host/startup/title_sites.h"
#include "mods/runtime/mod_runtime.h"
#include "psx_audio.h"
#include "psx_cdrom_loads.h"
#include "psx_clock.h"
#include "psx_cycle_scale.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_gte.h"
#include "psx_host.h"
#include "psx_idle_skip.h"
#include "psx_memory.h"
#include "gpu/color_lut.h"
#include "present/dynres/dynres_feed.h"
#include "host/frame/host_frame_movie_skip.h"
#include "present/frame/present.h"
#include "present/frame/video_resolution.h"
#include "state/selfcheck.h"
#include "psx_env_number.h"
#include "common/log.h"

namespace {

// Decimal environment override; false when unset or not a whole number.
bool env_uint(const char* name, uint32_t* out) {
    const char* v = psx_env_get(name);
    if (!v || !*v) return false;
    char* end = nullptr;
    // Base 10 only, and the whole text must be consumed: "12" is taken, while "12x" and "0x10"
    // stop at the x and are refused. On refusal *out is untouched, so callers preload it with the
    // title's value and may ignore the result.
    unsigned long n = std::strtoul(v, &end, 10);
    if (*end) return false;
    *out = static_cast<uint32_t>(n);
    return true;
}

void handout_idle_skip(const PSXVantroV4::RuntimeConfig& rc) {
    uint32_t env = 0;
    // A parsed number decides alone, so PSX_IDLE_SKIP=0 switches skipping off even when the title
    // asks for it. A text such as "yes" does not parse and leaves the choice to the title.
    bool from_env = env_uint("PSX_IDLE_SKIP", &env);
    bool enabled = from_env ? env != 0 : rc.idle_skip;
    // -1: this build selects no idle-wait family.
    bool build_family = psx_build_idle_wait_configure() >= 0;
    psx_dispatch_set_idle_skip(enabled);
    psx_idle_skip_set_host_writer(psx_host_write_word);
    PSX_W(MAIN, "idle_skip %s%s\n", enabled ? "enabled" : "disabled",
          from_env           ? " (environment override)"
              : build_family ? " (build-selected wait family)"
                             : "");
    // Separate from the switch above: the tracker is turned on whenever the title asks for it,
    // even with an empty site list.
    if (rc.idle_skip_store_counters) {
        const auto& sites = rc.idle_skip_store_counter_sites;
        psx_idle_skip_set_store_tracker(1);
        psx_idle_skip_set_store_counter_sites(sites.data(), static_cast<uint32_t>(sites.size()));
        PSX_W(MAIN, "idle_skip store-counter loops on%s, %zu audited site(s)%s\n", "", sites.size(),
              sites.empty() ? " -- none listed, so nothing is skipped" : "");
    }
}

// The gates, the batch flag and the RAM reader are put in place before the scale itself is set, so
// the scale does not take effect ahead of the conditions that limit it.
void handout_guest_cycle_scale(const PSXVantroV4::RuntimeConfig& rc) {
    psx_guest_cycle_scale_set_gated(rc.guest_cycle_scale_gated ? 1 : 0);
    uint32_t batch = rc.guest_cycle_scale_batch ? 1 : 0;
    env_uint("PSX_GCS_BATCH", &batch);
    g_psx_gcs_batch = static_cast<int32_t>(batch);
    // Earlier gate entries are dropped before this title's are added; otherwise a second hand-over
    // would stack both sets.
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const auto& p : rc.guest_cycle_scale_gate) psx_guest_cycle_scale_ram_gate_add(p.addr, p.size, p.mask, p.value);
    uint32_t scale = rc.guest_cycle_scale;
    env_uint("PSX_GUEST_CYCLE_SCALE", &scale);
    psx_guest_cycle_scale_set(scale);
    // Read back from the subsystem, so that the log reports the scale in force and not merely the
    // one requested.
    scale = psx_guest_cycle_scale_config();
    if (scale != 1)
        PSX_I(TIMING,
              "guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
              "VBlank/timers/CD/SPU/DMA unchanged)\n",
              scale, rc.guest_cycle_scale_gated ? ", mod gate" : "",
              rc.guest_cycle_scale_gate.empty() ? "" : ", RAM gate", scale);
}

// The one pad button the title binds straight to a hotkey; it becomes that hotkey's default.
void handout_direct_shortcut(const PSXVantroV4::RuntimeConfig& rc, TitleValues& t) {
    if (rc.direct_shortcut.empty()) return;
    // The position in this list is the hotkey number used everywhere else: 0 rewind, 1 save-state
    // menu, 2 fast forward, 3 its toggle. TitleValues::hotkeys and the arrays in
    // apply_player_shortcuts follow the same order, so a change here must be made there too.
    static const char* const names[] = {"rewind", "save_state_menu", "fast_forward", "fast_forward_toggle"};
    int which = -1;
    for (int k = 0; k < 4; ++k)
        if (rc.direct_shortcut == names[k]) which = k;
    // SDL answers an unknown button name with -1. Both the shortcut and the button must be
    // recognised; if either is not, both fields keep their default of -1 and no binding is made.
    int button = SDL_GameControllerGetButtonFromString(rc.direct_shortcut_button.c_str());
    if (which < 0 || button < 0) {
        PSX_W(MAIN, "[controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
              rc.direct_shortcut.c_str(), rc.direct_shortcut_button.c_str());
        return;
    }
    t.direct_shortcut = which;
    t.direct_button = button;
}

// Below the game's text end until the game runs, then the configured floor
// (game.toml, replaced by PSX_OVERLAY_REGION_FLOOR); dirty-RAM switches at game entry.
void handout_overlay_floor(const PSXVantroV4::GameConfig& cfg, TitleValues& t) {
    const auto& rc = cfg.runtime;
    // With neither a text end nor a configured floor nothing is handed over, and the environment
    // variable is not consulted either.
    if (!cfg.has_text_end && !rc.has_overlay_region_floor) return;
    // Segment bits are removed so that addresses compare as physical ones: 0x80098000 becomes
    // 0x00098000. A title that gives only a floor passes 0 as its text end.
    uint32_t text_end = cfg.has_text_end ? cfg.text_end & 0x1FFFFFFFu : 0;
    uint32_t floor = rc.has_overlay_region_floor ? rc.overlay_region_floor & 0x1FFFFFFFu : text_end;
    // Zero from the parser means no override. With a text end of 0x98000, a configured floor of
    // 0xA0000 and an override of 0xB0000, the floor handed over is 0xB0000 and the text end stays
    // 0x98000.
    if (uint32_t env = overlay_region_floor_from_env(psx_env_get("PSX_OVERLAY_REGION_FLOOR"))) floor = env;
    t.overlay_region_floor = floor;
    dirty_ram_set_overlay_floors(text_end, floor, fntrace_is_game_started());
    if (!cfg.has_text_end) return;
    uint32_t image_lo = cfg.has_load_address ? cfg.load_address & 0x1FFFFFFFu : 0u;
    if (floor == text_end)
        PSX_I(MAIN, "overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n", text_end, image_lo);
    else
        PSX_I(MAIN,
              "overlay_region_floor = 0x%05X (game text end) until game entry, then 0x%05X "
              "(configured), text_image_lo = 0x%05X\n",
              text_end, floor, image_lo);
}

}  // namespace

TitleValues handout_title_values(const PSXVantroV4::GameConfig& cfg, const TitleSiteTables* sites) {
    TitleValues t;
    const auto& rc = cfg.runtime;
    // Empty lists stand in when the caller passes no tables. This object must live as long as st,
    // which refers to it without copying.
    const TitleSiteTables none;
    const TitleSiteTables& st = sites ? *sites : none;
    PSXVantroV4::required_disc_sha256 = cfg.required_disc_sha256;
    PSXVantroV4::required_disc_fps = cfg.required_disc_fps;
    handout_netplay_local_viewport(st);
    PSXVantroV4::set_user_settings_install_root(cfg.project_root);
    g_lnch_expected_serial = cfg.serial;
    // The three lists run in parallel: entry i of each describes the same disc. They are cleared
    // together and refilled in one loop, with one push to each per disc, so that a repeated
    // hand-over cannot shift or double them.
    g_disc_metadata_roster.clear();
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    for (const auto& d : cfg.discs) {
        g_disc_metadata_roster.push_back(d.path);
        g_disc_serials.push_back(d.serial);
        g_disc_netplay_fps.push_back(d.netplay_fp);
    }
    g_program_discs = cfg.program_discs;
    // The emptiness test also guards front() in the message, which is undefined on an empty list.
    if (!g_program_discs.empty())
        PSX_I(MAIN, "program of a %zu-disc set; this build boots %zu of them (first: set disc %d)\n",
              g_disc_metadata_roster.size(), g_program_discs.size(), g_program_discs.front());
    if (rc.has_turbo_loads)
        PSX_W(MAIN,
              "game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless "
              "the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
              "turbo_loads", "", "");
    if (rc.has_offer_turbo_loads)
        PSX_W(MAIN,
              "game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless "
              "the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
              "offer_turbo_loads", "", "");
    g_turbo_audio_sink_enabled = rc.turbo_audio_sink ? 1 : 0;
    t.turbo_audio_sink = rc.turbo_audio_sink;
    t.auto_skip_fmv = rc.auto_skip_fmv;
    t.auto_ui_proportional = cfg.ws.auto_ui_proportional.value_or(false);
    g_fmv_skip_no_xa = rc.fmv_skip_no_xa ? 1 : 0;
    g_fmv_skip_no_xa_hold = rc.fmv_skip_no_xa_hold;
    g_fmv_skip_total_table = rc.fmv_skip_total_table;
    g_fmv_skip_movie_id = rc.fmv_skip_movie_id;
    g_fmv_skip_end_total = rc.fmv_skip_end_total;
    if (rc.turbo_audio_sink) PSX_I(MAIN, "turbo_audio_sink enabled (opt-in)\n");
    handout_idle_skip(rc);
    handout_vsync_query_sites(st);
    handout_guest_cycle_scale(rc);
    // Without a configuration path there is nothing to read, and the scale keeps its default of
    // 1.0.
    if (!cfg.path.empty()) t.fov_scale = psx_projection_scale_load_config(cfg.path.string().c_str());
    t.select_shortcuts = rc.select_shortcuts;
    t.vsync = rc.vsync;
    t.low_latency_input = rc.low_latency_input;
    t.dithering = rc.dithering;
    t.texture_lod = rc.texture_lod;
    t.anisotropy = rc.anisotropic_filtering;
    // The title's resolution; the player's settings and the environment come over it.
    g_video_scale = rc.supersampling;
    g_video_internal_res = rc.internal_resolution;
    g_video_ref_lines = rc.resolution_reference_lines;
    g_video_ss_milli = rc.supersample_milli;
    g_video_match_max_lines = rc.match_display_max_lines;
    g_video_ss_disable_at_lines = rc.supersample_disable_at_lines;
    g_video_depth24_trailing_margin = rc.depth24_trailing_margin;
    // The condition groups as (dynamic_resolution or resolution -2) ? 1 : 0. The automatic
    // resolution, -2, therefore implies dynamic resolution even when the title does not set that
    // flag.
    g_video_dynres = rc.dynamic_resolution || rc.internal_resolution == -2 ? 1 : 0;
    g_video_dynres_min = rc.dynamic_resolution_min;
    // 0: the title leaves the window's width to the player.
    if (rc.window_width > 0) t.window_width = rc.window_width;
    t.aspect_num = rc.aspect_num;
    t.aspect_den = rc.aspect_den;
    // -1 keeps "the title names no renderer" apart from every renderer number, 0 included.
    t.renderer = rc.has_renderer ? rc.renderer : -1;
    t.present_thread = rc.present_thread;
    t.screen_kind = rc.crt_filter;
    t.smooth_scaling = rc.antialiasing;
    t.texture_filter = rc.texture_filtering;
    t.fmv_filter = rc.fmv_filter;
    t.fmv_chroma_smoothing = rc.fmv_chroma_smoothing;
    t.accurate_blending = rc.accurate_blending;
    handout_direct_shortcut(rc, t);
    // Copied only after handout_direct_shortcut has filled the field; before that it would be -1
    // for every title.
    g_title_direct_shortcut = t.direct_shortcut;
    t.pads = title_pads_of(rc);
    PSXVantroV4::mod_runtime_set_hide_hidden_features(rc.hide_hidden_mod_features);
    s_diraruvo_allowed = rc.diraruvo;
    psx_hle_scheduler_set_default(rc.hle_scheduler ? 1 : 0);
    handout_overlay_floor(cfg, t);
    return t;
}

// A row the player has not set leaves the current value alone. A second call therefore adds new
// choices but does not bring back the title's value for a row that has since disappeared.
// Resolution goes to globals, the rest into t, so both have to be filled beforehand.
void apply_player_video(const PSXVantroV4::UserSettings& s, TitleValues& t) {
    if (s.has_window_width) t.window_width = s.window_width;
    if (s.has_fullscreen) t.fullscreen = s.fullscreen;
    if (s.has_vsync) t.vsync = s.vsync;
    std::string word;
    int32_t id = 0;
    if (s.has_present_thread) t.present_thread = s.present_thread;
    // The player's resolution: automatic is dynamic, any other choice a fixed one unless the row says otherwise.
    if (PSXVantroV4::player_setting_typed_get(s, "video.internal_resolution", word) &&
        psx_ir_parse(word.c_str(), &id)) {
        g_video_internal_res = id;
        g_video_dynres = id == -2 ? 1 : 0;
    }
    // Has to follow the resolution row, which overwrites the same flag. A stored resolution of -2
    // sets it to 1, and a "false" here then brings it back to 0; in the opposite order the
    // player's explicit choice would be lost.
    if (PSXVantroV4::player_setting_typed_get(s, "video.dynamic_resolution", word)) g_video_dynres = word == "true";
    if (PSXVantroV4::player_setting_typed_get(s, "video.dynamic_resolution_min", word) &&
        psx_ir_parse(word.c_str(), &id))
        g_video_dynres_min = id;
    if (PSXVantroV4::player_setting_typed_get(s, "video.supersample_disable_at_lines", word))
        g_video_ss_disable_at_lines = std::atoi(word.c_str());
    // A parse result of 0 counts as no value, so the title's supersampling factor is kept.
    if (PSXVantroV4::player_setting_typed_get(s, "video.supersample", word))
        if (const int32_t milli = psx_ss_parse_milli(word.c_str())) g_video_ss_milli = milli;
    if (PSXVantroV4::player_setting_typed_get(s, "video.match_display_max_lines", word))
        g_video_match_max_lines = std::atoi(word.c_str());
    // The stored texts passed the rows' checks when the file was read.
    if (PSXVantroV4::player_setting_typed_get(s, "video.dithering", word))
        t.dithering = word == "off" ? 0 : word == "fine" ? 2 : 1;
    if (PSXVantroV4::player_setting_typed_get(s, "video.texture_lod", word)) t.texture_lod = word == "mipmap" ? 1 : 0;
    // Kept within 1..16: "0" becomes 1 and "32" becomes 16.
    if (PSXVantroV4::player_setting_typed_get(s, "video.anisotropic_filtering", word))
        t.anisotropy = std::clamp(std::atoi(word.c_str()), 1, 16);
    if (PSXVantroV4::player_setting_typed_get(s, "video.texture_filtering", word))
        t.texture_filter = word == "bilinear" ? 1 : word == "stable" ? 2 : word == "xbr" ? 3 : 0;
    int fmv = 0;
    if (PSXVantroV4::player_setting_typed_get(s, "video.crt_filter", word)) {
        int32_t kind = 0;
        screen_kind_from_name(word.c_str(), &kind);
        t.screen_kind = kind;
    }
    if (PSXVantroV4::player_setting_typed_get(s, "video.fmv_filter", word) &&
        PSXVantroV4::video_fmv_filter_parse(word, &fmv))
        t.fmv_filter = fmv;
    if (PSXVantroV4::player_setting_typed_get(s, "video.antialiasing", word)) t.smooth_scaling = word == "true";
    // From here on the environment overrides both the title and the stored rows. The value reached
    // so far is passed along as the fallback.
    if (psx_env_get("PSX_DITHERING")) t.dithering = int(psx_env_number("PSX_DITHERING", 0, 2, t.dithering));
    if (const char* v = psx_env_get("PSX_FMV_FILTER"); v && PSXVantroV4::video_fmv_filter_parse(v, &fmv))
        t.fmv_filter = fmv;
    // Only the first character counts: "0" turns smoothing off, any other non-empty text turns it
    // on, and an empty variable changes nothing.
    if (const char* v = psx_env_get("PSX_FMV_CHROMA"); v && *v) t.fmv_chroma_smoothing = v[0] != '0';
    if (psx_env_get("PSX_TEXTURE_FILTER"))
        t.texture_filter = int(psx_env_number("PSX_TEXTURE_FILTER", 0, 3, t.texture_filter));
    if (psx_env_get("PSX_TEXTURE_LOD"))
        t.texture_lod = psx_env_number("PSX_TEXTURE_LOD", 0, 1, t.texture_lod ? 1 : 0) != 0;
    if (psx_env_get("PSX_ANISO")) t.anisotropy = int(psx_env_number("PSX_ANISO", 1, 16, t.anisotropy));
    if (const char* v = psx_env_get("PSX_ACCURATE_BLENDING"); v && *v) t.accurate_blending = v[0] != '0';
}

// Unlike apply_player_video this writes into rc, so it must run before anything reads these fields
// from there. Volume and sample rate are not stored in rc but go straight to the audio side.
void apply_extra_player_settings(const PSXVantroV4::UserSettings& s, PSXVantroV4::RuntimeConfig& rc,
                                 const fs::path& exe_dir) {
    // The stored texts passed the rows' checks when the file was read.
    std::string word;
    // An absent row leaves the title's value. When the row is present, "true" sets the flag and
    // any other text clears it. The lambda shares word with the code around it, so word must not
    // be relied on across a call.
    const auto flag = [&](const char* id, bool& field) {
        if (PSXVantroV4::player_setting_typed_get(s, id, word)) field = word == "true";
    };
    if (PSXVantroV4::player_setting_typed_get(s, "video.antialiasing_mode", word))
        rc.antialiasing_mode = word == "fxaa" ? 1 : word == "fxaa_hq" ? 2 : word == "smaa" ? 3 : 0;
    if (PSXVantroV4::player_setting_typed_get(s, "video.bloom", word)) rc.bloom = float(std::atof(word.c_str()));
    // An empty text does not remove a shader; the one named by the title stays.
    if (PSXVantroV4::player_setting_typed_get(s, "video.post_shader", word) && !word.empty()) {
        const fs::path shader(word);
        // With the executable in /games/x, "fx/a.glsl" becomes /games/x/fx/a.glsl, whatever the
        // working directory is. An absolute path is kept as written.
        rc.post_shader = shader.is_absolute() ? shader : exe_dir / shader;
    }
    flag("video.scanlines", rc.scanlines);
    if (PSXVantroV4::player_setting_typed_get(s, "video.scanline_strength", word))
        rc.scanline_strength = std::clamp(std::atof(word.c_str()), 0.0, 1.0);
    flag("video.texture_window_batching", rc.texture_window_batching);
    // Limited to 30..500 ms: a stored 10 gives 30 and 900 gives 500.
    if (PSXVantroV4::player_setting_typed_get(s, "audio.buffer_ms", word))
        rc.buffer_ms = std::clamp(std::atoi(word.c_str()), 30, 500);
    flag("audio.spu_hq", rc.spu_hq);
    // The mixer's volume from the first sample, as the launcher or the in-game menu left it.
    if (s.has_volume) host_volume_set(s.volume);
    if (PSXVantroV4::player_setting_typed_get(s, "audio.sample_rate", word))
        psx_audio_set_output_rate(std::atoi(word.c_str()));
}

// Needs the title's direct shortcut and select_shortcuts already in t, because both the default
// and the resolved code are worked out from them.
void apply_player_shortcuts(const PSXVantroV4::UserSettings& s, TitleValues& t) {
    if (s.has_fast_forward_speed) t.fast_forward_speed = player_fast_forward_speed(s.fast_forward_speed);
    // Both arrays are indexed by hotkey number, so their order has to stay the same as each
    // other's.
    const bool has_pad[4] = {s.has_rewind_pad, s.has_save_state_menu_pad, s.has_fast_forward_pad,
                             s.has_fast_forward_toggle_pad};
    const int32_t pads[4] = {s.rewind_pad, s.save_state_menu_pad, s.fast_forward_pad, s.fast_forward_toggle_pad};
    for (int k = 0; k < 4; ++k) {
        // The default is rewritten on every call before the player's code is considered. A hotkey
        // whose stored code was removed since the last call thus returns to the title's default
        // and does not keep the old code.
        t.hotkeys[k] = player_hotkey_default(k, t.direct_shortcut, t.direct_button, t.select_shortcuts);
        if (has_pad[k])
            t.hotkeys[k] = player_hotkey_resolve(k, pads[k], t.direct_shortcut, t.direct_button, t.select_shortcuts);
    }
}

// Also changes s: retired settings are marked as unset and stored paths are replaced by anchored
// ones, so later readers of s see the cleaned-up form. Messages are gathered in log and printed
// together at the end.
void apply_player_values(PSXVantroV4::UserSettings& s, const PSXVantroV4::GameConfig&, TitleValues& t,
                         const char* argv0) {
    std::string log;
    apply_player_video(s, t);
    if (s.has_low_latency_input) t.low_latency_input = s.low_latency_input;
    // The title's scale goes in as the starting value and is replaced by the result, so calling
    // this again would start from the player's scale.
    t.fov_scale = player_fov_scale(t.fov_scale, s.has_fov_scale, s.fov_scale, psx_env_get("PSX_GTE_FOV_SCALE"), &log);
    apply_player_shortcuts(s, t);
    apply_player_pads(s, t.pads);
    if (s.has_turbo_loads && s.turbo_loads)
        log +=
            "psxvantro: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast "
            "Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n";
    if (s.legacy_boot_keys_dropped)
        log +=
            "psxvantro: settings.toml holds fast_boot/bios_hle lines that an earlier launcher wrote by itself; they "
            "are ignored and the game's own values are used. The lines are dropped on the next settings save. \n";
    if (s.has_auto_skip_fmv) {
        log += "psxvantro: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n";
        // Clearing the flag keeps later readers of s from acting on the value; t.auto_skip_fmv
        // still holds the title's choice.
        s.has_auto_skip_fmv = false;
    }
    if (s.has_frame_interpolation) {
        log += "psxvantro: Legacy frame interpolation is retired; ignoring the legacy Settings value\n";
        s.has_frame_interpolation = false;
    }
    // Numerator and denominator are replaced as a pair and then clamped in place, so the limits
    // apply to the ratio the player chose, with any message added to log.
    if (s.has_aspect_ratio) {
        t.aspect_num = s.aspect_num;
        t.aspect_den = s.aspect_den;
        player_clamp_display_aspect(&t.aspect_num, &t.aspect_den, &log);
    }
    if (s.has_disc_path) {
        fs::path disc = normalize_disc_path_for_launch(anchor_on_exe_dir(argv0, s.disc_path));
        // Needs the roster from handout_title_values. When no disc number is stored, disc 1 is
        // assumed.
        disc = resolve_selected_disc(g_disc_metadata_roster, s.has_disc_selected ? s.disc_selected : 1, disc);
        // Tested after the roster lookup, because that lookup may have replaced the remembered
        // path. Whatever is left, the player's disc or this program's first one, is written back
        // to s.disc_path.
        if (disc_belongs_to_other_program(disc)) {
            log +=
                "psxvantro: the remembered disc belongs to another program of this set; mounting this program's own "
                "disc instead\n";
            disc = program_first_disc();
        }
        s.disc_path = disc;
    }
    if (s.has_bios_path) s.bios_path = anchor_on_exe_dir(argv0, s.bios_path);
    if (s.has_memcard_dir) s.memcard_dir = anchor_card_path(argv0, s.memcard_dir);
    // The environment is read after the stored setting, so it wins for this run without changing
    // s.
    if (psx_env_get("PSX_LOW_LATENCY_INPUT"))
        t.low_latency_input = psx_env_number("PSX_LOW_LATENCY_INPUT", 0, 1, t.low_latency_input ? 1 : 0) != 0;
    if (psx_env_get("PSX_VSYNC")) t.vsync = int(psx_env_number("PSX_VSYNC", -1, 2, t.vsync));
    // Written as plain text and not as a format string, so a percent sign inside a message is
    // printed unchanged.
    std::fputs(log.c_str(), stdout);
}

std::string session_language(const PSXVantroV4::UserSettings& s, const PSXVantroV4::RuntimeConfig& rc) {
    // Three cases return without a search: no player choice, a choice equal to the title's, and a
    // title that lists no languages. In the last one the player's code is returned unchecked.
    if (!s.has_language || s.language == rc.language || rc.languages.empty())
        return s.has_language ? s.language : rc.language;
    std::string codes;
    for (const auto& o : rc.languages) {
        // With languages en and fr, a stored "fr" returns here. A stored "de" runs through the
        // whole list, which leaves "en, fr" for the message, and the title's own language is used.
        if (o.code == s.language) return s.language;
        codes += (codes.empty() ? "" : ", ") + o.code;
    }
    PSX_I(MAIN, "settings.toml language '%s' is not one of this game's languages (%s); using '%s'\n",
          s.language.c_str(), codes.c_str(), rc.language.c_str());
    return rc.language;
}

// Two full passes are needed, since the title's language may stand before the player's in the
// list. With en, fr, de, title language fr and player choice ja, the first pass finds nothing and
// the second returns 1. An empty list also gives 0, so the result alone does not prove that such
// an entry exists.
int title_language_index(const PSXVantroV4::UserSettings& s, const PSXVantroV4::RuntimeConfig& rc) {
    const std::string& code = s.has_language ? s.language : rc.language;
    for (size_t i = 0; i < rc.languages.size(); ++i)
        if (rc.languages[i].code == code) return int(i);
    for (size_t i = 0; i < rc.languages.size(); ++i)
        if (rc.languages[i].code == rc.language) return int(i);
    return 0;
}

// A missing key and an explicit 0 both return 0, which the caller takes as the server's default;
// only the explicit 0 is logged.
int title_debug_port(const PSXVantroV4::RuntimeConfig& rc) {
    if (!rc.has_debug_port) return 0;
    // Port 0 would listen wherever the system chose, where no client could find it.
    if (rc.debug_port == 0)
        PSX_I(MAIN,
              "game.toml [runtime] debug_port 0 is not a port to listen on; the debug server keeps "
              "its default port\n");
    return rc.debug_port;
}

void handout_warm_cd_routes(const PSXVantroV4::RuntimeConfig& rc) {
    for (const auto& r : rc.warm_cd_routes) {
        // Copied into signed 32-bit values because the drive's registration takes a plain array of
        // that type.
        const std::vector<int32_t> lbas(r.lbas.begin(), r.lbas.end());
        const int rate = int(r.instant_max_per_frame);
        // A refused route is logged and skipped, and the loop still offers the remaining ones.
        if (!cdrom_register_warm_route(int32_t(r.arm_lba), lbas.data(), int(lbas.size()), rate)) {
            PSX_I(MAIN, "warm CD route at LBA %u not armed (the drive holds at most 16 routes)\n", r.arm_lba);
            continue;
        }
        PSX_I(MAIN, "warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", int(r.arm_lba), lbas.size(),
              rate);
    }
}
