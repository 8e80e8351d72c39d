// Smooth motion's late world triangles in the product: a program whose near
// red triangle is drawn only every other frame, with a small green one over
// its middle in the frames between and a far backdrop under both. In the
// pictures between a red frame and a green one the red triangle is drawn
// late, anchored just before the green triangle that covers it: above the
// backdrop, so its corners show. Drawn with the module's highlight, those
// late triangles come out pure blue in the window's picture.
#include "sm_product_util.h"

using namespace enhance_test;

namespace {

struct SmoothLateProduct : ProductDir {
    Product p;
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("sl.iso", "sm_late.exe", "sl"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1", kw1_scene_manifest());
        const auto line = [&](int port) { return smooth_product_line(dir, "sl.iso", port); };
        p = start_with_debug_server(line, dir / "run.log");
    }
    void TearDown() override {
        if (p.pid > 0) {
            ::kill(-p.pid, SIGTERM);
            p.finish();
        }
        ProductDir::TearDown();  // the scratch folder holds a copy of the program
    }
    std::string scene(const std::string& args) {
        return debug_request(p.port, R"({"cmd":"kw1_scene","args":")" + args + R"("})");
    }
    // Presented pictures with pure-blue pixels, out of `shots` taken one after another.
    int blue_pictures(int shots, long long* most) {
        int with_blue = 0;
        *most = 0;
        for (int i = 0; i < shots && p.running(); ++i) {
            const std::string name = "late" + std::to_string(i) + ".png";
            const std::string reply = debug_request(p.port, R"({"cmd":"present_shot","path":")" + name + R"("})");
            const size_t at = reply.find("\"path\":\"");
            if (at == std::string::npos) continue;
            const fs::path png = reply.substr(at + 8, reply.find('"', at + 8) - at - 8);
            Image im;
            wait_for([&] { return (im = load_png(png)).w > 0 || !p.running(); }, 20);
            long long blue = 0;
            for (int y = 0; y < im.h; ++y)
                for (int x = 0; x < im.w; ++x) {
                    const uint32_t c = im.at(x, y);
                    if ((c >> 16) < 0x30 && ((c >> 8) & 0xFF) < 0x30 && (c & 0xFF) > 0xC0) ++blue;
                }
            if (blue > 0) ++with_blue;
            *most = std::max(*most, blue);
        }
        return with_blue;
    }
};

TEST_F(SmoothLateProduct, AVanishedWorldTriangleIsDrawnBeforeTheTriangleThatCoversIt) {
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    scene("lc1");  // search each anchor a second time without the bounds tables
    std::string pv;
    wait_for([&] {
        if (!p.running()) return true;
        pv = scene("pv");
        return count(pv, "rendered") >= 12;
    });
    ASSERT_GE(count(pv, "rendered"), 12) << pv << "\n" << slurp(dir / "run.log");
    scene("ph");  // from here on the phase counters cover only the pictures below
    scene("hl1");
    long long most = 0;
    const int with_blue = blue_pictures(24, &most);
    const std::string ph = scene("ph"), under = scene("under");
    RecordProperty("ph", ph), RecordProperty("under", under), RecordProperty("blue_pictures", with_blue);
    RecordProperty("largest_blue", std::to_string(most));
    // The red triangle, gone from each green frame, went on the late list;
    // its anchor search looked at the green frame's triangles and agreed
    // with the search that does without the bounds.
    EXPECT_GT(count(ph, "late"), 0) << ph;
    EXPECT_GT(count(ph, "scan"), 0) << ph;
    EXPECT_GT(count(ph, "late_checked"), 0) << ph;
    EXPECT_EQ(count(ph, "late_differ"), 0) << ph;
    EXPECT_GT(count(under, "tris"), 0) << under;
    // Drawn under everything it would be hidden by the backdrop: the blue
    // corners show only because it lands after the backdrop.
    EXPECT_GT(with_blue, 0) << "largest blue area " << most << "\n" << ph << "\n" << under;
    EXPECT_GT(most, 100);
}

// The control: without the late list the vanished triangle is still drawn,
// but by the pass under everything, where the backdrop hides it.
TEST_F(SmoothLateProduct, DrawnUnderEverythingTheVanishedTriangleIsHidden) {
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    std::string pv;
    wait_for([&] {
        if (!p.running()) return true;
        pv = scene("pv");
        return count(pv, "rendered") >= 12;
    });
    ASSERT_GE(count(pv, "rendered"), 12) << pv;
    scene("g0");
    scene("hl1");
    const long long before = count(scene("under"), "tris");
    long long most = 0;
    EXPECT_EQ(blue_pictures(12, &most), 0) << most;
    EXPECT_GT(count(scene("under"), "tris"), before);
}

}  // namespace
