// Fills the slots the bus, DMA and the CPU tell the recorders through, and
// the machine core's notes of raised lines and blanks, before main.
#include "psx_core_observer.h"
#include "psx_debug_server.h"
#include "psx_dispatch.h"
#include "psx_event_hooks.h"
#include "psx_gpu_timeline.h"
#include "psx_machine_links.h"
#include "psx_unknown_dispatch.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int debug_core_faces_filled = 1;

namespace {

void thread_switch(const CPUState* cpu, uint32_t next_tcb) {
    if (g_parity_trace_armed) [[unlikely]]
        psx_event_thread_switch(cpu, next_tcb);
}

const bool s_core_observer_filled = [] {
    g_psx_core_observer = {debug_server_poll,
                           debug_server_wait_if_paused,
                           debug_server_cyc_watch_dispatch,
                           debug_server_dispatch_watch,
                           debug_server_log_restore_event,
                           debug_server_log_thread_event,
                           debug_server_trace_mmio_read,
                           debug_server_trace_mmio_write,
                           debug_server_trace_ram_read_watch,
                           debug_server_trace_write_check,
                           psx_unknown_dispatch_record,
                           gpu_timeline_note,
                           psx_event_irq_check,
                           psx_event_irq_gate,
                           psx_event_irq_deliver,
                           psx_event_istat_ack,
                           psx_event_dma,
                           psx_event_timer_mode,
                           thread_switch};
    // The machine core's own slots; the bus's wiring leaves these two alone.
    g_psx_machine_links.irq_raised = psx_event_irq_raised;
    g_psx_machine_links.vblank_note = psx_event_vblank;
    return true;
}();

}  // namespace
