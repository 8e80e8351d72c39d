// The program's start-up seen from outside: exit status and the lines it prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int status;
    std::string out;
};

struct StartupRun : ::testing::Test {
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() /
            ("psxv-start-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A private copy, so settings.toml and the sidecars beside it are this test's own.
        fs::copy_file(PSXV_MAIN_BIN, dir / "psxvantro");
        // With the bundled BIOS beside it, as the build leaves it.
        fs::create_directories(dir / "bios");
        fs::copy_file(PSXV_BIOS_IMAGE, dir / "bios/diraruvo.bin");
        write("game.toml", "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    ProgramRun run(std::string args, const std::string& program = "psxvantro", const std::string& cwd = ".") {
        // A start that gets through now runs the session: end it after its first frame.
        if (args.find("--headless") != std::string::npos && args.find("--exit-at-frame") == std::string::npos &&
            args.find("--launcher-disc-check") == std::string::npos)
            args += " --exit-at-frame 1";
        std::string cmd = "cd '" + (dir / cwd).string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY timeout -k 5 60 ./" +
            program + " " + args + " 2>&1";
        ProgramRun r{-1, {}};
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }
    // An ISO9660 image whose SYSTEM.CNF boots the given serial.
    std::string make_iso(const std::string& name, const std::string& boot) {
        fs::path src = dir / (name + ".d");
        write(name + ".d/SYSTEM.CNF", "BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\n");
        write(name + ".d/" + boot, std::string(4096, 'x'));
        std::string cmd =
            "xorriso -as mkisofs -quiet -o '" + (dir / name).string() + "' '" + src.string() + "' 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return name;
    }
};

bool has(const ProgramRun& r, const std::string& text) { return r.out.find(text) != std::string::npos; }

TEST_F(StartupRun, RefusalsFromOutside) {
    struct Case {
        const char* what;
        const char* args;
        const char* expect;
    } cases[] = {
        {"broken game.toml", "--headless --game broken.toml", "psxvantro: failed to load --game "},
        {"missing game.toml", "--headless --game nothere.toml", "The file that --game names does not exist: "},
        {"no disc", "--headless --game game.toml", "psxvantro: start refused (no_disc)"},
        {"missing disc", "--headless --game game.toml --disc gone.iso", "psxvantro: start refused (no_disc)"},
        {"missing disc named", "--headless --game game.toml --disc gone.iso", "Disc Image Not Found: "},
        {"memory-card folder", "--headless --game game.toml --memcard-dir plain/cards",
         "psxvantro: start refused (memcard_dir)"},
    };
    write("broken.toml", "name = [\n");
    write("plain", "a file, not a folder");
    for (const auto& c : cases) {
        ProgramRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
        EXPECT_TRUE(has(r, c.expect)) << c.what << "\n" << r.out;
    }
}

TEST_F(StartupRun, DiscCheckAndDiscChoice) {
    make_iso("good.iso", "SLUS_123.45");
    make_iso("other.iso", "SLUS_999.99");
    ProgramRun ok = run("--headless --game game.toml --launcher-disc-check --disc good.iso");
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_TRUE(has(ok, "launcher-disc-check expected=SLUS_123.45 serial=SLUS-12345 verdict=1 iso=1 handoff=0"))
        << ok.out;
    // A relative --disc is the executable's neighbour whatever the current folder is.
    fs::create_directories(dir / "elsewhere");
    ProgramRun moved =
        run("--headless --game game.toml --launcher-disc-check --disc good.iso", "../psxvantro", "elsewhere");
    EXPECT_EQ(moved.status, 0) << moved.out;
    ProgramRun bad = run("--headless --game game.toml --launcher-disc-check --disc other.iso");
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_TRUE(has(bad, "serial=SLUS-99999 verdict=3 iso=1")) << bad.out;

    ProgramRun wrong = run("--headless --game game.toml --disc other.iso");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(has(wrong, "psxvantro: start refused (wrong_disc)")) << wrong.out;
    // The right disc passes, and the bundled BIOS beside the executable is taken.
    ProgramRun right = run("--headless --game game.toml --disc good.iso");
    EXPECT_EQ(right.status, 0) << right.out;
    EXPECT_TRUE(has(right, "psxvantro: start-up complete: disc ")) << right.out;
    // The remembered disc of disc.cfg is used without --disc.
    write("disc.cfg", "good.iso\r\n");
    ProgramRun cached = run("--headless --game game.toml");
    EXPECT_TRUE(has(cached, "start-up complete: disc ")) << cached.out;
    // Without the bundled image the start stops at the BIOS.
    fs::remove(dir / "bios/diraruvo.bin");
    EXPECT_TRUE(has(run("--headless --game game.toml"), "start refused (no_bios)"));
}

TEST_F(StartupRun, BrokenSettingsAreSetAside) {
    write("settings.toml", "[video\nrenderer = 1\n");
    ProgramRun r = run("--headless --game game.toml");
    EXPECT_TRUE(fs::exists(dir / "settings.toml.bad"));
    EXPECT_FALSE(fs::exists(dir / "settings.toml"));
    EXPECT_TRUE(has(r, "Settings file ignored: settings.toml has a TOML syntax error")) << r.out;
    EXPECT_TRUE(has(r, "The broken file was preserved as:")) << r.out;

    // A settings file that cannot be opened is left alone.
    fs::create_directories(dir / "settings.toml");
    r = run("--headless --game game.toml");
    EXPECT_TRUE(fs::is_directory(dir / "settings.toml"));
    EXPECT_FALSE(has(r, "Settings file ignored")) << r.out;
}

TEST_F(StartupRun, OwnGameTomlBesideTheExecutableComesFirst) {
    fs::copy_file(dir / "psxvantro", dir / "demo");
    write("demo.game.toml", "[game]\nname = \"Own\"\nserial = \"SLUS_999.99\"\n");
    ProgramRun own = run("--headless", "demo");
    EXPECT_TRUE(has(own, "demo.game.toml (Own, SLUS_999.99)")) << own.out;
    EXPECT_TRUE(has(run("--headless"), "game.toml (Demo, SLUS_123.45)"));
}

TEST_F(StartupRun, PluginAuditStatus) {
    ProgramRun none = run("--audit-mod-plugins");
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(has(none, "mod plugin audit: FAIL"));
    // The runtime's built-in plugins are registered before start-up: a manifest must declare them.
    write("m/demo/manifest.toml",
          "format_version = 1\nid = \"x\"\nversion = \"1.0.0\"\nname = \"X\"\n[[target]]\ngame_id = \"*\"\n");
    ProgramRun bare = run("--audit-mod-plugins m --headless");
    EXPECT_EQ(bare.status, 1);
    EXPECT_TRUE(has(bare, "  UNDECLARED (can never run): psx.fast-loading")) << bare.out;
    EXPECT_TRUE(has(bare, "  UNDECLARED (can never run): psx.hd-textures")) << bare.out;
    EXPECT_TRUE(has(bare, "  UNDECLARED (can never run): psx.playable-replays")) << bare.out;
    std::string plugins;
    for (const char* id : {"psx.fast-loading", "psx.cd-speed", "psx.debug-server", "psx.bezel", "psx.8mb-ram",
                           "psx.hd-textures", "psx.playable-replays"})
        plugins += std::string("[[plugin]]\nfeature = \"main\"\nid = \"") + id + "\"\n";
    write("m/demo/manifest.toml",
          "format_version = 14\nid = \"x\"\nversion = \"1.0.0\"\nname = \"X\"\n[[target]]\n"
          "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n" +
              plugins);
    ProgramRun one = run("--audit-mod-plugins m --headless");
    EXPECT_EQ(one.status, 0) << one.out;
    EXPECT_TRUE(has(one, "mod plugin audit: PASS"));
    EXPECT_TRUE(has(one, "mod plugin audit: 1 manifest(s), 7 declared id(s), 7 registered id(s)")) << one.out;
}

// Start-up registers the title's built-in modules before the plan is resolved:
// a package that asks for all of them starts, and one asking for an id nobody
// registered is refused with that id named.
TEST_F(StartupRun, EveryBuiltInModuleIsThereForThePlan) {
    make_iso("good.iso", "SLUS_123.45");
    const auto manifest = [](std::vector<std::string> ids) {
        std::string text =
            "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\ngame_id = \"*\"\n"
            "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n";
        for (const std::string& id : ids) text += "[[plugin]]\nfeature = \"main\"\nid = \"" + id + "\"\n";
        return text;
    };
    const std::vector<std::string> modules = {"kw1.widescreen",         "kw1.near-clip",          "kw1.scene",
                                              "kw1.camera-collision",   "kw1.right-stick-camera", "kw1.mouse-aim",
                                              "kw1.character-geometry", "kw1.distant-characters"};
    write("mods/installed/kw1/1.0.0/manifest.toml", manifest(modules));
    ProgramRun all = run("--headless --game game.toml --disc good.iso");
    EXPECT_FALSE(has(all, "trusted plugin is unavailable")) << all.out;
    EXPECT_TRUE(has(all, "start-up complete: disc ")) << all.out;

    write("mods/installed/kw1/1.0.0/manifest.toml", manifest({"kw1.scene", "kw1.no-such-module"}));
    ProgramRun unknown = run("--headless --game game.toml --disc good.iso");
    EXPECT_TRUE(has(unknown, "trusted plugin is unavailable: kw1.no-such-module")) << unknown.out;
    EXPECT_FALSE(has(unknown, "unavailable: kw1.scene")) << unknown.out;
    EXPECT_TRUE(has(unknown, "start refused (mods)")) << unknown.out;
}

}  // namespace

