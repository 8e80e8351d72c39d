// The GL present paths, checked through what reaches the window: a
// four-quadrant test card fitted into a 1280x720 window (bars, point
// sampling, side fill), the skip rule for unchanged pictures, the dirty
// grid, the hold picture after a resize, short movie frames, shot bursts,
// and the present and render threads giving the same picture.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/present_thread.h"
#include "gpu/render_ring.h"
#include "host/menu/osd.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_internal.h"
#include "present/opengl/gl_present_movie.h"
#include "present/opengl/gl_present_post.h"
#include "present/frame/present.h"
#include "psx_gpu.h"

#include "../../xvfb_test_util.h"
#include "gl_present_fixture.h"

namespace fs = std::filesystem;
using namespace gl_present_test;

namespace {

TEST_F(GlPresent, TestCardFitsWithBlackBarsAndEqualsThePointScaledCard) {
    upload_card(0, 0);
    const Image im = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); });
    ASSERT_EQ(im.w, 1280);
    ASSERT_EQ(im.h, 720);
    for (int y = 0; y < 720; y += 7)
        for (int x : {0, 80, 159, 1120, 1200, 1279}) ASSERT_TRUE(near(im.at(x, y), 0, 0, 0)) << x << "," << y;
    for (int y = 0; y < 720; y += 7) {
        EXPECT_FALSE(near(im.at(160, y), 0, 0, 0)) << y;
        EXPECT_FALSE(near(im.at(1119, y), 0, 0, 0)) << y;
    }
    // ImageMagick's point scaling of the same card, against the picture area.
    const fs::path card = dir_ / "card.png", want = dir_ / "want.png", got = dir_ / "got.png";
    ASSERT_EQ(sh("convert -size 160x120 xc:'#f00' xc:'#0f0' +append \\( -size 160x120 xc:'#00f' xc:'#fff' "
                 "+append \\) -append '" +
                 card.string() + "'"),
              0);
    ASSERT_EQ(sh("convert '" + card.string() + "' -filter point -resize 960x720! '" + want.string() + "'"), 0);
    ASSERT_EQ(sh("convert '" + (dir_ / "shot.png").string() + "' -crop 960x720+160+0 +repage '" + got.string() + "'"),
              0);
    FILE* f = popen(("compare -metric AE '" + want.string() + "' '" + got.string() + "' null: 2>&1").c_str(), "r");
    ASSERT_NE(f, nullptr);
    double differing = -1;
    ASSERT_EQ(std::fscanf(f, "%lf", &differing), 1);
    pclose(f);
    // Within a pixel of the quadrant edges: at most one column and one row of them.
    EXPECT_LE(differing, 720 + 960);
}

