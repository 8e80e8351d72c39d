// Lighting, colour and matrix commands against hand-derived results.
#include "gte_fixture.h"

// Runs GTE commands on hand-loaded registers and compares MAC, IR, the colour FIFO and FLAG with
// results worked out by hand. The lighting tests share one scene of identity light and colour
// matrices, a small background colour, a grey RGBC and one normal, so each stage reduces to an
// addition or a scaling. The remaining tests load what they need over the plain fixture. Where a
// test runs several commands, the later ones start from the registers the earlier ones left, so
// inputs that a command overwrites are loaded again.
class GteLight : public GteTest {
  protected:
    void SetUp() override {
        GteTest::SetUp();
        identity(C_LLM);
        identity(C_LCM);
        ctc(C_BK + 0, 0x10);
        ctc(C_BK + 1, 0x20);
        ctc(C_BK + 2, 0x30);
        // The negative z survives the blue background, as -0x100 + 0x30 = -0xD0, which gives the
        // tests a channel that must clamp.
        vec(0, 0x800, 0x400, -0x100);
        mtc(D_RGBC, 0x30808080u);
        // Distinct markers in the colour FIFO show which entries a push moves down.
        mtc(20, 0x11);
        mtc(21, 0x22);
        mtc(22, 0x33);
    }
};

TEST_F(GteLight, NormalColourNegativeChannelPushesZero) {
    run(GTE_CMD_NCS | SF);
    // Both matrices are identity, so MAC is the normal plus the background: 0x800 + 0x10 = 0x810.
    EXPECT_EQ(smfc(25), 0x810);
    EXPECT_EQ(smfc(26), 0x420);
    EXPECT_EQ(smfc(27), -0xD0);
    EXPECT_EQ(smfc(11), -0xD0);
    EXPECT_EQ(mfc(20), 0x22u);
    EXPECT_EQ(mfc(21), 0x33u);
    // Each channel is MAC / 16 under the code byte of RGBC: 0x81, 0x42, and -0xD held at 0.
    EXPECT_EQ(mfc(22), 0x30004281u);
    EXPECT_EQ(flag(), GTE_FLAG_COLOR_B);  // colour bits do not raise the summary
}

TEST_F(GteLight, NormalColourColourOutput) {
    run(GTE_CMD_NCCS | SF);
    // NCCS also multiplies by RGBC: (0x80 * 0x810 * 16) >> 12 = 0x408, half of the NCS value
    // because 0x80 stands for one half here.
    EXPECT_EQ(smfc(25), 0x408);
    EXPECT_EQ(smfc(26), 0x210);
    EXPECT_EQ(smfc(27), -0x68);
    EXPECT_EQ(mfc(22), 0x30002140u);
    EXPECT_EQ(flag(), GTE_FLAG_COLOR_B);
    // With lm the light transform's negative IR3 saturates at 0 (its bit does not
    // count for the summary), so the blue channel keeps only the background.
    run(GTE_CMD_NCCS | SF | LM);
    EXPECT_EQ(smfc(11), 0x18);
    EXPECT_EQ(mfc(22), 0x30012140u);
    EXPECT_EQ(flag(), GTE_FLAG_IR3);
}

TEST_F(GteLight, TripleFormsRunEachVertexInOrder) {
    vec(1, 0x100, 0, 0);
    vec(2, 0, 0x100, 0);
    run(GTE_CMD_NCT | SF);
    EXPECT_EQ(mfc(20), 0x30004281u);
    EXPECT_EQ(mfc(21), 0x30030211u);  // (0x110, 0x20, 0x30) / 16
    EXPECT_EQ(mfc(22), 0x30031201u);  // (0x10, 0x120, 0x30) / 16
    // The second and third vertices clamp nothing, so this bit comes from the first: FLAG gathers
    // over the whole command.
    EXPECT_EQ(flag(), GTE_FLAG_COLOR_B);
}

TEST_F(GteLight, LightColourPartialSumOverflowStays) {
    // The background enters as 0x7FFFFFFF << 12, just 0x1000 short of 2^43, and the first product,
    // 0x1000 * 0x1000 = 2^24, carries it over.
    ctc(C_BK, 0x7FFFFFFFu);
    mtc(9, 0x1000);
    mtc(10, 0);
    mtc(11, 0);
    run(GTE_CMD_CC | SF);
    // The wrap after the first partial sum lands near -2^43; the sum is then in range.
    EXPECT_NE(flag() & GTE_FLAG_MAC1_POS, 0u);
    EXPECT_EQ(flag() & GTE_FLAG_MAC1_NEG, 0u);
}

