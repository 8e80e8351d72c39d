#include "launcher/console_binds/gb_binds.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/console_binds/text_lines.h"
#include "common/log.h"

namespace {

constexpr int kButtons = 8;
const char* const kNames[kButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int kDefaults[kButtons][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int s_keys[kButtons][2];
bool s_loaded = false;

std::string key_text(int b, int s) { return std::string("keyboard.") + kNames[b] + "." + char('0' + s); }

// "key:N" gives N, "none" gives 0, anything else -1 (leave the slot alone).
int parse_value(const std::string& v) {
    if (v == "none") return 0;
    if (v.rfind("key:", 0) != 0) return -1;
    char* end = nullptr;
    long n = std::strtol(v.c_str() + 4, &end, 10);
    if (end == v.c_str() + 4 || n < 0 || n >= 512) return -1;
    return int(n);
}

void take_key(int key, int b, int s) {
    if (key == 0) return;
    for (int i = 0; i < kButtons; ++i)
        for (int j = 0; j < 2; ++j)
            if ((i != b || j != s) && s_keys[i][j] == key) s_keys[i][j] = 0;
}

// A key standing in two slots stays where it is not the default: the user
// moved it there.
void repair() {
    for (int n = 0; n < kButtons * 2; ++n) {
        int key = s_keys[n / 2][n % 2];
        if (!key) continue;
        int keeper = -1, count = 0;
        for (int m = 0; m < kButtons * 2; ++m)
            if (s_keys[m / 2][m % 2] == key) {
                ++count;
                if (keeper < 0 && kDefaults[m / 2][m % 2] != key) keeper = m;
            }
        if (count < 2) continue;
        if (keeper < 0) keeper = n;
        for (int m = 0; m < kButtons * 2; ++m)
            if (m != keeper && s_keys[m / 2][m % 2] == key) s_keys[m / 2][m % 2] = 0;
    }
}

void load(const char* path) {
    for (int b = 0; b < kButtons; ++b)
        for (int s = 0; s < 2; ++s) s_keys[b][s] = kDefaults[b][s];
    s_loaded = true;
    TextLines f;
    std::string err;
    if (path && *path && !text_lines_read(path, &f, &err)) PSX_I(LAUNCHER, "%s\n", err.c_str());
    for (const std::string& raw : f.text) {
        size_t i = text_skip_blanks(raw);
        if (i >= raw.size() || raw[i] == '#' || raw[i] == ';') continue;
        size_t eq = raw.find('=', i);
        if (eq == std::string::npos) continue;
        std::string key = text_trim_line(raw.substr(i, eq - i));
        int v = parse_value(text_trim_line(raw.substr(eq + 1)));
        if (v < 0) continue;
        for (int b = 0; b < kButtons; ++b)
            for (int s = 0; s < 2; ++s)
                if (key == key_text(b, s)) s_keys[b][s] = v;
    }
    repair();
}

void ensure(const char* path) {
    if (!s_loaded) load(path);
}

// False when the file could not be written; with no file the change stays in memory.
bool rewrite(const char* path) {
    if (!path || !*path) return true;
    TextLines f;
    std::string err;
    if (!text_lines_read(path, &f, &err)) {
        PSX_I(LAUNCHER, "%s; the Game Boy keys were not saved\n", err.c_str());
        return false;
    }
    for (int b = 0; b < kButtons; ++b)
        for (int s = 0; s < 2; ++s) {
            const std::string key = key_text(b, s);
            const int v = s_keys[b][s];
            const std::string line = key + (v ? "=key:" + std::to_string(v) : std::string("=none"));
            size_t at = 0;
            while (at < f.text.size() && !text_assigns(f.text[at], key)) ++at;
            if (at == f.text.size()) text_lines_append(f, line);
            else f.text[at] = line;
        }
    return text_lines_write(path, f);
}

}  // namespace

void vui_gb_binds_init(const char* path) { load(path); }

int vui_gb_binds_get_slot(const char* path, int button, int slot) {
    ensure(path);
    if (button < 0 || button >= kButtons || slot < 0 || slot > 1) return 0;
    return s_keys[button][slot];
}

int vui_gb_binds_get(const char* path, int button) { return vui_gb_binds_get_slot(path, button, 0); }

int vui_gb_binds_set_slot(const char* path, int button, int slot, int scancode) {
    if (button < 0 || button >= kButtons || slot < 0 || slot > 1 || scancode < 0 || scancode >= 512) return 1;
    ensure(path);
    take_key(scancode, button, slot);
    s_keys[button][slot] = scancode;
    return rewrite(path) ? 1 : 0;
}

int vui_gb_binds_set(const char* path, int button, int scancode) {
    return vui_gb_binds_set_slot(path, button, 0, scancode);
}

int vui_gb_binds_default(int button, int slot) {
    if (button < 0 || button >= kButtons || slot < 0 || slot > 1) return 0;
    return kDefaults[button][slot];
}

int vui_gb_binds_reset(const char* path) {
    ensure(path);
    for (int b = 0; b < kButtons; ++b)
        for (int s = 0; s < 2; ++s) s_keys[b][s] = kDefaults[b][s];
    return rewrite(path) ? 1 : 0;
}
