// Precision shadows through the table mapping, generations, loads and
// stores, the load-delay window, ALU and multiply/divide, and the
// coprocessor's register moves.
#include <cmath>

#include "pgxp_fixture.h"

namespace {

// Feeds encoded MIPS and coprocessor instructions, with their operands and results, to the
// tracking hooks and checks the shadow each one leaves. Precision starts in a seeded memory word,
// register or screen entry and is followed through loads, arithmetic, coprocessor moves and
// stores. The hooks do not execute the instruction: the caller supplies the integer result, and a
// half keeps its precise value only where that result still agrees with it. Some arithmetic is
// followed only in CPU mode, so tests set the mode before the operation.
enum : uint32_t { LB = 32, LH = 33, LWL = 34, LW = 35, LHU = 37, SB = 40, SW = 43, SWL = 42 };
// Register numbers 8 to 12, counting up from T0.
enum : uint32_t { T0 = 8, T1, T2, T3, T4 };

}  // namespace

using PgxpTables = PgxpTest;

TEST_F(PgxpTables, AddressesMapOntoTheirTablesAndAliasesShareAnEntry) {
    struct Case {
        uint32_t write, read;
        bool mapped;
    } cases[] = {
        {0x00000100, 0x80000100, true},  {0x00000100, 0xA0000100, true},
        {0x00000000, 0x00200000, true},  // 2 MiB of RAM: the mirror is the same word
        {0x1F8003FC, 0x9F8003FC, true},  // last scratchpad word
        {0x1F0FFFFC, 0xBF0FFFFC, true},  // last word of the expansion region
        {0x1F800400, 0x1F800400, false}, {0x1F100000, 0x1F100000, false},
        {0x1F801810, 0x1F801810, false},
    };
    for (const Case& c : cases) {
        psx_mod_pgxp_set_position(c.write, 0x00050007, fx(7.5), fx(5.25));
        const Shadow s = mem(c.read);
        // An address outside the tables has no entry at all. 0x1F800400 and 0x1F100000 are the
        // first words past the scratchpad and the expansion region, so they pin the upper bounds.
        EXPECT_EQ(s.found, c.mapped ? 1 : 0) << std::hex << c.write;
        if (c.mapped) EXPECT_TRUE(has(s, XY) && s.x == fx(7.5)) << std::hex << c.write << " read at " << c.read;
    }
    // Distinct words stay apart.
    psx_mod_pgxp_set_position(0x1F8003F8, 0x00010001, fx(1.5), fx(1.5));
    // Still the value left by the loop, although the word just below has been written since.
    EXPECT_EQ(mem(0x1F8003FC).x, fx(7.5));
}

TEST_F(PgxpTables, InvalidationIsAGenerationAndTheWrapClearsEverything) {
    psx_mod_pgxp_set_position(0x100, 0x00050007, fx(7.5), fx(5.25));
    ASSERT_TRUE(mem(0x100).live);
    const uint32_t g = pgxp_test_generation();
    pgxp_invalidate_all();
    // Nothing is erased here: entries carry the generation they were written in, and raising the
    // counter makes them stale.
    EXPECT_EQ(pgxp_test_generation(), g + 1);
    EXPECT_FALSE(mem(0x100).live);

    psx_mod_pgxp_set_position(0x100, 0x00050007, fx(7.5), fx(5.25));
    pgxp_invalidate_word(0x102);  // any byte of the word
    EXPECT_FALSE(mem(0x100).live);

    // One step before the wrap. The counter resumes at 1, not 0, and without clearing the tables
    // an entry stamped 1 long ago would match again.
    pgxp_test_set_generation(0xFFFFFFFFu);
    psx_mod_pgxp_set_position(0x100, 0x00050007, fx(7.5), fx(5.25));
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    const Shadow s = mem(0x100);
    EXPECT_FALSE(s.live);
    EXPECT_EQ(s.word, 0u) << "the tables are zeroed on the wrap";
    EXPECT_EQ(s.x, 0);
}

