// The trampoline's roads, the key rule, the backend registry with the
// kernel-bless check, dirty-RAM bookkeeping and the pending-load section.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core_fixture.h"
#include "psx_bios.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_idle_skip.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_mod_hook_links.h"

namespace {

constexpr uint32_t JR_RA = 0x03E00008u, JR_ZERO = 0x00000008u, NOP = 0;
constexpr uint32_t R_T0 = 8, R_V1 = 3, R_SP = 29, R_RA = 31;

class DispatchTest : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        dirty_ram_reset();
        psx_bios_registry_clear();
        psx_dispatch_set_bios_hle_hook(nullptr);
        psx_dispatch_set_func_override_hook(nullptr);
        g_psx_mod_guest_functions = 0;
        psx_dispatch_watch_refresh();
        g_psx_call_bail = 0;
        g_psx_dispatch_depth = 0;
        psx_scheduler_clear_stop();
        psx_scheduler_set_cycle_limit(0);
        cpu.cop0[PSX_COP0_SR] = 0x40000000u;
        cpu.gpr[R_SP] = 0x801FFF00u;
    }
    void TearDown() override {
        psx_bios_registry_clear();
        // A hook left behind would keep later tests' clocks from jumping.
        psx_dispatch_set_bios_hle_hook(nullptr);
        psx_dispatch_set_func_override_hook(nullptr);
        g_psx_mod_guest_functions = 0;
        psx_dispatch_watch_refresh();
        g_psx_call_bail = 0;
        CoreTest::TearDown();
    }
    void code(uint32_t addr, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            psx_host_write_word(addr, w);
            addr += 4;
        }
    }
};

TEST(DispatchKey, FoldsKernelAndShellAddressesOntoTheirRows) {
    struct Case {
        uint32_t phys, key;
    };
    const Case cases[] = {
        {0x00000540, 0x540},       // RAM kernel
        {0x1FC1E51C, 0x548},       // the kernel image inside the ROM
        {0x00030064, 0x1FC0A564},  // the shell as it runs in RAM
        {0x00230064, 0x1FC0A564},  // 2 MiB mirror of it
        {0x1FC00000, 0x1FC00000},  // ROM
        {0x00012345, 0x00012345},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_dispatch_key(c.phys), c.key) << std::hex << c.phys;
}

TEST(DispatchTable, BisectionFindsEveryRowAndNothingElse) {
    static void (*const fn)(CPUState*) = [](CPUState*) {};
    PsxDispatchEntry rows[7];
    for (int i = 0; i < 7; i++) rows[i] = PsxDispatchEntry{uint64_t(0x100 + i * 0x10), fn};
    for (int i = 0; i < 7; i++) EXPECT_EQ(psx_dispatch_table_find(rows, 7, 0x100 + i * 0x10), &rows[i]);
    for (uint32_t k : {0u, 0xFFu, 0x104u, 0x161u, 0xFFFFFFFFu}) EXPECT_EQ(psx_dispatch_table_find(rows, 7, k), nullptr);
    EXPECT_EQ(psx_dispatch_table_find(rows, 0, 0x100), nullptr);
}

