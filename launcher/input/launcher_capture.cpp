/*
 * Turns keyboard, mouse and controller input into bindings while the model is in a capture. A
 * begin function sets capture_kind (1 key, 2 pad, 3 hotkey, 4 shortcut key, 5 shortcut pad), and
 * launcher_capture_handle_event passes SDL events to the handler for that kind. Handlers commit
 * through the launcher_binds operations, or straight into the settings for shortcut pads, and then
 * end the capture or move a Map All run on. launcher_capture_frame_step is the per-frame half: it
 * polls the pad for D-pad presses and for the release that some steps wait for.
 */
#include "launcher/input/launcher_capture.h"

#include <cstring>

#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_input.h"
#include "launcher/app/launcher_model.h"
#include "launcher/input/launcher_pad_codes.h"

namespace {

int clamp_player(int p) { return p < 0 ? 0 : (p > 7 ? 7 : p); }
bool on_psx(const LauncherModel* m) { return m && m->profile && !std::strcmp(m->profile->key, "psx"); }
bool psx_layout(const LauncherModel* m) {
    return m && m->profile && (!std::strcmp(m->profile->key, "psx") || !std::strcmp(m->profile->key, "ps2"));
}
bool pad_player(const LauncherModel* m, int p) { return m->settings.Source[p] == 2 && m->settings.Guid[p][0]; }

// After a PlayStation pad commit: that pad's id + 1 until it is at rest.
int32_t s_pad_nav_release = 0;
// The configuration pad and its D-pad bits on the previous frame.
int32_t s_prev_pad = -2;
uint32_t s_prev_dpad = 0;

// SDL axes run from -32768 to 32767, so a stick or trigger has to travel about 61 percent of its
// range to count.
constexpr int kStickThreshold = 20000;
constexpr uint32_t kCircleHoldMs = 550;

// The player is fixed here, counted from 0, so a later change of selection does not redirect the
// binding. The Map All fields are left alone; begin_map_all sets them itself.
void arm(LauncherModel* m, int kind, int button, int slot) {
    m->capture_kind = kind;
    m->capture_player = m->selected_player;
    m->capture_button = button;
    m->capture_slot = slot == 1 ? 1 : 0;
    m->capture_mouse_allowed = 1;
    m->capture_pending_pad = 0;
}

// A commit ends the capture, or arms the next button of a Map All run.
void commit_and_continue(LauncherModel* m) {
    if (m->capture_map_all) launcher_model_map_all_advance(m);
    else launcher_model_cancel_capture(m);
}

// filter is the pad's instance + 1. On the PlayStation it is remembered as the pad to wait for.
// The binding is stored before the capture moves on, because moving on may change capture_button.
void commit_pad(LauncherModel* m, int32_t filter, int kind, int index, int direction) {
    if (on_psx(m)) s_pad_nav_release = filter;
    launcher_binds_set_pad_button(m, m->capture_player + 1, m->capture_button, kind, index, direction);
    commit_and_continue(m);
}

// The primary slot goes through the console's own key setter: most consoles have no alternate.
void bind_key(LauncherModel* m, int32_t code) {
    if (m->capture_slot == 1) launcher_binds_set_button_slot(m, m->capture_player + 1, m->capture_button, 1, code);
    else launcher_binds_set_button(m, m->capture_player + 1, m->capture_button, code);
}

// Codes take three forms: button + 1 for a single button, 100 and up for an axis direction, 1000
// plus a button mask for a chord. 0 clears the shortcut.
void store_shortcut_pad(LauncherModel* m, int code) {
    if (m->capture_button >= 0 && m->capture_button < 16) m->settings.AssistPads[m->capture_button] = code;
    launcher_model_cancel_capture(m);
}

bool key_capture(LauncherModel* m, const SDL_Event& e) {
    const bool assist = m->capture_kind == 4;
    // For a PlayStation key binding the release is reported as not consumed; other key captures
    // swallow it.
    if (e.type == SDL_KEYUP) return !(on_psx(m) && !assist);
    if (e.type == SDL_MOUSEBUTTONDOWN && !assist && m->capture_mouse_allowed && e.button.which != SDL_TOUCH_MOUSEID &&
        e.button.button >= 1 && e.button.button <= 5) {
        // Mouse buttons are stored above the scancodes, as 512 plus SDL's number: left (1) becomes
        // 513, right (3) becomes 515.
        bind_key(m, 512 + e.button.button);
        commit_and_continue(m);
        return true;
    }
    // Repeats are swallowed, so a key still held from one Map All step does not fill the next
    // button as well.
    if (e.type != SDL_KEYDOWN || e.key.repeat) return true;
    const int32_t sc = e.key.keysym.scancode;
    if (assist) launcher_binds_set_assist_key(m, m->capture_button, sc);
    else bind_key(m, sc);
    commit_and_continue(m);
    return true;
}

bool shortcut_pad_capture(LauncherModel* m, const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERAXISMOTION && (e.caxis.value >= kStickThreshold || e.caxis.value <= -kStickThreshold)) {
        // Each axis gets two codes, negative first: axis 1 pushed negative gives 102, positive
        // gives 103.
        store_shortcut_pad(m, 100 + 2 * e.caxis.axis + (e.caxis.value > 0));
        return true;
    }
    if (e.type != SDL_CONTROLLERBUTTONDOWN || e.cbutton.button >= 32) return true;
    // The pressed button is added in case the polled mask does not show it yet. held & (held - 1)
    // is non-zero only with two or more bits: buttons 4 and 0 give 16 + 1 = 17, 17 & 16 = 16, and
    // the chord is stored as 1017.
    const uint32_t held = launcher_input_gamepad_button_mask(e.cbutton.which) | (1u << e.cbutton.button);
    if (held & (held - 1)) {
        store_shortcut_pad(m, 1000 + int(held));
        return true;
    }
    const bool direct = m->game.direct_shortcut == m->capture_button + 1;
    // Select alone starts a chord, unless Select is the direct shortcut's own button.
    if (!std::strcmp(settings_pad_button_label(e.cbutton.button), "select") && !direct) return true;
    store_shortcut_pad(m, launcher_model_assist_pad_button_capture_binding(m, m->capture_button, e.cbutton.button));
    return true;
}

