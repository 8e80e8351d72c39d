/*
 * Finds emoji in UTF-8 text and draws them as straight RGBA pictures. The scanner groups code
 * points into runs that display as one emoji, and a renderer turns such a run's bytes into pixels.
 * Flags come first from a sheet of 26 by 26 cells, and other runs, or flags missing there, from a
 * colour font opened through FreeType, whose ligature table is read here by hand. The sheet, the
 * font and the test result are held in globals without locking, so calls belong on one thread.
 * Returned pixels belong to the caller until vantro_emoji_free.
 */
#include "launcher/look/launcher_emoji.h"
#include "platform/plat_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <stb/stb_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace {

struct Range {
    uint32_t lo, hi;
};

// Characters shown as emoji without any selector. element tests this table before kTextDefault, so
// a code point covered by both, such as 0x26CE or 0x26EA, needs no selector.
const Range kEmojiDefault[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Characters that are ordinary text unless U+FE0F follows. The heart U+2764 alone is left to the
// text font; with the selector it is an emoji of 6 bytes.
const Range kTextDefault[] = {
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},   {0x2139, 0x2139},
    {0x2194, 0x2199}, {0x21A9, 0x21AA}, {0x2328, 0x2328},   {0x23CF, 0x23CF},   {0x23ED, 0x23EF},   {0x23F1, 0x23F2},
    {0x23F8, 0x23FA}, {0x24C2, 0x24C2}, {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},
    {0x2600, 0x2604}, {0x260E, 0x260E}, {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},
    {0x2622, 0x2623}, {0x2626, 0x2626}, {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642}, {0x265F, 0x2660}, {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},   {0x267B, 0x267B},
    {0x267E, 0x267E}, {0x2692, 0x2697}, {0x2699, 0x2699},   {0x269B, 0x269C},   {0x26A0, 0x26A7},   {0x26B0, 0x26B1},
    {0x26C8, 0x26CF}, {0x26D1, 0x26D1}, {0x26D3, 0x26D3},   {0x26E9, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},
    {0x2702, 0x2704}, {0x2708, 0x2709}, {0x270C, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},
    {0x2716, 0x2716}, {0x271D, 0x271D}, {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x2763, 0x2764}, {0x27A1, 0x27A1}, {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

template <size_t N>
bool in(const Range (&table)[N], uint32_t c) {
    for (const Range& r : table)
        if (c >= r.lo && c <= r.hi) return true;
    return false;
}

bool regional(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool skin_tone(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool keycap_base(uint32_t c) { return c == '#' || c == '*' || (c >= '0' && c <= '9'); }

// One code point; its byte length in *n (0 when nothing remains).
uint32_t decode(const char* s, size_t left, size_t* n) {
    if (left == 0) return *n = 0, 0;
    const uint8_t b = uint8_t(s[0]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // A bad lead byte, a sequence cut off by the end or a wrong continuation byte gives U+FFFD
    // with a length of 1, so the caller moves on one byte and can find the next valid character.
    if (len == 0 || len > left) return *n = 1, 0xFFFD;
    // Keeps the payload bits of the lead byte; each further byte then adds six. F0 9F 98 80 gives
    // 0, 0x1F, 0x7D8 and finally 0x1F600.
    uint32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t i = 1; i < len; ++i) {
        const uint8_t x = uint8_t(s[i]);
        if ((x >> 6) != 2) return *n = 1, 0xFFFD;
        c = (c << 6) | (x & 0x3F);
    }
    *n = len;
    return c;
}

// Byte length of the single emoji that starts at s, or 0 if it is not one. Joined sequences are
// put together by vantro_emoji_scan, not here. Next to each look ahead stands a test of its
// length, which is 0 at the end of the text.
size_t element(const char* s, size_t left) {
    size_t n;
    const uint32_t c = decode(s, left, &n);
    if (!n) return 0;
    size_t at = n, m;
    auto next = [&](size_t* len) { return decode(s + at, left - at, len); };
    // Two regional indicators make a flag of 8 bytes. One without a partner still counts as an
    // element of 4.
    if (regional(c)) {
        if (regional(next(&m)) && m) at += m;
        return at;
    }
    // A digit, # or * is an emoji only when U+20E3 closes it, so plain numbers stay text. "1" with
    // selector and keycap is 1 + 3 + 3 = 7 bytes.
    if (keycap_base(c)) {
        if (next(&m) == 0xFE0F && m) at += m;
        if (next(&m) != 0x20E3 || !m) return 0;
        return at + m;
    }
    if (in(kEmojiDefault, c)) {
        if (next(&m) == 0xFE0F && m) at += m;
        // The tones themselves lie inside kEmojiDefault. The first test keeps one swatch from
        // swallowing another that follows it.
        if (!skin_tone(c) && skin_tone(next(&m)) && m) at += m;
        // A tag sequence counts only when its cancel tag ends it.
        size_t t = at;
        // Tags are read ahead with t, while at moves only when the cancel tag is found. A flag
        // with five tags and the cancel is 4 + 20 + 4 = 28 bytes; without the cancel only the base
        // is returned.
        bool tags = false;
        for (;;) {
            const uint32_t x = decode(s + t, left - t, &m);
            if (!m) break;
            if (x >= 0xE0020 && x <= 0xE007E) {
                t += m, tags = true;
                continue;
            }
            if (x == 0xE007F && tags) at = t + m;
            break;
        }
        return at;
    }
    if (in(kTextDefault, c)) {
        if (next(&m) != 0xFE0F || !m) return 0;
        at += m;
        if (skin_tone(next(&m)) && m) at += m;
        return at;
    }
    return 0;
}

// The flag sheet: 26 x 26 cells, one per letter pair.
struct Flags {
    // RGBA pixels of the whole sheet, row by row. An empty vector means no sheet is loaded.
    std::vector<uint8_t> px;
    int width = 0, cell_w = 0, cell_h = 0;
    // First index is the first letter and the sheet's row, second is the column. True when the
    // cell has at least one pixel that is not fully clear.
    bool present[26][26] = {};
};
Flags s_flags;

// FreeType and the colour emoji font: opened once; a failure is final.
const char* const kEmojiFonts[] = {
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/noto/NotoColorEmoji.ttf",
};
FT_Library s_ft = nullptr;
FT_Face s_face = nullptr;
bool s_ft_tried = false;
// Result of the test render: -1 not yet tried, 0 cannot draw, 1 can.
int s_probe = -1;

// The font's ligatures, read from its glyph substitution table: one glyph drawn for a
// sequence (a flag for two regional indicators, a keycap, a joined family, a skin tone).
struct Ligature {
    std::vector<uint16_t> rest;  // the glyphs after the first
    uint16_t glyph;
};
// Keyed by the first glyph of the sequence. Entries keep the order in which the table lists them.
std::map<uint16_t, std::vector<Ligature>> s_ligatures;

// The raw font table, read as big-endian numbers. A read past the end gives 0, so a damaged offset
// or count leads to empty results instead of an invalid access. The test in has subtracts rather
// than adds, so a huge offset cannot wrap around.
struct Table {
    std::vector<uint8_t> b;
    bool has(size_t at, size_t n) const { return at <= b.size() && n <= b.size() - at; }
    uint16_t u16(size_t at) const { return has(at, 2) ? uint16_t(b[at] << 8 | b[at + 1]) : 0; }
    uint32_t u32(size_t at) const { return uint32_t(u16(at)) << 16 | u16(at + 2); }
};

// The glyphs of a coverage table, in coverage order.
std::vector<uint16_t> coverage(const Table& t, size_t at) {
    std::vector<uint16_t> out;
    const uint16_t format = t.u16(at), count = t.u16(at + 2);
    if (format == 1) {
        for (size_t i = 0; i < count && t.has(at + 4 + 2 * i, 2); ++i) out.push_back(t.u16(at + 4 + 2 * i));
    } else if (format == 2) {
        for (size_t r = 0; r < count && t.has(at + 4 + 6 * r, 6); ++r) {
            const size_t e = at + 4 + 6 * r;
            const uint16_t first = t.u16(e), last = t.u16(e + 2), index = t.u16(e + 4);
            // Reversed ranges and ones spanning more than 4096 are dropped, which limits the
            // memory a damaged font can ask for.
            if (last < first || last - first > 4096) continue;
            if (out.size() < size_t(index) + (last - first) + 1) out.resize(size_t(index) + (last - first) + 1);
            // Each range states the coverage index of its first glyph: glyphs 10 to 12 at index 3
            // fill entries 3, 4 and 5. Gaps between ranges stay 0. The position in this list is
            // what pairs a first glyph with its ligature set.
            for (uint32_t g = first; g <= last; ++g) out[index + (g - first)] = uint16_t(g);
        }
    }
    return out;
}

// Reads one ligature subtable. Each offset is relative to the structure that holds it: sets to the
// subtable, ligatures to their set.
void read_ligatures(const Table& t, size_t at) {
    if (t.u16(at) != 1) return;
    const std::vector<uint16_t> firsts = coverage(t, at + t.u16(at + 2));
    const uint16_t sets = t.u16(at + 4);
    for (size_t i = 0; i < sets && i < firsts.size(); ++i) {
        const size_t set = at + t.u16(at + 6 + 2 * i);
        for (size_t k = 0, n = t.u16(set); k < n; ++k) {
            const size_t lig = set + t.u16(set + 2 + 2 * k);
            const uint16_t parts = t.u16(lig + 2);
            // The part count includes the first glyph, which only the coverage table names, so
            // parts - 1 glyphs follow. A count below 2 describes no sequence.
            if (parts < 2 || !t.has(lig + 4, 2 * (parts - 1))) continue;
            Ligature l{{}, t.u16(lig)};
            for (size_t c = 0; c + 1 < parts; ++c) l.rest.push_back(t.u16(lig + 4 + 2 * c));
            s_ligatures[firsts[i]].push_back(std::move(l));
        }
    }
}

// Collects the ligatures of each lookup, whatever script or feature it belongs to. The first call,
// without a buffer, only asks for the size; a font without the table, or with one above 64 MiB,
// simply has no ligatures and its emoji are drawn one by one.
void load_ligatures(FT_Face face) {
    FT_ULong size = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, nullptr, &size) || size < 10 || size > (64u << 20)) return;
    Table t;
    t.b.resize(size);
    if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, t.b.data(), &size)) return;
    const size_t list = t.u16(8);
    for (size_t i = 0, n = t.u16(list); i < n; ++i) {
        const size_t lookup = list + t.u16(list + 2 + 2 * i);
        const uint16_t type = t.u16(lookup), subtables = t.u16(lookup + 4);
        for (size_t k = 0; k < subtables; ++k) {
            const size_t sub = lookup + t.u16(lookup + 6 + 2 * k);
            if (type == 4) read_ligatures(t, sub);
            // An extension subtable holds a ligature subtable further on.
            else if (type == 7 && t.u16(sub) == 1 && t.u16(sub + 2) == 4) read_ligatures(t, sub + t.u32(sub + 4));
        }
    }
}