namespace {

// Game mode skips the launcher only when a disc is really there; the disc check
// ends the run right after the decision, before any box or picker could open.
TEST_F(StartupRun, GameModeSkipsTheLauncherOnlyForAnExistingDisc) {
    write("game.toml",
          "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n[[game.discs]]\npath = \"one.iso\"\nserial = "
          "\"SLUS_123.45\"\n");
    ProgramRun missing = run("--game-mode --launcher-disc-check --game game.toml");
    EXPECT_TRUE(has(missing, "psxvantro: game mode (--game-mode): fullscreen, launcher first (no disc set up yet)"))
        << missing.out;
    make_iso("one.iso", "SLUS_123.45");
    ProgramRun present = run("--game-mode --launcher-disc-check --game game.toml");
    EXPECT_TRUE(has(present, "psxvantro: game mode (--game-mode): fullscreen, no launcher")) << present.out;
}

TEST_F(StartupRun, RememberedDiscOfAnotherProgramIsSkipped) {
    make_iso("one.iso", "SLUS_123.45");
    make_iso("two.iso", "SLUS_123.46");
    write("game.toml",
          "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\nprogram_discs = [1]\n"
          "[[game.discs]]\npath = \"one.iso\"\nserial = \"SLUS_123.45\"\n"
          "[[game.discs]]\npath = \"two.iso\"\nserial = \"SLUS_123.46\"\n");
    // The first roster disc is the default disc.
    ProgramRun def = run("--headless --game game.toml");
    EXPECT_TRUE(has(def, "program of a 2-disc set; this build boots 1 of them (first: set disc 1)")) << def.out;
    EXPECT_TRUE(has(def, "start-up complete: disc ")) << def.out;
    // Disc 2 belongs to another program of the set: the launcher check refuses it.
    ProgramRun other = run("--headless --game game.toml --launcher-disc-check --disc two.iso");
    EXPECT_EQ(other.status, 1) << other.out;
}

// The program of the set that boots disc 2: its own disc is the default, and it
// replaces a remembered disc of the other program.
TEST_F(StartupRun, SecondProgramOfASetMountsItsOwnDisc) {
    make_iso("one.iso", "SLUS_123.45");
    make_iso("two.iso", "SLUS_123.46");
    write("game.toml",
          "[game]\nname = \"Demo\"\nserial = \"SLUS_123.46\"\nprogram_discs = [2]\n"
          "[[game.discs]]\npath = \"one.iso\"\nserial = \"SLUS_123.45\"\n"
          "[[game.discs]]\npath = \"two.iso\"\nserial = \"SLUS_123.46\"\n");
    ProgramRun def = run("--headless --game game.toml");
    EXPECT_TRUE(has(def, "start-up complete: disc ")) << def.out;
    write("settings.toml", "[disc]\npath = \"one.iso\"\n");
    ProgramRun remembered = run("--headless --game game.toml");
    EXPECT_TRUE(has(remembered,
                    "the remembered disc belongs to another program of this set; mounting this program's "
                    "own disc instead"))
        << remembered.out;
    EXPECT_TRUE(has(remembered, "start-up complete: disc ")) << remembered.out;
}

}  // namespace

