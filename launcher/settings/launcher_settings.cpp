/*
 * Loads and saves the launcher's settings as an INI text file, for the consoles named in
 * launcher_settings_supported. One table, built on first use, ties a section and key to a place in
 * the settings record, a value kind, a range and a condition on the game; loading and saving both
 * walk it, so a new row works in both directions. Loading changes only fields whose line is valid,
 * and the rest keep what the caller put there. Saving compares the record with a baseline and
 * writes the rows that differ, so the baseline must hold the values from before the user's
 * changes.
 */
#include "launcher/settings/launcher_settings.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/plat_text_file.h"
#include "launcher/settings/launcher_ini.h"

namespace {

// The kind selects how convert reads the text and how launcher_settings_save writes it. A kind
// whose text differs from the plain number needs a matching branch in both.
enum Kind { K_INT = 0, K_FLAG = 1, K_TEXT = 2, K_OUTPUT = 3, K_VSYNC = 4, K_ASPECT = 5, K_VIEW = 6, K_RES = 7 };
// Negative, because 0 and up are real offsets into the game information. Both must be tested
// before a gate is handed to cap.
constexpr long kAlways = -1, kWiiOnly = -2;

// Links one INI key to a field by byte offset. Fields other than text are read and written as
// 32-bit integers, whatever size says; for text, size is the whole buffer with its terminator, and
// min and max are not used.
struct SettingRow {
    std::string section, key;
    size_t offset, size;
    long gate;  // offset of a 32-bit capability in the game information, or kAlways / kWiiOnly
    int kind, min, max;
};

// Expands to two initialisers, offset and size, and so fills both members of a row.
#define F(field) offsetof(VantroLauncherCSettings, field), sizeof(VantroLauncherCSettings::field)
#define G(field) long(offsetof(VantroLauncherCGameInfo, field))

std::vector<SettingRow> build_table() {
    std::vector<SettingRow> t;
    constexpr size_t I = sizeof(int32_t);
    for (int p = 0; p < 8; ++p)
        for (int a = 0; a < 24; ++a) {
            // Sections and players count from 1, the arrays from 0. The two-dimensional array is
            // addressed as one run of 24 entries per player: Key5 in BindingsP3 is entry 2 * 24 +
            // 5 = 53.
            const std::string sec = "BindingsP" + std::to_string(p + 1);
            t.push_back({sec, "Key" + std::to_string(a), offsetof(VantroLauncherCSettings, Keys) + (p * 24 + a) * I, I,
                         G(key_bindings_supported), K_INT, 0, 517});
            t.push_back({sec, "Pad" + std::to_string(a), offsetof(VantroLauncherCSettings, Pads) + (p * 24 + a) * I, I,
                         G(key_bindings_supported), K_INT, 0, INT_MAX});
        }
    for (int a = 0; a < 2; ++a) {
        t.push_back({"HostShortcuts", "Key" + std::to_string(a), offsetof(VantroLauncherCSettings, AssistKeys) + a * I,
                     I, G(host_shortcuts), K_INT, 0, 517});
        t.push_back({"HostShortcuts", "Pad" + std::to_string(a), offsetof(VantroLauncherCSettings, AssistPads) + a * I,
                     I, G(host_shortcuts), K_INT, 0, INT_MAX});
    }
    // DisplayAspect and ViewMode share one field. They do not collide because offered admits
    // ViewMode only when display_aspect_choice is 0, and DisplayAspect only when it is not.
    const SettingRow fixed[] = {
        {"Graphics", "WindowScale", F(WindowScale), kAlways, K_INT, 1, 8},
        {"Graphics", "Fullscreen", F(Fullscreen), kAlways, K_INT, 0, 2},
        {"Graphics", "IgnoreAspectRatio", F(IgnoreAspectRatio), kAlways, K_FLAG, 0, 1},
        {"Graphics", "LinearFiltering", F(LinearFiltering), kAlways, K_FLAG, 0, 1},
        {"Graphics", "OutputMethod", F(OutputMethod), kAlways, K_OUTPUT, 0, 2},
        {"Graphics", "Shader", F(Shader), G(shader_choice), K_TEXT, 0, 0},
        {"Graphics", "DisplayAspect", F(DisplayAspect), G(display_aspect_choice), K_ASPECT, 0, 2},
        {"Graphics", "ViewMode", F(DisplayAspect), G(view_mode_count), K_VIEW, 0, INT_MAX},
        {"Graphics", "InternalResolution", F(InternalResolution), G(internal_resolution_supported), K_RES, INT_MIN,
         INT_MAX},
        {"Graphics", "FrameBlend", F(FrameBlend), G(frame_blend_supported), K_FLAG, 0, 1},
        {"Graphics", "VSync", F(VSync), G(vsync_choice), K_VSYNC, 1, 3},
        {"Graphics", "Renderer", F(Renderer), G(renderer_choice), K_TEXT, 0, 0},
        {"Sound", "EnableAudio", F(EnableAudio), kAlways, K_FLAG, 0, 1},
        {"Sound", "AudioFreq", F(AudioFreq), kAlways, K_INT, 8000, 96000},
        {"Sound", "Volume", F(Volume), kAlways, K_INT, 0, 100},
        {"Sound", "Msu1Enabled", F(Msu1Enabled), G(msu1_supported), K_FLAG, 0, 1},
        {"Sound", "Msu1Dir", F(Msu1Dir), G(msu1_supported), K_TEXT, 0, 0},
        {"General", "SkipLauncher", F(SkipLauncher), kAlways, K_FLAG, 0, 1},
        {"General", "RunAhead", F(RunAhead), G(run_ahead_supported), K_INT, 0, 4},
        {"Rewind", "Enabled", F(RewindEnabled), G(rewind_supported), K_FLAG, 0, 1},
        {"Rewind", "Depth", F(RewindDepth), G(rewind_supported), K_INT, 1, 600},
        {"Rewind", "Interval", F(RewindInterval), G(rewind_supported), K_INT, 1, 60},
    };
    t.insert(t.end(), std::begin(fixed), std::end(fixed));
    auto source = [&](int p, long gate) {
        t.push_back({"Controller", "SourceP" + std::to_string(p + 1), offsetof(VantroLauncherCSettings, Source) + p * I,
                     I, gate, K_INT, 0, 2});
    };
    // The first player's key has no suffix; the others are DeadzoneP2, DeadzoneP3 and so on.
    auto deadzone = [&](int p, long gate) {
        t.push_back({"GamepadMap", p == 0 ? std::string("Deadzone") : "DeadzoneP" + std::to_string(p + 1),
                     offsetof(VantroLauncherCSettings, Deadzone) + p * I, I, gate, K_INT, 0, 100});
    };
    // Each player has a slot of 40 bytes, so the text can hold 39 characters. Stride and size have
    // to match the array in the settings record.
    auto guid = [&](int p, long gate) {
        t.push_back({"Controller", "GuidP" + std::to_string(p + 1), offsetof(VantroLauncherCSettings, Guid) + p * 40,
                     40, gate, K_TEXT, 0, 0});
    };
    source(0, kAlways), source(1, kAlways), deadzone(0, kAlways), deadzone(1, kAlways), guid(0, kAlways),
        guid(1, kAlways);
    // The first two players have these rows on either console; players three to eight get them
    // only where is_wii holds.
    for (int p = 2; p < 8; ++p) source(p, kWiiOnly), deadzone(p, kWiiOnly), guid(p, kWiiOnly);
    for (int p = 0; p < 8; ++p) {
        const std::string n = std::to_string(p + 1);
        t.push_back({"Controller", "IdentityP" + n, offsetof(VantroLauncherCSettings, Identity) + p * 65, 65, kWiiOnly,
                     K_TEXT, 0, 0});
        t.push_back(
            {"Controller", "NameP" + n, offsetof(VantroLauncherCSettings, Name) + p * 64, 64, kWiiOnly, K_TEXT, 0, 0});
    }
    return t;
}
#undef F
#undef G

// Built once, at the first call, and constant from then on, so the loops over it can hold
// references to rows.
const std::vector<SettingRow>& table() {
    static const std::vector<SettingRow> t = build_table();
    return t;
}

bool is_wii(const VantroLauncherCGameInfo* g) {
    return g->console_name && !strcasecmp(g->console_name, "NINTENDO WII");
}

// Copies the bytes instead of casting the pointer, which avoids reading through an unrelated type.
// The offset must be that of a 32-bit field, which is why gates come from the G macro.
int32_t cap(const VantroLauncherCGameInfo* g, long offset) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(g) + offset, sizeof v);
    return v;
}

