// ROM block 4's general formatter: every conversion of its tables, flags,
// widths and precisions through an output routine of the test's own
// (guest/format_out.s), natively and against the interpreter.
#include "test_format_util.h"

#include <array>
#include <filesystem>
#include <unistd.h>
#include <string>

using namespace bios_diff_detail;
using GuestRun = bios_diff_detail::Run;

namespace {

using namespace fmt_test;

// One call of the formatter. args are the raw argument words; texts[k] is placed at guest address
// T(k), so a string argument is passed by putting T(k) into args.
struct Request {
    std::string fmt;
    std::vector<uint32_t> args;
    std::vector<std::string> texts;
};

// The request is captured by value because the returned setup runs later, when a caller's
// temporary or loop variable may be gone. The four arguments go in a0 to a3: output routine,
// context, format, and the address of the argument words.
Setup format_state(const Request& s) {
    return [s](CPUState& c, uint8_t* ram) {
        c.gpr[4] = install_output(ram);
        put(ram, FMT, s.fmt);
        for (size_t i = 0; i < s.args.size(); i++) wr32(ram, ARGS + 4 * uint32_t(i), s.args[i]);
        for (size_t k = 0; k < s.texts.size(); k++) put(ram, T(uint32_t(k)), s.texts[k]);
        c.gpr[5] = CTX;
        c.gpr[6] = FMT;
        c.gpr[7] = ARGS;
    };
}

// What one run left behind, copied out of guest memory so that a later run cannot change it.
struct Output {
    bool returned = false;
    uint32_t v0 = 0;
    std::string text;
    std::vector<std::array<uint32_t, 3>> calls;  // text, count, context
    CPUState cpu{};
};

// Reads the log that the output routine kept in guest RAM, so it has to be called before the next
// run sets that memory up again.
Output collect(const GuestRun& r) {
    Output o;
    o.returned = r.returned;
    o.v0 = r.cpu.gpr[2];
    o.cpu = r.cpu;
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t end = rd32(ram, CTL + 0), calls = rd32(ram, CTL + 8);
    // The word at CTL is the address just past the last byte written from OUT on. Testing end >=
    // OUT first keeps the unsigned difference from wrapping. With an end outside the range the
    // text stays empty and the comparison in the test fails. The mask turns the guest address into
    // an offset into the 2 MB of RAM.
    if (end >= OUT && end - OUT < 0x4000)
        o.text.assign(reinterpret_cast<const char*>(ram + (OUT & 0x1FFFFFu)), end - OUT);
    // Each record is 12 bytes: text address, count, context. The limit of 1000 keeps a wrecked
    // counter from sending the loop far through memory.
    for (uint32_t i = 0; i < calls && i < 1000; i++)
        o.calls.push_back({rd32(ram, LOG + 12 * i), rd32(ram, LOG + 12 * i + 4), rd32(ram, LOG + 12 * i + 8)});
    return o;
}

Output format(const Request& s) { return collect(run_native(FORMAT, 0, format_state(s))); }

struct Case {
    Request req;
    std::string want;
};

// Has to stand before kConversions: both are built at run time, and within one file that happens
// in the order of definition.
const std::string s60(60, 'z');
// Each row is format, argument words, texts, then the wanted output. Widths are clamped to 90 and
// precisions to 60: "%120d" of 1 gives 89 spaces and the digit, "%.75d" gives 59 zeros and the
// digit. Centring puts the smaller half first: 42 in "%=5d" has 3 spaces to share, 1 before and 2
// after. A negative '*' width, such as 0xFFFFFFF9 (-7), left-justifies in 7, while a negative '*'
// precision counts as none. In "%f|%d%e%d" the last %d prints 7, so %e passed over three words
// there (4, 5, 6), where %f passed over two.
const Case kConversions[] = {
    {{"", {}, {}}, ""},
    {{"abc", {}, {}}, "abc"},
    // Integers: signed, unsigned, octal, hexadecimal, pointer.
    {{"%d|%i|%d", {42, 0xFFFFFFD6u, 0}, {}}, "42|-42|0"},
    {{"%d %i", {0x80000000u, 0x7FFFFFFFu}, {}}, "-2147483648 2147483647"},
    {{"%u %u", {0xFFFFFFFFu, 0x80000000u}, {}}, "4294967295 2147483648"},
    {{"%o %#o %#o %#.3o", {8, 8, 0, 8}, {}}, "10 010 0 010"},
    {{"%x %X %#x %#X %#x", {0xABCDEF, 0xABCDEF, 255, 255, 0}, {}}, "abcdef ABCDEF 0xff 0XFF 0"},
    {{"%08x|%#08x|%#.4x", {0x1234, 0x1234, 0x12}, {}}, "00001234|0x00001234|0x0012"},
    {{"%p|%p|%p|%20p|%-p|", {0x1234ABCDu, 0x10, 0, 1, 1}, {}}, "0x1234ABCD|    0x10|       0|     0x1|0x1     |"},
    // Sign flags: only for signed descriptors.
    {{"%+d|% d|%+ d|% +d|%+d|%+u|% x", {5, 5, 5, 5, 0xFFFFFFFFu, 5, 5}, {}}, "+5| 5|+5|+5|-1|5|5"},
    {{"%05d|%05d|%+05d|%-05d|", {0xFFFFFFD6u, 42, 42, 42}, {}}, "-0042|00042|+0042|00042|"},
    {{"%.0d|%.4d|%.4d|%3.2d|%.d", {0, 7, 0xFFFFFFF9u, 1, 0}, {}}, "0|0007|-0007| 01|0"},
    {{"%ld|%lx|%lld", {5, 255, 7}, {}}, "5|ff|%?|%d"},  // a second 'l' is the conversion character
    // Widths: written, from the arguments, clamped; left and centred.
    {{"%5d|%-5d|%=5d|%-=6d|%=6d|", {42, 42, 42, 42, 42}, {}}, "   42|42   | 42  |  42  |  42  |"},
    {{"%*d|%*d|%=*d|%.*d|%.*d", {4, 1, 0xFFFFFFF9u, 3, 0xFFFFFFF9u, 3, 0xFFFFFFFBu, 3, 0x80000000u, 9}, {}},
     "   1|3      |3      |00003|9"},
    {{"%120d|", {1}, {}}, std::string(89, ' ') + "1|"},
    {{"%.75d|", {1}, {}}, std::string(59, '0') + "1|"},
    {{"%4294967297d|", {1}, {}}, "1|"},  // the width wraps to 1
    // A minus after the width left-justifies too (the console's printf takes "%2-d").
    {{"%2-d.|%2-d.|%4-x|%=3-d|%-2-d|", {3, 21, 0xA, 7, 5}, {}}, "3 .|21.|a   | 7 |5 |"},
    // Ordinals: the two suffix bytes count towards the precision.
    {{"%N %N %N %N %N %N %N %N", {1, 2, 3, 4, 11, 12, 13, 0}, {}}, "1st 2nd 3rd 4th 11th 12th 13th 0th"},
    {{"%N %N %N %N %N %N %N", {21, 22, 23, 101, 111, 112, 113}, {}}, "21st 22nd 23rd 101st 111th 112th 113th"},
    {{"%.4N|%6N|%-6N|%N", {1, 2, 3, 0xFFFFFFFFu}, {}}, "01st|   2nd|3rd   |4294967295th"},
    // Characters, strings, the visible text.
    {{"%c%c|%3c|%-3c|%.3c|%4.0c|", {'A', 0x142, 'x', 'y', 'z', 'w'}, {}}, "AB|  x|y  |zzz|    |"},
    {{"%s|%s|%.2s|%.9s|%7s|%-7s|%=7s|", {T(0), 0, T(0), T(0), T(1), T(1), T(1)}, {"hello", "ab"}},
     "hello|(null)|he|hello|     ab|ab     |  ab   |"},
    {{"%.80s|%.60s|%.0s|", {T(0), T(0), T(0)}, {s60 + "ABCDEFGHIJ"}}, s60 + "|" + s60 + "||"},
    {{"%v|%.3v|%6v|",
      {T(0), T(0), T(1)},
      {"a\x01"
       "b\x7f\xe9 ~",
       "\x1b"}},
     "a^Ab^_^I ~|a^A|    ^[|"},
    // The visible text's copy stops at 99 bytes or more, at most 100: the frame's buffer.
    {{"%v|%v|%.1v|%v|", {T(0), T(1), T(2), T(3)}, {std::string(120, 'a'), std::string(98, 'a') + "\nzz", "\x01", ""}},
     std::string(99, 'a') + "|" + std::string(98, 'a') + "^J|^||"},  // a precision can cut a caret pair
    // Percent, count store, the 8-byte skip.
    {{"%%|%5%|%-3%|%=3%|", {}, {}}, "%|    %|%  | % |"},
    {{"%f|%d%e%d", {1, 2, 3, 4, 5, 6, 7, 8}, {}}, "|337"},  // a field left from before goes out again
    // What no descriptor holds, and formats that end early.
    {{"x%qy|%-4qz", {}, {}}, "x%?y|%?    z"},
    {{"%5", {}, {}}, "%     "},
    {{"ab%", {}, {}}, "ab%"},
};

TEST(Format, EveryConversionFlagWidthAndPrecision) {
    for (const Case& c : kConversions) {
        const Output o = format(c.req);
        ASSERT_TRUE(o.returned) << c.req.fmt;
        EXPECT_EQ(o.text, c.want) << c.req.fmt;
        // True when the format ends in a single '%' with no conversion after it. The formatter
        // then returns -1 although it has put the text out: "ab%" still prints three bytes. The
        // size tests come first so that back() is not called on an empty format and a lone "%" is
        // not indexed before its start.
        const bool lone = c.req.fmt.size() >= 1 && c.req.fmt.back() == '%' &&
            (c.req.fmt.size() < 2 || c.req.fmt[c.req.fmt.size() - 2] != '%');
        EXPECT_EQ(o.v0, lone ? 0xFFFFFFFFu : uint32_t(c.want.size())) << c.req.fmt;
        // The output routine must not be called for an empty piece, and the counts of the calls
        // must add up to the text, so no byte is announced without being written.
        uint32_t counted = 0;
        for (const auto& call : o.calls) {
            EXPECT_GE(call[1], 1u) << c.req.fmt;
            EXPECT_EQ(call[2], CTX) << c.req.fmt;
            counted += call[1];
        }
        EXPECT_EQ(counted, c.want.size()) << c.req.fmt;
    }
}

using Calls = std::vector<std::array<uint32_t, 3>>;

// Checks how the text is cut into calls, which the joined text cannot show. Literal runs are
// passed as addresses inside the format, strings as their own address. Padding comes from PAD in
// pieces of at most 52 bytes: "%90c" needs 89 spaces, sent as 52 and 37. "%=*s" with 105 is
// clamped to 90, and its 89 spaces split into 44 before and 45 after the one letter.
TEST(Format, HandsTheTextOverInRunsAndPadsInChunks) {
    struct {
        Request req;
        Calls want;
        uint32_t v0;
    } cases[] = {
        {{"", {}, {}}, {}, 0},
        {{"abc", {}, {}}, {{FMT, 3, CTX}}, 3},
        {{"ab%", {}, {}}, {{FMT, 2, CTX}, {FALLBACK, 1, CTX}}, 0xFFFFFFFFu},
        {{"ab%%cd", {}, {}}, {{FMT, 2, CTX}, {0, 1, CTX}, {FMT + 4, 2, CTX}}, 5},  // 0: the frame's buffer
        {{"%5", {}, {}}, {{FALLBACK, 1, CTX}, {PAD, 5, CTX}}, 6},
        {{"%q", {}, {}}, {{FALLBACK, 2, CTX}}, 2},
        {{"%90c", {'x'}, {}}, {{PAD, 52, CTX}, {PAD, 37, CTX}, {0, 1, CTX}}, 90},
        {{"%-90c", {'x'}, {}}, {{0, 1, CTX}, {PAD, 52, CTX}, {PAD, 37, CTX}}, 90},
        {{"%=7s", {T(0)}, {"ab"}}, {{PAD, 2, CTX}, {T(0), 2, CTX}, {PAD, 3, CTX}}, 7},
        {{"%=52s", {T(0)}, {""}}, {{PAD, 26, CTX}, {PAD, 26, CTX}}, 52},
        {{"%=*s", {105, T(0)}, {"a"}}, {{PAD, 44, CTX}, {T(0), 1, CTX}, {PAD, 45, CTX}}, 90},
        {{"%.2s", {T(0)}, {"hello"}}, {{T(0), 2, CTX}}, 2},  // in place, not copied
        {{"ab%9n", {ARGS + 0x100}, {}}, {{FMT, 2, CTX}}, 2},
    };
    for (const auto& c : cases) {
        const Output o = format(c.req);
        ASSERT_TRUE(o.returned) << c.req.fmt;
        EXPECT_EQ(o.v0, c.v0) << c.req.fmt;
        // Has to be an ASSERT: the loop below indexes o.calls by the wanted size.
        ASSERT_EQ(o.calls.size(), c.want.size()) << c.req.fmt;
        for (size_t i = 0; i < c.want.size(); i++) {
            Calls::value_type want = c.want[i];
            // The formatter's frame starts 0xB8 bytes below the caller's stack pointer, and its
            // conversion buffer lies 0x10 above that. A change to the frame layout changes this
            // sum and the offsets in handler_state.
            if (want[0] == 0) want[0] = STACK - 0xB8 + 0x10;
            EXPECT_EQ(o.calls[i], want) << c.req.fmt << " call " << i;
        }
    }
}

// The first %n comes after "ab" and stores 2. "%5d" then adds five bytes and "cd" two, so the
// second stores 2 + 5 + 2 = 9. The width 9 and the '-' on the two %n add no padding.
TEST(Format, CountStoreWritesTheBytesSoFarAndTheCallerKeepsItsRegisters) {
    const uint32_t slot = ARGS + 0x100, slot2 = ARGS + 0x104;
    const GuestRun r = run_native(FORMAT, 0, [&](CPUState& c, uint8_t* ram) {
        format_state({"ab%9n%5dcd%-n", {slot, 7, slot2}, {}})(c, ram);
        // Known values in s0 to s7 and fp, set after format_state has filled the argument
        // registers, show whether the formatter restores what a MIPS callee must preserve.
        for (int i = 16; i < 24; i++) c.gpr[i] = 0x5000 + i;
        c.gpr[30] = 0x6000;
    });
    const Output o = collect(r);
    ASSERT_TRUE(o.returned);
    EXPECT_EQ(o.text, "ab    7cd");
    const uint8_t* ram = memory_get_ram_ptr();
    EXPECT_EQ(rd32(ram, slot), 2u);
    EXPECT_EQ(rd32(ram, slot2), 9u);
    for (int i = 16; i < 24; i++) EXPECT_EQ(o.cpu.gpr[i], 0x5000u + i) << "s" << i - 16;
    EXPECT_EQ(o.cpu.gpr[30], 0x6000u);
    EXPECT_EQ(o.cpu.gpr[29], STACK);
    // The MIPS calling convention has the caller reserve stack slots for the four register
    // arguments; a1's is the second, at STACK + 4.
    EXPECT_EQ(rd32(ram, STACK + 4), CTX) << "the context in the caller's a1 slot";
}

TEST(Format, TablesHoldWhatTheHandlersNeed) {
    (void)booted();
    // Every descriptor the lookup can match has a handler below 13 or none;
    // integer descriptors have a radix and enough digits; the text records
    // never match a format byte.
    for (uint32_t i = 0; i < 22; i++) {
        // A descriptor is 24 bytes, six words. Word 0 is the conversion character, word 1 the
        // radix, word 2 the address of the digits and word 5 the number of the handler.
        const uint32_t d = DESCRIPTORS + 24 * i;
        const uint32_t ch = psx_read_word(d), radix = psx_read_word(d + 4), kind = psx_read_word(d + 20);
        // Format bytes are compared as sign-extended words, so only 0 to 0x7F and 0xFFFFFF80 to
        // 0xFFFFFFFF can match. A record whose first word lies between holds text and is left out.
        const bool byte_like = ch < 0x80 || ch >= 0xFFFFFF80u;
        if (!byte_like) continue;
        // A zero here would match the byte that ends the format.
        ASSERT_NE(ch, 0u) << "descriptor " << i;
        // The bound on kind is tested before it indexes the table of handler addresses. 0xBFC08C9C
        // is the integer handler, the one that divides by the radix.
        if (kind < 13 && (psx_read_word(0xBFC1E244 + 4 * kind) == 0xBFC08C9Cu)) {
            EXPECT_GE(radix, 2u) << "descriptor " << i;
            const uint32_t digits = psx_read_word(d + 8);
            // A radix of 16 needs 16 digit characters; a zero among them would mean the string is
            // too short for it.
            for (uint32_t k = 0; k < radix; k++) EXPECT_NE(psx_read_byte(digits + k), 0u) << "descriptor " << i;
        }
    }
}

// The conversion state at a handler, in the formatter's frame, with "d!" as
// the rest of the format: the handler's field, then '!', then the return
// through the output routine's piece_return.
struct Conv {
    // The defaults describe a plain %d: first descriptor, no width, no flags, and a precision of
    // -1 for none given. A case names only the fields in which it differs.
    uint32_t ch = 'd', index = 0, kind = 0, value = 0;
    int32_t precision = -1;
    uint32_t width = 0, left = 0, centre = 0, alt = 0, zero = 0, space = 0, plus = 0;
    uint32_t table = DESCRIPTORS;
};
// Builds the registers and the stack frame as a handler finds them in the middle of a format, so
// one handler can be entered directly. The register numbers and frame offsets have to follow the
// ROM code: if the formatter moves a value to another register, this has to move with it.
Setup handler_state(Conv v, const std::vector<std::string>& texts = {}) {
    return [=](CPUState& c, uint8_t* ram) {
        const uint32_t sp = STACK - 0xB8;
        // Comes before the read of FAKE + 4 below, and that order is to be kept: install_output
        // prepares the guest side that the return goes through.
        c.gpr[20] = install_output(ram);
        put(ram, FMT, "d!");
        for (size_t k = 0; k < texts.size(); k++) put(ram, T(uint32_t(k)), texts[k]);
        wr32(ram, ARGS, v.value);
        wr32(ram, sp + 0xB4, rd32(ram, FAKE + 4));
        wr32(ram, sp + 0x78, PAD);
        wr32(ram, sp + 0x7C, 0xBFC20000u);
        wr32(ram, sp + 0x80, 0xBFC1E244u);
        // sp + 0xBC is STACK - 0xB8 + 0xBC = STACK + 4, the caller's a1 slot in which the
        // count-store test finds the context.
        wr32(ram, sp + 0xBC, CTX);
        c.gpr[29] = sp;
        c.gpr[17] = FMT;
        c.gpr[19] = ARGS;
        // The count of bytes so far starts at 3 rather than 0, so a handler that began the count
        // afresh would return a wrong total.
        c.gpr[30] = 3;
        c.gpr[16] = FMT;
        c.gpr[18] = 0;
        c.gpr[3] = v.ch;
        c.gpr[4] = uint32_t(v.precision);
        c.gpr[23] = v.width;
        c.gpr[22] = v.left;
        c.gpr[21] = v.centre;
        c.gpr[11] = v.alt;
        c.gpr[12] = v.zero;
        c.gpr[13] = v.space;
        c.gpr[14] = v.plus;
        c.gpr[10] = v.table;
        c.gpr[6] = v.index;
        c.gpr[5] = 2 * v.index;
        c.gpr[24] = v.kind;
    };
}

// Each handler prints its field and then the rest of the format, so the '!' shows that control
// came back to the scan at the right byte. Ordinal 23 with precision 5 gives "023rd": the suffix
// takes two of the five bytes and leaves three for digits.
TEST(Format, HandlersAloneGiveTheirField) {
    struct {
        const char* what;
        uint32_t entry;
        Conv conv;
        std::vector<std::string> texts;
        std::string want;
    } cases[] = {
        {"-42 zero-filled to 5", 0xBFC08C9C, {.value = 0xFFFFFFD6u, .width = 5, .zero = 1}, {}, "-0042!"},
        {"the most negative", 0xBFC08C9C, {.value = 0x80000000u}, {}, "-2147483648!"},
        {"ordinal 23", 0xBFC08C9C, {.index = 16, .kind = 12, .value = 23, .precision = 5}, {}, "023rd!"},
        {"octal zero alternate", 0xBFC08C9C, {.index = 3, .value = 0, .alt = 1}, {}, "0!"},
        {"string", 0xBFC08FD4, {.value = T(0), .precision = 3, .width = 4}, {"hello"}, " hel!"},
        {"visible", 0xBFC09028, {.value = T(0), .width = 5}, {"\x01\x02"}, " ^A^B!"},
        {"char from the argument", 0xBFC08F80, {.kind = 7, .value = 'q', .precision = 2}, {}, "qq!"},
        {"char from the format", 0xBFC08F80, {.kind = 6, .precision = -1, .width = 2}, {}, " !"},
        {"percent left", 0xBFC08F64, {.width = 3, .left = 1}, {}, "%  !"},
        {"count store", 0xBFC08F4C, {.value = ARGS + 0x40, .width = 9}, {}, "!"},
        {"unknown 'q'", 0xBFC08C58, {.ch = 'q'}, {}, "%?!"},
    };
    for (const auto& c : cases) {
        const Output o = collect(run_native(c.entry, 0, handler_state(c.conv, c.texts)));
        ASSERT_TRUE(o.returned) << c.what;
        EXPECT_EQ(o.text, c.want) << c.what;
        // For the octal zero the text is "0!", so v0 has to be 3 + 2 = 5.
        EXPECT_EQ(o.v0, 3 + c.want.size()) << c.what << ": the count goes on from fp";
    }
    // A descriptor with radix 0 reaches the divide check, which stops the machine.
    const GuestRun stop = run_native(0xBFC08C9C, 0, [](CPUState& c, uint8_t* ram) {
        handler_state({.value = 5, .table = ARGS + 0x200})(c, ram);
        // Fills all six words of a descriptor in spare memory behind the arguments. Only word 2,
        // the digits, is set, which leaves the radix at 0.
        for (uint32_t k = 0; k < 6; k++) wr32(ram, ARGS + 0x200 + 4 * k, k == 2 ? 0xBFC1E4C0u : 0);
    });
    EXPECT_FALSE(stop.returned);
}

// Random formats over every character the tables hold, flags, digits, '*'
// and '.', with random argument words and texts of signed bytes.
Request random_spec(std::mt19937& rng) {
    // '%' stands four times so that more of the drawn characters start a conversion.
    static const std::string alphabet = "diuoxXpcsnfegEGNv%%%%-0=#+ *.l123456789qab";
    Request s;
    const int n = 1 + int(rng() % 24);
    for (int i = 0; i < n; i++) s.fmt += alphabet[rng() % alphabet.size()];
    for (int k = 0; k < 3; k++) {
        std::string t;
        const int len = int(rng() % 120);
        // Bytes run from 1 to 255. Zero is left out because it would end the string early, and
        // bytes from 0x80 up are negative as signed characters.
        for (int i = 0; i < len; i++) t += char(1 + rng() % 255);
        s.texts.push_back(t);
    }
    for (int i = 0; i < 40; i++) {
        switch (rng() % 4) {
        case 0: s.args.push_back(T(rng() % 3)); break;
        // From -100 to 99: as a '*' width this reaches both signs and both sides of the clamp at
        // 90.
        case 1: s.args.push_back(uint32_t(int32_t(rng() % 200) - 100)); break;
        // The 16 slots start 0x400 behind ARGS, clear of the 40 argument words, which end at 0xA0,
        // so a store through one of them does not change a later argument.
        case 2: s.args.push_back(ARGS + 0x400 + 4 * (rng() % 16)); break;  // a count-store slot
        default: s.args.push_back(rng() % 4 ? rng() : 0x80000000u); break;
        }
    }
    return s;
}

TEST(FormatDiff, AgreesWithTheInterpreter) {
    std::vector<BiosDiffCase> cases;
    for (const Case& c : kConversions) cases.push_back({c.req.fmt.c_str(), format_state(c.req)});
    static std::vector<std::string> names;
    // The fixed seed gives the same 60 formats in each run, so a failure can be repeated from its
    // name.
    std::mt19937 rng(0xF0F0);
    // The c_str() pointers stay good only while names does not reallocate, since a short string
    // may keep its characters inside the object that would move. Raise this number together with
    // the loop's.
    names.reserve(60);
    for (int i = 0; i < 60; i++) {
        const Request s = random_spec(rng);
        names.push_back("random format " + std::to_string(i) + ": " + s.fmt);
        cases.push_back({names.back().c_str(), format_state(s)});
    }
    bios_diff(0x1FC088F0, cases, 0);
}

// Enters the formatter at its inner addresses. They are the ones used above without the top three
// bits: 0xBFC08C9C is 0x1FC08C9C here.
TEST(FormatDiff, EveryPieceAgreesWithTheInterpreter) {
    bios_diff(0x1FC08C58,
              {{"'q'", handler_state({.ch = 'q', .width = 4})},
               {"the end of the format", handler_state({.ch = 0, .width = 3, .centre = 1})}});
    // "wide" needs 89 spaces and so more than one piece of padding. The ordinal, "112th" centred
    // in 9, gets two spaces on each side, and the hexadecimal case joins a prefix with leading
    // zeros.
    bios_diff(0x1FC08C9C,
              {{"-42", handler_state({.value = 0xFFFFFFD6u, .width = 5, .zero = 1})},
               {"ordinal", handler_state({.index = 16, .kind = 12, .value = 112, .width = 9, .centre = 1})},
               {"hex alternate", handler_state({.index = 4, .value = 0xBEEF, .precision = 6, .alt = 1})},
               {"wide", handler_state({.value = 3, .width = 90})}});
    bios_diff(0x1FC08F38, {{"after a field", handler_state({.width = 2})}});
    bios_diff(0x1FC08F4C, {{"count", handler_state({.value = ARGS + 0x40, .width = 9})}});
    // Width 60 leaves 59 spaces, which takes a piece of 52 and one of 7.
    bios_diff(0x1FC08F64, {{"right", handler_state({.width = 60})}, {"left", handler_state({.width = 3, .left = 1})}});
    bios_diff(0x1FC08F80,
              {{"argument", handler_state({.kind = 7, .value = 'q', .precision = 3})},
               {"one byte", handler_state({.kind = 7, .value = 'q', .width = 70, .left = 1})},
               {"format byte", handler_state({.kind = 6, .precision = 0, .width = 4})}});
    bios_diff(0x1FC08FD4,
              {{"text", handler_state({.value = T(0), .precision = 2}, {"hello"})},
               {"null", handler_state({.value = 0, .width = 8, .centre = 1})}});
    std::string ctl;
    // Starts at 1, as a zero byte would end the text at once.
    for (int b = 1; b < 256; b++) ctl += char(b);
    // The literal in the second case is split after \xff because a hexadecimal escape takes in
    // every hex digit that follows, and b, c, d, e and f are such digits.
    bios_diff(0x1FC09028,
              {{"every byte", handler_state({.value = T(0)}, {ctl})},
               {"precision",
                handler_state({.value = T(0), .precision = 7, .width = 10},
                              {"a\x80\xff"
                               "bcdef"})}},
              0);
}

}  // namespace

