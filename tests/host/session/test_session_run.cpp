// The session seen from outside: the real start-up and session with a
// stand-in boot ROM that draws four quadrants and idles.
#include <nlohmann/json.hpp>
#include <stb/stb_image.h>

#include <algorithm>
#include <csignal>

#include "rom_state_util.h"
#include "session_test_util.h"

using namespace session_test;

namespace {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

Picture load_png(const fs::path& p) {
    Picture pic;
    int n = 0;
    unsigned char* data = stbi_load(p.string().c_str(), &pic.w, &pic.h, &n, 3);
    if (data) {
        pic.rgb.assign(data, data + size_t(pic.w) * pic.h * 3);
        stbi_image_free(data);
    }
    return pic;
}

// The ROM's picture: red, green / blue, white quadrants of a 320 x 240 display.
uint32_t expected_rgb(int x, int y, int w, int h) {
    const bool right = x * 2 >= w, bottom = y * 2 >= h;
    if (!bottom) return right ? 0x00FF00 : 0xFF0000;
    return right ? 0xFFFFFF : 0x0000FF;
}

int mismatches(const Picture& pic) {
    int bad = 0;
    for (int y = 0; y < pic.h; y++)
        for (int x = 0; x < pic.w; x++) {
            const uint8_t* p = &pic.rgb[(size_t(y) * pic.w + x) * 3];
            const uint32_t got = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            if (got != expected_rgb(x, y, pic.w, pic.h)) bad++;
        }
    return bad;
}

using SessionRun = SessionDir;

TEST_F(SessionRun, HeadlessCaptureWritesTheDisplayedPictureAndEnds) {
    ProgramRun r = run("--headless --capture-out cap --capture-from 300 --capture-to 300 --exit-at-frame 300");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(files("cap"), std::vector<std::string>{"frame_000300.png"});
    Picture pic = load_png(dir / "cap" / "frame_000300.png");
    ASSERT_EQ(pic.w, 320);
    ASSERT_EQ(pic.h, 240);
    EXPECT_EQ(mismatches(pic), 0);
    const std::string rep = report();
    EXPECT_TRUE(has(rep, "\"exit_origin\": \"capture-complete\"")) << rep;
    EXPECT_TRUE(has(rep, "\"reason\": \"atexit\""));
    EXPECT_TRUE(has(rep, "\"teardown\": [\"capture_finish\", \"memcard_flush\"")) << rep;
    EXPECT_TRUE(has(r.out, "psxvantro runtime: executing from PC=0xBFC00000")) << r.out;
}

TEST_F(SessionRun, CaptureScheduleSizeAndFormat) {
    struct Case {
        std::string args;
        std::vector<std::string> frames;
        int w, h;
    };
    const Case cases[] = {
        {"--capture-from 10 --capture-to 14 --capture-every 2",
         {"frame_000010.png", "frame_000012.png", "frame_000014.png"},
         320,
         240},
        {"--capture-from 5 --capture-to 6 --capture-every 0", {"frame_000005.png", "frame_000006.png"}, 320, 240},
        {"--capture-from 8 --capture-to 8 --capture-size 640x480", {"frame_000008.png"}, 640, 480},
        // The run ends at the smaller of the two ends.
        {"--capture-from 3 --capture-to 100 --exit-at-frame 4", {"frame_000003.png", "frame_000004.png"}, 320, 240},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "cap");
        ProgramRun r = run("--headless --capture-out cap " + c.args);
        ASSERT_EQ(r.status, 0) << c.args << "\n" << r.out;
        EXPECT_EQ(files("cap"), c.frames) << c.args;
        Picture pic = load_png(dir / "cap" / c.frames.back());
        EXPECT_EQ(pic.w, c.w) << c.args;
        EXPECT_EQ(pic.h, c.h) << c.args;
        EXPECT_EQ(mismatches(pic), 0) << c.args;
    }
    ProgramRun ppm = run("--headless --capture-out cap --capture-format ppm --capture-from 2 --capture-to 2");
    ASSERT_EQ(ppm.status, 0) << ppm.out;
    const std::string body = read_file(dir / "cap" / "frame_000002.ppm");
    ASSERT_EQ(body.size(), std::string("P6\n320 240\n255\n").size() + 320 * 240 * 3);
    EXPECT_EQ(body.substr(0, 15), "P6\n320 240\n255\n");
    EXPECT_EQ(body.substr(15, 3), std::string("\xFF\x00\x00", 3));  // top left is red
}

TEST_F(SessionRun, CaptureFailuresEndWithStatusTwo) {
    write("blocker", "a file where the output folder should be");
    ProgramRun out = run("--headless --capture-out blocker --capture-from 1 --capture-to 1");
    EXPECT_EQ(out.status, 2) << out.out;
    EXPECT_TRUE(has(report(), "\"exit_origin\": \"capture-output-failed\"")) << report();

    ProgramRun script = run("--headless --input-script missing.txt --exit-at-frame 5");
    EXPECT_EQ(script.status, 2) << script.out;
    EXPECT_TRUE(has(script.out, "psxvantro capture: cannot open --input-script " + (dir / "missing.txt").string()))
        << script.out;
}

// The program headless with its output in run.log, once it runs guest code
// (30 s at most: a loaded machine starts it slowly) and a second after.
const char* const kRunningHeadless =
    "env -u DISPLAY $P --headless > run.log 2>&1 & p=$!; "
    "for i in $(seq 300); do grep -q \"executing from PC\" run.log && break; sleep 0.1; done; sleep 1; ";

// The kernel may hand the signal to any thread: sent to the process, or to
// the freeze watchdog's own thread, it ends the session the same way.
TEST_F(SessionRun, SoftExitSignalEndsTheSessionThroughItsTeardown) {
    const char* const senders[] = {
        "kill -TERM $p; ",
        "t=$(grep -lx psx-freeze-hb /proc/$p/task/*/comm | cut -d/ -f5); echo thread=$t; "
        "python3 -c \"import ctypes, sys; ctypes.CDLL(None).tgkill(int(sys.argv[1]), int(sys.argv[2]), 15)\" $p $t; ",
    };
    for (const char* send : senders) {
        SCOPED_TRACE(send);
        ProgramRun r = shell(std::string(kRunningHeadless) + send + "wait $p");
        EXPECT_EQ(r.status, 0) << r.out << read_file(dir / "run.log");
        EXPECT_FALSE(has(r.out, "thread=\n")) << r.out;
        const std::string rep = report();
        EXPECT_TRUE(has(rep, "\"exit_origin\": \"signal_sigterm\"")) << rep;
        EXPECT_TRUE(has(rep, "\"sdl_quit\"")) << rep;
        EXPECT_GT(report_number(rep, "frame"), 10);
    }
}