// Decides whether a row exists for this game; loading and saving both pass over rows it refuses.
// The kWiiOnly test comes first and kAlways is tested ahead of cap, as neither is an offset. For
// resolutions the list pointers and count are checked too, because in_resolutions reads the list
// without checking.
bool offered(const SettingRow& r, const VantroLauncherCGameInfo* g) {
    if (r.gate == kWiiOnly) return is_wii(g);
    if ((r.kind == K_VIEW || !strcasecmp(r.section.c_str(), "HostShortcuts")) && !is_wii(g)) return false;
    if (r.kind == K_RES)
        return g->internal_resolution_supported && g->internal_resolution_count > 0 && g->internal_resolution_values &&
            g->internal_resolution_labels;
    if (r.kind == K_VIEW) return g->display_aspect_choice == 0 && g->view_mode_count > 0;
    return r.gate == kAlways || cap(g, r.gate) != 0;
}

// Accepts only a whole number that fits an int: "12x" fails at *end. Empty text is refused first,
// since strtol would read it as 0. errno is cleared because strtol sets it on overflow but does
// not reset it.
bool decimal(const std::string& v, long* out) {
    if (v.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (errno == ERANGE || *end || n < INT_MIN || n > INT_MAX) return false;
    *out = n;
    return true;
}

bool in_resolutions(const VantroLauncherCGameInfo* g, long v) {
    for (int i = 0; i < g->internal_resolution_count; ++i)
        if (g->internal_resolution_values[i] == v) return true;
    return false;
}

// Turns the text into the stored number and checks it. When the result is false, *out may already
// hold a rejected number, so it is to be used only on true. The comma expressions assign and then
// return true.
bool convert(const SettingRow& r, const VantroLauncherCGameInfo* g, const std::string& v, long* out) {
    const char* s = v.c_str();
    switch (r.kind) {
    case K_FLAG:
        if (!strcasecmp(s, "true")) return *out = 1, true;
        if (!strcasecmp(s, "false")) return *out = 0, true;
        return decimal(v, out) && *out >= 0 && *out <= 1;
    case K_OUTPUT:
        if (!strcasecmp(s, "SDL")) return *out = 0, true;
        if (!strcasecmp(s, "SDL-Software")) return *out = 1, true;
        if (!strcasecmp(s, "OpenGL")) return *out = 2, true;
        return false;
    case K_VSYNC:
        // The file's 0 and 1 are not the stored numbers: "0" is stored as 2, which is Off, and "1"
        // as 1. Saving reverses this.
        if (!strcmp(s, "1") || !strcasecmp(s, "true")) return *out = 1, true;
        if (!strcmp(s, "0") || !strcasecmp(s, "false")) return *out = 2, true;
        if (!strcasecmp(s, "adaptive")) return *out = 3, true;
        return false;
    case K_ASPECT:
        if (!strcmp(s, "4:3") || !strcasecmp(s, "CRT") || !strcmp(s, "0")) return *out = 0, true;
        if (!strcmp(s, "8:7") || !strcasecmp(s, "SquarePixels") || !strcmp(s, "1")) return *out = 1, true;
        if (!strcmp(s, "1:1") || !strcasecmp(s, "SquareFrame") || !strcmp(s, "2")) return *out = 2, true;
        return false;
    // The upper bound comes from the game, not the row: with three view modes, 0 to 2 are valid.
    case K_VIEW: return decimal(v, out) && *out >= r.min && *out < g->view_mode_count;
    case K_RES: return decimal(v, out) && *out >= r.min && *out <= r.max && in_resolutions(g, *out);
    default: return decimal(v, out) && *out >= r.min && *out <= r.max;
    }
}

const char* config_file(const VantroLauncherCGameInfo* g) {
    return g->config_path && *g->config_path ? g->config_path : "config.ini";
}

int32_t number_at(const VantroLauncherCSettings* s, size_t offset) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(s) + offset, sizeof v);
    return v;
}

}  // namespace

