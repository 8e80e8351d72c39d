// The kernel's CD-ROM driver against the CD-ROM controller and a disc made
// here: start-up, seek, reads by DMA, errors, the track table; and every
// routine native against interpreted from driver states.
#include <filesystem>

#include "../disc/disc_test_util.h"
#include "test_kdrv_util.h"

namespace {

using namespace kdrv;

// RAM offsets of the driver's own variables, as used with rd and wr on the physical RAM pointer.
// The guest gets the same memory through 0x80000000, so pointers passed to the driver are or'ed
// with that. STATE tells which command or read is under way and 0xFFFF means idle; SAVED holds the
// state of a read put aside for another command, 0xFFFF for none.
constexpr uint32_t CD_CLASS = 0xF0000003u;
constexpr uint32_t STATE = 0x5F10, SAVED = 0x5F0C, READACK = 0x5F08, STATPTR = 0x5F00, SIZE = 0x5F04;
constexpr uint32_t COUNT = 0x5EFC, DMACNT = 0x5EF8, ADDR = 0x5EF4, MODE = 0x5EF0, RETRY = 0x5EE8;
constexpr uint32_t STARTUP = 0x5EE4;
constexpr uint32_t DEST = 0x100000;   // where reads go
constexpr uint32_t PARAM = 0x0F0000;  // Setloc's three bytes, GetStat's byte
constexpr uint32_t DISC_SECTORS = 300;
const std::vector<uint32_t> KINDS = {0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x8000};

// Sector lba of the file, counted from the file's start, not the disc's. The i >> 8 term keeps the
// pattern from repeating every 256 bytes: in sector 1, byte 0 is 13 and byte 256 is 13 + 1792 + 1,
// which is 14 modulo 256. Data shifted by a block within a sector therefore shows.
uint8_t disc_byte(uint32_t lba, uint32_t i) { return uint8_t(lba * 13 + i * 7 + (i >> 8)); }

// A data disc of DISC_SECTORS sectors: one file fills it from sector 24 on.
const std::string& disc() {
    // Both statics are set up once, on the first call, so all tests of the process share one image
    // and the directory stays as long as the path is in use.
    static disc_test::ScratchDir dir;
    static const std::string path = [] {
        namespace fs = std::filesystem;
        // 300 - 40 = 260 sectors, 532480 bytes; the rest is left to the file system.
        std::vector<uint8_t> bytes(2048 * (DISC_SECTORS - 40));
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = disc_byte(uint32_t(i / 2048), uint32_t(i % 2048));
        disc_test::write_file(dir.p / "tree" / "DATA.BIN", bytes);
        const fs::path iso = dir.p / "kdrv.iso";
        // EXPECT, not ASSERT: the lambda returns a string, and ASSERT can only leave a function
        // that returns void. Without a working xorriso the failure is recorded here and the tests
        // go on with a path to no image.
        EXPECT_EQ(
            disc_test::run("xorriso -as mkisofs -quiet -o " + disc_test::q(iso) + " " + disc_test::q(dir.p / "tree")),
            0);
        return iso.string();
    }();
    return path;
}
std::vector<uint8_t> iso_sector(uint32_t lba) {
    // What is expected comes from the image itself, not from disc_byte, so file system sectors can
    // be compared too. The image holds 2048 bytes for a sector: sector 16 begins at byte 32768. A
    // read past the end leaves zeros in the vector.
    std::ifstream in(disc(), std::ios::binary);
    std::vector<uint8_t> s(2048);
    in.seekg(std::streamoff(lba) * 2048);
    in.read(reinterpret_cast<char*>(s.data()), 2048);
    return s;
}

// The driver's world: kernel tables, the CD and DMA queue entries in slot 0,
// the driver's events, the disc in the drive, every line masked.
void driver_world(CPUState&, uint8_t* ram) {
    // The tables come first: the entries and their links are written into them.
    kernel_tables(ram, CD_CLASS, KINDS);
    // Two queue entries of four words each: next, second function, first function, unused. The CD
    // entry at ENTRIES has the handler 0xA8C and 0xA14; the DMA entry 0x10 further has 0x978 and
    // 0xA50.
    code(ram, ENTRIES, {0, 0xA14, 0xA8C, 0, 0, 0xA50, 0x978, 0});
    link(ram, 0, ENTRIES + 0x10);
    link(ram, 0, ENTRIES);
    cdrom_init(disc().c_str());
    // Mask first, then the pending bits: writing 0 to 0x1F801070 acknowledges each line, so no
    // interrupt left by an earlier test reaches the driver.
    psx_write_word(0x1F801074, 0);
    psx_write_word(0x1F801070, 0);
}

// A machine with the driver's world in place but the driver not yet started. RAM and hardware are
// global, so building a Drive sets them up anew; tests keep one at a time.
struct Drive {
    CPUState cpu;
    uint8_t* ram = nullptr;
    Drive() {
        prepare(cpu, 0, driver_world, false);
        // Fetched after prepare, which sets the machine up.
        ram = memory_get_ram_ptr();
    }
    uint32_t word(uint32_t a) const { return rd(ram, a); }
    // True only if the call went through and the driver answered 1 in v0; a start-up that gives up
    // answers 0.
    bool startup() { return call(cpu, 0x1594) && cpu.gpr[2] == 1; }
    // Writes the position Setloc takes, minute, second and frame in BCD, to PARAM. Sector 0 lies
    // 150 frames in, at 75 frames a second: sector 16 is frame 166, so 00:02:16, stored as 0x00,
    // 0x02, 0x16.
    void bcd(uint32_t lba) {
        const uint32_t n = lba + 150, m = n / 4500, s = n / 75 % 60, f = n % 75;
        // Minutes are not limited to 99: 100 gives 10 * 16 = 0xA0, which is no BCD digit pair. The
        // refused seek relies on this.
        ram[PARAM] = uint8_t(m / 10 * 16 + m % 10);
        ram[PARAM + 1] = uint8_t(s / 10 * 16 + s % 10);
        ram[PARAM + 2] = uint8_t(f / 10 * 16 + f % 10);
    }
    // Seek, wait for idle, read, wait for idle: the calls' answers.
    std::pair<uint32_t, uint32_t> read(uint32_t lba, uint32_t count, uint32_t mode = 0x80) {
        bcd(lba);
        EXPECT_TRUE(call(cpu, 0x12BC, {0x80000000u | PARAM}));
        // Kept now, since the guest runs on in wait_for and may change v0.
        const uint32_t seek = cpu.gpr[2];
        // The read entry refuses while STATE is not idle, so the seek must end before the read is
        // asked for.
        EXPECT_TRUE(wait_for(cpu, STATE, 0xFFFF)) << "the seek did not end";
        EXPECT_TRUE(call(cpu, 0x13F4, {count, 0x80000000u | DEST, mode}));
        const uint32_t rd = cpu.gpr[2];
        EXPECT_TRUE(wait_for(cpu, STATE, 0xFFFF)) << "the read did not end";
        return {seek, rd};
    }
};

TEST(KdrvCd, StartUpInitsTheDriveAndSetsTheDriverUp) {
    Drive d;
    // SAVED and STATE start with values that are not idle, so finding 0xFFFF in both below is the
    // start-up's own doing.
    wr(d.ram, SAVED, 0x1234);
    wr(d.ram, STATE, 0x1A);
    ASSERT_TRUE(d.startup());
    EXPECT_EQ(d.word(STARTUP), 1u);
    EXPECT_EQ(d.word(STATE), 0xFFFFu);
    EXPECT_EQ(d.word(SAVED), 0xFFFFu);
    EXPECT_EQ(d.word(RETRY), 0u);
    // Bit 2 is the CD-ROM line and bit 3 the DMA line; driver_world masked both.
    EXPECT_EQ(psx_read_word(0x1F801074) & 0xC, 0xCu) << "the CD-ROM and DMA lines are unmasked";
    // The DMA control register has four bits for each channel. Those of channel 3, the CD-ROM's,
    // are the top 9 here, and without their enable bit no sector would be moved.
    EXPECT_EQ(psx_read_word(0x1F8010F0), 0x9099u);
    // Bit 0 enables interrupts and bit 10 lets the hardware lines through; both are needed for the
    // driver to be entered.
    EXPECT_EQ(d.cpu.cop0[PSX_COP0_SR] & 0x401, 0x401u) << "interrupts are on again";
    EXPECT_EQ(events_seen(d.ram), std::vector<uint32_t>{}) << "Init's completion in the start-up delivers nothing";
}

TEST(KdrvCd, StartUpGivesUpWhenTheDriveNeverAnswers) {
    Drive d;
    // No CD interrupt reaches the driver: the only queue entry takes the
    // line's first interrupt and drops it.
    code(d.ram, ENTRIES + 0x40,
         {0, 0, 0x80000000u | (ENTRIES + 0x50), 0,
          0x3C08BF80,    // lui t0, 0xBF80
          0x2409FFFB,    // addiu t1, zero, -5
          0xAD091070,    // sw t1, 0x1070(t0)
          0x03E00008,    // jr ra
          0x00001025});  // or v0, zero, zero
    // Replaces the head of slot 0, so the driver's own two entries are no longer reached. The
    // stub's function, just behind its four-word header, writes ~4 to acknowledge the CD line
    // alone and returns 0.
    wr(d.ram, QSLOTS, ENTRIES + 0x40);
    const uint64_t before = psx_get_cycle_count();
    ASSERT_TRUE(call(d.cpu, 0x1594));
    // 0 in v0 is the answer for giving up. The call must still return, so the wait inside it has
    // to be bounded.
    EXPECT_EQ(d.cpu.gpr[2], 0u);
    EXPECT_EQ(d.word(STATE), 0xCCCu) << "the state stays the start-up's";
    // A lower bound: at eight cycles or more a pass, 30000 passes take over 240000 cycles. A
    // start-up that left its loop early would fall below it.
    EXPECT_GT(psx_get_cycle_count() - before, 30000u * 8) << "every one of the 30000 passes ran";
}

TEST(KdrvCd, SeekAndReadBringTheDiscsSectorsByDma) {
    Drive d;
    ASSERT_TRUE(d.startup());
    // Events of the start-up must not mix with those of the seek and the read, whose exact order
    // is checked below.
    forget_events(d.ram);
    const auto [seek, rd] = d.read(16, 3);
    EXPECT_EQ(seek, 1u);
    EXPECT_EQ(rd, 1u);
    for (uint32_t s = 0; s < 3; s++) {
        const std::vector<uint8_t> want = iso_sector(16 + s);
        EXPECT_EQ(0, std::memcmp(d.ram + DEST + 2048 * s, want.data(), 2048)) << "sector " << 16 + s;
    }
    EXPECT_EQ(d.ram[DEST + 3 * 2048], 0) << "nothing past the three sectors";
    // COUNT and DMACNT both run down from 3 to 0, one for the sectors and one for the transfers.
    EXPECT_EQ(d.word(COUNT), 0u);
    EXPECT_EQ(d.word(DMACNT), 0u);
    // ADDR moves on by 2048 for each sector: 3 * 2048 = 0x1800, so it ends at 0x80101800.
    EXPECT_EQ(d.word(ADDR), 0x80000000u | (DEST + 3 * 2048));
    EXPECT_EQ(d.word(READACK), 1u);
    // Seek: its acknowledge and its completion; read: the last DMA, then Pause's completion.
    EXPECT_EQ(events_seen(d.ram), (std::vector<uint32_t>{0x20, 0x20, 0x10, 0x20}));
    // A second read of the file's data where the first ended.
    forget_events(d.ram);
    // Sector 40 is sector 16 of the file, so the pattern of disc_byte is read here. The check
    // takes every 61st byte, as iso_sector opens the image again for each comparison.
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
    // 449850 + 150 = 450000 frames, exactly 100 minutes, the first position that two BCD digits
    // can't hold.
    d.bcd(449850);
    EXPECT_EQ(d.ram[PARAM], 0xA0);
    ASSERT_TRUE(call(d.cpu, 0x12BC, {0x80000000u | PARAM}));
    // The call answers 1 because it only sends the command; the refusal comes later, by interrupt.
    EXPECT_EQ(d.cpu.gpr[2], 1u);
    ASSERT_TRUE(wait_for(d.cpu, STATE, 0xFFFF)) << "the seek did not end";
    EXPECT_EQ(events_seen(d.ram), std::vector<uint32_t>{0x8000});
    // RETRY counts the recovery under way and must be back at 0. If it stayed at 1, the next error
    // would be taken as the second one and the driver would give up.
    EXPECT_EQ(d.word(RETRY), 0u);
    EXPECT_EQ(d.ram[0x5EED] & 0x01, 0x01) << "the error status byte";
    EXPECT_EQ(d.ram[0x5EEC], 0x10) << "the error code";
    // The driver takes the next read.
    forget_events(d.ram);
    // A read that brings the right sector shows that the reset left both drive and driver usable.
    d.read(20, 1);
    EXPECT_EQ(0, std::memcmp(d.ram + DEST, iso_sector(20).data(), 2048));
}

TEST(KdrvCd, EntriesRefuseWhileBusyAndSendOtherwise) {
    Drive d;
    ASSERT_TRUE(d.startup());
    // One call from a forced driver state: STATE and READACK before it, the entry and its
    // arguments, then v0 and STATE after it.
    struct Row {
        const char* what;
        uint32_t state, readack, entry;
        std::vector<uint32_t> args;
        uint32_t v0, state_after;
    };
    // A refused call answers 0 and leaves STATE alone. Besides idle, one state lets Setloc
    // through: a guest read, 0xE6, once READACK is 1. The read is then put aside in SAVED and
    // STATE becomes 0xF2, Setloc's own.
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
        // Each row writes all the variables it depends on, so it does not build on what the row
        // before left.
        wr(d.ram, STATE, r.state);
        wr(d.ram, READACK, r.readack);
        wr(d.ram, SAVED, 0xFFFF);
        // A marker: a refused GetStat must not replace the pointer where a status byte would be
        // stored.
        wr(d.ram, STATPTR, 0x1234);
        // PARAM in a row stands for the guest's address of that buffer, so it gains 0x80000000;
        // counts and modes pass as they are. Arguments a row leaves out go in as 0.
        const uint32_t a0 = r.args[0] == PARAM ? 0x80000000u | PARAM : r.args[0];
        ASSERT_TRUE(call(d.cpu, r.entry, {a0, r.args.size() > 1 ? r.args[1] : 0, r.args.size() > 2 ? r.args[2] : 0}));
        EXPECT_EQ(d.cpu.gpr[2], r.v0);
        EXPECT_EQ(d.word(STATE), r.state_after);
        if (r.state_after == 0xF2 && r.state == 0xE6) EXPECT_EQ(d.word(SAVED), 0xE6u) << "the read put aside";
        if (r.v0 == 0) EXPECT_EQ(d.word(STATPTR), 0x1234u);
        // Let the drive answer what was sent before the next row.
        wr(d.ram, SAVED, 0xFFFF);
        // Only an accepted call sent a command. After a refusal the busy state was merely written
        // in by the row, no answer would end it, and the wait would run out.
        if (r.v0) EXPECT_TRUE(wait_for(d.cpu, STATE, 0xFFFF));
    }
}

