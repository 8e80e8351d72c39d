/*
 * Holds the table of extra player settings and judges whether a text value fits one of its rows. A
 * caller builds or receives a "section.key" id, finds the row with player_setting_find and passes
 * that row and the text to player_setting_valid, which picks its check by the row's type. Values
 * stay text throughout, and numbers are parsed just for the check. The table is constant, so these
 * functions need no set-up and no order of calls. The pad mode conversion at the end stands apart
 * from the table.
 */
#include "config/player_settings.h"
#include "config/runtime_config.h"
#include "config/toml_util.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace PSXVantroV4 {

// Boolean, choice, file pattern and resolution floor rows carry 0 for both limits because their
// checks never look at them. Integer and number rows need real limits, as a row left at 0 and 0
// would accept nothing but zero.
const PlayerSettingSpec kExtraPlayerSettings[] = {
    {"video", "internal_resolution", "Internal resolution", "Video", kPlayerSettingResolutionFloor, 0, 0, "",
     "Resolution"},
    {"video", "dynamic_resolution", "Dynamic resolution", "Video", kPlayerSettingBoolean, 0, 0, "", "Resolution"},
    {"video", "dynamic_resolution_min", "Dynamic resolution floor", "Video", kPlayerSettingResolutionFloor, 0, 0, "",
     "Resolution"},
    {"video", "supersample", "Supersampling", "Video", kPlayerSettingNumber, 1.0, 4.0, "", "Resolution"},
    {"video", "match_display_max_lines", "Display-sized resolution cap (lines)", "Video", kPlayerSettingInteger, 0,
     8640, "", "Resolution"},
    {"video", "supersample_disable_at_lines", "Supersampling off at lines", "Video", kPlayerSettingInteger, 0, 8640, "",
     "Resolution"},
    {"video", "antialiasing", "Linear filtering", "Video", kPlayerSettingBoolean, 0, 0, "", "Image"},
    {"video", "antialiasing_mode", "Post anti-aliasing", "Video", kPlayerSettingChoice, 0, 0, "off,fxaa,fxaa_hq,smaa",
     "Post-processing"},
    {"video", "bloom", "Bloom", "Video", kPlayerSettingNumber, 0.0, 2.0, "", "Post-processing"},
    {"video", "post_shader", "Post-processing preset", "Video", kPlayerSettingFilePattern, 0, 0, "*.pfx",
     "Post-processing"},
    {"video", "texture_filtering", "Texture filtering", "Video", kPlayerSettingChoice, 0, 0,
     "nearest,bilinear,stable,xbr", "Image"},
    {"video", "fmv_filter", "Movie filter", "Video", kPlayerSettingChoice, 0, 0,
     "nearest,bilinear,sharp,bicubic,enhanced", "Image"},
    {"video", "dithering", "Dithering", "Video", kPlayerSettingChoice, 0, 0, "on,fine,off", "Image"},
    {"video", "texture_lod", "Texture level of detail", "Video", kPlayerSettingChoice, 0, 0, "off,mipmap", "Image"},
    {"video", "anisotropic_filtering", "Anisotropic filtering", "Video", kPlayerSettingInteger, 1, 16, "", "Image"},
    {"video", "crt_filter", "Screen kind", "Video", kPlayerSettingChoice, 0, 0, "raw,crt,composite,trinitron",
     "Screen"},
    {"video", "scanlines", "Scanlines", "Video", kPlayerSettingBoolean, 0, 0, "", "Screen"},
    {"video", "scanline_strength", "Scanline strength", "Video", kPlayerSettingNumber, 0.0, 1.0, "", "Screen"},
    {"video", "texture_window_batching", "Texture-window batching", "Video", kPlayerSettingBoolean, 0, 0, "",
     "Renderer"},
    {"runtime", "rewind", "Rewind", "System", kPlayerSettingBoolean, 0, 0, "", "Rewind"},
    {"runtime", "rewind_depth", "Rewind depth", "System", kPlayerSettingInteger, 50, 200, "", "Rewind"},
    {"runtime", "rewind_interval", "Rewind interval", "System", kPlayerSettingInteger, 1, 30, "", "Rewind"},
    {"audio", "buffer_ms", "Audio buffer (ms)", "Audio", kPlayerSettingInteger, 30, 500, "", "Audio"},
    {"audio", "sample_rate", "Sample rate", "Audio", kPlayerSettingChoice, 0, 0, "32000,32040,44100,48000", "Audio"},
    {"audio", "spu_hq", "Enhanced audio", "Audio", kPlayerSettingBoolean, 0, 0, "", "Audio"},
    {"controller", "anti_deadzone", "Anti-deadzone", "Controls", kPlayerSettingInteger, 0, 32767, "", "Sticks"},
    {"controller", "experimental_jogcon_force_feedback_invert", "Invert JogCon force feedback", "Controls",
     kPlayerSettingBoolean, 0, 0, "", "Force feedback"},
};
// Taken from the array itself, so a new row is picked up by the loops without another edit.
const size_t kExtraPlayerSettingsCount = sizeof(kExtraPlayerSettings) / sizeof(kExtraPlayerSettings[0]);

