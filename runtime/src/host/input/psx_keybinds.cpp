// keybinds.ini reader and writer, and the per-frame keyboard view of the pad.
#include "host/input/psx_keybinds.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/plat_text_file.h"
#include "vantro_atomic_file.h"
#include "platform/plat_file.h"
#include "common/log.h"

namespace {

// Keeps the keyboard and mouse bindings of each player slot and of the light gun, loads and stores
// them as keybinds.ini, and answers which inputs are held. psx_keybinds_init picks the path and
// fills the bindings, and a save writes them back to that path. Queries pick the session or saved
// codes of a slot, then test each code against the key array or mouse state. Suppression flags sit
// in between, and the queries themselves clear them on release, so polling changes state.
// Everything lives in one shared object that exists with defaults even before the load.
struct ButtonRow {
    const char* name;
    const char* label;
    // Bit cleared in the pad word while the input is held. Stick directions have 0, since they
    // have no bit in it.
    uint32_t mask;
    // Default code, an SDL scancode, or 0 for unbound.
    int32_t def;
};

// The row order is part of the code: rows 0 to 3 are the D-pad, rows 0 to 15 form the pad word,
// and the stick directions follow. Moving a row breaks these loops and the enum below.
const ButtonRow kButtons[PSX_KEYBINDS_BUTTONS] = {
    {"up", "Up", 0x0010, 82},
    {"down", "Down", 0x0040, 81},
    {"left", "Left", 0x0080, 80},
    {"right", "Right", 0x0020, 79},
    {"cross", "Cross (X)", 0x4000, 27},
    {"circle", "Circle (O)", 0x2000, 22},
    {"square", "Square", 0x8000, 29},
    {"triangle", "Triangle", 0x1000, 4},
    {"l1", "L1", 0x0400, 20},
    {"r1", "R1", 0x0800, 26},
    {"l2", "L2", 0x0100, 8},
    {"r2", "R2", 0x0200, 21},
    {"l3", "L3 (stick)", 0x0002, 23},
    {"r3", "R3 (stick)", 0x0004, 28},
    {"start", "Start", 0x0008, 40},
    {"select", "Select", 0x0001, 229},
    {"ls_up", "L-Stick Up", 0, 82},
    {"ls_down", "L-Stick Down", 0, 81},
    {"ls_left", "L-Stick Left", 0, 80},
    {"ls_right", "L-Stick Right", 0, 79},
    {"rs_up", "R-Stick Up", 0, 0},
    {"rs_down", "R-Stick Down", 0, 0},
    {"rs_left", "R-Stick Left", 0, 0},
    {"rs_right", "R-Stick Right", 0, 0},
};
// Row numbers of the stick directions, which must follow the table above.
enum : int { B_LS_UP = 16, B_LS_DOWN, B_LS_LEFT, B_LS_RIGHT, B_RS_UP, B_RS_DOWN, B_RS_LEFT, B_RS_RIGHT };

const char* const kGunconNames[PSX_KEYBINDS_GUNCON] = {"trigger", "a", "b", "no_light", "offscreen_shot"};
// Primary and alternate code for each gun input, in the order of the names above; 0 means none.
const int32_t kGunconDefaults[PSX_KEYBINDS_GUNCON][2] = {{513, 0}, {515, 4}, {514, 7}, {516, 0}, {26, 0}};

constexpr int32_t CODE_MAX = psx::kBindCodeMax;

const char* const kHeader =
    "# PSXVantro Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
    "\n";

struct KeybindState {
    PsxKeyBinds binds[PSX_KEYBINDS_PLAYERS];
    // Optional second code per input, 0 when absent. Either code alone asserts the input.
    PsxKeyBinds alt[PSX_KEYBINDS_PLAYERS];
    // Temporary bindings that replace both saved codes of a slot while its flag below is set. They
    // are never written to the file.
    PsxKeyBinds session[PSX_KEYBINDS_PLAYERS];
    bool session_active[PSX_KEYBINDS_PLAYERS];
    // Indexed directly by code, hence the extra element; entry 0 stays unused because 0 means
    // unbound.
    bool suppressed[PSX_KEYBINDS_PLAYERS][CODE_MAX + 1];
    int32_t guncon[PSX_KEYBINDS_GUNCON][2];
    std::string path;
    // Button mask used in place of SDL's mouse state; a negative value selects the live mouse.
    int32_t mouse_override = -1;

