// Plugins of the committed plan: activation at session start, the callback
// context every callback runs in, the hook tables built from the plugins'
// registrations and the dispatch operations the CPU core calls.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "cpu_state.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "psx_dispatch.h"
#include "psx_func_override.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "psx_spu.h"
#include "state/netplay.h"

namespace PSXVantroV4 {

namespace {

// Serves both the entry hooks and the guest functions; the latter leave filter null. address is
// the physical address, and owner points into the plan's plugin list, so entries must not outlive
// that list.
struct ActiveFunctionEntryHook {
    uint32_t address;
    ModEntryCallback entry;
    ModFilterCallback filter;
    const ModResolution::Plugin* owner;
};
// One entry may carry an instruction callback, a memory address callback or both. Each dispatcher
// skips entries that lack its own kind. word is the instruction the hook expects at address.
struct ActiveInstructionHook {
    uint32_t address;
    uint32_t word;
    ModInstructionCallback instruction;
    const ModResolution::Plugin* owner;
    ModMemoryAddressCallback memory_address;
};
struct ActivePcmHook {
    ModPcmCallback callback;
    const ModResolution::Plugin* owner;
};

// The three address tables must stay sorted by address, because the dispatchers search them with
// lower().
std::vector<ActiveFunctionEntryHook> active_function_entry_hooks;
std::vector<ActiveFunctionEntryHook> active_guest_functions;
std::vector<ActiveInstructionHook> active_instruction_hooks;
std::vector<ActivePcmHook> pcm_hooks;
// Raised before each entry callback and not lowered by hand: the ModCallbackScope around the
// callback puts the old value back.
int function_entry_depth = 0;
std::string s_override_activation_error;
// Provider and owner are set and cleared together, since the provider runs in its owner's callback
// context.
uint32_t (*g_disc_request_provider)(int32_t*) = nullptr;
const ModResolution::Plugin* g_disc_request_owner = nullptr;

// Keys have the form package/feature. Activation does not clear them, so a feature stays marked
// across sessions.
std::set<std::string> vsync_forced_features;

bool plan_live(const RuntimeMods& m) { return m.initialized && m.resolution.ok; }

template <class T>
auto lower(const std::vector<T>& table, uint32_t phys) {
    // Finds the first entry at or above phys. The caller must still check for the end and for an
    // equal address.
    return std::lower_bound(table.begin(), table.end(), phys, [](const T& e, uint32_t a) { return e.address < a; });
}

// Each callback works on the same buffer in turn, so a later plugin hears what earlier ones left
// there.
void mix_plugin_pcm(int16_t* samples, uint32_t frames) {
    for (const auto& h : pcm_hooks) {
        ModCallbackScope scope(h.owner, nullptr);
        h.callback(samples, frames);
    }
}

// Must follow every change to the tables: the dispatchers read these counts first and leave at
// once on zero.
void publish_counts() {
    g_psx_mod_function_entry_hooks = int32_t(active_function_entry_hooks.size());
    g_psx_mod_guest_functions = int32_t(active_guest_functions.size());
    g_psx_mod_instruction_hooks = int32_t(active_instruction_hooks.size());
}

}  // namespace

// Saves the outer context before overwriting it, so callbacks can nest. hook_finished starts
// false, which keeps an outer hook's finish request from leaking into the inner callback. With a
// null cpu, psx_mod_finish_function refuses to work inside the scope.
ModCallbackScope::ModCallbackScope(const ModResolution::Plugin* plugin, CPUState* cpu) {
    mod_runtime_function_entry_context_save(&saved);
    RuntimeMods& m = mods_state();
    m.current_plugin = plugin;
    m.current_hook = cpu;
    m.hook_finished = false;
}

// Also brings the entry and replacement depths back to their values at construction, whatever the
// callback did to them.
ModCallbackScope::~ModCallbackScope() { mod_runtime_function_entry_context_restore(&saved); }

// Takes the mixer off the sound output before emptying the list it walks.
void clear_function_entry_hooks() {
    spu_set_pcm_overlay(nullptr);
    pcm_hooks.clear();
    active_function_entry_hooks.clear();
    active_guest_functions.clear();
    active_instruction_hooks.clear();
    publish_counts();
}

// Appends without clearing, so the caller empties the tables first or hooks would appear twice.
// Addresses are masked to physical form, which lets one hook match every segment alias of its
// function.
void build_function_entry_hooks(RuntimeMods& m) {
    for (const auto& p : m.resolution.plugins) {
        for (const auto& h : mod_function_entry_hooks(p.id))
            active_function_entry_hooks.push_back({h.address & 0x1FFFFFFFu, h.entry, h.filter, &p});
        for (const auto& h : mod_guest_functions(p.id))
            active_guest_functions.push_back({h.address & 0x1FFFFFFFu, h.entry, nullptr, &p});
        for (const auto& h : mod_instruction_hooks(p.id))
            active_instruction_hooks.push_back({h.address & 0x1FFFFFFFu, h.expected_word, h.instruction, &p, h.memory_address});
    }
    auto by_address = [](const auto& a, const auto& b) { return a.address < b.address; };
    // A stable sort keeps plan order among hooks at one address: if plugins A and B both hook
    // 0x80010000, A, listed first, also runs first.
    std::stable_sort(active_function_entry_hooks.begin(), active_function_entry_hooks.end(), by_address);
    std::stable_sort(active_guest_functions.begin(), active_guest_functions.end(), by_address);
    std::stable_sort(active_instruction_hooks.begin(), active_instruction_hooks.end(), by_address);
    publish_counts();
}

// Resets what the last session left, arms the function overrides, runs each plugin's activation
// callback in plan order and then builds the hook tables. A failure to arm stops everything before
// the first callback.
void mod_runtime_activate_plugins() {
    HostLaunchTimingScope scope(HostLaunchStage::plugin_activation);
    mod_reset_plugin_sessions();
    s_override_activation_error.clear();
    func_override_reset_package_armed();
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
    psx_mod_clear_function_replacements();
    RuntimeMods& m = mods_state();
    if (plan_live(m)) {
        clear_disc_additions(m);
        s_override_activation_error = arm_function_overrides(m);
        if (!s_override_activation_error.empty()) {
            m.error = s_override_activation_error;
            // Marks the plan as not live, which also stops the vblank callbacks and disc requests
            // that test plan_live.
            m.resolution.ok = false;
            func_override_reset_package_armed();
            clear_function_entry_hooks();
            // Returns without scope.succeed(), so the launch stage is not marked as succeeded.
            return;
        }
        func_override_install();
        // psx_mod_set_disc_request_provider accepts a provider only while this is set, that is,
        // from inside an activation callback.
        m.plugin_activation_open = true;
        psx_mod_immediate_begin_activation();
        for (const auto& p : m.resolution.plugins) {
            HostLaunchTimingScope one(HostLaunchStage::plugin_callback, p.package_id.c_str(), p.feature_id.c_str());
            {
                ModCallbackScope context(&p, nullptr);
                mod_invoke_activation_plugin(p.id);
            }
            one.succeed();
        }
        psx_mod_immediate_end_activation();
        m.plugin_activation_open = false;
        // Built after the last activation callback, so the tables reflect the registrations that
        // exist by then.
        clear_function_entry_hooks();
        build_function_entry_hooks(m);
        for (const auto& p : m.resolution.plugins)
            if (ModPcmCallback cb = mod_pcm_callback(p.id)) pcm_hooks.push_back({cb, &p});
        // Without PCM callbacks the overlay stays unset and mix_plugin_pcm is not called.
        if (!pcm_hooks.empty()) spu_set_pcm_overlay(mix_plugin_pcm);
    }
    scope.succeed();
}

// Null means no error. The text belongs to a string that the next activation clears, so the
// pointer must not be kept across it.
const char* mod_runtime_activation_error() {
    return s_override_activation_error.empty() ? nullptr : s_override_activation_error.c_str();
}

void mod_runtime_on_vblank() {
    // Counts even without a live plan or under netplay; only the plugin callbacks below are held
    // back.
    ++g_mod_vblanks;
    RuntimeMods& m = mods_state();
    if (!plan_live(m) || m.netplay_committed) return;
    for (const auto& p : m.resolution.plugins) {
        ModCallbackScope scope(&p, nullptr);
        mod_invoke_vblank_plugin(p.id);
    }
}

// Blames the plugin whose callback is running; outside a callback there is no owner and nothing is
// recorded.
void mod_runtime_note_vsync_forced_off() {
    RuntimeMods& m = mods_state();
    const ModResolution::Plugin* p = m.current_plugin;
    if (!p || p->package_id.empty() || p->feature_id.empty()) return;
    const std::string key = p->package_id + "/" + p->feature_id;
    // Recorded before the manifest is looked at, so mod_runtime_vsync_forced also knows features
    // that declare it. A repeat insert fails, which limits the message to once per feature.
    if (!vsync_forced_features.insert(key).second) return;
    const ModFeature* f = m.manager.selected_feature(p->package_id, p->feature_id);
    if (f && f->vsync_off) return;
    std::printf("psxvantro: mod %s forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; the "
                "launcher can show that only from now on, not before the first session\n",
                key.c_str());
}

bool mod_runtime_vsync_forced(const std::string& key) { return vsync_forced_features.count(key) != 0; }

}  // namespace PSXVantroV4

