/*
 * Asks the player for a file through the desktop's picker program and shows information boxes, but
 * only where someone can see them. pick_runtime_file turns away headless and hidden-window runs
 * first, then runs without a picker program, and each refusal logs the command-line option to use
 * instead.
 */
#include "host/startup/pickers.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/startup/start_refusal_path.h"
#include "common/log.h"

// Each entry pairs the label shown with its patterns, separated by semicolons; the last entry lets
// the player choose a file with any other extension.
const PlatPickerFilters kDiscPickerFilters = {
    {"PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)", "*.cue;*.bin;*.img;*.iso;*.car;*.chd"},
    {"All Files (*.*)", "*"},
};
const PlatPickerFilters kBiosPickerFilters = {
    {"PlayStation BIOS (*.bin)", "*.bin"},
    {"All Files (*.*)", "*"},
};

namespace {
// The Windows dialog's result buffer held 4096 characters.
constexpr size_t kPickedPathMax = 4095;

void print_hint(const std::string& title, const char* option) {
    PSX_E(MAIN,
          "headless \xE2\x80\x94 cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   "
          "(or set it in game.toml).\n",
          title.c_str(), option);
}

// A window run without a picker program: the way forward is the command line or one.
void print_no_picker(const std::string& title, const char* option) {
    // Tells apart the two causes the player can act on: a display without a picker tool, or no
    // display at all.
    const char* why = host_display_present() ? "no file picker (zenity or kdialog) is installed"
                                             : "no display is named (DISPLAY or WAYLAND_DISPLAY)";
    PSX_E(MAIN,
          "cannot ask for '%s': %s.\n  Supply it on the command line:  %s <path>   (or install "
          "zenity or kdialog to be asked).\n",
          title.c_str(), why, option);
}
}  // namespace

bool pick_runtime_file(const std::string& title, const PlatPickerFilters& filters, std::string* path,
                       const char* option_name) {
    // Checked before the picker is looked up, so an unattended run never waits on a dialog.
    if (g_headless || g_hidden_window) {
        print_hint(title, option_name);
        return false;
    }
    if (plat_picker_program().empty()) {
        print_no_picker(title, option_name);
        return false;
    }
    PlatPickerResult r = plat_picker_open_file(title, filters, {}, kPickedPathMax, path);
    // PLAT_PICK_NONE gets the same hint as a headless run; any other outcome but a chosen file
    // returns false without a message from here.
    if (r == PLAT_PICK_NONE) print_hint(title, option_name);
    return r == PLAT_PICK_CHOSEN;
}

void player_info_box(const std::string& title, const std::string& text) {
    if (g_headless || g_hidden_window || !host_display_present()) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), nullptr);
}