// A mod's fixed aspect reaches the presenter's display-aspect fit: 16:9
// fills the 16:9 window, 4:3 brings the bars back, and a refused aspect
// leaves the picture as it was. So does an adaptive aspect that follows
// the window.
TEST_F(GlPresent, AModsDisplayAspectReshapesThePicture) {
    upload_card(0, 0);
    const struct {
        uint32_t num, den;
        int accepted;
        bool bars;
    } cases[] = {{16, 9, 1, false}, {3, 4, 0, false}, {4, 3, 1, true}, {100, 9, 0, true}};
    int n = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(psx_mod_set_fixed_display_aspect(c.num, c.den), c.accepted) << c.num << ":" << c.den;
        const std::string name = "aspect" + std::to_string(n++) + ".png";
        const Image im = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); }, name.c_str());
        ASSERT_EQ(im.w, 1280);
        // The window's corners: black bars, or the card's four quadrants.
        const std::string what = std::to_string(c.num) + ":" + std::to_string(c.den);
        EXPECT_TRUE(c.bars ? near(im.at(2, 100), 0, 0, 0) : near(im.at(2, 100), 255, 0, 0)) << what;
        EXPECT_TRUE(c.bars ? near(im.at(1277, 100), 0, 0, 0) : near(im.at(1277, 100), 0, 255, 0)) << what;
        EXPECT_TRUE(c.bars ? near(im.at(2, 600), 0, 0, 0) : near(im.at(2, 600), 0, 0, 255)) << what;
        EXPECT_TRUE(c.bars ? near(im.at(1277, 600), 0, 0, 0) : near(im.at(1277, 600), 255, 255, 255)) << what;
        EXPECT_TRUE(near(im.at(700, 100), 0, 255, 0)) << what;
    }
    // The adaptive aspect follows the 16:9 window, and the picture with it.
    SDL_Window* const before = sdl_window;
    sdl_window = gl::ctx_state.win;
    ASSERT_EQ(psx_mod_set_adaptive_display_aspect(0, 0), 1);
    display_aspect_frame_update();
    EXPECT_EQ(g_video_aspect_num * 9, g_video_aspect_den * 16);
    const Image wide = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); }, "adaptive.png");
    ASSERT_EQ(wide.w, 1280);
    EXPECT_TRUE(near(wide.at(2, 100), 255, 0, 0));
    EXPECT_TRUE(near(wide.at(1277, 600), 255, 255, 255));
    sdl_window = before;
    EXPECT_EQ(psx_mod_set_fixed_display_aspect(4, 3), 1);
}

TEST_F(GlPresent, MirrorSideFillShowsTheEdgeAtHalfBrightness) {
    upload_card(0, 0);
    EXPECT_EQ(gl_renderer_set_side_fill(1), 0);
    EXPECT_EQ(gl_renderer_set_side_fill(7), 1);  // out of range: off
    gl_renderer_set_side_fill(1);
    const Image im = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); });
    ASSERT_EQ(im.w, 1280);
    // Each bar is the picture's outer sixth mirrored, at half brightness.
    const struct {
        int x, y, r, g, b;
    } cases[] = {{0, 100, 128, 0, 0},    {159, 100, 128, 0, 0},      {10, 600, 0, 0, 128},
                 {1120, 100, 0, 128, 0}, {1279, 600, 128, 128, 128}, {1200, 600, 128, 128, 128}};
    for (const auto& c : cases) EXPECT_TRUE(near(im.at(c.x, c.y), c.r, c.g, c.b)) << c.x << "," << c.y;
    // Mirrored: the columns beside the picture's edge equal the edge columns.
    for (int d = 0; d < 40; d += 3)
        for (int ch = 0; ch < 3; ch++) EXPECT_NEAR(im.at(159 - d, 300)[ch], im.at(160 + d, 300)[ch] / 2, 1) << d;
}

TEST_F(GlPresent, AnUnchangedPictureSkipsItsPresentUntilSomethingChanges) {
    upload_card(0, 0);
    // After an invalidation eight presents are drawn whatever happens.
    for (int i = 0; i < 8; i++) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const uint64_t s0 = skipped();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(skipped(), s0 + 1);
    gl_renderer_present_vram(0, 0, 320, 200, 0, 1);  // another rectangle
    EXPECT_EQ(skipped(), s0 + 1);
    gl_renderer_present_vram(0, 0, 320, 200, 0, 1);
    EXPECT_EQ(skipped(), s0 + 2);
    gr_fill_rect(300, 190, 4, 4, 0x1234);  // a draw under the picture
    gl_renderer_present_vram(0, 0, 320, 200, 0, 1);
    EXPECT_EQ(skipped(), s0 + 2);
    gr_fill_rect(600, 300, 4, 4, 0x1234);  // elsewhere
    gl_renderer_present_vram(0, 0, 320, 200, 0, 1);
    EXPECT_EQ(skipped(), s0 + 3);
    resize(800, 600);  // the picture is needed at the new size
    gl_renderer_present_vram(0, 0, 320, 200, 0, 1);
    EXPECT_EQ(skipped(), s0 + 3);
    resize(1280, 720);
    gl_renderer_present_vram(0, 0, 320, 200, 0, 1);
    gl_renderer_present_vram(0, 0, 320, 200, 0, 1);
    EXPECT_EQ(skipped(), s0 + 4);
    // A gamma change draws the next two, then skipping resumes; the same gamma again changes nothing.
    gl_renderer_set_post_gamma(1.5f);
    gl_renderer_present_vram(0, 0, 320, 200, 0, 1);
    gl_renderer_present_vram(0, 0, 320, 200, 0, 1);
    EXPECT_EQ(skipped(), s0 + 4);
    gl_renderer_set_post_gamma(1.5f);
    gl_renderer_present_vram(0, 0, 320, 200, 0, 1);
    EXPECT_EQ(skipped(), s0 + 5);
    gl_renderer_set_post_gamma(1.004f);
    EXPECT_EQ(gl_renderer_get_post_gamma(), 1.0f);
    gl_renderer_set_post_gamma(10.0f);
    EXPECT_EQ(gl_renderer_get_post_gamma(), 3.0f);
    gl_renderer_set_post_gamma(1.0f);
}

