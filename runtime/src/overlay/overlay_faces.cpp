// Fills the slots the bus and the CPU ask of the native-unit loader, before main.
#include "psx_dma.h"
#include "psx_overlay.h"
#include "psx_unit_links.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int overlay_faces_filled = 1;

namespace {

const bool s_unit_links_filled = [] {
    g_psx_unit_links = {&g_overlay_entries_live,
                        overlay_loader_active,
                        overlay_loader_is_candidate,
                        overlay_loader_dispatch,
                        overlay_loader_dispatch_site,
                        overlay_loader_call_native,
                        overlay_loader_note_code_write,
                        overlay_loader_note_ram_reset,
                        overlay_loader_resync_validation_after_restore,
                        overlay_loader_active_write_check,
                        overlay_loader_shadow_native_thread_switch_bail,
                        overlay_loader_shadow_escape_fixup,
                        overlay_loader_shadow_scheduler_escape_fixup,
                        overlay_loader_nesting_save,
                        overlay_loader_nesting_restore,
                        overlay_fp_enabled,
                        overlay_regs_snap,
                        overlay_fp_log,
                        overlay_capture_before_dma,
                        overlay_capture_on_dma};
    return true;
}();

}  // namespace