bool binding_pad_capture(LauncherModel* m, const SDL_Event& e) {
    const int32_t pad = launcher_capture_player_pad(m);
    // Instance 0 is a valid pad, so the filter is shifted by one to let 0 mean that the player has
    // no pad.
    const int32_t filter = pad >= 0 ? pad + 1 : 0;
    // Without a pad of its own a PlayStation player takes no pad's input.
    const bool any_pad = filter == 0 && !on_psx(m);
    int32_t which;
    if (e.type == SDL_CONTROLLERAXISMOTION) which = e.caxis.which;
    else if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) which = e.cbutton.which;
    else return true;
    const bool passes = (filter && which + 1 == filter) || any_pad;
    const bool psx = on_psx(m);
    // B/Circle also cancels: a tap binds it, a hold cancels on release.
    if (psx && m->capture_pending_pad) {
        if (e.type == SDL_CONTROLLERBUTTONUP && e.cbutton.button == SDL_CONTROLLER_BUTTON_B &&
            which + 1 == m->capture_pending_pad) {
            m->capture_pending_pad = 0;
            if (SDL_GetTicks() - m->capture_pending_time < kCircleHoldMs) {
                if (passes) commit_pad(m, filter, 1, SDL_CONTROLLER_BUTTON_B, 0);
            } else {
                launcher_model_cancel_capture(m);
            }
        }
        return true;
    }
    if (!passes) return true;
    if (e.type == SDL_CONTROLLERAXISMOTION) {
        // After a Map All step nothing binds until the pad is at rest, otherwise one long push
        // would fill several buttons in a row.
        if (m->capture_wait_release) {
            if (launcher_input_gamepad_at_rest(which)) m->capture_wait_release = 0;
            return true;
        }
        const int v = e.caxis.value;
        if (v < kStickThreshold && v > -kStickThreshold) return true;
        const bool stick = e.caxis.axis <= SDL_CONTROLLER_AXIS_RIGHTY;
        // On the PlayStation, stick movement can bind only to buttons 16 to 23. Triggers come
        // after RIGHTY in SDL's axis order, so they are not held back.
        if (psx && stick && (m->capture_button < 16 || m->capture_button > 23)) return true;
        commit_pad(m, filter, 2, e.caxis.axis, v >= 0 ? 1 : -1);
        return true;
    }
    if (e.type == SDL_CONTROLLERBUTTONUP) {
        if (m->capture_wait_release && launcher_input_gamepad_at_rest(which)) m->capture_wait_release = 0;
        return true;
    }
    if (m->capture_wait_release) return true;
    if (psx && e.cbutton.button == SDL_CONTROLLER_BUTTON_B) {
        m->capture_pending_pad = which + 1;
        m->capture_pending_time = SDL_GetTicks();
        return true;
    }
    commit_pad(m, filter, 1, e.cbutton.button, 0);
    return true;
}

}  // namespace

