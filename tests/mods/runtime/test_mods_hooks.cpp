// Plugin hooks of a committed plan: function-entry hooks in the plan's
// plugin order, finishing a function, and memory-address hooks whose
// redirect would change an access's alignment.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "core/interp_ops.h"
#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "../mods_runtime_util.h"
#include "psx_bios.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_func_override.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_render_pass.h"

using namespace PSXVantroV4;
using namespace mods_test;

namespace {

constexpr uint32_t kFunction = 0x80010000u;
constexpr uint32_t kLoadPc = 0x80010100u;
constexpr uint32_t kLoadWord = 0x8C820000u;  // lw v0, 0(a0)

std::vector<std::string> g_log;
bool g_first_finishes = false;

void first_entry(CPUState* cpu, uint32_t) {
    g_log.push_back("first");
    if (g_first_finishes) psx_mod_finish_function(cpu);
}
void second_entry(CPUState*, uint32_t) { g_log.push_back("second"); }
uint32_t shift_by_two(const CPUState*, uint32_t, uint32_t, uint32_t address) { return address + 2; }
uint32_t shift_by_four(const CPUState*, uint32_t, uint32_t, uint32_t address) { return address + 4; }
constexpr uint32_t kOverridden = 0x80010200u;
constexpr uint32_t kOverriddenWord = 0x27BDFFE8u;  // addiu sp, sp, -24
int g_before_nop = 0;                              // runs of the hook on the nop after the load
int override_body(CPUState* cpu) {
    g_log.push_back(psx_mod_finish_function(cpu) ? "override in context" : "override without context");
    cpu->gpr[2] = 99;
    return 1;
}
void before_nop(CPUState* cpu, uint32_t) {
    ++g_before_nop;
    cpu->gpr[5] = cpu->gpr[4];  // a1 = a0: the hook sees the registers as the instruction will
}

// A translated function and the guest code it was made from:
// addiu v0, zero, 5; jr ra; nop.
constexpr uint32_t kNative = 0x80013000u;
constexpr uint32_t kNativeCode[] = {0x24020005u, 0x03E00008u, 0};
constexpr uint32_t kStop = 0x80013F00u;
int g_native_runs = 0, g_native_hook_runs = 0;
void native_body(CPUState* c) {
    ++g_native_runs;
    c->gpr[2] = 5;
    c->pc = c->gpr[31];
}
void before_addiu(CPUState*, uint32_t) { ++g_native_hook_runs; }
const PsxDispatchEntry kNativeRows[] = {{kNative & 0x1FFFFFFFu, native_body}};
const PsxBiosRoutineInfo kNativeRoutines[] = {{kNative, kNative, kNative + 12, native_body, 0, nullptr, nullptr, "f"}};
const PsxBiosModuleTables kNativeTables{kNativeRows, 1, kNativeRoutines, 1, 0, 0, 0};

// Registered second-first, so only the plan decides the order. Other tests
// of this program may empty the registry.
bool register_hooks() {
    if (mod_plugin_registered("hook.first")) return true;
    return mod_register_function_entry_plugin("hook.second", kFunction | 0xA0000000u, second_entry) &&
        mod_register_function_entry_plugin("hook.first", kFunction, first_entry) &&
        mod_register_memory_address_plugin("hook.first", kLoadPc, kLoadWord, shift_by_two) &&
        mod_register_memory_address_plugin("hook.second", kLoadPc, kLoadWord, shift_by_four) &&
        mod_register_instruction_plugin("hook.second", kLoadPc + 4, 0, before_nop) &&
        mod_register_instruction_plugin("hook.first", kNative, kNativeCode[0], before_addiu) &&
        psx_mod_register_function_override("hook.first:answer", kOverridden, override_body, &kOverriddenWord, 1, 3) &&
        psx_mod_register_function_override("hook.unplanned:other", kOverridden + 0x100, override_body, nullptr, 0, 0);
}

std::string hook_manifest(const std::string& id, const std::string& plugin) {
    return "format_version = 14\nid = \"" + id +
        "\"\nversion = \"1.0.0\"\nname = \"H\"\n[[target]]\ngame_id = \"*\"\n"
        "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
        "[[plugin]]\nfeature = \"main\"\nid = \"" +
        plugin + "\"\n";
}

struct Hooks : RuntimeDir {
    CPUState cpu{};
    void SetUp() override {
        RuntimeDir::SetUp();
        ASSERT_TRUE(register_hooks());
        package("a-first", hook_manifest("a-first", "hook.first"));
        package("b-second", hook_manifest("b-second", "hook.second"));
        const fs::path iso = make_iso("x.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}});
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
        ASSERT_TRUE(mod_runtime_commit(iso.string(), &error, true)) << error;
        mod_runtime_activate_plugins();
        memory_init();
        g_log.clear();
    }
};

TEST_F(Hooks, EntryHooksRunInPlanOrderUntilOneFinishesTheFunction) {
    cpu.gpr[31] = 0x80020000u;
    cpu.pc = 0;
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 0);  // nobody finished: the guest function runs
    EXPECT_EQ(g_log, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(cpu.pc, 0u);

    g_log.clear();
    g_first_finishes = true;
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction | 0xA0000000u), 1);  // the same physical address in KSEG1
    g_first_finishes = false;
    EXPECT_EQ(g_log, (std::vector<std::string>{"first"}));
    EXPECT_EQ(cpu.pc, 0x80020000u);
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction + 4), 0);
    EXPECT_EQ(psx_mod_finish_function(&cpu), 0);  // outside a hook there is nothing to finish
}

