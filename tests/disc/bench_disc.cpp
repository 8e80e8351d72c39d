// Sequential raw-sector reads from a .bin and from chdman-made CHDs, and
// from the .bin through the drive's access interface with the mod view and
// the host spans in front (items per second = sectors per second).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "disc/disc_access.h"
#include "disc/disc_chd.h"
#include "disc/disc_image.h"

namespace {

namespace fs = std::filesystem;
// At 2352 bytes a sector the .bin is 14,112,000 bytes, or 80 seconds of disc at 75 sectors per
// second.
constexpr uint32_t kSectors = 6000;

struct BenchImages {
    fs::path dir, bin, chd_default, chd_zlib, chd_flac;
    bool ok = false;
    ~BenchImages() {
        std::error_code ec;
        // An empty dir means nothing was made. The error_code overload keeps a failed removal from
        // throwing out of the destructor.
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

// Mode 2 sectors of game-like data: runs drawn from a small vocabulary of
// 8-byte tokens (tables, text, code), so the codecs find matches as they do
// on real discs.
BenchImages& bench_images() {
    static BenchImages b;
    static bool made = false;
    if (made) return b;
    // Set before the work starts, so a failed build is not tried again: later callers get the same
    // object with ok still false.
    made = true;
    b.dir = fs::temp_directory_path() / ("psxv_disc_bench_" + std::to_string(std::random_device{}()));
    fs::create_directories(b.dir);
    b.bin = b.dir / "bench.bin";
    // The fixed seed gives the same sectors on every run, so timings can be compared.
    std::mt19937 g(7);
    std::vector<uint8_t> s(2352);
    uint8_t vocab[64][8];
    for (auto& w : vocab)
        for (uint8_t& c : w) c = static_cast<uint8_t>(g());
    {
        // The inner scope closes the stream, so all sectors are on disk before chdman reads them.
        std::ofstream o(b.bin, std::ios::binary);
        for (uint32_t i = 0; i < kSectors; ++i) {
            std::memset(s.data(), 0, s.size());
            std::memset(s.data() + 1, 0xFF, 10);
            s[15] = 2;
            // 256 tokens of 8 bytes fill the 2048 user bytes from 24 to 2071. The address,
            // subheader and parity bytes stay zero.
            for (size_t k = 24; k < 2072; k += 8) std::memcpy(&s[k], vocab[g() & 63], 8);
            o.write(reinterpret_cast<const char*>(s.data()), 2352);
        }
    }
    // The unnamed stream closes at the end of this statement, so the cue sheet is complete before
    // the first make call.
    std::ofstream(b.dir / "bench.cue") << "FILE \"bench.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    auto make = [&](const char* codec, fs::path* out) {
        *out = b.dir / (std::string("bench_") + codec + ".chd");
        // An empty codec leaves out -c, and chdman then uses its default codecs.
        const std::string cmd = "timeout 120 chdman createcd -f " + std::string(codec[0] ? "-c " : "") + codec +
            " -i '" + (b.dir / "bench.cue").string() + "' -o '" + out->string() + "' >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    };
    // The chain stops at the first failure, and every benchmark here checks ok, even those that
    // read only the .bin.
    b.ok = make("", &b.chd_default) && make("cdzl", &b.chd_zlib) && make("cdfl", &b.chd_flac);
    return b;
}

void read_all(benchmark::State& state, const fs::path& path) {
    vantro_image::ImageReader r;
    if (!bench_images().ok || !r.Open(path)) {
        state.SkipWithError("cannot make or mount the bench image");
        return;
    }
    uint8_t sector[2352];
    uint32_t lba = 0;
    const uint32_t n = r.GetSectorCount();
    // Timing starts with the loop, so making and opening the image are not counted.
    for (auto _ : state) {
        if (!r.ReadRawSector(lba, sector)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(sector[100]);
        // Sector 5999 is followed by sector 0, so the run can last longer than the image.
        if (++lba == n) lba = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_RawReadBin(benchmark::State& state) { read_all(state, bench_images().bin); }

void BM_AccessRawReadBin(benchmark::State& state) {
    IsoHandle h = bench_images().ok ? iso_open(bench_images().bin.string().c_str()) : nullptr;
    if (!h) {
        state.SkipWithError("cannot make or mount the bench image");
        return;
    }
    uint8_t sector[2352];
    uint32_t lba = 0;
    const uint32_t n = iso_sector_count(h);
    for (auto _ : state) {
        if (!iso_read_raw_sector(h, lba, sector, sizeof sector)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(sector[100]);
        if (++lba == n) lba = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    // A failed read only breaks out of the loop, so the handle is closed on that path too.
    iso_close(h);
}
void BM_RawReadChdDefaultCodecs(benchmark::State& state) { read_all(state, bench_images().chd_default); }
void BM_RawReadChdDeflate(benchmark::State& state) { read_all(state, bench_images().chd_zlib); }
void BM_RawReadChdFlac(benchmark::State& state) { read_all(state, bench_images().chd_flac); }

}  // namespace

BENCHMARK(BM_RawReadBin);
BENCHMARK(BM_AccessRawReadBin);
BENCHMARK(BM_RawReadChdDefaultCodecs);
BENCHMARK(BM_RawReadChdDeflate);
BENCHMARK(BM_RawReadChdFlac);