TEST_F(SessionRun, CrashSignalWritesTheReportOnceAndEndsByTheSignal) {
    ProgramRun r = shell(std::string(kRunningHeadless) + "kill -SEGV $p; wait $p; echo status=$?");
    EXPECT_TRUE(has(r.out, "status=139")) << r.out << read_file(dir / "run.log");
    const std::string rep = report();
    EXPECT_TRUE(has(rep, "\"reason\": \"signal_11\"")) << rep;
    EXPECT_TRUE(has(rep, "\"async_signal_safe\": 1")) << rep;
    EXPECT_TRUE(has(rep, "\"0xBFC000EC\"")) << rep;  // s1 past the ROM's command table: the guest was idling
}

// Under Xvfb: the window has its title, the guest runs its frames in it, and
// closing the window ends the run through the teardown with status 0. The
// window closes once the guest reached frame 30 (the perf window's line says
// so), whatever the machine's load; the pacing's rate is bench_host's matter.
TEST_F(SessionRun, WindowRunsTheGuestAndClosesCleanly) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    ProgramRun r = shell(
        xvfb_run("1280x1024") +
            "sh -c \""
            "PSX_RUNTIME_PERF_DIAG=1 PSX_BENCH_WINDOW=1:30 $P --window-title psxv-session-test > run.log 2>&1 & "
            "p=\\$!; "
            "for i in \\$(seq 1200); do xwininfo -name psxv-session-test > win.txt 2>&1 && break; sleep 0.1; done; "
            "xwininfo -name psxv-session-test > win.txt 2>&1; echo found=\\$?; "
            "for i in \\$(seq 1200); do grep -q window=1:30 run.log && break; sleep 0.1; done; " +
            std::string(X11_CLOSE_BIN) + " psxv-session-test; echo closed=\\$?; wait \\$p; echo status=\\$?\"",
        400);
    EXPECT_TRUE(has(r.out, "found=0")) << r.out << read_file(dir / "win.txt");
    EXPECT_TRUE(has(read_file(dir / "run.log"), "[BENCH] window=1:30 frames=")) << read_file(dir / "run.log");
    EXPECT_TRUE(has(r.out, "closed=0")) << r.out;
    EXPECT_TRUE(has(r.out, "status=0")) << r.out << read_file(dir / "run.log");
    const std::string rep = report();
    EXPECT_TRUE(has(rep, "\"exit_origin\": \"sdl_window_close\"")) << rep << read_file(dir / "run.log");
    EXPECT_TRUE(has(
        rep,
        "\"teardown\": [\"capture_finish\", \"memcard_flush\", \"audio_close\", \"close_player\", \"settings_save\", "
        "\"debug_server_shutdown\", \"window_destroy\", \"sdl_quit\"]"))
        << rep;
    EXPECT_GE(report_number(rep, "frame"), 30) << rep;
}

// A hidden capture window under Xvfb writes the same frame as a headless run.
TEST_F(SessionRun, WindowedCaptureMatchesHeadless) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    ProgramRun w = shell(xvfb_run() + "$P --capture-out win --capture-from 20 --capture-to 20");
    ASSERT_EQ(w.status, 0) << w.out;
    ProgramRun h = run("--headless --capture-out head --capture-from 20 --capture-to 20");
    ASSERT_EQ(h.status, 0) << h.out;
    const std::string a = read_file(dir / "win" / "frame_000020.png"), b = read_file(dir / "head" / "frame_000020.png");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

}  // namespace

namespace {

// The session mounts the memory cards in the folder and records one second
// of the SPU's output for a 60-frame capture span.
TEST_F(SessionRun, CardsAndAudioOfTheSession) {
    ProgramRun r = run("--headless --memcard-dir cards --capture-wav a.wav --capture-from 0 --capture-to 59");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> in_cards = files("cards");  // save states have their own folder beside the cards
    EXPECT_TRUE(std::count(in_cards.begin(), in_cards.end(), "card1.mcd")) << ::testing::PrintToString(in_cards);
    EXPECT_TRUE(std::count(in_cards.begin(), in_cards.end(), "card2.mcd")) << ::testing::PrintToString(in_cards);
    EXPECT_EQ(fs::file_size(dir / "cards" / "card1.mcd"), 131072u);
    const std::string wav = read_file(dir / "a.wav");
    ASSERT_GE(wav.size(), 44u);
    const double seconds = double(wav.size() - 44) / 4 / 44100;
    EXPECT_NEAR(seconds, 60 / 59.817309662241875, 0.01) << wav.size();
}

}  // namespace

namespace {

// Two programs of one set share their memory cards: the second start from the
// same folder is refused while the first runs.
TEST_F(SessionRun, SecondProgramOfASetFromTheSameFolderIsRefused) {
    write("game.toml",
          "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\nprogram_discs = [1]\n"
          "[[game.discs]]\npath = \"x.iso\"\nserial = \"SLUS_123.45\"\n");
    // The second starts once the first runs guest code, which it does only after taking the folder's lock.
    ProgramRun r = shell(
        "env -u DISPLAY $P --headless --memcard-dir cards > first.log 2>&1 & p=$!; "
        "for i in $(seq 300); do grep -q \"executing from PC\" first.log && break; sleep 0.1; done; "
        "env -u DISPLAY $P --headless --memcard-dir cards --exit-at-frame 5; echo second=$?; "
        "kill -TERM $p; wait $p; echo first=$?");
    EXPECT_TRUE(has(r.out, "psxvantro: start refused (already_running)")) << r.out;
    EXPECT_TRUE(has(r.out, "second=1")) << r.out;
    EXPECT_TRUE(has(r.out, "first=0")) << r.out << read_file(dir / "first.log");
    // Alone, the same program starts.
    ProgramRun alone = run("--headless --memcard-dir cards --exit-at-frame 5");
    EXPECT_EQ(alone.status, 0) << alone.out;
}

}  // namespace