TEST_F(DispatchTest, VectorStubShapeAIsEmulatedInPlace) {
    // lui t0, 0x0001 / addiu t0, t0, 0xB0C0 / jr t0 / nop: the low half is sign-extended.
    code(0xA0, {0x3C080001u, 0x2508B0C0u, 0x01000008u, NOP});
    code(0xB0C0, {JR_ZERO, NOP});
    cpu.gpr[R_RA] = 0x80012340u;
    psx_dispatch(&cpu, 0x800000A0u);
    EXPECT_EQ(cpu.gpr[R_T0], 0x0000B0C0u);
    EXPECT_EQ(cpu.gpr[R_RA], 0x80012340u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DispatchTest, VectorStubShapeBAndAMismatchThatRunsAsCode) {
    code(0xB0, {0x24081234u, 0x01000008u, NOP, NOP});  // addiu t0, zero, 0x1234 / jr t0 / nop / nop
    code(0x1234, {JR_ZERO, NOP});
    psx_dispatch(&cpu, 0xB0u);
    EXPECT_EQ(cpu.gpr[R_T0], 0x1234u);
    EXPECT_EQ(cpu.gpr[R_V1], 0u);

    // A fourth word that is not 0 matches no shape: the stub runs as guest
    // code, delay slot included.
    code(0xC0, {0x24081234u, 0x01000008u, 0x24030007u, NOP});
    psx_dispatch(&cpu, 0xC0u);
    EXPECT_EQ(cpu.gpr[R_T0], 0x1234u);
    EXPECT_EQ(cpu.gpr[R_V1], 7u);
}

TEST_F(DispatchTest, VectorStubsChargeEachInstructionAndTheRefillOfTheWordsTheCacheLacks) {
    struct Stub {
        uint32_t pc, words[4], n, target;
    };
    const Stub stubs[] = {
        {0x800000A0u, {0x3C080001u, 0x25082000u, 0x01000008u, NOP}, 4, 0x00012000u},  // lui/addiu t0; jr t0
        {0x800000B0u, {0x24081230u, 0x01000008u, NOP, NOP}, 3, 0x00001230u},          // addiu t0, zero; jr t0
    };
    // The stub's line as the cache holds it (bit i: word i), the model on or
    // off, the words read through an accessor of the test's own.
    struct Case {
        uint32_t held;
        bool model, accessor;
    };
    static uint32_t reads;
    const auto plain = cpu.read_word;
    const Case cases[] = {{0xF, true, false},  {0x0, true, false}, {0xD, true, false}, {0x7, true, false},
                          {0x0, false, false}, {0xF, true, true},  {0x2, true, true}};
    for (const Stub& s : stubs) {
        code(s.pc & 0x1FFFFFFFu, {s.words[0], s.words[1], s.words[2], s.words[3]});
        code(s.target, {JR_ZERO, NOP});
        for (const Case& c : cases) {
            psx_icache_set_control(c.model ? 1u << 11 : 0u);
            ASSERT_EQ(psx_icache_active() != 0, c.model);
            // The target's own charge, its line warm.
            psx_dispatch(&cpu, s.target);
            uint64_t t0 = psx_get_cycle_count();
            psx_dispatch(&cpu, s.target);
            const uint64_t target_cycles = psx_get_cycle_count() - t0;
            // A word's fetch refills its line from that word on: the first
            // word the line lacks decides.
            const uint32_t phys = s.pc & 0x1FFFFFFFu, idx = (phys >> 2) & 1023u;
            uint32_t refill = 0;
            for (uint32_t i = 0; i < 4; i++)
                g_psx_icache_tv[idx + i] = (c.held >> i) & 1u ? (phys & 0xFFFFF000u) | 1u : 0;
            for (uint32_t i = 0; i < s.n && c.model; i++)
                if (!((c.held >> i) & 1u)) {
                    refill = 4 - i;
                    break;
                }
            reads = 0;
            if (c.accessor)
                cpu.read_word = [](uint32_t a) -> uint32_t {
                    ++reads;
                    return psx_read_word(a);
                };
            cpu.gpr[R_T0] = 0;
            t0 = psx_get_cycle_count();
            psx_dispatch(&cpu, s.pc);
            const uint64_t cycles = psx_get_cycle_count() - t0;
            cpu.read_word = plain;
            SCOPED_TRACE(testing::Message() << std::hex << s.pc << " held " << c.held << " model " << c.model
                                            << " accessor " << c.accessor);
            EXPECT_EQ(cpu.gpr[R_T0], s.target);
            EXPECT_EQ(reads, c.accessor ? 4u : 0u);
            EXPECT_EQ(cycles, s.n + refill + target_cycles);
            for (uint32_t i = 0; i < s.n && c.model; i++)
                EXPECT_EQ(g_psx_icache_tv[idx + i], (phys & 0xFFFFF000u) | 1u) << "word " << i;
        }
    }
    psx_icache_set_control(0);
}

// The direct roads skip the per-row hook test only while no instruction
// hook's page touches a routine body of the tables run; the trampoline's
// rows then skip it too. A body with a hook goes to the interpreter.
TEST_F(DispatchTest, InstructionHooksShutTheDirectRoadsOnlyOverARoutineBody) {
    static uint32_t hook = 0, native_runs = 0;
    static const PsxDispatchEntry rows[] = {{0x00013000u,
                                             [](CPUState* c) {
                                                 ++native_runs;
                                                 c->gpr[2] = 5;
                                                 c->pc = c->gpr[R_RA];
                                             }},
                                            {0x00014000u, [](CPUState* c) { c->pc = c->gpr[R_RA]; }}};
    static const PsxBiosRoutineInfo routines[] = {
        {0x80013000u, 0x80013000u, 0x8001300Cu, rows[0].fn, 0, nullptr, nullptr, "a"},
        {0x80014000u, 0x80014000u, 0x80014010u, rows[1].fn, 0, nullptr, nullptr, "b"}};
    static const PsxBiosModuleTables tables{rows, 2, routines, 2, 0, 0, 0};
    code(0x80013000u, {0x24020005u, JR_RA, NOP});  // what the first row was made from
    const PsxModHookLinks links = g_psx_mod_hook_links;
    // One hook, at phys hook, whose predicate always fires.
    g_psx_mod_hook_links.instruction_range_clear = [](uint32_t s, uint32_t e) -> int {
        return hook - (s & 0x1FFFFFFFu) >= e - s;
    };
    g_psx_mod_hook_links.instruction_range_has_hook = [](uint32_t s, uint32_t e) -> int {
        return hook - (s & 0x1FFFFFFFu) < e - s;
    };
    g_psx_mod_hook_links.instruction_page_armed = [](uint32_t, const uint32_t*, uint32_t) -> int { return 0; };
    const struct {
        int32_t hooks;
        uint32_t hook;
        bool shut;
    } cases[] = {
        {0, 0x00013004u, false}, {1, 0x00100000u, false}, {1, 0x00013004u, true},
        {1, 0x0001300Cu, false}, {1, 0x00014000u, true},  {1, 0x00012FFCu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.hook << " hooks " << c.hooks);
        hook = c.hook;
        g_psx_mod_instruction_hooks = c.hooks;
        ++g_psx_mod_hook_epoch;
        psx_dispatch_watch_refresh();
        native_runs = 0;
        cpu.gpr[2] = 0;
        cpu.gpr[R_RA] = 0x80030000u;
        psx_dispatch_table_run(&cpu, 0x80013000u, 0x80030000u, &tables);
        EXPECT_EQ((g_psx_cross_watch & PSX_CROSS_WATCH_INSN_HOOKS) != 0, c.shut);
        EXPECT_EQ(cpu.gpr[2], 5u);
        EXPECT_EQ(native_runs, c.hook == 0x00013004u && c.hooks ? 0u : 1u) << "the hooked body is interpreted";
    }
    g_psx_mod_instruction_hooks = 0;
    g_psx_mod_hook_links = links;
    ++g_psx_mod_hook_epoch;
    psx_dispatch_watch_refresh();
}

TEST_F(DispatchTest, CallReturnsWhenTheGuestReachesStopAtTheEntryStack) {
    code(0x80010000u, {0x24030005u, JR_RA, NOP});  // addiu v1, zero, 5; jr ra
    cpu.gpr[R_RA] = 0x80030000u;
    psx_dispatch_call(&cpu, 0x80010000u, 0x80030000u);
    EXPECT_EQ(cpu.gpr[R_V1], 5u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(DispatchTest, ALoadInTheReturnsDelaySlotHasLandedWhenTheCallReturns) {
    // jr ra; lw v0, 0(a0): the native caller reads v0 as soon as the call returns.
    code(0x80010000u, {JR_RA, 0x8C820000u});
    psx_host_write_word(0x80020000u, 0x1234u);
    cpu.gpr[4] = 0x80020000u;
    cpu.gpr[R_RA] = 0x80030000u;
    psx_dispatch_call(&cpu, 0x80010000u, 0x80030000u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[2], 0x1234u);
    PsxLoadDelayState lds;
    dirty_ram_ld_delay_save(&lds);
    EXPECT_EQ(lds.armed, 0u);
}

TEST_F(DispatchTest, AVsyncQuerySiteJumpsTheClockToTheVerticalBlank) {
    code(0x80010000u, {JR_RA, NOP});
    psx_vsync_query_hle_add_event_horizon_site(0x80010000u);
    psx_vsync_query_hle_set_horizon_enabled(1);
    psx_vsync_query_hle_set_enabled(1);
    const uint32_t to_vblank = interrupts_cycles_to_vblank();
    const uint64_t before = psx_get_cycle_count();
    uint64_t hits0 = 0, hits = 0, cycles = 0;
    psx_vsync_query_hle_horizon_totals(&hits0, &cycles);
    cpu.gpr[R_RA] = 0x80020000u;
    psx_dispatch_call(&cpu, 0x80010000u, 0x80020000u);
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    EXPECT_EQ(hits - hits0, 1u);
    EXPECT_GE(psx_get_cycle_count() - before, uint64_t(to_vblank));
    psx_vsync_query_hle_set_enabled(0);
}

TEST_F(DispatchTest, AHookThatLeavesPcZeroBeforeStopBecomesABail) {
    // The override serves 0x80010000 and returns to ra; ra is not the stop,
    // so the guest left the call: the outermost level goes on at ra.
    static uint32_t served = 0;
    served = 0;
    psx_dispatch_set_func_override_hook([](CPUState* c, uint32_t phys) -> int {
        if (phys != 0x00010000u) return 0;
        ++served;
        c->gpr[R_RA] = 0x80011000u;
        return 1;
    });
    code(0x80011000u, {0x3C088003u, 0x01000008u, NOP});  // lui t0, 0x8003; jr t0
    const uint64_t first = g_psx_bail_first, flat = g_psx_bail_flattened;
    cpu.gpr[R_RA] = 0x80030000u;
    psx_dispatch_call(&cpu, 0x80010000u, 0x80030000u);
    EXPECT_EQ(served, 1u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_bail_first, first);  // a hook's pc = ra is a return, not a bail
    EXPECT_EQ(g_psx_bail_flattened, flat);

    // A road that leaves pc 0 with ra elsewhere is a bail.
    code(0x80012000u, {0x3C1F8001u, 0x37FF1000u, JR_ZERO, NOP});  // ra = 0x80011000; jr zero
    cpu.gpr[R_RA] = 0x80030000u;
    psx_dispatch_call(&cpu, 0x80012000u, 0x80030000u);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(g_psx_bail_flattened, flat + 1);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DispatchTest, UnknownRoadFollowsStubsAndEndsQuietlyWhenAsked) {
    code(0x80030000u, {0x3C088001u, 0x35080100u, 0x01000008u, NOP});  // lui/ori t0; jr t0
    cpu.pc = 0;
    psx_unknown_dispatch(&cpu, 0x80030000u, psx_dispatch_key(0x80030000u));
    EXPECT_EQ(cpu.pc, 0x80010100u);
    EXPECT_EQ(cpu.gpr[R_T0], 0x80010100u);

    // The same stub in the scratchpad is never fetched: the guest's handler
    // takes an instruction bus error there, as for the I/O ports.
    code(0x1F800000u, {0x3C088001u, 0x35080100u, 0x01000008u, NOP});
    code(0x80000080u, {JR_ZERO, NOP});
    for (uint32_t wild : {0x1F800000u, 0x9F801820u, 0x00900000u, 0xFFFE0130u}) {
        cpu.pc = 0;
        cpu.gpr[R_T0] = 0;
        cpu.cop0[PSX_COP0_SR] = 0x40000001u;
        psx_unknown_dispatch(&cpu, wild, psx_dispatch_key(wild));
        EXPECT_EQ(cpu.pc, 0x80000080u) << std::hex << wild;
        EXPECT_EQ(cpu.gpr[R_T0], 0u) << std::hex << wild;
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x8000007Cu, uint32_t(PSX_EXC_IBE) << 2) << std::hex << wild;
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], wild);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3Fu, 4u);
    }
    psx_exceptions_leave_all();

    cpu.pc = 0;
    psx_unknown_dispatch(&cpu, 0x80000000u, 0xE10u);
    EXPECT_EQ(cpu.pc, 0u);

    ::setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    code(0x80030010u, {0x12345678u, 0x9ABCDEF0u});
    cpu.pc = 0;
    psx_unknown_dispatch(&cpu, 0x80030010u, 0);
    EXPECT_EQ(cpu.pc, 0u);
    ::unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
}

