// settings.toml: the reader never refuses a file (a bad value leaves its
// default); the writer sets the present values and keeps the rest of the file.
#include "config/user_settings.h"
#include "common/renderer_choice.h"
#include "config/player_settings.h"
#include "config/runtime_config.h"
#include "config/toml_front.h"
#include "config/toml_keep.h"
#include "config/toml_util.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include "common/log.h"

namespace fs = std::filesystem;

namespace PSXVantroV4 {
namespace {

// Turns settings.toml into a UserSettings and back. Loading reads the file, parses it and walks
// the sections through lenient look-ups; an accepted value fills its field and, for optional
// settings, raises a has_ flag, and those flags later decide which lines the writer produces.
// Saving first builds the complete text from the struct, then merges it into the file already
// there, checks the merge by parsing it, and falls back to the plain text if the check fails.
// Settings described by the kExtraPlayerSettings table travel beside the named fields as validated
// text in extra_settings.
fs::path g_user_settings_install_root;

// Index p stands for port p + 1. Reader and writer take their key names from the same arrays, so
// the two cannot drift apart in spelling.
constexpr const char* kDevKeys[5] = {"p1_device", "p2_device", "p3_device", "p4_device", "p5_device"};
// Read but not written: the value becomes a port mode, which is saved under the matching kModeKeys
// name.
constexpr const char* kAnalogKeys[5] = {"p1_analog", "p2_analog", "p3_analog", "p4_analog", "p5_analog"};
constexpr const char* kModeKeys[5] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
constexpr const char* kDzKeys[5] = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone", "p5_deadzone"};

// 21 buttons give chord masks up to 2^21 - 1 = 2097151, and 1000 + 2097151 = 2098151.
constexpr int64_t kMaxHotkeyCode = 2098151;  // 1000 + a chord of all 21 host buttons
// Upper bound for the common deadzone as well as the per-port ones.
constexpr int64_t kMaxDeadzone = 32767;

// Lenient look-ups: a missing key or one of another TOML type is skipped.
struct Table {
    // Null when the section is absent or is not a table; get() then returns null and each look-up
    // answers false, so callers need no test of their own.
    const toml::value* t = nullptr;