#include "host/startup/startup_sequence.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"

namespace {

// Start-up installs the dirty-RAM game hooks before it reads game.toml.
void start_with_unreadable_config_and_report_hooks() {
    char a0[] = "psxvantro", a1[] = "--headless", a2[] = "--game", a3[] = "/nonexistent/game.toml";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    int rc = psxvantro_main(4, argv);
    bool hooked = g_fntrace_game_load_hook == dirty_ram_pc_table_game_load &&
        g_fntrace_game_phase_hook == dirty_ram_overlay_floor_on_game_phase;
    std::fflush(nullptr);
    std::_Exit(rc == 1 && hooked ? 0 : 3);
}

TEST(StartupHooks, DirtyRamFollowsTheGameFromEarlyStartUp) {
    EXPECT_EXIT(start_with_unreadable_config_and_report_hooks(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

#include "host/startup/disc_choice.h"

namespace {

// One verify call must not change what the next one expects.
TEST_F(StartupRun, DiscVerifyKeepsTheTitleSerialBetweenChecks) {
    make_iso("one.iso", "SLUS_123.45");
    make_iso("two.iso", "SLUS_123.46");
    make_iso("stray.iso", "SLUS_999.99");
    g_disc_metadata_roster = {dir / "one.iso", dir / "two.iso"};
    g_disc_serials = {"SLUS_123.45", "SLUS_123.46"};
    g_program_discs = {1};
    g_lnch_expected_serial = "SLUS_123.45";
    VantroLauncherCDiscVerify v{};
    ASSERT_EQ(ae_disc_verify((dir / "stray.iso").c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 3);
    ASSERT_EQ(ae_disc_verify((dir / "two.iso").c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 3) << v.serial;
    EXPECT_EQ(g_lnch_expected_serial, "SLUS_123.45");
    ASSERT_EQ(ae_disc_verify((dir / "one.iso").c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 1);
    g_disc_metadata_roster.clear();
    g_disc_serials.clear();
    g_program_discs.clear();
    g_lnch_expected_serial.clear();
}

}  // namespace

namespace {

// --help, and every wrong argument ends the start with status 2 and the reason.
TEST_F(StartupRun, UsageAndWrongArgumentsFromOutside) {
    ProgramRun help = run("--help");
    EXPECT_EQ(help.status, 0) << help.out;
    for (const char* part : {"Usage: psxvantro --disc IMAGE", "--capture-size WxH", "--debug-port N",
                             "Relative paths on the command line are taken from the executable's folder"})
        EXPECT_TRUE(has(help, part)) << part << "\n" << help.out;
    EXPECT_FALSE(has(help, "main() entered")) << help.out;

    struct Case {
        const char* args;
        const char* said;
    } cases[] = {
        {"--headless --bogus", "psxvantro: unknown option --bogus"},
        {"--headless --exit-at-frame abc", "--exit-at-frame abc: not a frame number"},
        {"--headless --debug-port 99999", "--debug-port 99999: the port is a number from 1 to 65535"},
        {"--headless --capture-size 10x10", "--capture-size 10x10: width and height must each be 64 to 16384"},
        {"--headless --exit-at-frame 1 --debug-port", "--debug-port needs a value"},
    };
    for (const auto& c : cases) {
        ProgramRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
        EXPECT_TRUE(has(r, c.said)) << c.args << "\n" << r.out;
        EXPECT_TRUE(has(r, "see 'psxvantro --help'")) << c.args << "\n" << r.out;
    }
}

// Without game.toml the start names where it looked and what the file must hold; one
// found above the executable's folder is used and said so.
TEST_F(StartupRun, MissingGameConfigSaysWhereItLookedAndWhatItNeeds) {
    make_iso("good.iso", "SLUS_123.45");
    fs::create_directories(dir / "bin/bios");
    fs::copy_file(dir / "psxvantro", dir / "bin/psxvantro");
    fs::copy_file(dir / "bios/diraruvo.bin", dir / "bin/bios/diraruvo.bin");
    ProgramRun above = run("--headless --disc ../good.iso", "psxvantro", "bin");
    EXPECT_TRUE(has(
        above, "no game.toml beside the executable; using " + (dir / "game.toml").string() + " from a folder above it"))
        << above.out;
    EXPECT_TRUE(has(above, "start-up complete")) << above.out;

    fs::remove(dir / "game.toml");
    ProgramRun none = run("--headless --disc good.iso");
    EXPECT_EQ(none.status, 1) << none.out;
    EXPECT_TRUE(has(none,
                    "No game.toml was found. Looked for " + (dir / "psxvantro.game.toml").string() +
                        ", then game.toml in " + dir.string() + " and in each folder above it"))
        << none.out;
    EXPECT_TRUE(has(none, "serial = \"SLUS_000.01\"")) << none.out;
    EXPECT_TRUE(has(none, "start refused (config_unreadable)")) << none.out;
    EXPECT_FALSE(has(none, "failed to load --game :")) << none.out;
}

// A BIOS named on the command line is run, or the start is refused with the reason;
// it is never swapped for the bundled one.
TEST_F(StartupRun, CommandLineBiosIsRunOrRefusedWithTheReason) {
    make_iso("good.iso", "SLUS_123.45");
    write("random.bin", std::string(524288, '\x5A'));
    struct Case {
        const char* args;
        int status;
        const char* said;
    } cases[] = {
        {"--bios nothere.bin", 1, "BIOS Not Found: The BIOS file given on the command line does not exist:"},
        {"--bios random.bin", 1, "is not a BIOS this build can run"},
        {"--bios good.iso", 1, "is not a PlayStation BIOS image: a BIOS image is 524288 bytes"},
        {"--bios bios", 1, "BIOS Not Found: BIOS file not found. "},
        {"--bios bios/diraruvo.bin", 0, "start-up complete: disc "},
    };
    for (const auto& c : cases) {
        ProgramRun r = run(std::string("--headless --disc good.iso ") + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_TRUE(has(r, c.said)) << c.args << "\n" << r.out;
        if (c.status) EXPECT_TRUE(has(r, "start refused (no_bios)")) << c.args << "\n" << r.out;
    }
}

// The game's code reaches the text-image guard at bring-up: the title's own executable
// first, else the disc's boot executable; with neither the warning says the guard is off.
TEST_F(StartupRun, TextImageGuardTakesTheGamesCode) {
    // A PS-X EXE: its header names the text address, 4 KiB of code follow it.
    std::string exe(2048 + 4096, '\x11');
    exe.replace(0, 8, "PS-X EXE");
    exe.replace(0x18, 4, std::string("\x00\x00\x01\x80", 4));
    make_iso("plain.iso", "SLUS_123.45");
    const fs::path exe_disc = dir / "exe.iso.d";
    write("exe.iso.d/SYSTEM.CNF", "BOOT = cdrom:\\GAME\\MAIN.EXE;1\r\n");
    write("exe.iso.d/GAME/MAIN.EXE", exe);
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -o '" + (dir / "exe.iso").string() + "' '" + exe_disc.string() +
                           "' 2>/dev/null")
                              .c_str()),
              0);
    // A boot file no longer than an executable header holds no code.
    write("empty.iso.d/SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\n");
    write("empty.iso.d/SLUS_123.45", exe.substr(0, 2048));
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -o '" + (dir / "empty.iso").string() + "' '" +
                           (dir / "empty.iso.d").string() + "' 2>/dev/null")
                              .c_str()),
              0);
    write("local/game.toml", "[game]\nname = \"Demo\"\nexe = \"main.exe\"\nload_address = \"0x80020000\"\n");
    write("local/main.exe", exe);
    write("any.toml", "[game]\nname = \"Demo\"\n");
    struct Case {
        const char* args;
        const char* said;
    } cases[] = {
        {"--game any.toml --disc exe.iso",
         "psxvantro: text image guard armed (0x00010000..0x00011000, disc game/main.exe)"},
        {"--game local/game.toml --disc exe.iso",
         "psxvantro: text image guard armed (0x00020000..0x00021000, local EXE)"},
        {"--game any.toml --disc empty.iso",
         "psxvantro: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE)"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run(std::string("--headless ") + c.args);
        EXPECT_TRUE(has(r, c.said)) << c.args << "\n" << r.out;
    }
    // The disc's SYSTEM.CNF boot file with no PS-X EXE header still counts as the game's code.
    EXPECT_TRUE(has(run("--headless --game game.toml --disc plain.iso"),
                    "text image guard armed (0x00000000..0x00000800, disc slus_123.45)"));
}

// Every relative path is read from the executable's folder, whatever the working folder;
// a path that only the working folder has is named in the refusal.
TEST_F(StartupRun, RelativePathsAreReadFromTheExecutablesFolder) {
    make_iso("good.iso", "SLUS_123.45");
    fs::create_directories(dir / "elsewhere");
    ProgramRun moved =
        run("--headless --game game.toml --disc good.iso --capture-out cap --capture-from 1 "
            "--capture-to 1",
            "../psxvantro", "elsewhere");
    EXPECT_EQ(moved.status, 0) << moved.out;
    EXPECT_TRUE(fs::exists(dir / "cap/frame_000001.png")) << moved.out;
    EXPECT_FALSE(fs::exists(dir / "elsewhere/cap")) << moved.out;

    fs::rename(dir / "good.iso", dir / "elsewhere/mine.iso");
    ProgramRun here = run("--headless --disc mine.iso", "../psxvantro", "elsewhere");
    EXPECT_EQ(here.status, 1) << here.out;
    EXPECT_TRUE(has(here, (dir / "mine.iso").string() + ": the disc image does not exist")) << here.out;
    EXPECT_TRUE(has(here, "the working folder has " + (dir / "elsewhere/mine.iso").string())) << here.out;
}

// The built-in BIOS is the installation's: a changed copy in the working folder is
// never read, and a changed one beside the executable is refused wherever it starts.
TEST_F(StartupRun, BuiltInBiosIsTheOneBesideTheExecutable) {
    make_iso("good.iso", "SLUS_123.45");
    std::ifstream in(dir / "bios/diraruvo.bin", std::ios::binary);
    std::string rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(rom.size(), 0x100u);
    rom[0x100] = char(rom[0x100] ^ 0x55);
    write("elsewhere/bios/diraruvo.bin", rom);
    ProgramRun start = run("--headless --disc good.iso", "../psxvantro", "elsewhere");
    EXPECT_EQ(start.status, 0) << start.out;
    EXPECT_TRUE(has(start, "start-up complete")) << start.out;
    EXPECT_FALSE(has(start, "Bundled BIOS Missing")) << start.out;

    fs::rename(dir / "bios/diraruvo.bin", dir / "good.rom");
    write("bios/diraruvo.bin", rom);
    fs::rename(dir / "good.rom", dir / "elsewhere/bios/diraruvo.bin");
    ProgramRun refused = run("--headless --disc good.iso", "../psxvantro", "elsewhere");
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(has(refused, "Bundled BIOS Missing")) << refused.out;
}

// Discs that cannot start a game are refused before the start, each with its reason.
TEST_F(StartupRun, DiscsThatCannotStartAreRefusedWithTheReason) {
    make_iso("good.iso", "SLUS_123.45");
    write("lost.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write("random.iso", std::string(600 * 2048, '\x33'));
    write("plain.d/README.TXT", "no program here\n");
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -o '" + (dir / "plain.iso").string() + "' '" +
                           (dir / "plain.d").string() + "' 2>/dev/null")
                              .c_str()),
              0);
    write("free.toml", "[game]\nname = \"Any\"\n");
    struct Case {
        const char* disc;
        const char* said;
    } cases[] = {
        {"lost.cue", "FILE \"gone.bin\" is missing"},
        {"random.iso", "the image holds no ISO9660 volume"},
        {"plain.iso", "the disc has no readable SYSTEM.CNF"},
    };
    for (const auto& c : cases) {
        ProgramRun r = run(std::string("--headless --game free.toml --disc ") + c.disc);
        EXPECT_EQ(r.status, 1) << c.disc << "\n" << r.out;
        EXPECT_TRUE(has(r, c.said)) << c.disc << "\n" << r.out;
        EXPECT_TRUE(has(r, "start refused (no_disc)")) << c.disc << "\n" << r.out;
        EXPECT_FALSE(has(r, "could not mount")) << c.disc << "\n" << r.out;
    }
    EXPECT_EQ(run("--headless --game free.toml --disc good.iso").status, 0);
}

}  // namespace

TEST_F(StartupRun, NetplayStartIsRefusedWithoutTheNetplayLibrary) {
    make_iso("good.iso", "SLUS_123.45");
    // However the disc is named, or when it names none that exists, netplay is the reason.
    for (const char* ask : {"--disc good.iso --netplay", "--disc good.iso --net-peer 10.0.0.2:7777",
                            "--netplay good.iso", "--netplay --disc missing.iso", "--netplay"}) {
        ProgramRun r = run(std::string("--headless --game game.toml ") + ask);
        EXPECT_EQ(r.status, 1) << ask << "\n" << r.out;
        EXPECT_TRUE(has(r,
                        "psxvantro: netplay start failed (-1) \xE2\x80\x94 This build has no netplay: it was built "
                        "without the netplay library."))
            << r.out;
        EXPECT_TRUE(has(r, "psxvantro: start refused (netplay_start)")) << r.out;
        EXPECT_FALSE(has(r, "executing from PC=")) << r.out;
        std::ifstream in(dir / "psx_last_run_report.json");
        std::stringstream report;
        report << in.rdbuf();
        EXPECT_NE(report.str().find("\"start_refused\": {\"kind\": \"netplay_start\", \"title\": \"Match could not "
                                    "start\", \"message\": \"This build has no netplay: it was built without the "
                                    "netplay library.\"}"),
                  std::string::npos)
            << report.str();
        EXPECT_EQ(report.str().find(dir.string()), std::string::npos);
    }
    // PSX_NETPLAY asks for it too.
    setenv("PSX_NETPLAY", "1", 1);
    ProgramRun env = run("--headless --game game.toml --disc good.iso");
    unsetenv("PSX_NETPLAY");
    EXPECT_EQ(env.status, 1) << env.out;
    EXPECT_TRUE(has(env, "start refused (netplay_start)")) << env.out;
}

// The Start traces follow what the serial port hands the game each frame, offline too.
TEST_F(StartupRun, StartTracesPrintEverySampleOffline) {
    make_iso("good.iso", "SLUS_123.45");
    setenv("PSX_START_BISECT", "1", 1);
    setenv("PSX_START_CONSUMER", "1", 1);
    ProgramRun r = run("--headless --game game.toml --disc good.iso --exit-at-frame 30");
    unsetenv("PSX_START_BISECT");
    unsetenv("PSX_START_CONSUMER");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "psxvantro: start-bisect ON (PSX_START_BISECT=1")) << r.out;
    EXPECT_TRUE(has(r, "psxvantro: start-bisect n=1 mode=offline path=offline-")) << r.out;
    EXPECT_TRUE(has(r, " sim=1 sdl=na cap=na deb=na sio=0 latch=0 tip_hold=0 resim=0\n")) << r.out;
    EXPECT_TRUE(has(r, "psxvantro: start-bisect n=20 ")) << r.out;
    EXPECT_TRUE(has(r, "psxvantro: start-consumer n=1 mode=offline sim=1 slot=0 start=0 edge=- buttons=ffff")) << r.out;
    EXPECT_TRUE(has(r, "psxvantro: start-consumer n=20 mode=offline sim=20 ")) << r.out;
}