TEST_F(DispatchTest, RecursionGuardEndsTheMachine) {
    const std::string report =
        (std::filesystem::temp_directory_path() / ("psxv_recursion_crash_" + std::to_string(getpid()) + ".txt"))
            .string();
    EXPECT_EXIT(
        {
            psx_fatal_set_report_path(report.c_str());
            g_psx_dispatch_depth = 100000;
            dirty_ram_dispatch(&cpu, 0x80010000u, 0);
        },
        ::testing::ExitedWithCode(1), "dispatch recursion guard tripped");
}

// ---- Registry and kernel bless ----

PsxBiosImage make_image(const char* id, uint32_t bundled) {
    PsxBiosImage im{};
    im.kbless_ram_lo = 0x500;
    im.kbless_ram_hi = 0x600;
    im.kbless_rom_off = 0x1000;
    im.size = PSX_BIOS_BYTES;
    im.image_id = id;
    im.bundled = bundled;
    return im;
}

TEST_F(DispatchTest, RegistryHoldsEightBackendsFindsAndActivates) {
    static PsxBiosImage images[9];
    static PsxBiosBackend backends[9];
    static char ids[9][8];
    for (int i = 0; i < 9; i++) {
        std::snprintf(ids[i], sizeof ids[i], "B%d", i);
        images[i] = make_image(ids[i], i == 3);
        backends[i] = PsxBiosBackend{&images[i], nullptr, nullptr, nullptr, 0, nullptr, 0};
    }
    PsxBiosBackend no_image{};
    EXPECT_EQ(psx_bios_register(&no_image), 0);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    for (int i = 0; i < 8; i++) EXPECT_EQ(psx_bios_register(&backends[i]), 1);
    EXPECT_EQ(psx_bios_register(&backends[2]), 1);  // already present: no second row
    EXPECT_EQ(psx_bios_registry_count(), 8);
    EXPECT_EQ(psx_bios_register(&backends[8]), 0);  // a ninth is refused
    EXPECT_EQ(psx_bios_find("B5"), &backends[5]);
    EXPECT_EQ(psx_bios_find("B8"), nullptr);
    EXPECT_EQ(psx_bios_bundled(), &backends[3]);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(psx_bios_activate(&backends[5]), 1);
    EXPECT_STREQ(psx_bios_image.image_id, "B5");
    EXPECT_EQ(psx_bios_active(), &backends[5]);
}