TEST_F(GteTest, DepthCueTowardsFarColour) {
    mtc(D_RGBC, 0x55204080u);
    ctc(C_FC, 0xFF0);
    // An IR0 of 0x800 is one half, so red lands midway between 0x800 and 0xFF0, at 0xBF8, while
    // green and blue halve towards a far colour of 0.
    mtc(D_IR0, 0x800);
    run(GTE_CMD_DPCS | SF);
    EXPECT_EQ(smfc(25), 0xBF8);
    EXPECT_EQ(smfc(26), 0x200);
    EXPECT_EQ(smfc(27), 0x100);
    EXPECT_EQ(mfc(22), 0x551020BFu);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteTest, DepthCueFirstStageIgnoresLm) {
    mtc(D_RGBC, 0x000000FFu);
    // The first stage takes far colour minus colour, -0x10000 - 0xFF0, which is below the IR
    // range. Were lm applied there, the difference would become 0 and MAC1 would stay 0xFF0.
    ctc(C_FC, uint32_t(-0x10000));
    mtc(D_IR0, 0x1000);
    run(GTE_CMD_DPCS | SF | LM);
    EXPECT_EQ(smfc(25), 0xFF0 - 0x8000);  // first stage held at -0x8000, not 0
    EXPECT_EQ(smfc(9), 0);
    EXPECT_NE(flag() & GTE_FLAG_IR1, 0u);
}

TEST_F(GteTest, DpctReadsTheEntriesThePushesMoveDown) {
    mtc(D_RGBC, 0x7E000000u);
    mtc(20, 0x00FF0000u);
    mtc(21, 0);
    mtc(22, 0);
    // With IR0 at 0 each colour passes unchanged, so only the order of reads and pushes shows.
    // Each pass reads the oldest entry: the first takes the blue one, and the next two take the
    // zeros moved down into its place.
    mtc(D_IR0, 0);
    run(GTE_CMD_DPCT | SF);
    EXPECT_EQ(mfc(20), 0x7EFF0000u);
    EXPECT_EQ(mfc(21), 0x7E000000u);
    EXPECT_EQ(mfc(22), 0x7E000000u);
}

TEST_F(GteTest, IntplWithFullIr0GivesFarColour) {
    ctc(C_FC + 0, 0x400);
    ctc(C_FC + 1, 0x500);
    ctc(C_FC + 2, 0x600);
    mtc(9, 0x100);
    mtc(10, 0x200);
    mtc(11, 0x300);
    mtc(D_IR0, 0x1000);
    run(GTE_CMD_INTPL | SF);
    EXPECT_EQ(smfc(25), 0x400);
    EXPECT_EQ(smfc(26), 0x500);
    EXPECT_EQ(smfc(27), 0x600);
    EXPECT_EQ(mfc(22), 0x00605040u);
}

TEST_F(GteTest, MvmvaFarColourDropsTheTranslation) {
    const int16_t rt[9] = {0x1000, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700, 0x800, 0x900};
    matrix(C_RT, rt);
    vec(0, 0x1000, 0x100, 0x200);
    // The result must not depend on the far colour. The largest value comes last because the FLAG
    // checks after the loop see only the final run.
    for (uint32_t fc : {0u, 0x1234u, 0x7FFFFFFFu}) {
        for (int i = 0; i < 3; ++i) ctc(C_FC + i, fc);
        run(mvmva_cmd(0, 0, 2, SF));
        // Only the second and third matrix columns count: (0x20000 + 0x60000) >> 12 = 0x80.
        EXPECT_EQ(smfc(25), (0x200 * 0x100 + 0x300 * 0x200) >> 12);
        EXPECT_EQ(smfc(26), (0x500 * 0x100 + 0x600 * 0x200) >> 12);
        EXPECT_EQ(smfc(27), (0x800 * 0x100 + 0x900 * 0x200) >> 12);
    }
    // The dropped first step still reports its overflow and IR saturation.
    EXPECT_EQ(flag() & (GTE_FLAG_MAC1_POS | GTE_FLAG_IR1), GTE_FLAG_MAC1_POS | GTE_FLAG_IR1);
    EXPECT_NE(flag() & GTE_FLAG_SUMMARY, 0u);
    // The ordinary translations do reach the result.
    ctc(C_TR, 0x10);
    run(mvmva_cmd(0, 0, 0, SF));
    EXPECT_EQ(smfc(25), 0x10 + 0x1000 + ((0x200 * 0x100 + 0x300 * 0x200) >> 12));
    run(mvmva_cmd(0, 0, 3, SF));
    EXPECT_EQ(smfc(25), 0x1000 + ((0x200 * 0x100 + 0x300 * 0x200) >> 12));
}

