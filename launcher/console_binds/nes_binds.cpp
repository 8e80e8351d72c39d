/*
 * Keeps one in-memory copy of key bindings, Zapper switches and camera keys, filled from an INI
 * file and served to the get and set functions. load puts the defaults in place and then lays the
 * file's values over them; a missing file is created from a template. Getters call ensure first,
 * so the first call reads the file even without an init, and later calls answer from memory.
 * Setters change the memory and write the keys they touched. The copy is shared by all paths: once
 * loaded, init is what reads a file again.
 */
#include "launcher/console_binds/nes_binds.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "common/text.h"
#include "launcher/console_binds/text_lines.h"
#include "launcher/settings/launcher_ini.h"
#include "vantro_atomic_file.h"
#include "common/log.h"

namespace {

constexpr int kPlayers = 4, kButtons = 8, kCamera = 12;
const char* const kButtonNames[kButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// SDL scancodes in the order of kButtonNames, for the first two players; players 3 and 4 start
// unbound with 0. A new button needs its name and default at the same index.
const int kDefaultKeys[2][kButtons] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
const char* const kCameraNames[kCamera] = {"look_up",        "look_down",     "look_left", "look_right",
                                           "roll_left",      "roll_right",    "zoom_in",   "zoom_out",
                                           "sprite_smaller", "sprite_larger", "reset",     "toggle"};
const int kCameraDefaults[kCamera] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

int s_keys[kPlayers][kButtons];
int s_camera[kCamera];
// Marks camera keys that the file assigned, even to an unknown or unbound name, so that load adds
// the absent ones and leaves a deliberate "None" alone.
bool s_camera_from_file[kCamera];
int s_mouse = 1, s_crosshair = 1;
bool s_loaded = false;

// Gives "None" for 0, for a code outside SDL's table and for a code SDL has no name for. Reading
// "None" back gives 0, so an unbound key survives a save and a load.
std::string key_name(int sc) {
    const char* n = sc > 0 && sc < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(sc)) : "";
    return n && *n ? n : "None";
}

bool write_key(const char* path, const std::string& section, const char* key, const std::string& value) {
    if (launcher_ini_kv_write(path, section.c_str(), key, value.c_str())) return true;
    PSX_E(LAUNCHER, "cannot save %s in [%s] of %s\n", key, section.c_str(), path);
    return false;
}

// Writes the current values, so load must have set the defaults before it calls this. The gamepad
// sections are fixed text: load knows no such section and skips their lines.
void write_template(const char* path) {
    std::string t =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
    // Indices into kButtonNames that set the order in the file: a, b, select, start, then up,
    // down, left, right.
    static const int kOrder[kButtons] = {4, 5, 7, 6, 0, 1, 2, 3};
    for (int p = 0; p < 2; ++p) {
        t += "[player" + std::to_string(p + 1) + "]\n";
        for (int b : kOrder) t += std::string(kButtonNames[b]) + " = " + key_name(s_keys[p][b]) + "\n";
        t += "\n";
    }
    t += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    t += std::string("mouse = ") + (s_mouse ? "true" : "false") + "\n";
    t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    t += std::string("crosshair = ") + (s_crosshair ? "true" : "false") + "\n\n";
    t += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int c = 0; c < kCamera; ++c) t += std::string(kCameraNames[c]) + " = " + key_name(s_camera[c]) + "\n";
    t += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
    for (int g = 1; g <= 2; ++g)
        t += "[gamepad" + std::to_string(g) +
            "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
            "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";
    // Create mode: a file another process made meanwhile is not replaced.
    if (!vantro_atomic_file_create(path, t.data(), t.size())) PSX_E(LAUNCHER, "cannot create %s\n", path);
}

// Starts from the defaults on each run, so a second init does not keep values from the file read
// before. When a key appears twice, the later line wins.
void load(const char* path) {
    for (int p = 0; p < kPlayers; ++p)
        for (int b = 0; b < kButtons; ++b) s_keys[p][b] = p < 2 ? kDefaultKeys[p][b] : 0;
    for (int c = 0; c < kCamera; ++c) {
        s_camera[c] = kCameraDefaults[c];
        s_camera_from_file[c] = false;
    }
    s_mouse = s_crosshair = 1;
    // Set before the file is touched, so a null path or a failed read leaves the defaults in force
    // and ensure does not try again on each call.
    s_loaded = true;
    if (!path || !*path) return;
    TextLines f;
    std::string err;
    // On a failed read nothing is written, neither the template nor the camera keys, so a file
    // that could not be understood stays as it is.
    if (!text_lines_read(path, &f, &err)) {
        PSX_I(LAUNCHER, "%s\n", err.c_str());
        return;
    }
    if (!f.exists) {
        write_template(path);
        return;
    }
    enum { kNone, kPlayer, kZapper, kCam } kind = kNone;
    int player = 0;
    for (const std::string& raw : f.text) {
        const std::string line = text_trim_line(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // For "[player2]" find gives 8, so 7 characters from offset 1 make "player2". Without
            // a "]" the count is huge and substr takes the rest of the line.
            const std::string name = line.substr(1, line.find(']') - 1);
            // An unknown section must clear the kind, or its lines would be taken as keys of the
            // section before it.
            kind = kNone;
            for (int p = 0; p < kPlayers; ++p)
                if (name == "player" + std::to_string(p + 1)) kind = kPlayer, player = p;
            if (name == "zapper") kind = kZapper;
            if (name == "camera") kind = kCam;
            continue;
        }
        // Splits at the first "=", so a line such as "zoom_in = =" still yields "=" as the key
        // name.
        size_t eq = line.find('=');
        if (kind == kNone || eq == std::string::npos) continue;
        const std::string key = text_lower(text_trim_line(line.substr(0, eq)));
        const std::string value = text_trim_line(line.substr(eq + 1));
        if (kind == kZapper) {
            const std::string v = text_lower(value.substr(0, 15));
            // Any other value, an empty one included, turns the switch off. A key missing from the
            // file keeps its default of 1.
            const int on = v == "1" || v == "yes" || v == "true";
            if (key == "mouse") s_mouse = on;
            if (key == "crosshair") s_crosshair = on;
        } else if (kind == kCam) {
            for (int c = 0; c < kCamera; ++c)
                if (key == kCameraNames[c])
                    s_camera[c] = vui_nes_key_from_name(value.c_str()), s_camera_from_file[c] = true;
        } else {
            for (int b = 0; b < kButtons; ++b)
                if (key == kButtonNames[b]) s_keys[player][b] = vui_nes_key_from_name(value.c_str());
        }
    }
    // An older file gains the camera keys the runner now reads.
    for (int c = 0; c < kCamera; ++c)
        if (!s_camera_from_file[c]) write_key(path, "camera", kCameraNames[c], key_name(s_camera[c]));
}

