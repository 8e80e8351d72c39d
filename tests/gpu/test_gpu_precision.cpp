// The GPU's precision switches, the precise-triangle preparation the decoder
// runs before each triangle, and the diagnostics files of the census.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "gpu/gpu_backend.h"
#include "gpu/gpu_precision.h"
#include "gpu/gpu_state.h"
#include "psx_diag_paths.h"
#include "psx_gpu_precision.h"
#include "psx_gpu.h"
#include "psx_gte.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_pgxp.h"
#include "psx_widescreen.h"

namespace fs = std::filesystem;

namespace {

struct Seen {
    int precise = -1, px[6] = {};
    int perspective = -1;
    float q[3] = {};
};
// Global because the backend's hooks are plain functions with no context argument. Each call
// overwrites the last, so a test has to read it before preparing the next triangle.
Seen g_seen;

void fake_precise(int en, int x0, int y0, int x1, int y1, int x2, int y2) {
    g_seen.precise = en;
    const int v[6] = {x0, y0, x1, y1, x2, y2};
    for (int i = 0; i < 6; ++i) g_seen.px[i] = v[i];
}
void fake_perspective(int en, float q0, float q1, float q2) {
    g_seen.perspective = en;
    g_seen.q[0] = q0;
    g_seen.q[1] = q1;
    g_seen.q[2] = q2;
}

// Runs the real preparation code against the software backend with two hooks swapped, so tests see
// the exact values a renderer would be handed.
class GpuPrecisionTest : public ::testing::Test {
  protected:
    // A copy, so SW_BACKEND stays intact for TearDown to reinstall.
    GpuRendererBackend fake = SW_BACKEND;
    void SetUp() override {
        memory_init();
        gpu_init();
        fake.set_precise_triangle = fake_precise;
        fake.set_perspective_triangle = fake_perspective;
        gr_backend_table_replace(&fake);
        g_seen = Seen{};
        pgxp_set_tolerance(-1.0f);  // as a session arms it without a configured tolerance
        pgxp_set_position_fallback(0);
    }
    // These switches outlive the fixture, so they are put back here for later tests. The
    // precise-expand value is not among them; the test that changes it sets it back to 0 itself.
    void TearDown() override {
        gr_backend_table_replace(&SW_BACKEND);
        gte_geometry_correction_set(0);
        gpu_texture_correction_set(0);
        psx_mod_set_near_clip(0);
        gpu_pgxp_weld_set(0);
        pgxp_set_position_fallback(1);
        pgxp_set_tolerance(0.5f);
    }
    // 16.16 fixed point: 10.25 becomes 671744. The tests use quarter pixels, which convert
    // exactly, so results can be compared with EXPECT_EQ.
    static int32_t fx(double v) { return int32_t(v * 65536.0); }
    // Packs a vertex as GP0 takes it, Y in the high half and X in the low. Going through uint16_t
    // stops a negative X from spilling its sign into Y: word(-1100, 0) is 0x0000FBB4.
    static uint32_t word(int x, int y) { return (uint32_t(uint16_t(y)) << 16) | uint16_t(x); }
    // A flat triangle packet at guest address 0x1000 (command word first).
    static void packet(uint32_t w1, uint32_t w2, uint32_t w3) {
        // Vertex words follow the command word, so the three vertices sit at 0x1004, 0x1008 and
        // 0x100C. Precise positions must be stored at those addresses to be found.
        g_gpu.gp0_cmd_source_addr = 0x1000;
        g_gpu.gp0_cmd_buf[0] = 0x20FFFFFF;
        g_gpu.gp0_cmd_buf[1] = w1;
        g_gpu.gp0_cmd_buf[2] = w2;
        g_gpu.gp0_cmd_buf[3] = w3;
    }
};

}  // namespace