namespace {

// Pacing follows a panel within 2% of the guest's rate and keeps the guest's
// own period otherwise.
TEST_F(SessionRun, PacingFollowsOnlyAPanelCloseToTheGuestRate) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    struct Case {
        const char* hz;
        const char* line;
    };
    const Case cases[] = {
        {"60", "psxvantro: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)"},
        {"75", "psxvantro: host panel 75.0 Hz does not match guest cadence; keeping 59.82 Hz pacing"},
        {"0", "psxvantro: host refresh unknown; keeping 59.82 Hz pacing"},
    };
    for (const Case& c : cases) {
        ProgramRun r = shell(std::string("PSX_HOST_REFRESH_HZ=") + c.hz + " " + xvfb_run() + "$P --exit-at-frame 3");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r.out, c.line)) << c.hz << "\n" << r.out;
    }
}

}  // namespace

namespace {

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// A guest that returns to 0 ends the session normally; the exit trace holds
// the last traced calls and 40 words of the guest stack around sp.
TEST_F(SessionRun, NormalEndWritesTheExitTraceAndCanHaltInstead) {
    fs::copy_file(DEMO_ROM, dir / "bios" / "demo_rom.bin");
    ProgramRun r = shell("env -u DISPLAY ./psxvantro --disc x.iso --bios bios/demo_rom.bin --headless");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "psxvantro runtime: execution completed, PC=0x00000000")) << r.out;
    // A diagnostic file, beside the program and not in the working folder.
    EXPECT_FALSE(fs::exists(dir / "psx_cps_exit_trace.json"));
    const std::string trace = read_file(dir / "diagnostics" / "psx_cps_exit_trace.json");
    const double seq = report_number(trace, "fntrace_seq");
    ASSERT_GE(seq, 0) << trace;
    EXPECT_EQ(count_of(trace, "{\"seq\":"), std::min(seq, 128.0)) << trace;
    EXPECT_EQ(count_of(trace, "{\"addr\":"), 40);
    EXPECT_TRUE(has(trace, "\"final_sp\": \"0x801FFFF0\"")) << trace;
    EXPECT_TRUE(has(trace, "{\"addr\":\"0x801FFFB0\"")) << trace;  // sp - 0x40
    EXPECT_TRUE(has(trace, "{\"addr\":\"0x8020004C\"")) << trace;  // sp + 0x5C
    // The report of a run that ended by itself in under ten seconds: how it ended, its
    // frame rate and the build it came from.
    const std::string rep = report();
    EXPECT_TRUE(has(rep, "\"exit_origin\": \"session_end\"")) << rep;
    EXPECT_GT(report_number(rep, "fps_last_10s"), 0) << rep;
    EXPECT_FALSE(has(rep, "\"build\": \"unknown")) << rep;

    struct Case {
        const char* value;
        int status;
        const char* reason;
    };
    const Case cases[] = {{"0", 0, "\"reason\": \"atexit\""},
                          {"1", 1, "\"reason\": \"top-level dispatch returned PC=0 (abnormal boot exit"}};
    for (const Case& c : cases) {
        ProgramRun h = shell(std::string("env -u DISPLAY PSX_EXIT_HALT=") + c.value +
                             " ./psxvantro --disc x.iso --bios bios/demo_rom.bin --headless");
        EXPECT_EQ(h.status, c.status) << c.value << "\n" << h.out;
        EXPECT_TRUE(has(report(), c.reason)) << c.value << "\n" << report();
    }
}

}  // namespace

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_state.h"

namespace {

// A machine state made here from the stand-in ROM, with the screen then
// painted another colour: a capture that starts from it shows that colour,
// which the ROM (idling after its quadrants) never draws.
TEST_F(SessionRun, CaptureStartsFromALoadedState) {
    ASSERT_TRUE(save_rom_state(read_file(SESSION_ROM), dir / "grey.pst", [] {
        for (uint32_t w : {0x02808080u, 0x00000000u, (240u << 16) | 320u}) gpu_write_gp0(w);  // grey over everything
    }));

    ProgramRun r = run("--headless --load-state grey.pst --capture-out cap --capture-from 5 --capture-to 5");
    ASSERT_EQ(r.status, 0) << r.out;
    Picture pic = load_png(dir / "cap" / "frame_000005.png");
    ASSERT_EQ(pic.w, 320);
    EXPECT_EQ(pic.rgb[0], 0x84);                                  // 0x80 through 15-bit VRAM
    EXPECT_EQ(pic.rgb[(size_t(120) * 320 + 240) * 3 + 2], 0x84);  // the white quadrant is grey too

    write("bad.pst", "not a state");
    ProgramRun bad = run("--headless --load-state bad.pst --exit-at-frame 5");
    EXPECT_EQ(bad.status, 2) << bad.out;
    EXPECT_TRUE(has(bad.out, "psxvantro capture: cannot stage --load-state '" + (dir / "bad.pst").string() + "'"))
        << bad.out;
    EXPECT_TRUE(has(report(), "\"exit_origin\": \"capture-state-load-failed\"")) << report();
}

}  // namespace