void ensure(const char* path) {
    if (!s_loaded) load(path);
}

}  // namespace

// SDL's own names are tried before the aliases. "lshift" is no SDL name, so it falls through to
// the table and gives 225; a name found in neither place gives 0, which the rest of this code
// treats as unbound.
int vui_nes_key_from_name(const char* name) {
    if (!name || !*name) return 0;
    int sc = SDL_GetScancodeFromName(name);
    if (sc > 0) return sc;
    const std::string l = text_lower(std::string(name).substr(0, 31));
    static const struct {
        const char* n;
        int sc;
    } kAliases[] = {{"enter", 40},     {"return", 40},  {"tab", 43},    {"space", 44},
                    {"lshift", 225},   {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},
                    {"backslash", 49}, {"esc", 41},     {"escape", 41}, {"backspace", 42}};
    for (const auto& a : kAliases)
        if (l == a.n) return a.sc;
    return 0;
}

void vui_nes_binds_init(const char* path) { load(path); }

int vui_nes_binds_get(const char* path, int player, int button) {
    ensure(path);
    return player >= 0 && player < kPlayers && button >= 0 && button < kButtons ? s_keys[player][button] : 0;
}

// An argument out of range changes nothing and still returns 1. When the write fails the result is
// 0, but the new key stays in memory and getters return it.
int vui_nes_binds_set(const char* path, int player, int button, int scancode) {
    ensure(path);
    if (player < 0 || player >= kPlayers || button < 0 || button >= kButtons || scancode < 0 || scancode >= 512)
        return 1;
    s_keys[player][button] = scancode;
    return write_key(path, "player" + std::to_string(player + 1), kButtonNames[button], key_name(scancode)) ? 1 : 0;
}

int vui_nes_binds_default(int player, int button) {
    return player >= 0 && player < 2 && button >= 0 && button < kButtons ? kDefaultKeys[player][button] : 0;
}

// Players 3 and 4 have no defaults, so a reset unbinds their buttons and writes "None" for each.
int vui_nes_binds_reset(const char* path, int player) {
    ensure(path);
    if (player < 0 || player >= kPlayers) return 1;
    bool ok = true;
    for (int b = 0; b < kButtons; ++b) {
        s_keys[player][b] = vui_nes_binds_default(player, b);
        // &= does not short-circuit, so a failed write does not stop the remaining buttons from
        // being reset and tried.
        ok &= write_key(path, "player" + std::to_string(player + 1), kButtonNames[b], key_name(s_keys[player][b]));
    }
    return ok ? 1 : 0;
}

void vui_nes_zapper_get(const char* path, int* mouse, int* crosshair) {
    ensure(path);
    if (mouse) *mouse = s_mouse;
    if (crosshair) *crosshair = s_crosshair;
}

void vui_nes_zapper_set(const char* path, int mouse, int crosshair) {
    s_mouse = mouse ? 1 : 0;
    s_crosshair = crosshair ? 1 : 0;
    write_key(path, "zapper", "mouse", s_mouse ? "true" : "false");
    write_key(path, "zapper", "crosshair", s_crosshair ? "true" : "false");
}

int vui_nes_camera_bind_get(const char* path, int index) {
    ensure(path);
    return index >= 0 && index < kCamera ? s_camera[index] : 0;
}

void vui_nes_camera_bind_set(const char* path, int index, int scancode) {
    ensure(path);
    if (index < 0 || index >= kCamera || scancode < 0 || scancode >= 512) return;
    s_camera[index] = scancode;
    write_key(path, "camera", kCameraNames[index], key_name(scancode));
}

// Resets and writes the camera keys one by one; a failed write is logged by write_key and the loop
// goes on.
void vui_nes_camera_bind_reset(const char* path) {
    ensure(path);
    for (int c = 0; c < kCamera; ++c) {
        s_camera[c] = kCameraDefaults[c];
        write_key(path, "camera", kCameraNames[c], key_name(s_camera[c]));
    }
}
