// The HD texture hot paths: matching a draw against an open pack with nothing
// matching, and decoding a 1024 x 1024 replacement.
#include <benchmark/benchmark.h>

#include "enhance/hdtex/hdtex_hashes.h"
#include "enhance/hdtex/hdtex_image.h"
#include "enhance/hdtex/hdtex_repl.h"
#include "hdtex_test_util.h"
#include "psx_hd_textures.h"

namespace {

using namespace hdtest;

// Page replacements whose hashes no draw below has.
void unmatched_pack(const TempDir& dir) {
    for (int i = 0; i < 64; i++) {
        char name[160];
        std::snprintf(name, sizeof name, "texpage-P4-%016X-%016X-64x256-%d-0-16x16-P0-15.png", i + 1, 7, (i % 16) * 16);
        write_file(dir / "replacements" / name, "x");
    }
}

// A pack of page replacements that match nothing the draws sample, and a
// tracked upload under every draw, so the search runs its whole course.
void BM_MatchNothing(benchmark::State& state) {
    TempDir dir;
    unmatched_pack(dir);
    ReplTexturePack* p = nullptr;
    repl_texture_pack_create(dir.path.c_str(), &p, nullptr, 0);
    std::vector<uint16_t> vram(kVramWords, 0x1234);
    repl_texture_pack_track_upload(p, 640, 0, 64, 256, vram.data(), vram.size());
    HdTextureDrawQuery q{};
    q.page_x = 640;
    q.vram = vram.data();
    q.vram_words = vram.size();
    q.clut_y = 480;
    ReplTextureMatch out[64];
    uint64_t n = 0;
    int i = 0;
    for (auto _ : state) {
        // A new sampled box each time: the result cache answers repeats only.
        q.u_min = uint8_t(i & 127);
        q.u_max = uint8_t(q.u_min + 64);
        q.v_min = uint8_t((i >> 7) & 127);
        q.v_max = uint8_t(q.v_min + 32);
        benchmark::DoNotOptimize(repl_texture_pack_match_parts(p, &q, 0, out, 64, &n));
        i++;
    }
    repl_texture_pack_destroy(p);
}
BENCHMARK(BM_MatchNothing);

// The session's whole per-draw path (query, match, no dump) with a pack open.
void BM_AcquireNothing(benchmark::State& state) {
    TempDir dir;
    unmatched_pack(dir);
    std::vector<uint16_t> vram(kVramWords, 0x1234);
    gpu_hd_textures_set_vram(vram.data());
    char err[256];
    if (!gpu_hd_textures_configure(dir.path.c_str(), 1, 0, err, sizeof err)) state.SkipWithError(err);
    gpu_hd_textures_track_upload(640, 0, 64, 256);
    GpuHdTextureImage img;
    int i = 0;
    for (auto _ : state) {
        const int32_t b[4] = {i & 127, (i >> 7) & 127, (i & 127) + 64, ((i >> 7) & 127) + 32};
        benchmark::DoNotOptimize(gpu_hd_textures_acquire_draw(10, 0, 480, b, 0, 0, &img));
        i++;
    }
    gpu_hd_textures_shutdown();
    gpu_hd_textures_set_vram(nullptr);
}
BENCHMARK(BM_AcquireNothing);

// A Hashes.ini pack whose keys no upload has, with 64 tracked uploads over the
// page: every draw finds candidates and is refused by their checksums.
void BM_HashesMatchNothing(benchmark::State& state) {
    TempDir dir;
    for (int i = 0; i < 64; i++) write_file(dir / (std::to_string(i + 1) + "-0.png"), "x");
    HdTexturePack* p = nullptr;
    char err[256];
    if (!hd_texture_pack_create(dir.path.c_str(), &p, err, sizeof err)) state.SkipWithError(err);
    std::vector<uint16_t> vram(kVramWords, 0x1234);
    for (int i = 0; i < 64; i++)
        hd_texture_pack_track_upload(p, uint16_t(640 + (i % 8) * 8), uint16_t((i / 8) * 32), 8, 32, vram.data(), 256,
                                     nullptr);
    HdTextureDrawQuery q{640, 0, 0, 0, 0, 0, 0, 0, 480, vram.data(), vram.size()};
    HdTextureMatch m;
    int i = 0;
    for (auto _ : state) {
        q.u_min = uint8_t(i & 127);
        q.u_max = uint8_t(q.u_min + 64);
        q.v_min = uint8_t((i >> 7) & 127);
        q.v_max = uint8_t(q.v_min + 32);
        benchmark::DoNotOptimize(hd_texture_pack_match(p, &q, &m));
        i++;
    }
    hd_texture_pack_destroy(p);
}
BENCHMARK(BM_HashesMatchNothing);

void decode(benchmark::State& state, const char* make) {
    TempDir dir;
    const fs::path png = dir / "src.png", file = dir / "image";
    run("convert -size 1024x1024 plasma:fractal -seed 1 PNG32:" + q(png) + " 2>/dev/null");
    run(std::string(make) + " " + q(png) + " " + q(file));
    const std::vector<uint8_t> data = read_file(file);
    DecodedTextureImage img;
    std::string error;
    for (auto _ : state) {
        if (!texture_image_decode(data.data(), data.size(), 64ull << 20, &img, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(img.rgba.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}
void BM_DecodePng1024(benchmark::State& state) { decode(state, "cp"); }
void BM_DecodeWebp1024(benchmark::State& state) { decode(state, "sh -c 'cwebp -quiet -q 90 \"$0\" -o \"$1\"'"); }
BENCHMARK(BM_DecodePng1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWebp1024)->Unit(benchmark::kMillisecond);

}  // namespace
