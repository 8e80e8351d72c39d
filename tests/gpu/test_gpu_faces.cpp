// The slots the GPU asks the layers above it through: the mod runtime's and
// the renderer's every one theirs in the linked program, so a module's bank
// packets and the GPU's counts reach them, the bus's the CPU's and the
// guest memory's own, and the timeline's the diagnostics' ring.
#include <gtest/gtest.h>

#include "gpu/gpu_mod_face.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_texture_banks.h"
#include "psx_device_bus.h"
#include "psx_device_observer.h"
#include "psx_gpu_timeline.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "psx_texture_banks.h"

namespace {

// A filler's unit left out of the link leaves a slot at its default: every
// slot must be the mod runtime's or the renderer's own.
TEST(GpuFaces, EverySlotIsTheOwnersInTheLinkedProgram) {
    const GpuModFace& f = g_gpu_mod_face;
    EXPECT_EQ(f.mod_texture_packet_bank, &mod_texture_packet_bank);
    EXPECT_EQ(f.mod_texture_packet_precision, &mod_texture_packet_precision);
    EXPECT_EQ(f.psx_mod_counter_add, &psx_mod_counter_add);
    EXPECT_EQ(f.gl_renderer_select_texture_bank, &gl_renderer_select_texture_bank);
    EXPECT_EQ(f.gl_renderer_select_texture_bank_live_clut, &gl_renderer_select_texture_bank_live_clut);
}

TEST(GpuFaces, TheCounterSlotReachesTheModRuntimesCounters) {
    const char* name = "gpu.face.test";
    const uint64_t before = psx_mod_counter_get(name);
    g_gpu_mod_face.psx_mod_counter_add(name, 3);
    EXPECT_EQ(psx_mod_counter_get(name), before + 3);
}

// A deferred present waits while the CPU runs an exception handler: the
// bus's slot must be the CPU's answer, not the empty bus's "no".
TEST(GpuFaces, TheDeferredPresentAsksTheCpusExceptionState) {
    EXPECT_EQ(g_psx_device_bus.in_exception, &psx_get_in_exception);
}

// The empty bus reads 0 and resolves every list word into RAM: a missing
// fill would silently drop the widescreen tags and the mods' arena packets.
TEST(GpuFaces, TheGuestMemorySlotsAreTheBussOwn) {
    EXPECT_EQ(g_psx_device_bus.read_word, &psx_read_word);
    EXPECT_EQ(g_psx_device_bus.gpu_dma_resolve, &psx_mod_gpu_dma_resolve_address);
    EXPECT_EQ(g_psx_device_bus.gpu_dma_contains, &psx_mod_gpu_dma_memory_contains);
}

// The GPU's vertical blanks, fills and display starts land in the ring the
// frame diagnostics read; an empty slot would leave it without them.
TEST(GpuFaces, TheTimelineSlotIsTheDiagnosticsRing) {
    EXPECT_EQ(g_psx_device_observer.gpu_timeline, &gpu_timeline_note);
}

}  // namespace
