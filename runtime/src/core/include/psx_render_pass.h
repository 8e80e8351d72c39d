// The machine core's side of a render pass (a second run of guest code that
// is rolled back afterwards): the cycle freeze that keeps guest time still
// and watches the span's cycles, and the bus's store and register-read rules
// while it runs. The rules belong to the renderer, which registers them; the
// core never calls into it. Built in runtime/src/core/render_pass_hooks.cpp;
// the flag itself is the machine's (psx_run_phase.h).
#pragma once
#include <cstdint>

#include "psx_run_phase.h"

extern "C" {

// Guest stores dropped during passes, by class: spu, cd, timer, dma, gpu, other.
extern uint64_t g_render_pass_dropped_writes[6];

// What a pass store may reach: the buffers it writes itself and the
// register write for the stores that go through.
struct RenderPassStoreTarget {
    uint8_t* ram;
    uint32_t ram_size;  // a power of two
    uint8_t* scratch;
    uint32_t scratch_len;
    int isolated_cache;
    void (*write_register)(uint32_t address, uint32_t value, int size);
};

// The renderer's rules. The store rule answers -1 when the store was
// applied, else the drop class; the read gate 1 to allow a device register
// read, 0 to make it read 0.
typedef int (*PsxRenderPassStoreRule)(const RenderPassStoreTarget* target, uint32_t address, uint32_t value, int size);
typedef int (*PsxRenderPassReadGate)(uint32_t address, int width);
void psx_render_pass_set_rules(PsxRenderPassStoreRule store_rule, PsxRenderPassReadGate read_gate);

// Called once when the span has run more cycles than its budget.
typedef void (*PsxCycleFreezeOverrun)(uint64_t cycles);
struct PsxCycleFreeze {
    uint64_t cycle_count, next_service, cycle_limit;
    uint32_t batch, batch_limit;
    uint32_t* local_acc;
    uint32_t local_value;
    int32_t in_service, bb_defer;
    uint32_t gcs_recip, gcs_frac;
    uint64_t budget;
    PsxCycleFreezeOverrun overrun;
    int32_t fired;
};
// Saves the clock, sets both freeze flags and arms the overrun callback; 0
// (nothing changed) when time is already frozen.
int psx_cycle_freeze_begin(PsxCycleFreeze* f, uint64_t budget, PsxCycleFreezeOverrun overrun);
// Clears the flags and puts the clock back: the frozen span cost no guest time.
void psx_cycle_freeze_end(PsxCycleFreeze* f);
// The clock's service point while time is frozen: no device is serviced;
// the overrun callback runs once the budget is spent.
void psx_cycle_freeze_service_point(void);

// An uncharged window for a guest call made by host code: time stands still
// and the window's cycles are counted apart, without a pass's store rules.
// Begin: 1 after saving the clock into the token; 0 when a window is open or
// time is frozen already. End: 1 with the clock put back; 0 when the call ran
// past its budget (the window was cancelled there and its cycles charged).
int psx_cycle_uncharged_begin(PsxCycleFreeze* token, uint64_t budget);
uint64_t psx_cycle_uncharged_counted(void);
int psx_cycle_uncharged_end(PsxCycleFreeze* token);

// Host calls of guest code running now: no machine-state snapshot is taken
// inside one. End never goes below 0.
void psx_snapshot_host_call_begin(void);
void psx_snapshot_host_call_end(void);
int psx_snapshot_host_calls(void);

// The bus's hooks (memory.cpp): a guest store and a register read during a pass.
void psx_render_pass_store(uint32_t address, uint32_t value, int size);
int psx_render_pass_read_allowed(uint32_t address, int width);
// The registered store rule (without one every store but RAM is dropped as "other").
int psx_render_pass_apply_rule(const RenderPassStoreTarget* target, uint32_t address, uint32_t value, int size);

}  // extern "C"
