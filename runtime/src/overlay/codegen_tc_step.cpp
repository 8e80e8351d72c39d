// The launcher's toolchain step: is a usable pack in force, ensure one
// (repair, or install from a zip the player picked), the update check and the
// download. This build has no release feed, so nothing is downloaded. A pack
// archive is read into memory once, its SHA-256 must match a digest the
// project pins, and only those same bytes are unpacked: nothing from an
// unchecked archive is written or run.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "mods/package/mod_zip.h"
#include "overlay/codegen_host.h"
#include "psx_digest.h"
#include "platform/plat_file_read.h"
#include "platform/plat_file_stream.h"
#include "vantro_atomic_file.h"

namespace fs = std::filesystem;

namespace cghost {

namespace {

constexpr const char* kPackZip = "cmake-clang-v1-linux-x64.zip";
constexpr const char* kPinFile = "toolchain-pack.sha256";
// 2 shifted left by 30 is 2147483648 bytes, or 2 GiB. The cast comes first because the result does
// not fit a 32-bit int.
constexpr uint64_t kMaxPackArchive = uint64_t(2) << 30;

std::string in_dir(const std::string& dir, const std::string& name) {
    std::string p;
    return join_path(&p, 1400, dir, name) ? p : std::string();
}

void report(CodegenProgressFn progress, void* user, float at, const char* text) {
    if (progress) progress(user, at, text);
}

// Returns the failure value 0, so a caller can store the text and leave in one statement.
int fail(char* err, int err_size, const std::string& text) {
    copy_out(err, err_size, text);
    return 0;
}

bool ready_now() { return host_portable_cmake_ready(); }

// The hint is dropped only when the variable is 0, off or none in any letter case. An unset
// variable still gives the hint.
std::string min_version_note() {
    const char* env = host_getenv("MORVANE_TOOLCHAIN_MIN_VERSION");
    const std::string v = env ? env : "";
    const bool none = v == "0" || !strcasecmp(v.c_str(), "off") || !strcasecmp(v.c_str(), "none");
    return none ? "" : " (or is below MORVANE_TOOLCHAIN_MIN_VERSION)";
}

// Writes two digits per byte, high half first: 0xA5 becomes a5. The digits must be lower case,
// because the comparison with the pins is exact and those are lowered too.
std::string hex(const uint8_t* d, size_t n) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += k[d[i] >> 4], s += k[d[i] & 15];
    return s;
}

// Unpacks the checked archive bytes into dest; symbolic links and special
// files are refused, and names were checked against escaping by the reader.
bool unpack(const std::vector<uint8_t>& archive, const std::string& dest, std::string* why) {
    std::vector<PSXVantroV4::ZipEntry> entries;
    PSXVantroV4::ZipNameRules rules;
    // A link in the archive could send a later entry's bytes to a place outside dest.
    rules.refuse_links = true;
    if (!PSXVantroV4::zip_read_entries(archive, entries, rules, why)) return false;
    for (const auto& e : entries) {
        // The upper 16 bits hold the Unix mode. 0x81ED0000 gives 0100755, a regular file with
        // execute bits, which ends up as 0755. A type of 0 means that none was recorded and passes
        // as a plain file.
        const uint32_t mode = e.external_attr >> 16;
        const uint32_t type = mode & S_IFMT;
        const std::string path = dest + "/" + e.name;
        std::error_code ec;
        if (e.directory) {
            // An error is not reported here; if the folder is missing, storing a file in it fails
            // later.
            fs::create_directories(path, ec);
            continue;
        }
        if (type != 0 && type != S_IFREG) {
            *why = "entry is not a plain file: " + e.name;
            return false;
        }
        std::vector<uint8_t> bytes;
        if (!PSXVantroV4::zip_entry_bytes(archive, e, bytes, why)) return false;
        // An archive need not list folders before their files, or at all, so the parent is made
        // for each file.
        fs::create_directories(fs::path(path).parent_path(), ec);
        if (!vantro_atomic_file_store(path.c_str(), bytes.data(), bytes.size())) {
            *why = "cannot write " + e.name;
            return false;
        }
        ::chmod(path.c_str(), (mode & 0111) ? 0755 : 0644);
    }
    return true;
}

// The staging folder itself or its first sub-folder not beginning with "." holding a pack.
std::string staged_pack(const std::string& staging) {
    std::string root;
    if (pack_root_has_cmake_direct(staging)) return staging;
    std::vector<std::string> subs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(staging, ec))
        if (e.is_directory(ec) && e.path().filename().string()[0] != '.') subs.push_back(e.path().string());
    // Sorted so that the same archive gives the same choice on every file system.
    std::sort(subs.begin(), subs.end());
    for (const auto& s : subs)
        if (unwrap_toolchain_pack_root(s, &root)) return s;
    return {};
}

