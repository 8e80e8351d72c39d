// Player 1's pad as the title sets it up (game.toml [controller] and
// [runtime] controller), the player's choices laid over it, and the hand-over
// to the input code and the pad device when a session starts.
#pragma once
#include <cstdint>
#include <string>

#include "config/runtime_config.h"
#include "config/user_settings.h"

struct TitlePads {
    // The device name and mode (1 analog, 2 digital, 3 negCon) player 1 starts with.
    std::string device = "keyboard";
    int32_t mode = 1;
    // A locked mode is kept by the host (the guest's own switching is not followed);
    // a locked device or mode is not replaced by the player's choice.
    bool mode_locked = false;
    bool device_locked = false;
    // Stick dead zones, 0..32767; a dead zone of 0 leaves input.ini's.
    int32_t deadzone = 0;
    int32_t anti_deadzone = 0;
    bool legacy_config = false;
    int32_t multitap_port = 1;
    bool multitap_offered = true;
    bool multitap_analog = true;
    // JogCon force feedback: the title's default, the player's setting (-1 none) and the inversion.
    bool jogcon_ffb = false;
    int jogcon_ffb_player = -1;
    bool jogcon_ffb_invert = false;
};

TitlePads title_pads_of(const PSXVantroV4::RuntimeConfig& rc);
// At start-up and again after the launcher's Play.
void apply_player_pads(const PSXVantroV4::UserSettings& settings, TitlePads& pads);
// After the pad device is reset and player 1's device is set at session start.
void hand_pads_to_session(const TitlePads& pads);

// Player 1's pad as the launcher's pages show it: source 0 none, 1 keyboard,
// 2 gamepad (guid empty for any); type 1 as the game switches it, 2 digital;
// the dead zone in percent, in the pages' steps of 5 up to 50.
struct LauncherPad {
    int32_t source = 1;
    std::string guid;
    int32_t type = 1;
    int32_t deadzone_pct = 10;
    bool operator==(const LauncherPad&) const = default;
};
LauncherPad launcher_pad_of(const TitlePads& pads);
// Lays what the pages changed into the settings, apart from what the title
// locks; false when nothing was taken.
bool take_launcher_pad(const LauncherPad& before, const LauncherPad& now, const TitlePads& pads,
                       PSXVantroV4::UserSettings& settings);