TEST_F(PgxpTables, AMachineStateLoadDropsEveryShadowButKeepsTheSettings) {
    // Switched on first, so the last check can tell a kept setting from a reset one.
    pgxp_set_cpu_mode(1);
    psx_mod_pgxp_set_position(0x100, 0x00050007, fx(7.5), fx(5.25));
    // Memory, general registers and the screen FIFO are stored apart, so each gets a shadow to
    // lose.
    seed_gpr(T0, 0x00050007, fx(7.5), fx(5.25), XY);
    pgxp_test_seed_gte_sxy(2, 0x00050007, fx(7.5), fx(5.25), 100, 1);
    gte_canonicalize_cpu_state(&cpu);  // what the state image calls after loading
    EXPECT_FALSE(mem(0x100).live);
    EXPECT_FALSE(gpr(T0).live);
    EXPECT_FALSE(gte(14).live);
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(pgxp_cpu_mode(), 1);
}

using PgxpLoadStore = PgxpTest;

TEST_F(PgxpLoadStore, WordLoadsCopyAndRevalidateTheMemoryShadow) {
    seed_word(0x100, 0x00050007, fx(7.25), fx(5.5), XYZ, 300);
    // The last argument is the value really loaded. Each half of the shadow is checked against it
    // before being copied.
    psx_pgxp_load(&cpu, I(LW, 0, T0, 0x100), 0x100, 0x00050007);
    EXPECT_TRUE(has(gpr(T0), XYZ));
    EXPECT_EQ(gpr(T0).x, fx(7.25));

    // The high half changed: x survives, y and the depth do not.
    psx_pgxp_load(&cpu, I(LW, 0, T1, 0x100), 0x100, 0x00060007);
    Shadow s = gpr(T1);
    EXPECT_TRUE(has(s, PGXP_X_VALID));
    EXPECT_FALSE(s.flags & (PGXP_Y_VALID | PGXP_Z_VALID));
    EXPECT_EQ(s.x, fx(7.25));

    // LWL at byte 3 is a word load; at any other byte the register is plain.
    seed_word(0x200, 0x00050007, fx(7.25), fx(5.5), XY);
    psx_pgxp_load(&cpu, I(LWL, 0, T2, 0x203), 0x203, 0x00050007);
    EXPECT_TRUE(has(gpr(T2), XY));
    psx_pgxp_load(&cpu, I(LWL, 0, T2, 0x201), 0x201, 0x00050007);
    s = gpr(T2);
    EXPECT_TRUE(s.live);
    EXPECT_FALSE(s.flags & XY);

    // A stale memory shadow gives a plain register.
    pgxp_invalidate_word(0x100);
    psx_pgxp_load(&cpu, I(LW, 0, T0, 0x100), 0x100, 0x00050007);
    s = gpr(T0);
    // Live without flags means that the register's integer value is known but neither half has a
    // precise position.
    EXPECT_TRUE(s.live && s.word == 0x00050007u && s.flags == 0);
}

TEST_F(PgxpLoadStore, HalfLoadsTakeTheHalfsPrecisionAsTheLowHalf) {
    // The high half is -7 with a precise -7.5, which fits only through the rounded flag. Moving
    // the half down must therefore turn the y flag into the x flag.
    seed_word(0x100, 0xFFF90007, fx(7.25), fx(-7.5), XY | PGXP_Y_ROUNDED);
    psx_pgxp_load(&cpu, I(LH, 0, T0, 0x102), 0x102, 0xFFFFFFF9);
    const Shadow s = gpr(T0);
    EXPECT_TRUE(has(s, XY | PGXP_X_ROUNDED));
    EXPECT_EQ(s.x, fx(-7.5));
    EXPECT_EQ(uint32_t(s.y), 0xFFFF0000u) << "the sign extension as an exact integer";
    // A half that no longer matches keeps only the exact upper part.
    psx_pgxp_load(&cpu, I(LHU, 0, T1, 0x100), 0x100, 0x0008);
    // The loaded 8 disagrees with the shadow's 7, so x is dropped. LHU fills the upper half with
    // zeros, which is exact, so y stays valid.
    EXPECT_EQ(gpr(T1).flags, PGXP_Y_VALID);
}