const char* const kReadOnlyInstall =
    "The toolchain is read-only for this start (PSXVANTRO_TOOLCHAIN_READONLY). Nothing was installed.";

}  // namespace

// code is the value set_dir_aside left in tc_aside_error. If it found no free name that is EEXIST,
// which falls through to the last text with its number.
std::string toolchain_text_rename_failed(int code) {
    if (code == EACCES || code == EPERM)
        return "The system refused to rename the installed toolchain folder (permission denied). The toolchain was not "
               "changed. A file in it may be open in another program, or the folder may be protected.";
    if (code == EBUSY)
        return "Another program holds the installed toolchain folder open (busy). The toolchain was not changed. Close "
               "the programs that use it, for example a running build, and try again.";
    return "The installed toolchain folder could not be renamed (system error " + std::to_string(code) +
        "). The toolchain was not changed.";
}

// Accepts lines that begin with 64 hex digits followed by the end, a space, a tab or a carriage
// return, so the usual digest and file name form works. Other lines are skipped. A file that
// cannot be opened gives an empty list, which makes the installer refuse.
std::vector<std::string> toolchain_pinned_digests() {
    std::vector<std::string> out;
    const std::string& root = host_state().project_root;
    if (root.empty()) return out;
    std::ifstream in = plat_file_ifstream(in_dir(root, kPinFile), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 64) continue;
        std::string d = line.substr(0, 64);
        // A longer run of digits is rejected here instead of being cut to its first 64.
        bool ok = line.size() == 64 || line[64] == ' ' || line[64] == '\t' || line[64] == '\r';
        for (char& c : d) {
            ok = ok && std::isxdigit((unsigned char)c);
            c = char(std::tolower((unsigned char)c));
        }
        if (ok) out.push_back(d);
    }
    return out;
}

// Turns the pack's version into a folder name: 18.1 rc/2 becomes 18.1_rc_2. An unreadable or empty
// version gives offline, and so does latest, because that name belongs to the pointer in the same
// cache.
std::string pack_tag_for(const std::string& root) {
    std::string v;
    if (!read_pack_version(root, &v)) return "offline";
    if (v.size() > 63) v.resize(63);
    for (char& c : v)
        if (!std::isalnum((unsigned char)c) && c != '-' && c != '.' && c != '_') c = '_';
    if (v.empty() || v == "latest") return "offline";
    return v;
}

