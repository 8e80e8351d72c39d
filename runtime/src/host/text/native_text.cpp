/*
 * Turns translated UTF-8 messages into 16-bit glyph codes and draws accented letters into a 4-bit
 * font. Loading a catalog checks the whole JSON document, running the strict UTF-8 decoder over
 * its texts, before any entry can be found. The encoder decodes a text the same way, wraps it into
 * lines and pages, and puts the break marks into the glyph codes themselves. The composer builds
 * the new glyph in a scratch cell and writes the atlas last.
 */
#include "host/text/native_text.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace PSXVantroV4 {

namespace {

constexpr size_t kCatalogMax = 8u << 20;
constexpr size_t kIdMax = 160;
constexpr size_t kGlyphMax = 32768;  // 64 KiB of glyph codes

// A missing key and a value of another type both read as empty, so most callers need only test for
// emptiness.
std::string string_of(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object()) return {};
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool lower_hex64(const std::string& s) {
    if (s.size() != 64) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// On failure out keeps the code points decoded before the bad byte, so callers must go by the
// return value.
bool native_text_utf8(const std::string& text, std::vector<uint32_t>& out, std::string& error) {
    out.clear();
    error.clear();
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        size_t n;
        uint32_t cp, lowest;
        if (b >= 0x01 && b <= 0x7F) {
            out.push_back(b);
            ++i;
            continue;
        }
        // The lead byte gives the length, its payload bits and the lowest value that length may
        // carry. 0xC3 0xA9 becomes 0x03 << 6 | 0x29 = 0xE9. 0xC0 and 0xC1 are left out because
        // they could only start overlong forms.
        if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1Fu, lowest = 0x80;
        else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0Fu, lowest = 0x800;
        else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07u, lowest = 0x10000;
        else return error = "Invalid UTF-8 text", false;
        if (text.size() - i < n) return error = "Truncated UTF-8 text", false;
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<uint8_t>(text[i + k]);
            if (c < 0x80 || c > 0xBF) return error = "Invalid UTF-8 continuation", false;
            cp = cp << 6 | (c & 0x3Fu);
        }
        // Catches what the lead byte ranges let through: 0xE0 0x80 0x80 decodes to 0, which is
        // below 0x800.
        if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return error = "Invalid Unicode scalar", false;
        out.push_back(cp);
        i += n;
    }
    return true;
}

bool NativeTextCatalog::load(const std::string& json, const std::string& language, std::string& error) {
    entries_.clear();
    error.clear();
    if (json.size() > kCatalogMax) return error = "Translation catalog exceeds 8 MiB", false;
    nlohmann::json root;
    try {
        // Exceptions are on and comments in the JSON are refused; the parser's own message becomes
        // the error.
        root = nlohmann::json::parse(json, nullptr, true, false);
    } catch (const nlohmann::json::parse_error& e) { return error = e.what(), false; }
    // Accepts 1.0 as well as 1. The range test keeps the cast to an integer defined, and a NaN
    // fails it and reads as 0.
    const auto number = [&](const char* key) -> int64_t {
        const auto it = root.find(key);
        if (it == root.end() || !it->is_number()) return 0;
        if (!it->is_number_float()) return it->get<int64_t>();
        const double d = it->get<double>();
        return d > -1e18 && d < 1e18 ? static_cast<int64_t>(d) : 0;
    };
    // An empty language argument accepts a catalog of any language, but the catalog must still
    // name one.
    if (!root.is_object() || number("schema") != 1 || string_of(root, "language").empty() ||
        (!language.empty() && string_of(root, "language") != language) || !root.contains("entries") ||
        !root["entries"].is_array())
        return error = "Expected native-text schema 1 and the selected language", false;
    // Entries collect here and are moved into entries_ only after the last one has passed, which
    // keeps a half-read catalog from being visible.
    std::map<std::string, NativeTextEntry> built;
    for (const nlohmann::json& e : root["entries"]) {
        NativeTextEntry entry{string_of(e, "id"), string_of(e, "original"), string_of(e, "translation"),
                              string_of(e, "source_sha256")};
        // An empty translation is accepted, but a missing one is not; string_of gives the same
        // empty string for both, hence this separate test.
        const bool translation_is_text = e.is_object() && e.contains("translation") && e["translation"].is_string();
        if (!e.is_object() || entry.id.empty() || entry.id.size() > kIdMax || entry.original.empty() ||
            !translation_is_text || built.count(entry.id))
            return error = "Invalid or duplicate translation ID: " + entry.id, false;
        if (!lower_hex64(entry.source_sha256)) return error = "Missing source SHA-256: " + entry.id, false;
        // The decoded code points are thrown away; only the verdict on the two texts matters here.
        std::vector<uint32_t> cps;
        std::string why;
        if (!native_text_utf8(entry.original, cps, why) || !native_text_utf8(entry.translation, cps, why))
            return error = entry.id + ": " + why, false;
        const std::string id = entry.id;
        built.emplace(id, std::move(entry));
    }
    entries_ = std::move(built);
    return true;
}

