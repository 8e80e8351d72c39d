// Built-in palettes, theme_game.ini colour overrides and the assets folder.
#include "launcher/look/launcher_theme.h"
#include "platform/plat_file.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/text.h"
#include "common/log.h"

namespace {

// The names accepted in the ini file. A name's position is at once its place among the theme's
// colours and its bit in the override mask, so the order here must match the fields of
// LauncherTheme from background on.
const char* const kColourNames[LAUNCHER_THEME_COLOURS] = {
    "background", "background2", "panel",      "panel_hovered", "control", "control_hovered",
    "border",     "accent",      "accent_dim", "accent_text",   "accent2", "text",
    "text_muted", "good",        "warn",       "focus_ring"};

// Counts on from background as if the colours were an array, so they must lie in LauncherTheme
// without a gap or another field between them.
LauncherColor* colour_at(LauncherTheme* t, int i) { return &t->background + i; }

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#RRGGBB" or "#RRGGBBAA"; false for anything else.
bool parse_hex_colour(const std::string& v, LauncherColor* out) {
    if ((v.size() != 7 && v.size() != 9) || v[0] != '#') return false;
    // Alpha starts at 1, so a six-digit colour is opaque.
    float c[4] = {0, 0, 0, 1};
    // i moves over digit pairs: "#2E7DFF" gives 46, 125 and 255, stored as about 0.18, 0.49 and 1.
    // With nine characters a fourth round fills alpha.
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        int hi = hexval(v[i + 1]), lo = hexval(v[i + 2]);
        if (hi < 0 || lo < 0) return false;
        c[i / 2] = float(hi * 16 + lo) / 255.0f;
    }
    *out = {c[0], c[1], c[2], c[3]};
    return true;
}

// For the built-in colours. A malformed string yields opaque black, because the parser writes its
// result only on success.
LauncherColor hex(const char* v) {
    LauncherColor c{0, 0, 0, 1};
    parse_hex_colour(v, &c);
    return c;
}

// One palette: the fifteen colours that differ, the radius, backdrop and scanlines.
struct Palette {
    const char* c[14];  // background .. text_muted, then focus_ring
    float radius_large;
    int backdrop, scanlines;
};

// Overwrites the whole theme, so anything set earlier, overrides included, is lost and must be
// applied afterwards.
void fill(LauncherTheme* t, const Palette& p) {
    *t = LauncherTheme{};
    // Entries 0 to 12 land on the same theme index. The last entry does not: c[13] is the focus
    // ring, at theme index 15, since good and warn sit at 13 and 14 and are shared by all
    // palettes.
    for (int i = 0; i < 13; ++i) *colour_at(t, i) = hex(p.c[i]);
    t->good = hex("#46E39B");
    t->warn = hex("#F5B23C");
    t->focus_ring = hex(p.c[13]);
    // Black at 46/255, about 18% opaque. It has no name in kColourNames, so the ini file cannot
    // change it.
    t->shadow = hex("#0000002E");
    t->space_xs = 4, t->space_s = 8, t->space_m = 16, t->space_l = 24;
    t->radius_small = 6, t->radius_large = p.radius_large;
    t->row_height = 44, t->font_size = 18, t->outline_width = 2.5f;
    t->backdrop = p.backdrop, t->scanlines = p.scanlines;
}

// background, background2, panel, panel_hovered, control, control_hovered, border, accent,
// accent_dim, accent_text, accent2, text, text_muted, focus_ring
const Palette kPsx = {{"#0A0C14", "#10141F", "#121826", "#1C2740", "#161D2E", "#212D45", "#283248", "#2E7DFF",
                       "#1A5AD6", "#FFFFFF", "#2E7DFF", "#E8ECF5", "#7E8AA3", "#38E1E6"},
                      14,
                      0,
                      0};
// Used when the console id is null or matches nothing in palette_for.
const Palette kDefault = {{"#0A0D16", "#121725", "#141A28", "#202A3E", "#1B2335", "#253047", "#2B3550", "#9A5CFF",
                           "#6E3FCF", "#FFFFFF", "#9A5CFF", "#ECEEF6", "#8790A8", "#38E1E6"},
                          14,
                          0,
                          1};
