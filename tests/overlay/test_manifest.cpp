// The range manifest reader: well-formed manifests and what they give, a
// table of malformed inputs each refused with its reason, and the structural
// check of one entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "psx_overlay.h"

namespace {

// The smallest manifest these tests accept: one entry whose address starts its one range. It ends
// in a line feed, so a case can put whole lines before or after it.
constexpr char GOOD[] = "F 800A0100 1234ABCD\nR 800A0100 44\n";

// Holds the outputs of one parse. The starting values differ from the results the tests look for
// (a count of 0 or 2, has_pair 0 or 1, segment 80000000), so a match shows that the parser wrote
// the field, even on a refusal.
struct Parsed {
    OverlayManifestEntry* e = nullptr;
    int count = -1, has_pair = -1, provenance = -9;
    uint64_t pair = 1;
    uint32_t seg = 1;
    // The entry array belongs to the caller and comes from the C heap. A copy of Parsed would free
    // it twice, so pass it by reference; after a refusal e is null and free does nothing.
    ~Parsed() { std::free(e); }
};

// The length goes along with the bytes, so a zero byte inside the text reaches the parser instead
// of ending it. Give each call a fresh Parsed: p.e is overwritten without being freed.
void parse(const std::string& text, Parsed& p) {
    p.e = parse_manifest_text(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &p.count, &p.pair,
                              &p.has_pair, &p.provenance, &p.seg);
}

}  // namespace

TEST(Manifest, ReadsEntriesRangesAndHeader) {
    Parsed p;
    // Mixes both line ends, leading spaces, a trailing tab and both cases of hex digits. The last
    // range has no line end and must still count, or the second entry would be left without
    // ranges.
    parse(
        "# psxvantro overlay provenance hosted-v1\r\n"
        "  S 80000000\n"
        "P 0123456789abcdef\n"
        "F 800a0100 1234abcd\t\n"
        "R 800A0100 44\r\n"
        "R 800A0200 8\n"
        "# a comment, an unknown word and a lower-case letter are ignored\n"
        "Fx 1 2\n"
        "f 800A0300 0\n"
        "\n"
        "F 800A0300 0\n"
        "R 800A0300 4",
        p);
    // Must stop the test here, since the checks below read through p.e.
    ASSERT_NE(p.e, nullptr) << overlay_manifest_last_error();
    // Two, not three: had the lower-case f line been read as an entry, 800A0300 would also appear
    // twice, which the parser refuses.
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(p.seg, 0x80000000u);
    EXPECT_EQ(p.pair, 0x0123456789ABCDEFull);
    EXPECT_EQ(p.has_pair, 1);
    EXPECT_EQ(p.provenance, 1);
    EXPECT_EQ(p.e[0].addr, 0x800A0100u);
    EXPECT_EQ(p.e[0].crc, 0x1234ABCDu);
    EXPECT_EQ(p.e[0].valid, 1);
    ASSERT_EQ(p.e[0].nranges, 2);
    EXPECT_EQ(p.e[0].range_start[1], 0x800A0200u);
    EXPECT_EQ(p.e[0].range_len[1], 8u);
    EXPECT_EQ(p.e[1].addr, 0x800A0300u);
    // Success leaves an empty string, not a null pointer; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(overlay_manifest_last_error(), "");
}

