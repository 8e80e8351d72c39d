// Resolution of the catalog and the selection for one game image into one
// plan: active packages in dependency order, their content, the merge, and
// the identity text whose digest names the whole plan.
#include <algorithm>
#include <cstdio>

#include "mods/package/mod_donor_media.h"
#include "mods/package/mod_package_manager.h"
#include "mods/runtime/mod_plugins.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

namespace {

// Builds the plan for one game image in fixed stages that share one result object. Effective
// selections are computed first, because activation and every later lookup read them. Activation
// picks one version per package, validation checks the active set, and ordering puts dependencies
// first. Content is gathered only if no stage has reported an error, then merged. The identity
// text is made last, from the merged lists, so the fingerprint describes what will really be
// installed. Problems are collected as strings rather than stopping at the first one.
const ModSelection& resolve_selection(const std::map<std::string, ModSelection>& map, const std::string& id) {
    static const ModSelection empty;
    auto it = map.find(id);
    return it == map.end() ? empty : it->second;
}

// Lower-case hex without prefix or padding: 4096 becomes "1000" and 0 becomes "0". A 64-bit value
// needs at most 16 digits and a terminator, so the buffer cannot be too short.
std::string resolve_hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Verified media read and hashed once per package, shared between overlays and resources.
struct MediaCache {
    // Both references are borrowed, so the cache must not outlive the package and selection it was
    // made for. One cache serves one package during content().
    const ModPackage& package;
    const ModSelection& selection;
    // Keyed by feature and resource id, since two features may use the same id for different
    // files. Only successful loads are stored, so a failed resource is tried again and gives its
    // reason each time.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const ModBytes>> loaded;

    // Returns null and sets why on failure. The bytes are shared and constant, so a plan can hold
    // them after the cache is gone.
    std::shared_ptr<const ModBytes> load(const ModResource& r, std::string& why) {
        auto key = std::make_pair(r.feature, r.id);
        auto it = loaded.find(key);
        if (it != loaded.end()) return it->second;
        fs::path path = effective_resource_path(package, selection, r.feature, r.id, {});
        if (path.empty()) {
            why = "resource is not selected";
            return nullptr;
        }
        // These formats go through the media loader, which receives the declared size and digest.
        // The plain size and digest checks below are for other files.
        if (r.format == "n64-rom" || r.format == "psx-disc" || r.format == "psx-mode2") {
            std::shared_ptr<const ModBytes> media;
            if (!load_mod_media(path, r.format, uint64_t(r.size), r.sha256, media, &why)) return nullptr;
            return loaded[key] = media;
        }
        auto bytes = std::make_shared<ModBytes>();
        if (!read_file(path, *bytes, &why)) return nullptr;
        // A declared size of 0 means that the size is not checked, just as an empty digest below
        // skips the hash. With a declared size of 512, a file of 513 bytes is refused before any
        // hashing.
        if (r.size && int64_t(bytes->size()) != r.size) {
            why = "resource size does not match";
            return nullptr;
        }
        if (!r.sha256.empty() && sha256_hex(bytes->data(), bytes->size()) != r.sha256) {
            why = "resource checksum does not match";
            return nullptr;
        }
        loaded[key] = bytes;
        return bytes;
    }
};

// Working state of one resolve() call. It writes into the caller's result through a reference, and
// effective must be filled before a helper calls sel(), or each package would look unselected.
struct Resolver {
    const ModPackageManager& m;
    bool defer;
    ModResolution& res;
    std::map<std::string, ModSelection> effective;
    std::map<std::string, const ModPackage*> active;

    const ModSelection& sel(const std::string& id) const { return resolve_selection(effective, id); }
    // An unknown feature id counts as disabled, so content that names a missing feature is left
    // out instead of being installed.
    bool enabled(const ModPackage& p, const std::string& feature) const {
        const ModFeature* f = find_feature(p, feature);
        return f && mod_feature_enabled_in(p, sel(p.id), *f);
    }

