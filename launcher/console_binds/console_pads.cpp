/*
 * Gives the SNES and N64 runners their gamepad mapping functions by pairing two constant layouts
 * with one shared set of vui_pad_binds routines. Each layout joins a table of key names to a table
 * of default sources, and a macro makes one group of thin functions per console that pass their
 * own layout on with the caller's arguments. No state is kept here between calls: the mapping file
 * is named by the path given each time. Input numbers are positions in the key tables, so table
 * order matters to callers too. Small helpers translate older SNES button names, map SNES screen
 * rows to input numbers and name the N64 mapping file.
 */
#include "launcher/console_binds/console_pads.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// The position is the input number, which vui_snes_pad_binds_index_from_ui also relies on. Moving
// an entry here means changing the defaults below and the row table as well.
const char* const kSnesKeys[] = {"up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r"};
// Matched to the keys by position. A and B, and X and Y, are crossed on purpose: SDL names the
// face buttons by the Xbox layout, where the letters sit the other way round, so each SNES button
// keeps its physical place.
const char* const kSnesDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "back",         "start",
                                     "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
// Each direction of the stick and each C button is an input of its own, so every one can be given
// its own source.
const char* const kN64Keys[] = {"a",         "b",          "z",        "start",      "dpad_up",    "dpad_down",
                                "dpad_left", "dpad_right", "l",        "r",          "c_up",       "c_down",
                                "c_left",    "c_right",    "stick_up", "stick_down", "stick_left", "stick_right"};
// The sign picks one half of an axis. SDL's vertical axes grow downward, so "righty-" is right
// stick up and belongs to c_up, and "lefty-" to stick_up. The C buttons thus start out on the
// right stick.
const char* const kN64Defaults[] = {"a",       "b",       "lefttrigger+", "start",         "dpup",    "dpdown",
                                    "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                    "rightx-", "rightx+", "lefty-",       "lefty+",        "leftx-",  "leftx+"};

}  // namespace

// The values are matched to the fields by position, so their order must follow PadLayout. The 12
// has to equal the length of both SNES tables, because the pointers carry no length.
const PadLayout kSnesPadLayout = {
    kSnesKeys,
    kSnesDefaults,
    12,
    4,
    10,
    0,
    "; SNES runner gamepad mapping. A button is active when any listed source is pressed.\n"
    "; Per-device overrides live in [mapping.<guid>], keyed by SDL joystick GUID,\n"
    "; so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n\n",
    nullptr,
    0,
    0};

// Here 18 is the length of both N64 tables; a new input needs an entry in each of them and a
// higher count.
const PadLayout kN64PadLayout = {
    kN64Keys,
    kN64Defaults,
    18,
    4,
    15,
    0,
    "; N64 runner gamepad mapping. An N64 input is active when its listed source is pressed.\n"
    "; Per-device overrides live in [mapping.<guid>], keyed by SDL joystick GUID,\n"
    "; so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are not here: they stay in the runner's own input.cfg.\n\n",
    nullptr,
    4,
    0};

