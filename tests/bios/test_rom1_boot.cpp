// ROM block 1: the boot up to the BIOS main routine, the exit routine and
// the CD driver's event set-up, tear-down and start-up, run natively with a
// fake kernel answering the calls they make.
#include <map>

#include "bios_diff.h"
#include "test_rom1_kernel.h"
#include "psx_cpu_context.h"

namespace {

using namespace bios_diff_detail;
using rom1_test::FakeKernel;

constexpr uint32_t KERNEL_ROM = 0x1E4D4, KERNEL_LO = 0x500, KERNEL_HI = 0x4BA0;
constexpr uint32_t DATA_HI = 0xB15C;

// The boot, from the reset vector: where the start routine and the main
// routine are first entered, what RAM and the registers hold then.
struct BootSeen {
    bool at_start = false, at_main = false;
    uint64_t start_cycles = 0;
    uint32_t start_sp = 0, start_fp = 0;
    std::vector<uint8_t> ram_at_main;
    uint64_t base = 0;
} g_boot;

int boot_hook(CPUState* c, uint32_t phys) {
    if (phys == 0x1FC0912Cu && !g_boot.at_start) {
        g_boot.at_start = true;
        g_boot.start_cycles = psx_get_cycle_count() - g_boot.base;
        g_boot.start_sp = c->gpr[29];
        g_boot.start_fp = c->gpr[30];
    }
    if (phys == 0x1FC00144u && !g_boot.at_main) {
        g_boot.at_main = true;
        g_boot.ram_at_main.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + DATA_HI);
        psx_scheduler_request_stop(PSX_STOP_REQUESTED);
    }
    return 0;
}

TEST(Rom1Boot, ResetReachesMainWithTheKernelCopiedTheDataAreaClearAndTheStackSet) {
    machine_reset();
    // Whatever RAM held before: the boot's copy and clear must overwrite it.
    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t a = 0; a < DATA_HI; a++) ram[a] = uint8_t(a * 7 + 3);
    CPUState cpu;
    psx_cpu_reset(&cpu);
    psx_cpu_publish(&cpu);
    g_boot = {};
    g_boot.base = psx_get_cycle_count();
    const uint64_t hits = g_dispatch_static_hits;
    psx_dispatch_set_bios_hle_hook(boot_hook);
    psx_scheduler_set_cycle_limit(g_boot.base + 20000000);
    psx_scheduler_run(&cpu);
    psx_scheduler_set_cycle_limit(0);
    psx_scheduler_clear_stop();
    psx_dispatch_set_bios_hle_hook(nullptr);

    ASSERT_TRUE(g_boot.at_start);
    ASSERT_TRUE(g_boot.at_main);
    EXPECT_GT(g_dispatch_static_hits - hits, 0u) << "the boot ran natively";
    static const std::vector<uint8_t> rom = read_file(PSXV_BIOS_IMAGE);
    const std::vector<uint8_t>& seen = g_boot.ram_at_main;
    EXPECT_TRUE(std::equal(seen.begin() + KERNEL_LO, seen.begin() + KERNEL_HI, rom.begin() + KERNEL_ROM))
        << "RAM 0x500-0x4BA0 is the image's kernel";
    size_t nonzero = 0;
    for (uint32_t a = KERNEL_HI; a < DATA_HI; a++) nonzero += seen[a] != 0;
    EXPECT_EQ(nonzero, 0u) << "the kernel data area is clear";
    EXPECT_EQ(seen[0x60], 2u);  // RAM size in MiB
    EXPECT_EQ(g_boot.start_sp, 0x801FFF00u);
    EXPECT_EQ(g_boot.start_fp, 0x801FFF00u);
    // The blocks up to the start routine: reset 150, the boot's first block
    // 315, the cache flush (its set-up 50, 32 passes of 50 over the lines,
    // 30 to restore), 135, 37 per kernel word, 30, 20 per data word, 50. ROM
    // and RAM accesses add nothing of their own.
    const uint64_t want = 150 + 315 + (50 + 32 * 50 + 30) + 135 + 4520ull * 37 + 30 + 6511ull * 20 + 50;
    EXPECT_EQ(g_boot.start_cycles, want);
}

