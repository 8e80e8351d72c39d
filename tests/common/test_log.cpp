// The log face writes the text as given on stderr, nothing on stdout, puts
// the area's prefix before it, and drops the levels above the one set.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"

// Captures stderr around calls to the log macros and psx_log_in, then compares the text byte for
// byte with what the level and area should give. The level is one setting for the whole process,
// so a test that changes it must put it back before it ends, or the tests after it lose lines. A
// capture takes in what is written between its start and its Get call, so the writes, those of
// other threads included, must be finished by then.
TEST(Log, LinesGoToStderrAsWrittenAndTheLevelDropsTheRest) {
    struct Case {
        PsxLogLevel most;
        const char* want;
    } cases[] = {
        {PSX_LOG_DEBUG, "e 1\nw 2\ni 3\nd 4\n"},
        {PSX_LOG_INFO, "e 1\nw 2\ni 3\n"},
        {PSX_LOG_ERROR, "e 1\n"},
    };
    const PsxLogLevel before = psx_log_level();
    for (const Case& c : cases) {
        psx_log_set_level(c.most);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        PSX_LOG_E("e %d\n", 1);
        PSX_LOG_W("w %d\n", 2);
        PSX_LOG_I("i %s\n", "3");
        PSX_LOG_D("d %d\n", 4);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(err, c.want) << int(c.most);
    }
    psx_log_set_level(before);
    // This looks at the level found on entry, so it also fails if an earlier test in the same
    // process left another level set.
    EXPECT_EQ(before, PSX_LOG_DEBUG) << "every level is shown unless a program asks otherwise";
}

TEST(Log, ALineLongerThanTheBufferIsWrittenWhole) {
    // With the line end this makes 5001 bytes, and the comparison is on the whole text, so a cut
    // tail or a lost line end shows.
    const std::string long_text(5000, 'x');
    testing::internal::CaptureStderr();
    PSX_LOG_I("%s\n", long_text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), long_text + "\n");
}

TEST(Log, AnAreaPutsItsPrefixBeforeTheTextAndTheLevelStillDrops) {
    struct Case {
        PsxLogArea area;
        const char* want;
    } cases[] = {
        {PSX_AREA_NONE, "t 7\n"},
        {PSX_AREA_MAIN, "psxvantro: t 7\n"},
        {PSX_AREA_CAPTURE, "psxvantro capture: t 7\n"},
        {PSX_AREA_LAUNCHER, "[launcher] t 7\n"},
        {PsxLogArea(PSX_AREA_COUNT), "t 7\n"},
        {PsxLogArea(-1), "t 7\n"},
    };
    // The last two cases are area values just outside the table, the count itself and -1: they
    // must print the text with no prefix rather than index past either end.
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        psx_log_in(c.area, PSX_LOG_WARN, "t %d\n", 7);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want) << int(c.area);
    }
    testing::internal::CaptureStderr();
    PSX_W(MAIN, "%s", "");
    // The result also ends right after the prefix: the log adds no line end of its own, callers
    // put it in their text.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "psxvantro: ") << "an empty text still carries the prefix";

    // At WARN the info line must vanish together with its prefix, while the error line, being more
    // severe, still gets through with its own.
    psx_log_set_level(PSX_LOG_WARN);
    testing::internal::CaptureStderr();
    PSX_I(MAIN, "dropped\n");
    PSX_E(DBG, "kept\n");
    const std::string err = testing::internal::GetCapturedStderr();
    psx_log_set_level(PSX_LOG_DEBUG);
    EXPECT_EQ(err, "[dbg] kept\n");
}

// Lines short and past the stack buffer, from several threads at once: each
// must come out whole, its prefix beside its own text.
TEST(Log, LinesFromSeveralThreadsNeverMix) {
    constexpr int k_threads = 8, k_lines = 200;
    const std::string long_body(3000, 'L');
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t)
        threads.emplace_back([t, &long_body] {
            for (int i = 0; i < k_lines; ++i) {
                // Odd lines carry the 3000-character body and even ones are short, so long and
                // short writes from the 8 threads meet, under two different prefixes.
                if (i % 2) PSX_I(MAIN, "thread %d line %d %s\n", t, i, long_body.c_str());
                else PSX_W(LAUNCHER, "thread %d line %d\n", t, i);
            }
        });
    // The join comes before the capture is read: it ends the writes and keeps long_body, which the
    // threads hold by reference, alive while they run.
    for (std::thread& th : threads) th.join();
    std::istringstream in(testing::internal::GetCapturedStderr());
    std::set<std::string> want;
    // The expected lines have no line end because getline strips it. Thread and line number make
    // each one unique.
    for (int t = 0; t < k_threads; ++t)
        for (int i = 0; i < k_lines; ++i)
            want.insert(i % 2
                            ? "psxvantro: thread " + std::to_string(t) + " line " + std::to_string(i) + " " + long_body
                            : "[launcher] thread " + std::to_string(t) + " line " + std::to_string(i));
    std::set<std::string> got;
    int count = 0;
    for (std::string line; std::getline(in, line); ++count) {
        EXPECT_TRUE(want.count(line)) << "a mixed line: " << line.substr(0, 80);
        got.insert(line);
    }
    // The count is needed beside the set, which would hide a line written twice: 8 threads of 200
    // lines must give exactly 1600.
    EXPECT_EQ(count, k_threads * k_lines);
    EXPECT_EQ(got, want);
}
