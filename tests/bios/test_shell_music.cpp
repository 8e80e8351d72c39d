// The shell's music player: the tempo and tick clock, the position
// requests, the SPU routines, the module set-up and the row sequencer.
#include "test_shell_util.h"

using namespace shell_test;

namespace {

// Guest entry points, as addresses in the console's cached RAM window at 0x80000000. The tests
// hand them to call() to run one routine, or to rom_name() for the comparison with the
// interpreter.
constexpr uint32_t START = 0x80032740, POLL = 0x80032798, STOP = 0x80032874, POS2_GATED = 0x8003288C,
                   POS2_ARM = 0x800328EC, POS3 = 0x80032920, POS4 = 0x80032978, SPU_SETUP = 0x8003299C,
                   VOICE_RESET = 0x80032A14, VOICE_VOLUME = 0x80032A50, SPU_WAIT = 0x80032A90, TEMPO = 0x80032AC0,
                   UPLOAD = 0x80033088, TAG = 0x80033124, SETUP = 0x80033198, RESET = 0x8003338C, TICK = 0x800333C4;
constexpr uint32_t SONG = 0x80033B6C, PERIOD = 0x80043D44, TEMPO_WORD = 0x80043D6C, DEADLINE = 0x80044E86,
                   GATE = 0x80043D3C, TARGET = 0x80043D58, JUMP = 0x80043D5C, ROW = 0x80043D78, POSITION = 0x80043D80,
                   TICKS = 0x80043D70, SPEED = 0x80043D74, CHANNELS = 0x80043D88, SAMPLES = 0x8004500C,
                   ROW_CELL = 0x80043D68, PATTERN = 0x80043D7C, SCALE = 0x80043D40;
// The fixture lies well away from the player's words near 0x80043D00 and from the guest loop that
// ticks() writes at 0x80180000.
constexpr uint32_t MOD = 0x80120000;  // a module fixture

// Masking with 0x1FFFFF turns a guest address into an offset in the 2 MiB of RAM. The copy keeps
// host byte order, so the value is right on a little-endian host, like the guest.
uint16_t rd16(const uint8_t* ram, uint32_t a) {
    uint16_t v;
    std::memcpy(&v, ram + (a & 0x1FFFFF), 2);
    return v;
}

TEST(ShellMusic, TempoFollowsTheVideoStandard) {
    // The region byte of our image is not 'E': the other two constants.
    const struct {
        uint32_t mode, tempo, period;
    } cases[] = {{0x08000000u, 150, 39336 / 150}, {0x08000008u, 125, 39422 / 125}, {0x08000000u, 0x20, 39336 / 0x20}};
    for (const auto& c : cases) {
        Result r = call(TEMPO, [&](CPUState& cpu, uint8_t*) {
            // A GP1 display mode command, in which bit 3 selects PAL. The routine has to see the
            // mode through the GPU status, so this write comes before it runs.
            psx_write_word(0x1F801814u, c.mode);
            cpu.gpr[4] = c.tempo;
        });
        ASSERT_TRUE(r.returned);
        // The period is the standard's constant divided by the tempo and rounded down: 39336 / 150
        // gives 262, 39422 / 125 gives 315 and 39336 / 0x20 gives 1229.
        EXPECT_EQ(rd32(r.ram.data(), PERIOD), c.period) << c.tempo;
        EXPECT_EQ(rd32(r.ram.data(), TEMPO_WORD), c.tempo);
        // The period is also left in v1, which this test pins along with the stored word.
        EXPECT_EQ(r.cpu.gpr[3], c.period);
    }
}

TEST(ShellMusic, TickPollRunsOneTickWhenTheDeadlineIsReached) {
    // Deadline and counter are both 16 bits wide, so what counts is the sign of their 16-bit
    // difference. 0x0010 - 0xFFF0 is 0x0020, still 32 counts ahead; 0xFFF0 - 0x0010 is 0xFFE0, or
    // -32, which is late. A plain unsigned compare would get both wrap cases wrong.
    const struct {
        const char* what;
        uint16_t deadline, count;
        bool tick;
    } cases[] = {
        {"due now", 0x1234, 0x1234, true},
        {"ahead across the wrap", 0x0010, 0xFFF0, false},
        {"late across the wrap", 0xFFF0, 0x0010, true},
        {"ahead", 0x2000, 0x1000, false},
    };
    for (const auto& c : cases) {
        Result r = call(POLL, [&](CPUState&, uint8_t* ram) {
            // Timer 1 counts horizontal blanks in this mode. Writing the mode register resets the
            // counter to 0, so the mode has to be written before the count below.
            psx_write_half(0x1F801114u, 0x0100);
            psx_write_half(0x1F801110u, c.count);
            std::memcpy(ram + (DEADLINE & 0x1FFFFF), &c.deadline, 2);
            wr32(ram, PERIOD, 100);
            wr32(ram, SPEED, 6);
            // With TICKS at 0 and SPEED at 6 a tick just adds one to the count and reads no row,
            // so TICKS itself shows whether a tick ran.
            wr32(ram, TICKS, 0);
        });
        ASSERT_TRUE(r.returned) << c.what;
        EXPECT_EQ(rd32(r.ram.data(), TICKS), c.tick ? 1u : 0u) << c.what;
        // The sum wraps at 16 bits as the guest's does: the late case goes from 0xFFF0 to 0x0054.
        // Stepping from the old deadline keeps a late poll from shifting the beat.
        EXPECT_EQ(rd16(r.ram.data(), DEADLINE), uint16_t(c.deadline + (c.tick ? 100 : 0)))
            << "one period on, not from now";
    }
    // The row hold away from position 0.
    for (uint32_t pos : {0u, 1u}) {
        Result r = call(POLL, [&](CPUState&, uint8_t* ram) {
            psx_write_half(0x1F801110u, 0x1234);
            // Equal to the counter, so a tick is due in both runs and the position is the one
            // thing that differs between them.
            const uint16_t d = 0x1234;
            std::memcpy(ram + (DEADLINE & 0x1FFFFF), &d, 2);
            wr32(ram, SPEED, 6);
            wr32(ram, ROW, 60);
            wr32(ram, POSITION, pos);
        });
        EXPECT_EQ(rd32(r.ram.data(), ROW), pos ? 59u : 60u);
        EXPECT_EQ(rd32(r.ram.data(), 0x80043D38), pos ? 59u : 60u) << "the copy of the row";
    }
}

TEST(ShellMusic, PositionRequests) {
    // A request shows as JUMP = 1 with the wanted position in TARGET. In these cases the gated
    // routine asks for position 2 from position 1 past row 30, or from position 2. The arming one
    // opens a closed gate and asks at once, but does nothing if the gate is open. The routines for
    // 3 and 4 close the gate, and 3 makes no request at position 0 although it still closes it.
    const struct {
        const char* what;
        uint32_t routine, gate, position, row;
        bool requested;
        uint32_t target, gate_after;
    } cases[] = {
        {"gated, closed", POS2_GATED, 0, 2, 0, false, 0, 0},
        {"gated, position 0", POS2_GATED, 1, 0, 40, false, 0, 1},
        {"gated, position 1 row 30", POS2_GATED, 1, 1, 30, false, 0, 1},
        {"gated, position 1 row 31", POS2_GATED, 1, 1, 31, true, 2, 1},
        {"gated, position 2", POS2_GATED, 1, 2, 0, true, 2, 1},
        {"arming", POS2_ARM, 0, 0, 0, true, 2, 1},
        {"arming, armed", POS2_ARM, 1, 3, 0, false, 0, 1},
        {"position 3", POS3, 1, 2, 0, true, 3, 0},
        {"position 3, position 0", POS3, 1, 0, 0, false, 0, 0},
        {"position 4", POS4, 1, 0, 0, true, 4, 0},
    };
    for (const auto& c : cases) {
        Result r = call(c.routine, [&](CPUState&, uint8_t* ram) {
            wr32(ram, GATE, c.gate);
            wr32(ram, POSITION, c.position);
            wr32(ram, ROW, c.row);
            wr32(ram, JUMP, 0);
            // A marker that is no position used here: a refused request must leave TARGET
            // untouched, and a zero could not show that.
            wr32(ram, TARGET, 0x77);
        });
        ASSERT_TRUE(r.returned) << c.what;
        EXPECT_EQ(rd32(r.ram.data(), JUMP), c.requested ? 1u : 0u) << c.what;
        EXPECT_EQ(rd32(r.ram.data(), TARGET), c.requested ? c.target : 0x77u) << c.what;
        EXPECT_EQ(rd32(r.ram.data(), GATE), c.gate_after) << c.what;
    }
}

TEST(ShellMusic, VoiceRoutinesWriteTheirRegisters) {
    // Volumes go out as value * scale / 0x10000, cut to 16 bits: 0x4000 at 0x8000 gives 0x2000.
    // The last case passes -1, which has to reach the register as 0xFFFF.
    const struct {
        uint32_t scale, left, right;
        uint16_t want_left, want_right;
    } cases[] = {{0x10000, 0x1234, 0x7FFF, 0x1234, 0x7FFF},
                 {0x8000, 0x4000, 0, 0x2000, 0},
                 {0x10000, 0xFFFFFFFFu, 1, 0xFFFF, 1}};
    for (const auto& c : cases) {
        Result r = call(VOICE_VOLUME, [&](CPUState& cpu, uint8_t* ram) {
            wr32(ram, SCALE, c.scale);
            cpu.gpr[4] = 5;
            cpu.gpr[5] = c.left;
            cpu.gpr[6] = c.right;
        });
        // Each SPU voice has 16 bytes of registers from 0x1F801C00, so voice 5 starts at
        // 0x1F801C50, with the left volume first and the right one 2 bytes on.
        EXPECT_EQ(writes_to(r, 0x1F801C50u), std::vector<uint32_t>{c.want_left});
        EXPECT_EQ(writes_to(r, 0x1F801C52u), std::vector<uint32_t>{c.want_right});
    }
    Result v = call(VOICE_RESET, [](CPUState& cpu, uint8_t*) { cpu.gpr[4] = 23; });
    EXPECT_EQ(writes_to(v, 0x1F801D78u), std::vector<uint32_t>{0x000F}) << "voice 23's ADSR";
    // 0x1F801C00 + 23 * 16, the voice's register base, is what the routine leaves in a0. The ADSR
    // word checked above lies 8 bytes into it.
    EXPECT_EQ(v.cpu.gpr[4], 0x1F801D70u);
    // The seed has bits set for other DMA channels. Set-up must OR in channel 4's nibble, 0xB at
    // bits 16 to 19, since a plain store would turn the others off.
    Result s = call(SPU_SETUP, [](CPUState&, uint8_t*) { psx_write_word(0x1F8010F0u, 0x00000321u); });
    EXPECT_EQ(writes_to(s, 0x1F8010F0u), std::vector<uint32_t>{0x000B0321u}) << "the other DPCR bits kept";
    // SPUCNT is cleared first and then written with just the enable bit, so both the values and
    // their order are checked.
    EXPECT_EQ(writes_to(s, 0x1F801DAAu), (std::vector<uint32_t>{0, 0x8000}));
    EXPECT_EQ(writes_to(s, 0x1F801D8Cu), std::vector<uint32_t>{0xFFFF});
    Result w = call(SPU_WAIT, nullptr);
    ASSERT_TRUE(w.returned);
    EXPECT_EQ(w.cpu.gpr[2], 0x7FDu);
    // A single read of SPUSTAT shows that the wait ends at its first look when the transfer is not
    // busy.
    EXPECT_EQ(reads_of(w, 0x1F801DAEu), 1u);
}

TEST(ShellMusic, SampleUploadInBlocksOf64Bytes) {
    // The block register holds 0x10 words per block in its low half and the block count in its
    // high half. The count rounds up: 65 bytes need 2 blocks of 64, and 1 byte still needs a whole
    // one.
    for (const auto& [bytes, bcr] :
         std::vector<std::pair<uint32_t, uint32_t>>{{64, 0x00010010u}, {65, 0x00020010u}, {1, 0x00010010u}}) {
        // The init-capture gives the structured binding an ordinary name, because a lambda cannot
        // capture the binding itself before C++20.
        Result r = call(UPLOAD, [b = bytes](CPUState& cpu, uint8_t*) {
            psx_write_word(0x1F8010F0u, psx_read_word(0x1F8010F0u) | 0x000B0000u);  // DMA 4 on, as the set-up leaves it
            // The seed has transfer mode 3 in bits 4 and 5 and the two top bits set, so the check
            // below can tell a replaced mode field from a whole register overwritten.
            psx_write_half(0x1F801DAAu, 0xC030);
            cpu.gpr[4] = 0x80100000u;
            cpu.gpr[5] = b;
        });
        ASSERT_TRUE(r.returned) << bytes;
        EXPECT_EQ(writes_to(r, 0x1F8010C4u), std::vector<uint32_t>{bcr}) << bytes;
        EXPECT_EQ(writes_to(r, 0x1F8010C0u), std::vector<uint32_t>{0x80100000u});
        // The SPU transfer address counts in units of 8 bytes, so 0x0202 is byte 0x1010, where
        // sample 1 starts in the other tests.
        EXPECT_EQ(writes_to(r, 0x1F801DA6u), std::vector<uint32_t>{0x0202});
        EXPECT_EQ(writes_to(r, 0x1F801DAAu), std::vector<uint32_t>{0xC020}) << "transfer mode 2, the other bits kept";
        // DMA control: the start bit (24), block sync mode (bit 9) and the direction from RAM to
        // the device (bit 0).
        EXPECT_EQ(writes_to(r, 0x1F8010C8u), std::vector<uint32_t>{0x01000201u});
    }
}

// A module at MOD with the given tag, sample lengths and first position.
void put_module(uint8_t* ram, const char* tag, std::vector<uint16_t> lengths, uint8_t first = 0) {
    uint8_t* m = ram + (MOD & 0x1FFFFF);
    // Just the 1084 header bytes are cleared. Pattern cells behind them keep whatever the RAM
    // held, so a test that plays a row has to fill or clear them itself.
    std::memset(m, 0, 1084);
    for (size_t i = 0; i < lengths.size(); i++) {
        // Sample headers start at byte 20 and take 30 bytes each, with the length big-endian at
        // offset 22. At most 31 fit before the song length at byte 950.
        m[20 + 30 * i + 22] = uint8_t(lengths[i] >> 8);
        m[20 + 30 * i + 23] = uint8_t(lengths[i]);
        m[20 + 30 * i + 24] = uint8_t(i);       // finetune
        m[20 + 30 * i + 25] = uint8_t(40 + i);  // volume
    }
    // Three positions: first, 2 and 0. The set-up has to scan the entries for the largest one to
    // learn how many patterns the module holds.
    m[950] = 3;
    m[952] = first;
    m[953] = 2;
    // Copies four bytes with no terminator, so the tag has to be at least four characters long.
    std::memcpy(m + 1080, tag, 4);
}

TEST(ShellMusic, SetUpChecksTheTagAndBuildsTheSampleTable) {
    // The channel count comes from the digits in the tag, one after HIT or two after HM. A count
    // of zero is refused just like a tag with the wrong letters, and in both cases CHANNELS reads
    // 0.
    const struct {
        const char* tag;
        uint32_t channels;
    } tags[] = {{"HIT4", 4}, {"HM12", 12}, {"HIT0", 0}, {"HM00", 0}, {"HIX4", 0}, {"MIT4", 0}};
    for (const auto& t : tags) {
        Result r = call(SETUP, [&](CPUState& cpu, uint8_t* ram) {
            put_module(ram, t.tag, {0x0100, 0x0208, 0}, 5);
            cpu.gpr[4] = MOD;
            cpu.gpr[5] = 0xFFFFFFFFu;  // no upload
        });
        ASSERT_TRUE(r.returned) << t.tag;
        EXPECT_EQ(rd32(r.ram.data(), CHANNELS), t.channels) << t.tag;
        if (!t.channels) {
            EXPECT_EQ(r.cpu.gpr[2], 0u) << t.tag;
            EXPECT_EQ(rd32(r.ram.data(), SAMPLES), 0u) << "nothing built for a refused tag";
            continue;
        }
        // npat = 1 + the largest position entry (5).
        EXPECT_EQ(r.cpu.gpr[2], 132u + 6 * t.channels * 256) << t.tag;
        // Table entries take 4 bytes: the start in 16-byte units, then finetune and volume. The
        // first sample starts at 0x1010. A length of 0x0100 puts the second at 0x1110, entry
        // 0x0111, and 0x0208 more gives 0x1318 for the third.
        EXPECT_EQ(rd16(r.ram.data(), SAMPLES), 0x0101u);
        EXPECT_EQ(rd16(r.ram.data(), SAMPLES + 4), 0x0111u);
        EXPECT_EQ(rd16(r.ram.data(), SAMPLES + 8), 0x0131u) << "0x1318 / 16, rounded down";
        EXPECT_EQ(r.ram[(SAMPLES + 4 + 2) & 0x1FFFFF], 1) << "finetune";
        EXPECT_EQ(r.ram[(SAMPLES + 4 + 3) & 0x1FFFFF], 41) << "volume";
        // The first position names pattern 5, and a pattern takes 64 rows of 4 bytes per channel,
        // or 256 * channels. With 4 channels the first cell is 5120 bytes past the header.
        EXPECT_EQ(rd32(r.ram.data(), ROW_CELL), MOD + 1084 + 5 * t.channels * 256);
        EXPECT_EQ(rd32(r.ram.data(), PATTERN), 5u);
        EXPECT_EQ(rd32(r.ram.data(), SPEED), 6u);
        // TICKS starts level with SPEED, so the very first tick reads row 0 instead of waiting a
        // row's length.
        EXPECT_EQ(rd32(r.ram.data(), TICKS), 6u);
        EXPECT_EQ(rd32(r.ram.data(), TEMPO_WORD), 125u);
        EXPECT_EQ(writes_to(r, 0x1F801DAAu).back(), 0xC000u);
        EXPECT_TRUE(writes_to(r, 0x1F8010C8u).empty()) << "no upload";
    }
}

// The song set up, then ticks: a guest loop in RAM calls the set-up and
// the tick n times.
Result ticks(int n) {
    // n has to be between 1 and 32767: it goes into a sign-extended 16-bit immediate, and the loop
    // counts down before it tests, so 0 would wrap and run on.
    return run_at(0x80180000u, [n](CPUState&, uint8_t* ram) {
        const uint32_t code[] = {
            0x03E0B825,                // or s7, ra, zero
            0x24050000,                // addiu a1, zero, 0 (the samples inside)
            0x3C048003,                // lui a0, 0x8003
            0x0C00CC66,                // jal 0x80033198 (set-up)
            0x34843B6C,                //   ori a0, a0, 0x3B6C (the song)
            0x24100000 | uint32_t(n),  // addiu s0, zero, n
            0x0C00CCF1,                // loop: jal 0x800333C4 (tick)
            0x00000000,
            0x2610FFFF,  // addiu s0, s0, -1
            0x1600FFFC,  // bne s0, zero, loop
            0x00000000,
            0x02E00008,  // jr s7
            0x00000000,
        };
        for (size_t i = 0; i < sizeof code / 4; i++) wr32(ram, 0x80180000u + 4 * uint32_t(i), code[i]);
    });
}

TEST(ShellMusic, TheSequencerReadsARowAtTheSpeedsCount) {
    // Turns a period into the SPU's pitch, where 0x1000 means 44100 Hz. Both divisions round down
    // and must stay in this order to match: 339 gives 7093789 / 678 = 10462 Hz, and then 971 as
    // the pitch.
    const auto pitch = [](int period) { return uint32_t(((7093789 / (2 * period)) << 12) / 44100) & 0xFFFF; };
    Result one = ticks(1);
    ASSERT_TRUE(one.returned);
    // Row 0 of our song: the lead's E-2 on channel 0, the bass's E-1 on
    // channel 1, the pluck's E minor chord on E-2 on channel 2, the hat on 3.
    // (The set-up's voice reset and SPU set-up write each register 0 first.)
    EXPECT_EQ(writes_to(one, 0x1F801C04u), (std::vector<uint32_t>{0, pitch(339)}));
    EXPECT_EQ(writes_to(one, 0x1F801C14u), (std::vector<uint32_t>{0, pitch(678)}));
    EXPECT_EQ(writes_to(one, 0x1F801C34u), (std::vector<uint32_t>{0, pitch(214)}));
    // One bit per voice, written separately as each channel's note starts. A single combined write
    // of 15 would fail here.
    EXPECT_EQ(writes_to(one, 0x1F801D88u), (std::vector<uint32_t>{0, 1, 2, 4, 8})) << "each note keyed on";
    // Sample 1's big-endian length, at 20 + 22 bytes into the module. It is read from the song in
    // RAM, so the check holds if the sample changes size.
    const uint32_t lead_bytes = uint32_t(one.ram[(SONG + 42) & 0x1FFFFF] << 8 | one.ram[(SONG + 43) & 0x1FFFFF]);
    // Start addresses are in units of 8 bytes: 0x1010 / 8 is 0x202.
    EXPECT_EQ(writes_to(one, 0x1F801C06u), (std::vector<uint32_t>{0, 0x1010 / 8})) << "sample 1's start";
    EXPECT_EQ(writes_to(one, 0x1F801C16u), (std::vector<uint32_t>{0, (0x1010 + lead_bytes) / 8})) << "sample 2's";
    EXPECT_EQ(rd32(one.ram.data(), ROW), 1u);
    EXPECT_EQ(rd32(one.ram.data(), TICKS), 0u);
    EXPECT_EQ(rd16(one.ram.data(), 0x80044E88u), 16u) << "channel 0's note index: E-2 is entry 16";
    EXPECT_EQ(one.ram[0x80044E88u + 7 - 0x80000000u], 40) << "the sample's volume";
    // Five ticks between rows, the sixth reads row 1 (nothing on it) and row
    // 4 brings the next note.
    Result six = ticks(6);
    // Call 1 reads row 0 and sets TICKS to 0; calls 2 to 6 just count up to 5, so ROW still names
    // row 1 as the next to read.
    EXPECT_EQ(rd32(six.ram.data(), ROW), 1u);
    EXPECT_EQ(writes_to(six, 0x1F801D88u).size(), 5u) << "no note on row 1";
    // Between the rows the chord's arpeggio: E, then G and B above it.
    Result three = ticks(3);
    EXPECT_EQ(writes_to(three, 0x1F801C24u), (std::vector<uint32_t>{0, pitch(339), pitch(285), pitch(226)}));
    // The seventh call brings TICKS to the speed of 6 and reads row 1. In the same way row 4 is
    // read by call 4 * 6 + 1 = 25, used below.
    Result seven = ticks(7);
    EXPECT_EQ(rd32(seven.ram.data(), ROW), 2u);
    Result row4 = ticks(25);
    EXPECT_EQ(writes_to(row4, 0x1F801C04u), (std::vector<uint32_t>{0, pitch(339), pitch(285)})) << "G-2 at row 4";
}

// The tick's state for the module at MOD, its row 0 holding the cells.
void put_row_commands(CPUState&, uint8_t* ram) {
    put_module(ram, "HIT4", {0x20});
    uint8_t* cell = ram + ((MOD + 1084) & 0x1FFFFF);
    // A cell packs the sample's high nibble and the period's top bits in byte 0, the rest of the
    // period in byte 1, the sample's low nibble and the command in byte 2, and the parameter in
    // byte 3. These four carry no note and no sample.
    const uint8_t cells[4][4] = {
        {0x00, 0x00, 0x0C, 0x20}, {0x00, 0x00, 0x0B, 0x01}, {0x00, 0x00, 0x0D, 0x10}, {0x00, 0x00, 0x0F, 0x05}};
    std::memcpy(cell, cells, sizeof cells);
    wr32(ram, CHANNELS, 4);
    wr32(ram, SPEED, 6);
    // Equal to SPEED, so the one tick the test runs is a row read.
    wr32(ram, TICKS, 6);
    // The pointer to the position list, which the set-up would otherwise store. The next word
    // written is the song length, the same 3 that put_module puts in the header.
    wr32(ram, 0x80045008u, MOD + 952);
    wr32(ram, 0x80043D84u, 3);
    wr32(ram, SCALE, 0x10000);
}

TEST(ShellMusic, RowCommandsSetVolumeJumpBreakAndSpeed) {
    Result r = call(TICK, put_row_commands);
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.ram[(0x80044E88u + 7) & 0x1FFFFF], 0x20) << "C20: channel 0's volume";
    // Volume 0x20 becomes register value 0x2000, a factor of 256 at full scale.
    EXPECT_EQ(writes_to(r, 0x1F801C00u), std::vector<uint32_t>{0x2000}) << "at once on the voice";
    EXPECT_EQ(rd32(r.ram.data(), JUMP), 1u);
    EXPECT_EQ(rd32(r.ram.data(), TARGET), 1u) << "B01";
    EXPECT_EQ(rd32(r.ram.data(), 0x80043D64u), 1u);
    EXPECT_EQ(rd32(r.ram.data(), 0x80043D60u), 0x10u) << "D10";
    EXPECT_EQ(rd32(r.ram.data(), SPEED), 5u) << "F05";
    // The break moves the position at the row's end; the next row read lands on row 10.
    EXPECT_EQ(rd32(r.ram.data(), POSITION), 1u);
    EXPECT_EQ(rd32(r.ram.data(), ROW), 0u);
}

