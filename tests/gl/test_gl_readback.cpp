// The OpenGL renderer against the software rasteriser, through psxv-dev
// gp0run on SDL's offscreen driver: scenes drawn by both and read back from
// VRAM. Fills, copies, transfers, lines and sprites follow the same rules and
// must match word for word; triangles follow GL's coverage and interpolation
// rules (edge pixels, colour and texel steps, the texel one below a
// decreasing coordinate), so their differing pixels are counted and bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint16_t> read_vram(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint16_t> v(1024 * 512);
    in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * 2));
    if (in.gcount() != std::streamsize(v.size() * 2)) v.clear();
    return v;
}

fs::path scratch_dir(const std::string& name) {
    fs::path d = fs::temp_directory_path() /
        ("psxv_gl_" + name + "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(d);
    return d;
}

// Runs a scene and returns its VRAM; empty on failure.
std::vector<uint16_t> draw(const fs::path& scene, const std::string& renderer, int scale,
                           const std::string& extra = "") {
    const fs::path out =
        scene.parent_path() / (scene.stem().string() + "_" + renderer + std::to_string(scale) + ".raw");
    std::string cmd = "SDL_VIDEODRIVER=offscreen timeout 120 '" + std::string(PSXV_DEV_BIN) + "' gp0run '" +
        scene.string() + "' --vram-raw '" + out.string() + "' --renderer " + renderer;
    if (renderer == "opengl") cmd += " --scale " + std::to_string(scale);
    cmd += " " + extra + " > '" + out.string() + ".log' 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    return read_vram(out);
}

int differing(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int x0 = 0, int y0 = 0, int x1 = 1023,
              int y1 = 511) {
    int n = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) n += a[size_t(y) * 1024 + x] != b[size_t(y) * 1024 + x];
    return n;
}

// GP0 words as scene text.
struct Scene {
    std::ostringstream s;
    std::mt19937 rng{0x5EED};
    uint32_t rnd() { return rng(); }
    void gp0(std::initializer_list<uint32_t> w) {
        s << "gp0";
        for (uint32_t v : w) s << " 0x" << std::hex << v << std::dec;
        s << "\n";
    }
    static uint32_t xy(int x, int y) { return (uint32_t(y & 0x7FF) << 16) | uint32_t(x & 0x7FF); }
    void area(int x0, int y0, int x1, int y1) {
        gp0({0xE3000000u | uint32_t(x0) | (uint32_t(y0) << 10), 0xE4000000u | uint32_t(x1) | (uint32_t(y1) << 10),
             0xE5000000u});
    }
    // A CPU-to-VRAM transfer of the given pixels.
    void upload(int x, int y, int w, int h, const std::vector<uint16_t>& px) {
        s << "gp0 0xA0000000 0x" << std::hex << xy(x, y) << " 0x" << ((uint32_t(h) << 16) | uint32_t(w)) << std::dec
          << "\n";
        const size_t n = px.size();
        for (size_t i = 0; i < n; i += 2) {
            uint32_t lo = px[i], hi = i + 1 < n ? px[i + 1] : 0;
            if (i % 16 == 0) s << "gp0";
            s << " 0x" << std::hex << (lo | (hi << 16)) << std::dec;
            if (i % 16 == 14 || i + 2 >= n) s << "\n";
        }
    }
    std::vector<uint16_t> random_pixels(int n, int zero_every, bool stp) {
        std::vector<uint16_t> v(static_cast<size_t>(n));
        for (auto& p : v) {
            uint32_t r = rnd();
            p = uint16_t(r & 0x7FFF);
            if (stp && (r & 0x30000) == 0x30000) p |= 0x8000;
            if (zero_every && (r >> 20) % zero_every == 0) p = 0;
        }
        return v;
    }
    void write(const fs::path& p) {
        std::ofstream f(p);
        f << "gp1 0x00000000\ngp1 0x08000001\n" << s.str();
    }
};

