// Input injection: controller words set over the debug server, a route of
// words played frame by frame, a scheduled input file, and the host layer
// that feeds the host's own menus. Pad words are active-low (0xFFFF = none).
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_registry.h"
#include "debug/server/debug_internal.h"
#include "psx_debug_server.h"
#include "psx_sio.h"
#include "platform/plat_file.h"

namespace {

// Shared limit for the schedule file and the route; both keep their steps in fixed arrays of this
// size.
constexpr int MAX_STEPS = 4096;

// What set_input and press have stored. -1 means not overridden in the word, pad type and
// connected fields, so a stored pad word must never be negative.
struct PortOverride {
    int32_t input_override = -1;
    // Polls left before the word expires; 0 means it stays until it is replaced or cleared.
    int32_t input_frames = 0;
    int32_t axis_override = 0;
    uint8_t axis[4] = {0x80, 0x80, 0x80, 0x80};
    int32_t pad_type_override = -1;
    // Index 0 is port 1 and index 1 is port 2; -1 leaves the connection automatic.
    int32_t connected[2] = {-1, -1};
    int32_t trigger_override = 0;
    int32_t trigger_lt = 0, trigger_rt = 0;
    int32_t p2_override = -1;
    int32_t p2_frames = 0;
} s_in;

// A separate pad for the host's menus. It starts with no button down and the sticks centred, and
// its values are handed out only while on is set.
struct HostLayer {
    bool on = false;
    uint16_t buttons = 0xFFFF;
    uint8_t axes[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t lt = 0, rt = 0;
} s_host;

// A step covers frames frame to frame + hold - 1, counted from the schedule's own start. Frame 10
// with hold 2 plays at 10 and 11.
struct InputScheduleStep {
    uint32_t frame, hold;
    uint16_t buttons;
    uint8_t analog[4];
    int32_t has_analog;
    int32_t mouse_dx, mouse_dy;
};

struct Schedule {
    InputScheduleStep steps[MAX_STEPS];
    // -1 means not loaded yet, which triggers the load on first use; 0 means loaded without any
    // steps.
    int32_t count = -1;
    // Frames since the schedule began, -1 until it starts.
    int64_t rel = -1;
    int32_t next = 0;
    // Points into steps at the step chosen by the latest port 1 poll. The axis and mouse getters
    // read it, so they belong after that poll.
    const InputScheduleStep* active = nullptr;
    uint32_t applied = 0, analog_applied = 0;
    char error[96] = {};
} s_isched;

struct InputRouteStep {
    uint32_t frames;
    uint16_t buttons;
};

// Steps appended one by one and then played on a single port. They stay stored after playing, so
// the route can be started again.
struct Route {
    InputRouteStep steps[MAX_STEPS];
    int32_t count = 0;
    bool active = false;
    int32_t port = 1;
    int32_t index = 0;
    // Polls left in the current step.
    uint32_t remaining = 0;
    // Set while the route is active but held until a savestate has loaded.
    bool wait_load = false;
    // Frame count from which the route plays; 0 means at once.
    uint64_t start_frame = 0;
} s_route;

bool s_turbo_enabled = false;

// A negative value, the marker for a missing argument, becomes the stick centre 0x80. Values above
// 255 are capped, so 300 gives 255.
uint8_t axis_byte(int32_t v) { return v < 0 ? 0x80 : uint8_t(v > 255 ? 255 : v); }

const char* skip_blank(const char* p) {
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// One schedule line; false stops the load with the error text set.
bool schedule_line(const char* p, uint32_t* prev) {
    p = skip_blank(p);
    // Blank lines and comments are skipped without an error.
    if (!*p || *p == '#' || *p == '\n' || *p == '\r') return true;
    char* end = nullptr;
    // Base 0 accepts decimal or 0x hex for the frame, while the button word below is read as hex
    // with or without a prefix. A line lacking either number is ignored, not refused.
    const unsigned long frame = std::strtoul(p, &end, 0);
    if (end == p) return true;
    p = end;
    const unsigned long buttons = std::strtoul(p, &end, 16);
    if (end == p) return true;
    p = end;
    unsigned long hold = std::strtoul(p, &end, 0);
    // An explicit hold of 0 counts as not given and becomes the default 2. Analog and mouse data
    // need a real hold, which is why this is remembered.
    const bool hold_given = end != p && hold != 0;
    if (end != p) p = end;
    if (!hold_given) hold = 2;
    Schedule& s = s_isched;
    // The playback cursor only moves forward, so an earlier frame ends the load. Equal frames are
    // allowed. The steps read so far stay usable.
    if (s.count > 0 && frame < *prev) {
        std::snprintf(s.error, sizeof s.error, "frames must be ascending (%lu after %u); stopped after %d steps", frame,
                      *prev, s.count);
        return false;
    }
    // Starts with centred sticks and no analog flag, so a plain button line does not touch the
    // axes.
    InputScheduleStep st{uint32_t(frame), uint32_t(hold), uint16_t(buttons), {0x80, 0x80, 0x80, 0x80}, 0, 0, 0};
    auto fail = [&]() {
        std::snprintf(s.error, sizeof s.error, "expected hold, four analog bytes and/or mouse dx dy at frame %lu",
                      frame);
        return false;
    };
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    // A digit after the hold starts the four stick bytes; anything else must be mouse data, a
    // comment or the end of the line.
    if (std::isdigit(uint8_t(*p))) {
        for (int i = 0; i < 4; i++) {
            if (i) {
                if (*p != ' ' && *p != '\t') return fail();
                p = skip_blank(p);
            }
            // strtoul would accept a sign and wrap a negative number, so each value has to begin
            // with a digit.
            if (!std::isdigit(uint8_t(*p))) return fail();
            // Base 16 only with an 0x prefix, otherwise base 10, so 010 is read as 10 and not as
            // octal 8.
            const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
            const unsigned long v = std::strtoul(p, &end, hex ? 16 : 10);
            if (end == p || v > 255) return fail();
            st.analog[i] = uint8_t(v);
            p = end;
        }
        st.has_analog = 1;
        p = skip_blank(p);
    }
    if (!std::strncmp(p, "mouse", 5)) {
        p += 5;
        if (*p != ' ' && *p != '\t') return fail();
        long v[2];
        for (int i = 0; i < 2; i++) {
            p = skip_blank(p);
            // strtol reports overflow through errno and does not clear it on success, so an old
            // value would make a good number fail.
            errno = 0;
            v[i] = std::strtol(p, &end, 10);
            // Where long has 64 bits, a value can pass strtol and still not fit the 32-bit field,
            // hence the range check.
            if (end == p || errno || v[i] < INT32_MIN || v[i] > INT32_MAX) return fail();
            p = end;
            // A blank is required between the numbers, otherwise 10-5 would be taken as 10 and -5.
            if (i == 0 && *p != ' ' && *p != '\t') return fail();
        }
        st.mouse_dx = int32_t(v[0]);
        st.mouse_dy = int32_t(v[1]);
        // The movement is handed out again on every poll of the step, so its length must be
        // stated: dx 10 with hold 3 delivers 10 three times.
        if (!hold_given) return fail();
    }
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (*p && *p != '#') return fail();
    if (st.has_analog && !hold_given) return fail();
    // Reached only once the whole line has passed, so a refused line leaves no partial step. The
    // caller checks for a free slot before reading the line.
    s.steps[s.count++] = st;
    *prev = uint32_t(frame);
    return true;
}

}  // namespace

extern "C" void input_schedule_load(void) {
    Schedule& s = s_isched;
    // Marks the schedule as loaded before anything can fail, so a missing or unreadable file is
    // not tried again on every poll.
    s.count = 0;
    s.error[0] = 0;
    const char* path = psx_env_get("PSX_INPUT_SCHEDULE");
    if (!path || !*path) return;
    std::FILE* f = plat_file_fopen_read(path);
    if (!f) {
        std::snprintf(s.error, sizeof s.error, "cannot open the file");
        return;
    }
    char line[256];
    uint32_t prev = 0;
    while (s.count < MAX_STEPS && std::fgets(line, sizeof line, f))
        if (!schedule_line(line, &prev)) break;
    std::fclose(f);
}

// Puts a neutral pad of the given type on port 1: no buttons, centred sticks and no expiry, so it
// lasts until set_input, press, clear_input or a port 1 route replaces it.
void debug_input_cold_boot_pad_type(int type) {
    s_in.input_override = 0xFFFF;
    s_in.input_frames = 0;
    s_in.axis_override = 1;
    std::memset(s_in.axis, 0x80, 4);
    s_in.pad_type_override = type;
}

extern "C" {

int debug_server_input_override_active(void) {
    // A port 1 route counts from its start command on, even while it still waits for its frame or
    // a savestate.
    return s_in.input_override >= 0 || s_in.axis_override || s_host.on || (s_route.active && s_route.port == 1);
}

// Returns port 1's pad word, or -1 for no override: the schedule wins over the route, and the
// route over set_input and press. Each call moves the counters on by one, so a second call in the
// same frame would use up a frame of input.
int32_t debug_server_get_input_override(void) {
    Schedule& s = s_isched;
    // Cleared on every poll, so the axis and mouse getters stop returning a step's data once it
    // has ended.
    s.active = nullptr;
    if (s.count < 0) input_schedule_load();
    int32_t sched = -1;
    if (s.count > 0) {
        if (s.rel < 0) {
            // The schedule's clock starts at 0 on the first poll that sees a hit of the cycle
            // watch, and then goes up by one per poll.
            if (debug_cyc_watch_hits() > 0) s.rel = 0;
        } else {
            s.rel++;
        }
        if (s.rel >= 0) {
            while (s.next < s.count && int64_t(s.steps[s.next].frame) + s.steps[s.next].hold <= s.rel) s.next++;
            // A step that overlaps the one before waits for it to finish. With frame 10 hold 5 and
            // frame 12 hold 4, the first plays from 10 to 14 and the second only at 15.
            if (s.next < s.count && s.rel >= int64_t(s.steps[s.next].frame)) {
                s.active = &s.steps[s.next];
                s.applied++;
                if (s.active->has_analog) s.analog_applied++;
                sched = s.active->buttons;
            }
        }
    }
    int32_t route = -1;
    Route& r = s_route;
    if (r.active && r.port == 1 && !r.wait_load && r.index < r.count && s_frame_count >= r.start_frame) {
        route = r.steps[r.index].buttons;
        // The word is taken before the countdown, so a step of 3 frames is returned exactly three
        // times. After the last step the route switches itself off.
        if (r.remaining && --r.remaining == 0) {
            if (++r.index < r.count) r.remaining = r.steps[r.index].frames;
            else r.active = false;
        }
    }
    // The route has already advanced above, so its time keeps running while a schedule step hides
    // it.
    if (sched >= 0) return sched;
    if (route >= 0) return route;
    const int32_t v = s_in.input_override;
    // Counts down only when neither schedule nor route supplied the word. A press of 2 frames
    // returns its word on two polls and -1 on the third, because v was read before the reset.
    if (v >= 0 && s_in.input_frames > 0 && --s_in.input_frames == 0) s_in.input_override = -1;
    return v;
}

// Port 2's counterpart, with the route ahead of the stored word and no schedule. It also advances
// by one on each call.
int32_t debug_server_get_input_override_port2(void) {
    Route& r = s_route;
    if (r.active && r.port == 2 && !r.wait_load && r.index < r.count && s_frame_count >= r.start_frame) {
        const int32_t v = r.steps[r.index].buttons;
        if (r.remaining && --r.remaining == 0) {
            if (++r.index < r.count) r.remaining = r.steps[r.index].frames;
            else r.active = false;
        }
        return v;
    }
    const int32_t v = s_in.p2_override;
    if (v >= 0 && s_in.p2_frames > 0 && --s_in.p2_frames == 0) s_in.p2_override = -1;
    return v;
}

// Returns 2 for sticks from the active schedule step, 1 for sticks from set_input or press, and 0
// with out left untouched when there are none.
int debug_server_get_axis_override(uint8_t out[4]) {
    if (s_isched.active && s_isched.active->has_analog) {
        std::memcpy(out, s_isched.active->analog, 4);
        return 2;
    }
    if (s_in.axis_override) {
        std::memcpy(out, s_in.axis, 4);
        return 1;
    }
    return 0;
}

// Zero movement whenever no schedule step is active; either pointer may be null.
void debug_server_get_mouse_override(int32_t* dx, int32_t* dy) {
    if (dx) *dx = s_isched.active ? s_isched.active->mouse_dx : 0;
    if (dy) *dy = s_isched.active ? s_isched.active->mouse_dy : 0;
}

// Returns 0 and leaves the outputs as they were while the host layer is off; null outputs are
// skipped.
int debug_server_get_host_pad(uint16_t* buttons, uint8_t axes[4], uint8_t* lt, uint8_t* rt) {
    if (!s_host.on) return 0;
    if (buttons) *buttons = s_host.buttons;
    if (axes) std::memcpy(axes, s_host.axes, 4);
    if (lt) *lt = s_host.lt;
    if (rt) *rt = s_host.rt;
    return 1;
}

int32_t debug_server_get_pad_type_override(void) { return s_in.pad_type_override; }

int32_t debug_server_get_pad_connected_override(int port) { return port == 0 || port == 1 ? s_in.connected[port] : -1; }

int debug_server_get_trigger_override(uint8_t* lt, uint8_t* rt) {
    if (!s_in.trigger_override) return 0;
    if (lt) *lt = uint8_t(s_in.trigger_lt);
    if (rt) *rt = uint8_t(s_in.trigger_rt);
    return 1;
}

int debug_server_turbo_enabled(void) { return s_turbo_enabled ? 1 : 0; }

// Releases a route that was started with after_load. It begins again at step 0 with no start
// frame, so the next poll of its port plays it.
void debug_server_note_savestate_loaded(void) {
    Route& r = s_route;
    if (r.active && r.wait_load && r.count > 0) {
        r.wait_load = false;
        r.index = 0;
        r.remaining = r.steps[0].frames;
        r.start_frame = 0;
    }
    if (s_fp_reset_on_load) {
        // The reset request holds for a single load and is dropped before it is carried out.
        s_fp_reset_on_load = false;
        debug_fp_ring_reset();
    }
}

}  // extern "C"

void handle_input_schedule_status(uint32_t id, const char*) {
    if (s_isched.count < 0) input_schedule_load();
    JsonWriter w = dbg_reply(id);
    w.member("steps", int32_t(s_isched.count))
        .member("rel_frame", int64_t(s_isched.rel))
        .member("applied", uint32_t(s_isched.applied));
    w.member("frame", s_frame_count)
        .member("analog_applied", uint32_t(s_isched.analog_applied))
        .member("error", s_isched.error);
    dbg_send_line(w.end_object().text());
}

namespace {

// set_input and press share the checks and the port-1/port-2 stores.
bool apply_pad(uint32_t id, const char* line, int32_t buttons, int32_t frames, bool triggers) {
    const int32_t pad_type = dbg_int_arg(line, "pad_type", -1);
    const int32_t connected = dbg_int_arg(line, "connected", -1);
    // All checks come before the first store, so a refused request leaves both ports as they were.
    if (connected < -1 || connected > 1) {
        dbg_error(id, "connected must be -1 (automatic), 0, or 1");
        return false;
    }
    if (buttons < 0) {
        dbg_error(id, "missing buttons");
        return false;
    }
    if (pad_type < -1 || pad_type > 2) {
        dbg_error(id, "pad_type must be -1 (automatic), 0, 1, or 2");
        return false;
    }
    if (dbg_int_arg(line, "port", 1) == 2) {
        s_in.connected[1] = connected;
        // The mask keeps the word non-negative, so it cannot be mistaken for the -1 that means no
        // override. Port 2 takes no sticks, triggers or pad type.
        s_in.p2_override = buttons & 0xFFFF;
        s_in.p2_frames = frames;
        return true;
    }
    s_in.pad_type_override = pad_type;
    s_in.connected[0] = connected;
    s_in.input_override = buttons;
    s_in.input_frames = frames;
    const int32_t ax[4] = {dbg_int_arg(line, "lx", -1), dbg_int_arg(line, "ly", -1), dbg_int_arg(line, "rx", -1),
                           dbg_int_arg(line, "ry", -1)};
    // One given axis is enough to override all four; the others go to the centre. With only lx at
    // 0 the bytes are 0, 128, 128, 128.
    s_in.axis_override = ax[0] >= 0 || ax[1] >= 0 || ax[2] >= 0 || ax[3] >= 0;
    for (int i = 0; i < 4; i++) s_in.axis[i] = axis_byte(ax[i]);
    if (triggers) {
        const int32_t lt = dbg_int_arg(line, "lt", -1), rt = dbg_int_arg(line, "rt", -1);
        // Without lt and rt the earlier trigger values stay in force; with just one of them, the
        // other becomes 0.
        if (lt >= 0 || rt >= 0) {
            s_in.trigger_override = 1;
            s_in.trigger_lt = lt < 0 ? 0 : lt > 255 ? 255 : lt;
            s_in.trigger_rt = rt < 0 ? 0 : rt > 255 ? 255 : rt;
        }
    }
    return true;
}

}  // namespace

void handle_set_input(uint32_t id, const char* line) {
    const int32_t connected = dbg_int_arg(line, "connected", -1);
    // Checked here as well because the host layer branch returns without reaching apply_pad.
    if (connected < -1 || connected > 1) return dbg_error(id, "connected must be -1 (automatic), 0, or 1");
    // The host layer replaces its whole state on every request, with the sticks centred and the
    // triggers released where no value is given. The game pad overrides are not touched.
    if (dbg_str_arg(line, "layer", 16) == "host") {
        uint32_t b = 0xFFFF;
        dbg_hex_arg(line, "buttons", &b);
        s_host.buttons = uint16_t(b);
        const char* keys[4] = {"lx", "ly", "rx", "ry"};
        for (int i = 0; i < 4; i++) s_host.axes[i] = axis_byte(dbg_int_arg(line, keys[i], -1));
        const int32_t lt = dbg_int_arg(line, "lt", -1), rt = dbg_int_arg(line, "rt", -1);
        s_host.lt = lt < 0 ? 0 : uint8_t(lt > 255 ? 255 : lt);
        s_host.rt = rt < 0 ? 0 : uint8_t(rt > 255 ? 255 : rt);
        s_host.on = true;
        return dbg_ok(id);
    }
    uint32_t b;
    // Clearing the top bit keeps any parsed word non-negative, so only a missing argument reaches
    // apply_pad as -1. The 0 frames mean the input is held until it is changed.
    const int32_t buttons = dbg_hex_arg(line, "buttons", &b) ? int32_t(b & 0x7FFFFFFF) : -1;
    if (apply_pad(id, line, buttons, 0, true)) dbg_ok(id);
}

void handle_press(uint32_t id, const char* line) {
    const int32_t buttons = dbg_int_arg(line, "buttons", -1);
    const int32_t frames = dbg_int_arg(line, "frames", 2);
    // Holds the word for a number of polls, 2 by default. A zero or negative count is passed as 0,
    // which means no expiry, and trigger arguments are not read.
    if (apply_pad(id, line, buttons, frames > 0 ? frames : 0, false)) dbg_ok(id);
}

// Port 0, the default, clears both ports. A route is stopped and rewound only if it plays on the
// cleared port, and its steps are kept for another start.
void handle_clear_input(uint32_t id, const char* line) {
    const int32_t port = dbg_int_arg(line, "port", 0);
    if (port == 0 || port == s_route.port) {
        s_route.active = false;
        s_route.wait_load = false;
        s_route.index = 0;
        s_route.remaining = 0;
    }
    if (port == 0 || port == 2) {
        s_in.connected[1] = -1;
        s_in.p2_override = -1;
        s_in.p2_frames = 0;
        // Returns early so that clearing port 2 leaves port 1 and the host layer alone.
        if (port == 2) return dbg_ok(id);
    }
    s_in.input_override = -1;
    s_in.input_frames = 0;
    s_in.axis_override = 0;
    s_in.pad_type_override = -1;
    s_in.connected[0] = -1;
    std::memset(s_in.axis, 0x80, 4);
    s_host = HostLayer{};
    dbg_ok(id);
}

namespace {

// One pad slot as the pad device holds it.
void pad_slot_json(JsonWriter& w, int port) {
    uint8_t st[4], nc[3];
    sio_get_pad_sticks(port, st);
    sio_get_pad_negcon(port, nc);
    // The same mode value fills both members: nonzero means analog, and type shows the number
    // itself.
    const int mode = sio_get_pad_analog(port);
    w.begin_object().key("buttons").hex(uint32_t(sio_get_pad_buttons_slot(port)), 4);
    w.member("connected", int32_t(sio_get_pad_connected(port))).member("analog", mode != 0).member("type", mode);
    w.key("sticks").begin_array();
    for (uint8_t v : st) w.num(uint32_t(v));
    w.end_array().key("negcon").begin_array();
    for (uint8_t v : nc) w.num(uint32_t(v));
    w.end_array().member("mode_locked", int32_t(sio_get_pad_mode_locked(port))).end_object();
}

// Four axis bytes as an array.
void axes(JsonWriter& w, const char* key, const uint8_t* v) {
    w.key(key).begin_array();
    for (int i = 0; i < 4; i++) w.num(uint32_t(v[i]));
    w.end_array();
}

}  // namespace

// Shows what the pad device holds beside the stored overrides. It reads the fields directly, since
// the override getters would use up a frame of input.
void handle_pad_status(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.key("pad").hex(uint32_t(sio_get_pad_buttons()), 4).key("slot0");
    pad_slot_json(w, 0);
    w.key("slot1");
    pad_slot_json(w, 1);
    w.member("override", int32_t(s_in.input_override)).member("override_frames", int32_t(s_in.input_frames));
    w.member("override_pad_type", int32_t(s_in.pad_type_override)).member("override_p2", int32_t(s_in.p2_override));
    w.member("override_p2_frames", int32_t(s_in.p2_frames));
    axes(w, "override_axes", s_in.axis);
    w.member("override_axes_valid", int32_t(s_in.axis_override)).member("host_layer", s_host.on);
    w.key("host_buttons").hex(uint32_t(s_host.buttons), 4);
    axes(w, "host_axes", s_host.axes);
    w.member("host_lt", uint32_t(s_host.lt)).member("host_rt", uint32_t(s_host.rt));
    dbg_send_line(w.end_object().text() + "\n");
}

// Drops the recorded steps as well, unlike stop. New steps otherwise join the end of the old
// route.
void handle_input_route_clear(uint32_t id, const char*) {
    s_route.active = false;
    s_route.wait_load = false;
    s_route.count = 0;
    s_route.index = 0;
    s_route.remaining = 0;
    dbg_ok(id);
}

void handle_input_route_append(uint32_t id, const char* line) {
    // Steps cannot be added while the route plays or waits to play.
    if (s_route.active) return dbg_error(id, "input route is active");
    const int32_t frames = dbg_int_arg(line, "frames", -1), buttons = dbg_int_arg(line, "buttons", -1);
    // A step with 0 frames would never end, because the countdown skips a remaining count of 0.
    if (frames <= 0) return dbg_error(id, "frames must be positive");
    if (buttons < 0 || buttons > 0xFFFF) return dbg_error(id, "buttons must be a 16-bit pad word");
    if (s_route.count >= MAX_STEPS) return dbg_error(id, "input route is full");
    s_route.steps[s_route.count++] = InputRouteStep{uint32_t(frames), uint16_t(buttons)};
    dbg_send_line(dbg_reply(id).member("steps", int32_t(s_route.count)).end_object().text() + "\n");
}

void handle_input_route_start(uint32_t id, const char* line) {
    if (!s_route.count) return dbg_error(id, "input route is empty");
    const int32_t port = dbg_int_arg(line, "port", 1), at = dbg_int_arg(line, "at_frame", 0),
                  after = dbg_int_arg(line, "after_load", 0);
    if (port != 1 && port != 2) return dbg_error(id, "port must be 1 or 2");
    // A route waits either for a frame or for a load; the load hook sets the start frame to 0, so
    // a given frame would be lost.
    if ((after != 0 && after != 1) || (after == 1 && at > 0))
        return dbg_error(id, "after_load must be 0 or 1 and cannot combine with at_frame");
    s_route.port = port;
    // Drops the port's stored overrides, so the port returns to no override when the route ends
    // and not to an older word.
    if (port == 2) {
        s_in.p2_override = -1;
        s_in.p2_frames = 0;
        s_in.connected[1] = -1;
    } else {
        s_in.input_override = -1;
        s_in.input_frames = 0;
        s_in.axis_override = 0;
        s_in.pad_type_override = -1;
        s_in.connected[0] = -1;
    }
    s_route.index = 0;
    s_route.remaining = s_route.steps[0].frames;
    // A frame already reached becomes 0, which means at once. At frame 500, an at_frame of 400
    // starts now and 600 waits.
    s_route.start_frame = at > 0 && uint64_t(at) > s_frame_count ? uint64_t(at) : 0;
    s_route.wait_load = after == 1;
    s_route.active = true;
    // Reports 0 while waiting for a load, since that frame is not known yet; otherwise the chosen
    // frame, or the current one for an immediate start.
    const uint64_t shown = s_route.wait_load ? 0 : s_route.start_frame ? s_route.start_frame : s_frame_count;
    JsonWriter w = dbg_reply(id);
    w.member("steps", int32_t(s_route.count)).member("port", port).member("waiting_for_load", s_route.wait_load);
    dbg_send_line(w.member("start_frame", shown).end_object().text() + "\n");
}

// Keeps the steps, and a later start plays them again from the first one.
void handle_input_route_stop(uint32_t id, const char*) {
    s_route.active = false;
    dbg_ok(id);
}

void handle_input_route_status(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.member("active", s_route.active).member("steps", int32_t(s_route.count)).member("port", int32_t(s_route.port));
    w.member("waiting_for_load", s_route.wait_load).member("index", int32_t(s_route.index));
    dbg_send_line(w.member("remaining", uint32_t(s_route.remaining)).end_object().text() + "\n");
}

void handle_turbo(uint32_t id, const char* line) {
    int32_t v = dbg_int_arg(line, "enabled", -1);
    // on is read as a second name for enabled, but only when enabled is missing or negative.
    if (v < 0) v = dbg_int_arg(line, "on", -1);
    if (v < 0) return dbg_error(id, "missing enabled");
    s_turbo_enabled = v > 0;
    dbg_send_line(dbg_reply(id).member("enabled", s_turbo_enabled ? 1 : 0).end_object().text());
}

void handle_turbo_state(uint32_t id, const char*) {
    dbg_send_line(dbg_reply(id).member("enabled", s_turbo_enabled ? 1 : 0).end_object().text());
}
