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
