// The audio pipe's pull: one 1024-frame device callback through the
// 32-tap polyphase filter, with the producer keeping the ring at its target.
#include <benchmark/benchmark.h>

#include <vector>

#include "psx_audio.h"

namespace {

void BM_PipePull1024(benchmark::State& state) {
    VapConfig cfg;
    vap_config_defaults(&cfg);
    cfg.in_rate = 44100.0;
    cfg.out_rate = double(state.range(0));
    VapPipe pipe{};
    vap_init(&pipe, &cfg);
    std::vector<int16_t> in(2 * 1024), out(2 * 1024);
    for (size_t i = 0; i < in.size(); i++) in[i] = int16_t((i * 7919) & 0x3FFF);
    vap_push(&pipe, in.data(), 1024);
    for (int i = 0; i < 8; i++) vap_push(&pipe, in.data(), 1024);
    for (auto _ : state) {
        vap_pull(&pipe, out.data(), 1024, nullptr);
        vap_push(&pipe, in.data(), uint32_t(1024 * 44100 / state.range(0)));
        benchmark::DoNotOptimize(out[0]);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    vap_free(&pipe);
}
BENCHMARK(BM_PipePull1024)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);

}  // namespace
