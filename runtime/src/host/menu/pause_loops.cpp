/*
 * Holds the emulation thread in one of four loops while the game menu, the save-state menu, the
 * rewind browser or a host pause is active, and reads the pad chords once per frame. The host
 * frame runs the frame steps first, where shortcuts open things, then the pause loops, which stay
 * until their reason is gone. Each loop is bracketed by enter and leave with the same audio
 * choice, and each pass handles input, presents where there is a picture, and ends in pass_end.
 * Most input acts on a change from up to down, so the "was" values and the claimed-button latch
 * must be carried correctly from frame to frame and across a loop.
 */
#include "host/menu/pause_loops.h"

#include <SDL.h>

#include <cstdio>

#include "psx_debug_server.h"
#include "psx_exit_trace.h"
#include "host/input/host_keymap.h"
#include "host/input/input_config.h"
#include "host/input/local_mouse.h"
#include "host/input/pad_sampler.h"
#include "host/input/psx_keybinds.h"
#include "host/menu/disc_tray.h"
#include "host/menu/hotkeys.h"
#include "host/menu/menu_host.h"
#include "host/menu/runtime_ui.h"
#include "present/frame/session_services.h"
#include "host/startup/start_refusal_path.h"
#include "gl/gl_render_pass.h"
#include "present/opengl/gl_present.h"
#include "host/frame/host_frame.h"
#include "present/frame/present.h"
#include "present/opengl/present_gl.h"
#include "psx_audio.h"
#include "psx_dispatch.h"
#include "psx_sdl_glue.h"
#include "state/rewind.h"
#include "common/log.h"

extern "C" {
// Non-zero only while the turbo chord is held and toggle mode is off; each call of
// fast_forward_toggle_poll_buttons rewrites it.
int g_hotkey_pad_fast_forward = 0;
}

namespace {

// Offsets from the tick at which a loop ends: leaving at tick 10000 sets the guard times to 10090
// and 10700.
constexpr uint32_t kGuardMinMs = 90, kGuardMaxMs = 700;
// Bits of the active-low pad word, where a pressed button reads 0: Cross alone gives 0xFFFF &
// ~0x4000 = 0xBFFF.
constexpr uint16_t kPadSelect = 1u << 0, kPadR3 = 1u << 2, kPadUp = 1u << 4, kPadRight = 1u << 5, kPadDown = 1u << 6,
                   kPadLeft = 1u << 7, kPadCross = 1u << 14, kPadCircle = 1u << 13, kPadSquare = 1u << 15;

// Whether Back with the left stick button was down at the last look. The game menu's loop rewrites
// it on its way out, so the chord that closed the menu does not open it again.
bool s_chord_was = false;

// Pad chords of the shortcuts and whether each was held on the previous frame.
enum { kChordRewind, kChordSaveMenu, kChordTurbo, kChordTurboToggle, kChords };
// Zero means no chord is set. A code above 1000 carries a mask of gamepad buttons in code - 1000.
int32_t s_pad_chord[kChords] = {};
bool s_pad_chord_was[kChords] = {};

// The code is tested first, so a shortcut without a chord is never down.
bool chord_down(int kind) { return s_pad_chord[kind] && hotkey_shortcut_down(kind, s_pad_chord[kind]); }

// Reports the change from up to down and records the new state in the same call, so a second call
// for the same chord in one frame returns false. Ask once per frame, also while the shortcut is
// blocked; otherwise a chord held through the block would later look new.
bool chord_pressed(int kind) {
    const bool down = chord_down(kind);
    const bool fresh = down && !s_pad_chord_was[kind];
    s_pad_chord_was[kind] = down;
    return fresh;
}

// Buttons taken by a one-button shortcut that stay the shortcut's until released.
uint32_t s_claim_latched = 0;

// The previous poll's fast-forward inputs, kept so that a held key or chord flips the latch once
// and not on each frame.
struct FastForwardPoll {
    bool hold_was = false, toggle_was = false;
} s_ff;

// Ends each pass of the loops. With a window the 8 ms delay limits them to about 125 passes a
// second.
void pass_end() {
    // Every pause loop serves the debug server's requests, in a window too: a
    // client never waits on an open menu.
    debug_server_poll();
    // The watchdog's heartbeat is empty in this build; the delay is what keeps a held game cheap.
    SDL_Delay(g_headless ? 1 : 8);
}

// The game menu and the host pause stop the audio device; the save-state menu and the rewind
// browser pass false and leave it alone. The matching leave must get the same value, or the device
// stays paused or is resumed without having been stopped here.
void enter(bool pause_audio) {
    psx_local_mouse_begin(sdl_window, false);
    psx_local_mouse_reset();
    freeze_heartbeat_set_paused(1);
    if (pause_audio) psx_sdl_audio_set_paused(0, 1);
}

void arm_guard() {
    const uint32_t now = SDL_GetTicks();
    g_savestate_input_guard_min_until = now + kGuardMinMs;
    g_savestate_input_guard_max_until = now + kGuardMaxMs;
}

// Undoes enter. The input guard is armed last, so its times count from the end of the loop,
// however long the loop held the game.
void leave(bool resume) {
    if (resume) {
        psx_sdl_audio_set_paused(0, 0);
        psx_audio_pause_leave();
    }
    freeze_heartbeat_set_paused(0);
    if (resume) host_frame_after_pause();
    psx_local_mouse_reset();
    arm_guard();
}

// Does not return, which is why the SDL_QUIT case in common_event needs no break.
[[noreturn]] void window_closed() {
    psx_crash_trace_set_exit_origin("sdl_window_close");
    host_frame_end_process(0);
}

// Hot-plug and the close button, shared by every loop; true when handled.
bool common_event(const SDL_Event& e) {
    psx_local_mouse_event(e);
    switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED: refresh_player_devices(); return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        close_player(g_players[0]);
        refresh_player_devices();
        return true;
    case SDL_QUIT: window_closed();
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) window_closed();
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
            present_sw_invalidate();
        // Window events count as handled even when nothing here reacts to them, such as a move or
        // a focus change, so the loops' key handling is skipped for them.
        return true;
    default: return false;
    }
}