TEST_F(GlPresent, DirtyGridMarksClipsAndClears) {
    present_dirty_rect(0, 0, 1023, 511, 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 1024, 512), 0);
    present_dirty_rect(1020, 0, 2000, 600, 1);  // clipped: column block 63 in every band
    for (int band = 0; band < 32; band++) EXPECT_EQ(gl_renderer_present_rect_dirty(1008, band * 16, 16, 16), 1);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 1008, 512), 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(1008, 0, 0, 16), 0);  // empty
    present_dirty_rect(1008, 0, 1023, 255, 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(1008, 0, 16, 256), 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(1008, 256, 16, 256), 1);
}

TEST_F(GlPresent, HoldRepeatsTheLastPictureLetterboxedAfterAResize) {
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);  // nothing drawn since the invalidation
    upload_card(0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    resize(640, 640);
    int r = -1;
    const Image im = shot_of([&] { r = gl_renderer_present_hold_last(); });
    EXPECT_EQ(r, 1);
    ASSERT_EQ(im.w, 640);
    ASSERT_EQ(im.h, 640);
    // 1280x720 held into 640x640: 360 rows high from row 140.
    EXPECT_TRUE(near(im.at(320, 139), 0, 0, 0));
    EXPECT_TRUE(near(im.at(320, 500), 0, 0, 0));
    EXPECT_TRUE(near(im.at(200, 160), 255, 0, 0));
    EXPECT_TRUE(near(im.at(400, 480), 255, 255, 255));
    EXPECT_TRUE(near(im.at(60, 300), 0, 0, 0));  // the held bars stay bars
}

TEST_F(GlPresent, ShortMovieFramesKeepTheProportionOfA240LineScreen) {
    resize(960, 720);
    std::vector<uint32_t> px(320 * 176, 0xFF808080u);
    const Image im = shot_of([&] { gl_renderer_present(px.data(), 320, 176, 0, 1, 0); });
    ASSERT_EQ(im.h, 720);
    // 720 * 176 / 240 = 528 rows, centred: rows 96..623.
    EXPECT_TRUE(near(im.at(480, 95), 0, 0, 0));
    EXPECT_TRUE(near(im.at(480, 96), 128, 128, 128));
    EXPECT_TRUE(near(im.at(480, 623), 128, 128, 128));
    EXPECT_TRUE(near(im.at(480, 624), 0, 0, 0));
}

