// The kernel's pad driver against the SIO0 device: the pad calls, the poll
// at every vertical blank and the buffers a game reads; and its routines
// native against interpreted.
#include "../disc/disc_test_util.h"
#include "psx_sio.h"
#include "test_kdrv_util.h"

namespace {

using namespace kdrv;

constexpr uint32_t PAD1 = 0x7F00, PAD2 = 0x7F40;  // the game's two 34-byte buffers

struct Pads {
    CPUState cpu;
    uint8_t* ram = nullptr;
    Pads() {
        prepare(
            cpu, 0,
            [](CPUState&, uint8_t* r) {
                kernel_tables(r, 0xF0000011u, {});
                psx_write_word(0x1F801074, 0);
                psx_write_word(0x1F801070, 0);
                std::memset(r + PAD1, 0xAA, 0x80);
            },
            false);
        ram = memory_get_ram_ptr();
        sio_connect_pad(0);
    }
    // B0:12 and B0:13 as a game makes them.
    void start() {
        ASSERT_TRUE(call(cpu, 0x40C4, {0x80000000u | PAD1, 34, 0x80000000u | PAD2, 34}));
        EXPECT_EQ(cpu.gpr[2], 1u);
        ASSERT_TRUE(call(cpu, 0x41B8));
    }
    // The guest runs, interrupts on, until port 1's buffer holds a complete
    // digital pad reply with these buttons; false when two frames pass first.
    bool reply(uint16_t buttons) {
        ram[PAD1 + 1] = 0xEE;  // the reply of an earlier poll does not count
        return wait_for(cpu, PAD1, 0x4100u | uint32_t(buttons) << 16, 2 * 565000);
    }
};

TEST(KdrvPad, InitClearsAndRegistersTheBuffersAndBuildsThePollsEntry) {
    Pads p;
    ASSERT_TRUE(call(p.cpu, 0x40C4, {0x80000000u | PAD1, 34, 0x80000000u | PAD2, 0}));
    EXPECT_EQ(p.cpu.gpr[2], 1u);
    for (uint32_t i = 0; i < 34; i++) ASSERT_EQ(p.ram[PAD1 + i], 0) << i;
    EXPECT_EQ(p.ram[PAD1 + 34], 0xAA) << "nothing past the length";
    EXPECT_EQ(rd(p.ram, 0xAEDC), 0x80000000u | PAD1);
    EXPECT_EQ(rd(p.ram, 0xAEE0), 0x80000000u | PAD2);
    EXPECT_EQ(rd(p.ram, 0xAEC0), 0u);
    EXPECT_EQ(rd(p.ram, 0xAEC4), 0u);
    EXPECT_EQ(rd(p.ram, 0xAECC + 4), 0x3E6Cu);
    EXPECT_EQ(rd(p.ram, 0xAECC + 8), 0x371Cu);
    EXPECT_EQ(rd(p.ram, 0xAEE8), 1u);
    EXPECT_EQ(rd(p.ram, 0x4C64), 0u);
}

TEST(KdrvPad, TheBuffersShowTheButtonsAfterTheNextVerticalBlank) {
    Pads p;
    sio_set_pad_state(0xFFFF);
    p.start();
    EXPECT_EQ(psx_read_word(0x1F801074) & 1, 1u) << "the vertical blank unmasked";
    EXPECT_EQ(rd(p.ram, QSLOTS + 2 * 8), 0xAECCu) << "the poll heads queue slot 2";
    ASSERT_TRUE(p.reply(0xFFFF)) << "no reply within two frames";
    ASSERT_TRUE(p.reply(0xFFFF));
    EXPECT_EQ(p.ram[PAD2], 0xFF) << "no pad in port 2: the exchange gave up";
    // A press shows from the next poll on, a release likewise.
    for (uint16_t buttons : {uint16_t(0xFFFF & ~0x0008), uint16_t(0xFFFF & ~0x4010), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(buttons);
        sio_set_pad_state(buttons);
        EXPECT_TRUE(p.reply(buttons));
    }
    // Stopped, the poll leaves the queue.
    ASSERT_TRUE(call(p.cpu, 0x4234));
    EXPECT_EQ(rd(p.ram, QSLOTS + 2 * 8), 0u);
}

// The service by mode (B0:15) fills the caller's word at every poll:
// port 1's buttons in the low half (bytes swapped), port 2's in the high.
TEST(KdrvPad, TheServiceByModeKeepsTheResultWordUpToDate) {
    Pads p;
    sio_set_pad_state(0xFFF7);
    ASSERT_TRUE(call(p.cpu, 0x44C8, {0x20000001u, 0x80007FF0u}));
    EXPECT_EQ(p.cpu.gpr[2], 2u);
    EXPECT_EQ(rd(p.ram, 0x4C64), 0x80007FF0u);
    EXPECT_EQ(rd(p.ram, 0xAEDC), 0xAF1Cu);
    EXPECT_EQ(rd(p.ram, QSLOTS + 2 * 8), 0xAECCu);
    EXPECT_TRUE(wait_for(p.cpu, 0x7FF0, 0xFFFFF7FFu, 2 * 565000)) << std::hex << rd(p.ram, 0x7FF0);
    for (uint32_t mode : {0x10000001u, 0x20000002u, 0u}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(call(p.cpu, 0x44C8, {mode, 0x80007FE0u}));
        EXPECT_EQ(p.cpu.gpr[2], 0u);
        EXPECT_EQ(rd(p.ram, 0x4C64), 0x80007FF0u) << "nothing changes";
    }
}

TEST(KdrvPad, ConversionByReplyType) {
    struct Row {
        uint8_t status, type, b5, b6;
        uint16_t want;
    };
    // Button bytes 0x12, 0x34: S = 0x1234.
    const Row rows[] = {
        {0xFF, 0x41, 0, 0, 0xAAAA}, {0, 0x73, 0, 0, 0xAAAA},   {0, 0x41, 0x80, 0x80, 0x1234}, {0, 0x23, 16, 16, 0x17F7},
        {0, 0x23, 17, 16, 0x17B7},  {0, 0x23, 16, 17, 0x1777}, {0, 0x23, 0xFF, 0xFF, 0x1737},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.type) << " " << int(r.b5) << " " << int(r.b6));
        Pads p;
        const uint8_t reply[] = {r.status, r.type, 0x12, 0x34, 0, r.b5, r.b6};
        std::memcpy(p.ram + PAD2, reply, sizeof reply);
        p.ram[0x7FF0] = 0xAA, p.ram[0x7FF1] = 0xAA;
        ASSERT_TRUE(call(p.cpu, 0x4428, {0x80007FF0u, 0x80000000u | PAD2}));
        EXPECT_EQ(p.ram[0x7FF0] | p.ram[0x7FF1] << 8, r.want);
    }
}

