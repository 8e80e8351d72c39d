/*
 * Exercises the emulated machine's cycle clock. Charged cycles wait in a small batch or a caller's
 * local accumulator, pass through a fractional scale where one is set, and land in
 * psx_cycle_count. When that count reaches psx_next_service_cycle the devices are serviced, and
 * this raises the vertical blanks that the tests count. Multiply, divide and GTE waits push the
 * same count forward to a ready stamp. This state is global, so the tests expect the fixture to
 * start them at cycle 0 with no blank raised, and a test that changes the scale, the video
 * standard or a mode flag puts it back before it ends.
 */
#include <vector>

#include "core_fixture.h"
#include "psx_timers.h"

namespace {

// Adds nothing to CoreTest; the separate name groups the clock tests and lets them reach the
// fixture's cpu.
class ClockTest : public CoreTest {};

TEST_F(ClockTest, SmallChargesBatchUpToTheLimitAndCountAsPending) {
    psx_devices_service_to_now();  // a deadline well ahead
    psx_cyc_batch_add(10);
    psx_cyc_batch_add(20);
    // Pending cycles are missing from psx_cycle_count, so code that needs the present time has to
    // call psx_get_cycle_count, which adds the batch.
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 30u);
    EXPECT_EQ(psx_get_cycle_count(), 30u);
    psx_cyc_batch_add(40);  // past 64: committed
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 70u);
    // Inside a translated function nothing is committed until the flush.
    g_psx_cyc_bb_defer = 1;
    // Ten charges of 50 are 500 cycles, far past the limit of 64, yet the committed count stays at
    // 70 while the reader already gives 570.
    for (int i = 0; i < 10; ++i) psx_cyc_batch_add(50);
    EXPECT_EQ(psx_cycle_count, 70u);
    EXPECT_EQ(psx_get_cycle_count(), 570u);
    g_psx_cyc_bb_defer = 0;
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 570u);
    // A block charge folds the pending batch into its own.
    psx_cyc_batch_add(3);
    // The 3 pending cycles and the block's 5 are committed together: 570 + 8 = 578.
    psx_native_span_charge(5);
    EXPECT_EQ(psx_cycle_count, 578u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

// A caller may keep its cycles in a variable of its own and publish the address. Reading the time
// adds that variable, and a flush moves its value into the clock and zeroes it but leaves the
// pointer set.
TEST_F(ClockTest, TheLocalAccumulatorIsChargedFirstAndKeptAttached) {
    uint32_t acc = 100;
    g_psx_cyc_local_acc = &acc;
    EXPECT_EQ(psx_get_cycle_count(), 100u);
    psx_cyc_batch_flush();
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(psx_cycle_count, 100u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc);
    // acc is on this test's stack, so the pointer must be cleared before the function returns.
    g_psx_cyc_local_acc = nullptr;
}

TEST_F(ClockTest, CatchUpRunsEveryFrameEventOnceAndCutsStepsAtThem) {
    const uint32_t frame = g_psx_vblank_cycles;
    // One huge charge: the devices still see every vertical blank.
    psx_cyc_charge(frame * 3 + 1234);
    // A single charge can span several frames. Catching up has to stop at each frame end; one jump
    // to the final time would merge the three blanks into one.
    EXPECT_EQ(g_vblank_raise_count, 3u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 1234u);
    EXPECT_NE(i_stat & 1u, 0u);
    EXPECT_LE(psx_next_service_cycle, psx_cycle_count + PSX_SERVICE_HORIZON);
    EXPECT_GT(psx_next_service_cycle, psx_cycle_count);
    // Many small charges land on the same count of events.
    for (int i = 0; i < 1000; ++i) psx_cyc_charge(frame / 500);
    EXPECT_EQ(g_vblank_raise_count, 5u);
    EXPECT_EQ(psx_get_cycle_count(), uint64_t(frame) * 3 + 1234 + uint64_t(frame / 500) * 1000);
}

TEST_F(ClockTest, NoServiceBeforeTheDeadlineAndNoneNested) {
    psx_devices_service_to_now();
    const uint64_t calls = psx_device_service_calls;
    const uint64_t due = psx_next_service_cycle;
    // Stops one cycle short of the deadline. The next single cycle reaches it exactly, which shows
    // that the comparison includes the deadline itself.
    psx_cyc_charge(uint32_t(due - psx_cycle_count - 1));
    EXPECT_EQ(psx_device_service_calls, calls);
    psx_cyc_charge(1);
    EXPECT_EQ(psx_device_service_calls, calls + 1);
    // A charge made while devices are serviced only moves the clock.
    psx_in_device_service = 1;
    // A whole frame passes here without a blank. The event is not lost: the service call after the
    // flag is cleared finds it due and raises it.
    psx_cyc_charge(g_psx_vblank_cycles);
    EXPECT_EQ(g_vblank_raise_count, 0u);
    psx_in_device_service = 0;
    psx_devices_service_to_now();
    EXPECT_EQ(g_vblank_raise_count, 1u);
}

TEST_F(ClockTest, FrozenTimeOnlyPushesTheDeadline) {
    g_psx_guest_time_frozen = 1;
    psx_cyc_charge(g_psx_vblank_cycles * 2);
    EXPECT_EQ(g_vblank_raise_count, 0u);
    // Frozen time still needs a new deadline; an old one left in the past would be due again at
    // the next charge.
    EXPECT_EQ(psx_next_service_cycle, psx_cycle_count + PSX_SERVICE_HORIZON);
    g_psx_guest_time_frozen = 0;
}

TEST_F(ClockTest, ConservativeSteppingNeverSkipsAFrame) {
    g_event_step_conservative = 1;
    psx_cyc_charge(g_psx_vblank_cycles * 4 + 10);
    EXPECT_EQ(g_vblank_raise_count, 4u);
    EXPECT_EQ(psx_cycle_count, uint64_t(g_psx_vblank_cycles) * 4 + 10);
    // A deadline of 0 is never ahead of the clock, so in this mode the next charge is due for
    // service whatever its size.
    EXPECT_EQ(psx_next_service_cycle, 0u);
    // Under lockstep replay the clock moves and nothing is serviced.
    g_event_step_conservative = 0;
    g_ls_replay_active = 1;
    psx_cyc_charge(g_psx_vblank_cycles * 2);
    EXPECT_EQ(g_vblank_raise_count, 4u);
    g_ls_replay_active = 0;
}

// One run of the scale test: count charges of chunk cycles each, at a divisor of scale.
struct ScaleCase {
    uint32_t scale;
    uint32_t chunk;
    uint32_t count;
};

// The scale is applied as a 16.16 reciprocal, with the low 16 bits of each product carried into
// the next charge. For scale 3 the reciprocal is 21,845, so 300 charges of 1 give 6,553,500: 99
// whole cycles and a fraction of 65,436. Without the carry each charge would round down to 0.
TEST_F(ClockTest, GuestCycleScaleCarriesItsFractionExactly) {
    const ScaleCase cases[] = {{1, 7, 100},   {2, 1, 999},   {3, 1, 300},  {3, 5, 301},
                               {7, 13, 1000}, {64, 1, 5000}, {64, 150, 77}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " chunk " << c.chunk);
        // The expected values are totals from zero, so both the clock and the carried fraction
        // must be cleared between cases.
        psx_cycles_reset_for_boot();
        psx_guest_cycle_scale_set(c.scale);
        for (uint32_t i = 0; i < c.count; ++i) psx_native_span_charge(c.chunk);
        // Carrying the fraction makes the sum of the parts the scaled whole.
        const uint64_t expect = (uint64_t(g_psx_gcs_recip_q16) * c.chunk * c.count) >> 16;
        EXPECT_EQ(psx_cycle_count, expect);
        EXPECT_EQ(g_psx_gcs_frac, (uint64_t(g_psx_gcs_recip_q16) * c.chunk * c.count) & 0xFFFF);
    }
    psx_guest_cycle_scale_set(3);
    // 65,536 / 3 is rounded down, which is why the test above computes its totals from the
    // reciprocal and not by dividing by 3.
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x5555u);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 3u);
    // Settings outside 1 to 64 are clamped, so 0 cannot lead to a division by zero.
    psx_guest_cycle_scale_set(0);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 1u);
    psx_guest_cycle_scale_set(1000);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 64u);
    psx_guest_cycle_scale_set(1);
}

