// The local mouse policy and its host side.
#include "host/input/local_mouse.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/input/input_config.h"
#include "host/input/psx_keybinds.h"
#include "common/log.h"

namespace psx {

namespace {
// Turns host mouse events into timed calls on an installed policy's callbacks and folds the answer
// into the pad. Each entry point first feeds a host snapshot through update(), which drops or
// parks the capture once conditions fail, and then passes on the event or the pad sample. Events
// must pass the time check in fresh(), measured against the epoch and the last accepted event.
// Captured motion goes one of two ways: to the policy as events that sample() later turns into
// stick values, or into accumulators that take_relative() empties. The s_host singleton ties the
// policy to the SDL window, the keybinds and the optional relative receiver.
constexpr uint64_t FRESH_NS = 250000000ull;  // events older than a quarter second are stale
constexpr double MOTION_MAX = 1e9, WHEEL_MAX = 1e6;
}  // namespace

// A stamp passes when it is not in the future, at most 250 ms old, not before the epoch and not
// before the last accepted event. At now = 1000 ms a stamp of 750 ms passes and 749 ms does not.
// Equal stamps pass, so several events of one millisecond are all accepted.
bool LocalMousePolicy::fresh(uint64_t t, uint64_t now) const {
    return now >= t && now - t <= FRESH_NS && t >= epoch_ns && (!last_event_valid || t >= last_event_ns);
}

// Kinds as sent from this class: 0 reset, 1 capture begun, 2 motion, 3 hold begun, 4 hold ended, 5
// wheel. The event lives on this stack frame, so the pointer is valid only during the callback.
void LocalMousePolicy::dispatch(uint32_t kind, uint64_t t, double x, double y) {
    if (!installed()) return;
    const DEREviMouseEvent e{32, kind, t, x, y};
    policy.on_event(&e);
}

// Ends the capture and moves the epoch to the last update, so events stamped earlier are refused
// later. left_down, hold_down and capture_pending stay, because they follow the physical controls
// and their releases are still to come.
void LocalMousePolicy::drop() {
    if (captured && cb.capture) cb.capture(cb.user, false);
    suspended = false;
    epoch_ns = last_update_ns;
    last_event_valid = captured = false;
    // A hold control that is still down must be released once before it can start a new hold.
    hold_blocked = hold_down;
    hold_active = false;
    accum_x = accum_y = 0;
    dispatch(0, 0, 0, 0);
}

// Pauses without giving up the host capture: captured stays true and SDL keeps the pointer. The
// policy gets its reset event only on the first of several parks in a row.
void LocalMousePolicy::park(uint64_t epoch) {
    epoch_ns = epoch;
    last_event_valid = false;
    hold_blocked = hold_down;
    hold_active = false;
    accum_x = accum_y = 0;
    if (!suspended) dispatch(0, 0, 0, 0);
    suspended = true;
}

// The policy is copied before dispatch(), which sends nothing until struct_size is non-zero. A
// second install is refused until clear() has run.
bool LocalMousePolicy::install(const DEREviMousePolicy& p) {
    if (p.struct_size != 32 || p.hold_mode > 2 || !p.allowed || !p.on_event || !p.sample || installed()) return false;
    policy = p;
    if (captured && cb.capture) cb.capture(cb.user, false);
    suspended = captured = last_event_valid = hold_active = false;
    epoch_ns = last_update_ns;
    hold_blocked = hold_down;
    accum_x = accum_y = 0;
    dispatch(0, 0, 0, 0);
    return true;
}

void LocalMousePolicy::clear() {
    // Must come before the wipe: it needs the captured flag and the callbacks to free the pointer,
    // and the policy to send the final reset event.
    drop();
    const LocalMouseCallbacks keep = cb;
    *this = LocalMousePolicy{};
    cb = keep;
}

void LocalMousePolicy::persistent_capture(bool on) {
    // Without a policy the flag is not stored, so a policy has to be installed first. The drop()
    // keeps a running capture from changing its rules midway.
    if (!installed()) return;
    drop();
    persistent = on;
}

void LocalMousePolicy::capture_across_transitions(bool on) {
    if (!installed()) return;
    drop();
    across = on;
}

// Has side effects either way: a fresh stamp becomes the new lower bound for later events, and a
// refused one ends the capture. Callers must stop on false.
bool LocalMousePolicy::valid_time(uint64_t t, uint64_t now) {
    if (fresh(t, now)) {
        last_event_ns = t;
        last_event_valid = true;
        return true;
    }
    drop();
    return false;
}

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost& h) {
    // A gap of more than 250 ms between updates, or a clock that went back, counts as stale. The
    // first update cannot be stale, since update_valid is still false.
    const bool stale = update_valid && (now - last_update_ns > FRESH_NS || now < last_update_ns);
    // Stored before any drop() below, which copies it into the epoch; that way a drop here refuses
    // all events stamped before now.
    last_update_ns = now;
    update_valid = true;
    host = h;
    // With both flags set, Start being held, a refusal by the policy or a stale gap only parks the
    // capture. Losing focus, the pad or the mode fails this test and falls to the drop below.
    if (persistent && across && captured && ready() && mode_ok()) {
        if (!stale && !host.start_held && policy.allowed(host.buttons)) {
            if (suspended) {
                // On resume the epoch moves to now, so motion queued while parked is not played
                // back.
                epoch_ns = now;
                last_event_valid = false;
                suspended = false;
            }
        } else {
            park(now);
        }
    } else if (stale || !(installed() && allowed())) {
        if (captured || installed()) drop();
    }
    // Clearing the flag here lets the notice appear again if the control is unbound and later
    // bound once more.
    if (!host.hold_bound) {
        bound_notice_shown = false;
        return;
    }
    if (!bound_notice_shown) {
        bound_notice_shown = true;
        if (cb.notice) cb.notice(cb.user, "Mouse hold disabled: control is bound to P1");
    }
    if (captured && !hold_blocked) {
        hold_blocked = true;
        // Binding the control in the middle of a hold ends that hold for the policy at once. The
        // stamp moves forward through max, so the event order cannot run backwards.
        if (hold_active) {
            hold_active = false;
            dispatch(4, 0, 0, 0);
            last_event_ns = last_event_valid ? std::max(last_event_ns, now) : now;
            last_event_valid = true;
        }
    }
}

