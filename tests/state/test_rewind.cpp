// Rewind over the snapshot ring: the ring's slot rules, and a guest program
// played for 10 s, rewound 5 s, that shows the picture of that moment again
// and plays on to the same end.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "psx_dispatch.h"
#include "psx_exe.h"
#include "psx_gpu.h"
#include "psx_hd_textures.h"
#include "psx_render_pass.h"
#include "psx_sio.h"
#include "state/rewind.h"
#include "state/snapshot_ring.h"
#include "psx_cdrom_loads.h"
#include "host/menu/osd.h"
#include "state_fixture.h"
#include "psx_cpu_context.h"

namespace {

uint8_t* block(uint8_t v) {
    uint8_t* p = static_cast<uint8_t*>(std::malloc(8));
    std::memset(p, v, 8);
    return p;
}

TEST(SnapshotRing, SlotsReplaceEvictAndDrop) {
    for (auto [asked, got] : {std::pair{0u, 40u}, std::pair{1000u, 512u}, std::pair{7u, 7u}}) {
        SnapshotRing* r = rbe_snap_ring_create(asked);
        EXPECT_EQ(rbe_snap_ring_depth(r), got);
        rbe_snap_ring_destroy(r);
    }
    SnapshotRing* r = rbe_snap_ring_create(3);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 0u);
    ASSERT_TRUE(rbe_snap_ring_store(r, 5, block(1), 8));
    ASSERT_TRUE(rbe_snap_ring_store(r, 5, block(2), 8));
    EXPECT_EQ(rbe_snap_ring_count(r), 1u);
    size_t n = 0;
    EXPECT_EQ(rbe_snap_ring_peek(r, 5, &n)[0], 2);
    rbe_snap_ring_clear(r);
    for (uint32_t t : {10u, 20u, 30u, 40u}) rbe_snap_ring_store(r, t, block(uint8_t(t)), 8);
    EXPECT_EQ(rbe_snap_ring_count(r), 3u);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 20u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), 40u);
    EXPECT_EQ(rbe_snap_ring_drop_after(r, 25), 2u);
    EXPECT_EQ(rbe_snap_ring_peek(r, 30, &n), nullptr);
    EXPECT_EQ(n, 0u);
    // A failing capture changes nothing; captures into a full ring recycle the evicted block.
    auto fail = [](void*, uint32_t, uint8_t**, size_t*, size_t*) { return 0; };
    EXPECT_FALSE(rbe_snap_ring_capture(r, 50, fail, nullptr));
    EXPECT_EQ(rbe_snap_ring_count(r), 1u);
    auto cap = [](void*, uint32_t, uint8_t** b, size_t* c, size_t* s) {
        if (*c < 16) *b = static_cast<uint8_t*>(std::realloc(*b, 16)), *c = 16;
        *s = 16;
        return 1;
    };
    for (uint32_t t : {60u, 70u}) ASSERT_TRUE(rbe_snap_ring_capture(r, t, cap, nullptr));
    const uint8_t* evicted = rbe_snap_ring_peek(r, 20, &n);
    ASSERT_TRUE(rbe_snap_ring_capture(r, 80, cap, nullptr));
    EXPECT_EQ(r->spare.buffer, evicted) << "the spare holds the block of the snapshot just evicted";
    rbe_snap_ring_destroy(r);
}

class RewindTest : public StateMachineTest {
  protected:
    uint64_t base = 0;
    void SetUp() override {
        StateMachineTest::SetUp();
        psx_machine_power_on();
        psx_cpu_reset(&cpu);
        psx_cpu_publish(&cpu);
        PsxExeHeader hdr{};
        char err[128];
        ASSERT_TRUE(psx_exe_load_file(PSXV_GUEST_DIR "/state_play.exe", &hdr, err, sizeof err)) << err;
        cpu.gpr[29] = cpu.gpr[30] = 0x801FFFF0u;
        psx_exe_apply_registers(&cpu, &hdr);
        cpu.cop0[PSX_COP0_SR] = 0x40000000u;
        psx_host_write_word(0xFFFE0130u, 0x0001E988u);
        sio_set_pad_type(0, 0, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_connected(0, 1);
        base = psx_get_cycle_count();
        setenv("PSX_REWIND", "1", 1);
        setenv("PSX_REWIND_INTERVAL", "15", 1);
        setenv("PSX_REWIND_DEPTH", "50", 1);
        psx_rewind_configure(kBios, kEntry);
    }
    void TearDown() override {
        psx_rewind_shutdown();
        unsetenv("PSX_REWIND");
        unsetenv("PSX_REWIND_INTERVAL");
        unsetenv("PSX_REWIND_DEPTH");
        psx_scheduler_set_cycle_limit(0);
        StateMachineTest::TearDown();
    }
    // One frame of guest time, then the host frame's rewind work at its end.
    void frame(uint64_t n) {
        psx_scheduler_set_cycle_limit(base + n * g_psx_vblank_cycles);
        psx_scheduler_run(&cpu);
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, cpu.pc);
    }
    // Host frames with the guest held where it is.
    void idle_frames(int n) {
        for (int f = 0; f < n; ++f) {
            psx_rewind_note_frame();
            psx_rewind_poll(&cpu, cpu.pc);
        }
    }
};

