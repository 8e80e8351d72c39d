// The log face writes the text as given on stderr, nothing on stdout, and
// drops the levels above the one set.
#include <gtest/gtest.h>

#include <string>

#include "common/log.h"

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
    EXPECT_EQ(before, PSX_LOG_DEBUG) << "every level is shown unless a program asks otherwise";
}

TEST(Log, ALineLongerThanTheBufferIsWrittenWhole) {
    const std::string long_text(5000, 'x');
    testing::internal::CaptureStderr();
    PSX_LOG_I("%s\n", long_text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), long_text + "\n");
}