// Returns whether the event is consumed. A t of 0 marks a release made up by the host, not one
// read from an event.
bool LocalMousePolicy::control(uint64_t t, uint64_t now, int c, bool down, bool repeat) {
    // Needed because hold_control() is 0 when no hold is configured, and MC_NONE would otherwise
    // match it below.
    if (c == MC_NONE) return false;
    if (c == MC_LEFT) {
        const bool was = left_down;
        // Recorded even if the press is then refused, so that sync_left() and the repeat test see
        // the real button state.
        left_down = down;
        if (down) {
            if (repeat || was || captured) return false;
            // Relative input works with any pad mode. Stick folding needs an analog pad whose
            // right stick is at rest.
            const bool ok = relative_input ? ready() && !host.start_held
                                           : ready() && host.pad_analog && !host.stick_deflected && !host.start_held;
            if (!ok || !policy.allowed(host.buttons)) return false;
            if (!fresh(t, now)) {
                drop();
                return false;
            }
            last_event_ns = t;
            last_event_valid = true;
            if (cb.suppress) cb.suppress(cb.user, MC_LEFT);
            // Set before the attempt and kept through a failed one, so the release belonging to
            // this press is reported as consumed too.
            capture_pending = true;
            if (cb.capture && cb.capture(cb.user, true)) {
                captured = true;
                hold_blocked = hold_down;
                dispatch(1, t, 0, 0);
            } else {
                if (cb.capture) cb.capture(cb.user, false);
                // The failure notice is shown once and then stays silent until clear() resets the
                // whole object.
                reset();
                if (!capture_failed_notice_shown && cb.notice) {
                    capture_failed_notice_shown = true;
                    cb.notice(cb.user, "Mouse capture failed; native controls remain active");
                }
            }
            return true;
        }
        if (persistent && captured && (allowed() || (across && ready() && mode_ok()))) {
            const bool ans = capture_pending;
            capture_pending = false;
            // A persistent capture outlives the release, but a stale release stamp still ends it.
            // Made-up releases (t = 0) and, with across set, those from before the epoch skip the
            // check.
            if (t != 0 && !(across && t < epoch_ns)) valid_time(t, now);
            return ans;
        }
        // Worked out before drop(), which clears captured. After a clean release the epoch becomes
        // the release time: with the last update at 1000 ms and the release at 1010 ms, a later
        // event stamped 1005 ms is refused.
        const bool clean =
            captured && fresh(t, now) && allowed() && (!update_valid || now - last_update_ns <= FRESH_NS);
        const bool ans = capture_pending;
        const bool pending = capture_pending;
        capture_pending = false;
        if (captured || pending) drop();
        if (clean) epoch_ns = t;
        return ans;
    }
    if (c == hold_control()) {
        const bool was = hold_down;
        hold_down = down;
        if (down) {
            // A hold starts only on a first, unrepeated press during a capture. The control itself
            // is not consumed, as both paths return false.
            if (captured && ready() && mode_ok() && !host.start_held && !repeat && !was &&
                policy.allowed(host.buttons) && !host.hold_bound && !hold_blocked) {
                if (fresh(t, now)) {
                    last_event_ns = t;
                    last_event_valid = true;
                    hold_active = true;
                    dispatch(3, t, 0, 0);
                } else {
                    drop();
                }
            }
            return false;
        }
        hold_blocked = false;
        if (captured && hold_active) {
            hold_active = false;
            dispatch(4, 0, 0, 0);
            // A late or made-up release must still end the hold, so its stamp falls back to the
            // last update. If the last event was at 1000 ms and that update at 990 ms, max keeps
            // 1000.
            const uint64_t stamp = (now >= t && now - t <= FRESH_NS) ? t : last_update_ns;
            last_event_ns = last_event_valid ? std::max(last_event_ns, stamp) : stamp;
            last_event_valid = true;
        }
        return false;
    }
    if (down && c == MC_ESCAPE && captured) {
        if (cb.suppress) cb.suppress(cb.user, MC_ESCAPE);
        drop();
        return true;
    }
    return false;
}