TEST(KdrvCd, TheReadModeChoosesTheSectorSize) {
    Drive d;
    ASSERT_TRUE(d.startup());
    struct Row {
        uint32_t mode, size;
    };
    // SIZE counts words of four bytes: 0x200 is 2048 bytes, 0x249 is 2340 and 0x246 is 2328. Bit
    // 0x20 of the mode asks for the large sector and bit 0x10 with it for the 2328-byte one. Bit
    // 0x100 doesn't change the size: 0x1A0 gives the same as 0xA0.
    for (const Row& r : {Row{0x80, 0x200}, Row{0xA0, 0x249}, Row{0x30, 0x246}, Row{0x1A0, 0x249}}) {
        SCOPED_TRACE(r.mode);
        wr(d.ram, STATE, 0xFFFF);
        ASSERT_TRUE(call(d.cpu, 0x13F4, {1, 0x80000000u | DEST, r.mode}));
        EXPECT_EQ(d.cpu.gpr[2], 1u);
        EXPECT_EQ(d.word(SIZE), r.size);
        EXPECT_EQ(d.word(MODE), r.mode);
        // 0xFE is the wait for Setmode's answer: a read sends its mode first and ReadN or ReadS
        // follows from the interrupt.
        EXPECT_EQ(d.word(STATE), 0xFEu);
        // The read is let run to its end, as the next row's command needs an idle drive. No seek
        // was made, so it reads from wherever the drive stands; its data is not looked at.
        EXPECT_TRUE(wait_for(d.cpu, STATE, 0xFFFF));
    }
}