// Movie presents are timed on the GPU only while the debug query measures;
// its override takes the place of the filter setting until it is removed.
TEST_F(GlPresent, MoviePresentsAreTimedWhileMeasuringAndTheOverrideRules) {
    gl_renderer_set_fmv_filter(1);
    gl_renderer_note_present_depth24(1);
    std::vector<uint32_t> px(320 * 240, 0xFF204080u);
    GlFmvFilterDebug d{};
    EXPECT_EQ(gl_renderer_fmv_filter_debug(4, 1, &d), 4);
    EXPECT_EQ(d.present_gpu_samples, 0u);
    for (int i = 0; i < 3; i++) gl_renderer_present(px.data(), 320, 240, 1, 1, 0);
    gl_renderer_note_present_depth24(0);
    gl_renderer_present(px.data(), 320, 240, 1, 1, 0);  // not a 24-bit display: not timed
    p_glFinish();
    EXPECT_EQ(gl_renderer_fmv_filter_debug(-2, -1, &d), 4);
    EXPECT_EQ(d.present_gpu_samples, 3u);
    EXPECT_GT(d.present_gpu_ns, 0u);
    EXPECT_GE(d.frames, 1u);                 // reconstructed under the override
    EXPECT_EQ(gl_renderer_fmv_filter(), 1);  // the setting itself is untouched
    EXPECT_EQ(gl_renderer_fmv_filter_debug(-1, 0, &d), 1);
    EXPECT_EQ(d.present_gpu_samples, 0u);
}

TEST_F(GlPresent, AStill24BitMovieFrameIsReconstructedOnce) {
    gl_renderer_set_fmv_filter(4);
    gl_renderer_set_fmv_filter(7);  // ignored
    EXPECT_EQ(gl_renderer_fmv_filter(), 4);
    gl_renderer_note_present_depth24(1);
    std::vector<uint32_t> px(320 * 240);
    for (size_t i = 0; i < px.size(); i++) px[i] = 0xFF000000u | uint32_t(((i % 320) * 255 / 319) << 16) | 0x4080;
    uint64_t u0 = 0, h0 = 0, u = 0, h = 0;
    gl_renderer_fmv_reconstruct_counts(&u0, &h0);
    const Image first = shot_of([&] { gl_renderer_present(px.data(), 320, 240, 1, 1, 0); }, "m1.png");
    const Image again = shot_of([&] { gl_renderer_present(px.data(), 320, 240, 1, 1, 0); }, "m2.png");
    gl_renderer_fmv_reconstruct_counts(&u, &h);
    EXPECT_EQ(u, u0 + 1);
    EXPECT_EQ(h, h0 + 1);
    EXPECT_EQ(first.rgb, again.rgb);
    ASSERT_EQ(first.w, 1280);
    // Flat channels stay flat, the gradient stays a gradient.
    EXPECT_NEAR(first.at(640, 360)[1], 0x40, 4);
    EXPECT_NEAR(first.at(640, 360)[2], 0x80, 4);
    EXPECT_NEAR(first.at(640, 360)[0], 128, 6);
    px[5000] ^= 0xFF;  // one pixel changed: a new reconstruction
    gl_renderer_present(px.data(), 320, 240, 1, 1, 0);
    gl_renderer_fmv_reconstruct_counts(&u, &h);
    EXPECT_EQ(u, u0 + 2);
    // Bilinear off: sampled nearest, no reconstruction.
    gl_renderer_present(px.data(), 320, 240, 0, 1, 0);
    gl_renderer_present(px.data(), 320, 240, 1, 1, 0);
    gl_renderer_fmv_reconstruct_counts(&u, &h);
    EXPECT_EQ(u, u0 + 3);  // the cache was dropped by the present that did not use it
    gl_renderer_note_present_depth24(0);
    gl_renderer_set_fmv_filter(1);
}

