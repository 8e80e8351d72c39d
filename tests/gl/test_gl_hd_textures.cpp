// HD textures through the OpenGL renderer: a 4-bit texture drawn on a quad is
// dumped; a replacement painted from the dump and put in the pack shows its
// colours inside the quad on the next run; the counters see the draws.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "debug/server/debug_internal.h"
#include "gl/gl_context.h"
#include "gl/gl_internal.h"
#include "gl_test_context.h"
#include "psx_hd_textures.h"

namespace fs = std::filesystem;

namespace {

using GlHdTextures = GlContextTest<2>;
using GlHdTexturesAtNative = GlContextTest<1>;

std::string shell(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) ::pclose(p);
    return out;
}

void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const std::vector<uint16_t>& words) {
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0((y << 16) | x);
    gpu_write_gp0((h << 16) | w);
    for (size_t i = 0; i < words.size(); i += 2) gpu_write_gp0(words[i] | (uint32_t(words[i + 1]) << 16));
}

void quad(bool semi = false, uint32_t u_hi = 16, bool raw = true);

// The guest frame's 16 x 16 4-bit texture (4 words a row) and its palette.
std::vector<uint16_t> guest_texture() {
    std::vector<uint16_t> tex;
    for (int y = 0; y < 16; y++)
        for (int i = 0; i < 4; i++) {
            uint16_t w = 0;
            for (int t = 0; t < 4; t++) w |= uint16_t((1 + ((i * 4 + t + y) % 15)) << (4 * t));
            tex.push_back(w);
        }
    return tex;
}
std::vector<uint16_t> guest_palette() {
    std::vector<uint16_t> clut;
    for (int i = 0; i < 16; i++) clut.push_back(uint16_t(i == 0 ? 0x8000 : (i << 10) | (31 - i) | 0x8000));
    return clut;
}
// The CRC of words as little-endian bytes, as the Hashes.ini pack keys them.
uint32_t crc_of(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> b;
    for (uint16_t w : words) b.push_back(uint8_t(w & 0xFF)), b.push_back(uint8_t(w >> 8));
    return uint32_t(crc32(0, b.data(), uInt(b.size())));
}

// One run of the guest's frame: palette at (0, 480), a 16 x 16 4-bit texture at
// word (640, 0), and a raw textured quad covering (32, 32)..(96, 96) with the
// whole texture on it (the GPU draws such a quad as one scaled rectangle).
// semi: the quad is semi-transparent and adds to what lies under it; masked:
// a flat rectangle with the mask bit over (32, 32)..(47, 95) comes first and
// the quad checks the mask.
// u_hi: the texel column the quad's right edge maps to; window: a GP0(E2h) word.
void guest_frame(bool semi = false, bool masked = false, uint32_t u_hi = 16, uint32_t window = 0) {
    gpu_write_gp0(0xE3000000);
    gpu_write_gp0(0xE4000000 | (511u << 10) | 1023u);
    gpu_write_gp0(0xE5000000);
    gpu_write_gp0(0xE6000000);
    gpu_write_gp0(0xE2000000 | window);
    gpu_write_gp0(semi ? 0x02404040 : 0x02000000);  // clear the screen area
    gpu_write_gp0(0x00000000);
    gpu_write_gp0((256u << 16) | 256u);
    if (masked) {
        gpu_write_gp0(0xE6000001);
        gpu_write_gp0(0x60FFFFFF);  // white rectangle, mask bit set
        gpu_write_gp0((32u << 16) | 32u);
        gpu_write_gp0((64u << 16) | 16u);
        gpu_write_gp0(0xE6000002);
    }
    upload(0, 480, 16, 1, guest_palette());
    upload(640, 0, 4, 16, guest_texture());
    quad(semi, u_hi);
}

// The guest frame's quad alone, over whatever VRAM holds.
void quad(bool semi, uint32_t u_hi, bool raw) {
    const uint32_t clut_word = (480u << 6) << 16, page = (10u | (semi ? 1u << 5 : 0u)) << 16;
    gpu_write_gp0((semi ? 0x2E808080 : 0x2C808080) | (raw ? 0x01000000u : 0u));  // four-point textured polygon
    gpu_write_gp0((32u << 16) | 32u);
    gpu_write_gp0(clut_word | 0x0000);
    gpu_write_gp0((32u << 16) | 96u);
    gpu_write_gp0(page | u_hi);
    gpu_write_gp0((96u << 16) | 32u);
    gpu_write_gp0(0x1000);
    gpu_write_gp0((96u << 16) | 96u);
    gpu_write_gp0(0x1000 | u_hi);
}