namespace {

// With the debug server on, a guest idling with its picture shown is pinned in
// one loop for seconds: that is not a freeze, and no dump is written anywhere.
// The run report of an ordinary end holds every section, in its order, with
// the members each section is read by; the host's own sections follow them.
TEST_F(SessionRun, RunReportHoldsEverySectionInOrder) {
    ProgramRun r = run("--headless --exit-at-frame 20");
    ASSERT_EQ(r.status, 0) << r.out;
    // The stand-in ROM never runs the disc's program: the BIOS-phase line says so at exit.
    EXPECT_TRUE(has(r.out, "psxvantro: bios phase: end=exit_no_game_entry frame=")) << r.out;
    const auto rep = nlohmann::ordered_json::parse(report(), nullptr, false);
    ASSERT_TRUE(rep.is_object()) << report();
    const std::vector<std::string> sections = {"reason",
                                               "exit_origin",
                                               "autocompile_degraded",
                                               "autocompile_degraded_reason",
                                               "build",
                                               "timestamp",
                                               "frame",
                                               "dispatch_depth",
                                               "last_func_addr",
                                               "last_store_pc",
                                               "interp_unsupported",
                                               "overlay_compile",
                                               "changethread_in_handler",
                                               "break_guest_vector",
                                               "start_refused",
                                               "launcher_status",
                                               "disc_warning",
                                               "kbless",
                                               "cpu",
                                               "ram_peeks",
                                               "cdrom",
                                               "overlay_loader",
                                               "interp_detail",
                                               "recursion_func",
                                               "recent_fn",
                                               "stack_profile",
                                               "xprobe",
                                               "ce_profile",
                                               "native_stack",
                                               "dispatch_tail",
                                               "unknown_dispatch_tail",
                                               "segment_misses",
                                               "dirty_block_tail"};
    const std::vector<std::string> optional = {"stack_profile", "xprobe", "ce_profile"};
    std::vector<std::string> got, want;
    for (auto it = rep.begin(); it != rep.end(); ++it)
        if (std::find(sections.begin(), sections.end(), it.key()) != sections.end()) got.push_back(it.key());
    for (const std::string& k : sections)
        if (rep.contains(k) || std::find(optional.begin(), optional.end(), k) == optional.end()) want.push_back(k);
    EXPECT_EQ(got, want);
    EXPECT_EQ(rep.begin().key(), "reason");
    auto keys = [](const nlohmann::ordered_json& o) {
        std::vector<std::string> k;
        for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
        return k;
    };
    EXPECT_EQ(keys(rep["interp_unsupported"]),
              (std::vector<std::string>{"midblock_count", "pc", "insn", "reason", "block_entry", "entry_ra", "entry_sp",
                                        "insns_into_block"}));
    EXPECT_EQ(keys(rep["overlay_loader"]),
              (std::vector<std::string>{"inprogress", "load_freeze", "resimulating", "loads_allowed", "active",
                                        "valid_count", "registered", "regions_checked", "last_crc", "last_file_found",
                                        "loads", "invalidations", "revalidations", "stale_blocked", "disp_native",
                                        "disp_interp", "disp_interp_preload", "disp_interp_after_game_entry"}));
    const std::vector<std::string> kb = keys(rep["kbless"]);
    EXPECT_EQ(std::vector<std::string>(kb.end() - 5, kb.end()),
              (std::vector<std::string>{"paranoid", "paranoid_checks", "paranoid_bytes", "paranoid_stale_clean",
                                        "paranoid_stale_mismatch"}));
    EXPECT_EQ(keys(rep["cpu"]),
              (std::vector<std::string>{"pc", "hi", "lo", "sr", "cause", "epc", "iec", "im2", "gpr"}));
    EXPECT_EQ(keys(rep["segment_misses"]), (std::vector<std::string>{"total", "unique", "top"}));
    EXPECT_EQ(keys(rep["native_stack"]),
              (std::vector<std::string>{"module_base", "text_lo_rva", "text_hi_rva", "frames", "total_frames",
                                        "runs_emitted", "histogram"}));
    EXPECT_GT(rep["native_stack"]["total_frames"], 0) << "the writer's own callers are on its stack";
    EXPECT_TRUE(rep["interp_detail"].contains("interpreter_after_game_entry"));
    // The interpreter's last runs: as many listed as counted, never more than ran.
    const auto& tail = rep["dirty_block_tail"];
    EXPECT_EQ(tail["count"].get<size_t>(), tail["entries"].size());
    EXPECT_GE(tail["total"].get<uint64_t>(), tail["count"].get<uint64_t>());
}

// The stand-in ROM draws its picture once and then spins: blanks keep coming,
// but nothing the guest shows changes, so the watchdog sees a spin freeze and
// writes its dump into the diagnostics folder.
TEST_F(SessionRun, GuestSpinningBehindAStillPictureGetsAFreezeDump) {
    const int port = 20000 + getpid() % 20000;
    ProgramRun r = run("--headless --debug-port " + std::to_string(port) +
                           " & p=$!; for i in $(seq 600); do sleep 0.1; "
                           "ls diagnostics/psx_freeze_dump_* >/dev/null 2>&1 && break; done; kill -TERM $p; wait $p",
                       90);
    std::vector<std::string> dumps;
    for (const std::string& f : files("diagnostics"))
        if (f.rfind("psx_freeze_dump_", 0) == 0) dumps.push_back(f);
    ASSERT_EQ(dumps.size(), 1u) << r.out;
    const auto dump = nlohmann::ordered_json::parse(read_file(dir / "diagnostics" / dumps[0]), nullptr, false);
    ASSERT_TRUE(dump.is_object()) << dumps[0];
    const std::string kind = dump.value("wedge_kind_name", "");
    // A host too loaded to run the process may see slow frames first.
    EXPECT_TRUE(kind == "spin_freeze" || kind == "slow_frames") << kind;
    std::vector<std::string> head;
    for (auto it = dump.begin(); it != dump.end() && it.key() != "caps"; ++it) head.push_back(it.key());
    const std::vector<std::string> want = {"backend",
                                           "wall_clock_epoch",
                                           "frame_count",
                                           "psx_cycle_count",
                                           "current_func",
                                           "last_store_pc",
                                           "total_checks",
                                           "dispatch_count",
                                           "in_exception",
                                           "exception_entries",
                                           "exception_reentry_blocks",
                                           "sio_stat",
                                           "sio_ctrl",
                                           "sio_card_active",
                                           "i_stat",
                                           "i_mask",
                                           "mc_max_state",
                                           "tx_writes",
                                           "dirty_ram_blocks",
                                           "dirty_ram_insns",
                                           "dirty_pump_max_gap_insns",
                                           "dirty_pump_count",
                                           "tcp_send_stall_ms",
                                           "tcp_clients_dropped",
                                           "bail_first",
                                           "bail_resolved",
                                           "bail_flattened",
                                           "bail_anomaly",
                                           "present_slow_count",
                                           "present_vsync_disabled",
                                           "wedge_kind",
                                           "wedge_kind_name"};
    EXPECT_EQ(head, want);
    EXPECT_GE(dump["heartbeat_ring"].size(), 20u);
}

}  // namespace

