// The TOML front reader on long lines: the look it takes before the parser
// sees a byte stays linear in the file, whatever the line holds.
#include <benchmark/benchmark.h>

#include <string>

#include "config/toml_front.h"

namespace {

std::string one_line_array(size_t values) {
    std::string s = "game_ids = [";
    for (size_t i = 0; i < values; i++) s += "\"SLUS_000.01\", ";
    return s + "]\n";
}

// Refused by the line's figures: the whole line is looked at once.
void BM_TomlFrontLongLine(benchmark::State& state) {
    const std::string text = one_line_array(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(PSXVantroV4::toml_front_check(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TomlFrontLongLine)->Arg(1000)->Arg(70000)->Arg(500000)->Unit(benchmark::kMillisecond);

// Parsed: the longest line the reader takes whole, through the parser.
void BM_TomlParseLineAtTheBound(benchmark::State& state) {
    const std::string text = one_line_array(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(PSXVantroV4::toml_parse_text(text, "bench.toml"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TomlParseLineAtTheBound)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
