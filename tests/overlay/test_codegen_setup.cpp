// The set-up host's hand-overs: forwarding a start to the product build, the
// relaunch after a rebuild, the generate run against stand-in generators, the
// retail BIOS search and the rebuild job.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <filesystem>
#include <thread>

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

// Logs its arguments, its folder and the files handed to it, then exits 7.
const char* const kFakeProduct = R"SH(d=$(dirname "$0")
{ printf 'cwd=%s\n' "$PWD"; for a in "$@"; do printf 'arg=%s\n' "$a"; done
  printf 'settings=%s\n' "$(cat "$d/settings.toml" 2>/dev/null)"; printf 'disc=%s\n' "$(cat "$d/disc.cfg" 2>/dev/null)"; } >"$d/product.log"
exit 7
)SH";

struct Forward {
    int rc;
    std::string out, log;
};

Forward start_setup_host(const fs::path& root, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {"/usr/bin/env",         "-C",
                                     root.string(),          "-u",
                                     "PSX_HEADLESS",         "-u",
                                     "PSX_NO_LAUNCHER",      "-u",
                                     "PSXVANTRO_NO_FORWARD", "KESTRELWATCHVANTRO_PROJECT_ROOT=" + root.string()};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(PSXV_MAIN_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    Forward f;
    f.rc = run_capture(argv, &f.out, 60, environ, true);
    f.log = read_file((root / "build-release/product.log").string());
    fs::remove(root / "build-release/product.log");
    return f;
}

TEST(CodegenForward, StartsTheProductWithTheArgumentsAndHandsOverTheChoices) {
    ScratchDir d;
    const fs::path root = make_project(fs::path(d.path()) / "proj", true);
    script(root / "build-release/kestrelwatch_vantro", kFakeProduct);
    touch(root / "settings.toml", "volume = 3\n");
    touch(root / "disc.cfg", "/discs/game.cue\n\n");
    touch(root / "build-release/disc.cfg", " \n");
    const std::string odd = "two words 'q' \"dq\" $(touch PWNED)";

    Forward f = start_setup_host(root, {"--disc", odd});
    EXPECT_EQ(f.rc, 7) << f.out;
    EXPECT_EQ(f.log,
              "cwd=" + root.string() + "\narg=--disc\narg=" + odd +
                  "\narg=--launcher\nsettings=volume = 3\ndisc=/discs/game.cue\n");
    EXPECT_NE(f.out.find("setup host forwarding to product build:\n  " +
                         (root / "build-release/kestrelwatch_vantro").string()),
              std::string::npos);
    EXPECT_FALSE(fs::exists(root / "PWNED"));
    // An existing product settings file and disc choice are the product's own.
    touch(root / "build-release/settings.toml", "volume = 9\n");
    touch(root / "build-release/disc.cfg", "/discs/other.cue\n");
    f = start_setup_host(root, {"--headless"});
    EXPECT_EQ(f.log, "cwd=" + root.string() + "\narg=--headless\nsettings=volume = 9\ndisc=/discs/other.cue\n");

    struct Case {
        const char* name;
        std::vector<std::string> args, env;
        bool forwards, launcher;
    } cases[] = {
        {"no-launcher", {"--no-launcher"}, {}, true, false},
        {"hidden window", {"--hidden-window"}, {}, true, false},
        {"PSX_NO_LAUNCHER", {}, {"PSX_NO_LAUNCHER="}, true, false},
        {"PSX_HEADLESS=1", {}, {"PSX_HEADLESS=1"}, true, false},
        {"PSX_HEADLESS=0", {}, {"PSX_HEADLESS=0"}, true, true},
        {"NO_FORWARD=0", {}, {"PSXVANTRO_NO_FORWARD=0"}, true, true},
        {"NO_FORWARD empty", {}, {"PSXVANTRO_NO_FORWARD="}, true, true},
        {"NO_FORWARD=1", {"--no-such-option"}, {"PSXVANTRO_NO_FORWARD=1"}, false, false},
        {"forced set-up", {"--no-such-option"}, {"KESTRELWATCHVANTRO_FORCE_SETUP=1"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f = start_setup_host(root, c.args, c.env);
        if (!c.forwards) {
            EXPECT_EQ(f.log, "");
            EXPECT_EQ(f.rc, 2) << f.out;  // the set-up host itself refused the unknown option
            continue;
        }
        EXPECT_EQ(f.rc, 7) << f.out;
        EXPECT_EQ(f.log.find("arg=--launcher\n") != std::string::npos, c.launcher) << f.log;
    }
    // Without generated sources there is nothing to forward to.
    fs::remove(root / "generated/SLUS_000.01_dispatch.c");
    f = start_setup_host(root, {"--no-such-option"});
    EXPECT_EQ(f.log, "");
}

// Waits for a file a detached process writes.
std::string wait_for(const fs::path& p) {
    for (int i = 0; i < 500 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read_file(p.string());
}

// Runs the relaunch in a child (it ends its process) and answers its exit code.
int relaunch_in_child(const std::function<void()>& prepare, const std::string& target, const char* disc) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        prepare();
        cghost::relaunch_to(target, disc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CodegenRelaunch, HandsTheChoicesOverAndStartsTheTarget) {
    ScratchDir d;
    const fs::path root = make_project(fs::path(d.path()) / "proj", true);
    const fs::path product = root / "build-release/kestrelwatch_vantro";
    script(product, kFakeProduct);
    touch(root / "bios/mine.bin", "B");
    touch(root / "build-release/bios.cfg", "/old/bios.bin\n");
    auto prepare = [&](const char* bios, bool explicit_choice) {
        return [&, bios, explicit_choice] {
            isolate_host(d.path());
            ASSERT_EQ(::chdir(root.c_str()), 0);
            ASSERT_TRUE(cghost::codegen_host_prepare_state(&cghost::kCodegenConfig));
            cghost::host_state().wizard_bios = bios;
            cghost::host_state().wizard_bios_explicit = explicit_choice;
        };
    };
    EXPECT_EQ(relaunch_in_child(prepare("bios/mine.bin", true), product.string(), "/discs/a b.cue"), 0);
    EXPECT_EQ(wait_for(product.parent_path() / "product.log"),
              "cwd=" + root.string() + "\narg=--launcher\nsettings=\ndisc=/discs/a b.cue\n");
    for (const fs::path& at : {root, product.parent_path()}) {
        EXPECT_EQ(read_file((at / "disc.cfg").string()), "/discs/a b.cue\n");
        EXPECT_EQ(read_file((at / "bios.cfg").string()), (root / "bios/mine.bin").string() + "\n");
    }
    // A stated "no BIOS" removes every remembered one.
    fs::remove(product.parent_path() / "product.log");
    EXPECT_EQ(relaunch_in_child(prepare("", true), product.string(), ""), 0);
    wait_for(product.parent_path() / "product.log");
    EXPECT_FALSE(fs::exists(root / "bios.cfg"));
    EXPECT_FALSE(fs::exists(product.parent_path() / "bios.cfg"));
    EXPECT_EQ(relaunch_in_child(prepare("", false), (root / "missing").string(), ""), 1);
}

// A stand-in generator run by /bin/sh as the interpreter: logs its
// arguments and answers as FAKE_GEN says.
const char* const kFakeGenerator = R"SH(for a in "$@"; do printf '%s\n' "$a"; done >"$PWD/generate.log"
case "$FAKE_GEN" in
  verify) printf '{"event":"phase","phase":"verify","message":"","pct":0.1}\n'
          printf '{"event":"error","message":"disc hash \\"x\\" is not the retail dump"}\n'; exit 3 ;;
  silent3) exit 3 ;;
  crash) printf 'Traceback (most recent call last):\n  boom\r\n'; exit 5 ;;
  ok) printf '{"event":"phase","phase":"translate","message":"Translating the EXE","pct": 0.5}\n'
      printf '{"event":"log","message":""}\n{"event":"log","message":"wrote units"}\nplain line\n'
      printf '{"event":"result","toolchain_bin":"%s"}' "$PWD"; exit 0 ;;