// Eight-digit entries are translucent: the panel's last pair F0 is 240/255, about 94% opaque.
const Palette kPs2 = {{"#030713", "#061736", "#060E1DF0", "#0A172EF7", "#0E1B30", "#14294A", "#294D7DB8", "#4294FF",
                       "#1F52B2", "#FFFFFF", "#2E7DFF", "#F0F5FF", "#A8C2E5", "#38E1E6"},
                      14,
                      1,
                      0};
const Palette kPsp = {{"#060B16", "#1C334D", "#1F3045B8", "#30475ED9", "#33475CD1", "#455E75F2", "#A6D1F247", "#B8E5FF",
                       "#5299C4", "#09141F", "#B8E5FF", "#ECEEF6", "#8790A8", "#A6EBFF"},
                      16,
                      2,
                      0};
const Palette kGameCube = {{"#0A0715", "#1C1234", "#130F21BD", "#231A3BF0", "#251B3EEB", "#392A57F2", "#8F75C74F",
                            "#B5A1FF", "#6B54BF", "#120A24", "#78C4D9", "#ECEEF6", "#8790A8", "#B5A1FF"},
                           14,
                           2,
                           0};
const Palette kSaturn = {{"#080D1B", "#141C38", "#11172A", "#1E2741", "#182035", "#25314E", "#344368", "#65B3FF",
                          "#387BDE", "#051225", "#BEA9FF", "#ECF2FB", "#9CABC9", "#BEA9FF"},
                         14,
                         0,
                         0};
const Palette kDreamcast = {{"#0E1014", "#25282E", "#1D2128E8", "#30363EF5", "#323740F2", "#444953", "#858E9C6E",
                             "#FF5D25", "#E54A14", "#130604", "#FFB07A", "#F5F6FA", "#ADB8C8", "#80CCFF"},
                            16,
                            3,
                            0};
const Palette kCdi = {{"#060B0F", "#0B161B", "#0E191F", "#13262D", "#132228", "#1A3138", "#27444C", "#4ADAC8",
                       "#29A597", "#051516", "#F0C163", "#EFF4F2", "#94B1B4", "#F0C163"},
                      14,
                      0,
                      0};
const Palette kVb = {{"#060506", "#130709", "#141113", "#25191C", "#231C1F", "#342327", "#4A272C", "#EA1D27", "#950F16",
                      "#FFF6F7", "#FF444B", "#F4EDEF", "#A9969B", "#FF7178"},
                     14,
                     0,
                     0};
const Palette kGba = {{"#0C0B17", "#151325", "#18162A", "#25223F", "#1E1C33", "#292645", "#343053", "#766DF1",
                       "#534ABD", "#FFFFFF", "#766DF1", "#EBEAF4", "#8682A5", "#38E1E6"},
                      14,
                      0,
                      0};
const Palette kNds = {{"#090B0E", "#0F1216", "#13161A", "#1D2228", "#181C21", "#222A31", "#343C44", "#14C9E2",
                       "#0C8DAA", "#050B0E", "#5492ED", "#ECF0F4", "#8E98A3", "#38E1E6"},
                      14,
                      0,
                      0};
const Palette kN64 = {{"#131416", "#1B1C1F", "#191A1D", "#25272B", "#202125", "#2D2F34", "#34363C", "#E03A2F",
                       "#AF251D", "#FFFFFF", "#3473E0", "#EDEEF1", "#8A8E98", "#38E1E6"},
                      14,
                      0,
                      0};
const Palette kNes = {{"#0D0E10", "#16181B", "#191B1E", "#26292E", "#202327", "#2C3036", "#33373D", "#E53227",
                       "#A81E17", "#FFFFFF", "#E53227", "#ECECEE", "#8A8E96", "#38E1E6"},
                      14,
                      0,
                      1};
const Palette kGbc = {{"#0E0A10", "#17101A", "#1A121D", "#281B2D", "#211725", "#2E2034", "#3C2943", "#DB3D9D",
                       "#A42873", "#FFFFFF", "#9A5CFF", "#EFEAF1", "#988A9E", "#38E1E6"},
                      14,
                      0,
                      0};
const Palette kGb = {{"#0B0E08", "#12170D", "#151A0F", "#1F2716", "#192012", "#242D19", "#2E3820", "#8BAC0F", "#608219",
                      "#0B0E08", "#9A5CFF", "#E9EDE0", "#8B9279", "#38E1E6"},
                     14,
                     0,
                     0};