// Textures used by the textured scenes: a 4-bit page at (768,0), an 8-bit
// page at (896,0), a 15-bit page at (512,256), CLUTs at (0,300) and (0,301).
void add_textures(Scene& sc) {
    sc.gp0({0xE6000000});
    sc.upload(768, 0, 64, 256, sc.random_pixels(64 * 256, 0, false));
    sc.upload(896, 0, 128, 256, sc.random_pixels(128 * 256, 0, false));
    sc.upload(512, 256, 256, 256, sc.random_pixels(256 * 256, 9, true));
    sc.upload(0, 300, 16, 1, sc.random_pixels(16, 5, true));
    sc.upload(0, 301, 256, 1, sc.random_pixels(256, 7, true));
    // A background with mask bits for blending and mask checks.
    sc.upload(0, 0, 512, 256, sc.random_pixels(512 * 256, 0, true));
}

uint16_t page_word(int depth, int semi) {
    const int px[3] = {12, 14, 8}, py[3] = {0, 0, 1};
    return uint16_t(px[depth] | (py[depth] << 4) | (semi << 5) | (depth << 7));
}
uint32_t clut_word(int depth) { return depth == 0 ? (300u << 6) : depth == 1 ? (301u << 6) : 0u; }

// Every texture depth x semi-transparency (off, four modes) x texture window
// (off, on) x mask bits (set, check) in cells of a 512x256 drawing area.
void textured_cells(Scene& sc, bool sprites) {
    sc.area(0, 0, 511, 255);
    for (int i = 0; i < 120; i++) {
        const int depth = i % 3, semi = (i / 3) % 5, win = (i / 15) % 2, mask = (i / 30) % 4;
        const int cx = (i % 16) * 32, cy = (i / 16) * 32;
        const int mode = semi ? semi - 1 : 0;
        const uint16_t page = page_word(depth, mode);
        sc.gp0({0xE1000000u | page});
        sc.gp0({0xE2000000u | (win ? (0x3u | (0x3u << 5) | (0x5u << 10) | (0x2u << 15)) : 0u)});
        sc.gp0({0xE6000000u | uint32_t(mask)});
        const uint32_t semi_bit = semi ? 0x02000000u : 0u;
        const uint32_t raw_bit = (i % 7 == 0) ? 0x01000000u : 0u;
        const uint32_t tint = 0x404040u + (sc.rnd() & 0x7F7F7Fu);
        const int u = int(sc.rnd() & 127), v = int(sc.rnd() & 127);
        if (sprites) {
            sc.gp0({0x64000000u | semi_bit | raw_bit | tint, Scene::xy(cx + 2, cy + 2),
                    (clut_word(depth) << 16) | (uint32_t(v) << 8) | uint32_t(u), (28u << 16) | 28u});
        } else if (i % 2 == 0) {
            sc.gp0({0x24000000u | semi_bit | raw_bit | tint, Scene::xy(cx + 1, cy + 2),
                    (clut_word(depth) << 16) | (uint32_t(v) << 8) | uint32_t(u), Scene::xy(cx + 30, cy + 5),
                    (uint32_t(page) << 16) | (uint32_t(v + 20) << 8) | uint32_t(u + 60), Scene::xy(cx + 8, cy + 30),
                    (uint32_t(v + 50) << 8) | uint32_t(u + 10)});
        } else {
            sc.gp0({0x34000000u | semi_bit | 0x305080u, Scene::xy(cx + 1, cy + 2),
                    (clut_word(depth) << 16) | (uint32_t(v) << 8) | uint32_t(u), 0x80A040u, Scene::xy(cx + 30, cy + 5),
                    (uint32_t(page) << 16) | (uint32_t(v + 20) << 8) | uint32_t(u + 60), 0x60F0F0u,
                    Scene::xy(cx + 8, cy + 30), (uint32_t(v + 50) << 8) | uint32_t(u + 10)});
        }
    }
    sc.gp0({0xE6000000});
}

