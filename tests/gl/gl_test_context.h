// A GL context on SDL's offscreen driver for the tests of one suite, with the
// GL renderer as the GPU's backend over freshly reset GPU state in each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu.h"

template <int Scale>
class GlContextTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ok_ = gl_renderer_open_offscreen(Scale);
    }
    static void TearDownTestSuite() { gl_renderer_shutdown(); }
    void SetUp() override {
        if (!ok_) GTEST_SKIP() << "no OpenGL context";
        gpu_init();
        gr_set_backend(1);
        gr_init(gpu_get_vram_ptr());
    }
    static inline int ok_ = 0;
};

// The same with the drawing area over all of VRAM.
template <int Scale>
class GlDrawTest : public GlContextTest<Scale> {
  protected:
    void SetUp() override {
        GlContextTest<Scale>::SetUp();
        if (!this->IsSkipped()) gr_set_draw_area(0, 0, 1023, 511);
    }
};
