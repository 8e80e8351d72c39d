// [video], [launcher] and [audio] of game.toml, the aspect-ratio parser the
// settings reader shares, and the movie upload filter names.
#include "config/runtime_config.h"
#include "config/toml_util.h"
#include "common/renderer_choice.h"

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace fs = std::filesystem;

namespace PSXVantroV4 {

// Definition of the table that resolution_code searches from the top. The extern declaration in
// the header gives it external linkage; a const array at namespace scope would otherwise be
// private to this source. When adding a row, raise the extent in both places. An extent larger
// than the number of rows would leave trailing entries with a null word, which the search would
// hand to text_iequals. "1x" (-101) and "native" (1) are separate codes, so consumers must handle
// both.
const PsxIrPreset k_psx_ir_presets[41] = {
    {"1x", "1x (Native)", -101}, {"2x", "2x", -102},    {"3x", "3x", -103},       {"4x", "4x", -104},
    {"5x", "5x", -105},          {"6x", "6x", -106},    {"7x", "7x", -107},       {"8x", "8x", -108},
    {"9x", "9x", -109},          {"10x", "10x", -110},  {"11x", "11x", -111},     {"12x", "12x", -112},
    {"13x", "13x", -113},        {"14x", "14x", -114},  {"15x", "15x", -115},     {"16x", "16x", -116},
    {"17x", "17x", -117},        {"18x", "18x", -118},  {"19x", "19x", -119},     {"20x", "20x", -120},
    {"21x", "21x", -121},        {"22x", "22x", -122},  {"23x", "23x", -123},     {"24x", "24x", -124},
    {"25x", "25x", -125},        {"26x", "26x", -126},  {"27x", "27x", -127},     {"28x", "28x", -128},
    {"29x", "29x", -129},        {"30x", "30x", -130},  {"31x", "31x", -131},     {"32x", "32x", -132},
    {"native", "Native", 1},     {"720p", "720p", 720}, {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},          {"5k", "5K", 2880},    {"8k", "8K", 4320},       {"display", "Match display", -1},
    {"auto", "Auto", -2},
};

// Matches exactly, so "Sharp" is refused while "sharp" gives 2. Returns 1 on a match and 0
// otherwise, and leaves *out untouched on failure, so a caller's earlier value survives.
int video_fmv_filter_parse(const std::string& name, int* out) {
    // The position in this array is the code that ends up in fmv_filter. Append new names at the
    // end and raise the loop bound with them; reordering would change the meaning of existing
    // codes.
    static const char* const kNames[] = {"nearest", "bilinear", "sharp", "bicubic", "enhanced"};
    for (int i = 0; i < 5; i++)
        if (name == kNames[i]) {
            // A null out is allowed, so a caller can use the function just to check a name.
            if (out) *out = i;
            return 1;
        }
    return 0;
}

namespace {

// Standard string-to-int on one side of the ':': leading blanks and a sign
// allowed, the whole part must be consumed.
bool aspect_part(const std::string& part, int& out) {
    if (part.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would make a good number look out of range.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(part.c_str(), &end, 10);
    // Refuses text with no digits, trailing characters and values beyond 32 bits: " 16" and "+16"
    // pass, "16 " and "16x" do not. The INT32 comparison matters where long has 64 bits; where it
    // has 32, ERANGE catches the overflow.
    if (end == part.c_str() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Pairs an accepted word with its stored number. Several words may share a number, as "off" and
// "immediate" do for vsync, so the number cannot always be turned back into the word the user
// wrote.
struct Choice {
    const char* text;
    int32_t code;
};

// Case-sensitive search in list order. Without a match, out is not written, so a field passed in
// directly keeps its default.
bool choice_code(const std::string& s, std::initializer_list<Choice> choices, int32_t& out) {
    for (const Choice& c : choices)
        if (s == c.text) {
            out = c.code;
            return true;
        }
    return false;
}

// A string key holding one of a fixed set of words; message has one "{}".
void read_choice(const toml::value& t, const char* key, std::initializer_list<Choice> choices, int32_t& field,
                 const char* message) {
    std::string s;
    // No value reported for the key means the field stays at its default; only a word that is
    // present but unknown is an error.
    if (!toml_key_string(t, key, s)) return;
    // The message arrives as a parameter, so fmt cannot check it at compile time and needs
    // fmt::runtime. A literal brace in such a message has to be doubled, or formatting it will
    // fail.
    if (!choice_code(s, choices, field)) config_fail(fmt::format(fmt::runtime(message), s));
}

// Starting at 2 keeps plain counts clear of code 1, which means native. Writing 1 is therefore
// refused; the user has to write "native" or "1x".
constexpr int32_t kMinLines = 2;
// Twice the tallest named preset, 4320. It also limits the line ceilings and stops the digit loop
// in resolution_code before it can overflow.
constexpr int32_t kMaxLines = 8640;

// Preset words (any letter case), or a line count 2..8640 as integer or digits.
bool resolution_code(const toml::value& v, bool allow_auto, int32_t& out) {
    // The range is tested on the 64-bit value before narrowing, so a huge integer cannot wrap
    // round into an acceptable count.
    if (v.is_integer()) {
        const int64_t i = v.as_integer();
        if (i < kMinLines || i > kMaxLines) return false;
        out = static_cast<int32_t>(i);
        return true;
    }
    if (!v.is_string()) return false;
    const std::string& s = v.as_string().str;
    if (s.empty()) return false;
    // Presets come before digits because words such as "4k" and "720p" start with a digit and
    // would fail the digit loop. "720" matches no preset, falls through and also ends as 720.
    for (const PsxIrPreset& p : k_psx_ir_presets)
        if (text_iequals(s, p.word)) {
            // -2 is the code of "auto". dynamic_resolution_min needs a definite floor and passes
            // allow_auto as false, while internal_resolution accepts the word.
            if (!allow_auto && p.code == -2) return false;
            out = p.code;
            return true;
        }
    int32_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Checking after each digit keeps value at or below 8640 before the next multiplication,
        // so the largest intermediate is 86409 and int32_t cannot overflow however long the text
        // is. "1080" runs through 1, 10, 108 and 1080.
        if (value > kMaxLines) return false;
    }
    if (value < kMinLines) return false;
    out = value;
    return true;
}

// 0 means "no cap"; otherwise a display-line ceiling of 240..8640.
void read_line_ceiling(const toml::value& t, const char* key, int32_t& field, const char* message) {
    int64_t i;
    if (!toml_key_int(t, key, i)) return;
    // 0 skips the range test; negatives and 1..239 fail it, so 120 is refused and 1080 is stored.
    // Testing before the cast makes the narrowing below lossless.
    if (i != 0 && (i < 240 || i > kMaxLines)) config_fail(fmt::format(fmt::runtime(message), i));
    field = static_cast<int32_t>(i);
}

// Returns whether the key was there, so the caller can apply a rule of its own, as
// frame_interpolation_fps does with its gap between 0 and 90.
bool key_int32(const toml::value& t, const char* key, int32_t& out) {
    int64_t i;
    if (!toml_key_int(t, key, i)) return false;
    out = static_cast<int32_t>(toml_int_within(i, INT32_MIN, INT32_MAX, "[video]", key));
    return true;
}

bool key_number(const toml::value& t, const char* key, double& out) {
    // Leaves out untouched when the key is absent. That lets callers pass a record field directly,
    // as pgxp_tolerance does, and keep its default.
    if (!toml_find(t, key)) return false;
    out = toml_number(t, key);
    return true;
}

// Any 32-bit pattern, written signed or unsigned (-1 is 0xFFFFFFFF).
void read_word_u32(const toml::value& t, const char* key, uint32_t& field) {
    int64_t i;
    // Conversion to uint32_t wraps modulo 2^32, so -2147483648 and 2147483648 both store
    // 0x80000000. Values outside the combined signed and unsigned range go to toml_int_within to
    // be dealt with, not to the cast.
    if (toml_key_int(t, key, i))
        field = static_cast<uint32_t>(toml_int_within(i, INT32_MIN, UINT32_MAX, "[video]", key));
}

}  // namespace

// Splits at the first colon and writes width and height only after all tests pass, so a failed
// call leaves the caller's values alone. The numbers are not reduced: "8:6" is stored as 8 and 6.
// A second colon is refused, because in "16:9:1" the right part "9:1" is not a whole number.
bool parse_aspect_ratio(const std::string& text, int& width, int& height) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    int w, h;
    if (!aspect_part(text.substr(0, colon), w) || !aspect_part(text.substr(colon + 1), h)) return false;
    // Has to come before the products below: with both sides at most 99 the largest is 32 * 99 =
    // 3168, so the multiplication cannot overflow.
    if (w < 1 || w > 99 || h < 1 || h > 99) return false;
    // Compares by cross-multiplication, so the limits are exact and inclusive. 16:9 gives 48 >= 36
    // and 144 <= 288 and passes; 5:4 gives 15 < 16 and is too narrow; 32:9 gives 288 on both sides
    // and is still allowed.
    if (3 * w < 4 * h || 9 * w > 32 * h) return false;
    width = w;
    height = h;
    return true;
}

// Works through the keys one by one. The scratch variables d, s and i32 are shared between keys
// and start uninitialised, so use them only after the read for that key has returned true.
void runtime_config_read_video(const toml::value& t, const fs::path& project_root, RuntimeConfig& rc) {
    double d;
    std::string s;
    int32_t i32;
    toml_key_int_range(t, "supersampling", 1, 32, rc.supersampling, "[video] supersampling out of range (1..32): {}");
    toml_key_int_range(t, "depth24_trailing_margin", 0, 64, rc.depth24_trailing_margin,
                       "[video] depth24_trailing_margin out of range (0..64): {}");
    // Fetches the raw value, not a string or an integer, because this key may be written either
    // way: internal_resolution = 1080 and "1080p" both store 1080.
    if (const toml::value* v = toml_find(t, "internal_resolution"))
        if (!resolution_code(*v, true, rc.internal_resolution))
            config_fail(
                "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
                "display, auto, or a number of lines");
    toml_key_bool(t, "dynamic_resolution", rc.dynamic_resolution);
    if (const toml::value* v = toml_find(t, "dynamic_resolution_min"))
        if (!resolution_code(*v, false, rc.dynamic_resolution_min))
            config_fail(
                "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
                "display, or a number of lines");
    toml_key_int_range(t, "resolution_reference_lines", 120, 1024, rc.resolution_reference_lines,
                       "[video] resolution_reference_lines out of range (120..1024): {}");
    read_line_ceiling(t, "match_display_max_lines", rc.match_display_max_lines,
                      "[video] match_display_max_lines must be 0 (no cap) or 240..8640: {}");
    read_line_ceiling(t, "supersample_disable_at_lines", rc.supersample_disable_at_lines,
                      "[video] supersample_disable_at_lines must be 0 or 240..8640: {}");
    toml_key_int_range(t, "window_width", 640, 7680, rc.window_width,
                       "[video] window_width out of range (640..7680): {}");
    toml_key_bool(t, "antialiasing", rc.antialiasing);
    read_choice(t, "antialiasing_mode", {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}, {"smaa", 3}}, rc.antialiasing_mode,
                "[video] antialiasing_mode must be \"off\", \"fxaa\", \"fxaa_hq\" or \"smaa\": {}");
    if (key_number(t, "bloom", d)) {
        // Written as a negated range test so that NaN, which TOML can express, is refused too; a
        // plain d < 0.0 || d > 2.0 would let it through.
        if (!(d >= 0.0 && d <= 2.0)) config_fail(fmt::format("[video] bloom out of range (0.0..2.0): {}", d));
        rc.bloom = static_cast<float>(d);
    }
    // An empty string counts as no shader and leaves the path empty, instead of resolving to the
    // project directory itself.
    if (toml_key_string(t, "post_shader", s) && !s.empty()) rc.post_shader = host_resolve(project_root, fs::path(s));
    if (key_number(t, "supersample", d)) {
        if (!(d >= 1.0 && d <= 4.0)) config_fail(fmt::format("[video] supersample out of range (1.0..4.0): {}", d));
        // Stores thousandths, rounded to the nearest, so 1.5 becomes 1500; the range test above
        // limits the result to 1000..4000. This is a separate field from the integer supersampling
        // factor.
        rc.supersample_milli = static_cast<int32_t>(d * 1000.0 + 0.5);
    }
    read_choice(t, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}, {"stable", 2}, {"xbr", 3}},
                rc.texture_filtering,
                "[video] texture_filtering must be \"nearest\", \"bilinear\", \"stable\" or \"xbr\": {}");
    if (toml_key_string(t, "fmv_filter", s)) {
        int code = 0;
        if (!video_fmv_filter_parse(s, &code))
            config_fail(
                fmt::format("[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\", \"bicubic\" or "
                            "\"enhanced\": {}",
                            s));
        rc.fmv_filter = code;
    }
    if (toml_key_string(t, "renderer", s) && !renderer_code(s, rc.renderer))
        config_fail(fmt::format("[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}", s));
    // Set from the key's presence, because the stored number alone cannot show whether the file
    // chose a renderer or the default stayed.
    rc.has_renderer = toml_find(t, "renderer") != nullptr;
    toml_key_bool(t, "offer_vulkan", rc.offer_vulkan);
    toml_key_bool(t, "geometry_correction", rc.geometry_correction);
    toml_key_bool(t, "perspective_texturing", rc.perspective_texturing);
    toml_key_bool(t, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
    // The flag goes up only when the key exists, so a tolerance given as 0.5 can be told from the
    // default of 0.5.
    if (key_number(t, "pgxp_tolerance", rc.pgxp_tolerance)) rc.has_pgxp_tolerance = true;
    if (toml_key_bool(t, "pgxp_position_fallback", rc.pgxp_position_fallback)) rc.has_pgxp_position_fallback = true;
    toml_key_bool(t, "pgxp_preserve_projection", rc.pgxp_preserve_projection);
    toml_key_bool(t, "fmv_chroma_smoothing", rc.fmv_chroma_smoothing);
    read_choice(t, "texture_lod", {{"off", 0}, {"mipmap", 1}}, rc.texture_lod,
                "[video] texture_lod must be \"off\" or \"mipmap\": {}");
    toml_key_int_range(t, "anisotropic_filtering", 1, 16, rc.anisotropic_filtering,
                       "[video] anisotropic_filtering must be 1..16: {}");
    toml_key_bool(t, "accurate_blending", rc.accurate_blending);
    // "on" and "scaled" both store 1, so the record does not remember which one was written.
    read_choice(t, "dithering", {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}}, rc.dithering,
                "[video] dithering must be \"on\", \"fine\" or \"off\": {}");
    toml_key_bool(t, "pgxp_depth_buffer", rc.pgxp_depth_buffer);
    toml_key_bool(t, "pgxp_color_correction", rc.pgxp_color_correction);
    key_number(t, "pgxp_depth_threshold", rc.pgxp_depth_threshold);
    if (toml_key_string(t, "pgxp_seam", s) && !choice_code(s, {{"off", 0}, {"fine", 1}, {"wide", 2}}, rc.pgxp_seam))
        config_fail("[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"");
    toml_key_bool(t, "pgxp_mod_only", rc.pgxp_mod_only);
    read_choice(t, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}}, rc.crt_filter,
                "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
    toml_key_bool(t, "scanlines", rc.scanlines);
    // Clamps instead of failing: 1.7 becomes 1.0 and -0.2 becomes 0.0. NaN fails both comparisons
    // and ends as 0.0.
    if (key_number(t, "scanline_strength", d)) rc.scanline_strength = d > 1.0 ? 1.0 : (d >= 0.0 ? d : 0.0);
    toml_key_bool(t, "auto_skip_fmv", rc.auto_skip_fmv);
    toml_key_bool(t, "offer_skip_fmv", rc.offer_skip_fmv);
    read_word_u32(t, "fmv_skip_total_table", rc.fmv_skip_total_table);
    read_word_u32(t, "fmv_skip_movie_id", rc.fmv_skip_movie_id);
    read_word_u32(t, "fmv_skip_end_total", rc.fmv_skip_end_total);
    toml_key_bool(t, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
    toml_key_int_range(t, "fmv_skip_no_xa_hold", 4, 3600, rc.fmv_skip_no_xa_hold,
                       "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
    toml_key_bool(t, "low_latency_input", rc.low_latency_input);
    toml_key_bool(t, "texture_window_batching", rc.texture_window_batching);
    toml_key_bool(t, "render_thread", rc.render_thread);
    toml_key_bool(t, "offer_render_pipeline", rc.offer_render_pipeline);
    toml_key_bool(t, "present_thread", rc.present_thread);
    toml_key_bool(t, "frame_generation", rc.frame_generation);
    read_choice(t, "frame_generation_method", {{"redraw", 0}, {"reprojection", 1}}, rc.frame_generation_method,
                "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}");
    // The stored numbers are not a plain on/off flag: adaptive is -1 and vrr is 2, so a test such
    // as vsync > 0 would miss adaptive.
    read_choice(t, "vsync", {{"off", 0}, {"immediate", 0}, {"on", 1}, {"vsync", 1}, {"vrr", 2}, {"adaptive", -1}},
                rc.vsync, "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}");
    toml_key_bool(t, "frame_interpolation", rc.frame_interpolation);
    if (key_int32(t, "frame_interpolation_fps", i32)) {
        // The test catches negatives as well as 1..89: -1 and 60 are refused, 0 and 120 are
        // stored.
        if (i32 != 0 && i32 < 90) config_fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = i32;
    }
    toml_key_bool(t, "offer_frame_interpolation", rc.offer_frame_interpolation);
    if (toml_key_string(t, "aspect_ratio", s)) {
        int w, h;
        if (!parse_aspect_ratio(s, w, h))
            config_fail(
                fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than "
                            "32:9 (e.g. \"4:3\", \"16:9\"): {}",
                            s));
        // Numerator and denominator are replaced together, so the record never mixes a new width
        // with the old height. These lines rely on config_fail not returning, because w and h are
        // unset after a failed parse.
        rc.aspect_num = w;
        rc.aspect_den = h;
    }
}