TEST_F(DispatchTest, KernelBlessFollowsTheRamCopyOfTheRom) {
    static PsxBiosImage image = make_image("K", 1);
    static const PsxBiosKernelBody bodies[] = {{0x500, 0x500, 0x540}, {0x548, 0x540, 0x600}, {0x560, 0x540, 0x600}};
    static const PsxBiosKernelPatchRange patches[] = {{0x5F0, 0x5F4}};
    static PsxBiosBackend backend{&image, nullptr, nullptr, bodies, 3, patches, 1};
    std::vector<uint8_t> rom(PSX_BIOS_BYTES);
    for (uint32_t i = 0; i < 0x100; i++) rom[0x1000 + i] = uint8_t(i * 7 + 1);
    ASSERT_EQ(memory_load_bios(rom.data(), uint32_t(rom.size())), 1);
    for (uint32_t i = 0; i < 0x100; i++) psx_host_write_byte(0x500 + i, rom[0x1000 + i]);
    ASSERT_EQ(psx_bios_activate(&backend), 1);

    EXPECT_EQ(psx_kernel_bless_dispatchable(0x548), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x544), 0);  // no row
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 0);  // outside the window
    psx_write_byte(0x800005F1u, 0xEE);                   // inside the patch range
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x548), 1);
    psx_write_byte(0x80000580u, 0xEE);  // inside the body
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x548), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x560), 0);  // same body
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);  // another body
    psx_write_byte(0x80000580u, rom[0x1080]);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x548), 1);

    ::setenv("PSX_KERNEL_BLESS", "0", 1);
    psx_kernel_bless_reset();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x548), 0);
    EXPECT_EQ(psx_kernel_bless_state(), 0);
    ::unsetenv("PSX_KERNEL_BLESS");
}

TEST(BiosModule, KnowsRetailImagesAndExplainsWhyItCannotBuild) {
    EXPECT_STREQ(psx_bios_module_known_id(0x37157331u, 524288), "SCPH-1001");
    EXPECT_STREQ(psx_bios_module_known_id(0xD786F0B9u, 524288), "SCPH-5552");
    EXPECT_EQ(psx_bios_module_known_id(0x37157331u, 524289), nullptr);
    EXPECT_EQ(psx_bios_module_known_id(0x12345678u, 524288), nullptr);
    EXPECT_EQ(psx_bios_module_supported("."), 0);
    char err[256] = {};
    EXPECT_EQ(psx_bios_module_acquire("bios.bin", ".", 1, err, sizeof err), nullptr);
    EXPECT_NE(std::string(err).find("routine symbols, which a dump does not have"), std::string::npos);
}

// ---- Dirty RAM ----

TEST_F(DispatchTest, CodePagesTurnDirtyWhenWrittenAfterTheyRan) {
    code(0x80010000u, {JR_ZERO, NOP});
    code(0x80011000u, {JR_ZERO, NOP});
    psx_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(dirty_ram_is_dirty(0x00010000u), 0);
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
    psx_write_word(0x80010100u, 1);  // same page, after the code ran
    psx_write_word(0x80011000u, 1);  // a page whose code never ran
    EXPECT_NE(dirty_ram_is_dirty(0x00010FFCu), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x00011000u), 0);
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 1u << 16);
    EXPECT_EQ(dirty_ram_get_bitmap_word(64), 0u);
    dirty_ram_set_bitmap_words(nullptr, 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x00010000u), 0);
    dirty_ram_mark_executable_range(0x00020000u, 0x2001);
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 0x7u);
    dirty_ram_mark_executable_range(0x00800000u, 16);  // past the end of RAM: nothing
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 0u);
}

// A called pc is marked in the dispatch bitmaps under the segment it was
// called in; the marks a reset clears are made again by the next call.
TEST_F(DispatchTest, IndirectCallsAreMarkedAgainAfterTheMarksWereCleared) {
    const auto marked = [](uint32_t w, int seg) {
        return (g_dirty_ram_dispatch_pc_bitmap[w >> 5] >> (w & 31) & 1u) &&
            (g_dirty_ram_dispatch_seg_bitmap[seg][w >> 5] >> (w & 31) & 1u);
    };
    const uint32_t w = 0x00012340u >> 2;
    for (int turn = 0; turn < 2; turn++) {
        dirty_ram_reset();
        EXPECT_FALSE(marked(w, 1)) << turn;
        dirty_ram_note_indirect_call(0x80012340u);
        dirty_ram_note_indirect_call(0x80012340u);
        EXPECT_TRUE(marked(w, 1)) << turn;
        EXPECT_FALSE(marked(w, 2)) << turn;
        dirty_ram_note_indirect_call(0xA0012340u);  // the same word through another segment
        EXPECT_TRUE(marked(w, 2)) << turn;
        dirty_ram_note_indirect_call(0x80012340u);  // the next turn's reset follows this call
    }
}

