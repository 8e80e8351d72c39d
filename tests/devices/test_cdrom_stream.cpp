// The CD-ROM read stream: sector timing and INT1, the BIOS's file-read road
// (seek, first sector, Pause) at both speeds, the data FIFO and DMA
// channel 3, whole-sector mode on a cooked image, deferred data-ready
// interrupts, reading past the end, and bare-metal guests reading sectors.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cdrom_fixture.h"
#include "tests/enhance/enhance_product_util.h"

namespace {

using disc_test::images;
namespace fs = std::filesystem;

std::vector<uint8_t> iso_sector(uint32_t lba) {
    const std::vector<uint8_t> iso = disc_test::read_file(images().iso);
    return std::vector<uint8_t>(iso.begin() + lba * 2048, iso.begin() + (lba + 1) * 2048);
}

// Runs a psxv-dev command line that writes its --regs reply to `regs`; the
// reply, or a null value when the run failed.
nlohmann::json run_guest(const std::string& cmdline, const fs::path& regs) {
    if (std::system(cmdline.c_str()) != 0) return nullptr;
    const std::vector<uint8_t> r = disc_test::read_file(regs);
    return nlohmann::json::parse(std::string(r.begin(), r.end()), nullptr, false);
}

class CdromStream : public CdromTest {
  protected:
    void SetUp() override {
        CdromTest::SetUp();
        ASSERT_TRUE(images().ok);
    }
    void start_read(const fs::path& image, uint8_t mode, uint8_t frame = 0x16) {
        mount(image);
        exchange(0x0E, {mode});
        exchange(0x02, {0x00, 0x02, frame});
    }
};

// ReadN at cycle T: INT3 at once; the first sector two periods later
// (903,168 cycles at single speed), its INT1 line 5,000 cycles after that.
TEST_F(CdromStream, FirstSectorArrivesTwoPeriodsAfterReadN) {
    start_read(images().iso, 0x00);
    const uint64_t t = psx_cycle_count;
    cmd(0x06);
    ASSERT_TRUE(run_until_flag());
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x42})) << "seeking and motor on";
    ack();
    clear_line();
    reg_write(0, 3, 0x80);  // BFRD before the sector: the FIFO fills with INT1
    run(903168 - 1 - (psx_cycle_count - t));
    EXPECT_EQ(flag(), 0);
    run(1);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(i_stat & (1u << PSX_IRQ_CDROM), 0u);
    EXPECT_EQ(run_until_line() - t, 903168u + 5000u);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x22})) << "reading and motor on";
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
    EXPECT_EQ(fifo_bytes(2048), iso_sector(16));
    // The next sector follows one period after the first.
    ack();
    clear_line();
    const uint64_t t1 = psx_cycle_count;
    ASSERT_TRUE(run_until_flag());
    EXPECT_EQ(psx_cycle_count - t1, 451584u - 5000u);
}

// The BIOS's road for one sector of a file: Setloc, SeekL, Setmode, ReadN,
// the sector, Pause. A SeekL 17 or more sectors from the last sector read is
// a far one; ReadN then reads in place (no second seek) and its first sector
// comes two periods later; Pause takes the time of the head position.
TEST_F(CdromStream, FileReadRoadAtBothSpeeds) {
    struct Row {
        const char* what;
        uint8_t mode, target;  // the target as the BCD frame of 00:02:ff
        uint64_t seek, first_sector, pause;
    };
    const Row rows[] = {
        // A near seek ends before its first response: the second follows the acknowledge.
        {"double speed, 2 sectors on", 0x80, 0x18, kFirstResponse, 451584,
         kReadingAnswer2x + 19 * 42596 / 4500 + 1032400},
        {"double speed, 17 sectors on", 0x80, 0x33, 1806336, 451584, kReadingAnswer2x + 34 * 42596 / 4500 + 1032400},
        {"single speed, 2 sectors on", 0x00, 0x18, kFirstResponse, 903168,
         kReadingAnswer1x + 2 * (19 * 42596 / 4500 + 1032400)},
        {"single speed, 17 sectors on", 0x00, 0x33, 1806336, 903168,
         kReadingAnswer1x + 2 * (34 * 42596 / 4500 + 1032400)},
    };
    auto since = [](uint64_t t) {
        EXPECT_TRUE(run_until_flag());
        return psx_cycle_count - t;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        start_read(images().iso, r.mode);  // the head ends on sector 16
        exchange(0x06);
        since(psx_cycle_count);
        ack();
        exchange(0x09);
        since(psx_cycle_count);
        ack();

        exchange(0x02, {0x00, 0x02, r.target});
        uint64_t t = psx_cycle_count;
        exchange(0x15);
        EXPECT_EQ(since(t), r.seek);
        EXPECT_EQ(flag(), 2);
        ack();
        exchange(0x0E, {r.mode});
        t = psx_cycle_count;
        EXPECT_EQ(exchange(0x06), (std::vector<uint8_t>{0x22})) << "reading at once, no second seek";
        EXPECT_EQ(since(t), r.first_sector);
        EXPECT_EQ(flag(), 1);
        ack();
        t = psx_cycle_count;
        exchange(0x09);
        EXPECT_EQ(since(t), r.pause);
        EXPECT_EQ(flag(), 2);
        ack();
    }
}

