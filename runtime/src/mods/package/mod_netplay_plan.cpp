// A netplay host's mod plan as the lobby hands it over: per package a version
// and a feature-list text ("hud=scale~2+style~flat,music"), and bringing a
// package manager in line with it. Host-only features keep the user's state.
#include <string_view>

#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_lobby_match.h"

namespace PSXVantroV4 {

namespace {

// Returning false lets a caller report and leave in one statement. A null error drops the message.
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Calls fn for each ","-separated token; a comma at the very end adds none.
template <typename Fn>
void for_each_token(std::string_view list, Fn fn) {
    // fn returns false to stop early. An empty list yields no call, while "a,,b" yields an empty
    // token between the two names. For "a,b," the second comma moves at to 4, the size of the
    // list, and the loop ends.
    size_t at = 0;
    while (at < list.size()) {
        const size_t comma = list.find(',', at);
        const std::string_view token =
            list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        if (!fn(token)) return;
        if (comma == std::string_view::npos) return;
        at = comma + 1;
    }
}

// Such a package is switched as a whole through set_enabled, so both loops of apply_host_mod_plan
// branch on this test before they touch single features.
bool legacy_package(const ModPackage& p) { return p.features.size() == 1 && p.features[0].legacy; }

bool package_enabled_in(const ModPackageManager& m, const ModPackage& p) {
    for (const ModFeature& f : p.features)
        if (m.feature_enabled(p.id, f.id)) return true;
    return false;
}

// Switches one feature; only a refused switch-on fails.
bool switch_feature(ModPackageManager& m, const std::string& package, const std::string& feature, bool wanted,
                    bool* changed, std::string* error) {
    // A refused switch-off returns true but leaves *changed alone, so the settling loop in
    // apply_host_mod_plan does not count it as progress and run on because of it.
    std::string why;
    if (m.set_feature_enabled(package, feature, wanted, &why)) {
        if (changed) *changed = true;
        return true;
    }
    return !wanted || fail(error, why);
}

// The first entry wins if a package is listed twice. The result points into match, and count must
// already be clamped to the array.
const PsxLobbyModEntry* entry_for(const PsxLobbyMatchCaps& match, int count, const std::string& package) {
    for (int i = 0; i < count; i++)
        if (package == match.mods[i].package_id) return &match.mods[i];
    return nullptr;
}

}  // namespace

void feat_token_split(std::string_view token, std::string* name, std::string* options) {
    // "hud=scale~2" gives "hud" and "scale~2". Without "=", eq is npos and substr returns the
    // whole token as the name, with empty options. Either output may be null.
    const size_t eq = token.find('=');
    if (name) *name = std::string(token.substr(0, eq));
    if (options) *options = eq == std::string_view::npos ? std::string() : std::string(token.substr(eq + 1));
}

bool feat_csv_wants(std::string_view list, const std::string& feature) {
    // An empty list asks for every feature, so a caller that means "none" must not get here with
    // one; apply_host_mod_plan handles a package without an entry itself.
    if (list.empty()) return true;
    bool wanted = false;
    for_each_token(list, [&](std::string_view token) {
        std::string name;
        feat_token_split(token, &name, nullptr);
        wanted = name == feature;
        return !wanted;
    });
    return wanted;
}

bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const char* list, std::string* error) {
    if (!list || !*list) return true;
    bool ok = true;
    for_each_token(list, [&](std::string_view token) {
        std::string name, options;
        feat_token_split(token, &name, &options);
        // Returning true moves on to the next token, so a bare "hud" ahead of "hud=scale~2" does
        // not hide the options.
        if (name != feature || options.empty()) return true;
        // The first token of the feature with options is the only one read.
        size_t at = 0;
        // "scale~2+style~flat" sets scale to 2, then style to flat. The first failure ends the
        // loop, but options set before it stay set; the callers in the profile code pass a copy of
        // the user's manager.
        while (ok && at < options.size()) {
            const size_t plus = options.find('+', at);
            const std::string item = options.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
            const size_t tilde = item.find('~');
            // Both "scale" and "~2" are refused here. "scale~" passes, and its empty value is left
            // for the manager to judge.
            if (tilde == std::string::npos || tilde == 0) {
                ok = fail(error, package + "/" + feature + ": malformed option in netplay mod plan");
                break;
            }
            const std::string option = item.substr(0, tilde);
            std::string why;
            if (!manager.set_feature_option(package, feature, option, item.substr(tilde + 1), &why))
                ok = fail(error,
                          !why.empty() ? why : package + "/" + feature + ": unsupported netplay option " + option);
            if (plus == std::string::npos) break;
            at = plus + 1;
        }
        return false;
    });
    return ok;
}

