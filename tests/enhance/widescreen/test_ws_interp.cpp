// The interpreter's branch, load and store questions at widescreen sites,
// run in a synthetic guest program whose routines start at the sites.
#include <gtest/gtest.h>

#include <cstring>

#include "psx_gpu.h"
#include "psx_memory.h"
#include "psx_widescreen.h"
#include "tests/gte/pgxp_guest_util.h"

namespace {

constexpr uint32_t kBltz = 0x80020000u, kBgez = 0x80020040u, kBeq = 0x80020080u, kBne = 0x800200C0u,
                   kPlane = 0x80020100u, kXclip = 0x80020140u, kEdge = 0x80020180u, kWidth = 0x800201C0u,
                   kBackdrop = 0x80020200u, kCone = 0x80020280u;
constexpr int kResults = 16;

struct WsInterp : ::testing::Test {
    void SetUp() override { gpu_ws_reset_for_tests(); }
    void TearDown() override {
        gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        gpu_ws_set_cull_screen_x_sites(nullptr, 0);
        gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
        gpu_ws_set_plane_nx_sites(nullptr, 0);
        gpu_ws_set_xclip_load_sites(nullptr, 0);
        gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 0);
        psx_ws_set_backdrop_sites(nullptr, 0);
        gpu_ws_set_auto_hooks(0, 0);
        gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 0,
                               0, 0, nullptr, nullptr, nullptr);
        gpu_ws_reset_for_tests();
    }
    // Every site of the program, as start-up would set them from the title's lists.
    static void set_sites() {
        const uint32_t bltz = kBltz, bgez = kBgez, keep = kBeq;
        gpu_ws_set_branch_cull_sites(&bltz, 1, &bgez, 1, &keep, 1);
        const uint32_t bne_word = 0x14800002u, mask = 2;  // bne a0, zero, +2
        gpu_ws_set_masked_reject_sites(&kBne, &bne_word, &mask, 1);
        gpu_ws_set_plane_nx_sites(&kPlane, 1);
        gpu_ws_set_xclip_load_sites(&kXclip, 1);
        gpu_ws_set_clip_edge_x_load_sites(&kEdge, 1, 0);
        gpu_ws_set_local_viewport_width_sites(&kWidth, 1);
        psx_ws_set_backdrop_sites(&kBackdrop, 1);
        gpu_ws_set_auto_hooks(1, 0);
        set_cone(0, 0);
    }
    // The program's cone site: a 45 degree half angle, the forward vector at
    // 0x80100200, one queue for type 0 whose length sits at 0x80100400.
    static void set_cone(int32_t hysteresis, uint32_t reserve) {
        const int32_t cos45 = 724, offsets[3] = {0, 2, 4};
        const uint8_t obj = 4, x = 8, z = 10, y = 9;
        const uint32_t queue_addr[3] = {0x80100400u, 0, 0}, caps[3] = {10, 0, 0}, types[3] = {1, 0, 0};
        gpu_ws_set_aspect_cone(&kCone, nullptr, &cos45, &obj, &x, &z, &y, nullptr, 1, 0x80100200u, offsets, 0,
                               hysteresis, reserve, queue_addr, caps, types);
    }
    static void run(uint32_t out[kResults]) {
        const GuestRunResult g = run_guest_in_process("ws_interp_questions", 5'000'000);
        ASSERT_TRUE(g.loaded);
        ASSERT_EQ(g.cpu.gpr[2], 0x600Du);
        EXPECT_EQ(psx_read_word(kBne), 0x14800002u);  // the word the masked site names
        for (int i = 0; i < kResults; ++i) out[i] = psx_read_word(0x80100000u + 4 * i);
        out[11] = uint32_t(int16_t(out[11] & 0xFFFF));  // the stores are halfwords
        out[12] = uint32_t(int16_t(out[12] & 0xFFFF));
    }
};