// Opens FreeType and the font on first use and afterwards returns the remembered outcome. The flag
// is set before any attempt, so a failure is not retried on later frames.
bool open_font() {
    if (s_ft_tried) return s_face != nullptr;
    s_ft_tried = true;
    if (FT_Init_FreeType(&s_ft)) return false;
    for (const char* f : kEmojiFonts)
        if (!FT_New_Face(s_ft, f, 0, &s_face)) break;
        else s_face = nullptr;
    // A face without colour glyphs is dropped, since the renderer accepts only BGRA bitmaps.
    if (s_face && !FT_HAS_COLOR(s_face)) {
        FT_Done_Face(s_face);
        s_face = nullptr;
    }
    // A bitmap font offers only its built-in sizes, so the first is selected and scaled later. A
    // face without fixed sizes is set to 64 pixels.
    if (s_face && s_face->num_fixed_sizes > 0) FT_Select_Size(s_face, 0);
    else if (s_face) FT_Set_Pixel_Sizes(s_face, 0, 64);
    if (s_face) load_ligatures(s_face);
    return s_face != nullptr;
}

}  // namespace

extern "C" {

// Finds the first emoji run at or after start and returns 1 with its offset and length in bytes.
// To walk a text, call again with start at the end of that run. On 0 the outputs are not written.
int vantro_emoji_scan(const char* text, size_t len, size_t start, size_t* run_start, size_t* run_len) {
    if (!text || !run_start || !run_len) return 0;
    for (size_t at = start; at < len;) {
        size_t e = element(text + at, len - at);
        if (!e) {
            size_t n;
            decode(text + at, len - at, &n);
            at += n ? n : 1;
            continue;
        }
        size_t end = at + e, n;
        // U+200D joins two emoji into one run, so three people joined make 4 + 3 + 4 + 3 + 4 = 18
        // bytes. If no emoji follows the joiner, the run ends before it.
        while (end < len && decode(text + end, len - end, &n) == 0x200D && n) {
            const size_t more = element(text + end + n, len - end - n);
            if (!more) break;
            end += n + more;
        }
        *run_start = at;
        *run_len = end - at;
        return 1;
    }
    return 0;
}

// Releases pixels from either renderer, both of which use calloc. The structure is cleared
// afterwards, so calling this twice does no harm.
void vantro_emoji_free(EmojiImage* img) {
    if (!img) return;
    std::free(img->pixels);
    *img = EmojiImage{};
}

int vantro_emoji_render_freetype(const char* bytes, size_t len, int size, EmojiImage* out) {
    if (!out) return 0;
    *out = EmojiImage{};
    if (!bytes || !len || size <= 0 || !open_font()) return 0;
    // The run's glyphs, a sequence the font has one glyph for taken as that glyph (the
    // longest first); what is left is drawn side by side, joiners, selectors and
    // modifiers adding nothing of their own.
    struct Part {
        uint32_t c;
        FT_UInt glyph;
    };
    std::vector<Part> parts;
    for (size_t at = 0; at < len;) {
        size_t n;
        const uint32_t c = decode(bytes + at, len - at, &n);
        at += n ? n : 1;
        // The selector is left out before matching, so that it does not break up a sequence whose
        // ligature is listed without it.
        if (c != 0xFE0F) parts.push_back({c, FT_Get_Char_Index(s_face, c)});
    }
    std::vector<FT_UInt> draw;
    for (size_t i = 0; i < parts.size();) {
        const Ligature* best = nullptr;
        if (const auto it = s_ligatures.find(uint16_t(parts[i].glyph)); parts[i].glyph && it != s_ligatures.end())
            for (const Ligature& l : it->second) {
                // Skips a ligature that would reach past the last part or is no longer than the
                // best so far. Of equal lengths, the first one listed wins.
                if (i + l.rest.size() >= parts.size() || (best && best->rest.size() >= l.rest.size())) continue;
                bool same = true;
                for (size_t k = 0; same && k < l.rest.size(); ++k) same = parts[i + 1 + k].glyph == l.rest[k];
                if (same) best = &l;
            }
        if (best) {
            draw.push_back(best->glyph);
            i += best->rest.size() + 1;
            continue;
        }
        const uint32_t c = parts[i++].c;
        // With no ligature these have nothing to draw alone. A run made up only of them leaves no
        // glyphs, and the function returns 0.
        if (c == 0x200D || c == 0x20E3 || skin_tone(c) || (c >= 0xE0020 && c <= 0xE007F)) continue;
        draw.push_back(parts[i - 1].glyph);
    }
    struct Glyph {
        std::vector<uint8_t> bgra;
        int w, h;
    };
    std::vector<Glyph> glyphs;
    for (const FT_UInt index : draw) {
        if (!index || FT_Load_Glyph(s_face, index, FT_LOAD_COLOR) ||
            FT_Render_Glyph(s_face->glyph, FT_RENDER_MODE_NORMAL))
            continue;
        // The bitmap lives in the face's single glyph slot and is overwritten by the next load, so
        // its rows are copied out before going on.
        const FT_Bitmap& b = s_face->glyph->bitmap;
        if (b.pixel_mode != FT_PIXEL_MODE_BGRA || !b.width || !b.rows) continue;
        Glyph g{std::vector<uint8_t>(size_t(b.width) * b.rows * 4), int(b.width), int(b.rows)};
        for (unsigned y = 0; y < b.rows; ++y)
            std::memcpy(&g.bgra[size_t(y) * b.width * 4], b.buffer + y * b.pitch, b.width * 4);
        glyphs.push_back(std::move(g));
    }
    if (glyphs.empty()) return 0;
    // Scaled to the asked height, box-filtered, premultiplied BGRA to straight RGBA.
    int width = 0;
    std::vector<int> widths;
    for (const Glyph& g : glyphs) {
        // Keeps the glyph's proportions: a bitmap of 136 by 128 at size 16 becomes 136 * 16 / 128
        // = 17 wide. Very narrow glyphs still get one column.
        const int w = std::max(1, int(std::lround(double(g.w) * size / g.h)));
        widths.push_back(w);
        width += w;
    }
    if (width > 1024 || size > 1024) return 0;
    uint8_t* px = static_cast<uint8_t*>(std::calloc(size_t(width) * size * 4, 1));
    if (!px) return 0;
    int x0 = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        const int w = widths[i];
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < w; ++x) {
                // The source rows that this output row averages. From 128 rows down to 16, row 1
                // takes source rows 8 to 15. When enlarging, the range would be empty, so at least
                // one row is used.
                const int sy0 = y * g.h / size, sy1 = std::max(sy0 + 1, (y + 1) * g.h / size);
                const int sx0 = x * g.w / w, sx1 = std::max(sx0 + 1, (x + 1) * g.w / w);
                double acc[4] = {0, 0, 0, 0};
                int count = 0;
                for (int sy = sy0; sy < sy1 && sy < g.h; ++sy)
                    for (int sx = sx0; sx < sx1 && sx < g.w; ++sx, ++count)
                        for (int k = 0; k < 4; ++k) acc[k] += g.bgra[(size_t(sy) * g.w + sx) * 4 + k];
                if (!count) continue;
                // Premultiplied colours can be averaged directly, and one division by the mean
                // alpha then restores them: red 64 at alpha 128 becomes 127. Fully clear pixels
                // are skipped, which also avoids dividing by zero.
                const double a = acc[3] / count;
                uint8_t* o = px + (size_t(y) * width + x0 + x) * 4;
                if (a <= 0) continue;
                // Premultiplied sums divided by alpha give straight colour.
                o[0] = uint8_t(std::min(255.0, acc[2] / count * 255.0 / a));
                o[1] = uint8_t(std::min(255.0, acc[1] / count * 255.0 / a));
                o[2] = uint8_t(std::min(255.0, acc[0] / count * 255.0 / a));
                o[3] = uint8_t(std::lround(a));
            }
        x0 += w;
    }
    *out = {width, size, px};
    return 1;
}