    KeybindState() {
        for (auto& p : binds)
            for (int b = 0; b < PSX_KEYBINDS_BUTTONS; ++b) p.code[b] = kButtons[b].def;
        std::memset(alt, 0, sizeof alt);
        std::memset(session, 0, sizeof session);
        std::memset(session_active, 0, sizeof session_active);
        std::memset(suppressed, 0, sizeof suppressed);
        std::memcpy(guncon, kGunconDefaults, sizeof guncon);
    }
};
// Built on first use, so callers in other files do not depend on the order in which globals are
// constructed.
KeybindState& kb() {
    static KeybindState s;
    return s;
}

inline bool player_ok(int p) { return p >= 1 && p <= PSX_KEYBINDS_PLAYERS; }
inline bool button_ok(int b) { return b >= 0 && b < PSX_KEYBINDS_BUTTONS; }

uint32_t mouse_mask() {
    const KeybindState& s = kb();
    return s.mouse_override >= 0 ? uint32_t(s.mouse_override) : SDL_GetMouseState(nullptr, nullptr);
}

// One code: pressed in the keyboard or mouse state.
bool pressed(const uint8_t* keys, int32_t code) {
    // Codes 1 to 511 index SDL's key array, and a null array reads as released. Codes above the
    // mouse base become button numbers and work without the array.
    if (code >= 1 && code <= 511) return keys && keys[code];
    if (code > PSX_BIND_MOUSE_BASE && code <= CODE_MAX) return mouse_mask() & SDL_BUTTON(code - PSX_BIND_MOUSE_BASE);
    return false;
}

inline bool usable(int32_t code) { return code >= 1 && code <= CODE_MAX; }

// A suppressed code counts as not held until it has been seen released.
bool code_held(const uint8_t* keys, int player, int32_t code, bool* usable_out) {
    *usable_out = usable(code);
    // Also guards the index below: a code outside 1 to CODE_MAX must not reach the suppression
    // table.
    if (!*usable_out) return false;
    const bool down = pressed(keys, code);
    bool& flag = kb().suppressed[player - 1][code];
    if (flag) {
        // The call that sees the release clears the flag but still answers false; the next press
        // counts again.
        if (!down) flag = false;
        return false;
    }
    return down;
}

// The alternate is not looked at while the primary is held, so a suppression flag on the alternate
// cannot clear in that call.
bool held_codes(const uint8_t* keys, int player, int32_t primary, int32_t alternate) {
    bool ok = false;
    if (code_held(keys, player, primary, &ok)) return true;
    bool ok2 = false;
    return code_held(keys, player, alternate, &ok2);
}

bool held(const uint8_t* keys, int player, int button) {
    KeybindState& s = kb();
    const int i = player - 1;
    // A session slot passes 0 as its alternate, so the saved alternate does not leak into the
    // session.
    if (s.session_active[i]) return held_codes(keys, player, s.session[i].code[button], 0);
    return held_codes(keys, player, s.binds[i].code[button], s.alt[i].code[button]);
}

// Rebuilds the whole file from the saved bindings, so comments or unknown keys a user added are
// not kept by a save.
std::string write_ini_text() {
    const KeybindState& s = kb();
    std::string out = kHeader;
    char line[256];
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        for (int b = 0; b < PSX_KEYBINDS_BUTTONS; ++b) {
            const std::string pri = psx::keybind_code_name(s.binds[p].code[b]);
            // The comma and second name appear only when there is an alternate, and parse_value
            // reads both forms back.
            if (s.alt[p].code[b])
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", kButtons[b].name, pri.c_str(),
                              psx::keybind_code_name(s.alt[p].code[b]).c_str());
            else std::snprintf(line, sizeof line, "%-9s = %s\n", kButtons[b].name, pri.c_str());
            out += line;
        }
        out += "\n";
    }
    out +=
        "[guncon]\n"
        "# The mouse pointer aims the light gun.\n"
        "# a and b are the gun's two side buttons.\n"
        "# no_light, held, makes the gun see no light.\n"
        "# offscreen_shot, held, gives no light and the trigger together.\n";
    for (int g = 0; g < PSX_KEYBINDS_GUNCON; ++g) {
        const std::string pri = psx::keybind_code_name(s.guncon[g][0]);
        if (s.guncon[g][1])
            std::snprintf(line, sizeof line, "%-14s = %s, %s\n", kGunconNames[g], pri.c_str(),
                          psx::keybind_code_name(s.guncon[g][1]).c_str());
        else std::snprintf(line, sizeof line, "%-14s = %s\n", kGunconNames[g], pri.c_str());
        out += line;
    }
    out += "\n";
    return out;
}