using PSXVantroV4::mods_state;
using PSXVantroV4::RuntimeMods;

extern "C" {

uint64_t g_mod_vblanks = 0;

void mod_runtime_function_entry_context_save(PSXVantroV4::ModCallbackContext* record) {
    const RuntimeMods& m = mods_state();
    *record = {PSXVantroV4::function_entry_depth, psx_mod_function_replacement_depth(), m.current_plugin, m.current_hook,
               m.hook_finished};
}

void mod_runtime_function_entry_context_restore(const PSXVantroV4::ModCallbackContext* record) {
    RuntimeMods& m = mods_state();
    PSXVantroV4::function_entry_depth = record->function_entry_depth;
    psx_mod_function_replacement_restore_depth(record->replacement_depth);
    m.current_plugin = record->plugin;
    m.current_hook = record->cpu;
    m.hook_finished = record->finished;
}

// Null withdraws the current provider at any time. Setting one works only during activation and
// outside netplay; otherwise the call is ignored. When several plugins set one, the last wins.
void psx_mod_set_disc_request_provider(uint32_t (*provider)(int32_t* out)) {
    RuntimeMods& m = mods_state();
    if (!provider) {
        PSXVantroV4::g_disc_request_provider = nullptr;
        PSXVantroV4::g_disc_request_owner = nullptr;
        return;
    }
    if (m.initialized && m.resolution.ok && m.plugin_activation_open && m.current_plugin && !m.netplay_committed &&
        !psx_netplay_active()) {
        PSXVantroV4::g_disc_request_provider = provider;
        PSXVantroV4::g_disc_request_owner = m.current_plugin;
    }
}

// out is zeroed before the checks, so a refused request leaves a defined value behind along with
// the 0 returned.
uint32_t mod_runtime_disc_request(int32_t* out) {
    if (!out) return 0;
    *out = 0;
    RuntimeMods& m = mods_state();
    if (!PSXVantroV4::g_disc_request_provider || !PSXVantroV4::plan_live(m) || m.netplay_committed || psx_netplay_active() ||
        !fntrace_is_game_started())
        return 0;
    PSXVantroV4::ModCallbackScope scope(PSXVantroV4::g_disc_request_owner, nullptr);
    return PSXVantroV4::g_disc_request_provider(out);
}

// Works only inside a callback that was given this same cpu, such as an entry hook. It just sets a
// flag, which psx_mod_function_entry reads once the callback returns.
int psx_mod_finish_function(CPUState* cpu) {
    RuntimeMods& m = mods_state();
    if (!cpu || cpu != m.current_hook || !m.current_plugin) return 0;
    m.hook_finished = true;
    return 1;
}

// Runs the hooks at this address in plan order until one handles the call. Returns 1 when the
// function is to be treated as done, 0 when it should still run.
int psx_mod_function_entry(CPUState* cpu, uint32_t address) {
    if (!cpu || g_psx_mod_function_entry_hooks == 0) return 0;
    RuntimeMods& m = mods_state();
    if (m.netplay_committed) return 0;
    const uint32_t phys = address & 0x1FFFFFFFu;
    const auto& table = PSXVantroV4::active_function_entry_hooks;
    for (auto it = PSXVantroV4::lower(table, phys); it != table.end() && it->address == phys; ++it) {
        bool handled = false;
        {
            PSXVantroV4::ModCallbackScope scope(it->owner, cpu);
            // Raised after the scope saved the old depth, so the scope's end undoes it.
            ++PSXVantroV4::function_entry_depth;
            if (it->entry) {
                it->entry(cpu, address);
                // Must be read inside the scope, whose destructor restores the outer hook's flag.
                handled = m.hook_finished;
            }
            if (!handled && it->filter) handled = it->filter(cpu, address) != 0;
        }
        if (handled) {
            // Acts like the function's own return: execution goes on at the address in ra, as the
            // hook left it.
            cpu->pc = cpu->gpr[31];
            return 1;
        }
    }
    return 0;
}

int psx_mod_function_entry_has_hook(uint32_t address) {
    if (g_psx_mod_function_entry_hooks == 0) return 0;
    const uint32_t phys = address & 0x1FFFFFFFu;
    auto it = PSXVantroV4::lower(PSXVantroV4::active_function_entry_hooks, phys);
    // lower() may stop at the next higher address, so the equality test decides.
    return it != PSXVantroV4::active_function_entry_hooks.end() && it->address == phys;
}

int psx_mod_function_entry_active(void) {
    return PSXVantroV4::function_entry_depth > 0 || func_override_active() || psx_mod_function_replacement_depth() > 0;
}

// Replaces the whole function with the callback and returns to ra. Unlike entry hooks, only the
// first match runs, so the earliest plugin in the plan wins.
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address) {
    // Higher addresses are refused because masking would alias them: 0xC0010000 would become
    // 0x00010000 and hit an unrelated entry.
    if (address > 0xBFFFFFFFu || !cpu || g_psx_mod_guest_functions == 0) return 0;
    RuntimeMods& m = mods_state();
    if (m.netplay_committed) return 0;
    const uint32_t phys = address & 0x1FFFFFFFu;
    auto it = PSXVantroV4::lower(PSXVantroV4::active_guest_functions, phys);
    if (it == PSXVantroV4::active_guest_functions.end() || it->address != phys) return 0;
    {
        PSXVantroV4::ModCallbackScope scope(it->owner, cpu);
        it->entry(cpu, address);
    }
    cpu->pc = cpu->gpr[31];
    return 1;
}

