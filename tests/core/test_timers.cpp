// Root counters: register side effects, clock sources and sync, targets,
// interrupts in their modes, the interrupt horizon and the snapshot arrays.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "psx_event_interest.h"
#include "psx_gpu.h"
#include "psx_machine_links.h"
#include "psx_timers.h"

namespace {

constexpr uint32_t REACHED_TARGET = 1u << 11;
constexpr uint32_t REACHED_FFFF = 1u << 12;
constexpr uint32_t LINE_HIGH = 1u << 10;
constexpr uint32_t START_DELAY = 2;  // a counter starts two cycles after its mode write

uint32_t reg(int n, uint32_t r) { return PSX_TIMERS_BASE + 16u * n + r; }

class TimersTest : public CoreCountersTest {
  protected:
    void run(uint32_t cycles) {
        psx_cycle_count += cycles;
        psx_devices_service_to_now();
    }
    void setup(int n, uint32_t mode, uint32_t target) {
        timers_write(reg(n, 8), target);
        timers_write(reg(n, 4), mode);
    }
    uint32_t value(int n) { return timers_read(reg(n, 0)); }
    uint64_t fired(int n) {
        uint64_t f = 0;
        timers_get_debug(n, nullptr, nullptr, nullptr, &f);
        return f;
    }
};

TEST_F(TimersTest, ModeWriteResetsTheCounterAndModeReadClearsTheReachedBits) {
    timers_write(reg(1, 0), 0x1234);
    EXPECT_EQ(value(1), 0x1234u);
    timers_write(reg(1, 8), 0xABCDEF);
    EXPECT_EQ(timers_read(reg(1, 8)), 0xCDEFu);
    timers_write(reg(1, 4), 0xFFFF);
    EXPECT_EQ(value(1), 0u);
    EXPECT_EQ(timers_read(reg(1, 4)), 0x3FFu | LINE_HIGH);

    setup(2, 0x0000, 10);
    run(START_DELAY + 10);
    EXPECT_EQ(timers_read(reg(2, 4)) & REACHED_TARGET, REACHED_TARGET);
    EXPECT_EQ(timers_read(reg(2, 4)) & REACHED_TARGET, 0u);
}

TEST_F(TimersTest, SourcesAndSyncModesCountAsTheyShould) {
    const uint32_t div = gpu_dot_clock_divider();
    const uint32_t span = 78;  // cycles counted after the start delay
    struct Case {
        int counter;
        uint32_t mode;
        uint32_t expect;
    } cases[] = {
        {2, 0x0000, span},                                       // system clock
        {2, 0x0200, span / 8},                                   // system clock / 8
        {2, 0x0001, 0},                                          // sync 0 stops counter 2
        {2, 0x0003, span},                                       // sync 1 lets it run
        {0, 0x0100, span * 3413 / (g_psx_hblank_cycles * div)},  // dot clock: 3413 GPU clocks a line
        {1, 0x0000, span},
    };
    for (const Case& c : cases) {
        timers_init();
        setup(c.counter, c.mode, 0);
        run(START_DELAY + span);
        EXPECT_EQ(value(c.counter), c.expect) << "counter " << c.counter << " mode 0x" << std::hex << c.mode;
        psx_cycles_reset_for_boot();
        interrupts_init();
    }
}

TEST_F(TimersTest, SyncModesFollowTheBlanks) {
    const uint32_t line = g_psx_hblank_cycles;
    const uint32_t hblank = line * 853 / 3413;                     // the tail of each line
    const uint32_t vblank = (g_psx_lines_per_frame - 240) * line;  // boot starts a vertical blank
    // Counter 0, sync 1: reset at every horizontal blank.
    setup(0, 0x0003, 0);
    run(10 * line + 100);
    EXPECT_EQ(value(0), hblank + 100);
    // Counter 1, sync 0: paused during the vertical blank.
    timers_init();
    psx_cycles_reset_for_boot();
    interrupts_init();
    setup(1, 0x0001, 0);
    run(vblank + 1000);
    EXPECT_EQ(value(1), 1000u);
    // Counter 0, sync 3: waits for the first horizontal blank, then runs freely.
    timers_init();
    psx_cycles_reset_for_boot();
    interrupts_init();
    setup(0, 0x0007, 0);
    run(line - hblank - 1);
    EXPECT_EQ(value(0), 0u);
    run(1 + 2 * line);
    EXPECT_EQ(value(0), 2 * line);
    // Counter 0, sync 2: counts in the horizontal blank and shows 0 past it.
    timers_init();
    psx_cycles_reset_for_boot();
    interrupts_init();
    setup(0, 0x0005, 0);
    run(line - hblank + 100);
    EXPECT_EQ(value(0), 100u);
    run(hblank - 100 + 50);
    EXPECT_EQ(value(0), 0u);
}

TEST_F(TimersTest, TheHorizonOfABlankBoundCounterIsNeverLate) {
    const uint32_t line = g_psx_hblank_cycles;
    const uint32_t hblank_start = line - line * 853 / 3413;
    struct Case {
        int counter;
        uint32_t mode, target;
        uint64_t irq_at[2];  // cycles of the next two interrupts
        uint32_t min_first;  // the horizon at the start is at least this
    } cases[] = {
        // Sync 3, reset and IRQ at target 5, repeat: waits for its first blank.
        // A lap is target + 2: the count shows 0 for two counts.
        {0, 0x005F, 5, {hblank_start + 5, hblank_start + 12}, hblank_start},
        {1, 0x005F, 5, {g_psx_vblank_cycles + 5, g_psx_vblank_cycles + 12}, hblank_start},
        // Sync 1, IRQ at target 16, repeat: after the target the count runs
        // on past it until the horizontal blank resets it.
        {0, 0x0053, 16, {START_DELAY + 16, hblank_start + 16}, 1},
        // Counting horizontal blanks, reset and IRQ at target 1: the start
        // delay has run out long before the first blank.
        {1, 0x0158, 1, {hblank_start, hblank_start + 3 * line}, 1},
    };
    for (const Case& c : cases) {
        timers_init();
        psx_cycles_reset_for_boot();
        interrupts_init();
        const uint32_t bit = 1u << (PSX_IRQ_TIMER0 + c.counter);
        i_mask = bit;
        setup(c.counter, c.mode, c.target);
        EXPECT_GE(timers_cycles_to_irq(), c.min_first) << "counter " << c.counter;
        for (uint64_t at : c.irq_at) {
            SCOPED_TRACE(::testing::Message() << "counter " << c.counter << " mode 0x" << std::hex << c.mode
                                              << " irq at " << std::dec << at);
            // Never later than the interrupt, or the scheduler would take it late.
            EXPECT_LE(psx_cycle_count + timers_cycles_to_irq(), at);
            run(uint32_t(at - 1 - psx_cycle_count));
            EXPECT_EQ(i_stat & bit, 0u);
            run(1);
            EXPECT_NE(i_stat & bit, 0u);
            i_stat = 0;
        }
    }
}

// The dot divider starts again with every line: a line holds only its whole
// dots, and a dot target's interrupt comes on the cycle the horizon names,
// across lines and a frame's end.
TEST_F(TimersTest, ALineHoldsItsWholeDotsAndADotTargetComesOnItsCycle) {
    struct Case {
        uint32_t gp1;   // display mode
        uint32_t dots;  // whole dots of a 3413-clock line
    } cases[] = {{0x08000000, 341}, {0x08000001, 426}, {0x08000040, 487}, {0x08000002, 682}, {0x08000003, 853}};
    const uint32_t line = g_psx_hblank_cycles, frame = g_psx_vblank_cycles, lines = g_psx_lines_per_frame;
    // The cycle where GPU line n starts (the frame's lines split it evenly),
    // before the line's first dot.
    auto line_start = [&](uint64_t n) { return uint32_t((n * frame + lines - 1) / lines); };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "display mode 0x" << std::hex << c.gp1);
        timers_init();
        psx_cycles_reset_for_boot();
        interrupts_init();
        gpu_write_gp1(c.gp1);
        setup(0, 0x0100, 0);  // at a line's start
        run(line_start(10));
        EXPECT_EQ(value(0), 10 * c.dots);
        // Five lines each side of a frame's end: no dots lost or gained there.
        run(line_start(lines - 5) - uint32_t(psx_cycle_count));
        timers_write(reg(0, 0), 0);
        run(frame + line_start(5) - uint32_t(psx_cycle_count));
        EXPECT_EQ(value(0), 10 * c.dots);
        for (uint32_t start : {0u, frame - 2 * line - 300}) {
            for (uint32_t target : {1u, 200u, c.dots, c.dots + 1, 5000u}) {
                SCOPED_TRACE(::testing::Message() << "start " << start << " target " << target);
                timers_init();
                psx_cycles_reset_for_boot();
                interrupts_init();
                i_mask = 1u << PSX_IRQ_TIMER0;
                run(start);
                setup(0, 0x0158, target);  // reset and interrupt at the target, repeating
                for (int n = 0; n < 3; ++n) {
                    const uint32_t h = timers_cycles_to_irq();
                    ASSERT_GE(h, 1u);
                    run(h - 1);
                    EXPECT_EQ(i_stat & (1u << PSX_IRQ_TIMER0), 0u);
                    run(1);
                    EXPECT_NE(i_stat & (1u << PSX_IRQ_TIMER0), 0u);
                    i_stat = 0;
                }
            }
        }
    }
    gpu_init();
}

