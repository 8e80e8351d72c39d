// The CD-ROM state section: deadlines survive a load at another cycle count,
// a rewrite is byte-identical, crafted payloads are refused before anything
// changes, the oldest layout rebuilds the ring, and a tray cycle resumes.
#include <cstring>

#include "cdrom_fixture.h"

namespace {

using disc_test::images;

// The whole controller state as bytes. The tests compare two of these to tell whether anything in
// the controller changed.
std::vector<uint8_t> save() {
    std::vector<uint8_t> s(cdrom_snapshot_bytes());
    cdrom_snapshot_write(s.data());
    return s;
}

// Goes through memcpy because fields sit at odd offsets such as 37 and 57, where a direct 32-bit
// store would be misaligned.
void put32(std::vector<uint8_t>& s, size_t off, int32_t v) { std::memcpy(&s[off], &v, 4); }

// Moves the CPU clock to another count, as a state of another moment would.
void set_clock(uint64_t c) {
    uint8_t b[8];
    std::memcpy(b, &c, 8);
    ASSERT_EQ(psx_clock_snapshot_read(b, 8), 1);
}

class CdromState : public CdromTest {
  protected:
    // The base SetUp comes before the mount. A failed ASSERT here makes GoogleTest skip the test
    // body, so no test runs without its image.
    void SetUp() override {
        CdromTest::SetUp();
        ASSERT_TRUE(images().ok);
        mount(images().iso);
    }
};

TEST_F(CdromState, MidReadStateDeliversTheNextSectorAtTheSameDistance) {
    exchange(0x02, {0x00, 0x02, 0x16});
    exchange(0x06);
    ASSERT_TRUE(run_until_flag());
    reg_write(0, 3, 0x80);
    // Leaves the FIFO partly read, so the state has to carry a read position as well as the data.
    const std::vector<uint8_t> taken = fifo_bytes(100);
    ack();
    cmd(0x1A);  // GetID: INT3 now, its second response scheduled
    // Stops between events: GetID's second response and the next sector are both still pending,
    // each with part of its wait already gone.
    run(123457);
    ASSERT_EQ(save().size(), CDROM_SNAPSHOT_BYTES);
    const std::vector<uint8_t> state = save();

    // What the drive does from here on without a load.
    ack();
    // Both runs start counting right after the same acknowledge, so the two distances can be
    // compared exactly.
    const uint64_t t0 = psx_cycle_count;
    ASSERT_TRUE(run_until_flag());
    const uint64_t getid_after = psx_cycle_count - t0;
    ack();
    const uint64_t t1 = psx_cycle_count;
    ASSERT_TRUE(run_until_flag());
    const uint64_t sector_after = psx_cycle_count - t1;

    // The same state loaded into a fresh controller, 50 million cycles later.
    cdrom_init(images().iso.string().c_str());
    // The clock moves before the load, so the pending deadlines have to be placed relative to the
    // new count.
    set_clock(psx_cycle_count + 50000000);
    ASSERT_EQ(cdrom_snapshot_read(state.data(), uint32_t(state.size())), 1);
    // Compared before the FIFO is touched, since reading a byte would move the position held in
    // the state.
    EXPECT_EQ(save(), state) << "written again at the new count, byte for byte";
    const std::vector<uint8_t> iso = disc_test::read_file(images().iso);
    // 100 bytes were taken before the save, so the next one is byte 16 * 2048 + 100 = 32868 of the
    // image.
    EXPECT_EQ(fifo_bytes(1)[0], iso[16 * 2048 + taken.size()]) << "the FIFO goes on where the guest was";
    ack();
    const uint64_t u0 = psx_cycle_count;
    ASSERT_TRUE(run_until_flag());
    EXPECT_EQ(psx_cycle_count - u0, getid_after);
    EXPECT_EQ(flag(), 2);
    ack();
    const uint64_t u1 = psx_cycle_count;
    ASSERT_TRUE(run_until_flag());
    EXPECT_EQ(psx_cycle_count - u1, sector_after);
    EXPECT_EQ(flag(), 1);
}

TEST_F(CdromState, CraftedPayloadsAreRefusedAndChangeNothing) {
    exchange(0x02, {0x00, 0x02, 0x16});
    const std::vector<uint8_t> good = save();
    struct Case {
        const char* what;
        size_t size;
        size_t off;  // where the bad value goes
        int width;   // 1 byte or 4
        int32_t value;
    };
    // Each row spoils one field of a good state, or only its length. Offset 4935 is both the
    // oldest layout's size and the place of the tag, as that layout is a prefix of the current
    // one.
    const Case cases[] = {
        {"index register 4", CDROM_SNAPSHOT_BYTES, 0, 1, 4},
        {"parameter count 17", CDROM_SNAPSHOT_BYTES, 37, 4, 17},
        {"parameter count -1", CDROM_SNAPSHOT_BYTES, 37, 4, -1},
        {"response read 17", CDROM_SNAPSHOT_BYTES, 57, 4, 17},
        {"response count 200", CDROM_SNAPSHOT_BYTES, 61, 4, 200},
        {"queued parameters 17", CDROM_SNAPSHOT_BYTES, 4925, 4, 17},
        {"oldest layout, parameter count 40", 4935, 37, 4, 40},
        {"oldest layout, queued parameters -5", 4935, 4925, 4, -5},
        {"instant rate 0", CDROM_SNAPSHOT_BYTES, 4891, 4, 0},
        {"ring index 8", CDROM_SNAPSHOT_BYTES, 4939, 4, 8},
        {"deferred presentation 502", CDROM_SNAPSHOT_BYTES, 4951, 4, 502},
        {"slot loaded above its size", CDROM_SNAPSHOT_BYTES, 4955 + 2340, 4, 2341},
        {"slot size 2341", CDROM_SNAPSHOT_BYTES, 4955 + 2344, 4, 2341},
        {"tag CDF2 wrong", CDROM_SNAPSHOT_BYTES, 4935, 1, 'X'},
        {"flag byte 2", CDROM_SNAPSHOT_BYTES, 23743, 1, 2},
        {"queued release 5002", CDROM_SNAPSHOT_BYTES, 23761, 4, 5002},
        {"a size between layouts", 23760, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A smaller size cuts the tail off, which turns the current state into an older layout or
        // into a length that fits none.
        std::vector<uint8_t> bad(good.begin(), good.begin() + long(c.size));
        if (c.width == 1) bad[c.off] = uint8_t(c.value);
        else put32(bad, c.off, c.value);
        EXPECT_EQ(cdrom_snapshot_validate(bad.data(), uint32_t(bad.size())), 0);
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
        // Compares the full state, so a load that stored some fields before refusing would show up
        // here.
        EXPECT_EQ(save(), good);
    }
    EXPECT_EQ(cdrom_snapshot_read(nullptr, CDROM_SNAPSHOT_BYTES), 0);
    // The unaltered state passes, so the refusals above come from the altered bytes.
    EXPECT_EQ(cdrom_snapshot_validate(good.data(), uint32_t(good.size())), 1);
}

TEST_F(CdromState, OldestLayoutRebuildsTheRingFromTheFifo) {
    exchange(0x02, {0x00, 0x02, 0x16});
    exchange(0x06);
    ASSERT_TRUE(run_until_flag());
    reg_write(0, 3, 0x80);
    fifo_bytes(10);
    const std::vector<uint8_t> full = save();
    cdrom_init();
    // Passing only the first 4935 bytes presents the state as the oldest layout, which ends before
    // the ring.
    ASSERT_EQ(cdrom_snapshot_read(full.data(), 4935), 1);
    // Slot 0 holds the FIFO's sector, read to the same position.
    reg_write(0, 3, 0x00);
    // Switching the request bit off and on reloads the FIFO from the sector's start, so all 2048
    // bytes come back although ten were read before the save.
    reg_write(0, 3, 0x80);
    const std::vector<uint8_t> again = fifo_bytes(2048);
    const std::vector<uint8_t> iso = disc_test::read_file(images().iso);
    EXPECT_EQ(again, std::vector<uint8_t>(iso.begin() + 16 * 2048, iso.begin() + 17 * 2048));
}

TEST_F(CdromState, StateTakenDuringTheTrayCycleResumesAFullCycle) {
    debug_force_cd_reinsert();
    ASSERT_EQ(flag(), 5);
    ack();
    run(1000000);
    const std::vector<uint8_t> s = save();
    cdrom_init(images().iso.string().c_str());
    ASSERT_EQ(cdrom_snapshot_read(s.data(), uint32_t(s.size())), 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    // The million cycles spent before the save don't count: a kept remainder would bring the disc
    // back after 66,737,600. Stopping one cycle short pins the exact moment.
    run(67737600 - 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    run(1);
    EXPECT_EQ(cdrom_has_disc(), 1);
    // 0x12 is motor on (0x02) with the shell-open bit (0x10) still reported after the disc is
    // back.
    EXPECT_EQ(exchange(0x01), (std::vector<uint8_t>{0x12}));
}

}  // namespace