TEST_F(CdromStream, BfrdLateFillsTheFifoWhenSet) {
    start_read(images().iso, 0x80);
    exchange(0x06);
    ASSERT_TRUE(run_until_flag());
    EXPECT_EQ(bus_r(0x1F801800) & 0x40, 0u) << "no data before BFRD";
    reg_write(0, 3, 0x80);
    EXPECT_EQ(bus_r(0x1F801800) & 0x40, 0x40u);
    const std::vector<uint8_t> first = fifo_bytes(16);
    // BFRD off and on makes the sector readable again from its start.
    reg_write(0, 3, 0x00);
    reg_write(0, 3, 0x80);
    EXPECT_EQ(fifo_bytes(16), first);
    const std::vector<uint8_t> want = iso_sector(16);
    EXPECT_EQ(first, std::vector<uint8_t>(want.begin(), want.begin() + 16));
}

TEST_F(CdromStream, WholeSectorModeOnACookedImageSynthesisesTheHeader) {
    start_read(images().iso, 0x20);
    exchange(0x06);
    ASSERT_TRUE(run_until_flag());
    reg_write(0, 3, 0x80);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 515u);
    const std::vector<uint8_t> b = fifo_bytes(2060);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 12),
              (std::vector<uint8_t>{0x00, 0x02, 0x16, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 12, b.end()), iso_sector(16));

    // A raw image gives the sector's own 2,340 bytes.
    unmount();
    start_read(images().cue, 0x20);
    exchange(0x06);
    ASSERT_TRUE(run_until_flag());
    reg_write(0, 3, 0x80);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    const std::vector<uint8_t> w = fifo_bytes(2340);
    EXPECT_EQ(w[3], 0x02);
    EXPECT_EQ(std::vector<uint8_t>(w.begin() + 12, w.begin() + 12 + 2048), iso_sector(16));
}

TEST_F(CdromStream, UnacknowledgedInt1DefersTheNewestSector) {
    start_read(images().iso, 0x00);
    exchange(0x06);
    ASSERT_TRUE(run_until_flag());  // sector 16
    uint64_t before[4], counters[4];
    cdrom_debug_counters(before);
    // Ten more periods pass without an acknowledge: the ring overwrites.
    run(10 * 451584);
    cdrom_debug_counters(counters);
    EXPECT_EQ(counters[0] - before[0], 10u) << "deferred";
    EXPECT_EQ(counters[1] - before[1], 9u) << "replaced by a newer one";
    EXPECT_GE(counters[3] - before[3], 2u) << "ring slots overwritten before the FIFO";
    EXPECT_EQ(flag(), 1);
    ack();
    clear_line();
    const uint64_t t = psx_cycle_count;
    EXPECT_EQ(run_until_line() - t, 5500u);
    reg_write(0, 3, 0x80);
    EXPECT_EQ(fifo_bytes(2048), iso_sector(26)) << "the newest sector";
}

TEST_F(CdromStream, ReadingPastTheEndDeliversZeroSectors) {
    mount(images().iso);
    const uint32_t last = uint32_t(cdrom_mounted_sector_count()) + 150 - 1;
    exchange(0x02, {disc_test::bcd(last / 4500), disc_test::bcd(last / 75 % 60), disc_test::bcd(last % 75)});
    exchange(0x06);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(run_until_flag());
        EXPECT_EQ(flag(), 1);
        ack();
    }
    reg_write(0, 3, 0x80);
    EXPECT_EQ(fifo_bytes(2048), std::vector<uint8_t>(2048, 0));
}

TEST_F(CdromStream, GuestProgramReadsASectorThroughDma3) {
    disc_test::ScratchDir tmp;
    const fs::path dump = tmp.p / "ram.bin", expect = tmp.p / "dd.bin", regs = tmp.p / "regs.json",
                   lines = tmp.p / "lines.bin";
    ASSERT_EQ(std::system(("dd if=" + disc_test::q(images().iso) + " of=" + disc_test::q(expect) +
                           " bs=2048 skip=16 count=1 2>/dev/null")
                              .c_str()),
              0);
    const std::string cmdline = std::string("timeout 60 '") + PSXV_DEV_BIN + "' run-exe '" + PSXV_GUEST_DIR +
        "/cdrom_readn.exe' --disc " + disc_test::q(images().iso) +
        " --regs --cycles 40000000 --ram-dump 0x80100000:2048:" + dump.string() +
        " --ram-dump 0x80100800:4:" + lines.string() + " > " + disc_test::q(regs);
    const nlohmann::json js = run_guest(cmdline, regs);
    ASSERT_TRUE(js.is_object());
    EXPECT_EQ(js["stop"], "pc_zero");
    EXPECT_EQ(js["gpr"][2], 0) << "number of the first failed step";
    EXPECT_EQ(disc_test::read_file(dump), disc_test::read_file(expect));
    // The first INT1 comes two sector periods after ReadN: 903,168 cycles,
    // 419.7 scanlines of 2,152 cycles, as the guest counts them with root counter 1.
    const std::vector<uint8_t> l = disc_test::read_file(lines);
    ASSERT_EQ(l.size(), 4u);
    const uint32_t n = uint32_t(l[0]) | uint32_t(l[1]) << 8;
    EXPECT_GE(n, 419u);
    EXPECT_LE(n, 420u);

    const std::string bad = std::string("'") + PSXV_DEV_BIN + "' run-exe '" + PSXV_GUEST_DIR +
        "/cdrom_readn.exe' --disc /nonexistent.iso --cycles 1000 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0) << "an image that cannot be mounted is an error";
}

