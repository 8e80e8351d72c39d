// Outside checks of the inspection families: a python client drives the
// product binary, headless on a demo disc, over its debug port
// (diag_families.py holds the checks).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// The parameter names one check. It goes unquoted into the shell command and into the work
// directory's name, so each value must stay a plain word.
class DiagFamilies : public ::testing::TestWithParam<const char*> {};

TEST_P(DiagFamilies, Check) {
    if (!fs::exists(fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const std::string what = GetParam();
    // The process id keeps parallel runs apart, and the removal before the create clears what an
    // earlier process with the same id left behind.
    const fs::path work = fs::temp_directory_path() / ("psxv_diag_families_" + what + "_" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
#ifdef PSXV_ASAN
    const char* slow = "PSXV_CHECK_TIME_SCALE=4 ";
#else
    const char* slow = "";
#endif
    const std::string cmd = std::string(slow) + "timeout 150 python3 '" PSXV_TEST_DIR "/diag_families.py' " + what +
        " '" PSXV_MAIN_BIN "' '" PSXV_GUEST_DIR "' '" + work.string() + "' 2>'" + (work / "check.err").string() + "'";
    // The result is a wait status, not an exit code: a check that overruns its 150 seconds comes
    // back as timeout's exit code 124 and fails below with that number.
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
    // A failed check keeps its directory, check.err included, for inspection.
    if (!::testing::Test::HasFailure()) fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Product, DiagFamilies,
                         ::testing::Values("families", "hostile", "guest", "trace", "recorders", "latency"));
