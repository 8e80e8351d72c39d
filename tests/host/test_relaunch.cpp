/*
 * Checks how an argument list becomes one Windows command line, and how the running program
 * replaces itself with a fresh copy that gets extra arguments. The quoting tests call the
 * functions directly, with the join relying on the same quoting for each argument. The relaunch
 * tests run a helper as a child process, because a successful exec would replace the test program
 * itself; the child's exit code and output are the evidence.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host_test_util.h"
#include "psx_relaunch.h"

using host_test::run_capture;

namespace {

// Works in two passes: a null buffer yields the length without the terminator, then a buffer of n
// + 1 takes the text. Both passes must report the same length. "my disc.cue" has 11 characters and
// gives 13 with its quotes.
std::string quote(const char* arg) {
    size_t n = psx_win_cmdline_quote(arg, nullptr, 0);
    std::string s(n + 1, '\0');
    EXPECT_EQ(psx_win_cmdline_quote(arg, s.data(), s.size()), n);
    s.resize(n);
    return s;
}

TEST(CmdlineQuote, Table) {
    // Backslashes are doubled only in front of a double quote, the closing one included, and an
    // inner quote gets one more to escape it. An empty or null argument becomes a pair of quotes,
    // or it would vanish from the line.
    struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"", "\"\""},
        {nullptr, "\"\""},
        {"--launcher", "--launcher"},
        {"C:\\Games\\disc.cue", "C:\\Games\\disc.cue"},  // backslashes alone stay
        {"my disc.cue", "\"my disc.cue\""},
        {"a\tb", "\"a\tb\""},
        {"a\nb", "\"a\nb\""},
        {"a\vb", "\"a\vb\""},
        {"a\rb", "a\rb"},          // CR alone needs no quotes
        {"\\\"", "\"\\\\\\\"\""},  // \"  ->  "\\\""
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\My Games\\\\", "\"C:\\My Games\\\\\\\\\""},  // trailing \\ doubled before the closing quote
        {"C:\\My Games\\x", "\"C:\\My Games\\x\""},        // inner backslashes unchanged
        {"a\\\\\"b c", "\"a\\\\\\\\\\\"b c\""},            // 2 backslashes + quote -> 5 + quote
    };
    for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << (c.in ? c.in : "(null)");
}

TEST(CmdlineQuote, CapacityCutsButReportsFullLength) {
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(psx_win_cmdline_quote("a b c", buf, 4), 7u);  // "a b c" quoted is 7 bytes
    // The terminator counts towards the capacity, so 4 bytes hold three characters and a zero, and
    // the fifth byte stays untouched.
    EXPECT_EQ(std::string(buf, 4), std::string("\"a \0", 4));
    EXPECT_EQ(buf[4], 'X');
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(psx_win_cmdline_quote("a b c", buf, 0), 7u);
    EXPECT_EQ(buf[0], 'X');
}

TEST(CmdlineJoin, SpacesBetweenNotAfter) {
    char* empty = psx_win_cmdline_join(0, nullptr);
    // No arguments give an allocated empty string, not null, and the caller frees it like any
    // other result.
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
    const char* two[] = {"game.exe", "--disc"};
    char* line = psx_win_cmdline_join(2, two);
    EXPECT_STREQ(line, "game.exe --disc");
    std::free(line);
    const char* mixed[] = {"C:\\p q\\game.exe", nullptr, "--disc", "x \"y\"\\"};
    line = psx_win_cmdline_join(4, mixed);
    EXPECT_STREQ(line, "\"C:\\p q\\game.exe\" \"\" --disc \"x \\\"y\\\"\\\\\"");
    std::free(line);
}

// The relaunched image gets our arguments byte for byte plus the extra ones,
// and none of our descriptors.
TEST(Relaunch, ExecsWithExtraArgumentsAndNoInheritedDescriptors) {
    std::string out;
    // The spaces, quote, dollar form and line break would be changed or split if the arguments
    // went through a shell on the way.
    int rc = run_capture({HOST_HELPER_BIN, "relaunch", "a b", "q\"x", "$(true)", "line\nbreak"}, &out, 30);
    ASSERT_EQ(rc, 0) << out;
    ASSERT_FALSE(out.empty());
    size_t bar = out.find('|');
    ASSERT_NE(bar, std::string::npos);
    EXPECT_EQ(out.substr(0, bar), "fd-closed");
    std::string args = out.substr(bar);
    size_t last = args.rfind('|');
    EXPECT_EQ(args.substr(0, last), "|relaunch|a b|q\"x|$(true)|line\nbreak|relaunched");
}

TEST(Relaunch, FailedExecReturnsToTheRunningProcess) {
    host_test::ScratchDir dir;
    std::string exe = dir.file("helper");
    // The helper runs from a scratch copy, so the shared binary stays in place for other tests.
    std::filesystem::copy_file(HOST_HELPER_BIN, exe);
    std::string out;
    // Exit code 7 and the printed word come from code after the relaunch call, which runs only if
    // the exec failed and control came back.
    EXPECT_EQ(run_capture({exe, "relaunch-unlinked"}, &out, 30), 7);
    EXPECT_EQ(out, "returned\n");
}

TEST(Relaunch, MissingArgumentsReturnToCaller) {
    // The check is simply that control reaches the end: a relaunch would replace the test process.
    psx_relaunch_self_with(0, nullptr, nullptr, 0);
    psx_relaunch_self(0, nullptr);
    SUCCEED();
}

}  // namespace
