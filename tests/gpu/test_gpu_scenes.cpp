// Whole scenes of GP0/GP1 words drawn by the GPU (through psxv-dev gp0run)
// and by the independent reference model tests/gpu/gpu_ref.py; VRAM must
// match word for word, and the displayed-area PNG byte for byte.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes scripts of GP0 and GP1 words, has psxv-dev gp0run execute them in a separate process, and
// judges the raw VRAM or the printed status that comes back. The fixed and random scenes also go
// through gpu_ref.py and are compared word by word; the quad test works out its own expected
// texels, and the last test reads GPUSTAT. Each test works in its own temporary folder. read_file
// returns an empty vector for a file it can't open, so the callers check sizes before they index.
std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The result is 0 only if the command itself exits with 0; a command still running after 60
// seconds is stopped by timeout and gives another value. The string goes through the shell, hence
// the quotes around paths.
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
    // Both files hold little-endian 16-bit pixels. Byte offset 2050 is pixel 1025, reported as (1,
    // 1). All differences are counted but only the first ten are printed.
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
    // The reference picture starts with its width and height as little-endian 32-bit numbers,
    // followed by three bytes per pixel. stbi_load is asked for three channels so that the bytes
    // line up.
    uint32_t w = disp[0] | disp[1] << 8 | disp[2] << 16 | uint32_t(disp[3]) << 24;
    uint32_t h = disp[4] | disp[5] << 8 | disp[6] << 16 | uint32_t(disp[7]) << 24;
    int pw = 0, ph = 0, comp = 0;
    uint8_t* png = stbi_load(got_png.c_str(), &pw, &ph, &comp, 3);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(uint32_t(pw), w);
    EXPECT_EQ(uint32_t(ph), h);
    // Both sizes must agree before the loop, which would otherwise index past the end of one
    // picture.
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
    // Mirrored, u falls by 63 / 64 a pixel from 63.5, and the fraction is dropped. Column 31 gives
    // 32.98 and column 32 exactly 32, so texel 32 shows twice; column 63 gives 1.48, texel 1.
    // Doubled, u rises by a half from 0.5: columns 0, 1, 2 and 3 show texels 0, 1, 1 and 2, and
    // column 127 shows 64.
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
            // Each word carries two pixels, the left one in the low half. Bit 15 is set in all of
            // them, so texel (0, 0) is neither the transparent 0 nor mistaken for empty VRAM.
            for (int u = 0; u < 64; u += 2)
                f << " " << (uint32_t(0x8000 | v << 6 | u) | uint32_t(0x8000 | v << 6 | (u + 1)) << 16);
            f << "\n";
        }
        // Raw-textured opaque quads on the 15-bit page at x 640.
        for (const Quad& q : quads) {
            int X[4], Y[4], U[4], V[4];
            for (int k = 0; k < 4; ++k) {
                // Vertices 0 and 1 are the top corners, 2 and 3 the bottom ones. v0_right swaps
                // left and right in both pairs, so the quad splits along its other diagonal while
                // the picture must stay the same.
                const bool r = q.v0_right != bool(k & 1), b = k & 2;
                X[k] = r ? q.x + q.w : q.x;
                Y[k] = b ? q.y + q.h : q.y;
                U[k] = r ? q.ur : q.ul;
                V[k] = b ? q.vb : q.vt;
            }
            auto xy = [&](int k) { return uint32_t(Y[k]) << 16 | uint32_t(X[k]); };
            auto uv = [&](int k) { return uint32_t(V[k]) << 8 | uint32_t(U[k]); };
            // The upper half of the second texture word is the page, 0x010A = 10 | 2 << 7. The
            // upper half of the first is the CLUT, left at 0 because direct colour doesn't use
            // one.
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
                // Column 127 of the doubled quad asks for texel 64, which lies in VRAM that was
                // never uploaded. It reads 0, is transparent, and leaves the empty background
                // showing, so the expected pixel is 0.
                right += px == (u < 64 && v < 64 ? 0x8000 | v << 6 | u : 0);
                ++total;
            }
        EXPECT_EQ(right, total) << q.what;
    }
    fs::remove_all(dir);
}

