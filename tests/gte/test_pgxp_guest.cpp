// Precision shadows end to end under the interpreter: guest code projects
// vertices, moves them through memory and registers into GP0 packets, and
// the renderer's query at decode time finds the coprocessor's sub-pixel
// positions; tracking never changes what the guest sees, and DMA writes
// leave no stale shadows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gte/gte_internal.h"
#include "pgxp_guest_util.h"
#include "psx_gpu_precision.h"
#include "psx_pgxp.h"

namespace {

struct PrecisionOff {
    ~PrecisionOff() {
        gte_geometry_correction_set(0);
        gpu_texture_correction_set(0);
        pgxp_set_enabled(0);
        pgxp_set_cpu_mode(0);
        pgxp_set_position_fallback(1);
        pgxp_set_tolerance(0.5f);
    }
};

// The screen position RTPS computes with identity rotation and no
// translation, in 16.16 fixed point.
int32_t projected(int32_t coord, uint32_t h, uint32_t z, int32_t offset) {
    bool overflow;
    const uint32_t q = PSXVantro::GTE::gte_divide(h, z, &overflow);
    return coord * int32_t(q) + offset;
}

using TriRecord = GpuTriangleDetail;

}  // namespace

TEST(PgxpGuest, PacketVerticesCarryTheProjectedSubPixelPositions) {
    PrecisionOff restore;
    gte_geometry_correction_set(1);  // the decoder asks for each vertex
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(0);
    pgxp_set_position_fallback(0);
    pgxp_set_tolerance(-1.0f);
    const uint64_t tri_before = pgxp_tri_ring(nullptr, nullptr);

    const GuestRunResult r = run_guest_in_process("pgxp_rtpt", 2000000);
    ASSERT_TRUE(r.loaded);
    ASSERT_EQ(r.reason, PSX_STOP_PC_ZERO);
    ASSERT_EQ(r.cpu.gpr[2], 0x600Du);

    const int32_t vx[3] = {37, -55, 71}, vy[3] = {-21, 43, 60};
    const uint32_t vz[3] = {700, 900, 1100};
    int32_t ex[3], ey[3];
    for (int i = 0; i < 3; ++i) {
        ex[i] = projected(vx[i], 300, vz[i], 0x00A04000);
        ey[i] = projected(vy[i], 300, vz[i], 0x0078C000);
        ASSERT_NE(ex[i] & 0xFFFF, 0) << "vertex " << i << " must land between pixels";
    }

    const uint8_t* ring;
    uint32_t cap;
    const uint64_t seq = pgxp_tri_ring(&ring, &cap);
    ASSERT_EQ(seq - tri_before, 2u) << "one triangle per packet";
    TriRecord t[2];
    for (int k = 0; k < 2; ++k) std::memcpy(&t[k], ring + ((tri_before + k) % cap) * 80, 80);
    EXPECT_EQ(t[0].source, 0x00180104u);  // the packet's command word
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t[0].answer[i], 2) << "vertex " << i << " from its shadow";
        EXPECT_EQ(t[0].fx[i], ex[i]) << "vertex " << i;
        EXPECT_EQ(t[0].fy[i], ey[i]) << "vertex " << i;
        EXPECT_EQ(t[0].depth[i], vz[i]);
    }
    EXPECT_EQ(t[1].words[0], t[0].words[0]);
    EXPECT_EQ(t[1].answer[0], 0) << "the xors leave no shadow";
    EXPECT_EQ(t[1].fx[0], int32_t(uint32_t(t[1].dx[0]) << 16));
    EXPECT_EQ(t[1].answer[1], 2);
    EXPECT_EQ(t[1].answer[2], 2);

    // The load delay slot stored the register as it was before the load, with its shadow.
    int live = 0;
    uint32_t sw;
    uint16_t flags;
    int32_t sx, sy;
    int16_t sz;
    ASSERT_EQ(pgxp_debug_shadow(0, 0x80180020u, &live, &sw, &flags, &sx, &sy, &sz), 1);
    EXPECT_EQ(sw, 0x00050005u);
    EXPECT_TRUE(live && (flags & PGXP_X_VALID) && sx == 5 << 16) << "the exact shadow of the old value";
    ASSERT_EQ(pgxp_debug_shadow(0, 0x80180024u, &live, &sw, &flags, &sx, &sy, &sz), 1);
    EXPECT_EQ(sx, ex[0]) << "after the slot the register carries the loaded shadow";

    // The same answers from the query after the run, word by word.
    const uint8_t* ram = memory_get_ram_ptr();
    for (int i = 0; i < 3; ++i) {
        uint32_t w;
        std::memcpy(&w, ram + 0x180108 + 4 * i, 4);
        int32_t x, y;
        uint16_t z;
        EXPECT_EQ(pgxp_get_precise_vertex(0x80180108u + 4 * i, w, int16_t(w), int16_t(w >> 16), &x, &y, &z), 2);
        EXPECT_EQ(x, ex[i]);
        EXPECT_EQ(y, ey[i]);
    }
    uint32_t w;
    std::memcpy(&w, ram + 0x180208, 4);
    int32_t x, y;
    uint16_t z;
    EXPECT_EQ(pgxp_get_precise_vertex(0x80180208u, w, int16_t(w), int16_t(w >> 16), &x, &y, &z), 0);
}

