// BIOS backend registry, the active image record, the kernel-bless check and
// the BIOS module builder interface. Built in runtime/src/core/bios_registry.cpp
// and bios_module.cpp. The records cross library boundaries: field order and
// widths are fixed.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

typedef void (*PsxNativeFn)(CPUState* cpu);
typedef void (*PsxBackendDispatchFn)(CPUState* cpu, uint32_t pc);
typedef void (*PsxBackendDispatchCallFn)(CPUState* cpu, uint32_t pc, uint32_t stop);

struct PsxBiosImage {
    uint32_t kbless_ram_lo;
    uint32_t kbless_ram_hi;
    uint32_t kbless_rom_off;
    uint32_t shell_entry_phys;
    uint32_t deliver_event_ret;
    uint32_t size;
    uint32_t crc32;
    uint32_t image_wordsum;
    const char* sha256;
    const char* image_id;
    uint32_t bundled;
};

struct PsxDispatchEntry {
    uint64_t key;  // upper 32 bits zero
    PsxNativeFn fn;
};

struct PsxBiosKernelBody {
    uint32_t key, start, end;
};
struct PsxBiosKernelPatchRange {
    uint32_t start, end;
};

struct PsxBiosBackend {
    const PsxBiosImage* image;
    PsxBackendDispatchFn dispatch;
    PsxBackendDispatchCallFn dispatch_call;
    const PsxBiosKernelBody* kernel_bodies;
    uint64_t kernel_body_count;
    const PsxBiosKernelPatchRange* patch_ranges;
    uint64_t patch_range_count;
};

constexpr int PSX_BIOS_MAX_BACKENDS = 8;

int psx_bios_register(PsxBiosBackend* backend);
int psx_bios_registry_count(void);
PsxBiosBackend* psx_bios_registry_get(int index);
PsxBiosBackend* psx_bios_find(const char* id);
PsxBiosBackend* psx_bios_bundled(void);
int psx_bios_has_selectable(void);
int psx_bios_activate(PsxBiosBackend* backend);
PsxBiosBackend* psx_bios_active(void);
// The active backend, read in line where every block asks; set only through psx_bios_activate.
extern PsxBiosBackend* g_psx_bios_backend;
// Test and tool use: empties the registry and deactivates the backend.
void psx_bios_registry_clear(void);
// Static constructor: seeds the registry from psx_bios_builtin_registry once.
void psx_bios_registry_ctor(void);

extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxBiosKernelPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

// Seeds of the registry, supplied by a linked translated module (weak: a
// build without one has none).
extern PsxBiosBackend* const psx_bios_builtin_registry[] __attribute__((weak));
extern const uint64_t psx_bios_builtin_registry_count __attribute__((weak));

// One routine of a translated module, for the tools and the checks that walk
// them all: its native name address, where its code runs (body, exclusive
// end), its native function and the start and charge of every block.
struct PsxBiosRoutineInfo {
    uint32_t name_addr, body, body_end;
    PsxNativeFn fn;
    uint32_t block_count;
    const uint32_t* block_starts;
    const uint32_t* block_charges;
    const char* symbol;
};
struct PsxBiosModuleTables {
    const PsxDispatchEntry* dispatch;
    uint32_t dispatch_count;
    const PsxBiosRoutineInfo* routines;
    uint32_t routine_count;
    // The shell's code as it runs in RAM (offsets; empty when the module has
    // no shell) and where the ROM holds it.
    uint32_t shell_code_lo, shell_code_hi, shell_rom_off;
};
// The built-in translated BIOS: its backend and its tables (generated).
extern PsxBiosBackend DiraRUVO_psx_bios_backend;
extern const PsxBiosModuleTables DiraRUVO_psx_bios_module_tables;

// The trampoline with a translated module's table as its fifth road: a found
// row runs (a RAM-kernel row only while psx_kernel_bless_dispatchable accepts
// its key, a shell row reached in RAM only while the shell's code there is
// the copy the BIOS made); anything else takes the core's roads.
void psx_dispatch_table_run(CPUState* cpu, uint32_t pc, uint32_t stop, const PsxBiosModuleTables* tables);
// After a guest routine restored a saved register context and stored its
// return pc: inside a nested exception delivery the interrupted native frames
// are abandoned and the scheduler resumes at pc; otherwise it returns.
void psx_restore_state_escape(void);
// RAM [ram_lo, ram_hi) still holds the ROM bytes from rom_off on: the shell's
// code is the copy the BIOS made (cached by the pages' store generations).
int psx_bios_shell_intact(uint32_t ram_lo, uint32_t ram_hi, uint32_t rom_off);
// The shell's code range in RAM: the one the dispatcher last checked, else the
// built-in module's; 0 when neither is known.
int psx_bios_shell_range(uint32_t* ram_lo, uint32_t* ram_hi, uint32_t* rom_off);
// RAM offset off is shell code while RAM still holds the shell.
int psx_bios_shell_code_at(uint32_t off);

// Resets the CPU and runs the BIOS in ROM from the reset vector until it
// enters its shell (the active backend's shell entry), at most max_cycles of
// guest time. 1 when it got there: cpu->pc is the shell entry and the kernel
// is installed.
int psx_bios_run_to_shell(CPUState* cpu, uint64_t max_cycles);

// Searches a translated module's dispatch table (rows strictly ascending) by
// bisection on the low 32 bits of the key; null when absent.
const PsxDispatchEntry* psx_dispatch_table_find(const PsxDispatchEntry* rows, uint32_t count, uint32_t key);

// ---- Kernel bless ----
int psx_kernel_bless_dispatchable(uint32_t key);
// Non-zero when a verdict stands until a store reaches the kernel window
// (the dispatch cache may keep it; not in paranoid mode); the dispatches it
// answers from a kept verdict are counted here, with the native hits.
int psx_kernel_bless_verdicts_kept(void);
extern uint64_t g_psx_kernel_bless_kept_hits;
void psx_kernel_bless_note_range(uint32_t ram_off, uint32_t len);
struct PsxKernelBlessStats {
    uint64_t entries, clean, mismatch, native_hits, verifies, invalidations, patch_ranges, patch_skips;
};
void psx_kernel_bless_stats(PsxKernelBlessStats* out);
int psx_kernel_bless_table_fits(uint32_t* entries, uint32_t* capacity);
struct PsxKernelBlessParanoidStats {
    uint64_t paranoid, checks, bytes, stale_clean, stale_mismatch;
};
void psx_kernel_bless_paranoid_stats(PsxKernelBlessParanoidStats* out);
int psx_kernel_bless_state(void);
// A new boot: the check is decided again on first use.
void psx_kernel_bless_reset(void);

// ---- BIOS module builder ----
typedef void (*PsxBiosModuleProgressFn)(void* context, float progress, const char* stage);
int psx_bios_module_supported(const char* exe_folder);
const char* psx_bios_module_known_id(uint32_t crc32, uint64_t size);
int psx_bios_module_is_cached(const char* bios_path, const char* exe_folder);
PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_folder, int build, char* error,
                                        uint32_t error_size);
void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* context);

}  // extern "C"
