// Automatic UI squash in the product: a title whose game.toml squashes its
// 16:9 picture into 4:3 (native_wide = false) and asks for auto_ui_squash.
// Its program draws a HUD over a GTE-projected world by DMA each frame. The
// GTE squeezes the world about the centre; the HUD boxes are squeezed about
// their own corner of the screen instead, so they keep their shape and
// their place: 40 pixels wide at x 8, 272 and 140 become 30 wide at x 6,
// 284 and 145. Without auto_ui_squash they stay as drawn.
#include "../enhance_product_util.h"

using namespace enhance_test;

namespace {

struct Span {
    int left = -1, right = -1;  // first and last column, in 320-pixel guest units
};

struct WideUiSquash : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("ui.iso", "ws_ui_squash.exe", "ui"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1",
                "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.widescreen\"\n");
    }
    void title(bool auto_ui) {
        write_file(dir / "game.toml",
                   std::string("[game]\nname = \"ui\"\nserial = \"SLUS_000.01\"\n[widescreen]\n"
                               "native_wide = false\nauto_ui_squash = ") +
                       (auto_ui ? "true" : "false") + "\n");
    }
    // Frame 600 of a headless run (the program runs from about frame 400) on `renderer`; empty when the run failed.
    Image capture(const std::string& renderer, const std::string& out, std::string* log) {
        const std::string cmd = "cd " + quote(dir) +
            " && env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy PSX_RENDERER=" + renderer +
            " KW1_WIDESCREEN=16:9 timeout -k 5 200 ./psxvantro --disc ui.iso --headless "
            "--capture-out " +
            out + " --capture-from 600 --capture-to 600 --exit-at-frame 600 > " + out + ".log 2>&1";
        const int st = std::system(cmd.c_str());
        *log = slurp(dir / (out + ".log"));
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return Image{};
        return load_png(dir / out / "frame_000600.png");
    }
    // Where pixels of `rgb` lie along row `guest_y`, scaled back to the guest's 320 columns.
    static Span span(const Image& im, int guest_y, uint32_t rgb) {
        Span s;
        const int y = guest_y * im.h / 240;
        for (int x = 0; x < im.w; ++x) {
            const uint32_t c = im.at(x, y);
            // Renderers differ in the lowest bits of a 15-bit colour.
            const bool match = ((c >> 16 & 0xFF) >= 0xC0) == ((rgb >> 16 & 0xFF) >= 0xC0) &&
                ((c >> 8 & 0xFF) >= 0xC0) == ((rgb >> 8 & 0xFF) >= 0xC0) &&
                ((c & 0xFF) >= 0xC0) == ((rgb & 0xFF) >= 0xC0) && c != 0 && rgb != 0;
            if (!match) continue;
            const int gx = int((x + 0.5) * 320 / im.w);
            if (s.left < 0) s.left = gx;
            s.right = gx;
        }
        return s;
    }
};

struct Box {
    const char* name;
    int guest_y;
    uint32_t rgb;
    int left, right;  // expected, inclusive
};

void expect_boxes(const Image& im, const std::vector<Box>& boxes, const std::string& log) {
    for (const Box& b : boxes) {
        const Span s = WideUiSquash::span(im, b.guest_y, b.rgb);
        EXPECT_NEAR(s.left, b.left, 1) << b.name << "\n" << log;
        EXPECT_NEAR(s.right, b.right, 1) << b.name;
    }
}

TEST_F(WideUiSquash, HudBoxesKeepTheirShapeAtTheirCornersOnBothRenderers) {
    title(true);
    const std::vector<Box> squeezed = {{"top left", 16, 0xFF0000, 6, 35},
                                       {"top right", 16, 0x00FF00, 284, 313},
                                       {"bottom centre", 224, 0xFFFFFF, 145, 174}};
    for (const char* renderer : {"software", "opengl"}) {
        std::string log;
        const Image im = capture(renderer, std::string("cap_") + renderer, &log);
        ASSERT_GT(im.w, 0) << renderer << "\n" << log;
        EXPECT_NE(log.find("squashed into 4:3"), std::string::npos) << log;
        expect_boxes(im, squeezed, std::string(renderer) + "\n" + log);
        // The world, squeezed about the centre by the GTE: its corners at x 70 and 250
        // (not 40 and 280), so row 100 runs from 94 to 226.
        const Span world = span(im, 100, 0x204080);
        EXPECT_NEAR(world.left, 94, 2) << renderer;
        EXPECT_NEAR(world.right, 226, 2) << renderer;
    }
}

TEST_F(WideUiSquash, WithoutTheSettingTheHudIsDrawnAsTheGameDrewIt) {
    title(false);
    std::string log;
    const Image im = capture("software", "cap_plain", &log);
    ASSERT_GT(im.w, 0) << log;
    expect_boxes(im,
                 {{"top left", 16, 0xFF0000, 8, 47},
                  {"top right", 16, 0x00FF00, 272, 311},
                  {"bottom centre", 224, 0xFFFFFF, 140, 179}},
                 log);
}

// The debug server shows the prepass: three items of the front slot, in
// three groups anchored at the left edge, the right edge and the centre.
TEST_F(WideUiSquash, ThePrepassGroupsTheFrontSlotAroundThreeAnchors) {
    title(true);
    Product p = start_with_debug_server(
        [&](int port) {
            return "cd " + quote(dir) +
                " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
                "PSX_RENDERER=software KW1_WIDESCREEN=16:9 timeout -k 5 200 ./psxvantro --disc ui.iso --headless "
                "--debug-port " +
                std::to_string(port) + " > run.log 2>&1";
        },
        dir / "run.log");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    const std::string groups = poll_until(p, R"({"cmd":"ws_ui_groups"})", "n", 3);
    ::kill(-p.pid, SIGTERM);
    p.finish();
    RecordProperty("groups", groups);
    EXPECT_EQ(count(groups, "active"), 1) << groups;
    EXPECT_EQ(count(groups, "squash"), 1) << groups;
    EXPECT_EQ(count(groups, "n"), 3) << groups;
    for (const char* anchor : {"\"anchor\":0,", "\"anchor\":320,", "\"anchor\":160,"})
        EXPECT_NE(groups.find(anchor), std::string::npos) << anchor << "\n" << groups;
}

}  // namespace
