#include <gtest/gtest.h>

// The HD texture session without a renderer: configuration, VRAM hooks, dump
// observation and draw acquisition on a replacements pack.
#include "hdtex_test_util.h"
#include "psx_hd_textures.h"

using namespace hdtest;

namespace {

struct Guest {
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    // A 16 x 16 4-bit texture at VRAM word (640, 0) and its palette at (0, 480).
    void texture() {
        for (int y = 0; y < 16; y++)
            for (int i = 0; i < 4; i++) vram[size_t(y) * 1024 + 640 + i] = uint16_t(0x4321 + y * 0x1111 + i);
        for (int i = 0; i < 16; i++) vram[480 * 1024 + i] = uint16_t(0x8000 | (i << 10) | (31 - i));
    }
    static constexpr uint16_t kPage = 640 / 64;  // 4-bit, page y 0
};

int acquire(GpuHdTextureImage* img, int u_hi = 15) {
    const int32_t bounds[4] = {0, 0, u_hi, 15};
    return gpu_hd_textures_acquire_draw(Guest::kPage, 0, 480, bounds, 0, 0, img);
}

}  // namespace

TEST(HdTexSession, DumpThenReplaceThroughTheSession) {
    TempDir dir;
    Guest g;
    g.texture();
    gpu_hd_textures_set_vram(g.vram.data());
    char err[512] = {};
    ASSERT_EQ(gpu_hd_textures_configure("", 0, 0, err, sizeof err), 1);
    EXPECT_EQ(gpu_hd_textures_configure("", 1, 0, err, sizeof err), 0);
    EXPECT_STREQ(err, "Select an external texture-pack directory.");
    EXPECT_EQ(gpu_hd_textures_configure((dir / "x-texture-replacements").c_str(), 1, 0, err, sizeof err), 0);

    ASSERT_EQ(gpu_hd_textures_configure(dir.path.c_str(), 0, 1, err, sizeof err), 1) << err;
    EXPECT_EQ(gpu_hd_textures_active(), 1);
    EXPECT_TRUE(fs::is_directory(dir / "replacements") && fs::is_directory(dir / "dumps"));
    gpu_hd_textures_track_upload(640, 0, 4, 16);
    GpuHdTextureImage img{};
    EXPECT_EQ(acquire(&img), 0);  // dumping only: observed, nothing replaced
    EXPECT_EQ(acquire(&img, 3) + acquire(&img, 15), 0);
    gpu_hd_textures_set_dump_enabled(0);  // flushes
    HdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.draw_queries, 3u);
    EXPECT_EQ(d.dumped_textures, 1u);
    const char* first = d.diagnostic;
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.diagnostic, first);
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(dir / "dumps")) dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u);

    run("convert " + q(dumps[0]) + " -scale 400% " + q(dir / "replacements" / dumps[0].filename()));
    ASSERT_EQ(gpu_hd_textures_configure(dir.path.c_str(), 1, 0, err, sizeof err), 1) << err;
    gpu_hd_textures_track_upload(640, 0, 4, 16);
    ASSERT_EQ(acquire(&img), 1);  // preloaded: ready at the first draw
    EXPECT_EQ(img.width, 64);
    EXPECT_EQ(img.span_u, 16);
    EXPECT_EQ(img.kind, 2u);
    ASSERT_TRUE(img.pixels);
    gpu_hd_textures_release_image(&img);
    EXPECT_EQ(img.lease, nullptr);
    // A changed texel is another texture.
    g.vram[640] ^= 1;
    gpu_hd_textures_invalidate(640, 0, 1, 1);
    gpu_hd_textures_track_upload(640, 0, 4, 16);
    EXPECT_EQ(acquire(&img), 0);
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.matched_draws, 1u);
    EXPECT_EQ(d.ready_draws, 1u);
    EXPECT_EQ(d.replacement_count, 1u);
    gpu_hd_textures_shutdown();
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    gpu_hd_textures_set_vram(nullptr);
}