    // Fills active with at most one version per package id. Walking the catalog rather than the
    // selections is what keeps selections of absent packages silent.
    void activate(const std::string& game_id, const std::string& exe, const std::string& disc) {
        for (const auto& [id, versions] : m.packages) {
            const ModPackage* p = find_selected(m.packages, id, sel(id));
            if (!p) {
                // Reported only if the user has a selection for this id. Without one, a package
                // for which no version is found is simply skipped.
                if (effective.count(id)) res.errors.push_back("selected package/version is not installed: " + id);
                continue;
            }
            // This test comes before the target check on purpose of order: a package with nothing
            // enabled may target another game without causing an error.
            bool any = false;
            for (const auto& f : p->features) any = any || mod_feature_enabled_in(*p, sel(id), f);
            if (!any) continue;
            // One matching target is enough, but within a target the game id and both digests must
            // agree. "*" accepts any game and an empty digest accepts any image. A package that
            // lists no targets can never match.
            bool match = false;
            for (const auto& t : p->targets)
                match = match ||
                    ((t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe) &&
                     (t.disc_sha256.empty() || t.disc_sha256 == disc));
            if (match) active[id] = p;
            else res.errors.push_back("package does not target this game/image: " + id);
        }
        // Selections of packages missing from the catalog are dormant, but a pinned version that is gone is an error.
    }

    // Runs on the complete active set, because dependencies and conflicts look at other packages.
    // It only adds errors; nothing is removed from active.
    void validate() {
        for (const auto& [id, p] : active) {
            // Being installed is not enough: a dependency must itself be active, so it needs an
            // enabled feature and a matching target.
            for (const auto& d : p->dependencies) {
                auto dep = active.find(d.id);
                if (dep == active.end()) res.errors.push_back(id + " requires enabled package " + d.id);
                else if (!version_satisfies(dep->second->version, d.version))
                    res.errors.push_back(id + " requires " + d.id + " " + d.version);
            }
            for (const auto& c : p->conflicts)
                if (active.count(c)) res.errors.push_back(id + " conflicts with " + c);
            std::string feature, why;
            if (!package_constraints_satisfied(*p, sel(id), &feature, &why))
                res.errors.push_back(id + "/" + feature + ": " + why);
            // Checks saved values only. A feature that is off is skipped, so a stale value there
            // does not block the plan.
            for (const auto& o : p->options) {
                const ModFeature* f = find_feature(*p, o.feature);
                if (!f || !mod_feature_enabled_in(*p, sel(id), *f)) continue;
                const std::map<std::string, std::string>* values = nullptr;
                // The legacy feature keeps its values directly in the package selection; other
                // features have a record of their own. Without such a record there is no saved
                // value to check.
                if (f->legacy) values = &sel(id).values;
                else if (const ModFeatureSelection* fs = find_feature_selection(*p, sel(id), f->id))
                    values = &fs->values;
                if (!values) continue;
                auto v = values->find(o.id);
                if (v != values->end() && !valid_option_value(o, v->second))
                    res.errors.push_back(id + "/" + o.feature + ": invalid value for " + o.id);
            }
            // The prefix "builtin:" is 8 characters long, so substr(8) leaves the bare name:
            // "builtin:abc" gives "abc". Checking here reports a missing resolver before any
            // content is built.
            if (p->resolver.rfind("builtin:", 0) == 0 && !mod_find_builtin_resolver(p->resolver.substr(8)))
                res.errors.push_back(id + ": built-in resolver is unavailable: " + p->resolver.substr(8));
        }
    }

