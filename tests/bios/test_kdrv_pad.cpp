// The kernel's pad driver against the SIO0 device: the pad calls, the poll
// at every vertical blank and the buffers a game reads; and its routines
// native against interpreted.
#include "psx_sio.h"
#include "test_kdrv_util.h"

namespace {

using namespace kdrv;

constexpr uint32_t PAD1 = 0x7F00, PAD2 = 0x7F40;  // the game's two 34-byte buffers

struct Pads {
    CPUState cpu;
    uint8_t* ram = nullptr;
    Pads() {
        prepare(cpu, 0, [](CPUState&, uint8_t* r) {
            kernel_tables(r, 0xF0000011u, {});
            psx_write_word(0x1F801074, 0);
            psx_write_word(0x1F801070, 0);
            std::memset(r + PAD1, 0xAA, 0x80);
        }, false);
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
    bios_diff(0x40C4, {{"two buffers", pads([](CPUState& c, uint8_t*) {
                            c.gpr[4] = 0x80000000u | PAD1, c.gpr[5] = 34, c.gpr[6] = 0x80000000u | PAD2, c.gpr[7] = 34;
                        })},
                       {"no second buffer", pads([](CPUState& c, uint8_t*) {
                            c.gpr[4] = 0x80000000u | PAD1, c.gpr[5] = 34, c.gpr[6] = 0, c.gpr[7] = 0;
                        })}}, 0);
    bios_diff(0x3A4C, {{"a pad on port 1", pads([](CPUState& c, uint8_t*) { c.gpr[4] = 0; })},
                       {"nothing on port 2", pads([](CPUState& c, uint8_t*) { c.gpr[4] = 1; })},
                       {"bytes to send", pads([](CPUState& c, uint8_t* r) {
                            c.gpr[4] = 0;
                            wr(r, 0xAEC0, 0x80000000u | 0x7F80);
                            code(r, 0x7F80, {0x34120001});
                            wr(r, 0xAEEC, 1);
                        })}}, 0);
    bios_diff(0x3E6C, {{"both ports", pads([](CPUState&, uint8_t* r) { wr(r, 0xAEE8, 1); wr(r, 0xAEC8, 1); })},
                       {"off", pads()}}, 0);
    for (uint32_t a : {0x37C0u, 0x3748u}) bios_diff(a, {{"port 2", pads([](CPUState& c, uint8_t* r) { c.gpr[4] = 1; wr(r, 0xAEF0, 1); })}}, 0);
    bios_diff(0x371C, {{"vertical blank pending", pads([](CPUState&, uint8_t*) { psx_write_word(0x1F801074, 1); psx_irq_raise(0, 0); })}});
}

}  // namespace