void LocalMousePolicy::sync_left(uint64_t now, bool left_held) {
    // Stands in for a release whose event did not arrive; without it left_down would block the
    // next click.
    if (!left_held && left_down) control(0, now, MC_LEFT, false, false);
}

void LocalMousePolicy::motion(uint64_t t, uint64_t now, double dx, double dy) {
    if (!captured) return;
    if (!allowed()) {
        if (parks_instead()) park(last_update_ns);
        else drop();
        return;
    }
    // Leftover motion from before a park or resume is skipped here, since valid_time() would end
    // the capture over it.
    if (across && t < epoch_ns) return;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > MOTION_MAX || std::fabs(dy) > MOTION_MAX) {
        drop();
        return;
    }
    if (!valid_time(t, now)) return;
    if (dx == 0 && dy == 0) return;
    if (relative_input) {
        // Kept in 1/256 units of host motion: a dx of 1.5 adds 384. Fractions survive until
        // take_relative().
        accum_x += dx * 256;
        accum_y += dy * 256;
    } else {
        dispatch(2, t, dx, dy);
    }
}

// Wheel values out of range are merely ignored, whereas motion() drops the capture for them. A
// stale stamp ends the capture in both.
bool LocalMousePolicy::wheel(uint64_t t, uint64_t now, double dx, double dy) {
    if (!captured || !allowed()) return false;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > WHEEL_MAX || std::fabs(dy) > WHEEL_MAX)
        return false;
    if (dx == 0 && dy == 0) return false;
    if (!valid_time(t, now)) return false;
    dispatch(5, t, dx, dy);
    return true;
}

