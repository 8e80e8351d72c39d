/*
 * Checks the record of why a start was refused and the JSON made from it. The first refusal set is
 * kept until a reset, and launcher notes are held beside it and cleared by the same reset. Since
 * that state outlives a test, each test that touches it begins with a reset.
 */
#include <gtest/gtest.h>

#include <string>

#include "state/start_refusal.h"

namespace {

// cap is what the function is told, not the real buffer size, so a test can force truncation; it
// must not exceed 1024.
std::string strip(const char* text, size_t cap = 1024) {
    char buf[1024];
    psx_start_refusal_without_folders(buf, cap, text);
    return buf;
}

TEST(StartRefusalRecord, FolderStrippingKeepsWordsAndFileNames) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Cannot open C:\\Games\\PSX\\Discs\\game.cue", "Cannot open game.cue"},
        {"Cannot open /home/user/discs/game.bin", "Cannot open game.bin"},
        {"/srv/a/b.iso", "b.iso"},
        {"ratio 3/4 kept", "ratio 3/4 kept"},
        {"first /a/b.cue\nsecond \\\\server\\share\\c.bin", "first b.cue\nsecond c.bin"},
        {"path=/opt/x/y.toml done", "path=y.toml done"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip(c.in), c.out) << c.in;
    // A cap of 4 leaves three characters and the terminating zero.
    EXPECT_EQ(strip("abcdefgh", 4), "abc");
}

TEST(StartRefusalRecord, FirstRefusalWinsUntilReset) {
    psx_start_refusal_reset();
    psx_start_refusal_set("no_disc", "No disc selected", "msg one");
    psx_start_refusal_set("no_bios", "other", "msg two");
    ASSERT_STREQ(psx_start_refusal_kind(), "no_disc");
    EXPECT_STREQ(psx_start_refusal_message(), "msg one");
    psx_start_refusal_reset();
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);
    // An empty kind records nothing, so the next real refusal still gets in.
    psx_start_refusal_set("", "t", "m");
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);
    psx_start_refusal_set("no_bios", "t", "m");
    EXPECT_STREQ(psx_start_refusal_kind(), "no_bios");
    psx_start_refusal_reset();
}

TEST(StartRefusalRecord, JsonEscapingAndFallbacks) {
    psx_start_refusal_reset();
    psx_start_refusal_set("k", "T", "a\"b\\c\td\ne\r\xFF");
    char buf[256];
    int n = psx_start_refusal_json(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "{\"kind\": \"k\", \"title\": \"T\", \"message\": \"a\\\"b\\\\c d\\ne\\u00ff\"}");
    EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
    // When the object does not fit, the whole text is replaced by null, never cut short.
    EXPECT_EQ(psx_start_refusal_json(buf, 10), 4);
    EXPECT_STREQ(buf, "null");

    // Only the disc note: bios is present as an empty string.
    psx_start_note_launcher("disc", "verdict=ok");
    psx_start_launcher_status_json(buf, sizeof buf);
    EXPECT_STREQ(buf, "{\"bios\": \"\", \"disc\": \"verdict=ok\"}");
    psx_start_refusal_reset();
    psx_start_launcher_status_json(buf, sizeof buf);
    EXPECT_STREQ(buf, "null");

    // Valid UTF-8 passes through, invalid bytes are escaped.
    size_t pos = 0;
    // ED A0 80 encodes a surrogate, which UTF-8 forbids, so each of its bytes is escaped
    // separately.
    ASSERT_TRUE(put_json_string(buf, sizeof buf, &pos, "\xC3\xA9\xED\xA0\x80"));
    EXPECT_STREQ(buf, "\"\xC3\xA9\\u00ed\\u00a0\\u0080\"");
}

}  // namespace