TEST_F(GpuPrecisionTest, SwitchesAndTheTrackingRule) {
    // Out-of-range values switch the expansion off instead of being clamped: 2.0 and -1.0 both
    // read back as 0, while 1.5 is kept.
    for (const auto& [in, out] : {std::pair{2.0f, 0.0f}, {-1.0f, 0.0f}, {1.5f, 1.5f}, {0.0f, 0.0f}}) {
        psx_mod_set_precise_expand(in);
        EXPECT_EQ(psx_mod_precise_expand(), out) << in;
    }
    psx_mod_set_precise_expand(0);
    psx_mod_set_near_clip(1);
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(pgxp_projection_tracking(), 1);
    psx_mod_set_near_clip(0);
    EXPECT_EQ(pgxp_enabled(), 0);
    // Tracking is shared between features: dropping near clipping may end it only when nothing
    // else still needs it.
    gpu_texture_correction_set(1);
    psx_mod_set_near_clip(1);
    psx_mod_set_near_clip(0);
    EXPECT_EQ(pgxp_enabled(), 1) << "texture correction still needs tracking";
}

TEST_F(GpuPrecisionTest, TrianglesTakePreciseVerticesThatFollowTheDrawingOffset) {
    const int xs[3] = {110, 120, 115}, ys[3] = {200, 200, 230};  // drawn at offset (100, 200)
    packet(word(10, 0), word(20, 0), word(15, 30));
    prepare_precise_triangle(1, 2, 3, xs, ys);
    EXPECT_EQ(g_seen.precise, 0) << "geometry correction off: integer triangle";
    EXPECT_EQ(g_seen.perspective, 0);

    gte_geometry_correction_set(1);  // tracking follows
    // Only the first and third vertices get a shadow. Expected values add the drawing offset to
    // it: 10.25 + 100 = 110.25 and 0.5 + 200 = 200.5.
    psx_mod_pgxp_set_position(0x1004, word(10, 0), fx(10.25), fx(0.5));
    psx_mod_pgxp_set_position(0x100C, word(15, 30), fx(15.75), fx(30.25));
    prepare_precise_triangle(1, 2, 3, xs, ys);
    ASSERT_EQ(g_seen.precise, 1);
    EXPECT_EQ(g_seen.px[0], fx(110.25));
    EXPECT_EQ(g_seen.px[1], fx(200.5));
    EXPECT_EQ(g_seen.px[2], 120 << 16) << "a vertex without a shadow stays on its pixel";
    EXPECT_EQ(g_seen.px[4], fx(115.75));
    EXPECT_EQ(g_seen.px[5], fx(230.25));
}

