// The widescreen pictures of the debug server on a real run: the demo disc at
// 16:9 with the title's widescreen module draws into the renderer's wide
// surface; wide_full writes that whole surface, the displayed lines of it
// being the plain screenshot with the margins around it, and the wide shot,
// the screenshot, the wide band and the capture mark write those lines.
#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

// One 15-bit colour step apart at most: the wide surface dithers from its own
// columns, and the renderers widen 5-bit channels in their own ways.
bool same_colour(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 9) return false;
    return true;
}

struct WideShotsProduct : ProductDir, ::testing::WithParamInterface<const char*> {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("demo.iso", "demo.exe", "demo"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1",
                "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.widescreen\"\n");
    }
    // A headless run held on a frame of the demo's triangles; the requests' replies in order.
    std::vector<std::string> ask_held(const std::string& env, const std::vector<std::string>& lines, std::string* log) {
        Product p = start_with_debug_server(
            [&](int port) {
                return "cd " + quote(dir) + " && exec env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_RENDERER=" + GetParam() +
                    " " + env + " PSX_X_DEBUG_PAUSE=1 PSX_DIAG_DIR=" + quote(dir) +
                    " timeout -k 5 200 ./psxvantro --disc demo.iso --headless --no-launcher "
                    "--debug-port " +
                    std::to_string(port) + " > run.log 2>&1";
            },
            dir / "run.log");
        std::vector<std::string> replies;
        if (p.port > 0) {
            // The demo draws its triangles from about frame 390.
            hold_at(p, 420);
            for (const std::string& l : lines) replies.push_back(debug_request(p.port, l));
            debug_request(p.port, R"({"cmd":"quit"})");
            p.finish();
        }
        *log = slurp(dir / "run.log");
        return replies;
    }
};

// The lines of a picture that differ from the same lines of another, from row y0 on.
int rows_differing(const Image& band, const Image& whole, int y0) {
    if (band.w != whole.w || y0 + band.h > whole.h) return -1;
    int n = 0;
    for (int y = 0; y < band.h; ++y)
        for (int x = 0; x < band.w; ++x) n += band.at(x, y) != whole.at(x, y + y0);
    return n;
}

