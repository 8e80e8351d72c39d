// Process-wide registries that native code fills before start-up: plugins
// with their callbacks and hooks, media preparers and built-in resolvers.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/package/mod_package_manager.h"

// Plugins are keyed by a string id: native code registers callbacks under it, and the runtime
// later uses the same id to collect hooks or invoke a callback. Hook lists come back by value, so
// a caller holds its own copy, while the two find functions return pointers to entries the caller
// does not own. ModPackageManager::prepare_resources looks its preparer up by the package's
// prepare text, and mod_runtime_clear_session_plan resets plugin sessions before it drops a plan.
struct CPUState;

namespace PSXVantroV4 {

using ModPluginCallback = void (*)();
using ModPcmCallback = void (*)(int16_t* samples, uint32_t count);
using ModEntryCallback = void (*)(CPUState* cpu, uint32_t address);
using ModFilterCallback = int32_t (*)(CPUState* cpu, uint32_t address);
using ModInstructionCallback = void (*)(CPUState* cpu, uint32_t address);
using ModMemoryAddressCallback = uint32_t (*)(const CPUState* cpu, uint32_t address, uint32_t word, uint32_t effective);
using ModPgxpApplyCallback = void (*)(CPUState* cpu, uint32_t pc);
using ModPgxpPredicate = int (*)();

// Serves both the entry-hook list and the guest-function list. Either callback may be null, and
// they differ in shape: entry returns nothing, filter returns an int32_t.
struct ModFunctionEntryHook {
    uint32_t address = 0;
    ModEntryCallback entry = nullptr;
    ModFilterCallback filter = nullptr;
};

// Pairs an address with the instruction word given at registration. The two callback kinds are
// registered separately, so one of them can be null.
struct ModInstructionHook {
    uint32_t address = 0;
    uint32_t expected_word = 0;
    ModInstructionCallback instruction = nullptr;
    ModMemoryAddressCallback memory_address = nullptr;
};

// The single callbacks start null, meaning nothing was registered for that event. Hooks are lists
// because they carry an address, and one plugin may need several.
struct RegisteredPlugin {
    ModPluginCallback savestate = nullptr;
    ModPluginCallback activation = nullptr;
    ModPluginCallback session_reset = nullptr;
    ModPluginCallback vblank = nullptr;
    ModPcmCallback pcm = nullptr;
    std::vector<ModFunctionEntryHook> function_entry_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
    // A bare mark: its registration function takes an id and no callback.
    bool function_override = false;
};

using MediaPreparerFn =
    std::function<bool(const ModPrepareContext&, std::map<std::string, std::filesystem::path>&, std::string&)>;
// prepare_resources calls one side, chosen by its use_alternate argument. An empty function on the
// chosen side makes preparation fail, so fill both if both modes can be asked for.
struct MediaPreparer {
    MediaPreparerFn primary;
    MediaPreparerFn alternate;
};
using BuiltinResolverFn = std::function<bool(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                                             std::vector<ModResolution::Write>&, std::vector<std::string>&)>;

bool mod_register_activation_plugin(const std::string& id, ModPluginCallback cb);
bool mod_register_session_reset_plugin(const std::string& id, ModPluginCallback cb);
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback cb);
bool mod_register_pcm_plugin(const std::string& id, ModPcmCallback cb);
bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback cb);
bool mod_register_function_entry_plugin(const std::string& id, uint32_t address, ModEntryCallback cb);
bool mod_register_function_filter_plugin(const std::string& id, uint32_t address, ModFilterCallback cb);
bool mod_register_guest_function_plugin(const std::string& id, uint32_t address, ModEntryCallback cb);
bool mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t expected_word,
                                     ModInstructionCallback cb);
bool mod_register_memory_address_plugin(const std::string& id, uint32_t address, uint32_t word,
                                        ModMemoryAddressCallback cb);
bool mod_register_function_override_marker(const std::string& id);
bool mod_register_media_preparer(const std::string& id, MediaPreparerFn primary, MediaPreparerFn alternate);
bool mod_register_builtin_resolver(const std::string& id, BuiltinResolverFn fn);

bool mod_plugin_registered(const std::string& id);
std::vector<std::string> mod_registered_plugin_ids();
// Returns the callback instead of invoking it, since the call needs the sample buffer and count.
ModPcmCallback mod_pcm_callback(const std::string& id);
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id);
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_invoke_savestate_plugin(const std::string& id);
// Runs first in mod_runtime_clear_session_plan, while the old plan and its hooks are still in
// place.
void mod_reset_plugin_sessions();
void mod_clear_plugins_for_tests();
void mod_clear_builtin_resolvers_for_tests();

// A null result is reported by prepare_resources as a preparer that is not installed.
const MediaPreparer* mod_find_media_preparer(const std::string& id);
const BuiltinResolverFn* mod_find_builtin_resolver(const std::string& id);

}  // namespace PSXVantroV4

// The flat registrations the title's modules make (each 1, or 0 when refused).
extern "C" {
// C linkage keeps these names unmangled; ids arrive as C strings rather than std::string.
int psx_mod_register_activation_plugin(const char* id, void (*cb)());
int psx_mod_register_vblank_plugin(const char* id, void (*cb)());
int psx_mod_register_instruction_plugin(const char* id, uint32_t pc, uint32_t word,
                                        PSXVantroV4::ModInstructionCallback cb);
}
