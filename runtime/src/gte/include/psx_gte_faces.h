// What the geometry coprocessor asks of the layers above it: the widescreen
// layer hears of every projection and its screen positions and says when a
// frame stays 4:3 or wants precise back-face verdicts; the renderer says when
// a projective render pass runs and rederives its precision switch; the mod
// runtime counts, the bus says what its DMA window holds, the native units
// say when a run is compared with the interpreter's, and netplay when a
// session runs. Each layer fills its own slots before main; empty, they
// answer as a build without that layer (no, 0, nothing done). Read on every
// RTPS/RTPT and NCLIP, so the slots are called directly, never tested, and
// the record is hidden: one instruction reaches a slot, as a direct call.
// Emulation thread only.
#pragma once
#include <cstdint>

extern "C" {

struct PsxGteFaces {
    // The widescreen layer.
    void (*ws_note_project)(uint32_t vertices);
    int32_t (*ws_present_native_43)(void);
    void (*ws_note_sxy)(int32_t x, int32_t y);
    int32_t (*ws_precise_nclip)(void);
    // The renderer.
    int (*render_projective)(void);
    void (*precision_rederive)(void);
    void (*texture_correction_set)(int on);
    // The bus: whether [address, address+length) lies in the mods' GPU DMA window.
    int (*gpu_dma_memory_contains)(uint32_t address, uint32_t length);
    // The mod runtime's counters.
    void (*counter_add)(const char* name, uint32_t amount);
    // The native units and netplay.
    int (*shadow_diff_active)(void);
    int (*netplay_active)(void);
};
extern __attribute__((visibility("hidden"))) PsxGteFaces g_psx_gte_faces;

// Set by the widescreen layer while it maps the screen positions the GTE
// writes; kept here so the projection reads it without a call.
extern __attribute__((visibility("hidden"))) int32_t g_ws_sxy_tracking;

}  // extern "C"