bool apply_host_mod_plan(ModPackageManager& manager, const PsxLobbyMatchCaps& match, std::string* error) {
    // Keeps every later index within twelve entries: -1 becomes 0 and 20 becomes 12, with the
    // surplus entries ignored.
    const int count = match.mod_count <= 0 ? 0 : match.mod_count > 12 ? 12 : match.mod_count;
    for (int i = 0; i < count; i++) {
        const PsxLobbyModEntry& e = match.mods[i];
        if (!e.package_id[0] || !e.version[0]) continue;
        // Not installed is the one way this fails: name what the host runs.
        if (!manager.select_version(e.package_id, e.version, nullptr))
            return fail(error, std::string(e.package_id) + " " + e.version + " is not installed");
    }
    // Requirements cascade across packages: repeat until settled, within bounds.
    for (int pass = 0; pass < 8; pass++) {
        bool changed = false;
        // Walks all installed packages, not just the plan's, because those the host does not list
        // have to be switched off too.
        for (const auto& [id, versions] : manager.packages) {
            const ModPackage* p = manager.selected_package(id);
            if (!p) continue;
            const PsxLobbyModEntry* e = entry_for(match, count, id);
            if (legacy_package(*p)) {
                const bool wanted = e != nullptr;
                if (package_enabled_in(manager, *p) == wanted) continue;
                std::string why;
                // A refused switch-off is tolerated, as in switch_feature, but a refused switch-on
                // ends the whole plan.
                if (manager.set_enabled(id, wanted, &why)) changed = true;
                else if (wanted) return fail(error, why);
                continue;
            }
            for (const ModFeature& f : p->features) {
                if (f.host_only) continue;
                const bool on = manager.feature_enabled(id, f.id);
                const bool wanted = e ? feat_csv_wants(e->features, f.id) : false;
                if (on == wanted) continue;
                if (!switch_feature(manager, id, f.id, wanted, &changed, error)) return false;
            }
        }
        // A pass without a switch means the state is stable. Running out of passes is no error in
        // itself, since the loop below switches the listed features once more and reports a
        // refusal.
        if (!changed) break;
    }
    for (int i = 0; i < count; i++) {
        const PsxLobbyModEntry& e = match.mods[i];
        if (!e.package_id[0]) continue;
        const std::string id = e.package_id;
        const ModPackage* p = manager.selected_package(id);
        if (!p) return fail(error, id + " is not installed");
        if (legacy_package(*p)) {
            std::string why;
            if (!manager.set_enabled(id, true, &why)) return fail(error, why);
            continue;
        }
        // Each name is checked against the installed features before any option is applied. A
        // host-only name passes this check, yet the loop below still skips it.
        if (e.features[0]) {
            bool all_known = true;
            std::string unknown;
            for_each_token(e.features, [&](std::string_view token) {
                std::string name;
                feat_token_split(token, &name, nullptr);
                for (const ModFeature& f : p->features)
                    if (f.id == name) return true;
                all_known = false;
                unknown = name;
                return false;
            });
            if (!all_known) return fail(error, id + ": unknown netplay feature " + unknown);
        }
        for (const ModFeature& f : p->features) {
            if (f.host_only) continue;
            const bool wanted = feat_csv_wants(e.features, f.id);
            if (!switch_feature(manager, id, f.id, wanted, nullptr, error)) return false;
            // Options follow the switch-on, and only for wanted features; feat_csv_apply_options
            // picks this feature's token out of the full list again.
            if (wanted && !feat_csv_apply_options(manager, id, f.id, e.features, error)) return false;
        }
    }
    return true;
}

}  // namespace PSXVantroV4
