// Debug input pushes and the host-frame diagnostic rings.
#include "host/input/debug_input.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/json_writer.h"
#include "host/input/input_config.h"

namespace {

// Builds synthetic SDL key, button and mouse events for the debug server and keeps two fixed-size
// histories, one of stack use and one of disc-load transitions. The push functions place events on
// SDL's queue and return 1 only when SDL accepted them. Each history counts its writes in a
// running total, and the total modulo the ring size picks the slot, so the newest entry overwrites
// the oldest. Nothing here takes a lock.
constexpr uint32_t STACK_RING = 512, STACK_STRIDE = 128, LOAD_RING = 512;

SDL_Window* s_window = nullptr;

struct StackSample {
    uint32_t frame, kb;
};
// seq counts the samples stored, not the frames seen, while kb_max covers all samples, including
// those no longer in the ring.
struct StackProfile {
    uint32_t frame_now = 0, kb_now = 0, kb_max = 0, seq = 0;
    StackSample ring[STACK_RING];
} s_stack;

struct LoadRing {
    uint64_t total = 0;
    LoadTransition ring[LOAD_RING];
} s_load;

// Events pushed before a window is set carry window ID 0.
uint32_t window_id() { return s_window ? SDL_GetWindowID(s_window) : 0; }

}  // namespace

void psx_debug_input_set_window(SDL_Window* window) { s_window = window; }

// A null name is looked up as empty text and refused like an unknown one. The modifiers go into
// the event as given and do not change SDL's own modifier state.
int psx_debug_push_host_key(const char* name, int down, uint16_t modifiers) {
    const SDL_Scancode sc = SDL_GetScancodeFromName(name ? name : "");
    if (sc == SDL_SCANCODE_UNKNOWN) return 0;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.timestamp = SDL_GetTicks();
    e.key.windowID = window_id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = modifiers;
    return SDL_PushEvent(&e) == 1;
}

int psx_debug_push_host_button(const char* name, int down) {
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name ? name : "");
    if (b == SDL_CONTROLLER_BUTTON_INVALID) return 0;
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.timestamp = SDL_GetTicks();
    // The event carries player one's controller instance, so it looks as if it came from that
    // device.
    e.cbutton.which = g_players[0].instance;
    e.cbutton.button = uint8_t(b);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return SDL_PushEvent(&e) == 1;
}

// A request may carry any float; converting one outside int's range is undefined.
static int to_pixel(float v) {
    // NaN is the one value unequal to itself, and it would pass both range checks below.
    if (!(v == v)) return 0;
    return v >= 1e9f ? 1000000000 : v <= -1e9f ? -1000000000 : int(v);
}

// Moves the pointer first, so that what follows happens at the new place. A non-zero wheel then
// sends one scroll event; zero sends a left click, press before release.
int psx_debug_push_host_mouse(float fx, float fy, int wheel) {
    const int x = to_pixel(fx), y = to_pixel(fy);
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.timestamp = SDL_GetTicks();
    m.motion.windowID = window_id();
    m.motion.x = x;
    m.motion.y = y;
    if (SDL_PushEvent(&m) != 1) return 0;
    if (wheel) {
        SDL_Event w{};
        w.type = SDL_MOUSEWHEEL;
        w.wheel.timestamp = SDL_GetTicks();
        w.wheel.windowID = window_id();
        w.wheel.y = wheel;
        w.wheel.preciseY = float(wheel);
        w.wheel.mouseX = x;
        w.wheel.mouseY = y;
        return SDL_PushEvent(&w) == 1;
    }
    int ok = 0;
    for (int down = 1; down >= 0; --down) {
        SDL_Event b{};
        b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        b.button.timestamp = SDL_GetTicks();
        b.button.windowID = window_id();
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = x;
        b.button.y = y;
        ok = SDL_PushEvent(&b) == 1;
    }
    return ok;
}

void stack_profile_sample(uint32_t frame, uint32_t kb) {
    s_stack.frame_now = frame;
    s_stack.kb_now = kb;
    // The peak has to be judged before kb_max is raised, or no sample would exceed it.
    const bool peak = kb > s_stack.kb_max;
    s_stack.kb_max = std::max(s_stack.kb_max, kb);
    // With a steady 40 KB from frame 1, frame 1 is stored as a peak, then nothing until frame 128.
    if (peak || frame % STACK_STRIDE == 0) s_stack.ring[s_stack.seq++ % STACK_RING] = {frame, kb};
}

std::string stack_profile_json() {
    const uint32_t count = std::min(s_stack.seq, STACK_RING);
    JsonWriter w;
    w.begin_object().key("now").begin_object().member("f", s_stack.frame_now).member("kb", s_stack.kb_now).end_object();
    w.member("max_kb", s_stack.kb_max).member("stride", uint32_t(STACK_STRIDE)).member("count", count);
    w.key("samples").begin_array();
    for (uint32_t i = 0; i < count; ++i) {
        // After 600 samples the oldest kept is number 88, so reading starts at slot 88 and wraps
        // past 511 to slot 87.
        const StackSample& s = s_stack.ring[(s_stack.seq - count + i) % STACK_RING];
        w.begin_object().member("f", s.frame).member("kb", s.kb).end_object();
    }
    return w.end_array().end_object().take();
}

void load_transition_note(const LoadTransition& t) { s_load.ring[s_load.total++ % LOAD_RING] = t; }
uint64_t load_transition_total() { return s_load.total; }

int load_transition_get(uint64_t seq, LoadTransition* out) {
    // With 600 noted, numbers 88 to 599 can be read; 87 has been overwritten and 600 does not
    // exist yet.
    if (!out || seq >= s_load.total || s_load.total - seq > LOAD_RING) return 0;
    *out = s_load.ring[seq % LOAD_RING];
    return 1;
}