TEST_F(DispatchTest, OverlayWatchSumsMoveOnlyForWatchedPages) {
    overlay_watch_set_range(0x40000, 0x1800);  // two pages
    const uint64_t a = overlay_watch_pagegen_sum(0x40000, 0x1800);
    psx_write_word(0x80042000u, 5);  // outside
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x1800), a);
    psx_write_byte(0x80041004u, 5);
    EXPECT_NE(overlay_watch_pagegen_sum(0x40000, 0x1800), a);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0), 0u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x900000, 16), 0u);
}

TEST_F(DispatchTest, PendingLoadSectionKeepsItsInvariants) {
    uint32_t words[9];
    dirty_ram_ld_delay_stage(&cpu, 0, 1, 0x80010000u);  // r0 never holds a load
    ASSERT_EQ(dirty_ram_ld_delay_section_write(words), 1);
    EXPECT_EQ(words[8], 0u);
    cpu.gpr[5] = 0x11;
    dirty_ram_ld_delay_stage(&cpu, 5, 0x22, 0x80010004u);
    ASSERT_EQ(dirty_ram_ld_delay_section_write(words), 1);
    EXPECT_EQ(words[0], 0x11u);
    EXPECT_EQ(words[1], 0x80010004u);
    EXPECT_EQ(words[5], 5u);
    EXPECT_EQ(words[6], 0x22u);
    EXPECT_EQ(words[8], 1u);
    uint32_t bad[9];
    std::memcpy(bad, words, sizeof bad);
    bad[5] = 40;
    EXPECT_EQ(dirty_ram_ld_delay_section_read(bad), 0);
    std::memcpy(bad, words, sizeof bad);
    bad[1] = 0x80010002u;
    EXPECT_EQ(dirty_ram_ld_delay_section_read(bad), 0);
    ASSERT_EQ(dirty_ram_ld_delay_section_read(words), 1);
    PsxLoadDelayState st{};
    dirty_ram_ld_delay_save(&st);
    EXPECT_EQ(st.target, 5u);
    EXPECT_EQ(st.value, 0x22u);
    // Interpreting from the recorded pc lands the load after one instruction.
    code(0x80010004u, {0x00A01825u, 0x00A02025u, JR_ZERO, NOP});  // or v1, a1, zero; or a0, a1, zero
    psx_dispatch(&cpu, 0x80010004u);
    EXPECT_EQ(cpu.gpr[3], 0x11u);
    EXPECT_EQ(cpu.gpr[4], 0x22u);
}

}  // namespace

namespace {

TEST_F(DispatchTest, InterpretedBlocksChargeByWhereTheyAreFetchedFromMinusAbsorbedCycles) {
    // lw t0, 0(zero); nop; jr zero; nop: 4 instructions, one load. RAM code
    // costs 1 a instruction, the uncached BIOS ROM 5; a load adds 4 in the
    // program's code (main RAM's five cycles), 2 in the BIOS's own.
    const uint32_t block[] = {0x8C080000u, NOP, JR_ZERO, NOP};
    std::vector<uint8_t> rom(PSX_BIOS_BYTES);
    std::memcpy(rom.data() + 0x200, block, sizeof block);
    ASSERT_EQ(memory_load_bios(rom.data(), uint32_t(rom.size())), 1);
    psx_interp_flush_all();
    code(0x80010000u, {block[0], block[1], block[2], block[3]});
    struct Case {
        uint32_t pc;
        uint64_t cycles;
    };
    const Case cases[] = {
        {0x80010000u, 1 * 4 + 4},  // RAM through KSEG0
        {0xA0010000u, 1 * 4 + 4},  // the same RAM uncached
        {0x00010000u, 1 * 4 + 4},  // KUSEG
        {0xBFC00200u, 5 * 4 + 2},  // ROM through KSEG1
        {0x9FC00200u, 5 * 4 + 2},  // ROM through KSEG0
    };
    for (const Case& c : cases) {
        const uint64_t before = psx_get_cycle_count();
        psx_dispatch(&cpu, c.pc);
        EXPECT_EQ(psx_get_cycle_count() - before, c.cycles) << std::hex << c.pc;
    }
    // The rule the translators share: the scratchpad is priced as the
    // program's RAM, the kernel's RAM below 0x10000 as the BIOS's code.
    EXPECT_EQ(psx_code_charge(0x1F800000u, 3, 1), 7u);
    EXPECT_EQ(psx_code_charge(0xBFC7FFFCu, 3, 1), 17u);
    EXPECT_EQ(psx_code_charge(0x1FC80000u, 3, 0), 3u);  // past the ROM
    EXPECT_EQ(psx_code_charge(0x8000FFFCu, 3, 1), 5u);
    EXPECT_EQ(psx_code_charge(0x80010000u, 3, 1), 7u);

    // Two cycles of a pending load-use counter are absorbed by a two-instruction block.
    code(0x80011000u, {JR_ZERO, NOP, NOP, NOP});
    cpu.read_absorb_which = 5;
    cpu.read_absorb[5] = 3;
    uint64_t before = psx_get_cycle_count();
    psx_dispatch(&cpu, 0x80011000u);
    EXPECT_EQ(psx_get_cycle_count() - before, 0u);
    EXPECT_EQ(cpu.read_absorb[5], 1u);
    // Within a ROM block the absorb is still one cycle an instruction.
    const uint32_t rom_block[] = {JR_ZERO, NOP};
    std::memcpy(rom.data() + 0x300, rom_block, sizeof rom_block);
    ASSERT_EQ(memory_load_bios(rom.data(), uint32_t(rom.size())), 1);
    psx_interp_flush_all();
    cpu.read_absorb[5] = 3;
    before = psx_get_cycle_count();
    psx_dispatch(&cpu, 0xBFC00300u);
    EXPECT_EQ(psx_get_cycle_count() - before, 8u);
    EXPECT_EQ(cpu.read_absorb[5], 1u);
}

TEST_F(DispatchTest, ADelaySlotOnTheNextPageIsChargedAlone) {
    // nop; j 0x80012000 at the last word of a page; its delay slot opens the
    // next page, where a long straight run follows that never executes.
    code(0x80010FF8u, {NOP, 0x08004800u});
    for (uint32_t i = 0; i < 11; i++) psx_host_write_word(0x80011000u + i * 4, NOP);
    code(0x8001102Cu, {JR_ZERO, NOP});
    code(0x80012000u, {JR_ZERO, NOP});
    const uint64_t before = psx_get_cycle_count(), insns = psx_interp_instructions();
    psx_dispatch(&cpu, 0x80010FF8u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_get_cycle_count() - before, 5u);  // nop, j, its delay slot; jr, nop
    EXPECT_EQ(psx_interp_instructions() - insns, 5u);
}

}  // namespace

