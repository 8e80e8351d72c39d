// The plan's guarded RAM patches: the game is not in RAM at commit time, so
// they are applied when the guest first dispatches the game's entry point,
// as one transaction of the patch engine (all bytes or none), and again
// after every state load. Also the two questions save states ask of the plan.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_digest.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "mods/runtime/netplay_profile.h"
#include "vantro_mod.h"
#include "common/log.h"

namespace PSXVantroV4 {

namespace {

// Collects the plan's main-executable writes into one byte map, packs it into contiguous extents
// and hands these to the shared patch engine, which reaches guest RAM through the callbacks
// defined here. While a plan is pending, a dispatch watch waits for the entry point, and the first
// matching dispatch tries the plan and takes the watch down. A savestate load uses the same apply
// step but takes its guards from the restored RAM. Both paths share main_plan_applied, and the
// watch must be refreshed after that flag changes. The savestate queries read the same resolution
// to say which packages and content a state depends on.
struct Byte {
    uint8_t expected;
    uint8_t value;
};
// A run of consecutive guest addresses. Both vectors grow together, so their common length also
// gives the next address that would continue the run.
struct Extent {
    uint32_t start = 0;
    std::vector<uint8_t> expected, replacement;
};

// The limit is tested by subtraction because address + count could wrap in 64 bits. The sum may
// reach 0xFFFFFFFF but not pass it, so address 0xFFFFFFFF with a count of 1 is refused.
bool ram_region(const char* region, uint64_t address, uint64_t count) {
    return region && std::string_view(region) == "ram" && address <= 0xFFFFFFFFull && count <= 0xFFFFFFFFull - address;
}

// Begin and end have nothing to do, because reads and writes go straight to guest RAM and nothing
// is held between calls.
int tx_begin(void*) { return 1; }
int tx_read(void*, const char* region, uint64_t address, uint8_t* out, uint64_t count) {
    if (!ram_region(region, address, count)) return 0;
    for (uint64_t i = 0; i < count; ++i) out[i] = uint8_t(psx_read_byte(uint32_t(address + i)));
    return 1;
}
int tx_write(void*, const char* region, uint64_t address, const uint8_t* bytes, uint64_t count) {
    if (!ram_region(region, address, count)) return 0;
    for (uint64_t i = 0; i < count; ++i) psx_host_write_byte(uint32_t(address + i), bytes[i]);
    // Patched bytes may be instructions, so the written range is marked as executable. The segment
    // bits are dropped first: 0x80010000 becomes 0x00010000.
    dirty_ram_mark_executable_range(uint32_t(address) & 0x1FFFFFFFu, uint32_t(count));
    return 1;
}
void tx_end(void*, int) {}

// Calls f with the guest address and new value of each replaced byte. With fields present only
// their bytes are visited, so guarded bytes between fields are left out: a two-byte field at
// offset 4 of a write at 0x80010000 yields 0x80010004 and 0x80010005.
template <class F>
void each_replacement_byte(const ModResolution::Write& w, F&& f) {
    const uint32_t base = uint32_t(w.address);
    if (w.fields.empty()) {
        for (size_t i = 0; i < w.replace.size(); ++i) f(base + uint32_t(i), w.replace[i]);
        return;
    }
    for (const auto& field : w.fields)
        for (size_t k = 0; k < field.bytes.size(); ++k) f(base + uint32_t(field.offset) + uint32_t(k), field.bytes[k]);
}

// Succeeds when there is nothing to write in the main executable or the engine accepts the whole
// set. With reread the guards are the bytes now in RAM instead of the plan's expected ones,
// because a restored state may already contain the patches.
bool apply_main_plan(RuntimeMods& m, bool reread) {
    const ModResolution& r = m.resolution;
    if (r.writes.empty()) return true;
    std::map<uint32_t, Byte> bytes;
    for (const auto& w : r.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        for (size_t k = 0; k < w.expected.size(); ++k) {
            const uint32_t a = uint32_t(w.address) + uint32_t(k);
            const uint8_t guard = reread ? uint8_t(psx_read_byte(a)) : w.expected[k];
            // The replacement starts equal to the guard, so a guarded byte that no write replaces
            // is written back unchanged. Guards 12 34 56 with only the middle byte replaced by FF
            // give 12 FF 56.
            auto [it, fresh] = bytes.emplace(a, Byte{guard, guard});
            if (!fresh && it->second.expected != guard) return mods_fail(m, nullptr, "Conflicting guarded mod writes");
        }
    }
    if (bytes.empty()) return true;
    bool missing = false;
    // Replacements are laid over only once all guards are in the map, so one write may replace
    // bytes that another one guards. If two writes replace the same address, the later one in plan
    // order wins.
    for (const auto& w : r.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        each_replacement_byte(w, [&](uint32_t a, uint8_t v) {
            auto it = bytes.find(a);
            if (it == bytes.end()) missing = true;
            else it->second.value = v;
        });
    }
    // Decided before the engine is called, so a replacement without a guard leaves RAM untouched.
    if (missing) return mods_fail(m, nullptr, "Mod write outside its guarded range");
    std::vector<Extent> extents;
    // The map runs in address order, so only a gap starts a new extent: bytes at 0x100, 0x101 and
    // 0x104 become one extent of two bytes and one of a single byte.
    for (const auto& [a, b] : bytes) {
        if (extents.empty() || a != extents.back().start + uint32_t(extents.back().expected.size()))
            extents.push_back(Extent{a, {}, {}});
        extents.back().expected.push_back(b.expected);
        extents.back().replacement.push_back(b.value);
    }
    std::vector<vmod_patch> patches;
    // The patches hold pointers into the extents' vectors, so the extents must stay unchanged
    // until vmod_apply has returned.
    for (const auto& e : extents)
        patches.push_back({"ram", e.start, e.expected.data(), e.replacement.data(), e.expected.size()});
    vmod_context* ctx = vmod_create();
    if (!ctx) return mods_fail(m, nullptr, "Cannot allocate shared mod transaction");
    // Frees the context on every return below. The error text is handed to mods_fail before this
    // destructor runs.
    struct Destroy {
        vmod_context* c;
        ~Destroy() { vmod_destroy(c); }
    } destroy{ctx};
    const std::string& identity = m.exe_sha256.empty() ? m.measured_disc_digest : m.exe_sha256;
    if (!vmod_bind_plan(ctx, m.game_id.c_str(), identity.c_str(), r.fingerprint.c_str()))
        return mods_fail(m, nullptr, vmod_error(ctx));
    const vmod_transaction tx{nullptr, m.game_id.c_str(), identity.c_str(), tx_begin,
                              tx_read, tx_write,          nullptr,          tx_end};
    // Zero is a refusal with a reason in the context. A negative result means RAM could not be put
    // back, and the guest cannot go on with a half-patched program, so the process ends.
    const int rc = vmod_apply(ctx, patches.data(), patches.size(), nullptr, 0, &tx, nullptr);
    if (rc < 0) {
        PSX_E(NONE, "Shared mod transaction could not restore RAM\n");
        std::abort();
    }
    if (rc == 0) return mods_fail(m, nullptr, vmod_error(ctx));
    return true;
}

bool has_ram_writes(const ModResolution& r) {
    for (const auto& w : r.writes)
        if (w.target == ModPatchTarget::main_exe) return true;
    return false;
}

void on_entry_dispatch(uint32_t pc) { mod_runtime_on_dispatch(pc); }

}  // namespace

// Call this after changing any of the values tested here. Writes for other targets also arm the
// watch, so such a plan is still reported when the game starts.
void mods_update_entry_watch(RuntimeMods& m) {
    const bool wait = m.initialized && !m.main_plan_applied && m.entry_pc != 0 && !m.resolution.writes.empty();
    g_fntrace_dispatch_watch = wait ? on_entry_dispatch : nullptr;
    // Other threads change other bits of the word.
    if (wait) __atomic_fetch_or(&g_fntrace_watch, PSX_FNTRACE_WATCH_ENTRY, __ATOMIC_RELAXED);
    else __atomic_fetch_and(&g_fntrace_watch, ~PSX_FNTRACE_WATCH_ENTRY, __ATOMIC_RELAXED);
}

// Segment bits of pc are stripped before the comparison, so entry_pc must be a physical address:
// 0x00010000 matches dispatches to both 0x80010000 and 0xA0010000.
void mod_runtime_on_dispatch(uint32_t pc) {
    RuntimeMods& m = mods_state();
    if (!m.initialized || m.main_plan_applied || (pc & 0x1FFFFFFFu) != m.entry_pc) return;
    if (apply_main_plan(m, false)) {
        const char* fp = m.resolution.fingerprint.c_str();
        // A plan whose disc part was refused is not "applied": say what stands.
        if (m.disc_overlay_rejected && has_ram_writes(m.resolution))
            PSX_W(MAIN, "applied the RAM patches of mod plan %s; its disc part was rejected\n", fp);
        else if (m.disc_overlay_rejected) PSX_W(MAIN, "mod plan %s not applied: its disc part was rejected\n", fp);
        else if (!m.resolution.writes.empty()) PSX_I(MAIN, "applied mod plan %s\n", fp);
    } else {
        PSX_W(MAIN, "guarded mod transaction rejected: %s\n", m.error.c_str());
    }
    // Set after a rejection too, so a refused plan is not tried again when the entry point is next
    // dispatched.
    m.main_plan_applied = true;
    mods_update_entry_watch(m);
}

void mod_runtime_on_savestate_loaded() {
    RuntimeMods& m = mods_state();
    if (!m.initialized || !m.resolution.ok || m.netplay_committed) return;
    const ModResolution& r = m.resolution;
    // The state may have been saved with or without the patches, so each guarded byte may hold its
    // expected or its planned value. With 0x10 expected and 0x20 planned, both pass, while 0x30
    // rejects the plan.
    if (!m.main_plan_applied) {
        std::map<uint32_t, uint8_t> planned;
        for (const auto& w : r.writes)
            if (w.target == ModPatchTarget::main_exe)
                each_replacement_byte(w, [&](uint32_t a, uint8_t v) { planned[a] = v; });
        for (const auto& w : r.writes) {
            if (w.target != ModPatchTarget::main_exe) continue;
            for (size_t k = 0; k < w.expected.size(); ++k) {
                const uint32_t a = uint32_t(w.address) + uint32_t(k);
                const uint8_t now = uint8_t(psx_read_byte(a));
                auto it = planned.find(a);
                if (now != w.expected[k] && (it == planned.end() || it->second != now)) {
                    PSX_E(MAIN,
                          "mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard "
                          "failed)\n",
                          r.fingerprint.c_str(), a);
                    return;
                }
            }
        }
    }
    if (!apply_main_plan(m, true)) {
        PSX_W(MAIN, "restored mod transaction rejected: %s\n", m.error.c_str());
        return;
    }
    m.main_plan_applied = true;
    mods_update_entry_watch(m);
    // Plugins are called only after the patches are back in RAM, so their callbacks see patched
    // memory.
    for (const auto& p : r.plugins) {
        ModCallbackScope scope(&p, nullptr);
        mod_invoke_savestate_plugin(p.id);
    }
    if (has_ram_writes(r)) PSX_I(MAIN, "reapplied mod plan %s after savestate restore\n", r.fingerprint.c_str());
}

// During a netplay session with a profile only its simulation plugin counts, whatever the plan's
// package list holds. A session without a profile falls through to that list.
int mod_runtime_snapshot_package_active(const char* package_id) {
    RuntimeMods& m = mods_state();
    if (!package_id || !m.initialized || !m.resolution.ok || m.netplay_committed) return 0;
    // A title's netplay session snapshots its simulation alone.
    const DEREviNetplayProfile* profile = psx_mod_netplay_profile();
    if (psx_mod_netplay_is_active() && profile)
        return profile->simulation_plugin && !std::strcmp(profile->simulation_plugin, package_id) ? 1 : 0;
    for (const ModPackage* p : m.resolution.packages)
        if (p && p->id == package_id) return 1;
    return 0;
}

// Gives 64 lowercase digits, high nibble first, so the byte 0x0A becomes 0a.
std::string sha256_text(const std::string& text) {
    VmodSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, text.data(), text.size());
    uint8_t out[32];
    psx_sha256_final(&ctx, out);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (uint8_t b : out) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

// True with an empty scope means that nothing sets these states apart. False means the question
// cannot be answered, and error, if given, says why.
bool mod_runtime_savestate_scope(std::string& scope, std::string* error) {
    scope.clear();
    if (error) error->clear();
    RuntimeMods& m = mods_state();
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (!m.initialized) {
        // Without a catalog root there are no mods to account for. With one, an uninitialised
        // runtime must not pass as an empty scope, or states of different content could mix.
        if (m.manager.root.empty()) return true;
        return fail("Save-state mod catalog is unavailable");
    }
    if (!m.plan_installed) return fail("Save-state content plan has not been committed");
    bool isolated = false;
    // One isolated package is enough to isolate the states of the whole plan.
    for (const ModPackage* p : m.resolution.packages) isolated = isolated || (p && p->save_compatibility == "isolated");
    if (isolated) {
        const std::string& fp = m.resolution.fingerprint;
        bool hex = fp.size() == 64;
        for (char c : fp) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (!m.resolution.ok || !hex) return fail("Isolated save states require a verified content plan");
        scope = fp;
    }
    if (g_psx_mod_immediate_live) {
        std::string text = "psxvantro/fixed-immediates/v1\n" + scope + "\n";
        // The selections are hashed together with the scope so far, so changing a single one gives
        // another scope. The commas keep 1,12 apart from 11,2.
        for (uint32_t i = 0; i < 64; ++i) text += std::to_string(psx_mod_immediate_select(i)) + ",";
        scope = sha256_text(text);
    }
    return true;
}

}  // namespace PSXVantroV4
