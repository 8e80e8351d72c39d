// Which features of the generic runtime's selection are in force, what is
// wrong with them, and the trusted plugins they bring in; the selection
// changes that revalidate at once and the queries a plugin makes while it
// is being activated.
#include <cstring>

#include "mods/vmod/vmod_runtime.h"

namespace VantroMod {

namespace fs = std::filesystem;

const Resource* find_resource(const Package& p, std::string_view feature_id, std::string_view resource_id) {
    for (const Resource& r : p.resources)
        if (r.feature == feature_id && r.id == resource_id) return &r;
    return nullptr;
}

PackageSelection& package_selection(Runtime& r, const Package& p) {
    PackageSelection& s = r.selection[p.id];
    // An entry without a version is tied to the package it was asked for; a version already there
    // is kept.
    if (s.version.empty()) s.version = p.version;
    return s;
}

FeatureSelection& feature_selection(Runtime& r, const Package& p, const std::string& feature_id) {
    return package_selection(r, p).features[feature_id];
}

// Asking also writes: the default is copied into the selection on each call until user_set is
// true, so an untouched feature follows its manifest. The entry is created when missing.
bool in_force(Runtime& r, const Package& p, const Feature& f) {
    FeatureSelection& s = feature_selection(r, p, f.id);
    if (!s.user_set) s.enabled = f.default_enabled;
    return s.enabled;
}

namespace {

// The two empty fields are the other package and feature, which only claim conflicts fill in. One
// finding is enough to make the whole validation not ok.
void finding(Validation& v, const Package& p, const Feature& f, std::string code, std::string message) {
    v.ok = false;
    v.diagnostics.push_back({p.id, f.id, {}, {}, std::move(code), std::move(message)});
}

void check_resource(Validation& v, const Package& p, const Feature& f, const Resource& res, const std::string& chosen) {
    const std::string code = "resource:" + res.id;
    const bool folder = resource_is_directory(res);
    // An empty path means nothing was chosen, which is a finding only for a required resource.
    if (chosen.empty()) {
        if (res.required) finding(v, p, f, code, folder ? "Required: select a folder" : "Required: select a file");
        return;
    }
    std::error_code ec;
    const fs::path path = utf8_path(chosen);
    fs::file_status st = fs::status(path, ec);
    if (folder ? !fs::is_directory(st) : !fs::is_regular_file(st)) {
        finding(v, p, f, code, folder ? "Folder not found" : "File not found");
        return;
    }
    if (folder) return;
    // A manifest size of 0 means the size is not checked. The comparison comes before the hash, so
    // a file of the wrong length is refused without being read through.
    if (res.size != 0) {
        uintmax_t size = fs::file_size(path, ec);
        if (ec || size != uintmax_t(res.size)) {
            finding(v, p, f, code, "File size does not match");
            return;
        }
    }
    std::string digest;
    // A file that cannot be hashed counts as a mismatch. The digests are compared as text, so both
    // need the same letter case.
    if (!res.sha256.empty() && (!sha256_file(path, digest, nullptr) || digest != res.sha256))
        finding(v, p, f, code, "Resource SHA-256 does not match");
}

}  // namespace

// Walks the selected version of each catalog package and checks the features in force. Findings
// add up instead of ending the pass, and the plugin list is filled even when there are some, so
// callers must look at ok before using it.
Validation validate(Runtime& r) {
    Validation v;
    std::map<std::string, ResolvedPlugin> claims;
    for (const auto& [id, versions] : r.catalog) {
        const Package* p = selected_package(r, id);
        if (!p) continue;
        for (const Feature& f : p->features) {
            if (!in_force(r, *p, f)) continue;
            bool target = false;
            // Game id and ROM hash must match in the same target; a package that lists no target
            // supports nothing.
            for (const Target& t : p->targets)
                target = target || (t.game_id == r.game_id && t.rom_sha256 == r.rom_sha256);
            if (!target) {
                finding(v, *p, f, "target:" + r.game_id, "This feature does not support the selected stock ROM.");
                continue;
            }
            for (const std::string& req : f.requires_) {
                // A requirement reads "package/feature" and is split at its first slash:
                // "core/audio" looks for feature "audio" in the selected version of "core". Only
                // whether that feature is in force counts here; its own findings come from its own
                // turn in the loop.
                size_t slash = req.find('/');
                const Package* other = selected_package(r, req.substr(0, slash));
                const Feature* needed = other ? find_feature(*other, std::string_view(req).substr(slash + 1)) : nullptr;
                if (!needed || !in_force(r, *other, *needed))
                    finding(v, *p, f, "requires:" + req, "Required feature is not enabled.");
            }
            // Gives an empty string for a resource without a selection, which check_resource reads
            // as nothing chosen.
            auto chosen = [&](const std::string& resource_id) {
                const auto& res = feature_selection(r, *p, f.id).resources;
                auto it = res.find(resource_id);
                return it == res.end() ? std::string() : it->second;
            };
            for (const Resource& res : p->resources)
                if (res.feature == f.id) check_resource(v, *p, f, res, chosen(res.id));
            for (const std::string& plugin : f.plugins) {
                auto reg = active().registered_plugins.find(plugin);
                if (reg == active().registered_plugins.end() || !reg->second.activate) {
                    finding(v, *p, f, "plugin:" + plugin, "The executable does not provide this trusted plugin.");
                    continue;
                }
                // The activation function and package directory are copied in here, so activation
                // works from this record without another catalog lookup.
                ResolvedPlugin rp{plugin, p->id, f.id, reg->second.activate, {}, p->directory, {}};
                const FeatureSelection& sel = feature_selection(r, *p, f.id);
                for (const Option& o : p->options)
                    if (o.feature == f.id) {
                        auto it = sel.values.find(o.id);
                        // The plugin sees each option its feature declares, with the manifest
                        // default where the user set no value.
                        rp.options[o.id] = it == sel.values.end() ? o.default_value : it->second;
                    }
                for (const Resource& res : p->resources)
                    if (res.feature == f.id) rp.resources[res.id] = chosen(res.id);
                // Plugins with an exclusive name compete for that name, the others for their own
                // id. Two different plugins registered with "audio" both get the key
                // "exclusive:audio" and collide, while without a name they would get separate
                // keys.
                const std::string key =
                    reg->second.exclusive.empty() ? "plugin:" + plugin : "exclusive:" + reg->second.exclusive;
                auto earlier = claims.find(key);
                if (earlier == claims.end()) {
                    claims.emplace(key, std::move(rp));
                    continue;
                }
                // The first claim keeps the key, and later ones are reported against it. Each
                // conflict is recorded once from either side, so it can be shown at both features;
                // three claims on one key give four diagnostics.
                const ResolvedPlugin& e = earlier->second;
                const char* message = "Two enabled features claim the same plugin or exclusive resource.";
                v.ok = false;
                v.diagnostics.push_back({p->id, f.id, e.package_id, e.feature_id, key, message});
                v.diagnostics.push_back({e.package_id, e.feature_id, p->id, f.id, key, message});
            }
        }
    }
    // The map hands the plugins over in key order, not manifest order: keys beginning "exclusive:"
    // come before those beginning "plugin:".
    for (auto& [key, plugin] : claims) v.plugins.push_back(std::move(plugin));
    return v;
}

}  // namespace VantroMod