// The label function's name is a parameter because the two consoles differ in it. The layout must
// be a named object that outlives the calls, since its address is taken. Lines are joined before
// comments are removed, so a // comment inside the macro would swallow all that follows it.
#define VUI_CONSOLE_PAD_DEF(prefix, label_name, layout)                                                          \
    void prefix##_init(const char* path) { vui_pad_binds_init(&layout, path); }                                  \
    void prefix##_##label_name(const char* path, const char* guid, int input, char* out, int cap) {              \
        vui_pad_binds_label(&layout, path, guid, input, out, cap);                                               \
    }                                                                                                            \
    void prefix##_set(const char* path, const char* guid, int input, int kind, int code, int direction) {        \
        vui_pad_binds_set(&layout, path, guid, input, kind, code, direction);                                    \
    }                                                                                                            \
    void prefix##_reset(const char* path, const char* guid) { vui_pad_binds_reset(&layout, path, guid); }        \
    void prefix##_remember(const char* path, const char* guid, const char* name, int deadzone) {                 \
        vui_pad_binds_remember(&layout, path, guid, name, deadzone);                                             \
    }                                                                                                            \
    void prefix##_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone) { \
        vui_pad_binds_save_profile(&layout, path, guid, name, custom, deadzone);                                 \
    }                                                                                                            \
    void prefix##_rename(const char* path, const char* guid, const char* name) {                                 \
        vui_pad_binds_rename(&layout, path, guid, name);                                                         \
    }                                                                                                            \
    void prefix##_delete(const char* path, const char* guid) { vui_pad_binds_delete(&layout, path, guid); }      \
    int prefix##_known_count(const char* path) { return vui_pad_binds_known_count(&layout, path); }              \
    int prefix##_known_at(const char* path, int n, char* guid, int guid_cap, char* label, int label_cap) {       \
        return vui_pad_binds_known_at(&layout, path, n, guid, guid_cap, label, label_cap);                       \
    }                                                                                                            \
    void prefix##_name(const char* path, const char* guid, char* out, int cap) {                                 \
        vui_pad_binds_name(&layout, path, guid, out, cap);                                                       \
    }                                                                                                            \
    int prefix##_name_is_custom(const char* path, const char* guid) {                                            \
        return vui_pad_binds_name_is_custom(&layout, path, guid);                                                \
    }                                                                                                            \
    int prefix##_deadzone(const char* path, const char* guid) { return vui_pad_binds_deadzone(&layout, path, guid); }

// Makes vui_snes_pad_binds_label here, while the N64 line below makes vui_n64_pad_binds_source for
// the same job. The bodies are complete functions, so no semicolon follows.
VUI_CONSOLE_PAD_DEF(vui_snes_pad_binds, label, kSnesPadLayout)
VUI_CONSOLE_PAD_DEF(vui_n64_pad_binds, source, kN64PadLayout)

const char* vui_snes_pad_binds_legacy_token(const char* token) {
    // Tokens of 24 characters or more are turned away before the copy; the longest known one,
    // "dpadright", has 9.
    if (!token || !*token || std::strlen(token) >= 24) return nullptr;
    std::string l(token);
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // have.
    for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Several old names may share one source: "LB" is lowered to "lb" and gives "leftshoulder", as
    // "l1" does. The results are string literals, so the caller may keep the pointer and must not
    // free it.
    static const struct {
        const char* token;
        const char* source;
    } kTokens[] = {{"dpadup", "dpup"},
                   {"dpaddown", "dpdown"},
                   {"dpadleft", "dpleft"},
                   {"dpadright", "dpright"},
                   {"a", "a"},
                   {"b", "b"},
                   {"x", "x"},
                   {"y", "y"},
                   {"back", "back"},
                   {"start", "start"},
                   {"guide", "guide"},
                   {"l1", "leftshoulder"},
                   {"lb", "leftshoulder"},
                   {"r1", "rightshoulder"},
                   {"rb", "rightshoulder"},
                   {"l2", "lefttrigger"},
                   {"r2", "righttrigger"},
                   {"l3", "leftstick"},
                   {"r3", "rightstick"}};
    for (const auto& t : kTokens)
        if (l == t.token) return t.source;
    // Null means the name is unknown, and the caller must test for it before using the result.
    return nullptr;
}

int vui_snes_pad_binds_index_from_ui(int row) {
    // The rows run through the directions, A, B, X, Y, L, R, Start and Select, while the key table
    // has Select and Start before A. Row 4 gives 6, which is "a"; row 10 gives 5, "start"; row 11
    // gives 4, "select". A row outside 0..11 gives -1.
    static const int kRows[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
    return row >= 0 && row < 12 ? kRows[row] : -1;
}

void vui_n64_pad_binds_path(const char* base, char* out, int cap) {
    // Fixes just the file name, so the mapping stays apart from the runner's input.cfg with its
    // keyboard binds.
    vui_pad_binds_sibling_path(base, "input.ini", out, cap);
}
