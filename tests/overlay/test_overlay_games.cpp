// Programs that stand for a game's own code, booted from a disc by the
// program with the overlay cache on: an interrupt dispatcher that ends in
// ReturnFromException under a game loop, a heap allocator that checks
// itself every frame, and a frame loop that times its GTE and arithmetic
// work with a root counter and prints that figure, the workload's 3D game
// keeping its own frame clock the same way, and a program timing what each
// operation a game's work has costs, each built at -O0 and -Og, and a script
// machine whose step is a switch, at -O2. The first start captures
// the code; compiled by the staged toolchain's command, the units make the
// next starts run natively (the cache warm, the interpreter taking what no
// unit holds), each to the program's own end with the console lines of the
// interpreted start; psxv-dev on the same cache ends in the interpreter's
// registers and RAM.
#include <sys/wait.h>

#include <regex>

#include "overlay_fixture.h"
#include "overlay_product.h"

using namespace ovtest;

namespace {

std::string text_of(const fs::path& p) {
    const std::vector<uint8_t> b = read_file(p.string());
    return std::string(b.begin(), b.end());
}

// The program's console lines from the BIOS's port, from its first ("<name> start") on.
std::string console(const std::string& log, const std::string& name) {
    std::istringstream in(log);
    std::string out;
    bool started = false;
    for (std::string line; std::getline(in, line);) {
        static const std::string k = "psxvantro: bios: ";
        if (line.rfind(k, 0) != 0) continue;
        const std::string text = line.substr(k.size());
        started = started || text == name + " start";
        if (started) out += text + "\n";
    }
    return out;
}

long long loader_count(const std::string& log, int which) {
    std::smatch m;
    return std::regex_search(
               log, m,
               std::regex("overlay loader: \\d+ libraries, \\d+ candidates, (\\d+) native calls, (\\d+) interpreted"))
        ? std::atoll(m[which].str().c_str())
        : -1;
}

class OverlayGames : public ::testing::TestWithParam<const char*> {
  protected:
    fs::path dir;
    std::string program, name;  // ov_heap_O0, heap

