#include "launcher/console_pages/snes_pages.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/app/launcher_model.h"
#include "launcher/console_binds/text_lines.h"
#include "launcher/input/launcher_bind_base.h"
#include "launcher/settings/launcher_ini.h"
#include "common/log.h"

namespace {

const char* const kDefaultOrder[SNES_CONTROLS] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                  "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
const int kUiToConfig[SNES_CONTROLS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
const char* const kButtonNames[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                      "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

bool token_eq(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool is_snes(const LauncherModel* m) { return m && m->profile && !std::strcmp(m->profile->key, "snes"); }
bool player_ok(int player) { return player >= 1 && player <= 8; }
const char* guid_of(const LauncherModel* m, int p) { return m->settings.Guid[p]; }

// The first value of key in section (names compared ignoring ASCII case);
// comment_chars are the line starts that make a comment.
bool section_value(const char* section, const char* key, const char* comment_chars, std::string* out) {
    TextLines f;
    std::string err;
    if (!text_lines_read(launcher_config_path(), &f, &err)) return false;
    bool in = false;
    for (const std::string& raw : f.text) {
        const std::string line = text_trim_line(raw);
        if (line.empty() || std::strchr(comment_chars, line[0])) continue;
        if (line[0] == '[') {
            size_t e = line.find(']');
            in = token_eq(line.substr(1, e == std::string::npos ? std::string::npos : e - 1), section);
            continue;
        }
        size_t eq = line.find('=');
        if (!in || eq == std::string::npos) continue;
        if (token_eq(text_trim_line(line.substr(0, eq)), key)) {
            *out = text_trim_line(line.substr(eq + 1));
            return true;
        }
    }
    return false;
}

std::string order_key(int p) { return p == 0 ? "Controls" : "ControlsP" + std::to_string(p + 1); }
std::string pad_section(const char* guid) { return std::string("Controller.") + guid; }

void config_write(const std::string& section, const char* key, const std::string& value) {
    if (!launcher_ini_kv_write(launcher_config_path(), section.substr(0, 95).c_str(), key, value.c_str()))
        PSX_E(LAUNCHER, "cannot save %s of [%s] in %s\n", key, section.c_str(), launcher_config_path());
}

std::string joined_order(int p) {
    char names[SNES_CONTROLS][SNES_CONTROL_NAME];
    snes_gamepad_read_config_order(p, names);
    std::string v;
    for (int i = 0; i < SNES_CONTROLS; ++i) v += std::string(i ? ", " : "") + names[i];
    return v.substr(0, 767);
}

}  // namespace

int snes_profile_get(const char* guid, const char* key, char* out, int cap) {
    if (out && cap > 0) out[0] = 0;
    if (!guid || !*guid || !key) return 0;
    std::string v;
    if (!section_value(pad_section(guid).c_str(), key, "#;", &v)) return 0;
    if (out && cap > 0) lm_copy(out, size_t(cap), v.c_str());
    return v.empty() ? 0 : 1;
}

int launcher_binds_snes_profile_exists(const LauncherModel* m, int player) {
    if (!is_snes(m) || !player_ok(player)) return 0;
    const char* guid = guid_of(m, player - 1);
    return snes_profile_get(guid, "Controls", nullptr, 0) || snes_profile_get(guid, "Name", nullptr, 0);
}

void snes_gamepad_label(const char* name, char* out, int cap) {
    if (!out || cap <= 0) return;
    const std::string n = name ? name : "";
    static const struct {
        const char* name;
        const char* label;
    } kLabels[] = {{"DpadUp", "D-Pad Up"},
                   {"DpadDown", "D-Pad Down"},
                   {"DpadLeft", "D-Pad Left"},
                   {"DpadRight", "D-Pad Right"},
                   {"Back", "Back"},
                   {"Guide", "Guide"},
                   {"Start", "Start"},
                   {"L1", "L1"},
                   {"Lb", "L1"},
                   {"R1", "R1"},
                   {"Rb", "R1"},
                   {"L2", "L2"},
                   {"R2", "R2"},
                   {"L3", "L3"},
                   {"R3", "R3"}};
    std::string label = n.empty() ? "(unbound)" : n.substr(0, 255);
    for (const auto& l : kLabels)
        if (token_eq(n, l.name)) label = l.label;
    lm_copy(out, size_t(cap), label.c_str());
}

void snes_gamepad_read_config_order(int p, char out[SNES_CONTROLS][SNES_CONTROL_NAME]) {
    for (int i = 0; i < SNES_CONTROLS; ++i) lm_copy(out[i], SNES_CONTROL_NAME, kDefaultOrder[i]);
    std::string v;
    if (p < 0 || !section_value("GamepadMap", order_key(p).c_str(), "#", &v)) return;
    v = v.substr(0, v.find('#'));
    size_t at = 0;
    for (int i = 0; i < SNES_CONTROLS && at <= v.size(); ++i) {
        size_t comma = v.find(',', at);
        const std::string item =
            text_trim_line(v.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        lm_copy(out[i], SNES_CONTROL_NAME, item.substr(0, SNES_CONTROL_NAME - 1).c_str());
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
}

void snes_gamepad_write_config_order(int p, const char names[SNES_CONTROLS][SNES_CONTROL_NAME]) {
    if (p < 0) return;
    std::string v;
    for (int i = 0; i < SNES_CONTROLS; ++i) v += std::string(i ? ", " : "") + names[i];
    config_write("GamepadMap", order_key(p).c_str(), v.substr(0, 767));
}

void snes_gamepad_read_controls(int p, char out[SNES_CONTROLS][SNES_CONTROL_NAME]) {
    char order[SNES_CONTROLS][SNES_CONTROL_NAME];
    snes_gamepad_read_config_order(p, order);
    for (int b = 0; b < SNES_CONTROLS; ++b) lm_copy(out[b], SNES_CONTROL_NAME, order[kUiToConfig[b]]);
}

void snes_gamepad_refill_labels(LauncherModel* m, int p) {
    char ui[SNES_CONTROLS][SNES_CONTROL_NAME];
    snes_gamepad_read_controls(p, ui);
    for (int b = 0; b < SNES_CONTROLS; ++b) snes_gamepad_label(ui[b], m->pad_labels[p][b], sizeof m->pad_labels[p][b]);
}

void snes_gamepad_set_button(LauncherModel* m, int p, int button, int kind, int index, int direction) {
    if (!m || p < 0 || p >= 8 || button < 0 || button >= SNES_CONTROLS) return;
    const char* name = nullptr;
    if (kind == 0) name = "";
    if (kind == 1 && index >= 0 && index < 15) name = kButtonNames[index];
    if (kind == 2 && direction >= 0 && (index == 4 || index == 5)) name = index == 4 ? "L2" : "R2";
    if (!name) return;
    char order[SNES_CONTROLS][SNES_CONTROL_NAME];
    snes_gamepad_read_config_order(p, order);
    lm_copy(order[kUiToConfig[button]], SNES_CONTROL_NAME, name);
    snes_gamepad_write_config_order(p, order);
    snes_gamepad_label(name, m->pad_labels[p][button], sizeof m->pad_labels[p][button]);
}

void snes_gamepad_reset_player(int p) {
    char order[SNES_CONTROLS][SNES_CONTROL_NAME];
    for (int i = 0; i < SNES_CONTROLS; ++i) lm_copy(order[i], SNES_CONTROL_NAME, kDefaultOrder[i]);
    snes_gamepad_write_config_order(p, order);
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player) {
    if (!is_snes(m) || !player_ok(player) || !*guid_of(m, player - 1)) return;
    const int p = player - 1;
    char v[768];
    if (snes_profile_get(guid_of(m, p), "Controls", v, sizeof v)) config_write("GamepadMap", order_key(p).c_str(), v);
    if (snes_profile_get(guid_of(m, p), "Deadzone", v, sizeof v)) {
        long d = std::strtol(v, nullptr, 10);
        m->settings.Deadzone[p] = int32_t(d < 0 ? 0 : d > 100 ? 100 : d);
    } else {
        m->settings.Deadzone[p] = 10;
    }
    if (snes_profile_get(guid_of(m, p), "Name", v, sizeof v)) lm_copy(m->pad_names[p], sizeof m->pad_names[p], v);
    snes_gamepad_refill_labels(m, p);
}

void launcher_binds_save_snes_gamepad(LauncherModel* m, int player) {
    if (!is_snes(m) || !player_ok(player) || !*guid_of(m, player - 1)) return;
    const int p = player - 1;
    const std::string section = pad_section(guid_of(m, p));
    const int dz = m->settings.Deadzone[p] < 0 ? 0 : m->settings.Deadzone[p] > 100 ? 100 : m->settings.Deadzone[p];
    config_write(section, "Controls", joined_order(p));
    config_write(section, "Deadzone", std::to_string(dz));
    if (m->pad_names[p][0]) config_write(section, "Name", m->pad_names[p]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name) {
    if (!is_snes(m) || !player_ok(player) || !name || !*name || !*guid_of(m, player - 1)) return;
    const int p = player - 1;
    const std::string section = pad_section(guid_of(m, p));
    config_write(section, "Name", name);
    config_write(section, "NameCustom", "1");
    lm_copy(m->pad_names[p], sizeof m->pad_names[p], name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player) {
    if (!is_snes(m) || !player_ok(player) || !*guid_of(m, player - 1)) return;
    const std::string section = pad_section(guid_of(m, player - 1));
    config_write(section, "Controls", "");
    config_write(section, "Name", "");
    config_write(section, "NameCustom", "0");
    config_write(section, "Deadzone", "");
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!is_snes(m)) return;
    const int players = m->max_players < 8 ? m->max_players : 8;
    int took[8];
    auto taken = [&](int pad, int upto) {
        for (int q = 0; q < upto; ++q)
            if (took[q] == pad) return true;
        return false;
    };
    for (int p = 0; p < players; ++p) {
        took[p] = -1;
        if (m->settings.Source[p] != 2) continue;
        const char* guid = guid_of(m, p);
        if (m->settings.PadInstance[p] && pads && count > 0 && *guid)
            for (int i = 0; i < count; ++i)
                if (pads[i].instance + 1 == m->settings.PadInstance[p] && !std::strcmp(pads[i].guid, guid) &&
                    !taken(i, p)) {
                    took[p] = i;
                    m->pad_ids[p] = pads[i].instance;
                    break;
                }
        if (took[p] >= 0) m->settings.PadInstance[p] = m->pad_ids[p] + 1;
        else m->settings.PadInstance[p] = m->pad_ids[p] = 0;
    }
    for (int p = 0; p < players && pads && count > 0; ++p) {
        if (m->settings.Source[p] != 2 || took[p] >= 0) continue;
        const char* guid = guid_of(m, p);
        for (int i = 0; i < count; ++i) {
            if (!pads[i].guid[0] || (*guid && std::strcmp(pads[i].guid, guid)) || taken(i, players)) continue;
            took[p] = i;
            if (*guid) {
                m->settings.PadInstance[p] = pads[i].instance + 1;
                m->pad_ids[p] = pads[i].instance;
            } else {
                launcher_model_store_source(m, p, 2, pads[i].instance, pads[i].name, pads[i].guid);
                launcher_binds_generic_key_labels(m, p + 1);
                snes_gamepad_refill_labels(m, p);
                launcher_binds_apply_snes_pad_profile(m, p + 1);
            }
            break;
        }
    }
    for (int p = 0; p < players; ++p) {
        if (m->settings.Source[p] != 2 || !*guid_of(m, p)) continue;
        char name[64];
        if (snes_profile_get(guid_of(m, p), "Name", name, sizeof name))
            lm_copy(m->pad_names[p], sizeof m->pad_names[p], name);
        else if (took[p] >= 0) lm_copy(m->pad_names[p], sizeof m->pad_names[p], pads[took[p]].name);
    }
}
