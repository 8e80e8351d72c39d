// The core's hooks for render passes (see psx_render_pass.h): guest time
// stands still during a pass span, and the renderer's rules decide where
// its stores go and which registers it may read.
#include <limits>

#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_render_pass.h"

namespace {

PsxRenderPassStoreRule s_store_rule = nullptr;
PsxRenderPassReadGate s_read_gate = nullptr;
PsxCycleFreeze* s_open = nullptr;

}  // namespace

extern "C" {

int32_t g_psx_render_pass_active = 0;
uint64_t g_render_pass_dropped_writes[6] = {};

void psx_render_pass_set_rules(PsxRenderPassStoreRule store_rule, PsxRenderPassReadGate read_gate) {
    s_store_rule = store_rule;
    s_read_gate = read_gate;
}

int psx_render_pass_apply_rule(const RenderPassStoreTarget* t, uint32_t address, uint32_t value, int size) {
    return s_store_rule ? s_store_rule(t, address, value, size) : 5;
}

int psx_render_pass_read_allowed(uint32_t address, int width) {
    return s_read_gate ? s_read_gate(address, width) : 1;
}

int psx_cycle_freeze_begin(PsxCycleFreeze* f, uint64_t budget, PsxCycleFreezeOverrun overrun) {
    if (!f || g_psx_guest_time_frozen) return 0;
    f->cycle_count = psx_cycle_count;
    f->next_service = psx_next_service_cycle;
    f->cycle_limit = g_psx_cycle_limit;
    f->batch = g_psx_cyc_batch;
    f->batch_limit = g_psx_cyc_batch_limit;
    f->local_acc = g_psx_cyc_local_acc;
    f->local_value = g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0;
    f->in_service = psx_in_device_service;
    f->bb_defer = g_psx_cyc_bb_defer;
    f->gcs_recip = g_psx_gcs_recip_q16;
    f->gcs_frac = g_psx_gcs_frac;
    f->budget = budget;
    f->overrun = overrun;
    f->fired = 0;
    // The span's cycles count from the frozen count; a run's cycle cap
    // does not end it (its cycles are given back).
    g_psx_cycle_limit = std::numeric_limits<uint64_t>::max();
    psx_next_service_cycle = psx_cycle_count + PSX_SERVICE_HORIZON;
    g_psx_guest_time_frozen = 1;
    g_psx_render_pass_active = 1;
    s_open = f;
    return 1;
}

void psx_cycle_freeze_end(PsxCycleFreeze* f) {
    if (!f || s_open != f) return;
    s_open = nullptr;
    g_psx_render_pass_active = 0;
    g_psx_guest_time_frozen = 0;
    psx_cycle_count = f->cycle_count;
    psx_next_service_cycle = f->next_service;
    g_psx_cycle_limit = f->cycle_limit;
    g_psx_cyc_batch = f->batch;
    g_psx_cyc_batch_limit = f->batch_limit;
    g_psx_cyc_local_acc = f->local_acc;
    if (f->local_acc) *f->local_acc = f->local_value;
    psx_in_device_service = f->in_service;
    g_psx_cyc_bb_defer = f->bb_defer;
    g_psx_gcs_recip_q16 = f->gcs_recip;
    g_psx_gcs_frac = f->gcs_frac;
    f->overrun = nullptr;
}

void psx_cycle_freeze_service_point(void) {
    PsxCycleFreeze* f = s_open;
    if (!f || f->fired || !f->overrun) return;
    const uint64_t ran = psx_cycle_count - f->cycle_count;
    if (ran <= f->budget) return;
    f->fired = 1;
    f->overrun(ran);
}

}  // extern "C"