esac
exit 9
)SH";

struct Progress {
    std::vector<std::pair<float, std::string>> calls;
    static void fn(void* user, float at, const char* text) {
        static_cast<Progress*>(user)->calls.emplace_back(at, text ? text : "(none)");
    }
};

struct CwdGuard {
    fs::path was = fs::current_path();
    explicit CwdGuard(const fs::path& to) { fs::current_path(to); }
    ~CwdGuard() { fs::current_path(was); }
};

TEST(CodegenGenerate, RunsTheGeneratorAndTurnsItsOutputIntoProgressAndMessages) {
    ScratchDir d, tmp;
    const fs::path root = make_project(fs::path(d.path()) / "proj", false);
    touch(root / "psxvantro/psxvantro_cli.py", kFakeGenerator);
    touch(root / "disc.cue", "x");
    CwdGuard cwd(d.path());
    struct Case {
        const char* mode;
        int result;
        const char* message;
    } cases[] = {
        {"verify", 0, "Disc verification failed: disc hash \"x\" is not the retail dump"},
        {"silent3", 0, "Disc verification failed (wrong dump)."},
        {"crash", 0, "psxvantro generate failed (exit 5): Traceback (most recent call last):"},
        {"other", 0, "psxvantro generate failed (exit 9)."},
        {"ok", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        isolate_host(d.path());
        cghost::host_setenv("KESTRELWATCHVANTRO_PROJECT_ROOT", root.string());
        cghost::host_setenv("TMPDIR", tmp.path());
        cghost::host_setenv("MORVANE_PYTHON", "/bin/sh");
        cghost::host_setenv("FAKE_GEN", c.mode);
        ASSERT_TRUE(cghost::codegen_host_prepare_state(&cghost::kCodegenConfig));
        char out[512] = "", err[640] = "";
        Progress p;
        const std::string disc = (root / "disc.cue").string();
        EXPECT_EQ(cghost::host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, Progress::fn, &p),
                  c.result);
        EXPECT_STREQ(err, c.message);
        // No BIOS anywhere: no --bios argument.
        EXPECT_EQ(read_file((root / "generate.log").string()),
                  "generate\n--project-root\n" + root.string() + "\n--config\n" + (root / "game.toml").string() +
                      "\n--disc\n" + disc + "\n--gen-marker\nSLUS_000.01_dispatch.c\n--json-progress\n");
        EXPECT_EQ(p.calls.front(), std::make_pair(0.02f, std::string("Starting psxvantro generate…")));
        if (std::string(c.mode) == "verify") { EXPECT_EQ(p.calls[1], std::make_pair(0.1f, std::string("verify"))); }
        if (c.result) {
            EXPECT_STREQ(out, disc.c_str());
            ASSERT_EQ(p.calls.size(), 4u);
            EXPECT_EQ(p.calls[1], std::make_pair(0.5f, std::string("Translating the EXE")));
            EXPECT_EQ(p.calls[2], std::make_pair(-1.0f, std::string("wrote units")));
            EXPECT_EQ(p.calls[3], std::make_pair(1.0f, std::string("Generate complete")));
            EXPECT_EQ(cghost::host_state().cli_toolchain_bin, root.string());
            EXPECT_TRUE(fs::exists(root / ".psxvantro_last_generate"));
            EXPECT_EQ(read_file((root / "disc.cfg").string()), disc + "\n");
            // Sources still missing after a fresh generate: the loop breaker speaks.
            EXPECT_NE(cghost::host_loop_breaker_note().find("generated/SLUS_000.01_dispatch.c and the BIOS backends"),
                      std::string::npos);
        }
    }
    // A stamp from the future or older than six hours says nothing.
    for (long long when : {(long long)time(nullptr) + 100, (long long)time(nullptr) - 21601}) {
        touch(root / ".psxvantro_last_generate", std::to_string(when) + "\n");
        EXPECT_EQ(cghost::host_loop_breaker_note(), "");
    }
    // The project under the temporary folder is refused before anything runs.
    isolate_host(d.path());
    cghost::host_setenv("KESTRELWATCHVANTRO_PROJECT_ROOT", root.string());
    cghost::host_setenv("TMPDIR", d.path());
    ASSERT_TRUE(cghost::codegen_host_prepare_state(&cghost::kCodegenConfig));
    char out[512], err[640];
    fs::remove(root / "generate.log");
    EXPECT_EQ(cghost::host_prepare_generate("/d.cue", out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_NE(std::string(err).find("running from a temporary folder"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(root / "generate.log"));
}

// 512 KiB whose CRC-32 is the one asked for: zeros with the last four bytes
// solved for (the CRC is affine in them over GF(2)).
std::string image_with_crc(uint32_t want, uint8_t fill) {
    std::string img(524288, char(fill));
    const uint32_t base_state = crc32_update(0xFFFFFFFFu, img.data(), img.size() - 4);
    auto crc_of_tail = [&](uint32_t tail) {
        uint8_t b[4] = {uint8_t(tail), uint8_t(tail >> 8), uint8_t(tail >> 16), uint8_t(tail >> 24)};
        return ~crc32_update(base_state, b, 4);
    };
    const uint32_t c0 = crc_of_tail(0);
    uint32_t cols[32];
    for (int i = 0; i < 32; ++i) cols[i] = crc_of_tail(1u << i) ^ c0;
    // Solve cols * x = want ^ c0 by elimination, tracking which inputs make each row.
    uint32_t rows[32], picks[32];
    for (int i = 0; i < 32; ++i) rows[i] = cols[i], picks[i] = 1u << i;
    for (int bit = 0, r = 0; bit < 32; ++bit) {
        int p = r;
        while (p < 32 && !(rows[p] >> bit & 1)) ++p;
        if (p == 32) continue;
        std::swap(rows[p], rows[r]), std::swap(picks[p], picks[r]);
        for (int k = 0; k < 32; ++k)
            if (k != r && (rows[k] >> bit & 1)) rows[k] ^= rows[r], picks[k] ^= picks[r];
        ++r;
    }
    // Full rank: each row is now one bit, made by the inputs its picks name.
    uint32_t x = 0;
    for (int r = 0; r < 32; ++r)
        if ((want ^ c0) & rows[r]) x ^= picks[r];
    for (int i = 0; i < 4; ++i) img[img.size() - 4 + size_t(i)] = char(x >> (8 * i));
    EXPECT_EQ(crc32_compute(img.data(), img.size()), want);
    return img;
}

TEST(CodegenBios, TheRetailSearchAdoptsOnlyAnImageThatPassesTheChecks) {
    const std::string retail = image_with_crc(0x37157331u, 0);
    struct Case {
        const char* name;
        const char* where;
        std::string bytes;
        bool cwd_cfg, adopted;
    } cases[] = {
        {"retail in bios/", "bios/SCPH1001.BIN", retail, false, true},
        {"retail two folders up, lower case", "../../scph-1001.bin", retail, false, true},
        {"right size, other CRC", "bios/SCPH1001.BIN", image_with_crc(0x12345678u, 0), false, false},
        {"one byte short", "bios/SCPH1001.BIN", retail.substr(1), false, false},
        {"bios.cfg in the current folder", "bios/SCPH1001.BIN", retail, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir d;
        const fs::path root = make_project(fs::path(d.path()) / "a/b/proj", false);
        const fs::path work = fs::path(d.path()) / "work";
        fs::create_directories(work);
        touch(root / c.where, c.bytes);
        if (c.cwd_cfg) touch(work / "bios.cfg", "/nowhere/bios.bin\n");
        CwdGuard cwd(work);
        isolate_host(d.path());
        cghost::host_setenv("KESTRELWATCHVANTRO_PROJECT_ROOT", root.string());
        ASSERT_TRUE(cghost::codegen_host_prepare_state(&cghost::kCodegenConfig));
        std::string found;
        EXPECT_EQ(cghost::resolve_bios_arg(&found), c.adopted);
        const std::string want = c.adopted ? fs::weakly_canonical(root / c.where).string() : "";
        EXPECT_EQ(found, want);
        EXPECT_EQ(read_file((root / "bios.cfg").string()), c.adopted ? want + "\n" : "");
        if (c.adopted) { EXPECT_EQ(read_file((work / "bios.cfg").string()), want + "\n"); }
    }
}

TEST(CodegenRebuild, TheJobWritesTheHelperOnlyWithAToolchainAndPython) {
    ScratchDir d, cache;
    const fs::path root = make_project(fs::path(d.path()) / "proj", true);
    CwdGuard cwd(d.path());
    isolate_host(d.path());
    char out[512] = "", err[640] = "";
    EXPECT_EQ(cghost::host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "CMake build environment is not available.");
    cghost::host_setenv("KESTRELWATCHVANTRO_PROJECT_ROOT", root.string());
    ASSERT_TRUE(cghost::codegen_host_prepare_state(&cghost::kCodegenConfig));
    EXPECT_EQ(cghost::host_pgo_optimize("/no/disc.cue", out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Select a playable disc image before optimizing FMV.");
    const fs::path shared = fs::path(cache.path()) / "morvane";
    cghost::host_setenv("MORVANE_TOOLCHAIN_CACHE", shared.string());
    EXPECT_EQ(cghost::host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_NE(std::string(err).find("not available in this build"), std::string::npos) << err;
    EXPECT_FALSE(cghost::host_state().relaunch_is_helper);
    make_pack(shared / "latest", "1.0.15");
    Progress p;
    EXPECT_EQ(cghost::host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, Progress::fn, &p), 1) << err;
    EXPECT_EQ(std::string(out), (root / "build-release/vantro_deferred_rebuild.sh").string());
    EXPECT_TRUE(cghost::host_state().relaunch_is_helper);
    const std::string text = read_file(out);
    EXPECT_NE(text.find("TC_BIN='" + (shared / "latest/bin").string() + "'"), std::string::npos);
    EXPECT_NE(text.find("'--cmake-extra=-DBUILD_TESTING=OFF'"), std::string::npos);
    EXPECT_EQ(p.calls.back().first, 1.0f);
}

}  // namespace

namespace {

TEST(CodegenGenerate, AStagedDiscSetIsRecordedInTheGameConfiguration) {
    ScratchDir d, tmp;
    const fs::path root =
        make_project(fs::path(d.path()) / "proj", false,
                     "[game]\nname = \"x\"\ndiscs = [\"old1.cue\",\n  \"old2.cue\"]  # two\nserial = \"S\"\n"
                     "[runtime]\noverlay_cache = true\n");
    touch(root / "psxvantro/psxvantro_cli.py", "import sys\nsys.exit(0)\n");
    fs::create_directories(root / "psxvantro/tools/new_project_layout");
    fs::copy_file(PSXV_SOURCE_DIR "/tools/overlay-compile/update_disc_set.py",
                  root / "psxvantro/tools/new_project_layout/update_disc_set.py");
    CwdGuard cwd(d.path());
    isolate_host(d.path());
    cghost::host_setenv("KESTRELWATCHVANTRO_PROJECT_ROOT", root.string());
    cghost::host_setenv("TMPDIR", tmp.path());
    ASSERT_TRUE(cghost::codegen_host_prepare_state(&cghost::kCodegenConfig));
    const char* discs[] = {"/d/one \"1\".cue", "two.cue", nullptr};
    cghost::host_persist_setup_discs(discs, 3, nullptr);
    EXPECT_EQ(read_file((root / "disc.cfg").string()), "/d/one \"1\".cue\ntwo.cue\n");
    char out[512], err[640] = "";
    Progress p;
    ASSERT_EQ(cghost::host_prepare_generate("/d/one.cue", out, sizeof out, err, sizeof err, Progress::fn, &p), 1)
        << err;
    EXPECT_EQ(p.calls[1], std::make_pair(0.03f, std::string("Recording the disc set…")));
    EXPECT_EQ(p.calls[2].second, "Generate complete");
    EXPECT_EQ(read_file((root / "game.toml").string()),
              "[game]\nname = \"x\"\ndiscs = [\"/d/one \\\"1\\\".cue\", \"two.cue\"]\nserial = \"S\"\n"
              "[runtime]\noverlay_cache = true\n");
    // Read back as the launcher's disc set: relative entries belong to the project.
    touch(root / "game.toml", "[game]\ndiscs = [\"/a.cue\", \"b.cue\"]\n");
    EXPECT_EQ(cghost::read_disc_set((root / "game.toml").string()),
              (std::vector<std::string>{"/a.cue", (root / "b.cue").string()}));
    touch(root / "game.toml", "[game]\ndiscs = [\"/only.cue\"]\n");
    EXPECT_TRUE(cghost::read_disc_set((root / "game.toml").string()).empty());
}

}  // namespace