TEST_F(TimersTest, HblankCounterRunsPastItsTargetWithoutInterrupt) {
    i_mask = 0x7FF;
    setup(1, 0x0100, 5);
    run(10 * g_psx_hblank_cycles);
    EXPECT_EQ(value(1), 10u);
    EXPECT_EQ(i_stat & (1u << PSX_IRQ_TIMER1), 0u);
    EXPECT_EQ(timers_cycles_to_irq(), PSX_NO_EVENT);
}

std::vector<uint64_t>* s_notes = nullptr;
void note_raise(int line, int note) { s_notes->push_back(uint64_t(line) << 8 | uint32_t(note)); }

// Counting blanks alone, counter 1 is stepped over a span at once; with
// counter 0 in a sync mode the span is walked from blank edge to blank edge.
// Counters 1 and 2 must come out the same either way: counts, reached bits,
// line levels, interrupts and the raises the debug view counts, over spans
// short and long, ending on a blank's start or a frame's end, and spans
// of several frames. With the event notes wanted, each raise is noted in
// the walk's order too (a span at once takes none).
TEST_F(TimersTest, ABlankCountingCounterStepsTheSameWithOrWithoutAWalk) {
    const uint32_t line = g_psx_hblank_cycles, frame = g_psx_vblank_cycles;
    const uint32_t hblank_start = line - line * 853 / 3413;
    struct Case {
        const char* name;
        uint32_t mode1, target1;
    } cases[] = {
        {"free running", 0x0100, 0},
        {"reset and interrupt at the target, repeating", 0x0158, 37},
        {"a zero target, interrupt at 0xFFFF", 0x0168, 0},
        {"one-shot at the target", 0x0118, 300},
        {"toggling its line at the target, repeating", 0x01D8, 3},
    };
    const uint64_t spans[] = {1,         hblank_start - 3, 2, line,     7 * line + 5, frame - 11 * line, 3 * frame + 17,
                              5 * frame, 260 * frame,  // the count wraps
                              frame / 3, 2 * frame - 1,    1, 40 * line};
    const PsxMachineLinks links = g_psx_machine_links;
    const int32_t interest = g_psx_event_interest;
    for (const Case& c : cases)
        for (const int32_t noted : {0, int32_t(PSX_EVENT_DEVTRACE)}) {
            SCOPED_TRACE(std::string(c.name) + (noted ? ", the raises noted" : ""));
            std::vector<uint64_t> got[2], notes[2];
            for (int walk = 0; walk < 2; walk++) {
                SetUp();
                s_notes = &notes[walk];
                g_psx_machine_links.irq_raised = note_raise;
                g_psx_event_interest = noted;
                psx_cycles_reset_for_boot();
                interrupts_init();
                i_mask = 0x7FF;
                if (walk) setup(0, 0x0003, 0xFFFF);  // sync mode 1: reset at every blank
                setup(1, c.mode1, c.target1);
                setup(2, 0x0258, 5000);  // system clock / 8, interrupt at its target
                for (uint64_t span : spans) {
                    timers_advance(uint32_t(span));  // uncut by the scheduler's events
                    uint16_t v[3], t[3];
                    uint32_t m[3], iw[3], r[3];
                    timers_get_snapshot(v, m, t, iw, r);
                    for (int n = 1; n < 3; n++) {
                        for (uint64_t x : {uint64_t(v[n]), uint64_t(m[n]), uint64_t(iw[n]), uint64_t(r[n]), fired(n)})
                            got[walk].push_back(x);
                    }
                    got[walk].push_back(i_stat & (3u << (PSX_IRQ_TIMER0 + 1)));
                    i_stat = 0;
                }
            }
            g_psx_machine_links = links;
            g_psx_event_interest = interest;
            ASSERT_EQ(got[0], got[1]);
            EXPECT_EQ(notes[0], notes[1]);
            if (noted) EXPECT_FALSE(notes[0].empty());
            uint64_t counted = 0;  // counter 1's values, one entry in 11
            for (size_t i = 0; i < got[0].size(); i += 11) counted += got[0][i];
            EXPECT_GT(counted, 0u);
        }
}

