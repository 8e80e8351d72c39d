// The set-up host's self-check against project trees with and without their
// generated sources, and the deferred rebuild helper run for real against a
// stand-in generator in a folder whose name is hostile to a shell.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "codegen_fixture.h"

namespace fs = std::filesystem;
using codegen_fixture::make_project;
using codegen_fixture::touch;
using host_test::read_file;
using host_test::run_capture;
using host_test::ScratchDir;
using host_test::write_file;

namespace {

// Each part breaks a different kind of careless quoting: the space splits words, the apostrophe
// closes a single-quoted string, the substitution creates a file named PWNED if a shell expands
// it, and the ampersand ends a command. pwned_anywhere looks for that file.
const char* const kHostile = "we ird'$(touch PWNED)&x";

// json_error stays empty when Python's parser accepts the output and otherwise holds that output,
// so a failed comparison prints it.
struct Selfcheck {
    int rc;
    std::string out, json_error;
    // Goes through a real JSON parser, so escapes are decoded before the comparison. Strings come
    // back bare and other values as JSON text: true gives "true" and an absent key gives "null".
    std::string field(const std::string& key) const {
        ScratchDir t;
        write_file(t.file("o.json"), out);
        std::string v;
        run_capture({"/usr/bin/python3", "-c",
                     "import json,sys\nv=json.load(open(sys.argv[1])).get(sys.argv[2])\n"
                     "sys.stdout.write(json.dumps(v) if not isinstance(v,str) else v)",
                     t.file("o.json"), key},
                    &v);
        return v;
    }
};

// Runs the product's self-check in cwd, with the project named by the title's variable when root is set.
Selfcheck selfcheck(const fs::path& cwd, const std::string& root = "") {
    // The variable is removed from the inherited environment first, so that without a root the
    // result depends on the working directory alone. An assignment placed after the -u option sets
    // it again for this one run.
    std::vector<std::string> argv = {"/usr/bin/env", "-C", cwd.string(), "-u", "KESTRELWATCHVANTRO_PROJECT_ROOT"};
    if (!root.empty()) argv.push_back("KESTRELWATCHVANTRO_PROJECT_ROOT=" + root);
    argv.push_back(PSXV_MAIN_BIN);
    argv.push_back("--setup-selfcheck");
    Selfcheck s;
    s.rc = run_capture(argv, &s.out);
    ScratchDir t;
    write_file(t.file("o.json"), s.out);
    if (run_capture({"/usr/bin/python3", "-m", "json.tool", t.file("o.json")}, nullptr) != 0) s.json_error = s.out;
    return s;
}

TEST(CodegenSelfcheck, ExitCodesAndObjectForTreesWithAndWithoutSources) {
    ScratchDir d;
    const fs::path base = d.path();
    // A root named by the variable, with characters JSON must escape.
    const fs::path odd =
        make_project(base / "odd \"q\" \\ tab\there\nline", true, "overlay_cache_dir = \"x\"\noverlay_cache = true\n");
    const fs::path bare = make_project(base / "bare", false);
    // The same key is set twice, and the case below expects the later value, false.
    const fs::path nested = make_project(base / "walk", true, "overlay_cache = true\noverlay_cache=false\n");
    fs::create_directories(nested / "a/b/c");
    const fs::path rel = make_project(base / "rel/src/current", true, "  overlay_cache\t= true\n");
    // The project at rel/src/current is not a parent of this folder, so climbing from here does
    // not pass through it; the self-check has to look for that layout beside the releases folder.
    fs::create_directories(base / "rel/releases/v1");
    fs::create_directories(base / "empty");

    // missing and cache hold JSON text, to match what Selfcheck::field returns for a boolean. An
    // empty root marks the case where no project is found, whose last two members go unread.
    struct Case {
        const char* name;
        fs::path cwd;
        std::string env_root;
        int rc;
        fs::path root;
        const char* missing;
        const char* cache;
    } cases[] = {
        {"named by the variable", base / "empty", odd.string(), 0, odd, "false", "true"},
        {"sources missing", base / "empty", bare.string(), 2, bare, "true", "false"},
        {"found walking up", nested / "a/b/c", "", 0, nested, "false", "false"},
        {"releases layout", base / "rel/releases/v1", "", 0, rel, "false", "true"},
        {"variable names no project", base / "empty", (base / "empty").string(), 1, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Selfcheck s = selfcheck(c.cwd, c.env_root);
        // 0 means the project was found with its sources, 2 that it was found without them, and 1
        // that no project was found.
        EXPECT_EQ(s.rc, c.rc) << s.out;
        EXPECT_EQ(s.json_error, "");
        if (c.root.empty()) {
            EXPECT_EQ(s.out, "{\"error\": \"project root not found\"}\n");
            continue;
        }
        EXPECT_EQ(s.field("project_root"), c.root.string());
        EXPECT_EQ(s.field("sources_missing"), c.missing);
        EXPECT_EQ(s.field("game_dispatch_present"), c.missing == std::string("true") ? "false" : "true");
        // The first tree puts overlay_cache_dir ahead of overlay_cache, so matching a key by its
        // prefix would read the wrong line. The releases tree has leading blanks and a tab before
        // the equals sign, which must still be accepted.
        EXPECT_EQ(s.field("overlay_cache_configured"), c.cache);
        EXPECT_EQ(s.field("expected_bios_crc32"), "0x37157331");
        EXPECT_EQ(s.out.substr(0, 2), "{\n");
    }
}

// The game's generated dispatch source is named for the boot serial the
// project's game.toml gives, however it is written; a title without one keeps
// the record's name.
TEST(CodegenSelfcheck, DispatchSourceIsNamedForTheTitlesSerial) {
    // A usable serial is brought to upper case, an underscore and a dot before the last two
    // digits, so "slus-90001" becomes SLUS_900.01. One that is a digit short, or that is a path
    // such as "../../x", falls back to the SLUS_000.01 name and so never becomes part of a file
    // name.
    struct Case {
        const char* toml;
        const char* dispatch;
    } cases[] = {
        {"[game]\nserial = \"SLUS_900.01\"\n", "generated/SLUS_900.01_dispatch.c"},
        {"[game]\nserial = \"slus-90001\"\n", "generated/SLUS_900.01_dispatch.c"},
        {"[game]\nname = \"x\"\nserial = \"SCES 123.45\"\n", "generated/SCES_123.45_dispatch.c"},
        {"[game]\n", "generated/SLUS_000.01_dispatch.c"},
        {"[game]\nserial = \"SLUS_900.0\"\n", "generated/SLUS_000.01_dispatch.c"},
        {"[game]\nserial = \"../../x\"\n", "generated/SLUS_000.01_dispatch.c"},
    };
    ScratchDir d;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toml);
        const fs::path root = make_project(fs::path(d.path()) / std::to_string(n++), false, c.toml);
        // The BIOS pair is supplied up front so that the game's dispatch source is all that is
        // still lacking. The change from 2 to 0 further down is then due to that one file.
        touch(root / "psxvantro/generated/SCPH1001_full.c", "int y;\n");
        touch(root / "psxvantro/generated/SCPH1001_dispatch.c", "const void* SCPH1001_psx_bios_backend;\n");
        touch(root / "generated/SLUS_000.01_other.c");  // a file of another name is no dispatch source
        Selfcheck s = selfcheck(d.path(), root.string());
        // The expected name is reported even while the file does not exist, which lets the test
        // create exactly the file that was asked for.
        EXPECT_EQ(s.field("game_dispatch"), c.dispatch) << s.out;
        EXPECT_EQ(s.rc, 2) << s.out;
        touch(root / c.dispatch, "int x;\n");
        s = selfcheck(d.path(), root.string());
        EXPECT_EQ(s.rc, 0) << s.out;
        EXPECT_EQ(s.field("sources_missing"), "false");
    }
}

