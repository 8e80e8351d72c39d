// The write digest's fold of a frame of the all-writes ring (18,500 records,
// as many as the game-like workload writes a frame, nearly all to RAM): its
// two hash chains make it a chain of dependent multiplies.
#include <benchmark/benchmark.h>

#include <vector>

#include "debug/traces/write_digest.h"
#include "psx_ram.h"

namespace {

void BM_WriteDigestFold(benchmark::State& st) {
    std::vector<PsxWriteLogRecord> ring(18500);
    uint32_t x = 0x9E3779B9u;
    for (PsxWriteLogRecord& r : ring) {
        x = x * 1664525u + 1013904223u;
        const uint32_t a = x % 97 == 0 ? PSX_P_SCRATCH + (x >> 22 & 0x3FCu) : (x >> 9) % g_psx_ram_size & ~3u;
        r = PsxWriteLogRecord{a | 4u << 29, x, 0x80010000u + (x >> 20), 0x80020000u};
    }
    WriteDigest d{};
    for (auto _ : st) {
        write_digest_fold(d, ring.data(), uint32_t(ring.size()), g_psx_ram_size);
        benchmark::DoNotOptimize(d);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(ring.size()));
}
BENCHMARK(BM_WriteDigestFold)->Unit(benchmark::kMicrosecond);

}  // namespace
