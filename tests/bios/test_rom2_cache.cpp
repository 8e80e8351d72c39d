// The instruction-cache flush of ROM block 2: every line invalidated with the
// cache isolated and interrupts masked, RAM and the caller's registers left
// alone, the cache enabled after; and what the enabled cache costs
// interpreted RAM code but not translated code.
#include <cstdlib>

#include "test_kernel_tables.h"

namespace {

using namespace bios_diff_detail;

constexpr uint32_t FLUSH = 0xBFC057F0u, FLUSH_NAME = 0x1FC057F0u, FLUSH_END = 0xBFC05858u;
constexpr uint32_t CACHE_ON = 0x1E988;

bool model_disabled_by_env() {
    const char* e = std::getenv("PSX_ICACHE");
    return e && e[0] == '0';
}

// SR and the cache words still valid at every interrupt check, in order.
struct AtCheck {
    uint32_t sr;
    size_t valid;
};
std::vector<AtCheck> g_at_checks;
void note_check(CPUState* cpu) {
    size_t valid = 0;
    for (uint32_t tv : g_psx_icache_tv) valid += tv & 1u;
    g_at_checks.push_back({cpu->cop0[PSX_COP0_SR], valid});
}

TEST(Rom2CacheFlush, EveryLineGoesWhileInterruptsWaitAndRamAndTheCallerKeepTheirs) {
    struct Case {
        const char* what;
        uint32_t sr;
    } cases[] = {
        {"interrupts enabled, one pending", 0x40000401u},
        {"entered with the cache isolated", 0x00010000u},
        {"interrupts off", 0x40000000u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        bios_diff_detail::Run seen;
        CPUState cpu;
        prepare(
            cpu, 0,
            [&](CPUState& c, uint8_t*) {
                const uint32_t keep[] = {2, 3, 4, 5, 6, 7};
                for (uint32_t r : keep) c.gpr[r] = 0x11110000u * r;
                c.cop0[PSX_COP0_SR] = k.sr;
            },
            false);
        const CPUState before = cpu;
        const std::vector<uint8_t> low(memory_get_ram_ptr(), memory_get_ram_ptr() + 0x1000);
        for (uint32_t& tv : g_psx_icache_tv) tv = 0x80010000u | 1u;  // every word valid
        psx_write_word(PSX_CACHE_CTRL_ADDR, 0);
        i_mask = 1;
        i_stat = 1;  // a vertical blank waiting
        g_at_checks.clear();
        rec() = {true, &seen, note_check};
        psx_scheduler_set_cycle_limit(psx_get_cycle_count() + RUN_CYCLES);
        psx_dispatch_call(&cpu, FLUSH, STOP);
        psx_scheduler_set_cycle_limit(0);
        rec() = {};
        ASSERT_FALSE(psx_scheduler_stop_requested()) << "the flush did not return";
        psx_scheduler_clear_stop();
        i_stat = 0;

        // Inside, every check sees interrupts masked; the first one outside
        // sees the caller's SR again, and no cache word left valid.
        ASSERT_EQ(seen.checks.size(), g_at_checks.size());
        size_t inside = 0, i = 0;
        for (; i < seen.checks.size(); i++) {
            const uint32_t pc = seen.checks[i].pc;
            if (pc < FLUSH || pc >= FLUSH_END) break;
            inside++;
            EXPECT_TRUE(g_at_checks[i].sr == 0 || g_at_checks[i].sr == 0x10000u)
                << "SR " << std::hex << g_at_checks[i].sr << " at " << pc;
        }
        EXPECT_EQ(inside, 32u) << "a check on each branch of the loop";
        ASSERT_LT(i, seen.checks.size());
        EXPECT_EQ(g_at_checks[i].sr, k.sr) << "the caller's SR at the return";
        EXPECT_EQ(g_at_checks[i].valid, 0u) << "cache words still valid after the flush";
        if (k.sr & 1) EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], STOP) << "the interrupt was taken at the return";
        else EXPECT_EQ(cpu.cop0[PSX_COP0_SR], k.sr);

        const uint32_t t_regs[][2] = {{8, k.sr},    {9, 0x10000}, {10, CACHE_ON},
                                      {11, 0x1000}, {12, 0xF80},  {13, 0xFFFE0000u}};
        for (const auto& t : t_regs) EXPECT_EQ(cpu.gpr[t[0]], t[1]) << "register " << t[0];
        for (uint32_t r : {2, 3, 4, 5, 6, 7, 29}) EXPECT_EQ(cpu.gpr[r], before.gpr[r]) << "register " << r;
        EXPECT_TRUE(std::equal(low.begin(), low.end(), memory_get_ram_ptr())) << "RAM 0x0000-0x0FFF changed";
        EXPECT_EQ(memory_get_cache_ctrl(), CACHE_ON);
        if (!model_disabled_by_env()) { EXPECT_EQ(psx_icache_active(), 1) << "the cache model is on"; }
    }
}

TEST(Rom2CacheFlush, AgreesWithTheInterpreter) {
    bios_diff(FLUSH_NAME,
              {{"interrupts enabled", [](CPUState& c, uint8_t*) { c.cop0[PSX_COP0_SR] = 0x40000401u; }},
               {"cache isolated on entry", [](CPUState& c, uint8_t*) { c.cop0[PSX_COP0_SR] = 0x00010000u; }}});
}

// With the cache on, interpreted RAM code pays for its refills; translated
// RAM code keeps its fixed charge, the same with the cache on or off (the
// differential runs keep the model off for that reason).
TEST(Rom2CacheFlush, TheEnabledCacheChargesInterpretedRamCodeOnly) {
    if (model_disabled_by_env()) GTEST_SKIP() << "PSX_ICACHE=0 turns the cache model off";
    auto cycles = [](bool native, bool cache_on) {
        CPUState cpu;
        prepare(
            cpu, 0,
            [](CPUState& c, uint8_t* r) {
                kernel_test::wr(r, 0x6540, 0x180000);
                kernel_test::wr(r, 0x180000, 0x6538);
                kernel_test::wr(r, 0x180004, 0x1000);
                c.gpr[4] = 40;
                c.gpr[5] = 1;
            },
            false);
        psx_write_word(PSX_CACHE_CTRL_ADDR, cache_on ? CACHE_ON : 0);
        psx_icache_reset();  // every line empty
        EXPECT_EQ(psx_icache_active(), cache_on ? 1 : 0);
        const uint64_t base = psx_get_cycle_count();
        if (native) psx_dispatch_call(&cpu, 0x2088, STOP);
        else EXPECT_EQ(psx_interp_run(&cpu, 0x2088, STOP), 1);
        psx_cyc_batch_flush();
        EXPECT_EQ(cpu.gpr[2], 0x180008u) << "the heap allocation ran";
        psx_write_word(PSX_CACHE_CTRL_ADDR, 0);
        return psx_get_cycle_count() - base;
    };
    const uint64_t native_off = cycles(true, false), native_on = cycles(true, true);
    const uint64_t interp_off = cycles(false, false), interp_on = cycles(false, true);
    EXPECT_EQ(native_on, native_off);
    EXPECT_EQ(interp_off, native_off);
    EXPECT_GT(interp_on, interp_off) << "no refill charged";
}

}  // namespace