namespace {

// The title's look, the player's settings over it and the environment over
// both reach the OpenGL renderer when the session brings it up.
TEST_F(SessionRun, PictureSettingsReachTheOpenGlRendererAtStartUp) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    struct Case {
        const char* game_video;  // game.toml [video]
        const char* settings;    // settings.toml
        const char* env;
        int dithering, lod, aniso;
    } cases[] = {
        {"dithering = \"fine\"\ntexture_lod = \"mipmap\"\nanisotropic_filtering = 8\n", "", "", 2, 1, 8},
        {"dithering = \"fine\"\ntexture_lod = \"mipmap\"\nanisotropic_filtering = 8\n",
         "[video]\ndithering = \"off\"\ntexture_lod = \"off\"\nanisotropic_filtering = 4\n", "", 0, 0, 4},
        {"dithering = \"off\"\n", "[video]\nanisotropic_filtering = 16\n", "PSX_DITHERING=2", 2, 0, 16},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        std::string log;
        ProgramRun r =
            ask_product(*this, c.env, "--renderer opengl", {R"({"cmd":"dithering"})", R"({"cmd":"texture_lod"})"}, log);
        if (has(log, "renderer = opengl requested but unavailable")) GTEST_SKIP() << "no OpenGL context";
        EXPECT_TRUE(has(r.out, "\"mode\":" + std::to_string(c.dithering) + "}"))
            << c.game_video << c.env << r.out << log;
        EXPECT_TRUE(has(r.out, "\"mode\":" + std::to_string(c.lod) + ",\"aniso\":" + std::to_string(c.aniso) + "}"))
            << c.settings << r.out << log;
    }
}

// The movie filter, its chroma smoothing and upload filter, blending and the
// texture filter follow the title, the player's settings over it and the
// environment over both; the upload filter runs only with smooth scaling.
TEST_F(SessionRun, MovieAndTextureFiltersFollowTheSettingsAtStartUp) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    const std::vector<std::string> gl_asks = {R"({"cmd":"fmv_filter"})", R"({"cmd":"fmv_chroma"})",
                                              R"({"cmd":"fmv_upload_filter"})", R"({"cmd":"accurate_blending"})"};
    struct Case {
        const char* game_video;  // game.toml [video]
        const char* settings;    // settings.toml
        const char* env;
        const char* renderer;
        std::vector<std::string> asks;
        std::vector<std::string> replies;  // a fragment of each reply, in order
    } cases[] = {
        {"fmv_filter = \"bicubic\"\nfmv_chroma_smoothing = true\naccurate_blending = false\n",
         "",
         "",
         "opengl",
         gl_asks,
         {"\"mode\":3,", "\"on\":1,", "\"active\":3,\"scale\":2,", "\"on\":0}"}},
        // Without smooth scaling the uploads stay unfiltered; the player's movie filter wins over the title's.
        {"fmv_filter = \"bicubic\"\nantialiasing = false\n",
         "[video]\nfmv_filter = \"sharp\"\n",
         "",
         "opengl",
         gl_asks,
         {"\"mode\":2,", "\"on\":0,", "\"active\":0,\"scale\":2,", "\"on\":1}"}},
        {"fmv_filter = \"bilinear\"\nfmv_chroma_smoothing = true\naccurate_blending = false\n",
         "[video]\nfmv_filter = \"nearest\"\n",
         "PSX_FMV_FILTER=enhanced PSX_FMV_CHROMA=0 PSX_ACCURATE_BLENDING=1",
         "opengl",
         gl_asks,
         {"\"mode\":4,", "\"on\":0,", "\"active\":4,\"scale\":2,", "\"on\":1}"}},
        // The software rasteriser holds the texture filter.
        {"texture_filtering = \"bilinear\"\n", "", "", "software", {R"({"cmd":"texture_filter"})"}, {"\"mode\":1}"}},
        {"texture_filtering = \"bilinear\"\n",
         "[video]\ntexture_filtering = \"nearest\"\n",
         "",
         "software",
         {R"({"cmd":"texture_filter"})"},
         {"\"mode\":0}"}},
        {"",
         "[video]\ntexture_filtering = \"nearest\"\n",
         "PSX_TEXTURE_FILTER=1",
         "software",
         {R"({"cmd":"texture_filter"})"},
         {"\"mode\":1}"}},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        std::string log;
        ProgramRun r = ask_product(*this, std::string("PSX_INTERNAL_RESOLUTION=2x ") + c.env,
                                   std::string("--renderer ") + c.renderer, c.asks, log);
        if (has(log, "renderer = opengl requested but unavailable")) GTEST_SKIP() << "no OpenGL context";
        const std::vector<std::string> got = lines_of(r.out);
        ASSERT_GE(got.size(), c.replies.size()) << c.game_video << c.env << r.out << log;
        for (size_t i = 0; i < c.replies.size(); i++)
            EXPECT_TRUE(has(got[i], c.replies[i])) << c.game_video << c.settings << c.env << "\n" << got[i];
    }
}

// The title's precision settings arm the session; a title that leaves them
// to mods keeps them off, and the environment wins over the title.
TEST_F(SessionRun, PrecisionSettingsArmTheSessionAtStartUp) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    const std::string all =
        "geometry_correction = true\nperspective_texturing = true\npgxp_cpu_mode = true\n"
        "pgxp_tolerance = 1.5\npgxp_preserve_projection = true\n";
    struct Case {
        std::string game_video;
        const char* env;
        std::vector<std::string> fragments;
    } cases[] = {
        {all,
         "",
         {"\"geometry_correction\":1,\"texture_correction\":1,", "\"cpu_mode\":1,\"tolerance\":1.500,",
          "\"preserve_projection\":1,"}},
        {all,
         "PSX_GEOMETRY_CORRECTION=0 PSX_PGXP_CPU_MODE=0",
         {"\"geometry_correction\":0,\"texture_correction\":1,", "\"cpu_mode\":0,"}},
        {all + "pgxp_mod_only = true\n",
         "",
         {"\"geometry_correction\":0,\"texture_correction\":0,", "\"cpu_mode\":0,"}},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        std::string log;
        ProgramRun r = ask_product(*this, c.env, "--renderer software", {R"({"cmd":"geom_correction"})"}, log);
        for (const std::string& f : c.fragments)
            EXPECT_TRUE(has(r.out, f)) << c.game_video << c.env << "\n" << r.out << log;
    }
}