void parse_value(const std::string& value, int32_t& primary, int32_t& alternate) {
    // Only the first comma splits: "X, Mouse1" gives both codes, and "X" alone sets the alternate
    // to 0, removing one held before. Further commas stay in the second name.
    const size_t comma = value.find(',');
    primary = psx::keybind_name_to_code(text_trim(value.substr(0, comma)), true);
    alternate = comma == std::string::npos ? 0 : psx::keybind_name_to_code(text_trim(value.substr(comma + 1)), true);
}

// Writes the codes straight into the tables without the duplicate removal of the setters, so one
// key may drive several inputs, as the arrow defaults do.
void parse_file(std::FILE* f) {
    KeybindState& s = kb();
    enum { NONE, PLAYER, GUNCON } section = NONE;
    int player = 0;
    std::string buf;
    while (psx_input::read_line(f, &buf, kb().path.c_str())) {
        const std::string line = text_trim(buf);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // For "[player2]" the bracket is at 8, so 7 characters are taken. Without a closing
            // bracket the rest of the line is the name.
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // An unknown section leaves this at NONE, so its lines are skipped and do not fall
            // into the section before it.
            section = NONE;
            int n = 0;
            char tail = 0;
            // The %c catches text after the number, and the comparison with the rebuilt name
            // rejects spellings such as player01. Section names must match in case, while the keys
            // below are lowercased first.
            if (name == "guncon") section = GUNCON;
            else if (std::sscanf(name.c_str(), "player%d%c", &n, &tail) == 1 && player_ok(n) &&
                     name == "player" + std::to_string(n)) {
                section = PLAYER;
                player = n;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || section == NONE) continue;
        const std::string key = text_lower(text_trim(line.substr(0, eq)));
        const std::string value = text_trim(line.substr(eq + 1));
        if (section == PLAYER) {
            // Unknown names match no row and are ignored. If a key appears twice in a section, the
            // later line wins.
            for (int b = 0; b < PSX_KEYBINDS_BUTTONS; ++b)
                if (key == kButtons[b].name) parse_value(value, s.binds[player - 1].code[b], s.alt[player - 1].code[b]);
        } else {
            for (int g = 0; g < PSX_KEYBINDS_GUNCON; ++g)
                if (key == kGunconNames[g]) parse_value(value, s.guncon[g][0], s.guncon[g][1]);
        }
    }
}

// False as well for a path that does not exist.
bool is_dir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