// Tells whether a colour font opened, while vantro_emoji_backend_name also requires that a test
// emoji really came out.
const char* vantro_emoji_freetype_name(void) { return open_font() ? "freetype" : "none"; }

const char* vantro_emoji_backend_name(void) { return vantro_emoji_backend_available() ? "freetype" : "none"; }

int vantro_emoji_backend_available(void) {
    if (s_probe < 0) {
        EmojiImage probe;
        // Draws U+1F600 at 16 pixels once and remembers the result. It calls the FreeType renderer
        // directly because vantro_emoji_render asks this function first and would recurse.
        s_probe = vantro_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &probe);
        vantro_emoji_free(&probe);
    }
    return s_probe;
}

int vantro_emoji_render(const char* bytes, size_t len, int size, EmojiImage* out) {
    if (!bytes || !len || size <= 0 || !out) return 0;
    *out = EmojiImage{};
    char a, b;
    // The sheet is asked before the font, so flags it contains can be drawn even on a system
    // without a colour font.
    if (vantro_emoji_flags_code(bytes, len, &a, &b) && vantro_emoji_flags_has(a, b))
        return vantro_emoji_flags_render(a, b, size, out);
    if (!vantro_emoji_backend_available()) return 0;
    return vantro_emoji_render_freetype(bytes, len, size, out);
}

