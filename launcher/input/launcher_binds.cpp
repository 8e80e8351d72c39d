/*
 * Carries binding edits from the launcher's screens to the place where the console keeps them, and
 * reads the labels back into the model. launcher_binds_load comes first: it sets the file paths,
 * opens the stores and fills the labels. An edit then goes one of three ways: into the arrays of
 * m->settings when host_array_bindings accepts the host, into the keyboard and pad stores for psx
 * and ps2, or to the console_binds functions for other consoles. Pads are told apart by GUID,
 * hotkeys live in the [KeyMap] section of the config file, and keyboard profiles go through the
 * console's adapter.
 */
#include "launcher/input/launcher_binds.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/text.h"
#include "launcher/input/keybinds_store.h"
#include "launcher/settings/launcher_ini.h"
#include "launcher/input/launcher_binds_branches.h"
#include "launcher/input/launcher_kbprofiles.h"
#include "launcher/app/launcher_model.h"
#include "launcher/console_pages/console_pages.h"
#include "launcher/input/launcher_pad_store.h"
#include "common/log.h"

namespace {

char s_profiles_dir[1024];

// Position i means the same hotkey here, in kHotkeyDefault and in m->hotkey_labels, so a new entry
// belongs at the same place in both tables, and the loops and range checks that use 21 must
// follow.
const char* const kHotkeyKey[21] = {
    "Fullscreen", "Reset",         "Pause",        "PauseDimmed",    "Turbo",         "WindowBigger", "WindowSmaller",
    "VolumeUp",   "VolumeDown",    "DisplayPerf",  "ToggleRenderer", "SolarBrighter", "SolarDimmer",  "SolarLive",
    "Rewind",     "SaveStateMenu", "OpenLauncher", "TurboToggle",    "QuickSave",     "QuickLoad",    "Screenshot"};
const char* const kHotkeyDefault[21] = {"Alt+Return", "Ctrl+R",   "Shift+P", "P",  "Tab", "",         "",
                                        "Keypad +",   "Keypad -", "F",       "R",  "",    "",         "",
                                        "F8",         "F7",       "Ctrl+L",  "F9", "F5",  "Shift+F5", "PrintScreen"};
const char* const kShortcutKey[4] = {"Rewind", "SaveStateMenu", "Turbo", "TurboToggle"};
// SDL scancodes in the order of kShortcutKey: F8, F7, Tab and F9, the same keys kHotkeyDefault
// gives these four names as text.
const int32_t kShortcutDefault[4] = {65, 64, 43, 66};

// ps2 shares the psx stores and labels. The automatic pad assignment before and at launch asks
// is_psx_only instead, which leaves ps2 out.
bool is_psx(const LauncherModel* m) {
    return m && m->profile && (!std::strcmp(m->profile->key, "psx") || !std::strcmp(m->profile->key, "ps2"));
}
bool is_psx_only(const LauncherModel* m) { return m && m->profile && !std::strcmp(m->profile->key, "psx"); }
const char* binds() { return launcher_binds_path(); }
const char* config() { return launcher_config_path(); }

// "Gamepad" is what launcher_model_store_source writes for a nameless pad, so it counts as no name
// here and may be replaced by a stored or made-up one.
bool usable_name(const char* n) { return n && *n && std::strcmp(n, "Gamepad"); }

// The host's callback works from the config file's path, so callers write their change to the file
// before they call this. The table is cleared first so that no entry of an earlier call survives.
void refresh_key_usage(LauncherModel* m) {
    if (!m->game.key_usage) return;
    std::memset(m->key_usage, 0, sizeof m->key_usage);
    m->game.key_usage(config(), m->key_usage, 512);
}

// Starts from the defaults and lets [KeyMap] lines replace them one by one, so a missing file or
// key leaves the default standing. When a key appears twice, the later line wins.
// host_shortcut_count must already be set, as it limits how many assist keys are filled.
void load_keymap(LauncherModel* m) {
    for (int i = 0; i < 21; ++i) lm_copy(m->hotkey_labels[i], sizeof m->hotkey_labels[i], kHotkeyDefault[i]);
    const int shortcuts = m->host_shortcut_count < 4 ? m->host_shortcut_count : 4;
    if (is_psx(m))
        for (int i = 0; i < shortcuts; ++i)
            m->settings.AssistKeys[i] = m->host_shortcut_key_defaults[i] = kShortcutDefault[i];
    long len = 0;
    if (char* text = read_whole(config(), &len)) {
        bool inside = false;
        for (const char* p = text; *p;) {
            const char* nl = std::strchr(p, '\n');
            std::string line(p, nl ? size_t(nl - p) : std::strlen(p));
            // The last line may lack a newline; p then lands on the terminating zero and the loop
            // ends.
            p = nl ? nl + 1 : p + line.size();
            line = text_trim(line, kTextBlank);
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == '[') {
                size_t close = line.find(']');
                // For "[KeyMap]" the bracket closes at 7, so 6 characters are compared. Without a
                // closing bracket the rest of the line is the name. Any other section switches
                // inside off again.
                inside = !strcasecmp(line.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str(),
                                     "KeyMap");
                continue;
            }
            const size_t eq = line.find('=');
            if (!inside || eq == std::string::npos) continue;
            const std::string key = text_trim(line.substr(0, eq), " \t");
            std::string value = text_trim(line.substr(eq + 1), " \t");
            // Drops a trailing remark: "F5 # save" becomes "F5". Without a '#', find returns npos
            // and the whole value stays.
            value = text_trim(value.substr(0, value.find('#')), " \t");
            for (int i = 0; i < 21; ++i)
                if (!strcasecmp(key.c_str(), kHotkeyKey[i])) {
                    // An entry that is present but empty unbinds the hotkey, whereas an absent one
                    // keeps its default.
                    const bool unbound =
                        value.empty() || !strcasecmp(value.c_str(), "None") || !strcasecmp(value.c_str(), "(unbound)");
                    lm_copy(m->hotkey_labels[i], sizeof m->hotkey_labels[i], unbound ? "(unbound)" : value.c_str());
                }
            // The same line can feed both a hotkey label and an assist key. An assist key is a
            // single scancode, so a chord or a list gives 0: "F8" gives 65, "Ctrl+F8" gives 0.
            // "None" also gives 0, since SDL knows no key of that name.
            if (is_psx(m))
                for (int i = 0; i < shortcuts; ++i)
                    if (!strcasecmp(key.c_str(), kShortcutKey[i]))
                        m->settings.AssistKeys[i] = value.find_first_of("+,") != std::string::npos
                            ? 0
                            : int32_t(SDL_GetScancodeFromName(value.c_str()));
        }
        std::free(text);
    }
    refresh_key_usage(m);
}