extern "C" {

// Accepts a folder or a file path. "cfg/" is used as it is, an existing folder "cfg" gains a
// slash, "bin/game" becomes "bin/", and a bare file name or no argument means the current folder.
// Returns 1 once the bindings are loaded or a new file is written, 0 on failure.
int psx_keybinds_init(const char* arg) {
    KeybindState& s = kb();
    std::string folder;
    if (arg && *arg) {
        std::string a = arg;
        const size_t sep = a.find_last_of("/\\");
        if (a.back() == '/' || a.back() == '\\') folder = a;
        else if (is_dir(a)) folder = a + "/";
        else if (sep != std::string::npos) folder = a.substr(0, sep + 1);
    }
    // Refused whole: a cut path would read and write some other file.
    if (folder.size() > PSX_KEYBINDS_PATH_MAX) {
        PSX_W(KEYBINDS, "Keyboard-bind path is too long\n");
        return 0;
    }
    s.path = folder + "keybinds.ini";
    bool missing;
    std::FILE* f = psx::keybinds_open(s.path, &missing);
    // Only a missing file is created from the current bindings. One that exists but cannot be
    // opened is left alone and reported as failure.
    if (!f) return missing ? psx_keybinds_save() : 0;
    // Gun inputs the file does not name return to their defaults. Player inputs it does not name
    // keep the codes they have in memory.
    std::memcpy(s.guncon, kGunconDefaults, sizeof s.guncon);
    parse_file(f);
    std::fclose(f);
    PSX_I(KEYBINDS, "Loaded %s\n", s.path.c_str());
    return 1;
}

int psx_keybinds_save(void) {
    KeybindState& s = kb();
    // Lets a save work before psx_keybinds_init, in the current folder.
    if (s.path.empty()) s.path = "keybinds.ini";
    const std::string text = write_ini_text();
    if (!vantro_atomic_file_store(s.path.c_str(), text.data(), text.size())) {
        PSX_E(KEYBINDS, "Cannot write %s\n", s.path.c_str());
        return 0;
    }
    PSX_I(KEYBINDS, "Wrote %s\n", s.path.c_str());
    return 1;
}

// Points at the live primary codes of all slots, not at a copy; alternates and session bindings
// are not included.
const PsxKeyBinds* psx_keybinds_get(void) { return kb().binds; }
// The pointer is valid only until the path is next changed.
const char* psx_keybinds_path(void) { return kb().path.c_str(); }

// Starts from the idle word and clears a bit per held input: cross and start together give 0xBFF7.
// Bad arguments give -1, which stays distinct from the idle 0xFFFF.
int32_t psx_keybinds_pad_word(const uint8_t* keys, int player) {
    if (!player_ok(player) || !keys) return -1;
    uint32_t word = 0xFFFF;
    for (int b = 0; b < 16; ++b)
        if (held(keys, player, b)) word &= ~kButtons[b].mask;
    return int32_t(word);
}

// Writes only the bytes whose directions are held, so the caller must fill the array first and
// keeps its own values elsewhere.
int psx_keybinds_sticks(const uint8_t* keys, int player, uint8_t sticks[4]) {
    if (!player_ok(player) || !keys || !sticks) return 0;
    const struct {
        int neg, pos, byte;
    } pairs[] = {
        {B_LS_LEFT, B_LS_RIGHT, 0}, {B_LS_UP, B_LS_DOWN, 1}, {B_RS_LEFT, B_RS_RIGHT, 2}, {B_RS_UP, B_RS_DOWN, 3}};
    bool rs_down = false;
    for (const auto& p : pairs) {
        if (held(keys, player, p.neg)) sticks[p.byte] = 0;
        const bool pos = held(keys, player, p.pos);
        // Written after the negative direction, so right and down win when both opposites are
        // held.
        if (pos) sticks[p.byte] = 255;
        if (p.pos == B_RS_DOWN) rs_down = pos;
    }
    return rs_down;
}

int psx_keybinds_dpad_active(const uint8_t* keys, int player) {
    if (!player_ok(player) || !keys) return 0;
    for (int b = 0; b < 4; ++b)
        if (held(keys, player, b)) return 1;
    return 0;
}

// Copies the key state with the codes suppressed for player 1 blanked out. The flags are only read
// here; clearing them on release is left to the held queries. A null source gives an array with no
// keys down.
void psx_keybinds_host_keys(const uint8_t* src, uint8_t dst[512]) {
    if (!dst) return;
    if (src) std::memcpy(dst, src, 512);
    else std::memset(dst, 0, 512);
    for (int c = 1; c <= 511; ++c)
        if (kb().suppressed[0][c]) dst[c] = 0;
}

// The gun shares player 1's suppression flags, so a code suppressed for that slot also stops
// acting as a gun input.
int psx_keybinds_guncon_held(const uint8_t* keys, int index) {
    if (index < 0 || index >= PSX_KEYBINDS_GUNCON) return 0;
    return held_codes(keys, 1, kb().guncon[index][0], kb().guncon[index][1]) ? 1 : 0;
}

// Makes a held control read as released until it has been let go. The flag belongs to the code, so
// it affects every input of the slot bound to it.
void psx_keybinds_suppress_control(int player, int32_t code) {
    if (player_ok(player) && usable(code)) kb().suppressed[player - 1][code] = true;
}
void psx_keybinds_release_control(int player, int32_t code) {
    if (player_ok(player) && usable(code)) kb().suppressed[player - 1][code] = false;
}
int psx_keybinds_control_suppressed(int player, int32_t code) {
    return player_ok(player) && usable(code) && kb().suppressed[player - 1][code] ? 1 : 0;
}

// Only the flags are reset; the session codes stay stored but are no longer read.
void psx_keybinds_clear_session_players(void) { std::memset(kb().session_active, 0, sizeof kb().session_active); }

// Copies the caller's bindings. A code of 0 leaves that input unbound for the session and does not
// fall back to the saved one.
int psx_keybinds_set_session_player(int player, const PsxKeyBinds* keys) {
    if (!player_ok(player) || !keys) return 0;
    kb().session[player - 1] = *keys;
    kb().session_active[player - 1] = true;
    return 1;
}

int psx_keybinds_button_count(void) { return PSX_KEYBINDS_BUTTONS; }
const char* psx_keybinds_button_name(int b) { return button_ok(b) ? kButtons[b].name : "?"; }
const char* psx_keybinds_button_label(int b) { return button_ok(b) ? kButtons[b].label : "?"; }

// Returns 0 for a bad player or button, the same as for an unbound input.
int32_t psx_keybinds_get_button(int player, int b) {
    return player_ok(player) && button_ok(b) ? kb().binds[player - 1].code[b] : 0;
}

// Gives the code to one input and takes it from the others in the same slot; other slots are not
// touched. Binding cross to 82 with the default map unbinds both up and ls_up. A code of 0 skips
// the search, since many inputs may be unbound at once.
void psx_keybinds_set_button(int player, int b, int32_t code) {
    if (!player_ok(player) || !button_ok(b)) return;
    KeybindState& s = kb();
    if (code)
        for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i) {
            if (i != b && s.binds[player - 1].code[i] == code) s.binds[player - 1].code[i] = 0;
            // Includes button b itself, so choosing its own alternate as primary moves the code
            // and does not store it twice.
            if (s.alt[player - 1].code[i] == code) s.alt[player - 1].code[i] = 0;
        }
    s.binds[player - 1].code[b] = code;
}