int vantro_emoji_flags_load(const char* path) {
    if (!path || !*path) return 0;
    std::FILE* f = plat_file_fopen_read(path);
    if (!f) return 0;
    int w = 0, h = 0, n = 0;
    stbi_uc* px = stbi_load_from_file(f, &w, &h, &n, 4);
    std::fclose(f);
    if (!px) return 0;
    // The sheet must divide evenly into 26 columns and 26 rows: 520 by 390 gives cells of 20 by
    // 15. Any other size is refused.
    if (w < 26 || h < 26 || w % 26 || h % 26) {
        stbi_image_free(px);
        return 0;
    }
    Flags fl;
    fl.px.assign(px, px + size_t(w) * h * 4);
    stbi_image_free(px);
    fl.width = w, fl.cell_w = w / 26, fl.cell_h = h / 26;
    for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 26; ++c)
            for (int y = 0; y < fl.cell_h && !fl.present[r][c]; ++y)
                for (int x = 0; x < fl.cell_w && !fl.present[r][c]; ++x)
                    fl.present[r][c] = fl.px[(size_t(r * fl.cell_h + y) * w + c * fl.cell_w + x) * 4 + 3] != 0;
    // Replaced only once the new sheet is complete, so a failed load keeps the one already in use.
    s_flags = std::move(fl);
    return 1;
}