bool player_ok(int player) { return player >= 1 && player <= 8; }

int active_buttons(const LauncherModel* m) { return m->profile->button_count < 24 ? m->profile->button_count : 24; }

}  // namespace

// True when the host keeps the bindings itself, in m->settings.Keys and m->settings.Pads; the
// functions here then leave the binding files alone. A null model gives 0, so a caller that goes
// on after a 0 still has to test m.
int host_array_bindings(const LauncherModel* m) {
    if (!m || !m->profile || !m->game.key_bindings_supported) return 0;
    const char* id = m->profile->key;
    return !strcasecmp(id, "nintendowii") || !strcasecmp(id, "wii") || !strcasecmp(id, "gamecube") ||
        !strcasecmp(id, "gcn");
}

const char* launcher_hotkey_key(int index) { return index >= 0 && index < 21 ? kHotkeyKey[index] : ""; }

// The last save's failure, shown on the controller view until a save succeeds.
static std::string s_save_failure;

// The binding stays for this session; the player learns it will not come back.
static void binds_not_saved(LauncherModel* m) {
    // Sized like the status field, so the status line and the kept failure carry the same text,
    // cut at the same place when the path is long.
    char text[sizeof m->status_message];
    std::snprintf(text, sizeof text, "The key bindings could not be saved to %s.", binds());
    lm_copy(m->status_message, sizeof m->status_message, text);
    s_save_failure = text;
    PSX_I(VUI, "%s\n", text);
}

static void binds_saved(bool ok, LauncherModel* m) {
    if (ok) s_save_failure.clear();
    else binds_not_saved(m);
}

// A result of the other consoles' branches; false when the console is not theirs.
static bool console_result(int r, LauncherModel* m) {
    if (r == CONSOLE_BINDS_NOT_MINE) return false;
    binds_saved(r == CONSOLE_BINDS_SAVED, m);
    return true;
}

