// The launcher's mod provider: listings of the catalog and the selection as
// fixed-layout records, changes saved to mods/state.toml at once with the
// launcher's diagnostics resolved again, and the launcher's commit.
#include <cstdio>
#include <cstring>

#include "mods/runtime/mod_launch_timing.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "mods/vmod/vmod_runtime.h"
#include "mods/vmod/vmod_session.h"
#include "mods/runtime/netplay_profile.h"
#include "vantro_launcher_mods.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

namespace {

// N comes from the destination array, so text that is too long is cut and still terminated. The
// "%s" keeps percent signs in manifest text from acting as format directives.
template <size_t N>
void put(char (&out)[N], const std::string& text) {
    std::snprintf(out, N, "%s", text.c_str());
}

template <class Record>
void put_links(Record& r, const ModPackage& p) {
    // At most eight links are copied, and the count reports those copied rather than the
    // manifest's total.
    const size_t n = std::min<size_t>(p.author_links.size(), 8);
    for (size_t i = 0; i < n; ++i) {
        put(r.author_links[i].name, p.author_links[i].name);
        put(r.author_links[i].url, p.author_links[i].url);
    }
    r.author_link_count = int32_t(n);
}

ModPackageManager& manager() { return mods_state().manager; }

// A null id gives null here, so callers need only one test for both a missing id and a package
// without a selected version.
const ModPackage* selected(const char* id) { return id ? manager().selected_package(id) : nullptr; }

// Counts features that are on implicitly as well as those switched on directly. Both lookups go by
// package id, not by version, which provider_version_get has to allow for.
bool package_in_use(const ModPackage& p) {
    for (const auto& f : p.features)
        if (manager().feature_enabled(p.id, f.id) || manager().feature_implicitly_enabled(p.id, f.id)) return true;
    return false;
}

// The stored choice wins; the manifest's default applies when the package has no selections or
// none for this option.
std::string selected_value(const ModPackage& p, const ModOption& o) {
    auto s = manager().selections.find(p.id);
    if (s != manager().selections.end())
        if (auto v = s->second.values.find(o.id); v != s->second.values.end()) return v->second;
    return o.default_value;
}

// An option is greyed out while a sibling in the same feature, named by disabled_by, has exactly
// the value "true". A name that matches no sibling leaves the option usable.
bool option_is_disabled(const ModPackage& p, const ModOption& o) {
    if (o.disabled_by.empty()) return false;
    for (const auto& other : p.options)
        if (other.feature == o.feature && other.id == o.disabled_by) return selected_value(p, other) == "true";
    return false;
}

// The pointers borrow from p and last only as long as its option list is unchanged. Manifest order
// is kept, and a position in this filtered list is the index the feature-level option calls use.
std::vector<const ModOption*> feature_options(const ModPackage& p, const std::string& feature) {
    std::vector<const ModOption*> out;
    for (const auto& o : p.options)
        if (o.feature == feature) out.push_back(&o);
    return out;
}

// The caller supplies the value because the package-level and feature-level calls look it up
// differently.
void fill_option(VantroLauncherCModOption& r, const ModPackage& p, const ModOption& o, const std::string& value) {
    // Records are zeroed before filling so that fields not set below, and the tails of the text
    // arrays, hold no leftovers from the caller's memory.
    std::memset(&r, 0, sizeof r);
    put(r.id, o.id);
    put(r.label, o.label);
    put(r.description, o.description);
    put(r.group, o.group);
    put(r.value, value);
    put(r.default_value, o.default_value);
    const int32_t type = int32_t(o.type);
    // A type outside 0 to 4 is reported as 2, so the launcher never receives a number beyond that
    // range.
    r.type = type >= 0 && type <= 4 ? type : 2;
    r.minimum = o.min;
    r.maximum = o.max;
    r.step = o.step;
    r.choice_count = int32_t(o.choices.size());
    r.disabled = option_is_disabled(p, o) ? 1 : 0;
    r.slider = o.slider ? 1 : 0;
    r.allow_wheel = o.allow_wheel ? 1 : 0;
    r.display_divisor = o.display_divisor;
}

// Shared by the package and feature lookups; a null option, a null record or an index out of range
// gives 0 and leaves the record untouched.
int32_t fill_choice(VantroLauncherCModChoice* out, const ModOption* o, int32_t index) {
    if (!o || !out || index < 0 || size_t(index) >= o->choices.size()) return 0;
    std::memset(out, 0, sizeof *out);
    put(out->value, o->choices[size_t(index)].value);
    put(out->label, o->choices[size_t(index)].label);
    return 1;
}

// A diagnostic names two sides and matches either, so a conflict between features A and B shows up
// under both.
bool diagnostic_matches(const ModResolution::Diagnostic& d, const char* package, const char* feature) {
    return (d.package_id == package && d.feature_id == feature) ||
        (d.other_package_id == package && d.other_feature_id == feature);
}

// The features the launcher lists: every feature of each selected version, in
// catalog order; a lobby of a title with a loading plan shows its loading feature alone.
template <class F>
bool each_feature(F&& visit) {
    const DEREviNetplayProfile* profile = psx_mod_netplay_profile();
    // The filter needs all three: a profile, a loading plugin in it and an active lobby view.
    // Otherwise every feature is listed.
    const bool loading_only = profile && profile->loading_plugin && mod_runtime_netplay_lobby_view();
    for (const auto& [id, versions] : manager().packages) {
        const ModPackage* p = manager().selected_package(id);
        if (!p) continue;
        for (const auto& f : p->features) {
            if (loading_only && !psx_mod_netplay_loading_feature(id.c_str(), f.id.c_str())) continue;
            // True from visit ends the walk and becomes the result. A counting visitor therefore
            // returns false each time, while a lookup returns true once it has its feature.
            if (visit(*p, f)) return true;
        }
    }
    return false;
}

// Common path for edits to the selection: apply the step, save the state, resolve again, clear the
// error. The order matters, since a refused step must not be saved and the diagnostics must
// reflect the new selection. A failure records its reason through mods_fail and gives 0.
int32_t change(const std::function<bool(std::string*)>& step) {
    RuntimeMods& m = mods_state();
    std::string why;
    if (!step(&why)) return mods_fail(m, nullptr, why), 0;
    if (!m.manager.save_state(&why)) return mods_fail(m, nullptr, why), 0;
    // Without a disc there is nothing to resolve against, so the old diagnostics are dropped
    // instead of being kept stale.
    m.last_resolution = m.disc_path.empty() ? ModResolution{}
                                            : m.manager.resolve(m.game_id, m.exe_sha256, m.measured_disc_digest, true);
    m.error.clear();
    return 1;
}

// The .vmod catalog's versions follow the package runtime's packages in the
// lists; read again after an install or removal, or when the mods folder moves.
struct VmodListing {
    // The folder this listing was read from; vmods() compares it with the manager's current root
    // to notice a move.
    fs::path root;
    // Set to false by install and removal to force a fresh read on the next use.
    bool read = false;
    std::vector<VmodInstalled> packages;
    std::vector<std::string> failed;
};
VmodListing s_vmods;

// Reads the folder only when needed, since the launcher's list calls come through here again and
// again. A new read replaces the vectors, so pointers obtained earlier from vmod_at must not be
// kept across it.
const VmodListing& vmods() {
    if (!s_vmods.read || s_vmods.root != manager().root) {
        s_vmods.root = manager().root;
        // Cleared here because with an empty root no scan runs that could replace the old
        // failures.
        s_vmods.failed.clear();
        s_vmods.packages = s_vmods.root.empty() ? std::vector<VmodInstalled>{}
                                                : vmod_installed_packages(s_vmods.root, &s_vmods.failed);
        s_vmods.read = true;
    }
    return s_vmods;
}

// Maps a launcher index onto the second part of the combined list. With 3 runtime packages, index
// 4 is .vmod entry 1. For a smaller index the subtraction wraps, but the bounds tests reject it
// before i is used.
const VmodInstalled* vmod_at(int32_t index) {
    const size_t i = size_t(index) - manager().packages.size();
    return index >= 0 && size_t(index) >= manager().packages.size() && i < vmods().packages.size()
        ? &vmods().packages[i]
        : nullptr;
}

// Links, source address and option count stay zero from the memset, so the launcher sees a package
// without options.
int32_t fill_vmod(const VmodInstalled& v, VantroLauncherCModPackage* out) {
    std::memset(out, 0, sizeof *out);
    put(out->id, v.id);
    put(out->version, v.version);
    put(out->name, v.name);
    put(out->author, v.author);
    put(out->description, v.description);
    put(out->license, v.license);
    put(out->source_name, ".vmod package (its features apply at Play)");
    out->enabled = v.enabled;
    out->removable = 1;
    return 1;
}

int32_t provider_package_count(void*) { return int32_t(manager().packages.size() + vmods().packages.size()); }

// Indexes follow the count above: catalog packages first, then .vmod entries. A caller must accept
// 0 even for an index below the count, because a package without a selected version has no record.
int32_t provider_package_get(void*, int32_t index, VantroLauncherCModPackage* out) {
    if (!out) return 0;
    if (const VmodInstalled* v = vmod_at(index)) return fill_vmod(*v, out);
    if (index < 0 || size_t(index) >= manager().packages.size()) return 0;
    auto it = std::next(manager().packages.begin(), index);
    const ModPackage* p = manager().selected_package(it->first);
    if (!p) return 0;
    std::memset(out, 0, sizeof *out);
    put(out->id, p->id);
    put(out->version, p->version);
    put(out->name, p->name);
    put(out->author, p->author);
    put_links(*out, *p);
    put(out->description, p->description);
    put(out->license, p->license);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    // Enabled means at least one feature is switched on directly. Features that are on only
    // implicitly do not count here, yet they do prevent removal through package_in_use below.
    for (const auto& f : p->features) out->enabled = out->enabled || manager().feature_enabled(p->id, f.id);
    out->option_count = int32_t(p->options.size());
    out->removable = !package_in_use(*p) && p->origin == ModPackageOrigin::installed;
    return 1;
}

// The index runs over all options of the package, whereas provider_feature_option_get counts
// within one feature.
int32_t provider_option_get(void*, const char* package, int32_t index, VantroLauncherCModOption* out) {
    const ModPackage* p = selected(package);
    if (!p || !out || index < 0 || size_t(index) >= p->options.size()) return 0;
    const ModOption& o = p->options[size_t(index)];
    fill_option(*out, *p, o, selected_value(*p, o));
    return 1;
}

int32_t provider_choice_get(void*, const char* package, const char* option, int32_t index,
                            VantroLauncherCModChoice* out) {
    const ModPackage* p = selected(package);
    if (!p || !option) return 0;
    // The first option with this id decides, whichever feature it belongs to;
    // provider_feature_choice_get also compares the feature.
    for (const auto& o : p->options)
        if (o.id == option) return fill_choice(out, &o, index);
    return 0;
}

int32_t provider_version_count(void*, const char* package) {
    if (!package) return 0;
    auto it = manager().packages.find(package);
    return it == manager().packages.end() ? 0 : int32_t(it->second.size());
}

int32_t provider_version_get(void*, const char* package, int32_t index, VantroLauncherCModVersion* out) {
    if (!package || !out || index < 0) return 0;
    auto it = manager().packages.find(package);
    if (it == manager().packages.end() || size_t(index) >= it->second.size()) return 0;
    // The index follows the order of the inner map, the same one provider_version_count measures.
    const ModPackage& v = std::next(it->second.begin(), index)->second;
    const ModPackage* sel = manager().selected_package(package);
    std::memset(out, 0, sizeof *out);
    put(out->version, v.version);
    out->selected = sel && sel->version == v.version;
    // package_in_use looks at the id alone and could be true for an unselected version too, so the
    // block applies only to the selected one. Other versions can be removed if they were
    // installed.
    out->removable = out->selected && package_in_use(v) ? 0 : v.origin == ModPackageOrigin::installed;
    return 1;
}

// A .vmod archive joins the generic runtime's catalog, activated at Play against the disc.
int32_t install_vmod(const char* archive) {
    std::string why;
    // Success drops the cached listing so the new package appears at the next lookup. This path
    // does not go through change(), so the selection is neither saved nor resolved here.
    if (vmod_install_package(manager().root, VantroMod::utf8_path(archive), nullptr, nullptr, &why))
        return s_vmods.read = false, 1;
    mods_fail(mods_state(), nullptr, why);
    return 0;
}

int32_t provider_install(void*, const char* archive) {
    if (!archive) return 0;
    // The archive's name decides which of the two catalogs receives it.
    if (vmod_archive_name(VantroMod::utf8_path(archive))) return install_vmod(archive);
    return change([&](std::string* why) {
        std::string id, version;
        // The order is fixed: installing fills in id and version, the scan refreshes the catalog,
        // and only then is that version selected. The first step to fail stops the chain and its
        // reason is reported.
        return manager().install_archive(archive, &id, &version, why) && manager().scan(why) &&
            manager().select_version(id, version, why);
    });
}

bool is_vmod(const char* package, const char* version) {
    for (const VmodInstalled& v : vmods().packages)
        if (v.id == package && v.version == version) return true;
    return false;
}

int32_t provider_remove(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    // The package runtime has precedence: a .vmod version is removed only when its id is absent
    // from the manager's catalog.
    if (!manager().packages.count(package) && is_vmod(package, version)) {
        std::string why;
        // Invalidated before the attempt, so the folder is read again even if the removal fails.
        s_vmods.read = false;
        if (vmod_remove_package(manager().root, package, version, &why)) return mods_state().error.clear(), 1;
        return mods_fail(mods_state(), nullptr, why), 0;
    }
    return change([&](std::string* why) { return manager().remove_version(package, version, why); });
}

int32_t provider_enable(void*, const char* package, int32_t enabled) {
    if (!package) return 0;
    // Any nonzero value from the launcher counts as on.
    return change([&](std::string* why) { return manager().set_enabled(package, enabled != 0, why); });
}

int32_t provider_select(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    return change([&](std::string* why) { return manager().select_version(package, version, why); });
}

int32_t provider_set_option(void*, const char* package, const char* option, const char* value) {
    if (!package || !option || !value) return 0;
    return change([&](std::string* why) { return manager().set_option(package, option, value, why); });
}

int32_t provider_commit(void*, const char* disc) {
    // Every early return leaves the scope without succeed(), which is how a failed commit differs
    // from a completed one in the timing.
    HostLaunchTimingScope scope(HostLaunchStage::provider_commit);
    std::string why;
    RuntimeMods& m = mods_state();
    // A null disc is passed on as an empty path.
    if (!mod_runtime_prepare_for_launcher(disc ? disc : "", &why, {})) return mods_fail(m, nullptr, why), 0;
    m.error.clear();
    scope.succeed();
    return 1;
}

// A netplay match: the same content on every machine, or none.
int32_t provider_commit_netplay(void*, const char* disc_text) {
    HostLaunchTimingScope scope(HostLaunchStage::provider_netplay_commit);
    const std::string disc = disc_text ? disc_text : "";
    std::string why;
    RuntimeMods& m = mods_state();
    // The required disc is checked first, and a mismatch skips all three branches below, leaving
    // its reason in why.
    bool ok = mod_runtime_required_disc_matches(disc, &why);
    // A title's netplay profile takes precedence, then content negotiation; with neither, the mods
    // are cleared for the match. Exactly one of these runs when the disc matches.
    if (ok && psx_mod_netplay_profile()) ok = mod_runtime_commit_netplay(disc, &why);
    else if (ok && mod_runtime_netplay_content_negotiation()) ok = mod_runtime_commit_for_netplay(disc, &why);
    else if (ok) ok = mod_runtime_clear_for_netplay(&why);
    if (!ok) return mods_fail(m, nullptr, why), 0;
    m.error.clear();
    scope.succeed();
    return 1;
}

// The pointer refers to the shared error string and holds only until that string next changes, so
// a caller that needs the text longer must copy it.
const char* provider_error(void*) { return mods_state().error.c_str(); }

int32_t provider_feature_count(void*) {
    int32_t n = 0;
    // Counting uses the same walk as provider_feature_get, so the count and the indexes agree even
    // when a lobby shortens the list.
    each_feature([&](const ModPackage&, const ModFeature&) { return ++n, false; });
    return n;
}

int32_t provider_feature_get(void*, int32_t index, VantroLauncherCModFeature* out) {
    if (!out || index < 0) return 0;
    int32_t i = 0;
    return each_feature([&](const ModPackage& p, const ModFeature& f) {
        // Features before the wanted one only advance the counter. Past this line the visitor
        // always returns true, which becomes the 1 at the end.
        if (i++ != index) return false;
        std::memset(out, 0, sizeof *out);
        put(out->id, f.id);
        put(out->package_id, p.id);
        put(out->package_version, p.version);
        put(out->package_name, p.name);
        put(out->name, f.name);
        // A feature without an author of its own shows the package's.
        put(out->author, f.author.empty() ? p.author : f.author);
        put_links(*out, p);
        put(out->description, f.description);
        put(out->source_name, p.source_name);
        put(out->source_url, p.source_url);
        put(out->group, f.group);
        out->hidden = f.hidden;
        out->quick = manager().quick_visible(p.id, f.id);
        out->channel = int32_t(f.channel);
        out->enabled = manager().feature_enabled(p.id, f.id);
        // The forced list is asked with a joined key: package "a" and feature "b" give "a/b".
        out->vsync_off = f.vsync_off || mod_runtime_vsync_forced(p.id + "/" + f.id);
        out->option_count = int32_t(feature_options(p, f.id).size());
        // Only the first matching diagnostic supplies the text, and it returns at once, so a
        // conflict takes the place of the status file's message.
        for (const auto& d : mods_state().last_resolution.diagnostics)
            if (diagnostic_matches(d, p.id.c_str(), f.id.c_str())) {
                out->blocked = 1;
                put(out->status, d.message);
                return true;
            }
        // The status file is read only for an enabled feature and is looked up from the folder
        // above the mods root.
        if (out->enabled && !f.status_file.empty())
            put(out->status, mod_feature_status_text(manager().root.parent_path(), f.status_file));
        return true;
    })
        ? 1
        : 0;
}

int32_t provider_feature_option_get(void*, const char* package, const char* feature, int32_t index,
                                    VantroLauncherCModOption* out) {
    const ModPackage* p = selected(package);
    if (!p || !feature || !out || index < 0) return 0;
    // The same filtered list gives option_count in provider_feature_get, so valid indexes run from
    // 0 to that count minus 1.
    const auto options = feature_options(*p, feature);
    if (size_t(index) >= options.size()) return 0;
    const ModOption& o = *options[size_t(index)];
    fill_option(*out, *p, o, manager().feature_option_value(package, feature, o.id));
    return 1;
}

int32_t provider_feature_choice_get(void*, const char* package, const char* feature, const char* option, int32_t index,
                                    VantroLauncherCModChoice* out) {
    const ModPackage* p = selected(package);
    if (!p || !feature || !option) return 0;
    // Option ids need to be unique only within a feature, which is why both are compared.
    for (const auto& o : p->options)
        if (o.feature == feature && o.id == option) return fill_choice(out, &o, index);
    return 0;
}

int32_t provider_feature_enable(void*, const char* package, const char* feature, int32_t enabled) {
    // Passes the result through unchanged; neither change() nor a null test is applied at this
    // level.
    return psx_mod_feature_enable(package, feature, enabled);
}

int32_t provider_feature_set_option(void*, const char* package, const char* feature, const char* option,
                                    const char* value) {
    return psx_mod_feature_set_option(package, feature, option, value);
}

int32_t provider_diagnostic_count(void*, const char* package, const char* feature) {
    if (!package || !feature) return 0;
    int32_t n = 0;
    // Each match adds 1, as the bool converts to an integer.
    for (const auto& d : mods_state().last_resolution.diagnostics) n += diagnostic_matches(d, package, feature);
    return n;
}

int32_t provider_diagnostic_get(void*, const char* package, const char* feature, int32_t index,
                                VantroLauncherCModDiagnostic* out) {
    if (!package || !feature || !out || index < 0) return 0;
    int32_t i = 0;
    for (const auto& d : mods_state().last_resolution.diagnostics) {
        // The counter moves only on matching diagnostics, because the left test short-circuits.
        // With matches at positions 1 and 4, index 1 picks position 4.
        if (!diagnostic_matches(d, package, feature) || i++ != index) continue;
        std::memset(out, 0, sizeof *out);
        out->severity = 2;
        put(out->location, d.resource);
        put(out->message, d.message);
        // Reports the opposite side: if the asking feature is the diagnostic's first side, the
        // second is given, and otherwise the first.
        const bool own = d.package_id == package && d.feature_id == feature;
        put(out->other_package_id, own ? d.other_package_id : d.package_id);
        put(out->other_feature_id, own ? d.other_feature_id : d.feature_id);
        return 1;
    }
    return 0;
}

// The resources the launcher lists for a feature: shown and in force, in manifest order.
std::vector<const ModResource*> listed_resources(const ModPackage& p, const std::string& feature) {
    // The pointers borrow from the package. Because inactive resources are left out, an index can
    // mean another resource after a change to the selection, so count and records should be read
    // together.
    std::vector<const ModResource*> out;
    for (const auto& r : p.resources)
        if (r.feature == feature && !r.hidden && manager().feature_resource_active(p.id, feature, r.id))
            out.push_back(&r);
    return out;
}

int32_t provider_feature_resource_count(void*, const char* package, const char* feature) {
    const ModPackage* p = selected(package);
    return p && feature ? int32_t(listed_resources(*p, feature).size()) : 0;
}

int32_t provider_feature_resource_get(void*, const char* package, const char* feature, int32_t index,
                                      VantroLauncherCModResource* out) {
    const ModPackage* p = selected(package);
    if (!p || !feature || !out || index < 0) return 0;
    const auto listed = listed_resources(*p, feature);
    if (size_t(index) >= listed.size()) return 0;
    const ModResource& r = *listed[size_t(index)];
    // An empty path means that nothing has been chosen yet.
    const fs::path path = manager().feature_resource_path(p->id, feature, r.id);
    std::memset(out, 0, sizeof *out);
    put(out->id, r.id);
    put(out->label, r.label);
    put(out->description, r.description);
    put(out->path, mod_path_text(path));
    put(out->file_patterns, r.file_patterns);
    put(out->file_description, r.file_description);
    put(out->format, r.format);
    out->required = r.required ? 1 : 0;
    // Texture packs are judged by their content through texture_pack_verdict, whose message
    // becomes the status; the plain existence test below is for all other resources.
    if (!r.texture_game_id.empty()) {
        std::string message;
        out->ready = texture_pack_verdict(r.texture_game_id, mod_path_text(path), false, message) ? 1 : 0;
        put(out->status, message);
        return 1;
    }
    std::error_code ec;
    const bool folder = r.format == "folder" || r.format == "directory";
    // Any format other than the two folder names expects a regular file. The error-code overloads
    // make an unreadable path count as missing instead of throwing.
    const bool there = !path.empty() && (folder ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec));
    put(out->status, path.empty() ? "Not selected" : there ? "Selected" : "Selected path is missing");
    out->ready = there ? 1 : 0;
    return 1;
}

