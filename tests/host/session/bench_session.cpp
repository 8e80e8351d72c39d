// Headless frames per second of a whole session, pacing off: the program runs
// the bundled demo from a stand-in boot ROM (or the idle quadrant ROM) until
// it ends, and the run report gives frames and wall time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr double kNtscHz = 59.817309662241875;

fs::path prepare() {
    const fs::path dir = fs::temp_directory_path() / ("psxv-bench-session-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bios");
    fs::copy_file(TESTBIOS_BIN, dir / "psxvantro");
    fs::copy_file(SESSION_ROM, dir / "bios" / "session_rom.bin");
    fs::copy_file(DEMO_ROM, dir / "bios" / "demo_rom.bin");
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    fs::create_directories(dir / "d");
    std::ofstream(dir / "d" / "SYSTEM.CNF") << "BOOT = cdrom:\\SLUS_123.45;1\r\n";
    const std::string mk =
        "xorriso -as mkisofs -quiet -o '" + (dir / "x.iso").string() + "' '" + (dir / "d").string() + "' 2>/dev/null";
    if (std::system(mk.c_str()) != 0) return {};
    return dir;
}

double report_number(const std::string& text, const std::string& key) {
    const size_t at = text.find("\"" + key + "\": ");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size() + 4);
}

void run_session(benchmark::State& state, const char* rom, const char* extra) {
    const fs::path dir = prepare();
    if (dir.empty()) {
        state.SkipWithError("xorriso failed");
        return;
    }
    const std::string cmd = "cd '" + dir.string() +
        "' && env -u DISPLAY SDL_AUDIODRIVER=dummy ./psxvantro --disc x.iso --bios bios/" + rom + " --headless " +
        extra + " >/dev/null 2>&1";
    double frames = 0, seconds = 0;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("the session did not end with status 0");
            return;
        }
        std::ifstream f(dir / "psx_last_run_report.json");
        const std::string rep((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        frames += report_number(rep, "frames");
        seconds += report_number(rep, "wall_seconds");
    }
    if (seconds > 0) {
        state.counters["fps"] = frames / seconds;
        state.counters["x_real_time"] = frames / seconds / kNtscHz;
    }
    fs::remove_all(dir);
}

// The demo draws and turns its triangles for 90 frames, then finishes its sieve and ends.
void BM_SessionDemoHeadless(benchmark::State& state) { run_session(state, "demo_rom.bin", ""); }
BENCHMARK(BM_SessionDemoHeadless)->Unit(benchmark::kMillisecond)->Iterations(5);

// The real program with the built-in BIOS on the demo disc: the BIOS's own
// start-up for 600 frames (it does not boot a disc's SYSTEM.CNF yet).
void BM_SessionBuiltInBiosHeadless(benchmark::State& state) {
    const fs::path main_bin = PSXV_MAIN_BIN, bios = main_bin.parent_path() / "bios" / "diraruvo.bin";
    const fs::path dir = prepare();
    if (dir.empty() || !fs::exists(bios)) {
        state.SkipWithError("no built-in BIOS image in this build");
        return;
    }
    fs::remove(dir / "psxvantro");
    fs::copy_file(main_bin, dir / "psxvantro");
    fs::copy_file(bios, dir / "bios" / "diraruvo.bin");
    const std::string cmd = "cd '" + dir.string() +
        "' && env -u DISPLAY SDL_AUDIODRIVER=dummy ./psxvantro --disc x.iso "
        "--headless --exit-at-frame 600 >/dev/null 2>&1";
    double frames = 0, seconds = 0;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("the session did not end with status 0");
            return;
        }
        std::ifstream f(dir / "psx_last_run_report.json");
        const std::string rep((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        frames += report_number(rep, "frames");
        seconds += report_number(rep, "wall_seconds");
    }
    if (seconds > 0) {
        state.counters["fps"] = frames / seconds;
        state.counters["x_real_time"] = frames / seconds / kNtscHz;
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_SessionBuiltInBiosHeadless)->Unit(benchmark::kMillisecond)->Iterations(3);

// A guest that only idles: the session's own cost per frame.
void BM_SessionIdleHeadless(benchmark::State& state) { run_session(state, "session_rom.bin", "--exit-at-frame 600"); }
BENCHMARK(BM_SessionIdleHeadless)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