TEST(ShellMusic, AgreeWithTheInterpreter) {
    bios_diff(rom_name(TICK), {{"row commands", put_row_commands}}, 0);
    bios_diff(rom_name(TEMPO), {{"PAL", [](CPUState& c, uint8_t*) {
                                     psx_write_word(0x1F801814u, 0x08000008u);
                                     c.gpr[4] = 125;
                                 }}});
    bios_diff(rom_name(POLL), {{"a tick", [](CPUState&, uint8_t* ram) {
                                    wr32(ram, SPEED, 6);
                                    wr32(ram, ROW, 60);
                                    wr32(ram, POSITION, 1);
                                }}});
    // One state takes the four routines down different paths: with the gate open at position 2,
    // the gated routine, 3 and 4 make their request, while the arming one finds the gate open and
    // leaves things alone.
    for (uint32_t r : {POS2_GATED, POS2_ARM, POS3, POS4})
        bios_diff(rom_name(r), {{"armed", [](CPUState&, uint8_t* ram) {
                                     wr32(ram, GATE, 1);
                                     wr32(ram, POSITION, 2);
                                 }}});
    bios_diff(rom_name(VOICE_VOLUME), {{"voice 3", [](CPUState& c, uint8_t* ram) {
                                            wr32(ram, SCALE, 0x8000);
                                            c.gpr[4] = 3;
                                            c.gpr[5] = 0x4000;
                                            c.gpr[6] = 0x2000;
                                        }}});
    bios_diff(rom_name(SPU_WAIT), {}, 1);
    bios_diff(rom_name(SPU_SETUP), {}, 1);
    bios_diff(rom_name(VOICE_RESET), {{"voice 23", [](CPUState& c, uint8_t*) { c.gpr[4] = 23; }}}, 1);
    bios_diff(rom_name(UPLOAD),
              {{"65 bytes",
                [](CPUState& c, uint8_t*) {
                    c.gpr[4] = 0x80100000u;
                    // One byte over a block, so the rounding up to a second block is compared too.
                    c.gpr[5] = 65;
                }}},
              0);
    bios_diff(rom_name(TAG), {{"HM12", [](CPUState& c, uint8_t* ram) {
                                   put_module(ram, "HM12", {});
                                   c.gpr[4] = MOD;
                               }}});
    bios_diff(rom_name(SETUP),
              {{"the song",
                [](CPUState& c, uint8_t*) {
                    c.gpr[4] = SONG;
                    c.gpr[5] = 0;
                }},
               {"refused",
                [](CPUState& c, uint8_t* ram) {
                    // Ends at the tag check, so a1 needs no value here.
                    put_module(ram, "MIT4", {});
                    c.gpr[4] = MOD;
                }}},
              0);
    bios_diff(rom_name(START), {}, 0);
    bios_diff(rom_name(STOP), {}, 0);
    bios_diff(rom_name(RESET), {}, 0);
    bios_diff(rom_name(TICK),
              {{"a row",
                [](CPUState&, uint8_t* ram) {
                    // The song as the set-up leaves it, samples in place.
                    wr32(ram, CHANNELS, 4);
                    wr32(ram, SPEED, 6);
                    wr32(ram, TICKS, 6);
                    wr32(ram, 0x80045008u, SONG + 952);
                    // The whole first table entry in one word: start 0x0101 in the low half,
                    // finetune and volume 0 in the two bytes above.
                    wr32(ram, SAMPLES, 0x0101);
                    wr32(ram, SCALE, 0x3000);
                }}},
              0);
}

}  // namespace

