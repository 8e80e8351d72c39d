// The translation hook on the dispatch path: a call with a table armed whose
// argument registers hold no text, and one that substitutes a text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/text/text_xlate.h"
#include "psx_memory.h"

namespace fs = std::filesystem;

namespace {

void arm_table() {
    // The library may enter a benchmark function several times while it settles the iteration
    // count, so the flag keeps the setup to one run per process.
    static bool done = false;
    if (done) return;
    done = true;
    const fs::path dir = fs::temp_directory_path() / ("psxv-bench-xlate-" + std::to_string(getpid()));
    fs::create_directories(dir / "translations");
    // The unnamed stream closes at the end of this statement, so the table is on disk before
    // text_xlate_init runs.
    std::ofstream(dir / "translations" / "t.toml") << "[[entry]]\nsrc_hex = \"82cd82a2\"\nen = \"Yes\"\n";
    memory_init();
    text_xlate_init(dir.c_str(), "en");
    fs::remove_all(dir);
}

void BM_XlateDispatchNoText(benchmark::State& state) {
    arm_table();
    CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00u;
    for (int r = 4; r < 8; ++r) cpu.gpr[r] = static_cast<uint32_t>(r * 3);  // small integers
    for (auto _ : state) {
        text_xlate_on_dispatch(&cpu, 0x80010000u);
        benchmark::DoNotOptimize(cpu.gpr[4]);
    }
}
BENCHMARK(BM_XlateDispatchNoText);

void BM_XlateDispatchSubstitutes(benchmark::State& state) {
    arm_table();
    uint8_t* ram = memory_get_ram_ptr();
    const uint8_t text[] = {0x82, 0xCD, 0x82, 0xA2, 0x00};
    // Offset 0x100000 in RAM is the game's address 0x80100000, which gpr[4] gets below; the bytes
    // are the table's src_hex plus a closing zero.
    std::memcpy(ram + 0x100000, text, sizeof text);
    CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00u;
    for (auto _ : state) {
        // Set again on each pass, so a pointer changed by the hook does not carry over into the
        // next one.
        cpu.gpr[4] = 0x80100000u;
        text_xlate_on_dispatch(&cpu, 0x80010000u);
        benchmark::DoNotOptimize(cpu.gpr[4]);
    }
}
BENCHMARK(BM_XlateDispatchSubstitutes);

}  // namespace