namespace {
std::vector<uint64_t> g_frame_digests;
void note_frame() { g_frame_digests.push_back(guest_state_digest(*g_guest_cpu)); }

struct RunTrace {
    std::vector<uint64_t> frames;
    uint64_t final_digest;
};

RunTrace trace_run(const char* stem, uint64_t cycles) {
    g_frame_digests.clear();
    const GuestRunResult r = run_guest_in_process(stem, cycles, note_frame);
    EXPECT_TRUE(r.loaded);
    return RunTrace{g_frame_digests, guest_state_digest(r.cpu)};
}
}  // namespace

TEST(PgxpGuest, TrackingLeavesRegistersAndRamAsTheyAreFrameByFrame) {
    PrecisionOff restore;
    struct Program {
        const char* stem;
        uint64_t cycles;
    } programs[] = {{"demo", 60000000},
                    {"gte_project", 3000000},
                    {"gte_quirks", 3000000},
                    {"gte_light", 3000000},
                    {"pgxp_rtpt", 3000000}};
    for (const Program& p : programs) {
        pgxp_set_enabled(0);
        gte_geometry_correction_set(0);
        const RunTrace off = trace_run(p.stem, p.cycles);
        if (std::strcmp(p.stem, "demo") == 0) EXPECT_GE(off.frames.size(), 90u) << "the demo draws 90 frames";
        // Tracking with every shadow-producing path on: CPU mode scalars and
        // geometry-correction cells (culling stays off, so NCLIP is native).
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(1);
        pgxp_set_culling(0);
        gte_geometry_correction_set(1);
        uint64_t hooks_before[PGXP_HOOK_STAT_COUNT];
        pgxp_get_hook_stats(hooks_before);
        const RunTrace on = trace_run(p.stem, p.cycles);
        uint64_t hooks_after[PGXP_HOOK_STAT_COUNT];
        pgxp_get_hook_stats(hooks_after);
        pgxp_set_cpu_mode(0);
        EXPECT_GT(hooks_after[0], hooks_before[0]) << p.stem << ": the ALU hook ran";
        EXPECT_GT(hooks_after[1] + hooks_after[2] + hooks_after[3], hooks_before[1] + hooks_before[2] + hooks_before[3])
            << p.stem << ": the load, store or coprocessor hooks ran";
        EXPECT_EQ(on.frames, off.frames) << p.stem;
        EXPECT_EQ(on.final_digest, off.final_digest) << p.stem;
    }
}

namespace {
uint64_t stat_named(const char* name) {
    uint64_t st[PGXP_STAT_COUNT];
    pgxp_get_stats(st);
    for (int i = 0; i < PGXP_STAT_COUNT; ++i)
        if (std::string(g_pgxp_stat_names[i]) == name) return st[i];
    ADD_FAILURE() << "no counter " << name;
    return 0;
}
}  // namespace