// The scaled surface's colour at a native pixel (0xRRGGBB).
uint32_t pixel(int x, int y) {
    std::vector<uint32_t> px(4);
    EXPECT_EQ(gl_renderer_read_scaled(x, y, 1, 1, px.data()), 1);
    return px[0] & 0xFFFFFF;
}

// A dumping session at dir draws one guest frame; the dump's path.
fs::path dump_guest_texture(const fs::path& dir) {
    char err[512] = {};
    EXPECT_EQ(gpu_hd_textures_configure(dir.c_str(), 0, 1, err, sizeof err), 1) << err;
    guest_frame();
    gpu_hd_textures_set_dump_enabled(0);
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(dir / "dumps")) dumps.push_back(e.path());
    EXPECT_EQ(dumps.size(), 1u);
    return dumps.empty() ? fs::path() : dumps[0];
}

// The displayed rectangle at native size as the presentation reads it.
std::vector<uint32_t> display(int x, int y, int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h);
    EXPECT_EQ(gr_render_display(px.data(), w * 4, x, y, w, h), w * h);
    return px;
}

// The same rectangle of the CPU copy of VRAM, as host pixels.
std::vector<uint32_t> cpu_picture(int x, int y, int w, int h) {
    const uint16_t* vram = gpu_get_vram_ptr();
    std::vector<uint32_t> px;
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            const uint16_t p = vram[(y + r) * 1024 + x + c];
            uint32_t out = 0xFF000000u;
            for (int k = 0; k < 3; k++) {
                const uint32_t v = (p >> (5 * k)) & 31;
                out |= ((v << 3) | (v >> 2)) << (16 - 8 * k);
            }
            px.push_back(out);
        }
    return px;
}

// A Hashes.ini pack replacing the guest frame's texture with a green 64 x 64
// image, configured for loading; its folder (empty when it did not load).
fs::path green_pack(const std::string& tag) {
    const fs::path dir = fs::temp_directory_path() / ("psxv-gl-hd-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "game-texture-replacements");
    std::ofstream(dir / "Hashes.ini") << "";
    char name[40];
    std::snprintf(name, sizeof name, "%08X-%08X.png", crc_of(guest_texture()), crc_of(guest_palette()));
    shell("convert -size 64x64 xc:'#00ff00' PNG32:'" + (dir / "game-texture-replacements" / name).string() + "'");
    char err[512] = {};
    const int ok = gpu_hd_textures_configure(dir.c_str(), 1, 0, err, sizeof err);
    EXPECT_EQ(ok, 1) << err;
    return ok == 1 ? dir : fs::path();
}

}  // namespace

// At 1x the displayed picture is the CPU copy's, except where a replacement
// was drawn that only the GPU surface holds: then it is the surface's, also
// where a VRAM copy took the replaced pixels, until a fill covers them.
TEST_F(GlHdTexturesAtNative, TheDisplayShowsWhatOnlyTheGpuDrew) {
    const fs::path dir = fs::temp_directory_path() / ("psxv-gl-hd-1x-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path dump = dump_guest_texture(dir);
    ASSERT_FALSE(dump.empty());
    const std::vector<uint32_t> guest = display(0, 0, 256, 128);
    EXPECT_EQ(guest, cpu_picture(0, 0, 256, 128));  // dumping alone changes nothing shown
    shell("convert '" + dump.string() + "' -scale 400% -fill '#00ff00' -colorize 100% '" +
          (dir / "replacements" / dump.filename()).string() + "'");
    char err[512] = {};
    ASSERT_EQ(gpu_hd_textures_configure(dir.c_str(), 1, 0, err, sizeof err), 1) << err;
    guest_frame();
    gpu_write_gp0(0x80000000);  // the quad's top half copied to (160, 32)
    gpu_write_gp0((32u << 16) | 32u);
    gpu_write_gp0((32u << 16) | 160u);
    gpu_write_gp0((32u << 16) | 64u);
    const std::vector<uint32_t> shown = display(0, 0, 256, 128);
    EXPECT_EQ(cpu_picture(0, 0, 256, 128)[64 * 256 + 64], guest[64 * 256 + 64]);  // the CPU copy keeps the guest's
    int green = 0, differ = 0;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++) {
            const bool quad = x >= 32 && x < 96 && y >= 32 && y < 96;
            const bool copied = x >= 160 && x < 224 && y >= 32 && y < 64;
            const size_t i = size_t(y) * 256 + x;
            if (quad || copied) green += shown[i] == 0xFF00FF00u;
            else differ += shown[i] != guest[i];
        }
    EXPECT_EQ(green, 64 * 64 + 64 * 32);
    EXPECT_EQ(differ, 0);
    gpu_write_gp0(0x02102030);  // a fill over all of it: the CPU copy again
    gpu_write_gp0(0x00000000);
    gpu_write_gp0((256u << 16) | 256u);
    EXPECT_EQ(display(0, 0, 256, 128), cpu_picture(0, 0, 256, 128));
    EXPECT_EQ(display(0, 0, 1, 1)[0], 0xFF312110u);
    gpu_hd_textures_shutdown();
    fs::remove_all(dir);
}

