// Outside checks: a python client drives psxv-dev run-exe --debug-port over
// loopback sockets (debug_outside.py holds the checks).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {
// Runs one check of debug_outside.py against the binary; failures carry its reason.
// The limit is a hang guard only, many times the check's run on an idle machine.
void run_check(const std::string& what, const char* binary, int limit_s = 90) {
    const fs::path work = fs::temp_directory_path() / ("psxv_debug_outside_" + what + "_" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
#ifdef PSXV_ASAN
    const char* slow = "PSXV_CHECK_TIME_SCALE=4 ";  // sanitized binaries run several times slower
    limit_s *= 4;
#else
    const char* slow = "";
#endif
    const std::string limit = "timeout " + std::to_string(limit_s) + " ";
    const std::string cmd = std::string(slow) + limit + "python3 '" PSXV_TEST_DIR "/debug_outside.py' " + what + " '" +
        binary + "' '" PSXV_GUEST_DIR "' '" + work.string() + "' 2>'" + (work / "check.err").string() + "'";
    const int status = std::system(cmd.c_str());
    std::string err;
    if (FILE* f = std::fopen((work / "check.err").c_str(), "r")) {
        char b[4096];
        for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) err.append(b, n);
        std::fclose(f);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ", signal "
        << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
        << err;
    if (!::testing::Test::HasFailure()) fs::remove_all(work);
}
}  // namespace

class DebugOutside : public ::testing::TestWithParam<const char*> {};

TEST_P(DebugOutside, Check) { run_check(GetParam(), PSXV_DEV_BIN); }

// The product binary with its built-in BIOS booting a disc: the protocol, the
// booted program's memory, and quit's exit origin.
TEST(DebugOutsideProduct, HeadlessDiscRunAnswersAndQuits) {
    if (!fs::exists(fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    run_check("product", PSXV_MAIN_BIN);
}

// Every command's numbers at INT32_MAX, INT32_MIN and -1, with the OpenGL
// renderer running: refusals or answers, never the end of the program.
TEST(DebugOutsideProduct, NumbersAtTheEndsOfTheRangeAreAnswered) {
    if (!fs::exists(fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    run_check("battery", PSXV_MAIN_BIN, 600);  // some 11 s alone; minutes beside a full load
}

INSTANTIATE_TEST_SUITE_P(Runtime, DebugOutside,
                         ::testing::Values("protocol", "memory", "step", "press", "fingerprint", "screenshot", "freeze",
                                           "quit", "bounds", "links", "stall", "half_sent", "recorders", "refusals",
                                           "sockets", "names", "census"));
