/*
 * Each operation sorts the model's profile key into a console and runs that console's branch,
 * which changes its store and refreshes the label text in the model. Players arrive counted from 1
 * and become a zero-based index for the model's arrays and most stores, while the generic keyboard
 * store takes them unchanged. A request outside a console's players or buttons changes nothing and
 * reports saved, which leaves the failed code for writes that did not succeed. console_binds_open
 * prepares the files, so it belongs before the other operations.
 */
#include "launcher/input/launcher_binds_branches.h"

#include <strings.h>

#include <cstring>

#include "launcher/input/vantroui_keybinds.h"
#include "launcher/app/launcher_model.h"
#include "launcher/console_binds/console_pads.h"
#include "launcher/console_binds/gb_binds.h"
#include "launcher/console_binds/genesis_binds.h"
#include "launcher/console_binds/n64_binds.h"
#include "launcher/console_binds/nes_binds.h"
#include "launcher/console_media/console_media.h"
#include "launcher/console_pages/console_pages.h"
#include "launcher/console_pages/snes_pages.h"
#include "launcher/input/launcher_bind_base.h"

namespace {

enum Console { kOther, kN64, kNes, kGenesis, kGb, kSnes, kGba };

// A missing model, a missing profile or an unlisted key ends as kOther. When keys are loaded, set
// or reset, kSnes and kGba have no case of their own and share its default branch, the generic
// keyboard file.
Console console_of(const LauncherModel* m) {
    if (is_n64_profile(m)) return kN64;
    if (m && m->profile && !std::strcmp(m->profile->key, "nes")) return kNes;
    if (is_genesis_profile(m)) return kGenesis;
    if (is_gb_profile(m)) return kGb;
    if (is_snes_profile(m)) return kSnes;
    if (is_gba_profile(m)) return kGba;
    return kOther;
}

// Callers test this before they subtract 1, so players 1 to 8 give rows 0 to 7 of the model's
// per-player arrays.
bool player_ok(int player) { return player >= 1 && player <= 8; }
const char* binds() { return launcher_binds_path(); }
int result(int saved) { return saved ? CONSOLE_BINDS_SAVED : CONSOLE_BINDS_FAILED; }
void label(char* out, int32_t code) { lm_copy(out, 32, scancode_label(code)); }

// The NES runner's own Zapper switches, mirrored where the extras page reads them.
void load_zapper(LauncherModel* m) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    if (m->game.key_bindings_supported) {
        if (c) c->zapper_mouse = m->settings.ZapperMouse >= 0, c->zapper_crosshair = m->settings.ZapperCrosshair >= 0;
        return;
    }
    vui_nes_binds_init(binds());
    int mouse = 1, crosshair = 1;
    vui_nes_zapper_get(binds(), &mouse, &crosshair);
    if (c) c->zapper_mouse = mouse != 0, c->zapper_crosshair = crosshair != 0;
}

// The SNES has pad labels beside its generic keys, so both are refilled; its helper counts players
// from 0.
void generic_labels(LauncherModel* m, int player) {
    launcher_binds_generic_key_labels(m, player);
    if (console_of(m) == kSnes) snes_gamepad_refill_labels(m, player - 1);
}

}  // namespace

int is_snes_profile(const LauncherModel* m) { return m && m->profile && !std::strcmp(m->profile->key, "snes"); }
int is_n64_profile(const LauncherModel* m) { return m && m->profile && !std::strcmp(m->profile->key, "n64"); }
int is_genesis_profile(const LauncherModel* m) { return m && m->profile && !std::strcmp(m->profile->key, "genesis"); }
int is_gb_profile(const LauncherModel* m) {
    return m && m->profile && (!std::strcmp(m->profile->key, "gb") || !std::strcmp(m->profile->key, "gbc"));
}
int is_gba_profile(const LauncherModel* m) { return m && m->profile && !std::strcmp(m->profile->key, "gba"); }

const char* console_binds_default_file(const LauncherModel* m) {
    if (is_n64_profile(m)) return "input.cfg";
    if (is_genesis_profile(m)) return "settings.ini";
    if (is_gb_profile(m)) return "runtime_prefs.ini";
    return "keybinds.ini";
}

