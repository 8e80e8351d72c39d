// Register moves: read-back quirks, FIFO pushes, FLAG summary, canonical form.
#include "gte_fixture.h"

using namespace PSXVantro::GTE;

TEST_F(GteTest, LeadingCountOfLzcs) {
    struct Case {
        uint32_t lzcs, lzcr;
    };
    const Case cases[] = {{0, 32},           {0xFFFFFFFFu, 32}, {1, 31},           {0x40000000u, 1},
                          {0xFFFFFFFEu, 31}, {0x80000000u, 1},  {0x0000FFFFu, 16}, {0xFFFF0000u, 16}};
    for (const Case& c : cases) {
        mtc(D_LZCS, c.lzcs);
        EXPECT_EQ(mfc(D_LZCR), c.lzcr) << std::hex << c.lzcs;
        EXPECT_EQ(mfc(D_LZCS), c.lzcs);
        EXPECT_EQ(gte_lzcr_of(c.lzcs), c.lzcr);
    }
    // A write to LZCR itself is ignored and the count recomputed.
    mtc(D_LZCS, 1);
    mtc(D_LZCR, 5);
    EXPECT_EQ(mfc(D_LZCR), 31u);
    EXPECT_EQ(cpu.gte_data[D_LZCR], 31u);
}

TEST_F(GteTest, IrgbAndOrgbPackAndUnpack) {
    mtc(D_IRGB, 0x7FFF);
    EXPECT_EQ(smfc(9), 0xF80);
    EXPECT_EQ(smfc(10), 0xF80);
    EXPECT_EQ(smfc(11), 0xF80);
    EXPECT_EQ(mfc(D_IRGB), 0x7FFFu);
    EXPECT_EQ(mfc(D_ORGB), 0x7FFFu);
    // Later reads compute anew from the IRs; negatives give 0, large values cap at 31.
    mtc(9, 0);
    mtc(10, 0xFFFF8000u);
    mtc(11, 0x7FFF);
    EXPECT_EQ(mfc(D_IRGB), 0x7C00u);
    EXPECT_EQ(mfc(D_ORGB), 0x7C00u);
    EXPECT_EQ(cpu.gte_data[D_IRGB], 0x7C00u);  // IR writes refresh the stored words too
    // A write to ORGB is ignored, but the stored words are computed anew.
    cpu.gte_data[D_ORGB] = 0x1234;
    mtc(D_ORGB, 0x5555);
    EXPECT_EQ(cpu.gte_data[D_ORGB], 0x7C00u);
    // Fields of an IRGB write: red bits 0-4, green 5-9, blue 10-14; bit 15 dropped.
    mtc(D_IRGB, 0x8000u | (3u << 10) | (2u << 5) | 1u);
    EXPECT_EQ(smfc(9), 1 << 7);
    EXPECT_EQ(smfc(10), 2 << 7);
    EXPECT_EQ(smfc(11), 3 << 7);
    EXPECT_EQ(mfc(D_IRGB), (3u << 10) | (2u << 5) | 1u);
}

TEST_F(GteTest, ScreenFifoPushesOnlyThroughSxyp) {
    mtc(12, 1);
    mtc(13, 2);
    mtc(D_SXY2, 3);
    EXPECT_EQ(mfc(12), 1u);
    EXPECT_EQ(mfc(13), 2u);
    EXPECT_EQ(mfc(D_SXYP), 3u);
    mtc(D_SXYP, 4);
    EXPECT_EQ(mfc(12), 2u);
    EXPECT_EQ(mfc(13), 3u);
    EXPECT_EQ(mfc(D_SXY2), 4u);
    EXPECT_EQ(mfc(D_SXYP), 4u);
    // A stale word 15 in the context is never read back: SXYP mirrors SXY2.
    cpu.gte_data[D_SXYP] = 0xDEAD;
    EXPECT_EQ(mfc(D_SXYP), 4u);
}

TEST_F(GteTest, SixteenBitDataRegistersExtend) {
    struct Case {
        uint32_t reg, written, read;
    };
    const Case cases[] = {
        {1, 0x00018000u, 0xFFFF8000u}, {3, 0xABCD7FFFu, 0x7FFFu},          {5, 0x0000FFFFu, 0xFFFFFFFFu},
        {8, 0x1234F000u, 0xFFFFF000u}, {9, 0x00008001u, 0xFFFF8001u},      {11, 0x7FFF0010u, 0x10u},
        {D_OTZ, 0xFFFF1234u, 0x1234u}, {16, 0xFFFFFFFFu, 0xFFFFu},         {19, 0x00018000u, 0x8000u},
        {0, 0xFFFF8000u, 0xFFFF8000u}, {D_RGBC, 0x11223344u, 0x11223344u}, {23, 0xCAFEBABEu, 0xCAFEBABEu},
    };
    for (const Case& c : cases) {
        mtc(c.reg, c.written);
        EXPECT_EQ(mfc(c.reg), c.read) << "data " << c.reg;
        EXPECT_EQ(cpu.gte_data[c.reg], c.read) << "stored data " << c.reg;
    }
}

