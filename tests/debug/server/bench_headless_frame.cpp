// A headless run's frame of the game-like workload, with the debug server off
// and listening (its recorders armed from its start): the program is started
// for a fixed count of frames with the workload's unit cache and no compiler
// beside it; the time is the program's own count of the game's frames and
// seconds since its first dispatch (its frame rate, start-up left out), the
// CPU time of all its threads a counter beside it. Run scripts/workload.sh
// first: it warms the cache the native units come from.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plat_socket.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int FRAMES = 3600;

struct Run {
    double frame_secs = -1, cpu_secs = 0;  // a frame's wall seconds; negative when the run failed
    uint64_t native = 0;                   // guest instructions the units ran
};

// One start, timed by its own closing line.
Run run_once(const fs::path& dir, bool server) {
    Run r;
    int err = 0;
    const int probe = plat_sock_listen_loopback(0, 1, &err, nullptr);  // a free port, given back at once
    const std::string w = PSXV_WORKLOAD_DIR, frames = std::to_string(FRAMES);
    const std::string port = std::to_string(plat_sock_local_port(probe));
    plat_sock_close(probe);
    const std::string game = (dir / "game.toml").string(), cards = (dir / "cards").string();
    const std::string disc = w + "/game3d.iso", log = (dir / "log").string();
    std::vector<std::string> args = {PSXVANTRO_BIN,   "--game", game,         "--disc",          disc,
                                     "--memcard-dir", cards,    "--headless", "--exit-at-frame", frames};
    if (server) args.insert(args.end(), {"--debug-port", port});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&io, 1, 2);
    posix_spawn_file_actions_addchdir_np(&io, dir.c_str());
    pid_t pid = 0;
    const int bad = posix_spawn(&pid, argv[0], &io, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&io);
    if (bad) return r;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return r;
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    r.cpu_secs = secs(ru.ru_utime) + secs(ru.ru_stime);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    static const std::regex line(
        R"((\d+) guest frames in ([0-9.]+) s since the game's first dispatch: [0-9.]+ frames per second; (\d+) native)");
    std::smatch m;
    const std::string all = text.str();
    if (!std::regex_search(all, m, line) || std::stoul(m[1].str()) == 0) return r;
    r.frame_secs = std::stod(m[2].str()) / std::stod(m[1].str());
    r.native = std::stoull(m[3].str());
    return r;
}

void BM_HeadlessGameFrame(benchmark::State& state) {
    const bool server = state.range(0) != 0;
    const fs::path dir = fs::temp_directory_path() / ("psxv_bench_frame_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(std::string(PSXV_WORKLOAD_DIR) + "/game3d.toml", dir / "game.toml",
                  fs::copy_options::overwrite_existing);
    std::ofstream(dir / "game.toml", std::ios::app) << "\n[runtime]\noverlay_cache = true\n";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("PSX_NO_LAUNCHER", "1", 1);
    setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", "1", 1);
    double cpu = 0;
    uint64_t native = 0;
    for (auto _ : state) {
        const Run r = run_once(dir, server);
        if (r.frame_secs <= 0) {
            state.SkipWithError("the workload's run failed or printed no frame rate (see its log)");
            break;
        }
        state.SetIterationTime(r.frame_secs);
        cpu += r.cpu_secs;
        native = r.native;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // All threads' CPU time a frame, start-up included.
    state.counters["cpu_us_frame"] = state.iterations() ? cpu * 1e6 / double(state.iterations() * FRAMES) : 0;
    state.counters["native_insns"] = double(native);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_HeadlessGameFrame)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("server")
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
