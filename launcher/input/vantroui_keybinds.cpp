// The sixteen-button keybinds.ini of the launcher library.
#include "launcher/input/vantroui_keybinds.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/plat_text_file.h"
#include "launcher/input/keybind_names.h"
#include "vantro_atomic_file.h"
#include "common/log.h"

namespace {

// The position in this table is the button number b: kDefaults, kBits and VantrouiKeyBinds::code
// share the order and must change together. The names are lower case because the loader lowers a
// key before comparing.
const char* const kNames[VANTROUI_KB_BUTTONS] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                                 "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// SDL scancodes for players 1 and 2; 0 means unbound, as for l3 and r3.
const int32_t kDefaults[VANTROUI_KB_BUTTONS] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
// The pad word's bit for each button. The four zeros keep l2, r2, l3 and r3 out of that word even
// when they have a key.
const uint32_t kBits[VANTROUI_KB_BUTTONS] = {0x008, 0x800, 0x004, 0x400, 0x002, 0x001, 0x100, 0x200,
                                             0x080, 0x040, 0x020, 0x010, 0,     0,     0,     0};

const char* const kHeader =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// The one set of bindings that the loader, the writer and the exported calls share. Players 1 and
// 2 start with the defaults, the other six unbound.
struct State {
    VantrouiKeyBinds binds[VANTROUI_KB_PLAYERS];
    uint32_t extra_named = 0;  // bit p: the last file had a section for player p + 1 (3..8)
    std::string path;
    // Set when a path is over the limit. The path is empty then, and without this flag write_file
    // would fall back to keybinds.ini in the working directory.
    bool refused = false;
    State() {
        std::memset(binds, 0, sizeof binds);
        for (int p = 0; p < 2; ++p) std::memcpy(binds[p].code, kDefaults, sizeof kDefaults);
    }
};
State& st() {
    static State s;
    return s;
}

// SDL's own names are tried first; the aliases catch spellings SDL does not know, such as lshift.
// Anything unmatched, None included, gives 0 and so unbinds the button.
int32_t name_to_code(const std::string& name) {
    if (name.empty()) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
    if (sc != SDL_SCANCODE_UNKNOWN) return sc;
    const std::string l = text_lower(name);
    static const struct {
        const char* alias;
        int32_t code;
    } kAliases[] = {{"enter", 40},     {"return", 40},  {"tab", 43},    {"space", 44},
                    {"lshift", 225},   {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},
                    {"backslash", 49}, {"esc", 41},     {"escape", 41}, {"backspace", 42}};
    for (const auto& a : kAliases)
        if (l == a.alias) return a.code;
    // Mouse buttons get codes above the key range: mouse3 gives 512 + 3 = 515.
    if (l.size() == 6 && l.compare(0, 5, "mouse") == 0 && l[5] >= '1' && l[5] <= '5') return 512 + (l[5] - '0');
    return 0;
}

int write_file() {
    State& s = st();
    if (s.refused) return 0;
    if (s.path.empty()) s.path = "keybinds.ini";
    std::string text = kHeader;
    char line[160];
    for (int p = 0; p < VANTROUI_KB_PLAYERS; ++p) {
        bool bound = false;
        for (int32_t c : s.binds[p].code) bound |= c != 0;
        // Players 1 and 2 always get a section. A later one needs a binding or a section in the
        // last file, so an emptied [player3] survives a save: its p is 2 and the bit tested is 1
        // << 2 = 4.
        if (p >= 2 && !bound && !(s.extra_named & (1u << p))) continue;
        std::snprintf(line, sizeof line, "[%s]\n", ("player" + std::to_string(p + 1)).c_str());
        text += line;
        for (int b = 0; b < VANTROUI_KB_BUTTONS; ++b) {
            std::snprintf(line, sizeof line, "%-7s = %s\n", kNames[b],
                          psx::keybind_code_name(s.binds[p].code[b]).c_str());
            text += line;
        }
        text += "\n";
    }
    if (!vantro_atomic_file_store(s.path.c_str(), text.data(), text.size())) return 0;
    PSX_I(KEYBINDS, "Wrote %s\n", s.path.c_str());
    return 1;
}

// Lays the file over the bindings already in memory: a button the file leaves out keeps its code,
// and the last of repeated lines wins.
int load_current_ini() {
    State& s = st();
    s.extra_named = 0;
    bool missing;
    std::FILE* f = psx::keybinds_open(s.path, &missing);
    // Only a file reported missing is created, from the current bindings. After any other failure
    // to open it, nothing is written.
    if (!f) return missing ? write_file() : 0;
    int player = -1;
    std::string buf;
    while (psx_input::read_line(f, &buf, s.path.c_str())) {
        const std::string line = text_trim(buf);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::string name = line.substr(1, line.find(']') - 1);
            // An unknown section leaves this at -1, so its keys are skipped and cannot land on the
            // player before it.
            player = -1;
            if (name == "player1") player = 0;
            else if (name == "player2") player = 1;
            else if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '3' && name[6] <= '8') {
                player = name[6] - '1';
                s.extra_named |= 1u << player;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || player < 0) continue;
        const std::string key = text_lower(text_trim(line.substr(0, eq)));
        for (int b = 0; b < VANTROUI_KB_BUTTONS; ++b)
            if (key == kNames[b]) s.binds[player].code[b] = name_to_code(text_trim(line.substr(eq + 1)));
    }
    std::fclose(f);
    PSX_I(KEYBINDS, "Loaded %s\n", s.path.c_str());
    return 1;
}