// ---- the exit routine

struct ExitSeen {
    std::vector<std::pair<uint32_t, uint32_t>> calls;  // (routine, a0)
    uint32_t recount_at = 0, recount_to = 0;
} g_exit;

int exit_hook(CPUState* c, uint32_t phys) {
    if (phys == 0x1FC09108u) {
        g_exit.calls.push_back({phys, c->gpr[4]});
        psx_scheduler_request_stop(PSX_STOP_REQUESTED);  // the final halt never returns
        return 1;
    }
    if (phys >= 0x10000u && phys < 0x10100u) {
        g_exit.calls.push_back({phys, c->gpr[4]});
        if (phys == g_exit.recount_at) memory_get_ram_ptr()[0xB154] = uint8_t(g_exit.recount_to);
        return 1;
    }
    return 0;
}

TEST(Rom1Exit, HandlersRunInRegistrationOrderWithTheCountReadBeforeEveryCall) {
    struct Case {
        const char* what;
        uint8_t count;
        uint32_t recount_at, recount_to;
        std::vector<std::pair<uint32_t, uint32_t>> want;
    } cases[] = {
        {"no handler", 0, 0, 0, {{0x1FC09108u, 0x77}}},
        {"two handlers", 2, 0, 0, {{0x10000u, 0xA0A0}, {0x10010u, 0xB1B1}, {0x1FC09108u, 0x77}}},
        {"the first handler lowers the count", 3, 0x10000u, 1, {{0x10000u, 0xA0A0}, {0x1FC09108u, 0x77}}},
        {"the second raises it",
         2,
         0x10010u,
         3,
         {{0x10000u, 0xA0A0}, {0x10010u, 0xB1B1}, {0x10020u, 0xC2C2}, {0x1FC09108u, 0x77}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPUState cpu;
        prepare(cpu, 0, [&](CPUState& cc, uint8_t* ram) {
            auto w32 = [&](uint32_t a, uint32_t v) { std::memcpy(ram + a, &v, 4); };
            for (uint32_t i = 0; i < 3; i++) {
                w32(0xB0D4 + 4 * i, 0x10000u + 0x10 * i);
                w32(0xB054 + 4 * i, (0xA0A0u + 0x1111u * i));
            }
            ram[0xB154] = c.count;
            cc.gpr[4] = 0x77;
        });
        g_exit = {};
        g_exit.recount_at = c.recount_at;
        g_exit.recount_to = c.recount_to;
        psx_dispatch_set_bios_hle_hook(exit_hook);
        psx_scheduler_set_cycle_limit(psx_get_cycle_count() + RUN_CYCLES);
        psx_dispatch_call(&cpu, 0xBFC00084u, STOP);
        psx_scheduler_set_cycle_limit(0);
        psx_scheduler_clear_stop();
        psx_dispatch_set_bios_hle_hook(nullptr);
        EXPECT_EQ(g_exit.calls, c.want);
    }
}

// ---- the CD driver's events

struct CdRun : ::testing::Test {
    CPUState cpu{};
    FakeKernel k;
    void SetUp() override {
        prepare(cpu, 0, nullptr);
        k.install();
    }
    void TearDown() override { k.remove(); }
    // Runs pc natively until it returns to STOP or the fake stops it.
    void run(uint32_t pc) {
        psx_scheduler_set_cycle_limit(psx_get_cycle_count() + RUN_CYCLES);
        psx_dispatch_call(&cpu, pc, STOP);
        psx_scheduler_set_cycle_limit(0);
        psx_scheduler_clear_stop();
    }
    uint32_t word(uint32_t a) { return psx_read_word(a); }
};

constexpr uint32_t CD_CLASS = 0xF0000003u;
// The handle words from 0x4BE4 downward, in the order the events open.
const std::vector<std::pair<uint32_t, uint32_t>> CD_WORDS = {
    {0x4BE4, 0x10}, {0x4BE0, 0x20}, {0x4BDC, 0x40}, {0x4BD8, 0x80}, {0x4BD4, 0x8000}};

TEST_F(CdRun, SetUpOpensTheFiveEventsInOrderEnablesThemAndEmptiesTheName) {
    psx_write_byte(0x5E38, 'X');
    cpu.gpr[4] = 0x11;  // the caller's a0-a3 reach A0:A2 as they are
    cpu.gpr[7] = 0x44;
    cpu.cop0[PSX_COP0_SR] &= ~1u;
    run(0xBFC02E70u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(psx_read_byte(0x5E38), 0u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 1u, 1u) << "interrupts on";
    ASSERT_GE(k.log.size(), 11u);
    EXPECT_EQ(k.log[0].a0, 0x11u);
    EXPECT_EQ(k.log[0].a3, 0x44u);
    EXPECT_EQ(k.log[0].fn, 0xA2u);
    std::vector<uint32_t> opened_specs, enabled;
    for (const auto& c : k.log) {
        if (c.vec == 0xB0 && c.fn == 0x08) {
            EXPECT_EQ(c.a0, CD_CLASS);
            EXPECT_EQ(c.a2, 0x2000u);
            EXPECT_EQ(c.a3, 0u);
            opened_specs.push_back(c.a1);
        }
        if (c.vec == 0xB0 && c.fn == 0x0C) enabled.push_back(c.a0);
    }
    std::vector<uint32_t> want_specs, want_handles;
    for (const auto& w : CD_WORDS) {
        want_specs.push_back(w.second);
        want_handles.push_back(word(w.first));
        EXPECT_EQ(k.events[word(w.first)].kind, w.second) << std::hex << w.first;
    }
    EXPECT_EQ(opened_specs, want_specs);
    EXPECT_EQ(enabled, want_handles);
    // A second set-up opens five more and overwrites the words; the first stay open.
    const uint32_t first_20 = word(0x4BE0);
    run(0xBFC02E70u);
    EXPECT_EQ(k.open_count(), 10u);
    EXPECT_NE(word(0x4BE0), first_20);
    EXPECT_TRUE(k.events[first_20].open);
}

TEST_F(CdRun, TheEventTheKernelDeliversWhenAReadEndsIsTheOneTheReadWaitsOn) {
    run(0xBFC02E70u);
    // The read's closing Pause completes with kind 0x20; the sector read and
    // the request wait test the word 0x4BE0 for success, 0x4BD4 for an error
    // and (the read) 0x4BD8 for data end.
    k.deliver(CD_CLASS, 0x20);
    EXPECT_TRUE(k.test(word(0x4BE0)));
    EXPECT_FALSE(k.test(word(0x4BD4)));
    EXPECT_FALSE(k.test(word(0x4BD8)));
    k.deliver(CD_CLASS, 0x40);  // a sector left to guest code wakes no success wait
    EXPECT_FALSE(k.test(word(0x4BE0)));
    k.deliver(CD_CLASS, 0x8000);
    EXPECT_TRUE(k.test(word(0x4BD4)));
    k.deliver(CD_CLASS, 0x80);
    EXPECT_TRUE(k.test(word(0x4BD8)));
}

TEST_F(CdRun, TearDownClosesInOpeningOrderAndLeavesInterruptsOffForTheLastCall) {
    run(0xBFC02E70u);
    k.log.clear();
    cpu.gpr[29] = STACK;
    cpu.gpr[31] = STOP;
    k.answer[{0xA0, 0xA3}] = {0x5A};
    run(0xBFC02DECu);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[2], 0x5Au) << "A0:A3's result is the tear-down's";
    EXPECT_EQ(cpu.gpr[29], STACK);
    std::vector<uint32_t> closed, want;
    for (const auto& w : CD_WORDS) want.push_back(word(w.first));
    for (const auto& c : k.log)
        if (c.vec == 0xB0 && c.fn == 0x09) closed.push_back(c.a0);
    EXPECT_EQ(closed, want);
    ASSERT_FALSE(k.log.empty());
    EXPECT_EQ(k.log.back().vec, 0xA0u);
    EXPECT_EQ(k.log.back().fn, 0xA3u);
    EXPECT_EQ(k.log.back().a0, word(0x4BD4));
    EXPECT_EQ(k.log.back().sr & 1u, 0u) << "interrupts off for A0:A3";
    EXPECT_EQ(k.open_count(), 0u);
}

TEST_F(CdRun, StartUpPollsTheDriverUntilItAnswersThenWaitsBeforeTheVolumeCheck) {
    k.answer[{0xA0, 0x95}] = {0, 0, 1};
    k.stop_at = 0x1FC03404u;
    run(0xBFC02FB8u);
    EXPECT_TRUE(k.stopped);
    size_t polls = 0;
    uint64_t last_poll = 0;
    for (const auto& c : k.log)
        if (c.vec == 0xA0 && c.fn == 0x95) {
            polls++;
            last_poll = c.cycles;
        }
    EXPECT_EQ(polls, 3u);
    EXPECT_EQ(k.open_count(), 5u) << "the event set-up ran first";
    // After the last poll: the test of its result (10), the loop start (5),
    // 49999 turns of 15, the frame's release (24).
    EXPECT_EQ(k.stop_cycles - last_poll, 10u + 5u + 49999u * 15u + 24u);
    EXPECT_EQ(cpu.gpr[29], STACK) << "the frame is released before the jump";
}

TEST_F(CdRun, CardDeviceInstallHandsItsRecordToTheKernelAndReturnsItsResult) {
    k.answer[{0xB0, 0x47}] = {0x1234};
    run(0xBFC02DD8u);
    ASSERT_EQ(k.log.size(), 1u);
    EXPECT_EQ(k.log[0].a0, 0xBFC09FD0u);
    EXPECT_EQ(cpu.gpr[2], 0x1234u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST(Rom1Layout, ExitAndCdRoutinesHaveTheirBlocksResumePointsAndCharges) {
    using rom1_test::expect_layout;
    expect_layout({0x1FC00084,
                   {0xBFC00084, 0xBFC000B8, 0xBFC000CC, 0xBFC000E4, 0xBFC000E8, 0xBFC000F0, 0xBFC000FC, 0xBFC00118,
                    0xBFC00120, 0xBFC00134, 0xBFC0013C},
                   {65, 27, 30, 5, 10, 17, 39, 10, 27, 10, 10}});
    expect_layout({0x1FC02DD8, {0xBFC02DD8}, {}});
    expect_layout({0x1FC02DEC, {0xBFC02DEC, 0xBFC02E18, 0xBFC02E28, 0xBFC02E38, 0xBFC02E48, 0xBFC02E58}, {}});
    expect_layout({0x1FC02E70,
                   {0xBFC02E70, 0xBFC02EA0, 0xBFC02EC0, 0xBFC02EE0, 0xBFC02F00, 0xBFC02F20, 0xBFC02F40, 0xBFC02F54,
                    0xBFC02F60, 0xBFC02F6C, 0xBFC02F78, 0xBFC02F84},
                   {}});
    expect_layout(
        {0x1FC02FB8, {0xBFC02FB8, 0xBFC02FCC, 0xBFC02FD0, 0xBFC02FD8, 0xBFC02FE0, 0xBFC02FE4, 0xBFC02FF0}, {}});
}

TEST(Rom1Diff, BootExitAndCdRoutinesAgreeWithTheInterpreter) {
    auto with_handlers = [](CPUState& c, uint8_t* ram) {
        const uint32_t h = 0x03E00008u;  // jr ra
        std::memcpy(ram + 0x10000, &h, 4);
        std::memset(ram + 0x10004, 0, 4);
        const uint32_t f = 0x80010000u;
        std::memcpy(ram + 0xB0D4, &f, 4);
        std::memcpy(ram + 0xB0D8, &f, 4);
        ram[0xB154] = 2;
        c.gpr[4] = 5;
    };
    bios_diff(0x1FC00084, {{"two exit handlers", with_handlers}});
    bios_diff(0x1FC02DD8);
    bios_diff(0x1FC02DEC, {{"after a set-up", nullptr}});
    bios_diff(0x1FC02E70, {{"from the shell", nullptr}});
    // The CD start-up (0x1FC02FB8) waits for the drive's answer through the
    // kernel's driver with interrupts on, which the interpreted run of the
    // harness never delivers; every boot test runs it natively.
}

}  // namespace
