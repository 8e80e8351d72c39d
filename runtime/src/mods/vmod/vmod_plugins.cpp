// Plugins the executable provides to the generic runtime: registration,
// activation of the committed plugins and the per-frame callbacks.
#include <algorithm>
#include <exception>

#include "mods/vmod/vmod_runtime.h"

using namespace VantroMod;

namespace {

// Registering the same function twice still returns 1 but keeps a single entry, so it runs once
// per call_all pass.
int add_callback(std::vector<void (*)()>& list, void (*callback)()) {
    if (!callback) return 0;
    if (std::find(list.begin(), list.end(), callback) == list.end()) list.push_back(callback);
    return 1;
}

void call_all(const std::vector<void (*)()>& list) {
    // A copy: a callback may register another.
    std::vector<void (*)()> calls = list;
    for (auto c : calls)
        if (c) c();
}

}  // namespace

int internal_mod_register_activation_plugin(const char* plugin_id, void (*activate)()) {
    if (!plugin_id || !activate || !valid_id(plugin_id)) return 0;
    Runtime& r = active();
    auto it = r.registered_plugins.find(plugin_id);
    // Repeating a registration with the same function succeeds. A different function for a known
    // id is refused, and the first one stays.
    if (it != r.registered_plugins.end() && it->second.activate && it->second.activate != activate) return 0;
    r.registered_plugins[plugin_id].activate = activate;
    return 1;
}

int internal_mod_register_exclusive_plugin(const char* plugin_id, const char* exclusive, void (*activate)()) {
    if (!exclusive || !valid_id(exclusive)) return 0;
    if (!internal_mod_register_activation_plugin(plugin_id, activate)) return 0;
    RegisteredPlugin& p = active().registered_plugins[plugin_id];
    // An id keeps the first exclusive name it was given. Different ids may share a name;
    // validate() then reports a conflict when more than one of them is in force.
    if (!p.exclusive.empty() && p.exclusive != exclusive) return 0;
    p.exclusive = exclusive;
    return 1;
}

int internal_mod_register_reset_callback(void (*callback)()) {
    if (!callback) return 0;
    return add_callback(active().reset_callbacks, callback);
}

int internal_mod_register_frame_callback(void (*callback)()) {
    if (!callback) return 0;
    return add_callback(active().frame_callbacks, callback);
}

void internal_mod_runtime_frame_tick_c() { call_all(active().frame_callbacks); }

void internal_mod_runtime_deactivate() {
    Runtime& r = active();
    r.frame_callbacks.clear();
    call_all(r.reset_callbacks);
    r.activating = nullptr;
}

namespace VantroMod {

// A plugin whose activation throws is taken back out: the frame callbacks it
// registered are dropped, the others stay active, and last_error names it.
bool mod_runtime_activate_plugins() {
    Runtime& r = active();
    if (!r.initialized || !r.committed) return true;
    // Activation can be run again: the frame list starts empty and the reset callbacks run before
    // a plugin is activated, so no hook of an earlier round remains.
    r.frame_callbacks.clear();
    call_all(r.reset_callbacks);
    std::string failed;
    for (ResolvedPlugin& p : r.active_validation.plugins) {
        if (!p.activate) continue;
        // Marks where this plugin's callbacks begin. With 2 in the list before and 3 when it
        // throws, the resize below cuts back to 2.
        const size_t callbacks = r.frame_callbacks.size();
        r.activating = &p;
        std::string why;
        try {
            p.activate();
            continue;
        } catch (const std::exception& e) { why = e.what(); } catch (...) {
        }
        // The min lets resize only shrink; growing a list that became shorter would add null
        // callbacks.
        r.frame_callbacks.resize(std::min(callbacks, r.frame_callbacks.size()));
        if (!failed.empty()) failed += "; ";
        failed += p.plugin_id + (why.empty() ? "" : ": " + why);
    }
    // Option, resource and asset queries answer only while this is set, so it is cleared once the
    // loop ends.
    r.activating = nullptr;
    if (failed.empty()) return true;
    r.last_error = "plugin activation failed: " + failed;
    return false;
}

}  // namespace VantroMod

void internal_mod_runtime_activate_plugins_c() { mod_runtime_activate_plugins(); }