TEST_F(GteTest, FlagWriteKeepsWritableBitsAndSummary) {
    struct Case {
        uint32_t written, stored;
    };
    const Case cases[] = {{0x80000000u, 0},           {0x00000FFFu, 0},           {0x00001000u, 0x00001000u},
                          {0x00002000u, 0x80002000u}, {0x00400000u, 0x00400000u}, {0x00800000u, 0x80800000u},
                          {0x00780000u, 0x00780000u}, {0x7FFFFFFFu, 0xFFFFF000u}};
    for (const Case& c : cases) {
        ctc(C_FLAG, c.written);
        EXPECT_EQ(cfc(C_FLAG), c.stored) << std::hex << c.written;
    }
}

TEST_F(GteTest, SixteenBitControlRegistersReadSignExtended) {
    ctc(C_H, 0x8000);
    EXPECT_EQ(cfc(C_H), 0xFFFF8000u);
    for (uint32_t r : {4u, 12u, 20u, 27u, 29u, 30u}) {
        ctc(r, 0x1234F00Du);
        EXPECT_EQ(cfc(r), 0xFFFFF00Du) << "ctrl " << r;
    }
    for (uint32_t r : {0u, 5u, 13u, 21u, 24u, 28u}) {
        ctc(r, 0x1234F00Du);
        EXPECT_EQ(cfc(r), 0x1234F00Du) << "ctrl " << r;
    }
    // A raw, non-canonical word still reads back in canonical form.
    cpu.gte_ctrl[C_DQA] = 0x00009000u;
    EXPECT_EQ(cfc(C_DQA), 0xFFFF9000u);
}

TEST_F(GteTest, HighHIsStillUnsignedForTheDivide) {
    ctc(C_H, 0x8000);
    identity(C_RT);
    ctc(C_TR + 2, 0x8000);  // SZ3 = 0x8000
    ctc(C_DQA, 1);
    vec(0, 0, 0, 0);
    run(GTE_CMD_RTPS | SF);
    EXPECT_EQ(mfc(19), 0x8000u);
    EXPECT_EQ(smfc(D_MAC0), 0x10000);  // q = H / SZ3 = 1.0
    EXPECT_EQ(flag() & GTE_FLAG_DIVIDE, 0u);
    EXPECT_EQ(cfc(C_H), 0xFFFF8000u);
}

TEST_F(GteTest, RegisterNumbersAbove31AreIgnored) {
    const CPUState before = cpu;
    mtc(32, 0x1234);
    ctc(40, 0x1234);
    EXPECT_EQ(mfc(32), 0u);
    EXPECT_EQ(cfc(255), 0u);
    EXPECT_EQ(0, std::memcmp(before.gte_data, cpu.gte_data, sizeof cpu.gte_data));
    EXPECT_EQ(0, std::memcmp(before.gte_ctrl, cpu.gte_ctrl, sizeof cpu.gte_ctrl));
}

TEST_F(GteTest, ImportedSummaryBitIsRecomputed) {
    cpu.gte_ctrl[C_FLAG] = 0x80000000u;  // as a raw state image could hold it
    run(GTE_CMD_SQR | SF);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteTest, CanonicalizeRewritesDerivedWords) {
    cpu.gte_data[1] = 0x00018000u;
    cpu.gte_data[D_OTZ] = 0xFFFF0001u;
    cpu.gte_data[9] = 0x00000F80u;
    cpu.gte_data[D_SXY2] = 0x00050006u;
    cpu.gte_data[D_SXYP] = 0;
    cpu.gte_data[D_LZCS] = 1;
    cpu.gte_data[D_LZCR] = 0;
    cpu.gte_ctrl[C_H] = 0x00009000u;
    gte_canonicalize_cpu_state(&cpu);
    EXPECT_EQ(cpu.gte_data[1], 0xFFFF8000u);
    EXPECT_EQ(cpu.gte_data[D_OTZ], 1u);
    EXPECT_EQ(cpu.gte_data[D_IRGB], 31u);
    EXPECT_EQ(cpu.gte_data[D_ORGB], 31u);
    EXPECT_EQ(cpu.gte_data[D_SXYP], 0x00050006u);
    EXPECT_EQ(cpu.gte_data[D_LZCR], 31u);
    EXPECT_EQ(cpu.gte_ctrl[C_H], 0xFFFF9000u);
}

