/*
 * Finds the generator's project folder, works out its build folder and product path, and tells
 * whether the generated game and BIOS sources are present. Results collect in one shared
 * HostState, whose configuration record must be set through host_reset before the searches can
 * succeed. The root search comes first, because build paths, the dispatch name and the BIOS check
 * are all built on project_root. setup_selfcheck takes these steps, apart from the build paths,
 * and prints the outcome as one JSON object.
 */
#include "overlay/codegen_host.h"
#include "common/json_writer.h"
#include "psx_overlay_linked.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/toml_front.h"
#include "platform/plat_path.h"
#include "platform/plat_file_stream.h"

namespace fs = std::filesystem;

namespace cghost {

namespace {

const char* const kRebuildCmakeExtra[] = {"-DPSX_EXECUTION_PROFILE=ENHANCED", "-DPSX_SDL_BACKEND=SDL3",
                                          "-DPSX_PGXP_VARIANT=OFF", "-DBUILD_TESTING=OFF", nullptr};

// A root may have at most 1023 characters and a path below it 1099, so even the longest root
// leaves 76 for the slash and the relative part.
constexpr size_t kRootCap = 1024;
constexpr size_t kPathCap = 1100;
constexpr const char* kBiosStems = "DiraRUVO|SCPH1001";

bool set_text(const char* s) { return s && *s; }
// An empty setting counts as absent: a record may hold null or "" in a field to get the default d.
const char* or_default(const char* s, const char* d) { return set_text(s) ? s : d; }
bool usable(const PsxCodegenConfig* cfg) { return host_usable(cfg); }

// Null and empty come out the same, which also covers a variable emptied through host_setenv, for
// which host_getenv answers "".
const char* env_value(const char* name) {
    const char* v = name && *name ? host_getenv(name) : nullptr;
    return v && *v ? v : nullptr;
}

// The one instance; codegen_proc.cpp reaches it through host_state() to resolve relative paths.
HostState g_host;

// Dereferences the record without a test, so a caller must have established usable(g_host.cfg) or
// be reached from a function that has.
const PsxCodegenConfig& cfg() { return *g_host.cfg; }

// A root needs the marker file and a generator script. The configured script is tried first, then
// the default one, so a record naming a script that is not there still accepts a folder with the
// default layout.
bool looks_like_root(const std::string& dir) {
    std::string p;
    if (!join_path(&p, kPathCap, dir, or_default(cfg().project_marker, "game.toml")) || !is_file(p)) return false;
    if (join_path(&p, kPathCap, dir, or_default(cfg().cli_script, kDefaultCliScript)) && is_file(p)) return true;
    return join_path(&p, kPathCap, dir, kDefaultCliScript) && is_file(p);
}

// project_root is set here only after the folder has passed the test; a refused folder leaves the
// former value alone.
bool adopt_root(const std::string& dir) {
    if (dir.empty() || dir.size() >= kRootCap || !looks_like_root(dir)) return false;
    g_host.project_root = dir;
    return true;
}

// Only '/' separates here, and trailing slashes go first: "/w/releases/" gives "releases", while
// "/" gives an empty name.
std::string base_name(const std::string& dir) {
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    const size_t cut = d.find_last_of('/');
    return cut == std::string::npos ? d : d.substr(cut + 1);
}

// The folder and its parents, at most n, stopping at the top.
std::vector<std::string> walk_up(const std::string& start, int n) {
    std::vector<std::string> out;
    std::string d = start;
    for (int i = 0; i < n && !d.empty(); ++i) {
        out.push_back(d);
        std::string up = dirname_copy(d);
        // dirname_copy answers "/" for "/" and "." for a bare name, so an unchanged result marks
        // the top and ends the walk before n is used up.
        if (up == d) break;
        d = up;
    }
    return out;
}

// The nearest enclosing root wins. Ten levels are tried for a project before the release layout is
// considered, so a start inside a project within that reach stays there.
bool discover_from(const std::string& start) {
    if (start.empty()) return false;
    for (const auto& d : walk_up(start, 10))
        if (adopt_root(d)) return true;
    // Release trees keep the project in releases/../src/current.
    const auto dirs = walk_up(start, 8);
    // From /w/releases/v1 the parent is named releases, so /w/src/current is tried. One level up,
    // /w/releases matches by its own name and leads to the same candidate. Letter case does not
    // matter in the name.
    for (const auto& d : dirs) {
        const std::string parent = dirname_copy(d);
        std::string cand;
        if (!strcasecmp(base_name(d).c_str(), "releases") && join_path(&cand, kRootCap, parent, "src/current") &&
            adopt_root(cand))
            return true;
        if (parent != d && !strcasecmp(base_name(parent).c_str(), "releases") &&
            join_path(&cand, kRootCap, dirname_copy(parent), "src/current") && adopt_root(cand))
            return true;
    }
    return false;
}

// A file that cannot be opened yields no lines and so answers false. Only the first 4095
// characters of a line are searched.
bool file_has_line_with(const std::string& path, const std::string& needle) {
    std::ifstream in = plat_file_ifstream(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 4095) line.resize(4095);
        if (line.find(needle) != std::string::npos) return true;
    }
    return false;
}

// The last "overlay_cache = ..." line of the game configuration decides.
bool overlay_cache_configured() {
    std::string p;
    if (!join_path(&p, kPathCap, g_host.project_root, or_default(cfg().game_config, "game.toml"))) return false;
    std::ifstream in = plat_file_ifstream(p, std::ios::binary);
    std::string line;
    bool on = false;
    while (std::getline(in, line)) {
        if (line.size() > 511) line.resize(511);
        size_t i = line.find_first_not_of(" \t");
        // Longer keys with the same beginning fall out at the next test: "overlay_cache_dir =
        // true" has '_' after the 13 characters where '=' is needed. A line commented out with '#'
        // already fails here.
        if (i == std::string::npos || line.compare(i, 13, "overlay_cache") != 0) continue;
        i = line.find_first_not_of(" \t", i + 13);
        if (i == std::string::npos || line[i] != '=') continue;
        i = line.find_first_not_of(" \t", i + 1);
        // Four characters are compared, so a trailing comment or carriage return does no harm,
        // while a quoted value begins with the quote and counts as off.
        on = i != std::string::npos && line.compare(i, 4, "true") == 0;
    }
    return on;
}

// The readiness test leaves no note behind.
bool toolchain_ready() {
    g_host.tc_repair_note.clear();
    activate_toolchain_path();
    return host_portable_cmake_ready();
}

}  // namespace

