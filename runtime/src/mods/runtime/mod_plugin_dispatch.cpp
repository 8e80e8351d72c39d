// Plugins of the committed plan: activation at session start, the callback
// context every callback runs in, the hook tables built from the plugins'
// registrations and the dispatch operations the CPU core calls.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "mods/runtime/mod_netplay_face.h"
#include "cpu_state.h"
#include "mods/runtime/mod_builtin_plugins.h"
#include "mods/runtime/mod_launch_timing.h"
#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "mods/vmod/vmod_session.h"
#include "psx_dispatch.h"
#include "psx_func_override.h"
#include "psx_hd_textures.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "psx_spu.h"
#include "psx_widescreen.h"
#include "common/log.h"

namespace PSXVantroV4 {

namespace {

using HudClear = void (*)(void);
// Constant-initialised, so a static initialiser in another unit can set it and have the value
// survive. Null means there is no HUD to clear.
constinit HudClear s_hud_clear = nullptr;

// The owner points into the committed resolution's plugin list, so these hooks must be cleared
// before that list is replaced.
struct ActivePcmHook {
    ModPcmCallback callback;
    const ModResolution::Plugin* owner;
};

std::vector<ActivePcmHook> pcm_hooks;
std::string s_override_activation_error;
uint32_t (*g_disc_request_provider)(int32_t*) = nullptr;
// Set and cleared together with the provider; it is the plugin whose context the provider runs in.
const ModResolution::Plugin* g_disc_request_owner = nullptr;

// Keys in the form "package/feature". They are never removed, so a feature stays known as forcing
// vsync off for the life of the process.
std::set<std::string> vsync_forced_features;

bool plan_live(const RuntimeMods& m) { return m.initialized && m.resolution.ok; }

// The hooks run in plan order on the same buffer, so each one gets the samples as the one before
// left them. There is no guest call behind them, hence the null CPU state.
void mix_plugin_pcm(int16_t* samples, uint32_t frames) {
    for (const auto& h : pcm_hooks) {
        ModCallbackScope scope(h.owner, nullptr);
        h.callback(samples, frames);
    }
}

}  // namespace

// The old context is saved before any field changes, and the destructor puts it back, so scopes
// nest: a callback that triggers another finds its own plugin and hook again. The answers pointer
// is kept separately because the saved record does not carry it.
ModCallbackScope::ModCallbackScope(const ModResolution::Plugin* plugin, CPUState* cpu,
                                   const ModPluginAnswers* answers) {
    mod_runtime_function_entry_context_save(&saved);
    RuntimeMods& m = mods_state();
    saved_answers = m.current_answers;
    m.current_plugin = plugin;
    m.current_hook = cpu;
    m.hook_finished = false;
    m.current_answers = answers;
}

ModCallbackScope::~ModCallbackScope() {
    mod_runtime_function_entry_context_restore(&saved);
    mods_state().current_answers = saved_answers;
}

// The overlay is taken off the SPU before the list it walks is emptied.
void clear_function_entry_hooks() {
    spu_set_pcm_overlay(nullptr);
    pcm_hooks.clear();
    clear_hook_tables();
}

// The resets run even without a live plan, so nothing from the previous session lingers. With a
// live plan the order is: arm the overrides, run the activation callbacks, then build the hook
// tables.
void mod_runtime_activate_plugins() {
    HostLaunchTimingScope scope(HostLaunchStage::plugin_activation);
    // Every per-session setting a plugin can make goes back to its default,
    // so only the plugins of this plan set them again.
    if (s_hud_clear) s_hud_clear();
    mod_reset_plugin_sessions();
    s_override_activation_error.clear();
    func_override_reset_package_armed();
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_ram_reset_size_request();
    psx_mod_clear_function_replacements();
    gpu_hd_textures_shutdown();
    mod_builtin_requests_reset();
    if (!mod_builtin_plugins_registered()) PSX_I(MAIN, "a built-in plugin is not registered\n");
    RuntimeMods& m = mods_state();
    if (plan_live(m)) {
        clear_disc_additions(m);
        // Returns an error text, empty on success. On an error the resolution is marked not ok,
        // which also keeps the vblank callbacks and disc requests silent, and the early return
        // leaves the launch stage unmarked as succeeded.
        s_override_activation_error = arm_function_overrides(m);
        if (!s_override_activation_error.empty()) {
            m.error = s_override_activation_error;
            m.resolution.ok = false;
            func_override_reset_package_armed();
            clear_function_entry_hooks();
            return;
        }
        func_override_install();
        // Opens the window in which psx_mod_set_disc_request_provider accepts a provider; it
        // closes again after the last plugin.
        m.plugin_activation_open = true;
        psx_mod_immediate_begin_activation();
        for (const auto& p : m.resolution.plugins) {
            HostLaunchTimingScope one(HostLaunchStage::plugin_callback, p.package_id.c_str(), p.feature_id.c_str());
            {
                // The inner block restores the previous context before the callback's timing is
                // marked as succeeded.
                ModCallbackScope context(&p, nullptr);
                mod_invoke_activation_plugin(p.id);
            }
            one.succeed();
        }
        psx_mod_immediate_end_activation();
        m.plugin_activation_open = false;
        // Clearing first keeps a repeated activation from adding hooks twice. This comes after the
        // activation callbacks, so a PCM callback registered by one of them is found as well.
        clear_function_entry_hooks();
        build_function_entry_hooks(m);
        for (const auto& p : m.resolution.plugins)
            if (ModPcmCallback cb = mod_pcm_callback(p.id)) pcm_hooks.push_back({cb, &p});
        if (!pcm_hooks.empty()) spu_set_pcm_overlay(mix_plugin_pcm);
    }
    // Packages of the generic runtime, apart from the plan's and never in a netplay commit.
    if (m.initialized && !m.netplay_committed) vmod_session_begin(m.manager.root, m.game_id, m.disc_path);
    else vmod_session_end();
    scope.succeed();
}

// Null means no error. The text stays valid until the next activation, which clears the string.
const char* mod_runtime_activation_error() {
    return s_override_activation_error.empty() ? nullptr : s_override_activation_error.c_str();
}

// The counter and the package tick advance on every vblank; plugin callbacks need a live plan and
// are left out in a netplay commit.
void mod_runtime_on_vblank() {
    ++g_mod_vblanks;
    vmod_session_frame_tick();
    RuntimeMods& m = mods_state();
    if (!plan_live(m) || m.netplay_committed) return;
    for (const auto& p : m.resolution.plugins) {
        ModCallbackScope scope(&p, nullptr);
        mod_invoke_vblank_plugin(p.id);
    }
}

void mod_runtime_note_vsync_forced_off() {
    RuntimeMods& m = mods_state();
    // The request is credited to the plugin whose callback is running; outside a callback there is
    // nobody to credit and nothing is recorded.
    const ModResolution::Plugin* p = m.current_plugin;
    if (!p || p->package_id.empty() || p->feature_id.empty()) return;
    const std::string key = p->package_id + "/" + p->feature_id;
    // insert reports false for a known key, so the message below appears at most once per feature.
    if (!vsync_forced_features.insert(key).second) return;
    const ModFeature* f = m.manager.selected_feature(p->package_id, p->feature_id);
    if (f && f->vsync_off) return;
    PSX_I(MAIN,
          "mod %s forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; the "
          "launcher can show that only from now on, not before the first session\n",
          key.c_str());
}

bool mod_runtime_vsync_forced(const std::string& key) { return vsync_forced_features.count(key) != 0; }

}  // namespace PSXVantroV4