// Only the generic store takes the given path. The other consoles read launcher_binds_path(), so
// that path has to be settled before this call. The N64 opens two files, its binds file and a
// separate one for pads.
void console_binds_open(LauncherModel* m, const char* given) {
    switch (console_of(m)) {
    case kN64:
        vui_n64_binds_init(binds());
        vui_n64_pad_binds_init(launcher_binds_n64_pad_path());
        return;
    case kNes: load_zapper(m); return;
    case kGenesis: vui_genesis_binds_init(binds()); return;
    case kGb: vui_gb_binds_init(binds()); return;
    default: vantroui_keybinds_init_path(given); return;
    }
}

bool console_binds_reload_player(LauncherModel* m, int player) {
    if (!player_ok(player)) return true;
    const int p = player - 1;
    switch (console_of(m)) {
    case kNes:
        // With key_bindings_supported the runner's file is not the source of the keys, so the
        // labels already in the model are left alone.
        if (!m->game.key_bindings_supported)
            for (int i = 0; i < 8; ++i) label(m->key_labels[p][i], vui_nes_binds_get(binds(), p, i));
        return true;
    case kGenesis:
        for (int i = 0; i < 12; ++i) {
            label(m->key_labels[p][i], vui_genesis_binds_get_key(binds(), p, i));
            int kind = 0, code = 0, dir = 0;
            vui_genesis_binds_get_pad(binds(), p, i, &kind, &code, &dir);
            genesis_pad_label(kind, code, dir, m->pad_labels[p][i]);
        }
        return true;
    case kGb:
        // Only player 1 has Game Boy labels. Each of the eight buttons shows two keys: slot 0 in
        // key_labels, slot 1 in alt_key_labels.
        if (p != 0) return true;
        for (int i = 0; i < 8; ++i) {
            label(m->key_labels[0][i], vui_gb_binds_get_slot(binds(), i, 0));
            label(m->alt_key_labels[0][i], vui_gb_binds_get_slot(binds(), i, 1));
        }
        return true;
    case kN64: launcher_binds_reload_n64_player(m, player); return true;
    default: generic_labels(m, player); return true;
    }
}

// Labels are filled by reading the store after the write, so the screen shows the key the store
// holds, not merely the one requested.
int console_binds_set_button(LauncherModel* m, int player, int button, int32_t key) {
    if (!player_ok(player)) return CONSOLE_BINDS_SAVED;
    const int p = player - 1;
    switch (console_of(m)) {
    case kN64: {
        if (button < 0 || button > 17) return CONSOLE_BINDS_SAVED;
        // Key 0 is the screen's "unbound", which input.cfg writes as none.
        const int saved =
            key ? vui_n64_binds_set(binds(), 0, button, 0, 1, key) : vui_n64_binds_set(binds(), 0, button, 0, 0, -1);
        launcher_binds_refresh_n64(m);
        return result(saved);
    }
    case kNes: {
        if (button < 0 || button > 7) return CONSOLE_BINDS_SAVED;
        const int saved = vui_nes_binds_set(binds(), p, button, key);
        label(m->key_labels[p][button], vui_nes_binds_get(binds(), p, button));
        return result(saved);
    }
    case kGenesis: {
        if (player > 6 || button < 0 || button > 11) return CONSOLE_BINDS_SAVED;
        const int saved = vui_genesis_binds_set_key(binds(), p, button, key);
        label(m->key_labels[p][button], vui_genesis_binds_get_key(binds(), p, button));
        return result(saved);
    }
    case kGb: return console_binds_set_button_slot(m, player, button, 0, key);
    default: {
        // The table turns a button's position on the screen into the store's own button number:
        // labels are indexed by button, the store by table[button]. A count of 0 refuses every
        // button. The result comes from the save, which follows the change to the store.
        int count = 0;
        const int* table = active_kb_index(m, &count);
        if (button < 0 || button >= count) return CONSOLE_BINDS_SAVED;
        vantroui_keybinds_set_button(player, table[button], key);
        const int saved = vantroui_keybinds_save();
        label(m->key_labels[p][button], vantroui_keybinds_get_button(player, table[button]));
        return result(saved);
    }
    }
}

