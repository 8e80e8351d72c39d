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

namespace {

uint32_t crc_words(const uint16_t* w, size_t n) {
    std::string bytes;
    for (size_t i = 0; i < n; i++) bytes += char(w[i] & 0xFF), bytes += char(w[i] >> 8);
    write_file(fs::temp_directory_path() / "psxv-hd-crc.bin", bytes);
    const std::string out =
        run(python() + " -c 'import zlib,sys; print(\"%08X\" % zlib.crc32(open(sys.argv[1],\"rb\").read()))' " +
            q(fs::temp_directory_path() / "psxv-hd-crc.bin"));
    fs::remove(fs::temp_directory_path() / "psxv-hd-crc.bin");
    return uint32_t(std::stoul(out, nullptr, 16));
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

// A Hashes.ini pack: the texture's CRC keys its replacement; the residency
// image ties tracking to VRAM and the pack; restaging and a reload rebuild it.
TEST(HdTexSession, HashesIniPackReplacesAndKeepsResidency) {
    TempDir dir;
    Guest g;
    g.texture();
    gpu_hd_textures_set_vram(g.vram.data());
    std::vector<uint16_t> words;
    for (int y = 0; y < 16; y++)
        for (int i = 0; i < 4; i++) words.push_back(g.vram[size_t(y) * 1024 + 640 + i]);
    char tex[16], pal[16];
    std::snprintf(tex, sizeof tex, "%08X", crc_words(words.data(), words.size()));
    std::snprintf(pal, sizeof pal, "%08X", crc_words(&g.vram[480 * 1024], 16));
    const fs::path pack = dir / "game-texture-replacements";
    fs::create_directories(pack);
    run("convert -size 64x64 xc:blue PNG32:" + q(pack / (std::string(tex) + "-" + pal + ".png")));
    write_file(dir / "Hashes.ini", "");
    char err[512] = {};
    // A folder meant as a Hashes.ini pack that does not open fails with the pack's message.
    fs::create_directories(dir / "empty-texture-replacements");
    EXPECT_EQ(gpu_hd_textures_configure((dir / "empty-texture-replacements").c_str(), 1, 0, err, sizeof err), 0);
    EXPECT_STREQ(err, "no numeric PNGs or Hashes.ini + replacement directory found");
    fs::remove_all(dir / "empty-texture-replacements");

    ASSERT_EQ(gpu_hd_textures_configure(dir.path.c_str(), 1, 0, err, sizeof err), 1) << err;
    EXPECT_FALSE(fs::exists(dir / "dumps"));  // a Hashes.ini folder gets no dump folders
    HdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.format, 1);
    EXPECT_EQ(d.replacement_count, 1u);
    gpu_hd_textures_track_upload(640, 0, 4, 16);
    gpu_hd_textures_track_upload(640, 0, 4, 16);  // the same rectangle is listed once
    GpuHdTextureImage img{};
    ASSERT_EQ(acquire(&img), 1);  // preloaded
    EXPECT_EQ(img.kind, 1u);
    EXPECT_EQ(img.width, 64);
    EXPECT_EQ(img.span_u, 16);
    EXPECT_EQ(img.u_origin, 0);
    EXPECT_EQ(img.pixels[2], 0xFF);  // blue
    gpu_hd_textures_release_image(&img);
    char listing[1024];
    EXPECT_EQ(gpu_hd_textures_debug_uploads_at(641, 3, listing, sizeof listing), 1);
    EXPECT_NE(std::string(listing).find("\"in_pack\":1"), std::string::npos) << listing;

    // The residency image: its header, then the tracking; refused once VRAM changed.
    uint8_t* res = nullptr;
    size_t size = 0;
    ASSERT_EQ(gpu_hd_textures_residency_save(&res, &size), 1);
    ASSERT_GE(size, 16u + 24u);
    EXPECT_EQ(le32(res), 0x52444850u);
    EXPECT_EQ(le32(res + 4), 2u);
    EXPECT_EQ(le32(res + 8), crc_words(g.vram.data(), g.vram.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(res + 16), 4), "HDT1");
    gpu_hd_textures_reset_tracking();
    EXPECT_EQ(acquire(&img), 0);
    EXPECT_EQ(gpu_hd_textures_residency_load(res, size), 1);
    ASSERT_EQ(acquire(&img), 1);
    gpu_hd_textures_release_image(&img);
    std::vector<uint8_t> other(res, res + size);
    other[12] ^= 1;  // another pack's identity
    EXPECT_EQ(gpu_hd_textures_residency_load(other.data(), other.size()), 0);
    g.vram[100000] ^= 1;
    EXPECT_EQ(gpu_hd_textures_residency_load(res, size), 0);
    gpu_hd_textures_residency_free(res);

    // Restaging after a state load finds the recent upload again; a reload keeps tracking.
    gpu_hd_textures_restage();
    ASSERT_EQ(acquire(&img), 1);
    gpu_hd_textures_release_image(&img);
    ASSERT_EQ(gpu_hd_textures_reload(err, sizeof err), 1) << err;
    ASSERT_EQ(acquire(&img), 1);
    gpu_hd_textures_release_image(&img);
    gpu_hd_textures_reset_tracking();
    gpu_hd_textures_restage();  // the reload carried the recent uploads over
    ASSERT_EQ(acquire(&img), 1);
    gpu_hd_textures_release_image(&img);
    // Changed content is not restaged.
    g.vram[640] ^= 1;
    gpu_hd_textures_restage();
    EXPECT_EQ(acquire(&img), 0);
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.matched_draws, 2u);  // the reload's session counts from 0
    EXPECT_EQ(d.ready_draws, 2u);
    gpu_hd_textures_shutdown();
    gpu_hd_textures_set_vram(nullptr);
}