// Everything up to the health check happens in the staging folder, so a bad archive leaves the
// installed pack as it was. Only then is a pack of the same tag set aside, the new one moved in,
// and latest, project and environment turned to it. Returns 1, or 0 with the reason in err.
int host_install_toolchain_from_zip(const char* zip, CodegenProgressFn progress, void* user, char* err, int err_size) {
    HostState& h = host_state();
    const std::string cache = shared_toolchain_cache();
    if (cache.empty()) return fail(err, err_size, "Cannot resolve shared toolchain directory.");
    // Asked before the cache folder is made, so a read-only start does not create even that.
    if (toolchain_readonly()) {
        readonly_log("install a toolchain pack", cache);
        return fail(err, err_size, kReadOnlyInstall);
    }
    if (!mkdir_p(cache)) return fail(err, err_size, "Cannot resolve shared toolchain directory.");
    // Lies inside the cache so that the finished pack can be moved by a rename. The leading dot
    // keeps pruning away from it.
    const std::string staging = in_dir(cache, ".staging-host");
    if (staging.empty()) return fail(err, err_size, "Staging path too long.");
    report(progress, user, 0.45f, "Extracting portable cmake/clang…");
    const std::string zip_path = zip ? zip : "";
    if (!is_file(zip_path)) return fail(err, err_size, "Toolchain zip not found: " + zip_path);
    std::vector<uint8_t> archive;
    if (!plat_file_read_all(zip_path.c_str(), &archive, {.max_bytes = kMaxPackArchive}))
        return fail(err, err_size, "Toolchain zip could not be read: " + zip_path);
    uint8_t digest[32];
    psx_sha256_compute(archive.data(), archive.size(), digest);
    const std::string got = hex(digest, 32);
    const auto pins = toolchain_pinned_digests();
    // Without pins no digest can match; the separate text tells the player that the project lacks
    // the list, not that the zip is wrong.
    if (pins.empty())
        return fail(err, err_size,
                    std::string("No pinned SHA-256 for toolchain packs (") + kPinFile +
                        " in the project). Nothing was unpacked.");
    if (std::find(pins.begin(), pins.end(), got) == pins.end())
        return fail(err, err_size,
                    "The toolchain zip does not match the pinned SHA-256 (it has " + got +
                        "). Nothing was unpacked. The installed toolchain was not changed.");
    // Files left by an earlier install would otherwise mix with the new pack.
    rmtree_path(staging);
    if (!mkdir_p(staging)) return fail(err, err_size, "Bad extract destination.");
    std::string why;
    if (!unpack(archive, staging, &why)) {
        rmtree_path(staging);
        return fail(err, err_size, "Failed to extract toolchain zip (" + why + ").");
    }
    const std::string pack = staged_pack(staging);
    // Left for the next install to delete.
    if (pack.empty()) return fail(err, err_size, "Toolchain zip missing bin/cmake.");
    std::string root;
    if (!unwrap_toolchain_pack_root(pack, &root)) {
        rmtree_path(staging);
        return fail(err, err_size, "Extracted toolchain but cmake was not found.");
    }
    // A default reason, so that the text of an older check is not reported if this one sets none.
    h.tc_check_step = "cmake does not run";
    if (!toolchain_bin_is_healthy(in_dir(root, "bin"))) {
        const std::string step = h.tc_check_step;
        rmtree_path(staging);
        return fail(
            err, err_size,
            "The new toolchain pack did not pass its check: " + step + ". The installed toolchain was not changed.");
    }
    const std::string target = in_dir(cache, pack_tag_for(root));
    if (target.empty()) {
        rmtree_path(staging);
        return fail(err, err_size, "Install path too long.");
    }
    report(progress, user, 0.70f, "Installing into shared toolchain cache…");
    std::error_code ec;
    // A link under the tag name is simply removed. aside then stays empty, and there is no folder
    // to put back later.
    if (fs::is_symlink(fs::symlink_status(target, ec))) remove_pointer_only(target);
    std::string aside;
    if (fs::exists(fs::symlink_status(target, ec)) && !set_dir_aside(target, &aside)) {
        rmtree_path(staging);
        return fail(err, err_size, toolchain_text_rename_failed(h.tc_aside_error));
    }
    // The new folder has to go first, because restore_dir_aside refuses a name in use. With
    // nothing set aside, the tag name just ends up free.
    auto put_back = [&] {
        rmtree_path(target);
        if (!aside.empty()) restore_dir_aside(aside, target);
    };
    // If the rename fails, the pack is copied instead. ec is not read after the copy; the cmake
    // test below decides whether the result can be used.
    if (::rename(root.c_str(), target.c_str()) != 0) {
        mkdir_p(target);
        fs::copy(root, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    }
    rmtree_path(staging);
    if (!pack_root_has_cmake_direct(target)) {
        put_back();
        return fail(err, err_size, "Installed toolchain missing bin/cmake.");
    }
    // Rejections are stored by path, and the same path may now hold a different pack, so the old
    // verdicts no longer apply.
    h.tc_rejected.clear();
    set_toolchain_latest_pointer(cache, target);
    report(progress, user, 0.85f, "Activating toolchain…");
    link_or_stamp_project_toolchain(target);
    // The pack is tried under its tag first, then through latest. The set-aside folder is deleted
    // only after one of them works, since until then it is the way back.
    if (activate_installed_pack_root(target) || activate_installed_pack_root(in_dir(cache, "latest"))) {
        if (!aside.empty()) rmtree_path(aside);
        report(progress, user, 0.92f, "Removing older toolchain installs…");
        prune_old_toolchain_tags(target);
        return 1;
    }
    const std::string step = h.tc_check_step;
    if (step.empty())
        return fail(err, err_size,
                    "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).");
    if (!aside.empty()) {
        put_back();
        // Looks at the disk to see whether the old pack really is back under its name. If so,
        // latest is set to it again; if not, the text says where the folder was left.
        if (pack_root_has_cmake_direct(target)) {
            set_toolchain_latest_pointer(cache, target);
        } else {
            return fail(err, err_size,
                        "The new toolchain pack did not pass its check: " + step +
                            ". The installed toolchain could not be put back under its name. It was left in the same "
                            "place, with .old- at the start of its name. Download the latest pack to install the "
                            "toolchain again.");
        }
    }
    return fail(
        err, err_size,
        "The new toolchain pack did not pass its check: " + step + ". The installed toolchain was not changed.");
}

// Fails on both paths; only the text differs. Callers must therefore handle 0 as the normal
// answer.
int host_download_and_install_toolchain(CodegenProgressFn, void*, char* err, int err_size) {
    if (toolchain_readonly()) {
        readonly_log("download a toolchain pack", kPackZip);
        return fail(
            err, err_size,
            "The toolchain is read-only for this start (PSXVANTRO_TOOLCHAIN_READONLY). Nothing was downloaded.");
    }
    return fail(err, err_size,
                "Toolchain download is not available in this build: there is no release feed. Pick a cmake-clang-v1 "
                "zip, or set MORVANE_TOOLCHAIN_DIR to an installed pack.");
}

// More than a query: it may link a legacy cache, put packs back, remove dead links and reject
// packs before it answers.
int host_toolchain_is_ready() {
    HostState& h = host_state();
    if (h.project_root.empty()) return 0;
    // Emptied first so that the note describes this call only.
    h.tc_repair_note.clear();
    migrate_legacy_psxvantro_toolchain();
    heal_broken_toolchain_pointers();
    activate_toolchain_path();
    if (ready_now()) return 1;
    // Each round rejects the failing pack in force and lets activation choose again. Up to three
    // packs are rejected, with a new choice after the first two only. A healthy or empty choice
    // ends the loop.
    for (int i = 0; i < 3; ++i) {
        const std::string bin = h.toolchain_bin;
        if (bin.empty() || toolchain_bin_is_healthy(bin)) break;
        const bool noted = !h.tc_repair_note.empty();
        const std::string note = h.tc_repair_note;
        reject_toolchain_bin(bin);
        // reject_toolchain_bin overwrites the note, so the first reason found is put back.
        if (noted) h.tc_repair_note = note;
        if (i < 2) {
            activate_toolchain_path();
            if (ready_now()) return 1;
        }
    }
    // No shop-installed interpreters here, so there is no private copy to adopt.
    const std::string bin = !h.cli_toolchain_bin.empty() ? h.cli_toolchain_bin : h.toolchain_bin;
    // The version is read from the folder above bin. A pack below the minimum is not ready, even
    // if its cmake runs.
    if (bin.empty() || !pack_meets_min_version(dirname_copy(bin))) return 0;
    return ready_now() ? 1 : 0;
}

// Mode 2 asks for an update, so a pack that already works does not end the call. A given zip takes
// the place of the download in any mode. Without one, modes 1 and 2 try the download, and other
// modes fail with a text asking for a zip.
int host_ensure_toolchain_with_progress(int mode, const char* zip, char* err, int err_size, CodegenProgressFn progress,
                                        void* user) {
    HostState& h = host_state();
    if (h.project_root.empty()) return fail(err, err_size, "Project root is not available.");
    migrate_legacy_psxvantro_toolchain();
    activate_toolchain_path();
    if (mode != 2) {
        if (ready_now()) return 1;
        report(progress, user, 0.02f, "Checking for an existing portable toolchain…");
    }
    report(progress, user, 0.03f,
           mode == 2 ? "Preparing toolchain update…" : "Repairing broken toolchain cache if needed…");
    heal_broken_toolchain_pointers();
    // The stamp and the stored paths are dropped after the repair, so the next activation does not
    // start from results found before it.
    clear_project_toolchain_stamp();
    h.toolchain_bin.clear();
    h.cli_toolchain_bin.clear();
    h.cmake.clear();
    activate_toolchain_path();
    if (mode != 2 && ready_now()) return 1;
    if (zip && *zip) {
        report(progress, user, 0.05f, "Installing toolchain from zip…");
        // The installer has already written its reason to err, so only the 0 is passed on.
        if (!host_install_toolchain_from_zip(zip, progress, user, err, err_size)) return 0;
        // A finished install is not enough: the pack must also pass the readiness test, which is
        // why the text may mention the minimum version.
        if (ready_now()) return 1;
        return fail(err, err_size,
                    "Toolchain zip installed but cmake will not run" + min_version_note() +
                        ". Set MORVANE_TOOLCHAIN_DIR to a pack whose bin/cmake passes --version.");
    }
    if (mode == 1 || mode == 2) {
        report(progress, user, 0.05f,
               mode == 2 ? "Downloading toolchain update…" : "Downloading latest portable cmake/clang…");
        if (!host_download_and_install_toolchain(progress, user, err, err_size)) return 0;
        if (ready_now()) return 1;
        return fail(err, err_size,
                    "Downloaded toolchain is present but cmake will not run" + min_version_note() +
                        ". Check <data home>/morvane/toolchains/cmake-clang-v1/<tag>/bin/cmake --version, or set "
                        "MORVANE_TOOLCHAIN_DIR.");
    }
    return fail(err, err_size, "No portable toolchain found. Pick a cmake-clang-v1 zip, or set MORVANE_TOOLCHAIN_DIR.");
}

int host_toolchain_update_available(char* current, int current_size, char* latest, int latest_size) {
    // Both texts are emptied first, so an early return does not leave old content in the caller's
    // buffers.
    copy_out(current, current_size, "");
    copy_out(latest, latest_size, "");
    if (host_env_on("MORVANE_TOOLCHAIN_SKIP_UPDATE") || host_state().project_root.empty()) return 0;
    migrate_legacy_psxvantro_toolchain();
    // The installed version is looked up only if there is room to return it; current stays empty
    // when no version can be read.
    if (current && current_size > 0) {
        activate_toolchain_path();
        std::string v;
        if (!host_state().toolchain_bin.empty() && read_pack_version(dirname_copy(host_state().toolchain_bin), &v))
            copy_out(current, current_size, v);
    }
    // No release feed: no newer pack is ever offered.
    return 0;
}

}  // namespace cghost