TEST_F(PgxpLoadStore, StoresCopyTheRegisterAndByteStoresDropOnlyTheirHalf) {
    seed_gpr(T0, 0x00050007, fx(7.25), fx(5.5), XY);
    psx_pgxp_store(&cpu, I(SW, 0, T0, 0x100), 0x100, 0x00050007);
    EXPECT_TRUE(has(mem(0x100), XY));

    psx_pgxp_store(&cpu, I(SB, 0, T1, 0x102), 0x102,
                   0x12345678);  // the whole register value, as translated code passes
    const Shadow s = mem(0x100);
    // Only the low byte of the value is stored: 0x78 replaces byte 2 of 0x00050007. That byte
    // belongs to the y half, so x keeps its fraction.
    EXPECT_EQ(s.word, 0x00780007u);
    EXPECT_TRUE(has(s, PGXP_X_VALID));
    EXPECT_FALSE(s.flags & PGXP_Y_VALID);
    EXPECT_EQ(s.x, fx(7.25));

    psx_pgxp_store(&cpu, I(SWL, 0, T0, 0x101), 0x101, 0x00050007);
    EXPECT_FALSE(mem(0x100).live) << "an unaligned SWL leaves the word stale";

    const PGXPStoreRecord* ring;
    uint32_t cap;
    const uint64_t n = pgxp_store_ring(&ring, &cap);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(cap, 0x40000u);
    // The count is a running total, so the newest record is at n - 1. The mask works as a modulo
    // because the capacity is a power of two.
    EXPECT_EQ(ring[(n - 1) & (cap - 1)].op, 43) << "the SW is the last record: SB and SWL record nothing";
}

TEST_F(PgxpLoadStore, TheLoadDelaySlotSeesTheOldShadowUnlessItWritesTheRegister) {
    seed_gpr(T0, 0x11, fx(17.5), 0, XY);       // before the load
    seed_word(0x100, 0x22, fx(34.25), 0, XY);  // what the load brings
    const auto load = [&] {
        // Prepare must come before the load, which replaces the register's shadow. Once begin has
        // run, the old shadow is visible again and the loaded one waits for the end call.
        EXPECT_EQ(psx_pgxp_load_delay_prepare(T0), 1);
        psx_pgxp_load(&cpu, I(LW, 0, T0, 0x100), 0x100, 0x22);
        psx_pgxp_load_delay_arm(T0);
        psx_pgxp_load_delay_begin(T0);
    };
    load();
    EXPECT_EQ(gpr(T0).x, fx(17.5)) << "in the delay slot";
    psx_pgxp_load_delay_end(T0, 0);
    EXPECT_EQ(gpr(T0).x, fx(34.25)) << "after it";

    seed_gpr(T0, 0x11, fx(17.5), 0, XY);
    load();
    seed_gpr(T0, 0x33, fx(51.75), 0, XY);  // the delay slot wrote t0
    // The 1 says that the delay slot wrote the register, so the waiting shadow is discarded
    // instead of overwriting the newer value.
    psx_pgxp_load_delay_end(T0, 1);
    EXPECT_EQ(gpr(T0).x, fx(51.75));
    // Register 0 cannot change, so there is nothing to delay.
    EXPECT_EQ(psx_pgxp_load_delay_prepare(0), 0);
}

using PgxpAlu = PgxpTest;

TEST_F(PgxpAlu, AddImmediateCarriesHalvesOnlyInCpuModeAndWithoutCarry) {
    struct Case {
        int cpu_mode;
        uint32_t low;  // r3's low half
        bool precise;
    } cases[] = {{1, 10, true}, {1, 0xFFFC, false}, {0, 10, false}};
    for (const Case& c : cases) {
        pgxp_set_cpu_mode(c.cpu_mode);
        const uint32_t v = 0x00050000u | c.low;
        // The low half is signed: 0xFFFC seeds -3.75, not 65532.25.
        seed_gpr(3, v, fx(int16_t(c.low) + 0.25), fx(5.5), XY);
        // This is r2 = r3 + 8. From 10.25 it gives 18.25 with y untouched; 0xFFFC + 8 carries into
        // the upper half, so the halves can no longer be treated separately.
        psx_pgxp_alu(&cpu, I(9, 3, 2, 8), v + 8, v, 8);
        const Shadow s = gpr(2);
        EXPECT_EQ(has(s, XY), c.precise) << c.cpu_mode << " " << c.low;
        if (c.precise) {
            EXPECT_EQ(s.x, fx(18.25));
            EXPECT_EQ(s.y, fx(5.5));
        }
    }
}

