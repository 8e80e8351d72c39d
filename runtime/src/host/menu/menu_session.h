// The session's side of the menus: the drive's roster of a multi-disc set,
// the disc tray's hook, the fallback game menu and the in-game menu provider.
#pragma once
#include <filesystem>

struct TitlePads;

struct MenuSessionInputs {
    const char* argv0;
    std::filesystem::path disc;
    std::filesystem::path settings_path;
    bool settings_loaded_ok;
    // Player 1's pad chords of the host shortcuts: rewind, save-state menu, fast forward held, toggled.
    const int32_t* pad_chords;
    // Player 1's pad as the session set it up; the menu keeps what the title locks (none: nothing locked).
    const TitlePads* pads = nullptr;
};

// After the window and its renderer exist.
void menu_session_begin(const MenuSessionInputs& in);
void menu_session_end(void);
