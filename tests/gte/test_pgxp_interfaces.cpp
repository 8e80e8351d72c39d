// What others ask of the precision shadows: the renderer's vertex query and
// its acceptance test, native capture and publish, the mod interface,
// checkpoints and suppression, and the session arming.
#include <cstdlib>
#include <limits>

#include "pgxp_fixture.h"

using PgxpQuery = PgxpTest;

// Drives the shadows from the callers' side: a test seeds a word, register or projection, calls
// one entry point and checks the return code together with the shadow state left behind. Many
// calls pass an address and the integer word expected there, so a shadow counts only while the two
// agree. Generation numbers show when everything was invalidated. State builds up inside a test,
// so later checks often need the writes before them.
TEST_F(PgxpQuery, AcceptanceByAgreementAndTolerance) {
    struct Case {
        double x;
        uint16_t extra;  // flags beyond X|Y|Z
        uint32_t word;   // low half is the decoded x unless noted
        int32_t dx;
        float tolerance;
        int answer;
        double out_x;
    } cases[] = {
        {100.5, 0, 100, 100, 0.5f, 2, 100.5},
        {100.5, 0, 100, 100, 0.25f, 0, 100},                 // beyond tolerance: integer position
        {101.9, PGXP_X_ROUNDED, 101, 101, 0.25f, 2, 101.9},  // rounded: 0..1 above the half is distance 0
        {101.9, 0, 101, 101, 0.25f, 0, 101},
        {100.9, PGXP_X_ROUNDED, 101, 101, -1.0f, 2, 100.9},  // the rounded window reaches below the half
        {101.5, 0, 100, 100, -1.0f, 0, 100},                 // integer part disagrees
        {100.5, 0, 100, 100, -1.0f, 2, 100.5},               // negative tolerance: no tolerance test
        // Bits above the 11-bit coordinate: the GPU draws x = 3, the precise value follows it.
        {0x0803 + 0.5, 0, 0x0803, 3, 0.5f, 2, 3.5},
    };
    for (const Case& c : cases) {
        pgxp_set_tolerance(c.tolerance);
        // The y half is 7 in the word, in the shadow and in the query, so x alone decides the
        // answer.
        seed_word(0x100, c.word | (7u << 16), fx(c.x), fx(7), XYZ | c.extra, 321);
        int32_t x, y;
        uint16_t z;
        EXPECT_EQ(pgxp_get_precise_vertex(0x100, c.word | (7u << 16), c.dx, 7, &x, &y, &z), c.answer) << c.x;
        // A refused query still fills the outputs: 100.5 beyond the tolerance gives 100 << 16,
        // with 321 as its depth.
        EXPECT_EQ(x, fx(c.out_x)) << c.x;
        const bool trunc = c.x == 101.5;
        EXPECT_EQ(z, trunc ? 0 : 321) << c.x << ": the depth survives all but a disagreeing integer part";
    }
}

