// Netplay commits: every machine of a session runs the same mod content or
// none. Without a lobby in this build, a session keeps either the features
// that change only this player's own view, or the user's own selection under
// a portable fingerprint the peers compare; the user's catalog and selection
// come back when the session ends. A title's own netplay profile commits
// through mod_netplay_profile.cpp instead.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "mods/runtime/mod_netplay_face.h"
#include "disc/disc_identify.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_lobby_match.h"
#include "mods/runtime/netplay_profile.h"
#include "common/log.h"

namespace PSXVantroV4 {

namespace {

// Both flags are only stored and handed back by the setters and getters below. Ending a netplay
// session does not reset them.
bool netplay_lobby_view = false;
bool netplay_content_negotiation_enabled = false;

// Joins the ids with a slash: "pack" and "hud" give "pack/hud". split_key cuts at the first slash,
// so a package id must not contain one.
std::string feature_key(const std::string& package, const std::string& feature) { return package + "/" + feature; }

void split_key(const std::string& key, std::string& package, std::string& feature) {
    // A key without a slash comes back whole in both outputs.
    const size_t slash = key.find('/');
    package = slash == std::string::npos ? key : key.substr(0, slash);
    feature = slash == std::string::npos ? key : key.substr(slash + 1);
}

// Resolves whatever selection the manager holds at the moment of the call.
// commit_netplay_own_features relies on this when it swaps a filtered selection in.
ModResolution resolve_runtime(const RuntimeMods& m, bool defer) {
    return m.manager.resolve(m.game_id, m.exe_sha256, m.measured_disc_digest, defer);
}

// Resolves twice: first the user's full selection, to learn which features qualify, then a copy
// with the others off, whose plan is installed. The session ends up vanilla when the first resolve
// fails, nothing qualifies or the install fails. Nothing is returned, so both callers report
// success in each of these cases.
void commit_netplay_own_features(const std::string& disc_text, std::string* error, bool host_only_features) {
    mod_runtime_clear_session_plan(nullptr);
    RuntimeMods& m = mods_state();
    if (!m.initialized) return;
    const std::filesystem::path disc = disc_text;
    // The disc is hashed only when the path changed or no digest is known. A failed hash leaves
    // the digest empty, so the next commit tries again.
    if (disc != m.disc_path || m.measured_disc_digest.empty()) {
        std::string digest, scratch;
        if (!disc_content_sha256(disc, digest, &scratch)) digest.clear();
        m.measured_disc_digest = digest;
        m.disc_path = disc;
    }
    const ModResolution full = resolve_runtime(m, false);
    if (!full.ok) {
        announce_vanilla_netplay();
        return;
    }
    std::vector<std::string> kept;
    for (const std::string& key : mod_runtime_netplay_view_features(full)) {
        std::string package, feature;
        split_key(key, package, feature);
        if (!host_only_features || mod_runtime_feature_host_only(package, feature)) kept.push_back(key);
    }
    if (kept.empty()) {
        announce_vanilla_netplay();
        return;
    }
    // Every other feature off in a copy of the selection; the user's stays as it is.
    std::map<std::string, ModSelection> filtered = m.manager.selections;
    // Walks the whole catalog, not just the user's selections, because a feature without a
    // selection entry also has to be switched off. Packages with no selected version are skipped.
    for (const auto& [id, versions] : m.manager.packages) {
        const ModPackage* p = m.manager.selected_package(id);
        if (!p) continue;
        for (const auto& f : p->features) {
            // Legacy features are passed over and keep whatever the user's selection says.
            if (f.legacy || std::find(kept.begin(), kept.end(), feature_key(id, f.id)) != kept.end()) continue;
            // The index operators create missing entries, so a feature the user never touched gets
            // an explicit off as well.
            ModFeatureSelection& s = filtered[id].features[f.id];
            s.enabled = false;
            s.enabled_explicit = true;
        }
    }
    // resolve reads manager.selections, so the filtered copy sits there for this one call. The
    // second swap puts the user's selection back before the plan is installed.
    std::swap(m.manager.selections, filtered);
    ModResolution own = resolve_runtime(m, false);
    std::swap(m.manager.selections, filtered);
    std::string message;
    if (mods_install_plan(m, std::move(own), false, false, &message)) {
        // Set only after the plan is in. The view and input queries below read it, and the vblank
        // dispatch stops calling plugins while it is set.
        m.netplay_committed = true;
        for (const auto& key : kept) PSX_I(MAIN, "netplay keeps %s for this player's own view only\n", key.c_str());
        if (error) error->clear();
        return;
    }
    PSX_I(MAIN, "netplay own-view mods unavailable (%s)\n", message.c_str());
    mod_runtime_clear_session_plan(error);
    announce_vanilla_netplay();
}

}  // namespace

// Holds the user's manager while a session runs on a committed one; a value here means there is
// something to restore. The commits below fill it only when it is empty.
std::optional<ModPackageManager>& mod_netplay_offline_manager() {
    static std::optional<ModPackageManager> saved;
    return saved;
}

void announce_vanilla_netplay() {
    if (mods_state().initialized) PSX_I(MAIN, "mods cleared for netplay (vanilla session)\n");
}

// Looks at the recorded values only and reads no file: the size must not be zero and the digest
// must have the 64 characters of a SHA-256 in hex. The first resource that falls short is named in
// the error; an empty list passes.
bool netplay_resources_verified(const ModResolution& r, std::string* error) {
    for (const auto& res : r.resources) {
        if (res.bytes && res.sha256.size() == 64) continue;
        if (error)
            *error = res.package_id + "/" + res.feature_id +
                ": netplay requires a verified size and SHA-256 for resource " + res.resource_id;
        return false;
    }
    return true;
}

// A feature qualifies when each of its plugins is local view, input, host output or host only, and
// it brings no writes or overlays. The flags are combined with "and": one local-view plugin beside
// one without any of these flags gives true && false, so the feature drops out. The keys come back
// sorted, as the map orders them.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& r) {
    std::map<std::string, bool> own;
    auto note = [&](const std::string& key, bool flag) {
        auto it = own.find(key);
        if (it == own.end()) own.emplace(key, flag);
        else it->second = it->second && flag;
    };
    for (const auto& p : r.plugins)
        note(feature_key(p.package_id, p.feature_id), p.local_view || p.input || p.host_output || p.host_only);
    for (const auto& w : r.writes) note(feature_key(w.package_id, w.feature_id), false);
    for (const auto& o : r.overlays) note(feature_key(o.package_id, o.feature_id), false);
    for (const auto& d : r.derived_discs) note(d.package_id + "/*", false);
    std::vector<std::string> keys;
    for (const auto& [key, flag] : own) {
        if (!flag) continue;
        std::string package, feature;
        split_key(key, package, feature);
        if (!own.count(package + "/*")) keys.push_back(key);
    }
    return keys;
}