void LocalMousePolicy::sample(uint64_t now, uint8_t& rx, uint8_t& ry) {
    if (!captured || relative_input) return;
    if (ready() && host.pad_analog && !host.stick_deflected && !host.start_held && policy.allowed(host.buttons)) {
        // Prefilled as inactive and centred. With active left at 0 the caller's stick values stay
        // untouched; a malformed answer drops the capture before anything is written.
        DEREviMouseSample io{16, 0, 0x80, 0x80};
        policy.sample(now, &io);
        if (io.struct_size != 16 || io.active > 1 || io.x > 255 || io.y > 255) {
            drop();
            return;
        }
        if (io.active) {
            rx = uint8_t(io.x);
            ry = uint8_t(io.y);
        }
        return;
    }
    if (parks_instead()) park(last_update_ns);
    else drop();
}

// When input is not allowed it returns zeros and leaves the accumulators alone.
void LocalMousePolicy::take_relative(int out[2]) {
    out[0] = out[1] = 0;
    if (!relative_input || !captured || !ready() || host.start_held || !policy.allowed(host.buttons)) return;
    double* acc[2] = {&accum_x, &accum_y};
    for (int i = 0; i < 2; ++i) {
        const double v = *acc[i];
        int32_t n;
        if (v < -2147483648.0) n = INT32_MIN;
        else if (v > 2147483647.0) n = INT32_MAX;
        else n = int32_t(std::trunc(v));
        // Truncation goes towards zero and the rest is carried over: 76.8 hands out 76 and keeps
        // 0.8, -76.8 hands out -76 and keeps -0.8. Amounts beyond the int range are also paid out
        // over later calls.
        out[i] = n;
        *acc[i] = v - n;
    }
}

}  // namespace psx