TEST_F(PgxpQuery, FallbackAndMisses) {
    int32_t x, y;
    uint16_t z;
    pgxp_set_position_fallback(0);
    EXPECT_EQ(pgxp_get_precise_vertex(0x100, 0x00070009, 9, 7, &x, &y, &z), 0);
    EXPECT_EQ(x, 9 << 16);
    EXPECT_EQ(y, 7 << 16);

    // With the fallback, an address without a shadow asks the correction table.
    pgxp_set_position_fallback(1);
    // Correction has to be on before the RTPS runs, because the projection is what fills the table
    // queried below.
    gte_geometry_correction_set(1);
    CPUState g{};
    gte_write_ctrl(&g, 0, 0x1000);
    gte_write_ctrl(&g, 2, 0x1000);
    gte_write_ctrl(&g, 4, 0x1000);
    // The x offset is 160.25 in 16.16. With an identity rotation, x is 160.25 + 37 * 300 / 700,
    // about 176.11, so a precise answer must have a non-zero fraction.
    gte_write_ctrl(&g, 24, 0x00A04000);
    gte_write_ctrl(&g, 26, 300);
    gte_write_data(&g, 0, 0x00000025);
    gte_write_data(&g, 1, 700);
    psx_hle_gte_execute(&g, GTE_CMD_RTPS | GTE_CMD_SF);
    const uint32_t w = g.gte_data[14];
    // No shadow can exist at this address, so the lookup rests on the word alone. Answer 1 marks
    // such a table hit, where a shadow's own position gives 2.
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFFu, w, int16_t(w), int16_t(w >> 16), &x, &y, &z), 1);
    EXPECT_NE(x & 0xFFFF, 0);
    EXPECT_EQ(pgxp_probe_precise_vertex(0xFFFFFFFFu, w, int16_t(w), int16_t(w >> 16)), 1);

    // Word queries record why they missed.
    const PGXPMissRecord* ring;
    uint32_t cap;
    // The returned count keeps growing, so a record's slot is the count modulo the capacity.
    const uint64_t before = pgxp_word_miss_ring(&ring, &cap);
    // Three different misses follow: no shadow at all, a shadow for word 5 asked about word 6, and
    // a matching word that was seeded without a depth.
    EXPECT_EQ(pgxp_load_precise_word(0x300, 5, &x, &y, &z), 0);
    seed_word(0x304, 5, fx(5.5), 0, XY);
    EXPECT_EQ(pgxp_load_precise_word(0x304, 6, &x, &y, &z), 0);
    EXPECT_EQ(pgxp_load_precise_word(0x304, 5, &x, &y, &z), 0);
    ASSERT_EQ(pgxp_word_miss_ring(&ring, &cap), before + 3);
    EXPECT_EQ(ring[before % cap].reason, 1);
    EXPECT_EQ(ring[(before + 1) % cap].reason, 2);
    EXPECT_EQ(ring[(before + 2) % cap].reason, 4);

    EXPECT_EQ(pgxp_resolve_packet_projection(0x100, nullptr, 3, 2, 0, 5, nullptr, nullptr), 1);
    EXPECT_EQ(pgxp_resolve_packet_projection(0x100, nullptr, 0, 2, 1, 0, nullptr, nullptr), 2);
}

using PgxpNative = PgxpTest;

TEST_F(PgxpNative, RecordsAreCheckedBeforeAnythingIsWritten) {
    seed_word(0x100, 0x00050007, fx(7.25), fx(5.5), XY);
    PGXPWordShadow rec{};
    ASSERT_EQ(pgxp_capture_word_shadow(0x80000100, 0x00050007, &rec), 1);
    // The record holds the physical address, with the 0x80000000 segment bit removed.
    EXPECT_EQ(rec.address, 0x100u);
    EXPECT_EQ(rec.live, 1u);
    uint32_t dst = 0x200;
    ASSERT_EQ(pgxp_native_publish_words(&dst, &rec, 1), 1);
    EXPECT_EQ(mem(0x200).x, fx(7.25));

    PGXPWordShadow bad = rec;
    // The live field is accepted as 1 above, but 2 is refused, so a damaged record is not
    // published.
    bad.live = 2;
    EXPECT_EQ(pgxp_native_publish_words(&dst, &bad, 1), 0);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_native_publish_words(&dst, &rec, 1), 0) << "captured before the invalidation";

    // 0x10A is not word aligned. One bad address refuses the whole batch, and the marker in the
    // first record shows that the good entries before it were not written either.
    const uint32_t addrs[4] = {0x100, 0x104, 0x10A, 0x10C};
    const uint32_t words[4] = {1, 2, 3, 4};
    PGXPWordShadow out[4] = {};
    out[0].word = 0xDEAD;
    EXPECT_EQ(pgxp_native_capture_words(addrs, words, out, 4), 0);
    EXPECT_EQ(out[0].word, 0xDEADu) << "nothing written on a refused call";

    EXPECT_EQ(pgxp_native_import_sxy(15, &rec), 0);
    // An infinite value is refused when the last argument is 1 and accepted when it is 0.
    EXPECT_EQ(pgxp_native_scalar_gpr(&cpu, 5, std::numeric_limits<double>::infinity(), 1), 0);
    EXPECT_EQ(pgxp_native_scalar_gpr(&cpu, 5, std::numeric_limits<double>::infinity(), 0), 1);

    // Exact means that the position equals the integer halves with no fraction: 5 << 16 passes for
    // word 5, 5.5 does not.
    seed_word(0x300, 0x00000005, 5 << 16, 0, XY);
    EXPECT_EQ(pgxp_native_word_exact(0x300, 5), 1);
    seed_word(0x300, 0x00000005, fx(5.5), 0, XY);
    EXPECT_EQ(pgxp_native_word_exact(0x300, 5), 0);
}

