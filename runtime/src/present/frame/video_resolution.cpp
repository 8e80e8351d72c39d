/*
 * Turns resolution, supersample and anti-aliasing text into numbers, and turns those into the
 * whole-number render scale kept in g_video_scale. video_env_overrides reads the environment into
 * the globals and sets the scale for fixed choices. Choices that depend on the display wait for
 * video_measure_display, which needs the window. Both go through psx_video_internal_res_in_force
 * to pick the winning id and psx_host_enh_render_scale for the arithmetic.
 */
#include "present/frame/video_resolution.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/env_registry.h"
#include "mods/runtime/mod_builtin_plugins.h"
#include "present/dynres/dynres_feed.h"
#include "present/opengl/gl_present.h"
#include "present/frame/present.h"
#include "psx_env_number.h"
#include "common/log.h"

extern "C" {
int32_t g_video_internal_res = 0;
int32_t g_video_internal_res_env = 0;
int32_t g_video_ss_milli = 1000;
int32_t g_video_post_aa = 0;
int32_t g_video_post_aa_env = -1;
int32_t g_video_ref_lines = 240;
int32_t g_video_ss_disable_at_lines = 0;
int32_t g_video_scanlines = 0;
float g_video_scanline_strength = 0.5f;

int32_t psx_video_internal_res_in_force(void) {
    // Zero means unset at each step, so the first nonzero source wins. The override sits in its
    // own variable, which leaves the player's choice in g_video_internal_res intact.
    if (g_video_internal_res_env) return g_video_internal_res_env;
    if (const uint32_t lines = psx_mod_internal_resolution_request()) return int32_t(lines);
    return g_video_internal_res;
}

int psx_video_set_scanlines(int on, float strength) {
    g_video_scanlines = on != 0;
    // Anything outside 0..1, not-a-number too, keeps the strength there was.
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
    return gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
}

int psx_video_get_scanlines(float* strength) {
    if (strength) *strength = g_video_scanline_strength;
    return g_video_scanlines;
}
}

namespace {

struct IrRow {
    std::string word, label;
    int32_t id;
};

// Built once on first use and never changed, so the word and label pointers handed out from it
// stay valid while the program runs.
const std::vector<IrRow>& ir_table() {
    static const std::vector<IrRow> rows = [] {
        std::vector<IrRow> r;
        for (int n = 1; n <= 32; n++) {
            const std::string w = std::to_string(n) + "x";
            // Multiplier ids run downward from -101, clear of the line counts and the special ids:
            // 4x is -104, and -100 - id gives the 4 back.
            r.push_back({w, n == 1 ? "1x (Native)" : w, -100 - n});
        }
        const IrRow named[] = {
            {"native", "Native", 1}, {"720p", "720p", 720}, {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
            {"4k", "4K", 2160},      {"5k", "5K", 2880},    {"8k", "8K", 4320},       {"display", "Match display", -1},
            {"auto", "Auto", -2}};
        for (const IrRow& n : named) r.push_back(n);
        return r;
    }();
    return rows;
}

const IrRow* ir_row(int32_t id) {
    for (const IrRow& r : ir_table())
        if (r.id == id) return &r;
    return nullptr;
}

// Rounds up for positive operands, so the render is never smaller than the target: 1080 over 240
// is 1319 / 240, giving 5. The 64-bit inputs leave room for a product with the supersample factor.
int32_t ceil_div(int64_t a, int64_t b) { return int32_t((a + b - 1) / b); }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

extern "C" {

const char* psx_ir_id_for(int32_t id) {
    const IrRow* r = ir_row(id);
    return r ? r->word.c_str() : nullptr;
}

const char* psx_ir_label_for(int32_t id) {
    const IrRow* r = ir_row(id);
    return r ? r->label.c_str() : nullptr;
}

// Words match in any case; otherwise the whole text must be digits. On failure out is not written.
int psx_ir_parse(const char* text, int32_t* out) {
    if (!text || !*text) return 0;
    std::string folded = text;
    for (char& c : folded) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const IrRow& r : ir_table())
        if (folded == r.word) {
            if (out) *out = r.id;
            return 1;
        }
    int32_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
        v = v * 10 + (*p - '0');
        // Checked after each digit, so a long string of digits is refused before v can overflow.
        if (v > 8640) return 0;
    }
    // 0 and 1 are ids with other meanings, not line counts; native has to be given as a word.
    if (v < 2) return 0;
    if (out) *out = v;
    return 1;
}

// Integer arithmetic throughout: "1.5x" gives whole 1 and frac 5, padded to 500, so 1500. Digits
// past the third are dropped, and text starting with a point is refused.
int32_t psx_ss_parse_milli(const char* text) {
    if (!text || !std::isdigit(static_cast<unsigned char>(*text))) return 0;
    const char* p = text;
    int32_t whole = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        whole = whole * 10 + (*p++ - '0');
        if (whole > 100) return 0;
    }
    int32_t frac = 0, digits = 0;
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            if (digits < 3) {
                frac = frac * 10 + (*p - '0');
                digits++;
            }
            ++p;
        }
    }
    while (digits < 3) {
        frac *= 10;
        digits++;
    }
    if (*p == 'x' || *p == 'X') ++p;
    if (*p) return 0;
    const int32_t v = whole * 1000 + frac;
    return (v >= 1000 && v <= 4000) ? v : 0;
}