    // Depth-first walk that appends a package after its dependencies. Both the outer map and the
    // sorted dependency list run in id order, so the result does not depend on manifest order. If
    // a needs c and b, the list is b, c, a.
    void order() {
        std::map<std::string, int> state;  // 1 visiting, 2 done
        std::function<void(const std::string&)> visit = [&](const std::string& id) {
            int& s = state[id];
            if (s == 2) return;
            // Meeting a package that is still being visited means a cycle. With a needing b and b
            // needing a, the walk a, b, a reports a and returns instead of recursing forever.
            if (s == 1) {
                res.errors.push_back("dependency cycle includes " + id);
                return;
            }
            s = 1;
            std::vector<std::string> deps;
            // Inactive dependencies are left out because active.at() would throw for them;
            // validate() has already reported them.
            for (const auto& d : active.at(id)->dependencies)
                if (active.count(d.id)) deps.push_back(d.id);
            std::sort(deps.begin(), deps.end());
            for (const auto& d : deps) visit(d);
            state[id] = 2;
            res.packages.push_back(active.at(id));
        };
        for (const auto& [id, p] : active) visit(id);
    }

    // Called in dependency order, so content of a dependency enters the lists before that of the
    // packages that need it.
    void content(const ModPackage& p) {
        const ModSelection& s = sel(p.id);
        if (p.resolver == "declarative") {
            // Derived discs come only from a declarative package whose first feature is the legacy
            // one, and only while the package-level enabled flag is set.
            if (!p.features.empty() && p.features[0].legacy && s.enabled)
                for (const auto& d : p.derived_discs)
                    if (conditions_match(p, s, "legacy", d.conditions))
                        res.derived_discs.push_back(
                            {d.kind, d.patch, d.patch_sha256, uint64_t(d.output_size), d.output_sha256, p.id});
            mod_patch_writes(p, s, res);
        } else if (const BuiltinResolverFn* fn = mod_find_builtin_resolver(p.resolver.substr(8))) {
            // Holds references to the full active and effective maps, so a resolver can take other
            // packages into account.
            ModBuiltinResolverContext ctx{active, effective};
            // The general message is added only while the error list is empty, so it never piles
            // on top of a more specific one from this resolver or an earlier package.
            if (!(*fn)(p, s, ctx, res.writes, res.errors) && res.errors.empty())
                res.errors.push_back(p.id + ": built-in resolver failed");
        }
        MediaCache media{p, s, {}};
        overlays(p, s, media);
        plugins(p, s);
        resources(p, s, media);
    }

    // Selects first and sorts afterwards, then loads payloads only for the chosen overlays. A bad
    // overlay adds an error and the loop goes on, so one run can report several.
    void overlays(const ModPackage& p, const ModSelection& s, MediaCache& media) {
        std::vector<const ModOverlay*> chosen;
        for (const auto& o : p.overlays) {
            // With deferral on, a package with a prepare step may not have its resource files yet.
            // Its file-based overlays are still handled.
            if (defer && !p.prepare.empty() && !o.resource.empty()) continue;
            if (!enabled(p, o.feature) || !conditions_match(p, s, o.feature, o.conditions)) continue;
            // The condition works both ways. With enabled set to false, the overlay is used when
            // the other package is inactive or its feature is off.
            if (o.when_feature.present) {
                auto other = active.find(o.when_feature.package);
                bool on = other != active.end() && enabled(*other->second, o.when_feature.feature);
                if (on != o.when_feature.enabled) continue;
            }
            chosen.push_back(&o);
        }
        // The sort is stable, so overlays with equal order values keep their order in the package
        // record.
        std::stable_sort(chosen.begin(), chosen.end(), [](auto* a, auto* b) { return a->order < b->order; });
        for (const ModOverlay* o : chosen) {
            std::string who = p.id + "/" + o->feature + ": ";
            ModBytes payload;
            std::string why;
            if (!o->resource.empty()) {
                const ModResource* r = find_resource(p, o->feature, o->resource);
                auto bytes = r ? media.load(*r, why) : nullptr;
                // The offset is compared first so that the unsigned subtraction cannot wrap. With
                // 100 bytes, offset 90 and size 20, only 10 bytes remain and the overlay is
                // refused.
                if (!bytes || o->resource_offset > bytes->size() || bytes->size() - o->resource_offset < o->size) {
                    res.errors.push_back(who +
                                         (why.empty() ? "overlay resource is unavailable or out of bounds" : why));
                    continue;
                }
                payload.assign(bytes->begin() + long(o->resource_offset),
                               bytes->begin() + long(o->resource_offset + o->size));
            } else if (!read_file(o->file, payload, &why)) {
                res.errors.push_back(who + why);
                continue;
            }
            // The digest covers the payload alone, so for a resource it is that of the cut-out
            // slice, not of the whole file.
            if (payload.size() != o->size || sha256_hex(payload.data(), payload.size()) != o->sha256) {
                res.errors.push_back(who + "overlay payload changed after installation");
                continue;
            }
            res.overlays.push_back(
                {o->target, o->offset, std::move(payload), o->sha256, o->expected_sha256, p.id, o->feature});
        }
    }

