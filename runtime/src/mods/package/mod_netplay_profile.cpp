// Netplay commits of a title that registered a netplay profile: the plan is
// built from the profile alone (its simulation plugin, the settings every
// player shares with the content allowed to travel with them, or its loading
// plan), compared with the host's offer and installed with verified
// resources. The user's own selection is kept aside until the session ends.
#include <cstdio>
#include <cstring>
#include <optional>

#include "mods/runtime/mod_netplay_face.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_lobby_match.h"
#include "mods/runtime/netplay_profile.h"
#include "common/log.h"

namespace PSXVantroV4 {

namespace {

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Reads at most N characters, so a fixed-size lobby field that is filled to the end without a
// terminator still gives a bounded string.
template <size_t N>
std::string text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// A valid match that lists no mods is not an offer. Callers then fall back to the user's own
// settings or skip the comparison with the host.
bool offer_present(const PsxLobbyMatchCaps* match) { return match && match->valid && match->mod_count != 0; }

// The text every player's settings reduce to; options in ascending id order.
std::string settings_fingerprint(const ModPackage& package, const std::string& feature,
                                 const std::map<std::string, std::string>& values) {
    // Package id, version and feature are hashed ahead of the values, so equal options under
    // different package versions still give different fingerprints.
    std::string t = "psx-trusted-settings-v1\n" + package.id + "\n" + package.version + "\n" + feature + "\n";
    for (const auto& [id, value] : values) t += id + "=" + value + "\n";
    return sha256_hex(t.data(), t.size());
}

// The disc digest comes from the runtime state, which is why prepare_loading_plan measures the
// disc before it calls this.
ModResolution resolve_with(const RuntimeMods& m, const ModPackageManager& manager) {
    return manager.resolve(m.game_id, m.exe_sha256, m.measured_disc_digest, false);
}

std::string first_error(const ModResolution& r, const char* fallback) {
    return r.errors.empty() ? fallback : r.errors.front();
}

// The one test for content that may travel: it checks the host's offer, picks what to switch off
// in the plan and judges the features pulled in by requirements.
bool content_declared(const std::string& package, const std::string& feature) {
    return psx_mod_netplay_content_feature(package.c_str(), feature.c_str()) != 0;
}

bool prepare_profile_settings(const DEREviNetplayProfile& profile, const PsxLobbyMatchCaps* match, ModResolution& r,
                              std::string& sf, std::string* error) {
    // Leaves the user's manager untouched. The result is a selection in r and its fingerprint in
    // sf; a profile without a settings package succeeds with sf empty, which later code reads as
    // "no settings".
    RuntimeMods& m = mods_state();
    sf.clear();
    if (!m.initialized) return fail(error, "Title netplay settings catalog is not initialized");
    if (!profile.settings_package) return true;
    const std::string feature = profile.settings_feature;
    const ModPackage* package = m.manager.selected_package(profile.settings_package);
    bool installed = false;
    if (package)
        for (const ModFeature& f : package->features) installed = installed || f.id == feature;
    if (!installed) return fail(error, "Title netplay settings feature is not installed");
    // All switches and option values go into this copy, so a refused offer leaves nothing behind
    // in m.manager.
    ModPackageManager settings = m.manager;
    if (!settings.set_feature_enabled(package->id, feature, true, error)) return false;
    const bool offer = offer_present(match);
    const PsxLobbyModEntry* entry = offer ? &match->mods[0] : nullptr;
    if (entry) {
        // The version must match exactly; unlike apply_host_mod_plan, this path does not select
        // another installed version to suit the host.
        if (match->mod_count != 1 || text(entry->package_id) != package->id || text(entry->version) != package->version)
            return fail(error, "Title netplay profile accepts only its declared settings package");
        const std::string list = text(entry->features);
        std::string name;
        feat_token_split(list, &name, nullptr);
        // With commas ruled out the list is a single token, so comparing its name covers the whole
        // offer. Options after "=" are still allowed.
        if (list.find(',') != std::string::npos || name != feature)
            return fail(error, "Title netplay profile accepts only its declared settings feature");
    }
    // A host's offer starts from the defaults, so only the options it names count.
    for (const ModOption& o : package->options) {
        if (o.feature != feature) continue;
        const std::string value = entry ? o.default_value : m.manager.feature_option_value(package->id, feature, o.id);
        if (!settings.set_feature_option(package->id, feature, o.id, value, error)) return false;
    }
    // Has to come after the loop above, which would otherwise overwrite the host's values with
    // defaults. If the feature has scale and style and the host sends only scale~2, scale ends as
    // 2 and style keeps its default.
    if (entry) {
        const std::string list = text(entry->features);
        if (!feat_csv_apply_options(settings, package->id, feature, list.c_str(), error)) return false;
    }
    ModSelection selection;
    selection.version = package->version;
    ModFeatureSelection& chosen = selection.features[feature];
    chosen.enabled = chosen.enabled_explicit = true;
    // Values are read back from the copy instead of the offer text, so the fingerprint covers each
    // option of the feature, including those the host left out.
    for (const ModOption& o : package->options)
        if (o.feature == feature) chosen.values[o.id] = settings.feature_option_value(package->id, feature, o.id);
    sf = settings_fingerprint(*package, feature, chosen.values);
    r.selections[package->id] = std::move(selection);
    return true;
}

// Splits a host's offer into the settings entry and the content entries.
bool split_offer(const DEREviNetplayProfile& profile, const PsxLobbyMatchCaps& match, PsxLobbyMatchCaps& settings,
                 PsxLobbyMatchCaps& content, std::string* error) {
    // Refuses a count outside 1 to 12 before it is used as an index, where apply_host_mod_plan
    // would clamp it.
    if (match.mod_count < 1 || match.mod_count > 12)
        return fail(error, "Title netplay settings offer is missing or invalid");
    settings = PsxLobbyMatchCaps{};
    content = PsxLobbyMatchCaps{};
    settings.valid = content.valid = 1;
    for (int i = 0; i < match.mod_count; ++i) {
        const PsxLobbyModEntry& e = match.mods[i];
        const std::string id = text(e.package_id);
        if (id == profile.settings_package) {
            // With repeats refused, settings.mod_count is 0 or 1 from here on, as
            // prepare_profile_settings requires of an offer.
            if (settings.mod_count) return fail(error, "Title netplay offer repeats its settings package");
            settings.mods[settings.mod_count++] = e;
            continue;
        }
        for (int j = 0; j < content.mod_count; ++j)
            if (id == content.mods[j].package_id)
                return fail(error, "Title netplay offer repeats content package " + id);
        const std::string list = text(e.features);
        // An empty list must not pass: feat_csv_wants would take it as a request for every feature
        // of the package, declared or not.
        if (!e.version[0] || list.empty())
            return fail(error, "Title netplay content requires a version and declared features");
        size_t at = 0;
        // The bound is <=, so a trailing comma is not ignored as in for_each_token. For "music,"
        // at becomes 6, the size of the list, and the empty name after the comma goes through
        // content_declared as well.
        while (at <= list.size()) {
            const size_t comma = list.find(',', at);
            std::string name;
            feat_token_split(
                std::string_view(list).substr(at, comma == std::string::npos ? std::string::npos : comma - at), &name,
                nullptr);
            if (!content_declared(id, name))
                return fail(error, id + "/" + name + ": feature is not declared for this title's netplay");
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        content.mods[content.mod_count++] = e;
    }
    if (!settings.mod_count) return fail(error, "Title netplay settings offer is missing");
    return true;
}

bool prepare_profile_content(const DEREviNetplayProfile& profile, const PsxLobbyMatchCaps* match,
                             const std::string& disc, ModResolution& r, std::string& sf, std::string& cf,
                             std::optional<ModPackageManager>& host, std::string* error) {
    // On success host tells the two outcomes apart. Empty means settings alone, with cf equal to
    // sf; filled means r holds a full resolution of the content plan and cf covers both parts.
    RuntimeMods& m = mods_state();
    const bool valid = match && match->valid;
    PsxLobbyMatchCaps settings{}, content{};
    // A valid match always needs a settings entry here, even if it lists no content. Without a
    // valid match the null passed below makes the user's own settings count.
    if (valid && !split_offer(profile, *match, settings, content, error)) return false;
    if (!prepare_profile_settings(profile, valid ? &settings : nullptr, r, sf, error)) return false;
    cf = sf;
    const auto& offline = mod_netplay_offline_manager();
    // If a session plan already replaced m.manager, the selection kept aside is the user's real
    // one, and the new plan has to start from that.
    const ModPackageManager& base = offline ? *offline : m.manager;
    std::optional<ModPackageManager> plan;
    if (valid) {
        // The host runs no content, so the user's own content stays out of the session and the
        // settings fingerprint stands for the whole plan.
        if (!content.mod_count) return true;
        plan = base;
        if (!apply_host_mod_plan(*plan, content, error)) return false;
    } else {
        // Without a host's offer the user's selection decides: one enabled content feature of the
        // profile is enough to build a content plan.
        bool any = false;
        for (uint32_t i = 0; i < profile.content_feature_count; ++i)
            any = any || base.feature_enabled(profile.content_features[i].package, profile.content_features[i].feature);
        if (!any) return true;
        plan = base;
    }
    // Only declared content travels: everything else is off in this plan alone.
    for (const auto& [id, versions] : plan->packages) {
        const ModPackage* p = plan->selected_package(id);
        if (!p) continue;
        for (const ModFeature& f : p->features) {
            if (!plan->feature_enabled(id, f.id) || content_declared(id, f.id)) continue;
            // Unlike the switch-offs in apply_host_mod_plan, a refusal here is fatal, because the
            // feature would stay on in a plan that must hold declared content only.
            const bool ok = mod_is_legacy_package(*p) ? plan->set_enabled(id, false, error)
                                                      : plan->set_feature_enabled(id, f.id, false, error);
            if (!ok) return false;
        }
    }
    // Runs after the switch-offs, so what is still listed here is needed by the remaining content.
    // It cannot simply be dropped, and the plan fails instead.
    for (const auto& f : plan->implicit_features())
        if (!content_declared(f.package_id, f.feature_id))
            return fail(error,
                        f.package_id + "/" + f.feature_id + ": title netplay content depends on an undeclared feature");
    if (!mods_prepare_resources(m, disc, error, &*plan)) return false;
    ModResolution resolved = resolve_with(m, *plan);
    if (!resolved.ok) return fail(error, first_error(resolved, "Invalid title netplay content"));
    if (!netplay_resources_verified(resolved, error)) return false;
    // Hashing sf together with the resolved fingerprint means a difference in either the settings
    // or the content changes cf.
    cf = sha256_text("psx-trusted-profile-content-v1\n" + sf + "\n" + resolved.fingerprint);
    // The settings selection exists only in the old r, which is about to be replaced. It has to
    // move into resolved first, or the session would lose the shared settings.
    const auto settings_selection = r.selections.find(profile.settings_package);
    if (settings_selection != r.selections.end())
        resolved.selections[profile.settings_package] = std::move(settings_selection->second);
    r = std::move(resolved);
    host = std::move(plan);
    return true;
}

// The loading plan: only the profile's loading feature, switched as the host
// chose it, resolving to exactly the profile's loading plugin.
bool prepare_loading_plan(const DEREviNetplayProfile& profile, const PsxLobbyMatchCaps* match, const std::string& disc,
                          ModPackageManager& title, bool& loading, ModResolution& r, std::string& sf,
                          std::string* error) {
    RuntimeMods& m = mods_state();
    // Works on a reduced copy. The user's choice of the loading feature survives in it and applies
    // when there is no valid offer.
    title = title_loading_selection(m.manager);
    const bool valid = match && match->valid;
    if (valid) {
        const char* unsupported = "Unsupported mod in the title netplay loading plan";
        // The count itself carries the host's choice: 0 switches the loading feature off, 1
        // switches it on.
        if (match->mod_count != 0 && match->mod_count != 1) return fail(error, unsupported);
        if (match->mod_count == 1) {
            const PsxLobbyModEntry& e = match->mods[0];
            // The whole feature text is compared, so a token with options or a second feature is
            // refused.
            if (text(e.package_id) != profile.loading_package || text(e.features) != profile.loading_feature)
                return fail(error, unsupported);
            if (!title.select_version(text(e.package_id), text(e.version), error)) return false;
        }
        if (!title.set_feature_enabled(profile.loading_package, profile.loading_feature, match->mod_count == 1, error))
            return false;
    }
    loading = title.feature_enabled(profile.loading_package, profile.loading_feature);
    m.disc_path = disc;
    // The digest of an earlier disc must not linger, since resolve_with reads this field. Path and
    // digest stay changed even if a later step fails.
    m.measured_disc_digest.clear();
    if (!mods_measure_disc(disc, m.measured_disc_digest, error)) return false;
    if (!mods_prepare_resources(m, disc, error, &title)) return false;
    r = resolve_with(m, title);
    if (!r.ok) return fail(error, first_error(r, "Invalid title loading plan"));
    // With loading on, the resolution must hold exactly one plugin, the profile's own and
    // registered; with it off, none. Any other plugin would mean that more than the loading
    // feature got into the plan.
    const size_t wanted = loading ? 1 : 0;
    if (r.plugins.size() != wanted ||
        (loading && (r.plugins[0].id != profile.loading_plugin || !mod_plugin_registered(profile.loading_plugin))))
        return fail(error, "Title loading provider is unavailable or differs from the profile");
    if (!netplay_resources_verified(r, error)) return false;
    if (valid && match->mod_count == 1 && r.fingerprint != text(match->mod_plan_fp))
        return fail(error, "Title loading option differs from the host's verified plan");
    // The loading path puts its resolved fingerprint in sf and leaves cf empty; the commit later
    // uses sf as the session plan's fingerprint.
    sf = r.fingerprint;
    return true;
}

ModResolution::Plugin profile_plugin(const char* id, const char* package, const char* feature) {
    ModResolution::Plugin p;
    p.id = id;
    p.package_id = package ? package : "";
    p.feature_id = feature ? feature : "";
    return p;
}

// Everything the commit decides before it installs anything.
struct TitlePlan {
    ModResolution r;
    // sf identifies the settings or the loading plan and may be empty. cf is filled on the content
    // path only, so an empty cf means sf is the value to compare.
    std::string sf, cf;
    std::optional<ModPackageManager> host;  // the content plan's manager
    ModPackageManager title;                // the loading plan's manager
    bool loading = false;
    bool renderer = false;
};

bool build_title_plan(const DEREviNetplayProfile& profile, const std::string& disc, TitlePlan& plan,
                      std::string* error) {
    // Writes its decisions to plan and installs nothing. A profile takes one route: a loading
    // plugin comes first, then content features, then settings alone.
    RuntimeMods& m = mods_state();
    if (!m.initialized || !mod_plugin_registered(profile.simulation_plugin))
        return fail(error, "Title netplay simulation plugin is not registered");
    const PsxLobbyMatchCaps* match = g_mod_netplay_face.match_caps();
    ModResolution& r = plan.r;
    if (profile.loading_plugin) {
        if (!prepare_loading_plan(profile, match, disc, plan.title, plan.loading, r, plan.sf, error)) return false;
    } else if (profile.content_feature_count) {
        if (!prepare_profile_content(profile, match, disc, r, plan.sf, plan.cf, plan.host, error)) return false;
    } else if (!prepare_profile_settings(profile, match, r, plan.sf, error)) {
        return false;
    }
    const bool offer = offer_present(match);
    // The host's fingerprint has to equal the one computed here, which covers cf on the content
    // path and sf otherwise. The loading route makes its own comparison in prepare_loading_plan.
    if (profile.settings_package && offer && (plan.cf.empty() ? plan.sf : plan.cf) != text(match->mod_plan_fp))
        return fail(error,
                    profile.content_feature_count
                        ? "Title netplay settings or verified content differs from the host offer"
                        : "Title netplay settings fingerprint does not match the host offer");
    plan.renderer = psx_mod_netplay_aspect() != 0;
    // The lookup is given r, so the value agreed for the session decides about the renderer, not
    // the one the user has set.
    if (profile.renderer_option &&
        m.manager.feature_option_value(r, profile.settings_package, profile.settings_feature,
                                       profile.renderer_option) == profile.renderer_option_value)
        plan.renderer = true;
    if (plan.renderer && profile.renderer_plugin && !mod_plugin_registered(profile.renderer_plugin))
        return fail(error, "Title netplay renderer plugin is not registered");
    // Such a profile has nothing to check an offer against, so it refuses one instead of ignoring
    // it.
    if (!profile.settings_package && !profile.loading_plugin && offer)
        return fail(error, "Title netplay profile does not accept package mod plans");
    return true;
}

}  // namespace

ModPackageManager title_loading_selection(const ModPackageManager& manager) {
    // The loop walks the original's packages while the switches go to the copy, so switching
    // cannot disturb the iteration.
    ModPackageManager copy = manager;
    const DEREviNetplayProfile* profile = psx_mod_netplay_profile();
    for (const auto& [id, versions] : manager.packages) {
        const ModPackage* p = copy.selected_package(id);
        if (!p) continue;
        // A feature-style package refuses the package switch; its features go off below.
        if (!profile || !profile->loading_package || id != profile->loading_package)
            copy.set_enabled(id, false, nullptr);
        // Refusals are dropped here, so callers must not take the result as proof;
        // prepare_loading_plan counts the resolved plugins afterwards.
        for (const ModFeature& f : p->features)
            if (!psx_mod_netplay_loading_feature(id.c_str(), f.id.c_str()))
                copy.set_feature_enabled(id, f.id, false, nullptr);
    }
    return copy;
}

bool mod_runtime_commit_netplay(const std::string& disc, std::string* error) {
    // Comes before the profile lookup, so a title without a profile also starts without the
    // previous session's plan.
    mod_runtime_clear_session_plan(error);
    const DEREviNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile) {
        announce_vanilla_netplay();
        return true;
    }
    RuntimeMods& m = mods_state();
    TitlePlan plan;
    std::string why;
    // Nothing has been announced to the netplay side yet, so this failure needs no unwind.
    if (!build_title_plan(*profile, disc, plan, &why)) return mods_fail(m, error, why);
    // From the next step on, each failure has to take back the options identity and the loading
    // flag, or they would describe a plan that was not installed.
    auto unwind = [&](const std::string& message) {
        psx_mod_netplay_set_options_identity("");
        psx_mod_netplay_set_loading(0);
        return mods_fail(m, error, message);
    };
    if (!psx_mod_netplay_set_options_identity(plan.sf.c_str()))
        return unwind("Title netplay settings identity is invalid");
    if (profile->loading_plugin) psx_mod_netplay_set_loading(plan.loading);
    ModResolution& r = plan.r;
    // A settings-only plan never went through resolve(); its r holds just a selection, so the flag
    // is set by hand for each route.
    r.ok = true;
    // Three sources, from most to least specific: cf for a content plan, an identity string when
    // there is only sf, and the profile's version when there is neither. On the loading route this
    // replaces the resolved fingerprint, which lives on in sf.
    if (plan.host) {
        r.fingerprint = plan.cf;
    } else if (!plan.sf.empty()) {
        char identity[65];
        if (!psx_mod_netplay_content_identity("", identity))
            return unwind("Title netplay settings identity is invalid");
        r.fingerprint = identity;
    } else {
        r.fingerprint = profile->version;
    }
    // Appended behind the plugins the resolution brought along; the renderer, if due, comes last.
    r.plugins.push_back(
        profile_plugin(profile->simulation_plugin, profile->settings_package, profile->settings_feature));
    if (plan.renderer && profile->renderer_plugin)
        r.plugins.push_back(profile_plugin(profile->renderer_plugin, nullptr, nullptr));
    m.disc_path = disc;
    std::string message;
    // r is moved from here and must not be read afterwards. On failure the last resolution is
    // reduced to the error message alone.
    if (!mods_install_plan(m, std::move(r), false, true, &message)) {
        m.last_resolution = ModResolution{};
        if (!message.empty()) m.last_resolution.errors.push_back(message);
        return unwind(message);
    }
    auto& offline = mod_netplay_offline_manager();
    if (profile->loading_plugin) {
        // Only the first commit saves the selection. If one commit follows another, m.manager
        // already holds a session plan, and saving it would lose the user's choice. The save must
        // come before the next line overwrites the manager.
        if (!offline) offline = m.manager;
        m.manager = std::move(plan.title);
        mod_runtime_set_session_plan_fp(plan.sf);
        PSX_I(MAIN, "title netplay loading = %s\n", plan.loading ? "resident assets" : "original disc loader");
    } else if (plan.host) {
        if (!offline) offline = m.manager;
        m.manager = std::move(*plan.host);
        mod_runtime_set_session_plan_fp(plan.cf);
        PSX_I(MAIN, "verified title netplay content %s\n", plan.cf.c_str());
    } else {
        // Settings alone leave the user's manager in place, so nothing is kept aside and there is
        // no separate plan fingerprint.
        mod_runtime_set_session_plan_fp("");
    }
    // Set only after the install succeeded and the manager was swapped, so no failure path has to
    // reset it.
    psx_mod_netplay_set_active(1);
    PSX_I(MAIN, "title netplay profile %s (%s)\n", profile->simulation_plugin, profile->version);
    if (error) error->clear();
    return true;
}

bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps& match, std::string& sf, std::string* error) {
    sf.clear();
    const DEREviNetplayProfile* profile = psx_mod_netplay_profile();
    // Takes an offer of exactly one entry, the settings package. An offer that also carries
    // content goes through the content fingerprint below.
    if (!profile || !profile->settings_package || !match.valid || match.mod_count != 1)
        return fail(error, "Title netplay settings offer is missing");
    // A scratch resolution: only sf reaches the caller, and the user's manager stays as it is.
    ModResolution fresh;
    return prepare_profile_settings(*profile, &match, fresh, sf, error);
}

bool mod_runtime_netplay_profile_content_fingerprint(const PsxLobbyMatchCaps& match, const std::string& disc,
                                                     std::string& cf, std::string* error) {
    const DEREviNetplayProfile* profile = psx_mod_netplay_profile();
    // These refusals leave error as it was, so the caller cannot count on a message for them.
    if (!profile || !profile->content_feature_count || !match.valid) return false;
    ModResolution fresh;
    std::string sf;
    std::optional<ModPackageManager> host;
    // Follows the same steps as a commit, resource preparation included, but drops the resolution
    // and the plan's manager and hands back just cf.
    return prepare_profile_content(*profile, &match, disc, fresh, sf, cf, host, error);
}

}  // namespace PSXVantroV4
