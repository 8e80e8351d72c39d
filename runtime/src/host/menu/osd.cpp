/*
 * Holds the host's on-screen message, status, diagnostics, stats and volume bar in s_osd and turns
 * them into ARGB images when asked. The setters store text and clear a composed flag; the image
 * getters first drop what has expired, then compose again if that flag is clear. host_osd_draw_sdl
 * uploads those images as textures and draws them, with the rewind strip and save-state menu on
 * top. When something disappears, needs_clear asks for another picture to remove it, and stays set
 * until a picture is done with nothing of the OSD left on it.
 */
#include "host/menu/osd.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/menu/disc_tray.h"
#include "state/overlay_draw.h"
#include "state/rewind.h"
#include "state/savestate_menu.h"

namespace {

constexpr uint32_t kBg = 0xFF202020u, kGlyph = 0xFFFFFFFFu, kFrame = 0xFFE0E0E0u, kBar = 0xFFFFFFFFu;
// The width fits 64 columns of 16 pixels plus two 4-pixel margins: 64 * 16 + 8 = 1032.
constexpr int kTextMaxW = 1032, kTextMaxH = 148, kVolW = 32, kVolH = 240;
constexpr int kWrapCols = 38;

uint32_t sdl_ticks() { return SDL_GetTicks(); }

// The size is kept beside the texture so that blit can tell when a new image needs a new texture.
struct TexCache {
    SDL_Texture* tex = nullptr;
    int w = 0, h = 0;
};

struct Osd {
    uint32_t (*now)(void) = sdl_ticks;
    char msg[256] = {};
    uint32_t msg_until = 0;
    bool msg_on = false;
    char status[256] = {};
    bool status_on = false;
    char diag[2][64] = {};
    bool diag_on = false;
    // Room for eight lines of 64 characters, a newline for each and the terminator: 512 + 8 + 1 =
    // 521.
    char stats[521] = {};
    bool stats_on = false;
    // volume is the actual setting; shown is the percentage on the bar, which host_osd_show_volume
    // can set without changing the volume.
    int volume = 100, shown = 0;
    uint32_t vol_until = 0;
    bool vol_on = false;
    bool needs_clear = false;
    bool text_composed = false, vol_composed = false;
    std::vector<uint32_t> text;
    int text_w = 0, text_h = 0;
    uint32_t vol[kVolW * kVolH] = {};
    uint32_t compositions = 0;
    SDL_Renderer* renderer = nullptr;
    TexCache tex_text, tex_vol, tex_rewind, tex_menu;
};
Osd s_osd;

// The signed difference keeps this right when the tick counter wraps: with until at 5 and now at
// 0xFFFFFFF0 the result is negative, so not expired. It holds for durations below 2^31 ms.
bool expired(uint32_t until) { return int32_t(s_osd.now() - until) >= 0; }

void cut_copy(char* dst, size_t cap, const char* src) { std::snprintf(dst, cap, "%s", src ? src : ""); }

void expire_message() {
    if (!s_osd.msg_on || !expired(s_osd.msg_until)) return;
    s_osd.msg[0] = 0;
    s_osd.msg_on = false;
    s_osd.needs_clear = true;
    s_osd.text_composed = false;
}

bool any_text() { return s_osd.msg_on || s_osd.status_on || s_osd.diag_on || s_osd.stats_on; }
bool anything() { return any_text() || s_osd.vol_on; }

// Clips each pixel to the image, so text that exceeds the clamped image size is cut off instead of
// written outside the buffer.
void put_block(int x, int y, int s) {
    for (int yy = y; yy < y + s; yy++)
        for (int xx = x; xx < x + s; xx++)
            if (xx >= 0 && yy >= 0 && xx < s_osd.text_w && yy < s_osd.text_h)
                s_osd.text[size_t(yy) * s_osd.text_w + xx] = kGlyph;
}

void draw_char(char c, int x, int y, int s) {
    const uint8_t* rows = overlay_glyph_rows(c);
    // Bit 0 of a glyph row is its leftmost pixel.
    for (int r = 0; r < 8; r++)
        for (int b = 0; b < 8; b++)
            if (rows[r] >> b & 1) put_block(x + b * s, y + r * s, s);
}

// Text into the image: "\n" starts a line, at most 64 characters a line.
void draw_lines(const char* text, int max_lines, int top, int s, int gap) {
    int line = 0, col = 0;
    for (const char* p = text; *p && line < max_lines; p++) {
        if (*p == '\n') {
            line++;
            col = 0;
            continue;
        }
        // Characters past column 64 are skipped but the scan goes on, so a later newline still
        // starts the next line in its place.
        if (col < 64) draw_char(*p, 4 + 8 * s * col, top + s * (8 + gap) * line, s);
        col++;
    }
}

// Lines of a text split at "\n": count (at most max) and the longest (at most 64).
void measure(const char* text, int max, int* lines, int* longest) {
    *lines = 0;
    *longest = 0;
    if (!*text) return;
    int n = 1, col = 0, best = 0;
    for (const char* p = text; *p; p++) {
        if (*p == '\n') {
            // Stops before the first line over the limit, so a long line that will not be drawn
            // does not widen the image.
            if (n == max) break;
            n++;
            col = 0;
            continue;
        }
        col++;
        best = std::max(best, std::min(col, 64));
    }
    *lines = n;
    *longest = best;
}

// Must run before any drawing: it sets the bounds put_block clips to and wipes the previous
// picture with the background colour.
void start_image(int w, int h) {
    s_osd.text_w = std::clamp(w, 1, kTextMaxW);
    s_osd.text_h = std::clamp(h, 1, kTextMaxH);
    s_osd.text.assign(size_t(s_osd.text_w) * s_osd.text_h, kBg);
}

// Greedy word wrap of a message into lines of 38 characters (all of them; the caller keeps three).
std::vector<std::string> wrap_words(const std::string& t) {
    std::vector<std::string> lines;
    std::string cur;
    size_t i = t.find_first_not_of(' ');
    while (i != std::string::npos) {
        size_t e = t.find(' ', i);
        if (e == std::string::npos) e = t.size();
        const size_t len = e - i;
        // A word longer than a line is cut only at the start of a line; the rest goes round again.
        // A word of 80 letters gives pieces of 38, 38 and 4.
        if (cur.empty() && len > size_t(kWrapCols)) {
            lines.push_back(t.substr(i, kWrapCols));
            i += kWrapCols;
            continue;
        }
        // The full line is stored and i stays put, so the same word is tried again on an empty
        // line.
        if (!cur.empty() && cur.size() + 1 + len > size_t(kWrapCols)) {
            lines.push_back(cur);
            cur.clear();
            continue;
        }
        if (!cur.empty()) cur += ' ';
        cur.append(t, i, len);
        i = t.find_first_not_of(' ', e);
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

std::vector<std::string> wrap_message(const std::string& t) {
    if (t.size() <= size_t(kWrapCols)) return {t};
    const size_t colon = t.find(": ");
    // A heading such as "Name: " gets its own line if it fits in 38 columns with its colon and
    // text follows it. This is kept only when the rest needs at most two lines, for three in all;
    // otherwise the whole text is wrapped together.
    if (colon != std::string::npos && colon <= 37 && t.find_first_not_of(' ', colon + 1) != std::string::npos) {
        std::vector<std::string> rest = wrap_words(t.substr(colon + 1));
        if (rest.size() <= 2) {
            rest.insert(rest.begin(), t.substr(0, colon + 1));
            return rest;
        }
    }
    std::vector<std::string> lines = wrap_words(t);
    if (lines.size() > 3) {
        lines.resize(3);
        // Cutting the third line to 35 characters leaves room for the three dots within 38
        // columns.
        if (lines[2].size() > 35) lines[2].resize(35);
        lines[2] += "...";
    }
    return lines;
}

void compose_text() {
    s_osd.compositions++;
    // A message hides the status while it lasts. Its expiry clears text_composed, so the status
    // comes back with the next composition.
    const char* source = s_osd.msg_on ? s_osd.msg : s_osd.status_on ? s_osd.status : "";
    char combined[195];
    const bool d0 = s_osd.diag[0][0] != 0, d1 = s_osd.diag[1][0] != 0;
    // Newlines go only between parts that have text, so an empty part leaves no blank line. Three
    // parts of 63 characters, two newlines and the terminator take 192 bytes, within the buffer.
    std::snprintf(combined, sizeof combined, "%.63s%s%s%s%s", source, (*source && d0) ? "\n" : "", s_osd.diag[0],
                  (d1 && (d0 || *source)) ? "\n" : "", s_osd.diag[1]);
    if (s_osd.stats_on) {
        int ml, mw, sl, sw;
        measure(combined, 3, &ml, &mw);
        measure(s_osd.stats, 8, &sl, &sw);
        const int w = std::max(mw ? 16 * mw + 8 : 8, sw ? 8 * sw + 8 : 8);
        const int both = (ml && sl) ? 4 : 0;
        // Large lines take 16 rows and small ones 10, less the gap after the last. One large line
        // over three stats lines gives 16 + 4 + 28 + 8 = 56 rows, with the stats starting at row
        // 24.
        const int h = 16 * ml + both + (sl ? 10 * sl - 2 : 0) + 8;
        start_image(w, h);
        draw_lines(combined, 3, 4, 2, 0);
        draw_lines(s_osd.stats, 8, 16 * ml + both + 4, 1, 2);
        return;
    }
    if (s_osd.diag_on) {
        int ml, mw;
        measure(combined, 3, &ml, &mw);
        if (!ml) start_image(8, 24);
        else start_image(16 * mw + 8, 16 * ml + 8);
        draw_lines(combined, 3, 4, 2, 0);
        return;
    }
    const std::vector<std::string> lines = wrap_message(source);
    size_t longest = 0;
    for (const auto& l : lines) longest = std::max(longest, l.size());
    // Message lines are 20 rows apart, 16 for the glyph and 4 for the gap, so two lines make an
    // image 44 rows high.
    start_image(int(16 * longest + 8), int(20 * lines.size() + 4));
    for (size_t l = 0; l < lines.size(); l++)
        for (size_t c = 0; c < lines[l].size(); c++) draw_char(lines[l][c], int(4 + 16 * c), int(4 + 20 * l), 2);
}

void compose_volume() {
    std::fill(std::begin(s_osd.vol), std::end(s_osd.vol), kBg);
    for (int y = 0; y < kVolH; y++)
        for (int x = 0; x < kVolW; x++)
            if (y < 4 || y >= kVolH - 4 || x < 4 || x >= kVolW - 4) s_osd.vol[y * kVolW + x] = kFrame;
    // The frame leaves 232 of the 240 rows for the bar, rounded to the nearest row: 50 percent
    // fills 116, 0 percent none. It grows upwards from row 235.
    const int bar = (s_osd.shown * 232 + 50) / 100;
    for (int y = 236 - bar; y < 236; y++)
        for (int x = 4; x < 28; x++) s_osd.vol[y * kVolW + x] = kBar;
}

// Asking also does the expiry: the first call after the deadline turns the bar off and requests
// the clearing picture.
bool volume_visible() {
    if (!s_osd.vol_on) return false;
    if (expired(s_osd.vol_until)) {
        s_osd.vol_on = false;
        s_osd.needs_clear = true;
        s_osd.vol_composed = false;
        return false;
    }
    return true;
}

void blit(SDL_Renderer* r, TexCache& c, const uint32_t* px, int w, int h, int x, int y, int dw, int dh) {
    // A streaming texture has a fixed size, so a change of size needs a new one. If creation
    // fails, tex stays null and the next call tries again.
    if (!c.tex || c.w != w || c.h != h) {
        if (c.tex) SDL_DestroyTexture(c.tex);
        c.tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        c.w = w;
        c.h = h;
        if (!c.tex) return;
        SDL_SetTextureBlendMode(c.tex, SDL_BLENDMODE_BLEND);
    }
    void* dst = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(c.tex, nullptr, &dst, &pitch) != 0) return;
    // Copied row by row because the texture's pitch may be wider than the image's w * 4 bytes.
    for (int row = 0; row < h; row++)
        std::memcpy(static_cast<uint8_t*>(dst) + size_t(row) * pitch, px + size_t(row) * w, size_t(w) * 4);
    SDL_UnlockTexture(c.tex);
    const SDL_Rect d{x, y, dw > 0 ? dw : w, dh > 0 ? dh : h};
    SDL_RenderCopy(r, c.tex, nullptr, &d);
}

}  // namespace

extern "C" {

void host_osd_set_clock(uint32_t (*now_ms)(void)) { s_osd.now = now_ms ? now_ms : sdl_ticks; }

void host_osd_reset(void) {
    // The installed clock survives the reset; everything else returns to its defaults.
    uint32_t (*now)(void) = s_osd.now;
    s_osd.text.clear();
    s_osd = Osd{};
    s_osd.now = now;
}

uint32_t host_osd_compositions(void) { return s_osd.compositions; }

const char* host_osd_message(void) {
    expire_message();
    return s_osd.msg_on ? s_osd.msg : nullptr;
}

// Replaces the current message and its deadline; there is no queue. Null or empty text is ignored,
// so this cannot remove a message, and a duration of zero or less means 2000 ms.
void host_osd_push(const char* text, int duration_ms) {
    if (!text || !*text) return;
    cut_copy(s_osd.msg, sizeof s_osd.msg, text);
    s_osd.msg_until = s_osd.now() + uint32_t(duration_ms > 0 ? duration_ms : 2000);
    s_osd.msg_on = true;
    s_osd.text_composed = false;
}

namespace {

// The rewind and save-state menus show their notices through these slots.
[[maybe_unused]] const bool s_notices = [] {
    // Runs during static initialisation; s_osd is defined earlier in this file, so it is
    // constructed before these callbacks are handed over.
    const PsxHostNotices notices{host_osd_push, host_keymap_label};
    psx_host_notices_set(&notices);
    return true;
}();

}  // namespace

void host_osd_set_status(const char* text) {
    if (text && *text) {
        cut_copy(s_osd.status, sizeof s_osd.status, text);
        s_osd.status_on = true;
    } else {
        if (s_osd.status_on) s_osd.needs_clear = true;
        s_osd.status[0] = 0;
        s_osd.status_on = false;
    }
    s_osd.text_composed = false;
}

// The texts are cut to 63 characters before the comparison, so repeating the same long text costs
// no new composition. Returns 0 when nothing changed, even with diagnostics showing, and otherwise
// whether they are now on.
int host_osd_set_diagnostics(const char* first, const char* second) {
    char a[64], b[64];
    cut_copy(a, sizeof a, first);
    cut_copy(b, sizeof b, second);
    if (!std::strcmp(a, s_osd.diag[0]) && !std::strcmp(b, s_osd.diag[1])) return 0;
    std::memcpy(s_osd.diag[0], a, sizeof a);
    std::memcpy(s_osd.diag[1], b, sizeof b);
    const bool on = a[0] || b[0];
    if (s_osd.diag_on && !on) s_osd.needs_clear = true;
    s_osd.diag_on = on;
    s_osd.text_composed = false;
    return on;
}

int host_osd_set_stats(const char* text) {
    char t[521];
    cut_copy(t, sizeof t, text);
    if (!std::strcmp(t, s_osd.stats)) return 0;
    std::memcpy(s_osd.stats, t, sizeof t);
    const bool on = t[0] != 0;
    if (s_osd.stats_on && !on) s_osd.needs_clear = true;
    s_osd.stats_on = on;
    s_osd.text_composed = false;
    return on;
}

void host_osd_show_volume(int percent, int duration_ms) {
    s_osd.shown = std::clamp(percent, 0, 100);
    s_osd.vol_until = s_osd.now() + uint32_t(duration_ms > 0 ? duration_ms : 2000);
    s_osd.vol_on = true;
    s_osd.vol_composed = false;
}

int host_volume_get(void) { return s_osd.volume; }
void host_volume_set(int value) { s_osd.volume = std::clamp(value, 0, 100); }

// The bar is shown even when the volume is already at its limit: 95 plus 10 stops at 100 and still
// displays.
int host_volume_adjust(int delta) {
    s_osd.volume = std::clamp(s_osd.volume + delta, 0, 100);
    host_osd_show_volume(s_osd.volume, 2000);
    return s_osd.volume;
}

int host_osd_needs_present(void) {
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return 1;
    if (s_osd.msg_on) {
        if (!expired(s_osd.msg_until)) return 1;
        expire_message();
    }
    if (s_osd.status_on || s_osd.diag_on || s_osd.stats_on) return 1;
    if (s_osd.vol_on) {
        // Called for its expiry alone. The answer is 1 either way, since a bar that has just ended
        // needs a picture without it.
        volume_visible();
        return 1;
    }
    return s_osd.needs_clear ? 1 : 0;
}

int host_osd_image(const uint32_t** pixels, int* width, int* height) {
    expire_message();
    if (!any_text()) return overlay_hand_out(nullptr, 0, 0, pixels, width, height);
    if (!s_osd.text_composed) {
        compose_text();
        s_osd.text_composed = true;
    }
    return overlay_hand_out(s_osd.text.data(), s_osd.text_w, s_osd.text_h, pixels, width, height);
}

int host_osd_volume_image(const uint32_t** pixels, int* width, int* height) {
    if (!volume_visible()) return overlay_hand_out(nullptr, 0, 0, pixels, width, height);
    if (!s_osd.vol_composed) {
        compose_volume();
        s_osd.vol_composed = true;
    }
    return overlay_hand_out(s_osd.vol, kVolW, kVolH, pixels, width, height);
}

void host_osd_present_done(void) {
    // While anything is still shown the flag stays set, which costs nothing because that content
    // asks for pictures itself.
    if (!anything()) s_osd.needs_clear = false;
}

void host_osd_draw_sdl(SDL_Renderer* r) {
    if (!r) return;
    if (r != s_osd.renderer) {
        // Textures of another renderer went with it.
        s_osd.tex_text = s_osd.tex_vol = s_osd.tex_rewind = s_osd.tex_menu = TexCache{};
        s_osd.renderer = r;
    }
    int ow = 0, oh = 0;
    // The logical size comes first because SDL scales draw coordinates by it; the output size
    // serves when none is set, and 640x480 when that fails too.
    SDL_RenderGetLogicalSize(r, &ow, &oh);
    if (ow <= 0 || oh <= 0) SDL_GetRendererOutputSize(r, &ow, &oh);
    if (ow <= 0) ow = 640;
    if (oh <= 0) oh = 480;
    // Whole-number scaling keeps the glyph pixels even: 1080 rows give scale 2 and a margin of 16.
    const int s = std::clamp(oh / 480, 1, 8), m = 8 * s;
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (host_osd_image(&px, &w, &h)) blit(r, s_osd.tex_text, px, w, h, m, m, s * w, s * h);
    if (host_osd_volume_image(&px, &w, &h)) {
        // Sits at the right edge and centred vertically, or at the margin when it does not fit. At
        // 1920x1080 the 64x480 bar lands at x 1840, y 300.
        const int x = m + s * kVolW < ow ? ow - m - s * kVolW : m;
        const int y = s * kVolH < oh ? (oh - s * kVolH) / 2 : m;
        blit(r, s_osd.tex_vol, px, w, h, x, y, s * kVolW, s * kVolH);
    }
    if (!anything()) s_osd.needs_clear = false;
    if (psx_rewind_overlay_image(&px, &w, &h) && h > 0) {
        // The strip's height is scaled from a 480-row screen, so 64 rows become 144 at 1080. A
        // result below 8 rows (3840 / 480) is replaced by the image's own height. A slide of 0
        // puts the strip just below the screen, and 1 shows it in full.
        const int t = int64_t(oh) * h < 3840 ? h : int(int64_t(oh) * h / 480);
        blit(r, s_osd.tex_rewind, px, w, h, 0, oh - int(psx_rewind_slide() * float(t) + 0.5f), ow, t);
    }
    // Drawn last and stretched over the whole output, so it lies above the OSD and the rewind
    // strip.
    if (psx_host_menu_overlay_image(&px, &w, &h)) blit(r, s_osd.tex_menu, px, w, h, 0, 0, ow, oh);
}

}  // extern "C"
