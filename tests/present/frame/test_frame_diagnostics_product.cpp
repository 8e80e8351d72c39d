// The host frame's diagnostics seen from outside: psxvantro runs the demo disc
// headless with the switches in its environment, and its log carries the
// runtime performance lines, the benchmark window, the post-load probe and the
// readiness receipt.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

struct ProductRun {
    int status = -1;
    std::string log;
};

// One copy of the product with the built-in BIOS and the demo disc, shared by the suite.
class FrameDiagnostics : public ::testing::Test {
  protected:
    static inline fs::path dir;

    static void SetUpTestSuite() {
        const fs::path main_bin = PSXV_MAIN_BIN;
        const fs::path bios = main_bin.parent_path() / "bios" / "diraruvo.bin";
        if (!fs::exists(bios)) return;
        dir = fs::temp_directory_path() / ("psxv-frame-diag-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "bin" / "bios");
        fs::create_directories(dir / "disc");
        fs::copy_file(main_bin, dir / "bin" / "psxvantro");
        fs::copy_file(bios, dir / "bin" / "bios" / "diraruvo.bin");
        fs::copy_file(fs::path(PSXV_GUEST_DIR) / "demo.exe", dir / "disc" / "SLUS_000.01");
        std::ofstream(dir / "disc" / "SYSTEM.CNF")
            << "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
        std::ofstream(dir / "game.toml") << "[game]\nname = \"psxvantro demo\"\nserial = \"SLUS_000.01\"\n";
        const std::string iso = "xorriso -as mkisofs -quiet -V PSXV_DEMO -o '" + (dir / "demo.iso").string() + "' '" +
            (dir / "disc").string() + "' 2>/dev/null";
        if (std::system(iso.c_str()) != 0) dir.clear();
    }
    static void TearDownTestSuite() {
        if (!dir.empty()) fs::remove_all(dir);
    }
    void SetUp() override {
        if (dir.empty()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    }

    // psxvantro --headless on the demo disc with `env` before it and `args` after.
    ProductRun run(const std::string& env, const std::string& args, int limit_s = 120) {
        return launch(env, "--headless " + args, limit_s);
    }
    // In a hidden window on the offscreen driver: paced at the guest's rate and presented.
    ProductRun run_windowed(const std::string& env, int limit_s = 120) {
        return launch("SDL_VIDEODRIVER=offscreen " + env, "--no-launcher --hidden-window", limit_s);
    }
    ProductRun launch(const std::string& env, const std::string& args, int limit_s) {
        const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY SDL_AUDIODRIVER=dummy " + env +
            " timeout -k 5 " + std::to_string(limit_s) + " ./bin/psxvantro --game '" + (dir / "game.toml").string() +
            "' --disc '" + (dir / "demo.iso").string() + "' --memcard-dir '" + (dir / "cards").string() + "' " + args +
            " 2>&1";
        ProductRun r;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.log.append(buf, n);
        const int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }
    std::string report() { return read_file(dir / "psx_last_run_report.json"); }
};

TEST_F(FrameDiagnostics, TheIntervalIsClampedAndABadOneKeepsTheDefault) {
    const struct {
        const char* value;
        const char* interval;
        bool refused;
    } cases[] = {
        {"100", "interval=250 ms", false}, {"700000", "interval=600000 ms", false}, {"300ms", "interval=5000 ms", true},
        {"", "interval=5000 ms", true},    {"1000", "interval=1000 ms", false},
    };
    for (const auto& c : cases) {
        const ProductRun r =
            run(std::string("PSX_RUNTIME_PERF_DIAG=1 PSX_RUNTIME_PERF_DIAG_MS='") + c.value + "'", "--exit-at-frame 3");
        EXPECT_EQ(r.status, 0) << c.value << "\n" << r.log;
        EXPECT_EQ(count(r.log, "psxvantro: runtime perf diagnostics enabled: " + std::string(c.interval) + "\n"), 1u)
            << c.value << "\n"
            << r.log;
        EXPECT_EQ(has(r.log, "psxvantro: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='" + std::string(c.value) + "'\n"),
                  c.refused)
            << c.value << "\n"
            << r.log;
    }
    // Off, and "0", print nothing of it.
    for (const char* off : {"", "PSX_RUNTIME_PERF_DIAG=0 "}) {
        const ProductRun r =
            run(std::string(off) + "PSX_RUNTIME_PERF_DIAG_MS=250 PSX_BENCH_WINDOW=1:2", "--exit-at-frame 3");
        EXPECT_FALSE(has(r.log, "runtime perf") || has(r.log, "[BENCH]")) << r.log;
    }
}

TEST_F(FrameDiagnostics, ABadBenchmarkWindowIsRefusedAndArmsNothing) {
    for (const char* window : {"0:10", "5:5", "9:4", "10", "5:", ":9", "5:9x", "-1:9"}) {
        const ProductRun r =
            run(std::string("PSX_RUNTIME_PERF_DIAG=1 PSX_BENCH_WINDOW='") + window + "'", "--exit-at-frame 12");
        EXPECT_TRUE(has(r.log,
                        "psxvantro: ignoring invalid PSX_BENCH_WINDOW='" + std::string(window) +
                            "' (expected start:end, start >= 1, end > start)\n"))
            << window << "\n"
            << r.log;
        EXPECT_TRUE(has(r.log, "psxvantro: runtime perf diagnostics enabled: interval=5000 ms\n")) << window << "\n"
                                                                                                   << r.log;
        EXPECT_FALSE(has(r.log, "[BENCH]")) << window << "\n" << r.log;
    }
}

TEST_F(FrameDiagnostics, TheBenchmarkWindowPrintsOneLineAtItsEndFrame) {
    const ProductRun r = run("PSX_RUNTIME_PERF_DIAG=1 PSX_BENCH_WINDOW=100:200", "--exit-at-frame 260");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "psxvantro: runtime perf diagnostics enabled: interval=5000 ms, bench=100:200\n")) << r.log;
    ASSERT_EQ(count(r.log, "[BENCH] window="), 1u) << r.log;
    std::smatch m;
    const std::regex line(R"(\[BENCH\] window=100:200 frames=100 wall_ms=([0-9.]+) guest_work_ms=([0-9.]+) )"
                          R"(pacer_ms=([0-9.]+) canonical_ms=([0-9.]+) sim_ms=([0-9.]+) autocapture_main_ms=[0-9.]+ )"
                          R"(provider_poll_ms=[0-9.]+ dirty_insns=\+\d+ dirty_dispatches=\+\d+ overlay_native=\+\d+ )"
                          R"(overlay_interp=\+\d+ overlay_loads=\+\d+ overlay_invalidations=\+\d+ )"
                          R"(overlay_unregistered=\+\d+ overlay_stale=\+\d+ overlay_revalidations=\+\d+ )"
                          R"(capture_triggers=\+\d+ capture_overlays=\+-?\d+ capture_last_dispatch_delta=\d+\n)");
    ASSERT_TRUE(std::regex_search(r.log, m, line)) << r.log;
    const double wall = std::stod(m[1]), guest = std::stod(m[2]);
    // The guest runs between the host frames: most of a headless frame, never more than the window's wall time.
    EXPECT_GT(guest, 0.0) << m[0];
    EXPECT_LE(guest, wall) << m[0];
    EXPECT_EQ(m[2], m[5]) << m[0];
    // Headless frames are neither paced nor presented.
    EXPECT_EQ(m[3], "0.000") << m[0];
    EXPECT_EQ(m[4], "0.000") << m[0];
    EXPECT_FALSE(has(r.log, "self_exit")) << r.log;
}

