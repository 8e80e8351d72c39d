// What the screens keep between frames outside the model: the text fields of the file choices, and where a
// chosen file goes.
#include "launcher/app/launcher_ui_state.h"

#include <utility>

#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_screens.h"

// The layout the main screen hands its panels this frame, and the script's scroll request.
bool g_game_fill_h = false, g_save_fill_h = false, g_disc_note_reveal = false;
float g_game_visible_h = 0, g_disc_note_top = 0, g_disc_note_bottom = 0;
float g_body_scroll_request = -1;

namespace {

UiState s_ui;

}  // namespace

UiState& launcher_ui_state(void) { return s_ui; }

// Files: the native picker when there is one, else our own browser.
void apply_chosen_file(LauncherModel* m, int target, const char* path) {
    UiState& ui = launcher_ui_state();
    switch (target) {
    case BROWSE_DISC:
        lm_copy(ui.disc_input, sizeof ui.disc_input, path);
        choose_disc(m, path);
        break;
    case BROWSE_PATCH: launcher_model_set_rom_patch(m, path); break;
    case BROWSE_BIOS: lm_copy(ui.bios_input, sizeof ui.bios_input, path); break;
    case BROWSE_CARD0:
    case BROWSE_CARD1:
        lm_copy(ui.card_input[target - BROWSE_CARD0], sizeof ui.card_input[0], path);
        launcher_model_set_card_path(m, target - BROWSE_CARD0, path);
        break;
    default: break;
    }
}

namespace {
const char* const kPatchPatterns[] = {"*.ips", "*.bps"};
const char* const kBiosPatterns[] = {"*.bin", "*.rom"};
const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.srm"};

void target_patterns(const LauncherModel* m, int target, const char* const** list, int* count) {
    switch (target) {
    case BROWSE_DISC: *list = m->profile->file_patterns, *count = m->profile->file_pattern_count; break;
    case BROWSE_PATCH: *list = kPatchPatterns, *count = 2; break;
    case BROWSE_BIOS: *list = kBiosPatterns, *count = 2; break;
    default: *list = kCardPatterns, *count = 3; break;
    }
}
}  // namespace

void request_file(LauncherModel* m, int target) {
    const char* const* patterns;
    int count;
    target_patterns(m, target, &patterns, &count);
    PickRequest r;
    for (int i = 0; i < count; ++i) r.patterns.emplace_back(patterns[i]);
    if (target == BROWSE_DISC && m->profile->file_type_label) r.description = m->profile->file_type_label;
    r.on_pick = [m, target](const char* path) {
        if (path) apply_chosen_file(m, target, path);
    };
    ui_pick(m, std::move(r));
}
