// The machine side of a render pass: a checkpoint of everything guest code
// can change, its exact rollback, the state hash that verifies it, the rules
// for guest stores and device reads while a pass runs, the guest-cycle
// watchdog's budget and the fault count that switches passes off.
#pragma once
#include <cstdint>

#include "gl/gl_render_pass.h"
#include "psx_render_pass.h"

struct CPUState;

namespace gl {

// The module state the transaction, the pairs and the mod interface share.
struct PassModule {
    RenderPassStats stats{};
    RenderPassAttempt attempt{};
    StereoStats stereo{};
    int nesting = 0;
    CPUState* pass_cpu = nullptr;
    bool abort_armed = false, aborted = false;
    int32_t saved_stop = 0;
    bool device_read_fault = false;
    bool local_scope = false;
    bool netplay_allowed = false;
    uint64_t plan_serial = 0;
    bool restored_valid = false;
    uint64_t restored_plan = 0, restored_cycle = 0, restored_stores = 0;
    bool baseline_ready = false;
    int baseline_enabled = -1;  // unread
    bool capture_only = false;
    bool pair_busy = false;
    // The frame trace of the eye running now (-1 none): the stages a mod
    // opened in it and when.
    int trace_eye = -1;
    bool trace_open[33] = {};
    uint64_t trace_tick[33] = {};
    uint64_t trace_last_pair_ms = 0;
    PsxCycleFreeze freeze{};
    int32_t freeze_defer = 0;
    char abort_detail[192] = {};
};
extern PassModule s_pm;

// Ends the running span at its next branch point: the stop request every
// interpreter and dispatch level polls; the transaction takes it back.
void pass_abort_span(void);
// Performance-counter ticks as whole microseconds.
uint64_t trace_ticks_to_us(uint64_t ticks);
void trace_stages_clear(void);

}  // namespace gl

extern "C" {

// Saves the checkpoint; with reuse (the previous eye's rollback left the
// machine at it) only the GPU and GTE parts are taken again. 0 when a buffer
// cannot be had (the reason in render_pass_checkpoint_failure).
int render_pass_checkpoint_save(const CPUState* cpu, int reuse);
void render_pass_checkpoint_restore(CPUState* cpu);
const char* render_pass_checkpoint_failure(void);
// FNV-1a fold of the machine state: equal before a pass and after its rollback.
uint64_t render_pass_state_hash(const CPUState* cpu);
// Whether the host's nesting counters are back where the checkpoint has them;
// describe lists those that are not (non-zero when any).
int render_pass_nesting_balanced(void);
int render_pass_nesting_describe(int32_t saved_defer, char* out, int size);

// Where a guest store made during a pass goes: -1 applied to RAM, the
// scratchpad or a pass-through register (GP0, DMA channels 2 and 6, the
// interrupt and DMA control registers); 0..5 dropped under its class (spu,
// cd, timer, dma, gpu, other).
int render_pass_store_to(const RenderPassStoreTarget* t, uint32_t address, uint32_t value, int size);
// The same class for a register write alone (-1 for a pass-through).
int render_pass_mmio_class(uint32_t address, uint32_t value, int size);
// 1 when a device register may be read; during a pass, reads of devices the
// checkpoint does not hold (serial port, CD-ROM, MDEC, SPU) fault and end the span.
int render_pass_mmio_read_allowed(uint32_t address, int width);

// The span's budget in guest cycles: 8,000,000, or PSX_RENDER_PASS_WATCHDOG
// between 1000 and 7,999,999.
uint64_t render_pass_watchdog_cycles(void);
// The freeze's overrun callback: counts, reports and ends the span.
void render_pass_watchdog_overrun(uint64_t cycles);

// A rolled-back pass with a cause. When leaks, watchdog expiries and device
// reads together reach 8, passes are off until the session reset.
void render_pass_note_fault(const char* reason);
int render_pass_disabled(void);
}
