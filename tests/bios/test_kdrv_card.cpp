// The kernel's memory-card driver against the SIO0 device and a card file:
// the card service started through its kernel calls, sectors written, read
// back and probed through the ROM requests, each transfer ended with its
// event; the whole road through psxv-dev; and every routine native against
// interpreted.
#include "../disc/disc_test_util.h"
#include "psx_sio.h"
#include "test_kdrv_util.h"

namespace {

using namespace kdrv;

constexpr uint32_t BUF = 0x90000, BUF2 = 0x90100;  // the game's sector buffers
constexpr uint32_t READ = 0xBFC07760, WRITE = 0xBFC07808, PROBE = 0xBFC078B0, NEW_CARD_OFF = 0xBFC07750;
constexpr uint32_t DONE = 4, FAILED = 0x8000, NO_ANSWER = 0x100, NEW_CARD = 0x2000, WRITE_REFUSED = 0x8001;

uint8_t pattern(uint32_t i) { return uint8_t(i * 7 + 3); }

std::vector<uint8_t> file_bytes(const std::string& path, uint32_t offset, uint32_t n) {
    const std::vector<uint8_t> all = disc_test::read_file(path);
    if (all.size() < offset + n) return {};
    return std::vector<uint8_t>(all.begin() + offset, all.begin() + offset + n);
}

// The booted kernel's tables, a card file in port 1 and none in port 2, a
// pad in port 1, the card service started (B0:4A with the pads on, B0:4B).
struct Cards {
    disc_test::ScratchDir dir;
    std::string card;
    CPUState cpu;
    uint8_t* ram = nullptr;
    Cards() {
        card = (dir.p / "card1.mcd").string();
        std::ofstream(card, std::ios::binary) << std::string(MEMCARD_BYTES, '\0');
        prepare(
            cpu, 0,
            [](CPUState&, uint8_t* r) {
                kernel_tables(r, 0xF0000011u, {DONE, FAILED, NO_ANSWER, NEW_CARD, WRITE_REFUSED});
                psx_write_word(0x1F801074, 0);
                psx_write_word(0x1F801070, 0);
                for (uint32_t i = 0; i < 128; i++) r[BUF + i] = pattern(i);
                std::memset(r + BUF2, 0xEE, 0x100);
            },
            false);
        ram = memory_get_ram_ptr();
        const MemcardBinding b{card.c_str(), 1, "", 0};
        memcard_init_slots(nullptr, &b);
        sio_connect_pad(0);
        EXPECT_TRUE(call(cpu, 0x4278, {1}));
        EXPECT_TRUE(call(cpu, 0x435C));
        EXPECT_EQ(cpu.gpr[2], 1u);
    }
    ~Cards() { memcard_init_slots(nullptr, nullptr); }
    // A ROM request as B0:4D/4E/4F make it; true when it was taken.
    bool request(uint32_t rom, std::initializer_list<uint32_t> args) { return call(cpu, rom, args) && cpu.gpr[2] == 1; }
    // The guest runs, interrupts on, until the port's status byte is back
    // at an idle value (bit 0) or is the new-card 8.
    bool settle(uint32_t port, uint8_t want) {
        const uint32_t word = rd(ram, 0x4C4C);
        const uint32_t shift = 8 * port;
        return wait_for(cpu, 0x4C4C, (word & ~(0xFFu << shift)) | uint32_t(want) << shift);
    }
    uint32_t sum_of_pattern(uint32_t frame) const {
        uint32_t s = (frame >> 8) ^ (frame & 0xFF);
        for (uint32_t i = 0; i < 128; i++) s ^= pattern(i);
        return s & 0xFF;
    }
};

TEST(KdrvCard, InitBuildsTheQueueEntriesAndPatchesTheExceptionEntry) {
    Cards c;
    EXPECT_EQ(rd(c.ram, 0xAEAC), 1u);
    ASSERT_TRUE(call(c.cpu, 0x4278, {0}));
    EXPECT_EQ(c.cpu.gpr[2], 1u) << "a second initialisation answers the old word";
    EXPECT_EQ(rd(c.ram, 0xAEE8), 0u) << "the poll's pad exchanges off";
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(rd(c.ram, 0x281C + 4 * i), psx_read_word(0xBFC076F4 + 4 * i)) << "patch word " << i;
    EXPECT_EQ(rd(c.ram, 0xAEB0 + 4), 0x3834u);
    EXPECT_EQ(rd(c.ram, 0xAEB0 + 8), 0x36D8u);
    EXPECT_EQ(rd(c.ram, 0xAECC + 4), 0x3E6Cu);
    EXPECT_EQ(rd(c.ram, 0xAECC + 8), 0x371Cu);
    EXPECT_EQ(c.ram[0x4C4C] | c.ram[0x4C4D] << 8, 0x0101);
    EXPECT_EQ(rd(c.ram, 0xAEE4), 1u) << "card transfers on since the start";
    EXPECT_EQ(rd(c.ram, QSLOTS + 2 * 8), 0xAECCu) << "the poll heads queue slot 2";
    ASSERT_TRUE(call(c.cpu, 0x43DC));
    EXPECT_EQ(c.cpu.gpr[2], 1u);
    EXPECT_EQ(rd(c.ram, 0xAEE4), 0u);
    EXPECT_EQ(rd(c.ram, QSLOTS + 2 * 8), 0u) << "stopped, the poll leaves the queue";
}

// The last frame (0x3FF) written and read back: the card file holds the
// bytes at the frame's offset, the checksum word is the one the card
// accepted, and each transfer ends with the done event and port idle.
TEST(KdrvCard, ASectorWrittenIsInTheCardFileAndReadsBack) {
    Cards c;
    ASSERT_TRUE(call(c.cpu, NEW_CARD_OFF));
    ASSERT_TRUE(c.request(WRITE, {0x00, 0x3FF, 0x80000000u | BUF}));
    EXPECT_EQ(c.ram[0x4C4C], 4);
    EXPECT_FALSE(c.request(READ, {0x00, 0x3FF, 0x80000000u | BUF2})) << "a busy port takes no request";
    ASSERT_TRUE(c.settle(0, 1)) << "the write did not end";
    EXPECT_EQ(events_seen(c.ram), std::vector<uint32_t>{DONE});
    EXPECT_EQ(rd(c.ram, 0x4C20), c.sum_of_pattern(0x3FF)) << "frame bytes 0x03 ^ 0xFF, then every data byte";
    EXPECT_EQ(rd(c.ram, 0x4C30), 0x80u) << "128 bytes by the fast path";
    EXPECT_EQ(rd(c.ram, 0x4C38), 0x80000000u | (BUF + 0x80));
    EXPECT_EQ(rd(c.ram, 0x4C54), 0u);
    std::vector<uint8_t> want(128);
    for (uint32_t i = 0; i < 128; i++) want[i] = pattern(i);
    EXPECT_EQ(file_bytes(c.card, 0x3FF * 128, 128), want);
    EXPECT_EQ(file_bytes(c.card, 0x3FE * 128, 128), std::vector<uint8_t>(128, 0)) << "the frame before untouched";

    forget_events(c.ram);
    ASSERT_TRUE(c.request(READ, {0x00, 0x3FF, 0x80000000u | BUF2}));
    ASSERT_TRUE(c.settle(0, 1)) << "the read did not end";
    EXPECT_EQ(events_seen(c.ram), std::vector<uint32_t>{DONE});
    EXPECT_EQ(std::vector<uint8_t>(c.ram + BUF2, c.ram + BUF2 + 128), want);
    EXPECT_EQ(c.ram[BUF2 + 128], 0xEE) << "nothing past the sector";
    EXPECT_EQ(rd(c.ram, 0x4C30), 0x7Fu) << "127 bytes by the fast path, the last by step 12";
    EXPECT_EQ(rd(c.ram, 0x4C20), c.sum_of_pattern(0x3FF));

    // The port's status through B0:5C and B0:5D.
    ASSERT_TRUE(call(c.cpu, 0x350C, {0}));
    EXPECT_EQ(c.cpu.gpr[2], 1u);
    ASSERT_TRUE(call(c.cpu, 0x3524, {0}));
    EXPECT_EQ(c.cpu.gpr[2], 1u);
}

// Transfers that fail end with their event and a port that takes the next
// request: no card, a fresh card with the new-card check on, a frame the
// card refuses.
TEST(KdrvCard, FailuresEndInTheirEvents) {
    struct Row {
        const char* what;
        uint32_t rom, channel, frame;
        bool check_off;
        uint8_t status;
        std::vector<uint32_t> events;
    };
    const Row rows[] = {
        {"write, no card in port 2", WRITE, 0x10, 5, true, 0x11, {NO_ANSWER}},
        {"read, no card in port 2", READ, 0x1F, 5, true, 0x11, {NO_ANSWER}},
        {"write, a fresh card", WRITE, 0x00, 5, false, 1, {NEW_CARD}},
        {"read, a fresh card", READ, 0x00, 5, false, 8, {NEW_CARD}},
        {"write, frame 0x400", WRITE, 0x00, 0x400, true, 0x21, {FAILED}},
        {"read, frame 0x400", READ, 0x00, 0x400, true, 0x21, {FAILED}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Cards c;
        if (r.check_off) { ASSERT_TRUE(call(c.cpu, NEW_CARD_OFF)); }
        ASSERT_TRUE(c.request(r.rom, {r.channel, r.frame, 0x80000000u | BUF}));
        const uint32_t port = r.channel >> 4;
        ASSERT_TRUE(c.settle(port, r.status)) << "status " << int(c.ram[0x4C4C + port]);
        EXPECT_EQ(events_seen(c.ram), r.events);
        EXPECT_EQ(rd(c.ram, 0x4C54), port) << "the port reported";
        EXPECT_EQ(rd(c.ram, 0x4C44), 0u) << "the new-card check back on";
        EXPECT_EQ(file_bytes(c.card, 5 * 128, 128), std::vector<uint8_t>(128, 0)) << "nothing written";
        if (r.status & 1) {
            EXPECT_TRUE(c.request(r.rom, {r.channel, 1, 0x80000000u | BUF})) << "the port takes a request again";
        }
    }
}

// A card that flagged a failed write at step 3 (the kept flag, bit 2) is
// reported by step 10 itself: event 0x8001 and no done event, though the
// card took the sector.
TEST(KdrvCard, AWriteTheCardFlaggedIsReportedInsteadOfDone) {
    Cards c;
    ASSERT_TRUE(call(c.cpu, NEW_CARD_OFF));
    ASSERT_TRUE(c.request(WRITE, {0x00, 7, 0x80000000u | BUF}));
    ASSERT_TRUE(wait_for(c.cpu, 0x4C48, 4)) << "the write did not get past step 3";
    c.ram[0xAE94] = 0x04;
    wr(c.ram, 0x4C44, 0);
    ASSERT_TRUE(c.settle(0, 1));
    EXPECT_EQ(events_seen(c.ram), std::vector<uint32_t>{WRITE_REFUSED});
    EXPECT_EQ(rd(c.ram, 0x4C50), 1u) << "the step's own report kept the driver's done report back";
    std::vector<uint8_t> want(128);
    for (uint32_t i = 0; i < 128; i++) want[i] = pattern(i);
    EXPECT_EQ(file_bytes(c.card, 7 * 128, 128), want);
}

// With the new-card check on, a card written since power-on is no new card:
// the write goes on past its flag byte and lands, reported done.
TEST(KdrvCard, AWriteWithTheCheckOnToAWrittenCardLands) {
    Cards c;
    ASSERT_TRUE(call(c.cpu, NEW_CARD_OFF));
    ASSERT_TRUE(c.request(WRITE, {0x00, 7, 0x80000000u | BUF}));
    ASSERT_TRUE(c.settle(0, 1));
    forget_events(c.ram);
    ASSERT_EQ(rd(c.ram, 0x4C44), 0u) << "the check is on again after a transfer";
    ASSERT_TRUE(c.request(WRITE, {0x00, 8, 0x80000000u | BUF}));
    ASSERT_TRUE(c.settle(0, 1));
    EXPECT_EQ(events_seen(c.ram), std::vector<uint32_t>{DONE});
    std::vector<uint8_t> want(128);
    for (uint32_t i = 0; i < 128; i++) want[i] = pattern(i);
    EXPECT_EQ(file_bytes(c.card, 8 * 128, 128), want);
}

TEST(KdrvCard, TheProbeAsksTheCardAndReportsWhatItSays) {
    struct Row {
        const char* what;
        uint32_t channel;
        bool check_off;
        uint8_t status;
        std::vector<uint32_t> events;
    };
    const Row rows[] = {
        {"a card", 0x00, true, 1, {DONE}},
        {"a fresh card", 0x00, false, 1, {NEW_CARD}},
        {"no card", 0x10, true, 0x11, {NO_ANSWER}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Cards c;
        if (r.check_off) { ASSERT_TRUE(call(c.cpu, NEW_CARD_OFF)); }
        ASSERT_TRUE(c.request(PROBE, {r.channel}));
        EXPECT_EQ(c.ram[0x4C4C + (r.channel >> 4)], 0);
        ASSERT_TRUE(c.settle(r.channel >> 4, r.status)) << "status " << int(c.ram[0x4C4C + (r.channel >> 4)]);
        EXPECT_EQ(events_seen(c.ram), r.events);
    }
}

// The whole road: psxv-dev boots the bundled BIOS with a card file in port
// 1 and none in port 2; the program writes sector 0x123 through the
// kernel's card calls, waits for the events, reads it back, then writes on
// port 2.
TEST(KdrvCard, ASideLoadedProgramWritesAndReadsBackACardSector) {
    disc_test::ScratchDir out;
    const std::string card = (out.p / "card1.mcd").string(), log = (out.p / "log.bin").string();
    std::ofstream(card, std::ios::binary) << std::string(MEMCARD_BYTES, '\0');
    const std::string cmd = "timeout 60 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR
                            "/kdrv_card.exe' --bios bundled"
                            " --memcard1 '" +
        card + "' --frames 40 --ram-dump 0x80100000:20:" + log + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<uint8_t> bytes = disc_test::read_file(log);
    ASSERT_EQ(bytes.size(), 20u);
    uint32_t w[5];
    std::memcpy(w, bytes.data(), sizeof w);
    EXPECT_EQ(w[4], 0x600Du) << "the program did not get to its end";
    EXPECT_EQ(w[0], DONE) << "the write's event";
    EXPECT_EQ(w[1], DONE) << "the read's event";
    EXPECT_EQ(w[2], 1u) << "the read gave the written bytes";
    EXPECT_EQ(w[3], NO_ANSWER) << "port 2 has no card";
    std::vector<uint8_t> want(128);
    for (uint32_t i = 0; i < 128; i++) want[i] = pattern(i);
    EXPECT_EQ(file_bytes(card, 0x123 * 128, 128), want) << "the card file at the sector's offset";
    EXPECT_EQ(file_bytes(card, 0x124 * 128, 128), std::vector<uint8_t>(128, 0));
}

// ---- native against interpreted ------------------------------------------

// The registers a step dispatcher leaves (a0 = port, idx = 4 * port, v0 =
// the frame, v1 = 0x1F800000, a3 = 0; write steps in their 0x18-byte frame
// with the driver's return address), the port's transfer words, and SIO0
// selected with the port's bits. The fresh device answers 0xFF.
Setup step(uint32_t port, bool write, uint32_t frame, std::function<void(CPUState&, uint8_t*)> more = nullptr) {
    return [=](CPUState& c, uint8_t* r) {
        kernel_tables(r, 0xF0000011u, {DONE, FAILED, NEW_CARD, WRITE_REFUSED});
        c.gpr[4] = port;
        c.gpr[write ? 5 : 6] = 4 * port;
        c.gpr[2] = frame;
        c.gpr[3] = 0x1F800000u;
        c.gpr[7] = 0;
        if (write) {
            c.gpr[29] = STACK - 0x18;
            wr(r, STACK - 0x18 + 0x14, STOP);
        }
        wr(r, 0x4C08 + 4 * port, frame);
        wr(r, 0x4C10 + 4 * port, 0x10 * port + 3);
        wr(r, 0x4C20 + 4 * port, 0xFF);
        wr(r, 0x4C28 + 4 * port, 0x80000000u | BUF);
        wr(r, 0x4C58, port);
        r[0x4C4C + port] = write ? 4 : 2;
        psx_write_half(0x1F80104A, port ? 0x3003 : 0x1003);
        if (more) more(c, r);
    };
}
// The step dispatchers with step counter n (write steps run in the frame
// the write dispatcher pushes).
Setup counter(uint32_t n, bool write, std::function<void(CPUState&, uint8_t*)> more = nullptr) {
    return step(1, write, 0x3FF, [=](CPUState& c, uint8_t* r) {
        wr(r, 0x4C48, n);
        wr(r, 0x4C18 + 4, write ? 0x2F44 : 0x2B5C);
        c.gpr[29] = STACK;
        if (more) more(c, r);
    });
}
Setup check_off(Setup s) {
    return [=](CPUState& c, uint8_t* r) {
        s(c, r);
        wr(r, 0x4C44, 1);
    };
}

TEST(KdrvCardDiff, ReadStepsAgreeWithTheInterpreter) {
    bios_diff(0x2B5C,
              {{"step 1", counter(1, false)},
               {"step 13", counter(13, false)},
               {"step 0", counter(0, false)},
               {"step 14", counter(14, false)}},
              0);
    bios_diff(0x2BAC, {{"port 2, channel 0x13", step(1, false, 0x3FF)}, {"port 1", step(0, false, 0)}}, 0);
    bios_diff(0x2C18, {{"port 1", step(0, false, 0)}}, 0);
    bios_diff(0x2C4C, {{"new card", step(1, false, 5)}, {"check off", check_off(step(1, false, 5))}}, 0);
    for (uint32_t a : {0x2CF8u, 0x2D2Cu, 0x2D60u, 0x2D74u, 0x2D88u, 0x2DB8u, 0x2E28u, 0x2E74u})
        bios_diff(a, {{"frame 0x3FF", step(1, false, 0x3FF)}}, 0);
    bios_diff(0x2DCC, {{"echo differs", step(0, false, 0x3FF)}, {"echo 0xFF", step(0, false, 0xFF00)}}, 0);
    bios_diff(0x2ED0,
              {{"checksum and end byte", step(0, false, 0x3FF)},
               {"checksum differs", step(0, false, 0x3FF, [](CPUState&, uint8_t* r) { wr(r, 0x4C20, 0x12); })}},
              0);
}

// Every write step through the dispatcher, which pushes their frame: 0x2F9C,
// 0x3014, 0x3048, 0x30EC, 0x3120, 0x3168, 0x31BC, 0x31E4, 0x31F8, 0x3228.
TEST(KdrvCardDiff, WriteStepsAgreeWithTheInterpreter) {
    std::vector<BiosDiffCase> steps;
    for (uint32_t n = 0; n <= 11; n++) steps.push_back({"step", counter(n, true)});
    steps.push_back({"step 3, check off", check_off(counter(3, true))});
    steps.push_back({"step 1, port 1", counter(1, true, [](CPUState&, uint8_t* r) { wr(r, 0x4C58, 0); })});
    bios_diff(0x2F44, steps, 0);
}

TEST(KdrvCardDiff, ProbeAndStatusAgreeWithTheInterpreter) {
    std::vector<BiosDiffCase> probe;
    for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u})
        probe.push_back({"step", step(1, false, 0, [n](CPUState&, uint8_t* r) { wr(r, 0x4C48, n); })});
    probe.push_back(
        {"step 3, check off", check_off(step(0, false, 0, [](CPUState&, uint8_t* r) { wr(r, 0x4C48, 3); }))});
    probe.push_back({"step 4, switch on", step(0, false, 0, [](CPUState&, uint8_t* r) {
                         wr(r, 0x4C48, 4);
                         wr(r, 0x4BFC, 1);
                     })});
    bios_diff(0x330C, probe, 0);
    bios_diff(0x350C, {{"port 2", step(1, false, 0, [](CPUState& c, uint8_t* r) { c.gpr[4] = 1, r[0x4C4D] = 0x21; })}},
              0);
    bios_diff(0x3524, {{"idle", step(1, false, 0, [](CPUState& c, uint8_t* r) { c.gpr[4] = 1, r[0x4C4D] = 0x11; })}},
              0);
}

// The fast path from the exception entry: the TCB's saved registers lead
// back to STOP when the interrupt is served.
Setup block(uint8_t status, uint32_t count, uint32_t flag = 1, uint32_t imask = 0x80) {
    return [=](CPUState& c, uint8_t* r) {
        kernel_tables(r, 0xF0000011u, {});
        wr(r, bios_kernel::TCB0 + 0x84, STOP);
        wr(r, bios_kernel::TCB0 + 0x88, STOP);
        wr(r, bios_kernel::TCB0 + 0x0C, 0x11111111);
        wr(r, 0x4C40, flag);
        wr(r, 0x4C30, count);
        wr(r, 0x4C38, 0x80000000u | (BUF + count));
        wr(r, 0x4C34, 0x4C24);
        wr(r, 0x4C24, 0x5A);
        wr(r, 0x4C3C, 0x4C4D);
        r[0x4C4D] = status;
        psx_write_half(0x1F80104A, 0x3003);
        psx_write_word(0x1F801074, imask);
        psx_irq_raise(7, 0);
        c.gpr[31] = STOP;
    };
}

TEST(KdrvCardDiff, FastPathAndPollTailAgreeWithTheInterpreter) {
    bios_diff(0x3554,
              {{"not in a block", block(4, 0, 0)},
               {"IRQ7 masked", block(4, 0, 1, 0)},
               {"send", block(4, 3)},
               {"send the last", block(4, 0x7F)},
               {"receive", block(2, 3)},
               {"receive the last", block(2, 0x7E)},
               {"neither", block(1, 3)}},
              0);
    // The poll with card transfers on: the other port idle, or with a request.
    for (uint8_t other : {uint8_t(1), uint8_t(4)})
        bios_diff(0x3E6C,
                  {{"cards on",
                    [other](CPUState&, uint8_t* r) {
                        kernel_tables(r, 0xF0000011u, {DONE});
                        wr(r, 0xAEE4, 1);
                        wr(r, 0x4C58, 0);
                        r[0x4C4D] = other;
                        wr(r, 0x4C18 + 4, 0x2F44);
                        wr(r, 0x4C2C, 0x80000000u | BUF);
                    }}},
                  0);
    for (uint32_t a : {0x4278u, 0x435Cu, 0x43DCu})
        bios_diff(a,
                  {{"kernel tables",
                    [](CPUState& c, uint8_t* r) {
                        kernel_tables(r, 0xF0000011u, {});
                        c.gpr[4] = 1;
                    }}},
                  0);
}

}  // namespace