TEST(Manifest, HeaderProvenanceAndSegmentDefaults) {
    struct Case {
        std::string head;
        // 0 without a header, 2 for orphan-v1, -1 for an unknown kind, a repeated header or one
        // with a space after it. The carriage return in the test above does not count as such a
        // space.
        int provenance;
    } cases[] = {
        {"", 0},
        {"# psxvantro overlay provenance orphan-v1\n", 2},
        {"# psxvantro overlay provenance other-v1\n", -1},
        {"# psxvantro overlay provenance hosted-v1 \n", -1},
        {"# psxvantro overlay provenance hosted-v1\n# psxvantro overlay provenance hosted-v1\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        Parsed p;
        parse(c.head + GOOD, p);
        // An unusable provenance header does not refuse the manifest; its entries are still
        // returned.
        ASSERT_NE(p.e, nullptr);
        EXPECT_EQ(p.provenance, c.provenance);
        EXPECT_EQ(p.seg, 0x80000000u);
        EXPECT_EQ(p.has_pair, 0);
    }
    Parsed k1;
    // The entry carries the A0000000 segment while its range stays in the 80000000 form.
    parse("S A0000000\nF A00A0100 0\nR 800A0100 4\n", k1);
    ASSERT_NE(k1.e, nullptr);
    EXPECT_EQ(k1.seg, 0xA0000000u);
    Parsed r_first;  // a range before any entry belongs to nothing
    parse(std::string("R 800A0000 4\n") + GOOD, r_first);
    ASSERT_NE(r_first.e, nullptr);
    // One, not two: the stray 800A0000 range is dropped, not held over for the next F line.
    EXPECT_EQ(r_first.e[0].nranges, 1);
    Parsed p16;
    // Sixteen digits fill the 64-bit pair; the table below refuses seventeen.
    parse(std::string("P FFFFFFFFFFFFFFFF\n") + GOOD, p16);
    EXPECT_NE(p16.e, nullptr);
}

TEST(Manifest, RefusesEveryMalformedInputWithItsReason) {
    const std::string long_comment = "#" + std::string(128, 'x');  // 129 bytes
    const std::string very_long = "#" + std::string(200, 'x');
    struct Case {
        // A std::string keeps its length, which the zero-byte case needs: a plain literal
        // converted to it would stop at the first zero.
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "no F line"},
        {"# psxvantro overlay provenance hosted-v1\n# only comments\n", "no F line"},
        {long_comment + "\n" + GOOD, "line longer than 128 bytes"},
        {very_long + "\n" + GOOD, "line longer than 128 bytes"},
        {"# caf\xE2\x80\x99 \n" + std::string(GOOD), "byte of 0x80 or above"},
        {std::string("F 800A0100 0\0\nR 800A0100 4\n", sizeof("F 800A0100 0\0\nR 800A0100 4\n") - 1), "zero byte"},
        {"F 800A0100\nR 800A0100 4\n", "missing field"},
        {"F\nR 800A0100 4\n", "missing field"},
        {"F 0x800A0100 0\nR 800A0100 4\n", "not a hexadecimal number"},
        {"F 800A0100 12G4\nR 800A0100 4\n", "not a hexadecimal number"},
        {"F 800A0100 0 7\nR 800A0100 4\n", "text after the last field"},
        {"F 1800A0100 0\nR 800A0100 4\n", "number too long"},
        {"P 10123456789ABCDEF\n" + std::string(GOOD), "number too long"},
        {"P 1\nP 1\n" + std::string(GOOD), "second pair line"},
        {std::string(GOOD) + "S 80000000\n", "segment line after an entry"},
        {"S 80000000\nS 80000000\n" + std::string(GOOD), "second segment line"},
        {"S 90000000\n" + std::string(GOOD), "segment not 00000000, 80000000 or A0000000"},
        {"S A0000000\nF 800A0100 1234ABCD\nR 800A0100 4\n", "entry outside the manifest's segment"},
        {"F 800A0100 0\nR 800A0100 0\n", "range of zero length"},
        {"F 800A0100 0\n" +
             [] {
                 std::string r;
                 char line[32];
                 // Seventeen ranges, one above the limit. They start 16 bytes apart, 800A1000 to
                 // 800A1100, and are 4 long, so none overlap and the count is what gets refused.
                 for (int i = 0; i < 17; i++) {
                     std::snprintf(line, sizeof line, "R %08X 4\n", 0x800A1000u + 16u * unsigned(i));
                     r += line;
                 }
                 return r;
             }(),
         "more than 16 ranges"},
        {"F 800A0100 0\nR 800A0100 6\n", "entry fails the structural check"},
        {"F 800A0100 0\nR 000A0100 4\n", "entry fails the structural check"},
        // Every entry is checked, not only the last: an unaligned or overlapping first one.
        {"F 800A0100 0\nR 800A0100 6\nF 800A0200 0\nR 800A0200 44\n", "entry fails the structural check"},
        {"F 800A0102 0\nR 800A0100 8\nF 800A0200 0\nR 800A0200 4\n", "entry fails the structural check"},
        {"F 800A0100 0\nR 800A0100 8\nR 800A0104 8\nF 800A0200 0\nR 800A0200 4\n", "entry fails the structural check"},
        {"F 800A0100 0\nF 800A0200 0\nR 800A0200 4\n", "entry without ranges"},
        {"F 800A0100 0\nR 800A0100 4\nF 800A0104 0\nR 80FFFFF0 4\nF 800A0108 0\nR 800A0108 4\n",
         "range outside the 8 MiB window"},
        {"F 800A0100 0\nR 800A0200 4\nF 800A0108 0\nR 800A0108 4\n", "entry address outside its ranges"},
        {"F 800A0100 0\nR 800A0100 4\nF A00A0100 0\nR 800A0100 4\nF 800A0108 0\nR 800A0108 4\n",
         "entry outside the manifest's segment"},
        {"F 800A0100 0\nR 800A0100 8\nF 800A0100 1\nR 800A0100 8\n", "two entries for one address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p;
        parse(c.text, p);
        EXPECT_EQ(p.e, nullptr);
        // One bad line refuses the whole manifest, good entries included.
        EXPECT_EQ(p.count, 0);
        // A refusal also puts the segment back to its default: the case that opens with S A0000000
        // still reports 80000000.
        EXPECT_EQ(p.seg, 0x80000000u);
        EXPECT_STREQ(overlay_manifest_last_error(), c.reason);
    }
}

TEST(Manifest, FileReaderAndLineEnds) {
    // The output pointers may all be null when the file cannot be opened.
    EXPECT_EQ(parse_manifest("/nonexistent/x.ranges", nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_STREQ(overlay_manifest_last_error(), "cannot open");
    Parsed crlf, lf;
    parse("F 800A0100 1\r\nR 800A0100 8\r\n", crlf);
    parse("F 800A0100 1\nR 800A0100 8\n", lf);
    ASSERT_NE(crlf.e, nullptr);
    ASSERT_NE(lf.e, nullptr);
    // Both give 8: the carriage return is not taken as part of the length field.
    EXPECT_EQ(crlf.e[0].range_len[0], lf.e[0].range_len[0]);
}

TEST(Manifest, StructuralCheckOfOneEntry) {
    // Builds an entry directly, so the check can be given shapes that the parser would refuse
    // earlier, such as one without ranges.
    auto entry = [](uint32_t addr, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
        OverlayManifestEntry e{};
        e.addr = addr;
        e.valid = 1;
        for (auto [s, l] : ranges) {
            e.range_start[e.nranges] = s;
            // The count is the index for both arrays and moves on after the length is stored.
            // Nothing bounds it here, so a case must not list more ranges than the arrays hold.
            e.range_len[e.nranges++] = l;
        }
        return e;
    };
    struct Case {
        OverlayManifestEntry e;
        // The address is compared without its segment: 000A0100 and A00A0104 both fall in 800A0100
        // to 800A0107, while 800A0108 is the first byte past it. In the window case 807FFFFC plus
        // 8 ends at 80800004, 4 bytes too far, and that fails the entry although its second range
        // is good.
        int ok;
    } cases[] = {
        {entry(0x800A0100, {{0x800A0100, 8}}), 1},
        {entry(0x000A0100, {{0x800A0100, 8}}), 1},                   // KUSEG entry, ranges in KSEG0 form
        {entry(0xA00A0104, {{0x800A0100, 8}}), 1},                   // last whole word of the range
        {entry(0x800A0108, {{0x800A0100, 8}}), 0},                   // past the range
        {entry(0x800A0106, {{0x800A0100, 16}}), 0},                  // not a word address
        {entry(0xC00A0100, {{0x800A0100, 8}}), 0},                   // KSEG2
        {entry(0x808A0100, {{0x800A0100, 8}}), 0},                   // beyond 8 MiB
        {entry(0x800A0100, {{0x000A0100, 8}}), 0},                   // range in KUSEG form
        {entry(0x800A0100, {{0x800A0100, 6}}), 0},                   // length not whole words
        {entry(0x800A0100, {{0x807FFFFC, 8}, {0x800A0100, 4}}), 0},  // past the window
        {entry(0x800A0100, {{0x800A0100, 8}, {0x800A0104, 8}}), 0},  // overlapping ranges
        {entry(0x800A0100, {}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.e.addr);
        EXPECT_EQ(man_structurally_valid(&c.e), c.ok);
    }
    // The same entry as the first accepted case, so the cleared flag alone makes the check fail.
    OverlayManifestEntry off = entry(0x800A0100, {{0x800A0100, 8}});
    off.valid = 0;
    EXPECT_EQ(man_structurally_valid(&off), 0);
}