int32_t provider_feature_resource_set_path(void*, const char* package, const char* feature, const char* resource,
                                           const char* path) {
    if (!package || !feature || !resource || !path) return 0;
    // An empty path, which clears the choice, skips the pack test and goes straight to change().
    if (const ModPackage* p = selected(package); p && *path) {
        for (const auto& r : p->resources) {
            if (r.feature != feature || r.id != resource || r.texture_game_id.empty()) continue;
            texture_install_forget();
            // While the feature's replacements option is "false" the pack is not tested, so its
            // path can still be stored.
            if (manager().feature_option_value(p->id, feature, "replacements") == "false") continue;
            std::string message;
            // A refused pack returns before change(), so the stored path stays as it was.
            if (!texture_pack_accepts(r.texture_game_id, path, message))
                return mods_fail(mods_state(), nullptr, message), 0;
        }
    }
    return change([&](std::string* why) {
        // The launcher's text is UTF-8 and must be converted as such, or non-ASCII names would go
        // wrong where the native encoding differs.
        return manager().set_feature_resource_path(package, feature, resource,
                                                   fs::path(std::u8string(path, path + std::strlen(path))), why);
    });
}

int32_t provider_feature_set_quick(void*, const char* package, const char* feature, int32_t visible) {
    if (!package || !feature) return 0;
    RuntimeMods& m = mods_state();
    std::string why;
    // Quick visibility does not affect which mods apply, so this bypasses change() and leaves the
    // diagnostics alone.
    if (!m.manager.set_quick_visible(package, feature, visible != 0, &why)) return mods_fail(m, nullptr, why), 0;
    return 1;
}