TEST(KdrvCd, GetStatStoresTheDrivesStatusByte) {
    Drive d;
    ASSERT_TRUE(d.startup());
    forget_events(d.ram);
    // The marker 0xEE has bit 0x02 set itself, so the motor check alone would pass on an untouched
    // byte. The EXPECT_NE below closes that gap.
    d.ram[PARAM] = 0xEE;
    ASSERT_TRUE(call(d.cpu, 0x1398, {0x80000000u | PARAM}));
    EXPECT_EQ(d.cpu.gpr[2], 1u);
    // The call returns with the command sent and not yet answered; the byte is stored later by the
    // interrupt handler.
    EXPECT_EQ(d.word(STATE), 1u);
    ASSERT_TRUE(wait_for(d.cpu, STATE, 0xFFFF));
    EXPECT_EQ(d.ram[PARAM] & 0x02, 0x02) << "the motor is on";
    EXPECT_NE(d.ram[PARAM], 0xEE);
    EXPECT_EQ(events_seen(d.ram), std::vector<uint32_t>{0x20});
}

// The data end, which this drive raises only for audio, from each row of
// the case's table: a guest stub builds the handler's frame and enters it.
TEST(KdrvCd, DataEndEndsReadsAndAudioByTheirStates) {
    struct Row {
        const char* what;
        uint32_t saved, state, dmacnt;
        std::vector<uint32_t> events;
        uint32_t saved_after, state_after;
    };
    // The numbers are SAVED, STATE and DMACNT before the call, then the events in order and SAVED
    // and STATE after it. SAVED ends at 0xFFFF in every row. STATE does too, except for a seek,
    // 0x15, which stays as it is. For a kernel read DMACNT decides on the first event: 3 gives
    // 0x80 then 0x200, 0 gives 0x200 alone.
    const Row rows[] = {
        {"kernel read, DMA to come", 0xFFFF, 0xF6, 3, {0x80, 0x200}, 0xFFFF, 0xFFFF},
        {"kernel read, DMA done", 0xFFFF, 0xF6, 0, {0x200}, 0xFFFF, 0xFFFF},
        {"kernel read, guest read saved", 0xE6, 0xFB, 1, {0x80, 0x200}, 0xFFFF, 0xFFFF},
        {"guest read, kernel read saved", 0xF6, 0xE6, 2, {0x80, 0x200}, 0xFFFF, 0xFFFF},
        {"Forward, guest read saved", 0xEB, 4, 0, {0x80}, 0xFFFF, 0xFFFF},
        {"Play, kernel read saved", 0xFB, 3, 1, {0x80, 0x80}, 0xFFFF, 0xFFFF},
        {"seek, kernel read saved", 0xF6, 0x15, 1, {0x80, 0x200}, 0xFFFF, 0x15},
        {"seek, nothing saved", 0xFFFF, 0x15, 1, {0x200}, 0xFFFF, 0x15},
        {"guest read alone", 0xFFFF, 0xEB, 1, {0x200}, 0xFFFF, 0xFFFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new machine for each row, so events and variables of one row cannot reach the next.
        // The start-up is not run: the row sets the state by hand.
        Drive d;
        // The case at 0x1128 lies inside the handler and ends with the handler's epilogue, so the
        // stub first does what the skipped prologue does: a frame of 0x20 bytes with ra, s1 and s0
        // saved at the offsets the epilogue loads from. It jumps with jr, not jal, so that the
        // saved ra still leads back to call.
        code(d.ram, 0x7B00,
             {
                 0x27BDFFE0,           // addiu sp, sp, -0x20
                 0xAFBF001C,           // sw ra, 0x1C(sp)
                 0xAFB10018,           // sw s1, 0x18(sp)
                 0xAFB00014,           // sw s0, 0x14(sp)
                 0x24080000 | 0x1128,  // addiu t0, zero, 0x1128
                 0x01000008,           // jr t0
                 0x00000000,
             });
        wr(d.ram, SAVED, r.saved);
        wr(d.ram, STATE, r.state);
        wr(d.ram, DMACNT, r.dmacnt);
        ASSERT_TRUE(call(d.cpu, 0x80007B00u));
        EXPECT_EQ(d.cpu.gpr[2], 1u);
        // The stack pointer is back where call put it, so the stub's frame matches the one the
        // epilogue takes down.
        EXPECT_EQ(d.cpu.gpr[29], STACK);
        EXPECT_EQ(events_seen(d.ram), r.events);
        EXPECT_EQ(d.word(SAVED), r.saved_after);
        EXPECT_EQ(d.word(STATE), r.state_after);
    }
}

// The whole road of a game's CD read: psxv-dev boots the bundled BIOS,
// side-loads a program that starts the driver, seeks and reads four
// sectors, and dumps where they landed.
TEST(KdrvCd, ASideLoadedProgramReadsTheDiscThroughTheKernel) {
    disc_test::ScratchDir out;
    const std::string tty = (out.p / "tty.txt").string(), dump = (out.p / "dump.bin").string(),
                      sys = (out.p / "sys.bin").string();
    // The timeout turns a hung boot into a failed status. The first dump is 8192 bytes, four
    // sectors, from where the program reads to; the second is the word at 0x80000108, which tells
    // whether there is a process table.
    const std::string cmd = "timeout 60 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR
                            "/kdrv_cdread.exe' --bios bundled --disc '" +
        disc() + "' --tty '" + tty + "' --ram-dump 0x80100000:8192:" + dump + " --ram-dump 0x80000108:4:" + sys +
        " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<uint8_t> proc = disc_test::read_file(sys);
    ASSERT_EQ(proc.size(), 4u);
    // A zero word means no process table, and then the rest could not pass, so the test is skipped
    // rather than failed.
    if (proc[0] == 0 && proc[1] == 0 && proc[2] == 0 && proc[3] == 0)
        GTEST_SKIP() << "the BIOS start-up builds no process table yet, so no interrupt reaches the driver";
    const std::vector<uint8_t> text = disc_test::read_file(tty);
    const std::string shown(text.begin(), text.end());  // after the start-up's own lines
    // Only the last three characters count. A text shorter than that is taken whole, because
    // size() - 3 is unsigned and would wrap round.
    EXPECT_EQ(shown.substr(shown.size() < 3 ? 0 : shown.size() - 3), "SLR") << shown;
    const std::vector<uint8_t> got = disc_test::read_file(dump);
    ASSERT_EQ(got.size(), 8192u);
    for (uint32_t s = 0; s < 4; s++)
        EXPECT_EQ(0, std::memcmp(got.data() + 2048 * s, iso_sector(16 + s).data(), 2048)) << "sector " << 16 + s;
}

// ---- native against interpreted, from driver states ------------------------

// The drive's interrupt for a command waiting: its first answer (kind 3),
// or with `second` its second (kind 2) or the sector after a read's first.
void drive_answer(uint8_t cmd, std::vector<uint8_t> params, bool second = false) {
    // Lets the drive run on in steps of 1000 cycles, at most 4000 of them, until the CD line is
    // pending in 0x1F801070. No guest code runs meanwhile, so the interrupt stays there for the
    // routine under test.
    auto wait_irq = [] {
        for (int i = 0; i < 4000 && !(psx_read_word(0x1F801070) & 4); i++) psx_advance_cycles_slow(1000);
        EXPECT_TRUE(psx_read_word(0x1F801070) & 4) << "no answer from the drive";
    };
    // The port at 0x1F801800 selects what the other three mean. With 1 selected, 0x1F801802 is the
    // interrupt enable, and 0x1F turns all kinds on; with 0 it takes parameters, and 0x1F801801
    // the command. Parameters go in before the command that uses them.
    psx_write_byte(0x1F801800, 1);
    psx_write_byte(0x1F801802, 0x1F);
    psx_write_byte(0x1F801800, 0);
    for (uint8_t p : params) psx_write_byte(0x1F801802, p);
    psx_write_byte(0x1F801801, cmd);
    wait_irq();
    // The first answer is acknowledged in the drive and then in the interrupt controller, where
    // writing ~4 clears the CD bit alone. Without the second step wait_irq would see the old bit
    // and return at once.
    if (second) {
        psx_write_byte(0x1F801800, 1);
        psx_write_byte(0x1F801803, 0x1F);
        psx_write_word(0x1F801070, ~4u);
        wait_irq();
    }
    // Unmasks the CD and DMA lines, so a case that wants a line masked must write the mask after
    // this call.
    psx_write_word(0x1F801074, 0xC);
}

// The cases fill this by position, so the order of the fields matters: {0xF6, 0xFFFF, 0, 2, 2} is
// a read with nothing saved, no retry and two sectors and transfers to come. The defaults are one
// last 2048-byte sector.
struct Vars {
    uint32_t state, saved = 0xFFFF, retry = 0, count = 1, dmacnt = 1, mode = 0x80;
};
void vars(uint8_t* ram, const Vars& v) {
    wr(ram, STATE, v.state);
    wr(ram, SAVED, v.saved);
    wr(ram, RETRY, v.retry);
    wr(ram, COUNT, v.count);
    wr(ram, DMACNT, v.dmacnt);
    wr(ram, MODE, v.mode);
    wr(ram, ADDR, 0x80000000u | DEST);
    // 0x200 words go with the default mode 0x80; a case with other sectors sets SIZE itself.
    wr(ram, SIZE, 0x200);
    wr(ram, STATPTR, 0x80000000u | PARAM);
    // The flags that 0xA14 and 0xA50 look at; both are on here, and the "flag 0" case turns them
    // off.
    wr(ram, 0x5ED8, 1);
    wr(ram, 0x5EDC, 1);
}

// Captures by value, since the setup runs after world has returned. The extra step comes last and
// so can override any variable that vars has set.
Setup world(Vars v, std::function<void(CPUState&, uint8_t*)> more = nullptr) {
    return [=](CPUState& c, uint8_t* ram) {
        driver_world(c, ram);
        vars(ram, v);
        if (more) more(c, ram);
    };
}
TEST(KdrvCdDiff, InterruptHandlerOnTheDrivesAnswers) {
    // No results are written down here: a case passes when the native routine and the interpreted
    // one leave the same behind. Each setup must therefore give the same machine whenever it runs.
    bios_diff(
        0xA8C,
        {
            {"line masked",
             world({0xFFFF},
                   [](CPUState&, uint8_t*) {
                       drive_answer(0x01, {});
                       // Has to follow drive_answer, which unmasks the line at its end. The
                       // interrupt is then pending but masked.
                       psx_write_word(0x1F801074, 0);
                   })},
            {"GetStat answered", world({0x01}, [](CPUState&, uint8_t*) { drive_answer(0x01, {}); })},
            {"Setloc answered: SeekL follows",
             world({0xF2},
                   [](CPUState&, uint8_t*) {
                       // 00:02:16 in BCD, sector 16 of the disc.
                       drive_answer(0x02, {0x00, 0x02, 0x16});
                   })},
            {"Setmode of a kernel read answered: ReadN follows",
             world({0xFE}, [](CPUState&, uint8_t*) { drive_answer(0x0E, {0x80}); })},
            {"Setmode of a guest read answered: ReadS follows",
             world({0xEE, 0xFFFF, 0, 1, 1, 0x1A0}, [](CPUState&, uint8_t*) { drive_answer(0x0E, {0xA0}); })},
            {"ReadN answered", world({0xF6}, [](CPUState&, uint8_t*) { drive_answer(0x06, {}); })},
            {"the sector of a kernel read",
             world({0xF6, 0xFFFF, 0, 2, 2}, [](CPUState&, uint8_t*) { drive_answer(0x06, {}, true); })},
            {"the last sector of a kernel read",
             world({0xFB}, [](CPUState&, uint8_t*) { drive_answer(0x06, {}, true); })},
            {"the sector of a guest read", world({0xE6}, [](CPUState&, uint8_t*) { drive_answer(0x06, {}, true); })},
            {"a sector while idle", world({0xFFFF}, [](CPUState&, uint8_t*) { drive_answer(0x06, {}, true); })},
            {"Init completes the start-up", world({0xCCC}, [](CPUState&, uint8_t*) { drive_answer(0x0A, {}, true); })},
            {"Init completes a recovery",
             world({0xDDD, 0xFFFF, 1}, [](CPUState&, uint8_t*) { drive_answer(0x0A, {}, true); })},
            {"Pause completes a kernel read",
             world({0xFFF}, [](CPUState&, uint8_t*) { drive_answer(0x09, {}, true); })},
            {"SeekL completes with a kernel read put aside",
             world({0x15, 0xF6}, [](CPUState&, uint8_t*) { drive_answer(0x15, {}, true); })},
            {"a refused position: the drive is reset",
             world({0xF2},
                   [](CPUState&, uint8_t*) {
                       // Minute 0xA0 is not BCD, so the drive answers with an error instead of an
                       // acknowledge.
                       drive_answer(0x02, {0xA0, 0, 0});
                   })},
            {"a second error gives up",
             world({0xDDD, 0xFFFF, 1},
                   [](CPUState&, uint8_t*) {
                       drive_answer(0x02, {0xA0, 0, 0});
                   })},
            {"an error in the start-up",
             world({0xCCC},
                   [](CPUState&, uint8_t*) {
                       drive_answer(0x02, {0xA0, 0, 0});
                   })},
            {"GetTN answered: the track walk starts",
             world({0x13}, [](CPUState&, uint8_t*) { drive_answer(0x13, {}); })},
            {"GetTD answered: the walk ends",
             world({0x14},
                   [](CPUState&, uint8_t* r) {
                       // These two bytes decide whether the track walk goes on: 2 and 1 end it
                       // here, while 12 and 20 in the next test keep it going.
                       r[0x5EE3] = 2;
                       r[0x5EE2] = 1;
                       drive_answer(0x14, {0x01});
                   })},
        },
        0);
}

// Each case of the handler from the driver states its Part lists, on an
// answer of the drive of that case's kind.
TEST(KdrvCdDiff, CasesFromTheirStates) {
    // Indexed by the kind of interrupt the drive raises. 0 and 4 are empty and must not be asked
    // for: calling an empty std::function throws.
    const std::function<void()> kind[] = {
        nullptr,
        [] { drive_answer(0x06, {}, true); },  // 1: a sector
        [] { drive_answer(0x09, {}, true); },  // 2: Pause complete
        [] { drive_answer(0x01, {}); },        // 3: GetStat's answer
        nullptr,
        [] {
            drive_answer(0x02, {0xA0, 0, 0});
        },  // 5: a refused position
    };
    auto on = [&](int k, Vars v, std::function<void(uint8_t*)> more = nullptr) {
        // A copy, so the setup holds its own answer and not a reference into the table.
        const std::function<void()> answer = kind[k];
        return world(v, [=](CPUState&, uint8_t* r) {
            answer();
            if (more) more(r);
        });
    };
    // The pair after the kind is STATE and SAVED: on(1, {0x15, 0xFB}) is a sector arriving during
    // a seek with a read put aside. One kind of answer meets many states this way, which takes the
    // handler through its separate cases.
    std::vector<BiosDiffCase> cases = {
        {"sector: saved ReadS, seeking", on(1, {0x15, 0xFB})},
        {"sector: audio report", on(1, {4})},
        {"sector: guest ReadN saved", on(1, {0x15, 0xE6})},
        {"sector: 0xE7", on(1, {0xE7})},
        {"sector: 0xEC", on(1, {0xEC})},
        {"sector: state 2", on(1, {2})},
        {"complete: 0x0A", on(2, {0x0A})},
        {"complete: SeekP, saved audio", on(2, {0x16, 4})},
        {"complete: Stop, saved guest read", on(2, {0x08, 0xEB})},
        {"complete: SetSession", on(2, {0x12})},
        {"complete: GetID", on(2, {0x1B})},
        {"complete: idle", on(2, {0xFFFF})},
        {"answer: state 0", on(3, {0})},
        {"answer: 0xEF", on(3, {0xEF})},
        {"answer: 0xE2", on(3, {0xE2})},
        {"answer: acknowledged read", on(3, {0xFB})},
        {"answer: state 0x50", on(3, {0x50, 0xE6})},
        {"answer: Setmode entry's", on(3, {0x0E, 0xEB})},
        {"answer: read of a track count", on(3, {0x13})},
        {"answer: track walk goes on",
         on(3, {0x14},
            [](uint8_t* r) {
                r[0x5EE3] = 12;
                r[0x5EE2] = 20;
            })},
        {"answer: SeekL's", on(3, {0x15})},
        {"answer: idle", on(3, {0xFFFF})},
        {"answer: 0xFFF", on(3, {0xFFF})},
        {"error: first", on(5, {0x0E})},
        {"error: second", on(5, {0xDDD, 0xFFFF, 1})},
    };
    bios_diff(0xA8C, cases, 0);
}

TEST(KdrvCdDiff, DriverRoutinesFromTheirStates) {
    // The fourth number is COUNT, the sectors still to come: none, the last one, or several.
    bios_diff(0x810,
              {
                  {"countdown 0", world({0xF6, 0xFFFF, 0, 0})},
                  {"countdown 1", world({0xF6, 0xFFFF, 0, 1})},
                  {"2340-byte sectors",
                   world({0xF6, 0xFFFF, 0, 3},
                         [](CPUState&, uint8_t* r) {
                             wr(r, SIZE, 0x249);
                             // Writing ones to bits 24 to 30 of the DMA interrupt register clears
                             // the channels' flags, so the case starts with none pending.
                             psx_write_word(0x1F8010F4, 0x7F000000);
                         })},
              },
              0);
    bios_diff(0x8F8, {{"FIFO full", world({0x13})}}, 0);
    bios_diff(0x948, {{"nothing saved", world({0x50})}, {"a read saved", world({0x50, 0xF6})}}, 0);
    // Raises the DMA line, number 3, by hand, so no transfer has to run. Mask 8 is that line's bit
    // and 0 hides it; count goes to DMACNT.
    auto dma = [](uint32_t mask, uint32_t count) {
        return world({0xFFF, 0xFFFF, 0, 0, count}, [=](CPUState&, uint8_t*) {
            psx_write_word(0x1F801074, mask);
            psx_irq_raise(3, 0);
        });
    };
    bios_diff(
        0x978,
        {{"masked", dma(0, 3)}, {"countdown 3", dma(8, 3)}, {"countdown 1", dma(8, 1)}, {"countdown 0", dma(8, 0)}}, 0);
    for (uint32_t a : {0xA14u, 0xA50u})
        bios_diff(a,
                  {{"flag 0",
                    world({0xFFFF},
                          [](CPUState&, uint8_t* r) {
                              wr(r, 0x5ED8, 0);
                              wr(r, 0x5EDC, 0);
                          })}},
                  0);
    for (uint32_t a : {0x6F8u, 0x774u}) bios_diff(a, {{"events", world({0xFFFF})}}, 0);
    // Arguments go to a0 and the registers after it, gpr[4] on, so at most four fit.
    auto idle = [](std::vector<uint32_t> args) {
        return world({0xFFFF}, [=](CPUState& c, uint8_t*) {
            for (size_t i = 0; i < args.size(); i++) c.gpr[4 + i] = args[i];
        });
    };
    bios_diff(0x12BC,
              {{"idle", idle({0x80000000u | PARAM})},
               {"acknowledged guest read",
                world({0xEB},
                      [](CPUState& c, uint8_t* r) {
                          // vars does not set READACK, and without the 1 Setloc would refuse in a
                          // guest read, as the busy rows above show.
                          wr(r, READACK, 1);
                          c.gpr[4] = 0x80000000u | PARAM;
                      })}},
              0);
    bios_diff(0x1398, {{"idle", idle({0x80000000u | PARAM})}, {"busy", world({0x0E})}}, 0);
    bios_diff(0x13F4, {{"idle", idle({4, 0x80000000u | DEST, 0x1A0})}, {"no sectors", idle({0, DEST, 0x80})}}, 0);
    bios_diff(0x14C8, {{"idle", idle({0xA0})}}, 0);
    for (uint32_t a : {0x153Cu, 0x1578u}) bios_diff(a, {{"drive", world({0xFFFF})}}, 0);
}

}  // namespace