const char* launcher_binds_save_failure(void) { return s_save_failure.c_str(); }

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* binds_path) {
    // Comes before the rest because binds(), config() and the pad file's path all derive from it.
    // It also runs for a null model, which then gets no further than the paths.
    launcher_bind_paths_set(config_path, binds_path, console_binds_default_file(m));
    s_save_failure.clear();
    if (!m) return;
    // A Saturn host that keeps its own bindings is left entirely alone.
    if (m->profile && (!strcasecmp(m->profile->key, "saturn") || !strcasecmp(m->profile->key, "sega saturn")) &&
        m->game.key_bindings_supported)
        return;
    if (is_psx(m) && !host_array_bindings(m)) {
        vui_psx_binds_init(binds());
        vui_pad_binds_init(&kPsxPadLayout, psx_input_ini_path());
        // Needs the pad store opened on the line above, since the names come from there.
        launcher_binds_hydrate_psx_pad_names(m);
    } else if (!host_array_bindings(m)) {
        console_binds_open(m, binds_path);
    }
    // Must precede load_keymap, which uses the count. A host that gives no count leaves the
    // model's own value in place.
    if (m->game.host_shortcut_count > 0) m->host_shortcut_count = m->game.host_shortcut_count;
    launcher_binds_refresh(m);
    launcher_binds_refresh_camera(m);
    load_keymap(m);
}

void launcher_binds_refresh(LauncherModel* m) {
    for (int p = 1; p <= 8; ++p) reload_player_display(m, p);
}

// Rebuilds one player's labels from the stores, so it follows a change to the store or to the
// player's pad. The player counts from 1, and numbers outside 1..8 are ignored.
void reload_player_display(LauncherModel* m, int player) {
    if (!m || !player_ok(player) || host_array_bindings(m)) return;
    if (!is_psx(m)) {
        console_binds_reload_player(m, player);
        return;
    }
    const int p = player - 1;
    for (int i = 0; i < 24; ++i) {
        // The keyboard store holds five players; for players 6 to 8 code 0 is used, which shows
        // "(unbound)". Pad labels go by GUID instead, so all eight can have them.
        lm_copy(m->key_labels[p][i], 32, scancode_label(p < 5 ? vui_psx_binds_get_slot(binds(), p, i, 0) : 0));
        lm_copy(m->alt_key_labels[p][i], 32, scancode_label(p < 5 ? vui_psx_binds_get_slot(binds(), p, i, 1) : 0));
        vui_pad_binds_label(&kPsxPadLayout, psx_input_ini_path(), m->settings.Guid[p], i, m->pad_labels[p][i], 256);
    }
}

void launcher_binds_set_button(LauncherModel* m, int player, int button, int32_t key) {
    if (host_array_bindings(m)) {
        // 517 is mouse button 5, the highest binding code. The change stays in the model's
        // settings, and no file is written here.
        if (player_ok(player) && button >= 0 && button < active_buttons(m) && key <= 517)
            m->settings.Keys[player - 1][button] = key;
        return;
    }
    if (is_psx(m)) launcher_binds_set_button_slot(m, player, button, 0, key);
    else if (m) console_result(console_binds_set_button(m, player, button, key), m);
}

void launcher_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, int32_t key) {
    // A console that is not handled by the console_binds branch falls through to the next line,
    // which turns away whatever is not psx or ps2, a null model included.
    if (m && !is_psx(m) && console_result(console_binds_set_button_slot(m, player, button, slot, key), m)) return;
    if (!is_psx(m) || !player_ok(player) || button < 0 || button > 23) return;
    binds_saved(vui_psx_binds_set_slot(binds(), player - 1, button, slot, key), m);
    reload_player_display(m, player);
}