TEST_F(GteTest, RecordMovesMatchContextMoves) {
    // Moves on a decoded record follow the same map as the context moves.
    for (uint32_t r = 0; r < 32; ++r) {
        mtc(r, 0x9ABC8000u + r * 0x01010101u);
        ctc(r, 0x8765F000u + r * 0x01010101u);
    }
    GTEState s{};
    psx_hle_gte_packet_load(s, cpu);
    for (uint8_t r = 0; r < 32; ++r) {
        EXPECT_EQ(gte_mfc2(&s, r), mfc(r)) << "data " << int(r);
        // The record holds FLAG without its summary bit; commands compute it anew.
        if (r != C_FLAG) EXPECT_EQ(gte_cfc2(&s, r), cfc(r)) << "ctrl " << int(r);
    }
    EXPECT_EQ(gte_mfc2(&s, 40), 0u);
    GTEState t{};
    for (uint8_t r = 0; r < 32; ++r) {
        // SXYP pushes and IRGB requantises, so those are left to the writes above.
        if (r != D_SXYP && r != D_IRGB) gte_mtc2(&t, r, mfc(r));
        gte_ctc2(&t, r, cfc(r));
    }
    CPUState other{};
    psx_hle_gte_packet_store(other, t);
    CPUState canon = cpu;
    psx_hle_gte_packet_store(canon, s);
    EXPECT_EQ(0, std::memcmp(other.gte_data, canon.gte_data, sizeof canon.gte_data));
    EXPECT_EQ(0, std::memcmp(other.gte_ctrl, canon.gte_ctrl, 31 * sizeof(uint32_t)));
}

// Each move or command leaves the context words in canonical form (what
// digests, state images and the shadow comparison see), and a register whose
// value derives from the one just written reads back the new value.
TEST_F(GteTest, MovesKeepTheContextCanonical) {
    enum Kind { DATA, CTRL, CMD };
    struct Step {
        Kind kind;
        uint32_t reg, value;
        uint32_t read, expect;  // data register read after the step (ctrl for CTRL)
    };
    const Step steps[] = {
        {DATA, 9, 0x00000F80u, D_IRGB, 31},
        {DATA, 10, 0x00007FFFu, D_ORGB, 31 | (31 << 5)},
        {DATA, 11, 0xFFFF8000u, D_IRGB, 31 | (31 << 5)},
        {DATA, D_IRGB, 0x7C00u, 11, 0xF80},
        {DATA, D_IRGB, 0x7C00u, 9, 0},
        {DATA, D_SXY2, 0x00050006u, D_SXYP, 0x00050006u},
        {DATA, D_SXYP, 0x00070008u, 13, 0x00050006u},
        {DATA, D_SXYP, 0x00090001u, D_SXY2, 0x00090001u},
        {DATA, D_LZCS, 0xFFFF0000u, D_LZCR, 16},
        {DATA, D_LZCR, 3, D_LZCR, 16},
        {DATA, 1, 0x00018000u, 1, 0xFFFF8000u},
        {DATA, D_OTZ, 0xFFFF0001u, D_OTZ, 1},
        {DATA, 17, 0x12348000u, 17, 0x8000u},
        {DATA, D_ORGB, 0x1234u, D_ORGB, 0x7C00u},
        {CTRL, C_H, 0x00009000u, C_H, 0xFFFF9000u},
        {CTRL, C_ZSF3, 0x00010055u, C_ZSF3, 0x55u},
        {CTRL, C_FLAG, 0x00001000u, C_FLAG, 0x00001000u},
        {CMD, GTE_CMD_NCLIP, 0, D_IRGB, 0x7C00u},
        {CMD, GTE_CMD_AVSZ3, 0, D_OTZ, (0x8000u * 0x55u) >> 12},
        {CMD, GTE_CMD_RTPT | SF, 0, D_SXYP, 0},  // every depth 0: the FIFO is re-read below
    };
    for (const Step& s : steps) {
        if (s.kind == DATA) mtc(s.reg, s.value);
        else if (s.kind == CTRL) ctc(s.reg, s.value);
        else run(s.reg);
        CPUState canon = cpu;
        gte_canonicalize_cpu_state(&canon);
        ASSERT_EQ(0, std::memcmp(canon.gte_data, cpu.gte_data, sizeof cpu.gte_data)) << s.kind << " " << s.reg;
        ASSERT_EQ(0, std::memcmp(canon.gte_ctrl, cpu.gte_ctrl, sizeof cpu.gte_ctrl)) << s.kind << " " << s.reg;
        if (s.kind == CTRL) {
            EXPECT_EQ(cfc(s.read), s.expect) << "ctrl " << s.reg;
            EXPECT_EQ(cpu.gte_ctrl[s.read], s.expect) << "stored ctrl " << s.reg;
        } else if (s.reg != (GTE_CMD_RTPT | SF)) {
            EXPECT_EQ(mfc(s.read), s.expect) << s.kind << " " << s.reg << " then " << s.read;
            EXPECT_EQ(cpu.gte_data[s.read], s.expect) << "stored " << s.read;
        }
    }
    EXPECT_EQ(mfc(D_SXYP), mfc(D_SXY2));
}