TEST(CodegenSelfcheck, BiosBackendNeedsBothFilesAndTheBackendLine) {
    ScratchDir d;
    const fs::path root = make_project(fs::path(d.path()) / "p", true);
    const fs::path gen = root / "psxvantro/generated";
    // The file is present but its text lacks SCPH1001_psx_bios_backend, so its presence alone does
    // not count as a backend.
    touch(gen / "SCPH1001_dispatch.c", "const void* other_backend;\n");
    EXPECT_EQ(selfcheck(d.path(), root.string()).rc, 2);
    touch(gen / "DiraRUVO_full.c");
    // The symbol carries the same prefix as the two file names, and other text may surround it on
    // the line. This second set is enough even though the SCPH1001 one still does not qualify.
    touch(gen / "DiraRUVO_dispatch.c", "x DiraRUVO_psx_bios_backend y\n");
    const Selfcheck s = selfcheck(d.path(), root.string());
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.field("bios_backends_present"), "true");
    // With a valid BIOS backend in place, losing the game's dispatch source alone brings the
    // result back to 2.
    fs::remove(root / "generated/SLUS_000.01_dispatch.c");
    EXPECT_EQ(selfcheck(d.path(), root.string()).rc, 2);
}

TEST(CodegenPaths, JoinAndParent) {
    std::string out;
    EXPECT_TRUE(cghost::join_path(&out, 64, "a", "b"));
    EXPECT_EQ(out, "a/b");
    EXPECT_TRUE(cghost::join_path(&out, 64, "a/", "b"));
    EXPECT_EQ(out, "a/b");
    EXPECT_TRUE(cghost::join_path(&out, 64, "", "b"));
    EXPECT_EQ(out, "b");
    // "abc/d" needs 5 characters against a limit of 4. The call fails and leaves the output as the
    // previous call set it, which the next line checks.
    EXPECT_FALSE(cghost::join_path(&out, 4, "abc", "d"));  // never a cut path
    EXPECT_EQ(out, "b");
    // Trailing and doubled slashes are not taken for empty components, a bare name has the parent
    // ".", and the root is its own parent.
    for (auto [in, want] : std::initializer_list<std::pair<const char*, const char*>>{
             {"/a/b/", "/a"}, {"/a//b", "/a"}, {"/a", "/"}, {"a", "."}, {"/", "/"}})
        EXPECT_EQ(cghost::dirname_copy(in), want) << in;
}

