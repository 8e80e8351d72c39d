// What the GL present tests share: a context on the offscreen driver with a
// window that can be resized, the four-quadrant test card, and the next
// drawn picture taken as a PNG screenshot and read back through ImageMagick.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_internal.h"
#include "present/frame/present.h"
#include "psx_gpu.h"

namespace gl_present_test {

namespace fs = std::filesystem;

// Pixels are tightly packed 8-bit RGB, rows from the top, so pixel (x, y) starts at byte (y * w +
// x) * 3. at() does no bounds check, so tests assert the size before they read pixels.
struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

inline int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// ImageMagick does the decoding: identify gives the size, then convert writes headerless RGB bytes
// beside the PNG. Those bytes must number w * h * 3 (2764800 for 1280x720), otherwise the size is
// zeroed. Paths are put in single quotes for the shell, so a path must not contain one.
inline Image load_png(const fs::path& png) {
    Image im;
    const fs::path raw = png.string() + ".rgb";
    FILE* f = popen(("identify -format '%w %h' '" + png.string() + "'").c_str(), "r");
    if (!f) return im;
    if (std::fscanf(f, "%d %d", &im.w, &im.h) != 2) im.w = im.h = 0;
    pclose(f);
    if (sh("convert '" + png.string() + "' -depth 8 'rgb:" + raw.string() + "'") != 0) return im;
    std::ifstream in(raw, std::ios::binary);
    im.rgb.assign(std::istreambuf_iterator<char>(in), {});
    if (im.rgb.size() != size_t(im.w) * im.h * 3) im.w = im.h = 0;
    return im;
}

// Four 160x120 quadrants: red, green / blue, white.
inline uint16_t card_colour(int x, int y) {
    // 15-bit VRAM words with red in the low five bits, green in the middle five and blue above
    // them.
    static const uint16_t q[4] = {0x001F, 0x03E0, 0x7C00, 0x7FFF};
    // Row half times two plus column half: (200, 130) gives 1 * 2 + 1 = 3, white.
    return q[(y >= 120) * 2 + (x >= 160)];
}

class GlPresent : public ::testing::Test {
  public:
    // A window of the new size carries on with the same context: the
    // offscreen driver does not resize a window's surface.
    static void resize(int w, int h) {
        int cw = 0, ch = 0;
        SDL_GL_GetDrawableSize(gl::ctx_state.win, &cw, &ch);
        if (cw == w && ch == h) return;
        SDL_Window* next = SDL_CreateWindow("psxvantro", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        // A failed assertion leaves only this function: the caller runs on, with the old window
        // still in gl::ctx_state.
        ASSERT_NE(next, nullptr) << SDL_GetError();
        ASSERT_EQ(SDL_GL_MakeCurrent(next, static_cast<SDL_GLContext>(gl::ctx_state.ctx)), 0) << SDL_GetError();
        // The old window goes only after the context is current on the new one.
        SDL_DestroyWindow(gl::ctx_state.win);
        gl::ctx_state.win = next;
    }

  protected:
    static void SetUpTestSuite() {
        // The final 0 keeps a driver that is already set, which lets the Xvfb run choose x11.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ok_ = gl_renderer_open_offscreen(1);
    }
    static void TearDownTestSuite() { gl_renderer_shutdown(); }
    void SetUp() override {
        // Skipping here leaves dir_ empty, and TearDown still runs, hence its own check of ok_.
        if (!ok_) GTEST_SKIP() << "no OpenGL context";
        // Process id and test name keep test processes running side by side out of each other's
        // files.
        dir_ = fs::temp_directory_path() /
            ("psxv_present_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        gpu_init();
        gr_set_backend(1);
        gr_init(gpu_get_vram_ptr());
        // The context outlives each test, so window size, side fill and aspect are put back here.
        resize(1280, 720);
        gl_renderer_set_side_fill(0);
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_invalidate_present();
        glp::shots_reread_env();
    }
    void TearDown() override {
        if (ok_ && !std::getenv("PSX_PRESENT_TEST_KEEP")) fs::remove_all(dir_);
    }
    static void upload_card(int x0, int y0) {
        std::vector<uint16_t> card(320 * 240);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) card[size_t(y) * 320 + x] = card_colour(x, y);
        gr_vram_upload_begin(x0, y0, 320, 240);
        gr_vram_upload_commit(x0, y0, 320, 240, card.data());
    }
    // The next drawn picture as a PNG; empty when nothing was written.
    Image shot_of(const std::function<void()>& present, const char* name = "shot.png") {
        const fs::path path = dir_ / name;
        // Read before the request, so that a shot finishing at once still shows as a change.
        const uint32_t seq = present_shot_seq();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(present_shot_request(path.c_str()), 1);
        present();
        // The wait is bounded, at least two seconds in all, so a shot that never finishes fails
        // the test and does not hang it.
        for (int i = 0; i < 2000 && present_shot_seq() == seq; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(present_shot_ok(), 1);
        return load_png(path);
    }
    static uint64_t skipped() {
        GlPresentCounters c{};
        gl_present_counters(&c);
        return c.skipped;
    }
    static inline int ok_ = 0;
    fs::path dir_;
};

// Exact colour with a tolerance of one step.
inline ::testing::AssertionResult near(const uint8_t* px, int r, int g, int b) {
    if (std::abs(px[0] - r) <= 1 && std::abs(px[1] - g) <= 1 && std::abs(px[2] - b) <= 1)
        return ::testing::AssertionSuccess();
    // The casts print the bytes as numbers, since a uint8_t would be streamed as a character.
    return ::testing::AssertionFailure() << "(" << int(px[0]) << "," << int(px[1]) << "," << int(px[2]) << ") is not ("
                                         << r << "," << g << "," << b << ")";
}

}  // namespace gl_present_test
