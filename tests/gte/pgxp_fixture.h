// Shared fixture of the precision-shadow tests: tracking on with the
// start-of-process settings, and helpers that seed and read shadows the way
// native code would.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "cpu_state.h"
#include "psx_gte.h"
#include "psx_memory.h"
#include "psx_pgxp.h"

// Result of one shadow lookup. found is the query's return value and the rest are its outputs; the
// zero defaults stand wherever the query writes nothing.
struct Shadow {
    int found = 0, live = 0;
    uint32_t word = 0;
    uint16_t flags = 0;
    int32_t x = 0, y = 0;
    int16_t z = 0;
};

// Resets the tracking options but not the enable switch, which SetUp and TearDown handle
// themselves.
inline void pgxp_defaults() {
    pgxp_set_cpu_mode(0);
    pgxp_set_tolerance(0.5f);
    pgxp_set_position_fallback(1);
    pgxp_set_preserve_projection(0);
    pgxp_set_projection_tracking(0);
    pgxp_set_culling(0);
}

class PgxpTest : public ::testing::Test {
  protected:
    CPUState cpu{};
    // The shadows live outside the fixture object, so a new CPUState alone would not clear them.
    // pgxp_invalidate_all comes last, once the options and the enable switch are in place.
    void SetUp() override {
        memory_init();
        gte_geometry_correction_set(0);
        pgxp_defaults();
        pgxp_set_enabled(1);
        pgxp_invalidate_all();
    }
    // Options and the enable switch are shared by the whole process; they are put back so that
    // other tests in the same program run with tracking off.
    void TearDown() override {
        pgxp_defaults();
        gte_geometry_correction_set(0);
        pgxp_set_enabled(0);
    }

    static constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
        return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
    }
    static constexpr uint32_t R(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
        return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
    }
    // Converts to 16.16 and truncates toward zero: fx(1.5) is 0x18000.
    static int32_t fx(double v) { return int32_t(v * 65536.0); }

    static PGXPWordShadow image(uint32_t word, int32_t x, int32_t y, uint16_t flags, int16_t z = 0) {
        PGXPWordShadow r{};
        r.address = 0x1000;
        r.word = word;
        // The stamp is the generation at the time of the call, so build the image right before
        // importing it, not ahead of a pgxp_invalidate_all.
        r.generation = pgxp_test_generation();
        r.live = 1;
        r.x = x;
        r.y = y;
        r.z = z;
        r.flags = flags;
        return r;
    }
    // A general register's shadow, as a native replacement would import it.
    static void seed_gpr(uint32_t reg, uint32_t word, int32_t x, int32_t y, uint16_t flags, int16_t z = 0) {
        const PGXPWordShadow r = image(word, x, y, flags, z);
        // A failed ASSERT here leaves only the helper; the calling test carries on without the
        // seeded shadow.
        ASSERT_EQ(pgxp_native_import_gpr(reg, &r), 1);
    }
    static void seed_word(uint32_t addr, uint32_t word, int32_t x, int32_t y, uint16_t flags, int16_t z = 0) {
        const PGXPWordShadow r = image(word, x, y, flags, z);
        ASSERT_EQ(pgxp_native_publish_words(&addr, &r, 1), 1);
    }
    // space selects the table, as the three wrappers below show: 0 is memory by address, 1 the
    // general registers, 2 the GTE data registers.
    static Shadow read(int space, uint32_t key) {
        Shadow s;
        s.found = pgxp_debug_shadow(space, key, &s.live, &s.word, &s.flags, &s.x, &s.y, &s.z);
        return s;
    }
    static Shadow gpr(uint32_t r) { return read(1, r); }
    static Shadow mem(uint32_t a) { return read(0, a); }
    static Shadow gte(uint32_t r) { return read(2, r); }
    // All bits of f must be set on a live shadow: has(s, XY) is false when only X is valid, and
    // false for a dead shadow whatever its flags.
    static bool has(const Shadow& s, uint16_t f) { return s.live && (s.flags & f) == f; }
};

constexpr uint16_t XY = PGXP_X_VALID | PGXP_Y_VALID;
constexpr uint16_t XYZ = XY | PGXP_Z_VALID;
