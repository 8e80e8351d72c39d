// ROM block 3 and 4 library routines: strings, memory blocks, numbers,
// random numbers and searches. Each routine agrees with the interpreter on
// random strings and numbers, and behaves as its callers expect at the edges.
#include "test_rom3_util.h"

namespace {

using namespace rom3;

// Strings of the bytes that matter: letters, digits, signs, spaces and bytes
// with bit 7 set, of random lengths, at BUF and BUF + 0x400; a2 a small count.
// For the number conversions a1 is the word that receives the end position.
std::vector<BiosDiffCase> random_strings(int n, uint32_t seed, bool a1_word = false) {
    std::vector<BiosDiffCase> out;
    for (int i = 0; i < n; i++) {
        // The lambda captures by value because it runs after this loop is over. Its generator is
        // made inside, so running the same case again fills memory and registers with the same
        // input.
        out.push_back({"random strings", [seed, i, a1_word](CPUState& c, uint8_t* ram) {
                           std::mt19937 rng(seed * 7919u + uint32_t(i));
                           static const uint8_t alphabet[] = {'a', 'b', 'c',  'A', 'Z',  '0',  '7',  '9',  'x', '-',
                                                              '+', ' ', '\t', ',', 0x80, 0xE9, 0xFF, 0x7F, 0x01};
                           for (uint32_t at : {BUF_A, BUF_B}) {
                               // Lengths run from 0 to 11, so empty strings turn up too, and the
                               // longest is well short of the 0x400 bytes between the buffers.
                               const uint32_t len = rng() % 12;
                               for (uint32_t k = 0; k < len; k++) ram[at + k] = alphabet[rng() % sizeof alphabet];
                               ram[at + len] = 0;
                           }
                           // Without a shared start, comparisons would mostly end at the first
                           // byte. Up to 5 bytes are copied, and if the first string is shorter
                           // its terminator comes along and cuts the second one short.
                           if (rng() % 2) std::memcpy(ram + BUF_B, ram + BUF_A, rng() % 6);  // shared prefixes
                           c.gpr[A0] = KSEG0 | BUF_A;
                           // About two cases in three pass the second string. The others pass a
                           // byte value sign-extended as a char argument would be, so 0xE9 becomes
                           // 0xFFFFFFE9.
                           c.gpr[A1] =
                               (rng() % 3) ? (KSEG0 | BUF_B) : uint32_t(int8_t(alphabet[rng() % sizeof alphabet]));
                           // Counts go up to 13, past the longest string, so a counted routine
                           // also meets the terminator before its limit.
                           c.gpr[A2] = rng() % 14;
                           if (a1_word) {
                               // One case in four passes a null end pointer. Otherwise the end
                               // word lies 0x200 into the second buffer, clear of both strings.
                               c.gpr[A1] = (rng() % 4) ? (KSEG0 | (BUF_B + 0x200)) : 0;
                               // For the conversions a2 is the base: two times in three 0 to 36,
                               // otherwise any 32-bit value, so refused bases are covered as well.
                               c.gpr[A2] = rng() % 3 ? rng() % 37 : rng();
                           }
                       }});
    }
    return out;
}

std::vector<BiosDiffCase> random_numbers(int n, uint32_t seed) {
    std::vector<BiosDiffCase> out;
    // Character codes at and next to the ends of the digit and letter ranges, codes with higher
    // bits set such as 0x130 and 0xFFFFFF61, and the limits of signed numbers.
    static const uint32_t edges[] = {0,    1,     9,          10,         0x2F,       0x30,       0x39,
                                     0x40, 0x41,  0x46,       0x47,       0x5A,       0x61,       0x66,
                                     0x7A, 0x130, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFF61, 0xFFFFFFFB};
    for (int i = 0; i < n; i++)
        out.push_back({"edge numbers", [seed, i](CPUState& c, uint8_t*) {
                           std::mt19937 rng(seed + uint32_t(i));
                           c.gpr[A0] = edges[rng() % (sizeof edges / 4)];
                           c.gpr[A1] = edges[rng() % (sizeof edges / 4)];
                       }});
    return out;
}

TEST(Rom3Lib, StringRoutinesAgreeWithTheInterpreterOnRandomStrings) {
    // The routine's address doubles as the seed, so each routine gets its own inputs and a failure
    // comes back with the same ones on the next run.
    for (uint32_t a : {0x1FC05858u, 0x1FC05878u, 0x1FC05894u, 0x1FC058C8u, 0x1FC0590Cu, 0x1FC05930u, 0x1FC0596Cu,
                       0x1FC0599Cu, 0x1FC059CCu, 0x1FC059F4u, 0x1FC05A44u, 0x1FC05A68u, 0x1FC05AA4u, 0x1FC05F08u,
                       0x1FC05F48u, 0x1FC05FA8u, 0x1FC06008u})
        bios_diff(a, random_strings(8, a), 0);
    // These take a pointer to an end word in a1 instead of a second string, hence the flag.
    for (uint32_t a : {0x1FC05C00u, 0x1FC05C0Cu, 0x1FC05ED4u, 0x1FC086E8u})
        bios_diff(a, random_strings(12, a, true), 0);
}

TEST(Rom3Lib, MemoryAndNumberRoutinesAgreeWithTheInterpreter) {
    for (uint32_t a : {0x1FC085D8u, 0x1FC08604u, 0x1FC08674u, 0x1FC086C4u, 0x1FC0604Cu, 0x1FC06084u, 0x1FC060C4u})
        bios_diff(a, random_strings(6, a), 0);
    for (uint32_t a : {0x1FC05E74u, 0x1FC05EC4u, 0x1FC060E4u, 0x1FC06110u, 0x1FC06220u, 0x1FC06248u, 0x1FC06254u,
                       0x1FC06260u, 0x1FC06270u, 0x1FC06278u, 0x1FC06288u, 0x1FC06290u, 0x1FC06298u, 0x1FC062A0u})
        bios_diff(a, random_numbers(6, a), 0);
}

TEST(Rom3Lib, CaseDigitAndAbsoluteValueAtTheEdges) {
    struct Row {
        // a0_after pins the value the routine leaves in its argument register, which is part of
        // what it must reproduce.
        uint32_t fn, a0, v0, a0_after;
    };
    // The whole register is compared, not its low byte: 0x161 and 0xFFFFFF61 are not 'a'. DIGIT
    // folds 'F' to 0x66 in a0 on the way to 15 and answers 9999999 for a non-digit. ABS of -5
    // leaves the complement, 4, in a0 and 4 + 1 = 5 in v0; for 0x80000000 the same sum wraps back
    // to 0x80000000.
    const Row rows[] = {
        {TOUPPER, 0x7A, 0x5A, 0x7A},
        {TOUPPER, 0x161, 0x161, 0x161},
        {TOUPPER, 0xFFFFFF61, 0xFFFFFF61, 0xFFFFFF61},
        {TOLOWER, 0x5B, 0x5B, 0x5B},
        {TOLOWER, 0x40, 0x40, 0x40},
        {TOLOWER, 0x41, 0x61, 0x41},
        {DIGIT, 0x30, 0, 0x30},
        {DIGIT, 0x39, 9, 0x39},
        {DIGIT, 0x46, 15, 0x66},
        {DIGIT, 0x66, 15, 0x66},
        {DIGIT, 0x47, 9999999, 0x47},
        {DIGIT, 0x67, 9999999, 0x67},
        {DIGIT, 0x130, 9999999, 0x130},
        {ABS, uint32_t(-5), 5, 4},
        {ABS, 0, 0, 0},
        {ABS, 0x80000000, 0x80000000, 0x7FFFFFFF},
        {ABS, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(hex32(r.fn) + " a0 " + hex32(r.a0));
        const CPUState c = call(r.fn, [&](CPUState& s, uint8_t*) { s.gpr[A0] = r.a0; });
        EXPECT_EQ(c.gpr[V0], r.v0);
        EXPECT_EQ(c.gpr[A0], r.a0_after);
    }
}

// Searches and comparisons: a text, a second text or a byte value, a count,
// and the answer (an offset into the text, -1 for 0, or a plain number).
TEST(Rom3Lib, SearchesAndComparisonsAtTheEdges) {
    struct Row {
        const char* what;
        uint32_t fn;
        std::string a, b;  // b empty and value set: a byte value
        // Held in 64 bits so that a register value such as 0xFFFFFFE9 stays positive and cannot be
        // confused with the -1 mark.
        int64_t value;     // -1: b is a string
        uint32_t count;
        int64_t offset;      // result as an offset from a's address; INT64_MIN: result 0
        bool plain = false;  // the result is a number, not an address
    };
    // Lies outside any offset used here, so that 0 can still mean a match at the first character
    // and -1 a plain result.
    const int64_t NONE = INT64_MIN;
    // memchr reads bytes unsigned and strchr reads them signed, so byte E9 is found by strchr as
    // 0xFFFFFFE9 and missed by memchr with that value. strcmp returns the difference of signed
    // characters: "ab" against "abc" gives 0 - 99 = -99, and 0x80 against 0x01 gives -128 - 1 =
    // -129. memcmp takes the same two bytes as 128 and 1 and answers just 1.
    const Row rows[] = {
        {"memchr count 0", MEMCHR, "abc", "", 'a', 0, NONE},
        {"memchr value above a byte", MEMCHR, "\xE9", "", 0x1E9, 1, NONE},
        {"memchr signed value", MEMCHR, "\xE9", "", 0xFFFFFFE9, 1, NONE},
        {"memchr finds a zero byte", MEMCHR, "ab", "", 0, 3, 2},
        {"strchr 0 is not the terminator", STRCHR, "ab", "", 0, 0, NONE},
        {"strchr unsigned E9 misses", STRCHR, "x\xE9", "", 0xE9, 0, NONE},
        {"strchr signed E9 finds", STRCHR, "x\xE9", "", 0xFFFFFFE9, 0, 1},
        {"strrchr last", STRRCHR, "abca", "", 'a', 0, 3},
        {"strlen empty", STRLEN, "", "", -1, 0, 0, true},
        {"strcmp less", STRCMP, "abc", "abd", -1, 0, -1, true},
        {"strcmp shorter", STRCMP, "ab", "abc", -1, 0, -99, true},
        {"strcmp equal", STRCMP, "abc", "abc", -1, 0, 0, true},
        {"strcmp signed bytes", STRCMP, "\x80", "\x01", -1, 0, -129, true},
        {"strncmp limit 0", STRNCMP, "a", "b", -1, 0, 0, true},
        {"strncmp within the limit", STRNCMP, "abX", "abY", -1, 2, 0, true},
        {"strstr empty in empty", STRSTR, "", "", -1, 0, NONE},
        {"strstr empty pattern", STRSTR, "abc", "", -1, 0, 0},
        {"strstr later match", STRSTR, "abcbc", "cb", -1, 0, 2},
        {"strstr pattern too long", STRSTR, "ab", "abc", -1, 0, NONE},
        {"strpbrk", STRPBRK, "hello", "lo", -1, 0, 2},
        {"strpbrk empty set", STRPBRK, "hello", "", -1, 0, NONE},
        {"strpbrk empty string", STRPBRK, "", "lo", -1, 0, NONE},
        {"span of members anywhere", SPAN_IN, "xab", "ab", -1, 0, 2, true},
        {"span of members at the start", SPAN_IN, "abxa", "ab", -1, 0, 2, true},
        {"span of members, empty set", SPAN_IN, "abc", "", -1, 0, 0, true},
        {"span of non-members, empty set", SPAN_OUT, "abc", "", -1, 0, 3, true},
        {"span of non-members", SPAN_OUT, "aa,bbb", ",", -1, 0, 3, true},
        {"memcmp unsigned greater", MEMCMP, "\x80", "\x01", -1, 1, 1, true},
        {"memcmp unsigned less", MEMCMP, "\x01", "\x80", -1, 1, -1, true},
        {"memcmp equal", MEMCMP, "abc", "abc", -1, 3, 0, true},
        {"bcmp unsigned", BCMP, "\x80", "\x7F", -1, 1, 1, true},
        {"bcmp count 0", BCMP, "a", "b", -1, 0, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const CPUState c = call(r.fn, [&](CPUState& s, uint8_t* ram) {
            put(ram, BUF_A, r.a);
            put(ram, BUF_B, r.b);
            s.gpr[A0] = KSEG0 | BUF_A;
            // A value row passes its number in place of the second string's address; the cast
            // keeps the 32 bits as written in the row.
            s.gpr[A1] = r.value == -1 ? (KSEG0 | BUF_B) : uint32_t(r.value);
            s.gpr[A2] = r.count;
        });
        // Comparisons give negative numbers, so plain results are read as signed. Addresses come
        // back with the same KSEG0 bits the text was passed with.
        if (r.plain) EXPECT_EQ(int32_t(c.gpr[V0]), r.offset);
        else if (r.offset == NONE) EXPECT_EQ(c.gpr[V0], 0u);
        else EXPECT_EQ(c.gpr[V0], (KSEG0 | BUF_A) + uint32_t(r.offset));
    }
    // A zero pointer compares equal without reading.
    const CPUState c = call(BCMP, [](CPUState& s, uint8_t*) {
        s.gpr[A0] = 0;
        s.gpr[A1] = KSEG0 | BUF_B;
        // The count is not 0, so the equal result has to come from the null pointer and not from
        // an empty comparison.
        s.gpr[A2] = 4;
    });
    EXPECT_EQ(c.gpr[V0], 0u);
}

// Copies: destination text, source, count, and the bytes the destination holds after.
TEST(Rom3Lib, CopiesWriteExactlyTheirBytes) {
    struct Row {
        const char* what;
        uint32_t fn;
        std::string dst, src;
        uint32_t count;
        std::string after;  // the first bytes of the destination after the call
    };
    using namespace std::string_literals;
    // The s suffix keeps the zeros inside the texts, where a plain literal would end at the first.
    // Trailing x bytes mark where writing must stop: strncpy of "ab" with count 5 writes two
    // letters and three zeros and leaves the sixth byte, while strncat with count 2 adds "cd" and
    // still writes a terminator.
    const Row rows[] = {
        {"strcpy empty", STRCPY, "xyz", "", 0, "\0yz"s},
        {"strcpy signed byte", STRCPY, "xyz", "\x80\xFF", 0, "\x80\xFF\0"s},
        {"strncpy pads", STRNCPY, "xxxxxx", "ab", 5, "ab\0\0\0x"s},
        {"strncpy no terminator", STRNCPY, "xxxx", "ab", 2, "abxx"s},
        {"strncpy count 0", STRNCPY, "xxxx", "ab", 0, "xxxx"s},
        {"strcat", STRCAT, "ab\0xx"s, "c", 0, "abc\0x"s},
        {"strcat empty source", STRCAT, "ab\0xx"s, "", 0, "ab\0xx"s},
        {"strncat", STRNCAT, "a\0xxxx"s, "cde", 2, "acd\0xx"s},
        {"strncat count 0", STRNCAT, "a\0xxxx"s, "cde", 0, "a\0xxxx"s},
        {"memset low byte", MEMSET, "xxxxx", "", 3, "\x78\x78\x78xx"s},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        uint8_t* ram = nullptr;
        const CPUState c = call(r.fn, [&](CPUState& s, uint8_t* m) {
            put(m, BUF_A, r.dst);
            put(m, BUF_B, r.src);
            s.gpr[A0] = KSEG0 | BUF_A;
            // memset takes its fill value in a1, where the other routines take the source address.
            s.gpr[A1] = r.fn == MEMSET ? 0x12345678u : (KSEG0 | BUF_B);
            s.gpr[A2] = r.count;
            ram = m;
        });
        // Each routine in the table returns the destination it was given, also when it copied
        // nothing.
        EXPECT_EQ(c.gpr[V0], KSEG0 | BUF_A);
        // The length comes from the expected text, so zeros and untouched bytes are compared along
        // with the rest.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory_get_ram_ptr() + BUF_A), r.after.size()), r.after);
    }
}

TEST(Rom3Lib, MoveCopiesOverlapsInBothDirections) {
    struct Row {
        uint32_t fn, dst, src;
        uint8_t after[8];
    };
    // Four bytes move by two places. Going forward from 0 to 2, bytes 0 and 1 land on 2 and 3
    // before those are read, so 1, 2 is copied twice. Going backward, byte 3 is written to place 5
    // first and 3, 4 survive.
    const Row rows[] = {
        {MEMCPY, 2, 0, {1, 2, 1, 2, 1, 2, 7, 8}},   // forward copy repeats the leading bytes
        {MEMMOVE, 2, 0, {1, 2, 1, 2, 3, 4, 7, 8}},  // backward from the top
        {MEMMOVE, 0, 2, {3, 4, 5, 6, 5, 6, 7, 8}},
        {BCOPY, 2, 0, {1, 2, 1, 2, 1, 2, 7, 8}},  // source first, forward
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(hex32(r.fn));
        call(r.fn, [&](CPUState& s, uint8_t* ram) {
            for (int i = 0; i < 8; i++) ram[BUF_A + i] = uint8_t(i + 1);
            // BCOPY takes its source in a0 and its destination in a1, the reverse of the other
            // two.
            s.gpr[A0] = KSEG0 | (BUF_A + (r.fn == BCOPY ? r.src : r.dst));
            s.gpr[A1] = KSEG0 | (BUF_A + (r.fn == BCOPY ? r.dst : r.src));
            s.gpr[A2] = 4;
        });
        EXPECT_EQ(0, std::memcmp(memory_get_ram_ptr() + BUF_A, r.after, 8));
    }
    // The same address: no access, a1 moved to the source's end.
    const CPUState c = call(MEMMOVE, [](CPUState& s, uint8_t*) {
        // The count of 5 is what the check below finds added to a1.
        s.gpr[A0] = s.gpr[A1] = KSEG0 | BUF_A;
        s.gpr[A2] = 5;
    });
    EXPECT_EQ(c.gpr[A1], (KSEG0 | BUF_A) + 5);
}

TEST(Rom3Lib, GuardedBlocksRefuseNullsAndNegativeCounts) {
    struct Row {
        const char* what;
        // BZERO takes its count in a1 and ignores a2; BCOPY has source, destination and count in
        // that order.
        uint32_t fn, a0, a1, a2, v0;
        bool written;
    };
    const uint32_t A = KSEG0 | BUF_A, B = KSEG0 | BUF_B;
    // The results differ on refusal: BCOPY returns its source, so a negative count still gives A
    // and a null source gives 0, while BZERO gives 0 for a count of 0 as well as for a negative
    // count or a null address.
    const Row rows[] = {
        {"bcopy null source", BCOPY, 0, B, 4, 0, false},
        {"bcopy negative count", BCOPY, A, B, 0xFFFFFFFF, A, false},
        {"bcopy", BCOPY, A, B, 4, A, true},
        {"bzero count 0", BZERO, B, 0, 0, 0, false},
        {"bzero negative", BZERO, B, 0xFFFFFFFF, 0, 0, false},
        {"bzero null", BZERO, 0, 4, 0, 0, false},
        {"bzero", BZERO, B, 3, 0, B, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const CPUState c = call(r.fn, [&](CPUState& s, uint8_t* ram) {
            put(ram, BUF_A, "abcd");
            put(ram, BUF_B, "wxyz");
            s.gpr[A0] = r.a0;
            s.gpr[A1] = r.a1;
            s.gpr[A2] = r.a2;
        });
        EXPECT_EQ(c.gpr[V0], r.v0);
        const std::string b(reinterpret_cast<const char*>(memory_get_ram_ptr() + BUF_B), 4);
        // Both routines write to the second buffer in these rows, and neither "abcd" nor zeros
        // match "wxyz", so a write cannot go unnoticed.
        EXPECT_EQ(b != "wxyz", r.written) << b;
    }
}

TEST(Rom3Lib, TextToIntegerFollowsItsOwnRules) {
    struct Row {
        std::string text;
        uint32_t base;
        uint32_t value;
        // The end is one past the character that stopped the conversion: "123" stops at its
        // terminator, offset 3, and gives 4; "12x" in base 10 stops at the x, offset 2, and gives
        // 3.
        int end;         // offset of the end pointer; -1: not written
        // 22 is for a base of 1 or above 36 and leaves the end word unwritten. 34 is for a number
        // out of range, which returns the limit for its sign.
        uint32_t error;  // 0: none
    };
    // A letter counts as its lower-case code minus 0x6B: a is -10, f is -5, x is 13 and z is 15.
    // So "1a" in base 16 is 16 - 10 = 6 and "zz" in base 36 is 15 * 36 + 15 = 555. "0x1F" in base
    // 16 has no prefix skipped: 13 * 256 + 16 - 5 = 3339. In base 0 the prefix is skipped and 16 -
    // 5 = 11 remains. A negative first digit, as in "ff", ends at once with error 34.
    const Row rows[] = {
        {"123", 10, 123, 4, 0},
        {"  -42", 10, uint32_t(-42), 6, 0},
        {"017", 0, 15, 4, 0},
        {"0x1F", 0, 11, 5, 0},  // F counts -5
        {"0x1F", 16, 3339, 5, 0},
        {"1a", 16, 6, 3, 0},
        {"zz", 36, 555, 3, 0},
        {"ff", 16, 0x7FFFFFFF, 1, 34},
        {"abc", 10, 0x7FFFFFFF, 1, 34},
        {"2147483646", 10, 2147483646, 11, 0},
        {"2147483647", 10, 0x7FFFFFFF, 10, 34},
        {"-2147483648", 10, 0x80000000, 11, 34},
        {"5000000000", 10, uint32_t(5000000000ull), 11, 0},
        {"12", 1, 0, -1, 22},
        {"12", 37, 0, -1, 22},
        {"12", 0xFFFFFFFF, 0, -1, 22},
        {"- 5", 10, 0, 2, 0},
        {"+-5", 10, 0, 2, 0},
        {"", 10, 0, 1, 0},
        {"0x", 0, 0, 3, 0},
        {"0x", 16, 13, 3, 0},
        {"00x5", 0, 5, 5, 0},
        {"0X1F", 0, 0, 2, 0},
        {"12x", 16, 301, 4, 0},
        {"12x", 10, 12, 3, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("'" + r.text + "' base " + std::to_string(r.base));
        // The error is stored twice, at 0x4C74 and through the pointer at 0x4B88. The second place
        // is put next to the end word in the otherwise unused second buffer.
        const uint32_t end_word = BUF_B, err_word = BUF_B + 8;
        const CPUState c = call(STRTOL, [&](CPUState& s, uint8_t* ram) {
            put(ram, BUF_A, r.text);
            // A marker that tells an end word left alone, as for a refused base, from one that was
            // written.
            put_word(ram, end_word, 0xDEADBEEF);
            put_word(ram, err_word, 0);
            put_word(ram, 0x4C74, 0);
            put_word(ram, 0x4B88, err_word);
            s.gpr[A0] = KSEG0 | BUF_A;
            s.gpr[A1] = KSEG0 | end_word;
            s.gpr[A2] = r.base;
        });
        const uint8_t* ram = memory_get_ram_ptr();
        // Overflow is not caught in all cases: 5000000000 wraps to 705032704 without an error,
        // whereas 2147483647 is already refused.
        EXPECT_EQ(c.gpr[V0], r.value);
        EXPECT_EQ(get_word(ram, end_word), r.end < 0 ? 0xDEADBEEFu : (KSEG0 | BUF_A) + uint32_t(r.end));
        EXPECT_EQ(get_word(ram, 0x4C74), r.error);
        EXPECT_EQ(get_word(ram, err_word), r.error);
    }
    // The wrappers: the end position through the pointer routine, none through the plain one.
    const CPUState p = call(ATOI_PTR, [](CPUState& s, uint8_t* ram) {
        put(ram, BUF_A, "x");
        // The marker makes the 0 checked below a real write and not the content the buffer began
        // with.
        put_word(ram, BUF_B, 0xDEADBEEF);
        s.gpr[A0] = KSEG0 | BUF_A;
        s.gpr[A1] = KSEG0 | BUF_B;
    });
    EXPECT_EQ(get_word(memory_get_ram_ptr(), BUF_B), 0u) << "the result word is written even without a digit";
    // This wrapper stores the number through a1 and returns the end position in v0, the other way
    // round from STRTOL.
    EXPECT_EQ(p.gpr[V0], (KSEG0 | BUF_A) + 1);
    for (uint32_t fn : {ATOI, ATOL}) {
        const CPUState a = call(fn, [](CPUState& s, uint8_t* ram) {
            // Leading space, sign and a trailing character in one text: the conversion has to skip
            // the first, apply the second and stop at the semicolon.
            put(ram, BUF_A, " -77;");
            s.gpr[A0] = KSEG0 | BUF_A;
        });
        EXPECT_EQ(int32_t(a.gpr[V0]), -77);
        EXPECT_EQ(a.gpr[A1], 0u);
    }
}

TEST(Rom3Lib, TokensSplitAtTheDelimiterAndKeepTheirPlace) {
    const CPUState first = call(STRTOK, [](CPUState& s, uint8_t* ram) {
        put(ram, BUF_A, "ab,cd");
        put(ram, BUF_B, ",");
        s.gpr[A0] = KSEG0 | BUF_A;
        s.gpr[A1] = KSEG0 | BUF_B;
    });
    const uint8_t* ram = memory_get_ram_ptr();
    EXPECT_EQ(first.gpr[V0], KSEG0 | BUF_A);
    EXPECT_EQ(ram[BUF_A + 2], 0);
    // The saved place is the delimiter's own position, offset 2, which now holds the terminator,
    // and not the c behind it.
    EXPECT_EQ(get_word(ram, 0x854C), (KSEG0 | BUF_A) + 2);
    // Going on from the saved place: it is the terminator just written, so an empty token.
    const CPUState second = call(STRTOK, [](CPUState& s, uint8_t* m) {
        put(m, BUF_A, std::string("ab\0cd", 5));
        put(m, BUF_B, ",");
        // The state the first call left is written out by hand, text and saved place, so this call
        // does not depend on memory surviving between runs.
        put_word(m, 0x854C, (KSEG0 | BUF_A) + 2);
        // A null string asks for the next token from the saved place.
        s.gpr[A0] = 0;
        s.gpr[A1] = KSEG0 | BUF_B;
    });
    EXPECT_EQ(second.gpr[V0], (KSEG0 | BUF_A) + 2);
    // Reaching the terminator clears the saved place, which marks the text as used up.
    EXPECT_EQ(get_word(memory_get_ram_ptr(), 0x854C), 0u);
}

TEST(Rom3Lib, RandomNumbersFollowTheSeedWord) {
    uint32_t seed = 0;
    // The result is bits 16 to 30 of the new seed word. 0xD3DC167E has 0xD3DC on top; without its
    // highest bit that is 0x53DC, or 21468. The first seed, 0x3039, has nothing above bit 15 and
    // so gives 0.
    const uint32_t want[] = {0, 21468, 9988};
    const uint32_t seeds[] = {0x00003039, 0xD3DC167E, 0xA70427DF};
    for (int i = 0; i < 3; i++) {
        // The test carries the seed from one call to the next and writes it back before each, so
        // the three results form one sequence.
        const CPUState c = call(RAND, [&](CPUState&, uint8_t* ram) { put_word(ram, 0x8548, seed); });
        seed = get_word(memory_get_ram_ptr(), 0x8548);
        EXPECT_EQ(c.gpr[V0], want[i]);
        EXPECT_EQ(seed, seeds[i]);
    }
    call(SRAND, [](CPUState& s, uint8_t*) { s.gpr[A0] = 1; });
    EXPECT_EQ(get_word(memory_get_ram_ptr(), 0x8548), 1u);
    const CPUState c = call(RAND, [](CPUState&, uint8_t* ram) { put_word(ram, 0x8548, 1); });
    // From seed 1 the new word has 0x41C6 in its upper half, which is 16838.
    EXPECT_EQ(c.gpr[V0], 16838u);
}

// Guest routines in RAM: the callback of the searches.
constexpr uint32_t CMP = 0x7000;      // v0 = key - element word: a bisecting compare
constexpr uint32_t TEST_FN = 0x7100;  // counts its calls at 0x7200, answers the word at 0x7204 + 4 * a2
// Both routines and their data lie below 0x8000, where a signed 16-bit offset from register zero
// reaches the counter and the answers.
void put_callbacks(uint8_t* ram) {
    // The subtraction sits in the delay slot of jr and still runs before the return. The search
    // passes the element's address in a0 and the key in a1, so a positive answer means the key is
    // larger.
    const uint32_t cmp[] = {0x8C820000, 0, 0x03E00008, 0x00A21023};  // lw v0,0(a0); nop; jr ra; subu v0,a1,v0
    for (int i = 0; i < 4; i++) put_word(ram, CMP + 4 * i, cmp[i]);
    // lw t0,0x7200(zero); nop; addiu t0,t0,1; sw t0,0x7200(zero); sll t1,a2,2; lw v0,0x7204(t1); nop; jr ra; nop
    const uint32_t tst[] = {0x8C087200, 0, 0x25080001, 0xAC087200, 0x00064880, 0x8D227204, 0, 0x03E00008, 0};
    for (int i = 0; i < 9; i++) put_word(ram, TEST_FN + 4 * i, tst[i]);
}

TEST(Rom3Lib, SearchesCallTheGuestRoutine) {
    // Bisecting search over 1, 3, 5, 7, 9. The probe is base + ((hi - lo) >> 1) * size,
    // so with 1 element the base is probed and with 2 the second element only.
    struct Probe {
        // The array always holds five elements; count is just what the search is told, so it must
        // not look beyond it.
        uint32_t count, key;
        int64_t offset;  // -1: not found
    };
    // With five elements the first probe is index 2, offset 8, which holds 5 and matches at once.
    // A count of 0 has to give no match without help from the array's contents.
    const Probe probes[] = {{5, 5, 8}, {0, 5, -1}, {1, 1, 0}, {1, 3, -1}, {2, 3, 4}, {2, 1, -1}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::to_string(p.count) + " elements, key " + std::to_string(p.key));
        const CPUState c = call(BSEARCH, [&](CPUState& s, uint8_t* ram) {
            put_callbacks(ram);
            for (uint32_t i = 0; i < 5; i++) put_word(ram, BUF_A + 4 * i, 2 * i + 1);
            // The callback is the fifth argument and so goes on the stack, 16 bytes above sp. The
            // mask turns the stack address into an offset into RAM.
            put_word(ram, (STACK_TOP & 0x1FFFFF) + 16, CMP);
            s.gpr[A0] = p.key;
            s.gpr[A1] = KSEG0 | BUF_A;
            s.gpr[A2] = p.count;
            s.gpr[A3] = 4;
        });
        EXPECT_EQ(c.gpr[V0], p.offset < 0 ? 0u : (KSEG0 | BUF_A) + uint32_t(p.offset));
    }
    // Repeated test: answers 1, 1, 0 are seen with a2 = 2, 1, 0 and the call returns a1.
    struct Row {
        // answers is indexed by the a2 the callback sees, which counts down, so the list is used
        // from its end: with count 2, {1, 0, 1} starts at index 1, meets the 0 there and stops
        // after one call.
        uint32_t count, answers[3], calls, v0;
    };
    // A 0 from the callback ends the loop and returns a1, here 0xAB. If the count runs out first,
    // or was 0 to begin with, the result is 0.
    const Row rows[] = {{3, {0, 1, 1}, 3, 0xAB}, {3, {1, 1, 1}, 3, 0}, {0, {0, 0, 0}, 0, 0}, {2, {1, 0, 1}, 1, 0xAB}};
    for (const Row& r : rows) {
        const CPUState c = call(REPEAT, [&](CPUState& s, uint8_t* ram) {
            put_callbacks(ram);
            // The guest routine adds to this counter in RAM, so it has to start from 0 in each
            // row.
            put_word(ram, 0x7200, 0);
            for (int i = 0; i < 3; i++) put_word(ram, 0x7204 + 4 * i, r.answers[i]);
            put_word(ram, (STACK_TOP & 0x1FFFFF) + 16, TEST_FN);
            s.gpr[A1] = 0xAB;
            s.gpr[A2] = r.count;
        });
        EXPECT_EQ(get_word(memory_get_ram_ptr(), 0x7200), r.calls);
        EXPECT_EQ(c.gpr[V0], r.v0);
    }
}

TEST(Rom3Lib, SystemInformationByIndex) {
    const uint32_t want[] = {0x20260101, 0xBFC0A318, 0, 0, 2048, 1024, 512, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 17; i++) {
        // The last entry stands for index 0xFFFFFFFF, which must be answered with 0 like the
        // unused indexes and not be taken as a small negative one.
        const uint32_t index = i == 16 ? 0xFFFFFFFF : i;
        const CPUState c = call(SYSINFO, [&](CPUState& s, uint8_t* ram) {
            put_word(ram, 0x60, 2);
            s.gpr[A0] = index;
        });
        // The result for index 2 is not compared; the other sixteen are.
        if (i != 2) EXPECT_EQ(c.gpr[V0], want[i]) << "index " << index;
    }
}

}  // namespace
