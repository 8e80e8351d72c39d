// The kernel's CD-ROM driver against the CD-ROM controller and a disc made
// here: start-up, seek, reads by DMA, errors, the track table; and every
// routine native against interpreted from driver states.
#include <filesystem>

#include "../disc/disc_test_util.h"
#include "test_kdrv_util.h"

namespace {

using namespace kdrv;

constexpr uint32_t CD_CLASS = 0xF0000003u;
constexpr uint32_t STATE = 0x5F10, SAVED = 0x5F0C, READACK = 0x5F08, STATPTR = 0x5F00, SIZE = 0x5F04;
constexpr uint32_t COUNT = 0x5EFC, DMACNT = 0x5EF8, ADDR = 0x5EF4, MODE = 0x5EF0, RETRY = 0x5EE8;
constexpr uint32_t STARTUP = 0x5EE4;
constexpr uint32_t DEST = 0x100000;   // where reads go
constexpr uint32_t PARAM = 0x0F0000;  // Setloc's three bytes, GetStat's byte
constexpr uint32_t DISC_SECTORS = 300;
const std::vector<uint32_t> KINDS = {0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x8000};

uint8_t disc_byte(uint32_t lba, uint32_t i) { return uint8_t(lba * 13 + i * 7 + (i >> 8)); }

// A data disc of DISC_SECTORS sectors: one file fills it from sector 24 on.
const std::string& disc() {
    static disc_test::ScratchDir dir;
    static const std::string path = [] {
        namespace fs = std::filesystem;
        std::vector<uint8_t> bytes(2048 * (DISC_SECTORS - 40));
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = disc_byte(uint32_t(i / 2048), uint32_t(i % 2048));
        disc_test::write_file(dir.p / "tree" / "DATA.BIN", bytes);
        const fs::path iso = dir.p / "kdrv.iso";
        EXPECT_EQ(disc_test::run("xorriso -as mkisofs -quiet -o " + disc_test::q(iso) + " " + disc_test::q(dir.p / "tree")), 0);
        return iso.string();
    }();
    return path;
}
std::vector<uint8_t> iso_sector(uint32_t lba) {
    std::ifstream in(disc(), std::ios::binary);
    std::vector<uint8_t> s(2048);
    in.seekg(std::streamoff(lba) * 2048);
    in.read(reinterpret_cast<char*>(s.data()), 2048);
    return s;
}

// The driver's world: kernel tables, the CD and DMA queue entries in slot 0,
// the driver's events, the disc in the drive, every line masked.
void driver_world(CPUState&, uint8_t* ram) {
    kernel_tables(ram, CD_CLASS, KINDS);
    code(ram, ENTRIES, {0, 0xA14, 0xA8C, 0, 0, 0xA50, 0x978, 0});
    link(ram, 0, ENTRIES + 0x10);
    link(ram, 0, ENTRIES);
    cdrom_init(disc().c_str());
    psx_write_word(0x1F801074, 0);
    psx_write_word(0x1F801070, 0);
}

struct Drive {
    CPUState cpu;
    uint8_t* ram = nullptr;
    Drive() {
        prepare(cpu, 0, driver_world, false);
        ram = memory_get_ram_ptr();
    }
    uint32_t word(uint32_t a) const { return rd(ram, a); }
    bool startup() { return call(cpu, 0x1594) && cpu.gpr[2] == 1; }
    void bcd(uint32_t lba) {
        const uint32_t n = lba + 150, m = n / 4500, s = n / 75 % 60, f = n % 75;
        ram[PARAM] = uint8_t(m / 10 * 16 + m % 10);
        ram[PARAM + 1] = uint8_t(s / 10 * 16 + s % 10);
        ram[PARAM + 2] = uint8_t(f / 10 * 16 + f % 10);
    }
    // Seek, wait for idle, read, wait for idle: the calls' answers.
    std::pair<uint32_t, uint32_t> read(uint32_t lba, uint32_t count, uint32_t mode = 0x80) {
        bcd(lba);
        EXPECT_TRUE(call(cpu, 0x12BC, {0x80000000u | PARAM}));
        const uint32_t seek = cpu.gpr[2];
        EXPECT_TRUE(wait_for(cpu, STATE, 0xFFFF)) << "the seek did not end";
        EXPECT_TRUE(call(cpu, 0x13F4, {count, 0x80000000u | DEST, mode}));
        const uint32_t rd = cpu.gpr[2];
        EXPECT_TRUE(wait_for(cpu, STATE, 0xFFFF)) << "the read did not end";
        return {seek, rd};
    }
};

TEST(KdrvCd, StartUpInitsTheDriveAndSetsTheDriverUp) {
    Drive d;
    wr(d.ram, SAVED, 0x1234);
    wr(d.ram, STATE, 0x1A);
    ASSERT_TRUE(d.startup());
    EXPECT_EQ(d.word(STARTUP), 1u);
    EXPECT_EQ(d.word(STATE), 0xFFFFu);
    EXPECT_EQ(d.word(SAVED), 0xFFFFu);
    EXPECT_EQ(d.word(RETRY), 0u);
    EXPECT_EQ(psx_read_word(0x1F801074) & 0xC, 0xCu) << "the CD-ROM and DMA lines are unmasked";
    EXPECT_EQ(psx_read_word(0x1F8010F0), 0x9099u);
    EXPECT_EQ(d.cpu.cop0[PSX_COP0_SR] & 0x401, 0x401u) << "interrupts are on again";
    EXPECT_EQ(events_seen(d.ram), std::vector<uint32_t>{}) << "Init's completion in the start-up delivers nothing";
}

TEST(KdrvCd, StartUpGivesUpWhenTheDriveNeverAnswers) {
    Drive d;
    // No CD interrupt reaches the driver: the only queue entry takes the
    // line's first interrupt and drops it.
    code(d.ram, ENTRIES + 0x40, {0, 0, 0x80000000u | (ENTRIES + 0x50), 0,
                                 0x3C08BF80,    // lui t0, 0xBF80
                                 0x2409FFFB,    // addiu t1, zero, -5
                                 0xAD091070,    // sw t1, 0x1070(t0)
                                 0x03E00008,    // jr ra
                                 0x00001025});  // or v0, zero, zero
    wr(d.ram, QSLOTS, ENTRIES + 0x40);
    const uint64_t before = psx_get_cycle_count();
    ASSERT_TRUE(call(d.cpu, 0x1594));
    EXPECT_EQ(d.cpu.gpr[2], 0u);
    EXPECT_EQ(d.word(STATE), 0xCCCu) << "the state stays the start-up's";
    EXPECT_GT(psx_get_cycle_count() - before, 30000u * 8) << "every one of the 30000 passes ran";
}

TEST(KdrvCd, SeekAndReadBringTheDiscsSectorsByDma) {
    Drive d;
    ASSERT_TRUE(d.startup());
    forget_events(d.ram);
    const auto [seek, rd] = d.read(16, 3);
    EXPECT_EQ(seek, 1u);
    EXPECT_EQ(rd, 1u);
    for (uint32_t s = 0; s < 3; s++) {
        const std::vector<uint8_t> want = iso_sector(16 + s);
        EXPECT_EQ(0, std::memcmp(d.ram + DEST + 2048 * s, want.data(), 2048)) << "sector " << 16 + s;
    }
    EXPECT_EQ(d.ram[DEST + 3 * 2048], 0) << "nothing past the three sectors";
    EXPECT_EQ(d.word(COUNT), 0u);
    EXPECT_EQ(d.word(DMACNT), 0u);
    EXPECT_EQ(d.word(ADDR), 0x80000000u | (DEST + 3 * 2048));
    EXPECT_EQ(d.word(READACK), 1u);
    // Seek: its acknowledge and its completion; read: the last DMA, then Pause's completion.
    EXPECT_EQ(events_seen(d.ram), (std::vector<uint32_t>{0x20, 0x20, 0x10, 0x20}));
    // A second read of the file's data where the first ended.
    forget_events(d.ram);
    d.read(40, 2);
    for (uint32_t s = 0; s < 2; s++)
        for (uint32_t i = 0; i < 2048; i += 61)
            ASSERT_EQ(d.ram[DEST + 2048 * s + i], iso_sector(40 + s)[i]) << "sector " << 40 + s << " byte " << i;
}

// A sector past 99 minutes (what the ROM sector read hands over for sector
// 449850 on) is a position the drive refuses: the error answer resets the
// drive, and the reset's completion ends the seek with the error event.
TEST(KdrvCd, ASeekTheDriveRefusesEndsInTheErrorEventNotAHang) {
    Drive d;
    ASSERT_TRUE(d.startup());
    forget_events(d.ram);
    d.bcd(449850);
    EXPECT_EQ(d.ram[PARAM], 0xA0);
    ASSERT_TRUE(call(d.cpu, 0x12BC, {0x80000000u | PARAM}));
    EXPECT_EQ(d.cpu.gpr[2], 1u);
    ASSERT_TRUE(wait_for(d.cpu, STATE, 0xFFFF)) << "the seek did not end";
    EXPECT_EQ(events_seen(d.ram), std::vector<uint32_t>{0x8000});
    EXPECT_EQ(d.word(RETRY), 0u);
    EXPECT_EQ(d.ram[0x5EED] & 0x01, 0x01) << "the error status byte";
    EXPECT_EQ(d.ram[0x5EEC], 0x10) << "the error code";
    // The driver takes the next read.
    forget_events(d.ram);
    d.read(20, 1);
    EXPECT_EQ(0, std::memcmp(d.ram + DEST, iso_sector(20).data(), 2048));
}

TEST(KdrvCd, EntriesRefuseWhileBusyAndSendOtherwise) {
    Drive d;
    ASSERT_TRUE(d.startup());
    struct Row {
        const char* what;
        uint32_t state, readack, entry;
        std::vector<uint32_t> args;
        uint32_t v0, state_after;
    };
    const Row rows[] = {
        {"read, busy", 0x0E, 0, 0x13F4, {1, DEST, 0x80}, 0, 0x0E},
        {"read of 0 sectors", 0xFFFF, 0, 0x13F4, {0, DEST, 0x80}, 0, 0xFFFF},
        {"read of -1 sectors", 0xFFFF, 0, 0x13F4, {0xFFFFFFFFu, DEST, 0x80}, 0, 0xFFFF},
        {"GetStat, busy", 0x0E, 0, 0x1398, {PARAM}, 0, 0x0E},
        {"Setmode, busy", 0xF2, 0, 0x14C8, {0x80}, 0, 0xF2},
        {"Setloc in a guest read not yet acknowledged", 0xE6, 0, 0x12BC, {PARAM}, 0, 0xE6},
        {"Setloc in an acknowledged guest read", 0xE6, 1, 0x12BC, {PARAM}, 1, 0xF2},
        {"Setloc, busy", 0x01, 1, 0x12BC, {PARAM}, 0, 0x01},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        wr(d.ram, STATE, r.state);
        wr(d.ram, READACK, r.readack);
        wr(d.ram, SAVED, 0xFFFF);
        wr(d.ram, STATPTR, 0x1234);
        const uint32_t a0 = r.args[0] == PARAM ? 0x80000000u | PARAM : r.args[0];
        ASSERT_TRUE(call(d.cpu, r.entry, {a0, r.args.size() > 1 ? r.args[1] : 0, r.args.size() > 2 ? r.args[2] : 0}));
        EXPECT_EQ(d.cpu.gpr[2], r.v0);
        EXPECT_EQ(d.word(STATE), r.state_after);
        if (r.state_after == 0xF2 && r.state == 0xE6) EXPECT_EQ(d.word(SAVED), 0xE6u) << "the read put aside";
        if (r.v0 == 0) EXPECT_EQ(d.word(STATPTR), 0x1234u);
        // Let the drive answer what was sent before the next row.
        wr(d.ram, SAVED, 0xFFFF);
        if (r.v0) EXPECT_TRUE(wait_for(d.cpu, STATE, 0xFFFF));
    }
}

TEST(KdrvCd, TheReadModeChoosesTheSectorSize) {
    Drive d;
    ASSERT_TRUE(d.startup());
    struct Row {
        uint32_t mode, size;
    };
    for (const Row& r : {Row{0x80, 0x200}, Row{0xA0, 0x249}, Row{0x30, 0x246}, Row{0x1A0, 0x249}}) {
        SCOPED_TRACE(r.mode);
        wr(d.ram, STATE, 0xFFFF);
        ASSERT_TRUE(call(d.cpu, 0x13F4, {1, 0x80000000u | DEST, r.mode}));
        EXPECT_EQ(d.cpu.gpr[2], 1u);
        EXPECT_EQ(d.word(SIZE), r.size);
        EXPECT_EQ(d.word(MODE), r.mode);
        EXPECT_EQ(d.word(STATE), 0xFEu);
        EXPECT_TRUE(wait_for(d.cpu, STATE, 0xFFFF));
    }
}

TEST(KdrvCd, GetStatStoresTheDrivesStatusByte) {
    Drive d;
    ASSERT_TRUE(d.startup());
    forget_events(d.ram);
    d.ram[PARAM] = 0xEE;
    ASSERT_TRUE(call(d.cpu, 0x1398, {0x80000000u | PARAM}));
    EXPECT_EQ(d.cpu.gpr[2], 1u);
    EXPECT_EQ(d.word(STATE), 1u);
    ASSERT_TRUE(wait_for(d.cpu, STATE, 0xFFFF));
    EXPECT_EQ(d.ram[PARAM] & 0x02, 0x02) << "the motor is on";
    EXPECT_NE(d.ram[PARAM], 0xEE);
    EXPECT_EQ(events_seen(d.ram), std::vector<uint32_t>{0x20});
}

}  // namespace