namespace {

// A channel record is 16 bytes from REC0: note index at 0, period at 2, slide target at 4, slide
// speed at 6, volume at 7, vibrato at 11, tremolo at 12, the waveforms at 13 (vibrato in the low
// nibble, tremolo in the high) and sample offset at 14. DELAY is a single byte, unlike LOOP_COUNT.
constexpr uint32_t REC0 = 0x80044E88u, LOOP_COUNT = 0x80043D4Cu, DELAY = 0x80043D54u;

// The player at a row read of the module at MOD, pattern 0 at row row:
// silent records, no pending jump, break, loop or delay.
void put_row_state(uint8_t* ram, uint32_t channels, uint32_t row) {
    // 24 records of 16 bytes end at 0x80045008, where the position list pointer sits and the
    // sample table follows. A larger channel count would clear into them.
    std::memset(ram + (REC0 & 0x1FFFFF), 0, channels * 16);
    wr32(ram, CHANNELS, channels);
    wr32(ram, SPEED, 6);
    wr32(ram, TICKS, 6);
    wr32(ram, ROW, row);
    wr32(ram, PATTERN, 0);
    wr32(ram, POSITION, 0);
    wr32(ram, 0x80045008u, MOD + 952);
    wr32(ram, 0x80043D84u, 3);
    wr32(ram, SCALE, 0x10000);
    for (uint32_t a : {JUMP, 0x80043D64u, LOOP_COUNT, 0x80043D50u, 0x80043D48u}) wr32(ram, a, 0);
    // Stored as a byte because the tests treat DELAY as one; a word store would also clear the
    // three bytes after it.
    ram[DELAY & 0x1FFFFF] = 0;
}

// One row read of the module at MOD with cell on channel 0 at row 5 of
// pattern 0, channel 0's record and the player's state as pre leaves them.
Result row_with(const uint8_t (&cell)[4], const std::function<void(uint8_t*)>& pre) {
    // The order matters: module, empty pattern, the cell, the player's state, and pre last, so
    // that it can override what the earlier steps set. Row 5 lies 5 * 16 bytes into a four-channel
    // pattern. Starting there rather than at row 0 lets the loop cases tell going back from going
    // on.
    return call(TICK, [&](CPUState&, uint8_t* ram) {
        put_module(ram, "HIT4", {0x20});
        std::memset(ram + ((MOD + 1084) & 0x1FFFFF), 0, 1024);
        std::memcpy(ram + ((MOD + 1084 + 5 * 16) & 0x1FFFFF), cell, 4);
        put_row_state(ram, 4, 5);
        if (pre) pre(ram);
    });
}
uint8_t rec_byte(const Result& r, int off) { return r.ram[(REC0 + off) & 0x1FFFFF]; }
uint16_t rec_half(const Result& r, int off) { return rd16(r.ram.data(), REC0 + off); }
void set_rec_byte(uint8_t* ram, int off, uint8_t v) { ram[(REC0 + off) & 0x1FFFFF] = v; }
void set_rec_half(uint8_t* ram, int off, uint16_t v) { std::memcpy(ram + ((REC0 + off) & 0x1FFFFF), &v, 2); }
// The same formula as the sequencer test's pitch, for the checks in the table below. The period
// must not be 0, since it is a divisor.
uint32_t pitch_of(int period) { return uint32_t(((7093789 / (2 * period)) << 12) / 44100) & 0xFFFF; }

TEST(ShellMusic, RowCommandsSetTheirChannelAndSongState) {
    // Each case gives a cell, an optional change to the state and a check of what the row read
    // left. Seeding a field with a value the command would not produce shows whether it was
    // written or kept. For command 9 the parameter is stored times 0x80, so 04 gives 0x0200.
    const struct {
        const char* what;
        uint8_t cell[4];
        std::function<void(uint8_t*)> pre;
        std::function<void(const Result&)> check;
    } cases[] = {
        {"3: speed and the note's target, no key-on, the pitch from the current period",
         {0x01, 0xAC, 0x03, 0x10},
         [](uint8_t* ram) { set_rec_half(ram, 2, 300); },
         [](const Result& r) {
             EXPECT_EQ(rec_byte(r, 6), 0x10);
             // The cell's period 0x1AC is 428. Command 3 stores it as the slide's target and
             // leaves the current period at 300.
             EXPECT_EQ(rec_half(r, 4), 428);
             EXPECT_EQ(rec_half(r, 2), 300);
             EXPECT_TRUE(writes_to(r, 0x1F801D88u).empty());
             EXPECT_EQ(writes_to(r, 0x1F801C04u), std::vector<uint32_t>{pitch_of(300)});
         }},
        {"3 without parameter or note keeps both",
         {0x00, 0x00, 0x03, 0x00},
         [](uint8_t* ram) {
             set_rec_byte(ram, 6, 7);
             set_rec_half(ram, 4, 99);
         },
         [](const Result& r) {
             EXPECT_EQ(rec_byte(r, 6), 7);
             EXPECT_EQ(rec_half(r, 4), 99);
         }},
        {"4 with x = 0: the depth nibble takes x",
         {0x00, 0x00, 0x04, 0x05},
         [](uint8_t* ram) { set_rec_byte(ram, 11, 0xA3); },
         [](const Result& r) { EXPECT_EQ(rec_byte(r, 11), 0x03); }},
        {"4 with y = 0 keeps the depth",
         {0x00, 0x00, 0x04, 0x30},
         [](uint8_t* ram) { set_rec_byte(ram, 11, 0xA1); },
         [](const Result& r) { EXPECT_EQ(rec_byte(r, 11), 0xA3); }},
        {"4 with both",
         {0x00, 0x00, 0x04, 0x56},
         [](uint8_t* ram) { set_rec_byte(ram, 11, 0xA1); },
         [](const Result& r) { EXPECT_EQ(rec_byte(r, 11), 0x55); }},
        {"7 speed x, depth y",
         {0x00, 0x00, 0x07, 0x56},
         [](uint8_t* ram) { set_rec_byte(ram, 12, 0xA1); },
         [](const Result& r) { EXPECT_EQ(rec_byte(r, 12), 0x65); }},
        {"9 with 0 keeps the offset",
         {0x00, 0x00, 0x09, 0x00},
         [](uint8_t* ram) { set_rec_half(ram, 14, 0x0380); },
         [](const Result& r) { EXPECT_EQ(rec_half(r, 14), 0x0380); }},
        {"9 sets the offset",
         {0x00, 0x00, 0x09, 0x04},
         nullptr,
         [](const Result& r) { EXPECT_EQ(rec_half(r, 14), 0x0200); }},
        {"another command clears the offset",
         {0x00, 0x00, 0x0C, 0x10},
         [](uint8_t* ram) { set_rec_half(ram, 14, 0x0380); },
         [](const Result& r) { EXPECT_EQ(rec_half(r, 14), 0); }},
        {"C 0x40 sets 64", {0x00, 0x00, 0x0C, 0x40}, nullptr, [](const Result& r) { EXPECT_EQ(rec_byte(r, 7), 64); }},
        {"C 0x41 sets 63", {0x00, 0x00, 0x0C, 0x41}, nullptr, [](const Result& r) { EXPECT_EQ(rec_byte(r, 7), 63); }},
        {"E0 does nothing",
         {0x00, 0x00, 0x0E, 0x05},
         [](uint8_t* ram) { set_rec_byte(ram, 13, 0x51); },
         [](const Result& r) {
             // Both checks are needed: neither the waveform byte nor the pattern delay may take
             // the parameter's 5.
             EXPECT_EQ(rec_byte(r, 13), 0x51);
             EXPECT_EQ(r.ram[DELAY & 0x1FFFFF], 0);
         }},
        {"EF does nothing",
         {0x00, 0x00, 0x0E, 0xF5},
         [](uint8_t* ram) { set_rec_byte(ram, 13, 0x51); },
         [](const Result& r) { EXPECT_EQ(rec_byte(r, 13), 0x51); }},
        {"E1 slides the period down and plays it",
         {0x00, 0x00, 0x0E, 0x13},
         [](uint8_t* ram) { set_rec_half(ram, 2, 300); },
         [](const Result& r) {
             // 300 - 3. A smaller period is a higher pitch, and the voice gets it on this same
             // tick.
             EXPECT_EQ(rec_half(r, 2), 297);
             EXPECT_EQ(writes_to(r, 0x1F801C04u), std::vector<uint32_t>{pitch_of(297)});
         }},
        {"E2 slides it up",
         {0x00, 0x00, 0x0E, 0x23},
         [](uint8_t* ram) { set_rec_half(ram, 2, 300); },
         [](const Result& r) { EXPECT_EQ(rec_half(r, 2), 303); }},
        {"E4 the vibrato's waveform",
         {0x00, 0x00, 0x0E, 0x42},
         [](uint8_t* ram) { set_rec_byte(ram, 13, 0x51); },
         [](const Result& r) { EXPECT_EQ(rec_byte(r, 13), 0x52); }},
        {"E7 the tremolo's waveform",
         {0x00, 0x00, 0x0E, 0x72},
         [](uint8_t* ram) { set_rec_byte(ram, 13, 0x51); },
         [](const Result& r) { EXPECT_EQ(rec_byte(r, 13), 0x21); }},
        {"E5 without a sample: sample 1's finetune",
         {0x00, 0x00, 0x0E, 0x57},
         nullptr,
         [](const Result& r) { EXPECT_EQ(r.ram[(SAMPLES + 2) & 0x1FFFFF], 7); }},
        {"E6 with counter 0 loads y and goes back",
         {0x00, 0x00, 0x0E, 0x62},
         nullptr,
         [](const Result& r) {
             EXPECT_EQ(rd32(r.ram.data(), LOOP_COUNT), 2u);
             // Going back ends with ROW at the loop row plus one, so loop row 0 gives 1. Without
             // the jump it would be 6, as in the next case.
             EXPECT_EQ(rd32(r.ram.data(), ROW), 1u) << "the row after the loop row";
         }},
        {"E6 with counter 1 ends the loop",
         {0x00, 0x00, 0x0E, 0x62},
         [](uint8_t* ram) { wr32(ram, LOOP_COUNT, 1); },
         [](const Result& r) {
             EXPECT_EQ(rd32(r.ram.data(), LOOP_COUNT), 0u);
             EXPECT_EQ(rd32(r.ram.data(), ROW), 6u);
         }},
        {"EA0 on 64 gives 63, at once on the voice",
         {0x00, 0x00, 0x0E, 0xA0},
         [](uint8_t* ram) { set_rec_byte(ram, 7, 64); },
         [](const Result& r) {
             // Adding 0 still runs the limit, and here 64 itself becomes 63, while command C lets
             // 64 through. The voice gets 63 * 256 = 0x3F00.
             EXPECT_EQ(rec_byte(r, 7), 63);
             EXPECT_EQ(writes_to(r, 0x1F801C00u), std::vector<uint32_t>{0x3F00});
         }},
        {"EB below 0 gives 0",
         {0x00, 0x00, 0x0E, 0xB7},
         [](uint8_t* ram) { set_rec_byte(ram, 7, 5); },
         [](const Result& r) {
             // 5 - 7 is negative and has to stop at 0; kept as a byte it would wrap to 254.
             EXPECT_EQ(rec_byte(r, 7), 0);
             EXPECT_EQ(writes_to(r, 0x1F801C02u), std::vector<uint32_t>{0});
         }},
        {"EE the pattern delay survives the tick's exit",
         {0x00, 0x00, 0x0E, 0xE3},
         nullptr,
         [](const Result& r) { EXPECT_EQ(r.ram[DELAY & 0x1FFFFF], 3); }},
        {"F00 changes nothing",
         {0x00, 0x00, 0x0F, 0x00},
         nullptr,
         [](const Result& r) { EXPECT_EQ(rd32(r.ram.data(), SPEED), 6u); }},
        {"F20 sets the tempo, not the speed",
         {0x00, 0x00, 0x0F, 0x20},
         nullptr,
         [](const Result& r) {
             // F05 in the earlier test went to SPEED, while 0x20 goes to TEMPO_WORD, so both words
             // are checked to show which one took the parameter.
             EXPECT_EQ(rd32(r.ram.data(), SPEED), 6u);
             EXPECT_EQ(rd32(r.ram.data(), TEMPO_WORD), 0x20u);
         }},
    };
    for (const auto& c : cases) {
        // The checks carry no message of their own, so the trace names the case that failed. A
        // routine that does not return ends the whole test at the assertion below.
        SCOPED_TRACE(c.what);
        Result r = row_with(c.cell, c.pre);
        ASSERT_TRUE(r.returned);
        c.check(r);
    }
}

TEST(ShellMusic, RowCommandsAgreeWithTheInterpreter) {
    // One row of the new commands on four channels, twice: without and with
    // a sample on every cell.
    for (uint8_t sample : {0x00, 0x10}) {
        bios_diff(rom_name(TICK),
                  {{"the row commands",
                    [sample](CPUState&, uint8_t* ram) {
                        // The tag can stay HIT4 with fourteen cells because the set-up does not
                        // run here: the tick goes by the channel count put_row_state stores, which
                        // has to match the number of cells.
                        put_module(ram, "HIT4", {0x20});
                        // The sample nibble goes into the first four cells; 0x10 there names
                        // sample 1. The ten E commands have no sample in either run.
                        const uint8_t cells[][4] = {
                            {0x01, 0xAC, uint8_t(sample | 0x03), 0x10},
                            {0x00, 0xFE, uint8_t(sample | 0x04), 0x56},
                            {0x00, 0x00, uint8_t(sample | 0x07), 0x23},
                            {0x00, 0x00, uint8_t(sample | 0x09), 0x04},
                            {0x00, 0x00, 0x0E, 0x13},
                            {0x00, 0x00, 0x0E, 0x23},
                            {0x00, 0x00, 0x0E, 0x42},
                            {0x00, 0x00, 0x0E, 0x57},
                            {0x00, 0x00, 0x0E, 0x62},
                            {0x00, 0x00, 0x0E, 0x72},
                            {0x00, 0x00, 0x0E, 0xA4},
                            {0x00, 0x00, 0x0E, 0xB2},
                            {0x00, 0x00, 0x0E, 0xE1},
                            {0x00, 0x00, 0x0E, 0x05},
                        };
                        std::memcpy(ram + ((MOD + 1084) & 0x1FFFFF), cells, sizeof cells);
                        put_row_state(ram, 14, 0);
                        // Has to follow put_row_state, which clears the records. The periods run
                        // from 200 to 213, all different, so a slide applied to the wrong channel
                        // shows up as a difference.
                        for (int ch = 0; ch < 14; ch++) set_rec_half(ram, 16 * ch + 2, uint16_t(200 + ch));
                    }}},
                  0);
    }
}

}  // namespace