namespace {

TEST_F(DispatchTest, ACodeWordWrittenAfterItRanIsDecodedAgainWithItsBlock) {
    // addiu v1, zero, 1; nop; addiu v1, v1, 0x10; jr zero; nop
    code(0x80010000u, {0x24030001u, NOP, 0x24630010u, JR_ZERO, NOP});
    uint64_t before = psx_get_cycle_count();
    psx_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.gpr[R_V1], 0x11u);
    EXPECT_EQ(psx_get_cycle_count() - before, 5u);
    // The nop becomes jr zero: the block now ends after the old third word.
    psx_host_write_word(0x80010004u, JR_ZERO);
    before = psx_get_cycle_count();
    psx_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.gpr[R_V1], 0x11u);
    EXPECT_EQ(psx_get_cycle_count() - before, 3u);
    // Another ALU operation in the delay slot, and a store into data on the page.
    psx_host_write_word(0x80010008u, 0x24630020u);  // addiu v1, v1, 0x20
    psx_host_write_word(0x80010800u, 0x12345678u);
    before = psx_get_cycle_count();
    psx_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.gpr[R_V1], 0x21u);
    EXPECT_EQ(psx_get_cycle_count() - before, 3u);
    // The delay slot becomes a load: the block charges for it.
    psx_host_write_word(0x80010008u, 0x8C030800u);  // lw v1, 0x800(zero)
    psx_host_write_word(0x00000800u, 0x5u);
    before = psx_get_cycle_count();
    psx_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.gpr[R_V1], 0x5u);
    EXPECT_EQ(psx_get_cycle_count() - before, 7u);  // three instructions, a program load's four

    // An unchanged block runs as decoded; the written block it jumps to does not.
    code(0x80011000u, {0x08004440u /* j 0x80011100 */, NOP});
    code(0x80011100u, {0x24030007u /* addiu v1, zero, 7 */, JR_ZERO, NOP});
    psx_dispatch(&cpu, 0x80011000u);
    EXPECT_EQ(cpu.gpr[R_V1], 7u);
    psx_host_write_word(0x80011100u, 0x24030009u);
    psx_dispatch(&cpu, 0x80011000u);
    EXPECT_EQ(cpu.gpr[R_V1], 9u);
}