// Answers from the selected version of the package. An uninitialised runtime, a package without a
// selected version and an unknown feature all give false.
bool mod_runtime_feature_host_only(const std::string& package_id, const std::string& feature_id) {
    const RuntimeMods& m = mods_state();
    if (!m.initialized) return false;
    const ModPackage* p = m.manager.selected_package(package_id);
    if (!p) return false;
    for (const auto& f : p->features)
        if (f.id == feature_id) return f.host_only;
    return false;
}

bool mod_runtime_local_feature_enabled(const std::string& package_id, const std::string& feature_id) {
    return mod_runtime_feature_host_only(package_id, feature_id) &&
        mods_state().manager.feature_enabled(package_id, feature_id);
}

// Asks for at least one plugin, so a session committed without plugins answers false.
bool mod_runtime_netplay_view_active() {
    const RuntimeMods& m = mods_state();
    return m.netplay_committed && m.resolution.ok && !m.resolution.plugins.empty();
}

bool mod_runtime_netplay_input_active() {
    const RuntimeMods& m = mods_state();
    if (!m.netplay_committed || !m.resolution.ok) return false;
    for (const auto& p : m.resolution.plugins)
        if (p.input) return true;
    return false;
}

void mod_runtime_set_netplay_lobby_view(bool flag) { netplay_lobby_view = flag; }
bool mod_runtime_netplay_lobby_view() { return netplay_lobby_view; }
void mod_runtime_set_netplay_content_negotiation(bool flag) { netplay_content_negotiation_enabled = flag; }
bool mod_runtime_netplay_content_negotiation() { return netplay_content_negotiation_enabled; }

