// The shell's arithmetic: cosine table, cosine, rotations, matrices,
// division, vertex words and colour blends, against exact values.
#include "test_shell_util.h"

using namespace shell_test;

namespace {

constexpr uint32_t COS_TABLE = 0x800313CC, COS = 0x80031E54, ROT = 0x80031EC0, MATMUL = 0x80031FA8,
                   MATSCALE = 0x80032328, MATVEC = 0x80032470, MATZ = 0x800325B0, DIV = 0x80032620, VERTEX = 0x80031BDC,
                   BLEND = 0x80031DC8;
// Scratch areas 0x40 bytes apart. A matrix takes nine words, 36 bytes, so even when V receives a
// whole matrix the areas do not overlap.
constexpr uint32_t M = 0x80100000, M2 = 0x80100040, V = 0x80100080;
// 1.0 in the 8.24 fixed-point format used throughout: a signed word with 24 fraction bits,
// covering -128.0 up to just below 128.0.
constexpr uint32_t ONE = 0x01000000;

// Reference product: the full 64-bit result, of which bits 24 to 55 are kept. This rounds toward
// minus infinity and wraps on overflow: -1 times 0.5 gives -1, and 64.0 times 2.0 gives
// 0x80000000.
int32_t fx(int32_t a, int32_t b) { return int32_t(uint32_t(uint64_t(int64_t(a) * b) >> 24)); }

TEST(ShellMath, CosineTableHoldsTheRecurrencesValues) {
    Result r = call(COS_TABLE, nullptr);
    ASSERT_TRUE(r.returned);
    // Entry k is a quarter-wave sample, with 512 steps to a quarter turn.
    auto e = [&](int k) { return rd32(r.ram.data(), 0x80044598u + 4 * k); };
    EXPECT_EQ(e(0), 16777216u);
    EXPECT_EQ(e(1), 16777137u);
    // An entry is twice entry 1 times the previous entry, less the one before it: 2 * 16777137 *
    // 16777137 / 2^24 - 16777216 = 16776900.
    EXPECT_EQ(e(2), 16776900u);
    EXPECT_EQ(e(3), 16776505u);
    // Rounding errors build up along the recurrence. The true cosine of 45 degrees would be
    // 11863283 here, so replacing the table with exact cosines would fail the test.
    EXPECT_EQ(e(256), 11846977u);
    EXPECT_EQ(e(509), 97398u);
    EXPECT_EQ(e(510), 45752u);
    EXPECT_EQ(e(511), 0u);
    // The entries may not rise. As the last one is 0, this also rules out a negative entry
    // anywhere in the table.
    for (int k = 1; k < 512; k++) EXPECT_LE(int32_t(e(k)), int32_t(e(k - 1))) << "entry " << k;
    // The registers left behind are part of the expected result: a0 holds the table's start, a1
    // the address of entry 509, a2 entry 1, and v0 and v1 entries 510 and 509.
    EXPECT_EQ(r.cpu.gpr[4], 0x80044598u);
    EXPECT_EQ(r.cpu.gpr[5], 0x80044D8Cu);
    EXPECT_EQ(r.cpu.gpr[6], 0x00FFFFB1u);
    EXPECT_EQ(r.cpu.gpr[2], 45752u);
    EXPECT_EQ(r.cpu.gpr[3], 97398u);
    // A second run over a spoiled table writes the same words.
    Result again = call(COS_TABLE, [](CPUState&, uint8_t* ram) {
        for (int k = 0; k < 512; k++) wr32(ram, 0x80044598u + 4 * k, 0xDEADBEEF);
    });
    // 0x44598 is the table's offset in the RAM array, and 2048 bytes are its 512 words.
    EXPECT_EQ(0, std::memcmp(again.ram.data() + 0x44598, r.ram.data() + 0x44598, 2048));
}

TEST(ShellMath, CosineMirrorsTheQuarterTable) {
    const std::vector<uint32_t> t = cos_table();
    // The angle is cut to 11 bits, 0x800 being a full turn. The second quarter reads -t[0x3FF -
    // a], the third -t[a - 0x400] and the fourth t[0x7FF - a]. So 0x300 gives -t[0xFF], and
    // 0x12345 is first cut to 0x345 and gives -t[0xBA].
    const struct {
        uint32_t angle, want;
    } cases[] = {
        {0, ONE},
        {0x400, 0xFF000000u},
        {0x1FF, 0},
        {0x200, 0},
        {0x600, 0},
        {0x7FF, ONE},
        {0x800, ONE},
        {0xFFFFF800u, ONE},
        {0x100, t[0x100]},
        {0x300, uint32_t(-int32_t(t[0xFF]))},
        {0x500, uint32_t(-int32_t(t[0x100]))},
        {0x700, t[0xFF]},
        {0x12345, t[0x3FF - 0x345] * 0u - t[0x3FF - 0x345]},
    };
    for (const auto& c : cases) {
        Result r = call(COS, [&](CPUState& cpu, uint8_t* ram) {
            // The routine looks its values up in guest RAM, so the table must be stored before the
            // call.
            put_cos_table(ram);
            cpu.gpr[4] = c.angle;
        });
        EXPECT_EQ(r.cpu.gpr[2], c.want) << "angle " << std::hex << c.angle;
    }
}

TEST(ShellMath, RotationMatricesPerAxis) {
    const std::vector<uint32_t> t = cos_table();
    // Runs the routine for one angle and axis and returns the nine words row by row. The matrix is
    // filled with a recognisable pattern first, so an element the routine leaves alone can be told
    // from one it writes.
    auto rot = [&](uint32_t angle, uint32_t axis) {
        Result r = call(ROT, [&](CPUState& cpu, uint8_t* ram) {
            put_cos_table(ram);
            for (int i = 0; i < 9; i++) wr32(ram, M + 4 * i, 0x11110000u + i);
            cpu.gpr[4] = M, cpu.gpr[5] = angle, cpu.gpr[6] = axis;
        });
        EXPECT_TRUE(r.returned);
        std::vector<uint32_t> m(9);
        for (int i = 0; i < 9; i++) m[i] = rd32(r.ram.data(), M + 4 * i);
        return m;
    };
    const std::vector<uint32_t> id = {ONE, 0, 0, 0, ONE, 0, 0, 0, ONE};
    // The identity comes out exact because the sine is the cosine a quarter turn earlier: for
    // angle 0 that is cos(0x600) = t[0x1FF] = 0.
    EXPECT_EQ(rot(0, 2), id);
    EXPECT_EQ(rot(0x800, 0), id);
    // Axis 3 is outside 0..2, and the matrix must then keep the pattern it had before the call.
    std::vector<uint32_t> kept(9);
    for (int i = 0; i < 9; i++) kept[i] = 0x11110000u + i;
    EXPECT_EQ(rot(0x100, 3), kept);
    // A quarter turn: c = 0, s = 1.0.
    const uint32_t m1 = uint32_t(-int32_t(ONE));
    EXPECT_EQ(rot(0x200, 0), (std::vector<uint32_t>{ONE, 0, 0, 0, 0, ONE, 0, m1, 0}));
    EXPECT_EQ(rot(0x200, 1), (std::vector<uint32_t>{0, 0, m1, 0, ONE, 0, ONE, 0, 0}));
    EXPECT_EQ(rot(0x200, 2), (std::vector<uint32_t>{0, ONE, 0, m1, 0, 0, 0, 0, ONE}));
    // An eighth of a turn about Z: c = T[0x100]; s = cos(0x700) takes the
    // mirrored index 0x7FF - 0x700, one off the exact mirror: T[0xFF].
    const uint32_t c = t[0x100], s = t[0xFF], ms = uint32_t(-int32_t(s));
    EXPECT_EQ(rot(0x100, 2), (std::vector<uint32_t>{c, s, 0, ms, c, 0, 0, 0, ONE}));
}

// Row r of b times column c of a, so the second argument is the left factor. The three products
// are floored one by one and then added; flooring their sum instead could differ by up to 2 in the
// last place. Adding as unsigned makes overflow wrap.
std::vector<uint32_t> ref_product(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<uint32_t> p(9);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            p[3 * r + c] = uint32_t(fx(b[3 * r], a[c])) + uint32_t(fx(b[3 * r + 1], a[3 + c])) +
                uint32_t(fx(b[3 * r + 2], a[6 + c]));
    return p;
}

TEST(ShellMath, MatrixProductScaleAndVector) {
    std::mt19937 rng(7);
    std::vector<uint32_t> a(9), b(9);
    // The shift leaves 27 bits, below 8.0, and setting the top five bits makes the word negative
    // but not below -8.0. The order of the two rng() calls is up to the compiler, which does no
    // harm because the expected values come from the same arrays.
    for (auto& w : a) w = rng() >> 5 | (rng() & 1 ? 0xF8000000u : 0);
    for (auto& w : b) w = rng() >> 5 | (rng() & 1 ? 0xF8000000u : 0);
    auto put = [](uint8_t* ram, uint32_t at, const std::vector<uint32_t>& m) {
        for (size_t i = 0; i < m.size(); i++) wr32(ram, at + 4 * uint32_t(i), m[i]);
    };
    auto get = [](const Result& r, uint32_t at, int n) {
        std::vector<uint32_t> m(n);
        for (int i = 0; i < n; i++) m[i] = rd32(r.ram.data(), at + 4 * i);
        return m;
    };
    // P = B times A into a third matrix, and in place over A as main uses it.
    Result r = call(MATMUL, [&](CPUState& cpu, uint8_t* ram) {
        put(ram, M, a);
        put(ram, M2, b);
        cpu.gpr[4] = M, cpu.gpr[5] = M2, cpu.gpr[6] = V;
    });
    EXPECT_EQ(get(r, V, 9), ref_product(a, b));
    r = call(MATMUL, [&](CPUState& cpu, uint8_t* ram) {
        put(ram, M, a);
        put(ram, M2, b);
        // The output pointer equals the first input, so the routine may not store an element while
        // its old value is still needed for a later one.
        cpu.gpr[4] = M, cpu.gpr[5] = M2, cpu.gpr[6] = M;
    });
    EXPECT_EQ(get(r, M, 9), ref_product(a, b));
    r = call(MATMUL, [&](CPUState& cpu, uint8_t* ram) {
        put(ram, M, a);
        // All three pointers are the same here, the hardest case of overlap: both factors are
        // overwritten by the result.
        cpu.gpr[4] = M, cpu.gpr[5] = M, cpu.gpr[6] = M;
    });
    EXPECT_EQ(get(r, M, 9), ref_product(a, a));
    EXPECT_EQ(r.cpu.gpr[16], bios_diff_detail::booted().cpu.gpr[16]) << "s0 restored";
    EXPECT_EQ(r.cpu.gpr[22], bios_diff_detail::booted().cpu.gpr[22]) << "s6 restored";
    // Out of range products wrap; a product of one negative step floors.
    const std::vector<uint32_t> wrap = {0x40000000u, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0};
    r = call(MATSCALE, [&](CPUState& cpu, uint8_t* ram) {
        put(ram, M, wrap);
        // The factor is 2.0. Element 0 is 64.0, and its double, 128.0, is just outside the format
        // and appears as 0x80000000; element 1 goes from -1 to -2.
        cpu.gpr[4] = M, cpu.gpr[5] = 0x02000000u;
    });
    EXPECT_EQ(get(r, M, 2), (std::vector<uint32_t>{0x80000000u, 0xFFFFFFFEu}));
    r = call(MATSCALE, [&](CPUState& cpu, uint8_t* ram) {
        put(ram, M, wrap);
        // The factor is 0.5. Half of the smallest negative step lies between -1 and 0 and is
        // rounded down to -1, where a division that truncates would give 0.
        cpu.gpr[4] = M, cpu.gpr[5] = 0x00800000u;
    });
    EXPECT_EQ(get(r, M, 2), (std::vector<uint32_t>{0x20000000u, 0xFFFFFFFFu})) << "the floor, not 0";
    r = call(MATSCALE, [&](CPUState& cpu, uint8_t* ram) {
        put(ram, M, a);
        cpu.gpr[4] = M, cpu.gpr[5] = 0x00800000u;
    });
    for (int i = 0; i < 9; i++) EXPECT_EQ(get(r, M, 9)[i], uint32_t(fx(0x00800000, a[i]))) << i;
    // W = M times V, in place over V; the z component alone.
    const std::vector<uint32_t> v = {uint32_t(rng() >> 6), uint32_t(0xFF000000u | rng() >> 8), uint32_t(rng() >> 7)};
    std::vector<uint32_t> w(3);
    // As in the matrix product, the three terms of a row are floored separately and their sum may
    // wrap.
    for (int k = 0; k < 3; k++)
        w[k] = uint32_t(fx(v[0], a[3 * k])) + uint32_t(fx(v[1], a[3 * k + 1])) + uint32_t(fx(v[2], a[3 * k + 2]));
    r = call(MATVEC, [&](CPUState& cpu, uint8_t* ram) {
        put(ram, M, a);
        put(ram, V, v);
        // Input and output are the same vector, so the three components must be read before the
        // first result replaces one of them.
        cpu.gpr[4] = M, cpu.gpr[5] = V, cpu.gpr[6] = V;
    });
    EXPECT_EQ(get(r, V, 3), w);
    r = call(MATZ, [&](CPUState& cpu, uint8_t* ram) {
        put(ram, M, a);
        put(ram, V, v);
        cpu.gpr[4] = M, cpu.gpr[5] = V;
    });
    // This routine takes no output pointer; it returns the third row's product in v0, and that
    // must equal the full product's z component.
    EXPECT_EQ(r.cpu.gpr[2], w[2]);
}

TEST(ShellMath, DivisionTruncatesTowardZeroAndKeepsTheLowWord) {
    // The quotient is a * 2^24 / b, cut to 32 bits. 1.0 / -3.0 is -5592405.33 in steps and
    // truncates to -5592405 = 0xFFAAAAAB, where the floor would end in AA. 12.0 divided by a
    // single step is a multiple of 2^32, so its low word is 0.
    const struct {
        uint32_t a, b, q;
    } cases[] = {
        {0, 0x00800000u, 0},
        {0x01000000u, 0x00800000u, 0x02000000u},
        {0xFF000000u, 0x00800000u, 0xFE000000u},
        {0x01000000u, 0xFD000000u, 0xFFAAAAABu},
        {0x0C000000u, 1, 0},
        {0x80000000u, 0x01000000u, 0x80000000u},
        {0x01000000u, 0x80000000u, 0xFFFE0000u},
        {0x0C000000u, 0x0D000000u - 0x00400000u, 0x0C000000u / 0x0CC},  // a typical perspective factor
    };
    for (const auto& c : cases) {
        Result r = call(DIV, [&](CPUState& cpu, uint8_t*) { cpu.gpr[4] = c.a, cpu.gpr[5] = c.b; });
        ASSERT_TRUE(r.returned);
        uint32_t want = c.q;
        // The divisor is 12.75, and the expected value is worked out here in 64 bits instead of
        // being taken from the row: 12.0 / 12.75 is about 0.94. Unsigned arithmetic is enough as
        // both operands are positive.
        if (c.b == 0x0D000000u - 0x00400000u) want = uint32_t((uint64_t(c.a) << 24) / c.b);
        EXPECT_EQ(r.cpu.gpr[2], want) << std::hex << c.a << " / " << c.b;
    }
}

TEST(ShellMath, ZeroDivisorReachesTheDivideTrap) {
    // The trap is a guest exception taken at the break of the divide check.
    Result r = call(DIV, [&](CPUState& cpu, uint8_t*) { cpu.gpr[4] = 0x01000000u, cpu.gpr[5] = 0; });
    // The MIPS divide instruction does not trap on zero by itself, so the explicit check in the
    // routine raises the exception. Bits 2 to 6 of the cause register hold its code, and the saved
    // address on the next line lies 0x3C bytes into the routine.
    EXPECT_EQ((r.cpu.cop0[PSX_COP0_CAUSE] >> 2) & 0x1F, 9u) << "breakpoint exception";
    EXPECT_EQ(r.cpu.cop0[PSX_COP0_EPC], 0x8003265Cu);
}

TEST(ShellMath, VertexWordsAndColourBlends) {
    // The word has y in the upper half and x in the lower, measured from the centre (320, 240).
    // One pixel is 2^17, so 1.0 is 128 pixels: x = 320 + 128 = 0x1C0 and y = 240 - 128 = 0x70. A
    // raw 0x1FFFF is still pixel 0, and a sum outside the screen is cut to 16 bits, not clamped.
    const struct {
        uint32_t x, y, word;
    } pts[] = {
        {0, 0, 0x00F00140u},
        {ONE, 0xFF000000u, 0x007001C0u},
        {0x80000001u, 0, 0x00F0C140u},
        {0x0001FFFFu, 0x0001FFFFu, 0x00F00140u},
    };
    for (const auto& p : pts) {
        Result r = call(VERTEX, [&](CPUState& cpu, uint8_t* ram) {
            wr32(ram, V, p.x);
            wr32(ram, V + 4, p.y);
            cpu.gpr[4] = V;
        });
        EXPECT_EQ(r.cpu.gpr[2], p.word);
        ASSERT_FALSE(r.log.empty());
        // The last recorded access must be the store to GP0, so the routine both sends the vertex
        // and returns the same word.
        EXPECT_EQ(r.log.back().addr, 0x1F801810u);
        EXPECT_EQ(r.log.back().value, p.word);
        EXPECT_EQ(r.cpu.gpr[4], V) << "a0 kept";
    }
    // The weight t runs from 0 to 256 with both ends included: the result is (a * (256 - t) + b *
    // t) / 256. With t = 128, 0x10 and 0xF0 give (16 + 240) / 2 = 0x80.
    const struct {
        uint32_t a[3], b[3], t, want[3];
    } blends[] = {
        {{0x10, 0x20, 0x30}, {0xF0, 0xE0, 0xD0}, 128, {0x80, 0x80, 0x80}},
        {{0x10, 0x20, 0x30}, {0xF0, 0xE0, 0xD0}, 0, {0x10, 0x20, 0x30}},
        {{0x10, 0x20, 0x30}, {0xF0, 0xE0, 0xD0}, 256, {0xF0, 0xE0, 0xD0}},
        {{0x1FF, 0, 0}, {0, 0, 0}, 0, {0xFF, 0, 0}},
        {{0, 0, 0}, {0x1F0, 0x80, 0x80}, 256, {0xF0, 0x80, 0x80}},  // colour B is cut to a byte
    };
    for (const auto& c : blends) {
        Result r = call(BLEND, [&](CPUState& cpu, uint8_t* ram) {
            const uint32_t sp = cpu.gpr[29];
            // a0 to a3 hold the destination and colour A, so colour B and the weight follow on the
            // stack, from sp + 0x10 upward.
            for (int i = 0; i < 3; i++) wr32(ram, sp + 0x10 + 4 * i, c.b[i]);
            wr32(ram, sp + 0x1C, c.t);
            // The pattern fills the whole word so that the check of byte 3 below can detect a
            // store wider than the three colour bytes.
            wr32(ram, V, 0x77777777u);
            cpu.gpr[4] = V, cpu.gpr[5] = c.a[0], cpu.gpr[6] = c.a[1], cpu.gpr[7] = c.a[2];
        });
        EXPECT_EQ(r.cpu.gpr[2], V);
        // The mask turns the guest address into an offset within the 2 MB RAM array.
        for (int i = 0; i < 3; i++) EXPECT_EQ(r.ram[(V & 0x1FFFFF) + i], c.want[i]) << "byte " << i;
        EXPECT_EQ(r.ram[(V & 0x1FFFFF) + 3], 0x77) << "byte 3 untouched";
    }
}

TEST(ShellMath, AgreeWithTheInterpreter) {
    auto table = [](CPUState&, uint8_t* ram) { put_cos_table(ram); };
    bios_diff(rom_name(COS_TABLE));
    // The cosine and the rotation get a filled table, so that the comparison covers real lookups.
    bios_diff(rom_name(COS), {{"table", table}});
    bios_diff(rom_name(ROT), {{"axis 1", [](CPUState& c, uint8_t* ram) {
                                   put_cos_table(ram);
                                   c.gpr[4] = M, c.gpr[5] = 0x345, c.gpr[6] = 1;
                               }}});
    bios_diff(rom_name(MATMUL), {{"in place", [](CPUState& c, uint8_t*) { c.gpr[4] = c.gpr[6] = M, c.gpr[5] = M2; }}});
    bios_diff(rom_name(MATSCALE), {{"matrix", [](CPUState& c, uint8_t*) { c.gpr[4] = M; }}});
    bios_diff(rom_name(MATVEC), {{"vector", [](CPUState& c, uint8_t*) { c.gpr[4] = M, c.gpr[5] = c.gpr[6] = V; }}});
    bios_diff(rom_name(MATZ), {{"vector", [](CPUState& c, uint8_t*) { c.gpr[4] = M, c.gpr[5] = V; }}});
    // The second input divides a negative number by a very small one, so its quotient is far wider
    // than 32 bits and exercises both the sign handling and the cut to the low word.
    bios_diff(rom_name(DIV),
              {{"perspective", [](CPUState& c, uint8_t*) { c.gpr[4] = 0x0C000000u, c.gpr[5] = 0x0C123456u; }},
               {"negative", [](CPUState& c, uint8_t*) { c.gpr[4] = 0xF0000001u, c.gpr[5] = 0x00000300u; }}},
              8);
    bios_diff(rom_name(VERTEX), {{"point", [](CPUState& c, uint8_t*) { c.gpr[4] = V; }}});
    bios_diff(rom_name(BLEND), {{"blend", [](CPUState& c, uint8_t*) { c.gpr[4] = V; }}});
}

}  // namespace
