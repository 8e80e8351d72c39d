// The precision timeline and the geometry-correction cache, and the precise
// NCLIP verdicts taken from the screen FIFO's shadows.
#include "gte/gte_internal.h"
#include "pgxp_fixture.h"

namespace {

// Projects vertices and checks the sub-pixel positions remembered beside the native screen words,
// then the NCLIP signs derived from them. The fixture sets an identity rotation, no translation
// and fractional screen offsets, so a projected vertex has a fraction that its integer word drops.
// Projection fills a cache cell keyed by that word; invalidation starts a new generation, while
// speculative windows and checkpoints control what happens to the cells around a tentative pass.
// The correction switches and the cache live outside the CPU state, so SetUp and TearDown must
// handle them separately from the registers.
class GtePrecisionTest : public PgxpTest {
  protected:
    CPUState g{};
    void SetUp() override {
        PgxpTest::SetUp();
        gte_geometry_correction_set(1);
        g = CPUState{};
        gte_write_ctrl(&g, 0, 0x1000);
        gte_write_ctrl(&g, 2, 0x1000);
        gte_write_ctrl(&g, 4, 0x1000);
        gte_write_ctrl(&g, 24, 0x00A04000);  // OFX 160.25
        gte_write_ctrl(&g, 25, 0x0078C000);  // OFY 120.75
        gte_write_ctrl(&g, 26, 300);
    }
    void TearDown() override {
        // This switch is global, so leaving it on would carry precise verdicts into later tests.
        PSXVantro::GTE::g_gte.nclip.ws_precise = 0;
        PgxpTest::TearDown();
    }
    // RTPS of (x, y, z); the SXY2 word.
    uint32_t project(int16_t x, int16_t y, int16_t z) {
        gte_write_data(&g, 0, (uint32_t(uint16_t(y)) << 16) | uint16_t(x));
        // The depth is sign-extended into the VZ0 register; with no translation it is also the
        // projected depth.
        gte_write_data(&g, 1, uint32_t(z));
        psx_hle_gte_execute(&g, GTE_CMD_RTPS | GTE_CMD_SF);
        return g.gte_data[14];
    }
    static uint32_t word(int x, int y) { return (uint32_t(uint16_t(y)) << 16) | uint16_t(x); }
};

}  // namespace

TEST_F(GtePrecisionTest, CellsMapNativePositionsBackToTheirSubPixelPositions) {
    // 37 * 300 / 700 + 160.25 is about 176.11, so the word holds 176 and the cell keeps the
    // fraction.
    const uint32_t w = project(37, -21, 700);
    int32_t x = 0, y = 0;
    ASSERT_EQ(gte_geometry_correction_lookup(w, &x, &y), 1);
    EXPECT_EQ(x >> 16, int16_t(w));
    EXPECT_NE(x & 0xFFFF, 0);

    // Another sub-pixel position on the same pixel makes it ambiguous.
    project(38, -21, 701);
    // 38 * 300 / 701 + 160.25 is about 176.51 and y stays on 111, so the word repeats with another
    // fraction. The cell can no longer name one position and must answer 0.
    const uint32_t w2 = g.gte_data[14];
    if (w2 == w) { EXPECT_EQ(gte_geometry_correction_lookup(w, &x, &y), 0); }
    // The screen edges are never recorded but are counted.
    uint32_t lookups0, hits0, unrec0, ambig0;
    // Earlier lookups in this test have already counted, so the counters are compared as
    // differences.
    gte_geometry_correction_stats(&lookups0, &hits0, &unrec0, &ambig0);
    // 1023 and -1024 are the saturation limits of a screen coordinate, so many off-screen
    // positions share them and no single precise one could be given back.
    EXPECT_EQ(gte_geometry_correction_lookup(word(1023, 5), &x, &y), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(word(-1024, 5), &x, &y), 0);
    uint32_t lookups, hits, unrec, ambig;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    EXPECT_EQ(lookups, lookups0 + 2);
    EXPECT_EQ(unrec, unrec0 + 2);

    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geometry_correction_lookup(w, &x, &y), 0) << "a new generation forgets every cell";
}