// Player 1's pad word (active low) for the save-state menu.
uint16_t p1_pad_word() {
    // All bits set means nothing is pressed; this is also the answer when player 1 has no usable
    // device.
    uint16_t word = 0xFFFF;
    uint8_t axes[4], lt, rt;
    // Without a window, a pad held by the debug server takes the place of real devices.
    if (g_headless && debug_server_get_host_pad(&word, axes, &lt, &rt)) return word;
    const PlayerInput& p = g_players[0];
    if (p.kind == PK_GAMEPAD && p.gamepad) {
        // Only the buttons the menus read are mapped; other bits stay 1. A and d-pad up together
        // give 0xFFFF & ~0x4000 & ~0x0010 = 0xBFEF.
        static const struct {
            int button;
            uint16_t bit;
        } kMap[] = {{SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp},     {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight},
                    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown}, {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft},
                    {SDL_CONTROLLER_BUTTON_A, kPadCross},        {SDL_CONTROLLER_BUTTON_B, kPadCircle},
                    {SDL_CONTROLLER_BUTTON_X, kPadSquare},       {SDL_CONTROLLER_BUTTON_BACK, kPadSelect},
                    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadR3}};
        for (const auto& m : kMap)
            if (p1_host_button_down(nullptr, m.button)) word &= uint16_t(~m.bit);
        return word;
    }
    // SDL's keyboard state counts only with the window focused; otherwise the word falls through
    // to nothing pressed.
    if (p.kind == PK_KEYBOARD && host_window_focused())
        return uint16_t(psx_keybinds_pad_word(SDL_GetKeyboardState(nullptr), 0));
    return 0xFFFF;
}

}  // namespace