// Rows: branches report 1 when not taken; loads the word that landed; stores the halfword.
TEST_F(WsInterp, BranchesLoadsAndStoresAtSitesFollowTheMargin) {
    const char* const what[kResults] = {"bltz -40",     "bltz -60",       "bgez -40",  "branch keep",
                                        "masked 1&2",   "masked 2&2",     "plane nx",  "xclip",
                                        "clip edge 0",  "clip edge 320",  "width 160", "backdrop 0",
                                        "backdrop 320", "automatic bltz", "cone 120",  "cone 150"};
    struct Case {
        const char* name;
        int32_t num, den, mode;
        bool local_view;
        uint32_t expect[kResults];
    } cases[] = {
        {"4:3", 4, 3, 0, false, {0, 0, 1, 0, 0, 0, 1000, 320, 0, 320, 160, 0, 320, 0, 1, 1}},
        {"16:9 squashed",
         16,
         9,
         1,
         true,
         {1, 0, 0, 1, 1, 0, 750, 0x7FFFFFFFu, uint32_t(-53), 373, 214, 40, 280, 1, 0, 1}},
        {"16:9 native wide",
         16,
         9,
         2,
         false,
         {1, 0, 0, 1, 1, 0, 750, 0x7FFFFFFFu, uint32_t(-53), 373, 160, uint32_t(-53), 373, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        gpu_ws_reset_for_tests();
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        if (c.local_view) {
            gpu_ws_set_netplay_local_viewport(1, 0);
            gpu_ws_note_split_ages(0, 0);
        }
        set_sites();
        uint32_t got[kResults];
        run(got);
        for (int i = 0; i < kResults; ++i) EXPECT_EQ(got[i], c.expect[i]) << c.name << ": " << what[i];
    }
}

// With the margin forced to 0 every site gives the game's own answer, and
// with no site at all the interpreter asks nothing.
TEST_F(WsInterp, NoMarginOrNoSitesLeaveTheGamesAnswers) {
    uint32_t vanilla[kResults];
    gpu_ws_configure(16, 9, 0, 0, 1);
    run(vanilla);  // no sites: nothing installed
    EXPECT_EQ(vanilla[0], 0u);
    EXPECT_EQ(vanilla[11], 0u);
    set_sites();
    gpu_ws_set_margin_override(0);
    uint32_t got[kResults];
    run(got);
    for (int i = 0; i < kResults; ++i)
        if (i != 11 && i != 12)
            EXPECT_EQ(got[i], vanilla[i]) << i;  // the backdrop X follows the squash, not the margin
    EXPECT_EQ(got[11], 40u);
}

// Guard pixels 20 at 16:9: the cone widened by the visible 53 keeps
// outright; up to the whole 73 (and a hysteresis of 10 for an object kept
// last time) only while its queue has room.
TEST_F(WsInterp, AspectConeKeepsWhatTheWideningShowsAndSparesFullQueues) {
    uint32_t unused[kResults];
    run(unused);  // a machine with RAM
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_cull_guard_pixels(20);
    ASSERT_EQ(psx_ws_x_margin(), 73);
    set_cone(10, 2);  // the queue of 10 is full from 8 on
    uint8_t* ram = memory_get_ram_ptr();
    const auto half = [ram](uint32_t a, uint16_t v) { std::memcpy(ram + (a & 0x1FFFFF), &v, 2); };
    half(0x100200, 0), half(0x100202, 4096), half(0x100204, 0), half(0x100400, 3);
    ram[0x100300] = 0;
    struct Step {
        uint16_t queue;
        int32_t vanilla, x, expect;
    } steps[] = {
        {3, 0, 500, 0},                  // the game keeps it: kept
        {3, 1, 120, 0},                  // inside the visible widening
        {3, 1, 140, 0},                  // inside only with the guard: the queue has room
        {8, 1, 140, 1},                  // ... and none now
        {3, 1, 150, 1},                  // the hysteresis band needs a keep last time
        {3, 1, 140, 0}, {3, 1, 150, 0},  // kept last time: the band holds
        {3, 1, 200, 1},
    };
    for (const Step& st : steps) {
        half(0x100400, st.queue);
        EXPECT_EQ(psx_ws_aspect_cone_result(kCone, st.vanilla, 0x80100300u, st.x, 100, 0), st.expect) << st.x;
    }
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_aspect_cone_result(kCone, 1, 0x80100300u, 120, 100, 0), 1);
    EXPECT_EQ(psx_ws_aspect_cone_result(kCone + 4, 0, 0x80100300u, 120, 100, 0), 0);  // no site: vanilla, not counted

    uint32_t rec[18] = {};
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(kCone | 0xA0000000u, rec), 1);
    EXPECT_EQ(rec[0], (kCone & 0x1FFFFFFFu) | 0x80000000u);
    uint64_t c[8];
    std::memcpy(c, rec + 2, sizeof c);
    const uint64_t expect[8] = {9, 1, 1, 1, 2, 1, 2, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i], expect[i]) << i;
    uint32_t untouched[18] = {7};
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x80030000u, untouched), 0);
    EXPECT_EQ(untouched[0], 7u);
}

// A triangle whose vertices saturate at the GTE's screen edge: the native
// normal clip calls it front-facing, its precise positions back-facing. With
// precise back-face tests at native wide the branch on MAC0 follows the
// precise sign; otherwise it keeps the game's.
TEST_F(WsInterp, SaturatedBackFaceFollowsThePreciseSign) {
    constexpr uint32_t kSite = 0x80020000u, kBgtz = 0x1C800003u;  // bgtz a0, +3
    const struct {
        int32_t mode, precise;
        uint32_t taken;
        uint64_t rescues;
    } rows[] = {{2, 1, 0, 1}, {2, 0, 1, 0}, {0, 1, 1, 0}};
    for (const auto& r : rows) {
        gpu_ws_reset_for_tests();
        gpu_ws_configure(16, 9, 0, 0, r.mode);
        gpu_ws_set_precise_nclip(r.precise);
        ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(&kSite, &kBgtz, 1), 1);
        const uint64_t before = gpu_ws_native_wide_nclip_rescues();
        const GuestRunResult g = run_guest_in_process("ws_nclip_saturated", 2'000'000);
        ASSERT_TRUE(g.loaded);
        ASSERT_EQ(g.cpu.gpr[2], 0x600Du);
        ASSERT_EQ(psx_read_word(kSite), kBgtz);
        EXPECT_GT(int32_t(psx_read_word(0x80100004u)), 0) << r.mode;  // the native MAC0: front-facing
        EXPECT_EQ(psx_read_word(0x80100000u), r.taken) << r.mode << "," << r.precise;
        EXPECT_EQ(gpu_ws_native_wide_nclip_rescues() - before, r.rescues) << r.mode << "," << r.precise;
        psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
        gpu_ws_set_precise_nclip(0);
    }
}

}  // namespace