TEST_F(GlHdTextures, DumpedTextureReplacedOnTheNextRun) {
    const fs::path dir = fs::temp_directory_path() / ("psxv-gl-hd-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    char err[512] = {};
    ASSERT_EQ(gpu_hd_textures_configure(dir.c_str(), 0, 1, err, sizeof err), 1) << err;
    guest_frame();
    const uint32_t guest_colour = pixel(64, 64);
    HdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.draw_queries, 1u);
    gpu_hd_textures_set_dump_enabled(0);
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(dir / "dumps")) dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u);
    const std::string name = dumps[0].filename().string();
    EXPECT_EQ(name.rfind("texupload-P4-", 0), 0u) << name;
    EXPECT_NE(name.find("-4x16-0-0-16x16-P1-15.png"), std::string::npos) << name;

    shell("convert '" + dumps[0].string() + "' -scale 400% -fill '#00ff00' -colorize 100% '" +
          (dir / "replacements" / name).string() + "'");
    ASSERT_EQ(gpu_hd_textures_configure(dir.c_str(), 1, 0, err, sizeof err), 1) << err;
    guest_frame();
    const uint32_t replaced = pixel(64, 64);
    EXPECT_NE(replaced, guest_colour);
    EXPECT_GT((replaced >> 8) & 0xFF, 0xE0u) << std::hex << replaced;
    EXPECT_LT((replaced >> 16) & 0xFF, 0x10u) << std::hex << replaced;
    EXPECT_NE(pixel(20, 20) & 0x00FF00, 0x00F800u);  // outside the quad nothing changed
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.matched_draws, 1u);
    EXPECT_EQ(d.applied_draws, 1u);
    EXPECT_EQ(d.gl_uploads, 1u);
    // The debug server's reply counts the same draws; a bad switch is refused.
    const std::string reply = debug_server_run_line(R"({"cmd":"hd_textures","id":7})");
    EXPECT_NE(reply.find("\"backend\":\"opengl\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"matched_draws\":1,\"ready_draws\":1,\"applied_draws\":1"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"replacements\":true,\"dump\":false"), std::string::npos) << reply;
    EXPECT_NE(
        debug_server_run_line(R"({"cmd":"hd_textures","id":8,"dump":2})").find("replacements and dump must be 0 or 1"),
        std::string::npos);
    gpu_hd_textures_shutdown();
    EXPECT_NE(debug_server_run_line(R"({"cmd":"hd_textures","id":9,"reload":1})").find("no texture pack is configured"),
              std::string::npos);
    fs::remove_all(dir);
}