extern "C" {

// Steps the strip's slide before drawing, so the picture shows its current position. The OpenGL
// path redraws the held picture, the software path its own copy.
void rewind_pause_present(void) {
    psx_rewind_present_tick(SDL_GetTicks());
    if (present_gl_active()) {
        gl_renderer_set_interpolation_suspended(1);  // no in-between frames of a paused game
        present_gl_redraw_held();
    } else {
        present_sw_hold_redraw();
    }
}

// The mouse on the game menu: its picture covers the window, so a click lands on
// the row under it; the wheel moves the selection, the right button goes back.
static bool runtime_menu_mouse(const SDL_Event& e) {
    // A true result means the event is used up, also where it had no effect, so the caller looks
    // no further at it.
    int w = 0, h = 0, x = 0, y = 0, phase = 0;
    if (e.type == SDL_MOUSEWHEEL) {
        // Actions 2 and 3 are the same ones the Up and Down keys send.
        if (e.wheel.y) psx_runtime_menu_input(e.wheel.y > 0 ? 2 : 3, 0);
        return true;
    }
    if (e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_MOUSEBUTTONUP) return false;
    if (e.button.button == SDL_BUTTON_RIGHT) {
        // Going back happens on release; the press is swallowed without effect.
        if (e.type == SDL_MOUSEBUTTONUP) psx_runtime_menu_input(1, 0);
        return true;
    }
    if (e.button.button != SDL_BUTTON_LEFT) return true;
    SDL_Window* win = SDL_GetWindowFromID(e.button.windowID);
    if (!win) return true;
    // The software presenter's renderer gives events in its logical size, which the menu covers.
    SDL_Renderer* r = SDL_GetRenderer(win);
    if (r) SDL_RenderGetLogicalSize(r, &w, &h);
    // The logical size stays 0 by 0 when the window has no renderer or none was set; the window's
    // own size then serves as the scale.
    if (w <= 0 || h <= 0) SDL_GetWindowSize(win, &w, &h);
    if (w <= 0 || h <= 0) return true;
    int mw = 0, mh = 0;
    // Gives the menu image's size for the scaling below; without an image there is nothing to hit
    // and the click is dropped.
    if (!psx_runtime_menu_overlay_image(nullptr, &mw, &mh)) return true;
    // Scales from window to menu image: x 640 in a window 1280 wide, on an image 320 wide, gives
    // 640 * 320 / 1280 = 160. The product is taken in 64 bits so it cannot overflow.
    x = int(int64_t(e.button.x) * mw / w), y = int(int64_t(e.button.y) * mh / h);
    phase = e.type == SDL_MOUSEBUTTONDOWN ? 1 : 0;
    vantro_runtime_ui_handle_pointer(psx_runtime_menu_model(), mw, mh, x, y, phase);
    return true;
}

void runtime_menu_host_loop(void) {
    if (!psx_runtime_menu_is_open()) return;
    PSX_I(MAIN, "game menu open at frame %llu\n", (unsigned long long)s_frame_count);
    std::fflush(stdout);
    enter(true);
    // The order is the action codes: index i sends action i + 1, so B sends 1 (back), the d-pad 2
    // to 5 and A 6, matching the key switch below. Moving an entry changes what its button does.
    static const int kButtons[6] = {SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_DPAD_UP,
                                    SDL_CONTROLLER_BUTTON_DPAD_DOWN,  SDL_CONTROLLER_BUTTON_DPAD_LEFT,
                                    SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_A};
    bool held[6];
    // Buttons already down on entry count as held, so the press that opened the menu does not act
    // in it. The chord below starts the same way.
    for (int i = 0; i < 6; i++) held[i] = p1_host_button_down(nullptr, kButtons[i]);
    bool chord = p1_host_button_down(nullptr, SDL_CONTROLLER_BUTTON_BACK) &&
        p1_host_button_down(nullptr, SDL_CONTROLLER_BUTTON_LEFTSTICK);
    while (psx_runtime_menu_is_open()) {
        SDL_Event e;
        // Keys behind the one that closes the menu are the game's: they stay queued for its frame.
        while (!g_headless && psx_runtime_menu_is_open() && SDL_PollEvent(&e)) {
            // The menu is closed first; the same event then goes on to common_event, which ends
            // the process.
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                psx_runtime_menu_close();
            if (runtime_menu_mouse(e) || common_event(e) || e.type != SDL_KEYDOWN) continue;
            const SDL_KeyboardEvent& k = e.key;
            // Tested before the fixed keys, so a binding placed on one of them closes the menu
            // instead of navigating. Repeats do not count, so a key still held from opening the
            // menu does not close it.
            if (!k.repeat && host_keymap_match_event(HK_OPEN_LAUNCHER, k.keysym.sym, k.keysym.scancode, k.keysym.mod)) {
                psx_runtime_menu_close();
                continue;
            }
            int action = -1;
            switch (k.keysym.sym) {
            case SDLK_BACKSPACE:
            case SDLK_ESCAPE: action = 1; break;
            case SDLK_RETURN:
            case SDLK_SPACE: action = 6; break;
            case SDLK_UP: action = 2; break;
            case SDLK_DOWN: action = 3; break;
            case SDLK_LEFT: action = 4; break;
            case SDLK_RIGHT: action = 5; break;
            default: break;
            }
            // Keyboard repeats are passed on with a flag; the pad buttons below send one action
            // per press.
            if (action >= 0) psx_runtime_menu_input(action, k.repeat);
        }
        const bool back = p1_host_button_down(nullptr, SDL_CONTROLLER_BUTTON_BACK);
        const bool l3 = p1_host_button_down(nullptr, SDL_CONTROLLER_BUTTON_LEFTSTICK);
        // Closes only on a new press: a chord held since the menu opened must be let go first.
        if (back && l3 && !chord) psx_runtime_menu_close();
        chord = back && l3;
        for (int i = 0; i < 6; i++) {
            const bool now = p1_host_button_down(nullptr, kButtons[i]);
            if (now && !held[i]) psx_runtime_menu_input(i + 1, 0);
            held[i] = now;
        }
        if (!g_headless || g_headless_opengl) rewind_pause_present();
        pass_end();
    }
    // Without this, a chord still held at closing would look like a new press to
    // host_menu_frame_steps and reopen the menu.
    s_chord_was = p1_host_button_down(nullptr, SDL_CONTROLLER_BUTTON_BACK) &&
        p1_host_button_down(nullptr, SDL_CONTROLLER_BUTTON_LEFTSTICK);
    leave(true);
    PSX_I(MAIN, "game menu closed at frame %llu\n", (unsigned long long)s_frame_count);
    std::fflush(stdout);
}

void savestate_menu_host_pause_loop(void) {
    if (!savestate_menu_open) return;
    enter(false);
    // The buttons held on entry become the previous state, so Cross, Square or Circle must be
    // released before it acts.
    uint16_t prev = p1_pad_word();
    // Starts as held, so the chord that opened the menu cannot close it until it has been up for a
    // pass.
    bool chord_was = true;
    while (savestate_menu_open) {
        SDL_Event e;
        while (savestate_menu_open && SDL_PollEvent(&e)) {
            if (common_event(e)) continue;
            if (e.type == SDL_KEYUP && e.key.keysym.sym == savestate_menu_open_key) savestate_menu_open_key = 0;
            if (e.type != SDL_KEYDOWN || e.key.repeat) continue;
            const SDL_Keycode k = e.key.keysym.sym;
            // The key that opened the menu is ignored until its release clears
            // savestate_menu_open_key; after that it works as any other key.
            if (savestate_menu_open_key && k == savestate_menu_open_key) continue;
            // Slots count from 0 in keyboard order: 1 gives slot 0, 9 gives 8, then 0 gives 9,
            // minus 10 and equals 11.
            if (k >= SDLK_1 && k <= SDLK_9) savestate_menu_slot = k - SDLK_1;
            else if (k == SDLK_0) savestate_menu_slot = 9;
            else if (k == SDLK_MINUS) savestate_menu_slot = 10;
            else if (k == SDLK_EQUALS) savestate_menu_slot = 11;
            if ((k >= SDLK_0 && k <= SDLK_9) || k == SDLK_MINUS || k == SDLK_EQUALS) {
                savestate_menu_publish();
            } else if (k == SDLK_ESCAPE || k == SDLK_BACKSPACE ||
                       host_keymap_match_event(HK_SAVE_STATE_MENU, k, e.key.keysym.scancode, e.key.keysym.mod)) {
                savestate_menu_close();
            } else if (k == SDLK_LEFT || k == SDLK_UP) {
                // Kept until the pass reads it, so a tap that is already over by then still moves
                // the selection.
                savestate_menu_key_direction = -1;
            } else if (k == SDLK_RIGHT || k == SDLK_DOWN) {
                savestate_menu_key_direction = 1;
            } else if (k == SDLK_RETURN || k == SDLK_SPACE) {
                // Shift with Return or Space submits 1, like S and Square; without Shift it
                // submits 0, like L and Cross.
                savestate_menu_submit((e.key.keysym.mod & KMOD_SHIFT) ? 1 : 0);
            } else if (k == SDLK_l || k == SDLK_s) {
                savestate_menu_submit(k == SDLK_s);
            }
        }
        // An event may have closed the menu; the rest of the pass must not publish or step a
        // closed one.
        if (!savestate_menu_open) break;
        // A block that starts or ends while the menu is open shows at once (a redraw only when it changed).
        savestate_menu_publish();
        const uint16_t pad = p1_pad_word();
        const uint8_t* keys = host_window_focused() ? SDL_GetKeyboardState(nullptr) : nullptr;
        const int axis = p1_host_axis_value(nullptr, SDL_CONTROLLER_AXIS_LEFTX);
        auto pressed = [&](uint16_t bit) { return !(pad & bit); };
        int dir = 0;
        // Right and down both mean +1, left and up both -1, and +1 wins when both sides are held.
        // The stick bounds are symmetric: 16000 and -16000 do nothing, 16001 and -16001 count.
        if (savestate_menu_key_direction > 0 || (keys && (keys[SDL_SCANCODE_RIGHT] || keys[SDL_SCANCODE_DOWN])) ||
            pressed(kPadRight) || pressed(kPadDown) || axis >= 16001)
            dir = 1;
        else if (savestate_menu_key_direction < 0 || (keys && (keys[SDL_SCANCODE_LEFT] || keys[SDL_SCANCODE_UP])) ||
                 pressed(kPadUp) || pressed(kPadLeft) || axis < -16000)
            dir = -1;
        savestate_menu_key_direction = 0;
        auto fresh = [&](uint16_t bit) { return pressed(bit) && (prev & bit); };
        const int32_t code = s_pad_chord[kChordSaveMenu];
        const bool chord = code && hotkey_shortcut_down(kChordSaveMenu, code);
        // The flag holds until the chord is first seen up; from then on a new press closes the
        // menu.
        if (!chord) savestate_menu_ignore_toggle_release = 0;
        const bool chord_fresh = chord && !chord_was && !savestate_menu_ignore_toggle_release;
        chord_was = chord;
        // At most one of these acts in a pass, with the chord's close ahead of the buttons.
        if (chord_fresh) savestate_menu_close();
        else if (fresh(kPadCross)) savestate_menu_submit(0);
        else if (fresh(kPadSquare)) savestate_menu_submit(1);
        else if (fresh(kPadCircle)) savestate_menu_close();
        prev = pad;
        // Tested again because a submit or close above may have ended the menu. The step also runs
        // with direction 0, so it learns when nothing is held.
        if (savestate_menu_open) savestate_menu_step(dir, SDL_GetTicks());
        rewind_pause_present();
        pass_end();
    }
    leave(false);
}

// The rewind browser's navigation from the arrows, Return/Space, Escape/Backspace,
// player 1's pad and its left stick.
// Keys pressed and let go again within one pass of the loop: their press
// still counts, as a held key's would.
struct RewindTaps {
    bool left, right, confirm, cancel;
} s_rewind_taps{};

static void rewind_note_tap(SDL_Keycode k) {
    if (k == SDLK_LEFT) s_rewind_taps.left = true;
    else if (k == SDLK_RIGHT) s_rewind_taps.right = true;
    else if (k == SDLK_RETURN || k == SDLK_SPACE) s_rewind_taps.confirm = true;
    else if (k == SDLK_ESCAPE || k == SDLK_BACKSPACE) s_rewind_taps.cancel = true;
}

static void rewind_poll_nav(uint64_t now) {
    bool left = s_rewind_taps.left, right = s_rewind_taps.right, confirm = s_rewind_taps.confirm,
         cancel = s_rewind_taps.cancel;
    // Cleared as soon as they are copied, so each tap counts in a single pass.
    s_rewind_taps = RewindTaps{};
    if (host_window_focused()) {
        const uint8_t* keys = SDL_GetKeyboardState(nullptr);
        left = left || keys[SDL_SCANCODE_LEFT];
        right = right || keys[SDL_SCANCODE_RIGHT];
        confirm = confirm || keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_SPACE];
        cancel = cancel || keys[SDL_SCANCODE_ESCAPE] || keys[SDL_SCANCODE_BACKSPACE];
    }
    // The pad word is active low; the stick counts past a third of its travel.
    const uint16_t pressed = uint16_t(~p1_pad_word());
    const int stick_x = p1_host_axis_value(nullptr, SDL_CONTROLLER_AXIS_LEFTX);
    left = left || (pressed & kPadLeft) || stick_x < -16000;
    right = right || (pressed & kPadRight) || stick_x >= 16001;
    cancel = cancel || (pressed & (kPadSelect | kPadR3 | kPadCircle));
    confirm = confirm || (pressed & kPadCross);
    // Sends what is held, not what changed, on each pass and also when nothing is down.
    psx_rewind_nav_held(left, right, confirm, cancel, now);
}