// Fills, copies and transfers, with the ones that wrap at column 1023 and
// row 511, under mask bits.
void vram_ops(Scene& sc) {
    sc.gp0({0xE6000000});
    sc.upload(0, 0, 128, 64, sc.random_pixels(128 * 64, 0, true));
    sc.gp0({0x02304050, Scene::xy(128, 0), (64u << 16) | 96u});
    sc.gp0({0x02FFFFFF, Scene::xy(1008, 100), (40u << 16) | 48u});     // wraps at column 1023
    sc.gp0({0x02112233, Scene::xy(400, 500), (30u << 16) | 64u});      // wraps at row 511
    sc.upload(1000, 200, 50, 20, sc.random_pixels(50 * 20, 0, true));  // wraps at column 1023
    sc.upload(300, 505, 40, 16, sc.random_pixels(40 * 16, 0, true));   // wraps at row 511
    sc.upload(1020, 508, 9, 7, sc.random_pixels(63, 0, true));         // wraps both
    sc.gp0({0x80000000, Scene::xy(0, 0), Scene::xy(600, 300), (40u << 16) | 100u});
    sc.gp0({0x80000000, Scene::xy(1010, 100), Scene::xy(200, 300), (30u << 16) | 30u});  // source wraps
    sc.gp0({0x80000000, Scene::xy(0, 0), Scene::xy(1000, 490), (40u << 16) | 60u});      // destination wraps both
    sc.gp0({0xE6000002});  // check: masked destination pixels stay
    sc.gp0({0x80000000, Scene::xy(10, 10), Scene::xy(20, 0), (40u << 16) | 40u});
    sc.gp0({0xE6000001});  // set
    sc.gp0({0x80000000, Scene::xy(600, 300), Scene::xy(700, 400), (20u << 16) | 50u});
    sc.gp0({0xE6000000});
    sc.gp0({0x02000000, Scene::xy(800, 0), (16u << 16) | 16u});
}

// Untextured rectangles and lines, opaque and in each blend mode.
void flat_ops(Scene& sc) {
    sc.gp0({0xE6000000});
    sc.upload(0, 0, 256, 128, sc.random_pixels(256 * 128, 0, true));
    sc.area(0, 0, 1023, 511);
    for (int m = 0; m < 5; m++) {
        sc.gp0({0xE1000000u | uint32_t((m ? m - 1 : 0) << 5)});
        const uint32_t semi = m ? 0x02000000u : 0;
        sc.gp0({0x60000000u | semi | (sc.rnd() & 0xFFFFFF), Scene::xy(m * 50, 10), (40u << 16) | 45u});
        sc.gp0({0x40000000u | semi | (sc.rnd() & 0xFFFFFF), Scene::xy(m * 50, 60), Scene::xy(m * 50 + 40, 100)});
        sc.gp0({0x50000000u | semi | 0xFF0000u, Scene::xy(m * 50 + 45, 60), 0x0000FFu, Scene::xy(m * 50 + 5, 120)});
    }
    sc.gp0({0xE6000002});
    sc.gp0({0x60FFFFFF, Scene::xy(0, 0), (128u << 16) | 256u});
    sc.gp0({0xE6000000});
}

class GlReadback : public ::testing::Test {
  protected:
    fs::path dir = scratch_dir("readback");
    // Each run writes a few MiB of VRAM images: kept only when something failed.
    void TearDown() override {
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(dir, ec);
    }
    // Writes the scene, draws it with both renderers and expects the OpenGL
    // runs at these scales (with extra options) to match software word for
    // word; the software VRAM, empty when it could not be drawn.
    std::vector<uint16_t> expect_software_match(Scene& sc, const char* name, std::initializer_list<int> scales,
                                                const std::string& extra = "") {
        const fs::path scene = dir / name;
        sc.write(scene);
        const auto sw = draw(scene, "software", 1);
        EXPECT_FALSE(sw.empty());
        if (sw.empty()) return sw;
        for (int s : scales) {
            const auto gl = draw(scene, "opengl", s, extra);
            EXPECT_FALSE(gl.empty()) << "scale " << s << " " << extra;
            if (!gl.empty()) EXPECT_EQ(differing(sw, gl), 0) << "scale " << s << " " << extra;
        }
        return sw;
    }
    // The textured cells scene, as sprites or as triangles.
    fs::path textured_scene(const char* name, bool sprites) {
        Scene sc;
        add_textures(sc);
        textured_cells(sc, sprites);
        const fs::path scene = dir / name;
        sc.write(scene);
        return scene;
    }
};