// Two keys per button exist only in the Game Boy branch. NOT_MINE lets a caller tell a console
// without slots from a write that failed. The full refill afterwards covers whichever slot was
// changed.
int console_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, int32_t key) {
    if (console_of(m) != kGb) return CONSOLE_BINDS_NOT_MINE;
    if (player != 1 || button < 0 || button > 7) return CONSOLE_BINDS_SAVED;
    const int saved = vui_gb_binds_set_slot(binds(), button, slot, key);
    console_binds_reload_player(m, 1);
    return result(saved);
}

int console_binds_set_pad_button(LauncherModel* m, int player, int button, int kind, int index, int direction) {
    if (!player_ok(player)) return CONSOLE_BINDS_SAVED;
    const int p = player - 1;
    switch (console_of(m)) {
    case kN64: {
        // N64 pad bindings are kept under the pad's GUID, so a player without one has nowhere to
        // store them and the request is dropped. The label is read back last, after the new
        // binding is in place.
        const char* guid = m->settings.Guid[p];
        if (button < 0 || button > 17 || !*guid) return CONSOLE_BINDS_SAVED;
        const char* pads = launcher_binds_n64_pad_path();
        vui_n64_pad_binds_set(pads, guid, button, kind, index, direction);
        vui_n64_pad_binds_remember(pads, guid, m->pad_names[p], -1);
        const int saved = n64_mirror_pad_bind_to_cfg(button, kind, index, direction);
        vui_n64_pad_binds_source(pads, guid, button, m->pad_labels[p][button], 256);
        return result(saved);
    }
    case kSnes: snes_gamepad_set_button(m, p, button, kind, index, direction); return CONSOLE_BINDS_SAVED;
    case kGenesis: {
        if (player > 6 || button < 0 || button > 11) return CONSOLE_BINDS_SAVED;
        const int saved = vui_genesis_binds_set_pad(binds(), p, button, kind, index, direction);
        // Separate variables keep the binding read back from the store apart from the one
        // requested; the label is built from the former.
        int k = 0, code = 0, dir = 0;
        vui_genesis_binds_get_pad(binds(), p, button, &k, &code, &dir);
        genesis_pad_label(k, code, dir, m->pad_labels[p][button]);
        return result(saved);
    }
    default: return CONSOLE_BINDS_SAVED;
    }
}

int console_binds_reset_player(LauncherModel* m, int player) {
    if (!player_ok(player)) return CONSOLE_BINDS_SAVED;
    const int p = player - 1;
    int saved = 1;
    switch (console_of(m)) {
    case kN64:
        // A gamepad player with a GUID gets that pad's bindings and device 1 of the binds file
        // reset; any other player gets device 0. The two are exclusive, so one reset never touches
        // both devices.
        if (m->settings.Source[p] == 2 && m->settings.Guid[p][0]) {
            vui_n64_pad_binds_reset(launcher_binds_n64_pad_path(), m->settings.Guid[p]);
            saved = vui_n64_binds_reset_device(binds(), 1);
        } else {
            saved = vui_n64_binds_reset_device(binds(), 0);
        }
        launcher_binds_refresh_n64(m);
        return result(saved);
    case kNes: saved = vui_nes_binds_reset(binds(), p); break;
    case kGenesis:
        if (player > 6) return CONSOLE_BINDS_SAVED;
        saved = vui_genesis_binds_reset(binds(), p);
        break;
    case kGb:
        if (player != 1) return CONSOLE_BINDS_SAVED;
        saved = vui_gb_binds_reset(binds());
        break;
    default:
        vantroui_keybinds_reset_player(player);
        saved = vantroui_keybinds_save();
        // The SNES pad controls are reset apart from the keyboard file, and before the refill
        // below so that their labels show the defaults too.
        if (console_of(m) == kSnes) snes_gamepad_reset_player(p);
        break;
    }
    // This also runs after a failed save, so the labels follow the reset store for the session.
    // The N64 has already returned with its own refresh.
    console_binds_reload_player(m, player);
    return result(saved);
}