namespace {

// The formatter's text reaches the console: a guest program formats a line
// with an output routine that calls the kernel's character output per byte.
// What a guest program printed on the console under psxv-dev run-exe.
std::string console_text(const char* exe) {
    namespace fs = std::filesystem;
    const fs::path tty = fs::temp_directory_path() / ("psxv-format-tty-" + std::to_string(getpid()) + ".txt");
    // The console text goes to the tty file, while the pipe carries the program's own report with
    // errors merged in. The time limit turns a guest that hangs into a non-zero status, which
    // fails the pclose check.
    const std::string cmd = std::string("timeout 60 '") + PSXV_DEV_BIN + "' run-exe '" + PSXV_GUEST_DIR + "/" + exe +
        "' --bios bundled --regs --tty '" + tty.string() + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        // Reads until the pipe closes, so the child cannot block on a full pipe while pclose waits
        // for it.
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        EXPECT_EQ(pclose(p), 0) << out;
    }
    // Also catches a failed popen, which leaves out empty.
    EXPECT_NE(out.find("\"stop\":\"pc_zero\""), std::string::npos) << out;
    std::ifstream in(tty);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(tty);
    return text;
}

// The program's line comes last, after the boot's own lines (printed through
// the same formatter).
void expect_last_line(const std::string& text, const std::string& line) {
    // Without this the unsigned subtraction below would wrap for a short text and substr would
    // throw.
    ASSERT_GE(text.size(), line.size()) << text;
    EXPECT_EQ(text.substr(text.size() - line.size()), line) << text;
    // The line has to begin a line of its own: either it is the whole text or a newline stands
    // before it. The size comparison comes first, so the index is not formed from 0 - 1.
    EXPECT_TRUE(text.size() == line.size() || text[text.size() - line.size() - 1] == '\n') << text;
}

TEST(Format, AGuestLineReachesTheConsole) {
    expect_last_line(console_text("format_tty.exe"), "formatted: -12, 0xbeef, q   |  mid  |005 22nd%\n");
}

// The same through the ROM's formatted console output and its callback,
// once they are more than a stand-in (a bare return) and empty ROM.
TEST(Format, AGuestPrintfReachesTheConsole) {
    const std::vector<uint8_t> rom = read_file(PSXV_BIOS_IMAGE);
    // Guards the two reads below. An image offset is the ROM address minus 0xBFC00000, so
    // 0xBFC04F64 is read at 0x4F64.
    ASSERT_EQ(rom.size(), 0x80000u);
    uint32_t entry, callback;
    std::memcpy(&entry, rom.data() + 0x4F64, 4);
    std::memcpy(&callback, rom.data() + 0x4668, 4);
    if (entry == 0x03E00008u || callback == 0)
        GTEST_SKIP() << "the console output at 0xBFC04F64 or its callback at 0xBFC04668 is not written yet";
    expect_last_line(console_text("format_printf.exe"), "printf: 7 ok beef Z\n");
}

}  // namespace