    const toml::value* get(const char* key) const { return t ? toml_find(*t, key) : nullptr; }
    // out is written only on success. Callers rely on that and pass the settings field itself,
    // whose default survives a missing or mistyped key.
    bool boolean(const char* key, bool& out) const {
        const toml::value* v = get(key);
        if (!v || !v->is_boolean()) return false;
        out = v->as_boolean();
        return true;
    }
    bool integer(const char* key, int64_t& out) const {
        const toml::value* v = get(key);
        if (!v || !v->is_integer()) return false;
        out = v->as_integer();
        return true;
    }
    // Integers count as numbers, so "fov_scale = 1" is read as 1.0. The writer depends on this,
    // because number6 prints 1.0 as "1".
    bool number(const char* key, double& out) const {
        const toml::value* v = get(key);
        if (!v || !(v->is_integer() || v->is_floating())) return false;
        out = v->is_integer() ? static_cast<double>(v->as_integer()) : v->as_floating();
        return true;
    }
    bool text(const char* key, std::string& out) const {
        const toml::value* v = get(key);
        if (!v || !v->is_string()) return false;
        out = v->as_string().str;
        return true;
    }
    // An empty string is treated like an absent key, so it neither replaces a default nor raises a
    // flag.
    bool nonempty_text(const char* key, std::string& out) const {
        std::string s;
        if (!text(key, s) || s.empty()) return false;
        out = std::move(s);
        return true;
    }
    bool nonempty_path(const char* key, fs::path& out) const {
        std::string s;
        if (!nonempty_text(key, s)) return false;
        out = fs::path(s);
        return true;
    }
    // Integers compared as 64-bit values against an inclusive range.
    bool ranged(const char* key, int64_t lo, int64_t hi, int32_t& out) const {
        int64_t i;
        // The range test has to come before the cast. Cut to 32 bits first, 4294967616 (2^32 +
        // 320) would turn into 320 and pass as a window width.
        if (!integer(key, i) || i < lo || i > hi) return false;
        out = static_cast<int32_t>(i);
        return true;
    }
    // A value a 32-bit member cannot hold is skipped like any other bad value.
    bool int32(const char* key, int32_t& out) const { return ranged(key, INT32_MIN, INT32_MAX, out); }
};

// The result points into root, so root must outlive it. A name bound to something other than a
// table gives an empty Table instead of a type error.
Table table_of(const toml::value& root, const char* name) {
    const toml::value* v = toml_find(root, name);
    return Table{v && v->is_table() ? v : nullptr};
}

// Exact, case-sensitive match; out is left alone for an unknown word. Several words share a code,
// so "off" is read as 0 and saved again as "immediate".
bool vsync_code(const std::string& s, int32_t& out) {
    static const std::pair<const char*, int32_t> kWords[] = {{"immediate", 0}, {"off", 0}, {"on", 1},
                                                             {"vsync", 1},     {"vrr", 2}, {"adaptive", -1}};
    for (const auto& [w, code] : kWords)
        if (s == w) {
            out = code;
            return true;
        }
    return false;
}

// Needs settings_format to be set already, because the boot keys are judged by it.
void read_video(const Table& v, UserSettings& s) {
    std::string text;
    int64_t i;
    if (v.text("renderer", text) && renderer_code(text, s.renderer)) s.has_renderer = true;
    if (v.ranged("window_width", 320, 7680, s.window_width)) s.has_window_width = true;
    if (v.number("fov_scale", s.fov_scale)) s.has_fov_scale = true;
    if (v.boolean("auto_skip_fmv", s.auto_skip_fmv)) s.has_auto_skip_fmv = true;
    if (v.boolean("turbo_loads", s.turbo_loads)) s.has_turbo_loads = true;
    if (v.boolean("fast_boot", s.fast_boot)) s.has_fast_boot = true;
    if (v.boolean("bios_hle", s.bios_hle)) s.has_bios_hle = true;
    // Files before form 2 got these two lines from an old launcher, not the user.
    if (s.settings_format <= 1 && (s.has_fast_boot || s.has_bios_hle)) {
        // Clearing the flags is what drops the two settings, since the writer skips unflagged
        // fields. A save also stamps the file as form 2, so boot keys chosen after that are kept
        // on the next load.
        s.has_fast_boot = s.has_bios_hle = false;
        s.legacy_boot_keys_dropped = true;
    }
    bool b;
    // The key may be an integer or a boolean. 1 and 2 are kept, any other integer becomes 0 and
    // still counts as set: 7 gives 0, true gives 1. The writer saves it as an integer.
    if (v.integer("fullscreen", i)) {
        s.fullscreen = (i == 1 || i == 2) ? static_cast<int32_t>(i) : 0;
        s.has_fullscreen = true;
    } else if (v.boolean("fullscreen", b)) {
        s.fullscreen = b ? 1 : 0;
        s.has_fullscreen = true;
    }
    if (v.boolean("low_latency_input", s.low_latency_input)) s.has_low_latency_input = true;
    if (v.boolean("render_thread", s.render_thread)) s.has_render_thread = true;
    if (v.boolean("present_thread", s.present_thread)) s.has_present_thread = true;
    if (v.boolean("frame_generation", s.frame_generation)) s.has_frame_generation = true;
    if (v.text("vsync", text) && vsync_code(text, s.vsync)) s.has_vsync = true;
    if (v.boolean("frame_interpolation", s.frame_interpolation)) s.has_frame_interpolation = true;
    int32_t fps;
    // 0 or at least 90 is accepted, so 60 is skipped and the field keeps its default.
    if (v.int32("frame_interpolation_fps", fps) && (fps == 0 || fps >= 90)) {
        s.frame_interpolation_fps = fps;
        s.has_frame_interpolation_fps = true;
    }
    if (v.text("aspect_ratio", text) && parse_aspect_ratio(text, s.aspect_num, s.aspect_den)) s.has_aspect_ratio = true;
    if (v.boolean("adaptive_view", s.adaptive_view)) s.has_adaptive_view = true;
}

void read_hotkeys(const Table& h, UserSettings& s) {
    if (h.ranged("rewind_pad", 0, kMaxHotkeyCode, s.rewind_pad)) s.has_rewind_pad = true;
    if (h.ranged("save_state_menu_pad", 0, kMaxHotkeyCode, s.save_state_menu_pad)) s.has_save_state_menu_pad = true;
    double d;
    // The range is tested before rounding: 0.96 is refused, not rounded up to 1.0.
    if (h.number("fast_forward_speed", d) && std::isfinite(d) && d >= 1.0 && d <= 5.0) {
        // Rounds to one decimal: 2.37 gives floor(23.7 + 0.5) = 24 and so 2.4, while 2.34 gives
        // floor(23.9) = 23 and so 2.3.
        s.fast_forward_speed = std::floor(d * 10.0 + 0.5) / 10.0;
        s.has_fast_forward_speed = true;
    }
    std::string mode;
    // Any other word leaves both the field and its flag alone, so the default mode stays in force.
    if (h.text("fast_forward_mode", mode) && (mode == "toggle" || mode == "hold")) {
        s.fast_forward_toggle = mode == "toggle";
        s.has_fast_forward_mode = true;
    }
    if (h.ranged("fast_forward_pad", 0, kMaxHotkeyCode, s.fast_forward_pad)) s.has_fast_forward_pad = true;
    if (h.ranged("fast_forward_toggle_pad", 0, kMaxHotkeyCode, s.fast_forward_toggle_pad))
        s.has_fast_forward_toggle_pad = true;
}

// Order matters twice here: a port's mode key is read after its analog key, and the common
// deadzone after all the ports.
void read_controller(const Table& c, UserSettings& s) {
    for (int p = 0; p < 5; p++) {
        if (c.nonempty_text(kDevKeys[p], s.port_device[p])) s.has_port_device[p] = true;
        bool analog;
        if (c.boolean(kAnalogKeys[p], analog)) {
            // True maps to 1 and false to 2, the codes the writer names "analog" and "digital".
            s.port_mode[p] = analog ? 1 : 2;
            s.has_port_mode[p] = true;
        }
        std::string mode;
        // Being read second, the mode key wins when both are present: p1_analog = true with
        // p1_mode = "digital" ends as digital. Any string here marks the mode as set.
        if (c.text(kModeKeys[p], mode)) {
            s.port_mode[p] = pad_mode_from_settings_string(mode, 1);
            s.has_port_mode[p] = true;
        }
        if (c.ranged(kDzKeys[p], 0, kMaxDeadzone, s.port_deadzone[p])) s.has_port_deadzone[p] = true;
    }
    if (c.boolean("multitap", s.multitap)) s.has_multitap = true;
    if (c.boolean("multitap_analog", s.multitap_analog)) s.has_multitap_analog = true;
    double d;
    // A value outside 0.05 to 10 is skipped, not clamped; NaN fails both comparisons and is
    // skipped too.
    if (c.number("mouse_sensitivity", d) && d >= 0.05 && d <= 10.0) {
        s.mouse_sensitivity = d;
        s.has_mouse_sensitivity = true;
    }
    if (c.boolean("mouse_capture", s.mouse_capture)) s.has_mouse_capture = true;
    if (c.boolean("jogcon_force_feedback", s.jogcon_force_feedback)) s.has_jogcon_force_feedback = true;
    if (c.ranged("deadzone", 0, kMaxDeadzone, s.deadzone)) {
        s.has_deadzone = true;
        // The common value fills just the ports without one of their own, which is why it waits
        // for the loop above. With p2_deadzone = 4000 and deadzone = 8000, port 2 keeps 4000 and
        // the other four get 8000. The copies are flagged, so a save writes them as per-port lines
        // as well.
        for (int p = 0; p < 5; p++)
            if (!s.has_port_deadzone[p]) {
                s.port_deadzone[p] = s.deadzone;
                s.has_port_deadzone[p] = true;
            }
    }
}

// 17 significant digits are enough for any finite double to read back as the same value.
std::string float17(double v) { return fmt::format("{:.17g}", v); }

// Driven by the kExtraPlayerSettings table, so a new row is picked up here without new code,
// provided its type has a case in the switch. Whatever its TOML type, the value is kept as text.
void read_extras(const toml::value& root, UserSettings& s) {
    for (size_t r = 0; r < kExtraPlayerSettingsCount; r++) {
        const PlayerSettingSpec& row = kExtraPlayerSettings[r];
        const toml::value* v = table_of(root, row.section).get(row.key);
        if (!v) continue;
        std::string text;
        bool ok = false;
        switch (row.type) {
        case kPlayerSettingBoolean:
            // The assignment inside the condition is intended: ok records whether the TOML type
            // fits, and text is filled only when it does.
            if ((ok = v->is_boolean())) text = v->as_boolean() ? "true" : "false";
            break;
        case kPlayerSettingFolder:
        case kPlayerSettingChoice:
        case kPlayerSettingFilePattern:
            if ((ok = v->is_string())) text = v->as_string().str;
            break;
        case kPlayerSettingResolutionFloor:
        case kPlayerSettingInteger:
        case kPlayerSettingNumber:
            // A resolution floor may be a word or a number; the integer and number rows take
            // numbers alone. A float given for an integer row is kept as text here and cut to a
            // whole number when written.
            if (row.type == kPlayerSettingResolutionFloor && v->is_string()) {
                text = v->as_string().str;
                ok = true;
            } else if (v->is_integer()) {
                text = std::to_string(v->as_integer());
                ok = true;
            } else if (v->is_floating()) {
                text = float17(v->as_floating());
                ok = true;
            }
            break;
        }
        // Stored under player_setting_id(row), the same id the writer looks up. A value of the
        // wrong type or refused by the row's check leaves no entry.
        if (ok && player_setting_valid(row, text)) s.extra_settings[player_setting_id(row)] = text;
    }
}

// Reads the top-level keys before the sections, because read_video depends on settings_format.
// Sections are otherwise independent, and a bad value in one does not stop the rest.
void read_document(const toml::value& root, UserSettings& s) {
    const Table top{&root};
    int64_t format;
    // A number outside 1 to 999 leaves the default format in place.
    if (top.integer("settings_format", format) && format >= 1 && format <= 999)
        s.settings_format = static_cast<int32_t>(format);
    // This one has no has_ flag; the writer emits the line only when the value is true.
    top.boolean("legacy_builtin_settings_migrated", s.legacy_builtin_settings_migrated);

    read_video(table_of(root, "video"), s);
    int32_t volume;
    // Volume is clamped where most numbers are skipped: 150 becomes 100 and -5 becomes 0. Only a
    // value too large for 32 bits, or one that is no integer, is ignored.
    if (table_of(root, "audio").int32("volume", volume)) {
        s.volume = volume < 0 ? 0 : (volume > 100 ? 100 : volume);
        s.has_volume = true;
    }
    read_hotkeys(table_of(root, "hotkeys"), s);
    if (table_of(root, "launcher").boolean("skip_launcher", s.skip_launcher)) s.has_skip_launcher = true;
    const Table net = table_of(root, "netplay");
    if (net.nonempty_text("player_name", s.player_name)) s.has_player_name = true;
    if (net.nonempty_text("lobby_url", s.lobby_url)) s.has_lobby_url = true;
    if (table_of(root, "bios").nonempty_path("path", s.bios_path)) s.has_bios_path = true;
    const Table disc = table_of(root, "disc");
    if (disc.nonempty_path("path", s.disc_path)) s.has_disc_path = true;
    if (disc.int32("selected", s.disc_selected)) {
        // Zero and negative numbers are read as 1, so the stored selection is at least 1.
        if (s.disc_selected < 2) s.disc_selected = 1;
        s.has_disc_selected = true;
    }
    if (disc.nonempty_path("patch", s.disc_patch)) s.has_disc_patch = true;
    const Table card = table_of(root, "memcard");
    if (card.nonempty_path("dir", s.memcard_dir)) s.has_memcard_dir = true;
    if (card.nonempty_path("card1", s.memcard_card1)) s.has_memcard_card1 = true;
    if (card.nonempty_path("card2", s.memcard_card2)) s.has_memcard_card2 = true;
    if (card.boolean("enable1", s.memcard_enable1)) s.has_memcard_enable1 = true;
    if (card.boolean("enable2", s.memcard_enable2)) s.has_memcard_enable2 = true;
    if (table_of(root, "localization").nonempty_text("language", s.language)) s.has_language = true;
    const Table tov = table_of(root, "tovello_timing");
    std::string mode;
    if (tov.text("mode", mode)) {
        // Lower-cased before the comparison, so "Easy" is accepted and stored as "easy". An
        // unknown word is skipped and the default stays.
        mode = text_lower(mode);
        for (const char* m : {"off", "easy", "stock", "medium", "custom", "permissive"})
            if (mode == m) {
                s.tovello_mode = mode;
                s.has_tovello_mode = true;
            }
    }
    // Both extras accept 0 to 60 inclusive; 61 is skipped, not cut to 60.
    if (tov.ranged("extra_early", 0, 60, s.tovello_extra_early)) s.has_tovello_extra_early = true;
    if (tov.ranged("extra_late", 0, 60, s.tovello_extra_late)) s.has_tovello_extra_late = true;
    read_controller(table_of(root, "controller"), s);
    read_extras(root, s);
}

// ---- writer ----

const char* bool_text(bool b) { return b ? "true" : "false"; }
std::string number6(double v) { return fmt::format("{:g}", v); }

// Expects text that has passed player_setting_valid, because booleans are copied unquoted and
// numbers go straight through strtod.
std::string extra_value_text(const PlayerSettingSpec& row, const std::string& value) {
    switch (row.type) {
    case kPlayerSettingBoolean: return value;
    case kPlayerSettingInteger:
        // Cuts toward zero, so a stored "2.7" is written as 2.
        return fmt::format("{}", static_cast<long long>(std::trunc(std::strtod(value.c_str(), nullptr))));
    case kPlayerSettingNumber: return float17(std::strtod(value.c_str(), nullptr));
    // Covers the string types and the resolution floor. A floor read as the integer 2 is therefore
    // written as "2" in quotes, which read_extras also accepts.
    default: return toml_quote(value);
    }
}

// Lets the writer decide whether to open a section that may hold nothing but extras. The
// string_view makes the comparison one of text; two bare char pointers would be compared by
// address.
bool has_extras_of(const UserSettings& s, const char* section) {
    for (size_t r = 0; r < kExtraPlayerSettingsCount; r++)
        if (std::string_view(kExtraPlayerSettings[r].section) == section &&
            s.extra_settings.count(player_setting_id(kExtraPlayerSettings[r])))
            return true;
    return false;
}

// Appends bare key lines, so the caller must have just opened the matching section header. A row
// with a new section name needs its own call in user_settings_to_toml.
void write_extras(std::string& out, const UserSettings& s, const char* section) {
    for (size_t r = 0; r < kExtraPlayerSettingsCount; r++) {
        const PlayerSettingSpec& row = kExtraPlayerSettings[r];
        if (std::string_view(row.section) != section) continue;
        auto it = s.extra_settings.find(player_setting_id(row));
        // Checked again at this point because an entry may have reached extra_settings by another
        // way than the reader.
        if (it == s.extra_settings.end() || !player_setting_valid(row, it->second)) continue;
        out += fmt::format("{} = {}\n", row.key, extra_value_text(row, it->second));
    }
}

// Canonical folder with no trailing separator, for comparisons.
bool canonical_dir(const fs::path& p, fs::path& out) {
    std::error_code ec;
    // The weak form resolves the part of the path that exists and accepts a tail that does not, so
    // a folder not yet created still works.
    fs::path c = fs::weakly_canonical(p, ec);
    if (ec) return false;
    // "/games/x/" has an empty file name and becomes "/games/x"; a bare root is kept. Without
    // this, the parent_path comparison in relative_to_folder would see the folder itself as the
    // parent.
    if (!c.has_filename() && c.has_parent_path() && c != c.root_path()) c = c.parent_path();
    out = c;
    return true;
}

// True also for an empty result, which lexically_relative gives when there is no relative path, as
// between two Windows drives.
bool leaves_folder(const fs::path& rel) { return rel.empty() || rel.is_absolute() || *rel.begin() == ".."; }

std::string path_text(const fs::path& p, const fs::path& folder, const fs::path& second_root) {
    // generic_string writes forward slashes on every platform.
    return toml_quote(relative_to_folder(p, folder, second_root).generic_string());
}

}  // namespace

// Shortens an absolute path to one relative to folder, or to second_root when folder lies directly
// inside it. With folder /g/app and second root /g, /g/app/bios/a.bin becomes bios/a.bin and
// /g/cards/1.mcd becomes cards/1.mcd. Whenever a step fails or the path lies elsewhere, the path
// comes back unchanged.
fs::path relative_to_folder(const fs::path& path, const fs::path& folder, const fs::path& second_root) {
    if (path.empty() || folder.empty()) return path;
    if (!host_path_is_absolute(path)) return path;
    fs::path cf, cp;
    std::error_code ec;
    if (!canonical_dir(folder, cf)) return path;
    // Both sides must be canonical before they are compared, since lexically_relative works on the
    // text alone and would not see through links or "..".
    cp = fs::weakly_canonical(path, ec);
    if (ec) return path;
    const fs::path rel = cp.lexically_relative(cf);
    if (rel.empty() || rel.is_absolute()) return path;
    // A first part other than ".." means the path is inside folder, or is folder itself, which
    // gives ".".
    if (*rel.begin() != "..") return rel;
    if (second_root.empty()) return path;
    fs::path cr;
    if (!canonical_dir(second_root, cr)) return path;
    // The second root counts only as the direct parent of folder; a more distant ancestor leaves
    // the path absolute.
    if (cf.parent_path() != cr) return path;
    const fs::path rel2 = cp.lexically_relative(cr);
    return leaves_folder(rel2) ? path : rel2;
}

void set_user_settings_install_root(const fs::path& root) { g_user_settings_install_root = root; }

// Starts from the defaults and returns them for any failure, so the caller can use the result at
// once. load_status and parse_failed tell why nothing was read.
UserSettings load_user_settings(const fs::path& path) {
    UserSettings s;
    if (path.empty()) return s;
    std::string bytes, why;
    switch (config_read_file(path, bytes, &why)) {
    // No file is a normal first start: nothing is logged and load_status keeps its initial value.
    case ConfigFileRead::missing: return s;
    case ConfigFileRead::unreadable:
        // A FIFO, a folder or an unreadable file in its place is left as it is, but never silently.
        PSX_I(MAIN, "settings file %s not read: %s; the defaults are used\n", path.string().c_str(), why.c_str());
        s.load_status = UserSettingsLoad::unreadable;
        return s;
    case ConfigFileRead::refused:
        // Set aside like any file the TOML reader refuses.
        PSX_E(MAIN, "settings file refused: %s: %s\n", path.string().c_str(), why.c_str());
        // parse_failed marks a file whose content was refused. The unreadable cases leave it
        // alone, so callers can tell the two apart.
        s.parse_failed = true;
        s.load_status = UserSettingsLoad::syntax_error;
        return s;
    case ConfigFileRead::ok: break;
    }
    toml::value root;
    try {
        root = toml_parse_text(bytes, path.string());
    } catch (const TomlRefused& e) {
        PSX_E(MAIN, "settings file refused: %s\n", e.what());
        s.parse_failed = true;
        s.load_status = UserSettingsLoad::syntax_error;
        return s;
    } catch (const toml::syntax_error&) {
        s.parse_failed = true;
        s.load_status = UserSettingsLoad::syntax_error;
        return s;
    } catch (const std::exception&) {
        // This handler has to stay last: toml::syntax_error is itself a std::exception, and placed
        // earlier this one would report broken syntax as an unreadable file without setting
        // parse_failed.
        s.load_status = UserSettingsLoad::unreadable;
        return s;
    }
    // Runs outside the try block. The readers test a value's TOML type before taking it, so a
    // mistyped setting is skipped and raises no type error.
    read_document(root, s);
    s.load_status = UserSettingsLoad::loaded;
    return s;
}

// Builds the whole file from the struct alone. path serves only to find the folder that stored
// paths are made relative to; with an empty path they are written unchanged. A new optional
// setting needs its flag, a line here and a look-up in the reader.
std::string user_settings_to_toml(const fs::path& path, const UserSettings& s) {
    const fs::path folder = path.parent_path();
    std::string o;
    o += "# psxvantro user settings - written by the launcher. Safe to hand-edit.\n";
    o += "# Overrides the bundled game.toml; the command line overrides this file.\n";
    // Top-level keys must come before the first section header, because TOML assigns every later
    // bare key to the open table.
    o += "settings_format = 2\n\n";
    if (s.legacy_builtin_settings_migrated) o += "legacy_builtin_settings_migrated = true\n\n";

    // Written even when nothing follows it; the later sections get a header only when they have
    // something to hold.
    o += "[video]\n";
    if (s.has_renderer) o += fmt::format("renderer          = \"{}\"\n", renderer_name(s.renderer));
    if (s.has_window_width) o += fmt::format("window_width      = {}\n", s.window_width);
    if (s.has_fov_scale) o += fmt::format("fov_scale         = {}\n", number6(s.fov_scale));
    if (s.has_auto_skip_fmv) o += fmt::format("auto_skip_fmv     = {}\n", bool_text(s.auto_skip_fmv));
    if (s.has_fast_boot) o += fmt::format("fast_boot         = {}\n", bool_text(s.fast_boot));
    if (s.has_bios_hle) o += fmt::format("bios_hle          = {}\n", bool_text(s.bios_hle));
    if (s.has_fullscreen) o += fmt::format("fullscreen        = {}\n", s.fullscreen);
    if (s.has_low_latency_input) o += fmt::format("low_latency_input = {}\n", bool_text(s.low_latency_input));
    if (s.has_render_thread) o += fmt::format("render_thread = {}\n", bool_text(s.render_thread));
    if (s.has_present_thread) o += fmt::format("present_thread = {}\n", bool_text(s.present_thread));
    if (s.has_frame_generation) o += fmt::format("frame_generation = {}\n", bool_text(s.frame_generation));
    // The words chosen here are ones vsync_code reads back to the same code: 0, -1, 2 and 1.
    if (s.has_vsync)
        o += fmt::format("vsync             = \"{}\"\n",
                         s.vsync == 0       ? "immediate"
                             : s.vsync < 0  ? "adaptive"
                             : s.vsync == 2 ? "vrr"
                                            : "on");
    if (s.has_frame_interpolation) o += fmt::format("frame_interpolation = {}\n", bool_text(s.frame_interpolation));
    if (s.has_frame_interpolation_fps) o += fmt::format("frame_interpolation_fps = {}\n", s.frame_interpolation_fps);
    if (s.has_aspect_ratio) o += fmt::format("aspect_ratio      = \"{}:{}\"\n", s.aspect_num, s.aspect_den);
    if (s.has_adaptive_view) o += fmt::format("adaptive_view     = {}\n", bool_text(s.adaptive_view));
    // Has to stay ahead of the next header, or the video extras would land in another table.
    write_extras(o, s, "video");

    if (has_extras_of(s, "runtime")) {
        o += "\n[runtime]\n";
        write_extras(o, s, "runtime");
    }
    if (s.has_volume || has_extras_of(s, "audio")) {
        o += "\n[audio]\n";
        // Clamped again because the field may have been changed since it was read.
        if (s.has_volume) o += fmt::format("volume = {}\n", s.volume < 0 ? 0 : (s.volume > 100 ? 100 : s.volume));
        write_extras(o, s, "audio");
    }
    if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_speed || s.has_fast_forward_mode ||
        s.has_fast_forward_pad || s.has_fast_forward_toggle_pad) {
        o += "\n[hotkeys]\n";
        if (s.has_rewind_pad) o += fmt::format("rewind_pad = {}\n", s.rewind_pad);
        if (s.has_save_state_menu_pad) o += fmt::format("save_state_menu_pad = {}\n", s.save_state_menu_pad);
        if (s.has_fast_forward_speed) {
            double v = s.fast_forward_speed;
            // The writer clamps where the reader skips: 7 is saved as 5 and 0.5 as 1. A NaN or
            // infinite speed is saved as 4. Rounding to one decimal matches the reader, so the
            // value reads back the same.
            v = std::isfinite(v) ? std::floor(std::min(5.0, std::max(1.0, v)) * 10.0 + 0.5) / 10.0 : 4.0;
            o += fmt::format("fast_forward_speed = {}\n", number6(v));
        }
        if (s.has_fast_forward_mode)
            o += fmt::format("fast_forward_mode = \"{}\"\n", s.fast_forward_toggle ? "toggle" : "hold");
        if (s.has_fast_forward_pad) o += fmt::format("fast_forward_pad = {}\n", s.fast_forward_pad);
        if (s.has_fast_forward_toggle_pad)
            o += fmt::format("fast_forward_toggle_pad = {}\n", s.fast_forward_toggle_pad);
    }
    if (s.has_skip_launcher) o += fmt::format("\n[launcher]\nskip_launcher = {}\n", bool_text(s.skip_launcher));
    // An empty name or address is left out even when flagged, as the reader would skip it anyway.
    const bool name = s.has_player_name && !s.player_name.empty();
    const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
    if (name || lobby) {
        o += "\n[netplay]\n";
        if (name) o += fmt::format("player_name = {}\n", toml_quote(s.player_name));
        if (lobby) o += fmt::format("lobby_url = {}\n", toml_quote(s.lobby_url));
    }
    // The empty second root means this path is shortened against the settings folder alone; the
    // disc paths below do the same.
    if (s.has_bios_path) o += fmt::format("\n[bios]\npath = {}\n", path_text(s.bios_path, folder, {}));
    if (s.has_disc_path || s.has_disc_selected || s.has_disc_patch) {
        o += "\n[disc]\n";
        if (s.has_disc_path) o += fmt::format("path = {}\n", path_text(s.disc_path, folder, {}));
        if (s.has_disc_selected) o += fmt::format("selected = {}\n", s.disc_selected);
        if (s.has_disc_patch) o += fmt::format("patch = {}\n", path_text(s.disc_patch, folder, {}));
    }
    if (s.has_memcard_dir || s.has_memcard_card1 || s.has_memcard_card2 || s.has_memcard_enable1 ||
        s.has_memcard_enable2) {
        // Memory card paths may also be written relative to the install root, which
        // relative_to_folder allows when the settings folder sits directly inside it.
        const fs::path& root = g_user_settings_install_root;
        o += "\n[memcard]\n";
        if (s.has_memcard_dir) o += fmt::format("dir     = {}\n", path_text(s.memcard_dir, folder, root));
        if (s.has_memcard_card1) o += fmt::format("card1   = {}\n", path_text(s.memcard_card1, folder, root));
        if (s.has_memcard_card2) o += fmt::format("card2   = {}\n", path_text(s.memcard_card2, folder, root));
        if (s.has_memcard_enable1) o += fmt::format("enable1 = {}\n", bool_text(s.memcard_enable1));
        if (s.has_memcard_enable2) o += fmt::format("enable2 = {}\n", bool_text(s.memcard_enable2));
    }
    // One flagged value on any port is enough to open the section.
    bool any_port = false;
    for (int p = 0; p < 5; p++)
        any_port = any_port || s.has_port_device[p] || s.has_port_mode[p] || s.has_port_deadzone[p];
    if (any_port || s.has_multitap || s.has_multitap_analog || s.has_mouse_sensitivity || s.has_mouse_capture ||
        s.has_jogcon_force_feedback || s.has_deadzone || has_extras_of(s, "controller")) {
        o += "\n[controller]\n";
        write_extras(o, s, "controller");
        for (int p = 0; p < 5; p++) {
            if (s.has_port_device[p]) o += fmt::format("{} = {}\n", kDevKeys[p], toml_quote(s.port_device[p]));
            // Codes 3 and 2 have their own words and any other code is written as "analog". An old
            // p1_analog line is thus replaced by p1_mode.
            if (s.has_port_mode[p])
                o += fmt::format("{}   = \"{}\"\n", kModeKeys[p],
                                 s.port_mode[p] == 3       ? "negcon"
                                     : s.port_mode[p] == 2 ? "digital"
                                                           : "analog");
            if (s.has_port_deadzone[p]) o += fmt::format("{} = {}\n", kDzKeys[p], s.port_deadzone[p]);
        }
        if (s.has_multitap) o += fmt::format("multitap  = {}\n", bool_text(s.multitap));
        if (s.has_multitap_analog) o += fmt::format("multitap_analog = {}\n", bool_text(s.multitap_analog));
        if (s.has_mouse_sensitivity) o += fmt::format("mouse_sensitivity = {}\n", number6(s.mouse_sensitivity));
        if (s.has_mouse_capture) o += fmt::format("mouse_capture = {}\n", bool_text(s.mouse_capture));
        if (s.has_jogcon_force_feedback)
            o += fmt::format("jogcon_force_feedback = {}\n", bool_text(s.jogcon_force_feedback));
        // Only a common deadzone that was set: port 1's own value written as the
        // common one would fill ports 2 to 5 when the file is read back.
        if (s.has_deadzone) o += fmt::format("deadzone  = {}\n", s.deadzone);
    }
    if (s.has_language) o += fmt::format("\n[localization]\nlanguage = {}\n", toml_quote(s.language));
    if (s.has_tovello_mode || s.has_tovello_extra_early || s.has_tovello_extra_late) {
        o += "\n[tovello_timing]\n";
        if (s.has_tovello_mode) o += fmt::format("mode = {}\n", toml_quote(s.tovello_mode));
        if (s.has_tovello_extra_early) o += fmt::format("extra_early = {}\n", s.tovello_extra_early);
        if (s.has_tovello_extra_late) o += fmt::format("extra_late = {}\n", s.tovello_extra_late);
    }
    return o;
}