TEST_F(RewindTest, TenSecondsRewoundFiveShowTheFrameOfThatMoment) {
    ASSERT_TRUE(psx_rewind_enabled());
    std::map<uint32_t, std::pair<uint32_t, MachineSummary>> seen;  // tick -> picture digest, machine
    for (uint64_t f = 1; f <= 600; ++f) {
        const int before = psx_rewind_snap_count();
        frame(f);
        if (psx_rewind_snap_count() != before || !seen.count(psx_rewind_frame()))
            seen[psx_rewind_frame()] = {netplay_av_digest(), summarize(cpu)};
    }
    const MachineSummary end = summarize(cpu);
    EXPECT_EQ(psx_rewind_snap_count(), 40) << "600 frames at one snapshot every 15";
    uint32_t ticks[64];
    const int n = psx_rewind_ticks(ticks, 64);
    ASSERT_GT(n, 20);
    const uint32_t five_s_ago = 600 - 300;
    uint32_t target = 0;
    for (int i = 0; i < n; ++i)
        if (ticks[i] <= five_s_ago) target = ticks[i];
    ASSERT_NE(target, 0u);
    ASSERT_TRUE(psx_rewind_choose_tick(target));
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    psx_rewind_poll(&cpu, cpu.pc);
    EXPECT_EQ(psx_rewind_frame(), target);
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180) << "the drive's post-load boost is armed";
    EXPECT_EQ(netplay_av_digest(), seen[target].first) << "the picture of frame " << target;
    EXPECT_TRUE(summarize(cpu) == seen[target].second) << "the whole machine of that moment";
    EXPECT_LT(psx_rewind_snap_count(), n) << "later snapshots forgotten";
    // Played on from there, the run ends where it ended before.
    for (uint64_t f = target + 1; f <= 600; ++f) frame(f);
    EXPECT_TRUE(summarize(cpu) == end);
}

}  // namespace

