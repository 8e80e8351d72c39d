// Whole scenes of GP0/GP1 words drawn by the GPU (through psxv-dev gp0run)
// and by the independent reference model tests/gpu/gpu_ref.py; VRAM must
// match word for word, and the displayed-area PNG byte for byte.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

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
    const fs::path dir = fs::temp_directory_path() /
        ("psxv_gpu_" + name + "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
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

// Upright textured quads drawn through psxv-dev gp0run, a 64 x 64 texture
// whose texel (u, v) holds v << 6 | u, as the console steps a quad's two
// triangles from half a unit up: mirrored ones (63 down to 0 over 64 pixels)
// step backwards from texel 63, whichever corner comes first, show texel 32
// twice and never reach texel 0; a doubled one shows texel 0 once, every
// later texel twice, and in its last column texel 64, past the texture.
TEST(GpuQuads, MirroredAndScaledQuadsStepTheirTexelsAsTheConsole) {
    const fs::path dir = fs::temp_directory_path() / ("psxv_gpu_quads_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path scene = dir / "quads.txt", raw = dir / "vram.raw";
    struct Quad {
        const char* what;
        int x, y, w, h;
        int ul, ur, vt, vb;  // texel coordinates at the left, right, top and bottom
        bool v0_right;       // vertex order: top-right corner first
        int (*u_at)(int), (*v_at)(int);
    };
    const auto back = [](int j) { return j < 32 ? 63 - j : 64 - j; };
    const auto same = [](int j) { return j; };
    const auto twice = [](int j) { return (j + 1) / 2; };
    const Quad quads[] = {
        {"mirrored left-right", 0, 0, 64, 16, 63, 0, 0, 16, false, back, same},
        {"mirrored, top-right corner first", 0, 20, 64, 16, 63, 0, 0, 16, true, back, same},
        {"mirrored top-bottom", 80, 0, 16, 64, 0, 16, 63, 0, false, same, back},
        {"doubled", 100, 0, 128, 32, 0, 64, 0, 16, false, twice, twice},
    };
    {
        std::ofstream f(scene);
        f << "gp1 0x00000000\ngp1 0x08000001\ngp0 0xE3000000 0xE407FFFF 0xE5000000\n";
        f << "gp0 0xA0000000 0x00000280 0x00400040\n";
        for (int v = 0; v < 64; ++v) {
            f << "gp0";
            for (int u = 0; u < 64; u += 2)
                f << " " << (uint32_t(0x8000 | v << 6 | u) | uint32_t(0x8000 | v << 6 | (u + 1)) << 16);
            f << "\n";
        }
        // Raw-textured opaque quads on the 15-bit page at x 640.
        for (const Quad& q : quads) {
            int X[4], Y[4], U[4], V[4];
            for (int k = 0; k < 4; ++k) {
                const bool r = q.v0_right != bool(k & 1), b = k & 2;
                X[k] = r ? q.x + q.w : q.x;
                Y[k] = b ? q.y + q.h : q.y;
                U[k] = r ? q.ur : q.ul;
                V[k] = b ? q.vb : q.vt;
            }
            auto xy = [&](int k) { return uint32_t(Y[k]) << 16 | uint32_t(X[k]); };
            auto uv = [&](int k) { return uint32_t(V[k]) << 8 | uint32_t(U[k]); };
            f << "gp0 " << 0x2D808080u << " " << xy(0) << " " << uv(0) << " " << xy(1) << " " << (uv(1) | 0x010Au << 16)
              << " " << xy(2) << " " << uv(2) << " " << xy(3) << " " << uv(3) << "\n";
        }
    }
    ASSERT_EQ(run(std::string(PSXV_DEV_BIN) + " gp0run '" + scene.string() + "' --vram-raw '" + raw.string() + "'"), 0);
    const std::vector<uint8_t> vram = read_file(raw);
    ASSERT_EQ(vram.size(), 1024u * 512 * 2);
    for (const Quad& q : quads) {
        int right = 0, total = 0;
        for (int i = 0; i < q.h; ++i)
            for (int j = 0; j < q.w; ++j) {
                const size_t at = (size_t(q.y + i) * 1024 + size_t(q.x + j)) * 2;
                const int px = vram[at] | vram[at + 1] << 8;
                const int u = q.u_at(j), v = q.v_at(i);
                right += px == (u < 64 && v < 64 ? 0x8000 | v << 6 | u : 0);
                ++total;
            }
        EXPECT_EQ(right, total) << q.what;
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Scenes, GpuScene,
                         ::testing::Values("gpu_scene_flat", "gpu_scene_shaded", "gpu_scene_textured", "gpu_scene_vram",
                                           "gpu_scene_24bit", "gpu_scene_spans", "gpu_scene_tex_spans"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace

namespace {

// gp0run's vblank lets a frame's time pass: a whole-VRAM fill leaves the
// GPU busy, and after one vertical blank GPUSTAT shows it idle and ready.
TEST(GpuScript, AVerticalBlankLetsTheGpuFinishWhatItDraws) {
    const fs::path dir = fs::temp_directory_path() / ("psxv_gp0vb_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path scene = dir / "fill.txt";
    std::ofstream(scene) << "gp0 0x02FF0000 0 0x01FF03FF\nstat\nvblank\nstat\n";
    std::string out;
    if (std::FILE* p =
            popen(("timeout 60 " + std::string(PSXV_DEV_BIN) + " gp0run '" + scene.string() + "'").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    fs::remove_all(dir);
    unsigned before = 0, after = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "gpustat 0x%x\ngpustat 0x%x", &before, &after), 2) << out;
    constexpr unsigned kReadyForCommand = 1u << 26, kReadyForBlock = 1u << 28;
    EXPECT_EQ(before & kReadyForCommand, 0u) << std::hex << before;
    EXPECT_EQ(after & (kReadyForCommand | kReadyForBlock), kReadyForCommand | kReadyForBlock) << std::hex << after;
}

}  // namespace
