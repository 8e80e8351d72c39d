// Outside checks: a python client drives psxv-dev run-exe --debug-port over
// loopback sockets (debug_outside.py holds the checks).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// The parameter names one check: it selects the check in debug_outside.py and also names the
// working folder, so no two cases write into the same one.
class DebugOutside : public ::testing::TestWithParam<const char*> {};

TEST_P(DebugOutside, Check) {
    const fs::path work = fs::temp_directory_path() / (std::string("psxv_debug_outside_") + GetParam());
    fs::remove_all(work);
    fs::create_directories(work);
    // A client that hangs is ended after 90 s; timeout then exits with 124, which fails the
    // expectation below like any other nonzero status.
    const std::string cmd = "timeout 90 python3 '" PSXV_TEST_DIR "/debug_outside.py' " + std::string(GetParam()) +
                            " '" PSXV_DEV_BIN "' '" PSXV_GUEST_DIR "' '" + work.string() + "' 2>'" + (work / "check.err").string() +
                            "'";
    const int status = std::system(cmd.c_str());
    std::string err;
    if (FILE* f = std::fopen((work / "check.err").c_str(), "r")) {
        char b[4096];
        const size_t n = std::fread(b, 1, sizeof b, f);
        err.assign(b, n);
        std::fclose(f);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    // After a failure the folder stays, check.err included, until the next run of the same check
    // removes it.
    if (!HasFailure()) fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Runtime, DebugOutside,
                         ::testing::Values("protocol", "memory", "step", "press", "fingerprint", "screenshot", "freeze", "quit"));