TEST_F(GlReadback, FillsCopiesTransfersRectsAndLinesMatchSoftwareAtScales1And2) {
    Scene sc;
    vram_ops(sc);
    flat_ops(sc);
    expect_software_match(sc, "ops.txt", {1, 2});
}

TEST_F(GlReadback, SpritesInEveryDepthWindowAndBlendMatchSoftwareAndScale4MatchesScale1) {
    const fs::path scene = textured_scene("sprites.txt", true);
    const auto sw = draw(scene, "software", 1);
    const auto gl1 = draw(scene, "opengl", 1);
    const auto gl4 = draw(scene, "opengl", 4);
    ASSERT_FALSE(sw.empty());
    ASSERT_FALSE(gl1.empty());
    ASSERT_FALSE(gl4.empty());
    EXPECT_EQ(differing(sw, gl1), 0);
    EXPECT_EQ(differing(gl1, gl4), 0);
}

TEST_F(GlReadback, TexturedTrianglesDifferFromSoftwareOnlyAtTheRuleDifferences) {
    const fs::path scene = textured_scene("tris.txt", false);
    const auto sw = draw(scene, "software", 1);
    const auto gl = draw(scene, "opengl", 1);
    ASSERT_FALSE(sw.empty());
    ASSERT_FALSE(gl.empty());
    const int diff = differing(sw, gl, 0, 0, 511, 255);
    std::printf("textured triangles: %d of %d pixels differ\n", diff, 512 * 256);
    // GL interpolates texel coordinates and colours as planes sampled at the
    // pixel corner, the software rasteriser along each span; with a steep
    // texel gradient over noise most interior pixels land on a neighbouring
    // texel (31,720 measured). A wrong page, CLUT or blend shows far more.
    EXPECT_LT(diff, 34000);
    EXPECT_EQ(differing(sw, gl, 512, 0, 1023, 511), 0);  // textures untouched
}

// A red/green checker with one transparent texel, magnified 32 times by a
// raw textured quad: each filter's sampling shows in the pixels. The planes
// start half a texel up, so texel k covers pixels 32k - 16 to 32k + 15 and
// the quad's last 16 columns and rows show texel 4.
TEST_F(GlReadback, TextureFiltersChangeHowTheOpenGlRendererSamples) {
    Scene sc;
    sc.area(0, 0, 1023, 511);
    const uint16_t R = 0x001F, G = 0x03E0;
    std::vector<uint16_t> checker;
    for (int v = 0; v < 5; v++)
        for (int u = 0; u < 6; u++) checker.push_back(u == 2 && v == 2 ? 0 : (u + v) & 1 ? G : R);
    sc.upload(512, 0, 6, 5, checker);
    // Raw quad over (0,0)..(128,128) with texels (0,0)..(4,4) of the 15-bit page at x 512.
    sc.gp0({0x2D808080u, Scene::xy(0, 0), 0x0000u, Scene::xy(128, 0), 0x01080004u, Scene::xy(0, 128), 0x0400u,
            Scene::xy(128, 128), 0x0404u});
    const fs::path scene = dir / "filters.txt";
    sc.write(scene);
    std::vector<uint16_t> out[4];
    const char* names[4] = {"nearest", "bilinear", "stable", "xbr"};
    for (int f = 0; f < 4; f++) {
        const fs::path copy = dir / (std::string(names[f]) + ".txt");
        fs::copy_file(scene, copy, fs::copy_options::overwrite_existing);
        out[f] = draw(copy, "opengl", 1, std::string("--texture-filter ") + names[f]);
        ASSERT_FALSE(out[f].empty()) << names[f];
    }
    auto px = [](const std::vector<uint16_t>& v, int x, int y) { return v[size_t(y) * 1024 + x]; };
    const int red = 0x1F, green = 0x3E0;
    for (int f = 0; f < 4; f++) {
        SCOPED_TRACE(names[f]);
        int mixed = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                const uint16_t w = px(out[f], x, y);
                const int r = w & 31, g = (w >> 5) & 31, b = (w >> 10) & 31;
                if (x >= 48 && x < 80 && y >= 48 && y < 80) {
                    // The transparent texel draws nothing where it is the nearest.
                    if (x > 50 && x < 77 && y > 50 && y < 77) EXPECT_EQ(w, 0) << x << "," << y;
                    continue;
                }
                // Red and green share the texel's weight; a transparent texel never darkens its neighbours.
                EXPECT_EQ(b, 0) << x << "," << y;
                EXPECT_GE(r + g, 29) << x << "," << y;
                mixed += w != red && w != green;
                // Next to a texel's centre its own colour holds whatever the filter.
                if (x % 32 == 0 && y % 32 == 0 && x > 0 && y > 0) {
                    const uint16_t n = px(out[0], x, y);
                    EXPECT_NEAR(r, n & 31, 1) << x << "," << y;
                    EXPECT_NEAR(g, (n >> 5) & 31, 1) << x << "," << y;
                }
            }
        if (f == 0) EXPECT_EQ(mixed, 0);
        else EXPECT_GT(mixed, f == 3 ? 20 : 4000);
    }
    // Magnified, the stable filter's footprint is one bilinear sample.
    EXPECT_EQ(differing(out[1], out[2], 0, 0, 127, 127), 0);
    // Halfway between a red and a green texel bilinear mixes them evenly.
    const uint16_t mid = px(out[1], 32, 16);
    EXPECT_NEAR(mid & 31, 15, 2);
    EXPECT_NEAR((mid >> 5) & 31, 15, 2);
}

