// CD-ROM commands through the registers: Setloc validation, the queued
// command, acknowledge rules, second responses and their timing, masking,
// the tray cycle of a disc swap, and seeks at the lead-out.
#include "cdrom_fixture.h"

namespace {

using disc_test::images;

class CdromCommands : public CdromTest {
  protected:
    void SetUp() override {
        CdromTest::SetUp();
        ASSERT_TRUE(images().ok);
        mount(images().iso);
    }
};

TEST_F(CdromCommands, SetlocAcceptsOnlyThreeValidBcdBytes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> params;
        uint8_t code;
        std::vector<uint8_t> resp;
        int32_t lba;  // the target afterwards
    };
    const Case cases[] = {
        {"00:02:16 is LBA 16", {0x00, 0x02, 0x16}, 3, {0x02}, 16},
        {"frame 75 is out of range", {0x00, 0x02, 0x75}, 5, {0x03, 0x10}, 16},
        {"low nibble above 9", {0x0A, 0x02, 0x00}, 5, {0x03, 0x10}, 16},
        {"second 0x5A", {0x00, 0x5A, 0x00}, 5, {0x03, 0x10}, 16},
        {"two parameters change nothing", {0x00, 0x03}, 3, {0x02}, 16},
        {"01:00:00", {0x01, 0x00, 0x00}, 3, {0x02}, 4350},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint8_t p : c.params) reg_write(0, 2, p);
        reg_write(0, 1, 0x02);
        ASSERT_TRUE(run_until_flag());
        EXPECT_EQ(flag(), c.code);
        EXPECT_EQ(response(), c.resp);
        ack();
        EXPECT_EQ(cdrom_get_setloc_lba(), c.lba);
    }
}

TEST_F(CdromCommands, CommandWrittenDuringAnInterruptWaitsForTheAcknowledge) {
    cmd(0x01);
    ASSERT_TRUE(run_until_flag());
    ASSERT_EQ(flag(), 3);
    // Parameters then a command while INT3 is unacknowledged.
    cmd(0x19, {0x20});
    EXPECT_EQ(bus_r(0x1F801800) & 0x80, 0x80u) << "busy bit while a command waits";
    EXPECT_EQ(bus_r(0x1F801800) & 0x08, 0x08u) << "the parameters went with the queued command";
    response();
    const uint64_t t = psx_cycle_count;
    ack();
    EXPECT_EQ(flag(), 0);
    run(4999);
    EXPECT_EQ(flag(), 0);
    run(1);
    EXPECT_EQ(bus_r(0x1F801800) & 0xA0, 0x80u) << "the queued command runs: busy, nothing to read yet";
    ASSERT_TRUE(run_until_flag());
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(psx_cycle_count - t, 5000u + kFirstResponse);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x94, 0x09, 0x19, 0xC0}));
}

TEST_F(CdromCommands, AcknowledgeAndResponseRegisterEdges) {
    reg_write(0, 2, 1);
    reg_write(0, 2, 2);
    EXPECT_EQ(bus_r(0x1F801800) & 0x08, 0u);
    cmd(0x01);  // takes the parameters as Getstat ignores them
    ack(0x5F);  // an answer not yet arrived stays, but bit 6 empties the parameter FIFO
    EXPECT_EQ(bus_r(0x1F801800) & 0xA8, 0x88u) << "busy, no response, parameters gone";
    EXPECT_EQ(reg_read(1, 3), 0xE0) << "nothing to see in the flag while the drive works";
    EXPECT_EQ(reg_read(0, 1), 0x00) << "nor in the response";
    ASSERT_TRUE(run_until_flag());
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x02})) << "the acknowledge in between took nothing";
    ack();
    reg_write(0, 2, 7);
    ack(0x40);
    EXPECT_EQ(bus_r(0x1F801800) & 0x08, 0x08u);
    // Past the end of the response the register keeps answering 0.
    cmd(0x19, {0x05});
    ASSERT_TRUE(run_until_flag());
    EXPECT_EQ(reg_read(1, 3), 0xE0 | 3) << "bits 5-7 always read as set";
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x00, 0x00}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reg_read(0, 1), 0x00);
    ack();
}

