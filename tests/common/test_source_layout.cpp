// The sources stay as .clang-format lays them out: scripts/format.sh --check
// names every file that differs.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

TEST(SourceLayout, EverySourceIsLaidOutByTheFormatFile) {
    const std::string cmd = std::string("'") + PSXV_SOURCE_DIR + "/scripts/format.sh' --check 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    std::array<char, 4096> buf;
    while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << out;
}

}  // namespace