TEST_F(FrameDiagnostics, TheBenchmarkCanEndTheRunAtItsLastFrame) {
    const ProductRun r = run("PSX_RUNTIME_PERF_DIAG=1 PSX_BENCH_WINDOW=20:60 PSX_BENCH_EXIT=1", "--exit-at-frame 400");
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "[BENCH] window=20:60 frames=40 ")) << r.log;
    EXPECT_TRUE(has(r.log, "[BENCH] self_exit=normal frame=60\n")) << r.log;
    const auto rep = nlohmann::json::parse(report(), nullptr, false);
    ASSERT_FALSE(rep.is_discarded()) << report();
    EXPECT_EQ(rep.value("exit_origin", ""), "finite_guest_frame_complete") << report();
    // Anything but exactly "1" leaves the run to its own end.
    const ProductRun on =
        run("PSX_RUNTIME_PERF_DIAG=1 PSX_BENCH_WINDOW=20:60 PSX_BENCH_EXIT=yes", "--exit-at-frame 80");
    EXPECT_TRUE(has(on.log, "[BENCH] window=20:60")) << on.log;
    EXPECT_FALSE(has(on.log, "self_exit")) << on.log;
}

TEST_F(FrameDiagnostics, TheCadenceLineShowsAPacedWindowAtTheGuestsRate) {
    const ProductRun r = run_windowed("PSX_RUNTIME_PERF_DIAG=1 PSX_RUNTIME_PERF_DIAG_MS=1000");
    ASSERT_EQ(r.status, 0) << r.log;
    const std::regex line(
        R"(psxvantro: runtime cadence: guest=([0-9.]+) Hz, spu=([0-9.]+) Hz, audio_fill=[0-9.]+ ms, )"
        R"(underruns=\+\d+, overflows=\+\d+, corr=[-+][0-9.]+; GL upload=[0-9.]+ calls/s [0-9.]+ rect/s )"
        R"([0-9.]+ Mpix/s, cpu=[0-9.]+ tex=[0-9.]+ draw=[0-9.]+ ms/s; work guest=([0-9.]+) )"
        R"(pacer=([0-9.]+) canonical=([0-9.]+) sim=([0-9.]+) autocapture=[0-9.]+ provider_poll=[0-9.]+ ms/s, )"
        R"(dirty=[0-9]+ insn/s [0-9]+ dispatch/s; overlay native=\+\d+ interp=\+\d+ )"
        R"(hot_native_owner=0x[0-9A-F]{8}/activations>=\+\d+ shadow=\+\d+ div=\+\d+ )"
        R"(first_div=0x[0-9A-F]{8} loads=\+\d+ revalidations=\+\d+ load_wall=[0-9.]+ ms )"
        R"(max=[0-9.]+ last=[0-9.]+ ms; capture triggers=\+\d+ overlays=\+-?\d+ last_dispatch_delta=\d+\n)");
    size_t lines = 0;
    double paced = 0, presented = 0, rates = 0;
    for (std::sregex_iterator it(r.log.begin(), r.log.end(), line), end; it != end; ++it) {
        lines++;
        const std::smatch& m = *it;
        const double hz = std::stod(m[1]), spu = std::stod(m[2]);
        const double guest = std::stod(m[3]), pacer = std::stod(m[4]), canonical = std::stod(m[5]);
        // The pacer holds the window at the field rate; a loaded machine may fall behind, and a window
        // after a short stall repays it (at most 12 fields), but the run is never ahead (below).
        ASSERT_GT(hz, 0.0) << m[0];
        EXPECT_LT(hz, 59.83 + 12 + 1) << m[0];
        rates += hz;
        // Far behind only by the host: the frames' own work (the guest's and the present's, without
        // the pacer's wait) took longer than a field each, so no pacing held them back.
        if (hz <= 20.0)
            EXPECT_GT((guest + canonical) / hz, 1000.0 / 59.83) << "a window held back by its pacer\n" << m[0];
        // The SPU mixes 44,100 samples per second of guest time: about 737 a field whatever the speed.
        EXPECT_NEAR(spu / hz, 44100 / 59.83, 44100 / 59.83 * 0.15) << m[0];
        // Per wall second, the stretches measured cannot add up to more than that second, but for the
        // frame under way when the window opened (a field, or the frame's own length on a slow host).
        const double work = guest + pacer + canonical;
        EXPECT_LE(work, 1000.0 + std::max(50.0, 1000.0 / hz)) << m[0];
        EXPECT_EQ(m[3], m[6]) << m[0];
        paced += pacer;
        presented += canonical;
    }
    EXPECT_GE(lines, 3u) << r.log;
    EXPECT_LE(rates / double(std::max<size_t>(lines, 1)), 61.0) << "the pacer ran ahead of the field rate\n" << r.log;
    EXPECT_EQ(lines, count(r.log, "psxvantro: runtime cadence: ")) << r.log;
    EXPECT_GT(paced, 0.0) << r.log;
    EXPECT_GT(presented, 0.0) << r.log;
    // The stack profile of the same frames: at least a sample every 128 frames.
    const auto rep = nlohmann::json::parse(report(), nullptr, false);
    ASSERT_FALSE(rep.is_discarded()) << report();
    const auto& sp = rep["stack_profile"];
    const int frames = rep["frame"].get<int>();
    EXPECT_GT(frames, 128) << report();
    EXPECT_GT(sp["max_kb"].get<int>(), 0) << sp.dump();
    EXPECT_GE(sp["now"]["f"].get<int>(), frames - 1) << sp.dump();
    EXPECT_GE(sp["count"].get<int>(), frames / 128) << sp.dump();
}