using namespace VantroMod;

int internal_mod_enable(const char* package_id, const char* feature_id, int enabled) {
    if (!package_id || !feature_id) return 0;
    Runtime& r = active();
    const Package* p = selected_package(r, package_id);
    if (!p || !find_feature(*p, feature_id)) {
        r.last_error = "Unknown package feature.";
        return 0;
    }
    FeatureSelection& s = feature_selection(r, *p, feature_id);
    s.enabled = enabled != 0;
    // From here on in_force() keeps the user's choice, even when it equals the default.
    s.user_set = true;
    // The new state is validated at once, but findings do not undo the change or alter the return
    // value. Activation reads active_validation, so plugins already running are not affected by
    // this.
    r.validation = validate(r);
    r.last_error.clear();
    return 1;
}

int internal_mod_set_option(const char* package_id, const char* feature_id, const char* option_id, const char* value) {
    if (!package_id || !feature_id || !option_id || !value) return 0;
    Runtime& r = active();
    const Package* p = selected_package(r, package_id);
    const Option* option = nullptr;
    // The option must belong to the named feature; the same option id under another feature does
    // not match.
    if (p)
        for (const Option& o : p->options)
            if (!option && o.feature == feature_id && o.id == option_id) option = &o;
    if (!option) {
        r.last_error = "Unknown feature option.";
        return 0;
    }
    // A refused value leaves the selection and the last validation as they were.
    if (!validate_option_value(*option, value, &r.last_error)) return 0;
    feature_selection(r, *p, feature_id).values[option_id] = value;
    r.validation = validate(r);
    r.last_error.clear();
    return 1;
}

namespace {

// The terminating NUL counts towards capacity: "1920" needs 5 bytes. A buffer that is too small is
// left untouched. The sum is done in 64 bits so that adding 1 cannot wrap where size_t has 32.
int query_copy(const std::string& text, char* out, uint32_t capacity) {
    if (!out || uint64_t(text.size()) + 1 > capacity) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

// Returns 0 alike for a call outside activation, an unknown id and a buffer that is too small. An
// option whose value is empty still succeeds.
int internal_mod_option(const char* option_id, char* out, uint32_t capacity) {
    const ResolvedPlugin* p = active().activating;
    if (!p || !option_id) return 0;
    auto it = p->options.find(option_id);
    return it == p->options.end() ? 0 : query_copy(it->second, out, capacity);
}

int internal_mod_resource(const char* resource_id, char* out, uint32_t capacity) {
    const ResolvedPlugin* p = active().activating;
    if (!p || !resource_id) return 0;
    auto it = p->resources.find(resource_id);
    // Unlike an option, an empty value means no file or folder was chosen and is answered with 0.
    return it == p->resources.end() || it->second.empty() ? 0 : query_copy(it->second, out, capacity);
}

int internal_mod_asset(const char* relative_path, char* out, uint32_t capacity) {
    const ResolvedPlugin* p = active().activating;
    if (!p || !relative_path || !VantroMod::safe_archive_name(relative_path)) return 0;
    std::error_code ec;
    // Both paths are resolved through symbolic links before they are compared, so a link in the
    // package cannot lead out of it. With the base at /m/p, a file that resolves to /m/q/a becomes
    // "../q/a" and is refused. canonical() also fails for a missing file.
    fs::path base = fs::canonical(p->package_directory, ec);
    if (ec) return 0;
    fs::path file = fs::canonical(p->package_directory / utf8_path(relative_path), ec);
    if (ec || !fs::is_regular_file(file, ec)) return 0;
    fs::path rel = file.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") return 0;
    return query_copy(path_utf8(file), out, capacity);
}
