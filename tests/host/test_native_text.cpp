// The native-text catalog, the glyph encoder and the font composer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/text/native_text.h"

namespace fs = std::filesystem;
using namespace PSXVantroV4;

namespace {

// A catalog as a translator's tool writes it: python3 with hashlib digests.
std::string python_catalog(const std::string& body) {
    // The process ID in the name keeps test programs running at the same time out of each other's
    // files.
    const fs::path dir = fs::temp_directory_path() / ("psxv-native-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path script = dir / "make.py", out = dir / "catalog.json";
    std::ofstream(script) << "import hashlib, json, sys\n"
                             "def entry(i, o, t):\n"
                             "    return {'id': i, 'original': o, 'translation': t,\n"
                             "            'source_sha256': hashlib.sha256(o.encode('utf-8')).hexdigest()}\n" +
            body + "\nopen(sys.argv[1], 'w', encoding='utf-8').write(json.dumps(doc, ensure_ascii=False))\n";
    // Needs python3 on the PATH. A failure is recorded but does not stop the function, so the
    // directory is still removed and the caller gets whatever could be read, possibly an empty
    // string.
    EXPECT_EQ(std::system(("python3 '" + script.string() + "' '" + out.string() + "'").c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    fs::remove_all(dir);
    return s.str();
}

// The translation goes in as raw JSON, so a caller brings its own quotes and can also pass null.
// The default digest is 64 letters that do not match the text. Catalogs built with it still load,
// so the loader checks the form of the digest and does not compare it with the original.
std::string entry_json(const std::string& id, const std::string& original, const std::string& translation,
                       const std::string& digest = std::string(64, 'a')) {
    return "{\"id\":\"" + id + "\",\"original\":\"" + original + "\",\"translation\":" + translation +
        ",\"source_sha256\":\"" + digest + "\"}";
}

// The schema is raw JSON text too, which lets a test write 2 or 1.5 as a bare number.
std::string doc(const std::string& entries, const std::string& lang = "fr", const std::string& schema = "1") {
    return "{\"schema\":" + schema + ",\"language\":\"" + lang + "\",\"entries\":[" + entries + "]}";
}

TEST(NativeTextCatalog, LoadsAToolWrittenCatalog) {
    const std::string json = python_catalog(
        "doc = {'schema': 1, 'language': 'fr', 'entries': [entry('intro', 'はじめから', 'Nouvelle partie'),\n"
        "       entry('cont', 'つづきから', 'Continuer'), entry('empty', 'なし', '')]}");
    NativeTextCatalog cat;
    std::string error;
    ASSERT_TRUE(cat.load(json, "fr", error)) << error;
    EXPECT_EQ(error, "");
    // The entry with an empty translation counts as well. An empty string is accepted, while the
    // null in the refusal cases is not.
    EXPECT_EQ(cat.size(), 3u);
    ASSERT_NE(cat.find("intro"), nullptr);
    EXPECT_EQ(cat.find("intro")->translation, "Nouvelle partie");
    // IDs are compared with their case.
    EXPECT_EQ(cat.find("Intro"), nullptr);
    // This loads into a catalog that already holds the same IDs. Success shows that a load
    // replaces the content, as otherwise every entry would be a duplicate.
    EXPECT_TRUE(cat.load(json, "", error)) << error;  // any language when none is asked for

    // Upper-case digests are refused, and the catalog is left empty.
    std::string upper = json;
    // The name source_sha256 has 13 characters, and the closing quote, colon, space and opening
    // quote make 17, so this is the first digit of the digest. The space is there because
    // json.dumps writes one after the colon.
    const size_t at = upper.find("source_sha256") + 17;
    for (size_t i = at; i < at + 64; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    EXPECT_FALSE(cat.load(upper, "fr", error));
    EXPECT_EQ(error, "Missing source SHA-256: intro");
    // The three entries of the earlier load are gone too, so a failed load never leaves the old
    // catalog in use.
    EXPECT_EQ(cat.size(), 0u);
}

TEST(NativeTextUtf8, StrictDecoding) {
    // The decoded field is the number of code points stored before the fault. The decoder keeps
    // the good part of the text: "ab" followed by a cut sequence leaves 2.
    struct Case {
        std::string text, error;
        size_t decoded;
    } cases[] = {
        {"a\xC0\x80", "Invalid UTF-8 text", 1},
        {"\xED\xA0\x80", "Invalid Unicode scalar", 0},
        {"ab\xE3\x81", "Truncated UTF-8 text", 2},
        {"\xE0\x80\x80", "Invalid Unicode scalar", 0},
        {"\xC3\x28", "Invalid UTF-8 continuation", 0},
        {"\xF4\x90\x80\x80", "Invalid Unicode scalar", 0},
        {"\xF5", "Invalid UTF-8 text", 0},
        {std::string("\0", 1), "Invalid UTF-8 text", 0},
        {"\xF0\x9F\x98\x80\xC3\xA9", "", 2},
        {"", "", 0},
    };
    // Overlong forms are refused in two places. C0 is not accepted as a first byte, while E0 80 80
    // is decoded to 0 first and then refused as a scalar. ED A0 80 is the surrogate U+D800, and F4
    // 90 80 80 is U+110000, one past the last code point. The NUL case gives its length explicitly
    // because a plain literal would end up as an empty string.
    for (const auto& c : cases) {
        std::vector<uint32_t> cps;
        std::string error;
        EXPECT_EQ(native_text_utf8(c.text, cps, error), c.error.empty());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(cps.size(), c.decoded);
    }
}

TEST(NativeTextCatalog, RefusalsNameTheirReason) {
    const std::string ok = entry_json("intro", "a", "\"b\"");
    // The ID is part of the message so that a translator can find the entry. An entry that is not
    // an object, such as the bare 1, has no ID, so its message ends after the colon. An empty
    // catalog language is refused even if the caller asks for none in particular.
    struct Case {
        std::string json, lang, error;
    } cases[] = {
        {doc(ok, "fr", "2"), "fr", "Expected native-text schema 1 and the selected language"},
        {doc(ok, "de"), "fr", "Expected native-text schema 1 and the selected language"},
        {doc(ok, ""), "", "Expected native-text schema 1 and the selected language"},
        {doc(ok + "," + ok), "fr", "Invalid or duplicate translation ID: intro"},
        {doc(entry_json(std::string(161, 'i'), "a", "\"b\"")), "fr",
         "Invalid or duplicate translation ID: " + std::string(161, 'i')},
        {doc(entry_json("x", "a", "null")), "fr", "Invalid or duplicate translation ID: x"},
        {doc(entry_json("x", "", "\"b\"")), "fr", "Invalid or duplicate translation ID: x"},
        {doc("1"), "fr", "Invalid or duplicate translation ID: "},
        {doc(entry_json("x", "a", "\"b\"", std::string(63, 'a'))), "fr", "Missing source SHA-256: x"},
        // The JSON reader refuses bad UTF-8 itself; a NUL gets through it as an escape.
        {doc(entry_json("x", "a\\u0000", "\"b\"")), "fr", "x: Invalid UTF-8 text"},
        {doc(entry_json("x", "a", "\"b\\u0000\"")), "fr", "x: Invalid UTF-8 text"},
    };
    for (const auto& c : cases) {
        NativeTextCatalog cat;
        std::string error;
        EXPECT_FALSE(cat.load(c.json, c.lang, error)) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
    }
    NativeTextCatalog cat;
    std::string error;
    // A schema of 1.5 passes as 1, whereas 2 is refused above.
    EXPECT_TRUE(cat.load(doc(ok, "fr", "1.5"), "fr", error)) << error;
    EXPECT_FALSE(cat.load("{\"schema\":1,", "fr", error));
    // Only a fragment is checked, because the rest of the message is the JSON parser's own
    // wording.
    EXPECT_NE(error.find("parse error"), std::string::npos) << error;

    // Exactly 8 MiB is parsed; one byte more is refused before parsing.
    std::string big = doc(ok);
    // The padding goes in before the closing brace, where spaces are legal JSON. Its length is
    // 8388608 minus the present size, which makes the text exactly as long as the limit.
    big.insert(big.size() - 1, std::string((8u << 20) - big.size(), ' '));
    EXPECT_TRUE(cat.load(big, "fr", error)) << error;
    big.insert(big.size() - 1, " ");
    EXPECT_FALSE(cat.load(big, "fr", error));
    EXPECT_EQ(error, "Translation catalog exceeds 8 MiB");
}

// Maps a to 1 up to z to 26, so the expected codes below can be read as letter positions: d is 4
// and k is 11.
const std::map<uint32_t, uint16_t> kGlyphs = [] {
    std::map<uint32_t, uint16_t> m;
    for (uint32_t c = 'a'; c <= 'z'; ++c) m[c] = static_cast<uint16_t>(c - 'a' + 1);
    return m;
}();
// The marks are separate high bits, so they can be combined with a glyph number and with each
// other without changing the glyph.
constexpr uint16_t kLine = 0x1000, kPage = 0x2000, kMsg = 0x4000;
// Ten glyphs to a line, two lines to a page, and 0x0100 as the code for a space.
const NativeTextLayout kLayout{10, 2, 0x0100, kLine, kPage, kMsg, 0, 0};

TEST(NativeTextEncode, WrapsWordsAndMarksLinesPagesAndTheEnd) {
    std::vector<uint16_t> out;
    std::string error;
    // "ab cd" takes 5 of the 10 places. Another space and the 7 letters of the next word would
    // make 13, so the line breaks there. The space at the break is dropped, which leaves 5 + 7 =
    // 12 codes.
    ASSERT_TRUE(native_text_encode("ab cd efghijk", kGlyphs, kLayout, out, error)) << error;
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out[2], 0x0100);              // the space inside line 1
    EXPECT_EQ(out[4], 4 | kLine);           // d ends line 1
    EXPECT_EQ(out[11], 11 | kPage | kMsg);  // k ends the page and the message
    ASSERT_TRUE(native_text_encode("a\nb\nc", kGlyphs, kLayout, out, error)) << error;
    // With two lines to a page, b ends a page and gets the page mark in place of the line mark.
    // The last glyph gets the page mark although its page is only half full.
    EXPECT_EQ(out, (std::vector<uint16_t>{1 | kLine, 2 | kPage, 3 | kPage | kMsg}));

    struct Case {
        std::string text, error;
    } cases[] = {
        {"\nab", "Empty translated line/page"},
        {"a\n\nb", "Empty translated line/page"},
        {"ab\n", "Translation ends with an empty line/page"},
        {"caf\xC3\xA9", "Unsupported native glyph U+00E9"},
        {"abcdefghijkl", "A translated word exceeds the native line width"},
        {"a abcdefghijkl", "A translated word exceeds the native line width"},
        {"", "Empty translated message"},
        {"a\xFF", "Invalid UTF-8 text"},
    };
    // The output still holds the codes of the last successful call, or part of a new message, so
    // the empty check shows that a failure clears it. A word of 12 letters is refused, not split,
    // even when it could start on a line of its own.
    for (const auto& c : cases) {
        EXPECT_FALSE(native_text_encode(c.text, kGlyphs, kLayout, out, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_TRUE(out.empty());
    }
    // All marks are 0 and 128 lines fit on a page, so only the total size can stop this text. Line
    // breaks produce no codes: 32 lines of 1024 glyphs make exactly 32768, and one more letter is
    // too many.
    NativeTextLayout wide{1024, 128, 0x100, 0, 0, 0, 0, 0};
    std::string text;
    for (int i = 0; i < 32; ++i) text += (i ? "\n" : "") + std::string(1024, 'a');
    ASSERT_TRUE(native_text_encode(text, kGlyphs, wide, out, error)) << error;
    EXPECT_EQ(out.size(), 32768u);
    EXPECT_FALSE(native_text_encode(text + "\na", kGlyphs, wide, out, error));
    EXPECT_EQ(error, "Translated message exceeds native buffer limit");
    EXPECT_FALSE(native_text_encode("a", kGlyphs, NativeTextLayout{0, 1, 0, 0, 0, 0, 0, 0}, out, error));
    EXPECT_EQ(error, "Invalid native text layout");
}

// A 256 x 64 atlas of 8 x 16 cells (32 x 4 of them).
struct Atlas {
    // Two pixels share a byte, so 256 x 64 pixels need 8192 bytes.
    NativeFontAtlas a{256, 64, 8, 16, std::vector<uint8_t>(8192)};
    void set(uint16_t glyph, uint32_t x, uint32_t y, uint8_t v) {
        // Pixel index within the whole atlas, from the cell's row and column. For glyph 33 with x
        // = 1 and y = 0 it is 16 x 256 + 8 + 1 = 4105, which is the high half of byte 2052.
        const size_t i = static_cast<size_t>((glyph / 32) * 16 + y) * 256 + (glyph % 32) * 8 + x;
        uint8_t& b = a.pixels[i / 2];
        // An even pixel is the low half of its byte and an odd one the high half. The other half
        // is kept, because it belongs to the neighbouring pixel.
        b = (i & 1) ? static_cast<uint8_t>((b & 0x0F) | v << 4) : static_cast<uint8_t>((b & 0xF0) | v);
    }
    uint8_t get(uint16_t glyph, uint32_t x, uint32_t y) const {
        const size_t i = static_cast<size_t>((glyph / 32) * 16 + y) * 256 + (glyph % 32) * 8 + x;
        return (i & 1) ? a.pixels[i / 2] >> 4 : a.pixels[i / 2] & 0x0F;
    }
};

TEST(NativeFontCompose, AccentsLowerTheGlyphJustEnough) {
    Atlas t;
    for (uint32_t y = 1; y <= 10; ++y) t.set(1, 2, y, 7);  // a bar in rows 1..10, colour 7
    t.set(1, 5, 5, 3);
    std::string error;
    // The accent needs rows 0 and 1, and row 2 stays blank. The glyph's top therefore moves from
    // row 1 to row 3 and its bottom from 10 to 12, still inside the 16-row cell.
    ASSERT_TRUE(native_font_compose(t.a, 1, 2, NativeGlyphMark::acute, error)) << error;
    EXPECT_EQ(t.get(2, 2, 2), 0);  // lowered by two rows: 1 -> 3
    EXPECT_EQ(t.get(2, 2, 3), 7);
    EXPECT_EQ(t.get(2, 2, 12), 7);
    EXPECT_EQ(t.get(2, 5, 7), 3);
    // The accent in the ink colour two rows above, one blank row between.
    EXPECT_EQ(t.get(2, 4, 0), 7);
    // The accent takes colour 7, which the bar uses, and not the 3 of the single extra pixel.
    EXPECT_EQ(t.get(2, 5, 0), 7);
    EXPECT_EQ(t.get(2, 3, 1), 7);
    EXPECT_EQ(t.get(2, 4, 1), 7);
    EXPECT_EQ(t.get(1, 2, 1), 7);  // the source is untouched

    // A glyph that fills the cell top to bottom has no room above it.
    Atlas full;
    for (uint32_t y = 0; y < 16; ++y) full.set(3, 1, y, 1);
    const NativeFontAtlas before = full.a;
    EXPECT_FALSE(native_font_compose(full.a, 3, 4, NativeGlyphMark::grave, error));
    EXPECT_EQ(error, "No native-font headroom for accent");
    // An occupied destination is refused and leaves the atlas as it was.
    full.set(4, 0, 0, 1);
    // The snapshot is taken after one pixel was put into cell 4. That single pixel is enough to
    // make the cell count as occupied.
    const NativeFontAtlas occupied = full.a;
    // Turning a glyph needs no room above it, so here the refusal can only come from the occupied
    // cell and not from the full height of the source.
    EXPECT_FALSE(native_font_compose(full.a, 3, 4, NativeGlyphMark::inverted, error));
    EXPECT_EQ(error, "Destination glyph cell is occupied");
    EXPECT_EQ(full.a.pixels, occupied.pixels);
    // Confirms that the pixel set in cell 4 really changed the atlas, so the two snapshots are
    // different.
    EXPECT_NE(before.pixels, occupied.pixels);

    // The atlas holds 32 x 4 = 128 cells, numbered 0 to 127, so 128 is the first one outside.
    EXPECT_FALSE(native_font_compose(t.a, 1, 128, NativeGlyphMark::acute, error));
    EXPECT_EQ(error, "Glyph cell outside native atlas");
    EXPECT_FALSE(native_font_compose(t.a, 5, 6, NativeGlyphMark::tilde, error));
    EXPECT_EQ(error, "Source font glyph is blank");
    // One byte short of the 8192 that these dimensions need.
    NativeFontAtlas bad{256, 64, 8, 16, std::vector<uint8_t>(8191)};
    EXPECT_FALSE(native_font_compose(bad, 1, 2, NativeGlyphMark::acute, error));
    EXPECT_EQ(error, "Invalid native font atlas");

    // Turned by 180 degrees: pixel (x, y) goes to (7 - x, 15 - y).
    ASSERT_TRUE(native_font_compose(t.a, 1, 9, NativeGlyphMark::inverted, error)) << error;
    // The bar's top pixel (2, 1) lands on (5, 14), and the single pixel (5, 5) on (2, 10).
    EXPECT_EQ(t.get(9, 5, 14), 7);
    EXPECT_EQ(t.get(9, 2, 10), 3);
}

}  // namespace