// Public player numbers count from 1; one outside 1 to 8 falls to player 1, for writes as well as
// reads.
inline int player_index(int player) { return player >= 1 && player <= VANTROUI_KB_PLAYERS ? player - 1 : 0; }

}  // namespace

extern "C" {

int vantroui_keybinds_init(const char* sibling) {
    State& s = st();
    s.refused = false;
    std::string folder;
    if (sibling) {
        const std::string a = sibling;
        const size_t sep = a.find_last_of("/\\");
        // The folder keeps its separator, so pads/game.ini leads to pads/keybinds.ini. Without a
        // folder, or with one over 4081 characters, the bare file name is used.
        if (sep != std::string::npos && sep + 1 <= VANTROUI_KB_PATH_MAX - 14) folder = a.substr(0, sep + 1);
    }
    s.path = folder + "keybinds.ini";
    return load_current_ini();
}

int vantroui_keybinds_init_path(const char* path) {
    State& s = st();
    s.refused = false;
    if (path && std::strlen(path) > VANTROUI_KB_PATH_MAX) {
        s.path.clear();
        s.refused = true;
        PSX_W(KEYBINDS, "Host keyboard-bind path is too long\n");
        return 0;
    }
    s.path = path && *path ? path : "keybinds.ini";
    return load_current_ini();
}

// Points at the live table, not a copy, so later changes show through it. Entry 0 is player 1.
const VantrouiKeyBinds* vantroui_keybinds_get(void) { return st().binds; }
int vantroui_keybinds_button_count(void) { return VANTROUI_KB_BUTTONS; }
const char* vantroui_keybinds_button_name(int b) { return b >= 0 && b < VANTROUI_KB_BUTTONS ? kNames[b] : "?"; }

int32_t vantroui_keybinds_get_button(int player, int b) {
    if (b < 0 || b >= VANTROUI_KB_BUTTONS) return 0;
    return st().binds[player_index(player)].code[b];
}

void vantroui_keybinds_set_button(int player, int b, int32_t code) {
    if (b >= 0 && b < VANTROUI_KB_BUTTONS) st().binds[player_index(player)].code[b] = code;
}

int32_t vantroui_keybinds_default_button(int player, int b) {
    if (b < 0 || b >= VANTROUI_KB_BUTTONS) return 0;
    return player_index(player) < 2 ? kDefaults[b] : 0;
}

void vantroui_keybinds_reset_player(int player) {
    const int p = player_index(player);
    for (int b = 0; b < VANTROUI_KB_BUTTONS; ++b) st().binds[p].code[b] = p < 2 ? kDefaults[b] : 0;
}

int vantroui_keybinds_save(void) { return write_file(); }

// The keys array is indexed by scancode and must reach index 511. With player 1 on the defaults,
// holding 27 and 40 gives 0x008 | 0x100 = 0x108.
uint32_t vantroui_keybinds_read_player(const uint8_t* keys, int player) {
    if (!keys) return 0;
    uint32_t word = 0;
    for (int b = 0; b < VANTROUI_KB_BUTTONS; ++b) {
        const int32_t c = st().binds[player_index(player)].code[b];
        // The range test skips unbound buttons and keeps mouse codes such as 515 from reading past
        // the key array.
        if (c >= 1 && c <= 511 && keys[c]) word |= kBits[b];
    }
    return word;
}

}  // extern "C"
