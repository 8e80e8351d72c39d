// Package function overrides: native bodies a plugin registers for guest
// functions, armed in the core's override table only for plugins of the
// committed plan and only while no netplay plan is committed.
#include <string>
#include <vector>

#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_func_override.h"

namespace PSXVantroV4 {

namespace {

// Keeps a process-wide list of native bodies for guest functions and arms those whose plugin
// belongs to the plan. Registration only records an entry, and arm_function_overrides must run
// afterwards for it to take effect. Armed entries carry a pointer to their plugin in the
// resolution, which later becomes the callback's owner, so the plugin list must stay in place
// while they are armed.
struct FunctionOverridePlugin {
    std::string name;
    std::string plugin_id;
    uint32_t address;
    PsxOverrideBody body;
    uint32_t words[4];
    uint32_t word_count;
    int32_t cycle_charge;
};

// Created on first use, so static initialisers may register in any order.
std::vector<FunctionOverridePlugin>& function_override_plugins() {
    static std::vector<FunctionOverridePlugin> list;
    return list;
}

int invoke_package_override(CPUState* cpu, PsxOverrideBody body, const void* owner) {
    ModCallbackScope context(static_cast<const ModResolution::Plugin*>(owner), cpu);
    return body(cpu) ? 1 : 0;
}

}  // namespace

// Returns an empty string on success and otherwise the message for the first failure. Entries
// armed before that one are not undone here.
std::string arm_function_overrides(const RuntimeMods& m) {
    for (const FunctionOverridePlugin& o : function_override_plugins()) {
        const ModResolution::Plugin* owner = nullptr;
        for (const auto& p : m.resolution.plugins)
            if (!owner && p.id == o.plugin_id) owner = &p;
        if (!owner) continue;
        // Netplay turns an override of an active plugin into error 2 without touching the core's
        // table. Overrides of plugins outside the plan were skipped above and cause no error.
        const int code = m.netplay_committed
            ? 2
            : func_override_add_package_scoped(o.name.c_str(), o.address, o.body, o.word_count ? o.words : nullptr,
                                               o.word_count, o.cycle_charge, invoke_package_override, owner);
        if (code != 0)
            return "Cannot arm function override " + o.name + " (registration error " + std::to_string(code) + ")";
    }
    return {};
}

}  // namespace PSXVantroV4

extern "C" int psx_mod_register_function_override(const char* name, uint32_t address, int (*body)(CPUState* cpu),
                                                  const uint32_t* words, uint32_t word_count, int32_t cycle_charge) {
    using namespace PSXVantroV4;
    if (!name || !*name || !(address & 0x1FFFFFFFu) || address % 4 || !body || word_count > 4 ||
        (word_count && !words) || cycle_charge < -1)
        return 0;
    const std::string full = name;
    const size_t colon = full.find(':');
    // The part before the first colon is the plugin id, so a:b belongs to a, and a name without a
    // colon is its own id. Both :b and a: are refused.
    const std::string plugin = full.substr(0, colon);
    if (plugin.empty() || (colon != std::string::npos && colon + 1 == full.size())) return 0;
    for (const FunctionOverridePlugin& o : function_override_plugins())
        if (o.name == full && o.address == address) return 0;
    FunctionOverridePlugin o{full, plugin, address, body, {}, word_count, cycle_charge};
    // The words are copied, so the caller's array need not outlive the call.
    for (uint32_t i = 0; i < word_count; ++i) o.words[i] = words[i];
    function_override_plugins().push_back(o);
    mod_register_function_override_marker(plugin);
    return 1;
}
