// Host shortcut keymap: the KeyMap section of config.ini.
#include "host/input/host_keymap.h"

#include <SDL.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/plat_text_file.h"
#include "common/log.h"

namespace {

// Turns the KeyMap section of an ini file into a table of key chords per action and answers
// whether a key event or the held keys trigger an action. The action number is the index into both
// the built-in rows and the live table, so the two must keep the same order. Until
// host_keymap_load has run, the live table is all zero and nothing matches. Loading fills in the
// defaults for actions the file leaves out, and the shortcut-name lookup parses into a private
// copy, leaving the live table alone.
struct ActionRow {
    const char* key;
    const char* label;
    HostKeymapChord defaults[2];
    int count;
};

// SDL keycodes: printable keys use their character, the others their scancode with bit 30 set. F3
// is scancode 60 (0x3C), hence 0x4000003C.
constexpr int32_t K_RETURN = 13, K_F = 0x66, K_TAB = 9, K_KP_PLUS = 0x40000057, K_KP_MINUS = 0x40000056, K_L = 0x6C,
                  K_M = 0x6D, K_F3 = 0x4000003C, K_F5 = 0x4000003E, K_F6 = 0x4000003F, K_F7 = 0x40000040,
                  K_F8 = 0x40000041, K_F9 = 0x40000042, K_F10 = 0x40000043;

// The row order is the action numbering callers use. host_keymap_label also relies on Rewind being
// 5 and SaveStateMenu being 6.
const ActionRow kActions[HOST_KEYMAP_ACTIONS] = {
    {"Fullscreen", "Fullscreen", {{K_RETURN, 40, HOST_KMOD_ALT}, {K_F, 9, HOST_KMOD_CTRL}}, 2},
    {"Turbo", "Fast-forward", {{K_TAB, 43, 0}}, 1},
    {"VolumeUp", "Volume up", {{K_KP_PLUS, 87, 0}}, 1},
    {"VolumeDown", "Volume down", {{K_KP_MINUS, 86, 0}}, 1},
    {"DisplayPerf", "Performance display", {{K_F, 9, 0}}, 1},
    {"Rewind", "Rewind", {{K_F8, 65, 0}}, 1},
    {"SaveStateMenu", "Save-state menu", {{K_F7, 64, 0}}, 1},
    {"Scanlines", "Scanlines", {{K_F6, 63, 0}}, 1},
    {"TurboToggle", "Toggle fast-forward", {{K_F9, 66, 0}}, 1},
    {"CaptureMark", "Capture mark", {{K_M, 16, HOST_KMOD_CTRL}}, 1},
    {"OpenLauncher", "Open launcher", {{K_L, 15, HOST_KMOD_CTRL}, {K_F10, 67, 0}}, 2},
    {"QuickSave", "Quick save", {{K_F5, 62, 0}}, 1},
    {"QuickLoad", "Quick load", {{K_F5, 62, HOST_KMOD_SHIFT}}, 1},
    {"AnalogMode", "Analog mode", {{K_F3, 60, 0}}, 1},
    {"MouseCapture", "Mouse capture", {{K_F10, 67, HOST_KMOD_CTRL}}, 1},
    {"SwapControllerPorts", "Swap controller ports", {{K_F6, 63, HOST_KMOD_CTRL}}, 1},
};

HostKeymapAction s_actions[HOST_KEYMAP_ACTIONS];

inline bool action_ok(int a) { return a >= 0 && a < HOST_KEYMAP_ACTIONS; }

// Folds left and right variants together and drops lock keys, so Num Lock cannot spoil an exact
// comparison. Left Ctrl with Num Lock, 0x1040, becomes 0x00C0.
int32_t reduce(uint32_t mods) {
    int32_t r = 0;
    if (mods & HOST_KMOD_CTRL) r |= HOST_KMOD_CTRL;
    if (mods & HOST_KMOD_ALT) r |= HOST_KMOD_ALT;
    if (mods & HOST_KMOD_SHIFT) r |= HOST_KMOD_SHIFT;
    return r;
}

// Strips modifier prefixes in any order until a pass finds none, then looks up the rest as an SDL
// key name. On failure out is left untouched.
bool parse_chord(std::string t, HostKeymapChord& out) {
    int32_t mods = 0;
    for (bool again = true; again;) {
        again = false;
        static const struct {
            const char* prefix;
            int32_t mod;
        } kPre[] = {{"shift+", HOST_KMOD_SHIFT}, {"ctrl+", HOST_KMOD_CTRL}, {"alt+", HOST_KMOD_ALT}};
        for (const auto& p : kPre) {
            const size_t n = std::strlen(p.prefix);
            // The text must be longer than the prefix, so something remains as the key: "Ctrl++"
            // gives Ctrl and the key "+".
            if (t.size() > n && strncasecmp(t.c_str(), p.prefix, n) == 0) {
                mods |= p.mod;
                t = t.substr(n);
                again = true;
            }
        }
    }
    t = text_trim(t, " \t\r\n");
    const SDL_Keycode key = SDL_GetKeyFromName(t.c_str());
    if (key == SDLK_UNKNOWN) {
        PSX_W(NONE, "host_keymap: unknown key '%s'\n", t.c_str());
        return false;
    }
    // The scancode lookup may fail for a name that is only known as a keycode; the chord then
    // holds scancode 0 and matches by keycode alone.
    out = HostKeymapChord{int32_t(key), int32_t(SDL_GetScancodeFromName(t.c_str())), mods};
    return true;
}

void load_actions(HostKeymapAction* actions, const char* path) {
    // A zero count with unbound clear means "not mentioned", which the last loop relies on to hand
    // out defaults. A null, empty or unreadable path therefore yields the defaults for every
    // action.
    std::memset(actions, 0, sizeof(HostKeymapAction) * HOST_KEYMAP_ACTIONS);
    std::FILE* f = path && *path ? psx_input::open_text(path) : nullptr;
    if (f) {
        bool in_keymap = false;
        std::string line;
        while (psx_input::read_line(f, &line, path)) {
            const char* p = line.c_str();
            while (*p == ' ' || *p == '\t') ++p;
            if (!*p || *p == '#' || *p == ';' || *p == '\r' || *p == '\n') continue;
            if (*p == '[') {
                const char* close = std::strchr(p, ']');
                // A header without its closing bracket takes the rest of the line as its name.
                const std::string name(p + 1, close ? size_t(close - p - 1) : std::strlen(p + 1));
                in_keymap = ieq(name.c_str(), "KeyMap");
                continue;
            }
            const char* eq = std::strchr(p, '=');
            if (!in_keymap || !eq) continue;
            const std::string key = text_trim(std::string(p, size_t(eq - p)), " \t\r\n");
            std::string value = text_trim(eq + 1, " \t\r\n").substr(0, 255);
            int a = -1;
            for (int i = 0; i < HOST_KEYMAP_ACTIONS; ++i)
                if (ieq(key.c_str(), kActions[i].key)) a = i;
            if (a < 0) continue;
            HostKeymapAction& act = actions[a];
            // A repeated key replaces the chords of the earlier line instead of adding to them.
            act.count = 0;
            size_t pos = 0;
            while (pos <= value.size()) {
                // The last item has no comma, so its end is clamped to the length; pos then
                // becomes size + 1 and ends the loop.
                const size_t comma = std::min(value.find(',', pos), value.size());
                const std::string item = text_trim(value.substr(pos, comma - pos), " \t\r\n");
                pos = comma + 1;
                if (item.empty() || ieq(item.c_str(), "(unbound)") || ieq(item.c_str(), "None")) continue;
                HostKeymapChord c;
                // Unknown keys are skipped, and valid chords beyond HOST_KEYMAP_CHORDS are
                // dropped.
                if (parse_chord(item, c) && act.count < HOST_KEYMAP_CHORDS) act.chords[act.count++] = c;
            }
            // A line that yields no chord, such as "None" or an empty value, switches the action
            // off and keeps its defaults from coming back.
            act.unbound = act.count == 0;
        }
        std::fclose(f);
    }
    for (int i = 0; i < HOST_KEYMAP_ACTIONS; ++i) {
        HostKeymapAction& act = actions[i];
        if (act.count || act.unbound) continue;
        for (int c = 0; c < kActions[i].count; ++c) act.chords[c] = kActions[i].defaults[c];
        act.count = kActions[i].count;
    }
}

// Gives one-character punctuation names a word, pairing shifted and unshifted symbols of a US
// layout. Without it, "[" (code 91) would fall outside the label's 32 to 90 range and show as "?".
const char* punct_word(const char* name) {
    if (!name || !name[0] || name[1]) return nullptr;
    switch (name[0]) {
    case '\'':
    case '"': return "APOS";
    case '+': return "PLUS";
    case ',':
    case '<': return "COMMA";
    case '-':
    case '_': return "MINUS";
    case '.':
    case '>': return "DOT";
    case '/':
    case '?': return "SLASH";
    case ':':
    case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[':
    case '{': return "LBRK";
    case '\\':
    case '|': return "BSLH";
    case ']':
    case '}': return "RBRK";
    case '`':
    case '~': return "GRAVE";
    default: return nullptr;
    }
}

}  // namespace

extern "C" {

// A null on either side counts as different, even when both are null.
int ieq(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Points at the live table, which a later host_keymap_load rewrites in place.
const HostKeymapAction* host_keymap_actions(void) { return s_actions; }

void host_keymap_load(const char* path) { load_actions(s_actions, path); }

// Keycode or scancode may match, but the modifiers must be equal after reduce. That keeps plain F
// (performance display) apart from Ctrl+F (full screen).
int host_keymap_match_event(int action, int32_t keycode, int32_t scancode, uint32_t mod_state) {
    if (!action_ok(action)) return 0;
    const HostKeymapAction& a = s_actions[action];
    for (int i = 0; i < a.count; ++i) {
        const HostKeymapChord& c = a.chords[i];
        const bool key_match = c.key == keycode || (scancode > 0 && c.scancode == scancode);
        if (key_match && reduce(uint32_t(c.mods)) == reduce(mod_state)) return 1;
    }
    return 0;
}

int host_keymap_match(int action, int32_t keycode, uint32_t mod_state) {
    // Scancode 0 switches the scancode comparison off.
    return host_keymap_match_event(action, keycode, 0, mod_state);
}

// Tests held keys; keys is indexed by scancode and must have 512 entries, as SDL's keyboard state
// does. A chord without a scancode never counts as held.
int host_keymap_down(int action, const uint8_t* keys, uint32_t mod_state) {
    if (!action_ok(action) || !keys) return 0;
    const HostKeymapAction& a = s_actions[action];
    for (int i = 0; i < a.count; ++i) {
        const HostKeymapChord& c = a.chords[i];
        if (c.scancode >= 1 && c.scancode <= 511 && keys[c.scancode] && reduce(uint32_t(c.mods)) == reduce(mod_state))
            return 1;
    }
    return 0;
}

// Describes the first chord only, cut to fit buf and NUL-terminated. An unbound action or a bad
// number gives empty text.
const char* host_keymap_label(int action, char* buf, size_t size) {
    if (!buf || size == 0) return "";
    buf[0] = 0;
    if (!action_ok(action)) return buf;
    const HostKeymapAction& a = s_actions[action];
    std::string label;
    if (a.count == 0) {
        // Every row has a default, so no chords without the unbound mark means the keymap has not
        // been loaded yet.
        if (!a.unbound && action == 6) label = "F7";
        if (!a.unbound && action == 5) label = "F8";
    } else {
        const HostKeymapChord& c = a.chords[0];
        if (c.mods & HOST_KMOD_CTRL) label += "Ctrl+";
        if (c.mods & HOST_KMOD_ALT) label += "Alt+";
        if (c.mods & HOST_KMOD_SHIFT) label += "Shift+";
        const char* name = SDL_GetKeyName(SDL_Keycode(c.key));
        std::string key = punct_word(name) ? punct_word(name) : (name && *name ? name : "?");
        for (char& ch : key) {
            const unsigned char u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(ch)));
            // Each byte outside 32 to 90 becomes "?", so a non-ASCII key name shows one mark per
            // byte.
            ch = (u >= 32 && u <= 90) ? char(u) : '?';
        }
        label += key;
    }
    std::snprintf(buf, size, "%s", label.c_str());
    return buf;
}

// Fills table, indexed by scancode, with the label of the action a bare key triggers. The labels
// are static text and need no freeing.
void host_keymap_shortcut_names(const char* path, const char** table, size_t entries) {
    if (!table) return;
    HostKeymapAction priv[HOST_KEYMAP_ACTIONS];
    load_actions(priv, path);
    for (size_t i = 0; i < entries; ++i) table[i] = nullptr;
    for (int a = 0; a < HOST_KEYMAP_ACTIONS; ++a)
        for (int c = 0; c < priv[a].count; ++c) {
            const HostKeymapChord& ch = priv[a].chords[c];
            // Chords with modifiers are left out: by default entry 9 (F) reads "Performance
            // display", not "Fullscreen".
            if (ch.mods) continue;
            const int32_t sc = ch.scancode ? ch.scancode : int32_t(SDL_GetScancodeFromKey(SDL_Keycode(ch.key)));
            // When two actions share a key, the lower-numbered one keeps the entry.
            if (sc > 0 && size_t(sc) < entries && !table[sc]) table[sc] = kActions[a].label;
        }
}

}  // extern "C"
