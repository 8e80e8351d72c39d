// The slots a lower layer asks an upper one through: every one filled in the
// linked program; the enhancements' renderer slots reach the renderer's own
// settings, and empty they answer as a build without the renderer.
#include <gtest/gtest.h>

#include <cstring>

#include "enhance/enhance_faces.h"
#include "enhance/enhance_session_face.h"
#include "gl/gl_frame_trace.h"
#include "gl/gl_netplay_face.h"
#include "gl/gl_present_face.h"
#include "gl/gl_renderer.h"

namespace {

// A filler's unit left out of the link leaves its slots empty and the
// feature silently off: every slot of every face is filled here.
TEST(GlFaces, EverySlotIsFilledInTheLinkedProgram) {
    struct Face {
        const char* name;
        const void* table;
        size_t size;
    };
    const Face faces[] = {
        {"enhance", &g_enhance_gl_face, sizeof g_enhance_gl_face},
        {"frame trace", &g_gl_frame_trace, sizeof g_gl_frame_trace},
        {"present", &g_gl_present_face, sizeof g_gl_present_face},
        {"netplay", &g_gl_netplay_face, sizeof g_gl_netplay_face},
        {"session", &g_enhance_session_face, sizeof g_enhance_session_face},
    };
    for (const Face& f : faces) {
        void (*slot)() = nullptr;
        ASSERT_EQ(f.size % sizeof slot, 0u) << f.name;
        for (size_t i = 0; i < f.size / sizeof slot; i++) {
            std::memcpy(&slot, static_cast<const char*>(f.table) + i * sizeof slot, sizeof slot);
            EXPECT_NE(slot, nullptr) << f.name << " slot " << i;
        }
    }
}

TEST(GlFaces, TheEnhancementsReadAndSetTheRenderersOwnSettings) {
    for (int on : {1, 0, 1, 0}) {
        gl_renderer_set_pgxp_depth(on);
        EXPECT_EQ(enhance_gl::pgxp_depth(), on);
        EXPECT_EQ(enhance_gl::set_wide_fast(on ? 7 : 0), on);
        EXPECT_EQ(gl_renderer_get_wide_fast(), on);
    }
    int32_t w = -1, h = -1;
    EXPECT_EQ(enhance_gl::hd_texture_cached(0x1234, 1, &w, &h), 0);
    EXPECT_EQ(w, -1);
}

TEST(GlFaces, AnEmptyEnhanceFaceAnswersAsNoRenderer) {
    const EnhanceGlFace filled = g_enhance_gl_face;
    gl_renderer_set_pgxp_depth(1);
    gl_renderer_set_wide_fast(1);
    enhance_gl_face_set(nullptr);
    EXPECT_EQ(enhance_gl::pgxp_depth(), 0);
    EXPECT_EQ(enhance_gl::set_wide_fast(0), 0);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1);  // the renderer kept its own
    enhance_gl::set_hd_texture_mode(1);
    EXPECT_EQ(gl_renderer_hd_texture_mode(), 0);
    enhance_gl::clear_hd_texture_cache();
    enhance_gl::render_thread_sync("empty face");
    enhance_gl_face_set(&filled);
    EXPECT_EQ(enhance_gl::pgxp_depth(), 1);
    gl_renderer_set_pgxp_depth(0);
    gl_renderer_set_wide_fast(0);
}

}  // namespace