// A replacement on a modulated polygon is dithered like guest texels: its
// grey of 128 shows 15 where the matrix is negative and 16 elsewhere.
TEST_F(GlHdTextures, ReplacementsOnModulatedPolygonsAreDithered) {
    constexpr int kMatrix[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    const fs::path dir = fs::temp_directory_path() / ("psxv-gl-hd-dither-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path dump = dump_guest_texture(dir);
    ASSERT_FALSE(dump.empty());
    shell("convert -size 64x64 xc:'rgb(128,128,128)' PNG32:'" + (dir / "replacements" / dump.filename()).string() +
          "'");
    char err[512] = {};
    ASSERT_EQ(gpu_hd_textures_configure(dir.c_str(), 1, 0, err, sizeof err), 1) << err;
    for (uint32_t bit : {0u, 1u}) {
        guest_frame();
        gpu_write_gp0(0xE100000Au | bit << 9);
        quad(false, 16, false);
        for (int y = 48; y < 56; y++)
            for (int x = 48; x < 56; x++) {
                const uint32_t want = bit && kMatrix[y & 3][x & 3] < 0 ? 0x787878u : 0x808080u;
                ASSERT_EQ(pixel(x, y), want) << std::hex << "bit " << bit << " at " << std::dec << x << ", " << y;
            }
    }
    gpu_hd_textures_shutdown();
    fs::remove_all(dir);
}

// Semi-transparent replacements: texels at most 242 in alpha add to what lies
// under them, opaque ones replace it; the mask check keeps masked pixels.
TEST_F(GlHdTextures, SemiTransparentReplacementBlendsAndRespectsTheMask) {
    const fs::path dir = fs::temp_directory_path() / ("psxv-gl-hd-st-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    char err[512] = {};
    ASSERT_EQ(gpu_hd_textures_configure(dir.c_str(), 0, 1, err, sizeof err), 1) << err;
    guest_frame(true);
    gpu_hd_textures_set_dump_enabled(0);
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(dir / "dumps")) dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u);
    std::string name = dumps[0].filename().string();
    ASSERT_EQ(name.rfind("texupload-STP4-", 0), 0u) << name;  // a semi-transparent draw dumps as ST
    // Left half blue at alpha 128 (semi-transparent), right half opaque red.
    shell("convert -size 32x64 xc:'rgba(0,0,255,0.5)' -size 32x64 xc:red +append PNG32:'" +
          (dir / "replacements" / name).string() + "'");
    ASSERT_EQ(gpu_hd_textures_configure(dir.c_str(), 1, 0, err, sizeof err), 1) << err;
    guest_frame(true);
    const uint32_t half = pixel(40, 64), opaque = pixel(80, 64), outside = pixel(20, 20);
    EXPECT_EQ(outside, 0x404040u) << std::hex << outside;
    EXPECT_EQ(half & 0xFFFF00, 0x404000u) << std::hex << half;  // the background stays under it
    EXPECT_GT(half & 0xFF, 0xE0u) << std::hex << half;          // and the blue adds to it
    EXPECT_GT(opaque >> 16, 0xE0u) << std::hex << opaque;
    EXPECT_EQ(opaque & 0xFFFF, 0u) << std::hex << opaque;
    // Masked pixels keep the white rectangle; the rest of the quad is drawn.
    guest_frame(true, true);
    EXPECT_EQ(pixel(40, 64), 0xF8F8F8u) << std::hex << pixel(40, 64);
    EXPECT_EQ(pixel(80, 64), opaque) << std::hex << pixel(80, 64);
    HdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.applied_draws, 2u);
    gpu_hd_textures_shutdown();
    fs::remove_all(dir);
}

// A replacement red over texel columns 0-7 and blue over 8-15: filtering
// blends across the middle, a draw of the red half never reaches the blue
// even filtered, and a texture window moves the draw onto the blue half.
TEST_F(GlHdTextures, ReplacementsFilterInsideTheDrawsLimitsAndFollowTheWindow) {
    const fs::path dir = fs::temp_directory_path() / ("psxv-gl-hd-lim-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    char err[512] = {};
    ASSERT_EQ(gpu_hd_textures_configure(dir.c_str(), 0, 1, err, sizeof err), 1) << err;
    guest_frame();
    gpu_hd_textures_set_dump_enabled(0);
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(dir / "dumps")) dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u);
    shell("convert -size 32x64 xc:red -size 32x64 xc:blue +append PNG32:'" +
          (dir / "replacements" / dumps[0].filename()).string() + "'");
    ASSERT_EQ(gpu_hd_textures_configure(dir.c_str(), 1, 0, err, sizeof err), 1) << err;
    struct Case {
        const char* what;
        int filter;
        uint32_t u_hi, window;
        int x;
        bool red, blue;  // channels present at (x, 64)
    } cases[] = {
        {"nearest at the middle", 0, 16, 0, 64, false, true},
        {"filtered at the middle", 1, 16, 0, 64, true, true},
        {"filtered at the red half's edge", 1, 8, 0, 95, true, false},
        {"window onto the blue half", 0, 8, 1u | (1u << 10), 34, false, true},
        {"filtered window onto the blue half", 1, 8, 1u | (1u << 10), 95, false, true},
    };
    for (const Case& c : cases) {
        gr_set_texture_filter(c.filter);
        guest_frame(false, false, c.u_hi, c.window);
        // The strongest red and blue among the pixel's samples.
        std::vector<uint32_t> sub(4);
        ASSERT_EQ(gl_renderer_read_scaled(c.x, 64, 1, 1, sub.data()), 1);
        uint32_t px = 0;
        for (uint32_t v : sub) px = std::max(px & 0xFF0000, v & 0xFF0000) | std::max(px & 0xFF, v & 0xFF);
        EXPECT_EQ((px >> 16) > 0x20, c.red) << c.what << " " << std::hex << px;
        EXPECT_EQ((px & 0xFF) > 0x20, c.blue) << c.what << " " << std::hex << px;
        if (!c.red) EXPECT_LT(px >> 16, 0x08u) << c.what << " " << std::hex << px;
        if (!c.blue) EXPECT_LT(px & 0xFF, 0x08u) << c.what << " " << std::hex << px;
    }
    gr_set_texture_filter(0);
    gpu_hd_textures_shutdown();
    fs::remove_all(dir);
}