// The title's resolution reaches the renderer, the player's settings over it
// and the environment over both. Headless, the display is the offscreen
// driver's 768 lines: match display follows it, supersampling is dropped on
// it from a line count up, and dynamic resolution runs between the floor and
// the scale.
TEST_F(SessionRun, TitleResolutionReachesTheRendererAtStartUp) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    const std::string ss2 = "internal_resolution = 240\nsupersample = 2.0\n";
    const std::string dyn = "internal_resolution = \"4x\"\ndynamic_resolution = true\n";
    struct Case {
        std::string game_video;  // game.toml [video]
        const char* settings;    // settings.toml
        const char* env;
        int preset, reference_lines, scale;
        int dynamic = 0;
    } cases[] = {
        {"internal_resolution = \"3x\"\nresolution_reference_lines = 480\n", "", "", -103, 480, 3},
        {"internal_resolution = \"3x\"\n", "[video]\ninternal_resolution = \"2x\"\n", "", -102, 240, 2},
        {"internal_resolution = 240\nsupersample = 2.0\n", "", "", 240, 240, 2},
        {"internal_resolution = 240\n", "[video]\nsupersample = 2.0\n", "", 240, 240, 2},
        {"supersampling = 2\n", "", "", 0, 240, 2},
        {"internal_resolution = \"3x\"\n", "[video]\ninternal_resolution = \"2x\"\n", "PSX_INTERNAL_RESOLUTION=native",
         1, 240, 1},
        {ss2 + "supersample_disable_at_lines = 720\n", "", "", 240, 240, 1},
        {ss2 + "supersample_disable_at_lines = 1080\n", "", "", 240, 240, 2},
        {ss2 + "supersample_disable_at_lines = 1080\n", "[video]\nsupersample_disable_at_lines = 720\n", "", 240, 240,
         1},
        {"internal_resolution = \"display\"\n", "", "", -1, 240, 4},
        {"internal_resolution = \"display\"\nmatch_display_max_lines = 480\n", "", "", -1, 240, 2},
        {dyn, "", "", -104, 240, 4, 1},
        {dyn, "[video]\ndynamic_resolution = false\n", "", -104, 240, 4, 0},
        {"internal_resolution = \"4x\"\n", "[video]\ndynamic_resolution = true\n", "", -104, 240, 4, 1},
        {"internal_resolution = \"auto\"\n", "", "", -1, 240, 4, 1},
        // A fixed choice of the player's ends the title's dynamic resolution.
        {dyn, "[video]\ninternal_resolution = \"3x\"\n", "", -103, 240, 3, 0},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        std::string log;
        ProgramRun r = ask_product(*this, c.env, "--renderer opengl", {R"({"cmd":"video_info"})"}, log);
        if (has(log, "renderer = opengl requested but unavailable")) GTEST_SKIP() << "no OpenGL context";
        EXPECT_TRUE(has(r.out,
                        "\"preset\":" + std::to_string(c.preset) +
                            ",\"reference_lines\":" + std::to_string(c.reference_lines) + ","))
            << c.game_video << c.settings << c.env << "\n"
            << r.out << log;
        EXPECT_TRUE(has(r.out, "\"effective_scale\":" + std::to_string(c.scale) + ","))
            << c.game_video << c.settings << c.env << "\n"
            << r.out << log;
        EXPECT_TRUE(has(r.out, "{\"id\":0,\"ok\":true,\"dynamic\":" + std::to_string(c.dynamic) + ","))
            << c.game_video << c.settings << c.env << "\n"
            << r.out << log;
    }
}

// The game window's size follows the title's width and display aspect, the
// player's settings over them; without either the default width is fitted to
// the display (the offscreen driver's 1024 x 768 here).
TEST_F(SessionRun, WindowSizeFollowsTheTitleAndThePlayer) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    struct Case {
        const char* game_video;
        const char* settings;
        const char* window;
        bool wide;
    } cases[] = {
        {"", "", "game window 1024x768,", false},
        {"window_width = 800\n", "", "game window 800x600,", false},
        {"window_width = 800\naspect_ratio = \"16:9\"\n", "", "game window 800x450,", true},
        {"window_width = 800\naspect_ratio = \"16:9\"\n", "[video]\nwindow_width = 960\naspect_ratio = \"4:3\"\n",
         "game window 960x720,", false},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        // The shell opens run.log only in the background run's own process: the wait
        // below would otherwise read the previous row's log while this run starts.
        fs::remove(dir / "run.log");
        ProgramRun r = shell(
            "env -u DISPLAY -u WAYLAND_DISPLAY $P --hidden-window > run.log 2>&1 & p=$!; "
            "for i in $(seq 600); do grep -qs \"game window\" run.log && break; sleep 0.1; done; "
            "kill $p; wait $p",
            90);
        const std::string log = read_file(dir / "run.log");
        EXPECT_TRUE(has(log, c.window)) << c.game_video << c.settings << log;
        EXPECT_EQ(has(log, "[widescreen] 16:9, native wide"), c.wide) << c.game_video << c.settings << log;
    }
}