const Palette kGenesis = {{"#090C13", "#0F1521", "#111826", "#1B273C", "#151D2D", "#1F2C43", "#26344C", "#17A2E6",
                           "#0E73B3", "#FFFFFF", "#17A2E6", "#E9EDF5", "#7F8BA4", "#38E1E6"},
                          14,
                          0,
                          1};

// Result of the latest load, replaced as a whole each time and laid over every theme that
// launcher_theme_for_game builds.
ThemeOverrides s_overrides;
// Set once a load has been tried, even if the file could not be opened.
bool s_overrides_loaded = false;
// A cache of one entry: the folder exactly as the caller passed it, and the path it resolved to.
std::string s_assets_key, s_assets_result;
bool s_assets_cached = false;

bool begins_ci(const char* s, const char* prefix) { return strncasecmp(s, prefix, std::strlen(prefix)) == 0; }

// The first match wins, so the order of the tests matters: full names and longer prefixes must
// stay ahead of the shorter prefixes that would also catch them.
const Palette& palette_for(const char* id) {
    if (!id) return kDefault;
    if (!std::strcmp(id, "gamecube")) return kGameCube;
    if (!std::strcmp(id, "saturn")) return kSaturn;
    if (!strcasecmp(id, "vb")) return kVb;
    if (!strcasecmp(id, "psp")) return kPsp;
    if (!std::strcmp(id, "ps2")) return kPs2;
    if (!strcasecmp(id, "cdi")) return kCdi;
    if (!std::strcmp(id, "dreamcast") || !std::strcmp(id, "DREAMCAST") || !std::strcmp(id, "dc")) return kDreamcast;
    // Has to come before the "gb" test, which would otherwise take "gba" as well; the same goes
    // for "gbc" below.
    if (begins_ci(id, "gba")) return kGba;
    // Takes the ids starting with "ps" that the "psp" and "ps2" tests above let through, such as
    // "psx".
    if (begins_ci(id, "ps")) return kPsx;
    if (begins_ci(id, "nds")) return kNds;
    // Only the letter can differ in case. For the one-letter id "n" the comparison stops at the
    // terminator, so nothing is read past the end.
    if ((id[0] == 'n' || id[0] == 'N') && !std::strncmp(id + 1, "64", 2)) return kN64;
    if (begins_ci(id, "nes")) return kNes;
    if (begins_ci(id, "gbc")) return kGbc;
    if (begins_ci(id, "gb")) return kGb;
    if (begins_ci(id, "ge")) return kGenesis;
    return kDefault;
}

}  // namespace

