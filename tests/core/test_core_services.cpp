// The smaller core services: cycle-scale gates, mod memory arenas, idle skip
// and the vsync-query sites, data shards and the program-set lock.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core_fixture.h"
#include "psx_cycle_scale.h"
#include "psx_data_shards.h"
#include "psx_dispatch.h"
#include "psx_idle_skip.h"
#include "psx_mod_memory.h"
#include "psx_program_set_lock.h"
#include "psx_timers.h"

namespace fs = std::filesystem;

namespace {

// Puts the global state of the services back to a known start for each test: no RAM predicates,
// the default RAM reader, both scale gates off, empty mod arenas and freshly set up timers.
class ServicesTest : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        psx_guest_cycle_scale_ram_gate_clear();
        psx_guest_cycle_scale_set_ram_reader(nullptr);
        psx_guest_cycle_scale_set_gated(0);
        psx_mod_set_guest_cycle_scale_gate(0);
        psx_mod_memory_begin_session(0);
        timers_init();
    }
    // The scale is set back to 1 and ungated before the base class cleans up, so a test that ends
    // early on a failed ASSERT does not leave a slowed clock to the next one.
    void TearDown() override {
        psx_guest_cycle_scale_set(1);
        psx_guest_cycle_scale_set_gated(0);
        CoreTest::TearDown();
    }
    // Gives an empty directory. The path depends on the name and the run's random seed, so two
    // uses of the same name in one run share a path, and the second call deletes the contents of
    // the first. What an interrupted run left behind is removed as well.
    fs::path temp_dir(const char* name) {
        fs::path p = fs::temp_directory_path() /
            (std::string("psxv_core_") + name + "_" +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }
};

// An address must be aligned to its size, the size must be one of the accepted widths, and the
// physical address must lie below 8 MiB. Segment bits do not matter: 0x2000 is taken as well as
// 0x80001000.
TEST_F(ServicesTest, RamGatePredicatesAreCheckedWhenAdded) {
    struct Case {
        uint32_t addr, size, mask, value;
        int expect;
    } cases[] = {
        {0x80001000, 4, 0xFFFFFFFF, 1, 1}, {0x80001002, 2, 0xFFFF, 1, 1},
        {0x80001001, 1, 0xFF, 1, 1},       {0x80001002, 4, 0xFFFFFFFF, 1, 0},  // misaligned for its size
        {0x80001000, 3, 0xFFFFFF, 1, 0},                                       // size
        {0x80800000, 4, 0xFFFFFFFF, 1, 0},                                     // at 8 MiB
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(c.addr, c.size, c.mask, c.value), c.expect) << std::hex << c.addr;
    // Three of the cases above were accepted, so five more fill the table of eight. The refused
    // cases used no slot, and identical predicates are not merged.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x2000, 4, 1, 1), 1);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x2000, 4, 1, 1), 0);  // the ninth
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_count(), 8u);
}

TEST_F(ServicesTest, GatedScaleIsLiveOnlyWhileBothGatesAreOpen) {
    psx_guest_cycle_scale_set(4);
    psx_guest_cycle_scale_set_gated(1);
    // The mask keeps the low byte, so the single byte written at 0x100 decides the match with
    // 0x42, whatever the next byte holds.
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80000100, 2, 0x00FF, 0x0042), 1);
    EXPECT_EQ(g_psx_gcs_recip_q16, PSX_GCS_ONE);  // mod gate closed
    psx_mod_set_guest_cycle_scale_gate(1);
    memory_get_ram_ptr()[0x100] = 0x42;
    psx_guest_cycle_scale_on_vblank();
    EXPECT_EQ(psx_guest_cycle_scale_live(), 4u);
    EXPECT_EQ(g_psx_gcs_recip_q16, PSX_GCS_ONE / 4);
    memory_get_ram_ptr()[0x100] = 0x43;
    EXPECT_EQ(psx_guest_cycle_scale_live(), 4u);  // RAM gates change only at a vertical blank
    psx_guest_cycle_scale_on_vblank();
    EXPECT_EQ(psx_guest_cycle_scale_live(), 1u);

    uint32_t snap[3];
    // Word 1 holds the mod gate, still open, and word 2 the last RAM result, which the blank above
    // made 0.
    psx_guest_cycle_scale_snapshot(snap);
    EXPECT_EQ(snap[1], 1u);
    EXPECT_EQ(snap[2], 0u);
    const uint32_t open[3] = {0x1234, 1, 1};
    // RAM still holds 0x43, yet the scale becomes live: a restore takes the recorded gate results
    // and does not evaluate the predicates again.
    psx_guest_cycle_scale_restore(open);
    EXPECT_EQ(psx_guest_cycle_scale_live(), 4u);
    EXPECT_EQ(g_psx_gcs_frac, 0x1234u);
    const uint32_t closed[3] = {0x1234, 0, 1};
    psx_guest_cycle_scale_restore(closed);
    EXPECT_EQ(g_psx_gcs_frac, 0u);  // scale 1 keeps no fraction
}