// The pointer refers into the map and holds only until the next load.
const NativeTextEntry* NativeTextCatalog::find(const std::string& id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

// Breaks take no code of their own: their bits are ORed into the last glyph before them. That is
// why a line or page without a glyph is an error.
bool native_text_encode(const std::string& text, const std::map<uint32_t, uint16_t>& glyphs,
                        const NativeTextLayout& layout, std::vector<uint16_t>& out, std::string& error) {
    out.clear();
    error.clear();
    const auto fail = [&](const std::string& why) {
        out.clear();
        error = why;
        return false;
    };
    if (layout.line_width < 1 || layout.line_width > 1024 || layout.lines_per_page < 1 || layout.lines_per_page > 128)
        return fail("Invalid native text layout");
    std::vector<uint32_t> cps;
    std::string why;
    if (!native_text_utf8(text, cps, why)) return fail(why);
    if (cps.empty()) return fail("Empty translated message");
    // n counts the glyphs on the current line, k the lines already ended on the current page.
    uint32_t n = 0, k = 0;
    const uint16_t bits = layout.glyph_bits | layout.glyph_bits2;
    // The last line of a page gets the page mark in place of the line mark. With three lines per
    // page, the first two ends set line_end_bits and the third sets page_end_bits.
    const auto end_line = [&] {
        if (++k < layout.lines_per_page) {
            out.back() |= layout.line_end_bits;
        } else {
            out.back() |= layout.page_end_bits;
            k = 0;
        }
        n = 0;
    };
    for (size_t i = 0; i < cps.size(); ++i) {
        const uint32_t c = cps[i];
        // 0x0A ends the line and 0x0C ends the page, however many lines it has so far.
        if (c == 0x0A || c == 0x0C) {
            if (out.empty() || n == 0) return fail("Empty translated line/page");
            if (c == 0x0A) {
                end_line();
            } else {
                out.back() |= layout.page_end_bits;
                k = 0, n = 0;
            }
            continue;
        }
        // Wrapping is decided at the space before a word. With a width of 10, six glyphs placed
        // and a word of four, 6 + 1 + 4 = 11 does not fit, so the line ends and the space is
        // dropped. A space at the start of a line is dropped too.
        if (c == 0x20) {
            size_t word = 0;
            for (size_t j = i + 1; j < cps.size() && cps[j] != 0x20 && cps[j] != 0x0A && cps[j] != 0x0C; ++j) ++word;
            if (word > layout.line_width) return fail("A translated word exceeds the native line width");
            if (n == 0) continue;
            if (n + 1 + word > layout.line_width) {
                end_line();
                continue;
            }
            out.push_back(layout.space_glyph | bits);
        } else {
            // The look-ahead above runs only at spaces, so an overlong word at the start of the
            // text or after a break is caught here.
            if (n >= layout.line_width) return fail("A translated word exceeds the native line width");
            const auto g = glyphs.find(c);
            if (g == glyphs.end()) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", c);
                return fail(std::string("Unsupported native glyph ") + code);
            }
            out.push_back(g->second | bits);
        }
        ++n;
        if (out.size() > kGlyphMax) return fail("Translated message exceeds native buffer limit");
    }
    // n is 0 here when the text closed with a break, which leaves no glyph on the new line to
    // carry the end marks.
    if (out.empty() || n == 0) return fail("Translation ends with an empty line/page");
    out.back() |= layout.page_end_bits | layout.message_end_bits;
    return true;
}

namespace {

// One byte per pixel, so the glyph can be shifted and turned without nibble arithmetic.
struct Cell {
    uint32_t w, h;
    std::vector<uint8_t> px;
    uint8_t& at(uint32_t x, uint32_t y) { return px[y * w + x]; }
};

// Two pixels share a byte: pixel 5 is the high nibble of byte 2.
uint8_t atlas_pixel(const NativeFontAtlas& a, uint32_t x, uint32_t y) {
    const size_t i = static_cast<size_t>(y) * a.width + x;
    const uint8_t b = a.pixels[i / 2];
    return (i & 1) ? b >> 4 : b & 0x0F;
}

void set_atlas_pixel(NativeFontAtlas& a, uint32_t x, uint32_t y, uint8_t v) {
    const size_t i = static_cast<size_t>(y) * a.width + x;
    uint8_t& b = a.pixels[i / 2];
    b = (i & 1) ? static_cast<uint8_t>((b & 0x0F) | v << 4) : static_cast<uint8_t>((b & 0xF0) | (v & 0x0F));
}

// The rows holding ink from row `from` on; top = height when there is none.
void ink_rows(Cell& c, uint32_t from, uint32_t& top, uint32_t& bottom) {
    top = c.h, bottom = 0;
    for (uint32_t y = from; y < c.h; ++y)
        for (uint32_t x = 0; x < c.w; ++x)
            if (c.at(x, y)) top = std::min(top, y), bottom = y;
}

}  // namespace