// The initialisers go by position. Two strings swapped here would still compile, so keep them in
// the order of PsxCodegenConfig.
extern const PsxCodegenConfig kCodegenConfig = {
    "Kestrelwatch",
    "KESTRELWATCHVANTRO_PROJECT_ROOT",
    "KESTRELWATCHVANTRO_BUILD_DIR",
    "KESTRELWATCHVANTRO_FORCE_SETUP",
    "psxvantro/psxvantro_cli.py",
    "game.toml",
    "game.toml",
    "generated/SLUS_000.01_dispatch.c",
    "build-release",
    "psx-runtime",
    "kestrelwatch_vantro",
    "Uses your legal disc with the local psxvantro SDK to generate BIOS + game C, then cmake --build. The product "
    "lives under build-release/; reopening this setup exe forwards there.",
    "Uses your legal disc with the local psxvantro SDK to generate BIOS + game C, then quits and rebuilds via a "
    "helper. Afterward, this setup exe forwards to build-release/ (bios, mods, settings).",
    "Uses your legal disc with the local psxvantro SDK to generate BIOS + game C. Rebuild into build-release/, then "
    "relaunch this setup exe (it forwards to the product build).",
    kRebuildCmakeExtra,
};

const char* const kDefaultCliScript = "psxvantro/psxvantro_cli.py";

// The limit leaves room for a terminator: the result must be shorter than cap. On failure *out
// keeps its value, and since the text is built in a local, out may be the same string as a or b.
bool join_path(std::string* out, size_t cap, const std::string& a, const std::string& b) {
    std::string r = a;
    if (!a.empty() && a.back() != '/' && a.back() != '\\') r += '/';
    r += b;
    if (r.empty() || r.size() >= cap) return false;
    *out = r;
    return true;
}

// Works on the text alone: "/a/b/" gives "/a", "/a" gives "/", and "a" gives ".". The second trim
// handles doubled separators, so "a//b" gives "a" and not "a/".
std::string dirname_copy(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    const size_t cut = p.find_last_of("/\\");
    if (cut == std::string::npos) return ".";
    p.resize(cut);
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    return p.empty() ? "/" : p;
}

// Every control character is escaped: a path may hold a newline or a tab,
// and the object must stay valid JSON.
std::string host_json_str(const char* text) { return json_quoted(text ? text : "", kJsonEveryControlAsU); }

HostState& host_state() { return g_host; }

// The build target and the product's name have no default to fall back on, unlike the other
// settings read here, so a record without them is refused.
bool host_usable(const PsxCodegenConfig* c) { return c && set_text(c->cmake_target) && set_text(c->exe_basename); }