// Guards both loading and saving, so for any other console, or a null game or name, the file is
// neither read nor written.
int launcher_settings_supported(const VantroLauncherCGameInfo* game) {
    return game && game->console_name &&
        (!strcasecmp(game->console_name, "SUPER NINTENDO") || !strcasecmp(game->console_name, "NINTENDO WII"));
}

void launcher_settings_load(VantroLauncherCSettings* settings, const VantroLauncherCGameInfo* game) {
    if (!settings || !launcher_settings_supported(game)) return;
    std::FILE* f = psx_input::open_text(config_file(game));
    if (!f) return;
    char buf[2048];
    std::string section;
    while (std::fgets(buf, sizeof buf, f)) {
        size_t n = std::strlen(buf);
        // No newline at the end means the buffer filled up, except on a last line that simply
        // lacks one; feof tells the two apart.
        if (n && buf[n - 1] != '\n' && !std::feof(f)) {
            // Too long for the buffer: the whole line is skipped.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {}
            continue;
        }
        const std::string line = text_trim(buf);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // Cleared first, so after a header with no closing bracket the keys below are ignored
            // instead of landing in the previous section.
            section.clear();
            size_t close = line.find(']');
            if (close != std::string::npos) section = text_trim(line.substr(1, close - 1)).substr(0, 63);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || section.empty()) continue;
        const std::string key = text_trim(line.substr(0, eq));
        // The split is at the first '=', so a text value may itself contain one.
        std::string value = text_trim(line.substr(eq + 1));
        // Names match without regard to case, and the first offered match ends the search. If a
        // key occurs twice in the file, the later valid line wins.
        for (const SettingRow& r : table()) {
            if (strcasecmp(r.section.c_str(), section.c_str()) || strcasecmp(r.key.c_str(), key.c_str()) ||
                !offered(r, game))
                continue;
            char* field = reinterpret_cast<char*>(settings) + r.offset;
            if (r.kind == K_TEXT) {
                // Needs room for the terminator: a 40-byte field takes up to 39 characters. Longer
                // text is dropped whole, not cut.
                if (value.size() < r.size) std::memcpy(field, value.c_str(), value.size() + 1);
            } else {
                // Only non-text values lose a trailing comment, so "80 ; loud" reads as 80. In
                // text, '#' and ';' are kept as part of the value.
                value = text_trim(value.substr(0, value.find_first_of("#;")));
                long v;
                if (convert(r, game, value, &v)) {
                    const int32_t w = int32_t(v);
                    std::memcpy(field, &w, sizeof w);
                }
            }
            break;
        }
    }
    std::fclose(f);
}

