// The general formatter of ROM block 4 (0xBFC088F0): a table of formats and
// the text they give, the runs it hands over, and the ROM's formatted print
// end to end on the console.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "bios_test_util.h"
#include "test_rom2_files_util.h"

namespace {

using namespace files;
namespace fs = std::filesystem;

constexpr uint32_t FORMAT = 0x1FC088F0;
constexpr uint32_t FMT = NAMES, ARGS = NAMES + 0x400, STRS = NAMES + 0x800, OUT_WORD = NAMES + 0x3F0;

struct Arg {
    uint32_t word;
    int str = -1;  // the index of a text of the case instead of the word
};
Arg S(int i) { return {0, i}; }

struct Formatted {
    std::string text;
    uint32_t v0;
    std::vector<uint32_t> runs;  // the length of every run handed over
    Result res;
};

Formatted format(const std::string& f, const std::vector<Arg>& args, const std::vector<std::string>& strs = {}) {
    Formatted out;
    out.res = run(FORMAT, {}, [&](CPUState& c, uint8_t* ram) {
        std::memcpy(ram + FMT, f.data(), f.size());
        ram[FMT + f.size()] = 0;
        uint32_t at = STRS;
        std::vector<uint32_t> addr;
        for (const std::string& s : strs) {
            addr.push_back(at);
            std::memcpy(ram + at, s.data(), s.size());
            ram[at + s.size()] = 0;
            at += uint32_t(s.size()) + 1;
        }
        for (size_t i = 0; i < args.size(); i++)
            put_word(ram, ARGS + 4 * uint32_t(i), args[i].str >= 0 ? KSEG0 | addr[args[i].str] : args[i].word);
        c.gpr[A0] = stub(RUN_ID);
        c.gpr[A1] = 0xC0C0;
        c.gpr[A2] = KSEG0 | FMT;
        c.gpr[A3] = KSEG0 | ARGS;
    });
    EXPECT_TRUE(out.res.returned) << f;
    out.text = sink(out.res);
    out.v0 = out.res.cpu.gpr[V0];
    for (const Call& c : out.res.calls) {
        out.runs.push_back(c.a1);
        EXPECT_EQ(c.a2, 0xC0C0u) << "the context word goes to every call";
    }
    return out;
}

std::string rom_text(uint32_t rom_off, size_t n) {
    return std::string(reinterpret_cast<const char*>(memory_get_bios_ptr() + rom_off), n);
}

TEST(Format, EveryConversionFlagWidthAndPrecisionGivesItsText) {
    struct Row {
        const char* f;
        std::vector<Arg> args;
        std::string want;
        std::vector<std::string> strs = {};
    };
    const std::string s80(80, 'q');
    const Row rows[] = {
        {"%d", {{42}}, "42"},
        {"%d", {{uint32_t(-42)}}, "-42"},
        {"%05d", {{uint32_t(-42)}}, "-0042"},
        {"%i", {{0x80000000u}}, "-2147483648"},
        {"%u", {{0xFFFFFFFFu}}, "4294967295"},
        {"%+d|% d|%+u", {{5}, {5}, {5}}, "+5| 5|5"},
        {"%ld", {{7}}, "7"},
        {"%x %X %#x %#X", {{0xBEEF}, {0xBEEF}, {0xBEEF}, {255}}, "beef BEEF 0xbeef 0XFF"},
        {"%#x|%#o|%#o|%o", {{0}, {8}, {0}, {8}}, "0|010|0|10"},
        {"%p", {{0x1234}}, "  0x1234"},
        {"%b", {{5}}, "101"},
        {"%r %r %r %r %r %r %r", {{1}, {2}, {3}, {4}, {11}, {12}, {13}}, "1st 2nd 3rd 4th 11th 12th 13th"},
        {"%r %r %r %r %r %r", {{21}, {22}, {23}, {101}, {111}, {112}}, "21st 22nd 23rd 101st 111th 112th"},
        {"%.4r", {{1}}, "01st"},
        {"%.0d|%.d|%.3d", {{0}, {0}, {7}}, "0|0|007"},
        {"%5d|%-5d|%05u", {{42}, {42}, {42}}, "   42|42   |00042"},
        {"%=7s|%-=7s|", {S(0), S(0)}, "  ab   |  ab   |", {"ab"}},
        {"%*d|%=*d|%.*s", {{uint32_t(-7)}, {42}, {uint32_t(-7)}, {42}, {uint32_t(-5)}, S(0)}, "42     |42     |abcde",
         {"abcdefgh"}},
        {"%120d", {{1}}, std::string(89, ' ') + "1"},
        {"%.75s", {S(0)}, std::string(60, 'q'), {s80}},
        {"%.9s|%s|%3s", {S(0), S(0), S(0)}, "abcd|abcd|abcd", {"abcd"}},
        {"%c|%.3c|%4.0c|%-3c|", {{'A'}, {'B'}, {'C'}, {'D'}}, "A|BBB|    |D  |"},
        {"%C-x", {}, "-x"},
        {"%v", {S(0)}, "a^Ab^_c^A", {"a\x01" "b\x7f" "c\xc1"}},
        {"%%|%5%|%-3%|", {}, "%|    %|%  |"},
        {"ab%ncd", {{KSEG0 | OUT_WORD}}, "abcd"},
        {"%d%e%d", {{42}, {0}, {1}, {2}, {7}}, "42427"},
        {"%s", {{0}}, "(null)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.f);
        const Formatted got = format(r.f, r.args, r.strs);
        if (r.want == "(null)") EXPECT_EQ(r.want, rom_text(0x9EF8, 6)) << "the null text of the image";
        EXPECT_EQ(got.text, r.want);
        EXPECT_EQ(got.v0, r.want.size());
    }
    const Formatted n = format("ab%ncd", {{KSEG0 | OUT_WORD}});
    EXPECT_EQ(get_word(n.res.ram, OUT_WORD), 2u);
}

TEST(Format, TextGoesOutInRunsAndTheEndsAreReported) {
    const Formatted empty = format("", {});
    EXPECT_TRUE(empty.runs.empty());
    EXPECT_EQ(empty.v0, 0u);
    const Formatted three = format("abc", {});
    EXPECT_EQ(three.runs, std::vector<uint32_t>{3});
    EXPECT_EQ(three.res.calls[0].a0, KSEG0 | FMT);
    // Width 90 around one character: the pad in runs of 52, then the text.
    const Formatted wide = format("%90c", {{'x'}});
    EXPECT_EQ(wide.runs, (std::vector<uint32_t>{52, 37, 1}));
    EXPECT_EQ(wide.res.calls[0].a0, 0xBFC1E278u);
    // A lone '%' at the end: the literal run, one fallback byte, -1.
    const Formatted lone = format("ab%", {});
    EXPECT_EQ(lone.runs, (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(lone.res.calls[1].a0, 0xBFC09F00u);
    EXPECT_EQ(lone.v0, 0xFFFFFFFFu);
    // An unknown conversion: two fallback bytes, then the field left from before.
    const Formatted unknown = format("%d%k", {{42}});
    EXPECT_EQ(unknown.text, "42" + rom_text(0x9F00, 2) + "42");
    EXPECT_EQ(unknown.v0, 6u);
    // Ending inside a specification: one fallback byte and the width's pad.
    const Formatted cut = format("%5", {});
    EXPECT_EQ(cut.text, rom_text(0x9F00, 1) + "     ");
    EXPECT_EQ(cut.v0, 6u);
}

TEST(Format, AgreesWithTheInterpreter) {
    std::vector<BiosDiffCase> cases;
    for (const char* f : {"x=%05d %#x %r|%-=9s|%.2s%%", "%*.*v|%c%C!%n%e", "%120d%", "%k%5"}) {
        cases.push_back(diff_case(f, {}, [f](CPUState& c, uint8_t* ram) {
            put(ram, FMT, f);
            put(ram, STRS, "a\x01z");
            const uint32_t words[] = {uint32_t(-42), 0xBEEF, 12, KSEG0 | STRS, KSEG0 | STRS, 0, 0, 0, 0};
            for (uint32_t i = 0; i < 9; i++) put_word(ram, ARGS + 4 * i, words[i]);
            put_word(ram, ARGS + 4 * 7, KSEG0 | OUT_WORD);
            c.gpr[A0] = stub(RUN_ID);
            c.gpr[A1] = 0;
            c.gpr[A2] = KSEG0 | FMT;
            c.gpr[A3] = KSEG0 | ARGS;
        }));
    }
    bios_diff(FORMAT, cases, 0);
}

// A guest program prints through the ROM's entry and the kernel's character
// output; the console text is the formatted line.
TEST(Format, GuestPrintfReachesTheConsole) {
    const fs::path tty = fs::temp_directory_path() / ("psxv-printf-" + std::to_string(getpid()) + ".txt");
    const ShellRun r = shell_run("timeout 60 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR
                                 "/files_printf.exe' --bios bundled --regs --tty '" + tty.string() + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream in(tty);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the start-up's own lines.
    const std::string line = "printf: -0042 0xbeef 23rd <ok    >\n";
    ASSERT_GE(text.size(), line.size()) << text;
    EXPECT_EQ(text.substr(text.size() - line.size()), line) << text;
    fs::remove(tty);
}

}  // namespace