    void SetUp() override {
        program = GetParam();
        const size_t from = program.rfind("ov_", 0) == 0 ? 3 : 0;  // game3d_clock_O0 is a workload's
        name = program.substr(from, program.rfind('_') - from);
        dir = fs::temp_directory_path() / ("psxv-overlay-games-" + program + "-" + std::to_string(getpid()));
        if (!fs::exists(fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        ASSERT_TRUE(stage_product(dir, exe_path(program), "overlay games", dir / "game.iso"));
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty() && !HasFailure()) fs::remove_all(dir, ec);
    }
    // One start of the program on the disc; its exit status, the log in *log.
    // The programs end by themselves near frame 3010: the frame bound is a hang guard.
    int start(const std::string& toml, std::string* log, const std::string& env = "") {
        const fs::path out = dir / "start.log";
        const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY SDL_AUDIODRIVER=dummy " + env +
            " timeout -k 5 240 ./bin/psxvantro --game '" + (dir / toml).string() + "' --disc '" +
            (dir / "game.iso").string() + "' --memcard-dir '" + (dir / "cards").string() +
            "' --headless --exit-at-frame 20000 > '" + out.string() + "' 2>&1";
        const int st = std::system(cmd.c_str());
        *log = text_of(out);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // psxv-dev's run of the program under the BIOS: the --regs line without the
    // instruction count, and the RAM of the program's data in *ram.
    std::string regs_and_ram(const std::string& extra, std::vector<uint8_t>* ram, std::string* log) {
        const std::string dump = (dir / "ram.bin").string();
        ovtest::run(std::string(PSXV_DEV_BIN) + " run-exe '" + exe_path(program) +
                        "' --bios bundled --frames 20000 --regs --stats --ram-dump 0x80010000:0x40000:" + dump + " " +
                        extra,
                    log);
        std::string regs;
        std::istringstream lines(*log);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("{\"pc\":", 0) == 0) regs = line;
        const size_t at = regs.find(",\"instructions\":");
        if (at != std::string::npos) regs.erase(at, regs.find(',', at + 1) - at);
        *ram = read_file(dump);
        return regs;
    }
    // psxv-dev's options that run it on the start's unit cache, the title's configuration hash named.
    std::string cache_options() {
        std::string out;
        ovtest::run(std::string(PSXV_DEV_BIN) + " config dump '" + (dir / "game.toml").string() + "'", &out);
        const size_t at = out.find("\"overlay_codegen_config_hash\":");
        EXPECT_NE(at, std::string::npos) << out;
        const std::string hash =
            at == std::string::npos ? "" : std::to_string(std::strtoul(out.c_str() + at + 30, nullptr, 10));
        return "--overlay-cache '" + (dir / "bin" / "cache").string() +
            "' --overlay-game SLUS_000.01 --overlay-config-hash " + hash;
    }
};

}  // namespace

TEST_P(OverlayGames, WarmCacheStartsRunToTheEndAsInterpreted) {
    std::string interp_log;
    ASSERT_EQ(start("plain.toml", &interp_log), 0) << interp_log;
    const std::string expected = console(interp_log, name);
    ASSERT_NE(expected.find(name + " done\n"), std::string::npos) << interp_log;
    EXPECT_EQ(expected.find("broken"), std::string::npos) << expected;

    // The first start captures what runs (and may compile some of it as it plays).
    std::string first;
    ASSERT_EQ(start("game.toml", &first), 0) << first;
    EXPECT_EQ(console(first, name), expected) << first;
    const fs::path store = dir / "bin" / "overlay_captures.json";
    ASSERT_TRUE(fs::exists(store)) << first;

    // The compile command as the program builds it: the cache is warm.
    std::string out;
    ASSERT_EQ(ovtest::run(compile_command(dir, store), &out), 0) << out;

    // Later starts load the units; a start that finds something new compiles it as it plays.
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE("warm start " + std::to_string(k + 1));
        std::string log;
        ASSERT_EQ(start("game.toml", &log), 0) << log;
        EXPECT_EQ(log.find("recursion guard"), std::string::npos) << log;
        EXPECT_GT(loader_count(log, 1), 1000) << log;
        // Calls between units made directly, handlers and their exception return among them.
        EXPECT_GT(count_after(log, " calls between units made directly"), 0) << log;
        EXPECT_EQ(console(log, name), expected) << log;
    }

    // The same cache through psxv-dev: the interpreter's registers, cycles and RAM.
    std::vector<uint8_t> interp_ram, native_ram;
    std::string ilog, nlog;
    const std::string interp_regs = regs_and_ram("", &interp_ram, &ilog);
    const std::string native_regs = regs_and_ram(cache_options(), &native_ram, &nlog);
    ASSERT_NE(interp_regs.find("\"stop\":\"pc_zero\""), std::string::npos) << ilog;
    EXPECT_GT(count_after(nlog, " native calls"), 1000) << nlog;
    EXPECT_GT(count_after(nlog, " calls between units made directly"), 0) << nlog;
    EXPECT_EQ(native_regs, interp_regs) << nlog;
    ASSERT_EQ(interp_ram.size(), 0x40000u);
    EXPECT_TRUE(native_ram == interp_ram);
    EXPECT_EQ(console(nlog, name), console(ilog, name));
}