// Packages the last scan could not load ("path: reason"), the .vmod catalog's after the others.
int32_t provider_failed_package_count(void*) { return int32_t(manager().scan_warnings.size() + vmods().failed.size()); }

int32_t provider_failed_package_get(void*, int32_t index, VantroLauncherCModFailedPackage* out) {
    const auto& w = manager().scan_warnings;
    const size_t n = w.size() + vmods().failed.size();
    if (!out || index < 0 || size_t(index) >= n) return 0;
    std::memset(out, 0, sizeof *out);
    // With 2 scan warnings and 1 .vmod failure, index 2 is the .vmod catalog's entry 0.
    const std::string& text = size_t(index) < w.size() ? w[size_t(index)] : vmods().failed[size_t(index) - w.size()];
    // Splits at the first colon followed by a space: "a/b: bad manifest" gives name "a/b" and
    // reason "bad manifest". A drive letter's colon has no space after it and stays in the name.
    // Text without a separator becomes the name alone, with an empty reason.
    const size_t colon = text.find(": ");
    put(out->name, colon == std::string::npos ? text : text.substr(0, colon));
    if (colon != std::string::npos) put(out->reason, text.substr(colon + 2));
    return 1;
}

// Filled by position, so entries must keep the order of the struct's declaration, and the empty
// ones hold the places of members not set here. It is not const because the functions below write
// to it.
VantroLauncherCModProvider s_provider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    {},
    provider_commit_netplay,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    provider_failed_package_count,
    provider_failed_package_get,
    0,
    0,
    {},
    nullptr,
    {},
    // No presets: the PlayStation table leaves them empty.
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

VantroLauncherCModProvider* mod_runtime_launcher_provider() {
    // Assigned by member name on each call, outside the positional table. The caller gets a
    // pointer to the one static provider and must not free it.
    s_provider.feature_set_quick = provider_feature_set_quick;
    return &s_provider;
}

// Only stores the flag in the shared table; provider_feature_get still returns hidden features,
// marked as hidden.
void mod_runtime_set_hide_hidden_features(bool hide) { s_provider.hide_hidden_features = hide ? 1 : 0; }

}  // namespace PSXVantroV4
