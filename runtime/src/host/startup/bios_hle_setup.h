// The session's high-level BIOS plan: the title's and the player's choices,
// the environment's overrides and a pinning netplay profile, decided against
// the active image, applied, and reported on standard output.
#pragma once

struct BiosHleChoices {
    bool title_calls = true, title_fast_boot = false, title_keep_intro = false;
    int settings_fast_boot = -1, settings_bios_hle = -1;  // -1: the settings file has none
    bool netplay_pinned = false;
};

void session_bios_hle_setup(const BiosHleChoices& c);
