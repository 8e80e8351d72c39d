// Replay costs: the RAM checkpoint a recording takes every 60 frames and at
// the end of a playback, and reading a long replay into its steps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "state/replay_file.h"

namespace {

void BM_ReplayCheckpoint(benchmark::State& state) {
    std::vector<uint8_t> ram(REPLAY_CHECKPOINT_RAM);
    // Takes bits 24 to 31 of the product, so index 1 gives 0x9E and index 2 gives 0x3C; the RAM is
    // varied rather than one repeated byte.
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = uint8_t(i * 2654435761u >> 24);
    ReplayCheckpoint cp;
    for (auto _ : state) {
        replay_file_checkpoint(60, ram.data(), 12345, &cp);
        benchmark::DoNotOptimize(cp.page_hash[511]);
    }
}
BENCHMARK(BM_ReplayCheckpoint)->Unit(benchmark::kMillisecond);

void BM_ReplayRead36000Frames(benchmark::State& state) {
    ReplayIdentity id{};
    for (int i = 0; i < 40; ++i) id.build[i] = '0';
    snprintf(id.serial, sizeof id.serial, "GAME");
    snprintf(id.bios, sizeof id.bios, "none");
    snprintf(id.boot_mode, sizeof id.boot_mode, "hle");
    id.digest_kind = 2;
    std::vector<ReplayFrameEntry> frames(36000);
    // The buttons step through 0xFFFF, 0xFFFE, 0xFFFD and 0xFFFC, five frames each, then repeat:
    // 7200 runs of equal input in 36000 frames.
    for (size_t i = 0; i < frames.size(); ++i) frames[i].buttons = uint16_t(0xFFFF ^ (i / 5 % 4));
    ReplayCheckpoint end{};
    end.frame = uint32_t(frames.size());
    ReplayParts p;
    p.identity = &id;
    p.frames = frames.data();
    p.frame_count = end.frame;
    p.end = &end;
    p.power_on = true;
    std::FILE* f = std::tmpfile();
    // The replay is written once, outside the timed loop. SkipWithError does not leave the
    // function, so the return is needed to keep the loop from running.
    if (!f || replay_file_write(f, &p)) {
        state.SkipWithError("cannot write the replay");
        return;
    }
    std::vector<ReplayStep> steps(REPLAY_MAX_STEPS);
    ReplayContents* c = new ReplayContents{};
    for (auto _ : state) {
        // Each pass has to read from the start; without this the second would begin where the
        // first stopped.
        std::rewind(f);
        benchmark::DoNotOptimize(replay_file_read(f, c, steps.data(), steps.size()));
    }
    delete c;
    std::fclose(f);
}
BENCHMARK(BM_ReplayRead36000Frames)->Unit(benchmark::kMillisecond);

}  // namespace