TEST_F(ClockTest, GatedScaleFollowsRamPredicatesAtEachVerticalBlank) {
    psx_guest_cycle_scale_set(4);
    psx_guest_cycle_scale_set_gated(1);
    psx_mod_set_guest_cycle_scale_gate(1);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80000100, 4, 0xFFFFFFFF, 5), 1);
    // Unscaled advances: one frame each, whatever scale is live.
    psx_advance_cycles_slow(g_psx_vblank_cycles);  // predicate false at this frame
    EXPECT_EQ(g_psx_gcs_recip_q16, PSX_GCS_ONE);
    // The word has to be in RAM before the next blank, since that is when the predicate is looked
    // at.
    psx_write_word(0x80000100, 5);
    psx_advance_cycles_slow(g_psx_vblank_cycles);
    EXPECT_EQ(g_psx_gcs_recip_q16, PSX_GCS_ONE / 4);
    // Each vertical blank reads the predicates once, even with the counters running.
    static uint32_t reads;
    // The reader is a plain function pointer, so its lambda cannot capture and the counter must be
    // static. It is zeroed here because a static keeps its value if the test is repeated in one
    // process.
    reads = 0;
    psx_guest_cycle_scale_set_ram_reader([](uint32_t, uint32_t) -> uint32_t { return ++reads, 5u; });
    timers_write(PSX_TIMERS_BASE + 0x14, 0x0001);  // counter 1 follows the vertical blank
    psx_advance_cycles_slow(3 * g_psx_vblank_cycles);
    EXPECT_EQ(reads, 3u);
    psx_guest_cycle_scale_set_ram_reader(nullptr);
    timers_init();
    psx_guest_cycle_scale_set_gated(0);
    psx_mod_set_guest_cycle_scale_gate(0);
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set(1);
}