// The renderer the title names, the player's over it, PSX_RENDERER over that
// and --renderer over everything. A Vulkan choice from any of them runs on
// OpenGL, with the line that says why; a word no back end has is passed over.
TEST_F(SessionRun, TheTitleChoosesTheRendererUnlessThePlayerDoes) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    const std::string unknown = "PSX_RENDERER=OpenGL not understood (software, opengl, vulkan)";
    const std::string unoffered =
        "settings requested Vulkan, but this game does not offer Vulkan in the launcher; using OpenGL.";
    const std::string unbuilt =
        "Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL instead.";
    struct Case {
        const char* game_video;
        const char* settings;
        const char* env;
        const char* args;
        const char* backend;
        const std::string* note;  // the Vulkan line, when there is one
    } cases[] = {
        {"renderer = \"opengl\"\n", "", "", "", "opengl", nullptr},
        {"renderer = \"opengl\"\n", "[video]\nrenderer = \"software\"\n", "", "", "software", nullptr},
        {"renderer = \"software\"\n", "", "PSX_RENDERER=opengl", "", "opengl", nullptr},
        {"renderer = \"opengl\"\n", "", "", "--renderer software", "software", nullptr},
        {"", "", "", "", "software", nullptr},
        {"", "[video]\nrenderer = \"vulkan\"\n", "", "", "opengl", &unoffered},
        {"offer_vulkan = true\n", "[video]\nrenderer = \"vulkan\"\n", "", "", "opengl", &unbuilt},
        {"renderer = \"vulkan\"\n", "", "", "", "opengl", &unbuilt},
        {"", "", "PSX_RENDERER=vulkan", "", "opengl", &unbuilt},
        {"", "[video]\nrenderer = \"vulkan\"\n", "", "--renderer software", "software", &unoffered},
        {"", "", "", "--renderer vulkan", "opengl", &unbuilt},
        {"renderer = \"software\"\n", "[video]\nrenderer = \"software\"\n", "PSX_RENDERER=opengl", "", "opengl",
         nullptr},
        {"", "[video]\nrenderer = \"opengl\"\n", "PSX_RENDERER=opengl", "--renderer software", "software", nullptr},
        {"renderer = \"opengl\"\n", "", "PSX_RENDERER=OpenGL", "", "opengl", &unknown},
        {"", "[video]\nrenderer = \"OpenGL\"\n", "", "", "software", nullptr},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        ProgramRun r = shell(std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + c.env +
                             " $P --headless --exit-at-frame 2 " + c.args);
        const std::string what = std::string(c.game_video) + c.settings + c.env + c.args + "\n" + r.out;
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r.out, std::string("renderer backend requested: ") + c.backend + " (headless)")) << what;
        for (const std::string* line : {&unoffered, &unbuilt, &unknown})
            EXPECT_EQ(has(r.out, *line), c.note == line) << what;
    }
}

// The screen kind of the title, or the player's over it, colours the picture
// the session shows.
TEST_F(SessionRun, ScreenKindColoursTheShownPicture) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    if (std::getenv("PSX_SCREEN")) GTEST_SKIP() << "PSX_SCREEN overrides the kind";
    struct Case {
        const char* game_video;
        const char* settings;
        uint32_t white;  // the white quadrant as shown
    } cases[] = {
        {"crt_filter = \"crt\"\n", "", 0xF6F6F6},
        {"crt_filter = \"trinitron\"\n", "[video]\ncrt_filter = \"raw\"\n", 0xFFFFFF},
        {"", "[video]\ncrt_filter = \"composite\"\n", 0xF4F4F4},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        fs::remove_all(dir / "cap");
        ProgramRun r = run("--headless --capture-out cap --capture-from 20 --capture-to 20");
        ASSERT_EQ(r.status, 0) << r.out;
        const Shot shot = load_shot(dir / "cap" / "frame_000020.png");
        ASSERT_EQ(shot.w, 320) << r.out;
        EXPECT_EQ(shot.at(310, 230), c.white) << c.game_video << c.settings << std::hex << shot.at(310, 230);
    }
}

// The present thread follows the title, the player's settings over it and
// PSX_PRESENT_THREAD over both (a window under X: the offscreen driver
// allows no second thread on a window). It starts at the first swap, which
// each run is given ten seconds to reach.
TEST_F(SessionRun, PresentThreadFollowsTheTitleAndThePlayer) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    struct Case {
        const char* game_video;
        const char* settings;
        const char* env;
        bool started;
    } cases[] = {
        {"present_thread = true\n", "", "", true},
        {"present_thread = true\n", "[video]\npresent_thread = false\n", "", false},
        {"", "[video]\npresent_thread = true\n", "PSX_PRESENT_THREAD=0", false},
        {"", "[video]\npresent_thread = true\n", "", true},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        fs::remove(dir / "run.log");  // no row may read the one before's log
        ProgramRun r = shell(
            std::string(c.env) + " " + xvfb_run() +
                "sh -c \"$P --hidden-window --renderer opengl > run.log 2>&1 & "
                "p=\\$!; for i in \\$(seq 300); do grep -qs \\\"executing from\\\" run.log && break; sleep 0.1; done; "
                "for i in \\$(seq 100); do grep -qs \\\"present thread\\\" run.log && break; sleep 0.1; done; "
                "kill \\$p; wait \\$p\"",
            120);
        const std::string log = read_file(dir / "run.log");
        if (has(log, "renderer = opengl requested but unavailable")) GTEST_SKIP() << "no OpenGL context";
        ASSERT_TRUE(has(log, "executing from")) << r.out << log;
        EXPECT_EQ(has(log, "present thread started"), c.started) << c.game_video << c.settings << c.env << "\n" << log;
    }
}

}  // namespace

namespace {

// Polls the probe's results until it says it has finished, then prints them.
const std::string kPadProbeScript = std::string(kDebugAskPrelude) + R"PY(
wait_listening(45)
end = time.time() + 30
while True:
    hexs = json.loads(ask('{"cmd":"read_ram","addr":"0x800F0000","len":5}'))["hex"]
    if hexs.endswith("01") or time.time() > end:
        break
    time.sleep(0.1)
print(hexs)
ask('{"cmd":"quit"}')
)PY";

