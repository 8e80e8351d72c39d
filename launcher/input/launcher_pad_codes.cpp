/*
 * Converts pad inputs between text, SDL numbers and the integer source codes, and does the
 * arithmetic for the binding tables and the fast-forward speed. Labels turn a code into text, the
 * source parser turns a comma-separated text into codes, and the conflict test compares two codes.
 * The functions keep no state between calls; the code ranges are what ties them together, so a
 * change to one range touches the label, parser and conflict code alike.
 */
#include "launcher/input/launcher_pad_codes.h"

#include <SDL.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/input/launcher_binds.h"

// Holds each index from 0 to 23 once, so every button gets one cell.
const int kPsxGamepadBindOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                      20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

const char* settings_pad_button_label(int button) {
    const char* n = button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX
        ? SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button))
        : nullptr;
    if (!n || !*n) return "button";
    // Swaps five SDL names for the PlayStation ones; other names, such as "a" or "start", pass
    // through as SDL gives them.
    static const char* const kShort[][2] = {
        {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    for (const auto& s : kShort)
        if (!std::strcmp(n, s[0])) return s[1];
    return n;
}

int settings_pad_label(int code, char* out, size_t out_size) {
    char buf[96] = "(unbound)";
    if (code >= 1 && code <= 99) {
        std::snprintf(buf, sizeof buf, "%s", settings_pad_button_label(code - 1));
    } else if (code >= 100 && code <= 999) {
        const int axis = (code - 100) / 2;
        const char* n =
            axis < SDL_CONTROLLER_AXIS_MAX ? SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis)) : nullptr;
        // Odd codes are the positive direction: 103 is axis 1 and reads "lefty+", 102 reads
        // "lefty-".
        std::snprintf(buf, sizeof buf, "%s%c", n && *n ? n : "axis", code % 2 ? '+' : '-');
    } else if (code >= 1000) {
        const unsigned bits = unsigned(code - 1000);
        std::string joined;
        // Code 1080 carries 80, bits 4 and 6, and reads "select + start". Code 1000 has no bits
        // and stays "(unbound)".
        for (int b = 0; b < 32; ++b)
            if (bits & (1u << b)) {
                if (!joined.empty()) joined += " + ";
                joined += settings_pad_button_label(b);
            }
        if (!joined.empty()) std::snprintf(buf, sizeof buf, "%s", joined.c_str());
    }
    if (!out || out_size == 0) return 0;
    const int n = std::snprintf(out, out_size, "%s", buf);
    // snprintf returns the length it wanted, so a cut text reports out_size - 1, the length really
    // written.
    return n < 0 ? 0 : (size_t(n) < out_size ? n : int(out_size - 1));
}

const char* settings_key_label(int code) { return code <= 0 ? "(unbound)" : scancode_label(code); }

namespace {
// The right side holds SDL's own names; the stick entries also carry the direction.
const char* const kAlias[][2] = {
    {"view", "back"},       {"select", "back"},      {"menu", "start"},        {"lb", "leftshoulder"},
    {"l1", "leftshoulder"}, {"rb", "rightshoulder"}, {"r1", "rightshoulder"},  {"lt", "lefttrigger"},
    {"l2", "lefttrigger"},  {"rt", "righttrigger"},  {"r2", "righttrigger"},   {"dpadup", "dpup"},
    {"dpaddown", "dpdown"}, {"dpadleft", "dpleft"},  {"dpadright", "dpright"}, {"lsright", "leftx+"},
    {"lsleft", "leftx-"},   {"lsdown", "lefty+"},    {"lsup", "lefty-"},       {"rsright", "rightx+"},
    {"rsleft", "rightx-"},  {"rsdown", "righty+"},   {"rsup", "righty-"},
};
}  // namespace

// "lsup, dpadup" gives 102 and 12: the first becomes "lefty-", axis 1 negative, the second "dpup",
// button 11 plus 1. Blank and unknown entries are skipped without taking a place in codes.
int psx_pad_sources(const char* text, int* codes, int cap) {
    int n = 0;
    for (const char* p = text ? text : ""; *p && n < cap;) {
        const char* comma = std::strchr(p, ',');
        std::string tok(p, comma ? size_t(comma - p) : std::strlen(p));
        p = comma ? comma + 1 : p + tok.size();
        const size_t a = tok.find_first_not_of(" \t"), b = tok.find_last_not_of(" \t");
        if (a == std::string::npos) continue;
        tok = tok.substr(a, b - a + 1);
        // An axis without a sign counts as positive, so "l2" becomes "lefttrigger" and gives 109.
        char sign = '+';
        if (tok.back() == '+' || tok.back() == '-') sign = tok.back(), tok.pop_back();
        for (const auto& al : kAlias)
            if (!strcasecmp(tok.c_str(), al[0])) {
                tok = al[1];
                // The alias's own direction replaces any sign that was typed.
                if (tok.back() == '+' || tok.back() == '-') sign = tok.back(), tok.pop_back();
                break;
            }
        const SDL_GameControllerButton btn = SDL_GameControllerGetButtonFromString(tok.c_str());
        if (btn != SDL_CONTROLLER_BUTTON_INVALID) {
            codes[n++] = int(btn) + 1;
            continue;
        }
        const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(tok.c_str());
        if (axis != SDL_CONTROLLER_AXIS_INVALID) codes[n++] = 100 + 2 * int(axis) + (sign == '+');
    }
    return n;
}

bool psx_pad_code_conflicts(int k, int s, bool direct_shortcut) {
    if (s == 0) return false;
    if (k == s) return true;
    // Code 5, the Select button, collides with every single-input shortcut that is not direct,
    // whatever input that shortcut uses.
    if (s < 1000) return k == SDL_CONTROLLER_BUTTON_BACK + 1 && !direct_shortcut;
    // A button collides with a chord that contains it: for chord 1080, codes 5 and 7 do. Axis
    // codes lie outside 1 to 32 and never match here.
    return k >= 1 && k <= 32 && ((unsigned(s - 1000) >> (k - 1)) & 1u);
}

int psx_bind_columns(float avail, float label_width, bool keyboard) {
    const float cell = keyboard ? label_width + 164 + 6 + 16 : label_width + 120 + 16;
    // With 700 to fill and a label of 90, a pad cell takes 226 and three fit; a keyboard cell
    // takes 276 and two fit.
    int c = cell > 0 ? int(avail / cell) : 1;
    return c < 1 ? 1 : (c > 3 ? 3 : c);
}

int psx_bind_cell_button(int row, int column, int columns) {
    const int rows = 24 / (columns < 1 ? 1 : (columns > 3 ? 3 : columns));
    // Cells fill downwards: with three columns there are eight rows, so row 2 of column 1 is place
    // 10, which holds button 7.
    const int at = row + column * rows;
    return at >= 0 && at < 24 ? kPsxGamepadBindOrder[at] : -1;
}

int fast_forward_numerator(double speed, int scale, int minimum, int maximum) {
    if (scale <= 0) return minimum;
    // A speed that is not a number or is infinite gives -1, which the caller must not store.
    if (!std::isfinite(speed)) return -1;
    const double lo = double(minimum) / scale, hi = double(maximum) / scale;
    // Clamped before scaling, so the product stays within minimum and maximum. Speed 1.5 at scale
    // 4 with limits 4 and 32 gives 6.
    speed = speed < lo ? lo : (speed > hi ? hi : speed);
    return int(std::lround(speed * scale));
}