TEST_F(GteTest, MvmvaSelectorThreeMatrixAndIrVector) {
    const int16_t rt[9] = {0, 0, 0x111, 0, 0x222, 0, 0, 0, 0};
    matrix(C_RT, rt);
    // With matrix selector 3 the first row is -(R << 4), R << 4, IR0, here -0x100, 0x100, 0x333.
    // The second row repeats RT13 and the third repeats RT22, which is why they multiply the IR
    // sum 0x6000.
    mtc(D_RGBC, 0x10);
    mtc(D_IR0, 0x333);
    mtc(9, 0x1000);
    mtc(10, 0x2000);
    mtc(11, 0x3000);
    run(mvmva_cmd(3, 3, 3, SF));
    EXPECT_EQ(smfc(25), (-0x100 * 0x1000 + 0x100 * 0x2000 + 0x333 * 0x3000) >> 12);
    EXPECT_EQ(smfc(26), (0x111 * 0x6000) >> 12);
    EXPECT_EQ(smfc(27), (0x222 * 0x6000) >> 12);
    // A chained MVMVA with v = 3 reads the previous command's IR results.
    identity(C_RT);
    // Saved first, because the next command writes its own results over IR1..3.
    const int32_t ir1 = smfc(9), ir2 = smfc(10), ir3 = smfc(11);
    run(mvmva_cmd(0, 3, 3, SF));
    EXPECT_EQ(smfc(25), ir1);
    EXPECT_EQ(smfc(26), ir2);
    EXPECT_EQ(smfc(27), ir3);
}

TEST_F(GteTest, OuterProductSquareAndInterpolations) {
    identity(C_RT);
    mtc(9, 0x1000);
    mtc(10, 0);
    mtc(11, 0);
    // OP crosses the matrix diagonal (1.0, 1.0, 1.0) with IR (1.0, 0, 0), giving (0, 1.0, -1.0).
    run(GTE_CMD_OP | SF);
    EXPECT_EQ(smfc(25), 0);
    EXPECT_EQ(smfc(26), 0x1000);
    EXPECT_EQ(smfc(27), -0x1000);
    EXPECT_EQ(smfc(11), -0x1000);
    EXPECT_EQ(flag(), 0u);

    mtc(9, uint32_t(-0x300));
    mtc(10, 0x7FFF);
    mtc(11, 2);
    // Without SF the squares are not shifted, so 0x90000 and 0x3FFF0001 fit MAC but saturate IR1
    // and IR2.
    run(GTE_CMD_SQR);
    EXPECT_EQ(smfc(25), 0x90000);
    EXPECT_EQ(smfc(26), 0x7FFF * 0x7FFF);
    EXPECT_EQ(smfc(11), 4);
    EXPECT_EQ(flag(), GTE_FLAG_SUMMARY | GTE_FLAG_IR1 | GTE_FLAG_IR2);

    // GPL adds to the MAC registers, so they are loaded first: 0x100 + (0x800 * 0x1000 >> 12) =
    // 0x900.
    mtc(24 + 1, 0x100);
    mtc(24 + 2, 0x200);
    mtc(24 + 3, 0x300);
    mtc(D_IR0, 0x800);
    mtc(9, 0x1000);
    mtc(10, 0x1000);
    mtc(11, uint32_t(-0x1000));
    run(GTE_CMD_GPL | SF);
    EXPECT_EQ(smfc(25), 0x900);
    EXPECT_EQ(smfc(26), 0xA00);
    EXPECT_EQ(smfc(27), -0x500);
    EXPECT_EQ(mfc(22), 0x0000A090u);
    EXPECT_EQ(flag(), GTE_FLAG_COLOR_B);

    mtc(9, 0x1000);
    mtc(10, 0x400);
    mtc(11, 0x200);
    // GPF starts from zero; the MAC values left by GPL must not leak into the result.
    run(GTE_CMD_GPF | SF);
    EXPECT_EQ(smfc(25), 0x800);
    EXPECT_EQ(smfc(26), 0x200);
    EXPECT_EQ(smfc(27), 0x100);
    EXPECT_EQ(mfc(22), 0x00102080u);
}

