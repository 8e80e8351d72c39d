#include <gtest/gtest.h>

// The HD texture session without a renderer: configuration, VRAM hooks, dump
// observation and draw acquisition on a replacements pack.
#include "gpu/gpu_backend.h"
#include "hdtex_test_util.h"
#include "psx_hd_textures.h"
#include "state/savestate_hdres.h"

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

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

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
    // Re-initialising the GPU binds VRAM afresh: what was tracked is forgotten.
    gr_init(g.vram.data());
    EXPECT_EQ(acquire(&img), 0);
    gpu_hd_textures_track_upload(640, 0, 4, 16);
    ASSERT_EQ(acquire(&img), 1);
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

// The save-state sidecar: written beside the slot with the residency header,
// removed when there is no residency, and refused with a message once VRAM changed.
TEST(HdTexSession, SaveStateSidecarHoldsTheResidency) {
    TempDir dir;
    Guest g;
    g.texture();
    gpu_hd_textures_set_vram(g.vram.data());
    run("convert -size 8x8 xc:blue PNG32:" + q(dir / "1-2.png"));
    char err[512] = {};
    ASSERT_EQ(gpu_hd_textures_configure(dir.path.c_str(), 1, 0, err, sizeof err), 1) << err;
    gpu_hd_textures_track_upload(640, 0, 4, 16);
    const fs::path state = dir / "state_80010000_slot03.pst", sidecar = dir / "state_80010000_slot03.hdres";
    savestate_write_hd_residency(3, state.c_str());
    const std::vector<uint8_t> image = read_file(sidecar);
    ASSERT_GE(image.size(), 16u + 24u + 20u + 12u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "PHDR");
    EXPECT_EQ(image[4], 2);
    EXPECT_EQ(std::string(image.begin() + 16, image.begin() + 20), "HDT1");
    ::testing::internal::CaptureStderr();
    savestate_read_hd_residency(3, state.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    g.vram[5] ^= 0x100;
    ::testing::internal::CaptureStderr();
    savestate_read_hd_residency(3, state.c_str());
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "savestate: slot 3 HD texture residency not restored (different pack or VRAM); replacements resume on new "
        "uploads\n");
    // Without a Hashes.ini pack there is no residency: the old sidecar goes.
    gpu_hd_textures_shutdown();
    savestate_write_hd_residency(3, state.c_str());
    EXPECT_FALSE(fs::exists(sidecar));
    ::testing::internal::CaptureStderr();
    savestate_read_hd_residency(3, state.c_str());  // no sidecar: nothing to say
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    gpu_hd_textures_set_vram(nullptr);
}

// Two replacement parts for the two halves of one texture: the draw gets one
// composed image at the finer part's scale, found again on the next draw.
TEST(HdTexSession, PartsAreComposedAtTheFinestScaleAndCached) {
    TempDir dir;
    Guest g;
    g.texture();
    gpu_hd_textures_set_vram(g.vram.data());
    char err[512] = {};
    ASSERT_EQ(gpu_hd_textures_configure(dir.path.c_str(), 0, 1, err, sizeof err), 1) << err;
    gpu_hd_textures_track_upload(640, 0, 4, 16);
    GpuHdTextureImage img{};
    acquire(&img);
    gpu_hd_textures_set_dump_enabled(0);
    std::string name;
    for (const auto& e : fs::directory_iterator(dir / "dumps")) name = e.path().filename().string();
    const size_t at = name.find("-0-0-16x16-");
    ASSERT_NE(at, std::string::npos) << name;
    auto part = [&](const char* rect) { return name.substr(0, at) + rect + name.substr(at + 11); };
    // The left half at 4x, the right half at 2x.
    run("convert -size 32x64 xc:red PNG32:" + q(dir / "replacements" / part("-0-0-8x16-")));
    run("convert -size 16x32 xc:blue PNG32:" + q(dir / "replacements" / part("-8-0-8x16-")));
    ASSERT_EQ(gpu_hd_textures_configure(dir.path.c_str(), 1, 0, err, sizeof err), 1) << err;
    gpu_hd_textures_track_upload(640, 0, 4, 16);
    ASSERT_EQ(acquire(&img), 1);
    EXPECT_EQ(img.kind, 4u);
    EXPECT_EQ(img.width, 64);
    EXPECT_EQ(img.height, 64);
    EXPECT_EQ(img.span_u, 16);
    EXPECT_NE(img.key >> 63, 0u);
    const auto px = [&](int x, int y) {
        const uint8_t* p = img.pixels + size_t(y) * img.stride + size_t(x) * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    EXPECT_EQ(px(0, 0), 0xFF0000FFu);
    EXPECT_EQ(px(31, 63), 0xFF0000FFu);
    EXPECT_EQ(px(32, 0), 0x0000FFFFu);
    EXPECT_EQ(px(63, 63), 0x0000FFFFu);
    const uint64_t key = img.key;
    gpu_hd_textures_release_image(&img);
    ASSERT_EQ(acquire(&img), 1);
    EXPECT_EQ(img.key, key);
    gpu_hd_textures_release_image(&img);
    HdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.composition_builds, 1u);
    EXPECT_EQ(d.composition_hits, 1u);
    EXPECT_EQ(d.composition_pixels, 64u * 64);
    // Changed guest texels give a new signature and a new composition.
    g.vram[641] ^= 0x0001;
    gpu_hd_textures_invalidate(641, 0, 1, 1);
    gpu_hd_textures_track_upload(640, 0, 4, 16);
    acquire(&img);
    gpu_hd_textures_release_image(&img);
    gpu_hd_textures_shutdown();
    gpu_hd_textures_set_vram(nullptr);
}