// At scale 64 one cycle is worth 1,024 / 65,536, so no whole cycle results and the charge does not
// commit the 5 cycles already waiting.
TEST_F(ClockTest, ZeroScaledChargeLeavesTheBatchPending) {
    psx_guest_cycle_scale_set(64);
    psx_devices_service_to_now();
    psx_cyc_batch_add(5);
    psx_native_span_charge(1);  // 1/64 of a cycle: nothing yet
    EXPECT_EQ(g_psx_cyc_batch, 5u);
    EXPECT_EQ(psx_cycle_count, 0u);
    psx_guest_cycle_scale_set(1);
}

TEST_F(ClockTest, MultiplyDivideStallWaitsUnscaledAndAbsorbs) {
    psx_cyc_charge(100);
    // The unit is ready at 100 + 37 = 137. After 7 more cycles the stall waits the remaining 30,
    // and those are taken off the selected absorb slot: 50 - 30 = 20.
    EXPECT_EQ(psx_muldiv_set(&cpu, PSX_DIV_LATENCY), 137u);
    cpu.read_absorb_which = 5;
    cpu.read_absorb[5] = 50;
    psx_cyc_charge(7);
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_cycle_count, 137u);
    EXPECT_EQ(cpu.read_absorb[5], 20u);
    psx_muldiv_stall(&cpu);  // already ready
    EXPECT_EQ(psx_cycle_count, 137u);
    // One cycle ahead: the stamp is lowered, nothing is charged.
    psx_muldiv_set(&cpu, 1);
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_cycle_count, 137u);
    EXPECT_EQ(cpu.muldiv_ready, 137u);
    // Stamps are scaled, stalls are not.
    psx_guest_cycle_scale_set(2);
    // At scale 2 a latency of 14 becomes 7, so the stamp is 137 + 7 = 144. The stall then charges
    // those 7 as they are; scaling them again would stop short of the stamp.
    psx_muldiv_set(&cpu, 14);
    EXPECT_EQ(cpu.muldiv_ready, 144u);
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_cycle_count, 144u);
    psx_guest_cycle_scale_set(1);
    // An out-of-range register selector uses the spare slot, never beyond it.
    cpu.read_absorb_which = 200;
    psx_muldiv_set(&cpu, 10);
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_cycle_count, 154u);
}

// The cost steps up at 0x800 and 0x100000. Negative operands are measured by their inverted bits,
// so -0x800 (inverted 0x7FF) still costs 7 and -0x801 costs 10. The same bits read as unsigned can
// differ: 0xFFFFFFFF costs 14 there, but 7 as -1.
TEST_F(ClockTest, MultiplyLatencyFollowsTheOperandMagnitude) {
    const struct {
        int32_t rs;
        uint32_t cycles;
    } cases[] = {
        {0, 7},           {1, 7},  {0x7FF, 7},  {0x800, 10},  {0xFFFFF, 10},   {0x100000, 14},
        {0x7FFFFFFF, 14}, {-1, 7}, {-0x800, 7}, {-0x801, 10}, {-0x100001, 14}, {INT32_MIN, 14},
    };
    for (const auto& c : cases) EXPECT_EQ(psx_mult_latency_s(c.rs), c.cycles) << c.rs;
    EXPECT_EQ(psx_mult_latency_u(0xFFFFFFFFu), 14u);
    EXPECT_EQ(psx_mult_latency_u(0x7FF), 7u);
}

