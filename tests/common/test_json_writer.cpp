// The debug server's JSON writer: commas fall where a hand-written reply put
// them, text is escaped once, and a long reply is never cut.
#include <gtest/gtest.h>

#include "common/json_writer.h"

TEST(JsonWriter, NestedContainersPlaceTheirCommas) {
    JsonWriter w;
    w.begin_object().member("id", int32_t(-7)).member("ok", true).key("list").begin_array();
    for (uint32_t i = 0; i < 3; i++) w.begin_object().member("i", i).key("pc").hex(0xBFC00000u + i).end_object();
    w.end_array().key("empty").begin_array().end_array().key("none").begin_object().end_object();
    w.member("big", uint64_t(18446744073709551615ull)).key("f").num(1.0 / 3.0, 3).key("n").null().end_object();
    EXPECT_EQ(w.text(),
              "{\"id\":-7,\"ok\":true,\"list\":[{\"i\":0,\"pc\":\"0xBFC00000\"},{\"i\":1,\"pc\":\"0xBFC00001\"},"
              "{\"i\":2,\"pc\":\"0xBFC00002\"}],\"empty\":[],\"none\":{},\"big\":18446744073709551615,"
              "\"f\":0.333,\"n\":null}");
}

TEST(JsonWriter, EscapesTextAndKeepsWellFormedUtf8) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"\n\r\t", "\\n\\r\\t"},
        {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001f\\u007f"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xE2\x82", "\\u00e2\\u0082"},  // a cut sequence
        {"\xC0\xAF", "\\u00c0\\u00af"},  // an overlong form
        {std::string("a\0b", 3), "a\\u0000b"},
    };
    for (const Case& c : cases) {
        JsonWriter w;
        w.str(c.in);
        EXPECT_EQ(w.text(), "\"" + c.out + "\"") << c.out;
    }
}

TEST(JsonWriter, LongTextIsNeverCut) {
    const std::string body(100000, 'x');
    JsonWriter w;
    w.begin_array().str(body).raw("{\"pre\":1}").end_array();
    EXPECT_EQ(w.text(), "[\"" + body + "\",{\"pre\":1}]");
}

// The older spellings: every control as \u00xx (the replay verdict and the
// resident pack list), upper-case digits (the capture history), only the line
// end short and a cap that never splits an escape (the frame trace).
TEST(JsonWriter, OlderRulesKeepTheirSpelling) {
    struct Case {
        std::string in;
        JsonEscapeRule rule;
        std::string out;
    } cases[] = {
        {"a\nb\tc\"", kJsonEveryControlAsU, "a\\u000ab\\u0009c\\\""},
        {"\x1b\n", {.short_controls = "", .upper_hex = true}, "\\u001B\\u000A"},
        {"x\n\ty", {.short_controls = "\n"}, "x\\n\\u0009y"},
        {"ab\"cd", {.limit = 3}, "ab"},  // the escape would pass the cap: it and the rest are left out
        {"ab\"cd", {.limit = 4}, "ab\\\""},
        {"caf\xC3\xA9!", {.limit = 4}, "caf"},  // nor is a UTF-8 sequence split
    };
    for (const Case& c : cases) {
        std::string out = "prefix:";
        json_escape_into(out, c.in, c.rule);
        EXPECT_EQ(out, "prefix:" + c.out) << c.out;
    }
    EXPECT_EQ(json_quoted("a\nb", kJsonEveryControlAsU), "\"a\\u000ab\"");
}