// The helper for a project whose folder names are hostile, with a stand-in
// generator (run by /bin/sh as "Python") that logs its arguments and builds
// what the mode says.
struct HelperRun {
    int rc;
    std::string out, log, started;
};

// The child exits at once and is reaped here, so its number no longer names a process and the
// helper's wait for the game can end immediately. _exit keeps the child from running the test
// program's own exit handlers.
unsigned long dead_pid() {
    const pid_t p = ::fork();
    if (p == 0) ::_exit(0);
    ::waitpid(p, nullptr, 0);
    return static_cast<unsigned long>(p);
}

cghost::RebuildHelperInputs helper_inputs(const fs::path& root, bool with_tc) {
    cghost::RebuildHelperInputs in;
    in.parent_pid = dead_pid();
    in.python = "/bin/sh";
    in.cli = (root / "psxvantro/cli.sh").string();
    in.root = root.string();
    in.config = (root / "game.toml").string();
    in.build_dir = (root / "build release").string();
    in.target = "psx-runtime";
    in.exe_base = "game_vantro";
    in.exe = (root / "build release/game_vantro").string();
    in.display = std::string("Game ") + kHostile;
    in.gen_marker = (root / "generated/game_dispatch.c").string();
    if (with_tc) in.tc_bin = (root / "tc bin'&").string();
    in.cmake_extra = {"-DA=1", "-DB=two words"};
    return in;
}

