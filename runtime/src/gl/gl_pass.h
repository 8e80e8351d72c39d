// The machine side of a render pass: a checkpoint of everything guest code
// can change, its exact rollback, the state hash that verifies it, the rules
// for guest stores and device reads while a pass runs, the guest-cycle
// watchdog's budget and the fault count that switches passes off.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

// Saves the checkpoint; with reuse (the previous eye's rollback left the
// machine at it) only the GPU and GTE parts are taken again. 0 when a buffer
// cannot be had (the reason in render_pass_checkpoint_failure).
int render_pass_checkpoint_save(const CPUState* cpu, int reuse);
void render_pass_checkpoint_restore(CPUState* cpu);
const char* render_pass_checkpoint_failure(void);
// FNV-1a fold of the machine state: equal before a pass and after its rollback.
uint64_t render_pass_state_hash(const CPUState* cpu);

// Where a guest store made during a pass goes: -1 applied to RAM, the
// scratchpad or a pass-through register (GP0, DMA channels 2 and 6, the
// interrupt and DMA control registers); 0..5 dropped under its class (spu,
// cd, timer, dma, gpu, other).
struct RenderPassStoreTarget {
    uint8_t* ram;
    uint32_t ram_size;  // a power of two
    uint8_t* scratch;
    uint32_t scratch_len;
    int isolated_cache;
    void (*write_register)(uint32_t address, uint32_t value, int size);
};
int render_pass_store_to(const RenderPassStoreTarget* t, uint32_t address, uint32_t value, int size);
// 1 when a device register may be read during a pass; reads of devices the
// checkpoint does not hold (serial port, CD-ROM, MDEC, SPU) fault.
int render_pass_mmio_read_allowed(uint32_t address, int width, int pass_active);

// The span's budget in guest cycles: 8,000,000, or PSX_RENDER_PASS_WATCHDOG
// between 1000 and 7,999,999.
uint64_t render_pass_watchdog_cycles(void);

// Faults: a rolled-back pass with a cause (watchdog, device read, VRAM leak).
// After 8 of them passes are off until render_pass_session_reset.
enum RenderPassFault { kPassFaultLeak = 0, kPassFaultWatchdog = 1, kPassFaultDeviceRead = 2 };
void render_pass_note_fault(int cause, const char* reason);
int render_pass_disabled(void);
uint64_t render_pass_faults(void);
void render_pass_session_reset(void);
}