TEST_P(WideShotsProduct, EveryWidePictureIsTheSurfaceAroundTheDisplayedPicture) {
    std::string log;
    const auto r =
        ask_held("KW1_WIDESCREEN=16:9",
                 {R"({"cmd":"gpu_state"})", R"({"cmd":"screenshot_file","path":"plain.png"})",
                  R"({"cmd":"wide_full","path":"wide.png"})", R"({"cmd":"wide_full","path":"alpha.png","alpha":1})",
                  R"({"cmd":"wide_full","path":"none.png","base_x":700})", R"({"cmd":"wide_shot","path":"shot.png"})",
                  R"({"cmd":"screenshot","path":"fwd.png"})", R"({"cmd":"screenshot_wide_hires","path":"band.png"})",
                  R"({"cmd":"capture_mark","op":"mark"})", R"({"cmd":"capture_mark","op":"release"})"},
                 &log);
    ASSERT_EQ(r.size(), 10u) << log;
    ASSERT_NE(log.find("[widescreen] 16:9, native wide"), std::string::npos) << log;
    ASSERT_NE(r[2].find("\"ok\":true"), std::string::npos) << r[2] << "\n" << log;
    // The surface: 53 columns more on each side of the 320, as tall as VRAM.
    EXPECT_EQ(count(r[2], "width"), 426) << r[2];
    EXPECT_EQ(count(r[2], "height"), 512) << r[2];
    const Image plain = load_png(dir / "plain.png"), wide = load_png(dir / "wide.png"),
                alpha = load_png(dir / "alpha.png");
    ASSERT_EQ(plain.w, 320) << r[1];
    ASSERT_EQ(wide.w, 426);
    ASSERT_EQ(wide.h, 512);
    const int x0 = int(count(r[0], "display_x")), y0 = int(count(r[0], "display_y"));
    ASSERT_EQ(x0, 0) << r[0];  // the surface of the buffer at x 0 is the one asked for
    int differ = 0, drawn = 0;
    for (int y = 0; y < plain.h; ++y)
        for (int x = 0; x < plain.w; ++x) {
            differ += !same_colour(wide.at(x + 53, y + y0), plain.at(x, y));
            drawn += plain.at(x, y) != plain.at(0, 0);
        }
    EXPECT_EQ(differ, 0) << "display at y " << y0;
    EXPECT_GT(drawn, plain.w * plain.h / 10);
    // The alpha picture is grey: one value in all three channels.
    ASSERT_EQ(alpha.w, 426) << r[3];
    int coloured = 0;
    for (int y = 0; y < alpha.h; ++y)
        for (int x = 0; x < alpha.w; ++x) {
            const uint32_t c = alpha.at(x, y);
            coloured += (c >> 16 & 0xFF) != (c & 0xFF) || (c >> 8 & 0xFF) != (c & 0xFF);
        }
    EXPECT_EQ(coloured, 0);
    // No surface holds a buffer at x 700: an error, and no file.
    EXPECT_NE(r[4].find("\"error\":\"no wide surface (SW backend? native-wide engaged?)\""), std::string::npos) << r[4];
    EXPECT_FALSE(fs::exists(dir / "none.png"));

    // The displayed lines with their margins: the wide shot, the screenshot
    // that forwards to it, the band of the surface and the capture mark's picture.
    for (size_t i : {5u, 6u, 7u}) {
        EXPECT_EQ(count(r[i], "width"), 426) << r[i];
        EXPECT_EQ(count(r[i], "height"), 240) << r[i];
    }
    EXPECT_EQ(count(r[7], "scale"), 1) << r[7];
    EXPECT_EQ(rows_differing(load_png(dir / "shot.png"), wide, y0), 0);
    EXPECT_EQ(rows_differing(load_png(dir / "fwd.png"), wide, y0), 0);
    EXPECT_EQ(rows_differing(load_png(dir / "band.png"), wide, y0), 0);
    EXPECT_EQ(count(r[8], "wide_ok"), 1) << r[8];
    const long long mark = count(r[8], "mark_frame");
    EXPECT_EQ(rows_differing(load_png(dir / ("capture_mark_" + std::to_string(mark) + "_wide.png")), wide, y0), 0)
        << r[8];
}

TEST_P(WideShotsProduct, WithoutNativeWideThePicturesArePlainOrRefused) {
    std::string log;
    const auto r = ask_held("KW1_WIDESCREEN=4:3",
                            {R"({"cmd":"wide_full","path":"wide.png"})", R"({"cmd":"wide_shot","path":"shot.png"})",
                             R"({"cmd":"screenshot_wide_hires","path":"band.png"})",
                             R"({"cmd":"screenshot","path":"fwd.png"})", R"({"cmd":"capture_mark","op":"mark"})"},
                            &log);
    ASSERT_EQ(r.size(), 5u) << log;
    EXPECT_NE(r[0].find("\"error\":\"no wide surface (SW backend? native-wide engaged?)\""), std::string::npos) << r[0];
    EXPECT_NE(r[1].find("\"error\":\"native-wide not engaged (extra=0; need a wide game frame)\""), std::string::npos)
        << r[1];
    EXPECT_NE(r[2].find("\"error\":\"no wide surface (native-wide not engaged?)\""), std::string::npos) << r[2];
    for (const char* name : {"wide.png", "shot.png", "band.png"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
    EXPECT_EQ(count(r[3], "width"), 320) << r[3];
    EXPECT_EQ(load_png(dir / "fwd.png").w, 320);
    EXPECT_EQ(count(r[4], "wide_ok"), 0) << r[4];
    EXPECT_NE(r[4].find("\"wide_path\":\"\""), std::string::npos) << r[4];
}

INSTANTIATE_TEST_SUITE_P(Renderers, WideShotsProduct, ::testing::Values("software", "opengl"));

}  // namespace