TEST_F(ServicesTest, RamGatesAreEvaluatedAtEachVerticalBlankOfTheRunningMachine) {
    psx_guest_cycle_scale_set(2);
    psx_guest_cycle_scale_set_gated(1);
    psx_mod_set_guest_cycle_scale_gate(1);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80000200, 4, 0xFFFFFFFF, 0xCAFE), 1);
    // Moves the clock directly, so no scale is applied and the position within the frame is exact:
    // 10 cycles before the blank.
    psx_cycle_count += g_psx_vblank_cycles - 10;
    psx_devices_service_to_now();
    // RAM does not hold 0xCAFE yet, but the scale is live, since the RAM gate counts as open until
    // the first blank evaluates it.
    EXPECT_EQ(psx_guest_cycle_scale_live(), 2u);  // no blank yet
    psx_cycle_count += 10;
    psx_devices_service_to_now();
    EXPECT_EQ(psx_guest_cycle_scale_live(), 1u);
    const uint32_t v = 0xCAFE;
    std::memcpy(memory_get_ram_ptr() + 0x200, &v, 4);
    // The new value is noticed one whole frame later, at the next blank.
    psx_cycle_count += g_psx_vblank_cycles;
    psx_devices_service_to_now();
    EXPECT_EQ(psx_guest_cycle_scale_live(), 2u);
}

TEST_F(ServicesTest, ModArenasAllocateZeroedBlocksAndMapTheGpuWindow) {
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    // Size 0, an alignment that is not a power of two and an alignment of 8192 give 0. The first
    // block ends at offset 10, so the next, aligned to 64, starts at offset 64. A request for the
    // full arena size then fails because part of it is taken.
    struct Case {
        uint32_t size, align, expect;
    } cases[] = {
        {0, 0, 0},
        {16, 3, 0},
        {16, 8192, 0},
        {10, 0, PSX_MOD_MODULE_BASE},
        {8, 64, PSX_MOD_MODULE_BASE + 64},
        {PSX_MOD_MODULE_BYTES, 4, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_mod_memory_alloc(c.size, c.align), c.expect) << c.size << "/" << c.align;
    const uint32_t g = psx_mod_gpu_dma_memory_alloc(64, 16);
    ASSERT_EQ(g, PSX_MOD_GPU_BASE);
    EXPECT_EQ(*psx_mod_gpu_dma_host_ptr(g, 64), 0);
    // The window runs from physical 0x00800000 up to 0x01000000. A word at its last address fits,
    // 8 bytes from there do not, and an empty range is never inside.
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x00800000, 4), 1);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0xA0FFFFFC, 4), 1);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80FFFFFC, 8), 0);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80100000, 4), 0);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000, 0), 0);
    // The segment and the two low bits are dropped. Offset 0x13 is inside the 64 allocated bytes
    // and stays in the window, while offset 0x40 is the first byte past them and wraps into 2 MiB
    // of RAM.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80800013), 0x800010u);              // used part
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80800040), 0x800040u & 0x1FFFFCu);  // beyond it: RAM
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80212347), 0x012344u);

    // Section 17 round trip; another layout is refused.
    psx_mod_gpu_dma_host_ptr(g, 4)[0] = 0x5A;
    std::vector<uint8_t> snap(psx_mod_memory_snapshot_bytes());
    // The module arena is used up to offset 64 + 8 = 72, alignment gap included, and the GPU arena
    // up to 64; another 16 bytes come on top.
    ASSERT_EQ(snap.size(), 72u + 64u + 16u);
    psx_mod_memory_snapshot_write(snap.data());
    psx_mod_gpu_dma_host_ptr(g, 4)[0] = 0;
    EXPECT_EQ(psx_mod_memory_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    EXPECT_EQ(psx_mod_gpu_dma_host_ptr(g, 4)[0], 0x5A);
    // Four more bytes change the layout, so the same snapshot no longer fits and is refused rather
    // than loaded over blocks in other places.
    psx_mod_memory_alloc(4, 0);
    EXPECT_EQ(psx_mod_memory_snapshot_validate(snap.data(), uint32_t(snap.size())), 0);
    psx_mod_memory_begin_session(0);
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    EXPECT_EQ(psx_mod_gpu_dma_host_ptr(g, 4), nullptr);
}

