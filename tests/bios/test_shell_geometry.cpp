// The shell's plane geometry: turn test, angular comparator, quicksort and
// convex hull, on small point sets.
#include "test_shell_util.h"

using namespace shell_test;

namespace {

// Guest addresses of the four routines under test. TURN, CMP, SORT and HULL are entered directly,
// so any change to these numbers tests different code.
constexpr uint32_t TURN = 0x80031724, CMP = 0x80031788, SORT = 0x8003186C, HULL = 0x800319AC;
// PIVOT_PTR is a word in guest RAM through which the comparator finds the pivot record. The tests
// that enter CMP or SORT directly store it themselves, whereas HULL sets it on its own.
constexpr uint32_t PIVOT_PTR = 0x80044DA0, PTS = 0x80100000;

// With 17 bits taken by the shift, 15 bits remain for a coordinate, so x and y must lie in
// -16384..16383.
struct Pt {
    int32_t x, y;  // in pixels; stored << 17
};
// A record is two words, x at offset 0 and y at offset 4, so record i starts at 8 * i. The cast to
// unsigned comes before the shift so that negative coordinates keep their two's complement bits.
void put_pts(uint8_t* ram, uint32_t at, const std::vector<Pt>& p) {
    for (size_t i = 0; i < p.size(); i++) {
        wr32(ram, at + 8 * uint32_t(i), uint32_t(p[i].x) << 17);
        wr32(ram, at + 8 * uint32_t(i) + 4, uint32_t(p[i].y) << 17);
    }
}
// The arithmetic right shift brings back the sign and drops the low 17 bits. Two raw words that
// differ below one pixel therefore read back as the same point, and a test that cares must compare
// the words themselves.
std::vector<Pt> get_pts(const Result& r, uint32_t at, int n) {
    std::vector<Pt> p(n);
    for (int i = 0; i < n; i++)
        p[i] = {int32_t(rd32(r.ram.data(), at + 8 * i)) >> 17, int32_t(rd32(r.ram.data(), at + 8 * i + 4)) >> 17};
    return p;
}
bool operator==(const Pt& a, const Pt& b) { return a.x == b.x && a.y == b.y; }
std::ostream& operator<<(std::ostream& o, const Pt& p) { return o << "(" << p.x << "," << p.y << ")"; }

// Six arguments under the MIPS o32 convention: four go in a0 to a3, the fifth and sixth at sp + 16
// and sp + 20, above the 16 bytes reserved for the register arguments. The result comes back in
// v0.
int32_t turn(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
    Result r = call(TURN, [&](CPUState& c, uint8_t* ram) {
        c.gpr[4] = x0, c.gpr[5] = y0, c.gpr[6] = x1, c.gpr[7] = y1;
        wr32(ram, c.gpr[29] + 16, x2);
        wr32(ram, c.gpr[29] + 20, y2);
    });
    EXPECT_TRUE(r.returned);
    return int32_t(r.cpu.gpr[2]);
}

TEST(ShellGeometry, TurnTestSignsAndTheWrappedDifference) {
    // The points are (0,0), (1,0) and (0,1) in pixels. The cross product is 1 * 1 - 0 * 0 = 1, and
    // a positive one, counter-clockwise with y up, gives -1.
    EXPECT_EQ(turn(0, 0, 0x20000, 0, 0, 0x20000), -1);
    EXPECT_EQ(turn(0, 0, 0, 0x20000, 0x20000, 0), 1);
    EXPECT_EQ(turn(0, 0, 0x20000, 0x20000, 0x40000, 0x40000), 0);
    EXPECT_EQ(turn(0, 0, 0x1FFFF, 0, 0, 0x1FFFF), 0) << "below one pixel nothing turns";
    // The extreme pixels: L and R of opposite signs near 2^30 each.
    const uint32_t lo = uint32_t(-16384) << 17, hi = 16383u << 17;
    // Seen from the first point the steps are (32767, 32767) and (0, 32767), so the cross product
    // is 32767 * 32767 = 1073676289. It is positive and still fits a signed word, hence -1; the
    // next line takes the other side and gets 1.
    EXPECT_EQ(turn(lo, lo, hi, hi, lo, hi), -1);
    EXPECT_EQ(turn(lo, lo, lo, hi, hi, hi), 1);
}

TEST(ShellGeometry, ComparatorOrdersByDirectionThenDistance) {
    // a and b are record numbers, not addresses. Record 0 serves as the pivot because the pivot
    // pointer is set to the start of the array.
    auto cmp = [](const std::vector<Pt>& p, uint32_t a, uint32_t b) {
        Result r = call(CMP, [&](CPUState& c, uint8_t* ram) {
            put_pts(ram, PTS, p);
            wr32(ram, PIVOT_PTR, PTS);
            c.gpr[4] = PTS + 8 * a, c.gpr[5] = PTS + 8 * b;
        });
        EXPECT_TRUE(r.returned);
        return int32_t(r.cpu.gpr[2]);
    };
    const std::vector<Pt> p = {{0, 0}, {10, 1}, {1, 10}, {5, 5}, {10, 10}, {5, 5}};
    // Cross product 10 * 10 - 1 * 1 = 99, positive, so record 1 comes before record 2.
    EXPECT_EQ(cmp(p, 1, 2), -1);  // the smaller angle first
    EXPECT_EQ(cmp(p, 2, 1), 1);
    // Both lie on the diagonal, so the cross product is 0 and distance decides: 50 against 200 in
    // squares.
    EXPECT_EQ(cmp(p, 3, 4), -1);  // in line: the nearer first
    EXPECT_EQ(cmp(p, 4, 3), 1);
    // The result is not symmetric for duplicates. Code that uses this comparator can't rely on 0
    // to detect equal points, since 0 here goes with equal addresses.
    EXPECT_EQ(cmp(p, 3, 5), -1);  // equal coordinates at two addresses: -1 both ways
    EXPECT_EQ(cmp(p, 5, 3), -1);
    EXPECT_EQ(cmp(p, 2, 2), 0);
    // The same address returns 0 without reading the pivot pointer.
    Result r = call(CMP, [](CPUState& c, uint8_t* ram) {
        // 0x13 is not a multiple of four, so a word load through it would raise an address error
        // on a MIPS CPU instead of returning.
        wr32(ram, PIVOT_PTR, 0x13);
        c.gpr[4] = c.gpr[5] = PTS;
    });
    EXPECT_TRUE(r.returned);
    EXPECT_EQ(r.cpu.gpr[2], 0u);
}

TEST(ShellGeometry, SortOrdersRecordsAroundThePivot) {
    // Pivot at record 0 below all others; the sort gets records 1..n-1.
    const std::vector<Pt> p = {{0, -50}, {-30, 10}, {40, 0}, {20, 20}, {10, 10}, {0, 40}, {-10, 0}, {30, -20}};
    Result r = call(SORT, [&](CPUState& c, uint8_t* ram) {
        put_pts(ram, PTS, p);
        wr32(ram, PIVOT_PTR, PTS);
        // a0 is the first record to sort, one past the pivot, and a1 is the number of records, not
        // of bytes.
        c.gpr[4] = PTS + 8, c.gpr[5] = 7;
    });
    ASSERT_TRUE(r.returned);
    // Counter-clockwise from the pivot: angles rising; (10,10) and (20,20) are not in line with it.
    const std::vector<Pt> want = {{30, -20}, {40, 0}, {20, 20}, {10, 10}, {0, 40}, {-10, 0}, {-30, 10}};
    // From (0,-50) the directions are about 45, 51, 74, 81, 90, 101 and 117 degrees, so this order
    // follows from angle alone and distance never decides.
    EXPECT_EQ(get_pts(r, PTS + 8, 7), want);
    EXPECT_EQ(r.cpu.gpr[16], bios_diff_detail::booted().cpu.gpr[16]) << "s0 restored";
    // Counts 0 and 1 touch nothing, even with a pivot pointer that could not be read.
    for (uint32_t n : {0u, 1u}) {
        Result z = call(SORT, [&](CPUState& c, uint8_t* ram) {
            wr32(ram, PIVOT_PTR, 0x13);
            c.gpr[4] = PTS, c.gpr[5] = n;
        });
        EXPECT_TRUE(z.returned) << n;
    }
}

// n is the count passed in a1 and may be smaller than the size of in. count is the value expected
// in v0, which can be nonzero even though hull is empty.
struct HullCase {
    const char* what;
    std::vector<Pt> in;
    uint32_t n, count;
    std::vector<Pt> hull;  // output slots, empty when none may be written
};

TEST(ShellGeometry, HullOfSmallSets) {
    // The mark occurs in none of the inputs, so a slot that still holds it was not written with a
    // hull point.
    const Pt mark = {-7, -7};
    // A full hull starts at the lowest point and runs counter-clockwise; in the square (0,0) and
    // (10,0) tie for lowest and the smaller x starts. Sets without area write no slots and return
    // 2 for the line and the pair, 1 for a single point and also 1 for n = 0.
    const std::vector<HullCase> cases = {
        {"pentagon around three",
         {{10, 10}, {59, 81}, {-95, -31}, {0, 0}, {95, -31}, {-59, 81}, {-20, 5}, {0, -100}},
         8,
         5,
         {{0, -100}, {95, -31}, {59, 81}, {-59, 81}, {-95, -31}}},
        {"a line through the lowest point", {{3, 3}, {1, 1}, {0, 0}, {2, 2}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}, 8, 2, {}},
        {"two points", {{5, 1}, {2, 3}}, 2, 2, {}},
        {"one point", {{5, 1}}, 1, 1, {}},
        {"no point", {{5, 1}}, 0, 1, {}},
        {"a square with its centre and doubles",
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}, {0, 0}, {10, 10}, {5, 5}},
         8,
         4,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
    };
    for (const HullCase& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = call(HULL, [&](CPUState& cpu, uint8_t* ram) {
            put_pts(ram, PTS, c.in);
            // The output begins 64 bytes after the input, which is the room taken by eight records
            // of 8 bytes.
            put_pts(ram, PTS + 64, std::vector<Pt>(8, mark));
            cpu.gpr[4] = PTS, cpu.gpr[5] = c.n;
        });
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(r.cpu.gpr[2], c.count);
        EXPECT_EQ(rd32(r.ram.data(), PIVOT_PTR), PTS);
        const std::vector<Pt> out = get_pts(r, PTS + 64, 8);
        // All eight slots are compared, so a write past the end of the hull fails as surely as a
        // wrong corner. For the cases with an empty hull every slot must still hold the mark.
        for (size_t i = 0; i < 8; i++) EXPECT_EQ(out[i], i < c.hull.size() ? c.hull[i] : mark) << "slot " << i;
        EXPECT_EQ(r.cpu.gpr[16], bios_diff_detail::booted().cpu.gpr[16]) << "s0 restored";
        EXPECT_EQ(r.cpu.gpr[17], bios_diff_detail::booted().cpu.gpr[17]) << "s1 restored";
    }
}