// Upright textured quads drawn as the console draws them, as two triangles:
// mirrored on either axis, with any corner first, stretched, through a
// palette, modulated and dithered, semi-transparent and under mask bits;
// 1:1 quads beside them. The OpenGL renderer must give the software
// rasteriser's VRAM word for word.
TEST_F(GlReadback, MirroredAndStretchedQuadsMatchSoftware) {
    Scene sc;
    add_textures(sc);
    sc.area(0, 0, 511, 255);
    struct Quad {
        int x, y, w, h, ul, ur, vt, vb;
        bool right_first, bottom_first;
        int depth, semi;  // semi 0 opaque, 1..4 the blend modes
        bool raw, dither;
        int mask;  // E6h bits
    };
    const Quad quads[] = {
        {0, 0, 64, 16, 63, 0, 0, 16, false, false, 2, 0, true, false, 0},
        {0, 20, 64, 16, 63, 0, 0, 16, true, false, 2, 0, true, false, 0},
        {80, 0, 16, 64, 0, 16, 63, 0, false, false, 2, 0, true, false, 0},
        {100, 0, 128, 32, 0, 64, 0, 16, false, false, 2, 0, true, false, 0},
        {240, 0, 48, 40, 200, 150, 90, 30, true, true, 0, 0, false, true, 0},
        {300, 0, 100, 30, 10, 74, 40, 10, false, true, 1, 1, false, false, 0},
        {0, 80, 37, 53, 120, 31, 7, 99, true, false, 1, 2, false, true, 0},
        {60, 80, 70, 45, 255, 0, 255, 0, false, false, 2, 3, false, false, 1},
        {140, 80, 50, 50, 60, 10, 10, 60, true, true, 2, 4, true, false, 2},
        {200, 80, 40, 40, 17, 57, 3, 43, false, false, 0, 0, false, true, 0},  // 1:1
        {250, 80, 40, 40, 17, 57, 3, 43, true, true, 2, 2, true, false, 0},    // 1:1, bottom-right first
    };
    for (const Quad& q : quads) {
        sc.gp0({0xE1000000u | page_word(q.depth, q.semi ? q.semi - 1 : 0) | (q.dither ? 0x200u : 0u)});
        sc.gp0({0xE6000000u | uint32_t(q.mask)});
        int X[4], Y[4], U[4], V[4];
        for (int k = 0; k < 4; ++k) {
            const bool r = q.right_first != bool(k & 1), b = q.bottom_first != bool(k & 2);
            X[k] = r ? q.x + q.w : q.x, U[k] = r ? q.ur : q.ul;
            Y[k] = b ? q.y + q.h : q.y, V[k] = b ? q.vb : q.vt;
        }
        const auto uv = [&](int k) { return (uint32_t(V[k]) << 8) | uint32_t(U[k]); };
        const uint32_t cmd = 0x2C000000u | (q.semi ? 0x02000000u : 0u) | (q.raw ? 0x01000000u : 0u) | 0x6090B0u;
        sc.gp0({cmd, Scene::xy(X[0], Y[0]), (clut_word(q.depth) << 16) | uv(0), Scene::xy(X[1], Y[1]),
                (uint32_t(page_word(q.depth, q.semi ? q.semi - 1 : 0)) << 16) | uv(1), Scene::xy(X[2], Y[2]), uv(2),
                Scene::xy(X[3], Y[3]), uv(3)});
    }
    sc.gp0({0xE6000000});
    expect_software_match(sc, "quads.txt", {1, 2, 4});
}