// The title's pad set-up and the player's settings over it decide what a
// game reading the pad sees: its kind, whether the game's own switch to
// analog takes, and the configuration answers.
TEST_F(SessionRun, TitlePadSetUpReachesTheGameAtStartUp) {
    fs::copy_file(PAD_ROM, dir / "bios" / "pad_rom.bin");
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    struct Case {
        const char* game;      // game.toml after [game]
        const char* settings;  // settings.toml
        // poll IDs before the first frame, a few frames on and after the game's switch to analog; a status byte
        const char* seen;
    } cases[] = {
        {"", "", "41417301"},  // a DualShock the game switches itself
        {"[controller]\nlegacy_pad_config = true\n", "", "41414103"},
        {"[controller]\nlock_mode = true\np1_mode = \"digital\"\n", "", "414141ff"},
        {"[runtime]\ncontroller = \"dualshock\"\n[controller]\nlock_mode = true\n", "", "73737301"},
        {"[controller]\nlock_mode = true\ndefault_mode = \"digital\"\n", "[controller]\np1_mode = \"analog\"\n",
         "414141ff"},
        {"[controller]\np1_mode = \"digital\"\n", "[controller]\np1_mode = \"negcon\"\n", "232323ff"},
        {"[controller]\np1_device = \"mouse\"\n", "", "121212ff"},
        {"[controller]\np1_device = \"mouse\"\n", "[controller]\np1_device = \"keyboard\"\n", "41417301"},
        {"[controller]\np1_device = \"mouse\"\nlock_device = true\n", "[controller]\np1_device = \"keyboard\"\n",
         "121212ff"},
        {"[controller]\np1_device = \"none\"\n", "", "ffffffff"},
    };
    for (const Case& c : cases) {
        write("game.toml", title + c.game);
        write("settings.toml", c.settings);
        ProgramRun r = run_with_script(*this, kPadProbeScript, "", "--bios bios/pad_rom.bin", "");
        EXPECT_TRUE(has(r.out, std::string(c.seen) + "01"))
            << c.game << c.settings << r.out << read_file(dir / "run.log");
    }
}

}  // namespace

namespace {

// Waits for the pad probe to finish, sends the request given as the third
// argument (none when empty), then prints pad_status once the pad device
// holds the requested buttons (or after ten seconds).
const std::string kPadStatusScript = std::string(kDebugAskPrelude) + R"PY(
wait_listening(45)
end = time.time() + 30
while not json.loads(ask('{"cmd":"read_ram","addr":"0x800F0004","len":1}'))["hex"].endswith("01"):
    if time.time() > end:
        break
    time.sleep(0.1)
try:
    want = None
    if len(sys.argv) > 3 and sys.argv[3]:
        b = json.loads(sys.argv[3])["buttons"]
        want = "0x%04X" % (int(b, 16) if isinstance(b, str) else b)
        ask(sys.argv[3])
    end = time.time() + 10
    while True:
        status = json.loads(ask('{"cmd":"pad_status"}'))
        if want is None or status["slot0"]["buttons"] == want or time.time() > end:
            break
        time.sleep(0.05)
    print("STATUS " + json.dumps(status))
finally:
    ask('{"cmd":"quit"}')
)PY";

// pad_status reports the pad device as the game left it and as the debug
// overrides drive it: the kind and mode the title set up and the game
// switched, the buttons and sticks a request injects, and port 2 empty.
TEST_F(SessionRun, PadStatusReportsThePadDevice) {
    fs::copy_file(PAD_ROM, dir / "bios" / "pad_rom.bin");
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    struct Case {
        const char* game;      // game.toml after [game]
        const char* settings;  // settings.toml
        const char* request;   // sent once the probe is done ("" none)
        const char* pad;
        int connected, type, mode_locked;
        std::vector<int> sticks;
        int override_word, override_frames;
    } cases[] = {
        // The probe switches the DualShock to analog and locks it.
        {"", "", "", "0xFFFF", 1, 1, 1, {128, 128, 128, 128}, -1, 0},
        {"",
         "",
         R"({"cmd":"set_input","buttons":"BFF7","lx":0,"ly":255,"rx":64,"ry":200})",
         "0xBFF7",
         1,
         1,
         1,
         {0, 255, 64, 200},
         0xBFF7,
         0},
        {"",
         "",
         R"({"cmd":"press","buttons":61439,"frames":100000})",
         "0xEFFF",
         1,
         1,
         1,
         {128, 128, 128, 128},
         0xEFFF,
         -1},
        // A title that holds the pad digital: the game's switch does not take.
        {"[controller]\nlock_mode = true\np1_mode = \"digital\"\n",
         "",
         R"({"cmd":"set_input","buttons":"FFFE"})",
         "0xFFFE",
         1,
         0,
         0,
         {128, 128, 128, 128},
         0xFFFE,
         0},
        {"[controller]\np1_device = \"none\"\n", "", "", "0xFFFF", 0, 0, 0, {128, 128, 128, 128}, -1, 0},
        {"",
         "[controller]\np1_mode = \"negcon\"\n",
         R"({"cmd":"set_input","buttons":"FFDF"})",
         "0xFFDF",
         1,
         3,
         0,
         {128, 128, 128, 128},
         0xFFDF,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.game) + c.settings + c.request);
        write("game.toml", title + c.game);
        write("settings.toml", c.settings);
        std::string arg;
        for (char ch : std::string(c.request)) arg += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        ProgramRun r = run_with_script(*this, kPadStatusScript, "", "--bios bios/pad_rom.bin", " \"" + arg + "\"");
        const size_t at = r.out.find("STATUS ");
        ASSERT_NE(at, std::string::npos) << r.out << read_file(dir / "run.log");
        const nlohmann::json s = nlohmann::json::parse(r.out.substr(at + 7, r.out.find('\n', at) - at - 7));
        const nlohmann::json& p = s["slot0"];
        EXPECT_EQ(s["pad"], c.pad) << s.dump();
        EXPECT_EQ(p["buttons"], c.pad) << s.dump();
        EXPECT_EQ(p["connected"], c.connected) << s.dump();
        EXPECT_EQ(p["type"], c.type) << s.dump();
        EXPECT_EQ(p["analog"], c.type != 0) << s.dump();
        EXPECT_EQ(p["mode_locked"], c.mode_locked) << s.dump();
        EXPECT_EQ(p["sticks"].get<std::vector<int>>(), c.sticks) << s.dump();
        EXPECT_EQ(s["override"], c.override_word) << s.dump();
        if (c.override_frames >= 0) EXPECT_EQ(s["override_frames"], c.override_frames) << s.dump();
        else EXPECT_GT(s["override_frames"].get<int>(), 0) << s.dump();
        // Port 2 holds no pad in this build.
        EXPECT_EQ(s["slot1"]["connected"], 0) << s.dump();
        EXPECT_EQ(s["slot1"]["buttons"], "0xFFFF") << s.dump();
    }
}

}  // namespace
