// The presentation's slots the host fills: every one filled in the linked
// program, and empty they answer as no host, with nothing drawn over the
// picture.
#include <gtest/gtest.h>

#include <cstring>

#include "present/frame/present_host_face.h"

namespace {

TEST(PresentHostFace, EverySlotIsFilledInTheLinkedProgram) {
    void (*slot)() = nullptr;
    ASSERT_EQ(sizeof g_present_host_face % sizeof slot, 0u);
    for (size_t i = 0; i < sizeof g_present_host_face / sizeof slot; i++) {
        std::memcpy(&slot, reinterpret_cast<const char*>(&g_present_host_face) + i * sizeof slot, sizeof slot);
        EXPECT_NE(slot, nullptr) << "slot " << i;
    }
}

TEST(PresentHostFace, AnEmptyFaceAnswersAsNoHost) {
    const PresentHostFace filled = g_present_host_face;
    g_present_host_face = PresentHostFace{};
    using ImageFn = int (*)(const uint32_t**, int*, int*);
    const struct {
        const char* name;
        ImageFn image;
    } images[] = {
        {"osd", present_host::osd_image},
        {"volume", present_host::osd_volume_image},
        {"menu", present_host::menu_image},
    };
    for (const auto& c : images) {
        const uint32_t* px = reinterpret_cast<const uint32_t*>(&filled);
        int w = -1, h = -1;
        EXPECT_EQ(c.image(&px, &w, &h), 0) << c.name;
        // Nothing is drawn, so nothing the caller holds is touched.
        EXPECT_EQ(px, reinterpret_cast<const uint32_t*>(&filled)) << c.name;
        EXPECT_EQ(w, -1) << c.name;
        EXPECT_EQ(h, -1) << c.name;
    }
    EXPECT_EQ(present_host::osd_needs_present(), 0);
    present_host::osd_present_done();
    present_host::osd_draw_sdl(nullptr);
    g_present_host_face = filled;
}

}  // namespace