extern "C" {

// Returns the number of lines accepted, not of distinct colours: a name given twice counts twice
// and the later value stands. The output is cleared first, so null text leaves no overrides.
int launcher_theme_overrides_parse(const char* text, ThemeOverrides* out) {
    if (!out) return 0;
    *out = ThemeOverrides{};
    if (!text) return 0;
    int accepted = 0;
    bool in_colors = false;
    for (const char* p = text; *p;) {
        const char* nl = std::strchr(p, '\n');
        std::string line = text_trim(std::string(p, nl ? size_t(nl - p) : std::strlen(p)));
        // The last line may lack a newline; p then moves to the terminator and the loop ends.
        p = nl ? nl + 1 : p + std::strlen(p);
        if (line.empty()) continue;
        if (line[0] == '[') {
            // Any other section header switches colour reading off until the next [colors]. Lines
            // before the first header are ignored too.
            in_colors = line.size() == 8 && line.compare(1, 6, "colors") == 0;
            continue;
        }
        if (!in_colors || line[0] == ';') continue;
        const size_t eq = line.find('=');
        // A line without "=" is dropped silently, while an unknown name or a bad colour below is
        // logged.
        if (eq == std::string::npos) continue;
        const std::string key = text_trim(line.substr(0, eq));
        // For "accent = #FF0000 # red" the value is first "#FF0000 # red"; the second "#", at
        // position 8, follows a space, so the text is cut there and trimmed to "#FF0000".
        std::string value = text_trim(line.substr(eq + 1));
        // A comment starts at ";" or at a "#" after white space (not the value's own "#").
        for (size_t i = 1; i < value.size(); ++i)
            if (value[i] == ';' || (value[i] == '#' && std::isspace(static_cast<unsigned char>(value[i - 1])))) {
                value = text_trim(value.substr(0, i));
                break;
            }
        int index = -1;
        for (int i = 0; i < LAUNCHER_THEME_COLOURS; ++i)
            if (key == kColourNames[i]) index = i;
        LauncherColor c;
        // The name is tested first, so c is filled only for a known name and read only after a
        // successful parse.
        if (index < 0 || !parse_hex_colour(value, &c)) {
            PSX_W(NONE, "vantro-ui: theme_game.ini: skipped \"%.*s\"\n", int(line.size()), line.c_str());
            continue;
        }
        out->colors[index] = c;
        // For accent, at index 7, this sets bit 7, or 0x80. Apply later copies only the colours
        // whose bit is set.
        out->mask |= 1u << index;
        ++accepted;
    }
    return accepted;
}

// Colours without a bit keep the palette's value. The returned mask tells the caller which ones
// were replaced.
uint32_t launcher_theme_overrides_apply(const ThemeOverrides* o, LauncherTheme* theme) {
    if (!o || !theme) return 0;
    for (int i = 0; i < LAUNCHER_THEME_COLOURS; ++i)
        if (o->mask & (1u << i)) *colour_at(theme, i) = o->colors[i];
    return o->mask;
}

// A null path or a file that cannot be opened gives empty text, which still goes through the
// parser and so clears the overrides of an earlier load.
int launcher_theme_load_game_overrides(const char* path) {
    std::string text;
    if (std::FILE* f = path ? plat_file_fopen_read(path) : nullptr) {
        // At most 64 KB is read; the second resize trims the string to the bytes that really
        // arrived.
        text.resize(65536);
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
    }
    s_overrides_loaded = true;
    return launcher_theme_overrides_parse(text.c_str(), &s_overrides);
}

// Points at the shared object itself, so its contents change with the next load.
const ThemeOverrides* launcher_theme_game_overrides(void) { return &s_overrides; }
int launcher_theme_game_overrides_loaded(void) { return s_overrides_loaded ? 1 : 0; }
uint32_t launcher_theme_apply_game_overrides(LauncherTheme* theme) {
    return launcher_theme_overrides_apply(&s_overrides, theme);
}

// The palette goes in first and the overrides on top. Overrides loaded later do not reach a theme
// already built; it has to be built again or have them applied separately.
LauncherTheme* launcher_theme_for_game(LauncherTheme* theme, const char* console_id) {
    if (!theme) return nullptr;
    fill(theme, palette_for(console_id));
    launcher_theme_apply_game_overrides(theme);
    return theme;
}

// Gives the folder's "assets" subfolder if there is one, else the folder itself without trailing
// slashes. Returns the length without the terminator; on failure returns 0 with out set to an
// empty string.
size_t launcher_assets_dir_resolve(const char* folder, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!folder || !*folder) return 0;
    // Screens asking again for the same folder skip the disk check. An assets folder that appears
    // later is noticed only after a different folder has been resolved in between.
    if (!s_assets_cached || s_assets_key != folder) {
        std::string f = folder;
        // Returns before the cache is touched, so the previous entry stays valid.
        if (f.size() > 4095) return 0;
        while (f.size() > 1 && (f.back() == '/' || f.back() == '\\')) f.pop_back();
        std::string result = f;
        struct stat st;
        // "/assets" adds 7 characters, so 4087 grows to 4094 and stays within the 4095 allowed
        // above.
        if (f.size() <= 4087 && ::stat((f + "/assets").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            result = f + "/assets";
        s_assets_key = folder;
        s_assets_result = result;
        s_assets_cached = true;
    }
    // The terminator needs a place too: a path of 10 characters wants a buffer of at least 11. The
    // result remains cached, so a retry with a larger buffer succeeds.
    if (s_assets_result.size() >= size) return 0;
    std::memcpy(out, s_assets_result.c_str(), s_assets_result.size() + 1);
    return s_assets_result.size();
}

}  // extern "C"

// The theme of the running frame loop, read by every screen.
const LauncherTheme* g_th = nullptr;
