// Host layer: the idle-wait family this build selects, the session nonce and
// the game-mode decision (host/host_layer.cpp).
#pragma once
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// -1: this build selects no idle-wait family.
int psx_build_idle_wait_configure(void);

// 16 random bytes; 0 on failure or when all sixteen came out zero.
int psx_host_session_nonce(uint8_t out[16]);

typedef struct PsxGameModeEnv {
    const char* game_mode;          // PSX_GAME_MODE
    const char* current_desktop;    // XDG_CURRENT_DESKTOP
    const char* gamescope_display;  // GAMESCOPE_WAYLAND_DISPLAY
    const char* steam_gamepad_ui;   // SteamGamepadUI
    int32_t cli_choice;             // 1 --game-mode, 0 --no-game-mode, negative neither
} PsxGameModeEnv;

// The reason text is stored only when reason is non-null.
bool psx_game_mode_detect(const PsxGameModeEnv* env, const char** reason);

#ifdef __cplusplus
}
#endif