int vantro_emoji_flags_available(void) { return s_flags.px.empty() ? 0 : 1; }

int vantro_emoji_flags_code(const char* bytes, size_t len, char* first, char* second) {
    // A flag is exactly two code points of four bytes each. F0 9F 87 AB F0 9F 87 B7 decodes to
    // U+1F1EB and U+1F1F7, which lie 5 and 17 after the first indicator, giving F and R.
    if (!bytes || len != 8) return 0;
    size_t n1, n2;
    const uint32_t a = decode(bytes, len, &n1);
    if (n1 != 4) return 0;
    const uint32_t b = decode(bytes + 4, 4, &n2);
    if (n2 != 4 || !regional(a) || !regional(b)) return 0;
    if (first) *first = char('A' + (a - 0x1F1E6));
    if (second) *second = char('A' + (b - 0x1F1E6));
    return 1;
}

// Accepts either case. Anything outside A to Z, an empty cell or a missing sheet gives 0, which
// sends vantro_emoji_render on to the font.
int vantro_emoji_flags_has(char first, char second) {
    if (s_flags.px.empty()) return 0;
    const int a = std::toupper(static_cast<unsigned char>(first)) - 'A',
              b = std::toupper(static_cast<unsigned char>(second)) - 'A';
    if (a < 0 || a > 25 || b < 0 || b > 25) return 0;
    return s_flags.present[a][b] ? 1 : 0;
}

