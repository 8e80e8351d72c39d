// Poll-loop turn skipping: a turn between two visits of a loop head that
// changes nothing is taken again as time, up to the next device event; a
// turn that changes anything is not.
#include <algorithm>
#include <functional>
#include <iterator>

#include "core/bios_native.h"
#include "core_fixture.h"
#include "gpu/gpu_state.h"
#include "psx_gpu.h"
#include "psx_dispatch.h"
#include "psx_memory.h"
#include "psx_timers.h"
#include "psx_turn_skip.h"

namespace {

constexpr uint32_t HEAD = 0x80031600u;
constexpr uint32_t WORD = 0x80010000u;
constexpr uint64_t TURN = 100;
constexpr uint32_t TARGET = 40000;  // root counter 2 meets it about then

class TurnSkipTest : public CoreCountersTest {
  protected:
    void SetUp() override {
        CoreCountersTest::SetUp();
        psx_turn_skip_set_enabled(1);
        timers_write(PSX_TIMERS_BASE + 0x28, TARGET);
        timers_write(PSX_TIMERS_BASE + 0x24, 0x0050);  // interrupt at the target
        psx_write_word(WORD, 5);
    }
    void TearDown() override {
        psx_turn_skip_set_enabled(1);
        CoreCountersTest::TearDown();
    }
    void turn(const std::function<void()>& body) {
        psx_cycle_count += TURN / 2;
        psx_devices_service_to_now();
        body();
        psx_cycle_count += TURN - TURN / 2;
        psx_devices_service_to_now();
        psx_turn_skip_at(&cpu, HEAD);
    }
};

TEST_F(TurnSkipTest, OnlyATurnThatChangesNothingIsTakenAgainAsTime) {
    uint32_t n = 0;
    struct Case {
        const char* what;
        std::function<void()> body;
        bool skips;
    } cases[] = {
        {"nothing", [] {}, true},
        {"a word stored as it was", [] { psx_write_word(WORD, 5); }, true},
        {"I_MASK and a counter's target read",
         [] {
             psx_read_word(0x1F801074u);
             psx_read_half(0x1F801128u);
         },
         true},
        {"GPUSTAT read", [] { psx_read_word(0x1F801814u); }, true},
        {"a word changed", [&] { psx_write_word(WORD, ++n); }, false},
        {"a scratchpad byte changed", [&] { psx_write_byte(0x1F800010u, ++n); }, false},
        {"a register changed", [&] { cpu.gpr[8] = ++n; }, false},
        {"GPUREAD read", [] { psx_read_word(0x1F801810u); }, false},
        {"I_STAT read", [] { psx_read_word(0x1F801070u); }, false},
        {"a counter's mode read", [] { psx_read_half(0x1F801124u); }, false},
        {"a counter written", [] { psx_write_half(0x1F801108u, 0x100); }, false},
        {"the system clock counter read", [] { psx_read_half(0x1F801120u); }, false},
        {"a state restored", [] { psx_sched_reset_all(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const uint64_t event = psx_cycle_count + cycles_to_next_event();
        ASSERT_GT(event, psx_cycle_count + 10 * TURN);
        const uint64_t mmio_before = g_mmio_access_count;
        if (c.skips) c.body();  // changes nothing: its register accesses counted
        const uint64_t mmio_turn = g_mmio_access_count - mmio_before;
        psx_turn_skip_at(&cpu, HEAD);
        const uint64_t t0 = psx_cycle_count, mmio0 = g_mmio_access_count;
        turn(c.body);  // the watched turn: its end takes the turns after it
        if (c.skips) {
            // Every turn that ends before the event is taken, and no more.
            EXPECT_EQ((psx_cycle_count - t0) % TURN, 0u);
            EXPECT_LT(psx_cycle_count, event);
            EXPECT_GE(psx_cycle_count + TURN, event);
            EXPECT_EQ(g_mmio_access_count - mmio0, (psx_cycle_count - t0) / TURN * mmio_turn);
        } else {
            turn(c.body);
            EXPECT_EQ(psx_cycle_count - t0, 2 * TURN);
        }
        TearDown();
    }
}

// The same loop translated: its head starts the watch, which shuts the
// inline stores, so a store that changes a word in the turn spoils it as
// the bus's does, and one that changes nothing does not.
TEST_F(TurnSkipTest, ATranslatedTurnThatStoresAChangeIsNotSkipped) {
    for (const bool changes : {false, true}) {
        SCOPED_TRACE(changes ? "a word changed" : "a word stored as it was");
        SetUp();
        uint32_t n = 5;
        BxRun R;
        bx_enter(&cpu, R, HEAD);
        bx_charge(&cpu, R, 1);
        const uint64_t t0 = R.cyc;
        for (int k = 0; k < 3; k++) {
            bx_poll_head(&cpu, R, HEAD);
            bx_charge(&cpu, R, TURN / 2);
            bx_store<4>(&cpu, R, WORD, changes ? ++n : n);
            bx_charge(&cpu, R, TURN - TURN / 2);
        }
        bx_exit(R);
        if (changes) EXPECT_EQ(psx_cycle_count - t0, 3 * TURN);
        else EXPECT_GT(psx_cycle_count - t0, 10 * TURN);
        EXPECT_EQ(psx_read_word(WORD), n);
        TearDown();
    }
}

TEST_F(TurnSkipTest, GpustatPollsCountAsIfEveryTurnRan) {
    psx_turn_skip_at(&cpu, HEAD);
    const uint64_t t0 = psx_cycle_count;
    const auto read = [] { psx_read_word(0x1F801814u); };
    turn(read);
    turn(read);
    const uint64_t reads = (psx_cycle_count - t0) / TURN;
    ASSERT_GT(reads, 2u);
    // The poll hack counts reads up to its period and starts again.
    EXPECT_EQ(uint64_t(g_gpu.gpustat_poll_count), reads % 1000);
}

// Skips in a row at one head (each cut short by the run's cycle limit, so the
// watch goes on from the last one) leave the statistics, the poll count and
// the clock as the same turns run one by one.
TEST_F(TurnSkipTest, SkipsInARowCountAsTheTurnsRunOneByOne) {
    struct Seen {
        uint64_t cycles, mmio, stores, direct[12], width[36];
        int polls;
    };
    const auto body = [] {
        psx_write_word(WORD, 5);
        psx_read_word(0x1F801814u);
        psx_read_half(0x1F801128u);
    };
    const auto seen = [](uint64_t t0) {
        Seen s{psx_cycle_count - t0, g_mmio_access_count, g_guest_store_count, {}, {}, g_gpu.gpustat_poll_count};
        std::copy(std::begin(g_psx_direct_memory_stats), std::end(g_psx_direct_memory_stats), s.direct);
        std::copy(std::begin(g_psx_memory_width_stats), std::end(g_psx_memory_width_stats), s.width);
        return s;
    };
    const uint64_t limit = g_psx_cycle_limit;
    const uint64_t stops[] = {7, 19, 20, 31};  // in turns from the start
    Seen skipped{}, run{};
    uint64_t skips0 = 0, skips = 0;
    psx_turn_skip_stats(nullptr, &skips0, nullptr);
    for (const bool skip : {true, false}) {
        SetUp();
        psx_turn_skip_set_enabled(skip);
        g_mmio_access_count = g_guest_store_count = 0;
        std::fill(std::begin(g_psx_direct_memory_stats), std::end(g_psx_direct_memory_stats), 0);
        std::fill(std::begin(g_psx_memory_width_stats), std::end(g_psx_memory_width_stats), 0);
        ASSERT_GT(cycles_to_next_event(), 40 * TURN);
        psx_turn_skip_at(&cpu, HEAD);
        const uint64_t t0 = psx_cycle_count;
        for (const uint64_t stop : stops) {
            g_psx_cycle_limit = t0 + stop * TURN + TURN / 2;
            while (psx_cycle_count + TURN < g_psx_cycle_limit) turn(body);
        }
        g_psx_cycle_limit = limit;
        (skip ? skipped : run) = seen(t0);
        TearDown();
    }
    EXPECT_EQ(run.cycles, 31 * TURN);
    EXPECT_EQ(skipped.cycles, run.cycles);
    EXPECT_EQ(skipped.mmio, run.mmio);
    EXPECT_EQ(skipped.stores, run.stores);
    EXPECT_EQ(skipped.polls, run.polls);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(skipped.direct[i], run.direct[i]) << "direct " << i;
    for (int i = 0; i < 36; ++i) EXPECT_EQ(skipped.width[i], run.width[i]) << "width " << i;
    psx_turn_skip_stats(nullptr, &skips, nullptr);
    EXPECT_GE(skips - skips0, 3u);
}

// The debug server's write and I/O rings and its dispatch tail take a still
// turn as the watched one, so its game keeps its speed; its frame recorder
// needs every access, so no turn is skipped while it is armed.
TEST_F(TurnSkipTest, TheDebugRingsLetAStillTurnBeSkippedAndTheFrameRecorderDoesNot) {
    struct Case {
        const char* what;
        int32_t write_hook, io_trace;
        bool rings, skips;
    } cases[] = {
        {"the write hook", 1, 0, false, true},           {"the I/O rings", 0, 1, false, true},
        {"the dispatch tail", 0, 0, true, true},         {"all three", 1, 1, true, true},
        {"the frame recorder armed", 1, 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        psx_set_guest_write_hook(c.write_hook);
        g_psx_io_trace_hook = c.io_trace;
        fntrace_set_rings(c.rings);
        const auto body = [] {
            psx_write_word(WORD, 5);
            psx_read_word(0x1F801814u);
        };
        psx_turn_skip_at(&cpu, HEAD);
        const uint64_t t0 = psx_cycle_count;
        turn(body);
        turn(body);
        if (c.skips) EXPECT_GT(psx_cycle_count - t0, 10 * TURN);
        else EXPECT_EQ(psx_cycle_count - t0, 2 * TURN);
        psx_set_guest_write_hook(0);
        g_psx_io_trace_hook = 0;
        fntrace_set_rings(0);
        TearDown();
    }
}

TEST_F(TurnSkipTest, SwitchedOffNoTurnIsSkipped) {
    psx_turn_skip_set_enabled(0);
    psx_turn_skip_at(&cpu, HEAD);
    const uint64_t t0 = psx_cycle_count;
    for (int i = 0; i < 4; ++i) turn([] {});
    EXPECT_EQ(psx_cycle_count - t0, 4 * TURN);
}

}  // namespace