namespace {

struct MouseHostSide {
    psx::LocalMousePolicy* policy = nullptr;
    SDL_Window* window = nullptr;
    DEREviRelativeReceiver receiver = nullptr;
} s_host;

bool host_capture(void*, bool on) {
    // With no window, releasing counts as success and capturing as failure.
    if (!s_host.window) return !on;
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

// Gives the keybind code of a control: mouse buttons sit above PSX_BIND_MOUSE_BASE, while 41 and
// 226 are the SDL scancodes of Escape and left Alt.
int32_t control_code(psx::MouseControl c) {
    if (c >= psx::MC_LEFT && c <= psx::MC_X2) return PSX_BIND_MOUSE_BASE + c;
    return c == psx::MC_ESCAPE ? 41 : c == psx::MC_LALT ? 226 : 0;
}

void host_suppress(void*, psx::MouseControl c) { psx_keybinds_suppress_control(1, control_code(c)); }

void host_notice(void*, const char* text) { PSX_I(MAIN, "%s\n", text); }

// Scaled from milliseconds just like the event timestamps below, so the two compare directly.
uint64_t now_ns() { return uint64_t(SDL_GetTicks64()) * 1000000ull; }

bool window_focused() {
    if (!s_host.window) return false;
    const uint32_t f = SDL_GetWindowFlags(s_host.window);
    return (f & SDL_WINDOW_INPUT_FOCUS) && !(f & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

bool hold_bound(const psx::LocalMousePolicy& p) {
    const int c = p.hold_control();
    if (!c) return false;
    const int32_t code = control_code(psx::MouseControl(c));
    for (int b = 0; b < PSX_KEYBINDS_BUTTONS; ++b)
        if (psx_keybinds_get_button(1, b) == code || psx_keybinds_get_button_alt(1, b) == code) return true;
    return false;
}

void refresh_host(psx::LocalMousePolicy& p) {
    // Starts from the stored snapshot, so the pad fields set by psx_local_mouse_pad() survive an
    // update that only knows focus and bindings.
    psx::LocalMouseHost h = p.host;
    h.focused = window_focused();
    h.hold_bound = hold_bound(p);
    p.update(now_ns(), h);
}

}  // namespace

psx::LocalMousePolicy& psx_local_mouse_policy() {
    if (!s_host.policy) {
        s_host.policy = new psx::LocalMousePolicy;
        s_host.policy->cb = psx::LocalMouseCallbacks{nullptr, host_capture, host_suppress, host_notice};
    }
    return *s_host.policy;
}

bool psx_local_mouse_installed() { return s_host.policy && s_host.policy->installed(); }

void psx_local_mouse_begin(SDL_Window* window, bool live) {
    if (!psx_local_mouse_installed()) return;
    psx::LocalMousePolicy& p = psx_local_mouse_policy();
    // Done while s_host.window still holds the old window, because host_capture() releases nothing
    // in SDL without one.
    if (s_host.window && window && window != s_host.window) p.reset();
    s_host.window = window;
    p.host.live = live;
    refresh_host(p);
    const uint64_t now = now_ns();
    const uint32_t mouse = SDL_GetMouseState(nullptr, nullptr);
    // Compares the policy with the real device state and makes up missing releases here and below.
    // Presses are not made up.
    p.sync_left(now, mouse & SDL_BUTTON_LMASK);
    const uint8_t* k = SDL_GetKeyboardState(nullptr);
    if (p.hold_control() == psx::MC_LALT && !(k && k[SDL_SCANCODE_LALT])) p.control(0, now, psx::MC_LALT, false, false);
    if (p.hold_control() == psx::MC_RIGHT && !(mouse & SDL_BUTTON_RMASK))
        p.control(0, now, psx::MC_RIGHT, false, false);
}

bool psx_local_mouse_event(const SDL_Event& e) {
    auto bind_layer = [](int32_t code, bool release) {
        // Read before the release is reported, so a key-up gets the answer that was in force while
        // the control was down.
        const bool sup = psx_keybinds_control_suppressed(1, code);
        if (release) psx_keybinds_release_control(1, code);
        return sup;
    };
    const bool key = e.type == SDL_KEYDOWN || e.type == SDL_KEYUP;
    const bool button = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
    if (!psx_local_mouse_installed()) {
        if (key) return bind_layer(e.key.keysym.scancode, e.type == SDL_KEYUP);
        if (button) return bind_layer(PSX_BIND_MOUSE_BASE + e.button.button, e.type == SDL_MOUSEBUTTONUP);
        return false;
    }
    psx::LocalMousePolicy& p = psx_local_mouse_policy();
    const uint64_t now = now_ns();
    refresh_host(p);
    const uint32_t game = s_host.window ? SDL_GetWindowID(s_host.window) : 0;
    if (e.type == SDL_WINDOWEVENT && e.window.windowID == game &&
        (e.window.event == SDL_WINDOWEVENT_HIDDEN || e.window.event == SDL_WINDOWEVENT_MINIMIZED ||
         e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)) {
        p.reset();
        return false;
    }
    const uint64_t t = uint64_t(e.common.timestamp) * 1000000ull;
    if (key && e.key.windowID == game) {
        const int c = e.key.keysym.scancode == SDL_SCANCODE_ESCAPE ? psx::MC_ESCAPE
            : e.key.keysym.scancode == SDL_SCANCODE_LALT           ? psx::MC_LALT
                                                                   : 0;
        if (!c) return false;
        const bool down = e.type == SDL_KEYDOWN;
        const bool consumed = p.control(t, now, c, down, e.key.repeat != 0);
        // control() has to run first, as it may suppress this very control. bind_layer() is the
        // left operand so that its release bookkeeping is not skipped when the event was consumed.
        return bind_layer(control_code(psx::MouseControl(c)), !down) || consumed;
    }
    if (e.type == SDL_MOUSEMOTION && e.motion.windowID == game && e.motion.which != SDL_TOUCH_MOUSEID) {
        p.motion(t, now, e.motion.xrel, e.motion.yrel);
        return false;
    }
    // Presses count only in the game window, releases from any window, so a button let go
    // elsewhere does not stay down. Mouse events synthesised from touch are left out.
    if (button && e.button.which != SDL_TOUCH_MOUSEID && e.button.button >= 1 && e.button.button <= 5 &&
        (e.type == SDL_MOUSEBUTTONUP || e.button.windowID == game)) {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        const bool consumed = p.control(t, now, e.button.button, down, false);
        return bind_layer(control_code(psx::MouseControl(e.button.button)), !down) || consumed;
    }
    if (e.type == SDL_MOUSEWHEEL && e.wheel.windowID == game) {
        const double f = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        return p.wheel(t, now, e.wheel.preciseX * f, e.wheel.preciseY * f);
    }
    return false;
}

void psx_local_mouse_pad(bool connected, bool analog, uint16_t buttons, uint8_t& rx, uint8_t& ry) {
    if (!psx_local_mouse_installed()) return;
    psx::LocalMousePolicy& p = psx_local_mouse_policy();
    psx::LocalMouseHost h = p.host;
    h.pad_connected = connected;
    h.pad_analog = analog;
    // Taken from the physical stick before sample() may overwrite rx and ry. Outside relative
    // input, a moved stick ends the capture.
    h.stick_deflected = rx != 0x80 || ry != 0x80;
    // Pad words are active low, so a clear bit 3 means Start is pressed.
    h.start_held = !(buttons & 0x0008);
    h.buttons = buttons;
    const uint64_t now = now_ns();
    p.update(now, h);
    p.sample(now, rx, ry);
}

void psx_local_mouse_take_relative(bool connected, uint16_t buttons, int out[2]) {
    out[0] = out[1] = 0;
    if (!s_host.receiver || !psx_local_mouse_installed()) return;
    psx::LocalMousePolicy& p = psx_local_mouse_policy();
    psx::LocalMouseHost h = p.host;
    h.pad_connected = connected;
    h.buttons = buttons;
    h.start_held = !(buttons & 0x0008);
    p.update(now_ns(), h);
    p.take_relative(out);
}

void psx_local_mouse_deliver_relative(const int d[2], uint16_t buttons) {
    if (s_host.receiver) s_host.receiver(d[0], d[1], buttons);
}

void psx_local_mouse_reset() {
    if (!s_host.policy) return;
    s_host.policy->reset();
    // ready() stays false until the next pad call reports a connected pad.
    s_host.policy->host.pad_connected = s_host.policy->host.pad_analog = false;
}

void psx_local_mouse_clear() {
    if (!s_host.policy) return;
    // The policy must be cleared before the window is forgotten; otherwise host_capture() would
    // report success without turning SDL relative mode off.
    s_host.policy->clear();
    s_host.window = nullptr;
    s_host.receiver = nullptr;
}

extern "C" {

int psx_mod_set_local_mouse_policy(const DEREviMousePolicy* p) {
    if (!p || !psx_local_mouse_policy().install(*p)) {
        PSX_E(MAIN,
              "local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
              "registered)\n",
              p ? p->struct_size : 0u, 32u);
        return 0;
    }
    return 1;
}

int psx_mod_set_local_mouse_persistent_capture(uint32_t on) {
    if (on > 1) return 0;
    // Has no effect without a policy, and the return value then tells the caller so with 0.
    psx_local_mouse_policy().persistent_capture(on);
    return psx_local_mouse_installed();
}

int psx_mod_set_local_mouse_capture_across_transitions(uint32_t on) {
    if (on > 1) return 0;
    psx_local_mouse_policy().capture_across_transitions(on);
    return psx_local_mouse_installed();
}

int psx_mod_set_local_mouse_relative_input(DEREviRelativeReceiver receiver) {
    // Needs an installed policy and accepts one receiver, which stays until
    // psx_local_mouse_clear().
    if (!receiver || !psx_local_mouse_installed() || s_host.receiver) return 0;
    s_host.receiver = receiver;
    psx_local_mouse_policy().relative_input = true;
    return 1;
}

}  // extern "C"
