// What only a debug client reads costs a run without the debug server no
// system call a frame: the frame stamps' fault counts are not asked of the
// kernel and the host profile's 1 ms sampler does not start.
#include <map>
#include <sstream>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

struct HostQuietProduct : ProductDir {};

// The calls of each system call strace -c counted.
std::map<std::string, long long> calls(const std::string& table) {
    std::map<std::string, long long> out;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream cols(line);
        std::vector<std::string> c;
        for (std::string w; cols >> w;) c.push_back(w);
        // % time, seconds, usecs/call, calls, [errors,] syscall
        if (c.size() >= 5 && std::isdigit(static_cast<unsigned char>(c[3][0])))
            out[c.back()] = std::atoll(c[3].c_str());
    }
    return out;
}

TEST_F(HostQuietProduct, AFrameMakesNoSystemCallForWhatOnlyAClientReads) {
    if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    ASSERT_TRUE(set_up_disc("demo.iso", "demo.exe", "demo"));
    const RunResult r =
        run("cd " + quote(dir) +
            " && env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy timeout -k 5 200 strace -f -qq -c "
            "-e trace=getrusage,timer_create,rt_sigreturn,openat -o counts.txt ./psxvantro --game " +
            quote(dir / "game.toml") + " --disc demo.iso --headless --exit-at-frame 400");
    ASSERT_EQ(r.status, 0) << r.out;
    auto n = calls(slurp(dir / "counts.txt"));
    if (!n.count("openat")) GTEST_SKIP() << "strace could not trace the program: " << slurp(dir / "counts.txt");
    EXPECT_LT(n["getrusage"], 20) << slurp(dir / "counts.txt");
    EXPECT_EQ(n["timer_create"], 0) << slurp(dir / "counts.txt");
    EXPECT_LT(n["rt_sigreturn"], 20) << slurp(dir / "counts.txt");
}

}  // namespace