TEST_F(ServicesTest, GuestAccessesReachTheAllocatedArenasOnly) {
    const uint32_t m = psx_mod_memory_alloc(16, 0);
    const uint32_t g = psx_mod_gpu_dma_memory_alloc(16, 0);
    ASSERT_NE(m, 0u);
    ASSERT_NE(g, 0u);
    psx_write_word(m + 4, 0x11223344u);
    psx_write_half(g + 2, 0xBEEFu);
    EXPECT_EQ(psx_read_word(m + 4), 0x11223344u);
    // Memory is little-endian: 0x44 lies at m + 4 and 0x33 at m + 5.
    EXPECT_EQ(psx_read_byte(m + 5), 0x33u);
    // The half-word went to offset 2, the upper half of this word; the lower half is still the
    // zero of a new block.
    EXPECT_EQ(psx_read_word(g), 0xBEEF0000u);
    EXPECT_EQ(psx_read_half(g + 2 - 0x80000000u + 0xA0000000u), 0xBEEFu);  // any segment
    // Past the allocated part the module area is expansion region 1 again, the GPU area unmapped.
    EXPECT_EQ(psx_read_word(m + 0x1000), 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_word(g + 0x1000), 0u);
    // A new session drops the blocks, so an address that read back a stored value a moment ago
    // behaves like empty expansion space again.
    psx_mod_memory_begin_session(0);
    EXPECT_EQ(psx_read_word(m + 4), 0xFFFFFFFFu);
}

TEST_F(ServicesTest, ImmediateSelectorsRefuseNetplay) {
    psx_mod_immediate_reset();
    // Starting a session with 1 does not make it invalid by itself. It stays valid until the calls
    // below, and a new session started with 0 is valid again.
    psx_mod_immediate_begin_session(1);
    EXPECT_TRUE(psx_mod_immediate_session_valid());
    // Selectors run from 0 to 63. Choosing 64 is refused, and selecting it gives 0 instead of
    // reading past the table.
    EXPECT_EQ(psx_mod_immediate_choose(64, 1), 0);
    EXPECT_EQ(psx_mod_immediate_choose(3, 7), 1);
    EXPECT_EQ(psx_mod_immediate_select(3), 7);
    EXPECT_EQ(psx_mod_immediate_select(64), 0);
    EXPECT_FALSE(psx_mod_immediate_session_valid());
    psx_mod_immediate_begin_session(0);
    EXPECT_TRUE(psx_mod_immediate_session_valid());
    psx_mod_immediate_reset();
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
}

TEST_F(ServicesTest, IdleSkipAndVsyncQueryJumpOnlyAtTheirSites) {
    const uint32_t sites[] = {0x80012340, 0x80012340, 0xA0012400};
    psx_idle_skip_set_store_counter_sites(sites, 3);
    // Three addresses were given, but the first two are the same, so two sites remain.
    EXPECT_EQ(psx_idle_skip_site_count(), 2u);
    psx_idle_skip_set_store_tracker(1);
    // The setter brings the watch word up to date at once, so a direct pass
    // made before the next trampoline pass already leaves for the sites.
    psx_dispatch_set_idle_skip(1);
    EXPECT_NE(g_psx_cross_watch & PSX_CROSS_WATCH_SITES, 0u);
    EXPECT_EQ(psx_idle_skip_at(0x80012344), 0u);
    // Servicing first puts the next deadline ahead of the clock, so there is time to skip.
    psx_devices_service_to_now();
    const uint64_t t0 = psx_cycle_count;
    const uint32_t n = psx_idle_skip_at(0x00012340);  // any segment
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, PSX_SERVICE_HORIZON);
    // The return value is the number of cycles added to the clock, so the caller must not charge
    // them again.
    EXPECT_EQ(psx_cycle_count - t0, n);
    EXPECT_EQ(g_idle_skip_count, 1u);
    psx_dispatch_set_idle_skip(0);
    EXPECT_EQ(g_psx_cross_watch & PSX_CROSS_WATCH_SITES, 0u);
    EXPECT_EQ(psx_idle_skip_at(0x80012340), 0u);

    psx_vsync_query_hle_add_event_horizon_site(0x80030000);
    const uint64_t before = psx_cycle_count;
    // Has to be read before the query, because the query itself moves the clock to that blank.
    const uint32_t to_vblank = interrupts_cycles_to_vblank();
    EXPECT_EQ(psx_vsync_query_hle_at(0x80030000), to_vblank);
    EXPECT_EQ(psx_cycle_count - before, to_vblank);
    uint64_t hits = 0, cycles = 0;
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(cycles, to_vblank);
    char buf[1024];
    const int len = psx_vsync_query_hle_stats_json(buf, sizeof buf);
    EXPECT_GT(len, 0);
    EXPECT_NE(std::string(buf).find("\"horizon_hits\":1"), std::string::npos);
    EXPECT_EQ(buf[0], '"');  // members only, no braces
}

