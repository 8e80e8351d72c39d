// The machine side of a render pass: the checkpoint and its exact rollback
// (checked by the state hash and byte for byte), where guest stores and
// device reads go while a pass runs, and the fault count that switches
// passes off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/gl_pass.h"
#include "psx_dma.h"
#include "psx_render_pass.h"
#include "psx_gpu.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_overlay_abi.h"
#include "psx_timers.h"

namespace {

void machine_up(void) {
    memory_init();
    gpu_init();
    dma_init();
    timers_init();
    interrupts_init();
}

TEST(RenderPassCheckpoint, RollbackRestoresEveryPartTheHashCovers) {
    machine_up();
    uint8_t* ram = memory_get_ram_ptr();
    const uint32_t n = memory_get_ram_bytes();
    for (uint32_t i = 0; i < n; i++) ram[i] = uint8_t(i * 131 + (i >> 9));
    CPUState cpu{};
    for (int r = 0; r < 32; r++) cpu.gpr[r] = 0x1000u * r + 7;
    cpu.cop0[12] = 0x401;
    i_mask = 0x5;
    const std::vector<uint8_t> before(ram, ram + n);
    ASSERT_EQ(render_pass_checkpoint_save(&cpu, 0), 1);
    const uint64_t h0 = render_pass_state_hash(&cpu);  // the reference, taken as a pass does
    EXPECT_EQ(render_pass_state_hash(&cpu), h0);
    // What a span may do: stores into RAM and the scratchpad, registers,
    // an interrupt raised, GPU commands, a counter set.
    struct Change {
        const char* what;
        void (*apply)(CPUState&);
    };
    const Change changes[] = {
        {"ram", [](CPUState&) { memory_get_ram_ptr()[0x1234] ^= 0xFF; }},
        {"scratchpad", [](CPUState&) { memory_get_scratchpad_ptr()[17] ^= 0x55; }},
        {"registers", [](CPUState& c) { c.gpr[29] -= 64, c.hi = 3; }},
        {"interrupt", [](CPUState&) { i_stat |= 1; }},
        {"gpu", [](CPUState&) { gpu_write_gp1(0x08000001); }},
        {"timer", [](CPUState&) { timers_write(0x1F801108, 0x1234); }},
    };
    for (const Change& c : changes) {
        c.apply(cpu);
        EXPECT_NE(render_pass_state_hash(&cpu), h0) << c.what;
        render_pass_checkpoint_restore(&cpu);
        EXPECT_EQ(render_pass_state_hash(&cpu), h0) << c.what;
        ASSERT_EQ(render_pass_checkpoint_save(&cpu, 1), 1);  // the next eye reuses it
    }
    EXPECT_EQ(std::memcmp(before.data(), ram, n), 0);
    EXPECT_EQ(cpu.gpr[29], 0x1000u * 29 + 7);
    EXPECT_EQ(i_stat & 1, 0u);
}

// The interpreter skips a block's cache probe while the epoch it saw holds,
// so a rollback that puts older tags back must move the epoch.
TEST(RenderPassCheckpoint, RollbackOfTheCacheTagsMakesBlocksProbeAgain) {
    machine_up();
    CPUState cpu{};
    g_psx_icache_tv[5] = 0x00010001u;
    ASSERT_EQ(render_pass_checkpoint_save(&cpu, 0), 1);
    g_psx_icache_tv[5] = 0x00020001u;  // a refill inside the pass
    const uint32_t seen = g_psx_icache_epoch;
    render_pass_checkpoint_restore(&cpu);
    EXPECT_EQ(g_psx_icache_tv[5], 0x00010001u);
    EXPECT_NE(g_psx_icache_epoch, seen);
}

TEST(RenderPassStores, GoWhereTheRulesSay) {
    std::vector<uint8_t> ram(2u << 20), scratch(1024);
    uint32_t passed = 0;
    static uint32_t* seen = nullptr;
    seen = &passed;
    RenderPassStoreTarget t{
        ram.data(), uint32_t(ram.size()), scratch.data(), 1024, 0, [](uint32_t, uint32_t, int) { (*seen)++; }};
    struct Case {
        uint32_t address, value;
        int size, result;
    };
    const Case cases[] = {
        {0x00200004, 0xBEEF, 2, -1},                                       // wraps at 2 MiB onto offset 4
        {0x1F800010, 0x11223344, 4, -1},                                   // scratchpad
        {0x1F801108, 0x10, 4, 2},                                          // timer
        {0x1F801814, 0x10000007, 4, -1},                                   // GP1 read GPU information goes through
        {0x1F801814, 0x03000000, 4, 4},                                    // other GP1 commands are dropped
        {0x1F801810, 0x1234, 2, 4},                                        // GP0 only as words
        {0x1F801810, 0xE1000000, 4, -1}, {0x1F8010A8, 0x01000201, 4, -1},  // DMA channel 2
        {0x1F801088, 0x01000201, 4, 3},                                    // another DMA channel
        {0x1F801C00, 0x1, 2, 0},                                           // SPU
        {0x1F801801, 0x1, 1, 1},                                           // CD-ROM
        {0x1F801050, 0x1, 1, 5},                                           // serial port: other
        {0xFFFE0130, 0x1, 4, 5},                                           // KSEG2
        {0x1F000000, 0x1, 4, 5},                                           // expansion
    };
    for (const Case& c : cases)
        EXPECT_EQ(render_pass_store_to(&t, c.address, c.value, c.size), c.result) << std::hex << c.address;
    EXPECT_EQ(ram[4], 0xEF);
    EXPECT_EQ(ram[5], 0xBE);
    EXPECT_EQ(scratch[0x10], 0x44);
    EXPECT_EQ(passed, 3u);
    t.isolated_cache = 1;
    EXPECT_EQ(render_pass_store_to(&t, 0x00000100, 0xFF, 1), -1);
    EXPECT_EQ(ram[0x100], 0);  // isolated: the cache takes it, not RAM
}

TEST(RenderPassFaults, DeviceReadsFaultAndTheEighthFaultSwitchesPassesOff) {
    render_pass_reset_session();
    EXPECT_EQ(render_pass_mmio_read_allowed(0x1F801800, 1), 1);  // no pass
    g_psx_render_pass_active = 1;
    EXPECT_EQ(render_pass_mmio_read_allowed(0x1F801814, 4), 1);  // GPU: checkpointed
    EXPECT_EQ(render_pass_mmio_read_allowed(0x1F801070, 4), 1);
    for (uint32_t a : {0x1F801800u, 0x1F801824u, 0x1F801C0Eu, 0x1F801044u}) {
        EXPECT_EQ(render_pass_mmio_read_allowed(a, 2), 0) << std::hex << a;
        render_pass_note_fault("read from an uncheckpointed device");
    }
    g_psx_render_pass_active = 0;
    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.device_reads, 4u);
    EXPECT_EQ(st.last_device_read, 0x1F801044u);
    EXPECT_STREQ(st.last_failure.reason, "device_read");
    for (int i = 0; i < 3; i++) {
        render_pass_watchdog_overrun(0);
        render_pass_note_fault("guest-cycle watchdog");
    }
    EXPECT_EQ(render_pass_disabled(), 0);
    render_pass_watchdog_overrun(0);
    render_pass_note_fault("guest-cycle watchdog");
    EXPECT_EQ(render_pass_disabled(), 1);
    EXPECT_EQ(transaction_status(1), 3);
    render_pass_get_stats(&st);
    EXPECT_EQ(st.aborted, 8u);
    render_pass_reset_session();
    EXPECT_EQ(render_pass_disabled(), 0);
}

