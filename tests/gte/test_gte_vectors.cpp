// Command vectors worked out by hand from the command formulas, one row per
// case: control and data registers written through CTC2/MTC2 into a zeroed
// context, one command, then data registers and FLAG read back through MFC2/CFC2.
#include <utility>
#include <vector>

#include "gte_fixture.h"

namespace {

using Regs = std::vector<std::pair<uint32_t, uint32_t>>;

// Regs is a list of pairs, so a row's writes happen in the order listed. A register named in
// neither ctrl nor data is 0 when the command runs, and a row may depend on that: the intpl row
// gives no far colour and needs 21 to 23 at 0 for IR1 0x100 with IR0 0x800 to blend down to 0x80.
struct Vector {
    const char* what;
    // Matrices take five control words with two 16-bit elements each, low half first, and 0x1000
    // is 1.0. The run 0x1000, 0, 0x1000, 0, 0x1000 is therefore an identity, at 0 for rotation, 8
    // for light and 16 for light colour.
    Regs ctrl, data;
    // The whole command word, with SF (shift the sums right by 12) and LM (hold negative IRs at 0)
    // already merged in.
    uint32_t cmd;
    // Values are in read-back form: a negative IR is sign-extended to 32 bits (-16 is 0xFFFFFFF0),
    // while SZ and OTZ are zero-extended. Registers left out of the list are not checked.
    Regs expect;  // data register, value read back
    // The full FLAG word, summary included. Bit 31 follows bits 30-23 and 18-13 only, so 0x300000
    // stands without it while 0x80980000 has it because of bit 23.
    uint32_t flag;
};

// The first row shows how a row is worked out: H and SZ3 are both 0x100, so the quotient is 1.0. X
// is -100, but lm holds IR1 at 0, leaving SX2 at OFX, 160 (0xA0). Y is 50 + 120 = 170 (0xAA),
// which gives 0xAA00A0. In the avsz4 row, 0x7FFF * 0x3FFFC = 0x1FFFA0004 loses its top bit in
// MAC0, and OTZ caps at 0xFFFF. The far colour mvmva row drops column 1 from the result, yet that
// column's sum still saturates IR1 and sets bit 24.
const Vector kVectors[] = {
    {"rtps lm holds a negative IR1 at 0; X is then OFX alone",
     {{0, 0x1000}, {1, 0}, {2, 0x1000}, {3, 0}, {4, 0x1000}, {26, 0x100}, {7, 0x100}, {24, 0xA00000}, {25, 0x780000}},
     {{0, 0x32FF9C}},
     GTE_CMD_RTPS | SF | LM,
     {{25, 0xFFFFFF9C}, {9, 0}, {26, 0x32}, {10, 0x32}, {27, 0x100}, {19, 0x100}, {14, 0xAA00A0}, {15, 0xAA00A0}, {24, 0}, {8, 0}},
     0x81000000},
    {"rtps sf=0: IR3 held at 0 by lm sets no bit when MAC3>>12 fits; SZ3<0 and divide overflow",
     {{0, 0x1000}, {1, 0}, {2, 0x1000}, {3, 0}, {4, 0x1000}, {26, 0x100}, {7, 0xFFFFFFFF}, {27, 0x100}},
     {},
     GTE_CMD_RTPS | LM,
     {{27, 0xFFFFF000}, {11, 0}, {19, 0}, {24, 0x1FFFF00}, {8, 0x1000}, {14, 0}},
     0x80061000},
    {"rtps sf=0: MAC3>>12 beyond 16 bits sets the IR3 bit and saturates SZ3; the Z FIFO moves",
     {{0, 0x1000}, {1, 0}, {2, 0x1000}, {3, 0}, {4, 0x1000}, {26, 0x100}, {7, 0x10000}, {28, 0x1234}},
     {{16, 1}, {17, 2}, {18, 3}, {19, 4}},
     GTE_CMD_RTPS,
     {{27, 0x10000000}, {11, 0x7FFF}, {16, 2}, {17, 3}, {18, 4}, {19, 0xFFFF}, {24, 0x1234}, {8, 1}},
     0x80440000},
    {"rtps SX2 0x3FF and SY2 -0x400 sit on the limits unflagged",
     {{0, 0x1000}, {1, 0}, {2, 0x1000}, {3, 0}, {4, 0x1000}, {26, 0x100}, {7, 0x100}},
     {{0, 0xFC0003FF}},
     GTE_CMD_RTPS | SF,
     {{14, 0xFC0003FF}, {24, 0}, {8, 0}},
     0},
    {"rtps SX2 0x400 and SY2 -0x401 saturate with bits 14 and 13",
     {{0, 0x1000}, {1, 0}, {2, 0x1000}, {3, 0}, {4, 0x1000}, {26, 0x100}, {7, 0x100}},
     {{0, 0xFBFF0400}},
     GTE_CMD_RTPS | SF,
     {{14, 0xFC0003FF}},
     0x80006000},
    {"rtps negative depth cue: IR0 held at 0, bit 12 alone (no summary)",
     {{0, 0x1000}, {1, 0}, {2, 0x1000}, {3, 0}, {4, 0x1000}, {26, 0x100}, {7, 0x100}, {27, 0xFFFF}},
     {},
     GTE_CMD_RTPS | SF,
     {{24, 0xFFFF0000}, {8, 0}},
     0x1000},
    {"rtps depth cue beyond 32 bits: MAC0 wraps with bit 16, IR0 held at 0x1000",
     {{26, 0}, {27, 0x7FFF}, {28, 0x7FFFFFFF}},
     {},
     GTE_CMD_RTPS | SF,
     {{24, 0x7FFD8000}, {8, 0x1000}, {19, 0}},
     0x80031000},
    {"rtpt pushes three screen points and three depths in order",
     {{0, 0x1000}, {1, 0}, {2, 0x1000}, {3, 0}, {4, 0x1000}, {26, 0x100}, {24, 0xA00000}, {25, 0x780000}},
     {{0, 0x10}, {1, 0x100}, {2, 0x200000}, {3, 0x200}, {4, 0xFFC0}, {5, 0x400}},
     GTE_CMD_RTPT | SF,
     {{12, 0x7800B0}, {13, 0x8800A0}, {14, 0x780090}, {17, 0x100}, {18, 0x200}, {19, 0x400}},
     0},
    {"avsz4 beyond 32 bits: OTZ saturates, MAC0 keeps the low word",
     {{30, 0x7FFF}},
     {{16, 0xFFFF}, {17, 0xFFFF}, {18, 0xFFFF}, {19, 0xFFFF}},
     GTE_CMD_AVSZ4,
     {{24, 0xFFFA0004}, {7, 0xFFFF}},
     0x80050000},
    {"gpf colour FIFO: code byte from RGBC, red and green saturate (bits 21, 20 raise no summary)",
     {},
     {{6, 0xAB000000}, {8, 0x1000}, {9, 0x1000}, {10, 0xFFFFFFF0}, {11, 0xFF0}},
     GTE_CMD_GPF | SF,
     {{25, 0x1000}, {26, 0xFFFFFFF0}, {27, 0xFF0}, {22, 0xABFF00FF}},
     0x300000},
    {"ncct runs V0, V1, V2, each ending with its push",
     {{8, 0x1000}, {9, 0}, {10, 0x1000}, {11, 0}, {12, 0x1000}, {16, 0x1000}, {17, 0}, {18, 0x1000}, {19, 0}, {20, 0x1000}},
     {{0, 0x1000}, {1, 0}, {2, 0x8000000}, {3, 0}, {4, 0}, {5, 0x400}, {6, 0xCC808080}},
     GTE_CMD_NCCT | SF,
     {{20, 0xCC000080}, {21, 0xCC004000}, {22, 0xCC200000}, {25, 0}, {26, 0}, {27, 0x200}, {11, 0x200}},
     0},
    {"ncdt with IR0 = 0 gives the ncct colours",
     {{8, 0x1000}, {9, 0}, {10, 0x1000}, {11, 0}, {12, 0x1000}, {16, 0x1000}, {17, 0}, {18, 0x1000}, {19, 0}, {20, 0x1000}},
     {{0, 0x1000}, {1, 0}, {2, 0x8000000}, {3, 0}, {4, 0}, {5, 0x400}, {6, 0xCC808080}, {8, 0}},
     GTE_CMD_NCDT | SF,
     {{20, 0xCC000080}, {21, 0xCC004000}, {22, 0xCC200000}, {27, 0x200}},
     0},
    {"nct pushes the light colour itself",
     {{8, 0x1000}, {9, 0}, {10, 0x1000}, {11, 0}, {12, 0x1000}, {16, 0x1000}, {17, 0}, {18, 0x1000}, {19, 0}, {20, 0x1000}, {13, 0x10}},
     {{0, 0x1000}, {1, 0}, {2, 0x8000000}, {3, 0}, {4, 0}, {5, 0x400}, {6, 0xCC808080}},
     GTE_CMD_NCT | SF,
     {{20, 0xCC0000FF}, {21, 0xCC008001}, {22, 0xCC400001}, {25, 0x10}},
     0x200000},
    {"intpl with lm: the second stage holds a negative IR at 0",
     {},
     {{8, 0x800}, {9, 0x100}, {10, 0xFFFFFF00}, {11, 0x7FFF}, {6, 0x5A000000}},
     GTE_CMD_INTPL | SF | LM,
     {{25, 0x80}, {26, 0xFFFFFF80}, {27, 0x3FFF}, {9, 0x80}, {10, 0}, {11, 0x3FFF}, {22, 0x5AFF0008}},
     0x80980000},
    {"gpl with sf clear adds IR0 x IR to the held MAC",
     {},
     {{8, 2}, {9, 0x10}, {10, 0x10}, {11, 0xFFFFFFE0}, {25, 0x100}, {26, 0xFFFFFF00}, {27, 0x10}},
     GTE_CMD_GPL,
     {{25, 0x120}, {26, 0xFFFFFF20}, {27, 0xFFFFFFD0}, {22, 0x12}},
     0x180000},
    {"mvmva light matrix, V1, background colour, lm, sf clear",
     {{8, 1}, {9, 0}, {10, 1}, {11, 0}, {12, 0xFFFFFFFF}, {13, 1}, {14, 0xFFFFFFFF}, {15, 0}},
     {{2, 0x30002}, {3, 4}},
     mvmva_cmd(1, 1, 1, LM),
     {{25, 0x1002}, {26, 0xFFFFF003}, {27, 0xFFFFFFFC}, {9, 0x1002}, {10, 0}, {11, 0}},
     0x80C00000},
    {"mvmva light colour matrix, V2, translation, sf",
     {{16, 0x2000}, {17, 0}, {18, 0x1000}, {19, 0}, {20, 0xFFFFF000}, {5, 1}, {6, 2}, {7, 3}},
     {{4, 0x2000100}, {5, 0x300}},
     mvmva_cmd(2, 2, 0, SF),
     {{25, 0x201}, {26, 0x202}, {27, 0xFFFFFD03}},
     0},
    {"mvmva far colour: the result keeps only columns 2 and 3",
     {{0, 0x1000}, {1, 0}, {2, 0x1000}, {3, 0}, {4, 0x1000}, {21, 0x10000}, {22, 0}, {23, 0}},
     {{0, 0x2000100}, {1, 0x300}},
     mvmva_cmd(0, 0, 2, SF),
     {{25, 0}, {26, 0x200}, {27, 0x300}},
     0x81000000},
    {"mvmva selector 3 with R = 0x10: row 1 is (-0x100, 0x100, IR0)",
     {{0, 0}, {1, 0x111}, {2, 0x222}, {3, 0}, {4, 0}},
     {{6, 0x10}, {8, 0x40}, {0, 0x20001}, {1, 3}},
     mvmva_cmd(3, 0, 3, 0),
     {{25, 0x1C0}, {26, 0x666}, {27, 0xCCC}},
     0},
    {"op with lm holds negative products at 0",
     {{0, 0x1000}, {1, 0}, {2, 0x1000}, {3, 0}, {4, 0x1000}},
     {{9, 0x100}, {10, 0x200}, {11, 0x400}},
     GTE_CMD_OP | SF | LM,
     {{25, 0x200}, {26, 0xFFFFFD00}, {27, 0x100}, {9, 0x200}, {10, 0}, {11, 0x100}},
     0x80800000},
    {"cc multiplies the light colour by RGBC",
     {{16, 0x1000}, {17, 0}, {18, 0x1000}, {19, 0}, {20, 0x1000}, {13, 0x100}},
     {{6, 0x10040FF}, {9, 0x1F00}, {10, 0x200}, {11, 0}},
     GTE_CMD_CC | SF,
     {{25, 0x1FE0}, {26, 0x80}, {27, 0}, {22, 0x10008FF}},
     0x200000},
    {"dpcs with sf clear: MAC keeps the unshifted sums",
     {{21, 0x10}, {22, 0}, {23, 0}},
     {{6, 1}, {8, 0}},
     GTE_CMD_DPCS,
     {{25, 0x10000}, {26, 0}, {27, 0}, {9, 0x7FFF}, {22, 0xFF}},
     0x81200000},
    {"sqr of the largest IR saturates with bits 24 to 22",
     {},
     {{9, 0x7FFF}, {10, 0xFFFF8000}, {11, 0x100}},
     GTE_CMD_SQR,
     {{25, 0x3FFF0001}, {26, 0x40000000}, {27, 0x10000}, {9, 0x7FFF}, {10, 0x7FFF}, {11, 0x7FFF}},
     0x81C00000},
};

}  // namespace