TEST_F(GlPresent, ABurstWritesOneValidPngPerSwapAndAResizeEndsItAsAFailure) {
    setenv("PSX_PRESENT_SHOT_BURST", "5", 1);
    glp::shots_reread_env();
    upload_card(0, 0);
    const fs::path base = dir_ / "burst";
    uint32_t seq = present_shot_seq();
    ASSERT_EQ(present_shot_request(base.c_str()), 1);
    for (int i = 0; i < 5; i++) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    for (int i = 0; i < 5; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "burst_%02d_r_f0.png", i);
        ASSERT_TRUE(fs::exists(dir_ / name)) << name;
        if (std::system("command -v pngcheck >/dev/null") == 0) {
            EXPECT_EQ(sh("pngcheck -q '" + (dir_ / name).string() + "' >/dev/null"), 0) << name;
        }
    }
    // Resized halfway: the frames so far are written, and the burst failed.
    seq = present_shot_seq();
    ASSERT_EQ(present_shot_request((dir_ / "cut").c_str()), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    resize(800, 600);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 0);
    EXPECT_TRUE(fs::exists(dir_ / "cut_01_r_f0.png"));
    EXPECT_FALSE(fs::exists(dir_ / "cut_02_r_f0.png"));
    unsetenv("PSX_PRESENT_SHOT_BURST");
    glp::shots_reread_env();
}

TEST_F(GlPresent, BloomFxaaAndSmaaCompileAndChangeThePicture) {
    upload_card(0, 0);
    gr_draw_flat_triangle(20, 20, 300, 60, 60, 220, 0x3DEF);  // aliased slopes for the anti-aliasing
    // Something that glows for bloom: an additive rectangle, drawn while
    // bloom is on so the renderer marks it.
    gl_renderer_set_bloom(1.0f);
    gr_draw_flat_rect(200, 150, 80, 60, 0x0000);
    gr_set_semi_transparency(1, 1);
    gr_draw_flat_rect(200, 150, 80, 60, 0x5EF7);
    gr_set_semi_transparency(0, 0);
    gl_renderer_set_bloom(0.0f);
    gl_renderer_sync_cpu();
    const Image plain = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); }, "plain.png");
    ASSERT_EQ(plain.w, 1280);
    const struct {
        const char* name;
        float bloom;
        int aa;
    } cases[] = {{"bloom", 1.0f, 0}, {"fxaa", 0.0f, 1},       {"fxaa_hq", 0.0f, 2},
                 {"smaa", 0.0f, 3},  {"bloom_smaa", 1.0f, 3}, {"bloom_fxaa", 1.5f, 1}};
    for (const auto& c : cases) {
        gl_renderer_set_bloom(c.bloom);
        gl_renderer_set_post_aa(c.aa);
        gl_renderer_invalidate_present();
        ::testing::internal::CaptureStdout();
        const Image im =
            shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); }, (std::string(c.name) + ".png").c_str());
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("did not compile"), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(out.find("not loaded"), std::string::npos) << c.name << ": " << out;
        ASSERT_EQ(im.w, 1280);
        EXPECT_NE(im.rgb, plain.rgb) << c.name;
        // Effects stay inside the picture: the bars are untouched.
        EXPECT_TRUE(near(im.at(20, 300), 0, 0, 0)) << c.name;
    }
    EXPECT_GT(glp::post_runs(0), 0u);
    EXPECT_GT(glp::post_runs(1), 0u);
    gl_renderer_set_bloom(0);
    gl_renderer_set_post_aa(0);
    // A CPU-pixel present never runs the chain.
    gl_renderer_set_bloom(1.0f);
    const uint64_t runs = glp::post_runs(0);
    std::vector<uint32_t> px(320 * 240, 0xFFFFFFFFu);
    gl_renderer_present(px.data(), 320, 240, 0, 1, 0);
    EXPECT_EQ(glp::post_runs(0), runs);
    gl_renderer_set_bloom(0);
}

uint64_t vram_hash() {
    std::vector<uint16_t> v(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, v.data());
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint16_t w : v) h = (h ^ w) * 0x100000001b3ull;
    return h;
}