std::string player_setting_id(const PlayerSettingSpec& row) { return std::string(row.section) + "." + row.key; }

// Compares whole ids with letter case, so "video.Bloom" finds nothing. The pointer leads into the
// constant table, so it stays good for the whole run and must not be freed.
const PlayerSettingSpec* player_setting_find(const std::string& id) {
    for (size_t i = 0; i < kExtraPlayerSettingsCount; i++)
        if (player_setting_id(kExtraPlayerSettings[i]) == id) return &kExtraPlayerSettings[i];
    return nullptr;
}

namespace {

constexpr size_t kMaxValueBytes = 255;

// Compares the value with one whole list item at a time, length first. With
// "off,fxaa,fxaa_hq,smaa" the value "fxaa" matches the second item, while "fxaa_" has five
// characters and matches none.
bool in_choice_list(const char* list, const std::string& value) {
    const char* p = list;
    while (true) {
        const char* comma = std::strchr(p, ',');
        const size_t len = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
        if (value.size() == len && value.compare(0, len, p, len) == 0) return true;
        if (!comma) return false;
        p = comma + 1;
    }
}

// Takes a preset word exactly as spelled or a plain decimal line count from 2 to 8640. Signs,
// blanks and fractions fail the digit test.
bool resolution_floor_valid(const std::string& value) {
    for (const PsxIrPreset& p : k_psx_ir_presets)
        if (value == p.word) return true;
    if (value.empty()) return false;
    long lines = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        lines = lines * 10 + (c - '0');
        // Checked after each digit, so a long run of digits stops here before the sum could
        // overflow.
        if (lines > 8640) return false;
    }
    return lines >= 2;
}

// Limits the launcher's controls enforce beyond the plain range.
bool row_specific_valid(const PlayerSettingSpec& row, double v) {
    const std::string key = row.key;
    // Zero passes as its own case: 0 and 240 are accepted, while 100 is refused although the row's
    // range is 0 to 8640.
    if (key == "match_display_max_lines" || key == "supersample_disable_at_lines") return v == 0 || v >= 240;
    if (key == "rewind_depth") return v == 50 || v == 100 || v == 150 || v == 200;
    if (key == "rewind_interval") return v == 1 || v == 4 || v == 8 || v == 12 || v == 15 || v == 30;
    return true;
}

}  // namespace

bool player_setting_valid(const PlayerSettingSpec& row, const std::string& value) {
    // Applies to all types, so even the free-text rows below cannot hold a line break or more than
    // 255 bytes.
    if (value.size() > kMaxValueBytes || value.find_first_of("\r\n") != std::string::npos) return false;
    switch (row.type) {
    case kPlayerSettingBoolean: return value == "true" || value == "false";
    case kPlayerSettingFolder:
    case kPlayerSettingFilePattern: return true;
    case kPlayerSettingChoice: return in_choice_list(row.choices, value);
    case kPlayerSettingResolutionFloor: return resolution_floor_valid(value);
    case kPlayerSettingInteger:
    case kPlayerSettingNumber: {
        // strtod skips leading white space, so " 5" would otherwise pass. Line breaks are missing
        // from this set because they were refused above.
        if (value.empty() || std::strchr(" \t\f\v", value[0])) return false;
        char* end = nullptr;
        const double v = std::strtod(value.c_str(), &end);
        // The whole text must be used up: "12px" stops at the p and fails. The finite test refuses
        // "inf" and "nan", which strtod accepts.
        if (end != value.c_str() + value.size() || !std::isfinite(v)) return false;
        if (v < row.minimum || v > row.maximum) return false;
        // Tests the number and not its spelling, so "2.0" counts as an integer and "2.5" does not.
        if (row.type == kPlayerSettingInteger && v != std::trunc(v)) return false;
        return row_specific_valid(row, v);
    }
    default: return false;
    }
}

// Takes "hybrid" as 1, unlike pad_mode_from_string for game.toml, which refuses that word. An
// unknown or empty word gives the fallback without an error.
int pad_mode_from_settings_string(const std::string& text, int fallback) {
    if (text_iequals(text, "digital")) return 2;
    if (text_iequals(text, "negcon")) return 3;
    if (text_iequals(text, "hybrid") || text_iequals(text, "analog")) return 1;
    return fallback;
}

}  // namespace PSXVantroV4
