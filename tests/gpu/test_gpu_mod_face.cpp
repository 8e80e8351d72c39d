// The slots the GPU asks the mod runtime and the renderer through: every one
// theirs in the linked program, so a module's bank packets and the GPU's
// counts reach them.
#include <gtest/gtest.h>

#include "gpu/gpu_mod_face.h"
#include "mods/runtime/mod_runtime.h"
#include "psx_texture_banks.h"

namespace {

// A filler's unit left out of the link leaves a slot at its default: every
// slot must be the mod runtime's or the renderer's own.
TEST(GpuModFace, EverySlotIsTheOwnersInTheLinkedProgram) {
    const GpuModFace& f = g_gpu_mod_face;
    EXPECT_EQ(f.mod_texture_packet_bank, &mod_texture_packet_bank);
    EXPECT_EQ(f.mod_texture_packet_precision, &mod_texture_packet_precision);
    EXPECT_EQ(f.psx_mod_counter_add, &psx_mod_counter_add);
    EXPECT_EQ(f.gl_renderer_select_texture_bank, &gl_renderer_select_texture_bank);
    EXPECT_EQ(f.gl_renderer_select_texture_bank_live_clut, &gl_renderer_select_texture_bank_live_clut);
}

TEST(GpuModFace, TheCounterSlotReachesTheModRuntimesCounters) {
    const char* name = "gpu.face.test";
    const uint64_t before = psx_mod_counter_get(name);
    g_gpu_mod_face.psx_mod_counter_add(name, 3);
    EXPECT_EQ(psx_mod_counter_get(name), before + 3);
}

}  // namespace
