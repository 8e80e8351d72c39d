// The post-load probe on the product's road: a state load with
// PSX_POST_LOAD_PROBE=1 reports the next 300 host frames. The stand-in ROM
// idles after its picture, so a restored machine never draws again: every
// frame is a stall frame and every one is printed.
#include <regex>

#include "rom_state_util.h"
#include "session_test_util.h"

using namespace session_test;

namespace {

struct PostLoadProbe : SessionDir {
    // A state of the ROM idling after its quadrants.
    void make_state(const std::string& name) {
        ASSERT_TRUE(save_rom_state(read_file(SESSION_ROM), dir / name, [] {}));
    }
    ProgramRun run_env(const std::string& env, const std::string& args) {
        return shell("env -u DISPLAY -u WAYLAND_DISPLAY " + env + " $P " + args);
    }
};

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

TEST_F(PostLoadProbe, AGameThatNeverDrawsAgainIsReportedEveryFrameAndEndsStillStalled) {
    make_state("idle.pst");
    ProgramRun r = run_env("PSX_POST_LOAD_PROBE=1", "--headless --load-state idle.pst --exit-at-frame 340");
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 4000);
    EXPECT_EQ(
        count(r.out, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n"),
        1u)
        << r.out.substr(0, 4000);
    // Every one of the 300 frames is printed, numbered from 1, and nothing after them.
    const std::regex frame_line(
        R"(post_load_probe #(\d+): live=0x[0-9A-F]{8} ra=0x[0-9A-F]{8} .* turbo=[01] reached=[01] )"
        R"(.* gp0=0 cd\(pend=-?\d+ .*\) exc=\d cool=\d istat=0x[0-9A-F]+ imask=0x[0-9A-F]+ )"
        R"(vb\(r=\d+ d=\d+ a=\d+\) tcb=0x[0-9A-F]{8} .* cyc=(\d+) host_ms=[0-9.]+ chk\(.*\) )"
        R"(ci\(.*\) adv\(n=\d+ sum=\d+ max=\d+ svc=\d+\) idle_skip\(n=\d+ cyc=\d+\) hz\(n=\d+ cyc=\d+\)\n)");
    int expect = 1;
    uint64_t cycles = 0;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), frame_line), end; it != end; ++it) {
        EXPECT_EQ(std::stoi((*it)[1]), expect++) << (*it)[0];
        cycles += std::stoull((*it)[2]);
    }
    EXPECT_EQ(expect - 1, 300) << r.out.substr(0, 4000);
    EXPECT_EQ(count(r.out, "post_load_probe #"), 300u);
    // The guest ran the whole time: about 300 frames of cycles (NTSC, 564,480 a frame).
    EXPECT_GT(cycles, 250ull * 564480) << cycles;
    EXPECT_FALSE(has(r.out, "STALL_END")) << r.out.substr(0, 4000);
    // The interpreted idle loop leaves no interrupt-check, function or live address to note:
    // empty tables print nothing at the end.
    EXPECT_FALSE(has(r.out, "_pcs (")) << r.out.substr(0, 4000);
    EXPECT_TRUE(has(r.out, "post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=0\n"))
        << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
}

TEST_F(PostLoadProbe, OnlyALeadingOneArmsIt) {
    make_state("idle.pst");
    for (const char* env : {"", "PSX_POST_LOAD_PROBE=0", "PSX_POST_LOAD_PROBE=yes"}) {
        ProgramRun r = run_env(env, "--headless --load-state idle.pst --exit-at-frame 5");
        EXPECT_EQ(r.status, 0) << env << "\n" << r.out;
        EXPECT_FALSE(has(r.out, "post_load_probe")) << env << "\n" << r.out;
    }
}

}  // namespace
