// Keeping the shared toolchain caches consistent: "latest" as a symbolic
// link to the current pack, a project's "toolchain" link and stamp, old packs
// moved aside before they are replaced and put back when an install was
// interrupted, pruning, and packs rejected by the health check. Several
// processes may work on one cache; a set-aside name carries its owner's
// process id, and a live owner's folders are never touched.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/log.h"
#include "overlay/codegen_host.h"

namespace fs = std::filesystem;

namespace cghost {

namespace {

// Gives an empty string when the join fails, for example past the 1400 limit. exists_entry and
// is_link answer false for an empty path, so such a path reads as not there.
std::string in_dir(const std::string& dir, const std::string& name) {
    std::string p;
    return join_path(&p, 1400, dir, name) ? p : std::string();
}

// Looks at the entry itself and does not follow a link. A link that points at nothing therefore
// counts as existing, which matters because its name is still taken.
bool exists_entry(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(fs::symlink_status(p, ec));
}

bool is_link(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_symlink(fs::symlink_status(p, ec));
}

// Asks only whether a pack root can be found from folder; the root itself is thrown away.
bool holds_pack(const std::string& folder) {
    std::string root;
    return is_dir(folder) && unwrap_toolchain_pack_root(folder, &root);
}

// Slashes at the end are dropped first, so /a/b/ gives b. For / alone the result is empty.
std::string base_name(const std::string& p) {
    std::string s = p;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    const size_t cut = s.find_last_of('/');
    return cut == std::string::npos ? s : s.substr(cut + 1);
}

// A symbolic link made under a temporary name and renamed over the target,
// so the name never points at nothing in between.
bool make_link(const std::string& link, const std::string& target) {
    // The temporary name lies beside the link because a rename works only within one file system.
    // The process id keeps two processes apart: for process 42, /c/latest is prepared as
    // /c/.link-42-latest.
    const std::string tmp = dirname_copy(link) + "/.link-" + std::to_string(::getpid()) + "-" + base_name(link);
    std::error_code ec;
    // A leftover of the same name would make the creation of the link fail.
    fs::remove(tmp, ec);
    fs::create_directory_symlink(target, tmp, ec);
    if (ec) return false;
    // A rename replaces an existing link but not a real folder, so a caller that wants a real
    // folder replaced must move it away first.
    fs::rename(tmp, link, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    // A link that does not lead to a folder counts as a failure, but it stays in place; clearing
    // it is up to the caller.
    return is_dir(link);
}

// Merges into an existing folder: files of the same name are overwritten and others stay. Callers
// that need an exact copy must clear the destination first. A failed copy can leave part of the
// tree behind.
bool copy_tree(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

}  // namespace

// set_dir_aside, restore_dir_aside, rmtree_path and remove_pointer_only do not ask this
// themselves, so code that calls them on a cache or project must ask first.
bool toolchain_readonly() { return host_env_on("PSXVANTRO_TOOLCHAIN_READONLY"); }

void readonly_log(const char* action, const std::string& path) {
    PSX_W(CODEGEN, "toolchain read-only (PSXVANTRO_TOOLCHAIN_READONLY): not done: %s%s%s\n", action,
          path.empty() ? "" : ": ", path.c_str());
}

// Frees a name in one step by renaming the folder within its parent. For process 42, v1 becomes
// .old-42-v1, then .old-42.1-v1 and so on up to .99 if names are taken. aside_entry_fate parses
// this form, so both must change together. On failure *aside is untouched and the error number is
// in tc_aside_error.
bool set_dir_aside(const std::string& folder, std::string* aside) {
    const std::string parent = dirname_copy(folder), name = base_name(folder);
    const std::string pid = std::to_string(::getpid());
    std::string cand = in_dir(parent, ".old-" + pid + "-" + name);
    for (int n = 1; exists_entry(cand) && n <= 99; ++n)
        cand = in_dir(parent, ".old-" + pid + "." + std::to_string(n) + "-" + name);
    // Tested again because the loop can also end with the last candidate taken. A path too long to
    // form is reported as EEXIST as well.
    if (cand.empty() || exists_entry(cand)) {
        host_state().tc_aside_error = EEXIST;
        return false;
    }
    if (::rename(folder.c_str(), cand.c_str()) != 0) {
        // errno is saved at once, before another call can change it.
        host_state().tc_aside_error = errno;
        return false;
    }
    *aside = cand;
    return true;
}

// Refuses when the former name is in use, because a rename could replace an empty folder there.
// Whoever wants the old folder back must clear the name first.
bool restore_dir_aside(const std::string& aside, const std::string& former) {
    if (aside.empty() || exists_entry(former)) return false;
    return ::rename(aside.c_str(), former.c_str()) == 0;
}

// remove_all removes a link as a link and never follows it.
void rmtree_path(const std::string& path) {
    std::error_code ec;
    if (exists_entry(path)) fs::remove_all(path, ec);
}

// Does nothing to a real folder, so a wrong path cannot delete a pack. unlink removes the link and
// leaves its target alone.
bool remove_pointer_only(const std::string& path) {
    if (!is_link(path)) return false;
    return ::unlink(path.c_str()) == 0;
}

// Leaves link alone if it already holds a pack, even a different one from target; this call does
// not move a working link to another pack.
bool junction_dir(const std::string& link, const std::string& target) {
    if (!is_dir(target)) return false;
    if (exists_entry(link)) {
        if (holds_pack(link)) return true;
        if (toolchain_readonly()) {
            readonly_log("replace a toolchain folder by a link", link);
            return false;
        }
        if (is_link(link)) {
            remove_pointer_only(link);
        } else {
            std::string aside;
            // Renaming before deleting means that a refused rename leaves the folder whole, and
            // the name is free before the slow deletion starts.
            if (!set_dir_aside(link, &aside)) return false;
            rmtree_path(aside);
        }
    } else if (toolchain_readonly()) {
        readonly_log("make a toolchain link", link);
        return false;
    }
    mkdir_p(dirname_copy(link));
    return make_link(link, target);
}

// Returns 0 for an entry to leave alone, 1 if its former name is free and it may be put back, and
// 2 if that name is taken again and the entry is a leftover. In /c, .old-42.1-v1 is read as
// process 42, counter 1, former path /c/v1. Names that do not fit the pattern give 0.
int aside_entry_fate(const std::string& base, const std::string& name, std::string* former) {
    if (name.compare(0, 5, ".old-") != 0) return 0;
    size_t i = 5;
    unsigned long long pid = 0;
    const size_t digits = i;
    while (i < name.size() && std::isdigit((unsigned char)name[i])) pid = pid * 10 + unsigned(name[i++] - '0');
    // kill with process id 0 addresses a whole process group, and a value above 0x7fffffff does
    // not fit a 32-bit pid_t, so neither can name an owner.
    if (i == digits || pid == 0 || pid > 0x7fffffff) return 0;
    if (i < name.size() && name[i] == '.') {
        // The counter only made the name unique and is skipped; a dot without digits after it is
        // not a name set_dir_aside makes.
        const size_t at = ++i;
        while (i < name.size() && std::isdigit((unsigned char)name[i])) ++i;
        if (i == at) return 0;
    }
    if (i >= name.size() || name[i] != '-' || i + 1 >= name.size()) return 0;
    // Another live process's set-aside folder is its own business.
    if (pid_t(pid) != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM)) return 0;
    *former = in_dir(base, name.substr(i + 1));
    if (former->empty()) return 0;
    return exists_entry(*former) ? 2 : 1;
}

void toolchain_put_back_set_aside() {
    for (const auto& base : collect_toolchain_cache_bases()) {
        if (!is_dir(base)) continue;
        // Names are collected before anything is renamed, because changes to a folder during its
        // iteration may or may not show up in the iterator.
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(base, ec)) {
            const std::string n = e.path().filename().string();
            if (n.compare(0, 5, ".old-") == 0) names.push_back(n);
        }
        // Sorting makes the choice independent of the folder's own order. At most 16 entries per
        // cache are handled in one call.
        std::sort(names.begin(), names.end());
        if (names.size() > 16) names.resize(16);
        for (const auto& n : names) {
            std::string former;
            const std::string aside = in_dir(base, n);
            // The entry must also hold cmake directly, so a half-deleted pack is not put back. If
            // two entries share a former name, the first usable one in sorted order gets it; the
            // next one then has fate 2 and stays.
            if (aside_entry_fate(base, n, &former) != 1 || !pack_root_has_cmake_direct(aside)) continue;
            if (toolchain_readonly()) {
                readonly_log("put back a pack an interrupted install left set aside", former);
                continue;
            }
            if (restore_dir_aside(aside, former))
                std::fprintf(
                    stderr,
                    "psxvantro-codegen: an install was interrupted; the toolchain pack it had set aside is put "
                    "back: %s\n",
                    former.c_str());
        }
    }
}

bool set_toolchain_latest_pointer(const std::string& cache, const std::string& pack) {
    std::string root;
    if (!unwrap_toolchain_pack_root(pack, &root)) return false;
    const std::string latest = in_dir(cache, "latest");
    if (latest.empty()) return false;
    // When latest is itself the real folder holding this pack, a link would point at its own name,
    // so there is nothing to do.
    if (!is_link(latest) && pack_root_has_cmake_direct(latest) && latest == root) return true;
    if (toolchain_readonly()) {
        readonly_log("move the latest pointer", latest);
        return false;
    }
    // A link is replaced by the rename itself; a real folder is moved aside first.
    std::string aside;
    if (exists_entry(latest) && !is_link(latest) && !set_dir_aside(latest, &aside)) return false;
    bool ok = make_link(latest, root);
    // Without a link, latest becomes a full copy of the pack. Whatever stands there is removed
    // first so that old and new files do not mix, and the copy counts only if cmake is found in
    // it.
    if (!ok) {
        rmtree_path(latest);
        ok = copy_tree(root, latest) && pack_root_has_cmake_direct(latest);
    }
    if (ok) {
        // The former folder is deleted only once the new latest is in place; until then it can
        // still be put back.
        if (!aside.empty()) rmtree_path(aside);
        return true;
    }
    if (!aside.empty()) {
        // A failed link or partial copy may still hold the name, and restore_dir_aside refuses a
        // name in use, so it is cleared first.
        if (is_link(latest)) remove_pointer_only(latest);
        else if (exists_entry(latest) && !pack_root_has_cmake_direct(latest)) rmtree_path(latest);
        restore_dir_aside(aside, latest);
    }
    return false;
}

// Records the bin folder in a one-line file in the project's toolchain folder. Where that folder
// is a link to a pack, the file is written through the link, into the pack itself.
bool write_project_toolchain_stamp(const std::string& bin) {
    const std::string& root = host_state().project_root;
    if (root.empty()) return false;
    if (toolchain_readonly()) {
        readonly_log("write the project's toolchain stamp", root);
        return false;
    }
    const std::string dir = in_dir(root, "toolchain");
    return mkdir_p(dir) && write_line_file(in_dir(dir, ".psxvantro-bin"), bin);
}

void clear_project_toolchain_stamp() {
    const std::string& root = host_state().project_root;
    if (root.empty()) return;
    const std::string stamp = in_dir(root, "toolchain/.psxvantro-bin");
    if (!is_file(stamp)) return;
    // Asked only after the stamp was found, so a read-only start logs a refusal only when there
    // was something to remove.
    if (toolchain_readonly()) {
        readonly_log("remove the project's toolchain stamp", stamp);
        return;
    }
    std::error_code ec;
    fs::remove(stamp, ec);
}

bool link_or_stamp_project_toolchain(const std::string& pack) {
    std::string root;
    if (!unwrap_toolchain_pack_root(pack, &root)) return false;
    const std::string& project = host_state().project_root;
    if (toolchain_readonly()) {
        readonly_log("link the pack into the project", project);
        return false;
    }
    if (project.empty()) return false;
    const std::string link = in_dir(project, "toolchain");
    // The result of the link is not used. If none could be made, the stamp below still records the
    // pack's bin folder, and the stamp alone decides the return value.
    if (!holds_pack(link)) junction_dir(link, root);
    return write_project_toolchain_stamp(in_dir(root, "bin"));
}

// Takes the reason from tc_check_step, so it must be called right after the failed check, before
// another check can change that text. The pack stays on disk; only the state stops using it.
void reject_toolchain_bin(const std::string& bin) {
    HostState& h = host_state();
    bool listed = false;
    // Each bin folder is listed once with its first reason, and the list stops at eight.
    for (const auto& r : h.tc_rejected) listed = listed || r.first == bin;
    if (!listed && h.tc_rejected.size() < 8) h.tc_rejected.emplace_back(bin, h.tc_check_step);
    clear_project_toolchain_stamp();
    h.toolchain_bin.clear();
    h.cli_toolchain_bin.clear();
    h.cmake.clear();
    h.tc_repair_note = "The portable toolchain did not pass its check: " + h.tc_check_step +
        ". It was not removed. Download the latest pack to replace it.";
    if (h.tc_repair_note.size() > 319) h.tc_repair_note.resize(319);
}

// Puts the pack in force first and tests it afterwards, so on false the environment variables and
// the stamp already name it. A caller that gets false has to choose another pack or report the
// failure.
bool activate_installed_pack_root(const std::string& folder) {
    std::string root;
    if (!unwrap_toolchain_pack_root(folder, &root)) return false;
    HostState& h = host_state();
    const std::string bin = in_dir(root, "bin");
    h.cli_toolchain_bin = bin;
    host_setenv("MORVANE_TOOLCHAIN_DIR", root);
    host_setenv("PSXVANTRO_TOOLCHAIN_DIR", root);
    write_project_toolchain_stamp(bin);
    activate_toolchain_path();
    int code = -1;
    // A cmake without a slash is a bare name to be looked up in PATH, which proves nothing about
    // this pack. code starts at -1, so a run that sets no exit code does not count as success.
    if (!find_cmake() || h.cmake.find('/') == std::string::npos ||
        !run_argv_wait({h.cmake, "--version"}, &code, "", true) || code != 0)
        return false;
    return toolchain_bin_is_healthy(bin);
}

// XDG_DATA_HOME counts only as an absolute path, otherwise HOME is used: /home/u gives
// /home/u/.local/share. With neither, nothing happens.
void migrate_legacy_psxvantro_toolchain() {
    const char* x = host_getenv("XDG_DATA_HOME");
    const char* home = host_getenv("HOME");
    const std::string data = x && *x == '/' ? std::string(x)
        : home && *home == '/'              ? std::string(home) + "/.local/share"
                                            : "";
    if (data.empty()) return;
    const std::string legacy = in_dir(data, "psxvantro/toolchains/cmake-clang-v1/latest");
    std::string latest;
    // Acts only when the legacy cache holds a pack and the current one does not, so later calls
    // end here. The comparison of the two paths prevents a link to itself.
    if (!holds_pack(legacy) || !shared_toolchain_latest_dir(&latest) || latest == legacy || holds_pack(latest)) return;
    if (toolchain_readonly()) {
        readonly_log("promote the legacy toolchain cache", latest);
        return;
    }
    mkdir_p(dirname_copy(latest));
    // The pack is linked, not moved, so the legacy folder must stay for the link to work. A copy
    // is made only if the link fails.
    if (!make_link(latest, legacy)) copy_tree(legacy, latest);
}

// Interrupted installs are put back first, so a latest link whose pack was only set aside can work
// again before it is judged. A pack that fails its check is recorded and kept; only links that
// lead nowhere are removed.
void heal_broken_toolchain_pointers() {
    toolchain_put_back_set_aside();
    HostState& h = host_state();
    bool broken = false;
    std::string step;
    for (const auto& base : collect_toolchain_cache_bases()) {
        const std::string latest = in_dir(base, "latest");
        if (!exists_entry(latest)) continue;
        std::string root;
        if (is_dir(latest) && unwrap_toolchain_pack_root(latest, &root)) {
            const std::string bin = in_dir(root, "bin");
            std::string recorded;
            bool rejected = false;
            for (const auto& r : h.tc_rejected)
                if (r.first == bin) rejected = true, recorded = r.second;
            // A pack already rejected is not checked again but still counts as broken, with the
            // reason recorded then.
            if (!rejected && !toolchain_bin_is_healthy(bin)) {
                reject_toolchain_bin(bin);
                rejected = true;
            }
            if (rejected) {
                broken = true;
                step = recorded.empty() ? h.tc_check_step : recorded;
            }
        } else if (is_link(latest)) {
            if (toolchain_readonly()) readonly_log("remove a latest pointer that points at nothing", latest);
            else remove_pointer_only(latest);
        }
    }
    if (!broken) return;
    // reject_toolchain_bin has done the same for a pack that failed just now. It was not called
    // for one rejected earlier, so the state is cleared here for both cases.
    clear_project_toolchain_stamp();
    h.toolchain_bin.clear();
    h.cli_toolchain_bin.clear();
    h.cmake.clear();
    h.tc_repair_note = "The portable toolchain did not pass its check: " + step +
        ". It was not removed. Download the latest pack to replace it.";
    if (h.tc_repair_note.size() > 319) h.tc_repair_note.resize(319);
}

// The character after the prefix must be a slash: /c/v1/bin is under /c/v1, but /c/v10 is not.
// Equal paths count as under, and the last test covers / itself as dir.
bool path_is_under_dir(const std::string& path, const std::string& dir) {
    const std::string p = full_path(path), d = full_path(dir);
    if (d.empty() || p.compare(0, d.size(), d) != 0) return false;
    return p.size() == d.size() || p[d.size()] == '/' || d.back() == '/';
}

void prune_old_toolchain_tags(const std::string& keep) {
    const std::string cache = shared_toolchain_cache();
    // If keep is not inside this cache, no entry would match it and every pack would go, so
    // nothing is pruned.
    if (!is_dir(cache) || !path_is_under_dir(keep, cache)) return;
    if (toolchain_readonly()) {
        readonly_log("prune older toolchain installs", cache);
        return;
    }
    // A pack left aside by an interrupted install gets its name back first and is then judged like
    // the others.
    toolchain_put_back_set_aside();
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cache, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        const std::string p = in_dir(cache, n);
        std::string former;
        if (n.compare(0, 5, ".old-") == 0) {
            // Only a leftover whose name is taken again, and whose owner is this process or gone,
            // is deleted; the rest stay.
            if (aside_entry_fate(cache, n, &former) == 2) rmtree_path(p);
            continue;
        }
        // Names with a leading dot include the staging folder and unfinished links, which another
        // process may be using.
        if (n.empty() || n[0] == '.' || n == "latest") continue;
        // Tested both ways, because an entry may contain keep or be a part of it.
        if (path_is_under_dir(keep, p) || path_is_under_dir(p, keep)) continue;
        if (is_link(p)) {
            remove_pointer_only(p);
            continue;
        }
        std::string aside;
        if (!set_dir_aside(p, &aside)) {
            PSX_I(CODEGEN, "older toolchain is in use by another program; kept: %s\n", p.c_str());
            continue;
        }
        rmtree_path(aside);
    }
}

}  // namespace cghost