// The frame report's shares come from what the frame measured: a paced
// window waits on its pacer (the emulation thread is not busy all the
// time), the OpenGL renderer swaps real frames at its level of the dynamic
// resolution, and headless nothing waits.
TEST_F(FrameDiagnostics, TheFrameReportMeasuresTheBusySharesAndTheSwaps) {
    const std::regex line(
        R"(psxvantro: frames=\d+ elapsed_ms=\d+ fps=([0-9.]+) avg_fps=[0-9.]+ emu_busy=(-?[0-9.]+)% )"
        R"(render_busy=([0-9.]+)% dynres=(-?\d+) load=([0-9.]+) gen_fps=([0-9.]+) real_fps=([0-9.]+)\n)");
    enum Road { SOFTWARE_WINDOW, OPENGL_WINDOW, HEADLESS };
    for (const Road road : {SOFTWARE_WINDOW, OPENGL_WINDOW, HEADLESS}) {
        const ProductRun r = road == SOFTWARE_WINDOW ? run_windowed("PSX_FRAME_REPORT_MS=500")
            : road == OPENGL_WINDOW                  ? run_windowed("PSX_RENDERER=opengl PSX_FRAME_REPORT_MS=500")
                                                     : run("PSX_FRAME_REPORT_MS=20", "--exit-at-frame 400");
        ASSERT_EQ(r.status, 0) << r.log;
        size_t lines = 0;
        double busy_sum = 0, real_sum = 0;
        int level = 0;
        for (std::sregex_iterator it(r.log.begin(), r.log.end(), line), end; it != end; ++it) {
            const std::smatch& m = *it;
            lines++;
            const double busy = std::stod(m[2]), render = std::stod(m[3]);
            EXPECT_GE(busy, 0.0) << m[0];
            EXPECT_LE(busy, 100.0) << m[0];
            EXPECT_LE(render, 100.0) << m[0];
            EXPECT_EQ(std::stod(m[6]), 0.0) << m[0] << ": every presented frame is a real one";
            busy_sum += busy;
            real_sum += std::stod(m[7]);
            level = std::stoi(m[4]);
        }
        ASSERT_GE(lines, 2u) << r.log;
        EXPECT_EQ(lines, count(r.log, "psxvantro: frames=")) << r.log;
        const double busy = busy_sum / double(lines), real = real_sum / double(lines);
        switch (road) {
        case SOFTWARE_WINDOW:
            EXPECT_LT(busy, 99.0) << "a paced window waits on its pacer\n" << r.log;
            EXPECT_EQ(real, 0.0) << "the software present swaps no OpenGL frames\n" << r.log;
            break;
        case OPENGL_WINDOW:
            EXPECT_GT(real, 5.0) << "the OpenGL window swaps its frames\n" << r.log;
            EXPECT_GE(level, 1) << r.log;
            break;
        case HEADLESS: EXPECT_GT(busy, 99.0) << "nothing paces a headless run\n" << r.log; break;
        }
    }
}