TEST_F(Hooks, AMisalignedAddressRedirectIsRefusedAndCounted) {
    psx_host_write_word(kLoadPc, kLoadWord);
    const uint64_t before = psx_mod_counter_get("mod.memory_address.bad_alignment");
    // The first hook's +2 is refused; the second still sees the original address.
    EXPECT_EQ(psx_mod_memory_address(&cpu, kLoadPc, kLoadWord, 0x80001000u), 0x80001004u);
    EXPECT_EQ(psx_mod_counter_get("mod.memory_address.bad_alignment"), before + 1);
    // Code replaced under the hook: nothing runs.
    psx_host_write_word(kLoadPc, 0);
    EXPECT_EQ(psx_mod_memory_address(&cpu, kLoadPc, kLoadWord, 0x80001000u), 0x80001000u);
    EXPECT_EQ(psx_mod_counter_get("mod.memory_address.bad_alignment"), before + 1);
}

TEST_F(Hooks, TheInterpreterRunsInstructionAndAddressHooks) {
    // lw v0, 0(a0); nop; jr zero; nop
    const uint32_t code[] = {kLoadWord, 0, 0x00000008u, 0};
    for (uint32_t i = 0; i < 4; ++i) psx_host_write_word(kLoadPc + 4 * i, code[i]);
    psx_host_write_word(0x80001000u, 0x11111111u);
    psx_host_write_word(0x80001004u, 0x22222222u);
    psx_interp_flush_all();
    psx_cpu_reset(&cpu);
    cpu.cop0[PSX_COP0_SR] = 0x40000000u;
    cpu.gpr[4] = 0x80001000u;
    g_before_nop = 0;
    const uint64_t before = psx_mod_counter_get("mod.memory_address.bad_alignment");
    ASSERT_EQ(psx_interp_run(&cpu, kLoadPc, 0), 1);
    EXPECT_EQ(g_before_nop, 1);
    EXPECT_EQ(cpu.gpr[5], 0x80001000u);
    EXPECT_EQ(cpu.gpr[2], 0x22222222u);  // +2 refused, +4 taken
    EXPECT_EQ(psx_mod_counter_get("mod.memory_address.bad_alignment"), before + 1);

    // With the hook tables empty the same code loads what a0 names.
    clear_function_entry_hooks();
    psx_interp_flush_all();
    cpu.gpr[2] = 0;
    ASSERT_EQ(psx_interp_run(&cpu, kLoadPc, 0), 1);
    EXPECT_EQ(g_before_nop, 1);
    EXPECT_EQ(cpu.gpr[2], 0x11111111u);
}