// The script reads its arguments by position: $3 is the project root, $7 the build folder, $9 the
// target and ${11} the executable's base name, so a change in the helper's argument order has to
// be followed here. It logs into the current directory, which the tests expect to be the project
// root. "renamed" builds under another name and records it with a CRLF ending; "ghost" records a
// name it never builds. The program it writes leaves its own path, directory and first argument in
// a file called started.
const char* const kFakeCli = R"SH(for a in "$@"; do printf '%s\n' "$a"; done >>"$PWD/calls.log"
printf 'path=%s\n' "${PATH%%:*}" >>"$PWD/calls.log"
[ "$1" = rebuild ] || exit 0
[ "$FAKE_MODE" = fail ] && exit 4
mkdir -p "$7"
exe="$7/${11}"
[ "$FAKE_MODE" = renamed ] && { exe="$7/renamed"; printf 'renamed\r\n' >"$7/psxvantro_exe_name-$9.txt"; }
[ "$FAKE_MODE" = ghost ] && printf 'ghost\n' >"$7/psxvantro_exe_name-$9.txt"
printf '#!/bin/sh\nprintf "%%s|%%s|%%s\\n" "$0" "$PWD" "$1" >"$PWD/started"\n' >"$exe"
chmod +x "$exe"
[ "$FAKE_MODE" = nogen ] || { mkdir -p "$3/generated"; : >"$3/generated/game_dispatch.c"; }
exit 0
)SH";