TEST_F(StartupRun, TranslationTablesBesideTheExecutableLoadAtStart) {
    make_iso("good.iso", "SLUS_123.45");
    write("translations/fr.toml", "[[entry]]\nsrc_hex = \"82cd82a2\"\nfr = \"Oui\"\n");
    write("translations/broken.toml", "entry = [1]\n");
    // Every file left out says which and why, on one line.
    write("translations/syntax.toml", "[[entry]\nsrc_hex = 1\n");
    write("translations/latin1.toml", "# caf\xe9\n");
    write("translations/deep.toml", "x = " + std::string(100000, '[') + std::string(100000, ']') + "\n");
    setenv("PSX_LANG", "fr", 1);
    ProgramRun r = run("--headless --game game.toml --disc good.iso");
    unsetenv("PSX_LANG");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "[xlate] skipped broken.toml: ")) << r.out;
    EXPECT_TRUE(has(r, "[xlate] skipped syntax.toml: ")) << r.out;
    EXPECT_TRUE(has(r, "[xlate] skipped latin1.toml: invalid UTF-8 at byte 5\n")) << r.out;
    EXPECT_TRUE(has(r, "[xlate] skipped deep.toml: nesting deeper than 32 levels at byte 36\n")) << r.out;
    const size_t syntax = r.out.find("[xlate] skipped syntax.toml: ");
    ASSERT_NE(syntax, std::string::npos);
    EXPECT_EQ(r.out.compare(r.out.find('\n', syntax) + 1, 7, "[xlate]"), 0) << "one line: " << r.out;
    EXPECT_TRUE(has(r, "[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s) in "))
        << r.out;
    EXPECT_TRUE(has(r, "translations (lang=fr apply=on)\n")) << r.out;
}