TEST_F(GlPresent, StepsOfTheInternalScaleKeepVramAndThePicture) {
    upload_card(0, 0);
    gr_draw_flat_triangle(20, 20, 300, 60, 60, 220, 0x3DEF);
    gr_draw_textured_rect(400, 0, 64, 64, 0, 0, 0, 0, 0x108);
    int level = 1;
    ASSERT_EQ(gl_renderer_set_internal_scale_live(4), 4);  // the ceiling
    for (int next : {2, 3, 1, 4}) {
        const uint64_t before = vram_hash();
        ASSERT_EQ(gl_renderer_step_internal_scale_now(next), 1) << level << "->" << next;
        EXPECT_EQ(gl_renderer_scale(), next);
        EXPECT_EQ(vram_hash(), before) << level << "->" << next;
        // Drawing goes on at the new scale, and the picture is presented from it.
        gr_fill_rect(512 + next * 16, 300, 16, 16, uint16_t(0x1000 + next));
        std::vector<uint16_t> px(16 * 16);
        gr_vram_transfer_out(512 + next * 16, 300, 16, 16, px.data());
        for (uint16_t w : px) ASSERT_EQ(w, 0x1000 + next);
        const Image im = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); },
                                 ("scale" + std::to_string(next) + ".png").c_str());
        ASSERT_EQ(im.w, 1280);
        EXPECT_TRUE(near(im.at(200, 690), 0, 0, 255)) << next;  // the blue quadrant
        EXPECT_TRUE(near(im.at(80, 300), 0, 0, 0)) << next;
        level = next;
    }
    const uint64_t before = vram_hash();
    ASSERT_EQ(gl_renderer_set_internal_scale_live(1), 1);
    EXPECT_EQ(vram_hash(), before);
}

// What the present program does to the picture, each switch on its own:
// the area resolve of a surface with many texels per window pixel, gamma
// and scanlines.
TEST_F(GlPresent, ThePresentProgramResolvesAreasAppliesGammaAndDrawsScanlines) {
    const auto upload = [](uint16_t (*colour)(int, int)) {
        std::vector<uint16_t> px(320 * 240);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) px[size_t(y) * 320 + x] = colour(x, y);
        gr_vram_upload_begin(0, 0, 320, 240);
        gr_vram_upload_commit(0, 0, 320, 240, px.data());
    };
    const auto column = [](const Image& im, int x) {
        std::vector<int> v;
        for (int y = 0; y < im.h; y++) v.push_back(im.at(x, y)[0]);
        return v;
    };
    // One white column in four at scale 4 in an 80x60 window: each window
    // pixel covers four guest columns (16 texels), so it shows a quarter of
    // white. A single lookup at the pixel's centre would find black.
    ASSERT_EQ(gl_renderer_set_internal_scale_live(4), 4);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
    upload([](int x, int) -> uint16_t { return x % 4 == 0 ? 0x7FFF : 0x0000; });
    resize(80, 60);
    Image im = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); }, "area.png");
    ASSERT_EQ(im.w, 80);
    for (int x = 2; x < 78; x += 5) EXPECT_NEAR(im.at(x, 30)[0], 64, 4) << x;
    ASSERT_EQ(gl_renderer_set_internal_scale_live(1), 1);
    resize(960, 720);
    // Gamma 2 on grey 15 (120 of 248 in the surface): (120/248)^(1/2) of 255.
    upload([](int, int) -> uint16_t { return 0x3DEF; });
    gl_renderer_set_post_gamma(2.0f);
    im = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); }, "gamma.png");
    gl_renderer_set_post_gamma(1.0f);
    ASSERT_EQ(im.w, 960);
    EXPECT_TRUE(near(im.at(480, 360), 177, 177, 177));
    // Scanlines at three window rows per line: near white at a line's
    // middle, darker toward its edges; off, every row is white.
    upload([](int, int) -> uint16_t { return 0x7FFF; });
    gl_renderer_set_scanlines(1, 1.0f);
    gl_renderer_invalidate_present();
    im = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); }, "scanlines.png");
    gl_renderer_set_scanlines(0, 0.5f);
    ASSERT_EQ(im.w, 960);
    const std::vector<int> lines = column(im, 480);
    for (int y = 30; y + 6 < 690; y += 6) {
        const auto [lo, hi] = std::minmax_element(lines.begin() + y, lines.begin() + y + 6);
        EXPECT_GE(*hi, 215) << y;
        EXPECT_LE(*lo, 180) << y;
    }
    gl_renderer_invalidate_present();
    im = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); }, "plain.png");
    for (int v : column(im, 480)) ASSERT_GE(v, 254);
}