// A replacement 32 times the size of the texels it covers, in stripes two
// replacement texels wide, drawn at 2x: each output pixel's footprint spans
// four replacement texels, two of each colour. Filtered, the lookup reads the
// mipmap level of that footprint and shows their average on every pixel,
// where a bilinear lookup in the full-size image shows one stripe's colour,
// as the nearest one does.
TEST_F(GlHdTextures, AFilteredReplacementMuchLargerThanItsTexelsIsMinifiedFromItsMipmaps) {
    const fs::path dir = fs::temp_directory_path() / ("psxv-gl-hd-mip-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path dump = dump_guest_texture(dir);
    ASSERT_FALSE(dump.empty());
    std::vector<uint8_t> rgba(512 * 512 * 4);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            uint8_t* p = &rgba[(size_t(y) * 512 + x) * 4];
            const bool blue = ((x + 1) / 2) % 2 != 0;
            p[0] = blue ? 0 : 255, p[2] = blue ? 255 : 0, p[3] = 255;
        }
    {
        std::ofstream raw(dir / "stripes.rgba", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
    }
    shell("convert -size 512x512 -depth 8 rgba:'" + (dir / "stripes.rgba").string() + "' PNG32:'" +
          (dir / "replacements" / dump.filename()).string() + "'");
    char err[512] = {};
    ASSERT_EQ(gpu_hd_textures_configure(dir.c_str(), 1, 0, err, sizeof err), 1) << err;
    for (int filter : {0, 1}) {
        gr_set_texture_filter(filter);
        guest_frame();
        std::vector<uint32_t> row(48 * 2 * 2);
        ASSERT_EQ(gl_renderer_read_scaled(40, 64, 48, 1, row.data()), 1);
        for (size_t i = 0; i < row.size(); i++) {
            const uint32_t red = (row[i] >> 16) & 0xFF, blue = row[i] & 0xFF;
            if (filter) {
                EXPECT_TRUE(red >= 0x60 && red <= 0xA0 && blue >= 0x60 && blue <= 0xA0)
                    << i << " " << std::hex << row[i];
            } else {
                EXPECT_TRUE((red > 0xE0 && blue < 0x08) || (blue > 0xE0 && red < 0x08))
                    << i << " " << std::hex << row[i];
            }
        }
    }
    gr_set_texture_filter(0);
    gpu_hd_textures_shutdown();
    fs::remove_all(dir);
}

// A palette-index replacement at 16x in which one texel column of every four
// is transparent, drawn smaller than its own texels: each pixel's footprint
// covers two columns, so it shows the live palette's colour 1 wherever the
// transparent column falls, where a single tap would drop some pixels.
// A Hashes.ini pack keyed by the guest frame's texture and palette: the
// replacement is matched through the pack's upload tracking. A state load
// replaces VRAM without any upload the tracking sees, so the load restages:
// a texture still in the loaded VRAM stays replaced, one the loaded VRAM
// lacks is not (its stale tracking would put the replacement over other
// texels).
TEST_F(GlHdTextures, AStateLoadRestagesTheUploadTracking) {
    const fs::path dir = green_pack("restage");
    ASSERT_FALSE(dir.empty());
    for (bool texture_in_state : {true, false}) {
        SCOPED_TRACE(texture_in_state);
        guest_frame();
        ASSERT_EQ(pixel(64, 64), 0x00F800u);
        std::vector<uint16_t> state(1024 * 512);
        gr_vram_transfer_out(0, 0, 1024, 512, state.data());
        if (!texture_in_state)
            for (int y = 0; y < 16; y++) std::fill_n(&state[size_t(y) * 1024 + 640], 4, uint16_t(0));
        state[100 * 1024 + 300] = 0x1234;  // a word only the CPU copy gets
        gr_vram_transfer_in(0, 0, 1024, 512, state.data());
        gpu_get_vram_ptr()[100 * 1024 + 300] = 0x4321;
        gl_renderer_restage_vram_after_savestate();
        uint16_t word = 0;
        ASSERT_EQ(gl_renderer_fbo_peek(300, 100, 1, 1, &word), 1);
        EXPECT_EQ(word, 0x4321);  // the surfaces were rebuilt from the CPU copy
        quad();
        // Without the texture its texels are 0 (transparent): the fill shows.
        EXPECT_EQ(pixel(64, 64), texture_in_state ? 0x00F800u : 0u) << std::hex << pixel(64, 64);
    }
    gpu_hd_textures_shutdown();
    fs::remove_all(dir);
}

// The anisotropy of the replacement texture the last draw bound (its unit is 3).
float bound_replacement_anisotropy() {
    p_glActiveTexture(GL_TEXTURE0 + 3);
    GLint tex = 0;
    p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    GLfloat level = 0;
    if (tex) p_glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, &level);
    p_glActiveTexture(GL_TEXTURE0);
    EXPECT_NE(tex, 0);
    return level;
}