TEST_F(GteTest, FirstMoveOfAZeroedContextStoresTheLeadingCount) {
    for (const bool ctrl : {false, true}) {
        cpu = CPUState{};
        if (ctrl) ctc(C_OFX, 1);
        else mtc(D_RGBC, 1);
        EXPECT_EQ(cpu.gte_data[D_LZCR], 32u) << ctrl;
    }
    // The vector moves go their own short way.
    for (const uint32_t reg : {0u, 1u, 4u, 5u}) {
        cpu = CPUState{};
        mtc(reg, 0xFFFF8000u);
        EXPECT_EQ(cpu.gte_data[D_LZCR], 32u) << "data " << reg;
    }
}

// The depth and normal-clip commands on the context give the words a full
// decode of the record, the command and a full write-back give.
TEST_F(GteTest, DepthAndClipMatchTheFullRecord) {
    struct Scene {
        uint32_t sxy[3];
        uint32_t sz[4];
        uint32_t zsf3, zsf4;
    };
    const Scene scenes[] = {
        {{xy(10, 10), xy(100, 20), xy(40, 90)}, {100, 200, 300, 400}, 85, 64},
        {{xy(-1024, -1024), xy(1023, -1024), xy(-1024, 1023)}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0x7FFF, 0x7FFF},
        {{xy(-32768, 32767), xy(32767, -32768), xy(-32768, -32768)}, {1, 2, 3, 4}, 0xFFFF8000u, 0xFFFF8000u},
        {{xy(5, 5), xy(5, 5), xy(5, 5)}, {0, 0, 0, 0}, 0, 0},
        {{xy(0, 0), xy(50, 0), xy(0, -50)}, {0x8000, 0x9000, 0xA000, 0xB000}, 0xFFFFF000u, 0x1000},
    };
    const uint32_t cmds[] = {GTE_CMD_NCLIP, GTE_CMD_AVSZ3, GTE_CMD_AVSZ4, GTE_CMD_AVSZ3 | SF | LM};
    for (const Scene& sc : scenes)
        for (const uint32_t cmd : cmds) {
            cpu = CPUState{};
            for (uint32_t r = 0; r < 32; ++r) mtc(r, 0x9ABC8000u + r * 0x01010101u);
            for (uint32_t r = 0; r < 31; ++r) ctc(r, 0x8765F000u + r * 0x01010101u);
            ctc(C_FLAG, 0x00400000u);  // left over from an earlier command
            for (uint32_t i = 0; i < 3; ++i) mtc(D_SXY0 + i, sc.sxy[i]);
            for (uint32_t i = 0; i < 4; ++i) mtc(D_SZ0 + i, sc.sz[i]);
            ctc(C_ZSF3, sc.zsf3);
            ctc(C_ZSF4, sc.zsf4);
            GTEState s{};
            psx_hle_gte_packet_load(s, cpu);
            ASSERT_TRUE(psx_hle_gte_packet_command(s, cmd));
            CPUState full = cpu;
            psx_hle_gte_packet_store(full, s);
            run(cmd);
            EXPECT_EQ(0, std::memcmp(full.gte_data, cpu.gte_data, sizeof cpu.gte_data)) << std::hex << cmd;
            EXPECT_EQ(0, std::memcmp(full.gte_ctrl, cpu.gte_ctrl, sizeof cpu.gte_ctrl)) << std::hex << cmd;
        }
}