TEST_F(DispatchTest, InterpretsCodeInTheBiosRom) {
    std::vector<uint8_t> rom(PSX_BIOS_BYTES);
    const uint32_t words[] = {0x24030042u /* addiu v1, zero, 0x42 */, JR_ZERO, NOP};
    std::memcpy(rom.data() + 0x100, words, sizeof words);
    ASSERT_EQ(memory_load_bios(rom.data(), uint32_t(rom.size())), 1);
    psx_interp_flush_all();
    psx_dispatch(&cpu, 0xBFC00100u);
    EXPECT_EQ(cpu.gpr[R_V1], 0x42u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DispatchTest, InstructionCacheRefillsMissesAndIsolatedStoresInvalidate) {
    psx_host_write_word(0xFFFE0130u, 0x800);  // cache on
    ASSERT_EQ(psx_icache_active(), 1);
    psx_icache_reset();
    EXPECT_EQ(psx_icache_fetch_block(0x80010008u, 2), 2u);  // words 2 and 3 of the line
    EXPECT_EQ(psx_icache_fetch_block(0x80010008u, 2), 0u);  // now a hit
    EXPECT_EQ(psx_icache_fetch_block(0x80010000u, 1), 4u);  // word 0 was never filled
    EXPECT_EQ(psx_icache_fetch_block(0xA0010000u, 4), 0u);  // KSEG1 bypasses the cache
    EXPECT_EQ(psx_icache_fetch_block(0x80011000u, 1), 4u);  // same index, other tag
    psx_icache_isc_store(0x80011004u, 0, 0);                // one word
    EXPECT_EQ(psx_icache_fetch_block(0x80011000u, 1), 0u);
    EXPECT_EQ(psx_icache_fetch_block(0x80011004u, 1), 3u);
    psx_icache_isc_store(0x80011000u, 0, 1u << 2);  // tag test: the whole line
    EXPECT_EQ(psx_icache_fetch_block(0x8001100Cu, 1), 1u);
    // Three lines, the middle one held: two refills, each a step of the epoch and a miss.
    EXPECT_EQ(psx_icache_fetch_block(0x80030010u, 1), 4u);
    const uint32_t epoch = g_psx_icache_epoch;
    const uint64_t misses = psx_icache_misses();
    EXPECT_EQ(psx_icache_fetch_block(0x80030004u, 9), 3u + 4u);
    EXPECT_EQ(g_psx_icache_epoch, epoch + 2);
    EXPECT_EQ(psx_icache_misses(), misses + 2);
    EXPECT_EQ(psx_icache_fetch_block(0x80030000u, 12), 4u);  // word 0 misses: its line from there
    EXPECT_EQ(g_psx_icache_epoch, epoch + 3);
    psx_host_write_word(0xFFFE0130u, 0);
    EXPECT_EQ(psx_icache_active(), 0);
    EXPECT_EQ(psx_icache_fetch_block(0x80020000u, 4), 0u);
}

// Units call the clock block's refill for a block whose lines they found not
// all held: it must refill, answer, step the epoch and count misses exactly as
// the interpreter's block fetch does from the same tags.
TEST_F(DispatchTest, UnitRefillMatchesTheInterpretersBlockFetch) {
    struct Case {
        const char* what;
        uint32_t prime_pc, prime_n;  // fetched first (count 0: nothing)
        uint32_t hole;               // a word an isolated store clears afterwards (0: none)
        uint32_t pc, n;
    };
    const Case cases[] = {
        {"cold, three lines from mid-line", 0, 0, 0, 0x80030004u, 9},
        {"the middle line held", 0x80030010u, 1, 0, 0x80030004u, 9},
        {"the first word punched out", 0x80030000u, 12, 0x80030004u, 0x80030004u, 9},
        {"a later word punched out: the line's first word decides", 0x80030000u, 4, 0x80030008u, 0x80030000u, 4},
        {"same index, other tag", 0x80010000u, 8, 0, 0x80011000u, 8},
        {"across a page: each line its own tag", 0x80010FF0u, 4, 0, 0x80010FF8u, 6},
        {"user segment, held through the cached segment", 0x80030000u, 8, 0, 0x00030004u, 7},
        {"user segment, cold", 0, 0, 0, 0x00030004u, 7},
    };
    psx_host_write_word(0xFFFE0130u, 0x800);  // cache on
    ASSERT_EQ(psx_icache_active(), 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        psx_icache_reset();
        if (k.prime_n) psx_icache_fetch_block(k.prime_pc, k.prime_n);
        if (k.hole) psx_icache_isc_store(k.hole, 0, 0);
        uint32_t before[1024];
        std::memcpy(before, g_psx_icache_tv, sizeof before);
        const uint32_t epoch = g_psx_icache_epoch;
        const uint64_t misses = psx_icache_misses();
        const uint32_t want = psx_icache_fetch_block(k.pc, k.n);
        uint32_t want_tags[1024];
        std::memcpy(want_tags, g_psx_icache_tv, sizeof want_tags);
        const uint32_t want_epoch = g_psx_icache_epoch - epoch;
        const uint64_t want_misses = psx_icache_misses() - misses;
        std::memcpy(g_psx_icache_tv, before, sizeof before);
        const uint32_t epoch2 = g_psx_icache_epoch;
        const uint64_t misses2 = psx_icache_misses();
        EXPECT_EQ(g_psx_unit_clock.refill(k.pc, k.n), want);
        EXPECT_EQ(g_psx_icache_epoch - epoch2, want_epoch);
        EXPECT_EQ(psx_icache_misses() - misses2, want_misses);
        EXPECT_EQ(std::memcmp(g_psx_icache_tv, want_tags, sizeof want_tags), 0);
    }
}

// The cache switched off between two refills is seen by the next one, and so
// is its coming back on: the units' road follows every write of the control.
TEST_F(DispatchTest, UnitRefillFollowsTheCacheControlBetweenCalls) {
    psx_host_write_word(0xFFFE0130u, 0x800);
    psx_icache_reset();
    EXPECT_EQ(g_psx_unit_clock.refill(0x80050000u, 4), 4u);
    psx_host_write_word(0xFFFE0130u, 0);
    uint32_t before[1024];
    std::memcpy(before, g_psx_icache_tv, sizeof before);
    const uint32_t epoch = g_psx_icache_epoch;
    const uint64_t misses = psx_icache_misses();
    EXPECT_EQ(g_psx_unit_clock.refill(0x80060000u, 8), 0u);
    EXPECT_EQ(g_psx_icache_epoch, epoch);
    EXPECT_EQ(psx_icache_misses(), misses);
    EXPECT_EQ(std::memcmp(g_psx_icache_tv, before, sizeof before), 0);
    psx_host_write_word(0xFFFE0130u, 0x800);
    EXPECT_EQ(g_psx_unit_clock.refill(0x80060000u, 8), 8u);
    EXPECT_EQ(psx_icache_misses(), misses + 2);
}

TEST_F(DispatchTest, NestedExceptionDispatchReturnsAtTheHandlersRfe) {
    // Handler: v1 = 0x77, acknowledge I_STAT, return to EPC with rfe.
    code(0x80000080u, {0x24030077u, 0x3C011F80u, 0xAC201070u, 0x401A7000u, NOP, 0x03400008u, 0x42000010u});
    psx_host_write_word(0x1F801074u, 1);  // I_MASK: VBLANK
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    cpu.cop0[PSX_COP0_SR] = 0x40000401u;
    psx_check_interrupts_at(&cpu, 0x80012340u);
    EXPECT_EQ(cpu.gpr[R_V1], 0x77u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80012340u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3Fu, 1u);  // mode stack popped
    EXPECT_EQ(i_stat & 1u, 0u);
    EXPECT_EQ(psx_dispatch_exception_nesting(), 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(DispatchTest, ResumeAtLeavesADeepChainForTheScheduler) {
    psx_dispatch_set_func_override_hook([](CPUState*, uint32_t phys) -> int {
        if (phys == 0x00020000u) psx_scheduler_resume_at(0x80010000u);
        return 0;
    });
    code(0x80010000u, {0x24030009u, JR_ZERO, NOP});
    cpu.pc = 0x80020000u;
    EXPECT_EQ(psx_scheduler_run(&cpu), PSX_STOP_PC_ZERO);
    EXPECT_EQ(cpu.gpr[R_V1], 9u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

}  // namespace

namespace {

TEST_F(DispatchTest, ConfinedRunsReachTheirStopOrSayWhyNot) {
    // 0x80010000: v1 += 1 three times, then falls into 0x8001000C.
    code(0x80010000u, {0x24630001u, 0x24630001u, 0x24630001u, JR_ZERO, NOP});
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80010000u, 0x8001000Cu, 0), 1);
    EXPECT_EQ(cpu.gpr[R_V1], 3u);
    PsxSpanFailureRecord f{};
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, uint32_t(PSX_SPAN_OK));

    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80010002u, 0x8001000Cu, 0), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, uint32_t(PSX_SPAN_INVALID));
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x8001000Cu, 0x80010000u, 0), 0);
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x7FFFFFF0u, 0x80000010u, 0), 0);  // crosses segments

    // The jump to 0 leaves the span.
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80010000u, 0x80010100u, 0), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, uint32_t(PSX_SPAN_LEFT));
    EXPECT_EQ(f.after, 0u);

    // A loop that never reaches its stop uses up the budget.
    code(0x80012000u, {0x1000FFFFu, 0x24630001u});  // b . ; addiu v1, v1, 1
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80012000u, 0x80012010u, 1000), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, uint32_t(PSX_SPAN_BUDGET));
    EXPECT_GE(f.instructions, 1000u);
    uint32_t lo = 1, hi = 1;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
}

}  // namespace