namespace {

TEST_F(RewindTest, BrowserRepeatsHeldKeysAndIgnoresInputsHeldWhenItOpens) {
    for (uint64_t f = 1; f <= 150; ++f) frame(f);
    ASSERT_EQ(psx_rewind_snap_count(), 10);
    uint32_t ticks[16];
    psx_rewind_ticks(ticks, 16);
    ASSERT_TRUE(psx_rewind_toggle());
    EXPECT_EQ(psx_rewind_selection(), 9) << "opens on the newest";
    // Held since before the browser opened: nothing until released and pressed again.
    psx_rewind_nav_held(1, 0, 1, 0, 1000);
    EXPECT_TRUE(psx_rewind_is_open());
    EXPECT_EQ(psx_rewind_selection(), 9);
    psx_rewind_nav_held(0, 0, 0, 0, 1010);
    const struct {
        int left, right;
        uint64_t now;
        int sel;
    } steps[] = {{1, 0, 1020, 8}, {1, 0, 1299, 8}, {1, 0, 1300, 7}, {1, 0, 1369, 7}, {1, 0, 1370, 6},
                 {1, 0, 1440, 5}, {0, 0, 1450, 5}, {0, 1, 1460, 6}, {1, 1, 1470, 5}, {1, 1, 1740, 5},
                 {1, 0, 1750, 4}, {1, 0, 2100, 3}, {1, 0, 2100, 3}};
    for (const auto& s : steps) {
        psx_rewind_nav_held(s.left, s.right, 0, 0, s.now);
        EXPECT_EQ(psx_rewind_selection(), s.sel) << "at " << s.now;
    }
    // Accept needs its own fresh press; the choice is loaded at the next poll.
    psx_rewind_move(1);
    psx_rewind_nav_held(0, 0, 1, 0, 2200);
    EXPECT_FALSE(psx_rewind_is_open());
    psx_rewind_poll(&cpu, cpu.pc);
    EXPECT_EQ(psx_rewind_frame(), ticks[4]);
    EXPECT_EQ(psx_rewind_snap_count(), 5);
    EXPECT_EQ(psx_rewind_selection(), 4);
}

TEST_F(RewindTest, PanelSlidesInAndOutAndShowsTheFilmStrip) {
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    ASSERT_TRUE(psx_rewind_toggle());
    EXPECT_TRUE(psx_rewind_needs_present());
    psx_rewind_present_tick(1000);  // the slide starts here
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    psx_rewind_present_tick(1090);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.75f);
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 176);
    // No snapshots yet: text on the title row, no card.
    EXPECT_EQ(px[20 * 640 + 260], 0xE0101218u);
    bool text = false;
    for (int x = 120; x < 250; ++x) text |= px[10 * 640 + x] == 0xFF888888u;
    EXPECT_TRUE(text) << "NO SNAPSHOTS YET";
    psx_rewind_present_tick(1180);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
    ASSERT_TRUE(psx_rewind_toggle());

    for (uint64_t f = 1; f <= 60; ++f) frame(f);
    ASSERT_EQ(psx_rewind_snap_count(), 4);
    psx_rewind_present_tick(5000);
    psx_rewind_present_tick(5090);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.25f);
    psx_rewind_present_tick(5180);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    EXPECT_FALSE(psx_rewind_needs_present());

    ASSERT_TRUE(psx_rewind_toggle());
    psx_rewind_move(-1);  // the third of four selected
    psx_rewind_present_tick(6000);
    psx_rewind_present_tick(6180);
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(px[17 * 640 + 257], 0xFFFFD24Du) << "the selected card's gold frame";
    EXPECT_EQ(px[20 * 640 + 260], psx_rewind_thumb(2)[0]) << "its thumbnail, as it is";
    EXPECT_EQ(px[27 * 640 + 153], 0xFF3A3A3Au) << "the older neighbour's frame";
    EXPECT_EQ(px[27 * 640 + (106 + 260 + 24 - 1)], 0xFF3A3A3Au) << "the newer one, pushed right";
    EXPECT_EQ(px[27 * 640 + 152], 0xE0101218u);
}

TEST_F(RewindTest, MoviesAreSnappedEveryFourFrames) {
    // No guest runs: the display stays in 24-bit colour as set here.
    gpu_write_gp1(0x08000010u);
    idle_frames(40);
    gpu_write_gp1(0x08000000u);
    EXPECT_EQ(psx_rewind_snap_count(), 10);
}

// A depth or interval set while the history runs counts at once; a shallower
// depth drops the oldest entries together with their ring slots, and a deeper
// one than the ring was made for waits for the next configuration.
TEST_F(RewindTest, DepthAndIntervalSetWhileRunningCountAtOnce) {
    psx_rewind_set_interval(1);
    EXPECT_EQ(psx_rewind_interval(), 1u);
    idle_frames(60);
    EXPECT_EQ(psx_rewind_snap_count(), 50) << "a snapshot each frame, up to the depth";
    psx_rewind_set_depth(200);
    EXPECT_EQ(psx_rewind_depth(), 200u);
    idle_frames(10);
    EXPECT_EQ(psx_rewind_snap_count(), 50) << "the ring holds 50 until it is made again";
    uint32_t ticks[64];
    psx_rewind_ticks(ticks, 64);
    ASSERT_TRUE(psx_rewind_choose_tick(ticks[0])) << "the oldest listed entry is in the ring";

    setenv("PSX_REWIND_DEPTH", "100", 1);
    psx_rewind_configure(kBios, kEntry);
    psx_rewind_set_interval(1);
    idle_frames(100);
    ASSERT_EQ(psx_rewind_snap_count(), 100);
    psx_rewind_set_depth(60);  // snaps to 50
    idle_frames(1);
    ASSERT_EQ(psx_rewind_snap_count(), 50);
    const int n = psx_rewind_ticks(ticks, 64);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(psx_rewind_choose_tick(ticks[i])) << ticks[i];
    psx_rewind_discard_history();
}