// The GPU test scenes of the software rasteriser, drawn by both.
TEST_F(GlReadback, GpuScenesMatchSoftwareWithinTheCountedDifferences) {
    struct Case {
        const char* name;
        int max_diff;
    } cases[] = {{"gpu_scene_flat", 18},
                 {"gpu_scene_shaded", 8},
                 {"gpu_scene_textured", 33},
                 {"gpu_scene_vram", 0},
                 {"gpu_scene_tex_spans", 185}};
    // Edge pixels sampled apart, and in the textured scene the palette cache. The spans scene
    // ends with triangles that sample the page they draw into: the software renderer sees its
    // own writes there and the OpenGL one the page as it was, so the comparison stops before them.
    for (const Case& c : cases) {
        const fs::path scene = fs::path(PSXV_SOURCE_DIR) / "tests/gpu/scenes" / (std::string(c.name) + ".txt");
        const fs::path local = dir / (std::string(c.name) + ".txt");
        {
            std::ifstream in(scene);
            std::ofstream out(local);
            for (std::string line;
                 std::getline(in, line) && line.find("the page the triangles draw into") == std::string::npos;)
                out << line << "\n";
        }
        const auto sw = draw(local, "software", 1);
        const auto gl = draw(local, "opengl", 1);
        ASSERT_FALSE(sw.empty()) << c.name;
        ASSERT_FALSE(gl.empty()) << c.name;
        const int diff = differing(sw, gl);
        std::printf("%s: %d pixels differ\n", c.name, diff);
        EXPECT_LE(diff, c.max_diff) << c.name;
    }
}

// Random VRAM uploaded, expanded into the scaled surface, packed and read
// back must come back bit for bit.
TEST_F(GlReadback, RandomVramRoundTripsThroughTheScaledSurfaceAtScales1To4) {
    Scene sc;
    std::vector<uint16_t> px = sc.random_pixels(1024 * 512, 0, true);
    sc.upload(0, 0, 1024, 512, px);
    const fs::path scene = dir / "round.txt";
    sc.write(scene);
    for (int s = 1; s <= 4; s++) {
        const auto back = draw(scene, "opengl", s, "--read-from-surface");
        ASSERT_EQ(back.size(), px.size()) << "scale " << s;
        EXPECT_EQ(differing(back, px), 0) << "scale " << s;
    }
}