// Host files far past any size the programs write are refused by their size,
// before a byte is read, each with its name and why, and left as they are.
TEST_F(StartupRun, HostFilesPastTheirLimitAreRefusedUnread) {
    make_iso("good.iso", "SLUS_123.45");
    constexpr uintmax_t kHuge = uintmax_t(2) << 30;  // sparse: no disk space is used
    const char* const files[] = {"keybinds.ini", "input.ini", "config.ini", "translations/huge.toml"};
    for (const char* f : {"settings.toml", "keybinds.ini", "input.ini", "config.ini", "translations/huge.toml"}) {
        write(f, "");
        fs::resize_file(dir / f, kHuge);
    }
    // config.ini is read beside the program, never from the working folder.
    write("elsewhere/config.ini", "");
    fs::resize_file(dir / "elsewhere/config.ini", kHuge);
    const std::string game = (dir / "game.toml").string(), disc = (dir / "good.iso").string();
    setenv("PSX_LANG", "fr", 1);
    ProgramRun r = run("--headless --game '" + game + "' --disc '" + disc + "'", "../psxvantro", "elsewhere");
    unsetenv("PSX_LANG");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string at = fs::canonical(dir).string() + "/";
    const std::string big = std::to_string(kHuge) + " bytes";
    EXPECT_TRUE(has(r,
                    "psxvantro: settings file refused: " + at + "settings.toml: file of " + big +
                        " is larger than the 8388608 bytes a TOML file may have\n"))
        << r.out;
    // Set aside like a file the TOML reader refuses, whole.
    EXPECT_EQ(fs::file_size(dir / "settings.toml.bad"), kHuge);
    EXPECT_TRUE(has(r,
                    "[Keybinds] Cannot read " + at + "keybinds.ini: it is " + big +
                        ", more than the 1048576 bytes a settings file may have;"))
        << r.out;
    for (const char* ini : {"input.ini", "config.ini"})
        EXPECT_TRUE(has(r,
                        "psxvantro: " + at + ini + " not read: it is " + big +
                            ", more than the 1048576 bytes a settings file may have; the defaults are used\n"))
            << ini << "\n"
            << r.out;
    EXPECT_TRUE(has(r, "[xlate] skipped huge.toml: file of " + big + " is larger than the 8388608 bytes")) << r.out;
    EXPECT_FALSE(has(r, "elsewhere/config.ini")) << r.out;
    for (const char* f : files) EXPECT_EQ(fs::file_size(dir / f), kHuge) << f << " was rewritten";
    // Nor when there is none beside the program.
    fs::remove(dir / "config.ini");
    r = run("--headless --game '" + game + "' --disc '" + disc + "'", "../psxvantro", "elsewhere");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(has(r, "config.ini not read")) << r.out;
}