// A tagged world packet in native wide is read with 16-bit X, so the precise
// position of a vertex far past the left edge agrees with its word; read with
// 11 bits the same X wraps to 948 and the shadow is refused.
TEST_F(GpuPrecisionTest, WideWorldVerticesMeetTheirPreciseShadows) {
    gte_geometry_correction_set(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_bg2d_set_host_arena(0x80140000u, 0x1000);
    const int xs[3] = {-940, 60, 10}, ys[3] = {0, 100, 200};  // drawn at offset 160
    for (const bool tagged : {true, false}) {
        // Clears the first pass's tag; otherwise the second pass would still find the packet
        // tagged.
        gpu_ws_tags_reset();
        // 0x80000FFC is the word just before the packet at 0x1000, seen through the KSEG0 mirror.
        if (tagged) gpu_ws_tag_world_primitive(0x80000FFCu, 1);  // the packet's node header
        packet(word(-1100, 0), word(-100, 100), word(-150, 200));
        psx_mod_pgxp_set_position(0x1004, word(-1100, 0), fx(-1099.75), fx(0.5));
        g_seen = Seen{};
        prepare_precise_triangle(1, 2, 3, xs, ys);
        if (tagged) {
            ASSERT_EQ(g_seen.precise, 1);
            // The shadow plus the offset: -1099.75 + 160 = -939.75. Y has no offset here, so 0.5
            // stays as it is.
            EXPECT_EQ(g_seen.px[0], fx(-939.75));
            EXPECT_EQ(g_seen.px[1], fx(0.5));
            EXPECT_EQ(g_seen.px[2], 60 << 16);
        } else {
            EXPECT_EQ(g_seen.precise, 0);
        }
    }
    // TearDown leaves the widescreen state alone, so this test undoes its own setup.
    gpu_ws_bg2d_set_host_arena(0, 0);
    gpu_ws_reset_for_tests();
}

TEST_F(GpuPrecisionTest, WeldingSnapsASharedVertexWithinAFrame) {
    gte_geometry_correction_set(1);
    gpu_pgxp_weld_set(1);
    const int xs[3] = {10, 40, 10}, ys[3] = {10, 10, 40};
    packet(word(10, 10), word(40, 10), word(10, 40));
    psx_mod_pgxp_set_position(0x1004, word(10, 10), fx(10.25), fx(10.25));
    prepare_precise_triangle(1, 2, 3, xs, ys);
    ASSERT_EQ(g_seen.px[0], fx(10.25));
    // The next triangle meets the same screen vertex a little apart.
    psx_mod_pgxp_set_position(0x1004, word(10, 10), fx(10.5), fx(10.75));
    prepare_precise_triangle(1, 2, 3, xs, ys);
    EXPECT_EQ(g_seen.px[0], fx(10.25)) << "welded to the first position";
    EXPECT_EQ(g_seen.px[1], fx(10.25));
    uint64_t hits = 0;
    gpu_pgxp_weld_enabled(&hits);
    EXPECT_GE(hits, 1u);
    ++g_vblank_raise_count;  // the next frame starts with an empty table
    // The shadow still holds 10.5, so getting that value back shows the earlier weld is gone.
    prepare_precise_triangle(1, 2, 3, xs, ys);
    EXPECT_EQ(g_seen.px[0], fx(10.5));
}

TEST_F(GpuPrecisionTest, TexturedTrianglesGetPerspectiveWeightsFromDepth) {
    gpu_texture_correction_set(1);
    packet(word(10, 10), word(40, 10), word(10, 40));
    // The expected weights are 100 / depth, giving 1, 0.5 and 0.25: the nearest vertex gets 1 and
    // farther ones less.
    const float depth[3] = {100, 200, 400};
    for (int k = 0; k < 3; ++k)
        psx_mod_pgxp_place_vertex(0x1004 + 4 * k, g_gpu.gp0_cmd_buf[1 + k], fx(10), fx(10), depth[k]);
    // The counters are not reset by the fixture, so the test compares differences. Outputs that
    // aren't wanted are passed as nullptr.
    uint64_t calls0, weighted0;
    gpu_texture_correction_stats(&calls0, &weighted0, nullptr, nullptr, nullptr);
    prepare_texture_triangle(1, 2, 3);
    ASSERT_EQ(g_seen.perspective, 1);
    EXPECT_FLOAT_EQ(g_seen.q[0], 1.0f);
    EXPECT_FLOAT_EQ(g_seen.q[1], 0.5f);
    EXPECT_FLOAT_EQ(g_seen.q[2], 0.25f);
    uint64_t calls, weighted, off, no_addr, no_depth;
    gpu_texture_correction_stats(&calls, &weighted, &off, &no_addr, &no_depth);
    EXPECT_EQ(calls, calls0 + 1);
    EXPECT_EQ(weighted, weighted0 + 1);

    // Without a guest address no depth can be looked up. The hook must still be called with 0, or
    // the previous triangle's weights would stay in force.
    g_gpu.gp0_cmd_source_addr = kNoSource;
    prepare_texture_triangle(1, 2, 3);
    EXPECT_EQ(g_seen.perspective, 0);
    uint64_t no_addr2;
    gpu_texture_correction_stats(nullptr, nullptr, nullptr, &no_addr2, nullptr);
    EXPECT_EQ(no_addr2, no_addr + 1);
}

TEST(GpuCensus, DumpsGoOnlyIntoTheDiagnosticsFolder) {
    // The process id keeps parallel runs apart, and remove_all clears leftovers, since a dump
    // refuses to replace an existing file.
    const fs::path dir = fs::temp_directory_path() / ("psxv-census-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The folder is one level below dir, so "../up.csv" would land inside dir, where the test can
    // look for it.
    diag_set_folder_for_testing((dir / "diagnostics").string());
    EXPECT_EQ(gpu_ws_census_dump(0, 100, "none.csv"), 0) << "no census yet";
    gpu_ws_census_set(1);
    for (uint32_t f = 1; f <= 3; ++f) {
        GpuWsCensusRecord r{};
        r.frame = f;
        r.src_addr = 0x80100000u + f;
        r.x = int16_t(10 * f);
        gpu_ws_census_note(&r);
    }
    gpu_ws_census_set(0);
    EXPECT_EQ(gpu_ws_census_seq(), 3u);
    // Both ends of the frame range are included, so 2 to 3 gives two rows. Recording is already
    // off; the stored records can still be dumped.
    EXPECT_EQ(gpu_ws_census_dump(2, 3, "frames.csv"), 2);
    std::ifstream f(dir / "diagnostics" / "frames.csv");
    std::string header, line;
    std::getline(f, header);
    std::getline(f, line);
    EXPECT_EQ(header, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
    EXPECT_EQ(line, "2,0x80100002,0,0,20,0,0,0,0,0x00,0");
    EXPECT_EQ(gpu_ws_census_dump(50, 60, "empty.csv"), 0) << "header only";
    // A refusal returns -1, which keeps it distinct from 0 for a range without records.
    EXPECT_EQ(gpu_ws_census_dump(2, 3, "frames.csv"), -1) << "an existing file is not replaced";
    EXPECT_EQ(gpu_ws_census_dump(2, 3, "../up.csv"), -1);
    EXPECT_FALSE(fs::exists(dir / "up.csv"));
    diag_set_folder_for_testing("");
    fs::remove_all(dir);
}

TEST(DiagPaths, OnlyRelativeNamesInsideTheFolderAreAccepted) {
    // Two dots are refused only as a whole path component: "a..b" passes, "a/../b" does not.
    for (const char* ok : {"rec.grr", "census-1.csv", "a..b", "frames/f1.grr"}) EXPECT_TRUE(diag_name_ok(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../x", "a/../b", "a//b", "a/", "/etc/passwd", "~/x", "a\\b", "C:x", "x\ny"})
        EXPECT_FALSE(diag_name_ok(bad)) << bad;
    EXPECT_FALSE(diag_name_ok(nullptr));
    EXPECT_FALSE(diag_name_ok(std::string(201, 'a').c_str()));
}

TEST(GpuDebugViews, DrawingEnvironmentAndVramPeek) {
    memory_init();
    gpu_init();
    const uint32_t e1_before = gpu_get_opcode_count(0xE1);  // counts live across tests
    gpu_write_gp0(0xE1000000u | 5u | (1u << 4) | (2u << 5) | (1u << 7) | (1u << 9));
    // E3 and E4 hold X in the low ten bits and Y from bit 10; E5 holds its Y offset from bit 11.
    gpu_write_gp0(0xE3000000u | 16u | (8u << 10));
    gpu_write_gp0(0xE4000000u | 300u | (200u << 10));
    gpu_write_gp0(0xE5000000u | 7u | (3u << 11));
    gpu_write_gp0(0xE6000003u);
    uint32_t env[8];
    gpu_get_drawing_environment(env);
    EXPECT_EQ(env[0], 16u);
    EXPECT_EQ(env[1], 8u);
    EXPECT_EQ(env[2], 300u);
    EXPECT_EQ(env[3], 200u);
    EXPECT_EQ(env[4], 7u);
    EXPECT_EQ(env[5], 3u);
    // Bits 11 and 12 come from the E6 command, not E1: its two mask bits, both set by the 3 above,
    // are reported there as in GPUSTAT.
    EXPECT_EQ(env[6], 5u | (1u << 4) | (2u << 5) | (1u << 7) | (1u << 9) | (1u << 11) | (1u << 12));
    EXPECT_EQ(gpu_get_opcode_count(0xE1), e1_before + 1);
    gpu_write_gp0(0x02001234u);  // fill (0,0) 16x1 with a colour
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0(0x00010010u);
    EXPECT_NE(gpu_vram_peek(0, 0), 0u);
    // VRAM is 1024 by 512, so these are the first coordinates outside. Wrapping would return the
    // pixel just filled at (0,0), so 0 shows that the peek checks its range.
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0u);
    EXPECT_EQ(gpu_vram_peek(0, 512), 0u);
    EXPECT_EQ(gpu_gp0_ring_max_words(), 12);
}