// Commits the user's own selection unchanged and publishes the portable fingerprint of the
// resulting plan. The manager and the old fingerprint are saved first, and every failure after
// that puts both back.
bool mod_runtime_commit_for_direct_netplay(const std::string& disc, std::string* error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    RuntimeMods& m = mods_state();
    if (!m.initialized) {
        mod_runtime_set_session_plan_fp("");
        return true;
    }
    // A full copy, because the commit below still works on m.manager.
    ModPackageManager saved = m.manager;
    const std::string saved_fp = mod_runtime_session_plan_fp();
    // The commit runs with an empty session fingerprint here; the lobby path sets the host's
    // before its commit. This machine's own value is known only once the plan exists.
    mod_runtime_set_session_plan_fp("");
    // Returns false so that each failing step can undo and report in one statement.
    auto restore = [&] {
        m.manager = saved;
        mod_runtime_set_session_plan_fp(saved_fp);
        return false;
    };
    if (!mod_runtime_commit(disc, error, false)) return restore();
    const std::string fp = mod_runtime_plan_fingerprint_portable(m.disc_path.string(), nullptr);
    // A SHA-256 in hex has 64 characters; any other length counts as no fingerprint and undoes the
    // commit.
    if (fp.size() != 64) {
        mods_fail(m, error, "LAN mods did not produce a verified content fingerprint.");
        return restore();
    }
    mod_runtime_set_session_plan_fp(fp);
    // Stored only when nothing is there yet. With a second commit in the same session, saved would
    // be the session's manager, and storing it would lose the user's.
    if (auto& offline = mod_netplay_offline_manager(); !offline) offline = std::move(saved);
    return true;
}

// A lobby match hands over the host's plan: this machine takes it over its
// own selection and must resolve it to the host's fingerprint. Without a
// match (this build has no lobby client) the session commits as a direct one.
bool mod_runtime_commit_for_netplay(const std::string& disc, std::string* error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    const PsxLobbyMatchCaps* match = g_mod_netplay_face.match_caps();
    // The unfilled slot returns a zeroed match whose valid is 0, so it leads here too.
    if (!match || !match->valid) return mod_runtime_commit_for_direct_netplay(disc, error);
    // A host without mods has no plan to match, so only this player's host-only view features
    // remain. This path succeeds even if none can be installed.
    if (match->mod_count <= 0) {
        mod_runtime_set_session_plan_fp("");
        commit_netplay_own_features(disc, error, true);
        return true;
    }
    // The length is bounded by the array, so a fingerprint that fills it without a terminating
    // zero is still read correctly.
    const std::string host_fp(match->mod_plan_fp, strnlen(match->mod_plan_fp, sizeof match->mod_plan_fp));
    // Checked before anything is changed, so there is nothing to roll back.
    if (host_fp.empty()) return mods_fail(mods_state(), error, "Netplay mod plan is missing its fingerprint.");
    RuntimeMods& m = mods_state();
    ModPackageManager saved = m.manager;
    const std::string saved_fp = mod_runtime_session_plan_fp();
    mod_runtime_set_session_plan_fp(host_fp);
    // An uninitialised runtime has no catalog to apply the plan to and goes straight to the
    // commit.
    if ((!m.initialized || apply_host_mod_plan(m.manager, *match, error)) && mod_runtime_commit(disc, error, false)) {
        if (auto& offline = mod_netplay_offline_manager(); !offline) offline = std::move(saved);
        return true;
    }
    m.manager = std::move(saved);
    mod_runtime_set_session_plan_fp(saved_fp);
    return false;
}

// Unlike the lobby path for a host without mods, this keeps all features that pass the view test,
// not just the host-only ones.
bool mod_runtime_commit_netplay_view(const std::string& disc, std::string* error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    commit_netplay_own_features(disc, error, false);
    return true;
}

// Does nothing more when no manager was set aside, so a second call is harmless to the user's
// selection. The session plan is cleared before the manager is replaced.
void mod_runtime_end_netplay() {
    if (psx_mod_netplay_is_active()) mod_runtime_clear_session_plan(nullptr);
    auto& offline = mod_netplay_offline_manager();
    if (!offline) return;
    mod_runtime_clear_session_plan(nullptr);
    RuntimeMods& m = mods_state();
    m.manager = std::move(*offline);
    // A moved-from optional still holds a value. Without the reset the next commit would not store
    // the user's manager, and the next end would bring back the emptied one.
    offline.reset();
    mod_runtime_set_session_plan_fp("");
    // Only refreshes the resolution for the restored selection; no plan is installed here.
    m.last_resolution = resolve_runtime(m, true);
}

bool mod_runtime_clear_for_netplay(std::string* error) {
    mod_runtime_clear_session_plan(error);
    announce_vanilla_netplay();
    return true;
}

// Drops the saved manager without restoring it. A later mod_runtime_end_netplay then leaves the
// current one in place.
void mod_netplay_forget_offline_manager() { mod_netplay_offline_manager().reset(); }

}  // namespace PSXVantroV4