TEST_F(Hooks, AFunctionReplacementAnswersTheDispatcherAfterTheEntryHooks) {
    // The guest body would set v0 = 1; the replacement returns 7 and the call comes straight back.
    const uint32_t body[] = {0x24020001u, 0x03E00008u, 0};  // addiu v0, zero, 1; jr ra; nop
    for (uint32_t i = 0; i < 3; ++i) psx_host_write_word(kFunction + 4 * i, body[i]);
    psx_interp_flush_all();
    ASSERT_EQ(psx_mod_set_function_replacement(kFunction,
                                               [](CPUState* c, uint32_t) {
                                                   c->gpr[2] = 7;
                                                   return 1;
                                               }),
              1);
    psx_cpu_reset(&cpu);
    cpu.cop0[PSX_COP0_SR] = 0x40000000u;
    cpu.gpr[31] = 0x80020000u;
    g_log.clear();
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kFunction, 0), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"first", "second"}));  // the entry hooks ran first
    EXPECT_EQ(cpu.gpr[2], 7u);
    EXPECT_EQ(cpu.pc, 0x80020000u);
    psx_mod_clear_function_replacements();
    EXPECT_EQ(g_psx_mod_function_replacements, 0);
}

TEST_F(Hooks, CallingAGuestFunctionLeavesTheCallerAsItWas) {
    const uint32_t sum[] = {0x00851021u, 0x00461021u, 0x03E00008u, 0x00471021u};  // v0 = a0 + a1 + a2 + a3
    for (uint32_t i = 0; i < 4; ++i) psx_host_write_word(0x80011000u + 4 * i, sum[i]);
    psx_interp_flush_all();
    psx_cpu_reset(&cpu);
    cpu.cop0[PSX_COP0_SR] = 0x40000000u;
    for (uint32_t i = 1; i < 32; ++i) cpu.gpr[i] = 0x1000u + i;
    cpu.pc = 0x80012345u;
    cpu.hi = 5;
    cpu.lo = 6;
    CPUState before = cpu;
    EXPECT_EQ(psx_mod_call_guest(&cpu, 0x80011000u, 0x80011100u, 1, 2, 3, 4), 10u);
    EXPECT_EQ(std::vector<uint32_t>(cpu.gpr, cpu.gpr + 32), std::vector<uint32_t>(before.gpr, before.gpr + 32));
    EXPECT_EQ(cpu.pc, before.pc);
    EXPECT_EQ(cpu.hi, 5u);
    EXPECT_EQ(cpu.lo, 6u);
}

