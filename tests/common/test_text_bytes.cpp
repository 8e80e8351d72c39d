// The shared text and byte helpers: each trimming rule keeps what its readers
// relied on, case folding never touches UTF-8 bytes, and byte fields are
// little-endian whatever the host.
#include <gtest/gtest.h>

#include <cstring>

#include "common/bytes.h"
#include "common/text.h"

TEST(CommonText, TrimRulesKeepTheirOwnCharacters) {
    struct Case {
        const char* in;
        std::string_view chars;
        const char* both;
        const char* left;
        const char* right;
    } cases[] = {
        {"  a b \t", kTextSpace, "a b", "a b \t", "  a b"},
        {"\v\fkey\f", kTextSpace, "key", "key\f", "\v\fkey"},
        {"\v\fkey\f", kTextBlank, "\v\fkey\f", "\v\fkey\f", "\v\fkey\f"},
        {"\r\n x \r\n", kTextBlank, "x", "x \r\n", "\r\n x"},
        {" \t ", kTextSpace, "", "", ""},
        {"", kTextSpace, "", "", ""},
        {"\t[a]\t", " ", "\t[a]\t", "\t[a]\t", "\t[a]\t"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_trim(c.in, c.chars), c.both) << c.in;
        EXPECT_EQ(text_trim_left(c.in, c.chars), c.left) << c.in;
        EXPECT_EQ(text_trim_right(c.in, c.chars), c.right) << c.in;
    }
}

TEST(CommonText, LowerFoldsAsciiOnly) {
    EXPECT_EQ(text_lower(std::string("SLUS_007.Zz@[`{")), "slus_007.zz@[`{");
    // "ÄÖ" in UTF-8 and Latin-1 bytes: never folded, so names stay valid.
    EXPECT_EQ(text_lower(std::string("\xC3\x84\xC3\x96\xC4\xD6")), "\xC3\x84\xC3\x96\xC4\xD6");
    EXPECT_TRUE(text_iequals("NegCon", "negcon"));
    EXPECT_FALSE(text_iequals("negcon", "negco"));
    EXPECT_FALSE(text_iequals("\xC4", "\xE4"));
}

TEST(CommonText, HexIsTwoDigitsAByteLowerCaseUnlessAsked) {
    const uint8_t b[] = {0x00, 0x0F, 0xA0, 0xFF};
    EXPECT_EQ(text_hex(b, 4), "000fa0ff");
    EXPECT_EQ(text_hex(b, 4, true), "000FA0FF");
    std::string s = "x";
    text_hex_into(s, b + 3, 1);
    EXPECT_EQ(s, "xff");
}

TEST(CommonBytes, FieldsAreLittleEndianByteByByte) {
    uint8_t b[8];
    put32(b, 0x11223344u);
    put16(b + 4, 0xA1B2u);
    const uint8_t want[6] = {0x44, 0x33, 0x22, 0x11, 0xB2, 0xA1};
    EXPECT_EQ(std::memcmp(b, want, 6), 0);
    EXPECT_EQ(le32(b), 0x11223344u);
    EXPECT_EQ(le16(b + 4), 0xA1B2u);
    // The top byte must not sign-extend.
    const uint8_t high[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(le32(high), 0xFFFFFFFFu);
    EXPECT_EQ(le16(high), 0xFFFFu);

    std::vector<uint8_t> v;
    append32(v, 0x11223344u);
    append16(v, 0xA1B2u);
    EXPECT_EQ(v, std::vector<uint8_t>(want, want + 6));
}