TEST_F(FrameDiagnostics, AStartUpLoadThatCannotRunIsReportedInTheReadinessReceipt) {
    const struct {
        const char* slot;
        const char* error;
    } cases[] = {
        {"12", "state_load_request_invalid"},
        {"3x", "state_load_request_invalid"},
        {"-1", "state_load_request_invalid"},
        {"3", "state_load_failed"},  // a valid slot holding no state: staged, then failed
    };
    for (const auto& [slot, error] : cases) {
        const fs::path receipt = dir / "ready.json";
        fs::remove(receipt);
        const ProductRun r =
            run("PSX_OPENXR_READY_FILE='" + receipt.string() + "' PSX_LOAD_SLOT='" + slot + "'", "--exit-at-frame 10");
        EXPECT_EQ(r.status, 0) << slot << "\n" << r.log;
        const std::string text = read_file(receipt);
        ASSERT_FALSE(text.empty()) << slot << "\n" << r.log;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text;  // one line
        EXPECT_EQ(text.find(' '), std::string::npos) << text;
        const auto j = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << text;
        EXPECT_EQ(j["schema"], 2) << text;
        EXPECT_EQ(j["ready"], 0) << text;
        EXPECT_EQ(j["error"], error) << text;
        EXPECT_GE(j["frame"].get<int>(), 1) << text;
        EXPECT_EQ(j["openxr"]["running"], 0) << text;
        EXPECT_TRUE(j["savestate"].contains("generation")) << text;
        // Keys in their fixed order.
        EXPECT_EQ(text.rfind("{\"schema\":2,\"ready\":0,\"error\":", 0), 0u) << text;
    }
}