void rewind_host_pause_loop(void) {
    if (!psx_rewind_is_open()) return;
    enter(false);
    while (psx_rewind_is_open()) {
        // No SDL events are read here, so navigation comes from the polled pad, and the pass ends
        // before the presenting code.
        if (g_headless) {
            // Nothing is presented; the strip still slides, so the debug server sees it as a window would.
            rewind_poll_nav(SDL_GetTicks64());
            psx_rewind_present_tick(SDL_GetTicks64());
            pass_end();
            continue;
        }
        SDL_Event e;
        while (psx_rewind_is_open() && SDL_PollEvent(&e)) {
            if (common_event(e)) continue;
            // The bound key is checked before the taps, so it closes the browser even when it is
            // also a navigation key.
            if (e.type == SDL_KEYDOWN && !e.key.repeat &&
                host_keymap_match_event(HK_REWIND, e.key.keysym.sym, e.key.keysym.scancode, e.key.keysym.mod))
                psx_rewind_toggle();
            else if (e.type == SDL_KEYDOWN && !e.key.repeat) rewind_note_tap(e.key.keysym.sym);
        }
        // An event above may have closed the browser; held keys are not passed on after that.
        if (psx_rewind_is_open()) rewind_poll_nav(SDL_GetTicks64());
        rewind_pause_present();
        pass_end();
    }
    leave(false);
}