TEST_F(ServicesTest, DataShardsRoundTripAndRefuseDamagedFiles) {
    const fs::path dir = temp_dir("ds");
    // Names that climb out of the base directory or contain a backslash are rejected, and an empty
    // folder shows that no storage was set up.
    for (const char* bad : {"..", "a/../../b", "x\\y"}) {
        ds_init(dir.c_str(), bad);
        EXPECT_TRUE(ds_folder().empty()) << bad;
    }
    ds_init(dir.c_str(), "SLUS-00000");
    ASSERT_TRUE(fs::is_directory(dir / "SLUS-00000" / "datashards"));
    // The writes cover a four-byte and a two-byte store, each aligned to its size; the damage
    // cases below spoil those properties.
    DsShard s{0xC0FFEE11, 0x80012000, 321, {{0x100, 7, 4}, {0x202, 9, 2}}};
    ASSERT_TRUE(ds_shard_save(s));
    DsShard back;
    ASSERT_TRUE(ds_shard_load(s.key, &back));
    EXPECT_EQ(back.entry_pc, s.entry_pc);
    ASSERT_EQ(back.writes.size(), 2u);
    EXPECT_EQ(back.writes[1].addr, 0x202u);

    std::vector<uint8_t> bytes = ds_shard_encode(s);
    struct Damage {
        size_t offset;
        uint8_t value;
    } damage[] = {{0, 'X'}, {4, 2}, {20, 3}, {24 + 8, 3}, {24 + 12 + 0, 0x01}};
    for (const Damage& d : damage) {
        // Starts from a clean copy each time, so a refusal is due to this byte and not to an
        // earlier one.
        std::vector<uint8_t> b = bytes;
        b[d.offset] = d.value;
        EXPECT_FALSE(ds_shard_decode(b.data(), b.size(), &back)) << d.offset;
    }
    // A file cut short by one byte is refused too.
    EXPECT_FALSE(ds_shard_decode(bytes.data(), bytes.size() - 1, &back));
    char buf[1024];
    EXPECT_GT(ds_stats_json(buf, sizeof buf), 0);
    fs::remove_all(dir);
}

// Acquiring returns 1 when this process holds the lock, 0 when another does, and -1 when the
// directory cannot be used. The test runs flock, timeout and sh as outside processes, so it needs
// a host that has them.
TEST_F(ServicesTest, ProgramSetLockExcludesOtherProcesses) {
    const fs::path dir = temp_dir("lock");
    EXPECT_EQ(psx_program_set_lock_acquire(""), -1);
    EXPECT_EQ(psx_program_set_lock_acquire(nullptr), -1);
    EXPECT_EQ(psx_program_set_lock_acquire(std::string(5000, 'a').c_str()), -1);
    EXPECT_EQ(psx_program_set_lock_acquire((dir / "missing").c_str()), -1);

    // Another process holds it: 0.
    const fs::path held = dir / "held", ready = dir / "ready", release = dir / "release";
    fs::create_directories(held);
    const std::string lock = (held / ".program-set.lock").string();
    // The helper takes the lock, creates the ready file and keeps the lock until the release file
    // appears. The timeout ends it after 20 seconds if the test stops before that.
    const std::string cmd = "timeout 20 flock -n '" + lock + "' sh -c 'touch " + ready.string() + "; while [ ! -e " +
        release.string() + " ]; do sleep 0.05; done' &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The command runs in the background, so its exit status says nothing about the lock. The
    // ready file does, as it is created while the lock is held; the wait is at most about 4
    // seconds.
    for (int i = 0; i < 400 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(ready));
    EXPECT_EQ(psx_program_set_lock_acquire(held.c_str()), 0);
    std::ofstream(release.string()).put('x');

    // This process holds it: 1 again, and no other process can take it.
    EXPECT_EQ(psx_program_set_lock_acquire(dir.c_str()), 1);
    EXPECT_EQ(psx_program_set_lock_acquire(dir.c_str()), 1);
    const std::string probe = "flock -n '" + (dir / ".program-set.lock").string() + "' true";
    // With -n, flock fails at once instead of waiting, so a nonzero status means that the lock is
    // taken.
    EXPECT_NE(std::system(probe.c_str()), 0);
    psx_program_set_lock_release_all();
    EXPECT_TRUE(fs::exists(dir / ".program-set.lock"));  // the file is kept
    EXPECT_EQ(std::system(probe.c_str()), 0);
    // The helper looks for the release file every 0.05 seconds, so its lock goes away a little
    // after the file is written. One attempt could come too early, hence the retries.
    for (int i = 0; i < 400 && psx_program_set_lock_acquire(held.c_str()) != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(psx_program_set_lock_acquire(held.c_str()), 1);
    psx_program_set_lock_release_all();
    fs::remove_all(dir);
}

}  // namespace
