// The smooth-motion module's frame: the governor's lateness on a stand-in
// clock and the provider's refusals built on it, the backdrop marks at the
// world link sites, the subdivision sources the near-clip module announces,
// and the presentation's GPU it draws with.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu_state.h"
#include "mods/builtin/smooth/sm_scene.h"
#include "mods/builtin/smooth/sm_state.h"
#include "present/scene/presentation.h"
#include "psx_machine.h"
#include "psx_memory.h"

using namespace sm;

namespace {

constexpr uint64_t kFrameNs = 16683350;  // 120 of them are 2,002,002,000 ns

std::vector<uint64_t> g_ticks;
size_t g_tick = 0;
uint64_t g_now = 0;
uint64_t ticking_clock() { return g_tick < g_ticks.size() ? g_ticks[g_tick++] : g_now; }

struct Governor : ::testing::Test {
    void SetUp() override {
        kw1_scene_use_clock(ticking_clock);
        g_ticks.clear(), g_tick = 0;
        gov_restore();  // the next blank starts a fresh ring
    }
    void TearDown() override { kw1_scene_use_clock(nullptr); }
    // Blanks at the given times, one vertical-blank call each.
    static void blanks(const std::vector<uint64_t>& at) {
        g_ticks = at, g_tick = 0;
        for (size_t i = 0; i < at.size(); ++i) gov_vblank();
    }
    static std::vector<uint64_t> steady(uint64_t from, size_t n, uint64_t gap) {
        std::vector<uint64_t> t;
        for (size_t i = 0; i < n; ++i) t.push_back(from + i * gap);
        return t;
    }
};

TEST_F(Governor, LatenessIsHowFarTheLast120FramesRanBehindTheConsoleClock) {
    struct Case {
        const char* what;
        size_t blanks;
        uint64_t newest_extra;  // added to each of the 8 newest timestamps
        uint64_t late;
    } cases[] = {
        {"on the clock", 128, 0, 0},
        {"one nanosecond behind", 128, 1, 1},
        {"a millisecond behind", 128, 1000000, 1000000},
        {"ring not yet full", 127, 1000000, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<uint64_t> t = steady(1000, c.blanks, kFrameNs);
        for (size_t i = t.size() - 8; i < t.size(); ++i) t[i] += c.newest_extra;
        blanks(t);
        EXPECT_EQ(sc().gov_late.load(), c.late) << c.what;
    }
}

TEST_F(Governor, AStallOrAStateLoadRestartsTheMeasurement) {
    SceneModule& s = sc();
    std::vector<uint64_t> t = steady(5000, 128, kFrameNs);
    for (size_t i = 120; i < 128; ++i) t[i] += 5000000;
    blanks(t);
    ASSERT_EQ(s.gov_late.load(), 5000000u);

    // A gap just short of the stall limit keeps the ring; one at it restarts.
    const uint64_t forgiven = s.gov.forgiven.get();
    blanks({t.back() + 200200200});
    EXPECT_EQ(s.gov.forgiven.get(), forgiven);
    const uint64_t last = t.back() + 200200200;
    blanks({last + 200200201});
    EXPECT_EQ(s.gov.forgiven.get(), forgiven + 1);
    EXPECT_EQ(s.gov_late.load(), 0u);

    // After a load the lateness stays 0 until 128 timestamps are in the ring again.
    const uint64_t restores = s.gov.restores.get();
    gov_restore();
    EXPECT_EQ(s.gov.restores.get(), restores + 1);
    std::vector<uint64_t> again = steady(last + 400000000, 128, kFrameNs + 100);
    g_ticks = again, g_tick = 0;
    for (size_t i = 0; i < 127; ++i) {
        gov_vblank();
        ASSERT_EQ(s.gov_late.load(), 0u) << i;
    }
    gov_vblank();
    EXPECT_EQ(s.gov_late.load(), 120u * 100u);
}

// The provider refuses in-between pictures once the host runs late: from
// 150 ms on a first repeat, from 100 ms on a later one, and shows the last
// in-between picture again when the repeat before it had one.
TEST_F(Governor, TheProviderSkipsOrHoldsPicturesWhenTheHostRunsLate) {
    SceneModule& s = sc();
    g_now = 1;
    s.sw.gov_on = 1;
    s.hold = 3;
    struct Case {
        uint64_t late;
        int32_t old_k, last_k;
        int shown;
        bool skipped, held;
    } cases[] = {
        {149999999, 0, 0, 0, false, false},  // not late enough: the attempt finds no pair
        {150000000, 0, 0, 0, true, false},  {99999999, 1, 0, 0, false, false}, {100000000, 1, 0, 0, true, false},
        {100000000, 1, 1, 1, true, true},  // the picture shown at k 1 is shown again
    };
    for (const Case& c : cases) {
        s.gov_late.store(c.late);
        s.k = c.old_k, s.gov.last_k = c.last_k;
        for (int i = 0; i < 4; ++i) s.gov.last_rect[i] = 10 + i;
        const uint64_t skipped = s.gov.skipped[1].get() + s.gov.skipped[2].get(), held = s.gov.held.get();
        const uint64_t latest = s.rt_latest.exchange(0);
        int32_t out[4] = {};
        EXPECT_EQ(provider(nullptr, 0, 0, 320, 240, 1, out), c.shown) << c.late << " k" << c.old_k;
        s.rt_latest.store(latest);
        EXPECT_EQ(s.gov.skipped[1].get() + s.gov.skipped[2].get() - skipped, c.skipped ? 1u : 0u) << c.late;
        EXPECT_EQ(s.gov.held.get() - held, c.held ? 1u : 0u) << c.late;
        if (c.held) {
            EXPECT_EQ(out[0], 10);
            EXPECT_EQ(s.gov.last_k, c.old_k + 1);
        }
    }
    s.gov_late.store(0);
    s.k = 0, s.gov.last_k = 0;
}

// Backdrop polygons: linked into ordering-table entry 2046 while the title's
// backdrop flag byte is 0xF0.
// The presentation hands the module its GPU before main; a slot left empty or
// filled out of order would draw nothing or call the wrong operation.
TEST(SceneModule, TheRealGpuIsThePresentationsOwn) {
    const SceneGpu stand_in{};
    kw1_scene_use_gpu(&stand_in);
    kw1_scene_use_gpu(nullptr);
    const SceneGpu& g = sc().gpu;
    EXPECT_EQ(g.snapshot_async, &psx_presentation_gpu_snapshot_async);
    EXPECT_EQ(g.release, &psx_presentation_gpu_release);
    EXPECT_EQ(g.render, &psx_presentation_gpu_render);
    EXPECT_EQ(g.wide_layout, &psx_presentation_gpu_wide_layout);
    EXPECT_EQ(g.write_png, &psx_presentation_gpu_write_png);
    EXPECT_EQ(g.set_provider, &psx_presentation_gpu_set_provider);
}

TEST(SceneModule, BackdropPolygonsAreMarkedOnlyAtTheFarEntryWithTheFlagSet) {
    psx_machine_power_on();
    SceneModule& s = sc();
    const int32_t on = s.sw.on;
    s.sw.on = 1;
    struct Case {
        uint8_t flag;
        uint32_t offset;
        bool marked;
    } cases[] = {{0xF0, 8184, true}, {0x00, 8184, false}, {0xF0, 8180, false}, {0xF1, 8184, false}};
    for (const Case& c : cases) {
        psx_write_byte(0x1F8003F7u, c.flag);
        CPUState cpu{};
        cpu.gpr[20] = 0x80100000u, cpu.gpr[8] = 0x80100000u + c.offset, cpu.gpr[19] = 0x80110000u;
        const uint64_t before = s.bg_marked.get();
        mark_background_packet(&cpu, 0x800D4E34u);
        EXPECT_EQ(s.bg_marked.get() - before, c.marked ? 1u : 0u) << int(c.flag) << " " << c.offset;
    }
    s.sw.on = 0;
    psx_write_byte(0x1F8003F7u, 0xF0);
    CPUState cpu{};
    cpu.gpr[8] = 8184;
    const uint64_t before = s.bg_marked.get();
    mark_background_packet(&cpu, 0x800D4E34u);
    EXPECT_EQ(s.bg_marked.get(), before) << "smooth motion off";
    s.sw.on = on;
}

// The near-clip module announces the polygon it is about to have subdivided:
// a source made of the face's vertices in the announced order.
TEST(SceneModule, AnAnnouncedPacketBecomesASubdivisionSource) {
    psx_machine_power_on();
    ASSERT_TRUE(allocate_buffers());
    SceneModule& s = sc();
    const int32_t on = s.sw.on;
    s.sw.on = 1;
    const uint32_t packet = 0x80120000u;
    psx_write_word(packet + 4, 0x3C123456u);  // shaded textured quad
    for (int i = 0; i < 4; ++i) {
        s.face[i] = SceneVertex{};
        s.face[i].key = 0x100u + uint64_t(i), s.face[i].object = 0x77;
        s.face[i].x = float(i), s.face[i].w = 10.0f + float(i), s.face[i].m = float(i);
    }
    const uint32_t sources = s.nsub_sources;
    const uint8_t five[4] = {0, 1, 2, 3};
    kw1_scene_sub_source(packet, 5, five);
    EXPECT_EQ(s.nsub_sources, sources) << "more than four vertices";
    const uint8_t order[4] = {2, 3, 0, 1};
    kw1_scene_sub_source(packet, 4, order);
    ASSERT_EQ(s.nsub_sources, sources + 1);
    const uint16_t id = sub_source_of(packet);
    ASSERT_EQ(id, sources + 1);
    s.sw.on = on;
}

}  // namespace

namespace {

// The title lowers a sprite's countdown by one a frame: while it does, the
// sprite keeps its identity key; a jump, or a frame without the sprite, gives it a new one.
TEST(SceneModule, SpriteIdentitiesLastWhileTheCountdownRunsDown) {
    psx_machine_power_on();
    ASSERT_TRUE(allocate_buffers());
    SceneModule& s = sc();
    const int32_t on = s.sw.on, sprites = s.sw.sprite_on;
    s.sw.on = 1, s.sw.sprite_on = 1;
    const uint32_t a = 0x80140000u;
    psx_write_word(0x8012C8A0u, 0x80150000u);
    const auto frame = [&](uint16_t countdown, uint64_t* key, uint8_t* flags) {
        psx_write_half(a - 10, countdown);
        sprites_clear();
        CPUState cpu{};
        cpu.gpr[4] = a;
        EXPECT_EQ(sprite_sort(&cpu), 0);  // the title's own function always runs
        uint32_t packet = 0;
        ASSERT_EQ(sprites_pending(&packet, key, flags, 1), 1u);
        EXPECT_EQ(packet, 0x80150000u);
        s.seq += 1;
    };
    struct Step {
        uint16_t countdown;
        uint64_t skip;  // frames without the sprite before this one
        bool same;
        uint8_t flags;
    } steps[] = {{5, 0, false, 0}, {4, 0, true, 0},   {3, 0, true, 0},  {2, 0, true, 0},
                 {1, 0, true, 4},  {40, 0, false, 2}, {39, 0, true, 0}, {38, 1, false, 0}};
    uint64_t last = 0;
    for (const Step& st : steps) {
        s.seq += st.skip;
        uint64_t key = 0;
        uint8_t flags = 0;
        frame(st.countdown, &key, &flags);
        if (last) { EXPECT_EQ(key == last, st.same) << st.countdown; }
        EXPECT_EQ(flags, st.flags) << st.countdown;
        last = key;
    }
    sprites_clear();
    s.sw.on = on, s.sw.sprite_on = sprites;
}

}  // namespace