TEST_F(Hooks, PackageOverridesAreArmedForPlanPluginsWhileTheirCodeIsThere) {
    // Only the plan's plugin is armed; the other stays registered for a later plan.
    EXPECT_EQ(func_override_count(), 1u);
    ASSERT_NE(g_psx_func_override_hook, nullptr);
    psx_host_write_word(kOverridden, kOverriddenWord);
    cpu.gpr[2] = 0;
    EXPECT_EQ(g_psx_func_override_hook(&cpu, kOverridden & 0x1FFFFFFFu), 1);
    EXPECT_EQ(cpu.gpr[2], 99u);
    EXPECT_EQ(g_log, std::vector<std::string>{"override in context"});
    EXPECT_EQ(psx_mod_register_function_override("hook.first:answer", kOverridden, override_body, nullptr, 0, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("hook.first:", kOverridden + 8, override_body, nullptr, 0, 0), 0);
    // Other code loaded over the function: the body is not asked.
    psx_host_write_word(kOverridden, 0);
    EXPECT_EQ(g_psx_func_override_hook(&cpu, kOverridden & 0x1FFFFFFFu), 0);
    EXPECT_EQ(g_log.size(), 1u);
    std::string error;
    mod_runtime_clear_session_plan(&error);
    EXPECT_EQ(func_override_count(), 0u);
    EXPECT_EQ(g_psx_func_override_hook, nullptr);
}

// The translated function's guest code in RAM, and one call of it through
// the dispatch table; answers v0.
uint32_t call_translated(CPUState& cpu) {
    psx_cpu_reset(&cpu);
    cpu.cop0[PSX_COP0_SR] = 0x40000000u;
    cpu.gpr[31] = kStop;
    g_native_runs = g_native_hook_runs = 0;
    psx_dispatch_table_run(&cpu, kNative, kStop, &kNativeTables);
    return cpu.gpr[2];
}
void place_translated_code() {
    for (uint32_t i = 0; i < 3; ++i) psx_host_write_word(kNative + 4 * i, kNativeCode[i]);
    psx_interp_flush_all();
}

TEST_F(Hooks, TranslatedCodeWithAHookedInstructionIsLeftToTheInterpreter) {
    place_translated_code();
    auto call = [&] { return call_translated(cpu); };
    EXPECT_EQ(call(), 5u);
    EXPECT_EQ(g_native_runs, 0);
    EXPECT_EQ(g_native_hook_runs, 1);

    // With the plan's hooks gone the translated function runs again.
    clear_function_entry_hooks();
    EXPECT_EQ(call(), 5u);
    EXPECT_EQ(g_native_runs, 1);
    EXPECT_EQ(g_native_hook_runs, 0);
}

TEST_F(Hooks, RangeTestsNameTheHooksNativeCodeWouldBypass) {
    const PsxModHandledHook handled{kNative, kNativeCode[0], before_addiu};
    const PsxModHandledHook other{kNative, kNativeCode[0] + 1, before_addiu};
    struct Case {
        uint32_t start, end;
        const PsxModHandledHook* list;
        uint32_t count;
        int want;
    } cases[] = {
        {kNative, kNative + 12, nullptr, 0, 1},
        {kNative | 0xA0000000u, kNative + 4 + 0x20000000u, nullptr, 0, 1},  // the KSEG1 view of the same word
        {kNative + 4, kNative + 12, nullptr, 0, 0},
        {kNative, kNative, nullptr, 0, 1},          // empty range: assume a hook
        {0xC0000000u, 0xC0000010u, nullptr, 0, 1},  // outside the guest segments
        {kNative, kNative + 12, &handled, 1, 0},    // the native path runs that hook itself
        {kNative, kNative + 12, &other, 1, 1},      // another word is not the same hook
        {kNative, kNative + 12, nullptr, 1, 1},     // a count without a list
        {kLoadPc, kLoadPc + 4, &handled, 1, 1},     // memory-address hooks are never handled
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_mod_instruction_range_has_unhandled_hook(c.start, c.end, c.list, c.count), c.want)
            << std::hex << c.start << ".." << c.end << " handled " << c.count;
    EXPECT_EQ(psx_mod_instruction_range_has_hook(kNative, kNative + 12), 1);
    clear_function_entry_hooks();
    EXPECT_EQ(psx_mod_instruction_range_has_hook(kNative, kNative), 0);  // nothing hooked at all
}

// A loop waiting on an I_STAT bit nothing raises: its turns may be taken at
// once, unless a hook sits inside it. The plan's hooks are at kLoadPc and
// kLoadPc + 4, and the game's own hooks are always somewhere.
TEST_F(Hooks, APollLoopIsSkippedOnlyWhenNoHookIsInsideIt) {
    // lw t0, 0(a0); nop; andi t0, t0, 0x400; beq t0, zero, -4; nop; jr zero; nop
    const uint32_t loop[] = {0x8C880000u, 0, 0x31080400u, 0x1100FFFCu, 0, 0x00000008u, 0};
    const struct {
        const char* where;
        uint32_t base;
        bool drop_plan;
        bool skipped;
    } rows[] = {
        {"hooks on its first two words", kLoadPc, false, false},
        {"hooks just before it", kLoadPc + 8, false, true},
        {"hooks just after it", kLoadPc - 20, false, true},
        {"hooks elsewhere", 0x80030000u, false, true},
        {"no plan hooks", 0x80030000u, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        if (row.drop_plan) clear_function_entry_hooks();
        for (uint32_t a = kLoadPc - 64; a < kLoadPc + 64; a += 4) psx_host_write_word(a, 0);
        for (uint32_t i = 0; i < std::size(loop); ++i) psx_host_write_word(row.base + 4 * i, loop[i]);
        psx_interp_flush_all();
        psx_cpu_reset(&cpu);
        cpu.cop0[PSX_COP0_SR] = 0x40000000u;
        cpu.gpr[4] = 0x1F801070u;  // I_STAT
        g_before_nop = 0;
        const uint64_t skipped = interp_poll_turns_skipped(), insns = psx_interp_instructions();
        psx_scheduler_set_cycle_limit(psx_cycle_count + 100000);
        ASSERT_EQ(psx_interp_run(&cpu, row.base, 0), 1);
        psx_scheduler_set_cycle_limit(0);
        EXPECT_EQ(cpu.pc, row.base);  // still waiting when the time ran out
        const uint64_t turns = (psx_interp_instructions() - insns) / 5;
        EXPECT_GT(turns, 1000u);
        if (row.skipped) {
            EXPECT_GT(interp_poll_turns_skipped() - skipped, turns / 2);
        } else {
            EXPECT_EQ(interp_poll_turns_skipped(), skipped);
            EXPECT_EQ(uint64_t(g_before_nop), turns);  // the hook saw every turn
        }
    }
}

int g_pgxp_wanted = 0, g_pgxp_applied = 0;
void pgxp_apply(CPUState*, uint32_t) { ++g_pgxp_applied; }
int pgxp_wanted() { return g_pgxp_wanted; }

TEST_F(Hooks, TheGamesPrecisionHooksOutliveEveryPlanAndAskTheirPredicate) {
    constexpr uint32_t kPgxpPc = kNative + 4;
    EXPECT_EQ(psx_game_register_pgxp_instruction(kPgxpPc, kNativeCode[1], pgxp_apply, pgxp_wanted), 1);
    EXPECT_EQ(psx_game_register_pgxp_instruction(kPgxpPc | 0x20000000u, 0, pgxp_apply, pgxp_wanted), 0);  // one per pc
    EXPECT_EQ(psx_game_register_pgxp_instruction(0x80800000u, 0, pgxp_apply, pgxp_wanted), 0);            // beyond RAM
    std::string error;
    mod_runtime_clear_session_plan(&error);
    EXPECT_EQ(g_psx_mod_instruction_hooks, 1);  // the plan is gone, the game's hook stays

    for (uint32_t i = 0; i < 3; ++i) psx_host_write_word(kNative + 4 * i, kNativeCode[i]);
    g_pgxp_wanted = 0;
    EXPECT_EQ(psx_mod_instruction_range_has_hook(kNative, kNative + 12), 0);
    psx_mod_instruction(&cpu, kPgxpPc, kNativeCode[1]);
    EXPECT_EQ(g_pgxp_applied, 0);
    g_pgxp_wanted = 1;
    EXPECT_EQ(psx_mod_instruction_range_has_hook(kNative, kNative + 12), 1);
    psx_mod_instruction(&cpu, kPgxpPc, kNativeCode[1]);
    EXPECT_EQ(g_pgxp_applied, 1);
    psx_host_write_word(kPgxpPc, 0);  // other code there now
    psx_mod_instruction(&cpu, kPgxpPc, kNativeCode[1]);
    EXPECT_EQ(g_pgxp_applied, 1);
}

// Translated code keeps, per routine body, that no hook's page touches it
// until the hooks change; a hook armed later and a precision hook whose
// predicate turns on must each send the routine back to the interpreter.
// The game's precision hooks live for the process, so this test's hooks have
// predicates of their own and counts are taken against what is there already.
int g_inside_wanted = 0, g_inside_applied = 0;
void inside_apply(CPUState*, uint32_t) { ++g_inside_applied; }
int inside_wanted() { return g_inside_wanted; }
int always_wanted() { return 1; }

TEST_F(Hooks, ATranslatedRoutineKnownClearIsAskedAgainWhenTheHooksChange) {
    place_translated_code();
    auto native_ran = [&] {
        EXPECT_EQ(call_translated(cpu), 5u);
        return g_native_runs == 1;
    };
    g_pgxp_wanted = 0;  // a hook an earlier test left here stays quiet
    clear_function_entry_hooks();
    EXPECT_TRUE(native_ran());
    std::string error;
    mod_runtime_clear_session_plan(&error);
    const int game_hooks = g_psx_mod_instruction_hooks;

    // A hook far from the routine: the routine is found clear, and kept so.
    ASSERT_EQ(psx_game_register_pgxp_instruction(kNative + 0x10000, 0, pgxp_apply, always_wanted), 1);
    mod_runtime_clear_session_plan(&error);  // publishes the game's hooks
    ASSERT_EQ(g_psx_mod_instruction_hooks, game_hooks + 1);
    EXPECT_TRUE(native_ran());
    EXPECT_TRUE(native_ran());

    // One inside it, asked while its predicate says no, then yes.
    ASSERT_EQ(psx_game_register_pgxp_instruction(kNative + 8, kNativeCode[2], inside_apply, inside_wanted), 1);
    g_inside_wanted = 0;
    mod_runtime_clear_session_plan(&error);
    ASSERT_EQ(g_psx_mod_instruction_hooks, game_hooks + 2);
    EXPECT_TRUE(native_ran());
    g_inside_wanted = 1;
    g_inside_applied = 0;
    EXPECT_FALSE(native_ran());
    EXPECT_EQ(g_inside_applied, 1);
    g_inside_wanted = 0;
    EXPECT_TRUE(native_ran());
}

// The range answers are kept with the tables: each change of the plan's or
// the game's hooks must show in the next answer, at the edges of the hooked
// span as inside it, and a precision hook's predicate is asked every time.
TEST_F(Hooks, RangeAnswersFollowEveryChangeOfTheHookTables) {
    constexpr uint32_t kLast = 0x80016000u;  // a precision hook above every plan hook
    constexpr uint32_t kLastWord = 0x00851021u;
    psx_game_register_pgxp_instruction(kLast, kLastWord, pgxp_apply, pgxp_wanted);  // the game's tables keep it
    psx_host_write_word(kLast, kLastWord);
    struct Range {
        uint32_t start, end;
        const char* what;
    };
    constexpr size_t kRanges = 11;
    const Range ranges[kRanges] = {
        {kLoadPc - 0x100, kLoadPc, "ends where the lowest hook starts"},
        {kLoadPc, kLoadPc + 4, "the memory-address hook"},
        {kLoadPc | 0x20000000u, kLoadPc + 0x20000004u, "its KSEG1 view"},
        {kNative, kNative + 4, "the plan's instruction hook"},
        {kNative + 8, kLast, "between the hooks"},
        {kNative + 0x1000, kNative + 0x2000, "a page between the hooks"},
        {kLast, kLast + 4, "the precision hook, highest of all"},
        {kLast - 0x100, kLast + 1, "ends one byte into it"},
        {kLast + 4, kLast + 0x100, "starts past it"},
        {0x00000000u, 0x00010000u, "the kernel's RAM"},
        {0xBFC00000u, 0xBFC80000u, "the ROM"},
    };
    struct Stage {
        const char* what;
        std::function<void()> change;
        int want[kRanges];
    } const stages[] = {
        {"the plan again, predicate off",
         [] {
             g_pgxp_wanted = 0;
             mod_runtime_activate_plugins();
         },
         {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"predicate on", [] { g_pgxp_wanted = 1; }, {0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0}},
        {"the plan's hooks gone", [] { clear_function_entry_hooks(); }, {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}},
        {"predicate off", [] { g_pgxp_wanted = 0; }, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"the plan back, predicate on",
         [] {
             g_pgxp_wanted = 1;
             mod_runtime_activate_plugins();
         },
         {0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0}},
    };
    for (const Stage& st : stages) {
        st.change();
        for (size_t i = 0; i < std::size(ranges); ++i)
            EXPECT_EQ(psx_mod_instruction_range_has_hook(ranges[i].start, ranges[i].end), st.want[i])
                << st.what << ": " << ranges[i].what;
        // The hook at the top edge of the span runs exactly when the predicate asks for it.
        const int applied = g_pgxp_applied;
        psx_mod_instruction(&cpu, kLast, kLastWord);
        EXPECT_EQ(g_pgxp_applied - applied, g_pgxp_wanted) << st.what;
    }
    g_pgxp_wanted = 0;
}

int g_netplay_entries = 0;
void netplay_entry(CPUState*, uint32_t) { ++g_netplay_entries; }
int32_t netplay_skip(CPUState*, uint32_t) { return 1; }

TEST_F(Hooks, TheGamesNetplayEntryHooksWaitForASessionAndRunAfterThePlugins) {
    constexpr uint32_t kNetFn = 0x80014000u;
    const int32_t before = g_psx_mod_function_entry_hooks;
    EXPECT_EQ(psx_game_register_netplay_function_entry(kNetFn, netplay_entry), 1);
    EXPECT_EQ(psx_game_register_netplay_function_entry(kNetFn, netplay_entry), 1);  // the same pair again adds nothing
    EXPECT_EQ(psx_game_register_netplay_function_filter(kNetFn | 0xA0000000u, netplay_skip), 1);
    EXPECT_EQ(psx_game_register_netplay_function_entry(0, netplay_entry), 0);
    EXPECT_EQ(psx_game_register_netplay_function_filter(kNetFn, nullptr), 0);
    EXPECT_EQ(g_psx_mod_function_entry_hooks, before + 2);

    // No netplay session: the game's hooks neither run nor keep native code away.
    cpu.gpr[31] = 0x80020000u;
    cpu.pc = 0;
    EXPECT_EQ(psx_mod_function_entry(&cpu, kNetFn), 0);
    EXPECT_EQ(g_netplay_entries, 0);
    EXPECT_EQ(psx_mod_function_entry_has_hook(kNetFn), 0);
    EXPECT_EQ(psx_mod_function_entry_has_hook(kFunction), 1);
}

TEST_F(Hooks, AnUnchargedGuestCallCostsNoMachineTimeWithinItsBudget) {
    // v0 = a0 after a0 turns of: addiu a0, a0, -1; bne a0, zero, back; addiu v0, v0, 1
    const uint32_t loop[] = {0x00001021u, 0x2484FFFFu, 0x1480FFFEu, 0x24420001u, 0x03E00008u, 0};
    for (uint32_t i = 0; i < 6; ++i) psx_host_write_word(0x80011000u + 4 * i, loop[i]);
    psx_interp_flush_all();
    psx_cpu_reset(&cpu);
    cpu.cop0[PSX_COP0_SR] = 0x40000000u;
    struct Case {
        uint32_t turns, budget;
        int charged;
    } cases[] = {{4, 100000, 0}, {5000, 100, 1}, {40, 20, 1}};
    for (const Case& c : cases) {
        const uint64_t before = psx_get_cycle_count();
        int charged = -1;
        uint64_t counted = 0;
        EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, 0x80011000u, 0x80011100u, c.turns, 0, 0, 0, c.budget,
                                                       &charged, &counted),
                  c.turns);
        EXPECT_EQ(charged, c.charged) << c.turns;
        EXPECT_GE(counted, uint64_t(c.turns) * 3) << c.turns;
        if (c.charged) EXPECT_GE(psx_get_cycle_count() - before, counted) << c.turns;
        else EXPECT_EQ(psx_get_cycle_count(), before) << c.turns;
        EXPECT_EQ(psx_snapshot_host_calls(), 0);
    }
}

// The hooked function calls the BIOS's strlen through the A0 vector: the call
// crosses into the translated BIOS and comes back into the function, whose
// entry hooks ran once, on the way in.
TEST_F(Hooks, AHookedFunctionsBiosCallCrossesIntoTheTranslatedBiosAndBack) {
    const std::string rom = slurp(PSXV_BIOS_IMAGE);
    ASSERT_EQ(rom.size(), size_t(PSX_BIOS_BYTES));
    PsxBiosBackend* const before = psx_bios_active();
    psx_ram_reset_size_request();
    psx_machine_power_on();
    psx_exceptions_reset();
    psx_scheduler_set_cycle_limit(0);
    memory_load_bios(reinterpret_cast<const uint8_t*>(rom.data()), uint32_t(rom.size()));
    psx_interp_flush_all();
    ASSERT_TRUE(psx_bios_activate(psx_bios_bundled()));
    ASSERT_EQ(psx_bios_run_to_shell(&cpu, 200000000), 1);

    constexpr uint32_t kText = 0x80011800u, kStack = 0x801FFE00u, kBack = 0x8000FFF0u;
    const uint32_t body[] = {
        0x27BDFFE8u,  // addiu sp, sp, -24
        0xAFBF0014u,  // sw ra, 20(sp)
        0x0C000028u,  // jal 0xA0
        0x2409001Bu,  // addiu t1, zero, 0x1B (strlen)
        0x8FBF0014u,  // lw ra, 20(sp)
        0x24420064u,  // addiu v0, v0, 100
        0x03E00008u,  // jr ra
        0x27BD0018u,  // addiu sp, sp, 24
    };
    for (uint32_t i = 0; i < 8; ++i) psx_host_write_word(kFunction + 4 * i, body[i]);
    const char text[] = "crossing";
    for (uint32_t i = 0; i < sizeof text; ++i) psx_host_write_byte(kText + i, uint8_t(text[i]));
    psx_interp_flush_all();
    cpu.gpr[4] = kText;
    cpu.gpr[29] = kStack;
    cpu.gpr[31] = kBack;
    cpu.cop0[PSX_COP0_SR] &= ~1u;  // no interrupt in between
    g_log.clear();
    const uint64_t rows = g_dispatch_static_hits;
    psx_scheduler_set_cycle_limit(psx_get_cycle_count() + 4000000);
    psx_dispatch_call(&cpu, kFunction, kBack);
    psx_scheduler_set_cycle_limit(0);
    const bool stopped = psx_scheduler_stop_requested();
    psx_scheduler_clear_stop();
    EXPECT_FALSE(stopped);
    EXPECT_EQ(cpu.gpr[2], 108u);
    EXPECT_EQ(cpu.gpr[29], kStack);
    EXPECT_EQ(g_log, (std::vector<std::string>{"first", "second"}));
    EXPECT_GT(g_dispatch_static_hits, rows);  // strlen ran as translated code

    static CPUState parked{};
    psx_cpu_publish(&parked);
    if (before) psx_bios_activate(before);
}

}  // namespace