// Drops everything found for the former record, the project root included; discovery has to run
// again afterwards.
void host_reset(const PsxCodegenConfig* c) {
    g_host = HostState();
    g_host.cfg = c;
}

// The environment's folder is tested as it stands, without a walk up. If it is no root the search
// goes on with the current folder and then the executable's, so a stale variable does not stop
// discovery.
bool discover_project_root() {
    if (!usable(g_host.cfg)) return false;
    if (const char* env = env_value(or_default(cfg().project_root_env, "PSXVANTRO_PROJECT_ROOT"));
        env && adopt_root(env))
        return true;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec && discover_from(cwd.string())) return true;
    return discover_from(plat_path_executable_dir());
}

// Needs a root from discover_project_root. A build folder from the environment is taken as given:
// it is neither joined to the root nor required to exist.
bool resolve_build_paths() {
    if (!usable(g_host.cfg) || g_host.project_root.empty()) return false;
    std::string dir;
    if (const char* env = env_value(or_default(cfg().build_dir_env, "PSXVANTRO_BUILD_DIR"))) {
        dir = env;
    } else {
        // The first folder that exists wins. When none does, the path below is only named, not
        // created.
        for (const char* name : {or_default(cfg().build_dir_name, "build"), "build-release", "build", "build-ci"}) {
            std::string cand;
            if (join_path(&cand, kPathCap, g_host.project_root, name) && is_dir(cand)) {
                dir = cand;
                break;
            }
        }
        if (dir.empty() &&
            !join_path(&dir, kPathCap, g_host.project_root, or_default(cfg().build_dir_name, "build-release")))
            return false;
    }
    if (dir.size() >= kPathCap) return false;
    std::string base = cfg().exe_basename, sidecar;
    // The build folder may hold the product's real name in a sidecar, here
    // psxvantro_exe_name-psx-runtime.txt. A missing or empty one leaves exe_basename in force.
    if (join_path(&sidecar, kPathCap, dir, std::string("psxvantro_exe_name-") + cfg().cmake_target + ".txt")) {
        std::string named = read_first_line(sidecar, 255);
        if (!named.empty()) base = named;
    }
    std::string exe;
    if (!join_path(&exe, kPathCap, dir, base)) return false;
    // Both paths are stored together at the very end, so a failure above leaves the former pair
    // intact.
    g_host.build_dir = dir;
    g_host.exe_path = exe;
    return true;
}

// One complete stem is enough to answer false. Complete means that the _full.c file exists and the
// _dispatch.c file mentions the backend's name, for example SCPH1001_psx_bios_backend; a dispatch
// file without that name does not count.
bool bios_backends_missing() {
    std::string gen;
    if (!join_path(&gen, kPathCap, g_host.project_root, "psxvantro/generated")) return true;
    std::string stems = kBiosStems;
    size_t at = 0;
    while (at <= stems.size()) {
        size_t bar = stems.find('|', at);
        if (bar == std::string::npos) bar = stems.size();
        const std::string stem = stems.substr(at, bar - at);
        at = bar + 1;
        if (stem.empty() || stem.size() > 511) continue;
        std::string full, dispatch;
        if (join_path(&full, kPathCap, gen, stem + "_full.c") && is_file(full) &&
            join_path(&dispatch, kPathCap, gen, stem + "_dispatch.c") &&
            file_has_line_with(dispatch, stem + "_psx_bios_backend"))
            return false;
    }
    return true;
}

std::string boot_serial_form(const std::string& serial) {
    // Four letters and five digits, however the title wrote them: "SLUS-90001", "slus_900.01".
    std::string letters, digits;
    for (char ch : serial) {
        // Letters count only until the first digit. A later one falls through to the last test and
        // refuses the text, so "SLUS-900A1" gives "".
        if (std::isalpha(static_cast<unsigned char>(ch)) && digits.empty()) letters += char(std::toupper(ch));
        else if (std::isdigit(static_cast<unsigned char>(ch))) digits += ch;
        else if (!std::strchr("-_. ", ch)) return {};
    }
    if (letters.size() != 4 || digits.size() != 5) return {};
    // SLUS and 90001 become "SLUS_900.01".
    return letters + "_" + digits.substr(0, 3) + "." + digits.substr(3);
}