    void plugins(const ModPackage& p, const ModSelection& s) {
        std::vector<const ModPlugin*> chosen;
        for (const auto& pl : p.plugins)
            if (enabled(p, pl.feature) && conditions_match(p, s, pl.feature, pl.conditions)) chosen.push_back(&pl);
        std::stable_sort(chosen.begin(), chosen.end(), [](auto* a, auto* b) { return a->order < b->order; });
        for (const ModPlugin* pl : chosen) {
            // The plan may only name plugins that are registered in this program; a manifest
            // cannot bring in an unknown one.
            if (mod_plugin_registered(pl->id))
                res.plugins.push_back(
                    {pl->id, p.id, pl->feature, pl->local_view, pl->input, pl->host_output, pl->host_only});
            else res.errors.push_back(p.id + "/" + pl->feature + ": trusted plugin is unavailable: " + pl->id);
        }
    }

    void resources(const ModPackage& p, const ModSelection& s, MediaCache& media) {
        for (const auto& r : p.resources) {
            // Input-only resources never enter the plan. Under deferral, all resources of a
            // package with a prepare step wait as well.
            if (r.input_only || (defer && !p.prepare.empty())) continue;
            if (!enabled(p, r.feature) || !conditions_match(p, s, r.feature, r.conditions)) continue;
            fs::path path =
                effective_resource_path(p, s, r.feature, r.id, m.generated_resource_default(p.id, r.feature, r.id));
            // A missing optional resource is left out silently; a missing required one makes the
            // resolution fail.
            if (path.empty()) {
                if (r.required)
                    res.errors.push_back(p.id + "/" + r.feature + ": required resource not selected: " + r.id);
                continue;
            }
            ModResolution::Resource out{p.id, r.feature, r.id, path, r.format, r.sha256, nullptr};
            // A resource with a digest is loaded and verified now and travels as bytes. One
            // without a digest is listed by path only, with bytes left null.
            if (!r.sha256.empty()) {
                std::string why;
                out.bytes = media.load(r, why);
                if (!out.bytes) {
                    res.errors.push_back(p.id + "/" + r.feature + ": " + r.id + ": " + why);
                    continue;
                }
            }
            res.resources.push_back(std::move(out));
        }
    }

