// The local mouse policy a module installs to play with the mouse: the host
// mouse is captured on a click the module allows, motion, a hold control and
// the wheel become timed events, and the module's answer folds into port 1's
// right stick (or accumulated relative motion is handed over once a frame).
// Stale or out-of-time input releases the capture.
#pragma once
#include <SDL.h>

#include <cstdint>

#include "enhance/enhance_session_face.h"

extern "C" {

int psx_mod_set_local_mouse_policy(const DEREviMousePolicy* policy);
int psx_mod_set_local_mouse_persistent_capture(uint32_t on);
int psx_mod_set_local_mouse_capture_across_transitions(uint32_t on);
int psx_mod_set_local_mouse_relative_input(DEREviRelativeReceiver receiver);

}  // extern "C"

namespace psx {

enum MouseControl : int {
    MC_NONE = 0,
    MC_LEFT = 1,
    MC_MIDDLE = 2,
    MC_RIGHT = 3,
    MC_X1 = 4,
    MC_X2 = 5,
    MC_ESCAPE = 6,
    MC_LALT = 7
};

struct LocalMouseHost {
    uint16_t buttons = 0xFFFF;
    uint8_t reserved[2] = {0, 0};
    bool live = false, focused = false, pad_connected = false, pad_analog = false, stick_deflected = false,
         start_held = false, hold_bound = false;
};

struct LocalMouseCallbacks {
    void* user = nullptr;
    bool (*capture)(void* user, bool on) = nullptr;
    void (*suppress)(void* user, MouseControl c) = nullptr;
    void (*notice)(void* user, const char* text) = nullptr;
};

class LocalMousePolicy {
  public:
    LocalMouseCallbacks cb;
    DEREviMousePolicy policy{};
    LocalMouseHost host;
    uint64_t last_update_ns = 0, last_event_ns = 0, epoch_ns = 0;
    bool update_valid = false, last_event_valid = false, captured = false, hold_down = false, hold_blocked = false,
         left_down = false, capture_pending = false, hold_active = false, bound_notice_shown = false,
         capture_failed_notice_shown = false, persistent = false, across = false, suspended = false,
         relative_input = false;
    double accum_x = 0, accum_y = 0;

    bool installed() const { return policy.struct_size != 0; }
    bool install(const DEREviMousePolicy& p);
    void reset() { drop(); }
    void clear();
    void persistent_capture(bool on);
    void capture_across_transitions(bool on);
    void dispatch(uint32_t kind, uint64_t t, double x, double y);
    int hold_control() const { return policy.hold_mode == 1 ? MC_RIGHT : policy.hold_mode == 2 ? MC_LALT : 0; }
    bool allowed() const { return gate() && policy.allowed(host.buttons); }
    bool capture_allowed() const { return ready() && mode_ok(); }
    void suspend() { park(last_update_ns); }
    void update(uint64_t now, const LocalMouseHost& h);
    bool valid_time(uint64_t t, uint64_t now);
    bool control(uint64_t t, uint64_t now, int c, bool down, bool repeat);
    void sync_left(uint64_t now, bool left_held);
    void motion(uint64_t t, uint64_t now, double dx, double dy);
    void sample(uint64_t now, uint8_t& rx, uint8_t& ry);
    void take_relative(int out[2]);
    bool wheel(uint64_t t, uint64_t now, double dx, double dy);

  private:
    bool ready() const { return installed() && host.live && host.focused && host.pad_connected; }
    bool mode_ok() const { return relative_input || (host.pad_analog && !host.stick_deflected); }
    bool gate() const { return ready() && mode_ok() && !host.start_held; }
    bool fresh(uint64_t t, uint64_t now) const;
    void drop();
    void park(uint64_t epoch);
    bool parks_instead() const { return across && persistent && installed() && ready() && mode_ok(); }
};

}  // namespace psx

// Host side (emulation thread).
void psx_local_mouse_begin(SDL_Window* window, bool live);
bool psx_local_mouse_event(const SDL_Event& e);
void psx_local_mouse_pad(bool connected, bool analog, uint16_t buttons, uint8_t& rx, uint8_t& ry);
void psx_local_mouse_take_relative(bool connected, uint16_t buttons, int out[2]);
void psx_local_mouse_deliver_relative(const int d[2], uint16_t buttons);
void psx_local_mouse_reset();
void psx_local_mouse_clear();
bool psx_local_mouse_installed();
// Live local input this frame for the player-1 pad override given (-1 none).
bool local_mouse_live(int override_word);
psx::LocalMousePolicy& psx_local_mouse_policy();
