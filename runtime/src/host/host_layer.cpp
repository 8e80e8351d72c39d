/*
 * Supplies the host's session nonce and decides whether game mode is on, taking the first source
 * that gives an answer.
 */
#include "psx_host.h"

#include <cstring>

#include "platform/plat_random.h"
#include "psx_irq.h"

extern "C" int psx_build_idle_wait_configure(void) { return -1; }

extern "C" int psx_host_session_nonce(uint8_t out[16]) {
    if (!out) return 0;
    uint8_t buf[16];
    if (!plat_random_fill(buf, sizeof buf)) return 0;
    static const uint8_t kZero[16] = {};
    // An all-zero result counts as failure. The bytes are gathered in a local buffer, so out is
    // unchanged whenever 0 is returned.
    if (std::memcmp(buf, kZero, sizeof buf) == 0) return 0;
    std::memcpy(out, buf, sizeof buf);
    return 1;
}

extern "C" bool psx_game_mode_detect(const PsxGameModeEnv* env, const char** reason) {
    const char* why;
    bool on;
    if (!env) {
        on = false;
        why = "no environment";
    } else if (env->cli_choice >= 0) {
        on = env->cli_choice != 0;
        why = on ? "--game-mode" : "--no-game-mode";
    } else if (env->game_mode && *env->game_mode) {
        // Only the exact text "0" turns it off; "false" turns it on. An unset or empty variable
        // falls through to the session checks, and a cli_choice of 0 or more outranks them all.
        on = std::strcmp(env->game_mode, "0") != 0;
        why = "PSX_GAME_MODE";
    } else if ((env->current_desktop && std::strstr(env->current_desktop, "gamescope")) ||
               (env->gamescope_display && *env->gamescope_display)) {
        on = true;
        why = "gamescope session";
    } else if (env->steam_gamepad_ui && std::strcmp(env->steam_gamepad_ui, "1") == 0) {
        on = true;
        why = "Steam gamepad session";
    } else {
        on = false;
        why = "desktop";
    }
    if (reason) *reason = why;
    return on;
}