// CPU writes wait for the GPU surfaces until something draws: sprites that
// sample a texture written just before them, transfers over what was just
// drawn, more separate transfers than the queue holds, one wrapping both
// edges. Every primitive must see exactly the words written before it.
TEST_F(GlReadback, EachSpriteSeesTheTransfersMadeJustBeforeIt) {
    Scene sc;
    sc.area(0, 0, 1023, 511);
    sc.gp0({0xE1000000u | page_word(2, 0)});
    for (int i = 0; i < 24; i++) {
        const int tx = 512 + (i % 8) * 24, ty = 256 + (i / 8) * 24;
        sc.upload(tx, ty, 16, 16, sc.random_pixels(16 * 16, 6, true));
        // A raw sprite from the texels just written, then the same texels
        // rewritten and drawn again next to it.
        const uint32_t uv = (uint32_t(ty - 256) << 8) | uint32_t(tx - 512);
        sc.gp0({0x65808080u, Scene::xy(i * 20, 300), uv, (16u << 16) | 16u});
        sc.upload(tx, ty, 16, 16, sc.random_pixels(16 * 16, 6, true));
        sc.gp0({0x65808080u, Scene::xy(i * 20, 320), uv, (16u << 16) | 16u});
        // A transfer over part of what was just drawn, then a sprite over part of that.
        sc.upload(i * 20 + 4, 304, 8, 20, sc.random_pixels(8 * 20, 0, true));
        sc.gp0({0x60000000u | (sc.rnd() & 0xFFFFFF), Scene::xy(i * 20 + 6, 310), (4u << 16) | 4u});
    }
    // Twenty separate transfers with no drawing between them, then sprites of each.
    for (int i = 0; i < 20; i++) sc.upload(512 + i * 12, 400, 8, 8, sc.random_pixels(64, 0, true));
    for (int i = 0; i < 20; i++)
        sc.gp0({0x65808080u, Scene::xy(i * 10, 360), (uint32_t(144) << 8) | uint32_t(i * 12), (8u << 16) | 8u});
    // Single words one after another (GPU-side they merge into one row).
    for (int i = 0; i < 40; i++) sc.upload(600 + i, 480, 1, 1, {uint16_t(0x8000 | (i * 811))});
    sc.gp0({0x65808080u, Scene::xy(0, 380), (uint32_t(224) << 8) | 88u, (1u << 16) | 40u});
    sc.upload(1016, 508, 16, 8, sc.random_pixels(128, 0, true));  // wraps both edges
    sc.gp0({0x02102030, Scene::xy(0, 0), (4u << 16) | 16u});      // a fill right after it
    expect_software_match(sc, "queued.txt", {1, 2});
    // The scaled surface itself, not only the words read back from it.
    expect_software_match(sc, "queued_surface.txt", {2}, "--read-from-surface");
}

// A CLUT rewritten in VRAM and then GP0(01h): the next sprite of that CLUT
// shows the new words on both renderers (software drops its palette cache,
// OpenGL reads the CLUT from VRAM at every draw), in 4- and 8-bit.
TEST_F(GlReadback, APaletteRewrittenBeforeGp01hShowsOnBothRenderers) {
    Scene sc;
    add_textures(sc);
    sc.area(0, 0, 1023, 511);
    for (int depth = 0; depth < 2; ++depth) {
        sc.gp0({0xE1000000u | page_word(depth, 0)});
        const auto sprite = [&](int x, int y) {
            sc.gp0({0x65808080u, Scene::xy(x, y), clut_word(depth) << 16, (24u << 16) | 32u});
        };
        sprite(depth * 40, 300);
        sc.upload(0, 300 + depth, depth ? 256 : 16, 1, sc.random_pixels(depth ? 256 : 16, 0, true));
        sc.gp0({0x01000000});
        sprite(depth * 40, 330);
    }
    expect_software_match(sc, "clut_flush.txt", {1});
}

// Transfers whose words carry mask bits, each followed at once by
// mask-checked drawing over them (flat, semi-transparent and textured
// rectangles, lines, a copy, with and without setting the bit): the words
// with the bit stay and the others are drawn over, as in the software
// rasteriser, at every scale and on the scaled surface itself.
TEST_F(GlReadback, MaskCheckedDrawingOverFreshTransfersKeepsTheMaskedWords) {
    Scene sc;
    sc.area(0, 0, 1023, 511);
    sc.gp0({0xE1000000u | page_word(2, 1)});  // 15-bit page at (512, 256), additive
    sc.upload(512, 256, 64, 64, sc.random_pixels(64 * 64, 0, true));
    for (int i = 0; i < 12; i++) {
        const int x = (i % 4) * 80, y = (i / 4) * 80;
        sc.gp0({0xE6000000});
        sc.upload(x, y, 64, 64, sc.random_pixels(64 * 64, 0, true));
        sc.gp0({0xE6000002u | uint32_t(i / 8)});  // check; the last four also set the bit
        const uint32_t c = sc.rnd() & 0xFFFFFF;
        switch (i % 4) {
        case 0: sc.gp0({0x60000000u | c, Scene::xy(x + 4, y + 4), (56u << 16) | 56u}); break;
        case 1: sc.gp0({0x62000000u | c, Scene::xy(x + 4, y + 4), (56u << 16) | 56u}); break;
        case 2: sc.gp0({0x65808080u, Scene::xy(x + 4, y + 4), 0u, (56u << 16) | 56u}); break;
        default:
            sc.gp0({0x40000000u | c, Scene::xy(x, y + 3), Scene::xy(x + 63, y + 60)});
            sc.gp0({0x80000000u, Scene::xy(512, 256), Scene::xy(x + 8, y + 8), (40u << 16) | 40u});
        }
    }
    sc.gp0({0xE6000000});
    expect_software_match(sc, "mask_uploads.txt", {1, 2, 4});
    expect_software_match(sc, "mask_uploads_surface.txt", {2}, "--read-from-surface");
}