void launcher_model_set_view(LauncherModel* m, int view) {
    if (!m || view < 0 || view > 10) return;
    m->view = view;
}

void launcher_model_set_deadzone(LauncherModel* m, int player, int value) {
    if (m) m->settings.Deadzone[clamp_player(player)] = value < 0 ? 0 : (value > 100 ? 100 : value);
}

void launcher_model_begin_capture(LauncherModel* m, int button) { launcher_model_begin_capture_slot(m, button, 0); }

void launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot) {
    if (!m || button < 0 || button >= m->profile->button_count) return;
    arm(m, 1, button, slot);
}

void launcher_model_begin_pad_capture(LauncherModel* m, int button) {
    if (!m || button < 0 || button >= m->profile->button_count) return;
    arm(m, 2, button, 0);
}

// Only the two PlayStation layouts have a Map All order. The first button does not wait for a
// release, unlike the later ones on a pad.
void launcher_model_begin_map_all(LauncherModel* m) {
    if (!psx_layout(m)) return;
    const bool pad = pad_player(m, clamp_player(m->selected_player));
    arm(m, pad ? 2 : 1, kPsxGamepadBindOrder[0], 0);
    m->capture_map_all = 1;
    m->capture_map_step = 0;
    m->capture_wait_release = 0;
}

// The run ends after 24 steps or at the profile's button count, whichever comes first. Whether to
// capture a key or a pad is decided anew at each step from the player's current source.
void launcher_model_map_all_advance(LauncherModel* m) {
    if (!m || !m->capture_map_all) return;
    const int step = m->capture_map_step + 1;
    if (step >= 24 || step >= m->profile->button_count) {
        launcher_model_cancel_capture(m);
        return;
    }
    const bool pad = pad_player(m, m->capture_player);
    m->capture_kind = pad ? 2 : 1;
    m->capture_button = kPsxGamepadBindOrder[step];
    m->capture_slot = 0;
    m->capture_map_step = step;
    m->capture_wait_release = pad ? 1 : 0;
    m->capture_pending_pad = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int index) {
    if (!m || index < 0 || index > 20) return;
    // Cancelling first drops a Map All run, so that no run state is carried into the new capture.
    launcher_model_cancel_capture(m);
    m->capture_kind = 3;
    m->capture_button = index;
}

void launcher_model_begin_assist_capture(LauncherModel* m, int index, bool pad) {
    if (!m || index < 0 || index >= m->host_shortcut_count || index >= 16) return;
    launcher_model_cancel_capture(m);
    arm(m, pad ? 5 : 4, index, 0);
}

void launcher_model_cancel_capture(LauncherModel* m) {
    if (!m) return;
    m->capture_kind = 0;
    m->capture_map_all = m->capture_map_step = m->capture_wait_release = 0;
    m->capture_pending_pad = 0;
}

// The direct shortcut stores even a single button in mask form: button 4 gives 1016 there and 5
// for other shortcuts. An out-of-range button gives 0, unbound.
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int index, int button) {
    if (button < 0 || button >= 32) return 0;
    if (m && m->game.direct_shortcut == index + 1) return 1000 + int(1u << button);
    return button + 1;
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
    if (!m) return;
    // The model only: the editor's button writes each restored key to its file.
    for (int i = 0; i < m->host_shortcut_count && i < 16; ++i) {
        m->settings.AssistKeys[i] = m->host_shortcut_key_defaults[i];
        m->settings.AssistPads[i] = m->game.host_shortcut_pad_defaults ? m->game.host_shortcut_pad_defaults[i] : 0;
    }
}

// The GUID is tried first, then the instance id, then the name, each over the whole list, so a
// weaker match never beats a stronger one. With identical GUIDs the first pad listed wins. During
// a capture its own player is used, not the selected one.
int32_t launcher_capture_player_pad(const LauncherModel* m) {
    if (!m) return -1;
    const int p = clamp_player(m->capture_kind ? m->capture_player : m->selected_player);
    if (m->settings.Source[p] != 2) return -1;
    int n = 0;
    const LauncherGamepadInfo* pads = launcher_input_last_pads(&n);
    for (int i = 0; i < n; ++i)
        if (m->settings.Guid[p][0] && !std::strcmp(pads[i].guid, m->settings.Guid[p])) return pads[i].instance;
    for (int i = 0; i < n; ++i)
        if (m->pad_ids[p] && pads[i].instance == m->pad_ids[p]) return pads[i].instance;
    for (int i = 0; i < n; ++i)
        if (m->pad_names[p][0] && !std::strcmp(pads[i].name, m->pad_names[p])) return pads[i].instance;
    return -1;
}

