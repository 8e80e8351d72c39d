// The core's hooks for render passes (see psx_render_pass.h): guest time
// stands still during a pass span, and the renderer's rules decide where
// its stores go and which registers it may read.
#include <limits>

#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_memory.h"
#include "psx_render_pass.h"

namespace {

PsxRenderPassStoreRule s_store_rule = nullptr;
PsxRenderPassReadGate s_read_gate = nullptr;
PsxCycleFreeze* s_open = nullptr;

// An uncharged guest call from host code: time stands still as in a pass
// span, but stores go where they always go.
struct UnchargedWindow {
    PsxCycleFreeze* token = nullptr;
    int32_t cancelled = 0;
};
UnchargedWindow s_uncharged;
int32_t s_host_calls = 0;

void clock_save(PsxCycleFreeze* f, uint64_t budget) {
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
    f->fired = 0;
}

void freeze_time() {
    g_psx_cycle_limit = std::numeric_limits<uint64_t>::max();
    psx_next_service_cycle = psx_cycle_count + PSX_SERVICE_HORIZON;
    g_psx_guest_time_frozen = 1;
}

// The cycles run so far stay charged and time runs again; devices catch up
// at the next service.
void cancel_uncharged() {
    s_uncharged.cancelled = 1;
    g_psx_guest_time_frozen = 0;
    g_psx_cycle_limit = s_uncharged.token->cycle_limit;
    psx_next_service_cycle = 0;
}

void clock_restore(const PsxCycleFreeze* f) {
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
}

}  // namespace

extern "C" {

uint64_t g_render_pass_dropped_writes[6] = {};

void psx_render_pass_set_rules(PsxRenderPassStoreRule store_rule, PsxRenderPassReadGate read_gate) {
    s_store_rule = store_rule;
    s_read_gate = read_gate;
}

int psx_render_pass_apply_rule(const RenderPassStoreTarget* t, uint32_t address, uint32_t value, int size) {
    return s_store_rule ? s_store_rule(t, address, value, size) : 5;
}

int psx_render_pass_read_allowed(uint32_t address, int width) { return s_read_gate ? s_read_gate(address, width) : 1; }

int psx_cycle_freeze_begin(PsxCycleFreeze* f, uint64_t budget, PsxCycleFreezeOverrun overrun) {
    if (!f || g_psx_guest_time_frozen) return 0;
    clock_save(f, budget);
    f->overrun = overrun;
    // The span's cycles count from the frozen count; a run's cycle cap
    // does not end it (its cycles are given back).
    freeze_time();
    g_psx_render_pass_active = 1;
    psx_store_watch_mark(PSX_STORE_WATCH_RENDER, 1);
    s_open = f;
    return 1;
}

void psx_cycle_freeze_end(PsxCycleFreeze* f) {
    if (!f || s_open != f) return;
    s_open = nullptr;
    g_psx_render_pass_active = 0;
    psx_store_watch_mark(PSX_STORE_WATCH_RENDER, 0);
    clock_restore(f);
    f->overrun = nullptr;
}

void psx_cycle_freeze_service_point(void) {
    if (PsxCycleFreeze* u = s_uncharged.token; u && !s_uncharged.cancelled) {
        // An uncharged call over its budget: the window is cancelled.
        if (psx_cycle_count - u->cycle_count > u->budget) cancel_uncharged();
        return;
    }
    PsxCycleFreeze* f = s_open;
    if (!f || f->fired || !f->overrun) return;
    const uint64_t ran = psx_cycle_count - f->cycle_count;
    if (ran <= f->budget) return;
    f->fired = 1;
    f->overrun(ran);
}

int psx_cycle_uncharged_begin(PsxCycleFreeze* token, uint64_t budget) {
    if (!token || s_uncharged.token || g_psx_guest_time_frozen) return 0;
    clock_save(token, budget);
    token->overrun = nullptr;
    freeze_time();
    // The first service point comes right after the budget.
    if (budget < PSX_SERVICE_HORIZON) psx_next_service_cycle = psx_cycle_count + budget + 1;
    s_uncharged = UnchargedWindow{token, 0};
    return 1;
}

uint64_t psx_cycle_uncharged_counted(void) {
    return s_uncharged.token ? psx_cycle_count - s_uncharged.token->cycle_count : 0;
}

int psx_cycle_uncharged_end(PsxCycleFreeze* token) {
    if (!token || s_uncharged.token != token) return 0;
    if (!s_uncharged.cancelled && psx_cycle_count - token->cycle_count > token->budget) cancel_uncharged();
    const bool cancelled = s_uncharged.cancelled != 0;
    s_uncharged = UnchargedWindow{};
    if (cancelled) return 0;
    clock_restore(token);
    return 1;
}

void psx_snapshot_host_call_begin(void) { ++s_host_calls; }
void psx_snapshot_host_call_end(void) {
    if (s_host_calls > 0) --s_host_calls;
}
int psx_snapshot_host_calls(void) { return s_host_calls; }

}  // extern "C"
