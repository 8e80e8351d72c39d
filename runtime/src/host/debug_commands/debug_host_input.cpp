// Host input commands: key, button and mouse events on the road of real
// host input, the host pause and the menu host's state.
#include <cstdint>
#include <cstring>
#include <string>

#include <SDL.h>

#include "debug/server/debug_internal.h"
#include "host/input/debug_input.h"
#include "host/menu/disc_tray.h"
#include "host/menu/menu_host.h"
#include "present/frame/session_services.h"
#include "host/startup/start_refusal_path.h"
#include "state/capture_cli.h"

namespace {
// The narrowing to 16 bits loses nothing, because handle_host_key accepts mod only from 0 to
// 0xFFFF.
bool push_host_key(const char* name, int down, int mod) {
    return psx_debug_push_host_key(name, down, uint16_t(mod)) != 0;
}
bool push_host_button(const char* name, int down) { return psx_debug_push_host_button(name, down) != 0; }
bool push_host_mouse(float x, float y, int wheel) { return psx_debug_push_host_mouse(x, y, wheel) != 0; }
// No debug tools are built into this runtime.
int toggle_key(int, char* buf, size_t size) {
    // The text goes into the caller's buffer, cut to size if need be, and the 0 returned makes
    // handle_debug_key answer ok false with this text as its state.
    std::snprintf(buf, size, "unavailable (debug tools not built)");
    return 0;
}
}  // namespace

namespace {

void reply_ok(uint32_t id, bool ok) {
    JsonWriter w;
    dbg_send_line(w.begin_object().member("id", int32_t(id)).member("ok", ok).end_object().text());
}

}  // namespace

// Pushes a key press, a release or both. The name, the numbers and the kind of run are checked
// before any event is pushed, so a refused command leaves the queue as it was.
void handle_host_key(uint32_t id, const char* line) {
    const std::string name = dbg_str_arg(line, "name", 64);
    if (name.empty()) return dbg_error(id, "missing name (a key name such as F5 or Escape)");
    if (SDL_GetScancodeFromName(name.c_str()) == SDL_SCANCODE_UNKNOWN)
        return dbg_error(id, ("unknown key name \"" + name + "\"").c_str());
    // For down, 1 is a press, 0 a release and -1, the default, a full tap. If either number is
    // refused by dbg_int_in, the handler ends without a reply of its own.
    int32_t down, mod;
    if (!dbg_int_in(line, "down", -1, -1, 1, &down) || !dbg_int_in(line, "mod", 0, 0, 0xFFFF, &mod)) return;
    // Hotkeys are read from the game window's events; a run that reads none would take the key and do nothing.
    if (g_headless || psx_capture_requested()) {
        JsonWriter w;
        w.begin_object().member("id", int32_t(id)).member("ok", false);
        // When the run is both headless and a capture, the message names headless.
        w.member("error",
                 std::string("host keys are the game window's hotkeys and this run reads no window events (") +
                     (g_headless ? "headless" : "capture") + "); use savestate, host_pause or the pad commands");
        dbg_send_line(w.end_object().text());
        return;
    }
    bool ok;
    if (down >= 0) ok = push_host_key(name.c_str(), down, mod);
    else {
        // Both results are stored before they are combined. Writing the two calls around && would
        // skip the release when the press failed.
        const bool a = push_host_key(name.c_str(), 1, mod);
        const bool b = push_host_key(name.c_str(), 0, mod);
        ok = a && b;
    }
    if (!ok) return dbg_error(id, "the window's event queue took no key event");
    reply_ok(id, ok);
}

// Works like handle_host_key, with down -1 as a tap, but does not look at the kind of run. A push
// that fails is answered with ok false, not with an error text.
void handle_host_button(uint32_t id, const char* line) {
    const std::string name = dbg_str_arg(line, "name", 64);
    if (name.empty()) return dbg_error(id, "missing name (a controller button such as a or start)");
    if (SDL_GameControllerGetButtonFromString(name.c_str()) == SDL_CONTROLLER_BUTTON_INVALID)
        return dbg_error(id, ("unknown button name \"" + name + "\"").c_str());
    int32_t down;
    if (!dbg_int_in(line, "down", -1, -1, 1, &down)) return;
    bool ok;
    if (down >= 0) ok = push_host_button(name.c_str(), down);
    else {
        const bool a = push_host_button(name.c_str(), 1);
        const bool b = push_host_button(name.c_str(), 0);
        ok = a && b;
    }
    reply_ok(id, ok);
}