// An upright textured quad is drawn as one rectangle unless precise geometry
// knows all four corners; one that knows only some is counted. The table's
// second row is the same guest with the corrections off.
TEST(PgxpGuest, TexturedRectanglesWithPreciseCornersKeepTheirTriangles) {
    PrecisionOff restore;
    const struct {
        int geometry;
        uint64_t bypass, partial, triangles;
    } rows[] = {{1, 1, 1, 2}, {0, 0, 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.geometry);
        gte_geometry_correction_set(row.geometry);
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(0);
        pgxp_set_position_fallback(0);
        pgxp_set_tolerance(-1.0f);
        const uint64_t bypass = stat_named("rect_bypass"), partial = stat_named("rect_partial");
        const uint64_t tri_before = pgxp_tri_ring(nullptr, nullptr);
        const GuestRunResult r = run_guest_in_process("pgxp_rect", 3000000);
        ASSERT_TRUE(r.loaded);
        ASSERT_EQ(r.reason, PSX_STOP_PC_ZERO);
        ASSERT_EQ(r.cpu.gpr[2], 0x600Du);
        EXPECT_EQ(stat_named("rect_bypass") - bypass, row.bypass);
        EXPECT_EQ(stat_named("rect_partial") - partial, row.partial);
        EXPECT_EQ(pgxp_tri_ring(nullptr, nullptr) - tri_before, row.triangles) << "the bypassed quad's two triangles";
    }
}

// The ordering-table clear at the end of the same guest wrote over the words
// SWC2 gave shadows; no store hook saw those writes.
TEST(PgxpGuest, DmaWritesLeaveNoShadowOfTheWordsTheyReplace) {
    PrecisionOff restore;
    gte_geometry_correction_set(1);
    pgxp_set_enabled(1);
    const GuestRunResult r = run_guest_in_process("pgxp_rect", 3000000);
    ASSERT_TRUE(r.loaded);
    ASSERT_EQ(r.cpu.gpr[2], 0x600Du);
    int live = 0;
    uint32_t w;
    uint16_t flags;
    int32_t x, y;
    int16_t z;
    for (uint32_t a = 0x80180000u; a < 0x80180010u; a += 4) {
        ASSERT_EQ(pgxp_debug_shadow(0, a, &live, &w, &flags, &x, &y, &z), 1);
        EXPECT_FALSE(live) << std::hex << a;
    }
    // The packets' copies were made by guest stores and keep theirs.
    ASSERT_EQ(pgxp_debug_shadow(0, 0x80180108u, &live, &w, &flags, &x, &y, &z), 1);
    EXPECT_TRUE(live && (flags & PGXP_X_VALID));
}

// A trap in a load's delay slot lands the load at once: the register gets the
// loaded word's shadow, not the one it had before the load.
TEST(PgxpGuest, ALoadLandedByATrapInItsDelaySlotKeepsItsPrecision) {
    PrecisionOff restore;
    gte_geometry_correction_set(1);
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(0);
    const GuestRunResult r = run_guest_in_process("pgxp_land", 3000000);
    ASSERT_TRUE(r.loaded);
    ASSERT_EQ(r.cpu.gpr[2], 0x600Du);
    int live = 0;
    uint32_t w0, w1;
    uint16_t f0, f1;
    int32_t x0, x1, y;
    int16_t z;
    ASSERT_EQ(pgxp_debug_shadow(0, 0x80180000u, &live, &w0, &f0, &x0, &y, &z), 1);
    ASSERT_TRUE(live && (f0 & PGXP_X_VALID) && (x0 & 0xFFFF) != 0) << "SWC2 stored a sub-pixel position";
    ASSERT_EQ(pgxp_debug_shadow(0, 0x80180024u, &live, &w1, &f1, &x1, &y, &z), 1);
    EXPECT_EQ(w1, w0);
    EXPECT_TRUE(live && (f1 & PGXP_X_VALID));
    EXPECT_EQ(x1, x0);
}
