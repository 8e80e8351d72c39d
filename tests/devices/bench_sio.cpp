// SIO0 costs: one accepted card sector published through the crash-safe
// writer (the stall the guest's save puts on the emulation thread), and a
// pad poll clocked through the port.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_sio.h"

namespace {

// The card folder lies on the disk the runs use (TMPDIR or the working folder).
std::string bench_folder() {
    // PSXV_BENCH_DIR picks the disk to measure; unset or empty, the working folder is used.
    const char* t = std::getenv("PSXV_BENCH_DIR");
    std::filesystem::path p = t && *t ? t : std::filesystem::current_path();
    // The benchmark deletes the folder it is given when it ends, so it must be this subfolder and
    // never the chosen directory itself.
    p /= "psxv-bench-cards";
    std::filesystem::create_directories(p);
    return p.string();
}

void BM_CardSectorPublish(benchmark::State& state) {
    const std::string dir = bench_folder();
    memcard_init(dir.c_str());
    uint8_t sector[128];
    std::vector<double> us;
    uint32_t n = 0;
    for (auto _ : state) {
        // Sectors 0x40 to 0x7F are written in turn. Sector 0x40 gets 0x00 at n = 0 and 0x40 at n =
        // 64, so a rewrite always changes the bytes.
        std::fill(sector, sector + 128, uint8_t(n));
        const auto t0 = std::chrono::steady_clock::now();
        memcard_write_sector(0, 0x40 + (n++ & 63), sector);
        memcard_flush(0);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        if (memcard_last_flush_result(0) != 0) state.SkipWithError("publish failed");
    }
    std::sort(us.begin(), us.end());
    // With 300 samples the sorted indexes are 150, 297 and 299.
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
        state.counters["max_us"] = us.back();
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CardSectorPublish)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_PadPollThroughThePort(benchmark::State& state) {
    memory_init();
    interrupts_init();
    sio_init();
    sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_connected(0, 1);
    // Address, poll command, then seven bytes that clock out the rest of an analog pad's reply.
    const uint8_t poll[9] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
    for (auto _ : state) {
        sio_write(0x1F80104A, 0x1003, 2);
        for (uint8_t b : poll) {
            sio_write(0x1F801040, b, 1);
            // Time for the byte and its acknowledge must pass before the reply is read.
            sio_advance(SIO_BYTE_CYCLES + SIO_ACK_DELAY);
            benchmark::DoNotOptimize(sio_read(0x1F801040, 1));
            // Bit 4 acknowledges the interrupt while the pad stays selected; the final 0 deselects
            // it, so the next poll starts afresh.
            sio_write(0x1F80104A, 0x1013, 2);
        }
        sio_write(0x1F80104A, 0, 2);
    }
}
BENCHMARK(BM_PadPollThroughThePort);

void BM_IdleAdvance(benchmark::State& state) {
    sio_init();
    for (auto _ : state) {
        // No byte is in flight, so this is the port's cost at rest.
        sio_advance(64);
        benchmark::DoNotOptimize(sio_cycles_to_irq(0xFFFFFFFFu));
    }
}
BENCHMARK(BM_IdleAdvance);

}  // namespace
