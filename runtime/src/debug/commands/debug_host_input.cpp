// Host input commands: key, button and mouse events on the road of real
// host input, the host pause and the menu host's state.
#include <cstdint>
#include <cstring>
#include <string>

#include "debug/server/debug_internal.h"
#include "host/input/debug_input.h"
#include "host/menu/disc_tray.h"
#include "host/menu/menu_host.h"
#include "host/session_services.h"
#include "host/startup/start_refusal_path.h"
#include "state/capture_cli.h"

namespace {
bool push_host_key(const char* name, int down, int mod) {
    return psx_debug_push_host_key(name, down, uint16_t(mod)) != 0;
}
bool push_host_button(const char* name, int down) { return psx_debug_push_host_button(name, down) != 0; }
bool push_host_mouse(float x, float y, int wheel) { return psx_debug_push_host_mouse(x, y, wheel) != 0; }
// No debug tools are built into this runtime.
int toggle_key(int, char* buf, size_t size) {
    std::snprintf(buf, size, "unavailable (debug tools not built)");
    return 0;
}
}  // namespace

// With down given, sends that one event; without it, sends a tap, a press followed by a release.
void handle_host_key(uint32_t id, const char* line) {
    // Hotkeys are read from the game window's events; a run that reads none would take the key and do nothing.
    if (g_headless || psx_capture_requested()) {
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"host keys are the game window's hotkeys and this run "
            "reads no window events (%s); use savestate, host_pause or the pad commands\"}",
            int32_t(id), g_headless ? "headless" : "capture");
        return;
    }
    const std::string name = dbg_str_arg(line, "name", 64);
    // down keeps -1 for not given, while mod is cut to the 16 bits that push_host_key passes on.
    const int32_t down = dbg_int_arg(line, "down", -1), mod = dbg_int_arg(line, "mod", 0) & 0xFFFF;
    bool ok;
    if (down >= 0) ok = push_host_key(name.c_str(), down, mod);
    else {
        const bool a = push_host_key(name.c_str(), 1, mod);
        // The release is pushed even when the press failed; joining both calls with && would skip
        // it. The reply is ok only if both were accepted.
        const bool b = push_host_key(name.c_str(), 0, mod);
        ok = a && b;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", int32_t(id), ok ? "true" : "false");
}

// Same pattern as handle_host_key, but without modifiers and without the refusal for runs that
// read no window events.
void handle_host_button(uint32_t id, const char* line) {
    const std::string name = dbg_str_arg(line, "name", 64);
    const int32_t down = dbg_int_arg(line, "down", -1);
    bool ok;
    if (down >= 0) ok = push_host_button(name.c_str(), down);
    else {
        const bool a = push_host_button(name.c_str(), 1);
        const bool b = push_host_button(name.c_str(), 0);
        ok = a && b;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", int32_t(id), ok ? "true" : "false");
}

void handle_host_mouse(uint32_t id, const char* line) {
    // Coordinates are parsed as integers, so only whole positions can be sent, and a missing x, y
    // or wheel counts as 0.
    const bool ok = push_host_mouse(float(dbg_int_arg(line, "x", 0)), float(dbg_int_arg(line, "y", 0)),
                                    dbg_int_arg(line, "wheel", 0));
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", int32_t(id), ok ? "true" : "false");
}

// 1 pushes a pause under the name debug and 0 pops one. Any other value, or none, leaves the pause
// alone and just reports the depth.
void handle_host_pause(uint32_t id, const char* line) {
    const int32_t on = dbg_int_arg(line, "on", -1);
    bool ok = true;
    if (on == 1) ok = psx_host_pause_push("debug") != 0;
    else if (on == 0) psx_host_pause_pop();
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", int32_t(id), ok ? "true" : "false",
                          psx_host_pause_depth());
}

void handle_stack_profile(uint32_t id, const char*) {
    static char b[24576];
    b[0] = 0;
    const int n = stack_profile_json(b, sizeof b);
    // The profile is spliced in only if its length is positive and below the buffer size.
    // Otherwise an empty object stands in, so text cut short cannot break the reply's JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", int32_t(id), n > 0 && n < int(sizeof b) ? b : "{}");
}

// Sends the newest transitions, oldest first, in several pieces: the head, one piece per edge and
// the closing brackets. Nothing else may be sent on the connection in between.
void handle_load_transitions(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 128);
    count = count < 1 ? 1 : count > 512 ? 512 : count;
    const uint64_t total = load_transition_total();
    // Taking the smaller value keeps total - n from wrapping below zero. With a total of 1000 and
    // a count of 128 the loop runs from 872 to 999; with a total of 5 it runs from 0 to 4.
    const uint64_t n = total < uint64_t(count) ? total : uint64_t(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", int32_t(id), (unsigned long long)total);
    bool first = true;
    for (uint64_t q = total - n; q < total; q++) {
        LoadTransition t{};
        // An entry that cannot be fetched is skipped, so seq may have gaps. The comma therefore
        // depends on first and not on the loop index.
        if (!load_transition_get(q, &t)) continue;
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
            first ? "" : ",", (unsigned long long)q, t.frame, t.ms, t.cd_read, t.loading, t.turbo, t.frames);
        first = false;
    }
    debug_server_send_line("]}\n");
}

void handle_menu_host(uint32_t id, const char*) {
    char members[1024];
    psx_debug_menu_host_json(members, sizeof members);
    // The members follow a comma, so the menu host has to write at least one.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", int32_t(id), members);
}

void handle_disc_tray_log(uint32_t id, const char*) {
    // Room for 224 bytes for each of the log's records, static to keep the block off the stack.
    static char records[DISC_TRAY_LOG_SIZE * 224];
    psx_disc_tray_log_json(records, sizeof records);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"records\":[%s]}", int32_t(id),
                          (unsigned long long)psx_disc_tray_log(nullptr), records);
}

void handle_debug_key(uint32_t id, const char* line) {
    const int32_t key = dbg_int_arg(line, "key", -1);
    int code = -1;
    // Keys 0 to 9 become the characters '0' to '9', and 110, 111 and 112 become 98, 99 and 100.
    // Any other key leaves code at -1, so toggle_key is not called and the reply has ok false with
    // an empty state.
    if (key >= 0 && key <= 9) code = '0' + key;
    else if (key >= 110 && key <= 112) code = 98 + (key - 110);
    char state[256] = "";
    int ok = 0;
    if (code >= 0) ok = toggle_key(code, state, sizeof state);
    // Quotes and backslashes become apostrophes first, so the escaping below has none of them left
    // to expand.
    for (char* p = state; *p; p++)
        if (*p == '"' || *p == '\\') *p = '\'';
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", int32_t(id), ok ? "true" : "false",
                          json_escape(state, std::strlen(state)).c_str());
}