// A line far longer than any the programs write is skipped with a word; the
// lines around it still count.
TEST_F(StartupRun, OverlongIniLinesAreSkippedAndTheRestIsRead) {
    make_iso("good.iso", "SLUS_123.45");
    write("input.ini", "[controller]\nenabled = " + std::string(200000, '1') + "\n[mapping]\ncross = button:a\n");
    ProgramRun r = run("--headless --game game.toml --disc good.iso");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "input.ini: a line longer than 4096 bytes skipped\n")) << r.out;
}

// A selection whose package this build lacks is kept but inactive: the
// start's rewrite of mods/state.toml keeps its switch and values whole.
TEST_F(StartupRun, KeptButInactiveModSelectionStaysWhole) {
    make_iso("good.iso", "SLUS_123.45");
    write("mods/state.toml",
          "format_version = 2\n\n[[package]]\nid = \"gone\"\nversion = \"2.0.0\"\nenabled = true\n"
          "[package.values]\nspeed = \"fast\"\nlevel = \"3\"\n\n[[feature]]\npackage_id = \"gone\"\n"
          "id = \"extra\"\nenabled = true\n[feature.values]\ncolour = \"red\"\n");
    ProgramRun r = run("--headless --game game.toml --disc good.iso");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "mod selection kept but inactive: gone")) << r.out;
    std::ifstream in(dir / "mods/state.toml");
    const std::string state((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Saved over the file: the records stay as the player wrote them.
    for (const char* line :
         {"id = \"gone\"\nversion = \"2.0.0\"\nenabled = true\n[package.values]\nspeed = \"fast\"\n"
          "level = \"3\"\n",
          "package_id = \"gone\"\nid = \"extra\"\nenabled = true\n[feature.values]\ncolour = \"red\"\n"})
        EXPECT_NE(state.find(line), std::string::npos) << state;
}

namespace {

ProgramRun run_dev(const std::string& args) {
    ProgramRun r{-1, {}};
    FILE* p = popen((std::string("'") + PSXV_DEV_BIN + "' " + args + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Every command psxv-dev lists answers --help with its own usage line, not with an error.
TEST(DevToolHelp, EveryListedCommandAnswersHelp) {
    const ProgramRun list = run_dev("help");
    ASSERT_EQ(list.status, 0) << list.out;
    std::istringstream lines(list.out);
    std::vector<std::string> commands;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  ", 0) == 0) commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    ASSERT_GE(commands.size(), 10u) << list.out;
    for (const std::string& c : commands)
        for (const char* flag : {"--help", "-h"}) {
            const ProgramRun r = run_dev(c + " " + flag);
            EXPECT_EQ(r.status, 0) << c << " " << flag << "\n" << r.out;
            EXPECT_EQ(r.out.rfind("usage: psxv-dev " + c + " ", 0), 0u) << c << " " << flag << "\n" << r.out;
        }
    // A command still refuses what it does not take.
    EXPECT_EQ(run_dev("memcard frobnicate").status, 2);
}

}  // namespace