// Returns a scale from 1 to M. Automatic is sized like match display, and an unknown display
// height of 0 gives 1.
int32_t psx_host_enh_render_scale(int32_t t, int32_t R, int32_t P, int32_t M, int32_t S, int32_t C, int32_t T,
                                  int32_t F) {
    if (R <= 0) R = 240;
    if (M < 1) M = 1;
    const int32_t Sc = clamp(S, 1000, 4000);
    if (t == -2) t = -1;
    const bool multiplier = t <= -101 && t >= -132;
    // With F set, multipliers and native also take the supersample factor: 3x at 1500 is 4.5,
    // rounded up to 5. Without it they ignore S. T supplies the base only when no resolution is
    // set.
    if (F && (multiplier || t == 0 || t == 1)) {
        const int32_t base = multiplier ? -100 - t : t == 1 ? 1 : (T >= 2 ? T : 1);
        return std::min(M, ceil_div(int64_t(base) * Sc, 1000));
    }
    if (S > 1000) {
        // Supersampling enlarges the target height before the division: a 1080 display at 1500
        // becomes 1620, and over 240 lines that gives 7 rather than 5. Line counts grow the same
        // way, up to 34560.
        if (t == -1 && P > 0) P = ceil_div(int64_t(P) * Sc, 1000);
        else if (t >= 2) t = int64_t(t) * Sc > 34560000 ? 34560 : ceil_div(int64_t(t) * Sc, 1000);
    }
    int32_t scale = 1;
    if (multiplier) scale = -100 - t;
    else if (t == -1) scale = P > R ? ceil_div(P, R) : 1;
    else if (t >= 2) scale = t > R ? ceil_div(t, R) : 1;
    scale = clamp(scale, 1, M);
    // The cap is applied again to the finished scale because supersampling may have pushed the
    // height past it. With C at 1440 and R at 240, a computed 9 comes down to 6.
    if (t == -1 && C > 0) {
        if (C < 2 || C <= R) scale = 1;
        else scale = std::min(scale, clamp(ceil_div(C, R), 1, M));
    }
    return scale;
}

// The position in the list is the mode number, so its order must not change. Unlike resolution
// words, case matters here.
int32_t psx_aa_mode_parse(const char* text) {
    static const char* const names[] = {"off", "fxaa", "fxaa_hq", "smaa"};
    for (int i = 0; i < 4; i++)
        if (text && !std::strcmp(text, names[i])) return i;
    return -1;
}

}  // extern "C"

