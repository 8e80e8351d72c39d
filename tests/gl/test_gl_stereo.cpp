// Render passes end to end: a guest span assembled with the mipsel tools run
// as both eyes of a stereo pair (with verification on), an endless span cut
// short by the watchdog, and the pair rules around them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gl/gl_pass.h"
#include "gl/gl_render_pass.h"
#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "gl_test_context.h"
#include "psx_dma.h"
#include "psx_exe.h"
#include "psx_frame_trace.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_render_pass.h"
#include "psx_timers.h"
#include "gl/stereo_shed.h"

namespace fs = std::filesystem;

namespace {

struct Span {
    CPUState* cpu;
    uint32_t start, stop;
    int runs = 0;
};

int run_span(CPUState* cpu, void* user, uint32_t eye) {
    Span* s = static_cast<Span*>(user);
    s->runs++;
    psx_mod_render_view_offset(eye ? 32 : -32, 0, 0);
    return psx_mod_run_guest_span(cpu, s->start, s->stop);
}

fs::path scratch(const char* name) {
    fs::path d = fs::temp_directory_path() / (std::string("psxv_stereo_") + name + "_" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

void dump_ram(const fs::path& p) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(memory_get_ram_ptr()), memory_get_ram_bytes());
}

std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

class RenderPassGuest : public GlContextTest<2> {
  protected:
    void SetUp() override {
        GlContextTest<2>::SetUp();
        if (IsSkipped()) return;
        setenv("PSX_RENDER_PASS_WATCHDOG", "20000", 1);  // read once per process
        memory_init();
        dma_init();
        timers_init();
        interrupts_init();
        // Pairs here take longer than a frame on a software rasteriser: only
        // the test of the shed policy lets it skip them.
        setenv("PSX_STEREO_SHED", "0", 1);
        psx_mod_stereo_reset_budget();
        render_pass_reset_session();
        char err[256] = {};
        PsxExeHeader hdr{};
        ASSERT_EQ(psx_exe_load_file(PSXV_GUEST_DIR "/pass_span.exe", &hdr, err, sizeof err), 1) << err;
        psx_cpu_reset(&cpu_);
        psx_cpu_publish(&cpu_);
        psx_exe_apply_registers(&cpu_, &hdr);
        start_ = hdr.pc;
    }
    CPUState cpu_{};
    uint32_t start_ = 0;
};

TEST_F(RenderPassGuest, AStereoPairOfAGuestSpanLeavesTheMachineAsItWas) {
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    const fs::path dir = scratch("pair");
    dump_ram(dir / "before.bin");
    const CPUState cpu_before = cpu_;
    gl_renderer_stereo_dump_arm(dir.c_str(), 1);
    Span span{&cpu_, start_, start_ + 0x100};
    const RenderPassRequest req{16, 1, 0, 0, 320, 240};
    ASSERT_EQ(psx_mod_render_stereo(&cpu_, &req, run_span, &span), 1);
    dump_ram(dir / "after.bin");

    RenderPassStats st{};
    render_pass_get_stats(&st);
    StereoStats ss{};
    render_stereo_get_stats(&ss);
    EXPECT_EQ(ss.pairs, 1u);
    EXPECT_EQ(ss.failed, 0u);
    EXPECT_EQ(span.runs, 2);
    EXPECT_EQ(st.passes, 2u);
    EXPECT_EQ(st.aborted, 0u);
    EXPECT_EQ(st.spans, 2u);
    EXPECT_EQ(st.verify_checks, 2u);
    EXPECT_EQ(st.verify_mismatch, 0u);
    EXPECT_EQ(st.dropped[0], 2u);         // the SPU store of each eye
    EXPECT_EQ(ss.checkpoint_reuses, 1u);  // the second eye starts from the first one's rollback
    EXPECT_EQ(ss.eye_view[0][0], -32);
    EXPECT_EQ(ss.eye_view[1][0], 32);
    EXPECT_EQ(
        std::system(("cmp -s '" + (dir / "before.bin").string() + "' '" + (dir / "after.bin").string() + "'").c_str()),
        0);
    EXPECT_EQ(std::memcmp(cpu_.gpr, cpu_before.gpr, sizeof cpu_.gpr), 0);
    EXPECT_EQ(cpu_.pc, cpu_before.pc);

    // The eyes hold the triangle; the surfaces do not.
    const std::string sbs = (dir / "p000001_sbs.png").string();
    EXPECT_EQ(run("identify -format '%w %h' '" + (dir / "p000001_left.png").string() + "'"), "640 480");
    EXPECT_EQ(run("identify -format '%w %h' '" + sbs + "'"), "1280 480");
    EXPECT_EQ(run("convert '" + sbs + "' -format '%[fx:int(255*p{256,160}.r)] %[fx:int(255*p{896,160}.r)]' info:"),
              "248 248");  // red at 5 bits
    uint32_t px = 0;
    ASSERT_EQ(gl_renderer_read_scaled(128, 80, 1, 1, &px), 1);
    EXPECT_NE(px & 0x00FF0000u, 0x00FF0000u);
    StereoCaptureRecord rec[2]{};
    EXPECT_EQ(gl_renderer_stereo_capture_records(rec, 2), 1u);
    EXPECT_EQ(rec[0].width, 640u);
    EXPECT_EQ(rec[0].view_offset[1][0], 32);
    fs::remove_all(dir);
}

// A dump never replaces what the folder holds, nor writes through a link
// planted there; a pair not wholly its own is not recorded as dumped.
TEST_F(RenderPassGuest, AStereoDumpKeepsTheFilesTheFolderHolds) {
    const fs::path dir = scratch("keep"), outside = scratch("outside");
    std::ofstream(dir / "p000001_left.png") << "earlier";
    std::ofstream(outside / "target") << "outside";
    fs::create_symlink(outside / "target", dir / "p000001_right.png");
    gl_renderer_stereo_dump_arm(dir.c_str(), 1);
    Span span{&cpu_, start_, start_ + 0x100};
    const RenderPassRequest req{16, 1, 0, 0, 320, 240};
    testing::internal::CaptureStderr();
    ASSERT_EQ(psx_mod_render_stereo(&cpu_, &req, run_span, &span), 1);
    const std::string out = testing::internal::GetCapturedStderr();
    StereoStats ss{};
    render_stereo_get_stats(&ss);
    ASSERT_EQ(ss.last_pair_id, 1u) << "the files above are named for the first pair";
    const auto text = [](const fs::path& p) {
        std::ifstream f(p);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(text(dir / "p000001_left.png"), "earlier");
    EXPECT_EQ(text(outside / "target"), "outside");
    EXPECT_TRUE(fs::is_symlink(dir / "p000001_right.png"));
    EXPECT_NE(out.find("p000001_left.png already exists; pair not dumped"), std::string::npos) << out;
    EXPECT_EQ(run("identify -format '%w %h' '" + (dir / "p000001_sbs.png").string() + "'"), "1280 480");
    EXPECT_EQ(gl_renderer_stereo_capture_records(nullptr, 0), 0u);
    fs::remove_all(dir);
    fs::remove_all(outside);
}

TEST_F(RenderPassGuest, AnEndlessSpanIsCutShortByTheWatchdogAndRolledBack) {
    if (render_pass_watchdog_cycles() != 20000) GTEST_SKIP() << "the budget was read earlier in this process";
    const fs::path dir = scratch("watchdog");
    dump_ram(dir / "before.bin");
    Span span{&cpu_, start_ + 0x100, start_ + 0x200};
    const RenderPassRequest req{16, 1, 0, 0, 320, 240};
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_render_stereo(&cpu_, &req, run_span, &span), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    dump_ram(dir / "after.bin");
    EXPECT_NE(err.find("psxvantro: render pass watchdog pc=0x"), std::string::npos) << err;
    EXPECT_NE(err.find("psxvantro: render pass rolled back (guest-cycle watchdog)"), std::string::npos) << err;
    RenderPassStats st{};
    render_pass_get_stats(&st);
    StereoStats ss{};
    render_stereo_get_stats(&ss);
    EXPECT_EQ(st.watchdog, 1u);
    EXPECT_EQ(st.aborted, 1u);
    EXPECT_EQ(st.span_failures, 1u);
    EXPECT_LT(st.guest_cycles_last, 200000u);  // well before the span's instruction budget
    EXPECT_STREQ(ss.last_failure, "eye_abort");
    EXPECT_EQ(span.runs, 1);
    EXPECT_EQ(g_psx_render_pass_active, 0);
    EXPECT_EQ(
        std::system(("cmp -s '" + (dir / "before.bin").string() + "' '" + (dir / "after.bin").string() + "'").c_str()),
        0);
    // The machine runs on: the next pair is made.
    Span good{&cpu_, start_, start_ + 0x100};
    EXPECT_EQ(psx_mod_render_stereo(&cpu_, &req, run_span, &good), 1);
    fs::remove_all(dir);
}

TEST_F(RenderPassGuest, PairRequestsAreCheckedBeforeAnyEyeRuns) {
    Span span{&cpu_, start_, start_ + 0x100};
    struct Case {
        RenderPassRequest req;
        const char* reason;
    };
    const Case cases[] = {
        {{16, 0, 0, 0, 320, 240}, "arguments"}, {{16, 9, 0, 0, 320, 240}, "arguments"},
        {{12, 1, 0, 0, 320, 240}, "arguments"}, {{16, 1, 800, 0, 320, 240}, "arguments"},
        {{16, 1, 0, 0, 0, 240}, "arguments"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_mod_render_stereo(&cpu_, &c.req, run_span, &span), 0);
        StereoStats ss{};
        render_stereo_get_stats(&ss);
        EXPECT_STREQ(ss.last_failure, c.reason);
    }
    EXPECT_EQ(span.runs, 0);
    // A discarded first eye fails the pair; the published pair stays.
    const RenderPassRequest req{16, 1, 0, 0, 320, 240};
    ASSERT_EQ(psx_mod_render_stereo(&cpu_, &req, run_span, &span), 1);
    auto discard = [](CPUState*, void*, uint32_t) { return 0; };
    EXPECT_EQ(psx_mod_render_stereo(&cpu_, &req, discard, nullptr), 0);
    StereoStats ss{};
    render_stereo_get_stats(&ss);
    EXPECT_STREQ(ss.last_failure, "eye_refused_or_discarded");
    EXPECT_EQ(ss.retained_pair_id, ss.last_pair_id);
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.pair_id, ss.last_pair_id);
    // Outside a pass the callbacks' services do nothing.
    EXPECT_EQ(psx_mod_run_guest_span(&cpu_, start_, start_ + 0x100), 0);
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0);
}

