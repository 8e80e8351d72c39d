// Plugin hooks of a committed plan: function-entry hooks in the plan's
// plugin order, finishing a function, and memory-address hooks whose
// redirect would change an access's alignment.
#include <gtest/gtest.h>

#include "cpu_state.h"
#include "disc/resident_pack_seam.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "mods_runtime_util.h"
#include "psx_memory.h"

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

// Registered second-first, so only the plan decides the order. Other tests
// of this program may empty the registry.
bool register_hooks() {
    if (mod_plugin_registered("hook.first")) return true;
    return mod_register_function_entry_plugin("hook.second", kFunction | 0xA0000000u, second_entry) &&
           mod_register_function_entry_plugin("hook.first", kFunction, first_entry) &&
           mod_register_memory_address_plugin("hook.first", kLoadPc, kLoadWord, shift_by_two) &&
           mod_register_memory_address_plugin("hook.second", kLoadPc, kLoadWord, shift_by_four);
}

std::string hook_manifest(const std::string& id, const std::string& plugin) {
    return "format_version = 14\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"H\"\n[[target]]\ngame_id = \"*\"\n"
           "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
           "[[plugin]]\nfeature = \"main\"\nid = \"" + plugin + "\"\n";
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

}  // namespace