TEST_F(ClockTest, GteStampsStallReadsAndTheLatencyTable) {
    const struct {
        uint32_t cmd;
        uint32_t lat;
    } table[] = {
        {0x01, 14}, {0x06, 7},  {0x0C, 5},  {0x10, 7},        {0x11, 7},        {0x12, 7},  {0x13, 18},
        {0x14, 12}, {0x16, 43}, {0x1B, 16}, {0x1C, 10},       {0x1E, 13},       {0x20, 29}, {0x28, 4},
        {0x29, 7},  {0x2A, 16}, {0x2D, 4},  {0x2E, 4},        {0x30, 22},       {0x3D, 4},  {0x3E, 4},
        {0x3F, 38}, {0x00, 14}, {0x02, 0},  {0x4A180001, 14}, {0x4A280030, 22},
    };
    // The last two entries are full command words that cost the same as 0x01 and 0x30, so the bits
    // above the function number do not matter to them. 0x02 gives 0.
    for (const auto& t : table) EXPECT_EQ(psx_gte_cmd_latency(t.cmd), t.lat) << std::hex << t.cmd;

    EXPECT_EQ(psx_gte_set(&cpu, 22), 22u);
    // The read waits from 0 to 22 and records both the wait and the register number. The next read
    // finds the result ready and sets the recorded wait back to 0.
    psx_gte_read(&cpu, 14);
    EXPECT_EQ(cpu.ld_absorb, 22u);
    EXPECT_EQ(cpu.ld_which, 14u);
    EXPECT_EQ(psx_cycle_count, 22u);
    psx_gte_read(&cpu, 9);
    EXPECT_EQ(cpu.ld_absorb, 0u);
    // A new command while the last one is busy waits for it first.
    psx_gte_set(&cpu, 10);
    psx_cyc_charge(4);
    // The first command is ready at 32 and the clock is at 26, so this one waits 6 cycles and is
    // stamped 32 + 10 = 42.
    psx_gte_set(&cpu, 10);
    EXPECT_EQ(psx_cycle_count, 32u);
    EXPECT_EQ(cpu.gte_ready, 42u);
    psx_gte_stall(&cpu);
    EXPECT_EQ(psx_cycle_count, 42u);
}

TEST_F(ClockTest, VideoStandardSetsFrameTimingAndCountsChanges) {
    const uint32_t gen = psx_video_timing_generation();
    EXPECT_EQ(psx_video_timing_is_pal(), 0u);
    EXPECT_EQ(g_psx_vblank_cycles, 566204u);
    EXPECT_EQ(psx_video_timing_set_pal(1), 1);
    EXPECT_EQ(psx_video_timing_is_pal(), 1u);
    EXPECT_EQ(g_psx_vblank_cycles, 680823u);
    EXPECT_EQ(g_psx_hblank_cycles, 2168u);
    EXPECT_EQ(g_psx_lines_per_frame, 314u);
    // Any nonzero value selects PAL. As it is already selected, the call reports no change and the
    // generation stays, so code that watches the generation does not see a false change.
    EXPECT_EQ(psx_video_timing_set_pal(5), 0);
    EXPECT_EQ(psx_video_timing_generation(), gen + 1);
    EXPECT_EQ(psx_video_timing_set_pal(0), 1);
    EXPECT_EQ(g_psx_hblank_cycles, 2152u);
    EXPECT_EQ(g_psx_lines_per_frame, 263u);
    EXPECT_EQ(psx_video_timing_generation(), gen + 2);
}

TEST_F(ClockTest, CycleCounterSectionRoundTripsAndDropsTheFraction) {
    psx_cyc_charge(123456789);
    std::vector<uint8_t> a(psx_clock_snapshot_bytes()), b(a.size());
    psx_clock_snapshot_write(a.data());
    psx_cycles_reset_for_boot();
    g_psx_gcs_frac = 0x1234;
    // The section is 8 bytes long. A length of 7 is refused before the clock is touched, so the
    // count stays 0.
    EXPECT_EQ(psx_clock_snapshot_read(a.data(), 7), 0);
    EXPECT_EQ(psx_cycle_count, 0u);
    ASSERT_EQ(psx_clock_snapshot_read(a.data(), 8), 1);
    EXPECT_EQ(psx_cycle_count, 123456789u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
    psx_clock_snapshot_write(b.data());
    EXPECT_EQ(a, b);
}

}  // namespace
