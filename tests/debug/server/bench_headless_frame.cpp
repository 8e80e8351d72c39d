// A headless run's frame of the game-like workload, with the debug server off
// and listening (its recorders armed from its start): the program is started
// for a fixed count of frames and its CPU time, all threads, is divided by them.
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
#include <string>
#include <vector>

#include "platform/plat_socket.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int FRAMES = 1800;

// One start; the CPU seconds it used, or a negative figure when it failed.
double run_once(const fs::path& dir, bool server) {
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
    if (bad) return -1;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

void BM_HeadlessGameFrame(benchmark::State& state) {
    const bool server = state.range(0) != 0;
    const fs::path dir = fs::temp_directory_path() / ("psxv_bench_frame_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(std::string(PSXV_WORKLOAD_DIR) + "/game3d.toml", dir / "game.toml",
                  fs::copy_options::overwrite_existing);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("PSX_NO_LAUNCHER", "1", 1);
    for (auto _ : state) {
        const double s = run_once(dir, server);
        if (s < 0) {
            state.SkipWithError("the workload's run failed (see its log)");
            break;
        }
        state.SetIterationTime(s / FRAMES);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_HeadlessGameFrame)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("server")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