void runtime_config_read_launcher(const toml::value& t, RuntimeConfig& rc) {
    toml_key_bool(t, "quick_controls", rc.quick_controls);
}

void runtime_config_read_audio(const toml::value& t, RuntimeConfig& rc) {
    // The limits are inclusive: 30 and 500 are accepted, 29 and 501 are not.
    toml_key_int_range(t, "buffer_ms", 30, 500, rc.buffer_ms, "[audio] buffer_ms out of range (30..500): {}");
    toml_key_bool(t, "spu_hq", rc.spu_hq);
}

}  // namespace PSXVantroV4

// Has C linkage, so it can be called from C code and reports through its return value instead of
// throwing. On failure *out is left as it was.
extern "C" int psx_projection_scale_parse(const char* text, double* out) {
    // strtod would skip leading blanks, so they are refused here to make the number fill the whole
    // text. The cast is needed because isspace is undefined for negative char values.
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Text with no number, such as "abc", is caught by the first test, since strtod then leaves
    // end at the start of a non-empty string. The range leaves out 0 and includes 8, so "0" and
    // "8.1" fail while "0.5" and "8" pass.
    if (*end != '\0' || !std::isfinite(v) || !(v > 0.0 && v <= 8.0)) return 0;
    if (out) *out = v;
    return 1;
}