void launcher_binds_set_pad_button(LauncherModel* m, int player, int button, int kind, int index, int direction) {
    if (!m || !player_ok(player)) return;
    if (host_array_bindings(m)) {
        // Pad codes of the host's arrays: button b is b + 1, an axis direction 100 + 2a (+1 when positive).
        if (button < 0 || button >= active_buttons(m)) return;
        // Button 0 is stored as 1 because 0 means unbound. Axis 2 gives 104 in the negative
        // direction and 105 in the positive one. Input outside these ranges returns without
        // touching the old binding.
        int32_t code;
        if (kind == 1 && index >= 0 && index < 32) code = index + 1;
        else if (kind == 2 && index >= 0 && index < 6 && (direction == 1 || direction == -1))
            code = 100 + 2 * index + (direction > 0);
        else if (kind == 0) code = 0;
        else return;
        m->settings.Pads[player - 1][button] = code;
        return;
    }
    if (!is_psx(m)) {
        console_result(console_binds_set_pad_button(m, player, button, kind, index, direction), m);
        return;
    }
    if (button < 0 || button > 23) return;
    const int p = player - 1;
    const char* guid = m->settings.Guid[p];
    // Pad layouts are filed by GUID, so without one there is no place to store the binding.
    // Players who use the same GUID share one layout.
    if (!*guid) return;
    vui_pad_binds_set(&kPsxPadLayout, psx_input_ini_path(), guid, button, kind, index, direction);
    vui_pad_binds_remember(&kPsxPadLayout, psx_input_ini_path(), guid, m->pad_names[p], -1);
    // Only the changed button's label of this player is read again, not the whole set.
    vui_pad_binds_label(&kPsxPadLayout, psx_input_ini_path(), guid, button, m->pad_labels[p][button], 256);
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player) {
    // Only a host that keeps the bindings itself and handed its defaults over.
    if (!m || !player_ok(player) || !m->game.key_bindings_supported || !m->game.settings_defaults) return;
    const int p = player - 1;
    // Copies whole rows, so keyboard and pad bindings both go back to the host's defaults, unlike
    // the psx reset below, which handles one or the other.
    std::memcpy(m->settings.Keys[p], m->game.settings_defaults->Keys[p], sizeof m->settings.Keys[p]);
    std::memcpy(m->settings.Pads[p], m->game.settings_defaults->Pads[p], sizeof m->settings.Pads[p]);
}

void launcher_binds_reset_player(LauncherModel* m, int player) {
    if (host_array_bindings(m)) return launcher_model_reset_player_bindings(m, player);
    if (m && !is_psx(m)) {
        console_result(console_binds_reset_player(m, player), m);
        return;
    }
    if (!is_psx(m) || !player_ok(player)) return;
    const int p = player - 1;
    // A pad player loses only the pad's layout; the keyboard keys stay.
    if (m->settings.Guid[p][0]) vui_pad_binds_reset(&kPsxPadLayout, psx_input_ini_path(), m->settings.Guid[p]);
    else binds_saved(vui_psx_binds_reset(binds(), p), m);
    reload_player_display(m, player);
}

// Stores a chord as text, in the fixed order Ctrl, Alt, Shift, key: F5 with Shift held becomes
// "Shift+F5". Keycode 0, or a key SDL has no name for, is stored as "None" and shown as
// "(unbound)".
void launcher_binds_set_hotkey(LauncherModel* m, int index, int32_t keycode, uint32_t mods) {
    if (!m || index < 0 || index > 20) return;
    std::string text = "None";
    if (keycode != 0) {
        const char* name = SDL_GetKeyName(SDL_Keycode(keycode));
        if (name && *name) {
            text.clear();
            // SDL's modifier masks, each covering the left and the right key, so either side
            // produces the same text.
            if (mods & 0x00C0) text += "Ctrl+";
            if (mods & 0x0300) text += "Alt+";
            if (mods & 0x0003) text += "Shift+";
            text = (text + name).substr(0, 63);
        }
    }
    // The file is written before refresh_key_usage below, which has the host work from that file.
    launcher_ini_kv_write(config(), "KeyMap", kHotkeyKey[index], text.c_str());
    lm_copy(m->hotkey_labels[index], sizeof m->hotkey_labels[index], text == "None" ? "(unbound)" : text.c_str());
    refresh_key_usage(m);
}

void launcher_binds_reset_hotkeys(LauncherModel* m) {
    if (!m) return;
    // The keys leave [KeyMap], so the game window's own defaults apply (some have two chords).
    for (int i = 0; i < 21; ++i) launcher_ini_kv_write(config(), "KeyMap", kHotkeyKey[i], nullptr);
    for (int i = 0; i < 4; ++i) launcher_ini_kv_write(config(), "KeyMap", kShortcutKey[i], nullptr);
    // Reading the file again puts the default labels back, restores the assist keys on psx and
    // ps2, and refreshes the key usage.
    load_keymap(m);
}

