// Media preparation through registered preparers, feature status texts and
// the one rule for a path lying inside a folder.
#include <fstream>

#include "mods/package/mod_package_manager.h"
#include "mods/runtime/mod_plugins.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

// Resolves links in both paths before comparing them, so a link inside the folder that leads
// outside yields an empty path; a path that does not exist does too, and the root itself is
// accepted. The status reader passes its file through this check before opening it. Media
// preparation is separate: it runs the registered preparer for enabled features, checks what comes
// back against the package's declared resources, and collects the paths in a copy of the
// selections that replaces the real one at the very end.
fs::path canonical_contained_path(const fs::path& root, const fs::path& candidate) {
    std::error_code ec;
    fs::path c = fs::canonical(candidate, ec);
    if (ec) return {};
    fs::path r = fs::canonical(root, ec);
    if (ec) return {};
    fs::path rel = c.lexically_relative(r);
    if (rel.empty() || rel.has_root_name() || rel.has_root_directory()) return {};
    if (*rel.begin() == "..") return {};
    return c;
}

// Returns the first line of the file, or an empty string on failure. At most 256 bytes are read,
// so a longer line is cut: 256 ASCII bytes without a line end give 255.
std::string mod_feature_status_text(const fs::path& game_folder, std::string_view status_file) {
    fs::path rel = relative_status_file(status_file);
    if (rel.empty()) return {};
    fs::path canon = canonical_contained_path(game_folder, game_folder / rel);
    std::error_code ec;
    if (canon.empty() || !fs::is_regular_file(canon, ec)) return {};
    std::ifstream in(canon, std::ios::binary);
    if (!in) return {};
    char buf[256];
    in.read(buf, sizeof buf);
    // A file shorter than 256 bytes sets failbit, which is normal here, so just bad() counts as an
    // error.
    if (in.bad()) return {};
    size_t n = size_t(in.gcount());
    std::string_view got(buf, n);
    size_t lf = got.find('\n');
    // Without a line feed lf is npos and substr takes all n bytes. "OK\r\n" gives "OK", the
    // carriage return being dropped below.
    if (lf != std::string_view::npos || n < 256) {
        std::string_view line = got.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return std::string(line);
    }
    // 256 bytes without a line end: cut before the last character start so no sequence is split.
    for (size_t i = 255; i >= 1; --i)
        if ((uint8_t(buf[i]) & 0xC0) != 0x80) return std::string(buf, i);
    // Reached when bytes 1 to 255 are all UTF-8 continuation bytes, so there is no character start
    // to cut at.
    return {};
}

// All or nothing: a failure, an exception or a cancel returns before selections is assigned, so
// the user's selection stays as it was.
bool ModPackageManager::prepare_resources(const std::string& game_id, const fs::path& source_disc,
                                          const fs::path& cache_dir, std::string* error, bool use_alternate,
                                          const Progress& progress) {
    // Stands in for a package with no effective selection, giving the reference below an object to
    // bind to.
    static const ModSelection empty;
    auto effective = effective_selections(nullptr, nullptr, nullptr);
    auto work = selections;
    auto fail = [&](const std::string& m) {
        set_error(error, m);
        return false;
    };
    try {
        for (const auto& [id, versions] : packages) {
            const ModPackage* p = selected_package(id);
            if (!p || p->prepare.empty()) continue;
            bool targets = false;
            for (const auto& t : p->targets) targets = targets || t.game_id == game_id || t.game_id == "*";
            if (!targets) continue;
            auto eff = effective.find(id);
            const ModSelection& sel = eff == effective.end() ? empty : eff->second;
            for (const auto& f : p->features) {
                if (!mod_feature_enabled_in(*p, sel, f)) continue;
                const MediaPreparer* preparer = mod_find_media_preparer(p->prepare);
                if (!preparer) return fail(p->name + ": media preparer is not installed");
                if (progress && !progress(-1.0f, "Preparing " + f.name)) return fail("Preparation canceled.");
                ModPrepareContext ctx{p, f.id, source_disc, cache_dir, root.parent_path(), {}, progress};
                auto active = [&](const ModResource& r) { return conditions_match(*p, sel, f.id, r.conditions); };
                for (const auto& r : p->resources) {
                    if (r.feature != f.id || !r.input_only || !active(r)) continue;
                    fs::path path = feature_resource_path(id, f.id, r.id);
                    if (path.empty() && r.required) return fail(p->name + ": select " + r.label);
                    // An optional input with nothing selected is still passed on, as an empty
                    // path.
                    ctx.inputs[r.id] = path;
                }
                std::map<std::string, fs::path> outputs;
                std::string why;
                const auto& entry = use_alternate ? preparer->alternate : preparer->primary;
                if (!entry || !entry(ctx, outputs, why)) return fail(p->name + ": " + why);
                for (const auto& [rid, path] : outputs) {
                    const ModResource* r = find_resource(*p, f.id, rid);
                    // An output must be declared for this feature, carry a digest, not be
                    // input-only and have its conditions met.
                    if (!r || r->input_only || r->sha256.empty() || !active(*r))
                        return fail("preparer returned an undeclared or unverified output");
                    work[id].features[f.id].resources[rid] = mod_path_text(path);
                }
                // The reverse check: a required output whose conditions hold must have been
                // returned.
                for (const auto& r : p->resources)
                    if (r.feature == f.id && !r.input_only && r.required && active(r) && !outputs.count(r.id))
                        return fail(p->name + ": preparer omitted " + r.label);
            }
        }
    } catch (const std::exception& e) { return fail(e.what()); }
    if (progress && !progress(-1.0f, "Verifying prepared content")) return fail("Preparation canceled.");
    selections = std::move(work);
    return true;
}

}  // namespace PSXVantroV4
