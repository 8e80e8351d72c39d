#include "launcher/console_pages/console_pages.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/app/launcher_model.h"
#include "launcher/console_binds/console_pads.h"
#include "launcher/console_binds/n64_binds.h"
#include "launcher/console_binds/nes_binds.h"
#include "launcher/input/launcher_bind_base.h"

namespace {

char s_camera_labels[12][32];
char s_n64_pad_path[1024];

bool console_is(const LauncherModel* m, const char* key) {
    return m && m->profile && !std::strcmp(m->profile->key, key);
}
bool player_ok(int player) { return player >= 1 && player <= 8; }
const char* guid_of(const LauncherModel* m, int p) { return m->settings.Guid[p]; }

}  // namespace

const char* launcher_binds_n64_pad_path(void) {
    vui_n64_pad_binds_path(launcher_binds_path(), s_n64_pad_path, sizeof s_n64_pad_path);
    return s_n64_pad_path;
}

void launcher_binds_reload_n64_player(LauncherModel* m, int player) {
    if (!player_ok(player)) return;
    const int p = player - 1;
    for (int i = 0; i < 18; ++i) {
        int kind = 0, value = -1;
        vui_n64_binds_get(launcher_binds_path(), 0, i, 0, &kind, &value);
        vui_n64_binds_label(kind, value, m->key_labels[p][i], 32);
        vui_n64_pad_binds_source(launcher_binds_n64_pad_path(), guid_of(m, p), i, m->pad_labels[p][i], 256);
    }
}

void launcher_binds_refresh_n64(LauncherModel* m) {
    for (int p = 1; p <= 8; ++p) launcher_binds_reload_n64_player(m, p);
}

void launcher_binds_set_field(LauncherModel* m, int player, int button, int slot, int kind, int value) {
    if (!console_is(m, "n64") || !player_ok(player) || button < 0 || button > 17) return;
    const int device = kind != 1 && m->settings.Source[player - 1] == 2 ? 1 : 0;
    vui_n64_binds_set(launcher_binds_path(), device, button, slot, kind, value);
    launcher_binds_refresh_n64(m);
}

int n64_mirror_pad_bind_to_cfg(int button, int kind, int index, int direction) {
    const int k = kind == 1 ? 2 : kind == 2 ? (direction >= 0 ? 3 : 4) : 0;
    return vui_n64_binds_set(launcher_binds_path(), 1, button, 0, k, k ? index : -1);
}

void launcher_binds_save_n64_gamepad(LauncherModel* m, int player) {
    if (!console_is(m, "n64") || !player_ok(player)) return;
    const int p = player - 1;
    const char* guid = guid_of(m, p);
    if (!*guid || m->settings.Source[p] != 2) return;
    std::string name = m->pad_names[p];
    if (name.empty() || name == "Gamepad") {
        const size_t n = std::strlen(guid);
        name = n < 8 ? std::string("Controller ") + guid : std::string("Controller \xE2\x80\xA6") + (guid + n - 8);
    }
    const char* path = launcher_binds_n64_pad_path();
    const int custom = vui_n64_pad_binds_name_is_custom(path, guid);
    const int dz = m->settings.Deadzone[p] < 0 ? 0 : m->settings.Deadzone[p] > 100 ? 100 : m->settings.Deadzone[p];
    vui_n64_pad_binds_save_profile(path, guid, name.c_str(), custom, dz);
    lm_copy(m->pad_names[p], sizeof m->pad_names[p], name.c_str());
    launcher_binds_refresh_n64(m);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name) {
    if (!console_is(m, "n64") || !player_ok(player) || !name || !*name || !*guid_of(m, player - 1)) return;
    vui_n64_pad_binds_rename(launcher_binds_n64_pad_path(), guid_of(m, player - 1), name);
    lm_copy(m->pad_names[player - 1], sizeof m->pad_names[player - 1], name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player) {
    if (!console_is(m, "n64") || !player_ok(player) || !*guid_of(m, player - 1)) return;
    const std::string guid = guid_of(m, player - 1);
    vui_n64_pad_binds_delete(launcher_binds_n64_pad_path(), guid.c_str());
    for (int p = 0; p < 8; ++p)
        if (m->settings.Source[p] == 2 && guid == guid_of(m, p))
            launcher_binds_reload_n64_player(m, launcher_model_store_source(m, p, 1, 0, nullptr, nullptr) + 1);
    launcher_binds_refresh_n64(m);
}

void launcher_binds_set_zapper(int mouse, int crosshair) {
    vui_nes_zapper_set(launcher_binds_path(), mouse, crosshair);
}

void launcher_binds_refresh_camera(LauncherModel* m) {
    if (!console_is(m, "nes") || m->game.key_bindings_supported) return;
    for (int a = 0; a < 12; ++a)
        lm_copy(s_camera_labels[a], sizeof s_camera_labels[a],
                scancode_label(vui_nes_camera_bind_get(launcher_binds_path(), a)));
}

void launcher_binds_set_camera(LauncherModel* m, int action, int32_t code) {
    if (!console_is(m, "nes") || m->game.key_bindings_supported || action < 0 || action > 11) return;
    vui_nes_camera_bind_set(launcher_binds_path(), action, code);
    lm_copy(s_camera_labels[action], sizeof s_camera_labels[action], scancode_label(code));
}

void launcher_binds_reset_camera(LauncherModel* m) {
    if (!console_is(m, "nes") || m->game.key_bindings_supported) return;
    vui_nes_camera_bind_reset(launcher_binds_path());
    launcher_binds_refresh_camera(m);
}

const char* launcher_binds_camera_label(int action) {
    return action >= 0 && action < 12 ? s_camera_labels[action] : "";
}

void genesis_pad_label(int kind, int index, int direction, char* out) {
    if (!out) return;
    char text[32];
    if (kind == 2) {
        const char* n = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(index));
        std::snprintf(text, sizeof text, "%s%c", n ? n : "axis", direction >= 0 ? '+' : '-');
    } else if (kind == 1) {
        const char* n = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(index));
        std::snprintf(text, sizeof text, "%s", n ? n : "(unbound)");
    } else {
        std::snprintf(text, sizeof text, "(unbound)");
    }
    lm_copy(out, 256, text);
}
