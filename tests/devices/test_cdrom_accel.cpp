// CD-ROM load acceleration: the sector period under each divisor and mode,
// the hold that waits for a slow guest, warm routes, the post-load delay caps
// and the turbo-load gate.
#include <string>

#include "cdrom_fixture.h"
#include "common/json_writer.h"

namespace {

using disc_test::images;

class CdromAccel : public CdromTest {
  protected:
    void SetUp() override {
        CdromTest::SetUp();
        ASSERT_TRUE(images().ok);
        mount(images().iso);
    }
    // Cycles between the first two INT1 of a read, each acknowledged at once.
    uint64_t measured_period(uint8_t mode) {
        // Setmode comes first so that the read starts in the wanted mode; the Setloc bytes are BCD
        // 00:02:16, which is sector 16 after the 150-sector lead of two seconds. The first INT1
        // also carries the start-up delay of the read, so timing runs from there to the second.
        exchange(0x0E, {mode});
        exchange(0x02, {0x00, 0x02, 0x16});
        exchange(0x06);
        EXPECT_TRUE(run_until_flag());
        ack();
        const uint64_t t = psx_cycle_count;
        EXPECT_TRUE(run_until_flag());
        ack();
        const uint64_t p = psx_cycle_count - t;
        // Pause answers twice: exchange takes the first response, and the run below waits for the
        // completion, so the next case starts with no read going and no interrupt pending.
        exchange(0x09);
        run_until_flag();
        ack();
        return p;
    }
    std::string warm_stats() {
        JsonWriter w;
        cdrom_warm_route_stats_json(w.begin_object());
        return w.end_object().take();
    }
};

TEST_F(CdromAccel, SectorPeriodFollowsDivisorRateAndStreamingMode) {
    struct Case {
        const char* what;
        int divisor, rate;
        uint8_t mode;
        uint64_t period;
    };
    // The CPU runs 33,868,800 cycles a second, so 75 sectors a second give 451,584 cycles each and
    // 150 give 225,792. Divisor 0 means instant, where the rate counts sectors in a frame of
    // 564,480 cycles: 564,480 / 32 = 17,640, while 564,480 / 4096 is about 137 and is raised to
    // 500.
    const Case cases[] = {
        {"single speed", 1, 32, 0x00, 451584},
        {"double speed", 1, 32, 0x80, 225792},
        {"divisor 2", 2, 32, 0x00, 225792},
        {"instant, 32 a frame", 0, 32, 0x00, 17640},
        {"instant, the 500-cycle floor", 0, 4096, 0x00, 500},
        {"XA mode keeps the console's pace", 4, 32, 0x40, 451584},
        {"the filter bit too, at double speed", 0, 32, 0x88, 225792},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cdrom_set_speed(c.divisor);
        cdrom_set_instant_rate(c.rate);
        EXPECT_EQ(measured_period(c.mode), c.period);
    }
    // The setter returns the rate it really took, held within 1 to 4096.
    EXPECT_EQ(cdrom_set_instant_rate(0), 1);
    EXPECT_EQ(cdrom_set_instant_rate(100000), 4096);
}

TEST_F(CdromAccel, FastDriveWaitsUpToOneSectorTimeForASlowGuest) {
    cdrom_set_speed(4);
    exchange(0x02, {0x00, 0x02, 0x16});
    exchange(0x06);
    ASSERT_TRUE(run_until_flag());  // INT1 left unacknowledged
    // The newest timing record is the sector just delivered; the loop ends once the next one is
    // logged. Its coarse 10,000-cycle steps do not blur the result, because the records hold the
    // cycle of each delivery.
    const uint64_t seq = cdrom_timing_total() - 1;
    while (cdrom_timing_total() == seq + 1) run(10000);
    CdromTimingRecord a{}, b{};
    ASSERT_EQ(cdrom_timing_record(seq, &a), 1);
    ASSERT_EQ(cdrom_timing_record(seq + 1, &b), 1);
    // Divisor 4 makes the period 451,584 / 4 = 112,896 cycles. The pending INT1 adds a hold of one
    // normal sector time, so the gap is at least 564,480 cycles and stays under one more fast
    // period.
    EXPECT_GE(b.actual - a.actual, 451584u + 112896u);
    EXPECT_LT(b.actual - a.actual, 451584u + 2 * 112896u);
    EXPECT_NE(b.flags & 0x04, 0) << "its INT1 deferred";
}

TEST_F(CdromAccel, WarmRouteIsFollowedUntilATargetBreaksIt) {
    const int32_t entries[] = {1200, 1300};
    // A negative trigger sector and an empty entry list are both refused with 0, so the one good
    // registration below becomes route 0.
    EXPECT_EQ(cdrom_register_warm_route(-1, entries, 2, 8), 0);
    EXPECT_EQ(cdrom_register_warm_route(1000, entries, 0, 8), 0);
    ASSERT_EQ(cdrom_register_warm_route(1000, entries, 2, 8), 1);
    auto setloc = [&](uint32_t lba) {
        // Sector 1000 becomes 1150 with the two-second lead, which is sent as BCD 00:15:25.
        const uint32_t a = lba + 150;
        exchange(0x02, {disc_test::bcd(a / 4500), disc_test::bcd(a / 75 % 60), disc_test::bcd(a % 75)});
    };
    // The trigger sector only arms the route; the first listed entry, 1200, makes it active.
    setloc(1000);
    EXPECT_NE(warm_stats().find("\"armed\":1,\"active\":0"), std::string::npos) << warm_stats();
    setloc(1200);
    EXPECT_NE(warm_stats().find("\"active\":1,\"routes\":1,\"active_route\":0"), std::string::npos);
    // While active a sector comes every 564,480 / 8 cycles.
    exchange(0x06);
    ASSERT_TRUE(run_until_flag());
    ack();
    const uint64_t t = psx_cycle_count;
    ASSERT_TRUE(run_until_flag());
    ack();
    EXPECT_EQ(psx_cycle_count - t, 70560u);
    setloc(1300);
    setloc(1300);
    EXPECT_NE(warm_stats().find("\"next_entry\":2"), std::string::npos) << "the repeat is ignored";
    EXPECT_NE(warm_stats().find("\"matches\":1,\"mismatches\":0"), std::string::npos);
    // A target outside the list ends the route and counts as a mismatch, even though both entries
    // have been visited by then.
    setloc(1400);
    EXPECT_NE(warm_stats().find("\"active\":0"), std::string::npos);
    EXPECT_NE(warm_stats().find("\"mismatches\":1"), std::string::npos) << warm_stats();
}

TEST_F(CdromAccel, StateLoadCapsDelaysForTheBoost) {
    exchange(0x02, {0x00, 0x02, 0x16});
    exchange(0x06);
    // The first sector comes two single-speed periods, 2 * 451,584 = 903,168 cycles, after the
    // read starts. Stopping 400,000 short leaves a delay well above the 4,096-cycle cap, so the
    // cap must be what shortens it.
    run(903168 - 400000);  // the first sector is due in 400,000 cycles
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    const uint64_t t = psx_cycle_count;
    ASSERT_TRUE(run_until_flag());
    EXPECT_EQ(psx_cycle_count - t, 4096u);
    cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 179);
}

TEST_F(CdromAccel, TurboGateEngagesOnTheFortiethReadAndReleasesAfterItsHold) {
    TurboLoadGate g{};
    // The gate is stepped once a frame with one read each time. The index counts from 0, so the
    // fortieth step is 39; the bound of 60 leaves -1 behind if it never engages.
    int engaged_at = -1;
    for (int f = 0; f < 60 && engaged_at < 0; ++f)
        if (turbo_loads_gate_step(&g, 1, 1, 5)) engaged_at = f;
    EXPECT_EQ(engaged_at, 39);
    EXPECT_EQ(turbo_loads_gate_window_reads(&g), 40);
    EXPECT_EQ(turbo_loads_gate_step(&g, 0, 1, 5), 1) << "still loading";
    // With no reads and no load going on, the gate still answers 1 for the five hold steps and 0
    // on the sixth, which also empties its read window.
    int released = 0;
    while (turbo_loads_gate_step(&g, 0, 0, 5)) ++released;
    EXPECT_EQ(released, 5);
    EXPECT_EQ(g.engaged, 0);
    EXPECT_EQ(turbo_loads_gate_window_reads(&g), 0);
}

}  // namespace