// A serial of "SLUS-90001" gives "generated/SLUS_900.01_dispatch.c". A missing file, a missing or
// non-text serial and one boot_serial_form refuses all lead to the record's name.
std::string host_game_dispatch() {
    const std::string fallback = usable(g_host.cfg) ? or_default(cfg().game_dispatch, "") : "";
    std::string toml;
    if (g_host.project_root.empty() ||
        !join_path(&toml, kPathCap, g_host.project_root,
                   usable(g_host.cfg) ? or_default(cfg().game_config, "game.toml") : "game.toml") ||
        !is_file(toml))
        return fallback;
    std::string serial;
    try {
        const toml::value doc = PSXVantroV4::toml_parse_file(toml);
        if (doc.is_table() && doc.contains("game") && doc.at("game").is_table() && doc.at("game").contains("serial") &&
            doc.at("game").at("serial").is_string())
            serial = boot_serial_form(doc.at("game").at("serial").as_string());
    } catch (const std::exception&) {
        // A game.toml the generator cannot read either: the record's name is as good as any.
    }
    return serial.empty() ? fallback : "generated/" + serial + "_dispatch.c";
}

int psxvantro_codegen_host_sources_missing(const PsxCodegenConfig* c) {
    // Only a different record resets the state; repeated calls with the same one keep the root
    // already found and skip the search.
    if (g_host.cfg != c) host_reset(c);
    if (!usable(c)) return 0;
    // Without a root the answer is 0, the same as for complete sources. A caller that must tell
    // them apart looks at project_root, as setup_selfcheck does.
    if (g_host.project_root.empty() && !discover_project_root()) return 0;
    std::string p;
    if (!join_path(&p, kPathCap, g_host.project_root, host_game_dispatch()) || !is_file(p)) return 1;
    return bios_backends_missing() ? 1 : 0;
}

// Exit codes: 1 when there is no usable record or no root, 2 when sources are missing, 0
// otherwise. Each path prints one JSON object.
int setup_selfcheck(const PsxCodegenConfig* c) {
    if (!usable(c)) {
        std::printf("{\"error\": \"no codegen host config linked\"}\n");
        std::fflush(stdout);
        return 1;
    }
    // Has to come first, since it puts the record in force and finds the root that the steps below
    // use.
    const int missing = psxvantro_codegen_host_sources_missing(c);
    if (g_host.project_root.empty()) {
        std::printf("{\"error\": \"project root not found\"}\n");
        std::fflush(stdout);
        return 1;
    }
    const std::string dispatch_rel = host_game_dispatch();
    std::string dispatch;
    const bool dispatch_present =
        join_path(&dispatch, kPathCap, g_host.project_root, dispatch_rel) && is_file(dispatch);
    // Runs before the object is put together because it empties tc_repair_note, which the last
    // field prints.
    const bool ready = toolchain_ready();
    auto b = [](bool v) { return v ? "true" : "false"; };
    std::string o = "{\n";
    o += "  \"display_name\": " + host_json_str(or_default(c->display_name, "Game")) + ",\n";
    o += "  \"project_root\": " + host_json_str(g_host.project_root.c_str()) + ",\n";
    o += "  \"expected_bios_stem\": " + host_json_str("SCPH1001") + ",\n";
    o += "  \"expected_bios_id\": " + host_json_str("SCPH-1001") + ",\n";
    o += "  \"expected_bios_crc32\": " + host_json_str("0x37157331") + ",\n";
    o += "  \"game_dispatch\": " + host_json_str(dispatch_rel.c_str()) + ",\n";
    o += std::string("  \"game_dispatch_present\": ") + b(dispatch_present) + ",\n";
    o += std::string("  \"bios_backends_present\": ") + b(!bios_backends_missing()) + ",\n";
    o += std::string("  \"sources_missing\": ") + b(missing != 0) + ",\n";
    o += std::string("  \"overlay_cache_configured\": ") + b(overlay_cache_configured()) + ",\n";
    o += std::string("  \"toolchain_ready\": ") + b(ready) + ",\n";
    o += "  \"toolchain_note\": " + host_json_str(g_host.tc_repair_note.c_str()) + "\n}\n";
    std::fputs(o.c_str(), stdout);
    std::fflush(stdout);
    return missing ? 2 : 0;
}

}  // namespace cghost

extern "C" void psx_game_codegen_forward_if_built(int argc, char** argv) {
    if (psx_overlay_linked_module_count() > 0) return;  // the product itself: nothing to hand over to
    cghost::psxvantro_codegen_host_forward_if_built(argc, argv, &cghost::kCodegenConfig);
}

extern "C" void psx_game_codegen_relaunch_or_exit(const char* target, const char* disc) {
    cghost::psxvantro_codegen_host_relaunch_or_exit(target, disc);
}
