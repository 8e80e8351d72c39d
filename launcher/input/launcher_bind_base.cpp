/*
 * Keeps the paths of the binding files and turns binding codes and player sources into what the
 * model shows. launcher_bind_paths_set stores the paths the host named, and the getters consult
 * them at each call, so a new path takes effect at once. Key labels run from a console's index
 * table through the stored code to scancode_label, while launcher_model_store_source changes only
 * the model and leaves the labels to its caller.
 */
#include "launcher/input/launcher_bind_base.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/app/launcher_model.h"
#include "launcher/input/launcher_pad_store.h"
#include "launcher/input/vantroui_keybinds.h"

namespace {

std::string s_config_path, s_binds_path;
// The console's own binds file, used when the host names none.
const char* s_binds_default = "keybinds.ini";
char s_pad_path[1024];

const char* binds() { return s_binds_path.empty() ? s_binds_default : s_binds_path.c_str(); }

}  // namespace

void launcher_bind_paths_set(const char* config_path, const char* binds_path, const char* binds_default) {
    s_config_path = config_path ? config_path : "";
    s_binds_path = binds_path ? binds_path : "";
    // The two paths above are copied, but this pointer is kept as it is, so its string must stay
    // valid for later lookups.
    s_binds_default = binds_default;
}

const char* launcher_binds_path(void) { return binds(); }
const char* launcher_config_path(void) { return s_config_path.empty() ? "config.ini" : s_config_path.c_str(); }

// Computed again before every use: the binds file can move between calls.
const char* psx_input_ini_path(void) {
    vui_pad_binds_sibling_path(binds(), "input.ini", s_pad_path, sizeof s_pad_path);
    return s_pad_path;
}

// Mouse labels share one static buffer, so copy a label before asking for the next: 514 gives
// "Mouse2". Codes out of range and keys SDL has no name for read "(unbound)", like 0.
const char* scancode_label(int32_t code) {
    static char buf[32];
    if (code == 0) return "(unbound)";
    if (code >= 513 && code <= 517) {
        std::snprintf(buf, sizeof buf, "Mouse%d", code - 512);
        return buf;
    }
    const char* n = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
    return n && *n ? n : "(unbound)";
}

// For "3do", UI button 0 lives at index 8 and index 3 is left out; "gba" leaves out 2 and 3. A
// null model or another key gets all twelve.
const int* active_kb_index(const LauncherModel* m, int* count) {
    static const int k3do[] = {8, 9, 10, 11, 0, 1, 2, 4, 5, 6, 7};
    static const int kGbaTable[] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
    static const int kTwelve[] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
    const char* id = m && m->profile ? m->profile->key : "";
    if (!std::strcmp(id, "3do")) return *count = 11, k3do;
    if (!std::strcmp(id, "gba")) return *count = 10, kGbaTable;
    return *count = 12, kTwelve;
}

void launcher_binds_generic_key_labels(LauncherModel* m, int player) {
    const int p = player - 1;
    int count = 0;
    const int* table = active_kb_index(m, &count);
    for (int i = 0; i < count; ++i)
        lm_copy(m->key_labels[p][i], 32, scancode_label(vantroui_keybinds_get_button(player, table[i])));
}

int launcher_model_store_source(LauncherModel* m, int player, int kind, int32_t instance, const char* name,
                                const char* guid) {
    const int p = player < 0 ? 0 : (player > 7 ? 7 : player);
    m->settings.Source[p] = kind;
    if (kind == 2) {
        lm_copy(m->settings.Guid[p], sizeof m->settings.Guid[p], guid);
        // "Gamepad" is a placeholder: usable_name in launcher_binds.cpp counts it as no name, so a
        // better one can replace it.
        lm_copy(m->pad_names[p], sizeof m->pad_names[p], name && *name ? name : "Gamepad");
        lm_copy(m->settings.Name[p], sizeof m->settings.Name[p], m->pad_names[p]);
        m->pad_ids[p] = instance;
        m->settings.PadInstance[p] = instance > 0 ? instance + 1 : 0;
    } else {
        // The GUID must go with the pad: launcher_binds_reset_player takes a player who has one
        // for a pad player.
        m->settings.Guid[p][0] = m->pad_names[p][0] = m->settings.Name[p][0] = '\0';
        m->pad_ids[p] = 0;
        m->settings.PadInstance[p] = 0;
    }
    return p;
}