TEST_F(PgxpAlu, ExactValuesFromLuiOriAndAndi) {
    psx_pgxp_alu(&cpu, I(15, 0, T0, 0x1234), 0x12340000, 0, 0);
    Shadow s = gpr(T0);
    EXPECT_TRUE(has(s, XY));
    EXPECT_EQ(s.x, 0);
    // The y half holds 0x1234 as a 16.16 number, which has the same bits as the LUI result.
    EXPECT_EQ(uint32_t(s.y), 0x12340000u);
    psx_pgxp_alu(&cpu, I(13, T0, T0, 0x0042), 0x12340042, 0x12340000, 0x0042);
    s = gpr(T0);
    EXPECT_EQ(s.x, 0x42 << 16);
    EXPECT_EQ(uint32_t(s.y), 0x12340000u);

    seed_gpr(3, 0x00090007, fx(7.25), fx(9.5), XY);
    // The mask 0xFFFF keeps the low half whole, fraction included, and makes the upper half an
    // exact zero.
    psx_pgxp_alu(&cpu, I(12, 3, 2, 0xFFFF), 0x0007, 0x00090007, 0xFFFF);
    s = gpr(2);
    EXPECT_TRUE(has(s, XY));
    EXPECT_EQ(s.x, fx(7.25));
    EXPECT_EQ(s.y, 0);
}

TEST_F(PgxpAlu, ShiftsMoveHalvesAndFields) {
    pgxp_set_cpu_mode(1);
    seed_gpr(3, 0x00090007, fx(7.25), fx(9.5), XY);
    // A shift by 16 moves the upper half into the lower one, so the old y becomes x.
    psx_pgxp_alu(&cpu, R(0, 3, 2, 16, 2), 0x0009, 0x00090007, 16);  // srl 16
    EXPECT_TRUE(has(gpr(2), XY));
    EXPECT_EQ(gpr(2).x, fx(9.5));

    pgxp_set_cpu_mode(0);
    psx_pgxp_alu(&cpu, R(0, 3, 2, 5, 0), 0x00090007u << 5, 0x00090007, 5);  // sll 5
    Shadow s = gpr(2);
    EXPECT_TRUE(has(s, PGXP_X_FIELD));
    EXPECT_EQ(s.x, fx(7.25)) << "the low field now sits at bit 5";
    // An 11-bit field starting at bit 21 ends exactly at bit 31; starting at bit 22 its top bit
    // would leave the word, so the field is dropped.
    psx_pgxp_alu(&cpu, R(0, 3, 2, 22, 0), 0x00090007u << 22, 0x00090007, 22);  // beyond bit 21
    s = gpr(2);
    EXPECT_FALSE(s.flags & (PGXP_X_FIELD | PGXP_X_VALID | PGXP_Y_FIELD));
}

TEST_F(PgxpAlu, AddOfTwoPreciseRegistersNeedsCpuMode) {
    seed_gpr(3, 0x00090007, fx(7.25), fx(9.5), XY);
    seed_gpr(4, 0x00010003, fx(3.5), fx(1.25), XY);
    for (int mode : {0, 1}) {
        pgxp_set_cpu_mode(mode);
        // Neither half carries: 7 + 3 and 9 + 1 are both 10. The precise sums, 7.25 + 3.5 and 9.5
        // + 1.25, are both 10.75 and agree with the integer word.
        psx_pgxp_alu(&cpu, R(3, 4, 2, 0, 0x21), 0x000A000A, 0x00090007, 0x00010003);
        const Shadow s = gpr(2);
        EXPECT_EQ(has(s, XY), mode == 1) << "cpu mode " << mode;
        if (mode) {
            EXPECT_EQ(s.x, fx(10.75));
            EXPECT_EQ(s.y, fx(10.75));
        }
    }
}