int32_t psx_keybinds_get_button_alt(int player, int b) {
    if (!button_ok(b)) return 0;
    // An invalid player reads the first slot here, unlike the primary getter, which returns 0.
    return kb().alt[player_ok(player) ? player - 1 : 0].code[b];
}

void psx_keybinds_set_button_alt(int player, int b, int32_t code) {
    if (!button_ok(b)) return;
    KeybindState& s = kb();
    // An invalid player edits the first slot, matching the alternate getter.
    const int p = player_ok(player) ? player - 1 : 0;
    if (code)
        for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i) {
            // Here b is included among the primaries: making an input's primary code its alternate
            // leaves the primary unbound.
            if (s.binds[p].code[i] == code) s.binds[p].code[i] = 0;
            if (i != b && s.alt[p].code[i] == code) s.alt[p].code[i] = 0;
        }
    s.alt[p].code[b] = code;
}

// Assigns the defaults directly. Through the setter, ls_up would take code 82 away from up,
// because the arrows serve both by default. Session bindings and suppression flags stay as they
// are.
void psx_keybinds_reset_player(int player) {
    if (!player_ok(player)) return;
    for (int b = 0; b < PSX_KEYBINDS_BUTTONS; ++b) {
        kb().binds[player - 1].code[b] = kButtons[b].def;
        kb().alt[player - 1].code[b] = 0;
    }
}

// Any nonzero second argument selects the alternate; a bad index reads as unbound.
int32_t psx_keybinds_guncon_get(int index, int alternate) {
    if (index < 0 || index >= PSX_KEYBINDS_GUNCON) return 0;
    return kb().guncon[index][alternate ? 1 : 0];
}

const char* psx_keybinds_guncon_name(int index) {
    return index >= 0 && index < PSX_KEYBINDS_GUNCON ? kGunconNames[index] : "?";
}

// A mask of 0 forces all mouse buttons released, while a negative one returns to SDL's live state.
void psx_keybinds_set_mouse_state_override(int32_t mask) { kb().mouse_override = mask; }

}  // extern "C"
