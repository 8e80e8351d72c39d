// Whole scenes of GP0/GP1 words drawn by the GPU (through psxv-dev gp0run)
// and by the independent reference model tests/gpu/gpu_ref.py; VRAM must
// match word for word, and the displayed-area PNG byte for byte.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int run(const std::string& cmd) { return std::system(("timeout 60 " + cmd).c_str()); }

class GpuScene : public ::testing::TestWithParam<const char*> {};

TEST_P(GpuScene, MatchesReferenceModel) {
    const std::string name = GetParam();
    const fs::path scene = fs::path(PSXV_TEST_DIR) / "scenes" / (name + ".txt");
    const fs::path dir = fs::temp_directory_path() / ("psxv_gpu_" + name + "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    const fs::path got_raw = dir / "got.raw", got_png = dir / "got.png";
    const fs::path ref_raw = dir / "ref.raw", ref_disp = dir / "ref.disp";

    ASSERT_EQ(run(std::string(PSXV_DEV_BIN) + " gp0run '" + scene.string() + "' --vram-raw '" + got_raw.string() +
                  "' --display-png '" + got_png.string() + "'"),
              0);
    ASSERT_EQ(run("python3 '" + (fs::path(PSXV_TEST_DIR) / "gpu_ref.py").string() + "' '" + scene.string() + "' '" +
                  ref_raw.string() + "' '" + ref_disp.string() + "'"),
              0);

    std::vector<uint8_t> got = read_file(got_raw), ref = read_file(ref_raw);
    ASSERT_EQ(got.size(), 1024u * 512 * 2);
    ASSERT_EQ(ref.size(), got.size());
    int shown = 0, mismatches = 0;
    for (size_t i = 0; i < got.size(); i += 2) {
        uint16_t g = uint16_t(got[i] | got[i + 1] << 8), r = uint16_t(ref[i] | ref[i + 1] << 8);
        if (g == r) continue;
        mismatches++;
        if (shown++ < 10)
            ADD_FAILURE() << name << ": VRAM (" << (i / 2) % 1024 << ", " << (i / 2) / 1024 << ") is " << std::hex << g
                          << ", reference " << r;
    }
    EXPECT_EQ(mismatches, 0);

    std::vector<uint8_t> disp = read_file(ref_disp);
    ASSERT_GE(disp.size(), 8u);
    uint32_t w = disp[0] | disp[1] << 8 | disp[2] << 16 | uint32_t(disp[3]) << 24;
    uint32_t h = disp[4] | disp[5] << 8 | disp[6] << 16 | uint32_t(disp[7]) << 24;
    int pw = 0, ph = 0, comp = 0;
    uint8_t* png = stbi_load(got_png.c_str(), &pw, &ph, &comp, 3);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(uint32_t(pw), w);
    EXPECT_EQ(uint32_t(ph), h);
    if (uint32_t(pw) == w && uint32_t(ph) == h && disp.size() == 8 + size_t(w) * h * 3) {
        size_t bad = 0;
        for (size_t i = 0; i < size_t(w) * h * 3; i++) bad += png[i] != disp[8 + i];
        EXPECT_EQ(bad, 0u) << name << ": displayed picture differs";
    }
    stbi_image_free(png);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Scenes, GpuScene,
                         ::testing::Values("gpu_scene_flat", "gpu_scene_shaded", "gpu_scene_textured",
                                           "gpu_scene_vram", "gpu_scene_24bit"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
