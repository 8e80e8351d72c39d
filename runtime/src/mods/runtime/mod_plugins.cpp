/*
 * Keeps process-wide tables, keyed by id, of plugin callbacks and hooks, media preparers and
 * built-in resolvers. Registering only stores an entry and runs nothing; the dispatcher later
 * looks plugins up by the ids in the committed plan and invokes them or copies their hook lists.
 * An invalid id, a missing callback or a duplicate is refused with false, and the first
 * registration stays. An audit compares the registered plugins with what the manifests on disk
 * declare. Nothing here takes a lock.
 */
#include "mods/runtime/mod_plugins.h"

#include <algorithm>
#include <set>

#include "mods/runtime/mod_runtime.h"

namespace PSXVantroV4 {

namespace {

// Created on first use, so static initialisers of any unit may register.
std::map<std::string, RegisteredPlugin>& registered_plugins() {
    static std::map<std::string, RegisteredPlugin> m;
    return m;
}
std::map<std::string, MediaPreparer>& media_preparers() {
    static std::map<std::string, MediaPreparer> m;
    return m;
}
std::map<std::string, BuiltinResolverFn>& builtin_resolvers() {
    static std::map<std::string, BuiltinResolverFn> m;
    return m;
}

// The member pointer picks which callback of the record to fill, so all single-callback
// registrations share these rules. One id may fill several different slots, but each slot only
// once.
template <class F>
bool plugin_set_slot(const std::string& id, F cb, F RegisteredPlugin::*slot) {
    // Tested before the index operator below, so a refused id leaves no empty record behind.
    if (!valid_mod_id(id) || !cb) return false;
    F& s = registered_plugins()[id].*slot;
    if (s) return false;
    s = cb;
    return true;
}

// Takes either an entry or a filter callback. The duplicate test drops the top three address bits:
// 0x80012340 and 0xA0012340 both become 0x00012340, so the second is refused. It covers this
// plugin only, so two plugins may hook the same function. The address itself is stored as given.
bool plugin_entry_hook(const std::string& id, uint32_t address, ModEntryCallback entry, ModFilterCallback filter) {
    if (!valid_mod_id(id) || (!entry && !filter) || address == 0) return false;
    auto& list = registered_plugins()[id].function_entry_hooks;
    for (const auto& h : list)
        if ((h.address & 0x1FFFFFFFu) == (address & 0x1FFFFFFFu)) return false;
    list.push_back({address, entry, filter});
    return true;
}

// Accepts word-aligned addresses whose masked form lies below 8 MiB. 0x80010000 becomes 0x00010000
// and passes; 0xBFC00000 becomes 0x1FC00000 and is refused.
bool plugin_instruction_address_ok(uint32_t address) {
    return address % 4 == 0 && address <= 0xBFFFFFFFu && (address & 0x1FFFFFFCu) < 0x800000u;
}

// The top six bits of a MIPS instruction are its opcode. 0x8C820000 >> 26 is 0x23, a load word,
// and passes. 0x32 and 0x3A are the coprocessor 2 load and store.
bool plugin_is_load_store(uint32_t word) {
    uint32_t op = word >> 26;
    return (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x32 || op == 0x3A;
}

// The function-override marker is left out on purpose of the callers: mod_plugin_registered adds
// it, while the id list and the audit do not see a plugin that has only the marker.
bool plugin_has_any(const RegisteredPlugin& p) {
    return p.savestate || p.activation || p.session_reset || p.vblank || p.pcm || !p.function_entry_hooks.empty() ||
        !p.guest_functions.empty() || !p.instruction_hooks.empty();
}

// Uses find, so a lookup never creates a record. Map nodes do not move, so the pointer survives
// later registrations.
const RegisteredPlugin* plugin_find(const std::string& id) {
    auto it = registered_plugins().find(id);
    return it == registered_plugins().end() ? nullptr : &it->second;
}

}  // namespace

bool mod_register_activation_plugin(const std::string& id, ModPluginCallback cb) {
    return plugin_set_slot(id, cb, &RegisteredPlugin::activation);
}
bool mod_register_session_reset_plugin(const std::string& id, ModPluginCallback cb) {
    return plugin_set_slot(id, cb, &RegisteredPlugin::session_reset);
}
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback cb) {
    return plugin_set_slot(id, cb, &RegisteredPlugin::vblank);
}
bool mod_register_pcm_plugin(const std::string& id, ModPcmCallback cb) {
    return plugin_set_slot(id, cb, &RegisteredPlugin::pcm);
}
bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback cb) {
    return plugin_set_slot(id, cb, &RegisteredPlugin::savestate);
}
bool mod_register_function_entry_plugin(const std::string& id, uint32_t address, ModEntryCallback cb) {
    return cb && plugin_entry_hook(id, address, cb, nullptr);
}
bool mod_register_function_filter_plugin(const std::string& id, uint32_t address, ModFilterCallback cb) {
    return cb && plugin_entry_hook(id, address, nullptr, cb);
}

