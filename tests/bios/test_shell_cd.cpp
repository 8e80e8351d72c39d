// The shell's polled CD-ROM driver: its queries, the poll's back-off, the
// error handler, the volume check and the directory search on prepared
// sectors, and the whole sequence against the drive with a disc image.
#include "test_shell_util.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "psx_cdrom.h"

using namespace shell_test;
namespace fs = std::filesystem;

namespace {

// VOLUME, SEARCH and INT5 are handlers inside the poll and have to be entered through
// in_poll_frame; the others are called as ordinary routines.
constexpr uint32_t FILL = 0x80030C60, TRANSFER = 0x80030C84, START = 0x80030D18, FINISHED = 0x80030D50,
                   FOUND = 0x80030D80, STATE15 = 0x80030D98, POLL = 0x80030DB0, VOLUME = 0x80031094,
                   SEARCH = 0x80031260, INT5 = 0x80031388;
// The 2048-byte sector buffer ends at 0x80043D90 + 0x800 = 0x80044590, which is ERRORS. Anything
// written past the sector therefore changes the error count and then the back-off counter.
constexpr uint32_t S = 0x80043D8C, BUFFER = 0x80043D90, ERRORS = 0x80044590, BACKOFF = 0x80044594;

// A handler run as the poll runs it: in the poll's frame, ending at the
// driver's join, which returns to the poll's caller. The frame is made by a
// few guest words in RAM that then jump to the handler.
constexpr uint32_t FRAME = 0x80180100;
// The stub saves ra where the join reloads it, so the handler comes back to the test. The caller's
// setup runs after the stub is written and may fill RAM and registers, but must leave the four
// words at FRAME alone.
Result in_poll_frame(uint32_t handler, const bios_diff_detail::Setup& setup) {
    return run_at(FRAME, [&](CPUState& c, uint8_t* ram) {
        wr32(ram, FRAME, 0x27BDFFC8u);                                       // addiu sp, sp, -0x38
        wr32(ram, FRAME + 4, 0xAFBF0034u);                                   // sw ra, 0x34(sp)
        // A jump holds the low 26 bits of the word address: 0x80031388 becomes 0x0800C4E2. The top
        // four bits come from the jump's own address, so FRAME has to lie in the same 256 MB
        // region as the handlers.
        wr32(ram, FRAME + 8, 0x08000000u | ((handler >> 2) & 0x03FFFFFFu));  // j handler
        // The jump's delay slot, which runs before the handler does.
        wr32(ram, FRAME + 12, 0);
        setup(c, ram);
    });
}

size_t cd_accesses(const Result& r) {
    size_t n = 0;
    // The mask drops the segment bits and the two lowest bits, so the four ports 0x1F801800 to
    // 0x1F801803 count in any segment.
    for (const auto& a : r.log) n += (a.addr & 0x1FFFFFFCu) == 0x1F801800u;
    return n;
}

TEST(ShellCd, QueriesAnswerFromTheStateAndTheErrorCount) {
    // In these cases the search counts as finished in state 0 or from ten errors on: 9 gives 0 and
    // 10 gives 1. The count 0xFFFFFFFF must also finish, which a signed comparison would get wrong
    // by reading it as -1. The found query covers states 14 and 15.
    const struct {
        uint32_t s, errors, finished, found, s15;
    } cases[] = {
        {0, 0, 1, 0, 0}, {14, 9, 0, 1, 0},           {14, 10, 1, 1, 0}, {15, 0, 0, 1, 1},
        {5, 0, 0, 0, 0}, {13, 0xFFFFFFFFu, 1, 0, 0}, {1, 3, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto state = [&](CPUState&, uint8_t* ram) {
            wr32(ram, S, c.s);
            wr32(ram, ERRORS, c.errors);
        };
        EXPECT_EQ(call(FINISHED, state).cpu.gpr[2], c.finished) << c.s << " " << c.errors;
        EXPECT_EQ(call(FOUND, state).cpu.gpr[2], c.found) << c.s;
        EXPECT_EQ(call(STATE15, state).cpu.gpr[2], c.s15) << c.s;
    }
}

TEST(ShellCd, ByteFillAndTransferStart) {
    for (uint32_t n : {0u, 5u}) {
        Result r = call(FILL, [n](CPUState& c, uint8_t* ram) {
            wr32(ram, 0x80100000u, 0x11111111u);
            wr32(ram, 0x80100004u, 0x11111111u);
            // An odd start address and a value wider than a byte show that the fill goes byte by
            // byte and uses just the low byte, 0xA7. Five bytes reach from 0x80100001 to
            // 0x80100005, so the bytes on either side keep their 0x11.
            c.gpr[4] = 0x80100001u;
            c.gpr[5] = 0x1A7;
            c.gpr[6] = n;
        });
        EXPECT_EQ(r.cpu.gpr[2], 0x80100001u);
        EXPECT_EQ(rd32(r.ram.data(), 0x80100000u), n ? 0xA7A7A711u : 0x11111111u);
        EXPECT_EQ(rd32(r.ram.data(), 0x80100004u), n ? 0x1111A7A7u : 0x11111111u);
    }
    // Sets a channel enable bit unrelated to the CD beforehand, so that the register is not zero
    // when the routine updates it.
    Result t = call(TRANSFER, [](CPUState&, uint8_t*) { psx_write_word(0x1F8010F4u, 0x00000004u); });
    ASSERT_TRUE(t.returned);
    const std::vector<uint32_t> dicr = writes_to(t, 0x1F8010F4u);
    ASSERT_EQ(dicr.size(), 1u);
    // Bits 24 to 30 are interrupt flags that are cleared by writing 1. Writing back a flag that
    // was read as set would lose another channel's interrupt, so they must go out as 0.
    EXPECT_EQ(dicr[0] & 0xFF000000u, 0u) << "no flag acknowledged";
    // Bit 23 is the master enable and bit 19 the enable of channel 3, the CD-ROM.
    EXPECT_EQ(dicr[0] & 0x00880000u, 0x00880000u);
    EXPECT_EQ(writes_to(t, 0x1F8010B0u), std::vector<uint32_t>{BUFFER});
    // One block of 0x200 words, which is 2048 bytes and so fills the buffer up to ERRORS.
    EXPECT_EQ(writes_to(t, 0x1F8010B4u), std::vector<uint32_t>{0x00010200u});
    EXPECT_EQ(writes_to(t, 0x1F8010B8u), std::vector<uint32_t>{0x11000000u});
    EXPECT_EQ(writes_to(t, 0x1F801801u), std::vector<uint32_t>{0x09}) << "Pause";
    // The request bit is dropped before it is raised, so the order of the two writes matters as
    // much as their values.
    EXPECT_EQ(writes_to(t, 0x1F801803u), (std::vector<uint32_t>{0x00, 0x80}));
}

TEST(ShellCd, PollCountsTheBackOffOnlyWithALengthAndRetriesItsState) {
    // The counter goes up by one per poll until it equals the length in a0, then returns to 0 and
    // the state decides what is sent again: 2 of 5 becomes 3, while 5 of 5 sends GetTN in state 3.
    // State 2 goes back to 1 and sends Init, and state 7 clears the counter without a command.
    const struct {
        const char* what;
        uint32_t s, counter, a0;
        uint32_t s_after, counter_after;
        std::vector<uint32_t> commands;
    } cases[] = {
        {"no length: nothing moves", 5, 2, 0, 5, 2, {}}, {"counting", 5, 2, 5, 5, 3, {}},
        {"GetTN again", 3, 5, 5, 3, 0, {0x13}},          {"GetID again", 4, 1, 1, 4, 0, {0x1A}},
        {"the sequence again", 2, 60, 60, 1, 0, {0x0A}}, {"no retry in state 7", 7, 3, 3, 7, 0, {}},
        {"state 14 stands", 14, 0, 60, 14, 0, {}},
    };
    for (const auto& c : cases) {
        Result r = call(POLL, [&](CPUState& cpu, uint8_t* ram) {
            wr32(ram, S, c.s);
            wr32(ram, BACKOFF, c.counter);
            // A count of 7 that survives shows that a retry by back-off is not booked as an error.
            wr32(ram, ERRORS, 7);
            cpu.gpr[4] = c.a0;
        });
        ASSERT_TRUE(r.returned) << c.what;
        EXPECT_EQ(rd32(r.ram.data(), S), c.s_after) << c.what;
        EXPECT_EQ(rd32(r.ram.data(), BACKOFF), c.counter_after) << c.what;
        EXPECT_EQ(rd32(r.ram.data(), ERRORS), 7u) << c.what;
        EXPECT_EQ(writes_to(r, 0x1F801801u), c.commands) << c.what;
        EXPECT_EQ(r.cpu.gpr[29], bios_diff_detail::STACK) << c.what;
        // Registers 16 to 21 are s0 to s5, which the poll must hand back with their values from
        // after boot.
        for (int i = 16; i < 22; i++)
            EXPECT_EQ(r.cpu.gpr[i], bios_diff_detail::booted().cpu.gpr[i]) << c.what << " s" << i - 16;
        if (c.s == 14) EXPECT_EQ(cd_accesses(r), 0u) << "state 14 leaves the drive alone";
    }
    // State 12 with its DMA done: state 13, channel 3's flag acknowledged, the back-off goes on.
    Result dma = call(POLL, [](CPUState& cpu, uint8_t* ram) {
        wr32(ram, S, 12);
        wr32(ram, BACKOFF, 2);
        // With a length of 0 the counter stands still, so the 2 below is left by the state 12 path
        // itself.
        cpu.gpr[4] = 0;
    });
    EXPECT_EQ(rd32(dma.ram.data(), S), 13u);
    EXPECT_EQ(rd32(dma.ram.data(), BACKOFF), 2u);
    const std::vector<uint32_t> dicr = writes_to(dma, 0x1F8010F4u);
    ASSERT_EQ(dicr.size(), 1u);
    // Bit 27 is the flag of channel 3. Bit 31 is read-only and has no effect when written; no
    // other channel's flag may be among the written bits.
    EXPECT_EQ(dicr[0] & 0xFF000000u, 0x88000000u);
}

TEST(ShellCd, ErrorsAreCountedAndTheTwentyFirstRestarts) {
    // The restart needs the count to become exactly 21: 20 errors lead to state 1, but with 21
    // already counted the state stays at 9.
    const struct { uint32_t errors, s, s_after; } cases[] = {{3, 6, 6}, {20, 9, 1}, {21, 9, 9}};
    for (const auto& c : cases) {
        Result r = in_poll_frame(INT5, [&](CPUState&, uint8_t* ram) {
            wr32(ram, S, c.s);
            wr32(ram, ERRORS, c.errors);
        });
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(rd32(r.ram.data(), ERRORS), c.errors + 1);
        EXPECT_EQ(rd32(r.ram.data(), S), c.s_after) << c.errors;
        EXPECT_EQ(rd32(r.ram.data(), BACKOFF), 1u);
        // The status byte and the error code come from the same response port one after the other,
        // so both reads go to one address.
        EXPECT_EQ(reads_of(r, 0x1F801801u), 2u) << "status and error code";
    }
}

// Sector 16 with the root directory's extent at lba.
void put_descriptor(uint8_t* ram, uint32_t lba, const char* id = "CD001", uint8_t version = 1) {
    uint8_t* b = ram + (BUFFER & 0x1FFFFF);
    std::memset(b, 0, 2048);
    b[0] = 1;
    std::memcpy(b + 1, id, 5);
    b[6] = version;
    for (int i = 0; i < 4; i++) b[0x9E + i] = uint8_t(lba >> (8 * i));
}

TEST(ShellCd, VolumeCheckSeeksToTheRootDirectoryInBcd) {
    // The mask matters from 100 on: 100 gives 0xA0, still one byte, while larger values lose their
    // upper digit.
    const auto bcd = [](uint32_t v) { return (((v / 10) << 4) + v % 10) & 0xFF; };
    // The last three probe the limits. 449849 is 99:59:74, the last position with two-digit
    // minutes, 449850 gives minute 100, and 0xFFFFFFF0 + 150 wraps to 134, which is 00:01:59.
    for (uint32_t lba : {18u, 22u, 0x12345u, 449849u, 449850u, 0xFFFFFFF0u}) {
        Result r = in_poll_frame(VOLUME, [lba](CPUState&, uint8_t* ram) {
            put_descriptor(ram, lba);
            wr32(ram, S, 9);
        });
        ASSERT_TRUE(r.returned) << lba;
        // 150 sectors are the two seconds before sector 0, and a minute has 60 * 75 = 4500
        // sectors. Sector 22 becomes 172, which is 00:02:22 and goes out as 0x00, 0x02, 0x22.
        const uint32_t x = lba + 150, m = x / 4500, rest = x % 4500;
        const std::vector<uint32_t> want = {bcd(m), ((rest / 750) << 4) + (rest / 75) % 10, bcd(rest % 75)};
        std::vector<uint32_t> got = writes_to(r, 0x1F801802u);
        for (uint32_t& v : got) v &= 0xFF;
        EXPECT_EQ(got, (std::vector<uint32_t>{want[0] & 0xFF, want[1] & 0xFF, want[2]})) << lba;
        EXPECT_EQ(writes_to(r, 0x1F801801u), std::vector<uint32_t>{0x02}) << "Setloc";
        EXPECT_EQ(rd32(r.ram.data(), S), 10u);
    }
    const struct {
        const char* id;
        uint8_t version;
    } bad[] = {{"CD002", 1}, {"CD011", 1}, {"BD001", 1}, {"CD001", 2}};
    // Each entry differs from a valid descriptor in one place, so a check that skips a character
    // or the version is caught. Rejection goes back to state 1 with the back-off started and sends
    // nothing yet.
    for (const auto& b : bad) {
        Result r = in_poll_frame(VOLUME, [&](CPUState&, uint8_t* ram) {
            put_descriptor(ram, 22, b.id, b.version);
            wr32(ram, S, 9);
            wr32(ram, ERRORS, 4);
        });
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(rd32(r.ram.data(), S), 1u) << b.id;
        EXPECT_EQ(rd32(r.ram.data(), BACKOFF), 1u) << b.id;
        EXPECT_EQ(rd32(r.ram.data(), ERRORS), 4u) << "a rejected disc is not an error";
        EXPECT_TRUE(writes_to(r, 0x1F801801u).empty());
    }
}

// Directory records at the buffer's offsets: {offset, length, identifier}.
struct Record {
    uint32_t at, len;
    std::string id;
};
// Clears 64 bytes beyond the sector as well, which covers ERRORS and BACKOFF, and a record at
// offset 2048 puts its length byte into ERRORS. Set those variables after this call, as the search
// test does with BACKOFF.
void put_directory(uint8_t* ram, const std::vector<Record>& recs) {
    uint8_t* b = ram + (BUFFER & 0x1FFFFF);
    std::memset(b, 0, 2048 + 64);
    for (const Record& r : recs) {
        b[r.at] = uint8_t(r.len);
        b[r.at + 0x20] = uint8_t(r.id.size());
        std::memcpy(b + r.at + 0x21, r.id.data(), r.id.size());
    }
}

TEST(ShellCd, SearchLooksForEitherNameInTheFirstSectorOnly) {
    // The directory's own entry and its parent carry the one-byte names 0 and 1. At 0x22 bytes
    // each they end at 0x44, where the first file record goes.
    const std::vector<Record> dots = {{0, 0x22, std::string(1, '\0')}, {0x22, 0x22, std::string(1, '\1')}};
    // Records of other names from 0x44 up to end, then more.
    auto fill_to = [](uint32_t end, std::vector<Record> more) {
        std::vector<Record> out;
        uint32_t at = 0x44;
        // A record's length is a single byte, so a long gap needs several records. Up to 2000,
        // seven records of 0xF0 lead from 68 to 1748, and the last one covers the remaining 252
        // bytes.
        while (end - at > 0xFF) {
            out.push_back({at, 0xF0, "X"});
            at += 0xF0;
        }
        out.push_back({at, end - at, "Y"});
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    auto with = [&](std::vector<Record> more) {
        std::vector<Record> all = dots;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // A name must match with its version. A zero length ends the search before the name in that
    // record is looked at, and a record at offset 2048 is not considered even though a matching
    // name stands there.
    const struct {
        const char* what;
        std::vector<Record> recs;
        bool found;
    } cases[] = {
        {"the configuration file", with({{0x44, 0x30, "SYSTEM.CNF;1"}}), true},
        {"the executable", with({{0x44, 0x2C, "PSX.EXE;1"}}), true},
        {"no version", with({{0x44, 0x2C, "PSX.EXE"}}), false},
        {"other names only", with({{0x44, 0x30, "SYSTEM.CNG;1"}, {0x74, 0x2C, "ABC.EXE;1"}}), false},
        {"a first record of length 0", {{0, 0, "SYSTEM.CNF;1"}}, false},
        {"the last record inside the buffer", with(fill_to(2048 - 0x30, {{2048 - 0x30, 0x30, "SYSTEM.CNF;1"}})), true},
        {"a record past the buffer's end", with(fill_to(2048, {{2048, 0x30, "SYSTEM.CNF;1"}})), false},
    };
    for (const auto& c : cases) {
        Result r = in_poll_frame(SEARCH, [&](CPUState&, uint8_t* ram) {
            put_directory(ram, c.recs);
            wr32(ram, S, 13);
            wr32(ram, BACKOFF, 0);
        });
        ASSERT_TRUE(r.returned) << c.what;
        // Failure restarts the sequence in state 1 with the back-off at 1, so the disc is tried
        // again after a pause.
        EXPECT_EQ(rd32(r.ram.data(), S), c.found ? 14u : 1u) << c.what;
        EXPECT_EQ(rd32(r.ram.data(), BACKOFF), c.found ? 0u : 1u) << c.what;
    }
}

// The driver against the drive: start, then polls with a back-off of 60
// until it settles in state 14 or the bound. The loop is guest code in RAM.
struct DiscRun {
    uint32_t state = 0, errors = 0;
    bool returned = false;
};
// Boots the guest, inserts the image if one is named and runs the loop below until it returns or
// the cycle budget is used up. State and error count are read from guest RAM in both cases, so a
// run that was cut short still reports where it stood.
DiscRun run_disc(const std::string& image, uint64_t cycles) {
    using namespace bios_diff_detail;
    CPUState cpu;
    prepare(
        cpu, 0,
        [&](CPUState& c, uint8_t* ram) {
            if (!image.empty()) cdrom_init(image.c_str());
            // The return address is kept in s7 because both calls overwrite ra. The length 60 is
            // loaded again for each poll in the call's delay slot, and the load of t1 fills the
            // load delay before t0 is compared.
            const uint32_t code[] = {
                0x03E0B825,  // or s7, ra, zero
                0x0C00C346,  // jal 0x80030D18 (start)
                0x00000000,
                0x0C00C36C,  // loop: jal 0x80030DB0 (poll)
                0x2404003C,  //   addiu a0, zero, 60
                0x3C088004,  // lui t0, 0x8004
                0x8D083D8C,  // lw t0, 0x3D8C(t0)
                0x2409000E,  // addiu t1, zero, 14
                0x11090003,  // beq t0, t1, done
                0x00000000,
                0x1000FFF8,  // b loop
                0x00000000,
                0x02E00008,  // done: jr s7
                0x00000000,
            };
            for (size_t i = 0; i < sizeof code / 4; i++) wr32(ram, 0x80180000u + 4 * uint32_t(i), code[i]);
            c.pc = 0;
        },
        false);
    // The limit is an absolute cycle count, so the budget is added to the cycles already spent.
    psx_scheduler_set_cycle_limit(psx_get_cycle_count() + cycles);
    psx_dispatch_call(&cpu, 0x80180000u, STOP);
    psx_scheduler_set_cycle_limit(0);
    DiscRun out;
    // The stop request has to be read before it is cleared below, otherwise a run that hit the
    // limit could pass for one that returned.
    out.returned = !psx_scheduler_stop_requested() && cpu.pc == 0;
    psx_scheduler_clear_stop();
    out.state = rd32(memory_get_ram_ptr(), S);
    out.errors = rd32(memory_get_ram_ptr(), ERRORS);
    park_cpu();
    return out;
}

struct Tree {
    fs::path dir;
    Tree() {
        // The clock value in the name keeps the directories of different runs apart.
        dir = fs::temp_directory_path() /
            ("psxv_shell_cd_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir);
    }
    ~Tree() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Needs xorriso on the path. A failed build is reported as a test failure, but the path is
    // returned all the same and the caller goes on with it.
    std::string iso(const std::string& name, const std::vector<std::string>& files) {
        const fs::path src = dir / (name + "_files");
        fs::create_directories(src);
        for (const std::string& f : files) std::ofstream(src / f) << "x\n";
        const fs::path out = dir / (name + ".iso");
        const std::string cmd =
            "xorriso -as mkisofs -quiet -o '" + out.string() + "' '" + src.string() + "' 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out.string();
    }
};

TEST(ShellCd, TheDriverFindsTheDiscsNamesThroughTheDrive) {
    Tree t;
    constexpr uint64_t BOUND = 200000000;  // about six seconds of guest time
    const DiscRun cnf = run_disc(t.iso("cnf", {"SYSTEM.CNF", "MAIN.EXE"}), BOUND);
    EXPECT_TRUE(cnf.returned);
    EXPECT_EQ(cnf.state, 14u);
    EXPECT_EQ(cnf.errors, 0u);
    const DiscRun exe = run_disc(t.iso("exe", {"PSX.EXE"}), BOUND);
    EXPECT_TRUE(exe.returned);
    EXPECT_EQ(exe.state, 14u);
    // Neither name: the driver goes round its sequence and never settles.
    const DiscRun none = run_disc(t.iso("none", {"README.TXT"}), BOUND / 4);
    EXPECT_FALSE(none.returned);
    EXPECT_NE(none.state, 14u);
    // The name behind the root directory's first sector is not seen.
    std::vector<std::string> many;
    // Records are sorted by name, so these 60 come before SYSTEM.CNF. Even at the minimum of 34
    // bytes each they and the two 34-byte entries at the start take 62 * 34 = 2108 bytes, which
    // pushes the wanted name out of the first 2048.
    for (int i = 0; i < 60; i++) many.push_back("AAAAAAAA_" + std::to_string(10 + i) + ".DAT");
    many.push_back("SYSTEM.CNF");
    const DiscRun late = run_disc(t.iso("late", many), BOUND / 4);
    EXPECT_FALSE(late.returned);
    EXPECT_NE(late.state, 14u);
}

// State s with the drive's answer to command cmd pending.
void drive_answer(CPUState& c, uint8_t* ram, uint32_t s, uint8_t cmd, bool param = false) {
    wr32(ram, S, s);
    c.gpr[4] = 60;
    psx_write_byte(0x1F801800u, 1);
    psx_write_byte(0x1F801802u, 0x1F);
    psx_write_byte(0x1F801800u, 0);
    if (param) psx_write_byte(0x1F801802u, 0);
    psx_write_byte(0x1F801801u, cmd);
    // Lets enough guest time pass for the answer to be waiting when the poll starts.
    psx_cyc_charge(1000000);
}

TEST(ShellCd, AgreeWithTheInterpreter) {
    bios_diff(rom_name(FILL), {{"five bytes", [](CPUState& c, uint8_t*) {
                                    c.gpr[4] = 0x80100000u;
                                    c.gpr[6] = 5;
                                }}});
    bios_diff(rom_name(TRANSFER), {}, 1);
    bios_diff(rom_name(START), {}, 1);
    for (uint32_t q : {FINISHED, FOUND, STATE15})
        bios_diff(rom_name(q), {{"state 14", [](CPUState&, uint8_t* ram) { wr32(ram, S, 14); }}}, 1);
    bios_diff(rom_name(POLL),
              {{"GetTN again",
                [](CPUState& c, uint8_t* ram) {
                    wr32(ram, S, 3);
                    // Counter and length are both 1, so the retry falls due in this very poll.
                    wr32(ram, BACKOFF, 1);
                    c.gpr[4] = 1;
                }},
               {"restart",
                [](CPUState& c, uint8_t* ram) {
                    wr32(ram, S, 2);
                    wr32(ram, BACKOFF, 1);
                    c.gpr[4] = 1;
                }},
               {"service", [](CPUState& c, uint8_t* ram) {
                    wr32(ram, S, 12);
                    c.gpr[4] = 60;
                }}});
    // The drive's own answers, pending when the poll runs: the handlers as the poll reaches them.
    bios_diff(rom_name(POLL),
              {{"GetTN answered", [](CPUState& c, uint8_t* ram) { drive_answer(c, ram, 3, 0x13); }},
               {"Setmode answered", [](CPUState& c, uint8_t* ram) { drive_answer(c, ram, 5, 0x0E, true); }},
               {"an error", [](CPUState& c, uint8_t* ram) { drive_answer(c, ram, 6, 0x1F); }}},
              0);
}

}  // namespace