int vantro_emoji_flags_render(char first, char second, int height, EmojiImage* out) {
    if (!out) return 0;
    *out = EmojiImage{};
    if (height <= 0 || !vantro_emoji_flags_has(first, second)) return 0;
    const int r = std::toupper(static_cast<unsigned char>(first)) - 'A',
              c = std::toupper(static_cast<unsigned char>(second)) - 'A';
    const Flags& fl = s_flags;
    // The width follows the cell's proportions, rounded to the nearest pixel: a 20 by 15 cell at
    // height 10 gives 13.
    const int width = int(double(height) * fl.cell_w / fl.cell_h + 0.5);
    if (width <= 0) return 0;
    uint8_t* px = static_cast<uint8_t*>(std::calloc(size_t(width) * height * 4, 1));
    if (!px) return 0;
    const double ry = double(fl.cell_h) / height, rx = double(fl.cell_w) / width;
    for (int y = 0; y < height; ++y) {
        // With 15 source rows and height 10 the step is 1.5, so row 0 takes source row 0 and row 1
        // takes rows 1 and 2. The limits keep at least one row and never reach into the cell
        // below.
        const int y0 = int(y * ry), y1 = std::min(fl.cell_h, std::max(y0 + 1, int((y + 1) * ry)));
        for (int x = 0; x < width; ++x) {
            const int x0 = int(x * rx), x1 = std::min(fl.cell_w, std::max(x0 + 1, int((x + 1) * rx)));
            double sum_a = 0, col[3] = {0, 0, 0};
            int count = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx, ++count) {
                    const uint8_t* s = &fl.px[(size_t(r * fl.cell_h + sy) * fl.width + c * fl.cell_w + sx) * 4];
                    const double a = s[3] / 255.0;
                    sum_a += a;
                    // The sheet holds straight colour, so each pixel is weighted by its alpha;
                    // otherwise the hidden colour of clear pixels would bleed into the edges. One
                    // opaque red pixel and one clear one give full red at alpha 128.
                    for (int k = 0; k < 3; ++k) col[k] += s[k] * a;
                }
            if (sum_a <= 0 || !count) continue;
            uint8_t* o = px + (size_t(y) * width + x) * 4;
            for (int k = 0; k < 3; ++k) o[k] = uint8_t(std::clamp(col[k] / sum_a + 0.5, 0.0, 255.0));
            o[3] = uint8_t(std::clamp(sum_a / count * 255.0 + 0.5, 0.0, 255.0));
        }
    }
    *out = {width, height, px};
    return 1;
}

}  // extern "C"