// Guest functions live in a window of their own, 0x0F000000 to 0x0FFFFFFF after masking:
// 0x8F000010 is stored as 0x0F000010. The address must be unused across all plugins, not just this
// one, because the loop scans the whole registry.
bool mod_register_guest_function_plugin(const std::string& id, uint32_t address, ModEntryCallback cb) {
    if (!valid_mod_id(id) || !cb) return false;
    uint32_t masked = address & 0x1FFFFFFFu;
    if (address > 0xBFFFFFFFu || address % 4 || masked < 0x0F000000u || masked > 0x0FFFFFFFu) return false;
    for (const auto& [other, p] : registered_plugins())
        for (const auto& g : p.guest_functions)
            if (g.address == masked) return false;
    registered_plugins()[id].guest_functions.push_back({masked, cb, nullptr});
    return true;
}

// The masked address must be free of every instruction hook this plugin already has. The expected
// word is stored beside it, not compared here.
bool mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t expected_word,
                                     ModInstructionCallback cb) {
    if (!valid_mod_id(id) || !cb || !plugin_instruction_address_ok(address)) return false;
    uint32_t masked = address & 0x1FFFFFFCu;
    auto& list = registered_plugins()[id].instruction_hooks;
    for (const auto& h : list)
        if (h.address == masked) return false;
    list.push_back({masked, expected_word, cb, nullptr});
    return true;
}

// The word must be a load or store, since other instructions have no memory address to work on.
// Only a hook of this same kind with equal address and word is a duplicate, so one address can
// carry several hooks for different words.
bool mod_register_memory_address_plugin(const std::string& id, uint32_t address, uint32_t word,
                                        ModMemoryAddressCallback cb) {
    if (!valid_mod_id(id) || !cb || !plugin_is_load_store(word) || !plugin_instruction_address_ok(address))
        return false;
    uint32_t masked = address & 0x1FFFFFFCu;
    auto& list = registered_plugins()[id].instruction_hooks;
    for (const auto& h : list)
        if (h.memory_address && h.address == masked && h.expected_word == word) return false;
    list.push_back({masked, word, nullptr, cb});
    return true;
}

// Records only that the plugin has a function override; no callback is kept for it here.
bool mod_register_function_override_marker(const std::string& id) {
    if (!valid_mod_id(id)) return false;
    bool& marker = registered_plugins()[id].function_override;
    if (marker) return false;
    marker = true;
    return true;
}

// The alternate may be empty, the primary may not. emplace keeps an existing entry and reports
// false for the second attempt.
bool mod_register_media_preparer(const std::string& id, MediaPreparerFn primary, MediaPreparerFn alternate) {
    if (!valid_mod_id(id) || !primary) return false;
    return media_preparers().emplace(id, MediaPreparer{std::move(primary), std::move(alternate)}).second;
}

bool mod_register_builtin_resolver(const std::string& id, BuiltinResolverFn fn) {
    if (!valid_mod_id(id) || !fn) return false;
    return builtin_resolvers().emplace(id, std::move(fn)).second;
}