HelperRun run_helper(const fs::path& root, const cghost::RebuildHelperInputs& in, const std::string& mode,
                     int limit_s = 60) {
    touch(root / "game.toml");
    touch(root / "psxvantro/cli.sh", kFakeCli);
    std::string err;
    const std::string helper = cghost::write_rebuild_helper(in, &err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(helper, in.build_dir + "/vantro_deferred_rebuild.sh");
    std::string syntax;
    // With -n the shell parses the script without running it, so a quoting mistake shows up as a
    // syntax error before any command is executed.
    EXPECT_EQ(run_capture({"/bin/sh", "-n", helper}, &syntax, 30, environ, true), 0) << syntax;
    std::vector<std::string> envs = {"FAKE_MODE=" + mode, "PATH=/usr/bin:/bin", "HOME=/tmp"};
    std::vector<char*> envp;
    // The pointers refer to the strings in envs, so that vector must stay unchanged until the run
    // is over; the null pointer ends the array as exec requires.
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    HelperRun r;
    r.rc = run_capture(cghost::rebuild_helper_argv(helper), &r.out, limit_s, envp.data(), true);
    r.log = read_file((root / "calls.log").string());
    r.started = read_file((root / "started").string());
    return r;
}

// Callers pass the scratch folder above the project, so a file created by a command that ran
// outside the project root is found as well.
bool pwned_anywhere(const fs::path& top) {
    for (const auto& e : fs::recursive_directory_iterator(top))
        if (e.path().filename() == "PWNED") return true;
    return false;
}

TEST(CodegenRebuildHelper, HostileFolderNamesReachEveryCommandIntact) {
    ScratchDir d;
    const fs::path root = fs::path(d.path()) / kHostile;
    const auto in = helper_inputs(root, true);
    const HelperRun r = run_helper(root, in, "ok");
    EXPECT_EQ(r.rc, 0) << r.out;
    const std::string want_log = "ensure-toolchain\n--project-root\n" + in.root + "\npath=" + in.tc_bin +
        "\nrebuild\n--project-root\n" + in.root + "\n--config\n" + in.config + "\n--build-dir\n" + in.build_dir +
        "\n--target\npsx-runtime\n--exe-basename\n"
        "game_vantro\n--no-pgo\n--prune-after\nbuild-intermediates\n--cmake-extra=-DA=1\n"
        "--cmake-extra=-DB=two words\npath=" +
        in.tc_bin + "\n";
    EXPECT_EQ(r.log, want_log);
    // The game is started by its full path, from the project root, with --launcher as its first
    // argument.
    EXPECT_EQ(r.started, in.exe + "|" + in.root + "|--launcher\n");
    EXPECT_NE(r.out.find("Waiting for " + in.display + " to exit..."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  " + in.exe + "\n"), std::string::npos) << r.out;
    EXPECT_FALSE(pwned_anywhere(d.path()));
}

// In "nogen" the executable is built but the generated source is not, and the helper must then
// report failure and start nothing. For "renamed" the recorded name is used with its carriage
// return stripped; for "ghost" the recorded file does not exist, so the configured base name is
// started.
TEST(CodegenRebuildHelper, OutcomesOfTheBuild) {
    struct Case {
        const char* mode;
        int rc;
        const char* says;
        const char* starts;  // "" nothing started
    } cases[] = {
        {"fail", 1, "Build failed. Fix the errors above", ""},
        {"nogen", 1, "generated game code is missing", ""},
        {"renamed", 0, "The game is built", "renamed"},
        {"ghost", 0, "The game is built", "game_vantro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ScratchDir d;
        const fs::path root = fs::path(d.path()) / kHostile;
        const auto in = helper_inputs(root, false);
        const HelperRun r = run_helper(root, in, c.mode);
        EXPECT_EQ(r.rc, c.rc) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.started, *c.starts ? in.build_dir + "/" + c.starts + "|" + in.root + "|--launcher\n" : "");
        // Without a toolchain bin folder PATH is left as it was.
        EXPECT_NE(r.log.find("path=/usr/bin\n"), std::string::npos) << r.log;
        EXPECT_FALSE(pwned_anywhere(d.path()));
    }
}

// A game that has exited but is not yet reaped by its parent still answers
// kill -0; the wait ends all the same. One that keeps running is given up on
// once the limit has passed, before anything is built.
TEST(CodegenRebuildHelper, TheWaitEndsWithTheGameAndGivesUpOnOneThatStays) {
    const pid_t zombie = ::fork();
    if (zombie == 0) ::_exit(0);
    ASSERT_GT(zombie, 0);
    siginfo_t info{};
    // Blocks until the child has exited, so there is no race with the helper. WNOWAIT leaves it
    // unreaped; a plain wait would free the process number and turn this into the ordinary case of
    // a game that is gone.
    ASSERT_EQ(::waitid(P_PID, id_t(zombie), &info, WEXITED | WNOWAIT), 0);  // exited, left unreaped
    struct Case {
        const char* what;
        unsigned long pid;
        int rc;
        const char* says;
        bool builds;
    } cases[] = {
        {"exited, not reaped", static_cast<unsigned long>(zombie), 0, "The game is built", true},
        {"still running", static_cast<unsigned long>(::getpid()), 1, "is still running after 2 seconds", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir d;
        const fs::path root = fs::path(d.path()) / kHostile;
        auto in = helper_inputs(root, false);
        in.parent_pid = c.pid;
        // Two seconds keeps the case that gives up short, and the 20 passed to run_helper leaves
        // ample room above it for the build in the other case.
        in.wait_limit_s = 2;
        const HelperRun r = run_helper(root, in, "ok", 20);
        EXPECT_EQ(r.rc, c.rc) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.log.empty(), !c.builds) << r.log;
        EXPECT_EQ(r.started.empty(), !c.builds) << r.started;
    }
    ::waitpid(zombie, nullptr, 0);
}

// Checks the script's text alone, with no file written and no process started. Members left empty,
// such as tc_bin and gen_marker, must leave out their assignment lines altogether.
TEST(CodegenRebuildHelper, ProfileGuidedLineAndQuoting) {
    cghost::RebuildHelperInputs in;
    in.pgo = true;
    in.disc = "/d/it's.cue";
    in.build_dir = "/b";
    const std::string s = cghost::rebuild_helper_text(in);
    // Inside single quotes a shell has no escape, so an apostrophe is written by closing the
    // string, adding an escaped quote and opening the string again: it's becomes 'it'\''s'.
    EXPECT_NE(s.find("DISC='/d/it'\\''s.cue'\n"), std::string::npos);
    EXPECT_NE(s.find("--disc \"$DISC\" --force-pgo --pgo-video"), std::string::npos);
    EXPECT_EQ(s.find("TC_BIN="), std::string::npos);
    EXPECT_EQ(s.find("GEN_MARKER="), std::string::npos);
    EXPECT_EQ(cghost::sh_quote("a'b"), "'a'\\''b'");
}

}  // namespace