void host_pause_loop(void) {
    if (psx_host_pause_depth() < 1) return;
    enter(true);
    // A requested scheduler stop also ends the loop, so it need not wait until the pause depth
    // drops to 0.
    while (psx_host_pause_depth() >= 1 && !psx_scheduler_stop_requested()) {
        debug_server_poll();
        SDL_Event e;
        while (!g_headless && SDL_PollEvent(&e)) {
            if ((e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN) && steam_desktop_echo_guard()) continue;
            // The input sink sees events first; what it takes does not reach the hot-plug and
            // close handling.
            if (psx_host_input_sink_dispatch(&e)) continue;
            common_event(e);
        }
        host_pause_service();
        if (!g_headless) rewind_pause_present();
        pass_end();
    }
    leave(true);
}

// The rewind chord, the fast-forward buttons, the history's frame count and the strip's slide.
static void rewind_and_fast_forward_steps() {
    // The chord is read before the menu tests, so its state is recorded even while a menu blocks
    // it. With the tests first, a chord held until the menu closed would open the browser.
    if (chord_pressed(kChordRewind) && !savestate_menu_open && !psx_runtime_menu_is_open()) psx_rewind_toggle();
    fast_forward_toggle_poll_buttons();
    psx_rewind_note_frame();
    psx_rewind_present_tick(SDL_GetTicks64());
}