TEST_F(FrameDiagnostics, TheReadinessPathMustNotExistAndWithoutAHeadsetNothingIsWritten) {
    const fs::path kept = dir / "kept.json";
    std::ofstream(kept) << "keep";
    const ProductRun existing =
        run("PSX_OPENXR_READY_FILE='" + kept.string() + "' PSX_LOAD_SLOT=12", "--exit-at-frame 5");
    EXPECT_TRUE(has(existing.log, "psxvantro: refusing existing OpenXR readiness path '" + kept.string() + "'\n"))
        << existing.log;
    EXPECT_EQ(read_file(kept), "keep");
    const fs::path under_file = kept / "ready.json";
    const ProductRun unreadable = run("PSX_OPENXR_READY_FILE='" + under_file.string() + "'", "--exit-at-frame 5");
    EXPECT_TRUE(
        has(unreadable.log, "psxvantro: refusing unreadable OpenXR readiness path '" + under_file.string() + "'\n"))
        << unreadable.log;
    // No load asked and no headset session: the picture never reached a headset.
    const fs::path none = dir / "none.json";
    fs::remove(none);
    const ProductRun quiet = run("PSX_OPENXR_READY_FILE='" + none.string() + "'", "--exit-at-frame 20");
    EXPECT_EQ(quiet.status, 0) << quiet.log;
    EXPECT_FALSE(fs::exists(none));
    EXPECT_FALSE(has(quiet.log, "OpenXR readiness")) << quiet.log;
}

// A state of the demo program taken by the developer tool, loaded with the probe on:
// the first frame after the load has not drawn yet, the second has.
TEST_F(FrameDiagnostics, TheProbeAfterALoadPrintsItsFirstFramesThenEveryFifteenth) {
    const fs::path state = dir / "demo.pst";
    const std::string make = std::string("'") + PSXV_DEV_BIN + "' run-exe '" + PSXV_GUEST_DIR + "/demo.exe' --bios '" +
        (dir / "bin" / "bios" / "diraruvo.bin").string() + "' --frames 30 --save-state '" + state.string() +
        "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const ProductRun r = run("PSX_POST_LOAD_PROBE=1", "--load-state '" + state.string() + "' --exit-at-frame 200");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(
        count(r.log, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n"),
        1u)
        << r.log;
    std::vector<int> printed;
    const std::regex frame_line(R"(post_load_probe #(\d+): .* gp0=(\d+) )");
    for (std::sregex_iterator it(r.log.begin(), r.log.end(), frame_line), end; it != end; ++it)
        printed.push_back(std::stoi((*it)[1]));
    ASSERT_GE(printed.size(), 33u) << r.log;
    for (int i = 0; i < 32; i++) EXPECT_EQ(printed[size_t(i)], i + 1);
    // After the first 32, frames that drew are printed every fifteenth.
    for (size_t i = 32; i < printed.size(); i++) EXPECT_EQ(printed[i] % 15, 0) << printed[i];
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(r.log, m,
                          std::regex(R"(post_load_probe STALL_END at #2 after 1 vblanks \(irq_pc=0x[0-9A-F]{8} )"
                                     R"(resume=0x[0-9A-F]{8} func=(0x[0-9A-F]{8}) live=0x[0-9A-F]{8} )"
                                     R"(ra=0x[0-9A-F]{8} unit=\d+ disp=\d+\)\n)")))
        << r.log;
    // The stalled frame noted where the game was (its function, and the last
    // interrupt check's pc where one was made); the table is dumped and
    // cleared once drawing resumes.
    EXPECT_EQ(count(r.log, "post_load_probe stall_pcs (end): "), 1u) << r.log;
    const size_t at = r.log.find("post_load_probe stall_pcs (end):");
    const std::string table = at == std::string::npos ? "" : r.log.substr(at, r.log.find('\n', at) - at);
    EXPECT_TRUE(has(table + " ", " " + std::string(m[1]) + "\u00d71 ")) << r.log;
}

}  // namespace
