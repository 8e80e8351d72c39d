// The shipped programs driven from outside (session_outside.py holds the
// checks): the freeze watchdog in every run and the rings it starts before a
// client, the debug port across restarts,
// the live pc, input routes after a load, and the fast boot with its replays.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

class SessionOutsideProduct : public ::testing::TestWithParam<const char*> {};

TEST_P(SessionOutsideProduct, Check) {
    if (!fs::exists(fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const std::string what = GetParam();
    const fs::path work = fs::temp_directory_path() / ("psxv_session_outside_" + what + "_" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
#ifdef PSXV_ASAN
    const char* slow = "PSXV_CHECK_TIME_SCALE=4 ";
#else
    const char* slow = "";
#endif
    const std::string cmd = std::string(slow) + "timeout 280 python3 '" PSXV_TEST_DIR "/session/session_outside.py' " +
        what + " '" PSXV_MAIN_BIN "' '" PSXV_DEV_BIN "' '" PSXV_GUEST_DIR "' '" + (work / "w").string() + "' 2>'" +
        (work / "check.err").string() + "'";
    const int status = std::system(cmd.c_str());
    std::string err;
    if (FILE* f = std::fopen((work / "check.err").c_str(), "r")) {
        char b[4096];
        for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) err.append(b, n);
        std::fclose(f);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "\n"
        << err;
    if (!::testing::Test::HasFailure()) fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Runs, SessionOutsideProduct,
                         ::testing::Values("watchdog", "rings_before_client", "restart", "live_pc", "route_after_load",
                                           "fast_boot", "legacy_env"));