// Values before the history is made: each snaps to its nearest step, ties to
// the smaller; a negative interval counts as a very large one.
TEST(RewindSettings, PreferencesSnapToTheirSteps) {
    unsetenv("PSX_REWIND_DEPTH");
    unsetenv("PSX_REWIND_INTERVAL");
    setenv("PSX_REWIND", "1", 1);
    const struct {
        int depth, interval;
        uint32_t want_depth, want_interval;
    } cases[] = {{75, 10, 50, 8},   {175, 14, 150, 15}, {-5, -1, 50, 15},
                 {1000, 0, 200, 1}, {125, 2, 100, 1},   {0, 6, 50, 4}};
    for (const auto& c : cases) {
        psx_rewind_shutdown();
        psx_rewind_set_depth(c.depth);
        psx_rewind_set_interval(c.interval);
        psx_rewind_configure(0, 0x80010000u);
        EXPECT_EQ(psx_rewind_depth(), c.want_depth) << c.depth;
        EXPECT_EQ(psx_rewind_interval(), c.want_interval) << c.interval;
    }
    psx_rewind_shutdown();
    unsetenv("PSX_REWIND");
}

// The browser's messages reach the on-screen display for as long as each is meant to stay.
TEST_F(RewindTest, MessagesStayOnTheScreenForTheirTime) {
    static uint32_t now = 5000;
    host_osd_set_clock([] { return now; });
    const auto shown_for = [&](const char* text, uint32_t ms) {
        const uint32_t t0 = now;
        const char* m = host_osd_message();
        EXPECT_STREQ(m ? m : "", text);
        now = t0 + ms - 1;
        m = host_osd_message();
        EXPECT_STREQ(m ? m : "", text) << "still up just before " << ms << " ms";
        now = t0 + ms;
        EXPECT_EQ(host_osd_message(), nullptr) << text << " gone at " << ms << " ms";
    };
    host_osd_reset();
    ASSERT_TRUE(psx_rewind_toggle());
    shown_for("Rewind (no snaps yet)", 1200);
    ASSERT_TRUE(psx_rewind_toggle());
    for (uint64_t f = 1; f <= 30; ++f) frame(f);
    ASSERT_TRUE(psx_rewind_toggle());
    shown_for("Rewind", 1200);
    psx_rewind_move(-1);
    ASSERT_TRUE(psx_rewind_accept());
    psx_rewind_poll(&cpu, cpu.pc);
    shown_for("Rewind loaded", 1200);
    psx_rewind_set_title_blocked(1);
    EXPECT_FALSE(psx_rewind_toggle());
    shown_for("Rewind is off in this mode", 1500);
    psx_rewind_set_title_blocked(0);
    psx_rewind_shutdown();
    EXPECT_FALSE(psx_rewind_toggle());
    shown_for("Rewind is off \xE2\x80\x94 enable it in Settings", 1800);
    host_osd_set_clock(nullptr);
    host_osd_reset();
}

}  // namespace

namespace {

// A Hashes.ini pack folder with one replacement image; the image's key sets the pack's identity.
std::filesystem::path hashes_pack(const std::filesystem::path& root, const std::string& name, const std::string& key) {
    namespace fs = std::filesystem;
    const fs::path dir = root / name;
    fs::create_directories(dir / "game-texture-replacements");
    std::ofstream(dir / "Hashes.ini") << "";
    const std::string cmd =
        "convert -size 8x8 xc:blue PNG32:'" + (dir / "game-texture-replacements" / (key + ".png")).string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return dir;
}

// An HD texture pack in a fresh folder under root, on over the machine's VRAM;
// the size of its residency as saved now (0 when it could not be made).
size_t hd_pack_on(const std::filesystem::path& root) {
    std::filesystem::remove_all(root);
    gpu_hd_textures_set_vram(gpu_get_vram_ptr());
    char err[512] = {};
    EXPECT_EQ(gpu_hd_textures_configure(hashes_pack(root, "a", "12345678-9ABCDEF0").c_str(), 1, 0, err, sizeof err), 1)
        << err;
    uint8_t* one = nullptr;
    size_t one_size = 0;
    if (!gpu_hd_textures_residency_save(&one, &one_size)) return 0;
    gpu_hd_textures_residency_free(one);
    return one_size;
}

// No snapshot is taken while host code is inside a call into guest code; the
// one that came due is taken once the call is over.
TEST_F(RewindTest, ASnapshotWaitsForTheHostCallIntoGuestCode) {
    for (uint64_t f = 1; f <= 15; ++f) frame(f);
    ASSERT_EQ(psx_rewind_snap_count(), 1);
    psx_snapshot_host_call_begin();
    for (uint64_t f = 16; f <= 40; ++f) frame(f);
    EXPECT_EQ(psx_rewind_snap_count(), 1);
    psx_snapshot_host_call_end();
    frame(41);
    EXPECT_EQ(psx_rewind_snap_count(), 2);
}

// Each snapshot keeps the HD texture residency of its moment; loading it back
// applies it, and one from another pack is reported, never applied.
TEST_F(RewindTest, SnapshotsCarryTheHdTextureResidency) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("psxv-rewind-hd-" + std::to_string(getpid()));
    const size_t one_size = hd_pack_on(root);
    ASSERT_GT(one_size, 0u);
    char err[512] = {};