TEST_F(CdromCommands, GetIdAnswersAfterItsDelayAndOnlyOnceAcknowledged) {
    const uint64_t t = psx_cycle_count;
    cmd(0x1A);
    ASSERT_TRUE(run_until_flag());
    ASSERT_EQ(flag(), 3);
    run(40000);  // past 33,868, but INT3 is not acknowledged yet
    EXPECT_EQ(flag(), 3);
    ack();
    EXPECT_EQ(flag(), 2) << "the due second response follows the acknowledge at once";
    EXPECT_GE(psx_cycle_count - t, 33868u);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}));
    ack();

    unmount();
    cmd(0x1A);
    run_until_flag();
    ack();
    run_until_flag();
    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x18, 0x80}));
}

TEST_F(CdromCommands, NewCommandCancelsTheScheduledSecondResponse) {
    exchange(0x1E);  // ReadTOC: INT2 due 30,000,000 cycles later
    exchange(0x01);
    EXPECT_FALSE(run_until_flag(40000000));
}

TEST_F(CdromCommands, MaskedInterruptShowsInTheFlagButNeverRaisesTheLine) {
    reg_write(1, 2, 0x18);  // enable codes 4 and 5 only
    cmd(0x01);
    ASSERT_TRUE(run_until_flag());
    run(20000);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(i_stat & (1u << PSX_IRQ_CDROM), 0u);
    ack();
    reg_write(1, 2, 0x1F);
    const uint64_t t = psx_cycle_count;
    cmd(0x01);
    EXPECT_EQ(run_until_line(100000) - t, kFirstResponse) << "the line rises with the first response";
}

TEST_F(CdromCommands, LatchedInterruptAsksForNoFurtherService) {
    cmd(0x01);
    run_until_line(100000);
    // Unacknowledged and already raised: nothing is due until the guest acts.
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), PSX_NO_EVENT);
    const uint64_t calls = psx_device_service_calls;
    for (int i = 0; i < 100; ++i) run(100000);
    EXPECT_LT(psx_device_service_calls - calls, 2000u) << "no cycle-by-cycle stepping";
    EXPECT_EQ(flag(), 3);
}

TEST_F(CdromCommands, SeekTimeDependsOnTheDistanceFromTheLastSector) {
    struct Case {
        uint8_t frame;
        uint64_t seek;
    };
    // The head is at LBA 0 (the previous Setloc target 00:02:00).
    exchange(0x02, {0x00, 0x02, 0x00});
    exchange(0x15);
    run_until_flag();
    ack();
    // A near seek is over before its first response comes; the second follows
    // that response's acknowledge.
    for (const Case& c : {Case{0x16, kFirstResponse}, Case{0x17, 1806336}}) {
        exchange(0x02, {0x00, 0x02, c.frame});
        const uint64_t t = psx_cycle_count;
        exchange(0x15);
        ASSERT_TRUE(run_until_flag());
        EXPECT_EQ(flag(), 2);
        EXPECT_EQ(psx_cycle_count - t, c.seek) << int(c.frame);
        ack();
        exchange(0x02, {0x00, 0x02, 0x00});
        exchange(0x15);
        run_until_flag();
        ack();
    }
}

TEST_F(CdromCommands, PlayChecksItsTrackAndTheDiscKind) {
    // A data-only disc: the explicit track 2 does not exist.
    EXPECT_EQ(exchange(0x03, {0x02}), (std::vector<uint8_t>{0x03, 0x10}));
    // GetTN and GetTD of the one track.
    EXPECT_EQ(exchange(0x13), (std::vector<uint8_t>{0x02, 0x01, 0x01}));
    const uint32_t sectors = uint32_t(cdrom_mounted_sector_count()) + 150;
    EXPECT_EQ(exchange(0x14, {0x00}),
              (std::vector<uint8_t>{0x02, disc_test::bcd(sectors / 4500), disc_test::bcd(sectors / 75 % 60)}));
    unmount();
    EXPECT_EQ(exchange(0x14, {0x00}), (std::vector<uint8_t>{0x11, 0x80}));
    EXPECT_EQ(exchange(0x06), (std::vector<uint8_t>{0x11}));
}