void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t word) {
    if (pc > 0xBFFFFFFFu || !cpu || g_psx_mod_instruction_hooks == 0 || mods_state().netplay_committed) return;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const auto& table = PSXVantroV4::active_instruction_hooks;
    for (auto it = PSXVantroV4::lower(table, phys); it != table.end() && it->address == phys; ++it) {
        // The word being executed and the word now in memory must both equal the expected one, so
        // a hook stays quiet when other code occupies its address. Memory is read again for each
        // entry, as an earlier hook may have changed it.
        if (it->word != word || !it->instruction || psx_read_word(pc) != word) continue;
        const uint32_t before = cpu->pc;
        {
            PSXVantroV4::ModCallbackScope scope(it->owner, nullptr);
            it->instruction(cpu, pc);
        }
        // An instruction hook may change registers but not control flow; a moved pc ends the
        // program.
        if (cpu->pc != before) {
            std::fprintf(stderr, "psxvantro: instruction hook at 0x%08X changed the pc\n", pc);
            std::abort();
        }
        // Register 0 always reads as zero on MIPS, but a hook can write to the array, so it is
        // reset after each one.
        cpu->gpr[0] = 0;
    }
}

// Passes the address through the matching hooks in turn, each receiving the previous one's result.
// Without a match it comes back unchanged.
uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address) {
    if (pc > 0xBFFFFFFFu || !cpu || g_psx_mod_instruction_hooks == 0 || mods_state().netplay_committed) return address;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const auto& table = PSXVantroV4::active_instruction_hooks;
    for (auto it = PSXVantroV4::lower(table, phys); it != table.end() && it->address == phys; ++it) {
        if (!it->memory_address || it->word != word || psx_read_word(pc) != word) continue;
        uint32_t next;
        {
            PSXVantroV4::ModCallbackScope scope(it->owner, nullptr);
            next = it->memory_address(cpu, pc, word, address);
        }
        // The low two bits must survive: from 0x80010002, a move to 0x80020006 is taken, while
        // 0x80020004 is dropped and counted and the old address stays.
        if ((next & 3u) == (address & 3u)) address = next;
        else psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
    }
    return address;
}

int psx_mod_register_activation_plugin(const char* id, void (*cb)()) {
    return id && PSXVantroV4::mod_register_activation_plugin(id, cb) ? 1 : 0;
}
int psx_mod_register_vblank_plugin(const char* id, void (*cb)()) {
    return id && PSXVantroV4::mod_register_vblank_plugin(id, cb) ? 1 : 0;
}
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, PSXVantroV4::ModEntryCallback cb) {
    // Address 0 and a null callback are rejected here, before the registry is asked.
    return id && address && cb && PSXVantroV4::mod_register_function_entry_plugin(id, address, cb) ? 1 : 0;
}
int psx_mod_register_memory_address_plugin(const char* id, uint32_t pc, uint32_t word,
                                           PSXVantroV4::ModMemoryAddressCallback cb) {
    return id && PSXVantroV4::mod_register_memory_address_plugin(id, pc, word, cb) ? 1 : 0;
}

}  // extern "C"
