// Throughput of the digests beside zlib, the frame pacer's wait lateness and
// the fiber switch cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <SDL.h>
#include <zlib.h>

#include "host_test_util.h"
#include "psx_digest.h"
#include "psx_host_wait.h"
#include "psx_thread_fibers.h"
#include "vantro_atomic_file.h"

namespace {

const std::vector<uint8_t>& bench_buffer(size_t size) {
    static std::vector<uint8_t> buf;
    if (buf.size() < size) {
        buf.resize(size);
        std::mt19937_64 rng(42);
        for (size_t i = 0; i + 8 <= buf.size(); i += 8) {
            uint64_t v = rng();
            std::memcpy(&buf[i], &v, 8);
        }
    }
    return buf;
}

void bench_set_bytes(benchmark::State& state, size_t size) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_Crc32Slice8(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    const auto& buf = bench_buffer(size);
    for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(buf.data(), size));
    bench_set_bytes(state, size);
}

void BM_Crc32Bytewise(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    const auto& buf = bench_buffer(size);
    for (auto _ : state) benchmark::DoNotOptimize(vmod_crc32_compute(buf.data(), size));
    bench_set_bytes(state, size);
}

void BM_Crc32Zlib(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    const auto& buf = bench_buffer(size);
    for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, buf.data(), size));
    bench_set_bytes(state, size);
}

// On the road asked for: 0 the best the CPU has, 1 the portable code, 2 the
// SHA instructions (skipped on a CPU without them).
void BM_Sha256(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    const auto road = PSXVantroV4::Sha256Road(state.range(1));
    if (!PSXVantroV4::sha256_set_road(road)) return state.SkipWithError("no SHA instructions on this CPU");
    const auto& buf = bench_buffer(size);
    uint8_t out[32];
    for (auto _ : state) {
        psx_sha256_compute(buf.data(), size, out);
        benchmark::DoNotOptimize(out);
    }
    PSXVantroV4::sha256_set_road(PSXVantroV4::Sha256Road::best);
    bench_set_bytes(state, size);
}

constexpr int64_t k2MiB = 2 << 20;
constexpr int64_t k256MiB = int64_t(256) << 20;

BENCHMARK(BM_Crc32Slice8)->Arg(k2MiB)->Arg(k256MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Zlib)->Arg(k2MiB)->Arg(k256MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Bytewise)->Arg(k2MiB)->Unit(benchmark::kMillisecond);
// 36,000 bytes: about a unit library of the game's, each hashed when its trust is checked.
BENCHMARK(BM_Sha256)
    ->ArgsProduct({{36000, k2MiB}, {0, 1, 2}})
    ->Args({k256MiB, 0})
    ->ArgNames({"bytes", "road"})
    ->Unit(benchmark::kMicrosecond);

// One switch there and one back per iteration; the figure is per switch.
struct FiberBench {
    void* main;
    void* other;
};

void bench_fiber_body(void* p) {
    auto* fb = static_cast<FiberBench*>(p);
    for (;;) psx_fiber_switch(fb->main);
}

void BM_FiberSwitch(benchmark::State& state) {
    FiberBench fb;
    fb.main = psx_fiber_convert_thread();
    fb.other = psx_fiber_create(64 * 1024, bench_fiber_body, &fb);
    for (auto _ : state) psx_fiber_switch(fb.other);
    psx_fiber_destroy(fb.other);
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
    state.counters["ns_per_switch"] =
        benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FiberSwitch);

// The frame pacer's wait: 600 frames of 16.7 ms on advancing deadlines, as
// the pacer drives it. Lateness is the counter past the deadline at return.
// About 10 s: run it on its own (--benchmark_filter=DeadlineWait).
void BM_DeadlineWaitLateness(benchmark::State& state) {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    const uint64_t period = uint64_t(double(freq) * 0.0167);
    std::vector<double> late_us;
    for (auto _ : state) {
        late_us.clear();
        uint64_t deadline = SDL_GetPerformanceCounter() + period;
        for (int i = 0; i < 600; ++i) {
            psx_host_wait_until(deadline, freq, period);
            uint64_t now = SDL_GetPerformanceCounter();
            late_us.push_back(now >= deadline ? double(now - deadline) * 1e6 / double(freq)
                                              : -double(deadline - now) * 1e6 / double(freq));
            deadline += period;
        }
    }
    std::sort(late_us.begin(), late_us.end());
    state.counters["late_median_us"] = late_us[late_us.size() / 2];
    state.counters["late_p99_us"] = late_us[late_us.size() * 99 / 100];
    state.counters["late_max_us"] = late_us.back();
}
BENCHMARK(BM_DeadlineWaitLateness)->Iterations(1)->Unit(benchmark::kSecond);

// One crash-safe store of a 128 KiB memory-card image (two fsyncs and a
// rename) on the disk under $TMPDIR: the latency every card publish pays.
void BM_AtomicStoreCard(benchmark::State& state) {
    host_test::ScratchDir dir;
    const std::string target = dir.file("card.mcd");
    const auto& image = bench_buffer(128 * 1024);
    std::vector<double> ms;
    for (auto _ : state) {
        uint64_t t0 = SDL_GetPerformanceCounter();
        if (!vantro_atomic_file_store(target.c_str(), image.data(), 128 * 1024)) state.SkipWithError("store failed");
        ms.push_back(double(SDL_GetPerformanceCounter() - t0) * 1000.0 / double(SDL_GetPerformanceFrequency()));
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
}
BENCHMARK(BM_AtomicStoreCard)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