using PSXVantroV4::mods_state;
using PSXVantroV4::RuntimeMods;

extern "C" {

uint64_t g_mod_vblanks = 0;

void mod_plugins_set_hud_clear(void (*clear)(void)) { PSXVantroV4::s_hud_clear = clear; }

void mod_runtime_function_entry_context_save(PSXVantroV4::ModCallbackContext* record) {
    const RuntimeMods& m = mods_state();
    *record = {PSXVantroV4::function_entry_depth, psx_mod_function_replacement_depth(), m.current_plugin,
               m.current_hook, m.hook_finished};
}

// Writes the saved depths back instead of counting down, so the outer callback gets exactly the
// values it had on entry.
void mod_runtime_function_entry_context_restore(const PSXVantroV4::ModCallbackContext* record) {
    RuntimeMods& m = mods_state();
    PSXVantroV4::function_entry_depth = record->function_entry_depth;
    psx_mod_function_replacement_restore_depth(record->replacement_depth);
    m.current_plugin = record->plugin;
    m.current_hook = record->cpu;
    m.hook_finished = record->finished;
}

// Null removes the provider at any time. A real one is taken only from a plugin during activation
// and outside netplay, and is otherwise ignored without a message; a later one replaces an earlier
// one.
void psx_mod_set_disc_request_provider(uint32_t (*provider)(int32_t* out)) {
    RuntimeMods& m = mods_state();
    if (!provider) {
        PSXVantroV4::g_disc_request_provider = nullptr;
        PSXVantroV4::g_disc_request_owner = nullptr;
        return;
    }
    if (m.initialized && m.resolution.ok && m.plugin_activation_open && m.current_plugin && !m.netplay_committed &&
        !g_mod_netplay_face.active()) {
        PSXVantroV4::g_disc_request_provider = provider;
        PSXVantroV4::g_disc_request_owner = m.current_plugin;
    }
}

uint32_t mod_runtime_disc_request(int32_t* out) {
    if (!out) return 0;
    *out = 0;
    RuntimeMods& m = mods_state();
    // Checked again on every request, because a netplay session can begin after the provider was
    // accepted.
    if (!PSXVantroV4::g_disc_request_provider || !PSXVantroV4::plan_live(m) || m.netplay_committed ||
        g_mod_netplay_face.active() || !fntrace_is_game_started())
        return 0;
    PSXVantroV4::ModCallbackScope scope(PSXVantroV4::g_disc_request_owner, nullptr);
    return PSXVantroV4::g_disc_request_provider(out);
}

int psx_mod_register_activation_plugin(const char* id, void (*cb)()) {
    // The null test must come first, since building a std::string from a null pointer is
    // undefined.
    return id && PSXVantroV4::mod_register_activation_plugin(id, cb) ? 1 : 0;
}
int psx_mod_register_vblank_plugin(const char* id, void (*cb)()) {
    return id && PSXVantroV4::mod_register_vblank_plugin(id, cb) ? 1 : 0;
}
}  // extern "C"