// A scene of many primitives chosen at random (a fixed seed): every polygon,
// sprite, line, fill and copy command in every draw mode, texture depth,
// window and mask setting, small ones crowded against the drawing area's
// edges so spans end anywhere in a row, over a background and texture pages
// of random pixels (zero and semi-transparent texels among them). The GPU
// and the reference model must draw the same VRAM.
TEST(GpuRandomScene, EveryPrimitiveAndModeMatchesTheReferenceModel) {
    const fs::path dir = fs::temp_directory_path() / ("psxv_gpu_random_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path scene = dir / "random.txt", got_raw = dir / "got.raw", ref_raw = dir / "ref.raw";
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    // The seed is fixed, so the sequence repeats from run to run. Adding or moving a call changes
    // everything generated after it. n must not be 0.
    auto rnd = [&](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(seed >> 33) % n;
    };
    auto span = [&](int lo, int hi) { return lo + int(rnd(uint32_t(hi - lo + 1))); };
    {
        std::ofstream f(scene);
        f << std::hex << "gp1 0\ngp1 0x08000001\ngp0 0xE3000000 0xE407FFFF 0xE5000000 0xE6000000\n";
        // Pixels go out in pairs, so w * h has to be even. A new gp0 line starts after 64 words,
        // continuing the same transfer.
        auto upload = [&](int x, int y, int w, int h, bool texels) {
            f << "gp0 0xA0000000 0x" << (y << 16 | x) << " 0x" << (h << 16 | w) << "\n";
            for (int k = 0; k < w * h / 2; k++) {
                uint32_t px[2];
                for (uint32_t& p : px) {
                    const uint32_t r = rnd(100);
                    // In texture data about 8 in 100 texels are 0, fully transparent, and 4 in 100
                    // are 0x8000, black with the semi-transparency bit.
                    p = texels && r < 8 ? 0 : texels && r < 12 ? 0x8000 : rnd(0x10000);
                }
                f << (k % 64 ? " 0x" : k ? "\ngp0 0x" : "gp0 0x") << (px[0] | px[1] << 16);
            }
            f << "\n";
        };
        upload(0, 0, 512, 128, false);
        upload(640, 0, 256, 128, true);
        upload(0, 480, 1024, 32, true);  // CLUTs
        // 10 and 11 are the uploaded texture pages at x 640 and 704; page 0 lies on the
        // background, so primitives can sample what was drawn earlier. rnd(6) must match the
        // number of entries.
        const int pages[] = {10, 11, 0, 4, 16 | 2, 9};
        auto page = [&] { return uint32_t(pages[rnd(6)]) | rnd(4) << 5 | rnd(3) << 7; };
        auto xy = [](int x, int y) { return uint32_t(y & 0xFFFF) << 16 | uint32_t(x & 0xFFFF); };
        for (int n = 0; n < 1500; n++) {
            const uint32_t kind = rnd(100);
            // The ranges of kind give about 15 % state changes, 60 % polygons, 12 % rectangles, 5
            // % fills, 4 % copies and 4 % lines.
            if (kind < 15) {  // draw mode, window, mask bits, area and offset
                f << "gp0 0x" << (0xE1000400u | page() | rnd(2) << 9) << " 0x"
                  << (0xE2000000u | (rnd(3) ? 0 : rnd(1 << 20))) << " 0x" << (0xE6000000u | rnd(4));
                const int x1 = span(0, 700), y1 = span(0, 400);
                const int x2 = std::min(1023, x1 + span(8, 400)), y2 = std::min(511, y1 + span(8, 200));
                if (rnd(2)) f << " 0x" << (0xE3000000u | y1 << 10 | x1) << " 0x" << (0xE4000000u | y2 << 10 | x2);
                else f << " 0xE3000000 0xE407FFFF";
                // Offsets are signed 11-bit fields, so -20 is sent as 0x7EC.
                f << " 0x" << (0xE5000000u | (span(-20, 20) & 0x7FF) | (span(-20, 20) & 0x7FF) << 11) << "\n";
                continue;
            }
            const int cx = span(-30, 1000), cy = span(-30, 520), size = rnd(10) ? span(1, 40) : span(40, 300);
            // C++ doesn't fix which of the two arguments draws its random numbers first. The
            // comparison doesn't depend on it, because both models read the same written file.
            auto point = [&] { return xy(cx + span(-size, size), cy + span(-size, size)); };
            auto clut = [&] { return uint32_t(rnd(64)) | uint32_t(rnd(2) ? 480 + rnd(32) : rnd(512)) << 6; };
            if (kind < 75) {
                const uint32_t op = 0x20 + rnd(32);
                f << "gp0 0x" << (op << 24 | rnd(1 << 24));
                for (int v = 0; v < (op & 8 ? 4 : 3); v++) {
                    // The first vertex's colour is already in the command word, so shaded polygons
                    // add one from the second vertex on.
                    if (v && (op & 0x10)) f << " 0x" << rnd(1 << 24);
                    f << " 0x" << point();
                    // The CLUT goes with the first vertex and the page with the second; the upper
                    // half of later texture words is 0.
                    if (op & 4) f << " 0x" << ((v == 0 ? clut() : v == 1 ? page() : 0) << 16 | rnd(1 << 16));
                }
            } else if (kind < 87) {
                const uint32_t op = 0x60 + rnd(32);
                f << "gp0 0x" << (op << 24 | rnd(1 << 24)) << " 0x" << point();
                if (op & 4) f << " 0x" << (clut() << 16 | rnd(1 << 16));
                // Size code 0 is the variable rectangle, which needs a width and height word. The
                // other codes have fixed sizes, and an extra word would be taken as the next
                // command.
                if (((op >> 3) & 3) == 0) f << " 0x" << xy(span(1, 120), span(1, 80));
            } else if (kind < 92) {
                f << "gp0 0x" << (0x02000000u | rnd(1 << 24)) << " 0x" << xy(span(0, 1023) & ~15, span(0, 511)) << " 0x"
                  << xy(span(1, 200), span(1, 100));
            } else if (kind < 96) {
                f << "gp0 0x80000000 0x" << xy(span(0, 1023), span(0, 511)) << " 0x" << xy(span(0, 1023), span(0, 511))
                  << " 0x" << xy(span(1, 200), span(1, 64));
            } else {
                // Bit 3, which marks a polyline, stays clear, so two points end each line and no
                // terminator is sent.
                const uint32_t op = 0x40 | rnd(2) << 4 | rnd(2) << 1;
                f << "gp0 0x" << (op << 24 | rnd(1 << 24)) << " 0x" << point();
                if (op & 0x10) f << " 0x" << rnd(1 << 24);
                f << " 0x" << point();
            }
            f << "\n";
        }
    }
    ASSERT_EQ(run(std::string(PSXV_DEV_BIN) + " gp0run '" + scene.string() + "' --vram-raw '" + got_raw.string() + "'"),
              0);
    ASSERT_EQ(run("python3 '" + (fs::path(PSXV_TEST_DIR) / "gpu_ref.py").string() + "' '" + scene.string() + "' '" +
                  ref_raw.string() + "'"),
              0);
    const std::vector<uint8_t> got = read_file(got_raw), ref = read_file(ref_raw);
    ASSERT_EQ(got.size(), 1024u * 512 * 2);
    ASSERT_EQ(ref.size(), got.size());
    int mismatches = 0;
    for (size_t i = 0; i < got.size(); i += 2) {
        const int g = got[i] | got[i + 1] << 8, r = ref[i] | ref[i + 1] << 8;
        if (g != r && mismatches++ < 10)
            ADD_FAILURE() << "VRAM (" << std::dec << (i / 2) % 1024 << ", " << (i / 2) / 1024 << ") is " << std::hex
                          << g << ", reference " << r;
    }
    EXPECT_EQ(mismatches, 0);
    fs::remove_all(dir);
}

// The last argument names each case after its scene. Test names allow letters, digits and
// underscores, so a new scene file must keep to those.
INSTANTIATE_TEST_SUITE_P(Scenes, GpuScene,
                         ::testing::Values("gpu_scene_flat", "gpu_scene_shaded", "gpu_scene_textured", "gpu_scene_vram",
                                           "gpu_scene_24bit", "gpu_scene_spans", "gpu_scene_tex_spans",
                                           "gpu_scene_own_row"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace

namespace {

// gp0run's vblank lets a frame's time pass: a whole-VRAM fill leaves the
// GPU busy, and after one vertical blank GPUSTAT shows it idle and ready.
TEST(GpuScript, AVerticalBlankLetsTheGpuFinishWhatItDraws) {
    const fs::path dir = fs::temp_directory_path() / ("psxv_gp0vb_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path scene = dir / "fill.txt";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before gp0run opens it.
    std::ofstream(scene) << "gp0 0x02FF0000 0 0x01FF03FF\nstat\nvblank\nstat\n";
    std::string out;
    if (std::FILE* p =
            popen(("timeout 60 " + std::string(PSXV_DEV_BIN) + " gp0run '" + scene.string() + "'").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    // The folder goes before the checks, so a failing one leaves nothing behind. If popen failed,
    // out is empty and the sscanf check reports it.
    fs::remove_all(dir);
    unsigned before = 0, after = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "gpustat 0x%x\ngpustat 0x%x", &before, &after), 2) << out;
    constexpr unsigned kReadyForCommand = 1u << 26, kReadyForBlock = 1u << 28;
    // While the fill runs, the ready-for-command bit has to be clear; after the blank, both ready
    // bits have to be set.
    EXPECT_EQ(before & kReadyForCommand, 0u) << std::hex << before;
    EXPECT_EQ(after & (kReadyForCommand | kReadyForBlock), kReadyForCommand | kReadyForBlock) << std::hex << after;
}

}  // namespace
