#include "launcher/console_binds/n64_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/console_binds/text_lines.h"
#include "common/log.h"

namespace {

constexpr int kInputs = 18;
const char* const kInputNames[kInputs] = {
    "A", "B",    "Z",      "START",  "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",
    "R", "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP",  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
const char* const kDevices[2] = {"kb", "pad"};
const char* const kFields[8] = {"none", "key:", "button:", "axis+:", "axis-:", "joybtn:", "joyaxis+:", "joyaxis-:"};

struct Bind {
    int kind, code;
};
// [device][input][slot]
const Bind kDefaults[2][kInputs][2] = {{{{1, 27}, {0, -1}},
                                        {{1, 29}, {0, -1}},
                                        {{1, 225}, {1, 44}},
                                        {{1, 40}, {1, 88}},
                                        {{1, 82}, {0, -1}},
                                        {{1, 81}, {0, -1}},
                                        {{1, 80}, {0, -1}},
                                        {{1, 79}, {0, -1}},
                                        {{1, 20}, {0, -1}},
                                        {{1, 8}, {0, -1}},
                                        {{1, 12}, {0, -1}},
                                        {{1, 14}, {0, -1}},
                                        {{1, 13}, {0, -1}},
                                        {{1, 15}, {0, -1}},
                                        {{1, 26}, {0, -1}},
                                        {{1, 22}, {0, -1}},
                                        {{1, 4}, {0, -1}},
                                        {{1, 7}, {0, -1}}},
                                       {{{2, 0}, {0, -1}},
                                        {{2, 1}, {0, -1}},
                                        {{3, 4}, {3, 5}},
                                        {{2, 6}, {0, -1}},
                                        {{2, 11}, {0, -1}},
                                        {{2, 12}, {0, -1}},
                                        {{2, 13}, {0, -1}},
                                        {{2, 14}, {0, -1}},
                                        {{2, 9}, {0, -1}},
                                        {{2, 10}, {0, -1}},
                                        {{4, 3}, {0, -1}},
                                        {{3, 3}, {0, -1}},
                                        {{4, 2}, {0, -1}},
                                        {{3, 2}, {0, -1}},
                                        {{4, 1}, {0, -1}},
                                        {{3, 1}, {0, -1}},
                                        {{4, 0}, {0, -1}},
                                        {{3, 0}, {0, -1}}}};

const char kHeader[] =
    "# N64 runner input bindings\n"
    "# Format: device.INPUT.slot=field (slot 0 primary, 1 alternate; no spaces)\n"
    "# Devices: kb (keyboard), pad (all gamepads)\n"
    "# Fields: key:<scancode>, button:<n>, axis+:<n>, axis-:<n>, none\n";

Bind s_binds[2][kInputs][2];
bool s_loaded = false;
std::string s_path;

const char* path_or_default(const char* path) { return path && *path ? path : "input.cfg"; }
bool valid(int d, int i, int s) { return d >= 0 && d < 2 && i >= 0 && i < kInputs && s >= 0 && s < 2; }

std::string field(const Bind& b) {
    if (b.kind < 1 || b.kind > 7) return "none";
    return kFields[b.kind] + std::to_string(b.code);
}

// Parses "dev.INPUT.idx=field"; false for any other line.
bool parse(const std::string& line, int* d, int* in, int* slot, Bind* b) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string lhs = line.substr(0, eq), rhs = line.substr(eq + 1);
    size_t d1 = lhs.find('.'), d2 = lhs.rfind('.');
    if (d1 == std::string::npos || d1 == d2) return false;
    const std::string dev = lhs.substr(0, d1), name = lhs.substr(d1 + 1, d2 - d1 - 1), idx = lhs.substr(d2 + 1);
    *d = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
    *in = -1;
    for (int i = 0; i < kInputs; ++i)
        if (name == kInputNames[i]) *in = i;
    if (idx != "0" && idx != "1") return false;
    *slot = idx[0] - '0';
    if (*d < 0 || *in < 0) return false;
    if (rhs == "none") {
        *b = {0, -1};
        return true;
    }
    size_t colon = rhs.find(':');
    if (colon == std::string::npos) return false;
    const std::string k = rhs.substr(0, colon + 1);
    b->kind = 0;
    for (int n = 1; n < 8; ++n)
        if (k == kFields[n]) b->kind = n;
    if (!b->kind) return false;
    char* end = nullptr;
    long code = std::strtol(rhs.c_str() + colon + 1, &end, 10);
    if (end == rhs.c_str() + colon + 1 || *end) return false;
    b->code = int(code);
    return true;
}

void load(const char* path) {
    std::memcpy(s_binds, kDefaults, sizeof s_binds);
    s_loaded = true;
    s_path = path_or_default(path);
    TextLines f;
    std::string err;
    if (!text_lines_read(s_path.c_str(), &f, &err)) PSX_I(LAUNCHER, "%s\n", err.c_str());
    for (const std::string& line : f.text) {
        if (line.empty() || line[0] == '#') continue;
        int d, in, slot;
        Bind b;
        if (!parse(line, &d, &in, &slot, &b)) continue;
        s_binds[d][in][slot] = b;
        if (slot == 0) s_binds[d][in][1] = {0, -1};
    }
}

void ensure(const char* path) {
    if (!s_loaded || s_path != path_or_default(path)) load(path);
}

// Replaces the binding lines in place and keeps every other line. Unbound
// slots are written "none" so that unbinding survives the next start.
// False when the file could not be written.
bool save() {
    TextLines f;
    std::string err;
    if (!text_lines_read(s_path.c_str(), &f, &err)) {
        PSX_I(LAUNCHER, "%s; the N64 binds were not saved\n", err.c_str());
        return false;
    }
    const bool fresh = f.text.empty();
    if (fresh) {
        for (const char* p = kHeader; *p;) {
            const char* e = std::strchr(p, '\n');
            text_lines_append(f, std::string(p, e));
            p = e + 1;
        }
    }
    bool changed = fresh;
    for (int d = 0; d < 2; ++d)
        for (int in = 0; in < kInputs; ++in) {
            size_t primary_at = f.text.size();
            for (int slot = 0; slot < 2; ++slot) {
                const Bind& b = s_binds[d][in][slot];
                const std::string line =
                    std::string(kDevices[d]) + "." + kInputNames[in] + "." + char('0' + slot) + "=" + field(b);
                size_t at = 0;
                int pd, pin, ps;
                Bind pb;
                for (; at < f.text.size(); ++at)
                    if (parse(f.text[at], &pd, &pin, &ps, &pb) && pd == d && pin == in && ps == slot) break;
                // An alternate above its primary would be cleared by the reader.
                if (at < f.text.size() && slot == 1 && primary_at < f.text.size() && at < primary_at) {
                    f.text.erase(f.text.begin() + long(at));
                    f.eol.erase(f.eol.begin() + long(at));
                    --primary_at;
                    text_lines_insert(f, primary_at + 1, line);
                    changed = true;
                } else if (at < f.text.size()) {
                    changed |= f.text[at] != line;
                    f.text[at] = line;
                } else if (slot == 1 && primary_at < f.text.size()) {
                    text_lines_insert(f, primary_at + 1, line);
                    changed = true;
                } else {
                    text_lines_append(f, line);
                    at = f.text.size() - 1;
                    changed = true;
                }
                if (slot == 0) primary_at = at;
            }
        }
    return !changed || text_lines_write(s_path.c_str(), f);
}

}  // namespace

