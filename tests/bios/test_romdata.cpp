// The kernel-side ROM data area of the built-in image: the contents its
// readers depend on, texts that end inside their slots and formats whose
// conversions fit the arguments their callers pass.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "psx_bios.h"

namespace {

// Reads the image on the first call and keeps it for the whole run. A file that cannot be opened
// yields an empty vector, and word, half and text index into it without a bounds check, so they
// rely on the full 524288 bytes that the first test asserts.
const std::vector<uint8_t>& rom() {
    static const std::vector<uint8_t> r = [] {
        std::ifstream in(PSXV_BIOS_IMAGE, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return r;
}
// Maps a ROM address to its offset in the image, so 0xBFC09604 reads the bytes from 0x9604 on,
// lowest byte first. The cast on the top byte keeps a value of 0x80 or more from being shifted
// into the sign bit of an int.
uint32_t word(uint32_t a) {
    const uint8_t* p = rom().data() + (a - 0xBFC00000);
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t half(uint32_t a) {
    const uint8_t* p = rom().data() + (a - 0xBFC00000);
    return uint16_t(p[0] | p[1] << 8);
}
// Returns the characters before the NUL, or exactly max of them when none comes earlier. A result
// as long as max therefore means that no end was found, which the slot test and the 22-byte check
// both use.
std::string text(uint32_t a, size_t max = 256) {
    const char* p = reinterpret_cast<const char*>(rom().data() + (a - 0xBFC00000));
    return std::string(p, strnlen(p, max));
}
// The listed addresses are physical, so the segment bits are masked off first: 0xBFC00FB8 is
// looked up as 0x1FC00FB8. An address inside a routine's body does not match.
bool is_routine(uint32_t a) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    for (uint32_t i = 0; i < t.routine_count; i++)
        if (t.routines[i].name_addr == (a & 0x1FFFFFFF)) return true;
    return false;
}

// How a text is read: plain, printed by the general formatter or by the
// debug-port printer. For formats, one letter per argument the caller
// passes: s a text, n a number, c a character.
enum Kind { TEXT, GEN, DBG, OTHER };
// The slot length is not stored but comes from the following entry, so entries must stay in
// ascending address order and a new one has to be inserted at its place.
struct Item {
    uint32_t addr;
    Kind kind;
    const char* args;
};
// Every referenced address of 0xBFC095F8-0xBFC09FAC in order; a slot runs to the next.
const Item ITEMS[] = {
    {0xBFC095F8, OTHER, ""},   {0xBFC0960C, OTHER, ""},   {0xBFC09620, TEXT, ""},    {0xBFC09638, DBG, "sn"},
    {0xBFC09670, DBG, ""},     {0xBFC09684, TEXT, ""},    {0xBFC09690, DBG, "sn"},   {0xBFC096C8, TEXT, ""},
    {0xBFC096F4, TEXT, ""},    {0xBFC096F8, TEXT, ""},    {0xBFC09700, TEXT, ""},    {0xBFC09704, GEN, "ss"},
    {0xBFC09710, GEN, "s"},    {0xBFC09728, GEN, ""},     {0xBFC0973C, GEN, "s"},    {0xBFC09754, OTHER, ""},
    {0xBFC0976C, GEN, "nn"},   {0xBFC09780, GEN, ""},     {0xBFC097A0, TEXT, ""},    {0xBFC097A8, TEXT, ""},
    {0xBFC097AC, TEXT, ""},    {0xBFC097B4, GEN, "sn"},   {0xBFC097CC, TEXT, ""},    {0xBFC097D4, TEXT, ""},
    {0xBFC097E4, TEXT, ""},    {0xBFC097F4, GEN, "n"},    {0xBFC09800, GEN, "n"},    {0xBFC09808, GEN, ""},
    {0xBFC09810, GEN, "n"},    {0xBFC09830, DBG, "nnn"},  {0xBFC09860, DBG, "nnnn"}, {0xBFC09894, DBG, "nnnn"},
    {0xBFC098BC, DBG, "nnnn"}, {0xBFC098E4, DBG, "nnnn"}, {0xBFC0990C, DBG, "nnnn"}, {0xBFC09934, DBG, "nnnn"},
    {0xBFC0995C, DBG, "nnnn"}, {0xBFC09984, DBG, "nnnn"}, {0xBFC099AC, DBG, "nnnn"}, {0xBFC099D4, DBG, "nn"},
    {0xBFC099E8, GEN, "n"},    {0xBFC09A14, GEN, "n"},    {0xBFC09A3C, GEN, ""},     {0xBFC09A4C, GEN, "n"},
    {0xBFC09A68, GEN, ""},     {0xBFC09A78, GEN, "n"},    {0xBFC09A84, GEN, "snn"},  {0xBFC09AA4, GEN, "s"},
    {0xBFC09B00, GEN, ""},     {0xBFC09B10, GEN, ""},     {0xBFC09B24, GEN, "s"},    {0xBFC09B38, TEXT, ""},
    {0xBFC09B3C, TEXT, ""},    {0xBFC09B44, TEXT, ""},    {0xBFC09B4C, TEXT, ""},    {0xBFC09B54, GEN, "s"},
    {0xBFC09B60, GEN, "s"},    {0xBFC09B70, GEN, "s"},    {0xBFC09B80, GEN, "s"},    {0xBFC09B84, GEN, "nnn"},
    {0xBFC09BB0, GEN, "nn"},   {0xBFC09BD8, GEN, "nn"},   {0xBFC09C04, GEN, ""},     {0xBFC09C14, OTHER, ""},
    {0xBFC09C1C, TEXT, ""},    {0xBFC09C24, TEXT, ""},    {0xBFC09C34, TEXT, ""},    {0xBFC09C40, TEXT, ""},
    {0xBFC09C70, TEXT, ""},    {0xBFC09C88, GEN, "n"},    {0xBFC09CB0, GEN, "n"},    {0xBFC09CDC, GEN, "n"},
    {0xBFC09D04, TEXT, ""},    {0xBFC09D08, GEN, "n"},    {0xBFC09D2C, GEN, "cnnn"}, {0xBFC09D6C, GEN, "cnn"},
    {0xBFC09DA0, GEN, "cn"},   {0xBFC09DC8, GEN, "cn"},   {0xBFC09EF8, TEXT, ""},    {0xBFC09F00, OTHER, ""},
    {0xBFC09F1C, OTHER, ""},   {0xBFC09F4C, TEXT, ""},    {0xBFC09F84, TEXT, ""},    {0xBFC09F88, TEXT, ""},
    {0xBFC09F8C, TEXT, ""},    {0xBFC09F90, OTHER, ""},   {0xBFC09FA8, TEXT, ""},    {0xBFC09FAC, OTHER, ""},
};

TEST(RomData, EveryTextEndsInsideItsSlotAndEveryFormatFitsItsCallersArguments) {
    ASSERT_EQ(rom().size(), 524288u);
    // The last entry has no successor to bound it, so the loop stops before it; 0xBFC09FAC serves
    // as the end of the slot at 0xBFC09FA8.
    for (size_t i = 0; i + 1 < std::size(ITEMS); i++) {
        const Item& it = ITEMS[i];
        if (it.kind == OTHER) continue;
        // 0xBFC096F4 is followed by 0xBFC096F8, so its slot is 4 bytes and holds at most three
        // characters and the NUL.
        const uint32_t slot = ITEMS[i + 1].addr - it.addr;
        const std::string s = text(it.addr, slot);
        EXPECT_LT(s.size(), slot) << std::hex << it.addr << ": no NUL inside the slot";
        if (it.kind == TEXT) continue;
        // The conversions in order; the debug printer knows only d i u c s x p.
        std::string conv;
        for (size_t k = 0; k < s.size(); k++) {
            if (s[k] != '%') continue;
            // Flags, width, precision and length are skipped so that k rests on the conversion
            // letter: %08lx is recorded as x.
            k++;
            while (k < s.size() && std::strchr("-+ #0123456789.lh", s[k])) k++;
            ASSERT_LT(k, s.size()) << std::hex << it.addr << ": '%' at the end";
            // %% takes no argument, so recording it would shift the later conversions against
            // args.
            if (s[k] != '%') conv += s[k];
        }
        const std::string args = it.args;
        EXPECT_LE(conv.size(), args.size()) << std::hex << it.addr << " \"" << s << "\" reads arguments never passed";
        // Bounded by both lengths because a failed EXPECT_LE does not end the test.
        for (size_t k = 0; k < conv.size() && k < args.size(); k++) {
            const char c = conv[k];
            EXPECT_TRUE(it.kind != DBG || std::strchr("diucsxp", c)) << std::hex << it.addr << " %" << c;
            // Tells texts from everything else, so a c or n argument passes with any conversion
            // but s. %s on a number would follow it as a pointer, and a numeric conversion on a
            // text would print its address.
            EXPECT_EQ(c == 's', args[k] == 's') << std::hex << it.addr << " %" << c << " for argument " << k;
        }
    }
}

TEST(RomData, ContentsTheReadersDependOn) {
    EXPECT_EQ(word(0xBFC09604), 0x46A0u) << "the kernel image length";
    EXPECT_EQ(word(0xBFC09608), 0x65BCu) << "the fill ends where the boot's clear ends";
    const struct {
        uint32_t addr;
        const char* want;
    } texts[] = {{0xBFC096F4, "\\"}, {0xBFC096F8, "CD001"}, {0xBFC09700, ";1"},      {0xBFC09F84, " "},
                 {0xBFC09F88, "-"},  {0xBFC09F8C, "0x"},    {0xBFC0A318, "DIRARUVO"}};
    for (const auto& t : texts) EXPECT_EQ(text(t.addr), t.want) << std::hex << t.addr;
    EXPECT_EQ(rom()[0x9F1C], '0') << "the debug printer's %x of 0";
    EXPECT_EQ(rom()[0x9F00], '%') << "the debug printer's %%";
    EXPECT_EQ(text(0xBFC09F90, 22).size(), 22u) << "22 bytes go out before an unsupported conversion";
    EXPECT_EQ(text(0xBFC09B4C).size(), 4u) << "exactly four bytes of the boot key are compared";

    // Five words fill the space from 0xBFC0A070 to 0xBFC0A084, where the acknowledge table starts.
    const uint32_t kinds[] = {0xB7C, 0xCC0, 0xDF0, 0x1128, 0x121C};
    for (uint32_t k = 0; k < 5; k++) EXPECT_EQ(word(0xBFC0A070 + 4 * k), kinds[k]) << k;
    // Thirteen words end at 0xBFC0A358, where the write table starts, and its ten words end at the
    // device record at 0xBFC0A380. An extra word in either table would run into what follows.
    const uint32_t reads[] = {0x2BAC, 0x2C18, 0x2C4C, 0x2CF8, 0x2D2C, 0x2D60, 0x2D74,
                              0x2D88, 0x2DB8, 0x2DCC, 0x2E28, 0x2E74, 0x2ED0};
    for (uint32_t k = 0; k < 13; k++) EXPECT_EQ(word(0xBFC0A324 + 4 * k), reads[k]) << k;
    const uint32_t writes[] = {0x2F9C, 0x3014, 0x3048, 0x30EC, 0x3120, 0x3168, 0x31BC, 0x31E4, 0x31F8, 0x3228};
    for (uint32_t k = 0; k < 10; k++) EXPECT_EQ(word(0xBFC0A358 + 4 * k), writes[k]) << k;
    for (uint32_t n = 0; n < 3; n++) EXPECT_EQ(word(0xBFC0A2CC + 4 * n), 0x10u << n) << "root counter " << n;

    // The acknowledge case by CD state: GetStat, GetTN and the GetTD walk
    // are fixed, every other word one of the case's own targets.
    for (uint32_t s = 1; s <= 0x19; s++) {
        // The table has no word for state 0, so state 1 reads the first one and state 0x19 the one
        // at 0xBFC0A0E4, just before the first glyph run.
        const uint32_t w = word(0xBFC0A084 + 4 * (s - 1));
        // Zero stands for a state without a fixed target, which is then checked against the list
        // below.
        const uint32_t fixed = s == 1 ? 0xF40 : s == 0x13 ? 0x1008 : s == 0x14 ? 0xF60 : 0;
        EXPECT_TRUE(fixed ? w == fixed : (w == 0xF28 || w == 0xF30 || w == 0xF50 || w == 0xFF8 || w == 0x1008))
            << std::hex << "state " << s << " -> " << w;
    }
}

TEST(RomData, TheCardTablesNameRoutinesOfTheCardDriver) {
    // Completion cases by port state; read, write and the directory load are fixed.
    for (uint32_t s = 0; s < 9; s++) EXPECT_TRUE(is_routine(word(0xBFC09FAC + 4 * s))) << "state " << s;
    // The offset is four times the state, so these three are states 2, 3 and 4.
    EXPECT_EQ(word(0xBFC09FAC + 8), 0xBFC00FB8u);
    EXPECT_EQ(word(0xBFC09FAC + 12), 0xBFC010D0u);
    EXPECT_EQ(word(0xBFC09FAC + 16), 0xBFC011E0u);
    // The card record: direct transfer, and every routine word a routine.
    EXPECT_EQ(word(0xBFC09FD0 + 4) & 0x10, 0x10u);
    // The routine words run from +0x10 to +0x4C, and the next record starts at +0x50, which is
    // 0xBFC0A020. Zero is accepted as an empty entry.
    for (uint32_t off = 0x10; off < 0x50; off += 4) {
        const uint32_t w = word(0xBFC09FD0 + off);
        EXPECT_TRUE(w == 0 || is_routine(w)) << std::hex << "+0x" << off << " = " << w;
    }
}

TEST(RomData, DeviceRecordsAgreeWithThePathsThatNameThem) {
    struct Rec {
        uint32_t addr;
        std::string name;
    };
    // The empty name skips the path comparison for the card record; its other fields are still
    // checked.
    const Rec recs[] = {{0xBFC09FD0, ""},
                        {0xBFC0A020, text(0xBFC09C1C)},
                        {0xBFC0A380, text(0xBFC097A0)},
                        {0xBFC0A3D0, text(0xBFC097A0)}};
    for (const Rec& r : recs) {
        const std::string name = text(word(r.addr));
        EXPECT_FALSE(name.empty()) << std::hex << r.addr;
        EXPECT_FALSE(text(word(r.addr + 0x0C)).empty()) << std::hex << r.addr << ": the device list prints it";
        // The path is the name, an optional unit and a colon.
        if (!r.name.empty()) {
            EXPECT_EQ(r.name.substr(0, name.size()), name) << r.name;
            // The first non-digit behind the device name must be the last character. With a
            // three-letter name and a path of five characters that is index 4; a path without a
            // colon gives npos and fails.
            EXPECT_EQ(r.name.find_first_not_of("0123456789", name.size()), r.name.size() - 1) << r.name;
            EXPECT_EQ(r.name.back(), ':') << r.name;
        }
        for (uint32_t off = 0x10; off < 0x50; off += 4) {
            // The upper bound is the first address of ITEMS, where the data begins, so a routine
            // word must be aligned and lie below it. This is weaker than is_routine, which the
            // card record alone is held to.
            const uint32_t w = word(r.addr + off);
            EXPECT_TRUE(w == 0 || (w >= 0xBFC00000 && w < 0xBFC095F8 && (w & 3) == 0))
                << std::hex << r.addr << "+0x" << off << " = " << w;
        }
    }
    EXPECT_EQ(text(word(0xBFC0A380)), text(0xBFC097A8)) << "the console set-up removes its own name";
    EXPECT_EQ(text(word(0xBFC0A3D0)), text(0xBFC097A8));
    EXPECT_EQ(word(0xBFC0A020 + 8), 2048u);
    EXPECT_EQ(word(0xBFC0A020 + 4) & 0x10, 0x10u) << "the CD read has the direct-transfer interface";
}

TEST(RomData, GlyphRunsAscendEndAndKeepTheirIndicesInsideTheAreas) {
    for (uint32_t base : {0xBFC0A0E8u, 0xBFC0A1B8u}) {
        uint32_t n = 0, prev = 0;
        bool area2 = false;
        for (;; n++) {
            const uint32_t code = half(base + 4 * n), index = half(base + 4 * n + 2);
            // Stops a run without an end mark at the root counter words, before the loop can leave
            // the image.
            ASSERT_LT(base + 4 * n, 0xBFC0A2CCu) << "no end mark";
            EXPECT_TRUE(n == 0 || code > prev) << std::hex << base << " entry " << n;
            prev = code;
            // The end mark still has to ascend, but its index is not checked because the loop
            // leaves first. The first entry cannot end a run.
            if (n && code > 0x9872) break;
            // From code 0x889F on, indices count within a second area, so the first entry there
            // must restart at 0 and the limit changes from 524 to 3020.
            if (code >= 0x889F && !area2) {
                EXPECT_EQ(index, 0u) << "area 2 restarts at 0";
                area2 = true;
            }
            EXPECT_LT(index, area2 ? 3020u : 524u) << std::hex << code;
        }
        // 51 entries and the end mark take 52 * 4 = 0xD0 bytes, so the first run ends at
        // 0xBFC0A1B8, exactly where the second begins.
        EXPECT_EQ(n, 51u);
    }
}

}  // namespace