// The surface holds a 5-bit channel k as 8k/255 with accurate blending and
// as k/31 without it; either way the window shows round(255k/31). A ramp of
// all 32 levels, ten native columns each, point scaled three times.
TEST_F(GlPresent, BothBlendingBasesPresentTheSameFullRangeBytes) {
    struct Restore {
        ~Restore() { gl_renderer_set_accurate_blending(1); }
    } restore;
    const auto level = [](int k) { return int(std::lround(255.0 * k / 31.0)); };
    std::vector<uint16_t> ramp(320 * 240);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            const int k = x / 10;
            ramp[size_t(y) * 320 + x] = uint16_t(k | (31 - k) << 5 | ((k * 7) & 31) << 10);
        }
    std::vector<std::vector<uint8_t>> shown;
    for (const int accurate : {1, 0}) {
        SCOPED_TRACE(accurate ? "accurate blending" : "full-range surface");
        ASSERT_EQ(gl_renderer_set_accurate_blending(accurate), accurate);
        gr_vram_upload_begin(0, 0, 320, 240);
        gr_vram_upload_commit(0, 0, 320, 240, ramp.data());
        gl_renderer_invalidate_present();
        const Image im =
            shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); }, accurate ? "accurate.png" : "full.png");
        ASSERT_EQ(im.w, 1280);
        std::vector<uint8_t> bytes;
        for (int k = 0; k < 32; k++) {
            const uint8_t* px = im.at(160 + 30 * k + 15, 360);
            EXPECT_EQ(int(px[0]), level(k)) << "red " << k;
            EXPECT_EQ(int(px[1]), level(31 - k)) << "green " << 31 - k;
            EXPECT_EQ(int(px[2]), level((k * 7) & 31)) << "blue " << ((k * 7) & 31);
            bytes.insert(bytes.end(), px, px + 3);
        }
        shown.push_back(bytes);
    }
    EXPECT_EQ(shown[0], shown[1]);
}

TEST_F(GlPresent, TheRenderThreadReplaysTheRecordedPresent) {
    upload_card(0, 0);
    const Image direct = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); }, "direct.png");
    ASSERT_EQ(direct.w, 1280);
    ASSERT_EQ(gr_render_thread_start(), 1);
    gl_renderer_invalidate_present();
    RenderRingStats before{};
    rt_get_stats(&before);
    const Image replayed = shot_of(
        [] {
            gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
            gr_render_thread_frame_boundary();
        },
        "replayed.png");
    rt_drain();
    RenderRingStats after{};
    rt_get_stats(&after);
    gr_render_thread_stop();
    EXPECT_GT(after.records, before.records);  // recorded, not run here
    EXPECT_EQ(replayed.rgb, direct.rgb);
}

// The settings record that the menu and the debug server compare says
// whether the render thread is in use, not what was asked for.
TEST_F(GlPresent, TheVideoRecordReportsTheRenderThreadInUse) {
    PsxHostVideoSettings v{};
    psx_video_current(&v);
    EXPECT_EQ(v.render_thread, 0);
    ASSERT_EQ(gr_render_thread_start(), 1);
    psx_video_current(&v);
    EXPECT_EQ(v.render_thread, 1);
    EXPECT_EQ(v.present_thread, 0);
    gr_render_thread_stop();
    psx_video_current(&v);
    EXPECT_EQ(v.render_thread, 0);
}

