// An interrupt at every block end of a translated routine: the kernel takes
// each one (exception entry, the counter entries of the handler queue, the
// return) and the routine goes on at its resume point with every register as
// it was, so the run ends exactly as a run without interrupts does.
#include <algorithm>
#include <random>
#include <vector>

#include "test_kernel_tables.h"

namespace {

using namespace bios_diff_detail;
using namespace kernel_test;

constexpr uint32_t MEMCPY = 0xBFC085D8;  // a byte loop: two blocks per byte
constexpr uint32_t SRC = 0x100000, DST = 0x180000;
constexpr uint32_t RCNT0 = 1u << 4, RCNT1 = 1u << 5;
constexpr uint32_t TIMER1 = 0x1F801110;

// What the block-end hook does: root counter 0 raised at every block end of
// the interrupted code (no handler running). It also notes how deep the
// handlers go and how often a check runs at the end of a returning handler
// (an interrupt pending there).
struct Raise {
    bool on = false;
    int deepest = 0;
    uint64_t at_return = 0;
};
Raise s_raise;
void raise_at_check(CPUState* cpu) {
    const int nest = psx_dispatch_exception_nesting();
    s_raise.deepest = std::max(s_raise.deepest, nest);
    // Interrupts on again inside a handler: its return, after the rfe.
    if (nest > 0 && (cpu->cop0[PSX_COP0_SR] & 1) && (i_stat & i_mask)) s_raise.at_return++;
    if (s_raise.on && nest == 0) i_stat |= RCNT0;
}

struct Result {
    CPUState cpu{};
    std::vector<uint8_t> dst;
    uint64_t interrupts = 0, at_return = 0;
    int deepest = 0;
    bool returned = false;
};

// inner_period: root counter 1 also interrupts every that many cycles (0:
// not at all), so now and then while a handler runs.
Result copy(uint32_t bytes, bool interrupts, uint32_t inner_period) {
    CPUState cpu;
    prepare(cpu, 0, nullptr, false);
    uint8_t* ram = memory_get_ram_ptr();
    kernel_tables(ram);
    for (uint32_t k = 0; k < 4; k++) {
        wr(ram, 0x64FC + 4 * k, 1);  // each counter's acknowledge is on
        link(ram, 0, 0x45EC + 0x10 * k);
    }
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < bytes; i++) ram[SRC + i] = uint8_t(rng());
    std::memset(ram + DST, 0, bytes);
    for (int r = 1; r < 32; r++) cpu.gpr[r] = rng();
    cpu.hi = rng();
    cpu.lo = rng();
    cpu.gpr[4] = 0x80000000u | DST;
    cpu.gpr[5] = 0x80000000u | SRC;
    cpu.gpr[6] = bytes;
    cpu.gpr[29] = STACK;
    cpu.gpr[31] = STOP;
    // Nothing the boot left enabled (the CD-ROM driver's line) takes part.
    i_stat = 0;
    i_mask = 0;
    if (interrupts) {
        i_mask = RCNT0 | RCNT1;
        cpu.cop0[PSX_COP0_SR] = (cpu.cop0[PSX_COP0_SR] & ~0xFF00u) | 0x401;  // IM2, IEc
        if (inner_period) {
            psx_write_word(TIMER1 + 8, inner_period);
            psx_write_word(TIMER1 + 4, 0x58);  // reset at target, interrupt at target, repeat
        }
    }
    s_raise = {interrupts, 0, 0};
    rec().at_check = raise_at_check;
    const uint64_t delivered = g_irq_deliver_count;
    psx_scheduler_set_cycle_limit(psx_get_cycle_count() + (uint64_t(1) << 34));
    psx_dispatch_call(&cpu, MEMCPY, STOP);
    psx_scheduler_set_cycle_limit(0);
    rec().at_check = nullptr;
    Result out;
    out.returned = !psx_scheduler_stop_requested() && cpu.pc == 0;
    psx_scheduler_clear_stop();
    out.interrupts = g_irq_deliver_count - delivered;
    out.deepest = s_raise.deepest;
    out.at_return = s_raise.at_return;
    out.cpu = cpu;
    out.dst.assign(ram + DST, ram + DST + bytes);
    i_mask = 0;
    i_stat = 0;
    psx_write_word(TIMER1 + 4, 0);
    park_cpu();
    return out;
}

void expect_same_end(const Result& busy, const Result& quiet) {
    ASSERT_TRUE(quiet.returned);
    ASSERT_TRUE(busy.returned);
    EXPECT_EQ(quiet.interrupts, 0u);
    // k0 and k1 belong to the exception handler.
    for (int r = 1; r < 32; r++)
        if (r != 26 && r != 27) { EXPECT_EQ(busy.cpu.gpr[r], quiet.cpu.gpr[r]) << "register " << r; }
    EXPECT_EQ(busy.cpu.hi, quiet.cpu.hi);
    EXPECT_EQ(busy.cpu.lo, quiet.cpu.lo);
    EXPECT_EQ(busy.cpu.cop0[PSX_COP0_SR] & 1, 1u) << "interrupts still on";
    EXPECT_TRUE(busy.dst == quiet.dst) << "the copy is whole";
    EXPECT_EQ(0, std::memcmp(busy.dst.data(), memory_get_ram_ptr() + SRC, busy.dst.size()));
}

TEST(KernelResume, ARoutineInterruptedAtEveryBlockEndEndsAsOneNeverInterrupted) {
    constexpr uint32_t BYTES = 500000;  // 10^6 loop blocks
    const Result quiet = copy(BYTES, false, 0);
    const Result busy = copy(BYTES, true, 0);
    expect_same_end(busy, quiet);
    EXPECT_GE(busy.interrupts, uint64_t(2 * BYTES)) << "an interrupt at every block end";
    EXPECT_EQ(busy.at_return, 0u) << "nothing was pending when a handler returned";
    EXPECT_EQ(busy.deepest, 1);
}

// An interrupt raised while the handler runs is pending when it returns:
// it is taken right after the return, never inside the returning handler,
// so the handlers do not nest however often that happens.
TEST(KernelResume, AnInterruptRaisedDuringTheHandlerIsTakenAfterItsReturn) {
    constexpr uint32_t BYTES = 20000;
    const Result quiet = copy(BYTES, false, 0);
    const Result busy = copy(BYTES, true, 3001);
    expect_same_end(busy, quiet);
    EXPECT_GT(busy.at_return, 100u) << "counter 1 often became pending during a handler";
    EXPECT_GE(busy.interrupts, uint64_t(2 * BYTES) + busy.at_return);
    EXPECT_EQ(busy.deepest, 1);
}

}  // namespace