bool native_font_compose(NativeFontAtlas& atlas, uint16_t src, uint16_t dst, NativeGlyphMark mark, std::string& error,
                         uint32_t clear_top_rows) {
    error.clear();
    const NativeFontAtlas& a = atlas;
    // The even width makes each row start on a whole byte. The product is taken in 64 bits so that
    // large sizes cannot wrap into a match with the buffer.
    if (!a.width || !a.height || !a.cell_width || !a.cell_height || a.width % a.cell_width || (a.width & 1) ||
        a.height % a.cell_height || a.cell_width > 64 || a.cell_height > 64 ||
        static_cast<uint64_t>(a.width) * a.height != 2ull * a.pixels.size())
        return error = "Invalid native font atlas", false;
    const uint32_t cols = a.width / a.cell_width, rows = a.height / a.cell_height;
    if (src >= cols * rows || dst >= cols * rows || src == dst || clear_top_rows >= a.cell_height)
        return error = "Glyph cell outside native atlas", false;
    const uint32_t cw = a.cell_width, ch = a.cell_height;
    const uint32_t sx = (src % cols) * cw, sy = (src / cols) * ch;
    const uint32_t dx = (dst % cols) * cw, dy = (dst / cols) * ch;
    Cell c{cw, ch, std::vector<uint8_t>(static_cast<size_t>(cw) * ch)};
    uint32_t counts[16] = {};
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) {
            // A second composition into the same cell fails here once the first has left ink in
            // it.
            if (atlas_pixel(a, dx + x, dy + y)) return error = "Destination glyph cell is occupied", false;
            const uint8_t v = atlas_pixel(a, sx + x, sy + y);
            c.at(x, y) = v;
            // Counted before the top rows are cleared, so the ink colour is chosen from the whole
            // source glyph.
            ++counts[v];
        }
    uint32_t top, bottom;
    for (uint32_t y = 0; y < clear_top_rows; ++y)
        for (uint32_t x = 0; x < cw; ++x) c.at(x, y) = 0;
    ink_rows(c, 0, top, bottom);
    if (top == ch) return error = "Source font glyph is blank", false;
    // The mark is drawn in the most frequent nonzero colour index; on a tie the lower index wins.
    uint8_t ink = 1;
    for (uint8_t v = 2; v < 16; ++v)
        if (counts[v] > counts[ink]) ink = v;
    const int32_t cx = static_cast<int32_t>(cw / 2);
    const auto put = [&](int32_t x, int32_t y) {
        if (x >= 0 && y >= 0 && static_cast<uint32_t>(x) < cw && static_cast<uint32_t>(y) < ch) c.at(x, y) = ink;
    };
    if (mark == NativeGlyphMark::cedilla) {
        // The cedilla takes the three rows below the ink: in a cell 16 high, a bottom row of 12
        // fits and 13 does not.
        if (cw < 8 || ch < 12 || bottom + 3 >= ch) return error = "No native-font room for cedilla", false;
        const int32_t b = static_cast<int32_t>(bottom);
        put(cx, b + 1), put(cx + 1, b + 2), put(cx, b + 3), put(cx - 1, b + 3);
    } else if (mark == NativeGlyphMark::inverted) {
        // Reversing the whole pixel array turns the cell by 180 degrees, so space below the ink
        // ends up above it.
        std::reverse(c.px.begin(), c.px.end());
    } else {
        if (cw < 8 || ch < 12) return error = "Native cell too small for an accent", false;
        // An accent takes two rows and leaves one blank above the letter, so the ink must start at
        // row 3 or lower. With top = 1 the glyph moves down by 2 and the accent starts at row 0.
        const uint32_t s = top < 3 ? 3 - top : 0;
        if (bottom + s >= ch) return error = "No native-font headroom for accent", false;
        if (s) {
            // Runs from the bottom up because each row is read from a higher one that must not be
            // overwritten yet.
            for (uint32_t y = ch; y-- > 0;)
                for (uint32_t x = 0; x < cw; ++x) c.at(x, y) = y >= s ? c.at(x, y - s) : 0;
            top += s;
        }
        const int32_t o = static_cast<int32_t>(top) - 3;
        switch (mark) {
        case NativeGlyphMark::acute: put(cx, o), put(cx + 1, o), put(cx - 1, o + 1), put(cx, o + 1); break;
        case NativeGlyphMark::tilde:
            put(cx - 2, o + 1), put(cx - 1, o), put(cx, o), put(cx + 1, o + 1), put(cx + 2, o + 1), put(cx + 3, o);
            break;
        case NativeGlyphMark::grave: put(cx - 2, o), put(cx - 1, o), put(cx - 1, o + 1), put(cx, o + 1); break;
        case NativeGlyphMark::circumflex: put(cx, o), put(cx + 1, o), put(cx - 1, o + 1), put(cx + 2, o + 1); break;
        default: put(cx - 2, o), put(cx - 1, o), put(cx + 2, o), put(cx + 3, o); break;  // diaeresis
        }
    }
    // The atlas is first touched here, after the last check that can fail.
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) set_atlas_pixel(atlas, dx + x, dy + y, c.at(x, y));
    return true;
}

}  // namespace PSXVantroV4
