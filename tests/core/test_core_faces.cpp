// The slots the bus and the CPU call up through: in the linked program each
// holds the upper layer's own function. Many slots share a signature, so a
// filler that lists two in the wrong order, or whose unit the link dropped,
// still builds; only this pairing shows it.
#include <gtest/gtest.h>

#include "psx_dma.h"
#include "psx_overlay.h"
#include "psx_unit_links.h"

namespace {

struct Pair {
    const char* slot;
    const void* filled;
    const void* owner;
};

template <typename F>
const void* fn(F* f) {
    return reinterpret_cast<const void*>(f);
}

void expect_pairs(const char* face, std::initializer_list<Pair> pairs) {
    for (const Pair& p : pairs) EXPECT_EQ(p.filled, p.owner) << face << ": " << p.slot;
}

TEST(CoreFaces, EachSlotHoldsTheOwningLayersFunction) {
    const PsxUnitLinks& u = g_psx_unit_links;
    expect_pairs(
        "units",
        {
            {"entries_live", u.entries_live, &g_overlay_entries_live},
            {"active", fn(u.active), fn(overlay_loader_active)},
            {"is_candidate", fn(u.is_candidate), fn(overlay_loader_is_candidate)},
            {"dispatch", fn(u.dispatch), fn(overlay_loader_dispatch)},
            {"dispatch_site", fn(u.dispatch_site), fn(overlay_loader_dispatch_site)},
            {"call_native", fn(u.call_native), fn(overlay_loader_call_native)},
            {"note_code_write", fn(u.note_code_write), fn(overlay_loader_note_code_write)},
            {"note_ram_reset", fn(u.note_ram_reset), fn(overlay_loader_note_ram_reset)},
            {"resync_after_restore", fn(u.resync_after_restore), fn(overlay_loader_resync_validation_after_restore)},
            {"active_write_check", fn(u.active_write_check), fn(overlay_loader_active_write_check)},
            {"shadow_thread_switch_bail", fn(u.shadow_thread_switch_bail),
             fn(overlay_loader_shadow_native_thread_switch_bail)},
            {"shadow_escape_fixup", fn(u.shadow_escape_fixup), fn(overlay_loader_shadow_escape_fixup)},
            {"shadow_scheduler_escape_fixup", fn(u.shadow_scheduler_escape_fixup),
             fn(overlay_loader_shadow_scheduler_escape_fixup)},
            {"fp_enabled", fn(u.fp_enabled), fn(overlay_fp_enabled)},
            {"regs_snap", fn(u.regs_snap), fn(overlay_regs_snap)},
            {"fp_log", fn(u.fp_log), fn(overlay_fp_log)},
            {"capture_before_dma", fn(u.capture_before_dma), fn(overlay_capture_before_dma)},
            {"capture_on_dma", fn(u.capture_on_dma), fn(overlay_capture_on_dma)},
        });
}

}  // namespace