void video_env_overrides(void) {
    if (const char* v = psx_env_get("PSX_INTERNAL_RESOLUTION")) {
        int32_t id = 0;
        if (psx_ir_parse(v, &id)) g_video_internal_res_env = id;
        else
            PSX_I(MAIN,
                  "PSX_INTERNAL_RESOLUTION=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
                  "display, or lines)\n",
                  v);
    }
    if (const char* v = psx_env_get("PSX_SUPERSAMPLE")) {
        if (int32_t m = psx_ss_parse_milli(v)) g_video_ss_milli = m;
        else PSX_I(MAIN, "PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", v);
    }
    if (const char* v = psx_env_get("PSX_AA_MODE")) {
        const int32_t m = psx_aa_mode_parse(v);
        if (m >= 0) g_video_post_aa = g_video_post_aa_env = m;
        else PSX_I(MAIN, "PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq, smaa)\n", v);
    }
    if (psx_env_get("PSX_SCANLINES")) g_video_scanlines = psx_env_number("PSX_SCANLINES", 0, 1, 0) != 0;
    if (const char* v = psx_env_get("PSX_SCANLINE_STRENGTH")) {
        const float f = float(std::atof(v));
        if (f >= 0.0f && f <= 1.0f) g_video_scanline_strength = f;
    }
    // Has to follow the supersample variable above, whose value it returns. With no window yet,
    // the primary display decides whether supersampling is dropped.
    const int32_t ss = display_supersample(nullptr);
    if (ss != 1000 && g_video_ss_disable_at_lines == 0)
        PSX_I(MAIN, "supersample %.3gx on the internal-resolution target\n", ss / 1000.0);
    // OpenGL goes up to 32x (its context lowers that to what the GPU holds); the
    // software path draws at most 4x.
    const int32_t id = psx_video_internal_res_in_force();
    if (id == 0) return;
    const bool by_display = id == -1 || id == -2;
    const int32_t max_scale = g_video_renderer == 1 ? 32 : 4;
    // The display height is passed as 0 because only match display uses it. In software, 1080 over
    // 240 lines would need 5 and is held to 4.
    if (!by_display) g_video_scale = psx_host_enh_render_scale(id, g_video_ref_lines, 0, max_scale, ss, 0, 1, 0);
    const std::string label = psx_ir_label_for(id) ? psx_ir_label_for(id) : std::to_string(id);
    // The OpenGL renderer measures the window's display before it comes up.
    if (g_video_renderer == 1 && (by_display || g_video_ss_disable_at_lines > 0))
        PSX_I(MAIN, "internal resolution %s (reference %d lines): measured when the game window opens\n", label.c_str(),
              g_video_ref_lines);
    else if (!by_display)
        PSX_I(MAIN, "internal resolution %s (reference %d lines): %dx requested\n", label.c_str(), g_video_ref_lines,
              g_video_scale);
}

namespace {

// Returns 0 when SDL video is not up or the mode cannot be read. A window whose display is not
// found falls back to display 0.
int32_t display_px_h(SDL_Window* window) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (index < 0) index = 0;
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0 || mode.h <= 0) return 0;
    return mode.h;
}

}  // namespace

int32_t match_display_px_h(SDL_Window* window) {
    const int32_t h = display_px_h(window);
    return g_video_match_max_lines > 0 && h >= g_video_match_max_lines ? g_video_match_max_lines : h;
}

int32_t display_supersample(SDL_Window* window) {
    // Compares the real display height, not the capped one. An unknown height of 0 never reaches
    // the limit, so the factor is kept.
    if (g_video_ss_disable_at_lines > 0 && display_px_h(window) >= g_video_ss_disable_at_lines) return 1000;
    return g_video_ss_milli;
}

int32_t video_measure_display(SDL_Window* window, int32_t max_scale) {
    const int32_t id = psx_video_internal_res_in_force();
    // Fixed choices keep their scale, unless a height limit for supersampling is set: then even
    // 1080 lines depends on the display and is worked out again.
    if (id == 0 || !(id == -1 || id == -2 || g_video_ss_disable_at_lines > 0)) return g_video_scale;
    const int32_t px = match_display_px_h(window), ss = display_supersample(window);
    g_video_scale = psx_host_enh_render_scale(id, g_video_ref_lines, px, max_scale, ss, g_video_match_max_lines, 1, 0);
    const char* label = psx_ir_label_for(id == -2 ? -1 : id);
    PSX_I(MAIN, "internal resolution %s: %d px -> %dx requested (supersample %.3gx)\n", label ? label : "custom", px,
          g_video_scale, ss / 1000.0);
    return g_video_scale;
}