void vui_n64_binds_init(const char* path) { load(path); }

void vui_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* code) {
    if (kind) *kind = 0;
    if (code) *code = -1;
    ensure(path);
    if (!valid(device, input, slot)) return;
    if (kind) *kind = s_binds[device][input][slot].kind;
    if (code) *code = s_binds[device][input][slot].code;
}

int vui_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code) {
    ensure(path);
    if (!valid(device, input, slot)) return 1;
    s_binds[device][input][slot] = kind >= 1 && kind <= 7 ? Bind{kind, code} : Bind{0, -1};
    return save() ? 1 : 0;
}

void vui_n64_binds_default(int device, int input, int slot, int* kind, int* code) {
    Bind b = valid(device, input, slot) ? kDefaults[device][input][slot] : Bind{0, -1};
    if (kind) *kind = b.kind;
    if (code) *code = b.code;
}

int vui_n64_binds_reset_device(const char* path, int device) {
    ensure(path);
    if (device < 0 || device > 1) return 1;
    std::memcpy(s_binds[device], kDefaults[device], sizeof s_binds[device]);
    return save() ? 1 : 0;
}

void vui_n64_binds_label(int kind, int code, char* out, int size) {
    if (!out || size <= 0) return;
    static const char* const kButtons[15] = {"A",     "B",        "X",          "Y",          "Back",
                                             "Guide", "Start",    "L3",         "R3",         "LB",
                                             "RB",    "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const kPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    std::string t;
    switch (kind) {
    case 1: {
        const char* n = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(code)) : "";
        t = n && *n ? n : "Key " + std::to_string(code);
        break;
    }
    case 2: t = code >= 0 && code < 15 ? kButtons[code] : "Button"; break;
    case 3: t = code >= 0 && code < 6 ? kPlus[code] : "Axis+"; break;
    case 4: t = code >= 0 && code < 6 ? kMinus[code] : "Axis-"; break;
    case 5: t = "Btn " + std::to_string(code); break;
    case 6: t = "Axis " + std::to_string(code) + "+"; break;
    case 7: t = "Axis " + std::to_string(code) + "-"; break;
    default: t = "\xE2\x80\x94"; break;
    }
    std::snprintf(out, size_t(size), "%s", t.c_str());
}
