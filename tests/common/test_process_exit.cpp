// The process's one road out: the session's hook runs first and its status
// is the process's; with no hook, or from inside the hook, the exit is plain.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "common/process_exit.h"

namespace {

[[noreturn]] void teardown_hook(int status) {
    std::fprintf(stderr, "teardown for %d\n", status);
    std::exit(status + 10);
}

[[noreturn]] void stopping_hook(int status) {
    std::fprintf(stderr, "stop inside the teardown\n");
    psx_exit(status + 1);
}

}  // namespace

TEST(ProcessExit, TheSessionsHookRunsFirst) {
    struct Case {
        PsxExitHook hook;
        int status, exits;
        const char* says;
    } cases[] = {
        {nullptr, 3, 3, ""},
        {teardown_hook, 2, 12, "teardown for 2"},
        {stopping_hook, 4, 5, "stop inside the teardown"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                psx_exit_hook_set(c.hook);
                psx_exit(c.status);
            },
            testing::ExitedWithCode(c.exits), c.says)
            << c.status;
    }
}
