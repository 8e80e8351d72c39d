#include "launcher/console_binds/genesis_binds.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/console_binds/text_lines.h"
#include "common/log.h"

namespace {

constexpr int kPlayers = 6;
constexpr int kButtons = 12;
const char* const kNames[kButtons] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
const int kDefaultKeys[2][kButtons] = {{82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
                                       {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56}};
const int kDefaultPad[kButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

struct Pad {
    int kind, code, dir;
};

int s_keys[kPlayers][kButtons];
Pad s_pads[kPlayers][kButtons];
bool s_loaded = false;

bool valid(int p, int b) { return p >= 0 && p < kPlayers && b >= 0 && b < kButtons; }

void defaults_for(int p) {
    for (int b = 0; b < kButtons; ++b) {
        s_keys[p][b] = p < 2 ? kDefaultKeys[p][b] : 0;
        s_pads[p][b] = {1, kDefaultPad[b], 0};
    }
}

Pad parse_pad(const std::string& v) {
    if (v.rfind("button:", 0) == 0) return {1, std::atoi(v.c_str() + 7), 0};
    if (v.rfind("axis:", 0) == 0) {
        size_t colon = v.rfind(':');
        int dir = colon + 1 < v.size() && v[colon + 1] == '-' ? -1 : 1;
        return {2, std::atoi(v.c_str() + 5), dir};
    }
    return {0, 0, 0};
}

std::string pad_field(const Pad& p) {
    if (p.kind == 1) return "button:" + std::to_string(p.code);
    if (p.kind == 2) return "axis:" + std::to_string(p.code) + ":" + (p.dir < 0 ? "-" : "+");
    return "none";
}

std::string header(int p) { return "[input.p" + std::to_string(p + 1) + "]"; }

void load(const char* path) {
    for (int p = 0; p < kPlayers; ++p) defaults_for(p);
    s_loaded = true;
    TextLines f;
    std::string err;
    if (path && *path && !text_lines_read(path, &f, &err)) PSX_I(LAUNCHER, "%s\n", err.c_str());
    int player = -1;
    for (const std::string& raw : f.text) {
        const std::string line = text_trim_line(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[' && line.find(']') != std::string::npos) {
            player = -1;
            for (int p = 0; p < kPlayers; ++p)
                if (line.compare(0, line.find(']') + 1, header(p)) == 0) player = p;
            continue;
        }
        size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos) continue;
        const std::string key = text_trim_line(line.substr(0, eq));
        const std::string value = text_trim_line(line.substr(eq + 1));
        for (int b = 0; b < kButtons; ++b) {
            if (key == std::string("key.") + kNames[b]) {
                char* end = nullptr;
                long n = std::strtol(value.c_str(), &end, 10);
                if (end != value.c_str() && n >= 0 && n < 512) s_keys[player][b] = int(n);
            } else if (key == std::string("pad.") + kNames[b]) {
                s_pads[player][b] = parse_pad(value);
            }
        }
    }
}

void ensure(const char* path) {
    if (!s_loaded) load(path);
}

// False when the file could not be written; with no file the change stays in memory.
bool rewrite_player(const char* path, int p) {
    if (!path || !*path) return true;
    TextLines f;
    std::string err;
    if (!text_lines_read(path, &f, &err)) {
        PSX_I(LAUNCHER, "%s; the Genesis binds were not saved\n", err.c_str());
        return false;
    }
    const std::string head = header(p);
    size_t start = f.text.size(), end = f.text.size();
    bool found = false;
    for (size_t i = 0; i < f.text.size(); ++i) {
        size_t j = text_skip_blanks(f.text[i]);
        if (!found) {
            if (f.text[i].compare(j, head.size(), head) == 0) {
                found = true;
                start = i + 1;
            }
        } else if (j < f.text[i].size() && f.text[i][j] == '[') {
            end = i;
            break;
        }
    }
    std::string keys[2 * kButtons], lines[2 * kButtons];
    for (int b = 0; b < kButtons; ++b) {
        keys[b] = std::string("key.") + kNames[b];
        lines[b] = keys[b] + " = " + std::to_string(s_keys[p][b]);
        keys[kButtons + b] = std::string("pad.") + kNames[b];
        lines[kButtons + b] = keys[kButtons + b] + " = " + pad_field(s_pads[p][b]);
    }
    if (!found) {
        if (!f.text.empty() && !text_trim_line(f.text.back()).empty()) text_lines_append(f, "");
        text_lines_append(f, head);
        for (const std::string& l : lines) text_lines_append(f, l);
    } else {
        for (int n = 0; n < 2 * kButtons; ++n) {
            size_t at = start;
            while (at < end && !text_assigns(f.text[at], keys[n])) ++at;
            if (at < end) {
                f.text[at] = lines[n];
                continue;
            }
            size_t last = start;
            for (size_t i = start; i < end; ++i)
                if (!text_trim_line(f.text[i]).empty()) last = i + 1;
            text_lines_insert(f, last, lines[n]);
            ++end;
        }
    }
    return text_lines_write(path, f);
}

}  // namespace

void vui_genesis_binds_init(const char* path) { load(path); }

int vui_genesis_binds_get_key(const char* path, int player, int button) {
    ensure(path);
    return valid(player, button) ? s_keys[player][button] : 0;
}

int vui_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* code, int* direction) {
    ensure(path);
    Pad v = valid(player, button) ? s_pads[player][button] : Pad{0, 0, 0};
    if (kind) *kind = v.kind;
    if (code) *code = v.code;
    if (direction) *direction = v.dir;
    return v.dir;
}

int vui_genesis_binds_set_key(const char* path, int player, int button, int scancode) {
    ensure(path);
    if (!valid(player, button) || scancode < 0 || scancode >= 512) return 1;
    s_keys[player][button] = scancode;
    return rewrite_player(path, player) ? 1 : 0;
}

int vui_genesis_binds_set_pad(const char* path, int player, int button, int kind, int code, int direction) {
    ensure(path);
    if (!valid(player, button) || kind < 0 || kind > 2) return 1;
    s_pads[player][button] = {kind, kind ? code : 0, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
    return rewrite_player(path, player) ? 1 : 0;
}

int vui_genesis_binds_default_key(int player, int button) {
    return player >= 0 && player < 2 && button >= 0 && button < kButtons ? kDefaultKeys[player][button] : 0;
}

int vui_genesis_binds_reset(const char* path, int player) {
    ensure(path);
    if (player < 0 || player >= kPlayers) return 1;
    defaults_for(player);
    return rewrite_player(path, player) ? 1 : 0;
}