// While the display shows 24-bit colour the picture's transfer stays in the
// CPU copy; when the display goes back to 15 bits the GPU surfaces get it,
// so a sprite drawn from it then matches the software rasteriser.
TEST_F(GlReadback, TheTwentyFourBitPictureReachesTheSurfacesWhenTheDisplayLeavesIt) {
    Scene sc;
    sc.s << "gp1 0x05000000\ngp1 0x08000011\n";  // display at (0, 0), 320 wide, 24-bit
    sc.area(0, 0, 1023, 511);
    sc.upload(0, 0, 480, 240, sc.random_pixels(480 * 240, 0, true));  // the picture
    sc.upload(700, 300, 32, 32, sc.random_pixels(32 * 32, 0, true));  // a texture elsewhere
    sc.gp0({0xE1000000u | page_word(2, 0)});
    sc.gp0({0x60FF8040u, Scene::xy(520, 20), (40u << 16) | 40u});  // drawn while 24-bit
    sc.s << "gp1 0x08000001\n";                                    // back to 15 bits
    sc.gp0({0xE1000000u | 0x100u});                                // 15-bit page at (0, 0)
    sc.gp0({0x65808080u, Scene::xy(600, 100), (uint32_t(40) << 8) | 100u, (64u << 16) | 64u});
    sc.gp0({0xE1000000u | page_word(2, 0)});
    sc.gp0({0x65808080u, Scene::xy(680, 100), (uint32_t(44) << 8) | 188u, (32u << 16) | 32u});
    expect_software_match(sc, "depth24.txt", {1, 2}, "--read-from-surface");
}

// Bad requests get a clear refusal, and a renderer that cannot start is an
// error, never a silent software run.
TEST(GlGp0Run, RefusesBadScalesAndSaysWhenOpenGlCannotStart) {
    const fs::path dir = scratch_dir("refuse");
    const fs::path scene = dir / "s.txt";
    std::ofstream(scene) << "gp0 0x02FFFFFF 0x00000000 0x00100010\n";
    const std::string bin = "'" + std::string(PSXV_DEV_BIN) + "' gp0run '" + scene.string() + "' ";
    struct Case {
        const char* env;
        const char* args;
        const char* says;
    } cases[] = {
        {"SDL_VIDEODRIVER=offscreen", "--renderer opengl --scale 0", "--scale needs a whole number from 1 to 16"},
        {"SDL_VIDEODRIVER=offscreen", "--renderer opengl --scale 17", "--scale needs a whole number from 1 to 16"},
        {"SDL_VIDEODRIVER=offscreen", "--scale 2", "--scale needs --renderer opengl"},
        {"SDL_VIDEODRIVER=offscreen", "--renderer vulkan", "--renderer needs software or opengl"},
        {"SDL_VIDEODRIVER=no-such-driver", "--renderer opengl", "the OpenGL renderer could not start"}};
    for (const Case& c : cases) {
        const fs::path log = dir / "log.txt";
        const std::string cmd = std::string(c.env) + " timeout 60 " + bin + c.args + " > '" + log.string() + "' 2>&1";
        const int st = std::system(cmd.c_str());
        EXPECT_NE(st, 0) << c.args;
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(c.says), std::string::npos) << c.args << ": " << text;
    }
}

}  // namespace
