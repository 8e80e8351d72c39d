// The TOML front reader on long lines: the look it takes before the parser
// sees a byte stays linear in the file, whatever the line holds. And the
// parse of the heaviest file of each shape the reader still takes.
#include <benchmark/benchmark.h>

#include <functional>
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

// Shapes of file that cost the parser most per byte: n repeats of a line.
std::string dotted(int parts) {
    std::string s = "a";
    for (int i = 1; i < parts; i++) s += ".b" + std::to_string(i);
    return s;
}
const std::function<std::string(size_t)> kShapes[] = {
    [](size_t i) { return "k" + std::to_string(i) + " = 1\n"; },
    [](size_t i) { return "[t" + std::to_string(i) + "]\n"; },
    [](size_t i) { return "[t" + std::to_string(i) + "." + dotted(15) + "]\n"; },
    [](size_t i) { return "k" + std::to_string(i) + "." + dotted(15) + " = 1\n"; },
    [](size_t) { return std::string("[[a." + dotted(15) + "]]\n"); },
    [](size_t) { return std::string("[[a]]\n"); },
    [](size_t i) { return "k" + std::to_string(i) + " = {a = 1, b = 2, c = {d = [1, 2]}}\n"; },
    [](size_t i) { return "k" + std::to_string(i) + " = [1, 2, 3, 4, 5, 6, 7, 8]\n"; },
    [](size_t i) { return "\"k" + std::to_string(i) + "\".'a'.\"b\" = 1979-05-27T07:32:00.999Z\n"; },
    [](size_t i) { return "k" + std::to_string(i) + " = [\n  \"x\",  # a comment\n  1.5e3,\n]\n"; },
    [](size_t) { return std::string("\n"); },
    [](size_t i) { return "k" + std::to_string(i) + " = \"\"\"\n" + std::string(1000, 'y') + "\n\"\"\"\n"; },
};
const char* const kShapeNames[] = {"keys",        "tables",      "tables16", "keys16",       "arrays_of_tables16",
                                   "aot",         "inline",      "arrays",   "quoted_dates", "array_lines",
                                   "blank_lines", "long_strings"};

// The most lines of a shape the reader takes, and their text.
std::string heaviest(const std::function<std::string(size_t)>& line) {
    size_t lo = 1, hi = 1;
    const auto text = [&](size_t n) {
        std::string t;
        for (size_t i = 0; i < n; i++) t += line(i);
        return t;
    };
    while (PSXVantroV4::toml_front_check(text(hi)).empty() && hi < (1u << 22)) lo = hi, hi *= 2;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        (PSXVantroV4::toml_front_check(text(mid)).empty() ? lo : hi) = mid;
    }
    return text(lo);
}

void BM_TomlParseHeaviestOfAShape(benchmark::State& state) {
    const std::string text = heaviest(kShapes[state.range(0)]);
    state.SetLabel(kShapeNames[state.range(0)]);
    int64_t n = 0;
    for (auto _ : state) {
        try {  // a new name each time: a parse, never the document kept from the last one
            benchmark::DoNotOptimize(PSXVantroV4::toml_parse_text(text, "bench" + std::to_string(n++) + ".toml"));
        } catch (const std::exception&) {  // a shape the parser refuses costs its parse too
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TomlParseHeaviestOfAShape)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);

}  // namespace