TEST_F(GtePrecisionTest, SpeculativeWindowsDeferInvalidationAndStopRecording) {
    const uint32_t w = project(37, -21, 700);
    gte_precision_speculative_begin();
    // Windows nest, and each begin needs its own end.
    gte_precision_speculative_begin();
    int32_t x, y;
    EXPECT_EQ(gte_geometry_correction_lookup(w, &x, &y), 0) << "lookups answer nothing inside a window";
    gte_precision_timeline_invalidate();
    gte_precision_speculative_end();
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_correction_lookup(w, &x, &y), 0) << "the deferred invalidation took effect at the end";
    // Projecting again after the last end shows that recording has resumed in the new generation.
    const uint32_t w2 = project(37, -21, 700);
    EXPECT_EQ(gte_geometry_correction_lookup(w2, &x, &y), 1);
}

TEST_F(GtePrecisionTest, ARolledBackPassLeavesCellsShadowsAndGenerationAsBefore) {
    const uint32_t before = project(37, -21, 700);
    int32_t x0, y0;
    ASSERT_EQ(gte_geometry_correction_lookup(before, &x0, &y0), 1);
    const uint32_t gen = pgxp_test_generation();
    gte_precision_checkpoint_begin();
    const uint32_t during = project(-55, 43, 900);
    // An offset of 160.5 moves x from about 176.11 to 176.36, still pixel 176, so without the
    // rollback the first lookup below would fail.
    gte_write_ctrl(&g, 24, 0x00A08000);  // moves the first vertex within its pixel: the cell turns ambiguous
    project(37, -21, 700);
    gte_precision_checkpoint_rollback();
    int32_t x, y;
    EXPECT_EQ(gte_geometry_correction_lookup(before, &x, &y), 1);
    EXPECT_EQ(x, x0);
    // A cell first filled inside the checkpoint must vanish with it.
    EXPECT_EQ(gte_geometry_correction_lookup(during, &x, &y), 0);
    EXPECT_EQ(pgxp_test_generation(), gen);
}

TEST_F(GtePrecisionTest, PreciseNclipVerdictsAnswerTheSignQueries) {
    PSXVantro::GTE::g_gte.nclip.ws_precise = 1;
    // Three vertices whose integer positions are collinear but whose precise
    // positions turn counter-clockwise.
    const uint32_t w0 = word(10, 10), w1 = word(20, 20), w2 = word(30, 30);
    gte_write_data(&g, 12, w0);
    gte_write_data(&g, 13, w1);
    gte_write_data(&g, 14, w2);
    // Writes SZ1..SZ3, the depths of the three vertices, to match the depth given with the seeds.
    for (int i = 1; i < 4; ++i) gte_write_data(&g, 16 + i, 1000);
    pgxp_test_seed_gte_sxy(0, w0, fx(10.0), fx(10.0), 1000, 1);
    // Only the middle y differs from its integer, by half a pixel. The doubled area is 10 * (20.5
    // - 30) + 20 * (30 - 10) + 30 * (10 - 20.5) = -10, where the integer points give 0.
    pgxp_test_seed_gte_sxy(1, w1, fx(20.0), fx(20.5), 1000, 1);
    pgxp_test_seed_gte_sxy(2, w2, fx(30.0), fx(30.0), 1000, 1);
    psx_hle_gte_execute(&g, GTE_CMD_NCLIP);
    EXPECT_EQ(int32_t(g.gte_data[24]), 0) << "MAC0 stays the console's";
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x1234), -1);
    // The verdict was recorded for a native MAC0 of 0; a query with 5 does not match it and falls
    // back to the sign of 5.
    EXPECT_EQ(gte_nclip_exact_sign(5, 0x1234), 1) << "another native value gets its own sign";
    GteNclipStat st[4];
    // Both queries used the key 0x1234, so they share one record.
    ASSERT_EQ(gte_nclip_site_stats(st, 4), 1);
    EXPECT_EQ(st[0].total, 2u);
    EXPECT_EQ(st[0].third, 1u) << "one corrected answer";
    EXPECT_EQ(st[0].fourth, 1u) << "one fallback";
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x1234), 0) << "a new generation makes the verdict unusable";
    gte_nclip_stats_reset();

    // Geometry correction with culling replaces the native sign itself.
    pgxp_set_culling(1);
    pgxp_test_seed_gte_sxy(0, w0, fx(10.0), fx(10.0), 1000, 1);
    pgxp_test_seed_gte_sxy(1, w1, fx(20.0), fx(20.5), 1000, 1);
    pgxp_test_seed_gte_sxy(2, w2, fx(30.0), fx(30.0), 1000, 1);
    psx_hle_gte_execute(&g, GTE_CMD_NCLIP);
    EXPECT_EQ(int32_t(g.gte_data[24]), -10) << "the precise area, rounded to whole units";
}
