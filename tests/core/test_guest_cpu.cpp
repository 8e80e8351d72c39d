// Guest CPU programs run through psxv-dev run-exe: final registers from its
// JSON line, results from a RAM dump, compared with what the R3000A gives.
#include <unistd.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs psxv-dev as a child process through the shell and judges it by exit status, the JSON on
// stdout, the text on stderr and a memory dump. run_exe launches the program and gathers these
// into one RunResult, which the tests then compare. A parameterised suite feeds it a table of
// programs with their expected words, while separate tests cover exception state, run limits,
// fatal reports and the bundled demo. The refusal test builds its own command lines, since it
// needs nothing but the status. Working files live in a folder named after the running test and
// the process id.
struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
    // Null when stdout was empty and a discarded value when it was not JSON; is_object() is false
    // for both, so test that before indexing.
    nlohmann::json regs;
    std::vector<uint32_t> words;
};

// A file that cannot be opened gives an empty string, not an error, so a dump that was never
// written later shows up as zero words.
std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Call only while a test is running, because current_test_info() is null otherwise. The process id
// keeps test processes running at the same time out of each other's files.
fs::path scratch_dir() {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "_" + t->name();
    // Parameterised names contain slashes: Programs/GuestCpu with RunsToTheExpectedResults/cpu_smc
    // has to become one folder name, not several nested levels.
    for (char& ch : name)
        if (ch == '/') ch = '_';
    fs::path d = fs::temp_directory_path() / ("psxv_guest_cpu_" + name + "_" + std::to_string(getpid()));
    // An existing folder is accepted, which lets one test call run_exe several times; runs of the
    // same stem then overwrite each other's output files.
    fs::create_directories(d);
    return d;
}

// Runs psxv-dev run-exe (always under a timeout) in a scratch folder; with
// dump_len the RAM from dump_addr is read back as words.
RunResult run_exe(const std::string& stem, const std::string& extra, uint32_t dump_addr = 0, uint32_t dump_len = 0) {
    RunResult r;
    const fs::path dir = scratch_dir();
    const fs::path out = dir / (stem + ".out"), err = dir / (stem + ".err"), dump = dir / (stem + ".bin");
    // Without this, a dump from an earlier run in the same folder could pass for the result of a
    // run that wrote none.
    fs::remove(dump);
    // The two macros are string literals that the compiler joins to their neighbours. The single
    // quotes keep paths with spaces whole, and && stops the program from running if the folder
    // cannot be entered.
    std::string cmd = "cd '" + dir.string() + "' && timeout 30 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR "/" + stem +
        ".exe' --regs " + extra;
    if (dump_len) {
        char arg[64];
        // The length is in bytes: 25 expected words at 0x80100000 give " --ram-dump
        // 0x80100000:100:", followed by the quoted path.
        std::snprintf(arg, sizeof arg, " --ram-dump 0x%08X:%u:", dump_addr, dump_len);
        cmd += arg + std::string("'") + dump.string() + "'";
    }
    cmd += " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(cmd.c_str());
    // system() returns a wait status, not an exit code, so it has to be unpacked. A run cut off by
    // timeout arrives here as 124, distinct from the 0, 1 and 2 the tests expect.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    // The false argument turns off exceptions, so malformed output fails a test's own check
    // instead of throwing out of this helper.
    if (!r.out.empty()) r.regs = nlohmann::json::parse(r.out, nullptr, false);
    if (dump_len) {
        const std::string bytes = read_file(dump);
        // The division drops a trailing partial word, so 10 bytes give 2 words; callers compare
        // the size before they index.
        r.words.resize(bytes.size() / 4);
        std::memcpy(r.words.data(), bytes.data(), r.words.size() * 4);
    }
    return r;
}

// The stem is both the .exe file name and the suffix of the test name, so it must be unique in the
// table and hold only letters, digits and underscores.
struct GuestCase {
    const char* stem;
    std::vector<uint32_t> expected;  // words at 0x80100000
};

// GoogleTest finds this by argument-dependent lookup and prints the stem when it reports a
// parameter.
void PrintTo(const GuestCase& c, std::ostream* os) { *os << c.stem; }

class GuestCpu : public ::testing::TestWithParam<GuestCase> {};