void launcher_binds_set_assist_key(LauncherModel* m, int index, int32_t scancode) {
    if (!is_psx(m) || index < 0 || index > 3 || index >= m->host_shortcut_count) return;
    // The file holds SDL's key name rather than the number, because load_keymap turns names back
    // into scancodes. Zero has no name and is written as "None".
    const char* name =
        scancode > 0 && scancode < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(scancode)) : nullptr;
    launcher_ini_kv_write(config(), "KeyMap", kShortcutKey[index], name && *name ? name : "None");
    m->settings.AssistKeys[index] = scancode;
    refresh_key_usage(m);
}

// Makes a label from the end of the GUID: "0123456789abcdef" gives "Controller", a space, an
// ellipsis and "89abcdef". A GUID shorter than eight characters is shown whole, and a null or
// empty one gives plain "Controller".
void psx_fallback_pad_name(const char* guid, char* out, int cap) {
    const size_t n = guid ? std::strlen(guid) : 0;
    if (n == 0) std::snprintf(out, size_t(cap), "Controller");
    else if (n < 8) std::snprintf(out, size_t(cap), "Controller %s", guid);
    else std::snprintf(out, size_t(cap), "Controller \xE2\x80\xA6%s", guid + n - 8);
}

// Only players whose source is a gamepad count, over all eight and leaving out index itself (from
// 0). An empty GUID is never claimed.
int psx_guid_claimed_by_other(const LauncherModel* m, int index, const char* guid) {
    if (!m || !guid || !*guid) return 0;
    for (int j = 0; j < 8; ++j)
        if (j != index && m->settings.Source[j] == 2 && m->settings.Guid[j][0] &&
            !std::strcmp(m->settings.Guid[j], guid))
            return 1;
    return 0;
}

// Brings the gamepad players in line with the pads now connected. A player without a GUID first
// receives a pad, a connected one if there is any, else one the pad store knows; then the name and
// instance are updated. Players with another source are left alone.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!is_psx_only(m)) return;
    const bool connected = pads && count > 0;
    for (int p = 0; p < launcher_model_player_count(m); ++p) {
        if (m->settings.Source[p] != 2) continue;
        if (!m->settings.Guid[p][0]) {
            if (connected) {
                // pick stays 0 when no connected pad is free, so the player then shares the first
                // pad in the list.
                int pick = 0;
                for (int i = 0; i < count; ++i)
                    if (pads[i].guid[0] && !psx_guid_claimed_by_other(m, p, pads[i].guid)) {
                        pick = i;
                        break;
                    }
                launcher_model_set_source(m, p, 2, pads[pick].instance, pads[pick].name, pads[pick].guid);
            } else {
                // With nothing connected, the first known pad that no other player holds is
                // assigned with instance 0, so the player's layout can be shown while the pad is
                // away.
                char guid[40], label[64];
                for (int i = 0; vui_pad_binds_known_at(&kPsxPadLayout, psx_input_ini_path(), i, guid, 40, label, 64);
                     ++i) {
                    if (psx_guid_claimed_by_other(m, p, guid)) continue;
                    if (!usable_name(label)) psx_fallback_pad_name(guid, label, 64);
                    launcher_model_set_source(m, p, 2, 0, label, guid);
                    break;
                }
            }
            // Nothing to match by: the pad had no GUID, or the store knew none that was free.
            if (!m->settings.Guid[p][0]) continue;
        }
        const char* guid = m->settings.Guid[p];
        const LauncherGamepadInfo* match = nullptr;
        for (int i = 0; connected && i < count && !match; ++i)
            if (!std::strcmp(pads[i].guid, guid)) match = &pads[i];
        char stored[64];
        vui_pad_binds_name(&kPsxPadLayout, psx_input_ini_path(), guid, stored, sizeof stored);
        // An absent pad keeps its GUID, and so its layout. Its name comes from the store, else
        // stays as it is, else is made from the GUID; the instance is cleared because it belonged
        // to a connection.
        if (!match) {
            if (usable_name(stored)) lm_copy(m->pad_names[p], 64, stored);
            else if (!usable_name(m->pad_names[p])) psx_fallback_pad_name(guid, m->pad_names[p], 64);
            m->pad_ids[p] = 0;
            continue;
        }
        m->pad_ids[p] = match->instance;
        // A name the player chose wins over the one the pad reports. Otherwise the reported name
        // is taken over, and it is written to the store only when it differs from the model's,
        // which spares a write on each sync.
        if (vui_pad_binds_name_is_custom(&kPsxPadLayout, psx_input_ini_path(), guid)) {
            if (stored[0]) lm_copy(m->pad_names[p], 64, stored);
        } else if (usable_name(match->name) && std::strcmp(m->pad_names[p], match->name)) {
            lm_copy(m->pad_names[p], 64, match->name);
            vui_pad_binds_remember(&kPsxPadLayout, psx_input_ini_path(), guid, match->name, -1);
        }
    }
}