namespace {

// The keys the writer removes when it leaves them out: every key it can write
// and the stale ones it drops (turbo_loads). Legacy values the start ignores
// (auto_skip_fmv, frame_interpolation) are the player's and stay.
bool owned_key(const std::string& table, const std::string& key) {
    static const std::set<std::pair<std::string, std::string>> keys = [] {
        UserSettings all;
#define PSXV_US_HAS(type, name, def) all.has_##name = true;
        PSXV_USER_SETTINGS_OPTIONAL(PSXV_US_HAS)
#undef PSXV_US_HAS
        all.has_aspect_ratio = all.has_fast_forward_mode = all.legacy_builtin_settings_migrated = true;
        // The writer skips these two when empty, so they need some text for their keys to show up.
        all.player_name = all.lobby_url = "x";
        all.has_port_device.fill(true);
        all.has_port_mode.fill(true);
        all.has_port_deadzone.fill(true);
        std::set<std::pair<std::string, std::string>> out;
        // The empty path keeps real folders out of it; only the key names of this text are used.
        const toml::value doc = toml_parse_text(user_settings_to_toml({}, all), "settings.toml");
        for (const auto& [k, v] : doc.as_table()) {
            if (!v.is_table()) out.insert({"", k});
            else
                for (const auto& [kk, unused] : v.as_table()) out.insert({k, kk});
        }
        // Added from the table itself, since the settings built above hold no extra values and the
        // writer gives no lines for them.
        for (size_t r = 0; r < kExtraPlayerSettingsCount; r++)
            out.insert({kExtraPlayerSettings[r].section, kExtraPlayerSettings[r].key});
        for (const char* k : kAnalogKeys) out.insert({"controller", k});  // read, then written as the mode
        // The reader accepts this key but the writer has no line for it, so owning it makes a
        // merge take it out.
        out.insert({"video", "turbo_loads"});
        // Without the two erasures, a save with these flags unset would delete the player's lines.
        // When the flags are set, the writer still emits both.
        out.erase({"video", "auto_skip_fmv"});
        out.erase({"video", "frame_interpolation"});
        return out;
    }();
    return keys.count({table, key}) != 0;
}

// Whether merged holds every value of fresh and no owned key fresh lacks.
bool holds_fresh(const toml::value& merged, const toml::value& fresh) {
    const auto value_in = [](const toml::value& doc, const std::string& table, const std::string& key) {
        // An empty table name selects the document itself; a missing section or a non-table gives
        // null, which the callers read as "not there".
        const toml::value* t = table.empty() ? &doc : toml_find(doc, table.c_str());
        return t && t->is_table() ? toml_find(*t, key.c_str()) : nullptr;
    };
    for (const auto& [k, v] : fresh.as_table()) {
        if (!v.is_table()) {
            const toml::value* m = value_in(merged, "", k);
            if (!m || !(*m == v)) return false;
            continue;
        }
        for (const auto& [kk, vv] : v.as_table()) {
            const toml::value* m = value_in(merged, k, kk);
            if (!m || !(*m == vv)) return false;
        }
    }
    // For example, a p1_analog line surviving the merge is owned but absent from fresh, so the
    // merged text is rejected.
    for (const auto& [k, v] : merged.as_table()) {
        if (!v.is_table()) {
            if (owned_key("", k) && !value_in(fresh, "", k)) return false;
            continue;
        }
        for (const auto& [kk, vv] : v.as_table())
            if (owned_key(k, kk) && !value_in(fresh, k, kk)) return false;
    }
    return true;
}

// The text the save leaves: the file there keeps every line the writer does
// not own, so long as the result reads back with the writer's values; else
// (no file, a broken one, a layout the merge cannot follow) the writer's own.
std::string kept_text(const fs::path& path, const UserSettings& s) {
    // Built first because it is both an input to the merge and the answer whenever the merge
    // cannot be used.
    std::string fresh = user_settings_to_toml(path, s), old;
    if (config_read_file(path, old, nullptr) != ConfigFileRead::ok) return fresh;
    try {
        std::string merged = toml_keep_merge(old, fresh, owned_key);
        // Both texts are parsed anew, so the check covers what a later load would see. A merged
        // text that does not parse throws and ends in the fallback.
        if (holds_fresh(toml_parse_text(merged, path.string()), toml_parse_text(fresh, path.string()))) return merged;
    } catch (const std::exception&) {}
    return fresh;
}

}  // namespace

// Must be given the path the file will really have, since stored paths are made relative to its
// folder.
bool save_user_settings(const fs::path& path, const UserSettings& settings) {
    std::error_code ec;
    // ec is not examined: if the folder could not be made, it is the write below that decides the
    // result.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    // kept_text reads the old file in full before the write replaces it.
    return config_write_file(path, kept_text(path, settings), nullptr);
}

// Gives the stored text form, such as "true" for a boolean. When the id has no entry, value is
// left untouched, so a caller can preload a default.
bool player_setting_typed_get(const UserSettings& settings, const std::string& id, std::string& value) {
    auto it = settings.extra_settings.find(id);
    if (it == settings.extra_settings.end()) return false;
    value = it->second;
    return true;
}

// An unknown id or a value its row refuses is dropped without notice, and any earlier value stays.
// Callers that need to know can read the setting back.
void player_setting_typed_set(UserSettings& settings, const std::string& id, const std::string& value) {
    const PlayerSettingSpec* row = player_setting_find(id);
    if (row && player_setting_valid(*row, value)) settings.extra_settings[id] = value;
}

}  // namespace PSXVantroV4