TEST_F(PgxpNative, ModsPlaceMarkAndForgetVertices) {
    psx_mod_pgxp_set_position(0x100, 0x00050007, fx(7.25), fx(5.5));
    psx_mod_pgxp_mark_depth(0x100);
    EXPECT_FALSE(mem(0x100).flags & PGXP_MARK_DEPTH) << "no depth to mark";

    // A depth of 0.5 or 65535 is dropped while the position is still placed; 123.5 is kept and
    // rounds up to 124.
    struct PlaceCase {
        float depth;
        bool has_depth;
        int16_t z;
    } places[] = {{0.5f, false, 0}, {65535.0f, false, 0}, {123.5f, true, 124}};
    for (const PlaceCase& c : places) {
        psx_mod_pgxp_place_vertex(0x100, 0x00050007, fx(7.25), fx(5.5), c.depth);
        const Shadow s = mem(0x100);
        EXPECT_EQ((s.flags & PGXP_Z_VALID) != 0, c.has_depth) << c.depth;
        if (c.has_depth) EXPECT_EQ(s.z, c.z);
    }
    // Relies on the last row above having left a valid depth at this address.
    psx_mod_pgxp_set_position(0x100, 0x00050007, fx(8.5), fx(5.5));
    EXPECT_TRUE(has(mem(0x100), XYZ)) << "a live depth is kept";

    seed_word(0x104, 0x00050007, fx(7.25), fx(5.5), XY);
    pgxp_set_projection_tracking(1);
    // Seeded again after the switch, so the checks below do not depend on older shadows surviving
    // it.
    seed_word(0x104, 0x00050007, fx(7.25), fx(5.5), XY);
    EXPECT_EQ(psx_mod_pgxp_attach_projection(0x104, 0x00050007, 1, 2, 300.7f, 4), 1);
    // An attached depth is truncated, 300.7 to 300, unlike the rounding of a placed vertex.
    EXPECT_EQ(mem(0x104).z, 300);
    EXPECT_EQ(pgxp_has_attached_projection(0x104, 0x00050007), 1);

    psx_mod_pgxp_mark_expand(0x104);
    // 0x106 lies inside the word at 0x104; the query and the forget call both accept an address
    // within the word.
    EXPECT_EQ(pgxp_word_marked_expand(0x106, 0x00050007), 1);
    psx_mod_pgxp_forget_word(0x106);
    EXPECT_EQ(pgxp_word_marked_expand(0x104, 0x00050007), 0);

    // Snap: only the 11-bit coordinates count, the depth stays.
    seed_word(0x108, 0x08050807, fx(7.25), fx(5.5), XYZ, 77);
    psx_mod_pgxp_snap_keep_depth(0x108);
    const Shadow s = mem(0x108);
    // 0x0807 & 0x7FF is 7 and 0x0805 & 0x7FF is 5, so the fractions .25 and .5 are gone as well.
    EXPECT_EQ(s.x, 7 << 16);
    EXPECT_EQ(s.y, 5 << 16);
    EXPECT_EQ(s.z, 77);
}

using PgxpCheckpoint = PgxpTest;

TEST_F(PgxpCheckpoint, RollbackRestoresShadowsAndGeneration) {
    seed_word(0x100, 1, fx(1.5), 0, XY);
    const uint32_t g = pgxp_test_generation();
    pgxp_checkpoint_begin();
    seed_word(0x100, 2, fx(2.5), 0, XY);
    // This word had no shadow before the checkpoint, so the rollback must remove it rather than
    // restore a value.
    seed_word(0x200, 3, fx(3.5), 0, XY);
    pgxp_invalidate_all();
    pgxp_checkpoint_begin();
    // The return value is the number of checkpoints still open; only the outermost rollback, which
    // returns 0, puts anything back.
    EXPECT_EQ(pgxp_checkpoint_rollback(), 1) << "a nested rollback restores nothing";
    EXPECT_FALSE(mem(0x100).live);
    EXPECT_EQ(pgxp_checkpoint_rollback(), 0);
    // The old number has to come back too: a restored shadow stamped with g would be stale under a
    // later generation.
    EXPECT_EQ(pgxp_test_generation(), g);
    EXPECT_EQ(mem(0x100).x, fx(1.5));
    EXPECT_EQ(mem(0x100).word, 1u);
    EXPECT_FALSE(mem(0x200).live);

    pgxp_checkpoint_begin();
    ASSERT_EQ(pgxp_set_source_tracking(1), 1);
    pgxp_checkpoint_rollback();
    EXPECT_EQ(pgxp_test_generation(), g + 1) << "a source-tracking change ends in a full invalidation";
    pgxp_set_source_tracking(0);
}