TEST_F(PgxpAlu, MultiplyGivesLoAScalarInCpuMode) {
    pgxp_set_cpu_mode(1);
    // Scalars through half-word shadows: 1.5 and 2.25 stand for the integers 1 and 2.
    seed_gpr(3, 1, fx(1.5), 0, XY);
    seed_gpr(4, 2, fx(2.25), 0, XY);
    // The arguments after the instruction are HI, LO and the two operands. The integer product is
    // 2, while the scalar is 1.5 * 2.25 = 3.375.
    psx_pgxp_muldiv(&cpu, R(3, 4, 0, 0, 0x18), 0, 2, 1, 2);
    double lo = 0;
    // Index 33 is LO, and the 2 is the integer value it must hold for the scalar to count.
    ASSERT_EQ(pgxp_native_gpr_scalar(33, 2, &lo), 1);
    EXPECT_DOUBLE_EQ(lo, 3.375);
    // MULTU reads these bits as 4294967295, which the precise value -1.5 does not represent, so LO
    // gets no scalar.
    seed_gpr(5, 0xFFFFFFFFu, fx(-1.5), int32_t(0xFFFF0000u), XY);
    psx_pgxp_muldiv(&cpu, R(5, 4, 0, 0, 0x19), 1, 0xFFFFFFFEu, 0xFFFFFFFFu, 2);
    EXPECT_EQ(pgxp_native_gpr_scalar(33, 0xFFFFFFFEu, &lo), 0) << "MULTU of a negative operand";

    // A scalar stored into a word becomes its precise low half.
    psx_pgxp_muldiv(&cpu, R(3, 4, 0, 0, 0x18), 0, 2, 1, 2);
    psx_pgxp_alu(&cpu, R(0, 0, T0, 0, 0x12), 2, 2, 0);  // mflo t0
    psx_pgxp_store(&cpu, I(SW, 0, T0, 0x100), 0x100, 2);
    // The word in memory is 2, yet x follows the scalar; the rounded flag marks that it need not
    // share the word's integer part.
    EXPECT_EQ(mem(0x100).x, fx(3.375));
    EXPECT_TRUE(mem(0x100).flags & PGXP_X_ROUNDED);
}

using PgxpCop2 = PgxpTest;

namespace {
// Builds a coprocessor 2 register move. The kind is 0 for mfc2, 2 for cfc2 and 4 for mtc2: kind 4
// with rt 8 and rd 15 gives 0x48887800.
constexpr uint32_t cop2_move(uint32_t kind, uint32_t rt, uint32_t rd) {
    return (0x12u << 26) | (kind << 21) | (rt << 16) | (rd << 11);
}
}  // namespace

TEST_F(PgxpCop2, MovesCarryShadowsBetweenRegistersAndTheScreenFifo) {
    pgxp_test_seed_gte_sxy(0, 0x00010001, fx(1.5), fx(1.5), 10, 1);
    pgxp_test_seed_gte_sxy(1, 0x00020002, fx(2.5), fx(2.5), 20, 1);
    pgxp_test_seed_gte_sxy(2, 0x00030003, fx(3.5), fx(3.5), 30, 1);
    seed_gpr(T0, 0x00040004, fx(4.25), fx(4.75), XY);
    gte_write_data(&cpu, 15, 0x00040004);  // the register write pushes the FIFO
    psx_pgxp_cop2(&cpu, cop2_move(4, T0, 15), 0x00040004, 0);
    // The push moves every entry down by one: 1.5 falls out, 2.5 and 3.5 move to registers 12 and
    // 13, and t0's position enters at 14. Register 15 reads as the newest entry.
    EXPECT_EQ(gte(12).x, fx(2.5));
    EXPECT_EQ(gte(13).x, fx(3.5));
    EXPECT_EQ(gte(14).x, fx(4.25));
    EXPECT_EQ(gte(15).y, fx(4.75));

    psx_pgxp_cop2(&cpu, cop2_move(0, T1, 14), 0x00040004, 0);  // mfc2 t1, SXY2
    EXPECT_EQ(gpr(T1).x, fx(4.25));

    PGXPWordShadow c = image(0x00070007, fx(7.5), fx(7.5), XY);
    ASSERT_EQ(pgxp_native_import_control(24, &c), 1);
    psx_pgxp_cop2(&cpu, cop2_move(2, T2, 24), 0x00070007, 0);  // cfc2 without CPU mode
    const Shadow s = gpr(T2);
    EXPECT_TRUE(s.live);
    EXPECT_FALSE(s.flags & XY);

    psx_pgxp_cop2(&cpu, (0x3Au << 26) | (14u << 16), 0x00040004, 0x100);  // swc2 SXY2
    EXPECT_EQ(mem(0x100).x, fx(4.25));
}