bool launcher_capture_handle_event(LauncherModel* m, const SDL_Event& e) {
    if (!m || !m->capture_kind) return false;
    const int kind = m->capture_kind;
    // Tested before the handlers, so Escape cancels every kind of capture and cannot itself be
    // bound here.
    if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
        launcher_model_cancel_capture(m);
        return true;
    }
    if (kind == 1 && on_psx(m) && e.type == SDL_CONTROLLERBUTTONUP && e.cbutton.button == SDL_CONTROLLER_BUTTON_B) {
        launcher_model_cancel_capture(m);
        return true;
    }
    // Backspace clears the binding instead of being bound. In a Map All run the cleared button
    // counts as done and the next one is armed.
    if (e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.scancode == SDL_SCANCODE_BACKSPACE) {
        const int player = m->capture_player + 1;
        switch (kind) {
        case 3:
            launcher_binds_set_hotkey(m, m->capture_button, 0, 0);
            launcher_model_cancel_capture(m);
            break;
        case 5: store_shortcut_pad(m, 0); break;
        case 4:
            launcher_binds_set_assist_key(m, m->capture_button, 0);
            launcher_model_cancel_capture(m);
            break;
        case 2:
            launcher_binds_set_pad_button(m, player, m->capture_button, 0, 0, 0);
            commit_and_continue(m);
            break;
        default: bind_key(m, 0); commit_and_continue(m);
        }
        return true;
    }
    switch (kind) {
    case 1:
    case 4: return key_capture(m, e);
    case 2: return binding_pad_capture(m, e);
    case 5: return shortcut_pad_capture(m, e);
    default:
        // A hotkey: modifier keys alone make no chord; wait for the key they go with.
        if (e.type == SDL_KEYDOWN &&
            !(e.key.keysym.scancode >= SDL_SCANCODE_LCTRL && e.key.keysym.scancode <= SDL_SCANCODE_RGUI)) {
            // Hotkeys store SDL's keycode with the modifier state, while the key captures above
            // store scancodes.
            launcher_binds_set_hotkey(m, m->capture_button, int32_t(e.key.keysym.sym), e.key.keysym.mod);
            launcher_model_cancel_capture(m);
        }
        return true;
    }
}

void launcher_capture_frame_step(LauncherModel* m) {
    // This comes before the model test, so the release is noticed even on a frame without a model.
    if (s_pad_nav_release && launcher_input_gamepad_at_rest(s_pad_nav_release - 1)) s_pad_nav_release = 0;
    if (!m) return;
    const int32_t pad = launcher_capture_player_pad(m);
    if (m->capture_kind == 2 && m->capture_wait_release && pad >= 0 && launcher_input_gamepad_at_rest(pad))
        m->capture_wait_release = 0;
    // The D-pad: SDL reports its buttons like any other, but some pads only show them in the held mask.
    const uint32_t dpad =
        pad >= 0 ? launcher_input_gamepad_button_mask(pad) & (0xFu << SDL_CONTROLLER_BUTTON_DPAD_UP) : 0;
    // When the pad changes, its held directions become the baseline; without this, a direction
    // already held would look like a new press.
    if (pad != s_prev_pad) {
        s_prev_pad = pad;
        s_prev_dpad = dpad;
        return;
    }
    // Only bits that were clear on the previous frame are new: with 0x0800 before and 0x1800 now,
    // fresh is 0x1000. The baseline is updated before the early return, so a direction pressed
    // during a wait does not bind later by being held.
    const uint32_t fresh = dpad & ~s_prev_dpad;
    s_prev_dpad = dpad;
    if (!fresh || m->capture_kind != 2 || !on_psx(m) || m->capture_wait_release || m->capture_pending_pad) return;
    // fresh is non-zero here and holds only D-pad bits, so the loop ends; if two directions arrive
    // together, the lowest bit wins.
    int b = SDL_CONTROLLER_BUTTON_DPAD_UP;
    while (!(fresh & (1u << b))) ++b;
    launcher_binds_set_pad_button(m, m->capture_player + 1, m->capture_button, 1, b, 0);
    s_pad_nav_release = pad + 1;
    commit_and_continue(m);
}

// True from a PlayStation pad commit until that pad is at rest, which lets a caller keep the
// binding press from also acting as navigation.
bool launcher_capture_nav_held(void) { return s_pad_nav_release != 0; }