TEST_F(GteTest, UndefinedCommandClearsFlagOnly) {
    mtc(9, 0x123);
    mtc(25, 0x456);
    ctc(C_FLAG, 0x7FFFFFFF);
    const uint64_t before = gte_unknown_command_count();
    CPUState expect = cpu;
    expect.gte_ctrl[C_FLAG] = 0;
    // The last word has high bits set but its low six bits are 0, so it must be treated like the
    // first.
    for (uint32_t cmd : {0x00u, 0x02u, 0x3Cu, 0x1FFFFC0u}) {
        run(cmd);
        EXPECT_EQ(0, std::memcmp(expect.gte_data, cpu.gte_data, sizeof cpu.gte_data)) << cmd;
        EXPECT_EQ(0, std::memcmp(expect.gte_ctrl, cpu.gte_ctrl, sizeof cpu.gte_ctrl)) << cmd;
    }
    EXPECT_EQ(gte_unknown_command_count(), before + 4);
}

TEST_F(GteTest, ExecuteChargesTheCommandLatency) {
    gte_execute(&cpu, GTE_CMD_RTPT);
    EXPECT_EQ(cpu.gte_ready, psx_get_cycle_count() + psx_gte_cmd_latency(GTE_CMD_RTPT));
    EXPECT_EQ(psx_gte_cmd_latency(GTE_CMD_RTPT), 22u);
}

TEST(GtePacket, AcceptsOnlyItsSixCommands) {
    GTEState s{};
    s.sxy[1] = 10;
    // The points (0, 0), (10, 0) and (0, 10) span a doubled area of 100.
    s.sxy[2] = 10u << 16;
    EXPECT_TRUE(psx_hle_gte_packet_command(s, GTE_CMD_NCLIP));
    EXPECT_EQ(s.mac[0], 100);
    const GTEState before = s;
    EXPECT_FALSE(psx_hle_gte_packet_command(s, GTE_CMD_RTPS));
    EXPECT_FALSE(psx_hle_gte_packet_command(s, 0));
    // A refused command must leave the whole state alone, including the MAC0 of the accepted
    // NCLIP.
    EXPECT_EQ(0, std::memcmp(&before, &s, sizeof s));
}

TEST_F(GteLight, DepthCuedNormalColourMovesToFarColourByIr0) {
    mtc(D_IR0, 0);  // no depth cue: the same as NCCS
    run(GTE_CMD_NCDS | SF);
    EXPECT_EQ(mfc(22), 0x30002140u);
    EXPECT_EQ(smfc(25), 0x408);
    mtc(D_IR0, 0x1000);  // full depth cue: the far colour, black here
    run(GTE_CMD_NCDS | SF);
    EXPECT_EQ(mfc(22), 0x30000000u);
    EXPECT_EQ(smfc(25), 0);
    EXPECT_EQ(smfc(27), 0);
    // CC and CDP start from the current IR1..3 instead of a normal.
    mtc(9, 0x800);
    mtc(10, 0x400);
    mtc(11, 0);
    run(GTE_CMD_CC | SF);
    EXPECT_EQ(smfc(25), (0x80 * 0x810 * 16) >> 12);
    // CC left its own results in IR1..3, so the inputs are loaded again.
    mtc(9, 0x800);
    mtc(10, 0x400);
    mtc(11, 0);
    // IR0 still holds the full depth cue from above, which would turn CDP's result black.
    mtc(D_IR0, 0);
    run(GTE_CMD_CDP | SF);
    EXPECT_EQ(smfc(25), (0x80 * 0x810 * 16) >> 12);
    EXPECT_EQ(mfc(22), 0x30012140u);
}
