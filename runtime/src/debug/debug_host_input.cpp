// Host input commands: key, button and mouse events for the host's own
// menus, the host pause and the menu host's state. The headless runtime has
// no host input sink, so pushes are refused and say so.
#include <cstring>
#include <string>

#include "debug/debug_internal.h"

namespace {
// Nested pause count, changed only by handle_host_pause and read through debug_host_pause_depth.
// It starts at 0 and the guarded decrement keeps it from going negative.
int s_host_pause_depth = 0;

// The host's input sinks; none exists without a window.
bool push_host_key(const char*, int, int) { return false; }
bool push_host_button(const char*, int) { return false; }
bool push_host_mouse(float, float, int) { return false; }
// Writes a fixed text into buf and returns 0, so a mapped key in handle_debug_key is answered with
// ok false and this text as its state.
int toggle_key(int, char* buf, size_t size) {
    std::snprintf(buf, size, "unavailable (debug tools not built)");
    return 0;
}
}  // namespace

int debug_host_pause_depth() { return s_host_pause_depth; }

void handle_host_key(uint32_t id, const char* line) {
    const std::string name = dbg_str_arg(line, "name", 64);
    // A missing or negative down asks for a full tap, that is a press followed by a release. Only
    // the low 16 bits of mod are passed on.
    const int32_t down = dbg_int_arg(line, "down", -1), mod = dbg_int_arg(line, "mod", 0) & 0xFFFF;
    bool ok;
    if (down >= 0) ok = push_host_key(name.c_str(), down, mod);
    else {
        // Both results are stored before they are combined. Writing the calls inside one && would
        // skip the release whenever the press is refused.
        const bool a = push_host_key(name.c_str(), 1, mod);
        const bool b = push_host_key(name.c_str(), 0, mod);
        ok = a && b;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", int32_t(id), ok ? "true" : "false");
}

void handle_host_button(uint32_t id, const char* line) {
    const std::string name = dbg_str_arg(line, "name", 64);
    const int32_t down = dbg_int_arg(line, "down", -1);
    bool ok;
    if (down >= 0) ok = push_host_button(name.c_str(), down);
    else {
        // Press and release are both attempted here too, and ok needs both to succeed.
        const bool a = push_host_button(name.c_str(), 1);
        const bool b = push_host_button(name.c_str(), 0);
        ok = a && b;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", int32_t(id), ok ? "true" : "false");
}

void handle_host_mouse(uint32_t id, const char* line) {
    const bool ok = push_host_mouse(float(dbg_int_arg(line, "x", 0)), float(dbg_int_arg(line, "y", 0)), dbg_int_arg(line, "wheel", 0));
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", int32_t(id), ok ? "true" : "false");
}

void handle_host_pause(uint32_t id, const char* line) {
    const int32_t on = dbg_int_arg(line, "on", -1);
    // Requests nest: on=1 twice and then on=0 once leaves depth 1. With on missing or any other
    // value, the depth stays as it is and is only reported.
    if (on == 1) s_host_pause_depth++;
    else if (on == 0 && s_host_pause_depth > 0) s_host_pause_depth--;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"depth\":%d}", int32_t(id), s_host_pause_depth);
}

void handle_menu_host(uint32_t id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"menu_host\":\"none\",\"open\":false}", int32_t(id));
}

void handle_debug_key(uint32_t id, const char* line) {
    const int32_t key = dbg_int_arg(line, "key", -1);
    // Stays -1 for a key outside both ranges; toggle_key is then skipped and the reply carries ok
    // false with an empty state.
    int code = -1;
    // Keys 0 to 9 become the digit characters, so 7 gives 55. Keys 110 to 112 become 98 to 100, so
    // 111 gives 99.
    if (key >= 0 && key <= 9) code = '0' + key;
    else if (key >= 110 && key <= 112) code = 98 + (key - 110);
    char state[256] = "";
    int ok = 0;
    if (code >= 0) ok = toggle_key(code, state, sizeof state);
    // Swaps each quote or backslash for an apostrophe in place, so the length is unchanged and
    // json_escape meets neither character.
    for (char* p = state; *p; p++)
        if (*p == '"' || *p == '\\') *p = '\'';
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", int32_t(id), ok ? "true" : "false",
                          json_escape(state, std::strlen(state)).c_str());
}
