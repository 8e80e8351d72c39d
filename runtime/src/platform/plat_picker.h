// Native file pickers through zenity or kdialog when one is on PATH and a
// display exists; otherwise "no picker", and callers fall back.
#pragma once
#include <string>
#include <utility>
#include <vector>

enum PlatPickerResult { PLAT_PICK_CHOSEN = 0, PLAT_PICK_CANCELLED = 1, PLAT_PICK_NONE = 2 };

// Pairs of (label, patterns separated by ';', e.g. "*.cue;*.bin").
using PlatPickerFilters = std::vector<std::pair<std::string, std::string>>;

// True when an X11 or Wayland display is named in the environment.
bool plat_display_present();
// Absolute path of the picker program, or "" when none can be used here.
std::string plat_picker_program();
// Runs the open-file picker; max_len bounds the answer (a longer one is refused, never cut).
PlatPickerResult plat_picker_open_file(const std::string& title, const PlatPickerFilters& filters,
                                       const std::string& start_folder, size_t max_len, std::string* out);
// The same for a file to save (the picker asks before an existing file is chosen)
// and for an existing folder.
PlatPickerResult plat_picker_save_file(const std::string& title, const PlatPickerFilters& filters,
                                       const std::string& start_folder, size_t max_len, std::string* out);
PlatPickerResult plat_picker_folder(const std::string& title, const std::string& start_folder, size_t max_len,
                                    std::string* out);
