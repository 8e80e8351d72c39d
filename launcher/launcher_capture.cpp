/*
 * Turns user choices into a player's input source and, through a capture, into key and pad
 * bindings. A begin call records in the model what is being bound and sets capture_kind: 1 for a
 * player's key, 2 for a pad input, 3 for a hotkey, 4 for a shortcut. The event handler passes the
 * first suitable SDL event to the matching launcher_binds setter and puts capture_kind back to 0.
 * The begin calls share these fields, so a new capture replaces one still waiting.
 */
#include "launcher_capture.h"

#include <cstring>

#include "launcher_binds.h"
#include "launcher_model.h"

namespace {
int clamp_player(int p) { return p < 0 ? 0 : (p > 7 ? 7 : p); }
}  // namespace

void launcher_model_set_source(LauncherModel* m, int player, int kind, int32_t instance, const char* name, const char* guid) {
    if (!m) return;
    const int p = clamp_player(player);
    m->settings.Source[p] = kind;
    if (kind == 2) {
        lm_copy(m->settings.Guid[p], sizeof m->settings.Guid[p], guid);
        lm_copy(m->pad_names[p], sizeof m->pad_names[p], name && *name ? name : "Gamepad");
        lm_copy(m->settings.Name[p], sizeof m->settings.Name[p], m->pad_names[p]);
        m->pad_ids[p] = instance;
        m->settings.PadInstance[p] = instance > 0 ? instance + 1 : 0;
    } else {
        m->settings.Guid[p][0] = m->pad_names[p][0] = m->settings.Name[p][0] = '\0';
        m->pad_ids[p] = 0;
        m->settings.PadInstance[p] = 0;
    }
    // The display loader counts players from 1, the arrays here from 0.
    reload_player_display(m, p + 1);
}

void launcher_model_set_view(LauncherModel* m, int view) {
    if (!m || view < 0 || view > 10) return;
    m->view = view;
}

// The player is fixed here, so selecting another one while the capture waits does not redirect it.
// The slot starts as primary; a caller wanting the alternate key sets capture_slot after this
// call.
void launcher_model_begin_capture(LauncherModel* m, int button) {
    if (!m || button < 0 || button >= m->profile->button_count) return;
    m->capture_kind = 1;
    m->capture_player = m->selected_player;
    m->capture_button = button;
    m->capture_slot = 0;
}

void launcher_model_begin_pad_capture(LauncherModel* m, int button) {
    if (!m || button < 0 || button >= m->profile->button_count) return;
    m->capture_kind = 2;
    m->capture_player = m->selected_player;
    m->capture_button = button;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int index) {
    if (!m || index < 0 || index > 20) return;
    m->capture_kind = 3;
    m->capture_button = index;
}

void launcher_model_begin_assist_capture(LauncherModel* m, int index, bool pad) {
    if (!m || index < 0 || index > 3 || pad) return;  // shortcut pad inputs live in the host's settings
    m->capture_kind = 4;
    m->capture_button = index;
}

void launcher_model_cancel_capture(LauncherModel* m) {
    if (m) m->capture_kind = 0;
}

bool launcher_capture_handle_event(LauncherModel* m, const SDL_Event& e) {
    if (!m || !m->capture_kind) return false;
    const int player = m->capture_player + 1;
    if (e.type == SDL_KEYDOWN) {
        const SDL_Scancode sc = e.key.keysym.scancode;
        const bool escape = sc == SDL_SCANCODE_ESCAPE;
        switch (m->capture_kind) {
        case 1:
            if (!escape) launcher_binds_set_button_slot(m, player, m->capture_button, m->capture_slot, int32_t(sc));
            break;
        case 3:
            // Modifier keys alone make no chord; wait for the key they go with.
            if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) return true;
            // Hotkeys take the layout-dependent key code with its modifiers, while kinds 1 and 4
            // take the scancode, the key's physical place.
            if (!escape) launcher_binds_set_hotkey(m, m->capture_button, int32_t(e.key.keysym.sym), e.key.keysym.mod);
            break;
        case 4:
            if (!escape) launcher_binds_set_assist_key(m, m->capture_button, int32_t(sc));
            break;
        default:
            // A pad capture swallows ordinary keys and goes on waiting; Escape leaves the switch
            // and ends it.
            if (!escape) return true;
        }
        m->capture_kind = 0;
        return true;
    }
    if (m->capture_kind == 2 && e.type == SDL_CONTROLLERBUTTONDOWN) {
        launcher_binds_set_pad_button(m, player, m->capture_button, 1, e.cbutton.button, 1);
        m->capture_kind = 0;
        return true;
    }
    // Axis values reach about 32767, so a stick must move roughly half way: 9000 binds nothing,
    // -20000 binds the axis with direction -1.
    if (m->capture_kind == 2 && e.type == SDL_CONTROLLERAXISMOTION && (e.caxis.value > 16000 || e.caxis.value < -16000)) {
        launcher_binds_set_pad_button(m, player, m->capture_button, 2, e.caxis.axis, e.caxis.value > 0 ? 1 : -1);
        m->capture_kind = 0;
        return true;
    }
    return e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT;
}