// Returns the n-th known pad, counted from 0, and 0 past the end, so a caller can count up until
// it fails. guid needs room for 40 characters and label for 64.
int launcher_binds_psx_known_at(const LauncherModel* m, int n, char* guid, char* label) {
    if (!is_psx(m) || n < 0) return 0;
    if (!vui_pad_binds_known_at(&kPsxPadLayout, psx_input_ini_path(), n, guid, 40, label, 64)) return 0;
    if (!usable_name(label)) psx_fallback_pad_name(guid, label, 64);
    return 1;
}

int launcher_binds_psx_known_count(void) { return vui_pad_binds_known_count(&kPsxPadLayout, psx_input_ini_path()); }

// Brings a pad's stored name and deadzone into the model after the port has been given that pad.
// The port counts from 0 and is clamped to 0..7, while the reload at the end counts from 1.
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int port) {
    if (!is_psx(m)) return;
    const int p = port < 0 ? 0 : (port > 7 ? 7 : port);
    const char* guid = m->settings.Guid[p];
    if (m->settings.Source[p] != 2 || !guid[0]) return;
    char stored[64];
    vui_pad_binds_name(&kPsxPadLayout, psx_input_ini_path(), guid, stored, sizeof stored);
    if (usable_name(stored)) lm_copy(m->pad_names[p], 64, stored);
    m->settings.Deadzone[p] = vui_pad_binds_deadzone(&kPsxPadLayout, psx_input_ini_path(), guid);
    reload_player_display(m, p + 1);
}

// Fills in only names that are missing or the "Gamepad" placeholder; a usable name in the model is
// kept.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
    if (!is_psx(m)) return;
    for (int p = 0; p < 8; ++p) {
        if (m->settings.Source[p] != 2 || !m->settings.Guid[p][0] || usable_name(m->pad_names[p])) continue;
        vui_pad_binds_name(&kPsxPadLayout, psx_input_ini_path(), m->settings.Guid[p], m->pad_names[p], 64);
        if (!usable_name(m->pad_names[p])) psx_fallback_pad_name(m->settings.Guid[p], m->pad_names[p], 64);
    }
}