// The whole road: psxv-dev boots the bundled BIOS, side-loads a program that
// starts the pads through B0:12 and B0:13 and logs port 1 after each poll,
// while the --pad script presses and releases a button.
TEST(KdrvPad, ASideLoadedProgramSeesThePadScriptsButtons) {
    disc_test::ScratchDir out;
    const std::string log = (out.p / "log.bin").string(), sys = (out.p / "sys.bin").string();
    const std::string cmd = "timeout 60 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR
                            "/kdrv_pad.exe' --bios bundled"
                            " --pad 0:FFFF,6:FFF7,10:FFFF --frames 40 --ram-dump 0x80100100:32:" +
        log + " --ram-dump 0x80000108:4:" + sys + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<uint8_t> proc = disc_test::read_file(sys);
    ASSERT_EQ(proc.size(), 4u);
    if (proc[0] == 0 && proc[1] == 0 && proc[2] == 0 && proc[3] == 0)
        GTEST_SKIP() << "the BIOS start-up builds no process table yet, so no interrupt reaches the poll";
    const std::vector<uint8_t> bytes = disc_test::read_file(log);
    ASSERT_EQ(bytes.size(), 32u);
    std::vector<uint16_t> seen;
    for (size_t i = 0; i < 32; i += 2) {
        const uint16_t b = uint16_t(bytes[i] | bytes[i + 1] << 8);
        if (seen.empty() || seen.back() != b) seen.push_back(b);
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{0xFFFF, 0xFFF7, 0xFFFF}));
}

// ---- native against interpreted ------------------------------------------

Setup pads(std::function<void(CPUState&, uint8_t*)> more = nullptr) {
    return [=](CPUState& c, uint8_t* r) {
        kernel_tables(r, 0xF0000011u, {});
        sio_connect_pad(0);
        sio_set_pad_state(0xFFF7);
        wr(r, 0xAEDC, 0x80000000u | PAD1);
        wr(r, 0xAEE0, 0x80000000u | PAD2);
        if (more) more(c, r);
    };
}

TEST(KdrvPadDiff, RoutinesAgreeWithTheInterpreter) {
    bios_diff(0x40C4,
              {{"two buffers", pads([](CPUState& c, uint8_t*) {
                    c.gpr[4] = 0x80000000u | PAD1, c.gpr[5] = 34, c.gpr[6] = 0x80000000u | PAD2, c.gpr[7] = 34;
                })},
               {"no second buffer", pads([](CPUState& c, uint8_t*) {
                    c.gpr[4] = 0x80000000u | PAD1, c.gpr[5] = 34, c.gpr[6] = 0, c.gpr[7] = 0;
                })}},
              0);
    bios_diff(0x3A4C,
              {{"a pad on port 1", pads([](CPUState& c, uint8_t*) { c.gpr[4] = 0; })},
               {"nothing on port 2", pads([](CPUState& c, uint8_t*) { c.gpr[4] = 1; })},
               {"bytes to send", pads([](CPUState& c, uint8_t* r) {
                    c.gpr[4] = 0;
                    wr(r, 0xAEC0, 0x80000000u | 0x7F80);
                    code(r, 0x7F80, {0x34120001});
                    wr(r, 0xAEEC, 1);
                })}},
              0);
    bios_diff(0x3E6C,
              {{"both ports", pads([](CPUState&, uint8_t* r) {
                    wr(r, 0xAEE8, 1);
                    wr(r, 0xAEC8, 1);
                })},
               {"off", pads()}},
              0);
    for (uint32_t a : {0x37C0u, 0x3748u})
        bios_diff(a, {{"port 2", pads([](CPUState& c, uint8_t* r) {
                           c.gpr[4] = 1;
                           wr(r, 0xAEF0, 1);
                       })}},
                  0);
    bios_diff(0x45A4, {{"converted", pads([](CPUState&, uint8_t* r) {
                            wr(r, 0x4C64, 0x80007FF0u);
                            code(r, 0xAF1C, {0x34124100});
                            code(r, 0xAEF8, {0x00002300, 0x00110000});
                        })}},
              0);
    bios_diff(0x44C8,
              {{"mode 0x20000000", pads([](CPUState& c, uint8_t*) {
                    c.gpr[4] = 0x20000000;
                    c.gpr[5] = 0x80007FF0u;
                })},
               {"another mode", pads([](CPUState& c, uint8_t*) { c.gpr[4] = 5; })}},
              0);
    bios_diff(0x371C, {{"vertical blank pending", pads([](CPUState&, uint8_t*) {
                            psx_write_word(0x1F801074, 1);
                            psx_irq_raise(0, 0);
                        })}});
}

}  // namespace
