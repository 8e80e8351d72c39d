// psxv-dev mods ...: the mod package manager from the command line.
//   mods install ROOT ARCHIVE.zip|ARCHIVE.vmod
//   mods remove ROOT PACKAGE [VERSION]
//   mods manifest check MANIFEST...
//   mods resolve ROOT --game ID [--exe SHA] [--disc SHA] [--defer] [--save]
//                [--enable P/F] [--disable P/F] [--option P/F/O=VALUE] [--version P=V]
//   mods state dump ROOT
#include <cstdio>
#include <string>
#include <vector>

#include "mods/package/mod_package_manager.h"
#include "mods/vmod/vmod_runtime.h"
#include "mods/vmod/vmod_session.h"
#include "psxv_dev.h"

namespace {

using PSXVantroV4::ModPackage;
using PSXVantroV4::ModPackageManager;

// Installs, removes, checks, resolves and lists mod packages below a mods root. mods_cmd picks a
// handler by the first argument and passes on the whole argument list, so index 0 is still the
// subcommand in each handler. Handlers that need the current selection build a ModPackageManager
// and fill it through mods_load before they touch it; changes stay in memory until save_state
// writes them. Packages of the .vmod kind bypass that manager and go through the vmod functions.
// Results go to standard output, and apart from the manifest check's messages and the report of a
// resolution, errors go to standard error.
int mods_fail(const std::string& message) {
    std::fprintf(stderr, "psxv-dev: %s\n", message.c_str());
    return 1;
}

// A .vmod archive goes to the generic runtime's own catalog below the mods root;
// the game activates it at its next start against the disc it plays.
int mods_install_vmod(const std::string& root, const std::string& archive) {
    std::string id, version, error;
    // The three output strings are filled by the call: id and version are used on success, error
    // on failure.
    if (!PSXVantroV4::vmod_install_package(root, VantroMod::utf8_path(archive), &id, &version, &error))
        return mods_fail(error);
    std::printf("installed %s %s (.vmod)\n", id.c_str(), version.c_str());
    return 0;
}

int mods_install(const std::vector<std::string>& a) {
    if (a.size() != 3) return psxv_dev_usage_error("mods install needs a mods root and an archive");
    // The archive's name decides the route before a manager is built, so a .vmod archive never
    // reaches install_archive.
    if (PSXVantroV4::vmod_archive_name(VantroMod::utf8_path(a[2]))) return mods_install_vmod(a[1], a[2]);
    ModPackageManager manager(a[1]);
    std::string id, version, error;
    if (!manager.install_archive(a[2], &id, &version, &error)) return mods_fail(error);
    std::printf("installed %s %s\n", id.c_str(), version.c_str());
    return 0;
}

// One line per manifest: "ok ID VERSION" or the reader's message.
int mods_manifest_check(const std::vector<std::string>& a) {
    // The size test comes first because a[1] may not exist. With a[0] as manifest and a[1] as
    // check, the files start at index 2.
    if (a.size() < 3 || a[1] != "check") return psxv_dev_usage_error("mods manifest check needs manifest files");
    int rc = 0;
    for (size_t i = 2; i < a.size(); ++i) {
        // The package and the error are new for each file, so nothing read from one manifest shows
        // up in the line of the next.
        ModPackage package;
        std::string error;
        if (ModPackageManager::read_manifest(a[i], package, &error)) {
            std::printf("ok %s %s\n", package.id.c_str(), package.version.c_str());
        } else {
            // The message goes to standard output in place of the ok line, which keeps the lines
            // in the order of the arguments.
            std::printf("%s\n", error.c_str());
            // One bad manifest makes the exit status 1, but the loop goes on and the rest are
            // still checked.
            rc = 1;
        }
    }
    return rc;
}

// Cuts text at its first count - 1 slashes and leaves the rest whole in the last part. With count
// 2, "a/b/c" gives "a" and "b/c"; with count 3, "a/b" fails because the second slash is missing,
// and parts is left holding just "a". Empty parts are accepted, so "/f" gives "" and "f"; whether
// such a name exists is for the caller's lookup to find out.
bool mods_split(const std::string& text, std::vector<std::string>& parts, size_t count) {
    parts.clear();
    size_t start = 0;
    while (parts.size() + 1 < count) {
        size_t slash = text.find('/', start);
        if (slash == std::string::npos) return false;
        parts.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    parts.push_back(text.substr(start));
    return true;
}

// Catalog and selection of a mods root, as the runtime loads them.
bool mods_load(ModPackageManager& m) {
    std::string error;
    // The scan runs first and the saved state is read only if it succeeded; either failure leaves
    // its message in error.
    if (!m.scan(&error) || !m.load_state(&error)) {
        std::fprintf(stderr, "psxv-dev: %s\n", error.c_str());
        return false;
    }
    // A manifest that was passed over is only a warning: the command goes on with the packages
    // that were read. The warnings use standard error so they do not mix with the report.
    for (const auto& w : m.scan_warnings) std::fprintf(stderr, "psxv-dev: mod manifest ignored: %s\n", w.c_str());
    return true;
}

// A feature on or off; a package without features (its one feature is the
// manifest's legacy one) is switched as a whole. Unknown names are named.
bool mods_switch(ModPackageManager& m, const std::string& package, const std::string& feature, bool on,
                 std::string* error) {
    const ModPackage* p = m.selected_package(package);
    // The comma operator stores the message and then yields false as the return value, so failing
    // and explaining the failure are one statement.
    if (!p) return *error = "no package " + package + " is installed in this mods folder", false;
    const PSXVantroV4::ModFeature* f = PSXVantroV4::find_feature(*p, feature);
    if (!f) {
        std::string features;
        for (const auto& x : p->features) features += (features.empty() ? "" : ", ") + x.id;
        return *error = "package " + package + " has no feature " + feature + " (its features: " + features + ")",
               false;
    }
    if (f->legacy) return m.set_enabled(package, on, error);
    return m.set_feature_enabled(package, feature, on, error);
}

// Applies the options to the loaded selection in the order given, then resolves that selection and
// prints the result. A later option sees the effect of an earlier one, so --version before
// --enable switches the feature in the newly selected version. The first change that fails ends
// the command before anything is saved.
int mods_resolve(const std::vector<std::string>& a) {
    if (a.size() < 2) return psxv_dev_usage_error("mods resolve needs a mods root");
    ModPackageManager m(a[1]);
    if (!mods_load(m)) return 1;
    std::string game, exe, disc, error;
    bool defer = false, save = false;
    for (size_t i = 2; i < a.size(); ++i) {
        const std::string& k = a[i];
        // The flags without a value are tested first, and then a missing value is reported before
        // the name is looked at. An unknown option in last place is therefore reported as needing
        // a value, and elsewhere as unknown.
        bool has_value = i + 1 < a.size();
        std::vector<std::string> p;
        bool ok = true;
        if (k == "--defer") defer = true;
        else if (k == "--save") save = true;
        else if (!has_value) return psxv_dev_usage_error("mods resolve: " + k + " needs a value");
        else if (k == "--game") game = a[++i];
        else if (k == "--exe") exe = a[++i];
        else if (k == "--disc") disc = a[++i];
        else if (k == "--enable" || k == "--disable") {
            if (!mods_split(a[++i], p, 2)) return psxv_dev_usage_error("mods resolve: expected PACKAGE/FEATURE");
            ok = mods_switch(m, p[0], p[1], k == "--enable", &error);
        } else if (k == "--option") {
            std::string arg = a[++i];
            // Only the first equals sign separates, so the value may hold more of them: P/F/O=a=b
            // sets the option to "a=b".
            size_t eq = arg.find('=');
            if (eq == std::string::npos || !mods_split(arg.substr(0, eq), p, 3))
                return psxv_dev_usage_error("mods resolve: expected PACKAGE/FEATURE/OPTION=VALUE");
            ok = m.set_feature_option(p[0], p[1], p[2], arg.substr(eq + 1), &error);
        } else if (k == "--version") {
            std::string arg = a[++i];
            size_t eq = arg.find('=');
            if (eq == std::string::npos) return psxv_dev_usage_error("mods resolve: expected PACKAGE=VERSION");
            ok = m.select_version(arg.substr(0, eq), arg.substr(eq + 1), &error);
        } else return psxv_dev_usage_error("mods resolve: unknown option " + k);
        // This one test covers each option that changes the selection; ok stays true for the
        // others.
        if (!ok) return mods_fail(error);
    }
    // Saving comes before resolving, so the selection is kept even if the resolution then reports
    // errors. Without --save the changes last only for this command and act as a trial.
    if (save && !m.save_state(&error)) return mods_fail(error);
    PSXVantroV4::ModResolution r = m.resolve(game, exe, disc, defer);
    // What the resolution holds is printed whether or not it succeeded, so a failure can be
    // studied together with the packages and writes it had reached. The last line is always ok or
    // failed.
    for (const auto& e : r.errors) std::printf("error: %s\n", e.c_str());
    for (const auto& d : r.diagnostics)
        std::printf("diagnostic: %s | %s | %s/%s | %s/%s\n", d.message.c_str(), d.resource.c_str(),
                    d.package_id.c_str(), d.feature_id.c_str(), d.other_package_id.c_str(), d.other_feature_id.c_str());
    for (const auto& i : r.implicit_features)
        std::printf("implicit: %s/%s by %s/%s\n", i.package_id.c_str(), i.feature_id.c_str(),
                    i.required_by_package.c_str(), i.required_by_feature.c_str());
    for (const auto* p : r.packages) std::printf("package: %s@%s\n", p->id.c_str(), p->version.c_str());
    // Each write stays on one line: the head, one " +offset=bytes" item for each field, and the
    // owner with the line break. The address is printed in hex and the field offsets in decimal.
    for (const auto& w : r.writes) {
        std::printf("write: %s@0x%llx %s>%s", PSXVantroV4::mod_target_name(w.target),
                    static_cast<unsigned long long>(w.address), PSXVantroV4::hex_bytes(w.expected).c_str(),
                    PSXVantroV4::hex_bytes(w.replace).c_str());
        for (const auto& f : w.fields)
            std::printf(" +%llu=%s", static_cast<unsigned long long>(f.offset),
                        PSXVantroV4::hex_bytes(f.bytes).c_str());
        std::printf(" %s/%s\n", w.package_id.c_str(), w.feature_id.c_str());
    }
    for (const auto& o : r.overlays)
        std::printf("overlay: %s@0x%llx %zu bytes %s/%s\n", PSXVantroV4::mod_target_name(o.target),
                    static_cast<unsigned long long>(o.offset), o.payload.size(), o.package_id.c_str(),
                    o.feature_id.c_str());
    for (const auto& p : r.plugins)
        std::printf("plugin: %s %s/%s\n", p.id.c_str(), p.package_id.c_str(), p.feature_id.c_str());
    for (const auto& res : r.resources)
        std::printf("resource: %s/%s/%s %s\n", res.package_id.c_str(), res.feature_id.c_str(), res.resource_id.c_str(),
                    PSXVantroV4::mod_path_text(res.path).c_str());
    // The fingerprint is printed only for a successful resolution, so a script cannot pick one up
    // from a failed one.
    if (r.ok) std::printf("fingerprint: %s\n", r.fingerprint.c_str());
    std::printf("%s\n", r.ok ? "ok" : "failed");
    return r.ok ? 0 : 1;
}

// A package of the .vmod catalog: the version named, or the only one.
int mods_remove_vmod(const std::vector<std::string>& a) {
    std::vector<std::string> versions;
    // mods_remove has already checked that a holds three or four entries, so a[2] exists here.
    for (const auto& v : PSXVantroV4::vmod_installed_packages(a[1], nullptr))
        if (v.id == a[2]) versions.push_back(v.version);
    // mods_remove comes here when its own catalog lacks the package, so this is also the answer
    // for a name that neither catalog knows.
    if (versions.empty()) return mods_fail("no package " + a[2] + " is installed in this mods folder");
    std::string version = a.size() == 4 ? a[3] : std::string();
    // An empty version argument counts as none given. With several versions installed the command
    // refuses to choose and lists them.
    if (version.empty() && versions.size() > 1) {
        std::string all;
        for (const auto& v : versions) all += (all.empty() ? "" : ", ") + v;
        return mods_fail(a[2] + " has several versions installed (" + all + "): name the one to remove");
    }
    if (version.empty()) version = versions[0];
    std::string error;
    if (!PSXVantroV4::vmod_remove_package(a[1], a[2], version, &error)) return mods_fail(error);
    std::printf("removed %s %s (.vmod)\n", a[2].c_str(), version.c_str());
    return 0;
}

// One installed version out of the catalog: the one named, or the only one.
int mods_remove(const std::vector<std::string>& a) {
    if (a.size() != 3 && a.size() != 4)
        return psxv_dev_usage_error("mods remove needs a mods root, a package and maybe a version");
    ModPackageManager m(a[1]);
    if (!mods_load(m)) return 1;
    const auto it = m.packages.find(a[2]);
    // A package missing from the manager's catalog, or listed there without versions, is looked
    // for among the .vmod packages instead.
    if (it == m.packages.end() || it->second.empty()) return mods_remove_vmod(a);
    std::string version = a.size() == 4 ? a[3] : std::string();
    if (version.empty()) {
        if (it->second.size() > 1) {
            std::string all;
            for (const auto& [v, unused] : it->second) all += (all.empty() ? "" : ", ") + v;
            return mods_fail(a[2] + " has several versions installed (" + all + "): name the one to remove");
        }
        // Only one entry is left at this point, and its key is the version text.
        version = it->second.begin()->first;
    }
    std::string error;
    if (!m.remove_version(a[2], version, &error)) {
        // The advice hangs on the exact wording of the manager's message; if that text changes
        // there, it has to change here too.
        if (error == "cannot remove an active package version")
            error += " (switch its features off first: mods resolve ROOT --disable " + a[2] + "/FEATURE --save)";
        return mods_fail(a[2] + " " + version + ": " + error);
    }
    // The state is saved after the removal has succeeded, so a failure here is reported although
    // remove_version has already done its work.
    if (!m.save_state(&error)) return mods_fail(error);
    std::printf("removed %s %s\n", a[2].c_str(), version.c_str());
    return 0;
}

// Every selection record, one line each, texts quoted as in the file.
int mods_state(const std::vector<std::string>& a) {
    if (a.size() != 3 || a[1] != "dump") return psxv_dev_usage_error("mods state dump needs a mods root");
    ModPackageManager m(a[2]);
    if (!mods_load(m)) return 1;
    auto q = [](const std::string& s) { return ModPackageManager::quote_toml(s); };
    // The maps are printed in their own order, quick mods first, then sources, then selections.
    // Indentation shows the owner: two spaces belong to the package above, four to the feature
    // above.
    for (const auto& [k, v] : m.quick_mods) std::printf("quick %s = %s\n", q(k).c_str(), v ? "true" : "false");
    for (const auto& [k, v] : m.sources)
        std::printf("source %s = %s\n", q(k).c_str(), q(PSXVantroV4::mod_path_text(v)).c_str());
    for (const auto& [id, sel] : m.selections) {
        std::printf("package %s version=%s enabled=%s\n", q(id).c_str(), q(sel.version).c_str(),
                    sel.enabled ? "true" : "false");
        for (const auto& [k, v] : sel.values) std::printf("  value %s = %s\n", q(k).c_str(), q(v).c_str());
        for (const auto& [fid, f] : sel.features) {
            std::printf("  feature %s enabled=%s explicit=%s\n", q(fid).c_str(), f.enabled ? "true" : "false",
                        f.enabled_explicit ? "true" : "false");
            for (const auto& [k, v] : f.values) std::printf("    value %s = %s\n", q(k).c_str(), q(v).c_str());
            for (const auto& [k, v] : f.resources) std::printf("    resource %s = %s\n", q(k).c_str(), q(v).c_str());
        }
    }
    return 0;
}

int mods_cmd(const std::vector<std::string>& a) {
    if (a.empty()) return psxv_dev_usage_error("mods needs a subcommand (install, remove, manifest, resolve, state)");
    if (a[0] == "install") return mods_install(a);
    if (a[0] == "remove") return mods_remove(a);
    if (a[0] == "manifest") return mods_manifest_check(a);
    if (a[0] == "resolve") return mods_resolve(a);
    if (a[0] == "state") return mods_state(a);
    return psxv_dev_usage_error("unknown mods subcommand '" + a[0] + "'");
}

// The handler is reached only through this object, which is built at program start with the name,
// the usage text and mods_cmd.
const PsxvDevCommand reg("mods", "mods install|remove|manifest check|resolve|state dump ...", mods_cmd);

}  // namespace