TEST_F(CdromStream, GuestProgramTimesFirstResponsesAsTheConsoleGivesThem) {
    disc_test::ScratchDir tmp;
    const fs::path dump = tmp.p / "times.bin", regs = tmp.p / "regs.json";
    const std::string cmdline = std::string("timeout 60 '") + PSXV_DEV_BIN + "' run-exe '" + PSXV_GUEST_DIR +
        "/cdrom_times.exe' --disc " + disc_test::q(images().iso) +
        " --regs --cycles 60000000 --ram-dump 0x80100000:40:" + dump.string() + " > " + disc_test::q(regs);
    const nlohmann::json js = run_guest(cmdline, regs);
    ASSERT_TRUE(js.is_object());
    EXPECT_EQ(js["gpr"][2], 0) << "number of the first failed step";
    const std::vector<uint8_t> b = disc_test::read_file(dump);
    ASSERT_EQ(b.size(), 40u);
    auto word = [&](int i) {
        return uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
            uint32_t(b[4 * i + 3]) << 24;
    };
    // The console's mean first responses (100 runs each; ReadN pooled over
    // ten runs at both speeds, Pause over five double-speed reads), within 1 %.
    const struct {
        const char* what;
        int word;
        double console;
    } rows[] = {{"Getstat", 0, 45993},
                {"Mute", 1, 49548},
                {"Demute", 2, 49208},
                {"Setloc", 3, 57955},
                {"Setmode", 4, 48242},
                {"ReadN", 5, 77796},
                {"Pause while reading at double speed", 8, 39779},
                {"Init", 9, 75086}};
    for (const auto& r : rows) { EXPECT_NEAR(double(word(r.word)), r.console, r.console * 0.01) << r.what; }
    EXPECT_EQ(word(6) & 0xA0u, 0x80u) << "busy and no response right after the write";
    // Pause of a double-speed read near LBA 17, from its write: the console's
    // 39,779 to the first response and 1,036,808 on to the second, 500.3
    // scanlines of 2,152 cycles.
    EXPECT_GE(word(7), 497u) << "Pause completes";
    EXPECT_LE(word(7), 503u) << "Pause completes";
}

// Each DMA channel 3 transfer is logged with the sector size the drive's
// mode gives (a cooked image has no raw bytes past the header), as the run's
// debug server shows it.
TEST_F(CdromStream, DmaHistoryGivesEachTransfersSectorSize) {
    const struct {
        const char* what;
        fs::path image;
        int whole_sector;
    } rows[] = {{"cooked image", images().iso, 2060}, {"raw image", images().cue, 2340}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        disc_test::ScratchDir tmp;
        const fs::path log = tmp.p / "run.log";
        enhance_test::Product p = enhance_test::start_with_debug_server(
            [&](int port) {
                return std::string("exec timeout 60 '") + PSXV_DEV_BIN + "' run-exe '" + PSXV_GUEST_DIR +
                    "/cdrom_dma_modes.exe' --disc " + disc_test::q(row.image) + " --cycles 3000000000 --debug-port " +
                    std::to_string(port) + " > " + disc_test::q(log) + " 2>&1";
            },
            log);
        ASSERT_GT(p.port, 0) << enhance_test::slurp(log);
        std::string done;
        enhance_test::wait_for([&] {
            done = enhance_test::debug_request(p.port, R"({"id":1,"cmd":"read_ram","addr":"0x80100000","len":4})");
            return !p.running() || done.find("\"hex\":\"d0") != std::string::npos;
        });
        EXPECT_NE(done.find("\"hex\":\"d0000000\""), std::string::npos) << "the failed step follows 0xD0: " << done;
        const nlohmann::json h = nlohmann::json::parse(
            enhance_test::debug_request(p.port, R"({"id":2,"cmd":"dma_cdrom_history"})"), nullptr, false);
        ::kill(-p.pid, SIGKILL);
        p.finish();
        ASSERT_TRUE(h.is_object()) << enhance_test::slurp(log);
        ASSERT_EQ(h["entries"].size(), 2u) << h.dump();
        EXPECT_EQ(h["entries"][0]["requested_words"], 512);
        EXPECT_EQ(h["entries"][0]["sector_size"], 2048);
        EXPECT_EQ(h["entries"][1]["requested_words"], 585);
        EXPECT_EQ(h["entries"][1]["sector_size"], row.whole_sector);
    }
}

}  // namespace
