// The card transfer's step driver: what it does with each result of the
// port's step routine, and native against interpreted.
#include "test_kdrv_util.h"

namespace {

using namespace kdrv;

constexpr uint32_t STEP = 0x7E80;  // a step routine answering STEP_RESULT

// Values for one run of the driver. The result becomes the low 16 bits of an instruction, so it
// has to stay small: 7 gives 0x24020007, while a wider value would change the opcode bits.
struct Step {
    uint32_t port, result, quiet, delay;
};

Setup step_world(Step s) {
    return [=](CPUState&, uint8_t* r) {
        kernel_tables(r, 0xF0000011u, {4, 0x8000});
        code(r, STEP, {0x03E00008, 0x24020000 | s.result});  // jr ra; addiu v0, zero, result
        wr(r, 0x4C18 + 4 * s.port, 0x80000000u | STEP);
        wr(r, 0x4C58, s.port);
        wr(r, 0x4C50, s.quiet);
        wr(r, 0x4C04, s.delay);
        // The count starts at 5 so that both outcomes show: a step that goes on leaves 6, one that
        // ends the transfer leaves 0.
        wr(r, 0x4C48, 5);
        wr(r, 0x4C5C, 1);
        // Both ports start with status 4, which lets the quiet rows prove that the status byte was
        // not written.
        r[0x4C4C] = r[0x4C4D] = 4;
        link(r, 1, 0xAEB0);
        // Only bit 0 is enabled beforehand, so a set bit 7 afterwards must come from the driver.
        psx_write_word(0x1F801074, 0x01);
    };
}

TEST(KdrvSio, TheStepsResultEndsOrContinuesTheTransfer) {
    struct Row {
        const char* what;
        Step s;
        uint32_t count, imask7, transfer, quiet_after;
        uint8_t status;
        std::vector<uint32_t> events;
    };
    // Result 0 continues, 1 is done, and 2 and 7 both count as failed. A quiet end logs no event
    // and keeps status 4, but the quiet word itself survives only success: 1 after done, 0 after
    // failed.
    const Row rows[] = {
        {"step goes on", {1, 0, 0, 3}, 6, 0x80, 1, 0, 4, {}}, {"done", {1, 1, 0, 0}, 0, 0, 0, 0, 1, {4}},
        {"done, quietly", {0, 1, 1, 0}, 0, 0, 0, 1, 4, {}},   {"failed", {0, 2, 0, 0}, 0, 0, 0, 0, 0x21, {0x8000}},
        {"failed, quietly", {1, 7, 1, 0}, 0, 0, 0, 0, 4, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CPUState cpu;
        prepare(cpu, 0, step_world(r.s), false);
        uint8_t* ram = memory_get_ram_ptr();
        ASSERT_TRUE(call(cpu, 0x3834));
        EXPECT_EQ(cpu.gpr[29], STACK);
        EXPECT_EQ(rd(ram, 0x4C60), r.s.port ? 0x2000u : 0u);
        EXPECT_EQ(rd(ram, 0x4C48), r.count);
        EXPECT_EQ(psx_read_word(0x1F801074) & 0x80, r.imask7);
        EXPECT_EQ(rd(ram, 0x4C5C), r.transfer);
        EXPECT_EQ(rd(ram, 0x4C50), r.quiet_after);
        EXPECT_EQ(ram[0x4C4C + r.s.port], r.status);
        EXPECT_EQ(events_seen(ram), r.events);
        EXPECT_EQ(rd(ram, QSLOTS + 8), r.s.result ? 0u : 0xAEB0u)
            << "the driver's entry leaves queue slot 1 at the end";
        if (r.s.result == 1 && !r.s.quiet) EXPECT_EQ(rd(ram, 0x4C54), r.s.port);
    }
}

TEST(KdrvSioDiff, StepDriverAgreesWithTheInterpreter) {
    bios_diff(0x3834,
              {{"goes on, port 1, delay 3", step_world({1, 0, 0, 3})},
               {"done", step_world({1, 1, 0, 0})},
               {"done, quietly", step_world({0, 1, 1, 0})},
               {"failed", step_world({0, 2, 0, 0})},
               {"failed, quietly", step_world({1, 7, 1, 0})}},
              0);
}

}  // namespace