// Snapshots are taken and loaded between two dispatches, where the guest's next pc is known.
static void stop_for_rewind_if_wanted() {
    if (psx_rewind_poll_wanted()) psx_scheduler_request_stop(PSX_STOP_REQUESTED);
}

void host_menu_claim_pad_buttons(void) {
    uint32_t claimed = 0;
    for (int k = 0; k < kChords; ++k) {
        // A code of 1000 or less yields no mask and claims nothing: 1016 gives mask 16, the single
        // button 4.
        const uint32_t mask = s_pad_chord[k] > 1000 ? uint32_t(s_pad_chord[k] - 1000) : 0;
        // The and-test passes single-button masks only: 16 & 15 is 0, while 48 & 47 is 32, so a
        // two-button chord leaves both buttons to the game.
        if (mask && !(mask & (mask - 1)) && hotkey_shortcut_direct(k)) claimed |= mask;
    }
    uint32_t pressed = 0;
    for (int b = 0; b < 26; ++b)
        if (p1_host_button_down(nullptr, b)) pressed |= 1u << b;
    // A held button stays the shortcut's even when the shortcut stops taking it, so the game
    // never sees a press that began as a shortcut.
    s_claim_latched = pressed & (s_claim_latched | claimed);
    // Claimed buttons are included even while up, so the game misses a press from its first frame.
    // If a shortcut gives up button 4 while it is held, the latch keeps bit 4 until a frame finds
    // the button released.
    g_p1_claimed_buttons = claimed | s_claim_latched;
}

