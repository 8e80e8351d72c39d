// What the screens keep between frames outside the model: the text fields of the file choices, and where a
// chosen file goes.
#pragma once

struct LauncherModel;

enum BrowseTarget { BROWSE_NONE = 0, BROWSE_DISC, BROWSE_PATCH, BROWSE_BIOS, BROWSE_CARD0, BROWSE_CARD1 };

struct UiState {
    char disc_input[1024];
    char card_input[2][1024];
    char bios_input[1024];
    char profile_name[33];
    char profile_message[128];
};
UiState& launcher_ui_state(void);

// Asks for a file for the target: the native picker when there is one, else
// the built-in browser opens on the next frame.
void request_file(LauncherModel* m, int target);
void apply_chosen_file(LauncherModel* m, int target, const char* path);