TEST_P(GuestCpu, RunsToTheExpectedResults) {
    const GuestCase& c = GetParam();
    // The expected list sets how much memory is dumped, so adding a word to a case also widens the
    // check.
    const RunResult r = run_exe(c.stem, "--cycles 50000000", 0x80100000u, uint32_t(c.expected.size() * 4));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(r.regs.is_object()) << r.out;
    EXPECT_EQ(r.regs["stop"], "pc_zero");
    EXPECT_EQ(r.regs["gpr"][2], 0x600Du) << "v0: the program did not reach its end";
    EXPECT_EQ(r.regs["gpr"][0], 0u);
    ASSERT_EQ(r.words.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); i++)
        EXPECT_EQ(r.words[i], c.expected[i]) << c.stem << " word " << i << " (offset 0x" << std::hex << i * 4 << ")";
}

const uint32_t NEG1 = 0xFFFFFFFFu;

// In the exception rows, Cause holds the code from bit 2 and BD in bit 31: 0x30 is code 12,
// overflow, and 0x80000030 is the same fault in a branch delay slot.
INSTANTIATE_TEST_SUITE_P(
    Programs, GuestCpu,
    ::testing::Values(GuestCase{"cpu_arith",
                                {0x21436587, 0x03254769, 0x02040608, 0x1F3F5F7F, 0x1D3B5977, 0xE0C0A080, 1,
                                 0,          1,          1,          0x0000FFFB, 0x00008000, 0x1234A987, 0xABCD0000,
                                 0xFFFF8000, 0x00000010, 0x08000000, 0xF8000000, 0x00000008, 0x10000000, 0xF0000000,
                                 0,          0x7FFFFFFF, 0x7FFFFFF9, 0xF0F0F0EC}},
                      GuestCase{"cpu_branch", {1, 11, 3, 0, 0x56, 0x71, 0x30, NEG1, 5050, 0xAA, 1, 0x22, 0, 0x36, 4}},
                      GuestCase{"cpu_loaddelay",
                                {7, 0x11111111, 0x22222222, 0x44, 0x600, 0x44332211, 0xFFFFFF80, 0x80, 0xFFFF8080,
                                 0x8080, 0x1234, 2, 0xBABE00BE}},
                      GuestCase{"cpu_unaligned",
                                {0x00BBCCDD, 0x1100CCDD, 0x221100DD, 0x33221100, 0x33221100, 0xAA332211, 0xAABB3322,
                                 0xAABBCC33, 0x44332211, 0x332211AA, 0x3322AABB, 0x33AABBCC, 0xAABBCCDD, 0xAABBCCDD,
                                 0xBBCCDD00, 0xCCDD1100, 0xDD221100}},
                      GuestCase{"cpu_muldiv",
                                {NEG1, 0xFFFD0000, 0x0000FFFF, 0xFFFD0000, NEG1, uint32_t(-3), 1, 0x7FFFFFFC,
                                 uint32_t(-7), 1, 2, NEG1, 0xFFFFFFF9, NEG1, 0, 0x80000000, 2, uint32_t(-7)}},
                      // Four words per exception: Cause (code, BD), EPC ^ expected, BadVaddr ^ expected, SR mode bits.
                      GuestCase{"cpu_exc", {0x20,       0, 0, 4, 0x24,       0, 0, 4, 0x30, 0, 0, 4, 0x30, 0, 0, 4,
                                            0x30,       0, 0, 4, 0x10,       0, 0, 4, 0x14, 0, 0, 4, 0x10, 0, 0, 4,
                                            0x80000030, 0, 0, 4, 0x80000030, 0, 0, 4, 0x28, 0, 0, 4}},
                      GuestCase{"cpu_smc", {1, 2, 2}}, GuestCase{"cpu_irq", {3, 1}},
                      GuestCase{"cpu_cop2", {0x12345678, 0x0ABC0DEF, 0xCAFEF00D, 0x2000002C}},
                      // Two words per exception (Cause, EPC ^ expected) for the four unusable ones and the two
                      // COP0 loads and stores, then the untouched mfc1 destination and the count: nothing more
                      // once the coprocessors are usable.
                      GuestCase{"cpu_copn",
                                {0x1000002C, 0, 0x3000002C, 0, 0x1000002C, 0, 0x3000002C, 0, 0x0000002C, 0, 0x0000002C,
                                 0, 0, 0, 0, 0, 0x1234, 6}},
                      // Four words per wild jump: Cause (code 6, no BD), EPC ^ target, delay slots run, SR mode bits;
                      // then the count after the code in the registers ran: two more delay slots and its 0x10.
                      GuestCase{"cpu_wildjump", {0x18, 0, 1, 4, 0x18, 0, 2, 4, 0x18, 0, 3, 4, 0x18, 0, 4, 4, 0x16}}),
    [](const ::testing::TestParamInfo<GuestCase>& i) { return std::string(i.param.stem); });

