// What the bus and the CPU ask of the native-unit loader and tell it: the
// entries it holds, a call into a unit, the stores into code its units were
// built from, the escapes that unwind a unit's nesting, and the RAM the DMA
// is about to write for the capture. The loader (runtime/src/overlay) fills
// the slots from a static initialiser; the empty record answers as a build
// without units. Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;
struct PsxCallSite;

extern "C" {

// The units' calls in progress as the loader counts them: what a long jump
// out of a handler puts back as it was where the handler was entered.
struct PsxUnitNesting {
    int32_t active_depth;
    int32_t session_depth;
    int32_t call_unit_depth;
    uint32_t inprogress;
    void (*flush)(void);
    uint32_t slots;  // the direct calls' slots: those past it were left by the jump
};

struct PsxUnitLinks {
    // Non-zero while the loader holds any entry the interpreter should leave for.
    const int32_t* entries_live;
    int (*active)(void);
    int (*is_candidate)(uint32_t addr);
    int (*dispatch)(CPUState* cpu, uint32_t pc);
    int (*dispatch_site)(CPUState* cpu, uint32_t pc, PsxCallSite* site);
    int (*call_native)(CPUState* cpu, uint32_t pc);
    // Code in RAM changed: a store into a watched page, a load, a restore.
    void (*note_code_write)(void);
    void (*note_ram_reset)(void);
    void (*resync_after_restore)(void);
    int (*active_write_check)(uint32_t addr, uint32_t size);
    // The native side of a unit under comparison.
    int (*shadow_thread_switch_bail)(void);
    void (*shadow_escape_fixup)(uintptr_t epoch);
    void (*shadow_scheduler_escape_fixup)(void);
    void (*nesting_save)(PsxUnitNesting* out);
    void (*nesting_restore)(const PsxUnitNesting* in);
    // The register log around every call of an entry point.
    int (*fp_enabled)(void);
    void (*regs_snap)(uint32_t* out34, const CPUState* cpu);
    uint32_t (*fp_log)(uint32_t pc, const uint32_t* in34, const CPUState* cpu, int native);
    // RAM a DMA transfer is about to write, then has written.
    void (*capture_before_dma)(uint32_t ram_off, uint32_t len);
    void (*capture_on_dma)(uint32_t ram_off, uint32_t len, const uint8_t* host);
};
// Hidden: one program reaches it without the GOT.
extern PsxUnitLinks g_psx_unit_links __attribute__((visibility("hidden")));

}  // extern "C"

inline bool psx_unit_entries_live() { return *g_psx_unit_links.entries_live != 0; }