TEST(ShellGeometry, EqualCandidatesKeepTheEarlierPivot) {
    Result r = call(HULL, [&](CPUState& cpu, uint8_t* ram) {
        put_pts(ram, PTS, {{9, 9}, {3, -4}, {3, -4}, {1, 8}});
        // PTS + 16 is the x word of record 2. Records 1 and 2 now share pixel (3,-4) but differ in
        // the lowest raw bit, which tells them apart afterwards.
        wr32(ram, PTS + 16, (3u << 17) | 1);  // same pixel, a larger raw x: not the pivot
        cpu.gpr[4] = PTS, cpu.gpr[5] = 4;
    });
    ASSERT_TRUE(r.returned);
    // Record 0 held (9,9) before the call, so this also shows that the pivot is moved to the
    // front. The raw word is compared because get_pts would drop the distinguishing bit.
    EXPECT_EQ(rd32(r.ram.data(), PTS), 3u << 17);
    // The output still starts at PTS + 64 with four input records, so its place does not depend on
    // the count.
    EXPECT_EQ(rd32(r.ram.data(), PTS + 64), 3u << 17);
}

TEST(ShellGeometry, AgreeWithTheInterpreter) {
    // This leaves a0 and a1 as two record addresses, which is what the comparator takes. SORT and
    // HULL expect a count in a1 and must overwrite it after calling this.
    auto points = [](CPUState& c, uint8_t* ram) {
        put_pts(ram, PTS, {{10, 10}, {59, 81}, {-95, -31}, {0, 0}, {95, -31}, {-59, 81}, {-20, 5}, {0, -100}});
        wr32(ram, PIVOT_PTR, PTS);
        c.gpr[4] = PTS, c.gpr[5] = PTS + 8;
    };
    bios_diff(rom_name(TURN));
    bios_diff(rom_name(CMP), {{"points", points}});
    bios_diff(rom_name(SORT), {{"seven", [&](CPUState& c, uint8_t* ram) {
                                    points(c, ram);
                                    c.gpr[4] = PTS + 8, c.gpr[5] = 7;
                                }}});
    bios_diff(rom_name(HULL), {{"eight", [&](CPUState& c, uint8_t* ram) {
                                    points(c, ram);
                                    c.gpr[5] = 8;
                                }}});
}

}  // namespace
