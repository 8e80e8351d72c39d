/*
 * Decides which build in a regional package should run a disc and starts that build when it is not
 * this one. startup calls load to fill root, self and profiles, reads the command line, falls back
 * to the remembered disc, and has identify match the image against the catalogue. It then goes on
 * in this process or calls spawn. A disc chosen later goes through picked, which only notes the
 * other build as pending, and then handoff, which starts it. The state lives in the namespace's
 * globals, so load has to come before the rest.
 */
#include "host/startup/regional.h"
#include "common/text.h"

#include <spawn.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <toml.hpp>

#include "config/toml_front.h"
#include "config/toml_util.h"
#include "disc/disc_identify.h"
#include "host/startup/runtime_paths.h"
#include "psx_digest.h"
#include "vantro_atomic_file.h"
#include "common/log.h"

extern char** environ;

namespace fs = std::filesystem;

namespace PSXVantroV4::regional {

fs::path root;
fs::path self;
std::vector<Profile> profiles;
bool disc_selection_locked = false;
// Set by startup only when the disc belongs to this build and the process goes on.
std::string selected_disc;
std::string pending_disc;
// Points into profiles, so that vector must not grow or be cleared while this is set; reset drops
// both.
const Profile* pending = nullptr;
// Arguments startup did not consume, which spawn adds after --disc for the other build.
std::vector<std::string> launch_flags;

namespace {

constexpr const char* kCatalogue = "regional-launch.toml";
constexpr const char* kSelection = "europe-selection.toml";

// Equal text matches even when the file does not exist. Otherwise the file system decides, so a
// link and its target are the same file, and an error counts as different.
bool same_file(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code ec;
    const bool eq = fs::equivalent(a, b, ec);
    return !ec && eq;
}

toml::value parse_file(const fs::path& path) {
    std::string bytes, reason;
    if (PSXVantroV4::config_read_file(path, bytes, &reason) != PSXVantroV4::ConfigFileRead::ok)
        throw std::runtime_error("cannot read " + path.string() + (reason.empty() ? "" : ": " + reason));
    return PSXVantroV4::toml_parse_text(bytes, path.string());
}

// Made absolute so that the saved record and the started build do not depend on the working
// folder.
std::string normalise(const std::string& disc) { return fs::absolute(fs::path(disc)).lexically_normal().string(); }

}  // namespace

void reset() {
    root.clear();
    self.clear();
    profiles.clear();
    disc_selection_locked = false;
    selected_disc.clear();
    pending_disc.clear();
    pending = nullptr;
    launch_flags.clear();
}

// Resolves a catalogue path under root and throws when it leads outside. root must already be
// canonical, as load makes it, or the comparison below would not hold.
fs::path inside(const fs::path& backend) {
    const std::string text = backend.generic_string();
    // Checked on the text because POSIX would take "C:/x" for a relative path.
    const bool drive_absolute = text.size() >= 3 && text[1] == ':' && (text[2] == '/' || text[2] == '\\');
    const bool network = text.size() >= 2 && (text[0] == '/' || text[0] == '\\') && (text[1] == '/' || text[1] == '\\');
    if (text.empty() || drive_absolute || network) throw std::runtime_error("Profile backend must be relative");
    // A single leading separator counts as relative, as on the system the catalogue comes from.
    const fs::path rel = (text[0] == '/' || text[0] == '\\') ? fs::path(text.substr(1)) : backend;
    // Symlinks are resolved before the check, so a link that leaves the package is caught. With
    // root /pkg, "fr/run" comes back as "fr/run" and passes, while "../other" comes back starting
    // with ".." and throws.
    const fs::path joined = fs::weakly_canonical(root / rel);
    const fs::path back = joined.lexically_relative(root);
    if (back.empty() || *back.begin() == "..") throw std::runtime_error("Profile backend escapes package");
    return joined;
}

void load(const char* argv0) {
    self = fs::weakly_canonical(fs::absolute(fs::path(argv0 ? argv0 : "")));
    // The system's own answer is preferred, since argv[0] may be a bare name or a relative path.
    const std::string exe = running_executable_path();
    if (!exe.empty() && exe.size() <= 32767) self = fs::weakly_canonical(fs::path(exe));
    fs::path folder = self.parent_path(), found;
    // Looks in the executable's folder and up to three folders above it; the nearest catalogue
    // wins.
    for (int i = 0; i < 4 && !folder.empty(); i++) {
        const fs::path candidate = folder / kCatalogue;
        std::error_code ec;
        const fs::file_status st = fs::status(candidate, ec);
        // A folder without the catalogue is normal, but any other error stops the start instead of
        // passing the catalogue by.
        if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("status", candidate, ec);
        if (fs::is_regular_file(st)) {
            found = candidate;
            break;
        }
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    // Without a catalogue profiles stays empty, which startup and picked take to mean there is no
    // package.
    if (found.empty()) return;
    // Set before the profiles are read, because inside resolves each backend against it.
    root = fs::weakly_canonical(found.parent_path());
    const toml::value doc = parse_file(found);
    if (doc.is_table() && doc.contains("disc_selection_locked") && doc.at("disc_selection_locked").is_boolean())
        disc_selection_locked = doc.at("disc_selection_locked").as_boolean();
    for (const toml::value& t : toml::find(doc, "profile").as_array()) {
        // Called only for its throw when the entry is not a table.
        t.as_table();
        Profile p;
        p.id = toml::find<std::string>(t, "id");
        p.sha256 = toml::find<std::string>(t, "sha256");
        p.size = toml::find(t, "size").as_integer();
        p.backend = inside(fs::u8path(toml::find<std::string>(t, "backend")));
        if (p.id.empty() || p.sha256.size() != 64 || p.size == 0) throw std::runtime_error("Invalid regional identity");
        // Neither a serial nor an executable may appear twice, so a disc leads to one profile and
        // a build belongs to one disc. same_file also finds one executable listed under two paths.
        for (const Profile& q : profiles)
            if (q.id == p.id || same_file(q.backend, p.backend)) throw std::runtime_error("Duplicate regional profile");
        profiles.push_back(p);
    }
    // The running build must be listed itself, or startup could not tell whether a disc is its
    // own.
    for (const Profile& p : profiles)
        if (same_file(p.backend, self)) return;
    throw std::runtime_error("Executable not declared in regional catalog");
}

const Profile* identify(const std::string& path, bool need_backend) {
    const DiscPathResolution res = resolve_disc_path(path);
    const DiscIdentity id = identify_disc(path, std::string(), 0, false, false, nullptr);
    if (!id.opened || !id.iso9660 || res.cue_fallback) return nullptr;
    // For a disc given by a descriptor such as a cue sheet, the size and digest are those of the
    // data file it resolves to.
    const fs::path image = res.data_file.empty() ? fs::path(path) : res.data_file;
    for (const Profile& p : profiles) {
        // Serial and size are compared first, so the whole image is hashed only for a likely
        // match.
        if (p.id != id.serial) continue;
        if (int64_t(fs::file_size(image)) != p.size) continue;
        uint8_t digest[32];
        // An image that cannot be hashed matches nothing, so the search ends here.
        if (psx_sha256_file(image.string().c_str(), digest) != 0) return nullptr;
        if (text_hex(digest, 32) != p.sha256) continue;
        std::error_code ec;
        // A matching disc whose build is not installed counts as unknown when the caller means to
        // start it.
        if (need_backend && !fs::is_regular_file(p.backend, ec)) continue;
        return &p;
    }
    return nullptr;
}

void remember(const Profile& p, const std::string& disc) {
    const toml::value table{{"profile", p.id}, {"disc", disc}};
    if (!psx::atomic_write_file((root / kSelection).string(), toml::format(table, 0), nullptr))
        throw std::runtime_error("Cannot save regional selection");
}

int spawn(const Profile& p, const std::string& disc) {
    // POSIX hands the arguments over as they are: no command-line quoting is needed.
    std::vector<std::string> args = {p.backend.string(), "--disc", disc};
    args.insert(args.end(), launch_flags.begin(), launch_flags.end());
    // Holds pointers into the strings of args, so it is filled after the last insert and args must
    // not change before the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // The child gets this process's environment and is not waited for. The disc is remembered only
    // once the start succeeded.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 1;
    remember(p, disc);
    return 0;
}

int picked(const char* path) {
    if (profiles.empty()) return 0;
    try {
        const std::string disc = normalise(path ? path : "");
        const Profile* p = identify(disc, true);
        if (!p) return -1;
        // The disc is this build's own, so it is remembered at once and nothing needs handing
        // over.
        if (same_file(p->backend, self)) {
            remember(*p, disc);
            return 0;
        }
        // Only noted here; the other build starts when handoff is called.
        pending = p;
        pending_disc = disc;
        return 1;
    } catch (const std::exception& e) {
        PSX_I(NONE, "regional selection: %s\n", e.what());
        return -1;
    }
}

int handoff() {
    if (!pending) return 1;
    try {
        return spawn(*pending, pending_disc);
    } catch (const std::exception& e) {
        PSX_I(NONE, "regional handoff: %s\n", e.what());
        return 1;
    }
}

int startup(int argc, char** argv) {
    try {
        load(argc > 0 ? argv[0] : "");
        if (profiles.empty()) return -1;
        std::string disc;
        bool supplied = false, probe = false, select_only = false, entry_probe = false, ui_route = false;
        for (int i = 1; i < argc; i++) {
            const std::string a = argv[i];
            if (a == "--disc" && i + 1 < argc) {
                disc = argv[++i];
                supplied = true;
            } else if (a == "--game" && i + 1 < argc) {
                // --game is dropped along with its value, so another build never gets this build's
                // game setting.
                ++i;
            } else if (a == "--regional-probe") {
                probe = true;
            } else if (a == "--regional-select-only") {
                select_only = true;
            } else if (a == "--regional-exec-probe") {
                entry_probe = true;
                // Passed on as well, so the build that is reached prints its profile and exits
                // instead of running.
                launch_flags.push_back(a);
            } else if (a == "--regional-ui-route-probe") {
                // Takes the route of a disc picked in the interface, through picked and handoff.
                // The child gets the plain probe flag, so it reports and does not route again.
                entry_probe = ui_route = true;
                launch_flags.push_back("--regional-exec-probe");
            } else {
                launch_flags.push_back(a);
            }
        }
        // An explicit request that cannot be met is an error, while a remembered disc that no
        // longer matches lets this process go on.
        const int fallback = (supplied || probe || select_only) ? 1 : -1;
        if (disc.empty()) {
            std::error_code ec;
            if (fs::exists(root / kSelection, ec)) {
                try {
                    disc = toml::find<std::string>(parse_file(root / kSelection), "disc");
                } catch (const std::exception&) {
                    // A damaged record is treated as no record, so it cannot block the start.
                    PSX_W(NONE, "Ignoring unreadable European selection record\n");
                    disc.clear();
                }
            }
        }
        if (disc.empty()) return (probe || select_only) ? 1 : -1;
        disc = normalise(disc);
        const Profile* p = identify(disc, true);
        if (!p) {
            PSX_E(NONE, "Unsupported European disc or missing backend\n");
            return fallback;
        }
        if (probe || select_only) {
            // The probe only reports the match; select-only also saves it.
            if (select_only) remember(*p, disc);
            std::printf("regional profile=%s backend=%s\n", p->id.c_str(), p->backend.filename().string().c_str());
            return 0;
        }
        if (!same_file(p->backend, self)) {
            // Ends this process with the result of the hand-over; 1 also covers a disc that picked
            // did not leave pending.
            if (ui_route) return picked(disc.c_str()) == 1 ? handoff() : 1;
            return spawn(*p, disc);
        }
        if (entry_probe) {
            std::printf("regional entered=%s\n", p->id.c_str());
            return 0;
        }
        selected_disc = disc;
        remember(*p, disc);
        return -1;
    } catch (const std::exception& e) {
        PSX_I(NONE, "regional launcher: %s\n", e.what());
        return 1;
    }
}

}  // namespace PSXVantroV4::regional