TEST_F(PgxpCheckpoint, SuppressionDefersInvalidationAndScopesRestoreTracking) {
    EXPECT_EQ(pgxp_suppress_end(), 0);
    const uint32_t g = pgxp_test_generation();
    pgxp_suppress_begin();
    pgxp_suppress_begin();
    EXPECT_EQ(pgxp_test_active(), 0);
    // The request is remembered while suppressed. The inner end leaves the generation alone and
    // the outer end applies it, once.
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), g);
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_EQ(pgxp_test_generation(), g);
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_EQ(pgxp_test_generation(), g + 1);
    EXPECT_EQ(pgxp_test_active(), 1);

    pgxp_set_enabled(0);
    PGXPProjectiveScope scope{};
    ASSERT_EQ(pgxp_projective_scope_begin(&scope), 1);
    // A scope that is already open cannot be begun again.
    EXPECT_EQ(pgxp_projective_scope_begin(&scope), 0);
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(pgxp_cpu_mode(), 1);
    const uint32_t inside = pgxp_test_generation();
    pgxp_projective_scope_end(&scope);
    EXPECT_EQ(pgxp_enabled(), 0);
    EXPECT_EQ(pgxp_cpu_mode(), 0);
    // Leaving the scope invalidates, so shadows made inside it do not outlive it.
    EXPECT_EQ(pgxp_test_generation(), inside + 1);
}

TEST_F(PgxpCheckpoint, EnablingTwiceInvalidatesOnce) {
    const uint32_t g = pgxp_test_generation();
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_test_generation(), g);
    pgxp_set_enabled(0);
    pgxp_set_enabled(1);
    // Only real changes count: off and on again add one each, while enabling what was already
    // enabled added none.
    EXPECT_EQ(pgxp_test_generation(), g + 2);
}

using PgxpSession = PgxpTest;

TEST_F(PgxpSession, ArmingWeighsEnvironmentUserTitleAndMods) {
    struct Case {
        const char* env_geometry;
        const char* env_culling;
        int mod_request;
        uint32_t netplay, configured_geometry, player_culling;
        uint32_t geometry, culling;
    } cases[] = {
        {nullptr, "1", 0, 1, 1, 0, 1, 0},  // netplay never culls
        {"0", nullptr, 1, 0, 0, 1, 0, 0},  // the environment overrides a mod request
        {nullptr, nullptr, 1, 0, 0, 0, 1, 0},
        {nullptr, nullptr, 0, 0, 1, 1, 1, 1},
    };
    // In the second row culling comes out 0 although the player asked for it, because geometry
    // correction is off.
    for (const Case& c : cases) {
        if (c.env_geometry) setenv("PSX_GEOMETRY_CORRECTION", c.env_geometry, 1);
        if (c.env_culling) setenv("PSX_PGXP_CULLING", c.env_culling, 1);
        if (c.mod_request) pgxp_mod_request(1, 0, 0);
        PGXPSessionConfig cfg{};
        cfg.geometry_correction = c.configured_geometry;
        cfg.netplay = c.netplay;
        cfg.player_pgxp_culling = c.player_culling;
        PGXPSessionResult r{};
        PGXPSessionReport rep{};
        psx_pgxp_session_arm(&r, &cfg, &rep);
        EXPECT_EQ(r.geometry_correction, c.geometry);
        EXPECT_EQ(r.culling, c.culling);
        EXPECT_EQ(gte_geometry_correction_enabled(), int(c.geometry));
        EXPECT_EQ(pgxp_tolerance(), -1.0f) << "no tolerance configured";
        // The report gives the variable's digit, or -1 when it is unset.
        EXPECT_EQ(rep.env_geometry, c.env_geometry ? int32_t(c.env_geometry[0] - '0') : -1);
        // Arming consumes the request; otherwise the third row's request would still be pending in
        // the fourth.
        EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0) << "a request is taken once";
        // Cleared on every pass, or a value set for one row would decide the next.
        unsetenv("PSX_GEOMETRY_CORRECTION");
        unsetenv("PSX_PGXP_CULLING");
    }
    // The upper limit is exclusive: 0x800F8000 is ignored and the word just below it is taken.
    psx_qn_note_wood_batch_ot(0x800F8000);
    EXPECT_EQ(psx_qn_wood_batch_ot(), 0u);
    psx_qn_note_wood_batch_ot(0x800F7FFC);
    EXPECT_EQ(psx_qn_wood_batch_ot(), 0x800F7FFCu);
}