// Rows are independent of each other, so they can be added, removed or reordered freely.
TEST_F(GteTest, HandWorkedCommandVectors) {
    for (const Vector& v : kVectors) {
        // Clears what the previous row left in the FIFOs, the MACs and the control registers;
        // without it, unlisted registers would carry over and change the sums.
        cpu = CPUState{};
        for (const auto& [r, x] : v.ctrl) ctc(r, x);
        // Writes to 16 to 19 set the depth slots directly, without a push. List order would matter
        // for a row that wrote 15, which pushes, or 28, which overwrites the three IRs.
        for (const auto& [r, x] : v.data) mtc(r, x);
        // FLAG starts afresh with the command, then gathers bits over all its vertices. In the nct
        // row only V0's red overflows (0x1010 >> 4 = 0x101, capped at 0xFF), and bit 21 is still
        // set after V1 and V2.
        run(v.cmd);
        // EXPECT rather than ASSERT lets one run report each wrong register of a row, and the
        // remaining rows still run.
        for (const auto& [r, x] : v.expect) EXPECT_EQ(mfc(r), x) << v.what << ": data " << r;
        // Comparing the word exactly makes a bit that should have stayed clear fail the row, just
        // as a missing one does.
        EXPECT_EQ(flag(), v.flag) << v.what;
    }
}