TEST_F(PgxpCop2, ProjectionKeepsSubPixelPositionsAndClampedResultsWhenAsked) {
    EXPECT_EQ(pgxp_project_precise(0, 0, 100 << 12, 12, 0, 0, 100, 200, 0, 0, 1, 1, nullptr, nullptr), 0)
        << "H equal to twice the depth overflows the divide";
    // A vertex far to the right: IR1 clamps, the unclamped position is kept.
    pgxp_set_preserve_projection(1);
    int32_t x, y;
    // 0x9000 is 36864, beyond the 0x7FFF limit of IR1. The kept x is 36864 * 300 / 4000 = 2764.8;
    // the clamped IR1 would give about 2457.5.
    const int64_t mac1 = int64_t(0x9000) << 12, mac3 = int64_t(4000) << 12;
    EXPECT_EQ(pgxp_project_precise(mac1, 0, mac3, 12, 0x7FFF, 0, 4000, 300, 0, 0, 1, 1, &x, &y), 2);
    EXPECT_NEAR(x / 65536.0, 0x9000 * 300.0 / 4000.0, 1.0 / 65536);

    CPUState g{};
    gte_write_ctrl(&g, 0, 0x1000);
    gte_write_ctrl(&g, 2, 0x1000);
    gte_write_ctrl(&g, 4, 0x1000);
    gte_write_ctrl(&g, 5, 0x10000);  // TRX pushes IR1 past 0x7FFF
    gte_write_ctrl(&g, 26, 300);
    gte_write_data(&g, 0, 0x00000000);
    gte_write_data(&g, 1, 200);
    psx_hle_gte_execute(&g, GTE_CMD_RTPS | GTE_CMD_SF);
    const Shadow s = gte(14);
    EXPECT_TRUE(has(s, XY | PGXP_UNCLAMPED));
    EXPECT_EQ(pgxp_get_unclamped_depth(0, 0), 0.0f);
    // The clamped word carries the unclamped depth to a memory word.
    psx_pgxp_cop2(&g, (0x3Au << 26) | (14u << 16), g.gte_data[14], 0x100);
    // The depth is the vertex's own z of 200, since the rotation is identity and no z translation
    // is set.
    EXPECT_EQ(pgxp_get_unclamped_depth(0x100, g.gte_data[14]), 200.0f);
}

TEST_F(PgxpCop2, FlaggedStoresAndMvmvaResets) {
    pgxp_test_seed_gte_sxy(2, 0x00050007, fx(7.25), fx(5.5), 100, 1);
    // Only the low 11 bits of a coordinate are drawn. 0x0027 moves x from 7 to 39, while 0x8007
    // still gives 7.
    EXPECT_EQ(pgxp_store_flagged_gte_sxy(0x100, 14, 0x00050007, 0x00050027), 0) << "bit 5 differs";
    EXPECT_EQ(pgxp_store_flagged_gte_sxy(0x100, 14, 0x00050007, 0x00058007), 1) << "bit 15 may differ";
    // The shadow takes the word that was stored, flag bit included, or a later load of it would
    // not match.
    EXPECT_EQ(mem(0x100).word, 0x00058007u);

    pgxp_set_cpu_mode(1);
    PGXPMvmva m{};
    m.mx = 0;
    m.cv = 2;  // the far-colour form is never tracked
    m.mac[0] = 5;
    m.ir[0] = 5;
    seed_gpr(T0, 5, fx(5.5), 0, XY);
    // Gives IR1 a precise 5.5 first, so the check below shows that the untracked form removes it
    // and leaves just the integer 5.
    psx_pgxp_cop2(&cpu, cop2_move(4, T0, 9), 5, 0);
    pgxp_gte_mvmva(&m);
    const Shadow s = gte(9);
    EXPECT_TRUE(s.live && s.flags == 0 && s.word == 5u);
}
