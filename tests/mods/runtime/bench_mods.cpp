// Inflate throughput of the package installer's decoder on text-like and
// noisy data, the write merge of a large plan, the GPU decoder's bank check,
// and the range question native code asks of the instruction hooks.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "gpu/gpu_backend.h"
#include "mods/package/mod_inflate.h"
#include "mods/package/mod_resolution.h"
#include "mods/runtime/mod_runtime_state.h"
#include "mods/runtime/mod_texture_banks.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"

namespace {

std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& in, int strategy) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, strategy);
    std::vector<uint8_t> out(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<uint8_t> sample(bool noisy) {
    std::vector<uint8_t> v(1 << 20);
    uint32_t x = 1;
    for (size_t i = 0; i < v.size(); ++i) {
        x = x * 1103515245u + 12345u;
        v[i] =
            noisy ? uint8_t(x >> 24) : uint8_t("the quick brown fox jumps over the lazy dog\n"[(i + (x >> 28)) % 44]);
    }
    return v;
}

void BM_InflateDynamic(benchmark::State& state) {
    auto plain = sample(state.range(0) != 0);
    auto packed = raw_deflate(plain, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        bool ok = PSXVantroV4::inflate_deflate(packed.data(), packed.size(), plain.size(), out);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}
BENCHMARK(BM_InflateDynamic)->Arg(0)->Arg(1)->ArgName("noisy");

void BM_InflateFixed(benchmark::State& state) {
    auto plain = sample(false);
    auto packed = raw_deflate(plain, Z_FIXED);
    std::vector<uint8_t> out;
    for (auto _ : state)
        benchmark::DoNotOptimize(PSXVantroV4::inflate_deflate(packed.data(), packed.size(), plain.size(), out));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}
BENCHMARK(BM_InflateFixed);

// Merging compares each write with every accepted one: a plan of n disjoint writes.
void BM_MergeWrites(benchmark::State& state) {
    PSXVantroV4::ModResolution base;
    for (int64_t i = 0; i < state.range(0); ++i) {
        PSXVantroV4::ModResolution::Write w;
        w.address = 0x80010000u + uint64_t(i) * 8;
        w.expected = {0, 0, 0, 0};
        w.replace = {1, 2, 3, 4};
        w.package_id = "p";
        w.feature_id = "f";
        base.writes.push_back(w);
    }
    for (auto _ : state) {
        PSXVantroV4::ModResolution r = base;
        PSXVantroV4::mod_merge_resolution(r);
        benchmark::DoNotOptimize(r.writes.size());
    }
}
BENCHMARK(BM_MergeWrites)->Arg(64)->Arg(1024);

}  // namespace

// The GPU decoder's cost of one small shaded textured triangle from a guest
// display list, with no module packet memory and with sixteen areas that the
// bank check scans (the packet lies in none of them).
void BM_DecodeShadedTexturedTriangle(benchmark::State& state) {
    memory_init();
    gpu_init();
    gr_set_backend(0);
    gr_init(gpu_get_vram_ptr());
    psx_mod_memory_begin_session(1);
    mod_texture_banks_reset_session();
    for (int64_t i = 0; i < state.range(0); i++) psx_mod_alloc_texture_packet_memory(64, 4);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);
    const uint32_t words[9] = {0x34808080u, 0, 0, 0x808080u, 4, (0x10Cu << 16) | 4, 0x808080u, 4u << 16, 4u << 8};
    for (auto _ : state) gpu_submit_gp0_node(0x80010000u, 9, words);
    mod_texture_banks_reset_session();
}
BENCHMARK(BM_DecodeShadedTexturedTriangle)->Arg(0)->Arg(16)->ArgName("areas");

// The range question of a routine's body with only the game's precision
// hooks in the table (predicate off, as on a run without the depth buffer):
// a range below them, one between them, and one holding one of them.
void BM_InstructionRangeHasHook(benchmark::State& state) {
    static const bool registered = [] {
        for (uint32_t pc : {0x80077BDCu, 0x800CF0C4u, 0x800D18F0u})
            psx_game_register_pgxp_instruction(
                pc, 0x01455023u, [](CPUState*, uint32_t) {}, [] { return 0; });
        return true;
    }();
    benchmark::DoNotOptimize(registered);
    PSXVantroV4::clear_function_entry_hooks();
    constexpr uint32_t kStarts[] = {0x80001A00u, 0x800A0000u, 0x800CF000u};
    const uint32_t start = kStarts[state.range(0)];
    for (auto _ : state) {
        uint32_t s = start;
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(psx_mod_instruction_range_has_hook(s, s + 0x200));
    }
}
BENCHMARK(BM_InstructionRangeHasHook)->Arg(0)->Arg(1)->Arg(2)->ArgName("where");
