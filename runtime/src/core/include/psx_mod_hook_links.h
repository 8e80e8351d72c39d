// What the dispatch roads and the interpreter ask of the mod runtime: its
// guest functions, function-entry hooks and native replacements, and the
// instruction and memory-address hooks of a page or range. Each is asked
// only while its count in psx_dispatch.h is not 0, or once per decoded page
// or range, so hooks that cannot fire cost nothing. The mod runtime
// (runtime/src/mods) fills the slots from a static initialiser; the empty
// record answers as a build without it. Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

struct PsxModHookLinks {
    int (*dispatch_guest_function)(CPUState* cpu, uint32_t pc);
    int (*function_entry)(CPUState* cpu, uint32_t pc);
    int (*try_function_replacement)(CPUState* cpu, uint32_t pc);
    void (*instruction)(CPUState* cpu, uint32_t pc, uint32_t word);
    uint32_t (*memory_address)(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address);
    int (*instruction_page_armed)(uint32_t phys_lo, const uint32_t* words, uint32_t count);
    int (*instruction_range_has_hook)(uint32_t start, uint32_t end);
    int (*instruction_range_clear)(uint32_t start, uint32_t end);
};
// Hidden: one program reaches it without the GOT.
extern PsxModHookLinks g_psx_mod_hook_links __attribute__((visibility("hidden")));

// The interpreter's calls of the two per-instruction hooks, out of line so
// that its loop keeps a plain call where a hooked page needs one.
void psx_mod_hook_instruction(CPUState* cpu, uint32_t pc, uint32_t word);
uint32_t psx_mod_hook_memory_address(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address);

}  // extern "C"
