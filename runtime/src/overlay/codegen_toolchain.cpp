// Python discovery, the toolchain pack in force, its health check and its
// activation. A pack root is a folder with bin/cmake; a complete pack also
// has a C compiler and a linker in bin, optionally its own CPython under
// python/, and morvane-toolchain.json naming its version. Nothing here
// changes a file: the caches are kept by the maintenance code.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "overlay/codegen_host.h"
#include "platform/plat_file_stream.h"

namespace fs = std::filesystem;

namespace cghost {

namespace {

// Finds the folder of build tools that code generation runs with and decides whether it is fit to
// use. resolve_toolchain_bin walks the candidate sources in a fixed order, with rejected bin
// folders dropped on the way, and find_python and find_cmake build on its result. The shared state
// is host_state(): activate_toolchain_path records the bin folder in toolchain_bin, which
// find_cmake and host_portable_cmake_ready prefer to a fresh search. Activation also exports the
// pack through environment variables, so later searches meet the same pack. It runs no health
// check itself; host_portable_cmake_ready does that, after the version check.
constexpr const char* kCacheLeaf = "toolchains/cmake-clang-v1";
constexpr const char* kDefaultMinVersion = "1.0.14";

// Turns a failed join into an empty string. resolve_toolchain_bin_under tests for that before it
// uses the path, and shared_toolchain_latest_dir reports it as failure.
std::string in_dir(const std::string& dir, const std::string& name, size_t cap = 1400) {
    std::string p;
    return join_path(&p, cap, dir, name) ? p : std::string();
}

// The file test is needed beside access(), because X_OK also succeeds on a folder that may be
// searched.
bool is_executable_file(const std::string& p) { return is_file(p) && ::access(p.c_str(), X_OK) == 0; }

// A bin folder's compiler and linker, "" when the pack lacks one.
std::string pack_compiler(const std::string& bin) {
    for (const char* c : {"clang", "gcc", "cc"})
        if (is_executable_file(in_dir(bin, c))) return in_dir(bin, c);
    return {};
}
bool pack_has_linker(const std::string& bin) {
    for (const char* l : {"ld.lld", "lld", "ld"})
        if (is_executable_file(in_dir(bin, l))) return true;
    return false;
}

// Needs both a successful run and exit status 0, so a program that is present but cannot start on
// this machine fails here.
bool version_query_ok(const std::string& program) {
    int code = -1;
    return run_argv_wait({program, "--version"}, &code, "", true) && code == 0;
}

bool is_rejected(const std::string& bin) {
    for (const auto& r : host_state().tc_rejected)
        if (r.first == bin) return true;
    return false;
}

// Path entries compare equal whatever their trailing separators.
std::string path_key(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The data home of this user: $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string data_home() {
    const char* x = host_getenv("XDG_DATA_HOME");
    if (x && *x == '/') return x;
    const char* home = host_getenv("HOME");
    return home && *home == '/' ? std::string(home) + "/.local/share" : std::string();
}

}  // namespace

bool python_env_usable(const char* path) { return path && *path && is_file(path); }

// Tries the bin/ layout before the flat one, and python3 before python in each. *out is left
// untouched on failure; activate_toolchain_path relies on that when it later tests its string for
// empty.
bool python_exe_under_py_root(const std::string& folder, std::string* out) {
    if (!is_dir(folder)) return false;
    for (const char* name : {"bin/python3", "bin/python", "python3", "python"}) {
        const std::string p = in_dir(folder, name);
        if (is_executable_file(p)) {
            *out = p;
            return true;
        }
    }
    return false;
}

// The order is an explicit variable, then the interpreter of the resolved pack, then the system's.
// A total miss clears h.python, so no path from an earlier call survives.
bool find_python() {
    HostState& h = host_state();
    for (const char* var : {"MORVANE_PYTHON", "PYTHON"}) {
        const char* v = host_getenv(var);
        if (python_env_usable(v)) {
            h.python = v;
            return true;
        }
    }
    std::string bin, py;
    // The pack's interpreter lies beside bin, not in it: for /t/bin the folder searched is
    // /t/python.
    if (resolve_toolchain_bin(&bin) && python_exe_under_py_root(in_dir(dirname_copy(bin), "python"), &py)) {
        h.python = py;
        return true;
    }
    // The system's python3, always as its absolute path.
    const std::string sys = host_path_lookup("python3");
    if (!sys.empty()) {
        h.python = sys;
        return true;
    }
    h.python.clear();
    return false;
}

// The gate for every candidate of resolve_toolchain_bin. Since a rejected folder counts as having
// no cmake, the search simply moves on to the next source.
bool toolchain_bin_has_cmake(const std::string& bin) { return !is_rejected(bin) && is_file(in_dir(bin, "cmake")); }

// Accepts a pack root or a folder holding pack roots, one level down and no deeper. If pack-a and
// pack-b both qualify, pack-a wins; once the bin of pack-a is rejected, the same call yields
// pack-b.
bool resolve_toolchain_bin_under(const std::string& folder, std::string* out) {
    if (!is_dir(folder)) return false;
    const std::string direct = in_dir(folder, "bin");
    if (!direct.empty() && toolchain_bin_has_cmake(direct)) {
        *out = direct;
        return true;
    }
    std::vector<std::string> subs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string n = e.path().filename().string();
        if (n.empty() || n[0] == '.' || !e.is_directory(ec)) continue;
        subs.push_back(n);
    }
    // Listing order is arbitrary here; names in byte order stand in for it.
    std::sort(subs.begin(), subs.end());
    for (const auto& n : subs) {
        const std::string b = in_dir(in_dir(folder, n), "bin");
        if (!b.empty() && toolchain_bin_has_cmake(b)) {
            *out = b;
            return true;
        }
    }
    return false;
}

// Looks at the file alone and ignores the rejected list, unlike toolchain_bin_has_cmake. A folder
// that is itself a pack root is therefore still recognised by unwrap_toolchain_pack_root after its
// bin was rejected.
bool pack_root_has_cmake_direct(const std::string& folder) { return is_file(in_dir(folder, "bin/cmake")); }

// Strips one wrapping folder where there is one: given /dl with /dl/pack-1/bin/cmake below it,
// *root becomes /dl/pack-1.
bool unwrap_toolchain_pack_root(const std::string& folder, std::string* root) {
    if (pack_root_has_cmake_direct(folder)) {
        *root = folder;
        return true;
    }
    std::string bin;
    if (resolve_toolchain_bin_under(folder, &bin) && pack_root_has_cmake_direct(dirname_copy(bin))) {
        *root = dirname_copy(bin);
        return true;
    }
    return false;
}

// The order of the list is the search order of resolve_toolchain_bin, explicit settings first.
// With XDG_DATA_HOME=/x and HOME=/h, the /x bases come before those under /h/.local/share.
// data_home() yields one of these two homes again, so the same base is added twice; the final pass
// keeps its first place.
std::vector<std::string> collect_toolchain_cache_bases() {
    std::vector<std::string> list;
    auto add = [&](const std::string& p) {
        if (!p.empty() && p.size() <= 1399 && list.size() < 12) list.push_back(p);
    };
    if (const char* c = host_getenv("MORVANE_TOOLCHAIN_CACHE"); c && *c) add(c);
    if (const char* d = host_getenv("MORVANE_DATA_HOME"); d && *d) add(in_dir(d, kCacheLeaf));
    const std::string local = data_home();
    if (!local.empty()) {
        add(in_dir(local, std::string("morvane/") + kCacheLeaf));
        add(in_dir(local, std::string("psxvantro/") + kCacheLeaf));
    }
    if (const char* x = host_getenv("XDG_DATA_HOME"); x && *x == '/') {
        add(in_dir(x, std::string("morvane/") + kCacheLeaf));
        add(in_dir(x, std::string("psxvantro/") + kCacheLeaf));
    }
    if (const char* home = host_getenv("HOME"); home && *home == '/') {
        add(in_dir(home, std::string(".local/share/morvane/") + kCacheLeaf));
        add(in_dir(home, std::string(".local/share/psxvantro/") + kCacheLeaf));
    }
    std::vector<std::string> out;
    for (const auto& p : list)
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    return out;
}

std::string shared_toolchain_cache() {
    const auto bases = collect_toolchain_cache_bases();
    for (const auto& b : bases)
        if (b.find("morvane") != std::string::npos) return b;
    return bases.empty() ? std::string() : bases[0];
}

// Builds the path without looking at the disk, so true does not mean that the folder exists.
bool shared_toolchain_latest_dir(std::string* out) {
    const std::string c = shared_toolchain_cache();
    if (c.empty()) return false;
    *out = in_dir(c, "latest");
    return !out->empty();
}

// First match wins: the command-line folder, the environment variables, the folder stamped in the
// project, the project's own toolchain folder, then the caches. A source that is set but holds no
// usable pack is passed over and does not end the search.
bool resolve_toolchain_bin(std::string* out) {
    HostState& h = host_state();
    if (!h.cli_toolchain_bin.empty() && is_dir(h.cli_toolchain_bin) && toolchain_bin_has_cmake(h.cli_toolchain_bin)) {
        *out = h.cli_toolchain_bin;
        return true;
    }
    for (const char* var : {"MORVANE_TOOLCHAIN_DIR", "PSXVANTRO_TOOLCHAIN_DIR", "TOOLCHAIN_DIR"}) {
        const char* v = host_getenv(var);
        if (v && *v && resolve_toolchain_bin_under(v, out)) return true;
    }
    if (!h.project_root.empty()) {
        const std::string stamped = read_first_line(in_dir(h.project_root, "toolchain/.psxvantro-bin"), 1399);
        if (!stamped.empty() && is_dir(stamped) && toolchain_bin_has_cmake(stamped)) {
            *out = stamped;
            return true;
        }
        if (resolve_toolchain_bin_under(in_dir(h.project_root, "toolchain"), out)) return true;
    }
    // Each base is exhausted before the next one is tried. The empty name stands for the base
    // itself, so packs unpacked under other names are still found after "latest" and "offline".
    for (const auto& base : collect_toolchain_cache_bases())
        for (const char* sub : {"latest", "offline", ""})
            if (resolve_toolchain_bin_under(*sub ? in_dir(base, sub) : base, out)) return true;
    return false;
}

// Runs from the cheapest test to the dearest, ending with a real compile and link, which --version
// alone cannot vouch for. tc_check_step names the failed step and is empty after success. It is
// set before the first test because that early return sets nothing itself.
bool toolchain_bin_is_healthy(const std::string& bin) {
    HostState& h = host_state();
    h.tc_check_step = "cmake does not run";
    const std::string cmake = in_dir(bin, "cmake");
    if (!is_file(cmake) || !version_query_ok(cmake)) return false;
    h.tc_check_step.clear();
    const std::string cc = pack_compiler(bin);
    if (cc.empty() || !pack_has_linker(bin)) {
        h.tc_check_step = "clang or the linker is missing from the pack";
        return false;
    }
    if (!version_query_ok(cc)) {
        h.tc_check_step = "clang does not run";
        return false;
    }
    // A private folder of this process: a shared, predictable temporary name could be raced.
    std::string tmpl = host_temp_dir() + "psxvantro-tc-probe-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const bool made = !host_temp_dir().empty() && ::mkdtemp(buf.data());
    const std::string dir = made ? buf.data() : "";
    const std::string src = dir + "/probe.c", exe = dir + "/probe";
    bool written = false;
    if (made) {
        std::ofstream f(src, std::ios::binary);
        f << "int main(void){return 0;}\n";
        f.close();
        // Read after close(), because buffered bytes may reach the disk only then and a full disk
        // would show up there.
        written = bool(f);
    }
    if (!written) {
        if (made) rmtree_path(dir);
        h.tc_check_step = "a test file could not be written to the temporary folder";
        return false;
    }
    const char* old = host_getenv("PATH");
    const std::string old_path = old ? old : "";
    // The pack's bin goes first for this one run, so that helpers which the compiler looks up by
    // name come from the pack. The old value is put back before the result is examined, so a
    // failed compile restores it too.
    host_setenv("PATH", bin + (old_path.empty() ? "" : ":" + old_path));
    int code = -1;
    const bool ran = run_argv_wait({cc, src, "-o", exe}, &code, "", true);
    host_setenv("PATH", old_path);
    rmtree_path(dir);
    if (!ran || code != 0) {
        h.tc_check_step = "a one-line test program did not compile and link";
        return false;
    }
    return true;
}

// A plain text scan, not a JSON parser: it takes the first quoted string after the first "version"
// key within the first 4095 bytes. The 9 is the length of the key with its quotes. In {"version":
// "1.0.14"} the key is at 1, the value's quotes are at 12 and 19, and the 6 characters between
// them are returned. A missing file gives empty text and so false.
bool read_pack_version(const std::string& root, std::string* out) {
    std::ifstream in = plat_file_ifstream(in_dir(root, "morvane-toolchain.json"), std::ios::binary);
    std::string text(4095, '\0');
    in.read(text.data(), 4095);
    text.resize(size_t(in.gcount()));
    const size_t key = text.find("\"version\"");
    if (key == std::string::npos) return false;
    const size_t open = text.find('"', key + 9);
    if (open == std::string::npos) return false;
    const size_t close = text.find('"', open + 1);
    if (close == std::string::npos || close == open + 1) return false;
    *out = text.substr(open + 1, close - open - 1);
    return true;
}

// Compares number by number, so 1.0.9 is below 1.0.14 because 9 < 14. One leading v before a digit
// is ignored. Comparison stops at the first thing that is not a number: 1.0.14-rc1 equals 1.0.14.
// When one side runs out first it is the lower one, so 1.2 is below 1.2.0.
int compare_versions(const std::string& a, const std::string& b) {
    auto start = [](const std::string& s) -> size_t {
        return s.size() > 1 && (s[0] == 'v' || s[0] == 'V') && std::isdigit((unsigned char)s[1]) ? 1 : 0;
    };
    size_t i = start(a), j = start(b);
    auto more = [](const std::string& s, size_t at) { return at < s.size() && std::isdigit((unsigned char)s[at]); };
    for (;;) {
        const bool ha = more(a, i), hb = more(b, j);
        if (!ha || !hb) return ha == hb ? 0 : (ha ? 1 : -1);
        unsigned long long x = 0, y = 0;
        while (more(a, i)) x = x * 10 + unsigned(a[i++] - '0');
        while (more(b, j)) y = y * 10 + unsigned(b[j++] - '0');
        if (x != y) return x < y ? -1 : 1;
        if (i < a.size() && a[i] == '.') ++i;
        if (j < b.size() && b[j] == '.') ++j;
    }
}

// A minimum of 0, off or none passes even a pack without a version file. Otherwise an unreadable
// version fails. Against the default of 1.0.14, a 1.0.9 pack fails while 1.0.14 and 1.1 pass.
bool pack_meets_min_version(const std::string& root) {
    const char* env = host_getenv("MORVANE_TOOLCHAIN_MIN_VERSION");
    const std::string min = env && *env ? env : kDefaultMinVersion;
    if (min == "0" || !strcasecmp(min.c_str(), "off") || !strcasecmp(min.c_str(), "none")) return true;
    std::string v;
    if (!read_pack_version(root, &v) || v.size() > 63) return false;
    return compare_versions(v, min) >= 0;
}

bool find_cmake() {
    HostState& h = host_state();
    if (const char* c = host_getenv("CMAKE"); c && is_file(c)) {
        h.cmake = c;
        return true;
    }
    std::string bin;
    // An activated folder short-circuits the search and leaves bin empty, which is why the next
    // line chooses between the two.
    if ((!h.toolchain_bin.empty() || resolve_toolchain_bin(&bin))) {
        const std::string p = in_dir(h.toolchain_bin.empty() ? bin : h.toolchain_bin, "cmake");
        if (is_file(p)) {
            h.cmake = p;
            return true;
        }
    }
    // Found only on PATH: kept as the bare name, which readiness does not accept.
    if (!host_path_lookup("cmake").empty()) {
        h.cmake = "cmake";
        return true;
    }
    h.cmake.clear();
    return false;
}

// A cmake given through CMAKE is not enough: a pack must still resolve, meet the minimum version
// and pass the health check. The health check compiles a program, so it comes last.
bool host_portable_cmake_ready() {
    HostState& h = host_state();
    if (!find_cmake() || h.cmake.find('/') == std::string::npos || !is_file(h.cmake) || !version_query_ok(h.cmake))
        return false;
    std::string bin = h.toolchain_bin;
    if (bin.empty() && !resolve_toolchain_bin(&bin)) return false;
    return pack_meets_min_version(dirname_copy(bin)) && toolchain_bin_is_healthy(bin);
}

// Puts the pack's Python folder and bin ahead of the old PATH and removes their earlier entries.
// With /t/bin, /t/python/bin and PATH=/usr/bin:/t/bin, the result is
// /t/python/bin:/t/bin:/usr/bin. A second call builds the same string and leaves PATH alone. If
// nothing resolves, toolchain_bin stays empty and the environment is untouched.
void activate_toolchain_path() {
    HostState& h = host_state();
    h.toolchain_bin.clear();
    std::string bin;
    if (!resolve_toolchain_bin(&bin)) return;
    h.toolchain_bin = bin;
    const std::string root = dirname_copy(bin);
    std::string py, py_dir;
    if (python_exe_under_py_root(in_dir(root, "python"), &py)) py_dir = dirname_copy(py);
    const char* old = host_getenv("PATH");
    const std::string old_path = old ? old : "";
    std::vector<std::string> parts;
    if (!py_dir.empty()) parts.push_back(py_dir);
    if (path_key(bin) != path_key(py_dir)) parts.push_back(bin);
    size_t at = 0;
    // The <= lets an empty entry after a trailing colon through, so it is kept; an entirely empty
    // PATH adds no entry.
    while (!old_path.empty() && at <= old_path.size()) {
        const size_t end = std::min(old_path.find(':', at), old_path.size());
        const std::string e = old_path.substr(at, end - at);
        at = end + 1;
        // Without the py_dir test, a pack that has no Python would match, and so drop, the empty
        // entries of PATH.
        if (path_key(e) == path_key(bin) || (!py_dir.empty() && path_key(e) == path_key(py_dir))) continue;
        parts.push_back(e);
    }
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) joined += (i ? ":" : "") + parts[i];
    if (joined != old_path) host_setenv("PATH", joined);
    if (!py.empty()) host_setenv("MORVANE_PYTHON", py);
    // Pins the choice: resolve_toolchain_bin reads this variable before the project and cache
    // folders, so later searches reach this pack first unless a command-line folder applies.
    host_setenv("MORVANE_TOOLCHAIN_DIR", root);
    host_setenv("ZLIB_ROOT", root);
    const char* prefix = host_getenv("CMAKE_PREFIX_PATH");
    const std::string old_prefix = prefix ? prefix : "";
    if (old_prefix.find(root) == std::string::npos)
        host_setenv("CMAKE_PREFIX_PATH", old_prefix.empty() ? root : root + ":" + old_prefix);
}

// The pointer refers to the string inside the host state, so it must not be kept across a change
// of tc_repair_note. Null means there is no note.
const char* host_toolchain_repair_note() {
    const std::string& n = host_state().tc_repair_note;
    return n.empty() ? nullptr : n.c_str();
}

}  // namespace cghost
