/*
 * Settles single values where the title, the player's settings and the environment may disagree.
 * Each function depends on its arguments alone, and those that can reject a value append the
 * reason to the caller's log, which may be null.
 */
#include "host/startup/player_overrides.h"

#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

#include "config/runtime_config.h"

double player_fast_forward_speed(double v) {
    // Must come first: NaN passes both range checks below unchanged. Infinity also gives 4.0, not
    // the upper limit.
    if (!std::isfinite(v)) return 4.0;
    if (v < 1.0) v = 1.0;
    if (v > 5.0) v = 5.0;
    // Rounds to the nearest tenth: 2.37 becomes floor(24.2) / 10 = 2.4.
    return std::floor(v * 10.0 + 0.5) / 10.0;
}

bool player_hotkey_valid(int32_t v) { return v == 0 || (v >= 1 && v <= 26) || (v >= 100 && v <= 111) || v > 1000; }

int32_t player_hotkey_default(int hotkey, int direct_shortcut, int direct_button, bool select_shortcuts) {
    // The toggle has no default, and leaving here also keeps the chords index below within its
    // three entries.
    if (hotkey == HOTKEY_FAST_FORWARD_TOGGLE) return 0;
    // The limit of 31 keeps the shift and the sum inside int32_t. Button 4 gives 1000 + 16 = 1016.
    if (hotkey == direct_shortcut && direct_button >= 0 && direct_button < 31) return 1000 + (1 << direct_button);
    if (select_shortcuts) {
        // Back with right stick, right shoulder or left shoulder.
        static const int32_t chords[] = {1272, 2040, 1528};
        // The chords are 1000 plus two mask bits, and all share 16: 1272 is 1000 + 256 + 16, 2040
        // is 1000 + 1024 + 16, 1528 is 1000 + 512 + 16.
        return chords[hotkey];
    }
    return 0;
}

int32_t player_hotkey_resolve(int hotkey, int32_t saved, int direct_shortcut, int direct_button,
                              bool select_shortcuts) {
    // A saved 0 is valid, so a hotkey the player turned off stays off; only an invalid value such
    // as -1 falls back to the default.
    if (player_hotkey_valid(saved)) return saved;
    return player_hotkey_default(hotkey, direct_shortcut, direct_button, select_shortcuts);
}

// Later sources win, and a rejected one leaves the scale from the step before.
double player_fov_scale(double title_scale, bool settings_has, double settings_value, const char* env,
                        std::string* log) {
    double scale = title_scale;
    if (settings_has) {
        if (settings_value > 0.0 && settings_value <= 8.0) scale = settings_value;
        else if (log)
            *log += fmt::format("psxvantro: settings.toml [video] fov_scale {} ignored (must be > 0 and <= 8)\n",
                                settings_value);
    }
    if (env) {
        double v = 0;
        if (psx_projection_scale_parse(env, &v)) scale = v;
        else if (log)
            *log += fmt::format("psxvantro: PSX_GTE_FOV_SCALE=\"{}\" ignored (must be a number > 0 and <= 8)\n", env);
    }
    return scale;
}

void player_clamp_display_aspect(int* num, int* den, std::string* log) {
    // Compares the exact pair, so 8:6 is also rewritten and logged.
    if (!num || !den || (*num == 4 && *den == 3)) return;
    if (log)
        *log += fmt::format("psxvantro: widescreen is mod-owned on PSX; clamping display aspect {}:{} -> 4:3\n", *num,
                            *den);
    *num = 4;
    *den = 3;
}

uint32_t overlay_region_floor_from_env(const char* value) {
    if (!value || !*value) return 0;
    // 0x80010000 masks to 0x10000 and is used; 0x80008000 masks to 0x8000 and gives 0. Text that
    // is not a number also gives 0.
    uint32_t v = static_cast<uint32_t>(std::strtoul(value, nullptr, 0)) & 0x1FFFFFFFu;
    return v >= 0x10000 ? v : 0;
}
