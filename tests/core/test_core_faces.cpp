// The slots the bus and the CPU call up through: in the linked program each
// holds the upper layer's own function. Many slots share a signature, so a
// filler that lists two in the wrong order, or whose unit the link dropped,
// still builds; only this pairing shows it.
#include <gtest/gtest.h>

#include "psx_core_observer.h"
#include "psx_debug_server.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_event_hooks.h"
#include "psx_gpu_timeline.h"
#include "psx_machine_links.h"
#include "psx_mod_hook_links.h"
#include "psx_overlay.h"
#include "psx_state.h"
#include "psx_state_links.h"
#include "psx_unit_links.h"
#include "psx_unknown_dispatch.h"
#include "state/savestate_slots.h"
#include "state/selfcheck.h"

namespace {

// One row of a table: a slot's name, the address it holds, and the address it should hold. Both
// addresses are untyped, so functions of different signatures and plain variables fit in the same
// list.
struct Pair {
    // Used in the failure message alone; it must be kept in step with the field read in the same
    // row by hand.
    const char* slot;
    const void* filled;
    // Naming the owner here makes it a link dependency, so removing or renaming the function
    // breaks the build instead of passing unnoticed.
    const void* owner;
};

// F is deduced from the argument, so a function with any signature is accepted without a cast at
// the call. The signature is lost in the result, and two functions can then be compared by address
// alone.
template <typename F>
const void* fn(F* f) {
    // A conversion from function to object pointer needs reinterpret_cast and a platform where
    // both have the same form, as on POSIX systems.
    return reinterpret_cast<const void*>(f);
}

// Compares the rows of one table; face is the table's label in the failure message.
void expect_pairs(const char* face, std::initializer_list<Pair> pairs) {
    // EXPECT_EQ lets the loop go on after a mismatch. If two slots were exchanged, both rows are
    // reported in one run, which shows the swap at once.
    for (const Pair& p : pairs) EXPECT_EQ(p.filled, p.owner) << face << ": " << p.slot;
}

// Compares four link tables, and two slots of a fifth, with the functions and variables they
// should point to. The test installs nothing itself, so the tables must have been filled before it
// starts. A slot that holds null or another function fails its row. Nothing here lists the fields
// of the tables by itself: a slot added to one of them goes unchecked until a row is added for it.
TEST(CoreFaces, EachSlotHoldsTheOwningLayersFunction) {
    const PsxUnitLinks& u = g_psx_unit_links;
    // entries_live is a pointer to a variable, so it is passed without fn. The row checks that the
    // slot points at the loader's own variable, not what the variable holds.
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
    const PsxCoreObserver& o = g_psx_core_observer;
    // Most slots come from the observer table, but the last two rows, irq_raised and vblank_note,
    // read g_psx_machine_links, whose slots lead to the same family of event hooks.
    expect_pairs("recorders",
                 {
                     {"poll", fn(o.poll), fn(debug_server_poll)},
                     {"wait_if_paused", fn(o.wait_if_paused), fn(debug_server_wait_if_paused)},
                     {"cyc_watch_dispatch", fn(o.cyc_watch_dispatch), fn(debug_server_cyc_watch_dispatch)},
                     {"dispatch_watch", fn(o.dispatch_watch), fn(debug_server_dispatch_watch)},
                     {"restore_event", fn(o.restore_event), fn(debug_server_log_restore_event)},
                     {"thread_event", fn(o.thread_event), fn(debug_server_log_thread_event)},
                     {"mmio_read", fn(o.mmio_read), fn(debug_server_trace_mmio_read)},
                     {"mmio_write", fn(o.mmio_write), fn(debug_server_trace_mmio_write)},
                     {"ram_read_watch", fn(o.ram_read_watch), fn(debug_server_trace_ram_read_watch)},
                     {"write_check", fn(o.write_check), fn(debug_server_trace_write_check)},
                     {"unknown_dispatch", fn(o.unknown_dispatch), fn(psx_unknown_dispatch_record)},
                     {"timeline", fn(o.timeline), fn(gpu_timeline_note)},
                     {"irq_check", fn(o.irq_check), fn(psx_event_irq_check)},
                     {"irq_gate", fn(o.irq_gate), fn(psx_event_irq_gate)},
                     {"irq_deliver", fn(o.irq_deliver), fn(psx_event_irq_deliver)},
                     {"istat_ack", fn(o.istat_ack), fn(psx_event_istat_ack)},
                     {"dma", fn(o.dma), fn(psx_event_dma)},
                     {"timer_mode", fn(o.timer_mode), fn(psx_event_timer_mode)},
                     {"irq_raised", fn(g_psx_machine_links.irq_raised), fn(psx_event_irq_raised)},
                     {"vblank_note", fn(g_psx_machine_links.vblank_note), fn(psx_event_vblank)},
                 });
    const PsxModHookLinks& m = g_psx_mod_hook_links;
    // These are the calls into the mod layer. The two instruction_range queries and the page query
    // sit next to each other, and a mix-up among such neighbours is what the comparison by address
    // would show.
    expect_pairs(
        "mods",
        {
            {"dispatch_guest_function", fn(m.dispatch_guest_function), fn(psx_mod_dispatch_guest_function)},
            {"function_entry", fn(m.function_entry), fn(psx_mod_function_entry)},
            {"try_function_replacement", fn(m.try_function_replacement), fn(psx_mod_try_function_replacement)},
            {"instruction", fn(m.instruction), fn(psx_mod_instruction)},
            {"memory_address", fn(m.memory_address), fn(psx_mod_memory_address)},
            {"instruction_page_armed", fn(m.instruction_page_armed), fn(psx_mod_instruction_page_armed)},
            {"instruction_range_has_hook", fn(m.instruction_range_has_hook), fn(psx_mod_instruction_range_has_hook)},
            {"instruction_range_clear", fn(m.instruction_range_clear), fn(psx_mod_instruction_range_clear)},
        });
    const PsxStateLinks& s = g_psx_state_links;
    // savestate_pending is again the address of a flag. A slot aimed at another variable would
    // compile and read without error, yet miss the requests set in the real one.
    expect_pairs("states",
                 {
                     {"savestate_pending", s.savestate_pending, &g_psx_savestate_pending},
                     {"boot_capture", fn(s.boot_capture), fn(boot_state_trigger_capture)},
                     {"hle_scheduler_enabled", fn(s.hle_scheduler_enabled), fn(psx_hle_scheduler_enabled)},
                 });
}

}  // namespace