INSTANTIATE_TEST_SUITE_P(Programs, OverlayGames,
                         ::testing::Values("ov_irqdisp_O0", "ov_irqdisp_Og", "ov_heap_O0", "ov_heap_Og", "ov_clock_O0",
                                           "ov_clock_Og", "ov_switch_O2", "game3d_clock_O0", "game3d_clock_Og",
                                           "ov_costs_O0", "ov_costs_Og"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// The script machine's step is a switch through a jump table: each case is
// reached by a jump through a register. The unit holding the step goes on at
// the case itself, so a step costs one native call (the call from the frame
// loop), not a second one for the case, which the runtime would have to
// dispatch after the step's unit left at the jump.
class OverlaySwitch : public OverlayGames {};

TEST_P(OverlaySwitch, TheCasesOfAJumpTableRunInsideTheUnitOfTheSwitch) {
    std::string first, out;
    ASSERT_EQ(start("game.toml", &first), 0) << first;
    ASSERT_EQ(ovtest::run(compile_command(dir, dir / "bin" / "overlay_captures.json"), &out), 0) << out;
    std::vector<uint8_t> ram;
    std::string log;
    regs_and_ram(cache_options(), &ram, &log);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("end frame \\d+ steps (\\d+)"))) << log;
    const long long steps = std::atoll(m[1].str().c_str()), native = count_after(log, " native calls");
    // A native call a step and its helpers' calls besides; a case left to the
    // runtime would add one a step.
    EXPECT_GT(native, steps) << log;
    EXPECT_LT(native, steps + steps / 2) << log;
}

INSTANTIATE_TEST_SUITE_P(Programs, OverlaySwitch, ::testing::Values("ov_switch_O2"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// A recursion natively nested past the recursion bound: the run ends with the
// guard's report, which names where it ended, the unit whose calls nest
// (innermost first, with its library) and the dispatch levels open, each with
// the return address it runs to.
TEST(OverlayGamesReport, ATrippedRecursionGuardNamesTheUnitAndTheChain) {
    const fs::path dir = fs::temp_directory_path() / ("psxv-overlay-deep-" + std::to_string(getpid()));
    if (!fs::exists(fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    ASSERT_TRUE(stage_product(dir, exe_path("ov_deep_O0"), "overlay deep", dir / "game.iso"));
    const auto start = [&](const std::string& env, std::string* log) {
        const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY SDL_AUDIODRIVER=dummy " + env +
            " timeout -k 5 120 ./bin/psxvantro --game '" + (dir / "game.toml").string() + "' --disc '" +
            (dir / "game.iso").string() + "' --memcard-dir '" + (dir / "cards").string() +
            "' --headless --exit-at-frame 5000 > start.log 2>&1";
        const int st = std::system(cmd.c_str());
        *log = text_of(dir / "start.log");
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    std::string log, out;
    ASSERT_EQ(start("", &log), 0) << log;
    ASSERT_EQ(ovtest::run(compile_command(dir, dir / "bin" / "overlay_captures.json"), &out), 0) << out;
    ASSERT_EQ(start("PSX_RECURSION_LIMIT=32", &log), 1) << log;
    EXPECT_NE(log.find("dispatch recursion guard tripped"), std::string::npos) << log;
    const std::string report = text_of(dir / "psx_last_run_report.json");
    EXPECT_NE(report.find("\"exit_origin\": \"dispatch_recursion_guard\""), std::string::npos) << report;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, std::regex("\"recursion_func\": \"(0x[0-9A-F]{8})\""))) << report;
    const std::string fn = m[1];
    // The innermost unit call is the recursing function's, named with its library.
    EXPECT_TRUE(std::regex_search(report,
                                  std::regex("\"native_units\": \\{[^}]*\"active\": \\[\\{\"entry\": \"" + fn +
                                             "\", \"library\": \"[0-9A-F_]+\\.so\"\\}")))
        << report;
    // The open levels: the recursion's calls, each back to its caller's return address.
    ASSERT_TRUE(std::regex_search(report, m, std::regex("\"dispatch_tail\": \\{\"total\": (\\d+), \"count\": (\\d+)")))
        << report;
    EXPECT_GT(std::atoi(m[1].str().c_str()), 32);
    EXPECT_GT(std::atoi(m[2].str().c_str()), 8);
    EXPECT_TRUE(std::regex_search(report, std::regex("\\{\"depth\": \\d+, \"pc\": \"" + fn + "\", \"ret\": \"0x8001")))
        << report;
    EXPECT_NE(report.find("\"dirty_block_tail\": {\"total\": "), std::string::npos);
    EXPECT_EQ(report.find("\"dirty_block_tail\": {\"total\": 0,"), std::string::npos) << report;
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}
