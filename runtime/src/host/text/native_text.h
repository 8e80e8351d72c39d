// Native text: translated messages for the game's own text engine. A catalog
// (one JSON document per language) maps message ids to translations; the
// encoder turns a translation into the engine's 16-bit glyph codes with line
// and page marks; the composer adds accented letters to the game's 4-bit font.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace PSXVantroV4 {

struct NativeTextEntry {
    std::string id;
    std::string original;
    std::string translation;
    std::string source_sha256;
};

class NativeTextCatalog {
  public:
    // Replaces the content; on failure the catalog is empty and error says why.
    bool load(const std::string& json, const std::string& language, std::string& error);
    const NativeTextEntry* find(const std::string& id) const;
    size_t size() const { return entries_.size(); }

  private:
    std::map<std::string, NativeTextEntry> entries_;
};

// Strict UTF-8: no NUL, no overlong forms, no surrogates, nothing past U+10FFFF.
bool native_text_utf8(const std::string& text, std::vector<uint32_t>& out, std::string& error);

struct NativeTextLayout {
    uint32_t line_width;      // glyphs per line, 1..1024
    uint32_t lines_per_page;  // 1..128
    uint16_t space_glyph;
    uint16_t line_end_bits;
    uint16_t page_end_bits;
    uint16_t message_end_bits;
    uint16_t glyph_bits;
    uint16_t glyph_bits2;
};

bool native_text_encode(const std::string& text, const std::map<uint32_t, uint16_t>& glyphs,
                        const NativeTextLayout& layout, std::vector<uint16_t>& out, std::string& error);

struct NativeFontAtlas {
    uint32_t width;
    uint32_t height;
    uint32_t cell_width;
    uint32_t cell_height;
    std::vector<uint8_t> pixels;  // 4-bit colour indexes, low nibble first
};

enum class NativeGlyphMark : uint32_t {
    acute = 0,
    tilde = 1,
    diaeresis = 2,
    inverted = 3,
    grave = 4,
    circumflex = 5,
    cedilla = 6
};

// Copies glyph src into the blank cell dst and adds the mark; the atlas is
// unchanged on failure.
bool native_font_compose(NativeFontAtlas& atlas, uint16_t src, uint16_t dst, NativeGlyphMark mark, std::string& error,
                         uint32_t clear_top_rows = 0);

}  // namespace PSXVantroV4