namespace {

TEST_F(DispatchTest, TextImageDivergesWithRamAndBlessTakesTheChangeIn) {
    std::vector<uint8_t> text(0x2000);
    for (size_t i = 0; i < text.size(); i++) text[i] = uint8_t(i * 13);
    for (uint32_t i = 0; i < text.size(); i++) psx_host_write_byte(0x80010000u + i, text[i]);
    dirty_ram_register_text_image(0x80010000u, text.data(), uint32_t(text.size()));
    uint32_t lo = 0, hi = 0;
    ASSERT_EQ(dirty_ram_text_image_range(&lo, &hi), 1);
    EXPECT_EQ(lo, 0x10000u);
    EXPECT_EQ(hi, 0x12000u);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
    psx_write_byte(0x80011010u, 0xAB);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 1u << 17);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 17);
    const uint8_t now = 0xAB;
    dirty_ram_text_bless(0x00011010u, &now, 1);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
    dirty_ram_text_bless(0x00030000u, &now, 1);  // no overlap: nothing
    dirty_ram_text_bless(0x00011010u, nullptr, 1);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
}

TEST(FnTrace, ArmsTargetsFromCallsAndTheEnvironment) {
    fntrace_arm_clear();
    fntrace_arm(0x80010000u);
    fntrace_arm(0x80010000u);  // once only
    fntrace_arm(0x80020000u);
    EXPECT_EQ(fntrace_arm_count(), 2u);
    EXPECT_EQ(fntrace_arm_get(1), 0x80020000u);
    EXPECT_EQ(fntrace_arm_get(2), 0u);
    for (uint32_t i = 0; i < 40; i++) fntrace_arm(0x1000u + i * 4);
    EXPECT_EQ(fntrace_arm_count(), 32u);
    fntrace_arm(0);
    EXPECT_EQ(fntrace_arm_count(), 0u);
    ::setenv("PSX_FNTRACE_ARM", " 0x80030000, 0x40;junk\t100 ", 1);
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    ::unsetenv("PSX_FNTRACE_ARM");
    ASSERT_EQ(fntrace_arm_count(), 3u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80030000u);
    EXPECT_EQ(fntrace_arm_get(1), 0x40u);
    EXPECT_EQ(fntrace_arm_get(2), 100u);
    ::unsetenv("PSXV_TEST_FNTRACE");
    fntrace_arm_clear();
}

}  // namespace

namespace {

TEST_F(DispatchTest, ABusResetDropsPredecodedCode) {
    code(0x80010000u, {0x24030001u, JR_ZERO, NOP});
    psx_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.gpr[R_V1], 1u);
    memory_init();  // new RAM contents, generations back to 0
    code(0x80010000u, {0x24030002u, JR_ZERO, NOP});
    psx_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.gpr[R_V1], 2u);
}

}  // namespace

namespace {

TEST_F(DispatchTest, AnRfeDeepInsideTheHandlersCallsLeavesTheWholeNesting) {
    // The handler calls 0x80013000; an override serves that call by running
    // 0x80014000 as a nested guest call, and the rfe happens there.
    code(0x80000080u, {0x0C004C00u /* jal 0x80013000 */, NOP, 0x24030BADu /* never reached */, JR_ZERO, NOP});
    code(0x80014000u, {0x3C011F80u, 0xAC201070u, 0x24030077u, 0x401A7000u, NOP, 0x03400008u, 0x42000010u});
    psx_dispatch_set_func_override_hook([](CPUState* c, uint32_t phys) -> int {
        if (phys != 0x00013000u) return 0;
        psx_dispatch_call(c, 0x80014000u, c->gpr[R_RA]);
        return 1;
    });
    psx_host_write_word(0x1F801074u, 1);
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    cpu.cop0[PSX_COP0_SR] = 0x40000401u;
    psx_check_interrupts_at(&cpu, 0x80012340u);
    EXPECT_EQ(cpu.gpr[R_V1], 0x77u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3Fu, 1u);
    EXPECT_EQ(psx_dispatch_exception_nesting(), 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

}  // namespace