bool mod_plugin_registered(const std::string& id) {
    const RegisteredPlugin* p = plugin_find(id);
    return p && (plugin_has_any(*p) || p->function_override);
}

std::vector<std::string> mod_registered_plugin_ids() {
    std::vector<std::string> out;
    for (const auto& [id, p] : registered_plugins())
        if (plugin_has_any(p)) out.push_back(id);
    return out;
}

// Null stands both for an unknown id and for a plugin without a PCM callback.
ModPcmCallback mod_pcm_callback(const std::string& id) {
    const RegisteredPlugin* p = plugin_find(id);
    return p ? p->pcm : nullptr;
}
// Returns a copy, as the two lookups below do, so the caller's list does not change with later
// registrations.
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id) {
    const RegisteredPlugin* p = plugin_find(id);
    return p ? p->function_entry_hooks : std::vector<ModFunctionEntryHook>{};
}
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id) {
    const RegisteredPlugin* p = plugin_find(id);
    return p ? p->guest_functions : std::vector<ModFunctionEntryHook>{};
}
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id) {
    const RegisteredPlugin* p = plugin_find(id);
    return p ? p->instruction_hooks : std::vector<ModInstructionHook>{};
}
// An unknown id or an empty slot is passed over silently, so a plan may list plugins that have no
// activation callback.
void mod_invoke_activation_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = plugin_find(id); p && p->activation) p->activation();
}
void mod_invoke_vblank_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = plugin_find(id); p && p->vblank) p->vblank();
}
void mod_invoke_savestate_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = plugin_find(id); p && p->savestate) p->savestate();
}
// Goes through all registered plugins, not just those of the current plan, so one that was active
// last session and is now switched off still gets its reset.
void mod_reset_plugin_sessions() {
    for (const auto& [id, p] : registered_plugins())
        if (p.session_reset) p.session_reset();
}
void mod_clear_plugins_for_tests() { registered_plugins().clear(); }
void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

// The pointer stays valid, as nothing removes preparers and map nodes do not move.
const MediaPreparer* mod_find_media_preparer(const std::string& id) {
    auto it = media_preparers().find(id);
    return it == media_preparers().end() ? nullptr : &it->second;
}
const BuiltinResolverFn* mod_find_builtin_resolver(const std::string& id) {
    auto it = builtin_resolvers().find(id);
    return it == builtin_resolvers().end() ? nullptr : &it->second;
}

// Collects the plugin ids declared by every manifest.toml under the roots, then lists the
// registered ids that none of them declares. Problems are gathered in manifest_errors and the
// audit goes on with the next manifest or root.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& roots) {
    namespace fs = std::filesystem;
    ModPluginAudit audit;
    std::set<std::string> declared;
    for (const auto& root_text : roots) {
        // Going through a u8string makes the path read the bytes as UTF-8 instead of the
        // platform's narrow encoding.
        fs::path root(std::u8string(root_text.begin(), root_text.end()));
        std::error_code ec;
        if (!fs::is_directory(root, ec)) {
            audit.manifest_errors.push_back(root_text + ": not a directory");
            continue;
        }
        fs::recursive_directory_iterator it(root, ec), end;
        // A failed step ends the walk of this root and is reported after the loop. The file check
        // has its own error code, so one unreadable entry does not stop the walk.
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            if (it->path().filename() != "manifest.toml" || !fs::is_regular_file(it->path(), type_ec)) continue;
            ModPackage package;
            std::string error;
            if (!ModPackageManager::read_manifest(it->path(), package, &error)) {
                audit.manifest_errors.push_back(error);
                continue;
            }
            ++audit.manifest_count;
            for (const auto& p : package.plugins) declared.insert(p.id);
        }
        if (ec) audit.manifest_errors.push_back(root_text + ": " + ec.message());
    }
    // The set has already removed duplicates and sorted the ids.
    audit.declared_ids.assign(declared.begin(), declared.end());
    for (const auto& id : mod_registered_plugin_ids())
        if (!declared.count(id)) audit.undeclared_registered_ids.push_back(id);
    return audit;
}

}  // namespace PSXVantroV4