    for (uint64_t f = 1; f <= 150; ++f) frame(f);
    ASSERT_EQ(psx_rewind_snap_count(), 10);
    EXPECT_EQ(psx_rewind_hd_residency_bytes(), 10 * one_size);
    uint32_t ticks[16];
    ASSERT_EQ(psx_rewind_ticks(ticks, 16), 10);

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(psx_rewind_choose_tick(ticks[7]));
    psx_rewind_poll(&cpu, cpu.pc);
    EXPECT_EQ(psx_rewind_frame(), ticks[7]);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("residency not restored"), std::string::npos);
    EXPECT_EQ(psx_rewind_hd_residency_bytes(), 8 * one_size) << "later snapshots forgotten with theirs";

    // Another pack: the older snapshot's residency is not for it.
    ASSERT_EQ(gpu_hd_textures_configure(hashes_pack(root, "b", "0FEDCBA9-87654321").c_str(), 1, 0, err, sizeof err), 1)
        << err;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(psx_rewind_choose_tick(ticks[2]));
    psx_rewind_poll(&cpu, cpu.pc);
    EXPECT_EQ(psx_rewind_frame(), ticks[2]);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("rewind HD texture residency not restored"),
              std::string::npos);

    // Without a Hashes.ini pack the snapshots taken carry none.
    gpu_hd_textures_shutdown();
    const uint64_t kept = psx_rewind_hd_residency_bytes();
    for (uint64_t f = ticks[2] + 1; f <= ticks[2] + 30; ++f) frame(f);
    EXPECT_GT(psx_rewind_snap_count(), 3);
    EXPECT_EQ(psx_rewind_hd_residency_bytes(), kept);
    gpu_hd_textures_set_vram(nullptr);
    fs::remove_all(root);
}

// The residencies together stay within their budget: the oldest snapshots go
// first, ring slots with them, and a newest one whose own residency is larger
// than the budget goes too.
TEST_F(RewindTest, HdResidenciesStayWithinTheirBudget) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("psxv-rewind-budget-" + std::to_string(getpid()));
    const size_t one_size = hd_pack_on(root);
    ASSERT_GT(one_size, 0u);

    psx_rewind_set_hd_budget(3 * one_size + one_size / 2);
    psx_rewind_set_interval(1);
    idle_frames(10);
    EXPECT_EQ(psx_rewind_snap_count(), 3);
    EXPECT_EQ(psx_rewind_hd_residency_bytes(), 3 * one_size);
    uint32_t ticks[8];
    ASSERT_EQ(psx_rewind_ticks(ticks, 8), 3);
    EXPECT_EQ(ticks[2], psx_rewind_frame()) << "the newest kept";
    for (uint32_t t : {ticks[0], ticks[1], ticks[2]}) EXPECT_TRUE(psx_rewind_choose_tick(t)) << t;
    EXPECT_FALSE(psx_rewind_choose_tick(ticks[0] - 1)) << "an evicted snapshot's ring slot is gone";
    psx_rewind_discard_history();

    psx_rewind_set_hd_budget(one_size - 1);
    idle_frames(3);
    EXPECT_EQ(psx_rewind_snap_count(), 0);
    EXPECT_EQ(psx_rewind_hd_residency_bytes(), 0u);
    ASSERT_TRUE(psx_rewind_toggle());
    EXPECT_EQ(psx_rewind_selection(), 0);
    psx_rewind_cancel();

    psx_rewind_set_hd_budget(0);
    gpu_hd_textures_shutdown();
    gpu_hd_textures_set_vram(nullptr);
    fs::remove_all(root);
}

}  // namespace