namespace {

// The fades of the boot screen drive words through the transition table; the
// countdown's fade once drove the music clock's saved mode and deadline, so
// the song raced through some eighty rows when a disc was found.
TEST(ShellMusic, TheFadesDriveNoWordOfThePlayer) {
    Result r = call(TEMPO, [](CPUState& cpu, uint8_t*) { cpu.gpr[4] = 125; });  // the booted shell's RAM
    const uint32_t table = 0x80043C74u;
    // Ranges include lo and exclude hi. The first starts at PERIOD, so SCALE and GATE just below
    // it are not covered. The last ends at 0x80045088, which is SAMPLES plus 31 entries of 4
    // bytes.
    const struct {
        uint32_t lo, hi;
        const char* what;
    } player[] = {
        {0x80043D44u, 0x80043D8Cu, "the player's words"},
        {0x80044E84u, 0x80044E88u, "the timer mode and the tick deadline"},
        {0x80044E88u, 0x80045088u, "the channel records and the sample table"},
    };
    for (int n = 0; n < 7; n++) {
        // Records take 24 bytes, with the address of the driven word at offset 8 and its kind at
        // offset 20.
        const uint32_t p = rd32(r.ram.data(), table + 24 * n + 8), kind = rd32(r.ram.data(), table + 24 * n + 20);
        // Kind 3 covers three bytes and the others count as four. The overlap test is strict at
        // both ends, so a word at 0x80043D40 ends exactly at 0x80043D44 and passes.
        const uint32_t end = p + (kind == 3 ? 3 : 4);
        for (const auto& w : player)
            EXPECT_FALSE(p < w.hi && end > w.lo)
                << "record " << n << " drives " << bios_diff_detail::hex(p) << ", in " << w.what;
    }
}

}  // namespace