    // Text that stands for the whole plan, one record per line. It follows the order of the result
    // lists, so it has to be built after ordering and merging. Changing the format changes the
    // fingerprint of existing setups.
    std::string identity(const std::string& disc) const {
        std::string t = "source_disc=" + disc + "\n";
        auto host_only = [&](const std::string& pkg, const std::string& feature) {
            auto it = active.find(pkg);
            const ModFeature* f = it == active.end() ? nullptr : find_feature(*it->second, feature);
            return f && f->host_only;
        };
        for (const ModPackage* p : res.packages) {
            // A package made only of host-only features leaves no package line, so switching it on
            // or off does not alter this part of the identity.
            bool any = false;
            for (const auto& f : p->features) any = any || !f.host_only;
            if (!any) continue;
            t += p->id + "@" + p->version + "\n";
            const ModSelection& s = sel(p->id);
            for (const auto& f : p->features) {
                if (f.host_only) continue;
                // Disabled features are written too, and options appear with their effective
                // value, so a default and the same value set by hand give the same text.
                t += "feature:" + f.id + "=" + (mod_feature_enabled_in(*p, s, f) ? "enabled" : "disabled") + "\n";
                for (const auto& o : p->options)
                    if (o.feature == f.id)
                        t += "feature:" + f.id + ":" + o.id + "=" + effective_option_value(*p, s, f.id, o.id) + "\n";
            }
        }
        for (const auto& w : res.writes) {
            // A write without fields is a plain replacement, shown as expected>replace. A sparse
            // write lists each field as offset=bytes after its guard bytes.
            if (w.fields.empty()) {
                t += std::string(mod_target_name(w.target)) + "@" + resolve_hex(w.address) + ":" +
                    hex_bytes(w.expected) + ">" + hex_bytes(w.replace);
            } else {
                t += std::string("sparse_") + mod_target_name(w.target) + "@" + resolve_hex(w.address) +
                    ":guard=" + hex_bytes(w.expected) + ":owned=";
                for (const auto& f : w.fields) t += resolve_hex(f.offset) + "=" + hex_bytes(f.bytes) + ",";
            }
            t += ":" + w.package_id + ":" + w.feature_id + "\n";
        }
        for (const auto& o : res.overlays)
            t += std::string(o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
                resolve_hex(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package_id + ":" +
                o.feature_id + "\n";
        for (const auto& d : res.derived_discs)
            t += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
                d.output_sha256 + ":" + d.package_id + "\n";
        // Uses the plugin's own host_only flag, whereas resources below follow the flag of their
        // feature.
        for (const auto& pl : res.plugins)
            if (!pl.host_only) t += "plugin:" + pl.id + ":" + pl.package_id + ":" + pl.feature_id + "\n";
        for (const auto& r : res.resources) {
            if (host_only(r.package_id, r.feature_id)) continue;
            t += "resource:" + r.package_id + ":" + r.feature_id + ":" + r.resource_id + "=";
            // Verified bytes are named by format, size and digest, so moving the file keeps the
            // fingerprint. An unverified file is named by its path, so moving it changes the
            // fingerprint but editing it in place does not.
            t += r.bytes ? r.format + ":" + std::to_string(r.bytes->size()) + ":" + r.sha256 : mod_path_text(r.path);
            t += "\n";
        }
        return t;
    }
};

}  // namespace

ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256, bool defer_prepared_media) const {
    ModResolution res;
    Resolver r{*this, defer_prepared_media, res, {}, {}};
    // Must come before activate(): it fills the map that sel() reads. Messages from it land in
    // errors and so prevent content from being built.
    r.effective = effective_selections(&res.implicit_features, &res.diagnostics, &res.errors);
    r.activate(game_id, exe_sha256, disc_sha256);
    r.validate();
    r.order();
    // Content relies on the checks above, such as built-in resolvers being available, so it is
    // skipped after any error.
    if (res.errors.empty()) {
        for (const ModPackage* p : res.packages) r.content(*p);
        // Only one package entry may supply the derived disc. The message joins the providers' ids
        // with commas.
        if (res.derived_discs.size() > 1) {
            std::string ids;
            for (const auto& d : res.derived_discs) ids += (ids.empty() ? "" : ", ") + d.package_id;
            res.errors.push_back("more than one derived-disc provider is active: " + ids);
        }
        mod_merge_resolution(res);
    }
    // Tested again because content and merging can add errors of their own. Only here are the
    // fingerprint, the selections and ok set.
    if (res.errors.empty()) {
        res.fingerprint = fingerprint_text(r.identity(disc_sha256));
        res.selections = r.effective;
        res.ok = true;
    } else {
        // No half-built plan leaves this function. Errors, diagnostics and implicit features stay,
        // so the caller can still explain the failure.
        res.packages.clear();
        res.writes.clear();
        res.overlays.clear();
        res.derived_discs.clear();
        res.plugins.clear();
        res.resources.clear();
    }
    return res;
}

}  // namespace PSXVantroV4