TEST(GuestCpuExceptions, FaultingAddLeavesItsDestinationAndRfeRestoresSr) {
    // These two words lie beyond the 44-word table at 0x80100000 that the suite compares for the
    // same program.
    const RunResult r = run_exe("cpu_exc", "--cycles 50000000", 0x80110010u, 8);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.words.size(), 2u);
    EXPECT_EQ(r.words[0], 0x1234u);      // add that overflowed wrote nothing
    EXPECT_EQ(r.words[1], 0x40000001u);  // SR after the last rfe
}

TEST(RunExe, BoundsStopAProgramThatNeverEnds) {
    const RunResult by_cycles = run_exe("cpu_spin", "--cycles 1000000");
    ASSERT_EQ(by_cycles.exit_code, 0) << by_cycles.err;
    EXPECT_EQ(by_cycles.regs["stop"], "cycles");
    EXPECT_GE(by_cycles.regs["cycles"].get<uint64_t>(), 1000000u);
    // A run may pass its cycle limit a little before it stops; under 1000 cycles of overshoot is
    // accepted.
    EXPECT_LT(by_cycles.regs["cycles"].get<uint64_t>(), 1001000u);

    const RunResult by_frames = run_exe("cpu_spin", "--frames 2");
    ASSERT_EQ(by_frames.exit_code, 0) << by_frames.err;
    EXPECT_EQ(by_frames.regs["stop"], "frames");
    EXPECT_EQ(by_frames.regs["frames"], 2u);
}

TEST(RunExe, CodeNoRoadServesEndsInAFatalReportWithThePc) {
    const RunResult r = run_exe("cpu_unmapped", "--cycles 1000000");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("unknown dispatch: addr=0x1F000000"), std::string::npos) << r.err;
    // A fatal end prints no JSON, so regs stays null here and must not be indexed.
    EXPECT_TRUE(r.out.empty());
}

TEST(RunExe, AnExceptionWithNoHandlerEndsInAReport) {
    const RunResult r = run_exe("cpu_nohandler", "--cycles 1000000");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("BREAK @ PC=0x80010004, code=0x01C00"), std::string::npos) << r.err;
}

// Status 2 stands for arguments that are refused as written, status 1 for a well-formed command
// whose file or dump address cannot be used.
TEST(RunExe, RefusesBadCommandLinesAndFiles) {
    const fs::path dir = scratch_dir();
    auto status_of = [&](const std::string& args) {
        const std::string cmd = "timeout 30 '" PSXV_DEV_BIN "' run-exe " + args + " >/dev/null 2>&1";
        const int s = std::system(cmd.c_str());
        return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    };
    const std::string exe = "'" PSXV_GUEST_DIR "/cpu_spin.exe'";
    EXPECT_EQ(status_of(""), 2);
    EXPECT_EQ(status_of(exe + " --cycles"), 2);
    EXPECT_EQ(status_of(exe + " --cycles -5"), 2);
    EXPECT_EQ(status_of(exe + " --frames 0"), 2);
    // The path, the third part of address:length:path, is left out.
    EXPECT_EQ(status_of(exe + " --ram-dump 0x80000000:16"), 2);
    EXPECT_EQ(status_of(exe + " --bogus"), 2);
    const fs::path junk = dir / "junk.exe";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // child opens the file.
    std::ofstream(junk) << "not an executable";
    EXPECT_EQ(status_of("'" + junk.string() + "' --cycles 1000"), 1);
    EXPECT_EQ(status_of("'" + (dir / "missing.exe").string() + "'"), 1);
    EXPECT_EQ(status_of(exe + " --cycles 1000 --ram-dump 0x1F800000:4:'" + (dir / "d.bin").string() + "'"), 1);
}

}  // namespace

namespace {

TEST(RunExe, BundledDemoDrawsItsFramesAndReturnsThePrimeCount) {
    // The README's run command.
    const RunResult r = run_exe("demo", "--frames 120");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Ending by itself at 90 or 91 frames keeps the demo below the 120-frame limit, which would
    // otherwise be reported as "frames".
    EXPECT_EQ(r.regs["stop"], "pc_zero");
    EXPECT_EQ(r.regs["gpr"][2], 1229u);                // primes below 10000
    EXPECT_GE(r.regs["frames"].get<uint64_t>(), 90u);  // one vertical blank waited per frame drawn
    EXPECT_LE(r.regs["frames"].get<uint64_t>(), 91u);
}

}  // namespace