// The overlay drawn on the render thread shows what the emulation thread
// showed when it made the present, not what it shows by the time the render
// thread gets there: the first replayed overlay holds the render thread
// while a second present is made and the message is taken away.
struct OverlaySeen {
    std::atomic<int> calls{0}, release{0};
    int w[2] = {}, h[2] = {}, shown[2] = {};
};

void overlay_probe(void* user, int, int) {
    auto* s = static_cast<OverlaySeen*>(user);
    const int n = s->calls.load();
    const uint32_t* px = nullptr;
    if (n < 2) s->shown[n] = gl_present_overlay_image(0, &px, &s->w[n], &s->h[n]);
    s->calls.fetch_add(1);
    if (n == 0)
        for (int i = 0; i < 5000 && !s->release.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(GlPresent, TheRenderThreadsOverlayShowsWhatThePresentWasMadeWith) {
    upload_card(0, 0);
    OverlaySeen seen;
    gl_present_set_overlay(
        overlay_probe, [](void*) { return 1; }, &seen);
    host_osd_reset();
    host_osd_push("recorded with me", 60000);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    const int w0 = w, h0 = h;
    ASSERT_EQ(gr_render_thread_start(), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    for (int i = 0; i < 5000 && seen.calls.load() < 1; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(seen.calls.load(), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    host_osd_reset();
    ASSERT_EQ(host_osd_image(&px, &w, &h), 0);
    seen.release = 1;
    rt_drain();
    gr_render_thread_stop();
    gl_present_set_overlay(nullptr, nullptr, nullptr);
    ASSERT_EQ(seen.calls.load(), 2);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(seen.shown[k], 1) << k;
        EXPECT_EQ(seen.w[k], w0) << k;
        EXPECT_EQ(seen.h[k], h0) << k;
    }
}

// EGL (the offscreen driver) lets a window's surface be current on one
// thread only, so the present thread needs X: the test below runs this
// one under Xvfb.
TEST_F(GlPresent, ThePresentThreadShowsTheSamePicture) {
    upload_card(0, 0);
    const Image direct = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); }, "direct.png");
    ASSERT_EQ(direct.w, 1280);
    gl_renderer_set_present_thread(1, 3);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);  // the first swap starts it
    if (!gl_renderer_present_thread_active()) {
        gl_renderer_set_present_thread(0, 2);
        if (std::getenv("PSX_PRESENT_UNDER_X")) FAIL() << "the present thread did not start under X";
        GTEST_SKIP() << "no second context on this window's surface";
    }
    const Image slot = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); }, "slot.png");
    for (int i = 0; i < 6; i++) {
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    }
    pt_drain();
    PresentThreadStats st{};
    pt_get_stats(&st);
    EXPECT_EQ(st.slots, 3);
    EXPECT_GE(st.submits, 7u);
    EXPECT_EQ(st.presents, st.submits);
    EXPECT_EQ(slot.rgb, direct.rgb);
    PsxHostVideoSettings v{};
    psx_video_current(&v);
    EXPECT_EQ(v.present_thread, 1);
    char json[512];
    ASSERT_GT(gl_renderer_present_thread_json(json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("\"active\":1,\"slots\":3"), std::string::npos) << json;
    gl_renderer_present_thread_stop();
    gl_renderer_set_present_thread(0, 2);
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    psx_video_current(&v);
    EXPECT_EQ(v.present_thread, 0);
}

TEST(GlPresentUnderX, ThePresentThreadRunsUnderXvfb) {
    if (std::getenv("PSX_PRESENT_UNDER_X")) GTEST_SKIP() << "already under X";
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string cmd = "timeout 240 " + xvfb_test::xvfb_run(xvfb_test::Displays::Present) +
        "env SDL_VIDEODRIVER=x11 PSX_PRESENT_UNDER_X=1 /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=GlPresent.ThePresentThreadShowsTheSamePicture 2>&1";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    const int rc = pclose(f);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("present thread started (3 slots)"), std::string::npos) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