TEST(RenderPassWatchdog, OnlyALowerBudgetInRangeIsTaken) {
    setenv("PSX_RENDER_PASS_WATCHDOG", "999", 1);
    EXPECT_EQ(render_pass_watchdog_cycles(), 8000000u);
}

}  // namespace

namespace {

// Planning, interpolation and pass images are not in this renderer: their
// reports overwrite whatever the caller's records held, and the flip switch
// still refuses values it does not know.
TEST(RenderPassAbsentFeatures, ReportZerosAndTheFlipSwitchChecksItsValue) {
    GlPassPlanDiag plan;
    GlPassPresentDiag shown;
    std::memset(&plan, 0xA5, sizeof plan);
    std::memset(&shown, 0xA5, sizeof shown);
    gl_renderer_pass_plan_diag(&plan);
    gl_renderer_pass_diag(&shown);
    const GlPassPlanDiag zero_plan{};
    const GlPassPresentDiag zero_shown{};
    EXPECT_EQ(std::memcmp(&plan, &zero_plan, sizeof plan), 0);
    EXPECT_EQ(std::memcmp(&shown, &zero_shown, sizeof shown), 0);
    int count = 7, on = 7, suspended = 7, history = 7, flip = 7;
    uint64_t swaps = 7, period = 7, captures = 7, duplicates = 7, bytes = 7;
    double host = 7, target = 7;
    EXPECT_EQ(gl_renderer_pass_plan(1, 2, 3, 4, &count), 0);
    gl_renderer_interpolation_diag(&on, &suspended, &history, &host, &target, &swaps);
    gl_renderer_interpolation_source_diag(&flip, &period, &captures, &duplicates);
    EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 0);
    for (const auto v : {count, on, suspended, history, flip}) EXPECT_EQ(v, 0);
    for (const auto v : {swaps, period, captures, duplicates, bytes}) EXPECT_EQ(v, 0u);
    EXPECT_EQ(host + target, 0.0);
    EXPECT_EQ(gl_renderer_pass_ready() + gl_renderer_interpolation_owns_cadence(), 0);
    const struct { int value, answer; } flips[] = {{0, 1}, {1, 1}, {2, 0}, {-1, 0}};
    for (const auto& f : flips) EXPECT_EQ(psx_mod_set_render_pass_flip(f.value), f.answer) << f.value;
}

}  // namespace