// The level set before the first draw reaches the new replacement texture; a
// later change reaches the cached one; levels outside 1..16 are clamped.
TEST_F(GlHdTextures, ReplacementTexturesFollowTheAnisotropySetting) {
    ASSERT_GE(gl::ctx_state.max_aniso, 16.0f);  // the context offers anisotropic filtering
    const fs::path dir = green_pack("aniso");
    ASSERT_FALSE(dir.empty());
    gl_renderer_set_texture_lod(1, 8);
    guest_frame();
    ASSERT_EQ(pixel(64, 64), 0x00F800u);
    EXPECT_EQ(bound_replacement_anisotropy(), 8.0f);
    const struct {
        int mode, level, stored_mode, stored_level;
    } cases[] = {{1, 40, 1, 16}, {0, 0, 0, 1}, {5, 4, 1, 4}, {0, -3, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        gl_renderer_set_texture_lod(c.mode, c.level);
        EXPECT_EQ(gl_renderer_texture_lod(), c.stored_mode);
        EXPECT_EQ(gl_renderer_anisotropy(), c.stored_level);
        quad();
        EXPECT_EQ(pixel(64, 64), 0x00F800u);
        EXPECT_EQ(bound_replacement_anisotropy(), float(c.stored_level));
    }
    gl_renderer_set_texture_lod(0, 1);
    gpu_hd_textures_shutdown();
    fs::remove_all(dir);
}

TEST_F(GlHdTextures, AnIndexReplacementIsSampledOverThePixelsFootprint) {
    const fs::path dir = fs::temp_directory_path() / ("psxv-gl-hd-idx-" + std::to_string(::getpid()));
    char name[32];
    std::snprintf(name, sizeof name, "%08X-FFFFFFFF.png", crc_of(guest_texture()));
    for (int phase = 0; phase < 4; phase++) {
        SCOPED_TRACE(phase);
        fs::remove_all(dir);
        fs::create_directories(dir / "game-texture-replacements");
        std::ofstream(dir / "Hashes.ini") << "";
        std::vector<uint8_t> rgba(256 * 256 * 4, 0);
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                if (x % 4 == phase) continue;
                uint8_t* p = &rgba[(size_t(y) * 256 + x) * 4];
                p[0] = 1, p[3] = 255;  // index 1, opaque
            }
        {
            std::ofstream raw(dir / "index.rgba", std::ios::binary);
            raw.write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
        }
        shell("convert -size 256x256 -depth 8 rgba:'" + (dir / "index.rgba").string() + "' PNG32:'" +
              (dir / "game-texture-replacements" / name).string() + "'");
        char err[512] = {};
        ASSERT_EQ(gpu_hd_textures_configure(dir.c_str(), 1, 0, err, sizeof err), 1) << err;
        guest_frame();
        HdTextureDiag d{};
        gpu_hd_textures_get_diag(&d);
        ASSERT_EQ(d.applied_draws, 1u) << d.diagnostic;
        // Palette entry 1 is (1 << 10) | 30 with the mask bit: red 240, blue 8.
        for (int x : {40, 41, 64, 65, 90}) {
            std::vector<uint32_t> sub(4);
            ASSERT_EQ(gl_renderer_read_scaled(x, 64, 1, 1, sub.data()), 1);
            for (uint32_t v : sub) EXPECT_EQ(v & 0xFFFFFF, 0xF00008u) << x << " " << std::hex << v;
        }
        gpu_hd_textures_shutdown();
    }
    fs::remove_all(dir);
}
