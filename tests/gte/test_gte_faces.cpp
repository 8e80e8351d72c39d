// The layers above the coprocessor fill its slots before main: in a program
// that links them, each slot is the owning layer's function, not the empty
// answer a build without that layer gets (a filler left out of the link
// would silently turn widescreen, precision and the counters off).
#include <gtest/gtest.h>

#include <cstdint>

#include "mods/runtime/mod_runtime.h"
#include "psx_gpu_precision.h"
#include "psx_gte_faces.h"
#include "psx_mod_memory.h"
#include "psx_netplay.h"
#include "psx_overlay.h"
#include "psx_widescreen.h"

namespace {

template <class F>
uintptr_t addr(F f) {
    return reinterpret_cast<uintptr_t>(f);
}

TEST(GteFaces, EveryLayerAboveFillsItsSlots) {
    const PsxGteFaces& f = g_psx_gte_faces;
    struct Case {
        const char* slot;
        uintptr_t filled, owner;
    };
    const Case cases[] = {
        {"ws_note_project", addr(f.ws_note_project), addr(&psx_ws_note_gte_project)},
        {"ws_present_native_43", addr(f.ws_present_native_43), addr(&gpu_ws_present_native_43)},
        {"ws_note_sxy", addr(f.ws_note_sxy), addr(&gpu_ws_note_gte_sxy)},
        {"ws_precise_nclip", addr(f.ws_precise_nclip), addr(&gpu_ws_precise_nclip_enabled)},
        {"render_projective", addr(f.render_projective), addr(&gpu_render_projective_enabled)},
        {"precision_rederive", addr(f.precision_rederive), addr(&gpu_pgxp_rederive_enable)},
        {"texture_correction_set", addr(f.texture_correction_set), addr(&gpu_texture_correction_set)},
        {"gpu_dma_memory_contains", addr(f.gpu_dma_memory_contains), addr(&psx_mod_gpu_dma_memory_contains)},
        {"counter_add", addr(f.counter_add), addr(&psx_mod_counter_add)},
        {"shadow_diff_active", addr(f.shadow_diff_active), addr(&psx_overlay_shadow_diff_active)},
        {"netplay_active", addr(f.netplay_active), addr(&psx_netplay_active)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.filled, c.owner) << c.slot;
}

}  // namespace