// An argument left out counts as 0, so a command with only a wheel value also carries the position
// 0, 0.
void handle_host_mouse(uint32_t id, const char* line) {
    const bool ok = push_host_mouse(float(dbg_int_arg(line, "x", 0)), float(dbg_int_arg(line, "y", 0)),
                                    dbg_int_arg(line, "wheel", 0));
    reply_ok(id, ok);
}

void handle_host_pause(uint32_t id, const char* line) {
    // Only 1 and 0 act, as a push and a pop of the pause. Everything else, including a missing
    // argument, just reports the depth, which is read after the change.
    const int32_t on = dbg_int_arg(line, "on", -1);
    bool ok = true;
    if (on == 1) ok = psx_host_pause_push("debug") != 0;
    else if (on == 0) psx_host_pause_pop();
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", ok).member("depth", int32_t(psx_host_pause_depth()));
    dbg_send_line(w.end_object().text());
}

void handle_stack_profile(uint32_t id, const char*) {
    dbg_send_line(dbg_reply(id).key("sp").raw(stack_profile_json()).end_object().text());
}

void handle_load_transitions(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 128);
    // Out-of-range counts are clamped, not refused: 0 becomes 1 and 9999 becomes 512.
    count = count < 1 ? 1 : count > 512 ? 512 : count;
    const uint64_t total = load_transition_total();
    // Taking the smaller of the two keeps total - n from going below zero. With total 300 and
    // count 128 the loop runs from 172 to 299, oldest first; with total 5 it runs from 0 to 4.
    const uint64_t n = total < uint64_t(count) ? total : uint64_t(count);
    JsonWriter w = dbg_reply(id);
    w.member("total", total).key("edges").begin_array();
    for (uint64_t q = total - n; q < total; q++) {
        LoadTransition t{};
        // An entry that cannot be fetched is left out, so "edges" may hold fewer than n. The seq
        // member shows which ones are there.
        if (!load_transition_get(q, &t)) continue;
        w.begin_object().member("seq", q).member("frame", t.frame).member("host_ms", t.ms).member("read", t.cd_read);
        w.member("load", t.loading).member("turbo", t.turbo).member("load_run", t.frames).end_object();
    }
    // An empty line ends this reply, as it always has.
    dbg_send_line(w.end_array().end_object().text() + "\n");
}

void handle_menu_host(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    psx_debug_menu_host_json(w);
    dbg_send_line(w.end_object().text());
}

void handle_disc_tray_log(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    // Here the log is asked only for its total, hence the null pointer. The key must come directly
    // before psx_disc_tray_log_json, which writes its value.
    w.member("total", uint64_t(psx_disc_tray_log(nullptr))).key("records");
    psx_disc_tray_log_json(w);
    dbg_send_line(w.end_object().text());
}

void handle_debug_key(uint32_t id, const char* line) {
    const int32_t key = dbg_int_arg(line, "key", -1);
    // Keys 0 to 9 become the character codes of the digits, so 7 gives 55, and 110 to 112 become
    // 98 to 100, so 111 gives 99. Other keys keep -1, skip toggle_key and are answered with ok
    // false and an empty state.
    int code = -1;
    if (key >= 0 && key <= 9) code = '0' + key;
    else if (key >= 110 && key <= 112) code = 98 + (key - 110);
    char state[256] = "";
    int ok = 0;
    if (code >= 0) ok = toggle_key(code, state, sizeof state);
    // Quotes and backslashes become apostrophes, one character for one, so the text keeps its
    // length and holds neither of the characters special to a JSON string.
    for (char* p = state; *p; p++)
        if (*p == '"' || *p == '\\') *p = '\'';
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", ok != 0).member("state", state);
    dbg_send_line(w.end_object().text());
}