void host_menu_frame_steps(void) {
    host_menu_claim_pad_buttons();
    host_pause_service();
    // The fallback menu opens on a new press of Back with the left stick button.
    const bool chord = p1_host_button_down(nullptr, SDL_CONTROLLER_BUTTON_BACK) &&
        p1_host_button_down(nullptr, SDL_CONTROLLER_BUTTON_LEFTSTICK);
    // The chord is read on each frame but opens the menu only when focused and with no other menu
    // up.
    if (chord && !s_chord_was && host_window_focused() && !savestate_menu_open && !psx_rewind_is_open())
        psx_runtime_menu_open();
    // Stored even when the menu could not open, so a chord held through the block does not open it
    // later.
    s_chord_was = chord;
    // The shortcuts' pad chords act on a new press; the chord that opened the save-state menu is released first.
    if (chord_pressed(kChordSaveMenu) && !psx_runtime_menu_is_open()) savestate_menu_toggle(0);
    rewind_and_fast_forward_steps();
    mouse_capture_sync();
}

// Call once per frame: presses are found by comparing with the previous call. The key needs window
// focus, while the pad chords are not tied to it here.
void fast_forward_toggle_poll_buttons(void) {
    const bool toggle = chord_down(kChordTurboToggle);
    bool hold = false;
    if (host_window_focused()) {
        uint8_t keys[512];
        psx_keybinds_host_keys(SDL_GetKeyboardState(nullptr), keys);
        hold = host_keymap_down(HK_TURBO, keys, SDL_GetModState()) != 0;
    }
    const bool pad_hold = chord_down(kChordTurbo);
    hold = hold || pad_hold;
    // Held, the pad chord fast-forwards like the key; in toggle mode a new press flips the latch once.
    g_hotkey_pad_fast_forward = !g_fast_forward_toggle_mode && pad_hold;
    // When the toggle chord goes down in the same frame as the hold, only the next line flips. Two
    // flips would cancel out and leave the latch as it was.
    if (g_fast_forward_toggle_mode && hold && !s_ff.hold_was && !toggle) fast_forward_toggle_flip();
    if (toggle && !s_ff.toggle_was) fast_forward_toggle_flip();
    s_ff.hold_was = hold;
    s_ff.toggle_was = toggle;
}

// A non-null pointer must give one code per chord, in the enum's order; the values are copied. The
// previous states are cleared, so a chord held across the change counts as a new press at the next
// poll.
void host_menu_set_pad_chords(const int32_t* codes) {
    for (int k = 0; k < kChords; k++) {
        s_pad_chord[k] = codes ? codes[k] : 0;
        s_pad_chord_was[k] = false;
    }
    s_claim_latched = 0;
    g_p1_claimed_buttons = 0;
}

// The conditions mirror the entry tests of the four loops; a new loop needs its condition here
// too.
int host_menu_loop_pending(void) {
    return savestate_menu_open || psx_runtime_menu_is_open() || psx_rewind_is_open() || psx_host_pause_depth() >= 1;
}

void host_menu_headless_steps(void) {
    // The pad's values are not wanted here, only whether the debug server holds one, hence the
    // null arguments.
    if (!g_headless || !debug_server_get_host_pad(nullptr, nullptr, nullptr, nullptr)) return;
    host_menu_claim_pad_buttons();
    rewind_and_fast_forward_steps();
    // Runs right after the chord is read, so a browser opened by it takes hold in the same frame.
    rewind_host_pause_loop();
    stop_for_rewind_if_wanted();
}

// Each loop returns at once without a reason to run. One opened by an earlier loop is entered in
// the same call; an earlier one opened by a later loop waits for the next.
void host_menu_pause_loops(void) {
    runtime_menu_host_loop();
    savestate_menu_host_pause_loop();
    rewind_host_pause_loop();
    host_pause_loop();
    // Asked after the loops, so a request made while the browser was open is seen before the frame
    // goes on.
    stop_for_rewind_if_wanted();
}

}  // extern "C"