// Pairs that cost more than their budget are skipped in streaks of at most
// eight, the last good pair staying current; then one goes through as a
// probe. Local pairs are never skipped; another geometry starts over.
// A streak also ends after the probe interval, counted from the probe pair's
// start: a pair on a loaded software rasteriser can take longer than the
// default 250 ms, so the interval is set out of reach and only the count
// ends the streaks here (the time limit has its own test with a set clock).
TEST_F(RenderPassGuest, PairsOverTheirBudgetAreShedBetweenProbes) {
    unsetenv("PSX_STEREO_SHED");
    setenv("PSX_STEREO_SHED_PROBE_MS", "5000", 1);
    render_pass_reset_session();
    unsetenv("PSX_STEREO_SHED_PROBE_MS");  // read by the reset only
    psx_mod_stereo_set_budget_ms(0.001);   // every pair costs more
    Span span{&cpu_, start_, start_ + 0x100};
    const RenderPassRequest req{16, 1, 0, 0, 320, 240};
    ASSERT_EQ(psx_mod_render_stereo(&cpu_, &req, run_span, &span), 1);
    for (int i = 0; i < 8; i++) EXPECT_EQ(psx_mod_render_stereo(&cpu_, &req, run_span, &span), 0) << i;
    EXPECT_EQ(span.runs, 2);
    StereoStats ss{};
    render_stereo_get_stats(&ss);
    EXPECT_EQ(ss.shed, 8u);
    EXPECT_EQ(ss.stale_frames, 8u);
    EXPECT_EQ(ss.shed_streak_max, 8u);
    EXPECT_EQ(ss.shedding, 1);
    EXPECT_EQ(ss.budget_source, 1u);
    EXPECT_DOUBLE_EQ(ss.budget_ms, 0.001);
    EXPECT_GT(ss.avg_pair_ms, 0.001);
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.pair_id, ss.last_pair_id);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_render_stereo(&cpu_, &req, run_span, &span), 1);  // the probe
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxvantro: stereo shed streak ended after 8 skipped"), std::string::npos) << err;
    EXPECT_EQ(span.runs, 4);
    EXPECT_EQ(psx_mod_render_stereo(&cpu_, &req, run_span, &span), 0);  // still over: a new streak
    for (int i = 0; i < 3; i++) EXPECT_EQ(psx_mod_render_local_pair(&cpu_, &req, run_span, &span), 1) << i;
    EXPECT_EQ(span.runs, 10);
    // Another size: the policy starts over and the pair runs.
    const RenderPassRequest small{16, 1, 0, 0, 320, 200};
    EXPECT_EQ(psx_mod_render_stereo(&cpu_, &small, run_span, &span), 1);
    render_stereo_get_stats(&ss);
    EXPECT_EQ(ss.budget_resets, 1u);
    EXPECT_EQ(ss.pairs, 6u);
    psx_mod_stereo_reset_budget();
    render_stereo_get_stats(&ss);
    EXPECT_EQ(ss.budget_resets, 2u);
    EXPECT_EQ(psx_mod_render_stereo(&cpu_, &req, run_span, &span), 1);
    render_stereo_get_stats(&ss);
    EXPECT_EQ(ss.budget_source, 0u);  // derived from the frame period again
    EXPECT_EQ(ss.budget_resets, 2u);  // the first pair after a reset counts none
}

