// Bare-metal guest programs that draw by writing GP0/GP1 and polling GPUSTAT,
// run under psxv-dev run-exe; their VRAM and displayed-area pictures are
// compared with the reference model's rendering of the same word table.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string capture(const std::string& cmd) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p.get())) > 0) out.append(buf.data(), n);
    return out;
}

uint8_t widen5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }

// Number of RGB bytes of a PNG that differ from the expected picture.
size_t png_differences(const fs::path& png, const std::vector<uint8_t>& want, int w, int h) {
    int pw = 0, ph = 0, comp = 0;
    uint8_t* img = stbi_load(png.c_str(), &pw, &ph, &comp, 3);
    if (!img) return size_t(-1);
    size_t bad = (pw == w && ph == h) ? 0 : size_t(-1);
    if (bad == 0)
        for (size_t i = 0; i < want.size(); i++) bad += img[i] != want[i];
    stbi_image_free(img);
    return bad;
}

class GpuGuest : public ::testing::TestWithParam<const char*> {};

TEST_P(GpuGuest, PicturesMatchReferenceModel) {
    const std::string dev = PSXV_DEV_BIN;
    const std::string help = capture(dev + " help");
    const size_t at = help.find("run-exe ");
    if (at == std::string::npos || help.substr(at, help.find('\n', at) - at).find("--vram-png") == std::string::npos)
        GTEST_SKIP() << "run-exe writes no pictures";
    // Programs gpu_drawNN and gpu_dmaNN draw the table guest/gpu_sceneNN.h.
    const std::string prog = GetParam();
    const std::string table = "gpu_scene" + prog.substr(prog.find_first_of("0123456789")) + ".h";
    const fs::path exe = fs::path(PSXV_GUEST_DIR) / (prog + ".exe");
    ASSERT_TRUE(fs::exists(exe)) << exe;
    const fs::path dir = fs::temp_directory_path() /
        ("psxv_gpu_guest_" + prog + "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    const fs::path vram_png = dir / "vram.png", disp_png = dir / "display.png";
    const fs::path ref_raw = dir / "ref.raw", ref_disp = dir / "ref.disp";

    std::string out =
        capture("timeout 60 " + dev + " run-exe '" + exe.string() + "' --cycles 20000000 --regs --stats --vram-png '" +
                vram_png.string() + "' --display-png '" + disp_png.string() + "' 2>&1");
    EXPECT_NE(out.find("\"stop\":\"pc_zero\""), std::string::npos) << out;
    // A list's nodes reach the GPU whole while its FIFO has room for them;
    // the scene's nodes carry 15 words, commands spanning two.
    if (prog.find("dma") != std::string::npos) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            out, m, std::regex("GPU lists: 1 walked, ([0-9]+) nodes handed to the GPU whole \\(([0-9]+) words\\)")))
            << out;
        // How many go whole depends on where the CPU's polls cut the walk
        // (a lone command to an idle GPU always does: the core's DMA timing test).
        EXPECT_LE(std::stoul(m[2]), 15 * std::stoul(m[1]));
    }
    ASSERT_EQ(std::system(("timeout 60 python3 '" + (fs::path(PSXV_TEST_DIR) / "gpu_ref.py").string() + "' '" +
                           (fs::path(PSXV_TEST_DIR) / "guest" / table).string() + "' '" + ref_raw.string() + "' '" +
                           ref_disp.string() + "'")
                              .c_str()),
              0);

    std::vector<uint8_t> raw = read_file(ref_raw);
    ASSERT_EQ(raw.size(), 1024u * 512 * 2);
    std::vector<uint8_t> want(1024 * 512 * 3);
    for (size_t i = 0; i < 1024 * 512; i++) {
        unsigned p = raw[2 * i] | raw[2 * i + 1] << 8;
        want[3 * i] = widen5(p & 31);
        want[3 * i + 1] = widen5((p >> 5) & 31);
        want[3 * i + 2] = widen5((p >> 10) & 31);
    }
    EXPECT_EQ(png_differences(vram_png, want, 1024, 512), 0u) << "VRAM picture";

    std::vector<uint8_t> disp = read_file(ref_disp);
    ASSERT_GE(disp.size(), 8u);
    int w = int(disp[0] | disp[1] << 8), h = int(disp[4] | disp[5] << 8);
    EXPECT_EQ(png_differences(disp_png, std::vector<uint8_t>(disp.begin() + 8, disp.end()), w, h), 0u)
        << "displayed picture";
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Programs, GpuGuest, ::testing::Values("gpu_draw15", "gpu_draw24", "gpu_dma15"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace

namespace {

// The status and flip bits as a program reads them through the ports.
TEST(GpuStatusGuest, StatusBitsAndRectangleFlipsReadBackAsTheConsoleShowsThem) {
    const fs::path dir = fs::temp_directory_path() /
        ("psxv_gpu_status_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    const fs::path dump = dir / "out.bin";
    capture("timeout 60 " + std::string(PSXV_DEV_BIN) + " run-exe '" +
            (fs::path(PSXV_GUEST_DIR) / "gpu_status.exe").string() +
            "' --cycles 20000000 --ram-dump 0x80100000:116:" + dump.string() + " 2>&1");
    const std::vector<uint8_t> b = read_file(dump);
    fs::remove_all(dir);
    ASSERT_EQ(b.size(), 116u);
    auto word = [&](int i) {
        return uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
            uint32_t(b[4 * i + 3]) << 24;
    };
    EXPECT_EQ((word(0) >> 13) & 1, 1u) << "bit 13 reads 1 while not interlaced";
    const uint32_t bit15[] = {0, 1, 0, 0};  // not allowed, allowed, E1 bit 11 clear, after a reset
    for (int i = 0; i < 4; ++i) EXPECT_EQ((word(1 + i) >> 15) & 1, bit15[i]) << "status word " << i + 1;
    // E1h bits 12 and 13 mirror the rectangle: texels step down from U 9, V 6.
    const int steps[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (int k = 0; k < 4; ++k)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const int at = 5 + 6 * k + (y * 4 + x) / 2;
                const uint16_t got = uint16_t(word(at) >> (16 * (x & 1)));
                const int u = 8 + (steps[k][0] < 0 ? 1 : 0) + steps[k][0] * x, v = 6 + steps[k][1] * y;
                EXPECT_EQ(got, uint16_t(0x8000 | v << 5 | u)) << "flip " << k << " at " << x << "," << y;
            }
}

}  // namespace