TEST_F(CdromCommands, DiscSwapRunsTheTrayCycle) {
    const std::string iso = images().iso.string(), cue = images().cue.string();
    const char* roster[2] = {iso.c_str(), cue.c_str()};
    cdrom_disc_roster_set(roster, 2, 1);
    EXPECT_EQ(cdrom_disc_select(0), 0);
    EXPECT_EQ(cdrom_disc_select(3), 0);
    EXPECT_EQ(flag(), 0) << "a refused selection opens no tray";

    const uint64_t t = psx_cycle_count;
    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x01, 0x08})) << "the notice's status has no shell bit yet";
    ack();
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(exchange(0x06), (std::vector<uint8_t>{0x11})) << "tray open: no disc";
    // Each exchange takes a first response's time; the answers tell the
    // state at the command.
    run(67737600 - (psx_cycle_count - t) - 1 - 2 * kFirstResponse);
    EXPECT_EQ(exchange(0x1A).size(), 1u);
    ASSERT_TRUE(run_until_flag());
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x19, 0x80})) << "no disc to identify: the refusal follows at once";
    ack();
    EXPECT_EQ(exchange(0x01), (std::vector<uint8_t>{0x11}));
    run(2);
    EXPECT_EQ(exchange(0x01), (std::vector<uint8_t>{0x12})) << "shell-open reported once";
    EXPECT_EQ(exchange(0x01), (std::vector<uint8_t>{0x02}));
}

// The last sector before the lead-out is found by either seek; the lead-out's
// first sector is not, and GetlocP there, the spindle stopped, fails too.
TEST_F(CdromCommands, SeeksFailFromTheLeadOutsFirstSector) {
    const uint32_t end = uint32_t(cdrom_mounted_sector_count()) + 150;  // absolute frames
    struct Case {
        const char* what;
        uint32_t abs;
        uint8_t seek;
        uint8_t code;
        std::vector<uint8_t> second;
        uint8_t track;
        uint32_t behind;  // a turning spindle rests the head behind the target
    };
    const Case cases[] = {
        {"SeekL to the last sector", end - 1, 0x15, 2, {0x02}, 0x01, 5},
        {"SeekP to the last sector", end - 1, 0x16, 2, {0x02}, 0x01, 5},
        {"SeekL to the lead-out", end, 0x15, 5, {0x04}, 0xAA, 0},
        {"SeekP far past it", end + 4 * 4500, 0x16, 5, {0x04}, 0xAA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exchange(0x01);  // the spindle turns again after a failed seek
        exchange(0x02, {disc_test::bcd(c.abs / 4500), disc_test::bcd(c.abs / 75 % 60), disc_test::bcd(c.abs % 75)});
        EXPECT_EQ(exchange(c.seek).size(), 1u);
        ASSERT_TRUE(run_until_flag());
        EXPECT_EQ(flag(), c.code);
        EXPECT_EQ(response(), c.second);
        ack();
        const std::vector<uint8_t> p = exchange(0x11);
        if (c.code == 5) {
            EXPECT_EQ(p, (std::vector<uint8_t>{0x01, 0x80})) << "no position to give";
            continue;
        }
        ASSERT_EQ(p.size(), 8u);
        EXPECT_EQ(p[0], c.track);
        const uint32_t at = c.abs - c.behind;
        EXPECT_EQ(p[5], disc_test::bcd(at / 4500));
        EXPECT_EQ(p[7], disc_test::bcd(at % 75));
    }
}

}  // namespace
