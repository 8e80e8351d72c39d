// The autocompile with stand-in compile commands: which runs count as good,
// the back-off and the degraded reason after failed runs, the output limits,
// and that the child's whole process group ends with the runtime.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "compile_workspace.h"
#include "overlay_fixture.h"
#include "psx_overlay_capture.h"

using namespace ovtest;

namespace {

// Polls until the run is over; false after the time limit.
bool finish_run(double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        autocompile_poll_main();
        if (!autocompile_busy()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The JSON is cut to what a 4096-byte buffer holds. Tests search it for fields and also print it
// when an expectation fails.
std::string status() {
    char buf[4096];
    autocompile_status_json(buf, sizeof buf);
    return buf;
}

// Looks every 10 ms, 200 times, so about two seconds at most. An unreadable stat file counts as
// gone, and so does a zombie: a killed orphan keeps its /proc entry until something reaps it.
bool process_gone(pid_t pid) {
    for (int i = 0; i < 200; i++) {
        const std::vector<uint8_t> st = read_file("/proc/" + std::to_string(pid) + "/stat");
        const std::string s(st.begin(), st.end());
        // The state letter follows the command name, which stands in parentheses and may itself
        // hold a ')'. Hence the search from the end: in "12 (a) b) Z 1" the last ')' leads to 'Z'
        // two characters on.
        const size_t close = s.rfind(')');
        if (s.empty() || (close != std::string::npos && close + 2 < s.size() && s[close + 2] == 'Z')) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits up to about five seconds for a pid written by a shell. The shell creates the file before
// echo fills it, so only a trailing newline shows that the number is complete. On a timeout it
// returns 0, which callers must reject.
pid_t read_pid(const std::string& file) {
    for (int i = 0; i < 500; i++) {
        const std::vector<uint8_t> b = read_file(file);
        if (!b.empty() && b.back() == '\n') return pid_t(std::atoi(std::string(b.begin(), b.end()).c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// The autocompile's state is global to the process, so it is reset on both sides of each test.
// Otherwise failures and back-off from one test would carry into the next.
class Autocompile : public OverlayMachine {
  protected:
    void SetUp() override {
        OverlayMachine::SetUp();
        autocompile_reset_for_tests();
        init();
    }
    void TearDown() override {
        autocompile_reset_for_tests();
        OverlayMachine::TearDown();
    }
    // One run of a shell command line; the run's consecutive failures afterwards.
    uint32_t run_once(const std::string& cmd) {
        // Without this reset, the back-off after a failed run would make the next request return
        // 0. It also means the returned count covers this run alone: 0 or 1.
        autocompile_reset_for_tests();
        autocompile_set_cache_paths(root.c_str(), (tmp.path() + "/captures.json").c_str());
        autocompile_configure(cmd.c_str(), tmp.path().c_str());
        // EXPECT, not ASSERT: the ASSERT macros return without a value, so they do not compile in
        // a function that returns one.
        EXPECT_EQ(autocompile_request(), 1);
        EXPECT_TRUE(finish_run());
        return autocompile_consecutive_fails();
    }
};

}  // namespace

TEST_F(Autocompile, RunsAreJudgedByExitCodeResultLineAndOutput) {
    const std::string ok = "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'";
    struct Case {
        const char* name;
        std::string cmd;
        bool good;
    };
    // Where a case adds output or an exit status to the good result line, that addition alone
    // decides the verdict. The two long lines bracket the length limit: printf pads a zero to 1023
    // or 1024 digits, and the newline is not part of that count.
    const std::vector<Case> cases = {
        {"a result line", ok, true},
        {"a further field", "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=2 units=3'", true},
        {"a word without =", "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0 extra'", false},
        {"no result line", "echo compiled", false},
        {"a failed unit", "echo 'PSX_SHARD_RESULT ok=0 failed=1 skipped=0'", false},
        {"exit status 1", ok + "; exit 1", false},
        {"a line of 1023 bytes", "printf '%01023d\\n' 0; " + ok, true},
        {"a line of 1024 bytes", "printf '%01024d\\n' 0; " + ok, false},
        {"a last line without its end", ok + "; printf tail", false},
        {"a published path outside the cache", "echo 'PSX_SHARD_PUBLISHED /tmp/00000000_00000000.so'; " + ok, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_once(c.cmd), c.good ? 0u : 1u) << status();
    }
}

TEST_F(Autocompile, EnvironmentIsTheRuntimesWithTheOverlayVariables) {
    const std::string out = tmp.path() + "/env.txt";
    // The verdict on this run does not matter here; the command only has to dump its environment
    // before it ends.
    run_once("env > '" + out + "'; echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'");
    const std::vector<uint8_t> b = read_file(out);
    const std::string env(b.begin(), b.end());
    EXPECT_NE(env.find("PSX_OVERLAY_LIVE_AUTOCOMPILE=1\n"), std::string::npos) << env;
    EXPECT_NE(env.find("PSX_OVERLAY_CACHE_DIR=" + root + "\n"), std::string::npos) << env;
    // A scratch folder of the run's own, gone with the run.
    const std::string scratch = root + "/tmp/run-" + std::to_string(::getpid()) + "-";
    const size_t at = env.find("TMPDIR=" + scratch);
    // Must stop the test here: with npos, the offsets below would wrap and cut out an unrelated
    // piece of the text.
    ASSERT_NE(at, std::string::npos) << env;
    // The 7 is the length of "TMPDIR=", so the substring is the path alone, up to the end of its
    // line.
    EXPECT_FALSE(fs::exists(env.substr(at + 7, env.find('\n', at) - at - 7))) << env;
    EXPECT_TRUE(fs::exists(root + "/tmp"));
    EXPECT_NE(env.find("PATH="), std::string::npos);
    EXPECT_EQ(std::getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);  // the runtime's own stays as it was
}

TEST_F(Autocompile, ThreeFailedRunsBackOffAndDegrade) {
    autocompile_set_cache_paths(root.c_str(), "");
    autocompile_configure("false", tmp.path().c_str());
    // The wait doubles with each failure: 1000, 2000, then 4000 ms. The 200 ms margin covers the
    // time between the run's end and the reading, so the third wait must lie above 3800 and at
    // most 4000. Sitting out the first two waits takes the test about three seconds.
    for (int n = 1; n <= 3; n++) {
        SCOPED_TRACE(n);
        while (!autocompile_request()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(finish_run());
        const uint64_t wait = autocompile_retry_ms();
        EXPECT_GT(wait, (1000u << (n - 1)) - 200u);
        EXPECT_LE(wait, 1000u << (n - 1));
        EXPECT_EQ(autocompile_request(), 0);  // still backing off
        EXPECT_EQ(autocompile_degraded_reason() != nullptr, n == 3);
    }
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("failed 3 consecutive runs (last exit 1)"),
              std::string::npos);
    EXPECT_NE(status().find("\"consecutive_fails\":3"), std::string::npos);
}

TEST_F(Autocompile, ShutdownEndsTheChildsWholeGroupWithoutCountingAFailure) {
    const std::string pidfile = tmp.path() + "/pid";
    // $! is the pid of the background sleep, a grandchild of this process. The wait keeps the
    // shell alive, so the run is still going when shutdown is called.
    autocompile_configure(("sleep 30 & echo $! > '" + pidfile + "'; wait").c_str(), tmp.path().c_str());
    ASSERT_EQ(autocompile_request(), 1);
    const pid_t grandchild = read_pid(pidfile);
    ASSERT_GT(grandchild, 0);
    autocompile_shutdown();
    // Checked with no poll in between: shutdown itself has to leave the autocompile idle.
    EXPECT_FALSE(autocompile_busy());
    EXPECT_TRUE(process_gone(grandchild));
    EXPECT_EQ(autocompile_failure_count(), 0u);
    char report[24576];
    autocompile_report_json(report, sizeof report);
    EXPECT_NE(std::string(report).find("\"runs_stopped_at_quit\":1"), std::string::npos) << report;
}

// The command and what it started (a compiler under the compile driver) end
// with a runtime that is killed.
TEST_F(Autocompile, AKilledRuntimeLeavesNoCompileChild) {
    const std::string pidfile = tmp.path() + "/pid", below = tmp.path() + "/below";
    // The forked copy plays the runtime, starting from the state SetUp prepared. It must never
    // return into the test framework, so it pauses until killed. SIGKILL cannot be caught, so none
    // of the runtime's own shutdown code can run.
    const pid_t runtime = ::fork();
    ASSERT_GE(runtime, 0);
    if (runtime == 0) {
        autocompile_configure(("sleep 30 & echo $! > '" + below + "'; echo $$ > '" + pidfile + "'; wait").c_str(),
                              tmp.path().c_str());
        autocompile_request();
        ::pause();
        ::_exit(0);
    }
    // Both pids are read before the kill, while the shell can still write them, but asserted only
    // after the runtime is killed and reaped. An earlier assertion failure would leave the paused
    // process behind.
    const pid_t child = read_pid(pidfile), grandchild = read_pid(below);
    ::kill(runtime, SIGKILL);
    ::waitpid(runtime, nullptr, 0);
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(process_gone(child));
    EXPECT_TRUE(process_gone(grandchild));
}

TEST_F(Autocompile, PublishedUnitsAreTakenInWhileTheRunGoesOn) {
    CompileWorkspace w;
    // This run writes the capture that the compile command works from, so it has to come first.
    ASSERT_EQ(run(std::string(PSXV_DEV_BIN) + " run-exe " + exe_path("ov_alu") + " --overlay-capture " + w.capture), 0);
    overlay_loader_reset();
    load("ov_alu");  // the units are checked against the program in RAM
    ASSERT_EQ(overlay_loader_init(w.cache.c_str(), "game", w.config_hash), 1);
    // Taken after the loader's init, so that units it registers from the cache are not counted as
    // the run's.
    const int32_t before = overlay_loader_registered_count();
    autocompile_configure(w.tool().c_str(), tmp.path().c_str());
    ASSERT_EQ(autocompile_request(), 1);
    ASSERT_TRUE(finish_run(120));
    EXPECT_EQ(autocompile_consecutive_fails(), 0u) << status();
    EXPECT_GT(overlay_loader_registered_count(), before) << status();
    EXPECT_GE(json_number(status(), "publish_prepare_count"), 1) << status();
    EXPECT_EQ(json_number(status(), "publish_prepare_fail"), 0) << status();
}