void launcher_settings_save(const VantroLauncherCSettings* current, const VantroLauncherCSettings* baseline,
                            const VantroLauncherCGameInfo* game) {
    if (!current || !baseline || !launcher_settings_supported(game)) return;
    const char* path = config_file(game);
    for (const SettingRow& r : table()) {
        if (!offered(r, game)) continue;
        const char* cur = reinterpret_cast<const char*>(current) + r.offset;
        const char* base = reinterpret_cast<const char*>(baseline) + r.offset;
        if (r.kind == K_TEXT) {
            // The terminator checks must come first, because strcmp and strpbrk would run past a
            // field without one. Text with a line break is not written, as it would split into a
            // second line in the file.
            if (!std::memchr(cur, 0, r.size) || !std::memchr(base, 0, r.size) || !std::strcmp(cur, base) ||
                std::strpbrk(cur, "\r\n"))
                continue;
            launcher_ini_kv_write(path, r.section.c_str(), r.key.c_str(), cur);
            continue;
        }
        const int32_t v = number_at(current, r.offset);
        const long top = r.kind == K_VIEW ? long(game->view_mode_count) - 1 : r.max;
        // An unchanged or out-of-range value is skipped, which leaves the file's own entry for
        // that key alone.
        if (v == number_at(baseline, r.offset) || v < r.min || v > top) continue;
        if (r.kind == K_RES && !in_resolutions(game, v)) continue;
        char text[32];
        // The inverse of convert, so what is written here loads back as the same number. Flags
        // take the last branch and are written as 0 or 1.
        if (r.kind == K_OUTPUT)
            std::snprintf(text, sizeof text, "%s", v == 0 ? "SDL" : v == 1 ? "SDL-Software" : "OpenGL");
        else if (r.kind == K_ASPECT) std::snprintf(text, sizeof text, "%s", v == 0 ? "4:3" : v == 1 ? "8:7" : "1:1");
        else if (r.kind == K_VSYNC) std::snprintf(text, sizeof text, "%s", v == 3 ? "adaptive" : v == 2 ? "0" : "1");
        else std::snprintf(text, sizeof text, "%d", v);
        launcher_ini_kv_write(path, r.section.c_str(), r.key.c_str(), text);
    }
    // Besides SourceP1 and SourceP2, a changed source also sets an on/off key that is true only
    // for source 2. The table has no row for these keys, so loading ignores them.
    for (int p = 0; p < 2; ++p)
        if (current->Source[p] != baseline->Source[p])
            launcher_ini_kv_write(path, "GamepadMap", p ? "EnableGamepad2" : "EnableGamepad1",
                                  current->Source[p] == 2 ? "true" : "false");
}