// The watchdog thread reads the counters: that read must not bring any device
// up to now, or it races the emulation thread's own scheduling.
TEST_F(TimersTest, TheDebugReadLeavesTheDevicesWhereTheyAre) {
    setup(0, 0x0000, 0xFFFF);
    run(START_DELAY + 10);
    ASSERT_EQ(value(0), 10u);
    psx_cycle_count += 500;
    uint16_t count = 0;
    timers_get_debug(0, &count, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(psx_sched_lag(PSX_SCHED_TIMERS), 500u);
    EXPECT_EQ(value(0), 510u);
}

// A count read between events is worked out instead of stepping the
// counters: the reads, the reached bits and the interrupts are those of the
// stepped counters, in every source, through targets, wraps, blanks and the
// frame's end.
TEST_F(TimersTest, ACountWorkedOutBetweenEventsIsTheSteppedCount) {
    struct Case {
        int counter;
        uint32_t mode, target, start;
    } cases[] = {
        {2, 0x0000, 0xFFFF, 0},       // system clock, free running
        {2, 0x0208, 3000, 0},         // system clock / 8, reset at target
        {2, 0x0058, 700, 0},          // interrupt at target, repeating
        {0, 0x0100, 0x8000, 0},       // dot clock
        {0, 0x0128, 0, 0xFFF0},       // dot clock, wraps, interrupt at 0xFFFF
        {1, 0x0100, 40, 0},           // hblank ticks past the target
        {1, 0x0158, 300, 0},          // hblank ticks, interrupt at target (one per frame or so)
        {1, 0x0000, 0xFFFF, 0xFF00},  // system clock up to the wrap
        {0, 0x0003, 0, 0},            // a sync mode: always stepped
    };
    const uint32_t line = g_psx_hblank_cycles, frame = g_psx_vblank_cycles;
    for (const Case& c : cases) {
        std::vector<uint32_t> seen[2];
        for (int peeks = 0; peeks < 2; ++peeks) {
            psx_sched_set_peeks(peeks);
            timers_init();
            psx_cycles_reset_for_boot();
            interrupts_init();
            i_mask = 0x7FF;
            setup(c.counter, c.mode, c.target);
            timers_write(reg(c.counter, 0), c.start);
            uint32_t x = 12345;
            for (int n = 0; n < 400; ++n) {
                x = x * 1103515245u + 12345u;
                uint32_t step = (x >> 8) % (3 * line) + 1;
                if (n % 97 == 0) step += frame - line / 2;  // across a frame's end
                psx_cycle_count += step;
                if (n % 5 == 0) psx_devices_service_to_now();
                seen[peeks].push_back(value(c.counter));
                if (n % 7 == 0) seen[peeks].push_back(timers_read(reg(c.counter, 4)));
                seen[peeks].push_back(i_stat);
            }
        }
        psx_sched_set_peeks(1);
        EXPECT_EQ(seen[0], seen[1]) << "counter " << c.counter << " mode 0x" << std::hex << c.mode;
    }
}

// A poll loop skipped as time relies on the count holding until the cycle
// its read names: one cycle before it the count is the same, on it the next.
TEST_F(TimersTest, ACountHoldsUntilTheCycleItsReadNames) {
    struct Case {
        int counter;
        uint32_t mode;
    } cases[] = {
        {1, 0x0100},  // hblank ticks
        {2, 0x0200},  // system clock / 8
        {0, 0x0100},  // dot clock
        {2, 0x0000},  // system clock: the next cycle
    };
    const uint32_t line = g_psx_hblank_cycles, frame = g_psx_vblank_cycles;
    for (int peeks = 0; peeks < 2; ++peeks) {
        psx_sched_set_peeks(peeks);
        for (const Case& c : cases) {
            timers_init();
            psx_cycles_reset_for_boot();
            interrupts_init();
            setup(c.counter, c.mode, 0xFFFF);
            run(8);  // past the start delay
            uint32_t x = 777;
            for (int n = 0; n < 300; ++n) {
                x = x * 1103515245u + 12345u;
                uint32_t step = (x >> 8) % (2 * line) + 1;
                if (n % 61 == 0) step += frame - line / 3;  // up to a frame's end
                if (n % 83 == 0) step += 3 * frame;         // a long lag behind a peek
                run(step);
                const uint32_t v = value(c.counter);
                if (v > 0xF000) timers_write(reg(c.counter, 0), 0);  // far from the wrap
                const uint32_t now_v = value(c.counter);
                const uint64_t until = timers_value_stable_before(reg(c.counter, 0));
                SCOPED_TRACE(::testing::Message() << "counter " << c.counter << " mode 0x" << std::hex << c.mode
                                                  << std::dec << " read " << n << " peeks " << peeks);
                ASSERT_GT(until, psx_cycle_count);
                ASSERT_LT(until - psx_cycle_count, uint64_t(frame) + line);
                run(uint32_t(until - 1 - psx_cycle_count));
                EXPECT_EQ(value(c.counter), now_v);
                run(1);
                EXPECT_NE(value(c.counter), now_v);
            }
        }
    }
    psx_sched_set_peeks(1);
    // The mode read clears bits and a sync mode follows the blanks: no promise.
    setup(0, 0x0003, 0xFFFF);
    EXPECT_EQ(timers_value_stable_before(reg(0, 0)), 0u);
    EXPECT_EQ(timers_value_stable_before(reg(1, 4)), 0u);
}

TEST_F(TimersTest, CountsToTargetAndTakesItsInterruptOnTheCycle) {
    i_mask = 1u << PSX_IRQ_TIMER0;
    setup(0, 0x0058, 100);  // reset at target, IRQ at target, repeat
    EXPECT_EQ(timers_cycles_to_irq(), START_DELAY + 100);
    run(START_DELAY + 99);
    EXPECT_EQ(value(0), 99u);
    EXPECT_EQ(i_stat & (1u << PSX_IRQ_TIMER0), 0u);
    run(1);
    EXPECT_EQ(value(0), 100u);
    EXPECT_NE(i_stat & (1u << PSX_IRQ_TIMER0), 0u);
    EXPECT_EQ(timers_read(reg(0, 4)) & REACHED_TARGET, REACHED_TARGET);
    // Reset at the target, the count shows 0 for two counts: a lap is 102.
    run(1);
    EXPECT_EQ(value(0), 0u);
    EXPECT_EQ(timers_cycles_to_irq(), 101u);
    run(1);
    EXPECT_EQ(value(0), 0u);
    run(1);
    EXPECT_EQ(value(0), 1u);
    EXPECT_EQ(timers_cycles_to_irq(), 99u);
    i_mask = 0;
    EXPECT_EQ(timers_cycles_to_irq(), PSX_NO_EVENT);
}

TEST_F(TimersTest, OneShotRepeatPulseAndToggle) {
    struct Case {
        uint32_t mode;
        uint64_t fired;  // interrupts over four target events
        uint32_t line;   // bit 10 afterwards
    } cases[] = {
        {0x0018, 1, LINE_HIGH},  // one shot, pulse
        {0x0058, 4, LINE_HIGH},  // repeat, pulse: the line only blips
        {0x00D8, 2, LINE_HIGH},  // repeat, toggle: a request on every second event
        {0x0098, 1, 0},          // one shot, toggle: the line stays low
    };
    i_mask = 1u << PSX_IRQ_TIMER1;
    for (const Case& c : cases) {
        timers_init();
        setup(1, c.mode, 9);
        const uint64_t before = fired(1);
        run(START_DELAY + 4 * 11);  // laps of target + 2
        EXPECT_EQ(fired(1) - before, c.fired) << std::hex << c.mode;
        EXPECT_EQ(timers_read(reg(1, 4)) & LINE_HIGH, c.line) << std::hex << c.mode;
    }
}

TEST_F(TimersTest, ReachesFfffAndCountsHugeSpansAtOnce) {
    i_mask = 1u << PSX_IRQ_TIMER2;
    setup(2, 0x0020, 0);
    run(START_DELAY + 0xFFFF);
    EXPECT_EQ(value(2), 0xFFFFu);
    EXPECT_NE(i_stat & (1u << PSX_IRQ_TIMER2), 0u);
    EXPECT_EQ(timers_read(reg(2, 4)) & REACHED_FFFF, REACHED_FFFF);
    EXPECT_EQ(timers_read(reg(2, 4)) & REACHED_FFFF, 0u);

    // A long span of laps is not counted tick by tick.
    timers_init();
    setup(2, 0x0058, 0);
    timers_advance(START_DELAY + 50000000);
    EXPECT_EQ(fired(2), 50000000u / 0x10000u);
}

// A zero target with reset at target (the mode written before the target,
// as the libraries do) holds nothing: the counter runs its whole range and
// meets the target once a lap, as it wraps to 0; the target written next
// takes over from the count reached.
TEST_F(TimersTest, AZeroTargetIsMetOnceALapAsTheCountWraps) {
    i_mask = 1u << PSX_IRQ_TIMER2;
    timers_write(reg(2, 8), 0);
    timers_write(reg(2, 4), 0x0058);  // reset at target, IRQ at target, repeat
    EXPECT_EQ(timers_cycles_to_irq(), START_DELAY + 0x10000u);
    run(START_DELAY + 1000);
    EXPECT_EQ(value(2), 1000u) << "counting, not held at 0";
    EXPECT_EQ(fired(2), 0u);
    EXPECT_EQ(i_stat & (1u << PSX_IRQ_TIMER2), 0u);
    run(0x10000 - 1000);
    EXPECT_EQ(value(2), 0u);
    EXPECT_EQ(fired(2), 1u) << "met at the wrap";
    EXPECT_EQ(timers_read(reg(2, 4)) & REACHED_TARGET, REACHED_TARGET);
    run(0x10000);
    EXPECT_EQ(fired(2), 2u);

    run(500);
    timers_write(reg(2, 8), 2000);
    EXPECT_EQ(timers_cycles_to_irq(), 1500u);
    run(1500 + 2002);
    EXPECT_EQ(fired(2), 4u) << "then every 2002 ticks: the count shows 0 for two";
    EXPECT_EQ(value(2), 2000u);
}

TEST_F(TimersTest, SnapshotArraysRoundTripAndBadOnesChangeNothing) {
    setup(0, 0x0158, 300);
    setup(2, 0x0200, 7);
    run(1234);
    uint16_t v[3], t[3];
    uint32_t m[3], iw[3], r[3];
    timers_get_snapshot(v, m, t, iw, r);
    timers_init();
    timers_set_snapshot(v, m, t, iw, r);
    uint16_t v2[3], t2[3];
    uint32_t m2[3], iw2[3], r2[3];
    timers_get_snapshot(v2, m2, t2, iw2, r2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v[i], v2[i]);
        EXPECT_EQ(m[i], m2[i]);
        EXPECT_EQ(t[i], t2[i]);
        EXPECT_EQ(iw[i], iw2[i]);
        EXPECT_EQ(r[i], r2[i]);
    }

    struct Bad {
        uint32_t* array;
        uint32_t value;
    } bad[] = {
        {&m[1], m[1] | (1u << 20)},  // bits above the hold count
        {&iw[2], 0x8},               // unknown interrupt-word bit
        {&iw[0], iw[0] ^ 1},         // line level disagrees with mode bit 10
        {&r[2], 21680},              // no prescaler leaves that remainder
    };
    for (const Bad& b : bad) {
        const uint32_t keep = *b.array;
        *b.array = b.value;
        EXPECT_EQ(timers_snapshot_validate(v, m, t, iw, r), 0);
        timers_init();
        timers_set_snapshot(v, m, t, iw, r);
        EXPECT_EQ(timers_read(reg(0, 8)), 0u) << "nothing applied";
        *b.array = keep;
    }
    EXPECT_EQ(timers_snapshot_validate(v, m, t, iw, r), 1);
}

}  // namespace