// The frame trace: one record a pair with its eyes' stages, draws and
// cycles, the mod's own stage, and the outcome; a failed pair too.
int traced_span(CPUState* cpu, void* user, uint32_t eye) {
    Span* s = static_cast<Span*>(user);
    EXPECT_EQ(psx_mod_frame_trace_stage_begin(PSX_FT_GAME_ENV), 1);
    const int ran = run_span(cpu, user, eye);
    EXPECT_EQ(psx_mod_frame_trace_stage_end(PSX_FT_GAME_ENV), 1);
    return s->runs > 2 ? 0 : ran;  // the second pair's first eye gives up
}

TEST_F(RenderPassGuest, EachPairLeavesOneFrameTraceRecord) {
    psx_frame_trace_set_enabled(1);
    Span span{&cpu_, start_, start_ + 0x100};
    const RenderPassRequest req{16, 1, 0, 0, 320, 240};
    EXPECT_EQ(psx_mod_frame_trace_stage_end(PSX_FT_GAME_ENV), 0);  // no traced eye
    ASSERT_EQ(psx_mod_render_stereo(&cpu_, &req, traced_span, &span), 1);
    EXPECT_EQ(psx_mod_render_stereo(&cpu_, &req, traced_span, &span), 0);
    FrameTraceRecord r[4]{};
    ASSERT_EQ(psx_frame_trace_read(r, 4), 2u);
    EXPECT_TRUE(r[0].flags & PSX_FT_FLAG_PUBLISHED);
    EXPECT_EQ(r[0].pair_id, 1u);
    EXPECT_EQ(r[0].attempt, 1u);
    EXPECT_EQ(r[0].eye_failed, -1);
    EXPECT_GT(r[0].stages[PSX_FT_PAIR_TOTAL], 0u);
    EXPECT_GT(r[0].stages[PSX_FT_EYE_GUEST_L] + r[0].stages[PSX_FT_EYE_BEGIN_L], 0u);
    EXPECT_GT(r[0].stages[PSX_FT_EYE_GUEST_R] + r[0].stages[PSX_FT_EYE_BEGIN_R], 0u);
    EXPECT_GT(r[0].prims_l, 0u);  // the span's triangle, in each eye
    EXPECT_GT(r[0].prims_r, 0u);
    EXPECT_GT(r[0].cycles_l, 0u);
    EXPECT_EQ(r[0].cycles_l, r[0].cycles_r);
    EXPECT_TRUE(r[0].flags & PSX_FT_FLAG_BASELINE_REUSED);  // the right eye reused the left's checkpoint
    EXPECT_TRUE(r[1].flags & PSX_FT_FLAG_STALE);
    EXPECT_FALSE(r[1].flags & PSX_FT_FLAG_PUBLISHED);
    EXPECT_EQ(r[1].eye_failed, 0);
    EXPECT_EQ(std::string(r[1].failure), std::string("eye_refused_or_discarded").substr(0, sizeof r[1].failure - 1));
    EXPECT_EQ(r[1].attempt, 2u);
    psx_frame_trace_set_enabled(0);
    psx_frame_trace_reset();
}

}  // namespace