// Settles the pads just before a game starts and saves a profile for each gamepad player with a
// GUID. Unlike the sync above, it covers all eight players, whatever the model's player count, and
// does not assign known pads that are absent.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!is_psx_only(m)) return;
    const bool connected = pads && count > 0;
    for (int p = 0; p < 8; ++p) {
        if (m->settings.Source[p] != 2) continue;
        if (!m->settings.Guid[p][0] && connected) {
            int pick = 0;
            for (int i = 0; i < count; ++i) {
                // Only players before p count as holders, since they have been settled by now. If
                // each pad is held, pick stays 0 and the first pad is used again.
                bool held = false;
                for (int q = 0; q < p; ++q)
                    held |= m->settings.Source[q] == 2 && pads[i].guid[0] &&
                        !std::strcmp(m->settings.Guid[q], pads[i].guid);
                if (!held) {
                    pick = i;
                    break;
                }
            }
            launcher_model_set_source(m, p, 2, pads[pick].instance, pads[pick].name, pads[pick].guid);
        }
        const char* guid = m->settings.Guid[p];
        if (!*guid) continue;
        // The flag is read before saving and handed back to vui_pad_binds_save_profile below, so a
        // chosen name is passed on as chosen and a reported one as reported.
        const int custom = vui_pad_binds_name_is_custom(&kPsxPadLayout, psx_input_ini_path(), guid);
        char name[64];
        if (custom) {
            vui_pad_binds_name(&kPsxPadLayout, psx_input_ini_path(), guid, name, sizeof name);
            if (!name[0]) psx_fallback_pad_name(guid, name, sizeof name);
        } else {
            if (usable_name(m->pad_names[p])) lm_copy(name, sizeof name, m->pad_names[p]);
            else psx_fallback_pad_name(guid, name, sizeof name);
            // The name the connected pad reports replaces the one taken from the model, and the
            // model gets it too, along with the current instance.
            for (int i = 0; connected && i < count; ++i)
                if (!std::strcmp(pads[i].guid, guid) && pads[i].name[0]) {
                    lm_copy(name, sizeof name, pads[i].name);
                    lm_copy(m->pad_names[p], 64, pads[i].name);
                    m->pad_ids[p] = pads[i].instance;
                    break;
                }
        }
        // Settings may hold a value outside the percentage range; 130 is saved as 100 and -5 as 0.
        // The model's own value is not changed.
        int dz = m->settings.Deadzone[p];
        dz = dz < 0 ? 0 : (dz > 100 ? 100 : dz);
        vui_pad_binds_save_profile(&kPsxPadLayout, psx_input_ini_path(), guid, name, custom, dz);
    }
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int player) {
    if (!is_psx(m) || !player_ok(player)) return;
    const int p = player - 1;
    const char* guid = m->settings.Guid[p];
    if (m->settings.Source[p] != 2 || !*guid) return;
    char name[64];
    if (usable_name(m->pad_names[p])) lm_copy(name, sizeof name, m->pad_names[p]);
    else psx_fallback_pad_name(guid, name, sizeof name);
    int dz = m->settings.Deadzone[p];
    dz = dz < 0 ? 0 : (dz > 100 ? 100 : dz);
    vui_pad_binds_save_profile(&kPsxPadLayout, psx_input_ini_path(), guid, name,
                               vui_pad_binds_name_is_custom(&kPsxPadLayout, psx_input_ini_path(), guid), dz);
    // The name may have been made from the GUID just now, so the model takes it over and shows
    // what was saved.
    lm_copy(m->pad_names[p], 64, name);
    reload_player_display(m, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
    if (!is_psx(m) || !player_ok(player) || !name || !*name || !m->settings.Guid[player - 1][0]) return;
    vui_pad_binds_rename(&kPsxPadLayout, psx_input_ini_path(), m->settings.Guid[player - 1], name);
    lm_copy(m->pad_names[player - 1], 64, name);
}

// Removes the pad's stored entry and moves each player who used it to the keyboard, not only the
// one named in the call.
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) {
    if (!is_psx(m) || !player_ok(player) || !m->settings.Guid[player - 1][0]) return;
    char guid[40];
    // A copy is needed: launcher_model_set_source empties the player's GUID, so a pointer into the
    // settings would compare as empty for the players after that.
    lm_copy(guid, sizeof guid, m->settings.Guid[player - 1]);
    vui_pad_binds_delete(&kPsxPadLayout, psx_input_ini_path(), guid);
    for (int p = 0; p < 8; ++p)
        if (m->settings.Source[p] == 2 && !std::strcmp(m->settings.Guid[p], guid))
            launcher_model_set_source(m, p, 1, 0, "", "");
    launcher_binds_refresh(m);
}

// Keyboard profiles through the console's keyboard adapter.
namespace {
// Null when the model has no profile; the callers also treat a null from the lookup as a console
// without keyboard profiles.
const VuiKbAdapter* adapter(const LauncherModel* m) {
    return m && m->profile ? vui_psx_kb_adapter(m->profile->key) : nullptr;
}
// The adapter sets the upper limit: with five players, player 6 is refused even though the model
// has eight.
bool kb_player_ok(const LauncherModel* m, int player) {
    const VuiKbAdapter* a = adapter(m);
    return a && player >= 1 && player <= 8 && player <= int(a->players);
}
// The path is built again at each call in one shared buffer, so it follows a change of console. It
// is empty when there is no adapter.
const char* profiles_dir(const LauncherModel* m) {
    s_profiles_dir[0] = '\0';
    if (const VuiKbAdapter* a = adapter(m)) vui_kbp_dir(a, s_profiles_dir, sizeof s_profiles_dir);
    return s_profiles_dir;
}
}  // namespace

