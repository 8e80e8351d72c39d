// The toolchain pack in force, its health check, the cache's upkeep and the
// launcher's install from a pinned zip, against packs whose tools hand over
// to the system's cmake, gcc and ld.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>

#include <gtest/gtest.h>

#include "codegen_fixture.h"
#include "psx_digest.h"

namespace fs = std::filesystem;
using codegen_fixture::isolate_host;
using codegen_fixture::make_pack;
using codegen_fixture::make_project;
using codegen_fixture::script;
using codegen_fixture::touch;
using host_test::read_file;
using host_test::run_capture;
using host_test::ScratchDir;

namespace {

struct Env {
    ScratchDir home, cache, work;
    fs::path root;
    Env() {
        isolate_host(home.path());
        // The shared cache is the one whose path names the framework.
        fs::create_directories(c());
        cghost::host_setenv("MORVANE_TOOLCHAIN_CACHE", c().string());
        root = make_project(fs::path(work.path()) / "proj", true);
        cghost::host_state().project_root = root.string();
    }
    fs::path c(const std::string& sub = "") const {
        const fs::path base = fs::path(cache.path()) / "morvane";
        return sub.empty() ? base : base / sub;
    }
};

TEST(CodegenToolchain, TheBinFolderInForceAndItsVersion) {
    Env e;
    std::string bin;
    EXPECT_FALSE(cghost::resolve_toolchain_bin(&bin));
    // Named by a variable, with the pack one folder below (a zip unpacked with its top folder).
    const fs::path named = fs::path(e.work.path()) / "named";
    make_pack(named / "cmake-clang-v1", "1.0.14");
    cghost::host_setenv("MORVANE_TOOLCHAIN_DIR", named.string());
    ASSERT_TRUE(cghost::resolve_toolchain_bin(&bin));
    EXPECT_EQ(bin, (named / "cmake-clang-v1/bin").string());
    EXPECT_TRUE(cghost::host_portable_cmake_ready());
    // A rejected bin is never chosen again, even when a variable names it; the cache's pack is next.
    make_pack(e.c("latest"), "1.0.20");
    cghost::host_state().tc_check_step = "clang does not run";
    cghost::reject_toolchain_bin(bin);
    ASSERT_TRUE(cghost::resolve_toolchain_bin(&bin));
    EXPECT_EQ(bin, e.c("latest/bin").string());
    EXPECT_EQ(std::string(cghost::host_toolchain_repair_note()),
              "The portable toolchain did not pass its check: clang does not run. It was not removed. Download the "
              "latest pack to replace it.");

    struct V {
        const char *a, *b;
        int cmp;
    } versions[] = {{"1.0.14", "1.0.14", 0}, {"v1.0.15", "1.0.14", 1}, {"1.0.9", "1.0.14", -1},
                    {"1.0", "1.0.14", -1},   {"1.0.0", "1.0", 1},      {"V2", "1.9.9", 1}};
    for (const V& v : versions) EXPECT_EQ(cghost::compare_versions(v.a, v.b), v.cmp) << v.a << " vs " << v.b;
    const fs::path bare = make_pack(fs::path(e.work.path()) / "bare", "");
    EXPECT_FALSE(cghost::pack_meets_min_version(bare.string()));
    cghost::host_setenv("MORVANE_TOOLCHAIN_MIN_VERSION", "OFF");
    EXPECT_TRUE(cghost::pack_meets_min_version(bare.string()));
    cghost::host_setenv("MORVANE_TOOLCHAIN_MIN_VERSION", "");
    for (auto [ver, ok] : {std::pair{"1.0.14", true}, {"1.0.9", false}, {"1.0", false}}) {
        const fs::path p = make_pack(fs::path(e.work.path()) / ver, ver);
        EXPECT_EQ(cghost::pack_meets_min_version(p.string()), ok) << ver;
    }
}

TEST(CodegenToolchain, HealthCheckNamesTheStepThatFailed) {
    Env e;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* step;
    } cases[] = {
        {"healthy", [](const fs::path&) {}, ""},
        {"cmake fails", [](const fs::path& p) { script(p / "bin/cmake", "exit 1\n"); }, "cmake does not run"},
        {"no compiler", [](const fs::path& p) { fs::remove(p / "bin/clang"); },
         "clang or the linker is missing from the pack"},
        {"no linker", [](const fs::path& p) { fs::remove(p / "bin/ld"); },
         "clang or the linker is missing from the pack"},
        {"compiler will not start", [](const fs::path& p) { script(p / "bin/clang", "exit 3\n"); },
         "clang does not run"},
        {"cannot link",
         [](const fs::path& p) { script(p / "bin/clang", "[ \"$1\" = --version ] && exit 0; exit 1\n"); },
         "a one-line test program did not compile and link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = make_pack(fs::path(e.work.path()) / c.name, "1.0.15");
        c.spoil(p);
        EXPECT_EQ(cghost::toolchain_bin_is_healthy((p / "bin").string()), !*c.step);
        EXPECT_EQ(cghost::host_state().tc_check_step, c.step);
    }
    // cmake on PATH and no pack is not ready.
    EXPECT_FALSE(cghost::host_portable_cmake_ready());
}

TEST(CodegenToolchain, ActivationPutsThePackFirstOnceAndPythonIsFound) {
    Env e;
    const fs::path pack = make_pack(e.c("latest"), "1.0.15");
    script(pack / "python/bin/python3", "exit 0\n");
    cghost::host_setenv("PATH", "/usr/bin:" + (pack / "bin/").string() + ":/bin");
    cghost::activate_toolchain_path();
    const std::string once = cghost::host_getenv("PATH");
    EXPECT_EQ(once, (pack / "python/bin").string() + ":" + (pack / "bin").string() + ":/usr/bin:/bin");
    cghost::activate_toolchain_path();
    EXPECT_EQ(cghost::host_getenv("PATH"), once);
    EXPECT_EQ(cghost::host_getenv("MORVANE_PYTHON"), (pack / "python/bin/python3").string());
    EXPECT_EQ(cghost::host_getenv("CMAKE_PREFIX_PATH"), pack.string());
    // The pack's own interpreter wins over the system's, a usable variable over both.
    cghost::host_setenv("MORVANE_PYTHON", "");
    ASSERT_TRUE(cghost::find_python());
    EXPECT_EQ(cghost::host_state().python, (pack / "python/bin/python3").string());
    for (const std::string& bad : {e.work.path(), std::string("/no/such/python")}) {
        cghost::host_setenv("MORVANE_PYTHON", bad);
        ASSERT_TRUE(cghost::find_python());
        EXPECT_EQ(cghost::host_state().python, (pack / "python/bin/python3").string());
    }
    cghost::host_setenv("PYTHON", "/bin/sh");
    ASSERT_TRUE(cghost::find_python());
    EXPECT_EQ(cghost::host_state().python, "/bin/sh");
    fs::remove_all(pack / "python");
    cghost::host_setenv("PYTHON", "");
    ASSERT_TRUE(cghost::find_python());
    EXPECT_EQ(cghost::host_state().python, "/usr/bin/python3");
}

// A pack zip made with zip(1) and its digest pinned by the project.
std::string make_zip(const fs::path& src, const fs::path& zip, bool pin_it, const fs::path& root) {
    std::string out;
    EXPECT_EQ(run_capture({"/usr/bin/env", "-C", src.string(), "/usr/bin/zip", "-qr", zip.string(), "."}, &out), 0)
        << out;
    const std::string bytes = read_file(zip.string());
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    if (pin_it) {
        const std::string was = read_file((root / "toolchain-pack.sha256").string());
        touch(root / "toolchain-pack.sha256", was + hex + "  " + zip.filename().string() + "\n");
    }
    return hex;
}

// Every path under the folders that is newer than the marker file.
std::string changed_since(const fs::path& marker, const std::vector<fs::path>& dirs) {
    std::string all;
    for (const auto& d : dirs) {
        std::string out;
        run_capture({"/usr/bin/find", d.string(), "-newer", marker.string()}, &out);
        all += out;
    }
    return all;
}

TEST(CodegenToolchainInstall, AZipIsPinnedUnpackedLinkedAndStamped) {
    Env e;
    const fs::path src = fs::path(e.work.path()) / "src";
    make_pack(src / "cmake-clang-v1", "v1.1/5");  // one top folder; a slash in the version
    const fs::path zip = fs::path(e.work.path()) / "pack.zip";
    make_zip(src, zip, true, e.root);
    // An older pack in force before, and an "offline" one: both pruned after the install.
    make_pack(e.c("1.0.14"), "1.0.14");
    make_pack(e.c("offline"), "");
    ASSERT_TRUE(cghost::set_toolchain_latest_pointer(e.c().string(), e.c("1.0.14").string()));
    char err[640] = "";
    std::vector<std::string> steps;
    auto progress = [](void* u, float, const char* t) { static_cast<std::vector<std::string>*>(u)->push_back(t); };
    ASSERT_EQ(cghost::host_install_toolchain_from_zip(zip.c_str(), progress, &steps, err, sizeof err), 1) << err;
    const fs::path tag = e.c("v1.1_5");
    EXPECT_TRUE(fs::is_regular_file(tag / "bin/cmake"));
    EXPECT_TRUE(fs::is_symlink(e.c("latest")));
    EXPECT_EQ(fs::read_symlink(e.c("latest")), tag);
    EXPECT_EQ(read_file((e.root / "toolchain/.psxvantro-bin").string()), (tag / "bin").string() + "\n");
    EXPECT_FALSE(fs::exists(e.c("1.0.14")));
    EXPECT_FALSE(fs::exists(e.c("offline")));
    EXPECT_FALSE(fs::exists(e.c(".staging-host")));
    EXPECT_EQ(steps.back(), "Removing older toolchain installs…");
    EXPECT_EQ(cghost::host_toolchain_is_ready(), 1);
    char cur[64], latest[64];
    EXPECT_EQ(cghost::host_toolchain_update_available(cur, sizeof cur, latest, sizeof latest), 0);
    EXPECT_STREQ(cur, "v1.1/5");
    EXPECT_STREQ(latest, "");

    // A flat zip without a version installs as "offline"; mode 2 reinstalls over a working pack.
    const fs::path flat = fs::path(e.work.path()) / "flat";
    make_pack(flat, "");
    const fs::path zip2 = fs::path(e.work.path()) / "flat.zip";
    make_zip(flat, zip2, true, e.root);
    cghost::host_setenv("MORVANE_TOOLCHAIN_MIN_VERSION", "off");
    ASSERT_EQ(cghost::host_ensure_toolchain_with_progress(2, zip2.c_str(), err, sizeof err, nullptr, nullptr), 1)
        << err;
    EXPECT_TRUE(fs::is_regular_file(e.c("offline/bin/cmake")));
    EXPECT_EQ(fs::read_symlink(e.c("latest")), e.c("offline"));
    EXPECT_FALSE(fs::exists(tag));
}

TEST(CodegenToolchainInstall, AnUnpinnedOrChangedZipIsRefusedBeforeAnythingIsWritten) {
    Env e;
    const fs::path src = fs::path(e.work.path()) / "src";
    make_pack(src, "1.0.15");
    script(src / "bin/payload", "touch \"$HOME/RAN\"\n");
    const fs::path zip = fs::path(e.work.path()) / "pack.zip";
    char err[640] = "";
    make_zip(src, zip, false, e.root);
    EXPECT_EQ(cghost::host_install_toolchain_from_zip(zip.c_str(), nullptr, nullptr, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("No pinned SHA-256"), std::string::npos) << err;
    make_zip(src, zip, true, e.root);
    std::string bytes = read_file(zip.string());
    bytes[bytes.size() / 2] ^= 1;
    host_test::write_file(zip.string(), bytes);
    const fs::path marker = fs::path(e.work.path()) / "marker";
    touch(marker);
    sleep(1);
    EXPECT_EQ(cghost::host_install_toolchain_from_zip(zip.c_str(), nullptr, nullptr, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("does not match the pinned SHA-256"), std::string::npos) << err;
    EXPECT_EQ(changed_since(marker, {e.c(), e.root}), "");
    EXPECT_FALSE(fs::exists(fs::path(e.home.path()) / "RAN"));
    EXPECT_TRUE(fs::is_empty(e.c()));
}

TEST(CodegenToolchainCache, ReadOnlyModeChangesNothingAndSaysWhatItSkipped) {
    Env e;
    const fs::path src = fs::path(e.work.path()) / "src";
    make_pack(src, "1.0.15");
    const fs::path zip = fs::path(e.work.path()) / "pack.zip";
    make_zip(src, zip, true, e.root);
    make_pack(e.c("1.0.14"), "1.0.14");
    make_pack(e.c("1.0.13"), "1.0.13");
    fs::create_directory_symlink(e.c("gone"), e.c("latest"));
    const fs::path marker = fs::path(e.work.path()) / "marker";
    touch(marker);
    sleep(1);
    cghost::host_setenv("PSXVANTRO_TOOLCHAIN_READONLY", "1");
    char err[640] = "";
    testing::internal::CaptureStderr();
    EXPECT_EQ(cghost::host_install_toolchain_from_zip(zip.c_str(), nullptr, nullptr, err, sizeof err), 0);
    cghost::heal_broken_toolchain_pointers();
    cghost::prune_old_toolchain_tags(e.c("1.0.14").string());
    EXPECT_FALSE(cghost::set_toolchain_latest_pointer(e.c().string(), e.c("1.0.14").string()));
    EXPECT_FALSE(cghost::link_or_stamp_project_toolchain(e.c("1.0.14").string()));
    EXPECT_EQ(cghost::host_download_and_install_toolchain(nullptr, nullptr, err, sizeof err), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(err,
                 "The toolchain is read-only for this start (PSXVANTRO_TOOLCHAIN_READONLY). Nothing was downloaded.");
    EXPECT_EQ(changed_since(marker, {e.c(), e.root}), "");
    const std::string p = "psxvantro-codegen: toolchain read-only (PSXVANTRO_TOOLCHAIN_READONLY): not done: ";
    EXPECT_EQ(log,
              p + "install a toolchain pack: " + e.c().string() + "\n" + p +
                  "remove a latest pointer that points at nothing: " + e.c("latest").string() + "\n" + p +
                  "prune older toolchain installs: " + e.c().string() + "\n" + p + "move the latest pointer: " +
                  e.c("latest").string() + "\n" + p + "link the pack into the project: " + e.root.string() + "\n" + p +
                  "download a toolchain pack: cmake-clang-v1-linux-x64.zip\n");
}

TEST(CodegenToolchainCache, SetAsideFoldersArePutBackOrPrunedOnlyWhenTheirOwnerIsGone) {
    Env e;
    // A live owner: a child that sleeps until it is killed.
    const pid_t live = ::fork();
    if (live == 0) {
        ::pause();
        ::_exit(0);
    }
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string L = std::to_string(live), D = std::to_string(dead);
    make_pack(e.c(".old-" + L + "-1.0.12"), "1.0.12");    // live owner, name free: left alone
    make_pack(e.c(".old-" + D + "-1.0.13"), "1.0.13");    // interrupted install, name free: put back
    make_pack(e.c(".old-" + D + ".3-1.0.16"), "1.0.16");  // stale: its name is taken
    make_pack(e.c("1.0.16"), "1.0.16");
    make_pack(e.c(".old-" + L + "-1.0.17"), "1.0.17");
    make_pack(e.c("1.0.17"), "1.0.17");
    make_pack(e.c("1.0.18"), "1.0.18");
    std::string former;
    EXPECT_EQ(cghost::aside_entry_fate(e.c().string(), ".old-" + L + "-1.0.12", &former), 0);
    EXPECT_EQ(cghost::aside_entry_fate(e.c().string(), ".old-" + D + "-1.0.13", &former), 1);
    EXPECT_EQ(former, e.c("1.0.13").string());
    EXPECT_EQ(cghost::aside_entry_fate(e.c().string(), ".old-" + D + ".3-1.0.16", &former), 2);
    EXPECT_EQ(cghost::aside_entry_fate(e.c().string(), ".old-12-", &former), 0);
    EXPECT_EQ(cghost::aside_entry_fate(e.c().string(), ".old-x-1", &former), 0);
    // A latest link whose pack was deleted is removed by healing.
    fs::create_directory_symlink(e.c("deleted"), e.c("latest"));
    cghost::heal_broken_toolchain_pointers();
    EXPECT_FALSE(fs::exists(fs::symlink_status(e.c("latest"))));
    EXPECT_TRUE(fs::exists(e.c("1.0.13/bin/cmake")));
    cghost::prune_old_toolchain_tags(e.c("1.0.18").string());
    std::vector<std::string> left;
    for (const auto& x : fs::directory_iterator(e.c())) left.push_back(x.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".old-" + L + "-1.0.12", ".old-" + L + "-1.0.17", "1.0.18"}));
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
}

TEST(CodegenToolchain, EnsureWithoutAPackOrZipSaysWhatToDo) {
    Env e;
    char err[640] = "";
    EXPECT_EQ(cghost::host_ensure_toolchain_with_progress(0, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "No portable toolchain found. Pick a cmake-clang-v1 zip, or set MORVANE_TOOLCHAIN_DIR.");
    cghost::host_setenv("MORVANE_TOOLCHAIN_SKIP_UPDATE", "1");
    char cur[8] = "x", latest[8] = "y";
    EXPECT_EQ(cghost::host_toolchain_update_available(cur, sizeof cur, latest, sizeof latest), 0);
    EXPECT_STREQ(cur, "");
    EXPECT_EQ(cghost::host_toolchain_is_ready(), 0);
}

TEST(CodegenToolchain, SelfcheckReportsAReadyPack) {
    ScratchDir d;
    const fs::path root = make_project(fs::path(d.path()) / "p", true);
    const fs::path pack = make_pack(fs::path(d.path()) / "pack", "1.0.15");
    std::string out;
    for (auto [dir, want] : {std::pair{pack.string(), "true"}, {(fs::path(d.path()) / "none").string(), "false"}}) {
        out.clear();
        EXPECT_EQ(run_capture({"/usr/bin/env", "HOME=" + d.path(), "MORVANE_TOOLCHAIN_DIR=" + dir,
                               "KESTRELWATCHVANTRO_PROJECT_ROOT=" + root.string(), PSXV_MAIN_BIN, "--setup-selfcheck"},
                              &out),
                  0);
        EXPECT_NE(out.find(std::string("\"toolchain_ready\": ") + want + ","), std::string::npos) << out;
    }
}

}  // namespace
