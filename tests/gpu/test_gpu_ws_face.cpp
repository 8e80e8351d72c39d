// The slots the GPU asks the widescreen layer through: every one the layer's
// in the linked program, and empty they answer as no widescreen, whatever
// the layer itself is set to.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu/gpu_ws_face.h"
#include "psx_gpu.h"
#include "psx_memory.h"
#include "psx_widescreen.h"

namespace {

using Slot = void (*)();
constexpr size_t kSlots = sizeof(GpuWsFace) / sizeof(Slot);

Slot slot_at(const GpuWsFace& face, size_t i) {
    Slot s;
    std::memcpy(&s, reinterpret_cast<const char*>(&face) + i * sizeof s, sizeof s);
    return s;
}

GpuWsFace empty_face() {
    const GpuWsFace filled = g_gpu_ws_face;
    gpu_ws_face_set(nullptr);
    const GpuWsFace empty = g_gpu_ws_face;
    gpu_ws_face_set(&filled);
    return empty;
}

// A filler's unit left out of the link leaves the defaults in place and
// widescreen silently off: no slot may still hold its default.
TEST(GpuWsFace, EverySlotIsTheLayersInTheLinkedProgram) {
    static_assert(sizeof(GpuWsFace) % sizeof(Slot) == 0);
    const GpuWsFace empty = empty_face();
    for (size_t i = 0; i < kSlots; i++) {
        EXPECT_NE(slot_at(empty, i), nullptr) << "default slot " << i;
        EXPECT_NE(slot_at(g_gpu_ws_face, i), slot_at(empty, i)) << "slot " << i;
    }
}

// The layer set to a 16:9 native-wide picture: the filled face reports it,
// the empty one the unwidened 4:3 picture the GPU draws without the layer.
TEST(GpuWsFace, AnEmptyFaceAnswersAsNoWidescreen) {
    memory_init();
    gpu_init();
    gpu_ws_reset_for_tests();
    gpu_ws_configure(16, 9, 0, 1, 2);
    const GpuWsFace filled = g_gpu_ws_face;
    ASSERT_EQ(filled.gpu_ws_mode(), 2);
    ASSERT_EQ(filled.gpu_ws_hud_sprt(), 1);
    ASSERT_GT(filled.ws_nw_configured_offset(), 0);

    gpu_ws_face_set(nullptr);
    const GpuWsFace& f = g_gpu_ws_face;
    EXPECT_EQ(f.gpu_ws_mode(), 0);
    EXPECT_EQ(f.gpu_ws_hud_sprt(), 0);
    EXPECT_EQ(f.ws_nw_configured_offset(), 0);
    EXPECT_EQ(f.psx_ws_x_margin(), 0);
    int32_t num = 0, den = 0;
    f.gpu_ws_squash(&num, &den);
    EXPECT_EQ(num, 1);
    EXPECT_EQ(den, 1);
    for (int32_t x : {-40, 0, 159, 320}) EXPECT_EQ(f.ws_ui_x(x, 160, 0.5), x) << x;
    EXPECT_EQ(f.ws_auto_ui_size(), 1.0);
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    EXPECT_EQ(f.ws_disp_w(), di.width ? int32_t(di.width) : 320);
    int32_t view[5] = {7, 7, 7, 7, 7};
    f.gpu_ws_view(view);
    for (int32_t v : view) EXPECT_EQ(v, 0);
    uint32_t base = 1, size = 1;
    f.ws_bg2d_host_block(&base, &size);
    EXPECT_EQ(base | size, 0u);
    // A render pass's checkpoint still goes ahead with nothing of the layer's to keep.
    EXPECT_EQ(f.ws_pass_checkpoint_save(), 1);
    EXPECT_EQ(f.psx_ws_prim_is_tagged(), 0);

    gpu_ws_face_set(&filled);
    EXPECT_EQ(g_gpu_ws_face.gpu_ws_mode(), 2);
    gpu_ws_reset_for_tests();
}

}  // namespace