int launcher_binds_kb_profiles_supported(const LauncherModel* m, int player) { return kb_player_ok(m, player) ? 1 : 0; }
const char* launcher_binds_kb_profiles_dir(const LauncherModel* m) { return profiles_dir(m); }

int launcher_binds_kb_profile_list(const LauncherModel* m, char (*names)[33], int cap) {
    const VuiKbAdapter* a = adapter(m);
    if (!a || a->players == 0) return 0;
    return vui_kbp_list(profiles_dir(m), names, cap);
}

// out is emptied before the checks, so a caller that ignores the result still reads an empty name
// for an unsupported player.
int launcher_binds_kb_profile_in_use(const LauncherModel* m, int player, char* out, int cap) {
    if (out && cap > 0) out[0] = '\0';
    if (!kb_player_ok(m, player)) return 0;
    return vui_kbp_in_use(adapter(m), profiles_dir(m), binds(), player - 1, out, cap);
}

// A hash of all of a player's keys, for noticing a change without keeping a copy. It is FNV-1a
// over the codes, key by key and slot by slot, so order matters too. 0 is returned for a player
// without profiles.
uint32_t launcher_binds_kb_keys_stamp(const LauncherModel* m, int player) {
    if (!kb_player_ok(m, player)) return 0;
    const VuiKbAdapter* a = adapter(m);
    uint32_t h = 2166136261u;
    for (uint32_t k = 0; k < a->keys; ++k)
        for (uint32_t s = 0; s < a->slots; ++s) {
            const uint32_t code = uint32_t(a->get(a, binds(), player - 1, int(k), int(s)));
            // Feeds the code in byte by byte, lowest first, so the result does not depend on the
            // machine's byte order: 513 goes in as 1, 2, 0, 0.
            for (int b = 0; b < 4; ++b) h = (h ^ ((code >> (8 * b)) & 0xFF)) * 16777619u;
        }
    return h;
}

int launcher_binds_kb_profile_save_as(LauncherModel* m, int player, const char* name, int replace) {
    if (!kb_player_ok(m, player)) return KBP_FAILED;
    return vui_kbp_save_as(adapter(m), profiles_dir(m), name, binds(), player - 1, replace);
}

int launcher_binds_kb_profile_load(LauncherModel* m, int player, const char* name) {
    if (!kb_player_ok(m, player)) return KBP_FAILED;
    const int r = vui_kbp_load(adapter(m), profiles_dir(m), name, binds(), player - 1);
    // The labels are read again whatever the result, so they show what the store holds even after
    // a failed load.
    launcher_binds_refresh(m);
    return r;
}

int launcher_binds_load_keyboard_file(LauncherModel* m, int player, const char* path) {
    if (!kb_player_ok(m, player) || !path) return 0;
    const int r = vui_kbp_load_file(adapter(m), binds(), player - 1, path);
    launcher_binds_refresh(m);
    return r;
}

// Profiles belong to the console's folder and not to a player, so renaming and deleting ask only
// for an adapter that has players.
int launcher_binds_kb_profile_rename(LauncherModel* m, const char* old_name, const char* new_name) {
    const VuiKbAdapter* a = adapter(m);
    if (!a || a->players == 0) return KBP_FAILED;
    return vui_kbp_rename(profiles_dir(m), old_name, new_name);
}

int launcher_binds_kb_profile_delete(LauncherModel* m, const char* name) {
    const VuiKbAdapter* a = adapter(m);
    if (!a || a->players == 0) return KBP_FAILED;
    return vui_kbp_delete(profiles_dir(m), name);
}

void launcher_model_set_source(LauncherModel* m, int player, int kind, int32_t instance, const char* name,
                               const char* guid) {
    if (!m) return;
    // The store call returns the clamped index from 0 and the reload counts from 1: player 12 is
    // stored at 7 and reloaded as 8. Storing comes first because the pad labels are looked up by
    // the new GUID.
    reload_player_display(m, launcher_model_store_source(m, player, kind, instance, name, guid) + 1);
}
